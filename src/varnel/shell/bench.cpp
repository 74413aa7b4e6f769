/*
 * Runs the four benchmarks on a headless copy of the window and prints their timings. Each one
 * opens a Headless and drives frames through `one`, which times build-and-apply, paint and raster
 * separately; the timings are summed into Bench_Stat rows or printed frame by frame. Bench_Frames
 * wraps the repeated frame calls and the loop that runs frames until the UI stops asking for them.
 * The scroll, views and close runs change the selection, view and task state of the App_State they
 * are given, and the close run reads the task files again between passes.
 */
#include "varnel/shell/batch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "renderer/command.h"
#include "ui/paint.h"
#include "ui/scroll.h"
#include "varnel/app/project_memory.h"
#include "varnel/app/reload.h"
#include "varnel/app/settings.h"
#include "varnel/models/search.h"
#include "varnel/store/connections.h"
#include "varnel/store/discovery.h"
#include "varnel/store/watch.h"
#include "varnel/views/board/board.h"
#include "varnel/views/board/board_card.h"
#include "varnel/views/board/moves.h"
#include "varnel/views/common/view.h"
#include "varnel/views/palettes/search_state.h"

namespace varnel {

namespace {

struct Bench_Name {
  std::string_view arg;
  Bench_Mode mode;
};
// The exact arguments bench_mode_find matches, each with its mode.
constexpr Bench_Name bench_names[] = {
    {"--bench-scroll", Bench_Mode::Scroll},
    {"--bench-views", Bench_Mode::Views},
    {"--bench-close", Bench_Mode::Close},
    {"--bench-search", Bench_Mode::Search},
};

// The window's rendering threads, so rasterising costs what it costs there.
constexpr int32_t bench_threads = 4;
// Frames that let every animation of a view settle, not printed.
constexpr int settle_frames = 40;

constexpr std::string_view search_queries[] = {"search", "preview task", "connections preview", "the", "a", "zzzz"};
constexpr int search_runs = 50;

// Uses steady_clock, so changes to the wall clock do not move the timings.
int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double ms(int64_t ns) { return double(ns) / 1'000'000.0; }

// An integer or float argument read completely, or nothing.
bool read_int(const std::string& text, int64_t& out) {
  // An empty text is rejected up front, because strtoll would stop at its start, which is also its
  // end, and the check below would pass; a trailing byte, as in "12px", fails that check.
  if (text.empty()) return false;
  char* end = nullptr;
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

// Prints the failure line and returns false, so a run can end with `return could_not(...)`.
bool could_not(std::string_view what) {
  fprintf(stderr, "Varnel could not run its %.*s benchmark\n", int(what.size()), what.data());
  return false;
}

// A report label with its figures.
template <class... Args>
std::string label_of(const char* format, Args... args) {
  // snprintf cuts a longer label at 255 bytes.
  char line[256];
  snprintf(line, sizeof line, format, args...);
  return line;
}

// The views and close benchmarks draw width x scale by height x scale
// pixels, each product truncated.
Pixel_Size bench_pixels(const Bench_Size& size) {
  // For example, 1281 by 761 at 1.5 gives 1921 by 1141.
  return {int64_t(float(size.width) * size.scale), int64_t(float(size.height) * size.scale)};
}

// The frames of one benchmark on its headless window.
struct Bench_Frames {
  Headless& h;
  App_State& state;
  ui::Rect viewport;
  Build_Ui build;

  Frame_Timing frame() { return one(h, state, viewport, build); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  bool settled() const { return !ui::context_needs_frame(&h.ctx); }
  // Frames until the UI needs no further one, at least 1 and at most
  // `limit`; the slowest (a later one only when strictly slower) and how
  // many ran.
  std::pair<Frame_Timing, int> settle(int limit) {
    Frame_Timing slowest;
    int n = 0;
    do {
      Frame_Timing t = frame();
      // The first frame always sets `slowest`, so a settle that runs a single frame reports that
      // frame.
      if (n == 0 || t.total() > slowest.total()) slowest = t;
      ++n;
    } while (n < limit && !settled());
    return {slowest, n};
  }
};

// The scroll benchmark's task: among each project's first n entries (n its
// open tasks), the longest text; ties keep the earlier one. The length
// found, 0 when nothing was chosen (the start-up selection stays).
size_t scroll_task_choose(App_State& state) {
  size_t longest = 0;
  for (size_t p = 0; p < state.snapshot.projects.size(); ++p) {
    const Project& project = state.snapshot.projects[p];
    // The open count bounds positions, not states: with 3 open tasks, the first 3 entries are
    // examined whatever their state. For example, text lengths 10, 30, 30 select task 1 of that
    // project.
    size_t n = size_t(open_count(project));
    for (size_t t = 0; t < n && t < project.tasks.size(); ++t)
      if (project.tasks[t].text.size() > longest) {
        longest = project.tasks[t].text.size();
        state.selected_project = int64_t(p);
        state.selected_task = int64_t(t);
      }
  }
  return longest;
}

bool run_scroll_bench(App_State& state, Font_Fallbacks fallbacks, Build_Ui build) {
  // Three unmeasured frames without wheel input come before 240 timed ones.
  constexpr int warm_up = 3, measured = 240;
  state.view_mode = View_Mode::List;
  const size_t longest = scroll_task_choose(state);
  // A project without a task in range has no reader to scroll.
  if (!selected_project_valid(state) || !selected_task_valid(state)) {
    fprintf(stderr, "Varnel found no task to benchmark.\n");
    return could_not("scroll");
  }
  state.preview_restore_y = 0;
  state.preview_restore_pending = true;

  Headless h;
  // 2560 by 1520 pixels is the 1280 by 760 viewport at scale 2, the figures the header line
  // prints.
  if (!headless_open(h, fallbacks, bench_threads, 2, {2560, 1520})) return could_not("scroll");
  const ui::Rect viewport{0, 1280, 0, 760};
  Bench_Stat watch, build_time, paint, compose;
  int64_t cold = 0, commands = 0;
  int direction = 1;
  ui::Point at;
  for (int i = 0; i < warm_up + measured; ++i) {
    const bool timed = i >= warm_up;
    // The frame callback's change detection, which every frame pays.
    const int64_t w0 = now_ns();
    roots_watch_signature(state);
    const int64_t w1 = now_ns();
    std::vector<ui::Input_Event> input;
    if (timed) {
      ui::Input_Event wheel;
      wheel.kind = ui::Input_Event_Kind::Wheel;
      wheel.position = at;
      wheel.delta_y = 6.0f * float(direction);
      input.push_back(std::move(wheel));
    }
    ui::Element* reader = nullptr;
    const Frame_Timing t = one(h, state, viewport, build, input, &reader);
    // `cold` is the build of the very first frame, a warm-up frame, and is printed apart from the
    // averages.
    if (i == 0) cold = t.build;
    if (timed) {
      watch.add(w1 - w0);
      build_time.add(t.build);
      paint.add(t.paint);
      compose.add(t.compose);
      // Prepared commands are summed over the timed frames; the printed average truncates, so 1000
      // commands over 240 frames prints 4.
      commands += int64_t(h.frame.prepared.commands.size());
    }
    // Without the reader's scroll view the wheel keeps its place and way.
    if (!reader) continue;
    const ui::Scroll_Session* s = ui::context_scroll_session(&h.ctx, reader->id);
    // `max` is the furthest the view can scroll: content 5000 tall in a viewport 760 tall gives
    // 4240; content shorter than the viewport gives 0.
    const double max = std::max<double>(double(s->content_height - (s->viewport.b - s->viewport.t)), 0.0);
    if (s->target_y <= 0) direction = 1;
    else if (s->target_y >= max) direction = -1;
    // The next wheel event lands in the middle of the reader's bounds as laid out in this frame.
    at = {reader->bounds.l + (reader->bounds.r - reader->bounds.l) / 2,
          reader->bounds.t + (reader->bounds.b - reader->bounds.t) / 2};
  }

  const Project& project = *selected_project_get(state);
  const Task& task = *selected_task_get(state);
  printf("Scroll benchmark: %s / %s (%lld bytes), %dx%d @ %.1fx, %d frames\n", project.name.c_str(),
         task.label.c_str(), (long long)longest, 1280, 760, 2.0, measured);
  printf("  cold build %7.3f ms (first frame, nothing wrapped yet)\n", ms(cold));
  bench_row_print("watch", watch, measured);
  bench_row_print("build", build_time, measured);
  bench_row_print("paint", paint, measured);
  bench_row_print("compose", compose, measured);
  printf("  commands   avg %7lld\n", (long long)(commands / measured));
  return true;
}

bool run_view_bench(App_State& state, std::span<const std::string> args, Font_Fallbacks fallbacks, Build_Ui build) {
  const Bench_Size size = bench_size_args(args);
  Headless h;
  if (!headless_open(h, fallbacks, bench_threads, size.scale, bench_pixels(size))) return could_not("view");
  Bench_Frames f{h, state, {0, size.width, 0, size.height}, build};
  printf("View benchmark: %lldx%lld @ %.1fx\n", (long long)size.width, (long long)size.height, double(size.scale));
  state.view_mode = View_Mode::List;

  // 39 frames plus the printed one make 40 in each view before the next switch.
  f.frames(39);
  bench_frame_print("list (warm)", f.frame());
  view_mode_set(state, View_Mode::Home);
  // The frame right after view_mode_set is printed on its own, since it carries the switch.
  bench_frame_print("first switch to home", f.frame());
  f.frames(39);
  bench_frame_print("home (warm)", f.frame());
  view_mode_set(state, View_Mode::List);
  bench_frame_print("back to list", f.frame());
  f.frames(40);
  view_mode_set(state, View_Mode::Home);
  bench_frame_print("second switch to home", f.frame());
  f.frames(40);
  view_mode_set(state, View_Mode::Board);
  bench_frame_print("first switch to board", f.frame());
  f.frames(39);
  bench_frame_print("board (warm)", f.frame());

  // Each switch is timed with settle, which prints the slowest frame and how many ran; 40 more
  // frames follow before the next switch.
  for (View_Mode mode : {View_Mode::Home, View_Mode::List, View_Mode::Board}) {
    view_mode_set(state, mode);
    auto [slowest, n] = f.settle(settle_frames);
    bench_frame_print(label_of("into %s, slowest of %d", view_mode_name(mode), n), slowest);
    f.frames(settle_frames);
  }

  for (Board_Group group : {Board_Group::Readiness, Board_Group::Status}) {
    // A grouping that is already in place is not switched, but its frames are still settled and
    // printed.
    if (state.board.group != group) {
      state.board.group = group;
      moves_arm(state);
      board_focus_sync(state);
      state.rebuild = true;
      preferences_save(state);
    }
    auto [slowest, n] = f.settle(settle_frames);
    bench_frame_print(label_of("regroup, slowest of %d", n), slowest);
    f.frames(settle_frames);
  }

  // Without a selected project the fold passes are skipped, and the run still returns true.
  const Project* project = selected_project_get(state);
  if (!project) return true;
  // The column folded and unfolded is the project's first status, or "proposed" when it lists
  // none.
  const std::string status = project->statuses.empty() ? std::string("proposed") : project->statuses[0];
  // Two passes, each folding and then unfolding, print the toggling frame and the five after it,
  // then run 40 frames.
  for (int pass = 1; pass <= 2; ++pass) {
    for (bool fold : {true, false}) {
      board_column_set_collapsed(state, status, fold);
      bench_frame_print(label_of(fold ? "fold %s (%d)" : "unfold %s (%d)", status.c_str(), pass), f.frame());
      for (int k = 1; k <= 5; ++k) bench_frame_print(label_of("  +%d", k), f.frame());
      f.frames(settle_frames);
    }
  }
  return true;
}

bool run_close_bench(App_State& state, std::span<const std::string> args, Font_Fallbacks fallbacks, Build_Ui build) {
  constexpr int frames_max = 400;
  const Bench_Size size = bench_size_args(args);
  Headless h;
  if (!headless_open(h, fallbacks, bench_threads, size.scale, bench_pixels(size))) return could_not("close");
  Bench_Frames f{h, state, {0, size.width, 0, size.height}, build};

  int64_t most = 0, chosen = -1;
  // The project with the most open tasks is chosen, and a tie keeps the earlier one; when no
  // project has an open task, `chosen` stays -1.
  for (size_t p = 0; p < state.snapshot.projects.size(); ++p) {
    const int64_t n = open_count(state.snapshot.projects[p]);
    if (n > most) {
      most = n;
      chosen = int64_t(p);
    }
  }
  if (chosen < 0) {
    fprintf(stderr, "Varnel found no open task to close.\n");
    return could_not("close");
  }
  // As the project picker selects it, so the task shown is one of its own.
  project_select(state, chosen);

  // Every task file read again: the watch would vouch for all of them and
  // have the reload read none, which is not the frame a changed file costs.
  const int64_t r0 = now_ns();
  snapshot_reread(state);
  const int64_t refresh = now_ns() - r0;
  const Project* project = selected_project_get(state);
  printf("Close benchmark: %s, %lldx%lld @ %.1fx\n", project ? project->name.c_str() : "", (long long)size.width,
         (long long)size.height, double(size.scale));
  printf("  refresh all projects (the watcher's frame) %7.2f ms\n", ms(refresh));

  // Two views times two motion modes give up to four landings, each starting from a snapshot read
  // again from the files.
  for (View_Mode mode : {View_Mode::List, View_Mode::Board}) {
    view_mode_set(state, mode);
    f.settle(frames_max);
    for (ui::Motion_Mode motion : {ui::Motion_Mode::Normal, ui::Motion_Mode::Off}) {
      h.ctx.motion_mode = motion;
      snapshot_reread(state);  // the task closed in memory by the pass before is open again
      f.settle(frames_max);
      std::optional<Closed_Task> closed = close_one(state);
      // The landing is skipped when close_one finds no open task.
      if (!closed) continue;
      printf("  %s, motion %s: %s\n", view_mode_name(mode), motion == ui::Motion_Mode::Off ? "off" : "normal",
             closed->label.c_str());
      float wall = 0;
      int64_t slowest = 0;
      int n = 0, animating = 0;
      for (;;) {
        const Frame_Timing t = f.frame();
        ++n;
        // `wall` counts each frame as at least 16 ms: a 5 ms frame adds 16, a 25 ms frame adds 25.
        wall += std::max(float(ms(t.total())), 16.0f);
        slowest = std::max(slowest, t.total());
        // Frames 1 to 6 and every tenth frame are printed.
        if (n < 7 || n % 10 == 0)
          printf("    frame %3d   build %6.2f  paint %5.2f  compose %7.2f  total %7.2f ms\n", n, ms(t.build),
                 ms(t.paint), ms(t.compose), ms(t.total()));
        const bool settled = f.settled();
        // `animating` is set once, at the first frame where the UI settled or the closed task's
        // move key is no longer active.
        if (animating == 0 && (settled || !state.moves.active.contains(closed->key))) animating = n;
        // The loop ends when the UI needs no frame or when 400 frames have run; a landing that
        // hits the cap reports 400.
        if (settled || n >= frames_max) break;
      }
      printf("    landed after %d frames, %d animating frames, %5.0f ms of wall clock, slowest frame %5.2f ms\n", n,
             animating, double(wall), ms(slowest));
    }
  }
  h.ctx.motion_mode = ui::Motion_Mode::Normal;
  return true;
}

bool run_search_bench(App_State& state, Font_Fallbacks fallbacks, Build_Ui build) {
  int64_t tasks = 0, bytes = 0;
  for (const Project& project : state.snapshot.projects) {
    tasks += int64_t(project.tasks.size());
    for (const Task& task : project.tasks) bytes += int64_t(task.text.size());
  }
  printf("Search benchmark: %lld projects, %lld tasks, %lld bytes, %d runs per query\n",
         (long long)state.snapshot.projects.size(), (long long)tasks, (long long)bytes, search_runs);
  std::vector<Search_Result> results;
  for (std::string_view query : search_queries) {
    Bench_Stat stat;
    for (int i = 0; i < search_runs; ++i) {
      const int64_t t0 = now_ns();
      // `results` is reused, so the label shows the count from the last run.
      search_run(state.snapshot, query, true, state.selected_project, results);
      stat.add(now_ns() - t0);
    }
    bench_row_print(bench_search_label(query, results.size()), stat, search_runs);
  }

  // Typing into the palette: builds only, nothing is drawn.
  Headless h;
  // An empty pixel size makes no surface, and these frames only go through build_and_apply;
  // nothing is painted.
  if (!headless_open(h, fallbacks, bench_threads, 2, {})) return could_not("search");
  const ui::Rect viewport{0, 1280, 0, 760};
  state.view_mode = View_Mode::List;
  // Builds happen both before and after the palette opens, so the timed typing frame is not the
  // first frame of either state.
  build_and_apply(&h.ctx, state, viewport, {}, 34, build);
  search_open(state);
  state.search.scope = Search_Scope::All;
  build_and_apply(&h.ctx, state, viewport, {}, 34, build);
  ui::Input_Event typed;
  typed.kind = ui::Input_Event_Kind::Text_Input;
  typed.text = "search";
  const int64_t t0 = now_ns();
  // A single text event carries the whole word, so this one timed frame holds the query run.
  build_and_apply(&h.ctx, state, viewport, {&typed, 1}, 34, build);
  const int64_t typing = now_ns() - t0;
  Bench_Stat rebuild;
  for (int i = 0; i < search_runs; ++i) {
    const int64_t b0 = now_ns();
    build_and_apply(&h.ctx, state, viewport, {}, 34, build);
    rebuild.add(now_ns() - b0);
  }
  printf("  typing %s: build %7.3f ms (runs the query)\n", bench_quoted("search").c_str(), ms(typing));
  bench_row_print("rebuild", rebuild, search_runs);
  return true;
}

}  // namespace

// Returns a pointer into the static table, valid for the whole run; any other text gives null.
const Bench_Mode* bench_mode_find(std::string_view arg) {
  for (const Bench_Name& name : bench_names)
    if (name.arg == arg) return &name.mode;
  return nullptr;
}

Bench_Size bench_size_args(std::span<const std::string> args) {
  Bench_Size size;
  // Sizes are read only when there are five arguments or more: args[2] is the width, args[3] the
  // height and args[4] the scale. Each is checked on its own, and a bad one keeps its default; for
  // example, "1000 200 3" gives 1000 by 760 at scale 3.
  if (args.size() < 5) return size;
  int64_t w = 0, h = 0;
  if (read_int(args[2], w) && w >= 400) size.width = w;
  if (read_int(args[3], h) && h >= 300) size.height = h;
  if (std::optional<float> s = scale_arg(args[4])) size.scale = *s;
  return size;
}

Frame_Timing one(ui::Context* ctx, App_State& state, renderer::Context* r, renderer::Frame* frame,
                 renderer::Surface* surface, ui::Rect viewport, Build_Ui build, std::span<const ui::Input_Event> input,
                 ui::Element** last) {
  Frame_Timing timing;
  // renderer::begin lies outside the timed spans.
  renderer::begin(r, frame, surface);
  int64_t t0 = now_ns();
  // The build time covers all of build_and_apply's passes and apply steps, not one build.
  ui::Element* built = build_and_apply(ctx, state, viewport, input, 34, build);
  int64_t t1 = now_ns();
  ui::context_paint(ctx, frame);
  int64_t t2 = now_ns();
  renderer::end(r, frame);
  int64_t t3 = now_ns();
  timing.build = t1 - t0;
  timing.paint = t2 - t1;
  timing.compose = t3 - t2;
  if (last) *last = built;
  return timing;
}

Frame_Timing one(Headless& h, App_State& state, ui::Rect viewport, Build_Ui build,
                 std::span<const ui::Input_Event> input, ui::Element** last) {
  return one(&h.ctx, state, &h.renderer, &h.frame, h.surface.get(), viewport, build, input, last);
}

std::string bench_row_text(std::string_view label, const Bench_Stat& stat, int64_t runs) {
  char line[256];
  // The average is the sum divided by runs, or 0 when runs is 0. The label is padded to 10
  // columns, a longer one is not cut, and it is printed with an explicit length because a
  // string_view need not end in a null.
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

std::string bench_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // Other control bytes and DEL become \x with two hex digits, so byte 0x01 prints as \x01;
      // bytes from 0x80 up, such as UTF-8, pass unchanged.
      default:
        if (b < 0x20 || b == 0x7f) {
          char hex[8];
          snprintf(hex, sizeof hex, "\\x%02x", b);
          out += hex;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string bench_search_label(std::string_view query, size_t found) {
  const std::string quoted = bench_quoted(query);
  char line[512];
  // For example, "the" quotes to 5 characters, is padded to 21, and is followed by the count in 3
  // columns.
  snprintf(line, sizeof line, "%-21s %3lld found", quoted.c_str(), (long long)found);
  return line;
}

std::optional<Closed_Task> close_one(App_State& state) {
  const Project* project = selected_project_get(state);
  if (!project) return std::nullopt;
  int64_t index = -1;
  const Task* selected = selected_task_get(state);
  // An open selected task is kept, so repeated passes close the same task; otherwise the first
  // open task in project order is used.
  if (selected && task_is_open(*selected)) {
    index = state.selected_task;
  } else {
    for (size_t i = 0; i < project->tasks.size() && index < 0; ++i)
      if (task_is_open(project->tasks[i])) index = int64_t(i);
  }
  if (index < 0) return std::nullopt;

  // The task is reached through the snapshot by the selected indices, since selected_project_get
  // yields a const project.
  Task& task = state.snapshot.projects[size_t(state.selected_project)].tasks[size_t(index)];
  Closed_Task closed{task.label, move_key(task.path)};
  // The traces are taken before the status changes, so the comparison sees exactly this close.
  Task_Traces baseline = task_traces(state.snapshot);
  task.fields.status = "done";
  Project& changed = state.snapshot.projects[size_t(state.selected_project)];
  // Counts and change keys are computed again from the tasks, so they match the new status.
  changed.counts = project_counts_of(changed.tasks);
  changed.change_keys = change_keys_of(changed.tasks);
  Moves& moves = state.moves;
  // `own_edit` is read and cleared for this change; a set `skip_next` takes this change without
  // animating it and is cleared.
  const bool own_edit = moves.own_edit;
  moves.own_edit = false;
  if (moves.skip_next) moves.skip_next = false;
  else if (!moves.hidden && !baseline.empty())
    moves_apply_changes(state, task_changes_compare(baseline, state.snapshot), own_edit);
  state.rebuild = true;
  return closed;
}

bool run_bench(App_State& state, std::span<const std::string> args, Font_Fallbacks fallbacks, Build_Ui build) {
  // `args` must hold at least two entries, and args[1] must be a name bench_mode_find knows, as
  // its result is dereferenced here.
  switch (*bench_mode_find(args[1])) {
    case Bench_Mode::Scroll: return run_scroll_bench(state, fallbacks, build);
    case Bench_Mode::Views: return run_view_bench(state, args, fallbacks, build);
    case Bench_Mode::Close: return run_close_bench(state, args, fallbacks, build);
    case Bench_Mode::Search: return run_search_bench(state, fallbacks, build);
  }
  // Reached only for a value outside the four modes.
  return false;
}

}  // namespace varnel
