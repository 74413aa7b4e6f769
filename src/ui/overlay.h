// Overlay records the core's dispatch and frame cycle work with: the overlay
// element, its per-id session and the layers that decide modality and
// dismissal. Popovers and the overlay painters build on these.
#pragma once

#include <cstdint>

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

// Gives the focus back to where it was before the overlay opened and reports
// Dismissed to its owner.
void overlay_dismiss(Context* ctx, int64_t id);

// Puts this pass's overlays above the content, tooltips above the others.
void overlay_raise_layers(Context* ctx);

}  // namespace ui
