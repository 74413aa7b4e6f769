/*
 * Builds and copies the plan text for the selected project from the open tasks its current task
 * view shows, laid out with the connections and snapshot the way the plan view lays them out.
 */
#include "varnel/shell/plan_copy.h"

#include <algorithm>

#include "varnel/app/plan_text.h"
#include "varnel/app/settings.h"
#include "varnel/models/list_order.h"
#include "varnel/models/plan.h"
#include "varnel/store/task.h"
#include "varnel/views/list/filter.h"

namespace varnel {

bool plan_copy(App_State& state, ui::Context* ctx) {
  const Project* p = selected_project_get(state);
  // No selected project: plan_text is never called and false is returned.
  if (!p) return false;
  const std::vector<int64_t> open = list_open(*p, task_view(state, state.selected_project));
  const Plan_Layout layout = plan_layout(state.connections, state.snapshot, state.selected_project, open);
  return plan_text(state, state.plan, layout, ctx);
}

}  // namespace varnel
