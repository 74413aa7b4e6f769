#include "varnel/store/discovery.h"
#include "varnel/store/task_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "varnel/store/fs.h"
#include "varnel/store/heap_pages.h"
#include "varnel/store/spread.h"
#include "varnel/store/text_keys.h"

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
  Tasks_Index index;
  if (!tasks_index_decode(text, index)) return false;
  statuses = std::move(index.statuses);
  return true;
}

// ---- reading projects on several threads
//
// A project is read in three steps: its folders are listed (the plan), every
// file the plan names is read, each into its own slot, and the tasks are put
// together in listing order. Only the middle step runs spread over threads;
// it touches nothing but its own slot, so the result is the same whatever
// the number of threads.

enum class Slot_Kind : uint8_t { Task, Goal_Task, Archived };

// A file to read and the place of its task: the files of the tasks folder
// and the goal folders come first, in listing order, and their tasks take
// the project's task list in that order; the archived files take the
// archive's list. Each file is read straight into its task's place.
struct File_Slot {
  std::string path;
  Slot_Kind kind = Slot_Kind::Task;
  int64_t goal_folder = -1;  // for a Goal_Task: its folder in `goal_folders`
  size_t place = 0;          // of its task in its list
  Task_Ref from{-1, -1};     // the task of the snapshot before taken over for it
};

struct Project_Plan {
  Project project;
  std::vector<std::string> goal_folders;  // full paths, listing order
  std::vector<File_Slot> files;           // listing order, as discovery always read them
  size_t task_count = 0, archived_count = 0;
  Task_Origins origins;  // once assembled, in the project's order
};

Task& slot_task(Project_Plan& plan, const File_Slot& slot) {
  return slot.kind == Slot_Kind::Archived ? plan.project.archived[slot.place] : plan.project.tasks[slot.place];
}

// The folder's listing, from `listed` when that has it, else as list_folder
// gives it into `own`. Its entries' paths are path_append(folder, name).
const Dir_Listing& listing_of(const std::string& folder, const Folder_Listings* listed, Dir_Listing& own) {
  if (listed)
    if (auto at = listed->by_folder.find(folder); at != listed->by_folder.end()) return at->second;
  own = list_folder(folder);
  return own;
}

void plan_archived_folder(const std::string& path, std::vector<File_Slot>& files, bool descend,
                          const Folder_Listings* listed) {
  Dir_Listing own;
  const Dir_Listing& listing = listing_of(path, listed, own);
  if (!listing.ok()) return;
  for (const Dir_Entry& entry : listing.entries) {
    if (entry.kind == Entry_Kind::File && ends_with_md(entry.name)) {
      files.push_back({path_append(path, entry.name), Slot_Kind::Archived, -1});
    } else if (descend && entry.kind == Entry_Kind::Folder && starts_with_digit(entry.name)) {
      plan_archived_folder(path_append(path, entry.name), files, false, listed);
    }
  }
}

Project_Plan project_plan(std::string_view name, std::string_view path, std::string_view tasks_folder,
                          const Folder_Listings* listed = nullptr) {
  Project_Plan plan;
  plan.project.name.assign(name);
  plan.project.path.assign(path);
  std::string folder = path_join(path, tasks_folder_or_default(tasks_folder));
  Dir_Listing own;
  const Dir_Listing& listing = listing_of(folder, listed, own);
  if (!listing.ok()) return plan;
  plan.files.reserve(listing.entries.size());
  for (const Dir_Entry& entry : listing.entries) {
    if (entry.kind != Entry_Kind::File) continue;
    if (entry.name == "tasks.json") {
      if (!read_statuses(path_append(folder, entry.name), plan.project.statuses)) plan.project.statuses.clear();
    } else if (ends_with_md(entry.name)) {
      plan.files.push_back({path_append(folder, entry.name), Slot_Kind::Task, -1});
    }
  }
  for (const Dir_Entry& entry : listing.entries) {
    if (entry.kind != Entry_Kind::Folder || !starts_with_digit(entry.name)) continue;
    std::string goal_folder = path_append(folder, entry.name);
    Dir_Listing own_goal;
    const Dir_Listing& goal = listing_of(goal_folder, listed, own_goal);
    plan.goal_folders.push_back(goal_folder);
    if (!goal.ok()) continue;
    for (const Dir_Entry& file : goal.entries)
      if (file.kind == Entry_Kind::File && ends_with_md(file.name))
        plan.files.push_back({path_append(goal_folder, file.name), Slot_Kind::Goal_Task,
                              int64_t(plan.goal_folders.size()) - 1});
  }
  plan_archived_folder(path_append(folder, "archive"), plan.files, true, listed);
  for (File_Slot& slot : plan.files)
    slot.place = slot.kind == Slot_Kind::Archived ? plan.archived_count++ : plan.task_count++;
  plan.project.tasks.resize(plan.task_count);
  plan.project.archived.resize(plan.archived_count);
  return plan;
}

// ---- taking over tasks of the snapshot before

struct Reuse_Entry {
  const Task* task = nullptr;
  Task_Ref from;  // its place in the snapshot before
  bool movable = false;
};

struct Reuse_Index {
  const Discovery_Reuse* reuse = nullptr;
  Text_Map<std::string_view, Reuse_Entry> tasks, archived;  // by path
  Text_Set<std::string_view> names, folders;
  // A task taken over is moved out of the snapshot before rather than
  // copied: one record of thousands changed costs no copy of the others.
  // Only where the caller gave that snapshot up, and no path is read twice.
  bool moves = false;
};

