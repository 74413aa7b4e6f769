#pragma once
// The project picker's record in the application state: its palette and
// where focus goes once it closes.

#include "quick_open/quick_open.h"

namespace varnel {

struct Project_Picker {
  quick_open::State palette;
  bool refocus = false;  // a project was chosen; focus returns to the task list once closed
};

}  // namespace varnel
