// What the layer asks the X server directly, where SDL offers no answer: the
// desktop's DPI setting, the keyboard layout's AltGr and the window's id.
#pragma once

#include <SDL2/SDL.h>

#include <optional>
#include <string>

namespace native {

struct X11_Info {
    bool is_x11 = false;
    bool right_alt_is_altgr = false;
    std::string parent_window;       // "x11:<id in hex>" for the desktop's dialogs
};

X11_Info x11_query(SDL_Window* window);

// The desktop's DPI setting, read before any window exists (X11 only).
std::optional<double> x11_display_dpi();

// Sets the window's title as UTF-8 for the window manager, whatever the
// process's locale (SDL converts it through the locale, which mangles it in
// the C locale).
void x11_set_title(SDL_Window* window, const char* title);

}  // namespace native
