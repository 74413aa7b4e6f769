// The menu bar on the headless driver with a fixture table of the shell's
// menus: mnemonics, the Alt tap, Alt+letters, arrows, pointer choice, the
// tall menu, the check row, focus return and AltGr.

#include "ui/menu_bar.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "driver.h"
#include "golden.h"
#include "native/translate.h"
#include "ui/box.h"
#include "ui/menu.h"
#include "ui/scroll.h"
#include "ui/window_buttons.h"

namespace {

using renderer::Command;
using renderer::Command_Kind;
using ui::Key;
using ui::Modifier;
using ui::Rect;
using ui_test::Driver;
namespace mb = ui::menu_bar;

// A default Key_Chord, given to rows that have no shortcut; row_detail returns "" for such a row.
const ui::Key_Chord none{};
// Builds a chord whose only modifier is Control, as in the Ctrl+1 detail checked for the List row.
constexpr ui::Key_Chord ctrl(Key k) { return {k, {Modifier::Control}}; }

// Commands are the row's index + 100.
const std::vector<mb::Row> table = [] {
  // Each row's fields run: menu name, label, whether the row starts a group, whether it is
  // checked, shortcut chord, command. A menu's rows sit together in table order. View's six rows
  // are at indices 8 to 13, which is why menus_define reports first_row 8 and row_count 6 for it.
  std::vector<mb::Row> rows = {
      {"Varnel", "About Varnel", false, false, none, 0},
      {"Varnel", "Settings…", false, false, ctrl(Key::Comma), 0},
      {"Varnel", "Quit", true, false, ctrl(Key::Q), 0},
      {"File", "Open Project…", true, false, ctrl(Key::O), 0},  // a group at the top: no separator
      {"File", "Add Folder…", false, false, none, 0},
      {"File", "Reveal in Files", true, false, none, 0},
      {"Edit", "Copy", false, false, ctrl(Key::C), 0},
      {"Edit", "Select All", false, false, ctrl(Key::A), 0},
      {"View", "List", false, false, ctrl(Key::One), 0},
      {"View", "Board", false, false, ctrl(Key::Two), 0},
      {"View", "Home", false, false, ctrl(Key::Three), 0},
      {"View", "Menu Bar", true, true, {Key::M, {Modifier::Control, Modifier::Shift}}, 0},
      {"View", "Shortcuts", false, false, {Key::Slash, {Modifier::Shift}}, 0},
      {"View", "Zoom In", true, false, ctrl(Key::Equal), 0},
      {"Go", "Quick Open…", false, false, ctrl(Key::P), 0},
      {"Task", "Move to Done", false, false, none, 0},
      {"Help", "Keyboard Shortcuts", false, false, none, 0},
  };
  // Row i gets command i + 100. For example, Copy at index 6 gives 106 and Open Project… at index
  // 3 gives 103; the tests expect these values in pending.
  for (size_t i = 0; i < rows.size(); ++i) rows[i].command = int64_t(i) + 100;
  return rows;
}();

// Each pass rebuilds the bar from the shared table. It then adds an optional focusable text field
// and then whatever extra builds. State and pending outlive the passes, so a test sees what the
// bar did across several frames.
struct Bar_Fixture : ::testing::Test {
  // The viewport is 640 wide and 400 high, with the Rect fields in {l, r, t, b} order as the
  // bounds use them.
  Driver d{{0, 640, 0, 400}};
  mb::State state;
  std::vector<int64_t> pending;
  // This copy is taken right after mb::build, so a test can tell which pass's build first queued a
  // command.
  std::vector<int64_t> pending_after_build;  // what the last build left queued
  std::function<void(ui::Element*)> extra;   // built after the bar
  bool field = true;

  Bar_Fixture() {
    // The loop tests that reset State set drawn again right after, so every case starts from the
    // same bar.
    state.drawn = true;
    d.ctx.motion_mode = ui::Motion_Mode::Off;
  }

