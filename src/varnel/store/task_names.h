#pragma once
// Two small texts the task list shows: a status word as a name and the
// title a task without one takes from its file name.

#include <string>
#include <string_view>

namespace varnel {

// The status word as shown: lower case, "-" as a blank, the first letter
// upper-cased: "in-progress" → "In progress".
std::string status_name(std::string_view status);
// The same all in lower case, as a note after a task: "in progress".
std::string status_name_lower(std::string_view status);

// The file name without ".md", leading digits and then leading "-", "_",
// spaces and tabs; the bare name when nothing is left.
std::string_view title_from_file_name(std::string_view name);

struct Task;
// The title a task shows: its header title, else its file name cleaned.
std::string_view task_display_title(const Task& task);

}  // namespace varnel
