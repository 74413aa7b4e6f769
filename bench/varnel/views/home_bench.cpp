// The home view over the store benchmark's tree of 100 projects and 10,000
// task files: the file-time index the reload refills, the statistics, and
// one build pass of the whole view (build and layout, the statistics
// included), over the tree as written and again with one running task and
// two tasks closed this week per project. Each figure is the median of
// repeated runs.
//
// Then whole frames of the main window in Home (build and layout, paint,
// raster) at 10,000 tasks whose lists run long: one project, and the 100
// projects, each with every in-progress task running and every other task
// started or closed this week. Per scale, the first frame after switching
// from the list into Home, and wheel steps down the page; the same steps
// with every item made show what the near items save.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "renderer/embedded_fonts.h"
#include "renderer/renderer.h"
#include "ui/context.h"
#include "varnel/app/app.h"
#include "varnel/generated_tree.h"
#include "varnel/models/stats.h"
#include "varnel/store/connections.h"
#include "varnel/store/dates.h"
#include "varnel/store/discovery.h"
#include "varnel/views/home/home_view.h"
#include "varnel/view_frames.h"
#include "varnel/views/common/view.h"
#include "verdict.h"

namespace {

using namespace varnel;

// Per project one open task running and two closed ones finished this week.
void mark_activity(Snapshot& snapshot, std::string_view today) {
  for (Project& project : snapshot.projects) {
    int64_t running = 0, finished = 0;
    for (Task& task : project.tasks) {
      if (!status_closed(task.fields.status) && running < 1) {
        task.fields.running = "2026-01-05T09:00:00Z";
        ++running;
      } else if (status_closed(task.fields.status) && finished < 2) {
        task.fields.finished = date_add_days(today, -finished * 3);
        task.fields.started = date_add_days(today, -finished * 3 - 2);
        ++finished;
      }
    }
  }
}

// One build pass of the view (build and layout): the median wall time, and
// the thread's own time, which on a busy machine leaves out the waits for a core.
void time_pass(const char* what, App_State& state, renderer::Context* r) {
  ui::Context ctx;
  ui::context_init(&ctx, r);
  const std::vector<ui::Input_Event> input;
  bool built = true;
  auto pass = [&] {
    ui::Element* top = ui::context_begin_frame(&ctx, ui::Rect{0, 1280, 0, 800}, input, 0.016f);
    build_home(top, state);
    ui::root_layout(top);
    built = built && top->children.head != nullptr;
  };
  pass();  // the text-size cache fills once, as in the window's first frame
  const double wall = median_ms(21, pass);
  timespec a, b;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
  for (int i = 0; i < 21; ++i) pass();
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
  const double cpu = (double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6) / 21;
  // A pass that built nothing, or over no tasks, measured nothing.
  std::printf("home build pass, %-22s %8.3f ms (CPU %.3f ms; goal < 8 ms) %s%s\n", what, wall, cpu,
              verdict(built && !state.snapshot.projects.empty() && under(wall, 8)), built ? "" : ", nothing was built");
  ui::context_destroy(&ctx);
}

// Every in-progress task running since a week ago, every closed one closed
// this week and every other one started this week: Home's longest lists.
void mark_busy(Snapshot& snapshot, std::string_view today) {
  int64_t n = 0;
  for (Project& project : snapshot.projects)
    for (Task& task : project.tasks) {
      ++n;
      if (task.fields.status == "in-progress") {
        task.fields.running = date_add_days(today, -7) + "T09:00:00Z";
      } else if (status_closed(task.fields.status)) {
        task.fields.finished = date_add_days(today, -(n % 7));
        task.fields.started = date_add_days(today, -(n % 7) - 3);
      } else {
        task.fields.started = date_add_days(today, -(n % 7));
      }
    }
}

constexpr int64_t frame_width = 1280, frame_height = 760;
constexpr int frame_steps = 150, frame_runs = 3;
constexpr double p95_goal = 16.7, median_goal = 8, first_goal = 33;

struct Home_Run : View_Run {
  double scrolled = 0;  // pixels the page moved over the steps
};

// One run: the list's frames settled, the switch into Home, then wheel steps
// of 60 pixels down the page's left column.
Home_Run home_frames(const Snapshot& snapshot, const std::string& root, float scale, bool every_item, int steps) {
  App_State state;
  state.discovery_roots = {{root, false}};
  state.snapshot = snapshot;
  connections_build(state.connections, state.snapshot, state.discovery_roots);
  home_index_build(state.home, state.snapshot);
  state.selected_project = 0;
  state.selected_task = 0;
  state.view_mode = View_Mode::List;
  View_Window w(frame_width, frame_height, scale, 4);
  w.ctx.motion_mode = ui::Motion_Mode::Off;
  w.ctx.build_all_rows = every_item;
  w.settle(state);
  Home_Run out;
  view_mode_set(state, View_Mode::Home);
  out.first = w.step(state);
  w.settle(state);
  ui::Element* view = w.find("home", "Scroll_View");
  if (!view) {
    std::fprintf(stderr, "home benchmark: Home shows no page\n");
    std::exit(1);
  }
  const double start = ui::context_scroll_session(&w.ctx, view->id)->scroll_y;
  std::vector<Frame_Sample> frames;
  for (int i = 0; i < steps; ++i) {
    ui::Input_Event wheel = pointer_event(ui::Input_Event_Kind::Wheel, 300, 400);
    wheel.delta_y = 60;
    frames.push_back(w.step(state, {&wheel, 1}));
  }
  view = w.find("home", "Scroll_View");
  out.scrolled = view ? ui::context_scroll_session(&w.ctx, view->id)->scroll_y - start : 0;
  out.frames = run_summary(frames);
  return out;
}

void frames_judge(const char* what, const Snapshot& snapshot, const std::string& root) {
  for (float scale : {1.0f, 2.0f}) {
    std::printf("\nhome frames, %s: %lldx%lld at scale %.0f, 4 rendering threads, %d wheel steps of 60 px, motion "
                "off, %d runs\n",
                what, static_cast<long long>(frame_width), static_cast<long long>(frame_height), scale, frame_steps,
                frame_runs);
    const Home_Run full = home_frames(snapshot, root, scale, true, 40);
    std::printf("  every item made (for comparison, one run of 40 steps): first frame %.2f ms, scroll frame median "
                "%.2f ms, p95 %.2f ms\n",
                full.first.total(), full.frames.total.median, full.frames.total.p95);
    std::vector<Home_Run> runs;
    for (int k = 0; k < frame_runs; ++k) runs.push_back(home_frames(snapshot, root, scale, false, frame_steps));
    runs_print("scroll", runs);
    bool scrolled = true;
    for (const Home_Run& r : runs) scrolled = scrolled && r.scrolled >= 60.0 * frame_steps - 1;
    std::printf("  every run scrolled its %d steps: %s\n", frame_steps, scrolled ? "yes" : "NO, the frames measured no scroll");
    const double median = median_over(runs, [](const Home_Run& r) { return r.frames.total.median; });
    const double p95 = median_over(runs, [](const Home_Run& r) { return r.frames.total.p95; });
    const double first = median_over(runs, [](const Home_Run& r) { return r.first.total(); });
    std::printf("  goal: scroll frame p95 within %.1f ms and median within %.0f ms: p95 %.2f ms, median %.2f ms "
                "(medians of the runs): %s\n",
                p95_goal, median_goal, p95, median, verdict(scrolled && at_most(p95, p95_goal) && at_most(median, median_goal)));
    std::printf("  goal: first frame in Home within %.0f ms: %.2f ms (median of the runs): %s\n", first_goal, first,
                verdict(at_most(first, first_goal)));
  }
}

}  // namespace

