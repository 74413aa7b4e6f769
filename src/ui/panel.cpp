/*
 * Lays out visible children in one row or column, with theme padding around them and theme gaps
 * between them. Measuring sums child sizes along the axis and takes the largest across it. Layout
 * measures each child's main size once, splits the remaining extent equally among children flagged
 * to fill along the axis, and places them in turn with a moving cursor. panel_control bundles
 * these receivers and panel_make installs them.
 */
#include "ui/panel.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "ui/context.h"
#include "ui/widget.h"

namespace ui {

namespace {

Panel* as_panel(Element* e) { return reinterpret_cast<Panel*>(e); }

bool visible(const Element* c) { return !c->flags.has(Element_Flag::Hidden); }

int64_t pad_of(const Panel* p) { return p->element.ctx->theme.padding[p->padding]; }
int64_t gap_of(const Panel* p) { return p->element.ctx->theme.gap[p->gap]; }

// n items have n − 1 gaps between them, and none for zero or one.
int64_t gaps(int64_t gap, int64_t n) { return gap * std::max<int64_t>(n - 1, 0); }

// A width of 0 means none is known, so columns measure each child at its own width instead of the
// inner width. Example: a column with padding 8, gap 4 and children 20, 30 and 10 high measures 60
// + 2·4 + 2·8 = 84.
int64_t panel_measure(Element* e, int64_t width) {
  Panel* p = as_panel(e);
  const int64_t pad = pad_of(p);
  int64_t n = 0, total = 0;
  for (Element* c = e->children.head; c; c = c->node.next) {
    if (!visible(c)) continue;
    ++n;
    if (p->horizontal) {
      total = std::max(total, child_height_for(c, std::max<int64_t>(child_width(c), 0)));
    } else {
      int64_t w = width > 0 ? std::max<int64_t>(width - 2 * pad, 0) : std::max<int64_t>(child_width(c), 0);
      total += child_height_for(c, w);
    }
  }
  // Rows add no gaps to their height, since their gaps run along the width.
  if (!p->horizontal) total += gaps(gap_of(p), n);
  return total + 2 * pad;
}

int64_t panel_get_height(Element* e) { return panel_measure(e, 0); }
int64_t panel_get_height_for_width(Element* e, int64_t width) { return panel_measure(e, width); }

// The size of a child along the panel's axis, before any fill share.
int64_t main_size(const Panel* p, Element* c, const Rect& inner) {
  if (p->horizontal) return child_width(c);
  return child_height_for(c, std::max<int64_t>(inner.r - inner.l, 0));
}

void panel_layout(Element* e) {
  Panel* p = as_panel(e);
  const Rect inner = rect_inset(e->bounds, pad_of(p));
  const int64_t gap = gap_of(p);
  const Element_Flag fill = p->horizontal ? Element_Flag::H_Fill : Element_Flag::V_Fill;
  // Each child's size is measured once: a measure walks the child's whole
  // subtree, and measuring again to place it doubled that walk at every
  // level of nested panels.
  int64_t count = 0;
  for (Element* c = e->children.head; c; c = c->node.next) count += visible(c) ? 1 : 0;
  // Natural sizes go in a 16-entry stack array, or in a vector when there are more visible
  // children.
  int64_t few[16];
  std::vector<int64_t> many;
  int64_t* natural_of = few;
  if (count > int64_t(std::size(few))) {
    many.resize(size_t(count));
    natural_of = many.data();
  }
  int64_t sum = 0, n = 0, fills = 0;
  for (Element* c = e->children.head; c; c = c->node.next) {
    if (!visible(c)) continue;
    natural_of[n] = main_size(p, c, inner);
    sum += natural_of[n];
    ++n;
    if (c->flags.has(fill)) ++fills;
  }
  const int64_t extent = p->horizontal ? inner.r - inner.l : inner.b - inner.t;
  // Leftover space is shared equally among fill children with integer division. Extent 300,
  // naturals 50 and 80, gap 10 and one fill give 160 extra, so that child takes 210. A negative
  // share shrinks fill children, never below zero.
  const int64_t extra = fills > 0 ? (extent - sum - gaps(gap, n)) / fills : 0;
  const int64_t inner_w = inner.r - inner.l, inner_h = inner.b - inner.t;

  int64_t cursor = p->horizontal ? inner.l : inner.t;
  int64_t i = 0;
  for (Element* c = e->children.head; c; c = c->node.next) {
    if (!visible(c)) continue;
    const int64_t natural = natural_of[i++];
    const int64_t main = c->flags.has(fill) ? std::max<int64_t>(natural + extra, 0) : natural;
    Rect r;
    if (p->horizontal) {
      int64_t cross = child_height_for(c, std::max<int64_t>(natural, 0));
      if (c->flags.has(Element_Flag::V_Fill)) cross = inner_h;
      r = Rect{cursor, cursor + main, inner.t, inner.t + cross};
    } else {
      // Column children that size their height for a width get the full inner width they were
      // measured at; others keep their own width unless H_Fill is set.
      int64_t cross = c->control.get_height_for_width ? inner_w : child_width(c);
      if (c->flags.has(Element_Flag::H_Fill)) cross = inner_w;
      r = Rect{inner.l, inner.l + cross, cursor, cursor + main};
    }
    element_arrange(c, r);
    cursor += main + gap;
  }
}

}  // namespace

int64_t panel_get_width(Element* e) {
  Panel* p = as_panel(e);
  int64_t n = 0, total = 0;
  for (Element* c = e->children.head; c; c = c->node.next) {
    if (!visible(c)) continue;
    ++n;
    if (p->horizontal)
      total += child_width(c);
    else
      total = std::max(total, child_width(c));
  }
  // Rows sum widths plus gaps; columns take the widest child.
  if (p->horizontal) total += gaps(gap_of(p), n);
  return total + 2 * pad_of(p);
}

const Control_Receiver panel_control = [] {
  Control_Receiver c;
  c.get_width = panel_get_width;
  c.get_height = panel_get_height;
  c.get_height_for_width = panel_get_height_for_width;
  c.layout = panel_layout;
  return c;
}();

Panel* panel_make(Element* parent, std::string_view key, bool horizontal, Spacing_Size gap, Spacing_Size padding) {
  Panel* p = element_make_in_scope<Panel>(parent->ctx, parent, key, {}, "Panel");
  p->horizontal = horizontal;
  p->gap = gap;
  p->padding = padding;
  p->element.control = panel_control;
  return p;
}

}  // namespace ui
