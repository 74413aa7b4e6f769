// The build of a document into elements, all of it or only the blocks near
// the visible part of its scroll view (tall lists, quotes and tables in
// part), and the heights cache that places the blocks that are not built.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <tuple>
#include <utility>

#include "markdown_view/display.h"
#include "ui/scroll.h"

namespace markdown_view {

using markdown::Block;
using markdown::Block_Kind;

namespace {

// A document of at most this many blocks is built whole on its first pass:
// its elements are few, and stacked they need no measured heights.
constexpr int64_t whole_build_blocks = 2048;

bool takes_opacity(Block_Kind kind) {
  switch (kind) {
    case Block_Kind::Heading:
    case Block_Kind::Paragraph:
    case Block_Kind::Code:
    case Block_Kind::Table:
    case Block_Kind::Rule:
    case Block_Kind::Front_Matter: return true;
    default: return false;
  }
}

float opacity_of(View* view, int64_t block, ui::Element* e) {
  const ui::Rect bounds = e->state ? e->state->committed_bounds : ui::Rect{};
  return std::clamp(view->block_opacity(view->doc, block, bounds, view->user), 0.0f, 1.0f);
}

void opacity_apply(View* view, ui::Element* parent, int64_t block) {
  if (!view->block_opacity || view->opacity_applied || !takes_opacity(block_at(view, block).kind)) return;
  if (ui::Element* last = parent->children.tail) last->opacity = opacity_of(view, block, last);
}

ui::Rich_Label* text_label(View* view, ui::Element* parent, int64_t block, ui::Text_Style style, bool bold, bool low) {
  const ui::Rich_Text rich = rich_for(view, block, style, bold, low);
  ui::Rich_Label* label = ui::rich_label_make(parent, block_key(view, "b", block), rich, view->layouts, view->low);
  label->element.flags.set(ui::Element_Flag::H_Fill);
  take_link_activation(view, label, block);
  return label;
}

// ---- Building in part ----

// The part of a document a pass builds, in document coordinates. A block
// that reaches into it is built; a container taller than the window that
// reaches out of it is built in part, down to the blocks that reach in.
struct Window {
  int64_t top = 0, bottom = 0;
  // Sorted blocks built wherever they are: a search match to reveal and the
  // blocks holding it.
  std::span<const int64_t> path;

