/*
 * Writes markdown links into every third task file of a discovered tree, then times a fresh
 * discovery and the relation graph build over the changed files, each the median of five runs. It
 * prints the graph's counts and the ratio of build to discovery. The links are written before the
 * timed discovery, so both the snapshot and the graph see them.
 */
#include "relation_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "varnel/store/connections.h"
#include "varnel/store/discovery.h"
#include "verdict.h"

namespace {

// Every third task links to the next task of its project and to the same
// task of the next project, written as agents write them: relative to the
// tasks folder, through the root.
size_t add_links(const varnel::Snapshot& snapshot) {
  varnel::Connections keys;
  // The path keys below are taken against this root.
  keys.root = snapshot.root;
  size_t written = 0;
  const size_t projects = snapshot.projects.size();
  for (size_t p = 0; p < projects; ++p) {
    const varnel::Project& project = snapshot.projects[p];
    // The modulo wraps the last project round to the first; with a single project, a task's twin
    // is in its own project.
    const varnel::Project& next_project = snapshot.projects[(p + 1) % projects];
    for (size_t t = 0; t < project.tasks.size(); t += 3) {
      const varnel::Task& task = project.tasks[t];
      // The last task wraps to task 0; in a project of one task, the task links to itself.
      const varnel::Task& next = project.tasks[(t + 1) % project.tasks.size()];
      std::string text = task.text + "\nFollows up [the next task](../../../" + varnel::connections_path_key(keys, next.path) + ")";
      // A twin is linked only when the next project has a task at index t: t = 9 against a project
      // of 6 tasks gets none.
      if (t < next_project.tasks.size()) {
        text += " and [its twin](../../../" + varnel::connections_path_key(keys, next_project.tasks[t].path) + ")";
      }
      text += ".\n";
      // Truncates the file, so the original text is kept by starting from task.text.
      std::ofstream(task.path, std::ios::binary | std::ios::trunc) << text;
      ++written;
    }
  }
  return written;
}

}  // namespace

void relation_graph_bench(std::span<const varnel::Discovery_Root> roots) {
  // This snapshot is used only to write the links; the timed runs discover again and read the
  // changed files.
  size_t linked = add_links(varnel::discover_roots(roots, ""));
  varnel::Snapshot snapshot;
  double discovery = median_ms(5, [&] { snapshot = varnel::discover_roots(roots, ""); });
  varnel::Connections graph;
  double build = median_ms(5, [&] { varnel::connections_build(graph, snapshot, roots); });

  size_t tasks = 0, blockers = 0, links = 0, backlinks = 0, files = 0;
  for (const auto& project : graph.tasks) {
    for (const varnel::Task_Links& l : project) {
      ++tasks;
      // Archived and missing blockers count alongside the live ones.
      blockers += l.blocked_by.size() + l.archived_blocked_by.size() + l.missing.size();
      links += l.links.size();
      backlinks += l.backlinks.size();
      files += l.files.size();
    }
  }
  printf("relation graph: %zu of the tasks now link to two others\n", linked);
  printf("discovery            %8.2f ms\n", discovery);
  printf("relation graph build %8.2f ms  (%zu tasks, %zu blockers, %zu links, %zu backlinks, %zu files)\n", build,
         tasks, blockers, links, backlinks, files);
  // A graph without the links just written was built over something else.
  const double ratio = ratio_of(build, discovery);
  printf("ratio                %8.2f x   (goal: below 1x, medians of 5) %s\n", ratio,
         verdict(linked > 0 && links > 0 && under(ratio, 1)));
}
