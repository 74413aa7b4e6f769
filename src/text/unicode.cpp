/*
 * Classifies code points as search-word characters and maps case one code point to one, answering
 * ASCII directly and asking ICU about everything else.
 */
#include "text/unicode.h"

#include <unicode/uchar.h>

namespace text {

bool search_word_char(uint32_t c) {
  // OR-ing 0x20 folds an ASCII capital onto its small letter, so one range test covers both cases:
  // 'Q' 0x51 becomes 0x71 'q'.
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  if (c <= 0xFF) {
    if (c == 0xB9 || c == 0xB2 || c == 0xB3) return true;
    return u_isalpha(UChar32(c));  // the fractions are numbers but no word
  }
  if (u_isalpha(UChar32(c))) return true;
  int8_t type = u_charType(UChar32(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

uint32_t simple_lower(uint32_t c) {
  // In ASCII a capital and its small letter lie 32 apart, so 'A' 0x41 becomes 0x61 'a'.
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return uint32_t(u_tolower(UChar32(c)));
}

uint32_t simple_upper(uint32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  return uint32_t(u_toupper(UChar32(c)));
}

}  // namespace text
