// Heights of blocks without building elements, mirroring the build block by
// block, and the table machinery both sides share: column widths, the
// division of a width among columns, row heights and cell lookup.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "markdown_view/display.h"

namespace markdown_view {

using markdown::Block;
using markdown::Block_Kind;

namespace {

// The layout of a text being measured. The view's layout cache keeps what
// the build will reuse, up to its limit; past it a text is laid out into
// `scratch`, so measuring a long document holds no layout per block.
const ui::Rich_Layout* measure_layout(View* view, const ui::Rich_Text& rich, int64_t width, ui::Rich_Layout* scratch) {
  // Lays out through the view's cache while it has no limit or is under its limit, so the build
  // reuses the entry. At the limit it only looks the text up, with a key built from the same
  // fields, and on a miss lays out into the caller's `scratch`. The returned pointer then lives
  // only as long as `scratch`.
  ui::Rich_Layout_Cache* cache = view->layouts;
  if (!cache || cache->limit <= 0 || int64_t(cache->entries.size()) < cache->limit)
    return ui::rich_text_layout_for(view->ctx, rich, width, cache);
  const ui::Rich_Cache_Key key{ui::rich_text_hash(rich), int64_t(rich.text.size()), width, rich.line_height, rich.block,
                               view->ctx->renderer, cache->fonts_hash};
  auto hit = cache->entries.find(key);
  if (hit != cache->entries.end()) return hit->second.get();
  ui::rich_text_layout(view->ctx, rich, width, scratch);
  return scratch;
}

int64_t rich_height(View* view, const ui::Rich_Text& rich, int64_t width) {
  // The height is read before `scratch` goes out of scope, so the layout is never used after it is
  // gone.
  ui::Rich_Layout scratch;
  return measure_layout(view, rich, width, &scratch)->height;
}

ui::Rich_Text heading_rich(View* view, int64_t block) {
  // Builds the heading's rich text with the style, weight and ink that `heading_style` picks for
  // its level.
  const Heading_Style h = heading_style(view, block_at(view, block));
  return rich_for(view, block, h.style, h.bold, h.low);
}

struct Cell_Widths {
  int64_t natural = 0, minimum = 0;
};

// The natural width rounds the content width up, so 40.2 pixels becomes 41. The minimum is the
// widest word.
Cell_Widths cell_widths(const ui::Rich_Layout* layout, std::string_view text) {
  return {int64_t(std::ceil(layout->content_width)), cell_min_width(layout, text)};
}

// The widths of a column from its cells' natural and minimum widths, padding added.
Cell_Widths column_widths(int64_t natural, int64_t minimum, bool any, int64_t p) {
  // A column with no cell in any row is just its padding. Otherwise natural is raised to at least
  // the minimum. For example, natural 30, minimum 45 and p 4 give {53, 53}.
  if (!any) return {2 * p, 2 * p};
  return {std::max(natural, minimum) + 2 * p, minimum + 2 * p};
}

// The measuring walk. With `record` set (the heights cache being filled) it
// keeps what a partial build places blocks by: every block's height, an
// item's content height, a table's rows and columns, a list's marker column.
struct Measure {
  View* view;
  // Null for plain measuring. When set, the walk writes heights, table shapes and marker columns
  // into it.
  Cache* record;

  int64_t block(int64_t b, int64_t width);
  int64_t children(int64_t b, int64_t width, bool tight);
  int64_t list(int64_t b, int64_t width);
  int64_t table(int64_t b, int64_t width);

