#include "native/x11.h"

#include "native/sdl_library.h"
#include "native/window_rules.h"

#include <SDL2/SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstring>

namespace native {

namespace {

// The evdev keycode of the right Alt key, which SDL reports as its right Alt.
constexpr int right_alt_keycode = 108;

}  // namespace

std::optional<double> x11_display_dpi() {
    const char* driver = sdl().GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return std::nullopt;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    std::optional<double> dpi;
    if (const char* resources = XResourceManagerString(display)) dpi = xft_dpi(resources);
    XCloseDisplay(display);
    return dpi;
}

void x11_set_title(SDL_Window* window, const char* title) {
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!window || !title || !sdl().GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return;
    Display* display = wm.info.x11.display;
    Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, wm.info.x11.window, name, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), int(std::strlen(title)));
    XFlush(display);
}

X11_Info x11_query(SDL_Window* window) {
    X11_Info info;
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!window || !sdl().GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return info;
    Display* display = wm.info.x11.display;
    info.is_x11 = true;
    int min_keycode = 0, max_keycode = 0;
    XDisplayKeycodes(display, &min_keycode, &max_keycode);
    if (right_alt_keycode >= min_keycode && right_alt_keycode <= max_keycode) {
        KeySym sym = XkbKeycodeToKeysym(display, KeyCode(right_alt_keycode), 0, 0);
        info.right_alt_is_altgr = sym == XK_ISO_Level3_Shift || sym == XK_Mode_switch;
    }
    char id[32];
    std::snprintf(id, sizeof id, "x11:%lx", static_cast<unsigned long>(wm.info.x11.window));
    info.parent_window = id;
    return info;
}

}  // namespace native
