/*
 * Starts and stops the private desktop a test program runs in, and gives tests ways to run helper
 * programs and read pixels back. Child owns one process id and ends it on stop, destruction or
 * move-assignment; fork_exec makes every process here, start_program leaves it running, and run
 * waits for it against a deadline. Desktop_Session::start brings up Xvfb, then openbox if asked,
 * then dbus-daemon, reading the display number and bus address from pipes, and only then changes
 * PATH. stop ends the children and restores PATH. The grab functions read the root or one window,
 * through xwd output or directly through Xlib, into 24-bit pixel values.
 */
#include "desktop_session.h"
#include "test_app.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace native_test {

using namespace std::chrono_literals;

// Ends any process this Child already owns before taking over the other one, so that process is
// not left running with no owner. The self check keeps a self-move from ending its own process.
// The moved-from Child gets -1, so its destructor does nothing.
Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        stop();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

// A pid of 0 or less is never signalled: kill with 0 or -1 would reach the whole process group, or
// every process the user may signal.
void Child::stop() {
    if (pid_ <= 0) return;
    // SIGTERM comes first, then the loop polls every 5 ms for up to 3 s. waitpid also reaps the
    // child, so no zombie is left behind.
    kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + 3s;
    int status = 0;
    // waitpid returns 0 while the child still runs. It returns the pid once the child has ended,
    // or -1 on error, and either ends the loop.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            // Past the deadline the process is killed outright and waited for without WNOHANG,
            // which returns once the kill has taken effect.
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    pid_ = -1;
}

namespace {

// Forks and execs args[0], looked up in PATH, and returns the child's pid to the parent, or -1 if
// fork failed. A negative stdin_fd or stdout_fd means /dev/null. The argv pointers point into
// args, and the child has its own copy of that memory after fork.
pid_t fork_exec(const std::vector<std::string>& args, int keep_fd, int stdin_fd, int stdout_fd,
                bool die_with_parent = false) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid != 0) return pid;
    // A test that crashes or is killed takes its X server and bus with it.
    if (die_with_parent) prctl(PR_SET_PDEATHSIG, SIGKILL);
    // dup2 clears close-on-exec on the new descriptor, so standard input and output survive exec
    // even though the pipes were made with O_CLOEXEC. Every other O_CLOEXEC descriptor closes at
    // exec.
    int null_fd = open("/dev/null", O_RDWR);
    dup2(stdin_fd >= 0 ? stdin_fd : null_fd, 0);
    dup2(stdout_fd >= 0 ? stdout_fd : null_fd, 1);
    // Standard error goes to /dev/null unless NATIVE_TEST_VERBOSE is set, which keeps helper noise
    // out of the test output.
    if (!std::getenv("NATIVE_TEST_VERBOSE")) dup2(null_fd, 2);
    // Clearing the descriptor flags lets the one descriptor a program must write to, such as
    // Xvfb's -displayfd pipe, stay open across exec.
    if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
    execvp(argv[0], argv.data());
    // Reached only when exec failed. 127 is the shell's code for a command not found, and _exit
    // skips the atexit handlers and stdio buffers the child inherited through fork. run then sees
    // exit code 127 and ok false.
    _exit(127);
}

// Waits until the window manager maps windows. Openbox announces itself
// before it has finished starting, and drops a map request that arrives in
// between; SDL waits for ever for a window that is never mapped. So a probe
// window is mapped, and asked again, until the window manager answers.
bool window_manager_maps() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    // A 10 by 10 window on the root. StructureNotifyMask makes the server report its MapNotify to
    // this connection.
    Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XSelectInput(display, probe, StructureNotifyMask);
    bool mapped = false;
    auto deadline = std::chrono::steady_clock::now() + 15s;
    // The outer loop runs for up to 15 s and sends a fresh map request every 300 ms. The inner
    // loop drains queued events, then waits on the connection's socket for at most 20 ms, so a
    // MapNotify is seen within about 20 ms of arriving.
    while (!mapped && std::chrono::steady_clock::now() < deadline) {
        XMapWindow(display, probe);
        XFlush(display);
        auto ask_again = std::chrono::steady_clock::now() + 300ms;
        while (!mapped && std::chrono::steady_clock::now() < ask_again) {
            while (!mapped && XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                mapped = event.type == MapNotify;
            }
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            if (!mapped) poll(&p, 1, 20);
        }
    }
    XDestroyWindow(display, probe);
    XCloseDisplay(display);
    return mapped;
}

}  // namespace

