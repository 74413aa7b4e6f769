/*
 * Turns a project's tasks into the board's columns and answers the board's keyboard, drag and
 * layout questions without making elements. board_columns gives one column per status, with listed
 * statuses first. readiness_columns_make may regroup the open columns into four readiness columns,
 * and board_readiness_columns keeps that result in one thread-local entry for the selected project
 * while its Columns_Key holds. board_move turns a drop or a keyed move into queued Task_Edits, a
 * cancel prompt or a status message. The focus helpers index the same column list the view built,
 * so both must see the columns of one pass; folding edits the project's remembered collapsed list,
 * which is also part of the cache key.
 */
#include "varnel/views/board/board.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>

#include "varnel/app/app.h"
#include "varnel/app/project_memory.h"
#include "varnel/app/settings.h"
#include "varnel/app/task_view.h"
#include "varnel/store/connections.h"
#include "varnel/store/task_write.h"
#include "varnel/views/list/filter.h"
#include "varnel/views/palettes/cancel_prompt.h"

namespace varnel {

// ---- columns ----

namespace {

// The two closed keys: their columns are sorted by when each task closed, get no order renumbering
// on a move and are not regrouped by readiness.
bool is_closed_key(std::string_view key) { return key == "done" || key == "canceled"; }

bool key_listed(std::span<const std::string> list, std::string_view key) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

// Finds a status's column by a linear scan. A status met for the first time gets a new column at
// the end, so statuses no list names follow the listed ones in the order their first task appears;
// an empty status gets its own column the same way.
size_t column_for(std::vector<Board_Column>& columns, std::string_view status) {
  for (size_t c = 0; c < columns.size(); ++c)
    if (columns[c].status == status) return c;
  columns.push_back({status, {}, false, false, Readiness::Running});
  return columns.size() - 1;
}

// Running wins over everything, then Blocked, which needs the connections built: a missing link,
// or a blocker that is absent from the snapshot or still open, blocks. What is left is Can_Start
// for a "ready" status and Decide for any other; while the connections are not built no task is
// Blocked.
Readiness task_readiness(const App_State& app, const Project& project, int64_t m) {
  if (task_running_at(project, size_t(m)) || task_status_at(project, size_t(m)) == "in-progress")
    return Readiness::Running;
  const Task_Ref ref{app.selected_project, m};
  if (app.connections.built)
    if (const Task_Links* links = connections_links(app.connections, app.snapshot, ref)) {
      if (!links->missing.empty()) return Readiness::Blocked;
      for (const Task_Ref& blocker : links->blocked_by) {
        const Task* b = snapshot_task(app.snapshot, blocker);
        if (!b || status_is_open(b->fields.status)) return Readiness::Blocked;
      }
    }
  return task_status_at(project, size_t(m)) == "ready" ? Readiness::Can_Start : Readiness::Decide;
}

}  // namespace

// Listed statuses come from the project, or from default_statuses when it lists none. A task
// hidden by the view still makes its status's column, so a filter can leave a column empty but
// never removes it. Closed columns are sorted by recent_closed_less and open ones by the view's
// sort; under Board_Order open columns keep task index order.
std::vector<Board_Column> board_columns(const Project& project, std::span<const std::string> collapsed,
                                        const Task_View& view) {
  std::vector<Board_Column> columns;
  columns.reserve(8);
  // A status listed twice makes one column.
  auto add_listed = [&](std::string_view status) {
    for (const Board_Column& c : columns)
      if (c.status == status) return;
    columns.push_back({status, {}, false, false, Readiness::Running});
  };
  if (project.statuses.empty())
    for (std::string_view s : default_statuses) add_listed(s);
  else
    for (const std::string& s : project.statuses) add_listed(s);

  // Each status number's column is looked for once: the tasks' statuses come
  // from the change keys, not from thousands of records.
  const bool keyed = change_keys_follow(project);
  // -1 marks a status number not yet resolved. Example: 10,000 tasks spread over 3 status numbers
  // make 3 calls to column_for instead of 10,000.
  std::vector<int64_t> column_of(keyed ? project.change_keys.statuses.size() : 0, -1);
  for (size_t m = 0; m < project.tasks.size(); ++m) {
    size_t c = 0;
    if (keyed) {
      const uint32_t number = project.change_keys.keys[m].status;
      if (column_of[number] < 0) column_of[number] = int64_t(column_for(columns, project.change_keys.statuses[number]));
      c = size_t(column_of[number]);
    } else {
      c = column_for(columns, project.tasks[m].fields.status);
    }
    // An empty visible list counts as every task being visible.
    if (view.visible.empty() || task_visible(view, int64_t(m))) columns[c].tasks.push_back(int64_t(m));
  }

  for (Board_Column& column : columns) {
    const bool closed = is_closed_key(column.status);
    // With fewer than two closed tasks there is nothing to reorder, so the sort is skipped;
    // stable_sort keeps index order among equal keys.
    if (closed && column.tasks.size() >= 2)
      std::stable_sort(column.tasks.begin(), column.tasks.end(), [&](int64_t a, int64_t b) {
        return recent_closed_less(project.tasks[size_t(a)], project.tasks[size_t(b)]);
      });
    else if (!closed && view.sort != Task_Sort::Board_Order)
      std::stable_sort(column.tasks.begin(), column.tasks.end(), [&](int64_t a, int64_t b) {
        return task_sort_less(project.tasks[size_t(a)], project.tasks[size_t(b)], view.sort, view.descending);
      });
    // Folding is looked up by the column's key, which is the status word here.
    column.collapsed = key_listed(collapsed, column.status);
  }
  return columns;
}

namespace {

std::vector<Board_Column> readiness_columns_make(const App_State& app, const Project& project,
                                                 std::span<const std::string> collapsed);

// What the columns rest on: the snapshot and its graph, the project, its
// goal and filter (the scope), the grouping, the folded columns and the sort.
struct Columns_Key {
  Task_Scope_Key scope;
  Board_Group group = Board_Group::Status;
  std::vector<std::string> collapsed;
  Saved_Sort sort;
  // Of Saved_Sort only the sort and its direction take part.
  bool operator==(const Columns_Key& other) const {
    return scope == other.scope && group == other.group && collapsed == other.collapsed &&
           sort.sort == other.sort.sort && sort.descending == other.sort.descending;
  }
};

}  // namespace

// A project other than the selected one is built fresh on each call and never cached, since the
// key is taken from the app's selected scope. The result is returned by copy, so a caller can hold
// it across a later rebuild of the entry.
std::vector<Board_Column> board_readiness_columns(const App_State& app, const Project& project) {
  const Project_Task_Selection* memory = project_selection_find(app, project.name);
  std::span<const std::string> collapsed;
  if (memory) collapsed = memory->collapsed;
  // Every pass of the board asks, and a drag makes a pass per pointer move:
  // the columns of 10,000 tasks, their closed cards sorted by when they
  // closed, are kept while what they rest on holds (never for a snapshot of
  // serial 0, which may be made anew in place).
  struct Kept {
    bool valid = false;
    Columns_Key key;
    std::vector<Board_Column> columns;
  };
  // One entry per thread, replaced whenever its key stops holding.
  static thread_local Kept kept;
  if (&project != selected_project_get(app)) return readiness_columns_make(app, project, collapsed);
  Columns_Key key{task_scope_key(app), app.board.group, {collapsed.begin(), collapsed.end()},
                  saved_task_sort(app, project)};
  // task_scope_holds and the field comparison must both pass; if either fails, the entry is
  // rebuilt and its key replaced.
  if (!kept.valid || !task_scope_holds(kept.key.scope, key.scope) || !(kept.key == key)) {
    kept.columns = readiness_columns_make(app, project, collapsed);
    kept.key = std::move(key);
    kept.valid = true;
  }
  return kept.columns;
}

namespace {

std::vector<Board_Column> readiness_columns_make(const App_State& app, const Project& project,
                                                 std::span<const std::string> collapsed) {
  // The status columns come first; under any grouping other than Readiness they are the result.
  std::vector<Board_Column> status_columns =
      board_columns(project, collapsed, task_view(app, app.selected_project));
  if (app.board.group != Board_Group::Readiness) return status_columns;

  std::vector<Board_Column> columns;
  columns.reserve(status_columns.size() + 4);
  // The four readiness columns are pushed in Readiness order, so a Readiness value indexes its
  // column directly below. Their folding is stored under the readiness keys, apart from status
  // folding.
  for (int r = 0; r < 4; ++r)
    columns.push_back({readiness_info[r].key, {}, key_listed(collapsed, readiness_info[r].key), true, Readiness(r)});
  for (Board_Column& column : status_columns) {
    // Closed and status-less columns are carried over whole after the readiness ones. Every open
    // status column is dissolved into the readiness columns and disappears.
    if (column.status.empty() || is_closed_key(column.status)) {
      columns.push_back(std::move(column));
      continue;
    }
    for (int64_t m : column.tasks) columns[size_t(task_readiness(app, project, m))].tasks.push_back(m);
  }
  for (int r = 0; r < 4; ++r) {
    std::vector<int64_t>& tasks = columns[size_t(r)].tasks;
    // Sized to the whole project so a task index reads its key directly; one table is made per
    // readiness column.
    std::vector<std::pair<bool, int64_t>> keys(project.tasks.size());
    for (int64_t m : tasks)
      keys[size_t(m)] = {task_running_at(project, size_t(m)),
                         open_unblocks_count(app.connections, app.snapshot, {app.selected_project, m})};
    // Running tasks first, then those that unblock more open tasks. Ties keep the order they
    // arrived in, which is the order of the status columns and, within each, the view's sort.
    std::stable_sort(tasks.begin(), tasks.end(), [&](int64_t a, int64_t b) {
      const auto& ka = keys[size_t(a)];
      const auto& kb = keys[size_t(b)];
      if (ka.first != kb.first) return ka.first;
      return ka.second > kb.second;
    });
  }
  return columns;
}

}  // namespace

// ---- focus ----

Board_Place board_focus_step(std::span<const Board_Column> columns, Board_Place from, int64_t direction,
                             int64_t archive_column) {
  const int64_t n = int64_t(columns.size());
  // A place outside the columns is returned unchanged, and so is any direction code not handled
  // below.
  if (from.column < 0 || from.column >= n) return from;
  const int64_t len = int64_t(columns[size_t(from.column)].tasks.size());
  const bool archive = from.column == archive_column;
  Board_Place to = from;
  switch (direction) {
    // Up stops at the first card; from a header row of -1 it lands on row 0.
    case board_focus_up: to.row = std::max<int64_t>(0, from.row - 1); break;
    case board_focus_down:
      // Down stops at the last card, except in the archive column, where the last card steps on to
      // row len, the archive button. Example: with 3 cards, row 2 goes to row 3. In a column with
      // no cards, min(-1, row + 1) gives -1, the header row.
      to.row = archive && from.row == len - 1 ? len : std::min(len - 1, from.row + 1);
      break;
    case board_focus_left:
    case board_focus_right: {
      const int64_t step = direction == board_focus_left ? -1 : 1;
      // From the archive button the step starts at the last card's row.
      const int64_t row = archive && from.row >= len ? len - 1 : from.row;
      // Folded and empty columns are skipped, and the row is clamped to the reached column's last
      // card; when no column can be reached the place stays. A header row of -1 stays -1, so from
      // a header the step reaches the next column's header.
      for (int64_t c = from.column + step; c >= 0 && c < n; c += step) {
        const Board_Column& column = columns[size_t(c)];
        if (column.collapsed || column.tasks.empty()) continue;
        return {c, std::min(row, int64_t(column.tasks.size()) - 1)};
      }
      break;
    }
    case board_focus_first: to.row = 0; break;
    // In an empty column Last gives row 0.
    case board_focus_last: to.row = std::max<int64_t>(0, len - 1); break;
    default: break;
  }
  return to;
}

// ---- moves ----

std::string board_sorted_message(Task_Sort sort) {
  if (sort == Task_Sort::Board_Order) return {};
  // The sort's label is lowercased into the message, with tolower fed an unsigned char.
  std::string label(task_sort_label(sort));
  for (char& c : label) c = char(std::tolower(static_cast<unsigned char>(c)));
  return "Sorted " + label + ": choose Board order to reorder";
}

namespace {

constexpr int64_t order_max = std::numeric_limits<int64_t>::max();

// The column's order values dealt out again in ascending order, each above
// its predecessor; none when a value would pass the largest order.
std::optional<std::vector<int64_t>> orders_spread(std::vector<int64_t> orders) {
  // Sorting first means the k-th smallest value goes to the k-th card in its new place. A value
  // equal to or below its predecessor is raised to one above it: {3, 3, 4} becomes {3, 4, 5}.
  // Values already distinct and ascending are left as they are, and only a bump past order_max
  // fails.
  std::sort(orders.begin(), orders.end());
  for (size_t i = 1; i < orders.size(); ++i) {
    if (orders[i] > orders[i - 1]) continue;
    if (orders[i - 1] == order_max) return std::nullopt;
    orders[i] = orders[i - 1] + 1;
  }
  return orders;
}

void order_refused(App_State& app, const Task& task) {
  // The refusal is a message only; no edit is queued.
  set_status(app, "Could not move " + task.label + ": the order values are too large");
}

}  // namespace

void board_move(App_State& app, const Project& project, std::span<const Board_Column> columns, int64_t task,
                int64_t column, int64_t index) {
  // Out-of-range columns and tasks are ignored without a message.
  if (column < 0 || column >= int64_t(columns.size())) return;
  if (task < 0 || task >= int64_t(project.tasks.size())) return;
  const Board_Column& target = columns[size_t(column)];
  const std::string_view status = target.status;
  // The status-less column takes no drops.
  if (status.empty()) return;
  if (target.readiness_column) {
    set_status(app, "Grouped by readiness: choose Group by status to move tasks");
    return;
  }
  const Task_Sort sort = saved_task_sort(app, project).sort;
  const Task& moved = project.tasks[size_t(task)];
  const bool changes_status = moved.fields.status != status;

  // Under Board order an open target column is renumbered so that the moved card sits at `index`
  // among the column's other cards.
  if (!is_closed_key(status) && sort == Task_Sort::Board_Order) {
    std::vector<int64_t> ids;
    std::vector<int64_t> orders;
    for (int64_t m : target.tasks)
      if (m != task) {
        ids.push_back(m);
        orders.push_back(project.tasks[size_t(m)].fields.order);
      }
    int64_t own = moved.fields.order;
    // A card entering another column starts one above the highest order anywhere in the project,
    // which keeps its value distinct. If that highest order is already order_max, the move is
    // refused.
    if (changes_status) {
      int64_t highest = 0;
      for (const Task& t : project.tasks) highest = std::max(highest, t.fields.order);
      if (highest == order_max) return order_refused(app, moved);
      own = highest + 1;
    }
    orders.push_back(own);
    // The index counts the column's other cards, so it is clamped to [0, number of others]; an
    // index past the end appends.
    const size_t place = size_t(std::clamp<int64_t>(index, 0, int64_t(ids.size())));
    ids.insert(ids.begin() + std::ptrdiff_t(place), task);
    std::optional<std::vector<int64_t>> spread = orders_spread(std::move(orders));
    if (!spread) return order_refused(app, moved);
    // Example: in a column A(1), B(2), D(3), D is moved to index 0. The ids become D, A, B, and
    // the sorted values 1, 2, 3 go to them in that order, so all three get an edit. A card whose
    // value already matches gets none.
    for (size_t k = 0; k < ids.size(); ++k) {
      const Task& x = project.tasks[size_t(ids[k])];
      const int64_t wanted = (*spread)[k];
      if (ids[k] == task) {
        // The moved card needs an edit only when its status or its order changes.
        if (!changes_status && x.fields.order == wanted) continue;
        Task_Edit edit;
        edit.path = x.path;
        if (changes_status) edit.status = std::string(status);
        edit.order = wanted;
        task_edit_queue(app, edit);
      } else if (x.fields.order != wanted) {
        Task_Edit edit;
        edit.path = x.path;
        edit.order = wanted;
        task_edit_queue(app, edit);
      }
    }
    // The focus follows the card to its new row; a move into a folded column places no focus.
    if (!target.collapsed) {
      app.board.focus_column = column;
      app.board.focus_row = std::min<int64_t>(int64_t(place), int64_t(ids.size()) - 1);
      app.board.focus_pending = true;
    }
    return;
  }

  // Outside Board order, or into a closed column, only the status can change. A drop into the
  // card's own open column explains the sort instead, and a drop into its own closed column says
  // nothing.
  if (!changes_status) {
    if (status_is_open(status)) set_status(app, board_sorted_message(sort));
    return;
  }
  // Cancelling goes through the prompt instead of an edit.
  if (status == "canceled") {
    cancel_prompt_open(app, task);
    return;
  }
  Task_Edit edit;
  edit.path = moved.path;
  edit.status = std::string(status);
  // A status-only move leaves the order untouched.
  task_edit_queue(app, edit);
}

Board_Place board_focus_after_leaving(const Project& project, std::span<const Board_Column> columns, Board_Place from,
                                      int64_t to) {
  if (from.column < 0 || size_t(from.column) >= columns.size()) return from;
  const Board_Column& source = columns[size_t(from.column)];
  // `left` is the number of cards remaining once this one has gone. Example: with 3 cards, leaving
  // row 2 gives left 2 and row 1, the new last card; leaving row 0 keeps row 0, which the card
  // below moves up into.
  const auto left = int64_t(source.tasks.size()) - 1;
  if (left > 0) return {from.column, std::clamp<int64_t>(from.row, 0, left - 1)};
  // A status column of a status no list names lives only while a task
  // carries that status.
  bool vanishes = !source.readiness_column;
  // The column vanishes only when it is a status column, its status is not among the listed ones
  // (or the defaults when none are listed), and at most one task in the whole project carries it.
  if (vanishes) {
    if (project.statuses.empty())
      for (std::string_view s : default_statuses) vanishes = vanishes && s != source.status;
    else
      for (const std::string& s : project.statuses) vanishes = vanishes && s != source.status;
  }
  if (vanishes) {
    int64_t carried = 0;
    for (const Task& t : project.tasks) carried += t.fields.status == source.status;
    vanishes = carried <= 1;
  }
  // The search runs from the first column and skips the source and folded columns; an empty column
  // counts only when it is the destination, which gains the card. A column past a vanishing source
  // is shifted left by one. With nowhere to go, the source's header, row -1, is returned.
  for (size_t c = 0; c < columns.size(); ++c) {
    if (int64_t(c) == from.column || columns[c].collapsed) continue;
    if (columns[c].tasks.empty() && int64_t(c) != to) continue;
    return {int64_t(c) - (vanishes && int64_t(c) > from.column ? 1 : 0), 0};
  }
  return {from.column, -1};
}

// ---- width ----

int64_t board_fit_width(int64_t viewport_width, int64_t padding, int64_t gap, int64_t columns, double folds) {
  // Folds are fractional while columns animate, so `open` may be fractional; with none open the
  // Normal width is used.
  const double open = double(columns) - folds;
  if (!(open > 0)) return 216;
  const double w = double(viewport_width - 2 * padding);
  // Each folded share takes the 40 px strip width, and there are columns - 1 gaps. Example:
  // viewport 1200, padding 16, gap 12 and five columns with one folded give (1168 - 40 - 48) / 4 =
  // 270.
  const double fit = (w - 40.0 * folds - double(gap) * double(std::max<int64_t>(columns - 1, 0))) / open;
  // The share grows without bound as the last open column folds: held to the viewport.
  const double upper = std::max(double(board_width_min), w);
  return int64_t(std::clamp(fit, double(board_width_min), upper));
}

int64_t board_column_width(Board_Width width, int64_t fit) {
  switch (width) {
    case Board_Width::Narrow: return 176;
    case Board_Width::Normal: return 216;
    case Board_Width::Wide: return 280;
    case Board_Width::Fit: return fit;
  }
  // An unlisted width value falls back to Normal.
  return 216;
}

// ---- drop target ----

Board_Drop board_drop_target(std::span<const Board_Drop_Column> columns, ui::Point point) {
  for (size_t c = 0; c < columns.size(); ++c) {
    const Board_Drop_Column& column = columns[c];
    // The right edge is exclusive, so a point on a shared edge belongs to the right-hand column.
    if (point.x < column.left || point.x >= column.right) continue;
    // A folded column takes the drop at the end of its tasks.
    if (column.collapsed) return {int64_t(c), column.task_count};
    int64_t index = 0;
    for (const ui::Rect& card : column.cards)
      if ((card.t + card.b) / 2 < point.y) ++index;
    return {int64_t(c), index};
  }
  return {};
}

// ---- folding ----

void board_column_collapse(App_State& app, const Project& project, std::string_view key, bool collapsed) {
  std::vector<std::string>& list = project_selection(app, project.name).collapsed;
  // Adding a key already listed, or removing one that is absent, changes nothing.
  auto at = std::find(list.begin(), list.end(), key);
  if (collapsed && at == list.end()) list.emplace_back(key);
  if (!collapsed && at != list.end()) list.erase(at);
}

void board_column_set_collapsed(App_State& app, std::string_view key, bool collapsed) {
  // Nothing happens without a selected project. After the change the columns are taken anew, since
  // the cache key includes the collapsed list, and the focus goes to that column's header row, -1.
  const Project* project = selected_project_get(app);
  if (!project) return;
  board_column_collapse(app, *project, key, collapsed);
  const std::vector<Board_Column> columns = board_readiness_columns(app, *project);
  for (size_t c = 0; c < columns.size(); ++c)
    if (columns[c].status == key) {
      app.board.focus_column = int64_t(c);
      app.board.focus_row = -1;
      app.board.focus_pending = true;
      break;
    }
  app.rebuild = true;
  preferences_save(app);
}

}  // namespace varnel
