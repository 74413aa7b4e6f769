// Real windows on a private X server with a window manager: what the user
// does with xdotool must reach the event callback as the records say, and the
// window must show, move, wake and idle as the application asks.
#include "desktop_session.h"
#include "test_app.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <vector>

namespace {

using namespace native_test;
using namespace std::chrono_literals;

// googletest takes ownership of the environment and sets it up before the first test runs; the
// variable exists only so that the registration happens during static initialization.
const auto* environment = ::testing::AddGlobalTestEnvironment(new Session_Environment(true));

// The state is zero-initialized and only its size is set, so the window opens with no saved
// placement, not maximized and not full screen.
Native_Window_State opening_state(int width = 800, int height = 600) {
    Native_Window_State state{};
    state.width = width;
    state.height = height;
    return state;
}

// A frame's pixels: the left half `left`, the right half `right`.
std::vector<uint32_t> halves(int width, int height, uint32_t left, uint32_t right) {
    // The product is taken in size_t so that a large width times height cannot overflow int before
    // the vector is sized.
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = x < width / 2 ? left : right;
    return pixels;
}

// Writes the id in decimal; 32 characters hold the digits of any unsigned long.
std::string hex(unsigned long id) {
    char text[32];
    std::snprintf(text, sizeof text, "%lu", id);
    return text;
}

// Runs xdotool under the C.UTF-8 locale, as xprop is run below, so that multibyte arguments such
// as the typed characters are read as UTF-8 whatever locale the tests started in.
bool xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> command = {"env", "LC_ALL=C.UTF-8", "xdotool"};
    command.insert(command.end(), args.begin(), args.end());
    return run(command).ok;
}

// Activates the window and waits until the layer reports it visible.
bool bring_up(Test_App& app) {
    // The layer must report the window visible before it is activated. The later wait looks for
    // Focus_Gained among all records kept so far, since nothing clears them here.
    if (!wait_until([&] { return app.state().visible; })) return false;
    xdotool({"windowactivate", "--sync", hex(app.x_window())});
    return wait_until([&] {
        std::vector<Recorded> events = app.events();
        for (const Recorded& e : events)
            if (e.kind == int(Native_Event_Kind::Focus_Gained)) return true;
        return false;
    });
}

std::vector<Recorded> of_kind(Test_App& app, Native_Event_Kind kind) {
    std::vector<Recorded> found;
    for (const Recorded& e : app.events())
        if (e.kind == int(kind)) found.push_back(e);
    return found;
}

bool has_kind(Test_App& app, Native_Event_Kind kind) {
    return !of_kind(app, kind).empty();
}

// The title mixes an em dash, accented and CJK characters, so the check below fails if any step
// narrows the title to Latin-1 or ASCII.
TEST(Window, OpensHiddenThenShowsWithItsUtf8Title) {
    Test_App app;
    ASSERT_TRUE(app.create("Varnel — tâches 漢", opening_state()));
    std::string id = hex(app.x_window());
    // Read before the loop runs, while the window should not yet be mapped.
    std::string before = run({"xprop", "-id", id, "_NET_WM_NAME", "WM_STATE"}).output;
    EXPECT_EQ(before.find("Normal"), std::string::npos) << before;
    bool finished = app.run([&] {
        ASSERT_TRUE(wait_until([&] { return app.state().visible; }));
        // xprop escapes what the locale cannot show, so it reads the title in UTF-8
        // whatever locale the tests were started in.
        std::string name = run({"env", "LC_ALL=C.UTF-8", "xprop", "-id", id, "_NET_WM_NAME"}).output;
        EXPECT_NE(name.find("\"Varnel — tâches 漢\""), std::string::npos) << name;
        Native_Window_State state = app.state();
        EXPECT_EQ(state.width, 800);
        EXPECT_EQ(state.height, 600);
        EXPECT_DOUBLE_EQ(state.scale, 1.0);
        EXPECT_EQ(state.theme, 1);  // no portal answers: light
        // The opening state had no placement, so the layer must fill one in by the time the window
        // shows.
        EXPECT_TRUE(state.has_placement);
    });
    EXPECT_TRUE(finished);
}

TEST(Window, PresentedFrameIsOnScreenAndSurvivesItsBuffer) {
    // frames() counts this call already, because on_frame increments it before calling the frame,
    // so only the first frame presents. A result of -1 asks for no timed frame, so later frames
    // come only from events.
    Test_App app([](Test_App& a, const Native_Window_State& s) -> int32_t {
        if (a.frames() > 1) return -1;
        // Left half red, right half blue; the buffer is gone when the frame ends.
        int width = s.width, height = s.height;
        std::vector<uint32_t> pixels = halves(width, height, 0xFFFF0000, 0xFF0000FF);
        // The stride is width * 4 bytes, one uint32_t per pixel, and present reports success as 1.
        EXPECT_EQ(native_window_present(a.window, pixels.data(), width, height, width * 4), 1);
        return -1;
    });
    ASSERT_TRUE(app.create("present", opening_state()));
    bool finished = app.run([&] {
        ASSERT_TRUE(bring_up(app));
        Native_Window_State s = app.state();
        auto shows_frame = [&] {
            Screen_Image image;
            if (!grab_screen(image)) return false;
            // The grab reads colours without the top byte, so 0xFFFF0000 presented reads as
            // 0xFF0000. Points 200 and 600 across an 800-wide window fall in the left and right
            // halves at mid height.
            return image.at(s.normal_x + 200, s.normal_y + 300) == 0xFF0000 &&
                   image.at(s.normal_x + 600, s.normal_y + 300) == 0x0000FF;
        };
        EXPECT_TRUE(wait_until(shows_frame));
        // Hidden and shown again, the window repaints from its own copy.
        std::string id = hex(app.x_window());
        // Later frames present nothing, so after the unmap and map only a copy kept by the layer
        // can put the halves back on screen.
        xdotool({"windowunmap", "--sync", id});
        xdotool({"windowmap", "--sync", id});
        EXPECT_TRUE(wait_until(shows_frame));
    });
    EXPECT_TRUE(finished);
}

