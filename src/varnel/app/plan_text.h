#pragma once
// Puts the plan text on the clipboard through the UI context; apart from the
// plan's model so that the model needs no UI.

#include "ui/context.h"
#include "varnel/models/plan.h"

namespace varnel {

// Copies the plan text of the selected project's picks and sets the status
// line; false, touching neither, when there is no selected project, no
// clipboard or no picked task that is not a goal, so that the caller can do
// its ordinary copy. `layout` is the selected project's current layout.
bool plan_text(Store_State& state, const Plan& plan, const Plan_Layout& layout, ui::Context* ctx);

}  // namespace varnel
