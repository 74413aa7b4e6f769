#pragma once
// The plan's model: the selected project's open tasks laid out in layers by
// their blockers, the chains those layers form, the picked tasks, their
// order and phases, and the text that tells coding agents which picked tasks
// to run in which phase. Pure apart from `plan_set`; the copy to the
// clipboard lives in plan_text.h.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "varnel/store/connections.h"
#include "varnel/store/store_state.h"
#include "varnel/store/task.h"

namespace varnel {

// The picked tasks, remembered by id so that they survive a reload that
// reorders the task list. They count only for the project named `project`.
struct Plan {
  std::string project;
  std::vector<int64_t> ids;
};

// A place in the layout: layer first, then the index within the layer.
struct Plan_Rank {
  int64_t layer = 0;
  int64_t index = 0;
  auto operator<=>(const Plan_Rank&) const = default;
};

// Indexes are task indexes of the project's `tasks`.
struct Plan_Layout {
  std::vector<std::vector<int64_t>> layers;  // layer 0 first
  std::vector<int64_t> loose;                // open tasks with no relation to another, list order
  // Per task index: its blockers among the open listed tasks, in the order
  // of its blocked_by (a blocker named twice counts twice); empty for none.
  std::vector<std::vector<int64_t>> blockers;
  std::vector<int64_t> layer;  // per task index: its layer, -1 when not layered
};

struct Plan_Step {
  int64_t phase = 1;
  std::vector<int64_t> waits;  // ids of earlier picked tasks it waits on, ascending
};

struct Plan_Chain_Info {
  int64_t steps = 0;
  std::vector<int64_t> first_step;  // the chain's tasks in layer 0, in layer order
};

std::span<const int64_t> plan_blockers(const Plan_Layout& layout, int64_t task);

// `open` is the project's visible open tasks in list order, as the task list
// orders them. A dependency cycle is cut at the relation that leads back to
// a task still on the current walk, so every task still gets a layer.
Plan_Layout plan_layout(const Connections& connections, const Snapshot& snapshot, int64_t project,
                        std::span<const int64_t> open);

// Every layered task in exactly one chain; chains ordered by their first
// task in layout order, each listing its tasks layer by layer.
std::vector<std::vector<int64_t>> plan_chains(const Plan_Layout& layout);
Plan_Chain_Info plan_chain(const Plan_Layout& layout, std::span<const int64_t> chain);

// The picked tasks as task indexes in plan order: the layers, then the
// loose tasks. Ids that match no task of the layout do not appear.
std::vector<int64_t> plan_ordered(const Plan_Layout& layout, const Project& project, std::span<const int64_t> ids);
std::vector<Plan_Step> plan_steps(const Plan_Layout& layout, const Project& project,
                                  std::span<const int64_t> ordered);

// The plan's ids when they belong to the named project, else none.
std::span<const int64_t> plan_ids_for(const Plan& plan, std::string_view project_name);

// Replaces the picks and asks for another build pass.
void plan_set(Store_State& state, Plan& plan, std::string_view project_name, std::span<const int64_t> ids);

struct Plan_Text {
  std::string text;    // empty when nothing is picked
  std::string status;  // "Copied plan for %d tasks"
  int64_t count = 0;
};

// The plan text of the selected project's picks (goal tasks left out).
Plan_Text plan_text_build(const Store_State& state, const Plan& plan, const Plan_Layout& layout);

}  // namespace varnel
