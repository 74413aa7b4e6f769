#include "varnel/reload.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "varnel/app.h"
#include "varnel/discovery.h"
#include "varnel/fs.h"
#include "varnel/heap_pages.h"
#include "varnel/home_state.h"
#include "varnel/project_memory.h"
#include "varnel/reference.h"
#include "varnel/watch.h"

namespace varnel {

namespace {

// What identifies the user's place across a reload; nothing points into the
// old snapshot.
struct Kept_Place {
  std::string project;
  std::string task;
  std::string task_path;
  std::vector<std::string> selection_paths;
};

Kept_Place keep_place(App_State& state) {
  Kept_Place kept;
  const Project* project = selected_project_get(state);
  if (!project) return kept;
  kept.project = project->name;
  if (const Task* task = selected_task_get(state)) {
    remember_project_task(state, project->name, task->label);
    kept.task = task->label;
    kept.task_path = task->path;
  }
  for (int64_t i : state.selection)
    if (i >= 0 && size_t(i) < project->tasks.size()) kept.selection_paths.push_back(project->tasks[size_t(i)].path);
  return kept;
}

// A task another program retitled keeps its file: when the label the place
// was kept by is gone from the project, the place follows the file, so the
// next key the user presses acts on the task they had selected and not on
// the first row.
void follow_retitled(App_State& state, Kept_Place& kept) {
  if (kept.task_path.empty()) return;
  for (const Project& project : state.snapshot.projects) {
    if (project.name != kept.project) continue;
    const Task* same_file = nullptr;
    for (const Task& task : project.tasks) {
      if (task.label == kept.task) return;
      if (task.path == kept.task_path) same_file = &task;
    }
    if (!same_file) return;
    kept.task = same_file->label;
    remember_project_task(state, project.name, kept.task);
    return;
  }
}

// The tasks by path, open-addressed in one array: a reload that restores a
// selection of thousands of tasks asks it once per kept path, and one
// allocation keeps that cheap however worn the heap is. Each slot keeps its
// path's hash, so a probe reads a task only when the hashes agree. A path
// listed twice keeps its first task.
struct Path_Slot {
  uint64_t hash = 0;
  int64_t task = -1;  // -1: empty
};

struct Path_Table {
  std::vector<Path_Slot> slots;
};

uint64_t path_hash(std::string_view path) { return std::hash<std::string_view>{}(path); }

Path_Table path_table(const std::vector<Task>& tasks) {
  Path_Table table;
  size_t size = 16;
  while (size < 2 * tasks.size()) size *= 2;
  table.slots.assign(size, {});
  const size_t mask = size - 1;
  for (size_t i = 0; i < tasks.size(); ++i) {
    const uint64_t h = path_hash(tasks[i].path);
    for (size_t s = h & mask;; s = (s + 1) & mask) {
      Path_Slot& slot = table.slots[s];
      if (slot.task < 0) {
        slot = {h, int64_t(i)};
        break;
      }
      if (slot.hash == h && tasks[size_t(slot.task)].path == tasks[i].path) break;
    }
  }
  return table;
}

// The first task with the path; -1 when none has it.
int64_t path_table_find(const Path_Table& table, const std::vector<Task>& tasks, std::string_view path) {
  const size_t mask = table.slots.size() - 1;
  const uint64_t h = path_hash(path);
  for (size_t s = h & mask; table.slots[s].task >= 0; s = (s + 1) & mask) {
    const Path_Slot& slot = table.slots[s];
    if (slot.hash == h && tasks[size_t(slot.task)].path == path) return slot.task;
  }
  return -1;
}

void restore_selection(App_State& state, const Kept_Place& kept, bool had_selection) {
  if (!had_selection && kept.selection_paths.empty()) return;
  if (state.selection.capacity() == 0) state.selection.reserve(8);
  state.selection.clear();
  const Project* project = selected_project_get(state);
  if (project && !kept.selection_paths.empty()) {
    const Path_Table table = path_table(project->tasks);
    for (const std::string& path : kept.selection_paths)
      if (int64_t i = path_table_find(table, project->tasks, path); i >= 0) state.selection.push_back(i);
  }
  // A multi-selection always holds the current task and at least one other.
  bool has_current = false;
  for (int64_t i : state.selection) has_current = has_current || i == state.selected_task;
  if (!has_current || state.selection.size() < 2) state.selection.clear();
}

void reader_scroll_follow(App_State& state, const Kept_Place& kept) {
  const Project* project = selected_project_get(state);
  std::string_view name = project ? std::string_view(project->name) : std::string_view();
  if (name != kept.project) {
    preview_scroll_restore(state);
    return;
  }
  const Task* task = selected_task_get(state);
  if (task && task->label == kept.task) return;
  if (task) remember_project_task(state, project->name, task->label);
  preview_scroll_reset(state);
}

}  // namespace

void snapshot_apply(App_State& state) {
  // Every file is read again unless the watch vouches that it named each
  // change since the snapshot in place was discovered.
  Discovery_Reuse reuse;
  Watch_Changes changes = state.watch.changes_take(state.discovery_roots, state.tasks_folder);
  if (!changes.all && state.discovered_serial != 0 && state.discovered_serial == state.snapshot.serial) {
    reuse.previous = &state.snapshot;
    reuse.changed_names = std::move(changes.names);
    reuse.changed_folders = std::move(changes.folders);
    reuse.untrusted_devices = std::move(changes.untrusted_devices);
  }
  snapshot_install(state, state.discover(state.discovery_roots, state.tasks_folder, reuse));
  state.discovered_serial = state.snapshot.serial;
}

namespace {

// Installs `next`; `built` is its relation graph when one was made for it
// already.
void install(App_State& state, Snapshot next, Connections* built) {
  bool had_selection = !state.selection.empty();
  Kept_Place kept = keep_place(state);
  Moves& moves = state.moves;
  // Traces of the old snapshot: kept while hidden (the first change made
  // while hidden sets the baseline), compared at once while visible.
  std::vector<Task_Trace> traces;
  bool traced = false;
  if (!moves.skip_next) {
    if (moves.hidden) {
      if (!moves.held) {
        moves.baseline = task_traces(state.snapshot);
        moves.held = true;
      }
    } else {
      traces = task_traces(state.snapshot);
      traced = true;
    }
  }

  // A document of the old snapshot may name files that exist only now: the
  // readers parse again, and check their inline code against the disk anew.
  markdown_reset(state.reader);
  markdown_reset(state.board.reader);
  Snapshot before = std::move(state.snapshot);
  state.snapshot = std::move(next);
  if (built) state.connections = std::move(*built);
  else connections_build(state.connections, state.snapshot, state.discovery_roots, &before);
  destroy_snapshot(before);
  reference_reload(state);
  home_index_build(state.home, state.snapshot);
  // The search's cached results hold indices into the old snapshot.
  state.search.results_valid = false;

  follow_retitled(state, kept);
  project_choose(state, &kept.project);
  restore_selection(state, kept, had_selection);

  const bool own_edit = moves.own_edit;
  moves.own_edit = false;
  if (moves.skip_next) {
    moves.skip_next = false;
  } else if (traced && !moves.hidden) {
    const Project* project = selected_project_get(state);
    if (project && project->name == kept.project)
      moves_apply_changes(state, task_changes_compare(traces, state.snapshot), own_edit);
  }

  reader_scroll_follow(state, kept);
}

void store_load_run(Store_Load& load, App_State& state) {
  load.signature = roots_watch_signature(state);
  // Nothing comes before this snapshot; the watch's account of changes
  // starts from here, for the first reload to keep what it can.
  state.watch.changes_take(state.discovery_roots, state.tasks_folder);
  load.snapshot = state.discover(state.discovery_roots, state.tasks_folder, Discovery_Reuse{});
  connections_build(load.connections, load.snapshot, state.discovery_roots);
}

}  // namespace

void snapshot_install(App_State& state, Snapshot next) { install(state, std::move(next), nullptr); }

void store_load_start(Store_Load& load, App_State& state) {
  load.started = true;
  try {
    load.thread = std::thread([&load, &state] {
      heap_prefer_large_pages();
      store_load_run(load, state);
    });
  } catch (const std::system_error&) {
    store_load_run(load, state);
  }
}

void store_load_finish(Store_Load& load, App_State& state) {
  if (!load.started) return;
  load.started = false;
  if (load.thread.joinable()) load.thread.join();
  state.watch_signature = load.signature;
  install(state, std::move(load.snapshot), &load.connections);
  state.discovered_serial = state.snapshot.serial;
  load.snapshot = {};
  load.connections = {};
}

bool reload_if_changed(App_State& state) {
  int64_t signature = roots_watch_signature(state);
  if (signature == state.watch_signature) return false;
  state.watch_signature = signature;
  snapshot_apply(state);
  return true;
}

void own_reload(App_State& state) {
  state.watch_signature = roots_watch_signature(state);
  snapshot_apply(state);
}

}  // namespace varnel
