/*
 * Builds the task search palette on each pass from the cached results. build_task_search first
 * drops a stale highlight and closes the palette when a competing overlay is open. It then
 * refreshes the cache and makes up to search_rows_max rows, starting a project group wherever the
 * project changes in All scope. A header callback adds the two scope buttons and the result count,
 * and Tab toggles the scope. Choosing a row selects its project and possibly the task, records the
 * highlight, and opens a board card or reference or sets refocus, which returns focus once the
 * palette closes.
 */
#include "varnel/views/palettes/search_view.h"

#include <string>
#include <vector>

#include "quick_open/quick_open.h"
#include "text/utf8.h"
#include "ui/box.h"
#include "ui/label.h"
#include "ui/paint.h"
#include "ui/panel.h"
#include "ui/widget.h"
#include "varnel/app/app.h"
#include "varnel/app/element_keys.h"
#include "varnel/app/project_memory.h"
#include "varnel/app/reference.h"
#include "varnel/models/search.h"
#include "varnel/store/task_names.h"
#include "varnel/views/board/board_card.h"
#include "varnel/views/common/theme_apply.h"
#include "varnel/views/common/view.h"
#include "varnel/views/list/selection.h"
#include "varnel/views/palettes/search_state.h"

namespace varnel {

namespace {

// ---- Scope buttons ----

struct Scope_Button {
  // The callbacks cast Element* to Scope_Button*, which depends on element being the first member.
  ui::Element element;  // struct_name "Search_Scope_Button"
  // Read at paint and inspect time to see the current scope; while it is null the button never
  // shows as selected.
  App_State* state = nullptr;
  Search_Scope scope = Search_Scope::Project;
  std::string_view label;
};

bool scope_selected(const Scope_Button* b) { return b->state && b->state->search.scope == b->scope; }

int64_t scope_get_width(ui::Element* e) {
  auto* b = reinterpret_cast<Scope_Button*>(e);
  // The label is measured as paint measures it when selected, plus large padding on both sides.
  return ui::text_measure(e->ctx, ui::Text_Style::Caption, b->label, true).w +
         2 * e->ctx->theme.padding[ui::Spacing_Size::LG];
}

int64_t scope_get_height(ui::Element*) { return 24; }

void search_scope_paint(ui::Element* e, const ui::Painter& painter) {
  auto* b = reinterpret_cast<Scope_Button*>(e);
  const ui::Rect r = e->bounds;
  // Half the height as the radius rounds the ends fully: a height of 24 gives a radius of 12.
  const int64_t radius = (r.b - r.t) / 2;
  const bool selected = scope_selected(b);
  ui::Color label = palette::ink();
  if (selected) {
    ui::paint_fill(painter, r, palette::ink(), radius);
    label = palette::card();
  } else {
    // The stronger of hover and press sets the wash's alpha, replacing the wash's own alpha; a
    // level of 0.5 gives 127.
    const float amount = std::max(ui::hover_level(e), ui::press_level(e));
    if (amount > 0) {
      const ui::Color wash = palette::wash();
      const uint32_t alpha = uint32_t(amount * 255.0f);
      ui::paint_fill(painter, r, (wash & 0x00FFFFFFu) | (alpha << 24), radius);
    }
  }
  const int64_t w = ui::text_measure(e->ctx, ui::Text_Style::Caption, b->label, selected).w;
  // The text is centred horizontally at l + (width - w) / 2, and the vertical centre of the bounds
  // is passed as y.
  ui::paint_styled_text(painter, e->ctx, ui::Text_Style::Caption, b->label, r.l + (r.r - r.l - w) / 2,
                        (r.t + r.b) / 2, label, selected);
}

void scope_inspect(ui::Element* e, ui::Inspect_Properties* out) {
  auto* b = reinterpret_cast<Scope_Button*>(e);
  out->role = "button";
  out->name = b->label;
  // checked follows the current scope, so each button reports as a checked or unchecked toggle.
  out->checked = scope_selected(b);
  out->has_checked = true;
  out->activatable = true;
}

Scope_Button* scope_button_make(ui::Element* parent, std::string_view key, App_State& state, Search_Scope scope,
                                std::string_view label) {
  auto* b = ui::element_make_in_scope<Scope_Button>(parent->ctx, parent, key, {}, "Search_Scope_Button");
  b->state = &state;
  b->scope = scope;
  b->label = label;
  b->element.input = ui::activate_input;
  b->element.control.get_width = scope_get_width;
  b->element.control.get_height = scope_get_height;
  b->element.control.paint = search_scope_paint;
  b->element.control.inspect = scope_inspect;
  b->element.control.get_cursor = ui::receiver_cursor_hand;
  return b;
}

void scope_choose(App_State& state, Search_Scope scope) {
  // There are only two scopes, so the toggle reaches the chosen one. Both caret ends are set to
  // the end of the query, which collapses the caret there, and the change is marked pending for
  // the palette.
  if (state.search.scope == scope) return;
  search_scope_toggle(state);
  quick_open::State& palette = state.search.palette;
  const int64_t end = int64_t(palette.query.size());
  palette.caret[0] = end;
  palette.caret[1] = end;
  palette.caret_pending = true;
}

// The header: the two scope buttons, then the result count at the right.
void search_scope_button_make(ui::Element* parent, void* user) {
  App_State& state = *static_cast<App_State*>(user);
  ui::Context* ctx = parent->ctx;
  ui::Panel* row = ui::panel_make(parent, "scope-row", true, ui::Spacing_Size::SM, ui::Spacing_Size::None);
  row->element.flags.set(ui::Element_Flag::H_Fill);
  ui::Panel* scope = ui::panel_make(&row->element, "scope", true, ui::Spacing_Size::XS, ui::Spacing_Size::None);
  const Project* project = selected_project_get(state);
  // Without a selected project, the project button reads "This project".
  std::string_view project_label = project ? ui::context_frame_text(ctx, {project->name}) : "This project";
  Scope_Button* mine = scope_button_make(&scope->element, "scope-project", state, Search_Scope::Project, project_label);
  Scope_Button* all = scope_button_make(&scope->element, "scope-all", state, Search_Scope::All, "All projects");
  ui::Element* space = ui::element_make_in_scope(ctx, &row->element, "space", {});
  space->flags.set(ui::Element_Flag::H_Fill);
  // The count is shown only for a non-blank query, and it counts every result, not just the kept
  // rows.
  if (!text::trim_white_space(state.search.palette.query).empty()) {
    std::string count = search_count_text(state.search.results.size());
    ui::Label* label =
        ui::label_make(&row->element, "count", ui::context_frame_text(ctx, {count}), ui::Text_Style::Caption, false, true);
    label->element.flags.set(ui::Element_Flag::V_Fill);
  }
  if (ui::event_take(ctx, mine->element.id, ui::Frame_Event_Kind::Activated)) scope_choose(state, Search_Scope::Project);
  if (ui::event_take(ctx, all->element.id, ui::Frame_Event_Kind::Activated)) scope_choose(state, Search_Scope::All);
}

// The bool argument is ignored; Tab flips the scope either way.
void search_on_tab(bool, void* user) { search_scope_toggle(*static_cast<App_State*>(user)); }

// ---- Upkeep and choosing ----

// The highlight stays while the highlighted task is the one shown.
void highlight_upkeep(App_State& state) {
  const std::string& path = state.search.highlight_path;
  if (path.empty()) return;
  // The highlight also stays while its task is the open reference or the open board card.
  if (path == state.reference.path || path == state.board.open_path) return;
  const Task* task = selected_task_get(state);
  const bool task_shown = state.preview_tab == Preview_Tab::Task || state.reference.path.empty();
  if (task && task->path == path && task_shown) return;
  search_highlight_clear(state);
}

void return_focus(App_State& state) {
  // In Board mode only the board's focus is synced. Otherwise the tasks pane is focused and the
  // selection revealed, and focus goes to the reference when one is open, or else to the preview.
  if (state.view_mode == View_Mode::Board) {
    board_focus_sync(state);
    return;
  }
  state.focus_pane = Focus_Pane::Tasks;
  state.reveal_selection = true;
  if (!state.reference.path.empty())
    state.reference.focus_pending = true;
  else
    state.preview_focus_pending = true;
}

void result_choose(ui::Context* ctx, App_State& state, const Search_Result& result) {
  // Indices outside the snapshot make the choice do nothing.
  if (result.project < 0 || size_t(result.project) >= state.snapshot.projects.size()) return;
  const Project& project = state.snapshot.projects[size_t(result.project)];
  if (result.task < 0 || size_t(result.task) >= project.tasks.size()) return;
  const Task task = project.tasks[size_t(result.task)];
  project_select(state, result.project);
  if (state.view_mode == View_Mode::Timeline || state.view_mode == View_Mode::Home)
    view_mode_set(state, View_Mode::List);
  Task_Search& s = state.search;
  s.highlight_path = task.path;
  s.highlight_query = s.palette.query;
  s.reveal_frames = 6;
  // Only an open task becomes the selected task, with the reference closed first. In Board mode or
  // a narrow viewport, either kind opens as a board card. Otherwise a closed task opens as a
  // reference, and an open one sets refocus so focus moves once the palette closes.
  const bool open = !status_closed(task.fields.status);
  if (open) {
    reference_close(state);
    selection_reset(state);
    task_select(state, result.task);
  }
  if (state.view_mode == View_Mode::Board || !viewport_wide(ctx))
    board_card_open(state, task.path);
  else if (!open)
    reference_open(state, task.path, project.path);
  else
    s.refocus = true;
  state.rebuild = true;
}

}  // namespace

void search_scope_toggle(App_State& state) {
  Task_Search& s = state.search;
  s.scope = s.scope == Search_Scope::All ? Search_Scope::Project : Search_Scope::All;
  s.palette.selection = 0;
  s.palette.reveal = true;
  state.rebuild = true;
}

void build_task_search(ui::Context* ctx, App_State& state) {
  highlight_upkeep(state);
  Task_Search& s = state.search;
  // The picker, settings, cancel prompt and archive prompt each close the search palette.
  if (s.palette.open &&
      (state.picker.palette.open || state.settings_open || state.cancel_prompt.open || state.archive_prompt.open))
    s.palette.open = false;
  // Recorded before quick_open::build, so a palette that closes during this pass can be detected
  // afterwards.
  const bool was_open = s.palette.open;
  if (was_open) search_update(state);

  std::vector<quick_open::Row> rows;
  Key_Occurrences keys;
  if (was_open) {
    const size_t kept = std::min(s.results.size(), search_rows_max);
    rows.reserve(kept);
    // Starting at -1 gives the first row a group. Results from projects 2, 2, 5 put groups on rows
    // 0 and 2.
    int64_t last_project = -1;
    for (size_t i = 0; i < kept; ++i) {
      const Search_Result& r = s.results[i];
      const Project& project = state.snapshot.projects[size_t(r.project)];
      const Task& task = project.tasks[size_t(r.task)];
      quick_open::Row row;
      row.title = ui::context_frame_text(ctx, {task.label.empty() ? task.name : task.label});
      row.detail = ui::context_frame_text(ctx, {status_name(task.fields.status)});
      if (i < s.notes.size()) row.note = ui::context_frame_text(ctx, {s.notes[i]});
      // Repeated task keys are made distinct through keys, so each row gets its own element.
      row.key = unique_element_key(ctx, keys, task_element_key(ctx, task));
      if (s.scope == Search_Scope::All && r.project != last_project) row.group = ui::context_frame_text(ctx, {project.name});
      last_project = r.project;
      row.dimmed = status_closed(task.fields.status);
      rows.push_back(row);
    }
  }

  quick_open::Options options;
  options.key = "task-search";
  options.name = "Search tasks";
  options.placeholder = "Find tasks";
  options.empty_text = text::trim_white_space(s.palette.query).empty() ? "Type words from a task's title or text."
                                                                  : "No task has all these words.";
  options.width = 640;
  options.page = 7;
  options.user = &state;
  options.header = search_scope_button_make;
  options.notes_in_value = true;
  options.on_tab = search_on_tab;
  const int64_t chosen = quick_open::build(ctx, s.palette, options, rows, 7);

  // The query is saved on the pass the palette closes, and search_open restores it.
  if (was_open && !s.palette.open) s.last_query = s.palette.query;
  if (chosen < 0) {
    if (!s.palette.open && s.refocus) {
      s.refocus = false;
      return_focus(state);
    }
    return;
  }
  // chosen is checked against the results before choosing.
  if (size_t(chosen) < s.results.size()) result_choose(ctx, state, s.results[size_t(chosen)]);
}

}  // namespace varnel
