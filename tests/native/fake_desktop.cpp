/*
 * Plays the desktop portal and the file manager on the session bus for tests. start opens a
 * private bus connection, takes the requested well-known names and runs serve on its own thread,
 * where handle processes each incoming message. The test thread reaches that thread only through
 * shared state. answer_chooser and set_color_scheme set what later calls get under mutex_.
 * chooser_calls and shown_uris copy what has been recorded. The atomics scheme_dirty_ and
 * stopping_ ask serve to send a signal or to end. stop must end the thread before the connection
 * is closed.
 */
#include "fake_desktop.h"

#include <cstring>

namespace native_test {

namespace {

// Object path of the portal. The Settings signal is sent from it, and request handles are built
// under it.
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";

// Reads a string or object path at the iterator. Any other type gives an empty string, so a
// malformed call records empty fields instead of failing.
std::string string_arg(DBusMessageIter* iter) {
    int type = dbus_message_iter_get_arg_type(iter);
    if (type != DBUS_TYPE_STRING && type != DBUS_TYPE_OBJECT_PATH) return {};
    const char* value = nullptr;
    dbus_message_iter_get_basic(iter, &value);
    return value ? value : "";
}

// libdbus takes the address of the const char*, not the characters themselves.
void append_string(DBusMessageIter* iter, const std::string& text) {
    const char* data = text.c_str();
    dbus_message_iter_append_basic(iter, DBUS_TYPE_STRING, &data);
}

// Wraps value in a variant with signature u, the type used here for color-scheme.
void append_uint_variant(DBusMessageIter* iter, uint32_t value) {
    DBusMessageIter variant;
    dbus_message_iter_open_container(iter, DBUS_TYPE_VARIANT, "u", &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_UINT32, &value);
    dbus_message_iter_close_container(iter, &variant);
}

// Takes over the message: our reference is dropped once it is queued, and flush sends it now
// rather than at serve's next read_write.
void send_and_forget(DBusConnection* connection, DBusMessage* message) {
    dbus_connection_send(connection, message, nullptr);
    dbus_message_unref(message);
    dbus_connection_flush(connection);
}

}  // namespace

bool Fake_Desktop::start(bool portal, bool file_manager, uint32_t color_scheme) {
    // Thread support is turned on because the connection is used both from the test thread, in
    // start and stop, and from serve's thread.
    dbus_threads_init_default();
    color_scheme_ = color_scheme;
    DBusError error;
    dbus_error_init(&error);
    // A private connection is not shared with other users of the session bus in this process, so
    // closing it in stop affects nothing else.
    connection_ = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!connection_) {
        dbus_error_free(&error);
        return false;
    }
    // Without this, libdbus would end the whole test process if the bus went away.
    dbus_connection_set_exit_on_disconnect(connection_, FALSE);
    auto take = [&](const char* name) {
        // DO_NOT_QUEUE makes a claim on a name that is already owned fail at once instead of
        // waiting in line. Only primary ownership counts as success.
        int got = dbus_bus_request_name(connection_, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
        dbus_error_free(&error);
        return got == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
    };
    // A failed claim returns false with the connection still open; stop closes it.
    if (portal && !take("org.freedesktop.portal.Desktop")) return false;
    if (file_manager && !take("org.freedesktop.FileManager1")) return false;
    stopping_ = false;
    // The thread starts only after the names are held, so every call to them is served.
    thread_ = std::thread([this] { serve(); });
    return true;
}

// serve notices stopping_ within about 10 ms, its read_write timeout. The connection is closed and
// unreferenced only after the join, and a private connection must be closed before its last
// reference is dropped.
void Fake_Desktop::stop() {
    if (thread_.joinable()) {
        stopping_ = true;
        thread_.join();
    }
    if (connection_) {
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
        connection_ = nullptr;
    }
}

void Fake_Desktop::set_color_scheme(uint32_t scheme) {
    {
        std::lock_guard lock(mutex_);
        color_scheme_ = scheme;
    }
    // The flag is raised after the new value is stored, so the signal serve sends carries that
    // value. Two changes before serve wakes send one signal, with the latest value.
    scheme_dirty_ = true;
}

// Applies to every chooser call from now until it is changed. Response 0 sends the URI; any other
// value sends no uris.
void Fake_Desktop::answer_chooser(uint32_t response, const std::string& uri) {
    std::lock_guard lock(mutex_);
    chooser_response_ = response;
    chooser_uri_ = uri;
}

// Returned by value under the lock, so the caller's copy does not change while serve records more
// calls.
std::vector<Chooser_Call> Fake_Desktop::chooser_calls() {
    std::lock_guard lock(mutex_);
    return chooser_calls_;
}

std::vector<std::string> Fake_Desktop::shown_uris() {
    std::lock_guard lock(mutex_);
    return shown_uris_;
}

void Fake_Desktop::serve() {
    while (!stopping_) {
        // exchange clears the flag as it reads it, so each raise sends at most one signal, always
        // from this thread.
        if (scheme_dirty_.exchange(false)) send_scheme_changed();
        // Waits up to 10 ms for traffic. A false return means the connection is gone, and the
        // thread ends.
        if (!dbus_connection_read_write(connection_, 10)) return;
        // Every queued message is handled before the next pass.
        while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
            handle(message);
            dbus_message_unref(message);
        }
    }
}

