// Dialogs on the headless driver: sizing, the open animation as painted, the
// Quake band, reopening, scrim defaults, motion off and first focus.

#include <gtest/gtest.h>

#include <vector>

#include "driver.h"
#include "ui/box.h"
#include "ui/button.h"
#include "ui/dialog.h"
#include "ui/panel.h"

namespace {

using renderer::Command;
using renderer::Command_Kind;
using ui::Dialog;
using ui::Dialog_Style;
using ui::Rect;
using ui::Size;
using ui_test::Driver;

// Tests dialogs through the headless driver: sizing from content, preferred size and window
// limits, the scrim and content as painted mid-animation, the Quake style's partial reveal and its
// hit testing, reopening while closing, Escape and Tab handling with focus return, motion turned
// off and an explicit first focus. Most tests use a fixture that rebuilds a button behind a dialog
// holding a panel with a filled box and two buttons on every pass, counting each dismissal that
// dialog_make reports. Animation states are checked by overwriting the overlay session's progress
// before painting.
constexpr ui::Color content_colour = 0xFF123456;

// Fills the box with a colour nothing else uses, so its paint commands can be picked out.
void content_paint(ui::Box* box, const ui::Painter& p, ui::Context*) {
  ui::paint_fill(p, box->element.bounds, content_colour, 0);
}

TEST(Dialog, Size_Comes_From_Content_Or_Preferred_Within_Limits) {
  struct Case {
    const char* name;
    Rect viewport;
    Size content;  // 0: the content reports nothing
    Size preferred;
    Rect want;
  };
  // In an 800x600 window 300x200 content is centred at (800 - 300) / 2 = 250; oversized content is
  // limited to 640 wide (80 % of 800) and 528 high; in a 50x50 window an 8 px margin each side
  // leaves 34x34.
  const Case cases[] = {
      {"content size, centred", {0, 800, 0, 600}, {300, 200}, {10, 10}, {250, 550, 200, 400}},
      {"no reported size takes preferred", {0, 800, 0, 600}, {0, 0}, {400, 300}, {200, 600, 150, 450}},
      {"wider than 80 % of the window", {0, 800, 0, 600}, {790, 590}, {0, 0}, {80, 720, 36, 564}},
      {"window less the margin is smaller", {0, 50, 0, 50}, {100, 100}, {0, 0}, {8, 42, 8, 42}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d(c.viewport);
    // Motion off so the dialog reaches its final bounds in the first pass.
    d.ctx.motion_mode = ui::Motion_Mode::Off;
    Dialog* dlg = nullptr;
    d.pass([&](ui::Element*) {
      ui::dialog_make(&d.ctx, "dlg", true, Dialog_Style::Centered, c.preferred, &dlg);
      if (c.content.w > 0)
        ui::box_make(&dlg->overlay.element, "content", c.content, {}, nullptr, nullptr);
      else
        ui::element_make_in_scope(&d.ctx, &dlg->overlay.element, "content", {});
    });
    EXPECT_EQ(dlg->overlay.popup_bounds, c.want);
  }
}

struct Dialog_Fixture : ::testing::Test {
  Driver d;
  bool open = true;
  int dismissals = 0;
  Dialog_Style style = Dialog_Style::Centered;
  Dialog* dlg = nullptr;
  // Any non-zero value makes build point the dialog's initial focus at the second button.
  int64_t initial_focus_key = 0;  // 0: the first tab stop; 1: the second button

  void build(ui::Element* root) {
    ui::button_make(root, "behind", "Behind", ui::Button_Variant::Default);
    // A true result means the dialog asked to be dismissed; the fixture counts it and closes the
    // dialog on the next pass.
    if (ui::dialog_make(&d.ctx, "dlg", open, style, {300, 200}, &dlg)) {
      ++dismissals;
      open = false;
    }
    // Once the closing animation ends no dialog is returned, and there is nothing to fill.
    if (!dlg) return;
    ui::Panel* p = ui::panel_make(&dlg->overlay.element, "content", false, ui::Spacing_Size::SM, ui::Spacing_Size::MD);
    ui::box_make(&p->element, "fill", {200, 100}, {}, content_paint, nullptr);
    ui::button_make(&p->element, "one", "One", ui::Button_Variant::Default);
    ui::button_make(&p->element, "two", "Two", ui::Button_Variant::Default);
    if (initial_focus_key) dlg->initial_focus = d.id({"dlg", "content", "two"});
  }
  void pass() {
    d.pass([this](ui::Element* root) { build(root); });
  }
  void settle() {
    // Thirty passes are enough for the open or close animation to finish in these tests.
    for (int i = 0; i < 30; ++i) pass();
  }
  ui::Overlay_Session& session() { return d.ctx.overlay_sessions[d.id({"dlg"})]; }
  // Paints with the session's progress set to `progress`.
  const std::vector<Command>& paint_at(float progress) {
    session().progress = progress;
    return d.paint();
  }
};

TEST_F(Dialog_Fixture, Centered_At_Half_Progress_Paints_Content_Half_Faded_4_Pixels_Lower) {
  settle();
  const auto& all = paint_at(0.5f);
  bool scrim = false, content = false;
  for (const Command& c : all) {
    if (c.kind == Command_Kind::Solid_Rect && c.width == 800 && c.height == 600 && (c.primary_color >> 24) != 0xFF) {
      scrim = true;
      // At half progress the scrim alpha is 0.48 * 0.5 * 255 = 61.2, truncated to 61 in the top
      // byte, with no extra alpha or offset on the command.
      EXPECT_EQ(c.primary_color, ui::Color(uint32_t(0.48f * 0.5f * 255.0f) << 24));  // theme scrim 0: black
      EXPECT_FLOAT_EQ(c.alpha, 1);
      EXPECT_FLOAT_EQ(c.offset_y, 0);
    }
    if (c.primary_color == content_colour) {
      content = true;
      EXPECT_FLOAT_EQ(c.alpha, 0.5f);
      // The content fades to half alpha and is drawn 4 px below its final place.
      EXPECT_FLOAT_EQ(c.offset_y, 4);
    }
  }
  EXPECT_TRUE(scrim);
  EXPECT_TRUE(content);
}

TEST_F(Dialog_Fixture, Scrim_Defaults_By_Style_And_Theme_Colour) {
  struct Case {
    Dialog_Style style;
    ui::Color theme_scrim;
    ui::Color want;
  };
  // Without a theme colour the scrim is black at 0.48 alpha for Centered and 0.38 for Quake; a
  // non-zero theme colour is used unchanged.
  const Case cases[] = {
      {Dialog_Style::Centered, 0, uint32_t(0.48f * 255.0f) << 24},
      {Dialog_Style::Quake, 0, uint32_t(0.38f * 255.0f) << 24},
      {Dialog_Style::Centered, 0x80102030, 0x80102030},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.style));
    style = c.style;
    d.ctx.theme.scrim = c.theme_scrim;
    settle();
    const Command& first_of_dialog = [&]() -> const Command& {
      for (const Command& cmd : paint_at(1))
        if (cmd.width == 800 && cmd.height == 600 && cmd.kind == Command_Kind::Solid_Rect && cmd.primary_color != d.ctx.theme.bg_app)
          return cmd;
      // If no such rect is painted, a default command is returned so the comparison fails instead
      // of reading past the loop.
      static Command none;
      return none;
    }();
    EXPECT_EQ(first_of_dialog.primary_color, c.want);
  }
}

