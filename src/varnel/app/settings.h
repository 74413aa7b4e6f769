#pragma once
// The settings file: one JSON object that keeps the user's choices and the
// per-project memory from one run to the next. It is read once at start-up
// and rewritten whole, atomically, after every change of a persisted value.
// Reading is tolerant key by key: a value of the wrong type counts as
// missing for its own key only, and a file that is not a JSON object is
// kept aside, never overwritten.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ui/preferences.h"
#include "ui/theme.h"

namespace varnel {

struct App_State;
struct File_System;

// The settings folder on this system: "$XDG_CONFIG_HOME/Varnel" when that
// variable holds an absolute path, else "<home>/.config/Varnel"; empty when
// neither is known.
std::string settings_folder_for(std::string_view xdg_config_home, std::string_view home);
// The same from the environment (HOME, else the password database).
std::string settings_folder_default();

// Creates the folder, sets `preferences_path`, moves a settings file left in
// the legacy folder (empty: none), then reads the file.
void settings_folder_prepare(App_State& state, const std::string& folder, const std::string& legacy_folder);
void preferences_load(App_State& state);
// Rewrites the file from the record; false when nothing was written. With a
// `settings_writer` in the state the file is handed to it and written on its
// thread (true: queued; a failure is reported from there).
bool preferences_save(App_State& state);
// Replaces the file by a complete new one: a temporary file beside it,
// synced, renamed over it, and the folder synced. On failure before the
// rename the old file is untouched and the temporary file is gone. Returns
// the error text, empty on success.
std::string settings_file_write(File_System& fs, const std::string& path, std::string_view bytes);
// The encoded file as `preferences_save` writes it.
std::string preferences_encode(const App_State& state);
// A stored palette id in the current naming; empty when the palette is gone.
std::string_view palette_id_migrate(std::string_view id);
// The two hand-made default palettes, offered before the toolkit's catalogue.
std::span<const ui::Theme_Entry> default_palette_entries();
// Records the window's placement and saves once it has been still for
// 400 ms (at once with `force`); returns the milliseconds until it wants to
// be called again, or -1.
int64_t placement_settle(App_State& state, const ui::Workspace_Window_Placement& placement, bool changed, bool force);

inline constexpr int64_t placement_settle_ns = 400'000'000;
// The `stale_hours` choices of the settings page.
inline constexpr int64_t stale_hour_steps[] = {1, 2, 3, 4, 6, 8, 12, 24, 48};

}  // namespace varnel
