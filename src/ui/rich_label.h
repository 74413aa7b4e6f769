// The part of the rich label that the core reads: its spans and their fills,
// through which find_rich_label finds the first search hit.
#pragma once

#include <cstdint>

#include "ui/element.h"

namespace ui {

enum class Rich_Fill : uint8_t { None = 0, Selection = 1, Match = 2, Match_Active = 3, Custom = 4 };

struct Rich_Style {
  Rich_Fill fill = Rich_Fill::None;
};

struct Rich_Span {
  int64_t start = 0, end = 0;
  Rich_Style style;
};

struct Rich_Text {
  const Rich_Span* spans = nullptr;
  int64_t span_count = 0;
};

// struct_name "Rich_Label".
struct Rich_Label {
  Element element;
  Rich_Text rich;
};

}  // namespace ui
