// Buttons, links and check boxes on the headless driver: colours read from the
// recorded commands, underlines, toggling and sizes.

#include <gtest/gtest.h>

#include <vector>

#include "driver.h"
#include "ui/button.h"

namespace {

using renderer::Command;
using renderer::Command_Kind;
using ui::Button_Variant;
using ui::Color;
using ui::Rect;
using ui_test::Driver;

// Copies out the commands of one kind in the order they were painted, so a test can count and
// index them.
std::vector<Command> of_kind(const std::vector<Command>& all, Command_Kind kind) {
  std::vector<Command> out;
  for (const Command& c : all)
    if (c.kind == kind) out.push_back(c);
  return out;
}

// The colours that one button state should paint. fill is the flat colour or the bottom of the
// gradient, top is the gradient's top colour (0 where the variant is flat), and border is the
// outline.
struct Button_Colours {
  Color fill, top, border;
  bool gradient;
};

TEST(Button, Colours_By_Variant_Hover_And_Press) {
  Driver d;
  const ui::Theme& t = d.ctx.theme;
  auto mix = ui::color_mix;
  struct Case {
    Button_Variant variant;
    float hover, press;
    Button_Colours want;
  };
  // Primary and Danger at rest shade down to their solid colour from a top colour 55% of the way
  // from the solid to the hover colour.
  const Color primary_top = mix(t.accent_solid, t.accent_hover, 0.55f);
  const Color danger_top = mix(t.danger_solid, t.danger_hover, 0.55f);
  // Press decides the fill and hover decides the border. A half hover mixes the rest and hover
  // colours halfway, as the fifth row shows.
  const Case cases[] = {
      {Button_Variant::Default, 0, 0, {t.bg_ui, 0, t.border_ui, false}},
      {Button_Variant::Default, 1, 0, {t.bg_hover, 0, t.border_hover, false}},
      {Button_Variant::Default, 0, 1, {t.bg_active, 0, t.border_ui, false}},
      {Button_Variant::Default, 1, 1, {t.bg_active, 0, t.border_hover, false}},
      {Button_Variant::Default, 0.5f, 0, {mix(t.bg_ui, t.bg_hover, 0.5f), 0, mix(t.border_ui, t.border_hover, 0.5f), false}},
      {Button_Variant::Ghost, 0, 0, {t.bg_app, 0, t.border_ui, false}},
      {Button_Variant::Ghost, 1, 0, {t.bg_hover, 0, t.border_hover, false}},
      {Button_Variant::Ghost, 1, 1, {t.bg_active, 0, t.border_hover, false}},
      {Button_Variant::Primary, 0, 0, {t.accent_solid, primary_top, t.accent_hover, true}},
      {Button_Variant::Primary, 1, 0, {t.accent_hover, t.accent_hover, t.accent_solid, true}},
      {Button_Variant::Primary, 0, 1, {t.bg_active, t.bg_active, t.accent_hover, true}},
      {Button_Variant::Danger, 0, 0, {t.danger_solid, danger_top, t.danger_hover, true}},
      {Button_Variant::Danger, 1, 0, {t.danger_hover, t.danger_hover, t.danger_solid, true}},
      {Button_Variant::Danger, 1, 1, {t.bg_active, t.bg_active, t.danger_solid, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "variant " << int(c.variant) << " hover " << c.hover << " press " << c.press);
    // The key is the same in every case, so the state from the previous case carries over and is
    // overwritten just below.
    d.pass([&](ui::Element* root) { ui::button_make(root, "b", "Save", c.variant); });
    ui::Element_State* s = d.state(d.id({"b"}));
    // Written after the pass and before painting, so the paint sees these exact fade values rather
    // than values grown from real pointer movement.
    s->hover_t = c.hover;
    s->press_t = c.press;
    const std::vector<Command>& all = d.paint();
    if (c.want.gradient) {
      auto g = of_kind(all, Command_Kind::Linear_Gradient);
      ASSERT_EQ(g.size(), 1u);
      EXPECT_EQ(g[0].primary_color, c.want.top);
      // The top edge takes the primary colour and the fill is the secondary colour, so the fill
      // ends up at the bottom.
      EXPECT_EQ(g[0].secondary_color, c.want.fill);
      EXPECT_EQ(g[0].y2, g[0].y + g[0].height);  // top edge to bottom edge
      EXPECT_EQ(g[0].x2, g[0].x);
    } else {
      auto f = of_kind(all, Command_Kind::Rounded_Rect);
      ASSERT_EQ(f.size(), 1u);
      EXPECT_EQ(f[0].primary_color, c.want.fill);
    }
    auto o = of_kind(all, Command_Kind::Rounded_Outline);
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(o[0].primary_color, c.want.border);
  }
}

TEST(Button, Disabled_Primary_Is_Flat_Subtle) {
  Driver d;
  const ui::Theme& t = d.ctx.theme;
  d.pass([&](ui::Element* root) {
    // Disabled replaces the gradient with a flat subtle fill, a subtle border and the low text
    // colour.
    ui::button_make(root, "b", "Go", Button_Variant::Primary)->element.flags.set(ui::Element_Flag::Disabled);
  });
  const auto& all = d.paint();
  EXPECT_TRUE(of_kind(all, Command_Kind::Linear_Gradient).empty());
  auto f = of_kind(all, Command_Kind::Rounded_Rect);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].primary_color, t.bg_subtle);
  EXPECT_EQ(of_kind(all, Command_Kind::Rounded_Outline)[0].primary_color, t.border_subtle);
  EXPECT_EQ(of_kind(all, Command_Kind::Glyph_Run)[0].primary_color, t.text_low);
}

