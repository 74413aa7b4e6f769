// Tooltips: one caption line in a popover beside its owner, shown at once for
// keyboard focus and after the pointer rests 0.35 s. It takes no input, no
// focus and no overlay layer.
#pragma once

#include <string_view>

#include "ui/element.h"

namespace ui {

struct Tooltip {
  Element element;  // struct_name "Tooltip"
  std::string_view text;  // borrowed
};

inline constexpr double tooltip_delay_seconds = 0.35;

// Asks for the owner's tooltip this pass; call it right after making the
// owner. Nothing for an anonymous owner or an empty text.
void tooltip_overlay(Element* owner, std::string_view text);

}  // namespace ui
