/*
 * Talks to the session bus through the library loaded at run time. It opens a private connection
 * and reads and watches the appearance color scheme from the desktop portal. It asks the portal's
 * file chooser for a path and asks a file manager to show an item. Outgoing messages are built
 * with append iterators, and replies are parsed by reading helpers that first step through
 * variants. Theme_Watch runs one thread that polls the bus socket and an eventfd until stop
 * signals the eventfd and joins it. portal_pick instead blocks its caller, pumping the connection
 * every 50 ms.
 */
#include "native/desktop.h"

#include "native/dbus_library.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <poll.h>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace native {

namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* chooser_interface = "org.freedesktop.portal.FileChooser";
constexpr const char* request_interface = "org.freedesktop.portal.Request";
constexpr const char* appearance_namespace = "org.freedesktop.appearance";
constexpr const char* color_scheme_key = "color-scheme";

// Releases a message's reference through the loaded library, so each Message drops its reference
// when it leaves scope.
struct Message_Deleter {
    void operator()(DBusMessage* message) const { dbus().message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, Message_Deleter>;

// A call's reply, or nothing when it failed or timed out.
Message call(Bus& bus, DBusMessage* message, int timeout_ms) {
    DBusError error;
    dbus().error_init(&error);
    DBusMessage* reply = dbus().connection_send_with_reply_and_block(bus.connection(), message, timeout_ms, &error);
    // The error's text is freed unread; a null reply, held as an empty Message, is the only
    // failure callers see.
    dbus().error_free(&error);
    return Message(reply);
}

// Steps into nested variants until a value that is not a variant.
void unwrap_variants(DBusMessageIter* iter) {
    // Each round replaces the iterator with one inside the variant. A uint32 wrapped in two
    // variants takes two rounds and ends on the uint32.
    while (dbus().message_iter_get_arg_type(iter) == DBUS_TYPE_VARIANT) {
        DBusMessageIter inner;
        dbus().message_iter_recurse(iter, &inner);
        *iter = inner;
    }
}

// A signed value is accepted too and converted bit for bit, so int32 -1 comes back as 4294967295.
// Any other type gives nothing.
std::optional<uint32_t> read_uint32(DBusMessageIter* iter) {
    unwrap_variants(iter);
    int type = dbus().message_iter_get_arg_type(iter);
    if (type == DBUS_TYPE_UINT32) {
        dbus_uint32_t value = 0;
        dbus().message_iter_get_basic(iter, &value);
        return value;
    }
    if (type == DBUS_TYPE_INT32) {
        dbus_int32_t value = 0;
        dbus().message_iter_get_basic(iter, &value);
        return uint32_t(value);
    }
    return std::nullopt;
}

// Does not unwrap variants. Object paths read like strings, which lets portal_pick read a handle
// either way. Any other type, or a null pointer, yields the empty string, which callers treat as
// absent.
std::string read_string(DBusMessageIter* iter) {
    int type = dbus().message_iter_get_arg_type(iter);
    if (type != DBUS_TYPE_STRING && type != DBUS_TYPE_OBJECT_PATH) return {};
    const char* value = nullptr;
    dbus().message_iter_get_basic(iter, &value);
    return value ? value : "";
}

// A basic append takes the address of the value, which for a string is the address of its char
// pointer, hence the local copy of c_str.
void append_string(DBusMessageIter* iter, const std::string& value) {
    const char* data = value.c_str();
    dbus().message_iter_append_basic(iter, DBUS_TYPE_STRING, &data);
}

// One {sv} entry of an options dictionary.
template <typename Fill>
void append_option(DBusMessageIter* dict, const char* key, const char* signature, Fill fill) {
    // Containers close innermost first: the variant into the entry, then the entry into the
    // dictionary. The signature names the one type that fill is expected to append.
    DBusMessageIter entry, variant;
    dbus().message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus().message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus().message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
    fill(&variant);
    dbus().message_iter_close_container(&entry, &variant);
    dbus().message_iter_close_container(dict, &entry);
}

// dbus_bool_t is not bool, so the value is converted into one before its address is passed.
void append_bool_option(DBusMessageIter* dict, const char* key, bool value) {
    append_option(dict, key, "b", [&](DBusMessageIter* v) {
        dbus_bool_t b = value ? TRUE : FALSE;
        dbus().message_iter_append_basic(v, DBUS_TYPE_BOOLEAN, &b);
    });
}

void append_string_option(DBusMessageIter* dict, const char* key, const std::string& value) {
    append_option(dict, key, "s", [&](DBusMessageIter* v) { append_string(v, value); });
}

// File names travel as zero-terminated byte arrays, whatever their encoding.
void append_bytes_option(DBusMessageIter* dict, const char* key, const std::string& value) {
    // The length counts the terminating zero: a folder "/tmp" is sent as five bytes.
    append_option(dict, key, "ay", [&](DBusMessageIter* v) {
        DBusMessageIter array;
        dbus().message_iter_open_container(v, DBUS_TYPE_ARRAY, "y", &array);
        const char* data = value.c_str();
        dbus().message_iter_append_fixed_array(&array, DBUS_TYPE_BYTE, &data, int(value.size() + 1));
        dbus().message_iter_close_container(v, &array);
    });
}

// One filter (sa(us)): its name and its glob patterns (kind 0).
void append_filter(DBusMessageIter* iter, const File_Filter& filter) {
    DBusMessageIter structure, patterns;
    dbus().message_iter_open_container(iter, DBUS_TYPE_STRUCT, nullptr, &structure);
    append_string(&structure, filter.name);
    // The element signature (us) must match what each item appends: the uint32 kind, then the
    // pattern string.
    dbus().message_iter_open_container(&structure, DBUS_TYPE_ARRAY, "(us)", &patterns);
    for (const std::string& pattern : filter.patterns) {
        DBusMessageIter item;
        dbus().message_iter_open_container(&patterns, DBUS_TYPE_STRUCT, nullptr, &item);
        dbus_uint32_t kind = 0;
        dbus().message_iter_append_basic(&item, DBUS_TYPE_UINT32, &kind);
        append_string(&item, pattern);
        dbus().message_iter_close_container(&patterns, &item);
    }
    dbus().message_iter_close_container(&structure, &patterns);
    dbus().message_iter_close_container(iter, &structure);
}

// Any error from the bus is freed and ignored. A rule that failed to register just means its
// signals never arrive.
void add_match(Bus& bus, const std::string& rule) {
    DBusError error;
    dbus().error_init(&error);
    dbus().bus_add_match(bus.connection(), rule.c_str(), &error);
    dbus().error_free(&error);
}

// The bus finds a rule only by the same text given to add_match, which is why callers rebuild it
// with the same function.
void remove_match(Bus& bus, const std::string& rule) {
    DBusError error;
    dbus().error_init(&error);
    dbus().bus_remove_match(bus.connection(), rule.c_str(), &error);
    dbus().error_free(&error);
}

// Built by appending: GCC 12 reports a chain of + on a temporary string as
// writing past it when the standard library's headers are precompiled.
std::string match_rule(std::initializer_list<std::string_view> parts) {
    std::string rule;
    for (std::string_view part : parts) rule += part;
    return rule;
}

// Yields
// type='signal',interface='org.freedesktop.portal.Settings',member='SettingChanged',arg0='org.freedesktop.appearance'.
// The arg0 test limits delivery to changes in that one namespace.
std::string settings_match_rule() {
    return match_rule({"type='signal',interface='", settings_interface, "',member='SettingChanged',arg0='",
                       appearance_namespace, "'"});
}

// The path test limits delivery to Response signals from the one request object being waited on.
std::string response_match_rule(const std::string& path) {
    return match_rule({"type='signal',interface='", request_interface, "',member='Response',path='", path, "'"});
}

// A SettingChanged signal for the color scheme, as a theme.
std::optional<int32_t> theme_from_signal(DBusMessage* message) {
    // The arguments are namespace, key and value. The first two must be plain strings here, while
    // the value may be wrapped in variants.
    if (!dbus().message_is_signal(message, settings_interface, "SettingChanged")) return std::nullopt;
    DBusMessageIter iter;
    if (!dbus().message_iter_init(message, &iter)) return std::nullopt;
    std::string space = read_string(&iter);
    if (!dbus().message_iter_next(&iter)) return std::nullopt;
    std::string key = read_string(&iter);
    if (space != appearance_namespace || key != color_scheme_key) return std::nullopt;
    if (!dbus().message_iter_next(&iter)) return std::nullopt;
    std::optional<uint32_t> scheme = read_uint32(&iter);
    if (!scheme) return std::nullopt;
    return theme_from_color_scheme(*scheme);
}

// Draws one 32-bit number from the system random device and appends it as decimal digits to a
// fixed prefix. Letters and digits keep the token valid as an object path element.
std::string random_token() {
    std::random_device device;
    std::uniform_int_distribution<uint32_t> digits;
    return "varnel" + std::to_string(digits(device));
}

// The object path the portal uses for a request of ours with this token.
std::string request_path(const std::string& unique_name, const std::string& token) {
    std::string sender = unique_name;
    // For unique name ":1.42" and token "varnel7", the colon is dropped and dots become
    // underscores, giving /org/freedesktop/portal/desktop/request/1_42/varnel7.
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.') c = '_';
    return match_rule({portal_path, "/request/", sender, "/", token});
}

// The results of a Response signal: the first chosen URI as a path.
Pick_Result pick_from_response(DBusMessage* message) {
    Pick_Result result;
    // Starting as Cancelled makes every early return, including any nonzero response code, report
    // a cancel. Only response 0 with a usable uris entry turns it into Chosen.
    result.outcome = Pick_Outcome::Cancelled;
    DBusMessageIter iter;
    if (!dbus().message_iter_init(message, &iter)) return result;
    std::optional<uint32_t> response = read_uint32(&iter);
    if (!response || *response != 0 || !dbus().message_iter_next(&iter)) return result;
    if (dbus().message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) return result;
    DBusMessageIter dict;
    dbus().message_iter_recurse(&iter, &dict);
    for (; dbus().message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus().message_iter_next(&dict)) {
        DBusMessageIter entry;
        dbus().message_iter_recurse(&dict, &entry);
        // Entries with other keys are skipped. A uris entry that is not an array, or whose first
        // element is not a string, also moves on to the next entry.
        if (read_string(&entry) != "uris" || !dbus().message_iter_next(&entry)) continue;
        unwrap_variants(&entry);
        if (dbus().message_iter_get_arg_type(&entry) != DBUS_TYPE_ARRAY) continue;
        DBusMessageIter uris;
        dbus().message_iter_recurse(&entry, &uris);
        if (dbus().message_iter_get_arg_type(&uris) != DBUS_TYPE_STRING) continue;
        // Only the first URI is looked at. One that is not a local file URI leaves the result
        // Cancelled, and the loop ends either way.
        if (std::optional<std::string> path = path_from_file_uri(read_string(&uris))) {
            result.outcome = Pick_Outcome::Chosen;
            result.path = *path;
        }
        return result;
    }
    return result;
}

// A name counts as available when something owns it now, or when the bus can start it on demand.
// The second check costs a round trip of up to one second.
bool name_available(Bus& bus, const char* name) {
    DBusError error;
    dbus().error_init(&error);
    bool owned = dbus().bus_name_has_owner(bus.connection(), name, &error);
    dbus().error_free(&error);
    if (owned) return true;
    Message message(dbus().message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "ListActivatableNames"));
    if (!message) return false;
    Message reply = call(bus, message.get(), 1000);
    if (!reply) return false;
    DBusMessageIter iter, names;
    if (!dbus().message_iter_init(reply.get(), &iter) || dbus().message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY)
        return false;
    dbus().message_iter_recurse(&iter, &names);
    for (; dbus().message_iter_get_arg_type(&names) == DBUS_TYPE_STRING; dbus().message_iter_next(&names))
        if (read_string(&names) == name) return true;
    return false;
}

// Returns -1 for anything that is not a hex digit, and callers test for it before using the value.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Prefers the environment's address; otherwise uses the bus socket in the runtime directory, only
// if that path exists and is a socket. For example, XDG_RUNTIME_DIR=/run/user/1000 gives
// unix:path=/run/user/1000/bus. Empty means no bus was found.
std::string session_bus_address() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::string socket = std::string(runtime) + "/bus";
        struct stat info{};
        if (stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return "unix:path=" + socket;
    }
    return {};
}

