/*
 * Keyed tracks ease a number toward a target, and the text caret glides to its spot and blinks.
 * Each pass a caller reads a track by id with motion_value (or restarts or pins it);
 * motion_tracks_advance then moves unfinished tracks by the frame's capped step,
 * motion_tracks_reap drops untouched ones, and motion_any_running tells whether another pass is
 * needed. With motion off, tracks jump to their ends.
 */
#include "ui/motion.h"

#include <cmath>

#include "ui/context.h"
#include "ui/text_field.h"

namespace ui {

float motion_speed_factor(Motion_Mode mode) {
  switch (mode) {
    case Motion_Mode::Off: return 0;
    case Motion_Mode::Slow: return 0.5f;
    case Motion_Mode::Normal: return 1;
    case Motion_Mode::Fast: return 1.5f;
  }
  return 1;
}

float motion_step(const Context* ctx) {
  float dt = ctx->delta_seconds > 0 ? ctx->delta_seconds : 0;
  return dt * motion_speed_factor(ctx->motion_mode);
}

bool motion_off(const Context* ctx) { return ctx->motion_mode == Motion_Mode::Off || ctx->motion_hidden; }

// t is clamped to 0..1 first. At t = 0.5, Ease_In_Out gives 0.25 × 2 = 0.5 and Ease_Out gives 1 −
// 0.125 = 0.875, so Ease_Out covers most of the way early.
float motion_curve_apply(Motion_Curve curve, float t) {
  if (t < 0) t = 0;
  if (t > 1) t = 1;
  switch (curve) {
    case Motion_Curve::Ease_In_Out: return t * t * (3 - 2 * t);
    case Motion_Curve::Ease_Out: {
      float u = 1 - t;
      return 1 - u * u * u;
    }
    case Motion_Curve::Linear: return t;
  }
  return t;
}

// A new id starts finished at the target. A changed target restarts from the current value and
// returns that value, so the move shows only after motion_tracks_advance; with motion off it
// jumps. Each read marks the track touched for the next reap and clears unread, so a finished
// track stops counting as running.
float motion_value(Context* ctx, int64_t id, float target, float duration, Motion_Curve curve) {
  auto [it, created] = ctx->motion_tracks.try_emplace(id);
  Motion_Track& track = it->second;
  float result;
  if (created) {
    track = Motion_Track{target, target, target, 0, 0, curve, true, false};
    result = target;
  } else if (track.to != target) {
    float before = track.value;
    track.from = track.value;
    track.to = target;
    track.elapsed = 0;
    track.duration = duration;
    track.curve = curve;
    if (motion_off(ctx)) {
      track.from = track.value = target;
      track.elapsed = track.duration;
      result = target;
    } else {
      result = before;
    }
  } else {
    result = track.value;
  }
  track.touched = true;
  track.unread = false;
  return result;
}

void motion_start(Context* ctx, int64_t id, float from, float to, float duration, Motion_Curve curve) {
  Motion_Track track{from, to, from, 0, duration, curve, true, false};
  if (motion_off(ctx)) {
    track.from = track.value = to;
    track.elapsed = duration;
  }
  ctx->motion_tracks[id] = track;
}

void motion_snap(Context* ctx, int64_t id, float value) {
  ctx->motion_tracks[id] = Motion_Track{value, value, value, 0, 0, Motion_Curve::Ease_Out, true, false};
}

// The flag is cleared on survivors, so a track must be read or started again before the next reap
// or it is dropped.
void motion_tracks_reap(Context* ctx) {
  absl::erase_if(ctx->motion_tracks, [](auto& entry) {
    if (!entry.second.touched) return true;
    entry.second.touched = false;
    return false;
  });
}

// A finished track whose final value is still unread counts too, so one more pass shows it.
bool motion_any_running(const Context* ctx) {
  for (const auto& [id, t] : ctx->motion_tracks)
    if (t.elapsed < t.duration || t.unread) return true;
  return false;
}

void motion_tracks_advance(Context* ctx) {
  const float dt = motion_step(ctx);
  const bool off = motion_off(ctx);
  // A zero step with motion on moves nothing; with motion off, every unfinished track skips to its
  // end below.
  if (dt == 0 && !off) return;
  for (auto& [id, t] : ctx->motion_tracks) {
    if (!(t.elapsed < t.duration)) continue;
    if (!off) {
      // The step is capped at 1/30 s, so a long stall advances a track by about 33 ms instead of
      // finishing it.
      t.elapsed += dt < 1.0f / 30.0f ? dt : 1.0f / 30.0f;
      if (t.elapsed < t.duration) {
        t.value = t.from + (t.to - t.from) * motion_curve_apply(t.curve, t.elapsed / t.duration);
        continue;
      }
    }
    t.value = t.from = t.to;
    t.elapsed = t.duration;
    t.unread = true;
  }
}

// The first call or a snap places the caret at the target; otherwise it closes a share of the gap
// each frame. A moved target restarts the blink, so a moving caret stays solid.
void caret_motion_update(Caret_Motion* caret, float tx, float ty, float step, bool snap, int64_t now_ns) {
  bool target_changed = caret->target[0] != tx || caret->target[1] != ty;
  if (!caret->ready || snap) {
    if (!caret->ready || target_changed) caret->blink_start = now_ns;
    caret->x = caret->target[0] = tx;
    caret->y = caret->target[1] = ty;
    caret->ready = true;
    return;
  }
  if (target_changed) {
    caret->target[0] = tx;
    caret->target[1] = ty;
    caret->blink_start = now_ns;
  }
  float dx = caret->target[0] - caret->x, dy = caret->target[1] - caret->y;
  // The share grows with distance: step 0.016 and a 100 px gap give 0.016 × (12 + 12) = 0.384, a
  // 38.4 px move. It is capped at 1, so the caret never overshoots.
  float k = step * (12 + 0.12f * std::sqrt(dx * dx + dy * dy));
  if (k > 1) k = 1;
  caret->x += k * dx;
  caret->y += k * dy;
  // Within half a pixel the caret lands exactly, so the glide ends.
  if (std::fabs(caret->target[0] - caret->x) < 0.5f) caret->x = caret->target[0];
  if (std::fabs(caret->target[1] - caret->y) < 0.5f) caret->y = caret->target[1];
}

double caret_blink_phase(const Caret_Motion& caret, int64_t now_ns) {
  double seconds = double(now_ns - caret.blink_start) / 1e9;
  // fmod keeps the dividend's sign, so a blink_start later than now is folded back into 0..period.
  double p = std::fmod(seconds, caret_blink_period);
  if (p < 0) p += caret_blink_period;
  return p < 0 ? 0 : p;
}

// With motion off: on for 0.53 s, then off. Otherwise solid until 0.43, fading out over 0.15 s,
// hidden until 0.91, then fading in over 0.15 s to the end of the 1.06 s period.
float caret_alpha(double p, bool off) {
  if (off) return p < 0.53 ? 1.0f : 0.0f;
  auto s = [](double u) {
    if (u < 0) u = 0;
    if (u > 1) u = 1;
    return float(u * u * (3 - 2 * u));
  };
  if (p < 0.43) return 1;
  if (p < 0.58) return 1 - s((p - 0.43) / 0.15);
  if (p < 0.91) return 0;
  return s((p - 0.91) / 0.15);
}

Caret_Motion* context_focused_caret(const Context* ctx) {
  if (!ctx || ctx->focused_id == 0 || !context_find(ctx, ctx->focused_id)) return nullptr;
  auto ts = ctx->text_sessions.find(ctx->focused_id);
  if (ts != ctx->text_sessions.end() && ts->second->caret.ready) return &ts->second->caret;
  auto ta = ctx->text_area_sessions.find(ctx->focused_id);
  if (ta != ctx->text_area_sessions.end() && ta->second->caret.ready) return &ta->second->caret;
  return nullptr;
}

int64_t caret_next_wake_ms(const Context* ctx) {
  Caret_Motion* caret = context_focused_caret(ctx);
  if (!caret) return -1;
  // Whole nanoseconds, so that a threshold is never missed by a rounding hair.
  constexpr int64_t period = 1'060'000'000;
  int64_t p = (context_now_ns(ctx) - caret->blink_start) % period;
  if (p < 0) p += period;
  int64_t threshold;
  // The same thresholds as caret_alpha: during a fade it wakes every 16 ms; on a steady stretch it
  // sleeps until that stretch ends, rounded up so the wake is never early. At p = 100 ms that
  // gives 330 ms.
  if (ctx->motion_mode != Motion_Mode::Off) {
    if (p < 430'000'000)
      threshold = 430'000'000;
    else if (p < 580'000'000)
      return 16;
    else if (p < 910'000'000)
      threshold = 910'000'000;
    else
      return 16;
  } else {
    threshold = p < 530'000'000 ? 530'000'000 : period;
  }
  int64_t diff = threshold - p;
  if (diff <= 0) return 16;
  int64_t ms = (diff + 999'999) / 1'000'000;
  return ms < 1 ? 1 : ms;
}

}  // namespace ui
