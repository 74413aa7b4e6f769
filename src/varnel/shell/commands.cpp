/*
 * Defines the menu bar's command table and turns picked menu items into actions on the app state.
 * `command_table` and `command_shortcuts` are both indexed by `Menu_Command`, and `menu_bar_rows`
 * joins them once into the rows the menu bar draws. A picked item is only queued in `menu_pending`
 * by `build_menu_bar`. `menu_command_run` later drains that queue through `menu_command`, which
 * first checks that a task is selected for the commands that need one, then dispatches to the
 * view, zoom, move, sort and dialog helpers below. Several of these helpers call
 * `preferences_save` so the change persists.
 */
#include "varnel/shell/commands.h"

#include <cmath>

#include "varnel/app/file_actions.h"
#include "varnel/app/handoff_copy.h"
#include "varnel/app/settings.h"
#include "varnel/shell/plan_copy.h"
#include "varnel/store/task_write.h"
#include "varnel/views/board/board.h"
#include "varnel/views/board/board_card.h"
#include "varnel/views/board/moves.h"
#include "varnel/views/common/view.h"
#include "varnel/views/list/filter.h"
#include "varnel/views/list/pick.h"
#include "varnel/views/list/selection.h"
#include "varnel/views/palettes/archive_dialog.h"
#include "varnel/views/palettes/cancel_prompt.h"
#include "varnel/views/palettes/picker.h"
#include "varnel/views/palettes/search_state.h"
#include "varnel/views/palettes/skills_dialog.h"

