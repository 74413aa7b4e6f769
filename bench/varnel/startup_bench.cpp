// The program's start and its idle window over a generated tree of 100
// projects x 100 tasks, on a private X server: the time from exec to the first
// presented frame beside the floor of reading the same files once, the CPU
// the open window uses while idle, and whether an idle frame walked the tree
// or rasterised. The program reports each present ("p") and each reload of
// its change detection ("r") on the descriptor VARNEL_FRAME_REPORT_FD names.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "generated_tree.h"
#include "verdict.h"

namespace {

using Clock = std::chrono::steady_clock;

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
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", nullptr);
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

// NaN when the process is gone or its line cannot be read.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos) return nothing_measured;
  std::vector<std::string> fields;
  size_t at = close_paren + 2;
  while (at < stat.size()) {
    size_t space = stat.find(' ', at);
    fields.push_back(stat.substr(at, space - at));
    if (space == std::string::npos) break;
    at = space + 1;
  }
  if (fields.size() < 13) return nothing_measured;
  // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
  return double(std::stoll(fields[11]) + std::stoll(fields[12])) / double(sysconf(_SC_CLK_TCK));
}

// Reads what the program reported until `limit`; returns the bytes read.
std::string drain(int fd, std::chrono::milliseconds limit, char until = 0) {
  std::string got;
  auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    if (poll(&p, 1, std::max(left, 1)) <= 0) continue;
    char buffer[256];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, size_t(n));
    if (until && got.find(until) != std::string::npos) break;
  }
  return got;
}

}  // namespace

int main() {
  std::vector<std::string> task_paths;
  std::string root = make_tree(task_paths);
  auto floor_start = Clock::now();
  size_t bytes = read_bytes(task_paths);
  double floor_ms = ms_since(floor_start);

  pid_t x = start_x();
  if (x < 0) {
    fprintf(stderr, "startup benchmark: Xvfb did not start\n");
    return 1;
  }
  std::string home = root + "/home";
  std::filesystem::create_directories(home + "/.config/Varnel");
  write_file(home + "/.config/Varnel/settings.json",
             "{\"update_check_disabled\": true, \"discovery_roots\": [{\"path\": \"" + root + "\", \"project\": false}]}");

  int fds[2];
  if (pipe(fds) != 0) return 1;
  auto exec_start = Clock::now();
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
  std::string first = drain(fds[0], std::chrono::seconds(30), 'p');
  double first_ms = ms_since(exec_start);
  if (first.find('p') == std::string::npos) {
    fprintf(stderr, "startup benchmark: no frame was presented\n");
    kill(pid, SIGKILL);
    kill(x, SIGTERM);
    return 1;
  }
  drain(fds[0], std::chrono::seconds(2));  // let the opening animations settle
  double cpu_before = cpu_seconds(pid);
  std::string idle = drain(fds[0], std::chrono::seconds(10));
  double cpu_ms = (cpu_seconds(pid) - cpu_before) * 1000.0;
  size_t presents = std::count(idle.begin(), idle.end(), 'p');
  size_t reloads = std::count(idle.begin(), idle.end(), 'r');
  // A program that quit during the idle window drew nothing and used no CPU
  // because there was no window: its idle figures measured nothing.
  int status = 0;
  const bool idled = waitpid(pid, &status, WNOHANG) == 0;

  if (idled) {
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
  }
  kill(x, SIGTERM);
  waitpid(x, nullptr, 0);
  std::filesystem::remove_all(root);

  printf("varnel startup benchmark: %d projects, %zu task files, %.1f MB\n", projects, task_paths.size(),
         double(bytes) / 1e6);
  printf("  first presented frame   %8.1f ms after exec (goal: under 500 ms) %s\n", first_ms,
         verdict(under(first_ms, 500)));
  printf("  floor: reading the files %7.1f ms once    ratio %5.1fx\n", floor_ms, ratio_of(first_ms, floor_ms));
  if (!idled) printf("  the program quit during the idle window\n");
  printf("  idle window CPU         %8.2f ms per second over 10 s (goal: under 1) %s\n", cpu_ms / 10.0,
         verdict(idled && under(cpu_ms / 10.0, 1)));
  printf("  idle frames: %zu presented (rasterised), %zu walked the tree (goal: 0 and 0) %s\n", presents, reloads,
         verdict(idled && presents == 0 && reloads == 0));
  printf("  exit code after SIGTERM %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}
