// The drawn minimize, maximize (restore) and close buttons at the right end
// of the top strip. They report their rectangles to the window chrome and run
// its command when clicked; they take no keyboard focus.
#pragma once

#include <string_view>

#include "ui/context.h"
#include "ui/element.h"

namespace ui {

struct Window_Buttons {
  Element element;  // struct_name "Window_Buttons"
  int64_t height = 0;
};

struct Window_Button {
  Element element;  // struct_name "Window_Button"
  Window_Button_Kind kind = Window_Button_Kind::Minimize;
};

inline constexpr int64_t window_button_width = 46;
inline constexpr int64_t window_buttons_width = 3 * window_button_width;

// Nil, and nothing made, when the chrome draws no buttons or a group was
// already placed in the top bar this pass.
Window_Buttons* window_buttons_make(Element* parent, std::string_view key, int64_t height);

}  // namespace ui
