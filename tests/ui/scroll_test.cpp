// Scroll views on the headless driver: measuring, the viewport layout with its
// bars, clamping, smoothing, wheel, keys, bar drags, reveal requests and the
// pixel moves handed to the renderer.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "driver.h"
#include "renderer/renderer.h"
#include "renderer/surface.h"
#include "ui/box.h"
#include "ui/context.h"
#include "ui/input.h"
#include "ui/paint.h"
#include "ui/scroll.h"

namespace {

using ui::Rect;
using ui::Scroll_Axis;
using ui::Scroll_Bar_Policy;
using ui::Scroll_Session;
using ui::Scroll_View;
using ui_test::Driver;

// The axis sets handed to scroll_view_make; `both` turns on the x and y offsets, wheel axes, key
// axes and bars together.
const ui::Scroll_Axes vertical{Scroll_Axis::Vertical};
const ui::Scroll_Axes horizontal{Scroll_Axis::Horizontal};
const ui::Scroll_Axes both{Scroll_Axis::Horizontal, Scroll_Axis::Vertical};

// Content whose height depends on the width it gets: `area` units of text
// flowed into lines one unit high, or a fixed answer per width.
struct Flow {
  // The element is the first member, which the reinterpret_cast in flow_width and
  // flow_height_for_width relies on to get from the Element pointer the view measures back to the
  // Flow.
  ui::Element element;
  // Width reported to the view when it asks the child's own width; the settle tests pass 0 so only
  // the height-for-width answer matters.
  int64_t width;
  // Units of text to flow; at width w the height is ceil(area / w), so 10000 at 120 gives 84 lines
  // and at 50 gives 200.
  int64_t area;
  // When set, answers every height query itself and `area` is ignored; the never-settling case
  // uses it to make overflow depend on the exact width.
  int64_t (*height_at)(int64_t w);
};

int64_t flow_width(ui::Element* e) { return reinterpret_cast<Flow*>(e)->width; }
// Called by the view once per width it tries, so each reserved-bar round re-measures through here.
int64_t flow_height_for_width(ui::Element* e, int64_t w) {
  Flow* f = reinterpret_cast<Flow*>(e);
  if (f->height_at) return f->height_at(w);
  // Ceiling division: (10000 + 119) / 120 = 84. A width of 0 or below answers 0 rather than
  // dividing by it.
  return w > 0 ? (f->area + w - 1) / w : 0;
}

// Hooks the two measure callbacks into the element so a scroll view measuring its single child
// reaches this flow model.
Flow* flow_make(ui::Element* parent, int64_t width, int64_t area, int64_t (*height_at)(int64_t) = nullptr) {
  Flow* f = ui::element_make_in_scope<Flow>(parent->ctx, parent, "flow", {}, "Flow");
  f->width = width;
  f->area = area;
  f->height_at = height_at;
  f->element.control.get_width = flow_width;
  f->element.control.get_height_for_width = flow_height_for_width;
  return f;
}

// Rows 20 units high in alternating colours, as a list would draw them.
void paint_rows(ui::Box* box, const ui::Painter& p, ui::Context*) {
  // Rect fields run left, right, top, bottom, as the fills below build them.
  const Rect b = box->element.bounds;
  for (int64_t top = b.t, i = 0; top < b.b; top += 20, ++i) {
    // Opaque alpha over a colour mixed from the row index and masked to 24 bits, so neighbouring
    // rows differ and a misplaced row shows up in pixel comparisons.
    uint32_t color = 0xFF000000u | uint32_t((i * 0x2F1B37) & 0x00FFFFFF);
    // The last row is cut at the box's bottom so nothing is filled past the content.
    ui::paint_fill(p, Rect{b.l, b.r, top, std::min(top + 20, b.b)}, color, 0);
  }
}

// Defaults give a 100 by 1000 content in the fixture's 200 by 300 viewport, so the vertical range
// is 1000 - 300 = 700.
struct View_Spec {
  ui::Scroll_Axes axes = vertical;
  Scroll_Bar_Policy policy = Scroll_Bar_Policy::Reserved;
  ui::Size content{100, 1000};
  // 0 leaves the view's own cap, which the measuring cases show as 160.
  int64_t preferred_height = 0;
  // Off by default; the Copy_Fixture tests turn it on so scrolling registers pixel moves for the
  // renderer, and copy_inset narrows the moved region on every side.
  bool copy_scroll = false;
  int64_t copy_inset = 0;
};

// A scroll view filling the driver's viewport over a box of rows.
Scroll_View* make_view(ui::Element* root, const View_Spec& spec) {
  // The view is rebuilt from the spec each pass, so a spec change between passes shows in the next
  // layout.
  Scroll_View* v = ui::scroll_view_make(root, "view", spec.axes, spec.policy, spec.preferred_height);
  v->copy_scroll = spec.copy_scroll;
  v->copy_inset = spec.copy_inset;
  // The one content child; a second child would stop the program, as the death test shows.
  ui::box_make(&v->element, "content", spec.content, {}, paint_rows, nullptr);
  return v;
}

struct Scroll_Fixture : ::testing::Test {
  // A 200 wide, 300 high viewport shared by every Scroll_Fixture test.
  Driver d{Rect{0, 200, 0, 300}};
  View_Spec spec;
  Scroll_View* view = nullptr;

  // With motion off the offset jumps to the target in one pass, so the tests can compare exact
  // values instead of eased ones.
  void SetUp() override { d.ctx.motion_mode = ui::Motion_Mode::Off; }

  // Sessions are kept by the view's id in the context, so the same session survives across passes
  // while `view` is rebuilt.
  Scroll_Session* session() { return ui::context_scroll_session(&d.ctx, d.id({"view"})); }

  void pass(float step = 0.016f) {
    // `step` is the frame time in seconds that smoothing and fades advance by; `view` always
    // points at this pass's element.
    d.pass([&](ui::Element* root) { view = make_view(root, spec); }, step);
  }
};

// ---- measuring ----

TEST(Scroll_Measure, Sizes_Follow_Child_And_Caps) {
  struct Case {
    const char* name;
    bool child;
    ui::Scroll_Axes axes;
    int64_t preferred_width, preferred_height;
    // Expected width and height from the view's own measures, and the height it gives when offered
    // 50 units of width.
    int64_t width, height, height_at_50;
  };
  // The child is 120 wide and 10000 / width units high (84 at its own width).
  const Case cases[] = {
      {"no child", false, vertical, 70, 90, 70, 90, 90},
      {"vertical caps at 160 by default", true, vertical, 0, 0, 120, 84, 160},
      {"vertical caps at its preferred height", true, vertical, 0, 100, 120, 84, 100},
      {"preferred width caps the width", true, vertical, 60, 0, 60, 84, 160},
      {"horizontal reports the child's height", true, horizontal, 0, 0, 120, 84, 200},
  };
  // Each case gets its own Driver so no session or tree carries over from the one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d;
    d.pass([&](ui::Element* root) {
      Scroll_View* v = ui::scroll_view_make(root, "view", c.axes, Scroll_Bar_Policy::Reserved, c.preferred_height);
      // A preferred width of 60 caps the child's 120, while 0 leaves the child's width.
      v->preferred_width = c.preferred_width;
      if (c.child) flow_make(&v->element, 120, 10000);
      ui::Element* e = &v->element;
      EXPECT_EQ(ui::scroll_view_get_width(e), c.width);
      EXPECT_EQ(ui::scroll_view_get_height(e), c.height);
      // At 50 wide the child wants 10000 / 50 = 200: a vertical view caps that at 160 or at its
      // preferred 100, a horizontal one reports all 200, and with no child the preferred 90 comes
      // back.
      EXPECT_EQ(ui::scroll_view_get_height_for_width(e, 50), c.height_at_50);
      // A width below 1 measures at the child's own width.
      EXPECT_EQ(ui::scroll_view_get_height_for_width(e, 0), c.height);
    });
  }
}

TEST(Scroll_Measure, View_Is_A_Focusable_Scroll_Area) {
  Driver d;
  d.pass([&](ui::Element* root) {
    Scroll_View* v = ui::scroll_view_make(root, "view", vertical, Scroll_Bar_Policy::Reserved, 0);
    // The view reports its own struct name, used by inspection.
    EXPECT_EQ(v->element.struct_name, "Scroll_View");
    EXPECT_TRUE(v->element.flags.has(ui::Element_Flag::Tab_Stop));
    EXPECT_TRUE(v->element.flags.has(ui::Element_Flag::Clip_Children));
    // No child was made, so there is no content element to return.
    EXPECT_EQ(ui::scroll_view_content(v), nullptr);
    ui::Inspect_Properties props;
    props.name = "x";
    // Inspection sets the role and overwrites the name given in with an empty one.
    ui::scroll_view_inspect(&v->element, &props);
    EXPECT_EQ(props.role, "scrollarea");
    EXPECT_EQ(props.name, "");
  });
  // The session is created by the pass itself, before any scroll input arrives.
  EXPECT_NE(d.ctx.scroll_sessions.find(d.id({"view"})), d.ctx.scroll_sessions.end());
}

