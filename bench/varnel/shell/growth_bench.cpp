// How the cost of each path that walks a selection, a chain or a set of bars
// grows with its input: every path measured at two sizes a factor of 4
// apart, in memory (no files), so that the growth shows. A path whose cost
// follows its work takes about 4 times as long at 4 times the input; one
// that pairs every item with every other takes about 16 times.
//
// The paths: the list and board builds with every task selected, the tasks
// an action applies to, the item menu's pass, a Shift-click over every row,
// the reload that restores a multi-selection, the timeline's row packing of
// overlapping bars, the matching of renamed task files, the plan view's pass
// frame over one long chain with every task picked, the plan text of that
// chain, the first build of the list, the board and the plan after a new
// snapshot, and discovery's order of tasks whose statuses are each outside
// the project's list. Each figure is the median of repeated runs.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "varnel/app/reload.h"
#include "varnel/models/plan.h"
#include "varnel/models/timeline.h"
#include "varnel/store/dates.h"
#include "varnel/store/discovery.h"
#include "varnel/store/heap_pages.h"
#include "varnel/view_frames.h"
#include "varnel/views/board/moves.h"
#include "varnel/views/list/preview.h"
#include "varnel/views/list/selection.h"

namespace {

using namespace varnel;

// 4x the input may cost up to this many times as much: near 4 for linear
// work, a little more for n log n, where a square would show 16.
constexpr double growth_goal = 4.5;
constexpr int64_t width = 1280, height = 760;
constexpr std::string_view today = "2025-03-12";

struct Sizes {
  int64_t small, large;
};
constexpr Sizes view_sizes{2'500, 10'000};
constexpr Sizes model_sizes{2'000, 8'000};

// One project "big" of `n` open tasks, a third of them in each open status
// in the order discovery lists them; each task after the first is blocked
// by the one before when `chained`.
Project big_project(int64_t n, bool chained) {
  static const char* statuses[] = {"proposed", "ready", "in-progress"};
  Project p;
  p.name = "big";
  p.path = "/bench/big";
  p.statuses = {"proposed", "ready", "in-progress", "done", "canceled"};
  p.tasks.reserve(size_t(n));
  for (int64_t i = 0; i < n; ++i) {
    Task& t = p.tasks.emplace_back();
    const int64_t id = i + 1;
    t.fields.id = id;
    t.fields.title = "Fix the session refresh " + std::to_string(id);
    t.fields.status = chained ? "ready" : statuses[i * 3 / n];
    t.fields.hardness = "medium";
    t.fields.area = "auth";
    t.fields.created = "2025-01-01";
    if (chained && id > 1) t.fields.blocked_by = {id - 1};
    char name[64];
    std::snprintf(name, sizeof name, "%05lld-fix-session-refresh.md", static_cast<long long>(id));
    t.name = name;
    t.path = p.path + "/docs/tasks/" + t.name;
    char label[32];
    std::snprintf(label, sizeof label, "%04lld", static_cast<long long>(id));
    t.label = std::string(label) + " \u2014 " + t.fields.title;
    t.text = "---\n{}\n---\n# Task\n";
    t.body = int64_t(t.text.size()) - 7;
  }
  p.counts = project_counts_of(p.tasks);  // as discovery counts them
  p.change_keys = change_keys_of(p.tasks);
  return p;
}

void state_use(App_State& state, Project project, View_Mode view) {
  state.snapshot = {};
  state.snapshot.projects.push_back(std::move(project));
  // Numbered as discovery numbers each snapshot it makes: what the views keep
  // from pass to pass for one snapshot, they keep here as in the program.
  state.snapshot.serial = snapshot_serial_next();
  connections_build(state.connections, state.snapshot);
  state.selected_project = 0;
  state.selected_task = 0;
  state.view_mode = view;
}

void select_every_task(App_State& state) {
  const size_t n = state.snapshot.projects[0].tasks.size();
  state.selection.clear();
  // Against the screen order, so that order and membership both matter.
  for (size_t i = n; i-- > 0;) state.selection.push_back(int64_t(i));
  state.selection_anchor = 0;
}

struct Figure {
  double small = nothing_measured, large = nothing_measured;
  bool done = true;  // the work was done at both sizes
};

void figure_print(const char* name, const char* unit, Sizes sizes, const Figure& f, const char* note = "") {
  const double growth = ratio_of(f.large, f.small);
  std::printf("%-52s %6lld: %8.3f ms  %6lld: %8.3f ms  ratio %5.1fx (goal <= %.1fx for 4x the %s) %s%s\n", name,
              static_cast<long long>(sizes.small), f.small, static_cast<long long>(sizes.large), f.large, growth,
              growth_goal, unit, verdict(f.done && at_most(growth, growth_goal)), note);
}

int64_t rows_built(const ui::Element* e) {
  int64_t n = e && e->struct_name == "Task_Row" ? 1 : 0;
  if (e)
    for (ui::Element* c = e->children.head; c; c = c->node.next) n += rows_built(c);
  return n;
}

// What a path adds to the work it is part of: the same work with and
// without the path's input (every task selected, or none), in turns, so that
// both meet the same caches. The work around the path grows with the tasks
// and, past the caches and through the allocator, somewhat faster than
// they do, so the whole work's growth ratio says little about the path.
// A path that searched the selection for every row adds about as much as
// the work itself at the larger size; one that costs the same for every
// row adds a small share at any size. Judged at the larger size, where a
// share well below the work stands out of the machine's noise.
struct Added {
  double with = nothing_measured, without = nothing_measured;
  double adds() const { return with - without; }
};
constexpr double share_goal = 0.25;

void added_print(const char* name, const char* work, Sizes sizes, const Added& small, const Added& large, bool done) {
  const bool met = done && at_most(large.adds(), share_goal * large.without);
  std::printf("%-52s %6lld: %8.3f ms  %6lld: %8.3f ms  ratio %5.1fx; adds %.2f / %.2f ms to the %s "
              "(%.2f / %.2f ms) (goal: at most %.0f%% at %lld) %s\n",
              name, static_cast<long long>(sizes.small), small.with, static_cast<long long>(sizes.large), large.with,
              ratio_of(large.with, small.with), small.adds(), large.adds(), work, small.without, large.without,
              share_goal * 100, static_cast<long long>(sizes.large), verdict(met));
}

// The median time of one call, over runs of `calls` calls each, or of as
// many as take a millisecond: a figure of a few microseconds measured one
// call at a time, or a few at a time, is mostly the clock and the
// machine's noise.
double per_call_ms(int runs, int calls, const std::function<void()>& work) {
  const double once = median_ms(3, work);
  if (once > 0) calls = std::max(calls, int(std::min(4096.0, std::ceil(1.0 / once))));
  return median_ms(runs, [&] {
           for (int i = 0; i < calls; ++i) work();
         }) /
         calls;
}

// ---- the selection

// A view's build with every task selected and with none.
Added selected_builds(int64_t n, View_Mode view, bool* done) {
  App_State state;
  state_use(state, big_project(n, false), view);
  View_Window w(width, height, 1, 1);
  w.ctx.motion_mode = ui::Motion_Mode::Off;
  // Every row made, as the window makes only those in sight: the path is
  // what each row asks of the selection, so it shows only over all of them.
  w.ctx.build_all_rows = true;
  std::vector<double> every, none;
  for (int round = 0; round < 4; ++round)
    for (bool all : {false, true}) {
      if (all) select_every_task(state);
      else state.selection.clear();
      w.settle(state, 8);
      for (int i = 0; i < 3; ++i) (all ? every : none).push_back(w.step(state).build);
      if (all && int64_t(state.selection.size()) != n) *done = false;
    }
  // The list builds every row; the board at least its first column's cards.
  if (rows_built(w.ctx.root) < (view == View_Mode::List ? n : n / 3)) *done = false;
  return {median_of(every), median_of(none)};
}

void selected_builds_print(const char* name, View_Mode view) {
  bool done = true;
  const Added small = selected_builds(view_sizes.small, view, &done);
  const Added large = selected_builds(view_sizes.large, view, &done);
  added_print(name, "build with none selected", view_sizes, small, large, done);
}

double selection_tasks_ms(int64_t n, bool* done) {
  App_State state;
  state_use(state, big_project(n, false), View_Mode::List);
  select_every_task(state);
  size_t got = 0;
  const double ms = per_call_ms(21, 8, [&] { got = selection_tasks(state).size(); });
  if (int64_t(got) != n) *done = false;
  return ms;
}

double item_menu_ms(int64_t n, bool* done) {
  App_State state;
  state_use(state, big_project(n, false), View_Mode::List);
  select_every_task(state);
  state.item_menu = {true, Item_Menu_Kind::Task, 0, {}, false};
  std::vector<Item_Menu_Entry> entries;
  const double ms = per_call_ms(21, 16, [&] { entries = item_menu_entries(state); });
  // The first entry counts the tasks it copies.
  if (entries.empty() || entries[0].label != "Copy " + std::to_string(n) + " tasks") *done = false;
  return ms;
}

double shift_click_ms(int64_t n, bool* done) {
  App_State state;
  state_use(state, big_project(n, false), View_Mode::List);
  // Each click starts from the first row alone selected.
  const double ms = per_call_ms(21, 8, [&] {
    state.selection.clear();
    state.selected_task = 0;
    selection_click(state, n - 1, {true, false});
    if (int64_t(state.selection.size()) != n) *done = false;
  });
  return ms;
}

// ---- the reload

const Snapshot* reload_source = nullptr;
Snapshot reload_discover(std::span<const Discovery_Root>, std::string_view, const Discovery_Reuse&) {
  return *reload_source;
}

// Reloads of one project with every task selected and with none; each
// restores what it kept.
Added reloads(int64_t n, bool* done) {
  Snapshot source;
  source.projects.push_back(big_project(n, false));
  reload_source = &source;
  App_State state;
  state.discover = reload_discover;
  snapshot_apply(state);
  state.selected_project = 0;
  state.selected_task = 0;
  std::vector<double> every, none;
  for (int round = 0; round < 3; ++round)
    for (bool all : {false, true})
      for (int i = 0; i < 5; ++i) {
        if (all) select_every_task(state);
        else state.selection.clear();
        (all ? every : none).push_back(median_ms(1, [&] { snapshot_apply(state); }));
        if (int64_t(state.selection.size()) != (all ? n : 0)) *done = false;
      }
  reload_source = nullptr;
  return {median_of(every), median_of(none)};
}

void reloads_print(const char* name) {
  bool done = true;
  const Added small = reloads(view_sizes.small, &done);
  const Added large = reloads(view_sizes.large, &done);
  added_print(name, "reload with none selected", view_sizes, small, large, done);
}

// ---- the timeline

// One project whose `n` tasks are all in progress in one area, started on
// different days: every bar reaches today, so each needs a row of its own
// and the packing tries every row open so far before it opens one.
double timeline_ms(int64_t n, bool* done) {
  Snapshot snapshot;
  Project& p = snapshot.projects.emplace_back();
  p.name = "big";
  for (int64_t i = 0; i < n; ++i) {
    Task& t = p.tasks.emplace_back();
    t.fields.id = i + 1;
    t.fields.status = "in-progress";
    t.fields.area = "auth";
    t.fields.started = date_add_days(today, -(i % 80));
  }
  Timeline_Range range;
  range.zoom = Timeline_Zoom::Quarter;
  Timeline tl = timeline_compute(snapshot, range, today);
  if (tl.lanes.size() != 1 || tl.lanes[0].areas.size() != 1 || int64_t(tl.lanes[0].bars.size()) != n) {
    *done = false;
    return nothing_measured;
  }
  // The packing alone, over the area's bars as the pass sorts them; the
  // sort around it is n log n whatever the packing does.
  int64_t rows = 0;
  const double ms = per_call_ms(21, 8, [&] { rows = timeline_pack(tl.lanes[0].bars); });
  if (rows != n) *done = false;
  return ms;
}

// ---- the move tracking

// Every task file of one project renamed, ids kept.
double renames_ms(int64_t n, bool* done) {
  Snapshot before, after;
  Project& old_p = before.projects.emplace_back();
  Project& new_p = after.projects.emplace_back();
  old_p.name = new_p.name = "big";
  for (int64_t i = 0; i < n; ++i) {
    Task& a = old_p.tasks.emplace_back();
    a.fields.id = i + 1;
    a.fields.status = "ready";
    a.path = "/bench/big/docs/tasks/" + std::to_string(i + 1) + "-old.md";
    Task& b = new_p.tasks.emplace_back(a);
    b.path = "/bench/big/docs/tasks/" + std::to_string(i + 1) + "-new.md";
  }
  // Both made as discovery makes them, with their keys.
  old_p.change_keys = change_keys_of(old_p.tasks);
  new_p.change_keys = change_keys_of(new_p.tasks);
  const Task_Traces traces = task_traces(before);
  size_t relocated = 0;
  const double ms = per_call_ms(15, 1, [&] { relocated = task_changes_compare(traces, after).relocated.size(); });
  if (int64_t(relocated) != n) *done = false;
  return ms;
}

// ---- the plan

void plan_every_task(App_State& state) {
  state.plan.project = state.snapshot.projects[0].name;
  state.plan.ids.clear();
  for (const Task& t : state.snapshot.projects[0].tasks) state.plan.ids.push_back(t.fields.id);
}

// The plan makes what it shows: a frame of it, built, laid out, painted and
// rasterised, with the long chain's strip moved a step sideways each frame
// so that every frame draws anew.
double plan_view_ms(int64_t n, bool* done) {
  App_State state;
  state_use(state, big_project(n, true), View_Mode::Plan);
  plan_every_task(state);
  View_Window w(width, height, 1, 1);
  w.ctx.motion_mode = ui::Motion_Mode::Off;
  w.settle(state, 8);
  std::vector<double> frames;
  for (int i = 0; i < 40; ++i) {
    ui::Input_Event ev;
    ev.kind = ui::Input_Event_Kind::Wheel;
    ev.position = {300, 300};
    ev.delta_x = i % 4 < 2 ? 300 : -300;
    const std::vector<ui::Input_Event> input{ev};
    frames.push_back(w.step(state, input).total());
  }
  if (rows_built(w.ctx.root) == 0) *done = false;
  return median_of(frames);
}

double plan_text_ms(int64_t n, bool* done) {
  App_State state;
  state_use(state, big_project(n, true), View_Mode::Plan);
  plan_every_task(state);
  const Project& project = state.snapshot.projects[0];
  std::vector<int64_t> listed;
  for (int64_t i = 0; i < n; ++i) listed.push_back(i);
  const Plan_Layout layout = plan_layout(state.connections, state.snapshot, 0, listed);
  int64_t count = 0;
  const double ms = per_call_ms(15, 1, [&] { count = plan_text_build(state, state.plan, layout).count; });
  if (count != n || int64_t(layout.layers.size()) != n || project.tasks.size() != size_t(n)) *done = false;
  return ms;
}

// ---- the first build after a new snapshot

// A view's first build and layout after each of a run of new snapshots (a
// reload's, numbered anew, so that nothing kept for the last one holds), in
// the window as the program builds it: only what is in sight made. The plan
// shows the one long chain with every task picked.
double first_build_ms(int64_t n, View_Mode view, bool* done) {
  const bool plan = view == View_Mode::Plan;
  const Project project = big_project(n, plan);
  App_State state;
  const auto renew = [&] {
    state_use(state, project, view);
    if (plan) plan_every_task(state);
  };
  renew();
  View_Window w(width, height, 1, 1);
  w.ctx.motion_mode = ui::Motion_Mode::Off;
  w.settle(state, 8);
  std::vector<double> builds;
  for (int i = 0; i < 9; ++i) {
    renew();
    builds.push_back(w.step(state).build);
    w.settle(state, 8);
  }
  if (rows_built(w.ctx.root) == 0) *done = false;
  return median_of(builds);
}

double list_first_build_ms(int64_t n, bool* done) { return first_build_ms(n, View_Mode::List, done); }
double board_first_build_ms(int64_t n, bool* done) { return first_build_ms(n, View_Mode::Board, done); }
double plan_first_build_ms(int64_t n, bool* done) { return first_build_ms(n, View_Mode::Plan, done); }

// ---- the order of tasks under statuses outside the list

// `n` open tasks, their orders interleaved, each under a status of its own
// outside the project's list (or all under one, `shared`), put in
// discovery's order: each status gathered into one run.
double unlisted_sort_ms(int64_t n, bool shared, bool* done) {
  const std::vector<std::string> statuses{"proposed", "ready", "in-progress", "done", "canceled"};
  std::vector<Task> tasks(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    Task& t = tasks[size_t(i)];
    t.fields.id = i + 1;
    t.fields.order = (i * 7919) % n;
    t.fields.status = shared ? std::string("waiting") : "waiting-" + std::to_string(i % (n / 2 + 1));
    t.name = std::to_string(i + 1) + ".md";
  }
  std::vector<double> runs;
  for (int k = 0; k < 7; ++k) {
    std::vector<Task> copy = tasks;
    runs.push_back(median_ms(1, [&] { task_order_sort(copy, statuses); }));
    std::set<std::string_view> ended;  // statuses whose run is over
    for (size_t i = 1; i < copy.size(); ++i)
      if (copy[i].fields.status != copy[i - 1].fields.status) {
        ended.insert(copy[i - 1].fields.status);
        if (ended.count(copy[i].fields.status)) *done = false;  // a status in two runs
      }
  }
  return median_of(runs);
}

// Against the same tasks under one status: gathering thousands of statuses
// costs the sort about what gathering one does, where a pass over the rest
// for each status made it quadratic in them. (Its growth with the tasks says
// little: moving task records of a few hundred bytes each outgrows the
// caches well before the comparisons count.)
void unlisted_sort_print(const char* name) {
  constexpr double shared_goal = 2;
  constexpr int64_t n = 20'000;
  bool done = true;
  const double own = std::min(unlisted_sort_ms(n, false, &done), unlisted_sort_ms(n, false, &done));
  const double one = std::min(unlisted_sort_ms(n, true, &done), unlisted_sort_ms(n, true, &done));
  const double ratio = ratio_of(own, one);
  std::printf("%-52s %6lld: %8.3f ms, under one status %8.3f ms  ratio %5.1fx (goal <= %.0fx) %s\n", name,
              static_cast<long long>(n), own, one, ratio, shared_goal, verdict(done && at_most(ratio, shared_goal)));
}

// Each size twice, in turns, and the lower of its two figures: another
// program's burst on the machine only ever slows a run, and in turns the two
// sizes meet the same spells of it. Measured once each, one after the other,
// a path of microseconds read anywhere from 3.8x to 5.8x in runs of the
// same code.
template <typename Measure>
Figure measure(Sizes sizes, Measure m) {
  Figure f;
  f.small = m(sizes.small, &f.done);
  f.large = m(sizes.large, &f.done);
  f.small = std::min(f.small, m(sizes.small, &f.done));
  f.large = std::min(f.large, m(sizes.large, &f.done));
  return f;
}

// Its goals: the growth of the view paths, and a frame at the
// larger size well within a 60 Hz frame.
void plan_view_print(const char* name) {
  constexpr double plan_growth_goal = growth_goal, plan_frame_goal_ms = 16;
  const Figure f = measure(view_sizes, plan_view_ms);
  const double growth = ratio_of(f.large, f.small);
  std::printf("%-52s %6lld: %8.3f ms  %6lld: %8.3f ms  ratio %5.1fx (goal <= %.1fx for 4x the tasks, <= %.0f ms a frame) %s\n",
              name, static_cast<long long>(view_sizes.small), f.small, static_cast<long long>(view_sizes.large), f.large,
              growth, plan_growth_goal, plan_frame_goal_ms,
              verdict(f.done && at_most(growth, plan_growth_goal) && at_most(f.large, plan_frame_goal_ms)));
}

}  // namespace

