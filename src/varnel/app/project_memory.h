#pragma once
// What the program remembers of every project the user visited (the
// selected task, the reader's scroll offset, folds, filter, sort and goal
// scope), the list of recently selected projects, and the two procedures
// through which views select a project or a task.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/types.h"
#include "varnel/store/task.h"

namespace varnel {

struct App_State;

// A project's filter: each field a value to match, empty for any.
struct Task_Filter {
  std::string area, tag, hardness, state;
  bool operator==(const Task_Filter&) const = default;
};
// The filter has a field set: it hides some tasks.
inline bool task_filter_any(const Task_Filter& f) {
  return !f.area.empty() || !f.tag.empty() || !f.hardness.empty() || !f.state.empty();
}

struct Project_Task_Selection {
  std::string project;  // the project's name; the key of the record
  std::string task;     // label of the remembered task (its first 4 KB); empty when none
  double scroll_y = 0;  // never negative
  bool closed_folded = false;
  std::vector<std::string> collapsed;  // board columns the user collapsed
  Task_Filter filter;
  std::string sort;
  bool sort_descending = false;
  int64_t goal = 0;  // goal scope; 0 when none
};

inline constexpr size_t recent_projects_max = 32;

// The record of a project, appended when missing.
Project_Task_Selection& project_selection(App_State& state, std::string_view project_name);
const Project_Task_Selection* project_selection_find(const App_State& state, std::string_view project_name);
void remember_project_task(App_State& state, std::string_view project_name, std::string_view task_label);
// The task to select when the project is opened: the remembered one when it
// is still listed, else the first listed task, else -1.
int64_t remembered_task_index(const App_State& state, const Project& project);
// The project's goal scope when its goal task still exists, else 0.
int64_t project_goal_index(const App_State& state, int64_t project_index);
void preview_scroll_restore(App_State& state);
void preview_scroll_reset(App_State& state);
void remember_recent_project(App_State& state, std::string_view project_name, bool at_end);
void project_select(App_State& state, int64_t index);
// Selects the project a fresh snapshot opens on: the one named `kept_name`
// when there is one, else the first with an open task, else the first; and
// its remembered task. Returns the project, -1 when there is none.
int64_t project_choose(App_State& state, const std::string* kept_name);
void task_select(App_State& state, int64_t index);
// A right press on a task in a view over every project: selects the task in
// its project, alone, and opens the item menu for it at the point.
void task_menu_open(App_State& state, Task_Ref ref, ui::Point at);

// Scopes the selected project's views to a goal (0 for none).
void goal_scope_set(App_State& state, int64_t goal);
// Leaves the current goal and selects the goal task; false without one.
bool goal_leave(App_State& state);

}  // namespace varnel
