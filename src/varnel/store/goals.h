#pragma once
// Goals: a goal task owns the numbered folder of the same name beside it;
// the task files inside that folder are its members.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "varnel/store/connections.h"
#include "varnel/store/task.h"

namespace varnel {

struct Goal_Progress {
  int64_t done = 0;
  int64_t total = 0;
  int64_t running = 0;
};

// The counts over the members of the goal numbered `goal_id` in the
// project; all 0 for a goal id of 0.
Goal_Progress goal_progress(const Project& project, int64_t goal_id);

// "No tasks yet", or "%d of %d done" with " · %d running" when some run.
std::string goal_progress_text(Goal_Progress progress);

// The indices with every index that names a goal task removed, in order;
// an index outside the task list stays.
std::vector<int64_t> goals_left_out(std::span<const Task> tasks, std::span<const int64_t> indices);

// Why a goal or a goal's member cannot be archived; empty when nothing of
// the goal keeps it.
std::string goal_block_reason(const Connections& connections, const Snapshot& snapshot,
                              Task_Ref ref);

}  // namespace varnel
