/*
 * Checks how the Markdown view draws and describes single elements. Each test builds a document in
 * the md_test::Shown fixture, runs passes, then reads element bounds, paint commands and inspected
 * properties. Commands are picked by kind and theme colour, so each count covers only the shapes
 * drawn in that colour. The expected sizes come from the reader theme: a 25-pixel body line, an
 * 18-pixel marker column and a 16-pixel quote indent. A last test compares a sample page against a
 * stored reference image.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "golden.h"
#include "view_fixture.h"

namespace {

using renderer::Command;
using renderer::Command_Kind;

// Keeps the commands whose kind and primary colour both match, in the order they were painted.
std::vector<Command> of_kind(const std::vector<Command>& all, Command_Kind kind, uint32_t color) {
  std::vector<Command> out;
  for (const Command& c : all)
    if (c.kind == kind && c.primary_color == color) out.push_back(c);
  return out;
}

TEST(Markdown_Elements, Rule_Is_Nine_High_With_A_Line_Four_Down) {
  md_test::Shown s("---\n");
  s.pass();
  ui::Element* rule = s.d.element({"scroll", "markdown", "b1"});
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->bounds.b - rule->bounds.t, 9);
  // Exactly one rectangle in the subtle border colour is painted, so the rule draws nothing else
  // in that colour.
  const auto lines = of_kind(s.d.paint(), Command_Kind::Solid_Rect, s.d.ctx.theme.border_subtle);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].y, rule->bounds.t + 4);
  EXPECT_EQ(lines[0].height, 1);
  ui::Inspect_Properties props;
  rule->control.inspect(rule, &props);
  EXPECT_EQ(props.role, "separator");
}

TEST(Markdown_Elements, Bullets_By_Depth) {
  md_test::Shown s("- a\n  - b\n    - c\n      - d\n");
  s.pass();
  const uint32_t low = s.d.ctx.theme.text_low;
  const auto& all = s.d.paint();
  const auto discs = of_kind(all, Command_Kind::Rounded_Rect, low);
  const auto rings = of_kind(all, Command_Kind::Rounded_Outline, low);
  const auto squares = of_kind(all, Command_Kind::Solid_Rect, low);
  ASSERT_EQ(discs.size(), 1u);
  EXPECT_EQ(discs[0].width, 6);
  EXPECT_EQ(rings.size(), 1u);
  ASSERT_EQ(squares.size(), 2u);  // depth 3 and deeper
  EXPECT_EQ(squares[0].width, 5);
  EXPECT_EQ(squares[1].width, 5);
  // Centred in the marker column and on the first line.
  ui::Element* item = s.d.element({"scroll", "markdown", "b1", "b2"});
  ASSERT_NE(item, nullptr);
  // With the 18-pixel marker column and 25-pixel line, the 6-pixel disc sits (18 - 6) / 2 = 6
  // across and (25 - 6) / 2 = 9 down, integer division dropping the half.
  EXPECT_EQ(discs[0].x, item->bounds.l + (18 - 6) / 2);
  EXPECT_EQ(discs[0].y, item->bounds.t + (25 - 6) / 2);
}

TEST(Markdown_Elements, Numbers_Nine_And_Ten_End_Together) {
  md_test::Shown s("9. nine\n10. ten\n");
  s.pass();
  std::vector<int64_t> ends;
  // Each marker's right edge is its x plus its measured width, using the face given by
  // font_asset_id - 1 at the command's size.
  for (const Command& c : s.d.paint()) {
    if (c.kind != Command_Kind::Glyph_Run || (c.text != "9." && c.text != "10.")) continue;
    const renderer::Text_Size ts =
        renderer::text_size(&s.d.renderer, renderer::Face(c.font_asset_id - 1), c.text, c.font_size);
    ends.push_back(c.x + ts.width);
  }
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0], ends[1]);
  auto* item = reinterpret_cast<markdown_view::Md_Item*>(s.d.element({"scroll", "markdown", "b1", "b4"}));
  ASSERT_NE(item, nullptr);
  ui::Inspect_Properties props;
  item->element.control.inspect(&item->element, &props);
  EXPECT_EQ(props.role, "listitem");
  // The accessible name of an ordered item is its marker text.
  EXPECT_EQ(props.name, "10.");
}

TEST(Markdown_Elements, Task_Boxes_Sit_At_The_Column_End) {
  md_test::Shown s("- [ ] open\n- [x] done\n");
  s.pass();
  const ui::Theme& t = s.d.ctx.theme;
  const auto& all = s.d.paint();
  const auto open = of_kind(all, Command_Kind::Rounded_Outline, t.border_hover);
  const auto done = of_kind(all, Command_Kind::Rounded_Rect, t.accent_solid);
  ASSERT_EQ(open.size(), 1u);
  ASSERT_EQ(done.size(), 1u);
  ui::Element* item = s.d.element({"scroll", "markdown", "b1", "b4"});
  ASSERT_NE(item, nullptr);
  // The 14-pixel box ends flush with the 18-pixel marker column, at 18 - 14 = 4 across, and is
  // centred on the 25-pixel line at (25 - 14) / 2 = 5 down.
  EXPECT_EQ(done[0].x, item->bounds.l + 18 - 14);
  EXPECT_EQ(done[0].y, item->bounds.t + (25 - 14) / 2);
  // One stroked path is drawn in the accent text colour across both boxes.
  EXPECT_EQ(of_kind(all, Command_Kind::Path_Stroke, t.accent_text).size(), 1u);
  ui::Inspect_Properties props;
  item->control.inspect(item, &props);
  EXPECT_EQ(props.name, "task");
  EXPECT_TRUE(props.has_checked);
  EXPECT_TRUE(props.checked);
}

TEST(Markdown_Elements, Quote_Bar) {
  md_test::Shown s("> quoted words\n");
  s.pass();
  ui::Element* quote = s.d.element({"scroll", "markdown", "b1"});
  ASSERT_NE(quote, nullptr);
  const auto bars = of_kind(s.d.paint(), Command_Kind::Rounded_Rect, s.d.ctx.theme.border_subtle);
  ASSERT_EQ(bars.size(), 1u);
  // The bar runs the full height of the quote at its left edge. The label starts 16 pixels in, the
  // reader theme's quote_indent.
  EXPECT_EQ(bars[0].x, quote->bounds.l);
  EXPECT_EQ(bars[0].width, 3);
  EXPECT_EQ(bars[0].height, quote->bounds.b - quote->bounds.t);
  EXPECT_EQ(bars[0].radius, 1);
  ui::Element* label = s.d.element({"scroll", "markdown", "b1", "b2"});
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->bounds.l, quote->bounds.l + 16);
}

TEST(Markdown_Elements, Table_Without_Column_Rules) {
  md_test::Shown s("| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |\n");
  s.pass();
  auto* table = s.d.element({"scroll", "markdown", "b1", "table"});
  ASSERT_NE(table, nullptr);
  const ui::Theme& t = s.d.ctx.theme;
  const auto& all = s.d.paint();
  const auto rules = of_kind(all, Command_Kind::Solid_Rect, t.border_subtle);
  // Each rule is 1 pixel high. The single rounded outline in the same colour frames the table.
  ASSERT_EQ(rules.size(), 2u);  // between the three rows only
  for (const Command& c : rules) EXPECT_EQ(c.height, 1);
  EXPECT_EQ(of_kind(all, Command_Kind::Rounded_Outline, t.border_subtle).size(), 1u);
  EXPECT_EQ(of_kind(all, Command_Kind::Rounded_Rect, t.bg_hover).size(), 1u);  // the header band
  ui::Inspect_Properties props;
  table->control.inspect(table, &props);
  EXPECT_EQ(props.role, "table");
  // The inspected count is 3, the header plus two body rows.
  EXPECT_EQ(props.count, 3);

  // setup runs inside view() on every pass, so the next pass sees the change. Column rules add two
  // more solid rects between the three columns, raising the count from 2 to 4.
  s.setup = [](markdown_view::View& v) { v.theme.table_column_rules = true; };
  s.pass();
  EXPECT_EQ(of_kind(s.d.paint(), Command_Kind::Solid_Rect, t.border_subtle).size(), 4u);
}

TEST(Markdown_Elements, Narrow_Code_Box_Gives_An_Empty_Rectangle) {
  md_test::Shown s("```\ncode\n```\n");
  s.d.pass([&](ui::Element* root) {
    ui::Element* holder = ui::element_make_in_scope(root->ctx, root, "holder", {});
    // The holder gives its child only 15 pixels of width, less than the 2 × 10 pixels of code
    // padding.
    holder->control.layout = [](ui::Element* e) {
      ui::element_arrange(e->children.head, ui::Rect{e->bounds.l, e->bounds.l + 15, e->bounds.t, e->bounds.t + 100});
    };
    markdown_view::View v = s.view();
    // Builds block 1, the code block, alone into the holder without the virtual build.
    markdown_view::build_block(&v, holder, 1, false);
  });
  ui::Element* box = s.d.element({"holder", "b1"});
  ui::Element* scroll = s.d.element({"holder", "b1", "scroll"});
  ASSERT_NE(scroll, nullptr);
  // With no room left inside the padding, the inner scroll gets a zero-size rectangle at the box's
  // top-left corner.
  EXPECT_EQ(scroll->bounds, (ui::Rect{box->bounds.l, box->bounds.l, box->bounds.t, box->bounds.t}));
}

// One page that shows headings, each inline style, nested bullets, task boxes, an ordered list, a
// quote, code, an aligned table and a rule together.
const char* const sample = R"(# Release notes

Some **bold words**, *emphasis*, `inline code`, ~~gone~~ and a [link](notes.md).

## Steps

- Install the package
- Run the checks
  - nested bullet
    - third level
- [ ] write the summary
- [x] ship it

1. first
2. second

> A quoted remark with a *little* emphasis.

```sh
make test && ./run --all
```

| Name | Count | Note |
|:-----|------:|:----:|
| alpha | 1 | first |
| beta | 22 | second row |

---

Last line.
)";

TEST(Markdown_Elements, Reference_Image) {
  md_test::Shown s(sample, ui::Rect{0, 560, 0, 860});
  s.pass();
  // A second pass runs before the image is taken, so the layout settles after the first pass
  // placed blocks by a width guessed before layout.
  s.pass();
  ui_test::expect_reference(s.d, "markdown_view");
}

}  // namespace
