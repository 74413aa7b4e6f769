/*
 * Drives archiving from the user's side: a one-task command, a link in the task list, and a
 * confirm dialog for a project's closed tasks older than archive_age_days. archive_button_text
 * opens the prompt through archive_prompt_open, which closes the other palettes and dialogs and
 * records the project by name in state.archive_prompt. On each call, build_archive_dialog finds
 * the project again by that name and asks the store for moving and staying candidates. On confirm
 * it queues the moving tasks' paths. Every way of closing resets the prompt and asks for a
 * rebuild.
 */
#include "varnel/views/palettes/archive_dialog.h"

#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

#include "ui/button.h"
#include "ui/dialog.h"
#include "ui/label.h"
#include "ui/panel.h"
#include "varnel/app/app.h"
#include "varnel/store/archive.h"
#include "varnel/store/dates.h"
#include "varnel/views/board/board_card.h"
#include "varnel/views/common/paint_helpers.h"
#include "varnel/views/home/home_elements.h"
#include "varnel/views/palettes/cancel_prompt.h"
#include "varnel/views/palettes/picker.h"
#include "varnel/views/palettes/search_state.h"
#include "varnel/views/palettes/skills_dialog.h"

namespace varnel {

namespace {

std::string format(const char* pattern, auto... values) {
  // The first call only measures, and a negative result from an encoding error gives an empty
  // string.
  int n = snprintf(nullptr, 0, pattern, values...);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  // The string's buffer holds size()+1 chars, so snprintf's terminator lands in the slot
  // std::string keeps for it.
  if (n > 0) snprintf(out.data(), out.size() + 1, pattern, values...);
  return out;
}

constexpr int64_t archive_dialog_width = 460;

// The dialog keeps its width whatever its sentences would like.
int64_t archive_panel_width(ui::Element* e) {
  // Example: 460 at an effective zoom of 1.25 gives 575.
  return int64_t(std::lround(double(archive_dialog_width) * ui::effective_zoom(e->ctx->zoom)));
}

const Project* prompt_project(const App_State& state, int64_t* index) {
  // Projects are matched by name; index is written only on a match.
  for (size_t i = 0; i < state.snapshot.projects.size(); ++i)
    if (state.snapshot.projects[i].name == state.archive_prompt.project) {
      *index = int64_t(i);
      return &state.snapshot.projects[i];
    }
  return nullptr;
}

}  // namespace

void task_archive_command(App_State& state, int64_t project, int64_t task) {
  const Task* t = snapshot_task(state.snapshot, {project, task});
  // A negative project or a missing task does nothing and leaves the status line alone.
  if (project < 0 || !t) return;
  std::string reason = archive_block_reason(state.connections, state.snapshot, {project, task});
  if (reason.empty()) {
    // An empty reason allows the archive, and the one path is queued as a span of one.
    task_archive_queue(state, std::span<const std::string>(&t->path, 1));
    return;
  }
  // A task without a number is named by its file, so the message says which.
  std::string name = t->fields.id > 0 ? task_number_text(*t) : t->name;
  set_status(state, format("Can't archive %s: %s", name.c_str(), reason.c_str()));
}

Archive_Dialog_Texts archive_dialog_texts(std::string_view project, std::string_view tasks_folder, int64_t n,
                                          int64_t s) {
  // An empty tasks folder falls back to default_tasks_folder, and the files go into its archive
  // subfolder.
  std::string folder(tasks_folder.empty() ? default_tasks_folder : tasks_folder);
  std::string dest = format("%s/%s/", folder.c_str(), "archive");
  int days = int(archive_age_days);
  Archive_Dialog_Texts t;
  t.title = format("Archive closed tasks in %s", std::string(project).c_str());
  // Example: n = 3 with folder "tasks" gives "3 done or canceled tasks finished more than 30 days
  // ago move to tasks/archive/."
  if (n == 1)
    t.moves = format("1 done or canceled task finished more than %d days ago moves to %s.", days, dest.c_str());
  else if (n > 1)
    t.moves = format("%lld done or canceled tasks finished more than %d days ago move to %s.", (long long)n, days,
                     dest.c_str());
  else
    t.moves = format("No done or canceled task finished more than %d days ago can move to %s.", days, dest.c_str());
  // With s at 0 or less, stays stays empty and the dialog leaves its label out.
  if (s == 1)
    t.stays = "1 stays because an open task waits on or links to it.";
  else if (s > 1)
    t.stays = format("%lld stay because an open task waits on or links to them.", (long long)s);
  t.rules =
      "Varnel follows the rules of the original varnel-archive skill. If this project archives another way, use the "
      "skill instead.";
  // The git note appears only when something moves.
  if (n > 0) t.git = "Varnel only moves the files; commit them with git.";
  return t;
}

std::string archive_button_label(int64_t count) {
  // Example: 4 gives "Archive 4 closed over 30 days…".
  return format("Archive %lld closed over %d days\u2026", (long long)count, int(archive_age_days));
}

void archive_button_text(ui::Element* parent, App_State& state, int64_t count) {
  if (count <= 0) return;
  std::string_view text = frame_text(parent->ctx, archive_button_label(count));
  // The small pill of the home page's "more" buttons: at body size the text
  // ran past the edge of a board column.
  ui::Box* button = home_more_make(parent, "archive-line", text);
  // event_take consumes the activation so that it opens the prompt once.
  if (ui::event_take(parent->ctx, button->element.id, ui::Frame_Event_Kind::Activated)) archive_prompt_open(state);
}

void archive_prompt_open(App_State& state) {
  const Project* project = selected_project_get(state);
  if (!project) {
    set_status(state, "No project selected");
    return;
  }
  // Every other overlay is closed so that the archive dialog is the only one open.
  state.settings_open = false;
  project_picker_close(state);
  state.shortcut_sheet_open = false;
  search_close(state);
  skills_close(state);
  board_close(state);
  cancel_prompt_close(state);
  // Storing the name lets each build look the project up again in the current snapshot.
  state.archive_prompt.project = project->name;
  state.archive_prompt.open = true;
  state.rebuild = true;
}

void archive_prompt_close(App_State& state) {
  state.archive_prompt = Archive_Prompt{};
  state.rebuild = true;
}

void build_archive_dialog(ui::Context* ctx, App_State& state) {
  int64_t index = -1;
  const Project* project = state.archive_prompt.open ? prompt_project(state, &index) : nullptr;
  ui::Dialog* dialog = nullptr;
  // The dialog is shown only while the prompt's project is found. A true result from dialog_make
  // resets the prompt.
  if (ui::dialog_make(ctx, "archive-tasks", project != nullptr, ui::Dialog_Style::Centered, {archive_dialog_width, 0}, &dialog))
    archive_prompt_close(state);
  if (!dialog || !project) return;

  // The candidates are taken again on every build against today's date, so the counts follow the
  // snapshot.
  Archive_Candidates candidates = archive_candidates(state.connections, state.snapshot, index, today_cached());
  int64_t n = int64_t(candidates.moving.size()), s = int64_t(candidates.staying.size());
  Archive_Dialog_Texts texts = archive_dialog_texts(project->name, state.tasks_folder, n, s);

  ui::Panel* panel = ui::panel_make(&dialog->overlay.element, "panel", false, ui::Spacing_Size::MD, ui::Spacing_Size::LG);
  ui::Element* p = &panel->element;
  p->control.get_width = archive_panel_width;
  ui::label_make(p, "title", frame_text(ctx, texts.title), ui::Text_Style::Body, true, false);
  ui::wrapped_label_make(p, "moves", frame_text(ctx, texts.moves), ui::Text_Style::Body, false, false);
  if (!texts.stays.empty())
    ui::wrapped_label_make(p, "stays", frame_text(ctx, texts.stays), ui::Text_Style::Body, false, false);
  ui::wrapped_label_make(p, "rules", frame_text(ctx, texts.rules), ui::Text_Style::Caption, false, true);
  if (!texts.git.empty())
    ui::wrapped_label_make(p, "git", frame_text(ctx, texts.git), ui::Text_Style::Caption, false, true);
  ui::Panel* buttons = ui::panel_make(p, "buttons", true, ui::Spacing_Size::SM, ui::Spacing_Size::None);
  ui::Element* space = ui::element_make_in_scope(ctx, &buttons->element, "space", {});
  space->flags.set(ui::Element_Flag::H_Fill);
  ui::Button* cancel = ui::button_make(&buttons->element, "cancel", "Cancel", ui::Button_Variant::Default);
  ui::Button* confirm = ui::button_make(&buttons->element, "confirm", "Archive", ui::Button_Variant::Primary);
  // With nothing to move, Archive is disabled and focus goes to Cancel.
  if (n == 0) confirm->element.flags.set(ui::Element_Flag::Disabled);

  int64_t focus = n > 0 ? confirm->element.id : cancel->element.id;
  dialog->initial_focus = focus;
  const ui::Element* focused = ui::context_find(ctx, ctx->focused_id);
  // Focus moves to the default button only from outside the dialog, so the user's focus inside it
  // survives each build.
  if (!focused || !ui::element_within(focused, &dialog->overlay.element)) ctx->focused_id = focus;

  if (ui::event_take(ctx, cancel->element.id, ui::Frame_Event_Kind::Activated)) {
    archive_prompt_close(state);
  } else if (ui::event_take(ctx, confirm->element.id, ui::Frame_Event_Kind::Activated) && n > 0) {
    std::vector<std::string> paths;
    // candidates.moving holds task indices into this project.
    for (int64_t t : candidates.moving) paths.push_back(project->tasks[size_t(t)].path);
    task_archive_queue(state, paths);
    archive_prompt_close(state);
  }
}

}  // namespace varnel
