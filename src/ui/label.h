// The two plain text widgets: a one-line label at its natural size, and a
// label that breaks at its hard line breaks and wraps to its width.
#pragma once

#include <string_view>

#include "ui/element.h"
#include "ui/text_lines.h"
#include "ui/theme.h"

namespace ui {

struct Label {
  Element element;  // struct_name "Label"
  std::string_view text;  // borrowed for the frame
  Text_Style style = Text_Style::Body;
  bool bold = false;
  bool low = false;
};

struct Wrapped_Label {
  Element element;  // struct_name "Wrapped_Label"
  std::string_view text;
  Text_Style style = Text_Style::Body;
  bool bold = false;
  bool low = false;
  // The display lines of the last measurement, in the frame arena.
  Text_Line* lines = nullptr;
  int64_t line_count = 0;
  int64_t line_capacity = 0;
};

Label* label_make(Element* parent, std::string_view key, std::string_view text, Text_Style style, bool bold, bool low);
Wrapped_Label* wrapped_label_make(Element* parent, std::string_view key, std::string_view text, Text_Style style,
                                  bool bold, bool low);

// The text colour of a label: low, or painted as disabled, gives text_low.
Color label_color(const Element* e, bool low);

}  // namespace ui
