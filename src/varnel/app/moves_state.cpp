#include "varnel/app/moves_state.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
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

namespace {

// A project's keys as discovery made them, or made here for a project made
// otherwise into `local`.
const Change_Keys& change_keys_for(const Project& project, Change_Keys& local) {
  if (change_keys_follow(project)) return project.change_keys;
  local = change_keys_of(project.tasks);
  return local;
}

}  // namespace

Task_Traces task_traces(const Snapshot& snapshot, std::span<const uint8_t> skip) {
  Task_Traces out;
  size_t count = 0, text = 0;
  for (size_t p = 0; p < snapshot.projects.size(); ++p) {
    if (p < skip.size() && skip[p]) continue;
    const Project& project = snapshot.projects[p];
    count += project.tasks.size();
    if (project.change_keys.made) text += project.change_keys.paths.size();
  }
  out.traces.reserve(count);
  out.paths.reserve(text);
  absl::flat_hash_map<std::string, uint32_t> statuses;
  std::vector<uint32_t> numbers;  // of the project's statuses among `out.statuses`
  for (size_t p = 0; p < snapshot.projects.size(); ++p) {
    if (p < skip.size() && skip[p]) continue;
    const Project& project = snapshot.projects[p];
    Change_Keys local;
    const Change_Keys& keys = change_keys_for(project, local);
    const uint32_t number = uint32_t(out.projects.size());
    out.projects.push_back(clone_string(project.name));
    numbers.clear();
    for (const std::string& status : keys.statuses) {
      const auto [it, added] = statuses.try_emplace(status, uint32_t(out.statuses.size()));
      if (added) out.statuses.push_back(clone_string(status));
      numbers.push_back(it->second);
    }
    const uint64_t base = out.paths.size();
    out.paths += keys.paths;
    for (const Change_Key& key : keys.keys)
      out.traces.push_back({key.path_hash, key.id, base + key.path_end, number, numbers[key.status]});
  }
  return out;
}

namespace {

// How many items ahead a loop asks for the table slot it will probe: far
// enough that the line arrives from the outer caches while the items in
// between are handled, near enough that what it asked for is still there.
constexpr size_t prefetch_ahead = 16;

// One task of the snapshot as the comparison sees it, 32 bytes, so that two
// share a cache line: a reload that renamed ten thousand files visits them
// in the baseline's order, and what it visits then must come from the outer
// caches as little as it can.
struct Indexed_Task {
  std::string_view path;
  int64_t id = 0;
  uint32_t project = 0;  // the project's place in the snapshot
  uint32_t status = 0;   // by `Status_Numbers`
};
static_assert(sizeof(Indexed_Task) == 32);

// What became of an entry, by its place.
enum : uint8_t {
  entry_seen = 1,
  entry_replaced = 2,  // its path is listed again later; the first entry took the later task
};

// The statuses of the snapshot's tasks, numbered, so that a status is
// compared as a number: a project's keys name theirs by number already, and
// the traces theirs, so a name is looked up once per project or table, not
// once per task.
struct Status_Numbers {
  static constexpr uint32_t absent = UINT32_MAX;  // no task of the snapshot has it
  absl::flat_hash_map<std::string_view, uint32_t> numbers;
  std::string_view last_name;
  uint32_t last = absent;

