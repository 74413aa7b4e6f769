/*
 * Sizes and places the children of the filter strip. Height is the tallest child plus 8, scaled by
 * opacity. Children sit in a row from the left, 6 px above the bottom edge, separated by the
 * theme's MD gap.
 */
#include "ui/filter_strip.h"

#include <algorithm>

#include "ui/context.h"
#include "ui/widget.h"

namespace ui {

int64_t filter_row_get_height(Element* strip) {
  int64_t tallest = 0;
  for (Element* c = strip->children.head; c; c = c->node.next) tallest = std::max(tallest, child_height(c));
  const int64_t h = tallest + 8;
  // Example: a tallest child of 24 gives h = 32. At opacity 0.5 that is 16.5, which rounds to 16.
  return int64_t(float(h) * strip->opacity + 0.5f);
}

void filter_row_layout(Element* strip) {
  const Rect b = strip->bounds;
  const int64_t gap = strip->ctx->theme.gap[Spacing_Size::MD];
  int64_t x = b.l + 16;
  for (Element* c = strip->children.head; c; c = c->node.next) {
    // A child without get_width gets zero width. Width never goes negative once x passes the right
    // margin.
    const int64_t w = c->control.get_width ? std::min(c->control.get_width(c), std::max<int64_t>(b.r - (x + 16), 0)) : 0;
    const int64_t h = child_height(c);
    element_arrange(c, Rect{x, x + w, b.b - 6 - h, b.b - 6});
    x += w + gap;
  }
}

}  // namespace ui
