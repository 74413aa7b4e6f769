/*
 * Runs the per-frame life of a Context: it sets it up and tears it down, and each pass begins in
 * context_begin_frame. That step advances the counters, scales the viewport and input by the zoom,
 * and drops states and sessions the last pass did not make. It then resets the element arena and
 * id table and makes a new root. root_layout gives the top bar a strip at the top, each overlay
 * the full bounds, and every other child the space below the strip. context_needs_frame asks for
 * another pass while flags, events or animations are pending.
 */
#include "ui/context.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "ui/paint.h"

namespace ui {

// Ignores its argument so that it fits the clock callback's shape; the result is seconds times
// 10^9 plus the nanoseconds.
int64_t clock_monotonic_ns(void*) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int64_t context_now_ns(const Context* ctx) {
  // Falls back to the monotonic clock when there is no context or no clock callback.
  if (ctx && ctx->clock.now_ns) return ctx->clock.now_ns(ctx->clock.user);
  return clock_monotonic_ns(nullptr);
}

Context::~Context() { debug_log_close(&debug); }

void context_init(Context* ctx, renderer::Context* renderer) {
  std::string error;
  // Failure to reserve the arena is fatal; the reserve calls that follow only preallocate room.
  if (!ctx->element_arena.reserve(&error)) {
    std::fprintf(stderr, "Fenwix could not reserve its %zu-byte frame element arena: %s\n", Frame_Arena::reserve_bytes,
                 error.c_str());
    std::abort();
  }
  ctx->renderer = renderer;
  ctx->theme = Theme{};
  ctx->motion_mode = Motion_Mode::Normal;
  ctx->zoom = 1;
  ctx->zoom_keys = true;
  ctx->mouse = {-1, -1};
  ctx->overlays.reserve(4);
  ctx->overlay_draw.reserve(4);
  ctx->events.reserve(16);
  ctx->input.reserve(32);
}

void context_destroy(Context* ctx) {
  if (!ctx) return;
  // Every map, list and session releases what it owns (editing states and
  // composition texts included); the arena gives back its reservation.
  ctx->~Context();
  new (ctx) Context();
}

Element* context_find(const Context* ctx, int64_t id) {
  // Id 0 is never looked up and always gives null.
  if (!ctx || id == 0) return nullptr;
  auto it = ctx->id_table.find(id);
  return it == ctx->id_table.end() ? nullptr : it->second;
}

std::string_view context_frame_text(Context* ctx, std::initializer_list<std::string_view> parts) {
  size_t n = 0;
  for (std::string_view part : parts) n += part.size();
  // A total of zero returns an empty view without allocating. Other text lives in the frame arena
  // and lasts only until the next context_begin_frame resets it.
  if (n == 0) return {};
  char* mem = static_cast<char*>(element_arena_alloc(ctx, n, 1, "frame text"));
  size_t at = 0;
  for (std::string_view part : parts) {
    if (!part.empty()) std::memcpy(mem + at, part.data(), part.size());
    at += part.size();
  }
  return std::string_view(mem, n);
}

std::string_view context_frame_format(Context* ctx, const char* format, ...) {
  char text[64];
  va_list args;
  va_start(args, format);
  // Formats into a 64-byte stack buffer first. A result of up to 63 characters fits with its
  // terminator; a longer one is formatted a second time into an arena block of n + 1 bytes, with
  // va_start run again because the first pass used up the list.
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n <= 0) return {};
  if (size_t(n) < sizeof text) return context_frame_text(ctx, {{text, size_t(n)}});
  char* mem = static_cast<char*>(element_arena_alloc(ctx, size_t(n) + 1, 1, "frame text"));
  va_start(args, format);
  std::vsnprintf(mem, size_t(n) + 1, format, args);
  va_end(args);
  return std::string_view(mem, size_t(n));
}

void context_clear_events(Context* ctx) { ctx->events.clear(); }

