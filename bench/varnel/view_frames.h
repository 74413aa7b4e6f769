// The frames the view benchmarks measure: the main window built through the
// program's own build-and-apply loop and `build_ui`, painted, and rasterised
// into a surface at a scale, as the window does each frame; per frame the
// build-and-layout, paint and raster times and the share of tiles the
// renderer rasterised, summarised as median, 90th and 95th percentile and maximum;
// over the runs the goals take the median.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "renderer/embedded_fonts.h"
#include "renderer/renderer.h"
#include "renderer/surface.h"
#include "ui/context.h"
#include "varnel/app/app.h"
#include "varnel/shell/batch.h"
#include "varnel/shell/main_window.h"
#include "varnel/shell/startup.h"
#include "varnel/store/connections.h"
#include "varnel/store/discovery.h"
#include "varnel/store/heap_pages.h"
#include "verdict.h"

namespace {

struct Frame_Sample {
  double build = 0, paint = 0, raster = 0;  // milliseconds
  double tiles = 0;                          // share of the tiles rasterised, 0..1
  double total() const { return build + paint + raster; }
};

// The application over every project found under `root`, the first one
// selected, saving nothing.
inline void state_load(varnel::App_State& state, const std::string& root, varnel::View_Mode view) {
  state.discovery_roots = {{root, false}};
  state.snapshot = varnel::discover_roots(state.discovery_roots, "");
  varnel::connections_build(state.connections, state.snapshot, state.discovery_roots);
  state.selected_project = state.snapshot.projects.empty() ? -1 : 0;
  state.selected_task = 0;
  state.view_mode = view;
}

// A window of `width` x `height` logical pixels at a scale, drawn on
// `threads` rendering threads.
struct View_Window {
  renderer::Context r;
  std::unique_ptr<renderer::Surface> surface;
  renderer::Frame frame;
  ui::Context ctx;
  ui::Rect viewport;

  View_Window(int64_t width, int64_t height, float scale, int32_t threads) : viewport{0, width, 0, height} {
    // The program's allocator setup, once per process as the program makes it.
    static const bool memory_set_up = (varnel::process_memory_setup(), true);
    (void)memory_set_up;
    renderer::Renderer_Options options = renderer::embedded_font_options();
    options.thread_count = threads;
    if (!renderer::context_init(&r, options)) {
      std::fprintf(stderr, "view benchmark: the fonts could not be loaded\n");
      std::exit(1);
    }
    // As the program does while it loads, before its first frame.
    renderer::shaping_warm(&r);
    varnel::renderer_threads_on_large_pages(&r);
    renderer::set_scale(&r, scale);
    surface = renderer::surface_create(int64_t(std::ceil(float(width) * scale)), int64_t(std::ceil(float(height) * scale)));
    ui::context_init(&ctx, &r);
  }
  ~View_Window() {
    ui::context_destroy(&ctx);
    renderer::frame_destroy(&frame);
    renderer::surface_destroy(surface);
    renderer::context_destroy(&r);
  }
  View_Window(const View_Window&) = delete;
  View_Window& operator=(const View_Window&) = delete;

  // One frame of the window with this input.
  Frame_Sample step(varnel::App_State& state, std::span<const ui::Input_Event> input = {}) {
    const varnel::Frame_Timing t = varnel::one(&ctx, state, &r, &frame, surface.get(), viewport, varnel::build_ui, input);
    const renderer::Stats& st = r.last_stats;
    Frame_Sample s{double(t.build) / 1e6, double(t.paint) / 1e6, double(t.compose) / 1e6, 0};
    if (!st.skipped_frames && st.tile_count > 0)
      s.tiles = st.full_raster_frames ? 1.0 : double(st.dirty_tiles) / double(st.tile_count);
    return s;
  }

  // Frames with no input until nothing asks for another, at most `limit`.
  void settle(varnel::App_State& state, int limit = 120) {
    for (int i = 0; i < limit; ++i) {
      step(state);
      if (!ctx.frame_requested) break;
    }
  }

