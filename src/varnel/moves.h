#pragma once
// The move-animation state of the views, as far as the application shell
// and the task store touch it.

#include <cstdint>

namespace varnel {

struct Moves {
  bool held = false;       // a baseline is held while the window is hidden
  bool hidden = false;
  bool skip_next = false;  // the next reload starts no animation
  bool own_edit = false;   // the next reload's changes are the program's own writes
  int64_t paints = 0;      // rows painted so far; arming needs a place to move from
  bool armed = false;      // the next layout animates rows that changed place
};

}  // namespace varnel
