#pragma once
// The main window's operations that menu commands and shortcuts call and
// whose own views have not arrived yet: collapsing a board column. Also the
// small adapters that give the commands what the views' real procedures ask
// for.

#include <string_view>

#include "ui/context.h"
#include "varnel/app.h"

namespace varnel {

void board_column_set_collapsed(App_State& state, std::string_view status, bool collapsed);
// Copies the plan of the picked tasks laid out over the selected project's
// visible open tasks; false when there was nothing to copy.
bool plan_copy(App_State& state, ui::Context* ctx);

}  // namespace varnel
