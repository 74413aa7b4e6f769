#pragma once
// Every project remembers its own filter, sort and goal scope. This file
// turns them into the set of tasks a project's views show (`task_view`).

#include <cstdint>
#include <vector>

#include "varnel/app/project_memory.h"
#include "varnel/models/list_order.h"

namespace varnel {

struct App_State;

struct Saved_Sort {
  Task_Sort sort = Task_Sort::Board_Order;
  bool descending = false;
};
// The project's remembered sort; Board order, ascending, without a record
// or for a word that names no sort. Board order is never descending.
Saved_Sort saved_task_sort(const App_State& state, const Project& project);

// The visible mask, sort and direction of a project of the snapshot; an
// index outside the snapshot gives an empty mask and Board order.
Task_View task_view(const App_State& state, int64_t project_index);

// Whether a task of a project of the snapshot passes a filter's four
// conditions (the goal scope aside).
bool task_passes_filter(const App_State& state, const Task_Filter& filter, int64_t project_index, int64_t task);
// The selected project's filter; empty without a project or record.
Task_Filter selected_task_filter(const App_State& state);

// What a count over the selected project's tasks in its goal scope and under
// its filter rests on: the snapshot, whose serial is unique to it and whose
// tasks are never edited in place; its relation graph, which the filter's
// "can start" asks; the goal; and the filter. The title strip shows such
// counts in every frame, and each reads every task of the project.
struct Task_Scope_Key {
  uint64_t serial = 0, links_serial = 0;
  bool links_built = false, mentions_read = false;
  int64_t project = -1, goal = 0;
  const Task* tasks = nullptr;
  size_t task_count = 0;
  Task_Filter filter;
  bool operator==(const Task_Scope_Key&) const = default;
};
Task_Scope_Key task_scope_key(const App_State& state);
// Whether counts taken under `kept` still hold now. Never for a snapshot
// made otherwise than by discovery (a serial of 0): its counts are taken
// afresh each time.
inline bool task_scope_holds(const Task_Scope_Key& kept, const Task_Scope_Key& now) {
  return now.serial != 0 && kept == now;
}

// The selected project's list order under its view and closed-section fold.
std::vector<int64_t> selected_list_order(const App_State& state);

}  // namespace varnel
