/*
 * Turns the appearance settings into the window's colours. appearance_apply first picks Light or
 * Dark. It then resolves that appearance's palette id to a source palette, derives app_palette
 * from it, sets the paint state's value colour mode and base hue, and copies the derived colours
 * and fixed sizes into the context's theme. A source palette comes from the seed table of six
 * colours per theme, or from the built-in light or dark palette when no seed has the resolved id.
 * app_palette is shared state: palette_tone, glow_surface_paint and status_mark_paint read it
 * while painting, so appearance_apply must have run before they are used.
 */
#include "varnel/views/common/theme_apply.h"

#include <algorithm>
#include <cmath>

#include "renderer/command.h"
#include "varnel/app/app.h"
#include "varnel/app/settings.h"

namespace varnel {

// Written by appearance_apply and read by the painters below and through the palette:: names, so
// it holds the colours of the last appearance applied.
ui::Derived_Palette app_palette;

namespace {

using ui::Color;

// Fields in the order ember, ink, ink_soft, backdrop, ready, card.
struct Theme_Seed {
  // Compared with the id that palette_source resolves; the first seed with an equal id supplies
  // the palette.
  std::string_view id;
  Color ember, ink, ink_soft, backdrop, ready, card;
};

// Each row is an id followed by its six colours in the field order above; seed_source derives the
// remaining slots of a palette from them.
constexpr Theme_Seed seeds[] = {
    {"solarized-light", 0xFF217AB9, 0xFF073642, 0xFF4C5F65, 0xFFFDF6E3, 0xFF1E6CA4, 0xFFFFF9E9},
    {"solarized-dark", 0xFF3794D6, 0xFFB9C6C4, 0xFFA5B1B1, 0xFF002B36, 0xFF5EA9DE, 0xFF0A3E49},
    {"catppuccin-latte", 0xFF8839EF, 0xFF4C4F69, 0xFF595C73, 0xFFEFF1F5, 0xFF127379, 0xFFF5F6FA},
    {"catppuccin-mocha", 0xFFCBA6F7, 0xFFCDD6F4, 0xFFA6ADC8, 0xFF1E1E2E, 0xFF94E2D5, 0xFF242436},
    {"one-dark", 0xFF61AFEF, 0xFFABB2BF, 0xFFABB2BF, 0xFF282C34, 0xFF56B6C2, 0xFF2C313C},
    {"dracula", 0xFFBD93F9, 0xFFF8F8F2, 0xFFA8B2D1, 0xFF282A36, 0xFF8BE9FD, 0xFF303341},
    {"monokai", 0xFFA6E22E, 0xFFF8F8F2, 0xFFB5B6A9, 0xFF272822, 0xFF66D9EF, 0xFF30312A},
    {"gruvbox-light", 0xFF427B58, 0xFF3C3836, 0xFF60564F, 0xFFFBF1C7, 0xFF076678, 0xFFF9F5D7},
    {"gruvbox-dark", 0xFF8EC07C, 0xFFEBDBB2, 0xFFBDAE93, 0xFF282828, 0xFFFABD2F, 0xFF32302F},
    {"naysayer", 0xFFD8B488, 0xFFD0C0A0, 0xFFB1A489, 0xFF052329, 0xFF40B0A0, 0xFF0B3039},
    {"sorvo-light", 0xFFAC4D24, 0xFF272522, 0xFF5C554A, 0xFFF7F4EE, 0xFF3D917E, 0xFFFFFCF7},
    {"sorvo-dark", 0xFFBE8B45, 0xFFE2E0DB, 0xFFAAA8A4, 0xFF18191C, 0xFF3D917E, 0xFF27292E},
    {"fenwix-light", 0xFF6544C7, 0xFF25212B, 0xFF625C67, 0xFFF7F4EE, 0xFF5331B4, 0xFFFFFDF8},
    {"fenwix-dark", 0xFF7C5CFF, 0xFFF3F6FF, 0xFFAEB8CE, 0xFF10131F, 0xFF947BFF, 0xFF202638},
};

// In the slot order of ui::Palette: backdrop_top, backdrop_bottom,
// backdrop_glow, card, ink, ink_soft, ember, shadow, column, tone_proposed,
// tone_ready, tone_done, tone_other.
constexpr ui::Palette default_light{0xFFF4ECE4, 0xFFE7E9EC, 0x61FF965F, 0xFFFFFDFA, 0xFF22201D,
                                    0xFF6D6760, 0xFFEC5D22, 0x29503220, 0x5CFFFDFA, 0xFFB0A99F,
                                    0xFF7192A8, 0xFF3B3733, 0xFFD4CEC6};
constexpr ui::Palette default_dark{0xFF1C1612, 0xFF101215, 0x52BE501E, 0xFF1F1C19, 0xFFF1ECE6,
                                   0xFFA59D93, 0xFFFF7A3D, 0x8C000000, 0x04FFFFFF, 0xFFB0A99F,
                                   0xFF7192A8, 0xFFE6E0D8, 0xFF4A453F};

// Six syntax colours for each kind of background; theme_fill copies the chosen set into syntax
// slots 1 to 6, after the comment slot at 0.
constexpr Color syntax_dark[] = {0xFFBEA5E8, 0xFF8BCA9E, 0xFFE2AA73, 0xFF7BBEDC, 0xFF77C2C2, 0xFFDFB877};
constexpr Color syntax_light[] = {0xFF6B4A9E, 0xFF246C42, 0xFF914B1B, 0xFF1A6D8B, 0xFF186970, 0xFF805017};


// Whether the backdrop is dark chooses the weights: the tint mixes backdrop and ember with weight
// 0.08 on dark and 0.06 on light, the wash is ember at alpha 63 or 76, and the shadow is a fixed
// colour on dark but a faint ink and backdrop mix at alpha 40 on light.
ui::Palette seed_source(const Theme_Seed& s) {
  bool dark = ui::color_is_dark(s.backdrop);
  ui::Palette p;
  p.tint = ui::color_mix(s.backdrop, s.ember, dark ? 0.08f : 0.06f);
  p.background = s.backdrop;
  p.accent_wash = color_alpha(s.ember, dark ? 63 : 76);
  p.surface = s.card;
  p.text = s.ink;
  p.text_muted = s.ink_soft;
  p.accent = s.ember;
  p.shadow = dark ? 0x8C000000u : color_alpha(ui::color_mix(s.ink, s.backdrop, 0.3f), 40);
  p.glass = color_alpha(s.card, 91);
  // The tone slots: proposed mixes card and ink at 0.35, ready sits halfway between soft ink and
  // the seed's ready colour, done is plain ink, and other mixes card and ink at 0.2.
  p.extra_1 = ui::color_mix(s.card, s.ink, 0.35f);
  p.extra_2 = ui::color_mix(s.ink_soft, s.ready, 0.5f);
  p.extra_3 = s.ink;
  p.extra_4 = ui::color_mix(s.card, s.ink, 0.2f);
  return p;
}

// With follow_system set, the system's appearance wins, otherwise the manual choice; any value
// other than Dark counts as Light, so only Dark or Light comes back.
ui::System_Appearance appearance_of(const App_State& state) {
  const ui::Appearance_Preferences& a = state.appearance;
  if (a.follow_system)
    return state.system_appearance == ui::System_Appearance::Dark ? ui::System_Appearance::Dark
                                                                   : ui::System_Appearance::Light;
  return a.manual_appearance == ui::System_Appearance::Dark ? ui::System_Appearance::Dark
                                                            : ui::System_Appearance::Light;
}

}  // namespace

// Each tone maps to one derived slot; a value outside the listed tones falls through the switch to
// extra_4, the same colour as Other.
ui::Color palette_tone(const ui::Derived_Palette& p, Status_Tone tone) {
  switch (tone) {
    case Status_Tone::Other: return p.extra_4;
    case Status_Tone::Proposed: return p.extra_1;
    case Status_Tone::Ready: return p.extra_2;
    case Status_Tone::In_Progress: return p.accent_again;
    case Status_Tone::Done: return p.extra_3;
    case Status_Tone::Canceled: return p.extra_4_again;
  }
  return p.extra_4;
}

// Resolution takes two steps. theme_find checks the id against the default entries for this
// appearance, and an id it does not find takes the default entry at index 1 for Dark and index 0
// otherwise, because the bool comparison is the index. The resolved id is then looked up among the
// seeds, and an id with no seed gets the built-in default palette of the appearance.
ui::Palette palette_source(std::string_view id, ui::System_Appearance appearance) {
  const std::span<const ui::Theme_Entry> defaults = default_palette_entries();
  ui::Theme_Find_Result found = ui::theme_find(id, appearance, defaults);
  std::string_view resolved = found.found ? found.entry.id : defaults[appearance == ui::System_Appearance::Dark].id;
  for (const Theme_Seed& s : seeds)
    if (s.id == resolved) return seed_source(s);
  return appearance == ui::System_Appearance::Dark ? default_dark : default_light;
}

// Returns -1, which value_hue_pulled reads as no pull, for colours at the very ends of lightness
// or with HSLuv saturation under 8; a hue that comes back outside [0, 360) is treated as 0.
double value_base_hue_of(ui::Color color) {
  ui::Hsluv h = ui::hsluv_from_rgb(color);
  if (h.l > 99.9999999 || h.l < 1e-8 || h.s < 8) return -1;
  double hue = h.h;
  if (hue < 0 || hue >= 360) hue = 0;
  return hue;
}

// Most emphasis colours share text_hi: accent fill, selection text, focus ring, hover border and
// danger fill all use it, while accent text uses the surface colour. Every value not taken from
// the palette is fixed here, so filling twice from the same palette gives the same theme.
void theme_fill(ui::Theme& t, const ui::Derived_Palette& p) {
  t.bg_app = p.background;
  t.bg_subtle = p.surface;
  t.bg_ui = p.surface;
  t.bg_hover = p.bg_hover;
  t.bg_active = p.bg_active;
  t.border_subtle = p.border_subtle;
  t.border_ui = ui::color_mix(p.surface, p.text_hi, 0.25f);
  t.border_hover = p.text_hi;
  t.text_low = p.text_low;
  t.text_hi = p.text_hi;
  t.accent_solid = p.text_hi;
  t.selection_text = p.text_hi;
  t.focus_ring = p.text_hi;
  t.danger_solid = p.text_hi;
  t.accent_hover = ui::color_mix(p.text_hi, p.surface, 0.15f);
  t.accent_text = p.surface;
  t.selection_bg = p.bg_active;
  // The overlay shadow takes the palette shadow's colour at full alpha, whatever alpha the shadow
  // slot itself has.
  t.overlay_shadow = {color_alpha(p.shadow, 255), 12, 30, 0};
  t.surface_paint = glow_surface_paint;
  t.scrim = p.scrim;
  t.quake_top = 42;
  t.danger_hover = 0xFF982B38;
  // A surface value of 0 falls back to a fixed colour for danger text.
  t.danger_text = p.surface != 0 ? p.surface : 0xFFFFFFFFu;
  bool dark = ui::color_is_dark(p.background);
  // Comments get a mix of low text and background; the other six roles come from the set chosen by
  // the background's darkness.
  t.syntax[ui::Syntax_Role::Comment] = ui::color_mix(p.text_low, p.background, 0.15f);
  const Color* set = dark ? syntax_dark : syntax_light;
  for (int i = 0; i < 6; ++i) t.syntax.values[i + 1] = set[i];
  // Each scale has seven steps indexed by Spacing_Size; padding and gap use the same numbers.
  t.font_size = {{11, 12, 13, 15, 17, 20, 25}};
  using ui::Spacing_Size;
  // Five text fonts, each a face paired with a step of the font size scale above.
  t.text_fonts = {{
      {renderer::Face::Sans, Spacing_Size::MD},
      {renderer::Face::Sans_Bold, Spacing_Size::LG},
      {renderer::Face::Sans_Bold, Spacing_Size::XXL},
      {renderer::Face::Sans, Spacing_Size::XS},
      {renderer::Face::Mono, Spacing_Size::SM},
  }};
  t.padding = {{0, 2, 6, 10, 14, 20, 28}};
  t.gap = {{0, 2, 6, 10, 14, 20, 28}};
  t.radius = {{0, 7, 12, 18, 22, 26, 28}};
  t.animation_speed = 12.0f;
  t.caret_motion_disabled = false;
}

// The order matters: app_palette must be derived before the base hue is read from it and before
// theme_fill copies it. The base hue stays -1 unless value_colors_match is set; then it is the hue
// of the halfway mix of tint and background, which can still be -1 when that mix is too grey.
void appearance_apply(ui::Context* ctx, App_State& state) {
  ui::System_Appearance a = appearance_of(state);
  const std::string& id =
      a == ui::System_Appearance::Dark ? state.appearance.dark_palette : state.appearance.light_palette;
  app_palette = ui::theme_derive(palette_source(id, a));
  Paint_State& paint = paint_state();
  paint.value_colors_mode = state.value_colors;
  paint.value_base_hue = -1;
  if (state.value_colors_match) paint.value_base_hue = value_base_hue_of(ui::color_mix(app_palette.tint, app_palette.background, 0.5f));
  theme_fill(ctx->theme, app_palette);
}

// ---- painting

void glow_surface_paint(const ui::Painter& painter, ui::Rect rect, ui::Surface_Kind kind) {
  // Selection is a plain rounded fill and a popup is a shadowed fill with a one-pixel outline;
  // dialogs leave the switch and get a shadowed fill with a radial glow across their top.
  const ui::Derived_Palette& p = app_palette;
  const ui::Theme& theme = *painter.theme;
  switch (kind) {
    case ui::Surface_Kind::Selection:
      ui::paint_fill(painter, rect, p.bg_active, theme.radius[ui::Spacing_Size::SM]);
      return;
    case ui::Surface_Kind::Popup:
      shadowed_fill_paint(painter, rect, theme.radius[ui::Spacing_Size::MD], p.surface, 16);
      ui::paint_outline(painter, rect, 1, p.border_subtle, theme.radius[ui::Spacing_Size::MD]);
      return;
    case ui::Surface_Kind::Dialog: break;
  }
  shadowed_fill_paint(painter, rect, 24, p.surface, 30);
  // The glow is a circle of radius e = 0.6 w centred half a radius above the top edge at the
  // middle, clipped to a band 0.3 w tall. For w = 400, e = 240, the band is 120 tall and the
  // centre sits 120 above the top. The peak alpha is 55% of the wash's alpha, so a wash alpha of
  // 63 gives 34.
  int64_t w = rect.r - rect.l;
  float e = 0.6f * float(w);
  int64_t h = int64_t(e * 0.5f);
  uint32_t alpha = uint32_t(std::clamp(float(alpha_of(p.accent_wash)) / 255.0f * 0.55f, 0.0f, 1.0f) * 255.0f);
  // Nothing is drawn for an empty band or a fully clear wash.
  if (w <= 0 || h <= 0 || alpha == 0) return;
  ui::Rect band{rect.l, rect.r, rect.t, rect.t + h};
  ui::paint_clip(painter, band);
  renderer::Command c;
  c.kind = renderer::Command_Kind::Radial_Gradient;
  c.x = band.l;
  c.y = band.t;
  c.width = band.r - band.l;
  c.height = band.b - band.t;
  c.radius = 24;
  c.line_start = {float(rect.l) + 0.5f * float(w), float(rect.t) - 0.5f * e};
  c.line_width = e;
  c.primary_color = color_alpha(p.accent_wash, alpha);
  // The outer colour is the same wash at alpha 0, so only the transparency changes outward.
  c.secondary_color = color_alpha(p.accent_wash, 0);
  renderer::prepared_append(painter.frame, c);
}

// A 9-pixel rounded square from x, spanning y-4 to y+5 around the text's centre line; a tone whose
// colour is fully clear paints nothing.
void status_mark_paint(const ui::Painter& painter, int64_t x, int64_t y, Status_Tone tone) {
  ui::Color color = palette_tone(app_palette, tone);
  if (alpha_of(color) == 0) return;
  ui::paint_fill(painter, {x, x + 9, y - 4, y + 5}, color, 4);
}

}  // namespace varnel
