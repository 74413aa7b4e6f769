#pragma once
// The painting procedures the main window's rows, cards, panes, title strip
// and views share: the soft backdrop behind everything, rounded surfaces with
// a two-layer shadow, the accent glow, the hover and press tint, the round
// control surface, the copy chip, and the keyboard ring that glides from the
// previously focused card to the next. They append drawing commands through
// the toolkit's painter and keep no state except the glide's (paint_state.h).

#include <cstdint>
#include <string_view>
#include <vector>

#include "renderer/command.h"
#include "renderer/renderer.h"
#include "ui/box.h"
#include "ui/element.h"
#include "ui/paint.h"

namespace varnel {

// The fonts the rows, cards, headers and strips share, and the separator of
// their run-on texts.
inline constexpr ui::Text_Font sans_xs{renderer::Face::Sans, ui::Spacing_Size::XS};
inline constexpr ui::Text_Font sans_bold_xs{renderer::Face::Sans_Bold, ui::Spacing_Size::XS};
inline constexpr ui::Text_Font sans_bold_sm{renderer::Face::Sans_Bold, ui::Spacing_Size::SM};
inline constexpr ui::Text_Font sans_bold_md{renderer::Face::Sans_Bold, ui::Spacing_Size::MD};
inline constexpr ui::Text_Font mono_xs{renderer::Face::Mono, ui::Spacing_Size::XS};
inline constexpr ui::Text_Font mono_tiny{renderer::Face::Mono, ui::Spacing_Size::None};
inline constexpr std::string_view middle_dot = " \u00b7 ";

// The base colour moved toward `ink` by the element's hover (3.5 %) or press (7 %).
ui::Color card_tint(const ui::Element* e, ui::Color base);
// A rounded fill with a two-layer soft shadow of size `shadow_size`.
void shadowed_fill_paint(const ui::Painter& painter, ui::Rect rect, int64_t radius, ui::Color color,
                         int64_t shadow_size);
// A radial glow in `ember_glow` over the rectangle, centred at `centre` with
// gradient radius `g`, its alpha scaled by `strength`.
void glow_paint(const ui::Painter& painter, ui::Rect rect, int64_t radius, renderer::Vec2 centre, float g,
                float strength);
// The ember dot with its halo before a running task's text; (x, y) is its left, centre.
void point_marker_paint(const ui::Painter& painter, int64_t x, int64_t y);
// The window backdrop over `band`, painted only inside `clip`.
void gradient_band_paint(const ui::Painter& painter, ui::Rect band, ui::Rect clip);
// The paint receiver of the main window's top-level panel: the backdrop
// under every child except a pane split, which paints its own.
void children_paint(ui::Element* e, const ui::Painter& painter);
// A rounded surface of radius 28 in `surface` with a shadow of 16: the panes
// and the large panels of the home and timeline views.
void round_surface_paint(ui::Element* e, const ui::Painter& painter);
// A pill in `surface` with a shadow of 6 behind a group of toolbar controls
// (the filter row's two groups, the timeline's range and zoom).
void toolbar_panel_paint(ui::Element* e, const ui::Painter& painter);
// The round surface of the title strip's icon buttons; returns the glyph colour.
ui::Color control_surface_paint(ui::Element* e, const ui::Painter& painter);
// The keyboard focus ring of a pill-shaped control: 2 px of ink, 3 px
// outside its bounds, while the focus came from the keyboard.
void pill_focus_ring_paint(ui::Element* e, const ui::Painter& painter);
// A flat pill control: the hover and press tint of `control` over its
// bounds, then its keyboard ring.
void pill_tint_paint(ui::Element* e, const ui::Painter& painter);
// The keyboard ring of task rows and cards, gliding from the last ring.
void focus_glide_paint(ui::Element* e, const ui::Painter& painter, ui::Rect rect);
// The paint_post receiver of the top-level panel: forgets the last ring when
// no ring was painted in this frame.
void focus_glide_reset(ui::Element* e, const ui::Painter& painter);
// The copy chip's paint: the command (a std::string_view the box's user
// points at) in the code face and "Copy" at the right.
void command_chip_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx);

// The focus ring shows on this element: it holds the focus, and the focus
// came from the keyboard.
bool focused_from_keyboard(const ui::Element* e);
// A 2-px style ring: one Rounded_Outline command of the rectangle itself.
void outline_append(const ui::Painter& painter, ui::Rect rect, float line_width, ui::Color color, int64_t radius);
// A seed made from any key the way the toolkit makes its root seed, so a
// motion track can follow a key across views.
int64_t key_seed(std::string_view key);
// A text's width in a font (face and size index of the theme); 0 for no text.
int64_t text_font_width(ui::Context* ctx, ui::Text_Font font, std::string_view text);
// Where a text of ASCII may break between words and its width there, up to
// the first wider than `limit` (renderer::text_word_widths); false when the
// text or the font is not measured so.
bool text_font_word_widths(ui::Context* ctx, ui::Text_Font font, std::string_view text, int64_t limit,
                           std::vector<renderer::Word_End>* ends);
// About the advance of each start of a text, unshaped and unrounded, up to
// the first wider than `limit` (renderer::text_advances_unshaped).
void text_font_advances_unshaped(ui::Context* ctx, ui::Text_Font font, std::string_view text, double limit,
                                 std::vector<double>* advances);
// Half the shorter side: the largest corner radius a rectangle takes.
int64_t shorter_half(ui::Rect r);
// A painter whose clip is narrowed to the rectangle (within its own).
ui::Painter painter_clipped(const ui::Painter& painter, ui::Rect rect);
// Makes the box a button: activated by a click, Space or Enter, with the hand
// cursor, inspected as a button named `name` (activatable while enabled).
void box_activatable(ui::Box* box, std::string_view name, bool enabled = true);
// A frame-arena copy of a text for the user record of a box whose paint
// procedure reads it.
// `text` copied into the frame arena: element texts must live through the pass.
std::string_view frame_text(ui::Context* ctx, std::string_view text);
// A number as decimal text in the frame's arena; made for every row of every
// pass, so without formatting machinery.
std::string_view frame_number(ui::Context* ctx, int64_t n);
std::string_view* frame_text_record(ui::Context* ctx, std::string_view text, std::string_view key);
// The colour with its alpha replaced.
constexpr ui::Color color_alpha(ui::Color c, uint32_t alpha) { return (c & 0x00FFFFFFu) | (alpha << 24); }
constexpr uint32_t alpha_of(ui::Color c) { return c >> 24; }

}  // namespace varnel
