#include "native/x11.h"

#include "native/sdl_library.h"
#include "native/window_rules.h"

#include <SDL2/SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace native {

namespace {

// The evdev keycode of the right Alt key, which SDL reports as its right Alt.
constexpr int right_alt_keycode = 108;

// The X library reports a failed request to one handler for the whole
// process; attaching shared memory to a server that cannot see it (a
// remote display) fails that way, and is caught here instead of ending
// the program. Only the thread that runs the window calls the X library.
bool attach_failed = false;

int attach_error(Display*, XErrorEvent*) {
    attach_failed = true;
    return 0;
}

// An image header over the shared pages, `width` pixels wide; its own
// pixels are the segment's.
XImage* image_over(Display* display, Visual* visual, XShmSegmentInfo& segment, int width, int height) {
    XImage* image = XShmCreateImage(display, visual, 24, ZPixmap, nullptr, &segment, unsigned(width), unsigned(height));
    if (image) image->data = segment.shmaddr;
    return image;
}

void image_free(XImage* image) {
    if (!image) return;
    // The pixels are the segment's, not the X library's to free.
    image->data = nullptr;
    XDestroyImage(image);
}

}  // namespace

struct X11_Shared_Image {
    Display* display = nullptr;
    Window window = 0;
    Visual* visual = nullptr;
    XShmSegmentInfo segment{};
    XImage* image = nullptr;
    GC gc = nullptr;
    size_t bytes = 0;
    bool attached = false;

    X11_Shared_Image() {
        segment.shmid = -1;
        segment.shmaddr = reinterpret_cast<char*>(-1);
    }
    X11_Shared_Image(const X11_Shared_Image&) = delete;
    X11_Shared_Image& operator=(const X11_Shared_Image&) = delete;

    ~X11_Shared_Image() {
        if (attached) {
            XShmDetach(display, &segment);
            // The server lets go of the pages before they are unmapped here.
            XSync(display, False);
        }
        image_free(image);
        if (gc) XFreeGC(display, gc);
        if (segment.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment.shmaddr);
        if (segment.shmid >= 0) shmctl(segment.shmid, IPC_RMID, nullptr);
    }
};

void X11_Shared_Image_Free::operator()(X11_Shared_Image* image) const { delete image; }

X11_Image x11_shared_image_create(SDL_Window* window, int width, int height) {
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!window || width <= 0 || height <= 0 || !sdl().GetWindowWMInfo(window, &wm) ||
        wm.subsystem != SDL_SYSWM_X11)
        return {};
    Display* display = wm.info.x11.display;
    // Only a server on this machine can map the segment: over a network an
    // id could name another program's segment there.
    const char* name = XDisplayString(display);
    const bool local = name && (name[0] == ':' || std::strncmp(name, "unix:", 5) == 0);
    if (!local || !XShmQueryExtension(display) || ImageByteOrder(display) != LSBFirst) return {};
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, wm.info.x11.window, &attributes)) return {};
    const Visual* visual = attributes.visual;
    if (attributes.depth != 24 || !visual || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 ||
        visual->blue_mask != 0xff)
        return {};

    X11_Image made(new X11_Shared_Image);
    made->display = display;
    made->window = wm.info.x11.window;
    made->visual = attributes.visual;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t pitch = size_t(width) * 4;
    made->bytes = (pitch * size_t(height) + page - 1) / page * page;
    made->segment.shmid = shmget(IPC_PRIVATE, made->bytes, IPC_CREAT | 0600);
    if (made->segment.shmid < 0) return {};
    made->segment.shmaddr = static_cast<char*>(shmat(made->segment.shmid, nullptr, 0));
    if (made->segment.shmaddr == reinterpret_cast<char*>(-1)) return {};
    made->image = image_over(display, made->visual, made->segment, width, height);
    if (!made->image || made->image->bits_per_pixel != 32 || size_t(made->image->bytes_per_line) != pitch) return {};
    // The server only reads the pixels.
    made->segment.readOnly = True;

    attach_failed = false;
    XErrorHandler before = XSetErrorHandler(attach_error);
    const Status sent = XShmAttach(display, &made->segment);
    XSync(display, False);
    XSetErrorHandler(before);
    if (!sent || attach_failed) return {};
    made->attached = true;
    // Both sides have it mapped: the segment goes when both let go of it,
    // however this process ends.
    shmctl(made->segment.shmid, IPC_RMID, nullptr);
    made->segment.shmid = -1;
    made->gc = XCreateGC(display, made->window, 0, nullptr);
    if (!made->gc) return {};
    return made;
}

X11_Pixels x11_shared_image_pixels(const X11_Shared_Image& image) {
    return {reinterpret_cast<uint8_t*>(image.segment.shmaddr), image.image->width, image.image->height,
            size_t(image.image->bytes_per_line), image.bytes};
}

void x11_shared_image_warm(X11_Shared_Image& image) {
    // The same pages seen as an image one page wide: one pixel of each row,
    // put into a pixmap one pixel wide, is one read of each page.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const int rows = int(std::min<size_t>(image.bytes / page, 32767));
    const int width = int(page / 4);
    if (rows <= 0 || width > 32767) return;
    XImage* pages = image_over(image.display, image.visual, image.segment, width, rows);
    if (!pages) return;
    if (pages->bits_per_pixel == 32 && size_t(pages->bytes_per_line) == page) {
        Pixmap column = XCreatePixmap(image.display, image.window, 1, unsigned(rows), 24);
        XShmPutImage(image.display, column, image.gc, pages, 0, 0, 0, 0, 1, unsigned(rows), False);
        XFreePixmap(image.display, column);
        XFlush(image.display);
    }
    image_free(pages);
}

void x11_shared_image_put(X11_Shared_Image& image) {
    XShmPutImage(image.display, image.window, image.gc, image.image, 0, 0, 0, 0, unsigned(image.image->width),
                 unsigned(image.image->height), False);
    XSync(image.display, False);
}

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
