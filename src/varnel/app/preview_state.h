#pragma once
// The item menu's record in the application state: the one context menu of
// a task or a project, where it opened and for what.

#include <cstdint>

#include "ui/types.h"

namespace varnel {

enum class Item_Menu_Kind : uint8_t { Project = 0, Task = 1 };

struct Item_Menu {
  bool open = false;
  Item_Menu_Kind kind = Item_Menu_Kind::Task;
  int64_t index = -1;  // the project for Project, the task of the selected project for Task
  ui::Point at;
  bool single = false;  // the commands take this task alone, even within a multi-selection
};

}  // namespace varnel