TEST(Scroll_Measure_Death, Second_Child_Stops_The_Program) {
  // The measure call on a view holding two direct children is expected to end the process with
  // this message.
  EXPECT_DEATH(
      {
        Driver d;
        d.pass([&](ui::Element* root) {
          Scroll_View* v = ui::scroll_view_make(root, "view", vertical, Scroll_Bar_Policy::Reserved, 0);
          ui::element_make_in_scope(&d.ctx, &v->element, "a", {});
          ui::element_make_in_scope(&d.ctx, &v->element, "b", {});
          ui::scroll_view_get_height(&v->element);
        });
      },
      "Scroll_View accepts exactly one direct content child");
}

// ---- layout ----

TEST_F(Scroll_Fixture, Reserved_Bars_Take_Their_Band_From_The_Viewport) {
  struct Case {
    const char* name;
    ui::Scroll_Axes axes;
    ui::Size content;
    ui::Scroll_Vertical_Edge v_edge;
    ui::Scroll_Horizontal_Edge h_edge;
    // Expected viewport after the bars take their bands; over_x and over_y are the overflow flags
    // the session records.
    Rect viewport;
    bool over_x, over_y;
  };
  // Each reserved band is 10 units: a trailing vertical bar trims the right to 190, a leading one
  // moves the left to 10, and a horizontal bar trims 10 from the bottom or top.
  const Case cases[] = {
      {"fits", vertical, {100, 300}, ui::Scroll_Vertical_Edge::Trailing, ui::Scroll_Horizontal_Edge::Bottom,
       {0, 200, 0, 300}, false, false},
      {"trailing bar", vertical, {100, 1000}, ui::Scroll_Vertical_Edge::Trailing,
       ui::Scroll_Horizontal_Edge::Bottom, {0, 190, 0, 300}, false, true},
      {"leading bar", vertical, {100, 1000}, ui::Scroll_Vertical_Edge::Leading, ui::Scroll_Horizontal_Edge::Bottom,
       {10, 200, 0, 300}, false, true},
      {"bottom bar", horizontal, {500, 100}, ui::Scroll_Vertical_Edge::Trailing,
       ui::Scroll_Horizontal_Edge::Bottom, {0, 200, 0, 290}, true, false},
      {"top bar", horizontal, {500, 100}, ui::Scroll_Vertical_Edge::Trailing, ui::Scroll_Horizontal_Edge::Top,
       {0, 200, 10, 300}, true, false},
      {"both bars", both, {500, 1000}, ui::Scroll_Vertical_Edge::Trailing, ui::Scroll_Horizontal_Edge::Bottom,
       {0, 190, 0, 290}, true, true},
      // The horizontal bar's band makes the content overflow vertically too.
      {"horizontal bar pushes a vertical one", both, {500, 295}, ui::Scroll_Vertical_Edge::Trailing,
       ui::Scroll_Horizontal_Edge::Bottom, {0, 190, 0, 290}, true, true},
  };
  // A fresh Driver per case keeps sessions from one case out of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d{Rect{0, 200, 0, 300}};
    d.pass([&](ui::Element* root) {
      Scroll_View* v = ui::scroll_view_make(root, "view", c.axes, Scroll_Bar_Policy::Reserved, 0);
      v->vertical_edge = c.v_edge;
      v->horizontal_edge = c.h_edge;
      ui::box_make(&v->element, "content", c.content, {}, nullptr, nullptr);
    });
    Scroll_Session* s = ui::context_scroll_session(&d.ctx, d.id({"view"}));
    EXPECT_EQ(s->viewport, c.viewport);
    EXPECT_EQ(s->overflow_x, c.over_x);
    EXPECT_EQ(s->overflow_y, c.over_y);
    // The session's content size is never below the viewport even when the content box is smaller.
    EXPECT_GE(s->content_width, s->viewport.r - s->viewport.l);
    EXPECT_GE(s->content_height, s->viewport.b - s->viewport.t);
    // The content sits at the viewport's corner at offset 0.
    ui::Element* content = d.element({"view", "content"});
    // At offset 0 the content's corner sits on the viewport's, so a leading bar shifts it to x 10
    // and a top bar to y 10.
    EXPECT_EQ(content->bounds.l, c.viewport.l);
    EXPECT_EQ(content->bounds.t, c.viewport.t);
  }
}

TEST_F(Scroll_Fixture, Overlay_And_Hidden_Bars_Keep_The_Whole_Bounds) {
  // Variant 0 is an overlay view, 1 a reserved view with all bars hidden, 2 a reserved view with
  // only the vertical bar hidden; none of them reserves a band.
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    Driver d{Rect{0, 200, 0, 300}};
    d.pass([&](ui::Element* root) {
      Scroll_View* v = ui::scroll_view_make(
          root, "view", both, variant == 0 ? Scroll_Bar_Policy::Overlay : Scroll_Bar_Policy::Reserved, 0);
      v->hide_scrollbars = variant == 1;
      v->hide_vertical_bar = variant == 2;
      ui::box_make(&v->element, "content", {100, 1000}, {}, nullptr, nullptr);
    });
    Scroll_Session* s = ui::context_scroll_session(&d.ctx, d.id({"view"}));
    // The viewport stays the full 200 by 300 although the content still overflows vertically.
    EXPECT_EQ(s->viewport, (Rect{0, 200, 0, 300}));
    EXPECT_TRUE(s->overflow_y);
  }
}

TEST_F(Scroll_Fixture, Reserved_Bar_That_Makes_Content_Taller_Settles) {
  Driver d{Rect{0, 100, 0, 100}};
  // 10001 units at width 100 need 101 lines: the bar narrows the view to 90,
  // where the content needs 112 lines.
  d.pass([&](ui::Element* root) {
    Scroll_View* v = ui::scroll_view_make(root, "view", vertical, Scroll_Bar_Policy::Reserved, 0);
    flow_make(&v->element, 0, 10001);
  });
  Scroll_Session* s = ui::context_scroll_session(&d.ctx, d.id({"view"}));
  // At 90 wide, 10001 / 90 = 111.1, so ceil gives 112 lines and the range is 112 - 100 = 12.
  EXPECT_EQ(s->viewport, (Rect{0, 90, 0, 100}));
  EXPECT_EQ(s->content_height, 112);
  EXPECT_EQ(ui::scroll_max_y(s), 12);
}

TEST_F(Scroll_Fixture, Layout_That_Never_Settles_Stops_After_Three_Rounds) {
  Driver d{Rect{0, 100, 0, 100}};
  // Overflows at full width only: each round flips the bar on or off.
  d.pass([&](ui::Element* root) {
    Scroll_View* v = ui::scroll_view_make(root, "view", vertical, Scroll_Bar_Policy::Reserved, 0);
    // 150 high only at exactly 100 wide and 50 at any other width, so reserving the band removes
    // the overflow that caused it.
    flow_make(&v->element, 0, 0, [](int64_t w) -> int64_t { return w == 100 ? 150 : 50; });
  });
  Scroll_Session* s = ui::context_scroll_session(&d.ctx, d.id({"view"}));
  // Where the rounds stop: the band still reserved at width 90 while the content measured there
  // does not overflow, so the range is 0.
  EXPECT_EQ(s->viewport, (Rect{0, 90, 0, 100}));
  EXPECT_FALSE(s->overflow_y);
  EXPECT_EQ(ui::scroll_max_y(s), 0);
}

TEST_F(Scroll_Fixture, Content_As_Tall_As_The_Viewport_Does_Not_Scroll) {
  // Content 300 high in a 300-unit viewport is exactly the view's size.
  spec.content = {100, 300};
  pass();
  Scroll_Session* s = session();
  EXPECT_FALSE(s->overflow_y);
  EXPECT_EQ(ui::scroll_max_y(s), 0);
  // No overflow gives an empty track, so no bar is drawn.
  EXPECT_TRUE(ui::rect_empty(ui::scrollbar_geometry(view, Scroll_Axis::Vertical, &d.ctx).track));
  // The wheel is declined, leaving it free to bubble to an outer view.
  EXPECT_FALSE(ui::scroll_view_mouse_wheel(&view->element, 0, 40));
}

TEST_F(Scroll_Fixture, Shrinking_Content_Clamps_The_Offset) {
  pass();
  // Offset and target set together so the next pass lays out at 600 with nothing to ease.
  session()->target_y = session()->scroll_y = 600;
  pass();
  EXPECT_EQ(d.element({"view", "content"})->bounds.t, -600);
  // 600 is inside the 700 range, so no clamp happens.
  EXPECT_FALSE(d.ctx.scroll_clamped_this_frame);
  // The next content is 400 high, shrinking the range to 400 - 300 = 100.
  spec.content = {100, 400};
  pass();
  // Both the shown offset and the target are pulled to the new maximum of 100.
  EXPECT_EQ(session()->scroll_y, 100);
  EXPECT_EQ(session()->target_y, 100);
  EXPECT_TRUE(d.ctx.scroll_clamped_this_frame);
  // A clamp asks for another frame so the corrected position is shown.
  EXPECT_TRUE(ui::context_needs_frame(&d.ctx));
  EXPECT_EQ(d.element({"view", "content"})->bounds.t, -100);
}

