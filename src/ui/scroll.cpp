/*
 * A scroll view that holds exactly one content child: it measures that child, lays it out at an
 * offset, and handles wheel, keys and scrollbar drags. The same code lays out virtual lists and
 * the placeholder gaps that stand in for rows not yet made. Each view's state lives in a
 * Scroll_Session that the context keeps by element id, so it outlasts each pass. Input handlers
 * move the target offsets and request a frame. Layout clamps the offsets, places the child at the
 * whole-unit applied offset and records a move along one axis only. Paint compares that applied
 * offset with the last painted one, so it can hand the renderer a pixel copy of the viewport plus
 * the strips to repaint. Scrollbar geometry is recomputed from the session on every use, so hit
 * testing, cursor and paint all follow the last layout.
 */
#include "ui/scroll.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "renderer/command.h"
#include "ui/context.h"
#include "ui/paint.h"
#include "ui/widget.h"

namespace ui {

namespace {

// Depth in logical units of each edge shading band at the viewport's sides.
constexpr int64_t edge_depth = 32;
// Scroll distance of one arrow key; the Page keys also keep this much of the previous page in
// view.
constexpr int64_t key_step = 48;
// Shortest thumb, so long content still leaves something to grab; scrollbar_geometry caps it at
// the track length.
constexpr int64_t min_thumb = 28;

// A thickness below 1 falls back to 10.
int64_t thickness(const Scroll_View* v) { return v->bar_thickness < 1 ? 10 : v->bar_thickness; }
bool has_axis(const Scroll_View* v, Scroll_Axis a) { return v->axes.has(a); }
int64_t width_of(Rect r) { return r.r - r.l; }
int64_t height_of(Rect r) { return r.b - r.t; }
bool contains(Rect r, int64_t x, int64_t y) { return rect_contains(r, x, y); }
// The cast holds only while the Element sits at the very start of the Scroll_View.
Scroll_View* as_view(Element* e) { return reinterpret_cast<Scroll_View*>(e); }
// Fetching the session also stamps it with the current frame, so every handler that runs marks the
// view's session as seen.
Scroll_Session* session_of(Scroll_View* v) { return context_scroll_session(v->element.ctx, v->element.id); }

// Rounds to nearest with halves away from zero, as every device conversion here does.
int64_t round_away(double v) { return renderer::round_half_away(v); }

// Height cap for a vertically scrolling view: preferred_height, or 160 when that is below 1.
int64_t vertical_cap(const Scroll_View* v) { return v->preferred_height < 1 ? 160 : v->preferred_height; }

// The child's height at the given width, capped only when the view scrolls vertically; a view that
// scrolls only horizontally grows to the child's full height.
int64_t measure_height(Scroll_View* v, Element* child, int64_t width) {
  int64_t h = child_height_for(child, width);
  if (has_axis(v, Scroll_Axis::Vertical)) h = std::min(h, vertical_cap(v));
  return h;
}

// Clamps both the wanted and the shown offset into the content's range.
void clamp_offsets(Scroll_Session* s, bool* scroll_changed) {
  double mx = double(scroll_max_x(s)), my = double(scroll_max_y(s));
  double sx = s->scroll_x, sy = s->scroll_y;
  s->target_x = std::clamp(s->target_x, 0.0, mx);
  s->target_y = std::clamp(s->target_y, 0.0, my);
  s->scroll_x = std::clamp(s->scroll_x, 0.0, mx);
  s->scroll_y = std::clamp(s->scroll_y, 0.0, my);
  // Only a change to the shown offset is reported; a target pulled back into range on its own
  // reports nothing.
  if (scroll_changed) *scroll_changed = sx != s->scroll_x || sy != s->scroll_y;
}

// Every scroll action shows the bars and asks for another frame: the action
// runs after this pass's layout, so only the next pass lays the content out at
// the new offset. With motion off nothing else would ask for that pass.
void note_scrolled(Context* ctx, Scroll_Session* s) {
  // overlay_t at 1 shows overlay bars fully; paint_post mixes the bar colours by it.
  s->overlay_t = 1;
  ctx->frame_requested = true;
}

// Sets the scroll offset (and target) from a pointer position along a bar.
void drag_to(Scroll_Session* s, const Scrollbar_Geometry& g, Scroll_Axis axis, int64_t pointer) {
  // Example: track start 100, grab 10, pointer 160, travel 200, max_scroll 1000 gives p = 50 and
  // an offset of 1000 * 50 / 200 = 250. The division is on integers, so the offset always lands on
  // a whole unit.
  int64_t track_start = axis == Scroll_Axis::Vertical ? g.track.t : g.track.l;
  int64_t p = std::clamp(pointer - s->drag_grab - track_start, int64_t(0), g.travel);
  double v = double(g.max_scroll * p / std::max(g.travel, int64_t(1)));
  if (axis == Scroll_Axis::Vertical)
    s->scroll_y = s->target_y = v;
  else
    s->scroll_x = s->target_x = v;
}

}  // namespace

// Both maxima are never negative: content smaller than the viewport gives 0.
int64_t scroll_max_x(const Scroll_Session* s) { return std::max(s->content_width - width_of(s->viewport), int64_t(0)); }

int64_t scroll_max_y(const Scroll_Session* s) {
  return std::max(s->content_height - height_of(s->viewport), int64_t(0));
}

// Returns null when the view has no child, and stops the program when it has more than one.
Element* scroll_view_content(Scroll_View* view) {
  Element* first = view->element.children.head;
  if (first && first->node.next) {
    std::fprintf(stderr, "Scroll_View accepts exactly one direct content child\n");
    std::abort();
  }
  return first;
}

// The child's own width, capped by preferred_width when that is positive; with no child,
// preferred_width as it stands.
int64_t scroll_view_get_width(Element* e) {
  Scroll_View* v = as_view(e);
  Element* child = scroll_view_content(v);
  if (!child) return v->preferred_width;
  int64_t w = child_width(child);
  return v->preferred_width > 0 ? std::min(w, v->preferred_width) : w;
}

int64_t scroll_view_get_height(Element* e) {
  Scroll_View* v = as_view(e);
  Element* child = scroll_view_content(v);
  if (!child) return v->preferred_height;
  // Measures at the child's own width, with a negative width raised to 0.
  return measure_height(v, child, std::max(child_width(child), int64_t(0)));
}

int64_t scroll_view_get_height_for_width(Element* e, int64_t width) {
  Scroll_View* v = as_view(e);
  Element* child = scroll_view_content(v);
  if (!child) return v->preferred_height;
  // A width below 1 means no width was given, so the child's own width is used.
  return measure_height(v, child, width < 1 ? child_width(child) : width);
}

// Settles the viewport, content size and overflow flags, clamps the offsets, places the child
// shifted by the offset, and records a single-axis move for copy scrolling.
void scroll_view_layout(Element* e) {
  Scroll_View* v = as_view(e);
  Context* ctx = e->ctx;
  Scroll_Session* s = session_of(v);
  // A press held by this view is the only thing that keeps a bar drag alive;
  // when the window lost focus (or anything else took the press) the release
  // never comes, so the drag ends here.
  if (s->dragging && ctx->active_id != e->id) s->dragging = false;
  Element* child = scroll_view_content(v);
  Rect bounds = e->bounds;
  // With no child, the state is reset so no bar, shading or copy follows from an earlier layout.
  if (!child) {
    s->viewport = bounds;
    s->content_width = s->content_height = 0;
    s->overflow_x = s->overflow_y = false;
    s->copy_dx = s->copy_dy = 0;
    return;
  }
  bool horizontal = has_axis(v, Scroll_Axis::Horizontal), vertical = has_axis(v, Scroll_Axis::Vertical);
  int64_t t = thickness(v);
  int64_t own_width = child_width(child);
  // Horizontally scrolling content is at least as wide as the child wants; otherwise it takes the
  // viewport width and wraps to it.
  auto content_w = [&](int64_t w) { return horizontal ? std::max(w, own_width) : w; };

  // Reserving room for one bar narrows or shortens the viewport, and a narrower viewport can make
  // wrapped content taller, so the other axis may start to overflow. Rounds repeat, at most three,
  // until the flags and the viewport stay the same. Content that fits at first settles in round
  // one, since nothing is reserved.
  Rect viewport = bounds;
  bool over_x = false, over_y = false;
  for (int i = 0; i < 3; i++) {
    int64_t w = std::max(width_of(viewport), int64_t(0));
    int64_t cw = content_w(w);
    int64_t ch = child_height_for(child, w);
    bool nx = horizontal && cw > width_of(viewport);
    bool ny = vertical && ch > height_of(viewport);
    Rect next = bounds;
    // Only the Reserved policy takes room away from the content; Overlay bars are drawn over it. A
    // hidden vertical bar reserves no room.
    if (v->bar_policy == Scroll_Bar_Policy::Reserved && !v->hide_scrollbars) {
      if (ny && !v->hide_vertical_bar) {
        if (v->vertical_edge == Scroll_Vertical_Edge::Trailing)
          next.r -= t;
        else
          next.l += t;
      }
      if (nx) {
        if (v->horizontal_edge == Scroll_Horizontal_Edge::Bottom)
          next.b -= t;
        else
          next.t += t;
      }
    }
    bool settled = nx == over_x && ny == over_y && next == viewport;
    over_x = nx;
    over_y = ny;
    viewport = next;
    if (settled) break;
  }

  // Measures once more at the final viewport, since the rounds may end without settling.
  int64_t w = std::max(width_of(viewport), int64_t(0));
  int64_t cw = content_w(w);
  int64_t ch = child_height_for(child, w);
  s->viewport = viewport;
  s->content_width = cw;
  // Content is at least as tall as the viewport, so the child fills it; in that case the vertical
  // maximum stays 0.
  s->content_height = std::max(ch, height_of(viewport));
  s->overflow_x = horizontal && cw > width_of(viewport);
  s->overflow_y = vertical && ch > height_of(viewport);

  bool clamped = false;
  clamp_offsets(s, &clamped);
  if (clamped) ctx->scroll_clamped_this_frame = true;

  // The offsets are non-negative after clamping, so the conversion floors them and the child lands
  // on whole units.
  int64_t ax = int64_t(s->scroll_x), ay = int64_t(s->scroll_y);
  int64_t left = viewport.l - ax, top = viewport.t - ay;
  element_arrange(child, Rect{left, left + s->content_width, top, top + s->content_height});

  s->copy_dx = s->copy_dy = 0;
  // A copy is recorded only when exactly one axis changed. Example: applied_y 100 and ay 130 give
  // copy_dy = -30 and copy_dx = 0.
  if (v->copy_scroll && ((ax != s->applied_x) != (ay != s->applied_y))) {
    s->copy_dx = s->applied_x - ax;
    s->copy_dy = s->applied_y - ay;
    s->copy_band = viewport;
  }
  // The applied offset is what the child was placed at; paint and scroll_into_view read it.
  s->applied_x = ax;
  s->applied_y = ay;
}

// The geometry stays all zero when bars are hidden or the axis does not overflow; callers test for
// that with rect_empty on the track.
Scrollbar_Geometry scrollbar_geometry(Scroll_View* view, Scroll_Axis axis, Context* ctx) {
  Scrollbar_Geometry g{};
  Scroll_Session* s = context_scroll_session(ctx, view->element.id);
  bool vertical = axis == Scroll_Axis::Vertical;
  if (view->hide_scrollbars) return g;
  if (vertical ? (view->hide_vertical_bar || !s->overflow_y) : !s->overflow_x) return g;
  int64_t t = thickness(view);
  Rect bounds = view->element.bounds;
  // An overlay track runs the full bounds; a reserved track runs only the viewport, which leaves
  // out the room taken by the other bar.
  Rect span = view->bar_policy == Scroll_Bar_Policy::Overlay ? bounds : s->viewport;
  int64_t length, visible, content;
  double scroll;
  if (vertical) {
    int64_t band = view->vertical_edge == Scroll_Vertical_Edge::Trailing ? bounds.r - t : bounds.l;
    // The track sits 2 units inside the bar's band on every side.
    g.track = Rect{band + 2, band + t - 2, span.t + 2, span.b - 2};
    length = height_of(g.track);
    visible = height_of(s->viewport);
    content = s->content_height;
    scroll = s->scroll_y;
  } else {
    int64_t band = view->horizontal_edge == Scroll_Horizontal_Edge::Bottom ? bounds.b - t : bounds.t;
    g.track = Rect{span.l + 2, span.r - 2, band + 2, band + t - 2};
    length = width_of(g.track);
    visible = width_of(s->viewport);
    content = s->content_width;
    scroll = s->scroll_x;
  }
  // The thumb's share of the track matches the visible share of the content. Example: visible 200,
  // track length 196, content 800 give 49. It is floored at min_thumb and capped at the track
  // length.
  int64_t thumb = std::min(std::max(visible * length / std::max(content, int64_t(1)), min_thumb), length);
  g.travel = std::max(length - thumb, int64_t(0));
  g.max_scroll = std::max(content - visible, int64_t(0));
  // Example: travel 147, scroll 300 and max 600 put the thumb 73 units down the track.
  int64_t offset = g.max_scroll == 0 ? 0 : int64_t(double(g.travel) * scroll / double(g.max_scroll));
  g.thumb = g.track;
  if (vertical) {
    g.thumb.t = g.track.t + offset;
    g.thumb.b = g.thumb.t + thumb;
  } else {
    g.thumb.l = g.track.l + offset;
    g.thumb.r = g.thumb.l + thumb;
  }
  return g;
}

// Wheel deltas move only the targets, each clamped to its range. Returns false when clamping
// leaves both targets as they were, as at either end.
bool scroll_view_mouse_wheel(Element* e, float dx, float dy) {
  Scroll_View* v = as_view(e);
  Scroll_Session* s = session_of(v);
  bool changed = false;
  if (has_axis(v, Scroll_Axis::Vertical) && dy != 0) {
    double n = std::clamp(s->target_y + double(dy), 0.0, double(scroll_max_y(s)));
    changed |= n != s->target_y;
    s->target_y = n;
  }
  if (has_axis(v, Scroll_Axis::Horizontal) && dx != 0) {
    double n = std::clamp(s->target_x + double(dx), 0.0, double(scroll_max_x(s)));
    changed |= n != s->target_x;
    s->target_x = n;
  }
  if (changed) note_scrolled(e->ctx, s);
  return changed;
}

bool scroll_view_key_down(Element* e, Key key) {
  Scroll_View* v = as_view(e);
  Scroll_Session* s = session_of(v);
  double tx = s->target_x, ty = s->target_y;
  // A page is the viewport height minus one key step, but at least 1. A 400-unit viewport pages by
  // 352.
  int64_t page = std::max(height_of(s->viewport) - key_step, int64_t(1));
  switch (key) {
    case Key::Left: tx -= key_step; break;
    case Key::Right: tx += key_step; break;
    case Key::Up: ty -= key_step; break;
    case Key::Down: ty += key_step; break;
    // Home and End set both axes; the later clamp keeps an axis the view cannot scroll at 0, since
    // its maximum is 0.
    case Key::Home: tx = ty = 0; break;
    case Key::End:
      tx = double(scroll_max_x(s));
      ty = double(scroll_max_y(s));
      break;
    case Key::Page_Up: ty -= double(page); break;
    case Key::Page_Down: ty += double(page); break;
    default: return false;
  }
  tx = std::clamp(tx, 0.0, double(scroll_max_x(s)));
  ty = std::clamp(ty, 0.0, double(scroll_max_y(s)));
  // A key that moves nothing, such as Up at the top, is reported as unhandled.
  if (tx == s->target_x && ty == s->target_y) return false;
  s->target_x = tx;
  s->target_y = ty;
  note_scrolled(e->ctx, s);
  return true;
}

bool scroll_view_mouse_down(Element* e, Mouse_Button button) {
  if (button != Mouse_Button::Left) return false;
  Scroll_View* v = as_view(e);
  Context* ctx = e->ctx;
  Scroll_Session* s = session_of(v);
  Point p = ctx->mouse;
  Scroll_Axis axis;
  // The vertical bar is tested first; a press on neither track is not taken.
  Scrollbar_Geometry g = scrollbar_geometry(v, Scroll_Axis::Vertical, ctx);
  if (!rect_empty(g.track) && contains(g.track, p.x, p.y)) {
    axis = Scroll_Axis::Vertical;
  } else {
    g = scrollbar_geometry(v, Scroll_Axis::Horizontal, ctx);
    if (rect_empty(g.track) || !contains(g.track, p.x, p.y)) return false;
    axis = Scroll_Axis::Horizontal;
  }
  bool vertical = axis == Scroll_Axis::Vertical;
  int64_t pointer = vertical ? p.y : p.x;
  int64_t thumb_start = vertical ? g.thumb.t : g.thumb.l;
  int64_t thumb_length = vertical ? height_of(g.thumb) : width_of(g.thumb);
  s->dragging = true;
  s->drag_axis = axis;
  // Grabbing the thumb keeps the pointer's distance from the thumb's start, so the thumb does not
  // jump. A press elsewhere on the track centres the thumb under the pointer and scrolls there at
  // once.
  s->drag_grab = pointer - thumb_start;
  if (!contains(g.thumb, p.x, p.y)) {
    s->drag_grab = thumb_length / 2;
    drag_to(s, g, axis, pointer);
  }
  // Asks for a frame even for a press on the thumb that moves nothing, so the bars show.
  note_scrolled(e->ctx, s);
  return true;
}

bool scroll_view_mouse_moved(Element* e, int64_t x, int64_t y) {
  Scroll_View* v = as_view(e);
  Scroll_Session* s = session_of(v);
  if (!s->dragging) return false;
  // Geometry is rebuilt on every move from the last layout; with nothing to scroll the offset is
  // left as it is.
  Scrollbar_Geometry g = scrollbar_geometry(v, s->drag_axis, e->ctx);
  if (g.max_scroll > 0) drag_to(s, g, s->drag_axis, s->drag_axis == Scroll_Axis::Vertical ? y : x);
  note_scrolled(e->ctx, s);
  return true;
}

bool scroll_view_mouse_up(Element* e, Mouse_Button button) {
  if (button != Mouse_Button::Left) return false;
  Scroll_Session* s = session_of(as_view(e));
  // Returns false without a drag, so the release can go to other handlers.
  if (!s->dragging) return false;
  s->dragging = false;
  return true;
}

Cursor scroll_view_get_cursor(Element* e) {
  Scroll_View* v = as_view(e);
  Context* ctx = e->ctx;
  Scroll_Session* s = session_of(v);
  // During a drag the axis's resize cursor holds even when the pointer leaves the track.
  if (s->dragging) return s->drag_axis == Scroll_Axis::Vertical ? Cursor::Resize_V : Cursor::Resize_H;
  Point p = ctx->mouse;
  if (contains(scrollbar_geometry(v, Scroll_Axis::Vertical, ctx).track, p.x, p.y)) return Cursor::Resize_V;
  if (contains(scrollbar_geometry(v, Scroll_Axis::Horizontal, ctx).track, p.x, p.y)) return Cursor::Resize_H;
  return Cursor::Arrow;
}

Element* scroll_view_find_by_point(Element* e, int64_t x, int64_t y) {
  Scroll_View* v = as_view(e);
  Context* ctx = e->ctx;
  // The tracks are tested before the children, so a press on a bar reaches the view even where
  // content lies beneath it.
  if (contains(scrollbar_geometry(v, Scroll_Axis::Vertical, ctx).track, x, y)) return e;
  if (contains(scrollbar_geometry(v, Scroll_Axis::Horizontal, ctx).track, x, y)) return e;
  // Children are tried from last to first; a point on no child falls to the view itself.
  for (Element* c = e->children.tail; c; c = c->node.prev) {
    if (Element* hit = element_at_point(c, x, y)) return hit;
  }
  return e;
}

void scroll_view_inspect(Element*, Inspect_Properties* props) {
  *props = Inspect_Properties{};
  props->role = "scrollarea";
}

void scroll_into_view(Scroll_View* view, Rect rect, int64_t margin, Context* ctx) {
  if (!view) return;
  Scroll_Session* s = context_scroll_session(ctx, view->element.id);
  Rect vp = s->viewport;
  // The rectangle was laid out at the applied offset; measure it against the
  // target instead, so a reveal during a running smooth scroll corrects the
  // target once rather than adding the distance still to travel again.
  double lead_x = double(s->applied_x) - s->target_x;
  double lead_y = double(s->applied_y) - s->target_y;
  // Example: viewport top 0, height 300, margin 8, rect from 400 to 420, applied 100 and target
  // 150 give a lead of -50. The rect's bottom then measures 370, dy is 78 and the target becomes
  // 228. With the target still at 100 the result is the same 228.
  double l = double(rect.l - vp.l) + lead_x, r = double(rect.r - vp.l) + lead_x;
  double t = double(rect.t - vp.t) + lead_y, b = double(rect.b - vp.t) + lead_y;
  double w = double(width_of(vp)), h = double(height_of(vp)), m = double(margin);
  double dx = 0, dy = 0;
  if (l < m) dx += l - m;
  if (r > w - m) dx += r + m - w;
  // A rect larger than the viewport between the margins gets both corrections, and they add.
  if (t < m) dy += t - m;
  if (b > h - m) dy += b + m - h;
  double tx = std::clamp(s->target_x + dx, 0.0, double(scroll_max_x(s)));
  double ty = std::clamp(s->target_y + dy, 0.0, double(scroll_max_y(s)));
  // The comparison uses the old target, so a frame is asked for only when the target really moves.
  if (tx != s->target_x || ty != s->target_y) note_scrolled(ctx, s);
  s->target_x = tx;
  s->target_y = ty;
}

// ---- painting ----

namespace {

// Mixes each of the four bytes, alpha included, linearly and truncates. Example: 0x00 and 0xFF at
// 0.5 give 127.
uint32_t mix_color(uint32_t a, uint32_t b, double t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    double ca = double((a >> shift) & 0xFF), cb = double((b >> shift) & 0xFF);
    out |= uint32_t(int64_t(ca + (cb - ca) * t) & 0xFF) << shift;
  }
  return out;
}

struct Band {
  Rect rect;
  bool shown;
};

// The four edge bands of the viewport in the order top, bottom, left, right.
void edge_bands(const Scroll_Session* s, Band out[4]) {
  Rect v = s->viewport;
  // A band shows only while more than half a unit of content lies past that edge.
  out[0] = {Rect{v.l, v.r, v.t, v.t + edge_depth}, s->scroll_y > 0.5};
  out[1] = {Rect{v.l, v.r, v.b - edge_depth, v.b}, s->scroll_y < double(scroll_max_y(s)) - 0.5};
  out[2] = {Rect{v.l, v.l + edge_depth, v.t, v.b}, s->scroll_x > 0.5};
  out[3] = {Rect{v.r - edge_depth, v.r, v.t, v.b}, s->scroll_x < double(scroll_max_x(s)) - 0.5};
}

// One half of a gradient band: from `from` alpha at the rectangle's start edge
// (top or left) to `to` alpha at its end edge.
void gradient_half(const Painter& p, Rect r, bool vertical, uint32_t rgb, uint32_t from, uint32_t to) {
  if (rect_empty(r)) return;
  paint_clip(p, r);
  renderer::Command c{};
  c.kind = renderer::Command_Kind::Linear_Gradient;
  c.x = r.l;
  c.y = r.t;
  c.width = width_of(r);
  c.height = height_of(r);
  c.x2 = vertical ? r.l : r.r;
  c.y2 = vertical ? r.b : r.t;
  // The alpha goes into the top byte, so rgb must arrive with its top byte clear, as the caller's
  // mask ensures.
  c.primary_color = (from << 24) | rgb;
  c.secondary_color = (to << 24) | rgb;
  renderer::prepared_append(p.frame, c);
}

// Splits the band into halves: the half at the viewport's edge fades from opaque to 0x99, the
// inner half from 0x99 to clear. Bands 1 and 3 run mirrored, so the opaque side always meets the
// edge.
void gradient_band(const Painter& p, int which, Rect r, uint32_t rgb) {
  bool vertical = which < 2;
  int64_t start = vertical ? r.t : r.l, end = vertical ? r.b : r.r;
  int64_t mid = start + (end - start) / 2;
  Rect first = r, second = r;
  if (vertical) {
    first.b = mid;
    second.t = mid;
  } else {
    first.r = mid;
    second.l = mid;
  }
  bool outer_at_start = which == 0 || which == 2;
  if (outer_at_start) {
    gradient_half(p, first, vertical, rgb, 0xFF, 0x99);
    gradient_half(p, second, vertical, rgb, 0x99, 0x00);
  } else {
    gradient_half(p, first, vertical, rgb, 0x00, 0x99);
    gradient_half(p, second, vertical, rgb, 0x99, 0xFF);
  }
}

// Horizontal distance a rounded corner of radius r takes from a line y units
// inside the rectangle's edge.
int64_t corner_inset(int64_t r, int64_t y) {
  if (y < 0 || y >= r) return 0;
  double d = double(r - y);
  // Example: radius 8 at y 0 gives 8; at y 4, 8 - sqrt(64 - 16) rounds up to 2; from y 8 onward it
  // is 0.
  return int64_t(std::ceil(double(r) - std::sqrt(double(r) * double(r) - d * d)));
}

// Paints a band one line at a time, with each line shortened by the corner inset so the shading
// follows the rounded clip.
void rounded_band(const Painter& p, int which, Rect band, Rect rounded, int64_t radius, uint32_t rgb) {
  bool vertical = which < 2;
  int64_t start = vertical ? band.t : band.l, end = vertical ? band.b : band.r;
  double depth = double(end - start);
  // A band thinner than 2 is treated as depth 1.
  if (depth < 2) depth = 1;
  for (int64_t line = start; line < end; line++) {
    double e = double(line - start) / depth;
    if (which == 1 || which == 3) e = 1 - e;
    // The alpha is 1 at the outer edge, 0.6 at the middle and 0 at the inner edge. This matches
    // gradient_band's stops, since 0x99 is 0.6 of 255.
    double a = e <= 0.5 ? 1 - 0.8 * e : 1.2 * (1 - e);
    uint32_t alpha = uint32_t(std::clamp(a, 0.0, 1.0) * 255.0);
    if (alpha == 0) continue;
    int64_t dist;  // distance from the rounded rectangle's edge on the band's side
    switch (which) {
      case 0: dist = line - rounded.t; break;
      case 1: dist = rounded.b - 1 - line; break;
      case 2: dist = line - rounded.l; break;
      default: dist = rounded.r - 1 - line; break;
    }
    int64_t inset = corner_inset(radius, dist);
    Rect r;
    if (vertical) {
      int64_t a0 = std::max(rounded.l + inset, band.l), a1 = std::min(band.r, rounded.r - inset);
      r = Rect{a0, a1, line, line + 1};
    } else {
      int64_t a0 = std::max(rounded.t + inset, band.t), a1 = std::min(band.b, rounded.b - inset);
      r = Rect{line, line + 1, a0, a1};
    }
    if (rect_empty(r)) continue;
    paint_fill(p, r, (alpha << 24) | rgb, 0);
  }
}

// Marks a rectangle to repaint in a frame that copies scrolled pixels.
void dirty_add(const Painter& p, Rect r) { renderer::scroll_dirty_add(p.frame, r.l, r.r, r.t, r.b); }


}  // namespace