std::unique_ptr<Bus> Bus::open() {
    if (!dbus().ready) return nullptr;
    // The static runs thread setup once per process, before any connection opens, and later calls
    // reuse its outcome.
    static const bool threads_ready = dbus().threads_init_default();
    if (!threads_ready) return nullptr;
    std::string address = session_bus_address();
    if (address.empty()) return nullptr;
    DBusError error;
    dbus().error_init(&error);
    // A private connection is not shared with other users of the library in this process, so
    // closing it in the destructor is allowed; it is closed before its last unref.
    DBusConnection* connection = dbus().connection_open_private(address.c_str(), &error);
    if (!connection) {
        dbus().error_free(&error);
        return nullptr;
    }
    // Keeps a lost bus from ending the whole process.
    dbus().connection_set_exit_on_disconnect(connection, FALSE);
    // Registration gets the connection its unique name, which request_path needs. A connection
    // that fails here has no Bus to own it, so it is closed and released on the spot.
    if (!dbus().bus_register(connection, &error)) {
        dbus().error_free(&error);
        dbus().connection_close(connection);
        dbus().connection_unref(connection);
        return nullptr;
    }
    return std::unique_ptr<Bus>(new Bus(connection));
}

Bus::~Bus() {
    dbus().connection_close(connection_);
    dbus().connection_unref(connection_);
}

