// Discovery, the change signature and the watch cache over a generated tree
// of 100 projects and 10,000 task files, each beside the floor of the same
// work measured in the same run; each time the median of repeated runs.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "relation_bench.h"
#include "varnel/generated_tree.h"
#include "varnel/store/discovery.h"
#include "varnel/store/watch.h"
#include "verdict.h"

namespace {

using Clock = std::chrono::steady_clock;

// Lists the same folders the signature lists and stats each entry once.
size_t bare_walk(const std::string& root) {
  size_t entries = 0;
  std::function<void(const std::string&, int)> walk = [&](const std::string& dir, int depth) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    int fd = dirfd(d);
    std::vector<std::string> folders;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      struct stat st;
      if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      ++entries;
      // root -> projects -> tasks folder -> goal folders; archive not entered
      if (S_ISDIR(st.st_mode) && depth < 3 && strcmp(e->d_name, "archive") != 0) folders.push_back(e->d_name);
    }
    closedir(d);
    for (const std::string& f : folders) {
      if (depth == 1) walk(dir + "/" + f + "/docs/tasks", 2);  // straight to the tasks folder
      else walk(dir + "/" + f, depth + 1);
    }
  };
  walk(root, 1);
  return entries;
}

}  // namespace

int main() {
  std::vector<std::string> task_paths;
  auto gen_start = Clock::now();
  std::string root = make_tree(task_paths);
  double gen_ms = std::chrono::duration<double, std::milli>(Clock::now() - gen_start).count();
  std::vector<varnel::Discovery_Root> roots = {{root, false}};
  printf("varnel store benchmark: %d projects, %zu task files (+%d archived), generated in %.0f ms\n", projects,
         task_paths.size(), projects * archived_per_project, gen_ms);

  size_t bytes = read_bytes(task_paths);  // warm the cache
  size_t tasks_found = 0;
  double discovery = median_ms(5, [&] {
    varnel::Snapshot s = varnel::discover_roots(roots, "");
    tasks_found = 0;
    for (const varnel::Project& p : s.projects) tasks_found += p.tasks.size();
  });
  double reading = median_ms(5, [&] { bytes = read_bytes(task_paths); });
  printf("discovery            %8.2f ms  (%zu tasks, %.1f MB)\n", discovery, tasks_found, double(bytes) / 1e6);
  printf("read the same bytes  %8.2f ms\n", reading);
  // No tasks found or no bytes read: the figures measured nothing.
  const double discovery_ratio = ratio_of(discovery, reading);
  printf("ratio                %8.2f x   (goal: within 3x) %s\n", discovery_ratio,
         verdict(tasks_found == task_paths.size() && bytes > 0 && at_most(discovery_ratio, 3)));

  int64_t signature = 0;
  double walk = median_ms(10, [&] { signature = varnel::roots_signature_walk(roots, ""); });
  size_t entries = 0;
  double bare = median_ms(10, [&] { entries = bare_walk(root); });
  printf("signature walk       %8.2f ms  (value %016llx)\n", walk, (unsigned long long)signature);
  printf("bare fstatat walk    %8.2f ms  (%zu entries)\n", bare, entries);
  const double walk_ratio = ratio_of(walk, bare);
  printf("ratio                %8.2f x   (goal: within 1.5x) %s\n", walk_ratio,
         verdict(entries > 0 && signature != 0 && at_most(walk_ratio, 1.5)));

  varnel::Watch_Cache cache;
  double first = median_ms(1, [&] { cache.signature(roots, ""); });
  constexpr int frames = 20000;
  auto start = Clock::now();
  int64_t cached = 0;
  for (int f = 0; f < frames; ++f) cached = cache.signature(roots, "");
  double per_frame_us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / frames;
  printf("watch cache, first   %8.2f ms  (walk and watches)\n", first);
  // A cache that answers wrongly is fast at nothing.
  printf("watch cache, frame   %8.3f us  (unchanged tree, %d frames, %llu walks; goal: under 50 us) %s\n",
         per_frame_us, frames, (unsigned long long)cache.walks(), verdict(cached == signature && under(per_frame_us, 50)));
  if (cached != signature) printf("MISMATCH: cached %016llx\n", (unsigned long long)cached);
  {
    // Frames over a few seconds with the confirming walk every 50 ms: it
    // costs more than a millisecond here, so it runs off the frame.
    varnel::Watch_Cache confirming({.confirm_every = std::chrono::milliseconds(50)});
    confirming.signature(roots, "");
    auto end = Clock::now() + std::chrono::seconds(2);
    std::vector<double> frame_us;
    frame_us.reserve(1 << 20);
    while (Clock::now() < end) {
      auto t0 = Clock::now();
      cached = confirming.signature(roots, "");
      frame_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    double total_us = 0;
    for (double us : frame_us) total_us += us;
    const double mean_us = ratio_of(total_us, double(frame_us.size()));
    std::sort(frame_us.begin(), frame_us.end());
    auto at = [&](double q) { return frame_us.empty() ? nothing_measured : frame_us[size_t(q * double(frame_us.size() - 1))]; };
    printf("watch cache, frame   %8.3f us  (walk confirmed every 50 ms off the frame: %zu frames, %llu walks, "
           "99.9%% under %.1f us, worst %.1f us; goal: under 50 us) %s\n",
           mean_us, frame_us.size(), (unsigned long long)confirming.walks(), at(0.999), at(1),
           verdict(cached == signature && under(mean_us, 50)));
    if (cached != signature) printf("MISMATCH: cached %016llx\n", (unsigned long long)cached);
  }
  write_file(task_paths[1234], task_file(35, "done", 0));
  double after_change = median_ms(1, [&] { cached = cache.signature(roots, ""); });
  printf("watch cache, changed %8.2f ms  (one file written; same as a walk: %s)\n", after_change,
         cached == varnel::roots_signature_walk(roots, "") ? "yes" : "NO");

  relation_graph_bench(roots);  // last: it adds links to the files

  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return bench_exit();
}
