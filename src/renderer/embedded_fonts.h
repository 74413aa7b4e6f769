// The IBM Plex files carried in the executable.
#pragma once

#include <cstdint>
#include <span>

#include "renderer/renderer.h"

namespace renderer {

struct Embedded_Fonts {
  std::span<const uint8_t> sans;
  std::span<const uint8_t> sans_bold;
  std::span<const uint8_t> mono;
  std::span<const uint8_t> sans_italic;
  std::span<const uint8_t> sans_bold_italic;
  std::span<const uint8_t> mono_bold;
};

const Embedded_Fonts& embedded_fonts();

// Options with the embedded files in place (no icon font, no fallback, default
// sizes); the caller adds the fallback list and the thread count.
Renderer_Options embedded_font_options();

}  // namespace renderer
