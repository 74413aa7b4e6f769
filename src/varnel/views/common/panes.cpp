/*
 * Builds the window's pane surfaces, the two-pane split with its width handle, the scroll views'
 * edge and scrollbar paint, and the focusing and revealing of a selected row. A split reads its
 * width through a caller-owned pointer, puts its first non-handle child left of the handle and any
 * later ones right of it. The handle writes that width while dragged or stepped by keys and emits
 * it as a Value_Changed event on release or on each key step. Panes and splits are recognised by
 * their layout procedure.
 */
#include "varnel/views/common/panes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/context.h"
#include "ui/widget.h"
#include "varnel/app/app.h"
#include "varnel/views/common/paint_helpers.h"
#include "varnel/views/common/theme_apply.h"

namespace varnel {

using namespace palette;

namespace {

Pane* as_pane(ui::Element* e) { return reinterpret_cast<Pane*>(e); }
Pane_Split* as_split(ui::Element* e) { return reinterpret_cast<Pane_Split*>(e); }
Split_Handle* as_handle(ui::Element* e) { return reinterpret_cast<Split_Handle*>(e); }

int64_t width_of(ui::Rect r) { return r.r - r.l; }

// Is the keyboard focus, come from the keyboard, on an element inside `e`?
bool keyboard_focus_within(ui::Element* e) {
  ui::Context* ctx = e->ctx;
  // Needs a focus that came from the keyboard and a nonzero focused id; an id that context_find
  // does not resolve counts as outside.
  if (!ctx->focus_from_keyboard || ctx->focused_id == 0) return false;
  ui::Element* focused = ui::context_find(ctx, ctx->focused_id);
  return focused && ui::element_within(focused, e);
}

// The nearest ancestor laid out as a pane: the surface the fades follow.
ui::Element* pane_ancestor(ui::Element* e) {
  for (ui::Element* a = e->parent; a; a = a->parent)
    if (a->control.layout == pane_layout) return a;
  return nullptr;
}

ui::Scroll_View* scroll_ancestor(ui::Element* e) {
  for (ui::Element* a = e->parent; a; a = a->parent)
    if (a->struct_name == "Scroll_View") return reinterpret_cast<ui::Scroll_View*>(a);
  return nullptr;
}

// The element needs kept state and a non-empty committed rectangle from an earlier layout; only
// then can it be scrolled to.
bool committed(const ui::Element* e) { return e->state && !ui::rect_empty(e->state->committed_bounds); }

void emit_width(Split_Handle* handle, int64_t w) {
  ui::Frame_Event ev;
  ev.id = handle->element.id;
  ev.kind = ui::Frame_Event_Kind::Value_Changed;
  ev.number = double(w);
  ui::context_emit(handle->element.ctx, ev);
}

// When minimum exceeds maximum this yields maximum: with 200 and 150, any w gives 150.
int64_t clamp_width(const Pane_Split* s, int64_t w) { return std::min(std::max(s->minimum, w), s->maximum); }

// ---- handle receivers

bool handle_mouse_down(ui::Element* e, ui::Mouse_Button b) {
  // A left press stores, through the caller's grab pointer, where within the handle it landed, so
  // the drag keeps that point under the cursor.
  if (b != ui::Mouse_Button::Left) return false;
  *as_handle(e)->split->grab = e->ctx->mouse.x - e->bounds.l;
  return true;
}

bool handle_mouse_moved(ui::Element* e, int64_t x, int64_t) {
  if (e->ctx->active_id != e->id) return false;
  Pane_Split* s = as_handle(e)->split;
  *s->width = std::clamp(x - (s->element.bounds.l + *s->grab + 16), s->minimum, std::max(s->minimum, s->maximum));
  return true;
}

bool handle_mouse_up(ui::Element* e, ui::Mouse_Button b) {
  if (b != ui::Mouse_Button::Left || e->ctx->active_id != e->id) return false;
  emit_width(as_handle(e), pane_split_width(as_handle(e)->split));
  return true;
}

// Arrows step 16 pixels within the bounds, Home takes the smaller bound and End the maximum; each
// step writes and emits the width, and any other key returns false.
bool handle_key_down(ui::Element* e, ui::Key key) {
  Pane_Split* s = as_handle(e)->split;
  int64_t w = pane_split_width(s);
  switch (key) {
    case ui::Key::Left: w = clamp_width(s, w - 16); break;
    case ui::Key::Right: w = clamp_width(s, w + 16); break;
    case ui::Key::Home: w = std::min(s->minimum, s->maximum); break;
    case ui::Key::End: w = s->maximum; break;
    default: return false;
  }
  *s->width = w;
  emit_width(as_handle(e), w);
  return true;
}

ui::Cursor handle_cursor(ui::Element*) { return ui::Cursor::Resize_H; }

void handle_inspect(ui::Element* e, ui::Inspect_Properties* props) {
  props->role = "separator";
  props->name = "Task list width";
  char text[32];
  // The value is the clamped width as decimal text, copied into the frame arena because the local
  // buffer ends with the call.
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(pane_split_width(as_handle(e)->split)));
  props->value = ui::context_frame_text(e->ctx, {text});
  props->has_value = true;
}

}  // namespace

