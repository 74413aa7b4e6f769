/*
 * Builds a general-purpose element that has a preferred size and an optional caller paint
 * procedure, and sizes itself from its first child wherever a preferred dimension is zero or less.
 * box_make installs the receivers, and layout then calls them. The width, height and
 * height-for-width receivers all read only `children.head`, so any later children do not affect
 * the size.
 */
#include "ui/box.h"

#include <algorithm>

#include "ui/widget.h"

namespace ui {

namespace {

// A child is never asked for its height at a negative width.
int64_t child_height_at(Element* c, int64_t width) { return child_height_for(c, std::max<int64_t>(width, 0)); }

// A positive preferred width wins; otherwise the box is exactly as wide as its first child.
int64_t box_get_width(Element* e) {
  auto* box = reinterpret_cast<Box*>(e);
  return box->preferred.w > 0 ? box->preferred.w : child_width(e->children.head);
}

// With no positive preferred height, the child is measured at the box's own width, so a preferred
// size of {120, 0} gives the child's height at width 120.
int64_t box_get_height(Element* e) {
  auto* box = reinterpret_cast<Box*>(e);
  if (box->preferred.h > 0) return box->preferred.h;
  Element* child = e->children.head;
  int64_t w = box->preferred.w > 0 ? box->preferred.w : child_width(child);
  return child_height_at(child, w);
}

int64_t box_get_height_for_width(Element* e, int64_t width) {
  auto* box = reinterpret_cast<Box*>(e);
  if (box->preferred.h > 0) return box->preferred.h;
  return child_height_at(e->children.head, width);
}

void box_paint(Element* e, const Painter& painter) {
  auto* box = reinterpret_cast<Box*>(e);
  if (box->paint_proc) box->paint_proc(box, painter, e->ctx);
}

void box_inspect(Element* e, Inspect_Properties* out) { *out = reinterpret_cast<Box*>(e)->inspect_props; }

}  // namespace

Box* box_make(Element* parent, std::string_view key, Size preferred, Element_Flags flags, Box_Paint paint_proc,
              void* user) {
  Box* box = element_make_in_scope<Box>(parent->ctx, parent, key, flags, "Box");
  box->preferred = preferred;
  box->paint_proc = paint_proc;
  box->user = user;
  box->element.control.get_width = box_get_width;
  box->element.control.get_height = box_get_height;
  box->element.control.paint = box_paint;
  box->element.control.inspect = box_inspect;
  // Only a box with no preferred size at all lets layout pass its width down, so its first child
  // can wrap to that width.
  if (preferred.w == 0 && preferred.h == 0) box->element.control.get_height_for_width = box_get_height_for_width;
  return box;
}

}  // namespace ui
