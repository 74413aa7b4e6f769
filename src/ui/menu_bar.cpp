/*
 * Builds the application menu bar on each pass from a flat list of rows. Consecutive rows that
 * share a menu name are grouped into titled menus, and the open menu is shown as a context-menu
 * popover beneath its title. Lasting behaviour lives in the caller's State: the open and active
 * title numbers (1-based, 0 for none), keyboard mode, pending focus requests, and the focus to
 * return to. build is the entry point. It handles a lone Alt tap, binds Alt+letter mnemonics,
 * makes the bar and titles, then the open menu, and finally closes the bar if focus has moved
 * away. Input handlers emit Value_Changed with change_event_id, and chosen commands are appended
 * to pending.
 */
#include "ui/menu_bar.h"

#include <algorithm>
#include <cstdio>

#include "ui/box.h"
#include "ui/context.h"
#include "ui/menu.h"
#include "ui/paint.h"
#include "ui/scroll.h"
#include "ui/widget.h"
#include "ui/window_buttons.h"

namespace ui::menu_bar {

namespace {

// The product's own menu picks its mnemonic last, so it never takes a letter
// from another menu.
constexpr std::string_view own_menu = "Varnel";

Bar* as_bar(Element* e) { return reinterpret_cast<Bar*>(e); }
Title* as_title(Element* e) { return reinterpret_cast<Title*>(e); }

void changed(Context* ctx) {
  Frame_Event ev;
  ev.id = change_event_id;
  ev.kind = Frame_Event_Kind::Value_Changed;
  context_emit(ctx, ev);
}

int64_t xs_of(const Context* ctx) { return ctx->theme.padding[Spacing_Size::XS]; }

bool is_letter_key(Key k) { return int(k) >= int(Key::A) && int(k) <= int(Key::W); }

// Opens a menu and highlights its title.
void open_menu(State* s, int64_t number, bool focus_first) {
  s->open = s->active = number;
  // focus_first asks menu_build to focus the first item the next time it builds this menu.
  s->focus_first = focus_first;
}

// ---- Key bindings ----

struct Bar_Binding {
  State* state;
  Key key;
};

// User data for an Alt+letter shortcut: the state, and the 1-based number of the menu to open.
struct Letter_Binding {
  State* state;
  int64_t number;
};

// Forwards a plain key, bound while a title is active and no menu is open, to bar_key. A null
// element matches nothing.
bool bar_shortcut(Context*, Element* e, void* user) {
  return e && bar_key(as_bar(e), static_cast<Bar_Binding*>(user)->key);
}

bool letter_open(Context* ctx, Element*, void* user) {
  auto* b = static_cast<Letter_Binding*>(user);
  State* s = b->state;
  // An Alt+letter opens the menu even while the bar is hidden. revealed takes the value of hidden
  // so that build makes the bar, and the first item gets focus.
  s->revealed = s->hidden;
  open_menu(s, b->number, true);
  s->keyboard = true;
  changed(ctx);
  return true;
}

// Copies a binding into the element arena, so the pointer handed to element_bind_shortcut outlives
// the caller's temporary.
template <class T>
T* frame_record(Context* ctx, const T& value) {
  T* r = static_cast<T*>(element_arena_alloc(ctx, sizeof(T), alignof(T), "menu bar binding"));
  *r = value;
  return r;
}

// ---- Alt ----

bool only_alt(Modifiers m) {
  // True when Alt is the only modifier held, or none is held.
  m.clear(Modifier::Alt);
  return m.empty();
}

void alt_tap(Context* ctx, State* s) {
  // A tap while a menu is open or a title is active closes the bar and restores focus. Otherwise,
  // unless an overlay was open, it activates the first title for keyboard use and asks build to
  // focus it.
  if (s->open != 0 || s->active != 0) {
    bar_close(ctx, s, true);
  } else if (!ctx->overlay_was_open) {
    s->revealed = s->hidden;
    s->active = 1;
    s->keyboard = true;
    s->take_focus = true;
    changed(ctx);
  }
}

// Alt used in a combination, or interrupted by anything, never activates
// the bar; only a lone press and release does.
void alt_handle(Context* ctx, State* s) {
  // Walks this pass's input in order. Pointer moves, pointer releases, pointer leaves and focus
  // gains leave the arming as it is. Every event that breaks out of the switch reaches the disarm
  // below it.
  for (const Input_Event& ev : ctx->input) {
    switch (ev.kind) {
      case Input_Event_Kind::Pointer_Move:
      case Input_Event_Kind::Pointer_Up:
      case Input_Event_Kind::Pointer_Leave:
      case Input_Event_Kind::Focus_Gained: continue;
      case Input_Event_Kind::Key_Down:
        if (ev.key != Key::Alt) break;
        // A first Alt press arms only when no other modifier is held. Repeats keep the current
        // state.
        if (!ev.repeat) s->alt_armed = only_alt(ev.modifiers);
        continue;
      case Input_Event_Kind::Key_Up:
        // Releasing Alt while still armed counts as a tap, unless the bar is paused.
        if (ev.key != Key::Alt || !s->alt_armed) break;
        if (!s->paused) alt_tap(ctx, s);
        s->alt_armed = false;
        continue;
      // Modifier reports are compared with alt_down, the Alt state of the previous report. Alt
      // appearing arms only when it is the sole modifier. Alt held down stays armed only while no
      // other modifier joins. Alt vanishing while armed is a tap. Without Alt, the arming survives
      // only an empty modifier set.
      case Input_Event_Kind::Modifiers_Changed: {
        const bool now = ev.modifiers.has(Modifier::Alt);
        if (now && !s->alt_down) {
          s->alt_armed = ev.modifiers == Modifiers{Modifier::Alt};
        } else if (now) {
          s->alt_armed = s->alt_armed && only_alt(ev.modifiers);
        } else if (s->alt_down) {
          if (s->alt_armed && !s->paused) alt_tap(ctx, s);
          s->alt_armed = false;
        } else {
          s->alt_armed = s->alt_armed && ev.modifiers.empty();
        }
        s->alt_down = now;
        continue;
      }
      case Input_Event_Kind::Focus_Lost:
        // Losing window focus cancels any pending tap and closes the bar without moving focus.
        s->alt_armed = false;
        s->alt_down = false;
        if (s->open != 0 || s->active != 0) bar_close(ctx, s, false);
        continue;
      default: break;
    }
    s->alt_armed = false;
  }
}

// ---- Bar and titles ----

// A bar too narrow at its zoom for the titles and the window buttons takes
// the titles' side padding first, the same from each, so that no title runs
// under the buttons.
void titles_fit(Bar* bar, int64_t end, int64_t padding) {
  // Every title loses the same cut, rounded up and capped at twice the padding, and the titles are
  // repacked from the first one's left. Example: 10 pixels over with three titles gives a cut of 4
  // each, 12 in all, when the padding is at least 2.
  if (bar->titles.empty()) return;
  const int64_t over = bar->titles.back()->left + bar->titles.back()->width - end;
  if (over <= 0) return;
  const int64_t n = int64_t(bar->titles.size());
  const int64_t cut = std::min((over + n - 1) / n, 2 * padding);
  int64_t x = bar->titles.front()->left;
  for (Title* t : bar->titles) {
    t->left = x;
    t->width -= cut;
    x += t->width;
  }
}

void bar_layout(Element* e) {
  Bar* bar = as_bar(e);
  const Rect b = e->bounds;
  // Past the padding, what still does not fit is cut at the buttons.
  const int64_t end = bar->buttons ? b.r - window_buttons_width : b.r;
  Rect hole{};
  for (Title* t : bar->titles) {
    // Titles are clamped to end, so a title that still overflows is cut short, or becomes empty,
    // at the buttons.
    const int64_t l = std::min(t->left, end), r = std::min(t->left + t->width, end);
    element_arrange(&t->element, {l, r, b.t, b.b});
    // The hole is the horizontal span the titles cover. It is stored in window_chrome alongside
    // the full bar rectangle.
    hole = t == bar->titles.front() ? Rect{l, r, b.t, b.b} : Rect{std::min(hole.l, l), std::max(hole.r, r), b.t, b.b};
  }
  // The window buttons are arranged over the whole bar rectangle.
  if (bar->buttons) element_arrange(reinterpret_cast<Element*>(bar->buttons), b);
  e->ctx->window_chrome.top_bar = b;
  e->ctx->window_chrome.top_bar_hole = hole;
}

void bar_paint(Element* e, const Painter& p) {
  const Theme& t = e->ctx->theme;
  const Rect b = e->bounds;
  paint_fill(p, b, t.bg_ui, 0);
  paint_fill(p, {b.l, b.r, b.b - 1, b.b}, t.border_subtle, 0);
}

void bar_inspect(Element*, Inspect_Properties* out) {
  out->role = "menubar";
  out->name = "Menu bar";
}

// Titles are children of the Bar, so the parent provides the shared state.
State* state_of(Title* t) { return as_bar(t->element.parent)->bar_state; }

void title_focus(Title* t) { t->element.ctx->focused_id = t->element.id; }

bool title_mouse_down(Element* e, Mouse_Button button) {
  if (button != Mouse_Button::Left) return false;
  Title* t = as_title(e);
  // A left press opens this title's menu without focusing its first item, and moves focus to the
  // title.
  open_menu(state_of(t), t->number, false);
  title_focus(t);
  changed(e->ctx);
  return false;  // unclaimed: a release over a menu item chooses it
}

bool title_mouse_moved(Element* e, int64_t, int64_t) {
  Title* t = as_title(e);
  State* s = state_of(t);
  // Hovering another title switches menus only while a menu is open. Hovering with nothing open
  // changes nothing. Returning true marks the move as handled.
  if (s->open != 0 && s->open != t->number) {
    open_menu(s, t->number, false);
    title_focus(t);
    changed(e->ctx);
  }
  return true;
}

void title_clicked(Element* e) {
  Title* t = as_title(e);
  State* s = state_of(t);
  // Clicking the title of the open menu closes the bar and sends focus back to where it was.
  if (s->open == t->number) {
    bar_close(e->ctx, s, true);
    return;
  }
  open_menu(s, t->number, false);
  title_focus(t);
  changed(e->ctx);
}

bool title_key_down(Element* e, Key key) {
  if (key == Key::Space || key == Key::Enter) return false;  // the bar's bindings take them
  return bar_key(as_bar(e->parent), key);
}

void title_paint(Element* e, const Painter& p) {
  Title* title = as_title(e);
  Context* ctx = e->ctx;
  const Theme& t = ctx->theme;
  const State* s = state_of(title);
  const Rect b = e->bounds;
  const int64_t xs = t.padding[Spacing_Size::XS];
  const int64_t radius = t.radius[Spacing_Size::SM];
  const Rect hl{b.l, b.r, b.t + xs / 2, b.b - 1 - xs / 2};
  // The open or keyboard-active title gets the selection fill. Otherwise the hover fill fades in
  // with hover_level: for example, a top byte of 0x80 at level 0.5 gives alpha 64.
  if (s->open == title->number || s->active == title->number) {
    paint_fill(p, hl, t.selection_bg, radius);
  } else if (const float hover = hover_level(e); hover > 0) {
    const uint32_t alpha = uint32_t(float(t.bg_hover >> 24) * hover);
    paint_fill(p, hl, with_alpha(t.bg_hover, alpha), radius);
  }
  // The focus ring shows only in keyboard mode with no menu open.
  if (s->keyboard && s->open == 0 && element_is_focused(e))
    paint_outline(p, rect_inset(hl, 2), 2, t.focus_ring, std::max<int64_t>(radius - 2, 0));
  const Size text = text_measure(ctx, Text_Style::Body, title->label, false);
  // The text is centred in the title's own width. The 1 taken from the height keeps the bottom
  // border out of the vertical centring.
  const int64_t x = b.l + (title->width - text.w) / 2;
  const int64_t y = b.t + (b.b - b.t - text.h - 1) / 2;
  paint_text_at(p, Text_Style::Body, title->label, x, y, t.text_hi, false);
  // The mnemonic is underlined in keyboard mode or while Alt is held. The underline is a one-pixel
  // bar under the byte at letter, offset by the width of the text before that byte.
  if (title->letter >= 0 && (s->keyboard || ctx->current_modifiers.has(Modifier::Alt))) {
    const std::string_view label = title->label;
    const int64_t before = text_measure(ctx, Text_Style::Body, label.substr(0, size_t(title->letter)), false).w;
    const int64_t w = text_measure(ctx, Text_Style::Body, label.substr(size_t(title->letter), 1), false).w;
    paint_fill(p, {x + before, x + before + w, y + text.h - 1, y + text.h}, t.text_hi, 0);
  }
}

void title_inspect(Element* e, Inspect_Properties* out) {
  Title* t = as_title(e);
  out->role = "menuitem";
  out->name = t->label;
  out->activatable = true;
  out->expanded = state_of(t)->open == t->number;
  out->has_expanded = true;
}

// ---- The open menu ----

bool bar_menu_key_down(Element* e, Key key) {
  // Left and Right inside an open menu move to the neighbouring menu through the current Bar.
  // Other keys are left to the menu.
  if (key != Key::Left && key != Key::Right) return false;
  Element* top = e->ctx->top_bar;
  return top && top->struct_name == "Bar" && bar_key(as_bar(top), key);
}

void bar_menu_layout(Element* e) {
  // Used only when the rows scroll: the scroll view, which is the menu's only child, fills the
  // menu inside XS padding.
  if (Element* first = e->children.head) element_arrange(first, rect_inset(e->bounds, xs_of(e->ctx)));
}

bool bar_item_mouse_up(Element* e, Mouse_Button button) {
  // Releasing the left button over an item activates it when no element holds the pointer. This
  // lets a press on a title be dragged and released over an item.
  if (button != Mouse_Button::Left || e->ctx->active_id != 0) return false;
  receiver_click_activate(e);
  return true;
}

void bar_separator_paint(Box* box, const Painter& p, Context* ctx) {
  const Rect b = box->element.bounds;
  const int64_t sm = ctx->theme.padding[Spacing_Size::SM];
  const int64_t y = (b.t + b.b) / 2;
  // The line sits at the vertical middle, inset by SM on each side. Empty bounds draw nothing.
  if (rect_empty(b)) return;
  paint_fill(p, {b.l + sm, b.r - sm, y, y + 1}, ctx->theme.border_subtle, 0);
}

// Checkable items find the bar state through the context's top_bar, which is checked by struct
// name before the cast.
const State* top_bar_state(const Context* ctx) {
  const Element* top = ctx->top_bar;
  return top && top->struct_name == "Bar" ? reinterpret_cast<const Bar*>(top)->bar_state : nullptr;
}

void bar_check_paint(Element* e, const Painter& p) {
  const State* s = top_bar_state(e->ctx);
  // Checkable rows show whether the bar is visible: the tick is drawn only while the bar is not
  // hidden.
  if (!s || s->hidden) return;
  const Theme& t = e->ctx->theme;
  // A tick 10 pixels wide, ending MD padding from the right edge and centred vertically. The 24
  // added to checkable widths in menu_build leaves room for it.
  const float x0 = float(e->bounds.r - t.padding[Spacing_Size::MD] - 10);
  const float y0 = float((e->bounds.t + e->bounds.b) / 2);
  const renderer::Vec2 tick[] = {{x0, y0}, {x0 + 3.5f, y0 + 3.5f}, {x0 + 10, y0 - 3.5f}};
  paint_polyline(p, tick, 1.5f, t.text_hi, false);
}

void bar_check_inspect(Element* e, Inspect_Properties* out) {
  const State* s = top_bar_state(e->ctx);
  out->role = "menuitemcheckbox";
  out->name = reinterpret_cast<Menu_Item*>(e)->label;
  out->checked = s && !s->hidden;
  out->has_checked = true;
  out->activatable = true;
}

// Makes the popup of the open menu; false when it was dismissed or not made.
void menu_build(Context* ctx, State* s, Bar* bar, std::span<const Menu_Definition> menus, std::span<const Row> rows,
                std::vector<int64_t>* pending) {
  // open is 1-based and must name both a defined menu and a title that was made.
  if (s->open < 1 || s->open > int64_t(menus.size()) || s->open > int64_t(bar->titles.size())) return;
  const Menu_Definition& m = menus[size_t(s->open - 1)];
  const std::span<const Row> items = rows.subspan(size_t(m.first_row), size_t(m.row_count));
  const int64_t xs = xs_of(ctx);
  const int64_t separator_height = 2 * xs + 1;

  // The height is 2 XS of padding, plus one item height per row, plus a separator before each
  // marked row except the first. Example: XS 4 and three rows with the third marked give 8 + 90 +
  // 9 = 107.
  int64_t widest = 0, content = 2 * xs;
  for (size_t i = 0; i < items.size(); ++i) {
    const int64_t w = menu_item_width(ctx, items[i].label, row_detail(ctx, items[i]));
    widest = std::max(widest, w + (items[i].checkable ? 24 : 0));
    content += menu_item_height + (i > 0 && items[i].separator ? separator_height : 0);
  }
  // The popup is at least popup_min_width wide. It is no taller than the viewport below the bar
  // minus XS, yet always tall enough for one row plus padding.
  const int64_t width = std::max(popup_min_width, widest + 2 * xs);
  const int64_t viewport_h = ctx->viewport.b - ctx->viewport.t;
  const int64_t max_h = std::max(viewport_h - xs - bar_height, 2 * xs + menu_item_height);
  const int64_t height = std::min(content, max_h);

  const Title* title = bar->titles[size_t(s->open - 1)];
  Context_Menu* popup = nullptr;
  // Each menu has its own popover key, so switching menus makes a different popover. It is placed
  // at the title's left, just under the bar.
  const bool dismissed =
      context_menu_make(ctx, context_frame_format(ctx, "menu-bar-menu-%lld", static_cast<long long>(s->open)),
                        {title->left, ctx->viewport.t + bar_height}, {width, height}, true, &popup);
  // A dismissal by Escape or an outside press, or no popup this pass, closes the whole bar.
  if (dismissed || !popup) {
    bar_close(ctx, s, true);
    return;
  }
  // The popup handles Left and Right itself and receives the Alt+letter bindings, so menus can be
  // switched while focus is inside it.
  popup->overlay->element.input.key_down = bar_menu_key_down;
  letters_bind(ctx, &popup->overlay->element, s, menus);

  Element* parent = &popup->menu.element;
  // Rows that do not fit go into a vertically scrolling view kept out of tab order, with an inner
  // unpadded menu holding them. The outer menu's layout is replaced by bar_menu_layout.
  if (content > height) {
    parent->control.layout = bar_menu_layout;
    Scroll_View* view = scroll_view_make(parent, "scroll", {Scroll_Axis::Vertical}, Scroll_Bar_Policy::Overlay, 0);
    view->element.flags.clear(Element_Flag::Tab_Stop);
    parent = &menu_make(&view->element, "rows", Spacing_Size::None)->element;
  }

  int64_t chosen = -1;
  for (size_t i = 0; i < items.size(); ++i) {
    const Row& row = items[i];
    if (i > 0 && row.separator)
      box_make(parent, context_frame_format(ctx, "separator-%lld", static_cast<long long>(i)), {0, separator_height},
               {}, bar_separator_paint, nullptr);
    Menu_Item* item = menu_item_make(parent, context_frame_format(ctx, "item-%lld", static_cast<long long>(i)),
                                     row.label, row_detail(ctx, row));
    item->element.input.mouse_up = bar_item_mouse_up;
    if (row.checkable) {
      item->element.control.paint_post = bar_check_paint;
      item->element.control.inspect = bar_check_inspect;
    }
    // After a keyboard open, the first row takes focus once. Clearing focus_first stops later
    // passes from moving focus back to it.
    if (i == 0 && s->focus_first) {
      ctx->focused_id = item->element.id;
      s->focus_first = false;
    }
    // When several rows report activation in one pass, the last one wins.
    if (event_take(ctx, item->element.id, Frame_Event_Kind::Activated)) chosen = int64_t(i);
  }
  if (chosen >= 0) {
    // The bar is closed and focus returned before the command is queued for the caller.
    bar_close(ctx, s, true);
    pending->push_back(items[size_t(chosen)].command);
  }
}

// Closes the bar when the focus went elsewhere; inside the bar (or the open
// popup) it stays.
void focus_leaving(Context* ctx, State* s, Bar* bar) {
  // Nothing to do while no title is active, or while focus_first is still waiting for the first
  // item to be focused.
  if (s->active <= 0 || s->focus_first) return;
  const Element* focused = context_find(ctx, ctx->focused_id);
  // With only a title active, the bar closes when focus is anywhere outside it, or when there is
  // no bar.
  if (s->open == 0) {
    if (!focused || !bar || !element_within(focused, &bar->element)) bar_close(ctx, s, false);
    return;
  }
  // With a menu open, the bar stays open when nothing has focus, when focus is in the bar, or when
  // focus is inside the topmost overlay.
  if (!focused) return;
  if (bar && element_within(focused, &bar->element)) return;
  if (!ctx->overlays.empty())
    if (const Element* layer = context_find(ctx, ctx->overlays.back().id); layer && element_within(focused, layer))
      return;
  bar_close(ctx, s, false);
}

}  // namespace

std::string_view row_detail(Context* ctx, const Row& row) {
  // Checkable rows and rows without a chord get no detail text. Shift+Slash is shown as a question
  // mark.
  if (row.checkable || row.chord.key == Key::Unknown) return {};
  if (row.chord == Key_Chord{Key::Slash, {Modifier::Shift}}) return "?";
  const std::string label = shortcut_label(row.chord);
  // The formatted label is copied into frame text, so the returned view outlives the local string.
  return context_frame_text(ctx, {label});
}

std::span<Menu_Definition> menus_define(Context* ctx, std::span<const Row> rows) {
  // Makes one definition per run of consecutive rows with the same menu name. A name that appears
  // again later makes a second menu.
  size_t count = 0;
  for (size_t i = 0; i < rows.size(); ++i)
    if (i == 0 || rows[i].menu != rows[i - 1].menu) ++count;
  if (count == 0) return {};
  auto* menus = static_cast<Menu_Definition*>(
      element_arena_alloc(ctx, sizeof(Menu_Definition) * count, alignof(Menu_Definition), "menu definitions"));
  size_t n = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Each definition records its first row index and counts its rows. The letter starts at -1,
    // meaning none.
    if (i == 0 || rows[i].menu != rows[i - 1].menu) menus[n++] = Menu_Definition{rows[i].menu, int64_t(i), 0, -1, {}};
    menus[n - 1].row_count++;
  }
  bool taken[key_count] = {};
  // Picks the first byte of the name that gives a letter key no earlier menu has taken. A name
  // with no such byte keeps letter -1.
  auto pick = [&](Menu_Definition& m) {
    for (size_t b = 0; b < m.name.size(); ++b) {
      const Key_From_Name k = key_from_name(m.name.substr(b, 1));
      if (!k.ok || !is_letter_key(k.key) || taken[int(k.key)]) continue;
      taken[int(k.key)] = true;
      m.letter = int64_t(b);
      m.letter_key = k.key;
      return;
    }
  };
  // Unnamed menus get no letter, and own_menu picks only after every other menu has picked.
  for (size_t i = 0; i < n; ++i)
    if (!menus[i].name.empty() && menus[i].name != own_menu) pick(menus[i]);
  for (size_t i = 0; i < n; ++i)
    if (menus[i].name == own_menu) pick(menus[i]);
  return {menus, n};
}

