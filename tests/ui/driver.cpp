/*
 * Drives the ui context headlessly for tests: a Driver owns a renderer context, a ui context and a
 * renderer frame, queues synthetic input events, and runs passes that begin a frame with the
 * queued events, call a build function and dispatch. Time comes from the driver's now_ns field, so
 * tests control animations by setting it. Probes are test elements whose input handlers log each
 * call as "what key" into the active driver's log, with switches for whether they take the event,
 * and whose layout either pins them to a fixed rect or passes their bounds to each child.
 */
#include "driver.h"

#include <memory>

#include "renderer/embedded_fonts.h"

namespace ui_test {

namespace {

// The driver whose log receives probe calls: set by each constructor and each begin, cleared by
// the destructor only if it still points at that driver.
Driver* active = nullptr;

int64_t driver_clock(void* user) { return static_cast<Driver*>(user)->now_ns; }

void log_line(const ui::Element* e, const std::string& what) {
  if (active) active->log.push_back(what + " " + std::string(e->key));
}

// Probes are created by element_make_in_scope<Probe>, and the handlers below turn the element they
// receive back into its Probe this way.
Probe* as_probe(ui::Element* e) { return reinterpret_cast<Probe*>(e); }

bool probe_moved(ui::Element* e, int64_t x, int64_t y) {
  log_line(e, "move");
  (void)x;
  (void)y;
  return as_probe(e)->take_move;
}
bool probe_down(ui::Element* e, ui::Mouse_Button b) {
  log_line(e, "down");
  // Only a left press is taken, and only while accept_down is set; every press is logged either
  // way.
  return as_probe(e)->accept_down && b == ui::Mouse_Button::Left;
}
bool probe_up(ui::Element* e, ui::Mouse_Button b) {
  // The button is logged as its number and every release counts as handled.
  log_line(e, "up" + std::to_string(int(b)));
  return true;
}
bool probe_wheel(ui::Element* e, float, float) {
  log_line(e, "wheel");
  return as_probe(e)->take_wheel;
}
void probe_clicked(ui::Element* e) { log_line(e, "click"); }
void probe_double(ui::Element* e) { log_line(e, "double"); }
bool probe_key(ui::Element* e, ui::Key k) {
  log_line(e, "key" + std::to_string(int(k)));
  return as_probe(e)->take_keys;
}
void probe_text(ui::Element* e, std::string_view t) { log_line(e, "text[" + std::string(t) + "]"); }
void probe_composition(ui::Element* e, std::string_view t, int64_t s, int64_t l) {
  log_line(e, "comp[" + std::string(t) + "," + std::to_string(s) + "," + std::to_string(l) + "]");
}
ui::Text_Input_Target probe_target(ui::Element* e) {
  ui::Text_Input_Target t;
  t.accepting = as_probe(e)->text_target;
  t.caret = e->bounds;
  return t;
}

void probe_layout(ui::Element* e) {
  Probe* p = as_probe(e);
  // When a fixed rect is set and the bounds differ, the probe arranges itself there and returns;
  // children are placed in a call where the bounds already match.
  if (!ui::rect_empty(p->at) && e->bounds != p->at) {
    ui::element_arrange(e, p->at);
    return;
  }
  // Without a fixed rect, every child is arranged over the probe's whole bounds.
  for (ui::Element* c = e->children.head; c; c = c->node.next) ui::element_arrange(c, e->bounds);
}

}  // namespace

bool renderer_load(renderer::Context* r) { return renderer::context_init(r, renderer::embedded_font_options()); }

Driver::Driver(ui::Rect vp) : viewport(vp) {
  // The result is kept in fonts so tests that need real text can assert it.
  fonts = renderer_load(&renderer);
  ui::context_init(&ctx, &renderer);
  // The context reads time through this clock, which returns the driver's now_ns.
  ctx.clock = ui::Clock{driver_clock, this};
  active = this;
}

Driver::~Driver() {
  ui::context_destroy(&ctx);
  renderer::frame_destroy(&frame);
  if (active == this) active = nullptr;
}

ui::Element* Driver::begin(float step) {
  active = this;
  ui::Element* root = ui::context_begin_frame(&ctx, viewport, pending, step);
  // The context has taken the queued events, so they are cleared to deliver each event only once.
  pending.clear();
  return root;
}

void Driver::dispatch() { ui::context_dispatch(&ctx); }

ui::Element* Driver::pass(const Build& build, float step) {
  ui::Element* root = begin(step);
  // An empty build function is allowed; the context still builds its own elements and dispatches.
  if (build) build(root);
  dispatch();
  return root;
}

const std::vector<renderer::Command>& Driver::paint() {
  // Clears the last paint's output and resets clip, alpha, offset and rotation to the full
  // viewport, so each paint starts from the same state.
  frame.prepared.commands.clear();
  frame.prepared.path_points.clear();
  frame.clip_x = viewport.l;
  frame.clip_y = viewport.t;
  frame.clip_w = viewport.r - viewport.l;
  frame.clip_h = viewport.b - viewport.t;
  frame.alpha = 1;
  frame.offset_x = frame.offset_y = 0;
  frame.rotation = 0;
  ui::context_paint(&ctx, &frame);
  return frame.prepared.commands;
}

namespace {
ui::Input_Event pointer(ui::Input_Event_Kind kind, int64_t x, int64_t y, ui::Modifiers m) {
  ui::Input_Event ev;
  ev.kind = kind;
  ev.position = {x, y};
  ev.modifiers = m;
  return ev;
}
}  // namespace

void Driver::move(int64_t x, int64_t y, ui::Modifiers m) { queue(pointer(ui::Input_Event_Kind::Pointer_Move, x, y, m)); }

void Driver::press(int64_t x, int64_t y, ui::Mouse_Button b, ui::Modifiers m) {
  ui::Input_Event ev = pointer(ui::Input_Event_Kind::Pointer_Down, x, y, m);
  ev.button = b;
  queue(ev);
}

void Driver::release(int64_t x, int64_t y, ui::Mouse_Button b, ui::Modifiers m) {
  ui::Input_Event ev = pointer(ui::Input_Event_Kind::Pointer_Up, x, y, m);
  ev.button = b;
  queue(ev);
}

void Driver::wheel(int64_t x, int64_t y, float dx, float dy) {
  ui::Input_Event ev = pointer(ui::Input_Event_Kind::Wheel, x, y, {});
  ev.delta_x = dx;
  ev.delta_y = dy;
  queue(ev);
}

void Driver::key(ui::Key k, ui::Modifiers m, bool repeat) {
  ui::Input_Event ev;
  ev.kind = ui::Input_Event_Kind::Key_Down;
  ev.key = k;
  ev.modifiers = m;
  ev.repeat = repeat;
  queue(ev);
}

void Driver::key_up(ui::Key k, ui::Modifiers m) {
  ui::Input_Event ev;
  ev.kind = ui::Input_Event_Kind::Key_Up;
  ev.key = k;
  ev.modifiers = m;
  queue(ev);
}

void Driver::text(std::string_view s) {
  ui::Input_Event ev;
  ev.kind = ui::Input_Event_Kind::Text_Input;
  ev.text = std::string(s);
  queue(ev);
}

void Driver::composition(std::string_view s, int64_t start, int64_t length) {
  ui::Input_Event ev;
  ev.kind = ui::Input_Event_Kind::Composition;
  ev.text = std::string(s);
  ev.start = start;
  ev.length = length;
  queue(ev);
}

// Leave and focus-lost events carry no position, so zeros are used.
void Driver::leave() { queue(pointer(ui::Input_Event_Kind::Pointer_Leave, 0, 0, {})); }
void Driver::focus_lost() { queue(pointer(ui::Input_Event_Kind::Focus_Lost, 0, 0, {})); }

int64_t Driver::id(std::initializer_list<std::string_view> path) const {
  int64_t scope = 0;
  // Derives the id by folding each key into the scope, starting from 0, so {"dlg", "content",
  // "two"} names the element keyed "two" inside "content" inside "dlg".
  for (std::string_view key : path) scope = ui::id_derive(scope, key);
  return scope;
}

ui::Element* Driver::element_below(const ui::Element* from, std::initializer_list<std::string_view> path) const {
  if (!from) return nullptr;
  int64_t scope = from->id;
  // Same derivation as id, but starting from the given element's id instead of 0.
  for (std::string_view key : path) scope = ui::id_derive(scope, key);
  return element(scope);
}

ui::Element_State* Driver::state(int64_t id) const {
  auto it = ctx.states.find(id);
  // Returns null when the context keeps no state for that id.
  return it == ctx.states.end() ? nullptr : it->second.get();
}

int Driver::count_events(int64_t id, ui::Frame_Event_Kind kind) const {
  int n = 0;
  for (const ui::Frame_Event& ev : ctx.events)
    if (ev.id == id && ev.kind == kind) ++n;
  return n;
}

std::string Driver::take_log() {
  std::string out;
  for (const std::string& line : log) {
    if (!out.empty()) out += "; ";
    out += line;
  }
  // The log is emptied so the next take_log returns only calls made after this one.
  log.clear();
  return out;
}

Probe* probe(ui::Element* parent, std::string_view key, ui::Rect at, ui::Element_Flags flags) {
  Probe* p = ui::element_make_in_scope<Probe>(parent->ctx, parent, key, flags, "Probe");
  p->at = at;
  // New probes take left presses by default; double clicks are wired only by probe_double_clicks.
  p->accept_down = true;
  ui::Element& e = p->element;
  e.input.mouse_moved = probe_moved;
  e.input.mouse_down = probe_down;
  e.input.mouse_up = probe_up;
  e.input.mouse_wheel = probe_wheel;
  e.input.clicked = probe_clicked;
  e.input.key_down = probe_key;
  e.input.text_input = probe_text;
  e.input.composition = probe_composition;
  e.control.layout = probe_layout;
  e.control.get_text_input_target = probe_target;
  return p;
}

void probe_double_clicks(Probe* p) { p->element.input.double_clicked = probe_double; }

}  // namespace ui_test
