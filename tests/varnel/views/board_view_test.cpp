/*
 * Drives the whole board view through ui_test::Driver. Each pass routes pending input through
 * board_pan_route, applies the appearance, opens the move scene, builds the board into it, adds
 * the ghosts, and builds the card overlay last, all over one fixture App_State that holds a single
 * project named "web-app". Tests press, move, click and type, settle over a few passes, and then
 * check the App_State (drag, focus, queued edits, selection, menus, folds) or compare renders at
 * 1x and 2x with reference PNGs. A second fixture turns motion on to check the move animation's
 * flights, tints, ghosts and tilt. A few plain tests cover blocker waits, the bound on remembered
 * places and Space in a text field.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "driver.h"
#include "reference_image.h"
#include "renderer/surface.h"
#include "ui/box.h"
#include "varnel/app/paint_state.h"
#include "varnel/app/project_memory.h"
#include "varnel/clipboard_fixture.h"
#include "varnel/driver_render.h"
#include "varnel/store/connections.h"
#include "varnel/store/dates.h"
#include "varnel/task_list_fixture.h"
#include "varnel/views/board/board.h"
#include "varnel/views/board/board_card.h"
#include "varnel/views/board/board_view.h"
#include "varnel/views/board/moves.h"
#include "varnel/views/common/task_row.h"
#include "varnel/views/common/theme_apply.h"

namespace varnel {
namespace {

using varnel_test::project_from;
using varnel_test::Task_Spec;

// Running times read from a pinned clock: 2025-03-01 15:00 UTC.
int64_t pinned_realtime() { return int64_t(1740841200) * 1000000000; }

// Fills the root's bounds with the palette's backdrop, so every render starts from the same
// painted ground.
void backdrop_paint(ui::Element* e, const ui::Painter& p) { ui::paint_fill(p, e->bounds, palette::backdrop_bottom(), 0); }

struct Board_View_Test : ::testing::Test {
  varnel_test::Temp_Tree tree;
  App_State state;
  // A 1000 by 560 viewport, given as left, right, top, bottom.
  ui_test::Driver d{{0, 1000, 0, 560}};
  varnel_test::Fake_Clipboard clipboard;

  void SetUp() override {
    // Paint state is reset and the clock pinned so running times render the same each run. Motion
    // is off so layouts land at once, copies go to the fake clipboard where they are counted, and
    // settings point into the temp tree.
    paint_state_reset();
    date_clock_set({pinned_realtime, nullptr});
    d.ctx.motion_mode = ui::Motion_Mode::Off;
    d.ctx.clipboard_user_data = &clipboard;
    d.ctx.clipboard_set = varnel_test::fake_set;
    state.appearance.light_palette = "light";
    state.appearance.dark_palette = "dark";
    state.view_mode = View_Mode::Board;
    state.preferences_path = tree.path("settings.json");
  }
  // An empty clock setter undoes the pinning for the next test.
  void TearDown() override { date_clock_set({}); }
  void use(std::vector<Task_Spec> specs) {
    Project p = project_from("web-app", specs);
    // Every card gets a title that names its id.
    for (Task& t : p.tasks) t.fields.title = "Task number " + std::to_string(t.fields.id) + " of the board";
    state.snapshot.projects = {std::move(p)};
    state.selected_project = 0;
    state.selected_task = -1;
    // The connections are rebuilt for the new snapshot so blockers resolve against it; tests that
    // change blocked_by afterwards rebuild them again.
    connections_build(state.connections, state.snapshot);
  }
  Task& task(size_t i) { return state.snapshot.projects[0].tasks[i]; }
  void pass(float step = 0.016f) {
    // The input goes through the board's pan first, as the frame loop routes it.
    d.pending = board_pan_route(&d.ctx, state, std::move(d.pending));
    d.pass(
        [&](ui::Element* root) {
          appearance_apply(&d.ctx, state);
          root->control.paint = backdrop_paint;
          // The board is built into the scene that moves_build_begin returns, the ghosts are added
          // after the board, and the card overlay is built last, on the context.
          ui::Element* scene = moves_build_begin(state, root);
          build_board(scene, state);
          moves_build_ghosts(state, scene);
          build_board_card(&d.ctx, state);
        },
        step);
  }
  // Passes enough for an input's event, the change it makes and the rebuild after it.
  void settle() {
    for (int i = 0; i < 4; ++i) pass();
  }
  // The id of the element of this pass with the key; 0 when none.
  int64_t find_key(std::string_view key) {
    // Returns the first element whose key matches; the tests rely on keys being unique within a
    // pass.
    for (auto& [id, e] : d.ctx.id_table)
      if (e->key == key) return id;
    return 0;
  }
  // Cards are keyed "task-" plus the task's path.
  int64_t find_card(const std::string& path) { return find_key("task-" + path); }
  ui::Rect card_rect(size_t i) {
    // Gives an empty rectangle when the card was not built this pass, which some tests check with
    // rect_empty.
    ui::Element* e = d.element(find_card(task(i).path));
    return e ? e->bounds : ui::Rect{};
  }
  // An integer midpoint, rounded down.
  ui::Point centre(ui::Rect r) { return {(r.l + r.r) / 2, (r.t + r.b) / 2}; }
  // Columns are keyed "column-" plus the status. For a folded column this is the strip element
  // itself.
  int64_t column_id(std::string_view status) { return find_key("column-" + std::string(status)); }
};

using varnel_test::render;

void expect_looks(ui_test::Driver& d, const std::string& name) {
  for (float scale : {1.0f, 2.0f})
    reference_image::expect_matches(*render(d, scale), "reference/" + name + "@" + std::to_string(int(scale)) + "x.png");
}

std::vector<Task_Spec> sample() {
  // One card each for proposed and in-progress, two ready cards, and done and canceled cards that
  // carry finished values. Orders follow the ids.
  return {{1, "proposed", "", 1}, {2, "ready", "", 2},        {3, "ready", "", 3},
          {4, "in-progress", "", 4}, {5, "done", "", 5, "", "", "", "", "2025-03-02"},
          {6, "canceled", "", 6, "", "", "", "", "2025-03-01"}};
}

TEST_F(Board_View_Test, StatusColumnsWithAFoldedStripAndARunningColumn) {
  // Render comparisons need the driver's fonts loaded.
  ASSERT_TRUE(d.fonts);
  use(sample());
  task(3).fields.running = "2025-03-01T10:00:00Z";
  // Canceled is folded through the project's remembered selection, so it is drawn as a strip
  // board_strip_width wide.
  project_selection(state, "web-app").collapsed = {"canceled"};
  settle();
  EXPECT_NE(column_id("canceled"), 0);
  ui::Element* strip = d.element(column_id("canceled"));
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->bounds.r - strip->bounds.l, board_strip_width);
  expect_looks(d, "board-status");
}

TEST_F(Board_View_Test, ReadinessColumns) {
  ASSERT_TRUE(d.fonts);
  use(sample());
  // Row 2 waits on id 4, which is in progress, so the blocked column has a card; the connections
  // are rebuilt because blocked_by changed after use().
  task(2).fields.blocked_by = {4};
  connections_build(state.connections, state.snapshot);
  state.board.group = Board_Group::Readiness;
  settle();
  EXPECT_NE(column_id("readiness-blocked"), 0);
  expect_looks(d, "board-readiness");
}

// The card's overlay, its text scrolled halfway: the text fades under the
// dialog's rounded edges and the bar is the palette's, as in every dialog.
TEST_F(Board_View_Test, CardOverlayScrollsUnderTheDialogsEdges) {
  ASSERT_TRUE(d.fonts);
  use(sample());
  std::string body;
  for (int i = 1; i <= 40; ++i) body += "Paragraph " + std::to_string(i) + " of a long task body that scrolls.\n\n";
  const std::string head = "---\n{\"id\": 2}\n---\n";
  task(1).text = head + body;
  // body is the offset where the front matter ends, so only the paragraphs count as the body.
  task(1).body = int64_t(head.size());
  board_card_open(state, task(1).path);
  settle();
  ui::Element* frame = nullptr;
  // The dialog's frame is found as the element keyed "frame" whose parent is a Dialog.
  for (auto& [id, e] : d.ctx.id_table)
    if (e->key == "frame" && e->parent && e->parent->struct_name == "Dialog") frame = e;
  ASSERT_TRUE(frame);
  const ui::Point at = centre(frame->bounds);
  // The pointer is moved over the frame first, so the wheel goes to the dialog.
  d.move(at.x, at.y);
  d.wheel(at.x, at.y, 0, 240);
  settle();
  // A paint after the last pass gives the render something to compare.
  d.paint();
  expect_looks(d, "board-card");
}

TEST_F(Board_View_Test, DragShowsTheMarkerAndTheLiftedCardThenMoves) {
  ASSERT_TRUE(d.fonts);
  use(sample());
  settle();
  state.moves.paints = 1;  // something was painted: moves may arm
  const ui::Rect from = card_rect(1);
  const ui::Rect below = card_rect(2);
  ASSERT_FALSE(ui::rect_empty(from));
  const ui::Point start = centre(from);
  // The press alone does not start a drag; the 10 px move after it does.
  d.press(start.x, start.y);
  settle();
  d.move(start.x + 10, start.y + 10);
  settle();
  EXPECT_TRUE(state.board.drag.active);
  EXPECT_EQ(state.board.drag.task, 1);
  // Over the lower half of the next card: the marker goes below it.
  d.move(start.x, below.b - 4);
  settle();
  EXPECT_EQ(state.board.drag.target_column, 1);
  // Index 1 places the card after the next one.
  EXPECT_EQ(state.board.drag.target_index, 1);
  EXPECT_NE(find_key("drop-marker"), 0);
  // The lifted element is the dragged card as built this pass.
  EXPECT_EQ(state.moves.lifted, d.element(find_card(task(1).path)));
  d.paint();
  expect_looks(d, "board-drag");
  d.release(start.x, below.b - 4);
  settle();
  EXPECT_FALSE(state.board.drag.active);
  // The same dealing as in the board tests: row 2 takes row 1's order 2, and row 1 takes 3.
  ASSERT_EQ(state.edits.size(), 2u);
  EXPECT_EQ(state.edits[0].path, task(2).path);
  EXPECT_EQ(state.edits[0].order, 2);
  EXPECT_EQ(state.edits[1].path, task(1).path);
  EXPECT_EQ(state.edits[1].order, 3);
}

// A reload while a card is dragged (an agent writing any file of the project)
// may put other tasks where the dragged one was, or remove it: the drop
// moves the task that was picked up, or nothing once its file is gone.
TEST_F(Board_View_Test, AReloadDuringADragNeverMovesAnotherTask) {
  struct Case {
    const char* name;
    bool removed;
  };
  for (const Case c : {Case{"a task added before it", false}, Case{"the task removed", true}}) {
    SCOPED_TRACE(c.name);
    use(sample());
    state.edits.clear();
    settle();
    const std::string dragged = task(1).path;
    // The target is the in-progress card, in column 2.
    const ui::Point start = centre(card_rect(1));
    const ui::Point target = centre(card_rect(3));  // in "in-progress"
    d.press(start.x, start.y);
    settle();
    d.move(start.x + 10, start.y + 10);
    settle();
    d.move(target.x, target.y);
    settle();
    ASSERT_TRUE(state.board.drag.active);
    ASSERT_EQ(state.board.drag.target_column, 2);

    std::vector<Task_Spec> reloaded = sample();
    if (c.removed)
      reloaded.erase(reloaded.begin() + 1);
    else
      reloaded.insert(reloaded.begin(), Task_Spec{7, "proposed", "", 7});
    use(reloaded);
    settle();
    // The drag survives a reload that keeps its task and ends when its task is gone.
    EXPECT_EQ(state.board.drag.active, !c.removed);
    d.release(target.x, target.y);
    settle();
    EXPECT_FALSE(state.board.drag.active);
    std::vector<std::string> moved;  // the files whose status changes
    for (const Task_Edit& edit : state.edits)
      if (!edit.status.empty()) moved.push_back(edit.path + " to " + edit.status);
    // Only status changes are compared; order-only edits have an empty status.
    EXPECT_EQ(moved, c.removed ? std::vector<std::string>{} : std::vector<std::string>{dragged + " to in-progress"});
  }
}

TEST_F(Board_View_Test, UnderASortOnlyClosedColumnsShowTheMarker) {
  use(sample());
  // A created-date sort on the project, set before the board is first built.
  project_selection(state, "web-app").sort = "created";
  settle();
  const ui::Point start = centre(card_rect(1));
  const ui::Rect below = card_rect(2);
  d.press(start.x, start.y);
  settle();
  d.move(start.x + 10, start.y + 10);
  settle();
  ASSERT_TRUE(state.board.drag.active);
  // Over its own column: a place is taken, but nothing marks it.
  d.move(start.x, below.b - 4);
  settle();
  EXPECT_EQ(state.board.drag.target_column, 1);
  EXPECT_EQ(find_key("drop-marker"), 0);
  // Over another open column: no marker either.
  const ui::Point other = centre(card_rect(3));
  d.move(other.x, other.y);
  settle();
  EXPECT_EQ(state.board.drag.target_column, 2);
  EXPECT_EQ(find_key("drop-marker"), 0);
  // "done" keeps its own order whatever the sort: the marker shows.
  const ui::Point done = centre(card_rect(4));
  d.move(done.x, done.y);
  settle();
  EXPECT_EQ(state.board.drag.target_column, 3);
  EXPECT_NE(find_key("drop-marker"), 0);
  d.release(start.x, start.y);
  settle();
  // Dropped back on its own column: a sorted column is not reordered.
  EXPECT_TRUE(state.edits.empty());
  EXPECT_EQ(state.status_message, "Sorted by created: choose Board order to reorder");
}

TEST_F(Board_View_Test, ClicksOpenCardsAndOnlyOpenTasksSelectAndCopy) {
  use(sample());
  settle();
  const ui::Point done = centre(card_rect(4));
  // A done card opens on click but neither selects nor copies.
  d.click(done.x, done.y);
  settle();
  EXPECT_EQ(state.board.open_path, task(4).path);
  EXPECT_EQ(state.selected_task, -1);
  EXPECT_EQ(clipboard.calls, 0);
  state.board.open_path.clear();
  settle();
  // The message is set so the test can see that the click on an open card clears it.
  state.status_message = "old";
  const ui::Point ready = centre(card_rect(1));
  d.click(ready.x, ready.y);
  settle();
  EXPECT_EQ(state.board.open_path, task(1).path);
  EXPECT_EQ(state.selected_task, 1);
  // Selecting an open card copies its label.
  EXPECT_EQ(clipboard.text, task(1).label);
  EXPECT_EQ(state.status_message, "");
}

TEST_F(Board_View_Test, CardsDrawnSelectedAreTheOpenMembersOfTheSelection) {
  use(sample());
  // The ids of the cards drawn selected.
  auto drawn = [&] {
    std::vector<int64_t> out;
    for (size_t i = 0; i < state.snapshot.projects[0].tasks.size(); ++i)
      if (ui::Element* e = d.element(find_card(task(i).path)); e && reinterpret_cast<Task_Row*>(e)->selected)
        out.push_back(task(i).fields.id);
    return out;
  };
  struct Case {
    const char* name;
    std::vector<int64_t> selection;
    int64_t selected;
    std::vector<int64_t> ids;
  };
  // Selection entries are row indices. Duplicates are drawn once, while closed rows (4 and 5) and
  // indices outside the project are not drawn at all. With no selection, only selected_task is
  // drawn.
  const Case cases[] = {
      {"no multi-selection: the selected task", {}, 2, {3}},
      {"members drawn, each once", {0, 2, 2, 3}, 2, {1, 3, 4}},
      {"closed members and indices outside the project are not", {4, 5, 1, 99, -1}, 1, {2}},
  };
  for (const Case& c : cases) {
    state.selection = c.selection;
    state.selected_task = c.selected;
    settle();
    EXPECT_EQ(drawn(), c.ids) << c.name;
  }
  state.selection = {1, 2};
  state.selected_task = 2;
  settle();
  ui::Modifiers control;
  control.set(ui::Modifier::Control);
  // Control is held both on the context and on the press, and the click appends row 0 to the
  // selection in that order.
  d.ctx.current_modifiers = control;
  const ui::Point first = centre(card_rect(0));
  d.press(first.x, first.y, ui::Mouse_Button::Left, control);
  d.release(first.x, first.y, ui::Mouse_Button::Left, control);
  settle();
  EXPECT_EQ(state.selection, (std::vector<int64_t>{1, 2, 0}));
  EXPECT_EQ(drawn(), (std::vector<int64_t>{1, 2, 3}));
}

// The card menu's commands act on the selection: a right click opens it
// and changes nothing else; closed cards have none.
TEST_F(Board_View_Test, RightClickOpensTheMenuOverTheSelectionAsItStands) {
  use(sample());
  state.selection = {1, 2};
  state.selected_task = 2;
  settle();
  struct Case {
    const char* name;
    size_t task;
    bool opens;
  };
  for (const Case c : {Case{"an open card in the selection", 1, true}, Case{"an open card outside it", 0, true},
                       Case{"a done card", 4, false}}) {
    state.item_menu = {};
    const ui::Point at = centre(card_rect(c.task));
    d.press(at.x, at.y, ui::Mouse_Button::Right);
    d.release(at.x, at.y, ui::Mouse_Button::Right);
    settle();
    EXPECT_EQ(state.item_menu.open, c.opens) << c.name;
    if (c.opens) {
      EXPECT_EQ(state.item_menu.kind, Item_Menu_Kind::Task) << c.name;
      EXPECT_EQ(state.item_menu.index, int64_t(c.task)) << c.name;
      // single is false: the menu's commands apply to the whole selection, even for a card outside
      // it.
      EXPECT_FALSE(state.item_menu.single) << c.name;
    }
    EXPECT_EQ(state.selection, (std::vector<int64_t>{1, 2})) << c.name;
    EXPECT_EQ(state.selected_task, 2) << c.name;
    // Opening the menu writes no settings file.
    EXPECT_FALSE(std::filesystem::exists(tree.path("settings.json"))) << c.name;
  }
}

TEST_F(Board_View_Test, KeysMoveTheFocusAndShiftMovesTheCard) {
  use(sample());
  state.selected_task = 1;
  // board_focus_sync puts the board's focus on the selected task, row 1.
  board_focus_sync(state);
  settle();
  ASSERT_TRUE(d.element(d.ctx.focused_id));
  EXPECT_EQ(d.element(d.ctx.focused_id)->key, "task-" + task(1).path);
  d.key(ui::Key::Down);
  settle();
  EXPECT_EQ(d.ctx.focused_id, find_card(task(2).path));
  d.key(ui::Key::Right);
  settle();
  EXPECT_EQ(d.ctx.focused_id, find_card(task(3).path));
  // Down goes to row 2, and Right to the in-progress card; Shift+Right then moves that card one
  // column on, into done, queuing its status.
  d.key(ui::Key::Right, {ui::Modifier::Shift});
  settle();
  ASSERT_EQ(state.edits.size(), 1u);
  EXPECT_EQ(state.edits[0].path, task(3).path);
  EXPECT_EQ(state.edits[0].status, "done");
}

// A header or a folded strip takes Space and Enter; an arrow neither moves
// the focus into the cards nor leaves a focus waiting for a card.
TEST_F(Board_View_Test, HeadersAndStripsTakeNoArrows) {
  use(sample());
  // In-progress is folded, so its column key names a strip that can take focus.
  project_selection(state, "web-app").collapsed = {"in-progress"};
  settle();
  struct Case {
    const char* name;
    ui::Key key;
  };
  const Case keys[] = {{"Up", ui::Key::Up}, {"Down", ui::Key::Down}, {"Left", ui::Key::Left},
                       {"Right", ui::Key::Right}, {"K", ui::Key::K}, {"J", ui::Key::J},
                       {"Home", ui::Key::Home}, {"End", ui::Key::End}};
  for (const bool strip : {false, true}) {
    for (const Case& c : keys) {
      SCOPED_TRACE(std::string(strip ? "strip, " : "header, ") + c.name);
      const int64_t column = column_id(strip ? "in-progress" : "ready");
      ui::Element* at = d.element(column);
      ASSERT_TRUE(at);
      const int64_t target = strip ? column : at->children.head->children.head->id;  // content, then header
      d.ctx.focused_id = target;
      // Cleared before each key, so any pending focus the key leaves behind is seen.
      state.board.focus_pending = false;
      d.key(c.key);
      settle();
      EXPECT_EQ(d.ctx.focused_id, target);
      EXPECT_FALSE(state.board.focus_pending);
      // No arrow folds or unfolds anything.
      EXPECT_EQ(project_selection(state, "web-app").collapsed, std::vector<std::string>{"in-progress"});
    }
  }
  // Enter still folds and unfolds.
  d.ctx.focused_id = column_id("in-progress");
  d.key(ui::Key::Enter);
  settle();
  EXPECT_TRUE(project_selection(state, "web-app").collapsed.empty());
}

// What the apply loop and the reload do with the board's queued edits: the
// statuses and orders land in the tasks, in the order the project lists them.
void apply_edits(App_State& state) {
  for (const Task_Edit& edit : state.edits)
    for (Task& t : state.snapshot.projects[0].tasks)
      if (t.path == edit.path) {
        if (!edit.status.empty()) t.fields.status = edit.status;
        if (edit.order) t.fields.order = *edit.order;
      }
  state.edits.clear();
}

// Passes until the board has queued the move a key asked for.
void until_queued(Board_View_Test& t) {
  // Stops on the first pass that queues an edit, at most four, so the edit can be applied before
  // later passes.
  for (int i = 0; i < 4 && t.state.edits.empty(); ++i) t.pass();
}

TEST_F(Board_View_Test, ACardMovedToALongColumnIsScrolledIntoView) {
  std::vector<Task_Spec> specs;
  // Twelve ready cards are enough that the ready column scrolls in this viewport.
  for (int i = 1; i <= 12; ++i) specs.push_back({i, "ready", "", i});
  specs.push_back({13, "proposed", "", 13});
  use(specs);
  // Row 12 is the proposed task with id 13, the highest order; Shift+Right moves it into ready.
  state.selected_task = 12;
  board_focus_sync(state);
  settle();
  ASSERT_EQ(d.ctx.focused_id, find_card(task(12).path));
  d.key(ui::Key::Right, {ui::Modifier::Shift});
  until_queued(*this);
  ASSERT_EQ(state.edits.size(), 1u);
  apply_edits(state);
  settle();
  const int64_t card = find_card(task(12).path);
  ASSERT_EQ(d.ctx.focused_id, card);
  // The card sits wholly inside its column's view, 8 px clear of its bottom.
  ui::Element* view = d.element(card)->parent->parent;
  ASSERT_EQ(view->struct_name, "Scroll_View");
  const ui::Rect viewport = d.ctx.scroll_sessions[view->id]->viewport;
  const ui::Rect r = card_rect(12);
  EXPECT_GE(r.t, viewport.t);
  EXPECT_EQ(r.b, viewport.b - 8);
}

// After a move that names no new place for the focus (into "done"), the
// keyboard stays on a card of the column the card came from.
TEST_F(Board_View_Test, AfterAMoveIntoDoneTheKeysGoOnFromTheColumnLeft) {
  use({{1, "proposed"}, {2, "in-progress", "", 1}, {3, "in-progress", "", 2}});
  struct Case {
    const char* name;
    size_t moved;
    size_t focused;  // the card with the focus afterwards
  };
  const Case cases[] = {
      {"the card below takes the focus", 1, 2},
      {"the column left empty: the first card of the board", 2, 0},
  };
  // The cases run in sequence on the same state: by the second case, the first move has been
  // applied, so row 2 is alone in in-progress.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.selected_task = int64_t(c.moved);
    board_focus_sync(state);
    settle();
    ASSERT_EQ(d.ctx.focused_id, find_card(task(c.moved).path));
    d.key(ui::Key::Right, {ui::Modifier::Shift});
    until_queued(*this);
    ASSERT_EQ(state.edits.size(), 1u);
    EXPECT_EQ(state.edits[0].status, "done");
    apply_edits(state);
    settle();
    EXPECT_EQ(d.ctx.focused_id, find_card(task(c.focused).path));
  }
  // And the arrows work from there.
  d.key(ui::Key::Right);
  settle();
  EXPECT_EQ(d.ctx.focused_id, find_card(task(2).path)) << "the top done card, the larger id";
}

TEST_F(Board_View_Test, DownFromTheLastDoneCardReachesTheArchiveButton) {
  use({{1, "ready"}, {2, "done", "", 0, "", "", "", "", "2020-01-01"}});
  state.selected_task = 0;
  settle();
  // The focus is set by hand on done's only card and applied by the next pass.
  state.board.focus_column = 3;
  state.board.focus_row = 0;
  state.board.focus_pending = true;
  settle();
  ASSERT_TRUE(d.element(d.ctx.focused_id));
  EXPECT_EQ(d.element(d.ctx.focused_id)->key, "task-" + task(1).path);
  d.key(ui::Key::Down);
  settle();
  ui::Element* focused = d.element(d.ctx.focused_id);
  ASSERT_TRUE(focused);
  EXPECT_EQ(focused->key, "archive-line");
}

TEST_F(Board_View_Test, FoldingTakesItsTimeBeforeTheStripShows) {
  use(sample());
  // Motion is on so the fold takes time.
  d.ctx.motion_mode = ui::Motion_Mode::Normal;
  settle();
  board_column_set_collapsed(state, "ready", true);
  // The first pass picks the fold up, the 0.09 s step advances it, and a zero step builds with the
  // value reached.
  pass(0);
  pass(0.09f);
  pass(0);  // builds with the value the last step reached
  ui::Element* column = d.element(column_id("ready"));
  ASSERT_TRUE(column);
  EXPECT_EQ(column->struct_name, "Board_Column");  // still folding
  const int64_t halfway = column->bounds.r - column->bounds.l;
  EXPECT_GT(halfway, board_strip_width);
  // Mid-fold, the column is wider than a strip and narrower than 216, the Normal width.
  EXPECT_LT(halfway, 216);
  // Another half second of steps completes the fold; the column is then built as a Box strip.
  for (int i = 0; i < 10; ++i) pass(0.05f);
  pass(0);
  column = d.element(column_id("ready"));
  ASSERT_TRUE(column);
  EXPECT_EQ(column->struct_name, "Box");  // the strip
}

TEST_F(Board_View_Test, MiddleDragPansWithoutDraggingTheCard) {
  std::vector<Task_Spec> many;
  for (int i = 1; i <= 30; ++i) many.push_back({i, "ready", "", i});
  use(many);
  state.board.width = Board_Width::Wide;
  settle();
  const ui::Point at = centre(card_rect(2));
  // A middle press and a 200 px move up pan that column's scroll view, whose id pan.column holds,
  // rather than start a card drag.
  d.press(at.x, at.y, ui::Mouse_Button::Middle);
  d.move(at.x, at.y - 200, {});
  pass();
  EXPECT_TRUE(state.board.pan.active);
  EXPECT_FALSE(state.board.drag.active);
  ASSERT_NE(state.board.pan.column, 0);
  EXPECT_GT(d.ctx.scroll_sessions[state.board.pan.column]->target_y, 0);
  d.release(at.x, at.y - 200, ui::Mouse_Button::Middle);
  pass();
  EXPECT_FALSE(state.board.pan.active);
  // Panning queues no edit.
  EXPECT_TRUE(state.edits.empty());
}

TEST_F(Board_View_Test, SpaceTapActivatesSpaceDragPansOnly) {
  use(sample());
  settle();
  const int64_t header = column_id("ready");
  ASSERT_NE(header, 0);
  ui::Element* head = d.element(header)->children.head->children.head;  // content, then header
  d.ctx.focused_id = head->id;
  // A tap: the release comes through as a press of Space.
  d.key(ui::Key::Space);
  d.key_up(ui::Key::Space);
  settle();
  // A tap on a focused header folds its column.
  EXPECT_TRUE(project_selection(state, "web-app").collapsed.size() == 1);
  project_selection(state, "web-app").collapsed.clear();
  settle();
  // Held with a left drag: it pans and nothing is activated.
  const ui::Point at = centre(card_rect(1));
  d.ctx.focused_id = d.element(column_id("ready"))->children.head->children.head->id;
  // Holding Space while dragging with the left button only pans: nothing folds, no card drag
  // starts, no card opens, and the key's release clears space_held.
  d.key(ui::Key::Space);
  d.press(at.x, at.y);
  d.move(at.x - 50, at.y);
  d.release(at.x - 50, at.y);
  d.key_up(ui::Key::Space);
  settle();
  EXPECT_TRUE(project_selection(state, "web-app").collapsed.empty());
  EXPECT_FALSE(state.board.drag.active);
  EXPECT_TRUE(state.board.open_path.empty());
  EXPECT_FALSE(state.board.pan.space_held);
}

// ---- the move animation on the board ----

struct Board_Moves_Test : Board_View_Test {
  void SetUp() override {
    Board_View_Test::SetUp();
    // The move animation runs only with motion on.
    d.ctx.motion_mode = ui::Motion_Mode::Normal;
  }
  // A pass and its paint, as a frame of the window.
  const std::vector<renderer::Command>& frame(float step = 0.016f) {
    pass(step);
    return d.paint();
  }
  // Counts the glyph runs whose text contains the given words, to tell whether a card's title was
  // drawn.
  static int glyph_runs(const std::vector<renderer::Command>& commands, std::string_view text) {
    int n = 0;
    for (const renderer::Command& c : commands)
      n += c.kind == renderer::Command_Kind::Glyph_Run && c.text.find(text) != std::string_view::npos;
    return n;
  }
};

TEST_F(Board_Moves_Test, AgentStatusChangeFliesAndTintsAtTwentyTwo) {
  use(sample());
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_GT(state.moves.paints, 0);
  // The traces are taken before the status change, so comparing them with the snapshot yields that
  // one change.
  const Task_Traces before = task_traces(state.snapshot);
  task(1).fields.status = "in-progress";
  // false marks the change as not this app's own, which arms the move and tints the card.
  moves_apply_changes(state, task_changes_compare(before, state.snapshot), false);
  ASSERT_TRUE(state.moves.armed);
  const ui::Rect old_place = state.moves.places[move_key(task(1).path)].rect;
  const auto& commands = frame(0);
  const uint64_t key = move_key(task(1).path);
  ASSERT_TRUE(state.moves.active.count(key));
  const Move& move = state.moves.active[key];
  EXPECT_TRUE(move.flying);
  EXPECT_EQ(move.from, old_place);
  EXPECT_FLOAT_EQ(move.seconds, move_fly_seconds);
  int tints = 0;
  // The tint is a rounded rectangle in ink's colour with 22 in the alpha byte.
  for (const renderer::Command& c : commands)
    if (c.kind == renderer::Command_Kind::Rounded_Rect && (c.primary_color >> 24) == 22 &&
        (c.primary_color & 0xFFFFFF) == (palette::ink() & 0xFFFFFF))
      ++tints;
  EXPECT_EQ(tints, 1);
  // The flight lands; the tint fades out within two seconds.
  for (int i = 0; i < 20; ++i) frame(0.016f);
  EXPECT_FALSE(state.moves.active.count(key));
  for (int i = 0; i < 130; ++i) frame(0.016f);
  EXPECT_FALSE(state.moves.tinted.count(key));
}

TEST_F(Board_Moves_Test, OwnEditMovesWithoutTint) {
  use(sample());
  for (int i = 0; i < 3; ++i) frame();
  const Task_Traces before = task_traces(state.snapshot);
  task(1).fields.status = "in-progress";
  // true marks the change as this app's own: the card flies, but no tint is left.
  moves_apply_changes(state, task_changes_compare(before, state.snapshot), true);
  frame(0);
  EXPECT_TRUE(state.moves.active.count(move_key(task(1).path)));
  EXPECT_TRUE(state.moves.tinted.empty());
}

TEST_F(Board_Moves_Test, MotionOffJumpsToTheEnd) {
  use(sample());
  d.ctx.motion_mode = ui::Motion_Mode::Off;
  for (int i = 0; i < 3; ++i) frame();
  const Task_Traces before = task_traces(state.snapshot);
  task(1).fields.status = "in-progress";
  moves_apply_changes(state, task_changes_compare(before, state.snapshot), false);
  // With motion off, no tint is drawn, and one more frame clears the moves.
  const auto& commands = frame(0);
  for (const renderer::Command& c : commands)
    EXPECT_FALSE(c.kind == renderer::Command_Kind::Rounded_Rect && (c.primary_color >> 24) == 22);
  frame(0);
  EXPECT_TRUE(state.moves.active.empty());
}

TEST_F(Board_Moves_Test, EnteringCardDrawsNothingOnItsFirstFrame) {
  use(sample());
  for (int i = 0; i < 3; ++i) frame();
  const Task_Traces before = task_traces(state.snapshot);
  // The new card's title holds "arrived", so glyph_runs can find it.
  Task added = varnel_test::task_from({7, "ready", "A card that just arrived", 7});
  state.snapshot.projects[0].tasks.push_back(added);
  connections_build(state.connections, state.snapshot);
  moves_apply_changes(state, task_changes_compare(before, state.snapshot), true);
  EXPECT_EQ(glyph_runs(frame(0), "arrived"), 0);
  ASSERT_TRUE(state.moves.active.count(move_key(added.path)));
  EXPECT_TRUE(state.moves.active[move_key(added.path)].entering);
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_GT(glyph_runs(frame(), "arrived"), 0);
}

TEST_F(Board_Moves_Test, CardMovedIntoAFoldedColumnFliesIntoItsStripAsAGhost) {
  use(sample());
  project_selection(state, "web-app").collapsed = {"done"};
  for (int i = 0; i < 30; ++i) frame();
  const Task_Traces before = task_traces(state.snapshot);
  task(1).fields.status = "done";
  // A move into the folded done column flies as a ghost toward its strip, which is tracked under
  // the key of "done".
  moves_apply_changes(state, task_changes_compare(before, state.snapshot), true);
  frame(0);
  const uint64_t key = move_key(task(1).path);
  ASSERT_TRUE(state.moves.active.count(key));
  EXPECT_TRUE(state.moves.active[key].ghost);
  EXPECT_TRUE(state.moves.strips.count(move_key("done")));
  // The strip counts the card once it has landed.
  ui::Element* strip = d.element(column_id("done"));
  ASSERT_TRUE(strip);
  // The strip shows its count in inspect_props.value: 1 while the ghost is in flight, and 2 once
  // it lands.
  EXPECT_EQ(reinterpret_cast<ui::Box*>(strip)->inspect_props.value, "1");
  for (int i = 0; i < 25; ++i) frame();
  EXPECT_FALSE(state.moves.active.count(key));
  EXPECT_EQ(reinterpret_cast<ui::Box*>(d.element(column_id("done")))->inspect_props.value, "2");
}

TEST_F(Board_Moves_Test, AtMostTwelveGhosts) {
  std::vector<Task_Spec> many;
  const char* statuses[] = {"proposed", "ready", "in-progress"};
  // The 15 tasks are spread over the three open statuses.
  for (int i = 1; i <= 15; ++i) many.push_back({i, statuses[i % 3], "", i});
  use(many);
  project_selection(state, "web-app").collapsed = {"done"};
  for (int i = 0; i < 3; ++i) frame();
  // Every card goes into the folded column at once, without a reload.
  for (Task& t : state.snapshot.projects[0].tasks) t.fields.status = "done";
  moves_arm(state);
  frame(0);
  int ghosts = 0;
  for (const auto& [k, move] : state.moves.active) ghosts += move.ghost;
  EXPECT_EQ(ghosts, int(move_ghosts_max));
}

TEST_F(Board_Moves_Test, LiftedCardIsTiltedFromTheFirstFrame) {
  use(sample());
  settle();
  const ui::Point start = centre(card_rect(1));
  d.press(start.x, start.y);
  settle();
  d.move(start.x + 30, start.y + 30);
  settle();
  ASSERT_TRUE(state.board.drag.active);
  const auto& commands = frame(0);
  bool tilted = false;
  // Some command of the first frame is drawn at the move_tilt rotation.
  for (const renderer::Command& c : commands) tilted = tilted || std::abs(c.rotation - move_tilt) < 1e-6f;
  EXPECT_TRUE(tilted);
}

TEST(CardWaits, InALargeProjectTheFirstTaskWithTheIdDecides) {
  ui_test::Driver d;
  std::vector<Task_Spec> specs;
  for (int64_t i = 1; i <= 100; ++i) specs.push_back({i, "ready"});
  // Ids run 1 to 100, so specs[7] is the first task with id 8.
  specs[7].status = "done";      // the first 8 is closed
  specs.push_back({7, "done"});  // a later 7, closed
  specs.push_back({8, "ready"}); // a later 8, open
  Project p = project_from("p", specs);
  // Row 0 waits on 7, 8 and 500. The first task with id 7 is open, the first with id 8 is closed
  // despite a later open one, and 500 matches no task.
  p.tasks[0].fields.blocked_by = {7, 8, 500};
  auto waits = [&] {
    d.pass([](ui::Element*) {});
    std::vector<std::string> out;
    for (std::string_view id : task_waits(&d.ctx, p, p.tasks[0]).view()) out.emplace_back(id);
    return out;
  };
  EXPECT_EQ(waits(), (std::vector<std::string>{"7", "500"}));
  // Closing the first 7 and moving the first 8 to another id leave 8's later, open task to decide.
  p.tasks[6].fields.status = "done";
  p.tasks[7].fields.id = 1000;  // the first 8 is gone: the open one waits
  EXPECT_EQ(waits(), (std::vector<std::string>{"8", "500"}));
}

TEST(MovePlaces, StayBoundedWhileTasksAreRenamed) {
  ui_test::Driver d;
  App_State state;
  // Each pass tracks a new key, as if the task were renamed each frame, and each paint counts
  // once.
  for (int i = 0; i < 10000; ++i) {
    const std::string key = "/w/renamed-" + std::to_string(i) + ".md";
    d.pass([&](ui::Element* root) {
      ui::Element* scene = moves_build_begin(state, root);
      ui::Box* row = ui::box_make(scene, "row", {100, 20}, {}, nullptr, nullptr);
      moves_track(state, &row->element, key, false);
    });
    d.paint();
  }
  EXPECT_EQ(state.moves.paints, 10000);
  // Dropped at every 64th paint when unpainted for 64: never more than twice that.
  EXPECT_LE(state.moves.places.size(), size_t(2 * move_places_keep));
}

TEST(BoardPanRoute, SpaceInATextFieldTypes) {
  ui_test::Driver d;
  App_State state;
  state.view_mode = View_Mode::Board;
  auto build = [&](ui::Element* root) {
    ui_test::Probe* p = ui_test::probe(root, "field", {0, 100, 0, 20});
    p->text_target = true;
    p->take_keys = true;
  };
  // The first pass creates the field, so its id exists to be focused before the second pass.
  d.pass(build);
  d.ctx.focused_id = d.id({"field"});
  d.pass(build);
  ui::Input_Event space;
  space.kind = ui::Input_Event_Kind::Key_Down;
  space.key = ui::Key::Space;
  // Space typed into a focused text field comes back unchanged, and no pan hold starts.
  std::vector<ui::Input_Event> out = board_pan_route(&d.ctx, state, {space});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(state.board.pan.space_held);
}

}  // namespace
}  // namespace varnel
