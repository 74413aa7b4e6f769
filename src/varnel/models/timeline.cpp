#include "varnel/models/timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "varnel/store/dates.h"

namespace varnel {

namespace {

struct Zoom_Info {
  int64_t days;
  std::string_view label;
};

// Indexed by the member's value.
constexpr Zoom_Info zoom_table[] = {
    {28, "4 weeks"}, {7, "1 week"}, {14, "2 weeks"}, {91, "3 months"},
};

const Zoom_Info& zoom_info(Timeline_Zoom zoom) {
  size_t i = size_t(zoom);
  return zoom_table[i < std::size(zoom_table) ? i : 0];
}

// Kind and end date of a task's bar; false when the task gets none.
bool bar_kind(const Task_Fields& f, std::string_view today, Timeline_Kind& kind, std::string_view& end) {
  if (f.status == "canceled" || f.status == "done") {
    kind = f.status == "done" ? Timeline_Kind::Done : Timeline_Kind::Canceled;
    end = f.finished;
    return true;
  }
  end = today;
  if (!f.running.empty()) kind = Timeline_Kind::Running;
  else if (f.status == "in-progress") kind = Timeline_Kind::Idle;
  else return false;
  return true;
}

std::string_view bar_start(const Task_Fields& f) {
  if (!f.started.empty()) return f.started;
  if (!f.created.empty()) return f.created;
  return f.finished;
}

bool day_of(std::string_view text, int64_t& day) { return text.size() >= 10 && date_days(text, &day); }

void lane_finish(Timeline_Lane& lane) {
  std::sort(lane.bars.begin(), lane.bars.end(), timeline_bar_less);
  size_t begin = 0;
  while (begin < lane.bars.size()) {
    size_t end = begin + 1;
    while (end < lane.bars.size() && lane.bars[end].area == lane.bars[begin].area) ++end;
    Timeline_Area area{lane.bars[begin].area, int64_t(begin), int64_t(end), 0};
    area.rows = timeline_pack(std::span<Timeline_Bar>(lane.bars).subspan(begin, end - begin));
    lane.areas.push_back(area);
    begin = end;
  }
}

}  // namespace

int64_t timeline_zoom_days(Timeline_Zoom zoom) { return zoom_info(zoom).days; }
std::string_view timeline_zoom_label(Timeline_Zoom zoom) { return zoom_info(zoom).label; }

Timeline_Zoom timeline_zoom_step(Timeline_Zoom zoom, int direction) {
  const int64_t last = int64_t(std::size(timeline_zoom_order)) - 1;
  int64_t place = 0;
  while (place < last && timeline_zoom_order[place] != zoom) ++place;
  place = std::clamp<int64_t>(place + (direction > 0) - (direction < 0), 0, last);
  return timeline_zoom_order[place];
}

int64_t timeline_end_clamp(int64_t end, Timeline_Zoom zoom, std::string_view today) {
  end = std::min(end, timeline_end_max);
  int64_t today_day = 0, earliest = 0;
  if (!date_days(today, &today_day) || !date_days("0001-01-01", &earliest)) return end;
  // first = today + end + 1 - n must not fall before the earliest day.
  return std::max(end, std::min(earliest - today_day + timeline_zoom_days(zoom) - 1, timeline_end_max));
}

bool timeline_bar_less(const Timeline_Bar& a, const Timeline_Bar& b) {
  if (a.area != b.area) {
    if (a.area.empty()) return false;
    if (b.area.empty()) return true;
    return a.area < b.area;
  }
  if (a.first != b.first) return a.first < b.first;
  if (a.last != b.last) return a.last < b.last;
  return a.id < b.id;
}

int64_t timeline_pack(std::span<Timeline_Bar> bars) {
  // First fit without walking every row for every bar: a tree over the
  // rows holds the earliest last day below each node, so the first row
  // that ends before a bar's first day is one descent away, whatever order
  // the bars come in. Rows not opened yet hold the largest day and are
  // never free; a bar that finds no free row opens the next one.
  constexpr int64_t never_free = std::numeric_limits<int64_t>::max();
  size_t leaves = 1;
  while (leaves < bars.size()) leaves *= 2;
  std::vector<int64_t> earliest(2 * leaves, never_free);
  size_t rows = 0;
  for (Timeline_Bar& bar : bars) {
    size_t node = 1;
    if (earliest[1] < bar.first) {
      while (node < leaves) node = earliest[2 * node] < bar.first ? 2 * node : 2 * node + 1;
    } else {
      node = leaves + rows++;
    }
    bar.row = int64_t(node - leaves);
    earliest[node] = bar.last;
    // An ancestor's value depends only on its children's, so the climb ends
    // where one stays as it was: opening row after row then costs a step or
    // two each, not the tree's height.
    for (node /= 2; node >= 1; node /= 2) {
      const int64_t least = std::min(earliest[2 * node], earliest[2 * node + 1]);
      if (earliest[node] == least) break;
      earliest[node] = least;
    }
  }
  return int64_t(rows);
}

Timeline_Day timeline_day(const Timeline& timeline, int64_t index) {
  std::string date = date_add_days(timeline.first, index);
  int64_t day = 0;
  if (!date_days(date, &day)) return {};
  Timeline_Day out;
  out.month = (date[5] - '0') * 10 + (date[6] - '0');
  out.day = (date[8] - '0') * 10 + (date[9] - '0');
  out.weekday = date_weekday(day);
  out.weekend = out.weekday == 0 || out.weekday == 6;
  return out;
}

Timeline timeline_compute(const Snapshot& snapshot, const Timeline_Range& range, std::string_view today) {
  Timeline tl;
  const int64_t n = timeline_zoom_days(range.zoom);
  const int64_t end = timeline_end_clamp(range.end, range.zoom, today);
  tl.last = date_add_days(today, end);
  tl.first = date_add_days(tl.last, 1 - n);
  int64_t first_day = 0, today_day = 0;
  if (!date_days(tl.first, &first_day)) return tl;
  tl.serial = first_day;
  if (date_days(today, &today_day)) tl.today = today_day - first_day;
  tl.days.reserve(size_t(n));
  for (int64_t i = 0; i < n; ++i) tl.days.push_back(timeline_day(tl, i));

  for (size_t p = 0; p < snapshot.projects.size(); ++p) {
    const Project& project = snapshot.projects[p];
    Timeline_Lane lane;
    lane.project = int64_t(p);
    for (size_t t = 0; t < project.tasks.size(); ++t) {
      const Task_Fields& f = project.tasks[t].fields;
      Timeline_Kind kind;
      std::string_view end_text;
      if (!bar_kind(f, today, kind, end_text)) continue;
      int64_t start_day = 0, end_day = 0;
      if (!day_of(bar_start(f), start_day) || !day_of(end_text, end_day)) continue;
      const int64_t s = start_day - first_day, e = end_day - first_day;
      if (e < 0) continue;
      const int64_t from = std::min(s, e);
      if (from > n - 1) continue;
      Timeline_Bar bar;
      bar.ref = {int64_t(p), int64_t(t)};
      bar.id = f.id;
      bar.kind = kind;
      bar.area = f.area;
      bar.first = std::max<int64_t>(0, from);
      bar.last = std::min(e, n - 1);
      bar.from = from;
      bar.to = e;
      lane.bars.push_back(bar);
      ++lane.counts[int(kind)];
    }
    if (lane.bars.empty()) continue;
    lane_finish(lane);
    tl.lanes.push_back(std::move(lane));
  }
  return tl;
}

void timeline_view_apply(Timeline& tl, const Timeline_Range& range, float eased_end, float eased_days) {
  const float n = float(timeline_zoom_days(range.zoom));
  const float end = float(range.end);
  tl.view_days = std::max(eased_days, 1.0f);
  tl.view_first = (eased_end - end) + n - tl.view_days;
  tl.moving = std::fabs(eased_days - n) > 0.001f || std::fabs(eased_end - end) > 0.001f;
  tl.around.clear();
  if (!tl.moving) {
    tl.view_first = 0;
    tl.view_days = std::max(1.0f, n);
    tl.around_first = 0;
    return;
  }
  tl.around_first = int64_t(std::floor(tl.view_first));
  const int64_t around_last = int64_t(std::ceil(tl.view_first + tl.view_days));
  for (int64_t i = tl.around_first; i <= around_last; ++i) tl.around.push_back(timeline_day(tl, i));
}

}  // namespace varnel
