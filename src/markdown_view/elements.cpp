// The view's own element kinds: the document column, stacks, list items
// with their markers, code boxes, tables, rules and gaps; their sizes,
// layout, painting and inspection.
#include <algorithm>
#include <cmath>

#include "markdown_view/markdown_view.h"
#include "ui/widget.h"

namespace markdown_view {

namespace {

int64_t first_child_width(ui::Element* e) { return ui::child_width(e->children.head); }

// A positive measure caps the width and a zero or negative one leaves it alone: width 900 with
// measure 700 gives 700, and with measure 0 it gives 900.
int64_t limited(int64_t width, int64_t measure) { return measure > 0 ? std::min(width, measure) : width; }

// The memo's height at `w`, computed when it holds none.
template <class Compute>
int64_t remembered(Height_Memo& memo, int64_t w, Compute&& compute) {
  // Keeps two widths. A miss writes the slot named by next and then flips next, so the older entry
  // is the one evicted: 300, 500 and then 700 leaves 500 and 700.
  for (int i = 0; i < 2; ++i)
    if (memo.width[i] == w) return memo.height[i];
  const int64_t h = compute();
  memo.width[memo.next] = w;
  memo.height[memo.next] = h;
  memo.next ^= 1;
  return h;
}

int64_t stacked_height(ui::Element* e, int64_t width) {
  int64_t total = 0;
  for (ui::Element* c = e->children.head; c; c = c->node.next) total += child_height(c, width);
  return total;
}

// Children one below the other from (left, top), each at `width`; or, with
// `offsets`, each at its own offset from the top.
void stack_children(ui::Element* e, int64_t left, int64_t width, const std::span<int64_t>* offsets) {
  int64_t y = e->bounds.t;
  size_t i = 0;
  for (ui::Element* c = e->children.head; c; c = c->node.next, ++i) {
    // With offsets, each child's top comes from its own entry and the running y is replaced; a
    // child past the end of offsets sits at the top.
    if (offsets) y = e->bounds.t + (i < offsets->size() ? (*offsets)[i] : 0);
    const int64_t h = child_height(c, width);
    ui::element_arrange(c, ui::Rect{left, left + width, y, y + h});
    y += h;
  }
}

int64_t height_at_own_width(ui::Element* e) {
  // An element with no get_width is measured at width 0.
  return e->control.get_height_for_width(e, e->control.get_width ? e->control.get_width(e) : 0);
}

// ---- Md_Document ----

int64_t document_height_for_width(ui::Element* e, int64_t w) {
  auto* d = ui::record_of<Md_Document>(e);
  // A placed document answers with its stored total and measures no children; otherwise the width
  // is clamped at 0, capped by measure and memoized.
  if (d->placed) return d->total;
  return remembered(d->memo, w, [&] { return stacked_height(e, limited(std::max<int64_t>(w, 0), d->measure)); });
}

void document_layout(ui::Element* e) {
  auto* d = ui::record_of<Md_Document>(e);
  // Layout computes the width the same way as the height did, so children are arranged at the
  // width they were measured at.
  const int64_t a = limited(std::max<int64_t>(e->bounds.r - e->bounds.l, 0), d->measure);
  stack_children(e, e->bounds.l, a, d->placed ? &d->offsets : nullptr);
}

// ---- Md_Stack ----

int64_t stack_get_width(ui::Element* e) { return ui::record_of<Md_Stack>(e)->indent; }

int64_t stack_height_for_width(ui::Element* e, int64_t w) {
  auto* s = ui::record_of<Md_Stack>(e);
  if (s->placed) return s->total;
  // The indent is taken off before the cap: w 600, indent 24 and measure 500 gives children 500,
  // while w 300 gives them 276.
  return remembered(s->memo, w,
                    [&] { return stacked_height(e, limited(std::max<int64_t>(w - s->indent, 0), s->measure)); });
}

void stack_layout(ui::Element* e) {
  auto* s = ui::record_of<Md_Stack>(e);
  const int64_t left = e->bounds.l + s->indent;
  stack_children(e, left, limited(std::max<int64_t>(e->bounds.r - left, 0), s->measure),
                 s->placed ? &s->offsets : nullptr);
}

void stack_paint(ui::Element* e, const ui::Painter& p) {
  // Only quote stacks paint anything: a 3-wide bar down the left edge, whose radius is min(h, 3) /
  // 2, so a stack 1 high gets square corners.
  if (!ui::record_of<Md_Stack>(e)->quote) return;
  const int64_t h = e->bounds.b - e->bounds.t;
  ui::paint_fill(p, ui::Rect{e->bounds.l, e->bounds.l + 3, e->bounds.t, e->bounds.b}, p.theme->border_subtle,
                 std::min<int64_t>(h, 3) / 2);
}

// ---- Md_Item ----

int64_t item_get_width(ui::Element* e) {
  auto* item = ui::record_of<Md_Item>(e);
  // The marker column, the gap and the first child side by side.
  return item->marker_width + item->gap + first_child_width(e);
}

int64_t item_height_for_width(ui::Element* e, int64_t w) {
  auto* item = ui::record_of<Md_Item>(e);
  return remembered(item->memo, w, [&] {
    // Every child is laid out in the same rect, so the item is as tall as its tallest child and
    // never shorter than one line: children 12 and 40 high with line_height 20 give 40.
    int64_t h = item->line_height;
    const int64_t inner = std::max<int64_t>(w - item->marker_width - item->gap, 0);
    for (ui::Element* c = e->children.head; c; c = c->node.next) h = std::max(h, child_height(c, inner));
    return h;
  });
}

void item_layout(ui::Element* e) {
  auto* item = ui::record_of<Md_Item>(e);
  const int64_t left = e->bounds.l + item->marker_width + item->gap;
  // The right edge is held at or past left, so an item narrower than its marker column gives its
  // children zero width rather than a negative one.
  for (ui::Element* c = e->children.head; c; c = c->node.next)
    ui::element_arrange(c, ui::Rect{left, std::max(e->bounds.r, left), e->bounds.t, e->bounds.b});
}

void item_paint(ui::Element* e, const ui::Painter& p) {
  auto* item = ui::record_of<Md_Item>(e);
  const ui::Theme& t = *p.theme;
  const int64_t right = e->bounds.l + item->marker_width;
  // A task box takes the place of any number or bullet: 14 square, right-aligned in the marker
  // column and centred on the first line. An open task is outlined; a done one is filled and
  // checked.
  if (item->task != markdown::Task_State::None) {
    const int64_t left = right - 14, top = e->bounds.t + (item->line_height - 14) / 2;
    const ui::Rect box{left, left + 14, top, top + 14};
    if (item->task == markdown::Task_State::Open) {
      ui::paint_outline(p, box, 1, t.border_hover, t.radius[ui::Spacing_Size::XS]);
      return;
    }
    ui::paint_fill(p, box, t.accent_solid, t.radius[ui::Spacing_Size::XS]);
    const float x = float(left), y = float(top);
    const renderer::Vec2 check[] = {{x + 3.5f, y + 7.5f}, {x + 6, y + 10}, {x + 10.5f, y + 4.5f}};
    ui::paint_polyline(p, check, 1.75f, t.accent_text, false);
    return;
  }
  // The number is right-aligned against the marker column and centred on the first line's height.
  if (item->ordered) {
    const renderer::Face face = ui::text_style_face(t, ui::Text_Style::Body, false);
    const float size = ui::text_style_size(t, ui::Text_Style::Body);
    const renderer::Text_Size ts = renderer::text_size(e->ctx->renderer, face, item->marker, size);
    ui::paint_glyph_run(p, face, size, item->marker, right - ts.width, e->bounds.t + (item->line_height - ts.height) / 2,
                        t.text_low);
    return;
  }
  // Bullets are 6 across at depths up to 2 and 5 from depth 3: filled round at depth 1 or less,
  // outlined round at 2, and filled square beyond.
  const int64_t s = item->depth >= 3 ? 5 : 6;
  const int64_t left = e->bounds.l + (item->marker_width - s) / 2, top = e->bounds.t + (item->line_height - s) / 2;
  const ui::Rect mark{left, left + s, top, top + s};
  if (item->depth <= 1)
    ui::paint_fill(p, mark, t.text_low, 3);
  else if (item->depth == 2)
    ui::paint_outline(p, mark, 1, t.text_low, 3);
  else
    ui::paint_fill(p, mark, t.text_low, 0);
}

void item_inspect(ui::Element* e, ui::Inspect_Properties* out) {
  auto* item = ui::record_of<Md_Item>(e);
  out->role = "listitem";
  // A task reports its state as checked; any other item is named by its number text or by
  // "bullet".
  if (item->task != markdown::Task_State::None) {
    out->name = "task";
    out->has_checked = true;
    out->checked = item->task == markdown::Task_State::Done;
  } else {
    out->name = item->ordered ? item->marker : std::string_view("bullet");
  }
}

// ---- Md_Code_Box ----

int64_t code_get_width(ui::Element* e) { return first_child_width(e) + 2 * ui::record_of<Md_Code_Box>(e)->padding; }

int64_t code_height_for_width(ui::Element* e, int64_t w) {
  const int64_t p = ui::record_of<Md_Code_Box>(e)->padding;
  ui::Element* c = e->children.head;
  // Padding goes on both sides, so an empty box is 2 * padding high.
  return (c ? child_height(c, std::max<int64_t>(w - 2 * p, 0)) : 0) + 2 * p;
}

void code_layout(ui::Element* e) {
  const int64_t p = ui::record_of<Md_Code_Box>(e)->padding;
  ui::Rect in{e->bounds.l + p, e->bounds.r - p, e->bounds.t + p, e->bounds.b - p};
  // When padding leaves no room, the child gets an empty rect at the box's top-left corner rather
  // than an inverted one.
  if (in.r <= in.l || in.b <= in.t) in = ui::Rect{e->bounds.l, e->bounds.l, e->bounds.t, e->bounds.t};
  for (ui::Element* c = e->children.head; c; c = c->node.next) ui::element_arrange(c, in);
}

void code_paint(ui::Element* e, const ui::Painter& p) {
  ui::paint_fill(p, e->bounds, p.theme->bg_hover, p.theme->radius[ui::Spacing_Size::SM]);
}

// ---- Md_Table ----

int64_t table_get_width(ui::Element* e) {
  // Adds, over the columns, the value table_column_width writes through its third argument.
  auto* table = ui::record_of<Md_Table>(e);
  int64_t total = 0;
  for (int64_t j = 0; j < table->columns; ++j) {
    int64_t m = 0;
    table_column_width(table, j, &m);
    total += m;
  }
  return total;
}

int64_t table_height_for_width(ui::Element* e, int64_t w) {
  auto* table = ui::record_of<Md_Table>(e);
  return remembered(table->memo, w, [&] { return table_measure(table, w); });
}

// The rows with cells: all of them, or those of a table built in part.
struct Built_Rows {
  // Names the rows that have cells: where they start, how many there are, and where the first one
  // sits.
  int64_t first = 0, count = 0, top = 0;  // top: the first one's, from the table's top
};

Built_Rows built_rows(const Md_Table* table) {
  // A table that is not placed has every row, starting at its top.
  if (table->placed) return {table->first_row, table->built_rows, table->first_top};
  return {0, table->rows, 0};
}

void table_layout(ui::Element* e) {
  auto* table = ui::record_of<Md_Table>(e);
  // Measured at the width it actually has before widths and heights are read; heights are indexed
  // from the first built row, not from row 0.
  table_measure(table, e->bounds.r - e->bounds.l);
  const int64_t p = table->padding;
  const Built_Rows built = built_rows(table);
  int64_t y = e->bounds.t + built.top;
  for (int64_t k = 0; k < built.count; ++k) {
    const int64_t h = table->heights[size_t(k)];
    int64_t x = e->bounds.l;
    for (int64_t j = 0; j < table->columns; ++j) {
      const int64_t w = table->widths[size_t(j)];
      // A missing cell leaves its slot empty, but x still moves on by the column's width.
      if (ui::Element* cell = table_cell(table, built.first + k, j)) {
        ui::Rect r{x, x, y, y};
        // The cell is padded and takes its own height, not the row's. When padding leaves nothing,
        // as with w 20 and p 10, it gets an empty rect at the cell's corner.
        if (x + p < x + w - p && y + p < y + h - p) {
          r = ui::Rect{x + p, x + w - p, y + p, y + p};
          r.b = r.t + std::max<int64_t>(child_height(cell, r.r - r.l), 0);
        }
        ui::element_arrange(cell, r);
      }
      x += w;
    }
    y += h;
  }
}

void table_paint(ui::Element* e, const ui::Painter& p) {
  auto* table = ui::record_of<Md_Table>(e);
  // With no columns there is nothing to paint.
  if (table->widths.empty()) return;
  const ui::Theme& t = *p.theme;
  int64_t w = 0;
  for (int64_t v : table->widths) w += v;
  // The table's own radius is used when positive, and the theme's XS radius otherwise.
  const int64_t r = table->radius > 0 ? table->radius : t.radius[ui::Spacing_Size::XS];
  const int64_t l = e->bounds.l, top = e->bounds.t;
  const Built_Rows built = built_rows(table);
  const int64_t shown = std::min<int64_t>(built.count, int64_t(table->heights.size()));
  // Header rows come first; a table built in part has them when its rows start there.
  int64_t header = 0;
  // Only built rows whose table index is below header_rows count, so a partial build that starts
  // past the header paints no band.
  for (int64_t k = 0; built.first + k < table->header_rows && k < shown; ++k) header += table->heights[size_t(k)];
  if (table->header_rows > 0 && header > 0) {
    const int64_t band_top = top + built.top;
    ui::Painter band = p;
    band.clip = ui::rect_intersect(p.clip, ui::Rect{l, l + w, band_top, band_top + header});
    // The fill reaches r past the band and is clipped at the band's bottom, so only its top
    // corners show rounded.
    ui::paint_fill(band, ui::Rect{l, l + w, band_top, band_top + header + r}, t.bg_hover, r);
  }
  // Rules outside the clip would draw nothing: a long table's are skipped
  // (unless a turned frame widens what shows).
  const bool clipped = !p.frame || p.frame->rotation == 0;
  int64_t y = top + built.top;
  // A rule goes under each shown row except the table's last row. When the frame is not turned,
  // the loop stops once y passes the clip bottom, and rules above the clip top are skipped.
  for (int64_t k = 0; k < shown && built.first + k + 1 < table->rows && (!clipped || y < p.clip.b); ++k) {
    y += table->heights[size_t(k)];
    if (w > 2 && (!clipped || y + 1 > p.clip.t))
      ui::paint_fill(p, ui::Rect{l + 1, l + w - 1, y, y + 1}, t.border_subtle, 0);
  }
  if (table->column_rules) {
    int64_t x = l;
    // Rules go between columns only, none after the last one.
    for (size_t j = 0; j + 1 < table->widths.size(); ++j) {
      x += table->widths[j];
      ui::paint_fill(p, ui::Rect{x, x + 1, top, e->bounds.b}, t.border_subtle, 0);
    }
  }
  // The outline spans the summed column widths, not the element's bounds.
  ui::paint_outline(p, ui::Rect{l, l + w, top, e->bounds.b}, 1, t.border_subtle, r);
}

void table_inspect(ui::Element* e, ui::Inspect_Properties* out) {
  out->role = "table";
  out->count = ui::record_of<Md_Table>(e)->rows;
  out->has_count = true;
}

// ---- Md_Rule and Md_Space ----

int64_t rule_get_height(ui::Element*) { return 9; }

void rule_paint(ui::Element* e, const ui::Painter& p) {
  const int64_t y = e->bounds.t + 4;
  ui::paint_fill(p, ui::Rect{e->bounds.l, e->bounds.r, y, y + 1}, p.theme->border_subtle, 0);
}

void rule_inspect(ui::Element*, ui::Inspect_Properties* out) { out->role = "separator"; }

int64_t space_get_height(ui::Element* e) { return ui::record_of<Md_Space>(e)->height; }

}  // namespace

// Negative widths are clamped to 0 before they reach the child.
int64_t child_height(ui::Element* c, int64_t width) { return ui::child_height_for(c, std::max<int64_t>(width, 0)); }

Md_Document* md_document_make(ui::Element* parent, std::string_view key, int64_t measure) {
  // Each kind builds its receiver once as a static constant; the document reports no width of its
  // own.
  static constexpr ui::Control_Receiver control = [] {
    ui::Control_Receiver c;
    c.get_width = [](ui::Element*) -> int64_t { return 0; };
    c.get_height = height_at_own_width;
    c.get_height_for_width = document_height_for_width;
    c.layout = document_layout;
    return c;
  }();
  auto* d = ui::record_make<Md_Document>(parent, key, {ui::Element_Flag::H_Fill}, "Md_Document", control);
  d->measure = measure;
  return d;
}

Md_Stack* md_stack_make(ui::Element* parent, std::string_view key, int64_t indent, int64_t measure, bool quote) {
  static constexpr ui::Control_Receiver control = [] {
    ui::Control_Receiver c;
    c.get_width = stack_get_width;
    c.get_height = height_at_own_width;
    c.get_height_for_width = stack_height_for_width;
    c.layout = stack_layout;
    c.paint = stack_paint;
    return c;
  }();
  // A stack's width is its indent, and its children get the space that follows it.
  auto* s = ui::record_make<Md_Stack>(parent, key, {}, "Md_Stack", control);
  s->indent = indent;
  s->measure = measure;
  s->quote = quote;
  return s;
}

Md_Space* md_space_make(ui::Element* parent, std::string_view key, int64_t height) {
  static constexpr ui::Control_Receiver control = [] {
    ui::Control_Receiver c;
    c.get_height = space_get_height;
    return c;
  }();
  auto* s = ui::record_make<Md_Space>(parent, key, {}, "Md_Space", control);
  s->height = height;
  return s;
}

Md_Item* md_item_make(ui::Element* parent, std::string_view key) {
  static constexpr ui::Control_Receiver control = [] {
    ui::Control_Receiver c;
    c.get_width = item_get_width;
    c.get_height = height_at_own_width;
    c.get_height_for_width = item_height_for_width;
    c.layout = item_layout;
    c.paint = item_paint;
    c.inspect = item_inspect;
    return c;
  }();
  return ui::record_make<Md_Item>(parent, key, {ui::Element_Flag::H_Fill}, "Md_Item", control);
}

Md_Code_Box* md_code_box_make(ui::Element* parent, std::string_view key, int64_t padding) {
  static constexpr ui::Control_Receiver control = [] {
    ui::Control_Receiver c;
    c.get_width = code_get_width;
    c.get_height = height_at_own_width;
    c.get_height_for_width = code_height_for_width;
    c.layout = code_layout;
    c.paint = code_paint;
    return c;
  }();
  auto* box = ui::record_make<Md_Code_Box>(parent, key, {ui::Element_Flag::H_Fill}, "Md_Code_Box", control);
  box->padding = padding;
  return box;
}

Md_Table* md_table_make(ui::Element* parent, std::string_view key) {
  static constexpr ui::Control_Receiver control = [] {
    ui::Control_Receiver c;
    c.get_width = table_get_width;
    c.get_height = height_at_own_width;
    c.get_height_for_width = table_height_for_width;
    c.layout = table_layout;
    c.paint = table_paint;
    c.inspect = table_inspect;
    return c;
  }();
  // A table's width comes from its columns.
  return ui::record_make<Md_Table>(parent, key, {}, "Md_Table", control);
}

Md_Rule* md_rule_make(ui::Element* parent, std::string_view key) {
  static constexpr ui::Control_Receiver control = [] {
    ui::Control_Receiver c;
    c.get_height = rule_get_height;
    c.paint = rule_paint;
    c.inspect = rule_inspect;
    return c;
  }();
  return ui::record_make<Md_Rule>(parent, key, {ui::Element_Flag::H_Fill}, "Md_Rule", control);
}

}  // namespace markdown_view
