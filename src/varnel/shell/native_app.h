#pragma once
// The glue between the window layer and the toolkit: the record the window
// carries as its user pointer, the input callback that turns native events
// into toolkit input, the frame callback that runs one frame, and the window
// mode itself. The window layer knows nothing of the toolkit; everything
// here runs on the UI thread but `native_wake`.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/native_window.h"
#include "renderer/renderer.h"
#include "renderer/surface.h"
#include "ui/context.h"
#include "ui/input.h"
#include "varnel/shell/app_loop.h"
#include "varnel/shell/view_warm.h"

namespace varnel {

struct App_State;

// What a built frame's picture depended on besides the application state and
// the UI context: the window, the zoom and the wall clock. A later frame in
// which nothing happened and all of this reads the same would paint the same
// picture, so it keeps the one on screen instead of building it again.
struct Frame_Mark {
  bool settled = false;  // the frame wanted no further frame and rasterised fine
  int32_t width = 0, height = 0;
  double scale = 0;
  uint8_t fullscreen = 0, maximized = 0, visible = 0;
  int32_t theme = 0;
  float zoom = 0;
  int64_t built_ns = 0;       // the wall clock when it was built
  int64_t due_ns = INT64_MAX;  // when a text it shows from the wall clock changes
};

// Whether a frame may keep the last built picture: `quiet` (no input, no
// reload, no job result, no queued request), no blinking caret, the last
// built frame settled, the same window and zoom, and the wall clock neither
// past a text's change nor set back.
bool frame_keeps_picture(const Frame_Mark& mark, const Native_Window_State& ws, float zoom, int64_t now_ns, bool quiet,
                         bool caret);

struct Native_App {
  App_State* state = nullptr;
  Native_Window* window = nullptr;
  std::unique_ptr<renderer::Context> renderer;
  std::unique_ptr<renderer::Frame> frame;
  std::unique_ptr<renderer::Surface> surface;
  ui::Context ui;
  float scale = 1;
  bool running = true;
  ui::Cursor cursor = ui::Cursor::Arrow;
  std::string title;
  std::vector<ui::Input_Event> input;
  std::vector<std::string> dropped;
  Native_Window_State window_state{};
  Frame_Mark mark;
  Build_Ui build = nullptr;
  View_Warm warm;  // the views not shown, passed through while idle
  // Folder pickers; tests put in their own. Null: the window layer's. Sets
  // `outcome` to a Native_Pick.
  char* (*choose_folder)(Native_Window* window, const char* title, const char* initial, int32_t* outcome) = nullptr;
};

std::optional<ui::Key> native_key_map(int32_t code);
void app_input(void* app, const Native_Event* event);
int32_t app_frame(void* app, const Native_Window_State* ws);
// The end of a presented frame: runs the project folder picker, else the
// skills folder picker, when one was asked for; true when one ran. A desktop
// without a picker leaves a status message saying so.
bool folder_pickers_run(Native_App& app);

struct Pixel_Rect {
  int32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Pixel_Rect&) const = default;
};
// A rectangle in UI units as logical window pixels at `scale` (the zoom).
Pixel_Rect frame_rect_pixels(ui::Rect rect, float scale);

// The delay of the next frame: 16 ms from the frame's start while the window
// is visible and the UI still animates, else the earlier of the caret's next
// change and the placement save, at most 750 ms.
inline constexpr int64_t idle_frame_ms = 750;
int64_t next_frame_delay(bool visible, bool animating, int64_t elapsed_ms, int64_t caret_ms, int64_t placement_ms);

// The device surface for a window of `width` x `height` logical pixels at
// the window layer's scale.
struct Surface_Size {
  int64_t w = 1, h = 1;
  float scale = 1;
};
Surface_Size surface_size_for(int32_t width, int32_t height, double scale);

// "Varnel - <project>" with the selected project, else "Varnel".
std::string window_title(const App_State& state);

// The adapters handed to the UI context, the state and the background jobs.
bool native_clipboard_set(void* user, std::string_view text);
std::string native_clipboard_get(void* user);
bool native_reveal_path(void* user, std::string_view path);
void native_wake(void* user);
void window_command(void* user, ui::Window_Button_Kind kind);

// Opens the window and runs until it closes. False when the window could not
// be opened (the message is printed). `store_ready` puts the store in place:
// it runs once the window exists (or failed to), before anything reads the
// store, so that a load still under way overlaps the window's opening.
bool run_native(App_State& state, Build_Ui build, renderer::Fallback_Finder fallbacks,
                void (*whats_new_start)(App_State& state) = nullptr,
                const std::function<void()>& store_ready = {});

inline constexpr int64_t title_strip_height = 34;

}  // namespace varnel
