#include "varnel/models/plan.h"

#include <algorithm>
#include <limits>

#include "varnel/store/handoff.h"

namespace varnel {

namespace {

constexpr int64_t unset = -1;

// The layer of every task reachable from `start` through blockers, memoised
// in `layer`. Depth first with an explicit stack, so a long chain cannot
// overflow the call stack; a relation back to a task still on the walk
// closes a cycle and is ignored, so a task whose every blocker closes one
// lands in layer 0.
void step_of(int64_t start, const Plan_Layout& layout, std::vector<int64_t>& layer, std::vector<char>& visiting) {
  if (layer[size_t(start)] != unset) return;
  struct Frame {
    int64_t task;
    size_t next;   // the next blocker to ask about
    int64_t best;  // the largest blocker layer so far; -1 for none
  };
  std::vector<Frame> stack;
  stack.push_back({start, 0, -1});
  visiting[size_t(start)] = 1;
  while (!stack.empty()) {
    Frame& top = stack.back();
    const std::vector<int64_t>& blockers = layout.blockers[size_t(top.task)];
    if (top.next < blockers.size()) {
      const int64_t b = blockers[top.next++];
      if (layer[size_t(b)] != unset) {
        top.best = std::max(top.best, layer[size_t(b)]);
      } else if (!visiting[size_t(b)]) {
        visiting[size_t(b)] = 1;
        stack.push_back({b, 0, -1});
      }
      continue;
    }
    const int64_t task = top.task, result = top.best + 1;
    stack.pop_back();
    visiting[size_t(task)] = 0;
    layer[size_t(task)] = result;
    if (!stack.empty()) stack.back().best = std::max(stack.back().best, result);
  }
}

// Later layers follow the earliest placed of their blockers; tasks that
// follow the same blocker keep list order.
void layers_order(Plan_Layout& layout, const std::vector<int64_t>& position) {
  const Plan_Rank none{std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()};
  std::vector<Plan_Rank> rank(layout.layer.size(), none);
  struct Keyed {
    Plan_Rank first;
    int64_t position;
    int64_t task;
  };
  std::vector<Keyed> keyed;
  for (size_t l = 0; l < layout.layers.size(); ++l) {
    std::vector<int64_t>& tasks = layout.layers[l];
    if (l > 0) {
      keyed.clear();
      for (int64_t t : tasks) {
        Plan_Rank first = none;
        for (int64_t b : layout.blockers[size_t(t)]) first = std::min(first, rank[size_t(b)]);
        keyed.push_back({first, position[size_t(t)], t});
      }
      std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.first != b.first ? a.first < b.first : a.position < b.position;
      });
      for (size_t i = 0; i < keyed.size(); ++i) tasks[i] = keyed[i].task;
    }
    for (size_t i = 0; i < tasks.size(); ++i) rank[size_t(tasks[i])] = {int64_t(l), int64_t(i)};
  }
}

int64_t chain_find(std::vector<int64_t>& parent, int64_t x) {
  int64_t root = x;
  while (parent[size_t(root)] != root) root = parent[size_t(root)];
  while (parent[size_t(x)] != root) {
    int64_t next = parent[size_t(x)];
    parent[size_t(x)] = root;
    x = next;
  }
  return root;
}

// Calls `visit` for every task of the layout in plan order: layers, then loose.
template <typename Visit>
void layout_walk(const Plan_Layout& layout, Visit visit) {
  for (const std::vector<int64_t>& tasks : layout.layers)
    for (int64_t t : tasks) visit(t);
  for (int64_t t : layout.loose) visit(t);
}

// Which ids are picked, asked once for each task of the layout: a table
// over the ids' range when that range is narrow, as a project's numbers
// are, else the ids sorted.
struct Id_Set {
  int64_t low = 0;
  std::vector<char> table;      // by id - low
  std::vector<int64_t> sorted;  // when the range is too wide for a table
};

Id_Set id_set_make(std::span<const int64_t> ids) {
  Id_Set set;
  if (ids.empty()) return set;
  const auto [low, high] = std::minmax_element(ids.begin(), ids.end());
  // Unsigned, so that the range from the most negative id to the most
  // positive one is still exact.
  const uint64_t range = uint64_t(*high) - uint64_t(*low);
  if (range < 4 * uint64_t(ids.size()) + 256) {
    set.low = *low;
    set.table.assign(size_t(range) + 1, 0);
    for (int64_t id : ids) set.table[size_t(uint64_t(id) - uint64_t(set.low))] = 1;
  } else {
    set.sorted.assign(ids.begin(), ids.end());
    std::sort(set.sorted.begin(), set.sorted.end());
  }
  return set;
}

