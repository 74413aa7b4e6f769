/*
 * Tests the multi-selection rules, which ids each click, Select all and copy take, view switching,
 * scene slides and the stepper's keys. Each fixture loads a project through `use`, whose second
 * argument is the task selected at the start, then drives `selection_click` or
 * `selection_select_all` against `state`. The tests then check `selection`, `selected_task`,
 * `selection_anchor` and `rebuild`. `selection` is empty while one task alone is selected.
 * `selection_tasks` and `selection_task_count` read the same state and agree on which tasks a
 * command would act on. That order follows the list or the board, whichever `view_mode` names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "ui/context.h"
#include "varnel/task_list_fixture.h"
#include "varnel/views/board/board.h"
#include "varnel/views/common/view.h"
#include "varnel/views/list/filter.h"
#include "varnel/views/list/selection.h"

namespace varnel {
namespace {

using varnel_test::App_Fixture;
using varnel_test::project_from;
using Rows = std::vector<int64_t>;

// The first field is Shift and the second Control, as the three constants pair them.
constexpr Click_Modifiers shift{true, false}, control{false, true}, both{true, true};

// Five open tasks (0..4) and a closed one (5), listed in that order.
struct Selection_Test : App_Fixture {
  // Indices 0..5 carry ids 1..6, and index 1 starts selected.
  void SetUp() override { use({project_from("p", {{1}, {2}, {3}, {4}, {5}, {6, "done"}})}, 1); }
};

// A click with no modifier returns true so the caller handles it; the selection code leaves the
// selected task alone and asks for no rebuild.
TEST_F(Selection_Test, PlainClickIsLeftToTheCaller) {
  EXPECT_TRUE(selection_click(state, 3, {}));
  EXPECT_EQ(state.selected_task, 1);
  EXPECT_FALSE(state.rebuild);
}

// Shift from selected 1 to 3 stores the range anchor-first as {1, 2, 3}, moves the selected task
// to the clicked one and keeps 1 as anchor. A later Shift walks from that same anchor toward 0 and
// replaces the range with {1, 0}. `selection_tasks` then returns it in screen order.
TEST_F(Selection_Test, ShiftRangesFromTheSelectedTaskEitherWay) {
  EXPECT_FALSE(selection_click(state, 3, shift));
  EXPECT_EQ(state.selection, (Rows{1, 2, 3}));
  EXPECT_EQ(state.selected_task, 3);
  EXPECT_EQ(state.selection_anchor, 1);
  EXPECT_TRUE(state.rebuild);
  // Re-ranged from the same anchor toward an earlier row; the old range goes.
  selection_click(state, 0, shift);
  EXPECT_EQ(state.selection, (Rows{1, 0}));
  EXPECT_EQ(state.selection_anchor, 1);
  EXPECT_EQ(selection_tasks(state), (Rows{0, 1}));
}

// Control on 4 seeds the selection with the selected task 1 and adds 4. Shift+Control then walks
// from anchor 4 to 2 and appends 3 and 2 after the kept members.
TEST_F(Selection_Test, ShiftControlKeepsWhatWasSelected) {
  selection_click(state, 4, control);  // {1, 4}
  selection_click(state, 2, both);     // anchor 4 .. 2
  EXPECT_EQ(state.selection, (Rows{1, 4, 3, 2}));
  EXPECT_EQ(selection_tasks(state), (Rows{1, 2, 3, 4}));
}

// With the area filter at "x", only tasks 3 and 4 stay listed, so selected task 1 is hidden. Shift
// from it cannot make a range and selects only the clicked task. A Shift on hidden task 1 changes
// nothing.
TEST_F(Selection_Test, ShiftFromAHiddenSelectedTaskSelectsOnlyTheClicked) {
  memory().filter.area = "x";  // hides every task
  state.snapshot.projects[0].tasks[3].fields.area = "x";
  state.snapshot.projects[0].tasks[4].fields.area = "x";
  selection_click(state, 4, shift);
  EXPECT_TRUE(state.selection.empty());
  EXPECT_EQ(state.selected_task, 4);
  selection_click(state, 1, shift);  // not in view: nothing happens
  EXPECT_EQ(state.selected_task, 4);
}

// A multi-selection never keeps a single member: when one would be left, the selection empties and
// that member stays the selected task.
TEST_F(Selection_Test, ControlClicks) {
  // On the selected task alone: seeded with it, then removed: empty, no move.
  selection_click(state, 1, control);
  EXPECT_TRUE(state.selection.empty());
  EXPECT_EQ(state.selected_task, 1);
  selection_click(state, 3, control);
  EXPECT_EQ(state.selection, (Rows{1, 3}));
  EXPECT_EQ(state.selected_task, 3);
  // Control on 0 adds it, giving {1, 3, 0} with 0 selected.
  selection_click(state, 0, control);
  // Removing the selected task moves the selection to the last remaining entry.
  selection_click(state, 0, control);
  EXPECT_EQ(state.selection, (Rows{1, 3}));
  EXPECT_EQ(state.selected_task, 3);
  // The second of two: the multi-selection empties.
  selection_click(state, 1, control);
  EXPECT_TRUE(state.selection.empty());
  EXPECT_EQ(state.selected_task, 3);
}

// With the area filter off, every member is listed and they come sorted. Once hardness "none"
// hides all of them, they keep selection order. An empty selection yields the selected task alone.
// A selected index past the tasks yields nothing.
TEST_F(Selection_Test, SelectionTasksPutsHiddenMembersLast) {
  state.selection = {4, 0, 2};
  state.snapshot.projects[0].tasks[4].fields.area = "x";
  memory().filter.area = "";
  EXPECT_EQ(selection_tasks(state), (Rows{0, 2, 4}));
  memory().filter.hardness = "none";  // every task hidden
  EXPECT_EQ(selection_tasks(state), (Rows{4, 0, 2}));
  state.selection.clear();
  EXPECT_EQ(selection_tasks(state), (Rows{1}));
  state.selected_task = 40;
  EXPECT_TRUE(selection_tasks(state).empty());
}

// Select all takes only the open indices 0..4. It keeps an open selected task as the selected task
// and anchor. When the closed task 5 is selected, both move to the first open task, 0.
TEST_F(Selection_Test, SelectAllTakesOpenTasks) {
  ASSERT_TRUE(selection_select_all(state));
  EXPECT_EQ(state.selection, (Rows{0, 1, 2, 3, 4}));
  EXPECT_EQ(state.selected_task, 1);
  EXPECT_EQ(state.selection_anchor, 1);
  state.selected_task = 5;  // the closed one
  selection_select_all(state);
  EXPECT_EQ(state.selected_task, 0);
  EXPECT_EQ(state.selection_anchor, 0);
}

// With every task closed, the call still succeeds but selects nothing; with no project selected it
// returns false.
TEST_F(Selection_Test, SelectAllOverClosedTasksOnlySelectsNothing) {
  use({project_from("p", {{1, "done"}, {2, "canceled"}})}, 1);
  ASSERT_TRUE(selection_select_all(state));
  EXPECT_TRUE(state.selection.empty());
  EXPECT_EQ(state.selected_task, 1);
  state.selected_project = -1;
  EXPECT_FALSE(selection_select_all(state));
}

TEST_F(Selection_Test, RandomClicksKeepTheSelectionSound) {
  std::mt19937 random(17);
  for (int round = 0; round < 2000; ++round) {
    // `random() % 7 - 1` gives -1..5. Adding 10 one time in nine gives 9..15, so clicks also land
    // outside the six tasks.
    int64_t task = int64_t(random() % 7) - 1 + (random() % 9 == 0 ? 10 : 0);
    Click_Modifiers m{random() % 2 == 0, random() % 2 == 0};
    if (random() % 50 == 0) selection_select_all(state);
    selection_click(state, task, m);
    const Rows& s = state.selection;
    // A sound selection is empty, or it has at least two members, holds the selected task, has
    // every index within 0..5 and no duplicate.
    if (s.empty()) continue;
    ASSERT_GE(s.size(), 2u) << round;
    ASSERT_NE(std::find(s.begin(), s.end(), state.selected_task), s.end()) << round;
    for (int64_t i : s) ASSERT_TRUE(i >= 0 && i < 6) << round;
    Rows sorted = s;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << round;
  }
}

// Forty open tasks: enough that screen order, membership and the tasks
// hidden by a filter all come from different places. Tasks 10 and 20 are
// in another area and hidden by the area filter; task 39 is closed.
struct Wide_Selection_Test : App_Fixture {
  // Ids 1..40 sit at indices 0..39, index 0 starts selected, and only area "shown" is listed.
  void SetUp() override {
    std::vector<varnel_test::Task_Spec> specs;
    for (int64_t i = 0; i < 40; ++i) {
      varnel_test::Task_Spec spec{i + 1};
      spec.area = i == 10 || i == 20 ? "other" : "shown";
      if (i == 39) {
        spec.status = "done";
        spec.finished = "2025-01-01";
      }
      specs.push_back(spec);
    }
    use({project_from("p", specs)}, 0);
    memory().filter.area = "shown";
  }
};

TEST_F(Wide_Selection_Test, TasksComeInScreenOrderOnceEachAndTheCountAgrees) {
  struct Case {
    const char* name;
    Rows selection;
    Rows tasks;
  };
  const Case cases[] = {
      {"screen order, not click order", {30, 2, 17}, {2, 17, 30}},
      {"a member named twice comes once", {5, 3, 5, 3, 5}, {3, 5}},
      {"hidden members last, in selection order, once", {20, 4, 10, 20, 1}, {1, 4, 20, 10}},
      {"indices outside the project are dropped", {-1, 3, 99, 7, 40}, {3, 7}},
      {"the closed task comes after the open ones", {39, 0, 38}, {0, 38, 39}},
      {"every task, backwards", {}, {}},
  };
  for (const Case& c : cases) {
    Rows selection = c.selection, want = c.tasks;
    // The table's empty selection stands for all forty tasks clicked from 39 down to 0. The listed
    // tasks come in screen order, then the hidden 20 before 10, because that is the order the
    // selection holds them.
    if (selection.empty()) {
      for (int64_t i = 39; i >= 0; --i) selection.push_back(i);
      for (int64_t i = 0; i < 40; ++i)
        if (i != 10 && i != 20) want.push_back(i);
      want.push_back(20);
      want.push_back(10);
    }
    state.selection = selection;
    EXPECT_EQ(selection_tasks(state), want) << c.name;
    EXPECT_EQ(selection_task_count(state), want.size()) << c.name;
  }
  // An empty selection counts the selected task as one. An out-of-range selected task counts none.
  // With no project selected, a non-empty selection counts none too.
  state.selection.clear();
  EXPECT_EQ(selection_task_count(state), 1u);
  state.selected_task = 40;
  EXPECT_EQ(selection_task_count(state), 0u);
  state.selected_project = -1;
  state.selection = {1, 2};
  EXPECT_EQ(selection_task_count(state), 0u);
  EXPECT_TRUE(selection_tasks(state).empty());
}

TEST_F(Wide_Selection_Test, ShiftRangesAddEachListedTaskOnce) {
  struct Case {
    const char* name;
    Rows before;  // the multi-selection before the click
    int64_t selected, anchor, clicked;
    Click_Modifiers modifiers;
    Rows after;
  };
  // Walks from `from` to `to` in either direction, skipping hidden 10 and 20, as a Shift range
  // walks screen order from the anchor. For example, range(30, 22) is 30, 29, ..., 22.
  auto range = [](int64_t from, int64_t to) {
    Rows r;
    for (int64_t i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1)
      if (i != 10 && i != 20) r.push_back(i);
    return r;
  };
  auto join = [](Rows a, const Rows& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // With Control, 5, 25 and 30 keep their places, and the walk from 30 to 22 appends only rows not
  // yet present, so 25 is skipped.
  const Case cases[] = {
      {"down over every listed row", {}, 0, 0, 38, shift, range(0, 38)},
      {"up over every listed row", {}, 38, 38, 0, shift, range(38, 0)},
      {"the closed row too", {}, 30, 30, 39, shift, range(30, 39)},
      {"with Control, members inside the range stay where they were", {5, 25, 30}, 30, 30, 22, both,
       join({5, 25, 30}, {29, 28, 27, 26, 24, 23, 22})},
      {"without Control, the old members go", {5, 25, 30}, 30, 30, 22, shift, range(30, 22)},
      {"a hidden clicked task does nothing", {5, 25}, 25, 25, 10, shift, {5, 25}},
  };
  for (const Case& c : cases) {
    state.selection = c.before;
    state.selected_task = c.selected;
    state.selection_anchor = c.anchor;
    selection_click(state, c.clicked, c.modifiers);
    EXPECT_EQ(state.selection, c.after) << c.name;
  }
}

// The board's screen order is its columns, not the list: ranges, Select all
// and copies walk the open, unfolded columns left to right.
struct Board_Selection_Test : App_Fixture {
  // Index 6 (id 5) is done, and index 2 starts selected.
  void SetUp() override {
    use({project_from("p", {{1, "ready"},
                            {2, "proposed"},
                            {3, "in-progress"},
                            {4, "ready"},
                            {6, "proposed"},
                            {7, "review"},
                            {5, "done", "", 0, "", "", "", "", "2025-01-01"}})},
        2);
    state.view_mode = View_Mode::Board;
  }
};

// By status, the order is proposed {1, 4}, ready {0, 3}, in-progress {2} and then review {5},
// while done is left out. By readiness, it is running {2}, can start {0, 3}, then decide {1, 4,
// 5}. Select all matches the order, and a scattered selection comes back in it.
TEST_F(Board_Selection_Test, OrderFollowsTheOpenUnfoldedColumns) {
  struct Case {
    const char* name;
    Board_Group group;
    std::vector<std::string> folded;
    Rows order;
  };
  const Case cases[] = {
      {"status columns, the added one last, done left out", Board_Group::Status, {}, {1, 4, 0, 3, 2, 5}},
      {"a folded column is skipped", Board_Group::Status, {"ready", "done"}, {1, 4, 2, 5}},
      {"readiness: running, can start, decide", Board_Group::Readiness, {}, {2, 0, 3, 1, 4, 5}},
      {"a folded readiness column is skipped", Board_Group::Readiness, {"readiness-can-start"}, {2, 1, 4, 5}},
  };
  for (const Case& c : cases) {
    state.board.group = c.group;
    memory().collapsed = c.folded;
    EXPECT_EQ(selection_view_order(state), c.order) << c.name;
    state.selected_task = 2;
    ASSERT_TRUE(selection_select_all(state)) << c.name;
    EXPECT_EQ(state.selection, c.order) << c.name;
    state.selection = {5, 2, 4};
    Rows want;
    for (int64_t t : c.order)
      if (t == 5 || t == 2 || t == 4) want.push_back(t);
    EXPECT_EQ(selection_tasks(state), want) << c.name;
    state.selection.clear();
  }
}

TEST_F(Board_Selection_Test, ShiftRangesWalkTheColumns) {
  state.board.group = Board_Group::Readiness;
  // Under readiness, Shift from 2 to 1 walks 2, 0, 3, 1 through the columns.
  selection_click(state, 1, shift);  // from "in-progress" (running) over can start into decide
  EXPECT_EQ(state.selection, (Rows{2, 0, 3, 1}));
  // A task in a folded column is never taken by a range.
  memory().collapsed = {"readiness-can-start"};
  state.selection.clear();
  state.selected_task = 2;
  selection_click(state, 4, shift);
  EXPECT_EQ(state.selection, (Rows{2, 1, 4}));
  selection_click(state, 0, shift);  // in the folded column: nothing happens
  EXPECT_EQ(state.selection, (Rows{2, 1, 4}));
  // The list knows nothing of the board's folds.
  state.view_mode = View_Mode::List;
  selection_select_all(state);
  std::sort(state.selection.begin(), state.selection.end());
  EXPECT_EQ(state.selection, (Rows{0, 1, 2, 3, 4, 5}));
}

TEST(TaskRowFocused, OnlyInTheTaskViews) {
  App_State state;
  ui::Context ctx;
  for (View_Mode mode : {View_Mode::Home, View_Mode::Timeline, View_Mode::List}) {
    state.view_mode = mode;
    // A fresh context focuses nothing, so no mode reports a focused task row.
    EXPECT_FALSE(task_row_focused(&ctx, state));  // nothing focused
  }
}

// ---- view switching

struct View_Test : App_Fixture {
  void SetUp() override { use({project_from("p", {{1}})}, 0); }
};

TEST_F(View_Test, SameViewChangesNothing) {
  state.view_mode = View_Mode::List;
  // Setting the current mode returns false, saves nothing, starts no scene change and leaves focus
  // alone.
  EXPECT_FALSE(view_mode_set(state, View_Mode::List));
  EXPECT_FALSE(saved());
  EXPECT_FALSE(state.scene_pending);
  EXPECT_EQ(state.focus_pane, Focus_Pane::None);
}

// Leaving the board closes its open card and records the board as the scene's start. The switch
// also moves focus to the task rows, asks to reveal the selection, drops a pending preview focus
// and saves.
TEST_F(View_Test, BoardToListClosesTheCardAndFocusesTheRow) {
  state.view_mode = View_Mode::Board;
  state.board.open_path = "/w/0001-task.md";
  state.preview_focus_pending = true;
  EXPECT_TRUE(view_mode_set(state, View_Mode::List));
  EXPECT_TRUE(state.board.open_path.empty());
  EXPECT_EQ(state.scene_from, View_Mode::Board);
  EXPECT_TRUE(state.scene_pending);
  EXPECT_EQ(state.focus_pane, Focus_Pane::Tasks);
  EXPECT_TRUE(state.reveal_selection);
  EXPECT_FALSE(state.preview_focus_pending);
  EXPECT_TRUE(saved());
}

// Entering the board neither focuses the list pane nor asks to reveal.
TEST_F(View_Test, ToBoardLeavesTheListFocusAlone) {
  EXPECT_TRUE(view_mode_set(state, View_Mode::Board));
  EXPECT_EQ(state.focus_pane, Focus_Pane::None);
  EXPECT_FALSE(state.reveal_selection);
}

// Moving to a view later in this order slides by 8, and moving to an earlier one by -8. Five views
// give 5 × 4 = 20 ordered pairs.
TEST(SceneSlide, AllOrderedPairs) {
  const View_Mode order[] = {View_Mode::Home, View_Mode::Timeline, View_Mode::List, View_Mode::Board,
                             View_Mode::Plan};
  int pairs = 0;
  for (int a = 0; a < 5; ++a)
    for (int b = 0; b < 5; ++b) {
      if (a == b) continue;
      ++pairs;
      EXPECT_EQ(scene_slide_between(order[a], order[b]), b > a ? 8 : -8) << a << b;
    }
  EXPECT_EQ(pairs, 20);
  EXPECT_EQ(scene_slide_between(View_Mode::Home, View_Mode::Plan), 8);
  EXPECT_EQ(scene_slide_between(View_Mode::Plan, View_Mode::Timeline), -8);
}

// Left and Right step by 2, Up and Down by 1, and Home and End by ±1e6. Each handled key pushes
// one Value_Changed event carrying the element's id. Other keys return false and push nothing, so
// they can bubble up.
TEST(Stepper, ArrowsStepAndOtherKeysBubble) {
  ui::Context ctx;
  ui::Element e;
  e.ctx = &ctx;
  e.id = 42;
  struct Case {
    ui::Key key;
    bool handled;
    double step;
  };
  const Case cases[] = {
      {ui::Key::Left, true, -2},       {ui::Key::Right, true, 2},   {ui::Key::Up, true, -1},
      {ui::Key::Down, true, 1},        {ui::Key::Home, true, -1e6}, {ui::Key::End, true, 1e6},
      {ui::Key::Page_Up, false, 0},    {ui::Key::Page_Down, false, 0}, {ui::Key::A, false, 0},
  };
  for (const Case& c : cases) {
    ctx.events.clear();
    EXPECT_EQ(stepper_key_down(&e, c.key), c.handled) << int(c.key);
    ASSERT_EQ(ctx.events.size(), c.handled ? 1u : 0u);
    if (c.handled) {
      EXPECT_EQ(ctx.events[0].id, 42);
      EXPECT_EQ(ctx.events[0].kind, ui::Frame_Event_Kind::Value_Changed);
      EXPECT_EQ(ctx.events[0].number, c.step);
    }
  }
}

}  // namespace
}  // namespace varnel
