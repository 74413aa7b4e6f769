/*
 * Turns menu commands and shortcuts into calls on the views' procedures, each starting from the
 * selected project in the shared App_State and ending in a status message or a rebuild request.
 */
#include "varnel/view_actions.h"

#include <algorithm>

#include "varnel/filter.h"
#include "varnel/list_order.h"
#include "varnel/paths.h"
#include "varnel/plan.h"
#include "varnel/plan_copy.h"
#include "varnel/settings.h"
#include "varnel/task.h"

namespace varnel {

void cancel_prompt_open(App_State& state, int64_t task) {
  const Project* p = selected_project_get(state);
  // A missing project or an index outside its task list does nothing, so a stale index never opens
  // the prompt.
  if (!p || task < 0 || size_t(task) >= p->tasks.size()) return;
  state.cancel_prompt.open = true;
  state.cancel_prompt.path = p->tasks[size_t(task)].path;
  state.rebuild = true;
}

bool plan_copy(App_State& state, ui::Context* ctx) {
  const Project* p = selected_project_get(state);
  if (!p) return false;
  const std::vector<int64_t> open = list_open(*p, task_view(state, state.selected_project));
  const Plan_Layout layout = plan_layout(state.connections, state.snapshot, state.selected_project, open);
  return plan_text(state, state.plan, layout, ctx);
}

void reveal_file(App_State& state, std::string_view path) {
  // Without a reveal callback, or when it fails, the status names the path; success clears the
  // status.
  const bool ok = state.reveal_path && state.reveal_path(state.reveal_user, path);
  set_status(state, ok ? std::string() : "Could not show " + std::string(path));
}

void copy_path(App_State& state, ui::Context* ctx, std::string_view path) {
  if (ctx) ui::context_clipboard_set(ctx, path_absolute_key(path));
  set_status(state, "");
}

}  // namespace varnel
