/*
 * Keeps one record per visited project in `state.project_tasks`, found by a linear search on the
 * project's name and appended when first needed, and routes project and task selection through it.
 * `project_select` and `task_select` remember the outgoing task by the leading bytes of its label.
 * They restore the incoming project's remembered task and scroll offset, and flag a rebuild and a
 * preferences save. The goal scope lives in the same record: selecting a task under another goal
 * moves the scope there, and `goal_leave` clears it and selects the goal task.
 * `remember_recent_project` keeps the recent list, most recent first.
 */
#include "varnel/app/project_memory.h"

#include "text/utf8.h"
#include "varnel/app/app.h"
#include "varnel/app/settings.h"
#include "varnel/app/task_view.h"
#include "varnel/store/connections.h"

namespace varnel {

namespace {

// The goal a task lies under when that goal task still exists, else 0.
int64_t task_goal_in(const Project& project, const Task& task) {
  // A goal id of 0 means no goal. Any other id counts only while a task marked as a goal still
  // carries it, so a deleted goal yields 0.
  if (task.goal == 0) return 0;
  for (const Task& t : project.tasks)
    if (t.is_goal && t.fields.id == task.goal) return task.goal;
  return 0;
}

// A task is remembered by the start of its label: every pass remembers the
// selected task, and a title of megabytes would be compared, copied and
// saved whole. The number that leads a label, and a title's start, tell
// tasks apart long before the end of this.
constexpr size_t remembered_label_bytes = 4096;

// Stored labels and compared labels both pass through this cut, so a very long title still matches
// its remembered prefix.
std::string_view remembered_label(std::string_view label) {
  return label.substr(0, text::utf8_floor(label, remembered_label_bytes));
}

}  // namespace

const Project_Task_Selection* project_selection_find(const App_State& state, std::string_view project_name) {
  for (const Project_Task_Selection& m : state.project_tasks)
    if (m.project == project_name) return &m;
  return nullptr;
}

// Unlike `project_selection_find`, this appends a default record when no name matches, so callers
// can write fields such as `goal` at once.
Project_Task_Selection& project_selection(App_State& state, std::string_view project_name) {
  for (Project_Task_Selection& m : state.project_tasks)
    if (m.project == project_name) return m;
  Project_Task_Selection& m = state.project_tasks.emplace_back();
  m.project = std::string(project_name);
  return m;
}

// An empty name or label is ignored. Changing the remembered task zeroes the scroll offset, so the
// project reopens at the top. Remembering the same task again keeps the offset.
void remember_project_task(App_State& state, std::string_view project_name, std::string_view task_label) {
  if (project_name.empty() || task_label.empty()) return;
  task_label = remembered_label(task_label);
  for (Project_Task_Selection& m : state.project_tasks) {
    if (m.project != project_name) continue;
    if (m.task == task_label) return;
    m.task = std::string(task_label);
    m.scroll_y = 0;
    return;
  }
  Project_Task_Selection& m = state.project_tasks.emplace_back();
  m.project = std::string(project_name);
  m.task = std::string(task_label);
}

// The project's index is found by address among the snapshot's projects. It stays -1, and
// `task_view` gets -1, when `project` is not one of them.
int64_t remembered_task_index(const App_State& state, const Project& project) {
  const Project_Task_Selection* record = project_selection_find(state, project.name);
  int64_t index = -1;
  for (size_t i = 0; i < state.snapshot.projects.size(); ++i)
    if (&state.snapshot.projects[i] == &project) index = int64_t(i);
  std::vector<int64_t> order = list_order(project, record && record->closed_folded, task_view(state, index));
  // Only tasks in the list order are matched. A remembered task missing from that order falls back
  // to the first listed task, or to -1 when nothing is listed.
  if (record)
    for (int64_t i : order)
      if (remembered_label(project.tasks[size_t(i)].label) == remembered_label(record->task)) return i;
  return order.empty() ? -1 : order.front();
}

// An out-of-range index, a project without a record, or a goal whose task is gone or no longer
// marked as a goal all answer 0.
int64_t project_goal_index(const App_State& state, int64_t project_index) {
  const std::vector<Project>& projects = state.snapshot.projects;
  if (project_index < 0 || size_t(project_index) >= projects.size()) return 0;
  const Project& project = projects[size_t(project_index)];
  const Project_Task_Selection* record = project_selection_find(state, project.name);
  if (!record || record->goal == 0) return 0;
  for (const Task& t : project.tasks)
    if (t.is_goal && t.fields.id == record->goal) return record->goal;
  return 0;
}

// Queues the offset for the reader to apply later. A missing record or a non-positive offset
// restores 0.
void preview_scroll_restore(App_State& state) {
  double y = 0;
  if (const Project* project = selected_project_get(state))
    if (const Project_Task_Selection* m = project_selection_find(state, project->name))
      y = m->scroll_y > 0 ? m->scroll_y : 0;
  state.preview_restore_y = y;
  state.preview_restore_pending = true;
}

void preview_scroll_reset(App_State& state) {
  if (const Project* project = selected_project_get(state))
    for (Project_Task_Selection& m : state.project_tasks)
      if (m.project == project->name) m.scroll_y = 0;
  state.preview_restore_y = 0;
  state.preview_restore_pending = true;
}

// With `at_end` false, the name moves or is inserted to the front, and the last entry is dropped
// when the list is full. With `at_end` true, it is appended only when absent and there is room, so
// loading a list never reorders it.
void remember_recent_project(App_State& state, std::string_view project_name, bool at_end) {
  if (project_name.empty()) return;
  std::vector<std::string>& list = state.recent_projects;
  if (list.capacity() == 0) list.reserve(8);
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] != project_name) continue;
    if (at_end) return;
    std::string name = std::move(list[i]);
    list.erase(list.begin() + int64_t(i));
    list.insert(list.begin(), std::move(name));
    return;
  }
  if (list.size() >= recent_projects_max) {
    if (at_end) return;
    list.pop_back();
  }
  if (at_end)
    list.emplace_back(project_name);
  else
    list.insert(list.begin(), std::string(project_name));
}

