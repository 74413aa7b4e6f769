// Bodies built to make the scans search far ahead or far back: the results must be
// those of the plain rules. (How fast they parse is shown by the benchmark.)
#include "dump.h"
#include "markdown/blocks.h"
#include "markdown/inlines.h"
#include "markdown/markdown.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

using namespace markdown;
using markdown_test::document_difference;
using markdown_test::inline_of;

namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

TEST(Hostile, PlainRunsStayPlain) {
  const std::string sources[] = {
      repeat("&", 5000),
      repeat("&#", 3000),
      repeat("<", 5000),
      repeat("<a", 3000),
      repeat("<!--", 3000),
      repeat("[", 5000),
      repeat("[](", 3000),
      repeat("[](a(", 2000),
      repeat("[](b \"", 2000),
      repeat("[](b (", 2000),
      repeat("x](", 2000),
      repeat("*a ", 3000),
      repeat("*x ", 2000) + repeat("x_ ", 2000),
      repeat("a_b", 2000),
      repeat("a~~~b", 2000),
  };
  for (const std::string &s : sources) {
    Document doc = parse(s);
    ASSERT_EQ(doc.blocks.size(), 2u) << s.substr(0, 8);
    // A paragraph's last line loses its trailing spaces.
    EXPECT_EQ(doc.text, s.substr(0, s.find_last_not_of(' ') + 1)) << s.substr(0, 8);
    EXPECT_TRUE(doc.spans.empty()) << s.substr(0, 8);
  }
}

TEST(Hostile, BacktickRunsOfEveryLength) {
  std::string s;
  for (int k = 1; k <= 150; k++) s += std::string(size_t(k), '`') + "x";
  EXPECT_EQ(inline_of(s), s);
  // The same runs closed in reverse order: each length finds its partner.
  std::string closed = s;
  for (int k = 150; k >= 1; k--) closed += "y" + std::string(size_t(k), '`');
  Document doc = parse(closed);
  ASSERT_EQ(doc.spans.size(), 1u);
  EXPECT_TRUE(doc.spans[0].flags.has(Inline_Flag::Code));
}

TEST(Hostile, AlternatingEmphasis) {
  std::string s = repeat("*a", 2000) + "*";
  EXPECT_EQ(inline_of(s), repeat("{E:a}a", 1000) + "*");
}

TEST(Hostile, DeepEmphasisNesting) {
  std::string s = repeat("*a ", 1000) + "b" + repeat(" c*", 1000);
  EXPECT_EQ(inline_of(s), "{E:" + repeat("a ", 1000) + "b" + repeat(" c", 1000) + "}");
}

TEST(Hostile, NestedImages) {
  std::string s = repeat("![", 1000) + "x" + repeat("](u)", 1000);
  Document doc = parse(s);
  EXPECT_EQ(doc.links.size(), 1000u);
  EXPECT_EQ(inline_of(s), "{LI1000:x}");
}

TEST(Hostile, ManyOpenersOneLink) {
  std::string s = repeat("[", 4000) + "a](u)";
  EXPECT_EQ(inline_of(s), repeat("[", 3999) + "{L1:a}");
  std::string links = repeat("[a](u) [", 2000);
  Document doc = parse(links);
  EXPECT_EQ(doc.links.size(), 2000u);
}

// Each source comes out as its own text, with no span, from a pass that made
// a handful of nodes however long the source is.
void expect_plain_in_few_nodes(std::span<const std::string> sources) {
  for (const std::string &s : sources) {
    Document doc;
    Inline_Pass pass;
    parse_inlines(doc, s, pass);
    EXPECT_EQ(doc.text, s) << s.substr(0, 8);
    EXPECT_TRUE(doc.spans.empty()) << s.substr(0, 8);
    EXPECT_LE(pass.nodes.size(), 4u) << s.substr(0, 8);
  }
}

// Brackets that close nothing leave plain text, and plain text needs no node per
// bracket: the pass keeps a handful of nodes for such a body, where one per bracket
// made a megabyte of them take half a second.
TEST(Hostile, BracketsThatCloseNothingKeepFewNodes) {
  const std::string sources[] = {
      repeat("[a](", 20000),
      repeat("[](", 20000),
      repeat("[a](b (", 10000),
      repeat("![a](", 20000),
      repeat("x](", 20000),
      repeat("[a] ", 20000),
      repeat("[[a]] ", 10000),
  };
  expect_plain_in_few_nodes(sources);
}

// Delimiter runs that can neither open nor close (inside words, between spaces,
// blanks to fill in) are plain text and need no node each either.
TEST(Hostile, RunsThatCannotMatchKeepFewNodes) {
  const std::string sources[] = {
      repeat("a_", 20000) + "a",
      repeat("__ a ", 10000),
      repeat("snake_case_name ", 10000),
      repeat("Name: ______________ Date: ________ ", 5000),
      repeat("a~~~b ", 10000),
      "x " + repeat("_", 100000),
  };
  expect_plain_in_few_nodes(sources);
}

