// Switching between the views List, Board, Home, Plan and Timeline over one
// project of 10,000 tasks in a 1280 x 760 window at scales 1 and 2, on 4
// rendering threads like the window. Each run starts afresh in one of the
// views and goes round the others three times, half of the runs in one
// direction and half in the other, so that each view is come to first from
// both of its neighbours (the board, say, both after the list has measured
// every title and straight from home);
// per switch the first frame of the new view (build and layout, paint,
// raster), from the program's own main-window build. Before the switches
// the window is left idle after its first frame, as a user looks at it
// before switching, and takes the idle turns the window takes then, passing
// through the views it does not show (see view_warm.h); each turn is timed,
// as input that arrives meanwhile waits for it, and so is the memory the
// turns keep. The first switch into a view after start-up, which the
// window's own passes have not built yet, is judged apart from the later
// ones. Each run is a process of its own, so that nothing one run measured
// or cached (title line counts, text sizes, gradients) makes a later run's
// first switches warm.

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "varnel/generated_tree.h"
#include "varnel/view_frames.h"
#include "varnel/shell/view_warm.h"
#include "varnel/views/common/view.h"

namespace {

constexpr int task_count = 10'000;
constexpr int64_t width = 1280, height = 760;
constexpr double switch_goal = 33;  // ms, the first frame of the new view
constexpr double first_goal = 2;    // times a later switch's first frame, for the first switch into a view
constexpr double pass_goal = 33;    // ms, one idle pass through a view not shown
constexpr double kept_goal = 64;    // MB the idle passes add to the process's resident memory
int rounds = 3;                     // the first argument may give fewer, for profiling
int runs = 10;                      // and the second fewer runs

constexpr std::array<varnel::View_Mode, 5> views = {varnel::View_Mode::List, varnel::View_Mode::Board,
                                                    varnel::View_Mode::Home, varnel::View_Mode::Plan,
                                                    varnel::View_Mode::Timeline};

// The first frames of the switches into each view, over every run, and
// the idle passes before them.
struct Switches {
  std::array<std::vector<Frame_Sample>, views.size()> cold, warm;
  std::vector<double> passes;  // ms each
  std::vector<double> kept;    // MB the passes of a run added
};

enum class Record_Kind : uint32_t { Cold_Switch, Later_Switch, Idle_Pass, Kept_Memory };

// One switch's first frame, one idle pass's time (in `frame.build`) or the
// memory the passes kept (in `frame.build`, MB), as a run's process hands it back.
struct Switch_Record {
  uint32_t view = 0;
  Record_Kind kind = Record_Kind::Cold_Switch;
  Frame_Sample frame;
};

// The process's resident memory in MB.
double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// One run from a fresh state started in views[start]: `rounds` times round
// every view in order (or in the reverse order), each switch's first frame
// kept, the views settled between switches as a user's eye would let them.
std::vector<Switch_Record> run_once(const std::string& root, float scale, size_t start, bool backward) {
  varnel::App_State state;
  state_load(state, root, views[start]);
  View_Window w(width, height, scale, 4);
  w.step(state);
  w.settle(state);
  std::vector<Switch_Record> out;
  // The idle turns after the first frame, one pass each, as the window takes them.
  varnel::View_Warm warm;
  const double before = resident_mb();
  for (;;) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!varnel::view_warm_step(warm, &w.ctx, state, w.viewport, 34, varnel::build_ui, &w.frame, w.surface.get()))
      break;
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - t0;
    out.push_back({0, Record_Kind::Idle_Pass, {took.count(), 0, 0, 0}});
    if (state.rebuild || w.ctx.frame_requested) w.settle(state);
  }
  out.push_back({0, Record_Kind::Kept_Memory, {resident_mb() - before, 0, 0, 0}});
  std::array<bool, views.size()> seen{};
  seen[start] = true;
  for (int round = 0; round < rounds; ++round)
    for (size_t k = 1; k <= views.size(); ++k) {
      const size_t v = (start + (backward ? views.size() - k : k)) % views.size();
      if (!varnel::view_mode_set(state, views[v])) continue;
      out.push_back({uint32_t(v), seen[v] ? Record_Kind::Later_Switch : Record_Kind::Cold_Switch, w.step(state)});
      seen[v] = true;
      w.settle(state);
    }
  return out;
}