  uint32_t number(std::string_view status) {
    if (last != absent && status == last_name) return last;
    last_name = status;
    return last = numbers.try_emplace(status, uint32_t(numbers.size())).first->second;
  }
  uint32_t find(std::string_view status) const {
    const auto it = numbers.find(status);
    return it == numbers.end() ? absent : it->second;
  }
};

// A path with the hash discovery made of it, as the table of entries is
// asked: that hash is taken as it stands instead of reading the text again.
struct Hashed_Path {
  uint64_t hash = 0;
  std::string_view path;
};

// The table of entries holds each entry's index alone, 4 bytes, and finds
// an entry by its path: a reload that renamed every file asks it once per
// task, and a table that held the paths' views and hashes, eight times as
// large, would come from the outer caches at every lookup. Where the
// table's 7 bits of a hash agree, the entry's whole hash is compared before
// its path, so that a lookup of a renamed file reads no entry.
struct Entry_Paths {
  const std::vector<Indexed_Task>* entries = nullptr;
  const std::vector<uint64_t>* hashes = nullptr;  // of the entries' paths
};

struct Entry_Path_Hash {
  using is_transparent = void;
  Entry_Paths of;
  size_t operator()(const Hashed_Path& p) const { return size_t(p.hash); }
  size_t operator()(uint32_t e) const { return size_t((*of.hashes)[e]); }
};

struct Entry_Path_Eq {
  using is_transparent = void;
  Entry_Paths of;
  bool operator()(uint32_t a, uint32_t b) const { return a == b; }
  bool operator()(const Hashed_Path& p, uint32_t e) const {
    return (*of.hashes)[e] == p.hash && (*of.entries)[e].path == p.path;
  }
  bool operator()(uint32_t e, const Hashed_Path& p) const { return (*this)(p, e); }
};

using Path_Entries = absl::flat_hash_set<uint32_t, Entry_Path_Hash, Entry_Path_Eq>;

// Asks for the table's memory that a lookup of the hash will read.
void prefetch_path(const Path_Entries& table, uint64_t hash) { table.prefetch(Hashed_Path{hash, {}}); }

// A task that lost its path is found again by its project and id. The
// project is a number here, the place of the first project of its name, so
// that neither building nor asking hashes or compares a name.
struct Id_Key {
  uint32_t project = 0;
  int64_t id = 0;
  bool operator==(const Id_Key&) const = default;
  template <typename H>
  friend H AbslHashValue(H h, const Id_Key& k) {
    return H::combine(std::move(h), k.project, k.id);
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
// and 4 bytes an id where a hashed table takes 24 a key. Ids spread wider
// than twice the entries go to a hashed table.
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
  absl::flat_hash_map<Id_Key, uint32_t> hashed;

  std::vector<uint32_t> next;

  void prefetch(const Id_Key& key) const {
    if (ranges.empty()) hashed.prefetch(key);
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
    return hashed_head(key, add);
  }
  // Kept out of `head`, so that the lookup by id stays small enough to be
  // made in place. The pointer lives until the next key is added.
  [[gnu::noinline]] uint32_t* hashed_head(const Id_Key& key, bool add) {
    if (add) return &hashed.try_emplace(key, none).first->second;
    const auto at = hashed.find(key);
    return at == hashed.end() ? nullptr : &at->second;
  }
};

Id_Chains id_chains(const std::vector<Indexed_Task>& entries, const std::vector<uint8_t>& marks,
                    const std::vector<uint32_t>& first_of_name) {
  Id_Chains chains;
  chains.next.assign(entries.size(), Id_Chains::none);
  const auto wanted = [&](size_t i) { return entries[i].id != 0 && marks[i] == 0; };
  const auto key_of = [&](const Indexed_Task& entry) { return Id_Key{first_of_name[entry.project], entry.id}; };
  // Each project's lowest and highest id; by id when the table of all the
  // ranges holds at most twice as many heads as there are entries, and some.
  struct Bounds {
    int64_t low = INT64_MAX, high = INT64_MIN;
  };
  std::vector<Bounds> bounds(first_of_name.size());
  size_t keys = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!wanted(i)) continue;
    ++keys;
    const Indexed_Task& entry = entries[i];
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
    chains.hashed.reserve(keys);
  }
  for (size_t i = entries.size(); i-- > 0;) {
    if (i >= prefetch_ahead && wanted(i - prefetch_ahead)) chains.prefetch(key_of(entries[i - prefetch_ahead]));
    if (!wanted(i)) continue;
    uint32_t* head = chains.head(key_of(entries[i]), true);
    chains.next[i] = *head;
    *head = uint32_t(i);
  }
  return chains;
}

// The first entry of the key not seen yet, marked seen; none when none.
uint32_t id_chain_take(Id_Chains& chains, std::vector<uint8_t>& marks, const Id_Key& key) {
  uint32_t* head = chains.head(key, false);
  if (!head) return Id_Chains::none;
  uint32_t i = *head;
  while (i != Id_Chains::none && marks[i] & entry_seen) i = chains.next[i];
  *head = i == Id_Chains::none ? i : chains.next[i];
  if (i != Id_Chains::none) marks[i] |= entry_seen;
  return i;
}

// The place of the first project of each project's name.
struct Project_Numbers {
  std::vector<uint32_t> first_of_name;
  absl::flat_hash_map<std::string_view, uint32_t> by_name;

  explicit Project_Numbers(const Snapshot& snapshot) {
    first_of_name.reserve(snapshot.projects.size());
    by_name.reserve(snapshot.projects.size());
    for (size_t p = 0; p < snapshot.projects.size(); ++p)
      first_of_name.push_back(by_name.emplace(snapshot.projects[p].name, uint32_t(p)).first->second);
  }
  // Id_Chains::none for a name no project has.
  uint32_t find(std::string_view name) const {
    const auto it = by_name.find(name);
    return it == by_name.end() ? Id_Chains::none : it->second;
  }
};

}  // namespace

