#pragma once
// Which tasks of a project the list shows and in which order: the open tasks
// grouped by status (each group sorted by the project's sort), then the ten
// most recently closed ones. The list, keyboard navigation, the
// multi-selection, the plan and the board's columns all walk tasks this way.
// Pure functions of a project and its view; nothing here changes state.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "varnel/store/task.h"

namespace varnel {

enum class Task_Sort : int64_t { Board_Order = 0, ID = 1, Hardness = 2, Created = 3, Started = 4, Area = 5 };
inline constexpr int64_t task_sort_count = 6;

// The word stored in the project memory and the chip's label, by member.
std::string_view task_sort_word(Task_Sort sort);
std::string_view task_sort_label(Task_Sort sort);
// The member a stored word names; none for an empty or unknown word.
std::optional<Task_Sort> task_sort_from_word(std::string_view word);

// What a project's views may show and how they order it.
struct Task_View {
  std::vector<bool> visible;  // per task; empty: every task is visible
  Task_Sort sort = Task_Sort::Board_Order;
  bool descending = false;
};

// An index beyond the mask counts as hidden; an empty mask hides nothing.
bool task_visible(const Task_View& view, int64_t task);

struct Task_Sort_Key {
  bool has_key = false;
  int64_t number = 0;
  std::string_view text;  // a view into the task
};
Task_Sort_Key task_sort_key(const Task& task, Task_Sort sort);

// The order of two tasks sharing a status. Tasks without a key go last in
// either direction; ties fall back to `order`, then `id`, ascending.
bool task_sort_less(const Task& a, const Task& b, Task_Sort sort, bool descending);
// The newest `finished` first (empty last), then the larger id.
bool recent_closed_less(const Task& a, const Task& b);

inline constexpr size_t recent_closed_max = 10;

std::vector<int64_t> list_open(const Project& project, const Task_View& view);
std::vector<int64_t> recent_closed(const Project& project, const Task_View& view);
std::vector<int64_t> list_order(const Project& project, bool closed_folded, const Task_View& view);

}  // namespace varnel
