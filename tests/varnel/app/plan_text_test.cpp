/*
 * Tests that a plan of picked tasks becomes clipboard text of /varnel-start lines grouped in
 * phases. The fixture writes an app project with a chain (1 waits on 2, 2 on 3), a proposed task,
 * a loose task, a goal with a member, a done task, and a web project with its own task 1. It then
 * discovers them, builds the connections and selects app. Each copy calls plan_set and then
 * plan_text with a layout of the selected project's open tasks, and the fake clipboard keeps the
 * text it was given.
 */
#include <gtest/gtest.h>

#include "varnel/app/plan_text.h"
#include "varnel/clipboard_fixture.h"
#include "varnel/graph_fixture.h"

namespace varnel {
namespace {

using varnel_test::Fake_Clipboard;
using varnel_test::fake_set;
using varnel_test::task_md;
using varnel_test::Temp_Tree;

class Plan_Copy : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string t = "app/docs/tasks/";
    tree.write(t + "0001-a.md", task_md(1, "ready", R"("title": "A", "blocked_by": [2])"));
    tree.write(t + "0002-b.md", task_md(2, "ready", R"("title": "B", "blocked_by": [3])"));
    tree.write(t + "0003-c.md", task_md(3, "ready", R"("title": "C")"));
    tree.write(t + "0004-d.md", task_md(4, "proposed", R"("title": "D")"));
    tree.write(t + "0005-e.md", task_md(5, "ready", R"("title": "E")"));
    tree.write(t + "0006-goal.md", task_md(6, "ready", R"("title": "Goal")"));
    // The member sits in a folder named after the goal's file.
    tree.write(t + "0006-goal/0007-m.md", task_md(7, "ready", R"("title": "M")"));
    tree.write(t + "0008-old.md", task_md(8, "done", R"("title": "Old")"));
    // Reuses id 1 in another project, so picks made for "web" name a task other than app's 0001.
    tree.write("web/docs/tasks/0001-w.md", task_md(1, "ready", R"("title": "W")"));
    state.discovery_roots = {{tree.root(), false}};
    state.snapshot = discover_roots(state.discovery_roots, "");
    connections_build(state.connections, state.snapshot, state.discovery_roots);
    // The project index is found by name rather than assumed, since discovery decides the order of
    // projects.
    for (size_t p = 0; p < state.snapshot.projects.size(); ++p)
      if (state.snapshot.projects[p].name == "app") state.selected_project = int64_t(p);
    // Routes plan_text's clipboard writes to the fake, which counts calls and can refuse.
    ctx.clipboard_user_data = &clipboard;
    ctx.clipboard_set = fake_set;
  }

  // The open tasks in the order of the task list.
  Plan_Layout layout() const {
    // Indexes with selected_project, so it needs a valid selection when it is called.
    const Project& project = state.snapshot.projects[size_t(state.selected_project)];
    std::vector<int64_t> open;
    for (size_t i = 0; i < project.tasks.size(); ++i)
      if (task_is_open(project.tasks[i])) open.push_back(int64_t(i));
    // The open list holds positions in the project's task vector, not task ids.
    return plan_layout(state.connections, state.snapshot, state.selected_project, open);
  }

  // The ids are task ids within the named project; ids that match no open task of it drop out.
  bool copy(std::vector<int64_t> ids, std::string project = "app") {
    plan_set(state, plan, project, ids);
    return plan_text(state, plan, layout(), &ctx);
  }

  Temp_Tree tree;
  Store_State state;
  Plan plan;
  ui::Context ctx;
  Fake_Clipboard clipboard;
};

