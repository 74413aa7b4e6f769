/*
 * Animates tracked rows and cards from the rect where each was last painted to where the new build
 * lays it out. During a build, moves_build_begin makes the scene and hooks its paints, and
 * moves_track and moves_track_subtree record elements in lists allocated from the frame arena,
 * keyed by move_key of a string. moves_build_ghosts then adds ghost elements for rows painted last
 * time that the build left out. On the first visible paint after arming, moves_start turns each
 * row's old place into a Move with a motion track. moves_card_paint then draws the shifting,
 * entering and resizing rows in place, and moves_row_paint draws flying rows, ghosts and the
 * lifted card above the scene clip. Every painter records the rect it drew in places, and the next
 * arming reads those rects, all through the global moves_current.
 */
#include "varnel/views/board/moves.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>

#include "absl/container/flat_hash_set.h"
#include "renderer/command.h"
#include "ui/context.h"
#include "ui/motion.h"
#include "ui/paint.h"
#include "ui/panel.h"
#include "ui/scroll.h"
#include "ui/widget.h"
#include "varnel/app/app.h"
#include "varnel/app/paint_state.h"
#include "varnel/store/dates.h"
#include "varnel/views/board/moves_ghost.h"
#include "varnel/views/common/paint_helpers.h"
#include "varnel/views/common/theme_apply.h"

