/*
 * Builds tab groups and radio groups as horizontal panels bound to a caller's int64_t, each
 * keeping the members it made in a list in the frame arena. Every member copies the group's value
 * pointer and its own option, so painting and inspection compare *value with option to tell which
 * member is on. The group's key_down uses roving_target to pick an enabled member, while a member
 * handles its own clicks, Space and Enter. Both paths end in member_choose, which writes the value
 * and emits Value_Changed for the member and then the group. Members are made through their group,
 * because member_make appends to the group's list and rejects an option it already holds.
 */
#include "ui/choice_group.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/context.h"
#include "ui/paint.h"
#include "ui/widget.h"

namespace ui {

namespace {

// A caller's programming error: constant keys and values, never input.
[[noreturn]] void stop(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

// ---- Roving selection, shared by both groups ----

template <class M>
void member_append(Context* ctx, Member_List<M>* list, M* member) {
  // Capacity starts at 4 and doubles (4, 8, 16…); this code does not release the old array, and
  // the list simply points at the larger copy from then on.
  if (list->count == list->capacity) {
    const int64_t capacity = list->capacity == 0 ? 4 : list->capacity * 2;
    auto** data = static_cast<M**>(element_arena_alloc(ctx, sizeof(M*) * size_t(capacity), alignof(M*), member->element.key));
    // The copy is skipped on the first growth, so it never reads from the list's null data
    // pointer.
    if (list->count > 0) std::memcpy(static_cast<void*>(data), list->data, sizeof(M*) * size_t(list->count));
    list->data = data;
    list->capacity = capacity;
  }
  list->data[list->count++] = member;
}

// Linear scan, so each member_make costs one pass over the members made so far.
template <class M>
bool has_option(const Member_List<M>& list, int64_t option) {
  for (int64_t i = 0; i < list.count; ++i)
    if (list.data[i]->option == option) return true;
  return false;
}

// Hidden members and members painted as disabled are left out of both passes of roving_target.
bool member_enabled(const Element* e) { return !e->flags.has(Element_Flag::Hidden) && !element_paints_disabled(e); }

// The member a group key moves to; nil when nothing is to be selected.
// Left (and Up when `vertical`) step back, Right (and Down) forward, both
// wrapping; Home and End go to the ends; Space and Enter stay. Without a
// current member, forward keys take the first and backward keys the last.
template <class M>
M* roving_target(const Member_List<M>& list, int64_t value, Key key, bool vertical) {
  // The first pass counts the enabled members into n and records current as the position among
  // enabled members, not the list index; for example, with options 10, 20 and 30, 20 hidden and
  // value 30, n is 2 and current is 1.
  int64_t n = 0, current = -1;
  for (int64_t i = 0; i < list.count; ++i) {
    if (!member_enabled(&list.data[i]->element)) continue;
    if (list.data[i]->option == value) current = n;
    ++n;
  }
  if (n == 0) return nullptr;
  const bool back = key == Key::Left || (vertical && key == Key::Up);
  const bool forward = key == Key::Right || (vertical && key == Key::Down);
  int64_t target;
  // Continuing the example: Left gives (1 - 1 + 2) % 2 = 0, which is option 10; Right gives (1 +
  // 1) % 2 = 0 and wraps to the same member.
  if (key == Key::Home) target = 0;
  else if (key == Key::End) target = n - 1;
  else if (back) target = current < 0 ? n - 1 : (current - 1 + n) % n;
  else if (forward) target = current < 0 ? 0 : (current + 1) % n;
  else target = current < 0 ? 0 : current;
  // The second pass turns the enabled position back into a list entry, skipping disabled members
  // in the same way as the first pass.
  for (int64_t i = 0, k = 0; i < list.count; ++i) {
    if (!member_enabled(&list.data[i]->element)) continue;
    if (k++ == target) return list.data[i];
  }
  return nullptr;
}

// Tab groups call this with false and radio groups with true, so only a radio group claims Up and
// Down, although both panels are horizontal.
bool group_key(Key key, bool vertical) {
  switch (key) {
    case Key::Space:
    case Key::Enter:
    case Key::Left:
    case Key::Right:
    case Key::Home:
    case Key::End: return true;
    case Key::Up:
    case Key::Down: return vertical;
    default: return false;
  }
}

// Sets the value and reports the member's change, then the group's.
template <class M>
void member_choose(M* m, Element* group) {
  // Choosing the member that is already on emits nothing, and neither does a member without a
  // value pointer.
  if (!m->value || *m->value == m->option) return;
  *m->value = m->option;
  Frame_Event ev;
  ev.kind = Frame_Event_Kind::Value_Changed;
  ev.number = double(m->option);
  ev.id = m->element.id;
  context_emit(m->element.ctx, ev);
  // The same event is sent again with only the id changed, so the group's report carries the same
  // number as the member's.
  ev.id = group->id;
  context_emit(m->element.ctx, ev);
}

template <class M>
bool value_matches(const Member_List<M>& list, const int64_t* value) {
  return value && has_option(list, *value);
}

// The ring of a group that has the keyboard focus while no member is on.
template <class Group>
void group_paint_post(Element* e, const Painter& p) {
  // The ring goes on the group only while no member matches the value; otherwise member_ring draws
  // it on the chosen member. For example, an SM radius of 6 gives a ring radius of 4.
  Group* g = reinterpret_cast<Group*>(e);
  if (!element_shows_focus_ring(e) || value_matches(g->options, g->value)) return;
  const int64_t radius = e->ctx->theme.radius[Spacing_Size::SM];
  paint_outline(p, rect_inset(e->bounds, 2), 2, e->ctx->theme.focus_ring, std::max<int64_t>(radius - 2, 0));
}

template <class M>
void member_inspect(Element* e, Inspect_Properties* out, std::string_view role) {
  M* m = reinterpret_cast<M*>(e);
  out->role = role;
  out->name = m->label;
  // has_selected is always set, so a member that is off reports an explicit false rather than no
  // selection state.
  out->selected = m->value && *m->value == m->option;
  out->has_selected = true;
  out->activatable = true;
}

// Does the member show the keyboard ring: focused itself, or on in a focused group.
template <class M>
bool member_ring(M* m, const Element* group) {
  // While the group holds focus, the member whose option equals the value shows the ring, which
  // complements group_paint_post.
  if (!m->element.ctx->focus_from_keyboard) return false;
  if (element_is_focused(&m->element)) return true;
  return element_is_focused(group) && m->value && *m->value == m->option;
}

template <class Group>
Group* group_make(Element* parent, std::string_view key, int64_t* value, Spacing_Size gap, std::string_view name,
                  const char* empty_key, const char* no_value) {
  // Both checks abort before anything is made. Only the group gets Tab_Stop; member_make gives
  // members no flags.
  if (key.empty()) stop(empty_key);
  if (!value) stop(no_value);
  Group* g = nested_record_make<Group>(parent->ctx, parent, key, {Element_Flag::Tab_Stop}, name);
  g->panel.horizontal = true;
  g->panel.gap = gap;
  g->panel.padding = Spacing_Size::None;
  // The panel's control is set here, so callers must set paint_post and inspect after this returns
  // or the assignment would overwrite them.
  g->panel.element.control = panel_control;
  g->value = value;
  return g;
}

// ---- Tab group ----

Tab* as_tab(Element* e) { return reinterpret_cast<Tab*>(e); }

void tab_choose(Tab* t) {
  // Moves keyboard focus to the group before choosing, so a click on a tab leaves focus on the
  // row's single stop.
  if (t->tab_group) t->element.ctx->focused_id = t->tab_group->panel.element.id;
  member_choose(t, &t->tab_group->panel.element);
}

bool tab_group_key(Element* e, Key key) {
  Tab_Group* g = reinterpret_cast<Tab_Group*>(e);
  if (!group_key(key, false)) return false;
  // Returns true for every claimed key, even when no member is enabled and nothing changes, so the
  // key is always consumed.
  if (Tab* t = roving_target(g->options, *g->value, key, false)) tab_choose(t);
  return true;
}

void tab_group_inspect(Element*, Inspect_Properties* out) { out->role = "tablist"; }

void tab_clicked(Element* e) { tab_choose(as_tab(e)); }

bool tab_key(Element* e, Key key) {
  if (key != Key::Space && key != Key::Enter) return false;
  tab_choose(as_tab(e));
  return true;
}

// The width is the label's width plus LG padding on each side.
int64_t tab_get_width(Element* e) {
  return text_measure(e->ctx, Text_Style::Body, as_tab(e)->label, true).w + 2 * e->ctx->theme.padding[Spacing_Size::LG];
}

int64_t tab_get_height(Element* e) {
  // The height measures "Ag" rather than the label, so every tab in a row has the same height.
  return 2 * e->ctx->theme.padding[Spacing_Size::MD] + text_measure(e->ctx, Text_Style::Body, "Ag", true).h;
}

void tab_paint(Element* e, const Painter& p) {
  Tab* tab = as_tab(e);
  const Theme& t = e->ctx->theme;
  const Rect r = e->bounds;
  const int64_t radius = t.radius[Spacing_Size::SM];
  const bool selected = tab->value && *tab->value == tab->option;
  // The background moves toward bg_hover in proportion to hover_level.
  paint_fill(p, r, color_mix(selected ? t.bg_ui : t.bg_app, t.bg_hover, hover_level(e)), radius);
  // A selected tab gets a 3-pixel accent bar along its bottom edge.
  if (selected) paint_fill(p, Rect{r.l, r.r, r.b - 3, r.b}, t.accent_solid, 0);
  if (member_ring(tab, &tab->tab_group->panel.element))
    paint_outline(p, rect_inset(r, 2), 2, t.focus_ring, std::max<int64_t>(radius - 2, 0));
  const Size s = text_measure(e->ctx, Text_Style::Body, tab->label, true);
  paint_text_at(p, Text_Style::Body, tab->label, r.l + (r.r - r.l - s.w) / 2, r.t + (r.b - r.t - s.h) / 2,
                selected ? t.text_hi : t.text_low, true);
}

void tab_inspect(Element* e, Inspect_Properties* out) { member_inspect<Tab>(e, out, "tab"); }

// ---- Radio group ----

Radio* as_radio(Element* e) { return reinterpret_cast<Radio*>(e); }

void radio_choose(Radio* r) { member_choose(r, &r->group->panel.element); }

bool radio_group_key(Element* e, Key key) {
  Radio_Group* g = reinterpret_cast<Radio_Group*>(e);
  if (!group_key(key, true)) return false;
  if (Radio* r = roving_target(g->options, *g->value, key, true)) radio_choose(r);
  return true;
}

void radio_group_inspect(Element*, Inspect_Properties* out) { out->role = "radiogroup"; }

void radio_clicked(Element* e) { radio_choose(as_radio(e)); }

bool radio_key(Element* e, Key key) {
  if (key != Key::Space && key != Key::Enter) return false;
  radio_choose(as_radio(e));
  return true;
}

// An empty label still adds the SM gap after the circle.
int64_t radio_get_width(Element* e) {
  return radio_circle_size + e->ctx->theme.gap[Spacing_Size::SM] +
         text_measure(e->ctx, Text_Style::Body, as_radio(e)->label, false).w;
}

int64_t radio_get_height(Element* e) {
  return std::max<int64_t>(radio_circle_size, text_measure(e->ctx, Text_Style::Body, "Ag", false).h);
}

void radio_paint(Element* e, const Painter& p) {
  Radio* radio = as_radio(e);
  const Theme& t = e->ctx->theme;
  const int64_t x = e->bounds.l;
  // y centres the 18-pixel circle vertically within the bounds.
  const int64_t y = e->bounds.t + (e->bounds.b - e->bounds.t - radio_circle_size) / 2;
  const bool on = radio->value && *radio->value == radio->option;
  // A radius of 9 on an 18-pixel square draws a full disc.
  paint_fill(p, Rect{x, x + 18, y, y + 18}, t.bg_ui, 9);
  // The outline helper strokes one pixel inside the rectangle it is given.
  paint_outline(p, Rect{x, x + 18, y, y + 18}, 1, on ? t.accent_solid : t.border_ui, 9);
  if (on) {
    // The dot is 8 pixels wide at an offset of 5, so it sits centred (5 + 8 + 5 = 18), and radius
    // 4 makes it round.
    paint_fill(p, Rect{x + 5, x + 13, y + 5, y + 13}, t.accent_solid, 4);
    if (e->state && e->state->hover_t > 0) paint_hover_glow(p, x, y, radio_circle_size, t.accent_solid, e->state->hover_t);
  }
  // The ring sits 2 pixels outside the circle, giving a 22-pixel square with radius 11.
  if (member_ring(radio, &radio->group->panel.element)) paint_outline(p, Rect{x - 2, x + 20, y - 2, y + 20}, 2, t.focus_ring, 11);
  // Gets the vertical midpoint of the bounds as its y, unlike the top-left position that tab_paint
  // passes to paint_text_at.
  if (!radio->label.empty())
    paint_styled_text(p, e->ctx, Text_Style::Body, radio->label, x + radio_circle_size + t.gap[Spacing_Size::SM],
                      e->bounds.t + (e->bounds.b - e->bounds.t) / 2, t.text_hi, false);
}

void radio_inspect(Element* e, Inspect_Properties* out) { member_inspect<Radio>(e, out, "radio"); }

// ---- Tables ----

constexpr Input_Receiver member_input(void (*clicked)(Element*), bool (*key)(Element*, Key)) {
  // Pressing is handled by receiver_press_left; only the click and key handlers differ between
  // tabs and radios.
  Input_Receiver i;
  i.mouse_down = receiver_press_left;
  i.clicked = clicked;
  i.key_down = key;
  return i;
}

constexpr Control_Receiver member_control(int64_t (*width)(Element*), int64_t (*height)(Element*),
                                          void (*paint)(Element*, const Painter&),
                                          void (*inspect)(Element*, Inspect_Properties*)) {
  Control_Receiver c;
  c.get_width = width;
  c.get_height = height;
  c.paint = paint;
  c.get_cursor = receiver_cursor_hand;
  c.inspect = inspect;
  return c;
}

// Built once at compile time and copied into each member's element by member_make.
constexpr Input_Receiver tab_input = member_input(tab_clicked, tab_key);
constexpr Control_Receiver tab_control = member_control(tab_get_width, tab_get_height, tab_paint, tab_inspect);
constexpr Input_Receiver radio_input = member_input(radio_clicked, radio_key);
constexpr Control_Receiver radio_control =
    member_control(radio_get_width, radio_get_height, radio_paint, radio_inspect);

template <class M, class Group>
M* member_make(Group* g, std::string_view key, std::string_view label, int64_t option, std::string_view name,
               const char* empty_key, const char* duplicate, const Input_Receiver& input,
               const Control_Receiver& control) {
  // The empty-key check runs before the duplicate check, and either failure aborts before the
  // element is made.
  if (key.empty()) stop(empty_key);
  if (has_option(g->options, option)) stop(duplicate);
  Context* ctx = g->panel.element.ctx;
  // The member is made in the group panel's scope with no flags, so it never becomes a keyboard
  // stop itself.
  M* m = element_make_in_scope<M>(ctx, &g->panel.element, key, {}, name);
  m->label = label;
  m->value = g->value;
  m->option = option;
  m->element.input = input;
  m->element.control = control;
  member_append(ctx, &g->options, m);
  return m;
}

}  // namespace

Tab_Group* tab_group_make(Element* parent, std::string_view key, int64_t* value) {
  Tab_Group* g = group_make<Tab_Group>(parent, key, value, Spacing_Size::XS, "Tab_Group",
                                       "tab group key must be non-empty", "tab group requires an app-owned value");
  g->panel.element.input.key_down = tab_group_key;
  g->panel.element.control.paint_post = group_paint_post<Tab_Group>;
  g->panel.element.control.inspect = tab_group_inspect;
  return g;
}

Tab* tab_group_option_make(Tab_Group* group, std::string_view key, std::string_view label, int64_t option) {
  Tab* t = member_make<Tab>(group, key, label, option, "Tab", "tab group option key must be non-empty",
                            "duplicate tab group option", tab_input, tab_control);
  t->tab_group = group;
  return t;
}

Radio_Group* radio_group_make(Element* parent, std::string_view key, int64_t* value) {
  Radio_Group* g = group_make<Radio_Group>(parent, key, value, Spacing_Size::SM, "Radio_Group",
                                           "radio group key must be non-empty",
                                           "radio group requires an app-owned value");
  g->panel.element.input.key_down = radio_group_key;
  g->panel.element.control.paint_post = group_paint_post<Radio_Group>;
  g->panel.element.control.inspect = radio_group_inspect;
  return g;
}

void radio_group_option_make(Radio_Group* group, std::string_view key, std::string_view label, int64_t option) {
  Radio* r = member_make<Radio>(group, key, label, option, "Radio", "radio group option key must be non-empty",
                                "duplicate radio group option", radio_input, radio_control);
  r->group = group;
  event_take(r->element.ctx, r->element.id, Frame_Event_Kind::Value_Changed);
}

}  // namespace ui
