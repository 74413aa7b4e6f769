#pragma once
// The title strip at the top of the window: the way home, the command
// centre, the action buttons and the window buttons; the rectangles of its
// controls become the title bar's clickable holes. Also the toolbar of the
// Home and Timeline views and the strip's painters.

#include <cstdint>

#include "ui/box.h"
#include "ui/context.h"
#include "ui/paint.h"
#include "varnel/shell/title_pieces.h"

namespace varnel {

struct App_State;

// The hole slots of `App_State::title_holes`.
enum class Title_Hole : uint8_t {
  Command_Center = 0, Home = 1, Project = 2, List = 3, Board = 4, Plan = 5, Search = 6, Filter = 7,
  Group = 8, Pick = 9, Help = 10, Settings = 11, Goal = 12, Update = 13,
};
inline constexpr int title_hole_count = 14;

inline constexpr int64_t title_height_default = 34;

// The command centre's width for a viewport width: 80 up to 690, 248 from 858.
int64_t command_center_width(int64_t viewport_width);

// Builds the strip under `shell`; without content only the command centre,
// the product name, the update button, settings and the window buttons.
Window_Title* title_strip_make(ui::Element* shell, App_State& state, int64_t height, bool content);
// The toolbar of the Home and Timeline views: the switch between them and,
// in Home, the totals of all projects. The timeline adds its controls to it.
ui::Element* home_toolbar_make(ui::Element* shell, App_State& state);

// What "group" does when pressed, as a table of the view and the grouping.
void group_button_press(App_State& state);

// ---- Painters ----
void title_center_paint(ui::Element* e, const ui::Painter& painter);
void search_icon_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx);
void filter_icon_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx);
void group_icon_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx);
void pick_icon_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx);
void help_icon_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx);
void settings_icon_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx);
void home_switch_paint(ui::Element* e, const ui::Painter& painter);
void home_totals_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx);

}  // namespace varnel
