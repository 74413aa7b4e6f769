// The per-pass models of the plan, the timeline and the statistics over
// generated snapshots: the plan's layout, chains and steps for 1,000 and
// 10,000 open tasks in one project, and the timeline and statistics over
// 100 projects of 100 tasks. Each figure is the median of repeated runs.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "varnel/models/plan.h"
#include "varnel/models/stats.h"
#include "varnel/models/timeline.h"
#include "varnel/store/dates.h"
#include "verdict.h"

namespace {

using namespace varnel;

struct Plan_Input {
  Snapshot snapshot;
  Connections connections;
  std::vector<int64_t> open;
};

// Half the tasks in one deep chain, a tenth fanning out of one task in a
// single layer, the rest in chains of four, every hundredth closing a cycle.
Plan_Input plan_input(int64_t n) {
  Plan_Input in;
  Project& p = in.snapshot.projects.emplace_back();
  p.name = "app";
  in.connections.built = true;
  in.connections.tasks.resize(1);
  auto& links = in.connections.tasks[0];
  for (int64_t i = 0; i < n; ++i) {
    Task& t = p.tasks.emplace_back();
    t.fields.id = i + 1;
    t.fields.status = "ready";
    in.open.push_back(i);
  }
  links.resize(size_t(n));
  auto block = [&](int64_t task, int64_t blocker) { links[size_t(task)].blocked_by.push_back({0, blocker}); };
  const int64_t deep = n / 2, wide = n / 10;
  for (int64_t i = 1; i < deep; ++i) block(i, i - 1);
  for (int64_t i = deep + 1; i < deep + wide; ++i) block(i, deep);
  for (int64_t i = deep + wide; i < n; ++i) {
    if ((i - deep - wide) % 4 != 0) block(i, i - 1);
    if (i % 100 == 0 && (i - deep - wide) % 4 == 3) block(i - 3, i);
  }
  return in;
}

// The median pass; `laid_out` is cleared when a pass made no chains, or
// more steps than tasks asked for: then it measured something else.
double plan_pass_ms(int64_t n, bool* laid_out) {
  Plan_Input in = plan_input(n);
  const std::vector<int64_t> ids = {1, 2, 3, int64_t(n / 2 + 2), int64_t(n - 1)};
  return median_ms(21, [&] {
    Plan_Layout layout = plan_layout(in.connections, in.snapshot, 0, in.open);
    auto chains = plan_chains(layout);
    auto ordered = plan_ordered(layout, in.snapshot.projects[0], ids);
    auto steps = plan_steps(layout, in.snapshot.projects[0], ordered);
    if (chains.empty() || steps.empty() || steps.size() > ids.size()) *laid_out = false;
  });
}

// 100 projects of 100 tasks with every status, spread over half a year.
Snapshot tree_snapshot(std::string_view today) {
  static const char* statuses[] = {"done", "done", "done", "canceled", "ready", "in-progress", "proposed"};
  static const char* areas[] = {"ui", "core", "docs", "", "build", "net", "store", "cli", "api"};
  static const char* hardness[] = {"easy", "medium", "hard", ""};
  Snapshot snapshot;
  for (int p = 0; p < 100; ++p) {
    Project& project = snapshot.projects.emplace_back();
    project.name = "project-" + std::to_string(p);
    for (int t = 0; t < 100; ++t) {
      Task& task = project.tasks.emplace_back();
      const int k = p * 100 + t;
      task.fields.id = t + 1;
      task.fields.status = statuses[k % 7];
      task.fields.area = areas[k % 9];
      task.fields.hardness = hardness[k % 4];
      task.fields.created = date_add_days(today, -(k % 180) - 5);
      task.fields.started = date_add_days(today, -(k % 180) - 2);
      if (k % 7 < 4) task.fields.finished = date_add_days(today, -(k % 180));
      if (k % 11 == 0) task.fields.running = "agent";
    }
  }
  return snapshot;
}

}  // namespace

int main() {
  bool laid_out = true;
  const double small = plan_pass_ms(1000, &laid_out), large = plan_pass_ms(10000, &laid_out);
  const double growth = ratio_of(large, small);
  std::printf("plan layout+chains+steps   1,000 open tasks: %8.3f ms\n", small);
  std::printf("plan layout+chains+steps  10,000 open tasks: %8.3f ms (goal < 10 ms) %s, ratio %.1fx (goal <= 12x) "
              "%s%s\n",
              large, verdict(laid_out && under(large, 10)), growth, verdict(laid_out && at_most(growth, 12)),
              laid_out ? "" : "; a pass made no chains or steps");

  const std::string today = "2025-03-12";
  Snapshot snapshot = tree_snapshot(today);
  Timeline_Range range;
  range.zoom = Timeline_Zoom::Quarter;
  std::printf("timeline compute+pack     10,000 tasks:      %8.3f ms\n",
              median_ms(21, [&] { timeline_compute(snapshot, range, today); }));
  std::printf("stats compute             10,000 tasks:      %8.3f ms\n",
              median_ms(21, [&] { stats_compute(snapshot, -1, today); }));
  return bench_exit();
}
