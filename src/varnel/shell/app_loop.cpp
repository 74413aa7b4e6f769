#include "varnel/shell/app_loop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "ui/scroll.h"
#include "varnel/app/app.h"
#include "varnel/app/project_memory.h"
#include "varnel/app/reference.h"
#include "varnel/app/reload.h"
#include "varnel/app/roots.h"
#include "varnel/app/settings.h"
#include "varnel/store/archive.h"
#include "varnel/store/dates.h"
#include "varnel/store/edit_writer.h"
#include "varnel/store/fs.h"
#include "varnel/views/board/board_view.h"
#include "varnel/views/reader/reader.h"

namespace varnel {

namespace {

void shortcuts_bind(ui::Context* ctx, App_State& state) {
  if (!ctx->shortcuts.empty() || !state.tables || !state.tables->chords) return;
  std::span<const Shortcut_Row> rows = state.tables->shortcuts;
  for (size_t i = 0; i < rows.size() && i < size_t(shortcut_count); ++i) {
    if (!rows[i].action) continue;
    state.shortcut_targets[i] = {&state, int64_t(i)};
    for (const ui::Key_Chord& chord : state.tables->chords(rows[i].keys))
      if (chord.key != ui::Key::Unknown) ui::context_bind_shortcut(ctx, chord, shortcut_dispatch, &state.shortcut_targets[i]);
  }
}

std::vector<ui::Input_Event> input_route(ui::Context* ctx, App_State& state, std::span<const ui::Input_Event> input) {
  std::vector<ui::Input_Event> routed;
  routed.reserve(input.size());
  // Panning the board takes its presses, releases and Space keys first. It
  // compares the pointer with laid-out bounds, so it sees the position in UI
  // units; what passes on keeps the window position, which the context
  // divides by the zoom when the pass begins. Dividing here as well would
  // put every click at the zoom squared.
  for (const ui::Input_Event& original : input) {
    std::vector<ui::Input_Event> one(1, original);
    one[0].position = ui::context_to_ui_point(ctx, original.position);
    one = board_pan_route(ctx, state, std::move(one));
    for (ui::Input_Event& ev : one) {
      ev.position = original.position;
      routed.push_back(std::move(ev));
    }
  }
  // Held arrow keys reach the timeline as separate presses.
  if (state.view_mode == View_Mode::Timeline)
    for (ui::Input_Event& ev : routed)
      if (ev.kind == ui::Input_Event_Kind::Key_Down && (ev.key == ui::Key::Left || ev.key == ui::Key::Right))
        ev.repeat = false;
  return routed;
}

ui::Element* build_pass(ui::Context* ctx, App_State& state, ui::Rect viewport, const std::vector<ui::Input_Event>& input,
                        float step, int64_t strip, Build_Ui build) {
  ui::context_begin_frame(ctx, viewport, input, step);
  // The last pass's elements are gone: what they read may be freed now.
  reference_pass_begin(state);
  readers_pass_begin(state);
  ui::Element* result = build(ctx, state, strip);
  ui::context_dispatch(ctx);
  return result;
}

// A frame that hands edits to the writers waits this long for them, so that
// an edit of a few files shows in the frame of the gesture that made it, as
// it did when the frame wrote them itself; a longer batch goes on while the
// window draws.
constexpr std::chrono::milliseconds edit_frame_wait{4};

// `replace`: the first outcome of a frame replaces what the status line
// said before, as an earlier failure left standing would read as if these
// saves failed too; a batch that follows in the same frame only adds its
// failures, so none is wiped before it was ever drawn.
void failures_report(App_State& state, const std::vector<Edit_Failure>& failures, bool replace) {
  if (replace) set_status(state, "");
  for (const Edit_Failure& f : failures)
    set_status(state, "Could not save " + std::string(path_last(f.path)) + ": " + f.reason);
}

// Hands the queued edits to the writers when none are being written; true
// when it did.
bool edits_start(App_State& state) {
  if (state.edits.empty() || edit_writer_busy(state.edit_writer)) return false;
  edit_writer_start(state.edit_writer, std::move(state.edits), local_today());
  state.edits.clear();
  // Without a wake nothing would run a frame when the writers are done:
  // the frame waits for them.
  const bool wakes = state.edit_writer.wake != nullptr;
  edit_writer_wait(state.edit_writer, wakes ? edit_frame_wait : std::chrono::milliseconds(-1));
  return true;
}

// Ends a batch the writers are done with, reporting its failures; false
// while none is done. `reported` says whether this frame reported one
// already.
bool edits_collect(App_State& state, bool& reported) {
  if (!edit_writer_busy(state.edit_writer) || !edit_writer_wait(state.edit_writer, std::chrono::milliseconds(0)))
    return false;
  failures_report(state, edit_writer_collect(state.edit_writer), !reported);
  reported = true;
  return true;
}

void remember_place(ui::Context* ctx, App_State& state, ui::Element* last) {
  if (!last) return;
  double y = ui::context_scroll_session(ctx, last->id)->target_y;
  const Project* project = selected_project_get(state);
  if (!project) return;
  if (const Task* task = selected_task_get(state)) remember_project_task(state, project->name, task->label);
  for (Project_Task_Selection& m : state.project_tasks)
    if (m.project == project->name) {
      m.scroll_y = y > 0 ? y : 0;
      break;
    }
}

}  // namespace

bool shortcut_dispatch(ui::Context* ctx, ui::Element*, void* user_data) {
  auto* target = static_cast<Shortcut_Target*>(user_data);
  App_State& state = *target->state;
  if (target->id < 0 || target->id >= shortcut_count || !state.tables ||
      size_t(target->id) >= state.tables->shortcuts.size()) {
    fprintf(stderr, "Varnel: shortcut id %lld out of range\n", (long long)target->id);
    abort();
  }
  const Shortcut_Row& row = state.tables->shortcuts[size_t(target->id)];
  return row.action ? row.action(ctx, state) : false;
}

ui::Element* build_and_apply(ui::Context* ctx, App_State& state, ui::Rect viewport,
                             std::span<const ui::Input_Event> input, int64_t strip, Build_Ui build) {
  shortcuts_bind(ctx, state);
  std::vector<ui::Input_Event> routed = input_route(ctx, state, input);
  ui::Element* last = build_pass(ctx, state, viewport, routed, input_pass_step, strip, build);

  const std::vector<ui::Input_Event> none;
  bool saves_reported = false;
  for (int k = 0; k < apply_iterations_max; ++k) {
    bool reloaded = false;
    // A batch done since the last frame is shown first; edits queued behind
    // it are written after that reload, never during it.
    // A reload sent ahead is shown by the first frame that finds it made.
    if (state.reload_ahead.started && state.reload_ahead.done.load(std::memory_order_acquire)) {
      reload_ahead_settle(state);
      reloaded = true;
    }
    bool written = edits_collect(state, saves_reported);
    // Nor while a reload is sent ahead: an edit is made against what the
    // window shows.
    if (!written && !state.reload_ahead.started && edits_start(state)) written = edits_collect(state, saves_reported);
    if (written) {
      state.moves.own_edit = true;
      own_reload(state);
      reloaded = true;
    }
    // What follows moves or reads the task files again: it waits while
    // they are being written.
    const bool writing = edit_writer_busy(state.edit_writer) || state.reload_ahead.started;
    // The events the writes raise are noted as they come, not all at once
    // by the frame that reloads after them: a batch of thousands of files
    // raises tens of thousands.
    if (writing && k == 0) roots_watch_signature(state);
    if (!state.archives.empty() && !writing) {
      task_archives_apply(state);
      state.moves.own_edit = true;
      own_reload(state);
      reloaded = true;
    }
    if (state.tasks_folder_pending && !writing) tasks_folder_apply(state);
    if (state.root_remove && !writing) root_remove_apply(state);
    if (state.tables && state.tables->menu_command_run) state.tables->menu_command_run(ctx, state);
    // After a reload the last tree may hold texts of the freed snapshot: it
    // is always built again before anything paints it.
    if (ctx->events.empty() && !state.rebuild && !reloaded) break;
    state.rebuild = false;
    last = build_pass(ctx, state, viewport, none, 0, strip, build);
  }

  remember_place(ctx, state, last);
  if (ctx->zoom_changed) {
    ctx->zoom_changed = false;
    state.zoom = ctx->zoom > 0 ? ctx->zoom : 1.0f;
    // Everything grows or shrinks around the selected row: the next frames
    // lay it out at the new size and bring it back into sight.
    state.reveal_selection = true;
    state.reveal_after_layout = true;
    preferences_save(state);
  }
  return last;
}

void edits_settle(App_State& state) {
  std::vector<Edit_Failure> failures = edit_writer_collect(state.edit_writer);
  if (!state.edits.empty()) {
    edit_writer_start(state.edit_writer, std::move(state.edits), local_today());
    state.edits.clear();
    std::vector<Edit_Failure> more = edit_writer_collect(state.edit_writer);
    failures.insert(failures.end(), more.begin(), more.end());
  }
  for (const Edit_Failure& f : failures)
    fprintf(stderr, "Varnel: Could not save %s: %s\n", std::string(path_last(f.path)).c_str(), f.reason.c_str());
}

}  // namespace varnel