// ---- panes

Pane* pane_make(ui::Element* parent, std::string_view key, ui::Rect padding, bool hot, bool well) {
  Pane* pane = ui::element_make_in_scope<Pane>(parent->ctx, parent, key,
                                               {ui::Element_Flag::H_Fill, ui::Element_Flag::V_Fill}, "Pane");
  pane->padding = padding;
  pane->hot = hot;
  pane->well = well;
  pane->element.control.layout = pane_layout;
  pane->element.control.paint = pane_paint;
  return pane;
}

void pane_layout(ui::Element* e) {
  Pane* pane = as_pane(e);
  ui::Rect b = e->bounds;
  ui::Rect inner{b.l + pane->padding.l, b.r - pane->padding.r, b.t + pane->padding.t, b.b - pane->padding.b};
  // An inner rectangle smaller than the padding collapses to zero size instead of inverting; every
  // child is arranged into the same inner rectangle.
  if (inner.r < inner.l) inner.r = inner.l;
  if (inner.b < inner.t) inner.b = inner.t;
  for (ui::Element* c = e->children.head; c; c = c->node.next) ui::element_arrange(c, inner);
}

void pane_paint(ui::Element* e, const ui::Painter& painter) {
  Pane* pane = as_pane(e);
  ui::Rect b = e->bounds;
  if (pane->well) {
    // A well is flat: the column colour with a 1-pixel glass outline and corners of at most 20.
    // Otherwise the pane is a shadowed card, with a 2-pixel ring around it while focus_ring is set
    // and the keyboard focus is inside.
    int64_t radius = std::min<int64_t>(width_of(b) / 2, 20);
    ui::paint_fill(painter, b, column(), radius);
    ui::paint_outline(painter, b, 1, card_glass(), radius);
  } else {
    shadowed_fill_paint(painter, b, 28, card(), 16);
    if (pane->focus_ring && keyboard_focus_within(e)) {
      ui::Rect ring{b.l - 2, b.r + 2, b.t - 2, b.b + 2};
      ui::paint_outline(painter, ring, 2, ink(), std::min<int64_t>(shorter_half(ring), 30));
    }
  }
  if (pane->hot) {
    // The glow centre sits at the left edge, 0.72 q above the top, and the glow is clipped to the
    // top 130 pixels: a pane 400 wide gives q = 280 and a centre 201.6 above.
    float q = 0.7f * float(width_of(b));
    glow_paint(painter, {b.l, b.r, b.t, std::min(b.b, b.t + 130)}, 28, {float(b.l), float(b.t) - 0.72f * q}, q, 1.6f);
  }
}

// ---- the split

