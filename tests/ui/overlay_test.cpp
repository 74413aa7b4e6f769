// Overlays and popovers on the headless driver: placement, the open and close
// animation as painted, layers, dismissal and focus return, and painting.

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "driver.h"
#include "ui/context.h"
#include "ui/input.h"
#include "ui/overlay.h"
#include "ui/paint.h"

namespace {

using ui::Overlay;
using ui::Overlay_Options;
using ui::Popover_Placement;
using ui::Popover_Side;
using ui::Rect;
using ui_test::Driver;

// ---- placement ----

TEST(Popover_Placement, Sides_Flip_And_Clamp_Into_The_Viewport) {
  // Each case lists the placement as anchor, width, height, side and gap, and the expected bounds
  // as left, right, top, bottom in a 400 by 300 viewport. For "below", the anchor bottom 40 plus
  // the gap 4 gives a top of 44 and a bottom of 94. Near the bottom, 284 + 50 would pass 300, so
  // it opens above at 260 − 4 − 50 = 206. A 280-high popup fits neither way and is clamped to the
  // top. A side placement keeps the anchor's top. Negative sizes give an empty rectangle just past
  // the gap.
  const Rect v{0, 400, 0, 300};
  struct Case {
    const char* name;
    Popover_Placement p;
    Rect bounds;
  };
  const Case cases[] = {
      {"below", {{10, 60, 20, 40}, 100, 50, Popover_Side::Below, 4}, {10, 110, 44, 94}},
      {"below near the bottom opens above", {{10, 60, 260, 280}, 100, 50, Popover_Side::Below, 4},
       {10, 110, 206, 256}},
      {"below fitting neither way is clamped", {{10, 60, 100, 120}, 100, 280, Popover_Side::Below, 4},
       {10, 110, 0, 280}},
      {"above", {{10, 60, 200, 220}, 100, 50, Popover_Side::Above, 4}, {10, 110, 146, 196}},
      {"above near the top opens below", {{10, 60, 20, 40}, 100, 50, Popover_Side::Above, 4}, {10, 110, 44, 94}},
      {"right", {{10, 60, 20, 40}, 100, 50, Popover_Side::Right, 4}, {64, 164, 20, 70}},
      {"right near the edge opens left", {{300, 350, 20, 40}, 100, 50, Popover_Side::Right, 4},
       {196, 296, 20, 70}},
      {"left", {{300, 350, 20, 40}, 100, 50, Popover_Side::Left, 4}, {196, 296, 20, 70}},
      {"left near the edge opens right", {{10, 60, 20, 40}, 100, 50, Popover_Side::Left, 4}, {64, 164, 20, 70}},
      {"near the right edge slides left", {{350, 390, 20, 40}, 100, 50, Popover_Side::Below, 0},
       {300, 400, 40, 90}},
      {"larger than the viewport is cut", {{50, 60, 50, 60}, 900, 700, Popover_Side::Below, 0}, {0, 400, 0, 300}},
      {"negative sizes count as 0", {{50, 60, 50, 60}, -5, -5, Popover_Side::Below, 2}, {50, 50, 62, 62}},
  };
  // SCOPED_TRACE tags each failure with the case name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ui::popover_bounds(v, c.p), c.bounds);
  }
}

// ---- popovers ----

struct Popover_Fixture : ::testing::Test {
  // Each test gets its own 400 by 300 driver, and the popover state the application would own.
  Driver d{Rect{0, 400, 0, 300}};
  bool open = false;
  bool dismissed = false;
  Overlay* overlay = nullptr;
  // Not modal, with both escape and press-outside dismissal on, as the escape and outside-press
  // tests need.
  Overlay_Options options{false, true, true};
  // The same placement as the "below" case, so an open popup sits at {10, 110, 44, 94}.
  Popover_Placement placement{{10, 60, 20, 40}, 100, 50, Popover_Side::Below, 4};

