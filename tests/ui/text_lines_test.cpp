/*
 * Checks hard line breaking and width-based wrapping of Body text. next_hard_line is tested on its
 * own first. A fixture then measures real text through the headless driver's context. Each measure
 * call runs text_lines_measure twice, once filling a line vector and once with none. Both heights
 * must match and equal one line height per line, so every wrapping case also checks the height
 * rule.
 */
#include <gtest/gtest.h>

#include "driver.h"
#include "ui/paint.h"
#include "ui/text_lines.h"

using namespace ui;
using ui_test::Driver;

namespace {

using Lines = std::vector<Text_Line>;

TEST(Hard_Lines, Breaks) {
  // end is where a line's content stops and next is where the following line begins; "\r\n" is
  // consumed as one break (end 1, next 3), and a start at or past the text's size comes back
  // unchanged in both fields (5 for a two-byte string).
  struct Case {
    std::string_view text;
    int64_t start, end, next;
  } cases[] = {
      {"ab", 0, 2, 2}, {"a\rb", 0, 1, 2}, {"a\r\nb", 0, 1, 3}, {"a\nb", 0, 1, 2}, {"ab", 2, 2, 2}, {"ab", 5, 5, 5},
      {"a\n\nb", 2, 2, 3},
  };
  for (const Case& c : cases) {
    Hard_Line h = next_hard_line(c.text, c.start);
    EXPECT_EQ(h.end, c.end) << c.text << " from " << c.start;
    EXPECT_EQ(h.next, c.next) << c.text << " from " << c.start;
  }
}

struct Lines_Fixture : ::testing::Test {
  Driver d;
  int64_t line_h = 0;
  void SetUp() override {
    ASSERT_TRUE(d.fonts);
    d.pass(nullptr);
    // The height of an empty Body string is taken as one line's height; every height check below
    // is a multiple of it.
    line_h = text_measure(&d.ctx, Text_Style::Body, "", false).h;
    ASSERT_GT(line_h, 0);
  }
  int64_t width(std::string_view s) { return text_measure(&d.ctx, Text_Style::Body, s, false).w; }
  // Width 0 is used below for text that only breaks at hard breaks; keep and end_empty pass
  // straight through to text_lines_measure.
  Lines measure(std::string_view text, int64_t w, bool keep = false, bool end_empty = false, int64_t* height = nullptr) {
    Lines lines;
    int64_t h = text_lines_measure(&d.ctx, text, Text_Style::Body, false, w, &lines, keep, end_empty);
    if (height) *height = h;
    // Measuring without an output vector must give the same height, so the counting path and the
    // filling path cannot drift apart.
    EXPECT_EQ(text_lines_measure(&d.ctx, text, Text_Style::Body, false, w, nullptr, keep, end_empty), h);
    EXPECT_EQ(h, line_h * int64_t(lines.size()));
    return lines;
  }
};

// A trailing newline adds an empty last line only when end_empty is set, and empty text still
// yields one empty line {0, 0}.
TEST_F(Lines_Fixture, Hard_Breaks_Without_Wrapping) {
  struct Case {
    std::string_view text;
    bool end_empty;
    Lines want;
  } cases[] = {
      {"a\r\nb", false, {{0, 1}, {3, 4}}},
      {"a\n\nb", false, {{0, 1}, {2, 2}, {3, 4}}},
      {"abc\n", false, {{0, 3}}},
      {"abc\n", true, {{0, 3}, {4, 4}}},
      {"\n", false, {{0, 0}}},
      {"\n", true, {{0, 0}, {1, 1}}},
      {"", false, {{0, 0}}},
      {"one two three", false, {{0, 13}}},
  };
  for (const Case& c : cases) EXPECT_EQ(measure(c.text, 0, false, c.end_empty), c.want) << c.text;
}

TEST_F(Lines_Fixture, Wraps_At_The_Last_Space_That_Fits) {
  // Room for "hello " but not for the next letter.
  int64_t room = width("hello ");
  ASSERT_LT(room, width("hello h"));
  // The first line keeps its trailing space, ending at 6, and the second starts right after it.
  EXPECT_EQ(measure("hello hello", room), (Lines{{0, 6}, {6, 11}}));
  // Three spaces: they belong to no line unless kept.
  EXPECT_EQ(measure("hello   hello", room), (Lines{{0, 6}, {8, 13}}));
  // With keep set, the two spaces that overflow become a line of their own, {6, 8}.
  EXPECT_EQ(measure("hello   hello", room, true), (Lines{{0, 6}, {6, 8}, {8, 13}}));
  int64_t tab_room = width("hello\t");
  ASSERT_LT(tab_room, width("hello\th"));
  // A tab is treated like a space as a break point.
  EXPECT_EQ(measure("hello\thello", tab_room), (Lines{{0, 6}, {6, 11}}));
}

TEST_F(Lines_Fixture, Breaks_Inside_Words) {
  int64_t room = width("aaaa");
  ASSERT_LT(room, width("aaaaa"));
  // Ten letters with room for four break into 4, 4 and 2 with no space to break at.
  EXPECT_EQ(measure("aaaaaaaaaa", room), (Lines{{0, 4}, {4, 8}, {8, 10}}));
  // Not even one character fits: one character per line.
  EXPECT_EQ(measure("abc", 1), (Lines{{0, 1}, {1, 2}, {2, 3}}));
  // Even at width 1, each line spans two bytes, so a break never lands inside either byte group.
  EXPECT_EQ(measure("\xC3\xA9\xC3\xA9", 1), (Lines{{0, 2}, {2, 4}}));
}

TEST_F(Lines_Fixture, Combining_Marks_Stay_With_Their_Letter) {
  // "e" + U+0301, twice: never split between the letter and its accent.
  std::string text = "e\xCC\x81" "e\xCC\x81";
  Lines lines = measure(text, 1);
  for (const Text_Line& l : lines) {
    // Byte 1 and byte 4 are where each accent follows its letter, so no line may start or end
    // there.
    EXPECT_NE(l.start, 1);
    EXPECT_NE(l.end, 1);
    EXPECT_NE(l.start, 4);
  }
  EXPECT_EQ(lines.back().end, int64_t(text.size()));
}

TEST_F(Lines_Fixture, Height_Counts_Lines) {
  int64_t h = 0;
  measure("a\nb\nc", 0, false, false, &h);
  EXPECT_EQ(h, 3 * line_h);
}

}  // namespace
