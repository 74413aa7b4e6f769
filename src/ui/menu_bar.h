// The in-window menu bar: a 30-pixel strip with one title per menu, the
// window buttons at its right end and a popup under the open title. A press
// on a title opens its menu and a release over an item chooses it; a lone Alt
// tap highlights the first title; Alt with a title's underlined letter opens
// that menu; arrows, Enter, Space, Escape and the letters work in it. Chosen
// commands are queued for the caller to run after the pass, never during it.
//
// The bar takes its rows (the command table) and its queue as inputs; the
// commands are opaque numbers the caller maps to its own.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ui/element.h"
#include "ui/shortcut.h"

namespace ui {
struct Window_Buttons;
}

namespace ui::menu_bar {

// Kept by the caller between passes.
struct State {
  bool hidden = false;    // the user hid the bar (persisted by the caller)
  bool drawn = false;     // the window shows a bar in this run; false: nothing here runs
  bool paused = false;    // ignores Alt taps and Alt+letters; nothing sets it yet, it is kept for callers
  bool revealed = false;  // a hidden bar shown because it is in use
  int64_t open = 0;       // 1-based number of the title whose menu is open; 0 = none
  int64_t active = 0;     // number of the highlighted title; 0 = none
  bool keyboard = false;  // used from the keyboard: underlines and the title ring show
  bool take_focus = false;   // focus the active title in the next build
  bool focus_first = false;  // focus the open menu's first item in the next build
  int64_t focus_return = 0;  // the element to focus again when the bar closes
  bool alt_armed = false;    // a lone Alt press is in progress
  bool alt_down = false;     // Alt was held at the last modifier change
};

// One row of the command table. Consecutive rows with the same menu name form
// one menu, in order.
struct Row {
  std::string_view menu;
  std::string_view label;
  bool separator = false;  // starts a new group
  bool checkable = false;  // the bar's own visibility row: a check while shown
  Key_Chord chord;         // the first shortcut; key Unknown for none
  int64_t command = 0;
};

// Per pass, in the frame arena.
struct Menu_Definition {
  std::string_view name;
  int64_t first_row = 0;
  int64_t row_count = 0;
  int64_t letter = -1;  // byte index of the mnemonic in the name; -1 = none
  Key letter_key = Key::Unknown;
};

struct Title;

// struct_name "Bar"; no flags, no input receivers: its keys come from bindings.
struct Bar {
  Element element;
  State* bar_state = nullptr;
  std::span<Title*> titles;
  Window_Buttons* buttons = nullptr;  // nil when none
};

// struct_name "Title"; not a tab stop, laid out by the bar.
struct Title {
  Element element;
  std::string_view label;
  int64_t number = 0;  // 1-based
  int64_t letter = -1;
  Key letter_key = Key::Unknown;
  int64_t left = 0;
  int64_t width = 0;
};

inline constexpr int64_t bar_height = 30;
inline constexpr int64_t popup_min_width = 160;
// The id of the change event: the ASCII text "menu_bar".
inline constexpr int64_t change_event_id = 0x6D656E755F626172;

// Called early in every pass, before the rest of the window: handles Alt and
// the Alt+letter bindings, makes the bar and its open menu, and appends the
// command of a chosen item to `pending`.
void build(Context* ctx, State* state, std::span<const Row> rows, std::vector<int64_t>* pending);

// The menus of the rows with their mnemonics, in the frame arena.
std::span<Menu_Definition> menus_define(Context* ctx, std::span<const Row> rows);
// Binds Alt+letter to every menu with a mnemonic, on `e`, unless paused or
// the chord is bound globally already.
void letters_bind(Context* ctx, Element* e, State* state, std::span<const Menu_Definition> menus);
// The bar's keys, shared by its bindings, the titles and the open popup.
bool bar_key(Bar* bar, Key key);
// Idle again; with `refocus`, the focus goes back to where it was.
void bar_close(Context* ctx, State* state, bool refocus);
// The detail text of a row: its first chord, Shift+Slash shown as "?";
// empty for a checkable row or none.
std::string_view row_detail(Context* ctx, const Row& row);

}  // namespace ui::menu_bar