void scroll_edges_paint(const Painter& painter, Scroll_View* view, Rect rounded, int64_t radius, Context* ctx) {
  Scroll_Session* s = context_scroll_session(ctx, view->element.id);
  Band bands[4];
  edge_bands(s, bands);
  if (!bands[0].shown && !bands[1].shown && !bands[2].shown && !bands[3].shown) return;
  // Only the theme's RGB is kept; each band supplies its own alpha.
  uint32_t rgb = ctx->theme.bg_ui & 0xFFFFFF;
  bool rounded_mode = radius > 0 && !rect_empty(rounded);
  for (int i = 0; i < 4; i++) {
    if (!bands[i].shown) continue;
    if (rounded_mode)
      rounded_band(painter, i, bands[i].rect, rounded, radius, rgb);
    else
      gradient_band(painter, i, bands[i].rect, rgb);
  }
  // The shading stays fixed on the viewport while the content under it was copied, so its bands
  // must be repainted.
  if (view->copy_scroll && s->paint_moved) {
    for (int i = 0; i < 4; i++) {
      if (bands[i].shown) dirty_add(painter, bands[i].rect);
    }
  }
}

void scroll_view_paint(Element* e, const Painter& painter) {
  Scroll_View* v = as_view(e);
  Scroll_Session* s = session_of(v);
  renderer::Frame* frame = painter.frame;
  // Cleared first, so paint_moved holds only for a paint that follows the previous frame with a
  // single-axis move.
  s->paint_moved = false;
  if (!frame) return;
  // The move since the last paint, when that paint was the previous frame's
  // and showed the same viewport; otherwise the pixels on screen are not this
  // view's content at a known offset.
  int64_t now = frame->prepared.frame_index;
  // The old pixels show this view's content at a known offset only when they were painted in the
  // frame just before, over the same viewport.
  bool follows = s->painted && s->painted_frame + 1 == now && s->painted_band == s->viewport;
  int64_t ux = s->painted_x - s->applied_x, uy = s->painted_y - s->applied_y;
  s->painted = true;
  s->painted_frame = now;
  s->painted_x = s->applied_x;
  s->painted_y = s->applied_y;
  s->painted_band = s->viewport;
  // Records of the last paint are updated before this test, so a skipped frame breaks the chain
  // for the next one.
  if (!v->copy_scroll || !follows || (ux != 0) == (uy != 0)) return;
  // Set before the whole-pixel checks, so bands and bars are repainted even when no copy is queued
  // below.
  s->paint_moved = true;
  double scale = double(frame->scale);
  // The move must be whole device pixels. At scale 1.5 a 1-unit move is 1.5 px and gives no copy;
  // a 2-unit move is exactly 3 px and does.
  int64_t dx = round_away(double(ux) * scale), dy = round_away(double(uy) * scale);
  if (std::fabs(double(dx) - double(ux) * scale) > 0.01) return;
  if (std::fabs(double(dy) - double(uy) * scale) > 0.01) return;

  // The band in logical units as doubles, so an inset of whole device pixels
  // stays exact at fractional scales.
  const Rect band = s->viewport;
  double bl = double(band.l), br = double(band.r);
  double bt = double(band.t), bb = double(band.b);
  // The inset is rounded to device pixels and turned back into logical units. At scale 1.5, an
  // inset of 2 gives g = 3, which is 2 logical units.
  int64_t g = v->copy_inset > 0 ? round_away(double(v->copy_inset) * scale) : 0;
  if (g >= 1) {
    double gl = double(g) / scale;
    bl += gl;
    br -= gl;
    bt += gl;
    bb -= gl;
  }
  // The copied region never reaches past the painter's clip.
  Rect clip = painter.clip;
  bl = std::max(bl, double(clip.l));
  br = std::min(br, double(clip.r));
  bt = std::max(bt, double(clip.t));
  bb = std::min(bb, double(clip.b));
  if (bl >= br || bt >= bb) return;
  int64_t x = round_away(bl * scale), y = round_away(bt * scale);
  int64_t w = round_away((br - bl) * scale), h = round_away((bb - bt) * scale);

  renderer::Scroll_Move& move = frame->scroll;
  // A frame holds one move, so the first view to set it wins. The region is clamped to the frame,
  // and the move must be shorter than the region on its axis.
  if (!move.active && ((dx != 0) != (dy != 0))) {
    renderer::Damage_Region region{std::clamp(x, int64_t(0), frame->width), std::clamp(y, int64_t(0), frame->height),
                                   std::clamp(x + w, int64_t(0), frame->width),
                                   std::clamp(y + h, int64_t(0), frame->height)};
    int64_t rw = region.right - region.left, rh = region.bottom - region.top;
    if (rw > 0 && rh > 0 && std::llabs(dx) < rw && std::llabs(dy) < rh) {
      move = renderer::Scroll_Move{};
      move.active = true;
      move.region = region;
      move.dx = dx;
      move.dy = dy;
    }
  }
  // With an inset, the g-pixel strips along the band's four sides are repainted; at most 8 dirty
  // regions fit in the move.
  if (g >= 1 && move.active) {
    int64_t x0 = round_away(double(band.l) * scale), y0 = round_away(double(band.t) * scale);
    int64_t x1 = x0 + round_away(double(width_of(band)) * scale);
    int64_t y1 = y0 + round_away(double(height_of(band)) * scale);
    renderer::Damage_Region strips[4] = {
        {x0, y0, x1, y0 + g}, {x0, y1 - g, x1, y1}, {x0, y0, x0 + g, y1}, {x1 - g, y0, x1, y1}};
    for (renderer::Damage_Region r : strips) {
      if (move.dirty_count >= 8) break;
      r.left = std::clamp(r.left, int64_t(0), frame->width);
      r.right = std::clamp(r.right, int64_t(0), frame->width);
      r.top = std::clamp(r.top, int64_t(0), frame->height);
      r.bottom = std::clamp(r.bottom, int64_t(0), frame->height);
      if (r.left >= r.right || r.top >= r.bottom) continue;
      move.dirty[move.dirty_count++] = r;
    }
  }
}

