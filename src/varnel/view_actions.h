#pragma once
// Small adapters that give the menu commands and shortcuts what the views'
// own procedures ask for.

#include <string_view>

#include "ui/context.h"
#include "varnel/app.h"

namespace varnel {

// Copies the plan of the picked tasks laid out over the selected project's
// visible open tasks; false when there was nothing to copy.
bool plan_copy(App_State& state, ui::Context* ctx);

}  // namespace varnel
