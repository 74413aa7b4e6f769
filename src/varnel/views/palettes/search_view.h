#pragma once
// The task search palette's elements: the palette over the cached results,
// the scope buttons with the result count, and what choosing a row does.

#include "ui/context.h"

namespace varnel {

struct App_State;

// Built every pass; shows while the search palette is open.
void build_task_search(ui::Context* ctx, App_State& state);

// Project <-> All; the highlight goes back to the first row.
void search_scope_toggle(App_State& state);

}  // namespace varnel
