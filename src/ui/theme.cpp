/*
 * Colour arithmetic on 0xAARRGGBB values, the theme catalogue lookup, palette derivation,
 * selection colours and HSLuv conversions. theme_derive copies a Palette's seed colours and
 * derives text, hover, border, accent and scrim colours. It raises text contrast with
 * ensure_contrast, which mixes a colour step by step toward another until contrast_ratio meets a
 * target. theme_selection_colors applies the same idea to the selection background and text. The
 * HSLuv part turns sRGB into a lightness, a hue and a saturation measured against the largest
 * chroma sRGB holds there, and back.
 */
#include "ui/theme.h"

#include <array>
#include <cmath>
#include <limits>

namespace ui {

namespace {

// theme_find falls back to index 0 for light and index 1 for dark, so those two must stay first.
constexpr Theme_Entry catalogue[] = {
    {"light", "Default Light", System_Appearance::Light},
    {"dark", "Default Dark", System_Appearance::Dark},
    {"solarized-light", "Solarized Light", System_Appearance::Light},
    {"solarized-dark", "Solarized Dark", System_Appearance::Dark},
    {"catppuccin-latte", "Catppuccin Latte", System_Appearance::Light},
    {"catppuccin-mocha", "Catppuccin Mocha", System_Appearance::Dark},
    {"one-dark", "One Dark", System_Appearance::Dark},
    {"dracula", "Dracula", System_Appearance::Dark},
    {"monokai", "Monokai", System_Appearance::Dark},
    {"gruvbox-light", "Gruvbox Light", System_Appearance::Light},
    {"gruvbox-dark", "Gruvbox Dark", System_Appearance::Dark},
    {"naysayer", "Naysayer", System_Appearance::Dark},
    {"sorvo-light", "Sorvo Light", System_Appearance::Light},
    {"sorvo-dark", "Sorvo Dark", System_Appearance::Dark},
    {"fenwix-light", "Fenwix Light", System_Appearance::Light},
    {"fenwix-dark", "Fenwix Dark", System_Appearance::Dark},
};

// A shift of 24 gives alpha, 16 red, 8 green and 0 blue.
inline uint32_t channel(Color c, int shift) { return (c >> shift) & 0xFFu; }

// Truncates toward zero into a byte; anything outside 0..255 is clamped.
inline uint32_t to_byte(float v) {
  // Written as !(v > 0) so that NaN also maps to 0.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return uint32_t(v);
}

// Decodes an sRGB byte into linear light, 0..1.
float linear(uint32_t c8) {
  float c = float(c8) / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

// Alpha plays no part. White gives 1 and black gives 0.
float relative_luminance(Color c) {
  return 0.2126f * linear(channel(c, 16)) + 0.7152f * linear(channel(c, 8)) + 0.0722f * linear(channel(c, 0));
}

float color_lightness(Color c) {
  return (0.2126f * float(channel(c, 16)) + 0.7152f * float(channel(c, 8)) + 0.0722f * float(channel(c, 0))) / 255.0f;
}

std::span<const Theme_Entry> theme_catalogue() { return catalogue; }

// A match needs both id and appearance. The caller's own entries are searched first, so they take
// precedence over a built-in with the same id and appearance. On a miss, Dark gets catalogue[1]
// and Light or Unknown gets catalogue[0], with found false.
Theme_Find_Result theme_find(std::string_view id, System_Appearance appearance, std::span<const Theme_Entry> own) {
  for (const Theme_Entry& e : own)
    if (e.id == id && e.appearance == appearance) return {e, true};
  for (const Theme_Entry& e : catalogue)
    if (e.id == id && e.appearance == appearance) return {e, true};
  if (appearance == System_Appearance::Dark) return {catalogue[1], false};
  return {catalogue[0], false};
}

// Mixing 0xFF000000 toward 0xFFFFFFFF at t 0.5 gives 127.5 per colour channel, truncated to 127,
// while alpha stays 255: 0xFF7F7F7F.
Color color_mix(Color a, Color b, float t) {
  Color out = 0;
  for (int shift : {24, 16, 8, 0}) {
    float x = float(channel(a, shift));
    float y = float(channel(b, shift));
    out |= to_byte(x + (y - x) * t) << shift;
  }
  return out;
}

// The ratio is symmetric and at least 1. White against black gives (1 + 0.05) / (0 + 0.05) = 21.
float contrast_ratio(Color a, Color b) {
  float la = relative_luminance(a), lb = relative_luminance(b);
  float hi = la > lb ? la : lb, lo = la > lb ? lb : la;
  return (hi + 0.05f) / (lo + 0.05f);
}

// Tries mixes of 10% to 90% toward `toward` and returns the first that reaches the target. Failing
// that it returns `toward` itself, which may still fall short.
Color ensure_contrast(Color color, Color toward, Color against, float target) {
  if (contrast_ratio(color, against) >= target) return color;
  for (int k = 1; k < 10; ++k) {
    Color candidate = color_mix(color, toward, float(k) / 10.0f);
    if (contrast_ratio(candidate, against) >= target) return candidate;
  }
  return color_mix(color, toward, 1.0f);
}

bool color_is_dark(Color surface) { return color_lightness(surface) < 0.5f; }

// Ink is pure white on a dark surface and pure black on a light one. f sets how much the scrim
// darkens the background.
Derived_Palette theme_derive(const Palette& p) {
  bool dark = color_is_dark(p.surface);
  Color ink = dark ? 0xFFFFFFFFu : 0xFF000000u;
  float f = dark ? 0.6f : 0.75f;

  Derived_Palette d;
  d.tint = p.tint;
  d.background = p.background;
  d.accent_wash = p.accent_wash;
  d.surface = p.surface;
  d.accent = p.accent;
  d.shadow = p.shadow;
  d.glass = p.glass;
  d.extra_1 = p.extra_1;
  d.extra_2 = p.extra_2;
  d.extra_3 = p.extra_3;
  d.extra_4 = p.extra_4;
  d.accent_again = p.accent;
  d.extra_4_again = p.extra_4;

  // text_hi must reach 7:1 against the surface. The hover, active and border colours below mix
  // toward it, so it is set first.
  d.text_hi = ensure_contrast(p.text, ink, p.surface, 7.0f);
  d.bg_active = color_mix(p.surface, d.text_hi, 0.075f);
  d.border_subtle = color_mix(p.surface, d.text_hi, 0.08f);
  d.bg_hover = color_mix(p.surface, d.text_hi, 0.045f);

  // The glass laid over its backdrop, as the eye sees it behind secondary text.
  Color backdrop = color_mix(p.tint, p.background, 0.6f);
  // The glass alpha acts as coverage c, and each colour channel of the glass is laid over the
  // backdrop at that coverage.
  float c = float(channel(p.glass, 24)) / 255.0f;
  if (c < 0) c = 0;
  if (c > 1) c = 1;
  Color composite = 0;
  for (int shift : {16, 8, 0}) {
    float under = float(channel(backdrop, shift));
    float over = float(channel(p.glass, shift));
    composite |= to_byte(under + (over - under) * c) << shift;
  }
  // The composite's alpha moves from the backdrop's alpha toward opaque by the same coverage.
  float under_a = float(channel(backdrop, 24));
  composite |= to_byte(under_a + (255.0f - under_a) * c) << 24;

  // text_low is raised in three passes, against the surface, bg_active and the glass composite.
  // Each pass starts from the result of the one before.
  Color low = ensure_contrast(p.text_muted, d.text_hi, p.surface, 4.5f);
  low = ensure_contrast(low, d.text_hi, d.bg_active, 4.5f);
  d.text_low = ensure_contrast(low, d.text_hi, composite, 4.5f);

  d.accent_faint = with_alpha(p.accent, 0x28);
  // accent_ink is the accent raised toward text_hi until it reads at 4.5:1 on the surface and then
  // on bg_active.
  Color accent_ink = ensure_contrast(p.accent, d.text_hi, p.surface, 4.5f);
  d.accent_ink = ensure_contrast(accent_ink, d.text_hi, d.bg_active, 4.5f);
  d.surface_veil = with_alpha(p.surface, 0xB2);

  // Each channel keeps 1 - f of its value: 40% on dark and 25% on light, so 200 becomes 50 on
  // light. The alpha is 140 on dark and 76 on light.
  Color scrim = 0;
  for (int shift : {16, 8, 0}) {
    float v = float(channel(p.background, shift));
    scrim |= to_byte(v - v * f) << shift;
  }
  d.scrim = scrim | (uint32_t(dark ? 140 : 76) << 24);
  return d;
}

// The selection background stays as it is if it reaches 1.3:1 against bg_ui. Otherwise it mixes
// toward accent_solid at 15%, 30%, 45% and 60%, and the 60% mix is kept even if it still falls
// short.
Selection_Colors theme_selection_colors(const Theme& theme) {
  Selection_Colors out;
  out.background = theme.selection_bg;
  if (contrast_ratio(out.background, theme.bg_ui) < 1.3f) {
    for (int k = 1; k <= 4; ++k) {
      Color candidate = color_mix(theme.selection_bg, theme.accent_solid, 0.15f * float(k));
      if (k == 4 || contrast_ratio(candidate, theme.bg_ui) >= 1.3f) {
        out.background = candidate;
        break;
      }
    }
  }
  // The first opaque enough candidate that reaches 4.5:1 wins. If none does, the candidate with
  // the highest ratio is used. Candidates with alpha 0 are skipped.
  const Color candidates[] = {theme.selection_text, theme.text_hi, theme.accent_text, 0xFF000000u, 0xFFFFFFFFu};
  float best_ratio = -1;
  Color best = 0xFFFFFFFFu;
  for (Color c : candidates) {
    if (channel(c, 24) == 0) continue;
    float ratio = contrast_ratio(c, out.background);
    if (ratio >= 4.5f) {
      out.text = c;
      return out;
    }
    if (ratio > best_ratio) {
      best_ratio = ratio;
      best = c;
    }
  }
  out.text = best;
  return out;
}

// HSLuv, after its published reference: CIELUV under a D65 white, with the
// sRGB gamut bounded by six lines per lightness.
namespace {

// rgb_from_hsluv uses hs_m to turn XYZ into linear sRGB, and hsluv_from_rgb uses hs_minv for the
// reverse.
constexpr double hs_m[3][3] = {
    {3.240969941904521, -1.537383177570093, -0.498610760293},
    {-0.96924363628087, 1.87596750150772, 0.041555057407175},
    {0.055630079696993, -0.20397695888897, 1.056971514242878},
};
constexpr double hs_minv[3][3] = {
    {0.41239079926595, 0.35758433938387, 0.18048078840183},
    {0.21263900587151, 0.71516867876775, 0.072192315360733},
    {0.019330818715591, 0.11919477979462, 0.95053215224966},
};
constexpr double ref_u = 0.19783000664283;
constexpr double ref_v = 0.46831999493879;
constexpr double kappa = 903.2962962962963;
constexpr double epsilon = 0.008856451679035631;
constexpr double pi = 3.14159265358979323846;

struct Line {
  double slope, intercept;
};

// Gives six lines in the (u, v) plane at lightness l, one for each sRGB channel at each of its two
// ends (t 0 and 1), each as a slope and an intercept.
std::array<Line, 6> bounds(double l) {
  std::array<Line, 6> out{};
  double sub1 = std::pow(l + 16, 3) / 1560896;
  double sub2 = sub1 > epsilon ? sub1 : l / kappa;
  int n = 0;
  for (int c = 0; c < 3; ++c) {
    double m1 = hs_m[c][0], m2 = hs_m[c][1], m3 = hs_m[c][2];
    for (int t = 0; t < 2; ++t) {
      double top1 = (284517 * m1 - 94839 * m3) * sub2;
      double top2 = (838422 * m3 + 769860 * m2 + 731718 * m1) * l * sub2 - 769860.0 * t * l;
      double bottom = (632260 * m3 - 126452 * m2) * sub2 + 126452.0 * t;
      out[n++] = {top1 / bottom, top2 / bottom};
    }
  }
  return out;
}

double to_linear(double c) { return c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92; }
double from_linear(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

}  // namespace

// For each bound it measures the ray from the origin along the hue to the bound's line. Negative
// and non-finite lengths (rays parallel to or pointing away from a line) are ignored, and the
// shortest remaining length is the chroma limit.
double hsluv_max_chroma(double lightness, double hue) {
  // At the black and white ends every bound meets at 0 (the lines degenerate).
  if (!(lightness > 0) || !(lightness < 100)) return 0;
  double h = hue / 360.0 * 2 * pi;
  double best = std::numeric_limits<double>::infinity();
  for (const Line& line : bounds(lightness)) {
    double length = line.intercept / (std::sin(h) - line.slope * std::cos(h));
    if (std::isfinite(length) && length >= 0 && length < best) best = length;
  }
  return std::isfinite(best) ? best : 0;
}

// Alpha is ignored. For a grey the chroma is under 1e-8, so the hue stays 0.
Hsluv hsluv_from_rgb(Color color) {
  double rgb[3] = {to_linear(channel(color, 16) / 255.0), to_linear(channel(color, 8) / 255.0),
                   to_linear(channel(color, 0) / 255.0)};
  double xyz[3];
  for (int i = 0; i < 3; ++i) xyz[i] = hs_minv[i][0] * rgb[0] + hs_minv[i][1] * rgb[1] + hs_minv[i][2] * rgb[2];
  double y = xyz[1];
  double l = y <= epsilon ? y * kappa : 116 * std::cbrt(y) - 16;
  double u = 0, v = 0;
  if (l != 0) {
    double div = xyz[0] + 15 * xyz[1] + 3 * xyz[2];
    double var_u = div == 0 ? 0 : 4 * xyz[0] / div;
    double var_v = div == 0 ? 0 : 9 * xyz[1] / div;
    u = 13 * l * (var_u - ref_u);
    v = 13 * l * (var_v - ref_v);
  }
  double c = std::sqrt(u * u + v * v);
  double h = 0;
  if (c >= 1e-8) {
    h = std::atan2(v, u) * 180 / pi;
    if (h < 0) h += 360;
  }
  Hsluv out;
  out.h = h;
  // At the white and black ends s is left at 0, because the chroma bound there is 0.
  if (l > 99.9999999) {
    out.l = 100;
  } else if (l < 1e-8) {
    out.l = 0;
  } else {
    double bound = hsluv_max_chroma(l, h);
    out.s = bound > 0 ? c / bound * 100 : 0;
    out.l = l;
  }
  return out;
}

// s is a percentage of the largest chroma at this lightness and hue. Values above 100 leave the
// gamut and are clipped per channel by the clamp below.
Color rgb_from_hsluv(Hsluv in, uint8_t alpha) {
  double l = in.l, c = 0;
  if (l > 99.9999999) {
    l = 100;
  } else if (l < 1e-8) {
    l = 0;
  } else {
    c = hsluv_max_chroma(l, in.h) / 100 * in.s;
  }
  double h = in.h / 360 * 2 * pi;
  double u = std::cos(h) * c, v = std::sin(h) * c;
  double xyz[3] = {0, 0, 0};
  if (l != 0) {
    double var_u = u / (13 * l) + ref_u;
    double var_v = v / (13 * l) + ref_v;
    // At or below lightness 8 the linear branch is used. Above it Y is the cube of (l + 16) / 116.
    double y = l <= 8 ? l / kappa : std::pow((l + 16) / 116, 3);
    double x = 0 - (9 * y * var_u) / ((var_u - 4) * var_v - var_u * var_v);
    double z = (9 * y - 15 * var_v * y - var_v * x) / (3 * var_v);
    xyz[0] = x;
    xyz[1] = y;
    xyz[2] = z;
  }
  // Alpha goes in first, then red, green and blue at bits 16, 8 and 0, each rounded and clamped to
  // 0..255.
  Color out = uint32_t(alpha) << 24;
  for (int i = 0; i < 3; ++i) {
    double lin = hs_m[i][0] * xyz[0] + hs_m[i][1] * xyz[1] + hs_m[i][2] * xyz[2];
    double s = from_linear(lin) * 255;
    long v = std::lround(s);
    if (v < 0) v = 0;
    if (v > 255) v = 255;
    out |= uint32_t(v) << (16 - 8 * i);
  }
  return out;
}

}  // namespace ui
