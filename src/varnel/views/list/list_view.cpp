#include "varnel/views/list/list_view.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ui/label.h"
#include "ui/panel.h"
#include "ui/scroll.h"
#include "ui/widget.h"
#include "varnel/app/app.h"
#include "varnel/app/element_keys.h"
#include "varnel/app/project_memory.h"
#include "varnel/app/settings.h"
#include "varnel/models/list_order.h"
#include "varnel/store/archive.h"
#include "varnel/store/connections.h"
#include "varnel/store/dates.h"
#include "varnel/store/task_names.h"
#include "varnel/views/board/board_card.h"
#include "varnel/views/board/moves.h"
#include "varnel/views/common/panes.h"
#include "varnel/views/common/task_row.h"
#include "varnel/views/common/theme_apply.h"
#include "varnel/views/common/view.h"
#include "varnel/views/list/filter.h"
#include "varnel/views/list/pick.h"
#include "varnel/views/list/preview.h"
#include "varnel/views/list/row_facts.h"
#include "varnel/views/list/selection.h"
#include "varnel/views/list/status_header.h"
#include "varnel/views/palettes/archive_dialog.h"

namespace varnel {

using namespace palette;

namespace {


bool row_selected(const App_State& state, const Selection_Members& members, int64_t task) {
  if (state.selection.empty()) return task == state.selected_task;
  return selection_has(members, task);
}

void selection_clear(App_State& state) {
  if (state.selection.empty()) return;
  selection_reset(state);
  state.rebuild = true;
}

// What a row did in the last pass: a click, a modified click, a right press.
// True when it was clicked, which may have changed the selection.
bool row_events(ui::Context* ctx, App_State& state, const Project& project, int64_t task, ui::Element* row) {
  if (ui::Frame_Event* ev = ui::event_take_event(ctx, row->id, ui::Frame_Event_Kind::Context_Menu_Requested)) {
    state.item_menu = {true, Item_Menu_Kind::Task, task, ev->point, false};
    state.rebuild = true;
  }
  if (!ui::event_take(ctx, row->id, ui::Frame_Event_Kind::Activated)) return false;
  const Click_Modifiers modifiers{ctx->current_modifiers.has(ui::Modifier::Shift),
                                  ctx->current_modifiers.has(ui::Modifier::Control)};
  if (!selection_click(state, task, modifiers)) return true;
  const Task& t = project.tasks[size_t(task)];
  if (t.is_goal) {
    goal_scope_set(state, t.fields.id);
    state.selected_task = -1;
    task_select(state, remembered_task_index(state, project));
    return true;
  }
  selection_clear(state);
  task_select(state, task);
  const bool copied = ui::context_clipboard_set(ctx, t.label);
  set_status(state, copied || !ctx->clipboard_set ? "" : "Could not copy to the clipboard");
  if (!viewport_wide(ctx)) board_card_open(state, t.path);
  state.rebuild = true;
  return true;
}

struct Row_Build {
  ui::Context* ctx;
  App_State& state;
  const Project& project;
  int64_t now;
  ui::Element* selected_row = nullptr;
  int64_t selected_row_task = -1;  // the task `selected_row` shows
  Selection_Members members;  // taken once per build, again after a click
};

ui::Element* row_make(Row_Build& b, ui::Element* parent, int64_t task, bool closed, int64_t id_width) {
  const Task& t = b.project.tasks[size_t(task)];
  Row_Readiness readiness;
  if (!closed) {
    const Task_Ref ref{b.state.selected_project, task};
    readiness = {task_can_start(b.state.connections, b.state.snapshot, ref),
                 open_unblocks_count(b.state.connections, b.state.snapshot, ref)};
  }
  // Recently closed rows are closed cards: how each task ended, and when.
  Task_Row* row = task_row_make(parent, task_element_key(b.ctx, t), b.project, t,
                                row_selected(b.state, b.members, task), b.now, closed, id_width, readiness,
                                b.state.date_format);
  moves_track(b.state, &row->element, t.path, false);
  if (row_events(b.ctx, b.state, b.project, task, &row->element)) b.members = selection_members(b.state);
  const Item_Menu& menu = b.state.item_menu;
  row->menu_row = menu.open && menu.kind == Item_Menu_Kind::Task && menu.index == task;
  if (task == b.state.selected_task) {
    b.selected_row = &row->element;
    b.selected_row_task = task;
  }
  return &row->element;
}

void empty_note(ui::Element* list, std::string_view text) {
  ui::Panel* note = ui::panel_make(list, "empty-note", false, ui::Spacing_Size::None, ui::Spacing_Size::LG);
  note->element.flags.set(ui::Element_Flag::H_Fill);
  ui::label_make(&note->element, "empty", text, ui::Text_Style::Body, false, true);
}

bool filter_set(const App_State& state) {
  return task_filter_any(selected_task_filter(state));
}

// Folding the section while a closed task is selected selects the last row
// still listed, or nothing when no row is left.
void closed_fold_toggle(App_State& state, const Project& project, const Task_View& view) {
  Project_Task_Selection& memory = project_selection(state, project.name);
  const bool folding = !memory.closed_folded;
  memory.closed_folded = folding;
  if (state.moves.paints > 0) state.moves.armed = true;
  const Task* selected = selected_task_get(state);
  if (folding && selected && status_closed(selected->fields.status)) {
    const std::vector<int64_t> order = list_order(project, true, view);
    selection_reset(state);
    task_select(state, order.empty() ? -1 : order.back());
  }
  state.rebuild = true;
  preferences_save(state);
}

ui::Element* archive_line(ui::Element* parent) {
  for (ui::Element* c = parent->children.head; c; c = c->node.next)
    if (c->key == "archive-line") return c;
  return nullptr;
}

// Up, Down, Home, End and Right from the list's key receiver.
void list_step(ui::Context* ctx, App_State& state, const Project& project, const Task_View& view, int64_t step,
               ui::Element* archive) {
  if (step == -2) return;
  const bool on_archive = archive && ctx->focused_id == archive->id;
  if (step == 2) {
    if (on_archive) return;
    if (!viewport_wide(ctx)) {
      if (const Task* t = selected_task_get(state)) board_card_open(state, t->path);
    } else if (!state.reference.path.empty() && state.preview_tab == Preview_Tab::Reference) {
      state.reference.focus_pending = true;
    } else {
      state.preview_focus_pending = true;
    }
    state.rebuild = true;
    return;
  }
  const Project_Task_Selection* memory = project_selection_find(state, project.name);
  const std::vector<int64_t> order = list_order(project, memory && memory->closed_folded, view);
  int64_t pos = -1;
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] == state.selected_task) pos = int64_t(i);
  if (on_archive) {
    if (step > 0) return;
    pos = int64_t(order.size());
  } else if (archive && step == 1 && !order.empty() && pos == int64_t(order.size()) - 1) {
    ctx->focused_id = archive->id;
    ctx->focus_from_keyboard = true;
    scroll_element_into_view(archive, 8);
    return;
  }
  if (!order.empty()) {
    int64_t next = step == stepper_home ? 0
                   : step == stepper_end ? int64_t(order.size()) - 1
                                         : std::clamp<int64_t>(pos + step, 0, int64_t(order.size()) - 1);
    selection_clear(state);
    task_select(state, order[size_t(next)]);
  }
  if (state.focus_tasks) state.focus_tasks(state);
  state.rebuild = true;
}