TEST_F(Plan_Copy, Texts) {
  struct Case {
    const char* name;
    std::vector<int64_t> ids;
    const char* text;
    const char* status;
  };
  // Each line names the project, the four-digit id, the title and the path, and "after" lists the
  // picked tasks it waits on. The picks {5, 4} come out as 0004 then 0005. When only one task is
  // left, as when the goal 6 drops out, the text has no phases at all.
  const Case cases[] = {
      {"a chain in three phases",
       {1, 2, 3},
       "Work through these 3 tasks in 3 phases with /varnel-start. Tasks in one phase do not wait on each other "
       "and can run in parallel; start a phase only when every task before it is done and committed.\n"
       "\nPhase 1\n- /varnel-start app 0003 (0003 \u2014 C, app/docs/tasks/0003-c.md)\n"
       "\nPhase 2\n- /varnel-start app 0002 (0002 \u2014 B, app/docs/tasks/0002-b.md), after 3\n"
       "\nPhase 3\n- /varnel-start app 0001 (0001 \u2014 A, app/docs/tasks/0001-a.md), after 2",
       "Copied plan for 3 tasks"},
      {"phases in parallel",
       {2, 3, 4, 5},
       "Work through these 4 tasks in 2 phases with /varnel-start. Tasks in one phase do not wait on each other "
       "and can run in parallel; start a phase only when every task before it is done and committed.\n"
       "\nPhase 1, in parallel\n- /varnel-start app 0003 (0003 \u2014 C, app/docs/tasks/0003-c.md)"
       "\n- /varnel-start app 0004 (0004 \u2014 D, app/docs/tasks/0004-d.md)"
       "\n- /varnel-start app 0005 (0005 \u2014 E, app/docs/tasks/0005-e.md)\n"
       "\nPhase 2\n- /varnel-start app 0002 (0002 \u2014 B, app/docs/tasks/0002-b.md), after 3",
       "Copied plan for 4 tasks"},
      {"a phase's tasks in plan order when other phases come between them",
       {1, 2, 3, 5},
       "Work through these 4 tasks in 3 phases with /varnel-start. Tasks in one phase do not wait on each other "
       "and can run in parallel; start a phase only when every task before it is done and committed.\n"
       "\nPhase 1, in parallel\n- /varnel-start app 0003 (0003 \u2014 C, app/docs/tasks/0003-c.md)"
       "\n- /varnel-start app 0005 (0005 \u2014 E, app/docs/tasks/0005-e.md)\n"
       "\nPhase 2\n- /varnel-start app 0002 (0002 \u2014 B, app/docs/tasks/0002-b.md), after 3\n"
       "\nPhase 3\n- /varnel-start app 0001 (0001 \u2014 A, app/docs/tasks/0001-a.md), after 2",
       "Copied plan for 4 tasks"},
      {"loose tasks side by side",
       {5, 4},
       "These 2 tasks do not wait on each other, so they can run in parallel. Run /varnel-start for each, in its "
       "own session:\n"
       "\n- /varnel-start app 0004 (0004 \u2014 D, app/docs/tasks/0004-d.md)"
       "\n- /varnel-start app 0005 (0005 \u2014 E, app/docs/tasks/0005-e.md)",
       "Copied plan for 2 tasks"},
      {"one task",
       {1},
       "Run /varnel-start for this task, then commit:\n\n- /varnel-start app 0001 (0001 \u2014 A, app/docs/tasks/0001-a.md)",
       "Copied plan for 1 task"},
      {"a goal is left out",
       {6, 5},
       "Run /varnel-start for this task, then commit:\n\n- /varnel-start app 0005 (0005 \u2014 E, app/docs/tasks/0005-e.md)",
       "Copied plan for 1 task"},
  };
  for (const Case& c : cases) {
    // Cleared on each round, so every case shows that its own copy asks for a rebuild.
    state.rebuild = false;
    ASSERT_TRUE(copy(c.ids)) << c.name;
    EXPECT_EQ(clipboard.text, c.text) << c.name;
    EXPECT_EQ(state.status_message, c.status) << c.name;
    EXPECT_TRUE(state.rebuild) << c.name;
  }
}