// The index of the files of the projects before; with `read`, only of those
// whose path it holds, as only they are read again.
Reuse_Index reuse_index(const Discovery_Reuse& reuse, const Text_Set<std::string_view>* read = nullptr) {
  Reuse_Index index;
  index.reuse = &reuse;
  if (!reuse.previous) return index;
  size_t tasks = 0, archived = 0;
  for (const Project& project : reuse.previous->projects) {
    if (read && !read->count(project.path)) continue;
    tasks += project.tasks.size();
    archived += project.archived.size();
  }
  index.tasks.reserve(tasks);
  index.archived.reserve(archived);
  const std::vector<Project>& projects = reuse.previous->projects;
  for (size_t p = 0; p < projects.size(); ++p) {
    const Project& project = projects[p];
    if (read && !read->count(project.path)) continue;
    // The change detection compares the snapshot before by its keys once
    // its tasks are moved out: only a project that has them gives its
    // tasks up.
    const bool movable = change_keys_follow(project);
    for (size_t t = 0; t < project.tasks.size(); ++t)
      index.tasks.try_emplace(project.tasks[t].path, Reuse_Entry{&project.tasks[t], {int64_t(p), int64_t(t)}, movable});
    for (size_t t = 0; t < project.archived.size(); ++t)
      index.archived.try_emplace(project.archived[t].path,
                                 Reuse_Entry{&project.archived[t], {int64_t(p), int64_t(t)}, movable});
  }
  index.names.insert(reuse.changed_names.begin(), reuse.changed_names.end());
  index.folders.insert(reuse.changed_folders.begin(), reuse.changed_folders.end());
  return index;
}

// With `folder_fd` open on the file's folder, the file is looked at by its
// name there rather than by its whole path.
File_Stamp file_stamp_take(const std::string& path, int folder_fd) {
  const int64_t seen_ns = file_stamp_clock();
  struct stat st;
  const size_t slash = path.rfind('/');
  const int looked = folder_fd >= 0 && slash != std::string::npos ? fstatat(folder_fd, path.c_str() + slash + 1, &st, 0)
                                                                  : stat(path.c_str(), &st);
  if (looked != 0) st.st_mode = 0;
  return file_stamp_of(st, seen_ns);
}

bool stamps_alike(const File_Stamp& a, const File_Stamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtime_ns == b.mtime_ns &&
         a.ctime_ns == b.ctime_ns;
}

