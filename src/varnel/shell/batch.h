#pragma once
// The off-screen modes: the snapshot, which renders the main window into a
// bitmap file, and the benchmarks, which print their figures. They run after
// the whole start-up on what it discovered, need no display, and end with the
// same teardown as the window. They read the settings but never write them.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "renderer/renderer.h"
#include "renderer/surface.h"
#include "ui/context.h"
#include "varnel/app/app.h"
#include "varnel/shell/app_loop.h"

namespace varnel {

// Where the renderer finds fonts for what the embedded ones lack.
using Font_Fallbacks = renderer::Fallback_Finder;

struct Snapshot_Mode {
  std::string_view arg;
  View_Mode view = View_Mode::List;
  bool dark = false;
  int64_t width = 1280;
  bool empty = false;
};
inline constexpr int64_t snapshot_height = 760;
inline constexpr std::string_view snapshot_path = "target/varnel-snapshot.bmp";

// The snapshot mode an argument names exactly; null for any other text.
const Snapshot_Mode* snapshot_mode_find(std::string_view arg);
// A scale argument that reads completely as a number in 0.5..8.
std::optional<float> scale_arg(std::string_view arg);
// The snapshot's scale argument: used when it reads completely as a number in 0.5..8,
// else 1.
float snapshot_scale(std::string_view arg);
// The image's pixel size: each side times the scale, rounded up.
struct Pixel_Size {
  int64_t w = 0, h = 0;
  bool operator==(const Pixel_Size&) const = default;
};
Pixel_Size snapshot_pixels(int64_t width, float scale);

// The window's drawing without a window: a renderer, a pixel surface, a
// frame record and a UI context of its own. The snapshot and the benchmarks
// run the window's frame on it; it is released in the window's order (frame
// record, UI context, surface, renderer).
struct Headless {
  renderer::Context renderer;
  std::unique_ptr<renderer::Surface> surface;
  renderer::Frame frame;
  ui::Context ctx;
  bool renderer_ready = false;
  bool ctx_ready = false;

  Headless() = default;
  Headless(const Headless&) = delete;
  Headless& operator=(const Headless&) = delete;
  ~Headless();
};
// Prepares `h` with the embedded fonts, `fallbacks` and `threads` rendering
// threads at `scale`; a surface of `pixels` when it is not empty. False when
// the renderer or the surface could not be made (what was made is released
// with `h`).
bool headless_open(Headless& h, Font_Fallbacks fallbacks, int32_t threads, float scale, const Pixel_Size& pixels);

// Renders three frames off-screen and writes the bitmap; false (with the
// message printed) when it could not.
bool write_snapshot(App_State& state, std::span<const std::string> args, Font_Fallbacks fallbacks, Build_Ui build);

// ---- benchmarks

enum class Bench_Mode : uint8_t { Scroll = 0, Views = 1, Close = 2, Search = 3 };
const Bench_Mode* bench_mode_find(std::string_view arg);

// The size arguments of the views and close benchmarks.
struct Bench_Size {
  int64_t width = 1280;
  int64_t height = 760;
  float scale = 2;
};
Bench_Size bench_size_args(std::span<const std::string> args);

struct Frame_Timing {
  int64_t build = 0, paint = 0, compose = 0;  // nanoseconds
  int64_t total() const { return build + paint + compose; }
};
struct Bench_Stat {
  int64_t sum = 0, peak = 0;  // nanoseconds
  void add(int64_t ns) {
    sum += ns;
    if (ns > peak) peak = ns;
  }
};
// One frame as the window draws it (build-and-apply with the input, paint,
// raster into the surface), timed; the snapshot and every benchmark frame
// run it. `last` receives what build-and-apply returned (the reader's
// scroll view, or null).
Frame_Timing one(ui::Context* ctx, App_State& state, renderer::Context* r, renderer::Frame* frame,
                 renderer::Surface* surface, ui::Rect viewport, Build_Ui build,
                 std::span<const ui::Input_Event> input = {}, ui::Element** last = nullptr);
Frame_Timing one(Headless& h, App_State& state, ui::Rect viewport, Build_Ui build,
                 std::span<const ui::Input_Event> input = {}, ui::Element** last = nullptr);
std::string bench_row_text(std::string_view label, const Bench_Stat& stat, int64_t runs);
std::string bench_frame_text(std::string_view label, const Frame_Timing& timing);
void bench_row_print(std::string_view label, const Bench_Stat& stat, int64_t runs);
void bench_frame_print(std::string_view label, const Frame_Timing& timing);

// "%q" of a text: in double quotes, with quotes, backslashes and control
// bytes escaped.
std::string bench_quoted(std::string_view text);
// The search rows' label: the quoted query padded to 21 characters (a longer
// one is not cut), then the number found.
std::string bench_search_label(std::string_view query, size_t found);

// Closes one task in memory for the close benchmark: the selected task when
// it is open, else the first open task of the selected project, becomes
// "done" in place, where it stands in the snapshot, and the move animation
// notes the change as the apply step does after a real close. The selection
// stays on it, so that every pass closes the same task; the task file is not
// written. Nothing when the project has no open task.
struct Closed_Task {
  std::string label;
  uint64_t key = 0;  // its move key
};
std::optional<Closed_Task> close_one(App_State& state);

// Runs the benchmark the first argument names; false (with its failure
// line printed) when it could not run.
bool run_bench(App_State& state, std::span<const std::string> args, Font_Fallbacks fallbacks, Build_Ui build);

}  // namespace varnel
