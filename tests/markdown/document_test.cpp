/*
 * Checks that parse() builds a Document whose flat arrays hold the block tree, the joined inline
 * text, the spans and the links, and that destroy() empties it. Blocks are compared as the
 * pre-order text of block_form and also through their parent, first_child, next and last_child
 * indices. Each block's text and spans are read back through block_text and block_spans. Line
 * counting, carriage returns, fence info strings that must outlive the source, and index
 * invariants on mixed input each get a test.
 */
#include "dump.h"
#include "markdown/markdown.h"

#include <gtest/gtest.h>

#include <string>

using namespace markdown;
using markdown_test::block_form;

namespace {

TEST(Document, EmptySourceIsOnlyTheRoot) {
  Document doc = parse("");
  ASSERT_EQ(doc.blocks.size(), 1u);
  const Block &root = doc.blocks[0];
  EXPECT_EQ(root.kind, Block_Kind::Document);
  EXPECT_EQ(root.parent, -1);
  // With no line read, the root's range is empty: the first line is 1 and the last is 0.
  EXPECT_EQ(root.line_first, 1);
  EXPECT_EQ(root.line_last, 0);
  EXPECT_FALSE(root.tight);
  EXPECT_TRUE(doc.text.empty());
  EXPECT_TRUE(doc.spans.empty());
  EXPECT_TRUE(doc.links.empty());
}

TEST(Document, HeadingAndTaskListInPreOrder) {
  Document doc = parse("# T\n\n- a\n- [x] b\n");
  EXPECT_EQ(block_form(doc), "document 1-4\n"
                             "  heading h1 1-1 'T'\n"
                             "  list -0 tight l1 3-4\n"
                             "    item -0 3-3\n"
                             "      paragraph 3-3 'a'\n"
                             "    item -0 [x] 4-4\n"
                             "      paragraph 4-4 'b'\n");
  // Block texts are appended with no separator: the heading's "T", then "a" and "b" from the two
  // item paragraphs.
  EXPECT_EQ(doc.text, "Tab");
  EXPECT_TRUE(doc.spans.empty());
  // Links between blocks: first_child, next and last_child agree.
  EXPECT_EQ(child_count(doc, 0), 2);
  // The root's children are block 1, the heading, and block 2, the list, so a third child is -1.
  // The list's second child is block 5, because item 3 is followed by its paragraph 4.
  EXPECT_EQ(child_at(doc, 0, 1), 2);
  EXPECT_EQ(child_at(doc, 0, 2), -1);
  EXPECT_EQ(child_at(doc, 2, 1), 5);
  EXPECT_EQ(doc.blocks[2].last_child, 5);
  EXPECT_EQ(doc.blocks[5].next, -1);
}

TEST(Document, SourceLines) {
  struct Case {
    const char *source;
    int64_t lines;
    const char *text;
  };
  // "\r\n" ends a line like "\n". In "a\r\r\n" only the last two bytes end the line, so the first
  // '\r' stays in the text. A final newline starts no new line, so "x\n\n" has 2 lines.
  const Case cases[] = {
      {"a\n", 1, "a"},
      {"a\nb", 2, "a b"},
      {"a\r\nb\r\n", 2, "a b"},
      {"a\r\r\n", 1, "a\r"},
      {"\n\n\n", 3, ""},
      {"x\n\n", 2, "x"},
  };
  for (const Case &c : cases) {
    Document doc = parse(c.source);
    EXPECT_EQ(doc.blocks[0].line_last, c.lines) << c.source;
    EXPECT_EQ(doc.text, c.text) << c.source;
  }
}

TEST(Document, EachBlockCoversOnlyItsOwnText) {
  Document doc = parse("para *x*\n# Head\n");
  ASSERT_EQ(doc.blocks.size(), 3u);
  // Emphasis markers are dropped from the text, and the heading's text follows the paragraph's
  // directly.
  EXPECT_EQ(doc.text, "para xHead");
  EXPECT_EQ(block_text(doc, 1), "para x");
  EXPECT_EQ(block_text(doc, 2), "Head");
  ASSERT_EQ(block_spans(doc, 1).size(), 1u);
  // Span offsets count from the start of the block's own text: "x" sits at 5..6 of "para x". The
  // last field 0 means no link.
  EXPECT_EQ(block_spans(doc, 1)[0], (Span{5, 6, Inline_Flag::Emphasis, 0}));
  EXPECT_TRUE(block_spans(doc, 2).empty());
  // Block 2's spans begin after block 1's single span, giving it the empty range 1..1.
  EXPECT_EQ(doc.blocks[2].span_start, 1);
}

TEST(Document, InlineLinkRecordsOneLink) {
  Document doc = parse("see [the docs](https://x.y/docs) now");
  ASSERT_EQ(doc.links.size(), 1u);
  EXPECT_EQ(doc.links[0].destination, "https://x.y/docs");
  EXPECT_EQ(doc.links[0].title, "");
  ASSERT_EQ(block_spans(doc, 1).size(), 1u);
  // "the docs" covers 4..12 of "see the docs now". The link field 1 names links[0], since 0 means
  // no link.
  EXPECT_EQ(block_spans(doc, 1)[0], (Span{4, 12, Inline_Flag::Link, 1}));
  // Only the destination is kept as a string: the empty title is not recorded.
  EXPECT_EQ(doc.strings.size(), 1u);
}

TEST(Document, CodeTextIsItsLinesWithoutSpans) {
  Document doc = parse("```\none\ntwo\n```\n");
  ASSERT_EQ(doc.blocks.size(), 2u);
  EXPECT_EQ(block_text(doc, 1), "one\ntwo");
  EXPECT_EQ(doc.blocks[1].span_start, doc.blocks[1].span_end);
  EXPECT_EQ(doc.blocks[1].line_last, 4);
}

TEST(Document, DestroyFreesEverything) {
  Document doc = parse("[a](b \"t\") and ```x``` and\n```c++\nz\n```\n");
  EXPECT_EQ(doc.strings.size(), 3u); // destination, title, info
  destroy(doc);
  EXPECT_TRUE(doc.source.empty());
  EXPECT_TRUE(doc.text.empty());
  EXPECT_TRUE(doc.blocks.empty());
  EXPECT_TRUE(doc.spans.empty());
  EXPECT_TRUE(doc.links.empty());
  EXPECT_TRUE(doc.strings.empty());
  // A capacity of 0 shows the memory was released, not only cleared.
  EXPECT_EQ(doc.blocks.capacity(), 0u);
}

// The fence's info string belongs to the document: it survives the source, also
// when the fence line held a tab and was rewritten during the parse.
TEST(Document, FenceInfoOutlivesSourceAndScratch) {
  // Tabs in the fence line come out in the info string as single spaces: "c++ {.x}".
  std::string source = "```\tc++\t{.x}\nint a;\n```\n~~~ python\n~~~\n";
  Document doc = parse(source);
  // Overwriting the source after the parse shows that info does not point into it.
  source.assign(source.size(), '#');
  // A second parse reuses the parser's working memory.
  Document other = parse("```\tjunk junk junk junk\n```\n");
  ASSERT_EQ(doc.blocks.size(), 3u);
  EXPECT_EQ(doc.blocks[1].info, "c++ {.x}");
  EXPECT_EQ(doc.blocks[2].info, "python");
  // Moving the document must keep the info strings valid.
  Document moved = std::move(doc);
  EXPECT_EQ(moved.blocks[1].info, "c++ {.x}");
}

TEST(Document, InvariantsHoldOnMixedInput) {
  const char *sources[] = {
      "# a *b*\n\n> q [l](u)\n> - x `c`\n\n| a | b |\n|---|---|\n| *1* | 2 |\n\n    code\n",
      "- a\n  - b\n    - c\n\n      d\n- e\n",
      "***\n___\n---\n- - -\n",
  };
  for (const char *s : sources) {
    Document doc = parse(s);
    // Each block's parent has a lower index, as in pre-order. Within a block, spans are sorted, do
    // not overlap, are non-empty, stay inside the block's text and carry at least one flag.
    for (size_t i = 1; i < doc.blocks.size(); i++) {
      const Block &b = doc.blocks[i];
      EXPECT_LT(b.parent, int64_t(i));
      EXPECT_LE(b.text_start, b.text_end);
      EXPECT_LE(b.text_end, int64_t(doc.text.size()));
      EXPECT_LE(b.span_end, int64_t(doc.spans.size()));
      EXPECT_LE(b.line_first, b.line_last);
      int64_t prev_end = 0;
      for (const Span &sp : block_spans(doc, int64_t(i))) {
        EXPECT_GE(sp.start, prev_end);
        EXPECT_LT(sp.start, sp.end);
        EXPECT_LE(sp.end, b.text_end - b.text_start);
        EXPECT_FALSE(sp.flags.empty());
        prev_end = sp.end;
      }
    }
  }
}

} // namespace