namespace varnel {

using MC = Menu_Command;
using SI = Shortcut_Id;

// One row per command, in the order the menus show them; a row's own `command` ties it to its
// shortcut, so reordering rows changes only the menu layout. The trailing flags are separator,
// quit and check in that order: Exit sets separator and quit, and Menu Bar sets separator and
// check.
const std::array<Command_Row, menu_command_count> command_table = {{
    {"Varnel", "About Varnel", MC::About},
    {"Varnel", "Settings…", MC::Settings, true},
    {"File", "Open Project…", MC::Open_Project},
    {"File", "Choose Folder…", MC::Choose_Folder},
    {"File", "Show Task in File Manager", MC::Reveal_Task, true},
    {"File", "Copy Task Path", MC::Copy_Task_Path},
    // Where a Linux desktop's programs put it, with their Ctrl+Q.
    {"File", "Exit", MC::Quit, true, true},
    {"Edit", "Copy Task", MC::Copy_Task},
    {"Edit", "Copy Full Task", MC::Copy_Full_Task},
    {"Edit", "Copy Start Command", MC::Copy_Start_Command, true},
    {"Edit", "Copy Prompt", MC::Copy_Prompt},
    {"Edit", "Find…", MC::Find, true},
    {"Edit", "Select All Tasks", MC::Select_All_Tasks},
    {"View", "Home", MC::View_Home},
    {"View", "List", MC::View_List},
    {"View", "Kanban", MC::View_Board},
    {"View", "Plan", MC::View_Plan},
    {"View", "Timeline", MC::View_Timeline},
    {"View", "Zoom In", MC::Zoom_In, true},
    {"View", "Zoom Out", MC::Zoom_Out},
    {"View", "Actual Size", MC::Zoom_Reset},
    {"View", "Collapse Column", MC::Collapse_Column, true},
    {"View", "Expand All Columns", MC::Expand_Columns},
    {"View", "Group Kanban by Readiness", MC::Group_Readiness},
    {"View", "Filter Tasks", MC::Filter_Tasks, true},
    {"View", "Clear Filter", MC::Clear_Filter},
    {"View", "Sort by Board Order", MC::Sort_Board_Order, true},
    {"View", "Sort by ID", MC::Sort_ID},
    {"View", "Sort by Hardness", MC::Sort_Hardness},
    {"View", "Sort by Created Date", MC::Sort_Created},
    {"View", "Sort by Started Date", MC::Sort_Started},
    {"View", "Sort by Area", MC::Sort_Area},
    {"View", "Reverse Sort Order", MC::Sort_Reverse},
    {"View", "Menu Bar", MC::Menu_Bar, true, false, true},
    {"Go", "Tasks", MC::Go_Tasks},
    {"Go", "Preview", MC::Go_Preview},
    {"Go", "Task Tab", MC::Show_Task, true},
    {"Go", "Reference Tab", MC::Show_Reference},
    {"Go", "Pick for Me", MC::Pick_Task, true},
    {"Task", "Move to Proposed", MC::Move_Proposed},
    {"Task", "Move to Ready", MC::Move_Ready},
    {"Task", "Move to In Progress", MC::Move_In_Progress},
    {"Task", "Move to Done", MC::Move_Done},
    {"Task", "Move to Canceled…", MC::Move_Canceled},
    {"Task", "Clear Running", MC::Clear_Running, true},
    {"Task", "Archive", MC::Archive_Task, true},
    {"Task", "Archive Closed Tasks…", MC::Archive_Closed},
    {"Help", "Get the Varnel Skills…", MC::Get_Skills},
    {"Help", "Keyboard Shortcuts", MC::Shortcut_Sheet, true},
}};

// Built once at static initialization; each command's slot holds the shortcut named for it, and
// any command not assigned below keeps the value-initialized `Shortcut_Id{}`.
const std::array<Shortcut_Id, menu_command_count> command_shortcuts = [] {
  std::array<Shortcut_Id, menu_command_count> s{};
  s[size_t(MC::Settings)] = SI::Settings;
  s[size_t(MC::Open_Project)] = SI::Open_Project;
  s[size_t(MC::Copy_Task)] = SI::Copy_Task;
  s[size_t(MC::Copy_Full_Task)] = SI::Copy_Full_Task;
  s[size_t(MC::Find)] = SI::Find;
  s[size_t(MC::Copy_Start_Command)] = SI::Copy_Start_Command;
  s[size_t(MC::Copy_Prompt)] = SI::Copy_Prompt;
  s[size_t(MC::Select_All_Tasks)] = SI::Select_All;
  s[size_t(MC::View_Home)] = SI::View_Home;
  s[size_t(MC::View_List)] = SI::View_List;
  s[size_t(MC::View_Board)] = SI::View_Board;
  s[size_t(MC::View_Plan)] = SI::View_Plan;
  s[size_t(MC::View_Timeline)] = SI::View_Timeline;
  s[size_t(MC::Zoom_In)] = SI::Zoom_In;
  s[size_t(MC::Zoom_Out)] = SI::Zoom_Out;
  s[size_t(MC::Zoom_Reset)] = SI::Zoom_Reset;
  s[size_t(MC::Group_Readiness)] = SI::Group_Readiness;
  s[size_t(MC::Filter_Tasks)] = SI::Filter_Row;
  s[size_t(MC::Show_Task)] = SI::Show_Task;
  s[size_t(MC::Show_Reference)] = SI::Show_Reference;
  s[size_t(MC::Pick_Task)] = SI::Pick_Task;
  s[size_t(MC::Shortcut_Sheet)] = SI::Shortcut_Sheet;
  s[size_t(MC::Quit)] = SI::Quit;
  return s;
}();

// The vector is built on first call and kept for the program's life, so the returned span stays
// valid across frames.
std::span<const ui::menu_bar::Row> menu_bar_rows() {
  static const std::vector<ui::menu_bar::Row> rows = [] {
    std::vector<ui::menu_bar::Row> out;
    for (const Command_Row& r : command_table) {
      ui::menu_bar::Row row;
      row.menu = r.menu;
      row.label = r.label;
      row.separator = r.separator;
      row.checkable = r.check;
      // Only the first chord of a shortcut is shown, and checkable rows such as Menu Bar show none
      // even when their shortcut has chords.
      const std::vector<ui::Key_Chord> chords =
          shortcut_chords(shortcut_rows[size_t(command_shortcuts[size_t(r.command)])].keys);
      if (!r.check && !chords.empty()) row.chord = chords.front();
      // The enum value travels through the menu bar as a plain integer and comes back in `chosen`.
      row.command = int64_t(r.command);
      out.push_back(row);
    }
    return out;
  }();
  return rows;
}

// Nothing runs during the build pass; chosen commands are only queued for `menu_command_run`.
void build_menu_bar(ui::Context* ctx, App_State& state) {
  std::vector<int64_t> chosen;
  ui::menu_bar::build(ctx, &state.menu_bar, menu_bar_rows(), &chosen);
  // Values outside 0 to `menu_command_count - 1` are dropped before the cast so no invalid enum
  // value is queued.
  for (int64_t c : chosen)
    if (c >= 0 && c < menu_command_count) state.menu_pending.push_back(Menu_Command(c));
}

// Steps from the effective zoom rather than the stored one, then rounds and limits, e.g. an
// effective 1.2 stepped out gives `zoom_round(1.1)`.
float zoom_step(float zoom, bool in) {
  return ui::zoom_round(ui::effective_zoom(zoom) + (in ? 0.1f : -0.1f));
}

namespace {

// Sets the new zoom and raises both change flags the context reads to apply it.
void zoom_store(ui::Context* ctx, float zoom) {
  ctx->zoom = zoom;
  ctx->zoom_changed = true;
  ctx->zoom_pending = true;
}

// The status words of the move commands, indexed from Move_Proposed.
constexpr std::string_view move_targets[] = {"proposed", "ready", "in-progress", "done", "canceled"};

// "in-progress" -> "In-progress": the first letter upper-cased.
std::string status_display(std::string_view status) {
  std::string s(status);
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = char(s[0] - 'a' + 'A');
  return s;
}

// Does nothing when the task already has the target status.
void task_move(App_State& state, const Project& project, const Task& task, std::string_view status) {
  if (task.fields.status == status) return;
  bool known = false;
  // A project with no statuses of its own is checked against `default_statuses`.
  if (project.statuses.empty()) {
    for (std::string_view s : default_statuses) known = known || s == status;
  } else {
    for (const std::string& s : project.statuses) known = known || s == status;
  }
  if (!known) {
    // E.g. a missing "in-progress" column reports "<project name> has no In-progress column" and
    // leaves the task unchanged.
    set_status(state, project.name + " has no " + status_display(status) + " column");
    return;
  }
  // Canceling never queues an edit directly; it opens the cancel prompt for the selected task.
  if (status == "canceled") {
    cancel_prompt_open(state, state.selected_task);
    return;
  }
  Task_Edit edit;
  edit.path = task.path;
  edit.status = std::string(status);
  task_edit_queue(state, edit);
}

// The commands that read the selected task's path or status; `menu_command` refuses them up front
// so their cases can dereference `task`.
bool needs_task(Menu_Command c) {
  switch (c) {
    case MC::Reveal_Task: case MC::Copy_Task_Path: case MC::Move_Proposed: case MC::Move_Ready:
    case MC::Move_In_Progress: case MC::Move_Done: case MC::Move_Canceled: case MC::Clear_Running:
    case MC::Archive_Task: case MC::Collapse_Column:
      return true;
    default:
      return false;
  }
}

// Copies every task in the current selection, not only the focused one, in the given handoff form.
void copy_selection(App_State& state, ui::Context* ctx, Handoff_Mode mode) {
  const std::vector<int64_t> tasks = selection_tasks(state);
  handoff_copy(state, ctx, tasks, mode);
}

// Changes only the sort key; the project's saved ascending or descending choice is carried over.
void sort_keep_direction(App_State& state, Task_Sort sort) {
  const Project* project = selected_project_get(state);
  if (!project) return;
  task_sort_set(state, sort, saved_task_sort(state, *project).descending);
}

}  // namespace

void view_switch(App_State& state, View_Mode mode) {
  // When `view_mode_set` returns false the focus moves to the tasks instead; a rebuild is
  // requested either way.
  if (!view_mode_set(state, mode)) focus_tasks(state);
  state.rebuild = true;
}

void board_group_toggle(App_State& state) {
  // Any group other than Status switches to Status.
  board_group_set(state, state.board.group == Board_Group::Status ? Board_Group::Readiness : Board_Group::Status);
}

void board_group_set(App_State& state, Board_Group group) {
  state.board.group = group;
  // The cards glide to their new columns.
  moves_arm(state);
  // Runs after the cards are armed to move, so the focus follows the regrouped columns.
  board_focus_sync(state);
  state.rebuild = true;
  preferences_save(state);
}

void settings_page_open(App_State& state) {
  project_picker_close(state);
  state.about.open = false;
  state.shortcut_sheet_open = false;
  skills_close(state);
  state.settings_open = true;
  // A snapshot error opens the page on the Folders tab.
  if (!state.snapshot.error.empty()) state.settings_tab = Settings_Tab::Folders;
  // A rejected folder keeps its draft and error so the next opening shows both.
  if (state.tasks_folder_error.empty()) state.tasks_folder_draft_ready = false;
}

void about_open(App_State& state) {
  project_picker_close(state);
  state.settings_open = false;
  state.shortcut_sheet_open = false;
  skills_close(state);
  // Resets the whole about state so it always opens on its main page.
  state.about = About_State{};
  state.about.open = true;
}

void shortcut_sheet_open(App_State& state) {
  project_picker_close(state);
  state.settings_open = false;
  state.about.open = false;
  // Unlike the settings page and about box, the shortcut sheet also closes the search.
  search_close(state);
  skills_close(state);
  state.shortcut_sheet_open = true;
}

void menu_command(ui::Context* ctx, App_State& state, Menu_Command command) {
  if (needs_task(command) && !selected_task_valid(state)) {
    set_status(state, "No task selected");
    return;
  }
  // Either pointer may be null here; cases outside `needs_task` check `project` or `ctx`
  // themselves.
  const Project* project = selected_project_get(state);
  const Task* task = selected_task_get(state);
  switch (command) {
    case MC::About: about_open(state); break;
    case MC::Settings: settings_page_open(state); break;
    case MC::Open_Project: project_picker_open(state); break;
    // Only flags the request; the folder chooser runs elsewhere, and `folder_choice_replace` false
    // marks this as a plain choice.
    case MC::Choose_Folder:
      state.folder_choice_pending = true;
      state.folder_choice_replace = false;
      break;
    case MC::Reveal_Task: reveal_file(state, task->path); break;
    case MC::Copy_Task_Path: copy_path(state, ctx, task->path); break;
    case MC::Copy_Task: copy_selection(state, ctx, Handoff_Mode::Labels); break;
    case MC::Copy_Start_Command: copy_selection(state, ctx, Handoff_Mode::Start_Commands); break;
    case MC::Copy_Full_Task: copy_selection(state, ctx, Handoff_Mode::Full_Tasks); break;
    case MC::Copy_Prompt: copy_selection(state, ctx, Handoff_Mode::Prompt); break;
    case MC::Find: search_open(state); break;
    case MC::View_Home: view_switch(state, View_Mode::Home); break;
    case MC::View_List: view_switch(state, View_Mode::List); break;
    case MC::View_Board: view_switch(state, View_Mode::Board); break;
    case MC::View_Plan: view_switch(state, View_Mode::Plan); break;
    case MC::View_Timeline: view_switch(state, View_Mode::Timeline); break;
    case MC::Go_Tasks: focus_tasks(state); break;
    case MC::Go_Preview:
      // Focuses the reference pane only when the Reference tab is shown and has a file; otherwise
      // the task preview gets the focus.
      if (!state.reference.path.empty() && state.preview_tab == Preview_Tab::Reference)
        state.reference.focus_pending = true;
      else
        state.preview_focus_pending = true;
      break;
    case MC::Show_Task: preview_tab_show(ctx, state, Preview_Tab::Task); break;
    case MC::Show_Reference: preview_tab_show(ctx, state, Preview_Tab::Reference); break;
    case MC::Zoom_In:
    case MC::Zoom_Out: {
      // With no context there is nothing to zoom.
      if (!ctx) break;
      const float next = zoom_step(ctx->zoom, command == MC::Zoom_In);
      // At a limit the step returns the same value, so no change is flagged.
      if (next != ui::effective_zoom(ctx->zoom)) zoom_store(ctx, next);
      break;
    }
    case MC::Zoom_Reset:
      // A non-positive stored zoom and an exact 1.0 are both left as they are.
      if (ctx && ctx->zoom > 0 && ctx->zoom != 1.0f) zoom_store(ctx, 1.0f);
      break;
    case MC::Move_Proposed: case MC::Move_Ready: case MC::Move_In_Progress: case MC::Move_Done:
    case MC::Move_Canceled:
      task_move(state, *project, *task, move_targets[size_t(command) - size_t(MC::Move_Proposed)]);
      break;
    case MC::Clear_Running:
      // Queues an edit only when the task has a running marker or branch to clear.
      if (!task->fields.running.empty() || !task->fields.branch.empty()) {
        Task_Edit edit;
        edit.path = task->path;
        edit.clear_running = true;
        task_edit_queue(state, edit);
      }
      break;
    case MC::Archive_Task: task_archive_command(state, state.selected_project, state.selected_task); break;
    case MC::Archive_Closed: archive_prompt_open(state); break;
    // Collapses the column of the selected task's current status.
    case MC::Collapse_Column: board_column_set_collapsed(state, task->fields.status, true); break;
    case MC::Expand_Columns:
      if (!project) break;
      // Clears this project's list of collapsed columns and saves it.
      project_selection(state, project->name).collapsed.clear();
      preferences_save(state);
      break;
    case MC::Filter_Tasks:
      // Ignored in the Home and Timeline views; elsewhere it toggles the row and saves the choice.
      if (state.view_mode == View_Mode::Home || state.view_mode == View_Mode::Timeline) break;
      state.filter_row.open = !state.filter_row.open;
      preferences_save(state);
      break;
    case MC::Clear_Filter:
      if (project) task_filter_set(state, Task_Filter{});
      break;
    case MC::Sort_Board_Order: sort_keep_direction(state, Task_Sort::Board_Order); break;
    case MC::Sort_ID: sort_keep_direction(state, Task_Sort::ID); break;
    case MC::Sort_Hardness: sort_keep_direction(state, Task_Sort::Hardness); break;
    case MC::Sort_Created: sort_keep_direction(state, Task_Sort::Created); break;
    case MC::Sort_Started: sort_keep_direction(state, Task_Sort::Started); break;
    case MC::Sort_Area: sort_keep_direction(state, Task_Sort::Area); break;
    case MC::Sort_Reverse:
      if (project) {
        const Saved_Sort saved = saved_task_sort(state, *project);
        // Keeps the sort key and flips only its direction.
        task_sort_set(state, saved.sort, !saved.descending);
      }
      break;
    case MC::Pick_Task: pick_for_me(ctx, state); break;
    case MC::Select_All_Tasks: selection_select_all(state); break;
    case MC::Shortcut_Sheet: shortcut_sheet_open(state); break;
    case MC::Group_Readiness:
      // Switches to the board afterwards, through `view_mode_set` directly, so a second focus move
      // as in `view_switch` does not happen.
      board_group_toggle(state);
      if (state.view_mode != View_Mode::Board) view_mode_set(state, View_Mode::Board);
      break;
    case MC::Menu_Bar:
      state.menu_bar.hidden = !state.menu_bar.hidden;
      preferences_save(state);
      break;
    case MC::Get_Skills: skills_open(state); break;
    case MC::Quit:
      state.quit_requested = true;
      // Asks for a frame so the quit flag is seen without waiting for input.
      if (ctx) ctx->frame_requested = true;
      break;
  }
}

void menu_command_run(ui::Context* ctx, App_State& state) {
  // A command may queue more commands; take the queue first.
  std::vector<Menu_Command> queue;
  // Commands queued while this loop runs land in the now empty `menu_pending` and wait for the
  // next call.
  queue.swap(state.menu_pending);
  for (Menu_Command c : queue) {
    // Skips any value past the last command.
    if (int(c) >= menu_command_count) continue;
    menu_command(ctx, state, c);
    state.rebuild = true;
  }
}

}  // namespace varnel
