#pragma once
// The records of the task store: what a task file holds, what discovery
// finds, and the readers that turn a file into a Task. A task that cannot be
// read or parsed is never dropped: it carries its load error instead.

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "varnel/store/json5.h"

namespace varnel {

// The task header as stored in the file, in the order the rewrite writes it.
struct Task_Fields {
  int64_t id = 0;  // 0: none given
  std::string title;
  std::string status;
  std::string hardness;
  std::string area;
  std::vector<std::string> tags;
  int64_t order = 0;
  std::vector<int64_t> blocked_by;
  std::string created;
  std::string started;
  std::string finished;
  std::string reason;
  std::string running;
  std::string branch;
};

// A task file as discovery saw it just before reading it; all zero when it
// could not be looked at. A later discovery that finds the same file with
// the same stamps may keep the task read then.
struct File_Stamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  int64_t seen_ns = 0;  // the coarse wall clock of the look; 0: no look
};

// The coarse wall clock now, for File_Stamp::seen_ns; 0 when unknown.
int64_t file_stamp_clock();
// The stamp of a status taken at or after `seen_ns`; all zero when
// `status.st_mode` is 0 (no status was taken).
File_Stamp file_stamp_of(const struct stat& status, int64_t seen_ns);

struct Task {
  // Read with the status by every walk over a project's tasks (the list's
  // order, the views' filters, the selection): kept beside it, so that such
  // a walk reads one place of each task record, not two far apart.
  int64_t goal = 0;   // number of the goal whose folder holds the task
  bool is_goal = false;
  Task_Fields fields;
  std::string label;  // "%04d — %s" of the number and the title
  std::string path;   // the file's full path as discovery listed it
  std::string name;   // the file name, ".md" included
  std::string text;   // the whole file; for an archived task the header part
  int64_t body = 0;   // byte offset of the body in `text`; 0 without header
  std::string error;  // the load error; empty when the file loaded cleanly
  File_Stamp stamp;   // set by discovery
};

// What every walk over a project's tasks (the list's order, its filters,
// the selection) first asks of each task, counted once when the project is
// read. At ten thousand tasks such a walk read a line of every task record,
// and those lines no longer stay in the cache from one walk to the next.
// Not counted in a project made otherwise; a snapshot is never changed in
// place, so once counted the figures hold for the project's life.
struct Project_Counts {
  bool counted = false;
  int64_t open_lead = 0;   // the tasks before the first closed one
  bool has_goals = false;  // a task is a goal or lies in a goal's folder
  bool operator==(const Project_Counts&) const = default;
};

// Bits of what a task's row or card shows beside its title, which the
// views' heights rest on.
inline constexpr uint8_t shows_own = 1;  // a load error, a running mark or a branch
inline constexpr uint8_t shows_area = 2;
inline constexpr uint8_t shows_hardness = 4;
inline constexpr uint8_t shows_blockers = 8;  // blockers named
inline constexpr uint8_t shows_running = 16;  // a running mark (also in `shows_own`)
uint8_t task_shows(const Task& task);

// What change detection reads of each task, gathered once when the project
// is read. A reload that renamed every one of thousands of files read three
// or four lines of every task record, and the path's text elsewhere, from
// the outer caches; these lie one after another, and the path's hash is
// made once. Not made in a project made otherwise; like the counts, once
// made they hold for the project's life.
struct Change_Key {
  uint64_t path_hash = 0;  // by `change_path_hash`
  int64_t id = 0;
  uint64_t path_end = 0;  // in `Change_Keys::paths`; the path begins where the previous key's ends
  uint32_t status = 0;    // in `Change_Keys::statuses`
  uint8_t shows = 0;      // by `task_shows`, made with the title's hash below
  // By `title_hash_of` of the title the views show (`task_display_title`):
  // made with the keys, so that a view's first pass over thousands of
  // tasks, or over a title of megabytes, need not read the titles' text.
  uint64_t title_hash = 0;
};

struct Change_Keys {
  bool made = false;
  std::vector<Change_Key> keys;  // one per task of `tasks`, in their order
  std::string paths;           // every task's path, one after another
  std::vector<std::string> statuses;  // each status met, in the order first met

  std::string_view path(size_t k) const {
    const size_t begin = k == 0 ? 0 : size_t(keys[k - 1].path_end);
    return std::string_view(paths).substr(begin, size_t(keys[k].path_end) - begin);
  }
};

struct Project {
  std::string name;  // unique within a snapshot
  std::string path;
  std::vector<Task> tasks;     // tasks folder and goal folders, in task order
  std::vector<Task> archived;  // the "archive" folder, header only
  std::vector<std::string> statuses;
  std::string error;
  Project_Counts counts;
  Change_Keys change_keys;
};

