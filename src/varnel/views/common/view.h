#pragma once
// Switching the main window's view: every way of changing it goes through
// `view_mode_set`, which prepares the scene transition, puts the keyboard
// focus where the new view wants it and saves the settings. Also the arrow
// key receiver that list-like views use to step through their items.

#include <cstdint>

#include "ui/element.h"

namespace varnel {

struct App_State;
enum class View_Mode : uint8_t;

// Windows at least this wide show the preview beside the list; narrower
// ones open a task as a board card.
inline constexpr int64_t list_wide_min = 688;
bool viewport_wide(const ui::Context* ctx);

// The keyboard focus goes to the task pane with the selection revealed; the
// preview does not take it.
void task_pane_focus(App_State& state);
// The focus move of an unchanged view switch and of "Go to Tasks": the
// board's focused card in the Board view, else the task pane.
void focus_tasks(App_State& state);
// Gives the keyboard back to the view shown (focus_tasks) and rebuilds.
void view_focus_return(App_State& state);
// True when the view changed.
bool view_mode_set(App_State& state, View_Mode mode);

// The horizontal slide of the scene transition from one view to another:
// +8 when the new view lies to the right in the order Home, Timeline, List,
// Board, Plan, -8 when to the left, 0 for the same view.
int64_t scene_slide_between(View_Mode from, View_Mode to);

// The view's name in the benchmarks' reports: "list", "board", ...
const char* view_mode_name(View_Mode mode);

// Steps sent by `stepper_key_down` as the number of a Value_Changed event.
inline constexpr int64_t stepper_home = -1000000;
inline constexpr int64_t stepper_end = 1000000;
// Left/Right -2/+2, Up/Down -1/+1, Home/End; other keys bubble on.
bool stepper_key_down(ui::Element* element, ui::Key key);

}  // namespace varnel
