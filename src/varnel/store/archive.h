#pragma once
// Archive candidates and moves: closed tasks that nothing open needs move,
// with the goal folder of the same name, into the tasks folder's "archive"
// folder, where discovery reads them header only.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "varnel/store/connections.h"
#include "varnel/store/store_state.h"

namespace varnel {

struct Archive_Candidates {
  std::vector<int64_t> moving;   // task indices that move, in task order
  std::vector<int64_t> staying;  // old enough, but an open task still needs them
};

// True when the task is closed and finished at least 31 days before today.
bool archive_candidate(const Task& task, std::string_view today);

Archive_Candidates archive_candidates(const Connections& connections, const Snapshot& snapshot,
                                      int64_t project, std::string_view today);

// Why the task cannot be archived now; empty when it can. Age plays no part.
std::string archive_block_reason(const Connections& connections, const Snapshot& snapshot,
                                 Task_Ref ref);

void task_archive_queue(Store_State& state, std::span<const std::string> paths);
void task_archives_destroy(Store_State& state);

// Moves every queued task file (and a goal's folder), sets the status line
// and empties the queue. Reloading is left to the caller.
void task_archives_apply(Store_State& state);

// The rename every archive move goes through; it must never replace an
// existing target. Tests swap it to make a move fail half-way.
using Archive_Rename = int (*)(const char* from, const char* to);
extern Archive_Rename archive_rename;

}  // namespace varnel