TEST_F(Scroll_Fixture, Content_Moves_By_The_Truncated_Offset) {
  pass();
  // A fractional offset, as smoothing leaves between frames.
  session()->scroll_y = session()->target_y = 12.75;
  pass();
  // Layout moves the content by whole units, dropping the fraction: 12.75 gives 12, not 13.
  EXPECT_EQ(d.element({"view", "content"})->bounds.t, -12);
  // applied_y keeps the whole offset layout used; pixel moves are later worked out from changes in
  // it.
  EXPECT_EQ(session()->applied_y, 12);
}

// ---- scroll bar geometry ----

TEST(Scroll_Geometry, Thumb_Length_Follows_The_Visible_Share) {
  struct Case {
    int64_t view_height, content_height;
    int64_t track, thumb;
  };
  // The track is the view height less 2 units at each end; the thumb is view × track / content in
  // whole units, floored at 28 and capped at the track.
  const Case cases[] = {
      {300, 1000, 296, 88},   // 300 x 296 / 1000
      {300, 100000, 296, 28}, // never below 28
      {24, 1000, 20, 20},     // never longer than the track
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_height);
    // Each case its own viewport height, so the track length changes with it.
    Driver d{Rect{0, 200, 0, c.view_height}};
    d.ctx.motion_mode = ui::Motion_Mode::Off;
    Scroll_View* v = nullptr;
    d.pass([&](ui::Element* root) {
      v = ui::scroll_view_make(root, "view", vertical, Scroll_Bar_Policy::Overlay, 0);
      ui::box_make(&v->element, "content", {100, c.content_height}, {}, nullptr, nullptr);
    });
    ui::Scrollbar_Geometry g = ui::scrollbar_geometry(v, Scroll_Axis::Vertical, &d.ctx);
    // The overlay track is 6 wide at x 192..198, 2 units in from the right edge, and starts at y
    // 2.
    EXPECT_EQ(g.track, (Rect{192, 198, 2, 2 + c.track}));
    EXPECT_EQ(g.thumb.b - g.thumb.t, c.thumb);
    // Travel is what the thumb can move: 296 - 88 = 208 in the first case.
    EXPECT_EQ(g.travel, c.track - c.thumb);
    // The scroll range is content minus view: 1000 - 300 = 700.
    EXPECT_EQ(g.max_scroll, c.content_height - c.view_height);
    // A vertical-only view has no horizontal track.
    EXPECT_TRUE(ui::rect_empty(ui::scrollbar_geometry(v, Scroll_Axis::Horizontal, &d.ctx).track));
  }
}

TEST_F(Scroll_Fixture, Thumb_Offset_Tracks_The_Scroll) {
  spec.policy = Scroll_Bar_Policy::Overlay;
  pass();
  // Half of the 700 range.
  session()->scroll_y = session()->target_y = 350;  // half of 700
  pass();
  ui::Scrollbar_Geometry g = ui::scrollbar_geometry(view, Scroll_Axis::Vertical, &d.ctx);
  // Half of the 208 travel is 104, so the 88-unit thumb starts at 2 + 104 = 106.
  EXPECT_EQ(g.thumb, (Rect{192, 198, 2 + 104, 2 + 104 + 88}));
}

TEST_F(Scroll_Fixture, Reserved_Bars_Span_The_Viewport_On_Their_Edge) {
  spec.axes = both;
  spec.content = {500, 1000};
  // Reserved bars on both axes leave a 190 by 290 viewport.
  pass();
  ui::Scrollbar_Geometry v = ui::scrollbar_geometry(view, Scroll_Axis::Vertical, &d.ctx);
  ui::Scrollbar_Geometry h = ui::scrollbar_geometry(view, Scroll_Axis::Horizontal, &d.ctx);
  // The vertical track stops at 288, 2 above the horizontal band at 290.
  EXPECT_EQ(v.track, (Rect{192, 198, 2, 288}));
  // The horizontal track spans the 190-wide viewport from 2 to 188 and sits at y 292..298 inside
  // the bottom band.
  EXPECT_EQ(h.track, (Rect{2, 188, 292, 298}));
  // The horizontal range is content width less viewport width, 500 - 190 = 310.
  EXPECT_EQ(h.max_scroll, 500 - 190);
}

// ---- smoothing ----

TEST_F(Scroll_Fixture, Motion_Off_Shows_A_Wheel_Step_At_Once) {
  pass();
  // A wheel step of 40 down over the content at (50, 50).
  d.wheel(50, 50, 0, 40);
  pass();
  // Motion off takes the offset straight to the target.
  EXPECT_EQ(session()->scroll_y, 40);
  // Motion off zeroes the overlay fade.
  EXPECT_EQ(session()->overlay_t, 0);
  // The wheel came after this pass's layout: the next pass shows it, and the
  // view asks for that pass although nothing animates.
  EXPECT_EQ(d.element({"view", "content"})->bounds.t, 0);
  EXPECT_TRUE(ui::context_needs_frame(&d.ctx));
  pass();
  EXPECT_EQ(d.element({"view", "content"})->bounds.t, -40);
  // With the move laid out and nothing animating, no further frame is wanted.
  EXPECT_FALSE(ui::context_needs_frame(&d.ctx));
}

TEST_F(Scroll_Fixture, Motion_On_Eases_Towards_The_Target_And_Snaps) {
  // Normal motion turns on easing and the fading of the bars.
  d.ctx.motion_mode = ui::Motion_Mode::Normal;
  pass();
  d.wheel(50, 50, 0, 40);
  pass(0.016f);
  Scroll_Session* s = session();
  EXPECT_EQ(s->target_y, 40);
  // Easing closes the gap exponentially with a 0.045 s time constant: after 0.016 s, 40 × (1 -
  // e^-0.356) is about 12.
  EXPECT_NEAR(s->scroll_y, 40 * (1 - std::exp(-0.016 / 0.045)), 1e-4);  // about 30 %
  // The bars' fade starts at 1 on the wheel and drops by 2.5 per second: 1 - 0.04 = 0.96 after one
  // step.
  EXPECT_NEAR(s->overlay_t, 1 - 2.5 * 0.016, 1e-5);
  EXPECT_TRUE(ui::context_needs_frame(&d.ctx));
  int passes = 0;
  // Steps until the offset reaches the target, bounded at 100 passes so a never-snapping offset
  // fails instead of looping.
  while (s->scroll_y != s->target_y && passes < 100) {
    double before = s->target_y - s->scroll_y;
    pass(0.016f);
    ++passes;
    if (s->scroll_y == s->target_y) {
      // The offset snaps to the target on the step whose remaining eased distance would fall below
      // half a unit.
      EXPECT_LT(before * std::exp(-0.016 / 0.045), 0.5);
    }
  }
  EXPECT_EQ(s->scroll_y, 40);
  // From a 40-unit gap, fewer than 20 steps of 16 ms reach the snap.
  EXPECT_LT(passes, 20);
  // The bars keep fading after the scroll has settled, then the view is idle.
  for (int i = 0; i < 40; ++i) pass(0.016f);
  EXPECT_EQ(s->overlay_t, 0);
  EXPECT_FALSE(ui::context_needs_frame(&d.ctx));
}

// ---- wheel ----

TEST_F(Scroll_Fixture, Wheel_Scrolls_Within_The_Range_Along_Its_Axes) {
  // Reserved bars on both axes give a 190 by 290 viewport, so the ranges are 310 across and 710
  // down.
  spec.axes = both;
  spec.content = {500, 1000};
  pass();
  Scroll_Session* s = session();
  // A wheel taken on either axis returns true and moves both targets by its deltas.
  EXPECT_TRUE(ui::scroll_view_mouse_wheel(&view->element, 30, 40));
  EXPECT_EQ(s->target_x, 30);
  EXPECT_EQ(s->target_y, 40);
  // Taking the wheel shows the bars at once.
  EXPECT_EQ(s->overlay_t, 1);
  EXPECT_TRUE(ui::scroll_view_mouse_wheel(&view->element, 0, 5000));
  // 5000 is clamped to the range, 1000 - 290 = 710.
  EXPECT_EQ(s->target_y, 1000 - 290);
  // Past the end nothing changes and the wheel is not taken.
  EXPECT_FALSE(ui::scroll_view_mouse_wheel(&view->element, 0, 10));
  // -1000 clamps to 0; the wheel is taken because x moved from 30.
  EXPECT_TRUE(ui::scroll_view_mouse_wheel(&view->element, -1000, 0));
  EXPECT_EQ(s->target_x, 0);
  // Already at 0, so x cannot move and the wheel is declined.
  EXPECT_FALSE(ui::scroll_view_mouse_wheel(&view->element, -10, 0));
}

