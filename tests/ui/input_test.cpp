/*
 * Tests input dispatch through the Driver: clicks, drags and double clicks, wheel latching, the
 * tab ring, modal and dismissable overlays, key routing, zoom keys, text and composition, hover,
 * fades, scrolling into view, virtual row keepalive and debug statistics. Small fixtures each hold
 * a Driver and a build method that is rerun on every pass, since elements live only for one pass.
 * Input queued on the driver is dispatched at the end of the next pass. Probe receivers append to
 * the log, which take_log returns joined with "; ".
 */
#include <gtest/gtest.h>

#include "driver.h"
#include "ui/overlay.h"
#include "ui/scroll.h"

using namespace ui;
using ui_test::Driver;
using ui_test::Probe;
using ui_test::probe;

namespace {

// One button at {10, 110, 10, 40}.
struct One_Button {
  Driver d;
  // The id depends only on the key, so it is known before the first pass.
  int64_t id = d.id({"ok"});
  bool double_clicks = false;
  void build(Element* root) {
    // Tab_Stop makes the button focusable, whether by pointer or by Tab.
    Probe* p = probe(root, "ok", {10, 110, 10, 40}, {Element_Flag::Tab_Stop});
    if (double_clicks) ui_test::probe_double_clicks(p);
  }
  void pass(float step = 0.016f) {
    d.pass([&](Element* r) { build(r); }, step);
  }
};

// A 3-pixel move stays a plain click, while a 5-pixel move marks the press as dragged. Both still
// click, because the release is over the button. Either way the press focuses the button, but not
// from the keyboard.
TEST(Clicks, Small_Moves_Click_And_Drags_Still_Click) {
  struct Case {
    int64_t dx;
    bool dragged;
  } cases[] = {{3, false}, {5, true}};
  for (const Case& c : cases) {
    One_Button t;
    t.pass();
    t.d.press(20, 20);
    t.d.move(20 + c.dx, 20);
    t.d.release(20 + c.dx, 20);
    t.pass();
    EXPECT_EQ(t.d.take_log(), c.dragged ? "down ok; move ok; move ok; up0 ok; click ok"
                                        : "down ok; move ok; up0 ok; click ok");
    EXPECT_EQ(t.d.ctx.press_dragged, c.dragged);
    EXPECT_EQ(t.d.ctx.active_id, 0);
    EXPECT_EQ(t.d.ctx.focused_id, t.id);
    EXPECT_FALSE(t.d.ctx.focus_from_keyboard);
    // A drag breaks a double-click series.
    t.double_clicks = true;
    t.d.click(20, 20);
    t.pass(0.1f);
    EXPECT_EQ(t.d.take_log(), c.dragged ? "down ok; up0 ok; click ok" : "down ok; up0 ok; double ok");
  }
}

// A second click 0.44 s after the first is a double click and one after 0.46 s is not, so the time
// window ends between those two values.
TEST(Clicks, Double_Click_Timing) {
  struct Case {
    float gap;
    int64_t count;
    const char* second;
  } cases[] = {{0.44f, 2, "down ok; up0 ok; double ok"}, {0.46f, 1, "down ok; up0 ok; click ok"}};
  for (const Case& c : cases) {
    One_Button t;
    t.double_clicks = true;
    t.pass();
    t.d.click(20, 20);
    t.pass();
    t.d.take_log();
    t.d.click(20, 20);
    t.pass(c.gap);  // the press is dispatched after this pass's step
    EXPECT_EQ(t.d.ctx.click_count, c.count) << c.gap;
    EXPECT_EQ(t.d.take_log(), c.second);
  }
}

// The press holder hears the move and the release even over empty space, but no click follows.
// Hover is cleared because nothing lies at 300, 300.
TEST(Clicks, Release_Outside_Does_Not_Click) {
  One_Button t;
  t.pass();
  t.d.press(20, 20);
  t.d.release(300, 300);
  t.pass();
  EXPECT_EQ(t.d.take_log(), "down ok; move ok; up0 ok");
  EXPECT_EQ(t.d.ctx.hovered_id, 0);
}

// A press on empty space is still counted, has no target, and clears the focus.
TEST(Clicks, Press_On_Nothing_Clears_Focus) {
  One_Button t;
  t.pass();
  t.d.click(20, 20);
  t.pass();
  EXPECT_EQ(t.d.ctx.focused_id, t.id);
  int64_t presses = t.d.ctx.press_count;
  t.d.press(500, 500);
  t.pass();
  EXPECT_EQ(t.d.ctx.focused_id, 0);
  EXPECT_EQ(t.d.ctx.press_count, presses + 1);
  EXPECT_EQ(t.d.ctx.press_target_id, 0);
}

// The label declines the press, so it bubbles to the row, which becomes active. Focus goes to the
// row as the nearest Tab_Stop ancestor, while the press target stays the label.
TEST(Clicks, Focus_Goes_To_Nearest_Tab_Stop_Ancestor) {
  Driver d;
  auto build = [&](Element* root) {
    Probe* row = probe(root, "row", {0, 400, 0, 100}, {Element_Flag::Tab_Stop});
    Probe* label = probe(&row->element, "label", {10, 100, 10, 40});
    label->accept_down = false;
  };
  d.pass(build);
  d.press(20, 20);
  d.pass(build);
  EXPECT_EQ(d.ctx.focused_id, d.id({"row"}));
  EXPECT_EQ(d.ctx.press_target_id, d.id({"row", "label"}));
  EXPECT_EQ(d.ctx.active_id, d.id({"row"}));  // the press bubbled to the row
}

// The holder of a press hears the end of its press whichever way it ends.
TEST(Clicks, A_Press_Ended_Otherwise_Still_Releases_Its_Holder) {
  // A second button press, another button's release and lost window focus each end the left press
  // with "up0". The active id is cleared in all three cases.
  struct Case {
    const char* name;
    std::function<void(Driver&)> end;
    const char* log;
  } cases[] = {
      {"second button", [](Driver& d) { d.press(30, 20, Mouse_Button::Right); }, "up0 ok; down ok"},
      {"other release", [](Driver& d) { d.release(20, 20, Mouse_Button::Right); }, "up2 ok; up0 ok"},
      {"focus lost", [](Driver& d) { d.focus_lost(); }, "up0 ok"},
  };
  for (const Case& c : cases) {
    One_Button t;
    t.pass();
    t.d.press(20, 20);
    t.pass();
    t.d.take_log();
    c.end(t.d);
    t.pass();
    EXPECT_EQ(t.d.take_log(), c.log) << c.name;
    EXPECT_EQ(t.d.ctx.active_id, 0) << c.name;
  }
}

// A wheel over `left` latches it. A second wheel 0.2 s later over `right` still goes to `left`,
// but after a 0.36 s gap the latch has lapsed and `right` takes it.
TEST(Wheel, Latch_Holds_For_A_Fast_Series) {
  Driver d;
  auto build = [&](Element* root) {
    probe(root, "left", {0, 100, 0, 100})->take_wheel = true;
    probe(root, "right", {100, 200, 0, 100})->take_wheel = true;
  };
  d.pass(build);
  d.wheel(50, 50, 0, 10);
  d.pass(build);
  EXPECT_EQ(d.ctx.wheel_latch_id, d.id({"left"}));
  d.advance(0.2);
  d.wheel(150, 50, 0, 10);
  d.pass(build);
  EXPECT_EQ(d.take_log(), "wheel left; wheel left");
  d.advance(0.36);
  d.wheel(150, 50, 0, 10);
  d.pass(build);
  EXPECT_EQ(d.take_log(), "wheel right");
  // Any press ends the latch.
  d.press(50, 50);
  d.release(50, 50);
  d.wheel(50, 50, 0, 10);
  d.pass(build);
  EXPECT_EQ(d.ctx.wheel_latch_id, d.id({"left"}));
}

// `inner` declines the wheel, so the event bubbles to `outer`, and `outer` becomes the latch.
TEST(Wheel, Declined_Wheel_Bubbles) {
  Driver d;
  auto build = [&](Element* root) {
    Probe* outer = probe(root, "outer", {0, 300, 0, 300});
    outer->take_wheel = true;
    probe(&outer->element, "inner", {10, 100, 10, 100});
  };
  d.pass(build);
  d.wheel(50, 50, 0, 10);
  d.pass(build);
  EXPECT_EQ(d.take_log(), "wheel inner; wheel outer");
  EXPECT_EQ(d.ctx.wheel_latch_id, d.id({"outer"}));
}

// A tree with tab stops: a, a/b (disabled parent), c hidden, d, e.
struct Ring {
  Driver d;
  // Tree order puts the stops as a, then d, then e/f. The subtree under `off` is disabled and the
  // one under `hidden` is hidden, so their stops never enter the ring.
  void build(Element* root) {
    probe(root, "a", {0, 10, 0, 10}, {Element_Flag::Tab_Stop});
    Probe* off = probe(root, "off", {0, 10, 20, 30}, {Element_Flag::Disabled});
    probe(&off->element, "inside", {0, 10, 20, 30}, {Element_Flag::Tab_Stop});
    Probe* hidden = probe(root, "hidden", {0, 10, 40, 50}, {Element_Flag::Hidden, Element_Flag::Tab_Stop});
    probe(&hidden->element, "child", {0, 10, 40, 50}, {Element_Flag::Tab_Stop});
    probe(root, "", {0, 10, 60, 70}, {Element_Flag::Tab_Stop});  // anonymous: not focusable
    probe(root, "d", {0, 10, 80, 90}, {Element_Flag::Tab_Stop});
    Probe* e = probe(root, "e", {0, 10, 100, 110});
    probe(&e->element, "f", {0, 10, 100, 110}, {Element_Flag::Tab_Stop});
  }
  void pass() {
    d.pass([&](Element* r) { build(r); });
  }
};

// collect_tab_stops walks the tree in order. It includes f even though its parent `e` is not a
// stop. Tab wraps from f back to a, and Shift+Tab from a wraps to f. Shift with Control still
// moves backwards, to d.
TEST(Focus, Tab_Ring_Skips_Disabled_And_Hidden_Subtrees) {
  Ring r;
  r.pass();
  std::vector<int64_t> stops;
  collect_tab_stops(r.d.ctx.root, &stops);
  EXPECT_EQ(stops, (std::vector<int64_t>{r.d.id({"a"}), r.d.id({"d"}), r.d.id({"e", "f"})}));

  struct Step {
    Modifiers m;
    int64_t want;
  } steps[] = {
      {{}, r.d.id({"a"})},  {{}, r.d.id({"d"})},  {{}, r.d.id({"e", "f"})},
      {{}, r.d.id({"a"})},  {{Modifier::Shift}, r.d.id({"e", "f"})}, {{Modifier::Shift, Modifier::Control}, r.d.id({"d"})},
  };
  for (const Step& s : steps) {
    r.d.key(Key::Tab, s.m);
    r.pass();
    EXPECT_EQ(r.d.ctx.focused_id, s.want);
    EXPECT_TRUE(r.d.ctx.focus_from_keyboard);
  }
}

// Shift+Tab with nothing focused picks the last stop. With no stops at all, neither a Tab key nor
// typed "\t" focuses anything.
TEST(Focus, Shift_Tab_From_Nothing_And_Empty_Ring) {
  Ring r;
  r.pass();
  r.d.key(Key::Tab, {Modifier::Shift});
  r.pass();
  EXPECT_EQ(r.d.ctx.focused_id, r.d.id({"e", "f"}));

  Driver empty;
  empty.pass(nullptr);
  empty.key(Key::Tab);
  empty.text("\t");
  empty.pass(nullptr);
  EXPECT_EQ(empty.ctx.focused_id, 0);
}

// With a live select session on the focused element, moving focus away with Tab clears the checked
// flag of that element's state.
TEST(Focus, Tab_Closes_A_Select_It_Leaves) {
  Ring r;
  r.pass();
  int64_t a = r.d.id({"a"});
  r.d.ctx.focused_id = a;
  r.d.ctx.select_sessions[a].last_seen = r.d.ctx.frame;
  r.d.state(a)->checked = true;
  r.d.key(Key::Tab);
  r.pass();
  EXPECT_FALSE(r.d.state(a)->checked);
}

// A page with a button under an overlay layer.
struct Layered {
  // The overlay is registered by hand, as the real overlay code would do. It goes on the draw
  // list, gets a session seen in this frame, and gets an entry carrying its modal and dismiss
  // options.
  Driver d;
  Overlay_Options options;
  void build(Element* root) {
    probe(root, "under", {0, 100, 0, 100}, {Element_Flag::Tab_Stop});
    auto* o = element_make_in_scope<Overlay>(&d.ctx, root, "dialog", {}, "Overlay");
    o->popup_bounds = {200, 400, 200, 400};
    o->options = options;
    d.ctx.overlay_draw.push_back(o);
    d.ctx.overlay_sessions[o->element.id].last_seen = d.ctx.frame;
    d.ctx.overlays.push_back({o->element.id, options.modal, options.dismiss_outside, options.dismiss_escape});
    // Hits are limited to popup_bounds. Children are tried last to first so later siblings win,
    // and a point inside the popup but on no child hits the overlay itself.
    o->element.control.find_by_point = [](Element* e, int64_t x, int64_t y) -> Element* {
      auto* ov = reinterpret_cast<Overlay*>(e);
      if (!rect_contains(ov->popup_bounds, x, y)) return nullptr;
      for (Element* c = e->children.tail; c; c = c->node.prev)
        if (Element* hit = element_at_point(c, x, y)) return hit;
      return e;
    };
    probe(&o->element, "first", {210, 300, 210, 240}, {Element_Flag::Tab_Stop});
    probe(&o->element, "second", {210, 300, 250, 280}, {Element_Flag::Tab_Stop});
  }
  void pass() {
    d.pass([&](Element* r) { build(r); });
  }
};

// Under a modal layer, an outside press and release reach no receiver, leave the focus where it
// was and are not counted as a press.
TEST(Modal, Press_Outside_Is_Swallowed) {
  Layered l;
  l.options.modal = true;
  l.pass();
  l.d.ctx.focused_id = l.d.id({"dialog", "first"});
  l.d.move(250, 220);
  l.pass();
  int64_t hovered = l.d.ctx.hovered_id;
  int64_t presses = l.d.ctx.press_count;
  l.d.take_log();
  l.d.press(50, 50);
  l.d.release(50, 50);
  l.pass();
  EXPECT_EQ(l.d.take_log(), "");
  EXPECT_EQ(l.d.ctx.focused_id, l.d.id({"dialog", "first"}));
  EXPECT_EQ(l.d.ctx.press_count, presses);
  (void)hovered;
  // Hover does not reach below a modal layer either.
  l.d.move(50, 50);
  l.pass();
  EXPECT_EQ(l.d.ctx.hovered_id, 0);
  // Tab stays inside it.
  l.d.key(Key::Tab);
  l.pass();
  EXPECT_EQ(l.d.ctx.focused_id, l.d.id({"dialog", "second"}));
  l.d.key(Key::Tab);
  l.pass();
  EXPECT_EQ(l.d.ctx.focused_id, l.d.id({"dialog", "first"}));
}

// With dismiss_outside, an outside press is swallowed and emits Dismissed for the overlay. Focus
// returns to the id stored in its session's focus_return.
TEST(Modal, Outside_Press_Dismisses_A_Menu) {
  Layered l;
  l.options.dismiss_outside = true;
  l.pass();
  const int64_t dialog = l.d.id({"dialog"});
  l.d.ctx.overlay_sessions[dialog].focus_return = l.d.id({"under"});
  l.d.press(50, 50);
  l.pass();
  EXPECT_EQ(l.d.take_log(), "");
  EXPECT_EQ(l.d.count_events(dialog, Frame_Event_Kind::Dismissed), 1);
  EXPECT_EQ(l.d.ctx.focused_id, l.d.id({"under"}));
}

// Escape emits Dismissed for the overlay. context_modal_contains is true only for elements inside
// the modal layer; it is false for one below it and for null.
TEST(Modal, Escape_Dismisses_And_Contains) {
  Layered l;
  l.options = {true, false, true};
  l.pass();
  l.d.key(Key::Escape);
  l.pass();
  EXPECT_EQ(l.d.count_events(l.d.id({"dialog"}), Frame_Event_Kind::Dismissed), 1);
  Element* under = l.d.element({"under"});
  EXPECT_FALSE(context_modal_contains(&l.d.ctx, under));
  EXPECT_FALSE(context_modal_contains(&l.d.ctx, nullptr));
  EXPECT_TRUE(context_modal_contains(&l.d.ctx, l.d.element({"dialog", "first"})));
}

// The root's children are reordered so that plain content comes first, then raised overlays, with
// tooltips last so they draw on top. A tooltip whose session progress is 0 is hidden. The menu is
// laid out over the whole viewport.
TEST(Overlays, Raised_Above_Content_Tooltips_On_Top) {
  Driver d;
  d.pass([&](Element* root) {
    auto* tip = element_make_in_scope<Overlay>(&d.ctx, root, "tip", {}, "Overlay");
    tip->tooltip = true;
    auto* menu = element_make_in_scope<Overlay>(&d.ctx, root, "menu", {}, "Overlay");
    Element* content = element_make_in_scope(&d.ctx, root, "content", {});
    d.ctx.overlay_draw = {tip, menu};
    d.ctx.overlay_sessions[tip->element.id] = {d.ctx.frame, 0, 1, true, true, false};
    d.ctx.overlays.push_back({menu->element.id});
    (void)content;
  });
  Element* root = d.ctx.root;
  EXPECT_EQ(root->children.head, d.element({"content"}));
  EXPECT_EQ(root->children.head->node.next, d.element({"menu"}));
  EXPECT_EQ(root->children.tail, d.element({"tip"}));
  EXPECT_TRUE(d.element({"tip"})->flags.has(Element_Flag::Hidden));
  EXPECT_EQ(d.ctx.overlay_sessions[d.id({"tip"})].progress, 0.0f);
  EXPECT_EQ(d.element({"menu"})->bounds, d.ctx.viewport);
}

// In a context menu, Up and Down move focus between its stops and wrap at either end. End and Home
// jump to the last and first stop. No key reaches a probe receiver.
TEST(Overlays, Context_Menu_Keys_Move_Focus) {
  Layered l;
  l.options.dismiss_outside = true;
  auto build = [&](Element* root) {
    l.build(root);
    reinterpret_cast<Overlay*>(l.d.element({"dialog"}))->context_menu = true;
  };
  l.d.pass(build);
  const int64_t first = l.d.id({"dialog", "first"}), second = l.d.id({"dialog", "second"});
  struct Step {
    Key k;
    int64_t want;
  } steps[] = {{Key::Up, second}, {Key::Up, first}, {Key::Down, second}, {Key::Down, first}, {Key::End, second},
               {Key::Home, first}};
  for (const Step& s : steps) {
    l.d.key(s.k);
    l.d.pass(build);
    EXPECT_EQ(l.d.ctx.focused_id, s.want);
  }
  EXPECT_EQ(l.d.take_log(), "");
}

// The action records the bound element's key, or "global" when called for a context binding with
// no element. It returns true to mark the key as handled.
bool take_action(Context*, Element* e, void* user) {
  static_cast<std::vector<std::string>*>(user)->push_back(e ? std::string(e->key) : "global");
  return true;
}
// The action records the call, then returns false so routing carries on past this binding.
bool decline_action(Context*, Element* e, void* user) {
  static_cast<std::vector<std::string>*>(user)->push_back("declined " + (e ? std::string(e->key) : "global"));
  return false;
}

// A text field inside a panel with bindings on both and a global one.
struct Routing {
  Driver d;
  std::vector<std::string> calls;
  bool field_accepts = true;
  bool field_takes = false;
  Shortcut_Action panel_action = take_action;
  // The panel binds K and Shift+K. The field's answers to text and key input are set per case
  // before each build.
  void build(Element* root) {
    Probe* panel = probe(root, "panel", {0, 400, 0, 400});
    element_bind_shortcut(&panel->element, {Key::K, {}}, panel_action, &calls);
    element_bind_shortcut(&panel->element, {Key::K, {Modifier::Shift}}, panel_action, &calls);
    Probe* field = probe(&panel->element, "field", {10, 200, 10, 40}, {Element_Flag::Tab_Stop});
    field->text_target = field_accepts;
    field->take_keys = field_takes;
  }
  void pass() {
    d.pass([&](Element* r) { build(r); });
  }
};

// A plain key goes first to a field that accepts text. If the field declines it, the panel's
// binding runs. Shift alone sends the key to bindings before the field. Bindings match exact
// modifiers only, so Ctrl+K reaches just the global one. A repeat skips bindings and bubbles from
// the field to the panel. A key with no binding bubbles the same way.
TEST(Keys, Routing_Order) {
  struct Case {
    const char* name;
    Key k;
    Modifiers m;
    bool repeat;
    bool accepts, takes;
    const char* log;
    std::vector<std::string> calls;
  } cases[] = {
      {"plain key: text field first", Key::K, {}, false, true, true, "key31 field", {}},
      {"declined by the field, bindings next", Key::K, {}, false, true, false, "key31 field", {"panel"}},
      {"shift alone: bindings before the field", Key::K, {Modifier::Shift}, false, true, true, "", {"panel"}},
      {"exact modifiers only", Key::K, {Modifier::Control}, false, false, false, "", {"global"}},
      {"repeat skips bindings", Key::K, {Modifier::Control}, true, false, false, "key31 field; key31 panel", {}},
      {"no binding: focused element bubbles", Key::J, {}, false, false, false, "key30 field; key30 panel", {}},
  };
  for (const Case& c : cases) {
    Routing r;
    r.field_accepts = c.accepts;
    r.field_takes = c.takes;
    // The global Ctrl+K binding is added before the first pass, alongside the panel bindings made
    // in each build.
    context_bind_shortcut(&r.d.ctx, {Key::K, {Modifier::Control}}, take_action, &r.calls);
    r.pass();
    r.d.ctx.focused_id = r.d.id({"panel", "field"});
    r.d.key(c.k, c.m, c.repeat);
    r.pass();
    EXPECT_EQ(r.d.take_log(), c.log) << c.name;
    EXPECT_EQ(r.calls, c.calls) << c.name;
  }
}

// The panel binding declines first, then the global one. The key then goes to the field and
// bubbles to the panel, and shortcut_handled stays false.
TEST(Keys, Declining_Action_Lets_The_Key_Go_On) {
  Routing r;
  r.panel_action = decline_action;
  r.field_accepts = false;
  context_bind_shortcut(&r.d.ctx, {Key::K, {}}, decline_action, &r.calls);
  r.pass();
  r.d.ctx.focused_id = r.d.id({"panel", "field"});
  r.d.key(Key::K);
  r.pass();
  EXPECT_EQ(r.calls, (std::vector<std::string>{"declined panel", "declined global"}));
  EXPECT_EQ(r.d.take_log(), "key31 field; key31 panel");
  EXPECT_FALSE(r.d.ctx.shortcut_handled);
}

// The panel binding handles K, so the next text event, "k", is dropped. The "x" after it is
// delivered. A handled shortcut also asks for another frame.
TEST(Keys, Handled_Shortcut_Drops_The_Next_Text_Once) {
  Routing r;
  r.field_accepts = false;
  r.pass();
  r.d.ctx.focused_id = r.d.id({"panel", "field"});
  r.d.key(Key::K);
  r.d.text("k");
  r.d.text("x");
  r.pass();
  EXPECT_EQ(r.d.take_log(), "text[x] field");
  EXPECT_TRUE(r.d.ctx.shortcut_handled);
  EXPECT_TRUE(context_needs_frame(&r.d.ctx));
}

// A binding on a disabled element is skipped, even when the focus sits inside that element.
TEST(Keys, Disabled_Scope_Skips_Bindings) {
  Driver d;
  std::vector<std::string> calls;
  auto build = [&](Element* root) {
    Probe* off = probe(root, "off", {0, 100, 0, 100}, {Element_Flag::Disabled});
    element_bind_shortcut(&off->element, {Key::K, {}}, take_action, &calls);
    probe(&off->element, "in", {0, 100, 0, 100}, {Element_Flag::Tab_Stop});
  };
  d.pass(build);
  d.ctx.focused_id = d.id({"off", "in"});
  d.key(Key::K);
  d.pass(build);
  EXPECT_TRUE(calls.empty());
}

// Control with Equal or Keypad_Add zooms in by 0.1, and Shift or Super may be held too, but Alt
// stops it. Repeats count. At 2.0 zooming in keeps the value yet still counts as handled, and the
// same holds at 0.7 for zooming out. Control+Zero resets to 1.0, while Zero without Control is not
// taken.
TEST(Keys, Zoom_Keys) {
  struct Case {
    float from;
    Key k;
    Modifiers m;
    bool repeat;
    float want;
    bool taken;
  } cases[] = {
      {1.0f, Key::Equal, {Modifier::Control, Modifier::Shift}, false, 1.1f, true},
      {1.0f, Key::Equal, {Modifier::Control, Modifier::Alt}, false, 1.0f, false},
      {1.0f, Key::Keypad_Add, {Modifier::Control}, true, 1.1f, true},
      {2.0f, Key::Equal, {Modifier::Control}, false, 2.0f, true},
      {1.5f, Key::Minus, {Modifier::Control, Modifier::Super}, false, 1.4f, true},
      {0.7f, Key::Keypad_Subtract, {Modifier::Control}, false, 0.7f, true},
      {1.5f, Key::Zero, {Modifier::Control}, false, 1.0f, true},
      {1.5f, Key::Zero, {}, false, 1.5f, false},
  };
  for (const Case& c : cases) {
    Driver d;
    d.ctx.zoom = c.from;
    d.pass(nullptr);
    d.key(c.k, c.m, c.repeat);
    d.pass(nullptr);
    EXPECT_FLOAT_EQ(d.ctx.zoom, c.want) << int(c.k) << " from " << c.from;
    EXPECT_EQ(d.ctx.shortcut_handled, c.taken) << int(c.k) << " from " << c.from;
  }
}

// Text typed with nothing focused is dropped. Once the field is focused, it receives the text and
// then the composition with its start and length, in queue order.
TEST(Text, Typed_Text_And_Composition_Go_To_The_Focused_Element_Only) {
  Routing r;
  r.pass();
  r.d.text("lost");
  r.pass();
  EXPECT_EQ(r.d.take_log(), "");
  r.d.ctx.focused_id = r.d.id({"panel", "field"});
  r.d.text("ab");
  r.d.composition("\xE3\x81\x8B", 1, 1);
  r.pass();
  EXPECT_EQ(r.d.take_log(), "text[ab] field; comp[\xE3\x81\x8B,1,1] field");
}

// Hover is rechecked on each pass even when the pointer stays still. When b moves to x 100..150,
// the pointer at 20 leaves it and a new frame is requested. After leave there is no pointer, so b
// coming back under 20, 20 is not hovered.
TEST(Hover, Follows_Elements_That_Move_Under_A_Still_Pointer) {
  Driver d;
  int64_t left = 0;
  auto build = [&](Element* root) { probe(root, "b", {left, left + 50, 0, 50}); };
  d.move(20, 20);
  d.pass(build);
  EXPECT_EQ(d.ctx.hovered_id, d.id({"b"}));
  left = 100;
  d.pass(build);
  EXPECT_EQ(d.ctx.hovered_id, 0);
  EXPECT_TRUE(d.ctx.frame_requested);
  d.leave();
  left = 0;
  d.pass(build);
  EXPECT_EQ(d.ctx.hovered_id, 0);
}

// After one 0.05 s step the hover level is 0.6 in Normal, half of that in Slow and 1.5 times it in
// Fast. Off jumps straight to 1, and a 1 s step reaches the cap of 1.
TEST(Fades, Levels_Move_At_The_Theme_Speed) {
  struct Case {
    Motion_Mode mode;
    float step;
    float want;
  } cases[] = {{Motion_Mode::Normal, 0.05f, 0.6f}, {Motion_Mode::Slow, 0.05f, 0.3f}, {Motion_Mode::Fast, 0.05f, 0.9f},
               {Motion_Mode::Off, 0.05f, 1.0f}, {Motion_Mode::Normal, 1.0f, 1.0f}};
  for (const Case& c : cases) {
    Driver d;
    d.ctx.motion_mode = c.mode;
    d.move(10, 10);
    d.pass([&](Element* root) { probe(root, "b", {0, 50, 0, 50}); }, c.step);
    EXPECT_NEAR(d.state(d.id({"b"}))->hover_t, c.want, 1e-6) << int(c.mode);
  }
}

}  // namespace

