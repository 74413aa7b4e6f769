// The program's start, its idle window and how soon another program's change
// reaches the screen, over generated trees of 100 to 10,000 task files (two
// pairs of sizes 4x apart), each on a private X server: the time from exec to
// the first presented frame beside the floor of reading the same files once;
// the CPU the open window uses while idle, with the watch's confirming walk
// priced in; and the time from a write through the watched folders (a task
// file, a project moved in or out, a burst of twenty files) to the frame that
// shows it. The program reports each present ("p"), each reload of its change
// detection ("r") and each frame it built rather than kept ("b") on the
// descriptor VARNEL_FRAME_REPORT_FD names.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "varnel/generated_tree.h"
#include "varnel/store/watch.h"
#include "verdict.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double idle_goal_ms = 2;     // CPU per second of an idle window
constexpr double change_goal_ms = 100;  // from a write to the frame that shows it
// The first presented frame: at 1,000 tasks within a fixed time, at 10,000
// and 40,000 within a multiple of the floor of reading the files once, and
// from 10,000 to 40,000 growing no faster than the tasks (with some room).
constexpr double start_small_goal_ms = 150;
constexpr double start_ratio_goal = 2.5;
constexpr double start_growth_goal = 4.2;
constexpr int small_projects = 10, large_projects = 400;
constexpr auto idle_window = 5s;
constexpr int idle_windows = 3;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Starts Xvfb on a free display; returns its pid and sets DISPLAY.
pid_t start_x() {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    // A desktop's server stays up between runs of a program. Left to reset
    // when its last client leaves, Xvfb compiles its keymap again after each
    // start, on the cores the next start is measured on.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset",
           nullptr);
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) return -1;
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return pid;
}

// The CPU time all threads of the process ran, in milliseconds, from the
// scheduler's nanosecond counts; NaN when the process is gone.
double cpu_ms(pid_t pid) {
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return nothing_measured;
  double total = 0;
  bool any = false;
  while (dirent* ent = readdir(dir)) {
    if (ent->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + ent->d_name + "/schedstat");
    long long ran = 0;
    if (in >> ran) {
      total += double(ran) / 1e6;
      any = true;
    }
  }
  closedir(dir);
  return any ? total : nothing_measured;
}

double thread_cpu_ms() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// What the program reported, as it arrives.
struct Reports {
  int fd;
  std::string got;

  // Reads until `limit` has passed or `done` holds for what was read since
  // the call began; returns whether `done` held.
  template <typename Done>
  bool until(std::chrono::milliseconds limit, Done done) {
    size_t from = got.size();
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (done(std::string_view(got).substr(from))) return true;
      pollfd p{fd, POLLIN, 0};
      int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (poll(&p, 1, std::max(left, 1)) <= 0) continue;
      char buffer[256];
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return false;
      got.append(buffer, size_t(n));
    }
    return done(std::string_view(got).substr(from));
  }
  // Reads for the whole of `span`; returns what arrived.
  std::string during(std::chrono::milliseconds span) {
    size_t from = got.size();
    until(span, [](std::string_view) { return false; });
    return got.substr(from);
  }
  // Waits until a whole `still` passes without a built frame.
  bool settle(std::chrono::milliseconds still, std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end)
      if (during(still).find('b') == std::string::npos) return true;
    return false;
  }
};

// A frame that reloaded and then presented.
bool shown(std::string_view seen) {
  size_t r = seen.find('r');
  return r != std::string_view::npos && seen.find('p', r) != std::string_view::npos;
}

std::string running_task(int id) {
  return "---\n{\"id\": " + std::to_string(id) + ", \"title\": \"Written by an agent " + std::to_string(id) +
         "\", \"status\": \"in-progress\", \"running\": \"2026-01-01T09:00:00Z\"}\n---\nWork in progress.\n";
}

constexpr int floor_reads = 5;

// The floor: reading every file once, the median of several such reads (one
// read alone swings with whatever else the machine does); `bytes` gets the
// size read.
double read_floor_ms(const std::vector<std::string>& paths, double& bytes) {
  std::vector<double> reads;
  for (int k = 0; k < floor_reads; ++k) {
    auto start = Clock::now();
    bytes = double(read_bytes(paths));
    reads.push_back(ms_since(start));
  }
  return median_of(reads);
}

struct Size_Figures {
  int projects = 0;
  size_t tasks = 0;
  double bytes = 0;
  double floor_ms = nothing_measured;
  double first_ms = nothing_measured;
  bool idled = false;
  double idle_ms_per_s = nothing_measured;
  double walk_ms = nothing_measured;
  size_t built = 0, presented = 0, reloaded = 0;
  double task_ms = nothing_measured, reload_ms = nothing_measured, project_ms = nothing_measured, burst_ms = nothing_measured;
  size_t burst_reloads = 0;
  int exit_code = -1;
};

