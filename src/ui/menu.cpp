/*
 * Implements vertical menus, their rows, and context menus shown in popovers. A Menu stacks its
 * visible children at full inner width, measuring them through child_width and child_height_for. A
 * Menu_Item is a fixed-height row that paints its highlight, its label and a right-aligned detail,
 * and reports activation through activate_input. context_menu_make keeps a keyed popover across
 * passes, returns focus when it closes, and places a Menu-shaped record inside it.
 * context_menu_item adds rows and focuses the first row made before the session's focus is set.
 */
#include "ui/menu.h"

#include <algorithm>

#include "ui/context.h"
#include "ui/paint.h"
#include "ui/widget.h"

namespace ui {

namespace {

Menu* as_menu(Element* e) { return reinterpret_cast<Menu*>(e); }
Menu_Item* as_item(Element* e) { return reinterpret_cast<Menu_Item*>(e); }

// The padding is a theme index chosen per menu and applied on every side.
int64_t pad_of(Element* e) { return e->ctx->theme.padding[as_menu(e)->padding]; }

// Hidden children are skipped; `width` below 1 measures each child at its own width.
int64_t menu_measure(Element* e, int64_t width) {
  // Sums the heights of the visible children plus padding. With no usable width, each child is
  // measured at its own natural width, clamped to zero.
  int64_t total = 2 * pad_of(e);
  for (Element* c = e->children.head; c; c = c->node.next) {
    if (c->flags.has(Element_Flag::Hidden)) continue;
    total += child_height_for(c, width >= 1 ? width : std::max<int64_t>(child_width(c), 0));
  }
  return total;
}

int64_t menu_get_width(Element* e) {
  int64_t widest = 0;
  for (Element* c = e->children.head; c; c = c->node.next)
    if (!c->flags.has(Element_Flag::Hidden)) widest = std::max(widest, child_width(c));
  return widest + 2 * pad_of(e);
}

int64_t menu_get_height(Element* e) { return menu_measure(e, 0); }

int64_t menu_get_height_for_width(Element* e, int64_t w) {
  // A width too narrow for the padding falls back to natural widths: padding 8 and w 10 give inner
  // -6, so 0 is passed.
  const int64_t inner = w - 2 * pad_of(e);
  return menu_measure(e, w >= 1 && inner >= 1 ? inner : 0);
}

void menu_layout(Element* e) {
  const Rect inner = rect_inset(e->bounds, pad_of(e));
  // Each visible child is stacked top-down at the full inner width. A negative width from
  // oversized padding is clamped to zero.
  const int64_t w = std::max<int64_t>(inner.r - inner.l, 0);
  int64_t y = inner.t;
  for (Element* c = e->children.head; c; c = c->node.next) {
    if (c->flags.has(Element_Flag::Hidden)) continue;
    const int64_t h = child_height_for(c, w);
    element_arrange(c, Rect{inner.l, inner.r, y, y + h});
    y += h;
  }
}

// Shared by menu_make and by context menus, so both lay out the same way.
constexpr Control_Receiver menu_control = [] {
  Control_Receiver c;
  c.get_width = menu_get_width;
  c.get_height = menu_get_height;
  c.get_height_for_width = menu_get_height_for_width;
  c.layout = menu_layout;
  return c;
}();

int64_t item_get_width(Element* e) { return menu_item_width(e->ctx, as_item(e)->label, as_item(e)->detail); }
int64_t item_get_height(Element*) { return menu_item_height; }

void item_paint(Element* e, const Painter& p) {
  Menu_Item* item = as_item(e);
  const Theme& t = e->ctx->theme;
  const Rect r = e->bounds;
  const int64_t radius = t.radius[Spacing_Size::SM];
  // Hover and focus draw the same selection fill. The focus ring is drawn 2 pixels inside, with a
  // radius reduced to match.
  if (element_is_hovered(e) || element_is_focused(e)) paint_fill(p, r, t.selection_bg, radius);
  if (element_shows_focus_ring(e))
    paint_outline(p, rect_inset(r, 2), 2, t.focus_ring, std::max<int64_t>(radius - 2, 0));
  const int64_t pad = t.padding[Spacing_Size::MD];
  const Size label = text_measure(e->ctx, Text_Style::Body, item->label, false);
  // Label and detail share the label's vertical centre.
  const int64_t y = r.t + (r.b - r.t - label.h) / 2;
  paint_text_at(p, Text_Style::Body, item->label, r.l + pad, y, t.text_hi, false);
  if (!item->detail.empty()) {
    const int64_t w = text_measure(e->ctx, Text_Style::Body, item->detail, false).w;
    // The detail is right-aligned against the MD padding, in the low text colour.
    paint_text_at(p, Text_Style::Body, item->detail, r.r - w - pad, y, t.text_low, false);
  }
}

void item_inspect(Element* e, Inspect_Properties* out) {
  out->role = "menuitem";
  out->name = as_item(e)->label;
  out->activatable = true;
}

}  // namespace

int64_t menu_item_width(Context* ctx, std::string_view label, std::string_view detail) {
  const Theme& t = ctx->theme;
  int64_t w = text_measure(ctx, Text_Style::Body, label, false).w + 2 * t.padding[Spacing_Size::MD];
  // The width is the label plus MD padding on both sides, plus an XL gap and the detail when there
  // is one. item_paint uses the same padding.
  if (!detail.empty()) w += t.gap[Spacing_Size::XL] + text_measure(ctx, Text_Style::Body, detail, false).w;
  return w;
}

Menu* menu_make(Element* parent, std::string_view key, Spacing_Size padding) {
  Menu* m = element_make_in_scope<Menu>(parent->ctx, parent, key, {}, "Menu");
  m->padding = padding;
  m->element.control = menu_control;
  return m;
}

Menu_Item* menu_item_make(Element* parent, std::string_view key, std::string_view label, std::string_view detail) {
  static constexpr Control_Receiver control = [] {
    Control_Receiver c;
    c.get_width = item_get_width;
    c.get_height = item_get_height;
    c.paint = item_paint;
    c.get_cursor = receiver_cursor_hand;
    c.inspect = item_inspect;
    return c;
  }();
  Menu_Item* item = element_make_in_scope<Menu_Item>(parent->ctx, parent, key, {Element_Flag::Tab_Stop}, "Menu_Item");
  item->label = label;
  item->detail = detail;
  item->element.input = activate_input;
  item->element.control = control;
  return item;
}

bool context_menu_make(Context* ctx, std::string_view key, Point point, Size size, bool open, Context_Menu** menu) {
  *menu = nullptr;
  // The previous session is read before popover_make. It records whether the menu showed last pass
  // and which element had focus before it opened.
  const Overlay_Session* before = overlay_session_find(ctx, element_id_for(ctx->root, key));
  const bool was_visible = before && before->visible;
  const int64_t focus_return = before ? before->focus_return : 0;

  Popover_Placement placement;
  // The anchor is a 1-by-1 rectangle at the point, so the popover opens directly below it.
  placement.anchor = Rect{point.x, point.x + 1, point.y, point.y + 1};
  placement.width = size.w;
  placement.height = size.h;
  placement.side = Popover_Side::Below;
  Overlay* overlay = nullptr;
  const bool dismissed = popover_make(ctx, key, placement, open, Overlay_Options{false, true, true}, &overlay);
  // Without an overlay nothing is built this pass, but the dismissal result is still returned.
  if (!overlay) return dismissed;

  overlay->context_menu = true;
  // On the pass that closes a menu that was visible, focus goes back to the element stored in the
  // session.
  if (was_visible && !open) ctx->focused_id = focus_return;
  // The menu record is nested inside the overlay element and given the shared menu receiver with
  // XS padding, so it lays out like any Menu.
  Context_Menu* m = nested_record_make<Context_Menu>(ctx, &overlay->element, "items", {}, "Context_Menu");
  m->menu.padding = Spacing_Size::XS;
  m->menu.element.control = menu_control;
  m->overlay = overlay;
  *menu = m;
  return dismissed;
}

bool context_menu_item(Context_Menu* menu, std::string_view key, std::string_view label, std::string_view detail) {
  Menu_Item* item = menu_item_make(&menu->menu.element, key, label, detail);
  Context* ctx = menu->menu.element.ctx;
  Overlay_Session* s = overlay_session_find(ctx, menu->overlay->element.id);
  // The first item made while the session is visible, and before its focus is set, takes focus.
  // The flag stops later items and later passes from moving it.
  if (menu->overlay->context_menu && s && s->visible && !s->focus_initialized) {
    ctx->focused_id = item->element.id;
    s->focus_initialized = true;
  }
  // True on the pass in which this item's Activated event is taken.
  return event_take(ctx, item->element.id, Frame_Event_Kind::Activated);
}

}  // namespace ui