// Draws the bars over the content, then the edge shading, then the focus ring.
void scroll_view_paint_post(Element* e, const Painter& painter) {
  Scroll_View* v = as_view(e);
  Context* ctx = e->ctx;
  Scroll_Session* s = session_of(v);
  const Theme& theme = ctx->theme;
  Scrollbar_Geometry bars[2] = {scrollbar_geometry(v, Scroll_Axis::Vertical, ctx),
                                scrollbar_geometry(v, Scroll_Axis::Horizontal, ctx)};
  bool overlay = v->bar_policy == Scroll_Bar_Policy::Overlay;
  // Overlay bars show while dragging, while hovered, or while overlay_t is still above 0.01;
  // reserved bars always show.
  bool shown = !overlay || s->dragging || ctx->hovered_id == e->id || s->overlay_t > 0.01f;
  double track_mix = overlay ? std::clamp(0.45 * double(s->overlay_t), 0.0, 1.0) : 0.8;
  // While not dragging, the thumb mixes from 0.45 at overlay_t 0 to 0.8 at 1.
  double thumb_mix = s->dragging ? 0.9 : std::clamp(0.35 * double(s->overlay_t) + 0.45, 0.0, 1.0);
  if (shown) {
    for (const Scrollbar_Geometry& g : bars) {
      if (rect_empty(g.track)) continue;
      paint_fill(painter, g.track, mix_color(theme.bg_subtle, theme.border_subtle, track_mix),
                 theme.radius[Spacing_Size::XS]);
      paint_fill(painter, g.thumb, mix_color(theme.border_ui, theme.text_low, thumb_mix),
                 theme.radius[Spacing_Size::XS]);
    }
  }
  // An empty rect with radius 0 selects the plain gradient bands.
  scroll_edges_paint(painter, v, Rect{}, 0, ctx);
  if (v->copy_scroll && s->paint_moved) {
    for (const Scrollbar_Geometry& g : bars) {
      if (!rect_empty(g.track)) dirty_add(painter, g.track);
    }
  }
  if (ctx->focused_id == e->id && e->id != 0 && !v->hide_focus_ring) {
    Rect r = e->bounds;
    Rect ring{r.l + 2, r.r - 2, r.t + 2, r.b - 2};
    // A box too small for the ring shrinks to an empty rect at the top-left corner.
    if (rect_empty(ring)) ring = Rect{r.l, r.l, r.t, r.t};
    int64_t radius = std::max(theme.radius[Spacing_Size::SM] - 2, int64_t(0));
    paint_outline(painter, ring, 2.0f, theme.focus_ring, radius);
  }
}

