/*
 * Checks the statistics model. For one project index, or -1 for all, and a given today,
 * stats_compute builds a twelve-week window of finish counts, median durations overall and per
 * hardness, tallies of open tasks by hardness and area, and a list of the oldest open tasks. Spec
 * defaults every field but status to empty, so a test names only what it needs; make_task copies a
 * Spec onto a Task, and one_project puts tasks into a single project named "app". Further tests
 * cover the median and text helpers, the scope kept by project name across reloads, and figures
 * that do not change with the time zone.
 */
#include <gtest/gtest.h>

#include "varnel/models/stats.h"
#include "varnel/store/dates.h"
#include "varnel/zone_fixture.h"

namespace varnel {
namespace {

// Brace lists fill fields in declaration order, so tests pad with empty strings to reach area,
// created or id.
struct Spec {
  const char* status;
  const char* started = "";
  const char* finished = "";
  const char* hardness = "";
  const char* area = "";
  const char* created = "";
  int64_t id = 0;
};

Task make_task(const Spec& s) {
  Task t;
  t.fields.status = s.status;
  t.fields.started = s.started;
  t.fields.finished = s.finished;
  t.fields.hardness = s.hardness;
  t.fields.area = s.area;
  t.fields.created = s.created;
  t.fields.id = s.id;
  return t;
}

Snapshot one_project(const std::vector<Spec>& specs) {
  Snapshot snapshot;
  snapshot.projects.emplace_back();
  snapshot.projects[0].name = "app";
  for (const Spec& s : specs) snapshot.projects[0].tasks.push_back(make_task(s));
  return snapshot;
}

// The window starts on the Monday eleven weeks before the week holding today. From Sunday 30
// March, that week's Monday is 24 March, and 77 days earlier is 6 January, 83 days before today.
TEST(StatsWindow, FirstMondayAndWeekBounds) {
  struct Case {
    const char* today;
    const char* first;  // eleven weeks before this week's Monday
  };
  const Case cases[] = {
      {"2025-03-31", "2025-01-13"},  // a Monday: 77 days back
      {"2025-03-30", "2025-01-06"},  // a Sunday: 83 days back
      {"2025-04-02", "2025-01-13"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stats_compute({}, -1, c.today).first, c.first) << c.today;
  }
  EXPECT_EQ(date_add_days("2025-03-31", -77), "2025-01-13");
  EXPECT_EQ(date_add_days("2025-03-30", -83), "2025-01-06");

  const std::string first = "2025-01-13";
  struct Finish {
    int64_t offset;  // days after first
    int week;        // -1: not counted
  };
  // A finish counts in week offset / 7 when 0 <= offset < 84, twelve seven-day weeks. Offset 83 is
  // 6 April, after today yet inside the last week. Day 84 lies past the window and day -1 before
  // it.
  const Finish finishes[] = {{0, 0}, {6, 0}, {7, 1}, {83, 11}, {84, -1}, {-1, -1}};
  for (const Finish& f : finishes) {
    const std::string finished = date_add_days(first, f.offset);
    // Only status and finished are set, showing that a finish needs no start date to count in its
    // week.
    Stats s = stats_compute(one_project({{"done", "", finished.c_str()}}), -1, "2025-03-31");
    std::array<int64_t, stats_week_count> want = {};
    if (f.week >= 0) want[size_t(f.week)] = 1;
    EXPECT_EQ(s.weeks, want) << f.offset;
    EXPECT_EQ(s.week_total, f.week >= 0 ? 1 : 0) << f.offset;
  }
  // Without a today nothing is counted and the window has no start.
  Stats none = stats_compute(one_project({{"done", "", "2025-03-31"}}), -1, "");
  EXPECT_EQ(none.first, "");
  EXPECT_EQ(none.week_total, 0);
}

// stats_median sorts its values, takes the middle one, averages the middle two for an even count,
// and gives 0 for an empty list; {1, 2, 3, 10} gives 2.5. duration_text shows 0 as "same day",
// whole numbers without decimals, halves with one digit, and "day" for exactly 1. stats_age_text
// shows 0 as "today".
TEST(StatsTexts, DurationsAndCounts) {
  struct Case {
    std::vector<int64_t> values;
    double median;
    const char* text;
  };
  const Case cases[] = {
      {{}, 0, "same day"},      {{0}, 0, "same day"},   {{1}, 1, "1 day"},
      {{3}, 3, "3 days"},       {{3, 2}, 2.5, "2.5 days"}, {{9, 1, 4}, 4, "4 days"},
      {{1, 2, 3, 10}, 2.5, "2.5 days"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stats_median(c.values), c.median);
    EXPECT_EQ(duration_text(stats_median(c.values)), c.text);
  }
  EXPECT_EQ(task_count_text(1), "1 task");
  EXPECT_EQ(task_count_text(0), "0 tasks");
  EXPECT_EQ(task_count_text(12), "12 tasks");
  EXPECT_EQ(stats_age_text(0), "today");
  EXPECT_EQ(stats_age_text(1), "1 day");
  EXPECT_EQ(stats_age_text(40), "40 days");
}

TEST(StatsTiming, MediansPerHardnessInLabelOrder) {
  Snapshot snapshot = one_project({
      {"done", "2025-03-01", "2025-03-03", "Hard"},
      {"done", "2025-03-01", "2025-03-04", "Hard"},
      {"done", "2025-03-02", "2025-03-02", "easy"},
      {"done", "2025-03-05", "2025-03-02", "easy"},  // finished before started: not timed
      {"done", "", "2025-03-02", "easy"},            // no start: counts for its week only
      {"done", "2025-03-01", "2025-03-02", ""},
      {"canceled", "2025-01-01", "2025-03-02", "easy"},
      {"ready", "", "", "medium"},
  });
  // The broken task is done with valid dates, yet week_total and all.count leave it out, so a task
  // with an error is skipped.
  Task broken = make_task({"done", "2025-03-01", "2025-03-30", "easy"});
  broken.error = "bad header";
  snapshot.projects[0].tasks.push_back(broken);

  Stats s = stats_compute(snapshot, -1, "2025-03-31");
  // Six done tasks finish in the window; the canceled task does not count. Four are timed, at 2,
  // 3, 0 and 1 days, so the median is (1 + 2) / 2 = 1.5. Per hardness, Hard has 2 and 3 for 2.5.
  EXPECT_EQ(s.week_total, 6);
  EXPECT_EQ(s.all.count, 4);
  EXPECT_EQ(s.all.median, 1.5);
  ASSERT_EQ(s.timing.size(), 3u);
  struct Want {
    const char* label;
    double median;
    int64_t count;
  };
  // Labels keep their written case, easy comes before Hard, and the empty hardness comes last.
  const Want want[] = {{"easy", 0, 1}, {"Hard", 2.5, 2}, {"", 1, 1}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(s.timing[i].label, want[i].label);
    EXPECT_EQ(s.timing[i].median, want[i].median);
    EXPECT_EQ(s.timing[i].count, want[i].count);
  }
  EXPECT_EQ(s.open, 1);
  ASSERT_EQ(s.open_hardness.size(), 1u);
  EXPECT_EQ(s.open_hardness[0].value, "medium");
}

TEST(StatsOpen, HardnessOrder) {
  // Proposed, ready, in-progress and review all count as open. The tallies put easy before Hard,
  // then the unlisted value "bold", then the empty one.
  const Snapshot snapshot = one_project({{"ready", "", "", "Hard"},
                                         {"ready", "", "", ""},
                                         {"proposed", "", "", "easy"},
                                         {"in-progress", "", "", "Hard"},
                                         {"review", "", "", "bold"}});
  Stats s = stats_compute(snapshot, -1, "2025-03-31");
  std::vector<std::pair<std::string, int64_t>> got;
  for (const Stats_Tally& t : s.open_hardness) got.push_back({std::string(t.value), t.count});
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{{"easy", 1}, {"Hard", 2}, {"bold", 1}, {"", 1}}));
  EXPECT_EQ(s.open, 5);
}

