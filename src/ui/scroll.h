// Scroll views: the toolkit's one scrolling container. The view lays out its
// single content child shifted by the scroll offset and clipped to a viewport,
// scrolls by wheel, keys, bar drags and reveal requests, smooths the offset,
// draws bars and edge shading over the content, and tells the renderer when
// its content moved by whole device pixels so the pixels can be moved instead
// of redrawn. The offsets live in a Scroll_Session keyed by the view's id.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/element.h"

namespace ui {

enum class Scroll_Axis : uint8_t { Horizontal = 0, Vertical = 1 };
using Scroll_Axes = Bit_Set<Scroll_Axis>;
enum class Scroll_Bar_Policy : uint8_t { Reserved = 0, Overlay = 1 };
enum class Scroll_Vertical_Edge : uint8_t { Leading = 0, Trailing = 1 };
enum class Scroll_Horizontal_Edge : uint8_t { Top = 0, Bottom = 1 };

struct Scroll_View {
  Element element;  // struct_name "Scroll_View"
  Scroll_Axes axes;
  Scroll_Bar_Policy bar_policy = Scroll_Bar_Policy::Reserved;
  Scroll_Vertical_Edge vertical_edge = Scroll_Vertical_Edge::Trailing;
  Scroll_Horizontal_Edge horizontal_edge = Scroll_Horizontal_Edge::Bottom;
  int64_t preferred_width = 0;   // caps the reported width when above 0
  int64_t preferred_height = 0;  // caps a vertical view's height (160 when below 1)
  bool hide_focus_ring = false;
  bool hide_scrollbars = false;
  bool hide_vertical_bar = false;
  int64_t bar_thickness = 0;  // 10 when below 1
  bool copy_scroll = false;   // report whole-pixel moves to the renderer
  int64_t copy_inset = 0;     // border strip of the viewport kept out of pixel moves
};

struct Scroll_Session {
  int64_t last_seen = 0;
  double scroll_x = 0, scroll_y = 0;  // shown offset, moving towards the target
  double target_x = 0, target_y = 0;
  int64_t applied_x = 0, applied_y = 0;  // whole-unit offset of the last layout
  int64_t copy_dx = 0, copy_dy = 0;      // last layout's qualifying move, old minus new
  Rect copy_band;
  Rect viewport;
  int64_t content_width = 0, content_height = 0;
  bool overflow_x = false, overflow_y = false;
  bool dragging = false;
  Scroll_Axis drag_axis = Scroll_Axis::Horizontal;
  int64_t drag_grab = 0;
  float overlay_t = 0;  // visibility of overlay bars
  // What the last paint showed. The renderer needs the move since the pixels
  // on screen were drawn, which spans every layout since then (a frame may run
  // several passes), so the pixel move is measured from here.
  bool painted = false;
  int64_t painted_frame = 0;  // the renderer frame index of that paint
  int64_t painted_x = 0, painted_y = 0;
  Rect painted_band;
  bool paint_moved = false;  // this paint registered a whole-unit single-axis move
};

// One bar's track and thumb; all zero when the bar is not shown.
struct Scrollbar_Geometry {
  Rect track;
  Rect thumb;
  int64_t max_scroll = 0;
  int64_t travel = 0;
};

// Makes the view under `parent`; the caller then makes exactly one content child.
Scroll_View* scroll_view_make(Element* parent, std::string_view key, Scroll_Axes axes, Scroll_Bar_Policy bar_policy,
                              int64_t preferred_height);

// Fetches (creating) the session of a view id and stamps it with the frame.
Scroll_Session* context_scroll_session(Context* ctx, int64_t id);

// The single content child, or nil.
Element* scroll_view_content(Scroll_View* view);

Scrollbar_Geometry scrollbar_geometry(Scroll_View* view, Scroll_Axis axis, Context* ctx);

// The largest offsets the session's content allows.
int64_t scroll_max_x(const Scroll_Session* s);
int64_t scroll_max_y(const Scroll_Session* s);

// Moves the view's targets so that `rect` (in current layout coordinates) plus
// the margin is visible. A nil view is ignored.
void scroll_into_view(Scroll_View* view, Rect rect, int64_t margin, Context* ctx);

// The shading at the viewport's edges where more content lies beyond; with a
// radius and a non-empty rounded rectangle it follows that rectangle's corners.
void scroll_edges_paint(const Painter& painter, Scroll_View* view, Rect rounded, int64_t radius, Context* ctx);

// A list whose rows sit at fixed heights; each row record has its index
// right after its Element.
struct Virtual_List {
  Element element;
  int64_t row_height = 0;
};
struct Virtual_Row {
  Element element;
  int64_t index = 0;
};
void virtual_list_layout(Element* list);
// Remembers which virtual-list row holds `id`, from the previous pass's tree.
void virtual_keepalive_update(Context* ctx, int slot, int64_t id);

// A run of rows that a long list leaves unmade because they lie away from its
// viewport. It stands in for them at their height, the gaps between them
// included, which `measure` answers for a width; so the list's height, its
// rows' places and the scroll bars come out as if every row were made. A gap
// laid out where it can be seen means the list chose its rows from an offset
// or width that the layout did not keep: it raises `*shown` (when given) so
// that its owner builds again before anything is painted.
struct Row_Gap {
  Element element;  // struct_name "Row_Gap"
  int64_t (*measure)(const Row_Gap* gap, int64_t width) = nullptr;
  void* user = nullptr;
  int64_t first = 0, count = 0;  // the rows it stands for, as its owner counts them
  bool* shown = nullptr;
  // Told where the gap was laid out, for owners that must know where each of
  // its rows would have been.
  void (*placed)(const Row_Gap* gap) = nullptr;
};
using Row_Gap_Measure = int64_t (*)(const Row_Gap* gap, int64_t width);
Row_Gap* row_gap_make(Element* parent, std::string_view key, int64_t first, int64_t count, Row_Gap_Measure measure,
                      void* user, bool* shown);

// Receivers.
int64_t scroll_view_get_width(Element* e);
int64_t scroll_view_get_height(Element* e);
int64_t scroll_view_get_height_for_width(Element* e, int64_t width);
void scroll_view_layout(Element* e);
void scroll_view_paint(Element* e, const Painter& painter);
void scroll_view_paint_post(Element* e, const Painter& painter);
Cursor scroll_view_get_cursor(Element* e);
void scroll_view_inspect(Element* e, Inspect_Properties* props);
Element* scroll_view_find_by_point(Element* e, int64_t x, int64_t y);
bool scroll_view_mouse_moved(Element* e, int64_t x, int64_t y);
bool scroll_view_mouse_down(Element* e, Mouse_Button button);
bool scroll_view_mouse_up(Element* e, Mouse_Button button);
bool scroll_view_mouse_wheel(Element* e, float dx, float dy);
bool scroll_view_key_down(Element* e, Key key);

}  // namespace ui