// A frame of another size than the window's is stretched over it; the next
// of the window's own size shows whole.
TEST(Window, FramesOfAnotherSizeAndOfTheWindowsSizeFollowEachOther) {
    // Set by the script thread and read by the frame on the UI thread.
    std::atomic<bool> whole{false};
    Test_App app([&](Test_App& a, const Native_Window_State& s) -> int32_t {
        // Read once so that the size and the colours of one frame agree even if the script flips
        // it in between.
        const bool full = whole;
        // At half size an 800 by 600 window gets a 400 by 300 frame, which must be stretched to
        // fill the window.
        int width = full ? s.width : s.width / 2, height = full ? s.height : s.height / 2;
        std::vector<uint32_t> pixels =
            full ? halves(width, height, 0xFF00FF00, 0xFF00FF00) : halves(width, height, 0xFFFF0000, 0xFF0000FF);
        EXPECT_EQ(native_window_present(a.window, pixels.data(), width, height, width * 4), 1);
        return -1;
    });
    ASSERT_TRUE(app.create("sizes", opening_state()));
    bool finished = app.run([&] {
        ASSERT_TRUE(bring_up(app));
        Native_Window_State s = app.state();
        auto shows = [&](uint32_t left, uint32_t right) {
            return [&, left, right] {
                Screen_Image image;
                if (!grab_screen(image)) return false;
                // Row 450 and column 600 lie outside the 400 by 300 corner an unstretched
                // half-size frame would cover, so red and blue there prove the stretch.
                return image.at(s.normal_x + 200, s.normal_y + 450) == left &&
                       image.at(s.normal_x + 600, s.normal_y + 450) == right;
            };
        };
        EXPECT_TRUE(wait_until(shows(0xFF0000, 0x0000FF)));
        // The frame returns -1, so nothing runs another frame until the wake below, which shows
        // the flipped flag.
        whole = true;
        native_window_wake(app.window);
        EXPECT_TRUE(wait_until(shows(0x00FF00, 0x00FF00)));
    });
    EXPECT_TRUE(finished);
}

// The framebuffer made ahead, while the window is hidden: the window stays
// hidden until it runs, and a window whose size changed before it showed
// shows its frames whole, in a framebuffer of its new size.
TEST(Window, FramebufferMadeAheadKeepsTheWindowHiddenAndFollowsItsSize) {
    Test_App app([](Test_App& a, const Native_Window_State& s) -> int32_t {
        // Left half red, right half blue, at whatever size the window has.
        int width = s.width, height = s.height;
        std::vector<uint32_t> pixels = halves(width, height, 0xFFFF0000, 0xFF0000FF);
        EXPECT_EQ(native_window_present(a.window, pixels.data(), width, height, width * 4), 1);
        return -1;
    });
    ASSERT_TRUE(app.create("ahead", opening_state()));
    Native_Window_State expected{};
    // Called before the loop runs. It fills expected with the size and scale the framebuffer was
    // made for and returns 1 when it made one.
    ASSERT_EQ(native_window_prepare_present(app.window, &expected), 1);
    EXPECT_EQ(expected.width, 800);
    EXPECT_EQ(expected.height, 600);
    EXPECT_DOUBLE_EQ(expected.scale, 1.0);
    std::string id = hex(app.x_window());
    std::string info = run({"xwininfo", "-id", id}).output;
    // Making the framebuffer ahead must not map the window.
    EXPECT_NE(info.find("IsUnMapped"), std::string::npos) << info;
    // Far larger than the framebuffer made ahead, which would leave all but
    // its own 800 by 600 corner unpainted.
    native_window_toggle_maximize(app.window);
    bool finished = app.run([&] {
        // The maximized width must be far beyond the 800 columns the framebuffer made ahead
        // covers, so the check below tests the resize.
        ASSERT_TRUE(wait_until([&] { return app.state().maximized && app.state().width > 1600; }));
        auto shows_frame = [&] {
            Native_Window_State s = app.state();
            Screen_Image image;
            // The grab must be of the window's full width and reach past row 650, or the points
            // below are not there to read.
            if (!grab_window(id, image) || image.width != s.width || image.height < 700) return false;
            // Columns 200 and width/2 - 100 lie in the red half and width/2 + 100 and width - 100
            // in the blue one. Row 650 is below the 600 rows of the old framebuffer, so it is
            // painted only if the framebuffer followed the new size.
            return image.at(200, 300) == 0xFF0000 && image.at(s.width / 2 - 100, 650) == 0xFF0000 &&
                   image.at(s.width / 2 + 100, 300) == 0x0000FF && image.at(s.width - 100, 650) == 0x0000FF;
        };
        EXPECT_TRUE(wait_until(shows_frame));
    });
    EXPECT_TRUE(finished);
}

