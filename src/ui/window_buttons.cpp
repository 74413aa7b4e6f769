/*
 * Builds and runs the three drawn window buttons. window_buttons_make creates a group with
 * minimize, maximize and close children, in that order, and installs the receivers below. The
 * group's layout places each child in a 46-wide column and writes every rectangle into
 * window_chrome.bounds by kind. A click passes the button's kind to the chrome's command callback.
 * Painting and inspection read window_chrome.maximized to choose between maximize and restore.
 */
#include "ui/window_buttons.h"

#include <algorithm>

#include "ui/paint.h"
#include "ui/widget.h"

namespace ui {

namespace {

Window_Buttons* as_group(Element* e) { return reinterpret_cast<Window_Buttons*>(e); }
Window_Button* as_button(Element* e) { return reinterpret_cast<Window_Button*>(e); }

int64_t group_get_width(Element*) { return window_buttons_width; }
int64_t group_get_height(Element* e) { return as_group(e)->height; }

void group_layout(Element* e) {
  const Rect b = e->bounds;
  // The row is right-aligned: with bounds 0..1000, x is 862 and the columns are 862..908, 908..954
  // and 954..1000; bounds narrower than 138 start the row at the left edge.
  const int64_t x = std::max(b.r - window_buttons_width, b.l);
  // The buttons take the group's height from the top but never reach below its bounds.
  const int64_t bottom = std::min(b.b, b.t + as_group(e)->height);
  int64_t i = 0;
  for (Element* c = e->children.head; c; c = c->node.next, ++i) {
    // Position comes from child order, not kind, so the creation order in window_buttons_make
    // decides left to right.
    const Rect r{x + window_button_width * i, x + window_button_width * (i + 1), b.t, bottom};
    element_arrange(c, r);
    e->ctx->window_chrome.bounds[int(as_button(c)->kind)] = r;
  }
}

// The buttons only, first to last: the group itself is never hit.
Element* group_find(Element* e, int64_t x, int64_t y) {
  for (Element* c = e->children.head; c; c = c->node.next)
    if (Element* hit = element_at_point(c, x, y)) return hit;
  return nullptr;
}

void button_clicked(Element* e) {
  Window_Chrome& chrome = e->ctx->window_chrome;
  // A chrome without a command callback turns the click into a no-op.
  if (chrome.command) chrome.command(chrome.user_data, as_button(e)->kind);
}

void button_paint(Element* e, const Painter& p) {
  const Theme& t = e->ctx->theme;
  const Window_Button_Kind kind = as_button(e)->kind;
  const float hover = e->state ? e->state->hover_t : 0;
  const float press = e->state ? e->state->press_t : 0;
  Color background, glyph;
  if (kind == Window_Button_Kind::Close) {
    // Pressing dims the close background: press 1 gives 255 * 0.8 = 204.
    const uint32_t alpha = uint32_t(std::clamp(1 - 0.2f * press, 0.0f, 1.0f) * 255.0f);
    background = with_alpha(t.danger_solid, alpha);
    glyph = color_mix(t.text_hi, t.danger_text, level_clamp(hover));
  } else {
    background = color_mix(t.bg_hover, t.bg_active, level_clamp(press));
    glyph = t.text_hi;
  }
  const Rect b = e->bounds;
  if (hover > 0 && !rect_empty(b)) {
    // The background fades in with hover, scaled by its own alpha: hover 0.5 over alpha 204 gives
    // 102; with no hover nothing is filled.
    const uint32_t alpha = uint32_t(std::clamp(hover * float(background >> 24) / 255.0f, 0.0f, 1.0f) * 255.0f);
    if (alpha != 0) paint_fill(p, b, with_alpha(background, alpha), 0);
  }
  const float cx = float((b.l + b.r) / 2) + 0.5f, cy = float((b.t + b.b) / 2) + 0.5f;
  using renderer::Vec2;
  switch (kind) {
    case Window_Button_Kind::Minimize: paint_line(p, {cx - 5, cy}, {cx + 5, cy}, 1, glyph); break;
    case Window_Button_Kind::Maximize:
      // Not maximized: one 10 by 10 square. Maximized: a closed 8 by 8 front square plus an open
      // outline of the rear window's top and right edges.
      if (!e->ctx->window_chrome.maximized) {
        const Vec2 square[] = {{cx - 5, cy - 5}, {cx + 5, cy - 5}, {cx + 5, cy + 5}, {cx - 5, cy + 5}};
        paint_polyline(p, square, 1, glyph, true);
      } else {
        const Vec2 front[] = {{cx - 5, cy - 3}, {cx + 3, cy - 3}, {cx + 3, cy + 5}, {cx - 5, cy + 5}};
        const Vec2 behind[] = {{cx - 3, cy - 3}, {cx - 3, cy - 5}, {cx + 5, cy - 5}, {cx + 5, cy + 3}, {cx + 3, cy + 3}};
        paint_polyline(p, front, 1, glyph, true);
        paint_polyline(p, behind, 1, glyph, false);
      }
      break;
    case Window_Button_Kind::Close:
      paint_line(p, {cx - 5, cy - 5}, {cx + 5, cy + 5}, 1, glyph);
      paint_line(p, {cx + 5, cy - 5}, {cx - 5, cy + 5}, 1, glyph);
      break;
  }
}

void button_inspect(Element* e, Inspect_Properties* out) {
  out->role = "button";
  out->activatable = true;
  switch (as_button(e)->kind) {
    case Window_Button_Kind::Minimize: out->name = "Minimize"; break;
    // The name follows the chrome's state, so it matches the glyph button_paint draws.
    case Window_Button_Kind::Maximize: out->name = e->ctx->window_chrome.maximized ? "Restore" : "Maximize"; break;
    case Window_Button_Kind::Close: out->name = "Close"; break;
  }
}

}  // namespace

Window_Buttons* window_buttons_make(Element* parent, std::string_view key, int64_t height) {
  static constexpr Control_Receiver group_control = [] {
    Control_Receiver c;
    c.get_width = group_get_width;
    c.get_height = group_get_height;
    c.layout = group_layout;
    c.find_by_point = group_find;
    return c;
  }();
  static constexpr Input_Receiver button_input = [] {
    Input_Receiver i;
    i.mouse_down = receiver_press_left;
    i.clicked = button_clicked;
    return i;
  }();
  static constexpr Control_Receiver button_control = [] {
    Control_Receiver c;
    c.paint = button_paint;
    c.inspect = button_inspect;
    return c;
  }();
  Context* ctx = parent->ctx;
  if (!ctx->window_chrome.buttons || ctx->window_chrome.buttons_in_top_bar) return nullptr;
  Window_Buttons* group = element_make_in_scope<Window_Buttons>(ctx, parent, key, {}, "Window_Buttons");
  group->height = height;
  // The group has no paint receiver; only the buttons draw.
  group->element.control = group_control;
  static constexpr struct {
    std::string_view key;
    Window_Button_Kind kind;
  } buttons[] = {{"minimize", Window_Button_Kind::Minimize},
                 {"maximize", Window_Button_Kind::Maximize},
                 {"close", Window_Button_Kind::Close}};
  for (const auto& b : buttons) {
    Window_Button* button = element_make_in_scope<Window_Button>(ctx, &group->element, b.key, {}, "Window_Button");
    button->kind = b.kind;
    // Only mouse press and click are set, with no key_down, so unlike activate_input these buttons
    // cannot be activated from the keyboard.
    button->element.input = button_input;
    button->element.control = button_control;
  }
  return group;
}

}  // namespace ui