// A kept name missing from the new snapshot falls through to the first project with an open task.
// With no projects at all, the result is -1 and the selected task stays 0.
int64_t project_choose(App_State& state, const std::string* kept_name) {
  const std::vector<Project>& projects = state.snapshot.projects;
  state.selected_project = -1;
  state.selected_task = 0;
  int64_t chosen = -1;
  if (kept_name)
    for (size_t i = 0; i < projects.size() && chosen < 0; ++i)
      if (projects[i].name == *kept_name) chosen = int64_t(i);
  for (size_t i = 0; i < projects.size() && chosen < 0; ++i)
    for (const Task& task : projects[i].tasks)
      if (task_is_open(task)) {
        chosen = int64_t(i);
        break;
      }
  if (chosen < 0 && !projects.empty()) chosen = 0;
  state.selected_project = chosen;
  if (chosen >= 0) state.selected_task = remembered_task_index(state, projects[size_t(chosen)]);
  return chosen;
}

void project_select(App_State& state, int64_t index) {
  const std::vector<Project>& projects = state.snapshot.projects;
  // Reselecting the current project or passing a bad index does nothing, so the current task and
  // scroll are kept.
  if (index < 0 || size_t(index) >= projects.size() || index == state.selected_project) return;
  set_status(state, "");
  reference_close(state);
  // This must run before `selected_project` changes below, while the outgoing project is still the
  // selected one.
  if (const Project* current = selected_project_get(state))
    if (const Task* task = selected_task_get(state)) remember_project_task(state, current->name, task->label);
  if (!state.selection.empty()) {
    state.selection.clear();
    state.rebuild = true;
  }
  const Project& project = projects[size_t(index)];
  state.selected_project = index;
  state.selected_task = remembered_task_index(state, project);
  remember_recent_project(state, project.name, false);
  preview_scroll_restore(state);
  state.preview_focus_pending = true;
  state.rebuild = true;
  preferences_save(state);
}

void task_menu_open(App_State& state, Task_Ref ref, ui::Point at) {
  // `project_select` returns early when the project is already selected. The clear below still
  // empties a multi-selection in that case.
  project_select(state, ref.project);
  if (!state.selection.empty()) {
    state.selection.clear();
    state.rebuild = true;
  }
  task_select(state, ref.task);
  state.item_menu = Item_Menu{true, Item_Menu_Kind::Task, ref.task, at, false};
}

void task_select(App_State& state, int64_t index) {
  const Project* project = selected_project_get(state);
  if (!project) return;
  bool names_task = index >= 0 && size_t(index) < project->tasks.size();
  // The goal check runs even when this index is already selected, so reselecting a task under a
  // different goal still moves the scope.
  if (names_task) {
    int64_t goal = task_goal_in(*project, project->tasks[size_t(index)]);
    if (goal != project_goal_index(state, state.selected_project)) goal_scope_set(state, goal);
  }
  if (index == state.selected_task) return;
  reference_close(state);
  state.selected_task = index;
  // An index of -1 or one out of range still becomes the selection but is not remembered.
  if (names_task) remember_project_task(state, project->name, project->tasks[size_t(index)].label);
  preview_scroll_reset(state);
  state.preview_focus_pending = true;
  state.rebuild = true;
  preferences_save(state);
}

void goal_scope_set(App_State& state, int64_t goal) {
  const Project* project = selected_project_get(state);
  if (!project) return;
  Project_Task_Selection& record = project_selection(state, project->name);
  // The same goal returns early, with no scene change, selection clear or save.
  if (record.goal == goal) return;
  record.goal = goal;
  if (!state.selection.empty()) {
    state.selection.clear();
    state.rebuild = true;
  }
  reference_close(state);
  board_close(state);
  state.scene_pending = true;
  state.scene_from = state.view_mode;
  state.rebuild = true;
  preferences_save(state);
}

bool goal_leave(App_State& state) {
  const Project* project = selected_project_get(state);
  int64_t goal = project_goal_index(state, state.selected_project);
  if (!project || goal == 0) return false;
  // The goal task's index is found before the scope is cleared.
  int64_t goal_task = -1;
  for (size_t i = 0; i < project->tasks.size(); ++i)
    if (project->tasks[i].is_goal && project->tasks[i].fields.id == goal) goal_task = int64_t(i);
  goal_scope_set(state, 0);
  // Setting -1 first keeps `task_select` from returning early on an equal index, so the goal task
  // is remembered and the preview is reset.
  state.selected_task = -1;
  task_select(state, goal_task);
  return true;
}

}  // namespace varnel
