#pragma once
// The few values the main window's painters share across a frame and from
// one frame to the next: the shadow factor the move animation lowers, the
// value-colour mode and base hue the theme application copies in every
// pass, and where the keyboard ring of task rows last stood so it can glide
// to the next row. One record, touched only on the UI thread; tests reset it.

#include <cstdint>

#include "ui/types.h"

namespace varnel {

enum class Value_Colors : uint8_t;

// Where the gliding focus ring of rows and cards was, and where it glides from.
struct Focus_Glide {
  int64_t last_id = 0;  // the element that last had the ring; 0: none
  ui::Rect last_rect;   // where that ring was painted
  ui::Rect origin;      // where the current glide starts
  bool painted = false; // a ring was painted in this frame
};

struct Paint_State {
  // Multiplies every shadow of `shadowed_fill_paint`; the move animation
  // lowers it while it paints moving rows and sets it back to 1.
  float shadow_strength = 1.0f;
  Value_Colors value_colors_mode{};  // Off
  // Degrees in [0, 360), or negative when the value colours take no base hue.
  double value_base_hue = -1;
  Focus_Glide glide;
};

// The one record of the process.
Paint_State& paint_state();
// Back to the values at start.
void paint_state_reset();

}  // namespace varnel
