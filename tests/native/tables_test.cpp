// The window layer's pure rules: SDL events to event records, the title bar's
// hit test, placement, frame delays, and the desktop helpers' text forms.
#include "native/desktop.h"
#include "native/open_url.h"
#include "native/title_bar.h"
#include "native/translate.h"
#include "native/window_rules.h"

#include <gtest/gtest.h>

namespace {

using native::Translated_Event;
using native::Translator;

// Builds a key event from zero, so any field it does not set (the window, the timestamp) stays 0.
// SDL's repeat flag is stored as 1 or 0.
SDL_Event key_event(bool down, SDL_Scancode scancode, SDL_Keycode keycode, uint16_t mod, bool repeat = false) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = keycode;
    event.key.keysym.mod = mod;
    event.key.repeat = repeat ? 1 : 0;
    return event;
}

// Runs one SDL event through the translator and collects what it emits. `mod` stands for the
// modifiers held when the event is handled, not those recorded in the event. One event can give no
// record, one record, or two (a composition end followed by its text).
std::vector<Translated_Event> translate(Translator& translator, const SDL_Event& event, uint16_t mod = 0) {
    std::vector<Translated_Event> out;
    native::translate_event(translator, event, mod, out);
    return out;
}

int kind_of(const Translated_Event& event) {
    return event.event.kind;
}

// Turns the enum into an int, so that a failed comparison with `kind_of` prints two numbers.
constexpr int kind(Native_Event_Kind k) {
    return static_cast<int>(k);
}

struct Key_Case {
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    uint16_t mod;
    // The key code the translator must produce, as an integer; 0 means the key has no code.
    int expected;
};

TEST(Translator, EveryKeyCodeFromItsKey) {
    // The expected codes run in blocks. Tab to Escape are 1 to 4 and F11 is 5. Digits 1 to 9 are 6
    // to 14 (5 gives 6 + 4 = 10), while 0 has its own code, 51. F1 to F10 are 54 to 63, F12 is 64,
    // and the keypad with NumLock on is 75 to 90.
    const Key_Case cases[] = {
        {SDL_SCANCODE_TAB, SDLK_TAB, 0, 1},
        {SDL_SCANCODE_SPACE, SDLK_SPACE, 0, 2},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, 0, 3},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, 3},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, 4},
        {SDL_SCANCODE_F11, SDLK_F11, 0, 5},
        {SDL_SCANCODE_1, SDLK_1, 0, 6},
        {SDL_SCANCODE_5, SDLK_5, 0, 10},
        {SDL_SCANCODE_9, SDLK_9, 0, 14},
        {SDL_SCANCODE_LEFT, SDLK_LEFT, 0, 15},
        {SDL_SCANCODE_RIGHT, SDLK_RIGHT, 0, 16},
        {SDL_SCANCODE_UP, SDLK_UP, 0, 17},
        {SDL_SCANCODE_DOWN, SDLK_DOWN, 0, 18},
        {SDL_SCANCODE_HOME, SDLK_HOME, 0, 19},
        {SDL_SCANCODE_END, SDLK_END, 0, 20},
        {SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, 0, 21},
        {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 0, 22},
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, 23},
        {SDL_SCANCODE_DELETE, SDLK_DELETE, 0, 24},
        {SDL_SCANCODE_0, SDLK_0, 0, 51},
        {SDL_SCANCODE_EQUALS, SDLK_EQUALS, 0, 52},
        {SDL_SCANCODE_MINUS, SDLK_MINUS, 0, 53},
        {SDL_SCANCODE_F1, SDLK_F1, 0, 54},
        {SDL_SCANCODE_F10, SDLK_F10, 0, 63},
        {SDL_SCANCODE_F12, SDLK_F12, 0, 64},
        {SDL_SCANCODE_INSERT, SDLK_INSERT, 0, 65},
        {SDL_SCANCODE_COMMA, SDLK_COMMA, 0, 66},
        {SDL_SCANCODE_PERIOD, SDLK_PERIOD, 0, 67},
        {SDL_SCANCODE_SLASH, SDLK_SLASH, 0, 68},
        {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, 0, 69},
        {SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, 0, 70},
        {SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, 0, 71},
        {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, 0, 72},
        {SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, 0, 73},
        {SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET, 0, 74},
        // NumLock on: the keypad's own codes.
        {SDL_SCANCODE_KP_0, SDLK_KP_0, KMOD_NUM, 75},
        {SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_NUM, 76},
        {SDL_SCANCODE_KP_9, SDLK_KP_9, KMOD_NUM, 84},
        {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NUM, 85},
        {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, KMOD_NUM, 86},
        {SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, KMOD_NUM, 87},
        {SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, KMOD_NUM, 88},
        {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, KMOD_NUM, 89},
        {SDL_SCANCODE_KP_EQUALS, SDLK_KP_EQUALS, KMOD_NUM, 90},
        // NumLock off: the keypad navigates; its operators stay what they are.
        {SDL_SCANCODE_KP_0, SDLK_KP_0, 0, 65},
        {SDL_SCANCODE_KP_1, SDLK_KP_1, 0, 20},
        {SDL_SCANCODE_KP_2, SDLK_KP_2, 0, 18},
        {SDL_SCANCODE_KP_3, SDLK_KP_3, 0, 22},
        {SDL_SCANCODE_KP_4, SDLK_KP_4, 0, 15},
        {SDL_SCANCODE_KP_5, SDLK_KP_5, 0, 0},
        {SDL_SCANCODE_KP_6, SDLK_KP_6, 0, 16},
        {SDL_SCANCODE_KP_7, SDLK_KP_7, 0, 19},
        {SDL_SCANCODE_KP_8, SDLK_KP_8, 0, 17},
        {SDL_SCANCODE_KP_9, SDLK_KP_9, 0, 21},
        {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, 0, 24},
        {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, 0, 89},
        {SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT, 91},
        {SDL_SCANCODE_RALT, SDLK_RALT, KMOD_RALT, 91},
        // Modifiers alone and keys with no code give 0.
        {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, 0},
        {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_RSHIFT, 0},
        {SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL, 0},
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL, 0},
        {SDL_SCANCODE_LGUI, SDLK_LGUI, KMOD_LGUI, 0},
        {SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, 0, 0},
        {SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, 0, 0},
    };
    // The last argument is passed as false in every case here. On a failure the scancode's name
    // and the modifier mask are printed, so the failing row can be found.
    for (const Key_Case& c : cases) {
        EXPECT_EQ(int(native::key_from_sdl(c.scancode, c.keycode, c.mod, false)), c.expected)
            << SDL_GetScancodeName(c.scancode) << " mod " << c.mod;
    }
}

