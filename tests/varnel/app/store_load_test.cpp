// The store's first load on a thread of its own, installed later as the
// synchronous reload would have installed it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "varnel/app/app.h"
#include "varnel/app/reload.h"
#include "varnel/store_fixture.h"

namespace varnel {
namespace {

using varnel_test::task_text;
using varnel_test::Temp_Tree;

std::string task_file(int64_t id, const std::string& title, const std::string& status, const std::string& body) {
  return task_text("\"id\": " + std::to_string(id) + ", \"title\": \"" + title + "\", \"status\": \"" + status + "\"",
                   body);
}

struct Store_Load_Test : ::testing::Test {
  Temp_Tree tree;
  App_State state;

  void SetUp() override {
    tree.write("a/docs/tasks/0001-one.md", task_file(1, "One", "ready", "See [two](0002-two.md).\n"));
    tree.write("a/docs/tasks/0002-two.md", task_file(2, "Two", "in-progress", "Body.\n"));
    tree.write("b/docs/tasks/0001-other.md", task_file(1, "Other", "done", "Body.\n"));
    state.discovery_roots = {{tree.path("a"), true}, {tree.path("b"), true}};
  }
};

// A walk that lets the test act while the load is under way.
std::atomic<Temp_Tree*> agent_tree{nullptr};
std::atomic<bool> walked{false};

Snapshot discover_then_agent_writes(std::span<const Discovery_Root> roots, std::string_view tasks_folder,
                                    const Discovery_Reuse& reuse) {
  Snapshot s = discover_roots(roots, tasks_folder, reuse);
  if (Temp_Tree* tree = agent_tree.exchange(nullptr))
    tree->write("a/docs/tasks/0003-agent.md", task_file(3, "Agent", "ready", "Body.\n"));
  walked = true;
  return s;
}

TEST_F(Store_Load_Test, InstallsWhatTheSynchronousReloadInstalls) {
  App_State direct;
  direct.discovery_roots = state.discovery_roots;
  own_reload(direct);

  Store_Load load;
  store_load_start(load, state);
  store_load_finish(load, state);

  ASSERT_EQ(state.snapshot.projects.size(), direct.snapshot.projects.size());
  for (size_t p = 0; p < direct.snapshot.projects.size(); ++p) {
    EXPECT_EQ(state.snapshot.projects[p].name, direct.snapshot.projects[p].name);
    EXPECT_EQ(state.snapshot.projects[p].tasks.size(), direct.snapshot.projects[p].tasks.size());
  }
  EXPECT_EQ(state.watch_signature, direct.watch_signature);
  EXPECT_TRUE(state.connections.built);
  EXPECT_EQ(state.connections.by_path.size(), direct.connections.by_path.size());
  ASSERT_EQ(state.connections.tasks.size(), direct.connections.tasks.size());
  // The link from One to Two made it into the graph that was built off the thread.
  EXPECT_EQ(state.connections.tasks[0][0].links.size(), direct.connections.tasks[0][0].links.size());
  EXPECT_FALSE(state.connections.tasks[0][0].links.empty());
  EXPECT_FALSE(reload_if_changed(state));
}

TEST_F(Store_Load_Test, TheRestOfTheStateIsTheCallersWhileTheLoadRuns) {
  walked = false;
  Store_Load load;
  store_load_start(load, state);
  // What the window's opening does meanwhile: settings, zoom, messages.
  for (int i = 0; i < 200 && !walked; ++i) {
    state.zoom = float(i % 10) / 10.0f;
    state.status_message = "opening " + std::to_string(i);
    state.rebuild = !state.rebuild;
  }
  store_load_finish(load, state);
  EXPECT_EQ(state.snapshot.projects.size(), 2u);
  // A second finish finds nothing to install and keeps the store.
  store_load_finish(load, state);
  EXPECT_EQ(state.snapshot.projects.size(), 2u);
}

TEST_F(Store_Load_Test, AWriteDuringTheWalkIsSeenByTheFirstFrame) {
  agent_tree = &tree;
  state.discover = discover_then_agent_writes;
  Store_Load load;
  store_load_start(load, state);
  store_load_finish(load, state);
  ASSERT_FALSE(state.snapshot.projects.empty());
  EXPECT_EQ(state.snapshot.projects[0].tasks.size(), 2u);  // the walk came first
  EXPECT_TRUE(reload_if_changed(state));
  EXPECT_EQ(state.snapshot.projects[0].tasks.size(), 3u);
}

TEST_F(Store_Load_Test, AnUnfinishedLoadIsWaitedForAndAnUnstartedOneIsNothing) {
  {
    Store_Load load;
    store_load_start(load, state);
  }  // a start-up that failed before the store was wanted
  EXPECT_TRUE(state.snapshot.projects.empty());
  Store_Load never;
  store_load_finish(never, state);
  EXPECT_TRUE(state.snapshot.projects.empty());
  EXPECT_FALSE(state.connections.built);
}

}  // namespace
}  // namespace varnel
