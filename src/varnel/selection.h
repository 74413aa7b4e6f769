#pragma once
// The multi-selection: besides the one selected task, Shift-click takes a
// range, Ctrl-click adds or removes one task, select all takes every open
// task of the view. An entry list of fewer than two tasks is always emptied,
// so an empty list means the selected task alone is selected.

#include <cstdint>
#include <vector>

#include "ui/context.h"

namespace varnel {

struct App_State;

// The selected project's task indices as they stand on screen.
std::vector<int64_t> selection_view_order(const App_State& state);
// The tasks an action applies to, in screen order; hidden members last.
std::vector<int64_t> selection_tasks(const App_State& state);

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
