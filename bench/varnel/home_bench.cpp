// The home view over the store benchmark's tree of 100 projects and 10,000
// task files: the file-time index the reload refills, the statistics, and
// one build pass of the whole view (build and layout, the statistics
// included). Every eleventh open task is marked running and every seventh
// closed task finished within the week, so each panel has work. Each figure
// is the median of repeated runs.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "generated_tree.h"
#include "median_time.h"
#include "renderer/embedded_fonts.h"
#include "renderer/renderer.h"
#include "ui/context.h"
#include "varnel/app.h"
#include "varnel/connections.h"
#include "varnel/dashboard.h"
#include "varnel/dates.h"
#include "varnel/discovery.h"
#include "varnel/stats.h"

namespace {

using namespace varnel;

void mark_activity(Snapshot& snapshot, std::string_view today) {
  int64_t k = 0;
  for (Project& project : snapshot.projects)
    for (Task& task : project.tasks) {
      ++k;
      if (!status_closed(task.fields.status) && k % 11 == 0) task.fields.running = "2026-01-05T09:00:00Z";
      if (status_closed(task.fields.status) && k % 7 == 0) {
        task.fields.finished = date_add_days(today, -(k % 7));
        task.fields.started = date_add_days(today, -(k % 9));
      }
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
  mark_activity(state.snapshot, today);
  state.view_mode = View_Mode::Home;

  std::printf("home index                10,000 tasks:      %8.3f ms\n",
              median_ms(21, [&] { home_index_build(state.home, state.snapshot); }));
  std::printf("stats compute             10,000 tasks:      %8.3f ms\n",
              median_ms(21, [&] { stats_compute(state.snapshot, -1, today); }));

  renderer::Context r;
  renderer::Renderer_Options options = renderer::embedded_font_options();
  if (!renderer::context_init(&r, options)) {
    std::fprintf(stderr, "home_bench: the fonts could not be loaded\n");
    return 1;
  }
  {
    ui::Context ctx;
    ui::context_init(&ctx, &r);
    const std::vector<ui::Input_Event> input;
    auto pass = [&] {
      ui::Element* top = ui::context_begin_frame(&ctx, ui::Rect{0, 1280, 0, 800}, input, 0.016f);
      build_home(top, state);
      ui::root_layout(top);
    };
    pass();  // the text-size cache fills once, as in the window's first frame
    std::printf("home build pass           10,000 tasks:      %8.3f ms (goal < 8 ms)\n", median_ms(21, pass));
    ui::context_destroy(&ctx);
  }
  renderer::context_destroy(&r);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