void Fake_Desktop::send_scheme_changed() {
    uint32_t scheme;
    {
        std::lock_guard lock(mutex_);
        scheme = color_scheme_;
    }
    // SettingChanged carries the namespace, the key and the value as a variant.
    DBusMessage* signal = dbus_message_new_signal(portal_path, "org.freedesktop.portal.Settings", "SettingChanged");
    DBusMessageIter args;
    dbus_message_iter_init_append(signal, &args);
    append_string(&args, "org.freedesktop.appearance");
    append_string(&args, "color-scheme");
    append_uint_variant(&args, scheme);
    send_and_forget(connection_, signal);
}

void Fake_Desktop::handle(DBusMessage* message) {
    // Signals, replies and errors are ignored; only method calls get an answer.
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) return;
    DBusMessageIter args;
    dbus_message_iter_init(message, &args);

    if (dbus_message_is_method_call(message, "org.freedesktop.portal.Settings", "Read")) {
        std::string space = string_arg(&args);
        dbus_message_iter_next(&args);
        std::string key = string_arg(&args);
        // Only appearance color-scheme is known; any other pair gets a NotFound error.
        if (space != "org.freedesktop.appearance" || key != "color-scheme") {
            send_and_forget(connection_, dbus_message_new_error(message, "org.freedesktop.portal.Error.NotFound",
                                                                "no such setting"));
            return;
        }
        uint32_t scheme;
        {
            std::lock_guard lock(mutex_);
            scheme = color_scheme_;
        }
        // The portal wraps the value in a second variant.
        DBusMessage* reply = dbus_message_new_method_return(message);
        DBusMessageIter out, outer;
        dbus_message_iter_init_append(reply, &out);
        // The reply's single value is a variant whose content is the u variant.
        dbus_message_iter_open_container(&out, DBUS_TYPE_VARIANT, "v", &outer);
        append_uint_variant(&outer, scheme);
        dbus_message_iter_close_container(&out, &outer);
        send_and_forget(connection_, reply);
        return;
    }

    if (dbus_message_is_method_call(message, "org.freedesktop.portal.FileChooser", "OpenFile") ||
        dbus_message_is_method_call(message, "org.freedesktop.portal.FileChooser", "SaveFile")) {
        Chooser_Call call;
        call.method = dbus_message_get_member(message);
        // The arguments are read in order: parent window, title, then the options dictionary.
        call.parent_window = string_arg(&args);
        dbus_message_iter_next(&args);
        call.title = string_arg(&args);
        dbus_message_iter_next(&args);
        std::string token;
        DBusMessageIter dict;
        dbus_message_iter_recurse(&args, &dict);
        // The options are scanned entry by entry. handle_token, directory, modal and
        // current_folder are kept and anything else is ignored; a directory or modal option that
        // is not a boolean leaves its default.
        for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
            DBusMessageIter entry, value;
            dbus_message_iter_recurse(&dict, &entry);
            std::string name = string_arg(&entry);
            dbus_message_iter_next(&entry);
            dbus_message_iter_recurse(&entry, &value);
            int type = dbus_message_iter_get_arg_type(&value);
            if (name == "handle_token") token = string_arg(&value);
            if ((name == "directory" || name == "modal") && type == DBUS_TYPE_BOOLEAN) {
                dbus_bool_t flag = FALSE;
                dbus_message_iter_get_basic(&value, &flag);
                (name == "directory" ? call.directory : call.modal) = flag;
            }
            if (name == "current_folder" && type == DBUS_TYPE_ARRAY) {
                DBusMessageIter bytes;
                dbus_message_iter_recurse(&value, &bytes);
                const char* data = nullptr;
                int length = 0;
                dbus_message_iter_get_fixed_array(&bytes, &data, &length);
                // current_folder is a byte array that ends in a NUL, and the NUL is dropped.
                // Example: /tmp/x followed by a NUL gives /tmp/x.
                call.folder.assign(data, size_t(length));
                if (!call.folder.empty() && call.folder.back() == '\0') call.folder.pop_back();
            }
        }
        uint32_t response;
        std::string uri;
        {
            // The call is recorded and the current answer read in one locked step, so a test that
            // changes the answer meanwhile still sees a matching pair.
            std::lock_guard lock(mutex_);
            chooser_calls_.push_back(call);
            response = chooser_response_;
            uri = chooser_uri_;
        }
        std::string sender = dbus_message_get_sender(message);
        // The request path is the caller's unique name without its colon and with dots as
        // underscores, plus the token. Example: :1.42 with token t1 gives the path ending
        // request/1_42/t1.
        std::string handle_name = sender.substr(1);
        for (char& c : handle_name)
            if (c == '.') c = '_';
        std::string handle = std::string(portal_path) + "/request/" + handle_name + "/" + token;

        // The method returns the request handle first. The Response signal follows, addressed only
        // to the caller.
        DBusMessage* reply = dbus_message_new_method_return(message);
        const char* path = handle.c_str();
        dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID);
        send_and_forget(connection_, reply);

        DBusMessage* signal = dbus_message_new_signal(handle.c_str(), "org.freedesktop.portal.Request", "Response");
        dbus_message_set_destination(signal, sender.c_str());
        DBusMessageIter out, results, entry, variant, uris;
        dbus_message_iter_init_append(signal, &out);
        dbus_message_iter_append_basic(&out, DBUS_TYPE_UINT32, &response);
        dbus_message_iter_open_container(&out, DBUS_TYPE_ARRAY, "{sv}", &results);
        // Only a response of 0 carries a uris entry, holding the one configured URI. Any other
        // response sends an empty results dictionary.
        if (response == 0) {
            dbus_message_iter_open_container(&results, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            append_string(&entry, "uris");
            dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
            dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &uris);
            append_string(&uris, uri);
            dbus_message_iter_close_container(&variant, &uris);
            dbus_message_iter_close_container(&entry, &variant);
            dbus_message_iter_close_container(&results, &entry);
        }
        dbus_message_iter_close_container(&out, &results);
        send_and_forget(connection_, signal);
        return;
    }

    if (dbus_message_is_method_call(message, "org.freedesktop.FileManager1", "ShowItems")) {
        DBusMessageIter list;
        // ShowItems' first argument is the list of URIs, and each string in it is recorded.
        dbus_message_iter_recurse(&args, &list);
        std::lock_guard lock(mutex_);
        for (; dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRING; dbus_message_iter_next(&list))
            shown_uris_.push_back(string_arg(&list));
        // A reply is sent unless the caller asked for none.
        if (!dbus_message_get_no_reply(message))
            send_and_forget(connection_, dbus_message_new_method_return(message));
        return;
    }

    // Any other method gets UnknownMethod at once, so a caller does not wait for a timeout.
    if (!dbus_message_get_no_reply(message))
        send_and_forget(connection_, dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_METHOD, "not faked"));
}

}  // namespace native_test
