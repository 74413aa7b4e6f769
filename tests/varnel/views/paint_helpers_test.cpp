// The shared paint helpers: the hover and press tint, the accent glow's
// alpha, the backdrop band's clip, and the gliding focus ring of rows.
#include <gtest/gtest.h>

#include "ui/box.h"
#include "ui/panel.h"
#include "varnel/paint_fixture.h"
#include "varnel/views/common/paint_helpers.h"

namespace varnel {
namespace {

using varnel_test::Paint_Fixture;

// The empty subclass only gives these tests a suite name of their own over the shared paint
// fixture.
struct Paint_Helpers_Test : Paint_Fixture {};

TEST_F(Paint_Helpers_Test, CardTintFollowsPressAndHover) {
  ui::Box* box = nullptr;
  // One pass gives the box an element with live state, so each case below can set its hover and
  // press times directly before calling card_tint.
  pass([&](ui::Element* root) { box = ui::box_make(root, "card", {40, 40}, {}, nullptr, nullptr); });
  // Fixed here so the wanted colors below do not depend on whichever palette the fixture starts
  // with.
  app_palette.text_hi = 0xFF000000;  // ink
  struct Case {
    float hover, press;
    ui::Color want;
  } cases[] = {{0, 0, 0xFFFFFFFF}, {0, 1, 0xFFEDEDED}, {1, 0, 0xFFF6F6F6}, {1, 1, 0xFFEDEDED}};
  for (const Case& c : cases) {
    box->element.state->hover_t = c.hover;
    box->element.state->press_t = c.press;
    EXPECT_EQ(card_tint(&box->element, 0xFFFFFFFF), c.want) << c.hover << " " << c.press;
  }
}

TEST_F(Paint_Helpers_Test, GlowScalesTheAccentAlphaInSinglePrecision) {
  pass([](ui::Element*) {});
  // The alpha byte 0x28 is 40.
  app_palette.accent_faint = 0x28FF7A3D;  // ember_glow
  glow_paint(painter(), {10, 110, 10, 60}, 18, {10, 35}, 50, 1.4f);
  ASSERT_EQ(commands().size(), 1u);
  EXPECT_EQ(commands()[0].kind, renderer::Command_Kind::Radial_Gradient);
  // The inner stop scales the alpha by the 1.4 factor: 40 × 1.4 = 56, which is 0x38, with the
  // color channels kept.
  EXPECT_EQ(commands()[0].primary_color, 0x38FF7A3Du);
  // The outer stop keeps the color with alpha zero, so the glow fades to nothing at its radius.
  EXPECT_EQ(commands()[0].secondary_color, 0x00FF7A3Du);
  clear();
  // A zero radius and, on the next line, a rectangle whose left and right edges meet must each
  // record no command.
  glow_paint(painter(), {10, 110, 10, 60}, 18, {10, 35}, 0, 1.4f);  // no radius
  glow_paint(painter(), {10, 10, 10, 60}, 18, {10, 35}, 50, 1.4f);   // empty
  EXPECT_TRUE(commands().empty());
}

TEST_F(Paint_Helpers_Test, BandPaintsInsideTheClipAndRestoresIt) {
  pass([](ui::Element*) {});
  ui::Painter p = painter({0, 400, 0, 300});
  gradient_band_paint(p, {0, 400, 0, 300}, {100, 200, 50, 80});
  ASSERT_EQ(commands().size(), 2u);
  EXPECT_EQ(commands()[0].kind, renderer::Command_Kind::Linear_Gradient);
  EXPECT_EQ(commands()[1].kind, renderer::Command_Kind::Radial_Gradient);
  for (const renderer::Command& c : commands()) {
    // The clip's x of 100 and width of 100 come from the band's left and right edges, 100 and 200,
    // so both gradients are cut to the band.
    EXPECT_EQ(c.clip_x, 100);
    EXPECT_EQ(c.clip_width, 100);
  }
  // Once the helper returns, the frame's clip is back to the painter's full 400 by 300 rectangle.
  EXPECT_EQ(d.frame.clip_x, 0);
  EXPECT_EQ(d.frame.clip_y, 0);
  EXPECT_EQ(d.frame.clip_w, 400);
  EXPECT_EQ(d.frame.clip_h, 300);
  clear();
  // A band wholly outside the clip records nothing at all, not even commands that would be clipped
  // away.
  gradient_band_paint(p, {0, 400, 0, 300}, {500, 600, 0, 10});  // outside: nothing
  EXPECT_TRUE(commands().empty());
}

// Three ring owners in a column; the ring is painted for the focused one.
struct Glide_Test : Paint_Fixture {
  // Filled anew on every pass, so the pointers only hold for the frame just built.
  ui::Box* boxes[3] = {};
  static void ring_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx) {
    // The ring is drawn only for the focused box, and only when its user pointer is set, which is
    // true of the first two boxes alone.
    if (ctx->focused_id == box->element.id && box->user) focus_glide_paint(&box->element, painter, box->element.bounds);
  }
  void frame(float step = 0.016f) {
    pass(
        [&](ui::Element* root) {
          // The reset runs as the root's post-paint step, after every row has painted.
          root->control.paint_post = focus_glide_reset;
          ui::Element* column = &ui::panel_make(root, "column", false, ui::Spacing_Size::SM, ui::Spacing_Size::MD)->element;
          for (int i = 0; i < 3; ++i) {
            std::string_view key = i == 0 ? "a" : i == 1 ? "b" : "c";
            // The third box is not a card: it draws no ring.
            boxes[i] = ui::box_make(column, key, {200, 40}, {ui::Element_Flag::Tab_Stop}, ring_paint,
                                    i < 2 ? this : nullptr);
          }
        },
        step);
    // The pass's own commands are dropped and one paint is recorded, so ring() sees only this
    // frame.
    clear();
    d.paint();
  }
  ui::Rect ring() {
    for (const renderer::Command& c : commands())
      if (c.kind == renderer::Command_Kind::Rounded_Outline) return {c.x, c.x + c.width, c.y, c.y + c.height};
    return {};
  }
  void focus(int i) {
    d.ctx.focused_id = boxes[i]->element.id;
    d.ctx.focus_from_keyboard = true;
  }
  ui::Rect ring_of(int i) {
    ui::Rect b = boxes[i]->element.bounds;
    // The ring sits 2 px outside the box's bounds on every side.
    return {b.l - 2, b.r + 2, b.t - 2, b.b + 2};
  }
};

TEST_F(Glide_Test, RingGlidesFromRowToRow) {
  frame();
  focus(0);
  frame();
  EXPECT_EQ(ring(), ring_of(0));
  focus(1);
  // A zero step lets no time pass, so the ring has not left the old row yet.
  frame(0.0f);
  EXPECT_EQ(ring(), ring_of(0));  // the glide starts at the old ring
  // Three steps of 0.016 s, 0.048 s, leave the ring between the rows.
  for (int i = 0; i < 3; ++i) frame();
  ui::Rect mid = ring();
  EXPECT_GT(mid.t, ring_of(0).t);
  EXPECT_LT(mid.t, ring_of(1).t);
  for (int i = 0; i < 5; ++i) frame();  // 0.128 s in all
  EXPECT_EQ(ring(), ring_of(1));
}

TEST_F(Glide_Test, NoGlideAfterFocusPassedThroughANonCard) {
  frame();
  focus(0);
  frame();
  focus(2);
  frame();
  // With the third box focused, no outline is painted at all.
  EXPECT_EQ(ring(), ui::Rect{});
  focus(1);
  frame(0.0f);
  // Coming from a row that drew no ring, the new ring appears in place at once, even with no time
  // passing.
  EXPECT_EQ(ring(), ring_of(1));
}

TEST_F(Glide_Test, JumpsWithMotionOff) {
  // Motion is turned off both in the application state and in the context.
  state.motion_mode = ui::Motion_Mode::Off;
  d.ctx.motion_mode = ui::Motion_Mode::Off;
  frame();
  focus(0);
  frame();
  focus(1);
  frame(0.0f);
  // With motion off, a zero step already lands the ring on row 1.
  EXPECT_EQ(ring(), ring_of(1));
}

}  // namespace
}  // namespace varnel
