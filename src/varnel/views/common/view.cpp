/*
 * Keeps view switching and keyboard focus moves in one place. view_mode_set records the old view
 * for the scene transition, closes any open board card, gives focus back, asks for a rebuild and
 * saves preferences. The remaining functions map views to a slide direction and to report names,
 * and turn navigation keys into stepper events.
 */
#include "varnel/views/common/view.h"

#include "ui/context.h"
#include "varnel/app/app.h"
#include "varnel/app/settings.h"
#include "varnel/views/board/board_card.h"

namespace varnel {

bool viewport_wide(const ui::Context* ctx) { return ctx->viewport.r - ctx->viewport.l >= list_wide_min; }

void task_pane_focus(App_State& state) {
  state.focus_pane = Focus_Pane::Tasks;
  state.reveal_selection = true;
  state.preview_focus_pending = false;
}

void focus_tasks(App_State& state) {
  if (state.view_mode == View_Mode::Board)
    board_focus_sync(state);
  else
    task_pane_focus(state);
}

void view_focus_return(App_State& state) {
  focus_tasks(state);
  state.rebuild = true;
}

// scene_from must be set before view_mode changes. Asking for the current mode changes, rebuilds
// and saves nothing.
bool view_mode_set(App_State& state, View_Mode mode) {
  if (mode == state.view_mode) return false;
  state.scene_from = state.view_mode;
  state.scene_pending = true;
  state.view_mode = mode;
  board_close(state);
  view_focus_return(state);
  preferences_save(state);
  return true;
}

int64_t scene_slide_between(View_Mode from, View_Mode to) {
  auto place = [](View_Mode m) {
    switch (m) {
      case View_Mode::Home: return 0;
      case View_Mode::Timeline: return 1;
      case View_Mode::List: return 2;
      case View_Mode::Board: return 3;
      case View_Mode::Plan: return 4;
    }
    return 0;
  };
  int a = place(from), b = place(to);
  // For example, List (place 2) to Plan (place 4) gives +8, and Plan to Home gives -8.
  return b > a ? 8 : b < a ? -8 : 0;
}

const char* view_mode_name(View_Mode mode) {
  switch (mode) {
    case View_Mode::List: return "list";
    case View_Mode::Board: return "board";
    case View_Mode::Home: return "home";
    case View_Mode::Plan: return "plan";
    case View_Mode::Timeline: return "timeline";
  }
  return "";
}

// Only the six listed keys are handled. The step travels as the number of a Value_Changed event
// with the element's id, and that element's own handler applies it.
bool stepper_key_down(ui::Element* element, ui::Key key) {
  int64_t step = 0;
  switch (key) {
    case ui::Key::Left: step = -2; break;
    case ui::Key::Right: step = 2; break;
    case ui::Key::Up: step = -1; break;
    case ui::Key::Down: step = 1; break;
    case ui::Key::Home: step = stepper_home; break;
    case ui::Key::End: step = stepper_end; break;
    default: return false;
  }
  ui::Frame_Event event;
  event.id = element->id;
  event.kind = ui::Frame_Event_Kind::Value_Changed;
  event.number = double(step);
  ui::context_emit(element->ctx, event);
  return true;
}

}  // namespace varnel
