/*
 * Lays out and draws one project's lane of the timeline. Pure geometry functions map days to x
 * positions and bars to rectangles, and the chart element uses the same functions both to paint
 * and to hit-test the pointer, so what is drawn is what gets hovered and clicked. The lane summary
 * and task popup texts are built here as well. The element's input handlers change the shared
 * App_State timeline range: a drag or a horizontal wheel moves the end day, and a Ctrl or Super
 * wheel steps the zoom. Each such change sets app.rebuild, while paint only reads the Timeline and
 * lane the element was made with.
 */
#include "varnel/timeline_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/context.h"
#include "ui/widget.h"
#include "varnel/dates.h"
#include "varnel/settings.h"
#include "varnel/task_names.h"
#include "varnel/theme_apply.h"

namespace varnel {

using ui::Rect;

// ---- Chart geometry ----

Timeline_Plot timeline_plot(const Timeline& timeline, Rect chart) {
  // The plot runs from the gutter to the right margin, but keeps at least one pixel of width when
  // the chart is narrower than both together.
  Timeline_Plot plot;
  plot.left = chart.l + timeline_gutter;
  plot.right = std::max(chart.r - timeline_right_margin, chart.l + timeline_gutter + 1);
  plot.view_first = timeline.view_first;
  // Floored at one day so that timeline_day_x and timeline_day_width never divide by zero.
  plot.view_days = std::max(timeline.view_days, 1.0f);
  return plot;
}

// A linear map in which view_first lands on plot.left and view_first + view_days on plot.right,
// with fractional days allowed. With left 100, right 800, view_first 10 and 14 days, day 12 gives
// 100 + 2 * 700 / 14 = 200; the offset is truncated toward zero.
int64_t timeline_day_x(const Timeline_Plot& plot, double day) {
  const double width = double(plot.right - plot.left);
  return plot.left + int64_t((day - double(plot.view_first)) * width / double(plot.view_days));
}

// Pixels per day, never below one; the label step, the ruling and the drag and wheel conversions
// all divide or compare by it.
double timeline_day_width(const Timeline_Plot& plot) {
  return std::max(double(plot.right - plot.left) / double(plot.view_days), 1.0);
}

// Every day gets a label at 24 px or more, every second day from 16 px, and narrower columns only
// weekly.
Timeline_Label_Step timeline_label_step(double day_width) {
  if (day_width >= 24) return Timeline_Label_Step::Every_Day;
  if (day_width >= 16) return Timeline_Label_Step::Every_Second_Day;
  return Timeline_Label_Step::Weekly;
}

bool timeline_day_labelled(const Timeline& timeline, int64_t index, const Timeline_Day& day,
                           Timeline_Label_Step step) {
  // Today is always labelled; the neighbours that fall within keep_clear days of it are not.
  // Weekly keeps two days clear on each side, and the other steps keep their enum value less one.
  if (index == timeline.today) return true;
  // Today's bold number stands alone: its neighbours within a step give way.
  const int64_t keep_clear = step == Timeline_Label_Step::Weekly ? 2 : int64_t(step) - 1;
  if (std::abs(index - timeline.today) <= keep_clear) return false;
  switch (step) {
    case Timeline_Label_Step::Every_Day: return true;
    // The parity of serial plus index picks the days: with serial 5, indices 1, 3 and 5 are
    // labelled.
    case Timeline_Label_Step::Every_Second_Day: return (timeline.serial + index) % 2 == 0;
    // Weekday 1 is the day the letter table in day_column_paint shows as M.
    case Timeline_Label_Step::Weekly: return day.weekday == 1;
  }
  // Reached only for a step value outside the enumerators.
  return false;
}

// Day rules appear on every day from 16 px per day, and below that only on weekday 1, as the
// weekly labels do.
bool timeline_day_ruled(const Timeline_Day& day, double day_width) { return day_width >= 16 || day.weekday == 1; }

// Rows times the pitch plus 10 px of padding, never under 32 px, so an area with zero rows still
// has room for its name.
int64_t timeline_area_height(int64_t rows) { return std::max<int64_t>(32, timeline_row_pitch * rows + 10); }

int64_t timeline_chart_height(const Timeline_Lane& lane) {
  // 48 px above the areas, then the areas in lane order, the same order timeline_hit and
  // chart_paint walk them in.
  int64_t h = 48;
  for (const Timeline_Area& area : lane.areas) h += timeline_area_height(area.rows);
  return h;
}

Rect timeline_bar_rect(const Timeline& timeline, const Timeline_Plot& plot, const Timeline_Bar& bar,
                       int64_t area_top) {
  // During a move the bar is placed by from and to, otherwise by first and last. Both ends are
  // inclusive day indices, so the right edge is the start of the day after the last.
  const int64_t from = timeline.moving ? bar.from : bar.first;
  const int64_t to = timeline.moving ? bar.to : bar.last;
  const int64_t x0 = timeline_day_x(plot, double(from));
  Rect r;
  r.l = x0 + timeline_bar_inset;
  // The bar is at least timeline_bar_min_width wide past its inset, so a one-day bar at a coarse
  // zoom stays visible and can still be hovered.
  r.r = std::max(timeline_day_x(plot, double(to + 1)) - timeline_bar_inset, x0 + timeline_bar_inset + timeline_bar_min_width);
  r.t = area_top + timeline_area_top_pad + timeline_row_pitch * bar.row;
  r.b = r.t + timeline_bar_height;
  return r;
}

Timeline_Hit timeline_hit(const Timeline& timeline, const Timeline_Lane& lane, Rect chart, ui::Point point) {
  Timeline_Hit out;
  // The areas are walked top to bottom from below the header, and only the area holding point.y is
  // searched. Within it the first bar whose rectangle holds the point wins; when none does, the
  // search stops, because no other area covers that y.
  if (!ui::rect_contains(chart, point.x, point.y)) return out;
  const Timeline_Plot plot = timeline_plot(timeline, chart);
  int64_t top = chart.t + timeline_header;
  for (const Timeline_Area& area : lane.areas) {
    const int64_t height = timeline_area_height(area.rows);
    if (point.y >= top && point.y < top + height) {
      for (const Timeline_Bar& bar : timeline_area_bars(lane, area)) {
        const Rect r = timeline_bar_rect(timeline, plot, bar, top);
        // The band of 2 px above and below the bar makes thin bars easier to hit; x is half-open,
        // as the rectangle is.
        if (point.x >= r.l && point.x < r.r && point.y >= r.t - 2 && point.y < r.b + 2) {
          out.hit = true;
          out.bar = &bar;
          out.rect = r;
          return out;
        }
      }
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
  // The kinds appear in a fixed order and a kind with a zero count is left out, so a lane with no
  // counts gives an empty string. Counts of 3 done and 1 running give "3 done · 1 running".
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

std::string_view timeline_task_title(const Task& task) {
  // The title field comes first; otherwise the title comes from the file name, and the view points
  // into the task's own strings.
  if (!task.fields.title.empty()) return task.fields.title;
  return title_from_file_name(task.name);
}

std::vector<Timeline_Popup_Row> timeline_popup_rows(const Task& task, Date_Format format) {
  const Task_Fields& f = task.fields;
  std::vector<Timeline_Popup_Row> rows;
  if (!f.created.empty()) rows.push_back({"Created", date_text(f.created, format, Date_Form::Short)});
  if (!f.started.empty()) rows.push_back({"Started", date_text(f.started, format, Date_Form::Short)});
  // Finished appears only for done or canceled tasks that carry a date.
  if ((f.status == "done" || f.status == "canceled") && !f.finished.empty()) {
    std::string value = date_text(f.finished, format, Date_Form::Short);
    int64_t started = 0, finished = 0;
    // Both dates must parse and the finish must not come before the start, or the span is left
    // off. The span counts both ends: a start on day 10 and a finish on day 12 gives 3 days, and
    // the same day gives "1 day".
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

// A month outside 1 to 12 gives an empty name.
std::string_view month_name(int month) { return month >= 1 && month <= 12 ? month_names[month - 1] : ""; }

Timeline_Chart* chart_of(ui::Element* e) { return reinterpret_cast<Timeline_Chart*>(e); }

// A drag is a left press that this element holds and that has moved; a press that never moves
// stays a click.
bool chart_dragging(const ui::Element* e) {
  const ui::Context* ctx = e->ctx;
  return ctx->active_id == e->id && ctx->press_button == ui::Mouse_Button::Left && ctx->press_dragged;
}

// The hovered bar: the pointer inside the chart, the chart hovered, no drag.
Timeline_Hit chart_hover(ui::Element* e) {
  const Timeline_Chart* chart = chart_of(e);
  const ui::Context* ctx = e->ctx;
  // Hover is suppressed during a drag, so panning neither highlights bars nor shows the hand
  // cursor.
  if (!ctx->mouse_inside || ctx->hovered_id != e->id || chart_dragging(e)) return {};
  return timeline_hit(*chart->timeline, *chart->lane, e->bounds, ctx->mouse);
}

// Posts a frame event tagged with the element's id and the pointer position.
void emit(ui::Element* e, ui::Frame_Event_Kind kind) {
  ui::Frame_Event event;
  event.id = e->id;
  event.kind = kind;
  event.point = e->ctx->mouse;
  ui::context_emit(e->ctx, event);
}

void end_set(App_State& app, int64_t end) {
  // The end is clamped against the zoom and today. A rebuild is flagged only when the end actually
  // moves, so repeated drag events on the same day cost nothing.
  end = timeline_end_clamp(end, app.timeline.zoom, today_cached());
  if (end == app.timeline.end) return;
  app.timeline.end = end;
  app.rebuild = true;
}

bool chart_mouse_down(ui::Element* e, ui::Mouse_Button button) {
  // A right press only asks for a context menu and returns false.
  if (button == ui::Mouse_Button::Right) {
    emit(e, ui::Frame_Event_Kind::Context_Menu_Requested);
    return false;
  }
  if (button != ui::Mouse_Button::Left) return false;
  // A left press records the end day and pointer x, so each move measures the whole drag from its
  // start instead of adding up steps.
  Timeline_Range& range = chart_of(e)->app->timeline;
  range.drag_end = range.end;
  range.drag_x = e->ctx->mouse.x;
  return true;
}

bool chart_mouse_moved(ui::Element* e, int64_t x, int64_t) {
  // Only the element holding the press responds. Until the press counts as a drag, moves are taken
  // without panning.
  if (e->ctx->active_id != e->id) return false;
  if (!chart_dragging(e)) return true;
  Timeline_Chart* chart = chart_of(e);
  Timeline_Range& range = chart->app->timeline;
  const double day_width = timeline_day_width(timeline_plot(*chart->timeline, e->bounds));
  // Dragging right moves the view back in time: at 20 px per day, a drag of 50 px rounds 2.5 to 3
  // and sets the end 3 days before drag_end.
  const double days = std::round(double(x - range.drag_x) / day_width);  // half away from zero
  end_set(*chart->app, std::min<int64_t>(timeline_end_max, range.drag_end - int64_t(days)));
  range.direct = true;
  return true;
}

void chart_clicked(ui::Element* e) {
  // A press that turned into a drag does not activate.
  if (e->ctx->press_dragged) return;
  emit(e, ui::Frame_Event_Kind::Activated);
}

bool chart_mouse_wheel(ui::Element* e, float dx, float dy) {
  Timeline_Chart* chart = chart_of(e);
  App_State& app = *chart->app;
  Timeline_Range& range = app.timeline;
  const ui::Modifiers mods = e->ctx->current_modifiers;
  // Ctrl or Super turns the wheel into zoom. dy builds up until it reaches 60 in either direction,
  // then takes one zoom step and resets, so small touchpad deltas do not zoom on every event.
  if (mods.has(ui::Modifier::Control) || mods.has(ui::Modifier::Super)) {
    range.wheel_zoom += dy;
    if (std::fabs(range.wheel_zoom) >= 60) {
      const Timeline_Zoom zoom = timeline_zoom_step(range.zoom, range.wheel_zoom > 0 ? 1 : -1);
      range.wheel_zoom = 0;
      // When the step leaves the zoom unchanged, nothing is rebuilt or saved.
      if (zoom != range.zoom) {
        range.zoom = zoom;
        // The end is clamped for the new zoom before preferences_save writes the zoom.
        range.end = timeline_end_clamp(range.end, zoom, today_cached());
        app.rebuild = true;
        preferences_save(app);
      }
    }
    return true;
  }
  // Horizontal scrolling pans only when it clearly dominates, with |dx| above 1.5 |dy|. Otherwise
  // the event is returned unhandled.
  if (std::fabs(dx) > 1.5f * std::fabs(dy)) {
    const double day_width = timeline_day_width(timeline_plot(*chart->timeline, e->bounds));
    // The fraction of a day carried in wheel_pan is added back. For example, 30 px at 20 px per
    // day with 0.25 carried gives 1.75: one day is moved now and 0.75 is kept.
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
  if (chart_dragging(e)) return ui::Cursor::Resize_H;
  return chart_hover(e).hit ? ui::Cursor::Hand : ui::Cursor::Arrow;
}

// Describes the chart for inspection as an image named after its project, with the counts of bars
// and areas as its value.
void chart_inspect(ui::Element* e, ui::Inspect_Properties* props) {
  const Timeline_Chart* chart = chart_of(e);
  const Project& project = chart->app->snapshot.projects[size_t(chart->lane->project)];
  props->role = "image";
  props->name = ui::context_frame_text(e->ctx, {project.name, " timeline"});
  props->value = ui::context_frame_text(
      e->ctx, {std::to_string(chart->lane->bars.size()), " tasks in ", std::to_string(chart->lane->areas.size()), " areas"});
  props->has_value = true;
}

int64_t chart_height(ui::Element* e) { return timeline_chart_height(*chart_of(e)->lane); }
// The height does not depend on the width.
int64_t chart_height_for(ui::Element* e, int64_t) { return chart_height(e); }

// ---- Chart paint ----

ui::Text_Font font(renderer::Face face, ui::Spacing_Size size) { return {face, size}; }

void rule_v(const ui::Painter& p, int64_t x, int64_t top, int64_t bottom) {
  // A vertical rule one pixel wide.
  ui::paint_fill(p, {x, x + 1, top, bottom}, palette::rule(), 0);
}

void day_column_paint(const ui::Painter& p, ui::Context* ctx, const Timeline& tl, const Timeline_Plot& plot, Rect b,
                      int64_t index, const Timeline_Day& day, Timeline_Label_Step step, double dw,
                      int64_t& letters_from) {
  // Paints one day column: the shading, the rules, the weekday letter and the day number.
  // letters_from carries across calls, left to right, the x past the last month name, so that
  // weekday letters do not overprint it.
  const int64_t x = timeline_day_x(plot, double(index));
  const int64_t x_next = timeline_day_x(plot, double(index + 1));
  // While the view moves, columns lying wholly outside the plot are skipped, and the clip trims
  // the partial ones.
  if (tl.moving && (x_next <= plot.left || x >= plot.right)) return;
  const bool today = index == tl.today;
  if (today || day.weekend)
    ui::paint_fill(p, {x, x_next, b.t + 40, b.b - 8}, (palette::ink() & 0x00FFFFFF) | (today ? 0x13000000u : 0x0A000000u), 0);
  // The first column gets a rule from the very top. A month start gets one from 4 px down together
  // with the month's name, except when it lies exactly at the plot's left edge.
  const bool first = index == 0 && !tl.moving;
  const bool month_start = day.day == 1 && x > plot.left;
  if (first || month_start) {
    rule_v(p, x, first ? b.t : b.t + 4, b.b - 8);
    if (month_start) {
      const int64_t w = ui::paint_text(p, ctx, font(renderer::Face::Sans_Bold, ui::Spacing_Size::XS),
                                       month_name(day.month), x + 4, b.t + 11, palette::ink());
      // Weekday letters must start 8 px past the month name.
      letters_from = x + 4 + w + 8;
    }
  } else if (timeline_day_ruled(day, dw)) {
    rule_v(p, x, b.t + 40, b.b - 8);
  }
  if (!timeline_day_labelled(tl, index, day, step)) return;
  const int64_t centre = (x + x_next) / 2;
  if (tl.moving && (centre < plot.left || centre >= plot.right)) return;
  const ui::Spacing_Size smallest = ui::Spacing_Size::None;
  // Weekday letters are drawn only at 24 px per day or wider, and a letter that would overlap the
  // month name is dropped.
  if (dw >= 24) {
    static constexpr char letters[] = "SMTWTFS";
    // The weekday is clamped to 0 through 6, so an out-of-range value picks one of the S entries.
    const std::string_view letter(&letters[std::clamp(day.weekday, 0, 6)], 1);
    const ui::Text_Font f = font(renderer::Face::Mono, smallest);
    const int64_t w = renderer::text_size(ctx->renderer, f.face, letter, float(ctx->theme.font_size[f.size])).width;
    if (centre - w / 2 >= letters_from) ui::paint_text(p, ctx, f, letter, centre - w / 2, b.t + 11, palette::ink2());
  }
  char number[8];
  std::snprintf(number, sizeof number, "%d", day.day);
  const ui::Text_Font f = font(today ? renderer::Face::Mono_Bold : renderer::Face::Mono, ui::Spacing_Size::XS);
  const std::string_view text = ui::context_frame_text(ctx, {number});
  const int64_t w = renderer::text_size(ctx->renderer, f.face, text, float(ctx->theme.font_size[f.size])).width;
  // The number is centred on its column but kept between plot.left and the chart's right edge. If
  // the chart is narrower than the number, the number sits at plot.left.
  const int64_t left = std::clamp(centre - w / 2, plot.left, std::max(plot.left, b.r - w));
  ui::paint_text(p, ctx, f, text, left, b.t + 27, today ? palette::ink() : palette::ink2());
}

void bar_paint(const ui::Painter& p, ui::Context* ctx, const App_State& app, const Timeline_Bar& bar, Rect r,
               bool hovered) {
  const int64_t width = r.r - r.l;
  // The radius is half of the smaller of width and height, which keeps the pill round even on bars
  // narrower than they are tall.
  const int64_t radius = std::min<int64_t>(width, timeline_bar_height) / 2;
  const ui::Color done_fill = (palette::ink() & 0x00FFFFFF) | 0x13000000u;
  switch (bar.kind) {
    case Timeline_Kind::Done: ui::paint_fill(p, r, done_fill, radius); break;
    case Timeline_Kind::Canceled:
      ui::paint_outline(p, {r.l + 1, r.r - 1, r.t + 1, r.b - 1}, 1, ui::color_mix(palette::card(), palette::ink2(), 0.45f),
                        std::min<int64_t>(6, (width - 2) / 2));
      break;
    case Timeline_Kind::Running:
      ui::paint_fill(p, r, palette::card(), radius);
      ui::paint_fill(p, r, (palette::ember() & 0x00FFFFFF) | 0x28000000u, radius);
      ui::paint_outline(p, r, 2, ui::color_mix(palette::card(), palette::ember(), 0.55f), radius);
      break;
    case Timeline_Kind::Idle: {
      // Idle bars are solid for the first 70% of their width and then fade.
      const int64_t solid = width * 7 / 10;
      ui::Painter left = p;
      left.clip = ui::rect_intersect(p.clip, {r.l, r.l + solid, r.t, r.b});
      ui::paint_fill(left, r, done_fill, radius);
      // The fade: a gradient pill whose rounded start lies left of the
      // solid part's end, clipped away, so only the bar's own end is round.
      ui::Painter right = p;
      right.clip = ui::rect_intersect(p.clip, {r.l + solid, r.r, r.t, r.b});
      if (ui::rect_empty(right.clip)) break;
      ui::paint_clip(right, right.clip);
      renderer::Command c;
      c.kind = renderer::Command_Kind::Linear_Gradient;
      c.x = r.l + solid - radius;
      c.y = r.t;
      c.width = r.r - c.x;
      c.height = r.b - r.t;
      c.radius = radius;
      c.x2 = r.r;
      c.y2 = r.t;
      c.primary_color = done_fill;
      // The same colour at zero alpha, so the fade runs from done_fill to fully transparent.
      c.secondary_color = done_fill & 0x00FFFFFF;
      renderer::prepared_append(p.frame, c);
      break;
    }
  }
  // The hover ring sits one pixel outside the bar.
  if (hovered)
    ui::paint_outline(p, {r.l - 1, r.r + 1, r.t - 1, r.b + 1}, 2, palette::ink(),
                      std::min<int64_t>(width + 2, timeline_bar_height + 2) / 2);

  // Inside the bar: the marker, the id and, on wide bars, the title.
  const Task& task = app.snapshot.projects[size_t(bar.ref.project)].tasks[size_t(bar.ref.task)];
  ui::Painter inside = p;
  inside.clip = ui::rect_intersect(p.clip, r);
  // Nothing is drawn inside when the bar is clipped away entirely, for example outside the plot
  // during a move.
  if (ui::rect_empty(inside.clip)) return;
  const int64_t mid = r.t + 7;
  int64_t x = r.l + 6;
  ui::Color id_color = palette::ink();
  renderer::Face id_face = renderer::Face::Mono;
  // Running bars get a filled ember dot and a bold ember id, and idle bars a hollow dot; both
  // markers push the id to the right.
  if (bar.kind == Timeline_Kind::Running) {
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
  // An id of zero or less leaves the text empty.
  if (bar.id > 0) std::snprintf(id_text, sizeof id_text, "%lld", static_cast<long long>(bar.id));
  const std::string_view id = ui::context_frame_text(ctx, {id_text});
  const int64_t id_width = ui::paint_text(inside, ctx, font(id_face, ui::Spacing_Size::None), id, x, mid, id_color);
  // Only bars wider than 100 px show a title, cut to whatever remains after the id and a 6 px
  // right margin.
  if (r.r - r.l <= 100) return;
  const int64_t title_x = x + id_width + 6;
  const ui::Text_Font title_font = font(renderer::Face::Sans, ui::Spacing_Size::None);
  const std::string_view title = ui::fit_text_end(ctx, title_font, timeline_task_title(task), r.r - 6 - title_x);
  ui::paint_text(inside, ctx, title_font, title, title_x, mid, palette::ink2());
}

void chart_paint(ui::Element* e, const ui::Painter& p) {
  // Paints the header first: the first day's month at the left, the day columns, and a rule at 39
  // px. Then each area's name and bars follow in lane order. Area tops advance exactly as in
  // timeline_hit, which lets the hovered bar be matched by address.
  Timeline_Chart* chart = chart_of(e);
  ui::Context* ctx = e->ctx;
  const Timeline& tl = *chart->timeline;
  const Timeline_Lane& lane = *chart->lane;
  const App_State& app = *chart->app;
  const Rect b = e->bounds;
  const Timeline_Plot plot = timeline_plot(tl, b);
  const double dw = timeline_day_width(plot);
  const Timeline_Label_Step step = timeline_label_step(dw);
  const ui::Text_Font xs_bold = font(renderer::Face::Sans_Bold, ui::Spacing_Size::XS);

  if (!tl.days.empty()) {
    const std::string_view month = ui::fit_text_end(ctx, xs_bold, month_name(tl.days[0].month), 96);
    ui::paint_text(p, ctx, xs_bold, month, b.l + 10, b.t + 11, palette::ink());
  }
  ui::Painter days = p;
  // While the view moves, a rule marks the plot's left edge, and both the day columns and the bars
  // are clipped to the plot.
  if (tl.moving) {
    rule_v(p, plot.left, b.t, b.b - 8);
    days.clip = ui::rect_intersect(p.clip, {plot.left, plot.right, b.t, b.b});
  }
  int64_t letters_from = plot.left;
  // While moving, the columns come from around, whose first entry has index around_first;
  // otherwise they come from days, starting at index 0.
  const std::vector<Timeline_Day>& list = tl.moving ? tl.around : tl.days;
  const int64_t first_index = tl.moving ? tl.around_first : 0;
  for (size_t i = 0; i < list.size(); ++i)
    day_column_paint(days, ctx, tl, plot, b, first_index + int64_t(i), list[i], step, dw, letters_from);
  ui::paint_fill(p, {b.l + 6, b.r - 6, b.t + 39, b.t + 40}, palette::rule(), 0);

  const Timeline_Hit hover = chart_hover(e);
  ui::Painter bars = p;
  if (tl.moving) bars.clip = ui::rect_intersect(p.clip, {plot.left, plot.right, b.t, b.b});
  const ui::Text_Font xs = font(renderer::Face::Sans, ui::Spacing_Size::XS);
  int64_t top = b.t + timeline_header;
  for (size_t a = 0; a < lane.areas.size(); ++a) {
    const Timeline_Area& area = lane.areas[a];
    if (a > 0) ui::paint_fill(p, {b.l + 6, b.r - 6, top, top + 1}, palette::rule(), 0);
    // An area without a name is labelled "No area" in the secondary ink.
    if (area.name.empty()) {
      ui::paint_text(p, ctx, xs, ui::fit_text_end(ctx, xs, "No area", 92), b.l + 10, top + 14, palette::ink2());
    } else {
      // Value colours come with the task list's painters; plain text until then.
      ui::paint_text(p, ctx, xs, ui::fit_text_end(ctx, xs, area.name, 92), b.l + 10, top + 14, palette::ink());
    }
    for (const Timeline_Bar& bar : timeline_area_bars(lane, area)) {
      const Rect r = timeline_bar_rect(tl, plot, bar, top);
      // The hover is matched by address, so it depends on timeline_area_bars yielding the same bar
      // objects to the hit test and to paint.
      bar_paint(bars, ctx, app, bar, r, hover.bar == &bar);
    }
    top += timeline_area_height(area.rows);
  }
}

}  // namespace

Timeline_Chart* timeline_chart_make(ui::Element* parent, const Timeline* timeline, const Timeline_Lane* lane,
                                    App_State* app) {
  // The chart fills its parent's width and keeps the three pointers it is given, which every
  // handler dereferences. The timeline, lane and app must therefore outlive the element.
  Timeline_Chart* chart = ui::element_make_in_scope<Timeline_Chart>(parent->ctx, parent, "chart",
                                                                    {ui::Element_Flag::H_Fill}, "Timeline_Chart");
  chart->timeline = timeline;
  chart->lane = lane;
  chart->app = app;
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

}  // namespace varnel