TEST_F(Dialog_Fixture, Quake_Reveals_A_Band_And_Presses_Below_It_Pass_As_Outside) {
  style = Dialog_Style::Quake;
  settle();
  const Rect pb = dlg->overlay.popup_bounds;
  EXPECT_EQ(pb.t, 4);  // no top bar; quake_top 0 gives padding[XS]
  const ui::Overlay_Shadow& sh = d.ctx.theme.overlay_shadow;
  // At progress 0.5 the visible height is half of the panel height plus the shadow's offset and
  // spread, truncated to whole pixels.
  const int64_t vh = int64_t(float(sh.offset_y + sh.spread + (pb.b - pb.t)) * 0.5f);
  for (const Command& c : paint_at(0.5f)) {
    if (c.primary_color != content_colour) continue;
    ASSERT_TRUE(c.has_clip);
    EXPECT_GE(c.clip_y, pb.t);
    // Every content command is clipped to end where the revealed band ends.
    EXPECT_EQ(c.clip_y + c.clip_height, pb.t + vh);  // the box reaches below the band
  }
  // Hit testing follows the revealed half.
  session().progress = 0.5f;
  // Both the session and the overlay are set to half progress, so hit testing sees the half-open
  // state without another pass.
  dlg->overlay.progress = 0.5f;
  const int64_t x = (pb.l + pb.r) / 2;
  // Two pixels below the panel's middle is already outside the revealed band and hits nothing.
  EXPECT_EQ(ui::element_at_point(&dlg->overlay.element, x, pb.t + (pb.b - pb.t) / 2 + 2), nullptr);
  EXPECT_NE(ui::element_at_point(&dlg->overlay.element, x, pb.t + 2), nullptr);
  // A press on the hidden lower half while half open counts as outside.
  d.click(x, pb.b - 4);
  pass();  // built at half progress; the press lands in this dispatch
  pass();
  EXPECT_EQ(dismissals, 1);
  EXPECT_FALSE(open);
}

