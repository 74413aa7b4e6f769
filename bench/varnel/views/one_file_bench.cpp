// One task file rewritten by another program, in a project of 1,000 and of
// 10,000 tasks: the file written aside and renamed over the old one, as an
// agent writes, with its title and status changed. The window waits as the
// program's does, for the change watch's wake, then runs its frame: the
// reload through the watch's own account of what changed, and the list
// built, painted and rasterised at 1280 x 760 on 4 rendering threads.
// Figure: from the rename to the end of the frame that shows the new title,
// the median of 12 changes; and that frame alone.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "varnel/app/reload.h"
#include "varnel/generated_tree.h"
#include "varnel/view_frames.h"

namespace {

constexpr int64_t width = 1280, height = 760;
int changes = 12;  // the first argument may give fewer
int runs = 1;      // the second, more
constexpr double shown_goal = 100;  // ms, at 10,000 tasks
constexpr double growth_goal = 2;   // 10,000 against 1,000

using Clock = std::chrono::steady_clock;
double ms_between(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

std::mutex wake_lock;
std::condition_variable woken;
bool wake_pending = false;
void wake(void*) {
  {
    std::lock_guard hold(wake_lock);
    wake_pending = true;
  }
  woken.notify_all();
}
// Waits for the watch's wake, at most `most`.
void wait_wake(std::chrono::milliseconds most) {
  std::unique_lock hold(wake_lock);
  woken.wait_for(hold, most, [] { return wake_pending; });
  wake_pending = false;
}

struct Figures {
  std::vector<double> shown, frame;  // ms, one per change
  int missed = 0;                    // changes no frame showed within a second
};

bool shows_title(const varnel::App_State& state, const std::string& title) {
  for (const varnel::Project& project : state.snapshot.projects)
    for (const varnel::Task& task : project.tasks)
      if (task.fields.title == title) return true;
  return false;
}

void measure(int count, Figures& f) {
  static const std::vector<const char*> statuses = {"proposed", "ready", "in-progress", "done", "canceled"};
  const std::string root = make_one_project(count, statuses);
  const std::string folder = root + "/big/docs/tasks/";
  // Older than the reload's two seconds of doubt, as a project written over
  // months is: a stamp seen again vouches for its file.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
    utimensat(AT_FDCWD, entry.path().c_str(), old, AT_SYMLINK_NOFOLLOW);
  }
  // Their change times, which that sets to now, are to settle as well.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  for (int run = 0; run < runs; ++run) {
    varnel::App_State state;
    state_load(state, root, varnel::View_Mode::List);
    state.watch.wake_set(wake, nullptr);
    varnel::own_reload(state);  // as the window starts: the watches set, the signature taken
    View_Window w(width, height, 1.0f, 4);
    w.step(state);
    w.settle(state);
    for (int k = 0; k < changes; ++k) {
      const int id = 1 + (k * 7919 + run * 31) % count;
      char name[64];
      snprintf(name, sizeof name, "%05d-fix-session-refresh.md", id);
      const std::string title = "Rewritten " + std::to_string(run) + "." + std::to_string(k);
      std::string text = task_file(id, statuses[size_t(k + 1) % statuses.size()], 0);
      const std::string old_title = "Fix the session refresh " + std::to_string(id);
      text.replace(text.find(old_title), old_title.size(), title);
      const std::string shared = "`auth/session.ts`", own = "`auth/session-" + std::to_string(id) + ".ts`";
      for (size_t at = text.find(shared); at != std::string::npos; at = text.find(shared, at + own.size()))
        text.replace(at, shared.size(), own);
      const std::string path = folder + name;
      write_file(path + ".tmp", text);
      {
        std::lock_guard hold(wake_lock);
        wake_pending = false;
      }
      const Clock::time_point written = Clock::now();
      std::filesystem::rename(path + ".tmp", path);
      bool shown = false;
      while (!shown && ms_between(written, Clock::now()) < 1000) {
        wait_wake(std::chrono::milliseconds(16));
        const Clock::time_point start = Clock::now();
        // As the window's frame: the reload, then one pass that builds from
        // the new snapshot (a second only where the reload asks for one).
        varnel::reload_if_changed(state);
        w.step(state);
        const Clock::time_point end = Clock::now();
        if (shows_title(state, title)) {
          shown = true;
          f.shown.push_back(ms_between(written, end));
          f.frame.push_back(ms_between(start, end));
        }
      }
      if (!shown) ++f.missed;
      w.settle(state);
    }
    state.watch.wake_set(nullptr, nullptr);
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace

int main(int argc, char** argv) {
  counts_read(argc, argv, changes, runs);
  std::printf("one file rewritten: one project of 1,000 and of 10,000 tasks, a task file written aside and renamed "
              "over the old one with a new title and status, %d changes each; from the rename to the end of the frame "
              "that shows it, through the change watch's wake, %lldx%lld at scale 1, 4 rendering threads\n",
              changes * runs, static_cast<long long>(width), static_cast<long long>(height));
  Figures small, large;
  measure(1'000, small);
  measure(10'000, large);
  auto print = [](const char* name, const Figures& f) {
    const Summary shown = summarise(f.shown), frame = summarise(f.frame);
    std::printf("  %-13s to the frame: median %7.1f ms, max %7.1f ms; the frame that reloads: median %6.1f ms, max "
                "%6.1f ms%s\n",
                name, shown.median, shown.max, frame.median, frame.max, f.missed ? " (SOME NEVER SHOWN)" : "");
  };
  print("1,000 tasks", small);
  print("10,000 tasks", large);
  const bool whole = small.missed == 0 && large.missed == 0;
  const double at_large = median_of(large.shown), at_small = median_of(small.shown);
  const double growth = ratio_of(at_large, at_small);
  std::printf("  goal: at 10,000 tasks within %.0f ms of the write: %.1f ms: %s\n", shown_goal, at_large,
              verdict(whole && at_most(at_large, shown_goal)));
  std::printf("  goal: at 10,000 tasks at most %.0fx the time at 1,000: %.2fx: %s\n\n", growth_goal, growth,
              verdict(whole && at_most(growth, growth_goal)));
  return whole && at_most(at_large, shown_goal) && at_most(growth, growth_goal) ? 0 : 1;
}