TEST_F(Scroll_Fixture, Vertical_View_Ignores_Horizontal_Wheel) {
  pass();
  // A vertical view declines a purely horizontal wheel and leaves x at 0.
  EXPECT_FALSE(ui::scroll_view_mouse_wheel(&view->element, 40, 0));
  EXPECT_EQ(session()->target_x, 0);
}

// Two views side by side inside an outer view: the wheel goes to the one
// under the pointer, bubbles out of one at its end, and a quick series stays
// latched to the view that took its first event.
struct Nested_Views : ::testing::Test {
  // A 400 by 300 window; the split gives each inner view half the width.
  Driver d{Rect{0, 400, 0, 300}};
  void SetUp() override { d.ctx.motion_mode = ui::Motion_Mode::Off; }

  // Places the first child in the left half and the second in the right, each 300 high from the
  // split's top.
  static void split_layout(ui::Element* e) {
    Rect b = e->bounds;
    int64_t mid = (b.l + b.r) / 2;
    // Takes the first child, then the node after it; the pass below always makes exactly two, "a"
    // then "b".
    ui::Element* left = e->children.head;
    ui::element_arrange(left, Rect{b.l, mid, b.t, b.t + 300});
    ui::element_arrange(left->node.next, Rect{mid, b.r, b.t, b.t + 300});
  }
  // 600 high in the 300-unit outer view, so the outer view can scroll 300 as well.
  static int64_t split_height(ui::Element*) { return 600; }

  void pass() {
    d.pass([&](ui::Element* root) {
      // Overlay bars reserve no band, so the inner views get full halves of 200.
      Scroll_View* outer = ui::scroll_view_make(root, "outer", vertical, Scroll_Bar_Policy::Overlay, 0);
      ui::Element* split = ui::element_make_in_scope(&d.ctx, &outer->element, "split", {});
      split->control.layout = split_layout;
      split->control.get_height = split_height;
      for (const char* key : {"a", "b"}) {
        Scroll_View* v = ui::scroll_view_make(split, key, vertical, Scroll_Bar_Policy::Overlay, 0);
        // Each inner view holds 1000 units in 300, a range of 700.
        ui::box_make(&v->element, "content", {100, 1000}, {}, nullptr, nullptr);
      }
    });
  }
  // Looks up a session by the element path, as the tests address nested views.
  Scroll_Session* s(std::initializer_list<std::string_view> path) {
    return ui::context_scroll_session(&d.ctx, d.id(path));
  }
};

TEST_F(Nested_Views, Wheel_Goes_To_The_View_Under_The_Pointer_And_Bubbles_At_Its_End) {
  pass();
  // (50, 50) lies inside view "a" in the left half.
  d.wheel(50, 50, 0, 40);
  pass();
  EXPECT_EQ(s({"outer", "split", "a"})->target_y, 40);
  EXPECT_EQ(s({"outer"})->target_y, 0);
  // At its end the inner view declines, and the outer view takes the wheel.
  d.advance(1);
  // A pause of one second first, so the next event is routed by the pointer again; 5000 clamps
  // view "a" at 700.
  d.wheel(50, 50, 0, 5000);
  pass();
  d.advance(1);
  d.wheel(50, 50, 0, 40);
  pass();
  // View "a" ended at its maximum of 700, so the next 40 found nothing to do there.
  EXPECT_EQ(s({"outer", "split", "a"})->target_y, 700);
  // The declined wheel bubbled to the outer view, which took the 40.
  EXPECT_EQ(s({"outer"})->target_y, 40);
}

TEST_F(Nested_Views, Quick_Wheel_Series_Stays_With_The_First_View) {
  pass();
  d.wheel(50, 50, 0, 40);
  pass();
  d.advance(0.2);
  d.wheel(350, 50, 0, 40);  // over "b", but within the latch time
  pass();
  // The second event was 0.2 s after the first and went to "a" too, adding to its 40.
  EXPECT_EQ(s({"outer", "split", "a"})->target_y, 80);
  EXPECT_EQ(s({"outer", "split", "b"})->target_y, 0);
  // 0.4 s after the last event the latch has lapsed, so the pointer over "b" decides.
  d.advance(0.4);
  d.wheel(350, 50, 0, 40);
  pass();
  EXPECT_EQ(s({"outer", "split", "a"})->target_y, 80);
  EXPECT_EQ(s({"outer", "split", "b"})->target_y, 40);
}

// ---- keys ----

TEST(Scroll_Keys, Keys_Move_The_Target) {
  struct Case {
    const char* name;
    int64_t view_height;
    double start;
    ui::Key key;
    bool handled;
    double target;
  };
  // Content 1000 high; a 300-unit view scrolls up to 700, a 30-unit one to 970.
  const Case cases[] = {
      {"down", 300, 0, ui::Key::Down, true, 48},
      {"up", 300, 100, ui::Key::Up, true, 52},
      {"up at the top", 300, 0, ui::Key::Up, false, 0},
      {"page down", 300, 0, ui::Key::Page_Down, true, 252},
      {"page up", 300, 600, ui::Key::Page_Up, true, 348},
      {"page down in a small view", 30, 0, ui::Key::Page_Down, true, 1},
      {"end", 300, 10, ui::Key::End, true, 700},
      {"end at the end", 300, 700, ui::Key::End, false, 700},
      {"home", 300, 500, ui::Key::Home, true, 0},
      {"down near the end", 300, 690, ui::Key::Down, true, 700},
      {"other keys", 300, 100, ui::Key::A, false, 100},
  };
  // Arrows move 48; page keys move 252 in a 300-unit view, 48 less than its height, and 1 in a
  // 30-unit view; a key that cannot move the target returns false.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh window per case, its height setting the range: 1000 - 300 = 700 or 1000 - 30 = 970.
    Driver d{Rect{0, 200, 0, c.view_height}};
    d.ctx.motion_mode = ui::Motion_Mode::Off;
    auto build = [&](ui::Element* root) {
      Scroll_View* v = ui::scroll_view_make(root, "view", vertical, Scroll_Bar_Policy::Overlay, 0);
      ui::box_make(&v->element, "content", {100, 1000}, {}, nullptr, nullptr);
    };
    d.pass(build);
    Scroll_Session* s = ui::context_scroll_session(&d.ctx, d.id({"view"}));
    // The starting offset is set before the click so focusing does not disturb it.
    s->target_y = s->scroll_y = c.start;
    d.click(50, 10);  // focuses the view, its nearest tab stop
    d.pass(build);
    // Keys only reach the view through dispatch while it holds focus.
    ASSERT_EQ(d.ctx.focused_id, d.id({"view"}));
    // Cleared so the check below sees whether the key itself showed the bars.
    s->overlay_t = 0;
    EXPECT_EQ(ui::scroll_view_key_down(d.element({"view"}), c.key), c.handled);
    EXPECT_EQ(s->target_y, c.target);
    EXPECT_EQ(s->overlay_t, c.handled ? 1 : 0);
    // Through the dispatch, the focused view gets the key and shows it at once.
    s->target_y = s->scroll_y = c.start;
    d.key(c.key);
    d.pass(build);
    // With motion off the pass lays out the target at once, so scroll_y matches it.
    EXPECT_EQ(s->scroll_y, c.target);
  }
}

TEST_F(Scroll_Fixture, Horizontal_Keys_And_Home_End_Cover_Both_Axes) {
  spec.axes = both;
  spec.content = {500, 1000};
  pass();
  ui::Element* e = &view->element;
  Scroll_Session* s = session();
  EXPECT_TRUE(ui::scroll_view_key_down(e, ui::Key::Right));
  // Right moves the horizontal target by the same 48 as the vertical arrows.
  EXPECT_EQ(s->target_x, 48);
  EXPECT_TRUE(ui::scroll_view_key_down(e, ui::Key::Left));
  EXPECT_EQ(s->target_x, 0);
  EXPECT_TRUE(ui::scroll_view_key_down(e, ui::Key::End));
  // End sets both targets to their maxima, 500 - 190 = 310 and 1000 - 290 = 710.
  EXPECT_EQ(s->target_x, 310);
  EXPECT_EQ(s->target_y, 710);
  // Home returns both axes to 0.
  EXPECT_TRUE(ui::scroll_view_key_down(e, ui::Key::Home));
  EXPECT_EQ(s->target_x, 0);
  EXPECT_EQ(s->target_y, 0);
}

// ---- bar drags ----

struct Drag_Fixture : Scroll_Fixture {
  void SetUp() override {
    // Runs the base setup first so motion is off before the first pass.
    Scroll_Fixture::SetUp();
    spec.policy = Scroll_Bar_Policy::Overlay;
    pass();  // track x 192..198, y 2..298; thumb 88 of 296, travel 208, max 700
  }
};

