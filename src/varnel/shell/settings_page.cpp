/*
 * Keeps the settings controls and the application state in step. settings_choices_refresh copies
 * the real values into the indices the controls show before each build. Each *_choose or *_set
 * call clamps the picked index, writes the real value and goes through changed(), which marks a
 * rebuild and saves the preferences at once. Board width is mapped through width_order because the
 * select lists the widths in a different order from the enumeration. The appearance calls keep the
 * manual appearance copied from the system while following it.
 */
#include "varnel/shell/settings_page.h"

#include <algorithm>
#include <iterator>

#include "varnel/app/settings.h"
#include "varnel/views/common/theme_apply.h"

namespace varnel {

const std::array<Settings_Tab_Row, 3> settings_tabs = {{
    {"folders", "Folders", "Where Varnel looks for projects: a folder of projects, or one project kept elsewhere."},
    {"appearance", "Appearance", "How Varnel looks and moves, in light and dark."},
    {"general", "General", "How Varnel reads and shows your tasks."},
}};

namespace {

// Select index to enumerator; board_width_index and board_width_at invert each other over 0..3.
constexpr Board_Width width_order[] = {Board_Width::Narrow, Board_Width::Normal, Board_Width::Wide, Board_Width::Fit};

// Unknown is shown as Light, so the manual appearance copied from this is never Unknown.
ui::System_Appearance shown_system(const App_State& state) {
  return state.system_appearance == ui::System_Appearance::Unknown ? ui::System_Appearance::Light
                                                                   : state.system_appearance;
}

// Every control change ends here: the next pass rebuilds and the preferences are written straight
// away.
void changed(App_State& state) {
  state.rebuild = true;
  preferences_save(state);
}

}  // namespace

std::string stale_option_text(int64_t hours) {
  return std::to_string(hours) + " " + (hours == 1 ? "hour" : "hours");
}

int64_t board_width_index(Board_Width width) {
  for (int64_t i = 0; i < 4; ++i)
    if (width_order[i] == width) return i;
  // A width not in width_order falls back to index 1, Normal.
  return 1;
}
// Out-of-range indices clamp, so -1 gives Narrow and 7 gives Fit.
Board_Width board_width_at(int64_t index) { return width_order[std::clamp<int64_t>(index, 0, 3)]; }

void settings_choices_refresh(App_State& state) {
  ui::Appearance_Preferences& a = state.appearance;
  if (a.follow_system) a.manual_appearance = shown_system(state);
  // Radio index from the flags: following gives 0, a manual Dark gives 2, and any other manual
  // value gives 1.
  a.appearance_choice = a.follow_system ? 0 : (a.manual_appearance == ui::System_Appearance::Dark ? 2 : 1);
  // The enumerator is used as the select index directly, so the option list must follow the
  // enumeration's order.
  state.value_colors_choice = int64_t(state.value_colors);
  if (state.stale_hours < 1) {
    // The reset writes both the index and the hours here rather than searching the step table.
    state.stale_choice = 3;
    state.stale_hours = 4;
  } else {
    // An hour count not among the steps leaves stale_choice unchanged; if a count repeats, the
    // last matching step wins.
    for (size_t i = 0; i < std::size(stale_hour_steps); ++i)
      if (stale_hour_steps[i] == state.stale_hours) state.stale_choice = int64_t(i);
  }
  state.date_choice = int64_t(state.date_format);
}

void settings_appearance_choose(ui::Context* ctx, App_State& state, int64_t choice) {
  ui::Appearance_Preferences& a = state.appearance;
  // An index outside 0..2 turns following off, leaves manual_appearance as it was and is clamped
  // below, so 5 shows as 2 (Dark) whatever is stored.
  a.follow_system = choice == 0;
  if (choice == 1) a.manual_appearance = ui::System_Appearance::Light;
  if (choice == 2) a.manual_appearance = ui::System_Appearance::Dark;
  if (choice == 0) a.manual_appearance = shown_system(state);
  a.appearance_choice = std::clamp<int64_t>(choice, 0, 2);
  // With no context only the state and the saved file change; the theme is not applied here.
  if (ctx) appearance_apply(ctx, state);
  changed(state);
}

void settings_value_colors_choose(App_State& state, int64_t index) {
  state.value_colors = Value_Colors(std::clamp<int64_t>(index, 0, 2));
  state.value_colors_choice = int64_t(state.value_colors);
  changed(state);
}

void settings_motion_choose(ui::Context* ctx, App_State& state, int64_t index) {
  state.motion_mode = ui::Motion_Mode(std::clamp<int64_t>(index, 0, 3));
  // The context's motion mode is updated alongside the state so animations use the new speed.
  if (ctx) ctx->motion_mode = state.motion_mode;
  changed(state);
}

void settings_board_width_choose(App_State& state, int64_t index) {
  state.board.width = board_width_at(index);
  changed(state);
}

void settings_stale_choose(App_State& state, int64_t index) {
  // Clamped to the step table, so any index reads a real entry of stale_hour_steps.
  state.stale_choice = std::clamp<int64_t>(index, 0, int64_t(std::size(stale_hour_steps)) - 1);
  state.stale_hours = stale_hour_steps[size_t(state.stale_choice)];
  changed(state);
}

void settings_date_format_choose(App_State& state, int64_t index) {
  state.date_format = Date_Format(std::clamp<int64_t>(index, 0, 2));
  state.date_choice = int64_t(state.date_format);
  changed(state);
}

void settings_update_check_set(App_State& state, bool check) {
  state.update_check_disabled = !check;
  changed(state);
}

void settings_page_close(App_State& state) {
  state.settings_open = false;
  // The typed folder is only flagged here; this is the same flag that submitting the field sets.
  state.tasks_folder_pending = true;
}

}  // namespace varnel
