/*
 * Builds three clickable elements: Button, Link and Checkbox. Each make function creates the
 * element in the parent's scope, stores the label and installs receiver tables. These tables are
 * static constexpr, so every instance of a kind shares one table. The link and the checkbox report
 * back through event_take with their own id in the same call. A checkbox writes through the
 * caller's bool pointer and announces the change with a Toggled event.
 */
#include "ui/button.h"

#include <algorithm>

#include "renderer/command.h"
#include "ui/context.h"
#include "ui/paint.h"
#include "ui/widget.h"

namespace ui {

namespace {

Button* as_button(Element* e) { return reinterpret_cast<Button*>(e); }
Link* as_link(Element* e) { return reinterpret_cast<Link*>(e); }
Checkbox* as_checkbox(Element* e) { return reinterpret_cast<Checkbox*>(e); }

// The value is clamped to 0..1 before scaling, and the result is truncated, so 0.75 gives 191.
inline uint32_t alpha_byte(float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f); }

// Draws the 2-pixel keyboard ring inside `r` when the element shows one.
void paint_inner_ring(const Painter& p, const Element* e, Rect r, int64_t radius) {
  if (!element_shows_focus_ring(e)) return;
  paint_outline(p, rect_inset(r, 2), 2, p.theme->focus_ring, std::max<int64_t>(radius - 2, 0));
}

// ---- Button ----

struct Variant_Colors {
  Color base, hover, border, border_hover, top, text;
  bool gradient;
};

// Primary and Danger draw a gradient whose top colour is 55% of the way from solid to hover. Ghost
// and Default draw flat with no top colour, and any unlisted variant falls to Default.
Variant_Colors variant_colors(const Theme& t, Button_Variant v) {
  switch (v) {
    case Button_Variant::Primary:
      return {t.accent_solid, t.accent_hover, t.accent_hover, t.accent_solid,
              color_mix(t.accent_solid, t.accent_hover, 0.55f), t.accent_text, true};
    case Button_Variant::Ghost:
      return {t.bg_app, t.bg_hover, t.border_ui, t.border_hover, 0, t.text_low, false};
    case Button_Variant::Danger:
      return {t.danger_solid, t.danger_hover, t.danger_hover, t.danger_solid,
              color_mix(t.danger_solid, t.danger_hover, 0.55f), t.danger_text, true};
    case Button_Variant::Default:
    default: return {t.bg_ui, t.bg_hover, t.border_ui, t.border_hover, 0, t.text_hi, false};
  }
}

int64_t button_get_width(Element* e) {
  const Theme& t = e->ctx->theme;
  return text_measure(e->ctx, Text_Style::Body, as_button(e)->label, true).w + 2 * t.padding[Spacing_Size::LG];
}

int64_t button_get_height(Element* e) {
  const Theme& t = e->ctx->theme;
  // The height measures "Ag", not the label, so every button has the same height whatever its
  // text, and never less than 28.
  return std::max<int64_t>(text_measure(e->ctx, Text_Style::Body, "Ag", true).h + 2 * t.padding[Spacing_Size::SM], 28);
}

void button_paint(Element* e, const Painter& p) {
  Button* b = as_button(e);
  const Theme& t = e->ctx->theme;
  const Rect r = e->bounds;
  const int64_t radius = t.radius[Spacing_Size::MD];
  const float hover = hover_level(e), press = press_level(e);
  Variant_Colors v = variant_colors(t, b->variant);
  // Hover blends base toward hover first, and press then blends that result toward bg_active, so a
  // pressed button shows the press colour even while hovered.
  Color fill = color_mix(color_mix(v.base, v.hover, hover), t.bg_active, press);
  Color border = color_mix(v.border, v.border_hover, hover);
  Color text = v.text;
  bool gradient = v.gradient;
  // A disabled button replaces every variant colour and also turns off the gradient.
  if (element_paints_disabled(e)) {
    fill = t.bg_subtle;
    border = t.border_subtle;
    text = t.text_low;
    gradient = false;
  }
  if (!gradient) {
    paint_fill(p, r, fill, radius);
  } else {
    const Color top = color_mix(color_mix(v.top, v.hover, hover), t.bg_active, press);
    // No gradient command is sent for an empty rectangle or when both ends are invisible.
    if (!rect_empty(r) && (!color_invisible(top) || !color_invisible(fill))) {
      paint_clip(p, r);
      renderer::Command c;
      c.kind = renderer::Command_Kind::Linear_Gradient;
      c.x = r.l;
      c.y = r.t;
      c.width = r.r - r.l;
      c.height = r.b - r.t;
      // The end point (l, b) sits straight below the start (l, t), so the gradient runs
      // vertically: the top colour at the top edge and the fill at the bottom.
      c.x2 = r.l;
      c.y2 = r.b;
      // The radius is kept between 0 and half the shorter side; a 30×20 button with radius 12 gets
      // 10.
      c.radius = std::min(std::max<int64_t>(radius, 0), std::min(c.width, c.height) / 2);
      c.primary_color = top;
      c.secondary_color = fill;
      renderer::prepared_append(p.frame, c);
    }
  }
  // The border and focus ring are drawn after the fill so they sit on top of it.
  paint_outline(p, r, 1, border, radius);
  paint_inner_ring(p, e, r, radius);
  const Size s = text_measure(e->ctx, Text_Style::Body, b->label, true);
  // The label is centred with integer division, so an odd leftover pixel goes to the right and
  // bottom.
  paint_text_at(p, Text_Style::Body, b->label, r.l + (r.r - r.l - s.w) / 2, r.t + (r.b - r.t - s.h) / 2, text, true);
}

void button_inspect(Element* e, Inspect_Properties* out) {
  out->role = "button";
  out->name = as_button(e)->label;
  out->activatable = true;
}

// ---- Link ----

Size link_size(Element* e) { return text_measure(e->ctx, Text_Style::Body, as_link(e)->label, false); }
int64_t link_get_width(Element* e) { return link_size(e).w; }
int64_t link_get_height(Element* e) { return link_size(e).h; }

void link_paint(Element* e, const Painter& p) {
  Link* l = as_link(e);
  const Theme& t = e->ctx->theme;
  // A link shows the hover accent only while it is the active element; an id of 0 never matches.
  const Color color = e->id != 0 && e->ctx->active_id == e->id ? t.accent_hover : t.accent_solid;
  paint_text_at(p, Text_Style::Body, l->label, e->bounds.l, e->bounds.t, color, false);
  // A 1-pixel underline on hover; the 2-pixel ring colour for keyboard focus.
  const bool ring = element_shows_focus_ring(e);
  if (!ring && !element_is_hovered(e)) return;
  const int64_t h = ring ? 2 : 1;
  // The underline or ring bar is only as wide as the label, sits on the bottom edge of the bounds
  // and is 1 or 2 pixels thick.
  const Rect line{e->bounds.l, e->bounds.l + link_size(e).w, e->bounds.b - h, e->bounds.b};
  paint_fill(p, line, ring ? t.focus_ring : color, 0);
}

void link_inspect(Element* e, Inspect_Properties* out) {
  out->role = "link";
  out->name = as_link(e)->label;
  out->activatable = true;
}

// ---- Checkbox ----

int64_t checkbox_get_width(Element* e) {
  Checkbox* c = as_checkbox(e);
  // Without a label the width is just the box; otherwise it adds the SM gap and the label width.
  if (c->label.empty()) return checkbox_box_size;
  return checkbox_box_size + e->ctx->theme.gap[Spacing_Size::SM] + text_measure(e->ctx, Text_Style::Body, c->label, false).w;
}

int64_t checkbox_get_height(Element* e) {
  const Theme& t = e->ctx->theme;
  const int64_t label = text_measure(e->ctx, Text_Style::Body, as_checkbox(e)->label, false).h;
  const int64_t ag = text_measure(e->ctx, Text_Style::Body, "Ag", true).h + 2 * t.padding[Spacing_Size::SM];
  // The checkbox uses the same 28 floor and "Ag" line height as a button, so the two line up in a
  // row.
  return std::max<int64_t>({label, ag, 28});
}

void checkbox_clicked(Element* e) { checkbox_toggle(e); }

// Space and Enter toggle the box; returning false for any other key leaves it unhandled.
bool checkbox_key_down(Element* e, Key key) {
  if (key != Key::Space && key != Key::Enter) return false;
  checkbox_toggle(e);
  return true;
}

void checkbox_paint(Element* e, const Painter& p) {
  Checkbox* cb = as_checkbox(e);
  const Theme& t = e->ctx->theme;
  const int64_t x = e->bounds.l;
  // The box is centred vertically within the bounds.
  const int64_t y = e->bounds.t + (e->bounds.b - e->bounds.t - checkbox_box_size) / 2;
  const Rect box{x, x + checkbox_box_size, y, y + checkbox_box_size};
  const int64_t radius = t.radius[Spacing_Size::SM];
  // An element without state draws no hover glow or press, and its focus alpha defaults to 191.
  const float hover_t = e->state ? e->state->hover_t : 0;
  const float hover = hover_level(e);
  // Press counts at half strength, so a press_t of 1 darkens only halfway toward bg_active.
  const float press = e->state ? level_clamp(e->state->press_t * 0.5f) : 0;
  // The focus ring's alpha follows focus_t but never drops below 0.75, so it stays between 191 and
  // 255.
  const uint32_t focus_alpha = e->state ? alpha_byte(std::clamp(e->state->focus_t, 0.75f, 1.0f)) : 191;
  // A missing bool pointer paints as unchecked.
  const bool checked = cb->checked && *cb->checked;
  const bool disabled = element_paints_disabled(e);

  Color fill = checked ? t.accent_solid : t.bg_ui;
  Color border = checked ? t.accent_solid : t.border_ui;
  const Color glow = checked ? t.accent_hover : t.border_hover;
  border = color_mix(border, glow, hover);
  fill = color_mix(fill, t.bg_active, press);
  if (disabled) {
    fill = t.bg_subtle;
    border = t.border_subtle;
  }
  paint_fill(p, box, fill, radius);
  paint_outline(p, box, 1, border, radius);

  if (hover_t > 0 && !disabled) paint_hover_glow(p, x, y, checkbox_box_size, glow, hover_t);

  if (checked) {
    const float fx = float(x), fy = float(y);
    // The three points of the check mark are fixed offsets from the box's top-left corner.
    const renderer::Vec2 mark[] = {{fx + 4.5f, fy + 9.5f}, {fx + 8, fy + 13}, {fx + 13.5f, fy + 5}};
    paint_polyline(p, mark, 1.8f, disabled ? t.text_low : t.accent_text, false);
  }

  // The ring rectangle reaches 2 pixels above and left of the box and 20 pixels past its origin,
  // with a radius 2 larger than the box's.
  if (element_shows_focus_ring(e))
    paint_outline(p, Rect{x - 2, x + 20, y - 2, y + 20}, 2, with_alpha(t.focus_ring, focus_alpha), radius + 2);

  // The label starts after the box and the SM gap, anchored at the vertical middle of the bounds.
  if (!cb->label.empty())
    paint_styled_text(p, e->ctx, Text_Style::Body, cb->label, x + checkbox_box_size + t.gap[Spacing_Size::SM],
                      e->bounds.t + (e->bounds.b - e->bounds.t) / 2, disabled ? t.text_low : t.text_hi, false);
}

void checkbox_inspect(Element* e, Inspect_Properties* out) {
  Checkbox* c = as_checkbox(e);
  out->role = "checkbox";
  out->name = c->label;
  out->checked = c->checked && *c->checked;
  out->has_checked = true;
  out->activatable = true;
}

}  // namespace