std::string Bus::unique_name() const {
    const char* name = dbus().bus_get_unique_name(connection_);
    return name ? name : "";
}

// Scheme 1 maps to theme 2. Every other value maps to 1, the same value the readers fall back to
// on failure.
int32_t theme_from_color_scheme(uint32_t scheme) {
    return scheme == 1 ? 2 : 1;
}

// Any failure gives 1: no message, no reply within timeout_ms, or a value that is not a 32-bit
// integer.
int32_t portal_read_theme(Bus& bus, int timeout_ms) {
    Message message(dbus().message_new_method_call(portal_name, portal_path, settings_interface, "Read"));
    if (!message) return 1;
    const char* space = appearance_namespace;
    const char* key = color_scheme_key;
    // The arguments are type and address pairs ended by DBUS_TYPE_INVALID, and each address is
    // that of a char pointer.
    dbus().message_append_args(message.get(), DBUS_TYPE_STRING, &space, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID);
    Message reply = call(bus, message.get(), timeout_ms);
    if (!reply) return 1;
    DBusMessageIter iter;
    if (!dbus().message_iter_init(reply.get(), &iter)) return 1;
    std::optional<uint32_t> scheme = read_uint32(&iter);
    return scheme ? theme_from_color_scheme(*scheme) : 1;
}