namespace {

// std::round rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
inline int64_t round_half_away(double v) { return int64_t(std::round(v)); }

template <class Map, class Stale>
void erase_stale(Map& map, Stale stale) {
  absl::erase_if(map, [&](auto& entry) { return stale(entry.second); });
}

}  // namespace

Element* context_begin_frame(Context* ctx, Rect viewport, const std::vector<Input_Event>& input, float delta_seconds) {
  ctx->frame += 1;
  ctx->suppress_text_input = false;
  ctx->text_input_reset_requested = false;
  ctx->shortcut_handled = false;
  ctx->scroll_clamped_this_frame = false;
  ctx->frame_requested = false;
  ctx->building = true;

  // A zero or negative delta counts as no time passing, and motion tracks are reaped only when
  // time actually moves.
  ctx->delta_seconds = delta_seconds > 0 ? delta_seconds : 0;
  if (ctx->delta_seconds > 0) motion_tracks_reap(ctx);
  ctx->time_seconds += ctx->delta_seconds;

  // The window viewport becomes UI units; for example, at zoom 1.5 a width of 1200 becomes 800.
  float z = effective_zoom(ctx->zoom);
  if (z != 1) {
    viewport.l = round_half_away(float(viewport.l) / z);
    viewport.r = round_half_away(float(viewport.r) / z);
    viewport.t = round_half_away(float(viewport.t) / z);
    viewport.b = round_half_away(float(viewport.b) / z);
  }
  ctx->viewport = viewport;

  ctx->zoom_pending = false;
  ctx->top_bar = nullptr;
  ctx->top_bar_height = 0;
  for (Rect& r : ctx->window_chrome.bounds) r = Rect{};
  ctx->window_chrome.top_bar = Rect{};
  ctx->window_chrome.top_bar_hole = Rect{};
  ctx->window_chrome.buttons_in_top_bar = false;
  ctx->overlay_was_open = !ctx->overlays.empty();

  // States whose element was not made in the previous pass go, with the
  // sessions that live and die with them.
  const int64_t frame = ctx->frame;
  // The frame counter has already been advanced, so at frame 10 a state last seen at 9 stays and
  // one seen at 8 is dropped. Hover, active and focus ids that point at a dropped state are
  // cleared along with it.
  std::vector<int64_t> stale;
  for (auto& [id, state] : ctx->states)
    if (state->last_seen + 1 < frame) stale.push_back(id);
  for (int64_t id : stale) {
    if (ctx->hovered_id == id) ctx->hovered_id = 0;
    if (ctx->active_id == id) ctx->active_id = 0;
    if (ctx->focused_id == id) ctx->focused_id = 0;
    ctx->states.erase(id);
    ctx->number_drag_sessions.erase(id);
    ctx->text_sessions.erase(id);
    ctx->text_area_sessions.erase(id);
    ctx->scroll_sessions.erase(id);
  }
  auto seen_stale = [frame](int64_t last_seen) { return last_seen + 1 < frame; };
  erase_stale(ctx->tree_sessions, [&](auto& s) { return seen_stale(s->last_seen); });
  for (auto& [id, tree] : ctx->tree_sessions)
    erase_stale(tree->nodes, [&](const Tree_Node_State& n) { return seen_stale(n.last_seen); });
  erase_stale(ctx->table_sessions, [&](auto& s) { return seen_stale(s->last_seen); });
  erase_stale(ctx->overlay_sessions, [&](const Overlay_Session& s) { return seen_stale(s.last_seen); });
  erase_stale(ctx->select_sessions, [&](const Select_Session& s) { return seen_stale(s.last_seen); });
  erase_stale(ctx->tooltip_sessions, [&](const Tooltip_Session& s) { return seen_stale(s.last_seen); });
  erase_stale(ctx->dock_sessions, [&](auto& s) { return seen_stale(s->last_seen); });
  if (ctx->rich_selection.id != 0 && seen_stale(ctx->rich_selection.last_seen)) ctx->rich_selection = Rich_Selection{};

  // Runs after the sweep, so an active or focused id that the sweep cleared arrives here as 0.
  virtual_keepalive_update(ctx, 0, ctx->active_id);
  virtual_keepalive_update(ctx, 1, ctx->focused_id);

  ctx->overlay_draw.clear();
  ctx->pass_rich_layouts.clear();
  // The peak is recorded before the reset, while used() still reflects the pass that just ended.
  int64_t used = int64_t(ctx->element_arena.used());
  if (used > ctx->element_arena_peak) ctx->element_arena_peak = used;
  ctx->element_arena.reset();
  ctx->root = nullptr;
  const size_t ids = ctx->id_table.size();
  ctx->id_table.clear();
  // Room for as many ids as the last pass made, so that a pass of many
  // elements does not rehash the table again and again as it fills.
  ctx->id_table.reserve(ids);
  ctx->overlays.clear();

  ctx->input.clear();
  for (const Input_Event& ev : input) {
    Input_Event copy = ev;
    copy.position = context_to_ui_point(ctx, ev.position);
    // Positions go through context_to_ui_point; wheel and motion deltas are divided by the zoom
    // directly.
    if (z != 1) {
      copy.delta_x = ev.delta_x / z;
      copy.delta_y = ev.delta_y / z;
    }
    ctx->input.push_back(std::move(copy));
  }

  ctx->debug.frame_started = context_now_ns(ctx);
  ctx->debug.last.frame = ctx->frame;
  ctx->debug.last.input_events = int64_t(ctx->input.size());

  // The root is made only after the arena reset and id table clear, with no parent and an empty
  // key.
  Element* root = element_make_in_scope(ctx, nullptr, "", {});
  root->control = Control_Receiver{};
  root->control.layout = root_layout;
  root->control.paint = root_paint;
  ctx->root = root;
  return root;
}