TEST(Hostile, CommentOpenersBeforeOneClose) {
  EXPECT_EQ(inline_of(repeat("<!--", 2000) + "-->x"), "x");
  EXPECT_EQ(inline_of("a" + repeat("<!-- b -->", 2000) + "c"), "ac");
}

TEST(Hostile, LongDestinationsAndTitles) {
  // One long destination, then many short tails reading the same index.
  std::string s = "[a](" + repeat("(x", 300) + repeat(")", 300) + ")" + repeat(" [b](c)", 500);
  Document doc = parse(s);
  ASSERT_EQ(doc.links.size(), 501u);
  EXPECT_EQ(doc.links[0].destination, repeat("(x", 300) + repeat(")", 300));
  EXPECT_EQ(doc.links[500].destination, "c");
  std::string t = repeat("[a](b (t", 500) + "))";
  doc = parse(t);
  ASSERT_EQ(doc.links.size(), 1u);
  EXPECT_EQ(doc.links[0].destination, "b");
}

TEST(Hostile, NestedMarkersBeforeText) {
  // Each level's marker test looks at the same tail of the line.
  std::string s = repeat("- ", 2000) + "x" + repeat(" -", 2000) + "\n";
  Document doc = parse(s);
  EXPECT_EQ(doc.text, "x" + repeat(" -", 2000));
  int64_t lists = 0;
  for (const Block &b : doc.blocks) lists += b.kind == Block_Kind::List;
  EXPECT_EQ(lists, 2000);
  // A tail that is a break ends the nesting with a rule.
  doc = parse(repeat("* ", 3) + repeat("- ", 2000) + "\n");
  EXPECT_EQ(doc.blocks.back().kind, Block_Kind::Rule);
  EXPECT_EQ(doc.blocks.back().parent, 6);
  // The same memory holding another line must not reuse the first one's answers.
  std::string line = "- - x\n";
  EXPECT_EQ(parse(line).blocks.back().kind, Block_Kind::Paragraph);
  line[4] = '-';
  EXPECT_EQ(parse(line).blocks.back().kind, Block_Kind::Rule);
}

TEST(Hostile, IndentedLinesInDeepItems) {
  // Every level asks how far the same run of spaces reaches.
  std::string s = repeat("- ", 2000) + "x\n" + repeat(repeat(" ", 4000).append("y\n"), 3) + repeat(" ", 3998).append("z\n");
  Document doc = parse(s);
  // The continuation lines reach the innermost item; the last stops one short and
  // continues the paragraph lazily.
  EXPECT_EQ(doc.text, "x y y y z");
  ASSERT_EQ(doc.blocks.back().kind, Block_Kind::Paragraph);
  EXPECT_EQ(doc.blocks.back().parent, 4000);
  EXPECT_EQ(doc.blocks.back().line_last, 5);
  // An indented code block inside the innermost item: four more spaces than it takes.
  doc = parse(repeat("- ", 1000) + "x\n\n" + repeat(" ", 2004).append("code\n"));
  ASSERT_EQ(doc.blocks.back().kind, Block_Kind::Code);
  EXPECT_EQ(block_text(doc, int64_t(doc.blocks.size()) - 1), "code");
  EXPECT_EQ(doc.blocks.back().parent, 2000);
}

TEST(Hostile, BlankLinesInDeepContainers) {
  std::string items = repeat("- ", 1000) + "x\n" + repeat("\n", 2000) + repeat("  ", 1000) + "y\n";
  Document doc = parse(items);
  EXPECT_EQ(doc.text, "xy");
  EXPECT_EQ(doc.blocks[0].line_last, 2002);
  std::string quotes = repeat("> ", 1000) + "x\n" + repeat("\n", 2000) + "y\n";
  doc = parse(quotes);
  EXPECT_EQ(doc.text, "xy");
  EXPECT_EQ(doc.blocks.back().kind, Block_Kind::Paragraph);
  EXPECT_EQ(doc.blocks.back().parent, 0);
}

TEST(Hostile, DeepContainers) {
  std::string quotes = repeat("> ", 3000) + "x\n" + repeat("> ", 3000) + "y\n";
  Document doc = parse(quotes);
  EXPECT_EQ(doc.text, "x y");
  std::string lists = repeat("- ", 2000) + "x\n\n" + repeat("- ", 2000) + "y\n";
  doc = parse(lists);
  EXPECT_EQ(doc.text, "xy");
}

