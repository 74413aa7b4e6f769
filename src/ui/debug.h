// The diagnostics record the context carries: the frame statistics that the
// frame cycle, the dispatch and the paint pass fill in, and the tray's switches.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "renderer/stats.h"
#include "ui/types.h"

namespace ui {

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
  std::FILE* log_file = nullptr;
  Rect tray_bounds;
  Debug_Frame_Stats last;
  float history[debug_history_size] = {};
  int64_t history_head = 0;
  int64_t history_count = 0;
  int64_t frame_started = 0;  // clock ticks, nanoseconds
  int64_t paint_started = 0;
};

}  // namespace ui
