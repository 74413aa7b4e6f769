#pragma once
// The settings page: its tabs and option lists, the indices its controls
// show, re-derived from the application state before each build, what a
// change of each control writes back (saving at once), and the page's
// elements built from these (settings_view.cpp).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/context.h"
#include "ui/element.h"
#include "varnel/app/app.h"
#include "varnel/app/settings.h"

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

// A labelled switch; Space, Enter and a click flip the value and report
// Toggled with the new one. The value must outlive the pass's dispatch.
struct Status_Toggle {
  ui::Element element;  // struct_name "Status_Toggle"
  std::string_view label;
  bool* value = nullptr;
};
Status_Toggle* status_toggle_make(ui::Element* parent, std::string_view key, std::string_view label, bool* value);

// The tab row, the tab group with its sliding indicator and the description
// of the current tab.
void settings_tabs_make(ui::Element* parent, App_State& state);

// Built every pass; shows while `settings_open` is set. After the page
// closed through "About Varnel" it opens the about box.
void build_settings(ui::Context* ctx, App_State& state);

}  // namespace varnel
