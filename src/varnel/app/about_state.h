#pragma once
// The about box's state, kept in the application record.

namespace varnel {

struct About_State {
  bool open = false;
  bool licenses = false;  // the licences page instead of the main page
  bool copied = false;    // the repository address went to the clipboard since opening
  bool copy_failed = false;  // the last copy was refused by the clipboard
};

}  // namespace varnel