// A home whose settings show `root` and check for no update.
std::string settings_home(const std::string& root) {
  std::string home = root + "/home";
  std::filesystem::create_directories(home + "/.config/Varnel");
  write_file(home + "/.config/Varnel/settings.json",
             "{\"update_check_disabled\": true, \"discovery_roots\": [{\"path\": \"" + root + "\", \"project\": false}]}");
  return home;
}

// Starts the program with `home` reporting on fds[1]; closes fds[1] here.
pid_t launch(const std::string& home, int fds[2]) {
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    setenv("VARNEL_FRAME_REPORT_FD", std::to_string(fds[1]).c_str(), 1);
    // An installed copy: the build's checkout must not be taken for the program's own.
    execl(VARNEL_EXE_COPY, VARNEL_EXE_COPY, nullptr);
    _exit(127);
  }
  close(fds[1]);
  return pid;
}

bool presented(std::string_view seen) { return seen.find('p') != std::string_view::npos; }

struct Start_Figures {
  int projects = 0;
  size_t tasks = 0;
  double bytes = 0;
  double floor_ms = nothing_measured;
  std::vector<double> first_ms;
};

constexpr int starts = 7;

// Only the start: the median of several, each program ended by SIGTERM
// once its first frame is presented. The floor is the median of reads
// taken one before each start, so that a stretch of a busy machine weighs
// on both figures alike rather than on the starts alone or the reads alone.
Start_Figures measure_start(int project_count) {
  Start_Figures f;
  f.projects = project_count;
  std::vector<std::string> task_paths;
  std::string root = make_tree(task_paths, project_count);
  // The tree's 30 MB go to the disk before anything is timed: the kernel
  // writing them back would otherwise share the measured cores.
  sync();
  f.tasks = task_paths.size();
  // One read first brings the files into the cache for every timed one.
  f.bytes = double(read_bytes(task_paths));
  std::string home = settings_home(root);
  std::vector<double> reads;
  for (int k = 0; k < starts; ++k) {
    const auto read_start = Clock::now();
    read_bytes(task_paths);
    reads.push_back(ms_since(read_start));
    int fds[2];
    if (pipe(fds) != 0) break;
    auto exec_start = Clock::now();
    pid_t pid = launch(home, fds);
    Reports reports{fds[0], {}};
    f.first_ms.push_back(reports.until(30s, presented) ? ms_since(exec_start) : nothing_measured);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(fds[0]);
  }
  f.floor_ms = median_of(reads);
  std::filesystem::remove_all(root);
  return f;
}

void print_start(const Start_Figures& f) {
  double median = median_of(f.first_ms);
  printf("varnel startup benchmark: %d projects, %zu task files, %.1f MB\n", f.projects, f.tasks, f.bytes / 1e6);
  printf("  first presented frame   %8.1f ms after exec, median of %d (", median, starts);
  for (size_t i = 0; i < f.first_ms.size(); ++i) printf("%s%.0f", i ? " " : "", f.first_ms[i]);
  printf(")");
  if (f.projects == small_projects)
    printf(" (goal: at most %.0f ms) %s", start_small_goal_ms, verdict(at_most(median, start_small_goal_ms)));
  printf("\n  floor: reading the files %7.1f ms once (median of %d, one before each start)    ratio %5.1fx",
         f.floor_ms, starts, ratio_of(median, f.floor_ms));
  // The ratio's goal stands for the large trees, where reading weighs.
  if (f.projects == projects || f.projects == large_projects)
    printf(" (goal: at most %.1fx) %s", start_ratio_goal,
           verdict(at_most(ratio_of(median, f.floor_ms), start_ratio_goal)));
  printf("\n");
}

// From 10,000 to 40,000 tasks: the first frame's growth against the tasks'.
void print_start_growth(const Start_Figures& ten, const Start_Figures& forty) {
  const double growth = ratio_of(median_of(forty.first_ms), median_of(ten.first_ms));
  printf("varnel startup benchmark: first presented frame from %zu to %zu task files grows %.2fx (goal: at most "
         "%.1fx) %s\n",
         ten.tasks, forty.tasks, growth, start_growth_goal, verdict(at_most(growth, start_growth_goal)));
}

