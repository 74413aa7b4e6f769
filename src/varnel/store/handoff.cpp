/*
 * Turns chosen tasks of the selected project into texts to paste. handoff_keys works out the root
 * and project path keys once, handoff_tasks pairs each valid index with its task's id, label, text
 * and path key, and handoff_text lays them out in one of four modes. The start command is written
 * digit by digit with decimal_write, so that handoff_command_size, through decimal_size, can give
 * its exact length before anything is written. Label and text are views into the snapshot's
 * strings, so the tasks are only usable while that snapshot lives.
 */
#include "varnel/store/handoff.h"

#include "varnel/store/connections.h"
#include "varnel/store/paths.h"

namespace varnel {

Handoff_Keys handoff_keys(const Store_State& state) {
  Handoff_Keys keys;
  const Snapshot& snapshot = state.snapshot;
  keys.roots.root = snapshot.root;
  // An empty root keeps an empty absolute key rather than resolving an empty path.
  keys.roots.root_absolute = snapshot.root.empty() ? std::string() : path_absolute_key(snapshot.root);
  if (state.selected_project >= 0 && static_cast<size_t>(state.selected_project) < snapshot.projects.size())
    keys.project = connections_path_key(keys.roots, snapshot.projects[size_t(state.selected_project)].path);
  return keys;
}

std::vector<Handoff_Task> handoff_tasks(const Store_State& state, std::span<const int64_t> indices) {
  std::vector<Handoff_Task> tasks;
  const Snapshot& snapshot = state.snapshot;
  if (state.selected_project < 0 ||
      static_cast<size_t>(state.selected_project) >= snapshot.projects.size()) {
    return tasks;
  }
  const Project& project = snapshot.projects[static_cast<size_t>(state.selected_project)];
  // Computed once here rather than per task, since every task of the list shares the same root and
  // project keys.
  const Handoff_Keys keys = handoff_keys(state);
  tasks.reserve(indices.size());
  for (int64_t index : indices) {
    // Indices outside the project's task list are skipped, so the result can be shorter than the
    // input.
    if (index < 0 || static_cast<size_t>(index) >= project.tasks.size()) continue;
    const Task& task = project.tasks[static_cast<size_t>(index)];
    tasks.push_back({task.fields.id, task.label, connections_path_key(keys.roots, task.path), keys.project,
                     task.text});
  }
  return tasks;
}

void handoff_command_head_write(std::string& out, std::string_view project_key) {
  out += handoff_start_command;
  out += ' ';
  if (!project_key.empty()) {
    out += project_key;
    out += ' ';
  }
}

void handoff_command_write(std::string& out, const Handoff_Task& task) {
  handoff_command_head_write(out, task.project);
  // The id is padded to four digits: id 7 writes 0007, while id 12345 keeps all five.
  decimal_write(out, task.id, 4);
}

size_t decimal_size(int64_t value, size_t min_digits) {
  // The magnitude as unsigned, so that the most negative value has one.
  uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  size_t digits = 1;
  while (magnitude >= 10) {
    magnitude /= 10;
    ++digits;
  }
  // The sign counts toward the width, as in printf: -42 at width 4 gives 3 bytes, padded to 4, the
  // size of "-042".
  const size_t size = digits + (value < 0 ? 1 : 0);
  return size < min_digits ? min_digits : size;
}

void decimal_write(std::string& out, int64_t value, size_t min_digits) {
  // Written from the last digit back, then appended at once; the magnitude
  // as unsigned, so that the most negative value has one.
  char digits[24];
  char* const end = digits + sizeof digits;
  char* at = end;
  uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  do {
    *--at = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  // As printf pads: the sign first, the zeros between it and the digits.
  const size_t sign = value < 0 ? 1 : 0;
  size_t zeros = min_digits > size_t(end - at) + sign ? min_digits - size_t(end - at) - sign : 0;
  // When the zeros and sign fit in the unused front of the buffer they are placed there and all of
  // it is appended at once; a width wider than the buffer appends sign, zeros and digits
  // separately instead.
  if (zeros <= size_t(at - digits) - sign) {
    while (zeros-- > 0) *--at = '0';
    if (sign) *--at = '-';
    out.append(at, end);
    return;
  }
  if (sign) out += '-';
  out.append(zeros, '0');
  out.append(at, end);
}

size_t handoff_command_size(const Handoff_Task& task) {
  // Must match the bytes the two writers append: the command, a space, the project key and a space
  // when there is one, then the padded id.
  return handoff_start_command.size() + 1 + (task.project.empty() ? 0 : task.project.size() + 1) +
         decimal_size(task.id, 4);
}

std::string handoff_text(std::span<const Handoff_Task> tasks, Handoff_Mode mode) {
  std::string out;
  // An empty list gives an empty text in every mode, the prompt's opening line included.
  if (tasks.empty()) return out;
  switch (mode) {
    case Handoff_Mode::Labels:
      for (size_t i = 0; i < tasks.size(); ++i) {
        if (i) out += '\n';
        out += tasks[i].label;
      }
      break;
    case Handoff_Mode::Start_Commands:
      for (size_t i = 0; i < tasks.size(); ++i) {
        if (i) out += '\n';
        handoff_command_write(out, tasks[i]);
      }
      break;
    case Handoff_Mode::Full_Tasks:
      // A single task in this mode is its file text as it stands, with no header and its trailing
      // line breaks kept.
      if (tasks.size() == 1) return std::string(tasks[0].text);
      for (size_t i = 0; i < tasks.size(); ++i) {
        if (i) out += '\n';
        out += "==> ";
        out += tasks[i].path;
        out += " <==\n";
        std::string_view text = tasks[i].text;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        out += text;
        out += '\n';
      }
      break;
    case Handoff_Mode::Prompt:
      out += "Run ";
      out += handoff_start_command;
      // One task reads "for this task:", three read "for each of these 3 tasks:"; each task then
      // follows on a line of its own as "- label (path)".
      out += tasks.size() == 1 ? std::string(" for this task:\n")
                               : " for each of these " + std::to_string(tasks.size()) + " tasks:\n";
      for (const Handoff_Task& task : tasks) {
        out += "\n- ";
        out += task.label;
        out += " (";
        out += task.path;
        out += ')';
      }
      break;
  }
  return out;
}

}  // namespace varnel