int main() {
  std::vector<std::string> paths;
  const std::string root = make_tree(paths);
  App_State state;
  state.discovery_roots = {{root, false}};
  state.snapshot = discover_roots(state.discovery_roots, "");
  connections_build(state.connections, state.snapshot, state.discovery_roots);
  const std::string today(today_cached());
  state.view_mode = View_Mode::Home;

  std::printf("stats compute             10,000 tasks:      %8.3f ms\n",
              median_ms(21, [&] { stats_compute(state.snapshot, -1, today); }));

  renderer::Context r;
  renderer::Renderer_Options options = renderer::embedded_font_options();
  if (!renderer::context_init(&r, options)) {
    std::fprintf(stderr, "home_bench: the fonts could not be loaded\n");
    return 1;
  }
  time_pass("the tree as written:", state, &r);
  mark_activity(state.snapshot, today);
  std::printf("home index, 100 running  10,000 tasks:      %8.3f ms\n",
              median_ms(21, [&] { home_index_build(state.home, state.snapshot); }));
  time_pass("with a week's activity:", state, &r);
  renderer::context_destroy(&r);

  mark_busy(state.snapshot, today);
  frames_judge("100 projects of 100 tasks", state.snapshot, root);
  const std::string one_root = make_one_project(10'000, {"proposed", "ready", "in-progress", "done", "canceled"});
  {
    std::vector<Discovery_Root> roots = {{one_root, false}};
    Snapshot one = discover_roots(roots, "");
    mark_busy(one, today);
    frames_judge("one project of 10,000 tasks", one, one_root);
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  std::filesystem::remove_all(one_root, ec);
  return bench_exit();
}
