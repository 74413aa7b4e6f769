// The modal dialog: a scrim over the window, one content element on a raised
// surface, focus trapped inside, closed by Escape or a press outside, and
// animated by rewriting what it painted this frame.
#pragma once

#include <string_view>

#include "ui/overlay.h"

namespace ui {

enum class Dialog_Style : uint8_t { Centered = 0, Quake = 1 };

struct Dialog {
  Overlay overlay;  // struct_name "Dialog"
  Dialog_Style style = Dialog_Style::Centered;
  Size preferred;  // used when the content reports no size
  float max_w_ratio = 0.8f;
  float max_h_ratio = 0.88f;
  int64_t initial_focus = 0;  // 0: the first tab stop
};

// Scrim alpha of each style when the theme's scrim is 0.
inline constexpr float dialog_default_scrim[2] = {0.48f, 0.38f};
// How far a Centered dialog rises while it opens.
inline constexpr float dialog_rise = 8;

// Builds the dialog while open or closing; `*dialog` is nil when it is not
// built this pass. The caller makes exactly one content element under it.
// True when Escape or a press outside asked it to close (taken).
bool dialog_make(Context* ctx, std::string_view key, bool open, Dialog_Style style, Size preferred, Dialog** dialog);

}  // namespace ui