TEST_F(Dialog_Fixture, Reopening_While_Closing_Keeps_Progress_And_Gives_First_Focus_Again) {
  settle();
  const int64_t one = d.id({"dlg", "content", "one"});
  EXPECT_EQ(d.ctx.focused_id, one);
  d.key(ui::Key::Tab);
  pass();
  EXPECT_NE(d.ctx.focused_id, one);
  open = false;
  pass();
  pass();
  // Two passes into closing, progress must be strictly between 0 and 1 for the reopen check to
  // mean anything.
  const float closing = session().progress;
  EXPECT_GT(closing, 0);
  EXPECT_LT(closing, 1);
  open = true;
  pass();
  // Reopening continues from the current progress instead of restarting from zero, and focus goes
  // back to the first tab stop.
  EXPECT_GE(session().progress, closing);
  EXPECT_EQ(d.ctx.focused_id, one);
}

TEST_F(Dialog_Fixture, Escape_Dismisses_And_Focus_Returns) {
  // Starting closed lets one Tab focus the button behind, which is where focus must return later.
  open = false;
  pass();
  d.key(ui::Key::Tab);
  pass();
  const int64_t behind = d.id({"behind"});
  ASSERT_EQ(d.ctx.focused_id, behind);
  open = true;
  settle();
  EXPECT_NE(d.ctx.focused_id, behind);
  d.key(ui::Key::Tab);
  d.key(ui::Key::Tab);
  // Three Tabs with only two buttons inside would leave the dialog if Tab were not kept inside it.
  d.key(ui::Key::Tab);  // Tab stays inside the modal dialog
  pass();
  EXPECT_NE(d.ctx.focused_id, behind);
  d.key(ui::Key::Escape);
  pass();
  pass();
  EXPECT_EQ(dismissals, 1);
  EXPECT_EQ(d.ctx.focused_id, behind);
  settle();
  // After the close animation settles, dialog_make no longer returns a dialog.
  EXPECT_EQ(dlg, nullptr);
}

TEST_F(Dialog_Fixture, Motion_Off_Settles_Within_One_Pass) {
  d.ctx.motion_mode = ui::Motion_Mode::Off;
  pass();
  EXPECT_FLOAT_EQ(session().progress, 1);
  open = false;
  pass();
  EXPECT_FLOAT_EQ(session().progress, 0);
  pass();
  EXPECT_EQ(dlg, nullptr);
}

TEST_F(Dialog_Fixture, Initial_Focus_Overrides_The_First_Tab_Stop) {
  initial_focus_key = 1;
  pass();
  EXPECT_EQ(d.ctx.focused_id, d.id({"dlg", "content", "two"}));
}

}  // namespace
