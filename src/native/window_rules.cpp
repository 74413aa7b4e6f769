/*
 * Pure sizing and scheduling rules: converting between logical and device pixels, fitting a
 * window's size into a screen's work area and placing it there, reading a DPI from X resources,
 * and reading a frame callback's result. The functions keep no shared state, and window_fit builds
 * on to_device.
 */
#include "native/window_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace native {

Size_I initial_client_size(const Native_Window_State& state) {
    if (state.has_placement)
        return {std::max(state.normal_width, min_client_width), std::max(state.normal_height, min_client_height)};
    return {state.width, state.height};
}

Window_Fit window_fit(Size_I client, double scale, const Rect_I& work) {
    Window_Fit fit;
    fit.size = {std::max(to_device(client.width, scale), 1), std::max(to_device(client.height, scale), 1)};
    fit.minimum = {to_device(min_client_width, scale), to_device(min_client_height, scale)};
    // With an empty work area, the size is only floored at 1 and the minimum is left unclamped.
    if (work.width <= 0 || work.height <= 0) return fit;
    fit.minimum.width = std::min(fit.minimum.width, work.width);
    fit.minimum.height = std::min(fit.minimum.height, work.height);
    // The minimum is clamped to the work area first, so the size clamp cannot undercut it. For
    // example, at scale 2 on a 1200-wide work area, the minimum of 1520 becomes 1200, and a saved
    // 2000 becomes 1200.
    fit.size.width = std::max(std::min(fit.size.width, work.width), fit.minimum.width);
    fit.size.height = std::max(std::min(fit.size.height, work.height), fit.minimum.height);
    return fit;
}

Rect_I placement_clamp(const Rect_I& work, int32_t x, int32_t y, int32_t width, int32_t height) {
    // When the window is wider than the work area, the inner limit falls left of work.x, so the
    // outer max pins it to work.x.
    int32_t px = std::max(work.x, std::min(x, work.x + work.width - width));
    int32_t py = std::max(work.y, std::min(y, work.y + work.height - height));
    return {px, py, width, height};
}

int32_t to_logical(int32_t device, double scale) {
    if (!(scale > 0)) scale = 1.0;
    // For example, 1521 device pixels at scale 2 gives 760.5 + 0.5, which truncates to 761.
    return int32_t(device / scale + 0.5);
}

int32_t to_device(int32_t logical, double scale) {
    if (!(scale > 0)) scale = 1.0;
    return int32_t(std::lround(logical * scale));
}

double scale_from_dpi(double dpi) {
    // For example, 144 DPI gives a scale of 1.5.
    return dpi > 0 && std::isfinite(dpi) ? dpi / 96.0 : 1.0;
}

std::optional<double> xft_dpi(std::string_view resources) {
    constexpr std::string_view name = "Xft.dpi:";
    size_t start = 0;
    while (start < resources.size()) {
        size_t end = resources.find('\n', start);
        if (end == std::string_view::npos) end = resources.size();
        std::string_view line = resources.substr(start, end - start);
        start = end + 1;
        // Only the first line starting with the name counts: an unusable value there gives nullopt
        // without looking further.
        if (line.substr(0, name.size()) != name) continue;
        line.remove_prefix(name.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        double dpi = 0;
        auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), dpi);
        (void)ptr;
        // A DPI outside what any screen has is a broken setting, not a scale.
        if (ec == std::errc() && dpi >= 24 && dpi <= 960) return dpi;
        return std::nullopt;
    }
    return std::nullopt;
}

Frame_Delay frame_delay(int32_t result) {
    if (result == -2) return {Frame_Delay::Kind::Quit, 0};
    // Any non-negative result schedules a timer, and 0 is raised to 1 ms. -2 quits, and every
    // other negative value asks for nothing.
    if (result >= 0) return {Frame_Delay::Kind::Timer, std::max(result, 1)};
    return {Frame_Delay::Kind::None, 0};
}

}  // namespace native
