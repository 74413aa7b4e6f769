#pragma once
// The rounded panes the main window's content floats on, the split that sets
// the task list beside the preview with its draggable handle, the edge fades
// and scrollbar thumbs of scroll views over those surfaces, and the step
// after each build that puts the keyboard focus on the selected row and
// scrolls it into view.

#include <cstdint>
#include <string_view>

#include "ui/element.h"
#include "ui/paint.h"
#include "ui/scroll.h"

namespace varnel {

struct App_State;

struct Pane {
  ui::Element element;  // struct_name "Pane"
  ui::Rect padding;     // insets of the content from the pane's bounds
  bool hot = false;     // a glow at the top
  bool well = false;    // a recessed well (board columns) instead of a raised card
  bool focus_ring = false;  // a ring while the keyboard focus is inside
};
Pane* pane_make(ui::Element* parent, std::string_view key, ui::Rect padding, bool hot, bool well);
// Arranges every child to the pane's bounds shrunk by its padding.
void pane_layout(ui::Element* e);
void pane_paint(ui::Element* e, const ui::Painter& painter);

struct Split_Handle;
struct Pane_Split {
  ui::Element element;  // struct_name "Pane_Split"
  bool single = false;  // one pane only: it takes the whole content width
  int64_t* width = nullptr;  // the left pane's width, kept by the caller
  int64_t* grab = nullptr;   // where inside the handle a drag began
  int64_t minimum = 0, maximum = 0;
  Split_Handle* handle = nullptr;
};
struct Split_Handle {
  ui::Element element;  // struct_name "Split_Handle", key "handle"
  Pane_Split* split = nullptr;
};
// Makes the split and its handle (key "handle", the first child); the panes
// follow as the next children: the first is the left pane.
Pane_Split* pane_split_make(ui::Element* parent, std::string_view key, int64_t* width, int64_t* grab,
                            int64_t minimum, int64_t maximum, bool single);
// The stored width held within [minimum, maximum].
int64_t pane_split_width(const Pane_Split* split);
void pane_split_layout(ui::Element* e);
void pane_split_paint(ui::Element* e, const ui::Painter& painter);
ui::Element* pane_split_find_by_point(ui::Element* e, int64_t x, int64_t y);
bool is_pane_split(const ui::Element* e);
void split_grip_paint(ui::Element* e, const ui::Painter& painter);

// The surface a scroll view sits on.
enum class Scroll_Backdrop : uint8_t { Pane = 0, Hot_Pane = 1, List_Well = 2, Column = 3, Hot_Column = 4, Dialog = 5 };
// The edge fades over the rounded surface and the scrollbar thumbs.
void scroll_backdrop_paint(ui::Scroll_View* view, const ui::Painter& painter, Scroll_Backdrop kind);
// The post-paint of a scroll view that draws its surface's edges and bars
// over its content.
using Post_Paint = void (*)(ui::Element* e, const ui::Painter& painter);
Post_Paint scroll_backdrop_post(Scroll_Backdrop kind);
// The same with plain fades, for scroll views on no particular surface.
void scroll_view_overlay_paint(ui::Scroll_View* view, const ui::Painter& painter);
// The thumbs in palette colours while the view is hovered, dragged or fading
// out; a horizontal thumb is mapped into the track shrunk by `inset`.
void scrollbar_thumbs_paint(ui::Scroll_View* view, const ui::Painter& painter, int64_t inset);

// After the build: moves the keyboard focus to the selected row when the
// task pane asked for it, and scrolls the row into view (asking for another
// pass while the row has no place yet). `row` may be nil.
void focus_pane_apply(App_State& state, ui::Element* row);
// Scrolls the nearest scroll view so the element's committed rectangle shows
// with the margin; nothing while it has no place yet.
void scroll_element_into_view(ui::Element* e, int64_t margin);

}  // namespace varnel