  void build(ui::Element* root) {
    // The bar is built before the field, so the field and extra are added after it in the tree.
    mb::build(&d.ctx, &state, table, &pending);
    pending_after_build = pending;
    if (field) {
      // The field spans x 20 to 220 and y 200 to 230. focus_field's click at (30, 210) lands
      // inside it.
      ui_test::Probe* f = ui_test::probe(root, "field", {20, 220, 200, 230}, {ui::Element_Flag::Tab_Stop});
      // Marks the field as a text target. The AltGr test expects the typed text to reach it,
      // logged as "text[...] field".
      f->text_target = true;
    }
    if (extra) extra(root);
  }
  void pass() {
    d.pass([this](ui::Element* root) { build(root); });
  }
  // Passes until nothing changes, as the shell's loop does.
  void settle() {
    // Four passes are the fixed budget. A test whose effect needs more passes would see an
    // in-between state.
    for (int i = 0; i < 4; ++i) pass();
  }
  // Titles are keyed from zero, so title(1) looks up "title-0". Numbers here are 1-based to match
  // state.active and state.open.
  mb::Title* title(int number) { return reinterpret_cast<mb::Title*>(d.element({"menu-bar", "title-" + std::to_string(number - 1)})); }
  Rect title_rect(int number) { return title(number)->element.bounds; }
  // Popups are keyed 1-based, so popup(4) is View's menu, the one open when state.open == 4.
  std::string popup(int number) { return "menu-bar-menu-" + std::to_string(number); }
  // The item index i is 0-based within the popup's "items" container.
  int64_t item(int number, int i) { return d.id({popup(number), "items", "item-" + std::to_string(i)}); }
  void alt_tap() {
    // The key-down carries Alt in its modifiers and the key-up carries none; the tap test treats
    // this pair as a lone tap.
    d.key(Key::Alt, {Modifier::Alt});
    d.key_up(Key::Alt);
  }
  void focus_field() {
    // The pass comes first so the field exists and has bounds before the click hits it.
    pass();
    d.click(30, 210);
    settle();
    // The ASSERT ends only this helper on failure, not the calling test body.
    ASSERT_EQ(d.ctx.focused_id, d.id({"field"}));
  }
  // Counts one-pixel-high solid rects in the text_hi colour, which the tests treat as mnemonic
  // underlines: 7 when each title shows its letter, 0 when none does.
  int underlines() {
    int n = 0;
    for (const Command& c : d.paint())
      if (c.kind == Command_Kind::Solid_Rect && c.height == 1 && c.primary_color == d.ctx.theme.text_hi) ++n;
    return n;
  }
};

TEST_F(Bar_Fixture, Mnemonics_Leave_The_Own_Menu_Last) {
  pass();
  // The call must come after a pass so the context it reads is set up.
  const std::span<mb::Menu_Definition> menus = mb::menus_define(&d.ctx, table);
  ASSERT_EQ(menus.size(), 7u);
  const std::pair<const char*, Key> want[] = {{"Varnel", Key::A}, {"File", Key::F}, {"Edit", Key::E},
                                              {"View", Key::V},   {"Go", Key::G},   {"Task", Key::T},
                                              {"Help", Key::H}};
  for (size_t i = 0; i < menus.size(); ++i) {
    EXPECT_EQ(menus[i].name, want[i].first);
    EXPECT_EQ(menus[i].letter_key, want[i].second) << menus[i].name;
  }
  // View takes V, so the first menu's letter is its character at index 1, and it opens with
  // Key::A.
  EXPECT_EQ(menus[0].letter, 1);
  EXPECT_EQ(menus[3].first_row, 8);
  EXPECT_EQ(menus[3].row_count, 6);
}

// The driver and field carry over between cases, while State is reset. Each case starts from the
// field holding focus and checks whether the input left the first title active for the keyboard.
TEST_F(Bar_Fixture, A_Lone_Alt_Tap_Activates_And_Combinations_Do_Not) {
  using Input = std::function<void(Driver&)>;
  // Queues a bare Modifiers_Changed event with no key, like a platform that only reports modifier
  // state.
  auto mods = [](Driver& d, ui::Modifiers m) {
    ui::Input_Event ev;
    ev.kind = ui::Input_Event_Kind::Modifiers_Changed;
    ev.modifiers = m;
    d.queue(ev);
  };
  struct Case {
    const char* name;
    Input input;
    bool active;
  };
  const Case cases[] = {
      {"lone tap", [](Driver& d) { d.key(Key::Alt, {Modifier::Alt}); d.key_up(Key::Alt); }, true},
      {"alt+tab", [](Driver& d) { d.key(Key::Alt, {Modifier::Alt}); d.key(Key::Tab, {Modifier::Alt}); d.key_up(Key::Alt); }, false},
      {"ctrl+alt", [](Driver& d) { d.key(Key::Alt, {Modifier::Control, Modifier::Alt}); d.key_up(Key::Alt, {Modifier::Control}); }, false},
      {"alt then a click", [](Driver& d) { d.key(Key::Alt, {Modifier::Alt}); d.click(500, 300); d.key_up(Key::Alt); }, false},
      {"a repeat does not arm",
       [](Driver& d) { d.key(Key::Alt, {Modifier::Control, Modifier::Alt}); d.key(Key::Alt, {Modifier::Alt}, true); d.key_up(Key::Alt); },
       false},
      {"a repeat does not disarm", [](Driver& d) { d.key(Key::Alt, {Modifier::Alt}); d.key(Key::Alt, {Modifier::Alt}, true); d.key_up(Key::Alt); }, true},
      {"key-up and modifier change act once",
       [&](Driver& d) { d.key(Key::Alt, {Modifier::Alt}); mods(d, {Modifier::Alt}); d.key_up(Key::Alt); mods(d, {}); }, true},
      {"modifier changes alone", [&](Driver& d) { mods(d, {Modifier::Alt}); mods(d, {}); }, true},
      {"shift joins the modifier change", [&](Driver& d) { mods(d, {Modifier::Alt}); mods(d, {Modifier::Alt, Modifier::Shift}); mods(d, {}); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // State persists across loop iterations, so each case resets it, including drawn, before
    // focusing the field.
    state = mb::State{};
    state.drawn = true;
    focus_field();
    c.input(d);
    settle();
    // active is the 1-based index of the active title, and 0 means idle.
    EXPECT_EQ(state.active, c.active ? 1 : 0);
    EXPECT_EQ(state.keyboard, c.active);
    // A tap only activates the titles; no menu opens.
    EXPECT_EQ(state.open, 0);
    if (c.active) {
      EXPECT_EQ(d.ctx.focused_id, title(1)->element.id);
      EXPECT_EQ(underlines(), 7);  // every title's letter
      alt_tap();                   // a second tap closes and gives the focus back
      settle();
      EXPECT_EQ(state.active, 0);
      EXPECT_EQ(d.ctx.focused_id, d.id({"field"}));
    } else {
      EXPECT_EQ(underlines(), 0);
    }
  }
}

// A context menu is open from the first build. The tap must leave the bar idle and must not
// dismiss that menu.
TEST_F(Bar_Fixture, The_Tap_Does_Nothing_With_A_Popup_Open) {
  bool open = true;
  extra = [&](ui::Element*) {
    ui::Context_Menu* m = nullptr;
    // context_menu_make returns true when the menu is dismissed, so open stays true only if
    // nothing closed it.
    if (ui::context_menu_make(&d.ctx, "context", {300, 200}, {160, 40}, open, &m)) open = false;
    if (m) ui::context_menu_item(m, "one", "One", "");
  };
  settle();
  alt_tap();
  settle();
  EXPECT_EQ(state.active, 0);
  EXPECT_TRUE(open);
}

TEST_F(Bar_Fixture, Alt_Letter_Opens_A_Menu_And_Reveals_A_Hidden_Bar) {
  // With the bar hidden, the first build creates no "menu-bar" element. Alt+letter has to work
  // without it.
  state.hidden = true;
  focus_field();
  EXPECT_EQ(d.element({"menu-bar"}), nullptr);
  d.key(Key::V, {Modifier::Alt});
  settle();
  // Alt+V opens menu 4 (View) and sets revealed, which brings the bar's element back.
  EXPECT_EQ(state.open, 4);
  EXPECT_TRUE(state.revealed);
  ASSERT_NE(d.element({"menu-bar"}), nullptr);
  EXPECT_EQ(d.ctx.focused_id, item(4, 0));
  d.key(Key::Down);  // the core moves between the items
  settle();
  EXPECT_EQ(d.ctx.focused_id, item(4, 1));
  // Right moves out of the open popup to the next title's menu, opening it with its first item
  // focused.
  d.key(Key::Right);  // from inside the popup to the next menu
  settle();
  EXPECT_EQ(state.open, 5);
  EXPECT_EQ(d.ctx.focused_id, item(5, 0));
  d.key(Key::Escape);
  settle();
  EXPECT_EQ(state.open, 0);
  // Closing the menu ends the reveal, so the hidden bar's element is gone again and focus returns
  // to the field.
  EXPECT_EQ(d.element({"menu-bar"}), nullptr);
  EXPECT_EQ(d.ctx.focused_id, d.id({"field"}));
}

TEST_F(Bar_Fixture, Left_And_Right_Wrap_Around_The_Titles) {
  focus_field();
  alt_tap();
  settle();
  // Left from the first title wraps to the seventh, and Right from the seventh wraps back to the
  // first.
  d.key(Key::Left);
  settle();
  EXPECT_EQ(state.active, 7);
  EXPECT_EQ(d.ctx.focused_id, title(7)->element.id);
  d.key(Key::Right);
  settle();
  EXPECT_EQ(state.active, 1);
  d.key(Key::E);  // a title's letter opens its menu
  settle();
  EXPECT_EQ(state.open, 3);
  EXPECT_EQ(d.ctx.focused_id, item(3, 0));
  d.key(Key::Enter);  // chooses the focused item
  settle();
  // Edit's first row is Copy at table index 6, so its command is 106.
  EXPECT_EQ(pending, (std::vector<int64_t>{106}));
  EXPECT_EQ(state.open, 0);
  EXPECT_EQ(d.ctx.focused_id, d.id({"field"}));
}

// A press on a title opens its menu without a release. Dragging onto a row and releasing chooses
// that row once and closes the menu.
TEST_F(Bar_Fixture, Press_Drag_And_Release_Chooses_Once_After_The_Pass) {
  focus_field();
  const Rect file = title_rect(2);
  // y = 15 lies in the title row, and the x is the File title's middle.
  d.press((file.l + file.r) / 2, 15);
  settle();
  EXPECT_EQ(state.open, 2);
  // File has three rows, so item 2 is its last.
  ASSERT_NE(d.element(item(2, 2)), nullptr);
  // Separators are keyed by the index of the row they precede. Open Project… starts a group but is
  // row 0, so it gets none, while Reveal in Files at row 2 gets one.
  EXPECT_EQ(d.element({popup(2), "items", "separator-0"}), nullptr);  // no separator above the first row
  EXPECT_NE(d.element({popup(2), "items", "separator-2"}), nullptr);
  const Rect target = d.element(item(2, 0))->bounds;
  d.move(target.l + 10, (target.t + target.b) / 2);
  d.release(target.l + 10, (target.t + target.b) / 2);
  pass();
  // The release is reported during the dispatch of this pass, after its build already ran, so
  // pending is still empty.
  EXPECT_TRUE(pending.empty());  // reported in the dispatch, taken by the next build
  pass();
  // The next build queues 103, Open Project… at table index 3.
  EXPECT_EQ(pending_after_build, (std::vector<int64_t>{103}));
  settle();
  // pending is never cleared by the fixture, so a single 103 after settle shows the choice was
  // reported exactly once.
  EXPECT_EQ(pending, (std::vector<int64_t>{103}));
  EXPECT_EQ(state.open, 0);
  EXPECT_EQ(d.ctx.focused_id, d.id({"field"}));

  // Released outside any item, the menu stays open.
  d.press((file.l + file.r) / 2, 15);
  settle();
  d.move(500, 350);
  d.release(500, 350);
  settle();
  EXPECT_EQ(state.open, 2);
  // Still one command: a release outside the items chooses nothing.
  EXPECT_EQ(pending.size(), 1u);
  // Moving onto another title switches menus.
  const Rect edit = title_rect(3);
  d.move((edit.l + edit.r) / 2, 15);
  settle();
  EXPECT_EQ(state.open, 3);
}

// The popup's height is its content, capped by the viewport. Past that cap the rows move into a
// scroll view, and the height never drops below one row.
TEST_F(Bar_Fixture, A_Tall_Menu_Scrolls_At_The_Maximum_Height) {
  const int64_t xs = d.ctx.theme.padding[ui::Spacing_Size::XS];
  struct Case {
    int64_t viewport_h;
    int64_t popup_h;
    bool scrolls;
  };
  // Worked with XS = 4: 8 padding + 6 rows of 30 + 2 separators of 9 = 206. View's separators come
  // from Menu Bar and Zoom In, which start groups.
  const int64_t content = 2 * xs + 6 * 30 + 2 * (2 * xs + 1);  // two separators
  // At viewport 180 the cap is 180 − 4 − 30 = 146. At 40, one row gives 2·4 + 30 = 38.
  const Case cases[] = {
      {400, content, false},
      {180, 180 - xs - 30, true},
      {40, 2 * xs + 30, true},  // never shorter than one row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.viewport_h);
    d.viewport = {0, 640, 0, c.viewport_h};
    state = mb::State{};
    state.drawn = true;
    // With no field in these cases, focus starts on nothing the field could hold.
    field = false;
    settle();
    d.key(Key::V, {Modifier::Alt});
    settle();
    ASSERT_EQ(state.open, 4);
    auto* overlay = reinterpret_cast<ui::Overlay*>(d.element({popup(4)}));
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->popup_bounds.b - overlay->popup_bounds.t, c.popup_h);
    ui::Element* view = d.element({popup(4), "items", "scroll"});
    EXPECT_EQ(view != nullptr, c.scrolls);
    if (view) {
      // The scroll view takes no tab stop, so focus goes straight to the first row inside it.
      EXPECT_FALSE(view->flags.has(ui::Element_Flag::Tab_Stop));
      EXPECT_EQ(d.ctx.focused_id, d.id({popup(4), "items", "scroll", "rows", "item-0"}));
    }
    // Each case closes the menu before the viewport changes for the next one.
    d.key(Key::Escape);
    settle();
  }
}

TEST_F(Bar_Fixture, The_Menu_Bar_Row_Has_A_Check_And_No_Detail) {
  pass();
  // Table row 11 (Menu Bar) is checked and shows no detail even though it has a chord. Row 12's
  // Shift+/ shows as "?", row 8 shows "Ctrl+1", and row 0 has no chord.
  EXPECT_EQ(mb::row_detail(&d.ctx, table[11]), "");
  EXPECT_EQ(mb::row_detail(&d.ctx, table[12]), "?");
  EXPECT_EQ(mb::row_detail(&d.ctx, table[8]), "Ctrl+1");
  EXPECT_EQ(mb::row_detail(&d.ctx, table[0]), "");
  d.key(Key::V, {Modifier::Alt});
  settle();
  // View's item 3 is table row 11, the checked Menu Bar row.
  auto* row = reinterpret_cast<ui::Menu_Item*>(d.element(item(4, 3)));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->detail, "");
  ui::Inspect_Properties props;
  row->element.control.inspect(&row->element, &props);
  EXPECT_EQ(props.role, "menuitemcheckbox");
  EXPECT_TRUE(props.checked);
  // Counts three-point path strokes, which this test takes as the check mark's tick.
  auto ticks = [&] {
    int n = 0;
    for (const Command& c : d.paint())
      if (c.kind == Command_Kind::Path_Stroke && c.points_count == 3) ++n;
    return n;
  };
  EXPECT_EQ(ticks(), 1);
  // The Shortcuts row (item 4) must be at least as wide as its label plus the "?" detail.
  const int64_t width = ui::menu_item_width(&d.ctx, "Shortcuts", "?");
  EXPECT_GE(d.element(item(4, 4))->bounds.r - d.element(item(4, 4))->bounds.l, width);
  state.hidden = true;  // still open: revealed would keep it, so only the check goes
  state.revealed = true;
  pass();
  EXPECT_EQ(ticks(), 0);
}

// The bar goes idle both when the window loses focus and when focus moves elsewhere by a click. In
// the click case, focus stays where the click put it rather than returning.
TEST_F(Bar_Fixture, Losing_Window_Focus_Or_Focus_Leaving_Makes_It_Idle) {
  focus_field();
  alt_tap();
  settle();
  ASSERT_EQ(state.active, 1);
  d.focus_lost();
  settle();
  EXPECT_EQ(state.active, 0);
  EXPECT_FALSE(state.keyboard);

  alt_tap();
  settle();
  ASSERT_EQ(state.active, 1);
  d.click(30, 210);  // focus moves to the field: the bar goes idle, the focus stays
  settle();
  EXPECT_EQ(state.active, 0);
  EXPECT_EQ(d.ctx.focused_id, d.id({"field"}));
}

// The window layer's records in toolkit terms, for the few keys used here.
ui::Input_Event toolkit_event(const Native_Event& n) {
  // Maps a window-layer record to a toolkit event. Any kind other than key down or up becomes
  // Text_Input, and any key but Alt and E becomes Unknown.
  ui::Input_Event ev;
  ev.kind = n.kind == int(Native_Event_Kind::Key_Down)  ? ui::Input_Event_Kind::Key_Down
            : n.kind == int(Native_Event_Kind::Key_Up)  ? ui::Input_Event_Kind::Key_Up
                                                        : ui::Input_Event_Kind::Text_Input;
  ev.key = n.key == int(Native_Key::Alt) ? Key::Alt : n.key == int(Native_Key::E) ? Key::E : Key::Unknown;
  // repeat is kept only on key-down records; a key-up never reports one.
  ev.repeat = n.kind == int(Native_Event_Kind::Key_Down) && n.repeat;
  if (n.modifiers & Native_Modifier_Shift) ev.modifiers.set(Modifier::Shift);
  if (n.modifiers & Native_Modifier_Control) ev.modifiers.set(Modifier::Control);
  if (n.modifiers & Native_Modifier_Alt) ev.modifiers.set(Modifier::Alt);
  if (n.modifiers & Native_Modifier_Super) ev.modifiers.set(Modifier::Super);
  // Text is copied only when the record carries a non-null pointer.
  if (n.text) ev.text = n.text;
  return ev;
}

// Right Alt is treated as AltGr. The key events for it and for E, with the text between them, are
// run through the native translator. The text must reach the field while the bar stays idle and
// focus stays put.
TEST_F(Bar_Fixture, AltGr_Types_Into_A_Field_And_Opens_No_Menu) {
  focus_field();
  native::Translator translator;
  translator.text_enabled = true;
  translator.right_alt_is_altgr = true;
  auto key = [](bool down, SDL_Scancode sc, SDL_Keycode sym) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    // Every event carries right Alt in its modifiers, as while AltGr is held.
    e.key.keysym.mod = KMOD_RALT;
    return e;
  };
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  // snprintf bounds the copy by SDL's fixed text buffer and always ends it with a terminator.
  std::snprintf(text.text.text, sizeof text.text.text, "%s", "\xE2\x82\xAC");
  const SDL_Event sdl[] = {key(true, SDL_SCANCODE_RALT, SDLK_RALT), key(true, SDL_SCANCODE_E, SDLK_e), text,
                           key(false, SDL_SCANCODE_E, SDLK_e), key(false, SDL_SCANCODE_RALT, SDLK_RALT)};
  std::vector<native::Translated_Event> out;
  // KMOD_RALT is passed as the current modifier state for each event.
  for (const SDL_Event& e : sdl) native::translate_event(translator, e, KMOD_RALT, out);
  for (native::Translated_Event& t : out) d.queue(toolkit_event(t.record()));
  // Clears the log so the check below sees only what these events did.
  d.take_log();
  settle();
  EXPECT_NE(d.take_log().find("text[\xE2\x82\xAC] field"), std::string::npos);
  EXPECT_EQ(state.open, 0);
  EXPECT_EQ(state.active, 0);
  EXPECT_EQ(d.ctx.focused_id, d.id({"field"}));
}

