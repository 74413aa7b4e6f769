#pragma once
// UTF-8 decoding as the task store needs it: one code point at a time, with
// every invalid byte standing for U+FFFD.

#include <cstdint>
#include <string_view>

namespace varnel {

inline constexpr uint32_t utf8_replacement = 0xFFFD;

// Decodes the code point at `i` and moves past it. A byte that does not
// begin a valid, complete, shortest-form sequence (a stray continuation
// byte, C0, C1, F5 to FF, a truncated sequence, a surrogate, a value above
// U+10FFFF) gives U+FFFD and moves on by exactly one byte.
uint32_t utf8_next(std::string_view s, size_t& i);

bool utf8_valid(std::string_view s);

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view s);

}  // namespace varnel
