/*
 * Maps each Shortcut_Id to a key text and an action in shortcut_rows, and to a sheet label and
 * scope in shortcut_docs; both tables are indexed by the same id. The loop reaches the table, the
 * chord parser and the menu command runner through shell_tables. shortcut_chords turns a key text
 * into chords with chord_parse, and shortcut_text turns those chords into the label that menus and
 * the sheet show. Each action reports whether it acted. Most actions check text focus, open
 * overlays and the view mode first, and return false, changing nothing, when those conditions do
 * not hold.
 */
#include "varnel/shell/keyboard.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "varnel/app/app.h"
#include "varnel/app/handoff_copy.h"
#include "varnel/app/settings.h"
#include "varnel/shell/commands.h"
#include "varnel/shell/plan_copy.h"
#include "varnel/store/dates.h"
#include "varnel/views/common/view.h"
#include "varnel/views/list/pick.h"
#include "varnel/views/list/selection.h"
#include "varnel/views/palettes/picker.h"
#include "varnel/views/palettes/search_state.h"

namespace varnel {

namespace {

// ---- Conditions the actions share ----

bool overlay_open(const ui::Context* ctx) { return ctx && !ctx->overlays.empty(); }

// The "G" guard: no action while typing or while an overlay is open.
bool guarded(const ui::Context* ctx) { return text_input_focused(ctx) || overlay_open(ctx); }

// Home and Timeline have the toolbar instead of the filter row, and they offer no task selection
// to copy.
bool home_or_timeline(const App_State& state) {
  return state.view_mode == View_Mode::Home || state.view_mode == View_Mode::Timeline;
}

// ---- Actions ----

template <View_Mode M>
bool view_action(ui::Context* ctx, App_State& state) {
  // Declines while typing or while an overlay is open, so neither the view nor its scene changes
  // underneath a field or dialog.
  if (guarded(ctx)) return false;
  view_switch(state, M);
  return true;
}

// Search and the project picker are not guarded, so they open from anywhere, a focused text field
// included.
bool find_action(ui::Context*, App_State& state) {
  search_open(state);
  return true;
}
bool open_project_action(ui::Context*, App_State& state) {
  project_picker_open(state);
  return true;
}
bool pick_action(ui::Context* ctx, App_State& state) { return pick_for_me(ctx, state); }

bool filter_row_action(ui::Context* ctx, App_State& state) {
  // "f" is a plain letter, so the guard keeps it from firing while typing; the open state is saved
  // as a preference, so it lasts across runs.
  if (guarded(ctx) || home_or_timeline(state)) return false;
  state.filter_row.open = !state.filter_row.open;
  state.rebuild = true;
  preferences_save(state);
  return true;
}

// Closing the sheet is allowed while overlays are open, but opening it is not; a focused text
// field blocks both, because "?" there is typed text.
bool sheet_action(ui::Context* ctx, App_State& state) {
  if (text_input_focused(ctx)) return false;
  if (state.shortcut_sheet_open) {
    state.shortcut_sheet_open = false;
  } else {
    if (overlay_open(ctx)) return false;
    shortcut_sheet_open(state);
  }
  state.rebuild = true;
  return true;
}

// Escape undoes one step per press, in this order: selection, preview focus, then the goal. An
// open overlay always takes it first.
bool back_out_action(ui::Context* ctx, App_State& state) {
  if (overlay_open(ctx)) return false;
  if (!state.selection.empty()) {
    state.selection.clear();
    state.rebuild = true;
    return true;
  }
  if (focus_in_preview(ctx, state)) {
    focus_tasks(state);
    state.rebuild = true;
    return true;
  }
  if (home_or_timeline(state)) return false;
  // goal_leave returning false means there was nothing to leave, so the key is reported as unused.
  if (!goal_leave(state)) return false;
  state.reveal_selection = true;
  return true;
}

bool show_task_action(ui::Context* ctx, App_State& state) { return preview_tab_show(ctx, state, Preview_Tab::Task); }
bool show_reference_action(ui::Context* ctx, App_State& state) {
  return preview_tab_show(ctx, state, Preview_Tab::Reference);
}

bool group_action(ui::Context* ctx, App_State& state) {
  if (state.view_mode != View_Mode::Board || guarded(ctx)) return false;
  board_group_toggle(state);
  return true;
}

// Flips between Home and Timeline and passes on view_mode_set's answer as its own.
bool timeline_toggle_action(ui::Context* ctx, App_State& state) {
  if (!home_or_timeline(state) || guarded(ctx)) return false;
  return view_mode_set(state, state.view_mode == View_Mode::Home ? View_Mode::Timeline : View_Mode::Home);
}

// Returns true even when clamping leaves the end unchanged, so the key counts as used at the
// range's limit. It rebuilds only on a real move; for example, at the latest allowed end, by = 1
// clamps back to the same end and no rebuild happens.
bool timeline_shift(ui::Context* ctx, App_State& state, int64_t by) {
  if (state.view_mode != View_Mode::Timeline || guarded(ctx)) return false;
  const int64_t end = timeline_end_clamp(state.timeline.end + by, state.timeline.zoom, today_cached());
  if (end != state.timeline.end) {
    state.timeline.end = end;
    state.rebuild = true;
  }
  return true;
}
bool timeline_earlier_action(ui::Context* ctx, App_State& state) { return timeline_shift(ctx, state, -1); }
bool timeline_later_action(ui::Context* ctx, App_State& state) { return timeline_shift(ctx, state, 1); }

// A step of 1 zooms out and -1 zooms in. The end is clamped again after a change, because the
// allowed end depends on the zoom.
bool timeline_zoom(ui::Context* ctx, App_State& state, int by) {
  if (state.view_mode != View_Mode::Timeline || guarded(ctx)) return false;
  const Timeline_Zoom next = timeline_zoom_step(state.timeline.zoom, by);
  if (next != state.timeline.zoom) {
    state.timeline.zoom = next;
    state.timeline.end = timeline_end_clamp(state.timeline.end, next, today_cached());
    state.rebuild = true;
    preferences_save(state);
  }
  return true;
}
bool timeline_zoom_out_action(ui::Context* ctx, App_State& state) { return timeline_zoom(ctx, state, 1); }
bool timeline_zoom_in_action(ui::Context* ctx, App_State& state) { return timeline_zoom(ctx, state, -1); }

bool copy_labels(ui::Context* ctx, App_State& state) {
  handoff_copy(state, ctx, selection_tasks(state), Handoff_Mode::Labels);
  state.rebuild = true;
  return true;
}

// The checks run in this order: the Plan view's own copy, then a focused task row, then the
// refusals. A non-empty rich-text selection (anchor differs from focus) makes the action decline.
bool copy_task_action(ui::Context* ctx, App_State& state) {
  if (state.view_mode == View_Mode::Plan && !guarded(ctx) && plan_copy(state, ctx)) return true;
  if (task_row_focused(ctx, state)) return copy_labels(ctx, state);
  const bool text_selected = ctx && ctx->rich_selection.id != 0 && ctx->rich_selection.anchor != ctx->rich_selection.focus;
  if (overlay_open(ctx) || text_selected || text_input_focused(ctx) || home_or_timeline(state)) return false;
  return copy_labels(ctx, state);
}

// Unlike Copy task, these modes still copy while an overlay is open or rich text is selected; only
// a text field, Home or Timeline stops them.
template <Handoff_Mode M>
bool copy_action(ui::Context* ctx, App_State& state) {
  if (text_input_focused(ctx) || home_or_timeline(state)) return false;
  handoff_copy(state, ctx, selection_tasks(state), M);
  state.rebuild = true;
  return true;
}

// Acts only with a task row focused, so the chord does nothing to the task selection anywhere
// else.
bool select_all_action(ui::Context* ctx, App_State& state) {
  if (!task_row_focused(ctx, state)) return false;
  selection_select_all(state);
  return true;
}

bool settings_action(ui::Context* ctx, App_State& state) {
  menu_command(ctx, state, Menu_Command::Settings);
  state.rebuild = true;
  return true;
}

// Quits from anywhere, a dialog or a text field included, as Ctrl+Q does in
// every other program on the desktop.
bool quit_action(ui::Context* ctx, App_State& state) {
  menu_command(ctx, state, Menu_Command::Quit);
  return true;
}

// Both arrays are indexed by Shortcut_Scope's value, so their order must follow the enum, from
// Views = 0 to Plan = 8.
constexpr std::string_view scope_titles[shortcut_scope_count] = {
    "Views", "Copy", "Window", "Title strip", "Move around", "List", "Kanban", "Timeline", "Plan"};
constexpr std::string_view scope_names[shortcut_scope_count] = {
    "Views", "Copy", "Window", "Title_Strip", "Move_Around", "List", "Kanban", "Timeline", "Plan"};

// Strips only spaces and tabs, at both ends.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Lowercases only `a`, so `b` must already be lowercase: "Ctrl" matches "ctrl", but "ctrl" does
// not match "Ctrl". The words table is written in lowercase for this reason.
bool equal_fold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// Several spellings fold to one modifier; cmd, command, primary, mod, ctrl and control all set
// Control.
bool modifier_of(std::string_view part, ui::Modifier& out) {
  struct Word {
    std::string_view text;
    ui::Modifier modifier;
  };
  static constexpr Word words[] = {
      {"cmd", ui::Modifier::Control},   {"command", ui::Modifier::Control}, {"primary", ui::Modifier::Control},
      {"mod", ui::Modifier::Control},   {"ctrl", ui::Modifier::Control},    {"control", ui::Modifier::Control},
      {"alt", ui::Modifier::Alt},       {"option", ui::Modifier::Alt},      {"opt", ui::Modifier::Alt},
      {"shift", ui::Modifier::Shift},   {"super", ui::Modifier::Super},     {"meta", ui::Modifier::Super},
      {"win", ui::Modifier::Super},
  };
  for (const Word& w : words)
    if (equal_fold(part, w.text)) {
      out = w.modifier;
      return true;
    }
  return false;
}

// One chord of "+"-joined parts; false when it does not parse.
bool chord_parse(std::string_view text, ui::Key_Chord& chord) {
  chord = {};
  bool have_key = false;
  while (!text.empty()) {
    // A "+" at the start of what is left is the key "+" itself.
    size_t cut = text.find('+', 1);
    std::string_view part = trim(text.substr(0, cut));
    text = cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);
    if (cut != std::string_view::npos && text.empty()) return false;  // a trailing "+" names no key
    // Parts made only of blanks, as in "cmd+ +x", are skipped instead of failing.
    if (part.empty()) continue;
    if (have_key) return false;  // the key must come last
    ui::Modifier m;
    if (modifier_of(part, m)) {
      chord.modifiers.set(m);
      continue;
    }
    const ui::Key_From_Name k = ui::key_from_name(part);
    if (!k.ok) return false;
    chord.key = k.key;
    // A "+" or "plus" key also sets Shift, so "cmd++" yields Control and Shift with the plus key.
    if (part == "+" || equal_fold(part, "plus")) chord.modifiers.set(ui::Modifier::Shift);
    have_key = true;
  }
  return have_key;
}

}  // namespace

