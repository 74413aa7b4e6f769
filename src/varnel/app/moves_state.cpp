#include "varnel/app/moves_state.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "renderer/command.h"
#include "ui/context.h"
#include "varnel/app/app.h"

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

// One task of the snapshot as the comparison sees it: what the lookups ask
// about sits in the entry, so that a probe touches no task record.
struct Indexed_Task {
  const Task* task = nullptr;
  std::string_view path;
  std::string_view project;
  int64_t id = 0;
  size_t project_hash = 0;
  bool seen = false;
};

size_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

// A task that lost its path is found again by its project and id.
size_t project_id_hash(size_t project_hash, int64_t id) {
  return project_hash ^ (std::hash<int64_t>{}(id) * 0x9e3779b97f4a7c15ull);
}

// An open-addressing table of entries, at most half full. A slot holds the
// entry's index + 1 in its low half (0: a free slot) and the high half of
// its key's hash in its high half, so that a probe passes other keys without
// looking at their entries. A reload that renamed every file asks it once
// per task; a node per key, as the standard map makes, was an allocation per
// task and put every lookup on a line of its own somewhere in the heap. Four
// billion entries would not fit in memory.
struct Slots {
  std::vector<uint64_t> slot;
  size_t mask = 0;

  Slots() = default;
  explicit Slots(size_t keys) {
    size_t size = 16;
    while (size < keys * 2) size *= 2;
    slot.assign(size, 0);
    mask = size - 1;
  }
  static uint64_t tag(size_t hash) { return uint64_t(hash) >> 32; }
  static size_t entry(uint64_t s) { return size_t(uint32_t(s)) - 1; }
  static uint64_t make(size_t hash, size_t entry) { return tag(hash) << 32 | uint64_t(entry + 1); }
  // The slot of the key that `same` recognises, or the free slot where it
  // would go.
  template <typename Same>
  uint64_t& find(size_t hash, Same same) {
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      uint64_t& s = slot[at];
      if (s == 0 || (s >> 32 == tag(hash) && same(entry(s)))) return s;
    }
  }
};

// The index's entries not seen yet that have a non-zero id, by project and
// id: each key leads to its first entry in index order and `next` chains the
// entries of one key in that order. An entry once seen stays seen, so a
// lookup drops the seen entries at the head of its chain for good, and all
// lookups together walk each entry at most once.
struct Id_Chains {
  static constexpr size_t none = SIZE_MAX;
  Slots keys;                // an entry of each key, which names the key
  std::vector<size_t> head;  // by slot: the key's first entry not seen yet
  std::vector<size_t> next;
};

bool same_key(const Indexed_Task& entry, std::string_view project, int64_t id) {
  return entry.id == id && entry.project == project;
}

Id_Chains id_chains(const std::vector<Indexed_Task>& entries) {
  Id_Chains chains;
  chains.next.assign(entries.size(), Id_Chains::none);
  size_t unseen = 0;
  for (const Indexed_Task& entry : entries) unseen += entry.seen ? 0 : 1;
  chains.keys = Slots(unseen);
  chains.head.assign(chains.keys.slot.size(), Id_Chains::none);
  for (size_t i = entries.size(); i-- > 0;) {
    const Indexed_Task& entry = entries[i];
    const int64_t id = entry.id;
    if (id == 0 || entry.seen) continue;
    const size_t hash = project_id_hash(entry.project_hash, id);
    uint64_t& s = chains.keys.find(hash, [&](size_t e) { return same_key(entries[e], entry.project, id); });
    size_t& head = chains.head[size_t(&s - chains.keys.slot.data())];
    if (s == 0) {
      s = Slots::make(hash, i);
    } else {
      chains.next[i] = head;
    }
    head = i;
  }
  return chains;
}

// The first entry of the key not seen yet, marked seen; null when none.
Indexed_Task* id_chain_take(Id_Chains& chains, std::vector<Indexed_Task>& entries, std::string_view project,
                            int64_t id) {
  if (chains.keys.slot.empty()) return nullptr;
  uint64_t& s = chains.keys.find(project_id_hash(text_hash(project), id),
                                 [&](size_t e) { return same_key(entries[e], project, id); });
  if (s == 0) return nullptr;
  size_t& head = chains.head[size_t(&s - chains.keys.slot.data())];
  size_t i = head;
  while (i != Id_Chains::none && entries[i].seen) i = chains.next[i];
  head = i == Id_Chains::none ? i : chains.next[i];
  if (i == Id_Chains::none) return nullptr;
  entries[i].seen = true;
  return &entries[i];
}

}  // namespace

Task_Changes task_changes_compare(const std::vector<Task_Trace>& baseline, const Snapshot& snapshot,
                                  std::span<const uint8_t> skip) {
  size_t count = 0;
  for (size_t p = 0; p < snapshot.projects.size(); ++p)
    if (p >= skip.size() || !skip[p]) count += snapshot.projects[p].tasks.size();
  // The index keeps the snapshot's order, so `added` comes out in task order.
  std::vector<Indexed_Task> entries;
  entries.reserve(count);
  Slots by_path(count);
  for (size_t p = 0; p < snapshot.projects.size(); ++p) {
    if (p < skip.size() && skip[p]) continue;
    const Project& project = snapshot.projects[p];
    const size_t project_hash = text_hash(project.name);
    for (const Task& task : project.tasks) {
      const size_t hash = text_hash(task.path);
      uint64_t& s = by_path.find(hash, [&](size_t e) { return entries[e].path == task.path; });
      const Indexed_Task entry{&task, task.path, project.name, task.fields.id, project_hash, false};
      if (s == 0) {
        s = Slots::make(hash, entries.size());
        entries.push_back(entry);
      } else {
        entries[Slots::entry(s)] = entry;  // a repeated path keeps the later task
      }
    }
  }

  Task_Changes changes;
  std::vector<const Task_Trace*> missing;
  missing.reserve(4);
  for (const Task_Trace& trace : baseline) {
    const size_t hash = text_hash(trace.path);
    const uint64_t s = by_path.find(hash, [&](size_t e) { return entries[e].path == trace.path; });
    if (s == 0) {
      missing.push_back(&trace);
      continue;
    }
    Indexed_Task& entry = entries[Slots::entry(s)];
    entry.seen = true;
    if (entry.task->fields.status != trace.status) changes.changed.push_back(trace.path);
  }
  Id_Chains chains;
  if (!missing.empty()) chains = id_chains(entries);
  changes.relocated.reserve(missing.size());
  for (const Task_Trace* trace : missing) {
    Indexed_Task* found = trace->id != 0 ? id_chain_take(chains, entries, trace->project, trace->id) : nullptr;
    if (!found) {
      changes.removed.push_back(trace->path);
      continue;
    }
    changes.relocated.emplace_back(trace->path, found->path);
    if (found->task->fields.status != trace->status) changes.changed.push_back(found->path);
  }
  for (const Indexed_Task& entry : entries)
    if (!entry.seen) changes.added.push_back(entry.path);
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
  for (std::string_view path : changes.changed) {
    uint64_t key = move_key(path);
    m.changed[key] = true;
    if (!own_edit) m.tint_next[key] = true;
  }
  if (!own_edit)
    for (std::string_view path : changes.added) m.tint_next[move_key(path)] = true;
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
