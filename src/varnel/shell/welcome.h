#pragma once
// The welcome page, shown in place of the views while no project has a task
// or a status list of its own: how to get the agent skills, how to add the
// folders that hold the projects, a sample task file, and where the program
// looked. The same file makes the empty-project hint and the command chip
// that copies an agent command.

#include <cstdint>
#include <string_view>

#include "ui/box.h"
#include "ui/element.h"
#include "ui/paint.h"
#include "ui/scroll.h"
#include "varnel/views/common/paint_helpers.h"
#include "varnel/views/common/panes.h"

namespace varnel {

struct App_State;
struct Project;

struct Welcome {
  ui::Element element;  // struct_name "Welcome"
  ui::Element* pane = nullptr;
  ui::Element* content = nullptr;
};

// No project has a task outside its archive or a status list of its own.
bool welcome_due(const App_State& state);
void build_welcome(ui::Context* ctx, App_State& state, ui::Element* parent);
// "<tasks folder>/", the configured one or "docs/tasks"; in the frame arena.
std::string_view tasks_folder_label(ui::Context* ctx, const App_State& state);
void welcome_pane_layout(ui::Element* e);
ui::Box* sample_make(ui::Element* parent, std::string_view key);
void project_empty_hint(ui::Element* parent, App_State& state, const Project& project);
void copy_chip(ui::Element* parent, App_State& state, std::string_view command);

// Without a folder picker: the status line's room holds a few words, the
// pages with an add button (this one and the settings' Folders page) show
// the whole sentence beside it.
inline constexpr std::string_view no_folder_picker_status = "No folder picker";
inline constexpr std::string_view no_folder_picker_text =
    "No folder picker is available; drop a folder on the window instead.";

inline constexpr std::string_view sample_task_lines[] = {
    "---",
    "{",
    "  \"id\": 1,",
    "  \"title\": \"Add a dark theme\",",
    "  \"status\": \"ready\",",
    "  \"hardness\": \"easy\"",
    "}",
    "---",
    "## Outcome",
    "",
    "The app follows the system's dark mode.",
};

}  // namespace varnel
