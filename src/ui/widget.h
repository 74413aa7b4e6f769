// What every widget shares: the inset rule, the disabled test, the hover and
// press levels of an element's state, the keyboard focus test and measuring a
// child through whichever receivers it has.
#pragma once

#include <cmath>
#include <cstdint>
#include <new>
#include <type_traits>

#include "ui/element.h"

namespace ui {

// {l + n, r - n, t + n, b - n}, or the empty rectangle at the top-left corner
// when that would turn inside out.
inline Rect rect_inset(Rect r, int64_t n) {
  Rect in{r.l + n, r.r - n, r.t + n, r.b - n};
  if (in.r > in.l && in.b > in.t) return in;
  return Rect{r.l, r.l, r.t, r.t};
}

// Disabled itself or below a disabled ancestor.
inline bool element_paints_disabled(const Element* e) {
  for (; e; e = e->parent)
    if (e->flags.has(Element_Flag::Disabled)) return true;
  return false;
}

// A level clamped to 0..1; NaN counts as 0.
inline float level_clamp(float v) {
  if (!(v > 0)) return 0;
  return v > 1 ? 1 : v;
}
inline float hover_level(const Element* e) { return e->state ? level_clamp(e->state->hover_t) : 0; }
inline float press_level(const Element* e) { return e->state ? level_clamp(e->state->press_t) : 0; }

// Rings show only for focus that came from the keyboard.
bool element_shows_focus_ring(const Element* e);
bool element_is_hovered(const Element* e);
bool element_is_focused(const Element* e);

// A missing child or receiver measures 0; a child without a height for a
// width answers its plain height.
inline int64_t child_width(Element* c) { return c && c->control.get_width ? c->control.get_width(c) : 0; }
inline int64_t child_height(Element* c) { return c && c->control.get_height ? c->control.get_height(c) : 0; }
inline int64_t child_height_for(Element* c, int64_t width) {
  return c && c->control.get_height_for_width ? c->control.get_height_for_width(c, width) : child_height(c);
}

// The input of a widget activated by a Left click, Space or Enter.
inline constexpr Input_Receiver activate_input = [] {
  Input_Receiver i;
  i.mouse_down = receiver_press_left;
  i.clicked = receiver_click_activate;
  i.key_down = receiver_key_activate;
  return i;
}();

// The record an element begins: every element record starts with its Element.
template <class T>
T* record_of(Element* e) {
  return reinterpret_cast<T*>(e);
}

// Makes a record under `parent` and gives it its control receiver.
template <class T>
T* record_make(Element* parent, std::string_view key, Element_Flags flags, std::string_view name,
               const Control_Receiver& control) {
  T* record = element_make_in_scope<T>(parent->ctx, parent, key, flags, name);
  record->element.control = control;
  return record;
}

// Makes a record whose first member begins with an Element further down
// (a Dialog's Overlay, a Context_Menu's Menu), which element_make_in_scope
// cannot name.
template <class T>
T* nested_record_make(Context* ctx, Element* parent, std::string_view key, Element_Flags flags,
                      std::string_view struct_name) {
  static_assert(std::is_trivially_destructible_v<T>, "arena records are never destroyed");
  static_assert(std::is_standard_layout_v<T>, "the record's address is its element's");
  void* mem = element_arena_alloc(ctx, sizeof(T), alignof(T), key);
  T* record = new (mem) T{};
  element_init(reinterpret_cast<Element*>(record), ctx, parent, key, flags, struct_name);
  return record;
}

}  // namespace ui
