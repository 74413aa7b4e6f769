// Tooltips on the headless driver, timed by the UI clock of each pass.

#include <gtest/gtest.h>

#include <string>

#include "driver.h"
#include "ui/button.h"
#include "ui/tooltip.h"

namespace {

using ui::Rect;
using ui_test::Driver;

struct Tooltip_Fixture : ::testing::Test {
  Driver d;
  Rect owner_at{300, 400, 200, 230};
  std::string text = "Saves the file";
  bool select = false;  // the owner is an open select

  void pass(float step = 0.05f) {
    d.pass(
        [&](ui::Element* root) {
          ui_test::Probe* holder = ui_test::probe(root, "holder");
          ui::Element* owner = nullptr;
          if (select) {
            owner = ui::element_make_in_scope(&d.ctx, &holder->element, "owner", {ui::Element_Flag::Tab_Stop}, "Select");
            owner->state->checked = true;
          } else {
            owner = &ui::button_make(&holder->element, "owner", "Save", ui::Button_Variant::Default)->element;
          }
          holder->at = owner_at;
          ui::tooltip_overlay(owner, text);
        },
        step);
  }
  int64_t overlay_id() {
    char key[32];
    std::snprintf(key, sizeof key, "tooltip-%llx", (unsigned long long)d.id({"holder", "owner"}));
    return d.id({key});
  }
  bool shown() {
    auto it = d.ctx.overlay_sessions.find(overlay_id());
    return it != d.ctx.overlay_sessions.end() && it->second.visible;
  }
  ui::Overlay* overlay() { return reinterpret_cast<ui::Overlay*>(d.element(overlay_id())); }
  void hover() { d.move(owner_at.l + 5, owner_at.t + 5); }
};

TEST_F(Tooltip_Fixture, Hover_Waits_035_Seconds) {
  pass();
  hover();
  pass();  // the hover lands in this dispatch
  pass();  // the wait starts with this build
  for (int i = 0; i < 5; ++i) pass();
  EXPECT_FALSE(shown()) << "0.25 s";
  pass();
  EXPECT_FALSE(shown()) << "0.3 s";
  pass();
  EXPECT_TRUE(shown()) << "0.35 s";
  ui::Overlay* o = overlay();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->popup_bounds.b, owner_at.t - 6);  // above, gap[SM]
  EXPECT_TRUE(o->tooltip);
}

TEST_F(Tooltip_Fixture, Tab_Shows_At_Once_And_A_Press_Suppresses) {
  pass();
  d.key(ui::Key::Tab);
  pass();
  pass();
  EXPECT_TRUE(shown());
  // A press on the owner hides it while the pointer stays.
  d.click(owner_at.l + 5, owner_at.t + 5);
  pass();
  pass();
  EXPECT_FALSE(shown());
  for (int i = 0; i < 20; ++i) pass();
  EXPECT_FALSE(shown());
  // Leaving and coming back starts a new wait.
  d.move(10, 10);
  pass();
  pass();
  hover();
  pass();
  pass();
  EXPECT_FALSE(shown());
  for (int i = 0; i < 7; ++i) pass();
  EXPECT_TRUE(shown());
}

TEST_F(Tooltip_Fixture, Owner_At_The_Top_Edge_Gets_It_Below) {
  owner_at = {300, 400, 0, 20};
  pass();
  d.key(ui::Key::Tab);
  pass();
  pass();
  ASSERT_TRUE(shown());
  EXPECT_EQ(overlay()->popup_bounds.t, 20 + 6);
}

TEST_F(Tooltip_Fixture, Too_Wide_Text_Is_Cut_To_The_Window) {
  d.viewport = {0, 200, 0, 300};
  owner_at = {10, 60, 200, 230};
  text = std::string(80, 'W');
  pass();
  d.key(ui::Key::Tab);
  pass();
  pass();
  ASSERT_TRUE(shown());
  const Rect b = overlay()->popup_bounds;
  EXPECT_EQ(b.r - b.l, 200 - 2 * 8);
  bool cut = false;
  for (const renderer::Command& c : d.paint())
    if (c.kind == renderer::Command_Kind::Glyph_Run && c.has_clip) cut = c.clip_x + c.clip_width <= b.r;
  EXPECT_TRUE(cut);
}

TEST_F(Tooltip_Fixture, An_Open_Select_Shows_None) {
  select = true;
  pass();
  d.key(ui::Key::Tab);
  hover();
  pass();
  for (int i = 0; i < 10; ++i) pass();
  EXPECT_EQ(d.ctx.focused_id, d.id({"holder", "owner"}));
  EXPECT_FALSE(shown());
}

TEST_F(Tooltip_Fixture, Frames_Keep_Coming_While_Pending) {
  pass();
  hover();
  pass();
  for (int i = 0; i < 3; ++i) pass(0.016f);
  // Let the hover fade settle without moving the clock past the delay.
  for (int i = 0; i < 10; ++i) pass(0.001f);
  EXPECT_FALSE(shown());
  EXPECT_TRUE(ui::context_needs_frame(&d.ctx));
  text.clear();  // no tooltip asked for: nothing else moves
  pass(0.001f);
  EXPECT_FALSE(ui::context_needs_frame(&d.ctx));
}

}  // namespace
