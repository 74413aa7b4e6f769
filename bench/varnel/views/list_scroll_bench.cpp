// The list view over one project of 10,000 open tasks in a 1280 x 760
// window at scales 1 and 2: the project's first frame, then 200 wheel steps
// of one row each, with motion off so that every step is one frame. Per
// frame the build-and-layout, paint and raster times and the share of tiles
// rasterised, from the program's own main-window build.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/scroll.h"
#include "varnel/generated_tree.h"
#include "varnel/view_frames.h"

namespace {

constexpr int task_count = 10'000;
constexpr int64_t width = 1280, height = 760;
int steps = 200;  // the first argument may give fewer, for profiling
int runs = 3;     // and the second fewer runs
constexpr double tile_goal = 25;      // percent of the tiles per one-row step
constexpr double frame_goal = 16.7;   // ms, the median scroll frame, and the 95th percentile
constexpr double median_goal = 8;     // ms, the median scroll frame at 10,000 tasks

struct Run : View_Run {
  int64_t pitch = 0;
  double scrolled_rows = 0;
};

Run run_once(const std::string& root, float scale) {
  varnel::App_State state;
  state_load(state, root, varnel::View_Mode::List);
  View_Window w(width, height, scale, 4);
  w.ctx.motion_mode = ui::Motion_Mode::Off;
  Run out;
  out.first = w.step(state);
  w.settle(state);
  ui::Point centre;
  if (!list_geometry(w, out.pitch, centre)) {
    std::fprintf(stderr, "list scroll benchmark: the list shows no two rows\n");
    std::exit(1);
  }
  ui::Element* view = w.find("tasks", "Scroll_View");
  const double start = ui::context_scroll_session(&w.ctx, view->id)->scroll_y;
  std::vector<Frame_Sample> frames;
  for (int i = 0; i < steps; ++i) {
    ui::Input_Event wheel = pointer_event(ui::Input_Event_Kind::Wheel, centre.x, centre.y);
    wheel.delta_y = float(out.pitch);
    frames.push_back(w.step(state, {&wheel, 1}));
  }
  view = w.find("tasks", "Scroll_View");
  out.scrolled_rows = (ui::context_scroll_session(&w.ctx, view->id)->scroll_y - start) / double(out.pitch);
  out.frames = run_summary(frames);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  counts_read(argc, argv, steps, runs);
  const std::string root = make_one_project(task_count, {"proposed", "ready", "in-progress"});
  for (float scale : {1.0f, 2.0f}) {
    std::printf("list view scroll: %d open tasks in one project, %lldx%lld at scale %.0f, 4 rendering threads, "
                "%d wheel steps of one row, motion off (one frame per step), %d runs\n",
                task_count, static_cast<long long>(width), static_cast<long long>(height), scale, steps, runs);
    std::vector<Run> all;
    for (int k = 0; k < runs; ++k) {
      all.push_back(run_once(root, scale));
      const Run& r = all.back();
      std::printf("  run %d: first frame %7.2f ms; scroll frame median %6.2f ms (build %6.2f, paint %5.2f, raster %5.2f), "
                  "tiles median %5.2f %%; %.0f rows of %lld px scrolled\n",
                  k + 1, r.first.total(), r.frames.total.median, r.frames.build.median, r.frames.paint.median,
                  r.frames.raster.median, r.frames.tiles.median, r.scrolled_rows, static_cast<long long>(r.pitch));
    }
    runs_print("scroll", all);
    // Each wheel step is one row: frames of a list that did not move measure nothing.
    int short_runs = 0;
    for (const Run& r : all) short_runs += r.scrolled_rows < steps - 0.5 ? 1 : 0;
    const bool scrolled = !all.empty() && short_runs == 0;
    std::printf("  every run scrolled its %d rows: %s\n", steps,
                scrolled ? "yes" : "NO, the frames measured no scroll");
    const double tiles_median = median_over(all, [](const Run& r) { return r.frames.tiles.median; });
    const double tiles_max = median_over(all, [](const Run& r) { return r.frames.tiles.max; });
    const double frame = median_over(all, [](const Run& r) { return r.frames.total.median; });
    std::printf("  goal: under %.0f %% of the tiles per one-row step: median %.2f %%, max %.2f %% (medians of the "
                "runs): %s\n",
                tile_goal, tiles_median, tiles_max, verdict(scrolled && under(tiles_max, tile_goal)));
    std::printf("  goal: median scroll frame within %.1f ms: %.2f ms (median of the runs): %s\n", frame_goal, frame,
                verdict(scrolled && at_most(frame, frame_goal)));
    // Only the rows near the viewport are made: a scroll frame costs what is on screen.
    const double p95 = median_over(all, [](const Run& r) { return r.frames.total.p95; });
    std::printf("  goal: scroll frame at %d tasks, p95 within %.1f ms and median within %.0f ms: p95 %.2f ms, median "
                "%.2f ms (medians of the runs): %s\n\n",
                task_count, frame_goal, median_goal, p95, frame,
                verdict(scrolled && at_most(p95, frame_goal) && at_most(frame, median_goal)));
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return bench_exit();
}
