// The general-purpose custom element: a preferred size and a caller's paint
// procedure, or a fixed-size frame around a single child.
#pragma once

#include "ui/element.h"

namespace ui {

struct Box;
using Box_Paint = void (*)(Box* box, const Painter& painter, Context* ctx);
// Stored for the caller; none of the box's receivers calls it.
using Box_Event = void (*)(Box* box, const Frame_Event& event);

struct Box {
  Element element;  // struct_name "Box"
  Size preferred;
  void* user = nullptr;
  Box_Paint paint_proc = nullptr;
  Box_Event on_event = nullptr;
  Inspect_Properties inspect_props;
};

Box* box_make(Element* parent, std::string_view key, Size preferred, Element_Flags flags, Box_Paint paint_proc,
              void* user);

}  // namespace ui
