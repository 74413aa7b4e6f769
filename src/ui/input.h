// Input events in toolkit terms and their dispatch to the element tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/element.h"

namespace ui {

enum class Input_Event_Kind : uint8_t {
  Pointer_Move = 0,
  Pointer_Down = 1,
  Pointer_Up = 2,
  Wheel = 3,
  Key_Down = 4,
  Key_Up = 5,
  Text_Input = 6,
  Composition = 7,
  Pointer_Leave = 8,
  Focus_Lost = 9,
  Focus_Gained = 10,
  Modifiers_Changed = 11,
};

struct Input_Event {
  Input_Event_Kind kind = Input_Event_Kind::Pointer_Move;
  Point position;
  Mouse_Button button = Mouse_Button::Left;
  float delta_x = 0, delta_y = 0;
  Key key = Key::Unknown;
  bool repeat = false;
  std::string text;
  int64_t start = 0, length = 0;  // code points of `text`
  Modifiers modifiers;
};

inline constexpr int64_t drag_threshold = 4;
inline constexpr double double_click_seconds = 0.45;
inline constexpr int64_t wheel_latch_ns = 350'000'000;

// Ends a build pass: arranges the tree, routes the pass's input, animates.
void context_dispatch(Context* ctx);
bool context_modal_contains(Context* ctx, const Element* e);
void collect_tab_stops(const Element* e, std::vector<int64_t>* list);
void frame_animate(Context* ctx);

}  // namespace ui