namespace varnel {

// ---- per-build lists ----

namespace {

// Empties the list and binds it to the context and its current frame; the earlier data was arena
// memory, so it is simply forgotten.
template <class T>
void frame_list_begin(Frame_List<T>& list, ui::Context* ctx) {
  list = {};
  list.ctx = ctx;
  list.frame = ctx->frame;
}

// A list begun in an earlier pass points into a frame arena reset since.
template <class T>
bool frame_list_current(const Frame_List<T>& list, const ui::Context* ctx) {
  return list.ctx == ctx && list.frame == ctx->frame;
}

// Registration outside a build begun by `moves_build_begin` in this pass
// starts the lists of this pass.
void lists_for(Moves& m, ui::Context* ctx) {
  // A list already current keeps the rows registered so far in this pass; only the first
  // registration of a pass restarts it.
  if (frame_list_current(m.rows, ctx)) return;
  frame_list_begin(m.rows, ctx);
  // The rows of this pass may lie where the last pass's lay: the index is
  // made again, in the table it had.
  m.by_element.made_for = nullptr;
  m.by_element.made_count = 0;
  // Strips restart together with rows, so a strip is only ever found among those registered in the
  // same pass.
  frame_list_begin(m.strips.list, ctx);
}

template <class T>
void frame_list_push(Frame_List<T>& list, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  // Grows by doubling from at least 64 slots: the 65th push copies 64 rows into a new 128-slot
  // block. The old block stays in the arena, and memcpy is why T must be trivially copyable.
  if (list.count == list.capacity) {
    const size_t capacity = std::max<size_t>(64, list.capacity * 2);
    void* mem = ui::element_arena_alloc(list.ctx, sizeof(T) * capacity, alignof(T), "moves");
    if (list.count > 0) std::memcpy(mem, list.data, sizeof(T) * list.count);
    list.data = static_cast<T*>(mem);
    list.capacity = capacity;
  }
  list.data[list.count++] = value;
}

uint64_t element_key(const ui::Element* e) { return uint64_t(reinterpret_cast<uintptr_t>(e)); }

// The index of the element's row (the last one registered for it), or -1.
// Subtrees are found by key only.
int64_t row_of(Moves& m, const ui::Element* e) {
  Move_Index& index = m.by_element;
  // An empty list or one begun in another pass finds nothing, even for an element that was tracked
  // in an earlier pass.
  if (m.rows.empty() || !frame_list_current(m.rows, e->ctx)) return -1;
  // The index is rebuilt lazily, only when the list was reallocated or grew since it was made, so
  // repeated lookups between pushes cost one probe each.
  if (index.made_for != m.rows.data || index.made_count != m.rows.count) {
    index.table.clear();
    index.table.reserve(m.rows.count);
    // The later row wins for an element registered twice.
    for (size_t i = 0; i < m.rows.count; ++i)
      if (!m.rows[i].subtree) index.table.insert_or_assign(element_key(m.rows[i].element), uint32_t(i));
    index.made_for = m.rows.data;
    index.made_count = m.rows.count;
  }
  const auto at = index.table.find(element_key(e));
  return at == index.table.end() ? -1 : int64_t(at->second);
}

}  // namespace

ui::Element* Move_Strips::find(uint64_t status) const {
  // Searches from the end, so when one status has two strips the later registration wins, as in
  // row_of.
  for (size_t i = list.count; i-- > 0;)
    if (list[i].status == status) return list[i].strip;
  return nullptr;
}

// ---- registration ----

ui::Element* moves_build_begin(App_State& app, ui::Element* parent) {
  Moves& m = app.moves;
  // The scene is a panel without padding that fills its parent both ways; its two paint hooks
  // below drive all move painting.
  ui::Panel* panel = ui::panel_make(parent, "", false, ui::Spacing_Size::None, ui::Spacing_Size::None);
  ui::Element* scene = &panel->element;
  scene->flags.set(ui::Element_Flag::H_Fill);
  scene->flags.set(ui::Element_Flag::V_Fill);
  // The paint procedures reach this record through the global pointer, because their signature
  // carries only the element and the painter.
  moves_current = &m;
  // Clearing ctx makes lists_for restart the lists, dropping anything registered earlier in this
  // pass.
  m.rows.ctx = nullptr;
  lists_for(m, scene->ctx);
  m.scene = scene;
  m.ghosts = nullptr;
  m.lifted = nullptr;
  // moves_start runs as the scene's own paint, so it sets subtree offsets before the children
  // paint; moves_row_paint runs as the post paint and draws above the cards.
  scene->control.paint = moves_start;
  scene->control.paint_post = moves_row_paint;
  return scene;
}

void moves_track(App_State& app, ui::Element* element, std::string_view key, bool surface) {
  Moves& m = app.moves;
  lists_for(m, element->ctx);
  // The row keeps the paint procedure the element had, and moves_card_paint, installed next, draws
  // through it at the animated spot.
  frame_list_push(m.rows, {element, move_key(key), element->control.paint, surface, false, false, 0});
  element->control.paint = moves_card_paint;
}

void moves_track_subtree(App_State& app, ui::Element* element, std::string_view key) {
  Moves& m = app.moves;
  lists_for(m, element->ctx);
  // A subtree row has no paint to wrap: moves_start moves it by its paint_offset, and row_of never
  // indexes it.
  frame_list_push(m.rows, {element, move_key(key), nullptr, false, false, true, 0});
}

void moves_strip(App_State& app, std::string_view status, ui::Element* strip) {
  lists_for(app.moves, strip->ctx);
  // Only the status key and the strip are kept; moves_row_paint looks the strip up as a ghost's
  // landing target.
  frame_list_push(app.moves.strips.list, {move_key(status), strip});
}

void moves_build_ghosts(App_State& app, ui::Element* scene) {
  Moves& m = app.moves;
  bool ghost_running = false;
  for (const auto& [key, move] : m.active) ghost_running = ghost_running || move.ghost;
  // Ghosts are needed only on the arming pass or while a ghost from an earlier pass is still
  // flying.
  if (!m.armed && !ghost_running) return;
  const Project* project = selected_project_get(app);
  if (!project) return;
  // The keys the build declared, before any ghost joins them.
  lists_for(m, scene->ctx);
  absl::flat_hash_set<uint64_t> declared;
  declared.reserve(m.rows.count);
  for (const Move_Tracked& row : m.rows) declared.insert(row.key);
  // The keys that want a ghost, found from the moves and places rather than
  // from every task's key: a project of 10,000 tasks hashed every path in
  // each pass of a move's frames. A flying ghost keeps its own; an armed
  // move gives one to each row painted last time that this build left out.
  absl::flat_hash_set<uint64_t> wanted;
  for (const auto& [key, move] : m.active)
    if (move.ghost && !declared.contains(key)) wanted.insert(key);
  if (m.armed)
    for (const auto& [key, place] : m.places)
      if (place.seen == m.paints && !declared.contains(key)) wanted.insert(key);
  const int64_t now = date_clock_now_ns();
  int64_t made = 0;
  // The walk stops after move_ghosts_max ghosts or once every wanted key is found; the key of a
  // task no longer in the project is never found and makes no ghost.
  for (size_t i = 0; i < project->tasks.size() && made < move_ghosts_max && !wanted.empty(); ++i) {
    const Task& task = project->tasks[i];
    uint64_t key = move_key(task.path);
    if (!wanted.erase(key)) continue;
    // One Hidden container, made with the first ghost, holds all ghosts of the pass;
    // moves_row_paint draws each ghost through its saved paint.
    if (!m.ghosts) m.ghosts = ui::element_make_in_scope(scene->ctx, scene, "moves-ghosts", {ui::Element_Flag::Hidden});
    const bool card = app.view_mode == View_Mode::Board || status_closed(task.fields.status);
    ui::Element* ghost = moves_ghost_make(m.ghosts, app, int64_t(i), card, now);
    // The ghost row carries its task's status key as its strip, so moves_row_paint can fly it to a
    // folded column of that status.
    frame_list_push(m.rows, {ghost, key, ghost->control.paint, false, true, false, move_key(task.fields.status)});
    ++made;
  }
}

// ---- painting ----

namespace {

ui::Rect rect_shift(ui::Rect r, int64_t dx, int64_t dy) { return {r.l + dx, r.r + dx, r.t + dy, r.b + dy}; }

// Rounds half away from zero: 2.5 gives 3 and -2.5 gives -3, so offsets in either direction snap
// alike.
int64_t nearest(float v) { return renderer::round_half_away(double(v)); }

// The nearest ancestor whose struct name is Scroll_View, starting from the parent; null for a null
// element or when there is none.
const ui::Element* scroll_ancestor(const ui::Element* e) {
  for (const ui::Element* a = e ? e->parent : nullptr; a; a = a->parent)
    if (a->struct_name == "Scroll_View") return a;
  return nullptr;
}

ui::Motion_Curve move_curve(const Move& move) {
  // Flying moves ease at both ends; shifts and entrances only ease out.
  return move.flying ? ui::Motion_Curve::Ease_In_Out : ui::Motion_Curve::Ease_Out;
}

float move_value(ui::Context* ctx, uint64_t key, const Move& move) {
  return ui::motion_value(ctx, move_track_id(key, "move"), 1, move.seconds, move_curve(move));
}

// Which move, if any, a row starts from its last place; false when none.
bool move_for_row(const Moves& m, const Move_Tracked& row, Move& out) {
  const ui::Element* e = row.element;
  auto place_at = m.places.find(row.key);
  const Move_Place* place = place_at == m.places.end() ? nullptr : &place_at->second;
  if (row.ghost) {
    // A ghost always flies from its last painted rect; without one it has nowhere to start from
    // and gets no move.
    if (!place) return false;
    out = {place->rect, true, true, false, false, move_fly_seconds};
    return true;
  }
  // A zero width or height of the clip means the element is wholly clipped away in that direction.
  const bool clip_wide = e->clip.r > e->clip.l, clip_tall = e->clip.b > e->clip.t;
  // A row not painted in the last pass is new on screen: a visible plain row fades in at its own
  // bounds, while surfaces, subtrees and clipped rows just appear.
  if (!place || place->seen != m.paints) {
    if (!clip_wide || !clip_tall || row.surface || row.subtree) return false;
    out = {e->bounds, false, false, true, false, move_shift_seconds};
    return true;
  }
  // A row still at its painted rect needs no animation.
  if (place->rect == e->bounds) return false;
  bool flying = false;
  bool from_left = false;
  if (!row.subtree && !row.surface) {
    // Plain rows fly when their task changed, or when their old place lay more than one pixel
    // beyond the left or right edge of their scroll view: an old left of 80 against a view
    // starting at 100 counts as coming from the left.
    flying = m.changed.count(row.key) > 0;
    if (const ui::Element* view = scroll_ancestor(e)) {
      if (place->rect.l < view->bounds.l - 1)
        from_left = flying = true;
      else if (view->bounds.r + 1 < place->rect.r)
        flying = true;
    }
  }
  float seconds;
  if (from_left) {
    seconds = move_fly_seconds;
  } else if (clip_wide) {
    if (!flying && !clip_tall) return false;
    seconds = flying ? move_fly_seconds : move_shift_seconds;
  } else {
    if (!flying) return false;
    seconds = move_fly_seconds;
  }
  // Surface rows keep the flag, so moves_card_paint resizes them between the two rects instead of
  // sliding them.
  out = {place->rect, flying, false, false, row.surface, seconds};
  return true;
}

// Restores the renderer frame's alpha, offset, rotation and pivot when the scope ends, so a paint
// may change them freely. It does nothing for a null frame, and copying is deleted so one frame is
// never restored twice.
struct Frame_Saved {
  renderer::Frame* f;
  float alpha = 1, x = 0, y = 0, rotation = 0;
  renderer::Vec2 pivot{};
  explicit Frame_Saved(renderer::Frame* frame) : f(frame) {
    if (f) {
      alpha = f->alpha;
      x = f->offset_x;
      y = f->offset_y;
      rotation = f->rotation;
      pivot = f->pivot;
    }
  }
  ~Frame_Saved() {
    if (f) {
      f->alpha = alpha;
      f->offset_x = x;
      f->offset_y = y;
      f->rotation = rotation;
      f->pivot = pivot;
    }
  }
  Frame_Saved(const Frame_Saved&) = delete;
  Frame_Saved& operator=(const Frame_Saved&) = delete;
};

// Also true for a NaN alpha, since the test is !(alpha > 0); a null frame is never transparent.
bool frame_transparent(const renderer::Frame* f) { return f && !(f->alpha > 0); }

// Paints the row's own procedure shifted by (dx, dy); with `snap` the clip
// stays where it was on screen.
void moves_paint_offset(const Move_Tracked& row, const ui::Painter& painter, float dx, float dy, bool snap) {
  if (!row.paint) return;
  Frame_Saved saved(painter.frame);
  if (painter.frame) {
    painter.frame->offset_x += dx;
    painter.frame->offset_y += dy;
  }
  ui::Painter shifted = painter;
  // The frame offset moves the drawing, so the clip is shifted back by the rounded offset and ends
  // where it was on screen, keeping a sliding card cut by its column; dx 12.4 moves the clip 12
  // the other way.
  if (snap) shifted.clip = rect_shift(painter.clip, -nearest(dx), -nearest(dy));
  // Callers may already have scaled the alpha; at zero nothing is drawn.
  if (!frame_transparent(painter.frame)) row.paint(row.element, shifted);
}

void tint_paint(Moves& m, const Move_Tracked& row, const ui::Painter& painter) {
  auto at = m.tinted.find(row.key);
  if (at == m.tinted.end()) return;
  ui::Element* e = row.element;
  // The tint track runs from 1 down to 0 after moves_start starts it; at 0 the key is forgotten so
  // later paints skip it.
  float h = ui::motion_value(e->ctx, move_track_id(row.key, "tint"), 0, move_tint_seconds, ui::Motion_Curve::Linear);
  if (h <= 0) {
    m.tinted.erase(at);
    return;
  }
  if (ui::rect_empty(e->bounds)) return;
  // The tint peaks at 9% opacity: h 1 gives 0.09 and an alpha byte of 22, while h 0.04 gives 0,
  // which skips the fill.
  float alpha = std::min(std::max(h * 0.09f, 0.0f), 1.0f);
  auto a = uint32_t(alpha * 255);
  if (a == 0) return;
  int64_t w = e->bounds.r - e->bounds.l, ht = e->bounds.b - e->bounds.t;
  // Corners round to half the shorter side, capped at 18: a 100 by 20 card gets radius 10.
  int64_t radius = std::min(std::min(w, ht) / 2, int64_t(18));
  ui::paint_fill(painter, e->bounds, (a << 24) | (palette::ink() & 0x00FFFFFFu), radius);
}

}  // namespace

void moves_place_record(Moves& moves, uint64_t key, ui::Rect rect) {
  // While hidden nothing is recorded, so the places from before hiding stay as they were.
  if (moves.hidden) return;
  // Stamped one ahead because moves_row_paint raises paints at the end of this paint; afterwards
  // seen equals paints for every place drawn in that paint.
  moves.places[key] = {rect, moves.paints + 1};
}

void moves_start(ui::Element* scene, const ui::Painter& painter) {
  Moves* m = moves_current;
  if (!m) return;
  ui::Context* ctx = scene->ctx;
  // Arming is used up by the first visible paint: each move comes from the previous paint's places
  // before any card records its new place below.
  if (m->armed && !m->hidden) {
    m->armed = false;
    m->active.clear();
    for (const Move_Tracked& row : m->rows) {
      // The lifted card is drawn at lifted_at by moves_row_paint, so it gets no move.
      if (row.element == m->lifted) continue;
      Move move;
      if (!move_for_row(*m, row, move)) continue;
      m->active[row.key] = move;
      // Each move track runs from 0 to 1 over the move's seconds, and move_value reads it back.
      ui::motion_start(ctx, move_track_id(row.key, "move"), 0, 1, move.seconds, move_curve(move));
    }
    // Queued tints start at full strength and fade linearly to 0.
    for (const auto& [key, unused] : m->tint_next) {
      m->tinted[key] = true;
      ui::motion_start(ctx, move_track_id(key, "tint"), 1, 0, move_tint_seconds, ui::Motion_Curve::Linear);
    }
    m->tint_next.clear();
    // changed is only read by move_for_row above, so it is emptied once the moves are made.
    m->changed.clear();
  }

  // Subtrees move through their paint_offset, set here before the children paint and reset to 0 on
  // every paint.
  for (const Move_Tracked& row : m->rows) {
    if (!row.subtree) continue;
    ui::Element* e = row.element;
    e->paint_offset[0] = e->paint_offset[1] = 0;
    auto at = m->active.find(row.key);
    if (at != m->active.end()) {
      const Move& move = at->second;
      // Subtree moves never fly, so Ease_Out matches move_curve.
      float t = ui::motion_value(ctx, move_track_id(row.key, "move"), 1, move.seconds, ui::Motion_Curve::Ease_Out);
      if (t >= 1) {
        m->active.erase(at);
      } else {
        // The offset shrinks from the whole distance to 0: from.l 40, bounds.l 100 and t 0.25 give
        // -45.
        e->paint_offset[0] = float(move.from.l - e->bounds.l) * (1 - t);
        e->paint_offset[1] = float(move.from.t - e->bounds.t) * (1 - t);
      }
    }
    // Subtrees record their place here, because they have no wrapped paint of their own.
    moves_place_record(*m, row.key, rect_shift(e->bounds, nearest(e->paint_offset[0]), nearest(e->paint_offset[1])));
  }

  // While scene_t is below 1, shadows are scaled by its cube (0.5 gives 0.125) and scroll overlays
  // are set to 0; moves_row_paint puts the shadow strength back to 1.
  if (m->scene_t < 1) {
    paint_state().shadow_strength = m->scene_t * m->scene_t * m->scene_t;
    for (auto& [id, session] : ctx->scroll_sessions) session->overlay_t = 0;
  }
  (void)painter;
}

void moves_card_paint(ui::Element* e, const ui::Painter& painter) {
  Moves* m = moves_current;
  if (!m) return;
  const int64_t index = row_of(*m, e);
  if (index < 0) return;
  const Move_Tracked row = m->rows[size_t(index)];
  // Here the lifted card is painted at its layout place with no record; moves_row_paint draws it
  // again at lifted_at and records that.
  if (e == m->lifted) {
    if (row.paint) row.paint(e, painter);
    return;
  }
  ui::Rect painted = e->bounds;
  auto at = m->active.find(row.key);
  if (at == m->active.end()) {
    if (row.paint) row.paint(e, painter);
  } else {
    const Move move = at->second;
    float v = move_value(e->ctx, row.key, move);
    // A finished move is dropped, and the row paints as if it had never moved.
    if (v >= 1) {
      m->active.erase(at);
      if (row.paint) row.paint(e, painter);
    } else if (move.flying) {
      tint_paint(*m, row, painter);
      return;  // painted above the scene by moves_row_paint; its place is recorded there
    } else if (move.entering) {
      // Entering rows fade in with the track and rise from 6 pixels below: at v 0.5 they are half
      // opaque and 3 pixels low, though the layout place is recorded.
      Frame_Saved saved(painter.frame);
      if (painter.frame) {
        painter.frame->alpha *= v;
        painter.frame->offset_y += (1 - v) * 6;
      }
      // On its first frame the row is fully transparent: nothing is drawn.
      if (v > 0 && !frame_transparent(painter.frame) && row.paint) row.paint(e, painter);
    } else if (move.surface) {
      // A surface changes size as it moves, so its bounds are set between the old and new rect by
      // moves_lerp for the paint, then put back so layout is untouched.
      const ui::Rect bounds = e->bounds;
      e->bounds = {moves_lerp(move.from.l, bounds.l, v), moves_lerp(move.from.r, bounds.r, v),
                   moves_lerp(move.from.t, bounds.t, v), moves_lerp(move.from.b, bounds.b, v)};
      painted = e->bounds;
      if (row.paint) row.paint(e, painter);
      e->bounds = bounds;
    } else {
      // A plain shift slides the whole card by the remaining distance, with the clip kept on
      // screen.
      float dx = float(move.from.l - e->bounds.l) * (1 - v);
      float dy = float(move.from.t - e->bounds.t) * (1 - v);
      moves_paint_offset(row, painter, dx, dy, true);
      painted = rect_shift(e->bounds, nearest(dx), nearest(dy));
    }
  }
  // The tint and the record use the rect actually painted, which the next arming moves from.
  tint_paint(*m, row, painter);
  moves_place_record(*m, row.key, painted);
}

void moves_row_paint(ui::Element* scene, const ui::Painter& painter) {
  Moves* m = moves_current;
  if (!m) return;
  ui::Context* ctx = scene->ctx;
  ui::Painter above = painter;
  // Flying rows use the scene's clip instead of their own, so they can cross column and scroll
  // edges.
  above.clip = scene->clip;
  for (const Move_Tracked& row : m->rows) {
    if (row.element == m->lifted || row.subtree) continue;
    auto at = m->active.find(row.key);
    if (at == m->active.end() || !at->second.flying) continue;
    const Move move = at->second;
    float c = move_value(ctx, row.key, move);
    if (c >= 1) {
      m->active.erase(at);
      // A finished ghost asks for one more frame, so another pass follows its last flying frame.
      if (row.ghost) ctx->frame_requested = true;
      continue;
    }
    ui::Element* e = row.element;
    ui::Point target{e->bounds.l, e->bounds.t};
    float opacity = 1;
    if (row.ghost) {
      int64_t width = move.from.r - move.from.l;
      int64_t height = e->control.get_height_for_width ? e->control.get_height_for_width(e, width) : ui::child_height(e);
      // A ghost is laid out at its old place, at its old width and the height its content needs at
      // that width.
      ui::element_arrange(e, {move.from.l, move.from.r, move.from.t, move.from.t + height});
      e->clip = e->bounds;
      if (const ui::Element* strip = m->strips.find(row.strip)) {
        target = {strip->bounds.l, strip->bounds.t};
        // A ghost lands on its status's folded strip at full opacity until 70% of the way, then
        // fades: c 0.85 gives 0.5.
        opacity = c < 0.7f ? 1 : (1 - c) / 0.3f;
      } else {
        // With no strip the ghost stays at its old place and fades out linearly.
        target = {e->bounds.l, e->bounds.t};
        opacity = 1 - c;
      }
    } else if (ui::rect_empty(e->clip)) {
      // A row whose new place is fully clipped flies to the nearest spot where it fits whole
      // inside its scroll view and fades as 1 - c², half gone near c 0.71.
      if (const ui::Element* view = scroll_ancestor(e)) {
        const ui::Rect& v = view->bounds;
        int64_t w = e->bounds.r - e->bounds.l, h = e->bounds.b - e->bounds.t;
        target.x = std::max(std::min(e->bounds.l, v.r - w), v.l);
        target.y = std::max(std::min(e->bounds.t, v.b - h), v.t);
      }
      opacity = 1 - c * c;
    }
    // Moves the top-left from the old place toward the target and turns it into an offset from the
    // layout place: from.l 100, target 300, c 0.5 and bounds.l 300 give dx -100.
    float dx = float(move.from.l) + float(target.x - move.from.l) * c - float(e->bounds.l);
    float dy = float(move.from.t) + float(target.y - move.from.t) * c - float(e->bounds.t);
    {
      Frame_Saved saved(painter.frame);
      if (painter.frame) painter.frame->alpha *= opacity;
      if (!frame_transparent(painter.frame)) {
        // Rows for which moves_row_closed holds get a shadowed card fill under them at the flying
        // rect.
        if (moves_row_closed(e))
          shadowed_fill_paint(above, rect_shift(e->bounds, nearest(dx), nearest(dy)), 18, palette::card(), 12);
        moves_paint_offset(row, above, dx, dy, false);
      }
    }
    moves_place_record(*m, row.key, rect_shift(e->bounds, nearest(dx), nearest(dy)));
  }
  // Undoes the shadow scaling that moves_start applies while scene_t is below 1.
  paint_state().shadow_strength = 1;

  if (m->lifted) {
    const int64_t index = row_of(*m, m->lifted);
    if (index >= 0) {
      const Move_Tracked& row = m->rows[size_t(index)];
      ui::Element* e = row.element;
      moves_lifted_dim(e, false);
      // The tilt eases toward move_tilt, and the card rotates about its centre.
      float tilt = ui::motion_value(ctx, move_track_id(row.key, "tilt"), move_tilt, move_tilt_seconds,
                                    ui::Motion_Curve::Ease_Out);
      {
        Frame_Saved saved(painter.frame);
        if (painter.frame) {
          painter.frame->rotation = tilt;
          painter.frame->pivot = {float(e->bounds.l + e->bounds.r) / 2, float(e->bounds.t + e->bounds.b) / 2};
        }
        // Drawn at lifted_at without clip snapping, between the two moves_lifted_dim calls around
        // it.
        moves_paint_offset(row, above, float(m->lifted_at.x - e->bounds.l), float(m->lifted_at.y - e->bounds.t),
                           false);
      }
      moves_place_record(*m, row.key,
                         rect_shift(e->bounds, m->lifted_at.x - e->bounds.l, m->lifted_at.y - e->bounds.t));
      moves_lifted_dim(e, true);
    }
  }

  // Hidden paints do not count, so places and their ages stay as they were.
  if (!m->hidden) {
    ++m->paints;
    // Places not painted for a while are dropped, so renamed and deleted
    // tasks do not pile up for the life of the program.
    if (m->paints % move_places_keep == 0)
      absl::erase_if(m->places, [&](const auto& place) { return m->paints - place.second.seen >= move_places_keep; });
  }
}

ui::Rect moves_current_rect(ui::Element* e) {
  Moves* m = moves_current;
  // A null element gives an empty rect; an element without a row in the current list gives its
  // bounds.
  if (!m || !e) return e ? e->bounds : ui::Rect{};
  const int64_t index = row_of(*m, e);
  if (index < 0) return e->bounds;
  uint64_t key = m->rows[size_t(index)].key;
  auto at = m->active.find(key);
  // Entering rows report their layout bounds, apart from their fade offset.
  if (at == m->active.end() || at->second.entering) return e->bounds;
  auto track = e->ctx->motion_tracks.find(move_track_id(key, "move"));
  if (track == e->ctx->motion_tracks.end()) return e->bounds;
  // Reads the track's stored value directly, and returns the bounds if there is no track; for
  // flying rows this is the shift toward the layout place, not the flight drawn by
  // moves_row_paint.
  float v = track->second.value;
  const Move& move = at->second;
  return rect_shift(e->bounds, nearest(float(move.from.l - e->bounds.l) * (1 - v)),
                    nearest(float(move.from.t - e->bounds.t) * (1 - v)));
}

}  // namespace varnel
