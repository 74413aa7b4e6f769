#pragma once
// The main window's operations that menu commands and shortcuts call: view
// switching, the palettes, selection, sorting and filtering, the board's
// focus, archiving, the cancel prompt and the skills dialog. Each has a
// minimal form here that keeps the commands working and testable; the view
// that owns the operation replaces its form with the full one.

#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/context.h"
#include "varnel/app.h"
#include "varnel/project_memory.h"

namespace varnel {

enum class Task_Sort : uint8_t { Board_Order = 0, ID = 1, Hardness = 2, Created = 3, Started = 4, Area = 5 };

struct Saved_Sort {
  Task_Sort sort = Task_Sort::Board_Order;
  bool descending = false;
};

// Switches the main window's view; true when it changed.
bool view_mode_set(App_State& state, View_Mode mode);
void search_open(App_State& state);
void search_close(App_State& state);
void project_picker_open(App_State& state);
void project_picker_close(App_State& state);
// True when it picked a task.
bool pick_for_me(App_State& state);
// The tasks an action on "the selection" applies to: the multi-selection,
// else the selected task, else none.
std::vector<int64_t> selection_tasks(const App_State& state);
// Selects every open task of the selected project in view order.
void selection_select_all(App_State& state);
// True when a task row holds the keyboard focus.
bool task_row_focused(const ui::Context* ctx, const App_State& state);
void cancel_prompt_open(App_State& state, int64_t task);
void task_archive_command(App_State& state);
void archive_prompt_open(App_State& state);
void board_focus_sync(App_State& state);
void board_column_set_collapsed(App_State& state, std::string_view status, bool collapsed);
void task_filter_set(App_State& state, const Task_Filter& filter);
Saved_Sort saved_task_sort(const App_State& state);
void task_sort_set(App_State& state, Task_Sort sort, bool descending);
void skills_open(App_State& state);
// Closes the skills dialog when it is open or busy, and saves the settings then.
void skills_dialog_close(App_State& state);
// Copies the plan of the picked tasks; false when there was nothing to copy.
bool plan_text(App_State& state, ui::Context* ctx);
// Leaves the current goal scope; true when there was one.
bool goal_leave(App_State& state);
// Shows a file or folder in the file manager; "Could not show %s" on failure.
void reveal_file(App_State& state, std::string_view path);
// Puts the absolute path on the clipboard and clears the status message.
void copy_path(App_State& state, ui::Context* ctx, std::string_view path);

// The words a sort is saved under in the project memory.
std::string_view task_sort_word(Task_Sort sort);

}  // namespace varnel
