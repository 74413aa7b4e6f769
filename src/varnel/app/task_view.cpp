/*
 * Turns each project's remembered selection record into what its views show. task_view joins the
 * saved sort with a visibility mask built from the record's filter and the project's goal scope,
 * and task_passes_filter tests one task against that filter. task_scope_key gathers everything
 * counts over the selected project depend on. The selected-project helpers apply these pieces to
 * state.selected_project.
 */
#include "varnel/app/task_view.h"

#include "varnel/app/app.h"

namespace varnel {

namespace {

bool project_has_goals(const Project& project) {
  // Uses the cached counts once they are counted; otherwise any task that is a goal or belongs to
  // one means the project has goals.
  if (project.counts.counted) return project.counts.has_goals;
  for (const Task& t : project.tasks)
    if (t.is_goal || t.goal != 0) return true;
  return false;
}

bool has_tag(const Task& task, std::string_view tag) {
  for (const std::string& t : task.fields.tags)
    if (t == tag) return true;
  return false;
}

}  // namespace

Saved_Sort saved_task_sort(const App_State& state, const Project& project) {
  const Project_Task_Selection* record = project_selection_find(state, project.name);
  if (!record) return {};
  std::optional<Task_Sort> sort = task_sort_from_word(record->sort);
  // Board order falls back to the default, so its direction is never taken from the record.
  if (!sort || *sort == Task_Sort::Board_Order) return {};
  return {*sort, record->sort_descending};
}

Task_View task_view(const App_State& state, int64_t project_index) {
  const std::vector<Project>& projects = state.snapshot.projects;
  Task_View view;
  if (project_index < 0 || size_t(project_index) >= projects.size()) return view;
  const Project& project = projects[size_t(project_index)];
  Saved_Sort sort = saved_task_sort(state, project);
  view.sort = sort.sort;
  view.descending = sort.descending;

  const Project_Task_Selection* record = project_selection_find(state, project.name);
  Task_Filter none;
  const Task_Filter& f = record ? record->filter : none;
  bool goals = project_has_goals(project);
  // With no filter and no goals the mask stays empty, just as for an index outside the snapshot.
  if (f == none && !goals) return view;

  int64_t goal = project_goal_index(state, project_index);
  view.visible.assign(project.tasks.size(), false);
  for (size_t i = 0; i < project.tasks.size(); ++i) {
    const Task& task = project.tasks[i];
    // Tasks outside the current goal scope stay false without the filter being run.
    if (goals && task.goal != goal) continue;
    view.visible[i] = task_passes_filter(state, f, project_index, int64_t(i));
  }
  return view;
}

bool task_passes_filter(const App_State& state, const Task_Filter& f, int64_t project_index, int64_t index) {
  // Indices are used as given: callers must pass a task that exists in the snapshot.
  const Task& task = state.snapshot.projects[size_t(project_index)].tasks[size_t(index)];
  if (!f.area.empty() && task.fields.area != f.area) return false;
  if (!f.tag.empty() && !has_tag(task, f.tag)) return false;
  if (!f.hardness.empty() && task.fields.hardness != f.hardness) return false;
  // Empty filter fields match every task, and a state other than can-start or running places no
  // condition. For example, area "ui" with an empty tag passes a task whose area is "ui", whatever
  // its tags.
  if (f.state == "can-start" && !task_can_start(state.connections, state.snapshot, {project_index, index}))
    return false;
  if (f.state == "running" && task.fields.running.empty()) return false;
  return true;
}

Task_Filter selected_task_filter(const App_State& state) {
  const Project* project = selected_project_get(state);
  const Project_Task_Selection* record = project ? project_selection_find(state, project->name) : nullptr;
  return record ? record->filter : Task_Filter{};
}

Task_Scope_Key task_scope_key(const App_State& state) {
  const Project* project = selected_project_get(state);
  if (!project) return {};
  const Connections& links = state.connections;
  return {state.snapshot.serial,
          links.serial,
          links.built,
          links.mentions_read,
          state.selected_project,
          project_goal_index(state, state.selected_project),
          project->tasks.data(),
          project->tasks.size(),
          selected_task_filter(state)};
}

std::vector<int64_t> selected_list_order(const App_State& state) {
  const Project* project = selected_project_get(state);
  if (!project) return {};
  const Project_Task_Selection* record = project_selection_find(state, project->name);
  return list_order(*project, record && record->closed_folded, task_view(state, state.selected_project));
}

}  // namespace varnel