// ---- the open rows near the viewport
//
// A project may list 10,000 open tasks: the list makes the rows within its
// viewport and a margin, the rows it must keep (see `rows_kept`) and every
// status header, and stands in for each run of the other rows with a gap as
// tall as they are. Every row's height is known without making it, so the
// list, its rows' places and the scroll bar are those of the full build.

// Per pass, in the frame arena: the open rows' height facts and their
// heights summed at the widths the layout asked for.
struct Open_Rows {
  ui::Context* ctx = nullptr;
  Kept_Rows kept;  // the rows' facts and tasks, in list order, and their kept line counts
  int64_t count = 0;
  int64_t gap = 0;  // the list's gap between two children
  Row_Height_Sums heights;
};

// The element ids of the rows the last pass made and their tasks: the focus
// and a held press name a row by its id, and that row must be made again.
struct Row_Ids {
  const Task* tasks = nullptr;  // the task array the tasks index
  size_t task_count = 0;
  int64_t list_id = 0;
  std::vector<std::pair<int64_t, int64_t>> made;  // {element id, task}
};

// What the list keeps from pass to pass, in its window's view memory; the
// rows' facts are kept with the board's and the plan's (see row_facts.h).
struct List_Memory {
  Row_Ids ids;
  Kept_Port port;  // the scroll view's, for the first pass after a switch
};