// Each letter's code is 25 plus its place in `order`: 'a' gives 25, 'c' gives 26, and 'w', the
// twenty-sixth letter listed, gives 50. The letters therefore fill 25 to 50, just before the 51 of
// the 0 key.
TEST(Translator, LettersInTheirOrder) {
    // The letters run A C X V Z Y P B, then D to O without the earlier ones, then Q to W.
    const char order[] = "acxvzypbdefghijklmnoqrstuw";
    for (int i = 0; order[i]; ++i) {
        // An SDL keycode for a letter is its lowercase character. Its scancode is an offset from
        // SDL_SCANCODE_A, because SDL numbers the letter scancodes A to Z one after another.
        SDL_Keycode keycode = order[i];
        SDL_Scancode scancode = SDL_Scancode(SDL_SCANCODE_A + (order[i] - 'a'));
        EXPECT_EQ(int(native::key_from_sdl(scancode, keycode, 0, false)), 25 + i) << order[i];
    }
}

// The keycode, which follows the layout, decides when it is a Latin letter. When it is not (0x441
// is outside a to z), the physical position given by the scancode decides instead.
TEST(Translator, LettersFollowTheLayoutAndFallBackToThePosition) {
    // On a French layout the key at the position of Q types A.
    EXPECT_EQ(native::key_from_sdl(SDL_SCANCODE_Q, 'a', 0, false), Native_Key::A);
    // A Cyrillic layout types no Latin letter: the position decides, so Control+C still copies.
    EXPECT_EQ(native::key_from_sdl(SDL_SCANCODE_C, 0x441, KMOD_CTRL, false), Native_Key::C);
}

// Left and right modifier keys map onto the same Native_Modifier bits. A release that holds
// Control, Shift and GUI reports all three.
TEST(Translator, KeyRecordsCarryModifiersAndRepeat) {
    Translator translator;
    auto down = translate(translator, key_event(true, SDL_SCANCODE_C, 'c', KMOD_LCTRL));
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(kind_of(down[0]), kind(Native_Event_Kind::Key_Down));
    EXPECT_EQ(down[0].event.key, int(Native_Key::C));
    EXPECT_EQ(down[0].event.modifiers, Native_Modifier_Control);
    EXPECT_EQ(down[0].event.repeat, 0);

    auto again = translate(translator, key_event(true, SDL_SCANCODE_C, 'c', KMOD_LCTRL, true));
    EXPECT_EQ(again[0].event.repeat, 1);

    // This release's SDL event carries repeat 0, yet the record reports 1. The translator carries
    // the repeat state over from the repeated press of the same key just before.
    auto up = translate(translator, key_event(false, SDL_SCANCODE_C, 'c', KMOD_LCTRL | KMOD_LSHIFT | KMOD_LGUI));
    EXPECT_EQ(kind_of(up[0]), kind(Native_Event_Kind::Key_Up));
    EXPECT_EQ(up[0].event.repeat, 1);
    EXPECT_EQ(up[0].event.modifiers, Native_Modifier_Shift | Native_Modifier_Control | Native_Modifier_Super);

    // A modifier pressed alone still gives a Key_Down record: its key is 0 and its modifiers show
    // the modifier itself.
    auto shift = translate(translator, key_event(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT));
    EXPECT_EQ(shift[0].event.key, 0);
    EXPECT_EQ(shift[0].event.modifiers, Native_Modifier_Shift);
}

