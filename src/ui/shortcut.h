// Keyboard shortcuts: chords bound to actions on elements or globally, their
// display labels and key names written as text.
#pragma once

#include <string>
#include <string_view>

#include "ui/element.h"

namespace ui {

struct Key_Chord {
  Key key = Key::Unknown;
  Modifiers modifiers;
  bool operator==(const Key_Chord&) const = default;
};

// True when it handled the key. `element` carries the binding; nil for a global one.
using Shortcut_Action = bool (*)(Context* ctx, Element* element, void* user_data);

struct Shortcut_Binding {
  Key_Chord chord;
  Shortcut_Action action = nullptr;
  void* user_data = nullptr;
};

void element_bind_shortcut(Element* e, Key_Chord chord, Shortcut_Action action, void* user_data);
void context_bind_shortcut(Context* ctx, Key_Chord chord, Shortcut_Action action, void* user_data);

std::string shortcut_label(Key_Chord chord);
std::string_view key_name(Key key);

struct Key_From_Name {
  Key key = Key::Unknown;
  bool ok = false;
};
Key_From_Name key_from_name(std::string_view text);

}  // namespace ui
