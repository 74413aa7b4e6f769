// The diagnostics record the context carries: the frame statistics that the
// frame cycle, the dispatch and the paint pass fill in, and the tray's switches.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "renderer/stats.h"
#include "ui/types.h"

namespace renderer {
struct Context;
struct Frame;
}  // namespace renderer

namespace ui {

struct Context;
struct Element;
struct Painter;

struct Debug_Frame_Stats {
  int64_t frame = 0;
  int64_t input_events = 0;
  int64_t retained_states = 0;
  int64_t commands = 0;
  float ui_ms = 0;
  float paint_ms = 0;
  float compose_ms = 0;
  float present_ms = 0;
  float total_ms = 0;
  int64_t surface_width = 0, surface_height = 0;
  float pixel_density = 1;
  renderer::Stats renderer;
};

inline constexpr int debug_history_size = 120;

struct Debug_Overlay {
  bool open = false;
  bool show_bounds = false;
  bool show_input_areas = false;
  bool show_clip_bounds = false;
  bool show_damage = false;
  bool freeze_history = false;
  bool force_full_compose = false;
  bool log_frames = false;
  std::string log_path;
  int log_fd = -1;  // the open CSV file, or -1
  Rect tray_bounds;
  Debug_Frame_Stats last;
  float history[debug_history_size] = {};
  int64_t history_head = 0;
  int64_t history_count = 0;
  int64_t frame_started = 0;  // clock ticks, nanoseconds
  int64_t paint_started = 0;
};

// Builds the tray after the application's tree and before dispatch, when
// `open`; switches the frame log when its box was toggled.
void debug_tray_build(Context* ctx);
// The tray's rectangle for a viewport: 360 wide, 12 from the right and bottom
// edges, at most 682 high.
Rect debug_tray_bounds(Rect viewport);

// The overlays painted after the tree: outlines, clips, or the damage badge.
void debug_overlays_paint(Context* ctx, const Painter& painter);
void debug_outline_paint(Element* e, const Painter& painter, bool input_areas);
void debug_clip_paint(Element* e, const Painter& painter);

// Texts of the tray and the badge for a frame's renderer statistics.
std::string debug_mode_text(const renderer::Stats& stats);
// Empty when the badge shows nothing.
std::string debug_badge_text(const Debug_Frame_Stats& last);
// The vertical scale of the frame-time graph in milliseconds.
float debug_graph_top(const Debug_Overlay& debug);

// The frame log. The path is made on the first switch-on from the runtime
// folder and the given seconds; the file is created new (never through an
// existing name) and reopened, without following links, when switched on
// again. A failure leaves `log_frames` false.
std::string debug_log_path(int64_t seconds);
void debug_log_switch(Debug_Overlay* debug, int64_t now_seconds);
void debug_log_close(Debug_Overlay* debug);
inline constexpr std::string_view debug_log_header =
    "frame,total_ms,ui_ms,paint_ms,compose_ms,scan_ms,present_ms,commands,changed,replayed,dirty_tiles,tiles,"
    "regions,composed_px,reason,skipped,changed_kind,changed_l,changed_t,changed_r,changed_b,build\n";
std::string debug_log_row(const Debug_Frame_Stats& last);

// The two duties of the window's frame callback. Before the renderer's frame
// end: a forced full raster while the tray asks for one.
void debug_frame_before_end(Context* ctx);
// After the frame end and presenting: fills `last`, the history and the CSV row.
struct Debug_Frame_End {
  const renderer::Frame* frame = nullptr;
  float present_ms = 0;  // 0 when not presented
  int64_t surface_width = 0, surface_height = 0;
  float pixel_density = 1;
};
void debug_frame_after_present(Context* ctx, const Debug_Frame_End& end);

}  // namespace ui
