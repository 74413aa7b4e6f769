// Two windows over the same project, one making every row and one making
// the rows near its viewport, stepped through the same input frame by frame;
// each frame must draw the same pixels and leave the same selection and drag.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "varnel/app/app.h"
#include "varnel/app/paint_state.h"
#include "varnel/app/reload.h"
#include "varnel/shell/batch.h"
#include "varnel/shell/main_window.h"
#include "varnel/store/connections.h"
#include "varnel/store/discovery.h"
#include "varnel/store_fixture.h"
#include "varnel/views/common/view.h"

namespace varnel::windowed {

using varnel_test::task_text;
using varnel_test::Temp_Tree;

constexpr int64_t width = 1280, height = 760;

// One project of `open` open tasks in three statuses, with titles of one and
// two lines, captions of their own line or none, and twelve closed tasks.
inline void project_write(const Temp_Tree& tree, int open) {
  const char* statuses[] = {"in-progress", "ready", "proposed"};
  for (int i = 1; i <= open; ++i) {
    std::string title = "Task " + std::to_string(i);
    if (i % 3 == 0) title += " whose title runs on long enough to wrap onto a second line in a list row";
    if (i % 7 == 0) title += " and then so much further that even the second line cannot hold all of it and ends";
    std::string members = "\"id\": " + std::to_string(i) + ", \"title\": \"" + title + "\", \"status\": \"" +
                          statuses[(i * 3) / (open + 1)] + "\"";
    if (i % 5 == 0) members += ", \"area\": \"ui\"";
    if (i % 11 == 0) members += ", \"blocked_by\": [" + std::to_string(i - 1) + "]";
    char name[64];
    std::snprintf(name, sizeof name, "app/docs/tasks/%04d-task.md", i);
    tree.write(name, task_text(members));
  }
  for (int i = 0; i < 12; ++i) {
    const int id = open + 1 + i;
    char name[64];
    std::snprintf(name, sizeof name, "app/docs/tasks/%04d-closed.md", id);
    tree.write(name, task_text("\"id\": " + std::to_string(id) + ", \"title\": \"Closed " + std::to_string(id) +
                               "\", \"status\": \"done\", \"finished\": \"2026-01-0" + std::to_string(1 + i % 9) +
                               "\""));
  }
}

// A sanitizer's build draws both windows of a pair several times slower: it
// runs the cases at scale 1, where the same code runs over a quarter of the
// pixels, and leaves those at scale 2 to the plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif
#else
inline constexpr bool sanitized = false;
#endif

#define WINDOWED_SCALE_TWO()                                                              \
  do {                                                                                    \
    if (::varnel::windowed::sanitized) GTEST_SKIP() << "scale 2 runs in the plain build"; \
  } while (0)

// A window's clock: 60 frames a second by the frames it drew, so that the
// two windows' fades, smooth scrolls and moves stand at the same place
// however long each took to build.
inline int64_t frame_clock(void* user) {
  return int64_t(1'000'000'000'000) + static_cast<const renderer::Context*>(user)->frame * 16'666'667;
}

struct Window {
  Headless h;
  App_State state;
  // The painters' record of the process, this window's while it draws.
  Paint_State paint;

  Window(const Temp_Tree& tree, float scale, bool every_row, View_Mode view) {
    paint_state_reset();
    paint = paint_state();
    const Pixel_Size size = snapshot_pixels(width, scale);
    EXPECT_TRUE(headless_open(h, {}, 2, scale, {size.w, int64_t(std::ceil(float(height) * scale))}));
    h.ctx.build_all_rows = every_row;
    h.ctx.clock = {frame_clock, &h.renderer};
    state.preferences_path = tree.path("settings.json");
    state.discovery_roots = {{tree.root(), false}};
    state.snapshot = discover_roots(state.discovery_roots, "");
    connections_build(state.connections, state.snapshot, state.discovery_roots);
    state.selected_project = 0;
    state.selected_task = 0;
    state.view_mode = view;
  }

  // Drawn whole every frame: what a window that kept and moved its pixels
  // must show.
  bool reference = false;

  void frame(std::span<const ui::Input_Event> input) {
    if (reference) h.renderer.damage.valid = false;
    std::swap(paint, paint_state());
    one(h, state, {0, width, 0, height}, build_ui, input);
    std::swap(paint, paint_state());
  }

