/*
 * Lists projects for the picker palette and acts on the chosen row. picker_rows orders project
 * indices as recent names first, then projects with an open task, then the rest, each index once.
 * A query keeps only the indices quick_open::rank scores 0, 1 or 2, grouped by that score.
 * build_project_picker turns the order into rows on each pass, and choosing a row selects its
 * project. Focus returns to the view on a later pass, once the palette has closed after a choice.
 */
#include "varnel/views/palettes/picker.h"

#include "text/utf8.h"
#include "varnel/app/app.h"
#include "varnel/app/element_keys.h"
#include "varnel/app/project_memory.h"
#include "varnel/views/board/board_card.h"
#include "varnel/views/common/view.h"
#include "varnel/views/palettes/archive_dialog.h"
#include "varnel/views/palettes/cancel_prompt.h"
#include "varnel/views/palettes/skills_dialog.h"

namespace varnel {

namespace {

// An empty project has no open task and so returns false.
bool has_open_task(const Project& project) {
  for (const Task& t : project.tasks)
    if (!status_closed(t.fields.status)) return true;
  return false;
}

}  // namespace

std::vector<int64_t> picker_rows(const App_State& state, std::string_view query) {
  const std::vector<Project>& projects = state.snapshot.projects;
  std::vector<int64_t> base;
  std::vector<bool> taken(projects.size(), false);
  // taken keeps each index once. A project that is both recent and has open tasks appears only at
  // its recent position, and a name repeated in recent_projects adds nothing. Every project whose
  // name matches a recent name is taken.
  auto take = [&](size_t i) {
    if (taken[i]) return;
    taken[i] = true;
    base.push_back(int64_t(i));
  };
  for (const std::string& name : state.recent_projects)
    for (size_t i = 0; i < projects.size(); ++i)
      if (projects[i].name == name) take(i);
  for (size_t i = 0; i < projects.size(); ++i)
    if (has_open_task(projects[i])) take(i);
  for (size_t i = 0; i < projects.size(); ++i) take(i);
  // A query that is all white space returns the unfiltered order.
  if (text::trim_white_space(query).empty()) return base;

  std::vector<int64_t> rows;
  // The filter is stable within each score, and any other score drops the project. Example: base
  // [3,0,5] with ranks 1, 0 and 2 gives [0,3,5].
  for (int64_t wanted = 0; wanted <= 2; ++wanted)
    for (int64_t i : base)
      if (quick_open::rank(projects[size_t(i)].name, query) == wanted) rows.push_back(i);
  return rows;
}

std::string picker_detail(const Project& project) {
  int64_t running = 0, open = 0;
  for (const Task& t : project.tasks) {
    if (!t.fields.running.empty()) ++running;
    if (!status_closed(t.fields.status)) ++open;
  }
  // A task counts as running whenever its running field is non-empty, independently of its status.
  // Two running tasks among five open ones read "2 running · 5 open".
  if (running > 0) return std::to_string(running) + " running \u00b7 " + std::to_string(open) + " open";
  if (open > 0) return std::to_string(open) + " open";
  return {};
}

void project_picker_open(App_State& state) {
  // An open task search stays: it closes itself while the picker is open.
  state.settings_open = false;
  state.about.open = false;
  state.shortcut_sheet_open = false;
  skills_close(state);
  board_close(state);
  cancel_prompt_close(state);
  archive_prompt_close(state);
  std::vector<int64_t> rows = picker_rows(state, "");
  // When the selected project heads the list and there is another row, the highlight starts on the
  // second row, so Enter moves elsewhere. Rows [4,1] with project 4 selected start on 1; a single
  // row starts at 0.
  int64_t first = rows.size() >= 2 && rows[0] == state.selected_project ? 1 : 0;
  quick_open::open(state.picker.palette, first);
  state.picker.refocus = false;
  state.rebuild = true;
}

void project_picker_close(App_State& state) { state.picker.palette.open = false; }

void build_project_picker(ui::Context* ctx, App_State& state) {
  Project_Picker& picker = state.picker;
  std::vector<int64_t> order;
  // While the picker is closed, order stays empty, so no rows are built.
  if (picker.palette.open) order = picker_rows(state, picker.palette.query);
  std::vector<quick_open::Row> rows;
  rows.reserve(order.size());
  for (int64_t i : order) {
    const Project& project = state.snapshot.projects[size_t(i)];
    quick_open::Row row;
    row.title = ui::context_frame_text(ctx, {project.name});
    row.detail = ui::context_frame_text(ctx, {picker_detail(project)});
    row.key = project_element_key(ctx, project);
    row.dimmed = !has_open_task(project);
    row.current = i == state.selected_project;
    rows.push_back(row);
  }
  quick_open::Options options;
  options.key = "project-picker";
  options.name = "Project picker";
  options.placeholder = "Go to project";
  options.empty_text = "No matching project.";
  options.width = 520;
  options.page = 10;
  const int64_t chosen =
      quick_open::build(ctx, picker.palette, options, rows, int64_t(state.snapshot.projects.size()));
  // chosen indexes the rows built from order, so it is checked against order's size.
  if (chosen >= 0 && size_t(chosen) < order.size()) {
    // The early return below means focus is returned on a later pass, in the branch at the end.
    picker.refocus = true;
    project_select(state, order[size_t(chosen)]);
    // Timeline and Home switch to List; every other view mode is kept.
    if (state.view_mode == View_Mode::Timeline || state.view_mode == View_Mode::Home)
      view_mode_set(state, View_Mode::List);
    state.rebuild = true;
    return;
  }
  if (!picker.palette.open && picker.refocus) {
    picker.refocus = false;
    view_focus_return(state);
  }
}

}  // namespace varnel
