#include "varnel/app/moves_state.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// How many items ahead a loop asks for the table slot it will probe: far
// enough that the line arrives from the outer caches while the items in
// between are handled, near enough that what it asked for is still there.
constexpr size_t prefetch_ahead = 16;

uint64_t load8(const char* at) {
  uint64_t v;
  std::memcpy(&v, at, 8);
  return v;
}
uint32_t load4(const char* at) {
  uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

// The words compared here (statuses, project names) are a few bytes long:
// compared in place, without a call into the C library for each.
[[gnu::always_inline]] inline bool same_text(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  if (n >= 8 && n <= 16) return load8(x) == load8(y) && load8(x + n - 8) == load8(y + n - 8);
  if (n >= 4 && n < 8) return load4(x) == load4(y) && load4(x + n - 4) == load4(y + n - 4);
  if (n < 4) {
    // Bytes 0, n / 2 and n - 1 are all of them; packed, they are compared
    // without a branch on each, which at thousands of traces waited on
    // traces coming from the outer caches.
    if (n == 0) return true;
    const auto packed = [n](const char* t) {
      return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[n / 2])) << 8 | uint32_t(uint8_t(t[n - 1])) << 16;
    };
    return packed(x) == packed(y);
  }
  return std::memcmp(x, y, n) == 0;
}

// A path's hash, eight bytes at a step and inline: the comparison hashes
// every path of both sides. Each step multiplies its word apart from the
// running hash, so that the steps do not wait on one another's multiply.
[[gnu::always_inline]] inline size_t text_hash(std::string_view text) {
  const char* at = text.data();
  size_t n = text.size();
  uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
  uint64_t last = 0;
  if (n >= 8) {
    for (; n > 8; at += 8, n -= 8) h = ((h << 29) | (h >> 35)) ^ (load8(at) * 0xbf58476d1ce4e5b9ull);
    last = load8(at + n - 8);
  } else if (n >= 4) {
    last = uint64_t(load4(at)) << 32 | load4(at + n - 4);
  } else if (n > 0) {
    last = uint64_t(uint8_t(at[0])) << 16 | uint64_t(uint8_t(at[n / 2])) << 8 | uint8_t(at[n - 1]);
  }
  h ^= last * 0x94d049bb133111ebull;
  h ^= h >> 31;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 29;
  h *= 0x94d049bb133111ebull;
  return size_t(h ^ (h >> 32));
}

// A task's statuses are a handful of words, so the comparison numbers the
// ones it meets and compares the numbers: no task record is read again at a
// random place to compare a status. Past `names_max` words a status is
// compared as text.
struct Status_Numbers {
  static constexpr size_t names_max = 15;
  static constexpr uint8_t other = names_max;    // beyond the numbered ones
  static constexpr uint8_t absent = names_max + 1;  // not among them
  std::string_view names[names_max];
  size_t count = 0;
  uint8_t last = 0;

  // Consecutive tasks mostly share a status: the last answer is tried
  // first, in place.
  [[gnu::always_inline]] uint8_t find(std::string_view status) {
    if (last < count && same_text(names[last], status)) return last;
    return find_among(status);
  }
  [[gnu::noinline]] uint8_t find_among(std::string_view status) {
    for (size_t i = 0; i < count; ++i)
      if (same_text(names[i], status)) return last = uint8_t(i);
    return absent;
  }
  uint8_t number(std::string_view status) {
    const uint8_t found = find(status);
    if (found != absent) return found;
    if (count == names_max) return other;
    names[count] = status;
    return last = uint8_t(count++);
  }
};

// One task of the snapshot as the comparison sees it, 32 bytes, so that two
// share a cache line: a reload that renamed ten thousand files visits them
// in the baseline's order, and what it visits then must come from the outer
// caches as little as it can.
struct Indexed_Task {
  std::string_view path;
  int64_t id = 0;
  uint32_t project = 0;  // the project's place in the snapshot
  uint8_t status = 0;    // by `Status_Numbers`
  bool seen = false;
  bool replaced = false;  // its path is listed again later; the first entry took the later task
};
static_assert(sizeof(Indexed_Task) == 32);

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

  explicit Slots(size_t keys) {
    size_t size = 16;
    while (size < keys * 2) size *= 2;
    slot.assign(size, 0);
    mask = size - 1;
  }
  static uint64_t tag(size_t hash) { return uint64_t(hash) >> 32; }
  static uint32_t entry(uint64_t s) { return uint32_t(s) - 1; }
  static uint64_t make(size_t hash, size_t entry) { return tag(hash) << 32 | uint64_t(entry + 1); }
  void prefetch(size_t hash) const { __builtin_prefetch(&slot[hash & mask]); }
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

