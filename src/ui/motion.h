// Motion: keyed tracks that ease a number toward a target, the speed factor of
// the motion setting, and the text caret's glide and blink.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ui {

struct Context;
struct Text_Field;

enum class Motion_Mode : uint8_t { Off = 0, Slow = 1, Normal = 2, Fast = 3 };
enum class Motion_Curve : uint8_t { Ease_Out = 0, Ease_In_Out = 1, Linear = 2 };

struct Motion_Track {
  float from = 0, to = 0, value = 0;
  float elapsed = 0, duration = 0;  // seconds
  Motion_Curve curve = Motion_Curve::Ease_Out;
  bool touched = false;
  bool unread = false;
};

struct Caret_Motion {
  float x = 0, y = 0;
  float target[2] = {0, 0};
  bool ready = false;
  int64_t blink_start = 0;  // monotonic nanoseconds
};

inline constexpr double caret_blink_period = 1.06;

float motion_speed_factor(Motion_Mode mode);
// The frame's scaled step: max(delta, 0) times the mode's factor.
float motion_step(const Context* ctx);
// Motion counts as off under `Off` or while `motion_hidden` is set.
bool motion_off(const Context* ctx);

float motion_value(Context* ctx, int64_t id, float target, float duration, Motion_Curve curve);
void motion_start(Context* ctx, int64_t id, float from, float to, float duration, Motion_Curve curve);
void motion_snap(Context* ctx, int64_t id, float value);
void motion_tracks_reap(Context* ctx);
bool motion_any_running(const Context* ctx);
// Advances every unfinished track by the frame's step.
void motion_tracks_advance(Context* ctx);
float motion_curve_apply(Motion_Curve curve, float t);

void caret_motion_update(Caret_Motion* caret, float target_x, float target_y, float step, bool snap, int64_t now_ns);
double caret_blink_phase(const Caret_Motion& caret, int64_t now_ns);
float caret_alpha(double phase, bool motion_off);
// The focused element's ready caret (text session first, then text area), or nil.
Caret_Motion* context_focused_caret(const Context* ctx);
int64_t caret_next_wake_ms(const Context* ctx);

struct Composition_View {
  std::string_view text;
  int64_t start = 0, end = 0;
  int64_t caret = 0;
};
Composition_View text_composition_visual(Text_Field* field);

}  // namespace ui