  // The application: a button-like probe that owns the popover, and the
  // popover holding one focusable item.
  void pass(float step = 0.016f) {
    d.pass(
        [&](ui::Element* root) {
          ui_test::probe(root, "below", Rect{0, 400, 0, 300});
          ui_test::probe(root, "owner", Rect{10, 60, 20, 40}, {ui::Element_Flag::Tab_Stop});
          dismissed = ui::popover_make(&d.ctx, "menu", placement, open, options, &overlay);
          if (dismissed) open = false;
          if (overlay) ui_test::probe(&overlay->element, "item", {}, {ui::Element_Flag::Tab_Stop});
        },
        step);
  }
  // Looks the session up by the popover's id; null once it has expired.
  ui::Overlay_Session* session() {
    auto it = d.ctx.overlay_sessions.find(d.id({"menu"}));
    return it == d.ctx.overlay_sessions.end() ? nullptr : &it->second;
  }
};

// A popover that was never opened creates no element, no session and no layer.
TEST_F(Popover_Fixture, Nothing_Is_Built_Until_Opened) {
  pass();
  EXPECT_EQ(overlay, nullptr);
  EXPECT_FALSE(dismissed);
  EXPECT_EQ(session(), nullptr);
  EXPECT_TRUE(d.ctx.overlays.empty());
}

// With motion off the popover opens at progress 1 and is raised under the root. It registers one
// layer with escape dismissal, and its item takes the whole popup rectangle. Every painted command
// is fully opaque.
TEST_F(Popover_Fixture, Motion_Off_Opens_Fully_And_Closes_At_Once) {
  d.ctx.motion_mode = ui::Motion_Mode::Off;
  open = true;
  pass();
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->element.id, d.id({"menu"}));
  EXPECT_EQ(overlay->element.parent, d.ctx.root);
  EXPECT_EQ(overlay->popup_bounds, (Rect{10, 110, 44, 94}));
  EXPECT_EQ(overlay->progress, 1);
  EXPECT_TRUE(overlay->animated);
  ASSERT_EQ(d.ctx.overlays.size(), 1u);
  EXPECT_EQ(d.ctx.overlays[0].id, overlay->element.id);
  EXPECT_TRUE(d.ctx.overlays[0].dismiss_escape);
  EXPECT_EQ(d.element({"menu", "item"})->bounds, (Rect{10, 110, 44, 94}));
  for (const renderer::Command& c : d.paint()) EXPECT_EQ(c.alpha, 1);

  // In the closing pass the popover is still built, at progress 0 and disabled, and its layer is
  // gone; the following pass builds nothing.
  open = false;
  pass();
  ASSERT_NE(overlay, nullptr);  // still built in the pass that closes it
  EXPECT_EQ(overlay->progress, 0);
  EXPECT_TRUE(overlay->element.flags.has(ui::Element_Flag::Disabled));
  EXPECT_TRUE(d.ctx.overlays.empty());
  pass();
  EXPECT_EQ(overlay, nullptr);
}

// Progress rises 0.1 per 0.016 s, so a full opening takes 0.16 s. Commands painted before
// command_start belong to the rest of the tree and stay opaque, while the popover's own commands
// take the progress as alpha and drop by (1 − p) × 6, rounded to a whole pixel.
TEST_F(Popover_Fixture, Opening_Fades_In_And_Rises_Into_Place) {
  open = true;
  pass(0.016f);
  ASSERT_NE(overlay, nullptr);
  EXPECT_NEAR(session()->progress, 0.1, 1e-5);
  EXPECT_TRUE(ui::context_needs_frame(&d.ctx));
  size_t before = 0;
  {
    // Paint everything but the popover to find where its commands start.
    const std::vector<renderer::Command>& cmds = d.paint();
    before = size_t(overlay->command_start);
    ASSERT_GT(cmds.size(), before);
    for (size_t i = 0; i < before; ++i) EXPECT_EQ(cmds[i].alpha, 1);
    for (size_t i = before; i < cmds.size(); ++i) {
      EXPECT_NEAR(cmds[i].alpha, 0.1, 1e-5);
      EXPECT_NEAR(cmds[i].offset_y, 5, 1e-4);  // 5.4, on a whole pixel
    }
  }
  // After 0.08 s progress is 0.5: alpha 0.5, offset 3.
  for (int i = 0; i < 4; ++i) pass(0.016f);  // 0.08 s in all
  EXPECT_NEAR(session()->progress, 0.5, 1e-5);
  const std::vector<renderer::Command>& cmds = d.paint();
  for (size_t i = before; i < cmds.size(); ++i) {
    EXPECT_NEAR(cmds[i].alpha, 0.5, 1e-5);
    EXPECT_NEAR(cmds[i].offset_y, 3, 1e-4);
  }
  // Ten more passes reach progress 1, after which the context needs no more frames.
  for (int i = 0; i < 10; ++i) pass(0.016f);
  EXPECT_EQ(session()->progress, 1);
  EXPECT_FALSE(ui::context_needs_frame(&d.ctx));
}

