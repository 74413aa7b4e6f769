/*
 * Keeps the multi-selection as indices into the selected project's tasks. Clicks and select all
 * rebuild it by walking the on-screen order from selection_view_order, move the single selection
 * with task_select, and end by emptying any list of fewer than two. selection_anchor remembers the
 * task a Shift range grows from, and set_rebuild flags the view to lay out again.
 */
#include "varnel/selection.h"

#include <algorithm>

#include "varnel/app.h"
#include "varnel/filter.h"
#include "varnel/project_memory.h"

namespace varnel {

namespace {

bool contains(const std::vector<int64_t>& list, int64_t v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

int64_t position_in(const std::vector<int64_t>& list, int64_t v) {
  auto it = std::find(list.begin(), list.end(), v);
  return it == list.end() ? -1 : int64_t(it - list.begin());
}

// A multi-selection of one task is no multi-selection.
void selection_settle(App_State& state) {
  if (state.selection.size() < 2) state.selection.clear();
}

}  // namespace

// Until the board lays out its own columns, the board walks the list order.
std::vector<int64_t> selection_view_order(const App_State& state) { return selected_list_order(state); }

// With no multi-selection, the result is only the selected task, or empty if it is not valid.
std::vector<int64_t> selection_tasks(const App_State& state) {
  const Project* project = selected_project_get(state);
  if (!project) return {};
  if (state.selection.empty()) {
    if (selected_task_valid(state)) return {state.selected_task};
    return {};
  }
  std::vector<int64_t> order = selection_view_order(state);
  std::vector<int64_t> tasks;
  for (int64_t i : order)
    if (contains(state.selection, i)) tasks.push_back(i);
  // Members the view hides are kept only when they still index a task, so a stale index is dropped
  // here.
  for (int64_t i : state.selection)
    if (i >= 0 && size_t(i) < project->tasks.size() && !contains(order, i) && !contains(tasks, i))
      tasks.push_back(i);
  return tasks;
}

// Seeds an empty selection with the selected task, but only if that task is on screen.
void selection_begin(App_State& state, const std::vector<int64_t>& order) {
  if (!state.selection.empty()) return;
  if (contains(order, state.selected_task)) state.selection.push_back(state.selected_task);
}

void selection_reset(App_State& state) { state.selection.clear(); }

bool selection_click(App_State& state, int64_t task, Click_Modifiers modifiers) {
  if (!modifiers.shift && !modifiers.control) return true;
  // A stale index names no task and must never enter the selection.
  const Project* project = selected_project_get(state);
  if (!project || task < 0 || size_t(task) >= project->tasks.size()) return false;
  std::vector<int64_t> order = selection_view_order(state);
  state.rebuild = true;
  if (modifiers.shift) {
    int64_t clicked = position_in(order, task);
    if (clicked < 0) return false;
    // With no multi-selection the range grows from the selected task; otherwise it grows from the
    // saved anchor.
    int64_t anchor_task = state.selection.empty() ? state.selected_task : state.selection_anchor;
    int64_t anchor = position_in(order, anchor_task);
    // An anchor no longer on screen turns the range into the clicked task alone.
    if (anchor < 0) anchor = clicked;
    if (modifiers.control)
      selection_begin(state, order);
    else
      state.selection.clear();
    // Walks from the anchor to the click in either direction, e.g. order [4,7,2,9], anchor 7 at
    // position 1 and a click on 9 at position 3 add 7, 2 and 9. With Ctrl also held the range is
    // added to what was there, and the contains check skips duplicates.
    int64_t step = clicked >= anchor ? 1 : -1;
    for (int64_t p = anchor;; p += step) {
      if (!contains(state.selection, order[size_t(p)])) state.selection.push_back(order[size_t(p)]);
      if (p == clicked) break;
    }
    state.selection_anchor = order[size_t(anchor)];
    task_select(state, task);
    selection_settle(state);
    return false;
  }
  selection_begin(state, order);
  auto it = std::find(state.selection.begin(), state.selection.end(), task);
  if (it != state.selection.end()) {
    state.selection.erase(it);
    // Removing the selected task moves the selection to the last remaining entry.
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
  // The selected task moves to the first open one when it is closed or not in the view.
  if (!state.selection.empty() && !contains(state.selection, state.selected_task))
    task_select(state, state.selection.front());
  state.selection_anchor = state.selected_task;
  selection_settle(state);
  state.rebuild = true;
  return true;
}

bool task_row_focused(const ui::Context* ctx, const App_State& state) {
  // The timeline and home views have no task rows, and an open overlay holds the keys.
  if (state.view_mode == View_Mode::Timeline || state.view_mode == View_Mode::Home) return false;
  if (!ctx->overlays.empty()) return false;
  const ui::Element* e = ui::context_find(ctx, ctx->focused_id);
  return e && e->struct_name == "Task_Row";
}

}  // namespace varnel
