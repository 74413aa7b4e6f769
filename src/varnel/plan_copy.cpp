/*
 * Copies the selected project's plan as text: lays out its open tasks in the current view with
 * their connections and returns what plan_text returns, or false when no project is selected.
 */
#include "varnel/plan_copy.h"

#include <algorithm>

#include "varnel/filter.h"
#include "varnel/list_order.h"
#include "varnel/plan.h"
#include "varnel/plan_text.h"
#include "varnel/settings.h"
#include "varnel/task.h"

namespace varnel {

bool plan_copy(App_State& state, ui::Context* ctx) {
  const Project* p = selected_project_get(state);
  if (!p) return false;
  const std::vector<int64_t> open = list_open(*p, task_view(state, state.selected_project));
  const Plan_Layout layout = plan_layout(state.connections, state.snapshot, state.selected_project, open);
  return plan_text(state, state.plan, layout, ctx);
}

}  // namespace varnel