// Used for the long-lived servers. The child gets SIGKILL if the test process dies, and both its
// output streams go to /dev/null unless verbose.
Child start_program(const std::vector<std::string>& args, int keep_fd) {
    return Child(fork_exec(args, keep_fd, -1, -1, true));
}

// Collects standard output until the child closes it or the limit passes. It then waits for the
// exit in whatever time is left of the same limit. Example: a program that prints hi and exits 0
// gives ok true, exit_code 0 and output hi.
Run_Result run(const std::vector<std::string>& args, std::chrono::milliseconds limit, const std::string& input) {
    Run_Result result;
    int out[2], in[2];
    // Both pipes are close-on-exec, so the child keeps only the ends fork_exec copied onto 0 and
    // 1. If either pipe fails, the result stays ok false and no child is started.
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    if (pipe2(in, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    pid_t pid = fork_exec(args, -1, in[0], out[1]);
    // The parent closes its copies of the child's ends. Otherwise read would never see end of file
    // on the output pipe, and the child would never see end of file on its input.
    close(out[1]);
    close(in[0]);
    if (!input.empty()) {
        ssize_t written = write(in[1], input.data(), input.size());
        (void)written;
    }
    // Closed even when there is no input, so a program that reads standard input gets end of file
    // at once.
    close(in[1]);
    auto deadline = std::chrono::steady_clock::now() + limit;
    bool open = true;
    while (open) {
        // The remaining time is recomputed on every pass. A poll that times out or is interrupted
        // loops back, and the loop breaks once the deadline is reached.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(out[0], buffer, sizeof buffer);
        // A read of 0 is end of file: the child closed its output, usually by exiting. A read
        // error also ends reading.
        if (n > 0)
            result.output.append(buffer, size_t(n));
        else
            open = false;
    }
    close(out[0]);
    int status = 0;
    // The exit is reaped in the time that is left. exit_code is set only on a normal exit, so a
    // child ended by a signal keeps -1 and ok stays false.
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
            result.ok = result.exit_code == 0;
            return result;
        }
        std::this_thread::sleep_for(2ms);
    }
    // Out of time: the Child destructor sends SIGTERM, then SIGKILL, and reaps the process. The
    // output gathered so far is returned with ok false.
    Child overdue(pid);  // ended as it goes away
    return result;
}

// done is called first, so a condition that is already true returns at once without sleeping. The
// deadline is checked only after a false answer, so done gets one last call at about the limit.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A missing file reads as an empty string, because nothing is inserted from a stream that did not
// open.
std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& text, bool executable) {
    // The temporary stream is flushed and closed at the end of this statement, before chmod sets
    // rwxr-xr-x.
    std::ofstream(path, std::ios::binary) << text;
    if (executable) chmod(path.c_str(), 0755);
}

