/*
 * Keeps the board's open card by task path. board_card_open stores the path, board_open_task finds
 * the task by that path in the selected project on each pass, and build_board_card shows it in a
 * centred dialog through the reader. board_focus_sync places the board's pending focus, and
 * board_card_events hands a card's Value_Changed events to the board's build.
 */
#include "varnel/views/board/board_card.h"

#include <algorithm>

#include "ui/box.h"
#include "ui/dialog.h"
#include "ui/label.h"
#include "ui/panel.h"
#include "ui/scroll.h"
#include "varnel/app/app.h"
#include "varnel/app/reader_document.h"
#include "varnel/store/task_names.h"
#include "varnel/views/board/board.h"
#include "varnel/views/common/panes.h"
#include "varnel/views/reader/reader.h"

namespace varnel {

void board_card_open(App_State& state, std::string_view path) {
  // Any card already open is closed first; then the new path is stored and a rebuild is asked for.
  board_close(state);
  state.board.open_path = std::string(path);
  state.rebuild = true;
}

void board_focus_sync(App_State& state) {
  // A rebuild is asked for even when there is no project and no focus changes.
  state.rebuild = true;
  const Project* project = selected_project_get(state);
  if (!project) return;
  const std::vector<Board_Column> columns = board_readiness_columns(state, *project);
  Board& board = state.board;
  const Task* selected = selected_task_get(state);
  // A closed selected task is never focused through the selection, and only unfolded columns are
  // searched.
  if (selected && status_is_open(selected->fields.status))
    for (size_t c = 0; c < columns.size(); ++c) {
      if (columns[c].collapsed) continue;
      for (size_t r = 0; r < columns[c].tasks.size(); ++r)
        if (columns[c].tasks[r] == state.selected_task) {
          board.focus_column = int64_t(c);
          board.focus_row = int64_t(r);
          board.focus_pending = true;
          return;
        }
    }
  // When no card anywhere can take the focus, it is left as it was.
  for (size_t c = 0; c < columns.size(); ++c)
    if (!columns[c].collapsed && !columns[c].tasks.empty()) {
      board.focus_column = int64_t(c);
      board.focus_row = 0;
      board.focus_pending = true;
      return;
    }
}

const Task* board_open_task(const App_State& state) {
  const Project* project = selected_project_get(state);
  if (!project || state.board.open_path.empty()) return nullptr;
  // A path that no task carries, such as one whose task has been removed, gives null.
  for (const Task& task : project->tasks)
    if (task.path == state.board.open_path) return &task;
  return nullptr;
}

std::vector<ui::Frame_Event> board_card_events(ui::Context* ctx, int64_t id) {
  std::vector<ui::Frame_Event> taken;
  // Id 0 names no element and takes nothing. The events are copied out, so the returned list stays
  // valid when ctx->events changes.
  if (id == 0) return taken;
  for (ui::Frame_Event& ev : ctx->events)
    if (ev.id == id && ev.kind == ui::Frame_Event_Kind::Value_Changed && !ev.consumed) {
      ev.consumed = true;
      taken.push_back(ev);
    }
  return taken;
}

namespace {

// The card's text scrolls under the dialog's rounded edges.
void dialog_backdrop_post(ui::Element* e, const ui::Painter& p) {
  scroll_backdrop_paint(reinterpret_cast<ui::Scroll_View*>(e), p, Scroll_Backdrop::Dialog);
}

}  // namespace

void build_board_card(ui::Context* ctx, App_State& state) {
  const Task* task = board_open_task(state);
  ui::Dialog* dialog = nullptr;
  // The dialog's open flag is whether a task is found; a true return from dialog_make closes the
  // card through board_close.
  if (ui::dialog_make(ctx, "task-dialog", task != nullptr, ui::Dialog_Style::Centered, {760, 640}, &dialog))
    board_close(state);
  if (!dialog) return;
  ui::Box* frame = ui::box_make(&dialog->overlay.element, "frame", {760, 640}, {}, nullptr, nullptr);
  frame->inspect_props.role = "group";
  frame->inspect_props.name = "Task";
  // With no task only the empty frame is made.
  if (!task) return;
  ui::Scroll_View* scroll = ui::scroll_view_make(&frame->element, "scroll", {ui::Scroll_Axis::Vertical},
                                                 ui::Scroll_Bar_Policy::Overlay, 0);
  scroll->element.flags.set(ui::Element_Flag::H_Fill);
  scroll->element.flags.set(ui::Element_Flag::V_Fill);
  scroll->hide_focus_ring = true;
  scroll->element.control.paint_post = dialog_backdrop_post;
  ui::Panel* content =
      ui::panel_make(&scroll->element, "content", false, ui::Spacing_Size::MD, ui::Spacing_Size::XL);
  content->element.flags.set(ui::Element_Flag::H_Fill);
  if (!task->error.empty())
    ui::wrapped_label_make(&content->element, "task-error",
                           ui::context_frame_text(ctx, {task->name, ": ", task->error}), ui::Text_Style::Body, false,
                           false);
  const Project* project = selected_project_get(state);
  if (!project) return;
  // The body offset is clamped into the text: an offset of 120 in a 100-byte text gives an empty
  // body, and a negative one gives the whole text.
  const std::string_view body =
      std::string_view(task->text).substr(size_t(std::clamp<int64_t>(task->body, 0, int64_t(task->text.size()))));
  // The parsed document is looked up by task path and snapshot serial.
  const markdown::Document* doc = markdown_document(state.board.reader, task->path, body, project->path, state.snapshot.serial);
  const std::vector<Reader_Property> rows = task_properties(*task, &state);
  const std::string_view number = ui::context_frame_text(ctx, {task_number_text(*task)});
  build_reader(&content->element, state, state.board.reader, doc, task->path, task->fields.title, rows, scroll,
               task_display_title(*task), number);
}

}  // namespace varnel