void root_layout(Element* root) {
  Context* ctx = root->ctx;
  const Rect b = root->bounds;
  // The strip is clamped to the root; for example, a root from 0 to 600 with a 40-pixel top bar
  // gives the bar 0 to 40 and every other child 40 to 600.
  int64_t strip_bottom = b.t + ctx->top_bar_height;
  if (strip_bottom > b.b) strip_bottom = b.b;
  for (Element* c = root->children.head; c; c = c->node.next) {
    Rect r{b.l, b.r, strip_bottom, b.b};
    if (c == ctx->top_bar) {
      r = Rect{b.l, b.r, b.t, strip_bottom};
    } else {
      for (Overlay* o : ctx->overlay_draw)
        if (&o->element == c) {
          r = b;
          break;
        }
    }
    element_arrange(c, r);
  }
}

void root_paint(Element* root, const Painter& painter) {
  const Theme& theme = root->ctx->theme;
  // Painting is skipped when the bounds are empty or the top byte of bg_app is zero.
  if (rect_empty(root->bounds) || (theme.bg_app >> 24) == 0) return;
  paint_fill(painter, root->bounds, theme.bg_app, 0);
}

bool context_needs_frame(const Context* ctx) {
  if (!ctx) return false;
  if (ctx->shortcut_handled || ctx->zoom_pending || ctx->frame_requested || ctx->scroll_clamped_this_frame ||
      !ctx->events.empty())
    return true;
  // off is true while an animated value is more than 0.001 away from its target, which is 1 when
  // on and 0 when off.
  auto off = [](float v, bool on) { return std::fabs(v - (on ? 1.0f : 0.0f)) > 0.001f; };
  for (const auto& [id, s] : ctx->states) {
    if (off(s->hover_t, id == ctx->hovered_id) || off(s->press_t, id == ctx->active_id) ||
        off(s->focus_t, id == ctx->focused_id))
      return true;
  }
  // A pending tooltip asks for a frame only while no overlay is open.
  if (ctx->overlays.empty())
    for (const auto& [id, t] : ctx->tooltip_sessions)
      if (t.last_seen == ctx->frame && t.pending) return true;
  for (const auto& [id, o] : ctx->overlay_sessions)
    if (o.last_seen == ctx->frame && o.animated && off(o.progress, o.visible)) return true;
  for (const auto& [id, s] : ctx->scroll_sessions)
    if (s->last_seen == ctx->frame && (s->scroll_x != s->target_x || s->scroll_y != s->target_y || s->overlay_t > 0))
      return true;
  if (motion_any_running(ctx)) return true;
  auto field = ctx->text_sessions.find(ctx->focused_id);
  // The caret animation counts only when the focused field's caret is the one
  // context_focused_caret reports.
  if (field != ctx->text_sessions.end() && context_focused_caret(ctx) == &field->second->caret) {
    const Caret_Motion& caret = field->second->caret;
    if (caret.x != caret.target[0] || caret.y != caret.target[1]) return true;
  }
  return false;
}