// ---- The table ----

const Shortcut_Row shortcut_rows[shortcut_count] = {
    {"", nullptr},
    {"cmd+1", view_action<View_Mode::Home>},
    {"cmd+2", view_action<View_Mode::List>},
    {"cmd+3", view_action<View_Mode::Board>},
    {"cmd+4", view_action<View_Mode::Plan>},
    {"cmd+5", view_action<View_Mode::Timeline>},
    {"cmd+f", find_action},
    {"cmd+p", open_project_action},
    {"cmd+r", pick_action},
    {"f", filter_row_action},
    {"shift+/", sheet_action},
    {"up down", nullptr},
    {"left right", nullptr},
    {"home end", nullptr},
    {"enter", nullptr},
    {"escape", back_out_action},
    {"cmd+[", show_task_action},
    {"cmd+]", show_reference_action},
    {"g", group_action},
    {"e", nullptr},
    {"j k", nullptr},
    {"shift+left shift+right shift+up shift+down", nullptr},
    {"t", timeline_toggle_action},
    {"left", timeline_earlier_action},
    {"right", timeline_later_action},
    {"-", timeline_zoom_out_action},
    {"=", timeline_zoom_in_action},
    {"enter", nullptr},
    {"cmd+enter", nullptr},
    {"cmd+c", copy_task_action},
    {"cmd+shift+c", copy_action<Handoff_Mode::Start_Commands>},
    {"cmd+alt+c", copy_action<Handoff_Mode::Prompt>},
    {"cmd+alt+shift+c", copy_action<Handoff_Mode::Full_Tasks>},
    {"cmd+a", select_all_action},
    {"cmd+,", settings_action},
    {"cmd+=", nullptr},
    {"cmd+-", nullptr},
    {"cmd+0", nullptr},
    {"cmd+q", quit_action},
};