const int64_t* open_rows_sums(Open_Rows& rows, int64_t width) {
  return row_height_sums(rows.ctx, rows.heights, kept_rows_run(rows.kept, rows.count), width);
}

int64_t open_gap_measure(const ui::Row_Gap* g, int64_t width) {
  Open_Rows& rows = *static_cast<Open_Rows*>(g->user);
  const int64_t* sums = open_rows_sums(rows, width);
  return sums[g->first + g->count] - sums[g->first] + rows.gap * std::max<int64_t>(g->count - 1, 0);
}



// The task whose row has this id, or -1. After a reload the last pass's
// task numbers mean nothing: the ids of the open rows are worked out anew.
int64_t row_task_of(ui::Context* ctx, const Row_Ids& ids, const Project& project, const ui::Element* list,
                    const std::vector<int64_t>& open, int64_t id) {
  if (id == 0) return -1;
  const bool current =
      ids.tasks == project.tasks.data() && ids.task_count == project.tasks.size() && ids.list_id == list->id;
  if (current) {
    for (const auto& [made, task] : ids.made)
      if (made == id) return task;
    return -1;
  }
  bool was_row = false;
  for (const auto& [made, task] : ids.made) was_row = was_row || made == id;
  if (!was_row) return -1;
  for (int64_t task : open)
    if (ui::element_id_for(list, task_element_key(ctx, project.tasks[size_t(task)])) == id) return task;
  return -1;
}

// The open rows made wherever they lie: the first and the last (where the
// focus enters the list from outside), the selected one, the focused one with
// its neighbours (where the focus goes next), the one holding a press, and
// while rows move, those taking part (each moves from where it was painted).
void rows_kept(Row_Build& b, const ui::Element* list, const std::vector<int64_t>& open, Row_Facts_Memory& known,
               bool* keep) {
  const int64_t n = int64_t(open.size());
  if (n == 0) return;
  keep[0] = keep[n - 1] = true;
  const Row_Ids& ids = ui::context_view_memory<List_Memory>(b.ctx, list->id).ids;
  const int64_t focused = row_task_of(b.ctx, ids, b.project, list, open, b.ctx->focused_id);
  const int64_t active = row_task_of(b.ctx, ids, b.project, list, open, b.ctx->active_id);
  const Moves& m = b.state.moves;
  const bool moving = m.armed || !m.active.empty();
  for (int64_t i = 0; i < n; ++i) {
    const int64_t task = open[size_t(i)];
    if (task == b.state.selected_task || task == active) keep[i] = true;
    if (task == focused) {
      keep[i] = true;
      if (i > 0) keep[i - 1] = true;
      if (i + 1 < n) keep[i + 1] = true;
    }
    if (moving && !keep[i]) {
      const uint64_t key = row_move_key(known, b.project, size_t(task));
      if (m.active.count(key)) keep[i] = true;
      if (m.armed)
        if (auto place = m.places.find(key); place != m.places.end() && place->second.seen == m.paints) keep[i] = true;
    }
  }
}