Point context_to_ui_point(const Context* ctx, Point p) {
  float z = effective_zoom(ctx->zoom);
  if (z == 1) return p;
  // floor rounds toward negative infinity, so the initial mouse position of -1 stays negative at
  // any zoom (-1 / 1.5 gives -1).
  return Point{int64_t(std::floor(float(p.x) / z)), int64_t(std::floor(float(p.y) / z))};
}

Text_Input_Target context_text_input_rect(Context* ctx) {
  Element* e = context_find(ctx, ctx->focused_id);
  if (!e || !e->control.get_text_input_target) return {};
  Text_Input_Target t = e->control.get_text_input_target(e);
  float z = effective_zoom(ctx->zoom);
  // Scales the caret back to window pixels; the rect is rounded, while caret_x is truncated.
  t.caret.l = round_half_away(float(t.caret.l) * z);
  t.caret.r = round_half_away(float(t.caret.r) * z);
  t.caret.t = round_half_away(float(t.caret.t) * z);
  t.caret.b = round_half_away(float(t.caret.b) * z);
  t.caret_x = int64_t(float(t.caret_x) * z);
  return t;
}

float zoom_round(float zoom) {
  // Rounds to the nearest 0.1, clamps to the range 0.7 to 2.0, then rounds to hundredths to remove
  // float error; for example, 1.26 becomes 1.3, 0.5 becomes 0.7 and 3 becomes 2.0.
  float s = std::round(zoom / 0.1f) * 0.1f;
  if (s < 0.7f) s = 0.7f;
  if (s > 2.0f) s = 2.0f;
  return std::round(s * 100.0f) / 100.0f;
}

void context_set_zoom(Context* ctx, float z) {
  // The negated test also rejects NaN along with zero and negative values.
  if (!(z > 0)) return;
  const float s = zoom_round(z);
  // The flags are set only on a real change; zoom_pending makes context_needs_frame ask for
  // another pass.
  if (s != effective_zoom(ctx->zoom)) {
    ctx->zoom = s;
    ctx->zoom_changed = true;
    ctx->zoom_pending = true;
  }
}

bool context_clipboard_set(Context* ctx, std::string_view text) {
  if (!ctx || !ctx->clipboard_set) return false;
  return ctx->clipboard_set(ctx->clipboard_user_data, text);
}

Clipboard_Text context_clipboard_get(Context* ctx) {
  // The flag is false only when no context or callback exists; it is true whenever the callback
  // was called.
  if (!ctx || !ctx->clipboard_get) return {"", false};
  return {ctx->clipboard_get(ctx->clipboard_user_data), true};
}

// Adapters for callbacks that take a void* user pointer, which must be a Context.
bool context_clipboard_set_proc(void* ctx, std::string_view text) {
  return context_clipboard_set(static_cast<Context*>(ctx), text);
}

Clipboard_Text context_clipboard_get_proc(void* ctx) { return context_clipboard_get(static_cast<Context*>(ctx)); }

Text_Session* context_text_session(Context* ctx, int64_t id) {
  // operator[] inserts an empty slot on first use, so a session is created and never null.
  auto& slot = ctx->text_sessions[id];
  if (!slot) slot = std::make_unique<Text_Session>();
  return slot.get();
}

}  // namespace ui
