#pragma once
// The archive dialog's record in the application state: whether it is open
// and for which project.

#include <string>

namespace varnel {

struct Archive_Prompt {
  bool open = false;
  std::string project;  // name of the project it was opened for
};

}  // namespace varnel