TEST_F(Drag_Fixture, Press_Below_The_Thumb_Centres_It_On_The_Pointer) {
  // x 195 is on the track and y 200 below the thumb, which spans 2..90.
  d.press(195, 200);
  pass();
  Scroll_Session* s = session();
  // The view takes the pointer as the active element for the drag.
  EXPECT_EQ(d.ctx.active_id, d.id({"view"}));
  EXPECT_TRUE(s->dragging);
  EXPECT_EQ(s->drag_axis, Scroll_Axis::Vertical);
  // The grab point is set to half the 88-unit thumb, 44, so the thumb's centre goes under the
  // pointer.
  EXPECT_EQ(s->drag_grab, 44);
  // The thumb's top then sits at 200 - 44 = 156, 154 into the track; 700 × 154 / 208 gives 518
  // whole units.
  EXPECT_EQ(s->scroll_y, 700 * (200 - 44 - 2) / 208);
  EXPECT_EQ(s->target_y, s->scroll_y);
  EXPECT_EQ(ui::scroll_view_get_cursor(&view->element), ui::Cursor::Resize_V);
  ui::Scrollbar_Geometry g = ui::scrollbar_geometry(view, Scroll_Axis::Vertical, &d.ctx);
  // The thumb's centre lands within a unit of the pointer.
  EXPECT_NEAR((g.thumb.t + g.thumb.b) / 2, 200, 1);

  d.move(195, 250);
  pass();
  // The grab point stays 44: 700 × 204 / 208 gives 686.
  EXPECT_EQ(s->scroll_y, 700 * (250 - 44 - 2) / 208);
  d.move(195, 1000);  // beyond the track: the end
  pass();
  EXPECT_EQ(s->scroll_y, 700);
  d.release(195, 1000);
  // Releasing ends the drag and leaves the offset where it was.
  pass();
  EXPECT_FALSE(s->dragging);
  EXPECT_EQ(s->scroll_y, 700);
}

TEST_F(Drag_Fixture, Press_On_The_Thumb_Keeps_The_Grab_Point) {
  // Inside the thumb's 2..90 span, so the grab is 30 - 2 = 28 and the offset does not jump.
  d.press(195, 30);  // thumb spans 2..90
  pass();
  Scroll_Session* s = session();
  EXPECT_TRUE(s->dragging);
  EXPECT_EQ(s->drag_grab, 28);
  EXPECT_EQ(s->scroll_y, 0);
  // Moving by 104 carries the thumb half of its 208 travel.
  d.move(195, 30 + 104);
  pass();
  // Half the travel maps to half the 700 range.
  EXPECT_EQ(s->scroll_y, 350);
}

TEST_F(Drag_Fixture, Press_Off_The_Track_Or_With_Another_Button_Is_Not_A_Drag) {
  // Before any hover or drag the cursor is the arrow.
  EXPECT_EQ(ui::scroll_view_get_cursor(&view->element), ui::Cursor::Arrow);
  // A press in the content, off the track.
  d.press(100, 100);
  pass();
  EXPECT_FALSE(session()->dragging);
  // No element became active.
  EXPECT_EQ(d.ctx.active_id, 0);
  d.release(100, 100);
  // A right-button press on the track neither drags nor jumps the offset.
  d.press(195, 200, ui::Mouse_Button::Right);
  pass();
  EXPECT_FALSE(session()->dragging);
  EXPECT_EQ(session()->scroll_y, 0);
}

TEST_F(Drag_Fixture, Drag_Ended_By_Focus_Loss_Releases_The_View) {
  // Easing is on here so the test can see smoothing resume afterwards.
  d.ctx.motion_mode = ui::Motion_Mode::Normal;
  d.press(195, 200);
  pass();
  Scroll_Session* s = session();
  ASSERT_TRUE(s->dragging);
  // Losing window focus mid-drag.
  d.focus_lost();
  pass();
  // The drag ends without any release event.
  EXPECT_FALSE(s->dragging);
  // Smoothing resumes: a wheel step eases in again.
  double before = s->scroll_y;
  d.wheel(50, 50, 0, 40);
  pass();
  // An eased step moves part of the way only, so the offset ends strictly between its start and 40
  // beyond it.
  EXPECT_GT(s->scroll_y, before);
  EXPECT_LT(s->scroll_y, before + 40);
  // A later move no longer drags.
  d.move(195, 20);
  pass();
  // The move over the track drags nothing, so the target keeps the wheel's increase instead of
  // jumping to the pointer.
  EXPECT_GT(s->target_y, before);
}

TEST_F(Drag_Fixture, Track_Hits_The_View_Itself) {
  // Points on the track resolve to the view so it gets the press, not the content under the track.
  EXPECT_EQ(ui::scroll_view_find_by_point(&view->element, 195, 150), &view->element);
  // Points off the track go on to the content.
  EXPECT_EQ(ui::scroll_view_find_by_point(&view->element, 100, 150), d.element({"view", "content"}));
  // A hit test from the root reaches the same answer through the tree.
  EXPECT_EQ(ui::element_at_point(d.ctx.root, 195, 150), &view->element);
}

// ---- reveal ----

const std::vector<std::string>& row_keys() {
  // Built once and kept for the whole run, so every pass takes its row keys from the same strings.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (int i = 0; i < 50; ++i) k.push_back("row" + std::to_string(i));
    return k;
  }();
  return keys;
}

// Rows 20 units high, each a tab stop, in a 100-unit view.
struct Reveal_Fixture : ::testing::Test {
  // A 100-unit viewport over 50 rows of 20, a range of 1000 - 100 = 900.
  Driver d{Rect{0, 200, 0, 100}};
  Scroll_View* view = nullptr;

  void pass(float step = 0.016f) {
    d.pass(
        [&](ui::Element* root) {
          // Overlay bars keep the full 200-unit width for the rows.
          view = ui::scroll_view_make(root, "view", vertical, Scroll_Bar_Policy::Overlay, 0);
          auto* list = ui::element_make_in_scope<ui::Virtual_List>(&d.ctx, &view->element, "list", {}, "List");
          list->row_height = 20;
          // The layout places each row by its index times row_height, as the row3 check shows.
          list->element.control.layout = ui::virtual_list_layout;
          // Height reported for all 50 rows: 50 × 20 = 1000.
          list->element.control.get_height = [](ui::Element*) -> int64_t { return 50 * 20; };
          for (int i = 0; i < 50; ++i) {
            auto* row = ui::element_make_in_scope<ui::Virtual_Row>(&d.ctx, &list->element, row_keys()[i],
                                                                   {ui::Element_Flag::Tab_Stop}, "Row");
            // The index virtual_list_layout places the row by.
            row->index = i;
          }
        },
        step);
  }
  Scroll_Session* session() { return ui::context_scroll_session(&d.ctx, d.id({"view"})); }
};

TEST_F(Reveal_Fixture, Rows_Lay_Out_By_Index) {
  pass();
  // Row 3 sits at 3 × 20 = 60 to 80 across the full width.
  EXPECT_EQ(d.element({"view", "list", "row3"})->bounds, (Rect{0, 200, 60, 80}));
}

TEST_F(Reveal_Fixture, Reveal_Scrolls_Just_Enough_With_Margin) {
  d.ctx.motion_mode = ui::Motion_Mode::Off;
  pass();
  Scroll_Session* s = session();
  // The rect is where the element was last laid out; at offset 0 that is content 140..160, and
  // bringing its bottom to the view's bottom needs 160 - 100 = 60.
  ui::scroll_into_view(view, Rect{0, 200, 140, 160}, 0, &d.ctx);
  EXPECT_EQ(s->target_y, 60);
  // A reveal that moves the target also shows the bars.
  EXPECT_EQ(s->overlay_t, 1);
  pass();
  pass();  // laid out at 60
  ui::scroll_into_view(view, Rect{0, 200, 0, 20}, 8, &d.ctx);  // at the top edge, inside the margin
  // At offset 60 this rect is content 60..80 at the view's top edge; an 8-unit margin above it
  // needs 60 - 8 = 52.
  EXPECT_EQ(s->target_y, 60 - 8);
  // Already visible: nothing moves.
  s->overlay_t = 0;
  pass();
  pass();
  // At offset 52 the rect lies inside the view with room to spare, so the target stays.
  ui::scroll_into_view(view, Rect{0, 200, 40, 60}, 0, &d.ctx);
  EXPECT_EQ(s->target_y, 52);
  // No move means no showing of the bars.
  EXPECT_EQ(s->overlay_t, 0);
  // Beyond the content's end the target stops at the maximum.
  ui::scroll_into_view(view, Rect{0, 200, 5000, 5020}, 0, &d.ctx);
  // The target is clamped to the 900 range.
  EXPECT_EQ(s->target_y, 900);
  // A null view is passed; the test only expects the call to return.
  ui::scroll_into_view(nullptr, Rect{0, 200, 0, 20}, 0, &d.ctx);
}

