#pragma once
// The board's records kept between passes: the card drag, the pan of the
// board and its columns, and the columns that the pan can reach.

#include <cstdint>
#include <string>

#include "ui/types.h"

namespace varnel {

struct Board_Drag {
  bool active = false;
  // The dragged task's file. A reload while the pointer is down (an agent
  // writing any file of the project) can reorder the tasks or drop this one,
  // so each build finds the task again by its path.
  std::string path;
  int64_t task = 0;  // index into the selected project's tasks, as of this build
  ui::Point point;   // last pointer position
  int64_t target_column = 0;  // -1: none
  int64_t target_index = 0;   // place among the target column's other cards
  ui::Point grab;             // pointer minus the card's top-left at the start
  int64_t height = 0;         // the card's height at the start
};

struct Board_Pan {
  bool active = false;
  ui::Mouse_Button button = ui::Mouse_Button::Left;
  ui::Point start;
  double board_origin = 0;
  int64_t column = 0;  // id of the cards view of the column under the start; 0: none
  double column_origin = 0;
  bool space_held = false;
  bool space_panned = false;
};

// One open column of the latest board build.
struct Board_Pan_Column {
  int64_t frame = 0;   // the column element's id
  int64_t scroll = 0;  // its cards scroll view's id
};

}  // namespace varnel
