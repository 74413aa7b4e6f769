// Value colours: the hue a value hashes to and its pull toward the base hue,
// the colour on dark and light backgrounds checked against the published
// HSLuv conversion, and the three ways values are painted.
#include <gtest/gtest.h>

#include <array>

#include "varnel/paint_fixture.h"
#include "varnel/views/common/value_colors.h"

namespace varnel {
namespace {

#include "varnel/value_colors_golden.inc"

using varnel_test::Paint_Fixture;

TEST(ValueColors, BaseHuePullsHalfwayByAtMostSixty) {
  struct Case {
    double hue, base, want;
  } cases[] = {{200, 30, 140}, {350, 10, 0}, {100, 120, 110}, {10, 350, 0}, {200, -1, 200}, {0, 180, 60}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(value_hue_pulled(c.hue, c.base), c.want) << c.hue << " " << c.base;
}

TEST(ValueColors, HuesAndColoursMatchThePublishedConversion) {
  paint_state_reset();
  constexpr ui::Color white = 0xFFFFFFFF, black = 0xFF000000;
  // 0x70 grey is just dark (luminance 0.162), 0x76 just light (0.181).
  struct Background {
    ui::Color color;
    bool dark;
  } backgrounds[] = {{0xFF1E1E1E, true}, {0xFFFFFFFF, false}, {0xFF707070, true}, {0xFF767676, false}};
  for (const Golden_Value& g : golden_values) {
    EXPECT_NEAR(value_hue(g.value), g.hue, 1e-9) << g.value;
    for (const Background& b : backgrounds) {
      ui::Color want = b.dark ? ui::ensure_contrast(g.on_dark, white, b.color, 4.5f)
                              : ui::ensure_contrast(g.on_light, black, b.color, 4.5f);
      EXPECT_EQ(value_color(g.value, b.color), want) << g.value << " on " << std::hex << b.color;
    }
  }
  // On the plain dark and light backgrounds the colours already read well.
  EXPECT_EQ(value_color("ui", 0xFF1E1E1E), golden_values[0].on_dark);
  EXPECT_EQ(value_color("ui", 0xFFFFFFFF), golden_values[0].on_light);
}

struct Values_Paint_Test : Paint_Fixture {
  void SetUp() override {
    Paint_Fixture::SetUp();
    pass([](ui::Element*) {});
    clear();
  }
  void paint_values(Value_Colors mode, int64_t right = 600) {
    paint_state().value_colors_mode = mode;
    std::array<std::string_view, 3> values{"ui", "", "backend"};
    values_paint(painter(), &d.ctx, {renderer::Face::Sans, ui::Spacing_Size::XS}, values, 100, right, 50, 0xFF111111,
                 0xFFFFFFFF, " \u00b7 ");
  }
};

TEST_F(Values_Paint_Test, OffPaintsOneJoinedText) {
  paint_values(Value_Colors::Off);
  ASSERT_EQ(texts(), std::vector<std::string>{"ui \u00b7 backend"});
  EXPECT_EQ(commands()[0].primary_color, 0xFF111111u);
}

TEST_F(Values_Paint_Test, TextPutsSeparatorsOnlyBetweenValues) {
  paint_values(Value_Colors::Text);
  ASSERT_EQ(texts(), (std::vector<std::string>{"ui", " \u00b7 ", "backend"}));
  EXPECT_EQ(text_command("ui")->primary_color, value_color("ui", 0xFFFFFFFF));
  EXPECT_EQ(text_command(" \u00b7 ")->primary_color, 0xFF111111u);
  EXPECT_EQ(text_command("backend")->primary_color, value_color("backend", 0xFFFFFFFF));
}

TEST_F(Values_Paint_Test, PillsAreCutOutsOfTheirColour) {
  paint_values(Value_Colors::Pills);
  ASSERT_EQ(count(renderer::Command_Kind::Rounded_Rect), 2);
  const renderer::Command& first = commands()[0];
  EXPECT_EQ(first.x, 100);
  EXPECT_EQ(first.y, 42);
  EXPECT_EQ(first.height, 16);
  EXPECT_EQ(first.primary_color, value_color("ui", 0xFFFFFFFF));
  EXPECT_EQ(text_command("ui")->x, 106);
  EXPECT_EQ(text_command("ui")->primary_color, 0xFFFFFFFFu);  // the background colour
  const renderer::Command* second = nullptr;
  for (const renderer::Command& c : commands())
    if (c.kind == renderer::Command_Kind::Rounded_Rect && c.x != 100) second = &c;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->x, first.x + first.width + 4);

  // Ten pixels of room leave nothing of a value.
  clear();
  EXPECT_EQ(value_paint(painter(), &d.ctx, {renderer::Face::Sans, ui::Spacing_Size::XS}, "backend", 100, 110, 50,
                        0xFF111111, 0xFFFFFFFF),
            0);
  EXPECT_TRUE(commands().empty());
}

}  // namespace
}  // namespace varnel
