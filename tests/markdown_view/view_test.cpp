/*
 * Tests for the markdown view: block measurement, the gap rule, table column division, inline
 * styles and link numbering, link activation, and the virtual build that keeps only blocks near
 * the viewport while far blocks are measured over later passes. Each test parses text into an
 * md_test::Shown fixture and runs UI passes through it. The fixture's doc holds blocks as an array
 * linked by first_child and next indices, with index 0 as the root. Its view(), last and cache
 * expose the View, the last built View and the measurement cache that the virtual tests check
 * against a full walk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "view_fixture.h"

namespace {

using markdown_view::View;

// A mixed document for the measuring test: front matter, inline styles, nested and loose lists,
// tasks, ordered markers past nine, quotes, a fenced block with a two-word info string, an aligned
// table, a rule, indented code and small headings. Its long lines wrap differently at each tested
// width.
const char* const corpus = R"(---
title: Front
status: open
---
# Parser notes

A paragraph with **bold**, *emphasis*, `code`, ~~struck~~ and a [link](other.md "Other").
It runs long enough to wrap at the narrower widths of the measuring test, twice over in fact.

## Lists

- first item
- second item with a long line that should wrap when the column is narrow enough
  - nested item
    - deeper item
      > a quote inside a list
- [ ] open task
- [x] done task

1. one
2. two

   Loose paragraph in an item.
9. nine
10. ten

> A quote with *words*
>
> - and a list inside

```rust ignore
fn main() { println!("a very long line of code that never wraps inside its box, whatever the width"); }
```

| Name | Value | Note |
|:-----|------:|:----:|
| alpha | 1 | a cell with several words in it |
| beta gamma | 22 | `x` |

---

    indented code
#### Small heading
###### Smallest
Last paragraph.
)";

// Every top-level block element built at a width has the height measured for it.
TEST(Markdown_Measure, Measured_Equals_Built) {
  // Front matter is tried both hidden and shown, at four widths from narrow to wide.
  md_test::Shown s(corpus);
  for (bool front : {false, true}) {
    for (int64_t width : {200, 480, 660, 1000}) {
      SCOPED_TRACE(testing::Message() << "width " << width << " front " << front);
      // The whole body is built into a scratch holder on every pass. measure_block must then agree
      // with the height each built element reports.
      s.d.pass([&](ui::Element* root) {
        View v = s.view();
        v.theme.show_front_matter = front;
        // The blocks are built under a scratch child, not under root itself. That way every block
        // key resolves through element_id_for on that one parent.
        ui::Element* holder = ui::element_make_in_scope(root->ctx, root, "holder", {});
        // The third argument, 0, is the root block's index. The children built are the document's
        // top-level blocks together with the spacing elements between them.
        markdown_view::build_children(&v, holder, 0, false);
        int64_t built_total = 0;
        // Sums every built child, spacers included. The total must later equal measure_children
        // for the same width.
        for (ui::Element* c = holder->children.head; c; c = c->node.next) {
          built_total += markdown_view::child_height(c, width);
          if (c->struct_name == "Md_Space") continue;
        }
        // Walks the top-level blocks through the next links. A negative index ends the chain.
        for (int64_t b = s.doc.blocks[0].first_child; b >= 0; b = s.doc.blocks[size_t(b)].next) {
          // A front matter block is built only when show_front_matter is set. When it is off there
          // is no element to look up for it.
          if (!front && s.doc.blocks[size_t(b)].kind == markdown::Block_Kind::Front_Matter) continue;
          char key[32];
          // Built blocks are keyed "b" followed by the block index, e.g. block 3 is "b3".
          std::snprintf(key, sizeof key, "b%lld", static_cast<long long>(b));
          // Reading id_table only after count() keeps operator[] from inserting an empty entry
          // when the key is missing. A missing key gives nullptr, which the assertion below
          // reports.
          ui::Element* e = root->ctx->id_table.count(ui::element_id_for(holder, key))
                               ? root->ctx->id_table[ui::element_id_for(holder, key)]
                               : nullptr;
          ASSERT_NE(e, nullptr) << key;
          EXPECT_EQ(markdown_view::measure_block(&v, b, width), markdown_view::child_height(e, width))
              << "block " << b << " " << e->struct_name;
        }
        // The layout-free measure of all children must add up to the same total as the built
        // elements, gaps included.
        EXPECT_EQ(markdown_view::measure_children(&v, 0, width, false), built_total);
      });
    }
  }
}

// A fenced code block does not wrap. Its measured height is the same at widths 100 and 1000, and
// it equals a fixed figure.
TEST(Markdown_Measure, Code_Height_Ignores_Width) {
  md_test::Shown s("```\nint x = 1; // a long line that would wrap if code wrapped at all\n```\n");
  s.d.pass([&](ui::Element*) {
    View v = s.view();
    const int64_t b = s.doc.blocks[0].first_child;
    EXPECT_EQ(markdown_view::measure_block(&v, b, 100), markdown_view::measure_block(&v, b, 1000));
    EXPECT_EQ(markdown_view::measure_block(&v, b, 100), 20 + 2 * 10);
  });
}

// One row of the gap table: the source text and the gap expected between its first two top-level
// blocks.
struct Gap_Case {
  const char* text;
  int64_t second_gap;  // the gap before the second top-level block
};

// gap_before depends on the kinds of both neighbours, not on one fixed spacing. For example, a
// paragraph after an H1 gets 6, while a paragraph after a paragraph gets 12.
TEST(Markdown_View, Gap_Rule) {
  const Gap_Case cases[] = {
      {"# One\n\n## Two\n", 20},        // H2 after H1: its own level's gap
      {"# One\n\nText\n", 6},           // paragraph after H1
      {"One\n\nTwo\n", 12},             // two paragraphs
      {"Text\n\n###### Six\n", 14},     // heading after a paragraph
      {"# One\n\n# Again\n", 22},       // H1 after H1
  };
  for (const Gap_Case& c : cases) {
    SCOPED_TRACE(c.text);
    md_test::Shown s(c.text);
    s.d.pass([&](ui::Element*) {
      View v = s.view();
      const int64_t first = s.doc.blocks[0].first_child;
      const int64_t second = s.doc.blocks[size_t(first)].next;
      EXPECT_EQ(markdown_view::gap_before(&v, first, second, false), c.second_gap);
    });
  }
  // Inside a tight list the paragraph of the second item gets a small gap of its own. It is
  // reached as list, then first item, then the next item, then that item's first child.
  md_test::Shown tight("- a\n- b\n");
  tight.d.pass([&](ui::Element*) {
    View v = tight.view();
    const int64_t list = tight.doc.blocks[0].first_child;
    const int64_t a = tight.doc.blocks[size_t(list)].first_child;
    const int64_t para_b = tight.doc.blocks[size_t(tight.doc.blocks[size_t(a)].next)].first_child;
    // A previous index of -1 stands for no preceding sibling. The last argument, true, selects the
    // tight-list rule.
    EXPECT_EQ(markdown_view::gap_before(&v, -1, para_b, true), 4);  // tight items
  });
}

// table_divide spreads a width over the columns. Each column lies between its minimum and its
// natural width, and the room above the minimums is shared in proportion to each column's stretch.
TEST(Markdown_Table, Column_Division) {
  // Natural widths sum to 432 and minimums to 132. The stretches (natural minus minimum) are 60
  // and 240, 300 in all.
  const int64_t natural[] = {116, 316}, minimum[] = {56, 76};
  struct Case {
    int64_t width, a, b;
  } cases[] = {{500, 116, 316}, {432, 116, 316}, {282, 86, 196}, {132, 56, 76}, {100, 56, 76}, {0, 56, 76}};
  for (const Case& c : cases) {
    int64_t out[2] = {};
    markdown_view::table_divide(natural, minimum, c.width, out);
    EXPECT_EQ(out[0], c.a) << c.width;
    EXPECT_EQ(out[1], c.b) << c.width;
  }
  // Without stretch every column keeps its minimum.
  const int64_t same[] = {40, 40};
  int64_t out[2] = {};
  // When natural equals minimum there is no stretch to share. Each column stays at 40 even though
  // only 60 is offered, so the pair sums to 80 and overflows.
  markdown_view::table_divide(same, same, 60, out);
  EXPECT_EQ(out[0] + out[1], 80);
}

// A three-row table source whose last data row has an empty first cell. It checks the cell grid,
// the per-column natural and minimum widths, and how table_measure sets the row heights and the
// table's width.
TEST(Markdown_Table, Cells_And_Widths) {
  md_test::Shown s("| one | two words |\n|---|---|\n|  | x |\n");
  // Two passes: the element path looked up below is read after the second one.
  s.pass();
  s.pass();
  // The table is found under the first block's element, "b1", at the child key "table".
  auto* table = reinterpret_cast<markdown_view::Md_Table*>(s.d.element({"scroll", "markdown", "b1", "table"}));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->rows, 2);
  EXPECT_EQ(table->columns, 2);
  EXPECT_EQ(table->header_rows, 1);
  // Rows are the header row plus the one data row. Cells are looked up by row, then column, so row
  // 2 is past the end and gives nullptr.
  EXPECT_NE(markdown_view::table_cell(table, 1, 1), nullptr);
  EXPECT_EQ(markdown_view::table_cell(table, 2, 0), nullptr);
  int64_t min0 = 0, min1 = 0;
  const int64_t nat0 = markdown_view::table_column_width(table, 0, &min0);
  const int64_t nat1 = markdown_view::table_column_width(table, 1, &min1);
  EXPECT_EQ(nat0, min0);  // a single word: natural equals minimum
  EXPECT_GT(nat1, min1);  // two words can share a line
  // The widths fit: each column natural, the table narrower than the space.
  EXPECT_EQ(markdown_view::table_measure(table, 2000), 1 + table->heights[0] + table->heights[1]);
  EXPECT_EQ(table->widths[0] + table->widths[1], nat0 + nat1);
  // Too narrow: the minimums, reported as the table's width.
  markdown_view::table_measure(table, 10);
  EXPECT_EQ(table->widths[0], min0);
  EXPECT_EQ(table->element.control.get_width(&table->element), min0 + min1);

  // The empty cell checks the lower bound of cell_min_width on blank text.
  md_test::Shown empty("| a |\n|---|\n|  |\n");
  empty.pass();
  auto* t2 = reinterpret_cast<markdown_view::Md_Table*>(empty.d.element({"scroll", "markdown", "b1", "table"}));
  ASSERT_NE(t2, nullptr);
  auto* cell = reinterpret_cast<ui::Rich_Label*>(markdown_view::table_cell(t2, 1, 0));
  // A blank cell still gets a minimum of 1, not 0.
  EXPECT_EQ(markdown_view::cell_min_width(ui::rich_label_layout(cell, 0), cell->rich.text), 1);  // + 2p as a column

  // A table with a header row and no data rows still measures as one row.
  md_test::Shown header_only("| a | b |\n|---|---|\n");
  header_only.d.pass([&](ui::Element*) {
    View v = header_only.view();
    const int64_t t = header_only.doc.blocks[0].first_child;
    const int64_t one_row = markdown_view::table_height(&v, t, 600);
    EXPECT_EQ(one_row, 1 + 25 + 16);
  });
}

// The ordered marker column is as wide as the widest marker's text in the body face, with 18 as
// the floor. "10." decides the width here, not "9.".
TEST(Markdown_View, Ordered_Marker_Column) {
  md_test::Shown s("9. nine\n10. ten\n");
  s.d.pass([&](ui::Element* root) {
    View v = s.view();
    const int64_t list = s.doc.blocks[0].first_child;
    const float size = ui::text_style_size(root->ctx->theme, ui::Text_Style::Body);
    // Measures "10." with the same face and size the view uses for body text. This way the
    // expectation follows the current theme's fonts.
    const int64_t ten =
        renderer::text_size(root->ctx->renderer, ui::text_style_face(root->ctx->theme, ui::Text_Style::Body, false),
                            "10.", size)
            .width;
    EXPECT_EQ(markdown_view::list_marker_width(&v, list), std::max<int64_t>(18, ten));
  });
  md_test::Shown bullets("- a\n");
  bullets.d.pass([&](ui::Element*) {
    View v = bullets.view();
    // Bullet lists get just the floor width.
    EXPECT_EQ(markdown_view::list_marker_width(&v, bullets.doc.blocks[0].first_child), 18);
  });
}

// code_language takes the first word of a fence's info string. It stops at a space, a tab or an
// opening brace, so "{.python}" gives nothing and "c{x}" gives "c".
TEST(Markdown_Rich, Info_String_Language) {
  struct Case {
    const char* info;
    const char* language;
  } cases[] = {{"rust ignore", "rust"}, {"{.python}", ""}, {"c{x}", "c"}, {"go", "go"}, {"", ""}, {"sh\tx", "sh"}};
  for (const Case& c : cases) EXPECT_EQ(markdown_view::code_language(c.info), c.language) << c.info;
}

// What the highlight hook saw, and the code box's inspect name.
TEST(Markdown_View, Highlight_Gets_The_Language_Word) {
  // The hook lambdas capture nothing, so the values they record live in statics. These statics are
  // reset before each run.
  static std::string seen;
  static int calls = 0;
  seen.clear();
  calls = 0;
  md_test::Shown s("---\na: b\n---\n```rust ignore\nlet x = 1;\n```\n");
  // The front matter is shown so that it builds a code box too. Its name is checked against the
  // fenced block's.
  s.setup = [](View& v) {
    v.theme.show_front_matter = true;
    v.highlight = [](std::string_view language, const ui::Rich_Text&, void*, ui::Context*) {
      seen = std::string(language);
      ++calls;
      return std::span<const ui::Rich_Span>();
    };
  };
  // The highlight hook must receive only the language word, not the whole info string. The code
  // box's inspect name keeps the full info string, while the front matter box is named "Code".
  s.pass();
  EXPECT_EQ(seen, "rust");
  EXPECT_GE(calls, 1);
  ui::Element* scroll = s.d.element({"scroll", "markdown", "b2", "scroll"});
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->inspect_name, "rust ignore");
  ui::Element* front = s.d.element({"scroll", "markdown", "b1", "scroll"});
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(front->inspect_name, "Code");
}

// One inline style case: the source, whether the whole run is bold, and the face, decorations,
// chip flag and ink of the first span.
struct Style_Case {
  const char* text;
  bool bold;
  ui::Rich_Face face;
  bool strike, underline, chip;
  ui::Rich_Ink ink;
};

// rich_for combines the inline flags with the block's own bold. Bold on Code gives Code_Bold, and
// bold on Italic gives Bold_Italic. Images render as underlined italic links, and a code span
// inside a link is both a chip and a link.
TEST(Markdown_Rich, Flags_To_Styles) {
  const Style_Case cases[] = {
      {"`c`", false, ui::Rich_Face::Code, false, false, true, ui::Rich_Ink::Text},
      {"`c`", true, ui::Rich_Face::Code_Bold, false, false, true, ui::Rich_Ink::Text},
      {"**`c`**", false, ui::Rich_Face::Code_Bold, false, false, true, ui::Rich_Ink::Text},
      {"**b**", false, ui::Rich_Face::Bold, false, false, false, ui::Rich_Ink::Text},
      {"***bi***", false, ui::Rich_Face::Bold_Italic, false, false, false, ui::Rich_Ink::Text},
      {"*i*", false, ui::Rich_Face::Italic, false, false, false, ui::Rich_Ink::Text},
      {"*i*", true, ui::Rich_Face::Bold_Italic, false, false, false, ui::Rich_Ink::Text},
      // The parser gives an image its source as a link.
      {"![alt](x.png)", false, ui::Rich_Face::Italic, false, true, false, ui::Rich_Ink::Link},
      {"[![alt](x.png)](y.md)", false, ui::Rich_Face::Italic, false, true, false, ui::Rich_Ink::Link},
      {"~~**s**~~", false, ui::Rich_Face::Bold, true, false, false, ui::Rich_Ink::Text},
      {"[`c`](x.md)", false, ui::Rich_Face::Code, false, true, true, ui::Rich_Ink::Link},
      {"[l](x.md)", true, ui::Rich_Face::Bold, false, true, false, ui::Rich_Ink::Link},
  };
  for (const Style_Case& c : cases) {
    SCOPED_TRACE(c.text);
    md_test::Shown s(c.text);
    s.d.pass([&](ui::Element*) {
      View v = s.view();
      // Block 1 is the single paragraph each case parses into. The second-to-last argument passes
      // the block-level bold flag from the case.
      const ui::Rich_Text rich = markdown_view::rich_for(&v, 1, ui::Text_Style::Body, c.bold, false);
      ASSERT_FALSE(rich.spans.empty());
      const ui::Rich_Style& st = rich.spans[0].style;
      EXPECT_EQ(st.face, c.face);
      EXPECT_EQ(st.decorations.has(ui::Rich_Decoration::Strike), c.strike);
      EXPECT_EQ(st.decorations.has(ui::Rich_Decoration::Underline), c.underline);
      EXPECT_EQ(st.chip, c.chip);
      EXPECT_EQ(st.ink, c.ink);
    });
  }
}

// A fully plain run produces no spans. With the low flag it gets one Low-ink span over all 11
// characters of "plain words". Body text carries line height 25, and the heading style leaves
// line_height at 0.
TEST(Markdown_Rich, Plain_Runs_And_Line_Height) {
  md_test::Shown s("plain words\n\n#### Four\n\n# One\n");
  s.d.pass([&](ui::Element*) {
    View v = s.view();
    EXPECT_TRUE(markdown_view::rich_for(&v, 1, ui::Text_Style::Body, false, false).spans.empty());
    const ui::Rich_Text low = markdown_view::rich_for(&v, 1, ui::Text_Style::Body, false, true);
    ASSERT_EQ(low.spans.size(), 1u);
    EXPECT_EQ(low.spans[0].end, 11);
    EXPECT_EQ(low.spans[0].style.ink, ui::Rich_Ink::Low);
    EXPECT_EQ(low.line_height, 25);
    EXPECT_EQ(markdown_view::rich_for(&v, 3, ui::Text_Style::Heading, false, false).line_height, 0);
    // A style_run hook runs even on runs with no flags. Here it turns the plain paragraph into a
    // single span with Accent ink.
    v.style_run = [](const markdown::Document*, int64_t, markdown::Inline_Flags, ui::Rich_Style* st, void*) {
      st->ink = ui::Rich_Ink::Accent;
    };
    const ui::Rich_Text hooked = markdown_view::rich_for(&v, 1, ui::Text_Style::Body, false, false);
    ASSERT_EQ(hooked.spans.size(), 1u);
    EXPECT_EQ(hooked.spans[0].style.ink, ui::Rich_Ink::Accent);
  });
}

// Links are numbered from 1, in order of appearance. The split link "a **b**" gives two spans that
// both carry 1. Each code span that code_link resolves gets its own number, 2 and 3, even though
// the targets repeat, and z.md is 4.
TEST(Markdown_Rich, Link_Numbering) {
  md_test::Shown s("[a **b**](same.md \"Same\") and `spec.md` and `spec.md` and [c](z.md)\n");
  s.setup = [](View& v) {
    // Only the exact text "spec.md" becomes a link. Any other code span stays plain.
    v.code_link = [](std::string_view text, void*, std::string_view* target) {
      if (text != "spec.md") return false;
      *target = "/root/spec.md";
      return true;
    };
  };
  s.d.pass([&](ui::Element*) {
    View v = s.view();
    const ui::Rich_Text rich = markdown_view::rich_for(&v, 1, ui::Text_Style::Body, false, false);
    ASSERT_EQ(rich.links.size(), 4u);
    EXPECT_EQ(rich.links[0], "same.md");
    EXPECT_EQ(rich.links[1], "/root/spec.md");
    EXPECT_EQ(rich.links[2], "/root/spec.md");
    EXPECT_EQ(rich.links[3], "z.md");
    std::vector<int64_t> numbers;
    for (const ui::Rich_Span& span : rich.spans)
      if (span.style.link) numbers.push_back(span.style.link);
    EXPECT_EQ(numbers, (std::vector<int64_t>{1, 1, 2, 3, 4}));
    // Titles are looked up by link number. Only the first link has one, and a number past the last
    // link gives an empty title.
    EXPECT_EQ(markdown_view::rich_link_title(&v, 1, 1), "Same");
    EXPECT_EQ(markdown_view::rich_link_title(&v, 1, 2), "");
    EXPECT_EQ(markdown_view::rich_link_title(&v, 1, 4), "");
    EXPECT_EQ(markdown_view::rich_link_title(&v, 1, 9), "");
  });
}

// A link split by emphasis keeps one number over all its spans, however many
// other links come between its first span and its last; code links count
// anew every time. Titles are found by the same numbers.
TEST(Markdown_Rich, Link_Numbers_Of_Split_And_Repeated_Targets) {
  // A case lists the link numbers of the link spans, the targets by number, and the titles by
  // number.
  struct Case {
    const char* text;
    std::vector<int64_t> numbers;  // of the link spans, in order
    std::vector<std::string_view> links;
    std::vector<std::string_view> titles;  // by number
  };
  // The cases, in order: a link split by bold keeps its number; a split link with a title spans
  // six runs under one number; code links and markdown links are counted in one sequence; a split
  // link after five others; no links at all; and thirty links nested in an image that all collapse
  // into the image's single link, number 2.
  const Case cases[] = {
      {"[a **b** c](x.md) [d](x.md)\n", {1, 1, 1, 2}, {"x.md", "x.md"}, {"", ""}},
      {"[a *b* `c` **d**](x.md \"X\") [e](y.md \"Y\")\n", {1, 1, 1, 1, 1, 1, 2}, {"x.md", "y.md"}, {"X", "Y"}},
      {"`spec.md` [a *b*](y.md \"Y\") `spec.md` [c](z.md) `other`\n",
       {1, 2, 2, 3, 4},
       {"/root/spec.md", "y.md", "/root/spec.md", "z.md"},
       {"", "Y", "", ""}},
      {"[a](1.md) [b](2.md) [c](3.md) [d](4.md) [e](5.md) [f **g**](6.md \"Six\")\n",
       {1, 2, 3, 4, 5, 6, 6},
       {"1.md", "2.md", "3.md", "4.md", "5.md", "6.md"},
       {"", "", "", "", "", "Six"}},
      {"no links at all\n", {}, {}, {}},
      // Thirty links inside an image show as the image: the link indices of
      // the spans lie far apart for their count.
      {"[a](1.md) ![x [b](0.md) [b](0.md) [b](0.md) [b](0.md) [b](0.md) [b](0.md) [b](0.md) [b](0.md) [b](0.md) "
       "[b](0.md) [b](0.md) [b](0.md) [b](0.md) [b](0.md) [b](0.md) [b](0.md) [b](0.md) [b](0.md) [b](0.md) "
       "[b](0.md) [b](0.md) [b](0.md) [b](0.md) [b](0.md) [b](0.md) [b](0.md) [b](0.md) [b](0.md) [b](0.md) "
       "[b](0.md)](i.png) [c](1.md) [d](2.md)\n",
       {1, 2, 3, 4},
       {"1.md", "i.png", "1.md", "2.md"},
       {"", "", "", ""}},
  };
  // The code_link hook is set again for each case. Each Shown builds its own View from its setup.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    md_test::Shown s(c.text);
    s.setup = [](View& v) {
      v.code_link = [](std::string_view text, void*, std::string_view* target) {
        if (text != "spec.md") return false;
        *target = "/root/spec.md";
        return true;
      };
    };
    s.d.pass([&](ui::Element*) {
      View v = s.view();
      const ui::Rich_Text rich = markdown_view::rich_for(&v, 1, ui::Text_Style::Body, false, false);
      std::vector<int64_t> numbers;
      for (const ui::Rich_Span& span : rich.spans)
        if (span.style.link) numbers.push_back(span.style.link);
      EXPECT_EQ(numbers, c.numbers);
      EXPECT_EQ(std::vector<std::string_view>(rich.links.begin(), rich.links.end()), c.links);
      for (size_t n = 0; n < c.titles.size(); ++n)
        EXPECT_EQ(markdown_view::rich_link_title(&v, 1, int64_t(n) + 1), c.titles[n]) << "link " << n + 1;
      // Asking for the title one past the last link must give an empty string, including when
      // there are no links.
      EXPECT_EQ(markdown_view::rich_link_title(&v, 1, int64_t(c.titles.size()) + 1), "");
    });
  }
}

// Two Activated events queued in reverse order. The report names the link that comes first in
// build order, and every event is marked consumed, including the one not reported.
TEST(Markdown_Rich, Only_The_First_Activation_Is_Reported) {
  md_test::Shown s("[one](a.md) and [two](b.md)\n");
  s.pass();
  s.pass();
  // Inline links get ids under their label keyed "link-" and their number.
  const int64_t first = s.d.id({"scroll", "markdown", "b1", "link-1"});
  const int64_t second = s.d.id({"scroll", "markdown", "b1", "link-2"});
  ASSERT_NE(s.d.element(first), nullptr);
  ASSERT_NE(s.d.element(second), nullptr);
  for (int64_t id : {second, first}) {
    ui::Frame_Event e;
    e.id = id;
    e.kind = ui::Frame_Event_Kind::Activated;
    s.d.ctx.events.push_back(e);
  }
  s.pass();
  EXPECT_TRUE(s.last.activated);
  // The first link's destination is reported even though its event was queued second.
  EXPECT_EQ(s.last.activated_destination, "a.md");  // build order, not event order
  EXPECT_EQ(s.last.activated_block, 1);
  for (const ui::Frame_Event& e : s.d.ctx.events) EXPECT_TRUE(e.consumed);
}

// ---- Virtualisation ----

std::string long_document(int paragraphs) {
  // Each paragraph is one short line followed by a blank line, so every one is a separate
  // top-level block.
  std::string text;
  for (int i = 0; i < paragraphs; ++i) text += "Paragraph " + std::to_string(i) + " with some words in it.\n\n";
  return text;
}

// Counts the direct children of e whose struct_name is kind. It does not descend into
// grandchildren.
int count_kind(ui::Element* e, std::string_view kind) {
  int n = 0;
  for (ui::Element* c = e->children.head; c; c = c->node.next) n += c->struct_name == kind;
  return n;
}

TEST(Markdown_Virtual, Builds_Only_Near_The_Viewport) {
  // 200 one-line paragraphs in a 400-tall viewport, well past one screen.
  md_test::Shown s(long_document(200), ui::Rect{0, 800, 0, 400});
  s.pass();
  // On the first pass nothing is placed yet, so every block is built: 200 labels and the 199
  // spacers between them.
  EXPECT_EQ(count_kind(s.document(), "Rich_Label"), 200);  // the first pass builds everything
  EXPECT_EQ(count_kind(s.document(), "Md_Space"), 199);
  const int64_t full = s.document()->bounds.b - s.document()->bounds.t;
  // From the second pass on, only blocks near the viewport are built, with no spacers. The content
  // height still equals the full stacked height measured on the first pass.
  s.pass();
  const int built = count_kind(s.document(), "Rich_Label");
  EXPECT_LT(built, 20);
  EXPECT_GT(built, 10);
  EXPECT_EQ(count_kind(s.document(), "Md_Space"), 0);
  // offsets[1] is the second built block's top: one body line of 25 plus the paragraph gap of 12.
  EXPECT_EQ(s.md_document()->total, full);  // the scroll range stays the full height
  // Blocks are placed where the stacked build put them.
  EXPECT_EQ(s.md_document()->offsets[1], 25 + 12);

  ui::Scroll_Session* session = ui::context_scroll_session(&s.d.ctx, s.d.id({"scroll"}));
  // Jumping to 3000 needs two passes. The first builds at the new scroll, and the second is
  // checked with placement settled.
  session->scroll_y = session->target_y = 3000;
  s.pass();
  s.pass();
  const ui::Element* first = s.document()->children.head;
  ASSERT_NE(first, nullptr);
  const int64_t top = s.md_document()->offsets[0];
  EXPECT_LE(top, 3000);
  // The first built block starts at or above the scroll position, and its bottom, plus two body
  // lines of margin, reaches past one line above it.
  EXPECT_GT(top + 25 + 2 * 25, 3000 - 25);
  EXPECT_EQ(s.md_document()->total, full);
}

// A block the block_visible hook hides builds nothing. Its spacer also vanishes: with block 1
// hidden, block 2 becomes the first shown block and gets no "s2" gap, while block 3 keeps "s3".
TEST(Markdown_Virtual, Hidden_Blocks_Take_No_Place) {
  md_test::Shown s("# Title\n\nOne\n\nTwo\n");
  s.setup = [](View& v) {
    v.block_visible = [](const markdown::Document*, int64_t block, void*) { return block != 1; };
  };
  s.pass();
  EXPECT_EQ(s.d.element({"scroll", "markdown", "b1"}), nullptr);
  // Spacers are keyed "s" and the index of the block they precede.
  EXPECT_EQ(s.d.element({"scroll", "markdown", "s2"}), nullptr);  // no gap before the first shown block
  EXPECT_NE(s.d.element({"scroll", "markdown", "s3"}), nullptr);
  s.pass();
  // Only two one-line paragraphs and one gap remain: 25 + 12 + 25, with the first placed at 0.
  EXPECT_EQ(s.md_document()->total, 25 + 12 + 25);
  EXPECT_EQ(s.md_document()->offsets[0], 0);
}

// The placement is kept from pass to pass: a block the caller hides later
// takes no room only once the caller says visibility changed.
TEST(Markdown_Virtual, Placement_Follows_The_Visible_Key) {
  md_test::Shown s("# Title\n\nOne\n\nTwo\n");
  // The captureless hooks read this static. It is reset because statics outlive a single test run.
  static bool hide_title = false;
  hide_title = false;
  s.setup = [](View& v) {
    v.block_visible = [](const markdown::Document*, int64_t block, void*) { return !(hide_title && block == 1); };
    // visible_key tells the view that visibility has changed. Placement is recomputed only when
    // this key differs from the last pass's.
    v.visible_key = hide_title ? 1 : 0;
  };
  s.pass();
  s.pass();
  const int64_t full = s.md_document()->total;
  hide_title = true;
  // The key changes to 1 together with the hook, so this single pass drops the title's height and
  // gap.
  s.pass();
  EXPECT_EQ(s.md_document()->total, 25 + 12 + 25);
  EXPECT_EQ(s.d.element({"scroll", "markdown", "b1"}), nullptr);
  hide_title = false;
  // Setting the key back to 0 restores the title and the original total.
  s.pass();
  EXPECT_EQ(s.md_document()->total, full);
  EXPECT_NE(s.d.element({"scroll", "markdown", "b1"}), nullptr);
}

// At every scroll position the build takes exactly the blocks that reach
// into the viewport widened by two body lines, placed where a full walk
// puts them.
TEST(Markdown_Virtual, Takes_Exactly_The_Blocks_In_Range) {
  // 60 sections whose paragraphs wrap by varying amounts, with a code block every third section,
  // so block heights differ across the document.
  std::string text;
  for (int i = 0; i < 60; ++i) {
    text += "## Heading " + std::to_string(i) + "\n\n";
    // The extra run of 'x' grows in steps of 30 and repeats every five sections.
    text += "Paragraph " + std::to_string(i) + " long enough to wrap " + std::string(size_t(i % 5) * 30, 'x') + "\n\n";
    if (i % 3 == 0) text += "```\ncode\nmore\n```\n\n";
  }
  md_test::Shown s(text, ui::Rect{0, 800, 0, 400});
  s.pass();
  s.pass();
  const markdown::Document& doc = s.doc;
  // The tops a full walk gives every top-level block.
  std::vector<int64_t> blocks, tops;
  // Rebuilds every top-level block's top the way placement does. It adds the gap before each block
  // after the first, then the cached height.
  int64_t y = 0, previous = -1;
  for (int64_t b = doc.blocks[0].first_child; b >= 0; b = doc.blocks[size_t(b)].next) {
    if (previous >= 0) y += markdown_view::gap_before(&s.last, previous, b, false);
    blocks.push_back(b);
    tops.push_back(y);
    y += s.cache.heights[size_t(b)];
    previous = b;
  }
  ASSERT_EQ(s.md_document()->total, y);
  ui::Scroll_Session* session = ui::context_scroll_session(&s.d.ctx, s.d.id({"scroll"}));
  // Includes scroll positions at the top, mid-line, mid-document, one viewport before the end and
  // the very end.
  for (int64_t at : std::initializer_list<int64_t>{0, 1, 37, 500, 1234, 2000, y / 2, y - 400, y}) {
    session->scroll_y = session->target_y = double(at);
    // The range as the build sees it: the last pass's placement, this scroll.
    const int64_t scroll_y = int64_t(session->scroll_y);
    const int64_t margin = 2 * 25;
    // origin is where the document's content top sits in scroll coordinates, taking into account
    // the scroll that was last applied.
    const int64_t origin = s.document()->state->committed_bounds.t + session->applied_y;
    // The viewport is widened by two body lines, margin = 50, on each side. For example, with no
    // offset and the scroll at 500 in a 400-tall viewport, the range is 450 to 950.
    const int64_t range_top = session->viewport.t + scroll_y - origin - margin;
    const int64_t range_bottom = session->viewport.b + scroll_y - origin + margin;
    s.pass();
    std::vector<int64_t> want_tops;
    std::vector<std::string> want_keys;
    for (size_t i = 0; i < blocks.size(); ++i) {
      const int64_t bottom = tops[i] + s.cache.heights[size_t(blocks[i])];
      // A block is taken when it overlaps the range strictly. A block ending exactly at range_top,
      // or starting exactly at range_bottom, is left out.
      if (bottom > range_top && tops[i] < range_bottom) {
        want_tops.push_back(tops[i]);
        want_keys.push_back("b" + std::to_string(blocks[i]));
      }
    }
    std::vector<std::string> keys;
    for (ui::Element* c = s.document()->children.head; c; c = c->node.next) keys.push_back(std::string(c->key));
    const std::span<int64_t> offsets = s.md_document()->offsets;
    // The built keys and their offsets must match the walk exactly, in order, and the content
    // height must stay the full total at every scroll.
    EXPECT_EQ(keys, want_keys) << at;
    EXPECT_EQ(std::vector<int64_t>(offsets.begin(), offsets.end()), want_tops) << at;
    EXPECT_EQ(s.md_document()->total, y);
  }
}

TEST(Markdown_Virtual, Front_Matter_Needs_Its_Flag) {
  md_test::Shown s("---\na: b\n---\nText\n");
  // By default front matter neither builds nor leaves a gap. With the flag set, it builds as a
  // code box.
  s.pass();
  EXPECT_EQ(s.d.element({"scroll", "markdown", "b1"}), nullptr);
  EXPECT_EQ(s.d.element({"scroll", "markdown", "s2"}), nullptr);
  s.setup = [](View& v) { v.theme.show_front_matter = true; };
  s.pass();
  ui::Element* box = s.d.element({"scroll", "markdown", "b1"});
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->struct_name, "Md_Code_Box");
}

TEST(Markdown_Virtual, Heights_Follow_Theme_And_Fonts) {
  // A heading followed by four paragraphs: one heading-to-paragraph gap and three
  // paragraph-to-paragraph gaps.
  md_test::Shown s("# Heading\n\n" + long_document(4));
  s.pass();
  s.pass();
  // After two passes every height is cached and valid.
  EXPECT_TRUE(s.cache.height_valid);
  const int64_t before = s.md_document()->total;
  // Raising block_gap to 30 moves only the three paragraph gaps, each by 18 from 12. The gap after
  // the heading stays as it was.
  s.setup = [](View& v) { v.theme.block_gap = 30; };
  s.pass();
  EXPECT_EQ(s.md_document()->total, before + 3 * 18);
  // A larger font for the LG size must invalidate the cached heights, so the total grows again.
  s.d.ctx.theme.font_size[ui::Spacing_Size::LG] = 40;
  s.pass();
  EXPECT_GT(s.md_document()->total, before + 3 * 18);
}

// ---- Estimated heights ----

// Sections of headings, paragraphs of varied length, lists, code and tables:
// blocks whose estimates miss their measured heights both ways.
std::string sections(int count) {
  // Each section adds a heading and a paragraph whose length cycles over seven sizes. Every third
  // section adds a nested list, every fourth a code block and every fifth a table with a cell of
  // changing length.
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "## Heading " + std::to_string(i) + "\n\n";
    text += "Paragraph " + std::to_string(i) + " " + std::string(size_t(i % 7) * 40, 'w') + " words.\n\n";
    if (i % 3 == 0) text += "- one\n- two\n  - nested " + std::to_string(i) + "\n\n";
    if (i % 4 == 0) text += "```\ncode\nmore\n```\n\n";
    if (i % 5 == 0) text += "| a | b |\n|---|---|\n| " + std::string(size_t(i % 3) * 30, 'c') + " | d |\n\n";
  }
  return text;
}

// A document of more blocks than are built whole on the first pass, measured
// a few blocks per pass (a tiny budget stands for a long body).
struct Estimated : md_test::Shown {
  // The viewport is 400 tall, and the measuring budget is cut to 1000 so that only a few blocks
  // are measured exactly per pass.
  explicit Estimated(std::string_view text) : Shown(text, ui::Rect{0, 800, 0, 400}) { cache.measure_budget = 1000; }

  ui::Scroll_Session* session() { return ui::context_scroll_session(&d.ctx, d.id({"scroll"})); }
  // Every built top-level block has its measured height.
  bool built_exact() {
    // A built block must never be shown with an estimated height. Each "b" key is parsed back to
    // its block index and checked in cache.exact; spacer keys are skipped.
    for (ui::Element* c = document()->children.head; c; c = c->node.next)
      if (c->key.starts_with("b") && !cache.exact[size_t(std::stoll(std::string(c->key.substr(1))))]) return false;
    return true;
  }
  // The screen top of each label that shows, nested ones included, by id.
  std::map<int64_t, int64_t> shown_tops() {
    std::map<int64_t, int64_t> tops;
    ui::Element* root = document();
    // A depth-first walk without recursion over everything under the document. It goes down to the
    // first child when there is one, otherwise climbs until a next sibling exists, and stops on
    // returning to the root.
    for (ui::Element* e = root->children.head; e;) {
      // Only labels that overlap the 400-tall screen area are recorded, keyed by id and giving
      // their current top.
      if (e->struct_name == "Rich_Label" && e->bounds.b > 0 && e->bounds.t < 400) tops[e->id] = e->bounds.t;
      if (e->children.head) {
        e = e->children.head;
        continue;
      }
      while (e != root && !e->node.next) e = e->parent;
      e = e == root ? nullptr : e->node.next;
    }
    return tops;
  }
};

// The far blocks start estimated and are measured over the next passes,
// which ask for a frame until the document is measured whole; the scroll
// range then is the whole build's.
TEST(Markdown_Estimated, Far_Blocks_Are_Measured_Over_Later_Passes) {
  // A reference built whole with pass_whole gives the exact full height to compare against.
  const std::string text = sections(400);
  md_test::Shown whole(text, ui::Rect{0, 800, 0, 400});
  whole.pass_whole();
  whole.pass_whole();
  const int64_t full = whole.document()->bounds.b - whole.document()->bounds.t;

  Estimated s(text);
  // Guards the size of the generated document that this test relies on.
  ASSERT_GT(s.doc.blocks.size(), 2048u);
  s.pass();
  s.pass();
  // After two passes some blocks are still estimated, and the view has asked for another frame to
  // continue measuring.
  EXPECT_GT(s.cache.estimated, 0);
  EXPECT_TRUE(s.d.ctx.frame_requested);
  EXPECT_TRUE(s.built_exact());
  int passes = 0;
  // Keeps passing until nothing is estimated, with 1000 as a bound against a view that never
  // finishes. On every pass the built blocks must be exact.
  while (s.cache.estimated > 0 && passes < 1000) {
    s.pass();
    ++passes;
    EXPECT_TRUE(s.built_exact());
  }
  // The work must be spread over several passes, not done in one.
  EXPECT_GT(passes, 5);
  EXPECT_EQ(s.cache.estimated, 0);
  // Once everything is measured, a further pass requests no frame. Both the content total and the
  // built bounds equal the whole build's height.
  s.pass();
  EXPECT_FALSE(s.d.ctx.frame_requested);
  EXPECT_EQ(s.md_document()->total, full);
  EXPECT_EQ(s.document()->bounds.b - s.document()->bounds.t, full);
  // The tops moved as heights became exact are those a walk finds.
  std::vector<int64_t> tops;
  int64_t y = 0, previous = -1;
  for (int64_t b = s.doc.blocks[0].first_child; b >= 0; b = s.doc.blocks[size_t(b)].next) {
    if (previous >= 0) y += markdown_view::gap_before(&s.last, previous, b, false);
    tops.push_back(y);
    y += s.cache.heights[size_t(b)];
    previous = b;
  }
  // placed_tops must equal the tops a fresh walk computes from the exact heights and the gap rule.
  EXPECT_EQ(s.cache.placed_tops, tops);
}

// Scrolled into the estimated part, the lines that show stay where they are
// on screen while the blocks above them are measured; the scroll follows,
// moving no pixels.
TEST(Markdown_Estimated, Shown_Lines_Stay_As_Heights_Become_Exact) {
  // Uses its own pass so it can set copy_scroll on the scroll view and build through build_virtual
  // with that scroll view.
  Estimated s(sections(400));
  bool copying = true;
  const auto pass = [&] {
    s.d.pass([&](ui::Element* root) {
      ui::Scroll_View* scroll =
          ui::scroll_view_make(root, "scroll", {ui::Scroll_Axis::Vertical}, ui::Scroll_Bar_Policy::Overlay, 100000);
      scroll->copy_scroll = copying;
      s.last = s.view();
      markdown_view::build_virtual(&s.last, &scroll->element, scroll);
    });
  };
  pass();
  pass();
  ui::Scroll_Session* session = s.session();
  // Scrolls to 60% of the content height, a region reached only through estimated heights.
  session->scroll_y = session->target_y = double(session->content_height) * 0.6;
  pass();
  const std::map<int64_t, int64_t> tops = s.shown_tops();
  ASSERT_GT(tops.size(), 3u);
  const double scrolled = session->scroll_y;
  while (s.cache.estimated > 0) {
    pass();
    // copy_dy stays 0: the view never shifts content by copying pixels. Instead it changes
    // scroll_y by as much as the measured blocks above moved.
    EXPECT_EQ(session->copy_dy, 0);
    for (const auto& [id, top] : s.shown_tops()) {
      auto was = tops.find(id);
      if (was != tops.end()) {
        EXPECT_EQ(top, was->second) << id;
      }
    }
  }
  EXPECT_EQ(s.shown_tops(), tops);
  // The scroll position has changed, which shows that the blocks above the view were measured at
  // heights other than their estimates.
  EXPECT_NE(session->scroll_y, scrolled);  // the blocks above were estimated
}

// A jump to a block far down (a heading scrolled to by its place, a search
// match built wherever it is) lands on it, and it stays there as the blocks
// around it are measured, or measured again at another width (as when the
// first passes guessed the width).
TEST(Markdown_Estimated, Jump_To_A_Far_Block_Lands_On_It) {
  // A needle paragraph sits after 400 sections, with 20 more sections after it so that content
  // remains below.
  const std::string text = sections(400) + "Here is the needle.\n\n" + sections(20);
  struct Case {
    const char* name;
    bool by_match;
    int64_t measure_after;  // the theme's measure once landed
  };
  // The captureless setup reads the measure from this static. Setting it changes the theme's
  // measure between passes.
  static int64_t measure = 660;
  for (const Case& c : {Case{"heading", false, 660}, Case{"search match", true, 660},
                        Case{"heading, then narrower", false, 500}, Case{"search match, then narrower", true, 500}}) {
    SCOPED_TRACE(c.name);
    measure = 660;
    const bool by_match = c.by_match;
    Estimated s(text);
    s.setup = [](View& v) { v.theme.measure = measure; };
    // For matches, a marks hook marks "needle" in any text that contains it. The range is six
    // characters long, the length of the word, and it lives in frame memory from frame_array.
    if (by_match)
      s.setup = [](View& v) {
        v.theme.measure = measure;
        v.marks = [](const markdown::Document*, int64_t, std::string_view t, void*,
                     ui::Context* ctx) -> std::span<const ui::Rich_Range> {
          const size_t at = t.find("needle");
          if (at == std::string_view::npos) return {};
          std::span<ui::Rich_Range> out = markdown_view::frame_array<ui::Rich_Range>(ctx, 1);
          out[0] = {int64_t(at), int64_t(at + 6)};
          return out;
        };
      };
    s.pass();
    s.pass();
    ui::Scroll_Session* session = s.session();
    int64_t target = -1, want_top = 0;
    if (by_match) {
      // As the reader reveals a match: the body asked for whole, then
      // scrolled to put the match a quarter down the view.
      for (int i = 0; i < 2; ++i)
        s.d.pass([&](ui::Element* root) {
          ui::Scroll_View* scroll =
              ui::scroll_view_make(root, "scroll", {ui::Scroll_Axis::Vertical}, ui::Scroll_Bar_Policy::Overlay, 100000);
          s.last = s.view();
          markdown_view::build_virtual(&s.last, &scroll->element, nullptr);
        });
      // The label find_rich_label returns under the document is taken as the match.
      ui::Element* match = ui::find_rich_label(s.document());
      ASSERT_NE(match, nullptr);
      target = match->id;
      want_top = 100;
      // Sets the scroll so the match's top lands 100 below the viewport top, for a 400-tall
      // viewport.
      session->scroll_y = session->target_y = double(match->bounds.t - session->viewport.t) + session->scroll_y - 100;
    } else {
      const markdown::Document& doc = s.doc;
      int64_t heading = -1, seen = 0;
      for (int64_t b = doc.blocks[0].first_child; b >= 0; b = doc.blocks[size_t(b)].next)
        if (doc.blocks[size_t(b)].kind == markdown::Block_Kind::Heading && ++seen == 300) heading = b;
      ASSERT_GE(heading, 0);
      ASSERT_FALSE(s.cache.exact[size_t(heading)]);
      const auto& blocks = s.cache.placed_blocks;
      // placed_blocks is in ascending block order, so a binary search gives the heading's slot in
      // placed_tops. Scrolling there puts its estimated top at the viewport top.
      const size_t i = size_t(std::lower_bound(blocks.begin(), blocks.end(), heading) - blocks.begin());
      session->scroll_y = session->target_y = double(s.cache.placed_tops[i]);
      s.pass();
      ui::Element* label = s.d.element({"scroll", "markdown", "b" + std::to_string(heading)});
      ASSERT_NE(label, nullptr);
      target = label->id;
    }
    // The target is already placed. The theme's measure is now either kept or narrowed, and the
    // narrowed case forces every height to be remeasured.
    measure = c.measure_after;
    // At least two passes run, and then more until nothing is estimated. The target must stay on
    // screen at its landing top on every pass.
    for (int passes = 0; passes < 1000 && (passes < 2 || s.cache.estimated > 0); ++passes) {
      s.pass();
      const std::map<int64_t, int64_t> tops = s.shown_tops();
      if (!tops.contains(target)) {
        ADD_FAILURE() << "not shown after " << passes << " passes";
        break;
      }
      EXPECT_EQ(tops.at(target), want_top);
    }
    EXPECT_EQ(s.cache.estimated, 0);
  }
}

// A label inside a quote is built as low text, nested in the quote element as "b2" under "b1". A
// plain paragraph is not low.
TEST(Markdown_View, Quote_Labels_Are_Low_And_Opacity_Hook) {
  md_test::Shown s("> quoted\n\nplain\n\n- item\n");
  s.setup = [](View& v) {
    // The opacity hook returns 2.0, out of range on purpose.
    v.block_opacity = [](const markdown::Document*, int64_t, ui::Rect, void*) { return 2.0f; };
  };
  s.pass();
  auto* quoted = reinterpret_cast<ui::Rich_Label*>(s.d.element({"scroll", "markdown", "b1", "b2"}));
  auto* plain = reinterpret_cast<ui::Rich_Label*>(s.d.element({"scroll", "markdown", "b3"}));
  ASSERT_NE(quoted, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(quoted->low);
  EXPECT_FALSE(plain->low);
  // The label's opacity is clamped to 1.
  EXPECT_EQ(plain->element.opacity, 1.0f);  // clamped
}

}  // namespace