TEST(Button, Size_From_Label_And_Padding) {
  Driver d;
  ui::Button* b = nullptr;
  ui::Button* empty = nullptr;
  d.pass([&](ui::Element* root) {
    b = ui::button_make(root, "b", "Save", Button_Variant::Default);
    empty = ui::button_make(root, "e", "", Button_Variant::Default);
  });
  const int64_t label_w = ui::text_measure(&d.ctx, ui::Text_Style::Body, "Save", true).w;
  // The width is the label plus 16 on each side, so an empty label still gives 2 * 16 = 32.
  EXPECT_EQ(b->element.control.get_width(&b->element), label_w + 2 * 16);
  EXPECT_EQ(empty->element.control.get_width(&empty->element), 2 * 16);
  const int64_t ag = ui::text_measure(&d.ctx, ui::Text_Style::Body, "Ag", true).h;
  // The height is the "Ag" line plus 16, never less than 28. For example, a 10-pixel line gives
  // max(26, 28) = 28.
  EXPECT_EQ(b->element.control.get_height(&b->element), std::max<int64_t>(ag + 16, 28));
}

// Keyboard focus on the first tab stop of a build.
void tab_focus(Driver& d, const Driver::Build& build) {
  // The first pass builds the button so Tab has a stop to land on. The second pass handles the key
  // and builds with the focus in place.
  d.pass(build);
  d.key(ui::Key::Tab);
  d.pass(build);
}

std::vector<Command> rings(Driver& d) {
  std::vector<Command> out;
  // Only the RGB bits are compared, so an outline counts as a ring whatever its alpha.
  for (const Command& c : d.paint())
    if (c.kind == Command_Kind::Rounded_Outline && (c.primary_color & 0xFFFFFF) == (d.ctx.theme.focus_ring & 0xFFFFFF))
      out.push_back(c);
  return out;
}

