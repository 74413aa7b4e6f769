/*
 * Builds a Snapshot by walking each discovery root: a container root yields a project per visible
 * subfolder, and a project root yields one. discover_project reads the top-level task files and
 * the tasks.json statuses, then each numbered goal folder. It sorts the tasks with task_order_less
 * and reads the archived headers. discover_roots then drops projects already seen under another
 * path, makes names unique and joins the per-root errors.
 */
#include "varnel/discovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <utility>

#include "varnel/fs.h"

namespace varnel {

namespace {

bool ends_with_md(std::string_view name) {
  return name.size() >= 3 && name.substr(name.size() - 3) == ".md";
}

bool starts_with_digit(std::string_view name) {
  return !name.empty() && name[0] >= '0' && name[0] <= '9';
}

// Position of a status in the list; unlisted statuses sort after all listed.
size_t status_position(std::string_view status, std::span<const std::string> statuses) {
  if (statuses.empty()) {
    for (size_t k = 0; k < std::size(default_statuses); ++k)
      if (default_statuses[k] == status) return k;
    return std::size(default_statuses);
  }
  for (size_t k = 0; k < statuses.size(); ++k)
    if (statuses[k] == status) return k;
  return statuses.size();
}

bool read_statuses(const std::string& path, std::vector<std::string>& statuses) {
  std::string text;
  // As long as a task file may be, and no longer: it is read whole.
  if (read_whole_file(path, text, task_read_bound) != 0) return false;
  // Reached only after a whole read. A failed read or decode returns false, and discover_project
  // then clears the statuses so the default list applies.
  Tasks_Index index;
  if (!tasks_index_decode(text, index)) return false;
  statuses = std::move(index.statuses);
  return true;
}

void discover_goal_folder(Project& project, const Dir_Entry& folder) {
  // For folder "12-login", the goal task is the sibling file "12-login.md" in the tasks folder,
  // matched by both name and full path.
  std::string goal_file = folder.name + ".md";
  int64_t goal = 0;
  for (Task& task : project.tasks) {
    // Only the top-level file of that name is the goal task, never one
    // inside another numbered folder.
    if (task.goal == 0 && task.name == goal_file && task.path == folder.path + ".md") {
      task.is_goal = true;
      // The goal task's id becomes the goal number of every file in the folder. With no such file
      // it stays 0, the same goal number as top-level tasks.
      goal = task.fields.id;
      break;
    }
  }
  Dir_Listing listing = list_folder(folder.path);
  if (!listing.ok()) return;
  for (const Dir_Entry& entry : listing.entries) {
    // Only files directly inside the folder are read; subfolders of a goal folder are ignored.
    if (entry.kind != Entry_Kind::File || !ends_with_md(entry.name)) continue;
    project.tasks.push_back(read_task(entry.path));
    project.tasks.back().goal = goal;
  }
}

// descend is true only at the archive's top, so archive/7/ is read but archive/7/3/ is not. Only
// the headers of archived tasks are read.
void read_archived_folder(const std::string& path, std::vector<Task>& archived, bool descend) {
  Dir_Listing listing = list_folder(path);
  if (!listing.ok()) return;
  for (const Dir_Entry& entry : listing.entries) {
    if (entry.kind == Entry_Kind::File && ends_with_md(entry.name)) {
      archived.push_back(read_task_header(entry.path));
    } else if (descend && entry.kind == Entry_Kind::Folder && starts_with_digit(entry.name)) {
      read_archived_folder(entry.path, archived, false);
    }
  }
}

std::string_view first_element(std::string_view relative) {
  // For example, "docs/tasks" gives "docs", the subfolder that holds the tasks folder.
  size_t slash = relative.find('/');
  return slash == std::string_view::npos ? relative : relative.substr(0, slash);
}

// What makes two project folders one: the folder itself, however it is
// reached (a symbolic link, another spelling); its path where it cannot be
// looked at.
struct Project_Identity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string key;  // empty when device and inode are known
  // The defaulted comparison orders by device, then inode, then key, which the std::set in
  // discover_roots needs.
  auto operator<=>(const Project_Identity&) const = default;
};

Project_Identity project_identity(const std::string& path, const std::string& key) {
  struct stat st;
  // When stat fails, device and inode are 0 and the cleaned path alone tells folders apart.
  if (stat(path.c_str(), &st) == 0) return {st.st_dev, st.st_ino, {}};
  return {0, 0, key};
}

std::string project_name_unique(const std::string& name, const std::string& key,
                                 const std::vector<Project>& projects) {
  auto taken = [&](const std::string& candidate) {
    for (const Project& p : projects)
      if (p.name == candidate) return true;
    return false;
  };
  // A second "api" with key "/src/work/api" becomes "api (work)", then "api (work 2)", "api (work
  // 3)" while each is taken. A key without a slash uses ".".
  if (!taken(name)) return name;
  size_t slash = key.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : key.substr(0, slash);
  std::string parent = folder.empty() ? std::string(".") : std::string(path_last(folder));
  std::string candidate = name + " (" + parent + ")";
  for (int counter = 2; taken(candidate); ++counter)
    candidate = name + " (" + parent + " " + std::to_string(counter) + ")";
  return candidate;
}

}  // namespace

