// The idle passes through the views the window does not show. Two windows
// over the same project, one given those passes and one not, take the same
// frames: the passes change nothing the window shows, and a first switch
// into each view afterwards draws the same pixels and leaves the same
// selection and focus as one that finds nothing ready, and a row that
// moves in the view shown flies from where the window painted it. A pass waits while
// something is under way, and comes again for another snapshot.
#include <gtest/gtest.h>

#include <span>

#include "varnel/shell/view_warm.h"
#include "windowed_pair.h"

namespace varnel {
namespace {

using namespace windowed;

constexpr int64_t strip = 34;  // as the off-screen frames build

// The idle turns of a window, two for each view (built and laid out, then
// painted and rasterised), with the painters' record its own as in a frame.
int warm_all(Window& w, View_Warm& warm) {
  int turns = 0;
  std::swap(w.paint, paint_state());
  while (view_warm_step(warm, &w.h.ctx, w.state, {0, width, 0, height}, strip, build_ui, &w.h.frame,
                        w.h.surface.get()))
    ++turns;
  std::swap(w.paint, paint_state());
  return turns;
}

// What the window's last frame drew, on its own surface.
std::span<const uint32_t> drawn(const Window& w) {
  const renderer::Surface& s = *w.h.surface;
  return {s.pixels, size_t(s.w * s.h)};
}

std::string focus_of(Window& w) {
  ui::Element* f = ui::context_find(&w.h.ctx, w.h.ctx.focused_id);
  return f ? std::string(f->key) : std::string("(none)");
}

// Both windows draw the same frames, `frames` times.
void same_frames(Window& cold, Window& warm, const std::string& what, int frames = 3) {
  for (int k = 0; k < frames; ++k) {
    cold.frame({});
    warm.frame({});
    const std::span<const uint32_t> a = drawn(cold), b = drawn(warm);
    ASSERT_EQ(a.size(), b.size());
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i] && differ++ == 0) first = i;
    const int64_t w = cold.h.surface->w;
    ASSERT_EQ(differ, 0u) << what << ", frame " << k << ": the first of the pixels that differ at "
                          << int64_t(first) % w << "," << int64_t(first) / w;
    ASSERT_EQ(cold.state.selected_task, warm.state.selected_task) << what;
    ASSERT_EQ(cold.state.selection, warm.state.selection) << what;
    ASSERT_EQ(cold.state.focus_pane, warm.state.focus_pane) << what;
    ASSERT_EQ(focus_of(cold), focus_of(warm)) << what;
  }
}

void first_switches(float scale) {
  Temp_Tree tree;
  project_write(tree, 300);
  const View_Mode views[] = {View_Mode::List, View_Mode::Board, View_Mode::Plan, View_Mode::Home,
                             View_Mode::Timeline};
  for (View_Mode start : {View_Mode::Board, View_Mode::List, View_Mode::Timeline}) {
    SCOPED_TRACE(view_mode_name(start));
    Window cold(tree, scale, false, start), warm(tree, scale, false, start);
    // The list scrolled down a little and a task further down selected:
    // the passes keep the shown view's place.
    if (start == View_Mode::List) {
      for (Window* w : {&cold, &warm}) {
        w->frame({});
        w->frame(std::vector<ui::Input_Event>{wheel(300, 400, -6)});
        w->frame(std::vector<ui::Input_Event>{key(ui::Key::Down), key(ui::Key::Down)});
      }
    }
    same_frames(cold, warm, "before the passes");
    View_Warm memory;
    EXPECT_EQ(warm_all(warm, memory), 2 * 4) << "two turns for each view not shown";
    same_frames(cold, warm, "after the passes");
    EXPECT_EQ(warm_all(warm, memory), 0) << "each view once for the same snapshot";
    // A task changes status in the view shown: its row flies from where
    // the window last painted it, not from where a pass did.
    status_change(cold.state, 1, "done");
    status_change(warm.state, 1, "done");
    same_frames(cold, warm, "a move in the view shown", 8);
    for (View_Mode to : views) {
      if (to == start) continue;
      view_mode_set(cold.state, to);
      view_mode_set(warm.state, to);
      same_frames(cold, warm, std::string("first switch into ") + view_mode_name(to), 14);
    }
  }
}

TEST(View_Warm, AFirstSwitchAfterThePassesDrawsWhatOneWithoutThemDrawsAtScaleOne) { first_switches(1); }

TEST(View_Warm, AFirstSwitchAfterThePassesDrawsWhatOneWithoutThemDrawsAtScaleTwo) {
  WINDOWED_SCALE_TWO();
  first_switches(2);
}

TEST(View_Warm, PassesWaitWhileSomethingIsUnderWayAndComeAgainForAnotherSnapshot) {
  Temp_Tree tree;
  project_write(tree, 40);
  Window w(tree, 1, false, View_Mode::List);
  for (int k = 0; k < 3; ++k) w.frame({});
  const ui::Rect viewport{0, width, 0, height};
  View_Warm memory;
  struct Case {
    const char* what;
    void (*set)(App_State& state);
    void (*clear)(App_State& state);
  };
  const Case cases[] = {
      {"a drag", [](App_State& s) { s.board.drag.active = true; }, [](App_State& s) { s.board.drag.active = false; }},
      {"a card open", [](App_State& s) { s.board.open_path = "x.md"; }, [](App_State& s) { s.board.open_path.clear(); }},
      {"a rebuild asked for", [](App_State& s) { s.rebuild = true; }, [](App_State& s) { s.rebuild = false; }},
      {"edits queued", [](App_State& s) { s.edits.emplace_back(); }, [](App_State& s) { s.edits.clear(); }},
      {"the settings open", [](App_State& s) { s.settings_open = true; }, [](App_State& s) { s.settings_open = false; }},
      {"a move armed", [](App_State& s) { s.moves.armed = true; }, [](App_State& s) { s.moves.armed = false; }},
      {"a snapshot of serial 0", [](App_State& s) { s.snapshot.serial = 0; }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t serial = w.state.snapshot.serial;
    c.set(w.state);
    EXPECT_FALSE(view_warm_due(memory, &w.h.ctx, w.state, viewport));
    EXPECT_FALSE(view_warm_step(memory, &w.h.ctx, w.state, viewport, strip, build_ui, &w.h.frame, w.h.surface.get()));
    if (c.clear) c.clear(w.state);
    w.state.snapshot.serial = serial;
    EXPECT_TRUE(view_warm_due(memory, &w.h.ctx, w.state, viewport));
  }
  // A frame of the window between a view's two turns: the view built is
  // dropped unpainted, and built again in a later turn.
  std::swap(w.paint, paint_state());
  EXPECT_TRUE(view_warm_step(memory, &w.h.ctx, w.state, viewport, strip, build_ui, &w.h.frame, w.h.surface.get()));
  std::swap(w.paint, paint_state());
  ASSERT_NE(memory.built, nullptr);
  w.frame({});
  EXPECT_EQ(warm_all(w, memory), 8);
  EXPECT_EQ(memory.built, nullptr);
  w.frame({});  // the frame the last pass asks for
  EXPECT_FALSE(view_warm_due(memory, &w.h.ctx, w.state, viewport));
  // Another snapshot, another size: every view once more.
  w.state.snapshot.serial = snapshot_serial_next();
  EXPECT_EQ(warm_all(w, memory), 8);
  w.frame({});
  EXPECT_TRUE(view_warm_due(memory, &w.h.ctx, w.state, {0, width - 100, 0, height}));
}

}  // namespace
}  // namespace varnel
