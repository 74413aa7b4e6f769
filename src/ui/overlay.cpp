/*
 * Overlays are elements registered anew each pass, each with a session keyed by element id that
 * outlives the pass and keeps focus return, fade progress and visibility. overlay_init records an
 * overlay for raising and pushes its layer, the last pushed being topmost; popover_make adds
 * placement and the fade; overlay_raise_layers reorders them all above the content. Painting
 * records where an overlay's commands start so popover_paint_post can fade them, and
 * overlay_dismiss emits the Dismissed event that popover_make takes in a later pass.
 */
#include "ui/overlay.h"

#include <algorithm>

#include "renderer/command.h"
#include "ui/context.h"
#include "ui/paint.h"

namespace ui {

namespace {

// Valid only for an element that is the first member of an Overlay.
Overlay* as_overlay(Element* e) { return reinterpret_cast<Overlay*>(e); }

Overlay_Session* find_session(Context* ctx, int64_t id) {
  auto it = ctx->overlay_sessions.find(id);
  return it == ctx->overlay_sessions.end() ? nullptr : &it->second;
}

}  // namespace

Overlay_Session* overlay_session_find(Context* ctx, int64_t id) { return find_session(ctx, id); }

// A fresh session keeps the focus at first opening for overlay_dismiss and starts fully shown;
// later passes only stamp last_seen. The receivers are reset before they are installed, so
// popover_make must add paint_post after this call.
void overlay_init(Context* ctx, Overlay* overlay, Rect popup_bounds, Overlay_Options options) {
  ctx->overlay_draw.push_back(overlay);
  overlay->popup_bounds = popup_bounds;
  overlay->options = options;
  int64_t id = overlay->element.id;
  auto [it, fresh] = ctx->overlay_sessions.try_emplace(id);
  Overlay_Session& s = it->second;
  s.last_seen = ctx->frame;
  if (fresh) {
    s.focus_return = ctx->focused_id;
    s.progress = 1;
    s.visible = s.animated = s.focus_initialized = false;
  }
  ctx->overlays.push_back(Overlay_Layer{id, options.modal, options.dismiss_outside, options.dismiss_escape});
  Control_Receiver& c = overlay->element.control;
  c = Control_Receiver{};
  c.layout = overlay_layout;
  c.paint = overlay_paint;
  c.find_by_point = overlay_find_by_point;
}

// Tries the side, flips to the opposite one if it overflows the viewport on that axis, then
// shrinks and clamps inside. Example: viewport bottom 600, anchor 500..520, height 150, gap 4,
// Below: 524 + 150 > 600, so y = 500 − 150 − 4 = 346.
Rect popover_bounds(Rect v, const Popover_Placement& p) {
  int64_t w = std::max(p.width, int64_t(0)), h = std::max(p.height, int64_t(0));
  Rect a = p.anchor;
  int64_t x = 0, y = 0;
  switch (p.side) {
    case Popover_Side::Below:
      x = a.l;
      y = a.b + p.gap;
      if (y + h > v.b) y = a.t - h - p.gap;
      break;
    case Popover_Side::Above:
      x = a.l;
      y = a.t - h - p.gap;
      if (y < v.t) y = a.b + p.gap;
      break;
    case Popover_Side::Right:
      y = a.t;
      x = a.r + p.gap;
      if (x + w > v.r) x = a.l - w - p.gap;
      break;
    case Popover_Side::Left:
      y = a.t;
      x = a.l - w - p.gap;
      if (x < v.l) x = a.r + p.gap;
      break;
  }
  // The cross axis is only clamped: x = 700 with width 200 in a viewport 0..800 becomes 600. The
  // size shrinks first, so v.r − w never lies left of v.l.
  x = std::max(v.l, x);
  w = std::min(w, v.r - v.l);
  x = std::min(x, v.r - w);
  y = std::max(v.t, y);
  h = std::min(h, v.b - v.t);
  y = std::min(y, v.b - h);
  return Rect{x, x + w, y, y + h};
}

bool popover_make(Context* ctx, std::string_view key, const Popover_Placement& placement, bool open,
                  Overlay_Options options, Overlay** out) {
  *out = nullptr;
  Element* root = ctx->root;
  int64_t id = element_id_for(root, key);
  Overlay_Session* existing = find_session(ctx, id);
  // A closed popover is still built while its fade has progress left; with none, nothing is made
  // and no dismissal is reported.
  if (!open && (!existing || !existing->animated || existing->progress <= 0)) return false;

  Rect bounds = popover_bounds(ctx->viewport, placement);
  Overlay* o = element_make_in_scope<Overlay>(ctx, root, key, {Element_Flag::Clip_Children}, "Overlay");
  o->element.opacity = 1;
  overlay_init(ctx, o, bounds, options);
  bool dismissed = event_take(ctx, id, Frame_Event_Kind::Dismissed);

  Overlay_Session& s = ctx->overlay_sessions[id];
  bool off = motion_off(ctx);
  // On the first build the fade starts at 0, or at 1 when motion is off.
  if (!s.animated) {
    s.animated = true;
    s.progress = off ? 1.0f : 0.0f;
  }
  bool visible = open && !dismissed;
  if (open && !s.visible) s.focus_initialized = false;
  s.visible = visible;
  if (!visible) {
    // A closing popover only fades: it takes no input, holds no modality
    // and cannot be dismissed a second time.
    o->element.flags.set(Element_Flag::Disabled);
    // Removes the layer that overlay_init just pushed, the last in the list.
    ctx->overlays.pop_back();
  }
  if (off) s.progress = visible ? 1.0f : 0.0f;

  o->animated = s.animated;
  o->progress = s.progress;
  o->element.control.paint_post = popover_paint_post;
  *out = o;
  return dismissed;
}

void overlay_layout(Element* e) {
  Rect p = as_overlay(e)->popup_bounds;
  e->clip = rect_intersect(e->clip, p);
  for (Element* child = e->children.head; child; child = child->node.next) element_arrange(child, p);
}

// Outside the popup the point falls through to whatever is beneath. Inside, children are tried
// from the last one back, and a point on no child lands on the overlay itself, so the point is not
// passed through.
Element* overlay_find_by_point(Element* e, int64_t x, int64_t y) {
  if (!rect_contains(as_overlay(e)->popup_bounds, x, y)) return nullptr;
  for (Element* c = e->children.tail; c; c = c->node.prev) {
    if (Element* hit = element_at_point(c, x, y)) return hit;
  }
  return e;
}

void overlay_paint(Element* e, const Painter& painter) {
  Overlay* o = as_overlay(e);
  Context* ctx = e->ctx;
  const Theme& theme = ctx->theme;
  // Recorded before any painting, so the fade in popover_paint_post covers the surface too.
  o->command_start = painter.frame ? int64_t(painter.frame->prepared.commands.size()) : 0;
  Rect b = o->popup_bounds;
  if (theme.surface_paint) {
    theme.surface_paint(painter, b, Surface_Kind::Popup);
    return;
  }
  int64_t radius = theme.radius[Spacing_Size::LG];
  if (o->animated) overlay_shadow_paint(painter, b, radius);
  paint_fill(painter, b, theme.bg_ui, radius);
  paint_outline(painter, b, 1.0f, theme.border_ui, radius);
}

// Rings are painted from the widest (n = spread) inward, each more opaque: spread 4 and opacity
// 0.2 give 0.05, 0.1, 0.15 and 0.2. The radius grows with n so the corners stay concentric; with a
// spread of 0 no ring is painted.
void overlay_shadow_paint(const Painter& painter, Rect b, int64_t radius) {
  const Overlay_Shadow& sh = painter.theme->overlay_shadow;
  const int64_t spread = sh.spread;
  for (int64_t n = spread; n >= 1; n--) {
    double a = std::clamp(double(spread - n + 1) * double(sh.opacity) / double(spread), 0.0, 1.0);
    uint32_t alpha = uint32_t(a * 255.0);
    Rect ring{b.l - n, b.r + n, b.t - n + sh.offset_y, b.b + n + sh.offset_y};
    paint_fill(painter, ring, (alpha << 24) | (sh.color & 0xFFFFFF), n + radius);
  }
}

// Every command from command_start on is faded and pushed down. Progress 0.5 gives half alpha and
// 3 px lower; 0 gives full transparency and 6 px. Progress is read again from the session, so the
// latest value is used.
void popover_paint_post(Element* e, const Painter& painter) {
  Overlay* o = as_overlay(e);
  if (Overlay_Session* s = find_session(e->ctx, e->id)) o->progress = s->progress;
  if (!painter.frame) return;
  auto& commands = painter.frame->prepared.commands;
  float p = o->progress;
  for (size_t i = size_t(std::max(o->command_start, int64_t(0))); i < commands.size(); i++) {
    commands[i].alpha *= p;
    commands[i].offset_y += (1.0f - p) * 6.0f;
  }
}

void overlay_dismiss(Context* ctx, int64_t id) {
  auto it = ctx->overlay_sessions.find(id);
  // Focus is restored only when a session exists; the event is emitted either way.
  if (it != ctx->overlay_sessions.end()) ctx->focused_id = it->second.focus_return;
  Frame_Event ev;
  ev.id = id;
  ev.kind = Frame_Event_Kind::Dismissed;
  context_emit(ctx, ev);
}

void overlay_raise_layers(Context* ctx) {
  // While any layer is open, tooltips are hidden and their sessions reset to hidden at zero
  // progress.
  if (!ctx->overlays.empty()) {
    for (Overlay* o : ctx->overlay_draw) {
      if (!o->tooltip) continue;
      o->element.flags.set(Element_Flag::Hidden);
      auto it = ctx->overlay_sessions.find(o->element.id);
      if (it != ctx->overlay_sessions.end()) {
        it->second.progress = 0;
        it->second.visible = false;
      }
    }
  }
  // Moving each to the end in registration order keeps later overlays after earlier ones, and
  // tooltips go last, after every other overlay.
  for (Overlay* o : ctx->overlay_draw)
    if (!o->tooltip) element_move_to_end(&o->element, ctx->root);
  for (Overlay* o : ctx->overlay_draw)
    if (o->tooltip) element_move_to_end(&o->element, ctx->root);
}

}  // namespace ui