TEST(Hostile, ShortRowsUnderAWideHeader) {
  // A thousand columns, then one-byte rows: each row may not add a thousand
  // blocks for ever. Rows get their empty cells until 65536 plus the source's
  // size in bytes are used; the rest of the lines are a paragraph.
  const int columns = 1000, lines = 1000;
  std::string s = repeat("|a", columns) + "\n" + repeat("|-", columns) + "\n" + repeat("x\n", lines);
  Document doc = parse(s);
  const int64_t rows = (65536 + int64_t(s.size())) / (columns - 1);
  EXPECT_EQ(child_count(doc, 1), 1 + rows);
  ASSERT_EQ(doc.blocks.back().kind, Block_Kind::Paragraph);
  EXPECT_EQ(doc.blocks.back().parent, 0);
  EXPECT_EQ(doc.blocks.back().line_first, 3 + rows);
  EXPECT_EQ(int64_t(doc.blocks.size()), 2 + (1 + rows) * (1 + columns) + 1);
}

// The shortcuts that keep the scans linear give the documents of the long way.
TEST(Hostile, ShortcutsMatchTheLongWay) {
  const std::string sources[] = {
      repeat("*a", 300) + repeat("_b_ **c", 200) + repeat("a*", 300),
      repeat("**a* ", 200) + repeat("*b** ", 200) + repeat("***c ", 100),
      repeat("_(a_ ", 200) + repeat("__b)_ ", 200),
      repeat("~a ~~b~ ~~c~~", 200),
      repeat("*a _b", 300) + repeat("c* d_", 300),
      repeat("`a``b```c", 100) + repeat("```d``e`", 100),
      repeat("<!-- a", 200) + " --> b " + repeat("<!--", 100),
      repeat("[a](b (c", 200) + ")) " + repeat("[d](e \"f", 100) + "\")",
      repeat("[](", 300) + repeat(")", 100),
      repeat("[a](", 100) + repeat("(b", 200) + repeat(")", 150),
      repeat("[a](  \n  ", 200) + "b)",
      repeat("[a](", 300) + "b)" + repeat("[a](", 300),
      repeat("[x](u)[a](", 200) + repeat("*[a]* ", 100) + repeat("[a]", 100) + "(u)",
      repeat("*a [b] c* [d *e] f*", 200),
      repeat("[a [b] c](u) [d](", 200),
      repeat("x [a \\] b] y [`c]` d] ", 200),
      repeat("[a &amp; b] www.x.y [c http://z] ", 100),
      repeat("![a [b](", 200) + repeat("](u)", 200),
      repeat("![", 200) + "x" + repeat("](u) *", 200),
      repeat("[*a](b)*", 200),
      repeat("*[a*](b)", 200),
      repeat("&amp;&#", 300) + ";",
      repeat("<a@b.c <http://x <", 200),
      repeat("www.a.b) http://c.d_ (", 200),
      repeat("- ", 300) + "x" + repeat(" -", 300) + "\n" + repeat("* ", 300) + "\n",
      repeat("- ", 200) + "x\n" + repeat("\n", 50) + repeat(" ", 100) + "y\n\n> " + repeat("- ", 50) + "\n\nz",
      repeat("> - ", 100) + "a\n" + repeat(">\n", 20) + repeat("> ", 50) + "b\n",
      repeat("- ", 200) + "x\n" + repeat(repeat(" ", 400).append("y\n"), 3) + repeat(" ", 399).append("z\n"),
      repeat("- ", 100) + "x\n\n" + repeat(" ", 204).append("code\n") + repeat(" ", 150).append("w\n"),
      // Runs that can neither open nor close, next to what the scan takes back
      // or joins: brackets that close nothing, links, URLs, breaks, emphasis.
      repeat("a_b [c_d](u) *e __ f* g__h\n", 100),
      repeat("[a __ b] x_y www.a_b.c __ \n", 100),
      repeat("x __  \ny ~~~ [z](", 100),
      repeat("*a a_b ** c* _d_e_ **f__g**", 100),
      repeat("![a_ _b](u_v) a__[b]__c http://x_y_ ", 100),
      repeat("[a](b) __ [c] __ ", 100) + "]",
  };
  for (const std::string &s : sources) {
    Document fast = parse(s);
    Document plain = parse_literally(s);
    EXPECT_EQ(document_difference(fast, plain), "") << s.substr(0, 40);
  }
}

// Large bodies get their arrays sized ahead and grown on huge pages; none of that
// may show in the document, also where a wide table's empty cells outgrow the size
// guessed ahead and the blocks must grow again.
TEST(Hostile, LargeBodiesMatchTheLongWay) {
  const std::string sources[] = {
      repeat("- x\n", 80000),
      repeat("> - ", 80000) + "x\n" + repeat("  ", 100) + "y\n",
      repeat("|a", 1000) + "\n" + repeat("|-", 1000) + "\n" + repeat("x\n", 140000),
  };
  for (const std::string &s : sources) {
    Document fast = parse(s);
    Document plain = parse_literally(s);
    EXPECT_EQ(document_difference(fast, plain), "") << s.substr(0, 40);
  }
  Document doc = parse(sources[2]);
  EXPECT_GT(doc.blocks.size(), 300000u);
}

} // namespace
