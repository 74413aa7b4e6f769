/*
 * Keeps the multi-selection as a list of task indices in App_State and turns it into what actions
 * and builds need. selection_view_order gives the screen order, which is either the list order or
 * the board's open, unfolded columns from left to right. Shift-clicks walk that order to take a
 * range, and selection_tasks sorts members by it. selection_click and selection_select_all both
 * end in selection_settle, so after either one the stored list never holds exactly one task.
 * selection_begin seeds the list with the selected task before a Ctrl-click adds to it, so the
 * task that had focus stays selected.
 */
#include "varnel/views/list/selection.h"

#include <algorithm>

#include "varnel/app/app.h"
#include "varnel/app/project_memory.h"
#include "varnel/views/board/board.h"
#include "varnel/views/list/filter.h"

namespace varnel {

namespace {

bool contains(const std::vector<int64_t>& list, int64_t v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// One flag per task index below `count`: which of them the list holds.
std::vector<char> flags_of(const std::vector<int64_t>& list, size_t count) {
  std::vector<char> flags(count, 0);
  for (int64_t i : list)
    if (i >= 0 && size_t(i) < count) flags[size_t(i)] = 1;
  return flags;
}

int64_t position_in(const std::vector<int64_t>& list, int64_t v) {
  auto it = std::find(list.begin(), list.end(), v);
  // The position of the first occurrence, or -1 when the task is not on screen.
  return it == list.end() ? -1 : int64_t(it - list.begin());
}

// A multi-selection of one task is no multi-selection.
void selection_settle(App_State& state) {
  if (state.selection.size() < 2) state.selection.clear();
}

}  // namespace

// The board's screen order is its columns left to right; folded columns and
// the closed ones hold nothing a range or Select all may take.
std::vector<int64_t> selection_view_order(const App_State& state) {
  // Every mode but the board uses the list's own order.
  if (state.view_mode != View_Mode::Board) return selected_list_order(state);
  const Project* project = selected_project_get(state);
  if (!project) return {};
  std::vector<int64_t> order;
  for (const Board_Column& column : board_readiness_columns(state, *project)) {
    if (column.collapsed || !status_is_open(column.status)) continue;
    order.insert(order.end(), column.tasks.begin(), column.tasks.end());
  }
  return order;
}

std::vector<int64_t> selection_tasks(const App_State& state) {
  const Project* project = selected_project_get(state);
  if (!project) return {};
  if (state.selection.empty()) {
    // With no multi-selection, the selected task stands in alone, but only while it is valid.
    if (selected_task_valid(state)) return {state.selected_task};
    return {};
  }
  const size_t count = project->tasks.size();
  const std::vector<int64_t> order = selection_view_order(state);
  const std::vector<char> selected = flags_of(state.selection, count);
  // Listed tasks come in screen order; the others once each, in selection order.
  std::vector<char> placed = flags_of(order, count);
  std::vector<int64_t> tasks;
  tasks.reserve(state.selection.size());
  // Example: order {4,1,3}, selection {3,9,4}, count 10. The first loop gives 4,3, and the second
  // appends the hidden 9, giving {4,3,9}. Duplicates in the selection are skipped by both loops.
  for (int64_t i : order)
    if (selected[size_t(i)]) tasks.push_back(i);
  for (int64_t i : state.selection)
    if (i >= 0 && size_t(i) < count && !placed[size_t(i)]) {
      placed[size_t(i)] = 1;
      tasks.push_back(i);
    }
  return tasks;
}

size_t selection_task_count(const App_State& state) {
  const Project* project = selected_project_get(state);
  if (!project) return 0;
  if (state.selection.empty()) return selected_task_valid(state) ? 1 : 0;
  // The screen order lists each task once, so the count is that of the
  // distinct valid members.
  size_t n = 0;
  // Counting flags rather than entries ignores duplicates and out-of-range indices.
  for (char held : flags_of(state.selection, project->tasks.size())) n += held ? 1 : 0;
  return n;
}

Selection_Members selection_members(const App_State& state) {
  const Project* project = selected_project_get(state);
  // Without a project the flags are empty, so selection_has answers false for every task.
  return {flags_of(state.selection, project ? project->tasks.size() : 0)};
}

bool selection_has(const Selection_Members& members, int64_t task) {
  return task >= 0 && size_t(task) < members.flags.size() && members.flags[size_t(task)];
}

void selection_begin(App_State& state, const std::vector<int64_t>& order) {
  if (!state.selection.empty()) return;
  // A selected task that is not on screen is not added, so a hidden task never enters through the
  // seed.
  if (contains(order, state.selected_task)) state.selection.push_back(state.selected_task);
}

void selection_reset(App_State& state) { state.selection.clear(); }

bool selection_click(App_State& state, int64_t task, Click_Modifiers modifiers) {
  // A plain click leaves the selection alone and tells the caller to handle it.
  if (!modifiers.shift && !modifiers.control) return true;
  // A stale index names no task and must never enter the selection.
  const Project* project = selected_project_get(state);
  if (!project || task < 0 || size_t(task) >= project->tasks.size()) return false;
  std::vector<int64_t> order = selection_view_order(state);
  // A rebuild is requested even when a Shift-click lands on a task that is not on screen and
  // nothing changes.
  state.rebuild = true;
  if (modifiers.shift) {
    int64_t clicked = position_in(order, task);
    if (clicked < 0) return false;
    // With no multi-selection, the range starts at the selected task; otherwise it starts at the
    // stored anchor.
    int64_t anchor_task = state.selection.empty() ? state.selected_task : state.selection_anchor;
    int64_t anchor = position_in(order, anchor_task);
    // An anchor that has left the screen makes the range just the clicked task.
    if (anchor < 0) anchor = clicked;
    // Shift+Ctrl adds the range to the current selection, seeding it first; plain Shift replaces
    // it.
    if (modifiers.control)
      selection_begin(state, order);
    else
      state.selection.clear();
    std::vector<char> held = flags_of(state.selection, project->tasks.size());
    // Example: order {5,8,2,6}, anchor task 8 at position 1, clicked task 6 at position 3. The
    // walk covers positions 1, 2 and 3 and adds 8, 2, 6. Clicking before the anchor walks
    // backwards, so the clicked task always comes last. Tasks already held are not added twice.
    int64_t step = clicked >= anchor ? 1 : -1;
    for (int64_t p = anchor;; p += step) {
      const int64_t t = order[size_t(p)];
      if (!held[size_t(t)]) {
        held[size_t(t)] = 1;
        state.selection.push_back(t);
      }
      if (p == clicked) break;
    }
    // The anchor is stored as a task, not a position, because the screen order can change between
    // clicks.
    state.selection_anchor = order[size_t(anchor)];
    task_select(state, task);
    // A Shift-click on the anchor itself gives a range of one, which this empties.
    selection_settle(state);
    return false;
  }
  // Ctrl-click toggles one task.
  selection_begin(state, order);
  auto it = std::find(state.selection.begin(), state.selection.end(), task);
  if (it != state.selection.end()) {
    state.selection.erase(it);
    // Removing the focused task moves focus to the member added most recently.
    if (task == state.selected_task) {
      if (state.selection.empty()) {
        // It was the only entry: the selection stays where it is.
      } else {
        task_select(state, state.selection.back());
      }
    }
  } else {
    state.selection.push_back(task);
    task_select(state, task);
  }
  state.selection_anchor = task;
  // Example: with task 3 selected, Ctrl-click 5 gives {3,5}, which stays. Ctrl-click 3 with {3}
  // seeded removes it, and the list is left empty.
  selection_settle(state);
  return false;
}

bool selection_select_all(App_State& state) {
  const Project* project = selected_project_get(state);
  if (!project) return false;
  std::vector<int64_t> order = selection_view_order(state);
  state.selection.clear();
  for (int64_t i : order)
    if (!status_closed(project->tasks[size_t(i)].fields.status)) state.selection.push_back(i);
  if (!state.selection.empty() && !contains(state.selection, state.selected_task))
    task_select(state, state.selection.front());
  // Anchoring at the focused task lets a following Shift-click range from it.
  state.selection_anchor = state.selected_task;
  selection_settle(state);
  state.rebuild = true;
  return true;
}

bool task_row_focused(const ui::Context* ctx, const App_State& state) {
  if (state.view_mode == View_Mode::Timeline || state.view_mode == View_Mode::Home) return false;
  // Any open overlay takes the copy shortcuts away from the rows.
  if (!ctx->overlays.empty()) return false;
  const ui::Element* e = ui::context_find(ctx, ctx->focused_id);
  return e && e->struct_name == "Task_Row";
}

}  // namespace varnel