std::string_view tasks_folder_or_default(std::string_view tasks_folder) {
  return tasks_folder.empty() ? default_tasks_folder : tasks_folder;
}

bool tasks_index_decode(std::string_view text, Tasks_Index& index) {
  // Resets first so nothing from an earlier index survives; keys other than the two below are
  // ignored.
  index = Tasks_Index{};
  Json5_Value value;
  if (json5_parse(text, value) != Json5_Error::None || value.kind != Json5_Kind::Object) return false;
  for (const Json5_Member& m : value.members) {
    if (m.key == "next_id") {
      // A null next_id keeps the default; any other value must convert to an integer, or the whole
      // decode fails.
      if (m.value.kind != Json5_Kind::Null && json5_to_int64(m.value, index.next_id) != Json5_Error::None)
        return false;
    } else if (m.key == "statuses") {
      index.statuses.clear();
      if (m.value.kind == Json5_Kind::Null) continue;
      if (m.value.kind != Json5_Kind::Array) return false;
      for (const Json5_Value& item : m.value.items) {
        // A null entry becomes an empty status name, and any kind other than null or string fails
        // the decode. A repeated "statuses" key replaces the earlier list.
        if (item.kind == Json5_Kind::Null) {
          index.statuses.emplace_back();
        } else if (item.kind == Json5_Kind::String) {
          index.statuses.push_back(item.text);
        } else {
          return false;
        }
      }
    }
  }
  return true;
}

bool task_order_less(const Task& a, const Task& b, std::span<const std::string> statuses) {
  bool a_closed = status_closed(a.fields.status), b_closed = status_closed(b.fields.status);
  if (a_closed != b_closed) return !a_closed;
  size_t pa = status_position(a.fields.status, statuses);
  size_t pb = status_position(b.fields.status, statuses);
  if (pa != pb) return pa < pb;
  if (a.fields.order != b.fields.order) return a.fields.order < b.fields.order;
  if (a.fields.id != b.fields.id) return a.fields.id < b.fields.id;
  return a.name < b.name;
}

bool archived_order_less(const Task& a, const Task& b) {
  if (a.fields.id != b.fields.id) return a.fields.id < b.fields.id;
  return a.name < b.name;
}

void project_sort(std::vector<Project>& projects) {
  std::stable_sort(projects.begin(), projects.end(),
                   [](const Project& a, const Project& b) { return a.name < b.name; });
}

bool has_tasks_folder(std::string_view folder, std::string_view tasks_folder) {
  return is_folder(path_join(folder, tasks_folder_or_default(tasks_folder)));
}

