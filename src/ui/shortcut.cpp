/*
 * Keeps shortcut bindings in two places: a per-element list grown in the context arena, and a
 * global list on the context. Both are appended in bind order, with no check for repeated chords.
 * One table, indexed by key value, gives each key its display name and its parse token.
 * shortcut_label and key_name read the names; key_from_name reads the tokens, after first trying
 * single punctuation characters and before trying a list of aliases.
 */
#include "ui/shortcut.h"

#include <cstring>

#include "ui/context.h"

namespace ui {

void element_bind_shortcut(Element* e, Key_Chord chord, Shortcut_Action action, void* user_data) {
  // A null element or action, or an Unknown key, is dropped without any trace.
  if (!e || !action || chord.key == Key::Unknown) return;
  Shortcut_List& list = e->shortcuts;
  if (list.count == list.capacity) {
    // Capacity grows 0, 1, 8, 16, 32 and so on: the first binding takes one slot, the second jumps
    // to eight, and after that it doubles. The earlier bindings are copied into the new block.
    int64_t capacity = list.capacity == 0 ? 1 : (list.capacity * 2 < 8 ? 8 : list.capacity * 2);
    auto* data = static_cast<Shortcut_Binding*>(element_arena_alloc(
        e->ctx, sizeof(Shortcut_Binding) * size_t(capacity), alignof(Shortcut_Binding), e->key));
    if (list.count > 0) std::memcpy(static_cast<void*>(data), list.data, sizeof(Shortcut_Binding) * size_t(list.count));
    list.data = data;
    list.capacity = capacity;
  }
  list.data[list.count++] = Shortcut_Binding{chord, action, user_data};
}

void context_bind_shortcut(Context* ctx, Key_Chord chord, Shortcut_Action action, void* user_data) {
  if (!ctx || !action || chord.key == Key::Unknown) return;
  ctx->shortcuts.push_back(Shortcut_Binding{chord, action, user_data});
}

// Modifiers always come in the fixed order Ctrl, Win, Alt, Shift, before the key's name. For
// example, Control and Shift with S give "Ctrl+Shift+S". An Unknown key gives an empty label
// whatever its modifiers.
std::string shortcut_label(Key_Chord chord) {
  if (chord.key == Key::Unknown) return {};
  std::string out;
  if (chord.modifiers.has(Modifier::Control)) out += "Ctrl+";
  if (chord.modifiers.has(Modifier::Super)) out += "Win+";
  if (chord.modifiers.has(Modifier::Alt)) out += "Alt+";
  if (chord.modifiers.has(Modifier::Shift)) out += "Shift+";
  out += key_name(chord.key);
  return out;
}

namespace {

// Display names and parse tokens, indexed by key value.
struct Key_Text {
  std::string_view name;
  std::string_view token;
};

// Row i must describe the Key whose value is i, because key_name and key_from_name both index by
// int(key). Adding a key means inserting its row at the matching position. The first and last rows
// are empty.
constexpr Key_Text key_texts[key_count] = {
    {"", ""},                                                                     // Unknown
    {"Tab", "tab"},         {"Space", "space"},     {"Enter", "enter"},           //
    {"Esc", "escape"},      {"←", "left"},          {"→", "right"},               //
    {"↑", "up"},            {"↓", "down"},          {"Backspace", "backspace"},   //
    {"Del", "delete"},      {"Home", "home"},       {"End", "end"},               //
    {"PgUp", "pageup"},     {"PgDn", "pagedown"},                                 //
    {"A", "a"}, {"C", "c"}, {"V", "v"}, {"X", "x"}, {"Y", "y"}, {"Z", "z"}, {"D", "d"}, {"R", "r"},
    {"S", "s"}, {"B", "b"}, {"E", "e"}, {"F", "f"}, {"G", "g"}, {"H", "h"}, {"I", "i"}, {"J", "j"},
    {"K", "k"}, {"L", "l"}, {"M", "m"}, {"N", "n"}, {"O", "o"}, {"P", "p"}, {"Q", "q"}, {"T", "t"},
    {"U", "u"}, {"W", "w"},
    {"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}, {"5", "5"}, {"6", "6"}, {"7", "7"}, {"8", "8"},
    {"9", "9"}, {"0", "0"},
    {"=", "equals"},        {"-", "minus"},
    {"F1", "f1"}, {"F2", "f2"}, {"F3", "f3"}, {"F4", "f4"}, {"F5", "f5"},    {"F6", "f6"},
    {"F7", "f7"}, {"F8", "f8"}, {"F9", "f9"}, {"F10", "f10"}, {"F11", "f11"}, {"F12", "f12"},
    {"Ins", "insert"},      {",", "comma"},         {".", "period"},              //
    {"/", "slash"},         {";", "semicolon"},     {"'", "apostrophe"},          //
    {"\\", "backslash"},    {"`", "grave"},         {"[", "leftbracket"},         //
    {"]", "rightbracket"},                                                        //
    {"Num 0", "kp0"}, {"Num 1", "kp1"}, {"Num 2", "kp2"}, {"Num 3", "kp3"}, {"Num 4", "kp4"},
    {"Num 5", "kp5"}, {"Num 6", "kp6"}, {"Num 7", "kp7"}, {"Num 8", "kp8"}, {"Num 9", "kp9"},
    {"Num .", "kpdecimal"}, {"Num /", "kpdivide"},  {"Num *", "kpmultiply"},      //
    {"Num -", "kpsubtract"}, {"Num +", "kpadd"},    {"Num =", "kpequals"},        //
    {"", ""},                                                                     // Alt
};

// Extra spellings accepted after the table tokens fail. Some keys have several, for example both
// "plus" and "equal" give Equal.
struct Alias {
  std::string_view text;
  Key key;
};

constexpr Alias aliases[] = {
    {"esc", Key::Escape},           {"return", Key::Enter},          {"del", Key::Delete},
    {"ins", Key::Insert},           {"equal", Key::Equal},           {"plus", Key::Equal},
    {"quote", Key::Apostrophe},     {"backquote", Key::Grave},       {"backtick", Key::Grave},
    {"bracketleft", Key::Left_Bracket}, {"bracketright", Key::Right_Bracket},
    {"kpperiod", Key::Keypad_Decimal},  {"kpminus", Key::Keypad_Subtract},
    {"kpplus", Key::Keypad_Add},        {"kpequal", Key::Keypad_Equal},
};

}  // namespace

std::string_view key_name(Key key) {
  int k = int(key);
  // Any value outside the table gives an empty name rather than reading past it.
  if (k < 0 || k >= key_count) return "";
  return key_texts[k].name;
}

Key_From_Name key_from_name(std::string_view text) {
  if (text.empty()) return {};
  // A lone punctuation character is its own key. The tokens spell these keys as words, so "-" or
  // "+" would match nothing further down. Both '+' and '=' give Equal.
  if (text.size() == 1) {
    switch (text[0]) {
      case '\'': return {Key::Apostrophe, true};
      case '+':
      case '=': return {Key::Equal, true};
      case ',': return {Key::Comma, true};
      case '-': return {Key::Minus, true};
      case '.': return {Key::Period, true};
      case '/': return {Key::Slash, true};
      case ';': return {Key::Semicolon, true};
      case '[': return {Key::Left_Bracket, true};
      case ']': return {Key::Right_Bracket, true};
      case '\\': return {Key::Backslash, true};
      case '`': return {Key::Grave, true};
      default: break;
    }
  }
  std::string norm;
  for (char c : text) {
    // In longer names '_' and '-' are dropped and ASCII capitals are lowered, so "Page_Down",
    // "page-down" and "PAGEDOWN" all become "pagedown". A one-character name keeps its single
    // character.
    if (text.size() > 1 && (c == '_' || c == '-')) continue;
    norm += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  // A name that normalises to nothing, such as "__", or that is over 32 characters, is rejected
  // before any search.
  if (norm.empty() || norm.size() > 32) return {};
  // The search starts at Tab, so the empty Unknown row is never matched.
  for (int k = int(Key::Tab); k <= int(Key::Keypad_Equal); ++k)
    if (key_texts[k].token == norm) return {Key(k), true};
  for (const Alias& a : aliases)
    if (a.text == norm) return {a.key, true};
  return {};
}

}  // namespace ui
