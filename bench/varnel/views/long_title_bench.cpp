// The list view with one task selected whose title is normal, 190,000
// characters, 1 MB or 4 MB long (of words, and 4 MB of one run without a
// space), or 256 KB beside a body that opens with a heading of its own or
// with the title as its heading, in a 1280 x 760 window at scales 1 and 2:
// the frame that shows the project with the task selected and its reader
// open, then wheel steps of one row, motion off, so that every step is one
// frame built, laid out, painted and rasterised. A title the rows and the reader show a few lines of must
// cost no more than those lines. Last, a body of one 8 MB line: the time
// to load it and draw its first frame.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/scroll.h"
#include "varnel/generated_tree.h"
#include "varnel/view_frames.h"

namespace {

constexpr int task_count = 300;
constexpr int64_t width = 1280, height = 760;
int steps = 100;  // the first argument may give fewer, for profiling
int runs = 5;     // and the second fewer runs
const char* only = nullptr;  // and the third the one case to run beside the normal title
constexpr double extra_goal = 2;  // ms a frame may cost over the same frame with a normal title

enum class Heading { None, Other, Same };  // the body's first line: none, a heading of its own, the title as one

struct Title_Case {
  const char* name;
  size_t bytes;  // 0: the generated title
  bool words;
  Heading heading = Heading::None;
};

// Words of varied lengths, as a pasted log or a runaway agent would write.
std::string long_title(size_t bytes, bool words) {
  static const char* vocabulary[] = {"the", "session", "refresh", "keeps", "a", "stale", "token", "after",
                                     "request", "fails", "with", "credentials", "401", "replace", "cached"};
  std::string t;
  t.reserve(bytes + 16);
  if (!words) {
    t.assign(bytes, 'x');
    return t;
  }
  for (size_t k = 0; t.size() < bytes; ++k) {
    if (!t.empty()) t += ' ';
    t += vocabulary[(k * 7 + k / 3) % std::size(vocabulary)];
  }
  t.resize(bytes);
  return t;
}

// Task 1 of the project with `title` (the generated one when empty), its
// body opening with a heading as asked: the reader hides one that repeats
// the title, and must not read a title of megabytes in every pass to know.
void title_write(const std::string& root, const std::string& title, Heading heading = Heading::None) {
  const std::string path = root + "/big/docs/tasks/00001-fix-session-refresh.md";
  std::string header = "---\n{\"id\": 1, \"title\": \"" + title + "\", \"status\": \"ready\", \"order\": 0}\n---\n";
  if (heading == Heading::Other) header += "# Fix the session refresh\n\n";
  if (heading == Heading::Same) header += "# " + title + "\n\n";
  write_file(path, header + "The body.\n");
}

struct Run : View_Run {
  bool shown = false;  // the reader showed the selected task's title row
  int64_t title_lines = 0;
};

int64_t task_index(const varnel::Project& p, int64_t id) {
  for (size_t i = 0; i < p.tasks.size(); ++i)
    if (p.tasks[i].fields.id == id) return int64_t(i);
  return -1;
}

Run run_once(const std::string& root, float scale) {
  varnel::App_State state;
  state_load(state, root, varnel::View_Mode::List);
  if (!state.snapshot.projects.empty()) state.selected_task = task_index(state.snapshot.projects[0], 1);
  View_Window w(width, height, scale, 4);
  w.ctx.motion_mode = ui::Motion_Mode::Off;
  Run out;
  out.first = w.step(state);
  w.settle(state);
  ui::Element* title = w.find("title", "Title_Row");
  out.shown = title != nullptr;
  ui::Element* view = w.find("tasks", "Scroll_View");
  if (!view) {
    std::fprintf(stderr, "long title benchmark: the list is not shown\n");
    std::exit(1);
  }
  const ui::Point centre{(view->bounds.l + view->bounds.r) / 2, (view->bounds.t + view->bounds.b) / 2};
  std::vector<Frame_Sample> frames;
  for (int i = 0; i < steps; ++i) {
    ui::Input_Event wheel = pointer_event(ui::Input_Event_Kind::Wheel, centre.x, centre.y);
    wheel.delta_y = 40;
    frames.push_back(w.step(state, {&wheel, 1}));
  }
  out.frames = run_summary(frames);
  return out;
}

struct Case_Figures {
  double first = 0, first_lowest = 0, first_own = 0, median = 0, p90 = 0, max = 0;
  bool shown = true;
};

Case_Figures figures_of(const std::vector<Run>& all) {
  Case_Figures f;
  f.first = median_over(all, [](const Run& r) { return r.first.total(); });
  f.first_lowest = HUGE_VAL;
  for (const Run& r : all) f.first_lowest = std::min(f.first_lowest, r.first.total());
  f.first_own = median_over(all, [](const Run& r) { return r.first.build + r.first.paint; });
  f.median = median_over(all, [](const Run& r) { return r.frames.total.median; });
  f.p90 = median_over(all, [](const Run& r) { return r.frames.total.p90; });
  f.max = median_over(all, [](const Run& r) { return r.frames.total.max; });
  for (const Run& r : all) f.shown = f.shown && r.shown;
  return f;
}

// A body of one line of 8 MB (words, no line break), as a runaway agent
// may write: the time from loading the project with that task selected to
// its first frame drawn at scale 1, as the program's snapshot makes it; the
// reader lays the whole paragraph out to know its height. Goal: under 3 s
// on 2 cores of a machine that runs these benchmarks some 2.5 times slower
// than the one the goal was set on, so 1.2 s there (run it under
// `taskset -c 0,1`). Shaping every byte of it took 1.3 s on that machine.
bool one_line_body_print(const std::string& root) {
  constexpr double goal_ms = 1200;
  constexpr size_t bytes = 8'000'000;
  std::string body = long_title(bytes, true);
  write_file(root + "/big/docs/tasks/00001-fix-session-refresh.md",
             "---\n{\"id\": 1, \"title\": \"Fix the session refresh 1\", \"status\": \"ready\", \"order\": "
             "0}\n---\n" + body + "\n");
  body = {};
  std::vector<double> times;
  bool shown = true;
  for (int k = 0; k < 3; ++k) {
    const auto start = std::chrono::steady_clock::now();
    varnel::App_State state;
    state_load(state, root, varnel::View_Mode::List);
    if (!state.snapshot.projects.empty()) state.selected_task = task_index(state.snapshot.projects[0], 1);
    View_Window w(width, height, 1, 4);
    w.step(state);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    shown = shown && w.find("title", "Title_Row") != nullptr;
  }
  title_write(root, "Fix the session refresh 1");
  const double ms = median_of(times);
  const bool met = shown && at_most(ms, goal_ms);
  std::printf("one task's body of one 8 MB line, selected: load and first frame at scale 1, median of %zu: %.0f ms "
              "(goal: under %.0f ms on 2 cores, 3 s on a machine 2.5 times slower)%s %s\n",
              times.size(), ms, goal_ms, shown ? "" : " (NO reader shown)", verdict(met));
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  counts_read(argc, argv, steps, runs);
  if (argc > 3) only = argv[3];
  const std::string root = make_one_project(task_count, {"proposed", "ready", "in-progress"});
  const Title_Case cases[] = {{"normal title", 0, true},
                              {"190,000 characters", 190'000, true},
                              {"1 MB", 1'000'000, true},
                              {"4 MB", 4'000'000, true},
                              {"4 MB, no space", 4'000'000, false},
                              {"256 KB beside a heading", 256'000, true, Heading::Other},
                              {"256 KB, its heading", 256'000, true, Heading::Same}};
  std::vector<const Title_Case*> chosen;
  for (const Title_Case& c : cases)
    if (!only || c.bytes == 0 || std::string_view(c.name) == only) chosen.push_back(&c);
  bool all_met = true;
  for (float scale : {1.0f, 2.0f}) {
    std::printf("long titles: the list of %d tasks with task 1 selected and its reader open, %lldx%lld at scale %.0f, "
                "4 rendering threads, %d wheel steps of one row, motion off, medians of %d runs, the cases taking "
                "turns within each run (ms)\n",
                task_count, static_cast<long long>(width), static_cast<long long>(height), scale, steps, runs);
    // Run by run every case in turn: whatever else the machine does then
    // weighs on all of them alike. A run before them all pays what the
    // process does only once.
    title_write(root, "Fix the session refresh 1");
    run_once(root, scale);
    std::vector<std::vector<Run>> all(chosen.size());
    for (int k = 0; k < runs; ++k)
      for (size_t i = 0; i < chosen.size(); ++i) {
        const Title_Case& c = *chosen[i];
        title_write(root, c.bytes ? long_title(c.bytes, c.words) : "Fix the session refresh 1", c.heading);
        all[i].push_back(run_once(root, scale));
      }
    const Case_Figures normal = figures_of(all[0]);
    for (size_t i = 0; i < chosen.size(); ++i) {
      const Title_Case& c = *chosen[i];
      const Case_Figures f = figures_of(all[i]);
      std::printf("  %-20s first frame %7.2f (lowest %7.2f; build and paint %6.2f)  frames: median %6.2f  p90 %6.2f  "
                  "max %6.2f%s\n",
                  c.name, f.first, f.first_lowest, f.first_own, f.median, f.p90, f.max,
                  f.shown ? "" : "  (NO title row shown)");
      if (c.bytes == 0) continue;
      // The first frame's raster on a shared machine swings by more than a
      // hundred milliseconds from run to run, the title's share of it by a
      // few lines of glyphs: the goal takes the first frame's build and
      // paint, which are what a title's length could cost, and the frames
      // after it whole. Beside a heading, the frames after the first: the
      // first parses the body (a heading as long as the title, there) and
      // measures the title once, as any long title's first frame does.
      const double first_part = c.heading == Heading::None ? f.first_own - normal.first_own : 0.0;
      const double worst = std::max({first_part, f.median - normal.median, f.p90 - normal.p90});
      const bool met = f.shown && at_most(worst, extra_goal);
      const bool judged = c.bytes == 4'000'000 || c.heading != Heading::None;
      if (judged) all_met = all_met && met;
      std::printf("    over the normal title: first frame's build and paint %+.2f ms, frame median %+.2f, p90 %+.2f "
                  "(goal for 4 MB, and for the frames beside a heading: each at most %.0f ms more): %s\n",
                  f.first_own - normal.first_own, f.median - normal.median, f.p90 - normal.p90, extra_goal,
                  judged ? verdict(met) : (met ? "within" : "over"));
    }
    std::printf("\n");
  }
  if (!only) all_met = one_line_body_print(root) && all_met;
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return all_met ? 0 : 1;
}
