#pragma once
// The skills dialog: an overlay of the main window where the user fetches
// the agent-skills pack, picks the agent whose skills folder receives it and
// starts the install. It shows the record of varnel/skills.h and calls its
// starts; the downloads themselves run on their workers.

#include <optional>
#include <string>
#include <string_view>

#include "ui/context.h"
#include "varnel/app/app.h"

namespace varnel {

inline constexpr std::string_view skills_picker_title = "Choose a skills folder";
inline constexpr int64_t skills_dialog_width = 440;

// Closes the other overlays, opens the dialog and starts the index download.
void skills_open(App_State& app);
// When the dialog is open or anything of it runs: closes it, lets go of the
// download and saves the settings. The index, result and error stay.
void skills_close(App_State& app);

// The drop-down's seven option texts, in the destination table's order.
std::string skills_dest_option(int choice, std::string_view custom);
// A pick in the drop-down: the custom option without a folder asks for the
// folder picker and keeps the current choice meanwhile.
void skills_dest_picked(App_State& app, int option);
// The main button's label and whether it can be pressed.
std::string_view skills_main_label(const Skills_State& state);
bool skills_main_enabled(const Skills_State& state);
// The line under the intro by phase; empty when there is none.
std::string skills_status_text(const Skills_State& state);

// Builds the dialog while it is open (or closing) and acts on its events.
void build_skills_dialog(ui::Context* ctx, App_State& app);

// Where the folder picker starts: the current destination.
std::string skills_picker_start(const App_State& app);
// The folder picker's answer, after the frame: nullopt when cancelled.
void skills_folder_answer(App_State& app, const std::optional<std::string>& path);

// Each frame: takes a finished download, checks or installs it, saves the
// settings after an install; true when something was taken (rebuild).
bool skills_frame_poll(App_State& app);

}  // namespace varnel
