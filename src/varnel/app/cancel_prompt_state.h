#pragma once
// The cancel prompt's record in the application state: the task it asks
// about and the reason typed so far.

#include <string>

namespace varnel {

struct Cancel_Prompt {
  bool open = false;
  std::string path;   // the task to cancel
  std::string label;  // its display label, for the heading
  std::string reason;
  bool reset_pending = false;  // the reason field's caret goes back to the start once
};

}  // namespace varnel
