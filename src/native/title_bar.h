// The custom title bar: the application draws its own strip inside the client
// area and tells the layer which part of it drags the window, which parts stay
// ordinary controls and where its maximize button is. Answering a point is pure.
#pragma once

#include "native/native_window.h"

#include <array>

namespace native {

struct Rect_F {
    double x = 0, y = 0, width = 0, height = 0;
};

// Negative sizes count as 0.
Rect_F rect_from(int32_t x, int32_t y, int32_t width, int32_t height);
// Left and top edges inside, right and bottom outside; an empty rectangle holds nothing.
bool rect_contains(const Rect_F& rect, double x, double y);

constexpr int max_title_bar_holes = 16;

struct Title_Bar {
    int32_t height = 0;  // 0: off (the standard frame)
    Rect_F strip;
    Rect_F maximize;
    std::array<Rect_F, max_title_bar_holes> holes{};
    int32_t hole_count = 0;
};

// Keeps at most the first 16; a negative count keeps none.
void title_bar_set_holes(Title_Bar& bar, const Native_Rect* holes, int32_t count);

enum class Hit {
    Client,
    Caption,
    Max_Button,
    Top_Left,
    Top,
    Top_Right,
    Left,
    Right,
    Bottom_Left,
    Bottom,
    Bottom_Right,
};

struct Hit_Window {
    int32_t width = 0;   // window size, device pixels
    int32_t height = 0;
    int32_t border = 0;  // resize border, device pixels
    double scale = 1.0;
    bool maximized = false;
    bool fullscreen = false;
};

// What a point (device pixels, relative to the window) is: a resize border
// (not while maximized), the maximize button, a hole, the strip, or client area.
Hit title_bar_hit_test(const Title_Bar& bar, const Hit_Window& window, int32_t x, int32_t y);

// The resize border in device pixels for a scale.
int32_t resize_border(double scale);

}  // namespace native
