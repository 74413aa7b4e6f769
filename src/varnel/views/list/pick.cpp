#include "varnel/views/list/pick.h"

#include <sys/random.h>

#include <cerrno>

#include "varnel/app/app.h"
#include "varnel/app/project_memory.h"
#include "varnel/app/settings.h"
#include "varnel/app/task_view.h"
#include "varnel/views/board/board_card.h"
#include "varnel/views/board/moves.h"
#include "varnel/views/common/view.h"
#include "varnel/views/list/filter.h"

namespace varnel {

uint64_t random_system(void*) {
  uint64_t value = 0;
  size_t got = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  while (got < sizeof value) {
    ssize_t n = getrandom(bytes + got, sizeof value - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // no source: what was read stands, still a valid draw
    }
    got += size_t(n);
  }
  return value;
}

int64_t pick_index(const Random_Source& random, int64_t count) {
  if (count <= 1) return 0;
  uint64_t n = uint64_t(count);
  if ((n & (n - 1)) == 0) return int64_t(random.draw(random.user) & (n - 1));
  // Reject the top of the 63-bit range that would favour the low values.
  const uint64_t top = (uint64_t(1) << 63) - 1;
  const uint64_t limit = top - ((uint64_t(1) << 63) % n);
  for (;;) {
    uint64_t v = random.draw(random.user) & top;
    if (v <= limit) return int64_t(v % n);
  }
}

std::vector<int64_t> pick_startable(const App_State& state, size_t most) {
  const Project* project = selected_project_get(state);
  if (!project) return {};
  int64_t goal = project_goal_index(state, state.selected_project);
  Task_Filter filter = selected_task_filter(state);
  std::vector<int64_t> candidates;
  for (size_t i = 0; i < project->tasks.size() && candidates.size() < most; ++i) {
    const Task& task = project->tasks[i];
    if (!task.error.empty()) continue;
    if (goal != 0 && task.goal != goal) continue;
    if (!task_can_start(state.connections, state.snapshot, {state.selected_project, int64_t(i)})) continue;
    if (!task_passes_filter(state, filter, state.selected_project, int64_t(i))) continue;
    candidates.push_back(int64_t(i));
  }
  return candidates;
}

bool pick_possible(const App_State& state) {
  // The title strip asks in every frame of every view: the answer is kept
  // while what it rests on holds. Two startable tasks answer it, so a new
  // snapshot's first frame reads the project only as far as the second.
  struct Kept {
    Task_Scope_Key scope;
    int64_t count = 0, first = -1;  // the startable tasks: how many (two at most), and the first
  };
  static thread_local Kept kept;
  if (!selected_project_get(state)) return false;
  const Task_Scope_Key scope = task_scope_key(state);
  if (!task_scope_holds(kept.scope, scope)) {
    const std::vector<int64_t> startable = pick_startable(state, 2);
    kept = {scope, int64_t(startable.size()), startable.empty() ? -1 : startable[0]};
  }
  return kept.count > 1 || (kept.count == 1 && kept.first != state.selected_task);
}

bool pick_for_me(ui::Context* ctx, App_State& state) {
  const Project* project = selected_project_get(state);
  if (!project) return false;
  std::vector<int64_t> others;
  for (int64_t i : pick_startable(state))
    if (i != state.selected_task) others.push_back(i);
  if (others.empty()) return false;
  Random_Source random = state.random.draw ? state.random : random_system_source;
  int64_t picked = others[size_t(pick_index(random, int64_t(others.size())))];
  // The view may change and its rows move; they glide there.
  moves_arm(state);
  if (state.view_mode == View_Mode::Timeline || state.view_mode == View_Mode::Home)
    view_mode_set(state, View_Mode::List);
  if (!state.selection.empty()) {
    state.selection.clear();
    state.rebuild = true;
  }
  task_select(state, picked);
  const Task& task = project->tasks[size_t(picked)];
  if (ctx && ctx->clipboard_set) {
    bool copied = ctx->clipboard_set(ctx->clipboard_user_data, task.label);
    set_status(state, copied ? "" : "Could not copy to the clipboard");
  }
  state.pick_rolled = true;
  if (state.view_mode == View_Mode::Board || (ctx && !viewport_wide(ctx))) {
    board_card_open(state, task.path);
  } else {
    task_pane_focus(state);
  }
  state.rebuild = true;
  return true;
}

}  // namespace varnel
