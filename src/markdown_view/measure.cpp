// Heights of blocks without building elements, mirroring the build block by
// block, and the table machinery both sides share: column widths, the
// division of a width among columns, row heights and cell lookup.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "markdown_view/markdown_view.h"

namespace markdown_view {

using markdown::Block;
using markdown::Block_Kind;

namespace {

const Block& block_at(const View* view, int64_t index) { return view->doc->blocks[size_t(index)]; }

int64_t rich_height(View* view, const ui::Rich_Text& rich, int64_t width) {
  return ui::rich_text_layout_for(view->ctx, rich, width, view->layouts)->height;
}

ui::Rich_Text heading_rich(View* view, int64_t block) {
  const Block& b = block_at(view, block);
  const ui::Text_Style style = b.level == 1   ? view->theme.h1_style
                               : b.level == 2 ? view->theme.h2_style
                                              : ui::Text_Style::Body;
  return rich_for(view, block, style, style == ui::Text_Style::Body, b.level >= 5);
}

int64_t list_height(View* view, int64_t block, int64_t width) {
  const Block& list = block_at(view, block);
  const int64_t w_all = list_marker_width(view, block);
  int64_t total = 0;
  bool first = true;
  for (int64_t i = list.first_child; i >= 0; i = block_at(view, i).next) {
    if (!first) total += list.tight ? view->theme.tight_gap : view->theme.block_gap;
    first = false;
    const bool task = block_at(view, i).task != markdown::Task_State::None;
    const int64_t w = task && w_all < 17 ? 16 : w_all;
    const int64_t content = std::max<int64_t>(width - w - view->theme.marker_gap, 0);
    total += std::max(view->theme.body_line_height, measure_children(view, i, content, list.tight));
  }
  return total;
}

struct Cell_Widths {
  int64_t natural = 0, minimum = 0;
};

Cell_Widths cell_widths(const ui::Rich_Layout* layout, std::string_view text) {
  return {int64_t(std::ceil(layout->content_width)), cell_min_width(layout, text)};
}

// The widths of a column from its cells' natural and minimum widths, padding added.
Cell_Widths column_widths(int64_t natural, int64_t minimum, bool any, int64_t p) {
  if (!any) return {2 * p, 2 * p};
  return {std::max(natural, minimum) + 2 * p, minimum + 2 * p};
}

}  // namespace

int64_t cell_min_width(const ui::Rich_Layout* layout, std::string_view text) {
  float widest = 0;
  bool any = false;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\n') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
    // An unwrapped layout breaks only at line feeds, which end a word, so
    // both ends of a word lie on one line.
    widest = std::max(widest, layout->x_at[end] - layout->x_at[i]);
    any = true;
    i = end;
  }
  return any ? int64_t(widest) + 1 : 1;
}

int64_t list_marker_width(View* view, int64_t list) {
  const Block& b = block_at(view, list);
  int64_t w = view->theme.marker_width;
  if (!b.ordered) return w;
  const ui::Theme& t = view->ctx->theme;
  const renderer::Face face = ui::text_style_face(t, ui::Text_Style::Body, false);
  const float size = ui::text_style_size(t, ui::Text_Style::Body);
  for (int64_t i = b.first_child; i >= 0; i = block_at(view, i).next) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%lld.", static_cast<long long>(block_at(view, i).number));
    w = std::max(w, renderer::text_size(view->ctx->renderer, face, std::string_view(text, size_t(n)), size).width);
  }
  return w;
}

void table_divide(std::span<const int64_t> natural, std::span<const int64_t> minimum, int64_t width,
                  std::span<int64_t> out) {
  int64_t s = 0, t = 0;
  for (size_t j = 0; j < natural.size(); ++j) {
    s += natural[j];
    t += minimum[j];
  }
  for (size_t j = 0; j < natural.size(); ++j) {
    if (width >= s) {
      out[j] = natural[j];
    } else if (s == t || t >= width) {
      out[j] = minimum[j];
    } else {
      const float f = float(width - t) / float(s - t);
      out[j] = minimum[j] + int64_t(float(natural[j] - minimum[j]) * f);
    }
  }
}

int64_t measure_block(View* view, int64_t block, int64_t width) {
  const Block& b = block_at(view, block);
  switch (b.kind) {
    case Block_Kind::Document: return measure_children(view, block, width, false);
    case Block_Kind::Heading: return rich_height(view, heading_rich(view, block), width);
    case Block_Kind::Paragraph:
      return rich_height(view, rich_for(view, block, ui::Text_Style::Body, false, false), width);
    case Block_Kind::List: return list_height(view, block, width);
    case Block_Kind::Quote: {
      const bool low = view->low;
      view->low = true;
      const int64_t h = measure_children(view, block, std::max<int64_t>(width - view->theme.quote_indent, 0), false);
      view->low = low;
      return h;
    }
    case Block_Kind::Code:
    case Block_Kind::Front_Matter: return rich_height(view, code_rich(view, block), 0) + 2 * view->theme.code_padding;
    case Block_Kind::Table: return table_height(view, block, width);
    case Block_Kind::Rule: return 9;
    case Block_Kind::Item:
    case Block_Kind::Table_Row:
    case Block_Kind::Table_Cell: return 0;
  }
  return 0;
}