// With an argument, only the rows whose name contains it run, so that one
// path can be measured again or profiled alone.
int main(int argc, char** argv) {
  // The C library hands blocks above a threshold out as fresh pages, each
  // page faulted in on first write, and moves that threshold up to the size
  // of every such block freed: whether a path's result of a few hundred
  // kilobytes paid a page fault for every 4 KB then depended on what the
  // process had freed before. The program sets its allocator up at start
  // (fixed thresholds among it); so does this, so that no size pays for the
  // order the rows ran in.
  varnel::process_memory_setup();
  const std::string_view only = argc > 1 ? std::string_view(argv[1]) : std::string_view();
  const auto wanted = [&](std::string_view name) { return name.find(only) != std::string_view::npos; };
  const auto figure = [&](const char* name, const char* unit, Sizes sizes, double (*m)(int64_t, bool*)) {
    if (wanted(name)) figure_print(name, unit, sizes, measure(sizes, m));
  };
  const auto selected = [&](const char* name, View_Mode view) {
    if (wanted(name)) selected_builds_print(name, view);
  };
  std::printf("growth of each path at two sizes 4x apart (median of runs; 'met' when 4x the input costs at most %.1fx)\n",
              growth_goal);
  selected("list build, every task selected", View_Mode::List);
  selected("board build, every task selected", View_Mode::Board);
  figure("tasks an action applies to, all selected", "tasks", view_sizes, selection_tasks_ms);
  figure("item menu pass, all selected", "tasks", view_sizes, item_menu_ms);
  figure("Shift-click over every row", "rows", view_sizes, shift_click_ms);
  if (wanted("reload restoring a multi-selection of all")) reloads_print("reload restoring a multi-selection of all");
  figure("timeline row packing, one area of overlapping bars", "bars", model_sizes, timeline_ms);
  figure("change detection, every file renamed", "files", model_sizes, renames_ms);
  if (wanted("plan view frame, one chain, every task picked")) plan_view_print("plan view frame, one chain, every task picked");
  figure("plan text, one chain, every task picked", "tasks", view_sizes, plan_text_ms);
  figure("list first build after a new snapshot", "tasks", view_sizes, list_first_build_ms);
  figure("board first build after a new snapshot", "tasks", view_sizes, board_first_build_ms);
  figure("plan first build after a new snapshot, one chain", "tasks", view_sizes, plan_first_build_ms);
  if (wanted("task order, 20,000 tasks of 10,001 unlisted statuses against one"))
    unlisted_sort_print("task order, 20,000 tasks of 10,001 unlisted statuses against one");
  return bench_exit();
}