Theme_Watch::~Theme_Watch() {
    stop();
}

// Any earlier watch is stopped first, and the theme reads 1 until the portal answers. A failure at
// any later step therefore leaves 1 and no thread.
void Theme_Watch::start(std::function<void()> changed) {
    stop();
    theme_.store(1);
    bus_ = Bus::open();
    if (!bus_) return;
    // Subscribe before reading, so a change in between is not missed.
    add_match(*bus_, settings_match_rule());
    theme_.store(portal_read_theme(*bus_, 1000));
    // The eventfd is the thread's stop signal, polled in watch next to the bus socket.
    stop_fd_ = eventfd(0, EFD_CLOEXEC);
    if (stop_fd_ < 0) {
        bus_.reset();
        return;
    }
    // Stored before the thread starts, since watch reads changed_ without any lock.
    changed_ = std::move(changed);
    try {
        // The thread captures this, so the object must stay in place while it runs; the
        // destructor's stop joins it.
        thread_ = std::thread([this] { watch(); });
    } catch (const std::system_error&) {
        // No thread to be had: the theme stays as read, without updates.
        close(stop_fd_);
        stop_fd_ = -1;
        bus_.reset();
    }
}

// Writing 1 to the eventfd wakes the poll in watch, which returns. The join waits for that, so the
// descriptor and bus are released only after the thread is done with them. A second call finds
// nothing joinable and the descriptor at -1.
void Theme_Watch::stop() {
    if (thread_.joinable()) {
        uint64_t one = 1;
        ssize_t written = write(stop_fd_, &one, sizeof one);
        (void)written;
        thread_.join();
    }
    if (stop_fd_ >= 0) close(stop_fd_);
    stop_fd_ = -1;
    bus_.reset();
}