int64_t measure_children(View* view, int64_t block, int64_t width, bool tight) {
  int64_t total = 0, previous = -1;
  for (int64_t child = block_at(view, block).first_child; child >= 0; child = block_at(view, child).next) {
    if (block == 0 && view->block_visible && !view->block_visible(view->doc, child, view->user)) continue;
    if (block_at(view, child).kind == Block_Kind::Front_Matter && !view->theme.show_front_matter) continue;
    if (previous >= 0) total += gap_before(view, previous, child, tight);
    total += measure_block(view, child, width);
    previous = child;
  }
  return total;
}

int64_t table_height(View* view, int64_t block, int64_t width) {
  const Block& table = block_at(view, block);
  int64_t columns = 0, rows = 0;
  for (int64_t r = table.first_child; r >= 0; r = block_at(view, r).next, ++rows)
    columns = std::max(columns, markdown::child_count(*view->doc, r));
  if (columns == 0) return 1;
  const int64_t p = view->theme.table_cell_padding;
  auto rich_of = [&](int64_t row, int64_t cell) {
    return rich_for(view, cell, ui::Text_Style::Body, block_at(view, row).header, view->low);
  };

  std::span<int64_t> natural = frame_array<int64_t>(view->ctx, columns);
  std::span<int64_t> minimum = frame_array<int64_t>(view->ctx, columns);
  std::span<int64_t> widths = frame_array<int64_t>(view->ctx, columns);
  for (int64_t j = 0; j < columns; ++j) {
    int64_t n = 0, m = 0;
    bool any = false;
    for (int64_t r = table.first_child; r >= 0; r = block_at(view, r).next) {
      const int64_t cell = markdown::child_at(*view->doc, r, j);
      if (cell < 0) continue;
      const ui::Rich_Text rich = rich_of(r, cell);
      const Cell_Widths c = cell_widths(ui::rich_text_layout_for(view->ctx, rich, 0, view->layouts), rich.text);
      n = std::max(n, c.natural);
      m = std::max(m, c.minimum);
      any = true;
    }
    const Cell_Widths col = column_widths(n, m, any, p);
    natural[size_t(j)] = col.natural;
    minimum[size_t(j)] = col.minimum;
  }
  table_divide(natural, minimum, width, widths);

  int64_t total = 1;
  for (int64_t r = table.first_child; r >= 0; r = block_at(view, r).next) {
    int64_t row_height = 0;
    for (int64_t j = 0; j < columns; ++j) {
      const int64_t cell = markdown::child_at(*view->doc, r, j);
      if (cell < 0) continue;
      row_height = std::max(row_height, rich_height(view, rich_of(r, cell), std::max<int64_t>(widths[size_t(j)] - 2 * p, 0)));
    }
    total += row_height + 2 * p;
  }
  (void)rows;
  return total;
}

// ---- The table element's side ----

ui::Element* table_cell(Md_Table* table, int64_t row, int64_t column) {
  ui::Context* ctx = table->element.ctx;
  if (table->cells_frame != ctx->frame) {
    int64_t count = 0;
    for (ui::Element* c = table->element.children.head; c; c = c->node.next) ++count;
    table->cells = frame_array<ui::Element*>(ctx, count);
    int64_t i = 0;
    for (ui::Element* c = table->element.children.head; c; c = c->node.next) table->cells[size_t(i++)] = c;
    table->cells_frame = ctx->frame;
  }
  const int64_t index = row * table->columns + column;
  if (index < 0 || index >= int64_t(table->cells.size())) return nullptr;
  return table->cells[size_t(index)];
}

int64_t table_column_width(Md_Table* table, int64_t column, int64_t* min_width) {
  int64_t n = 0, m = 0;
  bool any = false;
  for (int64_t r = 0; r < table->rows; ++r) {
    ui::Element* cell = table_cell(table, r, column);
    if (!cell) continue;
    auto* label = reinterpret_cast<ui::Rich_Label*>(cell);
    const Cell_Widths c{cell->control.get_width ? cell->control.get_width(cell) : 0,
                        cell_min_width(ui::rich_label_layout(label, 0), label->rich.text)};
    n = std::max(n, c.natural);
    m = std::max(m, c.minimum);
    any = true;
  }
  const Cell_Widths col = column_widths(n, m, any, table->padding);
  if (min_width) *min_width = col.minimum;
  return col.natural;
}

int64_t table_measure(Md_Table* table, int64_t width) {
  ui::Context* ctx = table->element.ctx;
  if (table->measured_frame != ctx->frame) {
    table->widths = frame_array<int64_t>(ctx, table->columns);
    table->heights = frame_array<int64_t>(ctx, table->rows);
    table->measured_frame = ctx->frame;
  }
  std::span<int64_t> natural = frame_array<int64_t>(ctx, table->columns);
  std::span<int64_t> minimum = frame_array<int64_t>(ctx, table->columns);
  for (int64_t j = 0; j < table->columns; ++j) natural[size_t(j)] = table_column_width(table, j, &minimum[size_t(j)]);
  table_divide(natural, minimum, width, table->widths);
  const int64_t p = table->padding;
  int64_t total = 1;
  for (int64_t r = 0; r < table->rows; ++r) {
    int64_t h = 0;
    for (int64_t j = 0; j < table->columns; ++j)
      if (ui::Element* cell = table_cell(table, r, j))
        h = std::max(h, child_height(cell, std::max<int64_t>(table->widths[size_t(j)] - 2 * p, 0)));
    table->heights[size_t(r)] = h + 2 * p;
    total += h + 2 * p;
  }
  return total;
}

}  // namespace markdown_view
