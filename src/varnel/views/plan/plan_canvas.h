#pragma once
// The plan's chain canvas: inside a chain card the steps stand side by side
// as fixed-width columns of task cards in a strip that scrolls sideways, and
// curved edges join every card to the cards of the tasks it waits on. The
// strip reaches into the card's padding; near the card's rounded bottom
// corners the scrolled content is covered again so that it never shows
// outside the card. The geometry is pure and tested on its own.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "renderer/command.h"
#include "ui/element.h"
#include "ui/paint.h"

namespace varnel {

// ---- Geometry ----

inline constexpr int64_t plan_column_width = 236;
inline constexpr int64_t plan_column_pitch = 300;
inline constexpr int64_t plan_step_header = 34;
inline constexpr int64_t plan_edge_gap = 4;  // the edge ends this far left of its card
inline constexpr int plan_edge_points = 25;
inline constexpr int64_t plan_corner_radius_max = 20;
inline constexpr int plan_corner_bands_max = 64;

// `room` on both sides of n columns, 300 px apart, 236 px wide.
int64_t plan_canvas_width(int64_t room, int64_t columns);

// A canvas that fits its strip (the loose tasks'): as many full columns as
// stand side by side in `strip_width` (at least one), and the width of each
// of n columns in a canvas `canvas_width` wide: full, or narrowed to share
// what there is, but never below the least width, where the strip scrolls.
inline constexpr int64_t plan_column_width_least = 120;
int64_t plan_columns_fitting(int64_t strip_width, int64_t room);
int64_t plan_fit_column_width(int64_t canvas_width, int64_t room, int64_t columns);

// The edge from a blocker's card to its waiting card: a cubic curve from the
// right middle of `from` to 4 px before the left middle of `to`, sampled at
// 25 points, the last exactly the end.
std::array<renderer::Vec2, plan_edge_points> plan_edge_curve(ui::Rect from, ui::Rect to);
// The end dot, 7 x 7, centred on the curve's end as whole pixels.
ui::Rect plan_edge_dot(renderer::Vec2 end);

// Rows near the card's rounded bottom corners where the strip shows outside
// the card: consecutive rows of equal inset share one band.
struct Plan_Corner_Band {
  int64_t top = 0;
  int64_t bottom = 0;  // exclusive
  int64_t inset = 0;
};
struct Plan_Corner_Bands {
  std::array<Plan_Corner_Band, plan_corner_bands_max> bands{};
  int count = 0;
};
Plan_Corner_Bands plan_corner_bands(ui::Rect card, ui::Rect strip);

// ---- Elements ----

// An edge from a blocker's card to the card of the task waiting on it; `on`
// when both tasks are picked.
// An end the plan left unmade is told by its card's place among the canvas's
// cards instead (`Plan_Canvas_Columns::card_at`).
struct Plan_Edge {
  ui::Element* from;
  ui::Element* to;
  bool on;
  int64_t from_card = -1, to_card = -1;
  // The columns of the two cards, when the canvas has unmade ones: an edge
  // far sideways from what is painted is left out without placing its cards.
  int64_t from_column = -1, to_column = -1;
};

// A long chain leaves the columns away from its strip's viewport unmade. A
// canvas told of them places the made columns where they stand among all,
// is as wide as all and as tall as the tallest of all, and draws the edges
// that reach an unmade card to where that card would be.
struct Plan_Canvas_Columns {
  int64_t total = 0;
  const int64_t* index = nullptr;  // each made column's place among all, in child order
  int64_t made = 0;
  // The tallest of every column at a column width.
  int64_t (*tallest)(const Plan_Canvas_Columns* columns, int64_t column_width) = nullptr;
  // Where a card would be, from the canvas's top left, at a column width.
  ui::Rect (*card_at)(const Plan_Canvas_Columns* columns, int64_t card, int64_t column_width) = nullptr;
  // Raised when an unmade column is laid out where it can be seen: the
  // owner builds again before anything is painted.
  bool* shown = nullptr;
};

struct Plan_Steps {
  ui::Element element;  // key "steps-frame"
  int64_t room;
  int64_t room_top;
};

struct Plan_Canvas {
  ui::Element element;  // key "canvas"
  const Plan_Edge* edges;  // in the frame arena; set after the cards are built
  int64_t edge_count;
  bool no_header;
  int64_t room;
  int64_t room_top;
  // The columns narrow to the strip instead of leaving it to scroll.
  bool fit = false;
  // Each visible column's height at `measured_width`, in the frame arena,
  // measured at the first ask once the pass's tree is complete; null until then.
  const int64_t* column_heights = nullptr;
  int64_t column_count = 0;
  int64_t measured_width = 0;
  int64_t tallest = 0;
  // Null when every column is made.
  const Plan_Canvas_Columns* columns = nullptr;
  int64_t laid_width = plan_column_width;  // the columns' width in the last layout
};

// The frame, its sideways strip "steps" and the canvas "canvas" under
// `parent`; the caller adds one column per step and later sets the edges.
Plan_Canvas* steps_frame_make(ui::Element* parent, bool no_header);
// Stores a copy of the edges in the frame arena.
void plan_canvas_edges_set(Plan_Canvas* canvas, std::span<const Plan_Edge> edges);

// The element's children that are not hidden, in order.
std::vector<ui::Element*> ui_children(ui::Element* element);

// The strip's wheel: sideways movement scrolls it until its end; anything
// mostly vertical, or movement past the end, is left to the map.
bool plan_strip_wheel(ui::Element* strip, float dx, float dy);

}  // namespace varnel