Pane_Split* pane_split_make(ui::Element* parent, std::string_view key, int64_t* width, int64_t* grab,
                            int64_t minimum, int64_t maximum, bool single) {
  ui::Context* ctx = parent->ctx;
  Pane_Split* split = ui::element_make_in_scope<Pane_Split>(
      ctx, parent, key, {ui::Element_Flag::H_Fill, ui::Element_Flag::V_Fill}, "Pane_Split");
  split->single = single;
  // The split keeps the caller's width and grab pointers and reads and writes through them in
  // later passes.
  split->width = width;
  split->grab = grab;
  split->minimum = minimum;
  split->maximum = maximum;
  split->element.control.layout = pane_split_layout;
  split->element.control.paint = pane_split_paint;
  split->element.control.find_by_point = pane_split_find_by_point;
  Split_Handle* handle =
      ui::element_make_in_scope<Split_Handle>(ctx, &split->element, "handle", {ui::Element_Flag::Tab_Stop}, "Split_Handle");
  handle->split = split;
  handle->element.input.mouse_down = handle_mouse_down;
  handle->element.input.mouse_moved = handle_mouse_moved;
  handle->element.input.mouse_up = handle_mouse_up;
  handle->element.input.key_down = handle_key_down;
  handle->element.control.paint = split_grip_paint;
  handle->element.control.get_cursor = handle_cursor;
  handle->element.control.inspect = handle_inspect;
  split->handle = handle;
  return split;
}

int64_t pane_split_width(const Pane_Split* s) { return clamp_width(s, s->width ? *s->width : s->minimum); }

bool is_pane_split(const ui::Element* e) { return e->control.layout == pane_split_layout; }

void pane_split_layout(ui::Element* e) {
  Pane_Split* s = as_split(e);
  ui::Rect b = e->bounds;
  int64_t top = b.t + 6, bottom = b.b - 18;
  // With split left 0 and width 300, the first pane spans 16–316, the handle 316–332 and the
  // others 332 up to 16 short of the right edge; a single split puts the handle in the right
  // gutter.
  int64_t hx = s->single ? b.r - 16 : b.l + 16 + pane_split_width(s);
  bool first = true;
  for (ui::Element* c = e->children.head; c; c = c->node.next) {
    if (c == &s->handle->element) {
      ui::element_arrange(c, {hx, hx + 16, top, bottom});
    } else if (first) {
      ui::element_arrange(c, {b.l + 16, hx, top, bottom});
      first = false;
    } else {
      ui::element_arrange(c, {hx + 16, b.r - 16, top, bottom});
    }
  }
}

void pane_split_paint(ui::Element* e, const ui::Painter& painter) {
  Pane_Split* s = as_split(e);
  ui::Rect b = e->bounds;
  ui::Rect band = e->ctx->viewport;
  int64_t top = b.t + 6, bottom = b.b - 18;
  int64_t handle_r = s->handle->element.bounds.r;
  // The backdrop in the gaps is the window's, painted where the window is
  // even while the scene of the views slides in. At the scene's place it
  // would lie a fraction of a pixel off the backdrop beneath, and its
  // window-wide glow would be rasterised anew for each frame's place (40 ms
  // at scale 2) instead of coming from the image every view shares. The gaps
  // are widened to whole pixels; the panes painted over them hide that.
  renderer::Frame* f = painter.frame;
  // Offsets count only for an unrotated frame; at_window moves a rectangle by them and widens it
  // outward to whole pixels: with ox = 10.4, l = 100 and r = 200 become 110 and 211.
  const double ox = f && f->rotation == 0 ? f->offset_x : 0, oy = f && f->rotation == 0 ? f->offset_y : 0;
  auto at_window = [&](ui::Rect r) {
    return ui::Rect{int64_t(std::floor(double(r.l) + ox)), int64_t(std::ceil(double(r.r) + ox)),
                    int64_t(std::floor(double(r.t) + oy)), int64_t(std::ceil(double(r.b) + oy))};
  };
  ui::Painter fixed = painter;
  fixed.clip = at_window(painter.clip);
  const float saved_x = f ? f->offset_x : 0, saved_y = f ? f->offset_y : 0;
  // With the offsets zeroed, the gap rectangles, already in window coordinates, paint at the
  // window's place; the saved offsets and the caller's clip are restored at the end.
  if (f && f->rotation == 0) f->offset_x = f->offset_y = 0;
  auto gap = [&](ui::Rect r) { gradient_band_paint(fixed, band, at_window(r)); };
  gap({b.l, b.r, b.t, top});
  gap({b.l, b.r, bottom, b.b});
  gap({b.l, handle_r, top, bottom});
  gap({b.r - 16, b.r, top, bottom});
  if (!s->single) {
    // Behind the right pane's rounded corners.
    gap({handle_r, handle_r + 28, top, top + 28});
    gap({b.r - 44, b.r - 16, top, top + 28});
    gap({handle_r, handle_r + 28, bottom - 28, bottom});
    gap({b.r - 44, b.r - 16, bottom - 28, bottom});
  }
  if (f) {
    f->offset_x = saved_x, f->offset_y = saved_y;
    ui::paint_clip(painter, painter.clip);
  }
}

