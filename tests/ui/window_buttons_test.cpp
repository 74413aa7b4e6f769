// Window buttons and the sliding filter strip on the headless driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "driver.h"
#include "ui/box.h"
#include "ui/window_buttons.h"

namespace {

using renderer::Command;
using renderer::Command_Kind;
using ui::Rect;
using ui::Window_Button_Kind;
using ui_test::Driver;

struct Window_Buttons_Fixture : ::testing::Test {
  Driver d;
  Rect parent_at{0, 800, 0, 40};
  std::vector<Window_Button_Kind> commands;
  ui::Window_Buttons* group = nullptr;
  ui::Window_Buttons* second = nullptr;

  // A plain function pointer with a user pointer is what window_chrome takes, so the fixture
  // passes itself and records each command.
  static void command(void* user, Window_Button_Kind kind) {
    static_cast<Window_Buttons_Fixture*>(user)->commands.push_back(kind);
  }
  void SetUp() override {
    d.ctx.window_chrome.buttons = true;
    d.ctx.window_chrome.user_data = this;
    d.ctx.window_chrome.command = command;
  }
  // Each pass builds the group, then tries a second group in the same strip; the tests expect that
  // second attempt to return null.
  void pass() {
    d.pass([&](ui::Element* root) {
      ui_test::Probe* strip = ui_test::probe(root, "strip", parent_at);
      group = ui::window_buttons_make(&strip->element, "window-buttons", 30);
      // buttons_in_top_bar is set only when a group was made.
      if (group) d.ctx.window_chrome.buttons_in_top_bar = true;  // as the menu bar does
      second = ui::window_buttons_make(&strip->element, "again", 30);
    });
  }
  Rect button(const char* key) { return d.element({"strip", "window-buttons", key})->bounds; }
};

TEST_F(Window_Buttons_Fixture, Sit_At_The_Right_End_Or_The_Left_Of_A_Narrow_Parent) {
  struct Case {
    Rect parent;
    int64_t x;
  };
  // The group is three 46-wide buttons, 138 in all. It sits flush right in an 800-wide parent, at
  // 800 - 138 = 662. A parent only 100 wide is too narrow, so the group starts at that parent's
  // left edge, 20.
  for (const Case& c : {Case{{0, 800, 0, 40}, 800 - 138}, Case{{20, 120, 0, 40}, 20}}) {
    parent_at = c.parent;
    pass();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(second, nullptr);  // one group per pass
    const Rect want[] = {{c.x, c.x + 46, 0, 30}, {c.x + 46, c.x + 92, 0, 30}, {c.x + 92, c.x + 138, 0, 30}};
    EXPECT_EQ(button("minimize"), want[0]);
    EXPECT_EQ(button("close"), want[2]);
    // window_chrome.bounds holds the same three rectangles, in the order minimize, maximize,
    // close.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.ctx.window_chrome.bounds[i], want[i]);
  }
}

TEST_F(Window_Buttons_Fixture, No_Group_Without_Drawn_Buttons_And_Empty_Chrome_Rectangles) {
  pass();
  // Turning the buttons off after a pass that drew them must reset every chrome rectangle to
  // empty, not leave the old ones.
  d.ctx.window_chrome.buttons = false;
  pass();
  EXPECT_EQ(group, nullptr);
  for (const Rect& r : d.ctx.window_chrome.bounds) EXPECT_EQ(r, Rect{});
}

TEST_F(Window_Buttons_Fixture, Close_Hover_And_Press_Colours) {
  const ui::Theme& t = d.ctx.theme;
  struct Case {
    float hover, press;
    uint32_t fill_alpha;  // 0: no fill
    ui::Color glyph;
  };
  // A full press gives a fill alpha of 0.8 × 255, truncated; hover alone gives full alpha.
  const uint32_t pressed = uint32_t(0.8f * 255.0f);
  // With hover and press both 0 there is no fill and the glyph uses text_hi; partial hover mixes
  // the glyph colour toward danger_text by the hover amount.
  const Case cases[] = {
      {0, 0, 0, t.text_hi},
      {1, 0, 255, t.danger_text},
      {1, 1, uint32_t(std::clamp(float(pressed) / 255.0f, 0.0f, 1.0f) * 255.0f), t.danger_text},
      {0.5f, 0, uint32_t(0.5f * 255.0f), ui::color_mix(t.text_hi, t.danger_text, 0.5f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "hover " << c.hover << " press " << c.press);
    pass();
    ui::Element_State* s = d.state(d.id({"strip", "window-buttons", "close"}));
    // The hover and press amounts are written straight into the close button's state, so paint
    // shows these values without any pointer events.
    s->hover_t = c.hover;
    s->press_t = c.press;
    const Rect b = button("close");
    std::vector<Command> fills, lines;
    for (const Command& cmd : d.paint()) {
      // A solid rectangle 46 wide at the close button's left edge counts as its fill.
      if (cmd.kind == Command_Kind::Solid_Rect && cmd.x == b.l && cmd.width == 46) fills.push_back(cmd);
      if (cmd.kind == Command_Kind::Line) lines.push_back(cmd);
    }
    if (c.fill_alpha == 0) {
      EXPECT_TRUE(fills.empty());
    } else {
      ASSERT_EQ(fills.size(), 1u);
      EXPECT_EQ(fills[0].primary_color, (t.danger_solid & 0xFFFFFF) | (c.fill_alpha << 24));
    }
    ASSERT_EQ(lines.size(), 3u);  // minimize's dash and the close cross
    // Three lines in paint order: minimize's dash, then the two strokes of the cross, so index 2
    // belongs to close.
    EXPECT_EQ(lines[2].primary_color, c.glyph);
  }
}

TEST_F(Window_Buttons_Fixture, Maximized_Shows_The_Restore_Glyph_And_Name) {
  for (bool maximized : {false, true}) {
    SCOPED_TRACE(maximized);
    d.ctx.window_chrome.maximized = maximized;
    pass();
    std::vector<Command> paths;
    for (const Command& c : d.paint())
      if (c.kind == Command_Kind::Path_Stroke) paths.push_back(c);
    ui::Element* max = d.element({"strip", "window-buttons", "maximize"});
    ui::Inspect_Properties props;
    max->control.inspect(max, &props);
    EXPECT_EQ(props.role, "button");
    EXPECT_EQ(props.name, maximized ? "Restore" : "Maximize");
    // Maximize draws one closed four-point path. Restore adds an open five-point path after it.
    ASSERT_EQ(paths.size(), maximized ? 2u : 1u);
    EXPECT_TRUE(paths[0].closed);
    EXPECT_EQ(paths[0].points_count, 4u);
    if (maximized) {
      EXPECT_FALSE(paths[1].closed);
      EXPECT_EQ(paths[1].points_count, 5u);
    }
  }
}

TEST_F(Window_Buttons_Fixture, Only_A_Whole_Click_Runs_The_Command) {
  pass();
  const Rect close = button("close"), min = button("minimize");
  // A press on close that is released over minimize must not run either command.
  d.press(close.l + 5, 10);
  d.release(min.l + 5, 10);
  pass();
  EXPECT_TRUE(commands.empty());
  d.click(close.l + 5, 10);
  pass();
  EXPECT_EQ(commands, std::vector<Window_Button_Kind>{Window_Button_Kind::Close});
}

}  // namespace
