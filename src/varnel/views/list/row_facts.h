#pragma once
// What the long views (the task list, the board, the plan) keep by task of
// the selected project, from pass to pass and from one view to the next:
// each task's row height facts, its move key, and per view the title line
// counts its rows were last measured at. Taken once per snapshot instead of
// per view and per switch, and kept compact: on a first switch the pages of
// a fresh array as long as the project cost more than filling them.

#include <array>
#include <cstdint>
#include <vector>

#include "ui/context.h"
#include "varnel/app/moves_state.h"
#include "varnel/store/connections.h"
#include "varnel/store/discovery.h"
#include "varnel/store/task.h"
#include "varnel/views/common/task_row.h"

namespace varnel {

// One width's title line count, as a Title_Count_Memo less what the whole
// record is checked by: the task's title (the same while the snapshot is)
// and the renderer (kept once for all). A `max_width` of -1 holds nothing.
struct Line_Count_Memo {
  int32_t size = 0, max_width = -1, count = 0;
  int32_t one_line = -1;  // as Title_Count_Memo's
};

// The views that keep their own line counts, each at widths of its own.
enum class Row_Memo_Set : uint8_t { List_Rows, Board_Cards, Plan_Cards, Plan_Rows };
inline constexpr size_t row_memo_sets = 4;

struct Row_Facts_Memory {
  // What the records rest on. A snapshot is replaced whole, never edited in
  // place, and its serial is unique to it: the same serial and task array
  // hold the same tasks in any later pass. A snapshot made otherwise has a
  // serial of 0, and its records are trusted only in the pass just after.
  uint64_t serial = 0;
  const Task* tasks = nullptr;
  size_t task_count = 0;
  int64_t frame = -1;
  const void* renderer = nullptr;  // the one the line counts were measured by
  std::vector<Row_Height_Facts> facts;  // by task, less their readiness
  // By task, made when first asked (row_move_key): only a pass with moves
  // running asks, and the keys hash every task's path.
  std::vector<uint64_t> move_keys;
  std::vector<uint8_t> keyed;  // by task: its move key is made
  // By task: its facts are taken (1), or not, kept from the snapshot before
  // with its line counts (2), or kept, to be taken again but for what
  // stands (3).
  std::vector<uint8_t> known;
  // By task: its id, and the marks of the ids it waits on (an id's mark is
  // one bit of 64), with its facts. An empty `ids` knows none.
  std::vector<int64_t> ids;
  std::vector<uint64_t> waits_on;
  // The marks of the ids whose tasks changed since the facts kept (3) were
  // taken: a task that waits on one looks at its blockers again.
  uint64_t changed_ids = 0;
  int64_t project = -1;  // the project's place in the snapshot of `serial`
  std::array<std::vector<std::array<Line_Count_Memo, 2>>, row_memo_sets> counts;  // by task, made at first use
};

// The window's memory for the project, emptied first when what it rests on
// changed since the pass that last asked.
// A task a reload took over from the snapshot before keeps its move key
// and line counts, as `lineage` (the snapshot's) says where it was.
Row_Facts_Memory& row_facts_memory(ui::Context* ctx, const Snapshot& snapshot, const Project& project,
                                   const Snapshot_Lineage& lineage);

// The task's facts (its readiness left false), taken at the first ask.
inline uint64_t row_id_mark(int64_t id) { return uint64_t(1) << ((uint64_t(id) * 0x9E3779B97F4A7C15ull) >> 58); }

inline void row_facts_take(Row_Facts_Memory& m, ui::Context* ctx, const Project& project, size_t task) {
  const uint8_t known = m.known[task];
  if (known == 1) return;
  Row_Height_Facts& f = m.facts[task];
  const Task& t = project.tasks[task];
  if (known == 3) {
    f = task_row_height_facts_kept(ctx, project, t, f, (m.waits_on[task] & m.changed_ids) != 0);
  } else {
    // From the change keys where the project has them: a first pass over
    // thousands of tasks reads a line of each record, not the six its
    // fields lie on, nor its title's text.
    const Change_Keys& keys = project.change_keys;
    const Change_Key* key = change_keys_follow(project) ? &keys.keys[task] : nullptr;
    f = key ? task_row_height_facts_shown(ctx, project, t, key->shows) : task_row_height_facts(ctx, project, t);
    f.title_hash = key ? key->title_hash : task_row_title_hash(f.title);
    uint64_t marks = 0;
    if (!key || (key->shows & shows_blockers))
      for (int64_t id : t.fields.blocked_by) marks |= row_id_mark(id);
    m.waits_on[task] = marks;
  }
  m.known[task] = 1;
}

// The task's move key, made at the first ask.
inline uint64_t row_move_key(Row_Facts_Memory& m, const Project& project, size_t task) {
  if (!m.keyed[task]) {
    m.move_keys[task] = move_key(project.tasks[task].path);
    m.keyed[task] = 1;
  }
  return m.move_keys[task];
}

// The line counts of one view, by task, as long as the project.
std::array<Line_Count_Memo, 2>* row_facts_counts(Row_Facts_Memory& m, Row_Memo_Set set);

// task_row_height_at with the view's kept line counts for the task.
int64_t row_facts_height(ui::Context* ctx, const Row_Height_Facts& facts, const Row_Shape& shape, int64_t width,
                         std::array<Line_Count_Memo, 2>& kept);

// A run of rows for row_height_sums measured through the kept line counts:
// `run.user` is the Kept_Rows, `run.height` row_facts_run_height.
struct Kept_Rows {
  ui::Context* ctx = nullptr;
  const Row_Height_Facts* facts = nullptr;
  const int64_t* tasks = nullptr;
  const bool* closed = nullptr;  // per row for cards; null: as the shape says
  Row_Shape shape;
  std::array<Line_Count_Memo, 2>* counts = nullptr;  // by task
};
int64_t row_facts_run_height(const Row_Run& run, int64_t i, int64_t width);
inline Row_Run kept_rows_run(Kept_Rows& rows, int64_t count) {
  Row_Run run;
  run.count = count;
  run.height = row_facts_run_height;
  run.user = &rows;
  return run;
}

// row_window for a scroll view that may not have been laid out since it was
// last made: a view switched away from and back loses its scroll session,
// and a first pass that measured every row at the window's width when the
// layout then asks for the view's own would measure every title once more
// (a third width for the list's two). The port is then the one the view had
// when last laid out in a window of this size (`kept`), or else `guess` when
// not empty. Only a guess still: a wrong one shows a gap, which builds again.
struct Kept_Port {
  ui::Rect port;      // the view's port, when last laid out
  ui::Rect viewport;  // the window's viewport then
};
Row_Window row_window_kept(ui::Context* ctx, uint64_t scroll_id, int64_t pad, Kept_Port& kept, ui::Rect guess);

// How many of the project's closed tasks the archive would move today, as
// archive_candidates counts them, for the "Archive" lines of the list and
// the board: kept while the snapshot, its relation graph and the day stand
// (a snapshot made otherwise is counted in every pass).
int64_t archive_moving_count(ui::Context* ctx, const Connections& connections, const Snapshot& snapshot,
                             int64_t project, std::string_view today);

}  // namespace varnel
