#pragma once
// A clipboard for tests of the copy commands: remembers what it was given
// and can refuse it.

#include <string>
#include <string_view>

namespace varnel_test {

struct Fake_Clipboard {
  std::string text = "untouched";
  bool accepts = true;
  int calls = 0;
};

// The clipboard-set procedure of a UI context whose user data is a Fake_Clipboard.
inline bool fake_set(void* user, std::string_view text) {
  auto* clipboard = static_cast<Fake_Clipboard*>(user);
  ++clipboard->calls;
  if (!clipboard->accepts) return false;
  clipboard->text.assign(text);
  return true;
}

}  // namespace varnel_test
