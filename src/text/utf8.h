#pragma once
// UTF-8 as the store, the palettes and the views need it: one code point at
// a time, with every invalid byte standing for U+FFFD.

#include <cstdint>
#include <string>
#include <string_view>

namespace text {

inline constexpr uint32_t utf8_replacement = 0xFFFD;

// Decodes the code point at `i` and moves past it. A byte that does not
// begin a valid, complete, shortest-form sequence (a stray continuation
// byte, C0, C1, F5 to FF, a truncated sequence, a surrogate, a value above
// U+10FFFF) gives U+FFFD and moves on by exactly one byte.
uint32_t utf8_next(std::string_view s, size_t& i);

bool utf8_valid(std::string_view s);

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view s);

// The text without Unicode white space at its start. Runs of ASCII white
// space are passed sixteen bytes at a time: a title written with megabytes
// of it in front is looked at in every pass.
std::string_view trim_white_space_start(std::string_view s);

// Appends the UTF-8 form of a code point; a surrogate or a value above
// U+10FFFF is written as U+FFFD.
void utf8_append(std::string& out, uint32_t c);

// Decodes the code point that ends at `end` (at most four bytes back) and
// moves `end` to its start; an invalid byte gives U+FFFD and one step.
uint32_t utf8_prev(std::string_view s, size_t& end);

// The longest prefix of at most `limit` bytes that ends on a character start.
size_t utf8_floor(std::string_view s, size_t limit);

}  // namespace text
