#pragma once
// The statistics under the home view: tasks finished per week over twelve
// weeks, how long finished tasks took from start to finish, what is open by
// hardness and by area, and the oldest open tasks. Pure: computed from the
// snapshot for a given today; the home view turns the record into elements.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "varnel/store/task.h"

namespace varnel {

inline constexpr int stats_week_count = 12;
inline constexpr int stats_oldest_count = 5;

struct Stats_Timing {
  std::string_view label;  // a hardness text; empty for the overall figure or "no hardness"
  double median = 0;       // days
  int64_t count = 0;
};

struct Stats_Tally {
  std::string_view value;  // empty: tasks without a value
  int64_t count = 0;
  // The aggregate of the smaller areas, shown as "other"; an area that is
  // itself called "other" has this unset, so the two never share a key.
  bool rest = false;
};

struct Stats_Oldest {
  int64_t project = 0;
  int64_t task = 0;
  int64_t days = 0;  // since created, at least 0
  int64_t id = 0;
};

struct Stats {
  std::string first;  // the Monday that opens the window; empty when today does not parse
  std::array<int64_t, stats_week_count> weeks = {};  // oldest week first
  int64_t week_total = 0;
  Stats_Timing all;
  std::vector<Stats_Timing> timing;  // per hardness with timed tasks, in label order
  int64_t open = 0;
  std::vector<Stats_Tally> open_hardness;
  std::vector<Stats_Tally> open_area;
  std::vector<Stats_Oldest> oldest;  // at most five, oldest first
};

// Scope -1 is every project, else the project at that index. Strings in the
// result view the snapshot, which must outlive it.
Stats stats_compute(const Snapshot& snapshot, int64_t scope, std::string_view today);

// 0 for none; the middle value, or the mean of the two middle values.
double stats_median(std::vector<int64_t> values);
// "same day", "1 day", "%d days", or "%.1f days" for a half day.
std::string duration_text(double days);
// "1 task", "%d tasks".
std::string task_count_text(int64_t count);
// An open task's age: "today", "1 day", "%d days".
std::string stats_age_text(int64_t days);

// Counts one value into a tally list.
void tally(std::vector<Stats_Tally>& list, std::string_view value);

// The scope select's projects after "All projects": those with at least one
// task, in snapshot order.
std::vector<int64_t> stats_scope_projects(const Snapshot& snapshot);
// The scope is remembered by the project's name, so a reload that adds or
// removes projects keeps it; -1 (all projects) when the name is empty or the
// project is gone or has no task.
int64_t stats_scope_find(const Snapshot& snapshot, std::string_view name);

}  // namespace varnel
