#pragma once
// Discovery turns the discovery roots into one Snapshot: the projects under
// each root, every task file of each project's tasks folder and goal
// folders, the status list of tasks.json, and the headers of archived tasks.
// It only lists folders and reads files; it never writes.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "varnel/store/fs.h"
#include "varnel/store/task.h"
#include "varnel/store/text_keys.h"

namespace varnel {

// What a discovery may take over from the snapshot before it instead of
// reading a file again: the task read from a file whose device, inode, size,
// modification and change times are those seen then. The caller names what
// it cannot vouch for; the listing itself is always made afresh, so the
// result is the one a discovery without reuse gives.
// Folders listed for a discovery before it runs, by their paths as it joins
// them: the first load's change watch lists every tasks folder and goal
// folder once its watch is set, and discovery takes those listings rather
// than listing the folders again. Whatever changes in them afterwards raises
// an event, so the next reload reads it.
struct Folder_Listings {
  Text_Map<std::string, Dir_Listing> by_folder;
};

// The entries of one project that changed, and nothing else there: the
// project by the path the change watch walked it under, each entry by its
// path below the project's tasks folder ("0001-a.md", "3/0002-b.md",
// "archive/0009-old.md", "tasks.json"), whatever it is now or whether it
// is there at all.
struct Named_Entries {
  std::string project;
  std::vector<std::string> entries;
};

// Where the tasks of a project of a discovery's result came from: for each
// task, in the project's order, its place ({project, task}) in the snapshot
// before when it was taken over from there, else {-1, -1} (its file was
// read). Empty for a project taken over whole.
struct Task_Origins {
  std::vector<Task_Ref> tasks, archived;
};

// What a reload's snapshot (serial `to`) took from the one it replaced
// (serial `from`): for each project, its place there when taken over whole,
// else -1; for each project made anew, where its tasks came from. Empty
// (`from` 0) where the reload read everything.
struct Snapshot_Lineage {
  uint64_t from = 0, to = 0;
  std::vector<int64_t> taken;
  std::vector<Task_Origins> origins;
};

struct Discovery_Reuse {
  const Snapshot* previous = nullptr;  // null: every file is read
  // Names of files written, made, moved or removed since `previous` was
  // read: a file of such a name is read again in whichever folder, whatever
  // its stamps say (two writes of one size within a clock tick leave them
  // alike).
  std::vector<std::string> changed_names;
  // Names of folders made, moved, removed or changed since: every file with
  // such a folder on its path is read again.
  std::vector<std::string> changed_folders;
  // Devices whose changes may come from elsewhere: their files are read.
  std::vector<uint64_t> untrusted_devices;
  // Stamps count only for a file last changed this long before it was read:
  // a write in the same tick as that read may leave them as they were.
  int64_t settled_ns = 2'000'000'000;
  // When set, no project can differ from `previous` but those named in
  // `changed_projects`, by the path the change watch walked them under (a
  // root, or a root joined with an entry of its listing): every other
  // project found again under the path it had is taken over whole, its
  // folders neither listed nor read. The roots are always listed afresh.
  bool projects_known = false;
  std::vector<std::string> changed_projects;
  // Of `changed_projects`, those whose every change the watch named: such a
  // project found again under the path it had is neither listed nor read,
  // but made from its tasks in `previous`, the named entries looked at and
  // read again.
  std::vector<Named_Entries> named_projects;
  // The snapshot projects taken over whole are moved out of: `previous`
  // itself, given up by the caller, which is left with those projects
  // empty. Null: they are copied.
  Snapshot* previous_given = nullptr;
  // When given, filled with the place in `previous` of each project of the
  // result taken over whole, and -1 for each one read.
  std::vector<int64_t>* taken = nullptr;
  // When given, filled with the origins of the tasks of each project of the
  // result, as `taken` is. A task taken over into a project read is moved
  // out of `previous_given` where that is `previous`, rather than copied.
  std::vector<Task_Origins>* origins = nullptr;
  // Listings to take instead of listing those folders; null: every folder
  // is listed.
  const Folder_Listings* listed = nullptr;
  // Each task read keeps its header alone (read_task without its body), and
  // the snapshot says so: for a first load whose frame shows no body. A
  // snapshot that takes tasks over from `previous` says so as well when
  // `previous` does.
  bool bodies_dropped = false;
};

// Never fails: problems are collected into the snapshot's `error`.
Snapshot discover_roots(std::span<const Discovery_Root> roots, std::string_view tasks_folder);
Snapshot discover_roots(std::span<const Discovery_Root> roots, std::string_view tasks_folder,
                        const Discovery_Reuse& reuse);

// A serial no snapshot had before; every discovery takes one, and so does a
// snapshot changed after it.
uint64_t snapshot_serial_next();

Project discover_root_project(const std::string& path, std::string_view tasks_folder);
Project discover_project(std::string_view name, std::string_view path, std::string_view tasks_folder);

// True when `folder` joined with the tasks folder is an existing folder.
bool has_tasks_folder(std::string_view folder, std::string_view tasks_folder);

// The statuses of a tasks.json text; false when it does not decode.
bool tasks_index_decode(std::string_view text, Tasks_Index& index);

// The orders of discovery. `statuses` empty means the default list.
bool task_order_less(const Task& a, const Task& b, std::span<const std::string> statuses);
// Sorts by `task_order_less`, and gathers the tasks of each unlisted status
// behind its first one, so that every status forms one run. With `order`,
// fills it with the former place of each task in its new order.
void task_order_sort(std::vector<Task>& tasks, std::span<const std::string> statuses,
                     std::vector<size_t>* order = nullptr);
bool archived_order_less(const Task& a, const Task& b);
// Sorts stably by `archived_order_less`; the former place of each task in
// its new order.
std::vector<size_t> archived_order_sort(std::vector<Task>& archived);
void project_sort(std::vector<Project>& projects);

// The tasks folder in force: the setting, or "docs/tasks" when it is empty.
std::string_view tasks_folder_or_default(std::string_view tasks_folder);

}  // namespace varnel
