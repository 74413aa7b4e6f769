// Fake desktop services on the test's private session bus: the portal (its
// appearance setting and file chooser) and the file manager. They answer on a
// thread of their own and record exactly what the layer asked.
#pragma once

#include <dbus/dbus.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace native_test {

struct Chooser_Call {
    std::string method;       // OpenFile or SaveFile
    std::string parent_window;
    std::string title;
    std::string folder;       // current_folder without its terminating zero
    bool directory = false;
    bool modal = false;
};

class Fake_Desktop {
public:
    ~Fake_Desktop() { stop(); }

    // Takes the portal's name when `portal`, the file manager's when `file_manager`.
    bool start(bool portal, bool file_manager, uint32_t color_scheme = 0);
    void stop();

    // Changes the appearance and sends the portal's change signal.
    void set_color_scheme(uint32_t scheme);
    // How the next file chooser call ends: 0 chosen with `uri`, 1 cancelled.
    void answer_chooser(uint32_t response, const std::string& uri);

    std::vector<Chooser_Call> chooser_calls();
    std::vector<std::string> shown_uris();

private:
    void serve();
    void handle(DBusMessage* message);
    void send_scheme_changed();

    DBusConnection* connection_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> scheme_dirty_{false};
    std::mutex mutex_;
    uint32_t color_scheme_ = 0;
    uint32_t chooser_response_ = 1;
    std::string chooser_uri_;
    std::vector<Chooser_Call> chooser_calls_;
    std::vector<std::string> shown_uris_;
};

}  // namespace native_test