  void keep(int64_t b, int64_t height) {
    // Writes only while recording and only for indices inside `heights`, so a short vector is
    // never overrun.
    if (record && size_t(b) < record->heights.size()) record->heights[size_t(b)] = height;
  }
};

int64_t Measure::block(int64_t b, int64_t width) {
  int64_t h = 0;
  // Items, table rows and cells are measured by their list or table. Asked directly, they return 0
  // and keep nothing, so their parent's stored value stands.
  switch (block_at(view, b).kind) {
    case Block_Kind::Document: h = children(b, width, false); break;
    case Block_Kind::Heading: {
      const Arena_Scope scratch(view->ctx);
      h = rich_height(view, heading_rich(view, b), width);
      break;
    }
    case Block_Kind::Paragraph: {
      const Arena_Scope scratch(view->ctx);
      h = rich_height(view, rich_for(view, b, ui::Text_Style::Body, false, false), width);
      break;
    }
    case Block_Kind::List: h = list(b, width); break;
    case Block_Kind::Quote: {
      const bool low = view->low;
      // Quote children are measured with low ink set, as they are built, and the flag is restored
      // afterwards. Their width shrinks by the quote indent, clamped at 0.
      view->low = true;
      const Level level(view);
      h = children(b, std::max<int64_t>(width - view->theme.quote_indent, 0), false);
      view->low = low;
      break;
    }
    case Block_Kind::Code:
    case Block_Kind::Front_Matter: {
      const Arena_Scope scratch(view->ctx);
      // Code and front matter are laid out at width 0, unwrapped, plus padding above and below.
      h = rich_height(view, code_rich(view, b), 0) + 2 * view->theme.code_padding;
      break;
    }
    case Block_Kind::Table: h = table(b, width); break;
    // A rule is always 9 pixels high.
    case Block_Kind::Rule: h = 9; break;
    case Block_Kind::Item:
    case Block_Kind::Table_Row:
    case Block_Kind::Table_Cell: return 0;
  }
  // Every top-level kind records its own height here, so a partial build can place it without
  // measuring again.
  keep(b, h);
  return h;
}

int64_t Measure::children(int64_t b, int64_t width, bool tight) {
  int64_t total = 0, previous = -1;
  for_each_shown_child(view, b, [&](int64_t child) {
    // A gap goes only between two shown children, never before the first. `gap_before` decides its
    // size from the pair.
    if (previous >= 0) total += gap_before(view, previous, child, tight);
    total += block(child, width);
    previous = child;
    return true;
  });
  return total;
}

int64_t Measure::list(int64_t b, int64_t width) {
  const Block& list = block_at(view, b);
  const int64_t w_all = list_marker_width(view, b);
  // Kept by list block so that the build uses the same marker column as the one measured here.
  if (record) record->markers[b] = w_all;
  const Level level(view);
  int64_t total = 0;
  bool first = true;
  for (int64_t i = list.first_child; i >= 0; i = block_at(view, i).next) {
    // Between items the list's tightness picks `tight_gap` or `block_gap`; nothing comes before
    // the first item.
    if (!first) total += list.tight ? view->theme.tight_gap : view->theme.block_gap;
    first = false;
    const bool task = block_at(view, i).task != markdown::Task_State::None;
    // A task item needs at least 16 pixels for its box. A marker column of 12 becomes 16, while 20
    // stays 20.
    const int64_t w = task && w_all < 17 ? 16 : w_all;
    const int64_t content = children(i, std::max<int64_t>(width - w - view->theme.marker_gap, 0), list.tight);
    // The stored value is the content height alone. The total adds at least one body line, so an
    // empty item still takes one line.
    keep(i, content);
    total += std::max(view->theme.body_line_height, content);
  }
  return total;
}

int64_t Measure::table(int64_t b, int64_t width) {
  const Arena_Scope scratch(view->ctx);
  const Block& table = block_at(view, b);
  int64_t cells = 0;
  // The column count is the widest row's cell count, so short rows leave later columns empty.
  for (int64_t r = table.first_child; r >= 0; r = block_at(view, r).next)
    cells = std::max(cells, markdown::child_count(*view->doc, r));
  if (cells == 0) {
    // A table without cells records an empty shape and is 1 pixel high.
    if (record) record->tables[b] = {};
    return 1;
  }
  // Columns past the limit are counted as hidden and are never measured.
  const int64_t columns = std::min(cells, table_column_limit);
  const int64_t hidden = cells - columns;
  const int64_t p = view->theme.table_cell_padding;
  auto rich_of = [&](int64_t row, int64_t cell) {
    return rich_for(view, cell, ui::Text_Style::Body, block_at(view, row).header, view->low);
  };
  auto next_cell = [&](int64_t cell) { return block_at(view, cell).next; };

  std::span<int64_t> natural = frame_array<int64_t>(view->ctx, columns);
  std::span<int64_t> minimum = frame_array<int64_t>(view->ctx, columns);
  std::span<int64_t> widths = frame_array<int64_t>(view->ctx, columns);
  std::span<bool> any = frame_array<bool>(view->ctx, columns);
  // Row by row, so that each row's cells are found in one walk.
  for (int64_t r = table.first_child; r >= 0; r = block_at(view, r).next) {
    int64_t j = 0;
    for (int64_t cell = block_at(view, r).first_child; cell >= 0 && j < columns; cell = next_cell(cell), ++j) {
      const Arena_Scope cell_scratch(view->ctx);
      const ui::Rich_Text rich = rich_of(r, cell);
      ui::Rich_Layout layout;
      const Cell_Widths c = cell_widths(measure_layout(view, rich, 0, &layout), rich.text);
      natural[size_t(j)] = std::max(natural[size_t(j)], c.natural);
      minimum[size_t(j)] = std::max(minimum[size_t(j)], c.minimum);
      any[size_t(j)] = true;
    }
  }
  for (int64_t j = 0; j < columns; ++j) {
    const Cell_Widths col = column_widths(natural[size_t(j)], minimum[size_t(j)], any[size_t(j)], p);
    natural[size_t(j)] = col.natural;
    minimum[size_t(j)] = col.minimum;
  }
  // The padded widths are divided once, and every row is then measured at the width its columns
  // get.
  table_divide(natural, minimum, width, widths);
  Table_Shape* kept = record ? &record->tables[b] : nullptr;
  if (kept) {
    *kept = Table_Shape{};
    kept->natural.assign(natural.begin(), natural.end());
    kept->minimum.assign(minimum.begin(), minimum.end());
    kept->hidden = hidden;
  }

  // Starts at 1, as `table_measure` does. `tops` stores `total - 1`, so the first row's top is 0.
  // Rows of 20 and 30 give tops {0, 20, 50} and a total of 51.
  int64_t total = 1;
  for (int64_t r = table.first_child; r >= 0; r = block_at(view, r).next) {
    if (kept) {
      kept->rows.push_back(r);
      kept->tops.push_back(total - 1);
      // `header` is a flag, so this counts the header rows.
      kept->header_rows += block_at(view, r).header;
    }
    int64_t row_height = 0, j = 0;
    for (int64_t cell = block_at(view, r).first_child; cell >= 0 && j < columns; cell = next_cell(cell), ++j) {
      const Arena_Scope cell_scratch(view->ctx);
      // A cell wraps inside its column less the padding on both sides, clamped at 0.
      const int64_t inner = std::max<int64_t>(widths[size_t(j)] - 2 * p, 0);
      row_height = std::max(row_height, rich_height(view, rich_of(r, cell), inner));
    }
    keep(r, row_height + 2 * p);
    total += row_height + 2 * p;
  }
  if (kept) kept->tops.push_back(total - 1);
  // When columns are hidden, a low-ink note sits one tight gap below the rows and is laid out at
  // the full width.
  if (hidden > 0) {
    const Arena_Scope line_scratch(view->ctx);
    total += view->theme.tight_gap + rich_height(view, hidden_columns_rich(view, hidden), width);
  }
  return total;
}

}  // namespace

std::string_view hidden_columns_text(ui::Context* ctx, int64_t hidden) {
  // Picks the singular sentence for exactly one hidden column and the plural sentence otherwise.
  return hidden == 1
             ? ui::context_frame_format(ctx, "%lld more column is not shown.", static_cast<long long>(hidden))
             : ui::context_frame_format(ctx, "%lld more columns are not shown.", static_cast<long long>(hidden));
}

std::string_view number_text(ui::Context* ctx, int64_t number) {
  // An ordered marker's text: 12 gives "12.".
  return ui::context_frame_format(ctx, "%lld.", static_cast<long long>(number));
}

ui::Rich_Text hidden_columns_rich(View* view, int64_t hidden) {
  ui::Rich_Text rich;
  rich.text = hidden_columns_text(view->ctx, hidden);
  rich.block = ui::Text_Style::Body;
  rich.line_height = view->theme.body_line_height;
  // One span covers the whole text with low ink.
  std::span<ui::Rich_Span> run = frame_array<ui::Rich_Span>(view->ctx, 1);
  run[0].start = 0;
  run[0].end = int64_t(rich.text.size());
  run[0].style.ink = ui::Rich_Ink::Low;
  rich.spans = run;
  return rich;
}

int64_t cell_min_width(const ui::Rich_Layout* layout, std::string_view text) {
  // Words are runs between spaces and line feeds, and each is measured from the layout's x
  // positions at its byte bounds. With no word the result is 1. Words spanning 0 to 14 and 20 to
  // 50 give a widest of 30 and a result of 31.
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
  // An unordered list uses the theme's marker width. An ordered one widens it to its widest item
  // number as "%d." in the body face, regular weight.
  const Block& b = block_at(view, list);
  int64_t w = view->theme.marker_width;
  if (!b.ordered) return w;
  const ui::Theme& t = view->ctx->theme;
  const renderer::Face face = ui::text_style_face(t, ui::Text_Style::Body, false);
  const float size = ui::text_style_size(t, ui::Text_Style::Body);
  for (int64_t i = b.first_child; i >= 0; i = block_at(view, i).next) {
    const Arena_Scope marker_scratch(view->ctx);
    w = std::max(
        w,
        renderer::text_size(view->ctx->renderer, face, number_text(view->ctx, block_at(view, i).number), size).width);
  }
  return w;
}

void table_divide(std::span<const int64_t> natural, std::span<const int64_t> minimum, int64_t width,
                  std::span<int64_t> out) {
  // `s` is the natural total and `t` the minimum total. A width that holds `s` gives naturals.
  // Equal totals, or a width at or below `t`, give minimums, even if they overflow. Otherwise each
  // column gets its minimum plus the same fraction of its slack.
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
      // Natural {100, 60}, minimum {40, 20} and width 120 give f = 60 / 100 = 0.6, so the columns
      // are 76 and 44. Truncation can leave a few pixels of the width unused.
      const float f = float(width - t) / float(s - t);
      out[j] = minimum[j] + int64_t(float(natural[j] - minimum[j]) * f);
    }
  }
}