// A task that lost its path is found again by its project and id. The
// project is a number here, the place of the first project of its name, so
// that neither building nor asking hashes or compares a name.
struct Id_Key {
  uint32_t project = 0;
  int64_t id = 0;
  size_t hash() const {
    uint64_t z = uint64_t(id) + uint64_t(project) * 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return size_t(z ^ (z >> 31));
  }
};

// The index's entries not seen yet that have a non-zero id, by project and
// id: each key leads to its first entry in index order and `next` chains the
// entries of one key in that order. An entry once seen stays seen, so a
// lookup drops the seen entries at the head of its chain for good, and all
// lookups together walk each entry at most once.
//
// Ids are the numbers of a project's tasks, one after another, so the heads
// are mostly kept in a table by id from each project's lowest: no hashing,
// and 4 bytes an id where a hashed table takes 32 a key. Ids spread wider
// than twice the entries go to an open-addressing table whose slots hold
// their key, so that a probe reads no entry.
struct Id_Chains {
  static constexpr uint32_t none = UINT32_MAX;
  // ---- by id
  struct Range {
    int64_t low = 0;
    uint64_t span = 0;  // ids low .. low + span - 1; 0: none
    size_t at = 0;      // of the head of `low` in `heads`
  };
  std::vector<Range> ranges;  // by project number; empty when hashed
  std::vector<uint32_t> heads;
  // ---- hashed
  struct Slot {
    int64_t id = 0;
    uint32_t project = none;  // none: a free slot
    uint32_t head = none;
  };
  std::vector<Slot> slot;
  size_t mask = 0;

  std::vector<uint32_t> next;

  void prefetch(const Id_Key& key) const {
    if (ranges.empty()) __builtin_prefetch(&slot[key.hash() & mask]);
  }
  // The key's first entry not seen yet; null for a key without entries,
  // unless `add` (the hashed table then makes its slot).
  uint32_t* head(const Id_Key& key, bool add) {
    if (!ranges.empty()) {
      if (key.project >= ranges.size()) return nullptr;
      const Range& r = ranges[key.project];
      const uint64_t d = uint64_t(key.id) - uint64_t(r.low);
      return d < r.span ? &heads[r.at + d] : nullptr;
    }
    for (size_t at = key.hash() & mask;; at = (at + 1) & mask) {
      Slot& s = slot[at];
      if (s.project == none) {
        if (!add) return nullptr;
        s.id = key.id;
        s.project = key.project;
        return &s.head;
      }
      if (s.id == key.id && s.project == key.project) return &s.head;
    }
  }
};

