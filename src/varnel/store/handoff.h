#pragma once
// Hand-off texts: what a person pastes into a coding agent to hand tasks
// back to it (labels, start commands, whole task files, a prompt).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "varnel/store/connections.h"
#include "varnel/store/store_state.h"

namespace varnel {

// The command of the agents' start skill.
inline constexpr std::string_view handoff_start_command = "/varnel-start";

struct Handoff_Task {
  int64_t id = 0;
  std::string_view label;  // the snapshot's string
  std::string path;        // path key of the task file
  std::string project;     // path key of the project; empty for the root itself
  std::string_view text;   // the snapshot's string: the whole file
};

enum class Handoff_Mode { Labels = 0, Start_Commands = 1, Full_Tasks = 2, Prompt = 3 };

// One entry per index naming a task of the selected project, in order.
std::vector<Handoff_Task> handoff_tasks(const Store_State& state, std::span<const int64_t> indices);

// Path keys against the snapshot's root, as the relation graph keys paths:
// worked out once for a text that names many tasks.
struct Handoff_Keys {
  Connections roots;    // only its root fields are set
  std::string project;  // the selected project's key
};

// The keys for the selected project; `project` stays empty when there is
// no such project, as for the root itself.
Handoff_Keys handoff_keys(const Store_State& state);

// Appends "/varnel-start [project ]NNNN".
void handoff_command_write(std::string& out, const Handoff_Task& task);
// Appends what comes before the number, "/varnel-start [project ]": the
// same for every task of a project, for a text that names many of them.
void handoff_command_head_write(std::string& out, std::string_view project_key);
// The bytes handoff_command_write appends, for a caller that sizes a long
// text before writing it.
size_t handoff_command_size(const Handoff_Task& task);
// The bytes std::to_string writes for `value`; with `min_digits`, the bytes
// of "%0*lld" at that width.
size_t decimal_size(int64_t value, size_t min_digits = 0);
// Appends what std::to_string writes for `value`; with `min_digits`, what
// "%0*lld" writes at that width.
void decimal_write(std::string& out, int64_t value, size_t min_digits = 0);

std::string handoff_text(std::span<const Handoff_Task> tasks, Handoff_Mode mode);

}  // namespace varnel