// The slide lands on whole device pixels at every scale, so the renderer can
// draw every frame of it from the masks of the first.
TEST_F(Popover_Fixture, Opening_Slides_By_Whole_Device_Pixels) {
  // For each scale the popover is first closed for three 0.1 s passes so its session expires and
  // the next opening starts from 0. Each painted offset must be a whole number of device pixels
  // and within half a device pixel of (1 − p) × 6. At scale 1.25 and p = 0.1, 5.4 units is 6.75
  // device pixels, rounded to 7, giving 5.6 units.
  for (float scale : {1.0f, 1.25f, 1.5f, 2.0f}) {
    SCOPED_TRACE(scale);
    d.frame.scale = scale;
    open = false;
    for (int i = 0; i < 3; ++i) pass(0.1f);  // closed, and the session gone
    open = true;
    for (int n = 0; n < 12; ++n) {
      pass(0.016f);
      ASSERT_NE(overlay, nullptr);
      const float p = session()->progress;
      const std::vector<renderer::Command>& cmds = d.paint();
      for (size_t i = size_t(overlay->command_start); i < cmds.size(); ++i) {
        const double device = double(cmds[i].offset_y) * scale;
        EXPECT_NEAR(device, std::round(device), 1e-3) << "progress " << p;
        EXPECT_NEAR(cmds[i].offset_y, (1 - p) * 6, 0.5 / scale + 1e-4) << "progress " << p;
      }
    }
  }
}

TEST_F(Popover_Fixture, Closing_Fades_Out_Without_Input_Then_Goes) {
  d.ctx.motion_mode = ui::Motion_Mode::Off;
  open = true;
  pass();
  d.ctx.motion_mode = ui::Motion_Mode::Normal;
  open = false;
  pass(0.06f);
  ASSERT_NE(overlay, nullptr);
  EXPECT_NEAR(session()->progress, 0.5, 1e-5);
  EXPECT_TRUE(d.ctx.overlays.empty());
  // A closing popover takes no input: the press reaches what lies below.
  d.press(50, 60);
  pass(0.03f);
  EXPECT_EQ(d.take_log(), "down below");
  EXPECT_NEAR(session()->progress, 0.25, 1e-5);
  pass(0.03f);
  EXPECT_NEAR(session()->progress, 0, 1e-6);
  pass(0.016f);
  EXPECT_EQ(overlay, nullptr);
  // The session expires after a pass without it; the next opening starts at 0.
  pass(0.016f);
  EXPECT_EQ(session(), nullptr);
  open = true;
  pass(0.016f);
  EXPECT_NEAR(session()->progress, 0.1, 1e-5);
}

// Clicking the owner gives it focus; opening then records the owner as the place to return focus.
TEST_F(Popover_Fixture, Escape_Dismisses_Returns_Focus_And_Reports_Once) {
  d.ctx.motion_mode = ui::Motion_Mode::Off;
  pass();
  d.click(20, 30);  // focus the owner
  pass();
  ASSERT_EQ(d.ctx.focused_id, d.id({"owner"}));
  open = true;
  pass();
  EXPECT_EQ(session()->focus_return, d.id({"owner"}));
  // Escape with the item focused dismisses the popover, gives focus back to the owner and posts
  // one Dismissed event.
  d.ctx.focused_id = d.id({"menu", "item"});
  d.key(ui::Key::Escape);
  pass();
  EXPECT_EQ(d.ctx.focused_id, d.id({"owner"}));
  EXPECT_EQ(d.count_events(d.id({"menu"}), ui::Frame_Event_Kind::Dismissed), 1);
  // The owner learns it in the next pass, once.
  open = true;  // the owner still thinks it is open
  pass();
  EXPECT_TRUE(dismissed);
  EXPECT_FALSE(open);
  EXPECT_TRUE(d.ctx.overlays.empty());
  pass();
  EXPECT_FALSE(dismissed);
}

