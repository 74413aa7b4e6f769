/*
 * Lets the board's move animation use task rows: it makes an unselected row, or a card, for a task
 * of the selected project, reads a row's closed flag and sets its dimmed flag.
 */
#include "varnel/views/board/moves_ghost.h"

#include "ui/context.h"
#include "varnel/app/app.h"
#include "varnel/views/common/task_row.h"

namespace varnel {

namespace {

Task_Row* as_task_row(ui::Element* e) {
  // Only an element whose struct_name is "Task_Row" is cast; a null or other element yields null,
  // which the two flag helpers then ignore.
  return e && e->struct_name == "Task_Row" ? reinterpret_cast<Task_Row*>(e) : nullptr;
}

}  // namespace

ui::Element* moves_ghost_make(ui::Element* parent, App_State& app, int64_t task, bool card, int64_t now_ns) {
  const Project* project = selected_project_get(app);
  const Task& t = project->tasks[size_t(task)];
  std::string_view key = ui::context_frame_text(parent->ctx, {"task-", t.path});
  return &task_row_make(parent, key, *project, t, false, now_ns, card, 48, {}, app.date_format)->element;
}

bool moves_row_closed(const ui::Element* row) {
  const Task_Row* r = as_task_row(const_cast<ui::Element*>(row));
  return r && r->closed;
}

void moves_lifted_dim(ui::Element* row, bool dimmed) {
  if (Task_Row* r = as_task_row(row)) r->dimmed = dimmed;
}

}  // namespace varnel