ui::Element* pane_split_find_by_point(ui::Element* e, int64_t x, int64_t y) {
  Pane_Split* s = as_split(e);
  ui::Element* h = &s->handle->element;
  // A narrow window hides the handle; its widened hit area must not take a
  // press meant for the list, or a drag would overwrite the stored width.
  const bool shown = !h->flags.has(ui::Element_Flag::Hidden) && !h->flags.has(ui::Element_Flag::Disabled);
  // The handle's hit area is 2 pixels wider on each side and is tested before the children, so it
  // wins over a pane edge it overlaps.
  if (shown && x >= h->bounds.l - 2 && x < h->bounds.r + 2 && y >= h->bounds.t && y < h->bounds.b) return h;
  // Children are searched last first, so a later child over an earlier one takes the point; the
  // split itself answers in the gutters.
  for (ui::Element* c = e->children.tail; c; c = c->node.prev)
    if (c != h)
      if (ui::Element* hit = ui::element_at_point(c, x, y)) return hit;
  return e;
}

void split_grip_paint(ui::Element* e, const ui::Painter& painter) {
  ui::Context* ctx = e->ctx;
  ui::Color color = 0;
  // Ink while pressed or keyboard-focused, soft ink on hover, and otherwise a fully transparent
  // colour that paints nothing.
  if (ctx->active_id == e->id || focused_from_keyboard(e))
    color = ink();
  else if (ui::element_is_hovered(e))
    color = ink_soft();
  if (alpha_of(color) == 0) return;
  ui::Rect b = e->bounds;
  int64_t cx = (b.l + b.r) / 2, cy = (b.t + b.b) / 2;
  ui::paint_fill(painter, {cx - 3, cx + 3, cy - 24, cy + 24}, color, 3);
}

// ---- scroll views

void scrollbar_thumbs_paint(ui::Scroll_View* view, const ui::Painter& painter, int64_t inset) {
  ui::Element* e = &view->element;
  ui::Context* ctx = e->ctx;
  ui::Scroll_Session* s = ui::context_scroll_session(ctx, e->id);
  ui::Element* hovered = ui::context_find(ctx, ctx->hovered_id);
  bool hover = hovered && ui::element_within(hovered, e);
  // Thumbs show while dragging, while the hovered element is inside the view, or while overlay_t
  // is above 0.01; c starts at 0.4 and is 0.9 at overlay_t = 1.
  if (!s->dragging && !hover && s->overlay_t <= 0.01f) return;
  float c = std::clamp(s->overlay_t * 0.5f + 0.4f, 0.0f, 1.0f);
  ui::Color color = ui::color_mix(card(), s->dragging ? ink() : ink_soft(), c);
  for (ui::Scroll_Axis axis : {ui::Scroll_Axis::Vertical, ui::Scroll_Axis::Horizontal}) {
    ui::Scrollbar_Geometry g = ui::scrollbar_geometry(view, axis, ctx);
    if (ui::rect_empty(g.track)) continue;
    ui::Rect thumb = g.thumb;
    int64_t tw = width_of(g.track);
    if (axis == ui::Scroll_Axis::Horizontal && inset != 0 && tw > 0) {
      // The horizontal thumb is squeezed into the track less `inset` at each end: a track of 0–200
      // with inset 10 maps 0 to 10 and 200 to 190.
      auto map = [&](int64_t x) { return g.track.l + inset + (x - g.track.l) * (tw - 2 * inset) / tw; };
      thumb.l = map(thumb.l);
      thumb.r = map(thumb.r);
    }
    ui::paint_fill(painter, thumb, color, shorter_half(thumb));
  }
}