// The outside press dismisses the popover and is not delivered, so "below" gets no press and no
// click, only the release.
TEST_F(Popover_Fixture, Press_Outside_Dismisses_Returns_Focus_And_Is_Swallowed) {
  d.ctx.motion_mode = ui::Motion_Mode::Off;
  pass();
  d.click(20, 30);  // focus the owner
  pass();
  open = true;
  pass();
  d.ctx.focused_id = d.id({"menu", "item"});
  d.take_log();
  d.press(300, 250);
  d.release(300, 250);
  pass();
  EXPECT_EQ(d.take_log(), "up0 below");  // the release bubbles; no press, no click
  EXPECT_EQ(d.count_events(d.id({"menu"}), ui::Frame_Event_Kind::Dismissed), 1);
  EXPECT_EQ(d.ctx.focused_id, d.id({"owner"}));
  pass();
  EXPECT_TRUE(dismissed);
}

// Modal and not dismissible: the outside click is swallowed entirely, escape does nothing and the
// popover stays open.
TEST_F(Popover_Fixture, Modal_Popover_Swallows_Outside_Presses_Without_Closing) {
  d.ctx.motion_mode = ui::Motion_Mode::Off;
  options = Overlay_Options{true, false, false};
  open = true;
  pass();
  d.take_log();
  d.click(300, 250);
  d.key(ui::Key::Escape);
  pass();
  const std::string log = d.take_log();
  EXPECT_EQ(log.find("down"), std::string::npos) << log;
  EXPECT_EQ(log.find("click"), std::string::npos) << log;
  EXPECT_EQ(d.count_events(d.id({"menu"}), ui::Frame_Event_Kind::Dismissed), 0);
  pass();
  EXPECT_FALSE(dismissed);
  EXPECT_TRUE(open);
}

// A click inside the popup reaches the item as press, release and click, and dismisses nothing.
TEST_F(Popover_Fixture, Press_Inside_Reaches_The_Popover) {
  d.ctx.motion_mode = ui::Motion_Mode::Off;
  open = true;
  pass();
  d.take_log();
  d.click(50, 60);
  pass();
  EXPECT_EQ(d.take_log(), "down item; up0 item; click item");
  EXPECT_EQ(d.count_events(d.id({"menu"}), ui::Frame_Event_Kind::Dismissed), 0);
}

// With no options the popover is neither modal nor dismissible: points outside its popup fall
// through to "below", points inside reach the item, and a click outside leaves it open.
TEST_F(Popover_Fixture, Points_Outside_The_Popup_Reach_Elements_Below) {
  d.ctx.motion_mode = ui::Motion_Mode::Off;
  options = Overlay_Options{};  // neither modal nor dismissible
  open = true;
  pass();
  EXPECT_EQ(ui::overlay_find_by_point(&overlay->element, 300, 250), nullptr);
  EXPECT_EQ(ui::element_at_point(d.ctx.root, 300, 250), d.element({"below"}));
  EXPECT_EQ(ui::element_at_point(d.ctx.root, 50, 60), d.element({"menu", "item"}));
  d.take_log();
  d.click(300, 250);
  pass();
  EXPECT_EQ(d.take_log(), "down below; up0 below; click below");
  EXPECT_NE(overlay, nullptr);
}

// The overlay clips to its popup rectangle.
TEST_F(Popover_Fixture, Overlay_Clip_Is_Its_Popup_Bounds) {
  d.ctx.motion_mode = ui::Motion_Mode::Off;
  open = true;
  pass();
  EXPECT_EQ(overlay->element.clip, (Rect{10, 110, 44, 94}));
  // With the anchor far outside the viewport and no width, the clip is expected to be the default
  // empty Rect.
  placement.anchor = Rect{-500, -400, -500, -400};
  placement.width = 0;
  pass();
  EXPECT_EQ(overlay->element.clip, Rect{});
}

// ---- layers ----

