/*
 * Checks shortcut labels and key names, parsing key names from text, and binding shortcuts to an
 * element or to the context. The labels print modifiers in a fixed order whatever order they are
 * given in. The name parser takes aliases and ignores case and separators, and rejects modifiers
 * and unknown text. Bindings with an unknown key, a null action or a null element are dropped.
 */
#include <gtest/gtest.h>

#include "driver.h"
#include "ui/shortcut.h"

using namespace ui;

namespace {

// Traced: Shift, Alt, Control prints as Ctrl+Alt+Shift, and Super with Alt as Win+Alt. An unknown
// key gives an empty label even with Control held.
TEST(Shortcut_Label, Fixed_Modifier_Order) {
  struct Case {
    Key_Chord chord;
    std::string want;
  } cases[] = {
      {{Key::K, {Modifier::Control, Modifier::Shift}}, "Ctrl+Shift+K"},
      {{Key::Delete, {Modifier::Super, Modifier::Alt}}, "Win+Alt+Del"},
      {{Key::Delete, {Modifier::Shift, Modifier::Alt, Modifier::Control}}, "Ctrl+Alt+Shift+Del"},
      {{Key::Keypad_Add, {}}, "Num +"},
      {{Key::Unknown, {Modifier::Control}}, ""},
      {{Key::Left, {Modifier::Alt}}, "Alt+←"},
      {{Key::Page_Down, {}}, "PgDn"},
      {{Key::Backslash, {}}, "\\"},
      {{Key::Grave, {Modifier::Control}}, "Ctrl+`"},
      {{Key::Zero, {}}, "0"},
      {{Key::F12, {}}, "F12"},
      {{Key::Escape, {}}, "Esc"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortcut_label(c.chord), c.want);
  // A modifier key on its own has an empty name.
  EXPECT_EQ(key_name(Key::Alt), "");
  EXPECT_EQ(key_name(Key::Keypad_Decimal), "Num .");
  EXPECT_EQ(key_name(Key::W), "W");
}

// Case and the separators - and _ are ignored ("Page-Down", "PAGEUP"), and + names the Equal key.
// Bare separators, the empty string, modifier names, "unknown" and a 40-character string are all
// rejected.
TEST(Key_From_Name, Names_Aliases_And_Rejections) {
  struct Case {
    std::string_view text;
    Key key;
    bool ok;
  } cases[] = {
      {"+", Key::Equal, true},
      {"plus", Key::Equal, true},
      {"=", Key::Equal, true},
      {"equals", Key::Equal, true},
      {"Page-Down", Key::Page_Down, true},
      {"Page_Up", Key::Page_Up, true},
      {"PAGEUP", Key::Page_Up, true},
      {"KP_7", Key::Keypad_7, true},
      {"kp-period", Key::Keypad_Decimal, true},
      {"-", Key::Minus, true},
      {"\\", Key::Backslash, true},
      {"`", Key::Grave, true},
      {"backtick", Key::Grave, true},
      {"Esc", Key::Escape, true},
      {"Return", Key::Enter, true},
      {"k", Key::K, true},
      {"K", Key::K, true},
      {"7", Key::Seven, true},
      {"F11", Key::F11, true},
      {"bracketleft", Key::Left_Bracket, true},
      {"_", Key::Unknown, false},
      {"--", Key::Unknown, false},
      {"_-_", Key::Unknown, false},
      {"", Key::Unknown, false},
      {"alt", Key::Unknown, false},
      {"unknown", Key::Unknown, false},
      {std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), Key::Unknown, false},
  };
  for (const Case& c : cases) {
    Key_From_Name r = key_from_name(c.text);
    EXPECT_EQ(r.key, c.key) << c.text;
    EXPECT_EQ(r.ok, c.ok) << c.text;
  }
}

// An action that always reports handled, used wherever a non-null action is needed.
bool yes(Context*, Element*, void*) { return true; }

TEST(Bindings, Unknown_Keys_And_Nil_Actions_Are_Dropped) {
  ui_test::Driver d;
  d.pass([&](Element* root) {
    Element* e = element_make_in_scope(&d.ctx, root, "e", {});
    element_bind_shortcut(e, {Key::Unknown, {}}, yes, nullptr);
    element_bind_shortcut(e, {Key::K, {}}, nullptr, nullptr);
    element_bind_shortcut(nullptr, {Key::K, {}}, yes, nullptr);
    EXPECT_EQ(e->shortcuts.count, 0);
    // Steps twice through ten consecutive key values from A, so each chord is bound twice and all
    // twenty entries are kept, the last being A plus 9.
    for (int i = 0; i < 20; ++i) element_bind_shortcut(e, {Key(int(Key::A) + i % 10), {}}, yes, nullptr);
    EXPECT_EQ(e->shortcuts.count, 20);
    EXPECT_EQ(e->shortcuts.capacity, 32);
    EXPECT_EQ(e->shortcuts.data[19].chord.key, Key(int(Key::A) + 9));
  });
  // The context drops an unknown key just as an element does, even with a modifier.
  context_bind_shortcut(&d.ctx, {Key::Unknown, {Modifier::Control}}, yes, nullptr);
  EXPECT_TRUE(d.ctx.shortcuts.empty());
  context_bind_shortcut(&d.ctx, {Key::K, {Modifier::Control}}, yes, nullptr);
  EXPECT_EQ(d.ctx.shortcuts.size(), 1u);
}

}  // namespace