// Whether any folder on the path, or the file's own name, was reported
// changed.
bool path_reported(const Reuse_Index& index, std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (index.names.count(name)) return true;
  if (index.folders.empty() || slash == std::string_view::npos) return false;
  for (size_t start = 0; start < slash;) {
    size_t end = path.find('/', start);
    if (index.folders.count(path.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

// The task of the snapshot before that may stand for the file as it is
// now; null when the file must be read.
const Reuse_Entry* reuse_find(const Reuse_Index& index, const File_Slot& slot, const File_Stamp& now) {
  const auto& by_path = slot.kind == Slot_Kind::Archived ? index.archived : index.tasks;
  auto at = by_path.find(slot.path);
  if (at == by_path.end()) return nullptr;
  const File_Stamp& then = at->second.task->stamp;
  if (then.seen_ns == 0 || now.seen_ns == 0 || !stamps_alike(then, now)) return nullptr;
  // A change in the tick of the look, or later within the file system's
  // granularity, could have left the stamps as they were.
  if (std::max(then.mtime_ns, then.ctime_ns) >= then.seen_ns - index.reuse->settled_ns) return nullptr;
  const std::vector<uint64_t>& untrusted = index.reuse->untrusted_devices;
  if (std::find(untrusted.begin(), untrusted.end(), now.device) != untrusted.end()) return nullptr;
  if (path_reported(index, slot.path)) return nullptr;
  return &at->second;
}

void slot_read(File_Slot& slot, Task& task, const Reuse_Index* reuse, int folder_fd, bool bodies_kept) {
  if (!reuse) {
    // Nothing to take over: the stamp comes from the file as opened for the
    // read, one look fewer per file than a stat by name first.
    const bool archived = slot.kind == Slot_Kind::Archived;
    task = archived ? read_task_header(slot.path, true, folder_fd) : read_task(slot.path, true, folder_fd, bodies_kept);
    return;
  }
  File_Stamp stamp = file_stamp_take(slot.path, folder_fd);
  if (const Reuse_Entry* kept = reuse_find(*reuse, slot, stamp)) {
    slot.from = kept->from;
    if (reuse->moves && kept->movable) {
      Project& given = reuse->reuse->previous_given->projects[size_t(kept->from.project)];
      task = std::move(slot.kind == Slot_Kind::Archived ? given.archived[size_t(kept->from.task)]
                                                        : given.tasks[size_t(kept->from.task)]);
    } else {
      task = *kept->task;
    }
    // Where the task stands in its project is worked out anew.
    task.goal = 0;
    task.is_goal = false;
    return;
  }
  task = slot.kind == Slot_Kind::Archived ? read_task_header(slot.path) : read_task(slot.path, false, -1, bodies_kept);
  task.stamp = stamp;
}

// The number of the goal task of a goal folder: the top-level task file of
// the folder's name (never one inside another numbered folder), marked as
// the goal; 0 when there is none.
int64_t goal_of_folder(std::vector<Task>& tasks, size_t top_count, const std::string& folder) {
  const std::string goal_file = std::string(path_last(folder)) + ".md";
  const std::string goal_path = folder + ".md";
  for (size_t k = 0; k < top_count; ++k) {
    Task& task = tasks[k];
    if (task.name == goal_file && task.path == goal_path) {
      task.is_goal = true;
      return task.fields.id;
    }
  }
  return 0;
}

Project project_assemble(Project_Plan& plan) {
  Project project = std::move(plan.project);
  size_t top_count = 0;
  for (const File_Slot& slot : plan.files) top_count += slot.kind == Slot_Kind::Task ? 1 : 0;
  std::vector<int64_t> goals(plan.goal_folders.size(), 0);
  for (size_t g = 0; g < plan.goal_folders.size(); ++g) goals[g] = goal_of_folder(project.tasks, top_count, plan.goal_folders[g]);
  for (const File_Slot& slot : plan.files)
    if (slot.kind == Slot_Kind::Goal_Task) project.tasks[slot.place].goal = goals[size_t(slot.goal_folder)];
  std::vector<size_t> order;
  task_order_sort(project.tasks, project.statuses, &order);
  std::vector<size_t> archived_order = archived_order_sort(project.archived);
  // Where each task came from, in the order they now stand.
  std::vector<Task_Ref> task_from(project.tasks.size(), {-1, -1}), archived_from(project.archived.size(), {-1, -1});
  for (const File_Slot& slot : plan.files) (slot.kind == Slot_Kind::Archived ? archived_from : task_from)[slot.place] = slot.from;
  plan.origins.tasks.resize(order.size());
  for (size_t k = 0; k < order.size(); ++k) plan.origins.tasks[k] = task_from[order[k]];
  plan.origins.archived.resize(archived_order.size());
  for (size_t k = 0; k < archived_order.size(); ++k) plan.origins.archived[k] = archived_from[archived_order[k]];
  project.counts = project_counts_of(project.tasks);
  project.change_keys = change_keys_of(project.tasks);
  return project;
}

// Reads every planned project; results in the order of the plans.
// A run of a plan's files that lie in one folder, read as one piece of work.
struct Folder_Run {
  size_t plan = 0, first = 0, end = 0;
};

std::string_view folder_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::vector<Project> projects_read(std::vector<Project_Plan>& plans, const Reuse_Index* reuse = nullptr,
                                   bool bodies_kept = true) {
  // The files come in runs by folder. Each run's folder is opened once: a
  // fresh read opens each file by its name within it, a reload looks at
  // each by its name there, instead of walking the whole path for every
  // file; a long run is cut, so that its files still spread over the
  // threads.
  constexpr size_t run_most = 32;
  std::vector<Folder_Run> runs;
  for (size_t p = 0; p < plans.size(); ++p) {
    const std::vector<File_Slot>& files = plans[p].files;
    for (size_t f = 0; f < files.size(); ++f) {
      if (!runs.empty() && runs.back().plan == p && runs.back().end == f && f - runs.back().first < run_most &&
          folder_of(files[runs.back().first].path) == folder_of(files[f].path)) {
        runs.back().end = f + 1;
      } else {
        runs.push_back({p, f, f + 1});
      }
    }
  }
  spread(runs.size(), 1, [&](size_t i) {
    const Folder_Run& run = runs[i];
    Project_Plan& plan = plans[run.plan];
    std::vector<File_Slot>& files = plan.files;
    int folder_fd = -1;
    const std::string folder(folder_of(files[run.first].path));
    if (!folder.empty()) folder_fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (size_t f = run.first; f < run.end; ++f)
      slot_read(files[f], slot_task(plan, files[f]), reuse, folder_fd, bodies_kept);
    if (folder_fd >= 0) close(folder_fd);
    // Some forty thousand texts fill a thread's first heap: the one after
    // it gets large pages as well.
    const std::string& text = slot_task(plan, files[run.end - 1]).text;
    if (!text.empty() && text.capacity() < heap_follow_most) heap_follow(text.data());
  });
  std::vector<Project> projects(plans.size());
  spread(plans.size(), 4, [&](size_t p) { projects[p] = project_assemble(plans[p]); });
  return projects;
}

std::string_view first_element(std::string_view relative) {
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
  auto operator<=>(const Project_Identity&) const = default;
};

Project_Identity project_identity(const std::string& path, const std::string& key) {
  struct stat st;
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
  index = Tasks_Index{};
  Json5_Value value;
  if (json5_parse(text, value) != Json5_Error::None || value.kind != Json5_Kind::Object) return false;
  for (const Json5_Member& m : value.members) {
    if (m.key == "next_id") {
      if (m.value.kind != Json5_Kind::Null && json5_to_int64(m.value, index.next_id) != Json5_Error::None)
        return false;
    } else if (m.key == "statuses") {
      index.statuses.clear();
      if (m.value.kind == Json5_Kind::Null) continue;
      if (m.value.kind != Json5_Kind::Array) return false;
      for (const Json5_Value& item : m.value.items) {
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

namespace {

// What task_order_less compares, taken from a task once: the sort compares
// these rather than looking each status up again in every comparison.
struct Order_Key {
  bool closed = false;
  size_t position = 0;
  int64_t order = 0;
  int64_t id = 0;
  const Task* task = nullptr;  // for its name, the last tie-break, and its status
  size_t slot = 0;             // where the task comes from, for whoever made the keys

  bool operator<(const Order_Key& other) const {
    if (closed != other.closed) return !closed;
    if (position != other.position) return position < other.position;
    if (order != other.order) return order < other.order;
    if (id != other.id) return id < other.id;
    return task->name < other.task->name;
  }
};

// Moves each task to the place `from` gives it (the task at from[k] goes to
// k), one cycle of places at a time: a task record is large, and this moves
// each once, into a spare, without a second list of them.
void tasks_permute(std::vector<Task>& tasks, std::vector<size_t>& from) {
  for (size_t start = 0; start < tasks.size(); ++start) {
    if (from[start] == start) continue;
    Task spare = std::move(tasks[start]);
    size_t at = start;
    while (from[at] != start) {
      const size_t next = from[at];
      tasks[at] = std::move(tasks[next]);
      from[at] = at;
      at = next;
    }
    tasks[at] = std::move(spare);
    from[at] = at;
  }
}

}  // namespace

namespace {

Order_Key order_key_of(const Task& task, std::span<const std::string> statuses) {
  return {status_closed(task.fields.status), status_position(task.fields.status, statuses), task.fields.order,
          task.fields.id, &task};
}

// With the keys in task_order_less's order, ties as they are to stay:
// statuses outside the list tie on their place, so order and id alone
// would interleave them and the list would head one status twice. Each
// keeps the place of its first task; the rest of its tasks move up behind
// it: a second sort of each such stretch by the rank of its status's first
// place, stable so that a status's own tasks keep their order. Thousands
// of statuses cost one sort, not a pass over the stretch for each.
void unlisted_gather(std::vector<Order_Key>& keys, std::span<const std::string> statuses) {
  const size_t unlisted = statuses.empty() ? std::size(default_statuses) : statuses.size();
  auto outside = [&](const Order_Key& key, bool closed) { return key.closed == closed && key.position == unlisted; };
  absl::flat_hash_map<std::string_view, size_t> run_of;
  std::vector<std::pair<size_t, const Order_Key*>> ranked;
  std::vector<Order_Key> stretch;
  for (size_t first = 0; first < keys.size();) {
    const bool closed = keys[first].closed;
    size_t end = first;
    while (end < keys.size() && outside(keys[end], closed)) ++end;
    if (end == first) {
      ++first;
      continue;
    }
    run_of.clear();
    ranked.clear();
    for (size_t k = first; k < end; ++k) {
      const size_t run = run_of.try_emplace(keys[k].task->fields.status, run_of.size()).first->second;
      ranked.emplace_back(run, &keys[k]);
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    stretch.clear();
    for (const auto& [run, key] : ranked) stretch.push_back(*key);
    std::copy(stretch.begin(), stretch.end(), keys.begin() + int64_t(first));
    first = end;
  }
}

}  // namespace

void task_order_sort(std::vector<Task>& tasks, std::span<const std::string> statuses, std::vector<size_t>* order) {
  std::vector<Order_Key> keys(tasks.size());
  for (size_t k = 0; k < tasks.size(); ++k) keys[k] = order_key_of(tasks[k], statuses);
  std::stable_sort(keys.begin(), keys.end());
  unlisted_gather(keys, statuses);
  std::vector<size_t> from(keys.size());
  for (size_t k = 0; k < keys.size(); ++k) from[k] = size_t(keys[k].task - tasks.data());
  keys = {};  // they point into the tasks about to move
  if (order) *order = from;
  tasks_permute(tasks, from);
}

std::vector<size_t> archived_order_sort(std::vector<Task>& archived) {
  std::vector<size_t> order(archived.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return archived_order_less(archived[a], archived[b]); });
  std::vector<size_t> from = order;
  tasks_permute(archived, from);
  return order;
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
  std::vector<Project_Plan> plans;
  plans.push_back(project_plan(name, path, tasks_folder));
  return std::move(projects_read(plans).front());
}

namespace {

Project_Plan root_project_plan(const std::string& path, std::string_view tasks_folder) {
  bool ok = false;
  std::string absolute = path_absolute_clean(path, &ok);
  if (!ok) return project_plan(path, path, tasks_folder);
  return project_plan(path_last(absolute), absolute, tasks_folder);
}

}  // namespace

Project discover_root_project(const std::string& path, std::string_view tasks_folder) {
  std::vector<Project_Plan> plans;
  plans.push_back(root_project_plan(path, tasks_folder));
  return std::move(projects_read(plans).front());
}

uint64_t snapshot_serial_next() {
  static std::atomic<uint64_t> serials{0};
  return ++serials;
}

Snapshot discover_roots(std::span<const Discovery_Root> roots, std::string_view tasks_folder) {
  return discover_roots(roots, tasks_folder, Discovery_Reuse{});
}

namespace {

// A project found under a root, before it is read: the name and path it is
// read under, and the path the change watch walked it under.
struct Project_Spot {
  std::string name;
  std::string path;
  std::string watched;
};

Project_Spot root_project_spot(const std::string& path) {
  bool ok = false;
  std::string absolute = path_absolute_clean(path, &ok);
  if (!ok) return {path, path, path};
  return {std::string(path_last(absolute)), std::move(absolute), path};
}

// ---- patching a project whose every change was named

// A named entry as discovery reads it: what a listing would make of it,
// and the task read from it where it is one. Not `placed` where the
// entries of the snapshot before cannot place it (deeper than a goal
// folder, in a folder no longer there, or a folder itself): the project is
// then listed.
struct Named_Read {
  std::string path;  // full, as discovery joins it
  bool placed = false;
  bool archived = false;
  bool task = false;
  bool statuses = false;     // tasks.json, a plain file
  bool goal_beside = false;  // a task of the tasks folder with a goal folder of its name
  Task read;
};

bool is_folder_status(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What the listing would make of the named entry `below` of the tasks
// folder `folder`; false when it lies where the entries of the snapshot
// before cannot place it (deeper than a goal folder, in a folder no longer
// there, or a folder itself), and the project is to be listed.
bool named_look(const std::string& folder, std::string_view below, bool bodies_kept, Named_Read& out,
                bool& statuses_named) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t slash = below.find('/', start);
    parts.push_back(below.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  for (std::string_view part : parts)
    if (part.empty() || part == "." || part == "..") return false;
  const bool archived = parts[0] == "archive" && parts.size() > 1;
  const size_t depth = parts.size() - (archived ? 1 : 0);
  if (depth > 2) return false;
  // A folder on the way: the archive, a goal folder, an archive's goal folder.
  std::string at = folder;
  for (size_t k = 0; k + 1 < parts.size(); ++k) {
    if (!(archived && k == 0) && !starts_with_digit(parts[k])) return false;
    at = path_append(at, parts[k]);
    if (!is_folder_status(at)) return false;
  }
  const std::string_view name = parts.back();
  out.path = path_append(folder, below);
  out.archived = archived;
  struct stat st;
  if (lstat(out.path.c_str(), &st) != 0) return true;
  if (S_ISDIR(st.st_mode)) {
    // A folder a listing would go into.
    if (depth == 1 && (starts_with_digit(name) || (!archived && name == "archive"))) return false;
    return true;
  }
  if (!S_ISREG(st.st_mode)) return true;
  if (!archived && parts.size() == 1 && name == "tasks.json") statuses_named = true;
  if (!ends_with_md(name)) return true;
  out.task = true;
  const File_Stamp stamp = file_stamp_take(out.path, -1);
  out.read = archived ? read_task_header(out.path) : read_task(out.path, false, -1, bodies_kept);
  out.read.stamp = stamp;
  if (!archived && parts.size() == 1 && starts_with_digit(name))
    out.goal_beside = is_folder_status(out.path.substr(0, out.path.size() - 3));
  return true;
}

// Each of the entries `named` below the tasks folder `folder`, looked at
// and read: a drop rewrites thousands at once.
void named_reads_make(const std::string& folder, std::span<const std::string> named, bool bodies_kept,
                      std::vector<Named_Read>& reads) {
  reads.clear();
  reads.resize(named.size());
  spread(named.size(), 32, [&](size_t k) {
    bool statuses = false;
    reads[k].placed = named_look(folder, named[k], bodies_kept, reads[k], statuses);
    reads[k].statuses = statuses;
  });
}

// Where a task's file stands in the order a listing reads the files: the
// tasks folder's first by name, then each goal folder's by the folder's
// name and then their own. An archived task's by its path below the
// archive, folder by folder.
struct Plan_Place {
  bool in_goal = false;
  std::string_view top, inner;
  bool operator<(const Plan_Place& other) const {
    if (in_goal != other.in_goal) return !in_goal;
    if (top != other.top) return top < other.top;
    return inner < other.inner;
  }
};

Plan_Place plan_place(std::string_view below, bool archived) {
  constexpr std::string_view archive = "archive/";
  if (archived) below.remove_prefix(std::min(below.size(), archive.size()));
  const size_t slash = below.find('/');
  if (slash == std::string_view::npos) return {false, below, {}};
  return {!archived, below.substr(0, slash), below.substr(slash + 1)};
}

// The project as a listing and read of it gives it now, made from `before`
// (the same project in the snapshot before, at `before_at` there) and the
// entries the change watch named: those are looked at and read again,
// every other task is taken over, moved out of `given` when that is the
// same project given up. False, nothing taken, where a named entry lies
// where no listing of the snapshot before would place it.
bool project_patch(const Project_Spot& spot, std::string_view tasks_folder, const Project& before, int64_t before_at,
                   Project* given, const Named_Entries& named_entries, bool bodies_kept, Project& out,
                   Task_Origins& origins) {
  const std::string folder = path_join(spot.path, tasks_folder);
  const std::string below_folder = path_append(folder, "");
  const size_t prefix = below_folder.size();
  if (prefix <= 1) return false;
  std::span<const std::string> named = named_entries.entries;
  std::vector<Named_Read> reads;
  named_reads_make(folder, named, bodies_kept, reads);
  bool statuses_named = false;
  for (const Named_Read& read : reads) {
    if (!read.placed) return false;
    statuses_named = statuses_named || read.statuses;
  }

  Project project;
  project.name = spot.name;
  project.path = spot.path;
  project.statuses = before.statuses;
  if (statuses_named || std::find(named.begin(), named.end(), "tasks.json") != named.end()) {
    // Gone, or no longer a plain file, it leaves the default list.
    if (!statuses_named || !read_statuses(path_append(folder, "tasks.json"), project.statuses))
      project.statuses.clear();
  }
  // The tasks of the named files are found by the hashes of their paths,
  // which lie side by side, rather than by a look at every task.
  const Change_Keys& before_keys = before.change_keys;
  const bool keyed = before_keys.made && before_keys.keys.size() == before.tasks.size();
  // One pass over the tasks before, whatever the number of files named: a
  // drop names thousands.
  std::vector<uint8_t> replaced(before.tasks.size(), 0);
  Text_Set<std::string_view> replaced_archived, replaced_paths;
  absl::flat_hash_set<uint64_t> replaced_hashes;
  for (const Named_Read& read : reads) {
    if (read.archived) {
      replaced_archived.insert(read.path);
    } else {
      replaced_paths.insert(read.path);
      if (keyed) replaced_hashes.insert(change_path_hash(read.path));
    }
  }
  if (!replaced_paths.empty()) {
    for (size_t t = 0; t < before.tasks.size(); ++t) {
      if (keyed) {
        if (replaced_hashes.contains(before_keys.keys[t].path_hash) && replaced_paths.contains(before_keys.path(t)))
          replaced[t] = 1;
      } else if (replaced_paths.contains(before.tasks[t].path)) {
        replaced[t] = 1;
      }
    }
  }

  // Each task is moved or copied once, straight to its place: from the
  // project before unless named, else from what was read. One look at each
  // task record before then gathers all that is asked of it.
  struct Source {
    Task* moved = nullptr;  // null: copied from `task`
    const Task* task = nullptr;
    Task_Ref from{-1, -1};
    bool goal_shaped = false;  // a member of a goal folder, or a task of the tasks folder named as one could be
  };
  std::vector<Source> sources;
  sources.reserve(before.tasks.size() + reads.size());
  std::vector<Order_Key> keys;
  keys.reserve(before.tasks.size() + reads.size());
  // A goal folder stays one until an event about the folder itself, which
  // lists the project: one holds a task, or its goal task was one before;
  // a goal task read again looks for its folder.
  Text_Set<std::string> goal_folders;
  // `path` is the task's own, or the same kept side by side with the
  // others' in the change keys, which spares a look at each task's own.
  auto add = [&](Task* moved, const Task& task, std::string_view path, Task_Ref from, bool goal_beside) {
    if (path.size() <= prefix + 3 || !path.starts_with(below_folder)) return false;
    const std::string_view below = path.substr(prefix);
    const size_t slash = below.find('/');
    std::string_view goal;
    bool shaped = false;
    if (slash != std::string_view::npos) {
      goal = below.substr(0, slash);
      shaped = true;
    } else if (starts_with_digit(below)) {
      shaped = true;
      if (goal_beside)
        goal = below.substr(0, below.size() - 3);
    }
    if (!goal.empty() && !goal_folders.contains(goal)) goal_folders.emplace(goal);
    Order_Key key = order_key_of(task, project.statuses);
    key.slot = sources.size();
    keys.push_back(key);
    sources.push_back({moved, &task, from, shaped});
    return true;
  };
  for (size_t t = 0; t < before.tasks.size(); ++t)
    if (!replaced[t] && !add(given ? &given->tasks[t] : nullptr, before.tasks[t],
                             keyed ? before_keys.path(t) : std::string_view(before.tasks[t].path),
                             {before_at, int64_t(t)}, before.tasks[t].is_goal))
      return false;
  const size_t kept_keys = keys.size();
  for (Named_Read& read : reads)
    if (read.task && !read.archived && !add(&read.read, read.read, read.read.path, {-1, -1}, read.goal_beside)) return false;
  std::vector<Source> archived_sources;
  archived_sources.reserve(before.archived.size());
  for (size_t t = 0; t < before.archived.size(); ++t) {
    const Task& task = before.archived[t];
    if (task.path.size() <= prefix || !task.path.starts_with(below_folder)) return false;
    if (!replaced_archived.contains(task.path))
      archived_sources.push_back({given ? &given->archived[t] : nullptr, &task, {before_at, int64_t(t)}, false});
  }
  for (Named_Read& read : reads)
    if (read.task && read.archived) archived_sources.push_back({&read.read, &read.read, {-1, -1}, false});

  // The order a fresh read gives: by task_order_less, ties by where the
  // listing put their files, as its stable sort keeps them.
  auto place = [&](const Task* task, bool archived) {
    return plan_place(std::string_view(task->path).substr(prefix), archived);
  };
  auto key_less = [&](const Order_Key& a, const Order_Key& b) {
    if (a < b) return true;
    if (b < a) return false;
    return place(a.task, false) < place(b.task, false);
  };
  // The tasks kept mostly stand in their order already: then only those
  // read are sorted, and merged in.
  const auto first_read = keys.begin() + std::ptrdiff_t(kept_keys);
  if (std::is_sorted(keys.begin(), first_read, key_less)) {
    std::sort(first_read, keys.end(), key_less);
    std::inplace_merge(keys.begin(), first_read, keys.end(), key_less);
  } else {
    std::sort(keys.begin(), keys.end(), key_less);
  }
  unlisted_gather(keys, project.statuses);
  std::vector<size_t> archived_order(archived_sources.size());
  for (size_t k = 0; k < archived_order.size(); ++k) archived_order[k] = k;
  std::sort(archived_order.begin(), archived_order.end(), [&](size_t a, size_t b) {
    const Task& x = *archived_sources[a].task;
    const Task& y = *archived_sources[b].task;
    if (archived_order_less(x, y)) return true;
    if (archived_order_less(y, x)) return false;
    return place(&x, true) < place(&y, true);
  });

  // What change detection keeps of each task is taken from the keys before
  // for a task taken over, side by side, without its record.
  Change_Keys& change = project.change_keys;
  change.made = true;
  change.keys.reserve(keys.size());
  change.paths.reserve(before_keys.paths.size() + 64 * reads.size());
  // The statuses are looked at in the records before and those read, which
  // stay put until the records are gathered below.
  absl::flat_hash_map<std::string_view, uint32_t> numbers;
  std::string_view last_status;
  uint32_t last = UINT32_MAX;
  auto change_add = [&](std::string_view path, uint64_t hash, int64_t id, std::string_view status, uint8_t shows,
                        uint64_t title_hash) {
    if (last == UINT32_MAX || status != last_status) {
      const auto [it, added] = numbers.try_emplace(status, uint32_t(change.statuses.size()));
      if (added) change.statuses.emplace_back(status);
      last_status = status;
      last = it->second;
    }
    change.paths += path;
    change.keys.push_back({hash, id, uint64_t(change.paths.size()), last, shows, title_hash});
  };
  int64_t open_lead = 0;
  for (const Order_Key& key : keys) {
    const Source& source = sources[key.slot];
    open_lead += key.closed ? 0 : 1;
    if (keyed && source.from.project >= 0) {
      const Change_Key& old = before_keys.keys[size_t(source.from.task)];
      change_add(before_keys.path(size_t(source.from.task)), old.path_hash, old.id, before_keys.statuses[old.status],
                 old.shows, old.title_hash);
    } else {
      const Task& task = *source.task;
      change_add(task.path, change_path_hash(task.path), task.fields.id, task.fields.status, task_shows(task),
                 title_hash_of(task_display_title(task)));
    }
  }

  auto gather = [](std::vector<Source>& from, auto&& slot_of, size_t n, std::vector<Task>& into,
                   std::vector<Task_Ref>& origins) {
    // Made in place from their sources: a list of empty records first
    // would be a pass over as many records again.
    into.clear();
    into.reserve(n);
    origins.resize(n);
    for (size_t k = 0; k < n; ++k) {
      Source& source = from[slot_of(k)];
      if (source.moved) into.push_back(std::move(*source.moved));
      else into.push_back(*source.task);
      into.back().goal = 0;
      into.back().is_goal = false;
      origins[k] = source.from;
    }
  };
  std::vector<size_t> shaped;  // the places of the tasks a goal may concern
  if (!goal_folders.empty())
    for (size_t k = 0; k < keys.size(); ++k)
      if (sources[keys[k].slot].goal_shaped) shaped.push_back(k);
  gather(sources, [&](size_t k) { return keys[k].slot; }, keys.size(), project.tasks, origins.tasks);
  keys = {};  // they point into the records just moved
  gather(archived_sources, [&](size_t k) { return archived_order[k]; }, archived_order.size(), project.archived,
         origins.archived);

  // The goals, as project_assemble finds them.
  bool has_goals = false;
  if (!goal_folders.empty()) {
    Text_Map<std::string_view, int64_t> goal_of;
    for (size_t k : shaped) {
      Task& task = project.tasks[k];
      const std::string_view below = std::string_view(task.path).substr(prefix);
      if (below.find('/') != std::string_view::npos || !below.ends_with(".md")) continue;
      if (!goal_folders.contains(below.substr(0, below.size() - 3))) continue;
      task.is_goal = true;
      has_goals = true;
      goal_of.emplace(below.substr(0, below.size() - 3), task.fields.id);
    }
    for (size_t k : shaped) {
      Task& task = project.tasks[k];
      const std::string_view below = std::string_view(task.path).substr(prefix);
      const size_t slash = below.find('/');
      if (slash == std::string_view::npos) continue;
      auto at = goal_of.find(below.substr(0, slash));
      task.goal = at == goal_of.end() ? 0 : at->second;
    }
  }
  project.counts.counted = true;
  project.counts.open_lead = open_lead;
  project.counts.has_goals = has_goals;
  out = std::move(project);
  return true;
}

}  // namespace

Snapshot discover_roots(std::span<const Discovery_Root> roots, std::string_view tasks_folder_setting,
                        const Discovery_Reuse& reuse) {
  Snapshot snapshot;
  snapshot.serial = snapshot_serial_next();
  std::string_view tasks_folder = tasks_folder_or_default(tasks_folder_setting);
  snapshot.tasks_folder.assign(tasks_folder);
  if (!roots.empty()) snapshot.root = roots[0].path;
  if (reuse.taken) reuse.taken->clear();
  if (reuse.origins) reuse.origins->clear();
  // Every root is listed first, then all their files are read at once, and
  // the projects merge in the order the roots listed them.
  std::vector<Project_Spot> spots;
  std::vector<std::string> errors;
  for (const Discovery_Root& root : roots) {
    if (root.project) {
      if (!is_folder(root.path)) {
        errors.push_back("Could not inspect " + root.path + ": it is not a folder.");
      } else {
        spots.push_back(root_project_spot(root.path));
      }
    } else {
      Dir_Listing listing = list_folder(root.path);
      if (!listing.ok()) {
        errors.push_back("Could not inspect " + root.path + ": " + error_text(listing.error));
      } else {
        bool root_has_tasks = has_tasks_folder(root.path, tasks_folder);
        std::string_view skip = first_element(tasks_folder);
        if (root_has_tasks) spots.push_back(root_project_spot(root.path));
        const size_t first = spots.size();
        for (Dir_Entry& entry : listing.entries) {
          if (entry.kind != Entry_Kind::Folder || entry.name[0] == '.') continue;
          if (root_has_tasks && entry.name == skip) continue;
          std::string path = entry.path;
          spots.push_back({std::move(entry.name), std::move(path), std::move(entry.path)});
        }
        std::stable_sort(spots.begin() + std::ptrdiff_t(first), spots.end(),
                         [](const Project_Spot& a, const Project_Spot& b) { return a.name < b.name; });
      }
    }
  }

  // The projects before that no change reached are taken as they were.
  const Snapshot* previous = reuse.previous;
  std::vector<int64_t> from(spots.size(), -1);
  Text_Set<std::string_view> read_paths;
  // The projects whose every change was named are patched, not listed.
  std::vector<int64_t> patch_from(spots.size(), -1);
  std::vector<const Named_Entries*> patch_named(spots.size(), nullptr);
  if (previous && reuse.projects_known) {
    Text_Map<std::string_view, size_t> before;
    for (size_t p = 0; p < previous->projects.size(); ++p) before.emplace(previous->projects[p].path, p);
    const Text_Set<std::string_view> changed(reuse.changed_projects.begin(), reuse.changed_projects.end());
    Text_Map<std::string_view, const Named_Entries*> named;
    for (const Named_Entries& entries : reuse.named_projects) named.emplace(entries.project, &entries);
    Text_Map<std::string_view, size_t> spot_count;
    for (const Project_Spot& spot : spots) ++spot_count[spot.path];
    for (size_t k = 0; k < spots.size(); ++k) {
      auto at = before.find(spots[k].path);
      if (at != before.end() && changed.count(spots[k].watched)) {
        // Patched only where no other spot reads its path: its tasks may be
        // moved out of the snapshot before.
        auto entries = named.find(spots[k].watched);
        if (entries != named.end() && spot_count[spots[k].path] == 1) {
          patch_from[k] = int64_t(at->second);
          patch_named[k] = entries->second;
          before.erase(at);
          continue;
        }
      }
      if (at == before.end() || changed.count(spots[k].watched)) {
        read_paths.insert(spots[k].path);
        continue;
      }
      from[k] = int64_t(at->second);
      before.erase(at);  // a project found twice is taken once
    }
  }
  std::vector<Project> patched(spots.size());
  std::vector<Task_Origins> patched_origins(spots.size());
  for (size_t k = 0; k < spots.size(); ++k) {
    if (patch_from[k] < 0) continue;
    const size_t p = size_t(patch_from[k]);
    const Project& before = previous->projects[p];
    Project* given = reuse.previous_given == previous && change_keys_follow(before)
                         ? &reuse.previous_given->projects[p]
                         : nullptr;
    if (!project_patch(spots[k], tasks_folder, before, int64_t(p), given, *patch_named[k],
                       !reuse.bodies_dropped, patched[k], patched_origins[k])) {
      patch_from[k] = -1;
      read_paths.insert(spots[k].path);
    }
  }
  // Each project's folders are listed on whichever thread is free, as its
  // files are read below: a plan depends on nothing but its own folders.
  std::vector<size_t> unread;
  for (size_t k = 0; k < spots.size(); ++k)
    if (from[k] < 0 && patch_from[k] < 0) unread.push_back(k);
  std::vector<Project_Plan> plans(unread.size());
  spread(unread.size(), 8, [&](size_t i) {
    const Project_Spot& spot = spots[unread[i]];
    plans[i] = project_plan(spot.name, spot.path, tasks_folder, reuse.listed);
  });
  Reuse_Index index = reuse_index(reuse, reuse.projects_known ? &read_paths : nullptr);
  if (previous && reuse.previous_given == previous) {
    size_t files = 0;
    for (const Project_Plan& plan : plans) files += plan.files.size();
    Text_Set<std::string_view> paths;
    paths.reserve(files);
    // A project taken over whole keeps every task: none may be moved out
    // of it for a spot that reads the same path again.
    index.moves = true;
    for (size_t k = 0; k < spots.size(); ++k)
      if (from[k] >= 0 && read_paths.contains(previous->projects[size_t(from[k])].path)) index.moves = false;
    for (const Project_Plan& plan : plans)
      for (const File_Slot& slot : plan.files) index.moves = index.moves && paths.insert(slot.path).second;
  }
  std::vector<Project> found = projects_read(plans, previous ? &index : nullptr, !reuse.bodies_dropped);
  // A project moved out of `previous` in the loop below is one taken over
  // whole: none of its tasks was moved out above.
  // A task taken over from a snapshot of headers alone is one too.
  snapshot.bodies_dropped = reuse.bodies_dropped || (previous && previous->bodies_dropped);

  std::set<Project_Identity> seen;
  size_t next_read = 0;
  for (size_t k = 0; k < spots.size(); ++k) {
    Project project;
    Task_Origins origins;
    if (patch_from[k] >= 0) {
      origins = std::move(patched_origins[k]);
      project = std::move(patched[k]);
    } else if (from[k] < 0) {
      origins = std::move(plans[next_read].origins);
      project = std::move(found[next_read++]);
    } else if (reuse.previous_given) {
      project = std::move(reuse.previous_given->projects[size_t(from[k])]);
      project.name = std::move(spots[k].name);
    } else {
      project = previous->projects[size_t(from[k])];
      project.name = std::move(spots[k].name);
    }
    std::string key = path_absolute_clean(project.path);
    if (!seen.insert(project_identity(project.path, key)).second) continue;
    project.name = project_name_unique(project.name, key, snapshot.projects);
    snapshot.projects.push_back(std::move(project));
    if (reuse.taken) reuse.taken->push_back(from[k]);
    if (reuse.origins) reuse.origins->push_back(std::move(origins));
  }
  for (size_t k = 0; k < errors.size(); ++k) {
    if (k) snapshot.error.push_back('\n');
    snapshot.error += errors[k];
  }
  return snapshot;
}

}  // namespace varnel