void letters_bind(Context* ctx, Element* e, State* s, std::span<const Menu_Definition> menus) {
  // Nothing is bound while paused. A chord already registered as a global shortcut is left to that
  // shortcut.
  if (s->paused) return;
  for (size_t i = 0; i < menus.size(); ++i) {
    if (menus[i].letter < 0) continue;
    const Key_Chord chord{menus[i].letter_key, {Modifier::Alt}};
    const bool global = std::any_of(ctx->shortcuts.begin(), ctx->shortcuts.end(),
                                    [&](const Shortcut_Binding& b) { return b.chord == chord; });
    // The menu numbers bound here are 1-based, matching Title::number.
    if (!global) element_bind_shortcut(e, chord, letter_open, frame_record(ctx, Letter_Binding{s, int64_t(i) + 1}));
  }
}

void bar_close(Context* ctx, State* s, bool refocus) {
  // Clears keyboard mode, every pending focus request and revealed, so a hidden bar disappears
  // again.
  s->revealed = s->keyboard = s->take_focus = s->focus_first = false;
  s->open = s->active = 0;
  // focus_return holds the focus recorded in build while the bar was idle.
  if (refocus) ctx->focused_id = s->focus_return;
  changed(ctx);
}

bool bar_key(Bar* bar, Key key) {
  State* s = bar->bar_state;
  Context* ctx = bar->element.ctx;
  const int64_t count = int64_t(bar->titles.size());
  if (count == 0) return false;
  // Navigation starts from the open menu, or from the active title when no menu is open.
  const int64_t current = s->open != 0 ? s->open : s->active;
  switch (key) {
    case Key::Space:
    case Key::Enter:
    case Key::Down:
      // A keyboard open works only while a title is active and nothing is open. The first item
      // will then get focus.
      if (s->open != 0 || s->active < 1) return false;
      open_menu(s, s->active, true);
      changed(ctx);
      return true;
    case Key::Left:
    case Key::Right: {
      if (current == 0) return false;
      // Wraps between 1 and count: with four titles, Left from 1 gives 4 and Right from 4 gives 1.
      const int64_t next = (key == Key::Left ? current + count - 2 : current) % count + 1;
      s->active = next;
      // With no menu open, the newly active title takes focus. With a menu open, that menu is
      // replaced and its first item is focused.
      if (s->open == 0) {
        s->take_focus = true;
      } else {
        s->open = next;
        s->focus_first = true;
      }
      changed(ctx);
      return true;
    }
    case Key::Escape:
      if (s->open == 0 && s->active <= 0) return false;
      bar_close(ctx, s, true);
      return true;
    default: {
      bool matched = false;
      // Any other key opens the menu whose mnemonic it is. If several titles share the key, the
      // last one stays open.
      for (Title* t : bar->titles)
        if (t->letter >= 0 && t->letter_key == key) {
          open_menu(s, t->number, true);
          matched = true;
        }
      if (matched) changed(ctx);
      return matched;
    }
  }
}

