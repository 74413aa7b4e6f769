// Breaking a text into display lines: at hard line breaks, then at the last
// space that fits a width, or inside a word when no space does.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/theme.h"

namespace ui {

struct Context;

// The bytes [start, end) of one display line.
struct Text_Line {
  int64_t start = 0;
  int64_t end = 0;
  bool operator==(const Text_Line&) const = default;
};

struct Hard_Line {
  int64_t end = 0;
  int64_t next = 0;
};
Hard_Line next_hard_line(std::string_view text, int64_t start);

// Fills `lines` (when given) and returns line height times the number of lines.
int64_t text_lines_measure(Context* ctx, std::string_view text, Text_Style style, bool bold, int64_t max_width,
                           std::vector<Text_Line>* lines, bool keep_spaces = false, bool end_with_empty_line = false);

}  // namespace ui
