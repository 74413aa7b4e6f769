// Scroll sessions and the scroll-view record as far as the core needs them:
// the frame cycle keeps and reaps sessions, the dispatch smooths them and
// brings a newly focused element into view.
#pragma once

#include <cstdint>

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
  int64_t preferred_width = 0;
  int64_t preferred_height = 0;
  bool hide_focus_ring = false;
  bool hide_scrollbars = false;
  bool hide_vertical_bar = false;
  int64_t bar_thickness = 0;
  bool copy_scroll = false;
  int64_t copy_inset = 0;
};

struct Scroll_Session {
  int64_t last_seen = 0;
  double scroll_x = 0, scroll_y = 0;
  double target_x = 0, target_y = 0;
  int64_t applied_x = 0, applied_y = 0;
  int64_t copy_dx = 0, copy_dy = 0;
  Rect copy_band;
  Rect viewport;
  int64_t content_width = 0, content_height = 0;
  bool overflow_x = false, overflow_y = false;
  bool dragging = false;
  Scroll_Axis drag_axis = Scroll_Axis::Horizontal;
  int64_t drag_grab = 0;
  float overlay_t = 0;
};

// Fetches (creating) the session of a view id and stamps it with the frame.
Scroll_Session* context_scroll_session(Context* ctx, int64_t id);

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

// Moves the view's targets so that `rect` plus the margin is visible.
void scroll_into_view(Scroll_View* view, Rect rect, int64_t margin, Context* ctx);

}  // namespace ui
