#include "text/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

bool ascii_white_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the Unicode white-space character at `at`, 0 when there is none.
size_t white_space_at(std::string_view s, size_t at) {
  unsigned char c = static_cast<unsigned char>(s[at]);
  if (ascii_white_space(c)) return 1;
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

// The length of the run of ASCII white space at the start of `s`, sixteen
// bytes at a time where the processor allows: a title written with
// megabytes of it in front is looked at several times in every pass.
size_t ascii_white_space_run(std::string_view s) {
  size_t at = 0;
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i span = _mm_set1_epi8('\r' - '\t');
  while (s.size() - at >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
    // Tab to carriage return: less than 5 above a tab, unsigned.
    const __m128i above = _mm_sub_epi8(bytes, tab);
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(above, span), above);
    const auto white = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, blank), control)));
    if (white != 0xFFFF) return at + size_t(__builtin_ctz(~white));
    at += 16;
  }
#endif
  while (at < s.size() && ascii_white_space(static_cast<unsigned char>(s[at]))) ++at;
  return at;
}

}  // namespace

std::string_view trim_white_space_start(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    begin += ascii_white_space_run(s.substr(begin));
    // Other white space is looked up one character at a time.
    const size_t w = begin < s.size() && static_cast<unsigned char>(s[begin]) >= 0x80 ? white_space_at(s, begin) : 0;
    if (!w) break;
    begin += w;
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
