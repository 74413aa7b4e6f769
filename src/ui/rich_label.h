// The selectable element that shows a rich text. The core reads its spans and
// their fills, through which find_rich_label finds the first search hit.
#pragma once

#include "ui/element.h"
#include "ui/rich_text.h"

namespace ui {

// struct_name "Rich_Label".
struct Rich_Label {
  Element element;
  Rich_Text rich;
};

}  // namespace ui
