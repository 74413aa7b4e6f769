#include "varnel/view_actions.h"

#include <algorithm>

#include "varnel/filter.h"
#include "varnel/list_order.h"
#include "varnel/plan.h"
#include "varnel/plan_copy.h"
#include "varnel/settings.h"
#include "varnel/task.h"

namespace varnel {

void board_column_set_collapsed(App_State& state, std::string_view status, bool collapsed) {
  const Project* p = selected_project_get(state);
  if (!p) return;
  std::vector<std::string>& names = project_selection(state, p->name).collapsed;
  auto at = std::find(names.begin(), names.end(), status);
  if (collapsed && at == names.end()) names.emplace_back(status);
  if (!collapsed && at != names.end()) names.erase(at);
  state.rebuild = true;
  preferences_save(state);
}

bool plan_copy(App_State& state, ui::Context* ctx) {
  const Project* p = selected_project_get(state);
  if (!p) return false;
  const std::vector<int64_t> open = list_open(*p, task_view(state, state.selected_project));
  const Plan_Layout layout = plan_layout(state.connections, state.snapshot, state.selected_project, open);
  return plan_text(state, state.plan, layout, ctx);
}

}  // namespace varnel
