/*
 * Hover and focus tests compare the element's id with the context's hovered and focused ids; id 0
 * never matches.
 */
#include "ui/widget.h"

#include "ui/context.h"

namespace ui {

bool element_is_hovered(const Element* e) { return e->id != 0 && e->ctx->hovered_id == e->id; }

bool element_is_focused(const Element* e) { return e->id != 0 && e->ctx->focused_id == e->id; }

bool element_shows_focus_ring(const Element* e) { return element_is_focused(e) && e->ctx->focus_from_keyboard; }

}  // namespace ui
