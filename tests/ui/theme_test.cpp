/*
 * Checks theme lookup and the colour math beneath themes: channel mixing, contrast ratios,
 * contrast repair, palette derivation, selection colours and HSLuv conversion. Expected values are
 * exact numbers, so any change to rounding or truncation in these functions shows up as a
 * mismatch.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui/theme.h"

using namespace ui;

namespace {

TEST(Theme_Find, Lookup_Rules) {
  // Own entries are searched alongside the catalogue and win on a shared id: "light" comes back
  // titled "My Light".
  const Theme_Entry own[] = {{"light", "My Light", System_Appearance::Light}, {"mine", "Mine", System_Appearance::Dark}};
  struct Case {
    std::string_view id;
    System_Appearance appearance;
    std::string_view want_id, want_title;
    // The cases show that a catalogue theme is found only when its appearance matches; otherwise,
    // or for an unknown id, the default for the appearance is returned with found false, and
    // Unknown falls back to light.
    bool found;
  } cases[] = {
      {"dracula", System_Appearance::Dark, "dracula", "Dracula", true},
      {"dracula", System_Appearance::Light, "light", "Default Light", false},
      {"light", System_Appearance::Light, "light", "My Light", true},
      {"mine", System_Appearance::Dark, "mine", "Mine", true},
      {"gruvbox-light", System_Appearance::Light, "gruvbox-light", "Gruvbox Light", true},
      {"nope", System_Appearance::Dark, "dark", "Default Dark", false},
      {"nope", System_Appearance::Unknown, "light", "Default Light", false},
      {"Dracula", System_Appearance::Dark, "dark", "Default Dark", false},  // byte for byte
  };
  for (const Case& c : cases) {
    Theme_Find_Result r = theme_find(c.id, c.appearance, own);
    EXPECT_EQ(r.entry.id, c.want_id) << c.id;
    EXPECT_EQ(r.entry.title, c.want_title) << c.id;
    EXPECT_EQ(r.found, c.found) << c.id;
  }
  // Pins the catalogue's length and its last entry, so adding or reordering themes must update
  // this check.
  ASSERT_EQ(theme_catalogue().size(), 16u);
  EXPECT_EQ(theme_catalogue()[15].id, "fenwix-dark");
}

TEST(Colour, Mix_Truncates_Per_Channel_Alpha_Included) {
  // Each channel, alpha too, is mixed and truncated: 0 to 255 at 0.5 gives 127.5, kept as 0x7F.
  EXPECT_EQ(color_mix(0xFF000000, 0xFFFFFFFF, 0.5f), 0xFF7F7F7Fu);
  // Alpha goes 0 to 255 at 0.25, giving 63.75, kept as 0x3F; red goes 0x10 to 0x40, 16 + 48 × 0.25
  // = 28 = 0x1C.
  EXPECT_EQ(color_mix(0x00102030, 0xFF405060, 0.25f), 0x3F1C2C3Cu);
  EXPECT_EQ(color_mix(0x12345678, 0x9ABCDEF0, 0), 0x12345678u);
  EXPECT_EQ(color_mix(0x12345678, 0x9ABCDEF0, 1), 0x9ABCDEF0u);
}

TEST(Colour, Contrast_Ratio) {
  // Black against white is the largest ratio, 21, and the order of the two colours does not
  // matter.
  EXPECT_NEAR(contrast_ratio(0xFF000000, 0xFFFFFFFF), 21.0f, 1e-5);
  EXPECT_NEAR(contrast_ratio(0xFFFFFFFF, 0xFF000000), 21.0f, 1e-5);
  EXPECT_FLOAT_EQ(contrast_ratio(0xFF7C5CFF, 0xFF7C5CFF), 1.0f);
  EXPECT_FLOAT_EQ(contrast_ratio(0x00123456, 0xFF123456), 1.0f);  // alpha ignored
  // Grey 0x59 on white sits just above 7, the value that the ensure_contrast case below aims for.
  EXPECT_NEAR(contrast_ratio(0xFF595959, 0xFFFFFFFF), 7.0047f, 1e-3);
}

TEST(Colour, Ensure_Contrast) {
  // Already enough: unchanged.
  EXPECT_EQ(ensure_contrast(0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 4.5f), 0xFF000000u);
  // Unreachable: the colour moved toward.
  EXPECT_EQ(ensure_contrast(0xFF808080, 0xFF909090, 0xFFFFFFFF, 30), 0xFF909090u);
  // Mid grey on white toward black: the first tenth that reaches 7 is 3/10.
  EXPECT_EQ(ensure_contrast(0xFF808080, 0xFF000000, 0xFFFFFFFF, 7), 0xFF595959u);
  // On black the steps go toward white.
  Color up = ensure_contrast(0xFF505050, 0xFFFFFFFF, 0xFF000000, 7);
  EXPECT_GE(contrast_ratio(up, 0xFF000000), 7.0f);
  // The mix two tenths of the way toward white still falls short, so the result is not an earlier
  // step than needed.
  EXPECT_LT(contrast_ratio(color_mix(0xFF505050, 0xFFFFFFFF, 0.1f * 2), 0xFF000000), 7.0f);
}

Palette light_palette() {
  return Palette{0xFFEEF0FF, 0xFFF6F7FB, 0x337C5CFF, 0xFFFFFFFF, 0xFF808080, 0xFFB0B0B0, 0xFF7C5CFF,
                 0x22000000, 0x80FFFFFF, 1, 2, 3, 4};
}
Palette dark_palette() {
  return Palette{0xFF1A1530, 0xFF10131F, 0x337C5CFF, 0xFF202638, 0xFF9098A8, 0xFF5A6070, 0xFF7C5CFF,
                 0x66000000, 0x40202638, 1, 2, 3, 4};
}

TEST(Theme_Derive, Light_And_Dark_Palettes) {
  struct Case {
    const char* name;
    Palette p;
    Derived_Palette want;
  } cases[] = {
      {"light", light_palette(),
       Derived_Palette{0xFFEEF0FF, 0xFFF6F7FB, 0x337C5CFF, 0xFFFFFFFF, 0xFF595959, 0xFF6D6D6D, 0xFFF1F1F1, 0xFFF7F7F7,
                       0xFFF2F2F2, 0xFF7C5CFF, 0x287C5CFF, 0xFF715AD0, 0x22000000, 0x80FFFFFF, 0xB2FFFFFF, 0x4C3D3D3E,
                       4, 1, 2, 0xFF7C5CFF, 3, 4}},
      {"dark", dark_palette(),
       Derived_Palette{0xFF1A1530, 0xFF10131F, 0x337C5CFF, 0xFF202638, 0xFFB1B6C2, 0xFF959AA7, 0xFF2B3143, 0xFF262C3E,
                       0xFF2A3042, 0xFF7C5CFF, 0x287C5CFF, 0xFF9A90DB, 0x66000000, 0x40202638, 0xB2202638, 0x8C06070C,
                       4, 1, 2, 0xFF7C5CFF, 3, 4}},
  };
  for (const Case& c : cases) {
    Derived_Palette d = theme_derive(c.p);
    // Walks 22 consecutive Color slots from tint, so the comparison depends on Derived_Palette
    // laying out those slots in order, including the small integer ones copied from the palette.
    const Color* got = &d.tint;
    const Color* want = &c.want.tint;
    for (int i = 0; i < 22; ++i) EXPECT_EQ(got[i], want[i]) << c.name << " slot " << i;
  }
  EXPECT_FALSE(color_is_dark(0xFFFFFFFF));
  EXPECT_TRUE(color_is_dark(0xFF202638));
}

// The background is kept when it already stands apart from bg_ui. Otherwise it is mixed toward
// accent_solid in steps of 0.15, up to four.
TEST(Selection_Colours, Background_Moves_Toward_The_Accent) {
  Theme t;
  t.selection_bg = 0xFF8070E0;  // far enough from bg_ui already
  Selection_Colors s = theme_selection_colors(t);
  EXPECT_EQ(s.background, t.selection_bg);

  t.selection_bg = t.bg_ui;
  s = theme_selection_colors(t);
  Color expected = t.bg_ui;
  // The first step whose contrast against bg_ui reaches 1.3 is taken; if none does, the fourth
  // step, 0.6 of the way, is left as expected.
  for (int k = 1; k <= 4; ++k) {
    expected = color_mix(t.bg_ui, t.accent_solid, 0.15f * float(k));
    if (contrast_ratio(expected, t.bg_ui) >= 1.3f) break;
  }
  EXPECT_EQ(s.background, expected);
  EXPECT_NE(s.background, t.bg_ui);
  // The chosen text must read on the new background at 4.5 or more.
  EXPECT_GE(contrast_ratio(s.text, s.background), 4.5f);

  // Invisible candidates are skipped; with nothing reaching 4.5 the best wins.
  Theme grey;
  grey.selection_bg = 0xFF808080;
  grey.bg_ui = 0xFF000000;
  // A selection_text of 0 has zero alpha, so it cannot be the chosen colour; text_hi and
  // accent_text are both close to the grey background.
  grey.selection_text = 0;
  grey.text_hi = 0xFF888888;
  grey.accent_text = 0xFF777777;
  s = theme_selection_colors(grey);
  // Opaque black is expected, which is neither of the greys set above.
  EXPECT_EQ(s.text, 0xFF000000u);
}

TEST(Hsluv, Max_Chroma_Matches_The_Reference) {
  // Reference values from the published implementation.
  struct Case {
    double l, h, want;
  } cases[] = {
      {50, 0, 137.6188452363118},  {50, 120, 68.87542338630058},   {50, 250, 86.47927218271352},
      {10, 30, 18.32380121158308}, {90, 200, 57.62794839940864},   {99.9, 10, 0.20893188990316508},
      {0.1, 300, 0.23868780661291875},
  };
  // The maximum chroma for a lightness and hue must match the expected values to within 1e-9.
  for (const Case& c : cases) EXPECT_NEAR(hsluv_max_chroma(c.l, c.h), c.want, 1e-9) << c.l << "," << c.h;
}

TEST(Hsluv, Ends_Give_Zero_Never_Nan) {
  // Lightness at or beyond 0 and 100, and NaN, must all give zero chroma rather than NaN.
  for (double l : {0.0, 100.0, -5.0, 120.0, std::nan("")})
    for (double h : {0.0, 90.0, 359.0}) {
      double c = hsluv_max_chroma(l, h);
      EXPECT_EQ(c, 0.0) << l << "," << h;
    }
  Hsluv black = hsluv_from_rgb(0xFF000000);
  EXPECT_EQ(black.s, 0.0);
  EXPECT_EQ(black.l, 0.0);
  Hsluv white = hsluv_from_rgb(0xFFFFFFFF);
  EXPECT_EQ(white.s, 0.0);
  EXPECT_EQ(white.l, 100.0);
}

TEST(Hsluv, Conversions_Match_The_Reference) {
  Hsluv accent = hsluv_from_rgb(0xFF7C5CFF);
  EXPECT_NEAR(accent.h, 270.2662423668296, 1e-6);
  EXPECT_NEAR(accent.s, 99.99999999999918, 1e-6);
  EXPECT_NEAR(accent.l, 50.87278255026743, 1e-6);
  Hsluv bg = hsluv_from_rgb(0xFF10131F);
  EXPECT_NEAR(bg.h, 258.6672338038961, 1e-6);
  EXPECT_NEAR(bg.s, 33.555282605509866, 1e-6);
  EXPECT_NEAR(bg.l, 6.095643061521524, 1e-6);
  EXPECT_EQ(rgb_from_hsluv({250, 100, 50}), 0xFF007AD1u);
  // Each of these colours must survive a round trip through HSLuv exactly, so conversion errors
  // never reach a whole step in a channel.
  for (Color c : {0xFF7C5CFFu, 0xFF10131Fu, 0xFF8BCA9Eu, 0xFFFFFFFFu, 0xFF000000u})
    EXPECT_EQ(rgb_from_hsluv(hsluv_from_rgb(c)), c);
}

}  // namespace
