// The window, its loop and frame scheduling on SDL, the custom title bar through
// SDL's hit test, and the window's desktop services.
#include "native/desktop.h"
#include "native/native_window.h"
#include "native/spawn.h"
#include "native/title_bar.h"
#include "native/sdl_library.h"
#include "native/translate.h"
#include "native/window_rules.h"
#include "native/x11.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The user event that wakes the loop; code tells what for.
enum Wake_Code : Sint32 { Wake_Frame = 0, Wake_Close = 1 };

// Two presses on the strip this close in time and place toggle maximize.
constexpr Uint64 double_click_ms = 500;
constexpr int double_click_distance = 4;

Uint32 wake_event_type() {
    static const Uint32 type = native::sdl().RegisterEvents(1);
    return type;
}

char* copy_string(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

bool is_directory(const std::string& path) {
    struct stat info{};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string absolute_path(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return path;
    return absolute.lexically_normal().string();
}

// A file name handed to a helper as a positional argument must not read as an option.
std::string safe_argument(const std::string& name) {
    return !name.empty() && name[0] == '-' ? "./" + name : name;
}

std::string trim_line_end(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Brings in the fresh shared-memory pages a frame is copied into, before
// the first frame: the copy would otherwise fault each one in. Shared memory
// has no large pages, and a fault for each of a thousand small ones costs
// more than making them all present in one call. They are cleared already,
// so clearing them changes nothing; but the first write to each page still
// costs on a virtual machine, and the write here is off the first frame's
// way.
void pages_touch(void* at, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(at);
    const uintptr_t from = (start + page - 1) & ~(page - 1), to = (start + bytes) & ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
    std::memset(at, 0, bytes);
}

}  // namespace

struct Native_Window {
    SDL_Window* sdl = nullptr;
    Native_Window_State state{};
    Native_Event_Proc on_event = nullptr;
    Native_Frame_Proc on_frame = nullptr;
    void* user = nullptr;

    bool running = false;
    bool in_frame = false;
    bool frame_wanted = false;
    bool releasing_capture = false;
    bool presented = false;
    bool timer_armed = false;
    Uint64 timer_due = 0;

    // Frames go through an image of the window's own while the server
    // shares memory with it, else through SDL's surface (which a frame of
    // another size than the window's also takes, scaled).
    native::X11_Image image;
    bool image_possible = true;
    bool image_shown = false;  // the last frame went through the image

    double scale = 1.0;
    native::Translator translator;
    native::Title_Bar title_bar;
    native::Hit last_hit = native::Hit::Client;
    Uint64 last_caption_press = 0;
    SDL_Point last_caption_point{};
    SDL_Point last_hit_point{};
    std::string parent_window;

    std::array<SDL_Cursor*, 5> cursors{};
    SDL_Rect text_rect{-1, -1, -1, -1};
    native::Theme_Watch theme_watch;
    std::vector<native::Translated_Event> pending;

    void send(const Native_Event& event) {
        if (on_event) on_event(user, &event);
        frame_wanted = true;
    }

    void send_kind(Native_Event_Kind kind) {
        Native_Event event{};
        event.kind = static_cast<int32_t>(kind);
        send(event);
    }

    void refresh_state();
    bool image_ready(int width, int height);
    bool present_image(const void* pixels, int width, int height, int pitch);
    void run_frame();
    void handle(SDL_Event& event);
    void pump_events();
    void caption_pressed();
};

void Native_Window::refresh_state() {
    int width = 0, height = 0;
    native::sdl().GetWindowSize(sdl, &width, &height);
    state.scale = scale;
    state.width = native::to_logical(width, scale);
    state.height = native::to_logical(height, scale);
    Uint32 flags = native::sdl().GetWindowFlags(sdl);
    bool minimized = (flags & SDL_WINDOW_MINIMIZED) != 0;
    state.visible = (flags & SDL_WINDOW_SHOWN) && !(flags & SDL_WINDOW_HIDDEN) && !minimized;
    if (!state.fullscreen && !minimized) {
        state.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
        if (!state.maximized) {
            native::sdl().GetWindowPosition(sdl, &state.normal_x, &state.normal_y);
            state.normal_width = state.width;
            state.normal_height = state.height;
            state.has_placement = 1;
        }
    }
    state.theme = theme_watch.theme();
}

// Whether the image is there at the given size, made anew (its pages not
// yet touched) when the window's size changed; false once the server turned
// one down.
bool Native_Window::image_ready(int width, int height) {
    if (!image_possible) return false;
    if (image) {
        native::X11_Pixels at = native::x11_shared_image_pixels(*image);
        if (at.width == width && at.height == height) return true;
    }
    image.reset();
    image = native::x11_shared_image_create(sdl, width, height);
    image_possible = image != nullptr;
    return image_possible;
}

bool Native_Window::present_image(const void* pixels, int width, int height, int pitch) {
    int window_width = 0, window_height = 0;
    native::sdl().GetWindowSize(sdl, &window_width, &window_height);
    if (width != window_width || height != window_height || !image_ready(width, height)) return false;
    native::X11_Pixels at = native::x11_shared_image_pixels(*image);
    const auto* from = static_cast<const uint8_t*>(pixels);
    for (int y = 0; y < height; ++y)
        std::memcpy(at.data + at.pitch * size_t(y), from + size_t(pitch) * size_t(y), size_t(width) * 4);
    native::x11_shared_image_put(*image);
    return true;
}

void Native_Window::run_frame() {
    frame_wanted = false;
    // A frame that runs a modal dialog handles events meanwhile; they must not
    // start a frame inside it.
    if (!running || in_frame) return;
    timer_armed = false;
    in_frame = true;
    refresh_state();
    int32_t result = on_frame ? on_frame(user, &state) : -1;
    in_frame = false;
    native::Frame_Delay delay = native::frame_delay(result);
    switch (delay.kind) {
    case native::Frame_Delay::Kind::Quit: running = false; break;
    case native::Frame_Delay::Kind::Timer:
        timer_armed = true;
        timer_due = native::sdl().GetTicks64() + Uint64(delay.milliseconds);
        break;
    case native::Frame_Delay::Kind::None: break;
    }
}

void Native_Window::caption_pressed() {
    Uint64 now = native::sdl().GetTicks64();
    SDL_Point point = last_hit_point;
    bool twice = last_caption_press != 0 && now - last_caption_press <= double_click_ms &&
                 std::abs(point.x - last_caption_point.x) <= double_click_distance &&
                 std::abs(point.y - last_caption_point.y) <= double_click_distance;
    if (twice) {
        last_caption_press = 0;
        native_window_toggle_maximize(this);
        return;
    }
    last_caption_press = now;
    last_caption_point = point;
}

void Native_Window::handle(SDL_Event& event) {
    if (event.type == wake_event_type()) {
        if (event.user.data1 != this) return;
        if (event.user.code == Wake_Close)
            send_kind(Native_Event_Kind::Close_Requested);
        else
            frame_wanted = true;
        return;
    }
    switch (event.type) {
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
            if (presented && image_shown && image)
                native::x11_shared_image_put(*image);
            else if (presented)
                native::sdl().UpdateWindowSurface(sdl);
            break;
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED: frame_wanted = true; break;
        case SDL_WINDOWEVENT_HIT_TEST:
            if (last_hit == native::Hit::Caption) caption_pressed();
            break;
        default: break;
        }
        break;
    case SDL_KEYMAPCHANGED:
        translator.right_alt_is_altgr = native::x11_query(sdl).right_alt_is_altgr;
        break;
    default: break;
    }
    pending.clear();
    native::translate_event(translator, event, uint16_t(native::sdl().GetModState()), pending);
    for (native::Translated_Event& item : pending) send(item.record());
    pending.clear();
    if (event.type == SDL_TEXTEDITING_EXT) native::sdl().free(event.editExt.text);
    if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) native::sdl().free(event.drop.file);
}