// A window that opens maximized has no size to make a framebuffer for ahead.
TEST(Window, NoFramebufferAheadForAWindowOpeningMaximized) {
    Test_App app;
    Native_Window_State state = opening_state();
    state.maximized = 1;
    ASSERT_TRUE(app.create("maximized", state));
    Native_Window_State expected{};
    // Asking for a maximized window, the layer returns 0 and makes nothing ahead.
    EXPECT_EQ(native_window_prepare_present(app.window, &expected), 0);
}

// Keysyms bound to spare keys of the X server while this lives. xdotool
// types a character missing from the keymap by binding a spare key to it,
// pressing it and unbinding it at once; a client busy elsewhere reads the
// keymap only after that, finds the key bound to nothing and types no text,
// time after time on a loaded machine. Bound beforehand, the characters are
// in the keymap and xdotool presses their keys as they are, without a retry.
class Bound_Keysyms {
public:
    // Binds through its own connection. If the display cannot be opened, keycodes_ stays empty and
    // bound() reports false.
    explicit Bound_Keysyms(const std::vector<KeySym>& keysyms) : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        int low = 0, high = 0, per = 0;
        XDisplayKeycodes(display_, &low, &high);
        // The map holds per keysyms for each keycode from low to high, a row per keycode, which
        // the index below follows.
        KeySym* map = XGetKeyboardMapping(display_, KeyCode(low), high - low + 1, &per);
        if (!map) return;
        // From the top, away from the first spare key, which xdotool takes for its own bindings.
        for (int code = high; code >= low && keycodes_.size() < keysyms.size(); --code) {
            bool spare = true;
            // A keycode counts as spare only when every level of its row is NoSymbol.
            for (int i = 0; i < per; ++i) spare = spare && map[(code - low) * per + i] == NoSymbol;
            if (spare) keycodes_.push_back(code);
        }
        XFree(map);
        // Binding is all or nothing: with fewer spare keycodes than keysyms, none is bound.
        if (keycodes_.size() < keysyms.size()) keycodes_.clear();
        // The i-th spare keycode found from the top gets the i-th keysym.
        for (size_t i = 0; i < keycodes_.size(); ++i) bind(keycodes_[i], keysyms[i]);
        // Flushes the bindings to the server before the test's window opens, so its client starts
        // with them in the keymap.
        XSync(display_, False);
    }
    ~Bound_Keysyms() {
        if (!display_) return;
        // Returns each bound keycode to NoSymbol so later tests find it spare again.
        for (int code : keycodes_) bind(code, NoSymbol);
        XCloseDisplay(display_);
    }
    // A copy would unbind the same keys and close the same connection a second time.
    Bound_Keysyms(const Bound_Keysyms&) = delete;
    Bound_Keysyms& operator=(const Bound_Keysyms&) = delete;
    bool bound() const { return !keycodes_.empty(); }

private:
    // Both levels, as xdotool binds them.
    void bind(int code, KeySym keysym) {
        KeySym levels[2] = {keysym, keysym};
        // Replaces the two keysyms of this one keycode.
        XChangeKeyboardMapping(display_, code, 2, levels, 1);
        XSync(display_, False);
    }
    Display* display_;
    std::vector<int> keycodes_;
};

// The frame of an application whose focused field keeps text input on.
int32_t text_input_on(Test_App& app, const Native_Window_State&) {
    // Set on every frame, so text input stays on for as long as the loop runs.
    native_window_set_text_input(app.window, 1, 0, 10, 10, 2, 16, 0);
    // A result of 20 asks for the next frame 20 ms later.
    return 20;
}

