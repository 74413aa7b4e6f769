#pragma once
// SDL, opened when the first window is made instead of linked to the
// program. Linked, the library and the thirty libraries it needs (sound
// servers, Wayland, input methods) are mapped and relocated before main:
// tens of milliseconds in which nothing else can start. Opened here, the
// task store is loading on its own thread meanwhile.

#include <SDL2/SDL.h>

// Left incomplete here: its header brings the X11 names along.
struct SDL_SysWMinfo;

namespace native {

// Every SDL function the window calls, by its name without the prefix.
#define NATIVE_SDL_FUNCTIONS(X)                                                                                       \
    X(CaptureMouse) X(ClearComposition) X(CreateRGBSurfaceWithFormatFrom) X(CreateSystemCursor) X(CreateWindow)     \
    X(DestroyWindow) X(EventState) X(FreeCursor) X(FreeSurface) X(GetClipboardText) X(GetCurrentVideoDriver)        \
    X(GetDisplayUsableBounds) X(GetModState) X(GetRectDisplayIndex) X(GetTicks64) X(GetWindowFlags)                 \
    X(GetWindowPosition) X(GetWindowSize) X(GetWindowSurface) X(InitSubSystem)                                     \
    X(IsTextInputActive) X(MaximizeWindow) X(MinimizeWindow) X(PollEvent) X(PushEvent) X(QuitSubSystem)            \
    X(RegisterEvents) X(RestoreWindow) X(SetClipboardText) X(SetCursor) X(SetHint) X(SetSurfaceBlendMode)          \
    X(SetTextInputRect) X(SetWindowBordered) X(SetWindowFullscreen) X(SetWindowHitTest) X(SetWindowMinimumSize)    \
    X(SetWindowPosition) X(SetWindowSize) X(SetWindowTitle) X(ShowWindow) X(StartTextInput) X(StopTextInput)       \
    X(UpdateWindowSurface) X(UpperBlit) X(UpperBlitScaled) X(WaitEvent) X(WaitEventTimeout) X(free)

struct Sdl_Library {
    bool ready = false;  // opened, and every function found
#define NATIVE_SDL_SLOT(name) decltype(&::SDL_##name) name = nullptr;
    NATIVE_SDL_FUNCTIONS(NATIVE_SDL_SLOT)
#undef NATIVE_SDL_SLOT
    SDL_bool (*GetWindowWMInfo)(SDL_Window* window, SDL_SysWMinfo* info) = nullptr;
};

// The library, opened by the first call from any thread; a call while
// another thread opens it waits for that. Never closed. Not ready when the
// library or one of its functions is missing.
const Sdl_Library& sdl();

}  // namespace native
