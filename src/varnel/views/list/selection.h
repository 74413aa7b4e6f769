#pragma once
// The multi-selection: besides the one selected task, Shift-click takes a
// range, Ctrl-click adds or removes one task, select all takes every open
// task of the view. An entry list of fewer than two tasks is always emptied,
// so an empty list means the selected task alone is selected.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/context.h"

namespace varnel {

struct App_State;

// The selected project's task indices as they stand on screen.
std::vector<int64_t> selection_view_order(const App_State& state);
// The tasks an action applies to, in screen order; hidden members last.
std::vector<int64_t> selection_tasks(const App_State& state);
// How many tasks `selection_tasks` would return, without putting them in
// screen order: a menu that shows the count in every pass needs no more.
size_t selection_task_count(const App_State& state);

// The multi-selection as one flag per task of the selected project, taken
// once by a build that asks about every row or card. A build whose own
// click changes the selection takes it again.
struct Selection_Members {
  std::vector<char> flags;
};
Selection_Members selection_members(const App_State& state);
// Whether the multi-selection holds the task; false for an index outside the project.
bool selection_has(const Selection_Members& members, int64_t task);

struct Click_Modifiers {
  bool shift = false;
  bool control = false;
};
// True when neither modifier was held: the caller does its plain click.
bool selection_click(App_State& state, int64_t task, Click_Modifiers modifiers);
bool selection_select_all(App_State& state);
void selection_begin(App_State& state, const std::vector<int64_t>& order);
void selection_reset(App_State& state);

// True when the keyboard focus is on a task row, so copy shortcuts act on
// the selection.
bool task_row_focused(const ui::Context* ctx, const App_State& state);

}  // namespace varnel