TEST(Window, PointerKeysAndTextReachTheCallback) {
    // é, 漢 and 🙂, by their keysyms.
    Bound_Keysyms characters({0xE9, 0x1006F22, 0x101F642});
    // Without the bindings the typed characters below could arrive without their text, so the test
    // stops here.
    ASSERT_TRUE(characters.bound());
    Test_App app(text_input_on);
    ASSERT_TRUE(app.create("input", opening_state()));
    bool finished = app.run([&] {
        ASSERT_TRUE(bring_up(app));
        Native_Window_State s = app.state();
        // Screen coordinates of client point 100, 200, since normal_x and normal_y are the
        // window's origin on screen.
        int x = s.normal_x + 100, y = s.normal_y + 200;

        app.clear_events();
        xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
        EXPECT_TRUE(wait_until([&] {
            for (const Recorded& e : of_kind(app, Native_Event_Kind::Pointer_Move))
                if (e.x == 100 && e.y == 200) return true;
            return false;
        }));

        app.clear_events();
        // Right, then middle: the records must keep the X button numbers 1, 3 and 2 in the order
        // the clicks were made.
        xdotool({"click", "1"});
        xdotool({"click", "3"});
        xdotool({"click", "2"});
        // Waits for all three releases, so all three presses have been recorded before the presses
        // are counted.
        ASSERT_TRUE(wait_until([&] { return of_kind(app, Native_Event_Kind::Pointer_Up).size() == 3; }));
        std::vector<Recorded> downs = of_kind(app, Native_Event_Kind::Pointer_Down);
        ASSERT_EQ(downs.size(), 3u);
        EXPECT_EQ(downs[0].button, 1);
        EXPECT_EQ(downs[1].button, 3);
        EXPECT_EQ(downs[2].button, 2);
        EXPECT_EQ(downs[0].x, 100);
        EXPECT_EQ(downs[0].y, 200);

        app.clear_events();
        // X reports the wheel as buttons 4 and 5, which must arrive as Wheel records, not as
        // pointer buttons.
        xdotool({"click", "4"});
        xdotool({"click", "5"});
        ASSERT_TRUE(wait_until([&] { return of_kind(app, Native_Event_Kind::Wheel).size() == 2; }));
        std::vector<Recorded> wheels = of_kind(app, Native_Event_Kind::Wheel);
        EXPECT_EQ(wheels[0].wheel_dy, -40);  // away from the user
        EXPECT_EQ(wheels[1].wheel_dy, 40);
        EXPECT_EQ(wheels[0].x, 100);

        app.clear_events();
        xdotool({"key", "ctrl+c"});
        xdotool({"key", "shift"});
        xdotool({"key", "F11"});
        xdotool({"key", "F12"});
        // Control, C, Shift, F11 and F12 each give one release, five in all.
        ASSERT_TRUE(wait_until([&] { return of_kind(app, Native_Event_Kind::Key_Up).size() >= 5; }));
        std::vector<Recorded> keys = of_kind(app, Native_Event_Kind::Key_Down);
        std::vector<std::pair<int, int>> seen;
        for (const Recorded& k : keys) seen.push_back({k.key, k.modifiers});
        // A modifier key pressed on its own comes with key 0 and its own modifier set. C comes
        // with Control, and F11 and F12 come with the numbers listed and no modifiers.
        std::vector<std::pair<int, int>> expected = {{0, Native_Modifier_Control}, {int(Native_Key::C), Native_Modifier_Control},
                                                     {0, Native_Modifier_Shift}, {5, 0}, {64, 0}};
        EXPECT_EQ(seen, expected);
        // None of these keys may give text, although text input is on.
        EXPECT_FALSE(has_kind(app, Native_Event_Kind::Text_Input));

        // The characters' keys were bound before the window opened, so the
        // client reads them from the keymap it starts with: each one typed
        // once arrives whole.
        std::string typed;
        // Each character is typed after the records are cleared and must arrive as exactly one
        // Text_Input record holding the whole character.
        for (std::string character : {"é", "漢", "🙂"}) {
            app.clear_events();
            xdotool({"type", character});
            bool arrived = wait_until([&] {
                std::vector<Recorded> texts = of_kind(app, Native_Event_Kind::Text_Input);
                return texts.size() == 1 && texts[0].text == character;
            });
            // Only the characters that arrived are added, so a mismatch in the check below shows
            // which ones went missing.
            if (arrived) typed += character;
        }
        EXPECT_EQ(typed, "é漢🙂");

        app.clear_events();
        // Offset 1000 lies past the right edge of the 800-wide window, so the pointer leaves it.
        xdotool({"mousemove", "--sync", std::to_string(s.normal_x + 1000), std::to_string(s.normal_y + 200)});
        EXPECT_TRUE(wait_until([&] { return has_kind(app, Native_Event_Kind::Pointer_Leave); }));
    });
    EXPECT_TRUE(finished);
}

TEST(Window, ChordsWithControlOrSuperTypeNoText) {
    Test_App app(text_input_on);
    ASSERT_TRUE(app.create("chords", opening_state()));
    bool finished = app.run([&] {
        ASSERT_TRUE(bring_up(app));
        struct Chord {
            const char* keys;
            Native_Key key;
            int modifiers;
        };
        const Chord chords[] = {
            {"ctrl+1", Native_Key::One, Native_Modifier_Control},
            {"ctrl+equal", Native_Key::Equal, Native_Modifier_Control},
            {"ctrl+comma", Native_Key::Comma, Native_Modifier_Control},
            {"ctrl+shift+2", Native_Key::Two, Native_Modifier_Control | Native_Modifier_Shift},
            {"super+1", Native_Key::One, Native_Modifier_Super},
        };
        for (const Chord& chord : chords) {
            SCOPED_TRACE(chord.keys);
            app.clear_events();
            xdotool({"key", chord.keys});
            // Waits for the release of the chord's main key, so its press is recorded by then.
            ASSERT_TRUE(wait_until([&] {
                for (const Recorded& k : of_kind(app, Native_Event_Kind::Key_Up))
                    if (k.key == int(chord.key)) return true;
                return false;
            }));
            bool pressed = false;
            for (const Recorded& k : of_kind(app, Native_Event_Kind::Key_Down))
                pressed = pressed || (k.key == int(chord.key) && k.modifiers == chord.modifiers);
            EXPECT_TRUE(pressed);
            // Text input is on throughout, so a modifier chord alone must keep the key from giving
            // text.
            EXPECT_FALSE(has_kind(app, Native_Event_Kind::Text_Input));
        }
        // The same keys without the chord type, so text input was on all along.
        app.clear_events();
        // The same three keys pressed plainly must give "1=,", which shows that text input was on
        // during the chords.
        xdotool({"key", "1", "equal", "comma"});
        ASSERT_TRUE(wait_until([&] { return of_kind(app, Native_Event_Kind::Text_Input).size() == 3; }));
        std::string typed;
        for (const Recorded& t : of_kind(app, Native_Event_Kind::Text_Input)) typed += t.text;
        EXPECT_EQ(typed, "1=,");
    });
    EXPECT_TRUE(finished);
}

// The default Test_App has no frame procedure, so it never turns text input on.
TEST(Window, TextOffGivesKeysButNoText) {
    Test_App app;
    ASSERT_TRUE(app.create("no text", opening_state()));
    bool finished = app.run([&] {
        ASSERT_TRUE(bring_up(app));
        app.clear_events();
        xdotool({"type", "ab"});
        // Typing "ab" gives at least two releases.
        ASSERT_TRUE(wait_until([&] { return of_kind(app, Native_Event_Kind::Key_Up).size() >= 2; }));
        EXPECT_FALSE(has_kind(app, Native_Event_Kind::Text_Input));
    });
    EXPECT_TRUE(finished);
}