// The translator keeps state across events. Left Alt pressed alone is reported as the Alt key, and
// F4 pressed while Alt is held becomes Close_Requested.
TEST(Translator, AltF4IsACloseRequestNotAKey) {
    Translator translator;
    auto alt = translate(translator, key_event(true, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT));
    ASSERT_EQ(alt.size(), 1u);
    EXPECT_EQ(alt[0].event.key, int(Native_Key::Alt));
    auto f4 = translate(translator, key_event(true, SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT));
    ASSERT_EQ(f4.size(), 1u);
    EXPECT_EQ(kind_of(f4[0]), kind(Native_Event_Kind::Close_Requested));
    // The release that ends the Alt+F4 chord yields nothing, so no stray F4 key-up follows the
    // close request.
    EXPECT_TRUE(translate(translator, key_event(false, SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT)).empty());
    auto plain = translate(translator, key_event(true, SDL_SCANCODE_F4, SDLK_F4, 0));
    EXPECT_EQ(plain[0].event.key, int(Native_Key::F4));
}

// SDL_strlcpy cuts the text to SDL's fixed buffer and always ends it with a zero.
SDL_Event text_event(const char* text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    SDL_strlcpy(event.text.text, text, sizeof event.text.text);
    return event;
}

// `start` is SDL's cursor within the composition. The composition test shows how the translator
// counts and clamps it.
SDL_Event editing_event(const char* text, int start) {
    SDL_Event event{};
    event.type = SDL_TEXTEDITING;
    SDL_strlcpy(event.edit.text, text, sizeof event.edit.text);
    event.edit.start = start;
    return event;
}

// With `right_alt_is_altgr` set, a right Alt press gives a record with key 0 and no modifiers, so
// the application never sees it as Alt.
TEST(Translator, AltGrIsNotAlt) {
    Translator translator;
    translator.text_enabled = true;
    translator.right_alt_is_altgr = true;
    auto altgr = translate(translator, key_event(true, SDL_SCANCODE_RALT, SDLK_RALT, KMOD_RALT));
    ASSERT_EQ(altgr.size(), 1u);
    EXPECT_EQ(altgr[0].event.key, 0);
    EXPECT_EQ(altgr[0].event.modifiers, 0);
    // AltGr+Q on a German layout types @: it arrives as text.
    auto at = translate(translator, text_event("@"), KMOD_RALT);
    ASSERT_EQ(at.size(), 1u);
    EXPECT_EQ(kind_of(at[0]), kind(Native_Event_Kind::Text_Input));
    EXPECT_EQ(at[0].text, "@");
    // The left Alt stays Alt: what it types is a shortcut, not text.
    EXPECT_TRUE(translate(translator, text_event("q"), KMOD_LALT).empty());
    // With a layout whose right Alt is plain Alt, that key is Alt too.
    translator.right_alt_is_altgr = false;
    // With `right_alt_is_altgr` cleared, the same KMOD_RALT text is dropped and the same key press
    // reports Alt. The flag alone decides between the two meanings of the right Alt key.
    EXPECT_TRUE(translate(translator, text_event("q"), KMOD_RALT).empty());
    EXPECT_EQ(translate(translator, key_event(true, SDL_SCANCODE_RALT, SDLK_RALT, KMOD_RALT))[0].event.key,
              int(Native_Key::Alt));
}

// A chord with Control, Super or Alt is a shortcut or nothing: what SDL hands
// over as its text never reaches a focused field. Shift, AltGr (a right Alt the
// layout uses as a third-level shift), CapsLock and NumLock still type.
TEST(Translator, TextOnlyWithoutAChord) {
    // `typed` says whether the text must reach the application; `right_alt_is_altgr` is copied
    // into the translator for the case.
    struct Case {
        const char* text;
        uint16_t mod;
        bool right_alt_is_altgr;
        bool typed;
    };
    // Control wins over AltGr: "@" with right Alt and left Control is dropped, although right Alt
    // alone types it. Shift added to AltGr, CapsLock and NumLock all leave text typed.
    const Case cases[] = {
        {"1", KMOD_NONE, true, true},
        {"1", KMOD_LCTRL, true, false},
        {"=", KMOD_RCTRL, true, false},
        {",", KMOD_LCTRL | KMOD_LSHIFT, true, false},
        {"1", KMOD_LGUI, true, false},
        {"1", KMOD_RGUI, true, false},
        {"q", KMOD_LALT, true, false},
        {"@", KMOD_RALT, true, true},
        {"@", KMOD_RALT, false, false},
        {"@", KMOD_RALT | KMOD_LCTRL, true, false},
        {"!", KMOD_LSHIFT, true, true},
        {"A", KMOD_CAPS | KMOD_NUM, true, true},
        {"\xE2\x82\xAC", KMOD_RALT | KMOD_LSHIFT, true, true},
    };
    // Each case is checked twice, through text_allowed directly and through the whole translator,
    // so the two must agree. A new translator per case keeps a press from an earlier row from
    // changing the modifiers judged.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " mod " << c.mod << " altgr " << c.right_alt_is_altgr);
        EXPECT_EQ(native::text_allowed(c.mod, c.right_alt_is_altgr), c.typed);
        Translator translator;
        translator.text_enabled = true;
        translator.right_alt_is_altgr = c.right_alt_is_altgr;
        auto out = translate(translator, text_event(c.text), c.mod);
        ASSERT_EQ(out.size(), c.typed ? 1u : 0u);
        if (c.typed) {
            EXPECT_EQ(out[0].text, c.text);
        }
    }
}