// The plain entry points measure without recording, so they never touch the cache.
int64_t measure_block(View* view, int64_t block, int64_t width) { return Measure{view, nullptr}.block(block, width); }

int64_t measure_children(View* view, int64_t block, int64_t width, bool tight) {
  return Measure{view, nullptr}.children(block, width, tight);
}

int64_t table_height(View* view, int64_t block, int64_t width) { return Measure{view, nullptr}.table(block, width); }

int64_t measure_recorded(View* view, int64_t block, int64_t width) {
  // Records into the view's cache; with no cache set, it measures as the plain entry points do.
  return Measure{view, view->cache}.block(block, width);
}

// ---- The table element's side ----

ui::Element* table_cell(Md_Table* table, int64_t row, int64_t column) {
  ui::Context* ctx = table->element.ctx;
  // The child pointers are copied into an array once per pass. The index assumes the cells sit row
  // by row with `columns` per row, counted from `first_row` when the table was built in part.
  if (table->cells_frame != ctx->frame) {
    int64_t count = 0;
    for (ui::Element* c = table->element.children.head; c; c = c->node.next) ++count;
    table->cells = frame_array<ui::Element*>(ctx, count);
    int64_t i = 0;
    for (ui::Element* c = table->element.children.head; c; c = c->node.next) table->cells[size_t(i++)] = c;
    table->cells_frame = ctx->frame;
  }
  if (column < 0 || column >= table->columns) return nullptr;
  // Rows outside the built range have no cells, so the lookup returns null for them.
  if (table->placed && (row < table->first_row || row >= table->first_row + table->built_rows)) return nullptr;
  const int64_t index = (row - table->first_row) * table->columns + column;
  if (index < 0 || index >= int64_t(table->cells.size())) return nullptr;
  return table->cells[size_t(index)];
}

