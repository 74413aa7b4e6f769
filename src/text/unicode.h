#pragma once
// The character classes and simple case mappings that search and ranking
// need, from ICU, behind one header.

#include <cstdint>

namespace text {

// A letter or digit of a search word: ASCII letters and digits; in the
// Latin-1 range the letters and only the superscripts one, two and three
// as numbers; beyond it every letter and every number.
bool search_word_char(uint32_t c);

// The Unicode simple (one-to-one) case mappings.
uint32_t simple_lower(uint32_t c);
uint32_t simple_upper(uint32_t c);

}  // namespace text
