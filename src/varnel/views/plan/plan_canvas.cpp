#include "varnel/views/plan/plan_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/context.h"
#include "ui/scroll.h"
#include "ui/widget.h"
#include "varnel/views/board/moves.h"
#include "varnel/views/common/paint_helpers.h"
#include "varnel/views/common/panes.h"
#include "varnel/views/common/theme_apply.h"

namespace varnel {

using renderer::Vec2;
using ui::Rect;

// ---- Geometry ----

int64_t plan_canvas_width(int64_t room, int64_t columns) {
  return std::max<int64_t>(room + plan_column_pitch * columns - (plan_column_pitch - plan_column_width) + room, 0);
}

int64_t plan_columns_fitting(int64_t strip_width, int64_t room) {
  const int64_t gap = plan_column_pitch - plan_column_width;
  return std::max<int64_t>((strip_width - 2 * room + gap) / plan_column_pitch, 1);
}

int64_t plan_fit_column_width(int64_t canvas_width, int64_t room, int64_t columns) {
  const int64_t n = std::max<int64_t>(columns, 1);
  const int64_t share = (canvas_width - 2 * room - (plan_column_pitch - plan_column_width) * (n - 1)) / n;
  return std::clamp(share, plan_column_width_least, plan_column_width);
}

std::array<Vec2, plan_edge_points> plan_edge_curve(Rect from, Rect to) {
  const Vec2 s{float(from.r), float(from.t + from.b) / 2};
  const Vec2 e{float(to.l - plan_edge_gap), float(to.t + to.b) / 2};
  const float m = (s.x + e.x) / 2;
  std::array<Vec2, plan_edge_points> points;
  for (int k = 0; k < plan_edge_points; ++k) {
    const float t = float(k) / float(plan_edge_points - 1);
    const float u = 1 - t;
    const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    points[size_t(k)] = {a * s.x + b * m + c * m + d * e.x, a * s.y + b * s.y + c * e.y + d * e.y};
  }
  points.back() = e;
  return points;
}

Rect plan_edge_dot(Vec2 end) {
  const int64_t x = int64_t(end.x) - 3, y = int64_t(end.y) - 3;
  return {x, x + 7, y, y + 7};
}

Plan_Corner_Bands plan_corner_bands(Rect card, Rect strip) {
  Plan_Corner_Bands out;
  const int64_t r = std::min<int64_t>((card.r - card.l) / 2, plan_corner_radius_max);
  const int64_t a = std::min(strip.l - card.l, card.r - strip.r);
  const int64_t end = std::min(strip.b, card.b);
  for (int64_t y = std::max(card.b - r, strip.t); y < end; ++y) {
    const double k = double(card.b - 1 - y);
    const double rr = double(r);
    const int64_t inset = int64_t(std::ceil(rr - std::sqrt(std::max(rr * rr - (rr - k) * (rr - k), 0.0))));
    if (inset <= a) continue;
    if (out.count > 0) {
      Plan_Corner_Band& last = out.bands[size_t(out.count - 1)];
      if (last.bottom == y && last.inset == inset) {
        last.bottom = y + 1;
        continue;
      }
    }
    if (out.count == plan_corner_bands_max) break;
    out.bands[size_t(out.count++)] = {y, y + 1, inset};
  }
  return out;
}

// ---- Elements ----

std::vector<ui::Element*> ui_children(ui::Element* element) {
  std::vector<ui::Element*> out;
  out.reserve(8);
  for (ui::Element* c = element->children.head; c; c = c->node.next)
    if (!c->flags.has(ui::Element_Flag::Hidden)) out.push_back(c);
  return out;
}

namespace {

Plan_Steps* steps_of(ui::Element* e) { return reinterpret_cast<Plan_Steps*>(e); }
Plan_Canvas* canvas_of(ui::Element* e) { return reinterpret_cast<Plan_Canvas*>(e); }

ui::Element* first_child(ui::Element* e) {
  for (ui::Element* c = e->children.head; c; c = c->node.next)
    if (!c->flags.has(ui::Element_Flag::Hidden)) return c;
  return nullptr;
}

// The frame takes the height of its columns but lays its strip out over the
// card's padding, so the strip scrolls edge to edge.
int64_t frame_width(ui::Element* e) {
  ui::Element* child = first_child(e);
  return child ? std::max<int64_t>(ui::child_width(child) - 2 * steps_of(e)->room, 0) : 0;
}

int64_t frame_height_for(ui::Element* e, int64_t width) {
  ui::Element* child = first_child(e);
  if (!child) return 0;
  const Plan_Steps* s = steps_of(e);
  return ui::child_height_for(child, std::max<int64_t>(width + 2 * s->room, 0)) - s->room_top - s->room;
}

int64_t frame_height(ui::Element* e) { return frame_height_for(e, 0); }

void frame_layout(ui::Element* e) {
  const Plan_Steps* s = steps_of(e);
  const Rect b = e->bounds;
  const Rect expanded{b.l - s->room, b.r + s->room, b.t - s->room_top, b.b + s->room};
  const Rect parent_clip = e->parent ? e->parent->clip : expanded;
  e->clip = ui::rect_intersect(expanded, parent_clip);
  if (ui::rect_empty(e->clip)) e->clip = Rect{};
  if (ui::Element* child = first_child(e)) ui::element_arrange(child, expanded);
}

int64_t columns_count(ui::Element* e) {
  if (const Plan_Canvas_Columns* all = canvas_of(e)->columns) return all->total;
  int64_t n = 0;
  for (ui::Element* c = e->children.head; c; c = c->node.next)
    if (!c->flags.has(ui::Element_Flag::Hidden)) ++n;
  return n;
}

// The columns' width in a canvas `width` wide (0: as narrow as it goes).
int64_t column_width_in(ui::Element* e, int64_t width) {
  const Plan_Canvas* canvas = canvas_of(e);
  if (!canvas->fit) return plan_column_width;
  return plan_fit_column_width(width, canvas->room, columns_count(e));
}

// The columns' heights at one width, measured once a pass. The map, the
// chain's card, the frame and the strip each ask for the canvas's height
// more than once in one layout; measuring every column at every ask
// measured each card of a long chain about ten times a pass. The heights
// hold for the rest of the pass once the tree is complete; while it is
// still being built they are measured afresh.
void columns_measure(ui::Element* e, int64_t column_width) {
  Plan_Canvas* canvas = canvas_of(e);
  if (canvas->column_heights && canvas->measured_width == column_width) return;
  const int64_t unmade = canvas->columns ? canvas->columns->tallest(canvas->columns, column_width) : 0;
  if (e->ctx->building) {
    canvas->tallest = unmade;
    for (ui::Element* c = e->children.head; c; c = c->node.next)
      if (!c->flags.has(ui::Element_Flag::Hidden))
        canvas->tallest = std::max(canvas->tallest, ui::child_height_for(c, column_width));
    return;
  }
  int64_t n = 0;
  for (ui::Element* c = e->children.head; c; c = c->node.next) n += c->flags.has(ui::Element_Flag::Hidden) ? 0 : 1;
  auto* heights = static_cast<int64_t*>(
      ui::element_arena_alloc(e->ctx, sizeof(int64_t) * size_t(std::max<int64_t>(n, 1)), alignof(int64_t), "column heights"));
  int64_t i = 0, tallest = unmade;
  for (ui::Element* c = e->children.head; c; c = c->node.next) {
    if (c->flags.has(ui::Element_Flag::Hidden)) continue;
    heights[i] = ui::child_height_for(c, column_width);
    tallest = std::max(tallest, heights[i++]);
  }
  canvas->tallest = tallest;
  canvas->column_count = canvas->columns ? canvas->columns->total : n;
  canvas->measured_width = column_width;
  canvas->column_heights = heights;
}

int64_t canvas_width(ui::Element* e) {
  const Plan_Canvas* canvas = canvas_of(e);
  const int64_t n = canvas->column_heights ? canvas->column_count : columns_count(e);
  if (!canvas->fit) return plan_canvas_width(canvas->room, n);
  // As narrow as the columns go: the strip gives it all the room there is.
  return plan_canvas_width(canvas->room, n) - (plan_column_width - plan_column_width_least) * n;
}

int64_t canvas_height_for(ui::Element* e, int64_t width) {
  columns_measure(e, column_width_in(e, width));
  const Plan_Canvas* canvas = canvas_of(e);
  return canvas->tallest + canvas->room + canvas->room_top;
}

int64_t canvas_height(ui::Element* e) { return canvas_height_for(e, 0); }

void canvas_layout(ui::Element* e) {
  const Rect b = e->bounds;
  const int64_t column_width = column_width_in(e, b.r - b.l);
  columns_measure(e, column_width);
  Plan_Canvas* canvas = canvas_of(e);
  const int64_t pitch = column_width + plan_column_pitch - plan_column_width;
  canvas->laid_width = column_width;
  const Plan_Canvas_Columns* all = canvas->columns;
  int64_t i = 0;
  for (ui::Element* c = e->children.head; c; c = c->node.next) {
    if (c->flags.has(ui::Element_Flag::Hidden)) continue;
    const int64_t left = b.l + canvas->room + pitch * (all ? all->index[i] : i);
    const int64_t top = b.t + canvas->room_top;
    const int64_t height = canvas->column_heights ? canvas->column_heights[i] : ui::child_height_for(c, column_width);
    ui::element_arrange(c, {left, left + column_width, top, top + height});
    ++i;
  }
  // An unmade column in sight: the columns were chosen from an offset the
  // strip did not keep.
  if (!all || !all->shown || ui::rect_empty(e->clip)) return;
  const int64_t first = std::max<int64_t>((e->clip.l - b.l - canvas->room - column_width) / pitch, 0);
  const int64_t last = std::min<int64_t>((e->clip.r - b.l - canvas->room) / pitch, all->total - 1);
  for (int64_t k = first; k <= last; ++k) {
    const int64_t left = b.l + canvas->room + pitch * k;
    if (left >= e->clip.r || left + column_width <= e->clip.l) continue;
    if (!std::binary_search(all->index, all->index + all->made, k)) *all->shown = true;
  }
}

// Where an edge's end is: where the move animation paints its card, so
// edges follow them, or where an unmade card would be.
Rect edge_end(const Plan_Canvas* canvas, ui::Element* card, int64_t place) {
  if (card) return moves_current_rect(card);
  if (!canvas->columns || place < 0) return {};
  const Rect at = canvas->columns->card_at(canvas->columns, place, canvas->laid_width);
  const Rect b = canvas->element.bounds;
  return {at.l + b.l, at.r + b.l, at.t + b.t, at.b + b.t};
}

// The curve keeps within the box of its ends; the stroke and the dot reach
// this far past it.
constexpr int64_t edge_reach = 8;

// Whether an edge between two unmade cards lies wholly beside the clip,
// told from their columns alone: placing a card finds its column among all
// of them, and a chain of thousands of steps has an edge to every step. The
// cards' columns stand where the layout puts them; the test keeps a column's
// pitch to spare, so it only leaves out what the full test would.
bool edge_far_beside(const Plan_Canvas* canvas, const Plan_Edge& edge, const Rect& clip) {
  if (edge.from || edge.to || edge.from_column < 0 || edge.to_column < 0) return false;
  const int64_t width = canvas->laid_width;
  const int64_t pitch = width + plan_column_pitch - plan_column_width;
  const int64_t left = canvas->element.bounds.l + canvas->room;
  const int64_t from_r = left + pitch * edge.from_column + width, to_l = left + pitch * edge.to_column - plan_edge_gap;
  const int64_t spare = edge_reach + plan_column_pitch;
  return std::max(from_r, to_l) + spare <= clip.l || std::min(from_r, to_l) - spare >= clip.r;
}

void edge_paint(const ui::Painter& p, const Plan_Canvas* canvas, const Plan_Edge& edge) {
  if (edge_far_beside(canvas, edge, p.clip)) return;
  const Rect from = edge_end(canvas, edge.from, edge.from_card), to = edge_end(canvas, edge.to, edge.to_card);
  if (ui::rect_empty(from) || ui::rect_empty(to)) return;
  // An edge wholly out of the clip draws nothing.
  const int64_t reach = edge_reach;
  const Rect box{std::min(from.r, to.l - plan_edge_gap) - reach, std::max(from.r, to.l - plan_edge_gap) + reach,
                 std::min(from.t, to.t) - reach, std::max(from.b, to.b) + reach};
  if (ui::rect_empty(ui::rect_intersect(box, p.clip))) return;
  const ui::Color color = edge.on ? palette::ink() : (palette::ink2() & 0x00FFFFFF) | 0x8C000000u;
  const std::array<Vec2, plan_edge_points> points = plan_edge_curve(from, to);
  ui::paint_polyline(p, points, edge.on ? 2.0f : 1.5f, color, false);
  if ((color >> 24) != 0) ui::paint_fill(p, plan_edge_dot(points.back()), color, 3);
}

void canvas_paint(ui::Element* e, const ui::Painter& p) {
  const Plan_Canvas* canvas = canvas_of(e);
  const Rect b = e->bounds;
  if (!canvas->no_header) {
    const int64_t y = b.t + canvas->room_top + plan_step_header;
    ui::paint_fill(p, {b.l + canvas->room, b.r - canvas->room, y, y + 1}, palette::rule(), 0);
  }
  // Picked edges lie on top of the others.
  for (bool on : {false, true})
    for (int64_t i = 0; i < canvas->edge_count; ++i)
      if (canvas->edges[i].on == on) edge_paint(p, canvas, canvas->edges[i]);
}

// Covers the scrolled content where it would show outside the card's
// rounded bottom corners with the backdrop and the card's own surface, then
// draws the strip's fades shaped to the card.
void strip_corners_paint(ui::Element* e, ui::Element* card, const ui::Painter& p) {
  ui::Context* ctx = e->ctx;
  const Rect c = card->bounds;
  const Plan_Corner_Bands bands = plan_corner_bands(c, e->bounds);
  for (int i = 0; i < bands.count; ++i) {
    const Plan_Corner_Band& band = bands.bands[size_t(i)];
    const Rect pieces[2] = {{e->bounds.l, c.l + band.inset, band.top, band.bottom},
                            {c.r - band.inset, e->bounds.r, band.top, band.bottom}};
    for (const Rect& piece : pieces) {
      ui::Painter clipped = p;
      clipped.clip = ui::rect_intersect(p.clip, piece);
      if (ui::rect_empty(clipped.clip)) continue;
      gradient_band_paint(clipped, ctx->viewport, clipped.clip);
      if (card->control.paint) card->control.paint(card, clipped);
    }
  }
  ui::paint_clip(p, p.clip);
  const int64_t radius = std::min<int64_t>((c.r - c.l) / 2, plan_corner_radius_max);
  ui::scroll_edges_paint(p, reinterpret_cast<ui::Scroll_View*>(e), c, radius, ctx);
}

// The strip's paint after its content.
void strip_paint_post(ui::Element* e, const ui::Painter& p) {
  ui::Scroll_View* strip = reinterpret_cast<ui::Scroll_View*>(e);
  const ui::Scroll_Session* session = ui::context_scroll_session(e->ctx, e->id);
  const bool overflow = session->content_width > session->viewport.r - session->viewport.l;
  ui::Element* card = e->parent ? e->parent->parent : nullptr;
  if (overflow && card) strip_corners_paint(e, card, p);
  // The thumb keeps clear of the card's rounded corners.
  scrollbar_thumbs_paint(strip, p, plan_corner_radius_max);
}

}  // namespace

bool plan_strip_wheel(ui::Element* strip, float dx, float dy) {
  if (std::fabs(dy) >= std::fabs(dx)) return false;
  ui::Scroll_Session* s = ui::context_scroll_session(strip->ctx, strip->id);
  const double room = double(std::max<int64_t>(s->content_width - (s->viewport.r - s->viewport.l), 0));
  const double target = std::clamp(s->target_x + double(dx), 0.0, room);
  if (target == s->target_x) return false;
  s->target_x = target;
  s->overlay_t = 1;
  return true;
}

Plan_Canvas* steps_frame_make(ui::Element* parent, bool no_header) {
  ui::Context* ctx = parent->ctx;
  const int64_t room = ctx->theme.padding[ui::Spacing_Size::MD];
  Plan_Steps* frame =
      ui::element_make_in_scope<Plan_Steps>(ctx, parent, "steps-frame", {ui::Element_Flag::H_Fill}, "Plan_Steps");
  frame->room = room;
  frame->room_top = no_header ? room : 0;
  frame->element.control.get_width = frame_width;
  frame->element.control.get_height = frame_height;
  frame->element.control.get_height_for_width = frame_height_for;
  frame->element.control.layout = frame_layout;

  ui::Scroll_View* strip =
      ui::scroll_view_make(&frame->element, "steps", {ui::Scroll_Axis::Horizontal}, ui::Scroll_Bar_Policy::Overlay, 0);
  strip->element.flags.clear(ui::Element_Flag::Tab_Stop);
  strip->hide_focus_ring = true;
  strip->element.control.paint_post = strip_paint_post;
  strip->element.input.mouse_wheel = plan_strip_wheel;

  Plan_Canvas* canvas = ui::element_make_in_scope<Plan_Canvas>(ctx, &strip->element, "canvas", {}, "Plan_Canvas");
  canvas->no_header = no_header;
  canvas->room = frame->room;
  canvas->room_top = frame->room_top;
  canvas->element.control.get_width = canvas_width;
  canvas->element.control.get_height = canvas_height;
  canvas->element.control.get_height_for_width = canvas_height_for;
  canvas->element.control.layout = canvas_layout;
  canvas->element.control.paint = canvas_paint;
  return canvas;
}

void plan_canvas_edges_set(Plan_Canvas* canvas, std::span<const Plan_Edge> edges) {
  if (edges.empty()) return;
  void* mem = ui::element_arena_alloc(canvas->element.ctx, sizeof(Plan_Edge) * edges.size(), alignof(Plan_Edge),
                                      "canvas edges");
  std::memcpy(mem, edges.data(), sizeof(Plan_Edge) * edges.size());
  canvas->edges = static_cast<const Plan_Edge*>(mem);
  canvas->edge_count = int64_t(edges.size());
}

}  // namespace varnel
