/*
 * Reads the selected project and task out of the snapshot with bounds checks, parses the board
 * grouping, and tears down or closes parts of the application state.
 */
#include "varnel/app/app.h"

#include "varnel/app/home_state.h"

namespace varnel {

Board_Group board_group_parse(std::string_view text) {
  // Any text other than readiness, including empty, selects Status.
  return text == "readiness" ? Board_Group::Readiness : Board_Group::Status;
}

const Project* selected_project_get(const App_State& state) {
  const std::vector<Project>& projects = state.snapshot.projects;
  // A negative or out-of-range index means no selection and yields null.
  if (state.selected_project < 0 || size_t(state.selected_project) >= projects.size()) return nullptr;
  return &projects[size_t(state.selected_project)];
}

const Task* selected_task_get(const App_State& state) {
  const Project* project = selected_project_get(state);
  if (!project || state.selected_task < 0 || size_t(state.selected_task) >= project->tasks.size()) return nullptr;
  return &project->tasks[size_t(state.selected_task)];
}

bool selected_project_valid(const App_State& state) { return selected_project_get(state) != nullptr; }
bool selected_task_valid(const App_State& state) { return selected_task_get(state) != nullptr; }

void app_teardown(App_State& state) {
  graph_load_settle(state);
  store_state_teardown(state);
  state.project_tasks.clear();
  state.recent_projects.clear();
  state.selection.clear();
  state.menu_pending.clear();
  // The reference is closed before its reader is destroyed below.
  reference_close(state);
  home_destroy(state.home);
  reader_destroy(state.reader);
  reader_destroy(state.reference.reader);
  reader_destroy(state.board.reader);
  skills_destroy(state.skills);  // a running download is left to its worker
  moves_destroy(state.moves);
}

void board_close(App_State& state) {
  // Nothing open means no change, so no rebuild is requested.
  if (state.board.open_path.empty()) return;
  state.board.open_path.clear();
  state.rebuild = true;
}

}  // namespace varnel