namespace {

// A column's widths from its cells, over the rows that have them.
Cell_Widths cells_column_widths(Md_Table* table, int64_t column) {
  // Rows not built are skipped. Natural widths come from each label's `get_width` and minimums
  // from its unwrapped layout.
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
  return column_widths(n, m, any, table->padding);
}

// Every column's widths, from the cells once per pass unless the build gave them.
void table_columns_ensure(Md_Table* table) {
  // An array already sized to `columns` was either found from the cells earlier or given by the
  // build, so it is kept.
  if (table->columns <= 0 || int64_t(table->natural.size()) == table->columns) return;
  ui::Context* ctx = table->element.ctx;
  table->natural = frame_array<int64_t>(ctx, table->columns);
  table->minimum = frame_array<int64_t>(ctx, table->columns);
  for (int64_t j = 0; j < table->columns; ++j) {
    const Cell_Widths c = cells_column_widths(table, j);
    table->natural[size_t(j)] = c.natural;
    table->minimum[size_t(j)] = c.minimum;
  }
}

}  // namespace

int64_t table_column_width(Md_Table* table, int64_t column, int64_t* min_width) {
  table_columns_ensure(table);
  // A column out of range is as wide as its padding, for both natural and minimum.
  if (column < 0 || column >= int64_t(table->natural.size())) {
    if (min_width) *min_width = 2 * table->padding;
    return 2 * table->padding;
  }
  if (min_width) *min_width = table->minimum[size_t(column)];
  return table->natural[size_t(column)];
}

int64_t table_measure(Md_Table* table, int64_t width) {
  ui::Context* ctx = table->element.ctx;
  // The width array, and the heights unless the build supplied them, are allocated once per pass.
  if (table->measured_frame != ctx->frame) {
    table->widths = frame_array<int64_t>(ctx, table->columns);
    if (!table->placed) table->heights = frame_array<int64_t>(ctx, table->rows);
    table->measured_frame = ctx->frame;
  }
  table_columns_ensure(table);
  table_divide(table->natural, table->minimum, width, table->widths);
  // Built in part, the rows keep their measured heights: the table must be
  // as high as it was measured.
  if (table->placed) return table->total;
  // Starts at 1, like `Measure::table`. Each row is its tallest cell at the column's inner width,
  // plus padding on both sides.
  int64_t total = 1;
  const int64_t p = table->padding;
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
