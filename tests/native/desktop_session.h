// A private desktop for one test program: its own X server on a free display,
// optionally a window manager, a private session bus, and a folder of fake
// helper programs early in PATH. Nothing of the machine's own session is used,
// and every wait is bounded so that a missing answer fails instead of hanging.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace native_test {

// A child process, ended with SIGTERM (then SIGKILL) when this goes away.
class Child {
public:
    Child() = default;
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() { stop(); }
    Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    void stop();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Starts a program with the arguments; `keep_fd` stays open in the child.
Child start_program(const std::vector<std::string>& args, int keep_fd = -1);

// Runs a program to its end with a time limit; its standard output, or an
// empty optional-like failure flagged through `ok`.
struct Run_Result {
    bool ok = false;       // started, and exited with status 0 within the limit
    int exit_code = -1;
    std::string output;
};
Run_Result run(const std::vector<std::string>& args, std::chrono::milliseconds limit = std::chrono::seconds(10),
               const std::string& input = std::string());

// Calls `done` every 10 ms until it returns true or the limit passes.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5));

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text, bool executable = false);

class Desktop_Session {
public:
    // Starts Xvfb (and openbox when asked) and a private session bus, and
    // points DISPLAY, DBUS_SESSION_BUS_ADDRESS and PATH at them.
    void start(bool window_manager);
    void stop();

    const std::string& folder() const { return folder_; }      // scratch folder of the session
    const std::string& bin() const { return bin_; }            // fake programs, first in PATH
    const std::string& display() const { return display_; }

private:
    Child x_server_;
    Child window_manager_;
    Child bus_;
    std::string folder_;
    std::string bin_;
    std::string display_;
    std::string old_path_;
};

// The desktop shared by every test of one program: started before the first
// test and stopped after the last.
inline Desktop_Session* session = nullptr;

class Session_Environment : public ::testing::Environment {
public:
    explicit Session_Environment(bool window_manager) : window_manager_(window_manager) {}
    void SetUp() override {
        session = new Desktop_Session();
        session->start(window_manager_);
    }
    void TearDown() override {
        session->stop();
        delete session;
        session = nullptr;
    }

private:
    bool window_manager_;
};

// The whole screen as 0xRRGGBB values, read back with xwd.
struct Screen_Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};
bool grab_screen(Screen_Image& image);
// One window's pixels by its X id (decimal, as xdotool prints it).
bool grab_window(const std::string& id, Screen_Image& image);
// A rectangle of one window's pixels, read straight from the X server: a
// millisecond where grab_window takes a tenth of a second or more, for a
// wait that must see a change soon after it happens.
bool grab_window_area(const std::string& id, int x, int y, int width, int height, Screen_Image& image);

}  // namespace native_test