using SS = Shortcut_Scope;
// Row i here labels row i of shortcut_rows, so both tables must keep the Shortcut_Id order. Rows
// whose action is nullptr there, such as "enter" for both lists and the plan, are documentation
// only.
const Shortcut_Doc shortcut_docs[shortcut_count] = {
    {"", SS::Views},
    {"Home", SS::Views},
    {"List", SS::Views},
    {"Kanban", SS::Views},
    {"Plan", SS::Views},
    {"Timeline", SS::Views},
    {"Search tasks", SS::Views},
    {"Go to project", SS::Views},
    {"Pick for me", SS::Views},
    {"Show or hide the filter", SS::Title_Strip},
    {"Show this sheet", SS::Title_Strip},
    {"Previous or next item", SS::Move_Around},
    {"Pane, column, or section", SS::Move_Around},
    {"First or last in a list or column", SS::Move_Around},
    {"Open the focused task", SS::Move_Around},
    {"Back out one step", SS::Move_Around},
    {"Task tab", SS::List},
    {"Reference tab", SS::List},
    {"Group by readiness", SS::Kanban},
    {"Open the focused card", SS::Kanban},
    {"Next or previous card", SS::Kanban},
    {"Move a card", SS::Kanban},
    {"Overview or Timeline", SS::Timeline},
    {"A day earlier", SS::Timeline},
    {"A day later", SS::Timeline},
    {"Zoom the range out", SS::Timeline},
    {"Zoom the range in", SS::Timeline},
    {"Plan a card and its chain", SS::Plan},
    {"Add or remove a card", SS::Plan},
    {"Copy task", SS::Copy},
    {"Copy start command", SS::Copy},
    {"Copy prompt", SS::Copy},
    {"Copy full task", SS::Copy},
    {"Select every open task", SS::Copy},
    {"Settings", SS::Window},
    {"Zoom in", SS::Window},
    {"Zoom out", SS::Window},
    {"Actual size", SS::Window},
    {"Exit", SS::Window},
};

