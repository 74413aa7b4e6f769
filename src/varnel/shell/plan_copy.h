#pragma once
// The plan copy the menu command and the shortcut run: the plan text of the
// picked tasks, laid out as the plan view lays them out.

#include <string_view>

#include "ui/context.h"
#include "varnel/app/app.h"

namespace varnel {

// Copies the plan of the picked tasks laid out over the selected project's
// visible open tasks; false when there was nothing to copy.
bool plan_copy(App_State& state, ui::Context* ctx);

}  // namespace varnel