Size_Figures measure(int project_count) {
  Size_Figures f;
  f.projects = project_count;
  std::vector<std::string> task_paths;
  std::string root = make_tree(task_paths, project_count);
  // The tree's 30 MB go to the disk before anything is timed: the kernel
  // writing them back would otherwise share the measured cores.
  sync();
  std::string staging = root + "-staging";
  std::filesystem::create_directories(staging);
  f.tasks = task_paths.size();
  f.floor_ms = read_floor_ms(task_paths, f.bytes);

  // The confirming walk, as the watch runs it on its own thread.
  std::vector<varnel::Discovery_Root> roots = {{root, false}};
  std::vector<double> walks;
  for (int i = 0; i < 3; ++i) {
    double before = thread_cpu_ms();
    varnel::roots_signature_walk(roots, "");
    walks.push_back(thread_cpu_ms() - before);
  }
  f.walk_ms = median_of(walks);

  std::string home = settings_home(root);
  int fds[2];
  if (pipe(fds) != 0) return f;
  auto exec_start = Clock::now();
  pid_t pid = launch(home, fds);
  Reports reports{fds[0], {}};
  bool first = reports.until(30s, presented);
  if (first) {
    f.first_ms = ms_since(exec_start);
    reports.settle(2s, 30s);  // the opening animations and start-up's last frames

    // The median of three windows: another program's burst on a shared
    // machine lands in one of them, not in the figure.
    std::string idle;
    std::vector<double> used;
    for (int w = 0; w < idle_windows; ++w) {
      double cpu_before = cpu_ms(pid);
      idle += reports.during(idle_window);
      used.push_back(cpu_ms(pid) - cpu_before);
    }
    f.built = size_t(std::count(idle.begin(), idle.end(), 'b'));
    f.presented = size_t(std::count(idle.begin(), idle.end(), 'p'));
    f.reloaded = size_t(std::count(idle.begin(), idle.end(), 'r'));
    // A program that quit during the idle window drew nothing and used no
    // CPU because there was no window: its idle figures measured nothing.
    int status = 0;
    f.idled = waitpid(pid, &status, WNOHANG) == 0;
    if (f.idled) {
      double seconds = std::chrono::duration<double>(idle_window).count();
      double confirm_seconds = std::chrono::duration<double>(varnel::Watch_Timing{}.confirm_every).count();
      f.idle_ms_per_s = median_of(used) / seconds + f.walk_ms / confirm_seconds;
    }

    std::string tasks = root + "/project-000/docs/tasks";
    std::vector<double> task_times, reload_times, project_times;
    for (int k = 0; f.idled && k < 5; ++k) {
      reports.settle(300ms, 10s);
      write_file(tasks + "/" + std::to_string(900 + k) + "-written.md", running_task(900 + k));
      auto written = Clock::now();
      double reloaded = nothing_measured;
      bool seen = reports.until(5s, [&](std::string_view seen) {
        if (std::isnan(reloaded) && seen.find('r') != std::string_view::npos) reloaded = ms_since(written);
        return shown(seen);
      });
      task_times.push_back(seen ? ms_since(written) : nothing_measured);
      reload_times.push_back(reloaded);
    }
    f.reload_ms = median_of(reload_times);
    // Another program makes a project aside and moves it in whole, then out.
    for (int k = 0; f.idled && k < 4; ++k) {
      reports.settle(300ms, 10s);
      std::string aside = staging + "/lantern", inside = root + "/lantern";
      if (k % 2 == 0) {
        std::filesystem::create_directories(aside + "/docs/tasks");
        write_file(aside + "/docs/tasks/0001-t.md", running_task(1));
        std::filesystem::rename(aside, inside);
      } else {
        std::filesystem::rename(inside, aside);
        std::filesystem::remove_all(aside);
      }
      auto moved = Clock::now();
      project_times.push_back(reports.until(5s, shown) ? ms_since(moved) : nothing_measured);
    }
    f.task_ms = median_of(task_times);
    f.project_ms = median_of(project_times);
    // An agent writes twenty files at once: one reload shows them all.
    if (f.idled) {
      reports.settle(300ms, 10s);
      for (int k = 0; k < 20; ++k)
        write_file(tasks + "/" + std::to_string(950 + k) + "-burst.md", running_task(950 + k));
      auto written = Clock::now();
      size_t from = reports.got.size();
      if (reports.until(5s, shown)) f.burst_ms = ms_since(written);
      reports.during(1500ms);
      std::string after = reports.got.substr(from);
      f.burst_reloads = size_t(std::count(after.begin(), after.end(), 'r'));
    }

    int status2 = 0;
    if (waitpid(pid, &status2, WNOHANG) == 0) {
      kill(pid, SIGTERM);
      waitpid(pid, &status2, 0);
      f.exit_code = WIFEXITED(status2) ? WEXITSTATUS(status2) : -1;
    }
  } else {
    fprintf(stderr, "startup benchmark: no frame was presented over %d projects\n", project_count);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  close(fds[0]);
  std::filesystem::remove_all(root);
  std::filesystem::remove_all(staging);
  return f;
}

void print(const Size_Figures& f) {
  printf("varnel startup benchmark: %d projects, %zu task files, %.1f MB\n", f.projects, f.tasks, f.bytes / 1e6);
  printf("  first presented frame   %8.1f ms after exec (goal: under 500 ms) %s\n", f.first_ms,
         verdict(under(f.first_ms, 500)));
  printf("  floor: reading the files %7.1f ms once (median of %d)    ratio %5.1fx\n", f.floor_ms, floor_reads,
         ratio_of(f.first_ms, f.floor_ms));
  if (!f.idled) printf("  the program quit during the idle window\n");
  printf("  idle window CPU         %8.2f ms per second, median of %d windows of %lld s, with the confirming walk "
         "(%.1f ms once a minute) (goal: under %.0f) %s\n",
         f.idle_ms_per_s, idle_windows, (long long)std::chrono::seconds(idle_window).count(), f.walk_ms, idle_goal_ms,
         verdict(f.idled && under(f.idle_ms_per_s, idle_goal_ms)));
  printf("  idle frames: %zu built, %zu presented, %zu reloaded (goal: at most 1 built, for a clock text, and 0 and "
         "0) %s\n",
         f.built, f.presented, f.reloaded, verdict(f.idled && f.built <= 1 && f.presented == 0 && f.reloaded == 0));
  printf("  a task file written     %8.1f ms to the frame that shows it, median of 5 (goal: under %.0f ms) %s\n",
         f.task_ms, change_goal_ms, verdict(under(f.task_ms, change_goal_ms)));
  printf("    of which the wake, the walk and the reload of every task file %.1f ms, the build and paint %.1f ms\n",
         f.reload_ms, f.task_ms - f.reload_ms);
  printf("  a project moved in/out  %8.1f ms to the frame that shows it, median of 4 (goal: under %.0f ms) %s\n",
         f.project_ms, change_goal_ms, verdict(under(f.project_ms, change_goal_ms)));
  printf("  twenty files at once    %8.1f ms to the frame, %zu reload (goal: under %.0f ms and 1 reload) %s\n",
         f.burst_ms, f.burst_reloads, change_goal_ms,
         verdict(under(f.burst_ms, change_goal_ms) && f.burst_reloads == 1));
  printf("  exit code after SIGTERM %d\n", f.exit_code);
}

}  // namespace