bool id_set_has(const Id_Set& set, int64_t id) {
  if (set.table.empty()) return std::binary_search(set.sorted.begin(), set.sorted.end(), id);
  const uint64_t at = uint64_t(id) - uint64_t(set.low);
  return at < set.table.size() && set.table[size_t(at)];
}

// The phase of each entry of a plan order and the ids it waits on, built
// entry by entry, the waits of every entry side by side in one array:
// entry i's lie from wait_end[i - 1] (0 for the first) up to wait_end[i].
// Entries and phases are counted in 32 bits: at thousands of tasks these
// arrays no longer stay in the cache, and narrower ones cost fewer reads
// from memory.
struct Steps_Flat {
  static constexpr uint32_t none = UINT32_MAX;
  std::vector<uint32_t> phase;
  std::vector<int64_t> waits;
  std::vector<uint32_t> wait_end;
  std::vector<uint32_t> entry;  // task index -> its first entry, `none` before it has one

  std::span<const int64_t> waits_of(size_t i) const {
    const size_t first = i ? wait_end[i - 1] : 0;
    return std::span<const int64_t>(waits).subspan(first, wait_end[i] - first);
  }
};

Steps_Flat steps_make(const Plan_Layout& layout, size_t entries) {
  Steps_Flat steps;
  steps.phase.reserve(entries);
  steps.wait_end.reserve(entries);
  steps.waits.reserve(entries);
  steps.entry.assign(layout.layer.size(), Steps_Flat::none);
  return steps;
}

// Adds `task` as the next entry. It waits on those of its blockers that are
// earlier entries; `id_of(task, entry)` is the id of one of them.
template <typename Id_Of>
void steps_add(Steps_Flat& steps, const Plan_Layout& layout, int64_t task, Id_Of id_of) {
  const size_t i = steps.phase.size(), first = steps.waits.size();
  uint32_t phase = 1;
  for (int64_t b : plan_blockers(layout, task)) {
    const uint32_t j = steps.entry[size_t(b)];
    if (j == Steps_Flat::none) continue;  // not picked, or later in the order (a cycle)
    steps.waits.push_back(id_of(b, j));
    phase = std::max(phase, steps.phase[j] + 1);
  }
  std::sort(steps.waits.begin() + ptrdiff_t(first), steps.waits.end());
  steps.phase.push_back(phase);
  steps.wait_end.push_back(uint32_t(steps.waits.size()));
  if (steps.entry[size_t(task)] == Steps_Flat::none) steps.entry[size_t(task)] = uint32_t(i);
}

// What a line of the plan text shows of its task, read from the task's
// record in the one walk that picks it.
struct Line_Task {
  int64_t id = 0;
  std::string_view label;
  std::string_view path;
};

// What every line of a plan text shares: the keys its paths are made
// with, and the start of every line up to the task's number, made once.
struct Line_Parts {
  Handoff_Keys keys;
  std::string head;  // "\n- /varnel-start [project ]"
};

Line_Parts line_parts(const Store_State& state) {
  Line_Parts parts{handoff_keys(state), "\n- "};
  handoff_command_head_write(parts.head, parts.keys.project);
  return parts;
}

// The bytes `line` appends, or more: the path stands for its key, which is
// at most as long for a path inside the root, as a task's is. Were a key
// longer, the text would only grow past the size reserved.
size_t line_size(const Line_Parts& parts, const Line_Task& task, std::span<const int64_t> waits) {
  size_t size = parts.head.size() + decimal_size(task.id, 4) + 2 + task.label.size() + 2 + task.path.size() + 1;
  if (waits.empty()) return size;
  size += 8;
  for (size_t i = 0; i < waits.size(); ++i) size += (i > 0 ? 2 : 0) + decimal_size(waits[i]);
  return size;
}

// "- /varnel-start [project ]NNNN (label, path)[, after N, N]" on a line of
// its own. A plan text is thousands of these: each is written in as few
// appends as its parts allow.
void line(std::string& out, const Line_Parts& parts, const Line_Task& task, std::span<const int64_t> waits) {
  out += parts.head;
  decimal_write(out, task.id, 4);
  out += " (";
  out += task.label;
  out += ", ";
  connections_path_key_append(out, parts.keys.roots, task.path);
  if (waits.empty()) {
    out += ')';
    return;
  }
  out += "), after ";
  for (size_t i = 0; i < waits.size(); ++i) {
    if (i > 0) out += ", ";
    decimal_write(out, waits[i]);
  }
}

}  // namespace

std::span<const int64_t> plan_blockers(const Plan_Layout& layout, int64_t task) {
  if (task < 0 || size_t(task) >= layout.blockers.size()) return {};
  return layout.blockers[size_t(task)];
}

