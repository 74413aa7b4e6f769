#include "varnel/view_actions.h"

#include <algorithm>
#include <iterator>

#include "varnel/paths.h"
#include "varnel/settings.h"
#include "varnel/task.h"

namespace varnel {

namespace {

constexpr std::string_view sort_words[] = {"board", "id", "hardness", "created", "started", "area"};

Project_Task_Selection* memory(App_State& state) {
  const Project* p = selected_project_get(state);
  return p ? &project_selection(state, p->name) : nullptr;
}

}  // namespace

std::string_view task_sort_word(Task_Sort sort) { return sort_words[size_t(sort)]; }

bool view_mode_set(App_State& state, View_Mode mode) {
  if (state.view_mode == mode) return false;
  state.view_mode = mode;
  state.rebuild = true;
  preferences_save(state);
  return true;
}

void search_open(App_State& state) {
  project_picker_close(state);
  state.settings_open = false;
  state.shortcut_sheet_open = false;
  skills_dialog_close(state);
  state.search.open = true;
  state.rebuild = true;
}
void search_close(App_State& state) { state.search.open = false; }

void project_picker_open(App_State& state) {
  search_close(state);
  state.settings_open = false;
  state.shortcut_sheet_open = false;
  skills_dialog_close(state);
  state.picker.open = true;
  state.rebuild = true;
}
void project_picker_close(App_State& state) { state.picker.open = false; }

bool pick_for_me(App_State&) { return false; }

std::vector<int64_t> selection_tasks(const App_State& state) {
  if (!state.selection.empty()) return state.selection;
  if (selected_task_valid(state)) return {state.selected_task};
  return {};
}

void selection_select_all(App_State& state) {
  const Project* p = selected_project_get(state);
  if (!p) return;
  state.selection.clear();
  for (size_t i = 0; i < p->tasks.size(); ++i)
    if (!status_closed(p->tasks[i].fields.status)) state.selection.push_back(int64_t(i));
  state.rebuild = true;
}

bool task_row_focused(const ui::Context*, const App_State&) { return false; }

void cancel_prompt_open(App_State& state, int64_t task) {
  const Project* p = selected_project_get(state);
  if (!p || task < 0 || size_t(task) >= p->tasks.size()) return;
  state.cancel_prompt.open = true;
  state.cancel_prompt.path = p->tasks[size_t(task)].path;
  state.rebuild = true;
}

void task_archive_command(App_State& state) {
  const Task* t = selected_task_get(state);
  if (t) state.archives.push_back(t->path);
}

void archive_prompt_open(App_State& state) {
  if (selected_project_valid(state)) state.archive_prompt.open = true;
}

void board_focus_sync(App_State&) {}

void board_column_set_collapsed(App_State& state, std::string_view status, bool collapsed) {
  Project_Task_Selection* m = memory(state);
  if (!m) return;
  std::vector<std::string>& names = m->collapsed;
  auto at = std::find(names.begin(), names.end(), status);
  if (collapsed && at == names.end()) names.emplace_back(status);
  if (!collapsed && at != names.end()) names.erase(at);
  state.rebuild = true;
  preferences_save(state);
}

void task_filter_set(App_State& state, const Task_Filter& filter) {
  Project_Task_Selection* m = memory(state);
  if (!m) return;
  m->filter = filter;
  state.rebuild = true;
  preferences_save(state);
}

Saved_Sort saved_task_sort(const App_State& state) {
  Saved_Sort out;
  const Project* p = selected_project_get(state);
  const Project_Task_Selection* m = p ? project_selection_find(state, p->name) : nullptr;
  if (!m) return out;
  for (size_t i = 0; i < std::size(sort_words); ++i)
    if (m->sort == sort_words[i]) out.sort = Task_Sort(i);
  out.descending = m->sort_descending;
  return out;
}

void task_sort_set(App_State& state, Task_Sort sort, bool descending) {
  Project_Task_Selection* m = memory(state);
  if (!m) return;
  m->sort = std::string(task_sort_word(sort));
  m->sort_descending = descending;
  state.rebuild = true;
  preferences_save(state);
}

void skills_open(App_State& state) {
  state.skills.open = true;
  state.rebuild = true;
}

void skills_dialog_close(App_State& state) {
  if (!state.skills.open && state.skills.phase == 0) return;
  state.skills.open = false;
  state.skills.phase = 0;
  preferences_save(state);
}

bool plan_text(App_State&, ui::Context*) { return false; }

bool goal_leave(App_State& state) {
  Project_Task_Selection* m = memory(state);
  if (!m || m->goal == 0) return false;
  goal_scope_set(state, 0);
  return true;
}

void reveal_file(App_State& state, std::string_view path) {
  const bool ok = state.reveal_path && state.reveal_path(state.reveal_user, path);
  set_status(state, ok ? std::string() : "Could not show " + std::string(path));
}

void copy_path(App_State& state, ui::Context* ctx, std::string_view path) {
  if (ctx) ui::context_clipboard_set(ctx, path_absolute_key(path));
  set_status(state, "");
}

}  // namespace varnel
