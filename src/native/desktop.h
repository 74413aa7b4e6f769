// The freedesktop services the window layer uses over the session D-Bus: the
// portal's appearance setting and file chooser, and the file manager's
// ShowItems. Each call is bounded in time; without a bus they report that the
// service is not there and the caller falls back.
#pragma once

#include <dbus/dbus.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace native {

// The session bus's address from the environment, or the user's runtime
// folder's socket; empty when there is neither (no desktop session).
std::string session_bus_address();

// A private connection to the session bus, closed on destruction.
class Bus {
public:
    static std::unique_ptr<Bus> open();
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    DBusConnection* connection() const { return connection_; }
    std::string unique_name() const;

private:
    explicit Bus(DBusConnection* connection) : connection_(connection) {}
    DBusConnection* connection_;
};

// The portal's color-scheme value (1 prefers dark) as a theme: 2 dark, else 1 light.
int32_t theme_from_color_scheme(uint32_t scheme);

// Reads the appearance setting; light when there is no portal or no answer.
int32_t portal_read_theme(Bus& bus, int timeout_ms);

// Keeps the theme current from the portal's change signal, on a thread of its
// own that sleeps in poll until the bus or the stop request wakes it.
class Theme_Watch {
public:
    Theme_Watch() = default;
    ~Theme_Watch();
    Theme_Watch(const Theme_Watch&) = delete;
    Theme_Watch& operator=(const Theme_Watch&) = delete;

    // Reads the current theme, subscribes to its changes and starts watching;
    // `changed` runs on the watching thread after every change. Without a bus
    // the theme stays light and no thread starts.
    void start(std::function<void()> changed);
    void stop();
    int32_t theme() const { return theme_.load(std::memory_order_relaxed); }

private:
    void watch();

    std::unique_ptr<Bus> bus_;
    std::function<void()> changed_;
    std::atomic<int32_t> theme_{1};
    int stop_fd_ = -1;
    std::thread thread_;
};

// "file://" and the absolute path with every byte outside the unreserved
// characters and "/" percent-encoded (spaces, commas, non-ASCII...).
std::string file_uri(std::string_view absolute_path);
// The path of a "file://" URI, percent-decoded; nothing for other URIs.
std::optional<std::string> path_from_file_uri(std::string_view uri);

// One filter of a file dialog: a display name over glob patterns.
struct File_Filter {
    std::string name;
    std::vector<std::string> patterns;
    std::string default_extension;  // first extension, empty when none
};
// Builds the filter from an extension list such as ".md, txt": items split at
// commas and blanks, leading dots dropped.
File_Filter file_filter(std::string_view extensions);

enum class Pick_Outcome { Unavailable, Cancelled, Chosen };

struct Pick_Result {
    Pick_Outcome outcome = Pick_Outcome::Unavailable;
    std::string path;
};

struct Pick_Request {
    std::string parent_window;  // "x11:<id>" or empty
    std::string title;
    std::string folder;         // an existing folder to open in, or empty
    bool directory = false;
    bool save = false;
    std::string current_name;   // save: the proposed file name
    std::optional<File_Filter> filter;
};

// Runs the portal's file chooser and waits for the user, calling `idle` about
// every 50 ms. Unavailable when the portal is missing or refuses the call.
Pick_Result portal_pick(Bus& bus, const Pick_Request& request, const std::function<void()>& idle);

// Asks the file manager to show the item selected; false when no file manager
// service is on the bus.
bool file_manager_show_items(Bus& bus, const std::string& uri);

}  // namespace native
