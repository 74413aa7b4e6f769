#include "native/sdl_library.h"

#include <dlfcn.h>

namespace native {

namespace {

Sdl_Library sdl_open() {
    Sdl_Library library;
    // Global, as SDL opens its own helpers expecting its symbols visible.
    void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (!handle) return library;
    bool found = true;
#define NATIVE_SDL_BIND(name)                                                                   \
    library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, "SDL_" #name));      \
    found = found && library.name != nullptr;
    NATIVE_SDL_FUNCTIONS(NATIVE_SDL_BIND)
    NATIVE_SDL_BIND(GetWindowWMInfo)
#undef NATIVE_SDL_BIND
    library.ready = found;
    return library;
}

}  // namespace

const Sdl_Library& sdl() {
    static const Sdl_Library library = sdl_open();
    return library;
}

}  // namespace native
