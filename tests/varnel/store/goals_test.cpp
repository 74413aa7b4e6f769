/*
 * Tests goals as discovery builds them from the task folders, and what follows from them: member
 * counts and their text, which files become goals or members, why a goal or member cannot be
 * moved, and which picked ids stay once goals are dropped from a selection. The first test builds
 * projects by hand; the rest share one fixture tree, discovered through the graph fixture and
 * looked up by project key and file name.
 */
#include <gtest/gtest.h>

#include "varnel/graph_fixture.h"
#include "varnel/store/goals.h"

namespace varnel {
namespace {

using varnel_test::Graph;
using varnel_test::task_md;
using varnel_test::Temp_Tree;

TEST(GoalProgress, CountsAndText) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> members;  // status, running
    Goal_Progress progress;
    const char* text;
  };
  // The canceled member counts toward neither the total nor running, even with a running value, so
  // these four members give 2 of 3 done with 1 running; when every member is canceled the total is
  // 0 and the text is "No tasks yet".
  const Case cases[] = {
      {{{"done", ""}, {"done", ""}, {"canceled", "x"}, {"ready", "agent"}}, {2, 3, 1}, "2 of 3 done \u00b7 1 running"},
      {{{"canceled", ""}, {"canceled", ""}}, {0, 0, 0}, "No tasks yet"},
      {{}, {0, 0, 0}, "No tasks yet"},
      {{{"done", ""}, {"in-progress", ""}}, {1, 2, 0}, "1 of 2 done"},
  };
  for (const Case& c : cases) {
    Project project;
    Task goal;
    goal.fields.id = 3;
    goal.is_goal = true;
    project.tasks.push_back(goal);
    // Every member carries id 4, so counting must go by each task's goal field, not by its id.
    for (const auto& [status, running] : c.members) {
      Task member;
      member.fields.id = 4;
      member.fields.status = status;
      member.fields.running = running;
      member.goal = 3;
      project.tasks.push_back(member);
    }
    // The outsider is done but has no goal set, so it must stay out of goal 3's counts, and asking
    // for goal 0 must count nothing.
    Task outsider;
    outsider.fields.status = "done";
    project.tasks.push_back(outsider);
    Goal_Progress p = goal_progress(project, 3);
    EXPECT_EQ(p.done, c.progress.done);
    EXPECT_EQ(p.total, c.progress.total);
    EXPECT_EQ(p.running, c.progress.running);
    EXPECT_EQ(goal_progress_text(p), c.text);
    Goal_Progress none = goal_progress(project, 0);
    EXPECT_EQ(none.total + none.done + none.running, 0);
  }
}

class Goals : public ::testing::Test {
 protected:
  // A task file with a folder of the same numbered name beside it makes a goal, and the folder's
  // files become its members.
  void SetUp() override {
    const std::string t = "app/docs/tasks/";
    // An open goal: one member still open.
    tree.write(t + "0003-launch.md", task_md(3, "done"));
    tree.write(t + "0003-launch/0007-open.md", task_md(7, "ready"));
    tree.write(t + "0003-launch/0008-done.md", task_md(8, "done"));
    // A closed goal whose closed member an open task outside links to.
    tree.write(t + "0010-linked.md", task_md(10, "done"));
    tree.write(t + "0010-linked/0011-m.md", task_md(11, "done"));
    tree.write(t + "0010-linked/0012-m.md", task_md(12, "canceled"));
    tree.write(t + "0013-reader.md", task_md(13, "ready", "", "See [m](0010-linked/0012-m.md).\n"));
    // A closed goal whose member an open task waits on.
    tree.write(t + "0020-waited.md", task_md(20, "done"));
    tree.write(t + "0020-waited/0021-m.md", task_md(21, "done"));
    tree.write(t + "0022-waiter.md", task_md(22, "in-progress", R"("blocked_by": [21])"));
    // A closed goal with a closed member that nothing open needs.
    tree.write(t + "0030-free.md", task_md(30, "done"));
    tree.write(t + "0030-free/0031-m.md", task_md(31, "done"));
    // A numbered folder without a goal task: its tasks are top-level tasks.
    tree.write(t + "0004-notes/0040-n.md", task_md(40, "done"));
    // A numbered folder whose goal file exists only inside another folder.
    tree.write(t + "0004-notes/0050-orphan.md", task_md(50, "done"));
    // Folder 0050-orphan has no 0050-orphan.md beside it, only one inside 0004-notes, so task 51
    // stays top-level and task 50 is no goal.
    tree.write(t + "0050-orphan/0051-m.md", task_md(51, "ready"));
    // This folder name has no number, so discovery must skip it and task 60 never appears.
    tree.folder("app/docs/tasks/notes");
    tree.write(t + "notes/0060-ignored.md", task_md(60, "ready"));
  }
  Temp_Tree tree;
};