Plan_Layout plan_layout(const Connections& connections, const Snapshot& snapshot, int64_t project,
                        std::span<const int64_t> open) {
  Plan_Layout layout;
  const size_t count = snapshot.projects[size_t(project)].tasks.size();
  layout.blockers.resize(count);
  layout.layer.assign(count, unset);
  std::vector<int64_t> position(count, unset);
  for (size_t i = 0; i < open.size(); ++i) position[size_t(open[i])] = int64_t(i);

  std::vector<char> blocking(count, 0);
  for (int64_t t : open) {
    const Task_Links* links = connections.built ? connections_links(connections, snapshot, {project, t}) : nullptr;
    if (!links) continue;
    for (Task_Ref ref : links->blocked_by) {
      const int64_t b = ref.task;
      if (ref.project != project || b == t || b < 0 || size_t(b) >= count || position[size_t(b)] == unset) continue;
      layout.blockers[size_t(t)].push_back(b);
      blocking[size_t(b)] = 1;
    }
  }

  std::vector<char> visiting(count, 0);
  int64_t layer_count = 0;
  for (int64_t t : open) {
    if (layout.blockers[size_t(t)].empty() && !blocking[size_t(t)]) {
      layout.loose.push_back(t);
      continue;
    }
    step_of(t, layout, layout.layer, visiting);
    layer_count = std::max(layer_count, layout.layer[size_t(t)] + 1);
  }
  layout.layers.resize(size_t(layer_count));
  for (int64_t t : open)
    if (layout.layer[size_t(t)] != unset) layout.layers[size_t(layout.layer[size_t(t)])].push_back(t);
  layers_order(layout, position);
  return layout;
}

std::vector<std::vector<int64_t>> plan_chains(const Plan_Layout& layout) {
  // Union-find with path compression and union by size: which chain a task
  // joins and the chain order do not depend on which task becomes the root.
  std::vector<int64_t> parent(layout.layer.size());
  std::vector<int64_t> size(layout.layer.size(), 1);
  for (size_t i = 0; i < parent.size(); ++i) parent[i] = int64_t(i);
  for (const std::vector<int64_t>& tasks : layout.layers) {
    for (int64_t t : tasks) {
      for (int64_t b : layout.blockers[size_t(t)]) {
        int64_t rt = chain_find(parent, t), rb = chain_find(parent, b);
        if (rt == rb) continue;
        if (size[size_t(rt)] > size[size_t(rb)]) std::swap(rt, rb);
        parent[size_t(rt)] = rb;
        size[size_t(rb)] += size[size_t(rt)];
      }
    }
  }
  std::vector<std::vector<int64_t>> chains;
  std::vector<int64_t> chain_of(layout.layer.size(), unset);
  for (const std::vector<int64_t>& tasks : layout.layers) {
    for (int64_t t : tasks) {
      const int64_t root = chain_find(parent, t);
      if (chain_of[size_t(root)] == unset) {
        chain_of[size_t(root)] = int64_t(chains.size());
        chains.emplace_back();
      }
      chains[size_t(chain_of[size_t(root)])].push_back(t);
    }
  }
  return chains;
}

Plan_Chain_Info plan_chain(const Plan_Layout& layout, std::span<const int64_t> chain) {
  Plan_Chain_Info info;
  for (int64_t t : chain) {
    const int64_t l = layout.layer[size_t(t)];
    info.steps = std::max(info.steps, l + 1);
    if (l == 0) info.first_step.push_back(t);
  }
  // A chain lists its tasks layer by layer, and layer 0 in layer order.
  return info;
}

std::vector<int64_t> plan_ordered(const Plan_Layout& layout, const Project& project, std::span<const int64_t> ids) {
  const Id_Set picked = id_set_make(ids);
  std::vector<int64_t> ordered;
  ordered.reserve(ids.size());
  layout_walk(layout, [&](int64_t t) {
    if (id_set_has(picked, project.tasks[size_t(t)].fields.id)) ordered.push_back(t);
  });
  return ordered;
}

std::vector<Plan_Step> plan_steps(const Plan_Layout& layout, const Project& project,
                                  std::span<const int64_t> ordered) {
  Steps_Flat flat = steps_make(layout, ordered.size());
  std::vector<Plan_Step> steps(ordered.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    steps_add(flat, layout, ordered[i], [&](int64_t task, uint32_t) { return project.tasks[size_t(task)].fields.id; });
    const std::span<const int64_t> waits = flat.waits_of(i);
    steps[i].phase = flat.phase[i];
    steps[i].waits.assign(waits.begin(), waits.end());
  }
  return steps;
}

std::span<const int64_t> plan_ids_for(const Plan& plan, std::string_view project_name) {
  if (plan.project != project_name) return {};
  return plan.ids;
}

