#pragma once
// The two setters that change a project's filter and sort, and the state
// chip's rows. Both re-arrange what the views show, so they arm the move
// animation and keep the board's focus on a shown card.

#include <cstdint>
#include <string_view>

#include "varnel/app/project_memory.h"
#include "varnel/app/task_view.h"

namespace varnel {

struct App_State;

// The state chip's fixed rows: value and label.
struct Filter_State_Row {
  std::string_view value, label;
};
inline constexpr Filter_State_Row filter_state_rows[] = {
    {"", "Any state"}, {"running", "Running"}, {"can-start", "Can start"}};

// Store a new filter / sort for the selected project. Equal values change
// nothing and write nothing.
void task_filter_set(App_State& state, const Task_Filter& filter);
void task_sort_set(App_State& state, Task_Sort sort, bool descending);

}  // namespace varnel