// A task that waits on two picked tasks and on a goal: the goal is left
// out, so nothing waits on it.
TEST_F(Plan_Copy, WaitsOnSeveralAndNotOnAGoal) {
  const std::string t = "api/docs/tasks/";
  // The blockers are given as 13, 12, 11, but the text lists them as "after 11, 12": ascending,
  // and without the goal.
  tree.write(t + "0010-a.md", task_md(10, "ready", R"("title": "A", "blocked_by": [13, 12, 11])"));
  tree.write(t + "0011-b.md", task_md(11, "ready", R"("title": "B")"));
  tree.write(t + "0012-c.md", task_md(12, "ready", R"("title": "C")"));
  tree.write(t + "0013-goal.md", task_md(13, "ready", R"("title": "Goal")"));
  tree.write(t + "0013-goal/0014-m.md", task_md(14, "ready", R"("title": "M")"));
  // The same roots, discovered again, now also hold the api folder.
  state.snapshot = discover_roots(state.discovery_roots, "");
  connections_build(state.connections, state.snapshot, state.discovery_roots);
  // A new project can shift the indexes, so api is looked up again.
  for (size_t p = 0; p < state.snapshot.projects.size(); ++p)
    if (state.snapshot.projects[p].name == "api") state.selected_project = int64_t(p);
  // 99 matches no task and 13 is a goal, so 10, 11 and 12 remain: 11 and 12 in phase 1, and 10
  // after them.
  ASSERT_TRUE(copy({10, 11, 12, 13, 99}, "api"));
  EXPECT_EQ(clipboard.text,
            "Work through these 3 tasks in 2 phases with /varnel-start. Tasks in one phase do not wait on each other "
            "and can run in parallel; start a phase only when every task before it is done and committed.\n"
            "\nPhase 1, in parallel\n- /varnel-start api 0011 (0011 \u2014 B, api/docs/tasks/0011-b.md)"
            "\n- /varnel-start api 0012 (0012 \u2014 C, api/docs/tasks/0012-c.md)\n"
            "\nPhase 2\n- /varnel-start api 0010 (0010 \u2014 A, api/docs/tasks/0010-a.md), after 11, 12");
  EXPECT_EQ(state.status_message, "Copied plan for 3 tasks");
}

TEST_F(Plan_Copy, NothingToCopyFallsBack) {
  // A known message, so the test can show that failing copies leave the status untouched.
  set_status(state, "before");
  struct Case {
    const char* name;
    std::vector<int64_t> ids;
    std::string project;
  };
  const Case cases[] = {
      {"no picks", {}, "app"},
      {"picks of another project", {1, 2}, "web"},
      {"only a goal", {6}, "app"},
      {"only closed or gone tasks", {8, 99}, "app"},
  };
  // Each case leaves nothing to copy, so plan_text returns false without touching the clipboard.
  for (const Case& c : cases) EXPECT_FALSE(copy(c.ids, c.project)) << c.name;
  EXPECT_EQ(clipboard.calls, 0);
  EXPECT_EQ(state.status_message, "before");

  // The picks are valid from here on, so each failure below comes from the context or the
  // selection alone.
  plan_set(state, plan, "app", std::vector<int64_t>{1});
  EXPECT_FALSE(plan_text(state, plan, layout(), nullptr));
  ui::Context bare;
  // A context without clipboard_set set.
  EXPECT_FALSE(plan_text(state, plan, layout(), &bare));
  // The layout is taken first, because layout() cannot index with a selection of -1.
  const Plan_Layout app_layout = layout();
  state.selected_project = -1;
  EXPECT_FALSE(plan_text(state, plan, app_layout, &ctx));
  EXPECT_EQ(clipboard.calls, 0);
}

TEST_F(Plan_Copy, RefusedClipboardIsNoSuccess) {
  // The fake refuses, but the call is still made once, and the failure shows in the status
  // message.
  clipboard.accepts = false;
  EXPECT_FALSE(copy({1}));
  EXPECT_EQ(clipboard.calls, 1);
  EXPECT_EQ(state.status_message, "Could not copy to the clipboard");
}

}  // namespace
}  // namespace varnel