TEST(Overlay_Layers, Later_Overlays_Are_Above_And_Tooltips_Above_All) {
  // The tooltip is made before the content and both popovers, so the test can check that raising
  // puts it last.
  Driver d{Rect{0, 400, 0, 300}};
  d.ctx.motion_mode = ui::Motion_Mode::Off;
  Overlay* a = nullptr;
  Overlay* b = nullptr;
  Overlay* tip = nullptr;
  auto build = [&](ui::Element* root) {
    // The tooltip is made first and by hand, as the tooltip widget would.
    tip = ui::element_make_in_scope<Overlay>(&d.ctx, root, "tip", {}, "Overlay");
    tip->tooltip = true;
    ui::overlay_init(&d.ctx, tip, Rect{0, 400, 0, 300}, {});
    ui_test::probe(root, "content", Rect{0, 400, 0, 300});
    ui::popover_make(&d.ctx, "a", Popover_Placement{{0, 10, 0, 10}, 200, 200, Popover_Side::Below, 0}, true,
                     {true, false, false}, &a);
    ui_test::probe(&a->element, "x");
    ui::popover_make(&d.ctx, "b", Popover_Placement{{50, 60, 50, 60}, 200, 200, Popover_Side::Below, 0}, true,
                     {false, true, true}, &b);
    ui_test::probe(&b->element, "y");
  };
  d.pass(build);
  // The overlays list keeps creation order: the tooltip, then a (modal), then b.
  ASSERT_EQ(d.ctx.overlays.size(), 3u);
  EXPECT_EQ(d.ctx.overlays[1].id, a->element.id);
  EXPECT_TRUE(d.ctx.overlays[1].modal);
  EXPECT_EQ(d.ctx.overlays[2].id, b->element.id);
  // Raised: the content first, then a, b, and the tooltip (hidden while another layer is open).
  ui::Element* root = d.ctx.root;
  // Raised overlays follow the content under the root in the order content, a, b, tooltip, and the
  // tooltip is hidden while another layer is open.
  EXPECT_EQ(root->children.head, d.element({"content"}));
  EXPECT_EQ(root->children.tail, &tip->element);
  EXPECT_EQ(tip->element.node.prev, &b->element);
  EXPECT_EQ(b->element.node.prev, &a->element);
  EXPECT_TRUE(tip->element.flags.has(ui::Element_Flag::Hidden));
  // Where a and b overlap, b is hit.
  EXPECT_EQ(ui::element_at_point(root, 100, 100), d.element({"b", "y"}));
  EXPECT_EQ(ui::element_at_point(root, 20, 20), d.element({"a", "x"}));
  // Escape closes the topmost only.
  d.key(ui::Key::Escape);
  d.pass(build);
  EXPECT_EQ(d.count_events(b->element.id, ui::Frame_Event_Kind::Dismissed), 1);
  EXPECT_EQ(d.count_events(a->element.id, ui::Frame_Event_Kind::Dismissed), 0);
}

// ---- painting ----

int surface_calls = 0;
void test_surface(const ui::Painter& p, Rect r, ui::Surface_Kind kind) {
  ++surface_calls;
  EXPECT_EQ(kind, ui::Surface_Kind::Popup);
  ui::paint_fill(p, r, 0xFF123456, 0);
}

