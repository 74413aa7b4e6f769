/*
 * Tests the table part of the Markdown parser. A parameterised suite parses whole sources and
 * compares the printed block tree, which gives each block's kind, its first and last source line,
 * alignment and cell text in the inline form. Direct tests cover split_row, delimiter_row, and a
 * wide table read back through the block accessors. Each Table_Case name becomes the generated
 * test's name.
 */
#include "dump.h"
#include "markdown/blocks.h"
#include "markdown/markdown.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

using namespace markdown;
using markdown_test::block_form;

namespace {

// One source paired with the block tree block_form must print for it; name labels the generated
// test.
struct Table_Case {
  const char *name;
  const char *source;
  const char *blocks;
};

class Tables : public testing::TestWithParam<Table_Case> {};

TEST_P(Tables, Tree) {
  const Table_Case &c = GetParam();
  Document doc = parse(c.source);
  EXPECT_EQ(block_form(doc), c.blocks) << c.source;
}

const Table_Case table_cases[] = {
    {"header_only", "a | b\n--- | ---\n",
     "document 1-2\n  table 1-2\n    row header 2-2\n      cell 2-2 'a'\n      cell 2-2 'b'\n"},
    {"delimiter_wider_than_header", "a | b\n--- | --- | ---\n", "document 1-2\n  paragraph 1-2 'a | b --- | --- | ---'\n"},
    {"dashes_without_pipe_are_setext", "a\n---\n", "document 1-2\n  heading h2 1-2 'a'\n"},
    {"alignments", "a|b|c|d\n:--|--:|:-:|---\n",
     "document 1-2\n  table 1-2\n    row header 2-2\n      cell left 2-2 'a'\n      cell right 2-2 'b'\n"
     "      cell center 2-2 'c'\n      cell 2-2 'd'\n"},
    {"extra_cells_dropped_missing_cells_empty", "a|b\n-|-\n1|2|3\n4\n",
     "document 1-4\n  table 1-4\n    row header 2-2\n      cell 2-2 'a'\n      cell 2-2 'b'\n    row 3-3\n"
     "      cell 3-3 '1'\n      cell 3-3 '2'\n    row 4-4\n      cell 4-4 '4'\n      cell 4-4 ''\n"},
    {"pipes_in_code_and_escaped", "a|b\n-|-\n`x|y`|c\\|d\n",
     "document 1-3\n  table 1-3\n    row header 2-2\n      cell 2-2 'a'\n      cell 2-2 'b'\n    row 3-3\n"
     "      cell 3-3 '{C:x|y}'\n      cell 3-3 'c|d'\n"},
    {"escaped_pipe_inside_code_reaches_inlines_unescaped", "a|b\n-|-\n`x\\|y`|z\n",
     "document 1-3\n  table 1-3\n    row header 2-2\n      cell 2-2 'a'\n      cell 2-2 'b'\n    row 3-3\n"
     "      cell 3-3 '{C:x|y}'\n      cell 3-3 'z'\n"},
    {"line_without_pipe_is_a_row", "a|b\n-|-\nplain *text*\n",
     "document 1-3\n  table 1-3\n    row header 2-2\n      cell 2-2 'a'\n      cell 2-2 'b'\n    row 3-3\n"
     "      cell 3-3 'plain {E:text}'\n      cell 3-3 ''\n"},
    {"two_line_paragraph_no_table", "a\nb\n-|-\n", "document 1-3\n  paragraph 1-3 'a b -|-'\n"},
    {"single_column_with_pipes", "| a |\n|---|\n", "document 1-2\n  table 1-2\n    row header 2-2\n      cell 2-2 'a'\n"},
    {"blank_line_ends_table", "a|b\n-|-\nx\n\ny\n",
     "document 1-5\n  table 1-3\n    row header 2-2\n      cell 2-2 'a'\n      cell 2-2 'b'\n    row 3-3\n"
     "      cell 3-3 'x'\n      cell 3-3 ''\n  paragraph 5-5 'y'\n"},
    {"block_start_ends_table", "a|b\n-|-\n> q\n",
     "document 1-3\n  table 1-2\n    row header 2-2\n      cell 2-2 'a'\n      cell 2-2 'b'\n  quote 3-3\n"
     "    paragraph 3-3 'q'\n"},
    {"indented_row_still_a_row", "a|b\n-|-\n      x|y\n",
     "document 1-3\n  table 1-3\n    row header 2-2\n      cell 2-2 'a'\n      cell 2-2 'b'\n    row 3-3\n"
     "      cell 3-3 'x'\n      cell 3-3 'y'\n"},
    {"table_in_quote", "> a|b\n> -|-\n> 1|2\nlazy\n",
     "document 1-4\n  quote 1-3\n    table 1-3\n      row header 2-2\n        cell 2-2 'a'\n        cell 2-2 'b'\n"
     "      row 3-3\n        cell 3-3 '1'\n        cell 3-3 '2'\n  paragraph 4-4 'lazy'\n"},
    {"lone_colon_is_no_delimiter", "a|b\n:|-\n", "document 1-2\n  paragraph 1-2 'a|b :|-'\n"},
};

// The lambda names each instance after its case's name field; gtest accepts only letters, digits
// and underscores there, and each name must differ.
INSTANTIATE_TEST_SUITE_P(Markdown, Tables, testing::ValuesIn(table_cases),
                         [](const testing::TestParamInfo<Table_Case> &i) { return std::string(i.param.name); });

// split_row yields the raw, untrimmed text between pipes, skipping escaped pipes and pipes inside
// code spans. One leading and one trailing pipe are dropped, so '' and '|' each give one empty
// cell, and twenty pipes leave eighteen separators and nineteen empty cells.
TEST(Tables, SplitRow) {
  struct Case {
    const char *line;
    std::vector<std::string_view> cells;
  };
  const Case cases[] = {
      {"", {""}},
      {"|", {""}},
      {"| a | b |", {" a ", " b "}},
      {"a|b\\|", {"a", "b\\|"}},
      {"`|` | ``x|`` | y", {"`|` ", " ``x|`` ", " y"}},
      {"a||b", {"a", "", "b"}},
      // Lines longer than the sixteen bytes looked at at once: pipes, escapes and
      // code spans on either side of each boundary.
      {"aaaaaaaaaaaaaaa|bbbbbbbbbbbbbbb|c", {"aaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbb", "c"}},
      {"aaaaaaaaaaaaaa\\|bbbbbbbbbbbbbbbb|c", {"aaaaaaaaaaaaaa\\|bbbbbbbbbbbbbbbb", "c"}},
      {"aaaaaaaaaaaaaaa\\|b|c", {"aaaaaaaaaaaaaaa\\|b", "c"}},
      {"x `aaaaaaaaaaaaaaaaaaaa|bbb` | c", {"x `aaaaaaaaaaaaaaaaaaaa|bbb` ", " c"}},
      {"aaaaaaaaaaaaaa```x|y```|z|aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", {"aaaaaaaaaaaaaa```x|y```", "z", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}},
      {"||||||||||||||||||||", std::vector<std::string_view>(19, "")},
  };
  // The vector is reused across cases, so each split_row call must replace its contents, not add
  // to them.
  std::vector<std::string_view> cells;
  for (const Case &c : cases) {
    split_row(c.line, cells);
    EXPECT_EQ(cells, c.cells) << c.line;
  }
}

// A table of many columns: rows without markup, whose cells are taken as they
// stand, rows with markup or escaped pipes, and rows with fewer or more cells
// than the header. Every row keeps its cells in order, trimmed, linked one to the
// next.
TEST(Tables, WideRows) {
  // Forty columns. The delimiter row puts ':-:' on even columns and '---' on odd ones, so even
  // cells expect Center alignment and odd cells None.
  const int columns = 40;
  // Builds '| x | y | ... |\n' from a cell function and a count; the last two rows have 5 and 60
  // cells against the header's 40.
  auto row = [&](auto cell, int count) {
    std::string out;
    for (int i = 0; i < count; i++) out += "| " + cell(i) + " ";
    return out + "|\n";
  };
  auto plain = [](int i) { return "c" + std::to_string(i) + " x"; };
  // Odd columns get emphasis such as '*e3*'; even columns get an escaped pipe such as 'a\|4',
  // whose text must come back as 'a|4' with no span.
  auto marked = [](int i) { return i % 2 ? "*e" + std::to_string(i) + "*" : "a\\|" + std::to_string(i); };
  std::string source = row([](int i) { return "h" + std::to_string(i); }, columns) +
                       row([](int i) { return std::string(i % 2 ? "---" : ":-:"); }, columns) +
                       row(plain, columns) + row(marked, columns) + row(plain, 5) + row(plain, 60);
  Document doc = parse(source);
  // Block 1 is the table, and its five children are the header and the four body rows.
  ASSERT_EQ(doc.blocks[1].kind, Block_Kind::Table);
  ASSERT_EQ(child_count(doc, 1), 5);
  // Row 3 keeps its five cells and pads the other 35 with empty text; row 4 drops its last twenty
  // cells.
  const std::vector<std::string> expected[] = {
      [&] {
        std::vector<std::string> v;
        for (int i = 0; i < columns; i++) v.push_back("h" + std::to_string(i));
        return v;
      }(),
      [&] {
        std::vector<std::string> v;
        for (int i = 0; i < columns; i++) v.push_back(plain(i));
        return v;
      }(),
      [&] {
        std::vector<std::string> v;
        for (int i = 0; i < columns; i++) v.push_back(i % 2 ? "e" + std::to_string(i) : "a|" + std::to_string(i));
        return v;
      }(),
      [&] {
        std::vector<std::string> v;
        for (int i = 0; i < columns; i++) v.push_back(i < 5 ? plain(i) : "");
        return v;
      }(),
      [&] {
        std::vector<std::string> v;
        for (int i = 0; i < columns; i++) v.push_back(plain(i));
        return v;
      }(),
  };
  for (int r = 0; r < 5; r++) {
    int64_t row_block = child_at(doc, 1, r);
    ASSERT_EQ(child_count(doc, row_block), columns) << r;
    EXPECT_EQ(doc.blocks[size_t(row_block)].header, r == 0);
    for (int i = 0; i < columns; i++) {
      int64_t cell = child_at(doc, row_block, i);
      const Block &b = doc.blocks[size_t(cell)];
      EXPECT_EQ(b.kind, Block_Kind::Table_Cell);
      EXPECT_EQ(b.parent, row_block);
      EXPECT_EQ(b.header, r == 0);
      EXPECT_EQ(b.align, i % 2 ? Table_Align::None : Table_Align::Center) << r << " " << i;
      EXPECT_EQ(b.line_first, r + 2);
      EXPECT_EQ(block_text(doc, cell), expected[r][size_t(i)]) << r << " " << i;
      std::span<const Span> spans = block_spans(doc, cell);
      // Only the odd cells of the marked row carry a span; its even cells, once unescaped, are
      // plain text.
      if (r == 2 && i % 2) {
        ASSERT_EQ(spans.size(), 1u) << i;
        EXPECT_EQ(spans[0].flags, Inline_Flags(Inline_Flag::Emphasis));
      } else {
        EXPECT_TRUE(spans.empty()) << r << " " << i;
      }
    }
    // last_child must name the fortieth cell, so the cells are linked in order right to the end.
    EXPECT_EQ(doc.blocks[size_t(row_block)].last_child, child_at(doc, row_block, columns - 1));
  }
}

// delimiter_row writes one alignment per cell: a leading colon gives Left, a trailing one Right,
// both Center. Dashes with no pipe, a cell of colons only, trailing text or an empty cell are
// refused.
TEST(Tables, DelimiterRow) {
  std::vector<Table_Align> aligns;
  EXPECT_TRUE(delimiter_row("|-|", aligns));
  EXPECT_EQ(aligns, std::vector<Table_Align>{Table_Align::None});
  EXPECT_FALSE(delimiter_row("---", aligns));
  EXPECT_FALSE(delimiter_row("|::|", aligns));
  EXPECT_FALSE(delimiter_row("- | -x", aligns));
  EXPECT_FALSE(delimiter_row("- | |", aligns));
  EXPECT_TRUE(delimiter_row(" :--: | --: ", aligns));
  EXPECT_EQ(aligns, (std::vector<Table_Align>{Table_Align::Center, Table_Align::Right}));
}

} // namespace
