#pragma once
// The settings page's model: its tabs and option lists, the indices its
// controls show, re-derived from the application state before each build,
// and what a change of each control writes back (saving at once). The
// page's elements are built from these.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/context.h"
#include "varnel/app.h"
#include "varnel/settings.h"

namespace varnel {

struct Settings_Tab_Row {
  std::string_view key;
  std::string_view label;
  std::string_view description;
};
extern const std::array<Settings_Tab_Row, 3> settings_tabs;

// "1 hour", "2 hours", ...
std::string stale_option_text(int64_t hours);

// The Kanban width select lists Narrow, Normal, Wide, Fit, an order that
// differs from the enumeration's.
int64_t board_width_index(Board_Width width);
Board_Width board_width_at(int64_t index);

// Refreshes the indices the controls show from the real values; a stale
// time below one hour (from an old file) becomes 4 hours.
void settings_choices_refresh(App_State& state);

// The appearance radio group: 0 follows the system, 1 light, 2 dark. While
// following, the manual appearance tracks the system's (Light when unknown)
// so that leaving "System" keeps what is shown.
void settings_appearance_choose(ui::Context* ctx, App_State& state, int64_t choice);
void settings_value_colors_choose(App_State& state, int64_t index);
void settings_motion_choose(ui::Context* ctx, App_State& state, int64_t index);
void settings_board_width_choose(App_State& state, int64_t index);
void settings_stale_choose(App_State& state, int64_t index);
void settings_date_format_choose(App_State& state, int64_t index);
void settings_update_check_set(App_State& state, bool check);

// Closing the page (Done, Escape, the about button) applies a typed tasks
// folder after the pass.
void settings_page_close(App_State& state);

}  // namespace varnel
