#pragma once
// What the item menu, the menu bar and the reference pane do with a file:
// put its absolute path on the clipboard, or show it in the file manager.
// Both report on the status line.

#include <string_view>

#include "ui/context.h"

namespace varnel {

struct App_State;

// Puts the absolute path (the path itself when it cannot be made absolute)
// on the clipboard and clears the status line; "Could not copy to the
// clipboard" when the clipboard refuses it. Without a clipboard nothing
// happens.
void copy_path(App_State& state, ui::Context* ctx, std::string_view path);
// Shows a file or folder in the file manager; "Could not show %s" when
// there is no way to or it failed.
void reveal_file(App_State& state, std::string_view path);

}  // namespace varnel
