#include "varnel/moves_state.h"

#include <string>
#include <string_view>
#include <vector>

#include "renderer/command.h"
#include "ui/context.h"
#include "varnel/app.h"

namespace varnel {

Moves* moves_current = nullptr;

// ---- keys ----

uint64_t move_key(std::string_view text) {
  renderer::Fnv_Hash h;
  h.text(text);
  return h.h;
}

int64_t move_track_id(uint64_t key, std::string_view name) { return ui::id_derive(int64_t(key), name); }

int64_t moves_lerp(int64_t a, int64_t b, float t) {
  float product = float(b - a) * t;
  return a + renderer::round_half_away(double(product));
}

// ---- change detection ----

std::vector<Task_Trace> task_traces(const Snapshot& snapshot, std::span<const uint8_t> skip) {
  std::vector<Task_Trace> traces;
  traces.reserve(64);
  for (size_t p = 0; p < snapshot.projects.size(); ++p) {
    if (p < skip.size() && skip[p]) continue;
    const Project& project = snapshot.projects[p];
    for (const Task& task : project.tasks)
      traces.push_back({clone_string(task.path), clone_string(project.name), clone_string(task.fields.status),
                        task.fields.id});
  }
  return traces;
}

namespace {

struct Indexed_Task {
  const Task* task = nullptr;
  std::string_view project;
  bool seen = false;
};

// A task that lost its path is found again by its project and id.
struct Project_Id {
  std::string_view project;
  int64_t id = 0;
  bool operator==(const Project_Id&) const = default;
};

struct Project_Id_Hash {
  size_t operator()(const Project_Id& k) const {
    return std::hash<std::string_view>{}(k.project) ^ (std::hash<int64_t>{}(k.id) * 0x9e3779b97f4a7c15ull);
  }
};

// The index's entries not seen yet that have a non-zero id, by project and
// id: each key leads to its first entry in index order and `next` chains the
// entries of one key in that order. An entry once seen stays seen, so a
// lookup drops the seen entries at the head of its chain for good, and all
// lookups together walk each entry at most once.
struct Id_Chains {
  static constexpr size_t none = SIZE_MAX;
  std::unordered_map<Project_Id, size_t, Project_Id_Hash> head;
  std::vector<size_t> next;
};

Id_Chains id_chains(const std::vector<Indexed_Task>& entries) {
  Id_Chains chains;
  chains.next.assign(entries.size(), Id_Chains::none);
  size_t unseen = 0;
  for (const Indexed_Task& entry : entries) unseen += entry.seen ? 0 : 1;
  chains.head.reserve(unseen);
  for (size_t i = entries.size(); i-- > 0;) {
    const int64_t id = entries[i].task->fields.id;
    if (id == 0 || entries[i].seen) continue;
    auto [at, fresh] = chains.head.try_emplace({entries[i].project, id}, i);
    if (!fresh) {
      chains.next[i] = at->second;
      at->second = i;
    }
  }
  return chains;
}

// The first entry of the key not seen yet, marked seen; null when none.
Indexed_Task* id_chain_take(Id_Chains& chains, std::vector<Indexed_Task>& entries, const Project_Id& key) {
  auto at = chains.head.find(key);
  if (at == chains.head.end()) return nullptr;
  size_t i = at->second;
  while (i != Id_Chains::none && entries[i].seen) i = chains.next[i];
  at->second = i == Id_Chains::none ? i : chains.next[i];
  if (i == Id_Chains::none) return nullptr;
  entries[i].seen = true;
  return &entries[i];
}

}  // namespace

Task_Changes task_changes_compare(const std::vector<Task_Trace>& baseline, const Snapshot& snapshot,
                                  std::span<const uint8_t> skip) {
  // The index keeps the snapshot's order, so `added` comes out in task order.
  std::vector<Indexed_Task> entries;
  std::unordered_map<std::string_view, size_t> by_path;
  for (size_t p = 0; p < snapshot.projects.size(); ++p) {
    if (p < skip.size() && skip[p]) continue;
    const Project& project = snapshot.projects[p];
    for (const Task& task : project.tasks) {
      auto [at, fresh] = by_path.try_emplace(task.path, entries.size());
      if (fresh)
        entries.push_back({&task, project.name, false});
      else
        entries[at->second] = {&task, project.name, false};  // a repeated path keeps the later task
    }
  }

  Task_Changes changes;
  std::vector<const Task_Trace*> missing;
  missing.reserve(4);
  for (const Task_Trace& trace : baseline) {
    auto at = by_path.find(trace.path);
    if (at == by_path.end()) {
      missing.push_back(&trace);
      continue;
    }
    Indexed_Task& entry = entries[at->second];
    entry.seen = true;
    if (entry.task->fields.status != trace.status) changes.changed.push_back(trace.path);
  }
  Id_Chains chains;
  if (!missing.empty()) chains = id_chains(entries);
  for (const Task_Trace* trace : missing) {
    Indexed_Task* found = trace->id != 0 ? id_chain_take(chains, entries, {trace->project, trace->id}) : nullptr;
    if (!found) {
      changes.removed.push_back(trace->path);
      continue;
    }
    changes.relocated.emplace_back(trace->path, found->task->path);
    if (found->task->fields.status != trace->status) changes.changed.push_back(found->task->path);
  }
  for (const Indexed_Task& entry : entries)
    if (!entry.seen) changes.added.push_back(entry.task->path);
  return changes;
}

void moves_apply_changes(App_State& app, const Task_Changes& changes, bool own_edit) {
  Moves& m = app.moves;
  if (m.paints == 0) return;
  for (const auto& [old_path, new_path] : changes.relocated) {
    auto place = m.places.find(move_key(old_path));
    if (place != m.places.end()) {
      Move_Place copy = place->second;
      m.places[move_key(new_path)] = copy;
    }
  }
  if (changes.changed.size() + changes.added.size() + changes.removed.size() >= move_scene_threshold) {
    app.scene_from = app.view_mode;
    app.scene_pending = true;
    return;
  }
  for (const std::string& path : changes.changed) {
    uint64_t key = move_key(path);
    m.changed[key] = true;
    if (!own_edit) m.tint_next[key] = true;
  }
  if (!own_edit)
    for (const std::string& path : changes.added) m.tint_next[move_key(path)] = true;
  m.armed = true;
}

void moves_baseline_clear(Moves& moves) { moves.baseline.clear(); }

void moves_destroy(Moves& moves) {
  moves.places.clear();
  moves.active.clear();
  moves.changed.clear();
  moves.tint_next.clear();
  moves.tinted.clear();
  moves.baseline.clear();
  moves.baseline.shrink_to_fit();
  if (moves_current == &moves) moves_current = nullptr;
}

void moves_visible_frame(App_State& app, bool visible) {
  Moves& m = app.moves;
  m.hidden = !visible;
  if (!visible || !m.held) return;
  m.held = false;
  moves_apply_changes(app, task_changes_compare(m.baseline, app.snapshot), false);
  moves_baseline_clear(m);
}

// ---- arming ----

void moves_arm(App_State& app) {
  if (app.moves.paints > 0) app.moves.armed = true;
}

void moves_mark_mover(App_State& app, std::string_view path) {
  if (app.moves.paints <= 0) return;
  app.moves.changed[move_key(path)] = true;
  app.moves.armed = true;
}

}  // namespace varnel
