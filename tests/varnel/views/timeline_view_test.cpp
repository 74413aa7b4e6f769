/*
 * Exercises the timeline view at three levels: the plain geometry and text helpers, then the chart
 * element on a headless driver, then whole scenes built by build_timeline. The geometry and text
 * helpers cover plot edges, day widths, label steps, bar rectangles, hit testing, lane summaries
 * and pop-up rows. The chart tests cover drags, wheels, control-wheel zoom and shortcuts, then
 * read the painter's commands for overlaps. The scenes are compared with reference images.
 * Chart_Test pins the clock to noon UTC of a fixed day so "today" never moves. `settled` turns a
 * snapshot and range into the timeline the view would show once its window stops sliding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "driver.h"
#include "golden.h"
#include "ui/panel.h"
#include "varnel/shell/keyboard.h"
#include "varnel/store/dates.h"
#include "varnel/views/common/paint_helpers.h"
#include "varnel/views/common/theme_apply.h"
#include "varnel/views/home/home_elements.h"
#include "varnel/views/timeline/timeline_view.h"

namespace varnel {
namespace {

// Every timeline here is computed against this date, and Chart_Test pins the clock to noon of the
// same day, so the computed today and the clock's today agree.
constexpr const char* today = "2025-03-12";  // a Wednesday

// Clock value handed out by read_pinned_now once a fixture installs it with date_clock_set; tests
// rewrite it to move "today".
int64_t pinned_now = 0;
// A free function so it can be passed to date_clock_set as a plain function pointer.
int64_t read_pinned_now() { return pinned_now; }

// Builds a task with the given status, start and finish dates, id and area; the file name is the
// same for all, so tests tell tasks apart only by id, and the default empty area puts the bar in
// the unnamed area.
Task task(const char* status, const char* started, const char* finished, int64_t id, const char* area = "") {
  Task t;
  t.fields.status = status;
  t.fields.started = started;
  t.fields.finished = finished;
  t.fields.id = id;
  t.fields.area = area;
  t.name = "0007-some-task.md";
  return t;
}

// A timeline whose window is not moving, as the view sees it once settled.
Timeline settled(const Snapshot& snapshot, const Timeline_Range& range) {
  Timeline tl = timeline_compute(snapshot, range, today);
  // Passing range.end as the eased end and the zoom's day count as the span makes the eased window
  // equal the target one, which is what "settled" means; the scene test below passes an eased end
  // off the target to mimic a slide.
  timeline_view_apply(tl, range, float(range.end), float(timeline_zoom_days(range.zoom)));
  return tl;
}

// ---- Geometry ----

TEST(TimelineGeometry, LabelStepsAndRules) {
  Timeline_Range week;
  week.zoom = Timeline_Zoom::Week;
  Timeline_Range quarter;
  quarter.zoom = Timeline_Zoom::Quarter;
  // Rect fields are left, right, top, bottom.
  const ui::Rect chart{0, 1120, 0, 200};  // a plot exactly 1000 px wide

  {
    const Timeline tl = settled({}, week);
    const Timeline_Plot plot = timeline_plot(tl, chart);
    // The plot keeps 110 px on the left and 10 px on the right of the chart, so 1120 - 120 leaves
    // 1000 px.
    EXPECT_EQ(plot.left, 110);
    EXPECT_EQ(plot.right, 1110);
    // A week spreads 1000 px over 7 days, about 142.86 px per day, well over the 24 px that
    // every-day labels need.
    EXPECT_NEAR(timeline_day_width(plot), 1000.0 / 7, 1e-9);
    EXPECT_EQ(timeline_label_step(timeline_day_width(plot)), Timeline_Label_Step::Every_Day);
    for (int64_t i = 0; i < 7; ++i) EXPECT_TRUE(timeline_day_labelled(tl, i, tl.days[size_t(i)], Timeline_Label_Step::Every_Day)) << i;
    EXPECT_EQ(timeline_day_x(plot, 0), 110);
    // 110 + 142.857 is cut to 252, not rounded to 253.
    EXPECT_EQ(timeline_day_x(plot, 1), 110 + 142);  // truncated
    EXPECT_EQ(timeline_day_x(plot, 7), 1110);
  }
  {
    const Timeline tl = settled({}, quarter);
    const double dw = timeline_day_width(timeline_plot(tl, chart));
    // A quarter is 91 days, about 10.99 px per day, below the 16 px cut-off, so labels fall back
    // to weekly.
    EXPECT_NEAR(dw, 1000.0 / 91, 1e-9);
    EXPECT_EQ(timeline_label_step(dw), Timeline_Label_Step::Weekly);
    for (int64_t i = 0; i < 91; ++i) {
      const Timeline_Day& day = tl.days[size_t(i)];
      const bool labelled = timeline_day_labelled(tl, i, day, Timeline_Label_Step::Weekly);
      // Today is always labelled; Mondays (weekday 1) are labelled only more than two days away
      // from today, so their numbers never crowd today's own.
      const bool want = i == tl.today || (std::abs(i - tl.today) > 2 && day.weekday == 1);
      EXPECT_EQ(labelled, want) << i;
      // At weekly spacing only Mondays get a rule.
      EXPECT_EQ(timeline_day_ruled(day, dw), day.weekday == 1) << i;
    }
  }
  {
    // Every second day at 20 px per day: even day serials; today's
    // neighbours give way to today's own label.
    Timeline_Range four;
    // A default range covers 28 days, as the loop below walks.
    const Timeline tl = settled({}, four);
    EXPECT_EQ(timeline_label_step(20), Timeline_Label_Step::Every_Second_Day);
    for (int64_t i = 0; i < 28; ++i) {
      const bool labelled = timeline_day_labelled(tl, i, tl.days[size_t(i)], Timeline_Label_Step::Every_Second_Day);
      // At every-second-day spacing the days labelled are those with an even serial (tl.serial +
      // i), and only the days directly beside today are dropped.
      const bool want = i == tl.today || (std::abs(i - tl.today) > 1 && (tl.serial + i) % 2 == 0);
      EXPECT_EQ(labelled, want) << i;
      // At 20 px per day every day carries a rule.
      EXPECT_TRUE(timeline_day_ruled(tl.days[size_t(i)], 20));
    }
    // The cut-offs: below 16 px weekly, from 16 up to 24 every second day, from 24 every day.
    EXPECT_EQ(timeline_label_step(15.9), Timeline_Label_Step::Weekly);
    EXPECT_EQ(timeline_label_step(16), Timeline_Label_Step::Every_Second_Day);
    EXPECT_EQ(timeline_label_step(24), Timeline_Label_Step::Every_Day);
  }
}

TEST(TimelineGeometry, HitAndBarRects) {
  Snapshot snapshot;
  Project& p = snapshot.projects.emplace_back();
  p.name = "app";
  p.tasks.push_back(task("done", "2025-03-01", "2025-03-03", 4, "api"));
  // Its days (Mar 2 to Mar 5) overlap task 4 (Mar 1 to Mar 3), so it is packed into a second row
  // of the api area.
  p.tasks.push_back(task("done", "2025-03-02", "2025-03-05", 5, "api"));  // overlaps: row 1
  // An empty area makes a second, unnamed area in the lane.
  p.tasks.push_back(task("done", "2025-03-10", "2025-03-10", 6));         // one day, no area
  Timeline_Range week;
  week.zoom = Timeline_Zoom::Four_Weeks;
  const Timeline tl = settled(snapshot, week);
  // One lane per project.
  ASSERT_EQ(tl.lanes.size(), 1u);
  const Timeline_Lane& lane = tl.lanes[0];
  ASSERT_EQ(lane.areas.size(), 2u);
  EXPECT_EQ(timeline_chart_height(lane), 48 + 48 + 32);  // two rows give 19 * 2 + 10

  // 1130 - 120 gives a 1010 px plot; over 28 days that is 1010 / 28, about 36.07 px per day.
  const ui::Rect chart{0, 1130, 100, 100 + timeline_chart_height(lane)};  // 1010 px plot, 36.07 px per day
  const Timeline_Plot plot = timeline_plot(tl, chart);
  const Timeline_Bar& first = lane.bars[0];
  // chart.t + 40 is taken as the top of the first area; a bar is inset 2 px from its day edges,
  // starts 7 px below its row's top and is 15 px tall.
  const ui::Rect r = timeline_bar_rect(tl, plot, first, chart.t + 40);
  EXPECT_EQ(r.l, timeline_day_x(plot, double(first.first)) + 2);
  EXPECT_EQ(r.r, timeline_day_x(plot, double(first.last + 1)) - 2);
  EXPECT_EQ(r.t, chart.t + 40 + 7);
  EXPECT_EQ(r.b, r.t + 15);

  // The one-day bar keeps its 15 px minimum beyond the inset.
  const Timeline_Bar& single = lane.bars[2];
  const ui::Rect s = timeline_bar_rect(tl, plot, single, chart.t + 40 + 48);
  // Here one day minus both insets is about 32 px, so the day width decides; the 15 px floor only
  // takes over on narrower days.
  EXPECT_EQ(s.r - s.l, std::max<int64_t>(timeline_day_x(plot, double(single.first + 1)) - 2 - s.l, 15));

  struct Case {
    const char* name;
    ui::Point point;
    int64_t id;  // 0: no hit
  };
  const ui::Rect row1 = timeline_bar_rect(tl, plot, lane.bars[1], chart.t + 40);
  // The hit zone reaches 2 px above a bar but not 3, and the slack below a bar in row 0 still
  // belongs to that bar rather than to row 1. The right edge r.r counts as outside, and neither
  // the header band nor points below the chart hit anything.
  const Case cases[] = {
      {"inside the first bar", {r.l + 3, r.t + 7}, 4},
      {"2 px above the bar", {r.l + 3, r.t - 2}, 4},
      {"3 px above the bar", {r.l + 3, r.t - 3}, 0},
      {"the slack below reaches row 1 first", {r.l + 3, r.b + 1}, 4},
      {"the second row", {row1.l + 1, row1.t + 7}, 5},
      {"the area without a name", {s.l + 1, s.t + 1}, 6},
      {"right of the bar", {r.r, r.t + 7}, 0},
      {"the header", {r.l + 3, chart.t + 20}, 0},
      {"outside the chart", {r.l + 3, chart.b + 5}, 0},
  };
  for (const Case& c : cases) {
    const Timeline_Hit hit = timeline_hit(tl, lane, chart, c.point);
    EXPECT_EQ(hit.hit, c.id != 0) << c.name;
    // hit.bar is read only when hit.hit is set.
    if (hit.hit) {
      EXPECT_EQ(hit.bar->id, c.id) << c.name;
    }
  }
}

TEST(TimelineTexts, SummaryAndPopupRows) {
  Timeline_Lane lane;
  lane.counts[int(Timeline_Kind::Done)] = 3;
  lane.counts[int(Timeline_Kind::Running)] = 1;
  // Kinds with a zero count are left out; the rest are joined with " · ".
  EXPECT_EQ(timeline_lane_summary(lane), "3 done · 1 running");
  lane.counts[int(Timeline_Kind::Canceled)] = 2;
  lane.counts[int(Timeline_Kind::Idle)] = 1;
  // The order is fixed (done, running, in progress, canceled) whatever order the counts were set
  // in; Idle is worded "in progress".
  EXPECT_EQ(timeline_lane_summary(lane), "3 done · 1 running · 1 in progress · 2 canceled");

  Task done = task("done", "2025-03-01", "2025-03-03", 1);
  done.fields.created = "2025-02-27";
  // With a created date the rows are Created, Started and Finished, in that order.
  const std::vector<Timeline_Popup_Row> rows = timeline_popup_rows(done, Date_Format::ISO);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].label, "Created");
  EXPECT_EQ(rows[1].label, "Started");
  EXPECT_EQ(rows[2].label, "Finished");
  // The duration counts both end days: Mar 1 to Mar 3 is 3 days.
  EXPECT_EQ(rows[2].value, date_text("2025-03-03", Date_Format::ISO, Date_Form::Short) + " · 3 days");
  // Without a created date Finished moves to index 1; a same-day task reads "1 day", singular.
  EXPECT_EQ(timeline_popup_rows(task("done", "2025-03-03", "2025-03-03", 1), Date_Format::ISO)[1].value,
            date_text("2025-03-03", Date_Format::ISO, Date_Form::Short) + " · 1 day");
  // Finished before started: the date alone; an open task shows no Finished row.
  EXPECT_EQ(timeline_popup_rows(task("done", "2025-03-05", "2025-03-02", 1), Date_Format::ISO)[1].value,
            date_text("2025-03-02", Date_Format::ISO, Date_Form::Short));
  // An in-progress task gives only its Started row even though a finished date is set.
  EXPECT_EQ(timeline_popup_rows(task("in-progress", "2025-03-05", "2025-03-06", 1), Date_Format::ISO).size(), 1u);
}

// ---- The chart on the headless driver ----

struct Chart_Test : ::testing::Test {
  App_State app;
  // The same 1130 px width as HitAndBarRects, so again a 1010 px plot.
  ui_test::Driver d{{0, 1130, 0, 300}};  // a 1010 px plot
  Timeline tl;

  void SetUp() override {
    int64_t day = 0;
    date_parse(today, &day);
    // Noon keeps the pinned time well inside the day: the parsed day plus twelve hours counted in
    // nanoseconds.
    pinned_now = day + 12 * 3600 * int64_t(1000000000);
    // With the zone set to UTC, local dates taken from the pinned clock fall on the same day as
    // `today`.
    setenv("TZ", "UTC", 1);
    tzset();
    date_clock_set({read_pinned_now, nullptr});
    // Drops any cached today so the next lookup reads the pinned clock.
    today_cache_reset();
    Project& p = app.snapshot.projects.emplace_back();
    p.name = "app";
    p.tasks.push_back(task("done", "2025-03-01", "2025-03-03", 4, "api"));
    app.timeline.zoom = Timeline_Zoom::Week;
  }
  void TearDown() override {
    // Restores the default clock and clears the cache so a later test does not see the pinned day.
    date_clock_set({});
    today_cache_reset();
  }
  // Each pass recomputes the settled timeline from app state, so changes made by the previous
  // pass's input show up here.
  void pass() {
    d.pass([&](ui::Element* root) {
      tl = settled(app.snapshot, app.timeline);
      // Static so the pointer handed to the chart stays valid after the lambda returns; it stands
      // in when the snapshot yields no lane.
      static Timeline_Lane empty;
      timeline_chart_make(root, &tl, tl.lanes.empty() ? &empty : &tl.lanes[0], &app);
    });
  }
  // Mirrors the plot width so pointer moves can be given in whole days.
  double day_width() const { return 1010.0 / double(timeline_zoom_days(app.timeline.zoom)); }
};

TEST_F(Chart_Test, DragMovesTheEndAtOnceAndStopsAfterToday) {
  pass();
  const int64_t x = 500, y = 150;
  d.press(x, y);
  // Dragging right by three days shows earlier days: the end goes to -3, taking effect without
  // easing and asking for a rebuild.
  d.move(x + int64_t(std::lround(3 * day_width())), y);
  pass();
  EXPECT_EQ(app.timeline.end, -3);
  EXPECT_TRUE(app.timeline.direct);
  EXPECT_TRUE(app.rebuild);
  // A drag back to the left passes today and stops three days after it.
  d.move(x - int64_t(std::lround(10 * day_width())), y);
  pass();
  EXPECT_EQ(app.timeline.end, 3);
  d.release(x - int64_t(std::lround(10 * day_width())), y);
  pass();
  EXPECT_EQ(d.count_events(d.id({"chart"}), ui::Frame_Event_Kind::Activated), 0) << "a drag is no click";

  d.click(x, y);
  pass();
  EXPECT_EQ(d.count_events(d.id({"chart"}), ui::Frame_Event_Kind::Activated), 1);
  EXPECT_EQ(app.timeline.end, 3);
}

// A horizontal wheel of 1.5 days moves the end by whole days and keeps the half day in wheel_pan;
// the next half day completes it, giving end 2 with nothing left over.
TEST_F(Chart_Test, HorizontalWheelKeepsTheFraction) {
  pass();
  d.wheel(500, 150, float(1.5 * day_width()), 0);
  pass();
  EXPECT_EQ(app.timeline.end, 1);
  EXPECT_NEAR(app.timeline.wheel_pan, 0.5f, 1e-3f);
  EXPECT_TRUE(app.timeline.direct);
  d.wheel(500, 150, float(0.5 * day_width()), 0);
  pass();
  EXPECT_EQ(app.timeline.end, 2);
  EXPECT_NEAR(app.timeline.wheel_pan, 0.0f, 1e-3f);
  // Backwards, and a mostly vertical wheel is left to the page.
  d.wheel(500, 150, float(-2 * day_width()), 0);
  pass();
  EXPECT_EQ(app.timeline.end, 0);
  // 10 across and 9 down is not taken as a pan, so the end stays at 0.
  d.wheel(500, 150, 10, 9);
  pass();
  EXPECT_EQ(app.timeline.end, 0);
}

// The control wheel adds vertical deltas in wheel_zoom and steps the zoom once they reach 60: 40
// alone does nothing, 20 more steps out to four weeks and empties the accumulator. Negative deltas
// step back in, one step per 60.
TEST_F(Chart_Test, ControlWheelStepsTheZoomAt60) {
  app.timeline.zoom = Timeline_Zoom::Two_Weeks;
  pass();
  const ui::Modifiers ctrl{ui::Modifier::Control};
  auto ctrl_wheel = [&](float dy) {
    ui::Input_Event ev;
    ev.kind = ui::Input_Event_Kind::Wheel;
    ev.position = {500, 150};
    ev.modifiers = ctrl;
    ev.delta_y = dy;
    d.queue(ev);
    d.advance(1);  // no wheel latch between the steps
    pass();
  };
  ctrl_wheel(40);
  EXPECT_EQ(app.timeline.zoom, Timeline_Zoom::Two_Weeks);
  ctrl_wheel(20);
  EXPECT_EQ(app.timeline.zoom, Timeline_Zoom::Four_Weeks);
  EXPECT_EQ(app.timeline.wheel_zoom, 0);
  ctrl_wheel(-60);
  ctrl_wheel(-60);
  EXPECT_EQ(app.timeline.zoom, Timeline_Zoom::Week);
  app.timeline.zoom = Timeline_Zoom::Quarter;
  pass();
  // Quarter is the widest zoom, so 70 changes nothing, yet the accumulator is emptied all the
  // same.
  ctrl_wheel(70);
  EXPECT_EQ(app.timeline.zoom, Timeline_Zoom::Quarter);
  EXPECT_EQ(app.timeline.wheel_zoom, 0) << "the accumulator resets even at the end";
}

TEST_F(Chart_Test, ZoomAndDayKeys) {
  app.view_mode = View_Mode::Timeline;
  app.timeline.zoom = Timeline_Zoom::Two_Weeks;
  // Calls a shortcut's action straight from the table, skipping key dispatch; the result tells
  // whether it acted.
  auto run = [&](Shortcut_Id id) { return shortcut_rows[int(id)].action(&d.ctx, app); };
  EXPECT_EQ(shortcut_rows[int(Shortcut_Id::Timeline_Zoom_In)].keys, "=");
  EXPECT_EQ(shortcut_rows[int(Shortcut_Id::Timeline_Zoom_Out)].keys, "-");
  EXPECT_TRUE(run(Shortcut_Id::Timeline_Zoom_Out));
  EXPECT_EQ(app.timeline.zoom, Timeline_Zoom::Four_Weeks);
  EXPECT_TRUE(run(Shortcut_Id::Timeline_Zoom_Out));
  // Three steps out from two weeks reach the quarter, so one more zoom sits between four weeks and
  // the quarter.
  EXPECT_TRUE(run(Shortcut_Id::Timeline_Zoom_Out));
  EXPECT_EQ(app.timeline.zoom, Timeline_Zoom::Quarter);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(run(Shortcut_Id::Timeline_Zoom_In));
  EXPECT_EQ(app.timeline.zoom, Timeline_Zoom::Week);
  // Five Later steps still stop at 3 days after today; one Earlier step then moves the end back by
  // one day at week zoom.
  for (int i = 0; i < 5; ++i) run(Shortcut_Id::Timeline_Later);
  EXPECT_EQ(app.timeline.end, 3);
  run(Shortcut_Id::Timeline_Earlier);
  EXPECT_EQ(app.timeline.end, 2);
  app.view_mode = View_Mode::List;
  EXPECT_FALSE(run(Shortcut_Id::Timeline_Zoom_In)) << "only in the timeline";
}

// ---- The scene ----

// The day numbers stay clear of the month rules beside them ("30" before a
// month that starts on the next day, "1" on the month's own rule) and inside
// the chart at its right edge, at every zoom and width.
TEST_F(Chart_Test, DayNumbersKeepClearOfMonthRulesAndTheEdge) {
  struct Case {
    const char* today;
    Timeline_Zoom zoom;
    int64_t width;
    // A non-zero eased end while app.timeline.end is 0 makes the window mid-slide.
    float eased_end = 0;  // off 0 while the window slides
  } cases[] = {
      {"2026-12-15", Timeline_Zoom::Quarter, 1130},   // Monday 30 Nov beside the Dec rule
      {"2026-12-15", Timeline_Zoom::Quarter, 700},
      {"2025-07-01", Timeline_Zoom::Quarter, 900},    // Monday 30 Jun beside the Jul rule
      {"2026-12-02", Timeline_Zoom::Four_Weeks, 600},  // every second day, 1 Dec labelled
      {"2026-12-02", Timeline_Zoom::Four_Weeks, 420},
      {"2026-12-31", Timeline_Zoom::Two_Weeks, 300},   // today's bold 31 at the right edge
      {"2026-12-31", Timeline_Zoom::Quarter, 520},
      {"2026-12-15", Timeline_Zoom::Quarter, 700, -0.02f},  // sliding: today's 15 at the edge
      {"2026-12-31", Timeline_Zoom::Four_Weeks, 420, -0.02f},
  };
  appearance_apply(&d.ctx, app);  // the rules and numbers in visible colours
  ASSERT_TRUE(d.fonts);
  // Counts month rules over all cases, so the final check proves the overlap test actually met
  // some rules.
  size_t ruled = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.today) + " at " + std::to_string(c.width) + (c.eased_end != 0 ? " sliding" : ""));
    int64_t day = 0;
    ASSERT_TRUE(date_parse(c.today, &day));
    // Each case repins the clock to noon of its own day and drops the cached today.
    pinned_now = day + 12 * 3600 * int64_t(1000000000);
    today_cache_reset();
    d.viewport = {0, c.width, 0, 300};
    app.timeline.zoom = c.zoom;
    // End 0 puts today on the window's last day.
    app.timeline.end = 0;
    Timeline local;
    auto build = [&](ui::Element* root) {
      local = timeline_compute(app.snapshot, app.timeline, c.today);
      timeline_view_apply(local, app.timeline, c.eased_end, float(timeline_zoom_days(c.zoom)));
      static Timeline_Lane empty;
      timeline_chart_make(root, &local, local.lanes.empty() ? &empty : &local.lanes[0], &app);
    };
    d.pass(build);
    // The chart is read from the second pass, the root's first child.
    ui::Element* chart = d.pass(build)->children.head;
    ASSERT_NE(chart, nullptr);
    const ui::Rect b = chart->bounds;
    const std::vector<renderer::Command>& cmds = d.paint();
    std::vector<int64_t> month_rules;
    // Month rules show up as 1 px wide solid rects starting 4 px below the chart's top.
    for (const renderer::Command& cmd : cmds)
      if (cmd.kind == renderer::Command_Kind::Solid_Rect && cmd.width == 1 && cmd.y == b.t + 4)
        month_rules.push_back(cmd.x);
    ruled += month_rules.size();
    int numbers = 0;
    for (const renderer::Command& cmd : cmds) {
      // Only all-digit glyph runs, the day numbers, are checked.
      if (cmd.kind != renderer::Command_Kind::Glyph_Run || cmd.text.empty() ||
          cmd.text.find_first_not_of("0123456789") != std::string_view::npos)
        continue;
      ++numbers;
      for (int64_t x : month_rules)
        EXPECT_FALSE(x >= cmd.x - 1 && x <= cmd.x + cmd.width) << cmd.text << " at " << cmd.x << " rule " << x;
      EXPECT_LE(cmd.x + cmd.width, b.r) << cmd.text;
      if (cmd.has_clip) {
        EXPECT_LE(cmd.x + cmd.width, cmd.clip_x + cmd.clip_width) << cmd.text;
      }
    }
    // At least three day numbers per case, so an empty paint cannot pass.
    EXPECT_GT(numbers, 2);
  }
  EXPECT_GT(ruled, 6u);
}

// Short bars on neighbouring days and on the window's last day, in a chart
// as narrow as the smallest window gives: every id is painted whole, inside
// its bar and the chart, and no bar painted later covers it.
TEST_F(Chart_Test, BarLabelsStayWholeAndUncovered) {
  struct Case {
    Timeline_Zoom zoom;
    int64_t width;
  } cases[] = {{Timeline_Zoom::Quarter, 600}, {Timeline_Zoom::Quarter, 700}, {Timeline_Zoom::Quarter, 1130},
               {Timeline_Zoom::Four_Weeks, 600}, {Timeline_Zoom::Two_Weeks, 600}, {Timeline_Zoom::Week, 600}};
  Project& p = app.snapshot.projects[0];
  p.tasks.clear();
  // One-day bars on consecutive days up to today, ids of two and three digits, two open tasks on
  // today (only 14 running) and one without an area.
  p.tasks.push_back(task("done", "2025-03-09", "2025-03-09", 12, "api"));
  p.tasks.push_back(task("done", "2025-03-10", "2025-03-10", 13, "api"));
  p.tasks.push_back(task("canceled", "2025-03-11", "2025-03-11", 131, "api"));
  p.tasks.push_back(task("in-progress", "2025-03-12", "", 15, "ui"));
  Task running = task("in-progress", "2025-03-12", "", 14, "ui");
  running.fields.running = "2025-03-12T08:00:00Z";
  p.tasks.push_back(running);
  p.tasks.push_back(task("done", "2025-03-12", "2025-03-12", 16));
  appearance_apply(&d.ctx, app);
  ASSERT_TRUE(d.fonts);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(timeline_zoom_label(c.zoom)) + " at " + std::to_string(c.width));
    d.viewport = {0, c.width, 0, 300};
    app.timeline.zoom = c.zoom;
    app.timeline.end = 0;
    pass();
    ui::Element* chart = d.element(d.id({"chart"}));
    ASSERT_NE(chart, nullptr);
    const ui::Rect b = chart->bounds;
    const std::vector<renderer::Command>& cmds = d.paint();
    int labels = 0;
    for (size_t i = 0; i < cmds.size(); ++i) {
      const renderer::Command& text = cmds[i];
      // Glyph runs below the header that are all digits are the bar id labels.
      if (text.kind != renderer::Command_Kind::Glyph_Run || text.y < b.t + timeline_header ||
          text.text.find_first_not_of("0123456789") != std::string_view::npos)
        continue;
      ++labels;
      EXPECT_LE(text.x + text.width, b.r - timeline_right_margin) << text.text;
      // Every label must be clipped, and its clip must hold the whole text.
      ASSERT_TRUE(text.has_clip) << text.text;
      EXPECT_GE(text.x, text.clip_x) << text.text;
      EXPECT_LE(text.x + text.width, text.clip_x + text.clip_width) << text.text << " is cut by its bar";
      for (size_t k = i + 1; k < cmds.size(); ++k) {
        const renderer::Command& later = cmds[k];
        // Non-text commands 13 to 17 px tall are taken as bars; none painted after a label may
        // overlap it across and reach its baseline row.
        if (later.kind == renderer::Command_Kind::Glyph_Run || later.height < 13 || later.height > 17) continue;
        const bool across = later.x < text.x + text.width && later.x + later.width > text.x;
        const bool level = later.y <= text.y && later.y + later.height >= text.y;
        EXPECT_FALSE(across && level) << text.text << " is covered by a bar at " << later.x;
      }
    }
    // One label per task.
    EXPECT_EQ(labels, 6);
    // The pointer finds each bar where it is drawn.
    const int64_t digit = timeline_digit_width(&d.ctx);
    // tl was filled by the last pass().
    const Timeline_Lane& lane = tl.lanes[0];
    int64_t top = b.t + timeline_header;
    // Areas stack down from the header, each as tall as timeline_area_height gives for its rows.
    for (const Timeline_Area& area : lane.areas) {
      for (const Timeline_Bar& bar : timeline_area_bars(lane, area)) {
        const ui::Rect r = timeline_bar_rect(tl, timeline_plot(tl, b), bar, top, digit);
        const Timeline_Hit hit = timeline_hit(tl, lane, b, {(r.l + r.r) / 2, r.t + 7}, digit);
        EXPECT_TRUE(hit.hit && hit.bar->id == bar.id) << bar.id;
      }
      top += timeline_area_height(area.rows);
    }
  }
}

// Two projects: atlas has dated tasks in the api, ui and unnamed areas plus one never started, and
// beacon has one long done task and one proposed. The timeline view is open on four weeks with
// motion off.
struct Scene_Test : Chart_Test {
  ui::Element* toolbar = nullptr;
  void SetUp() override {
    Chart_Test::SetUp();
    d.viewport = {0, 1130, 0, 640};
    app.snapshot.projects.clear();
    Project& a = app.snapshot.projects.emplace_back();
    a.name = "atlas";
    a.path = "/p/atlas";
    a.statuses = {"proposed", "ready", "in-progress", "done", "canceled"};
    auto add = [](Project& p, Task t, const char* title, const char* running = "") {
      t.fields.title = title;
      t.fields.running = running;
      t.path = p.path + "/docs/tasks/" + std::to_string(t.fields.id) + ".md";
      p.tasks.push_back(std::move(t));
    };
    add(a, task("done", "2025-03-01", "2025-03-03", 12, "api"), "Split the request parser");
    add(a, task("canceled", "2025-03-04", "2025-03-05", 13, "api"), "Old cache");
    add(a, task("in-progress", "2025-03-06", "", 14, "ui"), "Sidebar layout", "2025-03-06T09:00:00Z");
    add(a, task("in-progress", "2025-03-09", "", 15, "ui"), "Keyboard focus ring");
    add(a, task("done", "2025-03-02", "2025-03-02", 16), "");
    add(a, task("ready", "", "", 17), "Never ran");
    Project& b = app.snapshot.projects.emplace_back();
    b.name = "beacon";
    b.path = "/p/beacon";
    add(b, task("done", "2025-02-20", "2025-03-07", 3, "docs"), "Write the guide with a long title that does not fit");
    add(b, task("proposed", "", "", 4), "Idea");
    app.timeline.zoom = Timeline_Zoom::Four_Weeks;
    app.selected_project = 1;
    app.view_mode = View_Mode::Timeline;
    d.ctx.motion_mode = ui::Motion_Mode::Off;
    appearance_apply(&d.ctx, app);
  }
  // Builds a shell holding the toolbar panel and the scene panel; build_timeline fills both,
  // keeping the toolbar element for the button lookups.
  void scene_pass() {
    d.pass([&](ui::Element* root) {
      ui::Panel* shell = ui::panel_make(root, "shell", false, ui::Spacing_Size::None, ui::Spacing_Size::None);
      shell->element.flags.set(ui::Element_Flag::H_Fill);
      shell->element.flags.set(ui::Element_Flag::V_Fill);
      shell->element.control.paint = children_paint;
      ui::Panel* bar = ui::panel_make(&shell->element, "timeline-toolbar", true, ui::Spacing_Size::MD, ui::Spacing_Size::XS);
      toolbar = &bar->element;
      ui::Panel* scene = ui::panel_make(&shell->element, "scene", false, ui::Spacing_Size::None, ui::Spacing_Size::None);
      scene->element.flags.set(ui::Element_Flag::H_Fill);
      scene->element.flags.set(ui::Element_Flag::V_Fill);
      build_timeline(&scene->element, toolbar, app);
    });
  }
  // Path of a project's chart element inside the scene.
  int64_t chart_id(const char* project) {
    return d.id({"shell", "scene", "timeline", "page", "projects", project, "chart"});
  }
};

TEST_F(Scene_Test, LanesToolbarAndClicks) {
  scene_pass();
  scene_pass();
  ui::Element* chart = d.element(chart_id("project-atlas"));
  ASSERT_NE(chart, nullptr);
  ASSERT_NE(d.element(chart_id("project-beacon")), nullptr);
  ui::Inspect_Properties props;
  chart->control.inspect(chart, &props);
  EXPECT_EQ(props.name, "atlas timeline");
  // The ready task with no dates is not counted, leaving 5 of atlas's 6 tasks in its 3 areas.
  EXPECT_EQ(props.value, "5 tasks in 3 areas");
  auto* header = reinterpret_cast<Home_Header*>(d.element({"shell", "scene", "timeline", "page", "projects", "project-atlas", "header"}));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->note, "2 done · 1 running · 1 in progress · 1 canceled");

  // The range buttons: Later is off only three days after today, Today only at today.
  auto disabled = [&](const char* key) {
    return d.element({"shell", "timeline-toolbar", "range", key})->flags.has(ui::Element_Flag::Disabled);
  };
  EXPECT_FALSE(disabled("later"));
  // At end 0 Today is off and Later is still on.
  EXPECT_TRUE(disabled("today"));
  ui::Element* earlier = d.element({"shell", "timeline-toolbar", "range", "earlier"});
  d.click((earlier->bounds.l + earlier->bounds.r) / 2, (earlier->bounds.t + earlier->bounds.b) / 2);
  scene_pass();
  scene_pass();
  // The Earlier button moves by a third of the window: 28 / 3 gives 9 days.
  EXPECT_EQ(app.timeline.end, -9);  // a third of four weeks
  for (int i = 0; i < 2; ++i) {
    ui::Element* later = d.element({"shell", "timeline-toolbar", "range", "later"});
    d.click((later->bounds.l + later->bounds.r) / 2, (later->bounds.t + later->bounds.b) / 2);
    scene_pass();
    scene_pass();
  }
  // Two Later clicks from -9: +9 reaches 0, the next is held at 3.
  EXPECT_EQ(app.timeline.end, 3);
  scene_pass();  // the rebuild the change asked for
  EXPECT_TRUE(disabled("later"));
  EXPECT_FALSE(disabled("today"));
  ui::Element* today_button = d.element({"shell", "timeline-toolbar", "range", "today"});
  d.click((today_button->bounds.l + today_button->bounds.r) / 2, (today_button->bounds.t + today_button->bounds.b) / 2);
  scene_pass();
  scene_pass();
  EXPECT_EQ(app.timeline.end, 0);

  // A right click selects the bar's task; a click opens it in the list.
  const Timeline tl = settled(app.snapshot, app.timeline);
  auto bar_centre = [&](const char* project, size_t lane, int64_t id) {
    const ui::Rect c = d.element(chart_id(project))->bounds;
    for (const Timeline_Bar& bar : tl.lanes[lane].bars)
      if (bar.id == id) {
        // Both bars looked up sit in their lane's first area, whose top is 40 px below the chart
        // top.
        const ui::Rect r = timeline_bar_rect(tl, timeline_plot(tl, c), bar, c.t + 40);
        return ui::Point{(r.l + r.r) / 2, (r.t + r.b) / 2};
      }
    ADD_FAILURE() << "no bar " << id;
    return ui::Point{};
  };
  const ui::Point atlas_bar = bar_centre("project-atlas", 0, 12);
  // A right click on atlas's first task selects project 0 and task 0 and leaves the view in the
  // timeline.
  d.press(atlas_bar.x, atlas_bar.y, ui::Mouse_Button::Right);
  d.release(atlas_bar.x, atlas_bar.y, ui::Mouse_Button::Right);
  scene_pass();
  scene_pass();
  EXPECT_EQ(app.selected_project, 0);
  EXPECT_EQ(app.selected_task, 0);
  EXPECT_EQ(app.view_mode, View_Mode::Timeline);

  const ui::Point beacon_bar = bar_centre("project-beacon", 1, 3);
  // A left click on beacon's task selects it and switches to the list view.
  d.click(beacon_bar.x, beacon_bar.y);
  scene_pass();
  scene_pass();
  EXPECT_EQ(app.selected_project, 1);
  EXPECT_EQ(app.selected_task, 0);
  EXPECT_EQ(app.view_mode, View_Mode::List);
}

// The toolbar groups sit on pills; the lane cards and the empty note on the
// large round surface, like the panes.
TEST_F(Scene_Test, SurfacesOfTheToolbarAndTheLanes) {
  using Paint = void (*)(ui::Element*, const ui::Painter&);
  struct Case {
    std::initializer_list<std::string_view> path;
    Paint paint;
  };
  // Runs two passes, then checks each element's paint function by pointer.
  auto check = [&](std::initializer_list<Case> cases) {
    scene_pass();
    scene_pass();
    for (const Case& c : cases) {
      ui::Element* e = d.element(c.path);
      ASSERT_NE(e, nullptr) << *(c.path.end() - 1);
      EXPECT_EQ(e->control.paint, c.paint) << *(c.path.end() - 1);
    }
  };
  check({{{"shell", "timeline-toolbar", "range"}, toolbar_panel_paint},
         {{"shell", "timeline-toolbar", "zoom"}, toolbar_panel_paint},
         {{"shell", "scene", "timeline", "page", "projects", "project-atlas"}, round_surface_paint},
         {{"shell", "scene", "timeline", "page", "projects", "project-beacon"}, round_surface_paint}});
  // Clearing every date leaves no bars, so the "none" note replaces the lanes and must sit on the
  // same round surface.
  for (Project& p : app.snapshot.projects)
    for (Task& t : p.tasks) t.fields.started = t.fields.finished = t.fields.running = "";
  check({{{"shell", "scene", "timeline", "page", "projects", "none"}, round_surface_paint}});
}

TEST_F(Scene_Test, Reference) {
  ASSERT_TRUE(d.fonts);
  scene_pass();
  scene_pass();
  // The whole scene is compared with the "timeline" reference image.
  ui_test::expect_reference(d, "timeline");

  // The pop-up of a hovered bar, below it.
  const Timeline tl = settled(app.snapshot, app.timeline);
  const ui::Rect c = d.element(chart_id("project-beacon"))->bounds;
  const ui::Rect r = timeline_bar_rect(tl, timeline_plot(tl, c), tl.lanes[1].bars[0], c.t + 40);
  // Hovering the beacon bar's row inside the bar opens its pop-up, compared with a second image.
  d.move((r.l + r.r) / 2, r.t + 7);
  scene_pass();
  scene_pass();
  ui_test::expect_reference(d, "timeline-popup");
}

}  // namespace
}  // namespace varnel
