/*
 * Tests the plan canvas in two parts: first the geometry helpers that fit columns to a strip, size
 * the canvas, curve an edge and band a rounded corner, then a chain card on the headless driver
 * built through steps_frame_make, with its columns, scrolling strip, rule and edges. The driver
 * tests build the same tree with pass(), mostly run it twice before checking, and read back bounds
 * or paint commands. SetUp gives the global palette known colours so painted commands can be
 * matched by colour, and TearDown resets it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "driver.h"
#include "ui/box.h"
#include "ui/panel.h"
#include "ui/scroll.h"
#include "varnel/views/common/theme_apply.h"
#include "varnel/views/plan/plan_canvas.h"

namespace varnel {
namespace {

// Columns are 236 wide with 64 between and a margin of 12 each side: 2*12 + 3*236 + 2*64 = 860
// fits three, 859 only two, and any strip down to 0 still gets one column.
TEST(PlanCanvasGeometry, ColumnsThatFitTheStrip) {
  struct Case {
    int64_t strip, columns;
  } fitting[] = {{2 * 12 + 3 * 236 + 2 * 64, 3}, {2 * 12 + 3 * 236 + 2 * 64 - 1, 2}, {2 * 12 + 236, 1},
                 {100, 1}, {0, 1}};
  for (const Case& c : fitting) EXPECT_EQ(plan_columns_fitting(c.strip, 12), c.columns) << c.strip;
  // The cases match the room left after margins and gaps shared over the columns, capped at 236
  // and floored at 120: 2*12 + 2*150 + 64 = 388 over two gives (388 - 24 - 64) / 2 = 150, while
  // 2*12 + 50 gets 120 and the strip must scroll; zero columns also give 120.
  struct Width_Case {
    int64_t canvas, columns, width;
  } widths[] = {
      {2 * 12 + 236, 1, 236},          // one full column
      {5000, 2, 236},                  // never wider than a column
      {2 * 12 + 150, 1, 150},          // narrowed to the room
      {2 * 12 + 2 * 150 + 64, 2, 150},  // two share it
      {2 * 12 + 50, 1, 120},           // the least width; the strip scrolls
      {0, 0, 120},
  };
  for (const Width_Case& c : widths)
    EXPECT_EQ(plan_fit_column_width(c.canvas, 12, c.columns), c.width) << c.canvas << " " << c.columns;
}

TEST(PlanCanvasGeometry, WidthCurveAndDot) {
  // The width is the margins plus the columns at a 300 pitch less one gap: five columns give 5*236
  // + 4*64 = 1436 inside the margins, and no margin with no columns gives 0.
  EXPECT_EQ(plan_canvas_width(12, 1), 2 * 12 + 236);
  EXPECT_EQ(plan_canvas_width(12, 5), 2 * 12 + 1436);
  EXPECT_EQ(plan_canvas_width(0, 0), 0);

  // Rects read l, r, t, b: the curve leaves the from-card's right edge at its middle height and
  // ends 4 short of the to-card's left edge at its middle height.
  const ui::Rect from{10, 246, 40, 100};  // right middle (246, 70)
  const ui::Rect to{310, 546, 140, 161};  // left middle less 4: (306, 150.5)
  // Point 12 is checked as halfway and point 24 as the end; (276, 110.25) is the average of (246,
  // 70) and (306, 150.5).
  const auto points = plan_edge_curve(from, to);
  EXPECT_FLOAT_EQ(points[0].x, 246);
  EXPECT_FLOAT_EQ(points[0].y, 70);
  EXPECT_EQ(points[24].x, 306.0f);
  EXPECT_EQ(points[24].y, 150.5f);
  // Halfway the curve passes the midpoint; it rises monotonically.
  EXPECT_NEAR(points[12].x, 276, 1e-3);
  EXPECT_NEAR(points[12].y, 110.25, 1e-3);
  for (size_t k = 1; k < points.size(); ++k) EXPECT_GE(points[k].y, points[k - 1].y) << k;
  // The dot is a 7-by-7 square around the end point, here with its top-left corner at (303, 147)
  // for (306, 150.5).
  const ui::Rect dot = plan_edge_dot(points[24]);
  EXPECT_EQ(dot.l, 303);
  EXPECT_EQ(dot.t, 147);
  EXPECT_EQ(dot.r - dot.l, 7);
  EXPECT_EQ(dot.b - dot.t, 7);
}

TEST(PlanCanvasGeometry, CornerBandsFollowTheRoundedCorner) {
  // The inset of every row near the bottom corner, written out.
  auto inset_of = [](ui::Rect card, int64_t y) {
    // The expected inset follows a circle of radius r, half the card width capped at 20, with k =
    // 0 on the bottom row: the row k up is pushed in by r - sqrt(r^2 - (r - k)^2), rounded up,
    // with the root clamped at 0.
    const double r = double(std::min<int64_t>((card.r - card.l) / 2, 20));
    const double k = double(card.b - 1 - y);
    return int64_t(std::ceil(r - std::sqrt(std::max(r * r - (r - k) * (r - k), 0.0))));
  };
  struct Case {
    const char* name;
    ui::Rect card, strip;
  };
  const Case cases[] = {
      {"strip edge to edge", {0, 400, 0, 200}, {0, 400, 60, 200}},
      {"strip 5 px inside the sides", {0, 400, 0, 200}, {5, 395, 60, 200}},
      {"strip ends above the corner's last rows", {0, 400, 0, 200}, {0, 400, 60, 190}},
      {"narrow card: radius half its width", {0, 24, 0, 200}, {0, 24, 60, 200}},
      {"strip starts inside the corner", {0, 400, 0, 200}, {0, 400, 190, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Plan_Corner_Bands bands = plan_corner_bands(c.card, c.strip);
    // a is how far the strip already sits in from the card's nearer side; rows whose corner inset
    // does not exceed it need no band and are skipped.
    const int64_t a = std::min(c.strip.l - c.card.l, c.card.r - c.strip.r);
    const int64_t r = std::min<int64_t>((c.card.r - c.card.l) / 2, 20);
    int i = 0;
    // Only rows within r of the card's bottom and inside the strip can be cut by the corner; each
    // must fall in the current band with the exact inset, and the index moves on at a band's last
    // row, so the bands cover these rows in order without gaps.
    for (int64_t y = std::max(c.card.b - r, c.strip.t); y < std::min(c.strip.b, c.card.b); ++y) {
      const int64_t want = inset_of(c.card, y);
      if (want <= a) continue;
      ASSERT_LT(i, bands.count) << y;
      const Plan_Corner_Band& band = bands.bands[size_t(i)];
      ASSERT_GE(y, band.top);
      ASSERT_LT(y, band.bottom);
      EXPECT_EQ(band.inset, want) << y;
      if (y + 1 == band.bottom) ++i;
    }
    // Every band is used, and neighbours never share an inset, so runs of rows with equal insets
    // are one band.
    EXPECT_EQ(i, bands.count);
    for (int b = 1; b < bands.count; ++b) EXPECT_NE(bands.bands[size_t(b)].inset, bands.bands[size_t(b - 1)].inset);
  }
  // With r = 20 the first corner row, y = 180, has k = 19: 20 - sqrt(400 - 1) is about 0.025,
  // which rounds up to 1.
  EXPECT_EQ(plan_corner_bands({0, 400, 0, 200}, {0, 400, 0, 200}).bands[0].inset, 1);
}

// A chain card with `columns` step columns in a window `width` wide.
struct Canvas_Test : ::testing::Test {
  // A 600-by-400 window is narrower than five columns, so the strip has room to scroll.
  ui_test::Driver d{{0, 600, 0, 400}};
  Plan_Canvas* canvas = nullptr;
  ui::Element* strip = nullptr;
  int columns = 5;
  bool no_header = false;
  std::vector<Plan_Edge> edges;

  void SetUp() override {
    d.ctx.motion_mode = ui::Motion_Mode::Off;
    // Known colours let the paint tests pick out the rule by border_subtle and tell the picked
    // edge, in text_hi, from the others.
    app_palette.text_hi = 0xFF101010;
    app_palette.text_low = 0xFF606060;
    app_palette.border_subtle = 0xFFE0E0E0;
  }
  // app_palette is global; resetting it keeps these colours out of other tests.
  void TearDown() override { app_palette = {}; }
  void pass() {
    d.pass([&](ui::Element* root) {
      ui::Panel* card = ui::panel_make(root, "chain", false, ui::Spacing_Size::None, ui::Spacing_Size::MD);
      card->element.flags.set(ui::Element_Flag::H_Fill);
      canvas = steps_frame_make(&card->element, no_header);
      // The canvas's parent is the strip that scrolls sideways; the strip's own parent is the
      // frame the tests measure it against.
      strip = canvas->element.parent;
      std::vector<ui::Element*> cards;
      for (int i = 0; i < columns; ++i) {
        ui::Panel* column = ui::panel_make(&canvas->element, ui::context_frame_text(&d.ctx, {"step-", std::to_string(i)}), false, ui::Spacing_Size::MD,
                                           ui::Spacing_Size::None);
        column->element.flags.set(ui::Element_Flag::H_Fill);
        // Odd columns hold two cards and even ones one, so five columns give seven cards, with
        // cards 1 and 2 both in column 1.
        for (int k = 0; k <= i % 2; ++k)
          cards.push_back(&ui::box_make(&column->element, ui::context_frame_text(&d.ctx, {"card-", std::to_string(k)}), {236, 60}, {}, nullptr, nullptr)->element);
      }
      edges.clear();
      // Edges need four cards; a one-column chain has a single card and draws no edges.
      if (cards.size() >= 4) {
        edges.push_back({cards[0], cards[1], true});   // picked, listed first
        edges.push_back({cards[0], cards[2], false});  // crosses it, drawn below
        edges.push_back({cards[3], cards[0], false});
      }
      plan_canvas_edges_set(canvas, edges);
    });
  }
};

TEST_F(Canvas_Test, ColumnsSitAtTheirPitch) {
  pass();
  pass();
  const int64_t room = d.ctx.theme.padding[ui::Spacing_Size::MD];
  EXPECT_EQ(canvas->element.bounds.r - canvas->element.bounds.l, plan_canvas_width(room, 5));
  const std::vector<ui::Element*> cols = ui_children(&canvas->element);
  ASSERT_EQ(cols.size(), 5u);
  for (size_t i = 0; i < cols.size(); ++i) {
    // Columns start one margin in and step by 300, the 236 width plus a 64 gap.
    EXPECT_EQ(cols[i]->bounds.l, canvas->element.bounds.l + room + 300 * int64_t(i));
    EXPECT_EQ(cols[i]->bounds.r - cols[i]->bounds.l, 236);
    EXPECT_EQ(cols[i]->bounds.t, canvas->element.bounds.t);  // a header: no room above
  }
  // The strip reaches over the card's side padding.
  ui::Element* card = d.element({"chain"});
  EXPECT_EQ(strip->bounds.l, card->bounds.l);
  EXPECT_EQ(strip->bounds.r, card->bounds.r);
  const ui::Element* frame = strip->parent;
  EXPECT_EQ(strip->bounds.t, frame->bounds.t);
  // The strip runs one margin below the frame, and the frame is as tall as the tallest column: two
  // 60-px cards with the MD gap between.
  EXPECT_EQ(strip->bounds.b, frame->bounds.b + room);
  EXPECT_EQ(frame->bounds.b - frame->bounds.t, 2 * 60 + d.ctx.theme.gap[ui::Spacing_Size::MD]);
}

// The strip, the card and the window above each ask for the canvas's height
// more than once in a layout; a long chain's cards are measured about once
// a pass all the same, not once per ask.
int card_measures = 0;
// Stands in for a card's height-for-width measure, counting each call and reporting 60 for any
// width.
int64_t card_height_counted(ui::Element*, int64_t) {
  ++card_measures;
  return 60;
}

TEST_F(Canvas_Test, EachCardIsMeasuredAboutOnceAPass) {
  // Forty columns make a chain long enough for measuring once per ask to show; the first pass
  // builds the usual cards and the counted pass then gives each column one counting box.
  columns = 40;
  pass();
  const auto count_pass = [&] {
    d.pass([&](ui::Element* root) {
      ui::Panel* card = ui::panel_make(root, "chain", false, ui::Spacing_Size::None, ui::Spacing_Size::MD);
      card->element.flags.set(ui::Element_Flag::H_Fill);
      canvas = steps_frame_make(&card->element, no_header);
      for (int i = 0; i < columns; ++i) {
        ui::Panel* column = ui::panel_make(&canvas->element, ui::context_frame_text(&d.ctx, {"step-", std::to_string(i)}),
                                           false, ui::Spacing_Size::MD, ui::Spacing_Size::None);
        ui::Box* box = ui::box_make(&column->element, "card", {236, 60}, {}, nullptr, nullptr);
        box->element.control.get_height_for_width = card_height_counted;
      }
    });
  };
  card_measures = 0;
  count_pass();
  // Between one and two measures per card over the pass, and the column takes the 60 the measure
  // reported.
  EXPECT_LE(card_measures, 2 * columns);
  EXPECT_GE(card_measures, columns);
  const ui::Element* column = ui_children(&canvas->element)[0];
  EXPECT_EQ(column->bounds.b - column->bounds.t, 60);
}

TEST_F(Canvas_Test, StripWheelStopsAtItsEnd) {
  pass();
  pass();
  ui::Scroll_Session* s = ui::context_scroll_session(&d.ctx, strip->id);
  const int64_t room = d.ctx.theme.padding[ui::Spacing_Size::MD];
  // The furthest the strip can scroll: the canvas width less the 600-wide window.
  const double end = double(plan_canvas_width(room, 5) - 600);
  // Wheel steps are given as dx then dy: one is taken only when mostly sideways and towards room
  // left to scroll; false hands it on.
  EXPECT_FALSE(plan_strip_wheel(strip, 10, 10)) << "a mostly vertical wheel goes to the map";
  EXPECT_FALSE(plan_strip_wheel(strip, 0, -30));
  EXPECT_FALSE(plan_strip_wheel(strip, -40, 0)) << "already at the start";
  EXPECT_TRUE(plan_strip_wheel(strip, 500, 20));
  EXPECT_EQ(s->target_x, 500);
  // A taken step sets the target and shows the scroll overlay in full.
  EXPECT_EQ(s->overlay_t, 1);
  // A step past the end is clamped to the end.
  EXPECT_TRUE(plan_strip_wheel(strip, 5000, 0));
  EXPECT_EQ(s->target_x, end);
  EXPECT_FALSE(plan_strip_wheel(strip, 50, 0)) << "at the end the wheel is handed on";

  // Through the toolkit: the sideways wheel scrolls the strip.
  s->target_x = 0;
  // A sideways wheel of 120 over a point inside the strip, with the target put back to 0, lands as
  // a target of 120 after one pass.
  d.wheel(300, 60, 120, 0);
  pass();
  EXPECT_EQ(s->target_x, 120);
}

TEST_F(Canvas_Test, OneStepFitsAndLooseCardHasNoRule) {
  columns = 1;
  no_header = true;
  pass();
  pass();
  const int64_t room = d.ctx.theme.padding[ui::Spacing_Size::MD];
  // With one column the canvas widens to the 600 window instead of staying at 2 * margin + 236.
  EXPECT_EQ(canvas->element.bounds.r - canvas->element.bounds.l, std::max<int64_t>(2 * room + 236, 600));
  EXPECT_FALSE(plan_strip_wheel(strip, 50, 0)) << "nothing to scroll in a wide card";
  // Without a header the column starts one margin down, and no 1-px rule is painted.
  EXPECT_EQ(ui_children(&canvas->element)[0]->bounds.t, canvas->element.bounds.t + room);
  for (const renderer::Command& c : d.paint())
    EXPECT_FALSE(c.kind == renderer::Command_Kind::Solid_Rect && c.height == 1) << "rule at y " << c.y;

  no_header = false;
  pass();
  int rules = 0;
  // With the header exactly one rule is painted, in border_subtle, 34 below the canvas top and one
  // margin in from its left.
  for (const renderer::Command& c : d.paint())
    if (c.kind == renderer::Command_Kind::Solid_Rect && c.height == 1 && c.primary_color == 0xFFE0E0E0) {
      ++rules;
      EXPECT_EQ(c.y, canvas->element.bounds.t + 34);
      EXPECT_EQ(c.x, canvas->element.bounds.l + room);
    }
  EXPECT_EQ(rules, 1);
}

TEST_F(Canvas_Test, PickedEdgesLieOnTop) {
  pass();
  pass();
  std::vector<float> widths;
  std::vector<uint32_t> colours;
  // Strokes come in drawing order: the two unpicked edges first at 1.5 in text_low's colour with a
  // lower alpha, then the picked one, though listed first, at 2.0 in text_hi, so it lies on top.
  for (const renderer::Command& c : d.paint())
    if (c.kind == renderer::Command_Kind::Path_Stroke) {
      widths.push_back(c.line_width);
      colours.push_back(c.primary_color);
    }
  ASSERT_EQ(widths.size(), 3u);
  EXPECT_EQ(widths[0], 1.5f);
  EXPECT_EQ(widths[1], 1.5f);
  EXPECT_EQ(widths[2], 2.0f);
  EXPECT_EQ(colours[0], 0x8C606060u);
  EXPECT_EQ(colours[2], 0xFF101010u);
}

}  // namespace
}  // namespace varnel