TEST(Window, ClipboardRoundTripsWithOtherPrograms) {
    // Steps the UI thread and the script through the exchange: 0 sets our text, 1 means it is set,
    // 2 asks the UI thread to read the clipboard.
    std::atomic<int> step{0};
    std::string from_us = "copied — 漢 🙂";
    std::string outside;
    char* got = nullptr;
    std::atomic<bool> got_done{false};
    int32_t set_result = -1;
    Test_App app([&](Test_App& a, const Native_Window_State&) -> int32_t {
        if (step == 0) {
            // Clipboard calls are made only from the frame on the UI thread. The script reads
            // set_result only after it sees step become 1.
            set_result = native_window_clipboard_set(a.window, from_us.c_str());
            step = 1;
        }
        if (step == 2 && !got_done) {
            got = native_window_clipboard_get(a.window);
            got_done = true;
        }
        return 10;  // keep handling the X server's selection requests
    });
    ASSERT_TRUE(app.create("clipboard", opening_state()));
    bool finished = app.run([&] {
        ASSERT_TRUE(wait_until([&] { return step == 1; }));
        EXPECT_EQ(set_result, 1);
        outside = run({"xclip", "-selection", "clipboard", "-o"}).output;
        EXPECT_EQ(outside, from_us);
        // The file lives in the session's folder, and xclip reads it from there.
        std::string file = session->folder() + "/outside.txt";
        write_file(file, "from outside ✓");
        // xclip stays behind to serve the selection: its output must not be waited for.
        ASSERT_TRUE(run({"sh", "-c", "xclip -selection clipboard -i \"$1\" >/dev/null", "sh", file}).ok);
        // xclip takes the selection from its background process: wait for it.
        ASSERT_TRUE(wait_until([] { return run({"xclip", "-selection", "clipboard", "-o"}).output == "from outside ✓"; }));
        // The outside program now owns the clipboard, so the read on the next frame must fetch
        // text from another client.
        step = 2;
        ASSERT_TRUE(wait_until([&] { return got_done.load(); }));
    });
    EXPECT_TRUE(finished);
    // got is read only after run has joined the threads.
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, "from outside ✓");
    // The string is the layer's, so native_free_string releases it.
    native_free_string(got);
}

