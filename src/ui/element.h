// Elements: the records every widget and view element begins with, their ids,
// per-id state, frame events and the generic layout and hit-test walks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "ui/types.h"

namespace ui {

struct Context;
struct Element;
struct Painter;
struct Shortcut_Binding;

enum class Element_Flag : uint8_t {
  Disabled = 0,
  Hidden = 1,
  Clip_Children = 2,
  Tab_Stop = 3,
  H_Fill = 4,
  V_Fill = 5,
};
using Element_Flags = Bit_Set<Element_Flag>;

// What survives between passes, one per id.
struct Element_State {
  int64_t last_seen = 0;
  float hover_t = 0, press_t = 0, focus_t = 0;
  bool checked = false;
  Rect committed_bounds;
  // A rich label with more links than it makes elements for: the link
  // numbers on its visible lines at its last layout (0 when none showed).
  int64_t shown_first_link = 0, shown_last_link = 0;
};

struct Inspect_Properties {
  std::string_view role, name, value;
  bool has_value = false;
  bool checked = false, has_checked = false;
  bool selected = false, has_selected = false;
  bool activatable = false;
  bool excluded = false;
  bool expanded = false, has_expanded = false;
  int64_t count = 0;
  bool has_count = false;
};

// The answer of `get_text_input_target`.
struct Text_Input_Target {
  bool accepting = false;
  Rect caret;
  int64_t caret_x = 0;
};

struct Input_Receiver {
  bool (*mouse_moved)(Element*, int64_t x, int64_t y) = nullptr;
  bool (*mouse_down)(Element*, Mouse_Button) = nullptr;
  bool (*mouse_up)(Element*, Mouse_Button) = nullptr;
  bool (*mouse_wheel)(Element*, float dx, float dy) = nullptr;
  void (*clicked)(Element*) = nullptr;
  void (*double_clicked)(Element*) = nullptr;
  bool (*key_down)(Element*, Key) = nullptr;
  void (*text_input)(Element*, std::string_view text) = nullptr;
  void (*composition)(Element*, std::string_view text, int64_t start, int64_t length) = nullptr;
};

struct Control_Receiver {
  int64_t (*get_width)(Element*) = nullptr;
  int64_t (*get_height)(Element*) = nullptr;
  int64_t (*get_height_for_width)(Element*, int64_t width) = nullptr;
  void (*layout)(Element*) = nullptr;
  void (*paint)(Element*, const Painter&) = nullptr;
  void (*paint_post)(Element*, const Painter&) = nullptr;
  Cursor (*get_cursor)(Element*) = nullptr;
  Text_Input_Target (*get_text_input_target)(Element*) = nullptr;
  void (*inspect)(Element*, Inspect_Properties*) = nullptr;
  Element* (*find_by_point)(Element*, int64_t x, int64_t y) = nullptr;
};

// A growable array in the frame arena: it vanishes with its element.
struct Shortcut_List {
  Shortcut_Binding* data = nullptr;
  int64_t count = 0;
  int64_t capacity = 0;
};

struct Element {
  Context* ctx = nullptr;
  int64_t id = 0;
  std::string_view key;  // not copied: must live through the pass
  std::string_view inspect_name;
  Element* parent = nullptr;
  struct {
    Element* prev = nullptr;
    Element* next = nullptr;
  } node;
  struct {
    Element* head = nullptr;
    Element* tail = nullptr;
  } children;
  Rect bounds;
  Rect clip;
  Element_Flags flags;
  float opacity = 1;
  float paint_offset[2] = {0, 0};
  Element_State* state = nullptr;
  std::string_view struct_name = "Element";
  Input_Receiver input;
  Control_Receiver control;
  Shortcut_List shortcuts;
};

enum class Frame_Event_Kind : uint8_t {
  Activated = 0,
  Toggled = 1,
  Value_Changed = 2,
  Text_Changed = 3,
  Text_Submitted = 4,
  Dismissed = 5,
  Context_Menu_Requested = 6,
  Sort_Changed = 7,
};

struct Frame_Event {
  int64_t id = 0;
  Frame_Event_Kind kind = Frame_Event_Kind::Activated;
  bool consumed = false;
  bool value = false;
  double number = 0;
  Point point;
  std::string text;
};

// Ids.
uint64_t element_key_hash(std::string_view key);
uint64_t id_mix(uint64_t x);
uint64_t id_root_seed();
int64_t id_derive(int64_t scope, std::string_view key);
int64_t element_id_for(const Element* parent, std::string_view key);

// Allocates `size` zero-filled bytes in the frame arena, or stops the program
// with the arena message naming the key.
void* element_arena_alloc(Context* ctx, size_t size, size_t align, std::string_view key);
// Fills the base record of a freshly allocated element and links it in: id,
// duplicate check, state, tail of the parent's children.
void element_init(Element* e, Context* ctx, Element* parent, std::string_view key, Element_Flags flags,
                  std::string_view struct_name);
[[noreturn]] void panic_duplicate_id(std::string_view key);

// Makes a record whose first member is `element` (or a plain Element) in the
// frame arena. Records must be trivially destructible: the arena never runs
// destructors.
template <class T = Element>
T* element_make_in_scope(Context* ctx, Element* parent, std::string_view key, Element_Flags flags,
                         std::string_view struct_name = "Element") {
  static_assert(std::is_trivially_destructible_v<T>, "arena records are never destroyed");
  void* mem = element_arena_alloc(ctx, sizeof(T), alignof(T), key);
  T* record = new (mem) T{};
  Element* e;
  if constexpr (std::is_same_v<T, Element>) {
    e = record;
  } else {
    static_assert(std::is_standard_layout_v<T> && offsetof(T, element) == 0,
                  "an element record begins with its Element");
    e = &record->element;
  }
  element_init(e, ctx, parent, key, flags, struct_name);
  return record;
}

inline Element* element_make_in_scope(Context* ctx, Element* parent, std::string_view key, Element_Flags flags) {
  return element_make_in_scope<Element>(ctx, parent, key, flags, "Element");
}

// Sets the inspect name of the element made under `parent` with `key` in this pass.
void element_set_inspect_name(Element* parent, std::string_view key, std::string_view name);

Element_State* context_state(Context* ctx, int64_t id);
void context_emit(Context* ctx, const Frame_Event& event);
// Takes the first unconsumed event of this id and kind left by the last
// dispatch: marks it consumed and answers true, so each event is taken once.
// Id 0 is never taken.
bool event_take(Context* ctx, int64_t id, Frame_Event_Kind kind);
// The same, handing back the event taken (nil when none).
Frame_Event* event_take_event(Context* ctx, int64_t id, Frame_Event_Kind kind);

// Removes `e` from its parent's children and appends it at the end of the
// children of `new_parent` (its own parent when nil).
void element_move_to_end(Element* e, Element* new_parent = nullptr);

void element_arrange(Element* e, Rect rect);
Element* element_at_point(Element* e, int64_t x, int64_t y);
Element* find_rich_label(Element* e);

// Is `e` the ancestor itself or inside its subtree?
bool element_within(const Element* e, const Element* ancestor);

// Shared receivers.
bool receiver_press_left(Element* e, Mouse_Button button);
// Asks the element's owner for its context menu at the mouse.
void context_menu_request(Element* e);
void receiver_click_activate(Element* e);
bool receiver_key_activate(Element* e, Key key);
Cursor receiver_cursor_hand(Element* e);

}  // namespace ui
