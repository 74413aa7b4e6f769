/*
 * Checks the board's pure functions. board_columns and board_readiness_columns split a project's
 * tasks into keyed columns. board_move turns a drop into queued Task_Edits. board_focus_step and
 * board_focus_after_leaving move the keyboard place. board_drop_target maps a point to a column
 * and an index, and the width and message helpers are covered too. Column tests build a Project
 * with project_from and read each column's tasks as row indices into p.tasks. Fixture tests go
 * through App_Fixture's state and always read project 0, and the move tests clear state.edits
 * first so each case sees only what its own move queued.
 */
#include <gtest/gtest.h>

#include <limits>

#include "varnel/app/project_memory.h"
#include "varnel/store/connections.h"
#include "varnel/store/discovery.h"
#include "varnel/task_list_fixture.h"
#include "varnel/views/board/board.h"

namespace varnel {
namespace {

using varnel_test::App_Fixture;
using varnel_test::project_from;
using varnel_test::Task_Spec;
using Rows = std::vector<int64_t>;

// Flattens columns to their status keys in board order, so a whole layout can be compared in one
// EXPECT_EQ.
std::vector<std::string> keys_of(const std::vector<Board_Column>& columns) {
  std::vector<std::string> keys;
  for (const Board_Column& c : columns) keys.emplace_back(c.status);
  return keys;
}

// Looks a column up by key. A missing key records a non-fatal failure and falls back to the first
// column so the test can go on, which itself needs the list to be non-empty.
const Board_Column& column_named(const std::vector<Board_Column>& columns, std::string_view key) {
  for (const Board_Column& c : columns)
    if (c.status == key) return c;
  ADD_FAILURE() << "no column " << key;
  return columns.front();
}

// ---- status columns ----

TEST(BoardColumns, DefaultStatusesThenUnknownOnesInTaskOrder) {
  // Neither "review" nor the empty status is a default, so both are appended after the five
  // default columns in the order their tasks appear: review (row 0) comes before "" (row 2).
  Project p = project_from("p", {{1, "review"}, {2, "ready"}, {3, ""}});
  const auto columns = board_columns(p, {}, {});
  EXPECT_EQ(keys_of(columns),
            (std::vector<std::string>{"proposed", "ready", "in-progress", "done", "canceled", "review", ""}));
  // Rows are indices into p.tasks, not task ids: id 1 is row 0.
  EXPECT_EQ(column_named(columns, "review").tasks, (Rows{0}));
  EXPECT_EQ(column_named(columns, "").tasks, (Rows{2}));
}

TEST(BoardColumns, HiddenTaskStillMakesItsColumn) {
  Project p = project_from("p", {{1, "review"}, {2, "ready"}});
  Task_View view;
  // visible is indexed like p.tasks. The review task is hidden, yet its column is still made, only
  // with no rows.
  view.visible = {false, true};
  const auto columns = board_columns(p, {}, view);
  EXPECT_TRUE(column_named(columns, "review").tasks.empty());
  EXPECT_EQ(column_named(columns, "ready").tasks, (Rows{1}));
}

TEST(BoardColumns, StatusListedTwiceMakesOneColumn) {
  Project p = project_from("p", {{1, "ready"}, {2, "done"}});
  // The project's own list replaces the defaults, and a status listed twice keeps only its first
  // place, so four entries give two columns.
  p.statuses = {"ready", "done", "ready", "done"};
  const auto columns = board_columns(p, {}, {});
  EXPECT_EQ(keys_of(columns), (std::vector<std::string>{"ready", "done"}));
  EXPECT_EQ(columns[0].tasks, (Rows{0}));
}

TEST(BoardColumns, ClosedColumnsByFinishedThenIdWhateverTheSort) {
  // The ninth Task_Spec field is the finished value; the second done task has none.
  Project p = project_from("p", {{1, "done", "", 0, "", "", "", "", "2025-03-01"},
                                 {2, "done", "", 0, "", "", "", "", ""},
                                 {3, "done", "", 0, "", "", "", "", "2025-03-02"},
                                 {4, "done", "", 0, "", "", "", "", "2025-03-01"},
                                 {5, "ready"},
                                 {7, "ready"},
                                 {6, "ready"}});
  Task_View by_id;
  by_id.sort = Task_Sort::ID;
  by_id.descending = true;
  for (const Task_View& view : {Task_View{}, by_id})
    EXPECT_EQ(column_named(board_columns(p, {}, view), "done").tasks, (Rows{2, 3, 0, 1}));
  EXPECT_EQ(column_named(board_columns(p, {}, {}), "ready").tasks, (Rows{4, 5, 6}));
  // Open columns do follow the view: the default keeps list order (ids 5, 7, 6), while id
  // descending gives 7, 6, 5, which are rows 5, 6, 4.
  EXPECT_EQ(column_named(board_columns(p, {}, by_id), "ready").tasks, (Rows{5, 6, 4}));
}

// ---- readiness columns ----

struct Readiness_Fixture : App_Fixture {
  // Rebuilds connections from the current snapshot before every read, so blockers added after
  // use() are seen. board_readiness_columns follows state.board.group, so this also serves the
  // Status grouping below.
  std::vector<Board_Column> columns() {
    connections_build(state.connections, state.snapshot);
    return board_readiness_columns(state, state.snapshot.projects[0]);
  }
};

TEST_F(Readiness_Fixture, TasksSpreadByRunningBlockersAndStatus) {
  Project p = project_from("p", {{1, "ready"},
                                 {2, "in-progress"},
                                 {3, "ready"},
                                 {4, "proposed"},
                                 {5, "blocked"},
                                 {6, "ready"},
                                 {7, "done"},
                                 {8, ""}});
  // Row 3 (proposed, but with a running mark) and row 1 (in progress) both land in the running
  // column.
  p.tasks[0].fields.blocked_by = {2};   // a blocker in progress: blocked
  p.tasks[2].fields.blocked_by = {40};  // its only blocker is archived: can start
  p.tasks[3].fields.running = "2025-03-01T10:00:00Z";
  p.tasks[5].fields.blocked_by = {99};  // missing: blocked
  // Id 40 exists only among p.archived, under an archive path, so row 2's blocker is found there
  // and does not hold it back.
  Task archived = varnel_test::task_from({40, "done"});
  archived.path = "/w/archive/0040-task.md";
  p.archived.push_back(archived);
  use({p});
  state.board.group = Board_Group::Readiness;
  const auto c = columns();
  // Under readiness grouping, the open statuses give way to the four readiness columns; done,
  // canceled and the empty status keep their status columns after them.
  EXPECT_EQ(keys_of(c), (std::vector<std::string>{"readiness-running", "readiness-can-start", "readiness-decide",
                                                   "readiness-blocked", "done", "canceled", ""}));
  // readiness_column tells the made-up columns apart from the status ones.
  EXPECT_TRUE(c[0].readiness_column);
  // The running proposed task sorts above the idle one in progress.
  EXPECT_EQ(c[0].tasks, (Rows{3, 1}));
  EXPECT_EQ(c[1].tasks, (Rows{2}));
  EXPECT_EQ(c[2].tasks, (Rows{4}));  // the custom "blocked" status is not a column here
  // Row 0 waits on an in-progress task; row 5 waits on id 99, which no task has.
  EXPECT_EQ(c[3].tasks, (Rows{0, 5}));
  EXPECT_EQ(c[6].tasks, (Rows{7}));
}

// Discovery's projects carry change keys, from which the columns read each
// task's status and running mark: both groupings come out as from the
// records, statuses outside the list, an empty one, a running task, a ready
// goal and a ready task with an open or a missing blocker among them.
TEST_F(Readiness_Fixture, ColumnsFromTheChangeKeysAreTheRecordsColumns) {
  Project p = project_from("p", {{1, "ready"},
                                 {2, "in-progress"},
                                 {3, "review"},
                                 {4, "proposed"},
                                 {5, ""},
                                 {6, "ready"},
                                 {7, "done", "", 0, "", "", "", "", "2025-03-01"},
                                 {8, "ready"},
                                 {9, "review"},
                                 {10, "canceled"},
                                 {11, "ready"}});
  // The list leaves out in-progress, review and canceled, so those become unlisted columns after
  // the listed three in the Status grouping.
  p.statuses = {"ready", "proposed", "done"};
  p.tasks[0].fields.blocked_by = {2};
  p.tasks[3].fields.running = "2025-03-01T10:00:00Z";
  p.tasks[5].fields.blocked_by = {99};
  // A ready goal (row 7) and a running ready task (row 10) cover the remaining readiness cases.
  p.tasks[7].is_goal = true;
  p.tasks[10].fields.running = "2025-03-01T10:00:00Z";
  // Renders each column as "key: rows", so a mismatch prints the whole layout in the failure.
  const auto described = [](const std::vector<Board_Column>& columns) {
    std::vector<std::string> lines;
    for (const Board_Column& c : columns) {
      std::string line = std::string(c.status) + ":";
      for (int64_t m : c.tasks) line += " " + std::to_string(m);
      lines.push_back(line);
    }
    return lines;
  };
  // Each grouping is read twice: once from the plain records, then from a copy whose only
  // difference is the change keys. The two descriptions must be equal.
  for (const Board_Group group : {Board_Group::Status, Board_Group::Readiness}) {
    use({p});
    // The group is set again after each use() call, so both readings use the same grouping.
    state.board.group = group;
    const std::vector<std::string> records = described(columns());
    Project keyed = p;
    // change_keys_of derives the keys from the copy's own tasks, so they describe the same
    // statuses and running marks.
    keyed.change_keys = change_keys_of(keyed.tasks);
    use({keyed});
    state.board.group = group;
    EXPECT_EQ(described(columns()), records) << (group == Board_Group::Status ? "by status" : "by readiness");
  }
}

TEST_F(Readiness_Fixture, FoldsAreKeptPerKeyAcrossGroupings) {
  use({project_from("p", {{1, "ready"}})});
  // Folds are stored as column keys in the project's memory, not as positions.
  memory().collapsed = {"readiness-blocked", "done"};
  state.board.group = Board_Group::Readiness;
  // "done" exists in both groupings and stays folded in each. A readiness key such as
  // "readiness-blocked" has no effect on the status columns.
  auto c = columns();
  EXPECT_TRUE(column_named(c, "readiness-blocked").collapsed);
  EXPECT_TRUE(column_named(c, "done").collapsed);
  EXPECT_FALSE(column_named(c, "readiness-running").collapsed);
  state.board.group = Board_Group::Status;
  c = columns();
  EXPECT_TRUE(column_named(c, "done").collapsed);
  EXPECT_FALSE(column_named(c, "ready").collapsed);
}

// A snapshot numbered as discovery numbers it keeps its columns from pass to
// pass: each thing they rest on, changed alone, still makes them anew.
TEST_F(Readiness_Fixture, KeptColumnsFollowWhatTheyRestOn) {
  use({project_from("p", {{1, "ready"}, {2, "ready"}, {3, "in-progress"}, {4, "proposed"}})});
  // Gives the snapshot a serial the way discovery would, which lets later calls keep their
  // columns. Each step below then changes one input alone and checks that the columns follow it.
  state.snapshot.serial = snapshot_serial_next();
  EXPECT_EQ(column_named(columns(), "ready").tasks, (Rows{0, 1}));
  EXPECT_EQ(column_named(columns(), "ready").tasks, (Rows{0, 1}));  // kept
  state.board.group = Board_Group::Readiness;
  EXPECT_EQ(keys_of(columns()).front(), "readiness-running");
  state.board.group = Board_Group::Status;
  EXPECT_FALSE(column_named(columns(), "ready").collapsed);
  memory().collapsed = {"ready"};
  // Folding and unfolding show at once, although the snapshot and its serial are unchanged.
  EXPECT_TRUE(column_named(columns(), "ready").collapsed);
  memory().collapsed.clear();
  EXPECT_FALSE(column_named(columns(), "ready").collapsed);
  memory().sort = "id";
  memory().sort_descending = true;
  // An id sort, descending, reverses the ready rows from 0, 1 to 1, 0.
  EXPECT_EQ(column_named(columns(), "ready").tasks, (Rows{1, 0}));
  memory().filter.state = "can-start";
  // The filter state "can-start" removes the proposed task, which leaves its column empty.
  EXPECT_TRUE(column_named(columns(), "proposed").tasks.empty());
  memory().filter = {};
  // A new snapshot, the tasks' statuses changed, at the same place.
  state.snapshot.projects[0].tasks[1].fields.status = "done";
  // A new serial for the edited snapshot: row 1 then leaves ready for done.
  state.snapshot.serial = snapshot_serial_next();
  EXPECT_EQ(column_named(columns(), "ready").tasks, (Rows{0}));
  EXPECT_EQ(column_named(columns(), "done").tasks, (Rows{1}));
}

// ---- moves ----

struct Queued {
  // The four characters taken from the edit's path.
  std::string path;
  // Empty when the edit leaves the status alone.
  std::string status;
  // Unset when the edit changes no order.
  std::optional<int64_t> order;
  bool operator==(const Queued&) const = default;
};

// Lets gtest print Queued values in failure messages; "-" stands for no order.
std::ostream& operator<<(std::ostream& out, const Queued& q) {
  return out << q.path << " " << q.status << " " << (q.order ? std::to_string(*q.order) : "-");
}

struct Move_Fixture : App_Fixture {
  // Finds the target column by key, moves the task, then reduces each queued edit to a Queued so
  // the cases compare plainly.
  std::vector<Queued> move(int64_t task, std::string_view column, int64_t index) {
    const Project& p = state.snapshot.projects[0];
    const auto columns = board_readiness_columns(state, p);
    // Stays -1 when no column has the key, and is passed to board_move as it is.
    int64_t c = -1;
    for (size_t i = 0; i < columns.size(); ++i)
      if (columns[i].status == column) c = int64_t(i);
    state.edits.clear();
    board_move(state, p, columns, task, c, index);
    std::vector<Queued> out;
    // Keeps four characters from offset 3, which for these fixture paths is the zero-padded id, as
    // the expectations show.
    for (const Task_Edit& e : state.edits) out.push_back({e.path.substr(3, 4), e.status, e.order});
    return out;
  }
};

TEST_F(Move_Fixture, ReorderDealsOutTheColumnsOwnOrders) {
  struct Case {
    const char* name;
    std::vector<Task_Spec> tasks;
    int64_t task;
    const char* column;
    int64_t index;
    std::vector<Queued> edits;
  };
  // The column's existing orders are dealt out to its new sequence. "To the top": row 2, then rows
  // 0 and 1 take 3, 5 and 9. With equal orders, only the card that must follow is raised (2 to 3).
  // "From another column": row 0 keeps 3 and row 2 takes 5; row 1 then needs a new order, and gets
  // 13, one past the project's highest order (12, in done). An index past the end clamps to the
  // end. "done" takes a status and no order, and a drop into the empty-status column queues
  // nothing.
  const Case cases[] = {
      {"to the top",
       {{1, "ready", "", 3}, {2, "ready", "", 5}, {3, "ready", "", 9}},
       2, "ready", 0,
       {{"0003", "", 3}, {"0001", "", 5}, {"0002", "", 9}}},
      {"equal orders",
       {{1, "ready", "", 2}, {2, "ready", "", 2}},
       1, "ready", 0,
       {{"0001", "", 3}}},
      {"from another column",
       {{1, "ready", "", 3}, {2, "ready", "", 5}, {3, "proposed", "", 4}, {4, "done", "", 12}},
       2, "ready", 1,
       {{"0003", "ready", 5}, {"0002", "", 13}}},
      {"already there", {{1, "ready", "", 1}, {2, "ready", "", 2}}, 0, "ready", 0, {}},
      {"index past the end",
       {{1, "ready", "", 1}, {2, "ready", "", 2}},
       0, "ready", 9,
       {{"0002", "", 1}, {"0001", "", 2}}},
      {"into done", {{1, "ready", "", 1}, {2, "done"}}, 0, "done", 0, {{"0001", "done", {}}}},
      {"into an empty status column", {{1, "ready"}, {2, ""}}, 0, "", 0, {}},
  };
  for (const Case& c : cases) {
    // Each case replaces the project through use().
    use({project_from("p", c.tasks)});
    EXPECT_EQ(move(c.task, c.column, c.index), c.edits) << c.name;
  }
}

TEST_F(Move_Fixture, FocusFollowsTheMovedCardUnlessTheColumnIsFolded) {
  use({project_from("p", {{1, "ready", "", 1}, {2, "ready", "", 2}, {3, "proposed"}})});
  // Moving row 1 to the top of ready (column 1) leaves the place pending on column 1, row 0.
  move(1, "ready", 0);
  EXPECT_EQ(state.board.focus_column, 1);
  EXPECT_EQ(state.board.focus_row, 0);
  EXPECT_TRUE(state.board.focus_pending);
  state.board.focus_pending = false;
  memory().collapsed = {"ready"};
  // With ready folded, the move still queues its status edit, but no focus is left pending.
  EXPECT_EQ(move(2, "ready", 5).size(), 1u);
  EXPECT_FALSE(state.board.focus_pending);
}

TEST_F(Move_Fixture, CancelOpensThePromptInstead) {
  use({project_from("p", {{1, "ready"}})});
  // Dropping on canceled queues no edit; it opens the cancel prompt for the task's path instead.
  EXPECT_TRUE(move(0, "canceled", 0).empty());
  EXPECT_TRUE(state.cancel_prompt.open);
  EXPECT_EQ(state.cancel_prompt.path, state.snapshot.projects[0].tasks[0].path);
}

TEST_F(Move_Fixture, SortedProjectChangesOnlyTheStatus) {
  use({project_from("p", {{1, "ready"}, {2, "ready"}})});
  memory().sort = "created";
  // Under a sort other than board order, reordering within the own column queues nothing and says
  // why. Moving to another column queues only the status, with no order.
  EXPECT_TRUE(move(0, "ready", 1).empty());
  EXPECT_EQ(state.status_message, "Sorted by created: choose Board order to reorder");
  EXPECT_EQ(move(0, "proposed", 0), (std::vector<Queued>{{"0001", "proposed", {}}}));
}

TEST_F(Move_Fixture, ReadinessColumnsRefuseClosedColumnsTakeMoves) {
  use({project_from("p", {{1, "ready"}})});
  state.board.group = Board_Group::Readiness;
  // A readiness column refuses drops with a message, while "done", a status column in this
  // grouping too, still takes the move.
  EXPECT_TRUE(move(0, "readiness-decide", 0).empty());
  EXPECT_EQ(state.status_message, "Grouped by readiness: choose Group by status to move tasks");
  EXPECT_EQ(move(0, "done", 0), (std::vector<Queued>{{"0001", "done", {}}}));
}

TEST_F(Move_Fixture, OrdersAtTheLargestValueQueueNothing) {
  const int64_t top = std::numeric_limits<int64_t>::max();
  // A new order past the highest, and a raise past the highest.
  use({project_from("p", {{1, "ready", "", top}, {2, "proposed", "", 1}})});
  // Row 1 would need an order past the largest value: nothing is queued, and the message names the
  // task by its label and id.
  EXPECT_TRUE(move(1, "ready", 0).empty());
  EXPECT_EQ(state.status_message, "Could not move 0002 \u2014 Task 2: the order values are too large");
  use({project_from("p", {{1, "ready", "", top}, {2, "ready", "", top}})});
  state.status_message.clear();
  // Two tasks already at the largest value cannot be put in strictly rising order either.
  EXPECT_TRUE(move(1, "ready", 0).empty());
  EXPECT_EQ(state.status_message, "Could not move 0002 \u2014 Task 2: the order values are too large");
}

// ---- focus steps ----

TEST(BoardFocusStep, StepsClampAndSkipEmptyOrFoldedColumns) {
  // Column 1 is empty, column 2 is folded, and column 4 is done, with one card.
  std::vector<Board_Column> columns(5);
  columns[0].tasks = {0, 1, 2};
  columns[2].tasks = {3};
  columns[2].collapsed = true;
  columns[3].tasks = {4, 5};
  columns[4].status = "done";
  columns[4].tasks = {6};
  struct Case {
    Board_Place from;
    int64_t direction;
    Board_Place to;
  };
  // Steps clamp at the edges rather than wrap. A right step keeps the row where it can and clamps
  // it to the target's last card (row 2 becomes row 1). An unknown direction code leaves the place
  // as it is. A left step from the row past done's card lands on row 0 of column 3.
  const Case cases[] = {
      {{0, 0}, board_focus_up, {0, 0}},
      {{0, 1}, board_focus_up, {0, 0}},
      {{0, 2}, board_focus_down, {0, 2}},
      {{0, 2}, board_focus_right, {3, 1}},  // past an empty and a folded column
      {{3, 0}, board_focus_left, {0, 0}},
      {{4, 0}, board_focus_right, {4, 0}},
      {{0, 1}, board_focus_last, {0, 2}},
      {{0, 2}, board_focus_first, {0, 0}},
      {{0, 1}, 99, {0, 1}},
      {{4, 0}, board_focus_down, {4, 1}},  // to the archive button
      {{4, 1}, board_focus_up, {4, 0}},
      {{4, 1}, board_focus_first, {4, 0}},
      {{4, 1}, board_focus_left, {3, 0}},
  };
  // Inside the loop, a fourth argument of 4 is passed, under which the done column has a row past
  // its last card. The call after the loop leaves it out, and down from that card stays put.
  for (const Case& c : cases)
    EXPECT_EQ(board_focus_step(columns, c.from, c.direction, 4), c.to)
        << c.from.column << "," << c.from.row << " code " << c.direction;
  EXPECT_EQ(board_focus_step(columns, {4, 0}, board_focus_down), (Board_Place{4, 0}));
}

// The place is one among the columns after the move: a column only the
// moved card's status made is gone by then, and the ones after it shift.
TEST(BoardFocusAfterLeaving, TheNextCardElseTheFirstCardLeft) {
  struct Case {
    const char* name;
    std::vector<Task_Spec> tasks;
    std::vector<bool> visible;
    std::vector<std::string> folded;
    Board_Place from;
    int64_t to;
    Board_Place want;
  };
  // The first five cases move a card into done, which is column 3.
  const std::vector<Task_Spec> board = {{1, "proposed"}, {2, "ready"}, {3, "ready"}, {4, "ready"}, {5, "in-progress"}};
  // Columns: proposed 0, ready 1, in-progress 2, done 3, canceled 4, then the unlisted ones.
  const Case cases[] = {
      {"the card below takes the row", board, {}, {}, {1, 1}, 3, {1, 1}},
      {"from the last card, the new last one", board, {}, {}, {1, 2}, 3, {1, 1}},
      {"an emptied column: the first card left", board, {}, {}, {2, 0}, 3, {0, 0}},
      {"folded columns are passed over", board, {}, {"proposed"}, {2, 0}, 3, {1, 0}},
      {"the column that gains the card counts", {{1, "in-progress"}}, {}, {}, {2, 0}, 3, {3, 0}},
      {"an unlisted status column goes", {{1, "review"}, {2, "later"}}, {}, {}, {5, 0}, 6, {5, 0}},
      {"unless a hidden task keeps it", {{1, "review"}, {2, "later"}, {3, "review"}}, {true, true, false}, {}, {5, 0},
       6, {6, 0}},
  };
  // Each case builds the columns as they stand before the move, with its own folds and visibility.
  for (const Case& c : cases) {
    Project p = project_from("p", c.tasks);
    Task_View view;
    view.visible = c.visible;
    const auto columns = board_columns(p, c.folded, view);
    // to is a column index among those same columns: 3 is done, and 6 is "later" while "review"
    // still stands at 5.
    EXPECT_EQ(board_focus_after_leaving(p, columns, c.from, c.to), c.want) << c.name;
  }
}

// ---- drop target ----

TEST(BoardDropTarget, ColumnByRangeIndexByCardMidpoints) {
  // Each column gives its horizontal range, whether it is folded, the index a folded strip
  // returns, and its cards' rectangles as left, right, top, bottom. The two cards' midpoints are
  // 80 and 150.
  std::vector<Board_Drop_Column> columns(2);
  columns[0] = {10, 200, false, 3, {{10, 200, 50, 110}, {10, 200, 120, 180}}};
  columns[1] = {212, 252, true, 4, {}};
  struct Case {
    ui::Point point;
    Board_Drop drop;
  };
  // The index counts the cards whose midpoint the point's y is strictly past: y 81 gives 1, y 80
  // gives 0, and y 500 is past both, giving 2. A column's left edge is inside it, and its right
  // edge is not.
  const Case cases[] = {
      {{5, 60}, {-1, 0}},     // outside every column
      {{200, 60}, {-1, 0}},   // right edges are outside
      {{10, 60}, {0, 0}},     // above the first midpoint
      {{100, 81}, {0, 1}},    // past the first midpoint (80)
      {{100, 80}, {0, 0}},
      {{100, 500}, {0, 2}},
      {{230, 0}, {1, 4}},     // a folded strip takes the card at its end
  };
  for (const Case& c : cases) EXPECT_EQ(board_drop_target(columns, c.point), c.drop) << c.point.x << "," << c.point.y;
}

// ---- width ----

TEST(BoardWidth, FitSharesTheViewportAndStaysInBounds) {
  EXPECT_EQ(board_fit_width(1200, 16, 12, 5, 1.0), 270);
  EXPECT_EQ(board_fit_width(1200, 14, 10, 5, 1.0), 273);
  // A narrow viewport cannot fit five columns, so the share is held at board_width_min.
  EXPECT_EQ(board_fit_width(300, 16, 12, 5, 0.0), board_width_min);
  EXPECT_EQ(board_fit_width(1200, 16, 12, 2, 2.0), 216);
  // The last open column folding: the share is held within [176, W].
  for (double f = 4.0; f < 5.0; f += 0.001) {
    int64_t w = board_fit_width(1200, 16, 12, 5, f);
    EXPECT_GE(w, board_width_min);
    EXPECT_LE(w, 1168);
  }
  // The fixed widths ignore the viewport argument; Fit returns it unchanged.
  EXPECT_EQ(board_column_width(Board_Width::Narrow, 500), 176);
  EXPECT_EQ(board_column_width(Board_Width::Normal, 500), 216);
  EXPECT_EQ(board_column_width(Board_Width::Wide, 500), 280);
  EXPECT_EQ(board_column_width(Board_Width::Fit, 500), 500);
}

TEST(BoardSortedMessage, LowerCasedLabel) {
  // Board order has no message; other sorts put their label, lower-cased, into it.
  EXPECT_EQ(board_sorted_message(Task_Sort::Board_Order), "");
  EXPECT_EQ(board_sorted_message(Task_Sort::ID), "Sorted by id: choose Board order to reorder");
  EXPECT_EQ(board_group_parse("readiness"), Board_Group::Readiness);
  // Parsing is case-sensitive: anything but exactly "readiness" gives Status.
  EXPECT_EQ(board_group_parse("Readiness"), Board_Group::Status);
}

}  // namespace
}  // namespace varnel
