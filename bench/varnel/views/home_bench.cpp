// The home view over the store benchmark's tree of 100 projects and 10,000
// task files: the file-time index the reload refills, the statistics, and
// one build pass of the whole view (build and layout, the statistics
// included), over the tree as written and again with one running task and
// two tasks closed this week per project. Each figure is the median of
// repeated runs.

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
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return bench_exit();
}
