/*
 * Exercises the motion layer and the caret and composition logic built on it, driving a headless
 * Driver pass by pass with chosen frame steps. Tracks are keyed by integer ids in the context's
 * motion_tracks map: motion_start and motion_value create or retarget them, each stepped pass
 * advances them, and motion_any_running reports whether another frame is needed. Caret tests feed
 * caret_motion_update directly with target, step, snap flag and a nanosecond clock, then check the
 * blink phase, alpha and wake times derived from blink_start. The last tests run text fields,
 * scroll sessions and overlay sessions through full passes to see scroll, caret glide and progress
 * move together.
 */
#include <gtest/gtest.h>

#include "driver.h"
#include "text_edit/text_edit.h"
#include "ui/motion.h"
#include "ui/text_field.h"

#include <cmath>

using namespace ui;
using ui_test::Driver;

namespace {

// Builds a text_edit::State whose selection is {caret, anchor}, installs it in the session with
// text_edit_ops, and returns the raw pointer so a test can move the selection later without going
// through the session.
text_edit::State* attach_state(Text_Session* session, int64_t caret, int64_t anchor) {
  auto* s = new text_edit::State;
  s->selection = {caret, anchor};
  session->edit.reset(s, &text_edit_ops);
  return s;
}

// A track read for the first time has nothing to animate from, so it starts settled at the
// requested target and leaves no running motion behind.
TEST(Motion, New_Track_Returns_Its_Target) {
  Driver d;
  d.pass(nullptr);
  EXPECT_EQ(motion_value(&d.ctx, 7, 40, 0.2f, Motion_Curve::Linear), 40.0f);
  EXPECT_FALSE(motion_any_running(&d.ctx));
}

// The track starts at 0; retargeting to 100 only records the new target, and the value moves on
// the next advance. A step of 1/30 s over a 0.2 s linear track covers 1/6 of the duration, giving
// 100/6. Retargeting mid-flight to -50 restarts from that current value: from becomes 100/6 and
// elapsed goes back to 0.
TEST(Motion, Target_Change_Restarts_From_The_Current_Value) {
  Driver d;
  d.pass(nullptr);
  motion_value(&d.ctx, 7, 0, 0.2f, Motion_Curve::Linear);
  EXPECT_EQ(motion_value(&d.ctx, 7, 100, 0.2f, Motion_Curve::Linear), 0.0f);  // shows from the next advance
  d.pass(nullptr, 1.0f / 30);  // a third of the way
  EXPECT_NEAR(d.ctx.motion_tracks[7].value, 100.0f / 6, 1e-3);
  EXPECT_NEAR(motion_value(&d.ctx, 7, 100, 0.2f, Motion_Curve::Linear), 100.0f / 6, 1e-3);
  float mid = motion_value(&d.ctx, 7, -50, 0.2f, Motion_Curve::Linear);
  EXPECT_NEAR(mid, 100.0f / 6, 1e-3);
  EXPECT_NEAR(d.ctx.motion_tracks[7].from, 100.0f / 6, 1e-3);
  EXPECT_EQ(d.ctx.motion_tracks[7].elapsed, 0.0f);
}

// A 0.5 s frame is clamped to 1/30 s before advancing, so elapsed is 1/30 and the 1 s track is
// still running.
TEST(Motion, Long_Frames_Advance_By_A_Thirtieth) {
  Driver d;
  d.pass(nullptr);
  motion_start(&d.ctx, 3, 0, 1, 1.0f, Motion_Curve::Linear);
  d.pass([&](Element*) { motion_value(&d.ctx, 3, 1, 1.0f, Motion_Curve::Linear); }, 0.5f);
  EXPECT_NEAR(d.ctx.motion_tracks[3].elapsed, 1.0f / 30, 1e-7);
  EXPECT_TRUE(motion_any_running(&d.ctx));
}

// The expected numbers fit 3t²−2t³ for Ease_In_Out at t = 0.25 and 1−(1−t)³ for Ease_Out at t =
// 0.5; an input past 1 is clamped to 1.
TEST(Motion, Curves) {
  EXPECT_FLOAT_EQ(motion_curve_apply(Motion_Curve::Linear, 0.25f), 0.25f);
  EXPECT_FLOAT_EQ(motion_curve_apply(Motion_Curve::Ease_In_Out, 0.25f), 0.15625f);
  EXPECT_FLOAT_EQ(motion_curve_apply(Motion_Curve::Ease_Out, 0.5f), 0.875f);
  EXPECT_FLOAT_EQ(motion_curve_apply(Motion_Curve::Ease_Out, 2), 1);
}

// Runs the same checks once with motion_hidden and once with Motion_Mode::Off: either one makes
// motion_start jump straight to its end, makes a retarget return the new target at once, and
// leaves nothing running after a zero step.
TEST(Motion, Off_Settles_At_Once) {
  for (bool hidden : {false, true}) {
    Driver d;
    if (hidden)
      d.ctx.motion_hidden = true;
    else
      d.ctx.motion_mode = Motion_Mode::Off;
    d.pass(nullptr);
    motion_start(&d.ctx, 1, 0, 10, 0.3f, Motion_Curve::Ease_Out);
    EXPECT_EQ(d.ctx.motion_tracks[1].value, 10.0f);
    motion_value(&d.ctx, 2, 0, 0.3f, Motion_Curve::Ease_Out);
    EXPECT_EQ(motion_value(&d.ctx, 2, 5, 0.3f, Motion_Curve::Ease_Out), 5.0f);
    d.pass(nullptr, 0);
    EXPECT_FALSE(motion_any_running(&d.ctx));
  }
}

// A 0.02 s track finishes inside one 0.05 s step, yet it is still counted as running while unread,
// so the frame that shows the final value still gets drawn. The first motion_value read clears
// that.
TEST(Motion, Settled_Value_Unread_Until_Read) {
  Driver d;
  d.pass(nullptr);
  motion_start(&d.ctx, 1, 0, 10, 0.02f, Motion_Curve::Linear);
  d.pass([&](Element*) { motion_value(&d.ctx, 1, 10, 0.02f, Motion_Curve::Linear); }, 0.05f);
  EXPECT_TRUE(d.ctx.motion_tracks[1].unread);
  EXPECT_TRUE(motion_any_running(&d.ctx));
  EXPECT_EQ(motion_value(&d.ctx, 1, 10, 0.02f, Motion_Curve::Linear), 10.0f);
  EXPECT_FALSE(motion_any_running(&d.ctx));
}

// Zero-step passes leave touched flags alone and never remove tracks. The first stepped pass only
// clears touched, and a track still unread by the second stepped pass is removed.
TEST(Motion, Tracks_Are_Reaped_Only_In_Passes_With_A_Step) {
  Driver d;
  d.pass(nullptr);
  motion_snap(&d.ctx, 9, 3);
  d.pass(nullptr, 0);
  d.pass(nullptr, 0);
  EXPECT_EQ(d.ctx.motion_tracks.count(9), 1u);  // zero steps never reap
  d.pass(nullptr, 0.016f);                       // clears touched
  EXPECT_EQ(d.ctx.motion_tracks.count(9), 1u);
  d.pass(nullptr, 0.016f);  // not read in between: gone
  EXPECT_EQ(d.ctx.motion_tracks.count(9), 0u);
}

// The first update has no previous position, so x snaps to the target and the blink restarts at
// the given time. A target within half a pixel also snaps and restarts the blink. A 1 s step
// drives the glide factor to its cap of 1, so x lands on the target. With a 0.016 s step the
// factor is 0.2112, moving x by that fraction of the 10-unit gap. The snap flag jumps straight to
// the target.
TEST(Caret, Glide_Snap_And_Cap) {
  Caret_Motion c;
  caret_motion_update(&c, 10, 0, 0.016f, false, 5);
  EXPECT_TRUE(c.ready);
  EXPECT_EQ(c.x, 10.0f);
  EXPECT_EQ(c.blink_start, 5);
  caret_motion_update(&c, 10.4f, 0, 0.016f, false, 9);  // within half a pixel
  EXPECT_EQ(c.x, 10.4f);
  EXPECT_EQ(c.blink_start, 9);
  caret_motion_update(&c, 110.4f, 0, 1.0f, false, 10);  // k capped at 1
  EXPECT_EQ(c.x, 110.4f);
  caret_motion_update(&c, 120.4f, 0, 0.016f, false, 11);  // k = 0.016 * (12 + 1.2)
  EXPECT_NEAR(c.x, 110.4f + 0.2112f * 10, 1e-4);
  caret_motion_update(&c, 0, 0, 0.016f, true, 12);
  EXPECT_EQ(c.x, 0.0f);
}

// Each case pairs a blink phase and the off flag with the expected alpha: with off false the alpha
// stays 1 up to 0.42, is 0.5 at 0.505, 0 at 0.6 and back to 0.5 at 0.985. With off true it
// switches from 1 to 0 between 0.52 and 0.54 with no fade.
TEST(Caret, Blink_Alpha) {
  struct Case {
    double phase;
    bool off;
    float want;
  } cases[] = {{0, false, 1}, {0.42, false, 1}, {0.505, false, 0.5f}, {0.6, false, 0}, {0.985, false, 0.5f},
               {0.52, true, 1}, {0.54, true, 0}};
  for (const Case& c : cases) EXPECT_NEAR(caret_alpha(c.phase, c.off), c.want, 1e-5) << c.phase;
  Caret_Motion m;
  m.blink_start = 0;
  // 1'100'000'000 ns after blink_start reads as phase 0.04.
  EXPECT_NEAR(caret_blink_phase(m, 1'100'000'000), 0.04, 1e-9);
}

// Without a focused text session, and for a null context, there is no wake time (-1). The focused
// caret is made ready at now_ns, and each advance moves the driver clock: 430 ms at the start, 16
// ms (one frame) half a second in, 210 ms at 0.7 s. Turning motion off gives 360 ms at 0.7 s and
// 530 ms back at the start.
TEST(Caret, Next_Wake) {
  Driver d;
  const int64_t id = d.id({"field"});
  auto build = [&](Element* root) { element_make_in_scope(&d.ctx, root, "field", {Element_Flag::Tab_Stop}); };
  d.pass(build);
  EXPECT_EQ(caret_next_wake_ms(&d.ctx), -1);
  EXPECT_EQ(caret_next_wake_ms(nullptr), -1);
  d.ctx.focused_id = id;
  Text_Session* s = context_text_session(&d.ctx, id);
  caret_motion_update(&s->caret, 4, 0, 0, true, d.now_ns);
  EXPECT_EQ(caret_next_wake_ms(&d.ctx), 430);
  d.advance(0.5);
  EXPECT_EQ(caret_next_wake_ms(&d.ctx), 16);
  d.advance(0.2);
  EXPECT_EQ(caret_next_wake_ms(&d.ctx), 210);
  d.ctx.motion_mode = Motion_Mode::Off;
  EXPECT_EQ(caret_next_wake_ms(&d.ctx), 360);
  d.advance(-0.7);
  EXPECT_EQ(caret_next_wake_ms(&d.ctx), 530);
}

// The selection runs from byte 6 to byte 10 with the caret at 10. The six-byte composition
// replaces those four bytes, so the view spans bytes 6 to 12, and the composition caret at byte 3
// lands at 6 + 3 = 9. The view is cached for the pass until visual_ready is cleared; after that,
// an empty composition gives the plain value with an empty span and the editor's own caret.
TEST(Composition, Visual_Text_Replaces_The_Selection) {
  Driver d;
  std::string value = "hello world";
  Text_Field* field = nullptr;
  d.pass([&](Element* root) {
    field = element_make_in_scope<Text_Field>(&d.ctx, root, "field", {Element_Flag::Tab_Stop}, "Text_Field");
    field->value = &value;
    field->session = context_text_session(&d.ctx, field->element.id);
    attach_state(field->session, 10, 6);  // "worl" selected, caret at its end
    field->session->composition.text = "\xE3\x81\x8B\xE3\x81\xAA";  // two characters
    field->session->composition.caret = 3;
    Composition_View v = text_composition_visual(field);
    EXPECT_EQ(v.text, "hello \xE3\x81\x8B\xE3\x81\xAA" "d");
    EXPECT_EQ(v.start, 6);
    EXPECT_EQ(v.end, 12);
    EXPECT_EQ(v.caret, 9);
    // Cached for the pass.
    field->session->composition.text.clear();
    EXPECT_EQ(text_composition_visual(field).caret, 9);
    field->visual_ready = false;
    Composition_View plain = text_composition_visual(field);
    EXPECT_EQ(plain.text, value);
    EXPECT_EQ(plain.start, 0);
    EXPECT_EQ(plain.end, 0);
    EXPECT_EQ(plain.caret, 10);
  });
}

// The field is built but never focused, so the next pass clears its composition, drops caret
// readiness and asks the platform to reset text input. The selection {5, 1} collapses onto the
// caret: its anchor becomes 5.
TEST(Composition, Unfocused_Sessions_Lose_Composition_And_Caret) {
  Driver d;
  const int64_t id = d.id({"field"});
  auto build = [&](Element* root) { element_make_in_scope(&d.ctx, root, "field", {Element_Flag::Tab_Stop}); };
  d.pass(build);
  Text_Session* s = context_text_session(&d.ctx, id);
  text_edit::State* st = attach_state(s, 5, 1);
  s->composition.text = "x";
  s->caret.ready = true;
  d.pass(build);
  EXPECT_TRUE(d.ctx.text_input_reset_requested);
  EXPECT_TRUE(s->composition.text.empty());
  EXPECT_FALSE(s->caret.ready);
  EXPECT_EQ(st->selection[1], 5);
}

}  // namespace

namespace {

// Reports an accepting target whose caret rectangle is the whole element bounds.
Text_Input_Target field_target(Element* e) {
  Text_Input_Target t;
  t.accepting = true;
  t.caret = e->bounds;
  return t;
}

// The field is 100 units wide and 28 high through its layout hook. The state is attached only in
// the first build so later passes keep the same selection object.
TEST(Animate, Focused_Text_Field_Keeps_Its_Caret_Visible) {
  Driver d;
  ASSERT_TRUE(d.fonts);
  std::string value(40, 'a');
  const int64_t id = d.id({"field"});
  text_edit::State* state = nullptr;
  auto build = [&](Element* root) {
    auto* f = element_make_in_scope<Text_Field>(&d.ctx, root, "field", {Element_Flag::Tab_Stop}, "Text_Field");
    f->value = &value;
    f->session = context_text_session(&d.ctx, id);
    if (!state) state = attach_state(f->session, 40, 40);
    f->element.control.get_text_input_target = field_target;
    f->element.control.layout = [](Element* e) { e->bounds = Rect{0, 100, 0, 28}; };
  };
  // The first pass creates the field; the focus is given before the second pass so that pass
  // scrolls and places the caret.
  d.pass(build);
  d.ctx.focused_id = id;
  d.pass(build);
  const int64_t full = renderer::text_size(&d.renderer, renderer::Face::Sans, value, 16).width;
  ASSERT_GT(full, 84);
  Text_Session* s = d.ctx.text_sessions[id].get();
  // Inner width 84, margin 8: the caret at the end sits 8 units from the right.
  EXPECT_EQ(s->scroll_x, full - 76);
  EXPECT_TRUE(s->caret.ready);
  EXPECT_EQ(s->caret.x, float(full));
  // With the caret moved to 0 the scroll snaps back to 0 while the caret glides from its old
  // place.
  state->selection[0] = state->selection[1] = 0;
  d.pass(build, 0.016f);
  EXPECT_EQ(s->scroll_x, 0);
  // The caret was held inside the visible part, then glides toward 0.
  EXPECT_LT(s->caret.x, 83.0f);
  EXPECT_GT(s->caret.x, 0.0f);
  // With caret motion disabled in the theme, the next pass puts the caret on its target at once.
  d.ctx.theme.caret_motion_disabled = true;
  d.pass(build, 0.016f);
  EXPECT_EQ(s->caret.x, 0.0f);
  // A short text does not scroll.
  value = "ab";
  state->selection[0] = state->selection[1] = 2;
  d.pass(build, 0.016f);
  EXPECT_EQ(s->scroll_x, 0);
}

// Rebuilding the scroll session and stamping the overlay session's last_seen each pass keeps both
// alive across passes.
TEST(Animate, Scroll_Smoothing_And_Overlay_Progress) {
  Driver d;
  const int64_t view = 11, overlay = 12;
  auto build = [&](Element*) {
    context_scroll_session(&d.ctx, view);
    d.ctx.overlay_sessions[overlay].last_seen = d.ctx.frame;
  };
  d.pass(build);
  Scroll_Session* s = d.ctx.scroll_sessions[view].get();
  s->target_y = 40;
  s->overlay_t = 1;
  Overlay_Session& o = d.ctx.overlay_sessions[overlay];
  o.animated = true;
  o.visible = true;
  o.progress = 0;
  d.pass(build, 0.016f);
  // Scrolling follows an exponential with a 0.045 s time constant, the overlay fade drops 2.5 per
  // second, and overlay progress rises 0.1 in 0.016 s.
  EXPECT_NEAR(s->scroll_y, 40 * (1 - std::exp(-0.016 / 0.045)), 1e-4);
  EXPECT_NEAR(s->overlay_t, 1 - 2.5f * 0.016f, 1e-6);
  EXPECT_NEAR(d.ctx.overlay_sessions[overlay].progress, 0.1f, 1e-6);
  EXPECT_TRUE(context_needs_frame(&d.ctx));
  d.ctx.overlay_sessions[overlay].visible = false;
  // Hiding the overlay with a 0.06 s step would overshoot from 0.1, so progress is clamped at 0.
  d.pass(build, 0.06f);
  EXPECT_NEAR(d.ctx.overlay_sessions[overlay].progress, 0.0f, 1e-6);
  // With motion off, scroll jumps to its target, the fade ends at 0 and no further frame is
  // needed.
  d.ctx.motion_mode = Motion_Mode::Off;
  d.pass(build, 0.016f);
  EXPECT_EQ(s->scroll_y, 40.0);
  EXPECT_EQ(s->overlay_t, 0.0f);
  EXPECT_FALSE(context_needs_frame(&d.ctx));
}

}  // namespace