void build(Context* ctx, State* s, std::span<const Row> rows, std::vector<int64_t>* pending) {
  // Nothing is built until the caller marks the bar as drawn and a root exists.
  if (!s->drawn || !ctx->root) return;
  const std::span<Menu_Definition> menus = menus_define(ctx, rows);
  // Focus is recorded only while the bar is idle, so focus moved by the bar itself never becomes
  // the return target.
  if (s->open == 0 && s->active == 0) s->focus_return = ctx->focused_id;
  alt_handle(ctx, s);
  // Alt+letter bindings go on the root, so they work anywhere, including while the bar is hidden.
  letters_bind(ctx, ctx->root, s, menus);
  if (s->hidden && !s->revealed) {
    // A hidden bar that has not been revealed makes no elements. focus_leaving still runs without
    // a bar, so leftover keyboard state is cleared once focus is elsewhere.
    focus_leaving(ctx, s, nullptr);
    return;
  }

  static constexpr Control_Receiver bar_control = [] {
    Control_Receiver c;
    c.layout = bar_layout;
    c.paint = bar_paint;
    c.inspect = bar_inspect;
    return c;
  }();
  static constexpr Input_Receiver title_input = [] {
    Input_Receiver i;
    i.mouse_moved = title_mouse_moved;
    i.mouse_down = title_mouse_down;
    i.clicked = title_clicked;
    i.key_down = title_key_down;
    return i;
  }();
  static constexpr Control_Receiver title_control = [] {
    Control_Receiver c;
    c.paint = title_paint;
    c.inspect = title_inspect;
    return c;
  }();

  Bar* bar = element_make_in_scope<Bar>(ctx, ctx->root, "menu-bar", {}, "Bar");
  bar->bar_state = s;
  bar->element.control = bar_control;
  // Storing the bar in the context lets the menu popup and the checkable rows find it.
  ctx->top_bar = &bar->element;
  ctx->top_bar_height = bar_height;

  auto** titles = menus.empty() ? nullptr
                                : static_cast<Title**>(element_arena_alloc(ctx, sizeof(Title*) * menus.size(),
                                                                           alignof(Title*), "menu bar titles"));
  const int64_t sm = ctx->theme.padding[Spacing_Size::SM];
  // Titles are placed left to right starting XS inside the viewport. Each is as wide as its label
  // plus SM on both sides.
  int64_t x = ctx->viewport.l + xs_of(ctx);
  for (size_t i = 0; i < menus.size(); ++i) {
    Title* t = element_make_in_scope<Title>(
        ctx, &bar->element, context_frame_format(ctx, "title-%lld", static_cast<long long>(i)), {}, "Title");
    t->label = menus[i].name;
    t->number = int64_t(i) + 1;
    t->letter = menus[i].letter;
    t->letter_key = menus[i].letter_key;
    t->left = x;
    t->width = text_measure(ctx, Text_Style::Body, t->label, false).w + 2 * sm;
    t->element.input = title_input;
    t->element.control = title_control;
    x += t->width;
    titles[i] = t;
  }
  bar->titles = {titles, menus.size()};
  // When window buttons are made, they sit in the bar and the titles are fitted to end before
  // them.
  if (Window_Buttons* buttons = window_buttons_make(&bar->element, "window-buttons", bar_height)) {
    bar->buttons = buttons;
    ctx->window_chrome.buttons_in_top_bar = true;
  }
  titles_fit(bar, ctx->viewport.r - (bar->buttons ? window_buttons_width : 0), sm);

  // Plain arrow, Enter, Space, Escape and mnemonic keys are bound only while a title is active and
  // no menu is open, for keyboard navigation across the titles.
  if (s->active > 0 && s->open == 0) {
    static constexpr Key keys[] = {Key::Left, Key::Right, Key::Down, Key::Enter, Key::Space, Key::Escape};
    for (Key k : keys) element_bind_shortcut(&bar->element, {k, {}}, bar_shortcut, frame_record(ctx, Bar_Binding{s, k}));
    for (Title* t : bar->titles)
      if (t->letter >= 0)
        element_bind_shortcut(&bar->element, {t->letter_key, {}}, bar_shortcut,
                              frame_record(ctx, Bar_Binding{s, t->letter_key}));
  }
  // A requested focus move to the active title is applied once and then cleared, even when the
  // number is out of range.
  if (s->take_focus && s->active >= 1 && s->active <= int64_t(bar->titles.size()))
    ctx->focused_id = bar->titles[size_t(s->active - 1)]->element.id;
  s->take_focus = false;

  // The popup is built after the titles, which it needs for its position. Focus is checked last so
  // it sees any focus menu_build has set.
  menu_build(ctx, s, bar, menus, rows, pending);
  focus_leaving(ctx, s, bar);
}

}  // namespace ui::menu_bar