// With up to seven named areas all are shown, by count with ties by name, such as y before z. With
// more, the six largest stay and the rest fold into one tally with rest set. It is labelled
// "other" even beside a real area of that name; g and h give 2 + 1 = 3. The empty area stays
// separate and last.
TEST(StatsOpen, AreasFoldIntoOther) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, int>> areas;  // area, open tasks
    std::vector<std::tuple<std::string, int64_t, bool>> shown;  // value, count, rest
  };
  const Case cases[] = {
      {"eight areas",
       {{"a", 8}, {"b", 7}, {"c", 6}, {"d", 5}, {"e", 4}, {"f", 3}, {"g", 2}, {"h", 1}, {"", 2}},
       {{"a", 8, false}, {"b", 7, false}, {"c", 6, false}, {"d", 5, false}, {"e", 4, false}, {"f", 3, false},
        {"other", 3, true}, {"", 2, false}}},
      {"an area called other",
       {{"other", 9}, {"b", 7}, {"c", 6}, {"d", 5}, {"e", 4}, {"f", 3}, {"g", 2}, {"h", 1}},
       {{"other", 9, false}, {"b", 7, false}, {"c", 6, false}, {"d", 5, false}, {"e", 4, false}, {"f", 3, false},
        {"other", 3, true}}},
      {"seven areas, ties by name",
       {{"z", 2}, {"y", 2}, {"x", 1}, {"w", 1}, {"v", 1}, {"u", 1}, {"t", 1}},
       {{"y", 2, false}, {"z", 2, false}, {"t", 1, false}, {"u", 1, false}, {"v", 1, false}, {"w", 1, false},
        {"x", 1, false}}},
  };
  for (const Case& c : cases) {
    std::vector<Spec> specs;
    // Each area gets n ready tasks with only status and area set.
    for (const auto& [area, n] : c.areas)
      for (int i = 0; i < n; ++i) specs.push_back({"ready", "", "", "", area});
    const Snapshot snapshot = one_project(specs);
    Stats s = stats_compute(snapshot, -1, "2025-03-31");
    std::vector<std::tuple<std::string, int64_t, bool>> got;
    for (const Stats_Tally& t : s.open_area) got.push_back({std::string(t.value), t.count, t.rest});
    EXPECT_EQ(got, c.shown) << c.name;
  }
}

