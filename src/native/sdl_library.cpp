#include "native/sdl_library.h"

#include "native/run_time_library.h"

namespace native {

namespace {

Sdl_Library sdl_open() {
    Sdl_Library library;
    // Global, as SDL opens its own helpers expecting its symbols visible.
    Run_Time_Library opened = run_time_library_open("libSDL2-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
#define NATIVE_SDL_BIND(name) opened.bind(library.name, "SDL_" #name);
    NATIVE_SDL_FUNCTIONS(NATIVE_SDL_BIND)
    NATIVE_SDL_BIND(GetWindowWMInfo)
#undef NATIVE_SDL_BIND
    library.ready = opened.found;
    return library;
}

}  // namespace

const Sdl_Library& sdl() {
    static const Sdl_Library library = sdl_open();
    return library;
}

}  // namespace native
