// The window's sizing, placement and scheduling rules, kept apart from SDL so
// that they can be checked as tables.
#pragma once

#include "native/native_window.h"

#include <optional>
#include <string_view>

namespace native {

// The smallest client area the user can size the window to, logical pixels.
constexpr int32_t min_client_width = 760;
constexpr int32_t min_client_height = 520;

struct Size_I {
    int32_t width = 0, height = 0;
};

struct Rect_I {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// The logical client size to open at: a saved placement grown to the minimum,
// else the block's width and height unchanged.
Size_I initial_client_size(const Native_Window_State& state);

// A window's device size and its smallest device size on one screen.
struct Window_Fit {
    Size_I size, minimum;
};

// The device size of a logical client size at `scale`, and the minimum size,
// both kept within the screen's work area in device pixels: a size saved on
// a larger screen, or the default at a high scale, never opens with its
// edges and buttons off the screen. An empty work area clamps nothing.
Window_Fit window_fit(Size_I client, double scale, const Rect_I& work);

// Where a window of the given device size whose client corner was saved at
// (x, y) opens inside the work area: the right and bottom limits first, so a
// window larger than the work area sticks to its left and top.
Rect_I placement_clamp(const Rect_I& work, int32_t x, int32_t y, int32_t width, int32_t height);

// Device pixels to whole logical pixels, to the nearest.
int32_t to_logical(int32_t device, double scale);
// Logical pixels to device pixels, rounded.
int32_t to_device(int32_t logical, double scale);

// The scale for a DPI: DPI / 96, or 1 when the DPI is not positive.
double scale_from_dpi(double dpi);
// The value of "Xft.dpi" in an X resource string, when it has a usable one.
std::optional<double> xft_dpi(std::string_view resources);

// What a frame callback's result asks for.
struct Frame_Delay {
    enum class Kind { Quit, Timer, None };
    Kind kind = Kind::None;
    int32_t milliseconds = 0;
};
Frame_Delay frame_delay(int32_t result);

}  // namespace native