void open_rows_build(Row_Build& b, ui::Element* list, const std::vector<int64_t>& open, int64_t id_width,
                     ui::Rect port_guess) {
  ui::Context* ctx = b.ctx;
  const Project& project = b.project;
  const int64_t n = int64_t(open.size());
  auto* rows =
      static_cast<Open_Rows*>(ui::element_arena_alloc(ctx, sizeof(Open_Rows), alignof(Open_Rows), "open rows"));
  new (rows) Open_Rows{};
  rows->ctx = ctx;
  rows->count = n;
  // The order is the caller's vector, gone when the layout measures the gaps.
  int64_t* tasks = frame_array<int64_t>(ctx, n, "open rows");
  std::copy(open.begin(), open.end(), tasks);
  rows->gap = ctx->theme.gap[ui::Spacing_Size::MD];
  Row_Height_Facts* facts = frame_array<Row_Height_Facts>(ctx, n, "open rows");
  const bool all = ctx->build_all_rows;
  const Row_Shape shape{false, false, id_width};
  Row_Facts_Memory& known = row_facts_memory(ctx, b.state.snapshot, project, b.state.lineage);
  rows->kept = {ctx, facts, tasks, nullptr, shape, row_facts_counts(known, Row_Memo_Set::List_Rows)};
  for (int64_t i = 0; i < n && !all; ++i) {
    const auto task = size_t(open[size_t(i)]);
    row_facts_take(known, ctx, project, task);
    facts[i] = known.facts[task];
    if (task_row_needs_readiness(facts[i], shape)) {
      const Task_Ref ref{b.state.selected_project, int64_t(task)};
      facts[i].ready = task_row_ready_line({task_can_start(b.state.connections, b.state.snapshot, ref),
                                            open_unblocks_count(b.state.connections, b.state.snapshot, ref)});
    }
  }
  bool* keep = frame_array<bool>(ctx, n, "open rows");
  rows_kept(b, list, open, known, keep);

  // The window, in the list's own units, from the scroll view's last layout:
  // the list is the view's content, so its top lies at the view's offset.
  const int64_t pad = ctx->theme.padding[ui::Spacing_Size::SM];
  const Row_Window shown =
      row_window_kept(ctx, list->parent->id, pad, ui::context_view_memory<List_Memory>(ctx, list->id).port, port_guess);
  const int64_t width = shown.width, window_top = shown.top, window_bottom = shown.bottom;

  Row_Ids& ids = ui::context_view_memory<List_Memory>(ctx, list->id).ids;
  ids.tasks = project.tasks.data();
  ids.task_count = project.tasks.size();
  ids.list_id = list->id;
  ids.made.clear();

  Status_Runs runs;
  int64_t y = pad;  // the top of the next child
  int64_t gap_first = -1;
  int64_t gaps = 0;
  auto gap_close = [&](int64_t end) {
    if (gap_first < 0) return;
    ui::row_gap_make(list, ui::context_frame_format(ctx, "open-gap-%lld", static_cast<long long>(gaps++)), gap_first,
                     end - gap_first, open_gap_measure, rows, &b.state.rebuild);
    gap_first = -1;
  };
  const int64_t* sums = all ? nullptr : open_rows_sums(*rows, width);
  // Where the status changes, from the statuses the change keys number side
  // by side where the project has them: the task records of thousands of
  // rows are past the caches by now.
  const Change_Keys& keys = project.change_keys;
  const bool keyed = change_keys_follow(project);
  auto same_status = [&](int64_t a, int64_t b) {
    const auto ta = size_t(open[size_t(a)]), tb = size_t(open[size_t(b)]);
    return keyed ? keys.keys[ta].status == keys.keys[tb].status
                 : project.tasks[ta].fields.status == project.tasks[tb].fields.status;
  };
  for (int64_t i = 0; i < n; ++i) {
    if (i == 0 || !same_status(i - 1, i)) {
      const Task& t = project.tasks[size_t(open[size_t(i)])];
      gap_close(i);
      int64_t run = 1;
      while (i + run < n && same_status(i, i + run)) ++run;
      const std::string label = t.fields.status.empty() ? std::string("No status") : status_name(t.fields.status);
      const std::string_view key = status_header_key(ctx, runs, t.fields.status);
      Status_Header* header = status_header_make(list, key, ui::context_frame_text(ctx, {label}), t.fields.status, run,
                                                 i == 0 ? 2 : 12, ink(), ink2());
      moves_track(b.state, &header->element, key, false);
      y += ui::child_height_for(&header->element, width) + rows->gap;
    }
    const int64_t height = all ? 0 : sums[i + 1] - sums[i];
    const bool near = y < window_bottom && y + height > window_top;
    y += height + rows->gap;
    if (!all && !near && !keep[i]) {
      if (gap_first < 0) gap_first = i;
      continue;
    }
    gap_close(i);
    ui::Element* row = row_make(b, list, open[size_t(i)], false, id_width);
    ids.made.emplace_back(row->id, open[size_t(i)]);
  }
  gap_close(n);
}

