/*
 * Builds the home view's statistics record from a snapshot in one pass over the tasks in scope.
 * Finished tasks feed the weekly counts and the start-to-finish durations, while open tasks feed
 * the hardness and area tallies and the age list. Those raw lists are then ordered afterwards:
 * hardness labels by a fixed-then-sorted rule, areas by count with a folded "other" row, ages
 * oldest first and cut to five. The tallies hold views into the snapshot's strings, so the
 * snapshot must outlive the result.
 */
#include "varnel/models/stats.h"

#include <algorithm>
#include <cstdio>

#include "varnel/store/dates.h"

namespace varnel {

namespace {

// Twelve weeks of seven days gives 84, the span counted from the window's first day.
constexpr int64_t window_days = stats_week_count * 7;
constexpr size_t shown_areas = 7;  // more than this fold the smaller ones into "other"
constexpr std::string_view known_hardness[] = {"easy", "medium", "hard"};

struct Timed {
  std::string_view hardness;
  int64_t days;
};

// Appends a label unless it is already present.
void add(std::vector<std::string_view>& labels, std::string_view label) {
  if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
}

// "easy", "medium", "hard" when they occur, then every other non-empty value
// in byte order, then the empty value when it occurs.
std::vector<std::string_view> stats_hardness_labels(const std::vector<Stats_Tally>& open,
                                                    const std::vector<Timed>& timed) {
  std::vector<std::string_view> seen;
  for (const Stats_Tally& t : open) add(seen, t.value);
  for (const Timed& t : timed) add(seen, t.hardness);
  std::vector<std::string_view> labels;
  for (std::string_view known : known_hardness)
    if (std::find(seen.begin(), seen.end(), known) != seen.end()) labels.push_back(known);
  std::vector<std::string_view> others;
  for (std::string_view s : seen) {
    if (s.empty() || std::find(std::begin(known_hardness), std::end(known_hardness), s) != std::end(known_hardness))
      continue;
    others.push_back(s);
  }
  std::sort(others.begin(), others.end());
  labels.insert(labels.end(), others.begin(), others.end());
  if (std::find(seen.begin(), seen.end(), std::string_view()) != seen.end()) labels.push_back({});
  return labels;
}

// Drops the empty-area tally, keeping its count aside, and sorts the rest by count descending,
// then by name. With more than seven areas, the first six stay and the rest are summed into one
// "other" row marked as rest. For example, nine areas give six plus an "other" of three. The
// empty-area row, if any, comes last and sits outside the seven.
std::vector<Stats_Tally> areas_shown(std::vector<Stats_Tally> areas) {
  int64_t no_area = 0;
  std::erase_if(areas, [&](const Stats_Tally& t) {
    if (!t.value.empty()) return false;
    no_area = t.count;
    return true;
  });
  std::sort(areas.begin(), areas.end(), [](const Stats_Tally& a, const Stats_Tally& b) {
    return a.count != b.count ? a.count > b.count : a.value < b.value;
  });
  if (areas.size() > shown_areas) {
    int64_t rest = 0;
    // Starts at index six, the first area that is not kept.
    for (size_t i = shown_areas - 1; i < areas.size(); ++i) rest += areas[i].count;
    areas.resize(shown_areas - 1);
    areas.push_back({"other", rest, true});
  }
  if (no_area > 0) areas.push_back({{}, no_area});
  return areas;
}

}  // namespace

// A linear search, so the list keeps first-seen order, and the stored view points at the caller's
// string.
void tally(std::vector<Stats_Tally>& list, std::string_view value) {
  for (Stats_Tally& t : list) {
    if (t.value == value) {
      ++t.count;
      return;
    }
  }
  list.push_back({value, 1});
}

// Sorts its own copy; an even count averages the two middles, so {1, 2, 4, 7} gives 3.
double stats_median(std::vector<int64_t> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t mid = values.size() / 2;
  if (values.size() % 2 == 1) return double(values[mid]);
  return (double(values[mid - 1]) + double(values[mid])) / 2.0;
}

std::string duration_text(double days) {
  if (days <= 0) return "same day";
  if (days == 1) return "1 day";
  char buf[64];
  // Whole numbers print without a decimal; medians of an even count can end in .5 and take the
  // second form.
  if (days == double(int64_t(days))) snprintf(buf, sizeof buf, "%lld days", (long long)days);
  else snprintf(buf, sizeof buf, "%.1f days", days);
  return buf;
}

std::string task_count_text(int64_t count) {
  return std::to_string(count) + (count == 1 ? " task" : " tasks");
}

std::string stats_age_text(int64_t days) {
  if (days == 0) return "today";
  if (days == 1) return "1 day";
  return std::to_string(days) + " days";
}

Stats stats_compute(const Snapshot& snapshot, int64_t scope, std::string_view today) {
  Stats stats;
  int64_t today_day = 0, first_day = 0;
  const bool has_today = date_days(today, &today_day);
  if (has_today) {
    // This gives 0 when date_weekday returns 1, which the window treats as Monday. Adding 77
    // (eleven weeks) reaches back to the Monday that opens the twelfth-to-last week. For example,
    // a Wednesday today gives first_day = today - 79, so today falls at k = 79, in week 11, the
    // last.
    const int64_t since_monday = (date_weekday(today_day) + 6) % 7;
    first_day = today_day - (since_monday + 77);
    stats.first = date_add_days(today, -(since_monday + 77));
  }

  std::vector<Timed> timed;
  std::vector<Stats_Tally> open_hardness, open_area;
  std::vector<Stats_Oldest> open_records;
  for (size_t p = 0; p < snapshot.projects.size(); ++p) {
    if (scope >= 0 && int64_t(p) != scope) continue;
    const Project& project = snapshot.projects[p];
    for (size_t t = 0; t < project.tasks.size(); ++t) {
      const Task& task = project.tasks[t];
      const Task_Fields& f = task.fields;
      // Tasks with a load error and canceled tasks count nowhere.
      if (!task.error.empty() || f.status == "canceled") continue;
      if (f.status == "done") {
        int64_t finished = 0, started = 0;
        // A done task without a parsable finish date is dropped from both the weeks and the
        // timing.
        if (!date_days(f.finished, &finished)) continue;
        const int64_t k = finished - first_day;
        // Without a parsable today, first_day stays 0, so this check keeps the week counts empty.
        if (has_today && k >= 0 && k < window_days) {
          ++stats.weeks[size_t(k / 7)];
          ++stats.week_total;
        }
        // Only tasks whose start parses and does not come after the finish are timed; a same-day
        // task counts as 0 days.
        if (date_days(f.started, &started) && finished >= started) timed.push_back({f.hardness, finished - started});
        continue;
      }
      ++stats.open;
      tally(open_hardness, f.hardness);
      tally(open_area, f.area);
      int64_t created = 0;
      if (has_today && date_days(f.created, &created))
        open_records.push_back({int64_t(p), int64_t(t), std::max<int64_t>(0, today_day - created), f.id});
    }
  }

  std::vector<int64_t> durations;
  for (const Timed& t : timed) durations.push_back(t.days);
  stats.all = {{}, stats_median(durations), int64_t(durations.size())};

  for (std::string_view label : stats_hardness_labels(open_hardness, timed)) {
    durations.clear();
    for (const Timed& t : timed)
      if (t.hardness == label) durations.push_back(t.days);
    // Hardness values that only occur among open tasks get no timing row, but they still order the
    // open tally.
    if (!durations.empty()) stats.timing.push_back({label, stats_median(durations), int64_t(durations.size())});
    for (const Stats_Tally& t : open_hardness)
      if (t.value == label) stats.open_hardness.push_back(t);
  }
  stats.open_area = areas_shown(std::move(open_area));

  // Ties in age fall back to project index, then to id.
  std::stable_sort(open_records.begin(), open_records.end(), [](const Stats_Oldest& a, const Stats_Oldest& b) {
    if (a.days != b.days) return a.days > b.days;
    if (a.project != b.project) return a.project < b.project;
    return a.id < b.id;
  });
  if (open_records.size() > size_t(stats_oldest_count)) open_records.resize(stats_oldest_count);
  stats.oldest = std::move(open_records);
  return stats;
}

std::vector<int64_t> stats_scope_projects(const Snapshot& snapshot) {
  std::vector<int64_t> out;
  for (size_t p = 0; p < snapshot.projects.size(); ++p)
    if (!snapshot.projects[p].tasks.empty()) out.push_back(int64_t(p));
  return out;
}

// Only the first project with the name is looked at. If it has no task, the result is -1 even when
// a later project shares the name.
int64_t stats_scope_find(const Snapshot& snapshot, std::string_view name) {
  if (name.empty()) return -1;
  for (size_t p = 0; p < snapshot.projects.size(); ++p) {
    const Project& project = snapshot.projects[p];
    if (project.name == name) return project.tasks.empty() ? -1 : int64_t(p);
  }
  return -1;
}

}  // namespace varnel
