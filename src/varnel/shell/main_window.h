#pragma once
// The main window's build, once per pass: the menu bar, the title strip,
// the filter row or the Home and Timeline toolbar, the scene with the
// current view, and the overlays in a fixed order. The build changes only
// view state; task-file changes are queued for the apply loop.

#include <cstdint>

#include "ui/context.h"
#include "ui/paint.h"
#include "ui/scroll.h"
#include "varnel/views/common/panes.h"

namespace varnel {

struct App_State;

// One pass; `title_height` 0 means 34. Returns the List view's "preview"
// scroll view, or null.
ui::Element* build_ui(ui::Context* ctx, App_State& state, int64_t title_height);

// The motion track of the scene transition, the same in every pass.
int64_t scene_track_id();

}  // namespace varnel
