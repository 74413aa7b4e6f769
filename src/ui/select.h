// The drop-down choice: a closed field showing the chosen option with a
// chevron, and while open a popover list of the options. It is bound to the
// caller's index of the chosen option and reports every choice as
// Value_Changed with the index as its number.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ui/element.h"

namespace ui {

struct Select {
  Element element;  // struct_name "Select"; its state's `checked` is the open flag
  std::span<const std::string_view> options;  // borrowed for the frame
  int64_t* selected = nullptr;                // the caller's index
};

struct Select_Option {
  Element element;  // struct_name "Select_Option"
  Select* select = nullptr;
  int64_t index = 0;
  std::string_view label;
};

// Makes the Select and, while it is open, its list. Consumes no events. The
// index is written during the dispatch, after the builder has returned: it
// must outlive the pass (the caller's settings record, a per-id session).
Select* select_make(Element* parent, std::string_view key, std::span<const std::string_view> options,
                    int64_t* selected);

// Opens or closes the list; opening highlights the chosen option.
void select_toggle(Select* select);

}  // namespace ui
