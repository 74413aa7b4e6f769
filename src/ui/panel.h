// The general row and column container most layouts are built from.
#pragma once

#include "ui/element.h"
#include "ui/theme.h"

namespace ui {

struct Panel {
  Element element;  // struct_name "Panel"
  bool horizontal = false;
  Spacing_Size gap = Spacing_Size::None;
  Spacing_Size padding = Spacing_Size::None;
};

// A Panel with no flags; callers add H_Fill or V_Fill.
Panel* panel_make(Element* parent, std::string_view key, bool horizontal, Spacing_Size gap, Spacing_Size padding);

// The Panel's width receiver, shared with the other row-and-column groups.
int64_t panel_get_width(Element* e);
// The Panel's measuring and layout receivers, for records that begin with a Panel.
extern const Control_Receiver panel_control;

}  // namespace ui