TEST_F(Goals, DiscoveryMarksGoalsAndMembers) {
  Graph g({{tree.root(), false}});
  struct Case { const char* file; bool is_goal; int64_t goal; };
  const Case cases[] = {
      {"0003-launch.md", true, 0}, {"0007-open.md", false, 3},   {"0008-done.md", false, 3},
      {"0013-reader.md", false, 0}, {"0040-n.md", false, 0},     {"0050-orphan.md", false, 0},
      {"0051-m.md", false, 0},
  };
  for (const Case& c : cases) {
    const Task& task = *snapshot_task(g.snapshot, g.ref("app", c.file));
    EXPECT_EQ(task.is_goal, c.is_goal) << c.file;
    EXPECT_EQ(task.goal, c.goal) << c.file;
  }
  for (const Task& task : g.snapshot.projects[0].tasks) EXPECT_NE(task.name, "0060-ignored.md");
  EXPECT_TRUE(g.snapshot.projects[0].counts.has_goals);
}

TEST_F(Goals, BlockReasons) {
  Graph g({{tree.root(), false}});
  struct Case { const char* file; const char* reason; };
  const Case cases[] = {
      {"0003-launch.md", "its task 7 is still open"},
      {"0008-done.md", "it moves with its goal"},
      {"0007-open.md", "it moves with its goal"},
      {"0010-linked.md", "13 links to its task 12"},
      {"0020-waited.md", "22 waits on its task 21"},
      {"0030-free.md", ""},
      {"0013-reader.md", ""},
      {"0040-n.md", ""},
  };
  // A goal is blocked by an open member, by an open task whose body links to a member (even a
  // canceled one), or by an open task listing a member in blocked_by; members, open or done,
  // report that they move with their goal, and tasks outside any goal get no reason.
  for (const Case& c : cases) {
    EXPECT_EQ(goal_block_reason(g.connections, g.snapshot, g.ref("app", c.file)), c.reason) << c.file;
  }
  // A ref whose task is not in the snapshot gives no reason rather than failing.
  EXPECT_EQ(goal_block_reason(g.connections, g.snapshot, {0, 999}), "");
}

TEST_F(Goals, LeftOutOfSelections) {
  Graph g({{tree.root(), false}});
  const std::vector<Task>& tasks = g.snapshot.projects[0].tasks;
  const int64_t goal = g.ref("app", "0003-launch.md").task;
  const int64_t top = g.ref("app", "0013-reader.md").task;
  const int64_t member = g.ref("app", "0007-open.md").task;
  const std::vector<int64_t> picked = {goal, top, member, 999, -1};
  // Only the goal's id is dropped; the top-level task, the member and ids matching no task stay,
  // in the order they were picked.
  EXPECT_EQ(goals_left_out(tasks, picked), (std::vector<int64_t>{top, member, 999, -1}));
  EXPECT_TRUE(goals_left_out(tasks, std::vector<int64_t>{goal}).empty());
}

}  // namespace
}  // namespace varnel
