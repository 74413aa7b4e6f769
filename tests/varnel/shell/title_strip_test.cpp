// The title strip's painters, asserted on their recorded commands: the
// filter icon in each of its states, and the die that turns after a pick and
// stands upright again once its turn is over, leaving the frame's rotation as
// it found it.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/box.h"
#include "ui/motion.h"
#include "ui/panel.h"
#include "varnel/paint_fixture.h"
#include "varnel/shell/title_strip.h"

namespace varnel {
namespace {

using varnel_test::Paint_Fixture;
using varnel_test::project_from;

// Paints the title strip's filter and pick icons straight into the fixture's recorder and checks
// each command's kind, colour, points and rotation. make builds one 28-pixel tab-stop box in a
// row, then overwrites five palette slots with the distinct constants here, so a recorded colour
// tells which slot it came from. colours, of and points read back the commands of one kind in
// recording order and a stroke's slice of the frame's path points. Each case clears the recorder
// and calls the painter once, so the read-back covers that call alone.
constexpr ui::Color surface_c = 0xFF101010, wash_c = 0xFF202020, shade_c = 0xFF303030, ink_c = 0xFF404040,
                    ink2_c = 0xFF505050;

struct Title_Strip_Paint_Test : Paint_Fixture {
  ui::Box* box = nullptr;

