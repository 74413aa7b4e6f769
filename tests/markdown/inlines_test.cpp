/*
 * Checks the inline parser with table-driven cases: each Inline_Case gives a source, the compact
 * inline form printed for it and the links recorded in the parsed document, and check compares
 * both. The tables cover emphasis, code spans, line breaks and link syntax, including inputs that
 * must stay literal text. Two tests read the Document directly: one checks that paragraph lines
 * join with a space, the other that neighbouring spans merge only when their flags and link index
 * both match.
 */
#include "inline_case.h"
#include "markdown/markdown.h"

#include <gtest/gtest.h>

#include <string>

using namespace markdown;
using markdown_test::check;
using markdown_test::Inline_Case;

namespace {

TEST(Inlines, Emphasis) {
  // Three stars open both forms at once, and an unmatched star stays as text, so '*a**' closes on
  // one star and prints the other. Underscores inside a word, spaced stars and the two-byte
  // character after the opener do not open emphasis, while parentheses and multi-byte quotes
  // around the stars do.
  const Inline_Case cases[] = {
      {"*a*", "{E:a}", ""},
      {"**a**", "{S:a}", ""},
      {"***a***", "{ES:a}", ""},
      {"_a_ __b__", "{E:a} {S:b}", ""},
      {"*a**", "{E:a}*", ""},
      {"***a*", "**{E:a}", ""},
      {"~~a~", "~~a~", ""},
      {"~a~", "{X:a}", ""},
      {"~~a~~", "{X:a}", ""},
      {"x ~~~a~~~", "x ~~~a~~~", ""},
      {"*foo**bar*", "{E:foo**bar}", ""},
      {"a***b***c", "a{ES:b}c", ""},
      {"foo_bar_", "foo_bar_", ""},
      {"foo*bar*", "foo{E:bar}", ""},
      {"a * b * c", "a * b * c", ""},
      {"*\xc2\xa0"
       "a*",
       "*\xc2\xa0"
       "a*",
       ""},
      {"*a **b** c*", "{E:a }{ES:b}{E: c}", ""},
      {"**a *b* c**", "{S:a }{ES:b}{S: c}", ""},
      {"_a_b", "_a_b", ""},
      {"*(a)*", "{E:(a)}", ""},
      {"\xe2\x80\x9c*a*\xe2\x80\x9d", "\xe2\x80\x9c{E:a}\xe2\x80\x9d", ""},
      {"*a\xff*", "{E:a\xff}", ""},
  };
  for (const Inline_Case &c : cases) check(c);
}

TEST(Inlines, CodeSpans) {
  // A span closes only on a backtick run as long as its opener, so '`a``b`' keeps the double run
  // inside. An all-space body such as '` `' is kept, and a newline becomes a space.
  const Inline_Case cases[] = {
      {"`` a ` b ``", "{C:a ` b}", ""},
      {"` `", "{C: }", ""},
      {"`  `", "{C:  }", ""},
      {"`a\nb`", "{C:a b}", ""},
      {"`a", "`a", ""},
      {"``a`", "``a`", ""},
      {"`a``b`", "{C:a``b}", ""},
      {"``a`b``", "{C:a`b}", ""},
      {"`*a*`", "{C:*a*}", ""},
      {"`[a](b)`", "{C:[a](b)}", ""},
      {"x `` y", "x `` y", ""},
  };
  for (const Inline_Case &c : cases) check(c);
}

TEST(Inlines, LineBreaks) {
  // Two trailing spaces give a break kept as '\n'; one space or none gives a space, and the next
  // line's leading spaces are dropped.
  const Inline_Case cases[] = {
      {"a  \nb", "a\nb", ""},
      {"a \nb", "a b", ""},
      {"a\n   b", "a b", ""},
      {"a\nb", "a b", ""},
      {"*a  \nb*", "{E:a\nb}", ""},
  };
  for (const Inline_Case &c : cases) check(c);
}

TEST(Inlines, Links) {
  // Links are numbered in the order they close. In '[a ![i](j) b](k)' the image closes first as
  // link 1, so all the text carries the outer link's index 2. A link inside a link leaves the
  // outer one literal, while an image keeps an inner link's entry but shows its own index.
  const Inline_Case cases[] = {
      {"[a](b (t))", "{L1:a}", "b|t"},
      {"[a](b \"t\")", "{L1:a}", "b|t"},
      {"[a](b 't')", "{L1:a}", "b|t"},
      {"[a](<b c>)", "{L1:a}", "b c|"},
      {"[a](b c)", "[a](b c)", ""},
      {"[](u)", "{L1:u}", "u|"},
      {"[]()", "", "|"},
      {"![x](i.png)", "{LI1:x}", "i.png|"},
      {"[a [b](c)](d)", "[a {L1:b}](d)", "c|"},
      {"[a](b", "[a](b", ""},
      {"*[a*](b)", "*{L1:a*}", "b|"},
      {"[*a*](b)", "{EL1:a}", "b|"},
      {"**[a](b)**", "{SL1:a}", "b|"},
      {"[a](b(c)d)", "{L1:a}", "b(c)d|"},
      {"[a](\n b\n \"t\"\n)", "{L1:a}", "b|t"},
      {"[a](b\"t\")", "{L1:a}", "b\"t\"|"},
      {"[a](<b)c>)", "{L1:a}", "b)c|"},
      {"[a](<b\nc>)", "[a]()", ""},
      {"[a]", "[a]", ""},
      {"]x[", "]x[", ""},
      {"![a ![b](c)](d)", "{LI2:a b}", "c|;d|"},
      {"[a ![i](j) b](k)", "{L2:a }{LI2:i}{L2: b}", "j|;k|"},
      {"![a [b](c)](d)", "{LI2:a b}", "c|;d|"},
      {"[x <http://a.b> y](k)", "{L2:x http://a.b y}", "http://a.b|;k|"},
      {"[x www.a.b y](k)", "{L2:x www.a.b y}", "http://www.a.b|;k|"},
      {"[a](b) [c](d)", "{L1:a} {L2:c}", "b|;d|"},
  };
  for (const Inline_Case &c : cases) check(c);
}

TEST(Inlines, ParagraphLinesJoin) {
  Document doc = parse("a\nb");
  EXPECT_EQ(doc.text, "a b");
  EXPECT_TRUE(doc.spans.empty());
}

TEST(Inlines, SpansMergeOnlyWhenStyleAndLinkMatch) {
  // The text is 'abc de': code splits the emphasised run into three spans at offsets 1 and 2, and
  // the space at offset 3 has no span. Both links share destination x but are links 1 and 2, so
  // their touching spans at 4 and 5 stay apart.
  Document doc = parse("*a`b`c* [d](x)[e](x)");
  auto spans = block_spans(doc, 1);
  ASSERT_EQ(spans.size(), 5u);
  EXPECT_EQ(spans[0], (Span{0, 1, Inline_Flag::Emphasis, 0}));
  EXPECT_EQ(spans[1], (Span{1, 2, Inline_Flag::Emphasis | Inline_Flag::Code, 0}));
  EXPECT_EQ(spans[2], (Span{2, 3, Inline_Flag::Emphasis, 0}));
  EXPECT_EQ(spans[3], (Span{4, 5, Inline_Flag::Link, 1}));
  EXPECT_EQ(spans[4], (Span{5, 6, Inline_Flag::Link, 2}));
}

} // namespace