TEST(Window, ClipboardHoldingOnlyAnImageGivesNull) {
    std::string png = session->folder() + "/dot.png";
    // A one-pixel PNG.
    const unsigned char bytes[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0,
                                   0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0, 0x1F, 0x15, 0xC4, 0x89, 0, 0, 0, 13, 'I', 'D', 'A',
                                   'T', 0x78, 0x9C, 0x63, 0, 1, 0, 0, 5, 0, 1, 0x0D, 0x0A, 0x2D, 0xB4, 0, 0, 0, 0, 'I',
                                   'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    write_file(png, std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
    std::atomic<bool> asked{false}, got_done{false};
    // The value 1 marks "never asked", so that a null result can be told from a read that never
    // happened.
    char* got = reinterpret_cast<char*>(1);
    Test_App app([&](Test_App& a, const Native_Window_State&) -> int32_t {
        if (asked && !got_done) {
            got = native_window_clipboard_get(a.window);
            got_done = true;
        }
        return 10;
    });
    ASSERT_TRUE(app.create("image clipboard", opening_state()));
    bool finished = app.run([&] {
        // Puts the PNG on the clipboard as image/png only.
        ASSERT_TRUE(run({"sh", "-c", "xclip -selection clipboard -t image/png -i \"$1\" >/dev/null", "sh", png}).ok);
        ASSERT_TRUE(wait_until([] {
            std::string targets = run({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"}).output;
            // The clipboard must offer the image and no UTF8_STRING target, so there is no text to
            // convert.
            return targets.find("image/png") != std::string::npos && targets.find("UTF8_STRING") == std::string::npos;
        }));
        asked = true;
        ASSERT_TRUE(wait_until([&] { return got_done.load(); }));
    });
    EXPECT_TRUE(finished);
    // A clipboard that offers no text must give null.
    EXPECT_EQ(got, nullptr);
    if (got != reinterpret_cast<char*>(1)) native_free_string(got);
}

TEST(Window, WakeFromAnotherThreadRunsAFrameAndIdleUsesNoCpu) {
    // With -1, frames come only from events and wakes.
    Test_App app([](Test_App&, const Native_Window_State&) -> int32_t { return -1; });
    ASSERT_TRUE(app.create("idle", opening_state()));
    bool finished = app.run([&] {
        ASSERT_TRUE(bring_up(app));
        // Let the start-up events settle, then nothing may run a frame.
        int settled = -1;
        // The predicate notes the frame count, sleeps 300 ms and succeeds once the count has not
        // moved. It allows up to 10 s for start-up frames to stop.
        ASSERT_TRUE(wait_until(
            [&] {
                int now = app.frames();
                std::this_thread::sleep_for(300ms);
                bool still = app.frames() == now;
                settled = now;
                return still;
            },
            10s));
        timespec cpu_before{}, cpu_after{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_before);
        std::this_thread::sleep_for(1s);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_after);
        // Seconds and nanoseconds are subtracted separately; a negative nanosecond difference
        // still sums right. For example, 3 s 900000000 ns to 4 s 10000000 ns gives 1 - 0.89 =
        // 0.11.
        double used = double(cpu_after.tv_sec - cpu_before.tv_sec) + (cpu_after.tv_nsec - cpu_before.tv_nsec) / 1e9;
        EXPECT_EQ(app.frames(), settled);
        // Process CPU time counts every thread, the watchdog's wakes included, so 0.05 s over a
        // second of idling leaves room for those.
        EXPECT_LT(used, 0.05) << "the idle loop used CPU";

        // A wake from a thread other than the UI and script threads must return 1 and run a frame.
        std::thread waker([&] { EXPECT_EQ(native_window_wake(app.window), 1); });
        waker.join();
        // Exactly one frame: the wake runs one and its -1 result schedules no other.
        EXPECT_TRUE(wait_until([&] { return app.frames() == settled + 1; }, 3s));
        std::this_thread::sleep_for(200ms);
        // 200 ms later the count must still be one more than before, or the -1 was not kept.
        EXPECT_EQ(app.frames(), settled + 1);
    });
    EXPECT_TRUE(finished);
}

TEST(Window, TimedFramesFollowTheCallbacksResult) {
    // Written only by the frame on the UI thread and read only after run has joined.
    std::vector<std::chrono::steady_clock::time_point> times;
    std::atomic<bool> go{false};
    Test_App app([&](Test_App&, const Native_Window_State&) -> int32_t {
        if (!go) return -1;
        times.push_back(std::chrono::steady_clock::now());
        // With 1 to 19 times pushed the frame returns 0, asking for the next frame at once. From
        // the 20th it returns 200, so times[20] comes about 200 ms after times[19].
        return times.size() < 20 ? 0 : 200;
    });
    ASSERT_TRUE(app.create("timer", opening_state()));
    bool finished = app.run([&] {
        // Start once the window has settled, so no event brings a frame early.
        ASSERT_TRUE(bring_up(app));
        std::this_thread::sleep_for(300ms);
        int before = app.frames();
        go = true;
        native_window_wake(app.window);
        // 22 frames past the count before the wake leave room for at least 21 recorded times,
        // which the check below needs.
        ASSERT_TRUE(wait_until([&] { return app.frames() >= before + 22; }, 10s));
    });
    EXPECT_TRUE(finished);
    ASSERT_GE(times.size(), 21u);
    // Twenty frames asked for at once come quickly; then one every 200 ms.
    EXPECT_LT(times[19] - times[0], 1s);
    // 190 ms leaves 10 ms of slack on the 200 ms asked for.
    EXPECT_GE(times[20] - times[19], 190ms);
}

// The loop runs on the test thread with no script and no finish, so only the frame's -2 can end it
// apart from the watchdog's rescue.
TEST(Window, CloseIsARequestAndOnlyMinusTwoEndsTheLoop) {
    std::atomic<int> frames_after_close{0};
    std::atomic<bool> closed{false};
    Test_App app([&](Test_App& a, const Native_Window_State&) -> int32_t {
        // Checks the records on every frame, so the count below starts at the first frame after
        // the request was recorded.
        bool requested = false;
        for (const Recorded& e : a.events())
            if (e.kind == int(Native_Event_Kind::Close_Requested)) requested = true;
        if (requested) {
            closed = true;
            // The third frame after the request ends the loop.
            if (++frames_after_close >= 3) return -2;
        }
        return 20;
    });
    ASSERT_TRUE(app.create("close", opening_state()));
    auto started = std::chrono::steady_clock::now();
    // Test_App::run is not used here, so the clock it would start is started by hand; frames past
    // 30 s would end the loop.
    app.start_clock(30s);
    // Closing before the loop runs returns 1 and must only record a request, not end anything.
    EXPECT_EQ(native_window_close(app.window), 1);
    // The loop ends by itself, on the callback's -2 alone.
    std::thread watchdog([&] {
        // If the frames never come, finish ends the loop, so the test fails instead of hanging.
        if (!wait_until([&] { return closed.load() && frames_after_close >= 3; }, 15s)) app.finish();
    });
    native_window_run(app.window);
    watchdog.join();
    // Exactly three: the loop stopped at the -2 and ran no frame after it.
    EXPECT_EQ(frames_after_close, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    std::vector<Recorded> closes = of_kind(app, Native_Event_Kind::Close_Requested);
    // One close call must record exactly one Close_Requested.
    EXPECT_EQ(closes.size(), 1u);
}

TEST(Window, WindowManagerCloseIsACloseRequest) {
    Test_App app;
    ASSERT_TRUE(app.create("wm close", opening_state()));
    bool finished = app.run([&] {
        ASSERT_TRUE(bring_up(app));
        // The window manager handles alt+F4 and asks the window to close.
        xdotool({"key", "alt+F4"});
        EXPECT_TRUE(wait_until([&] { return has_kind(app, Native_Event_Kind::Close_Requested); }));
        // The window stays until the application ends the loop.
        EXPECT_TRUE(app.state().visible);
    });
    EXPECT_TRUE(finished);
}

TEST(Window, SavedPlacementIsGrownAndKeptOnScreen) {
    // A saved placement of 500 by 300 at 120, 90. The layer must keep the position and grow the
    // size to 760 by 520.
    Native_Window_State saved{};
    saved.has_placement = 1;
    saved.normal_x = 120;
    saved.normal_y = 90;
    saved.normal_width = 500;
    saved.normal_height = 300;
    Test_App app;
    ASSERT_TRUE(app.create("placement", saved));
    // The title bar is turned on before the loop runs, as the placement is applied.
    native_window_enable_title_bar(app.window, 34);
    bool finished = app.run([&] {
        ASSERT_TRUE(wait_until([&] { return app.state().visible; }));
        ASSERT_TRUE(wait_until([&] { return app.state().normal_x == 120 && app.state().normal_y == 90; }));
        Native_Window_State s = app.state();
        EXPECT_EQ(s.width, 760);
        EXPECT_EQ(s.height, 520);
    });
    EXPECT_TRUE(finished);

    // Far off to the right and above the screen. The window must be pulled back so that its right
    // edge meets the screen's: x = 2560 - 760 = 1800 and y = 0.
    saved.normal_x = 5000;
    saved.normal_y = -400;
    Test_App off([](Test_App&, const Native_Window_State&) -> int32_t { return 20; });
    ASSERT_TRUE(off.create("off screen", saved));
    native_window_enable_title_bar(off.window, 34);
    finished = off.run([&] {
        ASSERT_TRUE(wait_until([&] { return off.state().visible; }));
        EXPECT_TRUE(wait_until([&] { return off.state().normal_x == 2560 - 760 && off.state().normal_y == 0; }))
            << off.state().normal_x << "," << off.state().normal_y;
    });
    EXPECT_TRUE(finished);
}

TEST(Window, StripDragsTheWindowButAHoleIsClientArea) {
    Test_App app([](Test_App& a, const Native_Window_State& s) -> int32_t {
        // The strip spans the full width and the first 34 rows. The hole at 10, 5, of size 40 by
        // 24, covers x 10 to 49 and y 5 to 28. The maximize rect covers x from width - 50 to width
        // - 5.
        native_window_set_title_bar_rect(a.window, 0, 0, s.width, 34);
        Native_Rect hole{10, 5, 40, 24};
        native_window_set_title_bar_holes(a.window, &hole, 1);
        native_window_set_maximize_rect(a.window, s.width - 50, 0, 46, 34);
        return 20;
    });
    ASSERT_TRUE(app.create("title bar", opening_state()));
    native_window_enable_title_bar(app.window, 34);
    bool finished = app.run([&] {
        ASSERT_TRUE(bring_up(app));
        std::this_thread::sleep_for(100ms);
        Native_Window_State s = app.state();
        // Origin before the drag, for the move checked below.
        int x0 = s.normal_x, y0 = s.normal_y;

        app.clear_events();
        // Client point 300, 15 is on the strip, outside the hole and the maximize rect.
        xdotool({"mousemove", "--sync", std::to_string(x0 + 300), std::to_string(y0 + 15)});
        xdotool({"mousedown", "1"});
        for (int i = 1; i <= 10; ++i)
            xdotool({"mousemove", "--sync", std::to_string(x0 + 300 + i * 10), std::to_string(y0 + 15 + i * 5)});
        xdotool({"mouseup", "1"});
        EXPECT_TRUE(wait_until([&] {
            Native_Window_State now = app.state();
            // Within 2 pixels of the 100, 50 move.
            return std::abs(now.normal_x - (x0 + 100)) <= 2 && std::abs(now.normal_y - (y0 + 50)) <= 2;
        })) << app.state().normal_x - x0 << "," << app.state().normal_y - y0;
        EXPECT_FALSE(has_kind(app, Native_Event_Kind::Pointer_Down)) << "a drag of the strip is no click";

        s = app.state();
        app.clear_events();
        // Point 20, 15 lies inside the hole, so the click is the application's: one Pointer_Down
        // at 20, 15 and no move.
        xdotool({"mousemove", "--sync", std::to_string(s.normal_x + 20), std::to_string(s.normal_y + 15)});
        xdotool({"click", "1"});
        ASSERT_TRUE(wait_until([&] { return has_kind(app, Native_Event_Kind::Pointer_Up); }));
        std::vector<Recorded> downs = of_kind(app, Native_Event_Kind::Pointer_Down);
        ASSERT_EQ(downs.size(), 1u);
        EXPECT_EQ(downs[0].x, 20);
        EXPECT_EQ(downs[0].y, 15);
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(app.state().normal_x, s.normal_x);
        EXPECT_EQ(app.state().normal_y, s.normal_y);

        // The maximize button is the application's own: a click reaches it.
        app.clear_events();
        // width - 30 lies within the maximize rect, so the press reaches the application.
        xdotool({"mousemove", "--sync", std::to_string(s.normal_x + s.width - 30), std::to_string(s.normal_y + 15)});
        xdotool({"click", "1"});
        ASSERT_TRUE(wait_until([&] { return has_kind(app, Native_Event_Kind::Pointer_Up); }));
        EXPECT_EQ(of_kind(app, Native_Event_Kind::Pointer_Down).size(), 1u);
        // The layer only reports the click on its own maximize button and does not maximize the
        // window itself.
        EXPECT_FALSE(app.state().maximized);

        // A double click on the strip maximizes, another restores. The button
        // is held a little, as a hand does, so the window manager's drag has
        // begun before it is released. One xdotool run presses both clicks:
        // starting a process per press can take longer than the window
        // manager's double-click time on a busy machine.
        auto double_click = [&] {
            xdotool({"mousedown", "1", "sleep", "0.04", "mouseup", "1", "sleep", "0.06",
                     "mousedown", "1", "sleep", "0.04", "mouseup", "1"});
        };
        xdotool({"mousemove", "--sync", std::to_string(s.normal_x + 300), std::to_string(s.normal_y + 15)});
        double_click();
        EXPECT_TRUE(wait_until([&] { return app.state().maximized; }));
        // Screen point 300, 15 is on the strip once the maximized window fills the screen from its
        // top left.
        xdotool({"mousemove", "--sync", "300", "15"});
        double_click();
        EXPECT_TRUE(wait_until([&] { return !app.state().maximized; }));
    });
    EXPECT_TRUE(finished);
}

TEST(Window, ScaleComesFromTheDesktopsDpi) {
    // Xft.dpi 192 against the usual 96 should give a scale of 2. The setting is on the root window
    // before the window is created.
    ASSERT_TRUE(run({"xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER", "Xft.dpi:\t192\n"}).ok);
    Test_App app;
    bool created = app.create("scaled", opening_state(800, 600));
    // Removed right after create, so that later tests see no DPI setting and the scale must have
    // been read at creation.
    run({"xprop", "-root", "-remove", "RESOURCE_MANAGER"});
    ASSERT_TRUE(created);
    bool finished = app.run([&] {
        ASSERT_TRUE(bring_up(app));
        Native_Window_State s = app.state();
        EXPECT_DOUBLE_EQ(s.scale, 2.0);
        // Width and height stay in logical units while the X window is twice as large, 1600 by
        // 1200.
        EXPECT_EQ(s.width, 800);
        EXPECT_EQ(s.height, 600);
        std::string geometry = run({"xdotool", "getwindowgeometry", hex(app.x_window())}).output;
        EXPECT_NE(geometry.find("1600x1200"), std::string::npos) << geometry;
        app.clear_events();
        // A screen offset of 200, 100 is 100, 50 in logical units at scale 2.
        xdotool({"mousemove", "--sync", std::to_string(s.normal_x + 200), std::to_string(s.normal_y + 100)});
        EXPECT_TRUE(wait_until([&] {
            for (const Recorded& e : of_kind(app, Native_Event_Kind::Pointer_Move))
                if (e.x == 100 && e.y == 50) return true;
            return false;
        }));
    });
    EXPECT_TRUE(finished);
}

}  // namespace

namespace {

TEST(Window, ResizeMaximizeMinimizeAndFullScreenKeepTheNormalPlacement) {
    std::atomic<int> request{0};
    Test_App app([&](Test_App& a, const Native_Window_State&) -> int32_t {
        // exchange reads and clears the request on the UI thread, so each request acts on exactly
        // one frame. The 20 ms frames pick it up.
        switch (request.exchange(0)) {
        case 1: native_window_toggle_maximize(a.window); break;
        case 2: native_window_minimize(a.window); break;
        case 3: native_window_set_fullscreen(a.window, 1); break;
        case 4: native_window_set_fullscreen(a.window, 0); break;
        case 5:
            // Every cursor number, and one out of range, which means the arrow.
            for (int32_t cursor : {0, 1, 2, 3, 4, 9, -1}) native_window_set_cursor(a.window, cursor);
            break;
        default: break;
        }
        return 20;
    });
    ASSERT_TRUE(app.create("placement changes", opening_state()));
    native_window_enable_title_bar(app.window, 34);
    bool finished = app.run([&] {
        ASSERT_TRUE(bring_up(app));
        std::string id = hex(app.x_window());

        app.clear_events();
        // A resize by the window manager must show in the state and as a Resized record.
        xdotool({"windowsize", "--sync", id, "1000", "700"});
        EXPECT_TRUE(wait_until([&] { return app.state().width == 1000 && app.state().height == 700; }));
        EXPECT_TRUE(has_kind(app, Native_Event_Kind::Resized));
        Native_Window_State normal = app.state();

        request = 1;
        // The maximized window spans the screen's 2560-pixel width.
        ASSERT_TRUE(wait_until([&] { return app.state().maximized && app.state().width == 2560; }));
        Native_Window_State maximized = app.state();
        // While maximized, the normal position and the 1000 by 700 size are kept.
        EXPECT_EQ(maximized.normal_x, normal.normal_x);
        EXPECT_EQ(maximized.normal_width, 1000);
        EXPECT_EQ(maximized.normal_height, 700);
        request = 1;
        ASSERT_TRUE(wait_until([&] { return !app.state().maximized && app.state().width == 1000; }));

        request = 2;
        // Minimized, the window reports not visible but keeps its normal placement.
        ASSERT_TRUE(wait_until([&] { return !app.state().visible; }));
        EXPECT_EQ(app.state().normal_width, 1000);
        EXPECT_EQ(app.state().normal_x, normal.normal_x);
        // Activating the window brings it back from minimized.
        xdotool({"windowactivate", "--sync", id});
        ASSERT_TRUE(wait_until([&] { return app.state().visible; }));

        request = 3;
        // Full screen covers all 2560 by 1600 pixels while the normal width stays 1000.
        ASSERT_TRUE(wait_until([&] { return app.state().fullscreen && app.state().width == 2560; }));
        EXPECT_EQ(app.state().height, 1600);
        EXPECT_EQ(app.state().normal_width, 1000);
        request = 4;
        EXPECT_TRUE(wait_until([&] { return !app.state().fullscreen && app.state().width == 1000; }));

        request = 5;
        // Returning to 0 shows that the frame took the cursor request and ran every cursor call.
        EXPECT_TRUE(wait_until([&] { return request == 0; }));
    });
    EXPECT_TRUE(finished);
}

}  // namespace