void scroll_backdrop_paint(ui::Scroll_View* view, const ui::Painter& painter, Scroll_Backdrop kind) {
  ui::Element* e = &view->element;
  ui::Element* surface = nullptr;
  int64_t radius = 28;
  switch (kind) {
    case Scroll_Backdrop::Pane:
    case Scroll_Backdrop::Hot_Pane:
    case Scroll_Backdrop::List_Well:
      surface = pane_ancestor(e);
      // Fades follow the enclosing pane with radius 28, a list well's pane or a column's
      // grandparent with half the width capped at 20, and a dialog's parent with 24; with no
      // surface the view's own bounds are used.
      if (surface && kind == Scroll_Backdrop::List_Well) radius = std::min<int64_t>(width_of(surface->bounds) / 2, 20);
      break;
    case Scroll_Backdrop::Column:
    case Scroll_Backdrop::Hot_Column:
      surface = e->parent ? e->parent->parent : nullptr;
      if (surface) radius = std::min<int64_t>(width_of(surface->bounds) / 2, 20);
      break;
    case Scroll_Backdrop::Dialog:
      surface = e->parent;
      radius = 24;
      break;
  }
  ui::scroll_edges_paint(painter, view, surface ? surface->bounds : e->bounds, radius, e->ctx);
  scrollbar_thumbs_paint(view, painter, 0);
  ui::Scroll_Session* s = ui::context_scroll_session(e->ctx, e->id);
  // After a scroll that copied pixels, each non-empty scrollbar track is marked dirty so that it
  // is redrawn.
  if ((s->copy_dx != 0 || s->copy_dy != 0) && painter.frame) {
    for (ui::Scroll_Axis axis : {ui::Scroll_Axis::Vertical, ui::Scroll_Axis::Horizontal}) {
      ui::Rect t = ui::scrollbar_geometry(view, axis, e->ctx).track;
      if (!ui::rect_empty(t)) renderer::scroll_dirty_add(painter.frame, t.l, t.r, t.t, t.b);
    }
  }
}

namespace {

template <Scroll_Backdrop kind>
void backdrop_post(ui::Element* e, const ui::Painter& painter) {
  // One instantiation per kind gives a plain function pointer that carries its kind, since the
  // post-paint receiver takes no argument for it.
  scroll_backdrop_paint(reinterpret_cast<ui::Scroll_View*>(e), painter, kind);
}

}  // namespace

Post_Paint scroll_backdrop_post(Scroll_Backdrop kind) {
  static constexpr Post_Paint posts[] = {
      backdrop_post<Scroll_Backdrop::Pane>,   backdrop_post<Scroll_Backdrop::Hot_Pane>,
      backdrop_post<Scroll_Backdrop::List_Well>, backdrop_post<Scroll_Backdrop::Column>,
      backdrop_post<Scroll_Backdrop::Hot_Column>, backdrop_post<Scroll_Backdrop::Dialog>,
  };
  // Entries are picked by size_t(kind), so their order must follow the kinds' values; a kind out
  // of range gets the Pane entry.
  return posts[size_t(kind) < std::size(posts) ? size_t(kind) : 0];
}

void scroll_view_overlay_paint(ui::Scroll_View* view, const ui::Painter& painter) {
  ui::scroll_edges_paint(painter, view, {}, 0, view->element.ctx);
  scrollbar_thumbs_paint(view, painter, 0);
}

// ---- focus and reveal

void scroll_element_into_view(ui::Element* e, int64_t margin) {
  // Scrolls the nearest Scroll_View ancestor to the rectangle the element had at its last
  // committed layout, leaving `margin` pixels to spare.
  if (!e || !committed(e)) return;
  ui::scroll_into_view(scroll_ancestor(e), e->state->committed_bounds, margin, e->ctx);
}

void focus_pane_apply(App_State& state, ui::Element* row) {
  if (!row) return;
  if (state.focus_pane == Focus_Pane::Tasks) {
    // A pending request for the task pane moves keyboard focus to this row once and is then
    // cleared.
    row->ctx->focused_id = row->id;
    state.focus_pane = Focus_Pane::None;
  }
  if (state.reveal_selection) {
    // A row not yet laid out, or a call while reveal_after_layout is set (cleared here), asks for
    // a rebuild and keeps reveal_selection, so a later pass scrolls the row once it has committed
    // bounds.
    if (!committed(row) || state.reveal_after_layout) {
      state.reveal_after_layout = false;
      state.rebuild = true;
      return;
    }
    state.reveal_selection = false;
    scroll_element_into_view(row, 8);
  }
}

}  // namespace varnel