  bool reaches(int64_t y, int64_t h) const { return y + h > top && y < bottom; }
  bool holds(int64_t y, int64_t h) const { return y >= top && y + h <= bottom; }
  bool on_path(int64_t b) const { return std::binary_search(path.begin(), path.end(), b); }
  bool in_part(int64_t y, int64_t h) const { return !holds(y, h) && h > bottom - top; }
};

int64_t height_of(const View* view, int64_t block) { return view->cache->heights[size_t(block)]; }

void build_part(View* view, ui::Element* parent, int64_t block, bool tight, int64_t top, const Window& w);

// Builds the children of `block` (its content at `top`) that the window
// takes; answers their offsets from `top` (frame arena).
std::span<int64_t> place_children(View* view, ui::Element* parent, int64_t block, bool tight, int64_t top,
                                  const Window& w) {
  std::vector<int64_t> offsets;
  int64_t y = 0, previous = -1;
  for_each_shown_child(view, block, [&](int64_t child) {
    if (previous >= 0) y += gap_before(view, previous, child, tight);
    previous = child;
    if (top + y >= w.bottom && w.path.empty()) return false;
    const int64_t h = height_of(view, child);
    if (w.reaches(top + y, h) || w.on_path(child)) {
      build_part(view, parent, child, tight, top + y, w);
      opacity_apply(view, parent, child);
      offsets.push_back(y);
    }
    y += h;
    return true;
  });
  std::span<int64_t> out = frame_array<int64_t>(view->ctx, int64_t(offsets.size()));
  std::copy(offsets.begin(), offsets.end(), out.begin());
  return out;
}

// ---- Block kinds ----

// The marker column: measured with the heights when the list is built in part.
int64_t marker_column(View* view, int64_t block, const Window* w) {
  if (w) {
    auto kept = view->cache->markers.find(block);
    if (kept != view->cache->markers.end()) return kept->second;
  }
  return list_marker_width(view, block);
}

// A whole list, or with a window the items it takes of a list at `top`.
void build_list(View* view, ui::Element* parent, int64_t block, const Window* w, int64_t top) {
  const Block& list = block_at(view, block);
  Md_Stack* stack = md_stack_make(parent, block_key(view, "b", block), 0, 0, false);
  stack->element.flags.set(ui::Element_Flag::H_Fill);
  const int64_t w_all = marker_column(view, block, w);
  const Level level(view);
  const int64_t gap = list.tight ? view->theme.tight_gap : view->theme.block_gap;
  std::vector<int64_t> offsets;
  int64_t y = 0;
  bool first = true;
  for (int64_t i = list.first_child; i >= 0; i = block_at(view, i).next) {
    const Block& item = block_at(view, i);
    if (!first) {
      if (!w) md_space_make(&stack->element, block_key(view, "s", i), gap);
      y += gap;
    }
    first = false;
    const int64_t content_height = w ? height_of(view, i) : 0;
    const int64_t item_height = std::max(view->theme.body_line_height, content_height);
    if (w && !w->reaches(top + y, item_height) && !w->on_path(i)) {
      if (top + y >= w->bottom && w->path.empty()) break;
      y += item_height;
      continue;
    }
    Md_Item* e = md_item_make(&stack->element, block_key(view, "b", i));
    e->marker_width = w_all;
    e->gap = view->theme.marker_gap;
    e->line_height = view->theme.body_line_height;
    e->ordered = item.ordered;
    e->task = item.task;
    e->depth = std::clamp<int64_t>(item.level, 1, 3);
    if (item.task != markdown::Task_State::None) {
      e->marker_width = std::max<int64_t>(w_all, 16);
    } else if (item.ordered) {
      e->marker = number_text(view->ctx, item.number);
    }
    const bool applied = view->opacity_applied;
    if (view->block_opacity && !view->opacity_applied) {
      e->element.opacity = opacity_of(view, i, &e->element);
      view->opacity_applied = true;
    }
    Md_Stack* content = md_stack_make(&e->element, "content", 0, 0, false);
    content->element.flags.set(ui::Element_Flag::H_Fill);
    if (w && w->in_part(top + y, content_height)) {
      content->offsets = place_children(view, &content->element, i, list.tight, top + y, *w);
      content->total = content_height;
      content->placed = true;
    } else {
      build_children(view, &content->element, i, list.tight);
    }
    view->opacity_applied = applied;
    if (w) offsets.push_back(y);
    y += item_height;
  }
  if (!w) return;
  stack->offsets = frame_array<int64_t>(view->ctx, int64_t(offsets.size()));
  std::copy(offsets.begin(), offsets.end(), stack->offsets.begin());
  stack->total = height_of(view, block);
  stack->placed = true;
}

void build_quote(View* view, ui::Element* parent, int64_t block, const Window* w, int64_t top) {
  Md_Stack* stack = md_stack_make(parent, block_key(view, "b", block), view->theme.quote_indent, 0, true);
  stack->element.flags.set(ui::Element_Flag::H_Fill);
  const bool low = view->low;
  view->low = true;
  {
    const Level level(view);
    if (w) {
      stack->offsets = place_children(view, &stack->element, block, false, top, *w);
      stack->total = height_of(view, block);
      stack->placed = true;
    } else {
      build_children(view, &stack->element, block, false);
    }
  }
  view->low = low;
}

void build_code(View* view, ui::Element* parent, int64_t block) {
  Md_Code_Box* box = md_code_box_make(parent, block_key(view, "b", block), view->theme.code_padding);
  ui::Scroll_View* scroll = ui::scroll_view_make(&box->element, "scroll", {ui::Scroll_Axis::Horizontal},
                                                 ui::Scroll_Bar_Policy::Overlay, 0);
  scroll->element.flags.set(ui::Element_Flag::H_Fill);
  const std::string_view info = block_at(view, block).info;
  scroll->element.inspect_name = info.empty() ? std::string_view("Code") : info;
  ui::Rich_Label* label = ui::rich_label_make(&scroll->element, "code", code_rich(view, block), view->layouts, view->low);
  label->nowrap = true;
}

void build_row(View* view, Md_Table* table, int64_t row, int64_t columns) {
  const Block& r = block_at(view, row);
  int64_t j = 0;
  for (int64_t c = r.first_child; c >= 0 && j < columns; c = block_at(view, c).next, ++j) {
    const Block& cell = block_at(view, c);
    const ui::Rich_Text rich = rich_for(view, c, ui::Text_Style::Body, r.header, view->low);
    ui::Rich_Label* label = ui::rich_label_make(&table->element, block_key(view, "b", c), rich, view->layouts, view->low);
    label->align = cell.align == markdown::Table_Align::Center  ? ui::Rich_Align::Center
                   : cell.align == markdown::Table_Align::Right ? ui::Rich_Align::Right
                                                                : ui::Rich_Align::Left;
    take_link_activation(view, label, c);
  }
}

// A table shows at most table_column_limit columns, with one line under it
// saying how many more it has. With a window only the rows it takes of a
// table at `top` get cells; the rest keep their measured heights.
void build_table(View* view, ui::Element* parent, int64_t block, const Window* w, int64_t top) {
  const Block& b = block_at(view, block);
  const Table_Shape* kept = nullptr;
  if (w) {
    auto found = view->cache->tables.find(block);
    // A table without rows is built whole: there is nothing to leave out.
    if (found != view->cache->tables.end() && !found->second.tops.empty()) kept = &found->second;
  }
  int64_t cells = 0;
  if (kept) {
    cells = int64_t(kept->natural.size()) + kept->hidden;
  } else {
    for (int64_t r = b.first_child; r >= 0; r = block_at(view, r).next)
      cells = std::max(cells, markdown::child_count(*view->doc, r));
  }
  const int64_t columns = std::min(cells, table_column_limit);
  const int64_t hidden = cells - columns;

  ui::Element* holder = parent;
  std::string_view scroll_key = block_key(view, "b", block);
  if (hidden > 0) {
    Md_Stack* stack = md_stack_make(parent, scroll_key, 0, 0, false);
    stack->element.flags.set(ui::Element_Flag::H_Fill);
    holder = &stack->element;
    scroll_key = "scroll";
  }
  ui::Scroll_View* scroll = ui::scroll_view_make(holder, scroll_key, {ui::Scroll_Axis::Horizontal},
                                                 ui::Scroll_Bar_Policy::Overlay, 0);
  scroll->element.flags.set(ui::Element_Flag::H_Fill);
  scroll->element.inspect_name = "Table";
  Md_Table* table = md_table_make(&scroll->element, "table");
  table->padding = view->theme.table_cell_padding;
  table->radius = view->theme.table_radius;
  table->column_rules = view->theme.table_column_rules;
  table->columns = columns;

  if (!kept) {
    for (int64_t r = b.first_child; r >= 0; r = block_at(view, r).next) {
      table->rows += 1;
      if (block_at(view, r).header) table->header_rows += 1;
      build_row(view, table, r, columns);
    }
    table->built_rows = table->rows;
  } else {
    table->placed = true;
    table->rows = int64_t(kept->rows.size());
    table->header_rows = kept->header_rows;
    table->total = 1 + kept->tops.back();
    table->natural = frame_array<int64_t>(view->ctx, columns);
    table->minimum = frame_array<int64_t>(view->ctx, columns);
    std::copy(kept->natural.begin(), kept->natural.end(), table->natural.begin());
    std::copy(kept->minimum.begin(), kept->minimum.end(), table->minimum.begin());
    // The rows the window takes (row tops only grow), or else the row on the path.
    const std::vector<int64_t>& tops = kept->tops;
    auto first = std::upper_bound(tops.begin() + 1, tops.end(), w->top - top);
    auto end = std::lower_bound(tops.begin(), tops.end() - 1, w->bottom - top);
    int64_t from = int64_t(first - tops.begin()) - 1, to = int64_t(end - tops.begin());
    if (from >= to) {
      from = to = 0;
      for (size_t i = 0; i < kept->rows.size(); ++i) {
        if (!w->on_path(kept->rows[i])) continue;
        from = int64_t(i);
        to = from + 1;
      }
    }
    table->first_row = from;
    table->built_rows = to - from;
    table->first_top = tops[size_t(from)];
    table->heights = frame_array<int64_t>(view->ctx, to - from);
    for (int64_t i = from; i < to; ++i) {
      table->heights[size_t(i - from)] = tops[size_t(i + 1)] - tops[size_t(i)];
      build_row(view, table, kept->rows[size_t(i)], columns);
    }
  }
  if (hidden > 0) {
    md_space_make(holder, "more-gap", view->theme.tight_gap);
    ui::rich_label_make(holder, "more", hidden_columns_rich(view, hidden), view->layouts, view->low);
  }
}

void build_part(View* view, ui::Element* parent, int64_t block, bool tight, int64_t top, const Window& w) {
  const Block_Kind kind = block_at(view, block).kind;
  if (!w.in_part(top, height_of(view, block))) {
    build_block(view, parent, block, tight);
    return;
  }
  switch (kind) {
    case Block_Kind::Quote: build_quote(view, parent, block, &w, top); break;
    case Block_Kind::List: build_list(view, parent, block, &w, top); break;
    case Block_Kind::Table: build_table(view, parent, block, &w, top); break;
    default: build_block(view, parent, block, tight); break;
  }
}

}  // namespace

void cache_init(Cache* cache) {
  if (cache->layouts.limit > 0) return;
  *cache = Cache{};
  cache->layouts.limit = layout_limit;
  cache->heights.reserve(64);
}

void cache_reset(Cache* cache) {
  if (cache->layouts.limit <= 0) return;
  ui::rich_layout_cache_clear(&cache->layouts);
  cache->heights.clear();
  cache->exact.clear();
  cache->estimated = 0;
  cache->measure_next = -1;
  cache->tables.clear();
  cache->markers.clear();
  cache->lent.clear();
  cache->height_valid = false;
  cache->placed_blocks.clear();
  cache->placed_tops.clear();
  cache->placed_valid = false;
  cache->placed_stale = -1;
}

void cache_destroy(Cache* cache) {
  if (cache->layouts.limit <= 0) return;
  cache_reset(cache);
  ui::rich_layout_cache_destroy(&cache->layouts);
  *cache = Cache{};
}

int64_t gap_before(const View* view, int64_t previous, int64_t current, bool tight) {
  const Block& cur = block_at(view, current);
  if (cur.kind == Block_Kind::Heading) return view->theme.heading_gap[std::clamp<int64_t>(cur.level, 1, 6) - 1];
  if (previous >= 0 && block_at(view, previous).kind == Block_Kind::Heading) return view->theme.heading_after;
  return tight ? view->theme.tight_gap : view->theme.block_gap;
}

std::string_view block_key(View* view, std::string_view prefix, int64_t index) {
  return ui::context_frame_format(view->ctx, "%.*s%lld", int(prefix.size()), prefix.data(),
                                  static_cast<long long>(index));
}

void build_children(View* view, ui::Element* parent, int64_t block, bool tight) {
  int64_t previous = -1;
  for_each_shown_child(view, block, [&](int64_t child) {
    if (previous >= 0) md_space_make(parent, block_key(view, "s", child), gap_before(view, previous, child, tight));
    build_block(view, parent, child, tight);
    opacity_apply(view, parent, child);
    previous = child;
    return true;
  });
}

void build_block(View* view, ui::Element* parent, int64_t block, bool tight) {
  const Block& b = block_at(view, block);
  switch (b.kind) {
    case Block_Kind::Document: build_children(view, parent, block, false); break;
    case Block_Kind::Heading: {
      const Heading_Style h = heading_style(view, b);
      text_label(view, parent, block, h.style, h.bold, h.low);
      break;
    }
    case Block_Kind::Paragraph: text_label(view, parent, block, ui::Text_Style::Body, false, false); break;
    case Block_Kind::List: build_list(view, parent, block, nullptr, 0); break;
    case Block_Kind::Item: build_children(view, parent, block, tight); break;
    case Block_Kind::Quote: build_quote(view, parent, block, nullptr, 0); break;
    case Block_Kind::Code:
    case Block_Kind::Front_Matter: build_code(view, parent, block); break;
    case Block_Kind::Table: build_table(view, parent, block, nullptr, 0); break;
    case Block_Kind::Table_Row:
    case Block_Kind::Table_Cell: break;
    case Block_Kind::Rule: md_rule_make(parent, block_key(view, "b", block)); break;
  }
}

namespace {

// Calls `visit(b)` for each block below `root` in document order, walking
// into b's children when it answers true. Walks by the parent links, so the
// nesting costs no stack.
template <class Visit>
void walk_below(const View* view, int64_t root, Visit&& visit) {
  int64_t b = block_at(view, root).first_child;
  while (b >= 0) {
    if (visit(b) && block_at(view, b).first_child >= 0) {
      b = block_at(view, b).first_child;
      continue;
    }
    while (b != root && block_at(view, b).next < 0) b = block_at(view, b).parent;
    if (b == root) return;
    b = block_at(view, b).next;
  }
}

struct Estimate {
  int64_t height = 0;
  int64_t leaves = 0;  // blocks laid out on their own
};

int64_t wrapped_lines(int64_t bytes, int64_t per_line) {
  return std::max<int64_t>(1, (bytes + per_line - 1) / per_line);
}

// A block's height guessed from the length of its texts at `width`, without
// shaping: half the font size a character, the theme's line heights and
// gaps.
Estimate estimate_block(const View* view, int64_t block, int64_t width) {
  const Theme& theme = view->theme;
  const ui::Theme& t = view->ctx->theme;
  const float body = std::max(ui::text_style_size(t, ui::Text_Style::Body), 1.0f);
  const int64_t per_line = std::max<int64_t>(8, int64_t(float(width) / (0.5f * body)));
  const int64_t line = std::max<int64_t>(theme.body_line_height, 1);
  Estimate e;
  const auto visit = [&](int64_t b) {
    const Block& x = block_at(view, b);
    const int64_t bytes = x.text_end - x.text_start;
    int64_t h = -1;
    switch (x.kind) {
      case Block_Kind::Heading: {
        const float size = std::max(ui::text_style_size(t, heading_style(view, x).style), 1.0f);
        h = wrapped_lines(int64_t(float(bytes) * size / body), per_line) * int64_t(std::ceil(1.3f * size));
        break;
      }
      case Block_Kind::Paragraph: h = wrapped_lines(bytes, per_line) * line; break;
      case Block_Kind::Code:
      case Block_Kind::Front_Matter: {
        const std::string_view text = markdown::block_text(*view->doc, b);
        h = (1 + int64_t(std::count(text.begin(), text.end(), '\n'))) * theme.code_line_height + 2 * theme.code_padding;
        break;
      }
      case Block_Kind::Rule: h = 9; break;
      case Block_Kind::Table: h = 1; break;
      case Block_Kind::Table_Row: e.height += line + 2 * theme.table_cell_padding; break;
      default: break;
    }
    if (h < 0) return true;
    if (e.leaves > 0) {
      // Blocks in a tight list's items stand closer.
      const int64_t item = x.parent;
      const bool tight = item > 0 && block_at(view, item).kind == Block_Kind::Item &&
                         block_at(view, block_at(view, item).parent).tight;
      e.height += tight ? theme.tight_gap : theme.block_gap;
    }
    e.height += h;
    e.leaves += 1;
    return x.kind == Block_Kind::Table;
  };
  if (visit(block)) walk_below(view, block, visit);
  return e;
}

// Measures a top-level block whose height is estimated; answers whether its
// height changed (the placement then does).
bool exact_ensure(View* view, int64_t block) {
  Cache* cache = view->cache;
  if (cache->exact[size_t(block)]) return false;
  const int64_t before = cache->heights[size_t(block)];
  const int64_t depth = view->depth;
  view->depth = 0;
  measure_recorded(view, block, cache->height_width);
  view->depth = depth;
  cache->exact[size_t(block)] = 1;
  cache->estimated -= 1;
  if (cache->heights[size_t(block)] == before) return false;
  if (cache->placed_stale < 0 || block < cache->placed_stale) cache->placed_stale = block;
  return true;
}

// About the bytes of text and blocks that measuring a top-level block laid
// out, from its height (some four bytes of body text a pixel) and its blocks
// (which follow it in the document's order).
int64_t measure_cost(const View* view, int64_t block) {
  const int64_t next = block_at(view, block).next;
  const int64_t end = next >= 0 ? next : int64_t(view->doc->blocks.size());
  return 4 * view->cache->heights[size_t(block)] + 32 * (end - block);
}

// Measures the next estimated blocks in document order, up to the budget;
// answers the block after the last one measured.
int64_t measure_from(View* view, int64_t b, int64_t budget) {
  Cache* cache = view->cache;
  for (int64_t spent = 0; b >= 0 && cache->estimated > 0 && spent < budget; b = block_at(view, b).next) {
    if (cache->exact[size_t(b)]) continue;
    exact_ensure(view, b);
    spent += measure_cost(view, b);
  }
  return b;
}

// A part of the estimated blocks measured in this pass; another pass asked
// for while some are left.
void heights_progress(View* view, int64_t budget) {
  Cache* cache = view->cache;
  cache->measure_next = measure_from(view, cache->measure_next, budget);
  if (cache->estimated > 0) view->ctx->frame_requested = true;
}

}  // namespace

bool heights_ensure(View* view, int64_t width) {
  Cache* cache = view->cache;
  const ui::Theme& t = view->ctx->theme;
  bool fonts_same = true;
  for (int i = 0; i < ui::text_style_count; ++i) {
    const ui::Text_Font a = cache->text_fonts.values[i], b = t.text_fonts.values[i];
    fonts_same = fonts_same && a.face == b.face && a.size == b.size;
  }
  for (int i = 0; i < ui::spacing_size_count; ++i)
    fonts_same = fonts_same && cache->font_size.values[i] == t.font_size.values[i];
  // Past the measure a wider view lays the text out alike.
  const int64_t at = view->theme.measure > 0 ? std::min(width, view->theme.measure) : width;
  if (cache->height_valid && cache->height_width == at && cache->height_theme == view->theme && fonts_same)
    return false;

  const size_t count = view->doc->blocks.size();
  if (cache->heights.size() < count) cache->heights.resize(count);
  cache->exact.assign(count, 0);
  cache->tables.clear();
  cache->markers.clear();
  cache->estimated = 0;
  for (int64_t child = block_at(view, 0).first_child; child >= 0; child = block_at(view, child).next)
    cache->estimated += 1;
  cache->height_width = at;
  cache->height_theme = view->theme;
  cache->font_size = t.font_size;
  cache->text_fonts = t.text_fonts;
  cache->height_valid = true;
  cache->placed_valid = false;
  // The first blocks are measured now, the rest estimated. A document of few
  // blocks is measured whole: built whole, as a caller asking for all of it
  // gets it, it must sit as measured.
  const bool few = int64_t(count) <= whole_build_blocks;
  const int64_t next = measure_from(view, block_at(view, 0).first_child, few ? INT64_MAX : cache->measure_budget);
  for (int64_t b = next; b >= 0; b = block_at(view, b).next)
    cache->heights[size_t(b)] = estimate_block(view, b, at).height;
  cache->measure_next = next;
  if (cache->estimated > 0) view->ctx->frame_requested = true;
  return true;
}

namespace {

void placement_ensure(View* view) {
  Cache* cache = view->cache;
  const int64_t stale = cache->placed_stale;
  cache->placed_stale = -1;
  if (cache->placed_valid && cache->placed_key == view->visible_key) {
    if (stale < 0) return;
    // Heights changed from the block `stale` on: the blocks below it move.
    std::vector<int64_t>& blocks = cache->placed_blocks;
    std::vector<int64_t>& tops = cache->placed_tops;
    size_t i = size_t(std::lower_bound(blocks.begin(), blocks.end(), stale) - blocks.begin());
    if (i >= blocks.size()) return;
    int64_t y = tops[i];
    for (; i + 1 < blocks.size(); ++i) {
      y += cache->heights[size_t(blocks[i])] + gap_before(view, blocks[i], blocks[i + 1], false);
      tops[i + 1] = y;
    }
    cache->placed_total = y + cache->heights[size_t(blocks[i])];
    return;
  }
  cache->placed_blocks.clear();
  cache->placed_tops.clear();
  int64_t y = 0, previous = -1;
  for (int64_t child = block_at(view, 0).first_child; child >= 0; child = block_at(view, child).next) {
    if (!child_shown(view, 0, child)) continue;
    if (previous >= 0) y += gap_before(view, previous, child, false);
    cache->placed_blocks.push_back(child);
    cache->placed_tops.push_back(y);
    y += cache->heights[size_t(child)];
    previous = child;
  }
  cache->placed_total = y;
  cache->placed_key = view->visible_key;
  cache->placed_valid = true;
}

// Every block in document order within the subtree of `root`, table rows and
// cells included (start with at == root); -1 after the last.
int64_t next_in_order(const View* view, int64_t root, int64_t at) {
  int64_t b = at;
  if (block_at(view, b).first_child >= 0) return block_at(view, b).first_child;
  while (b != root && block_at(view, b).next < 0) b = block_at(view, b).parent;
  return b == root ? -1 : block_at(view, b).next;
}

bool holds_text(Block_Kind kind) {
  return kind == Block_Kind::Heading || kind == Block_Kind::Paragraph || kind == Block_Kind::Code ||
         kind == Block_Kind::Front_Matter || kind == Block_Kind::Table_Cell;
}

// The first shown block whose text the marks hook marks, and the blocks
// holding it, sorted; empty when nothing is marked.
std::vector<int64_t> first_marked_path(View* view) {
  std::vector<int64_t> path;
  if (!view->marks) return path;
  int64_t found = -1;
  for (int64_t top = block_at(view, 0).first_child; top >= 0 && found < 0; top = block_at(view, top).next) {
    if (!child_shown(view, 0, top)) continue;
    for (int64_t b = top; b >= 0 && found < 0; b = next_in_order(view, top, b)) {
      if (!holds_text(block_at(view, b).kind) || !child_shown(view, -1, b)) continue;
      const Arena_Scope scratch(view->ctx);
      if (!view->marks(view->doc, b, markdown::block_text(*view->doc, b), view->user, view->ctx).empty()) found = b;
    }
  }
  for (int64_t b = found; b > 0; b = block_at(view, b).parent) path.push_back(b);
  std::sort(path.begin(), path.end());
  return path;
}

// The index in the placement of the first block reaching below `y`.
// Bottoms grow with the index (gaps are never negative), so a binary search
// finds it.
size_t first_reaching(const Cache& cache, int64_t y) {
  const std::vector<int64_t>& blocks = cache.placed_blocks;
  const std::vector<int64_t>& tops = cache.placed_tops;
  size_t lo = 0, hi = blocks.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (tops[mid] + cache.heights[size_t(blocks[mid])] > y) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

// The block whose place on screen is kept while estimated heights around it
// become measured ones: the first measured block in the shown range [top,
// bottom) (what was on screen before), else the first block there.
struct Anchor {
  int64_t block = -1;
  int64_t top = 0;
};

Anchor anchor_find(const Cache& cache, int64_t top, int64_t bottom) {
  const size_t first = first_reaching(cache, top);
  if (first >= cache.placed_blocks.size()) return {};
  for (size_t i = first; i < cache.placed_blocks.size() && cache.placed_tops[i] < bottom; ++i)
    if (cache.exact[size_t(cache.placed_blocks[i])]) return {cache.placed_blocks[i], cache.placed_tops[i]};
  return {cache.placed_blocks[first], cache.placed_tops[first]};
}

// How far the anchor moved in the current placement; it then counts from there.
int64_t anchor_moved(const Cache& cache, Anchor* anchor) {
  if (anchor->block < 0) return 0;
  const auto at = std::lower_bound(cache.placed_blocks.begin(), cache.placed_blocks.end(), anchor->block);
  if (at == cache.placed_blocks.end() || *at != anchor->block) return 0;
  const int64_t top = cache.placed_tops[size_t(at - cache.placed_blocks.begin())];
  const int64_t moved = top - anchor->top;
  anchor->top = top;
  return moved;
}

// The anchor of what shows in [top, bottom) by the heights as they are,
// before they change; none while there are none.
Anchor anchor_before(View* view, int64_t top, int64_t bottom) {
  const Cache& cache = *view->cache;
  if (!cache.height_valid || cache.heights.size() < view->doc->blocks.size() ||
      cache.exact.size() < view->doc->blocks.size())
    return {};
  placement_ensure(view);
  return anchor_find(cache, top, bottom);
}

// Scrolls by what the content above the view grew, so that what shows stays
// where it is. The view moves with its content: the last layout and paint
// count as made at the new offset, so no pixels are moved for it.
void scroll_follow(ui::Scroll_Session* s, int64_t dy) {
  if (!s || dy == 0) return;
  s->scroll_y += double(dy);
  s->target_y += double(dy);
  s->applied_y += dy;
  s->painted_y += dy;
}

// Measures the estimated top-level blocks reaching into the range [top,
// bottom) of the document (the range to build), keeping the anchor in place
// through `s` and moving the range with it; answers the range.
std::pair<int64_t, int64_t> range_measure(View* view, ui::Scroll_Session* s, Anchor anchor, int64_t top,
                                          int64_t bottom) {
  Cache* cache = view->cache;
  for (;;) {
    placement_ensure(view);
    const int64_t moved = anchor_moved(*cache, &anchor);
    if (s) {
      scroll_follow(s, moved);
      top += moved;
      bottom += moved;
    }
    if (cache->estimated == 0) return {top, bottom};
    bool changed = false;
    for (size_t i = first_reaching(*cache, top); i < cache->placed_blocks.size() && cache->placed_tops[i] < bottom; ++i)
      changed = exact_ensure(view, cache->placed_blocks[i]) || changed;
    if (!changed) return {top, bottom};
  }
}

// A long document without a placement to go by: on its first pass, or while
// its caller asks for all of it to find a search match. The heights are
// measured at the best width known, and only the blocks near the top of the
// scroll view, or the first marked block, are built.
void build_guessed(View* view, Md_Document* doc, ui::Scroll_View* scroll) {
  ui::Context* ctx = view->ctx;
  ui::Scroll_Session* s = scroll ? ui::context_scroll_session(ctx, scroll->element.id) : nullptr;
  const bool seen = s && s->viewport.r > s->viewport.l && s->viewport.b > s->viewport.t;
  const int64_t width = view->cache->height_width > 0 ? view->cache->height_width
                        : seen                         ? s->viewport.r - s->viewport.l
                                                       : ctx->viewport.r - ctx->viewport.l;
  const int64_t height = seen ? s->viewport.b - s->viewport.t : ctx->viewport.b - ctx->viewport.t;
  // The document's top lies at or below the content's: the range from the
  // content's top covers what shows.
  const int64_t scroll_y = s ? int64_t(s->scroll_y) : 0;
  const Anchor anchor = s ? anchor_before(view, scroll_y, scroll_y + height) : Anchor{};
  const bool fresh = heights_ensure(view, std::max<int64_t>(width, 1));
  placement_ensure(view);

  const int64_t margin = 2 * view->theme.body_line_height;
  Window w;
  std::vector<int64_t> path;
  if (scroll) {
    if (!fresh) heights_progress(view, view->cache->measure_budget);
    std::tie(w.top, w.bottom) = range_measure(view, s, anchor, scroll_y - height - margin, scroll_y + height + margin);
  } else {
    path = first_marked_path(view);
    w.path = path;
    w.top = w.bottom = path.empty() ? 0 : -1;
    if (path.empty()) w.bottom = height + margin;
    // The blocks built are measured ones: the marked one wherever it is.
    for (int64_t b : path)
      if (block_at(view, b).parent == 0) exact_ensure(view, b);
    range_measure(view, nullptr, {}, w.top, w.bottom);
  }
  doc->offsets = place_children(view, &doc->element, 0, false, 0, w);
  doc->total = view->cache->placed_total;
  doc->placed = true;
  // The next pass places the blocks by the width they were given.
  ctx->frame_requested = true;
}

}  // namespace

void build_virtual(View* view, ui::Element* parent, ui::Scroll_View* scroll) {
  Md_Document* doc = md_document_make(parent, "markdown", view->theme.measure);
  doc->element.flags.set(ui::Element_Flag::H_Fill);
  doc->element.inspect_name = "Markdown document";
  if (view->doc->blocks.empty()) return;
  const ui::Element_State* state = doc->element.state;
  const ui::Rect committed = state ? state->committed_bounds : ui::Rect{};
  if (!state || committed.r - committed.l <= 0 || committed.b - committed.t <= 0 || !view->cache || !scroll) {
    if (!view->cache || int64_t(view->doc->blocks.size()) <= whole_build_blocks) {
      build_children(view, &doc->element, 0, false);
    } else {
      build_guessed(view, doc, scroll);
    }
    return;
  }
  ui::Scroll_Session* s = ui::context_scroll_session(view->ctx, scroll->element.id);
  const int64_t origin = committed.t + s->applied_y;
  const int64_t scroll_y = int64_t(s->scroll_y);
  const int64_t margin = 2 * view->theme.body_line_height;
  const int64_t shown_top = s->viewport.t + scroll_y - origin;
  const int64_t shown_bottom = s->viewport.b + scroll_y - origin;

  // Blocks measured in this pass, or heights made anew for another width,
  // move the blocks: what shows keeps its place on screen, the scroll
  // following the blocks above it.
  const Anchor anchor = anchor_before(view, shown_top, shown_bottom);
  if (!heights_ensure(view, committed.r - committed.l)) heights_progress(view, view->cache->measure_budget);
  const auto [range_top, range_bottom] =
      range_measure(view, s, anchor, shown_top - margin, shown_bottom + margin);

  const Cache& cache = *view->cache;
  const std::vector<int64_t>& blocks = cache.placed_blocks;
  const std::vector<int64_t>& tops = cache.placed_tops;
  // The build stops at the first block that starts below the range.
  const size_t lo = first_reaching(cache, range_top);
  size_t end = lo;
  while (end < blocks.size() && tops[end] < range_bottom) ++end;
  doc->total = cache.placed_total;
  doc->offsets = frame_array<int64_t>(view->ctx, int64_t(end - lo));
  std::copy(tops.begin() + std::ptrdiff_t(lo), tops.begin() + std::ptrdiff_t(end), doc->offsets.begin());
  doc->placed = true;
  const Window w{range_top, range_bottom, {}};
  for (size_t i = lo; i < end; ++i) {
    const int64_t block = blocks[i];
    build_part(view, &doc->element, block, false, tops[i], w);
    opacity_apply(view, &doc->element, block);
  }
}

}  // namespace markdown_view
