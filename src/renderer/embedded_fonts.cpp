/*
 * Exposes font files linked into the executable as byte spans, built once from begin and end
 * symbol pairs, and copies them into renderer options.
 */
#include "renderer/embedded_fonts.h"

// Declares each file's begin and end symbols with C linkage, so their names are not mangled.
#define VARNEL_FONT(name)                        \
  extern "C" const uint8_t varnel_font_##name##_begin[]; \
  extern "C" const uint8_t varnel_font_##name##_end[];

VARNEL_FONT(IBMPlexSans_400Regular)
VARNEL_FONT(IBMPlexSans_700Bold)
VARNEL_FONT(IBMPlexMono_400Regular)
VARNEL_FONT(IBMPlexSans_400Regular_Italic)
VARNEL_FONT(IBMPlexSans_700Bold_Italic)
VARNEL_FONT(IBMPlexMono_700Bold)

namespace renderer {

namespace {
// The length is the distance between the symbols, with end just past the last byte.
std::span<const uint8_t> span_of(const uint8_t* begin, const uint8_t* end) {
  return {begin, size_t(end - begin)};
}
}  // namespace

#define VARNEL_FONT_SPAN(name) span_of(varnel_font_##name##_begin, varnel_font_##name##_end)

const Embedded_Fonts& embedded_fonts() {
  // Built once on first call; the spans fill Embedded_Fonts fields in declaration order, so this
  // list must keep that order.
  static const Embedded_Fonts fonts{
      VARNEL_FONT_SPAN(IBMPlexSans_400Regular),        VARNEL_FONT_SPAN(IBMPlexSans_700Bold),
      VARNEL_FONT_SPAN(IBMPlexMono_400Regular),        VARNEL_FONT_SPAN(IBMPlexSans_400Regular_Italic),
      VARNEL_FONT_SPAN(IBMPlexSans_700Bold_Italic),    VARNEL_FONT_SPAN(IBMPlexMono_700Bold),
  };
  return fonts;
}

Renderer_Options embedded_font_options() {
  const Embedded_Fonts& f = embedded_fonts();
  Renderer_Options options;
  options.sans = f.sans;
  options.sans_bold = f.sans_bold;
  options.mono = f.mono;
  options.sans_italic = f.sans_italic;
  options.sans_bold_italic = f.sans_bold_italic;
  options.mono_bold = f.mono_bold;
  return options;
}

}  // namespace renderer