void plan_set(Store_State& state, Plan& plan, std::string_view project_name, std::span<const int64_t> ids) {
  if (plan.project != project_name) plan.project = clone_string(project_name);
  plan.ids.assign(ids.begin(), ids.end());
  state.rebuild = true;
}

Plan_Text plan_text_build(const Store_State& state, const Plan& plan, const Plan_Layout& layout) {
  Plan_Text out;
  const Snapshot& snapshot = state.snapshot;
  if (state.selected_project < 0 || size_t(state.selected_project) >= snapshot.projects.size()) return out;
  const Project& project = snapshot.projects[size_t(state.selected_project)];
  // One walk in plan order reads all the text needs of each picked task,
  // works out its phase and waits and sizes its line, so that each task
  // record is visited once and what the walk keeps is read once more, to
  // write the text: at thousands of tasks these no longer stay in the
  // cache from one pass to the next.
  const std::span<const int64_t> picks = plan_ids_for(plan, project.name);
  const Id_Set picked = id_set_make(picks);
  const Line_Parts parts = line_parts(state);
  std::vector<Line_Task> tasks;
  tasks.reserve(picks.size());
  Steps_Flat steps = steps_make(layout, picks.size());
  // A plan of thousands of tasks is megabytes of text: sized once, it is
  // neither copied as it grows nor spread over ever larger fresh buffers.
  size_t lines_size = 0;
  layout_walk(layout, [&](int64_t t) {
    const Task& task = project.tasks[size_t(t)];
    if (task.is_goal || !id_set_has(picked, task.fields.id)) return;  // goals are not handed to agents
    tasks.push_back({task.fields.id, task.label, task.path});
    steps_add(steps, layout, t, [&](int64_t, uint32_t entry) { return tasks[entry].id; });
    lines_size += line_size(parts, tasks.back(), steps.waits_of(tasks.size() - 1));
  });
  if (tasks.empty()) return out;
  int64_t phases = 0;
  for (uint32_t p : steps.phase) phases = std::max(phases, int64_t(p));
  const int64_t n = int64_t(tasks.size());
  const std::string command(handoff_start_command);
  std::string& text = out.text;
  if (n == 1) {
    text = "Run " + command + " for this task, then commit:\n";
    line(text, parts, tasks[0], steps.waits_of(0));
  } else if (phases <= 1) {
    text = "These " + std::to_string(n) + " tasks do not wait on each other, so they can run in parallel. Run " +
           command + " for each, in its own session:\n";
    text.reserve(text.size() + lines_size);
    for (size_t i = 0; i < tasks.size(); ++i) line(text, parts, tasks[i], steps.waits_of(i));
  } else {
    text = "Work through these " + std::to_string(n) + " tasks in " + std::to_string(phases) + " phases with " +
           command +
           ". Tasks in one phase do not wait on each other and can run in parallel; start a phase only when "
           "every task before it is done and committed.\n";
    // The entries of each phase, in plan order, gathered in one walk into
    // one array: phase p holds by_phase[begin[p - 1]] up to by_phase[begin[p]]
    // (begin[0] is 0), as the walk leaves `begin`.
    std::vector<uint32_t> begin(size_t(phases) + 1, 0);
    for (uint32_t p : steps.phase) ++begin[p];
    uint32_t total = 0;
    for (uint32_t& b : begin) {
      const uint32_t count = b;
      b = total;
      total += count;
    }
    std::vector<uint32_t> by_phase(steps.phase.size());
    for (size_t i = 0; i < steps.phase.size(); ++i) by_phase[begin[steps.phase[i]]++] = uint32_t(i);
    constexpr std::string_view phase_word = "\nPhase ", parallel = ", in parallel";
    size_t size = text.size() + lines_size;
    for (int64_t p = 1; p <= phases; ++p) {
      const size_t entries = begin[size_t(p)] - begin[size_t(p) - 1];
      if (entries > 0) size += phase_word.size() + decimal_size(p) + (entries >= 2 ? parallel.size() : 0) + 1;
    }
    text.reserve(size);
    for (int64_t p = 1; p <= phases; ++p) {
      const size_t first = begin[size_t(p) - 1], end = begin[size_t(p)];
      if (first == end) continue;
      text += phase_word;
      decimal_write(text, p);
      if (end - first >= 2) text += parallel;
      for (size_t e = first; e < end; ++e) line(text, parts, tasks[by_phase[e]], steps.waits_of(by_phase[e]));
      text += '\n';
    }
    text.pop_back();
  }
  out.count = n;
  out.status = n == 1 ? "Copied plan for 1 task" : "Copied plan for " + std::to_string(n) + " tasks";
  return out;
}

}  // namespace varnel
