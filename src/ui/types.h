// Small value types shared by the whole toolkit: rectangles in UI units, bit
// sets, keys, modifiers, mouse buttons and cursors.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace ui {

// Edges in UI units; empty when r <= l or b <= t.
struct Rect {
  int64_t l = 0, r = 0, t = 0, b = 0;
  bool operator==(const Rect&) const = default;
};

struct Point {
  int64_t x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int64_t w = 0, h = 0;
  bool operator==(const Size&) const = default;
};

inline bool rect_empty(const Rect& r) { return r.r <= r.l || r.b <= r.t; }

// Intersection; all zero when nothing is left.
inline Rect rect_intersect(const Rect& a, const Rect& b) {
  Rect o{a.l > b.l ? a.l : b.l, a.r < b.r ? a.r : b.r, a.t > b.t ? a.t : b.t, a.b < b.b ? a.b : b.b};
  if (o.l >= o.r || o.t >= o.b) return Rect{};
  return o;
}

inline bool rects_overlap(const Rect& a, const Rect& b) { return !rect_empty(rect_intersect(a, b)); }

// Half-open: left and top inclusive, right and bottom exclusive.
inline bool rect_contains(const Rect& r, int64_t x, int64_t y) { return x >= r.l && x < r.r && y >= r.t && y < r.b; }

// A set of enumeration members, bit n for member n (8 bits).
template <class E>
struct Bit_Set {
  uint8_t bits = 0;
  constexpr Bit_Set() = default;
  constexpr Bit_Set(std::initializer_list<E> members) {
    for (E e : members) bits |= uint8_t(1u << unsigned(e));
  }
  static constexpr Bit_Set from_bits(uint8_t b) {
    Bit_Set s;
    s.bits = b;
    return s;
  }
  constexpr bool has(E e) const { return (bits >> unsigned(e)) & 1u; }
  constexpr void set(E e) { bits |= uint8_t(1u << unsigned(e)); }
  constexpr void clear(E e) { bits &= uint8_t(~(1u << unsigned(e))); }
  constexpr bool empty() const { return bits == 0; }
  constexpr bool operator==(const Bit_Set&) const = default;
};

enum class Modifier : uint8_t { Shift = 0, Control = 1, Alt = 2, Super = 3 };
using Modifiers = Bit_Set<Modifier>;

enum class Mouse_Button : uint8_t { Left = 0, Middle = 1, Right = 2, Back = 3, Forward = 4 };

enum class Cursor : uint8_t { Arrow = 0, Hand = 1, Text = 2, Resize_H = 3, Resize_V = 4 };

// Letters follow the editing letters A, C, V, X, Y, Z first.
enum class Key : uint8_t {
  Unknown = 0, Tab, Space, Enter, Escape, Left, Right, Up, Down, Backspace, Delete, Home, End,
  Page_Up, Page_Down,
  A, C, V, X, Y, Z, D, R, S, B, E, F, G, H, I, J, K, L, M, N, O, P, Q, T, U, W,
  One, Two, Three, Four, Five, Six, Seven, Eight, Nine, Zero,
  Equal, Minus,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Insert, Comma, Period, Slash, Semicolon, Apostrophe, Backslash, Grave, Left_Bracket, Right_Bracket,
  Keypad_0, Keypad_1, Keypad_2, Keypad_3, Keypad_4, Keypad_5, Keypad_6, Keypad_7, Keypad_8, Keypad_9,
  Keypad_Decimal, Keypad_Divide, Keypad_Multiply, Keypad_Subtract, Keypad_Add, Keypad_Equal,
  Alt,
};
inline constexpr int key_count = 92;
static_assert(int(Key::Alt) == 91 && int(Key::Zero) == 50 && int(Key::Keypad_0) == 75);

}  // namespace ui