  // The first element of the current tree with this key (and struct name,
  // when given), depth first.
  ui::Element* find(std::string_view key, std::string_view struct_name = {}) const {
    std::vector<ui::Element*> stack{ctx.root};
    while (!stack.empty()) {
      ui::Element* e = stack.back();
      stack.pop_back();
      if (!e) continue;
      if (e->key == key && (struct_name.empty() || e->struct_name == struct_name)) return e;
      std::vector<ui::Element*> children;
      for (ui::Element* c = e->children.head; c; c = c->node.next) children.push_back(c);
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return nullptr;
  }
};

// The distance between two neighbouring rows of the list, and the list's centre.
inline bool list_geometry(const View_Window& w, int64_t& pitch, ui::Point& centre) {
  ui::Element* view = w.find("tasks", "Scroll_View");
  if (!view || !view->children.head) return false;
  centre = {(view->bounds.l + view->bounds.r) / 2, (view->bounds.t + view->bounds.b) / 2};
  const ui::Element* previous = nullptr;
  for (ui::Element* c = view->children.head->children.head; c; c = c->node.next) {
    if (c->struct_name != "Task_Row") {
      previous = nullptr;
      continue;
    }
    if (previous) {
      pitch = c->bounds.t - previous->bounds.t;
      return pitch > 0;
    }
    previous = c;
  }
  return false;
}

inline ui::Input_Event pointer_event(ui::Input_Event_Kind kind, int64_t x, int64_t y) {
  ui::Input_Event ev;
  ev.kind = kind;
  ev.position = {x, y};
  return ev;
}

struct Summary {
  double median = 0, p90 = 0, max = 0, p95 = 0;
};

// NaN throughout for no frames, which meets no goal.
inline Summary summarise(std::vector<double> v) {
  if (v.empty()) return {nothing_measured, nothing_measured, nothing_measured, nothing_measured};
  std::sort(v.begin(), v.end());
  const auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))]; };
  return {at(0.5), at(0.9), v.back(), at(0.95)};
}

// The per-frame figures of one run, summarised.
struct Run_Summary {
  Summary build, paint, raster, total, tiles;
};

inline Run_Summary run_summary(const std::vector<Frame_Sample>& frames) {
  std::vector<double> build, paint, raster, total, tiles;
  for (const Frame_Sample& f : frames) {
    build.push_back(f.build);
    paint.push_back(f.paint);
    raster.push_back(f.raster);
    total.push_back(f.total());
    tiles.push_back(f.tiles * 100);
  }
  return {summarise(build), summarise(paint), summarise(raster), summarise(total), summarise(tiles)};
}

inline void summary_print(const char* name, const Summary& s, const char* unit) {
  std::printf("    %-16s median %8.2f  p90 %8.2f  p95 %8.2f  max %8.2f %s\n", name, s.median, s.p90, s.p95, s.max,
              unit);
}

inline void run_print(const Run_Summary& r) {
  summary_print("build+layout", r.build, "ms");
  summary_print("paint", r.paint, "ms");
  summary_print("raster", r.raster, "ms");
  summary_print("whole frame", r.total, "ms");
  summary_print("tiles rasterised", r.tiles, "%");
}

inline void first_frame_print(const Frame_Sample& f) {
  std::printf("    first frame: build+layout %.2f ms, paint %.2f ms, raster %.2f ms, whole %.2f ms\n", f.build, f.paint,
              f.raster, f.total());
}

// The lowest and highest of a figure over the runs.
template <typename Get>
void spread_print(const char* name, size_t runs, Get get, const char* unit) {
  double lo = 1e300, hi = 0;
  for (size_t k = 0; k < runs; ++k) {
    lo = std::min(lo, get(k));
    hi = std::max(hi, get(k));
  }
  std::printf("    %-34s %8.2f .. %8.2f %s over %zu runs\n", name, lo, hi, unit, runs);
}

// One run of a benchmark: the view's first frame and its measured frames.
struct View_Run {
  Frame_Sample first;
  Run_Summary frames;
};

// The median run (by its median whole frame) in full, and the spread over
// all runs.
template <typename Run>
void runs_print(const char* frames, const std::vector<Run>& runs) {
  if (runs.empty()) return;
  std::vector<size_t> order(runs.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  const auto key = [&](size_t k) {
    const double m = runs[k].frames.total.median;
    return std::isnan(m) ? HUGE_VAL : m;  // a run of no frames sorts last
  };
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
  const size_t middle = order[order.size() / 2];
  std::printf("  median run (by median %s frame), run %zu:\n", frames, middle + 1);
  first_frame_print(runs[middle].first);
  run_print(runs[middle].frames);
  spread_print("median whole frame", runs.size(), [&](size_t k) { return runs[k].frames.total.median; }, "ms");
  spread_print("median tiles rasterised", runs.size(), [&](size_t k) { return runs[k].frames.tiles.median; }, "%");
  spread_print("first frame", runs.size(), [&](size_t k) { return runs[k].first.total(); }, "ms");
}

// Fewer frames (the first argument) and runs (the second), for profiling.
inline void counts_read(int argc, char** argv, int& frames, int& runs) {
  if (argc > 1) frames = std::max(1, std::atoi(argv[1]));
  if (argc > 2) runs = std::max(1, std::atoi(argv[2]));
}

}  // namespace
