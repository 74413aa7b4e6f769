// The build of a document into elements, all of it or only the top-level
// blocks near the visible part of its scroll view, and the heights cache
// that places the blocks that are not built.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "markdown_view/markdown_view.h"
#include "ui/scroll.h"

namespace markdown_view {

using markdown::Block;
using markdown::Block_Kind;

namespace {

const Block& block_at(const View* view, int64_t index) { return view->doc->blocks[size_t(index)]; }

// Whether build_children builds a child of `parent`.
bool child_built(const View* view, int64_t parent, int64_t child) {
  if (parent == 0 && view->block_visible && !view->block_visible(view->doc, child, view->user)) return false;
  if (block_at(view, child).kind == Block_Kind::Front_Matter && !view->theme.show_front_matter) return false;
  return true;
}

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

void build_list(View* view, ui::Element* parent, int64_t block) {
  const Block& list = block_at(view, block);
  Md_Stack* stack = md_stack_make(parent, block_key(view, "b", block), 0, 0, false);
  stack->element.flags.set(ui::Element_Flag::H_Fill);
  const int64_t w = list_marker_width(view, block);
  bool first = true;
  for (int64_t i = list.first_child; i >= 0; i = block_at(view, i).next) {
    const Block& item = block_at(view, i);
    if (!first) md_space_make(&stack->element, block_key(view, "s", i), list.tight ? view->theme.tight_gap : view->theme.block_gap);
    first = false;
    Md_Item* e = md_item_make(&stack->element, block_key(view, "b", i));
    e->marker_width = w;
    e->gap = view->theme.marker_gap;
    e->line_height = view->theme.body_line_height;
    e->ordered = item.ordered;
    e->task = item.task;
    e->depth = std::clamp<int64_t>(item.level, 1, 3);
    if (item.task != markdown::Task_State::None) {
      e->marker_width = std::max<int64_t>(w, 16);
    } else if (item.ordered) {
      char text[32];
      const int n = std::snprintf(text, sizeof text, "%lld.", static_cast<long long>(item.number));
      e->marker = ui::context_frame_text(view->ctx, {{text, size_t(n)}});
    }
    const bool applied = view->opacity_applied;
    if (view->block_opacity && !view->opacity_applied) {
      e->element.opacity = opacity_of(view, i, &e->element);
      view->opacity_applied = true;
    }
    Md_Stack* content = md_stack_make(&e->element, "content", 0, 0, false);
    content->element.flags.set(ui::Element_Flag::H_Fill);
    build_children(view, &content->element, i, list.tight);
    view->opacity_applied = applied;
  }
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

void build_table(View* view, ui::Element* parent, int64_t block) {
  ui::Scroll_View* scroll = ui::scroll_view_make(parent, block_key(view, "b", block), {ui::Scroll_Axis::Horizontal},
                                                 ui::Scroll_Bar_Policy::Overlay, 0);
  scroll->element.flags.set(ui::Element_Flag::H_Fill);
  scroll->element.inspect_name = "Table";
  Md_Table* table = md_table_make(&scroll->element, "table");
  table->padding = view->theme.table_cell_padding;
  table->radius = view->theme.table_radius;
  table->column_rules = view->theme.table_column_rules;
  for (int64_t r = block_at(view, block).first_child; r >= 0; r = block_at(view, r).next) {
    const Block& row = block_at(view, r);
    table->rows += 1;
    if (row.header) table->header_rows += 1;
    int64_t cells = 0;
    for (int64_t c = row.first_child; c >= 0; c = block_at(view, c).next, ++cells) {
      const Block& cell = block_at(view, c);
      const ui::Rich_Text rich = rich_for(view, c, ui::Text_Style::Body, row.header, view->low);
      ui::Rich_Label* label = ui::rich_label_make(&table->element, block_key(view, "b", c), rich, view->layouts, view->low);
      label->align = cell.align == markdown::Table_Align::Center  ? ui::Rich_Align::Center
                     : cell.align == markdown::Table_Align::Right ? ui::Rich_Align::Right
                                                                  : ui::Rich_Align::Left;
      take_link_activation(view, label, c);
    }
    table->columns = std::max(table->columns, cells);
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
  cache->height_valid = false;
  cache->placed_blocks.clear();
  cache->placed_tops.clear();
  cache->placed_valid = false;
}

void cache_destroy(Cache* cache) {
  if (cache->layouts.limit <= 0) return;
  cache_reset(cache);
  ui::rich_layout_cache_destroy(&cache->layouts);
  cache->heights = {};
  cache->placed_blocks = {};
  cache->placed_tops = {};
  *cache = Cache{};
}

int64_t gap_before(const View* view, int64_t previous, int64_t current, bool tight) {
  const Block& cur = block_at(view, current);
  if (cur.kind == Block_Kind::Heading) return view->theme.heading_gap[std::clamp<int64_t>(cur.level, 1, 6) - 1];
  if (previous >= 0 && block_at(view, previous).kind == Block_Kind::Heading) return view->theme.heading_after;
  return tight ? view->theme.tight_gap : view->theme.block_gap;
}

std::string_view block_key(View* view, std::string_view prefix, int64_t index) {
  char text[40];
  const int n = std::snprintf(text, sizeof text, "%.*s%lld", int(prefix.size()), prefix.data(),
                              static_cast<long long>(index));
  return ui::context_frame_text(view->ctx, {{text, size_t(n)}});
}

void build_children(View* view, ui::Element* parent, int64_t block, bool tight) {
  int64_t previous = -1;
  for (int64_t child = block_at(view, block).first_child; child >= 0; child = block_at(view, child).next) {
    if (!child_built(view, block, child)) continue;
    if (previous >= 0) md_space_make(parent, block_key(view, "s", child), gap_before(view, previous, child, tight));
    build_block(view, parent, child, tight);
    opacity_apply(view, parent, child);
    previous = child;
  }
}

void build_block(View* view, ui::Element* parent, int64_t block, bool tight) {
  const Block& b = block_at(view, block);
  switch (b.kind) {
    case Block_Kind::Document: build_children(view, parent, block, false); break;
    case Block_Kind::Heading: {
      const ui::Text_Style style = b.level == 1   ? view->theme.h1_style
                                   : b.level == 2 ? view->theme.h2_style
                                                  : ui::Text_Style::Body;
      text_label(view, parent, block, style, style == ui::Text_Style::Body, b.level >= 5);
      break;
    }
    case Block_Kind::Paragraph: text_label(view, parent, block, ui::Text_Style::Body, false, false); break;
    case Block_Kind::List: build_list(view, parent, block); break;
    case Block_Kind::Item: build_children(view, parent, block, tight); break;
    case Block_Kind::Quote: {
      Md_Stack* stack = md_stack_make(parent, block_key(view, "b", block), view->theme.quote_indent, 0, true);
      stack->element.flags.set(ui::Element_Flag::H_Fill);
      const bool low = view->low;
      view->low = true;
      build_children(view, &stack->element, block, false);
      view->low = low;
      break;
    }
    case Block_Kind::Code:
    case Block_Kind::Front_Matter: build_code(view, parent, block); break;
    case Block_Kind::Table: build_table(view, parent, block); break;
    case Block_Kind::Table_Row:
    case Block_Kind::Table_Cell: break;
    case Block_Kind::Rule: md_rule_make(parent, block_key(view, "b", block)); break;
  }
}

void heights_ensure(View* view, int64_t width) {
  Cache* cache = view->cache;
  const ui::Theme& t = view->ctx->theme;
  bool fonts_same = true;
  for (int i = 0; i < ui::text_style_count; ++i) {
    const ui::Text_Font a = cache->text_fonts.values[i], b = t.text_fonts.values[i];
    fonts_same = fonts_same && a.face == b.face && a.size == b.size;
  }
  for (int i = 0; i < ui::spacing_size_count; ++i)
    fonts_same = fonts_same && cache->font_size.values[i] == t.font_size.values[i];
  if (cache->height_valid && cache->height_width == width && cache->height_theme == view->theme && fonts_same) return;

  const int64_t at = view->theme.measure > 0 ? std::min(width, view->theme.measure) : width;
  if (cache->heights.size() < view->doc->blocks.size()) cache->heights.resize(view->doc->blocks.size());
  for (int64_t child = block_at(view, 0).first_child; child >= 0; child = block_at(view, child).next)
    cache->heights[size_t(child)] = measure_block(view, child, at);
  cache->height_width = width;
  cache->height_theme = view->theme;
  cache->font_size = t.font_size;
  cache->text_fonts = t.text_fonts;
  cache->height_valid = true;
  cache->placed_valid = false;
}

namespace {

void placement_ensure(View* view) {
  Cache* cache = view->cache;
  if (cache->placed_valid && cache->placed_key == view->visible_key) return;
  cache->placed_blocks.clear();
  cache->placed_tops.clear();
  int64_t y = 0, previous = -1;
  for (int64_t child = block_at(view, 0).first_child; child >= 0; child = block_at(view, child).next) {
    if (!child_built(view, 0, child)) continue;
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

}  // namespace

void build_virtual(View* view, ui::Element* parent, ui::Scroll_View* scroll) {
  Md_Document* doc = md_document_make(parent, "markdown", view->theme.measure);
  doc->element.flags.set(ui::Element_Flag::H_Fill);
  doc->element.inspect_name = "Markdown document";
  if (view->doc->blocks.empty()) return;
  const ui::Element_State* state = doc->element.state;
  const ui::Rect committed = state ? state->committed_bounds : ui::Rect{};
  if (!state || committed.r - committed.l <= 0 || committed.b - committed.t <= 0 || !view->cache || !scroll) {
    build_children(view, &doc->element, 0, false);
    return;
  }
  heights_ensure(view, committed.r - committed.l);

  const ui::Scroll_Session* s = ui::context_scroll_session(view->ctx, scroll->element.id);
  const int64_t origin = committed.t + s->applied_y;
  const int64_t scroll_y = int64_t(s->scroll_y);
  const int64_t margin = 2 * view->theme.body_line_height;
  const int64_t range_top = s->viewport.t + scroll_y - origin - margin;
  const int64_t range_bottom = s->viewport.b + scroll_y - origin + margin;

  placement_ensure(view);
  const Cache& cache = *view->cache;
  const std::vector<int64_t>& heights = cache.heights;
  const std::vector<int64_t>& blocks = cache.placed_blocks;
  const std::vector<int64_t>& tops = cache.placed_tops;
  // Bottoms grow with the index (gaps are never negative): the first block
  // reaching into the range is found by binary search, and the build stops
  // at the first block that starts below it.
  const auto bottom_at = [&](size_t i) { return tops[i] + heights[size_t(blocks[i])]; };
  size_t lo = 0, hi = blocks.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (bottom_at(mid) > range_top) hi = mid;
    else lo = mid + 1;
  }
  size_t end = lo;
  while (end < blocks.size() && tops[end] < range_bottom) ++end;
  doc->total = cache.placed_total;
  doc->offsets = frame_array<int64_t>(view->ctx, int64_t(end - lo));
  std::copy(tops.begin() + std::ptrdiff_t(lo), tops.begin() + std::ptrdiff_t(end), doc->offsets.begin());
  doc->placed = true;
  for (size_t i = lo; i < end; ++i) {
    const int64_t block = blocks[i];
    build_block(view, &doc->element, block, false);
    opacity_apply(view, &doc->element, block);
  }
}

}  // namespace markdown_view