  void SetUp() override {
    Paint_Fixture::SetUp();
    use({project_from("app", {{.id = 1, .area = "ui"}, {.id = 2}})}, 0);
  }
  void make(std::string_view key, ui::Box_Paint paint) {
    pass([&](ui::Element* root) {
      ui::Element* row = &ui::panel_make(root, "row", true, ui::Spacing_Size::LG, ui::Spacing_Size::LG)->element;
      box = ui::box_make(row, key, {28, 28}, {ui::Element_Flag::Tab_Stop}, paint, &state);
    });
    // Colours told apart, set after the pass's appearance.
    app_palette.surface = surface_c;
    app_palette.bg_hover = wash_c;
    app_palette.bg_active = shade_c;
    app_palette.text_hi = ink_c;
    app_palette.text_low = ink2_c;
  }
  // The box's midpoint as floats; bounds 10..38 give x 24.
  renderer::Vec2 centre() const {
    const ui::Rect b = box->element.bounds;
    return {float(b.l + b.r) / 2, float(b.t + b.b) / 2};
  }
  std::vector<ui::Color> colours(renderer::Command_Kind kind) {
    std::vector<ui::Color> out;
    for (const renderer::Command& c : commands())
      if (c.kind == kind) out.push_back(c.primary_color);
    return out;
  }
  std::vector<renderer::Vec2> points(const renderer::Command& c) {
    const auto& all = d.frame.prepared.path_points;
    return {all.begin() + c.points_offset, all.begin() + c.points_offset + c.points_count};
  }
  std::vector<const renderer::Command*> of(renderer::Command_Kind kind) {
    std::vector<const renderer::Command*> out;
    for (const renderer::Command& c : commands())
      if (c.kind == kind) out.push_back(&c);
    return out;
  }
};

// With no area filter, hover or an open filter row swaps the resting surface pill for wash and
// ink2 lines for ink; a set filter overrides both with an ink pill and surface lines. Keyboard
// focus adds one ink ring and keeps the resting colours.
TEST_F(Title_Strip_Paint_Test, FilterIconStates) {
  make("filter", filter_icon_paint);
  struct Case {
    const char* what;
    bool filtered, open;
    float hover;
    bool keyboard;
    std::vector<ui::Color> fills;  // the pill, then the open row's shade
    ui::Color lines;
  };
  const Case cases[] = {
      {"resting", false, false, 0, false, {surface_c}, ink2_c},
      {"hovered", false, false, 1, false, {wash_c}, ink_c},
      {"row open, no filter", false, true, 0, false, {wash_c, shade_c}, ink_c},
      {"filter set, row closed", true, false, 0, false, {ink_c}, surface_c},
      {"filter set, row open", true, true, 0, false, {ink_c}, surface_c},
      {"filter set, hovered", true, false, 1, false, {ink_c}, surface_c},
      {"keyboard focus", false, false, 0, true, {surface_c}, ink2_c},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // "ui" is the area task 1 carries.
    memory().filter.area = c.filtered ? "ui" : "";
    state.filter_row.open = c.open;
    // hover_t is set directly, 0 or 1, without moving a pointer.
    box->element.state->hover_t = c.hover;
    d.ctx.focused_id = c.keyboard ? box->element.id : 0;
    d.ctx.focus_from_keyboard = c.keyboard;
    clear();
    filter_icon_paint(box, painter(), &d.ctx);
    EXPECT_EQ(colours(renderer::Command_Kind::Rounded_Rect), c.fills);
    EXPECT_EQ(colours(renderer::Command_Kind::Path_Stroke), std::vector<ui::Color>(3, c.lines));
    const std::vector<const renderer::Command*> rings = of(renderer::Command_Kind::Rounded_Outline);
    ASSERT_EQ(rings.size(), c.keyboard ? 1u : 0u);
    if (c.keyboard) {
      const ui::Rect b = box->element.bounds;
      EXPECT_EQ(rings[0]->primary_color, ink_c);
      // Around the button grown by 3, its 2-pixel line centred 1 pixel inside that.
      EXPECT_EQ(rings[0]->x, b.l - 3 + 1);
      // For a 28-pixel button the ring starts 2 left of it and is 32 wide.
      EXPECT_EQ(rings[0]->width, b.r - b.l + 6 - 2);
      EXPECT_FLOAT_EQ(rings[0]->line_width, 2);
    }
  }
  // Three lines narrowing downwards, 4 pixels apart.
  const renderer::Vec2 m = centre();
  // These strokes come from the last case's paint. Each row is {y offset, half length}: the top
  // line spans m.x - 6 to m.x + 6 at m.y - 4, the bottom one only 3 wide at m.y + 4.
  const std::vector<const renderer::Command*> lines = of(renderer::Command_Kind::Path_Stroke);
  const float rows[][2] = {{-4, 6}, {0, 3.75f}, {4, 1.5f}};
  for (int i = 0; i < 3; ++i) {
    const std::vector<renderer::Vec2> p = points(*lines[size_t(i)]);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_FLOAT_EQ(p[0].x, m.x - rows[i][1]);
    EXPECT_FLOAT_EQ(p[1].x, m.x + rows[i][1]);
    EXPECT_FLOAT_EQ(p[0].y, m.y + rows[i][0]);
    EXPECT_FLOAT_EQ(p[1].y, m.y + rows[i][0]);
    EXPECT_FLOAT_EQ(lines[size_t(i)]->line_width, 1.5f);
  }
}

// The tumble motion's value is the die's own rotation, used as it stands and not added to the
// frame's 0.25, so "half way" expects exactly pi, and a full turn is drawn as 0. The motion is
// never reset between cases, so "never picked" must run before the first snap.
TEST_F(Title_Strip_Paint_Test, DieTurnsWhileTumblingAndStandsUprightAtAFullTurn) {
  make("pick", pick_icon_paint);
  const int64_t tumble = ui::element_id_for(&box->element, "tumble");
  const renderer::Vec2 m = centre();
  struct Case {
    const char* what;
    bool track;
    float value;
    float rotation;  // of every command of the die
  };
  const Case cases[] = {
      {"never picked", false, 0, 0},
      {"half way", true, 3.1415927f, 3.1415927f},
      {"just started", true, 0.5f, 0.5f},
      {"full turn", true, 6.2831855f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.track) ui::motion_snap(&d.ctx, tumble, c.value);
    // Set again every case, so a painter that failed to restore them would show in the next case
    // too.
    d.frame.rotation = 0.25f;
    d.frame.pivot = {5, 7};
    clear();
    pick_icon_paint(box, painter(), &d.ctx);
    // The die itself: the outline and three pips, turned about its centre.
    const std::vector<const renderer::Command*> outline = of(renderer::Command_Kind::Path_Stroke);
    const std::vector<const renderer::Command*> pips = of(renderer::Command_Kind::Path_Fill);
    ASSERT_EQ(outline.size(), 1u);
    ASSERT_EQ(pips.size(), 3u);
    for (const renderer::Command* k : {outline[0], pips[0], pips[1], pips[2]}) {
      EXPECT_FLOAT_EQ(k->rotation, c.rotation);
      EXPECT_FLOAT_EQ(k->pivot.x, m.x);
      EXPECT_FLOAT_EQ(k->pivot.y, m.y);
    }
    // The points are the upright die's; the rotation alone turns it.
    const std::vector<renderer::Vec2> p = points(*outline[0]);
    // Twenty closed points; the first and the eleventh sit at opposite corners, 7 across and 12
    // down, so the shape the points give stands upright.
    ASSERT_EQ(p.size(), 20u);
    EXPECT_TRUE(outline[0]->closed);
    EXPECT_NEAR(p[0].x, m.x + 3.5f, 1e-4);
    EXPECT_NEAR(p[0].y, m.y - 6.0f, 1e-4);
    EXPECT_NEAR(p[10].x, m.x - 3.5f, 1e-4);
    EXPECT_NEAR(p[10].y, m.y + 6.0f, 1e-4);
    // Pips on the diagonal, 3 apart, each a 10-point path starting 1.25 right of its centre.
    const renderer::Vec2 centres[] = {{m.x - 3, m.y - 3}, {m.x, m.y}, {m.x + 3, m.y + 3}};
    for (int i = 0; i < 3; ++i) {
      const std::vector<renderer::Vec2> pip = points(*pips[size_t(i)]);
      ASSERT_EQ(pip.size(), 10u);
      EXPECT_NEAR(pip[0].x, centres[i].x + 1.25f, 1e-4);
      EXPECT_NEAR(pip[0].y, centres[i].y, 1e-4);
    }
    // The surface under it is not turned, and the frame is left as found.
    for (const renderer::Command& k : commands())
      if (k.kind == renderer::Command_Kind::Rounded_Rect) {
        EXPECT_FLOAT_EQ(k.rotation, 0.25f);
      }
    EXPECT_FLOAT_EQ(d.frame.rotation, 0.25f);
    EXPECT_FLOAT_EQ(d.frame.pivot.x, 5);
    EXPECT_FLOAT_EQ(d.frame.pivot.y, 7);
  }
}

}  // namespace
}  // namespace varnel
