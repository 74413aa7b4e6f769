#pragma once
// The command table of the menu bar and the procedure that runs the queued
// commands. Picking an item only queues its command in `menu_pending`; the
// frame callback and the apply loop run the queue outside the build pass.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "ui/context.h"
#include "ui/menu_bar.h"
#include "varnel/app/app.h"
#include "varnel/shell/keyboard.h"

namespace varnel {

enum class Menu_Command : uint16_t {
  About = 0, Settings = 1, Open_Project = 2, Choose_Folder = 3, Reveal_Task = 4, Copy_Task_Path = 5,
  Copy_Task = 6, Copy_Full_Task = 7, Find = 8, View_List = 9, View_Board = 10, Zoom_In = 11,
  Zoom_Out = 12, Zoom_Reset = 13, Go_Tasks = 14, Go_Preview = 15, Move_Proposed = 16, Move_Ready = 17,
  Move_In_Progress = 18, Move_Done = 19, Move_Canceled = 20, Clear_Running = 21, Archive_Task = 22,
  Archive_Closed = 23, Collapse_Column = 24, Expand_Columns = 25, View_Home = 26, Filter_Tasks = 27,
  Clear_Filter = 28, Sort_Board_Order = 29, Sort_ID = 30, Sort_Hardness = 31, Sort_Created = 32,
  Sort_Started = 33, Sort_Area = 34, Sort_Reverse = 35, Pick_Task = 36, Copy_Start_Command = 37,
  Copy_Prompt = 38, Select_All_Tasks = 39, Show_Task = 40, Show_Reference = 41, Shortcut_Sheet = 42,
  View_Plan = 43, Group_Readiness = 44, View_Timeline = 45, Menu_Bar = 46, Get_Skills = 47, Quit = 48,
};
inline constexpr int menu_command_count = 49;

struct Command_Row {
  std::string_view menu;
  std::string_view label;
  Menu_Command command;
  bool separator = false;  // not drawn before a menu's first item
  bool quit = false;
  bool check = false;
};

// The 49 rows in menu order: menus appear in the order of their first row.
extern const std::array<Command_Row, menu_command_count> command_table;
// The shortcut whose keys a menu shows beside each command, by command value.
extern const std::array<Shortcut_Id, menu_command_count> command_shortcuts;

// The command table as the menu bar's rows, each with its shortcut's first chord.
std::span<const ui::menu_bar::Row> menu_bar_rows();
// Builds the menu bar; a chosen item queues its command in `menu_pending`.
void build_menu_bar(ui::Context* ctx, App_State& state);

// Runs every queued command in order, asks for a rebuild after each and
// empties the queue. `ctx` may be null (no zoom, no clipboard).
void menu_command_run(ui::Context* ctx, App_State& state);
// Runs one command.
void menu_command(ui::Context* ctx, App_State& state, Menu_Command command);

// The zoom one step in or out (0.1, within 0.7 to 2.0, to hundredths).
float zoom_step(float zoom, bool in);

// Switches the view; switching to the view already shown moves the focus to
// its tasks instead.
void view_switch(App_State& state, View_Mode mode);
// Toggles the board between status and readiness columns.
void board_group_toggle(App_State& state);
// Regroups the board's columns; the cards glide to their new places and the
// choice is saved.
void board_group_set(App_State& state, Board_Group group);
// Opens the settings page, closing what it replaces.
void settings_page_open(App_State& state);
// Opens the about box on its main page.
void about_open(App_State& state);
// Opens the shortcut sheet, closing what it replaces.
void shortcut_sheet_open(App_State& state);

}  // namespace varnel