// A window too narrow for the titles and its buttons (a small window at a
// large zoom) takes the titles' side padding, the same from each, and cuts
// what still does not fit at the buttons; no title lies under them. A menu
// opened there hangs under its title as drawn.
TEST_F(Bar_Fixture, Titles_Give_Up_Their_Padding_Before_The_Window_Buttons) {
  d.ctx.window_chrome.buttons = true;
  field = false;
  const int64_t sm = d.ctx.theme.padding[ui::Spacing_Size::SM], xs = d.ctx.theme.padding[ui::Spacing_Size::XS];
  pass();
  // natural is the x where the seventh title ends at full padding, measured on the first, wide
  // pass.
  int64_t natural = xs;  // where the titles end at their full padding
  for (int n = 1; n <= 7; ++n) natural += title(n)->width;
  struct Case {
    int64_t short_by;  // of the room the titles need at their full padding
    int64_t cut;       // padding taken from each title
    bool reach_end;    // the last title is cut at the buttons
  };
  // A positive short_by is shared out as the same cut from each title: short_by / 7 rounded up, so
  // 1 gives 1 and 35 gives 5. The cut is capped at 2·sm, all the padding. One pixel more than
  // 7·2·sm is cut from the last title at the buttons.
  for (const Case& c : {Case{-40, 0, false}, Case{0, 0, false}, Case{1, 1, false}, Case{35, 5, false},
                        Case{7 * 2 * sm, 2 * sm, false}, Case{7 * 2 * sm + 1, 2 * sm, true}}) {
    SCOPED_TRACE(c.short_by);
    // The window is made exactly short_by narrower than the titles plus the buttons need.
    const int64_t width = natural + ui::window_buttons_width - c.short_by;
    d.viewport = {0, width, 0, 300};
    // Closes any menu left open by the previous case's click.
    state.open = 0;
    settle();
    const int64_t buttons = d.ctx.window_chrome.bounds[int(ui::Window_Button_Kind::Minimize)].l;
    EXPECT_EQ(buttons, width - ui::window_buttons_width);
    int64_t x = xs;
    for (int n = 1; n <= 7; ++n) {
      mb::Title* t = title(n);
      const int64_t text = ui::text_measure(&d.ctx, ui::Text_Style::Body, t->label, false).w;
      EXPECT_EQ(t->left, x) << t->label;
      EXPECT_EQ(t->width, text + 2 * sm - c.cut) << t->label;
      x += t->width;
      EXPECT_LE(t->element.bounds.r, buttons) << t->label;
      // The label stays in the middle of what is left of its title.
      int drawn = 0;
      for (const Command& k : d.paint())
        if (k.kind == Command_Kind::Glyph_Run && k.text == t->label) {
          // The label is centred in the title's reduced width: left + (width − text) / 2.
          EXPECT_EQ(k.x, t->element.bounds.l + (t->width - text) / 2) << t->label;
          ++drawn;
        }
      EXPECT_EQ(drawn, 1) << t->label;
    }
    // The last title counts as cut when its drawn right edge stops short of left + width.
    EXPECT_EQ(title(7)->element.bounds.r < title(7)->left + title(7)->width, c.reach_end);
    EXPECT_LE(d.ctx.window_chrome.top_bar_hole.r, buttons);
    // A menu opened there hangs under its title as drawn.
    d.click((title_rect(2).l + title_rect(2).r) / 2, 10);
    settle();
    EXPECT_EQ(state.open, 2);
    const ui::Element* menu = nullptr;
    // Walks down first children from the popup element until it finds the Context_Menu.
    for (ui::Element* e = d.element({popup(2)}); e && !menu; e = e->children.head)
      if (e->struct_name == "Context_Menu") menu = e;
    ASSERT_NE(menu, nullptr);
    // The menu's left edge matches the title's drawn left, not its unreduced position.
    EXPECT_EQ(menu->bounds.l, title_rect(2).l);
  }
}

TEST_F(Bar_Fixture, Golden_Open_Menu_With_Underlined_Mnemonics) {
  // A 520 × 260 viewport with no field is the frame the reference images were taken at.
  d.viewport = {0, 520, 0, 260};
  field = false;
  settle();
  d.key(Key::F, {Modifier::Alt});
  settle();
  ASSERT_EQ(state.open, 2);
  d.key(Key::Down);
  settle();
  ui_test::expect_reference(d, "menu_bar");
  // Two Rights move the open menu from File (2) through Edit (3) to View (4).
  d.key(Key::Right);
  d.key(Key::Right);
  settle();
  ASSERT_EQ(state.open, 4);
  ui_test::expect_reference(d, "menu_bar_view");
}

}  // namespace