// ---- making and sessions ----

Scroll_Session* context_scroll_session(Context* ctx, int64_t id) {
  // Creates the session on first use; last_seen records the frame of each lookup.
  auto& slot = ctx->scroll_sessions[id];
  if (!slot) slot = std::make_unique<Scroll_Session>();
  slot->last_seen = ctx->frame;
  return slot.get();
}

Scroll_View* scroll_view_make(Element* parent, std::string_view key, Scroll_Axes axes, Scroll_Bar_Policy bar_policy,
                              int64_t preferred_height) {
  // Children are clipped to the view, and the view takes keyboard focus by tab.
  Scroll_View* v = element_make_in_scope<Scroll_View>(
      parent->ctx, parent, key, {Element_Flag::Clip_Children, Element_Flag::Tab_Stop}, "Scroll_View");
  v->axes = axes;
  v->bar_policy = bar_policy;
  v->preferred_height = preferred_height;
  // The session is made at once, so it exists before the first layout.
  context_scroll_session(parent->ctx, v->element.id);
  Input_Receiver& in = v->element.input;
  in.mouse_moved = scroll_view_mouse_moved;
  in.mouse_down = scroll_view_mouse_down;
  in.mouse_up = scroll_view_mouse_up;
  in.mouse_wheel = scroll_view_mouse_wheel;
  in.key_down = scroll_view_key_down;
  Control_Receiver& c = v->element.control;
  c.get_width = scroll_view_get_width;
  c.get_height = scroll_view_get_height;
  c.get_height_for_width = scroll_view_get_height_for_width;
  c.layout = scroll_view_layout;
  c.paint = scroll_view_paint;
  c.paint_post = scroll_view_paint_post;
  c.get_cursor = scroll_view_get_cursor;
  c.inspect = scroll_view_inspect;
  c.find_by_point = scroll_view_find_by_point;
  return v;
}