void checkbox_toggle(Element* e) {
  Checkbox* c = as_checkbox(e);
  // Without a bound bool, a toggle changes nothing and emits no event.
  if (!c->checked) return;
  *c->checked = !*c->checked;
  // The event carries the new value under the element's id, which is what checkbox_make's
  // event_take looks for.
  Frame_Event ev;
  ev.id = e->id;
  ev.kind = Frame_Event_Kind::Toggled;
  ev.value = *c->checked;
  context_emit(e->ctx, ev);
}

Button* button_make(Element* parent, std::string_view key, std::string_view label, Button_Variant variant) {
  static constexpr Control_Receiver control = [] {
    Control_Receiver c;
    c.get_width = button_get_width;
    c.get_height = button_get_height;
    c.paint = button_paint;
    c.get_cursor = receiver_cursor_hand;
    c.inspect = button_inspect;
    return c;
  }();
  // The Tab_Stop flag lets keyboard focus reach the button; activation input comes from the shared
  // activate_input.
  Button* b = element_make_in_scope<Button>(parent->ctx, parent, key, {Element_Flag::Tab_Stop}, "Button");
  b->label = label;
  b->variant = variant;
  b->element.input = activate_input;
  b->element.control = control;
  return b;
}

bool link_make(Element* parent, std::string_view key, std::string_view label) {
  static constexpr Control_Receiver control = [] {
    Control_Receiver c;
    c.get_width = link_get_width;
    c.get_height = link_get_height;
    c.paint = link_paint;
    c.get_cursor = receiver_cursor_hand;
    c.inspect = link_inspect;
    return c;
  }();
  Link* l = element_make_in_scope<Link>(parent->ctx, parent, key, {Element_Flag::Tab_Stop}, "Link");
  l->label = label;
  l->element.input = activate_input;
  l->element.control = control;
  // The return value is what event_take reports for an Activated event under this link's id.
  return event_take(parent->ctx, l->element.id, Frame_Event_Kind::Activated);
}

bool checkbox_make(Element* parent, std::string_view key, std::string_view label, bool* checked) {
  // The checkbox has its own input table: a left press arms it, and a click or Space or Enter
  // toggles it.
  static constexpr Input_Receiver input = [] {
    Input_Receiver i;
    i.mouse_down = receiver_press_left;
    i.clicked = checkbox_clicked;
    i.key_down = checkbox_key_down;
    return i;
  }();
  static constexpr Control_Receiver control = [] {
    Control_Receiver c;
    c.get_width = checkbox_get_width;
    c.get_height = checkbox_get_height;
    c.paint = checkbox_paint;
    c.get_cursor = receiver_cursor_hand;
    c.inspect = checkbox_inspect;
    return c;
  }();
  Checkbox* c = element_make_in_scope<Checkbox>(parent->ctx, parent, key, {Element_Flag::Tab_Stop}, "Checkbox");
  c->label = label;
  c->checked = checked;
  c->element.input = input;
  c->element.control = control;
  // The return value is what event_take reports for a Toggled event under this checkbox's id.
  return event_take(parent->ctx, c->element.id, Frame_Event_Kind::Toggled);
}

}  // namespace ui
