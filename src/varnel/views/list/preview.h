#pragma once
// The preview pane beside the task list: the selected task's text, and a
// second tab with a linked reference file. Also the item menu, the one
// context menu of a task or a project, with its copy, move, mark and
// archive commands.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/context.h"
#include "ui/scroll.h"
#include "varnel/app/preview_state.h"

namespace varnel {

struct App_State;
struct Project;
struct Task;

// The preview pane on the right of the list split; returns its task scroll
// view. Wide windows only.
ui::Element* preview_pane_make(ui::Element* split, App_State& state);
// Fills the "content" panel with the task as a document: number, title,
// properties, connections and its Markdown body.
void preview_content_build(ui::Element* content, App_State& state, const Project& project, const Task& task,
                           ui::Scroll_View* scroll);

// The mouse-down receiver of what opens the item menu on a right press:
// reports Context_Menu_Requested at the pointer and leaves the press
// unhandled; any other button is not taken either.
bool item_menu_press(ui::Element* e, ui::Mouse_Button button);

// The item menu's entries as keys and labels, in order, for the menu as
// it stands; empty when its task or project is gone.
struct Item_Menu_Entry {
  std::string key, label;
};
std::vector<Item_Menu_Entry> item_menu_entries(const App_State& state);
// Built among the overlays every pass; nothing while closed.
void item_menu_make(ui::Context* ctx, App_State& state);

}  // namespace varnel
