// UTF-8 checks shared by the editing-state tests and its fuzz entry, made with
// ICU's decoder so they do not share a fault with the code they check.
#pragma once

#include <unicode/utf8.h>

#include <cstdint>
#include <string_view>

namespace text_edit_check {

inline bool valid_utf8(std::string_view s) {
  for (int32_t i = 0; i < int32_t(s.size());) {
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, int32_t(s.size()), c);
    if (c < 0) return false;
  }
  return true;
}

// Whether a position starts a code point, an undecodable byte counting as one.
inline bool on_code_point(std::string_view s, int64_t at) {
  if (at < 0 || at > int64_t(s.size())) return false;
  int32_t i = 0;
  while (i < at) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, int32_t(s.size()), c);
    if (c < 0) i = start + 1;
  }
  return i == at;
}

}  // namespace text_edit_check