// ---- virtual lists ----

void virtual_keepalive_update(Context* ctx, int slot, int64_t id) {
  // Resets the slot, then walks up from the element to the nearest ancestor laid out by
  // virtual_list_layout. It records that list and the list's direct child that holds the element.
  // An id of 0, or one the context cannot find, leaves the slot empty.
  Virtual_Keepalive& k = ctx->virtual_keepalive[slot];
  k = Virtual_Keepalive{};
  if (id == 0) return;
  Element* below = context_find(ctx, id);
  if (!below) return;
  for (Element* p = below->parent; p; below = p, p = p->parent) {
    if (p->control.layout == virtual_list_layout) {
      k.list_id = p->id;
      k.row_id = below->id;
      return;
    }
  }
}

// Places each row by its own index at the fixed row height, whatever the child order. Index 5 at
// height 24 lands 120 below the list's top.
void virtual_list_layout(Element* list) {
  Virtual_List* l = reinterpret_cast<Virtual_List*>(list);
  Rect b = list->bounds;
  for (Element* c = list->children.head; c; c = c->node.next) {
    int64_t index = reinterpret_cast<Virtual_Row*>(c)->index;
    int64_t top = b.t + l->row_height * index;
    element_arrange(c, Rect{b.l, b.r, top, top + l->row_height});
  }
}

