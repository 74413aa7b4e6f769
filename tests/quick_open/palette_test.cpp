// The palette's elements on the headless driver: keys in the query field,
// Enter and clicks on rows, group headers and the reveal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver.h"
#include "quick_open/quick_open.h"
#include "ui/scroll.h"

namespace quick_open {
namespace {

// Builds a Row with only its title, key and group set. The tests below find a row with an empty
// key as "row-" plus its title, such as "row-alpha", and a row keyed "a" as "row-a".
Row row_of(std::string_view title, std::string_view key = {}, std::string_view group = {}) {
  Row r;
  r.title = title;
  r.key = key;
  r.group = group;
  return r;
}

// Each test fills rows and options and then calls pass, so the next build sees them. State carries
// the palette's selection, query and open flag from one pass to the next.
struct Palette_Test : ::testing::Test {
  ui_test::Driver d;
  State state;
  std::vector<Row> rows;
  Options options;
  // Stays -1 when a pass's build returns -1, which the tests read as "nothing chosen".
  int64_t chosen = -1;
  std::vector<bool> tabs;  // the on_tab calls, `backward` each

  void SetUp() override {
    d.ctx.motion_mode = ui::Motion_Mode::Off;
    options.key = "palette";
    options.name = "Palette";
    options.placeholder = "Find";
    options.empty_text = "Nothing.";
    // A page of 3 is why Page_Down from row 0 lands on row 3 in the first test.
    options.page = 3;
    // Every test starts with the palette open, an empty query and row 0 selected.
    open(state, 0);
  }
  void titles(std::initializer_list<std::string_view> names) {
    rows.clear();
    for (std::string_view n : names) rows.push_back(row_of(n));
  }
  // One pass; the result of the build that sees the input queued before it.
  int64_t pass() {
    // The value is reset first, so an earlier pass's choice cannot leak into this one's result.
    chosen = -1;
    d.pass([&](ui::Element*) { chosen = build(&d.ctx, state, options, rows, int64_t(rows.size())); });
    return chosen;
  }
  // Queues the key, then runs two passes and returns the second pass's result, which is where the
  // tests read the chosen row.
  int64_t key(ui::Key k, ui::Modifiers m = {}) {
    d.key(k, m);
    pass();
    return pass();
  }
  ui::Element* row(std::string_view key) {
    // The path of element keys from the palette down to one entry of the results list, whether a
    // row, a group header or the empty text.
    return d.element({"palette", "shell", "card", "results-frame", "results", "list", key});
  }
  void click(std::string_view key) {
    ui::Element* e = row(key);
    ASSERT_NE(e, nullptr) << key;
    // Clicks the centre of the row's bounds from the last pass, so a pass must have laid the rows
    // out first.
    d.click((e->bounds.l + e->bounds.r) / 2, (e->bounds.t + e->bounds.b) / 2);
  }
};

TEST_F(Palette_Test, ArrowsWrapPagesClampAndTypingResets) {
  titles({"alpha", "beta", "gamma", "delta", "epsilon"});
  pass();
  pass();
  EXPECT_EQ(d.ctx.focused_id, d.id({"palette", "shell", "card", "query"}));
  // Up from row 0 wraps to row 4.
  key(ui::Key::Up);
  EXPECT_EQ(state.selection, 4);  // wraps to the last row
  key(ui::Key::Down);
  EXPECT_EQ(state.selection, 0);
  // Page_Down moves 3 rows from 0 to 3. The next one would reach 6 and is clamped to 4, the last
  // row.
  key(ui::Key::Page_Down);
  EXPECT_EQ(state.selection, 3);
  key(ui::Key::Page_Down);
  EXPECT_EQ(state.selection, 4);  // clamps
  ui::Modifiers shift;
  shift.set(ui::Modifier::Shift);
  key(ui::Key::Tab, shift);
  EXPECT_EQ(state.selection, 3);  // no tab handler: up one
  // Typing moves the selection back to the first row and leaves the palette open.
  d.text("a");
  pass();
  pass();
  EXPECT_EQ(state.query, "a");
  EXPECT_EQ(state.selection, 0);
  EXPECT_TRUE(state.open);
}

TEST_F(Palette_Test, EnterChoosesTheHighlightedRowAndCloses) {
  titles({"alpha", "beta", "gamma"});
  pass();
  key(ui::Key::Down);
  EXPECT_EQ(key(ui::Key::Enter), 1);
  EXPECT_FALSE(state.open);
  EXPECT_EQ(state.selection, 1);
}

TEST_F(Palette_Test, EnterWithoutRowsChoosesNothing) {
  // With no rows the list shows an "empty" entry, and Enter neither chooses nor closes.
  rows.clear();
  pass();
  EXPECT_NE(row("empty"), nullptr);
  EXPECT_EQ(key(ui::Key::Enter), -1);
  EXPECT_TRUE(state.open);
}

TEST_F(Palette_Test, DisabledRowIsNotChosenButAClickedOneIs) {
  titles({"alpha", "beta"});
  // Row 0 is both selected and disabled, so Enter returns -1. Clicking it also chooses nothing,
  // while clicking the enabled "beta" returns its index 1 and closes.
  rows[0].disabled = true;
  pass();
  pass();
  EXPECT_EQ(key(ui::Key::Enter), -1);
  EXPECT_TRUE(state.open);
  click("row-alpha");
  pass();
  EXPECT_EQ(pass(), -1);
  click("row-beta");
  pass();
  EXPECT_EQ(pass(), 1);
  EXPECT_FALSE(state.open);
}

TEST_F(Palette_Test, EscapeClosesAndKeepOpenRowsStay) {
  titles({"alpha"});
  // A keep_open row is still returned by Enter, but the palette stays open until Escape.
  rows[0].keep_open = true;
  pass();
  EXPECT_EQ(key(ui::Key::Enter), 0);
  EXPECT_TRUE(state.open);
  key(ui::Key::Escape);
  EXPECT_FALSE(state.open);
}

TEST_F(Palette_Test, TabGoesToTheHandler) {
  titles({"alpha", "beta"});
  options.user = &tabs;
  // The user pointer comes back unchanged, and each Tab appends its backward flag: false for Tab,
  // true for Shift+Tab. With a handler set, the selection does not move.
  options.on_tab = [](bool backward, void* user) { static_cast<std::vector<bool>*>(user)->push_back(backward); };
  pass();
  key(ui::Key::Tab);
  ui::Modifiers shift;
  shift.set(ui::Modifier::Shift);
  key(ui::Key::Tab, shift);
  EXPECT_EQ(tabs, (std::vector<bool>{false, true}));
  EXPECT_EQ(state.selection, 0);
}

TEST_F(Palette_Test, EqualTitlesNeedTheirOwnKeysAndGroupsHaveHeaders) {
  // The two rows titled "same" are told apart by keys "a" and "b". Each group name gets a "group-"
  // header; the second row has no group.
  rows = {row_of("same", "a", "first"), row_of("same", "b"), row_of("other", "", "second")};
  pass();
  EXPECT_NE(row("row-a"), nullptr);
  EXPECT_NE(row("row-b"), nullptr);
  EXPECT_NE(row("group-first"), nullptr);
  EXPECT_NE(row("group-second"), nullptr);
}

TEST_F(Palette_Test, RevealShowsTheRowWithItsGroupHeader) {
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back("row " + std::to_string(i));
  for (const std::string& n : names) rows.push_back(row_of(n));
  rows[9].group = "late";
  pass();
  pass();
  // The id of the results scroll area, whose scroll session holds the viewport and the target
  // offset.
  const int64_t scroll = d.id({"palette", "shell", "card", "results-frame", "results"});
  // The selection is set directly with reveal asked for, and two passes let the scroll area move.
  state.selection = 9;
  state.reveal = true;
  pass();
  pass();
  ui::Element* header = row("group-late");
  ui::Element* target = row("row-row 9");
  ASSERT_NE(header, nullptr);
  ASSERT_NE(target, nullptr);
  const ui::Scroll_Session* s = ui::context_scroll_session(&d.ctx, scroll);
  // Row 9 is the first row of group "late", so revealing it must bring its header into view as
  // well, not just the row.
  EXPECT_GE(header->bounds.t, s->viewport.t);
  EXPECT_LE(target->bounds.b, s->viewport.b);
  // Back to the first row: the offset returns to the top.
  state.selection = 0;
  state.reveal = true;
  pass();
  pass();
  EXPECT_EQ(s->target_y, 0);
}

}  // namespace
}  // namespace quick_open
