#pragma once
// The program's start: where it runs (a developer checkout or an installed
// program), where its settings live, the one App_State, the discovery and
// the initial selection; then exactly one mode (a snapshot, a benchmark or
// the window) and the teardown. Failures print one line beginning with the
// product name and end the process with exit code 1.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "native/system_fonts.h"
#include "renderer/renderer.h"
#include "ui/context.h"
#include "varnel/shell/app_loop.h"

namespace varnel {

struct App_State;

// Has the renderer start its drawing threads with large pages asked for
// under their heaps (see heap_pages.h), as under the store's loading
// threads: they allocate the first frame's glyph and shape images.
void renderer_threads_on_large_pages(renderer::Context* r);

enum class Run_Mode : uint8_t { Window = 0, Snapshot = 1, Bench = 2 };
// The mode chosen by the first argument after the program path.
Run_Mode run_mode_of(std::span<const std::string> args);

// True when `folder` holds a regular "project.json" whose "name" is "Varnel":
// the checkout this program was built in.
bool is_checkout(const std::string& folder);

// Where the settings are read from.
struct Settings_Place {
  std::string folder;         // created and used by the window
  std::string legacy_folder;  // a settings file there moves into `folder`
  std::string file;           // the file itself, set directly (demo); empty: folder/settings.json
};
Settings_Place settings_place(bool checkout, bool demo, std::string_view xdg_config_home, std::string_view home);

// A saved zoom as the window opens with it: to the nearest tenth, within
// 0.7..2.0, two decimals; 0 when nothing is saved.
float zoom_normalize(float zoom);
// Puts the saved zoom and motion mode into a fresh context.
void zoom_restore(ui::Context* ctx, App_State& state);

// The project and task shown first: the remembered project, else the first
// with an open task, else the first.
void initial_selection(App_State& state);

// A whole file mapped read-only; empty when it could not be mapped. Moves,
// never copies; unmaps when it ends.
struct Mapped_File {
  const uint8_t* data = nullptr;
  size_t size = 0;

  Mapped_File() = default;
  Mapped_File(Mapped_File&& other) noexcept;
  Mapped_File& operator=(Mapped_File&& other) noexcept;
  ~Mapped_File();
  std::span<const uint8_t> bytes() const { return {data, size}; }
};
Mapped_File map_file(const char* path);

// Fonts for what the embedded ones lack: the desktop's, in the user's order
// of preference, each file mapped once, when text first needs it. Mapped
// rather than read: a collection of some twenty megabytes, of which a window
// draws a few glyphs, would otherwise be copied page by page.
struct Fallback_Fonts {
  native::System_Fonts_Ptr system;
  std::map<std::string, Mapped_File> files;  // by path
};
// The renderer's finder over `fonts`, which must outlive it.
renderer::Fallback_Finder fallback_finder(Fallback_Fonts& fonts);

// What the program is made of beyond start-up: the main window's build, the
// command and shortcut tables, and the what's-new check run when the window
// opens. Null members do nothing.
struct Program {
  Build_Ui build = nullptr;
  const Shell_Tables* tables = nullptr;
  void (*whats_new_start)(App_State& state) = nullptr;
};

// The whole program; returns the exit code.
int varnel_main(int argc, char** argv, const Program& program);

}  // namespace varnel
