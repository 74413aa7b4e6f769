#include "varnel/app/reload.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "varnel/app/app.h"
#include "varnel/app/home_state.h"
#include "varnel/app/project_memory.h"
#include "varnel/app/reference.h"
#include "varnel/store/discovery.h"
#include "varnel/store/fs.h"
#include "varnel/store/heap_pages.h"
#include "varnel/store/text_keys.h"
#include "varnel/store/text_runs.h"
#include "varnel/store/watch.h"

namespace varnel {

namespace {

// What identifies the user's place across a reload; nothing points into the
// old snapshot.
struct Kept_Place {
  std::string project;
  std::string task;
  std::string task_path;
  Text_Runs selection_paths;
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
  auto selected = [&](int64_t i) { return i >= 0 && size_t(i) < project->tasks.size(); };
  size_t bytes = 0;
  for (int64_t i : state.selection)
    if (selected(i)) bytes += project->tasks[size_t(i)].path.size();
  kept.selection_paths.reserve(bytes, state.selection.size());
  for (int64_t i : state.selection)
    if (selected(i)) kept.selection_paths.push(project->tasks[size_t(i)].path);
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

// The first task of each path: a reload that restores a selection of
// thousands of tasks asks it once per kept path. The paths are read from the
// project's change keys when it has them, one after another, rather than
// from a line of every task record and a string elsewhere.
Text_Map<std::string_view, int64_t> tasks_by_path(const Project& project) {
  const Change_Keys& keys = project.change_keys;
  const size_t count = project.tasks.size();
  const bool keyed = keys.made && keys.keys.size() == count;
  Text_Map<std::string_view, int64_t> by_path;
  by_path.reserve(count);
  for (size_t i = 0; i < count; ++i)
    by_path.try_emplace(keyed ? keys.path(i) : std::string_view(project.tasks[i].path), int64_t(i));
  return by_path;
}

void restore_selection(App_State& state, const Kept_Place& kept, bool had_selection) {
  if (!had_selection && kept.selection_paths.size() == 0) return;
  if (state.selection.capacity() == 0) state.selection.reserve(8);
  state.selection.clear();
  const Project* project = selected_project_get(state);
  if (project && kept.selection_paths.size() > 0) {
    const Text_Map<std::string_view, int64_t> by_path = tasks_by_path(*project);
    for (size_t k = 0; k < kept.selection_paths.size(); ++k)
      if (auto at = by_path.find(kept.selection_paths[k]); at != by_path.end()) state.selection.push_back(at->second);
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

namespace {

// What an install needs of the snapshot in place, taken before a discovery
// may move projects out of it.
struct Install_Start {
  bool had_selection = false;
  Kept_Place kept;
};

Install_Start install_start(App_State& state) {
  // The graph load reads the snapshot about to be replaced; a reload sent
  // ahead installs before anything made later.
  graph_load_settle(state);
  reload_ahead_settle(state);
  Install_Start start;
  start.had_selection = !state.selection.empty();
  start.kept = keep_place(state);
  // While hidden, the first change sets the baseline the visible window
  // animates against.
  Moves& moves = state.moves;
  if (!moves.skip_next && moves.hidden && !moves.held) {
    moves.baseline = task_traces(state.snapshot);
    moves.held = true;
  }
  return start;
}

void install_finish(App_State& state, Snapshot next, Connections* built, const Install_Start& start,
                    std::span<const int64_t> taken, std::span<const Task_Origins> origins = {});

}  // namespace

namespace {

// A project made from the entries events named holds the files the watch
// last found there; where it does not, something wrote unseen (or an
// account went wrong), and the project is walked and read whole next.
void named_projects_check(App_State& state, std::span<const std::string> walked) {
  if (walked.empty()) return;
  Text_Map<std::string_view, const Project*> by_path;
  for (const Project& project : state.snapshot.projects) by_path.emplace(project.path, &project);
  for (const std::string& path : walked) {
    auto at = by_path.find(path);
    if (at == by_path.end()) at = by_path.find(path_absolute_clean(path));
    if (at != by_path.end() && !state.watch.project_agrees(path, *at->second)) state.watch.project_doubt(path);
  }
}

// Installs what discovery makes of the snapshot in place and the changes
// the watch gave. Every file is read again unless the watch vouches that
// it named each change since the snapshot in place was discovered; where
// it vouches for every project it did not name, those are taken over
// whole, moved out of the snapshot in place.
void changes_apply(App_State& state, Watch_Changes changes) {
  Discovery_Reuse reuse;
  std::vector<int64_t> taken;
  std::vector<Task_Origins> origins;
  std::vector<std::string> patched;
  if (!changes.all && state.discovered_serial != 0 && state.discovered_serial == state.snapshot.serial) {
    reuse.previous = &state.snapshot;
    reuse.changed_names = std::move(changes.names);
    reuse.changed_folders = std::move(changes.folders);
    reuse.untrusted_devices = std::move(changes.untrusted_devices);
    if (changes.projects_known) {
      reuse.projects_known = true;
      reuse.changed_projects = std::move(changes.projects);
      for (const Named_Entries& named : changes.named) patched.push_back(named.project);
      reuse.named_projects = std::move(changes.named);
      reuse.previous_given = &state.snapshot;
      reuse.taken = &taken;
      reuse.origins = &origins;
    }
  }
  Install_Start start = install_start(state);
  Snapshot next = state.discover(state.discovery_roots, state.tasks_folder, reuse);
  install_finish(state, std::move(next), nullptr, start, taken, origins);
  state.discovered_serial = state.snapshot.serial;
  named_projects_check(state, patched);
}

// Takes the changes and installs them, or, where they name many files,
// has a thread of their own make the snapshot and its graph and leaves the
// install to a later frame (reload_if_changed, or whatever installs next).
void snapshot_apply_or_ahead(App_State& state) {
  graph_load_settle(state);
  reload_ahead_settle(state);
  Watch_Changes changes = state.watch.changes_take(state.discovery_roots, state.tasks_folder);
  size_t named = 0;
  for (const Named_Entries& entries : changes.named) named += entries.entries.size();
  Reload_Ahead& ahead = state.reload_ahead;
  const bool patches = !changes.all && changes.projects_known && state.discovered_serial != 0 &&
                       state.discovered_serial == state.snapshot.serial;
  if (!patches || named < ahead.from || named == 0) {
    changes_apply(state, std::move(changes));
    return;
  }
  // The thread reads the snapshot in place, which nothing replaces before
  // it is done (every install waits for it first), and copies what it
  // takes over rather than moving it: the frames go on showing it.
  ahead.roots = state.discovery_roots;
  ahead.tasks_folder = state.tasks_folder;
  ahead.base_serial = state.snapshot.serial;
  ahead.patched.clear();
  for (const Named_Entries& entries : changes.named) ahead.patched.push_back(entries.project);
  ahead.changes = std::move(changes);
  ahead.done = false;
  try {
    ahead.thread = std::thread([&ahead, &previous = state.snapshot, discover = state.discover,
                                wake = state.graph_load.wake, user = state.graph_load.wake_user] {
      heap_prefer_large_pages();
      Watch_Changes& changes = ahead.changes;
      Discovery_Reuse reuse;
      reuse.previous = &previous;
      reuse.changed_names = std::move(changes.names);
      reuse.changed_folders = std::move(changes.folders);
      reuse.untrusted_devices = std::move(changes.untrusted_devices);
      reuse.projects_known = true;
      reuse.changed_projects = std::move(changes.projects);
      reuse.named_projects = std::move(changes.named);
      reuse.taken = &ahead.taken;
      reuse.origins = &ahead.origins;
      ahead.next = discover(ahead.roots, ahead.tasks_folder, reuse);
      connections_build(ahead.connections, ahead.next, ahead.roots);
      ahead.done.store(true, std::memory_order_release);
      if (wake) wake(user);
    });
  } catch (const std::system_error&) {
    changes_apply(state, std::move(ahead.changes));
    ahead.changes = {};
    return;
  }
  ahead.started = true;
}

}  // namespace

void reload_ahead_settle(App_State& state) {
  Reload_Ahead& ahead = state.reload_ahead;
  if (!ahead.started) return;
  ahead.started = false;
  if (ahead.thread.joinable()) ahead.thread.join();
  Snapshot next = std::move(ahead.next);
  Connections built = std::move(ahead.connections);
  std::vector<int64_t> taken = std::move(ahead.taken);
  std::vector<Task_Origins> origins = std::move(ahead.origins);
  std::vector<std::string> patched = std::move(ahead.patched);
  ahead.changes = {};
  ahead.next = {};
  ahead.connections = {};
  ahead.taken.clear();
  ahead.origins.clear();
  ahead.patched.clear();
  // Roots or a tasks folder changed since make every project another's, and
  // another snapshot in place makes what the thread took over stale: all is
  // read again.
  if (ahead.roots != state.discovery_roots || ahead.tasks_folder != state.tasks_folder ||
      ahead.base_serial != state.snapshot.serial) {
    destroy_snapshot(next);
    Watch_Changes all;
    all.all = true;
    changes_apply(state, std::move(all));
    return;
  }
  Install_Start start = install_start(state);
  install_finish(state, std::move(next), &built, start, taken, origins);
  state.discovered_serial = state.snapshot.serial;
  named_projects_check(state, patched);
}

void snapshot_apply(App_State& state) {
  // A load reading the snapshot whole installs first, and so does a reload
  // sent ahead: what is reused below comes from them.
  graph_load_settle(state);
  reload_ahead_settle(state);
  changes_apply(state, state.watch.changes_take(state.discovery_roots, state.tasks_folder));
}

void snapshot_reread(App_State& state) {
  // What the watch noted so far is covered by this read.
  state.watch.changes_take(state.discovery_roots, state.tasks_folder);
  Install_Start start = install_start(state);
  Snapshot next = state.discover(state.discovery_roots, state.tasks_folder, Discovery_Reuse{});
  install_finish(state, std::move(next), nullptr, start, {});
  state.discovered_serial = state.snapshot.serial;
}

namespace {

// Installs `next`; `built` is its relation graph when one was made for it
// already. `taken` holds, for each project of `next`, its place in the
// snapshot in place when discovery took it over whole (and moved it out),
// else -1; it is empty when every project was read. `origins`, when given,
// holds where the tasks of the projects read came from (and were moved out
// of), as discovery gives them.
void install_finish(App_State& state, Snapshot next, Connections* built, const Install_Start& start,
                    std::span<const int64_t> taken, std::span<const Task_Origins> origins) {
  const bool had_selection = start.had_selection;
  Kept_Place kept = start.kept;
  Moves& moves = state.moves;
  // The projects taken over are the same before and after: only the others
  // are traced and compared.
  const bool partial = !taken.empty() && taken.size() == next.projects.size();
  std::vector<uint8_t> skip_before, skip_after;
  if (partial) {
    skip_before.assign(state.snapshot.projects.size(), 0);
    skip_after.assign(next.projects.size(), 0);
    for (size_t p = 0; p < taken.size(); ++p) {
      if (taken[p] < 0) continue;
      skip_after[p] = 1;
      if (size_t(taken[p]) < skip_before.size()) skip_before[size_t(taken[p])] = 1;
    }
  }
  // Traces of the old snapshot, compared at once while visible.
  Task_Traces traces;
  const bool traced = !moves.skip_next && !moves.hidden;
  if (traced) traces = task_traces(state.snapshot, skip_before);

  // A document of the old snapshot may name files that exist only now: the
  // readers parse again, and check their inline code against the disk anew.
  markdown_reset(state.reader);
  markdown_reset(state.board.reader);
  Snapshot before = std::move(state.snapshot);
  state.snapshot = std::move(next);
  Snapshot_Lineage& lineage = state.lineage;
  lineage.taken.clear();
  lineage.origins.clear();
  lineage.from = partial ? before.serial : 0;
  lineage.to = state.snapshot.serial;
  if (partial) {
    lineage.taken.assign(taken.begin(), taken.end());
    lineage.origins.assign(origins.begin(), origins.end());
  }
  if (built) state.connections = std::move(*built);
  else if (partial) {
    if (!connections_patch(state.connections, state.snapshot, state.discovery_roots, before, taken, origins))
      connections_update(state.connections, state.snapshot, state.discovery_roots, before, taken);
  } else connections_build(state.connections, state.snapshot, state.discovery_roots, &before);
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
      moves_apply_changes(state, task_changes_compare(traces, state.snapshot, skip_after), own_edit);
  }

  reader_scroll_follow(state, kept);
}

void store_load_run(Store_Load& load, App_State& state) {
  // The watches are set before discovery reads a file; discovery takes the
  // folders as the watch's walk listed them, and the signature takes the
  // stamps discovery's reads took, rather than looking at every folder and
  // file once more.
  Folder_Listings listed;
  // The watch's account of changes starts with its watches, before the
  // first file is read, and what it notes from then on is the first
  // reload's to read.
  const bool watched = state.watch.watch_before_read(state.discovery_roots, state.tasks_folder, &listed);
  if (!watched) load.signature = roots_watch_signature(state);
  Discovery_Reuse fresh;
  if (watched) fresh.listed = &listed;
  fresh.bodies_dropped = load.bodies_later;
  load.snapshot = state.discover(state.discovery_roots, state.tasks_folder, fresh);
  // The signature and the graph both only read the snapshot, and the first
  // frame waits for both: the graph is built on a thread of its own
  // meanwhile.
  auto graph_build = [&load, &state] {
    if (load.bodies_later) connections_build_unread(load.connections, load.snapshot, state.discovery_roots);
    else connections_build(load.connections, load.snapshot, state.discovery_roots);
  };
  std::thread graph;
  if (watched) {
    try {
      graph = std::thread([&graph_build] {
        heap_prefer_large_pages();
        graph_build();
      });
    } catch (const std::system_error&) {
    }
    load.signature = state.watch.stamps_take(load.snapshot);
  }
  if (graph.joinable()) graph.join();
  else graph_build();
}

}  // namespace

void snapshot_install(App_State& state, Snapshot next) {
  const Install_Start start = install_start(state);
  install_finish(state, std::move(next), nullptr, start, {});
}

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
  const Install_Start start = install_start(state);
  install_finish(state, std::move(load.snapshot), &load.connections, start, {});
  state.discovered_serial = state.snapshot.serial;
  load.snapshot = {};
  load.connections = {};
}

void graph_load_start(App_State& state) {
  Graph_Load& load = state.graph_load;
  // It would read the snapshot a reload sent ahead is about to replace.
  if (state.reload_ahead.started) return;
  const bool whole = state.snapshot.bodies_dropped;
  if (load.thread.joinable() || (!whole && (!state.connections.built || state.connections.mentions_read))) return;
  load.done = false;
  load.serial = state.snapshot.serial;
  load.reads_whole = whole;
  load.whole = {};
  load.connections = {};
  try {
    // Reading whole is discovery afresh, not a fill of the snapshot in
    // place: a file changed since the first load comes in as it is now, and
    // the watch's account, kept since before that load, still names it for
    // the next reload.
    load.thread = std::thread([&load, &snapshot = state.snapshot, roots = state.discovery_roots,
                               folder = state.tasks_folder, discover = state.discover, whole, wake = load.wake,
                               user = load.wake_user] {
      if (whole) {
        heap_prefer_large_pages();
        load.whole = discover(roots, folder, Discovery_Reuse{});
      }
      connections_build(load.connections, whole ? load.whole : snapshot, roots);
      load.done.store(true, std::memory_order_release);
      if (wake) wake(user);
    });
  } catch (const std::system_error&) {
    load.reads_whole = false;
  }
}

bool graph_load_settle(App_State& state) {
  Graph_Load& load = state.graph_load;
  if (!load.thread.joinable()) return false;
  load.thread.join();
  if (load.reads_whole) {
    load.reads_whole = false;
    Snapshot whole = std::move(load.whole);
    Connections built = std::move(load.connections);
    load.whole = {};
    load.connections = {};
    if (load.serial != state.snapshot.serial || !state.snapshot.bodies_dropped) return false;
    const Install_Start start = install_start(state);
    install_finish(state, std::move(whole), &built, start, {});
    state.discovered_serial = state.snapshot.serial;
    return true;
  }
  const bool fits = load.serial == state.snapshot.serial && state.connections.serial == load.serial &&
                    !state.connections.mentions_read;
  if (fits) state.connections = std::move(load.connections);
  load.connections = {};
  return fits;
}

bool graph_load_poll(App_State& state) {
  if (!state.graph_load.done.load(std::memory_order_acquire)) return false;
  return graph_load_settle(state);
}

void graph_complete(App_State& state) {
  graph_load_settle(state);
  // No thread could read them: they are read here.
  if (state.snapshot.bodies_dropped) snapshot_reread(state);
  if (state.connections.built && !state.connections.mentions_read)
    connections_build(state.connections, state.snapshot, state.discovery_roots);
}

bool reload_if_changed(App_State& state) {
  // Changes taken wait for the reload sent ahead; the next are taken after.
  if (state.reload_ahead.started) {
    if (!state.reload_ahead.done.load(std::memory_order_acquire)) return false;
    reload_ahead_settle(state);
    return true;
  }
  int64_t signature = roots_watch_signature(state);
  // An event can call for a reload the value does not show: a task file
  // written again with its size and time put back, or an archived one.
  if (signature == state.watch_signature && !state.watch.changes_pending()) return false;
  state.watch_signature = signature;
  snapshot_apply_or_ahead(state);
  return true;
}

void own_reload(App_State& state) {
  reload_ahead_settle(state);
  state.watch_signature = roots_watch_signature(state);
  snapshot_apply_or_ahead(state);
}

}  // namespace varnel
