#include "text/utf8.h"

#include <cstring>

namespace text {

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

namespace {

// Length of the Unicode white-space character at `at`, 0 when there is none.
size_t white_space_at(std::string_view s, size_t at) {
  unsigned char c = static_cast<unsigned char>(s[at]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  auto byte = [&](size_t k) -> int {
    return at + k < s.size() ? static_cast<unsigned char>(s[at + k]) : -1;
  };
  if (c == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;
  if (c == 0xE2 && byte(1) == 0x80) {
    int b = byte(2);
    if ((b >= 0x80 && b <= 0x8A) || b == 0xA8 || b == 0xA9 || b == 0xAF) return 3;
  }
  if (c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;
  if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;
  return 0;
}

// Length of a white-space character that ends exactly at `end`, 0 when none.
size_t white_space_before(std::string_view s, size_t end) {
  std::string_view head = s.substr(0, end);
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    if (white_space_at(head, end - len) == len) return len;
  }
  return 0;
}

}  // namespace

std::string_view trim_white_space_start(std::string_view s) {
  constexpr char blanks[] = "        ";
  size_t begin = 0;
  while (begin < s.size()) {
    // Most texts start with a visible ASCII character: one test, not two.
    const auto c = static_cast<unsigned char>(s[begin]);
    if (c > ' ' && c < 0x80) break;
    if (c == ' ' && s.size() - begin >= 8 && std::memcmp(s.data() + begin, blanks, 8) == 0) {
      begin += 8;
      continue;
    }
    size_t n = white_space_at(s, begin);
    if (!n) break;
    begin += n;
  }
  return s.substr(begin);
}

std::string_view trim_white_space(std::string_view s) {
  s = trim_white_space_start(s);
  size_t end = s.size();
  while (end > 0) {
    const auto c = static_cast<unsigned char>(s[end - 1]);
    if (c > ' ' && c < 0x80) break;
    size_t n = white_space_before(s, end);
    if (!n) break;
    end -= n;
  }
  return s.substr(0, end);
}

}  // namespace text

namespace text {

void utf8_append(std::string& out, uint32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = utf8_replacement;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

uint32_t utf8_prev(std::string_view s, size_t& end) {
  // The character is valid only when decoding forward from its start ends
  // exactly at `end`.
  for (size_t back = 2; back <= 4 && back <= end; ++back) {
    size_t start = end - back;
    if ((uint8_t(s[start]) & 0xC0) == 0x80) continue;
    size_t at = start;
    uint32_t c = utf8_next(s, at);
    if (at == end && c != utf8_replacement) {
      end = start;
      return c;
    }
    break;
  }
  if (end == 0) return utf8_replacement;
  --end;
  uint8_t b = uint8_t(s[end]);
  return b < 0x80 ? b : utf8_replacement;
}

size_t utf8_floor(std::string_view s, size_t limit) {
  if (limit >= s.size()) return s.size();
  while (limit > 0 && (uint8_t(s[limit]) & 0xC0) == 0x80) --limit;
  return limit;
}

}  // namespace text
