/*
 * Makes a modal dialog as an overlay under the root. dialog_make finds the overlay session by id
 * and builds nothing once a closed dialog has finished fading; otherwise it builds the element
 * each pass and updates the session's visibility and progress. Layout sizes the first child within
 * a share of the viewport and centres it, or pins a Quake-style dialog near the top. On the first
 * layout after opening, it moves focus to the initial id or the first tab stop. Paint draws the
 * scrim and surface and records where the dialog's commands begin. paint_post then fades and lifts
 * those commands, or clips them to a band that grows downward, and hit-testing follows the
 * revealed part.
 */
#include "ui/dialog.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/context.h"
#include "ui/input.h"
#include "ui/paint.h"
#include "ui/widget.h"

namespace ui {

namespace {

Dialog* as_dialog(Element* e) { return reinterpret_cast<Dialog*>(e); }

// Multiplies red, green and blue by k and keeps alpha. For example, k = 0.5 halves each channel.
Color scaled_rgb(Color c, float k) {
  auto ch = [&](int shift) { return uint32_t(float((c >> shift) & 0xFF) * k) << shift; };
  return (c & 0xFF000000u) | ch(16) | ch(8) | ch(0);
}

void dialog_layout(Element* e) {
  Dialog* d = as_dialog(e);
  Element* child = e->children.head;
  if (!child) return;
  Context* ctx = e->ctx;
  const Theme& t = ctx->theme;
  const Rect b = e->bounds;
  const int64_t W = b.r - b.l, H = b.b - b.t;
  const int64_t margin = 2 * t.padding[Spacing_Size::SM];
  // The size is capped both by the viewport less twice the SM padding and by a ratio of the
  // viewport. For example, W 1000 with SM padding 8 and ratio 0.8 gives min(984, 800) = 800.
  const int64_t max_w = std::min(std::max<int64_t>(W - margin, 0), int64_t(float(W) * d->max_w_ratio));
  const int64_t max_h = std::min(std::max<int64_t>(H - margin, 0), int64_t(float(H) * d->max_h_ratio));
  int64_t width = child->control.get_width ? child->control.get_width(child) : 0;
  // A child width under 1 falls back to preferred.w. The height is then asked for at the clamped
  // width when the child supports that.
  if (width < 1) width = d->preferred.w;
  width = std::clamp<int64_t>(width, 0, max_w);
  int64_t height = child->control.get_height_for_width ? child->control.get_height_for_width(child, width)
                   : child->control.get_height       ? child->control.get_height(child)
                                                     : 0;
  if (height < 1) height = d->preferred.h;
  height = std::clamp<int64_t>(height, 0, max_h);
  const int64_t x = b.l + (W - width) / 2;
  int64_t y = b.t + (H - height) / 2;
  // Quake dialogs sit below the top bar, at quake_top, or at the XS padding when quake_top is
  // under 1.
  if (d->style == Dialog_Style::Quake) y = b.t + ctx->top_bar_height + (t.quake_top >= 1 ? t.quake_top : t.padding[Spacing_Size::XS]);
  d->overlay.popup_bounds = Rect{x, x + width, y, y + height};
  element_arrange(child, d->overlay.popup_bounds);

  Overlay_Session* s = overlay_session_find(ctx, e->id);
  // Runs once per opening, because dialog_make clears focus_initialized when the dialog goes from
  // hidden to visible.
  if (s && s->visible && !s->focus_initialized) {
    std::vector<int64_t> stops;
    collect_tab_stops(e, &stops);
    if (d->initial_focus != 0)
      ctx->focused_id = d->initial_focus;
    else if (!stops.empty())
      ctx->focused_id = stops.front();
    s->focus_initialized = true;
  }
}

void dialog_paint(Element* e, const Painter& p) {
  Dialog* d = as_dialog(e);
  Overlay& o = d->overlay;
  const Theme& t = e->ctx->theme;
  const float default_alpha = dialog_default_scrim[int(d->style)];
  // The scrim and the content fade with the same level.
  if (Overlay_Session* s = overlay_session_find(e->ctx, e->id)) o.progress = s->progress;
  if (!rect_empty(e->bounds)) {
    // A nonzero theme scrim supplies the alpha from its top byte; otherwise the style's default is
    // used. Either value is scaled by progress, so the scrim fades with the dialog.
    const float base = t.scrim != 0 ? float(t.scrim >> 24) : default_alpha * 255.0f;
    const uint32_t alpha = uint32_t(std::clamp(base / 255.0f * o.progress, 0.0f, 1.0f) * 255.0f);
    if (alpha != 0) paint_fill(p, e->bounds, with_alpha(t.scrim, alpha), 0);
  }
  // Marks the first command after the scrim, so paint_post fades or clips the surface and its
  // children but leaves the scrim alone.
  o.command_start = p.frame ? int64_t(p.frame->prepared.commands.size()) : 0;
  if (t.surface_paint) {
    t.surface_paint(p, o.popup_bounds, Surface_Kind::Dialog);
    return;
  }
  const int64_t radius = t.radius[Spacing_Size::LG];
  overlay_shadow_paint(p, o.popup_bounds, radius);
  Color body = t.bg_ui;
  // On a dimmed background of the same lightness the surface would vanish.
  if (std::fabs(color_lightness(t.bg_ui) - color_lightness(scaled_rgb(t.bg_app, 1 - default_alpha))) < 0.06f)
    body = color_mix(t.bg_ui, t.text_hi, 0.06f);
  paint_fill(p, o.popup_bounds, body, radius);
}

void dialog_paint_post(Element* e, const Painter& p) {
  Dialog* d = as_dialog(e);
  Overlay& o = d->overlay;
  if (Overlay_Session* s = overlay_session_find(e->ctx, e->id)) o.progress = s->progress;
  if (!p.frame) return;
  auto& commands = p.frame->prepared.commands;
  const size_t first = size_t(std::max<int64_t>(o.command_start, 0));
  const float progress = o.progress;
  if (d->style == Dialog_Style::Centered) {
    // Centred dialogs have alpha multiplied by progress and are shifted down by (1 - progress) ×
    // dialog_rise, so the dialog rises into place as it opens.
    for (size_t i = first; i < commands.size(); ++i) {
      commands[i].alpha *= progress;
      commands[i].offset_y += (1 - progress) * dialog_rise;
    }
    return;
  }
  const Overlay_Shadow& sh = e->ctx->theme.overlay_shadow;
  const Rect pb = o.popup_bounds;
  // The band grows with progress from 0 to the popup height plus the shadow's spread and downward
  // offset. It is widened by the spread on each side so the shadow is not cut off. Existing clips
  // are intersected with the band.
  const int64_t vh = int64_t(float(std::max<int64_t>(sh.offset_y, 0) + sh.spread + (pb.b - pb.t)) * progress);
  const Rect band{pb.l - sh.spread, pb.r + sh.spread, pb.t, pb.t + vh};
  for (size_t i = first; i < commands.size(); ++i) {
    renderer::Command& c = commands[i];
    Rect clip = band;
    if (c.has_clip) clip = rect_intersect(Rect{c.clip_x, c.clip_x + c.clip_width, c.clip_y, c.clip_y + c.clip_height}, band);
    c.has_clip = true;
    c.clip_x = clip.l;
    c.clip_y = clip.t;
    c.clip_width = clip.r - clip.l;
    c.clip_height = clip.b - clip.t;
  }
}

void dialog_inspect(Element*, Inspect_Properties* out) { out->role = "dialog"; }

Element* dialog_find_by_point(Element* e, int64_t x, int64_t y) {
  Dialog* d = as_dialog(e);
  const Rect pb = d->overlay.popup_bounds;
  if (!rect_contains(pb, x, y)) return nullptr;
  // Only the revealed fraction of a Quake dialog's height takes input; points below it miss.
  if (d->style == Dialog_Style::Quake && y >= pb.t + int64_t(float(pb.b - pb.t) * d->overlay.progress)) return nullptr;
  for (Element* c = e->children.tail; c; c = c->node.prev)
    if (Element* hit = element_at_point(c, x, y)) return hit;
  return e;
}

}  // namespace

bool dialog_make(Context* ctx, std::string_view key, bool open, Dialog_Style style, Size preferred, Dialog** dialog) {
  *dialog = nullptr;
  const int64_t id = element_id_for(ctx->root, key);
  const Overlay_Session* existing = overlay_session_find(ctx, id);
  // A closed dialog that never animated, or has faded to 0, is not made, and false is returned
  // without taking a Dismissed event.
  if (!open && (!existing || !existing->animated || existing->progress <= 0)) return false;

  Dialog* d = nested_record_make<Dialog>(ctx, ctx->root, key, {Element_Flag::Clip_Children}, "Dialog");
  Element* e = &d->overlay.element;
  overlay_init(ctx, &d->overlay, ctx->viewport, Overlay_Options{true, true, true});
  d->style = style;
  d->preferred = preferred;
  d->max_w_ratio = 0.8f;
  d->max_h_ratio = style == Dialog_Style::Quake ? 0.72f : 0.88f;
  e->control.layout = dialog_layout;
  e->control.paint = dialog_paint;
  e->control.paint_post = dialog_paint_post;
  e->control.inspect = dialog_inspect;
  e->control.find_by_point = dialog_find_by_point;

  Overlay_Session& s = ctx->overlay_sessions[id];
  const bool off = motion_off(ctx);
  // On first sight the progress starts at 0, or at 1 when motion is off.
  if (!s.animated) {
    s.animated = true;
    s.progress = off ? 1.0f : 0.0f;
  }
  const bool was_visible = s.visible;
  if (open && !was_visible) s.focus_initialized = false;
  s.visible = open;
  if (!open) {
    // A closing dialog only fades: it no longer blocks or takes input.
    e->flags.set(Element_Flag::Disabled);
    ctx->overlays.pop_back();
    // Focus returns to focus_return only on the pass where the dialog closes.
    if (was_visible) ctx->focused_id = s.focus_return;
  }
  // With motion off, progress jumps to its end value on every pass.
  if (off) s.progress = open ? 1.0f : 0.0f;

  d->overlay.animated = true;
  d->overlay.progress = s.progress;
  *dialog = d;
  // Returns whether a Dismissed event for this id was taken this pass.
  return event_take(ctx, id, Frame_Event_Kind::Dismissed);
}

}  // namespace ui
