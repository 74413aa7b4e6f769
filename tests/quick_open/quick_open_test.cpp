#include <gtest/gtest.h>

#include "quick_open/quick_open.h"
#include "text/utf8.h"

namespace quick_open {
namespace {

TEST(ApplyStep, WrapsSinglesAndClampsPages) {
  struct Case {
    int64_t from, code, rows;
    bool edited;
    int64_t to;
  };
  const Case cases[] = {
      {4, 1, 5, false, 0},              // Down on the last row wraps
      {0, -1, 5, false, 4},             // Up on the first row wraps
      {4, step_page, 5, false, 4},      // Page Down on the last row stays
      {2, -step_page, 5, false, 0},     // Page Up from the third row
      {1, step_page, 30, false, 11},
      {3, 0, 5, true, 0},               // typing resets the highlight
      {3, 1, 5, true, 1},               // before the step applies
      {7, 0, 3, false, 2},              // clamped to the rows
      {2, 1, 0, false, 0},              // no rows
      {1, step_tab, 3, false, 2},       // Tab without a handler steps
      {0, -step_tab, 3, false, 2},      // and Shift+Tab wraps upward
  };
  for (const Case& c : cases) {
    State s;
    s.selection = c.from;
    apply_step(s, c.code, c.edited, c.rows, 10, false);
    EXPECT_EQ(s.selection, c.to) << c.from << " " << c.code;
  }
}

TEST(ApplyStep, TabGoesToTheHandlerAndEscapeCloses) {
  State s;
  s.open = true;
  s.selection = 1;
  Step_Result r = apply_step(s, -step_tab, false, 4, 10, true);
  EXPECT_TRUE(r.tab);
  EXPECT_TRUE(r.backward);
  EXPECT_EQ(s.selection, 1);
  apply_step(s, step_escape, false, 4, 10, true);
  EXPECT_FALSE(s.open);
}

TEST(OpenAndQuery, SelectsAllOfTheQuery) {
  State s;
  s.query = "old";
  open(s, 1);
  EXPECT_TRUE(s.open);
  EXPECT_TRUE(s.query.empty());
  EXPECT_EQ(s.selection, 1);
  EXPECT_TRUE(s.reveal);
  set_query(s, "caf\u00e9");
  EXPECT_EQ(s.caret[0], 5);
  EXPECT_EQ(s.caret[1], 0);
  EXPECT_TRUE(s.caret_pending);
}

TEST(Rank, PrefixSubstringLettersNone) {
  struct Case {
    std::string_view text, query;
    int64_t rank;
  };
  const Case cases[] = {
      {"api-server", "api", 0},  {"my-api", "api", 1},       {"a-p-i", "api", 2},
      {"web", "api", -1},        {"API-Server", "api", 0},   {"my api", " api ", 1},
      {"a-p-i", "a p", 2},       {"caf\u00e9-app", "caf\u00e9", 0}, {"CAF\u00c9", "caf\u00e9", 0},
      {"\u90fd", "\u00e9", -1},  {"anything", "", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(rank(c.text, c.query), c.rank) << c.text << " / " << c.query;
}

// Every byte measures 1 and "…" (three bytes) measures 1 too.
int64_t measure(std::string_view s) {
  int64_t w = 0;
  for (size_t i = 0; i < s.size();) {
    text::utf8_next(s, i);
    ++w;
  }
  return w;
}

TEST(Truncate, NeverSplitsACharacter) {
  EXPECT_EQ(truncate_end(measure, "hello", 5), "hello");
  EXPECT_EQ(truncate_end(measure, "hello", 4), "hel\u2026");
  EXPECT_EQ(truncate_end(measure, "h\u00e9llo", 3), "h\u00e9\u2026");
  EXPECT_EQ(truncate_end(measure, "hello", 0), "");
  EXPECT_EQ(truncate_end(measure, "", 9), "");
  EXPECT_EQ(truncate_start(measure, "/a/b/\u00e9c", 3), "\u2026\u00e9c");
  EXPECT_EQ(truncate_start(measure, "abc", 3), "abc");
  // Narrower than the ellipsis itself: nothing.
  auto wide_ellipsis = [](std::string_view s) { return s == "\u2026" ? int64_t(5) : measure(s); };
  EXPECT_EQ(truncate_end(wide_ellipsis, "hello", 4), "");
  for (int64_t w = 1; w < 8; ++w) {
    std::string cut = truncate_end(measure, "\u90fd\u90fd\u00e9\u00e9xx", w);
    EXPECT_TRUE(text::utf8_valid(cut)) << w;
    cut = truncate_start(measure, "\u90fd\u90fd\u00e9\u00e9xx", w);
    EXPECT_TRUE(text::utf8_valid(cut)) << w;
  }
}

}  // namespace
}  // namespace quick_open
