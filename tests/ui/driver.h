// A headless driver for the UI toolkit: runs build passes on a real UI
// context with a recording renderer frame, feeds synthetic input, moves an
// injected clock, and lets tests look at ids, states, events, focus, bounds
// and recorded drawing commands.
//
//   ui_test::Driver d;                        // 800 x 600, fonts loaded
//   auto build = [&](ui::Element* root) { my_widget_make(root, "ok"); };
//   d.pass(build);                            // first pass lays it out
//   d.click(20, 20);                          // window pixels, queued
//   d.pass(build);                            // dispatched at this pass's end
//   EXPECT_EQ(d.count_events(d.id({"ok"}), ui::Frame_Event_Kind::Activated), 1);
//   EXPECT_EQ(d.paint().size(), 2u);          // recorded commands of the pass
//
// Link tests with the `ui_test_driver` target and include "driver.h".
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "renderer/renderer.h"
#include "ui/context.h"
#include "ui/element.h"
#include "ui/paint.h"

namespace ui_test {

// The renderer with the embedded IBM Plex fonts; false when they cannot load.
bool renderer_load(renderer::Context* r);

class Driver {
 public:
  explicit Driver(ui::Rect viewport = {0, 800, 0, 600});
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  using Build = std::function<void(ui::Element* root)>;

  // One pass: begin with the queued input and this step, build, dispatch.
  // Returns the root.
  ui::Element* pass(const Build& build, float step = 0.016f);
  // The two halves, for tests that look between build and dispatch.
  ui::Element* begin(float step = 0.016f);
  void dispatch();
  // Paints the last pass into the recording frame; returns its commands.
  const std::vector<renderer::Command>& paint();
  const std::vector<renderer::Command>& commands() const { return frame.prepared.commands; }

  // The injected monotonic clock.
  void advance(double seconds) { now_ns += int64_t(seconds * 1e9); }

  // Synthetic input in window pixels, queued for the next pass.
  void move(int64_t x, int64_t y, ui::Modifiers m = {});
  void press(int64_t x, int64_t y, ui::Mouse_Button b = ui::Mouse_Button::Left, ui::Modifiers m = {});
  void release(int64_t x, int64_t y, ui::Mouse_Button b = ui::Mouse_Button::Left, ui::Modifiers m = {});
  void click(int64_t x, int64_t y) {
    press(x, y);
    release(x, y);
  }
  void wheel(int64_t x, int64_t y, float dx, float dy);
  void key(ui::Key k, ui::Modifiers m = {}, bool repeat = false);
  void key_up(ui::Key k, ui::Modifiers m = {});
  void text(std::string_view s);
  void composition(std::string_view s, int64_t start, int64_t length);
  void leave();
  void focus_lost();
  void queue(ui::Input_Event ev) { pending.push_back(std::move(ev)); }

  // Lookups in the current pass.
  ui::Element* element(int64_t id) const { return ui::context_find(&ctx, id); }
  // The id of the element reached by a path of keys from the root.
  int64_t id(std::initializer_list<std::string_view> path) const;
  ui::Element* element(std::initializer_list<std::string_view> path) const { return element(id(path)); }
  // The element reached by a path of keys from another one; nil when there
  // is none (or `from` is nil).
  ui::Element* element_below(const ui::Element* from, std::initializer_list<std::string_view> path) const;
  ui::Element_State* state(int64_t id) const;
  int count_events(int64_t id, ui::Frame_Event_Kind kind) const;

  // What probe receivers saw, one line per call ("click ok", "down ok 0", ...).
  std::vector<std::string> log;
  std::string take_log();

  ui::Context ctx;
  renderer::Context renderer;
  renderer::Frame frame;
  ui::Rect viewport;
  int64_t now_ns = 1'000'000'000;
  std::vector<ui::Input_Event> pending;
  bool fonts = false;
};

// A test element that logs every receiver call to the driver and answers as
// its fields say. It sits at `at` when that is not empty, else where its
// parent puts it; its children sit at their own `at`.
struct Probe {
  ui::Element element;  // struct_name "Probe"
  ui::Rect at;
  bool accept_down = true;    // mouse_down takes Left
  bool take_move = false;     // mouse_moved returns true
  bool take_wheel = false;    // mouse_wheel returns true
  bool take_keys = false;     // key_down returns true for every key
  bool text_target = false;   // get_text_input_target accepts text
};

Probe* probe(ui::Element* parent, std::string_view key, ui::Rect at = {}, ui::Element_Flags flags = {});
// Gives the probe a double_clicked receiver (logged as "double <key>").
void probe_double_clicks(Probe* p);

}  // namespace ui_test
