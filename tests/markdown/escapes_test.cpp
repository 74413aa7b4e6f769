/*
 * Checks backslash escapes, character references, link targets, autolinks and bare URLs through
 * rows handed to check. Each row gives a source, the expected inline form and the expected links.
 * Links are written as destination|title, joined by ';', with an empty string when there are none.
 * Two tests call entity and is_scheme directly. The last counts the target strings the document
 * owns.
 */
#include "inline_case.h"
#include "markdown/inlines.h"
#include "markdown/markdown.h"

#include <gtest/gtest.h>

#include <string>

using namespace markdown;
using markdown_test::check;
using markdown_test::Inline_Case;

namespace {

TEST(Escapes, Backslash) {
  const Inline_Case cases[] = {
      {"\\*a\\*", "*a*", ""},
      {"\\a", "\\a", ""},
      {"a\\", "a\\", ""},
      {"a\\\nb", "a\nb", ""},
      {"a \\\n  b", "a \nb", ""},
      {"\\[a](b)", "[a](b)", ""},
      {"\\`a`", "`a`", ""},
      {"\\<http://a.b>", "<{L1:http://a.b>}", "http://a.b>|"},
      {"\\&amp;", "&amp;", ""},
  };
  for (const Inline_Case &c : cases) check(c);
}

TEST(Escapes, CharacterReferences) {
  // Named references must match case and end in ';'. Zero, surrogate and out-of-range numbers give
  // the same replacement output. A digit run too long to read is left literal. Nothing is decoded
  // inside a code span.
  const Inline_Case cases[] = {
      {"&amp;", "&", ""},
      {"&copy;", "\xc2\xa9", ""},
      {"&AMP;", "&AMP;", ""},
      {"&amp", "&amp", ""},
      {"&#65;", "A", ""},
      {"&#x41;", "A", ""},
      {"&#X41;", "A", ""},
      {"&#6_5;", "A", ""},
      {"&#+65;", "A", ""},
      {"&#0;", "\xef\xbf\xbd", ""},
      {"&#xD800;", "\xef\xbf\xbd", ""},
      {"&#x110000;", "\xef\xbf\xbd", ""},
      {"&#;", "&#;", ""},
      {"&#x;", "&#x;", ""},
      {"&#+;", "&#+;", ""},
      {"&#999999999999999999999;", "&#999999999999999999999;", ""},
      {"&#18446744073709551615;", "\xef\xbf\xbd", ""},
      {"&#x1F600;", "\xf0\x9f\x98\x80", ""},
      {"`&amp;`", "{C:&amp;}", ""},
      {"&hellip;&mdash;&nbsp;", "\xe2\x80\xa6\xe2\x80\x94\xc2\xa0", ""},
      {"&unknown;", "&unknown;", ""},
      {"&;", "&;", ""},
      {"&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;", "&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;", ""},
  };
  for (const Inline_Case &c : cases) check(c);
}

TEST(Escapes, LinkTargets) {
  // Escapes and references are decoded in both destination and title, but a backslash before a
  // letter stays.
  const Inline_Case cases[] = {
      {"[a](b\\)c)", "{L1:a}", "b)c|"},
      {"[a](b&amp;c)", "{L1:a}", "b&c|"},
      {"[a](b (x&amp;y))", "{L1:a}", "b|x&y"},
      {"[a](b \"\\\"q\\\"\")", "{L1:a}", "b|\"q\""},
      {"[a](b\\c)", "{L1:a}", "b\\c|"},
  };
  for (const Inline_Case &c : cases) check(c);
}

TEST(Escapes, Autolinks) {
  // An email autolink gets "mailto:" in front of its destination while its text stays as written.
  // A scheme needs at least two characters, so "<x:y>" stays plain. Tags and closed comments are
  // removed from the text. References are decoded in the destination only.
  const Inline_Case cases[] = {
      {"<https://x.y>", "{L1:https://x.y}", "https://x.y|"},
      {"<mailto:a@b.c>", "{L1:mailto:a@b.c}", "mailto:a@b.c|"},
      {"<a@b.c>", "{L1:a@b.c}", "mailto:a@b.c|"},
      {"<a@b>", "<a@b>", ""},
      {"<@b.c>", "<@b.c>", ""},
      {"<b>bold</b>", "bold", ""},
      {"<br/>", "", ""},
      {"Vec<T>", "Vec", ""},
      {"1 < 2", "1 < 2", ""},
      {"<1a>", "<1a>", ""},
      {"</>", "</>", ""},
      {"<a href=\"x\">t</a>", "t", ""},
      {"<a\nb>", "", ""},
      {"<a<b>", "<a", ""},
      {"<x:y>", "<x:y>", ""},
      {"<http://a b>", "<{L1:http://a} b>", "http://a|"},
      {"<!-- note -->", "", ""},
      {"<!-- note", "<!-- note", ""},
      {"a<!-- x -->b<!-- y -->c", "abc", ""},
      {"<!-->x-->", "", ""},
      {"<http://x.y/?a&amp;b>", "{L1:http://x.y/?a&amp;b}", "http://x.y/?a&b|"},
      {"<a&amp;b@c.d> <e@f.g>", "{L1:a&amp;b@c.d} {L2:e@f.g}", "mailto:a&b@c.d|;mailto:e@f.g|"},
  };
  for (const Inline_Case &c : cases) check(c);
}

TEST(Escapes, BareUrls) {
  const Inline_Case cases[] = {
      {"see www.x.y.", "see {L1:www.x.y}.", "http://www.x.y|"},
      {"(https://x.y/a_(b))", "({L1:https://x.y/a_(b)})", "https://x.y/a_(b)|"},
      {"HTTP://A.B", "{L1:HTTP://A.B}", "HTTP://A.B|"},
      {"Www.a.b", "{L1:Www.a.b}", "http://Www.a.b|"},
      {"xhttp://a.b", "xhttp://a.b", ""},
      {"http://", "http://", ""},
      {"http://?", "http://?", ""},
      {"www.", "www.", ""},
      {"www\x0e" "a", "www\x0e" "a", ""},
      {"[http://a.b](http://c.d)", "[{L1:http://a.b](http://c.d)}", "http://a.b](http://c.d)|"},
      {"http://a.b<c", "{L1:http://a.b}<c", "http://a.b|"},
      {"*http://a.b*", "{EL1:http://a.b}", "http://a.b|"},
      // A URL is found at the ':' or '.' after its start, whatever ended just before.
      {"`k`http://a.b", "{C:k}{L1:http://a.b}", "http://a.b|"},
      {"&amp;www.a.b", "&{L1:www.a.b}", "http://www.a.b|"},
      {"_https://a.b_", "{EL1:https://a.b}", "https://a.b|"},
      {"x.www.a.b", "x.{L1:www.a.b}", "http://www.a.b|"},
      {"a:http://b.c x:https://d.e", "a:{L1:http://b.c} x:{L2:https://d.e}", "http://b.c|;https://d.e|"},
      {"Xhttps://a.b wwww.c.d", "Xhttps://a.b wwww.c.d", ""},
      {"http://a.b/&amp;", "{L1:http://a.b/&amp;}", "http://a.b/&|"},
      {"www.a.b/?x&amp;y www.c.d", "{L1:www.a.b/?x&amp;y} {L2:www.c.d}", "http://www.a.b/?x&y|;http://www.c.d|"},
  };
  for (const Inline_Case &c : cases) check(c);
}

TEST(Escapes, EntityProcedure) {
  // The decoded bytes are written into a 4-byte buffer.
  char buffer[4];
  std::string_view out;
  int64_t consumed = 0;
  // consumed is the length of "&lt;", so the caller can skip past the reference.
  ASSERT_TRUE(entity("&lt;rest", buffer, out, consumed));
  EXPECT_EQ(out, "<");
  EXPECT_EQ(consumed, 4);
  // Without the closing ';' no reference is found, even for a known name.
  EXPECT_FALSE(entity("&lt", buffer, out, consumed));
  EXPECT_FALSE(entity("&#x", buffer, out, consumed));
  // A scheme starts with a letter, has at least two characters and allows letters, digits, '+',
  // '-' and '.', but not '_'.
  EXPECT_TRUE(is_scheme("ab"));
  EXPECT_TRUE(is_scheme("a+b-c.d9"));
  EXPECT_FALSE(is_scheme("a"));
  EXPECT_FALSE(is_scheme("1a"));
  EXPECT_FALSE(is_scheme("a_b"));
}

TEST(Escapes, EveryKeptTargetIsOwnedOnce) {
  Document doc = parse("[a](d1 \"t1\") [b](<>) <http://x.y> www.q.r [c](d\\&x)");
  // d1, t1, http://x.y, http://www.q.r, d&x: empty ones are not recorded.
  EXPECT_EQ(doc.strings.size(), 5u);
  ASSERT_EQ(doc.links.size(), 5u);
  // "<>" gives an empty destination: the link is recorded, but no string is kept for it.
  EXPECT_EQ(doc.links[1].destination, "");
  // The escaped '&' is decoded, so "d\&x" becomes "d&x".
  EXPECT_EQ(doc.links[4].destination, "d&x");
}

} // namespace
