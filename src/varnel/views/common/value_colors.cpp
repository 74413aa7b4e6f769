/*
 * Gives each header value a colour that depends only on its text, optionally pulled toward the
 * paint state's base hue, and paints values as plain text, coloured text or pills according to the
 * paint state's mode. value_color chooses the lightness from the background's luminance and lets
 * ensure_contrast adjust the result. value_paint returns the width it used, which values_paint
 * adds up to lay several values out from left to right.
 */
#include "varnel/views/common/value_colors.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "renderer/command.h"
#include "varnel/app/app.h"
#include "varnel/app/paint_state.h"
#include "varnel/views/common/paint_helpers.h"

namespace varnel {

namespace {

// The standard sRGB transfer curve, turning a 0..255 channel into linear light.
double srgb_linear(uint32_t channel) {
  double c = double(channel) / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Relative luminance below 0.18: the value colours go light on it.
bool background_dark(ui::Color c) {
  // Relative luminance with Rec. 709 weights on the linear channels; the top byte of the colour is
  // ignored.
  double y = 0.2126 * srgb_linear((c >> 16) & 0xFF) + 0.7152 * srgb_linear((c >> 8) & 0xFF) +
             0.0722 * srgb_linear(c & 0xFF);
  return y < 0.18;
}

}  // namespace

// FNV-1a over the bytes, then a 64-bit mixing finaliser so that values differing by one character
// spread apart. The top 24 bits, scaled by 360 / 2^24, give a hue in [0, 360).
double value_hue(std::string_view value) {
  uint64_t h = renderer::fnv_basis;
  for (char ch : value) {
    h ^= uint8_t(ch);
    h *= 0x100000001b3ull;
  }
  uint64_t k = h ^ (h >> 33);
  k *= 0xff51afd7ed558ccdull;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ull;
  return double(k >> 40) * (1.0 / 16777216.0) * 360.0;
}

// The signed shortest distance to the base sets the direction. For hue 10 and base 300, d = 290
// wraps to -70; half of it, -35, lies inside the 60 clamp, so the hue becomes -25 and wraps to
// 335.
double value_hue_pulled(double hue, double base) {
  if (base < 0) return hue;
  double d = base - hue;
  while (d <= -180) d += 360;
  while (d > 180) d -= 360;
  hue += std::clamp(d / 2, -60.0, 60.0);
  while (hue < 0) hue += 360;
  while (hue >= 360) hue -= 360;
  return hue;
}

ui::Color value_color(std::string_view value, ui::Color background) {
  double hue = value_hue_pulled(value_hue(value), paint_state().value_base_hue);
  bool dark = background_dark(background);
  // Saturation 85 with lightness 76 on dark backgrounds and 42 on light ones; ensure_contrast then
  // aims for a 4.5 ratio against the background.
  ui::Color c = ui::rgb_from_hsluv({hue, 85, dark ? 76.0 : 42.0}, 0xFF);
  return ui::ensure_contrast(c, dark ? 0xFFFFFFFFu : 0xFF000000u, background, 4.5f);
}

int64_t value_paint(const ui::Painter& painter, ui::Context* ctx, ui::Text_Font font, std::string_view value,
                    int64_t x, int64_t right, int64_t y, ui::Color text, ui::Color background) {
  // An empty value or no room paints nothing and reports no width.
  if (value.empty() || x >= right) return 0;
  switch (paint_state().value_colors_mode) {
    case Value_Colors::Off:
    case Value_Colors::Text: {
      ui::Color color = paint_state().value_colors_mode == Value_Colors::Off ? text : value_color(value, background);
      return ui::paint_text(painter, ctx, font, ui::fit_text_end(ctx, font, value, right - x), x, y, color);
    }
    case Value_Colors::Pills: {
      // A pill keeps 6 pixels of padding on each side, so its text gets 12 less room. It is 16
      // tall around y and rounded by half of the smaller of its width and 16. The text is painted
      // in the background colour.
      std::string_view shown = ui::fit_text_end(ctx, font, value, right - x - 12);
      if (shown.empty()) return 0;
      int64_t w = text_font_width(ctx, font, shown);
      ui::Color fill = value_color(value, background);
      if (alpha_of(fill) != 0) ui::paint_fill(painter, {x, x + w + 12, y - 8, y + 8}, fill, std::min<int64_t>(w + 12, 16) / 2);
      ui::paint_text(painter, ctx, font, shown, x + 6, y, background);
      return w + 12;
    }
  }
  return 0;
}

void values_paint(const ui::Painter& painter, ui::Context* ctx, ui::Text_Font font,
                  std::span<const std::string_view> values, int64_t x, int64_t right, int64_t y, ui::Color text,
                  ui::Color background, std::string_view separator) {
  Value_Colors mode = paint_state().value_colors_mode;
  if (mode == Value_Colors::Off) {
    std::string joined;
    for (std::string_view v : values) {
      if (v.empty()) continue;
      if (!joined.empty()) joined += separator;
      joined += v;
    }
    // With colours off, all values become one text fitted as a whole; it is copied into frame text
    // so the view outlives the local string.
    if (joined.empty() || x >= right) return;
    std::string_view whole = ui::context_frame_text(ctx, {joined});
    ui::paint_text(painter, ctx, font, ui::fit_text_end(ctx, font, whole, right - x), x, y, text);
    return;
  }
  // Pills are spaced 4 apart. In Text mode the separator is painted in the plain text colour
  // between values. Painting stops once the running x reaches right.
  int64_t m = x;
  bool first = true;
  for (std::string_view v : values) {
    if (v.empty()) continue;
    if (!first) {
      if (mode == Value_Colors::Pills)
        m += 4;
      else
        m += ui::paint_text(painter, ctx, font, ui::fit_text_end(ctx, font, separator, right - m), m, y, text);
    }
    if (m >= right) return;
    m += value_paint(painter, ctx, font, v, m, right, y, text, background);
    first = false;
  }
}

}  // namespace varnel
