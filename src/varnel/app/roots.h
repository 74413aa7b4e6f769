#pragma once
// The discovery roots and the tasks folder: changing the root list, checking
// a tasks-folder text, the settings page's draft, and the rule that decides
// whether a new root is one project or a folder of projects. Every change
// ends in a reload, a new change signature and a save of the settings.

#include <cstdint>
#include <string>
#include <string_view>

namespace varnel {

struct App_State;

void discovery_roots_clear(App_State& state);
void discovery_roots_set(App_State& state, std::string_view path);
// Adds a folder the user chose, unless it is already a root; then reloads
// and saves.
void discovery_roots_add(App_State& state, std::string_view path);
// A root is one project when it holds the tasks folder or ".git", can be
// listed, and none of its visible subfolders holds the tasks folder.
bool root_is_project(const std::string& path, std::string_view tasks_folder);

struct Tasks_Folder_Check {
  std::string cleaned;
  bool ok = false;
};
Tasks_Folder_Check tasks_folder_check(std::string_view text);
void tasks_folder_draft_reset(App_State& state);
// The two steps the build-and-apply loop runs after a pass, in this order.
void tasks_folder_apply(App_State& state);
void root_remove_apply(App_State& state);

inline constexpr std::string_view tasks_folder_error_text = "Use a folder inside each project, such as docs/tasks.";

// A folder path for display: absolute, with the home folder shown as "~".
std::string folder_display(std::string_view path);
std::string folder_display(std::string_view path, std::string_view home);

}  // namespace varnel