void rows_build(ui::Context* ctx, App_State& state, ui::Element* list, int64_t project_index, ui::Rect port_guess) {
  const Project& project = state.snapshot.projects[size_t(project_index)];
  const Task_View view = task_view(state, project_index);
  Row_Build b{ctx, state, project, date_clock_now_ns(), nullptr, -1, selection_members(state)};
  const int64_t id_width = task_id_width(ctx, project);

  const std::vector<int64_t> open = list_open(project, view);
  open_rows_build(b, list, open, id_width, port_guess);
  if (open.empty() && !project.tasks.empty())
    empty_note(list, filter_set(state) ? "No open tasks match the filter." : "No open tasks.");
  if (project.tasks.empty() && state.project_empty_hint) state.project_empty_hint(list, state, project);

  ui::Element* archive = nullptr;
  const std::vector<int64_t> recent = recent_closed(project, view);
  if (!recent.empty()) {
    const Project_Task_Selection* memory = project_selection_find(state, project.name);
    const bool unfolded = !(memory && memory->closed_folded);
    Status_Header* header = status_header_make(list, "closed-header", "Recently closed", "done", int64_t(recent.size()),
                                               12, ink(), ink2());
    header->fold = unfolded ? Header_Fold::Open : Header_Fold::Folded;
    header->element.flags.set(ui::Element_Flag::Tab_Stop);
    header->element.input = ui::activate_input;
    header->element.control.get_cursor = ui::receiver_cursor_hand;
    moves_track(state, &header->element, "closed-header", false);
    if (ui::event_take(ctx, header->element.id, ui::Frame_Event_Kind::Activated)) closed_fold_toggle(state, project, view);
    if (unfolded) {
      ui::Panel* closed = ui::panel_make(list, "closed", false, ui::Spacing_Size::None, ui::Spacing_Size::None);
      closed->element.flags.set(ui::Element_Flag::H_Fill);
      for (int64_t task : recent) row_make(b, &closed->element, task, true, 48);
      archive_button_text(
          list, state, archive_moving_count(ctx, state.connections, state.snapshot, project_index, today_cached()));
      archive = archive_line(list);
    }
  }
  if (ui::Frame_Event* ev = ui::event_take_event(ctx, list->id, ui::Frame_Event_Kind::Value_Changed))
    list_step(ctx, state, project, view, int64_t(ev->number), archive);
  // An arrow key handled just now selected a row made before it: the focus
  // and the scroll wait for the rebuild it asked for, which makes the row of
  // the new selection. Given now, they would go to the row left behind.
  if (b.selected_row_task == state.selected_task) focus_pane_apply(state, b.selected_row);
}

}  // namespace

int64_t list_pane_max(int64_t viewport_width) { return std::max(list_pane_min, viewport_width - 428); }

ui::Element* list_view_make(ui::Element* scene, App_State& state) {
  ui::Context* ctx = scene->ctx;
  const bool wide = viewport_wide(ctx);
  Pane_Split* split = pane_split_make(scene, "tasks-split", &state.task_pane_width, &state.task_pane_grab,
                                      list_pane_min, list_pane_max(ctx->viewport.r - ctx->viewport.l), !wide);
  if (!wide) split->handle->element.flags.set(ui::Element_Flag::Hidden);
  if (ui::event_take(ctx, split->handle->element.id, ui::Frame_Event_Kind::Value_Changed)) preferences_save(state);

  Pane* pane = pane_make(&split->element, "tasks-pane", {4, 4, 4, 4}, false, true);
  ui::Scroll_View* scroll = ui::scroll_view_make(&pane->element, "tasks", {ui::Scroll_Axis::Vertical},
                                                 ui::Scroll_Bar_Policy::Reserved, 0);
  scroll->element.flags.set(ui::Element_Flag::H_Fill);
  scroll->element.flags.set(ui::Element_Flag::V_Fill);
  scroll->hide_focus_ring = true;
  scroll->copy_inset = 28;
  scroll->element.control.paint_post = scroll_backdrop_post(Scroll_Backdrop::List_Well);
  ui::Panel* list = ui::panel_make(&scroll->element, "list", false, ui::Spacing_Size::MD, ui::Spacing_Size::SM);
  list->element.flags.set(ui::Element_Flag::H_Fill);
  list->element.input.key_down = stepper_key_down;

  if (selected_project_get(state)) {
    // Never laid out yet, the list's port is guessed as the pane less its
    // insets and the scroll bar's room (which 10,000 rows take).
    ui::Rect guess;
    if (wide) {
      const int64_t port_width = pane_split_width(split) - 8 - (scroll->bar_thickness < 1 ? 10 : scroll->bar_thickness);
      if (port_width > 0) guess = {0, port_width, ctx->viewport.t, ctx->viewport.b};
    }
    rows_build(ctx, state, &list->element, state.selected_project, guess);
  } else {
    empty_note(&list->element, state.snapshot.error.empty() ? std::string_view("No project available.")
                                                            : ui::context_frame_text(ctx, {state.snapshot.error}));
  }
  return wide ? preview_pane_make(&split->element, state) : nullptr;
}

}  // namespace varnel
