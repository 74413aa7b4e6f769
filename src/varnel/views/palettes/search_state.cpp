/*
 * Keeps the task search's part of App_State. search_open closes the competing overlays and reopens
 * the palette with the last query. search_update compares the query, scope and project against
 * those recorded at the last run; it runs again on any difference or when results_valid is false,
 * and it rebuilds the notes for the kept rows.
 */
#include "varnel/views/palettes/search_state.h"

#include "varnel/app/app.h"
#include "varnel/views/board/board_card.h"
#include "varnel/views/palettes/archive_dialog.h"
#include "varnel/views/palettes/cancel_prompt.h"
#include "varnel/views/palettes/picker.h"
#include "varnel/views/palettes/skills_dialog.h"

namespace varnel {

void search_open(App_State& state) {
  // The palette replaces the other palettes, pages and prompts; the about box
  // and what's new are left as they are.
  state.settings_open = false;
  project_picker_close(state);
  state.shortcut_sheet_open = false;
  skills_close(state);
  board_close(state);
  cancel_prompt_close(state);
  archive_prompt_close(state);
  Task_Search& s = state.search;
  quick_open::open(s.palette, 0);
  // last_query is saved by the view when the palette closes.
  quick_open::set_query(s.palette, s.last_query);
  s.palette.reveal = true;
  s.refocus = false;
  state.rebuild = true;
}

void search_close(App_State& state) { state.search.palette.open = false; }

bool search_update(App_State& state) {
  Task_Search& s = state.search;
  // A project change matters only in Project scope; in All scope it does not trigger a new run.
  bool project_changed = s.scope == Search_Scope::Project && s.results_project != state.selected_project;
  if (s.results_valid && s.results_query == s.palette.query && s.results_scope == s.scope && !project_changed)
    return false;
  search_run(state.snapshot, s.palette.query, s.scope == Search_Scope::All, state.selected_project, s.results);
  s.notes.clear();
  // Notes are built only for the first search_rows_max results, the rows the view shows, and
  // notes[i] belongs to results[i].
  size_t kept = std::min(s.results.size(), search_rows_max);
  for (size_t i = 0; i < kept; ++i) {
    const Search_Result& r = s.results[i];
    const Task& task = state.snapshot.projects[size_t(r.project)].tasks[size_t(r.task)];
    s.notes.push_back(search_note(task.text, task.body, r.body_at));
  }
  // The cache key is recorded only after a run, so the next pass with the same inputs returns
  // false.
  s.results_query = s.palette.query;
  s.results_scope = s.scope;
  s.results_project = state.selected_project;
  s.results_valid = true;
  return true;
}

void search_highlight_clear(App_State& state) {
  state.search.highlight_path.clear();
  state.search.highlight_query.clear();
  state.search.reveal_frames = 0;
}

// Resets everything to defaults, including the results, the saved query and the highlight.
void search_destroy(App_State& state) { state.search = Task_Search{}; }

}  // namespace varnel
