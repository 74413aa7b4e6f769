#include "varnel/views/list/filter.h"

#include "varnel/app/app.h"
#include "varnel/app/settings.h"
#include "varnel/views/board/board_card.h"
#include "varnel/views/board/moves.h"

namespace varnel {

void task_filter_set(App_State& state, const Task_Filter& filter) {
  const Project* project = selected_project_get(state);
  if (!project) return;
  Project_Task_Selection& record = project_selection(state, project->name);
  if (record.filter == filter) return;
  moves_arm(state);
  record.filter = filter;

  std::vector<int64_t> order = selected_list_order(state);
  bool listed = false;
  for (int64_t i : order) listed = listed || i == state.selected_task;
  if (!listed) {
    if (!state.selection.empty()) {
      state.selection.clear();
      state.rebuild = true;
    }
    task_select(state, order.empty() ? -1 : order.front());
  }
  if (state.view_mode == View_Mode::Board) {
    board_focus_sync(state);
  } else {
    // The rows above the selected one come and go: it is brought into sight
    // where the filtered list puts it.
    state.reveal_selection = true;
    state.reveal_after_layout = true;
  }
  state.rebuild = true;
  preferences_save(state);
}

void task_sort_set(App_State& state, Task_Sort sort, bool descending) {
  const Project* project = selected_project_get(state);
  if (!project) return;
  Project_Task_Selection& record = project_selection(state, project->name);
  if (sort == Task_Sort::Board_Order) descending = false;
  // Compared as read, so an empty or unknown stored word already counts
  // as Board order.
  Saved_Sort current = saved_task_sort(state, *project);
  if (current.sort == sort && current.descending == descending) return;
  moves_arm(state);
  record.sort = std::string(task_sort_word(sort));
  record.sort_descending = descending;
  if (state.view_mode == View_Mode::Board) {
    board_focus_sync(state);
  } else {
    state.reveal_selection = true;
    state.reveal_after_layout = true;
  }
  state.rebuild = true;
  preferences_save(state);
}

}  // namespace varnel
