/*
 * Checks how a project's tasks become list rows. list_open takes the leading run of open tasks,
 * hides masked ones and sorts only inside each status group. recent_closed picks the newest closed
 * tasks, and list_order joins the two unless folded. task_sort_less and task_sort_key order tasks
 * per sort kind, with order and id as tie breakers, and sort words round-trip. The fixture tests
 * drive task_view and the filter and sort setters through App_Fixture state, checking masks,
 * saves, rebuild flags and the selection.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "varnel/app/settings.h"
#include "varnel/models/list_order.h"
#include "varnel/store/connections.h"
#include "varnel/task_list_fixture.h"
#include "varnel/views/list/filter.h"

namespace varnel {
namespace {

using varnel_test::App_Fixture;
using varnel_test::project_from;
using varnel_test::Task_Spec;
using Rows = std::vector<int64_t>;

// An empty visible mask means no mask, as the {} views below show; a non-empty one hides every
// index it marks false or does not reach.
Task_View view_of(Task_Sort sort, bool descending = false, std::vector<bool> visible = {}) {
  Task_View v;
  v.sort = sort;
  v.descending = descending;
  v.visible = std::move(visible);
  return v;
}

TEST(ListOpen, StopsAtTheFirstClosedTaskAndSkipsHiddenOpenOnes) {
  Project closed_first = project_from("p", {{1, "done"}, {2, "ready"}});
  // Task 1 is done, so the walk stops before the ready task 2 and lists nothing.
  EXPECT_TRUE(list_open(closed_first, {}).empty());
  Project p = project_from("p", {{1, "ready"}, {2, "ready"}, {3, "done"}, {4, "ready"}});
  // The mask hides index 1. Index 2 is done, so the walk stops there, and index 3 is never reached
  // though it is ready and visible.
  EXPECT_EQ(list_open(p, view_of(Task_Sort::Board_Order, false, {true, false, false, true})), (Rows{0}));
  EXPECT_EQ(list_open(p, {}), (Rows{0, 1}));
  // An index beyond the mask counts as hidden.
  EXPECT_EQ(list_open(p, view_of(Task_Sort::Board_Order, false, {false})), (Rows{}));
}

TEST(ListOpen, SortsOnlyInsideEachStatusGroup) {
  // Two groups: ready (ids 5, 3, 0) then in-progress (ids 2, 9).
  Project p = project_from("p", {{5, "ready", "", 0, "hard"},
                                 {3, "ready", "", 0, "Hard"},
                                 {0, "ready", "", 0, "easy"},
                                 {9, "in-progress", "", 0, ""},
                                 {2, "in-progress", "", 0, "medium"}});
  struct Case {
    Task_Sort sort;
    bool descending;
    Rows rows;
  };
  const Case cases[] = {
      {Task_Sort::Board_Order, false, {0, 1, 2, 3, 4}},
      {Task_Sort::ID, false, {1, 0, 2, 4, 3}},  // id 0 has no key: last
      {Task_Sort::ID, true, {0, 1, 2, 3, 4}},   // and last when descending too
      {Task_Sort::Hardness, false, {2, 0, 1, 4, 3}},  // "Hard" and "" have no key
      {Task_Sort::Hardness, true, {0, 2, 1, 4, 3}},
  };
  // Status groups keep their board positions, and sorting reorders rows only within each group.
  // For ID ascending, the ready group (ids 5, 3, 0 at rows 0, 1, 2) becomes 3, 5, then the keyless
  // 0, giving rows 1, 0, 2. The in-progress group (ids 9, 2) gives rows 4, 3.
  for (const Case& c : cases)
    EXPECT_EQ(list_open(p, view_of(c.sort, c.descending)), c.rows) << int(c.sort) << c.descending;
}

TEST(TaskSort, EveryKindBothWays) {
  // Per kind: two tasks whose keys differ; the first orders before the second ascending.
  struct Case {
    Task_Sort sort;
    Task_Spec first, second;
  };
  // Specs read in order: id, status, a third string left empty, board order, hardness, created,
  // started and area. Under Started, "2026-01" orders before "2026-01-01".
  const Case cases[] = {
      {Task_Sort::Board_Order, {2, "ready", "", 1}, {1, "ready", "", 2}},
      {Task_Sort::ID, {1}, {2}},
      {Task_Sort::Hardness, {1, "ready", "", 0, "medium"}, {2, "ready", "", 0, "hard"}},
      {Task_Sort::Created, {2, "ready", "", 0, "", "2026-01-02"}, {1, "ready", "", 0, "", "2026-01-10"}},
      {Task_Sort::Started, {2, "ready", "", 0, "", "", "2026-01"}, {1, "ready", "", 0, "", "", "2026-01-01"}},
      {Task_Sort::Area, {2, "ready", "", 0, "", "", "", "api"}, {1, "ready", "", 0, "", "", "", "ui"}},
  };
  for (const Case& c : cases) {
    Task a = varnel_test::task_from(c.first), b = varnel_test::task_from(c.second);
    // Ascending, each first spec orders strictly before its second, and never the other way round.
    EXPECT_TRUE(task_sort_less(a, b, c.sort, false)) << int(c.sort);
    EXPECT_FALSE(task_sort_less(b, a, c.sort, false)) << int(c.sort);
    // Board order ties on every key, so its direction never matters.
    bool board = c.sort == Task_Sort::Board_Order;
    // Descending flips the pair for every kind except board order, where a stays before b.
    EXPECT_EQ(task_sort_less(a, b, c.sort, true), board) << int(c.sort);
    EXPECT_EQ(task_sort_less(b, a, c.sort, true), !board) << int(c.sort);
  }
}

TEST(TaskSort, TiesFallBackToOrderThenIdAscendingInBothDirections) {
  // All three share a created date, so Created ties. a goes before b by order (1 before 2), and b
  // before c by id (3 before 4), with the same result descending.
  Task a = varnel_test::task_from({7, "ready", "", 1, "", "2026-03-01"});
  Task b = varnel_test::task_from({3, "ready", "", 2, "", "2026-03-01"});
  Task c = varnel_test::task_from({4, "ready", "", 2, "", "2026-03-01"});
  for (bool descending : {false, true}) {
    EXPECT_TRUE(task_sort_less(a, b, Task_Sort::Created, descending));
    EXPECT_TRUE(task_sort_less(b, c, Task_Sort::Created, descending));
    EXPECT_FALSE(task_sort_less(c, b, Task_Sort::Created, descending));
  }
  // A task with no hardness gets the number -1.
  EXPECT_EQ(task_sort_key(a, Task_Sort::Hardness).number, -1);
  // A sort value outside the known kinds yields a key with has_key false.
  EXPECT_FALSE(task_sort_key(a, Task_Sort(99)).has_key);
}

TEST(RecentClosed, TenNewestWithLargerIdFirstOnEqualDays) {
  std::vector<Task_Spec> specs = {{100, "ready"}};
  // Ids 1 to 12 finish on days 1 to 12, odd ids done and even ones canceled. Id i lands at row i
  // because the open task 100 takes row 0.
  for (int i = 1; i <= 12; ++i) {
    Task_Spec s{i, i % 2 ? "done" : "canceled"};
    char day[16];
    snprintf(day, sizeof day, "2026-01-%02d", i);
    s.finished = day;
    specs.push_back(s);
  }
  specs[12].finished = specs[11].finished;  // ids 11 and 12 finished the same day
  specs.push_back({13, "done"});            // no finish date: after all others
  Project p = project_from("p", specs);
  // Rows run newest first, ten of them. Ids 12 and 11 share day 11, so the larger id leads, then
  // 10 down to 3 follow. Ids 2, 1 and the undated 13 fall off.
  EXPECT_EQ(recent_closed(p, {}), (Rows{12, 11, 10, 9, 8, 7, 6, 5, 4, 3}));
  // Unfolded, the open row 0 comes before the closed rows; folded, only the open rows remain.
  EXPECT_EQ(list_order(p, false, {}), (Rows{0, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3}));
  EXPECT_EQ(list_order(p, true, {}), list_open(p, {}));

  Project one = project_from("p", {{1, "done"}});
  EXPECT_EQ(recent_closed(one, {}), (Rows{0}));
  // A task given only an id is not listed as closed.
  EXPECT_TRUE(recent_closed(project_from("p", {{1}}), {}).empty());
}

// Only the newest few are sorted out of all the closed tasks; among tasks
// that tie (the same day and id, as copied files have) the earlier in task
// order comes first, as a stable sort of every one of them puts it.
TEST(RecentClosed, TheNewestOfManyAsAStableSortOfAllOfThem) {
  std::vector<Task_Spec> specs;
  // A fixed seed and a linear congruential step make the 400 specs the same on every run.
  uint64_t seed = 12345;
  for (int i = 0; i < 400; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // Ids come from the top four bits, so they run 0 to 15 and many tasks share an id. Another bit
    // makes each task done or canceled, so every task here is closed.
    Task_Spec s{int64_t(seed >> 60), (seed >> 20) % 2 ? "done" : "canceled"};
    // Day 0 leaves the finish date empty, and days 1 to 4 give four dates, so ties on day and id
    // are common.
    const int day = int((seed >> 40) % 5);
    if (day > 0) s.finished = "2026-01-0" + std::to_string(day);
    specs.push_back(s);
  }
  const Project p = project_from("p", specs);
  Rows all;
  for (int64_t i = 0; i < int64_t(p.tasks.size()); ++i) all.push_back(i);
  // The expected rows are every index stable-sorted by recent_closed_less, then cut to
  // recent_closed_max; recent_closed must return exactly that prefix.
  std::stable_sort(all.begin(), all.end(),
                   [&](int64_t a, int64_t b) { return recent_closed_less(p.tasks[size_t(a)], p.tasks[size_t(b)]); });
  all.resize(recent_closed_max);
  EXPECT_EQ(recent_closed(p, {}), all);
}

TEST(ProjectCounts, TheOpenLeadAndWhetherAnyTaskBelongsToAGoal) {
  Project goal_member = project_from("p", {{1, "ready"}, {2, "done"}});
  // The goal is set on the done task, and that still makes the goal count true.
  goal_member.tasks[1].goal = 1;
  Project goal_itself = project_from("p", {{1, "ready"}});
  goal_itself.tasks[0].is_goal = true;
  struct Case {
    Project project;
    Project_Counts counts;
  };
  // Each expected value reads {the leading true, open lead, any goal task}. The lead stops at the
  // first closed task, so ready, done, ready counts 1 and canceled first counts 0.
  const Case cases[] = {
      {project_from("p", {}), {true, 0, false}},
      {project_from("p", {{1, "ready"}, {2, "in-progress"}}), {true, 2, false}},
      {project_from("p", {{1, "ready"}, {2, "done"}, {3, "ready"}}), {true, 1, false}},
      {project_from("p", {{1, "canceled"}, {2, "ready"}}), {true, 0, false}},
      {goal_member, {true, 1, true}},
      {goal_itself, {true, 1, true}},
  };
  // The task count is printed to tell failing cases apart.
  for (const Case& c : cases) EXPECT_EQ(project_counts_of(c.project.tasks), c.counts) << c.project.tasks.size();
}

// list_order gathers both parts in one walk; it must list exactly what the
// two walks list, also for a project out of discovery order (an open task
// after a closed one), under a mask, a sort and the fold; and a project
// whose open lead was counted, or whose statuses the change keys say, lists
// what one walked task by task lists.
TEST(ListOrder, TheOpenRowsThenTheRecentClosedOnes) {
  const Project projects[] = {
      project_from("in order", {{1, "ready"}, {2, "in-progress"}, {3, "done"}, {4, "canceled"}}),
      project_from("open after closed", {{1, "ready"}, {2, "done"}, {3, "ready"}, {4, "canceled"}, {5, "proposed"}}),
      project_from("closed first", {{1, "done"}, {2, "ready"}}),
      project_from("all open", {{3, "ready"}, {1, "ready"}, {2, "proposed"}}),
      project_from("none", {}),
  };
  // The views are none, ID descending, a five-row mask, and a two-entry mask that hides row 0 and
  // every row from index 2 on.
  const Task_View views[] = {
      {},
      view_of(Task_Sort::ID, true),
      view_of(Task_Sort::Board_Order, false, {true, false, true, false, true}),
      view_of(Task_Sort::ID, false, {false, true}),
  };
  for (const Project& p : projects)
    for (const Task_View& v : views)
      for (bool folded : {false, true}) {
        // Expected rows come from the two separate walks, with the closed part left off when
        // folded.
        Rows expected = list_open(p, v);
        if (!folded) {
          const Rows closed = recent_closed(p, v);
          expected.insert(expected.end(), closed.begin(), closed.end());
        }
        EXPECT_EQ(list_order(p, folded, v), expected) << p.name << " folded " << folded;
        // Counted, and then with the change keys discovery makes, which
        // say each task's status.
        Project counted = p;
        // counted is a copy with the counts discovery would store. On the keyed pass it also
        // carries change keys, so that pass has both.
        counted.counts = project_counts_of(p.tasks);
        for (bool keyed : {false, true}) {
          if (keyed) counted.change_keys = change_keys_of(counted.tasks);
          const std::string made = keyed ? " counted and keyed" : " counted";
          EXPECT_EQ(list_order(counted, folded, v), expected) << p.name << made << ", folded " << folded;
          EXPECT_EQ(list_open(counted, v), list_open(p, v)) << p.name << made;
          EXPECT_EQ(recent_closed(counted, v), recent_closed(p, v)) << p.name << made;
        }
      }
}

TEST(SortWords, StoredAsWordsAndUnknownReadsAsBoardOrder) {
  for (int64_t i = 0; i < task_sort_count; ++i)
    EXPECT_EQ(task_sort_from_word(task_sort_word(Task_Sort(i))), Task_Sort(i));
  EXPECT_EQ(task_sort_label(Task_Sort::Hardness), "By hardness");
  EXPECT_FALSE(task_sort_from_word("").has_value());
  // Words are case-sensitive: the ID sort is stored as "id", as the setter test shows, so "ID" is
  // not accepted.
  EXPECT_FALSE(task_sort_from_word("ID").has_value());
}

// ---- task_view and the setters

struct Task_View_Test : App_Fixture {};

TEST_F(Task_View_Test, NoFilterAndNoGoalsShowsEverything) {
  use({project_from("p", {{1}, {2, "done"}})});
  // use loads the given projects into state; with no filter or goal, the mask stays empty and the
  // sort is board order.
  Task_View v = task_view(state, 0);
  EXPECT_TRUE(v.visible.empty());
  EXPECT_EQ(v.sort, Task_Sort::Board_Order);
  // A project index with no project there also gives an empty mask.
  EXPECT_TRUE(task_view(state, 5).visible.empty());
}

TEST_F(Task_View_Test, FiltersMask) {
  Project p = project_from("p", {{1, "ready", "", 0, "easy", "", "", "api"},
                                 {2, "ready", "", 0, "hard", "", "", "api"},
                                 {3, "in-progress", "", 0, "easy", "", "", "ui"},
                                 {4, "ready"},
                                 {5, "in-progress"},
                                 {6, "ready"}});
  p.tasks[0].fields.tags = {"x", "y"};
  p.tasks[2].fields.running = "agent";
  p.tasks[3].fields.blocked_by = {3};
  // "running" goes by the running field alone: an agent at work on a task
  // whose status was not moved, and none at work on one in progress.
  p.tasks[5].fields.running = "agent";
  use({p});
  // The relation graph is built so task 4's wait on id 3 is known to the can-start state.
  connections_build(state.connections, state.snapshot);
  struct Case {
    Task_Filter filter;
    std::vector<bool> visible;
  };
  // Filter members are area, tag, a third matched here against hardness, and state. Members set
  // together must all match. Matching is case-sensitive, as the "API" row shows.
  const Case cases[] = {
      {{"api", "", "", ""}, {true, true, false, false, false, false}},
      {{"", "y", "", ""}, {true, false, false, false, false, false}},
      {{"", "", "easy", ""}, {true, false, true, false, false, false}},
      {{"", "", "", "running"}, {false, false, true, false, false, true}},
      {{"", "", "", "can-start"}, {true, true, false, false, false, false}},  // 4 waits on 3, 6 is taken
      {{"", "", "", "other"}, {true, true, true, true, true, true}},
      {{"api", "", "easy", ""}, {true, false, false, false, false, false}},
      {{"API", "", "", ""}, {false, false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    // The filter is written straight into the stored view before each read; a state word such as
    // "other" that names no state hides nothing.
    memory().filter = c.filter;
    EXPECT_EQ(task_view(state, 0).visible, c.visible) << c.filter.area << c.filter.tag << c.filter.state;
  }
}

TEST_F(Task_View_Test, GoalScopeMasks) {
  Project p = project_from("p", {{1, "ready"}, {2, "ready"}, {3, "ready"}, {4, "ready"}});
  p.tasks[0].is_goal = true;
  p.tasks[1].goal = 1;
  p.tasks[2].goal = 1;
  p.counts = project_counts_of(p.tasks);  // as discovery counts them
  use({p});
  // Task 0 is goal 1, and tasks 1 and 2 belong to it. With no goal chosen, the goal and the
  // unrelated task show, and the members are hidden.
  EXPECT_EQ(task_view(state, 0).visible, (std::vector<bool>{true, false, false, true}));
  memory().goal = 1;
  // Choosing goal 1 shows only its members.
  EXPECT_EQ(task_view(state, 0).visible, (std::vector<bool>{false, true, true, false}));
  memory().goal = 7;  // no such goal: as none
  EXPECT_EQ(task_view(state, 0).visible, (std::vector<bool>{true, false, false, true}));
}

TEST_F(Task_View_Test, EqualFilterOrSortWritesNothing) {
  use({project_from("p", {{1}, {2}})}, 0);
  // Setting the filter and sort already held saves nothing and asks for no rebuild.
  task_filter_set(state, {});
  task_sort_set(state, Task_Sort::Board_Order, false);
  task_sort_set(state, Task_Sort::Board_Order, true);  // forced ascending: still equal
  EXPECT_FALSE(saved());
  EXPECT_FALSE(state.rebuild);

  // A real change saves the word "id" with its direction and asks for the selection to be
  // revealed.
  task_sort_set(state, Task_Sort::ID, true);
  EXPECT_TRUE(saved());
  EXPECT_EQ(memory().sort, "id");
  EXPECT_TRUE(memory().sort_descending);
  EXPECT_TRUE(state.reveal_selection);
  // forget_save clears the saved flag, so the next equal set can be seen to save nothing.
  forget_save();
  task_sort_set(state, Task_Sort::ID, true);
  EXPECT_FALSE(saved());
  // Board order is stored with the descending flag cleared.
  task_sort_set(state, Task_Sort::Board_Order, true);
  EXPECT_EQ(memory().sort, "board");
  EXPECT_FALSE(memory().sort_descending);
}

TEST_F(Task_View_Test, UnknownStoredSortReadsAsBoardOrder) {
  use({project_from("p", {{1}})});
  // "priority" names no sort, so it reads as board order and the stored descending flag is
  // ignored.
  memory().sort = "priority";
  memory().sort_descending = true;
  Task_View v = task_view(state, 0);
  EXPECT_EQ(v.sort, Task_Sort::Board_Order);
  EXPECT_FALSE(v.descending);
  memory().sort = "board";
  // Board order reads ascending even with descending stored true.
  EXPECT_FALSE(task_view(state, 0).descending);
}

TEST_F(Task_View_Test, HidingTheSelectedTaskSelectsTheFirstListed) {
  Project p = project_from("p", {{1, "ready", "", 0, "", "", "", "api"},
                                 {2, "ready", "", 0, "", "", "", "ui"},
                                 {3, "ready", "", 0, "", "", "", "ui"}});
  use({p}, 0);
  state.selection = {0, 2};
  // The "ui" area hides the selected task 0, so the first listed row, 1, becomes selected and the
  // selection is emptied.
  task_filter_set(state, {"ui", "", "", ""});
  EXPECT_EQ(state.selected_task, 1);
  EXPECT_TRUE(state.selection.empty());
  EXPECT_TRUE(saved());
  // A filter that keeps the selected task moves nothing.
  state.selection = {1, 2};
  task_filter_set(state, {"ui", "", "", "other"});
  EXPECT_EQ(state.selected_task, 1);
  EXPECT_EQ(state.selection, (Rows{1, 2}));
  // One that hides everything leaves no task selected.
  task_filter_set(state, {"none", "", "", ""});
  EXPECT_EQ(state.selected_task, -1);
}

TEST_F(Task_View_Test, SettersArmMovesOnlyOncePainted) {
  use({project_from("p", {{1}, {2}})}, 0);
  task_sort_set(state, Task_Sort::ID, false);
  // With moves.paints as use left it, the sort change leaves moves unarmed; after paints is set to
  // 3, the filter change arms them.
  EXPECT_FALSE(state.moves.armed);
  state.moves.paints = 3;
  task_filter_set(state, {"", "", "", "running"});
  EXPECT_TRUE(state.moves.armed);
}

TEST_F(Task_View_Test, RememberedTaskFollowsTheView) {
  use({project_from("p", {{1, "ready", "", 0, "", "", "", "api"}, {2, "ready", "", 0, "", "", "", "ui"}})});
  memory().filter.area = "ui";
  // With the "ui" filter, task 0 is hidden, and the remembered index is 1, the first listed row.
  EXPECT_EQ(remembered_task_index(state, state.snapshot.projects[0]), 1);
  memory().task = state.snapshot.projects[0].tasks[0].label;  // hidden now: not restored
  EXPECT_EQ(remembered_task_index(state, state.snapshot.projects[0]), 1);
}

}  // namespace
}  // namespace varnel
