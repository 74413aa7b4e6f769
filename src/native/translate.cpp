/*
 * Converts SDL events into Native_Event records and appends them to the caller's vector; one SDL
 * event gives zero, one or two records. Pointer coordinates are divided by the translator's scale.
 * Keys go through key_from_sdl, which prefers the layout's letter and falls back to the key's
 * position. Typed and composed text is sanitized to valid UTF-8 before it is kept. The Translator
 * carries state between calls: translate_key records the modifiers of the last press so a
 * following text event can be judged by them, and the composing flag lets committed text first
 * close an open composition.
 */
#include "native/translate.h"

#include <algorithm>
#include <cmath>

namespace native {

namespace {

// Scales SDL's wheel steps: a preciseY of 1.0 becomes a wheel_dy of -40, and 0.5 becomes -20.
constexpr double wheel_notch = 40.0;

Native_Event make(Native_Event_Kind kind) {
    // The record is value-initialized, so every field but kind starts at zero and text stays null
    // until record() sets it.
    Native_Event event{};
    event.kind = static_cast<int32_t>(kind);
    return event;
}

void push(std::vector<Translated_Event>& out, const Native_Event& event) {
    Translated_Event item;
    item.event = event;
    out.push_back(std::move(item));
}

void push_text(std::vector<Translated_Event>& out, const Native_Event& event, std::string text) {
    Translated_Event item;
    item.event = event;
    item.text = std::move(text);
    // has_text marks a record that carries text even when the string is empty, as the empty
    // Composition that ends a composition does.
    item.has_text = true;
    out.push_back(std::move(item));
}

// Letters follow the layout, so Control+C is C wherever the layout puts it; a
// layout without Latin letters falls back to the key's position.
Native_Key letter_key(char letter) {
    switch (letter) {
    case 'a': return Native_Key::A;
    case 'b': return Native_Key::B;
    case 'c': return Native_Key::C;
    case 'd': return Native_Key::D;
    case 'e': return Native_Key::E;
    case 'f': return Native_Key::F;
    case 'g': return Native_Key::G;
    case 'h': return Native_Key::H;
    case 'i': return Native_Key::I;
    case 'j': return Native_Key::J;
    case 'k': return Native_Key::K;
    case 'l': return Native_Key::L;
    case 'm': return Native_Key::M;
    case 'n': return Native_Key::N;
    case 'o': return Native_Key::O;
    case 'p': return Native_Key::P;
    case 'q': return Native_Key::Q;
    case 'r': return Native_Key::R;
    case 's': return Native_Key::S;
    case 't': return Native_Key::T;
    case 'u': return Native_Key::U;
    case 'v': return Native_Key::V;
    case 'w': return Native_Key::W;
    case 'x': return Native_Key::X;
    case 'y': return Native_Key::Y;
    case 'z': return Native_Key::Z;
    default: return Native_Key::None;
    }
}

// Keypad_1 through Keypad_9 must be consecutive in Native_Key for the arithmetic below; KP_3 gives
// Keypad_1 + 2.
Native_Key keypad_key(SDL_Scancode scancode, bool num_lock) {
    if (num_lock) {
        if (scancode == SDL_SCANCODE_KP_0) return Native_Key::Keypad_0;
        if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
            return static_cast<Native_Key>(static_cast<int>(Native_Key::Keypad_1) + (scancode - SDL_SCANCODE_KP_1));
        if (scancode == SDL_SCANCODE_KP_PERIOD) return Native_Key::Keypad_Decimal;
        return Native_Key::None;
    }
    // Without NumLock the keypad is a second set of navigation keys.
    switch (scancode) {
    case SDL_SCANCODE_KP_0: return Native_Key::Insert;
    case SDL_SCANCODE_KP_1: return Native_Key::End;
    case SDL_SCANCODE_KP_2: return Native_Key::Down;
    case SDL_SCANCODE_KP_3: return Native_Key::Page_Down;
    case SDL_SCANCODE_KP_4: return Native_Key::Left;
    case SDL_SCANCODE_KP_6: return Native_Key::Right;
    case SDL_SCANCODE_KP_7: return Native_Key::Home;
    case SDL_SCANCODE_KP_8: return Native_Key::Up;
    case SDL_SCANCODE_KP_9: return Native_Key::Page_Up;
    case SDL_SCANCODE_KP_PERIOD: return Native_Key::Delete;
    // KP_5 lands here with NumLock off and maps to None.
    default: return Native_Key::None;
    }
}

// Returns the byte count a lead byte announces, or 0 for a continuation byte, for 0xC0 and 0xC1
// (which could only start overlong pairs) and for leads above 0xF4.
int32_t utf8_sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether bytes [i, i + length) form one well-formed sequence (no overlongs,
// no surrogates, nothing above U+10FFFF).
bool utf8_valid_at(std::string_view text, size_t i, int32_t length) {
    // A length of 0, or a sequence that runs past the end, is rejected, so utf8_sanitize replaces
    // only the lead byte and moves on by one.
    if (length == 0 || i + static_cast<size_t>(length) > text.size()) return false;
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    for (int32_t k = 1; k < length; ++k)
        if ((byte(k) & 0xC0) != 0x80) return false;
    if (length == 3) {
        // The lead byte alone cannot rule these out: 0xE0 needs a second byte of at least 0xA0,
        // and 0xED needs one below 0xA0.
        if (byte(0) == 0xE0 && byte(1) < 0xA0) return false;
        if (byte(0) == 0xED && byte(1) >= 0xA0) return false;
    }
    if (length == 4) {
        // Likewise 0xF0 needs a second byte of at least 0x90, and 0xF4 one of at most 0x8F.
        if (byte(0) == 0xF0 && byte(1) < 0x90) return false;
        if (byte(0) == 0xF4 && byte(1) >= 0x90) return false;
    }
    return true;
}

bool is_control_text(std::string_view text) {
    // Empty text counts as control, so an event whose sanitized text is empty produces nothing.
    // Only the first byte is checked, so a string that starts with a tab or DEL is dropped whole.
    if (text.empty()) return true;
    unsigned char first = static_cast<unsigned char>(text[0]);
    return first < 32 || first == 127;
}

void translate_key(Translator& translator, const SDL_KeyboardEvent& key, bool down,
                   std::vector<Translated_Event>& out) {
    uint16_t mod = key.keysym.mod;
    int32_t modifiers = modifiers_from_sdl(mod, translator.right_alt_is_altgr);
    // Alt+F4 is the close request of the desktop, never a key of the application.
    if (key.keysym.scancode == SDL_SCANCODE_F4 && (modifiers & Native_Modifier_Alt)) {
        // Only the first, non-repeated press asks to close. The release and the repeats are
        // swallowed as well, and press_mod is left as it was.
        if (down && !key.repeat) push(out, make(Native_Event_Kind::Close_Requested));
        return;
    }
    // These are set before the record goes out, so translate_text, which follows the press in
    // SDL's queue, sees these modifiers. A release clears press_held, so its modifiers stop
    // counting.
    translator.press_mod = mod;
    translator.press_held = down;
    Native_Event event = make(down ? Native_Event_Kind::Key_Down : Native_Event_Kind::Key_Up);
    event.key = static_cast<int32_t>(
        key_from_sdl(key.keysym.scancode, key.keysym.sym, mod, translator.right_alt_is_altgr));
    event.modifiers = modifiers;
    event.repeat = down ? (key.repeat ? 1 : 0) : 1;
    push(out, event);
}

void translate_text(Translator& translator, const char* raw, uint16_t mod, std::vector<Translated_Event>& out) {
    // Text is dropped while the application has no text target.
    if (!translator.text_enabled) return;
    std::string text = utf8_sanitize(raw ? std::string_view(raw) : std::string_view());
    if (is_control_text(text)) return;
    // Example: Control+1 is pressed and released before the queue is handled. The current mod has
    // no Control, but press_mod still has it while press_held is set, so the text is refused as a
    // chord.
    const uint16_t held = uint16_t(mod | (translator.press_held ? translator.press_mod : 0));
    if (!text_allowed(held, translator.right_alt_is_altgr)) return;
    // Committed text ends any composition: an empty Composition record goes first, so the
    // application clears the composed text before the Text_Input arrives.
    if (translator.composing) {
        translator.composing = false;
        push_text(out, make(Native_Event_Kind::Composition), std::string());
    }
    push_text(out, make(Native_Event_Kind::Text_Input), std::move(text));
}

void translate_editing(Translator& translator, const char* raw, int32_t start, std::vector<Translated_Event>& out) {
    if (!translator.text_enabled) return;
    std::string text = utf8_sanitize(raw ? std::string_view(raw) : std::string_view());
    Native_Event event = make(Native_Event_Kind::Composition);
    // The cursor is clamped to the composed text's code points: start 7 on two characters gives 2,
    // and a negative start gives 0.
    event.cursor = std::clamp(start, 0, utf8_count(text));
    // An empty editing event ends the composition, so a later commit sends no empty Composition of
    // its own.
    translator.composing = !text.empty();
    push_text(out, event, std::move(text));
}

}  // namespace

// Example: Right Alt held with right_alt_is_altgr set adds no Alt bit, so AltGr text still passes
// text_allowed. With the flag unset, the same key sets Alt.
int32_t modifiers_from_sdl(uint16_t mod, bool right_alt_is_altgr) {
    int32_t bits = 0;
    if (mod & KMOD_SHIFT) bits |= Native_Modifier_Shift;
    if (mod & KMOD_CTRL) bits |= Native_Modifier_Control;
    if ((mod & KMOD_LALT) || ((mod & KMOD_RALT) && !right_alt_is_altgr)) bits |= Native_Modifier_Alt;
    if (mod & KMOD_GUI) bits |= Native_Modifier_Super;
    return bits;
}

bool text_allowed(uint16_t mod, bool right_alt_is_altgr) {
    // Shift is left out of the chord, so capitals and shifted symbols stay text.
    constexpr int32_t chord = Native_Modifier_Alt | Native_Modifier_Control | Native_Modifier_Super;
    return (modifiers_from_sdl(mod, right_alt_is_altgr) & chord) == 0;
}

Native_Key key_from_sdl(SDL_Scancode scancode, SDL_Keycode keycode, uint16_t mod, bool right_alt_is_altgr) {
    // Example: a key at the A position whose keycode is 'q' gives Native_Key::Q. A keycode that is
    // no Latin letter falls through to the scancode's position.
    if (keycode >= 'a' && keycode <= 'z') return letter_key(static_cast<char>(keycode));
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return letter_key(static_cast<char>('a' + (scancode - SDL_SCANCODE_A)));
    // Zero, F11 and F12 are not covered by these runs and are mapped in the switch below.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return static_cast<Native_Key>(static_cast<int>(Native_Key::One) + (scancode - SDL_SCANCODE_1));
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10)
        return static_cast<Native_Key>(static_cast<int>(Native_Key::F1) + (scancode - SDL_SCANCODE_F1));
    // In SDL's scancode order, KP_1 through KP_9 are followed by KP_0, so this range covers all
    // ten keypad digits.
    if ((scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_0) || scancode == SDL_SCANCODE_KP_PERIOD)
        return keypad_key(scancode, (mod & KMOD_NUM) != 0);
    switch (scancode) {
    case SDL_SCANCODE_TAB: return Native_Key::Tab;
    case SDL_SCANCODE_SPACE: return Native_Key::Space;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_RETURN2:
    case SDL_SCANCODE_KP_ENTER: return Native_Key::Enter;
    case SDL_SCANCODE_ESCAPE: return Native_Key::Escape;
    case SDL_SCANCODE_F11: return Native_Key::F11;
    case SDL_SCANCODE_F12: return Native_Key::F12;
    case SDL_SCANCODE_0: return Native_Key::Zero;
    case SDL_SCANCODE_LEFT: return Native_Key::Left;
    case SDL_SCANCODE_RIGHT: return Native_Key::Right;
    case SDL_SCANCODE_UP: return Native_Key::Up;
    case SDL_SCANCODE_DOWN: return Native_Key::Down;
    case SDL_SCANCODE_HOME: return Native_Key::Home;
    case SDL_SCANCODE_END: return Native_Key::End;
    case SDL_SCANCODE_PAGEUP: return Native_Key::Page_Up;
    case SDL_SCANCODE_PAGEDOWN: return Native_Key::Page_Down;
    case SDL_SCANCODE_BACKSPACE: return Native_Key::Backspace;
    case SDL_SCANCODE_DELETE: return Native_Key::Delete;
    case SDL_SCANCODE_INSERT: return Native_Key::Insert;
    case SDL_SCANCODE_EQUALS: return Native_Key::Equal;
    case SDL_SCANCODE_MINUS: return Native_Key::Minus;
    case SDL_SCANCODE_COMMA: return Native_Key::Comma;
    case SDL_SCANCODE_PERIOD: return Native_Key::Period;
    case SDL_SCANCODE_SLASH: return Native_Key::Slash;
    case SDL_SCANCODE_SEMICOLON: return Native_Key::Semicolon;
    case SDL_SCANCODE_APOSTROPHE: return Native_Key::Apostrophe;
    case SDL_SCANCODE_BACKSLASH: return Native_Key::Backslash;
    case SDL_SCANCODE_GRAVE: return Native_Key::Grave;
    case SDL_SCANCODE_LEFTBRACKET: return Native_Key::Left_Bracket;
    case SDL_SCANCODE_RIGHTBRACKET: return Native_Key::Right_Bracket;
    case SDL_SCANCODE_KP_DIVIDE: return Native_Key::Keypad_Divide;
    case SDL_SCANCODE_KP_MULTIPLY: return Native_Key::Keypad_Multiply;
    case SDL_SCANCODE_KP_MINUS: return Native_Key::Keypad_Subtract;
    case SDL_SCANCODE_KP_PLUS: return Native_Key::Keypad_Add;
    case SDL_SCANCODE_KP_EQUALS: return Native_Key::Keypad_Equal;
    case SDL_SCANCODE_LALT: return Native_Key::Alt;
    // As AltGr, the right Alt is no key of its own; the text it helps type arrives through
    // SDL_TEXTINPUT.
    case SDL_SCANCODE_RALT: return right_alt_is_altgr ? Native_Key::None : Native_Key::Alt;
    default: return Native_Key::None;
    }
}

std::string utf8_sanitize(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        int32_t length = utf8_sequence_length(static_cast<unsigned char>(text[i]));
        if (utf8_valid_at(text, i, length)) {
            result.append(text.substr(i, static_cast<size_t>(length)));
            i += static_cast<size_t>(length);
        } else {
            // Each rejected byte is replaced on its own and scanning resumes at the next byte: a
            // 0xC3 lead followed by 'A' becomes one replacement, then 'A'.
            result.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return result;
}

int32_t utf8_count(std::string_view text) {
    int32_t count = 0;
    // Counts the bytes that are not continuation bytes (10xxxxxx); callers pass text that has
    // already been through utf8_sanitize.
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

void translate_event(Translator& translator, const SDL_Event& event, uint16_t mod,
                     std::vector<Translated_Event>& out) {
    // A scale of 0 or below counts as 1. With scale 2, a motion at x 300 reports 150.
    double scale = translator.scale > 0 ? translator.scale : 1.0;
    // mod is the modifier state when the event is handled, not when it happened. Key events take
    // their own modifiers from keysym instead.
    int32_t modifiers = modifiers_from_sdl(mod, translator.right_alt_is_altgr);
    switch (event.type) {
    case SDL_MOUSEMOTION: {
        Native_Event e = make(Native_Event_Kind::Pointer_Move);
        e.modifiers = modifiers;
        e.x = event.motion.x / scale;
        e.y = event.motion.y / scale;
        push(out, e);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int32_t button = 0;
        switch (event.button.button) {
        case SDL_BUTTON_LEFT: button = 1; break;
        case SDL_BUTTON_MIDDLE: button = 2; break;
        case SDL_BUTTON_RIGHT: button = 3; break;
        default: return;  // the extra buttons produce nothing
        }
        Native_Event e = make(event.type == SDL_MOUSEBUTTONDOWN ? Native_Event_Kind::Pointer_Down
                                                                 : Native_Event_Kind::Pointer_Up);
        e.modifiers = modifiers;
        e.button = button;
        e.x = event.button.x / scale;
        e.y = event.button.y / scale;
        push(out, e);
        break;
    }
    case SDL_MOUSEWHEEL: {
        // A flipped wheel reverses both axes before the conversion below.
        double flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
        Native_Event e = make(Native_Event_Kind::Wheel);
        e.modifiers = modifiers;
        e.x = event.wheel.mouseX / scale;
        e.y = event.wheel.mouseY / scale;
        // SDL counts away from the user as positive; the record counts towards.
        e.wheel_dx = flip * static_cast<double>(event.wheel.preciseX) * wheel_notch;
        e.wheel_dy = -flip * static_cast<double>(event.wheel.preciseY) * wheel_notch;
        if (e.wheel_dx == 0 && e.wheel_dy == 0) return;
        push(out, e);
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        translate_key(translator, event.key, event.type == SDL_KEYDOWN, out);
        break;
    case SDL_TEXTINPUT:
        translate_text(translator, event.text.text, mod, out);
        break;
    case SDL_TEXTEDITING:
        translate_editing(translator, event.edit.text, event.edit.start, out);
        break;
    case SDL_TEXTEDITING_EXT:
        translate_editing(translator, event.editExt.text, event.editExt.start, out);
        break;
    case SDL_DROPFILE:
        // A drop without a path produces nothing; the path is sanitized like all other text.
        if (event.drop.file) push_text(out, make(Native_Event_Kind::Drop_Path), utf8_sanitize(event.drop.file));
        break;
    case SDL_QUIT:
        // SDL's quit, a window close and Alt+F4 all produce the same Close_Requested.
        push(out, make(Native_Event_Kind::Close_Requested));
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: push(out, make(Native_Event_Kind::Focus_Gained)); break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // Losing focus forgets the composition without sending a record, so the next commit
            // emits no empty Composition first.
            translator.composing = false;
            push(out, make(Native_Event_Kind::Focus_Lost));
            break;
        case SDL_WINDOWEVENT_LEAVE: push(out, make(Native_Event_Kind::Pointer_Leave)); break;
        case SDL_WINDOWEVENT_CLOSE: push(out, make(Native_Event_Kind::Close_Requested)); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        // Both a size change and a move to another display report Resized, with no size in the
        // record.
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: push(out, make(Native_Event_Kind::Resized)); break;
        default: break;
        }
        break;
    default:
        break;
    }
}

}  // namespace native