// The text of a key follows its press in the queue; a quick Control+1 is
// released by the time the queue is handled, so the text is judged by the
// modifiers of its own press too; text with no press before it (an input
// method's commit) only by those held when it is handled.
TEST(Translator, TextTakesTheModifiersOfItsKeyPress) {
    // Control is held down, then 1 is pressed with Control. The text "1" is handled with no
    // modifiers held, but it is still dropped, because the translator remembered the Control of
    // the press before it.
    Translator translator;
    translator.text_enabled = true;
    translate(translator, key_event(true, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL));
    translate(translator, key_event(true, SDL_SCANCODE_1, SDLK_1, KMOD_LCTRL));
    EXPECT_TRUE(translate(translator, text_event("1"), KMOD_NONE).empty());
    translate(translator, key_event(false, SDL_SCANCODE_1, SDLK_1, KMOD_NONE));
    translate(translator, key_event(false, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_NONE));
    // The same key pressed without Control lets its text through. The memory is taken from the
    // latest press, not kept from the earlier chord.
    translate(translator, key_event(true, SDL_SCANCODE_1, SDLK_1, KMOD_NONE));
    EXPECT_EQ(translate(translator, text_event("1"), KMOD_NONE).size(), 1u);
    translate(translator, key_event(false, SDL_SCANCODE_1, SDLK_1, KMOD_NONE));
    // By now the last press has been released and its text already handled. This commit is
    // therefore judged only by the modifiers passed in: with none it passes, with GUI it is
    // dropped.
    EXPECT_EQ(translate(translator, text_event("\xE6\xBC\xA2"), KMOD_NONE).size(), 1u);
    EXPECT_TRUE(translate(translator, text_event("\xE6\xBC\xA2"), KMOD_LGUI).empty());
}

