/*
 * Lays out, draws and drives one timeline chart per project lane: a day axis maps days to x, the
 * bars of each area are packed into rows, and the pointer is hit-tested against the same geometry.
 * build_timeline computes a Timeline from the snapshot into app.timeline_pass each pass, eases its
 * end and span with motion values, then builds the toolbar and one card with a chart per lane.
 * Charts keep pointers to that Timeline, their lane and App_State, and cache their row placement
 * per width. Input handlers change app.timeline and set app.rebuild, or emit frame events that the
 * next build takes back by element id.
 */
#include "varnel/views/timeline/timeline_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/context.h"
#include "ui/label.h"
#include "ui/panel.h"
#include "ui/scroll.h"
#include "ui/widget.h"
#include "varnel/app/project_memory.h"
#include "varnel/app/settings.h"
#include "varnel/store/dates.h"
#include "varnel/views/common/paint_helpers.h"
#include "varnel/views/common/panes.h"
#include "varnel/views/common/task_row.h"
#include "varnel/views/common/theme_apply.h"
#include "varnel/views/common/value_colors.h"
#include "varnel/views/common/view.h"
#include "varnel/views/home/home_elements.h"
#include "varnel/views/home/home_view.h"

namespace varnel {

using ui::Rect;

// ---- Chart geometry ----

Timeline_Plot timeline_plot(const Timeline& timeline, Rect chart) {
  Timeline_Plot plot;
  // The plot keeps at least one pixel of width and one day of span, so timeline_day_x and
  // timeline_day_width never divide by zero.
  plot.left = chart.l + timeline_gutter;
  plot.right = std::max(chart.r - timeline_right_margin, chart.l + timeline_gutter + 1);
  plot.view_first = timeline.view_first;
  plot.view_days = std::max(timeline.view_days, 1.0f);
  return plot;
}

int64_t timeline_day_x(const Timeline_Plot& plot, double day) {
  // A linear map from days to pixels; `day` may be fractional while the view eases. Example: left
  // 100, right 800, view_first 10, view_days 7 gives day 12 at 100 + 2 * 700 / 7 = 300.
  const double width = double(plot.right - plot.left);
  return plot.left + int64_t((day - double(plot.view_first)) * width / double(plot.view_days));
}

double timeline_day_width(const Timeline_Plot& plot) {
  // The pixel width of one day, never below 1 so callers can divide by it; 700 px over 7 days
  // gives 100.
  return std::max(double(plot.right - plot.left) / double(plot.view_days), 1.0);
}

Timeline_Label_Step timeline_label_step(double day_width) {
  // Day labels thin out as columns narrow: every day from 24 px, every second day from 16 px,
  // otherwise weekly.
  if (day_width >= 24) return Timeline_Label_Step::Every_Day;
  if (day_width >= 16) return Timeline_Label_Step::Every_Second_Day;
  return Timeline_Label_Step::Weekly;
}

bool timeline_day_labelled(const Timeline& timeline, int64_t index, const Timeline_Day& day,
                           Timeline_Label_Step step) {
  // Today's number is always drawn, whatever the step.
  if (index == timeline.today) return true;
  // Today's bold number stands alone: its neighbours within a step give way.
  const int64_t keep_clear = step == Timeline_Label_Step::Weekly ? 2 : int64_t(step) - 1;
  if (std::abs(index - timeline.today) <= keep_clear) return false;
  switch (step) {
    case Timeline_Label_Step::Every_Day: return true;
    // The parity is taken on serial + index, not on the index alone, so which days carry a number
    // depends on the timeline's serial too.
    case Timeline_Label_Step::Every_Second_Day: return (timeline.serial + index) % 2 == 0;
    // Weekday 1 is Monday, matching the "SMTWTFS" letters the paint uses, so weekly labels fall on
    // Mondays.
    case Timeline_Label_Step::Weekly: return day.weekday == 1;
  }
  return false;
}

// Every day gets a rule from 16 px per day; narrower charts rule only Mondays.
bool timeline_day_ruled(const Timeline_Day& day, double day_width) { return day_width >= 16 || day.weekday == 1; }

// An area is one row pitch per bar row plus 10 px, but never under 32 px, so an area with no rows
// still has room for its name.
int64_t timeline_area_height(int64_t rows) { return std::max<int64_t>(32, timeline_row_pitch * rows + 10); }

int64_t timeline_chart_height(const Timeline_Lane& lane) {
  // 48 px for the chart's fixed top and bottom, plus each area's height; timeline_hit and
  // chart_paint walk the areas with the same heights.
  int64_t h = 48;
  for (const Timeline_Area& area : lane.areas) h += timeline_area_height(area.rows);
  return h;
}

int64_t timeline_bar_label_width(const Timeline_Bar& bar, int64_t digit_width) {
  // Where the paint starts the id: after the running dot or the idle ring.
  const int64_t start = bar.kind == Timeline_Kind::Running ? 17 : bar.kind == Timeline_Kind::Idle ? 18 : 6;
  int64_t digits = 0;
  // Ids of 0 or below count no digits, as bar_paint draws no id for them. Example: a running bar
  // with id 123 and 7 px digits needs 17 + 21 + 6 = 44 px.
  for (int64_t id = bar.id; id > 0; id /= 10) ++digits;
  return start + digits * digit_width + 6;
}

int64_t timeline_digit_width(ui::Context* ctx) {
  // Running bars draw their id bold, so the wider digit of the regular and bold mono faces is
  // taken for both.
  const float size = float(ctx->theme.font_size[ui::Spacing_Size::None]);
  int64_t widest = 0;
  for (renderer::Face face : {renderer::Face::Mono, renderer::Face::Mono_Bold})
    widest = std::max<int64_t>(widest, renderer::text_size(ctx->renderer, face, "0", size).width);
  return widest;
}

Rect timeline_bar_rect(const Timeline& timeline, const Timeline_Plot& plot, const Timeline_Bar& bar,
                       int64_t area_top, int64_t digit_width) {
  // While the view is moving the bar spans from..to; at rest it spans first..last.
  const int64_t from = timeline.moving ? bar.from : bar.first;
  const int64_t to = timeline.moving ? bar.to : bar.last;
  const int64_t x0 = timeline_day_x(plot, double(from));
  // A bar is never narrower than timeline_bar_min_width, and with a known digit width never
  // narrower than its id label either.
  const int64_t least = digit_width > 0 ? std::max(timeline_bar_min_width, timeline_bar_label_width(bar, digit_width))
                                        : timeline_bar_min_width;
  Rect r;
  r.l = x0 + timeline_bar_inset;
  // The bar ends an inset before the start of the day after `to`, or further right when its least
  // width asks for it.
  r.r = std::max(timeline_day_x(plot, double(to + 1)) - timeline_bar_inset, r.l + least);
  // On the last days the least width would reach past the chart's edge,
  // where the card cuts the bar and its label.
  const int64_t end = plot.right - timeline_bar_inset;
  // Only a bar that starts inside the plot is shifted left. Example: end 790, r.l 760, r.r 810
  // moves the bar 20 px to 740..790; the shift stops at the plot's left inset, and the right edge
  // stays one pixel past the left.
  if (x0 < plot.right && r.r > end) {
    r.l = std::max(r.l - (r.r - end), plot.left + timeline_bar_inset);
    r.r = std::max(end, r.l + 1);
  }
  // Rows stack downwards from the area's top padding, one row pitch apart.
  r.t = area_top + timeline_area_top_pad + timeline_row_pitch * bar.row;
  r.b = r.t + timeline_bar_height;
  return r;
}

void timeline_lane_place(Timeline_Lane& lane, const Timeline& timeline, const Timeline_Plot& plot,
                         int64_t digit_width) {
  struct Row_End {
    int64_t day, x;  // the last day and the right edge of the row's bars
  };
  // Greedy row packing: each row remembers its last day and its right edge, and a bar takes the
  // first row it fits after; otherwise it opens a new row.
  std::vector<Row_End> rows;
  for (Timeline_Area& area : lane.areas) {
    // Rows are reset for each area, so areas never share rows.
    rows.clear();
    for (int64_t i = area.begin; i < area.end; ++i) {
      Timeline_Bar& bar = lane.bars[size_t(i)];
      // Placement only compares x positions within one area, so the bars are measured at top 0.
      const Rect r = timeline_bar_rect(timeline, plot, bar, 0, digit_width);
      size_t row = 0;
      // Bars of neighbouring days stand two insets apart; so must the rest.
      while (row < rows.size() && !(rows[row].day < bar.first && rows[row].x + 2 * timeline_bar_inset <= r.l)) ++row;
      if (row == rows.size()) rows.push_back({bar.last, r.r});
      // Taking the maximum keeps the row's end at its furthest bar even when a later bar ends
      // earlier.
      rows[row] = {std::max(rows[row].day, bar.last), std::max(rows[row].x, r.r)};
      bar.row = int64_t(row);
    }
    // The row count feeds timeline_area_height, so placement must run before the chart's height or
    // paint is taken.
    area.rows = int64_t(rows.size());
  }
}

Timeline_Hit timeline_hit(const Timeline& timeline, const Timeline_Lane& lane, Rect chart, ui::Point point,
                          int64_t digit_width) {
  Timeline_Hit out;
  // A point outside the chart misses at once.
  if (!ui::rect_contains(chart, point.x, point.y)) return out;
  const Timeline_Plot plot = timeline_plot(timeline, chart);
  // Areas start below the header and are walked with the same heights chart_paint uses, so a hit
  // matches what is drawn.
  int64_t top = chart.t + timeline_header;
  for (const Timeline_Area& area : lane.areas) {
    const int64_t height = timeline_area_height(area.rows);
    if (point.y >= top && point.y < top + height) {
      for (const Timeline_Bar& bar : timeline_area_bars(lane, area)) {
        const Rect r = timeline_bar_rect(timeline, plot, bar, top, digit_width);
        // Two pixels above and below the bar also count, which makes thin bars easier to hit.
        if (point.x >= r.l && point.x < r.r && point.y >= r.t - 2 && point.y < r.b + 2) {
          out.hit = true;
          out.bar = &bar;
          out.rect = r;
          return out;
        }
      }
      // A point inside an area but on no bar misses, without looking at later areas.
      return out;
    }
    top += height;
  }
  return out;
}

// ---- Texts ----

std::string timeline_lane_summary(const Timeline_Lane& lane) {
  struct Part {
    Timeline_Kind kind;
    const char* word;
  };
  // The summary always lists kinds in this order and skips zero counts. Example: 3 done, 0
  // running, 1 canceled gives "3 done · 1 canceled"; all zero gives an empty string.
  static constexpr Part parts[] = {{Timeline_Kind::Done, "done"},
                                   {Timeline_Kind::Running, "running"},
                                   {Timeline_Kind::Idle, "in progress"},
                                   {Timeline_Kind::Canceled, "canceled"}};
  std::string out;
  for (const Part& part : parts) {
    const int64_t n = lane.counts[int(part.kind)];
    if (n == 0) continue;
    if (!out.empty()) out += " · ";
    out += std::to_string(n) + " " + part.word;
  }
  return out;
}

std::vector<Timeline_Popup_Row> timeline_popup_rows(const Task& task, Date_Format format) {
  const Task_Fields& f = task.fields;
  std::vector<Timeline_Popup_Row> rows;
  // Created and Started rows appear only when their date fields are non-empty.
  if (!f.created.empty()) rows.push_back({"Created", date_text(f.created, format, Date_Form::Short)});
  if (!f.started.empty()) rows.push_back({"Started", date_text(f.started, format, Date_Form::Short)});
  // Finished appears only on done or canceled tasks that have a finish date.
  if ((f.status == "done" || f.status == "canceled") && !f.finished.empty()) {
    std::string value = date_text(f.finished, format, Date_Form::Short);
    int64_t started = 0, finished = 0;
    // The duration counts both ends and needs both dates to parse, with the finish not before the
    // start: the same day gives "1 day", a start two days before the finish gives "3 days".
    if (date_days(f.started, &started) && date_days(f.finished, &finished) && finished >= started) {
      const int64_t days = finished - started + 1;
      value += " · " + std::to_string(days) + (days == 1 ? " day" : " days");
    }
    rows.push_back({"Finished", std::move(value)});
  }
  return rows;
}

// ---- The chart element ----

namespace {

constexpr const char* month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Months outside 1..12 give an empty name instead of reading past the table.
std::string_view month_name(int month) { return month >= 1 && month <= 12 ? month_names[month - 1] : ""; }

// The cast treats the element as its Timeline_Chart, so it is only for elements made by
// timeline_chart_make.
Timeline_Chart* chart_of(ui::Element* e) { return reinterpret_cast<Timeline_Chart*>(e); }

// The lane's rows as drawn in a chart of these bounds.
void chart_place(Timeline_Chart* chart, Rect bounds) {
  const int64_t width = bounds.r - bounds.l;
  // Row choice compares x differences, and timeline_day_x adds plot.left after truncating, so
  // placement depends on width alone; a repeated width skips the work.
  if (chart->placed_width == width) return;
  timeline_lane_place(*chart->lane, *chart->timeline, timeline_plot(*chart->timeline, bounds), chart->digit_width);
  chart->placed_width = width;
}

// Where the chart stood when the event came: the bounds of the last pass.
Rect chart_committed_rect(const Timeline_Chart* chart) {
  const ui::Element& e = chart->element;
  // Events arrive after the pass that laid the chart out, so hit tests use that pass's committed
  // bounds when the element has state.
  return e.state ? e.state->committed_bounds : e.bounds;
}

bool chart_dragging(const ui::Element* e) {
  const ui::Context* ctx = e->ctx;
  // A drag is the chart holding the press with the left button after the pointer has moved far
  // enough to count as dragged.
  return ctx->active_id == e->id && ctx->press_button == ui::Mouse_Button::Left && ctx->press_dragged;
}

// The hovered bar: the pointer inside the chart, the chart hovered, no drag.
Timeline_Hit chart_hover(ui::Element* e) {
  Timeline_Chart* chart = chart_of(e);
  const ui::Context* ctx = e->ctx;
  // No bar shows as hovered while the pointer is outside the window, over another element, or
  // dragging the chart.
  if (!ctx->mouse_inside || ctx->hovered_id != e->id || chart_dragging(e)) return {};
  // Placement is renewed first so the rows match the bounds being tested.
  chart_place(chart_of(e), e->bounds);
  return timeline_hit(*chart->timeline, *chart->lane, e->bounds, ctx->mouse, chart->digit_width);
}

void emit(ui::Element* e, ui::Frame_Event_Kind kind) {
  ui::Frame_Event event;
  event.id = e->id;
  event.kind = kind;
  // The event carries the pointer position, which build_timeline hit-tests when it takes the
  // event.
  event.point = e->ctx->mouse;
  ui::context_emit(e->ctx, event);
}

void end_set(App_State& app, int64_t end) {
  // The end is clamped for the current zoom and today's date, and a rebuild is asked for only when
  // it changes, so a drag that stays on one day rebuilds nothing.
  end = timeline_end_clamp(end, app.timeline.zoom, today_cached());
  if (end == app.timeline.end) return;
  app.timeline.end = end;
  app.rebuild = true;
}

bool chart_mouse_down(ui::Element* e, ui::Mouse_Button button) {
  // A right click asks for the context menu but does not take the press.
  if (button == ui::Mouse_Button::Right) {
    emit(e, ui::Frame_Event_Kind::Context_Menu_Requested);
    return false;
  }
  if (button != ui::Mouse_Button::Left) return false;
  Timeline_Range& range = chart_of(e)->app->timeline;
  // A left press records the end and pointer x at its start; the drag is measured from there, not
  // step by step, so rounding never piles up.
  range.drag_end = range.end;
  range.drag_x = e->ctx->mouse.x;
  return true;
}

bool chart_mouse_moved(ui::Element* e, int64_t x, int64_t) {
  // Moves matter only while this chart holds the press; before the pointer counts as dragged the
  // move is taken but changes nothing.
  if (e->ctx->active_id != e->id) return false;
  if (!chart_dragging(e)) return true;
  Timeline_Chart* chart = chart_of(e);
  Timeline_Range& range = chart->app->timeline;
  const double day_width = timeline_day_width(timeline_plot(*chart->timeline, e->bounds));
  // Dragging right shows earlier days. Example: 100 px days and a 260 px drag right round to 3, so
  // the end becomes drag_end - 3.
  const double days = std::round(double(x - range.drag_x) / day_width);  // half away from zero
  end_set(*chart->app, std::min<int64_t>(timeline_end_max, range.drag_end - int64_t(days)));
  // direct makes timeline_view_set snap the eased end, so the chart follows the pointer without
  // lag.
  range.direct = true;
  return true;
}

void chart_clicked(ui::Element* e) {
  // A release that ends a drag is not a click, so panning never opens a task.
  if (e->ctx->press_dragged) return;
  emit(e, ui::Frame_Event_Kind::Activated);
}

bool chart_mouse_wheel(ui::Element* e, float dx, float dy) {
  Timeline_Chart* chart = chart_of(e);
  App_State& app = *chart->app;
  Timeline_Range& range = app.timeline;
  const ui::Modifiers mods = e->ctx->current_modifiers;
  // Control or Super with the wheel zooms: the vertical amount builds up, and each 60 units make
  // one step, in or out by its sign.
  if (mods.has(ui::Modifier::Control) || mods.has(ui::Modifier::Super)) {
    range.wheel_zoom += dy;
    if (std::fabs(range.wheel_zoom) >= 60) {
      const Timeline_Zoom zoom = timeline_zoom_step(range.zoom, range.wheel_zoom > 0 ? 1 : -1);
      // The built-up amount is reset even when the zoom cannot step further, so an overshoot does
      // not carry into the next gesture.
      range.wheel_zoom = 0;
      if (zoom != range.zoom) {
        range.zoom = zoom;
        // A new zoom clamps the end, rebuilds and saves the preference, as the zoom buttons do.
        range.end = timeline_end_clamp(range.end, zoom, today_cached());
        app.rebuild = true;
        preferences_save(app);
      }
    }
    return true;
  }
  // Only a mainly horizontal wheel pans; dx must be more than 1.5 times dy, else the event is left
  // to others.
  if (std::fabs(dx) > 1.5f * std::fabs(dy)) {
    const double day_width = timeline_day_width(timeline_plot(*chart->timeline, e->bounds));
    // The leftover fraction from earlier events is added. Example: 50 px days, dx 80 and a carried
    // 0.3 give 1.9 days: the end moves 1 day later and 0.9 is kept.
    const double days = double(dx) / day_width + double(range.wheel_pan);
    const int64_t whole = int64_t(days);  // truncated: the rest waits for the next event
    range.wheel_pan = float(days - double(whole));
    end_set(app, std::min(range.end + whole, timeline_end_max));
    range.direct = true;
    return true;
  }
  return false;
}

ui::Cursor chart_cursor(ui::Element* e) {
  // A resize cursor shows during a drag, a hand over a bar, otherwise an arrow.
  if (chart_dragging(e)) return ui::Cursor::Resize_H;
  return chart_hover(e).hit ? ui::Cursor::Hand : ui::Cursor::Arrow;
}

void chart_inspect(ui::Element* e, ui::Inspect_Properties* props) {
  const Timeline_Chart* chart = chart_of(e);
  const Project& project = chart->app->snapshot.projects[size_t(chart->lane->project)];
  props->role = "image";
  // The accessible name is the project's name with " timeline", and the value counts the lane's
  // bars and areas.
  props->name = ui::context_frame_text(e->ctx, {project.name, " timeline"});
  props->value = ui::context_frame_text(
      e->ctx, {std::to_string(chart->lane->bars.size()), " tasks in ", std::to_string(chart->lane->areas.size()), " areas"});
  props->has_value = true;
}

int64_t chart_height_for(ui::Element* e, int64_t width) {
  Timeline_Chart* chart = chart_of(e);
  // Placement runs first because the height depends on the area row counts; a width of 0 or less
  // keeps the previous rows.
  if (width > 0) chart_place(chart, {0, width, 0, 0});
  return timeline_chart_height(*chart->lane);
}
int64_t chart_height(ui::Element* e) { return chart_height_for(e, e->bounds.r - e->bounds.l); }

// ---- Chart paint ----

ui::Text_Font font(renderer::Face face, ui::Spacing_Size size) { return {face, size}; }

void rule_v(const ui::Painter& p, int64_t x, int64_t top, int64_t bottom) {
  // A one-pixel rule in the theme's rule colour.
  ui::paint_fill(p, {x, x + 1, top, bottom}, palette::rule(), 0);
}

// `p` paints the column (clipped to the plot while moving), `labels` its
// letter and number, which may reach past the plot up to the chart's edge.
void day_column_paint(const ui::Painter& p, const ui::Painter& labels, ui::Context* ctx, const Timeline& tl,
                      const Timeline_Plot& plot, Rect b, int64_t index, const Timeline_Day& day, bool next_month_start, Timeline_Label_Step step,
                      double dw, int64_t& letters_from) {
  // Each column spans from its day's x to the next day's x.
  const int64_t x = timeline_day_x(plot, double(index));
  const int64_t x_next = timeline_day_x(plot, double(index + 1));
  // While moving, columns wholly outside the plot are skipped.
  if (tl.moving && (x_next <= plot.left || x >= plot.right)) return;
  const bool today = index == tl.today;
  // Today and weekends keep ink's RGB under a faint alpha, today's tint being stronger than a
  // weekend's.
  if (today || day.weekend)
    ui::paint_fill(p, {x, x_next, b.t + 40, b.b - 8}, (palette::ink() & 0x00FFFFFF) | (today ? 0x13000000u : 0x0A000000u), 0);
  // The first column gets a full-height rule at rest; a month's first day gets a shorter rule, and
  // its month name only when it lies right of the plot's left edge.
  const bool first = index == 0 && !tl.moving;
  const bool month_start = day.day == 1 && x > plot.left;
  if (first || month_start) {
    rule_v(p, x, first ? b.t : b.t + 4, b.b - 8);
    if (month_start) {
      const int64_t w = ui::paint_text(p, ctx, font(renderer::Face::Sans_Bold, ui::Spacing_Size::XS),
                                       month_name(day.month), x + 4, b.t + 11, palette::ink());
      // letters_from moves past the month name so later weekday letters do not overlap it; columns
      // are painted left to right for this.
      letters_from = x + 4 + w + 8;
    }
  } else if (timeline_day_ruled(day, dw)) {
    rule_v(p, x, b.t + 40, b.b - 8);
  }
  // Only columns chosen by timeline_day_labelled get a number, and while moving only those whose
  // centre lies inside the plot.
  if (!timeline_day_labelled(tl, index, day, step)) return;
  const int64_t centre = (x + x_next) / 2;
  if (tl.moving && (centre < plot.left || centre >= plot.right)) return;
  const ui::Spacing_Size smallest = ui::Spacing_Size::None;
  // Weekday letters show only at the every-day spacing, and are skipped where they would start
  // left of letters_from.
  if (dw >= 24) {
    static constexpr char letters[] = "SMTWTFS";
    const std::string_view letter(&letters[std::clamp(day.weekday, 0, 6)], 1);
    const ui::Text_Font f = font(renderer::Face::Mono, smallest);
    const int64_t w = renderer::text_size(ctx->renderer, f.face, letter, float(ctx->theme.font_size[f.size])).width;
    if (centre - w / 2 >= letters_from) ui::paint_text(labels, ctx, f, letter, centre - w / 2, b.t + 11, palette::ink2());
  }
  char number[8];
  std::snprintf(number, sizeof number, "%d", day.day);
  const ui::Text_Font f = font(today ? renderer::Face::Mono_Bold : renderer::Face::Mono, ui::Spacing_Size::XS);
  const std::string_view text = ui::context_frame_text(ctx, {number});
  const int64_t w = renderer::text_size(ctx->renderer, f.face, text, float(ctx->theme.font_size[f.size])).width;
  // Columns can be narrower than a number; a month's rule runs down through
  // the number row, so a number beside one steps aside (2 px clear of it).
  int64_t left = centre - w / 2;
  // Example: a number 14 px wide in a column from 300 to 310 centres at 298; on a month's first
  // day it moves to 303, clear of that month's rule.
  if (month_start) left = std::max(left, x + 3);
  // Before a month's first day the number ends 2 px short of the next column's rule.
  if (next_month_start && x_next > plot.left) left = std::min(left, x_next - 2 - w);
  // Finally the number stays right of the plot's left edge and, where the chart is wide enough,
  // inside the chart's right edge.
  left = std::clamp(left, plot.left, std::max(plot.left, b.r - w));
  ui::paint_text(labels, ctx, f, text, left, b.t + 27, today ? palette::ink() : palette::ink2());
}

void bar_paint(const ui::Painter& p, ui::Context* ctx, const App_State& app, const Timeline_Bar& bar, Rect r,
               bool hovered) {
  const int64_t width = r.r - r.l;
  // Half the smaller of width and height as radius makes every bar a pill, even one narrower than
  // it is tall.
  const int64_t radius = std::min<int64_t>(width, timeline_bar_height) / 2;
  const ui::Color done_fill = (palette::ink() & 0x00FFFFFF) | 0x13000000u;
  switch (bar.kind) {
    case Timeline_Kind::Done: ui::paint_fill(p, r, done_fill, radius); break;
    case Timeline_Kind::Canceled:
      // Canceled bars are only a muted outline, one pixel inside the bar, with a radius capped at
      // 6.
      ui::paint_outline(p, {r.l + 1, r.r - 1, r.t + 1, r.b - 1}, 1, ui::color_mix(palette::card(), palette::ink2(), 0.45f),
                        std::min<int64_t>(6, (width - 2) / 2));
      break;
    case Timeline_Kind::Running:
      // The card fill goes under the ember tint so running bars look the same over weekend and
      // today shading.
      ui::paint_fill(p, r, palette::card(), radius);
      ui::paint_fill(p, r, (palette::ember() & 0x00FFFFFF) | 0x28000000u, radius);
      ui::paint_outline(p, r, 2, ui::color_mix(palette::card(), palette::ember(), 0.55f), radius);
      break;
    case Timeline_Kind::Idle: {
      // Idle bars are solid for 70% of their width and fade out over the rest; at 100 px the solid
      // part ends 70 px in.
      const int64_t solid = width * 7 / 10;
      ui::Painter left = p;
      left.clip = ui::rect_intersect(p.clip, {r.l, r.l + solid, r.t, r.b});
      ui::paint_fill(left, r, done_fill, radius);
      // The fade: a gradient pill whose rounded start lies left of the
      // solid part's end, clipped away, so only the bar's own end is round.
      ui::Painter right = p;
      right.clip = ui::rect_intersect(p.clip, {r.l + solid, r.r, r.t, r.b});
      // Nothing of the fade is visible when its clip is empty, so no gradient is queued.
      if (ui::rect_empty(right.clip)) break;
      ui::paint_clip(right, right.clip);
      renderer::Command c;
      c.kind = renderer::Command_Kind::Linear_Gradient;
      // The gradient runs from done_fill to the same colour at zero alpha, from the solid part's
      // end to the bar's right edge.
      c.x = r.l + solid - radius;
      c.y = r.t;
      c.width = r.r - c.x;
      c.height = r.b - r.t;
      c.radius = radius;
      c.x2 = r.r;
      c.y2 = r.t;
      c.primary_color = done_fill;
      c.secondary_color = done_fill & 0x00FFFFFF;
      renderer::prepared_append(p.frame, c);
      break;
    }
  }
  if (hovered)
    ui::paint_outline(p, {r.l - 1, r.r + 1, r.t - 1, r.b + 1}, 2, palette::ink(),
                      std::min<int64_t>(width + 2, timeline_bar_height + 2) / 2);

  // Inside the bar: the marker, the id and, on wide bars, the title.
  const Task& task = app.snapshot.projects[size_t(bar.ref.project)].tasks[size_t(bar.ref.task)];
  ui::Painter inside = p;
  // The marker, id and title are clipped to the bar, and skipped when the bar lies outside the
  // clip.
  inside.clip = ui::rect_intersect(p.clip, r);
  if (ui::rect_empty(inside.clip)) return;
  const int64_t mid = r.t + 7;
  int64_t x = r.l + 6;
  ui::Color id_color = palette::ink();
  renderer::Face id_face = renderer::Face::Mono;
  if (bar.kind == Timeline_Kind::Running) {
    // The running dot and the idle ring sit at the offsets timeline_bar_label_width allows for.
    ui::paint_fill(inside, {r.l + 6, r.l + 12, r.t + 4, r.t + 10}, palette::ember(), 3);
    x = r.l + 17;
    id_color = palette::ember_ink();
    id_face = renderer::Face::Mono_Bold;
  } else if (bar.kind == Timeline_Kind::Idle) {
    ui::paint_outline(inside, {r.l + 7, r.l + 12, r.t + 5, r.t + 10}, 1, palette::ink2(), 2);
    x = r.l + 18;
  } else if (bar.kind == Timeline_Kind::Canceled) {
    id_color = palette::ink2();
  }
  char id_text[24] = "";
  // The id text stays empty for ids of 0 or below.
  if (bar.id > 0) std::snprintf(id_text, sizeof id_text, "%lld", static_cast<long long>(bar.id));
  const std::string_view id = ui::context_frame_text(ctx, {id_text});
  const int64_t id_width = ui::paint_text(inside, ctx, font(id_face, ui::Spacing_Size::None), id, x, mid, id_color);
  // Only bars wider than 100 px show a title, cut to end 6 px before the bar's right edge.
  if (r.r - r.l <= 100) return;
  const int64_t title_x = x + id_width + 6;
  const ui::Text_Font title_font = font(renderer::Face::Sans, ui::Spacing_Size::None);
  const std::string_view title = ui::fit_text_end(ctx, title_font, task_display_title(task), r.r - 6 - title_x);
  ui::paint_text(inside, ctx, title_font, title, title_x, mid, palette::ink2());
}

void chart_paint(ui::Element* e, const ui::Painter& p) {
  Timeline_Chart* chart = chart_of(e);
  ui::Context* ctx = e->ctx;
  const Timeline& tl = *chart->timeline;
  const Timeline_Lane& lane = *chart->lane;
  const App_State& app = *chart->app;
  const Rect b = e->bounds;
  // Placement is renewed before painting so bar rows match the current width.
  chart_place(chart, b);
  const Timeline_Plot plot = timeline_plot(tl, b);
  const double dw = timeline_day_width(plot);
  const Timeline_Label_Step step = timeline_label_step(dw);
  const ui::Text_Font xs_bold = font(renderer::Face::Sans_Bold, ui::Spacing_Size::XS);

  if (!tl.days.empty()) {
    // The first day's month name heads the gutter, cut to 96 px.
    const std::string_view month = ui::fit_text_end(ctx, xs_bold, month_name(tl.days[0].month), 96);
    ui::paint_text(p, ctx, xs_bold, month, b.l + 10, b.t + 11, palette::ink());
  }
  ui::Painter days = p, labels = p;
  // While moving, a rule marks the plot's left edge and day columns are clipped to the plot.
  if (tl.moving) {
    rule_v(p, plot.left, b.t, b.b - 8);
    days.clip = ui::rect_intersect(p.clip, {plot.left, plot.right, b.t, b.b});
    // A number is kept inside the chart, not the plot: clipping it at the
    // plot's end would cut it while the window slides and show it whole after.
    labels.clip = ui::rect_intersect(p.clip, {plot.left, b.r, b.t, b.b});
  }
  int64_t letters_from = plot.left;
  // While moving the columns come from tl.around, whose first entry is day index around_first; at
  // rest from tl.days starting at 0.
  const std::vector<Timeline_Day>& list = tl.moving ? tl.around : tl.days;
  const int64_t first_index = tl.moving ? tl.around_first : 0;
  for (size_t i = 0; i < list.size(); ++i)
    day_column_paint(days, labels, ctx, tl, plot, b, first_index + int64_t(i), list[i], i + 1 < list.size() && list[i + 1].day == 1,
                     step, dw, letters_from);
  // The separator under the header, one pixel tall.
  ui::paint_fill(p, {b.l + 6, b.r - 6, b.t + 39, b.t + 40}, palette::rule(), 0);

  const Timeline_Hit hover = chart_hover(e);
  ui::Painter bars = p;
  // While moving, bars are clipped to the plot so they slide out under the gutter.
  if (tl.moving) bars.clip = ui::rect_intersect(p.clip, {plot.left, plot.right, b.t, b.b});
  const ui::Text_Font xs = font(renderer::Face::Sans, ui::Spacing_Size::XS);
  int64_t top = b.t + timeline_header;
  for (size_t a = 0; a < lane.areas.size(); ++a) {
    const Timeline_Area& area = lane.areas[a];
    // A rule separates each area from the one above it.
    if (a > 0) ui::paint_fill(p, {b.l + 6, b.r - 6, top, top + 1}, palette::rule(), 0);
    // Areas with an empty name are labelled "No area".
    if (area.name.empty()) {
      ui::paint_text(p, ctx, xs, ui::fit_text_end(ctx, xs, "No area", 92), b.l + 10, top + 14, palette::ink2());
    } else {
      value_paint(p, ctx, xs, area.name, b.l + 10, b.l + 102, top + 14, palette::ink(), palette::card());
    }
    for (const Timeline_Bar& bar : timeline_area_bars(lane, area)) {
      const Rect r = timeline_bar_rect(tl, plot, bar, top, chart->digit_width);
      // Hover is matched by address, since timeline_hit points into this lane's bars.
      bar_paint(bars, ctx, app, bar, r, hover.bar == &bar);
    }
    top += timeline_area_height(area.rows);
  }
}

}  // namespace

Timeline_Chart* timeline_chart_make(ui::Element* parent, const Timeline* timeline, Timeline_Lane* lane,
                                    App_State* app) {
  // The chart fills its card's width.
  Timeline_Chart* chart = ui::element_make_in_scope<Timeline_Chart>(parent->ctx, parent, "chart",
                                                                    {ui::Element_Flag::H_Fill}, "Timeline_Chart");
  chart->timeline = timeline;
  chart->lane = lane;
  chart->app = app;
  // The digit width is measured once per chart and reused by placement, hit tests and paint.
  chart->digit_width = timeline_digit_width(parent->ctx);
  // -1 matches no width, so the first height or paint call always places the rows.
  chart->placed_width = -1;
  ui::Element* e = &chart->element;
  e->input.mouse_down = chart_mouse_down;
  e->input.mouse_moved = chart_mouse_moved;
  e->input.clicked = chart_clicked;
  e->input.mouse_wheel = chart_mouse_wheel;
  e->control.get_height = chart_height;
  e->control.get_height_for_width = chart_height_for;
  e->control.paint = chart_paint;
  e->control.get_cursor = chart_cursor;
  e->control.inspect = chart_inspect;
  return chart;
}

// ---- Toolbar buttons ----

namespace {

struct Timeline_Tool {
  // The element must stay the first member, as tool_of casts the element pointer to the tool.
  ui::Element element;  // struct_name "Timeline_Tool"
  Timeline_Tool_Kind kind;
  std::string_view label;
  bool selected;
};

Timeline_Tool* tool_of(ui::Element* e) { return reinterpret_cast<Timeline_Tool*>(e); }

constexpr ui::Text_Font tool_caption_bold{renderer::Face::Sans_Bold, ui::Spacing_Size::XS};
constexpr ui::Text_Font caption_plain{renderer::Face::Sans, ui::Spacing_Size::XS};

int64_t text_width(ui::Context* ctx, ui::Text_Font f, std::string_view text) {
  return renderer::text_size(ctx->renderer, f.face, text, float(ctx->theme.font_size[f.size])).width;
}

int64_t tool_width(ui::Element* e) {
  const Timeline_Tool* t = tool_of(e);
  switch (t->kind) {
    case Timeline_Tool_Kind::Earlier:
    // The chevron buttons are 24 px squares.
    case Timeline_Tool_Kind::Later: return 24;
    case Timeline_Tool_Kind::Text:
      // The range text is never narrower than a sample range, so it does not shrink below that as
      // the dates change.
      return std::max(text_width(e->ctx, tool_caption_bold, t->label), text_width(e->ctx, tool_caption_bold, "28 Sep – 28 Sep")) + 24;
    // Options are measured in bold even when drawn plain, so selecting one does not change its
    // width.
    default: return text_width(e->ctx, tool_caption_bold, t->label) + 24;
  }
}

int64_t tool_height(ui::Element*) { return 24; }

void tool_paint(ui::Element* e, const ui::Painter& p) {
  const Timeline_Tool* t = tool_of(e);
  ui::Context* ctx = e->ctx;
  const Rect b = e->bounds;
  const int64_t h = b.b - b.t;
  const float hover = std::max(ui::hover_level(e), ui::press_level(e));
  // A selected tool is an ink pill; otherwise hover or press fades in a wash whose alpha follows
  // that level, except on plain text.
  if (t->selected) ui::paint_fill(p, b, palette::ink(), h / 2);
  else if (hover > 0 && t->kind != Timeline_Tool_Kind::Text)
    ui::paint_fill(p, b, (palette::wash() & 0x00FFFFFF) | (uint32_t(hover * 255) << 24), h / 2);
  // Text tools draw no focus ring; the ring turns card-coloured on a selected pill so it stays
  // visible.
  if (t->kind != Timeline_Tool_Kind::Text && !ui::element_paints_disabled(e) && ui::element_shows_focus_ring(e))
    ui::paint_outline(p, {b.l + 2, b.r - 2, b.t + 2, b.b - 2}, 1, t->selected ? palette::card() : palette::ink(), h / 2 - 2);
  // Unselected content moves from ink2 towards ink as hover rises.
  const ui::Color content = t->selected ? palette::card() : ui::color_mix(palette::ink2(), palette::ink(), hover);
  const int64_t cx = (b.l + b.r) / 2, cy = (b.t + b.b) / 2;
  if (t->kind == Timeline_Tool_Kind::Earlier || t->kind == Timeline_Tool_Kind::Later) {
    // The sign flips the chevron, pointing left for Earlier and right for Later.
    const float v = t->kind == Timeline_Tool_Kind::Earlier ? -1.0f : 1.0f;
    const renderer::Vec2 chevron[3] = {{float(cx) - 2 * v, float(cy) - 4.5f},
                                       {float(cx) + 2.5f * v, float(cy)},
                                       {float(cx) - 2 * v, float(cy) + 4.5f}};
    ui::paint_polyline(p, chevron, 1.5f, content, false);
    return;
  }
  // Text tools and selected options use the bold caption.
  const ui::Text_Font f = t->kind == Timeline_Tool_Kind::Text || t->selected ? tool_caption_bold : caption_plain;
  const int64_t w = text_width(ctx, f, t->label);
  ui::paint_text(p, ctx, f, t->label, cx - w / 2, cy, t->kind == Timeline_Tool_Kind::Text ? palette::ink() : content);
}

void tool_inspect(ui::Element* e, ui::Inspect_Properties* props) {
  const Timeline_Tool* t = tool_of(e);
  props->name = e->inspect_name;
  // Text tools are reported as text whose value is their label, not as buttons.
  if (t->kind == Timeline_Tool_Kind::Text) {
    props->role = "text";
    props->value = t->label;
    props->has_value = true;
    return;
  }
  props->role = "button";
  props->activatable = !ui::element_paints_disabled(e);
  // Only options report a selected state.
  if (t->kind == Timeline_Tool_Kind::Option) {
    props->selected = t->selected;
    props->has_selected = true;
  }
}

}  // namespace

ui::Element* timeline_tool_make(ui::Element* parent, std::string_view key, std::string_view name,
                                Timeline_Tool_Kind kind, std::string_view label, bool selected, bool enabled) {
  ui::Element_Flags flags;
  // Plain text is not a tab stop; every other kind is.
  if (kind != Timeline_Tool_Kind::Text) flags.set(ui::Element_Flag::Tab_Stop);
  if (!enabled) flags.set(ui::Element_Flag::Disabled);
  Timeline_Tool* t = ui::element_make_in_scope<Timeline_Tool>(parent->ctx, parent, key, flags, "Timeline_Tool");
  t->kind = kind;
  t->label = label;
  t->selected = selected;
  ui::Element* e = &t->element;
  e->inspect_name = name;
  // Disabled tools are dimmed to 40% opacity.
  if (!enabled) e->opacity = 0.4f;
  // Only enabled, non-text tools get activation input and a hand cursor, so the others never emit
  // Activated.
  if (kind != Timeline_Tool_Kind::Text && enabled) {
    e->input = ui::activate_input;
    e->control.get_cursor = ui::receiver_cursor_hand;
  }
  e->control.get_width = tool_width;
  e->control.get_height = tool_height;
  e->control.paint = tool_paint;
  e->control.inspect = tool_inspect;
  return e;
}

// ---- Pop-up ----

void timeline_popup_paint(ui::Element* column, const ui::Painter& p) {
  ui::Context* ctx = column->ctx;
  // The pop-up draws after the column's children, for the hovered chart only, and only when that
  // chart lies inside this column.
  ui::Element* hovered = ui::context_find(ctx, ctx->hovered_id);
  if (!hovered || hovered->struct_name != "Timeline_Chart" || !ui::element_within(hovered, column)) return;
  // chart_hover brings the same checks as the bar's hover ring, so the pop-up never shows during a
  // drag.
  const Timeline_Hit hit = chart_hover(hovered);
  if (!hit.hit) return;
  const Timeline_Chart* chart = chart_of(hovered);
  const App_State& app = *chart->app;
  const Project& project = app.snapshot.projects[size_t(hit.bar->ref.project)];
  const Task& task = project.tasks[size_t(hit.bar->ref.task)];
  const Rect c = hovered->bounds;

  const std::vector<Timeline_Popup_Row> rows = timeline_popup_rows(task, app.date_format);
  // The box is 300 px wide, or the chart's width when that is less.
  const int64_t w = std::min<int64_t>(c.r - c.l, 300);
  const ui::Text_Font title_font{renderer::Face::Sans_Bold, ui::Spacing_Size::SM};
  const Text_List lines = title_lines(ctx, title_font, task_display_title(task), w - 28, 2);
  // Example: a two-line title and three rows give 19 * 2 + 18 * 3 + 48 = 140 px.
  const int64_t h = 19 * lines.count + 18 * int64_t(rows.size()) + 48;
  // The box starts 40 px left of the bar but stays within the chart's left and right edges.
  const int64_t x = std::min(std::max(c.l, hit.rect.l - 40), c.r - w);
  int64_t y = hit.rect.b + 8;
  // It goes 8 px below the bar, or 8 px above it when it would pass the clip's bottom.
  if (y + h > p.clip.b) y = hit.rect.t - 8 - h;
  const Rect box{x, x + w, y, y + h};

  shadowed_fill_paint(p, box, ctx->theme.radius[ui::Spacing_Size::MD], palette::card(), 16);
  ui::paint_outline(p, box, 1, palette::rule(), ctx->theme.radius[ui::Spacing_Size::MD]);
  ui::Painter in = p;
  in.clip = ui::rect_intersect(p.clip, {box.l + 2, box.r - 2, box.t + 2, box.b - 2});
  if (ui::rect_empty(in.clip)) return;

  const ui::Text_Font xs{renderer::Face::Sans, ui::Spacing_Size::XS};
  const ui::Text_Font mono{renderer::Face::Mono, ui::Spacing_Size::XS};
  int64_t lx = x + 14;
  const int64_t right = box.r - 14;
  // The header line runs project name, then id, then area, each starting after the width the
  // previous one painted.
  lx += ui::paint_text(in, ctx, xs, ui::fit_text_end(ctx, xs, project.name, right - lx), lx, y + 19, palette::ink2());
  if (task.fields.id > 0) {
    lx += 8;
    lx += ui::paint_text(in, ctx, mono, ui::context_frame_text(ctx, {std::to_string(task.fields.id)}), lx, y + 19,
                         palette::ink2());
  }
  // The area is painted only when at least 8 px of room remain on the header line.
  if (!task.fields.area.empty() && lx + 8 < right)
    value_paint(in, ctx, xs, task.fields.area, lx + 8, right, y + 19, palette::ink(), palette::card());
  for (int64_t k = 0; k < lines.count; ++k)
    ui::paint_text(in, ctx, title_font, lines.data[k], x + 14, y + 39 + 19 * k, palette::ink());
  int64_t label_width = 0;
  // Values line up 12 px after the widest row label.
  for (const Timeline_Popup_Row& row : rows) label_width = std::max(label_width, text_width(ctx, xs, row.label));
  int64_t ry = y + 19 * lines.count + 45;
  for (const Timeline_Popup_Row& row : rows) {
    ui::paint_text(in, ctx, xs, row.label, x + 14, ry, palette::ink2());
    const int64_t vx = x + 26 + label_width;
    const std::string_view value = ui::context_frame_text(ctx, {row.value});
    ui::paint_text(in, ctx, xs, ui::fit_text_end(ctx, xs, value, right - vx), vx, ry, palette::ink());
    ry += 18;
  }
}

// ---- The scene ----

void timeline_view_set(ui::Context* ctx, ui::Element* scene, Timeline& timeline, Timeline_Range& range) {
  // The motion ids derive from the scene's id, so the eased values carry across passes while the
  // scene keeps its id.
  const int64_t end_id = ui::id_derive(scene->id, "timeline-end");
  const int64_t days_id = ui::id_derive(scene->id, "timeline-days");
  const float n = float(timeline_zoom_days(range.zoom));
  // A drag or horizontal wheel snaps the eased end to its target; buttons and zoom are eased
  // instead.
  if (range.direct) {
    range.direct = false;
    ui::motion_snap(ctx, end_id, float(range.end));
  }
  // The end and the day span ease towards their targets, so panning and zooming slide; the
  // timeline is then set up from the eased values.
  const float eased_end = ui::motion_value(ctx, end_id, float(range.end), 0.18f, ui::Motion_Curve::Ease_Out);
  const float eased_days = ui::motion_value(ctx, days_id, n, 0.18f, ui::Motion_Curve::Ease_Out);
  timeline_view_apply(timeline, range, eased_end, eased_days);
}

namespace {

void end_step(App_State& app, int64_t end) {
  // Steps are capped at timeline_end_max before end_set clamps them.
  end_set(app, std::min(end, timeline_end_max));
}

void toolbar_build(ui::Element* toolbar, App_State& app, const Timeline& tl) {
  ui::Context* ctx = toolbar->ctx;
  const int64_t n = timeline_zoom_days(app.timeline.zoom);
  // Earlier and Later move a third of the visible span, at least one day; with 7 days they move 2.
  const int64_t step = std::max<int64_t>(1, n / 3);
  ui::Panel* range = ui::panel_make(toolbar, "range", true, ui::Spacing_Size::None, ui::Spacing_Size::XS);
  range->element.control.paint = toolbar_panel_paint;
  const std::string_view shown = ui::context_frame_text(
      ctx, {date_text(tl.first, app.date_format, Date_Form::Short), " – ", date_text(tl.last, app.date_format, Date_Form::Short)});
  ui::Element* earlier = timeline_tool_make(&range->element, "earlier", "Earlier", Timeline_Tool_Kind::Earlier, "", false, true);
  timeline_tool_make(&range->element, "range", "Shown range", Timeline_Tool_Kind::Text, shown, false, true);
  ui::Element* later = timeline_tool_make(&range->element, "later", "Later", Timeline_Tool_Kind::Later, "", false,
                                          app.timeline.end < timeline_end_max);
  ui::Element* today = timeline_tool_make(&range->element, "today", "Today", Timeline_Tool_Kind::Text_Button, "Today",
                                          false, app.timeline.end != 0);
  // The events are taken right after the buttons are made, by their ids, so a press from the last
  // pass acts in this one.
  if (ui::event_take(ctx, earlier->id, ui::Frame_Event_Kind::Activated)) end_step(app, app.timeline.end - step);
  if (ui::event_take(ctx, later->id, ui::Frame_Event_Kind::Activated)) end_step(app, app.timeline.end + step);
  if (ui::event_take(ctx, today->id, ui::Frame_Event_Kind::Activated)) end_step(app, 0);

  ui::Panel* zoom = ui::panel_make(toolbar, "zoom", true, ui::Spacing_Size::None, ui::Spacing_Size::XS);
  zoom->element.control.paint = toolbar_panel_paint;
  // Element keys follow timeline_zoom_order by position.
  static constexpr std::string_view keys[] = {"week", "two-weeks", "four-weeks", "quarter"};
  for (size_t i = 0; i < std::size(timeline_zoom_order); ++i) {
    const Timeline_Zoom z = timeline_zoom_order[i];
    const std::string_view label = timeline_zoom_label(z);
    ui::Element* b = timeline_tool_make(&zoom->element, keys[i], ui::context_frame_text(ctx, {"Show ", label}),
                                        Timeline_Tool_Kind::Option, label, z == app.timeline.zoom, true);
    // Choosing the current zoom again changes nothing; a new one clamps the end, rebuilds and
    // saves the preference.
    if (ui::event_take(ctx, b->id, ui::Frame_Event_Kind::Activated) && z != app.timeline.zoom) {
      app.timeline.zoom = z;
      app.timeline.end = timeline_end_clamp(app.timeline.end, z, today_cached());
      app.rebuild = true;
      preferences_save(app);
    }
  }
}

}  // namespace

void build_timeline(ui::Element* scene, ui::Element* toolbar, App_State& app) {
  ui::Context* ctx = scene->ctx;
  if (app.snapshot.projects.empty()) {
    // With no projects the scene shows the snapshot's error, or a plain note when there is none.
    const std::string_view text = app.snapshot.error.empty() ? std::string_view("No projects found.")
                                                             : ui::context_frame_text(ctx, {app.snapshot.error});
    ui::label_make(scene, "timeline-empty", text, ui::Text_Style::Body, false, true);
    return;
  }
  // The Timeline lives in App_State, not on the stack, because charts keep pointers to it and to
  // its lanes for later paint and input.
  Timeline& kept = app.timeline_pass;
  kept = timeline_compute(app.snapshot, app.timeline, today_cached());
  timeline_view_set(ctx, scene, kept, app.timeline);
  if (toolbar) toolbar_build(toolbar, app, kept);

  ui::Scroll_View* view = ui::scroll_view_make(scene, "timeline", {ui::Scroll_Axis::Vertical}, ui::Scroll_Bar_Policy::Overlay, 0);
  view->element.flags.set(ui::Element_Flag::H_Fill);
  view->element.flags.set(ui::Element_Flag::V_Fill);
  view->element.inspect_name = "Timeline";
  // The scroll view paints its overlay after its content.
  view->element.control.paint_post = [](ui::Element* e, const ui::Painter& p) {
    scroll_view_overlay_paint(reinterpret_cast<ui::Scroll_View*>(e), p);
  };
  Home_Page* page = home_page_make(&view->element);
  Home_Column* column = home_column_make(&page->element, "projects");
  page->span = column->element.id;
  // The pop-up paints after the column so it lies above every card.
  column->element.control.paint_post = timeline_popup_paint;

  // With no lanes there are no charts, just a note in a rounded panel.
  if (kept.lanes.empty()) {
    ui::Panel* none = ui::panel_make(&column->element, "none", false, ui::Spacing_Size::None, ui::Spacing_Size::MD);
    none->element.flags.set(ui::Element_Flag::H_Fill);
    none->element.control.paint = round_surface_paint;
    ui::Panel* inner = ui::panel_make(&none->element, "none", false, ui::Spacing_Size::None, ui::Spacing_Size::SM);
    ui::label_make(&inner->element, "note", "Nothing was started, running, or closed in this range.",
                   ui::Text_Style::Caption, false, true);
    return;
  }
  bool open = false;
  Task_Ref opened;
  for (Timeline_Lane& lane : kept.lanes) {
    const Project& project = app.snapshot.projects[size_t(lane.project)];
    // Cards are keyed by project name, so each chart's id stays the same while the name does.
    ui::Panel* card = ui::panel_make(&column->element, ui::context_frame_text(ctx, {"project-", project.name}), false,
                                     ui::Spacing_Size::None, ui::Spacing_Size::MD);
    card->element.flags.set(ui::Element_Flag::H_Fill);
    card->element.control.paint = round_surface_paint;
    home_header_make(&card->element, "header", project.name, ui::context_frame_text(ctx, {timeline_lane_summary(lane)}),
                     Home_Dot::None, "", {renderer::Face::Sans_Bold, ui::Spacing_Size::SM}, 30, 10);
    Timeline_Chart* chart = timeline_chart_make(&card->element, &kept, &lane, &app);
    const int64_t id = chart->element.id;
    // Events from the last pass are hit-tested against that pass's committed bounds, with the new
    // chart placed there first.
    if (ui::Frame_Event* ev = ui::event_take_event(ctx, id, ui::Frame_Event_Kind::Activated)) {
      chart_place(chart, chart_committed_rect(chart));
      const Timeline_Hit hit = timeline_hit(kept, lane, chart_committed_rect(chart), ev->point, chart->digit_width);
      if (hit.hit) {
        open = true;
        opened = hit.bar->ref;
      }
    }
    if (ui::Frame_Event* ev = ui::event_take_event(ctx, id, ui::Frame_Event_Kind::Context_Menu_Requested)) {
      chart_place(chart, chart_committed_rect(chart));
      const Timeline_Hit hit = timeline_hit(kept, lane, chart_committed_rect(chart), ev->point, chart->digit_width);
      if (hit.hit) {
        // A right click on a bar opens the task menu at the event point.
        task_menu_open(app, hit.bar->ref, ev->point);
        app.rebuild = true;
      }
    }
  }
  // The task is opened once, after all lanes are built; when several charts report a hit, the last
  // one wins.
  if (open) home_open_task(ctx, app, opened);
}

}  // namespace varnel
