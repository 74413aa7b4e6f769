/*
 * Copies the selected project's tasks to the clipboard in one of four hand-off modes and sets a
 * status line naming what was copied. Start commands and prompts first keep only what
 * goals_left_out returns for the picked indices. A single label or full task is copied straight
 * from the task's own text, and every other case goes through handoff_tasks and handoff_text.
 */
#include "varnel/app/handoff_copy.h"

#include <string>
#include <vector>

#include "varnel/store/goals.h"

namespace varnel {

namespace {

constexpr std::string_view copy_failed = "Could not copy to the clipboard";

// The success message names the one task by label, start command or id; several give only the
// count, e.g. three tasks in Prompt mode give "Copied prompt for 3 tasks".
std::string copied_status(std::span<const Handoff_Task> tasks, Handoff_Mode mode) {
  const bool one = tasks.size() == 1;
  const std::string count = std::to_string(tasks.size());
  switch (mode) {
    case Handoff_Mode::Labels:
      return one ? "Copied " + std::string(tasks[0].label) : "Copied " + count + " tasks";
    case Handoff_Mode::Start_Commands: {
      if (!one) return "Copied " + count + " start commands";
      std::string text = "Copied ";
      handoff_command_write(text, tasks[0]);
      return text;
    }
    case Handoff_Mode::Full_Tasks:
      return one ? "Copied full task " + std::to_string(tasks[0].id) : "Copied " + count + " full tasks";
    case Handoff_Mode::Prompt:
      return one ? "Copied prompt for " + std::to_string(tasks[0].id) : "Copied prompt for " + count + " tasks";
  }
  return {};
}

}  // namespace

bool handoff_copy(Store_State& state, ui::Context* ctx, std::span<const int64_t> indices, Handoff_Mode mode) {
  const Snapshot& snapshot = state.snapshot;
  // A project index outside the snapshot, or no indices at all, stops here before anything is
  // read.
  if (state.selected_project < 0 || static_cast<size_t>(state.selected_project) >= snapshot.projects.size() ||
      indices.empty()) {
    set_status(state, "No task selected");
    return false;
  }
  const Project& project = snapshot.projects[static_cast<size_t>(state.selected_project)];
  std::vector<int64_t> picked(indices.begin(), indices.end());
  if (mode == Handoff_Mode::Start_Commands || mode == Handoff_Mode::Prompt) {
    picked = goals_left_out(project.tasks, picked);
    if (picked.empty()) {
      set_status(state, "A goal isn't started: open it to start its tasks");
      return false;
    }
  }
  const bool can_copy = ctx && ctx->clipboard_set;
  if (picked.size() == 1) {
    const int64_t index = picked[0];
    // Only this single-task path checks the index against the project's tasks here.
    if (index < 0 || static_cast<size_t>(index) >= project.tasks.size()) return false;
    if (mode == Handoff_Mode::Labels || mode == Handoff_Mode::Full_Tasks) {
      if (!can_copy) return false;
      const Task& task = project.tasks[static_cast<size_t>(index)];
      bool copied = ui::context_clipboard_set(ctx, mode == Handoff_Mode::Labels ? task.label : task.text);
      // Success clears the status line, since the message would only repeat the copied text.
      set_status(state, copied ? std::string_view() : copy_failed);
      return copied;
    }
  }
  if (!can_copy) return false;
  std::vector<Handoff_Task> tasks = handoff_tasks(state, picked);
  if (!ui::context_clipboard_set(ctx, handoff_text(tasks, mode))) {
    set_status(state, copy_failed);
    return false;
  }
  set_status(state, copied_status(tasks, mode));
  return true;
}

}  // namespace varnel