// Both index the scope arrays directly by the enum's value.
std::string_view shortcut_scope_title(Shortcut_Scope scope) { return scope_titles[size_t(scope)]; }
std::string_view shortcut_scope_name(Shortcut_Scope scope) { return scope_names[size_t(scope)]; }

// Chords are separated by spaces, so a space can never be part of a chord. "up down" gives two
// chords, and a chord that fails to parse is dropped without a trace. The longest row in the table
// has four chords, which matches the reserve.
std::vector<ui::Key_Chord> shortcut_chords(std::string_view keys) {
  std::vector<ui::Key_Chord> out;
  out.reserve(4);
  while (!keys.empty()) {
    const size_t cut = keys.find(' ');
    std::string_view piece = trim(keys.substr(0, cut));
    keys = cut == std::string_view::npos ? std::string_view{} : keys.substr(cut + 1);
    if (piece.empty()) continue;
    ui::Key_Chord chord;
    if (chord_parse(piece, chord)) out.push_back(chord);
  }
  return out;
}

std::string shortcut_text(Shortcut_Id id) {
  // An id beyond the table ends the program instead of reading past the arrays.
  if (size_t(id) >= size_t(shortcut_count)) {
    fprintf(stderr, "Varnel: keyboard: shortcut id %d out of range\n", int(id));
    abort();
  }
  std::string out;
  for (const ui::Key_Chord& c : shortcut_chords(shortcut_rows[size_t(id)].keys)) {
    if (!out.empty()) out += ' ';
    const bool plain = c.modifiers == ui::Modifiers{};
    ui::Modifiers shift;
    shift.set(ui::Modifier::Shift);
    // The sheet opener "shift+/" is shown as "?" and a bare Escape as "Esc"; every other chord
    // takes the toolkit's label, and chords are joined with a space.
    if (c.key == ui::Key::Slash && c.modifiers == shift)
      out += "?";
    else if (c.key == ui::Key::Escape && plain)
      out += "Esc";
    else
      out += ui::shortcut_label(c);
  }
  return out;
}

bool text_input_focused(const ui::Context* ctx) {
  if (!ctx || ctx->focused_id == 0) return false;
  ui::Element* e = ui::context_find(ctx, ctx->focused_id);
  // Only a focused element that has a text-input callback, and whose target currently reports
  // accepting, counts as typing.
  return e && e->control.get_text_input_target && e->control.get_text_input_target(e).accepting;
}

bool preview_tab_show(ui::Context* ctx, App_State& state, Preview_Tab want) {
  if (state.view_mode != View_Mode::List || state.reference.path.empty() || overlay_open(ctx)) return false;
  // Asking for the tab already shown is reported as used but triggers no rebuild.
  if (state.preview_tab == want) return true;
  // The focus test runs before the switch, because the rebuild replaces the pane's contents. The
  // pending flag of the tab being shown then moves the focus into it.
  const bool inside = focus_in_preview(ctx, state);
  state.preview_tab = want;
  state.rebuild = true;
  if (inside) (want == Preview_Tab::Task ? state.preview_focus_pending : state.reference.focus_pending) = true;
  return true;
}

bool focus_in_preview(const ui::Context* ctx, const App_State& state) {
  if (!ctx || state.preview_pane == 0 || ctx->focused_id == 0) return false;
  // Walks the parent chain from the focused element to the root, looking for the preview pane's
  // id.
  for (const ui::Element* e = ui::context_find(ctx, ctx->focused_id); e; e = e->parent)
    if (e->id == state.preview_pane) return true;
  return false;
}

const Shell_Tables& shell_tables() {
  // Built once, on the first call, and shared by every later call.
  static const Shell_Tables tables = [] {
    Shell_Tables t;
    t.shortcuts = shortcut_rows;
    t.chords = shortcut_chords;
    t.menu_command_run = menu_command_run;
    return t;
  }();
  return tables;
}

}  // namespace varnel