Id_Chains id_chains(const std::vector<Indexed_Task>& entries, const std::vector<uint32_t>& first_of_name) {
  Id_Chains chains;
  chains.next.assign(entries.size(), Id_Chains::none);
  const auto wanted = [](const Indexed_Task& entry) { return entry.id != 0 && !entry.seen && !entry.replaced; };
  const auto key_of = [&](const Indexed_Task& entry) { return Id_Key{first_of_name[entry.project], entry.id}; };
  // Each project's lowest and highest id; by id when the table of all the
  // ranges holds at most twice as many heads as there are entries, and some.
  struct Bounds {
    int64_t low = INT64_MAX, high = INT64_MIN;
  };
  std::vector<Bounds> bounds(first_of_name.size());
  size_t keys = 0;
  for (const Indexed_Task& entry : entries) {
    if (!wanted(entry)) continue;
    ++keys;
    Bounds& b = bounds[first_of_name[entry.project]];
    b.low = std::min(b.low, entry.id);
    b.high = std::max(b.high, entry.id);
  }
  const uint64_t limit = 2 * uint64_t(keys) + 64;
  uint64_t total = 0;
  for (const Bounds& b : bounds) {
    if (b.low > b.high) continue;
    const uint64_t d = uint64_t(b.high) - uint64_t(b.low);  // exact: high >= low
    if (d >= limit || total + d + 1 > limit) {
      total = limit + 1;
      break;
    }
    total += d + 1;
  }
  if (total <= limit) {
    chains.ranges.resize(bounds.size());
    size_t at = 0;
    for (size_t q = 0; q < bounds.size(); ++q) {
      if (bounds[q].low > bounds[q].high) continue;
      const uint64_t span = uint64_t(bounds[q].high) - uint64_t(bounds[q].low) + 1;
      chains.ranges[q] = {bounds[q].low, span, at};
      at += size_t(span);
    }
    chains.heads.assign(at, Id_Chains::none);
  } else {
    size_t size = 16;
    while (size < keys * 2) size *= 2;
    chains.slot.assign(size, {});
    chains.mask = size - 1;
  }
  for (size_t i = entries.size(); i-- > 0;) {
    if (i >= prefetch_ahead && wanted(entries[i - prefetch_ahead]))
      chains.prefetch(key_of(entries[i - prefetch_ahead]));
    const Indexed_Task& entry = entries[i];
    if (!wanted(entry)) continue;
    uint32_t* head = chains.head(key_of(entry), true);
    chains.next[i] = *head;
    *head = uint32_t(i);
  }
  return chains;
}

// The first entry of the key not seen yet, marked seen; null when none.
Indexed_Task* id_chain_take(Id_Chains& chains, std::vector<Indexed_Task>& entries, const Id_Key& key) {
  uint32_t* head = chains.head(key, false);
  if (!head) return nullptr;
  uint32_t i = *head;
  while (i != Id_Chains::none && entries[i].seen) i = chains.next[i];
  *head = i == Id_Chains::none ? i : chains.next[i];
  if (i == Id_Chains::none) return nullptr;
  entries[i].seen = true;
  return &entries[i];
}

// The place of the first project of each project's name, and of a name.
struct Project_Numbers {
  std::vector<uint32_t> first_of_name;
  std::unordered_map<std::string_view, uint32_t> by_name;
  std::string_view last_name;
  uint32_t last = Id_Chains::none;

  explicit Project_Numbers(const Snapshot& snapshot) {
    first_of_name.reserve(snapshot.projects.size());
    by_name.reserve(snapshot.projects.size());
    for (size_t p = 0; p < snapshot.projects.size(); ++p)
      first_of_name.push_back(by_name.emplace(snapshot.projects[p].name, uint32_t(p)).first->second);
  }
  // Id_Chains::none for a name no project has. Traces come in project
  // order, so the last answer is asked first.
  [[gnu::always_inline]] uint32_t find(std::string_view name) {
    if (last != Id_Chains::none && same_text(name, last_name)) return last;
    return find_among(name);
  }
  [[gnu::noinline]] uint32_t find_among(std::string_view name) {
    const auto it = by_name.find(name);
    if (it == by_name.end()) return Id_Chains::none;
    last_name = it->first;
    return last = it->second;
  }
};

// A trace not found by its path, as the search by project and id asks about
// it.
struct Lost_Trace {
  const Task_Trace* trace = nullptr;
  int64_t id = 0;
  uint32_t project = 0;  // by `Project_Numbers`
  uint8_t status = 0;    // by `Status_Numbers::find`
};

}  // namespace

