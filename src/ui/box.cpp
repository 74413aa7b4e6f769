#include "ui/box.h"

namespace ui {

namespace {

int64_t child_width(const Element* c) { return c && c->control.get_width ? c->control.get_width(const_cast<Element*>(c)) : 0; }

int64_t child_height_for(Element* c, int64_t width) {
  if (!c) return 0;
  if (c->control.get_height_for_width) return c->control.get_height_for_width(c, width < 0 ? 0 : width);
  return c->control.get_height ? c->control.get_height(c) : 0;
}

int64_t box_get_width(Element* e) {
  auto* box = reinterpret_cast<Box*>(e);
  return box->preferred.w > 0 ? box->preferred.w : child_width(e->children.head);
}

int64_t box_get_height(Element* e) {
  auto* box = reinterpret_cast<Box*>(e);
  if (box->preferred.h > 0) return box->preferred.h;
  Element* child = e->children.head;
  int64_t w = box->preferred.w > 0 ? box->preferred.w : child_width(child);
  return child_height_for(child, w);
}

int64_t box_get_height_for_width(Element* e, int64_t width) {
  auto* box = reinterpret_cast<Box*>(e);
  if (box->preferred.h > 0) return box->preferred.h;
  return child_height_for(e->children.head, width);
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
  if (preferred.w == 0 && preferred.h == 0) box->element.control.get_height_for_width = box_get_height_for_width;
  return box;
}

}  // namespace ui
