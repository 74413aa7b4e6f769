#pragma once
// The List view: the selected project's open tasks grouped by status, the
// foldable "Recently closed" section and the archive link, beside the
// preview pane in wide windows. It answers clicks, right-clicks and the
// arrow keys; it writes only selection and view state.

#include <cstdint>

#include "ui/context.h"

namespace varnel {

struct App_State;

inline constexpr int64_t list_pane_min = 260;
// The list pane's widest setting for a viewport width.
int64_t list_pane_max(int64_t viewport_width);

// Builds the view into the scene; returns the preview's scroll view or null.
ui::Element* list_view_make(ui::Element* scene, App_State& state);

}  // namespace varnel
