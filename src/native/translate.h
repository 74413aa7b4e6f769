// Turns SDL's input events into the layer's event records. Pure: everything it
// needs from the window (scale, text input, the keyboard layout's AltGr) is in
// the translator's own record, so the tables can be tested without a display.
#pragma once

#include "native/native_window.h"

#include <SDL2/SDL.h>

#include <string>
#include <string_view>
#include <vector>

namespace native {

struct Translator {
    double scale = 1.0;
    bool text_enabled = false;
    // The keyboard layout puts a third-level shift (AltGr) on the right Alt key:
    // then that key is neither Alt nor a modifier bit, and what it types is text.
    bool right_alt_is_altgr = false;
    bool composing = false;  // the last composition event carried text
    // The modifiers held when the last key went down, until a key goes up.
    // SDL sends a key's text right after its press, but by the time the queue
    // is handled a quick chord may be released already, so the text is judged
    // by the modifiers of its own key press as well as those held now.
    uint16_t press_mod = 0;
    bool press_held = false;
};

// One record for the event callback, with the text it points at kept here.
struct Translated_Event {
    Native_Event event{};
    std::string text;
    bool has_text = false;

    // The record with its text pointer set; valid while this object lives.
    const Native_Event& record() {
        event.text = has_text ? text.c_str() : nullptr;
        return event;
    }
};

int32_t modifiers_from_sdl(uint16_t mod, bool right_alt_is_altgr);
// Whether a character typed with these modifiers held is text. With Alt,
// Control or Super held the key is a chord (a shortcut or nothing), never text,
// so an unbound Control+1 types nothing into a focused field; AltGr is not Alt
// and Shift is no chord, so what they type is text.
bool text_allowed(uint16_t mod, bool right_alt_is_altgr);
Native_Key key_from_sdl(SDL_Scancode scancode, SDL_Keycode keycode, uint16_t mod, bool right_alt_is_altgr);

// Valid UTF-8 with every malformed sequence replaced by U+FFFD.
std::string utf8_sanitize(std::string_view text);
// The number of code points in valid UTF-8.
int32_t utf8_count(std::string_view text);

// Appends the records for one SDL event (none for events of no interest).
// `mod` is the keyboard's modifier state when the event is handled, used for
// pointer events, which carry none of their own.
void translate_event(Translator& translator, const SDL_Event& event, uint16_t mod,
                     std::vector<Translated_Event>& out);

}  // namespace native
