/*
 * Builds the plan text of the selected project's picks and puts it on the clipboard, reporting
 * success or failure on the status line.
 */
#include "varnel/app/plan_text.h"

namespace varnel {

bool plan_text(Store_State& state, const Plan& plan, const Plan_Layout& layout, ui::Context* ctx) {
  if (!ctx || !ctx->clipboard_set) return false;
  Plan_Text text = plan_text_build(state, plan, layout);
  if (text.count == 0) return false;
  if (!ui::context_clipboard_set(ctx, text.text)) {
    set_status(state, "Could not copy to the clipboard");
    return false;
  }
  set_status(state, text.status);
  state.rebuild = true;
  return true;
}

}  // namespace varnel
