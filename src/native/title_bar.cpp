/*
 * Decides what a point in a borderless window with a self-drawn title bar means. The rectangles
 * are stored in logical units. The hit test first checks the resize borders in device pixels, then
 * scales the point to logical units and tries the maximize button, the strip and the strip's
 * holes, in that order.
 */
#include "native/title_bar.h"

#include <algorithm>
#include <cmath>

namespace native {

Rect_F rect_from(int32_t x, int32_t y, int32_t width, int32_t height) {
    // Example: a width of -5 becomes 0, so the rectangle contains no point.
    return Rect_F{double(x), double(y), double(std::max(width, 0)), double(std::max(height, 0))};
}

bool rect_contains(const Rect_F& rect, double x, double y) {
    return x >= rect.x && y >= rect.y && x < rect.x + rect.width && y < rect.y + rect.height;
}

void title_bar_set_holes(Title_Bar& bar, const Native_Rect* holes, int32_t count) {
    bar.hole_count = 0;
    if (!holes || count <= 0) return;
    int32_t kept = std::min(count, int32_t(max_title_bar_holes));
    for (int32_t i = 0; i < kept; ++i)
        bar.holes[size_t(i)] = rect_from(holes[i].x, holes[i].y, holes[i].width, holes[i].height);
    bar.hole_count = kept;
}

// Example: scale 1.5 gives lround(12.0) = 12. A scale of 0 or below counts as 1, which gives 8.
int32_t resize_border(double scale) {
    // The desktop's usual frame plus padding at 96 DPI, grown with the scale.
    return std::max(1, int32_t(std::lround(8.0 * (scale > 0 ? scale : 1.0))));
}

Hit title_bar_hit_test(const Title_Bar& bar, const Hit_Window& window, int32_t x, int32_t y) {
    if (window.fullscreen) return Hit::Client;
    if (!window.maximized) {
        int32_t b = window.border;
        bool left = x < b;
        bool right = x >= window.width - b;
        if (y < b) return left ? Hit::Top_Left : right ? Hit::Top_Right : Hit::Top;
        if (y >= window.height - b) return left ? Hit::Bottom_Left : right ? Hit::Bottom_Right : Hit::Bottom;
        if (left) return Hit::Left;
        if (right) return Hit::Right;
    }
    double scale = window.scale > 0 ? window.scale : 1.0;
    double lx = x / scale;
    double ly = y / scale;
    // The button is checked before the strip, so it counts even where it lies outside the strip.
    if (rect_contains(bar.maximize, lx, ly)) return Hit::Max_Button;
    if (!rect_contains(bar.strip, lx, ly)) return Hit::Client;
    for (int32_t i = 0; i < bar.hole_count; ++i)
        if (rect_contains(bar.holes[size_t(i)], lx, ly)) return Hit::Client;
    return Hit::Caption;
}

}  // namespace native
