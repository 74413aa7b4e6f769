// A small application for window tests: it records every event the layer
// sends, runs a frame procedure of the test's choosing on the UI thread, and
// lets a script thread act on the desktop meanwhile. Every run is bounded.
#pragma once

#include "native/native_window.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace native_test {

// The X window behind a layer window (0 when there is none).
unsigned long x_window_of(Native_Window* window);

struct Recorded {
    int kind = 0, key = 0, modifiers = 0, button = 0, repeat = 0;
    double x = 0, y = 0, wheel_dx = 0, wheel_dy = 0;
    std::string text;
    bool has_text = false;
    int cursor = 0;
};

class Test_App {
public:
    using Frame = std::function<int32_t(Test_App&, const Native_Window_State&)>;

    explicit Test_App(Frame frame = nullptr) : frame_(std::move(frame)) {}
    ~Test_App() { native_window_destroy(window); }

    bool create(const char* title, Native_Window_State state) {
        window = native_window_create(this, title, &state, &Test_App::on_event, &Test_App::on_frame);
        return window != nullptr;
    }

    // Runs the loop on this thread and the script on another; the script's end
    // ends the loop. Returns false when the time limit ended it instead.
    bool run(const std::function<void()>& script, std::chrono::seconds limit = std::chrono::seconds(30)) {
        start_clock(limit);
        std::thread runner([&] {
            if (script) script();
            finish();
        });
        std::atomic<bool> returned{false};
        // A loop stuck inside a system call ends the test program instead of hanging it.
        std::thread watchdog([&, limit] {
            auto deadline = std::chrono::steady_clock::now() + limit + std::chrono::seconds(30);
            while (!returned) {
                if (std::chrono::steady_clock::now() > deadline) {
                    std::fprintf(stderr, "the window loop did not end: giving up\n");
                    std::_Exit(1);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        native_window_run(window);
        returned = true;
        finish();
        runner.join();
        watchdog.join();
        return !timed_out_;
    }

    // Frames after the limit end the loop.
    void start_clock(std::chrono::seconds limit) {
        limit_ = limit;
        started_ = std::chrono::steady_clock::now();
    }

    // Ends the loop at its next frame (safe from any thread).
    void finish() {
        done = true;
        native_window_wake(window);
    }

    std::vector<Recorded> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void clear_events() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }
    Native_Window_State state() {
        std::lock_guard lock(mutex_);
        return state_;
    }
    int frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }

    // The X window's id, for xdotool and xprop.
    unsigned long x_window() const { return x_window_of(window); }

    Native_Window* window = nullptr;
    std::atomic<bool> done{false};

private:
    static void on_event(void* user, const Native_Event* event) {
        Test_App* app = static_cast<Test_App*>(user);
        Recorded r;
        r.kind = event->kind;
        r.key = event->key;
        r.modifiers = event->modifiers;
        r.button = event->button;
        r.repeat = event->repeat;
        r.x = event->x;
        r.y = event->y;
        r.wheel_dx = event->wheel_dx;
        r.wheel_dy = event->wheel_dy;
        r.has_text = event->text != nullptr;
        if (event->text) r.text = event->text;
        r.cursor = event->cursor;
        std::lock_guard lock(app->mutex_);
        app->events_.push_back(r);
    }

    static int32_t on_frame(void* user, const Native_Window_State* state) {
        Test_App* app = static_cast<Test_App*>(user);
        {
            std::lock_guard lock(app->mutex_);
            ++app->frames_;
            app->state_ = *state;
        }
        if (app->done) return -2;
        if (std::chrono::steady_clock::now() - app->started_ > app->limit_) {
            app->timed_out_ = true;
            return -2;
        }
        return app->frame_ ? app->frame_(*app, *state) : 20;
    }

    Frame frame_;
    std::mutex mutex_;
    std::vector<Recorded> events_;
    Native_Window_State state_{};
    int frames_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::chrono::seconds limit_{30};
    std::atomic<bool> timed_out_{false};
};

}  // namespace native_test