Project_Counts project_counts_of(const std::vector<Task>& tasks);
// Whether the project's change keys were made and follow its tasks one for one.
inline bool change_keys_follow(const Project& project) {
  return project.change_keys.made && project.change_keys.keys.size() == project.tasks.size();
}
Change_Keys change_keys_of(const std::vector<Task>& tasks);
// The `task`th task's status and whether it runs, from the change keys where
// they follow the tasks: a view's first pass over thousands of cards sorts
// them into columns and asks which can start without reading their records.
inline std::string_view task_status_at(const Project& project, size_t task) {
  if (change_keys_follow(project)) return project.change_keys.statuses[project.change_keys.keys[task].status];
  return project.tasks[task].fields.status;
}
inline bool task_running_at(const Project& project, size_t task) {
  if (change_keys_follow(project)) return (project.change_keys.keys[task].shows & shows_running) != 0;
  return !project.tasks[task].fields.running.empty();
}
// The hash of a task file's path that change detection looks paths up by.
uint64_t change_path_hash(std::string_view path);
// The hash the views know a title's text by.
inline uint64_t title_hash_of(std::string_view title) { return std::hash<std::string_view>{}(title); }

struct Snapshot {
  std::string root;          // the first root's path as configured
  std::string tasks_folder;  // in force, relative to a project folder
  std::vector<Project> projects;
  std::string error;  // every root's discovery error, one per line
  // Unique to each discovery and 0 for a snapshot made otherwise. A snapshot
  // is never changed in place, so while the serial stays the same a task's
  // text at the same address holds the same bytes.
  uint64_t serial = 0;
  // Each task's text holds its header alone: a first frame that shows no
  // body spares the memory of them all, and a whole read follows.
  bool bodies_dropped = false;
};

// A task by {project index, task index} within one snapshot.
struct Task_Ref {
  int64_t project = 0;
  int64_t task = 0;
  bool operator==(const Task_Ref&) const = default;
};

// One entry of the root list: a folder of projects, or one project.
struct Discovery_Root {
  std::string path;
  bool project = false;
  bool operator==(const Discovery_Root&) const = default;
};

struct Tasks_Index {
  int64_t next_id = 0;
  std::vector<std::string> statuses;
};

enum class Status_Tone : uint8_t { Other, Proposed, Ready, In_Progress, Done, Canceled };

inline constexpr std::string_view default_tasks_folder = "docs/tasks";
inline constexpr std::string_view default_statuses[] = {"proposed", "ready", "in-progress", "done",
                                                        "canceled"};

// "done" and "canceled" close a task; every other word leaves it open.
// Inline, as the list order asks it of every task of a project on each walk.
inline bool status_closed(std::string_view status) { return status == "done" || status == "canceled"; }
Status_Tone status_rank(std::string_view status);

struct Frontmatter {
  bool found = false;
  std::string_view header;  // a view into the text
  int64_t body = 0;
};
Frontmatter frontmatter_split(std::string_view text);
// The same for the first bytes of a longer file: a closing line at their very
// end counts only once its line feed was read, since the line may go on.
Frontmatter frontmatter_split_start(std::string_view start);

// Decodes a header into the fields; on failure the fields are left empty.
Json5_Error task_fields_decode(std::string_view header, Task_Fields& fields);
Json5_Error task_fields_from_value(const Json5_Value& value, Task_Fields& fields);

// A task file is read up to this many bytes. A longer one keeps its header
// whole when the header ends within them, and its body as far as it fits, cut
// at a line end, with one line first that says the rest was not read; a header
// that does not end within them counts as none. Its rewrite copies the rest
// from the file itself (task_write), so no byte of it is lost.
inline constexpr int64_t task_read_bound = int64_t(8) << 20;

// Never fails: problems end up in the task's `error`.
Task task_parse(std::string_view path, std::string text);
// Reads at most task_read_bound bytes of the file. With `stamp`, the task's
// stamp is set from the file as opened, looked at before any byte of it was
// read: one look fewer than a stat by name before the read. `folder_fd` as
// for read_file_start. Without `body_kept` the task's text is its header
// alone, its body read and parsed with it (fields and errors as a whole
// read gives them) but not kept.
Task read_task(const std::string& path, bool stamp = false, int folder_fd = -1, bool body_kept = true);
// The text of a task file of `file_size` bytes whose first bytes are `start`:
// what read_task keeps of a file longer than the bound.
std::string task_text_cut(std::string_view start, int64_t file_size);
// Reads only as much of the file as the header needs (archived tasks);
// `stamp` and `folder_fd` as for read_task.
Task read_task_header(const std::string& path, bool stamp = false, int folder_fd = -1);

// The number as "%d"; empty for an id of 0 or less.
std::string task_number_text(const Task& task);

// Owned copies are plain strings here; kept for the callers that name it.
inline std::string clone_string(std::string_view text) { return std::string(text); }

// The records free themselves; these clear a record for callers that reuse it.
void destroy_task_fields(Task_Fields& fields);
void destroy_task(Task& task);
void destroy_project(Project& project);
void destroy_snapshot(Snapshot& snapshot);

}  // namespace varnel
