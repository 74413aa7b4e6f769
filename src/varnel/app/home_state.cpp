/*
 * Records, for each open task with a running value, its file's modification time in nanoseconds,
 * keyed by project and task index, for the home view.
 */
#include "varnel/app/home_state.h"

#include <sys/stat.h>

namespace varnel {

void home_index_build(Home& home, const Snapshot& snapshot) {
  home.modified.clear();
  // Clearing keeps capacity, so the first block is reserved once and later rebuilds reuse it.
  if (home.modified.capacity() == 0) home.modified.reserve(8);
  for (size_t p = 0; p < snapshot.projects.size(); ++p) {
    const std::vector<Task>& tasks = snapshot.projects[p].tasks;
    for (size_t t = 0; t < tasks.size(); ++t) {
      const Task_Fields& f = tasks[t].fields;
      if (status_closed(f.status) || f.running.empty()) continue;
      struct stat st;
      // A file that can't be stat'ed is left out of the list.
      if (stat(tasks[t].path.c_str(), &st) != 0) continue;
      int64_t time = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
      home.modified.push_back(Home_Modified{Task_Ref{int64_t(p), int64_t(t)}, time});
    }
  }
}

void home_destroy(Home& home) {
  home.modified.clear();
  home.modified.shrink_to_fit();
}

}  // namespace varnel