TEST(Button, Ring_Sits_2_Pixels_Inside_And_Collapses_On_A_4_Pixel_Button) {
  struct Case {
    const char* name;
    Rect at;
    size_t rings;
  };
  // A Rect is left, right, top, bottom. The wide case is 100 by 30. The 4-pixel case has no width
  // left once 2 pixels are taken from each side.
  const Case cases[] = {{"wide", {10, 110, 10, 40}, 1}, {"4 px wide", {10, 14, 10, 40}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d;
    ui::Button* b = nullptr;
    auto build = [&](ui::Element* root) { b = ui::button_make(root, "b", "Save", Button_Variant::Default); };
    tab_focus(d, build);
    ASSERT_EQ(d.ctx.focused_id, d.id({"b"}));
    // Placed again after the build, so painting uses these bounds and not the ones the layout
    // gave.
    ui::element_arrange(&b->element, c.at);
    auto r = rings(d);
    ASSERT_EQ(r.size(), c.rings);
    if (c.rings) {
      // inset by 2, then the outline's own 1-pixel inset
      EXPECT_EQ(r[0].x, c.at.l + 3);
      EXPECT_EQ(r[0].y, c.at.t + 3);
      // For the wide case: 100 - 2 * 2 - 2 * 1 = 94.
      EXPECT_EQ(r[0].width, c.at.r - c.at.l - 6);
      EXPECT_EQ(r[0].line_width, 2);
    }
  }
}

TEST(Link, Underline_Is_1_Pixel_On_Hover_And_2_For_Keyboard_Focus) {
  struct Case {
    const char* name;
    bool hover, keyboard_focus, pointer_focus;
    int64_t height;  // 0: no underline
    bool ring_colour;
  };
  const Case cases[] = {
      {"at rest", false, false, false, 0, false},
      {"hovered", true, false, false, 1, false},
      {"keyboard focus", false, true, false, 2, true},
      {"keyboard focus and hovered", true, true, false, 2, true},
      {"focus from a press, pointer gone", false, false, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d;
    auto build = [&](ui::Element* root) {
      ui::link_make(root, "l", "Open the page");
    };
    d.pass(build);
    ui::Element* link = d.element({"l"});
    const Rect b = link->bounds;
    if (c.keyboard_focus) d.key(ui::Key::Tab);
    if (c.pointer_focus) {
      // The click focuses the link from the pointer. Moving 50 pixels past its bottom-right corner
      // then ends the hover, so neither underline shows.
      d.click(b.l + 2, b.t + 2);
      d.move(b.r + 50, b.b + 50);
    }
    if (c.hover) d.move(b.l + 2, b.t + 2);
    d.pass(build);
    std::vector<Command> lines;
    // An underline is a solid rect no more than 2 high whose bottom rests on the link's bottom
    // edge.
    for (const Command& cmd : d.paint())
      if (cmd.kind == Command_Kind::Solid_Rect && cmd.y + cmd.height == link->bounds.b && cmd.height <= 2)
        lines.push_back(cmd);
    if (c.height == 0) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].height, c.height);
    // Keyboard focus wins over hover: the line is 2 pixels in the ring colour even when the link
    // is also hovered.
    EXPECT_EQ(lines[0].primary_color, c.ring_colour ? d.ctx.theme.focus_ring : d.ctx.theme.accent_solid);
  }
}

TEST(Link, Space_Activates_Other_Keys_Travel_On) {
  Driver d;
  int activations = 0;
  auto build = [&](ui::Element* root) {
    ui_test::Probe* p = ui_test::probe(root, "outer");
    if (ui::link_make(&p->element, "l", "Docs")) ++activations;
  };
  d.pass(build);
  d.key(ui::Key::Tab);
  d.pass(build);
  // Space is taken by the focused link. B is not, so it goes up to the Probe around the link,
  // which records it in the log.
  d.key(ui::Key::Space);
  d.key(ui::Key::B);
  d.pass(build);
  d.pass(build);
  // The activation is reported in one build only, even though two more passes follow.
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(d.take_log(), "key" + std::to_string(int(ui::Key::B)) + " outer");
}

TEST(Checkbox, Click_Flips_The_Bool_And_Answers_Once) {
  Driver d;
  bool value = false;
  int toggles = 0;
  auto build = [&](ui::Element* root) {
    if (ui::checkbox_make(root, "c", "Wrap lines", &value)) ++toggles;
  };
  d.pass(build);
  const Rect b = d.element({"c"})->bounds;
  d.click(b.l + 5, b.t + 5);
  d.pass(build);
  EXPECT_TRUE(value);  // flipped during the dispatch, before the next build
  d.pass(build);
  d.pass(build);
  // The toggle is answered by the first build after the click and by no later one.
  EXPECT_EQ(toggles, 1);
  d.key(ui::Key::Enter);  // focused by the press
  d.pass(build);
  d.pass(build);
  EXPECT_FALSE(value);
  EXPECT_EQ(toggles, 2);
}

TEST(Checkbox, Empty_Label_Is_18_Wide_And_Box_Centred) {
  Driver d;
  bool value = true;
  ui::Element* e = nullptr;
  d.pass([&](ui::Element* root) {
    ui::checkbox_make(root, "c", "", &value);
    e = d.element({"c"});
  });
  // An empty label leaves only the box, 18 wide.
  EXPECT_EQ(e->control.get_width(e), 18);
  EXPECT_GE(e->control.get_height(e), 28);
  ui::element_arrange(e, {0, 18, 0, 40});
  auto boxes = of_kind(d.paint(), Command_Kind::Rounded_Rect);
  ASSERT_GE(boxes.size(), 1u);
  // (40 - 18) / 2 = 11, so the box is centred in the 40-high area. With the value true it is
  // filled with the accent colour.
  EXPECT_EQ(boxes[0].y, 11);
  EXPECT_EQ(boxes[0].primary_color, d.ctx.theme.accent_solid);
}

}  // namespace