TEST_F(Reveal_Fixture, Reveal_During_A_Smooth_Scroll_Does_Not_Overshoot) {
  d.ctx.motion_mode = ui::Motion_Mode::Normal;
  pass();
  Scroll_Session* s = session();
  // Holding Down: each pass reveals the next row while the scroll still runs.
  for (int row = 5; row < 20; ++row) {
    // The row's bounds are from the last layout, taken while the offset is still easing behind the
    // target.
    ui::Element* e = d.element({"view", "list", "row" + std::to_string(row)});
    ui::scroll_into_view(view, e->bounds, 0, &d.ctx);
    // The target is worked from the row's place in the content, not the stale offset plus the
    // screen rect: row 5 gives 6 × 20 - 100 = 20.
    EXPECT_EQ(s->target_y, (row + 1) * 20 - 100) << "row " << row;
    pass();
    // One eased step never reaches the moving target.
    EXPECT_NE(s->scroll_y, s->target_y);
  }
  for (int i = 0; i < 60; ++i) pass();
  // Once the steps run out the offset settles on the last row's target, 20 × 20 - 100 = 300.
  EXPECT_EQ(s->scroll_y, 20 * 20 - 100);
}

TEST_F(Reveal_Fixture, Tab_Focus_Brings_Rows_Into_View_While_Scrolling) {
  d.ctx.motion_mode = ui::Motion_Mode::Normal;
  pass();
  Scroll_Session* s = session();
  // The view is a tab stop itself and comes first in the order.
  d.key(ui::Key::Tab);  // the view itself
  pass();
  for (int row = 0; row < 12; ++row) {
    d.key(ui::Key::Tab);
    pass();
    ASSERT_EQ(d.ctx.focused_id, d.id({"view", "list", "row" + std::to_string(row)}));
    // Rows 0 to 4 fit the 100-unit view and need no scroll; from row 5 the target is (row + 1) ×
    // 20 - 100.
    EXPECT_EQ(s->target_y, std::max(0, (row + 1) * 20 - 100)) << "row " << row;
  }
}

TEST_F(Reveal_Fixture, Keepalive_Finds_The_Row_Holding_The_Focus) {
  d.ctx.motion_mode = ui::Motion_Mode::Off;
  pass();
  // Focus set by id with no event; the row is found from the tree of a pass.
  d.ctx.focused_id = d.id({"view", "list", "row7"});
  pass();  // the next pass records it from this one's tree
  pass();
  // Slot 1 names the list and the row holding the focus.
  EXPECT_EQ(d.ctx.virtual_keepalive[1].list_id, d.id({"view", "list"}));
  EXPECT_EQ(d.ctx.virtual_keepalive[1].row_id, d.id({"view", "list", "row7"}));
  // Slot 0 holds nothing.
  EXPECT_EQ(d.ctx.virtual_keepalive[0].list_id, 0);
  // An id inside the view but in no list leaves slot 0 empty.
  ui::virtual_keepalive_update(&d.ctx, 0, d.id({"view"}));  // not inside a list
  EXPECT_EQ(d.ctx.virtual_keepalive[0].list_id, 0);
}

// ---- painting and pixel moves ----

struct Copy_Fixture : Scroll_Fixture {
  void SetUp() override {
    Scroll_Fixture::SetUp();
    // Overlay bars give the moved region the whole 200 by 300 viewport unless an inset is set.
    spec.copy_scroll = true;
    spec.policy = Scroll_Bar_Policy::Overlay;
  }
  // Paints the last pass into the next frame of the given scale, as the
  // renderer's `begin` would set it up.
  const renderer::Scroll_Move& paint(float scale) {
    // A new frame index makes the renderer frame count as one after the previous paint.
    d.frame.prepared.frame_index += 1;
    d.frame.scale = scale;
    // The frame's device size follows the scale: 200 × 1.5 = 300 and 300 × 1.5 = 450.
    d.frame.width = int64_t(std::ceil(200 * scale));
    d.frame.height = int64_t(std::ceil(300 * scale));
    // Cleared so only a move registered by this paint is seen.
    d.frame.scroll = renderer::Scroll_Move{};
    d.paint();
    return d.frame.scroll;
  }
  void scroll_by(double dy) {
    // Offset and target set together, then a pass lays out the new offset with no easing.
    session()->target_y = session()->scroll_y = session()->scroll_y + dy;
    pass();
  }
};

TEST_F(Copy_Fixture, Whole_Device_Pixel_Moves_Are_Registered) {
  pass();
  paint(1.5f);
  // At scale 1.5, 2 units are 3 device pixels, a whole number.
  scroll_by(2);
  // Content moves up by the 2 units the offset grew.
  EXPECT_EQ(session()->copy_dy, -2);
  EXPECT_EQ(session()->copy_band, (Rect{0, 200, 0, 300}));
  const renderer::Scroll_Move& m = paint(1.5f);
  ASSERT_TRUE(m.active);
  // The registered move is in device pixels: -2 × 1.5 = -3.
  EXPECT_EQ(m.dy, -3);
  EXPECT_EQ(m.dx, 0);
  EXPECT_EQ(m.region.left, 0);
  EXPECT_EQ(m.region.top, 0);
  EXPECT_EQ(m.region.right, 300);
  // The region is the whole viewport in device pixels, 300 by 450.
  EXPECT_EQ(m.region.bottom, 450);
}

TEST_F(Copy_Fixture, Fractional_Device_Moves_Are_Not) {
  pass();
  paint(1.5f);
  // A move that is no whole number of device pixels is only registered, not handed on.
  scroll_by(3);  // 4.5 device pixels at 1.5
  EXPECT_EQ(session()->copy_dy, -3);
  // 4.5 device pixels cannot be copied, so no move is made.
  EXPECT_FALSE(paint(1.5f).active);
  scroll_by(3);
  // At scale 1 the same 3 units are 3 whole pixels and the move goes ahead.
  EXPECT_TRUE(paint(1.0f).active);
}

TEST_F(Copy_Fixture, Only_Single_Axis_Changes_Of_A_Copying_View_Qualify) {
  spec.axes = both;
  spec.content = {500, 1000};
  pass();
  // Scale 1 from here, so units and device pixels agree.
  paint(1);
  session()->target_x = session()->scroll_x = 10;
  scroll_by(10);  // both axes moved
  // A change on both axes at once registers no move.
  EXPECT_EQ(session()->copy_dx, 0);
  EXPECT_EQ(session()->copy_dy, 0);
  EXPECT_FALSE(paint(1).active);
  session()->target_x = session()->scroll_x = 25;
  pass();
  // Only x changed, from 10 to 25, so content moves 15 to the left.
  EXPECT_EQ(session()->copy_dx, -15);
  EXPECT_EQ(paint(1).dx, -15);
  pass();  // nothing moved since
  // A pass that changes no offset clears the registered move.
  EXPECT_EQ(session()->copy_dx, 0);
  EXPECT_FALSE(paint(1).active);
  // Sub-unit smoothing steps do not move the laid-out content.
  session()->target_x = session()->scroll_x = 25.6;
  pass();
  EXPECT_EQ(session()->copy_dx, 0);
  // The rebuilt view no longer copies, so even a single-axis move registers nothing.
  spec.copy_scroll = false;
  scroll_by(10);
  EXPECT_EQ(session()->copy_dy, 0);
  EXPECT_FALSE(paint(1).active);
}

TEST_F(Copy_Fixture, First_Copying_View_Wins_And_A_Move_Larger_Than_The_Region_Is_Refused) {
  pass();
  paint(1);
  scroll_by(10);
  // A frame set up by hand with a move already registered, as another copying view would leave it.
  d.frame.prepared.frame_index += 1;
  d.frame.scale = 1;
  d.frame.width = 200;
  d.frame.height = 300;
  d.frame.scroll = renderer::Scroll_Move{};
  d.frame.scroll.active = true;
  d.frame.scroll.dy = 7;
  d.paint();
  // The view does not replace the move already in the frame.
  EXPECT_EQ(d.frame.scroll.dy, 7);
  // Past the 300-unit viewport no pixels could be reused.
  scroll_by(400);  // 400 units in a 300-unit viewport
  // The move is still registered on the session; paint refuses it.
  EXPECT_EQ(session()->copy_dy, -400);
  EXPECT_FALSE(paint(1).active);
}

TEST_F(Copy_Fixture, Moves_Need_The_Previous_Frame_To_Show_The_Same_Viewport) {
  pass();
  paint(1);
  scroll_by(10);
  // A frame that did not paint the view sits in between, so the pixels on screen are not the
  // view's last ones.
  d.frame.prepared.frame_index += 1;  // a frame that did not paint the view
  EXPECT_FALSE(paint(1).active);
  scroll_by(10);
  // Painted again in consecutive frames, a move goes ahead.
  EXPECT_TRUE(paint(1).active);
  // A smaller window changes the viewport, so earlier pixels no longer line up.
  d.viewport = Rect{0, 200, 0, 250};  // the window shrank
  scroll_by(10);
  EXPECT_EQ(session()->copy_dy, -10);
  EXPECT_FALSE(paint(1).active);
  // Paints without a layout in between show the same offset: nothing moves.
  scroll_by(10);
  // Same viewport as the last paint, so the move goes ahead.
  EXPECT_TRUE(paint(1).active);
  // A second paint with no layout between shows no new offset, so nothing moves.
  EXPECT_FALSE(paint(1).active);
}

