#pragma once
// Theme application: turns the user's appearance choice into the palette
// every painter of the main window reads and into the UI context's theme,
// and paints the theme's surfaces (dialog glow, popups, selection) and the
// status mark before task titles.

#include <cstdint>
#include <span>

#include "ui/context.h"
#include "ui/paint.h"
#include "ui/theme.h"
#include "varnel/app/paint_state.h"
#include "varnel/store/task.h"
#include "varnel/views/common/paint_helpers.h"

namespace varnel {

struct App_State;
enum class Value_Colors : uint8_t;

// The main window's palette. The source's thirteen slots are, in order:
// backdrop_top = tint, backdrop_bottom = background, backdrop_glow =
// accent_wash, card = surface, ink = text, ink_soft = text_muted, ember =
// accent, shadow, column = glass, tone_proposed = extra_1, tone_ready =
// extra_2, tone_done = extra_3, tone_other = extra_4. The derived record's
// names follow from them: ink = text_hi, ink_soft = text_low, edge =
// border_subtle, control = bg_hover, control_active = bg_active, ember_glow =
// accent_faint, ember_ink = accent_ink, card_glass = surface_veil.
extern ui::Derived_Palette app_palette;

// The main window's colour names for the palette slots, read from
// `app_palette` unless another palette is given.
namespace palette {
#define VARNEL_PALETTE_NAME(name, slot) \
  inline ui::Color name(const ui::Derived_Palette& p = app_palette) { return p.slot; }
VARNEL_PALETTE_NAME(backdrop_top, tint)
VARNEL_PALETTE_NAME(backdrop_bottom, background)
VARNEL_PALETTE_NAME(backdrop_glow, accent_wash)
VARNEL_PALETTE_NAME(card, surface)
VARNEL_PALETTE_NAME(ink, text_hi)
VARNEL_PALETTE_NAME(ink_soft, text_low)
VARNEL_PALETTE_NAME(edge, border_subtle)
VARNEL_PALETTE_NAME(control, bg_hover)
VARNEL_PALETTE_NAME(control_active, bg_active)
VARNEL_PALETTE_NAME(ember, accent)
VARNEL_PALETTE_NAME(ember_glow, accent_faint)
VARNEL_PALETTE_NAME(ember_ink, accent_ink)
VARNEL_PALETTE_NAME(shadow, shadow)
VARNEL_PALETTE_NAME(column, glass)
VARNEL_PALETTE_NAME(card_glass, surface_veil)
VARNEL_PALETTE_NAME(scrim, scrim)
// The same slots under the names some views use.
VARNEL_PALETTE_NAME(ink2, text_low)
VARNEL_PALETTE_NAME(rule, border_subtle)
VARNEL_PALETTE_NAME(wash, bg_hover)
VARNEL_PALETTE_NAME(shade, bg_active)
VARNEL_PALETTE_NAME(well, glass)
VARNEL_PALETTE_NAME(well_edge, surface_veil)
#undef VARNEL_PALETTE_NAME
}  // namespace palette

// The colour of a status tone in a derived palette.
ui::Color palette_tone(const ui::Derived_Palette& p, Status_Tone tone);

// The source of a palette id as resolved for an appearance (Light or Dark).
ui::Palette palette_source(std::string_view id, ui::System_Appearance appearance);
// The HSLuv hue of a colour when it is saturated enough to lead the value
// colours (saturation 8 or more, lightness strictly inside 0..100), else -1.
double value_base_hue_of(ui::Color color);
void appearance_apply(ui::Context* ctx, App_State& state);
// Fills the theme from a derived palette.
void theme_fill(ui::Theme& theme, const ui::Derived_Palette& p);

void glow_surface_paint(const ui::Painter& painter, ui::Rect rect, ui::Surface_Kind kind);
void status_mark_paint(const ui::Painter& painter, int64_t x, int64_t y, Status_Tone tone);

}  // namespace varnel
