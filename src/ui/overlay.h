// Overlay records the core's dispatch and frame cycle work with: the overlay
// element, its per-id session and the layers that decide modality and
// dismissal. Popovers and the overlay painters build on these.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/element.h"

namespace ui {

struct Overlay_Options {
  bool modal = false;
  bool dismiss_outside = false;
  bool dismiss_escape = false;
};

struct Overlay {
  Element element;  // struct_name "Overlay"
  Rect popup_bounds;
  Overlay_Options options;
  bool animated = false;
  bool context_menu = false;
  bool tooltip = false;
  float progress = 0;
  int64_t command_start = 0;
};

struct Overlay_Session {
  int64_t last_seen = 0;
  int64_t focus_return = 0;
  float progress = 0;
  bool visible = false;
  bool animated = false;
  bool focus_initialized = false;
};

// One per overlay open in this pass; the last is the topmost.
struct Overlay_Layer {
  int64_t id = 0;
  bool modal = false;
  bool dismiss_outside = false;
  bool dismiss_escape = false;
};

// The session of an overlay id, or nil.
Overlay_Session* overlay_session_find(Context* ctx, int64_t id);

// Gives the focus back to where it was before the overlay opened and reports
// Dismissed to its owner.
void overlay_dismiss(Context* ctx, int64_t id);

// Puts this pass's overlays above the content, tooltips above the others.
void overlay_raise_layers(Context* ctx);

// Where a popover goes: beside `anchor` on `side`, `gap` away from it.
enum class Popover_Side : uint8_t { Below = 0, Above = 1, Right = 2, Left = 3 };

struct Popover_Placement {
  Rect anchor;
  int64_t width = 0, height = 0;  // negative counts as 0
  Popover_Side side = Popover_Side::Below;
  int64_t gap = 0;
};

// Registers an overlay element made in this pass: remembers it for raising,
// stamps (or creates) its session, opens its layer and installs its receivers.
void overlay_init(Context* ctx, Overlay* overlay, Rect popup_bounds, Overlay_Options options);

// Makes or keeps the popover of `key` under the root. Returns true when it was
// dismissed since the last pass (the caller then clears its open flag); `out`
// receives the overlay, or nil when there is nothing to build.
bool popover_make(Context* ctx, std::string_view key, const Popover_Placement& placement, bool open,
                  Overlay_Options options, Overlay** out);

// The popup bounds of a placement inside the viewport.
Rect popover_bounds(Rect viewport, const Popover_Placement& placement);

void overlay_layout(Element* e);
void overlay_paint(Element* e, const Painter& painter);
Element* overlay_find_by_point(Element* e, int64_t x, int64_t y);
void popover_paint_post(Element* e, const Painter& painter);
// The theme's soft shadow under a raised surface: rings from the outside in,
// the outer ones faintest, moved down by the shadow's offset.
void overlay_shadow_paint(const Painter& painter, Rect surface, int64_t radius);

}  // namespace ui
