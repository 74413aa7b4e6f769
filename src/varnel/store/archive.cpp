/*
 * Decides which closed tasks may move into the tasks folder's archive, and moves them.
 * archive_candidate checks a task's status and age. archive_candidates uses the connection graph
 * to sort a project's old closed tasks into those that move and those that stay.
 * archive_block_reason explains why a task cannot move now. Paths are queued by
 * task_archive_queue. task_archives_apply then checks each one again against the current snapshot
 * and graph, renames it through archive_rename, and writes one status line.
 */
#include "varnel/store/archive.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "varnel/store/dates.h"
#include "varnel/store/fs.h"
#include "varnel/store/goals.h"
#include "varnel/store/paths.h"

namespace varnel {

namespace {

// 86,400 seconds × 10⁹; the difference of two date_parse results is compared in these units.
constexpr int64_t nanoseconds_per_day = 86'400'000'000'000;

enum class Kind { None, File, Folder, Other };

// lstat does not follow links, so a link to a folder counts as Other rather than Folder.
Kind lstat_kind(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Kind::None;
  if (S_ISREG(st.st_mode)) return Kind::File;
  if (S_ISDIR(st.st_mode)) return Kind::Folder;
  return Kind::Other;
}

std::string lower_first(std::string text) {
  // Only an ASCII capital first letter is lowered, so a failure sentence can follow "; " mid-line.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
  return text;
}

// Moves one task (and a goal's folder); the failure reason, empty on success.
std::string archive_move(const Snapshot& snapshot, const Project& project, const Task& task) {
  const std::string tasks_dir = reference_join({project.path, snapshot.tasks_folder});
  const std::string dir = path_dir(task.path);
  const std::string name(path_last(task.path));
  const std::string stem = name.ends_with(".md") ? name.substr(0, name.size() - 3) : name;

  // A task in a numbered folder without a goal keeps its folder inside the
  // archive, where discovery still lists it.
  std::string archive_label = "archive";
  // A task one level below the tasks folder keeps that folder's name: tasks "p/t" with file
  // "p/t/0042/x.md" gives "archive/0042". Deeper folders and the tasks folder itself give plain
  // "archive".
  if (path_clean(dir) != path_clean(tasks_dir) && path_dir(dir) == path_clean(tasks_dir)) {
    archive_label += path_separator;
    archive_label += path_last(dir);
  }
  const std::string archive_dir = reference_join({tasks_dir, archive_label});
  const std::string target = archive_dir + path_separator + name;
  const std::string goal_folder = dir + path_separator + stem;
  const std::string goal_target = archive_dir + path_separator + stem;
  // A goal's folder is the file's stem beside it, and it moves only when it is a real folder.
  const bool moves_folder = task.is_goal && lstat_kind(goal_folder) == Kind::Folder;

  // All of these checks come before any folder is made, so a refused move leaves the disk
  // unchanged.
  if (lstat_kind(task.path) == Kind::None) return "it is no longer in the task folder";
  if (lstat_kind(target) != Kind::None) return archive_label + "/" + name + " already exists";
  if (moves_folder && lstat_kind(goal_target) != Kind::None) {
    return archive_label + "/" + stem + " already exists";
  }
  // The archive folder itself may be a link to a folder kept elsewhere;
  // inside it, only real folders.
  const size_t archive_end = tasks_dir.size() + 1 + std::min(archive_label.find(path_separator), archive_label.size());
  if (folders_make(tasks_dir + path_separator + archive_label, 0777, archive_end) != 0) {
    return "could not create " + archive_label + "/: " + error_text(errno);
  }
  if (archive_rename(task.path.c_str(), target.c_str()) != 0) {
    // errno is saved before error_text and the string building can change it.
    int error = errno;
    if (error == EEXIST) return archive_label + "/" + name + " already exists";
    return "could not move it: " + error_text(error);
  }
  if (moves_folder && archive_rename(goal_folder.c_str(), goal_target.c_str()) != 0) {
    int error = errno;
    // The task file is renamed back so that it stays beside its goal folder.
    archive_rename(target.c_str(), task.path.c_str());
    if (error == EEXIST) return archive_label + "/" + stem + " already exists";
    return "could not move its folder " + stem + ": " + error_text(error);
  }
  return {};
}

}  // namespace

Archive_Rename archive_rename = rename_no_replace;

bool archive_candidate(const Task& task, std::string_view today) {
  if (task.fields.status != "done" && task.fields.status != "canceled") return false;
  if (task.fields.finished.empty()) return false;
  int64_t finished = 0, now = 0;
  // Only the first ten characters, the date part, are parsed.
  if (!date_parse(std::string_view(task.fields.finished).substr(0, 10), &finished)) return false;
  if (!date_parse(today, &now)) return false;
  // A gap of exactly 31 days already qualifies.
  return now - finished >= 31 * nanoseconds_per_day;
}

Archive_Candidates archive_candidates(const Connections& connections, const Snapshot& snapshot,
                                      int64_t project_index, std::string_view today) {
  Archive_Candidates result;
  // An out-of-range project index gives both lists empty.
  if (project_index < 0 || static_cast<size_t>(project_index) >= snapshot.projects.size()) {
    return result;
  }
  const Project& project = snapshot.projects[static_cast<size_t>(project_index)];
  for (size_t t = 0; t < project.tasks.size(); ++t) {
    // Only a closed task can move; open ones are told from the change keys.
    if (!status_closed(task_status_at(project, t))) continue;
    const Task& task = project.tasks[t];
    // Tasks that belong to a goal are skipped here. A goal is weighed only when every member with
    // its number is a candidate too.
    if (task.goal != 0 || !archive_candidate(task, today)) continue;
    const Task_Ref ref{project_index, int64_t(t)};
    if (task.is_goal) {
      bool members_ready = true;
      for (const Task& member : project.tasks) {
        // A goal numbered 0 matches no members, so it is treated as ready.
        if (task.fields.id != 0 && member.goal == task.fields.id && !archive_candidate(member, today)) {
          members_ready = false;
          break;
        }
      }
      if (!members_ready) continue;
      // A goal blocked for its own reasons is old enough, so it stays rather than being dropped.
      if (!goal_block_reason(connections, snapshot, ref).empty()) {
        result.staying.push_back(int64_t(t));
        continue;
      }
    }
    if (open_dependent(connections, snapshot, ref).found) {
      result.staying.push_back(int64_t(t));
    } else {
      result.moving.push_back(int64_t(t));
    }
  }
  return result;
}

std::string archive_block_reason(const Connections& connections, const Snapshot& snapshot,
                                 Task_Ref ref) {
  const Task* task = snapshot_task(snapshot, ref);
  if (!task) return "it is not in the task folder";
  if (task_is_open(*task)) return "it is still open";
  if (std::string reason = goal_block_reason(connections, snapshot, ref); !reason.empty()) {
    return reason;
  }
  Open_Dependent dependent = open_dependent(connections, snapshot, ref);
  if (dependent.found) {
    const Task* other = snapshot_task(snapshot, dependent.task);
    return task_number_text(*other) + (dependent.waits ? " waits on it" : " links to it");
  }
  return {};
}

void task_archive_queue(Store_State& state, std::span<const std::string> paths) {
  // Reserves only when the queue starts empty; later calls append.
  if (state.archives.empty()) state.archives.reserve(paths.size());
  for (const std::string& path : paths) state.archives.push_back(path);
  state.rebuild = true;
}

void task_archives_destroy(Store_State& state) {
  state.archives.clear();
  // Frees the queue's memory, not just its contents.
  state.archives.shrink_to_fit();
}

void task_archives_apply(Store_State& state) {
  if (state.archives.empty()) return;
  const Connections& connections = state.connections;
  const Snapshot& snapshot = state.snapshot;
  int64_t moved = 0;
  std::string moved_number;
  std::string first_failure;
  for (const std::string& path : state.archives) {
    std::string reason;
    const Task* task = nullptr;
    Task_Ref ref;
    // Before the graph is built, no path resolves, so every queued task fails as no longer
    // present.
    if (connections.built) {
      auto it = connections.by_path.find(connections_path_key(connections, path));
      if (it != connections.by_path.end()) {
        ref = it->second;
        task = snapshot_task(snapshot, ref);
      }
    }
    if (!task) {
      reason = "it is no longer in the task folder";
    } else {
      // Checked again here against the snapshot and graph as they stand when the queue runs, not
      // as they stood when it was queued.
      reason = archive_block_reason(connections, snapshot, ref);
      if (reason.empty()) {
        reason = archive_move(snapshot, snapshot.projects[static_cast<size_t>(ref.project)], *task);
      }
    }
    if (reason.empty()) {
      ++moved;
      // Keeps the last moved task's number; it is used only when exactly one moved.
      moved_number = task_number_text(*task);
    } else if (first_failure.empty()) {
      // Only the first failure is reported, even when several tasks fail.
      first_failure = "Could not archive " + std::string(path_last(path)) + ": " + reason;
    }
  }
  // The queue is emptied whatever happened, so failed paths are not retried.
  state.archives.clear();
  if (first_failure.empty()) {
    state.status_message =
        moved == 1 ? "Archived task " + moved_number : "Archived " + std::to_string(moved) + " tasks";
  } else if (moved == 0) {
    state.status_message = first_failure;
  } else {
    // For example, two moved and one failed gives "Archived 2; could not archive x.md: it is still
    // open".
    state.status_message = "Archived " + std::to_string(moved) + "; " + lower_first(first_failure);
  }
}

}  // namespace varnel