void Desktop_Session::start(bool window_manager) {
    // mkdtemp replaces the XXXXXX in place and creates the folder with access for this user only.
    // templ then holds the real name.
    char templ[] = "/tmp/varnel-native-XXXXXX";
    if (!mkdtemp(templ)) throw std::runtime_error("no scratch folder");
    folder_ = templ;
    bin_ = folder_ + "/bin";
    mkdir(bin_.c_str(), 0755);

    // The X server picks a free display itself and writes its number to us.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    // -displayfd makes Xvfb pick a free display and write its number, with a newline, to fds[1].
    // fds[1] is passed as keep_fd so it stays open across exec. -noreset keeps the server from
    // resetting when its last client leaves.
    x_server_ = start_program({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "2560x1600x24",
                               "-nolisten", "tcp", "-noreset"},
                              fds[1]);
    // The parent's copy of the write end is closed, so read returns 0 if Xvfb exits instead of
    // waiting for ever.
    close(fds[1]);
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + 15s;
    // Reads one byte at a time until the newline, for up to 15 s. Example: the bytes 9, 9 and a
    // newline give the display :99.
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        if (read(fds[0], &c, 1) != 1) break;
        number += c;
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not start");
    number.pop_back();
    display_ = ":" + number;
    // Set in this process, so XOpenDisplay(nullptr) here and every program started afterwards talk
    // to this server.
    setenv("DISPLAY", display_.c_str(), 1);

    if (window_manager) {
        window_manager_ = start_program({"openbox", "--sm-disable"});
        // xprop prints window id once a window manager has set _NET_SUPPORTING_WM_CHECK on the
        // root. Each xprop is bounded by run's 10 s default, inside the 15 s wait.
        bool up = wait_until(
            [] { return run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).output.find("window id") != std::string::npos; },
            15s);
        if (!up || !window_manager_maps()) throw std::runtime_error("openbox did not start");
    }

    // A bus of our own with no activatable services: only the fakes a test
    // starts answer on it.
    std::string config = folder_ + "/bus.conf";
    // listen with unix:dir puts the bus socket inside the scratch folder, which stop removes. The
    // default policy lets any connection own any name and send anywhere, as the fakes need.
    write_file(config,
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir=" + folder_ + "</listen>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    // --print-address writes the bus address and a newline to the inherited descriptor. It is read
    // the same way as Xvfb's display number.
    bus_ = start_program({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=" + std::to_string(fds[1])},
                         fds[1]);
    close(fds[1]);
    std::string address;
    deadline = std::chrono::steady_clock::now() + 15s;
    while (address.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        if (read(fds[0], &c, 1) != 1) break;
        address += c;
    }
    close(fds[0]);
    if (address.find('\n') == std::string::npos) throw std::runtime_error("dbus-daemon did not start");
    address.pop_back();
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "/usr/bin:/bin";
    // The fake folder goes first, so its scripts shadow installed programs. PATH falls back to
    // /usr/bin:/bin when it is unset, and the old value is kept for stop.
    setenv("PATH", (bin_ + ":" + old_path_).c_str(), 1);
}

// After a start that threw partway, the Children that never started hold -1 and their stop does
// nothing. Empty strings skip the PATH and folder steps.
void Desktop_Session::stop() {
    // The window manager is an X client, so it is stopped before the X server.
    window_manager_.stop();
    x_server_.stop();
    bus_.stop();
    if (!old_path_.empty()) setenv("PATH", old_path_.c_str(), 1);
    // rm runs with the restored PATH and within run's 10 s limit.
    if (!folder_.empty()) run({"rm", "-rf", folder_});
}

namespace {

// Reads the four bytes at offset as a big-endian number, the byte order of the xwd header fields.
// Example: 00 00 01 2C gives 300. Callers keep offset+3 inside data.
uint32_t big_endian(const std::string& data, size_t offset) {
    auto b = [&](size_t i) { return uint32_t(static_cast<unsigned char>(data[offset + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

}  // namespace

// Returns the X window id of the SDL window behind a Native_Window, or 0 for a null window or when
// SDL cannot report one. SDL_VERSION must fill info.version before SDL_GetWindowWMInfo reads it.
unsigned long x_window_of(Native_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(native_window_handle(window)), &info)) return 0;
    return static_cast<unsigned long>(info.info.x11.window);
}

// An empty id makes grab_window read the root window.
bool grab_screen(Screen_Image& image) { return grab_window("", image); }

bool grab_window(const std::string& id, Screen_Image& image) {
    Run_Result shot = id.empty() ? run({"xwd", "-root", "-silent"}) : run({"xwd", "-id", id, "-silent"});
    const std::string& data = shot.output;
    // 100 bytes covers every header field read below; the last one ends at byte 80.
    if (!shot.ok || data.size() < 100) return false;
    uint32_t header_size = big_endian(data, 0);
    uint32_t width = big_endian(data, 16);
    uint32_t height = big_endian(data, 20);
    uint32_t byte_order = big_endian(data, 28);
    uint32_t bytes_per_line = big_endian(data, 48);
    // Offsets 0, 16, 20, 28, 44, 48 and 76 are read as the header size, width, height, byte order,
    // bits per pixel, bytes per line and colormap entry count.
    uint32_t colors = big_endian(data, 76);
    uint32_t pixel_bytes = big_endian(data, 44) / 8;
    // Only 24-bit and 32-bit pixels are decoded; any other depth fails.
    if (pixel_bytes != 3 && pixel_bytes != 4) return false;
    // Pixels start after the header and the colormap, whose entries take 12 bytes each. Example: a
    // 100-byte header with 256 colors starts the pixels at 100 + 3072 = 3172.
    size_t start = size_t(header_size) + size_t(colors) * 12;
    // Checked before the loop, so every byte the loop reads lies inside data.
    if (data.size() < start + size_t(bytes_per_line) * height) return false;
    image.width = int(width);
    image.height = int(height);
    image.pixels.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            size_t at = start + size_t(y) * bytes_per_line + size_t(x) * pixel_bytes;
            auto b = [&](size_t i) { return uint32_t(static_cast<unsigned char>(data[at + i])); };
            // With byte order 0 the lowest byte comes first, so the bytes 10 20 30 give 0x302010.
            // Otherwise the bytes run from high to low, and a 4-byte pixel's first byte is
            // skipped: 00 10 20 30 gives 0x102030.
            uint32_t value = byte_order == 0 ? (b(2) << 16 | b(1) << 8 | b(0))
                                             : pixel_bytes == 4 ? (b(1) << 16 | b(2) << 8 | b(3))
                                                                : (b(0) << 16 | b(1) << 8 | b(2));
            // The mask drops anything above the 24 colour bits.
            image.pixels[size_t(y) * width + x] = value & 0xFFFFFF;
        }
    }
    return true;
}

namespace {

// An X error (a window gone meanwhile) fails the call instead of ending the
// test program, which is what Xlib does by default.
int x_error_seen = 0;
// Installed only around one XGetImage. It records the error and returns, and the caller reads the
// flag after XSync.
int note_x_error(Display*, XErrorEvent*) {
    x_error_seen = 1;
    return 0;
}

}  // namespace

bool grab_window_area(const std::string& id, int x, int y, int width, int height, Screen_Image& image) {
    // Empty rectangles fail before any connection is opened.
    if (width <= 0 || height <= 0) return false;
    char* end = nullptr;
    // The id must parse completely as a decimal number. Example: 12x stops at the x and fails, and
    // an empty id fails too.
    unsigned long window = std::strtoul(id.c_str(), &end, 10);
    if (id.empty() || *end != '\0') return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    x_error_seen = 0;
    XErrorHandler previous = XSetErrorHandler(note_x_error);
    // XSync waits until any error for this request has reached note_x_error, so the flag is final
    // before it is read.
    XImage* shot = XGetImage(display, Window(window), x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    XSync(display, False);
    bool ok = shot && !x_error_seen;
    if (ok) {
        image.width = width;
        image.height = height;
        image.pixels.resize(size_t(width) * size_t(height));
        // XGetPixel takes column then row, and handles the image's own byte order and depth.
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                image.pixels[size_t(row) * size_t(width) + size_t(column)] =
                    uint32_t(XGetPixel(shot, column, row)) & 0xFFFFFF;
    }
    if (shot) XDestroyImage(shot);
    // The previous handler is put back before the display closes, so the rest of the program keeps
    // its own error handling.
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return ok;
}

}  // namespace native_test