TEST_F(Copy_Fixture, Inset_Strips_Bars_And_Edges_Are_Reported_Dirty) {
  // A 2-unit inset keeps the moved region off the frame's edges.
  spec.copy_inset = 2;
  pass();
  paint(1);
  scroll_by(100);
  const renderer::Scroll_Move& m = paint(1);
  ASSERT_TRUE(m.active);
  EXPECT_EQ(m.region.left, 2);
  EXPECT_EQ(m.region.top, 2);
  EXPECT_EQ(m.region.right, 198);
  // The region is the viewport less 2 on each side: 2..198 by 2..298.
  EXPECT_EQ(m.region.bottom, 298);
  // Four inset strips, the top and bottom shading, the vertical track.
  ASSERT_EQ(m.dirty_count, 7);
  auto is = [](const renderer::Damage_Region& r, int64_t l, int64_t t, int64_t rr, int64_t b) {
    return r.left == l && r.top == t && r.right == rr && r.bottom == b;
  };
  // Order: the top, bottom, left and right inset strips, the top and bottom shading bands of 32
  // units, then the track at 192..198.
  EXPECT_TRUE(is(m.dirty[0], 0, 0, 200, 2));
  EXPECT_TRUE(is(m.dirty[1], 0, 298, 200, 300));
  EXPECT_TRUE(is(m.dirty[2], 0, 0, 2, 300));
  EXPECT_TRUE(is(m.dirty[3], 198, 0, 200, 300));
  EXPECT_TRUE(is(m.dirty[4], 0, 0, 200, 32));
  EXPECT_TRUE(is(m.dirty[5], 0, 268, 200, 300));
  EXPECT_TRUE(is(m.dirty[6], 192, 2, 198, 298));
}

TEST_F(Copy_Fixture, Dirty_List_Holds_At_Most_Eight) {
  spec.axes = both;
  spec.content = {500, 1000};
  spec.copy_inset = 2;
  pass();
  // A horizontal offset of 50 makes the left and right edges shaded too.
  session()->target_x = session()->scroll_x = 50;
  pass();
  paint(1);
  scroll_by(100);
  const renderer::Scroll_Move& m = paint(1);
  ASSERT_TRUE(m.active);
  // Four strips, two tracks and four shaded edges would be ten.
  EXPECT_EQ(m.dirty_count, 8);
}

TEST_F(Scroll_Fixture, Bars_Shading_And_Focus_Ring_Are_Drawn_Over_The_Content) {
  // Reserved bars, so the track sits in its band at x 192.
  spec.policy = Scroll_Bar_Policy::Reserved;
  pass();
  // At 100 of 700 there is content above and below, so both edges are shaded.
  session()->target_y = session()->scroll_y = 100;
  pass();
  size_t rows_only = 0;
  {
    const std::vector<renderer::Command>& cmds = d.paint();
    // The root's background, then the rows, then track and thumb, then two
    // gradient halves for each of the two shaded edges.
    ASSERT_GE(cmds.size(), 7u);
    // The bar and shading commands come last, after everything the rows drew.
    size_t n = cmds.size();
    for (size_t i = n - 4; i < n; ++i) EXPECT_EQ(cmds[i].kind, renderer::Command_Kind::Linear_Gradient);
    EXPECT_EQ(cmds[n - 6].kind, renderer::Command_Kind::Rounded_Rect);  // track
    EXPECT_EQ(cmds[n - 6].x, 192);
    EXPECT_EQ(cmds[n - 5].kind, renderer::Command_Kind::Rounded_Rect);  // thumb
    // The top band fades from bg_ui at the edge to nothing inside.
    const renderer::Command& top = cmds[n - 4];
    // Each shaded band is drawn as two gradient halves of 16, making the 32-unit band.
    EXPECT_EQ(top.y, 0);
    EXPECT_EQ(top.height, 16);
    // The outer half runs from opaque bg_ui to bg_ui at alpha 0x99.
    EXPECT_EQ(top.primary_color, 0xFF000000u | (d.ctx.theme.bg_ui & 0xFFFFFF));
    EXPECT_EQ(top.secondary_color, 0x99000000u | (d.ctx.theme.bg_ui & 0xFFFFFF));
    // The inner half of the top band ends fully transparent.
    EXPECT_EQ(cmds[n - 3].secondary_color >> 24, 0u);
    // Commands before the track: the background and the rows.
    rows_only = n - 6;
  }
  // Clicking the view focuses it.
  d.click(50, 50);
  pass();
  // The focus ring is drawn only for keyboard focus.
  d.ctx.focus_from_keyboard = true;
  const std::vector<renderer::Command>& cmds = d.paint();
  // Track, thumb, four gradient halves and the ring: 7 after the rows.
  ASSERT_EQ(cmds.size(), rows_only + 7);
  // The ring is drawn last, over bars and shading.
  EXPECT_EQ(cmds.back().kind, renderer::Command_Kind::Rounded_Outline);
  EXPECT_EQ(cmds.back().line_width, 2);
  EXPECT_EQ(cmds.back().primary_color, d.ctx.theme.focus_ring);
}

TEST_F(Scroll_Fixture, Overlay_Bars_Show_Only_While_Active) {
  spec.policy = Scroll_Bar_Policy::Overlay;
  pass();
  // At offset 0 with no activity there are no bars and no shading.
  size_t idle = d.paint().size();
  d.wheel(50, 50, 0, 40);
  pass();
  session()->overlay_t = 1;  // motion off zeroes the fade; show it as a scroll just did
  // Track and thumb, plus the two halves of the top shading now that the offset is 40.
  EXPECT_EQ(d.paint().size(), idle + 2 + 2);  // track and thumb, and the top shading
  session()->overlay_t = 0;
  // Hovering the track shows the bars with the fade at 0.
  d.move(195, 150);  // hovering the view itself (its track) shows them too
  pass();
  EXPECT_EQ(d.paint().size(), idle + 2 + 2);
  d.leave();
  pass();
  // With the pointer gone only the shading stays.
  EXPECT_EQ(d.paint().size(), idle + 2);
}

TEST(Scroll_Edges, Rounded_Frame_Shades_Line_By_Line_Inside_The_Corners) {
  Driver d{Rect{0, 200, 0, 300}};
  d.ctx.motion_mode = ui::Motion_Mode::Off;
  Scroll_View* v = nullptr;
  auto build = [&](ui::Element* root) {
    v = ui::scroll_view_make(root, "view", vertical, Scroll_Bar_Policy::Overlay, 0);
    // Bars hidden, so only the edge shading is drawn.
    v->hide_scrollbars = true;
    ui::box_make(&v->element, "content", {100, 1000}, {}, nullptr, nullptr);
  };
  d.pass(build);
  ui::Scroll_Session* s = ui::context_scroll_session(&d.ctx, d.id({"view"}));
  // At the bottom of the 700 range there is content above only.
  s->target_y = s->scroll_y = 700;  // only the top band shows
  d.pass(build);
  d.paint();
  // Earlier commands cleared so the list holds only what scroll_edges_paint draws.
  d.frame.prepared.commands.clear();
  ui::Painter p{&d.renderer, &d.frame, &d.ctx.theme, Rect{0, 200, 0, 300}};
  ui::scroll_edges_paint(p, v, Rect{0, 200, 0, 300}, 8, &d.ctx);
  const std::vector<renderer::Command>& cmds = d.frame.prepared.commands;
  // Each of the 32 lines of the band is one command, so the corner can trim each line.
  ASSERT_EQ(cmds.size(), 32u);  // one line per unit of the 32-unit band
  // The first line is fully opaque and cut by the corner: inset ceil(8 - sqrt(64 - 64)) = 8.
  EXPECT_EQ(cmds[0].y, 0);
  EXPECT_EQ(cmds[0].x, 8);
  // Inset 8 at each side of 200 leaves 184.
  EXPECT_EQ(cmds[0].width, 184);
  EXPECT_EQ(cmds[0].primary_color >> 24, 255u);
  // Past the corner a line spans the band; at e = 16/32 alpha is 1 - 0.4.
  EXPECT_EQ(cmds[16].x, 0);
  EXPECT_EQ(cmds[16].width, 200);
  EXPECT_EQ(cmds[16].primary_color >> 24, uint32_t(0.6 * 255));
  EXPECT_EQ(cmds[31].primary_color >> 24, uint32_t(1.2 * (1 - 31.0 / 32) * 255));
}

// ---- frames through the renderer ----

// The scrolled frame drawn with a pixel move equals the same frame drawn in
// full by a fresh renderer, at whole and fractional scales, with reserved
// bars and with overlay bars over an inset band.
struct Raster_Case {
  // Device pixels per unit.
  float scale;
  Scroll_Bar_Policy policy;
  // Units trimmed off every side of the moved region.
  int64_t inset;
};

struct Raster_Test : ::testing::TestWithParam<Raster_Case> {
  // Logical window size; the surfaces are this times the scale.
  static constexpr int64_t W = 640, H = 400;
  Driver d{Rect{0, W, 0, H}};

