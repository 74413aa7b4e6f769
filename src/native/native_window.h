// The window layer's interface: one top-level window, its message loop and the
// desktop services around it, behind plain procedures with C linkage so that the
// application talks to it through two records and two callbacks only.
//
// Texts cross as zero-terminated UTF-8. Coordinates are logical pixels (96 per
// inch) unless a field says otherwise. Everything runs on the thread that made
// the window; only native_window_wake may be called from another thread.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The window state block: owned by the application, copied into the window at
// creation and handed back, refreshed, to every frame callback.
struct Native_Window_State {
    int32_t width;          // client width, whole logical pixels (nearest)
    int32_t height;         // client height, whole logical pixels (nearest)
    double scale;           // device pixels per logical pixel (DPI / 96)
    int32_t normal_x;       // screen x of the client area in the last normal placement, device pixels
    int32_t normal_y;       // screen y of the same corner, device pixels
    int32_t normal_width;   // client width of that placement, logical pixels
    int32_t normal_height;  // client height of that placement, logical pixels
    uint8_t has_placement;  // the four fields above are valid
    uint8_t maximized;
    uint8_t fullscreen;
    uint8_t visible;        // shown and not minimized
    int32_t theme;          // 1 light, 2 dark, 0 until first read
};
static_assert(sizeof(Native_Window_State) == 40);
static_assert(offsetof(Native_Window_State, scale) == 8);
static_assert(offsetof(Native_Window_State, normal_x) == 16);
static_assert(offsetof(Native_Window_State, has_placement) == 32);
static_assert(offsetof(Native_Window_State, visible) == 35);
static_assert(offsetof(Native_Window_State, theme) == 36);

enum class Native_Event_Kind : int32_t {
    Pointer_Move = 0,
    Pointer_Down = 1,
    Pointer_Up = 2,
    Wheel = 3,
    Key_Down = 4,
    Key_Up = 5,
    Capture_Lost = 6,
    Focus_Lost = 7,
    Focus_Gained = 8,
    Pointer_Leave = 9,
    Text_Input = 10,
    Composition = 11,
    Modifiers_Changed = 12,  // known to the application; never sent by this layer
    Drop_Path = 100,
    Close_Requested = 101,
    Resized = 102,
    Menu_Command = 103,      // known to the application; never sent by this layer
};

// One input event, built on the layer's stack for one call of the event
// callback; the callback copies what it keeps. Unused fields are zero.
struct Native_Event {
    int32_t kind;           // a Native_Event_Kind
    int32_t key;            // a Native_Key for key events
    int32_t modifiers;      // Native_Modifier bits at the time of the event
    int32_t button;         // pointer down and up: 1 left, 2 middle, 3 right
    uint8_t repeat;         // Key_Down: 1 for an auto-repeat; Key_Up: always 1
    double x;               // pointer, logical client coordinates
    double y;
    double wheel_dx;        // logical pixels, 40 a notch, positive to the right
    double wheel_dy;        // logical pixels, 40 a notch, positive towards the user
    const char* text;       // text, composition and dropped path; freed after the callback
    int32_t cursor;         // composition: caret inside the text, in code points
    int32_t reserved;       // always 0
};
static_assert(sizeof(Native_Event) == 72);
static_assert(offsetof(Native_Event, repeat) == 16);
static_assert(offsetof(Native_Event, x) == 24);
static_assert(offsetof(Native_Event, wheel_dy) == 48);
static_assert(offsetof(Native_Event, text) == 56);
static_assert(offsetof(Native_Event, cursor) == 64);
static_assert(offsetof(Native_Event, reserved) == 68);

enum Native_Modifier : int32_t {
    Native_Modifier_Shift = 1,
    Native_Modifier_Control = 2,
    Native_Modifier_Alt = 4,
    Native_Modifier_Super = 8,
};

enum class Native_Cursor : int32_t { Arrow = 0, Hand = 1, Text = 2, Resize_H = 3, Resize_V = 4 };

enum class Native_Theme : int32_t { Unknown = 0, Light = 1, Dark = 2 };