// The run in a child process, its records read back through a pipe; false
// when the child failed.
bool run_apart(const std::string& root, float scale, size_t start, bool backward, Switches& all) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(fds[0]);
    const std::vector<Switch_Record> records = run_once(root, scale, start, backward);
    const char* at = reinterpret_cast<const char*>(records.data());
    size_t left = records.size() * sizeof(Switch_Record);
    while (left > 0) {
      const ssize_t n = write(fds[1], at, left);
      if (n <= 0) _exit(1);
      at += n, left -= size_t(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::vector<char> bytes;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  for (size_t at = 0; at + sizeof(Switch_Record) <= bytes.size(); at += sizeof(Switch_Record)) {
    Switch_Record r;
    std::memcpy(&r, bytes.data() + at, sizeof r);
    switch (r.kind) {
      case Record_Kind::Cold_Switch: all.cold[r.view].push_back(r.frame); break;
      case Record_Kind::Later_Switch: all.warm[r.view].push_back(r.frame); break;
      case Record_Kind::Idle_Pass: all.passes.push_back(r.frame.build); break;
      case Record_Kind::Kept_Memory: all.kept.push_back(r.frame.build); break;
    }
  }
  return true;
}

// Median and worst of a set of first frames, with the median's parts.
void switches_print(const char* name, const char* when, const std::vector<Frame_Sample>& frames, double& median,
                    double& worst) {
  std::vector<double> totals;
  for (const Frame_Sample& f : frames) totals.push_back(f.total());
  median = median_of(totals);
  worst = frames.empty() ? nothing_measured : *std::max_element(totals.begin(), totals.end());
  const Frame_Sample* middle = nullptr;
  for (const Frame_Sample& f : frames)
    if (f.total() == median) middle = &f;
  std::printf("  into %-8s %-6s %3zu switches: median %7.2f ms (build+layout %6.2f, paint %5.2f, raster %6.2f), "
              "worst %7.2f ms\n",
              name, when, frames.size(), median, middle ? middle->build : nothing_measured,
              middle ? middle->paint : nothing_measured, middle ? middle->raster : nothing_measured, worst);
}

}  // namespace

int main(int argc, char** argv) {
  counts_read(argc, argv, rounds, runs);
  const std::string root = make_one_project(task_count, {"proposed", "ready", "in-progress", "done", "canceled"});
  for (float scale : {1.0f, 2.0f}) {
    std::printf("view switch: %d tasks in one project, %lldx%lld at scale %.0f, 4 rendering threads, %d runs each "
                "starting in another view, %d rounds through every view, forward and backward\n",
                task_count, static_cast<long long>(width), static_cast<long long>(height), scale, runs, rounds);
    Switches all;
    for (int k = 0; k < runs; ++k)
      if (!run_apart(root, scale, size_t(k) % views.size(), (k / views.size()) % 2 == 1, all))
        std::fprintf(stderr, "view switch benchmark: run %d failed\n", k + 1);
    // What the first switches owe to the idle passes must not cost a frame's
    // time at once, nor keep much more than visiting each view would.
    const Summary passes = summarise(all.passes), kept = summarise(all.kept);
    std::printf("  idle turns passing through the views not shown: %zu turns, median %.2f ms, worst %.2f ms; "
                "memory kept by a run's turns: median %.1f MB, most %.1f MB\n",
                all.passes.size(), passes.median, passes.max, kept.median, kept.max);
    std::printf("    goal: each idle turn within %.0f ms: median %s, worst %s\n", pass_goal,
                verdict(at_most(passes.median, pass_goal)), verdict(at_most(passes.max, pass_goal)));
    std::printf("    goal: the idle turns keep at most %.0f MB: most %s\n", kept_goal, verdict(at_most(kept.max, kept_goal)));
    for (size_t v = 0; v < views.size(); ++v) {
      const char* name = varnel::view_mode_name(views[v]);
      double median = 0, worst = 0;
      switches_print(name, "first", all.cold[v], median, worst);
      std::printf("    goal: first switch into the %s within %.0f ms: median %s, worst %s\n", name, switch_goal,
                  verdict(at_most(median, switch_goal)), verdict(at_most(worst, switch_goal)));
      const double first_median = median;
      switches_print(name, "later", all.warm[v], median, worst);
      std::printf("    goal: later switches into the %s within %.0f ms: median %s, worst %s\n", name, switch_goal,
                  verdict(at_most(median, switch_goal)), verdict(at_most(worst, switch_goal)));
      // What a first switch measures, lays out and rasterises once may cost
      // it more than a later one, but not a multiple of it.
      std::printf("    goal: first switch into the %s within %.0fx a later one: %.1fx (medians) %s\n", name,
                  first_goal, ratio_of(first_median, median), verdict(at_most(first_median, first_goal * median)));
    }
    std::printf("\n");
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return bench_exit();
}