  // What the last frame drew; each window keeps its own surface, so a pair
  // compares them in place.
  std::span<const uint32_t> pixels() const {
    const renderer::Surface& s = *h.surface;
    return {s.pixels, size_t(s.w * s.h)};
  }
};

inline ui::Input_Event wheel(int64_t x, int64_t y, float dy) {
  ui::Input_Event ev;
  ev.kind = ui::Input_Event_Kind::Wheel;
  ev.position = {x, y};
  ev.delta_y = dy;
  return ev;
}

inline ui::Input_Event key(ui::Key k, ui::Modifiers m = {}) {
  ui::Input_Event ev;
  ev.kind = ui::Input_Event_Kind::Key_Down;
  ev.key = k;
  ev.modifiers = m;
  return ev;
}

inline std::vector<ui::Input_Event> click(int64_t x, int64_t y, ui::Modifiers m = {}) {
  std::vector<ui::Input_Event> out(3);
  out[0].kind = ui::Input_Event_Kind::Pointer_Move;
  out[1].kind = ui::Input_Event_Kind::Pointer_Down;
  out[2].kind = ui::Input_Event_Kind::Pointer_Up;
  for (ui::Input_Event& ev : out) {
    ev.position = {x, y};
    ev.modifiers = m;
  }
  return out;
}

// The first element of the tree with this key, depth first.
inline ui::Element* find(ui::Element* e, std::string_view key) {
  if (!e) return nullptr;
  if (e->key == key) return e;
  for (ui::Element* c = e->children.head; c; c = c->node.next)
    if (ui::Element* hit = find(c, key)) return hit;
  return nullptr;
}

inline int64_t task_rows(ui::Element* e) {
  if (!e) return 0;
  int64_t n = e->struct_name == "Task_Row" ? 1 : 0;
  for (ui::Element* c = e->children.head; c; c = c->node.next) n += task_rows(c);
  return n;
}

// What discovery works out of a project's tasks once, made again for
// projects a test changed in place: a reload's discovery makes them anew.
inline void derived_remake(Snapshot& snapshot) {
  for (Project& project : snapshot.projects) {
    project.counts = project_counts_of(project.tasks);
    project.change_keys = change_keys_of(project.tasks);
  }
}

// Gives the task at `index` another status and installs the snapshot as a
// reload after that edit would: the move animation starts.
inline void status_change(App_State& state, size_t index, const std::string& status) {
  Snapshot next = state.snapshot;
  Project& changed = next.projects[size_t(state.selected_project)];
  changed.tasks[index].fields.status = status;
  std::span<const std::string> statuses = changed.statuses;
  std::stable_sort(changed.tasks.begin(), changed.tasks.end(),
                   [statuses](const Task& a, const Task& b) { return task_order_less(a, b, statuses); });
  derived_remake(next);
  next.serial = snapshot_serial_next();
  snapshot_install(state, std::move(next));
  state.rebuild = true;
}

// Whether two pixels differ by more than the edges of a shape drawn in a
// region rather than the whole frame (a tilted card's shadow at scale 2)
// differ by: a few levels of a channel. Pixels moved wrongly or left stale
// differ by far more.
inline bool pixels_differ(uint32_t a, uint32_t b) {
  constexpr int shade = 8;
  for (int shift = 0; shift < 32; shift += 8) {
    const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d > shade || d < -shade) return true;
  }
  return false;
}

// Both windows take a step's input in the same frames, the one that makes
// every row drawn whole every frame; each frame must draw the same pixels.
struct Pair {
  Window full, near;
  Pair(const Temp_Tree& tree, float scale, View_Mode view)
      : full(tree, scale, true, view), near(tree, scale, false, view) {
    full.reference = true;
  }

  void step(const std::string& what, std::vector<ui::Input_Event> input = {}, int settle = 2) {
    if (::testing::Test::HasFailure()) return;  // the first difference tells; what follows it would not
    for (int k = 0; k <= settle; ++k) {
      const std::span<const ui::Input_Event> in =
          k == 0 ? std::span<const ui::Input_Event>(input) : std::span<const ui::Input_Event>();
      full.frame(in);
      near.frame(in);
      const std::span<const uint32_t> a = full.pixels(), b = near.pixels();
      ASSERT_EQ(a.size(), b.size());
      size_t differ = 0, first = 0;
      if (std::memcmp(a.data(), b.data(), a.size_bytes()) != 0)
        for (size_t i = 0; i < a.size(); ++i)
          if (pixels_differ(a[i], b[i])) {
            if (differ++ == 0) first = i;
          }
      const int64_t w = full.h.surface->w;
      auto focus_key = [](Window& window) {
        ui::Element* f = ui::context_find(&window.h.ctx, window.h.ctx.focused_id);
        return f ? std::string(f->key) : std::string("(none)");
      };
      ASSERT_EQ(differ, 0u) << what << " (focus " << focus_key(full) << " / " << focus_key(near) << "), frame " << k
                            << ": " << differ << " pixels differ, the first at "
                            << int64_t(first) % w << "," << int64_t(first) / w;
      ASSERT_EQ(full.state.selected_task, near.state.selected_task) << what;
      ASSERT_EQ(full.state.selection, near.state.selection) << what;
      ASSERT_EQ(full.state.board.drag.active, near.state.board.drag.active) << what;
      ASSERT_EQ(full.state.board.drag.target_column, near.state.board.drag.target_column) << what;
      ASSERT_EQ(full.state.board.drag.target_index, near.state.board.drag.target_index) << what;
    }
  }
};

inline ui::Point centre_of(ui::Rect r) { return {(r.l + r.r) / 2, (r.t + r.b) / 2}; }

inline std::vector<ui::Input_Event> pointer(ui::Input_Event_Kind kind, ui::Point at) {
  std::vector<ui::Input_Event> out(1);
  out[0].kind = kind;
  out[0].position = at;
  return out;
}

}  // namespace varnel::windowed
