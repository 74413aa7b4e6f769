#pragma once
// The timeline's model: across all projects, on which days tasks were worked
// on, as one lane per project, one block per area and bars packed on rows so
// that they do not overlap. Recomputed from the snapshot in every pass of the
// timeline view; only the range (where the window ends, how long it is)
// persists. Every day count comes from calendar days, whatever the zone.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "varnel/store/task.h"

namespace varnel {

enum class Timeline_Zoom : uint8_t { Four_Weeks = 0, Week = 1, Two_Weeks = 2, Quarter = 3 };

// Zoom buttons and zoom steps go from the shortest window to the longest.
inline constexpr Timeline_Zoom timeline_zoom_order[] = {Timeline_Zoom::Week, Timeline_Zoom::Two_Weeks,
                                                        Timeline_Zoom::Four_Weeks, Timeline_Zoom::Quarter};
int64_t timeline_zoom_days(Timeline_Zoom zoom);       // 28, 7, 14, 91
std::string_view timeline_zoom_label(Timeline_Zoom zoom);  // "4 weeks", "1 week", ...
// One place along the zoom order: towards Quarter for a positive direction,
// towards Week for a negative one, staying at the ends.
Timeline_Zoom timeline_zoom_step(Timeline_Zoom zoom, int direction);

// Kept for the whole process; `zoom` is saved in the settings, `end` is not.
struct Timeline_Range {
  int64_t end = 0;  // the window's last day relative to today; at most 3
  Timeline_Zoom zoom = Timeline_Zoom::Four_Weeks;
  int64_t drag_end = 0;    // `end` when a chart drag began
  int64_t drag_x = 0;      // pointer x when a chart drag began
  bool direct = false;     // the last change came from a drag or a wheel pan: no easing
  float wheel_pan = 0;     // fraction of a day left over from wheel panning
  float wheel_zoom = 0;    // Ctrl wheel delta not yet turned into a zoom step
};

inline constexpr int64_t timeline_end_max = 3;

// `end` within [the value whose window starts on 0001-01-01, 3], so endless
// panning back never reaches years that cannot be written as dates. Every
// change of `end` or `zoom` goes through it.
int64_t timeline_end_clamp(int64_t end, Timeline_Zoom zoom, std::string_view today);

enum class Timeline_Kind : uint8_t { Done = 0, Canceled = 1, Running = 2, Idle = 3 };
inline constexpr int timeline_kind_count = 4;

struct Timeline_Day {
  int day = 0;      // of the month
  int month = 0;    // 1..12
  int weekday = 0;  // 0 Sunday .. 6 Saturday
  bool weekend = false;
};

struct Timeline_Bar {
  Task_Ref ref;
  int64_t id = 0;
  Timeline_Kind kind = Timeline_Kind::Done;
  std::string_view area;  // the snapshot's text
  int64_t first = 0;      // first visible day index, >= 0
  int64_t last = 0;       // last visible day index, <= days - 1
  int64_t from = 0;       // unclamped start day index, may be negative
  int64_t to = 0;         // unclamped end day index, may pass the window
  int64_t row = 0;        // row within its area
};

// One area's bars are `lane.bars[begin, end)`.
struct Timeline_Area {
  std::string_view name;
  int64_t begin = 0;
  int64_t end = 0;
  int64_t rows = 0;
};

struct Timeline_Lane {
  int64_t project = 0;
  std::vector<Timeline_Bar> bars;  // sorted by timeline_bar_less
  std::vector<Timeline_Area> areas;
  int64_t counts[timeline_kind_count] = {};
};

struct Timeline {
  std::string first;  // YYYY-MM-DD
  std::string last;
  int64_t today = 0;   // today's index in the window; 0 when a date does not parse
  int64_t serial = 0;  // the first day as days since 1970-01-01
  std::vector<Timeline_Day> days;
  std::vector<Timeline_Lane> lanes;  // projects with at least one bar, in project order
  float view_first = 0;
  float view_days = 1;
  bool moving = false;
  std::vector<Timeline_Day> around;
  int64_t around_first = 0;
};

inline std::span<const Timeline_Bar> timeline_area_bars(const Timeline_Lane& lane, const Timeline_Area& area) {
  return std::span<const Timeline_Bar>(lane.bars).subspan(size_t(area.begin), size_t(area.end - area.begin));
}

// The picture of the snapshot's open task lists for the range and today.
Timeline timeline_compute(const Snapshot& snapshot, const Timeline_Range& range, std::string_view today);

// By area (the empty area last), then first day, last day, id.
bool timeline_bar_less(const Timeline_Bar& a, const Timeline_Bar& b);

// Gives each bar of one area its row: the first row whose last day lies
// before the bar's first day; returns the number of rows.
int64_t timeline_pack(std::span<Timeline_Bar> bars);

// The calendar facts of the day `index` days after the window's first day.
Timeline_Day timeline_day(const Timeline& timeline, int64_t index);

// The visible window from the eased end `eased_end` and eased length
// `eased_days` that the view's motion tracks give: anchored on the last day
// while the zoom eases, sliding while the end eases.
void timeline_view_apply(Timeline& timeline, const Timeline_Range& range, float eased_end, float eased_days);

}  // namespace varnel
