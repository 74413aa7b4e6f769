#pragma once
// The main window's operations that menu commands and shortcuts call and
// whose own views have not arrived yet: the cancel prompt, collapsing a
// board column, the file manager and the path copy. Also the small adapters
// that give the commands what the views' real procedures ask for.

#include <string_view>

#include "ui/context.h"
#include "varnel/app.h"

namespace varnel {

void cancel_prompt_open(App_State& state, int64_t task);
// Copies the plan of the picked tasks laid out over the selected project's
// visible open tasks; false when there was nothing to copy.
bool plan_copy(App_State& state, ui::Context* ctx);
// Shows a file or folder in the file manager; "Could not show %s" on failure.
void reveal_file(App_State& state, std::string_view path);
// Puts the absolute path on the clipboard and clears the status message.
void copy_path(App_State& state, ui::Context* ctx, std::string_view path);

}  // namespace varnel
