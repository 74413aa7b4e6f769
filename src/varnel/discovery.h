#pragma once
// Discovery turns the discovery roots into one Snapshot: the projects under
// each root, every task file of each project's tasks folder and goal
// folders, the status list of tasks.json, and the headers of archived tasks.
// It only lists folders and reads files; it never writes.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "varnel/task.h"

namespace varnel {

// Never fails: problems are collected into the snapshot's `error`.
Snapshot discover_roots(std::span<const Discovery_Root> roots, std::string_view tasks_folder);

// A serial no snapshot had before; every discovery takes one, and so does a
// snapshot changed after it.
uint64_t snapshot_serial_next();

Project discover_root_project(const std::string& path, std::string_view tasks_folder);
Project discover_project(std::string_view name, std::string_view path, std::string_view tasks_folder);

// True when `folder` joined with the tasks folder is an existing folder.
bool has_tasks_folder(std::string_view folder, std::string_view tasks_folder);

// The statuses of a tasks.json text; false when it does not decode.
bool tasks_index_decode(std::string_view text, Tasks_Index& index);

// The orders of discovery. `statuses` empty means the default list.
bool task_order_less(const Task& a, const Task& b, std::span<const std::string> statuses);
bool archived_order_less(const Task& a, const Task& b);
void project_sort(std::vector<Project>& projects);

// The tasks folder in force: the setting, or "docs/tasks" when it is empty.
std::string_view tasks_folder_or_default(std::string_view tasks_folder);

}  // namespace varnel
