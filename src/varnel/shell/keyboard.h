#pragma once
// The keyboard shortcut table: keys, the label the shortcut sheet shows,
// the sheet's scope and the action. The apply loop binds every row with an
// action as a global chord; rows without one document keys that lists, the
// board, the plan or the toolkit handle themselves.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/context.h"
#include "ui/shortcut.h"
#include "varnel/app/app.h"
#include "varnel/shell/app_loop.h"

namespace varnel {

struct App_State;

enum class Shortcut_Id : uint8_t {
  None = 0, View_Home = 1, View_List = 2, View_Board = 3, View_Plan = 4, View_Timeline = 5, Find = 6,
  Open_Project = 7, Pick_Task = 8, Filter_Row = 9, Shortcut_Sheet = 10, Step_Items = 11, Step_Panes = 12,
  First_Last = 13, Open_Item = 14, Back_Out = 15, Show_Task = 16, Show_Reference = 17, Group_Readiness = 18,
  Open_Card = 19, Step_Cards = 20, Move_Card = 21, Timeline_Toggle = 22, Timeline_Earlier = 23,
  Timeline_Later = 24, Timeline_Zoom_Out = 25, Timeline_Zoom_In = 26, Plan_Chain = 27, Plan_Toggle = 28,
  Copy_Task = 29, Copy_Start_Command = 30, Copy_Prompt = 31, Copy_Full_Task = 32, Select_All = 33,
  Settings = 34, Zoom_In = 35, Zoom_Out = 36, Zoom_Reset = 37, Quit = 38,
};

enum class Shortcut_Scope : uint8_t {
  Views = 0, Copy = 1, Window = 2, Title_Strip = 3, Move_Around = 4, List = 5, Kanban = 6, Timeline = 7, Plan = 8,
};
inline constexpr int shortcut_scope_count = 9;
std::string_view shortcut_scope_title(Shortcut_Scope scope);
std::string_view shortcut_scope_name(Shortcut_Scope scope);  // the member name, "Title_Strip"

// The shortcut rows with their sheet label and scope; row 0 is empty.
struct Shortcut_Doc {
  std::string_view label;
  Shortcut_Scope scope = Shortcut_Scope::Views;
};
extern const Shortcut_Row shortcut_rows[shortcut_count];
extern const Shortcut_Doc shortcut_docs[shortcut_count];

// The chords of a keys text: space-separated chords of "+"-joined parts,
// modifiers first and the key last; a chord that does not parse is dropped.
std::vector<ui::Key_Chord> shortcut_chords(std::string_view keys);
// The keys of a row as shown in menus, tooltips and the sheet.
std::string shortcut_text(Shortcut_Id id);

// Whether the element with the keyboard focus lies inside the preview pane.
bool focus_in_preview(const ui::Context* ctx, const App_State& state);
// Shows the Task or Reference tab of the List view's preview while a
// reference is open and no overlay is; the focus follows when it was in the
// pane. False, changing nothing, when the tabs are not there.
bool preview_tab_show(ui::Context* ctx, App_State& state, Preview_Tab want);
// Whether the element with the keyboard focus takes typed text.
bool text_input_focused(const ui::Context* ctx);

// The tables the loop runs: this shortcut table, its chord parser and the
// menu command runner.
const Shell_Tables& shell_tables();

}  // namespace varnel
