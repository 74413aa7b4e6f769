#include "native/dbus_library.h"

#include <dlfcn.h>

namespace native {

namespace {

Dbus_Library dbus_open() {
    Dbus_Library library;
    void* handle = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return library;
    bool found = true;
#define NATIVE_DBUS_BIND(name)                                                                   \
    library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, "dbus_" #name));      \
    found = found && library.name != nullptr;
    NATIVE_DBUS_FUNCTIONS(NATIVE_DBUS_BIND)
#undef NATIVE_DBUS_BIND
    library.ready = found;
    return library;
}

}  // namespace

const Dbus_Library& dbus() {
    static const Dbus_Library library = dbus_open();
    return library;
}

}  // namespace native
