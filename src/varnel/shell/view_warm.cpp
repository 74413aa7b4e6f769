#include "varnel/shell/view_warm.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>
#include <vector>

#include "ui/input.h"
#include "ui/paint.h"
#include "varnel/app/paint_state.h"
#include "varnel/shell/welcome.h"

namespace varnel {

namespace {

uint32_t view_bit(View_Mode mode) { return uint32_t(1) << uint32_t(mode); }

bool views_left(const View_Warm& warm) {
  if (warm.built) return true;
  for (View_Mode mode : view_warm_order)
    if (!(warm.warmed & view_bit(mode))) return true;
  return false;
}

// What a build of the main window writes into the state besides what the
// views keep: the selection and focus it settles, the preview's place, the
// board's pass ids and focus, the title strip's holes, the painters' shared
// values and the move animation's places and per-pass lists. The pass of a
// view not shown puts them back as they were.
struct Shown_State {
  View_Mode view_mode{};
  bool scene_pending = false;
  View_Mode scene_from{};
  int64_t scene_slide = 0;
  bool moves_armed = false;
  int64_t selected_task = -1;
  std::vector<int64_t> selection;
  int64_t selection_anchor = 0;
  bool pick_rolled = false;
  int64_t preview_shown = 0;
  int64_t preview_pane = 0;
  double preview_restore_y = 0;
  bool preview_restore_pending = false;
  bool preview_focus_pending = false;
  Focus_Pane focus_pane{};
  bool reveal_selection = false;
  bool reveal_after_layout = false;
  bool rebuild = false;
  int64_t board_focus_column = 0, board_focus_row = 0;
  bool board_focus_pending = false;
  int64_t board_scroll = 0;
  std::vector<Board_Pan_Column> pan_columns;
  Plan plan;
  Home home;
  Filter_Row filter_row;
  std::array<ui::Rect, std::extent_v<decltype(App_State::title_holes)>> title_holes;
  Paint_State paint;
  Move_Map<Move_Place> places;
  int64_t paints = 0;
  Frame_List<Move_Tracked> rows;
  Move_Index by_element;
  Move_Strips strips;
  ui::Element* ghosts = nullptr;
  ui::Element* lifted = nullptr;
  ui::Point lifted_at;
  ui::Element* scene = nullptr;
  float scene_t = 1;
};

// Hands each field of the state the pass puts back to `f` with its place in
// `k`: one list, so that taking and putting back cannot drift apart.
template <class F>
void shown_fields(App_State& s, Shown_State& k, F f) {
  f(s.view_mode, k.view_mode);
  f(s.scene_pending, k.scene_pending);
  f(s.scene_from, k.scene_from);
  f(s.scene_slide, k.scene_slide);
  f(s.moves.armed, k.moves_armed);
  f(s.selected_task, k.selected_task);
  f(s.selection, k.selection);
  f(s.selection_anchor, k.selection_anchor);
  f(s.pick_rolled, k.pick_rolled);
  f(s.preview_shown, k.preview_shown);
  f(s.preview_pane, k.preview_pane);
  f(s.preview_restore_y, k.preview_restore_y);
  f(s.preview_restore_pending, k.preview_restore_pending);
  f(s.preview_focus_pending, k.preview_focus_pending);
  f(s.focus_pane, k.focus_pane);
  f(s.reveal_selection, k.reveal_selection);
  f(s.reveal_after_layout, k.reveal_after_layout);
  f(s.rebuild, k.rebuild);
  f(s.board.focus_column, k.board_focus_column);
  f(s.board.focus_row, k.board_focus_row);
  f(s.board.focus_pending, k.board_focus_pending);
  f(s.board.scroll, k.board_scroll);
  f(s.board.pan_columns, k.pan_columns);
  f(s.plan, k.plan);
  f(s.home, k.home);
  f(s.filter_row, k.filter_row);
  for (size_t i = 0; i < k.title_holes.size(); ++i) f(s.title_holes[i], k.title_holes[i]);
  f(paint_state(), k.paint);
  f(s.moves.places, k.places);
  f(s.moves.paints, k.paints);
  f(s.moves.rows, k.rows);
  f(s.moves.by_element, k.by_element);
  f(s.moves.strips, k.strips);
  f(s.moves.ghosts, k.ghosts);
  f(s.moves.lifted, k.lifted);
  f(s.moves.lifted_at, k.lifted_at);
  f(s.moves.scene, k.scene);
  f(s.moves.scene_t, k.scene_t);
}

Shown_State shown_take(App_State& s) {
  Shown_State k;
  shown_fields(s, k, [](auto& state, auto& kept) { kept = state; });
  return k;
}

void shown_put_back(App_State& s, Shown_State& k) {
  shown_fields(s, k, [](auto& state, auto& kept) { state = std::move(kept); });
}

// Nothing of the window's own is under way that a pass of another view
// could disturb or that would make its work stale at once.
bool window_quiet(const ui::Context* ctx, const App_State& state) {
  return ctx->overlays.empty() && !ctx->overlay_was_open && ctx->active_id == 0 && !state.board.drag.active &&
         state.board.open_path.empty() && !state.scene_pending && !state.rebuild && !state.moves.armed &&
         state.moves.active.empty() && state.edits.empty() && state.archives.empty() && !state.settings_open &&
         !state.item_menu.open && !state.search.palette.open && !state.picker.palette.open;
}

}  // namespace

bool view_warm_due(View_Warm& warm, const ui::Context* ctx, const App_State& state, ui::Rect viewport) {
  const Snapshot& snapshot = state.snapshot;
  if (snapshot.serial == 0 || snapshot.bodies_dropped || state.graph_load.thread.joinable() ||
      !state.connections.built || !selected_project_get(state) || welcome_due(state) || !window_quiet(ctx, state))
    return false;
  const float scale = ctx->renderer ? ctx->renderer->scale : 0;
  if (warm.serial != snapshot.serial || warm.links_serial != state.connections.serial ||
      warm.project != state.selected_project || !(warm.viewport == viewport) || warm.zoom != ctx->zoom ||
      warm.scale != scale) {
    warm.serial = snapshot.serial;
    warm.links_serial = state.connections.serial;
    warm.project = state.selected_project;
    warm.viewport = viewport;
    warm.zoom = ctx->zoom;
    warm.scale = scale;
    warm.warmed = 0;
    warm.built.reset();
  }
  // The view shown needs no pass: its own passes keep what it keeps.
  warm.warmed |= view_bit(state.view_mode);
  return views_left(warm);
}

bool view_warm_step(View_Warm& warm, ui::Context* ctx, App_State& state, ui::Rect viewport, int64_t strip,
                    Build_Ui build, renderer::Frame* frame, const renderer::Surface* surface) {
  // A window that built a pass since may have freed what the built view
  // reads; that view waits for a later turn.
  if (warm.built && warm.built_after != ctx->frame) {
    warm.built.reset();
    warm.warmed &= ~view_bit(warm.built_view);
  }
  if (!surface || !ctx->renderer || !view_warm_due(warm, ctx, state, viewport)) return false;

  if (warm.built) {
    if (!warm.surface || warm.surface->w != surface->w || warm.surface->h != surface->h)
      warm.surface = renderer::surface_create(surface->w, surface->h);
    if (warm.surface) {
      Shown_State shown = shown_take(state);
      state.view_mode = warm.built_view;
      renderer::begin(ctx->renderer, frame, warm.surface.get());
      ui::context_paint(warm.built.get(), frame);
      renderer::end_apart(ctx->renderer, frame);
      shown_put_back(state, shown);
    }
    warm.built.reset();
    if (!views_left(warm)) warm.surface.reset();
    return true;
  }

  View_Mode mode = state.view_mode;
  for (View_Mode m : view_warm_order)
    if (!(warm.warmed & view_bit(m))) {
      mode = m;
      break;
    }
  warm.warmed |= view_bit(mode);
  // A context of its own keeps the window's focus, hover, scroll places,
  // motion and element states as they are; the view memory is the window's,
  // shared, so that what the pass keeps is there for the switch.
  auto off = std::make_unique<ui::Context>();
  ui::context_init(off.get(), ctx->renderer);
  off->zoom = ctx->zoom;
  off->motion_mode = ctx->motion_mode;
  off->clock = ctx->clock;
  off->view_memory = ctx->view_memory;
  Shown_State shown = shown_take(state);
  // The view as the first frame of a switch from the one shown draws it,
  // sliding in and faded: what that frame's raster needs is what is wanted.
  state.scene_from = state.view_mode;
  state.scene_pending = true;
  state.view_mode = mode;
  ui::context_begin_frame(off.get(), viewport, {}, 0);
  build(off.get(), state, strip);
  ui::context_dispatch(off.get());
  shown_put_back(state, shown);
  for (auto& [id, memory] : off->view_memory) ctx->view_memory.try_emplace(id, memory);
  warm.built = std::move(off);
  warm.built_view = mode;
  warm.built_after = ctx->frame;
  return true;
}

void view_warm_release(View_Warm& warm) {
  warm.built.reset();
  warm.surface.reset();
}

}  // namespace varnel