// ---- gaps of unmade rows

namespace {

Row_Gap* as_gap(Element* e) { return reinterpret_cast<Row_Gap*>(e); }

int64_t row_gap_height_for_width(Element* e, int64_t width) {
  Row_Gap* g = as_gap(e);
  // A gap with no measure callback has height 0.
  return g->measure ? g->measure(g, width) : 0;
}

// Height without a width passes 0 to the measure callback.
int64_t row_gap_height(Element* e) { return row_gap_height_for_width(e, 0); }

void row_gap_layout(Element* e) {
  Row_Gap* g = as_gap(e);
  // shown is set only when part of the gap was laid out inside a non-empty clip.
  if (g->shown && !rect_empty(e->clip)) *g->shown = true;
  if (g->placed) g->placed(g);
}

}  // namespace

Row_Gap* row_gap_make(Element* parent, std::string_view key, int64_t first, int64_t count, Row_Gap_Measure measure,
                      void* user, bool* shown) {
  // H_Fill lets the gap span the width; first and count are kept for the callbacks.
  Row_Gap* g = element_make_in_scope<Row_Gap>(parent->ctx, parent, key, {Element_Flag::H_Fill}, "Row_Gap");
  g->measure = measure;
  g->user = user;
  g->first = first;
  g->count = count;
  g->shown = shown;
  g->element.control.get_height = row_gap_height;
  g->element.control.get_height_for_width = row_gap_height_for_width;
  g->element.control.layout = row_gap_layout;
  return g;
}

}  // namespace ui
