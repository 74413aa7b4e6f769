#pragma once
// The timeline view: one card per project lane with a chart of day columns,
// area blocks and task bars, panned by drag and wheel, zoomed by Ctrl+wheel,
// hovered for a pop-up of the bar's task. The chart's geometry (where a day
// sits, which days get a label or a rule, which bar lies under a point) is
// pure and shared by the paint, the cursor, the pop-up and the input.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/element.h"
#include "ui/paint.h"
#include "varnel/app/app.h"
#include "varnel/models/timeline.h"

namespace varnel {

// ---- Chart geometry ----

inline constexpr int64_t timeline_gutter = 110;  // the plot starts this far right of the chart
inline constexpr int64_t timeline_right_margin = 10;
inline constexpr int64_t timeline_header = 40;
inline constexpr int64_t timeline_area_top_pad = 7;
inline constexpr int64_t timeline_row_pitch = 19;
inline constexpr int64_t timeline_bar_height = 15;
inline constexpr int64_t timeline_bar_inset = 2;
inline constexpr int64_t timeline_bar_min_width = 15;

// The plot's horizontal extent and the visible days it maps.
struct Timeline_Plot {
  int64_t left = 0;   // J
  int64_t right = 0;  // K
  float view_first = 0;
  float view_days = 1;
};
Timeline_Plot timeline_plot(const Timeline& timeline, ui::Rect chart);
// The x of the left edge of day index `day` (fractional while animating).
int64_t timeline_day_x(const Timeline_Plot& plot, double day);
// Pixels per day, at least 1.
double timeline_day_width(const Timeline_Plot& plot);

enum class Timeline_Label_Step : uint8_t { Every_Day = 1, Every_Second_Day = 2, Weekly = 7 };
Timeline_Label_Step timeline_label_step(double day_width);
// Whether day `index` (from the window's first day) carries its label.
bool timeline_day_labelled(const Timeline& timeline, int64_t index, const Timeline_Day& day, Timeline_Label_Step step);
// Whether an ordinary day (not today's shading, not a month start) draws its grid rule.
bool timeline_day_ruled(const Timeline_Day& day, double day_width);

int64_t timeline_area_height(int64_t rows);
int64_t timeline_chart_height(const Timeline_Lane& lane);

// The width a bar's label takes: its marker, its id in digits `digit_width`
// wide and 6 px after them. A bar is drawn at least this wide (and at least
// 15 px), so that its id shows whole on a day a few pixels wide.
int64_t timeline_bar_label_width(const Timeline_Bar& bar, int64_t digit_width);
// The widest digit of the ids' two faces, measured once per pass.
int64_t timeline_digit_width(ui::Context* ctx);

// The bar's rectangle (left, right, top, top + 15) in a chart whose area
// starts at `area_top`; while the window moves the unclamped days place it.
// A bar that starts in the plot but would be drawn past its end moves left
// to end there. `digit_width` 0 leaves out the label's room.
ui::Rect timeline_bar_rect(const Timeline& timeline, const Timeline_Plot& plot, const Timeline_Bar& bar,
                           int64_t area_top, int64_t digit_width = 0);

// Puts the lane's bars on rows again by the extent they are drawn with in
// this plot: the model's rows keep apart bars that share no day, but a bar
// drawn wider than its days reaches over the next one's start, which would
// cover its label. Each bar takes the first row where it clears both the
// days and the pixels of every bar before it; the areas' row counts follow.
void timeline_lane_place(Timeline_Lane& lane, const Timeline& timeline, const Timeline_Plot& plot,
                         int64_t digit_width);

struct Timeline_Hit {
  bool hit = false;
  const Timeline_Bar* bar = nullptr;
  ui::Rect rect;
};
// The bar under a point of the chart, tried in order with 2 px of slack
// above and below.
Timeline_Hit timeline_hit(const Timeline& timeline, const Timeline_Lane& lane, ui::Rect chart, ui::Point point,
                          int64_t digit_width = 0);

// ---- Texts ----

// "3 done · 1 running": the lane's non-zero counts.
std::string timeline_lane_summary(const Timeline_Lane& lane);
struct Timeline_Popup_Row {
  std::string_view label;
  std::string value;
};
// The pop-up's date rows: Created, Started and, for closed tasks, Finished
// with the number of days worked.
std::vector<Timeline_Popup_Row> timeline_popup_rows(const Task& task, Date_Format format);

// ---- Elements ----

struct Timeline_Chart {
  ui::Element element;  // key "chart", struct_name "Timeline_Chart"
  const Timeline* timeline;
  Timeline_Lane* lane;  // its rows are placed for the chart's width
  App_State* app;
  int64_t digit_width;
  int64_t placed_width = -1;  // the width the lane's rows were last placed for
};

Timeline_Chart* timeline_chart_make(ui::Element* parent, const Timeline* timeline, Timeline_Lane* lane,
                                    App_State* app);

enum class Timeline_Tool_Kind : uint8_t { Text = 0, Earlier = 1, Later = 2, Text_Button = 3, Option = 4 };
// One toolbar button; the caller takes its Activated event.
ui::Element* timeline_tool_make(ui::Element* parent, std::string_view key, std::string_view name,
                                Timeline_Tool_Kind kind, std::string_view label, bool selected, bool enabled);

// The paint-after of the column that holds the charts: the hovered bar's pop-up.
void timeline_popup_paint(ui::Element* column, const ui::Painter& painter);

// The visible window from the view's two motion tracks, in the scope of `scene`.
void timeline_view_set(ui::Context* ctx, ui::Element* scene, Timeline& timeline, Timeline_Range& range);

// The scene of the Timeline view under `scene`; the range and zoom groups go
// into `toolbar` (the main window's timeline toolbar row) when it is given.
void build_timeline(ui::Element* scene, ui::Element* toolbar, App_State& app);

}  // namespace varnel
