/*
 * Implements a dropdown select. The closed control draws the chosen option, a chevron and an
 * optional focus ring. Toggling it flips the element state's `checked` flag, which is the open
 * state. While it is open, `select_make` builds a popover below the control's committed bounds,
 * with one `Select_Option` row per option. Keys and hovering move a highlighted index kept in a
 * `Select_Session` in `ctx->select_sessions`, keyed by the select's id. Choosing a row writes the
 * index through the caller's `selected` pointer and emits a `Value_Changed` event carrying that
 * index.
 */
#include "ui/select.h"

#include <algorithm>
#include <cstdio>

#include "ui/context.h"
#include "ui/menu.h"
#include "ui/overlay.h"
#include "ui/paint.h"
#include "ui/widget.h"

namespace ui {

namespace {

Select* as_select(Element* e) { return reinterpret_cast<Select*>(e); }
Select_Option* as_option(Element* e) { return reinterpret_cast<Select_Option*>(e); }

int64_t option_count(const Select* s) { return int64_t(s->options.size()); }

// The open flag lives in the element state. Without state the select reads as closed and
// `set_open` does nothing.
bool is_open(const Select* s) { return s->element.state && s->element.state->checked; }

void set_open(Select* s, bool open) {
  if (s->element.state) s->element.state->checked = open;
}

// `operator[]` creates a default session when the id has none yet.
Select_Session& session_of(Select* s) { return s->element.ctx->select_sessions[s->element.id]; }

void emit_value(Select* s, int64_t index) {
  Frame_Event ev;
  ev.id = s->element.id;
  ev.kind = Frame_Event_Kind::Value_Changed;
  ev.number = double(index);
  context_emit(s->element.ctx, ev);
}

// An option's row width: its text, the check mark's room and the padding.
int64_t row_width(Context* ctx, std::string_view label) {
  const Theme& t = ctx->theme;
  // For example, with SM padding 4, MD padding 8 and a 50-unit label: 50 + 4 + 16 + 6 = 76.
  return text_measure(ctx, Text_Style::Body, label, false).w + t.padding[Spacing_Size::SM] +
         2 * t.padding[Spacing_Size::MD] + 6;
}

int64_t row_height(Element* e) {
  const Theme& t = e->ctx->theme;
  // Rows are never shorter than 28, even with small padding or fonts.
  return std::max<int64_t>(28, 2 * t.padding[Spacing_Size::SM] + text_measure(e->ctx, Text_Style::Body, "Ag", true).h);
}

// Draws a text at the left padding, centred vertically.
void paint_row_text(const Painter& p, Element* e, std::string_view text, Color color) {
  // The colour's alpha sits in the top byte, so a fully transparent colour draws nothing.
  if (text.empty() || (color >> 24) == 0) return;
  const Size s = text_measure(e->ctx, Text_Style::Body, text, false);
  const Rect r = e->bounds;
  paint_text_at(p, Text_Style::Body, text, r.l + e->ctx->theme.padding[Spacing_Size::SM], r.t + (r.b - r.t - s.h) / 2,
                color, false);
}

// ---- Select ----

void select_clicked(Element* e) { select_toggle(as_select(e)); }

// When closed, Up and Down step the selection directly, clamped to the options, and emit only on a
// real change. The keys are consumed even when there is nothing to select. When open, the keys
// move the highlight, and Space or Enter commit it and close.
bool select_key(Element* e, Key key) {
  Select* s = as_select(e);
  const int64_t count = option_count(s);
  const int64_t last = std::max<int64_t>(count - 1, 0);
  if (!is_open(s)) {
    switch (key) {
      case Key::Up:
      case Key::Down: {
        if (count == 0 || !s->selected) return true;
        const int64_t next = std::clamp<int64_t>(*s->selected + (key == Key::Up ? -1 : 1), 0, count - 1);
        if (next != *s->selected) {
          *s->selected = next;
          emit_value(s, next);
        }
        return true;
      }
      case Key::Space:
      case Key::Enter: select_toggle(s); return true;
      default: return false;
    }
  }
  Select_Session& session = session_of(s);
  switch (key) {
    case Key::Space:
    case Key::Enter:
      // The value is written and emitted only if the highlight differs from the selection; the
      // popover closes either way.
      if (count > 0 && s->selected && session.highlighted != *s->selected) {
        *s->selected = session.highlighted;
        emit_value(s, session.highlighted);
      }
      set_open(s, false);
      return true;
    // Up stops at the first row and Down stops at `last`, so the highlight stays in 0..count-1, or
    // 0 when there are no options.
    case Key::Up: session.highlighted = std::max<int64_t>(session.highlighted - 1, 0); return true;
    case Key::Down: session.highlighted = std::min(session.highlighted + 1, last); return true;
    case Key::Home: session.highlighted = 0; return true;
    case Key::End: session.highlighted = last; return true;
    default: return false;
  }
}

int64_t select_get_width(Element* e) {
  // The control is never narrower than 160, however short the labels are.
  int64_t w = 160;
  for (std::string_view o : as_select(e)->options) w = std::max(w, row_width(e->ctx, o));
  return w;
}

std::string_view chosen_text(const Select* s) {
  if (s->options.empty() || !s->selected) return {};
  // Clamping keeps an out-of-range value held by the caller from indexing past the options.
  return s->options[size_t(std::clamp<int64_t>(*s->selected, 0, option_count(s) - 1))];
}

void select_paint(Element* e, const Painter& p) {
  Select* s = as_select(e);
  const Theme& t = e->ctx->theme;
  const Rect r = e->bounds;
  const int64_t radius = t.radius[Spacing_Size::SM];
  const bool open = is_open(s);
  // While open, the control keeps the full hover colours regardless of the pointer.
  Color fill = t.bg_hover, border = t.border_hover;
  if (!open) {
    const float hover = hover_level(e);
    fill = hover > 0 ? color_mix(t.bg_ui, t.bg_hover, hover) : t.bg_ui;
    border = hover > 0 ? color_mix(t.border_ui, t.border_hover, hover) : t.border_ui;
  }
  paint_fill(p, r, fill, radius);
  paint_outline(p, r, 1, border, radius);
  if (element_shows_focus_ring(e))
    paint_outline(p, rect_inset(r, 2), 2, t.focus_ring, std::max<int64_t>(radius - 2, 0));

  const float x = float(r.r - t.padding[Spacing_Size::MD]);
  const float y = float(r.t + (r.b - r.t) / 2);
  // The middle point sits below the ends when closed (d = 2), so the chevron points down; when
  // open it flips to point up.
  const float d = open ? -2.0f : 2.0f;
  const renderer::Vec2 chevron[3] = {{x - 4, y - d}, {x, y + d}, {x + 4, y - d}};
  paint_polyline(p, chevron, 1.6f, t.text_low, false);

  Painter text = p;
  // The text clip stops two MD paddings short of the right edge so long labels do not run under
  // the chevron.
  text.clip = rect_intersect(p.clip, Rect{r.l, r.r - 2 * t.padding[Spacing_Size::MD], r.t, r.b});
  paint_row_text(text, e, chosen_text(s), t.text_hi);
}

void select_inspect(Element* e, Inspect_Properties* out) {
  Select* s = as_select(e);
  out->role = "combobox";
  out->value = chosen_text(s);
  out->has_value = !s->options.empty();
  out->activatable = true;
}

constexpr Input_Receiver select_input = [] {
  Input_Receiver i;
  i.mouse_down = receiver_press_left;
  i.clicked = select_clicked;
  i.key_down = select_key;
  return i;
}();

constexpr Control_Receiver select_control = [] {
  Control_Receiver c;
  c.get_width = select_get_width;
  c.get_height = row_height;
  c.paint = select_paint;
  c.get_cursor = receiver_cursor_hand;
  c.inspect = select_inspect;
  return c;
}();

// ---- Options ----

bool option_hover(Element* e, int64_t, int64_t) {
  Select_Option* o = as_option(e);
  // Hovering an option makes it the keyboard highlight too, so the mouse and the keys share one
  // cursor.
  session_of(o->select).highlighted = o->index;
  return true;
}

void option_clicked(Element* e) {
  Select_Option* o = as_option(e);
  Select* s = o->select;
  if (s->selected) *s->selected = o->index;
  set_open(s, false);
  // Focus returns to the select after a click so that keyboard input continues there.
  e->ctx->focused_id = s->element.id;
  emit_value(s, o->index);
}

int64_t option_get_width(Element* e) { return row_width(e->ctx, as_option(e)->label); }

void option_paint(Element* e, const Painter& p) {
  Select_Option* o = as_option(e);
  const Theme& t = e->ctx->theme;
  const Rect r = e->bounds;
  const bool chosen = o->select->selected && *o->select->selected == o->index;
  // `find` is used so that painting never creates a session.
  auto it = e->ctx->select_sessions.find(o->select->element.id);
  if (it != e->ctx->select_sessions.end() && it->second.highlighted == o->index)
    paint_fill(p, r, t.selection_bg, t.radius[Spacing_Size::SM]);
  paint_row_text(p, e, o->label, chosen ? t.selection_text : t.text_hi);
  if (!chosen) return;
  const float x = float(r.r - t.padding[Spacing_Size::MD]);
  const float y = float(r.t + (r.b - r.t) / 2);
  // The check mark is drawn only for the chosen row, near the right edge where `row_width`
  // reserves room.
  const renderer::Vec2 check[3] = {{x - 5, y}, {x - 1.5f, y + 3.5f}, {x + 5, y - 4}};
  paint_polyline(p, check, 2, t.accent_solid, false);
}

void option_inspect(Element* e, Inspect_Properties* out) {
  Select_Option* o = as_option(e);
  out->role = "option";
  out->name = o->label;
  out->selected = o->select->selected && *o->select->selected == o->index;
  out->has_selected = true;
  out->activatable = true;
}

constexpr Input_Receiver option_input = [] {
  Input_Receiver i;
  i.mouse_moved = option_hover;
  i.mouse_down = receiver_press_left;
  i.clicked = option_clicked;
  return i;
}();

constexpr Control_Receiver option_control = [] {
  Control_Receiver c;
  c.get_width = option_get_width;
  c.get_height = row_height;
  c.paint = option_paint;
  c.get_cursor = receiver_cursor_hand;
  c.inspect = option_inspect;
  return c;
}();

}  // namespace

void select_toggle(Select* s) {
  const bool open = !is_open(s);
  set_open(s, open);
  // Opening starts the highlight at the current selection.
  if (open && s->selected) session_of(s).highlighted = *s->selected;
}

Select* select_make(Element* parent, std::string_view key, std::span<const std::string_view> options,
                    int64_t* selected) {
  Context* ctx = parent->ctx;
  Select* s = element_make_in_scope<Select>(ctx, parent, key, {Element_Flag::Tab_Stop}, "Select");
  s->options = options;
  s->selected = selected;
  const int64_t count = int64_t(options.size());
  // The caller's value is clamped into range each frame, so it stays valid when the option list
  // shrinks.
  if (count > 0 && selected) *selected = std::clamp<int64_t>(*selected, 0, count - 1);
  const int64_t chosen = selected ? *selected : 0;

  auto found = ctx->select_sessions.find(s->element.id);
  if (found != ctx->select_sessions.end()) {
    Select_Session& session = found->second;
    // While open, the highlight is kept; otherwise it resyncs to the chosen index. It is clamped
    // either way, so with 3 options a highlight of 5 becomes 2.
    session.highlighted = std::clamp<int64_t>(is_open(s) ? session.highlighted : chosen, 0, std::max<int64_t>(count - 1, 0));
    session.last_seen = ctx->frame;
  } else if (s->element.id != 0) {
    ctx->select_sessions[s->element.id] = Select_Session{ctx->frame, chosen};
  }
  s->element.input = select_input;
  s->element.control = select_control;

  // The popover is anchored to bounds committed by an earlier layout, so no popover is built until
  // the control has been laid out once.
  if (!s->element.state || rect_empty(s->element.state->committed_bounds)) return s;
  const Rect anchor = s->element.state->committed_bounds;
  const Theme& t = ctx->theme;
  // The popover is at least as wide as the control and widens for any option that needs more room.
  int64_t width = anchor.r - anchor.l;
  for (std::string_view o : options)
    width = std::max(width, row_width(ctx, o) + 2 * t.padding[Spacing_Size::XS]);
  // The height counts at least one row, so an empty list still gets a non-zero popover.
  const int64_t height = 2 * t.padding[Spacing_Size::XS] + std::max<int64_t>(1, count) * row_height(&s->element);

  Popover_Placement placement;
  placement.anchor = anchor;
  placement.width = width;
  placement.height = height;
  placement.side = Popover_Side::Below;
  placement.gap = 4;
  Overlay* overlay = nullptr;
  const std::string_view overlay_key =
      context_frame_format(ctx, "select-overlay-%llx", (unsigned long long)s->element.id);
  // When `popover_make` returns true, the select's open flag is cleared.
  if (popover_make(ctx, overlay_key, placement, is_open(s), Overlay_Options{false, true, true}, &overlay))
    set_open(s, false);
  // No overlay means nothing is shown this frame, so no option rows are made.
  if (!overlay) return s;
  Menu* menu = menu_make(&overlay->element, "menu", Spacing_Size::XS);
  for (int64_t i = 0; i < count; ++i) {
    Select_Option* o = element_make_in_scope<Select_Option>(
        ctx, &menu->element, context_frame_format(ctx, "option-%llu", (unsigned long long)i), {}, "Select_Option");
    o->select = s;
    o->index = i;
    o->label = options[size_t(i)];
    o->element.input = option_input;
    o->element.control = option_control;
  }
  return s;
}

}  // namespace ui
