/*
 * Checks the home screen's layout and painting through the test UI driver: page columns, the
 * stacking column, cards, event and project rows, headers, the weeks chart and stats rows. Each
 * test builds its elements in a lambda and runs it through d.pass twice before reading bounds. It
 * then compares element bounds with worked numbers, or scans the painted renderer commands for
 * shapes of a given kind and colour. Small helpers make fixed-height blocks, fetch bounds by path
 * and count focus rings. The Home_Elements fixture applies the app appearance to the driver
 * context with motion off.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "driver.h"
#include "ui/box.h"
#include "varnel/app/app.h"
#include "varnel/views/common/theme_apply.h"
#include "varnel/views/home/home_elements.h"
#include "varnel/views/home/stats_view.h"

namespace varnel {
namespace {

using renderer::Command_Kind;

// A fixed-height child for the page's arrangement.
ui::Element* block(ui::Element* parent, std::string_view key, int64_t height) {
  // Width 10 is only a starting size. H_Fill lets the block stretch across its column, so the
  // tests read widths from bounds.
  return &ui::box_make(parent, key, ui::Size{10, height}, {ui::Element_Flag::H_Fill}, nullptr, nullptr)->element;
}

ui::Rect bounds_of(ui_test::Driver& d, std::initializer_list<std::string_view> path) {
  ui::Element* e = d.element(path);
  // Returns an empty Rect when the path finds nothing, so a missing element fails the comparisons
  // instead of dereferencing null.
  return e ? e->bounds : ui::Rect{};
}

TEST(HomePage, OneColumnBelow860AndTwoFromIt) {
  struct Case {
    int64_t width;
    int64_t left_w, right_w;  // right_w 0: one column
  };
  // A 16 margin is kept on each side: 859 - 32 = 827 in one column. Two columns also take a 16
  // gap: 860 - 48 = 454 + 358, and 1280 - 48 = 689 + 543.
  const Case cases[] = {{859, 827, 0}, {860, 454, 358}, {1280, 689, 543}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    ui_test::Driver d(ui::Rect{0, c.width, 0, 2000});
    auto build = [&](ui::Element* root) {
      Home_Page* page = home_page_make(root);
      block(&page->element, "a", 100);
      block(&page->element, "b", 40);
      block(&page->element, "c", 50);
    };
    d.pass(build);
    d.pass(build);
    ui::Rect a = bounds_of(d, {"page", "a"}), b = bounds_of(d, {"page", "b"}), c3 = bounds_of(d, {"page", "c"});
    EXPECT_EQ(a.l, 16);
    EXPECT_EQ(a.r - a.l, c.left_w);
    EXPECT_EQ(a.t, 6);
    if (c.right_w == 0) {
      EXPECT_EQ(b.l, 16);
      // In one column, children follow each other with a 16 gap, starting from a top inset of 6.
      EXPECT_EQ(b.t, 6 + 100 + 16);
      EXPECT_EQ(c3.t, 6 + 100 + 16 + 40 + 16);
      // The arranged height is the last bottom plus a 16 gap and 2 more: 6 + 100 + 16 + 40 + 16 +
      // 50 + 16 + 2 = 246.
      EXPECT_EQ(home_page_arrange(d.element({"page"}), c.width, false), 6 + 100 + 16 + 40 + 16 + 50 + 16 + 2);
    } else {
      // The right column starts after the left width and a 16 gap, and ends 16 from the viewport's
      // right edge.
      EXPECT_EQ(b.l, 16 + c.left_w + 16);
      EXPECT_EQ(b.r - b.l, c.right_w);
      EXPECT_EQ(b.t, 6);
      EXPECT_EQ(c3.l, 16);  // third child back in the left column
      EXPECT_EQ(c3.t, 6 + 100 + 16);
      EXPECT_EQ(b.r, c.width - 16);
    }
  }
}

TEST(HomePage, SpanGoesUnderBothColumnsWhereverItStands) {
  ui_test::Driver d(ui::Rect{0, 1000, 0, 2000});
  auto build = [&](ui::Element* root) {
    Home_Page* page = home_page_make(root);
    block(&page->element, "a", 100);
    // The span is marked by its id after it is built, which keeps it out of the column placement.
    page->span = block(&page->element, "wide", 30)->id;  // second child, held back
    block(&page->element, "b", 200);
  };
  d.pass(build);
  d.pass(build);
  ui::Rect a = bounds_of(d, {"page", "a"}), b = bounds_of(d, {"page", "b"}), w = bounds_of(d, {"page", "wide"});
  EXPECT_GT(b.l, a.r);  // b went to the right column: the span does not count
  EXPECT_EQ(w.l, 16);
  EXPECT_EQ(w.r, 1000 - 16);
  // The span sits below the taller column (b, 200 high) plus a gap: 6 + 200 + 16 = 222.
  EXPECT_EQ(w.t, 6 + 200 + 16);
  // The total is 222 + 30 + 18, with the same 16 + 2 tail as a one-column page.
  EXPECT_EQ(home_page_arrange(d.element({"page"}), 1000, false), 6 + 200 + 16 + 30 + 18);
}

TEST(HomeColumn, StacksWithGaps) {
  ui_test::Driver d;
  auto build = [&](ui::Element* root) {
    Home_Column* col = home_column_make(root, "side");
    block(&col->element, "a", 10);
    block(&col->element, "b", 20);
    ui::Element* hidden = block(&col->element, "c", 30);
    hidden->flags.set(ui::Element_Flag::Hidden);
  };
  d.pass(build);
  d.pass(build);
  ui::Element* col = d.element({"side"});
  // The hidden child adds neither height nor a gap: 10 + 16 + 20 = 46, and b starts 10 + 16 = 26
  // below the column's top.
  EXPECT_EQ(col->control.get_height_for_width(col, 300), 10 + 16 + 20);
  EXPECT_EQ(bounds_of(d, {"side", "b"}).t - col->bounds.t, 26);
}

struct Home_Elements : ::testing::Test {
  ui_test::Driver d{ui::Rect{0, 300, 0, 600}};
  App_State state;
  void SetUp() override {
    d.ctx.motion_mode = ui::Motion_Mode::Off;
    appearance_apply(&d.ctx, state);
  }
};

// A title that would wrap to three lines is cut to two, with an ellipsis ending the second. The
// short card, with one line and no running text, is 82 high against 102 for the long one.
TEST_F(Home_Elements, ThreeLineTitleShowsTwoLines) {
  ASSERT_TRUE(d.fonts);
  std::string title = "A long title that keeps going well past what one line of the card can hold, and "
                      "then on past a second line, and then some more words for a third";
  auto build = [&](ui::Element* root) {
    ui::Element* col = &home_column_make(root, "col")->element;
    Home_Card* card = home_card_make(col, "card");
    card->title = title;
    card->running = "running";
    Home_Card* short_card = home_card_make(col, "short");
    short_card->title = "Short";
  };
  d.pass(build);
  d.pass(build);
  // The found element is read as the Home_Card built at that path.
  auto* card = reinterpret_cast<Home_Card*>(d.element({"col", "card"}));
  EXPECT_EQ(card->lines.count, 2);
  EXPECT_EQ(card->element.bounds.b - card->element.bounds.t, 102);
  EXPECT_NE(card->lines.data[1].find("…"), std::string_view::npos);
  auto* short_card = reinterpret_cast<Home_Card*>(d.element({"col", "short"}));
  EXPECT_EQ(short_card->lines.count, 1);
  EXPECT_EQ(short_card->element.bounds.b - short_card->element.bounds.t, 82);
}

// Outlines 2 wide in the ink colour: focus rings and the focus outline.
int ink_rings(const std::vector<renderer::Command>& commands) {
  int n = 0;
  for (const renderer::Command& c : commands)
    if (c.kind == Command_Kind::Rounded_Outline && c.line_width == 2 && c.primary_color == palette::ink()) ++n;
  return n;
}

TEST_F(Home_Elements, RightPressAsksForTheMenuAndClicksRingOnlyRows) {
  Project project;
  project.name = "app";
  Task task;
  task.path = "/w/app/docs/tasks/0007-x.md";
  task.label = "0007 — X";
  task.fields.id = 7;
  task.fields.title = "X";
  auto build = [&](ui::Element* root) {
    ui::Element* col = &home_column_make(root, "col")->element;
    Home_Card* card = home_card_make(col, "card");
    card->title = "Card";
    card->stale = true;  // no ember outline, so the only ink outline is a ring
    home_event_row_make(col, project, task, Home_Event_Kind::Finished, 60, true);
  };
  d.pass(build);
  d.pass(build);
  int64_t card = d.id({"col", "card"});
  // Event rows are keyed by their kind and the task's path.
  int64_t row = d.id({"col", "finished-/w/app/docs/tasks/0007-x.md"});
  ASSERT_NE(d.element(row), nullptr);
  ui::Rect cb = d.element(card)->bounds, rb = d.element(row)->bounds;

  // A right press and release asks for a context menu on the card without activating it.
  d.press(cb.l + 20, cb.t + 20, ui::Mouse_Button::Right);
  d.release(cb.l + 20, cb.t + 20, ui::Mouse_Button::Right);
  d.pass(build);
  EXPECT_EQ(d.count_events(card, ui::Frame_Event_Kind::Context_Menu_Requested), 1);
  EXPECT_EQ(d.count_events(card, ui::Frame_Event_Kind::Activated), 0);

  // A left click then activates the card, and focus lands on it after one more pass.
  d.click(cb.l + 20, cb.t + 20);
  d.pass(build);
  EXPECT_EQ(d.count_events(card, ui::Frame_Event_Kind::Activated), 1);
  d.pass(build);
  EXPECT_EQ(d.ctx.focused_id, card);
  EXPECT_EQ(ink_rings(d.paint()), 0);  // focus from a click: no ring on a card

  d.click(rb.l + 20, rb.t + 10);
  d.pass(build);
  EXPECT_EQ(d.count_events(row, ui::Frame_Event_Kind::Activated), 1);
  d.pass(build);
  EXPECT_EQ(d.ctx.focused_id, row);
  EXPECT_EQ(ink_rings(d.paint()), 1);  // an event row shows its focus however it came
}

// The running column of a project row: the colour of its number and the
// hollow circle of an all-stale project.
TEST_F(Home_Elements, ProjectRowRunningColumn) {
  ASSERT_TRUE(d.fonts);
  struct Case {
    int64_t running, stale;
    bool number, circle;
    ui::Color ink;
  };
  // All-stale (2 of 2) gives the number in ink2 and a hollow circle. Part-stale gives the number
  // in ember ink and no circle. No running tasks gives neither.
  const Case cases[] = {
      {2, 2, true, true, palette::ink2()},
      {2, 1, true, false, palette::ember_ink()},
      {0, 0, false, false, 0},
  };
  for (const Case& c : cases) {
    // Labels each case as running*10+stale: 22, 21 and 0.
    SCOPED_TRACE(c.running * 10 + c.stale);
    // Running and stale go in the second and third fields. The other fields are the same in each
    // case.
    Home_Project counts{0, c.running, c.stale, 0, 3, 1};
    auto build = [&](ui::Element* root) { home_project_row_make(root, "row", "app", counts, false, true); };
    d.pass(build);
    d.pass(build);
    ui::Rect b = d.element({"row"})->bounds;
    bool number = false, circle = false;
    for (const renderer::Command& cmd : d.paint()) {
      // Only glyph runs starting between 230 and 190 pixels left of the row's right edge count as
      // the running number.
      if (cmd.kind == Command_Kind::Glyph_Run && cmd.x >= b.r - 230 && cmd.x < b.r - 190 && b.r - b.l > 0) {
        number = true;
        EXPECT_EQ(cmd.primary_color, c.ink);
      }
      // Any 1-wide outline counts as the circle.
      if (cmd.kind == Command_Kind::Rounded_Outline && cmd.line_width == 1) circle = true;
    }
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(circle, c.circle);
  }
}

TEST_F(Home_Elements, HeaderAndMoreButtonInspect) {
  auto build = [&](ui::Element* root) {
    home_header_make(root, "header", "Running now", "3", Home_Dot::Status, "in-progress",
                     ui::Text_Font{renderer::Face::Sans_Bold, ui::Spacing_Size::SM}, 38, 0);
    home_more_make(root, "more", "2 more in app");
  };
  d.pass(build);
  ui::Element* h = d.element({"header"});
  ui::Inspect_Properties props;
  h->control.inspect(h, &props);
  EXPECT_EQ(props.role, "heading");
  EXPECT_EQ(props.value, "3");
  // The header takes its height from the 38 passed in, and its tone from the "in-progress" status
  // string.
  EXPECT_EQ(h->control.get_height(h), 38);
  EXPECT_EQ(reinterpret_cast<Home_Header*>(h)->tone, Status_Tone::In_Progress);
  auto* more = reinterpret_cast<ui::Box*>(d.element({"more"}));
  EXPECT_EQ(more->inspect_props.name, "2 more in app");
  EXPECT_EQ(more->preferred.h, 24);
}

// The bars of the weeks chart: a small week beside a big one keeps a
// 4-pixel bar; an empty week is a 2-pixel rule.
TEST_F(Home_Elements, WeeksChartBars) {
  // Weeks after the third stay 0.
  std::array<int64_t, stats_week_count> weeks = {};
  weeks[0] = 1;
  weeks[1] = 100;
  weeks[2] = 50;
  auto build = [&](ui::Element* root) { stats_weeks_make(root, "weeks", weeks, "6 Jan"); };
  d.pass(build);
  d.pass(build);
  ui::Rect b = d.element({"weeks"})->bounds;
  std::vector<int64_t> heights;
  int64_t rules = 0;
  for (const renderer::Command& c : d.paint()) {
    if (c.primary_color != palette::ink() || c.kind == Command_Kind::Glyph_Run) continue;
    // Every bar stands on the same baseline, 56 below the chart top.
    EXPECT_EQ(c.y + c.height, b.t + 56);
    heights.push_back(c.height);
  }
  for (const renderer::Command& c : d.commands())
    if (c.primary_color == palette::rule() && c.height == 2) ++rules;
  // Bars scale to the largest week: 100 gets 40 and 50 gets 20. The week of 1 would get 0.4 and is
  // raised to 4.
  EXPECT_EQ(heights, (std::vector<int64_t>{4, 40, 20}));
  // Each empty week is drawn as a 2-high rule instead of a bar.
  EXPECT_EQ(rules, stats_week_count - 3);
  ui::Inspect_Properties props;
  d.element({"weeks"})->control.inspect(d.element({"weeks"}), &props);
  // The inspect value lists each week's count in order, separated by spaces.
  EXPECT_EQ(props.value, "1 100 50 0 0 0 0 0 0 0 0 0");
}

// A row's bar: proportional to its share, at least 6 long when the share is
// positive, a small rule for none, and left out when there is no room.
TEST_F(Home_Elements, StatsRowBars) {
  struct Case {
    int64_t width;
    float share;
    std::string_view note;
    int64_t length;  // 0: the rule; -1: nothing
  };
  // Room = value edge - left - 172: 300 - 10 - 172 = 118 without a note.
  const Case cases[] = {
      {300, 1.0f, "", 118}, {300, 0.5f, "", 59}, {300, 0.01f, "", 6}, {300, 0.0f, "", 0},
      {300, 1.0f, "3 tasks", 54}, {240, 1.0f, "3 tasks", -1},
  };
  // 0.5 of 118 is 59. 0.01 gives 1.18, which is raised to the 6 minimum. 0 draws the rule. With
  // the note the expected room is 54, which is 64 less. At width 240 the same cut from 240 - 10 -
  // 172 = 58 leaves no room, so no bar is drawn.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " " + std::to_string(c.share));
    // Only the viewport changes between cases, and the same driver is reused.
    d.viewport = ui::Rect{0, c.width, 0, 600};
    auto build = [&](ui::Element* root) { stats_row_make(root, "row", "easy", "2", c.note, c.share, false, false); };
    d.pass(build);
    d.pass(build);
    int64_t length = -1;
    for (const renderer::Command& cmd : d.paint()) {
      // The last matching command wins: an ink rounded rectangle gives the bar's length, a
      // rule-coloured solid rectangle gives 0, and neither leaves -1.
      if (cmd.kind == Command_Kind::Rounded_Rect && cmd.primary_color == palette::ink()) length = cmd.width;
      if (cmd.kind == Command_Kind::Solid_Rect && cmd.primary_color == palette::rule()) length = 0;
    }
    EXPECT_EQ(length, c.length);
  }
}

}  // namespace
}  // namespace varnel