TEST(StatsOpen, OldestFirstThenProjectThenId) {
  Snapshot snapshot = one_project({
      {"ready", "", "", "", "", "2025-03-01", 9},
      {"ready", "", "", "", "", "2025-03-01", 3},
      {"ready", "", "", "", "", "2025-04-05", 4},  // created after today: age 0
      {"ready", "", "", "", "", "", 5},            // no created date: not listed
      {"ready", "", "", "", "", "2025-03-30", 6},
      {"done", "", "2025-03-01", "", "", "2024-01-01", 7},
  });
  snapshot.projects.emplace_back();
  snapshot.projects[1].name = "web";
  snapshot.projects[1].tasks.push_back(make_task({"ready", "", "", "", "", "2025-03-01", 1}));
  snapshot.projects[1].tasks.push_back(make_task({"ready", "", "", "", "", "2025-02-01", 2}));

  // Ages count days from created to today: 1 February to 31 March is 58 days. Equal ages go by
  // project index, then id, so p0's 3 and 9 precede p1's 1. Task 5 has no created date and the
  // done task 7 is not open; neither appears.
  Stats s = stats_compute(snapshot, -1, "2025-03-31");
  struct Want {
    int64_t project, id, days;
  };
  const Want want[] = {{1, 2, 58}, {0, 3, 30}, {0, 9, 30}, {1, 1, 30}, {0, 6, 1}};
  ASSERT_EQ(s.oldest.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(s.oldest[i].project, want[i].project) << i;
    EXPECT_EQ(s.oldest[i].id, want[i].id) << i;
    EXPECT_EQ(s.oldest[i].days, want[i].days) << i;
  }
  // One project's scope sees only its tasks.
  Stats web = stats_compute(snapshot, 1, "2025-03-31");
  EXPECT_EQ(web.open, 2);
  ASSERT_EQ(web.oldest.size(), 2u);
  EXPECT_EQ(web.oldest[0].id, 2);
}

TEST(StatsScope, RememberedByName) {
  // stats_scope_projects lists only projects with tasks, skipping "empty". stats_scope_find maps a
  // name to its current index. It gives -1 for an empty name, a project without tasks, or a name
  // no longer present.
  Snapshot snapshot = one_project({{"ready"}});
  snapshot.projects.emplace_back();
  snapshot.projects[1].name = "empty";
  snapshot.projects.emplace_back();
  snapshot.projects[2].name = "web";
  snapshot.projects[2].tasks.push_back(make_task({"ready"}));
  EXPECT_EQ(stats_scope_projects(snapshot), (std::vector<int64_t>{0, 2}));
  EXPECT_EQ(stats_scope_find(snapshot, "web"), 2);
  EXPECT_EQ(stats_scope_find(snapshot, ""), -1);
  EXPECT_EQ(stats_scope_find(snapshot, "empty"), -1);
  // A reload that removes a project before it moves its place, not its name.
  snapshot.projects.erase(snapshot.projects.begin());
  EXPECT_EQ(stats_scope_find(snapshot, "web"), 1);
  snapshot.projects.pop_back();
  EXPECT_EQ(stats_scope_find(snapshot, "web"), -1);
}

// Day differences are calendar days: a clock change inside the range does
// not shorten a duration or move a finish into the week before.
TEST(StatsClock, SameFiguresInEveryZone) {
  // 29 to 31 March crosses the European spring clock change and 25 to 27 October the autumn one;
  // each spans two calendar days.
  Snapshot snapshot = one_project({
      {"done", "2025-03-29", "2025-03-31", "easy"},
      {"done", "2025-10-25", "2025-10-27", "easy"},
      {"ready", "", "", "", "", "2025-03-29"},
  });
  varnel_test::Zone_Guard zone_guard;
  for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Pacific/Kiritimati"}) {
    zone_guard.set(zone);
    Stats s = stats_compute(snapshot, -1, "2025-03-31");
    EXPECT_EQ(duration_text(s.all.median), "2 days") << zone;
    EXPECT_EQ(s.weeks[11], 1) << zone;  // the week of 31 March, a Monday
    ASSERT_EQ(s.oldest.size(), 1u);
    EXPECT_EQ(s.oldest[0].days, 2) << zone;
    // 27 October is a Monday, so the autumn finish on that day lands in the last week.
    Stats autumn = stats_compute(snapshot, -1, "2025-10-27");
    EXPECT_EQ(autumn.weeks[11], 1) << zone;
  }
}

}  // namespace
}  // namespace varnel
