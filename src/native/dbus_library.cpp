/*
 * Opens the session bus library at run time and binds each function in the header's list to its
 * prefixed symbol. A function-local static keeps the result, so the opening happens once per
 * process.
 */
#include "native/dbus_library.h"

#include "native/run_time_library.h"

namespace native {

namespace {

Dbus_Library dbus_open() {
    Dbus_Library library;
    Run_Time_Library opened = run_time_library_open("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
#define NATIVE_DBUS_BIND(name) opened.bind(library.name, "dbus_" #name);
    NATIVE_DBUS_FUNCTIONS(NATIVE_DBUS_BIND)
#undef NATIVE_DBUS_BIND
    library.ready = opened.found;
    return library;
}

}  // namespace

const Dbus_Library& dbus() {
    static const Dbus_Library library = dbus_open();
    return library;
}

}  // namespace native
