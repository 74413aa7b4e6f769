#pragma once
// The main window's build until the real one lands: the appearance, the
// window buttons in the title strip, and the welcome page when there is
// nothing to show, else one line counting the projects and tasks.

#include <cstdint>

#include "ui/context.h"

namespace varnel {

struct App_State;

ui::Element* build_ui(ui::Context* ctx, App_State& state, int64_t strip);

}  // namespace varnel
