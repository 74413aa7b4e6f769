/*
 * Decides on each pass whether an owner's tooltip shows and, when the owner has committed bounds,
 * builds it as a popover above the owner. tooltip_overlay measures the caption and keys a
 * Tooltip_Session by "tooltip-" plus the owner id in hex, so the session carries the delay and
 * suppression across passes. It calls tooltip_update for the show decision before anything else.
 * It then makes the popover, marks it as a tooltip that no point hit finds, takes it off the
 * overlay layers, and adds a Tooltip child that paints the caption.
 */
#include "ui/tooltip.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "ui/context.h"
#include "ui/paint.h"

namespace ui {

namespace {

// Id 0 means no element, so it never counts as inside the owner.
bool owner_contains(const Element* owner, int64_t id) {
  return id != 0 && element_within(context_find(owner->ctx, id), owner);
}

void tooltip_paint(Element* e, const Painter& p) {
  // The cast holds because a Tooltip begins with its Element.
  const Tooltip* tip = reinterpret_cast<Tooltip*>(e);
  const Theme& t = e->ctx->theme;
  const int64_t pad = t.padding[Spacing_Size::SM];
  paint_text_at(p, Text_Style::Caption, tip->text, e->bounds.l + pad, e->bounds.t + pad, t.text_hi, false);
}

Element* find_nothing(Element*, int64_t, int64_t) { return nullptr; }

// Decides whether the tooltip shows this pass and keeps the session.
bool tooltip_update(Context* ctx, Element* owner, Tooltip_Session& s) {
  // Focus shows the tooltip only when it came from the keyboard.
  const bool focused = ctx->focus_from_keyboard && owner_contains(owner, ctx->focused_id);
  const bool hovered = ctx->mouse_inside && owner_contains(owner, ctx->hovered_id);

  bool suppressed = false;
  // A new press since the last pass suppresses the tooltip if it landed inside the owner. A hover
  // keeps that suppression until the pointer leaves.
  if (ctx->press_count != s.press_count) {
    s.press_count = ctx->press_count;
    suppressed = owner_contains(owner, ctx->press_target_id);
  } else if (owner_contains(owner, ctx->active_id)) {
    suppressed = true;
  } else if (owner->state && owner->state->checked && owner->struct_name == "Select") {
    suppressed = true;  // an open select
  } else if (hovered) {
    suppressed = s.suppressed;
  }
  s.suppressed = suppressed;

  bool show = false;
  // Losing both hover and focus resets the session, so the next hover waits the full delay again.
  if (!focused && !hovered) {
    s.active = false;
    s.pending = false;
  } else {
    // The delay is counted from the pass on which the tooltip became active.
    if (!suppressed && !s.active) s.active_since = ctx->time_seconds;
    s.active = !suppressed;
    if (focused || suppressed) {
      show = !suppressed;
      s.pending = false;
    } else {
      // On hover alone, it shows once tooltip_delay_seconds have passed, and pending stays set
      // while it waits.
      show = ctx->time_seconds - s.active_since >= tooltip_delay_seconds;
      s.pending = !show;
    }
  }
  s.last_seen = ctx->frame;
  return show;
}

}  // namespace

void tooltip_overlay(Element* owner, std::string_view text) {
  if (!owner || owner->id == 0 || text.empty()) return;
  Context* ctx = owner->ctx;
  const Theme& t = ctx->theme;
  const int64_t pad = t.padding[Spacing_Size::SM];
  const Size measured = text_measure(ctx, Text_Style::Caption, text, false);
  const Rect v = ctx->viewport;
  // The popover is capped at the viewport less padding on each side, and never below 1.
  const int64_t width = std::min(measured.w + 2 * pad, std::max<int64_t>(v.r - v.l - 2 * pad, 1));
  const int64_t height = std::min(measured.h + 2 * pad, std::max<int64_t>(v.b - v.t - 2 * pad, 1));

  const std::string_view key = context_frame_format(ctx, "tooltip-%" PRIx64, uint64_t(owner->id));
  const int64_t id = element_id_for(ctx->root, key);
  Tooltip_Session& session = ctx->tooltip_sessions[id];
  // The session is updated before the bounds check, so its timing keeps running even on passes
  // where nothing is placed.
  const bool show = tooltip_update(ctx, owner, session);

  // An owner with no committed bounds gets no popover this pass.
  if (!owner->state || rect_empty(owner->state->committed_bounds)) return;
  Popover_Placement placement;
  placement.anchor = owner->state->committed_bounds;
  placement.width = width;
  placement.height = height;
  placement.side = Popover_Side::Above;
  placement.gap = t.gap[Spacing_Size::SM];
  Overlay* overlay = nullptr;
  popover_make(ctx, key, placement, show, Overlay_Options{}, &overlay);
  if (!overlay) return;
  overlay->tooltip = true;
  overlay->element.control.find_by_point = find_nothing;
  // Shown, it would hold a layer: drop it so it blocks and dismisses nothing.
  if (!ctx->overlays.empty() && ctx->overlays.back().id == overlay->element.id) ctx->overlays.pop_back();
  Tooltip* tip = element_make_in_scope<Tooltip>(ctx, &overlay->element, "content", {}, "Tooltip");
  tip->text = text;
  tip->element.control.paint = tooltip_paint;
}

}  // namespace ui
