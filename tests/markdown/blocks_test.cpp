/*
 * Checks the Markdown block parser by parsing each source in block_cases and comparing
 * block_form's text dump of the resulting tree with an expected string, then checks expand_tabs on
 * its own. Each dump shows one node per line, indented two spaces per level of nesting, with its
 * kind, its markers and the first and last source line it covers; an empty source gives the range
 * 1-0. Each case runs as its own named test, so a failure names the rule that broke.
 */
#include "dump.h"
#include "markdown/blocks.h"
#include "markdown/markdown.h"

#include <gtest/gtest.h>

using namespace markdown;
using markdown_test::block_form;

namespace {

// One table row: name becomes the test's suffix, source is the Markdown fed to parse, and blocks
// is the exact dump expected, including its trailing newline.
struct Block_Case {
  const char *name;
  const char *source;
  const char *blocks;
};

// Holds no state; each test reads its Block_Case through GetParam.
class Blocks : public testing::TestWithParam<Block_Case> {};

// Only the block structure is compared. A paragraph's lines are joined by a single space in its
// quoted text ('a b'), while a code block keeps its line breaks.
TEST_P(Blocks, Tree) {
  const Block_Case &c = GetParam();
  Document doc = parse(c.source);
  // Streams the source on a mismatch, since the dump alone does not show which input produced it.
  EXPECT_EQ(block_form(doc), c.blocks) << c.source;
}

const Block_Case block_cases[] = {
    {"front_matter", "---\nkey: value\n---\n", "document 1-3\n  front 1-3 'key: value'\n"},
    {"front_matter_dots", "---\nid: 7\ntitle: x\n...\nbody\n",
     "document 1-5\n  front 1-4 'id: 7\ntitle: x'\n  paragraph 5-5 'body'\n"},
    {"front_matter_kept_verbatim", "---\nk: a\tb\n---\n", "document 1-3\n  front 1-3 'k: a\tb'\n"},
    {"front_matter_blank_second_line", "---\n\nkey: v\n---\n",
     "document 1-4\n  rule 1-1\n  heading h2 3-4 'key: v'\n"},
    {"front_matter_without_colon", "---\nnokey\n---\n", "document 1-3\n  rule 1-1\n  heading h2 2-3 'nokey'\n"},
    {"front_matter_bad_key", "---\na b: c\n---\n", "document 1-3\n  rule 1-1\n  heading h2 2-3 'a b: c'\n"},
    {"front_matter_unclosed", "---\nk: v\nmore\n", "document 1-3\n  rule 1-1\n  paragraph 2-3 'k: v more'\n"},
    {"front_matter_only_at_top", "x\n---\nk: v\n---\n",
     "document 1-4\n  heading h2 1-2 'x'\n  heading h2 3-4 'k: v'\n"},
    {"tab_after_one_character", "a\tb\n", "document 1-1\n  paragraph 1-1 'a   b'\n"},
    {"tab_at_column_zero", "\tcode\n", "document 1-1\n  code 1-1 'code'\n"},
    {"tab_after_multibyte", "\xc3\xa9\tx\n", "document 1-1\n  paragraph 1-1 '\xc3\xa9   x'\n"},
    {"atx_closing_run", "# word ##\n", "document 1-1\n  heading h1 1-1 'word'\n"},
    {"atx_seven_hashes", "####### word\n", "document 1-1\n  paragraph 1-1 '####### word'\n"},
    {"atx_lone_hash", "#\n", "document 1-1\n  heading h1 1-1 ''\n"},
    {"atx_only_hashes", "### ###\n", "document 1-1\n  heading h3 1-1 ''\n"},
    {"atx_hash_in_word", "## a#\n", "document 1-1\n  heading h2 1-1 'a#'\n"},
    {"atx_needs_space", "#word\n", "document 1-1\n  paragraph 1-1 '#word'\n"},
    {"atx_indented_three", "   ## x\n", "document 1-1\n  heading h2 1-1 'x'\n"},
    {"setext_two", "para\n---\n", "document 1-2\n  heading h2 1-2 'para'\n"},
    {"setext_one", "a\nb\n===\n", "document 1-3\n  heading h1 1-3 'a b'\n"},
    {"rule_after_paragraph", "para\n***\n", "document 1-2\n  paragraph 1-1 'para'\n  rule 2-2\n"},
    {"rule_spaced", "- - -\n", "document 1-1\n  rule 1-1\n"},
    {"indented_quote_after_paragraph", "para\n    > quote\n",
     "document 1-2\n  paragraph 1-1 'para'\n  quote 2-2\n    paragraph 2-2 'quote'\n"},
    {"indented_code_after_blank", "para\n\n    > quote\n", "document 1-3\n  paragraph 1-1 'para'\n  code 3-3 '> quote'\n"},
    {"tight_list", "- a\n- b\n",
     "document 1-2\n  list -0 tight l1 1-2\n    item -0 1-1\n      paragraph 1-1 'a'\n    item -0 2-2\n"
     "      paragraph 2-2 'b'\n"},
    {"loose_list", "- a\n\n- b\n",
     "document 1-3\n  list -0 loose l1 1-3\n    item -0 1-1\n      paragraph 1-1 'a'\n    item -0 3-3\n"
     "      paragraph 3-3 'b'\n"},
    {"blank_after_last_item_stays_tight", "- a\n- b\n\npara\n",
     "document 1-4\n  list -0 tight l1 1-2\n    item -0 1-1\n      paragraph 1-1 'a'\n    item -0 2-2\n"
     "      paragraph 2-2 'b'\n  paragraph 4-4 'para'\n"},
    {"bullet_then_ordered", "- a\n1. b\n",
     "document 1-2\n  list -0 tight l1 1-1\n    item -0 1-1\n      paragraph 1-1 'a'\n  list .1 tight l1 2-2\n"
     "    item .1 2-2\n      paragraph 2-2 'b'\n"},
    {"minus_then_plus", "- a\n+ b\n",
     "document 1-2\n  list -0 tight l1 1-1\n    item -0 1-1\n      paragraph 1-1 'a'\n  list +0 tight l1 2-2\n"
     "    item +0 2-2\n      paragraph 2-2 'b'\n"},
    {"ordered_numbers_count_from_first", "3. a\n7. b\n",
     "document 1-2\n  list .3 tight l1 1-2\n    item .3 1-1\n      paragraph 1-1 'a'\n    item .4 2-2\n"
     "      paragraph 2-2 'b'\n"},
    {"paren_marker", "1) a\n", "document 1-1\n  list )1 tight l1 1-1\n    item )1 1-1\n      paragraph 1-1 'a'\n"},
    {"two_does_not_interrupt", "para\n2. x\n", "document 1-2\n  paragraph 1-2 'para 2. x'\n"},
    {"one_interrupts", "para\n1. x\n",
     "document 1-2\n  paragraph 1-1 'para'\n  list .1 tight l1 2-2\n    item .1 2-2\n      paragraph 2-2 'x'\n"},
    {"empty_item_does_not_interrupt", "para\n-\n", "document 1-2\n  heading h2 1-2 'para'\n"},
    {"ten_digits_no_marker", "1234567890. x\n", "document 1-1\n  paragraph 1-1 '1234567890. x'\n"},
    {"digits_dot_letter", "1.x\n", "document 1-1\n  paragraph 1-1 '1.x'\n"},
    {"dash_letter", "-x\n", "document 1-1\n  paragraph 1-1 '-x'\n"},
    {"task_done", "- [x] done\n",
     "document 1-1\n  list -0 tight l1 1-1\n    item -0 [x] 1-1\n      paragraph 1-1 'done'\n"},
    {"task_open_empty", "- [ ]\n", "document 1-1\n  list -0 tight l1 1-1\n    item -0 [ ] 1-1\n"},
    {"task_capital_x", "* [X] y\n",
     "document 1-1\n  list *0 tight l1 1-1\n    item *0 [x] 1-1\n      paragraph 1-1 'y'\n"},
    {"task_other_letter", "- [y] z\n",
     "document 1-1\n  list -0 tight l1 1-1\n    item -0 1-1\n      paragraph 1-1 '[y] z'\n"},
    {"task_needs_space_after", "- [x]y\n",
     "document 1-1\n  list -0 tight l1 1-1\n    item -0 1-1\n      paragraph 1-1 '[x]y'\n"},
    {"nested_list_levels", "- a\n  - b\n    1. c\n",
     "document 1-3\n  list -0 tight l1 1-3\n    item -0 1-3\n      paragraph 1-1 'a'\n      list -0 tight l2 2-3\n"
     "        item -0 2-3\n          paragraph 2-2 'b'\n          list .1 tight l3 3-3\n            item .1 3-3\n"
     "              paragraph 3-3 'c'\n"},
    {"item_continuation_paragraph_loosens", "- a\n\n  b\n",
     "document 1-3\n  list -0 loose l1 1-3\n    item -0 1-3\n      paragraph 1-1 'a'\n      paragraph 3-3 'b'\n"},
    {"empty_item_ends_at_blank", "-\n\n  x\n",
     "document 1-3\n  list -0 tight l1 1-1\n    item -0 1-1\n  paragraph 3-3 'x'\n"},
    {"item_starts_with_code", "-      code\n",
     "document 1-1\n  list -0 tight l1 1-1\n    item -0 1-1\n      code 1-1 ' code'\n"},
    {"lazy_quote", "> a\nb\n", "document 1-2\n  quote 1-2\n    paragraph 1-2 'a b'\n"},
    {"quote_then_blank", "> a\n\nb\n", "document 1-3\n  quote 1-1\n    paragraph 1-1 'a'\n  paragraph 3-3 'b'\n"},
    {"nested_quote", "> > a\n> b\n", "document 1-2\n  quote 1-2\n    quote 1-2\n      paragraph 1-2 'a b'\n"},
    {"lazy_stops_at_block_start", "> a\n- b\n",
     "document 1-2\n  quote 1-1\n    paragraph 1-1 'a'\n  list -0 tight l1 2-2\n    item -0 2-2\n"
     "      paragraph 2-2 'b'\n"},
    {"indented_code_drops_trailing_blanks", "    code\n\n\npara\n",
     "document 1-4\n  code 1-1 'code'\n  paragraph 4-4 'para'\n"},
    {"indented_code_keeps_inner_blanks", "    a\n\n    b\n", "document 1-3\n  code 1-3 'a\n\nb'\n"},
    {"fence_four_not_closed_by_three", "````\nx\n```\ny",
     "document 1-4\n  code 1-4 'x\n```\ny'\n"},
    {"fence_closed", "```js\nx\n```\nafter\n",
     "document 1-4\n  code info=js 1-3 'x'\n  paragraph 4-4 'after'\n"},
    {"fence_indent_removed", "  ~~~\n    x\n y\n  ~~~\n", "document 1-4\n  code 1-4 '  x\ny'\n"},
    {"backtick_fence_info_with_backtick", "``` a`b\n", "document 1-1\n  paragraph 1-1 '``` a`b'\n"},
    {"fence_in_quote_ends_with_quote", "> ```\n> x\ny\n",
     "document 1-3\n  quote 1-2\n    code 1-2 'x'\n  paragraph 3-3 'y'\n"},
    {"fence_in_item", "- ```\n  x\n  ```\n- y\n",
     "document 1-4\n  list -0 tight l1 1-4\n    item -0 1-3\n      code 1-3 'x'\n    item -0 4-4\n"
     "      paragraph 4-4 'y'\n"},
    {"empty_source", "", "document 1-0\n"},
    {"only_blank_lines", "\n  \n\t\n", "document 1-3\n"},
    {"raw_html_is_paragraph_text", "<div>\nx\n</div>\n", "document 1-3\n  paragraph 1-3 ' x '\n"},
};

// Names each instance after its case's name, so names must stay unique and use only letters,
// digits and underscores, or gtest rejects them.
INSTANTIATE_TEST_SUITE_P(Markdown, Blocks, testing::ValuesIn(block_cases),
                         [](const testing::TestParamInfo<Block_Case> &i) { return std::string(i.param.name); });

// Tab stops fall every four columns from the line start. A tab at column 0 gives 4 spaces and a
// tab after a gives 3; after abcd, at column 4, it gives 4 more to reach column 8.
TEST(Blocks, ExpandTabs) {
  EXPECT_EQ(expand_tabs("\tx"), "    x");
  EXPECT_EQ(expand_tabs("a\tx"), "a   x");
  EXPECT_EQ(expand_tabs("abcd\tx"), "abcd    x");
  // The three-byte sequence counts as one column, so like a it is followed by 3 spaces. Counting
  // bytes would have put it at column 3 and left only 1 space.
  EXPECT_EQ(expand_tabs("\xe2\x86\x92\tx"), "\xe2\x86\x92   x");
}

} // namespace
