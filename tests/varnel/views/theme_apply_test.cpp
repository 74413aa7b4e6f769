// Theme application: palette sources and the derived palette of every
// palette, the theme it fills, the value base hue against the published
// HSLuv conversion, and the theme's surface and mark painters.
#include <gtest/gtest.h>

#include <cmath>

#include "driver.h"
#include "varnel/app/app.h"
#include "varnel/views/common/theme_apply.h"

namespace varnel {
namespace {

#include "varnel/theme_golden.inc"

// The derived palette in slot order; regression values, reviewed when made:
// slots 0-3 and 12-13 pass through, tones follow their sources.
struct Golden_Derived {
  // Palette id; it is looked up in the theme catalogue by appearance_of and passed to
  // palette_source.
  const char* id;
  // Indexed the same way as derived_slots, so entry i is checked against the field that
  // derived_slots[i] points to.
  ui::Color slots[22];
};
// EveryPaletteDerivesItsGoldenValues asserts that this table has as many rows as the catalogue has
// entries, so a palette added to the catalogue fails the test until it gets a row here. Only the
// count is compared, not the ids.
constexpr Golden_Derived golden_derived[] = {
    {"light", {0xFFF4ECE4, 0xFFE7E9EC, 0x61FF965F, 0xFFFFFDFA, 0xFF22201D, 0xFF6D6760, 0xFFEDEBE8, 0xFFF5F3F0, 0xFFEEECE9, 0xFFEC5D22, 0x28EC5D22, 0xFFB24B20, 0x29503220, 0x5CFFFDFA, 0xB2FFFDFA, 0x4C393A3B, 0xFFD4CEC6, 0xFFB0A99F, 0xFF7192A8, 0xFFEC5D22, 0xFF3B3733, 0xFFD4CEC6}},
    {"dark", {0xFF1C1612, 0xFF101215, 0x52BE501E, 0xFF1F1C19, 0xFFF1ECE6, 0xFFA59D93, 0xFF2F2C29, 0xFF282522, 0xFF2E2B28, 0xFFFF7A3D, 0x28FF7A3D, 0xFFFF7A3D, 0x8C000000, 0x04FFFFFF, 0xB21F1C19, 0x8C060708, 0xFF4A453F, 0xFFB0A99F, 0xFF7192A8, 0xFFFF7A3D, 0xFFE6E0D8, 0xFF4A453F}},
    {"solarized-light", {0xFFEFEEE0, 0xFFFDF6E3, 0x4C217AB9, 0xFFFFF9E9, 0xFF073642, 0xFF4C5F65, 0xFFEBE9DB, 0xFFF3F0E1, 0xFFECEADC, 0xFF217AB9, 0x28217AB9, 0xFF1B6CA2, 0x28506F72, 0x5BFFF9E9, 0xB2FFF9E9, 0x4C3F3D38, 0xFFCDD2C7, 0xFFA8B4AE, 0xFF356584, 0xFF217AB9, 0xFF073642, 0xFFCDD2C7}},
    {"solarized-dark", {0xFF043342, 0xFF002B36, 0x3F3794D6, 0xFF0A3E49, 0xFFC0CBC9, 0xFFA5B1B1, 0xFF184953, 0xFF12444E, 0xFF174852, 0xFF3794D6, 0x283794D6, 0xFF8EB7CD, 0x8C000000, 0x5B0A3E49, 0xB20A3E49, 0x8C001115, 0xFF2D5961, 0xFF476D74, 0xFF81ADC7, 0xFF3794D6, 0xFFB9C6C4, 0xFF2D5961}},
    {"catppuccin-latte", {0xFFE8E5F4, 0xFFEFF1F5, 0x4C8839EF, 0xFFF5F6FA, 0xFF4C4F69, 0xFF595C73, 0xFFE7E8EE, 0xFFEDEEF3, 0xFFE8E9EF, 0xFF8839EF, 0x288839EF, 0xFF823BE1, 0x287C7F93, 0x5BF5F6FA, 0xB2F5F6FA, 0x4C3B3C3D, 0xFFD3D4DD, 0xFFB9BBC7, 0xFF356776, 0xFF8839EF, 0xFF4C4F69, 0xFFD3D4DD}},
    {"catppuccin-mocha", {0xFF2B283E, 0xFF1E1E2E, 0x3FCBA6F7, 0xFF242436, 0xFFCDD6F4, 0xFFA6ADC8, 0xFF313245, 0xFF2B2C3E, 0xFF303144, 0xFFCBA6F7, 0x28CBA6F7, 0xFFCBA6F7, 0x8C000000, 0x5B242436, 0xB2242436, 0x8C0C0C12, 0xFF45475C, 0xFF5F6278, 0xFF9DC7CE, 0xFFCBA6F7, 0xFFCDD6F4, 0xFF45475C}},
    {"one-dark", {0xFF2C3642, 0xFF282C34, 0x3F61AFEF, 0xFF2C313C, 0xFFBBC1CB, 0xFFABB2BF, 0xFF373C47, 0xFF323742, 0xFF363B46, 0xFF61AFEF, 0x2861AFEF, 0xFF61AFEF, 0x8C000000, 0x5B2C313C, 0xB22C313C, 0x8C101114, 0xFF454A56, 0xFF585E69, 0xFF80B4C0, 0xFF61AFEF, 0xFFABB2BF, 0xFF454A56}},
    {"dracula", {0xFF333245, 0xFF282A36, 0x3FBD93F9, 0xFF303341, 0xFFF8F8F2, 0xFFA8B2D1, 0xFF40424F, 0xFF393B48, 0xFF3F414E, 0xFFBD93F9, 0x28BD93F9, 0xFFC29DF8, 0x8C000000, 0x5B303341, 0xB2303341, 0x8C101015, 0xFF585A64, 0xFF76777E, 0xFF99CDE7, 0xFFBD93F9, 0xFFF8F8F2, 0xFF585A64}},
    {"monokai", {0xFF313622, 0xFF272822, 0x3FA6E22E, 0xFF30312A, 0xFFF8F8F2, 0xFFB5B6A9, 0xFF40403A, 0xFF393933, 0xFF3F3F39, 0xFFA6E22E, 0x28A6E22E, 0xFFA6E22E, 0x8C000000, 0x5B30312A, 0xB230312A, 0x8C0F100D, 0xFF585852, 0xFF767670, 0xFF8DC7CC, 0xFFA6E22E, 0xFFF8F8F2, 0xFF585852}},
    {"gruvbox-light", {0xFFEFE9C0, 0xFFFBF1C7, 0x4C427B58, 0xFFF9F5D7, 0xFF3C3836, 0xFF60564F, 0xFFE9E5CA, 0xFFF0ECCF, 0xFFEAE6CA, 0xFF427B58, 0x28427B58, 0xFF406D51, 0x28756F61, 0x5BF9F5D7, 0xB2F9F5D7, 0x4C3E3C31, 0xFFD3CFB6, 0xFFB6B29E, 0xFF335E63, 0xFF427B58, 0xFF3C3836, 0xFFD3CFB6}},
    {"gruvbox-dark", {0xFF30342E, 0xFF282828, 0x3F8EC07C, 0xFF32302F, 0xFFEBDBB2, 0xFFBDAE93, 0xFF403D39, 0xFF3A3734, 0xFF3F3C38, 0xFF8EC07C, 0x288EC07C, 0xFF8EC07C, 0x8C000000, 0x5B32302F, 0xB232302F, 0x8C101010, 0xFF575249, 0xFF726B5C, 0xFFDBB561, 0xFF8EC07C, 0xFFEBDBB2, 0xFF575249}},
    {"naysayer", {0xFF152E30, 0xFF052329, 0x3FD8B488, 0xFF0B3039, 0xFFD0C0A0, 0xFFB1A489, 0xFF1A3B41, 0xFF13363D, 0xFF193A40, 0xFFD8B488, 0x28D8B488, 0xFFD8B488, 0x8C000000, 0x5B0B3039, 0xB20B3039, 0x8C020E10, 0xFF324C4D, 0xFF4F625D, 0xFF78AA94, 0xFFD8B488, 0xFFD0C0A0, 0xFF324C4D}},
    {"sorvo-light", {0xFFF2E9E1, 0xFFF7F4EE, 0x4CAC4D24, 0xFFFFFCF7, 0xFF272522, 0xFF5C554A, 0xFFEDEAE5, 0xFFF5F2ED, 0xFFEEEBE7, 0xFFAC4D24, 0x28AC4D24, 0xFFAC4D24, 0x2865635F, 0x5BFFFCF7, 0xB2FFFCF7, 0x4C3D3D3B, 0xFFD3D1CC, 0xFFB3B0AC, 0xFF4C7364, 0xFFAC4D24, 0xFF272522, 0xFFD3D1CC}},
    {"sorvo-dark", {0xFF25221F, 0xFF18191C, 0x3FBE8B45, 0xFF27292E, 0xFFE2E0DB, 0xFFAAA8A4, 0xFF35373B, 0xFF2F3135, 0xFF35363A, 0xFFBE8B45, 0x28BE8B45, 0xFFC59C63, 0x8C000000, 0x5B27292E, 0xB227292E, 0x8C09090B, 0xFF4C4D50, 0xFF68696A, 0xFF739C91, 0xFFBE8B45, 0xFFE2E0DB, 0xFF4C4D50}},
    {"fenwix-light", {0xFFEEE9EB, 0xFFF7F4EE, 0x4C6544C7, 0xFFFFFDF8, 0xFF25212B, 0xFF625C67, 0xFFEDEBE7, 0xFFF5F3EE, 0xFFEEECE8, 0xFF6544C7, 0x286544C7, 0xFF6544C7, 0x28646065, 0x5BFFFDF8, 0xB2FFFDF8, 0x4C3D3D3B, 0xFFD3D1CF, 0xFFB2B0B0, 0xFF5A468D, 0xFF6544C7, 0xFF25212B, 0xFFD3D1CF}},
    {"fenwix-dark", {0xFF181830, 0xFF10131F, 0x3F7C5CFF, 0xFF202638, 0xFFF3F6FF, 0xFFAEB8CE, 0xFF303647, 0xFF292F40, 0xFF2F3546, 0xFF7C5CFF, 0x287C5CFF, 0xFFA692FF, 0x8C000000, 0x5B202638, 0xB2202638, 0x8C06070C, 0xFF4A4F5F, 0xFF696E7D, 0xFFA199E6, 0xFF7C5CFF, 0xFFF3F6FF, 0xFF4A4F5F}},
};

// Pointer-to-member table that turns a slot index into a Derived_Palette field. Its order must
// match the columns of golden_derived. In every golden row, slot 19 (accent_again) holds the same
// value as slot 9, and slot 21 holds the same value as slot 16.
constexpr ui::Color ui::Derived_Palette::*derived_slots[] = {
    &ui::Derived_Palette::tint,          &ui::Derived_Palette::background,   &ui::Derived_Palette::accent_wash,
    &ui::Derived_Palette::surface,       &ui::Derived_Palette::text_hi,      &ui::Derived_Palette::text_low,
    &ui::Derived_Palette::border_subtle, &ui::Derived_Palette::bg_hover,     &ui::Derived_Palette::bg_active,
    &ui::Derived_Palette::accent,        &ui::Derived_Palette::accent_faint, &ui::Derived_Palette::accent_ink,
    &ui::Derived_Palette::shadow,        &ui::Derived_Palette::glass,        &ui::Derived_Palette::surface_veil,
    &ui::Derived_Palette::scrim,         &ui::Derived_Palette::extra_4,      &ui::Derived_Palette::extra_1,
    &ui::Derived_Palette::extra_2,       &ui::Derived_Palette::accent_again, &ui::Derived_Palette::extra_3,
    &ui::Derived_Palette::extra_4_again,
};
// The thirteen Palette fields, in the slot order of the Golden_Source rows from the included
// golden file.
constexpr ui::Color ui::Palette::*source_slots[] = {
    &ui::Palette::tint,   &ui::Palette::background, &ui::Palette::accent_wash, &ui::Palette::surface,
    &ui::Palette::text,   &ui::Palette::text_muted, &ui::Palette::accent,      &ui::Palette::shadow,
    &ui::Palette::glass,  &ui::Palette::extra_1,    &ui::Palette::extra_2,     &ui::Palette::extra_3,
    &ui::Palette::extra_4,
};

// Linear scan of the catalogue. An id that is not listed gets Unknown, so palette_source is then
// called with an unknown appearance.
ui::System_Appearance appearance_of(std::string_view id) {
  for (const ui::Theme_Entry& e : ui::theme_catalogue())
    if (e.id == id) return e.appearance;
  return ui::System_Appearance::Unknown;
}

// Each golden source is rebuilt from its id and the appearance the catalogue gives it, then
// compared field by field.
TEST(ThemeApply, SeedRulesGiveTheGoldenSources) {
  for (const Golden_Source& g : golden_sources) {
    ui::Palette p = palette_source(g.id, appearance_of(g.id));
    // The bound 13 is the length of source_slots. Adding a source field means growing both this
    // bound and the golden rows.
    for (int i = 0; i < 13; ++i) EXPECT_EQ(p.*source_slots[i], g.slots[i]) << g.id << " slot " << i;
  }
}

TEST(ThemeApply, EveryPaletteDerivesItsGoldenValues) {
  ASSERT_EQ(std::size(golden_derived), ui::theme_catalogue().size());
  for (const Golden_Derived& g : golden_derived) {
    // Derivation starts from the same source that the previous test pins down, so a mismatch here
    // comes from theme_derive and not from the seeding.
    ui::Derived_Palette d = ui::theme_derive(palette_source(g.id, appearance_of(g.id)));
    for (int i = 0; i < 22; ++i) EXPECT_EQ(d.*derived_slots[i], g.slots[i]) << g.id << " slot " << i;
    // Status tones: Other, Proposed, Ready, In_Progress (the accent), Done, Canceled (as Other).
    EXPECT_EQ(palette_tone(d, Status_Tone::In_Progress), d.accent) << g.id;
    // Canceled has no tone of its own; it reuses Other's, for every palette.
    EXPECT_EQ(palette_tone(d, Status_Tone::Canceled), palette_tone(d, Status_Tone::Other)) << g.id;
  }
}

// Uses the dark row of golden_derived. card is slot 3 (surface), backdrop_bottom is slot 1
// (background), and ember is slot 9 (accent).
TEST(ThemeApply, PaletteNamesReadTheirSlots) {
  ui::Derived_Palette d = ui::theme_derive(palette_source("dark", ui::System_Appearance::Dark));
  EXPECT_EQ(palette::card(d), 0xFF1F1C19u);
  EXPECT_EQ(palette::backdrop_bottom(d), 0xFF101215u);
  EXPECT_EQ(palette::ember(d), 0xFFFF7A3Du);
  EXPECT_EQ(palette::ink2(d), palette::ink_soft(d));
  EXPECT_EQ(palette::rule(d), palette::edge(d));
  EXPECT_EQ(palette::well_edge(d), palette::card_glass(d));
  // Colours keep alpha in the top byte, so shifting right by 24 leaves the alpha. 178 is 0xB2, the
  // alpha of the dark row's surface_veil slot; 40 is 0x28, the alpha of its accent_faint slot.
  EXPECT_EQ(palette::card_glass(d) >> 24, 178u);
  EXPECT_EQ(palette::ember_glow(d) >> 24, 40u);
}

TEST(ThemeApply, DefaultSourcesAreHandMade) {
  ui::Palette light = palette_source("light", ui::System_Appearance::Light);
  EXPECT_EQ(light.tint, 0xFFF4ECE4u);
  EXPECT_EQ(light.extra_4, 0xFFD4CEC6u);
  ui::Palette dark = palette_source("dark", ui::System_Appearance::Dark);
  // This hand-made glass value reappears unchanged as slot 13 of the dark derived row, one of the
  // pass-through slots.
  EXPECT_EQ(dark.glass, 0x04FFFFFFu);
  EXPECT_EQ(dark.shadow, 0x8C000000u);
}

// Each test gets a fresh Driver and App_State. apply() writes both d.ctx.theme and the global
// app_palette, and the tests read both.
struct Apply_Test : ::testing::Test {
  ui_test::Driver d;
  App_State state;
  void apply() { appearance_apply(&d.ctx, state); }
};

TEST_F(Apply_Test, PaletteResolution) {
  struct Case {
    const char* name;
    bool follow;
    ui::System_Appearance system, manual;
    const char *light, *dark;
    ui::Color bg_app;  // the resolved palette's backdrop_bottom
  } cases[] = {
      {"system unknown is light", true, ui::System_Appearance::Unknown, ui::System_Appearance::Dark, "light", "dark",
       0xFFE7E9EC},
      {"system dark", true, ui::System_Appearance::Dark, ui::System_Appearance::Light, "light", "dark", 0xFF101215},
      {"manual dark", false, ui::System_Appearance::Light, ui::System_Appearance::Dark, "light", "monokai", 0xFF272822},
      {"a dark palette as the light one", false, ui::System_Appearance::Dark, ui::System_Appearance::Light, "dracula",
       "dark", 0xFFE7E9EC},
      {"unlisted", false, ui::System_Appearance::Unknown, ui::System_Appearance::Dark, "light", "nope", 0xFF101215},
      {"empty", false, ui::System_Appearance::Unknown, ui::System_Appearance::Light, "", "dark", 0xFFE7E9EC},
      {"seeded light", false, ui::System_Appearance::Unknown, ui::System_Appearance::Light, "gruvbox-light", "dark",
       0xFFFBF1C7},
  };
  // All cases share one state and one context. Each case sets all five appearance fields before
  // applying, so nothing carries over from the case before.
  for (const Case& c : cases) {
    state.appearance.follow_system = c.follow;
    state.system_appearance = c.system;
    state.appearance.manual_appearance = c.manual;
    state.appearance.light_palette = c.light;
    state.appearance.dark_palette = c.dark;
    apply();
    // Unknown, empty and mismatched choices all fall back to a default palette. "unlisted" lands
    // on the dark default's background, and "empty" and "dracula as light" land on the light
    // default's.
    EXPECT_EQ(d.ctx.theme.bg_app, c.bg_app) << c.name;
    // The context theme and the global palette must agree on the backdrop after every resolution.
    EXPECT_EQ(app_palette.background, c.bg_app) << c.name;
  }
}

// A default-constructed App_State resolves to the light default palette.
TEST_F(Apply_Test, LightDefaultFillsTheTheme) {
  apply();
  const ui::Theme& t = d.ctx.theme;
  // bg_app is slot 1 (background) of the light golden row. bg_ui and bg_subtle are both slot 3
  // (surface).
  EXPECT_EQ(t.bg_app, 0xFFE7E9ECu);
  EXPECT_EQ(t.bg_ui, 0xFFFFFDFAu);
  EXPECT_EQ(t.bg_subtle, 0xFFFFFDFAu);
  EXPECT_EQ(t.accent_solid, t.text_hi);
  EXPECT_EQ(t.text_hi, app_palette.text_hi);
  EXPECT_EQ(t.border_subtle, app_palette.border_subtle);
  EXPECT_EQ(t.bg_hover, app_palette.bg_hover);
  EXPECT_EQ(t.selection_bg, app_palette.bg_active);
  EXPECT_EQ(t.accent_text, app_palette.surface);
  // border_ui is not a palette slot; it is mixed as a quarter of the way from surface towards
  // text_hi.
  EXPECT_EQ(t.border_ui, ui::color_mix(app_palette.surface, app_palette.text_hi, 0.25f));
  // The light shadow slot 0x29503220 with its alpha raised to opaque. Opacity 0 keeps this overlay
  // shadow from showing.
  EXPECT_EQ(t.overlay_shadow.color, 0xFF503220u);
  EXPECT_EQ(t.overlay_shadow.spread, 12);
  EXPECT_EQ(t.overlay_shadow.offset_y, 30);
  EXPECT_EQ(t.overlay_shadow.opacity, 0.0f);
  EXPECT_EQ(t.surface_paint, glow_surface_paint);
  EXPECT_EQ(t.quake_top, 42);
  EXPECT_EQ(t.danger_hover, 0xFF982B38u);
  EXPECT_EQ(t.danger_text, 0xFFFFFDFAu);
  EXPECT_EQ(t.font_size[ui::Spacing_Size::MD], 15);
  EXPECT_EQ(t.radius[ui::Spacing_Size::XXL], 28);
  EXPECT_EQ(t.padding[ui::Spacing_Size::XS], 2);
  EXPECT_EQ(t.text_fonts[ui::Text_Style::Code].face, renderer::Face::Mono);
  EXPECT_EQ(t.syntax[ui::Syntax_Role::Keyword], 0xFF6B4A9Eu);  // the light set
}

// theme_fill chooses the syntax set and danger_text from the backdrop luminance alone. Each half
// of the test sets a surface of the opposite lightness to show that the surface is ignored.
TEST_F(Apply_Test, SyntaxSetFollowsTheBackdropAlone) {
  ui::Derived_Palette p = app_palette;
  ui::Theme t;
  p.background = 0xFF808080;  // luminance 0.502: light
  p.surface = 0xFF000000;     // a dark card does not matter
  theme_fill(t, p);
  EXPECT_EQ(t.syntax[ui::Syntax_Role::Keyword], 0xFF6B4A9Eu);
  // On a light backdrop danger_text is black; it flips to white at the same threshold as the
  // syntax set.
  EXPECT_EQ(t.danger_text, 0xFF000000u);
  p.background = 0xFF7F7F7F;  // just below 0.5: dark
  p.surface = 0;
  theme_fill(t, p);
  EXPECT_EQ(t.syntax[ui::Syntax_Role::Keyword], 0xFFBEA5E8u);
  EXPECT_EQ(t.danger_text, 0xFFFFFFFFu);
}

// appearance_apply also sets the global paint_state values that value pills read.
TEST_F(Apply_Test, ValueColourGlobals) {
  state.value_colors = Value_Colors::Pills;
  apply();
  EXPECT_EQ(paint_state().value_colors_mode, Value_Colors::Pills);
  EXPECT_EQ(paint_state().value_base_hue, -1);  // not matching the palette
  state.value_colors_match = true;
  state.appearance.light_palette = "solarized-light";
  apply();
  // With matching on, the base hue is taken from the colour halfway between the palette's tint and
  // its background.
  ui::Color mid = ui::color_mix(app_palette.tint, app_palette.background, 0.5f);
  EXPECT_EQ(paint_state().value_base_hue, value_base_hue_of(mid));
  // Grey backdrops (saturation below 8) give no base hue.
  EXPECT_EQ(value_base_hue_of(0xFF808080), -1);
  // A dark grey gives no hue either, whatever its lightness.
  EXPECT_EQ(value_base_hue_of(0xFF282828), -1);
}

// golden_hues comes from the included golden file. A negative hue there marks a colour that must
// give -1.
TEST(ValueBaseHue, MatchesThePublishedConversionNearSaturation8) {
  int hues = 0;
  for (const Golden_Hue& g : golden_hues) {
    double got = value_base_hue_of(g.color);
    if (g.hue < 0) {
      EXPECT_EQ(got, -1) << std::hex << g.color << " saturation " << g.saturation;
    } else {
      ++hues;
      // Every hue that is given must agree with the reference to within 1e-7.
      EXPECT_NEAR(got, g.hue, 1e-7) << std::hex << g.color << " saturation " << g.saturation;
    }
  }
  // Guards against a golden table that is mostly grey entries and so would test little of the hue
  // path.
  EXPECT_GT(hues, 100);
  // White and black give no hue, like the greys.
  EXPECT_EQ(value_base_hue_of(0xFFFFFFFF), -1);
  EXPECT_EQ(value_base_hue_of(0xFF000000), -1);
}

// ---- painters

struct Paint_Test : ::testing::Test {
  // Owns the renderer, frame and theme that painter() points at. The commands() accessor reads
  // what the painters recorded.
  ui_test::Driver d;
  // Rects here are {left, right, top, bottom}, so the clip is 400 by 300 px.
  ui::Painter painter() {
    ui::Painter p;
    p.renderer = &d.renderer;
    p.frame = &d.frame;
    p.theme = &d.ctx.theme;
    p.clip = {0, 400, 0, 300};
    return p;
  }
  const std::vector<renderer::Command>& commands() const { return d.frame.prepared.commands; }
  // Applying a default App_State loads the light palette into app_palette. The expected colours in
  // these tests come from that palette.
  void SetUp() override {
    App_State s;
    appearance_apply(&d.ctx, s);
    d.frame.prepared.commands.clear();
    paint_state().shadow_strength = 1;
  }
  // The tests change the global paint_state, so it is reset after each one to keep other tests
  // unaffected.
  void TearDown() override { paint_state_reset(); }
};

TEST_F(Paint_Test, ShadowedFill) {
  // A 100 by 60 rect with radius 12, a white fill and a shadow size of 16.
  shadowed_fill_paint(painter(), {10, 110, 20, 80}, 12, 0xFFFFFFFF, 16);
  ASSERT_EQ(commands().size(), 2u);
  const renderer::Command& s = commands()[0];
  EXPECT_EQ(s.kind, renderer::Command_Kind::Shadow);
  EXPECT_EQ(s.line_width, 8.0f);
  EXPECT_EQ(s.y2, 4);
  EXPECT_EQ(s.font_size, 2.0f);
  EXPECT_EQ(s.x2, 1);
  // The light default's shadow has alpha 0x29 = 41: layers at 1.5 a and 0.6 a.
  EXPECT_EQ(s.primary_color, 0x3D503220u);
  EXPECT_EQ(s.secondary_color, 0x18503220u);
  // The shadow is recorded before the fill, so it lies underneath the card.
  EXPECT_EQ(commands()[1].kind, renderer::Command_Kind::Rounded_Rect);
  // The frame's alpha is back at 1 after painting, so the shadow's alpha does not carry over to
  // later commands.
  EXPECT_EQ(d.frame.alpha, 1.0f);

  // Each case turns the shadow off in a different way: zero size, zero strength, or a fully
  // transparent shadow colour.
  struct Case {
    const char* name;
    int64_t size;
    float strength;
    ui::Color shadow;
  } only_fill[] = {{"size 0", 0, 1, 0x29503220}, {"strength 0", 16, 0, 0x29503220}, {"clear shadow", 16, 1, 0x00503220}};
  for (const Case& c : only_fill) {
    d.frame.prepared.commands.clear();
    paint_state().shadow_strength = c.strength;
    // The global shadow colour is restored before the assertion, so a failing case does not leave
    // it changed for the cases and tests after it.
    ui::Color saved = app_palette.shadow;
    app_palette.shadow = c.shadow;
    shadowed_fill_paint(painter(), {10, 110, 20, 80}, 12, 0xFFFFFFFF, c.size);
    app_palette.shadow = saved;
    ASSERT_EQ(commands().size(), 1u) << c.name;
    EXPECT_EQ(commands()[0].kind, renderer::Command_Kind::Rounded_Rect) << c.name;
  }
  // A lowered strength scales the shadow only.
  d.frame.prepared.commands.clear();
  paint_state().shadow_strength = 0.5f;
  shadowed_fill_paint(painter(), {10, 110, 20, 80}, 12, 0xFFFFFFFF, 16);
  ASSERT_EQ(commands().size(), 2u);
  // Strength 0.5 appears as the alpha of the shadow command only; the fill keeps alpha 1.
  EXPECT_EQ(commands()[0].alpha, 0.5f);
  EXPECT_EQ(commands()[1].alpha, 1.0f);
}

TEST_F(Paint_Test, StatusMark) {
  // The mark is a 9 px dot. Its top is 50 - 4 = 46, which centres it on y, while x is its left
  // edge. Radius 4 makes the square round.
  status_mark_paint(painter(), 30, 50, Status_Tone::Ready);
  ASSERT_EQ(commands().size(), 1u);
  const renderer::Command& c = commands()[0];
  EXPECT_EQ(c.x, 30);
  EXPECT_EQ(c.y, 46);
  EXPECT_EQ(c.width, 9);
  EXPECT_EQ(c.height, 9);
  EXPECT_EQ(c.radius, 4);
  // The Ready tone equals the extra_2 slot of the light golden row.
  EXPECT_EQ(c.primary_color, 0xFF7192A8u);
  ui::Color saved = app_palette.extra_1;
  app_palette.extra_1 = 0;
  status_mark_paint(painter(), 30, 50, Status_Tone::Proposed);
  app_palette.extra_1 = saved;
  // With Proposed's colour set to zero, the painter records nothing, so the count stays 1.
  EXPECT_EQ(commands().size(), 1u);
}

TEST_F(Paint_Test, Surfaces) {
  // A selection is a single rounded rect in bg_active with radius 12, and it has no shadow.
  glow_surface_paint(painter(), {0, 200, 0, 100}, ui::Surface_Kind::Selection);
  ASSERT_EQ(commands().size(), 1u);
  EXPECT_EQ(commands()[0].radius, 12);
  EXPECT_EQ(commands()[0].primary_color, app_palette.bg_active);

  d.frame.prepared.commands.clear();
  glow_surface_paint(painter(), {0, 200, 0, 100}, ui::Surface_Kind::Popup);
  // A popup is recorded as shadow, fill and then outline, so the border_subtle edge is drawn over
  // the card.
  ASSERT_EQ(commands().size(), 3u);
  EXPECT_EQ(commands()[0].kind, renderer::Command_Kind::Shadow);
  EXPECT_EQ(commands()[2].kind, renderer::Command_Kind::Rounded_Outline);
  EXPECT_EQ(commands()[2].primary_color, app_palette.border_subtle);

  d.frame.prepared.commands.clear();
  glow_surface_paint(painter(), {10, 210, 20, 120}, ui::Surface_Kind::Dialog);
  ASSERT_EQ(commands().size(), 3u);
  const renderer::Command& glow = commands()[2];
  // For a dialog the third command is a radial glow. Its centre x, 110, is the middle of 10 to
  // 210, and its top is the rect's top.
  EXPECT_EQ(glow.kind, renderer::Command_Kind::Radial_Gradient);
  EXPECT_EQ(glow.y, 20);
  EXPECT_EQ(glow.height, 60);  // e = 120, h = 60
  EXPECT_FLOAT_EQ(glow.line_width, 120.0f);
  EXPECT_EQ(glow.line_start.x, 110.0f);
  EXPECT_FLOAT_EQ(glow.line_start.y, -40.0f);
  // 0x61 = 97; 97 / 255 x 0.55 x 255 = 53.35.
  EXPECT_EQ(glow.primary_color, 0x35FF965Fu);
  // The gradient fades to the same colour at alpha zero, so the glow has no hard edge.
  EXPECT_EQ(glow.secondary_color, 0x00FF965Fu);
  // A band too thin for the glow paints only the card.
  d.frame.prepared.commands.clear();
  // A rect only 1 px wide records two commands, one fewer than a full dialog.
  glow_surface_paint(painter(), {10, 11, 20, 120}, ui::Surface_Kind::Dialog);
  EXPECT_EQ(commands().size(), 2u);
}

}  // namespace
}  // namespace varnel
