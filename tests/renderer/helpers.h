// Small helpers shared by the renderer tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "renderer/command.h"

namespace renderer::testing {

// A solid rectangle in logical pixels.
inline Command fill(int64_t x, int64_t y, int64_t w, int64_t h, uint32_t color) {
  Command c;
  c.kind = Command_Kind::Solid_Rect;
  c.x = x, c.y = y, c.width = w, c.height = h;
  c.primary_color = color;
  return c;
}

// The bytes of the system fallback font the tests use (empty when missing).
inline const std::vector<uint8_t>& fallback_font_bytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }();
  return bytes;
}

}  // namespace renderer::testing
