// Themes and colour: the theme record with its defaults, the built-in
// catalogue, palette derivation and the colour arithmetic of the system.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "renderer/renderer.h"
#include "ui/types.h"

namespace ui {

struct Painter;

// 0xAARRGGBB, straight alpha; alpha 0 paints nothing.
using Color = uint32_t;

enum class Surface_Kind : uint8_t { Dialog = 0, Popup = 1, Selection = 2 };
using Surface_Paint = void (*)(const Painter& painter, Rect rect, Surface_Kind kind);

enum class Syntax_Role : uint8_t { Comment = 0, Keyword, String, Number, Literal, Builtin, Exported };
inline constexpr int syntax_role_count = 7;

enum class Spacing_Size : uint8_t { None = 0, XS, SM, MD, LG, XL, XXL };
inline constexpr int spacing_size_count = 7;

enum class Text_Style : uint8_t { Body = 0, Heading, Title, Caption, Code };
inline constexpr int text_style_count = 5;

struct Text_Font {
  renderer::Face face = renderer::Face::Sans;
  Spacing_Size size = Spacing_Size::MD;
};

enum class System_Appearance : uint8_t { Unknown = 0, Light = 1, Dark = 2 };

struct Overlay_Shadow {
  Color color = 0xFF000000;
  int64_t spread = 8;
  int64_t offset_y = 4;
  float opacity = 0.075f;
};

// Indexed by the enumerations above.
template <class T, class E, int N>
struct Table {
  T values[N];
  constexpr T& operator[](E e) { return values[int(e)]; }
  constexpr const T& operator[](E e) const { return values[int(e)]; }
};
template <class T>
using Spacing_Table = Table<T, Spacing_Size, spacing_size_count>;

struct Theme {
  Color bg_app = 0xFF10131F;
  Color bg_subtle = 0xFF171C2B;
  Color bg_ui = 0xFF202638;
  Color bg_hover = 0xFF2A3248;
  Color bg_active = 0xFF343D57;
  Color border_subtle = 0xFF293149;
  Color border_ui = 0xFF36405A;
  Color border_hover = 0xFF536080;
  Color text_low = 0xFFAEB8CE;
  Color text_hi = 0xFFF3F6FF;
  Color accent_solid = 0xFF7C5CFF;
  Color accent_hover = 0xFF947BFF;
  Color accent_text = 0xFFFFFFFF;
  Color selection_bg = 0xFF2E2854;
  Color selection_text = 0xFFC9BEFF;
  Color focus_ring = 0xFFA997FF;
  Overlay_Shadow overlay_shadow;
  Surface_Paint surface_paint = nullptr;
  Color scrim = 0;
  int64_t quake_top = 0;
  Color danger_solid = 0xFFCD5C65;
  Color danger_hover = 0xFFE6737A;
  Color danger_text = 0xFFFFFFFF;
  Table<Color, Syntax_Role, syntax_role_count> syntax{
      {0xFF8E94A4, 0xFFBEA5E8, 0xFF8BCA9E, 0xFFE2AA73, 0xFF7BBEDC, 0xFF77C2C2, 0xFFDFB877}};
  Spacing_Table<int64_t> font_size{{11, 13, 14, 16, 20, 24, 32}};
  Table<Text_Font, Text_Style, text_style_count> text_fonts{{
      {renderer::Face::Sans, Spacing_Size::MD},
      {renderer::Face::Sans_Bold, Spacing_Size::LG},
      {renderer::Face::Sans_Bold, Spacing_Size::XXL},
      {renderer::Face::Sans, Spacing_Size::XS},
      {renderer::Face::Mono, Spacing_Size::SM},
  }};
  Spacing_Table<int64_t> padding{{0, 4, 8, 12, 16, 24, 32}};
  Spacing_Table<int64_t> gap{{0, 2, 6, 10, 14, 20, 28}};
  Spacing_Table<int64_t> radius{{0, 3, 5, 7, 9, 12, 16}};
  float animation_speed = 12;
  bool caret_motion_disabled = false;
};

// A caller's own theme definitions begin with these three fields.
struct Theme_Entry {
  std::string_view id;
  std::string_view title;
  System_Appearance appearance = System_Appearance::Unknown;
};

std::span<const Theme_Entry> theme_catalogue();

struct Theme_Find_Result {
  Theme_Entry entry;
  bool found = false;
};
Theme_Find_Result theme_find(std::string_view id, System_Appearance appearance, std::span<const Theme_Entry> own);

// The seed of a derived colour set.
struct Palette {
  Color tint = 0, background = 0, accent_wash = 0, surface = 0, text = 0, text_muted = 0, accent = 0, shadow = 0,
        glass = 0, extra_1 = 0, extra_2 = 0, extra_3 = 0, extra_4 = 0;
};

struct Derived_Palette {
  Color tint = 0, background = 0, accent_wash = 0, surface = 0, text_hi = 0, text_low = 0, border_subtle = 0,
        bg_hover = 0, bg_active = 0, accent = 0, accent_faint = 0, accent_ink = 0, shadow = 0, glass = 0,
        surface_veil = 0, scrim = 0, extra_4 = 0, extra_1 = 0, extra_2 = 0, accent_again = 0, extra_3 = 0,
        extra_4_again = 0;
};

Derived_Palette theme_derive(const Palette& palette);

struct Selection_Colors {
  Color background = 0;
  Color text = 0;
};
Selection_Colors theme_selection_colors(const Theme& theme);

// The colour with its alpha byte replaced by `alpha` (0..255).
inline Color with_alpha(Color c, uint32_t alpha) { return (c & 0x00FFFFFFu) | (alpha << 24); }
// Alpha 0: painting it changes nothing.
inline bool color_invisible(Color c) { return (c >> 24) == 0; }
// The Rec. 709 weights over the encoded channels, 0..1: the quick lightness
// that sorts surfaces into light and dark.
float color_lightness(Color c);
// The Rec. 709 weights over the linearised channels, 0..1: what contrast
// ratios are computed from.
float relative_luminance(Color c);

// Per channel, alpha included: a + (b - a) * t in 32-bit floats, truncated.
Color color_mix(Color a, Color b, float t);
float contrast_ratio(Color a, Color b);
Color ensure_contrast(Color color, Color toward, Color against, float target);
// Whether the palette's reference surface counts as dark.
bool color_is_dark(Color surface);

// The largest HSLuv chroma inside sRGB at a lightness (0..100) and hue (degrees);
// 0 at the black and white ends.
double hsluv_max_chroma(double lightness, double hue);

// HSLuv conversions for callers that scale chroma by a saturation.
struct Hsluv {
  double h = 0, s = 0, l = 0;
};
Hsluv hsluv_from_rgb(Color color);
Color rgb_from_hsluv(Hsluv hsluv, uint8_t alpha = 0xFF);

}  // namespace ui