  static void paint_labelled_rows(ui::Box* box, const ui::Painter& p, ui::Context* ctx) {
    paint_rows(box, p, ctx);
    const Rect b = box->element.bounds;
    static const char* words[] = {"alpha", "beta", "gamma", "delta"};
    for (int64_t top = b.t, i = 0; top < b.b; top += 20, ++i) {
      // Rows outside the clip draw no text, so only the tiles being redrawn get painted.
      if (top + 20 < p.clip.t || top > p.clip.b) continue;
      // The text's x shifts with i % 7, so rows differ and a move by the wrong amount leaves
      // pixels that differ from a full raster.
      ui::paint_text_at(p, ui::Text_Style::Body, words[i % 4], b.l + 8 + i % 7, top + 2, 0xFFFFFFFF, false);
    }
  }

  void SetUp() override {
    // Text is drawn, so the test needs fonts.
    ASSERT_TRUE(d.fonts);
    d.ctx.motion_mode = ui::Motion_Mode::Off;
  }
  // Builds the same tree into any driver, so the fresh driver matches the scrolled one.
  void build_into(Driver& driver) {
    driver.pass([&](ui::Element* root) {
      Scroll_View* v = ui::scroll_view_make(root, "view", vertical, GetParam().policy, 0);
      v->copy_scroll = true;
      v->copy_inset = GetParam().inset;
      // 500 rows of 20, enough content for every step below.
      ui::box_make(&v->element, "content", {300, 500 * 20}, {}, paint_labelled_rows, nullptr);
    });
  }
  void pass() { build_into(d); }
  static std::unique_ptr<renderer::Surface> surface(float scale) {
    // Surfaces sized in device pixels: 640 × 1.5 = 960 by 600.
    return renderer::surface_create(int64_t(std::ceil(W * scale)), int64_t(std::ceil(H * scale)));
  }
  // Paints the tree into a frame and ends it.
  static void draw(renderer::Context* r, renderer::Frame* f, ui::Context* ctx, renderer::Surface* s) {
    // Frames are begun, painted and ended in this order against the same surface, so a move can
    // reuse what it already holds.
    renderer::begin(r, f, s);
    ui::context_paint(ctx, f);
    ASSERT_TRUE(renderer::end(r, f));
  }
};

TEST_P(Raster_Test, Scrolled_Frame_Equals_A_Fresh_Full_Raster) {
  const float scale = GetParam().scale;
  // The renderer's scale sets the device pixels the view's moves are measured in.
  renderer::set_scale(&d.renderer, scale);
  std::unique_ptr<renderer::Surface> target = surface(scale);
  pass();
  draw(&d.renderer, &d.frame, &d.ctx, target.get());
  // At 1.5, 7 and -23 give 10.5 and -34.5 device pixels, so only 40, 64 and 120 are whole there.
  for (float dy : {40.0f, 64.0f, 7.0f, -23.0f, 120.0f}) {
    SCOPED_TRACE(dy);
    d.wheel(50, 50, 0, dy);
    // This pass takes the wheel after its layout; the move is laid out next pass.
    pass();
    EXPECT_TRUE(ui::context_needs_frame(&d.ctx)) << "the scroll is laid out in the next pass";
    // Draws the frame before the move is laid out.
    draw(&d.renderer, &d.frame, &d.ctx, target.get());
    pass();
    // Draws the moved layout, where a pixel move can be used.
    draw(&d.renderer, &d.frame, &d.ctx, target.get());
    // A whole device shift is one with no fraction after scaling.
    const bool whole = std::fmod(double(dy) * scale, 1.0) == 0;
    EXPECT_EQ(d.frame.scroll.active, whole) << "the renderer moves pixels for whole device shifts only";
    const renderer::Stats& st = d.renderer.last_stats;
    if (whole) {
      EXPECT_EQ(st.full_raster_reason, renderer::Full_Raster_Reason::None);
      // A pixel move redraws fewer tiles than the whole frame.
      EXPECT_LT(st.dirty_tiles, st.tile_count);
    }

    // The same tree at the same offset, built and drawn by a fresh context.
    Driver fresh{Rect{0, W, 0, H}};
    fresh.ctx.motion_mode = ui::Motion_Mode::Off;
    renderer::set_scale(&fresh.renderer, scale);
    build_into(fresh);
    Scroll_Session* s = ui::context_scroll_session(&fresh.ctx, fresh.id({"view"}));
    // The fresh view is put at the same offset as the scrolled one, then built again to lay it out
    // there.
    s->scroll_y = s->target_y = ui::context_scroll_session(&d.ctx, d.id({"view"}))->scroll_y;
    build_into(fresh);
    std::unique_ptr<renderer::Surface> fresh_target = surface(scale);
    draw(&fresh.renderer, &fresh.frame, &fresh.ctx, fresh_target.get());
    // The fresh renderer has drawn one frame, and it was a full raster.
    EXPECT_EQ(fresh.renderer.last_stats.full_raster_frames, 1);
    int64_t differ = 0;
    // Every pixel of the moved frame must match the full raster.
    for (int64_t i = 0; i < target->w * target->h; ++i) differ += target->pixels[i] != fresh_target->pixels[i];
    EXPECT_EQ(differ, 0);
  }
}

// Three setups: scale 1 with reserved bars, 1.5 with overlay bars and a 2-unit inset, 2 with
// reserved bars and a 3-unit inset.
INSTANTIATE_TEST_SUITE_P(Scales, Raster_Test,
                         ::testing::Values(Raster_Case{1.0f, Scroll_Bar_Policy::Reserved, 0},
                                           Raster_Case{1.5f, Scroll_Bar_Policy::Overlay, 2},
                                           Raster_Case{2.0f, Scroll_Bar_Policy::Reserved, 3}));

}  // namespace

namespace {

// Identical rows with a separator line: any row drawn where another was looks
// the same, so only a move by the right amount leaves the right pixels.
void paint_uniform_rows(ui::Box* box, const ui::Painter& p, ui::Context*) {
  const Rect b = box->element.bounds;
  for (int64_t top = b.t; top < b.b; top += 20) {
    // Rows outside the clip are skipped, so only redrawn tiles are painted.
    if (top + 20 < p.clip.t || top > p.clip.b) continue;
    // A 19-unit body and a 1-unit separator per 20-unit row.
    ui::paint_fill(p, Rect{b.l, b.r, top, top + 19}, 0xFF304050, 0);
    ui::paint_fill(p, Rect{b.l, b.r, top + 19, top + 20}, 0xFFE0E0E0, 0);
  }
}

TEST(Scroll_Move_Since_Paint, Two_Layouts_Between_Paints_Move_By_Their_Sum) {
  const int64_t W = 256, H = 256;
  Driver d{Rect{0, W, 0, H}};
  ASSERT_TRUE(d.fonts);
  d.ctx.motion_mode = ui::Motion_Mode::Off;
  auto build = [&](ui::Element* root) {
    Scroll_View* v = ui::scroll_view_make(root, "view", vertical, Scroll_Bar_Policy::Overlay, 0);
    v->copy_scroll = true;
    ui::box_make(&v->element, "content", {W, 100 * 20}, {}, paint_uniform_rows, nullptr);
  };
  // Scale 1, so device pixels and units agree.
  auto surface = renderer::surface_create(W, H);
  auto draw = [&] {
    renderer::begin(&d.renderer, &d.frame, surface.get());
    ui::context_paint(&d.ctx, &d.frame);
    ASSERT_TRUE(renderer::end(&d.renderer, &d.frame));
  };
  d.pass(build);
  draw();
  Scroll_Session* s = ui::context_scroll_session(&d.ctx, d.id({"view"}));
  // Two passes before the next paint (the second one runs because the first
  // produced events): the content moves 7 units, then 13 more.
  s->scroll_y = s->target_y = 7;
  d.pass(build);
  s->scroll_y = s->target_y = 20;
  d.pass(build);
  // The session keeps only the last layout's change, 20 - 7 = 13.
  EXPECT_EQ(s->copy_dy, -13);  // the last layout's own change
  draw();
  ASSERT_TRUE(d.frame.scroll.active);
  // The frame's move spans both layouts since the last paint, 7 + 13 = 20.
  EXPECT_EQ(d.frame.scroll.dy, -20);  // what the pixels on screen need

  Driver fresh{Rect{0, W, 0, H}};
  fresh.ctx.motion_mode = ui::Motion_Mode::Off;
  fresh.pass(build);
  Scroll_Session* fs = ui::context_scroll_session(&fresh.ctx, fresh.id({"view"}));
  fs->scroll_y = fs->target_y = 20;
  // The fresh driver lays out directly at 20 for the reference raster.
  fresh.pass(build);
  auto fresh_surface = renderer::surface_create(W, H);
  renderer::begin(&fresh.renderer, &fresh.frame, fresh_surface.get());
  ui::context_paint(&fresh.ctx, &fresh.frame);
  ASSERT_TRUE(renderer::end(&fresh.renderer, &fresh.frame));
  int64_t differ = 0;
  // A move of the wrong amount would leave separators where the fresh raster has none.
  for (int64_t i = 0; i < W * H; ++i) differ += surface->pixels[i] != fresh_surface->pixels[i];
  EXPECT_EQ(differ, 0);
}

}  // namespace
