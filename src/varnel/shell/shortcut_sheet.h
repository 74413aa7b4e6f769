#pragma once
// The shortcut sheet: a dialog listing every documented shortcut, grouped by
// scope in two columns, with the keys in their display form.

#include "ui/context.h"

namespace varnel {

struct App_State;

// Built every frame; shows while `shortcut_sheet_open` is set.
void build_shortcut_sheet(ui::Context* ctx, App_State& state);

}  // namespace varnel