Task_Changes task_changes_compare(const std::vector<Task_Trace>& baseline, const Snapshot& snapshot,
                                  std::span<const uint8_t> skip) {
  size_t count = 0;
  for (size_t p = 0; p < snapshot.projects.size(); ++p)
    if (p >= skip.size() || !skip[p]) count += snapshot.projects[p].tasks.size();
  // The index keeps the snapshot's order, so `added` comes out in task order.
  // What the later passes ask of a task is read here, in one walk over the
  // task records in the order they lie in memory.
  std::vector<Indexed_Task> entries;
  std::vector<const Task*> records;  // for a status compared as text
  std::vector<size_t> path_hashes;
  entries.reserve(count);
  records.reserve(count);
  path_hashes.reserve(count);
  Status_Numbers statuses;
  for (size_t p = 0; p < snapshot.projects.size(); ++p) {
    if (p < skip.size() && skip[p]) continue;
    for (const Task& task : snapshot.projects[p].tasks) {
      entries.push_back({task.path, task.fields.id, uint32_t(p), statuses.number(task.fields.status), false, false});
      records.push_back(&task);
      path_hashes.push_back(text_hash(task.path));
    }
  }
  Slots by_path(count);
  for (size_t i = 0; i < count; ++i) {
    if (i + prefetch_ahead < count) by_path.prefetch(path_hashes[i + prefetch_ahead]);
    const size_t hash = path_hashes[i];
    uint64_t& s = by_path.find(hash, [&](uint32_t e) { return entries[e].path == entries[i].path; });
    if (s == 0) {
      s = Slots::make(hash, i);
      continue;
    }
    // A repeated path keeps the later task, in the place of the first.
    const uint32_t first = Slots::entry(s);
    entries[first] = entries[i];
    records[first] = records[i];
    entries[i].replaced = true;
  }
  // Whether the status of the entry `e` differs from `status`, which is
  // numbered `number` by `statuses.find`.
  const auto status_changed = [&](uint32_t e, std::string_view status, uint8_t number) {
    if (entries[e].status == Status_Numbers::other) return records[e]->fields.status != status;
    return number != entries[e].status;
  };

  // The traces are read once, in their order; the slot a trace's path
  // names is asked for a few traces ahead of its turn.
  Task_Changes changes;
  const size_t traces = baseline.size();
  std::vector<Lost_Trace> lost;
  lost.reserve(traces);  // a block never written costs nothing
  size_t ahead[prefetch_ahead];  // the path hashes of the traces next in turn
  for (size_t j = 0; j < traces && j < prefetch_ahead; ++j) {
    ahead[j] = text_hash(baseline[j].path);
    by_path.prefetch(ahead[j]);
  }
  for (size_t j = 0; j < traces; ++j) {
    const size_t hash = ahead[j % prefetch_ahead];
    if (j + prefetch_ahead < traces) {
      const size_t later = text_hash(baseline[j + prefetch_ahead].path);
      ahead[j % prefetch_ahead] = later;
      by_path.prefetch(later);
    }
    const Task_Trace& trace = baseline[j];
    const uint64_t s = by_path.find(hash, [&](uint32_t e) { return entries[e].path == trace.path; });
    if (s == 0) {
      lost.push_back({&trace, trace.id, 0, 0});
      continue;
    }
    const uint32_t e = Slots::entry(s);
    entries[e].seen = true;
    if (status_changed(e, trace.status, statuses.find(trace.status))) changes.changed.push_back(trace.path);
  }

  changes.relocated.reserve(lost.size());
  if (!lost.empty()) {
    // The lost traces' projects and statuses are numbered in a loop of their
    // own: in the loop above, which waits on the traces' paths, comparing
    // names as well kept the core from running ahead to the next traces,
    // and at thousands of traces that cost more than this second walk.
    Project_Numbers projects(snapshot);
    for (Lost_Trace& trace : lost) {
      trace.project = projects.find(trace.trace->project);
      trace.status = statuses.find(trace.trace->status);
    }
    Id_Chains chains = id_chains(entries, projects.first_of_name);
    for (size_t j = 0; j < lost.size(); ++j) {
      if (j + prefetch_ahead < lost.size()) {
        const Lost_Trace& later = lost[j + prefetch_ahead];
        chains.prefetch(Id_Key{later.project, later.id});
      }
      const Lost_Trace& trace = lost[j];
      const Id_Key key{trace.project, trace.id};
      Indexed_Task* found =
          key.id != 0 && key.project != Id_Chains::none ? id_chain_take(chains, entries, key) : nullptr;
      if (!found) {
        changes.removed.push_back(trace.trace->path);
        continue;
      }
      changes.relocated.emplace_back(trace.trace->path, found->path);
      if (status_changed(uint32_t(found - entries.data()), trace.trace->status, trace.status))
        changes.changed.push_back(found->path);
    }
  }
  for (const Indexed_Task& entry : entries)
    if (!entry.seen && !entry.replaced) changes.added.push_back(entry.path);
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
