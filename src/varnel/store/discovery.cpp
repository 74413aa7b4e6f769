#include "varnel/store/discovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <utility>

#include "absl/container/flat_hash_map.h"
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
    const bool movable = project.change_keys.made && project.change_keys.keys.size() == project.tasks.size();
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

void task_order_sort(std::vector<Task>& tasks, std::span<const std::string> statuses, std::vector<size_t>* order) {
  std::vector<Order_Key> keys(tasks.size());
  for (size_t k = 0; k < tasks.size(); ++k) {
    const Task& task = tasks[k];
    keys[k] = {status_closed(task.fields.status), status_position(task.fields.status, statuses), task.fields.order,
               task.fields.id, &task};
  }
  std::stable_sort(keys.begin(), keys.end());
  // Statuses outside the list tie on their place, so order and id alone
  // would interleave them and the list would head one status twice. Each
  // keeps the place of its first task; the rest of its tasks move up behind
  // it: a second sort of each such stretch by the rank of its status's first
  // place, stable so that a status's own tasks keep their order. Thousands
  // of statuses cost one sort, not a pass over the stretch for each.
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
  if (previous && reuse.projects_known) {
    Text_Map<std::string_view, size_t> before;
    for (size_t p = 0; p < previous->projects.size(); ++p) before.emplace(previous->projects[p].path, p);
    const Text_Set<std::string_view> changed(reuse.changed_projects.begin(), reuse.changed_projects.end());
    for (size_t k = 0; k < spots.size(); ++k) {
      auto at = before.find(spots[k].path);
      if (at == before.end() || changed.count(spots[k].watched)) {
        read_paths.insert(spots[k].path);
        continue;
      }
      from[k] = int64_t(at->second);
      before.erase(at);  // a project found twice is taken once
    }
  }
  // Each project's folders are listed on whichever thread is free, as its
  // files are read below: a plan depends on nothing but its own folders.
  std::vector<size_t> unread;
  for (size_t k = 0; k < spots.size(); ++k)
    if (from[k] < 0) unread.push_back(k);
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
    if (from[k] < 0) {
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
