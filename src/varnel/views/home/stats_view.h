#pragma once
// The statistics block at the end of the home view's side column: finished
// tasks per week, the median time from start to finish, what is open by
// hardness and by area, and the oldest open tasks, for all projects or one.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ui/element.h"
#include "varnel/app/app.h"
#include "varnel/models/stats.h"

namespace varnel {

struct Stats_Row {
  ui::Element element;
  std::string_view label, value, note;
  float share = 0;      // the bar's length, 0 to 1
  bool quiet = false;   // the label in the secondary ink
  bool colored = false; // the label as a value chip
};

struct Stats_Weeks {
  ui::Element element;
  int64_t weeks[stats_week_count] = {};
  std::string_view first;  // the first week's Monday as shown
};

Stats_Row* stats_row_make(ui::Element* parent, std::string_view key, std::string_view label, std::string_view value,
                          std::string_view note, float share, bool quiet, bool colored);
Stats_Weeks* stats_weeks_make(ui::Element* parent, std::string_view key,
                              const std::array<int64_t, stats_week_count>& weeks, std::string_view first);
// A header and a panel of tally rows; each row is keyed by its value
// ("v-" + value) or, for the aggregate of the smaller values, "rest".
void stats_tally_make(ui::Element* parent, std::string_view key, std::string_view title,
                      std::span<const Stats_Tally> rows, int64_t total, std::string_view empty_label);

// Builds the block under `parent` for `today`. The oldest-task rows are
// appended to `rows` for the page's keyboard movement. True when one of them
// was activated in this pass; `activated` then names its task.
bool build_home_stats(ui::Element* parent, App_State& state, std::string_view today, std::vector<ui::Element*>& rows,
                      Task_Ref& activated);

}  // namespace varnel
