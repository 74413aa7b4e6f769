// The store's first load on a thread of its own, installed later as the
// synchronous reload would have installed it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "varnel/app/app.h"
#include "varnel/app/reload.h"
#include "varnel/store/fs.h"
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

std::atomic<int> graph_wakes{0};
void count_wake(void*) { ++graph_wakes; }

// A window that opens on no reader gets each task's header alone and a
// graph without what the bodies mention; the bodies and the whole graph
// follow, however the first frames go on: the load is polled when done, a
// reader needs them before the load started or while it runs, a reload
// comes while it runs, or a body changes after the first load.
TEST_F(Store_Load_Test, TheBodiesAndWhatTheyMentionFollowTheFirstFrame) {
  struct Case {
    const char* what;
    std::function<void(App_State&, Temp_Tree&)> then;
  };
  const Case cases[] = {
      {"polled when done",
       [](App_State& s, Temp_Tree&) {
         graph_load_start(s);
         for (int i = 0; i < 5000 && !graph_load_poll(s); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
       }},
      {"a reader before the load started", [](App_State& s, Temp_Tree&) { graph_complete(s); }},
      {"a reader while the load runs",
       [](App_State& s, Temp_Tree&) {
         graph_load_start(s);
         graph_complete(s);
       }},
      {"a reload while the load runs",
       [](App_State& s, Temp_Tree& t) {
         graph_load_start(s);
         t.write("a/docs/tasks/0003-three.md", task_file(3, "Three", "ready", "Back to [one](0001-one.md).\n"));
         own_reload(s);
       }},
      {"a body changed before the load",
       [](App_State& s, Temp_Tree& t) {
         t.write("a/docs/tasks/0002-two.md",
                 task_text(R"("id": 2, "title": "Two", "status": "ready", "blocked_by": [1])",
                           "Now longer, and back to [one](0001-one.md).\n"));
         graph_load_start(s);
         for (int i = 0; i < 5000 && !graph_load_poll(s); ++i)
           std::this_thread::sleep_for(std::chrono::milliseconds(1));
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Temp_Tree t;
    t.write("a/docs/tasks/0001-one.md", task_file(1, "One", "ready", "See [two](0002-two.md).\n"));
    t.write("a/docs/tasks/0002-two.md",
            task_text(R"("id": 2, "title": "Two", "status": "ready", "blocked_by": [1])", "Body.\n"));
    App_State s;
    s.discovery_roots = {{t.path("a"), true}};
    graph_wakes = 0;
    s.graph_load.wake = count_wake;
    Store_Load load;
    load.bodies_later = true;
    store_load_start(load, s);
    store_load_finish(load, s);
    ASSERT_EQ(s.snapshot.projects.size(), 1u);
    ASSERT_TRUE(s.connections.built);
    EXPECT_FALSE(s.connections.mentions_read);
    EXPECT_TRUE(s.snapshot.bodies_dropped);
    for (const Task& task : s.snapshot.projects[0].tasks) {
      EXPECT_EQ(size_t(task.body), task.text.size());
      EXPECT_TRUE(task.text.ends_with("---\n")) << task.text;
    }
    // The fields are those of a whole read.
    EXPECT_EQ(s.snapshot.projects[0].tasks[1].fields.title, "Two");
    EXPECT_TRUE(s.connections.tasks[0][0].links.empty());
    // The first frame's own figures are there already.
    EXPECT_EQ(s.connections.tasks[0][1].blocked_by.size(), 1u);
    EXPECT_EQ(s.connections.tasks[0][0].unblocks.size(), 1u);

    k.then(s, t);
    EXPECT_TRUE(s.connections.mentions_read);
    EXPECT_EQ(s.connections.serial, s.snapshot.serial);
    EXPECT_FALSE(s.snapshot.bodies_dropped);
    for (const Task& task : s.snapshot.projects[0].tasks) {
      std::string on_disk;
      ASSERT_EQ(read_whole_file(task.path, on_disk, -1), 0);
      EXPECT_EQ(task.text, on_disk);
    }
    Connections whole;
    connections_build(whole, s.snapshot, s.discovery_roots);
    ASSERT_EQ(s.connections.tasks.size(), whole.tasks.size());
    for (size_t task = 0; task < whole.tasks[0].size(); ++task) {
      EXPECT_EQ(s.connections.tasks[0][task].links, whole.tasks[0][task].links);
      EXPECT_EQ(s.connections.tasks[0][task].backlinks, whole.tasks[0][task].backlinks);
      EXPECT_EQ(s.connections.tasks[0][task].blocked_by, whole.tasks[0][task].blocked_by);
    }
    EXPECT_FALSE(s.connections.tasks[0][0].links.empty());
    EXPECT_LE(graph_wakes.load(), 1);
    // Nothing is left running, and a second start finds nothing to do.
    EXPECT_FALSE(s.graph_load.thread.joinable());
    graph_load_start(s);
    EXPECT_FALSE(s.graph_load.thread.joinable());
  }
}

}  // namespace
}  // namespace varnel
