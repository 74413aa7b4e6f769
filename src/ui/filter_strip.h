// The sliding filter strip: the receivers of the main window's "filter-row"
// element. Its height follows the element's opacity, so it grows from nothing
// while it fades in; its controls line up from the left, bottom-aligned.
#pragma once

#include "ui/element.h"

namespace ui {

// The tallest child + 8, scaled by the opacity and rounded.
int64_t filter_row_get_height(Element* strip);
// Children left to right from 16 px in, 6 px above the bottom, each at most
// as wide as what is left before a 16 px right margin.
void filter_row_layout(Element* strip);

}  // namespace ui
