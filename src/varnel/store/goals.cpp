/*
 * Derives goal facts from a loaded project: member counts and their text, an index list with goal
 * tasks filtered out, and the reason a goal or a member can't be archived. A task is a member when
 * its goal field equals the goal task's id, and an id of 0 means no goal, so each function treats
 * 0 as none. goal_block_reason reads tasks from the snapshot and asks the connection graph,
 * through open_dependent, about each closed member.
 */
#include "varnel/store/goals.h"

#include <string>

namespace varnel {

Goal_Progress goal_progress(const Project& project, int64_t goal_id) {
  Goal_Progress progress;
  if (goal_id == 0) return progress;
  for (const Task& task : project.tasks) {
    // Canceled members count in neither total nor done, so 3 done, 1 canceled and 2 open read as 3
    // of 5 done.
    if (task.goal != goal_id || task.fields.status == "canceled") continue;
    ++progress.total;
    if (task.fields.status == "done") ++progress.done;
    // Running is its own count beside total, not a share of it, and a member can be counted both
    // done and running.
    if (!task.fields.running.empty()) ++progress.running;
  }
  return progress;
}

std::string goal_progress_text(Goal_Progress progress) {
  if (progress.total == 0) return "No tasks yet";
  std::string text = std::to_string(progress.done) + " of " + std::to_string(progress.total) + " done";
  if (progress.running > 0) text += " \u00b7 " + std::to_string(progress.running) + " running";
  return text;
}

std::vector<int64_t> goals_left_out(std::span<const Task> tasks, std::span<const int64_t> indices) {
  std::vector<int64_t> kept;
  kept.reserve(indices.size());
  for (int64_t index : indices) {
    bool goal = index >= 0 && static_cast<size_t>(index) < tasks.size() &&
                tasks[static_cast<size_t>(index)].is_goal;
    if (!goal) kept.push_back(index);
  }
  return kept;
}

std::string goal_block_reason(const Connections& connections, const Snapshot& snapshot,
                              Task_Ref ref) {
  const Task* task = snapshot_task(snapshot, ref);
  // A task that is neither a goal nor a member of one has nothing about goals holding it.
  if (!task || (!task->is_goal && task->goal == 0)) return {};
  if (task->goal != 0) return "it moves with its goal";
  const Project& project = snapshot.projects[static_cast<size_t>(ref.project)];
  const int64_t goal_id = task->fields.id;
  for (size_t m = 0; m < project.tasks.size(); ++m) {
    const Task& member = project.tasks[m];
    // With a goal id of 0 no task is taken as a member, since 0 is what every goal-less task
    // holds.
    if (member.goal != goal_id || goal_id == 0) continue;
    if (task_is_open(member)) {
      return "its task " + task_number_text(member) + " is still open";
    }
    Open_Dependent dependent = open_dependent(connections, snapshot, {ref.project, int64_t(m)});
    if (!dependent.found) continue;
    const Task* other = snapshot_task(snapshot, dependent.task);
    // A dependent inside the same goal moves with it, so only one outside the goal blocks.
    if (!other || other->goal == goal_id) continue;
    return task_number_text(*other) + (dependent.waits ? " waits on" : " links to") + " its task " +
           task_number_text(member);
  }
  return {};
}

}  // namespace varnel