Project discover_project(std::string_view name, std::string_view path, std::string_view tasks_folder) {
  Project project;
  project.name.assign(name);
  project.path.assign(path);
  std::string folder = path_join(path, tasks_folder_or_default(tasks_folder));
  Dir_Listing listing = list_folder(folder);
  if (!listing.ok()) return project;
  for (const Dir_Entry& entry : listing.entries) {
    if (entry.kind != Entry_Kind::File) continue;
    if (entry.name == "tasks.json") {
      if (!read_statuses(entry.path, project.statuses)) project.statuses.clear();
    } else if (ends_with_md(entry.name)) {
      project.tasks.push_back(read_task(entry.path));
    }
  }
  // Goal folders are read after every top-level file, so each goal file is already in tasks to be
  // marked. "archive" does not start with a digit, so it is never taken for a goal folder.
  for (const Dir_Entry& entry : listing.entries)
    if (entry.kind == Entry_Kind::Folder && starts_with_digit(entry.name))
      discover_goal_folder(project, entry);
  std::span<const std::string> statuses = project.statuses;
  std::stable_sort(project.tasks.begin(), project.tasks.end(),
                   [statuses](const Task& a, const Task& b) { return task_order_less(a, b, statuses); });
  read_archived_folder(path_append(folder, "archive"), project.archived, true);
  std::stable_sort(project.archived.begin(), project.archived.end(), archived_order_less);
  return project;
}

Project discover_root_project(const std::string& path, std::string_view tasks_folder) {
  bool ok = false;
  std::string absolute = path_absolute_clean(path, &ok);
  // If the path cannot be made absolute, it serves as both the name and the path.
  if (!ok) return discover_project(path, path, tasks_folder);
  return discover_project(path_last(absolute), absolute, tasks_folder);
}

uint64_t snapshot_serial_next() {
  static std::atomic<uint64_t> serials{0};
  // Pre-increment makes the first serial 1, so discovery never hands out 0, which task_scope_holds
  // treats as a snapshot not made by discovery.
  return ++serials;
}

Snapshot discover_roots(std::span<const Discovery_Root> roots, std::string_view tasks_folder_setting) {
  Snapshot snapshot;
  snapshot.serial = snapshot_serial_next();
  std::string_view tasks_folder = tasks_folder_or_default(tasks_folder_setting);
  snapshot.tasks_folder.assign(tasks_folder);
  if (!roots.empty()) snapshot.root = roots[0].path;
  std::set<Project_Identity> seen;
  std::vector<std::string> errors;
  for (const Discovery_Root& root : roots) {
    std::vector<Project> found;
    if (root.project) {
      if (!is_folder(root.path)) {
        errors.push_back("Could not inspect " + root.path + ": it is not a folder.");
        continue;
      }
      found.push_back(discover_root_project(root.path, tasks_folder));
    } else {
      Dir_Listing listing = list_folder(root.path);
      if (!listing.ok()) {
        errors.push_back("Could not inspect " + root.path + ": " + error_text(listing.error));
        continue;
      }
      bool root_has_tasks = has_tasks_folder(root.path, tasks_folder);
      std::string_view skip = first_element(tasks_folder);
      for (const Dir_Entry& entry : listing.entries) {
        // Hidden folders are skipped. Any other subfolder becomes a project even without a tasks
        // folder, and then holds no tasks.
        if (entry.kind != Entry_Kind::Folder || entry.name[0] == '.') continue;
        // When the root itself has the tasks folder, that folder's first path element (such as
        // "docs") is not listed as a project.
        if (root_has_tasks && entry.name == skip) continue;
        found.push_back(discover_project(entry.name, entry.path, tasks_folder));
      }
      project_sort(found);
      // Inserted after sorting, so the root's own project comes before its subfolders' projects.
      if (root_has_tasks) found.insert(found.begin(), discover_root_project(root.path, tasks_folder));
    }
    for (Project& project : found) {
      std::string key = path_absolute_clean(project.path);
      // The first project seen for a folder wins across all roots; later ones that reach the same
      // folder by another path are dropped.
      if (!seen.insert(project_identity(project.path, key)).second) continue;
      // Uniqueness is checked against the projects already added from earlier roots and from this
      // one.
      project.name = project_name_unique(project.name, key, snapshot.projects);
      snapshot.projects.push_back(std::move(project));
    }
  }
  for (size_t k = 0; k < errors.size(); ++k) {
    if (k) snapshot.error.push_back('\n');
    snapshot.error += errors[k];
  }
  return snapshot;
}

}  // namespace varnel
