// The clickable widgets: a filled push button in four variants, an
// accent-coloured link, and a check box bound to the caller's boolean.
#pragma once

#include <string_view>

#include "ui/element.h"

namespace ui {

enum class Button_Variant : uint8_t { Default = 0, Primary = 1, Ghost = 2, Danger = 3 };

struct Button {
  Element element;  // struct_name "Button"
  std::string_view label;
  Button_Variant variant = Button_Variant::Default;
};

struct Link {
  Element element;  // struct_name "Link"
  std::string_view label;
};

struct Checkbox {
  Element element;  // struct_name "Checkbox"
  std::string_view label;  // may be empty
  bool* checked = nullptr;  // the caller's value, flipped when toggled
};

inline constexpr int64_t checkbox_box_size = 18;

// The caller takes the Activated event of the button's id itself.
Button* button_make(Element* parent, std::string_view key, std::string_view label, Button_Variant variant);
// True once per activation of the link.
bool link_make(Element* parent, std::string_view key, std::string_view label);
// True once per toggle; by then `*checked` holds the new value. The boolean
// must outlive the pass's dispatch.
bool checkbox_make(Element* parent, std::string_view key, std::string_view label, bool* checked);

// Flips the box's boolean and reports Toggled with the new value.
void checkbox_toggle(Element* e);

}  // namespace ui