void Native_Window::pump_events() {
    SDL_Event event;
    while (native::sdl().PollEvent(&event)) handle(event);
}

namespace {

SDL_HitTestResult hit_test(SDL_Window* sdl, const SDL_Point* area, void* data) {
    Native_Window* window = static_cast<Native_Window*>(data);
    native::Hit_Window frame;
    native::sdl().GetWindowSize(sdl, &frame.width, &frame.height);
    frame.scale = window->scale;
    frame.border = native::resize_border(window->scale);
    frame.maximized = (native::sdl().GetWindowFlags(sdl) & SDL_WINDOW_MAXIMIZED) != 0;
    frame.fullscreen = window->state.fullscreen != 0;
    native::Hit hit = native::title_bar_hit_test(window->title_bar, frame, area->x, area->y);
    window->last_hit = hit;
    // SDL asks at every press: a press elsewhere breaks a double click of the strip.
    if (hit != native::Hit::Caption) window->last_caption_press = 0;
    window->last_hit_point = *area;
    switch (hit) {
    case native::Hit::Client:
    case native::Hit::Max_Button: return SDL_HITTEST_NORMAL;
    case native::Hit::Caption: return SDL_HITTEST_DRAGGABLE;
    case native::Hit::Top_Left: return SDL_HITTEST_RESIZE_TOPLEFT;
    case native::Hit::Top: return SDL_HITTEST_RESIZE_TOP;
    case native::Hit::Top_Right: return SDL_HITTEST_RESIZE_TOPRIGHT;
    case native::Hit::Left: return SDL_HITTEST_RESIZE_LEFT;
    case native::Hit::Right: return SDL_HITTEST_RESIZE_RIGHT;
    case native::Hit::Bottom_Left: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    case native::Hit::Bottom: return SDL_HITTEST_RESIZE_BOTTOM;
    case native::Hit::Bottom_Right: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    }
    return SDL_HITTEST_NORMAL;
}

void set_hints() {
    // A closed window is the application's to handle, not a reason for SDL to quit.
    native::sdl().SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // A board of tasks has no business keeping the screen awake.
    native::sdl().SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    native::sdl().SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    native::sdl().SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    native::sdl().SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Frames are copied into the window's shared-memory surface; a GPU context
    // would only add a driver and a second copy.
    native::sdl().SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

// SDL's input-method and screen-saver calls open the session bus as the
// video starts. With no bus to be found, the bus library would start one of
// its own for them (a fork and an exec of its launcher, tens of
// milliseconds of start-up), and a bus started for this window alone has no
// input method on it either. Like the theme watch, the window goes without
// a bus then: an address that leads nowhere, for the start only.
bool video_init() {
    const bool no_bus = native::session_bus_address().empty();
    constexpr const char* address = "DBUS_SESSION_BUS_ADDRESS";
    if (no_bus) setenv(address, "disabled:", 1);
    const bool ok = native::sdl().InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (no_bus) unsetenv(address);
    return ok;
}

}  // namespace

extern "C" {

Native_Window* native_window_create(void* user, const char* title, const Native_Window_State* state,
                                    Native_Event_Proc on_event, Native_Frame_Proc on_frame) {
    if (!native::sdl().ready) return nullptr;
    set_hints();
    if (!video_init()) return nullptr;
    Native_Window* window = new (std::nothrow) Native_Window();
    if (!window) {
        native::sdl().QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    if (state) window->state = *state;
    window->user = user;
    window->on_event = on_event;
    window->on_frame = on_frame;
    wake_event_type();

    window->scale = native::scale_from_dpi(native::x11_display_dpi().value_or(96.0));
    window->translator.scale = window->scale;
    native::Size_I client = native::initial_client_size(window->state);
    // The monitor of the saved placement, else the first one; its work area
    // bounds the size, and the saved corner moves inside it.
    int display = 0;
    if (window->state.has_placement) {
        SDL_Rect wanted{window->state.normal_x, window->state.normal_y,
                        native::to_device(client.width, window->scale), native::to_device(client.height, window->scale)};
        display = std::max(native::sdl().GetRectDisplayIndex(&wanted), 0);
    }
    SDL_Rect work{};
    if (native::sdl().GetDisplayUsableBounds(display, &work) != 0) work = {};
    const native::Window_Fit fit = native::window_fit(client, window->scale, {work.x, work.y, work.w, work.h});
    int width = fit.size.width, height = fit.size.height;
    int x = int(SDL_WINDOWPOS_UNDEFINED), y = int(SDL_WINDOWPOS_UNDEFINED);
    if (window->state.has_placement && work.w > 0 && work.h > 0) {
        native::Rect_I placed = native::placement_clamp({work.x, work.y, work.w, work.h}, window->state.normal_x,
                                                        window->state.normal_y, width, height);
        x = placed.x;
        y = placed.y;
    }
    std::string safe_title = native::utf8_sanitize(title ? title : "");
    window->sdl =
        native::sdl().CreateWindow(safe_title.c_str(), x, y, width, height, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!window->sdl) {
        delete window;
        native::sdl().QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    native::x11_set_title(window->sdl, safe_title.c_str());
    native::sdl().SetWindowMinimumSize(window->sdl, fit.minimum.width, fit.minimum.height);
    native::X11_Info x11 = native::x11_query(window->sdl);
    window->translator.right_alt_is_altgr = x11.right_alt_is_altgr;
    window->parent_window = x11.parent_window;

    // Typed text stays off until the application focuses a text target.
    native::sdl().StopTextInput();
    native::sdl().EventState(SDL_DROPFILE, SDL_ENABLE);
    window->state.fullscreen = 0;
    window->theme_watch.start([window] { native_window_wake(window); });
    window->state.theme = window->theme_watch.theme();
    return window;
}

void native_window_run(Native_Window* window) {
    if (!window) return;
    window->running = true;
    if (window->state.maximized) native::sdl().MaximizeWindow(window->sdl);
    native::sdl().ShowWindow(window->sdl);
    window->frame_wanted = true;
    while (window->running) {
        if (!window->frame_wanted) {
            SDL_Event event;
            int got = 0;
            if (window->timer_armed) {
                Uint64 now = native::sdl().GetTicks64();
                int wait = window->timer_due > now ? int(std::min<Uint64>(window->timer_due - now, 1u << 30)) : 0;
                got = native::sdl().WaitEventTimeout(&event, wait);
            } else {
                got = native::sdl().WaitEvent(&event);
                if (!got) break;  // the event queue failed: nothing could ever wake us
            }
            if (got) {
                window->handle(event);
                window->pump_events();
            }
            if (window->timer_armed && native::sdl().GetTicks64() >= window->timer_due) {
                window->timer_armed = false;
                window->frame_wanted = true;
            }
        }
        if (window->frame_wanted && window->running) window->run_frame();
    }
    window->running = false;
}

void native_window_destroy(Native_Window* window) {
    if (!window) return;
    window->running = false;
    window->timer_armed = false;
    window->theme_watch.stop();
    for (SDL_Cursor*& cursor : window->cursors) {
        if (cursor) native::sdl().FreeCursor(cursor);
        cursor = nullptr;
    }
    window->image.reset();
    native::sdl().DestroyWindow(window->sdl);
    delete window;
    native::sdl().QuitSubSystem(SDL_INIT_VIDEO);
}

int32_t native_window_wake(Native_Window* window) {
    if (!native::sdl().ready) return 0;
    SDL_Event event{};
    event.type = wake_event_type();
    event.user.code = Wake_Frame;
    event.user.data1 = window;
    return native::sdl().PushEvent(&event) == 1 ? 1 : 0;
}

int32_t native_window_present(Native_Window* window, const void* pixels, int32_t width, int32_t height,
                              int32_t pitch) {
    if (!window || !pixels || width <= 0 || height <= 0 || pitch / 4 < width) return 1;
    window->image_shown = window->present_image(pixels, width, height, pitch);
    if (window->image_shown) {
        window->presented = true;
        return 1;
    }
    SDL_Surface* target = native::sdl().GetWindowSurface(window->sdl);
    if (!target) return 1;
    // The pixels are copied into the window's own surface at once: the
    // application may free or resize its buffer as soon as this returns.
    SDL_Surface* source = native::sdl().CreateRGBSurfaceWithFormatFrom(const_cast<void*>(pixels), width, height, 32,
                                                                       pitch, SDL_PIXELFORMAT_ARGB8888);
    if (!source) return 1;
    native::sdl().SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    if (target->w == width && target->h == height)
        native::sdl().UpperBlit(source, nullptr, target, nullptr);
    else
        native::sdl().UpperBlitScaled(source, nullptr, target, nullptr);
    native::sdl().FreeSurface(source);
    native::sdl().UpdateWindowSurface(window->sdl);
    window->presented = true;
    return 1;
}

int32_t native_window_prepare_present(Native_Window* window, Native_Window_State* expected) {
    if (!window || window->presented || window->state.maximized) return 0;
    int width = 0, height = 0;
    native::sdl().GetWindowSize(window->sdl, &width, &height);
    if (window->image_ready(width, height)) {
        // Made ahead, it is ready in full for the first frame: its pages
        // written, and read once by the server.
        native::X11_Pixels at = native::x11_shared_image_pixels(*window->image);
        pages_touch(at.data, at.bytes);
        native::x11_shared_image_warm(*window->image);
    } else {
        // SDL makes the framebuffer anew at the next present if the window's
        // size changes before then, so one made now is only ever a head start.
        SDL_Surface* target = native::sdl().GetWindowSurface(window->sdl);
        if (!target || !target->pixels) return 0;
        pages_touch(target->pixels, size_t(target->pitch) * size_t(target->h));
    }
    if (expected) {
        *expected = window->state;
        expected->scale = window->scale;
        expected->width = native::to_logical(width, window->scale);
        expected->height = native::to_logical(height, window->scale);
    }
    return 1;
}

void native_window_set_title(Native_Window* window, const char* title) {
    if (!window) return;
    std::string safe_title = native::utf8_sanitize(title ? title : "");
    native::sdl().SetWindowTitle(window->sdl, safe_title.c_str());
    native::x11_set_title(window->sdl, safe_title.c_str());
}

void native_window_enable_title_bar(Native_Window* window, int32_t height) {
    if (!window || height < 1 || window->title_bar.height > 0) return;
    window->title_bar.height = height;
    int x = 0, y = 0, width = 0, window_height = 0;
    native::sdl().GetWindowPosition(window->sdl, &x, &y);
    native::sdl().GetWindowSize(window->sdl, &width, &window_height);
    native::sdl().SetWindowBordered(window->sdl, SDL_FALSE);
    native::sdl().SetWindowHitTest(window->sdl, hit_test, window);
    // The client area keeps its place and size without the frame.
    native::sdl().SetWindowSize(window->sdl, width, window_height);
    if (window->state.has_placement || (native::sdl().GetWindowFlags(window->sdl) & SDL_WINDOW_SHOWN))
        native::sdl().SetWindowPosition(window->sdl, x, y);
}

void native_window_set_title_bar_height(Native_Window* window, int32_t height) {
    if (window && window->title_bar.height > 0 && height >= 1) window->title_bar.height = height;
}

void native_window_set_title_bar_rect(Native_Window* window, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (window) window->title_bar.strip = native::rect_from(x, y, width, height);
}

void native_window_set_title_bar_holes(Native_Window* window, const Native_Rect* holes, int32_t count) {
    if (window) native::title_bar_set_holes(window->title_bar, holes, count);
}

void native_window_set_maximize_rect(Native_Window* window, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (window) window->title_bar.maximize = native::rect_from(x, y, width, height);
}

int32_t native_window_minimize(Native_Window* window) {
    if (!window) return 0;
    native::sdl().MinimizeWindow(window->sdl);
    return 1;
}

int32_t native_window_toggle_maximize(Native_Window* window) {
    if (!window) return 0;
    if (native::sdl().GetWindowFlags(window->sdl) & SDL_WINDOW_MAXIMIZED)
        native::sdl().RestoreWindow(window->sdl);
    else
        native::sdl().MaximizeWindow(window->sdl);
    return 1;
}

int32_t native_window_close(Native_Window* window) {
    if (!window) return 0;
    SDL_Event event{};
    event.type = wake_event_type();
    event.user.code = Wake_Close;
    event.user.data1 = window;
    return native::sdl().PushEvent(&event) == 1 ? 1 : 0;
}

void native_window_set_text_input(Native_Window* window, int32_t enabled, int32_t cancel, int32_t x, int32_t y,
                                  int32_t width, int32_t height, int32_t caret_x_offset) {
    if (!window) return;
    window->translator.text_enabled = enabled != 0;
    if (enabled && !native::sdl().IsTextInputActive()) {
        native::sdl().StartTextInput();
        window->text_rect = SDL_Rect{-1, -1, -1, -1};  // the input method hears the caret anew
    }
    if (!enabled && native::sdl().IsTextInputActive()) native::sdl().StopTextInput();
    if (cancel || !enabled) {
        if (window->translator.composing) native::sdl().ClearComposition();
        window->translator.composing = false;
    }
    if (!enabled) return;
    // The input method puts its window just below this rectangle, under the caret.
    double scale = window->scale;
    SDL_Rect rect{int((x + caret_x_offset) * scale), int(y * scale), std::max(1, int(width * scale)),
                  std::max(1, int(height * scale))};
    if (rect.x != window->text_rect.x || rect.y != window->text_rect.y || rect.w != window->text_rect.w ||
        rect.h != window->text_rect.h) {
        window->text_rect = rect;
        native::sdl().SetTextInputRect(&rect);
    }
}

void native_window_set_cursor(Native_Window* window, int32_t cursor) {
    if (!window) return;
    static const SDL_SystemCursor system[5] = {SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_HAND,
                                               SDL_SYSTEM_CURSOR_IBEAM, SDL_SYSTEM_CURSOR_SIZEWE,
                                               SDL_SYSTEM_CURSOR_SIZENS};
    size_t index = cursor >= 0 && cursor < 5 ? size_t(cursor) : 0;
    if (!window->cursors[index]) window->cursors[index] = native::sdl().CreateSystemCursor(system[index]);
    if (window->cursors[index]) native::sdl().SetCursor(window->cursors[index]);
}

int32_t native_window_clipboard_set(Native_Window* window, const char* text) {
    if (!window || !text) return 0;
    if (native::sdl().SetClipboardText(text) != 0) return 0;
    // Only report success when the clipboard really holds the text now.
    char* now = native::sdl().GetClipboardText();
    bool arrived = now && std::strcmp(now, text) == 0;
    native::sdl().free(now);
    return arrived ? 1 : 0;
}

char* native_window_clipboard_get(Native_Window* window) {
    if (!window) return nullptr;
    char* text = native::sdl().GetClipboardText();
    if (!text) return nullptr;
    std::string value = *text ? native::utf8_sanitize(text) : std::string();
    native::sdl().free(text);
    if (value.empty()) return nullptr;
    return copy_string(value);
}

char* native_window_choose_folder(Native_Window* window, const char* title, const char* initial_folder) {
    return native_window_pick_folder(window, title, initial_folder, nullptr);
}

char* native_window_pick_folder(Native_Window* window, const char* title, const char* initial_folder,
                                int32_t* outcome) {
    auto answer = [outcome](Native_Pick how, const std::string& path) -> char* {
        if (outcome) *outcome = int32_t(how);
        return how == Native_Pick::Chosen ? copy_string(path) : nullptr;
    };
    if (!window) return answer(Native_Pick::Unavailable, {});
    native::Pick_Request request;
    request.parent_window = window->parent_window;
    request.title = title ? title : "";
    request.directory = true;
    if (initial_folder && is_directory(initial_folder)) request.folder = absolute_path(initial_folder);
    auto idle = [window] { window->pump_events(); };

    if (std::unique_ptr<native::Bus> bus = native::Bus::open()) {
        native::Pick_Result picked = native::portal_pick(*bus, request, idle);
        if (picked.outcome == native::Pick_Outcome::Chosen) return answer(Native_Pick::Chosen, picked.path);
        if (picked.outcome == native::Pick_Outcome::Cancelled) return answer(Native_Pick::Cancelled, {});
    }

    std::vector<std::string> zenity = {"zenity", "--file-selection", "--directory"};
    if (!request.title.empty()) zenity.push_back("--title=" + request.title);
    if (!request.folder.empty()) zenity.push_back("--filename=" + request.folder + "/");
    std::vector<std::string> kdialog = {"kdialog", "--getexistingdirectory"};
    if (!request.folder.empty()) kdialog.push_back(request.folder);
    if (!request.title.empty()) {
        kdialog.push_back("--title");
        kdialog.push_back(request.title);
    }
    // Both helpers answer 0 with the folder or 1 when the user cancels; a
    // helper that is missing, or exits otherwise (it could not reach the
    // display, say), showed no picker, and the next one is tried.
    for (const std::vector<std::string>* helper : {&zenity, &kdialog}) {
        native::Program_Result result = native::run_program(*helper, idle);
        if (!result.started || (result.exit_code != 0 && result.exit_code != 1)) continue;
        std::string path = trim_line_end(result.output);
        if (result.exit_code != 0 || path.empty()) return answer(Native_Pick::Cancelled, {});
        return answer(Native_Pick::Chosen, path);
    }
    return answer(Native_Pick::Unavailable, {});
}

int32_t native_window_reveal_path(Native_Window* window, const char* path) {
    (void)window;
    if (!path || !*path) return 0;
    struct stat info{};
    if (stat(path, &info) != 0) return 0;
    std::string absolute = absolute_path(path);
    if (std::unique_ptr<native::Bus> bus = native::Bus::open())
        if (native::file_manager_show_items(*bus, native::file_uri(absolute))) return 1;
    // Without a file manager service the best we can do is open the folder.
    std::string folder = std::filesystem::path(absolute).parent_path().string();
    if (folder.empty()) folder = "/";
    pid_t pid = native::spawn_program({"xdg-open", folder}, nullptr);
    if (pid < 0) return 0;
    native::reap_in_background(pid);
    return 1;
}

void native_free_string(char* text) {
    std::free(text);
}

void native_window_set_menu(Native_Window* window, const char* title, const Native_Menu_Item* items, int32_t count) {
    // The menu lives in the window's own menu bar on this platform.
    (void)window;
    (void)title;
    (void)items;
    (void)count;
}

int32_t native_window_set_fullscreen(Native_Window* window, int32_t on) {
    if (!window) return 1;
    bool wanted = on != 0;
    if (wanted == (window->state.fullscreen != 0)) return 1;
    native::sdl().SetWindowFullscreen(window->sdl, wanted ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    window->state.fullscreen = wanted ? 1 : 0;
    return 1;
}

int32_t native_window_set_capture(Native_Window* window, int32_t on) {
    if (!window) return on ? 0 : 1;
    if (on) return native::sdl().CaptureMouse(SDL_TRUE) == 0 ? 1 : 0;
    window->releasing_capture = true;
    native::sdl().CaptureMouse(SDL_FALSE);
    window->releasing_capture = false;
    return 1;
}

char* native_window_open_file_dialog(Native_Window* window, int32_t save, const char* default_name,
                                     const char* extensions) {
    if (!window) return nullptr;
    native::File_Filter filter = native::file_filter(extensions ? extensions : "");
    native::Pick_Request request;
    request.parent_window = window->parent_window;
    request.save = save != 0;
    if (request.save && default_name) request.current_name = default_name;
    request.filter = filter;
    auto idle = [window] { window->pump_events(); };

    std::string path;
    bool decided = false;
    if (std::unique_ptr<native::Bus> bus = native::Bus::open()) {
        native::Pick_Result picked = native::portal_pick(*bus, request, idle);
        if (picked.outcome != native::Pick_Outcome::Unavailable) {
            decided = true;
            path = picked.path;
        }
    }
    if (!decided) {
        std::string patterns;
        for (const std::string& pattern : filter.patterns) patterns += (patterns.empty() ? "" : " ") + pattern;
        std::vector<std::string> zenity = {"zenity", "--file-selection", "--file-filter=" + filter.name + " | " + patterns};
        if (request.save) {
            zenity.push_back("--save");
            zenity.push_back("--confirm-overwrite");
            if (!request.current_name.empty()) zenity.push_back("--filename=" + request.current_name);
        }
        native::Program_Result result = native::run_program(zenity, idle);
        if (!result.started) {
            std::vector<std::string> kdialog = {"kdialog", request.save ? "--getsavefilename" : "--getopenfilename",
                                                request.current_name.empty() ? "." : safe_argument(request.current_name),
                                                patterns + "|" + filter.name};
            result = native::run_program(kdialog, idle);
        }
        if (result.started && result.exit_code == 0) path = trim_line_end(result.output);
    }
    if (path.empty()) return nullptr;
    if (request.save && !filter.default_extension.empty() &&
        !std::filesystem::path(path).has_extension())
        path += "." + filter.default_extension;
    return copy_string(path);
}

void* native_window_handle(Native_Window* window) {
    return window ? window->sdl : nullptr;
}

}  // extern "C"
