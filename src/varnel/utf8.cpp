#include "varnel/utf8.h"

namespace varnel {

uint32_t utf8_next(std::string_view s, size_t& i) {
  unsigned char c = (unsigned char)s[i];
  if (c < 0x80) {
    ++i;
    return c;
  }
  int length = 0;
  uint32_t cp = 0, min = 0;
  if (c >= 0xC2 && c <= 0xDF) length = 2, cp = c & 0x1F, min = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) length = 3, cp = c & 0x0F, min = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) length = 4, cp = c & 0x07, min = 0x10000;
  if (length == 0 || i + size_t(length) > s.size()) {
    ++i;
    return utf8_replacement;
  }
  for (int k = 1; k < length; ++k) {
    unsigned char t = (unsigned char)s[i + size_t(k)];
    if ((t & 0xC0) != 0x80) {
      ++i;
      return utf8_replacement;
    }
    cp = (cp << 6) | (t & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return utf8_replacement;
  }
  i += size_t(length);
  return cp;
}

bool utf8_valid(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t at = i;
    if (utf8_next(s, i) == utf8_replacement && i == at + 1) {
      // One byte consumed for U+FFFD: valid only if it really was EF BF BD,
      // which takes three bytes, so this is an invalid byte.
      return false;
    }
  }
  return true;
}

}  // namespace varnel