// With no app background, the popover's commands start at 0: one shadow ring per unit of spread,
// then the fill and the outline, s + 2 in all. The outermost ring is offset by s plus the shadow's
// y offset, with a radius of s plus the large radius and alpha opacity / s. The innermost ring
// reaches the full shadow opacity.
TEST(Overlay_Paint, Default_Popup_Has_Shadow_Rings_Fill_And_Outline) {
  Driver d{Rect{0, 400, 0, 300}};
  d.ctx.motion_mode = ui::Motion_Mode::Off;
  d.ctx.theme.bg_app = 0;  // no background command
  Overlay* o = nullptr;
  d.pass([&](ui::Element*) {
    ui::popover_make(&d.ctx, "menu", Popover_Placement{{10, 60, 20, 40}, 100, 50, Popover_Side::Below, 4}, true, {},
                     &o);
  });
  const std::vector<renderer::Command>& cmds = d.paint();
  const ui::Theme& th = d.ctx.theme;
  int64_t s = th.overlay_shadow.spread;
  ASSERT_EQ(cmds.size(), size_t(s + 2));
  int64_t radius = th.radius[ui::Spacing_Size::LG];
  // Outermost ring first, growing more opaque inwards.
  EXPECT_EQ(cmds[0].x, 10 - s);
  EXPECT_EQ(cmds[0].y, 44 - s + th.overlay_shadow.offset_y);
  EXPECT_EQ(cmds[0].radius, s + radius);
  EXPECT_EQ(cmds[0].primary_color >> 24, uint32_t(th.overlay_shadow.opacity / float(s) * 255));
  EXPECT_EQ(cmds[s - 1].primary_color >> 24, uint32_t(th.overlay_shadow.opacity * 255));
  EXPECT_EQ(cmds[s].kind, renderer::Command_Kind::Rounded_Rect);
  EXPECT_EQ(cmds[s].primary_color, th.bg_ui);
  EXPECT_EQ(cmds[s + 1].kind, renderer::Command_Kind::Rounded_Outline);
  EXPECT_EQ(cmds[s + 1].primary_color, th.border_ui);
  EXPECT_EQ(o->command_start, 0);
}

// An overlay made directly with overlay_init paints only a fill and an outline, with no shadow.
// Once the theme has a surface painter, that single call replaces both.
TEST(Overlay_Paint, Plain_Overlay_Has_No_Shadow_And_A_Surface_Painter_Replaces_All) {
  Driver d{Rect{0, 400, 0, 300}};
  d.ctx.theme.bg_app = 0;
  auto build = [&](ui::Element* root) {
    Overlay* o = ui::element_make_in_scope<Overlay>(&d.ctx, root, "dialog", {}, "Overlay");
    ui::overlay_init(&d.ctx, o, Rect{50, 150, 50, 150}, {true, false, true});
  };
  d.pass(build);
  EXPECT_EQ(d.paint().size(), 2u);  // fill and outline
  d.ctx.theme.surface_paint = test_surface;
  d.pass(build);
  // The counter is reset after the pass, so it counts only the calls made by this paint.
  surface_calls = 0;
  const std::vector<renderer::Command>& cmds = d.paint();
  EXPECT_EQ(surface_calls, 1);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].primary_color, 0xFF123456u);
}

// overlay_init replaces the element's control hooks and queues the overlay for drawing. A new
// session remembers the focus at creation, starts fully shown and is neither visible nor animated.
TEST(Overlay_Init, New_Session_Remembers_The_Focus_And_Receivers_Are_Set) {
  Driver d{Rect{0, 400, 0, 300}};
  d.ctx.focused_id = 1234;
  Overlay* o = nullptr;
  d.pass([&](ui::Element* root) {
    o = ui::element_make_in_scope<Overlay>(&d.ctx, root, "dialog", {}, "Overlay");
    o->element.control.get_width = [](ui::Element*) -> int64_t { return 5; };
    ui::overlay_init(&d.ctx, o, Rect{50, 150, 50, 150}, {true, false, false});
    EXPECT_EQ(o->element.control.get_width, nullptr);
    EXPECT_EQ(o->element.control.layout, ui::overlay_layout);
    EXPECT_EQ(o->element.control.paint_post, nullptr);
    ASSERT_EQ(d.ctx.overlay_draw.size(), 1u);
    EXPECT_EQ(d.ctx.overlay_draw[0], o);
  });
  const ui::Overlay_Session& s = d.ctx.overlay_sessions.at(o->element.id);
  EXPECT_EQ(s.focus_return, 1234);
  EXPECT_EQ(s.progress, 1);
  EXPECT_FALSE(s.visible);
  EXPECT_FALSE(s.animated);
  // The dismissal of a plain overlay still gives the focus back.
  d.ctx.focused_id = 99;
  ui::overlay_dismiss(&d.ctx, o->element.id);
  EXPECT_EQ(d.ctx.focused_id, 1234);
  ui::overlay_dismiss(&d.ctx, 777);  // no session: only the event
  EXPECT_EQ(d.ctx.focused_id, 1234);
  EXPECT_EQ(d.count_events(777, ui::Frame_Event_Kind::Dismissed), 1);
}

}  // namespace
