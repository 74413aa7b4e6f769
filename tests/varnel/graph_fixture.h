/*
 * Builds a snapshot by discovery from a list of discovery roots, then builds the relation graph
 * over it, and answers lookups against both by name. project, ref and archived turn names into
 * indices. links and the two name helpers go back from Task_Ref values to relation entries and
 * file names. A lookup that finds nothing records a test failure and returns -1 indices, so the
 * test goes on running.
 */
#pragma once
// Snapshots and relation graphs over fixture trees made by the tests.

#include <string>
#include <vector>

#include "store_fixture.h"
#include "varnel/store/connections.h"
#include "varnel/store/discovery.h"

namespace varnel_test {

// A task file with a number, a status, further header members and a body.
inline std::string task_md(int id, const std::string& status, const std::string& members = "",
                           const std::string& body = "Body.\n") {
  // For task_md(4, "ready", "\"area\": \"ui\"") the header reads "id": 4, "status": "ready",
  // "area": "ui"; the extra members and their comma are added only when members is non-empty.
  std::string header = "\"id\": " + std::to_string(id) + ", \"status\": \"" + status + "\"";
  if (!members.empty()) header += ", " + members;
  return task_text(header, body);
}

struct Graph {
  std::vector<varnel::Discovery_Root> roots;
  varnel::Snapshot snapshot;
  varnel::Connections connections;

  explicit Graph(std::vector<varnel::Discovery_Root> r, bool pass_roots = true) : roots(std::move(r)) {
    // The snapshot is discovered first because both connections_build calls below read it.
    snapshot = varnel::discover_roots(roots, "");
    // pass_roots picks the connections_build form that also takes the roots.
    if (pass_roots) {
      varnel::connections_build(connections, snapshot, roots);
    } else {
      varnel::connections_build(connections, snapshot);
    }
  }

  int64_t project(const std::string& name) const {
    for (size_t p = 0; p < snapshot.projects.size(); ++p) {
      if (snapshot.projects[p].name == name) return int64_t(p);
    }
    ADD_FAILURE() << "no project " << name;
    return -1;
  }

  // The task of the project whose file name is `file`.
  varnel::Task_Ref ref(const std::string& project_name, const std::string& file) const {
    int64_t p = project(project_name);
    if (p < 0) return {-1, -1};
    const varnel::Project& proj = snapshot.projects[size_t(p)];
    for (size_t t = 0; t < proj.tasks.size(); ++t) {
      if (proj.tasks[t].name == file) return {p, int64_t(t)};
    }
    ADD_FAILURE() << "no task " << file << " in " << project_name;
    return {-1, -1};
  }

  // The returned task index points into the project's archived list, not its task list, so its
  // names must be read with names(refs, true).
  varnel::Task_Ref archived(const std::string& project_name, const std::string& file) const {
    int64_t p = project(project_name);
    if (p < 0) return {-1, -1};
    const varnel::Project& proj = snapshot.projects[size_t(p)];
    for (size_t a = 0; a < proj.archived.size(); ++a) {
      if (proj.archived[a].name == file) return {p, int64_t(a)};
    }
    ADD_FAILURE() << "no archived task " << file << " in " << project_name;
    return {-1, -1};
  }

  const varnel::Task_Links& links(varnel::Task_Ref ref) const {
    // The static empty entry lets the function return a reference when the lookup finds nothing;
    // the EXPECT_NE has already failed the test by then.
    static const varnel::Task_Links none;
    const varnel::Task_Links* found = varnel::connections_links(connections, snapshot, ref);
    EXPECT_NE(found, nullptr);
    return found ? *found : none;
  }

  // File names of the tasks a list of references names.
  std::vector<std::string> user_names(const varnel::File_Users& refs) const {
    return names(std::vector<varnel::Task_Ref>(refs.begin(), refs.end()));
  }
  std::vector<std::string> names(const std::vector<varnel::Task_Ref>& refs, bool archived = false) const {
    std::vector<std::string> out;
    for (varnel::Task_Ref r : refs) {
      // Each reference must hold indices that exist in the chosen list; the {-1, -1} pairs the
      // lookups return on failure are not checked here.
      const varnel::Project& proj = snapshot.projects[size_t(r.project)];
      const auto& list = archived ? proj.archived : proj.tasks;
      out.push_back(list[size_t(r.task)].name);
    }
    return out;
  }
};

}  // namespace varnel_test
