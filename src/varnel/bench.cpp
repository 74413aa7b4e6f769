/*
 * Supports the command-line benchmarks. bench_mode_find maps a flag to a mode, and bench_size_args
 * reads the window size and scale. one() times a frame's build, paint and compose phases, and the
 * text helpers format those times as rows. run_bench dispatches on the mode and reports to stderr.
 */
#include "varnel/batch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "renderer/command.h"
#include "ui/paint.h"
#include "varnel/connections.h"

namespace varnel {

namespace {

struct Bench_Name {
  std::string_view arg;
  Bench_Mode mode;
};
constexpr Bench_Name bench_names[] = {
    {"--bench-scroll", Bench_Mode::Scroll},
    {"--bench-views", Bench_Mode::Views},
    {"--bench-close", Bench_Mode::Close},
    {"--bench-search", Bench_Mode::Search},
};

// Uses the steady clock, so differences between readings cannot go backwards when the wall clock
// changes.
int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double ms(int64_t ns) { return double(ns) / 1'000'000.0; }

// An integer or float argument read completely, or nothing.
bool read_int(const std::string& text, int64_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  // Base 10. The whole text must be consumed, so "12x" fails and out is left unchanged.
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (end != text.c_str() + text.size()) return false;
  out = v;
  return true;
}

int64_t open_count(const Project& project) {
  int64_t n = 0;
  for (const Task& task : project.tasks) n += task_is_open(task) ? 1 : 0;
  return n;
}

bool could_not(std::string_view what) {
  fprintf(stderr, "Varnel could not run its %.*s benchmark\n", int(what.size()), what.data());
  return false;
}

// The scroll benchmark's task: among each project's first n entries (n its
// open tasks), the longest text; ties keep the earlier one.
bool scroll_task_choose(App_State& state) {
  size_t longest = 0;
  for (size_t p = 0; p < state.snapshot.projects.size(); ++p) {
    const Project& project = state.snapshot.projects[p];
    // n counts the open tasks across the whole project, but only the first n entries of the task
    // list are searched.
    size_t n = size_t(open_count(project));
    for (size_t t = 0; t < n && t < project.tasks.size(); ++t)
      if (project.tasks[t].text.size() > longest) {
        longest = project.tasks[t].text.size();
        state.selected_project = int64_t(p);
        state.selected_task = int64_t(t);
      }
  }
  return selected_project_valid(state) && selected_task_valid(state);
}

}  // namespace

const Bench_Mode* bench_mode_find(std::string_view arg) {
  for (const Bench_Name& name : bench_names)
    if (name.arg == arg) return &name.mode;
  return nullptr;
}

Bench_Size bench_size_args(std::span<const std::string> args) {
  Bench_Size size;
  // Expects the flag at args[1], then width, height and scale at args[2] to args[4]; fewer than
  // five arguments keep every default.
  if (args.size() < 5) return size;
  int64_t w = 0, h = 0;
  // A width below 400 or a height below 300 is ignored and that default kept; 320 by 240 keeps
  // both defaults.
  if (read_int(args[2], w) && w >= 400) size.width = w;
  if (read_int(args[3], h) && h >= 300) size.height = h;
  if (std::optional<float> s = scale_arg(args[4])) size.scale = *s;
  return size;
}

Frame_Timing one(ui::Context* ctx, App_State& state, renderer::Context* r, renderer::Frame* frame,
                 renderer::Surface* surface, ui::Rect viewport, Build_Ui build, std::span<const ui::Input_Event> input) {
  Frame_Timing timing;
  renderer::begin(r, frame, surface);
  // renderer::begin runs before the first reading, so its cost falls in no phase.
  int64_t t0 = now_ns();
  build_and_apply(ctx, state, viewport, input, 34, build);
  int64_t t1 = now_ns();
  ui::context_paint(ctx, frame);
  int64_t t2 = now_ns();
  renderer::end(r, frame);
  int64_t t3 = now_ns();
  timing.build = t1 - t0;
  timing.paint = t2 - t1;
  timing.compose = t3 - t2;
  return timing;
}

std::string bench_row_text(std::string_view label, const Bench_Stat& stat, int64_t runs) {
  char line[256];
  snprintf(line, sizeof line, "  %-10.*s avg %7.3f ms   peak %7.3f ms", int(label.size()), label.data(),
           runs > 0 ? ms(stat.sum) / double(runs) : 0.0, ms(stat.peak));
  return line;
}

std::string bench_frame_text(std::string_view label, const Frame_Timing& t) {
  char line[256];
  snprintf(line, sizeof line, "  %-26.*s build %7.2f  paint %6.2f  compose %7.2f  total %7.2f ms", int(label.size()),
           label.data(), ms(t.build), ms(t.paint), ms(t.compose), ms(t.total()));
  return line;
}

void bench_row_print(std::string_view label, const Bench_Stat& stat, int64_t runs) {
  printf("%s\n", bench_row_text(label, stat, runs).c_str());
}

void bench_frame_print(std::string_view label, const Frame_Timing& timing) {
  printf("%s\n", bench_frame_text(label, timing).c_str());
}

// Each benchmark's body comes with the view it measures (the reader, the
// board and its move animation, the task search); until then it reports that
// it could not run.
bool run_bench(App_State& state, std::span<const std::string> args, Font_Fallbacks, Build_Ui) {
  // Requires args[1] to be one of the four flags, because the lookup's result is dereferenced
  // directly.
  switch (*bench_mode_find(args[1])) {
    case Bench_Mode::Scroll:
      state.view_mode = View_Mode::List;
      if (!scroll_task_choose(state)) fprintf(stderr, "Varnel found no task to benchmark.\n");
      return could_not("scroll");
    case Bench_Mode::Views: return could_not("view");
    case Bench_Mode::Close: {
      int64_t best = 0;
      for (const Project& project : state.snapshot.projects) best = std::max(best, open_count(project));
      if (best == 0) fprintf(stderr, "Varnel found no open task to close.\n");
      return could_not("close");
    }
    case Bench_Mode::Search: return could_not("search");
  }
  return false;
}

}  // namespace varnel
