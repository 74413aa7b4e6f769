/*
 * Implements the shared painting helpers by building renderer commands over rectangles and
 * appending them to the painter's frame, with a clip set before each so that soft effects stay
 * inside a chosen area. Several helpers skip a command whose rectangle is empty or whose colour is
 * fully transparent. One process-wide Paint_State holds the shadow strength and the focus glide:
 * focus_glide_paint records the ring it drew, and focus_glide_reset forgets it on a frame where
 * none was drawn. The other helpers measure text in theme fonts, tint surfaces by hover and press,
 * and copy texts and numbers into the frame arena.
 */
#include "varnel/views/common/paint_helpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "renderer/shadow.h"
#include "ui/context.h"
#include "ui/motion.h"
#include "ui/widget.h"
#include "varnel/app/app.h"
#include "varnel/app/paint_state.h"
#include "varnel/views/common/panes.h"
#include "varnel/views/common/theme_apply.h"

namespace varnel {

using namespace palette;

// A function-local static, so the process has one state, made on first use; paint_state_reset
// swaps in a default-constructed one.
Paint_State& paint_state() {
  static Paint_State state;
  return state;
}

void paint_state_reset() { paint_state() = Paint_State{}; }

bool focused_from_keyboard(const ui::Element* e) { return ui::element_shows_focus_ring(e); }

ui::Painter painter_clipped(const ui::Painter& painter, ui::Rect rect) {
  ui::Painter p = painter;
  p.clip = ui::rect_intersect(painter.clip, rect);
  return p;
}

namespace {

// Only the kind and the rectangle, as origin and size, are set; every other field keeps Command's
// defaults for the caller to fill.
renderer::Command command_over(renderer::Command_Kind kind, ui::Rect r) {
  renderer::Command c;
  c.kind = kind;
  c.x = r.l;
  c.y = r.t;
  c.width = r.r - r.l;
  c.height = r.b - r.t;
  return c;
}

ui::Rect grown(ui::Rect r, int64_t n) { return {r.l - n, r.r + n, r.t - n, r.b + n}; }

}  // namespace

// For a 100 × 40 rectangle this is 20, the radius that rounds its ends fully.
int64_t shorter_half(ui::Rect r) { return std::min(r.r - r.l, r.b - r.t) / 2; }

int64_t text_font_width(ui::Context* ctx, ui::Text_Font font, std::string_view text) {
  if (text.empty()) return 0;
  return renderer::text_size(ctx->renderer, font.face, text, float(ctx->theme.font_size[font.size])).width;
}

bool text_font_word_widths(ui::Context* ctx, ui::Text_Font font, std::string_view text, int64_t limit,
                           std::vector<renderer::Word_End>* ends) {
  return renderer::text_word_widths(ctx->renderer, font.face, text, float(ctx->theme.font_size[font.size]), limit,
                                    ends);
}

void text_font_advances_unshaped(ui::Context* ctx, ui::Text_Font font, std::string_view text, double limit,
                                 std::vector<double>* advances) {
  renderer::text_advances_unshaped(ctx->renderer, font.face, text, float(ctx->theme.font_size[font.size]), limit,
                                   advances);
}

int64_t key_seed(std::string_view key) {
  // The key's hash plus a fixed constant goes through ui::id_mix, so the same key gives the same
  // seed in every view and pass.
  return int64_t(ui::id_mix(ui::element_key_hash(key) + 0x9E3779B97F4A7C15ull));
}

void outline_append(const ui::Painter& painter, ui::Rect rect, float line_width, ui::Color color, int64_t radius) {
  if (ui::rect_empty(rect) || alpha_of(color) == 0) return;
  // The clip is the rectangle grown by one pixel on each side, which leaves room for the stroke
  // along its edge.
  ui::paint_clip(painter, grown(rect, 1));
  renderer::Command c = command_over(renderer::Command_Kind::Rounded_Outline, rect);
  c.line_width = line_width;
  c.radius = radius;
  c.primary_color = color;
  renderer::prepared_append(painter.frame, c);
}

ui::Color card_tint(const ui::Element* e, ui::Color base) {
  // Full hover gives t = 0.035 and full press 0.07; the larger wins, so pressing a hovered card
  // doubles the tint.
  float t = std::clamp(std::max(ui::hover_level(e) * 0.035f, ui::press_level(e) * 0.07f), 0.0f, 1.0f);
  return ui::color_mix(base, ink(), t);
}

void shadowed_fill_paint(const ui::Painter& painter, ui::Rect rect, int64_t radius, ui::Color color,
                         int64_t shadow_size) {
  renderer::Frame* frame = painter.frame;
  float strength = paint_state().shadow_strength;
  // The shadow is skipped for a zero size, a zero strength or no frame; the fill at the end is
  // painted in every case.
  if (shadow_size != 0 && strength > 0 && frame) {
    float saved = frame->alpha;
    // The frame alpha is scaled by the strength only while the shadow command is appended and is
    // restored afterwards, so the fill keeps its own alpha.
    frame->alpha *= strength;
    float a = float(alpha_of(shadow())) / 255.0f;
    // The two layers take 1.5× (capped at 1) and 0.6× of the theme shadow's alpha; a shadow alpha
    // of 200 gives 255 and about 120.
    float a1 = std::clamp(std::min(1.5f * a, 1.0f), 0.0f, 1.0f);
    float a2 = std::clamp(0.6f * a, 0.0f, 1.0f);
    uint32_t alpha1 = uint32_t(a1 * 255.0f), alpha2 = uint32_t(a2 * 255.0f);
    if (!ui::rect_empty(rect) && (alpha1 > 0 || alpha2 > 0)) {
      // For shadow_size 16 the wide layer gets b1 = 8 and d1 = 4; the tight layer always gets b2 =
      // 2 and d2 = 1.
      float b1 = float(shadow_size) / 2.0f, b2 = 2.0f;
      int64_t d1 = shadow_size / 4, d2 = 1;
      float scale = frame->scale > 0 ? frame->scale : 1.0f;
      int64_t e1 = renderer::shadow_extent(b1, scale), e2 = renderer::shadow_extent(b2, scale);
      int64_t side = std::max(e1, e2) + 1;
      // The clip reaches past each side by the larger layer extent plus one, less far above and
      // further below because the wide layer sits d1 lower.
      ui::paint_clip(painter, {rect.l - side, rect.r + side, rect.t - std::max(e1 + 1 - d1, e2),
                               rect.b + std::max(d1 + e1 + 1, e2 + 2)});
      renderer::Command c = command_over(renderer::Command_Kind::Shadow, rect);
      c.radius = radius;
      // The Shadow command carries the wide layer's b1 and d1 in line_width and y2, the tight
      // layer's b2 and d2 in font_size and x2, and their colours as primary and secondary.
      c.line_width = b1;
      c.y2 = d1;
      c.primary_color = color_alpha(shadow(), alpha1);
      c.font_size = b2;
      c.x2 = d2;
      c.secondary_color = color_alpha(shadow(), alpha2);
      renderer::prepared_append(frame, c);
    }
    frame->alpha = saved;
  }
  ui::paint_fill(painter, rect, color, radius);
}

void glow_paint(const ui::Painter& painter, ui::Rect rect, int64_t radius, renderer::Vec2 centre, float g,
                float strength) {
  // !(g > 0) also turns away a NaN radius, which a g <= 0 test would let through.
  if (ui::rect_empty(rect) || !(g > 0)) return;
  ui::Color glow = ember_glow();
  // strength may exceed 1 (the hot pane passes 1.6), so the scaled alpha is clamped to 1 before
  // going back to 0–255.
  uint32_t alpha = uint32_t(std::clamp(float(alpha_of(glow)) / 255.0f * strength, 0.0f, 1.0f) * 255.0f);
  if (alpha == 0) return;
  ui::paint_clip(painter, rect);
  renderer::Command c = command_over(renderer::Command_Kind::Radial_Gradient, rect);
  c.radius = radius;
  c.line_start = centre;
  c.line_width = g;
  c.primary_color = color_alpha(glow, alpha);
  c.secondary_color = color_alpha(glow, 0);
  renderer::prepared_append(painter.frame, c);
}

void point_marker_paint(const ui::Painter& painter, int64_t x, int64_t y) {
  ui::Color e = ember();
  // The halo is 22 × 22 pixels centred on (x + 4, y) with gradient radius 11, which is also the
  // centre of the 8 × 8 dot below; radius 4 makes that dot a circle.
  ui::Rect halo{x - 7, x + 15, y - 11, y + 11};
  ui::paint_clip(painter, halo);
  renderer::Command c = command_over(renderer::Command_Kind::Radial_Gradient, halo);
  c.line_start = {float(x + 4), float(y)};
  c.line_width = 11;
  c.primary_color = color_alpha(e, 0x4c);
  c.secondary_color = color_alpha(e, 0);
  renderer::prepared_append(painter.frame, c);
  if (alpha_of(e) != 0) ui::paint_fill(painter, {x, x + 8, y - 4, y + 4}, e, 4);
}

void gradient_band_paint(const ui::Painter& painter, ui::Rect band, ui::Rect clip) {
  // Painting stays inside both the band and the clip; an empty overlap paints nothing and leaves
  // the caller's clip untouched.
  ui::Painter p = painter_clipped(painter, ui::rect_intersect(band, clip));
  if (ui::rect_empty(p.clip)) return;
  if (alpha_of(backdrop_top()) != 0 || alpha_of(backdrop_bottom()) != 0) {
    ui::paint_clip(p, band);
    renderer::Command c = command_over(renderer::Command_Kind::Linear_Gradient, band);
    c.line_start = {float(band.l), float(band.t)};
    c.line_end = {float(band.l), float(band.b)};
    c.primary_color = backdrop_top();
    c.secondary_color = backdrop_bottom();
    renderer::prepared_append(p.frame, c);
  }
  int64_t width = band.r - band.l;
  // For a band 1000 wide, q = 550 and h = 385; the glow's centre sits 192.5 above the band's top,
  // so only its lower part falls in the top strip.
  float q = 0.55f * float(width);
  int64_t h = int64_t(0.7f * q);
  ui::Color glow = backdrop_glow();
  if (alpha_of(glow) != 0 && q > 0 && h > 0) {
    ui::Rect top{band.l, band.r, band.t, band.t + h};
    ui::paint_clip(p, top);
    renderer::Command c = command_over(renderer::Command_Kind::Radial_Gradient, top);
    c.line_start = {float(band.l) + float(width) / 2, float(band.t) - 0.35f * q};
    c.line_width = q;
    c.primary_color = glow;
    c.secondary_color = color_alpha(glow, 0);
    renderer::prepared_append(p.frame, c);
  }
  ui::paint_clip(painter, painter.clip);
}

void children_paint(ui::Element* e, const ui::Painter& painter) {
  // Each child gets the viewport-wide backdrop clipped to its own bounds, so the gradient lines up
  // across children instead of restarting in each.
  for (ui::Element* c = e->children.head; c; c = c->node.next)
    if (!is_pane_split(c)) gradient_band_paint(painter, e->ctx->viewport, c->bounds);
}

void round_surface_paint(ui::Element* e, const ui::Painter& painter) {
  shadowed_fill_paint(painter, e->bounds, 28, card(), 16);
}

void toolbar_panel_paint(ui::Element* e, const ui::Painter& painter) {
  shadowed_fill_paint(painter, e->bounds, (e->bounds.b - e->bounds.t) / 2, card(), 6);
}

ui::Color control_surface_paint(ui::Element* e, const ui::Painter& painter) {
  // Full hover or press moves the fill fully to control and the returned glyph colour from
  // ink_soft to ink.
  float t = std::clamp(std::max(ui::hover_level(e), ui::press_level(e)), 0.0f, 1.0f);
  ui::Rect b = e->bounds;
  int64_t h = b.b - b.t;
  shadowed_fill_paint(painter, b, h / 2, ui::color_mix(card(), control(), t), 6);
  pill_focus_ring_paint(e, painter);
  return ui::color_mix(ink_soft(), ink(), t);
}

void pill_tint_paint(ui::Element* e, const ui::Painter& painter) {
  const ui::Rect b = e->bounds;
  const float t = std::clamp(std::max(ui::hover_level(e), ui::press_level(e)), 0.0f, 1.0f);
  // The control colour's own alpha is replaced by t, so nothing is painted at rest and the fill is
  // opaque at full hover or press.
  if (t > 0) ui::paint_fill(painter, b, color_alpha(control(), uint32_t(t * 255.0f)), (b.b - b.t) / 2);
  pill_focus_ring_paint(e, painter);
}

void pill_focus_ring_paint(ui::Element* e, const ui::Painter& painter) {
  // The ring radius is half the height plus 3, so the ring follows the pill's curve 3 pixels out.
  const ui::Rect ring = grown(e->bounds, 3);
  if (focused_from_keyboard(e) && !ui::rect_empty(ring))
    ui::paint_outline(painter, ring, 2, ink(), (e->bounds.b - e->bounds.t) / 2 + 3);
}

void focus_glide_paint(ui::Element* e, const ui::Painter& painter, ui::Rect rect) {
  ui::Context* ctx = e->ctx;
  Focus_Glide& glide = paint_state().glide;
  int64_t track = key_seed("varnel-focus-glide");
  constexpr float duration = 0.12f;
  // A change of focused element starts a 0.12 s glide from the ring last painted; the first ring
  // after none (last_id 0), or any ring with motion off, snaps to its target.
  if (e->id != glide.last_id) {
    if (glide.last_id != 0) {
      glide.origin = glide.last_rect;
      if (ui::motion_off(ctx))
        ui::motion_snap(ctx, track, 1);
      else
        ui::motion_start(ctx, track, 0, 1, duration, ui::Motion_Curve::Ease_Out);
    } else {
      ui::motion_snap(ctx, track, 1);
    }
    glide.last_id = e->id;
  }
  float v = ui::motion_value(ctx, track, 1, duration, ui::Motion_Curve::Ease_Out);
  ui::Rect r = rect;
  if (v < 1) {
    // Each edge moves by the fraction v of its distance: from l = 100 to 200 at v = 0.25 gives
    // 125.
    auto step = [v](int64_t from, int64_t to) { return from + int64_t(std::round(double(to - from) * double(v))); };
    r = {step(glide.origin.l, rect.l), step(glide.origin.r, rect.r), step(glide.origin.t, rect.t),
         step(glide.origin.b, rect.b)};
  }
  // The ring actually drawn is stored, so a focus change during a glide starts from where the ring
  // is on screen.
  glide.last_rect = r;
  glide.painted = true;
  ui::Rect outer = grown(r, 3);
  if (ui::rect_empty(outer) || alpha_of(ink()) == 0) return;
  ui::Rect ring = grown(r, 2);
  // The ring lies 2 pixels outside r, the painter is clipped 3 pixels out, and the corners are
  // capped at radius 20.
  outline_append(painter_clipped(painter, outer), ring, 2, ink(), std::min<int64_t>(shorter_half(ring), 20));
  ui::paint_clip(painter, painter.clip);
}

void focus_glide_reset(ui::Element*, const ui::Painter&) {
  Focus_Glide& glide = paint_state().glide;
  // A frame with no ring clears last_id, so the next ring snaps in place instead of gliding from a
  // stale rectangle; painted is then cleared for the next frame.
  if (!glide.painted) glide.last_id = 0;
  glide.painted = false;
}

void command_chip_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx) {
  ui::Element* e = &box->element;
  std::string_view command = *static_cast<std::string_view*>(box->user);
  ui::Rect b = e->bounds;
  float t = std::clamp(std::max(ui::hover_level(e), ui::press_level(e)), 0.0f, 1.0f);
  ui::Color fill = ui::color_mix(control(), control_active(), t);
  if (alpha_of(fill) != 0) ui::paint_fill(painter, b, fill, std::min<int64_t>(shorter_half(b), 12));
  if (focused_from_keyboard(e) && alpha_of(ink()) != 0) {
    ui::Rect ring = grown(b, 2);
    ui::Painter p = painter_clipped(painter, grown(b, 3));
    ui::paint_outline(p, ring, 2, ink(), std::min<int64_t>(shorter_half(ring), 14));
    ui::paint_clip(painter, painter.clip);
  }
  // The command is inset by the theme's LG padding from the left and "Copy" by the same from the
  // right, both centred vertically; the label tints with the same t as the fill.
  int64_t pad = ctx->theme.padding[ui::Spacing_Size::LG];
  ui::Size code = ui::text_measure(ctx, ui::Text_Style::Code, command, false);
  ui::paint_text_at(painter, ui::Text_Style::Code, command, b.l + pad, b.t + (b.b - b.t - code.h) / 2, ink(), false);
  ui::Size copy = ui::text_measure(ctx, ui::Text_Style::Caption, "Copy", false);
  ui::paint_text_at(painter, ui::Text_Style::Caption, "Copy", b.r - pad - copy.w, b.t + (b.b - b.t - copy.h) / 2,
                    ui::color_mix(ink_soft(), ink(), t), false);
}

void box_activatable(ui::Box* box, std::string_view name, bool enabled) {
  box->element.input = ui::activate_input;
  box->element.control.get_cursor = ui::receiver_cursor_hand;
  box->inspect_props.role = "button";
  box->inspect_props.name = name;
  box->inspect_props.activatable = enabled;
}

std::string_view* frame_text_record(ui::Context* ctx, std::string_view text, std::string_view key) {
  // The record lives in the element arena under `key` and is made by placement new; the text it
  // views is a copy in the frame arena.
  void* mem = ui::element_arena_alloc(ctx, sizeof(std::string_view), alignof(std::string_view), key);
  return new (mem) std::string_view(ui::context_frame_text(ctx, {text}));
}

std::string_view frame_text(ui::Context* ctx, std::string_view text) { return ui::context_frame_text(ctx, {text}); }

std::string_view frame_number(ui::Context* ctx, int64_t n) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, n).ptr;
  return frame_text(ctx, std::string_view(text, size_t(end - text)));
}

}  // namespace varnel
