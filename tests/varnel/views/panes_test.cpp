// Panes and the split: the margins, the width held between its limits, the
// handle's keys, drag and hit area, and the reveal of the selected row.
#include <gtest/gtest.h>

#include "ui/box.h"
#include "ui/panel.h"
#include "ui/scroll.h"
#include "varnel/paint_fixture.h"
#include "varnel/views/common/panes.h"

namespace varnel {
namespace {

using varnel_test::Paint_Fixture;

// Each frame builds a split holding one or two panes inside a window of the chosen width.
struct Split_Test : Paint_Fixture {
  Pane_Split* split = nullptr;
  Pane* left = nullptr;
  Pane* right = nullptr;
  bool single = false;
  int64_t width_px = 1000;
  Split_Test() { use_width(1000); }

  void use_width(int64_t w) {
    width_px = w;
    // The viewport is always 600 px tall; only its width changes.
    d.viewport = {0, w, 0, 600};
  }
  void frame() {
    pass([&](ui::Element* root) {
      int64_t vw = d.ctx.viewport.r - d.ctx.viewport.l;
      // The width is kept between 260 and the window width less 428, never below 260: at 600 the
      // upper limit would be 172, so both limits become 260.
      split = pane_split_make(root, "tasks-split", &state.task_pane_width, &state.task_pane_grab, 260,
                              std::max<int64_t>(260, vw - 428), single);
      left = pane_make(&split->element, "tasks", {}, false, false);
      if (!single) right = pane_make(&split->element, "preview", {}, false, false);
      // The list view hides the handle in a narrow window.
      if (single) split->handle->element.flags.set(ui::Element_Flag::Hidden);
    });
  }
  int64_t handle_id() { return split->handle->element.id; }
  // Counts the handle's Value_Changed events, through which width changes are reported.
  int changes() { return d.count_events(handle_id(), ui::Frame_Event_Kind::Value_Changed); }
};

TEST_F(Split_Test, KeepsItsMargins) {
  frame();
  frame();
  ui::Rect b = split->element.bounds;
  // There is a 16 px margin on the left and right, 6 px at the top and 18 px at the bottom; the
  // left pane starts 420 wide, and the 16 px handle sits between the two panes.
  EXPECT_EQ(left->element.bounds, (ui::Rect{b.l + 16, b.l + 16 + 420, b.t + 6, b.b - 18}));
  EXPECT_EQ(split->handle->element.bounds, (ui::Rect{b.l + 436, b.l + 452, b.t + 6, b.b - 18}));
  EXPECT_EQ(right->element.bounds, (ui::Rect{b.l + 452, b.r - 16, b.t + 6, b.b - 18}));
  single = true;
  frame();
  frame();
  // With a single pane, the left pane fills the whole space inside the margins.
  EXPECT_EQ(left->element.bounds, (ui::Rect{b.l + 16, b.r - 16, b.t + 6, b.b - 18}));
}

TEST_F(Split_Test, NarrowWindowHoldsTheWidthAtTheMinimum) {
  use_width(600);
  state.task_pane_width = 500;
  frame();
  frame();
  // The stored 500 is held to 260, since both limits are 260 at this width.
  EXPECT_EQ(pane_split_width(split), 260);
  EXPECT_EQ(left->element.bounds.r - left->element.bounds.l, 260);
}

TEST_F(Split_Test, KeysMoveTheHandleWithinItsLimits) {
  struct Case {
    ui::Key key;
    int64_t start;
    // Left and Right move the width by 16 and Home and End jump to the limits, each clamped: 850 +
    // 16 passes 572 at width 1000 and is held there.
    int64_t want[3];  // at widths 600, 1000, 1280
  } cases[] = {
      {ui::Key::Home, 420, {260, 260, 260}},
      {ui::Key::End, 420, {260, 572, 852}},
      {ui::Key::Left, 420, {260, 404, 404}},
      {ui::Key::Right, 420, {260, 436, 436}},
      {ui::Key::Right, 850, {260, 572, 852}},
      {ui::Key::Left, 270, {260, 260, 260}},
  };
  const int64_t widths[] = {600, 1000, 1280};
  for (const Case& c : cases)
    for (int i = 0; i < 3; ++i) {
      use_width(widths[i]);
      state.task_pane_width = c.start;
      frame();
      d.ctx.focused_id = handle_id();
      d.key(c.key);
      frame();
      // Each case reports exactly one change, including those at width 600 where both limits are
      // 260.
      EXPECT_EQ(changes(), 1) << int(c.key) << " at " << widths[i];
      EXPECT_EQ(state.task_pane_width, c.want[i]) << int(c.key) << " at " << widths[i];
    }
  // Up is not a handle key, so nothing is reported.
  d.key(ui::Key::Up);
  frame();
  EXPECT_EQ(changes(), 0);
}

TEST_F(Split_Test, DragStopsAtEitherLimitAndReportsOnceOnRelease) {
  frame();
  frame();
  ui::Rect h = split->handle->element.bounds;
  int64_t y = (h.t + h.b) / 2;
  // The first drag goes far past the right limit, the second far past the left.
  for (int64_t far : {int64_t(2000), int64_t(-500)}) {
    d.press(h.l + 4, y);
    frame();
    d.move(far, y);
    frame();
    // Dragging reports no change while the button is held.
    EXPECT_EQ(changes(), 0);
    d.move(far + 1, y);
    frame();
    // A further move that stays past the limit reports nothing either.
    EXPECT_EQ(changes(), 0);
    d.release(far + 1, y);
    frame();
    // The release reports once, with the width held at the limit: 572 on the right, 260 on the
    // left.
    EXPECT_EQ(changes(), 1);
    EXPECT_EQ(state.task_pane_width, far > 0 ? 572 : 260);
    frame();
    // The handle has moved, so its bounds are read again for the next drag.
    h = split->handle->element.bounds;
  }
}

TEST_F(Split_Test, OnePixelLeftOfTheHandleHitsIt) {
  frame();
  frame();
  ui::Rect h = split->handle->element.bounds;
  int64_t y = (h.t + h.b) / 2;
  // The hit area reaches 1 px past each edge of the handle; 3 px to the left already lands on the
  // left pane.
  EXPECT_EQ(ui::element_at_point(d.ctx.root, h.l - 1, y), &split->handle->element);
  EXPECT_EQ(ui::element_at_point(d.ctx.root, h.r + 1, y), &split->handle->element);
  EXPECT_EQ(ui::element_at_point(d.ctx.root, h.l - 3, y), &left->element);
}

// In a narrow window the hidden handle still sits over the list's right
// edge; a press and drag there must reach the list and leave the user's
// stored width alone.
TEST_F(Split_Test, HiddenHandleTakesNoPressAndKeepsTheStoredWidth) {
  use_width(600);
  single = true;
  state.task_pane_width = 500;
  frame();
  frame();
  ui::Rect h = split->handle->element.bounds;
  int64_t y = (h.t + h.b) / 2;
  for (int64_t x : {h.l - 2, h.l - 1, h.l + 4, h.r + 1})
    EXPECT_NE(ui::element_at_point(d.ctx.root, x, y), &split->handle->element) << x;
  EXPECT_EQ(ui::element_at_point(d.ctx.root, h.l - 1, y), &left->element);
  d.press(h.l - 1, y);
  frame();
  d.move(h.l - 200, y);
  frame();
  d.release(h.l - 200, y);
  frame();
  EXPECT_EQ(changes(), 0);
  EXPECT_EQ(state.task_pane_width, 500);
  // The press went to the list, so the handle never became the active element.
  EXPECT_NE(d.ctx.active_id, handle_id());
}

TEST_F(Paint_Fixture, RevealWaitsForTheRowsPlace) {
  ui::Element* row = nullptr;
  ui::Scroll_View* scroll = nullptr;
  auto build = [&](ui::Element* root) {
    scroll = ui::scroll_view_make(root, "list", {ui::Scroll_Axis::Vertical}, ui::Scroll_Bar_Policy::Overlay, 0);
    scroll->element.flags.set(ui::Element_Flag::V_Fill);
    ui::Panel* rows = ui::panel_make(&scroll->element, "rows", false, ui::Spacing_Size::None, ui::Spacing_Size::None);
    for (int i = 0; i < 40; ++i) {
      ui::Box* b = ui::box_make(&rows->element, ui::context_frame_text(&d.ctx, {"row-", std::to_string(i)}), {100, 40},
                                {ui::Element_Flag::Tab_Stop}, nullptr, nullptr);
      if (i == 30) row = &b->element;
    }
    // At this point the rows exist but have no bounds yet, so the first pass cannot place row 30.
    focus_pane_apply(state, row);  // after the build, before layout
  };
  state.focus_pane = Focus_Pane::Tasks;
  state.reveal_selection = true;
  pass(build);
  EXPECT_EQ(d.ctx.focused_id, row->id);
  EXPECT_EQ(state.focus_pane, Focus_Pane::None);
  // With no place for the row yet, another pass is asked for and the reveal is kept pending.
  EXPECT_TRUE(state.rebuild);  // no place yet: another pass
  EXPECT_TRUE(state.reveal_selection);
  state.rebuild = false;
  pass(build);
  EXPECT_FALSE(state.rebuild);
  EXPECT_FALSE(state.reveal_selection);
  ui::Scroll_Session* s = ui::context_scroll_session(&d.ctx, scroll->element.id);
  // 30 rows of 40 px lie above row 30; adding its own 40 px and 8 more, less 600, gives a scroll
  // target of 648.
  EXPECT_EQ(s->target_y, 30 * 40 + 40 + 8 - 600);
}

TEST_F(Paint_Fixture, PaneRingOnlyWhileTheKeyboardFocusIsInside) {
  Pane* pane = nullptr;
  ui::Box* inside = nullptr;
  ui::Box* outside = nullptr;
  auto build = [&](ui::Element* root) {
    pane = pane_make(root, "preview-pane", {12, 12, 0, 8}, false, false);
    pane->focus_ring = true;
    inside = ui::box_make(&pane->element, "inside", {40, 20}, {ui::Element_Flag::Tab_Stop}, nullptr, nullptr);
    outside = ui::box_make(root, "outside", {40, 20}, {ui::Element_Flag::Tab_Stop}, nullptr, nullptr);
  };
  pass(build);
  pass(build);
  struct Case {
    const char* what;
    bool focus_inside, keyboard;
    int rings;
  };
  const Case cases[] = {
      {"nothing focused", false, false, 0},
      {"clicked inside", true, false, 0},
      {"keyboard inside", true, true, 1},
      {"keyboard elsewhere", false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case with neither flag set leaves nothing focused, id 0.
    d.ctx.focused_id = c.focus_inside ? inside->element.id : (c.keyboard ? outside->element.id : 0);
    d.ctx.focus_from_keyboard = c.keyboard;
    clear();
    pane_paint(&pane->element, painter());
    // The ring is drawn only when keyboard focus sits inside the pane; a click inside does not
    // draw it.
    EXPECT_EQ(count(renderer::Command_Kind::Rounded_Outline), c.rings);
  }
}

}  // namespace
}  // namespace varnel
