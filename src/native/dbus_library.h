#pragma once
// The session bus library, opened when the desktop is first asked something
// instead of linked to the program. Linked, it and the libraries it needs
// (the service manager's, with its compression and cryptography) are mapped
// and relocated before main, while the task store could already be loading;
// the window's library opens it anyway as the window is made.

#include <dbus/dbus.h>

namespace native {

// Every bus function the desktop calls, by its name without the prefix.
#define NATIVE_DBUS_FUNCTIONS(X)                                                                                       \
    X(bus_add_match) X(bus_get_unique_name) X(bus_name_has_owner) X(bus_register) X(bus_remove_match)                \
    X(connection_close) X(connection_flush) X(connection_get_unix_fd) X(connection_open_private)                     \
    X(connection_pop_message) X(connection_read_write) X(connection_send) X(connection_send_with_reply_and_block)    \
    X(connection_set_exit_on_disconnect) X(connection_unref) X(error_free) X(error_init) X(message_append_args)      \
    X(message_has_path) X(message_is_signal) X(message_iter_append_basic) X(message_iter_append_fixed_array)         \
    X(message_iter_close_container) X(message_iter_get_arg_type) X(message_iter_get_basic) X(message_iter_init)      \
    X(message_iter_init_append) X(message_iter_next) X(message_iter_open_container) X(message_iter_recurse)          \
    X(message_new_method_call) X(message_set_no_reply) X(message_unref) X(threads_init_default)

struct Dbus_Library {
    bool ready = false;  // opened, and every function found
#define NATIVE_DBUS_SLOT(name) decltype(&::dbus_##name) name = nullptr;
    NATIVE_DBUS_FUNCTIONS(NATIVE_DBUS_SLOT)
#undef NATIVE_DBUS_SLOT
};

// The library, opened by the first call from any thread; a call while
// another thread opens it waits for that. Never closed. Not ready when the
// library or one of its functions is missing.
const Dbus_Library& dbus();

}  // namespace native
