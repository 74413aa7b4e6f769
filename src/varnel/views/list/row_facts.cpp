#include "varnel/views/list/row_facts.h"

#include <string>

#include <algorithm>

#include "ui/element.h"
#include "ui/scroll.h"
#include "varnel/store/archive.h"

namespace varnel {

namespace {

int64_t row_facts_memory_id() {
  return int64_t(ui::id_mix(ui::element_key_hash("row-facts") + 0x9E3779B97F4A7C15ull));
}

struct Archive_Count_Memory {
  uint64_t serial = 0, links_serial = 0;
  bool links_built = false, mentions_read = false;
  int64_t project = -1;
  std::string today;
  int64_t count = 0;
};

}  // namespace

int64_t archive_moving_count(ui::Context* ctx, const Connections& connections, const Snapshot& snapshot,
                             int64_t project, std::string_view today) {
  const int64_t id = int64_t(ui::id_mix(ui::element_key_hash("archive-count") + 0x9E3779B97F4A7C15ull));
  Archive_Count_Memory& m = ui::context_view_memory<Archive_Count_Memory>(ctx, id);
  const bool kept = snapshot.serial != 0 && m.serial == snapshot.serial && m.links_serial == connections.serial &&
                    m.links_built == connections.built && m.mentions_read == connections.mentions_read &&
                    m.project == project && m.today == today;
  if (kept) return m.count;
  m = {snapshot.serial, connections.serial, connections.built, connections.mentions_read, project,
       std::string(today), int64_t(archive_candidates(connections, snapshot, project, today).moving.size())};
  return m.count;
}

namespace {

// Where each task of `project` (the snapshot's `p`th) was in the memory's
// project, as the snapshot's lineage says: -1 for a task read anew; empty
// when the lineage does not reach back to the memory's snapshot.
std::vector<int64_t> tasks_before(const Row_Facts_Memory& m, const Snapshot& snapshot, size_t p, size_t n,
                                  const Snapshot_Lineage& lineage) {
  std::vector<int64_t> from;
  if (snapshot.serial == 0 || lineage.to != snapshot.serial || lineage.from == 0 || lineage.from != m.serial ||
      m.project < 0 || p >= lineage.taken.size())
    return from;
  if (lineage.taken[p] >= 0) {
    if (lineage.taken[p] != m.project || m.task_count != n) return from;
    from.resize(n);
    for (size_t k = 0; k < n; ++k) from[k] = int64_t(k);
    return from;
  }
  if (p >= lineage.origins.size() || lineage.origins[p].tasks.size() != n) return from;
  from.assign(n, -1);
  const std::vector<Task_Ref>& origins = lineage.origins[p].tasks;
  for (size_t k = 0; k < n; ++k)
    if (origins[k].project == m.project && origins[k].task >= 0 && size_t(origins[k].task) < m.task_count)
      from[k] = origins[k].task;
  return from;
}

}  // namespace

Row_Facts_Memory& row_facts_memory(ui::Context* ctx, const Snapshot& snapshot, const Project& project,
                                   const Snapshot_Lineage& lineage) {
  Row_Facts_Memory& m = ui::context_view_memory<Row_Facts_Memory>(ctx, row_facts_memory_id());
  const size_t n = project.tasks.size();
  const bool same_tasks = m.tasks == project.tasks.data() && m.task_count == n;
  const bool kept = same_tasks && ((snapshot.serial != 0 && m.serial == snapshot.serial) || m.frame + 1 >= ctx->frame);
  size_t p = snapshot.projects.size();
  if (!snapshot.projects.empty() && &project >= snapshot.projects.data() &&
      &project < snapshot.projects.data() + snapshot.projects.size())
    p = size_t(&project - snapshot.projects.data());
  if (!kept) {
    // A task taken over keeps its title and path: its line counts and move
    // key stand.
    const std::vector<int64_t> from =
        m.renderer == ctx->renderer ? tasks_before(m, snapshot, p, n, lineage) : std::vector<int64_t>{};
    if (!from.empty()) {
      std::vector<uint8_t> known(n, 0);
      std::vector<uint64_t> keys(std::max(n, m.move_keys.size()));
      std::vector<uint8_t> keyed(n, 0);
      // A task taken over reads as it did, so its facts stand but for whether
      // it waits, which a change to a task of its blockers' ids may change:
      // those read anew, those gone. The first task of an id is its blocker,
      // so that stands only where the tasks kept their order.
      const bool ids_known = m.ids.size() == m.task_count;
      std::vector<int64_t> ids(ids_known ? n : 0);
      std::vector<uint64_t> waits_on(n, 0);
      std::vector<Row_Height_Facts> facts(n);
      std::vector<uint8_t> reached(ids_known ? m.task_count : 0, 0);
      uint64_t changed = 0;
      bool in_order = true;
      int64_t last = -1;
      for (size_t k = 0; k < n; ++k) {
        const int64_t was = from[k];
        if (was < 0) {
          if (ids_known) changed |= row_id_mark(ids[k] = project.tasks[k].fields.id);
          continue;
        }
        in_order = in_order && was > last;
        last = was;
        if (ids_known) {
          ids[k] = m.ids[size_t(was)];
          reached[size_t(was)] = 1;
        }
        if (size_t(was) < m.keyed.size() && m.keyed[size_t(was)]) {
          keys[k] = m.move_keys[size_t(was)];
          keyed[k] = 1;
        }
        if (!m.known[size_t(was)]) continue;
        known[k] = m.known[size_t(was)] == 1 ? 3 : 2;
        facts[k] = m.facts[size_t(was)];
        waits_on[k] = m.waits_on[size_t(was)];
      }
      for (size_t j = 0; j < reached.size(); ++j)
        if (!reached[j]) changed |= row_id_mark(m.ids[j]);
      // Facts kept from a snapshot before that are not taken again there
      // would have missed that one's changes.
      if (!ids_known || !in_order)
        for (uint8_t& k : known)
          if (k == 3) k = 2;
      m.ids = std::move(ids);
      m.waits_on = std::move(waits_on);
      m.facts = std::move(facts);
      m.changed_ids = changed;
      for (auto& counts : m.counts) {
        if (counts.size() < m.task_count) {
          counts.clear();
          continue;
        }
        std::vector<std::array<Line_Count_Memo, 2>> moved(n);
        for (size_t k = 0; k < n; ++k)
          if (from[k] >= 0) moved[k] = counts[size_t(from[k])];
        counts = std::move(moved);
      }
      m.known = std::move(known);
      m.move_keys = std::move(keys);
      m.keyed = std::move(keyed);
    } else {
      m.known.assign(n, 0);
      if (m.move_keys.size() < n) m.move_keys.resize(n);
      m.keyed.assign(n, 0);
      for (auto& counts : m.counts) counts.clear();
      m.ids.clear();
    }
    if (m.facts.size() < n) m.facts.resize(n);
    if (m.waits_on.size() < n) m.waits_on.resize(n);
    // The ids of a project read anew, for what a reload after changes, as
    // discovery keeps them side by side. Without them none is known, and
    // the facts of the next reload are taken whole.
    if (m.ids.size() != n) {
      const Change_Keys& keys = project.change_keys;
      m.ids.clear();
      if (keys.made && keys.keys.size() == n) {
        m.ids.resize(n);
        for (size_t k = 0; k < n; ++k) m.ids[k] = keys.keys[k].id;
      }
    }
  }
  if (m.renderer != ctx->renderer)
    for (auto& counts : m.counts) counts.clear();
  m.serial = snapshot.serial;
  m.project = p < snapshot.projects.size() ? int64_t(p) : -1;
  m.tasks = project.tasks.data();
  m.task_count = n;
  m.frame = ctx->frame;
  m.renderer = ctx->renderer;
  return m;
}

std::array<Line_Count_Memo, 2>* row_facts_counts(Row_Facts_Memory& m, Row_Memo_Set set) {
  std::vector<std::array<Line_Count_Memo, 2>>& counts = m.counts[size_t(set)];
  if (counts.size() < m.task_count) counts.resize(m.task_count);
  return counts.data();
}

int64_t row_facts_height(ui::Context* ctx, const Row_Height_Facts& facts, const Row_Shape& shape, int64_t width,
                         std::array<Line_Count_Memo, 2>& kept) {
  // The full records, as task_row_height_at checks them: an empty one is
  // given another title hash, so that it never passes.
  Title_Count_Memo memo[2];
  for (int k = 0; k < 2; ++k) {
    const Line_Count_Memo& c = kept[size_t(k)];
    const bool held = c.max_width >= 0;
    memo[k] = {ctx->renderer, held ? facts.title_hash : ~facts.title_hash, facts.title.size(), c.size, c.max_width,
               c.count, c.one_line};
  }
  const int64_t height = task_row_height_at(ctx, facts, shape, width, memo);
  for (int k = 0; k < 2; ++k) {
    const Title_Count_Memo& m = memo[k];
    if (m.title_hash == facts.title_hash && m.renderer == ctx->renderer)
      kept[size_t(k)] = {int32_t(m.size), int32_t(m.max_width), int32_t(m.count),
                         int32_t(std::clamp<int64_t>(m.one_line, -1, INT32_MAX))};
    else
      kept[size_t(k)] = {};
  }
  return height;
}

Row_Window row_window_kept(ui::Context* ctx, uint64_t scroll_id, int64_t pad, Kept_Port& kept, ui::Rect guess) {
  const ui::Scroll_Session* session = ui::context_scroll_session(ctx, int64_t(scroll_id));
  if (!ui::rect_empty(session->viewport)) {
    kept = {session->viewport, ctx->viewport};
    return row_window(ctx, scroll_id, pad);
  }
  const ui::Rect port = !ui::rect_empty(kept.port) && kept.viewport == ctx->viewport ? kept.port : guess;
  if (ui::rect_empty(port)) return row_window(ctx, scroll_id, pad);
  // As row_window reckons from a port.
  const int64_t tall = port.b - port.t;
  const int64_t margin = std::max<int64_t>(tall / 2, 240);
  const auto offset = int64_t(std::max(session->scroll_y, 0.0));
  return {std::max<int64_t>(port.r - port.l - 2 * pad, 0), offset - margin, offset + tall + margin};
}

int64_t row_facts_run_height(const Row_Run& run, int64_t i, int64_t width) {
  const Kept_Rows& rows = *static_cast<const Kept_Rows*>(run.user);
  auto shape_of = [&](int64_t at) {
    Row_Shape shape = rows.shape;
    if (rows.closed) shape.closed = rows.closed[at];
    return shape;
  };
  // After a new snapshot no row has a count: each asks the table of titles
  // measured, at a place of its own and past the caches for thousands of
  // rows. Asked a few rows ahead, those loads overlap.
  constexpr int64_t ahead = 8;
  if (const int64_t next = i + ahead; next < run.count) {
    const std::array<Line_Count_Memo, 2>& kept = rows.counts[rows.tasks[next]];
    if (kept[0].max_width < 0 && kept[1].max_width < 0)
      task_row_height_prefetch(rows.ctx, rows.facts[next], shape_of(next), width);
  }
  return row_facts_height(rows.ctx, rows.facts[i], shape_of(i), width, rows.counts[rows.tasks[i]]);
}

}  // namespace varnel