// Queued messages are drained before each poll, because data the library has already read would
// not wake poll again.
void Theme_Watch::watch() {
    DBusConnection* connection = bus_->connection();
    int bus_fd = -1;
    if (!dbus().connection_get_unix_fd(connection, &bus_fd)) return;
    for (;;) {
        while (DBusMessage* raw = dbus().connection_pop_message(connection)) {
            Message message(raw);
            std::optional<int32_t> theme = theme_from_signal(message.get());
            // exchange stores the new theme and returns the old one. changed_ runs on this thread
            // only when the value differs, e.g. 1 to 2 but not 2 to 2.
            if (theme && theme_.exchange(*theme) != *theme && changed_) changed_();
        }
        pollfd fds[2] = {{bus_fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        // An interrupted poll is retried; any other poll error ends the thread.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A stop request wins over bus data that is ready at the same time.
        if (fds[1].revents) return;
        // With poll reporting data, a zero timeout reads it into the queue without waiting. False
        // means the connection is gone.
        if (!dbus().connection_read_write(connection, 0)) return;
    }
}

std::string file_uri(std::string_view absolute_path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (char c : absolute_path) {
        unsigned char u = static_cast<unsigned char>(c);
        bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                     u == '.' || u == '_' || u == '~' || u == '/';
        if (plain) {
            uri += c;
        } else {
            uri += '%';
            uri += hex[u >> 4];
            uri += hex[u & 15];
        }
    }
    return uri;
}

std::optional<std::string> path_from_file_uri(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.substr(0, scheme.size()) != scheme) return std::nullopt;
    uri.remove_prefix(scheme.size());
    // An authority (normally empty or "localhost") comes before the path.
    size_t slash = uri.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view host = uri.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    uri.remove_prefix(slash);
    std::string path;
    for (size_t i = 0; i < uri.size(); ++i) {
        // A % needs two hex digits after it: "%41" becomes A, while "%zz" is kept as it stands.
        if (uri[i] == '%' && i + 2 < uri.size() && hex_value(uri[i + 1]) >= 0 && hex_value(uri[i + 2]) >= 0) {
            path += char(hex_value(uri[i + 1]) * 16 + hex_value(uri[i + 2]));
            i += 2;
        } else {
            path += uri[i];
        }
    }
    // A path holding a zero byte could not pass intact as a C string, so it is refused.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

// Splits on commas and spaces and drops leading dots. "txt, .md" gives patterns *.txt and *.md,
// default extension txt, and the name Documents (*.txt;*.md). Input with no extensions gives one *
// pattern named All Files.
File_Filter file_filter(std::string_view extensions) {
    File_Filter filter;
    std::string joined;
    size_t i = 0;
    while (i < extensions.size()) {
        while (i < extensions.size() && (extensions[i] == ',' || extensions[i] == ' ' || extensions[i] == '.')) ++i;
        size_t start = i;
        while (i < extensions.size() && extensions[i] != ',' && extensions[i] != ' ') ++i;
        // Reachable only at the end of the input, since the skip loop stops on a character the
        // scan loop accepts; the continue then ends the outer loop.
        if (i == start) continue;
        std::string extension(extensions.substr(start, i - start));
        if (filter.default_extension.empty()) filter.default_extension = extension.substr(0, 63);
        filter.patterns.push_back("*." + extension);
        if (!joined.empty()) joined += ';';
        joined += "*." + extension;
    }
    if (filter.patterns.empty()) {
        filter.name = "All Files";
        filter.patterns.push_back("*");
    } else {
        filter.name = "Documents (" + joined + ")";
    }
    return filter;
}

// Blocks the calling thread until the chooser answers or the bus fails, calling idle roughly every
// 50 ms so the caller can do other work meanwhile.
Pick_Result portal_pick(Bus& bus, const Pick_Request& request, const std::function<void()>& idle) {
    Pick_Result unavailable;
    std::string token = random_token();
    std::string expected = request_path(bus.unique_name(), token);
    // The match is in place before the call, so a Response sent right after the reply is not
    // missed.
    add_match(bus, response_match_rule(expected));

    Message message(dbus().message_new_method_call(portal_name, portal_path, chooser_interface,
                                                 request.save ? "SaveFile" : "OpenFile"));
    if (!message) return unavailable;
    DBusMessageIter args, dict;
    dbus().message_iter_init_append(message.get(), &args);
    append_string(&args, request.parent_window);
    append_string(&args, request.title);
    dbus().message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    // Naming the token lets the request path be known before the call; expected holds that path.
    append_string_option(&dict, "handle_token", token);
    append_bool_option(&dict, "modal", true);
    if (request.directory) append_bool_option(&dict, "directory", true);
    if (!request.folder.empty()) append_bytes_option(&dict, "current_folder", request.folder);
    if (request.save && !request.current_name.empty()) append_string_option(&dict, "current_name", request.current_name);
    if (request.filter) {
        append_option(&dict, "filters", "a(sa(us))", [&](DBusMessageIter* v) {
            DBusMessageIter list;
            dbus().message_iter_open_container(v, DBUS_TYPE_ARRAY, "(sa(us))", &list);
            append_filter(&list, *request.filter);
            dbus().message_iter_close_container(v, &list);
        });
    }
    dbus().message_iter_close_container(&args, &dict);

    // The reply only acknowledges the request; the choice itself arrives later as a Response
    // signal on the handle.
    Message reply = call(bus, message.get(), 5000);
    if (!reply) {
        remove_match(bus, response_match_rule(expected));
        return unavailable;
    }
    DBusMessageIter iter;
    std::string handle;
    if (dbus().message_iter_init(reply.get(), &iter)) handle = read_string(&iter);
    // A reply without a handle is taken to mean the expected path.
    if (handle.empty()) handle = expected;
    // Portals older than the handle token answer on a path of their own choice.
    if (handle != expected) add_match(bus, response_match_rule(handle));

    Pick_Result result;
    result.outcome = Pick_Outcome::Cancelled;
    bool done = false;
    while (!done) {
        // Messages other than this request's Response are released unread.
        while (DBusMessage* raw = dbus().connection_pop_message(bus.connection())) {
            Message signal(raw);
            if (dbus().message_is_signal(signal.get(), request_interface, "Response") &&
                dbus().message_has_path(signal.get(), handle.c_str())) {
                result = pick_from_response(signal.get());
                done = true;
                break;
            }
        }
        if (done) break;
        // Waits up to 50 ms for bus traffic before idle runs again.
        if (!dbus().connection_read_write(bus.connection(), 50)) break;  // the bus went away
        if (idle) idle();
    }
    // Both rules are removed on every path that gets a reply, so later pickers start without stale
    // matches.
    remove_match(bus, response_match_rule(expected));
    if (handle != expected) remove_match(bus, response_match_rule(handle));
    return result;
}

// Returns true once the call is queued and flushed, not when the file manager acts. It returns
// false if the service is neither running nor startable.
bool file_manager_show_items(Bus& bus, const std::string& uri) {
    constexpr const char* name = "org.freedesktop.FileManager1";
    if (!name_available(bus, name)) return false;
    Message message(dbus().message_new_method_call(name, "/org/freedesktop/FileManager1", name, "ShowItems"));
    if (!message) return false;
    DBusMessageIter args, list;
    dbus().message_iter_init_append(message.get(), &args);
    dbus().message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &list);
    append_string(&list, uri);
    dbus().message_iter_close_container(&args, &list);
    // The second argument is an empty string sent after the one-URI array.
    append_string(&args, std::string());
    // The file manager may take a while to start; nobody waits for its answer.
    dbus().message_set_no_reply(message.get(), TRUE);
    if (!dbus().connection_send(bus.connection(), message.get(), nullptr)) return false;
    // With no reply to wait for, flushing pushes the message out before returning.
    dbus().connection_flush(bus.connection());
    return true;
}

}  // namespace native
