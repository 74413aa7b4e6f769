// What the layer asks the X server directly, where SDL offers no answer: the
// desktop's DPI setting, the keyboard layout's AltGr, the window's id, and
// the shared image the window's frames are put through.
#pragma once

#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdint>
#include <memory>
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

// A window's pixels in shared memory of the window's own, put to the window
// by the X server. SDL's surface is the same thing, except that the server
// first reads its pages when the first frame is shown: where a page the
// server has not yet touched costs tens of microseconds, that first read of
// a few thousand pages held the first frame back by tens of milliseconds.
// This image has the server read every page while the window still waits
// for its first frame (x11_shared_image_warm).
struct X11_Shared_Image;
struct X11_Shared_Image_Free {
    void operator()(X11_Shared_Image* image) const;
};
using X11_Image = std::unique_ptr<X11_Shared_Image, X11_Shared_Image_Free>;

struct X11_Pixels {
    uint8_t* data = nullptr;  // 32-bit pixels, 0xXXRRGGBB in the machine's order
    int width = 0, height = 0;
    size_t pitch = 0;  // bytes from one row to the next
    size_t bytes = 0;  // of the whole mapping, whole pages
};

// An image of the window's size, its pages fresh and cleared; null when the
// window is not on X, the server is not on this machine or shares no memory
// with it, or it takes pixels in another form than 0xXXRRGGBB.
X11_Image x11_shared_image_create(SDL_Window* window, int width, int height);
X11_Pixels x11_shared_image_pixels(const X11_Shared_Image& image);
// Has the server touch every page of the image, without waiting for it.
void x11_shared_image_warm(X11_Shared_Image& image);
// Puts the whole image to the window, and waits until the server has read
// it: the pixels may be written again when this returns.
void x11_shared_image_put(X11_Shared_Image& image);

}  // namespace native