Task_Changes task_changes_compare(const Task_Traces& baseline, const Snapshot& snapshot,
                                  std::span<const uint8_t> skip) {
  size_t count = 0;
  for (size_t p = 0; p < snapshot.projects.size(); ++p)
    if (p >= skip.size() || !skip[p]) count += snapshot.projects[p].tasks.size();
  // The index keeps the snapshot's order, so `added` comes out in task order.
  // What the later passes ask of a task is read here, from the keys
  // discovery made, which lie one after another, in the same walk that
  // files each path in the table.
  std::vector<Indexed_Task> entries;
  entries.reserve(count);
  std::vector<uint8_t> marks(count, 0);
  std::vector<uint64_t> hashes;
  hashes.reserve(count);
  const Entry_Paths of{&entries, &hashes};
  Path_Entries by_path(0, Entry_Path_Hash{of}, Entry_Path_Eq{of});
  by_path.reserve(count);
  const auto file = [&](size_t i, uint64_t hash) {
    hashes.push_back(hash);
    bool added = false;
    const uint32_t first = *by_path.lazy_emplace(Hashed_Path{hash, entries[i].path}, [&](const auto& make) {
      added = true;
      make(uint32_t(i));
    });
    if (added) return;
    // A repeated path keeps the later task, in the place of the first.
    entries[first] = entries[i];
    marks[i] = entry_replaced;
  };
  Status_Numbers statuses;
  std::vector<uint32_t> numbers;  // of a project's statuses
  for (size_t p = 0; p < snapshot.projects.size(); ++p) {
    if (p < skip.size() && skip[p]) continue;
    const Project& project = snapshot.projects[p];
    if (!project.change_keys.made || project.change_keys.keys.size() != project.tasks.size()) {
      // The changes view the tasks' own paths: keys made here would be
      // gone when they are read.
      for (const Task& task : project.tasks) {
        entries.push_back({task.path, task.fields.id, uint32_t(p), statuses.number(task.fields.status)});
        file(entries.size() - 1, change_path_hash(task.path));
      }
      continue;
    }
    const Change_Keys& keys = project.change_keys;
    numbers.clear();
    for (const std::string& status : keys.statuses) numbers.push_back(statuses.number(status));
    const char* text = keys.paths.data();
    const Change_Key* key = keys.keys.data();
    const size_t n = keys.keys.size();
    uint64_t begin = 0;
    for (size_t k = 0; k < n; ++k) {
      if (k + prefetch_ahead < n) prefetch_path(by_path, key[k + prefetch_ahead].path_hash);
      entries.push_back({std::string_view(text + begin, size_t(key[k].path_end - begin)), key[k].id, uint32_t(p),
                         numbers[key[k].status]});
      begin = key[k].path_end;
      file(entries.size() - 1, key[k].path_hash);
    }
  }
  // The traces' statuses by the snapshot's numbers; one no task has now
  // differs from every task's.
  std::vector<uint32_t> trace_status(baseline.statuses.size());
  for (size_t k = 0; k < baseline.statuses.size(); ++k) trace_status[k] = statuses.find(baseline.statuses[k]);

  // The traces are read once, in their order; the slot a trace's path
  // names is asked for a few traces ahead of its turn.
  Task_Changes changes;
  const size_t traces = baseline.size();
  const Task_Trace* trace_at = baseline.traces.data();
  const char* trace_text = baseline.paths.data();
  std::vector<uint32_t> lost;
  lost.reserve(traces);  // a block never written costs nothing
  for (size_t j = 0; j < traces && j < prefetch_ahead; ++j) prefetch_path(by_path, trace_at[j].path_hash);
  uint64_t begin = 0;
  for (size_t j = 0; j < traces; ++j) {
    if (j + prefetch_ahead < traces) prefetch_path(by_path, trace_at[j + prefetch_ahead].path_hash);
    const Task_Trace& trace = trace_at[j];
    const std::string_view path(trace_text + begin, size_t(trace.path_end - begin));
    begin = trace.path_end;
    const auto found = by_path.find(Hashed_Path{trace.path_hash, path});
    if (found == by_path.end()) {
      lost.push_back(uint32_t(j));
      continue;
    }
    const uint32_t e = *found;
    marks[e] |= entry_seen;
    if (entries[e].status != trace_status[trace.status]) changes.changed.push_back(path);
  }

  changes.relocated.reserve(lost.size());
  if (!lost.empty()) {
    const Project_Numbers projects(snapshot);
    std::vector<uint32_t> trace_project(baseline.projects.size());
    for (size_t k = 0; k < baseline.projects.size(); ++k) trace_project[k] = projects.find(baseline.projects[k]);
    Id_Chains chains = id_chains(entries, marks, projects.first_of_name);
    for (size_t l = 0; l < lost.size(); ++l) {
      if (l + prefetch_ahead < lost.size()) {
        const Task_Trace& later = trace_at[lost[l + prefetch_ahead]];
        chains.prefetch(Id_Key{trace_project[later.project], later.id});
      }
      const Task_Trace& trace = trace_at[lost[l]];
      const Id_Key key{trace_project[trace.project], trace.id};
      const uint32_t found =
          key.id != 0 && key.project != Id_Chains::none ? id_chain_take(chains, marks, key) : Id_Chains::none;
      const std::string_view path = baseline.path(lost[l]);
      if (found == Id_Chains::none) {
        changes.removed.push_back(path);
        continue;
      }
      changes.relocated.emplace_back(path, entries[found].path);
      if (entries[found].status != trace_status[trace.status]) changes.changed.push_back(entries[found].path);
    }
  }
  for (size_t i = 0; i < count; ++i)
    if (marks[i] == 0) changes.added.push_back(entries[i].path);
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

void moves_baseline_clear(Moves& moves) { moves.baseline = {}; }

void moves_destroy(Moves& moves) {
  moves.places.clear();
  moves.active.clear();
  moves.changed.clear();
  moves.tint_next.clear();
  moves.tinted.clear();
  moves.baseline = {};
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