namespace {

// The scroll session is set on every build: a 100-pixel-high viewport over 1000 pixels of content.
// Tab focuses `low` at y 300..330, and the view scrolls until its bottom edge meets the
// viewport's, giving 330 − 100 = 230. A nonzero overlay_t shows the scroll overlay fading in.
TEST(Focus, Tab_Brings_The_Focused_Element_Into_View) {
  Driver d;
  const int64_t view = d.id({"view"});
  auto build = [&](Element* root) {
    auto* v = element_make_in_scope<Scroll_View>(&d.ctx, root, "view", {}, "Scroll_View");
    Scroll_Session* s = context_scroll_session(&d.ctx, view);
    s->viewport = Rect{0, 200, 0, 100};
    s->content_width = 200;
    s->content_height = 1000;
    probe(&v->element, "low", {0, 200, 300, 330}, {Element_Flag::Tab_Stop});
  };
  d.pass(build);
  d.key(Key::Tab);
  d.pass(build);
  EXPECT_EQ(d.ctx.focused_id, d.id({"view", "low"}));
  EXPECT_EQ(d.ctx.scroll_sessions[view]->target_y, 230.0);
  EXPECT_EQ(d.ctx.scroll_sessions[view]->overlay_t > 0, true);
}

TEST(Frame_Cycle, Virtual_Rows_Holding_Focus_Are_Remembered) {
  Driver d;
  auto build = [&](Element* root) {
    auto* list = element_make_in_scope<Virtual_List>(&d.ctx, root, "list", {}, "Virtual_List");
    list->row_height = 20;
    list->element.control.layout = virtual_list_layout;
    auto* row = element_make_in_scope<Virtual_Row>(&d.ctx, &list->element, "row-3", {}, "Virtual_Row");
    row->index = 3;
    element_make_in_scope(&d.ctx, &row->element, "cell", {Element_Flag::Tab_Stop});
  };
  d.pass(build);
  // Row index 3 at 20 pixels a row gives top 60 and bottom 80, across the full 800-pixel width.
  EXPECT_EQ(d.element({"list", "row-3"})->bounds, (Rect{0, 800, 60, 80}));
  d.ctx.focused_id = d.id({"list", "row-3", "cell"});
  // With focus inside the row's cell, the second pass records the list and row ids in keepalive
  // slot 1, and slot 0 stays empty.
  d.pass(build);
  EXPECT_EQ(d.ctx.virtual_keepalive[1].list_id, d.id({"list"}));
  EXPECT_EQ(d.ctx.virtual_keepalive[1].row_id, d.id({"list", "row-3"}));
  EXPECT_EQ(d.ctx.virtual_keepalive[0].list_id, 0);
}

// The move and the key make 2 input events, and the one named element makes 1 retained state.
// Advancing the clock by 0.003 s between begin and dispatch is measured as 3 ms of UI time for
// frame 1.
TEST(Frame_Cycle, Debug_Statistics_Are_Stamped) {
  Driver d;
  d.move(1, 1);
  d.key(Key::A);
  d.begin();
  element_make_in_scope(&d.ctx, d.ctx.root, "x", {});
  d.advance(0.003);
  d.dispatch();
  EXPECT_EQ(d.ctx.debug.last.frame, 1);
  EXPECT_EQ(d.ctx.debug.last.input_events, 2);
  EXPECT_EQ(d.ctx.debug.last.retained_states, 1);
  EXPECT_FLOAT_EQ(d.ctx.debug.last.ui_ms, 3.0f);
}

}  // namespace