// Usage: varnel_startup_bench [--start-only] [PROJECTS...]
// PROJECTS are sizes in projects of 100 task files (1 is 100 tasks, 100 is
// 10,000); none: all four, then the starts of 1,000, 10,000 and 40,000 task
// files again, the median of five each. --start-only measures just the first
// presented frame, the median of five starts, for iterating on the start
// itself (with 100 and 400 among the sizes, their growth too).
int main(int argc, char** argv) {
  bool start_only = false;
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--start-only") == 0) {
      start_only = true;
      continue;
    }
    int n = atoi(argv[i]);
    if (n < 1 || n > 1000) {
      fprintf(stderr, "usage: varnel_startup_bench [--start-only] [PROJECTS...] (1 to 1000 projects each)\n");
      return 2;
    }
    sizes.push_back(n);
  }
  pid_t x = start_x();
  if (x < 0) {
    fprintf(stderr, "startup benchmark: Xvfb did not start\n");
    return 1;
  }
  // 100 and 400 task files, where a reload is cheap, and 2,500 and 10,000,
  // where the idle window has the most to keep still.
  const bool every_figure = sizes.empty() && !start_only;
  if (sizes.empty()) sizes = {1, 4, 25, projects};
  std::optional<Start_Figures> ten, forty;
  for (int project_count : sizes) {
    if (!start_only) {
      print(measure(project_count));
      continue;
    }
    Start_Figures f = measure_start(project_count);
    print_start(f);
    if (project_count == projects) ten = f;
    if (project_count == large_projects) forty = f;
  }
  if (ten && forty) print_start_growth(*ten, *forty);
  // One start is too few to judge against the floor: the trees of 1,000,
  // 10,000 and 40,000 tasks are started again for the median of several.
  if (every_figure) {
    print_start(measure_start(small_projects));
    const Start_Figures ten = measure_start(projects);
    print_start(ten);
    const Start_Figures forty = measure_start(large_projects);
    print_start(forty);
    print_start_growth(ten, forty);
  }
  kill(x, SIGTERM);
  waitpid(x, nullptr, 0);
  return bench_exit();
}
