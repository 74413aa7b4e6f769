// Long lists make only the rows near their viewport. Two windows over the
// same project, one making every row and one making the rows near the view,
// take the same input frame by frame through the program's own build and
// draw the same pixels: scrolled to several places, with a selection and a
// range, the keyboard focus stepping through rows, a fold, a move in flight,
// at a zoom of 130 % and at scales 1 and 2.
#include <gtest/gtest.h>

#include "varnel/views/list/selection.h"
#include "windowed_pair.h"

namespace varnel {
namespace {

using namespace windowed;

void list_states(float scale) {
  Temp_Tree tree;
  project_write(tree, 600);
  Pair p(tree, scale, View_Mode::List);
  const int64_t x = 200;
  p.step("first frames", {}, 3);
  // The windowed build makes a small share of the rows.
  EXPECT_LT(task_rows(p.near.h.ctx.root) * 5, task_rows(p.full.h.ctx.root));
  for (float dy : {69.0f, 700.0f, 2500.0f, 9000.0f, -4000.0f}) p.step("wheel " + std::to_string(dy), {wheel(x, 400, dy)});
  p.step("a click selects a row", click(x, 300));
  // The keyboard comes back to the list as the shortcut that focuses it does.
  auto list_focus = [&p] {
    for (Window* w : {&p.full, &p.near}) {
      task_pane_focus(w->state);
      w->state.rebuild = true;
    }
    p.step("the selected row takes the focus");
  };
  list_focus();
  ui::Element* focused = ui::context_find(&p.full.h.ctx, p.full.h.ctx.focused_id);
  ASSERT_TRUE(focused && focused->struct_name == "Task_Row");
  // The focus stays on its row however far the list scrolls, and steps from
  // it to the next and the previous row; the selection too stays where it is.
  p.step("tab", {key(ui::Key::Tab)});
  p.step("tab", {key(ui::Key::Tab)});
  p.step("wheel away from the focused row", {wheel(x, 400, 3000)}, 30);
  p.step("tab from the row far above", {key(ui::Key::Tab)}, 30);
  p.step("wheel away again", {wheel(x, 400, -2000)}, 30);
  p.step("shift-tab from the row far below", {key(ui::Key::Tab, ui::Modifiers{ui::Modifier::Shift})}, 30);
  p.step("tab", {key(ui::Key::Tab)});
  p.step("tab", {key(ui::Key::Tab)});
  p.step("wheel away once more", {wheel(x, 400, 5000)}, 30);
  p.step("down from the selection, away from the focus", {key(ui::Key::Down)}, 30);
  p.step("shift-click selects the range", click(x, 500, ui::Modifiers{ui::Modifier::Shift}));
  list_focus();
  p.step("down steps from the selection", {key(ui::Key::Down)}, 3);
  for (int i = 0; i < 4; ++i) p.step("tab", {key(ui::Key::Tab)});
  for (int i = 0; i < 3; ++i) p.step("shift-tab", {key(ui::Key::Tab, ui::Modifiers{ui::Modifier::Shift})});
  p.step("click", click(x, 260));
  list_focus();
  p.step("page down", {key(ui::Key::Page_Down)}, 4);
  p.step("end", {key(ui::Key::End)}, 30);
  p.step("home", {key(ui::Key::Home)}, 30);
  p.step("end again", {key(ui::Key::End)}, 30);
  // Select all, as its command does.
  EXPECT_TRUE(selection_select_all(p.full.state));
  EXPECT_TRUE(selection_select_all(p.near.state));
  p.step("select all");
  // Fold the closed section by its header, at the bottom.
  p.step("select one row again", click(x, 330));
  p.step("to the bottom", {wheel(x, 400, 1e6f)}, 30);
  // From the list's own scroll view the focus enters the list at its first
  // row, however far that lies.
  ui::Element* tasks = find(p.full.h.ctx.root, "tasks");
  ASSERT_NE(tasks, nullptr);
  for (Window* w : {&p.full, &p.near}) w->h.ctx.focused_id = tasks->id;
  p.step("tab into the list from its scroll view", {key(ui::Key::Tab)}, 30);
  p.step("back to the bottom", {wheel(x, 400, 1e6f)}, 30);
  ui::Element* header = find(p.full.h.ctx.root, "closed-header");
  ASSERT_NE(header, nullptr);
  p.step("fold", click(x, (header->bounds.t + header->bounds.b) / 2), 30);
  p.step("back up", {wheel(x, 400, -6000)}, 30);
  p.step("click", click(x, 330));
  // A move in flight: the selected task closes, its row leaves for the
  // closed section and the rows below move up.
  for (Window* w : {&p.full, &p.near}) {
    w->h.ctx.motion_mode = ui::Motion_Mode::Normal;
    ASSERT_TRUE(close_one(w->state).has_value());
  }
  p.step("a move in flight", {}, 12);
  // A row on screen, not the selected one, moves to its new status far
  // below, and the moves start from what the last frame painted.
  p.step("to the top", {wheel(x, 400, -1e6f)}, 30);
  std::string moving;
  for (ui::Element* e = ui::element_at_point(p.full.h.ctx.root, x, 420); e; e = e->parent)
    if (e->struct_name == "Task_Row") moving = std::string(e->key);
  ASSERT_TRUE(moving.starts_with("task-"));
  for (Window* w : {&p.full, &p.near}) {
    const std::vector<Task>& tasks = w->state.snapshot.projects[0].tasks;
    const auto at = std::find_if(tasks.begin(), tasks.end(), [&](const Task& t) { return "task-" + t.path == moving; });
    ASSERT_NE(at, tasks.end());
    ASSERT_NE(int64_t(at - tasks.begin()), w->state.selected_task);
    // Into the middle status: neither the first nor the last row, which are made anyway.
    status_change(w->state, size_t(at - tasks.begin()), at->fields.status == "ready" ? "proposed" : "ready");
  }
  p.step("moves across the list", {}, 20);
  for (Window* w : {&p.full, &p.near}) ui::context_set_zoom(&w->h.ctx, 1.3f);
  p.step("zoom 130 %", {}, 3);
  for (float dy : {300.0f, 5000.0f, -1200.0f}) p.step("zoomed wheel", {wheel(x, 400, dy)}, 30);
  p.step("zoomed click", click(x, 400));
  p.step("zoomed down", {key(ui::Key::Down)}, 30);
}

// The board's columns: scrolled, with a card selected and the keyboard
// stepping through cards, then a card dragged down a column, through a
// scroll under it, and into another column, at 100 % and 130 %.
void board_states(float scale, float zoom) {
  Temp_Tree tree;
  project_write(tree, 600);
  Pair p(tree, scale, View_Mode::Board);
  for (Window* w : {&p.full, &p.near}) ui::context_set_zoom(&w->h.ctx, zoom);
  p.step("first frames", {}, 3);
  EXPECT_LT(task_rows(p.near.h.ctx.root) * 5, task_rows(p.full.h.ctx.root));
  ui::Element* from = find(p.full.h.ctx.root, "column-proposed");
  ui::Element* to = find(p.full.h.ctx.root, "column-ready");
  ASSERT_TRUE(from && to);
  // Places in the tree's units; the input takes the window's.
  const ui::Point a = centre_of(from->bounds), c = centre_of(to->bounds);
  auto at = [zoom](int64_t x, int64_t y) {
    return ui::Point{int64_t(std::lround(double(x) * zoom)), int64_t(std::lround(double(y) * zoom))};
  };
  for (float dy : {300.0f, 4000.0f, -1500.0f}) p.step("wheel in a column", {wheel(at(a.x, a.y).x, at(a.x, a.y).y, dy)}, 30);
  p.step("a click selects a card and opens it", click(at(a.x, a.y).x, at(a.x, a.y).y));
  p.step("escape closes it", {key(ui::Key::Escape)}, 30);
  for (int i = 0; i < 3; ++i) p.step("down", {key(ui::Key::Down)}, 30);
  p.step("wheel away from the focused card", {wheel(at(a.x, a.y).x, at(a.x, a.y).y, 6000)}, 30);
  p.step("down from the card far above", {key(ui::Key::Down)}, 30);
  p.step("tab", {key(ui::Key::Tab)}, 30);
  p.step("wheel the other column", {wheel(at(c.x, c.y).x, at(c.x, c.y).y, 2500)}, 30);
  p.step("wheel back", {wheel(at(a.x, a.y).x, at(a.x, a.y).y, -3000)}, 30);
  // A drag: down its column, the column scrolled under it, over to the next.
  int64_t grab = -1;
  for (int64_t y = a.y - 200; y < a.y + 200 && grab < 0; y += 10)
    for (ui::Element* e = ui::element_at_point(p.full.h.ctx.root, a.x, y); e; e = e->parent)
      if (e->struct_name == "Task_Row") grab = y;
  ASSERT_GE(grab, 0);
  p.step("press", pointer(ui::Input_Event_Kind::Pointer_Down, at(a.x, grab)));
  EXPECT_NE(p.full.h.ctx.active_id, 0) << "the press holds a card";
  for (int i = 1; i <= 8; ++i)
    p.step("drag down", pointer(ui::Input_Event_Kind::Pointer_Move, at(a.x + i, grab + 30 * i)), 1);
  p.step("wheel under the drag", {wheel(at(a.x, grab).x, at(a.x, grab + 240).y, 900)}, 3);
  for (int i = 1; i <= 8; ++i)
    p.step("drag across", pointer(ui::Input_Event_Kind::Pointer_Move, at(a.x + (c.x - a.x) * i / 8, grab + 240 - 40 * i)), 1);
  EXPECT_TRUE(p.full.state.board.drag.active) << "after the drag across";
  p.step("drag above the cards", pointer(ui::Input_Event_Kind::Pointer_Move, at(c.x, from->bounds.t + 10)), 3);
  // Held outside the window, the drag still measures its place against every
  // card of the column, however far they lie.
  for (int64_t y : {-1500, -9000, 4000}) {
    p.step("drag outside the window", pointer(ui::Input_Event_Kind::Pointer_Move, at(c.x, y)), 3);
    ASSERT_TRUE(p.full.state.board.drag.active);
  }
  EXPECT_GT(p.full.state.board.drag.target_index, 0);
}

TEST(Windowed_Rows, BoardDrawsAsTheFullBuildAtScaleOne) { board_states(1, 1); }
TEST(Windowed_Rows, BoardDrawsAsTheFullBuildAtScaleTwo) {
  WINDOWED_SCALE_TWO();
  board_states(2, 1);
}
TEST(Windowed_Rows, BoardDrawsAsTheFullBuildZoomed) { board_states(1, 1.3f); }

TEST(Windowed_Rows, ListDrawsAsTheFullBuildAtScaleOne) { list_states(1); }
TEST(Windowed_Rows, ListDrawsAsTheFullBuildAtScaleTwo) {
  WINDOWED_SCALE_TWO();
  list_states(2);
}

}  // namespace
}  // namespace varnel