// Text input starts disabled, so text arrives only after `text_enabled` is set. Tab and DEL count
// as control characters and are dropped, while a four-byte UTF-8 character passes.
TEST(Translator, TextNeedsTextInputAndPrintableCharacters) {
    Translator translator;
    EXPECT_TRUE(translate(translator, text_event("a")).empty());
    translator.text_enabled = true;
    auto emoji = translate(translator, text_event("\xF0\x9F\x99\x82"));
    ASSERT_EQ(emoji.size(), 1u);
    EXPECT_EQ(emoji[0].text, "\xF0\x9F\x99\x82");
    // record() exposes the same text as a zero-terminated C string in the record the application
    // receives.
    EXPECT_STREQ(emoji[0].record().text, "\xF0\x9F\x99\x82");
    EXPECT_TRUE(translate(translator, text_event("\t")).empty());
    EXPECT_TRUE(translate(translator, text_event("\x7F")).empty());
    // Malformed bytes become U+FFFD instead of reaching the application.
    EXPECT_EQ(translate(translator, text_event("a\xED\xA0\x80"))[0].text, "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Translator, CompositionCursorInCodePointsAndCommitOrder) {
    Translator translator;
    translator.text_enabled = true;
    // The cursor is counted in code points and clamped to the composition. "abc" at 3 stays 3, one
    // four-byte character at 1 stays 1, a single three-byte character at 9 is cut to 1, and -4 is
    // raised to 0.
    auto three = translate(translator, editing_event("abc", 3));
    ASSERT_EQ(three.size(), 1u);
    EXPECT_EQ(kind_of(three[0]), kind(Native_Event_Kind::Composition));
    EXPECT_EQ(three[0].event.cursor, 3);
    EXPECT_EQ(three[0].event.reserved, 0);
    EXPECT_EQ(translate(translator, editing_event("\xF0\x9F\x99\x82", 1))[0].event.cursor, 1);
    EXPECT_EQ(translate(translator, editing_event("\xE6\xBC\xA2", 9))[0].event.cursor, 1);
    EXPECT_EQ(translate(translator, editing_event("ab", -4))[0].event.cursor, 0);

    // A commit ends the composition first, then brings the text.
    auto commit = translate(translator, text_event("\xE6\xBC\xA2"));
    ASSERT_EQ(commit.size(), 2u);
    EXPECT_EQ(kind_of(commit[0]), kind(Native_Event_Kind::Composition));
    EXPECT_TRUE(commit[0].has_text);
    EXPECT_EQ(commit[0].text, "");
    EXPECT_EQ(kind_of(commit[1]), kind(Native_Event_Kind::Text_Input));
    EXPECT_EQ(commit[1].text, "\xE6\xBC\xA2");
    // Without a composition a commit is text alone.
    EXPECT_EQ(translate(translator, text_event("x")).size(), 1u);
}

TEST(Translator, PointerWheelAndWindowEvents) {
    Translator translator;
    // Scale 2 divides device pixels into logical ones: 101 becomes 50.5 and 40 becomes 20. The
    // modifiers come from the `mod` passed in, not from the event.
    translator.scale = 2.0;
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 101;
    move.motion.y = 40;
    auto moved = translate(translator, move, KMOD_LSHIFT);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(kind_of(moved[0]), kind(Native_Event_Kind::Pointer_Move));
    EXPECT_DOUBLE_EQ(moved[0].event.x, 50.5);
    EXPECT_DOUBLE_EQ(moved[0].event.y, 20.0);
    EXPECT_EQ(moved[0].event.modifiers, Native_Modifier_Shift);

    // Left, middle and right map to 1, 2 and 3 for both press and release. The side buttons (X1
    // here) give no record.
    const std::pair<Uint8, int> buttons[] = {{SDL_BUTTON_LEFT, 1}, {SDL_BUTTON_MIDDLE, 2}, {SDL_BUTTON_RIGHT, 3}};
    for (auto [sdl_button, button] : buttons) {
        SDL_Event press{};
        press.type = SDL_MOUSEBUTTONDOWN;
        press.button.button = sdl_button;
        auto down = translate(translator, press);
        ASSERT_EQ(down.size(), 1u);
        EXPECT_EQ(down[0].event.button, button);
        press.type = SDL_MOUSEBUTTONUP;
        EXPECT_EQ(kind_of(translate(translator, press)[0]), kind(Native_Event_Kind::Pointer_Up));
    }
    SDL_Event back{};
    back.type = SDL_MOUSEBUTTONDOWN;
    back.button.button = SDL_BUTTON_X1;
    EXPECT_TRUE(translate(translator, back).empty());

    struct Wheel_Case {
        float x, y;
        Uint32 direction;
        double dx, dy;
    };
    // A notch is worth 40 units. SDL's positive y (away from the user) becomes a negative dy,
    // while x keeps its sign. Flipped events are negated back, and 0.25 of a notch gives 0.25 × 40
    // = 10.
    const Wheel_Case wheels[] = {
        {0, 1, SDL_MOUSEWHEEL_NORMAL, 0, -40},     // one notch away from the user
        {0, -1, SDL_MOUSEWHEEL_NORMAL, 0, 40},     // one notch towards
        {1, 0, SDL_MOUSEWHEEL_NORMAL, 40, 0},      // tilted right
        {0, 0.25f, SDL_MOUSEWHEEL_NORMAL, 0, -10}, // a fine wheel's fraction
        {0, 1, SDL_MOUSEWHEEL_FLIPPED, 0, 40},     // natural scrolling reports flipped values
    };
    for (const Wheel_Case& w : wheels) {
        SDL_Event wheel{};
        wheel.type = SDL_MOUSEWHEEL;
        wheel.wheel.preciseX = w.x;
        wheel.wheel.preciseY = w.y;
        wheel.wheel.direction = w.direction;
        wheel.wheel.mouseX = 20;
        wheel.wheel.mouseY = 30;
        auto out = translate(translator, wheel);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_DOUBLE_EQ(out[0].event.wheel_dx, w.dx);
        EXPECT_DOUBLE_EQ(out[0].event.wheel_dy, w.dy);
        // A wheel record also takes the pointer's position from the wheel event, scaled like a
        // motion: 20 / 2 = 10 and 30 / 2 = 15.
        EXPECT_DOUBLE_EQ(out[0].event.x, 10);
        EXPECT_DOUBLE_EQ(out[0].event.y, 15);
    }

    // Each SDL window event listed maps to one record kind. SIZE_CHANGED becomes Resized.
    const std::pair<Uint8, Native_Event_Kind> windows[] = {
        {SDL_WINDOWEVENT_FOCUS_GAINED, Native_Event_Kind::Focus_Gained},
        {SDL_WINDOWEVENT_FOCUS_LOST, Native_Event_Kind::Focus_Lost},
        {SDL_WINDOWEVENT_LEAVE, Native_Event_Kind::Pointer_Leave},
        {SDL_WINDOWEVENT_CLOSE, Native_Event_Kind::Close_Requested},
        {SDL_WINDOWEVENT_SIZE_CHANGED, Native_Event_Kind::Resized},
    };
    for (auto [sdl_kind, expected] : windows) {
        SDL_Event window{};
        window.type = SDL_WINDOWEVENT;
        window.window.event = sdl_kind;
        auto out = translate(translator, window);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(kind_of(out[0]), kind(expected));
    }
}

TEST(Translator, DroppedFileIsOnePath) {
    Translator translator;
    std::string path = "/home/user/My Projects/varnel";
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    // The event points into `path`'s own buffer; the record's text must equal the path byte for
    // byte, spaces included.
    drop.drop.file = path.data();
    auto out = translate(translator, drop);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(kind_of(out[0]), kind(Native_Event_Kind::Drop_Path));
    EXPECT_STREQ(out[0].record().text, path.c_str());
}

TEST(TitleBar, HitTestOrder) {
    native::Title_Bar bar;
    bar.height = 34;
    bar.strip = native::rect_from(0, 0, 1000, 34);
    bar.maximize = native::rect_from(900, 0, 46, 34);
    // The second hole, x 880 to 980, overlaps the maximize button at x 900 to 946, so one case
    // tests which of the two wins.
    Native_Rect holes[] = {{10, 4, 40, 26}, {880, 0, 100, 34}};
    native::title_bar_set_holes(bar, holes, 2);
    // The fields are, in order, a 1000 × 700 window, an 8-pixel resize border, scale 1, and the
    // maximized and full-screen flags that the loop overwrites for each case.
    native::Hit_Window window{1000, 700, 8, 1.0, false, false};

    struct Case {
        int x, y;
        bool maximized, fullscreen;
        native::Hit expected;
    };
    // The cases fix the order. Full screen gives Client everywhere. Otherwise the borders come
    // first unless the window is maximized, so a corner wins over the strip. Then the maximize
    // button, then the holes (Client), then the strip (Caption). The strip is half-open, so y 34
    // is already below it.
    const Case cases[] = {
        {2, 2, false, false, native::Hit::Top_Left},  // a corner wins over the strip
        {500, 3, false, false, native::Hit::Top},
        {995, 3, false, false, native::Hit::Top_Right},
        {3, 300, false, false, native::Hit::Left},
        {996, 300, false, false, native::Hit::Right},
        {3, 695, false, false, native::Hit::Bottom_Left},
        {500, 695, false, false, native::Hit::Bottom},
        {997, 699, false, false, native::Hit::Bottom_Right},
        {2, 20, true, false, native::Hit::Caption},    // maximized: no borders
        {12, 6, true, false, native::Hit::Client},     // a hole
        {500, 20, false, false, native::Hit::Caption},
        {20, 10, false, false, native::Hit::Client},
        {910, 10, false, false, native::Hit::Max_Button},  // inside a hole and the button
        {500, 34, false, false, native::Hit::Client},  // just below the strip
        {500, 20, false, true, native::Hit::Client},   // full screen
        {2, 2, false, true, native::Hit::Client},
    };
    for (const Case& c : cases) {
        window.maximized = c.maximized;
        window.fullscreen = c.fullscreen;
        EXPECT_EQ(native::title_bar_hit_test(bar, window, c.x, c.y), c.expected) << c.x << "," << c.y;
    }
}

TEST(TitleBar, ScaledPointsAndEmptyRectangles) {
    native::Title_Bar bar;
    bar.strip = native::rect_from(0, 0, 500, 34);
    // At scale 2 the points are device pixels and the strip is in logical ones. y 60 is 30
    // logical, inside the 34-high strip; y 68 is exactly 34, so it falls outside. The border is 16
    // device pixels, twice the 8 used at scale 1.
    native::Hit_Window window{1000, 700, 16, 2.0, false, false};
    EXPECT_EQ(native::title_bar_hit_test(bar, window, 300, 60), native::Hit::Caption);
    EXPECT_EQ(native::title_bar_hit_test(bar, window, 300, 68), native::Hit::Client);
    EXPECT_EQ(native::resize_border(2.0), 16);
    // rect_from raises a negative height to 0, and an empty strip catches no point. A zero-width
    // rectangle contains nothing, not even a point on its own left edge.
    bar.strip = native::rect_from(0, 0, 500, -3);
    EXPECT_EQ(bar.strip.height, 0);
    EXPECT_EQ(native::title_bar_hit_test(bar, window, 300, 20), native::Hit::Client);
    EXPECT_FALSE(native::rect_contains(native::rect_from(5, 5, 0, 10), 5, 6));
}

TEST(TitleBar, AtMostSixteenHoles) {
    native::Title_Bar bar;
    std::vector<Native_Rect> holes;
    for (int i = 0; i < 20; ++i) holes.push_back({i * 50, 0, 20, 34});
    // Only the first 16 of the 20 holes are kept. The hole at 15 × 50 = 750 still makes x 755
    // Client. The one at 800 was dropped, so x 805 lands on the strip. The window is maximized so
    // that no border can take the points.
    native::title_bar_set_holes(bar, holes.data(), 20);
    EXPECT_EQ(bar.hole_count, 16);
    bar.strip = native::rect_from(0, 0, 1000, 34);
    native::Hit_Window window{1000, 700, 8, 1.0, true, false};
    EXPECT_EQ(native::title_bar_hit_test(bar, window, 15 * 50 + 5, 10), native::Hit::Client);
    EXPECT_EQ(native::title_bar_hit_test(bar, window, 16 * 50 + 5, 10), native::Hit::Caption);
    // A negative count clears the holes instead of failing.
    native::title_bar_set_holes(bar, holes.data(), -1);
    EXPECT_EQ(bar.hole_count, 0);
}

TEST(WindowRules, InitialSizeAndPlacement) {
    Native_Window_State state{};
    state.width = 1280;
    state.height = 760;
    EXPECT_EQ(native::initial_client_size(state).width, 1280);
    state.width = 300;  // without a placement the block is taken as it is
    EXPECT_EQ(native::initial_client_size(state).width, 300);
    // With a placement, the saved normal size is raised to at least 760 × 520, so 500 × 300 opens
    // at 760 × 520. Without a placement, even a 300-wide block is taken as it is.
    state.has_placement = 1;
    state.normal_width = 500;
    state.normal_height = 300;
    native::Size_I grown = native::initial_client_size(state);
    EXPECT_EQ(grown.width, 760);
    EXPECT_EQ(grown.height, 520);

    struct Case {
        native::Rect_I work;
        int x, y, w, h;
        int ex, ey;
    };
    // placement_clamp moves a window back inside the work area. 1500 + 800 passes 1920, so x
    // becomes 1920 − 800 = 1120 and y becomes 1040 − 600 = 440. A window larger than the area
    // sticks to its left and top, and work areas that do not start at 0 are honoured.
    const Case cases[] = {
        {{0, 0, 1920, 1040}, 100, 80, 800, 600, 100, 80},      // inside: kept
        {{0, 0, 1920, 1040}, 1500, 900, 800, 600, 1120, 440},  // off right and bottom: moved in
        {{0, 0, 1920, 1040}, -300, -50, 800, 600, 0, 0},       // off left and top
        {{0, 0, 1920, 1040}, 500, 500, 2500, 1200, 0, 0},      // larger: sticks to left and top
        {{1920, 30, 1280, 994}, 1900, 0, 800, 600, 1920, 30},  // a second monitor with a top panel
    };
    for (const Case& c : cases) {
        native::Rect_I placed = native::placement_clamp(c.work, c.x, c.y, c.w, c.h);
        EXPECT_EQ(placed.x, c.ex) << c.x;
        EXPECT_EQ(placed.y, c.ey) << c.y;
    }
}

// The size a window opens at stays within the work area of its screen, its
// minimum size too; a work area that could not be read clamps nothing.
TEST(WindowRules, SizeFitsTheWorkArea) {
    struct Case {
        const char* name;
        native::Size_I client;
        double scale;
        native::Rect_I work;
        native::Size_I size, minimum;
    };
    // The size is the client size times the scale, clamped to the work area. The minimum is 760 ×
    // 520 times the scale, clamped the same way. At scale 2 on 1600 × 1000, 2560 × 1520 becomes
    // 1600 × 1000, and 1520 × 1040 becomes 1520 × 1000. A zero-sized work area clamps nothing.
    const Case cases[] = {
        {"default at 96 dpi", {1280, 760}, 1.0, {0, 0, 1920, 1040}, {1280, 760}, {760, 520}},
        {"default at 192 dpi on 1600x1000", {1280, 760}, 2.0, {0, 0, 1600, 1000}, {1600, 1000}, {1520, 1000}},
        {"default at 144 dpi under a panel", {1280, 760}, 1.5, {0, 32, 1366, 736}, {1366, 736}, {1140, 736}},
        {"saved on a larger screen", {2400, 1300}, 1.0, {1920, 0, 1920, 1080}, {1920, 1080}, {760, 520}},
        {"small screen below the minimum", {760, 520}, 1.0, {0, 0, 700, 500}, {700, 500}, {700, 500}},
        {"no work area", {1280, 760}, 2.0, {0, 0, 0, 0}, {2560, 1520}, {1520, 1040}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const native::Window_Fit fit = native::window_fit(c.client, c.scale, c.work);
        EXPECT_EQ(fit.size.width, c.size.width);
        EXPECT_EQ(fit.size.height, c.size.height);
        EXPECT_EQ(fit.minimum.width, c.minimum.width);
        EXPECT_EQ(fit.minimum.height, c.minimum.height);
    }
}

TEST(WindowRules, FrameDelay) {
    using Kind = native::Frame_Delay::Kind;
    struct Case {
        int32_t result;
        Kind kind;
        int32_t ms;
    };
    // -2 means quit, and any other negative result means no timer. 0 is raised to a 1 ms timer,
    // and positive results are used as the milliseconds to wait.
    const Case cases[] = {{-2, Kind::Quit, 0}, {-1, Kind::None, 0}, {-3, Kind::None, 0}, {0, Kind::Timer, 1},
                          {1, Kind::Timer, 1}, {16, Kind::Timer, 16}, {750, Kind::Timer, 750}};
    for (const Case& c : cases) {
        native::Frame_Delay delay = native::frame_delay(c.result);
        EXPECT_EQ(delay.kind, c.kind) << c.result;
        EXPECT_EQ(delay.milliseconds, c.ms) << c.result;
    }
}

TEST(WindowRules, ScaleFromTheDesktopsDpi) {
    // The scale is dpi / 96, so 144 gives 1.5; 0 falls back to 1.0. xft_dpi finds the Xft.dpi line
    // whether a tab or a space follows the colon. It gives nothing for a missing line, a
    // non-number or 0.
    EXPECT_DOUBLE_EQ(native::scale_from_dpi(96), 1.0);
    EXPECT_DOUBLE_EQ(native::scale_from_dpi(144), 1.5);
    EXPECT_DOUBLE_EQ(native::scale_from_dpi(0), 1.0);
    EXPECT_EQ(native::xft_dpi("Xft.antialias:\t1\nXft.dpi:\t192\n").value_or(0), 192);
    EXPECT_EQ(native::xft_dpi("Xft.dpi: 120").value_or(0), 120);
    EXPECT_FALSE(native::xft_dpi("Xcursor.size:\t24\n"));
    EXPECT_FALSE(native::xft_dpi("Xft.dpi:\tlarge\n"));
    EXPECT_FALSE(native::xft_dpi("Xft.dpi:\t0\n"));
    // to_logical rounds to the nearest integer: 1535 / 1.5 = 1023.33 gives 1023, and 1537 / 1.5 =
    // 1024.67 gives 1025. to_device multiplies: 760 × 1.25 = 950.
    EXPECT_EQ(native::to_logical(1535, 1.5), 1023);
    EXPECT_EQ(native::to_logical(1537, 1.5), 1025);
    EXPECT_EQ(native::to_device(760, 1.25), 950);
}

TEST(Desktop, FileUrisEscapeWhatIsNotPlain) {
    // Spaces, commas and each UTF-8 byte of a non-ASCII character become %XX. Letters, digits,
    // '/', '-', '_', '.' and '~' stay as they are.
    EXPECT_EQ(native::file_uri("/home/ann/My Tasks,old/0001 — x.md"),
              "file:///home/ann/My%20Tasks%2Cold/0001%20%E2%80%94%20x.md");
    EXPECT_EQ(native::file_uri("/a/b-c_d.e~f"), "file:///a/b-c_d.e~f");
    // Decoding reverses the escapes. An empty host or localhost is accepted. Other schemes, other
    // hosts and an escaped zero byte give nothing.
    EXPECT_EQ(native::path_from_file_uri("file:///home/ann/My%20Tasks%2Cold").value_or(""), "/home/ann/My Tasks,old");
    EXPECT_EQ(native::path_from_file_uri("file://localhost/tmp/x").value_or(""), "/tmp/x");
    EXPECT_FALSE(native::path_from_file_uri("https://example.com/x"));
    EXPECT_FALSE(native::path_from_file_uri("file://server/share"));
    EXPECT_FALSE(native::path_from_file_uri("file:///tmp/a%00b"));
    // Colour scheme 1 maps to theme 2; 0 and 2 both map to theme 1.
    EXPECT_EQ(native::theme_from_color_scheme(0), 1);
    EXPECT_EQ(native::theme_from_color_scheme(1), 2);
    EXPECT_EQ(native::theme_from_color_scheme(2), 1);
}

TEST(Desktop, FileFilterFromAnExtensionList) {
    // Entries are split on commas, trimmed, and stripped of a leading dot, then turned into
    // "*.ext" patterns joined by ';' in the name. The first entry becomes the default extension.
    native::File_Filter documents = native::file_filter(".md, txt");
    EXPECT_EQ(documents.name, "Documents (*.md;*.txt)");
    EXPECT_EQ(documents.patterns, (std::vector<std::string>{"*.md", "*.txt"}));
    EXPECT_EQ(documents.default_extension, "md");
    // Entries that are empty after trimming are skipped. With none left, the filter is "All Files"
    // with no default extension.
    native::File_Filter none = native::file_filter(" ,, ");
    EXPECT_EQ(none.name, "All Files");
    EXPECT_TRUE(none.default_extension.empty());
}

TEST(OpenUrl, OnlyWebAndMailLinks) {
    // Only http, https and mailto pass, with the scheme matched in any case. A bare "mailto:"
    // fails, and so do a leading '-', a newline anywhere in the text, other schemes and the empty
    // string.
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/a?b=c&d=(e)", true},
        {"HTTP://example.com", true},
        {"mailto:someone@example.com", true},
        {"mailto:", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"-https://example.com", false},
        {"ftp://example.com", false},
        {"https://example.com/\nrm", false},
        {"", false},
    };
    for (auto [url, allowed] : cases) EXPECT_EQ(native::url_allowed(url), allowed) << url;
}

}  // namespace