// Key codes 1 to 91, mapped one-to-one onto the toolkit's keys of the same name.
enum class Native_Key : int32_t {
    None = 0,
    Tab = 1, Space, Enter, Escape, F11,
    One, Two, Three, Four, Five, Six, Seven, Eight, Nine,       // 6..14
    Left, Right, Up, Down,                                      // 15..18
    Home, End, Page_Up, Page_Down,                              // 19..22
    Backspace, Delete,                                          // 23, 24
    A, C, X, V, Z, Y, P, B,                                     // 25..32
    D, E, F, G, H, I, J, K, L, M, N, O,                         // 33..44
    Q, R, S, T, U, W,                                           // 45..50
    Zero, Equal, Minus,                                         // 51..53
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10,                    // 54..63
    F12, Insert,                                                // 64, 65
    Comma, Period, Slash, Semicolon, Apostrophe, Backslash,     // 66..71
    Grave, Left_Bracket, Right_Bracket,                         // 72..74
    Keypad_0, Keypad_1, Keypad_2, Keypad_3, Keypad_4,           // 75..79
    Keypad_5, Keypad_6, Keypad_7, Keypad_8, Keypad_9,           // 80..84
    Keypad_Decimal, Keypad_Divide, Keypad_Multiply,             // 85..87
    Keypad_Subtract, Keypad_Add, Keypad_Equal,                  // 88..90
    Alt,                                                        // 91
};
static_assert(static_cast<int>(Native_Key::F11) == 5);
static_assert(static_cast<int>(Native_Key::W) == 50);
static_assert(static_cast<int>(Native_Key::F12) == 64);
static_assert(static_cast<int>(Native_Key::Keypad_0) == 75);
static_assert(static_cast<int>(Native_Key::Alt) == 91);

struct Native_Rect {
    int32_t x, y, width, height;
};

// How a folder picker ended: no picker could be shown on this desktop, the
// user closed it without a folder, or a folder came back.
enum class Native_Pick : int32_t { Unavailable = 0, Cancelled = 1, Chosen = 2 };

// One entry of the application's native menu; accepted and ignored here.
struct Native_Menu_Item {
    const char* menu;
    const char* label;
    const char* key;
    int32_t id;
    int32_t modifiers;
    uint8_t separator;
    uint8_t has_key;
};

struct Native_Window;

typedef void (*Native_Event_Proc)(void* user, const Native_Event* event);
// Returns the delay of the next frame: -2 ends the loop, 0 or more asks for a
// frame after that many milliseconds (0 counts as 1), other negatives ask for none.
typedef int32_t (*Native_Frame_Proc)(void* user, const Native_Window_State* state);

Native_Window* native_window_create(void* user, const char* title, const Native_Window_State* state,
                                    Native_Event_Proc on_event, Native_Frame_Proc on_frame);
void native_window_run(Native_Window* window);
void native_window_destroy(Native_Window* window);
int32_t native_window_wake(Native_Window* window);
int32_t native_window_present(Native_Window* window, const void* pixels, int32_t width, int32_t height,
                              int32_t pitch);
void native_window_set_title(Native_Window* window, const char* title);
// Makes the framebuffer the first present copies into while the window is
// still hidden, and fills `expected` with the size and scale that frame will
// have. 0 when the size is not known before the window shows (a window that
// opens maximized) or nothing could be made; the present then makes it.
int32_t native_window_prepare_present(Native_Window* window, Native_Window_State* expected);

void native_window_enable_title_bar(Native_Window* window, int32_t height);
void native_window_set_title_bar_height(Native_Window* window, int32_t height);
void native_window_set_title_bar_rect(Native_Window* window, int32_t x, int32_t y, int32_t width, int32_t height);
void native_window_set_title_bar_holes(Native_Window* window, const Native_Rect* holes, int32_t count);
void native_window_set_maximize_rect(Native_Window* window, int32_t x, int32_t y, int32_t width, int32_t height);
int32_t native_window_minimize(Native_Window* window);
int32_t native_window_toggle_maximize(Native_Window* window);
int32_t native_window_close(Native_Window* window);

void native_window_set_text_input(Native_Window* window, int32_t enabled, int32_t cancel, int32_t x, int32_t y,
                                  int32_t width, int32_t height, int32_t caret_x_offset);

void native_window_set_cursor(Native_Window* window, int32_t cursor);
int32_t native_window_clipboard_set(Native_Window* window, const char* text);
char* native_window_clipboard_get(Native_Window* window);
char* native_window_choose_folder(Native_Window* window, const char* title, const char* initial_folder);
// The same picker, telling in `outcome` (a Native_Pick; may be null) how it
// ended, so that a desktop without any picker is not taken for a cancel.
char* native_window_pick_folder(Native_Window* window, const char* title, const char* initial_folder,
                                int32_t* outcome);
int32_t native_window_reveal_path(Native_Window* window, const char* path);
void native_free_string(char* text);

void native_window_set_menu(Native_Window* window, const char* title, const Native_Menu_Item* items, int32_t count);
int32_t native_window_set_fullscreen(Native_Window* window, int32_t on);
int32_t native_window_set_capture(Native_Window* window, int32_t on);
char* native_window_open_file_dialog(Native_Window* window, int32_t save, const char* default_name,
                                     const char* extensions);
void* native_window_handle(Native_Window* window);

}  // extern "C"
