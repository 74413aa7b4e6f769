/*
 * Checks the timeline model. timeline_compute turns a snapshot, a range of zoom and end offset,
 * and a today date into a window of days with calendar data. Each project that has bars gets a
 * lane, with one bar per task placed by day index from the window start. Bars are packed into rows
 * so none overlap, grouped by area and counted per kind; timeline_view_apply derives the visible
 * window while the end and length ease. Spec and make_task build tasks from the named fields, and
 * projects makes one project per list, named p1, p2 and so on. The zoom table, zoom steps and
 * sameness across time zones are checked too.
 */
#include <gtest/gtest.h>

#include <random>

#include "varnel/models/timeline.h"
#include "varnel/store/dates.h"
#include "varnel/zone_fixture.h"

namespace varnel {
namespace {

// Brace lists fill fields in this order, and id defaults to 1, not 0.
struct Spec {
  const char* status;
  const char* running = "";
  const char* created = "";
  const char* started = "";
  const char* finished = "";
  const char* area = "";
  int64_t id = 1;
};

Task make_task(const Spec& s) {
  Task t;
  t.fields.status = s.status;
  t.fields.running = s.running;
  t.fields.created = s.created;
  t.fields.started = s.started;
  t.fields.finished = s.finished;
  t.fields.area = s.area;
  t.fields.id = s.id;
  return t;
}

Snapshot projects(const std::vector<std::vector<Spec>>& lists) {
  Snapshot snapshot;
  for (const auto& list : lists) {
    Project& p = snapshot.projects.emplace_back();
    p.name = "p" + std::to_string(snapshot.projects.size());
    for (const Spec& s : list) p.tasks.push_back(make_task(s));
  }
  return snapshot;
}

constexpr const char* today = "2025-03-12";  // a Wednesday; four weeks back starts 2025-02-13

// The default range is four weeks ending today: 28 days from 13 February to 12 March, with today
// at index 27 and serial holding date_days of the first day. Thursday 13 February has weekday 4,
// and February 2025 has 28 days, so index 16 is 1 March.
TEST(TimelineWindow, DaysAndToday) {
  Timeline tl = timeline_compute({}, {}, today);
  EXPECT_EQ(tl.first, "2025-02-13");
  EXPECT_EQ(tl.last, "2025-03-12");
  EXPECT_EQ(tl.today, 27);
  ASSERT_EQ(tl.days.size(), 28u);
  int64_t serial = 0;
  ASSERT_TRUE(date_days("2025-02-13", &serial));
  EXPECT_EQ(tl.serial, serial);
  EXPECT_EQ(tl.days[0].day, 13);
  EXPECT_EQ(tl.days[0].month, 2);
  EXPECT_EQ(tl.days[0].weekday, 4);  // Thursday
  EXPECT_FALSE(tl.days[0].weekend);
  EXPECT_TRUE(tl.days[2].weekend);  // Saturday 15 February
  EXPECT_TRUE(tl.days[3].weekend);
  EXPECT_EQ(tl.days[16].day, 1);  // 1 March
  EXPECT_EQ(tl.days[16].month, 3);

  struct Case {
    Timeline_Zoom zoom;
    int64_t end;
    int64_t days, today;
    const char* first;
  };
  // end moves the window's last day that many days from today, and today's index moves the other
  // way. Four_Weeks with end 3 ends on 15 March, starts 16 February, and puts today at 24. A
  // negative end is kept, so today can lie past the window, as index 27 in 14 days shows. End 50
  // is clamped to 3.
  const Case cases[] = {
      {Timeline_Zoom::Four_Weeks, 3, 28, 24, "2025-02-16"},
      {Timeline_Zoom::Week, 0, 7, 6, "2025-03-06"},
      {Timeline_Zoom::Two_Weeks, -14, 14, 27, "2025-02-13"},
      {Timeline_Zoom::Quarter, 0, 91, 90, "2024-12-12"},
      {Timeline_Zoom::Week, 50, 7, 3, "2025-03-09"},  // clamped to three days after today
  };
  for (const Case& c : cases) {
    Timeline_Range range;
    range.zoom = c.zoom;
    range.end = c.end;
    Timeline w = timeline_compute({}, range, today);
    EXPECT_EQ(int64_t(w.days.size()), c.days);
    EXPECT_EQ(w.today, c.today);
    EXPECT_EQ(w.first, c.first);
  }
  // Without a today there is no window.
  Timeline none = timeline_compute({}, {}, "");
  EXPECT_TRUE(none.days.empty());
  EXPECT_EQ(none.today, 0);
}

TEST(TimelineWindow, EndClampedAtTheFirstWritableDay) {
  // timeline_end_clamp caps end at 3 days after today and leaves past ends alone. A huge negative
  // end is raised until the window starts on 0001-01-01 at the full zoom length. Clamping one day
  // earlier returns the same end, so it is the lowest allowed.
  EXPECT_EQ(timeline_end_clamp(9, Timeline_Zoom::Week, today), 3);
  EXPECT_EQ(timeline_end_clamp(-5, Timeline_Zoom::Week, today), -5);
  for (Timeline_Zoom zoom : timeline_zoom_order) {
    Timeline_Range range;
    range.zoom = zoom;
    range.end = timeline_end_clamp(-1000000000, zoom, today);
    Timeline tl = timeline_compute({}, range, today);
    EXPECT_EQ(tl.first, "0001-01-01");
    EXPECT_EQ(int64_t(tl.days.size()), timeline_zoom_days(zoom));
    EXPECT_EQ(timeline_end_clamp(range.end - 1, zoom, today), range.end);
  }
  // Even an unclamped range never starts before that day.
  Timeline_Range far;
  far.end = -1000000000;
  EXPECT_EQ(timeline_compute({}, far, today).first, "0001-01-01");
}

// Each task sits in project 1 behind a ready task without a bar, so the only lane is project 1 and
// ref is task 0 there. first and last are clipped to the window; from and to are not, so a start
// 12 days early gives from -12. Running tasks run to today, from started or else created.
// In-progress without running is Idle to today. Done and canceled end at the finish and start at
// started or else created, collapsing to the finish day when the start is later or missing. No bar
// comes from a ready task that never ran, a range outside the window, or a date not in full form.
TEST(TimelineBars, KindsAndClipping) {
  struct Case {
    const char* name;
    Spec task;
    bool bar;
    Timeline_Kind kind = Timeline_Kind::Done;
    int64_t first = 0, last = 0, from = 0, to = 0;
  };
  const Case cases[] = {
      {"ready, never ran", {"ready", "", "2025-03-01"}, false},
      {"ready and running from created", {"ready", "agent", "2025-03-10"}, true, Timeline_Kind::Running, 25, 27, 25, 27},
      {"running from started", {"ready", "agent", "2025-03-01", "2025-03-11"}, true, Timeline_Kind::Running, 26, 27, 26, 27},
      {"proposed and running", {"proposed", "agent", "2025-03-11"}, true, Timeline_Kind::Running, 26, 27, 26, 27},
      {"in progress, idle to today", {"in-progress", "", "", "2025-03-10"}, true, Timeline_Kind::Idle, 25, 27, 25, 27},
      {"done, start after finish", {"done", "", "", "2025-03-05", "2025-03-02"}, true, Timeline_Kind::Done, 17, 17, 17, 17},
      {"done without start", {"done", "", "", "", "2025-03-02"}, true, Timeline_Kind::Done, 17, 17, 17, 17},
      {"canceled", {"canceled", "", "2025-03-01", "", "2025-03-03"}, true, Timeline_Kind::Canceled, 16, 18, 16, 18},
      {"finished before the window", {"done", "", "", "2025-02-01", "2025-02-12"}, false},
      {"started before the window", {"done", "", "", "2025-02-01", "2025-02-20"}, true, Timeline_Kind::Done, 0, 7, -12, 7},
      {"starts after the window", {"done", "", "", "2025-03-20", "2025-03-22"}, false},
      {"runs past the window", {"done", "", "", "2025-03-11", "2025-03-20"}, true, Timeline_Kind::Done, 26, 27, 26, 35},
      {"short date", {"done", "", "", "2025-3-1", "2025-03-02"}, false},
      {"unparsable finish", {"done", "", "", "2025-03-01", "soon"}, false},
  };
  for (const Case& c : cases) {
    const Snapshot snapshot = projects({{{"ready"}}, {c.task}});
    Timeline tl = timeline_compute(snapshot, {}, today);
    if (!c.bar) {
      EXPECT_TRUE(tl.lanes.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(tl.lanes.size(), 1u) << c.name;
    const Timeline_Lane& lane = tl.lanes[0];
    EXPECT_EQ(lane.project, 1) << c.name;
    ASSERT_EQ(lane.bars.size(), 1u) << c.name;
    const Timeline_Bar& b = lane.bars[0];
    EXPECT_EQ(b.kind, c.kind) << c.name;
    EXPECT_EQ(b.ref, (Task_Ref{1, 0})) << c.name;
    EXPECT_EQ(b.first, c.first) << c.name;
    EXPECT_EQ(b.last, c.last) << c.name;
    EXPECT_EQ(b.from, c.from) << c.name;
    EXPECT_EQ(b.to, c.to) << c.name;
    // Each lane counts its bars per kind, indexed by the kind's integer value.
    EXPECT_EQ(lane.counts[int(c.kind)], 1) << c.name;
  }
}

// timeline_pack gives each bar, in the given order, the lowest row whose last day is before the
// bar's first day, opening a row when none is free, and returns the row count. A bar starting on
// the day another ends needs another row.
TEST(TimelineBars, PackingAndAreas) {
  // Days 1-3 and 3-5 overlap on day 3; 1-3 and 4-5 share a row.
  auto bar = [](int64_t first, int64_t last, std::string_view area = "", int64_t id = 0) {
    Timeline_Bar b;
    b.first = first;
    b.last = last;
    b.area = area;
    b.id = id;
    return b;
  };
  struct Case {
    std::vector<Timeline_Bar> bars;
    std::vector<int64_t> rows;
    int64_t row_count;
  };
  // count bars on the same day need count rows.
  auto same_day = [&](int64_t count) {
    Case c{{}, {}, count};
    for (int64_t i = 0; i < count; ++i) {
      c.bars.push_back(bar(5, 5));
      c.rows.push_back(i);
    }
    return c;
  };
  auto stairs = [&](int64_t count) {  // each bar starts on the day the one before ends
    Case c{{}, {}, 2};
    for (int64_t i = 0; i < count; ++i) {
      c.bars.push_back(bar(i, i + 1));
      c.rows.push_back(i % 2);
    }
    return c;
  };
  auto backwards = [&](int64_t count) {  // one-day bars, latest first: no row frees again
    Case c{{}, {}, count};
    for (int64_t i = 0; i < count; ++i) {
      c.bars.push_back(bar(count - 1 - i, count - 1 - i));
      c.rows.push_back(i);
    }
    return c;
  };
  const Case cases[] = {
      {{bar(1, 3), bar(3, 5)}, {0, 1}, 2},
      {{bar(1, 3), bar(4, 5)}, {0, 0}, 1},
      {{bar(0, 9), bar(1, 2), bar(3, 4), bar(10, 11)}, {0, 1, 1, 0}, 2},
      {{}, {}, 0},
      // The first free row, not the last freed nor the one that ends first;
      // the bars in any order.
      {{bar(0, 9), bar(0, 2), bar(0, 4), bar(3, 5), bar(5, 6), bar(6, 8), bar(10, 11), bar(7, 7), bar(2, 3)},
       {0, 1, 2, 1, 2, 1, 0, 2, 3},
       4},
      same_day(20),
      stairs(17),
      backwards(33),
  };
  for (Case c : cases) {
    EXPECT_EQ(timeline_pack(c.bars), c.row_count);
    std::vector<int64_t> rows;
    for (const Timeline_Bar& b : c.bars) rows.push_back(b.row);
    EXPECT_EQ(rows, c.rows);
  }
  // Random bars, each put on the first row free before its first day, as a
  // walk over every row finds it.
  std::mt19937 random(42);
  // The reference walk keeps each row's last day and takes the first row ending before the bar's
  // first day. Across 200 rounds of 0 to 59 bars from a fixed seed, pack must agree on the row
  // count and every row.
  for (int round = 0; round < 200; ++round) {
    std::vector<Timeline_Bar> bars(size_t(random() % 60));
    std::vector<int64_t> row_ends, expected;
    for (Timeline_Bar& b : bars) {
      b.first = int64_t(random() % 40);
      b.last = b.first + int64_t(random() % 12);
      size_t row = 0;
      while (row < row_ends.size() && row_ends[row] >= b.first) ++row;
      if (row == row_ends.size()) row_ends.push_back(0);
      row_ends[row] = b.last;
      expected.push_back(int64_t(row));
    }
    ASSERT_EQ(timeline_pack(bars), int64_t(row_ends.size())) << "round " << round;
    std::vector<int64_t> rows;
    for (const Timeline_Bar& b : bars) rows.push_back(b.row);
    ASSERT_EQ(rows, expected) << "round " << round;
  }

  // The order is area name with the empty area last, then first day, then last day, then id.
  EXPECT_TRUE(timeline_bar_less(bar(5, 6, "a"), bar(0, 1, "b")));
  EXPECT_TRUE(timeline_bar_less(bar(5, 6, "b"), bar(0, 1, "")));
  EXPECT_FALSE(timeline_bar_less(bar(0, 1, ""), bar(5, 6, "b")));
  EXPECT_TRUE(timeline_bar_less(bar(1, 2, "a", 9), bar(1, 3, "a", 1)));
  EXPECT_TRUE(timeline_bar_less(bar(1, 2, "a", 1), bar(1, 2, "a", 9)));

  // Areas are listed by name with the empty one last. Both ui bars cover 3 March, so ui needs two
  // rows, and timeline_area_bars gives rows within that area. The in-progress task without running
  // counts as Idle.
  const Snapshot snapshot = projects({{
      {"done", "", "", "2025-03-01", "2025-03-03", "", 1},
      {"done", "", "", "2025-03-01", "2025-03-03", "ui", 2},
      {"done", "", "", "2025-03-03", "2025-03-05", "ui", 3},
      {"in-progress", "", "", "2025-03-01", "", "core", 4},
  }});
  Timeline tl = timeline_compute(snapshot, {}, today);
  ASSERT_EQ(tl.lanes.size(), 1u);
  const Timeline_Lane& lane = tl.lanes[0];
  ASSERT_EQ(lane.areas.size(), 3u);
  EXPECT_EQ(lane.areas[0].name, "core");
  EXPECT_EQ(lane.areas[1].name, "ui");
  EXPECT_EQ(lane.areas[2].name, "");
  EXPECT_EQ(lane.areas[1].rows, 2);
  auto ui_bars = timeline_area_bars(lane, lane.areas[1]);
  ASSERT_EQ(ui_bars.size(), 2u);
  EXPECT_EQ(ui_bars[0].id, 2);
  EXPECT_EQ(ui_bars[1].row, 1);
  EXPECT_EQ(timeline_area_bars(lane, lane.areas[2])[0].id, 1);
  EXPECT_EQ(lane.counts[int(Timeline_Kind::Done)], 3);
  EXPECT_EQ(lane.counts[int(Timeline_Kind::Idle)], 1);
}

// timeline_view_apply takes the eased end offset and eased length in days. When they equal the
// range's end and zoom length nothing moves and around stays empty. Otherwise view_first is eased
// end plus zoom length minus eased length, keeping the last day fixed: 0 + 28 - 7.5 = 20.5. A
// length below 1 is raised to 1, and around holds calendar days from around_first.
TEST(TimelineView, WindowFollowsTheEasedEndAndLength) {
  Timeline tl = timeline_compute({}, {}, today);
  Timeline_Range range;
  timeline_view_apply(tl, range, 0, 28);
  EXPECT_FALSE(tl.moving);
  EXPECT_EQ(tl.view_first, 0);
  EXPECT_EQ(tl.view_days, 28);
  EXPECT_TRUE(tl.around.empty());

  // Still easing toward an end two days later: the window sits two days back.
  timeline_view_apply(tl, range, -2, 28);
  EXPECT_TRUE(tl.moving);
  EXPECT_EQ(tl.view_first, -2);
  EXPECT_EQ(tl.around_first, -2);
  ASSERT_EQ(tl.around.size(), 29u);
  EXPECT_EQ(tl.around[0].day, 11);  // 11 February
  EXPECT_EQ(tl.around[0].month, 2);

  // Zooming from a week: anchored on the last day.
  timeline_view_apply(tl, range, 0, 7.5f);
  EXPECT_TRUE(tl.moving);
  EXPECT_FLOAT_EQ(tl.view_first, 20.5f);
  EXPECT_FLOAT_EQ(tl.view_days, 7.5f);
  timeline_view_apply(tl, range, 0, 0.2f);
  EXPECT_FLOAT_EQ(tl.view_days, 1);
}

TEST(TimelineZoom, Table) {
  EXPECT_EQ(timeline_zoom_days(Timeline_Zoom::Four_Weeks), 28);
  EXPECT_EQ(timeline_zoom_days(Timeline_Zoom::Week), 7);
  EXPECT_EQ(timeline_zoom_days(Timeline_Zoom::Two_Weeks), 14);
  EXPECT_EQ(timeline_zoom_days(Timeline_Zoom::Quarter), 91);
  EXPECT_EQ(timeline_zoom_label(Timeline_Zoom::Quarter), "3 months");
  EXPECT_EQ(timeline_zoom_label(Timeline_Zoom::Week), "1 week");

  using Z = Timeline_Zoom;
  struct Step {
    Z from;
    int direction;
    Z to;
  };
  const Step steps[] = {
      {Z::Week, 1, Z::Two_Weeks},      {Z::Two_Weeks, 1, Z::Four_Weeks}, {Z::Four_Weeks, 1, Z::Quarter},
      {Z::Quarter, 1, Z::Quarter},     {Z::Quarter, -1, Z::Four_Weeks},  {Z::Four_Weeks, -1, Z::Two_Weeks},
      {Z::Week, -1, Z::Week},          {Z::Two_Weeks, 0, Z::Two_Weeks},
  };
  for (const Step& s : steps) EXPECT_EQ(timeline_zoom_step(s.from, s.direction), s.to) << int(s.from);
}

// Across the March clock change the bars, weekdays and labels are those of UTC.
TEST(TimelineClock, SameBarsInEveryZone) {
  // picture flattens today, serial, each day's calendar fields and each bar's placement and row,
  // so the UTC result can be compared with each other zone.
  Snapshot snapshot = projects({{
      {"done", "", "", "2025-03-29", "2025-03-31", "", 1},
      {"done", "", "", "2025-03-08", "2025-03-10", "", 2},
      {"in-progress", "", "", "2025-03-30", "", "", 3},
  }});
  auto picture = [&] {
    Timeline tl = timeline_compute(snapshot, {}, "2025-04-01");
    std::vector<int64_t> out = {tl.today, tl.serial};
    for (const Timeline_Day& d : tl.days) out.insert(out.end(), {d.day, d.month, d.weekday});
    for (const Timeline_Bar& b : tl.lanes.at(0).bars) out.insert(out.end(), {b.first, b.last, b.from, b.to, b.row});
    return out;
  };
  varnel_test::Zone_Guard zone_guard;
  zone_guard.set("UTC");
  const std::vector<int64_t> utc = picture();
  for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Sydney"}) {
    zone_guard.set(zone);
    EXPECT_EQ(picture(), utc) << zone;
  }
  // 31 March 2025 was a Monday; the done bar spans three days.
  Timeline tl = timeline_compute(snapshot, {}, "2025-04-01");
  EXPECT_EQ(tl.days[size_t(tl.today - 1)].weekday, 1);
  EXPECT_EQ(tl.lanes[0].bars.back().last - tl.lanes[0].bars.back().first, 2);
}

}  // namespace
}  // namespace varnel
