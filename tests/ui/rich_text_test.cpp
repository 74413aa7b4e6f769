#include "ui/rich_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "driver.h"
#include "renderer/shaping.h"

using namespace ui;
using ui_test::Driver;

namespace {

struct Line_Want {
  int64_t start, end, next;
};

// Lays out in the Code block (monospaced) so widths are whole multiples of
// one advance.
Rich_Layout layout_of(Driver& d, std::string_view text, int64_t width, std::span<const Rich_Span> spans = {},
                      Text_Style block = Text_Style::Code) {
  Rich_Text rich;
  rich.text = text;
  rich.spans = spans;
  rich.block = block;
  Rich_Layout layout;
  rich_text_layout(&d.ctx, rich, width, &layout);
  return layout;
}

float advance(Driver& d) { return layout_of(d, "a", 0).x_at[1]; }

TEST(Rich_Text_Layout, Line_Breaking) {
  Driver d;
  ASSERT_TRUE(d.fonts);
  const float a = advance(d);
  ASSERT_GT(a, 1);
  auto cols = [a](double n) { return int64_t(std::ceil(a * n)); };
  struct Case {
    const char* name;
    std::string text;
    int64_t width;
    std::vector<Line_Want> lines;
  };
  const Case cases[] = {
      {"a trailing line feed starts no line", "ab\n", 0, {{0, 2, 2}}},
      {"a leading line feed gives an empty first line", "\nab", 0, {{0, 0, 0}, {1, 3, 3}}},
      {"an empty text has one empty line", "", 100, {{0, 0, 0}}},
      {"width 0: one line per hard line", "abc def\r\nxy", 0, {{0, 7, 7}, {9, 11, 11}}},
      {"a break at a space drops the spaces", "abc  \tdef", cols(4), {{0, 3, 6}, {6, 9, 9}}},
      {"a long word breaks at the last fitting boundary", "abcdefgh", cols(3), {{0, 3, 3}, {3, 6, 6}, {6, 8, 8}}},
      {"a word after a space moves whole", "ab cdefg", cols(5.5), {{0, 2, 3}, {3, 8, 8}}},
      {"one cluster wider than the width stands alone", "abc", 1, {{0, 1, 1}, {1, 2, 2}, {2, 3, 3}}},
      {"spaces at the end of the text are in no line", "ab   ", cols(3.5), {{0, 2, 5}}},
      {"CR alone ends a hard line", "a\rb", 0, {{0, 1, 1}, {2, 3, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rich_Layout l = layout_of(d, c.text, c.width);
    ASSERT_EQ(l.lines.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(l.lines[i].start, c.lines[i].start) << i;
      EXPECT_EQ(l.lines[i].end, c.lines[i].end) << i;
      EXPECT_EQ(l.lines[i].next, c.lines[i].next) << i;
    }
    EXPECT_EQ(l.height, int64_t(c.lines.size()) * l.line_height);
    EXPECT_EQ(l.x_at.size(), c.text.size() + 1);
  }
}

// A long paragraph is shaped once, in bounded windows, and a letter carrying
// thousands of marks a bounded piece at a time: no hard line, run or cluster
// is given to the shaper whole, and no byte is shaped again per line. A
// paragraph of a few words over and over shapes each of them once, not the
// whole paragraph: a body of one line of megabytes took seconds to open.
TEST(Rich_Text_Layout, Long_Paragraphs_And_Clusters_Are_Shaped_In_Bounded_Pieces) {
  Driver d;
  ASSERT_TRUE(d.fonts);
  std::string words;
  for (int i = 0; words.size() < 200000; ++i) words += "word" + std::to_string(i % 97) + " ";
  std::string unique;  // no two words alike, of letters alone (digits shape apart in some faces)
  for (int i = 1; unique.size() < 200000; ++i) {
    for (int n = i; n > 0; n /= 26) unique += char('a' + n % 26);
    unique += ' ';
  }
  std::string cluster = "a";
  for (int i = 0; i < 20000; ++i) cluster += "\xcc\x81";
  std::vector<Rich_Span> links;  // every eighth word a link: many runs
  for (size_t at = 0, k = 0; at < words.size(); at = words.find(' ', at) + 1, ++k) {
    Rich_Style s;
    s.link = int64_t(k / 8 + 1);
    if (k % 8 == 0) links.push_back({int64_t(at), int64_t(words.find(' ', at)), s});
  }
  struct Case {
    const char* name;
    std::string_view text;
    std::span<const Rich_Span> spans;
    int64_t width;
    int64_t largest;  // the most bytes one shaping may take
    size_t lines;
    bool whole = true;  // every byte shaped; else at most two windows' worth (words repeat)
  };
  const Case cases[] = {
      {"a paragraph of words, wrapped", words, {}, 600, renderer::shape_window_bytes, 2000, false},
      {"the same unwrapped", words, {}, 0, renderer::shape_window_bytes, 1, false},
      {"the same with links", words, links, 600, renderer::shape_window_bytes, 2000, false},
      {"words that never repeat", unique, {}, 600, renderer::shape_window_bytes, 2000},
      {"a letter with 20,000 marks", cluster, {}, 600, 1 + 2 * renderer::shape_cluster_limit, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d.renderer.shaping = {};
    const Rich_Layout l = layout_of(d, c.text, c.width, c.spans, Text_Style::Body);
    const renderer::Shape_Stats& s = d.renderer.shaping;
    EXPECT_LE(s.largest, c.largest);
    if (c.whole) {
      EXPECT_GE(s.bytes, int64_t(c.text.size()));
      EXPECT_LE(s.bytes, int64_t(c.text.size()) * 11 / 10);
    } else {
      EXPECT_LE(s.bytes, 2 * renderer::shape_window_bytes);
    }
    EXPECT_EQ(l.x_at.size(), c.text.size() + 1);
    EXPECT_GE(l.lines.size(), c.lines);
  }
}

TEST(Rich_Text_Layout, Widths_And_Positions) {
  Driver d;
  ASSERT_TRUE(d.fonts);
  const float a = advance(d);
  Rich_Layout l = layout_of(d, "abc de\nxyz", 0);
  ASSERT_EQ(l.lines.size(), 2u);
  EXPECT_FLOAT_EQ(l.lines[0].width, 6 * a);
  EXPECT_FLOAT_EQ(l.lines[1].origin, 0);
  EXPECT_FLOAT_EQ(l.x_at[9], 2 * a);  // from the start of its hard line
  EXPECT_FLOAT_EQ(l.content_width, 6 * a);
  EXPECT_TRUE(l.boundary[0] && l.boundary[6] && l.boundary[7] && l.boundary[10]);
  // A wrapped line's origin is where it starts in its hard line.
  Rich_Layout w = layout_of(d, "abc def", int64_t(std::ceil(4 * a)));
  ASSERT_EQ(w.lines.size(), 2u);
  EXPECT_FLOAT_EQ(w.lines[1].origin, 4 * a);
  EXPECT_FLOAT_EQ(w.lines[1].width, 3 * a);
  // A multi-byte character has no stop inside it; its bytes share the stop after it.
  Rich_Layout e = layout_of(d, "\xC3\xA9x", 0);
  EXPECT_FALSE(e.boundary[1]);
  EXPECT_TRUE(e.boundary[2]);
  EXPECT_FLOAT_EQ(e.x_at[1], e.x_at[2]);
}

TEST(Rich_Text_Layout, Chips) {
  Driver d;
  ASSERT_TRUE(d.fonts);
  const float a = advance(d);
  Rich_Style chip;
  chip.chip = true;
  chip.face = Rich_Face::Code;
  const Rich_Span spans[] = {{2, 5, chip}};
  Rich_Layout l = layout_of(d, "x abc y", 0, spans);
  ASSERT_EQ(l.lines.size(), 1u);
  ASSERT_EQ(l.lines[0].fragment_count, 3);
  const Rich_Fragment& f = l.fragments[1];
  EXPECT_EQ(f.span, 0);
  EXPECT_FLOAT_EQ(f.width, f.text_width + 6);
  EXPECT_FLOAT_EQ(f.text_width, 3 * a);
  EXPECT_FLOAT_EQ(f.text_x, f.x + 3);
  EXPECT_TRUE(f.chip_left && f.chip_right);
  EXPECT_FLOAT_EQ(l.lines[0].width, 7 * a + 6);

  // Split over two lines: the left end on the first, the right on the second.
  const Rich_Span long_chip[] = {{0, 8, chip}};
  Rich_Layout s = layout_of(d, "abcdefgh", int64_t(std::ceil(5 * a + 3)), long_chip);
  ASSERT_EQ(s.lines.size(), 2u);
  const Rich_Fragment& first = s.fragments[size_t(s.lines[0].first_fragment)];
  const Rich_Fragment& last = s.fragments[size_t(s.lines[1].first_fragment)];
  EXPECT_EQ(s.lines[0].end, 5);
  EXPECT_TRUE(first.chip_left);
  EXPECT_FALSE(first.chip_right);
  EXPECT_FALSE(last.chip_left);
  EXPECT_TRUE(last.chip_right);
  EXPECT_FLOAT_EQ(first.text_width, 5 * a);
  EXPECT_FLOAT_EQ(last.width, 3 * a + 3);
  EXPECT_FLOAT_EQ(last.x, 0);
}

TEST(Rich_Text_Runs, Cover_The_Range) {
  Rich_Style bold;
  bold.face = Rich_Face::Bold;
  Rich_Style link;
  link.link = 1;
  const Rich_Span spans[] = {{2, 6, bold}, {4, 8, link}, {9, 9, bold}, {12, 14, link}};
  Rich_Text rich;
  rich.text = "0123456789abcdef";
  rich.spans = spans;
  struct Case {
    const char* name;
    int64_t a, b;
    std::vector<Rich_Run> runs;
  };
  const Case cases[] = {
      {"an empty range gives one empty gap", 5, 5, {{5, 5, -1}}},
      {"the earlier of overlapping spans wins", 0, 10, {{0, 2, -1}, {2, 6, 0}, {6, 8, 1}, {8, 10, -1}}},
      {"clipped to the range", 3, 13, {{3, 6, 0}, {6, 8, 1}, {8, 12, -1}, {12, 13, 3}}},
      {"a range without spans", 15, 16, {{15, 16, -1}}},
  };
  std::vector<Rich_Run> runs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rich_collect_runs(rich, c.a, c.b, &runs);
    ASSERT_EQ(runs.size(), c.runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].start, c.runs[i].start) << i;
      EXPECT_EQ(runs[i].end, c.runs[i].end) << i;
      EXPECT_EQ(runs[i].span, c.runs[i].span) << i;
    }
  }
}

TEST(Rich_Text_Fonts, Face_Table) {
  using renderer::Face;
  const Theme theme;  // Body Sans MD, Heading Sans_Bold LG, Title Sans_Bold XXL, Caption Sans XS, Code Mono SM
  const float md = float(theme.font_size[Spacing_Size::MD]), sm = float(theme.font_size[Spacing_Size::SM]);
  const float lg = float(theme.font_size[Spacing_Size::LG]);
  struct Case {
    Text_Style block;
    Rich_Face face;
    Face want;
    float size;
  };
  const Case cases[] = {
      {Text_Style::Body, Rich_Face::Regular, Face::Sans, md},
      {Text_Style::Body, Rich_Face::Italic, Face::Sans_Italic, md},
      {Text_Style::Body, Rich_Face::Bold, Face::Sans_Bold, md},
      {Text_Style::Body, Rich_Face::Bold_Italic, Face::Sans_Bold_Italic, md},
      {Text_Style::Body, Rich_Face::Code, Face::Mono, sm},
      {Text_Style::Body, Rich_Face::Code_Bold, Face::Mono_Bold, sm},
      {Text_Style::Heading, Rich_Face::Regular, Face::Sans_Bold, lg},
      {Text_Style::Heading, Rich_Face::Italic, Face::Sans_Bold_Italic, lg},
      {Text_Style::Heading, Rich_Face::Bold, Face::Sans_Bold, lg},
      {Text_Style::Heading, Rich_Face::Code, Face::Mono_Bold, sm},  // code in a bold block is bold
      {Text_Style::Code, Rich_Face::Italic, Face::Mono, sm},
      {Text_Style::Code, Rich_Face::Bold_Italic, Face::Mono_Bold, sm},
      {Text_Style::Code, Rich_Face::Code, Face::Mono, sm},
      {Text_Style::Caption, Rich_Face::Bold, Face::Sans_Bold, float(theme.font_size[Spacing_Size::XS])},
      {Text_Style::Caption, Rich_Face::Italic, Face::Sans_Italic, float(theme.font_size[Spacing_Size::XS])},
  };
  for (const Case& c : cases) {
    const Rich_Font f = rich_face_font(theme, c.block, c.face);
    EXPECT_EQ(f.face, c.want) << int(c.block) << " " << int(c.face);
    EXPECT_EQ(f.size, c.size) << int(c.block) << " " << int(c.face);
  }
}

TEST(Rich_Text_Hash, Changes_With_Every_Span_Field) {
  Rich_Span span{1, 3, {}};
  Rich_Text rich;
  rich.text = "hello";
  rich.spans = {&span, 1};
  const uint64_t base = rich_text_hash(rich);
  EXPECT_NE(base, 0u);
  const std::function<void(Rich_Span&)> changes[] = {
      [](Rich_Span& s) { s.start = 0; },
      [](Rich_Span& s) { s.end = 4; },
      [](Rich_Span& s) { s.style.face = Rich_Face::Bold; },
      [](Rich_Span& s) { s.style.ink = Rich_Ink::Link; },
      [](Rich_Span& s) { s.style.decorations.set(Rich_Decoration::Strike); },
      [](Rich_Span& s) { s.style.chip = true; },
      [](Rich_Span& s) { s.style.link = 2; },
      [](Rich_Span& s) { s.style.fill = Rich_Fill::Match; },
      [](Rich_Span& s) { s.style.color = 0xFF102030; },
      [](Rich_Span& s) { s.style.fill_color = 0xFF102030; },
  };
  for (size_t i = 0; i < std::size(changes); ++i) {
    span = Rich_Span{1, 3, {}};
    changes[i](span);
    EXPECT_NE(rich_text_hash(rich), base) << i;
  }
  span = Rich_Span{1, 3, {}};
  EXPECT_EQ(rich_text_hash(rich), base);
  rich.text = "hellO";
  EXPECT_NE(rich_text_hash(rich), base);
  rich.content_hash = 42;
  EXPECT_EQ(rich_text_hash(rich), 42u);
}

TEST(Rich_Text_Marks, Segmentation) {
  Driver d;
  d.pass(nullptr);
  struct Case {
    const char* name;
    std::vector<Rich_Range> ranges;
    std::vector<Rich_Span> spans;
    std::vector<Rich_Span> want;  // compared by start, end, fill and link
  };
  Rich_Style link;
  link.link = 1;
  Rich_Style link_match = link;
  link_match.fill = Rich_Fill::Match;
  Rich_Style match;
  match.fill = Rich_Fill::Match;
  const Case cases[] = {
      {"no ranges: unchanged", {}, {{2, 4, link}}, {{2, 4, link}}},
      {"a match in a gap", {{1, 3}}, {}, {{1, 3, match}}},
      {"a match across a gap and a span", {{1, 5}}, {{3, 8, link}}, {{1, 3, match}, {3, 5, link_match}, {5, 8, link}}},
      {"two matches in one span", {{0, 1}, {3, 4}}, {{0, 6, link}},
       {{0, 1, link_match}, {1, 3, link}, {3, 4, link_match}, {4, 6, link}}},
      {"a match after the last span", {{8, 10}}, {{0, 2, link}}, {{0, 2, link}, {8, 10, match}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Data {
      const std::vector<Rich_Range>* ranges;
    } data{&c.ranges};
    Rich_Marker marker;
    marker.user_data = &data;
    marker.ranges = [](void* u, std::string_view) {
      auto* r = static_cast<Data*>(u)->ranges;
      return std::span<const Rich_Range>(r->data(), r->size());
    };
    std::span<const Rich_Span> out = rich_spans_mark(&d.ctx, &marker, "0123456789", c.spans);
    ASSERT_EQ(out.size(), c.want.size());
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].start, c.want[i].start) << i;
      EXPECT_EQ(out[i].end, c.want[i].end) << i;
      EXPECT_EQ(out[i].style.fill, c.want[i].style.fill) << i;
      EXPECT_EQ(out[i].style.link, c.want[i].style.link) << i;
    }
  }
  const Rich_Span spans[] = {{0, 2, link}};
  EXPECT_EQ(rich_spans_mark(&d.ctx, nullptr, "0123", spans).data(), spans);
}

// Fragments of a text of several hard lines: a span that starts before a
// hard line and runs across it still styles it, the earlier of two
// overlapping spans still wins, and a line without spans is one plain run.
TEST(Rich_Text_Layout, Fragments_Of_Hard_Lines_Take_Every_Span_That_Reaches_Them) {
  Driver d;
  ASSERT_TRUE(d.fonts);
  Rich_Style bold, link, strike;
  bold.face = Rich_Face::Bold;
  link.link = 1;
  strike.decorations.set(Rich_Decoration::Strike);
  const std::string_view text = "abcd\nefgh\nijkl\nmnop\nqrst";  // lines start at 0, 5, 10, 15, 20
  const Rich_Span spans[] = {{1, 12, bold}, {2, 3, link}, {6, 7, strike}, {13, 14, link}, {16, 18, strike}};
  struct Want {
    int64_t start, end, span;
  };
  const std::vector<std::vector<Want>> lines = {
      {{0, 1, -1}, {1, 4, 0}},
      {{5, 9, 0}},  // the link and the strike inside the bold span lose to it
      {{10, 12, 0}, {12, 13, -1}, {13, 14, 3}},
      {{15, 16, -1}, {16, 18, 4}, {18, 19, -1}},
      {{20, 24, -1}},
  };
  const Rich_Layout l = layout_of(d, text, 0, spans);
  ASSERT_EQ(l.lines.size(), lines.size());
  for (size_t li = 0; li < lines.size(); ++li) {
    SCOPED_TRACE(li);
    const Rich_Line& line = l.lines[li];
    ASSERT_EQ(size_t(line.fragment_count), lines[li].size());
    for (size_t k = 0; k < lines[li].size(); ++k) {
      const Rich_Fragment& f = l.fragments[size_t(line.first_fragment) + k];
      EXPECT_EQ(f.start, lines[li][k].start) << k;
      EXPECT_EQ(f.end, lines[li][k].end) << k;
      EXPECT_EQ(f.span, lines[li][k].span) << k;
    }
  }
}

struct Three_Styles {
  Rich_Style link, bold, chip;
};
Three_Styles link_bold_chip() {
  Three_Styles s;
  s.link.link = 1;
  s.link.ink = Rich_Ink::Link;
  s.bold.face = Rich_Face::Bold;
  s.chip.face = Rich_Face::Code;
  s.chip.chip = true;
  return s;
}

// A line of many short runs repeats a few texts, which are shaped once per
// font: each run still measures as its own text in its own face would, and a
// chip still adds its padding.
TEST(Rich_Text_Layout, Repeated_Short_Runs_Measure_As_Their_Own_Face) {
  Driver d;
  ASSERT_TRUE(d.fonts);
  const auto [regular, bold, chip] = link_bold_chip();
  const Rich_Style styles[] = {regular, bold, chip};
  std::string text;
  std::vector<Rich_Span> spans;
  for (int i = 0; i < 60; ++i) {
    spans.push_back({int64_t(text.size()), int64_t(text.size()) + 2, styles[i % 3]});
    text += "WA ";
  }
  auto width_alone = [&](const Rich_Style& style) {
    const Rich_Span span[] = {{0, 2, style}};
    const Rich_Layout alone = layout_of(d, "WA", 0, span, Text_Style::Body);
    return alone.x_at[2];
  };
  const float gap = layout_of(d, "WA ", 0, {}, Text_Style::Body).x_at[3] -
                    layout_of(d, "WA", 0, {}, Text_Style::Body).x_at[2];
  // Else the faces could be mixed up unseen. Positions far along the line
  // carry the rounding of floats, hence the tolerance.
  ASSERT_GT(std::fabs(width_alone(regular) - width_alone(bold)), 0.1f);
  const Rich_Layout l = layout_of(d, text, 0, spans, Text_Style::Body);
  for (size_t i = 0; i < spans.size(); ++i) {
    SCOPED_TRACE(i);
    const Rich_Span& s = spans[i];
    EXPECT_NEAR(l.x_at[size_t(s.end)] - l.x_at[size_t(s.start)], width_alone(s.style), 0.01);
    EXPECT_NEAR(l.x_at[size_t(s.end) + 1] - l.x_at[size_t(s.end)], gap, 0.01);
    EXPECT_TRUE(l.boundary[size_t(s.start)] && l.boundary[size_t(s.start) + 1]);
  }
}

// Runs of one font are shaped as one text where shaping cannot reach across
// their seams; either way every run measures as it does alone, and a seam
// that shaping would reach across (a kerned pair, a ligature, letters
// beside punctuation that alone shapes in another script) is left apart.
TEST(Rich_Text_Layout, Runs_Of_One_Font_Measure_As_Each_Alone) {
  Driver d;
  ASSERT_TRUE(d.fonts);
  const auto [link, bold, chip] = link_bold_chip();
  struct Piece {
    const char* text;
    const Rich_Style* style;  // null: no span
  };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    bool one_shaping;  // the runs are shaped as one text
  };
  const Case cases[] = {
      {"a link per word", {{"alpha", &link}, {" ", nullptr}, {"beta", &link}, {" ", nullptr}, {"Vat", &link}}, true},
      {"a link beside a space", {{"To", &link}, {" AV ", nullptr}, {"AV", &link}}, true},
      {"a kerned pair across the seam", {{"W", &link}, {"A", nullptr}, {"To", &link}}, false},
      {"a ligature across the seam", {{"f", &link}, {"i", nullptr}, {"fl", &link}}, false},
      {"punctuation beside letters", {{"word", &link}, {"--", nullptr}, {" x", &link}}, false},
      {"digits beside letters", {{"issue ", nullptr}, {"123", &link}, {" and 7", nullptr}}, false},
      {"beyond ASCII", {{"caf", &link}, {"\xC3\xA9 ", nullptr}, {"au", &link}}, false},
      {"bold between links", {{"one", &link}, {" two ", &bold}, {"three", &link}}, false},
      {"chips stand alone", {{"ab", &chip}, {" ", nullptr}, {"cd", &chip}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    std::vector<Rich_Span> spans;
    std::vector<std::pair<int64_t, int64_t>> runs;
    for (const Piece& p : c.pieces) {
      const int64_t start = int64_t(text.size());
      text += p.text;
      runs.push_back({start, int64_t(text.size())});
      if (p.style) spans.push_back({start, int64_t(text.size()), *p.style});
    }
    d.renderer.shaping = {};
    const Rich_Layout l = layout_of(d, text, 0, spans, Text_Style::Body);
    if (c.one_shaping) {
      EXPECT_EQ(d.renderer.shaping.calls, 1);
    }
    for (size_t k = 0; k < runs.size(); ++k) {
      SCOPED_TRACE(c.pieces[k].text);
      const auto [start, end] = runs[k];
      const std::string piece = text.substr(size_t(start), size_t(end - start));
      std::vector<Rich_Span> own;
      if (c.pieces[k].style) own.push_back({0, end - start, *c.pieces[k].style});
      const Rich_Layout alone = layout_of(d, piece, 0, own, Text_Style::Body);
      for (int64_t at = start; at <= end; ++at) {
        EXPECT_NEAR(l.x_at[size_t(at)] - l.x_at[size_t(start)], alone.x_at[size_t(at - start)], 0.01) << "byte " << at;
        EXPECT_EQ(l.boundary[size_t(at)], bool(alone.boundary[size_t(at - start)])) << "byte " << at;
      }
    }
  }
}

struct Cache_Fixture {
  Driver d;
  Rich_Layout_Cache cache;
  std::vector<std::string> texts;
  Cache_Fixture() {
    for (int i = 0; i < 6; ++i) texts.push_back("text " + std::to_string(i));
  }
  ~Cache_Fixture() { rich_layout_cache_destroy(&cache); }
  Rich_Layout* get(int i, int64_t width = 100) {
    Rich_Text rich;
    rich.text = texts[size_t(i)];
    return rich_text_layout_for(&d.ctx, rich, width, &cache);
  }
};

TEST(Rich_Layout_Cache, Hits_And_Misses) {
  Cache_Fixture f;
  f.d.pass(nullptr);
  Rich_Layout* a = f.get(0);
  EXPECT_EQ(f.get(0), a);
  EXPECT_NE(f.get(0, 50), a);  // another width
  EXPECT_EQ(f.cache.entries.size(), 2u);
  // A font-size change makes every lookup miss.
  f.d.ctx.theme.font_size[Spacing_Size::MD] += 2;
  const uint64_t before = f.cache.fonts_hash;
  Rich_Layout* b = f.get(0);
  EXPECT_NE(f.cache.fonts_hash, before);
  EXPECT_EQ(f.cache.entries.size(), 3u);
  EXPECT_GT(b->x_at.back(), a->x_at.back());
  EXPECT_EQ(f.get(0), b);
  rich_layout_cache_clear(&f.cache);
  EXPECT_TRUE(f.cache.entries.empty());
}

TEST(Rich_Layout_Cache, Evicts_Only_Layouts_Older_Than_The_Previous_Frame) {
  Cache_Fixture f;
  f.cache.limit = 3;
  f.d.pass(nullptr);
  f.get(0);
  f.d.pass(nullptr);
  f.get(1);
  f.d.pass(nullptr);
  f.get(2);  // frame n: 0 is two frames old, 1 one frame old, 2 current
  f.get(3);  // at the limit: only 0 goes
  EXPECT_EQ(f.cache.entries.size(), 3u);
  f.get(4);  // nothing is old enough: the map grows past the limit
  EXPECT_EQ(f.cache.entries.size(), 4u);
  Rich_Text rich;
  rich.text = f.texts[1];
  const Rich_Cache_Key key{rich_text_hash(rich), int64_t(rich.text.size()), 100, 0, Text_Style::Body,
                           &f.d.renderer, f.cache.fonts_hash};
  EXPECT_TRUE(f.cache.entries.count(key));
}

// Hits find the very layouts made, however many the cache holds; after an
// eviction the layouts kept are still found and the others are made anew.
TEST(Rich_Layout_Cache, Finds_Its_Layouts_As_It_Grows_And_Evicts) {
  Cache_Fixture f;
  for (int i = 6; i < 300; ++i) f.texts.push_back("text " + std::to_string(i));
  f.d.pass(nullptr);
  std::vector<Rich_Layout*> made;
  for (int i = 0; i < 300; ++i) made.push_back(f.get(i));
  f.d.pass(nullptr);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(f.get(i), made[size_t(i)]) << i;
  f.cache.limit = 1;
  f.d.pass(nullptr);
  f.d.pass(nullptr);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(f.get(i), made[size_t(i)]) << i;  // hits: kept in use
  f.get(0, 50);  // a miss over the limit: the 290 not used since go
  EXPECT_EQ(f.cache.entries.size(), 11u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(f.get(i), made[size_t(i)]) << i;
  const Rich_Layout* again = f.get(10);
  EXPECT_EQ(f.cache.entries.size(), 12u);
  EXPECT_EQ(again->cache_key.text_len, int64_t(f.texts[10].size()));
  EXPECT_EQ(f.get(10), again);
}

// Layouts of one text at other widths take the caret positions measured for
// the first, and break as a layout of their own would.
TEST(Rich_Layout_Cache, Widths_Of_One_Text_Share_One_Measure) {
  Cache_Fixture f;
  f.d.pass(nullptr);
  f.texts[0] = "A few words that wrap at the narrower widths, with caf\xc3\xa9 and tabs\tin them.\nAnd a second line.";
  const Rich_Layout* first = f.get(0, 0);
  for (int64_t width : {300, 120, 40, 1}) {
    SCOPED_TRACE(width);
    const int64_t calls = f.d.renderer.shaping.calls;
    const Rich_Layout* shared = f.get(0, width);
    EXPECT_EQ(f.d.renderer.shaping.calls, calls);  // nothing shaped again
    EXPECT_EQ(shared->x_at.values, first->x_at.values);
    EXPECT_EQ(shared->boundary.values, first->boundary.values);
    Rich_Text rich;
    rich.text = f.texts[0];
    Rich_Layout own;
    rich_text_layout(&f.d.ctx, rich, width, &own);
    ASSERT_EQ(shared->lines.size(), own.lines.size());
    for (size_t i = 0; i < own.lines.size(); ++i) {
      EXPECT_EQ(shared->lines[i].start, own.lines[i].start);
      EXPECT_EQ(shared->lines[i].next, own.lines[i].next);
      EXPECT_EQ(shared->lines[i].width, own.lines[i].width);
    }
    EXPECT_EQ(shared->content_width, own.content_width);
    EXPECT_EQ(shared->height, own.height);
  }
  EXPECT_EQ(f.cache.measures.size(), 1u);
}

// Past its byte limit the cache evicts as at its entry limit: only layouts
// older than the previous frame, and then the measures no layout holds.
TEST(Rich_Layout_Cache, Evicts_Past_Its_Byte_Limit) {
  Cache_Fixture f;
  f.cache.byte_limit = 1;
  f.d.pass(nullptr);
  f.get(0);
  f.get(1);
  EXPECT_EQ(f.cache.entries.size(), 2u);  // nothing old enough
  f.d.pass(nullptr);
  f.d.pass(nullptr);
  f.get(1);  // a hit keeps it
  f.get(2);  // a miss over the limit: 0 goes
  EXPECT_EQ(f.cache.entries.size(), 2u);
  EXPECT_EQ(f.cache.measures.size(), 2u);
  EXPECT_GT(f.cache.bytes, 0);
  f.cache.byte_limit = 0;  // never
  f.d.pass(nullptr);
  f.d.pass(nullptr);
  f.get(3);
  EXPECT_EQ(f.cache.entries.size(), 3u);
  rich_layout_cache_clear(&f.cache);
  EXPECT_EQ(f.cache.bytes, 0);
  EXPECT_TRUE(f.cache.measures.empty());
}

TEST(Rich_Layout_Cache, Limit_Zero_Never_Evicts) {
  Cache_Fixture f;
  for (int i = 0; i < 6; ++i) {
    f.d.pass(nullptr);
    f.d.pass(nullptr);
    f.get(i);
  }
  EXPECT_EQ(f.cache.entries.size(), 6u);
}

TEST(Rich_Layout_Cache, Uncached_Layouts_Live_For_The_Pass) {
  Driver d;
  d.pass(nullptr);
  Rich_Text rich;
  rich.text = "abc";
  Rich_Layout* l = rich_text_layout_for(&d.ctx, rich, 0, nullptr);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->lines.size(), 1u);
  EXPECT_EQ(d.ctx.pass_rich_layouts.size(), 1u);
  d.pass(nullptr);
  EXPECT_TRUE(d.ctx.pass_rich_layouts.empty());
}

}  // namespace
