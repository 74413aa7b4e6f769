/*
 * Implements the single-line text field. The caller owns the bound std::string, while a per-id
 * Text_Session in the context carries the text_edit state, the input-method composition, the
 * scroll and the caret motion from pass to pass. text_field_make attaches that state to the string
 * on each pass. The input receivers edit through text_edit and emit Text_Changed or Text_Submitted
 * events. Paint and hit testing read a cached display text that splices any composition into the
 * value. Every change to the text, selection or composition must call forget_visual before that
 * cache is read again.
 */
#include "ui/text_field.h"

#include <algorithm>
#include <vector>

#include "renderer/renderer.h"
#include "text_edit/text_edit.h"
#include "ui/context.h"
#include "ui/paint.h"
#include "ui/widget.h"

namespace ui {

// The session's operations on the editing state, in order: tear down and delete a state made by
// field_state_new, read both selection ends, and collapse the selection onto selection[0].
const Text_Edit_Ops text_edit_ops = {
    [](text_edit::State* state) {
      text_edit::destroy(state);
      delete state;
    },
    [](const text_edit::State* state) { return state->selection; },
    [](text_edit::State* state) { state->selection[1] = state->selection[0]; },
};

void text_composition_clear(Text_Composition* composition) {
  composition->text.clear();
  // shrink_to_fit releases the composition's buffer. This is why a cached display text that points
  // into it must be forgotten afterwards.
  composition->text.shrink_to_fit();
  composition->caret = 0;
  composition->selected_end = 0;
}

Composition_View text_composition_visual(Text_Field* field) {
  // The result is cached on the field until forget_visual clears visual_ready, so repeated reads
  // in one pass build it only once.
  if (field->visual_ready)
    return {field->visual_text, field->visual_start, field->visual_end, field->visual_caret};
  std::string_view value = field->value ? std::string_view(*field->value) : std::string_view();
  const int64_t n = int64_t(value.size());
  std::array<int64_t, 2> sel{0, 0};
  const Text_Composition* comp = nullptr;
  if (field->session) {
    sel = field->session->edit.selection();
    comp = &field->session->composition;
  }
  Composition_View view;
  // The composition replaces the selected range. For example, value "hello", selection {1,3},
  // composition "xy" and caret 1 give "hxylo" with start 1, end 3 and caret 2.
  if (comp && !comp->text.empty()) {
    int64_t a = std::clamp(std::min(sel[0], sel[1]), int64_t(0), n);
    int64_t b = std::clamp(std::max(sel[0], sel[1]), a, n);
    view.text = context_frame_text(field->element.ctx, {value.substr(0, size_t(a)), comp->text, value.substr(size_t(b))});
    view.start = a;
    view.end = a + int64_t(comp->text.size());
    view.caret = a + comp->caret;
  } else {
    view.text = value;
    // Without a composition the view is the value itself, and the caret is selection[0] clamped
    // into it.
    view.caret = std::clamp(sel[0], int64_t(0), n);
  }
  field->visual_text = view.text;
  field->visual_start = view.start;
  field->visual_end = view.end;
  field->visual_caret = view.caret;
  field->visual_ready = true;
  return view;
}

// Measures the display text up to the caret with the Body face at the theme's font size, so
// composition text before the caret counts too.
float text_field_caret_x(Text_Field* field) {
  Context* ctx = field->element.ctx;
  Composition_View view = text_composition_visual(field);
  int64_t caret = std::clamp(view.caret, int64_t(0), int64_t(view.text.size()));
  const Text_Font& font = ctx->theme.text_fonts[Text_Style::Body];
  float size = float(ctx->theme.font_size[font.size]);
  return float(renderer::text_size(ctx->renderer, font.face, view.text.substr(0, size_t(caret)), size).width);
}

// ---- The field ----

namespace {

// 300 ms in nanoseconds, the undo grouping window given to each new editing state.
inline constexpr int64_t undo_timeout_ns = 300'000'000;

Text_Field* as_field(Element* e) { return reinterpret_cast<Text_Field*>(e); }

text_edit::State* field_state(Text_Field* f) { return f->session ? f->session->edit.state : nullptr; }

std::string_view field_text(const Text_Field* f) { return f->value ? std::string_view(*f->value) : std::string_view(); }

bool composing(const Text_Field* f) { return f->session && !f->session->composition.text.empty(); }

int64_t body_width(Context* ctx, std::string_view text) { return text_measure(ctx, Text_Style::Body, text, false).w; }

int64_t prefix_width(Context* ctx, std::string_view text, int64_t end) {
  // The end is clamped into the text first, so an out-of-range offset measures the whole text or
  // nothing.
  return body_width(ctx, text.substr(0, size_t(std::clamp<int64_t>(end, 0, int64_t(text.size())))));
}

// After any change of the text, the selection or the composition: the cached
// display text may point into a buffer the change freed.
void forget_visual(Text_Field* f) { f->visual_ready = false; }

void restart_blink(Text_Field* f) {
  // Sets the blink start to now, so the blink phase restarts from the latest input.
  if (f->session) f->session->caret.blink_start = context_now_ns(f->element.ctx);
}

// Reports the text when it differs from the copy taken before the change: a
// byte comparison, so no change goes unreported.
void report_change(Text_Field* f, std::string_view before) {
  if (field_text(f) == before) return;
  Frame_Event ev;
  ev.id = f->element.id;
  ev.kind = Frame_Event_Kind::Text_Changed;
  ev.text = std::string(field_text(f));
  context_emit(f->element.ctx, ev);
}

// The byte offset of code point number `n` of the text; a byte that does not
// decode counts as one code point.
int64_t code_point_offset(std::string_view text, int64_t n) {
  // Stops early at the end of the text. For example, "é1" with n=1 gives 2, and with n=5 gives 3.
  int64_t at = 0;
  for (; n > 0 && at < int64_t(text.size()); --n) {
    at += std::max(renderer::utf8_decode(text, size_t(at)).length, 1);
  }
  return std::min<int64_t>(at, int64_t(text.size()));
}

// ---- Receivers ----

bool field_mouse_down(Element* e, Mouse_Button button) {
  if (button != Mouse_Button::Left) return false;
  Text_Field* f = as_field(e);
  text_edit::State* st = field_state(f);
  // A field without a state still takes the press, so it does not fall through to its parents.
  if (!st) return true;
  // A click during composition drops the composition and asks for the platform's text input to be
  // reset.
  if (composing(f)) {
    e->ctx->text_input_reset_requested = true;
    text_composition_clear(&f->session->composition);
  }
  const int64_t at = text_field_index_at(f, e->ctx->mouse.x);
  // Both ends go to the clicked index, and a drag then moves only selection[0].
  st->selection = {at, at};
  forget_visual(f);
  restart_blink(f);
  return true;
}

bool field_mouse_moved(Element* e, int64_t x, int64_t) {
  Text_Field* f = as_field(e);
  text_edit::State* st = field_state(f);
  // Only while this field is the active element does movement move selection[0], the caret.
  // selection[1] stays where the press put it, which gives a dragged selection.
  if (!st || e->ctx->active_id != e->id) return false;
  st->selection[0] = text_field_index_at(f, x);
  forget_visual(f);
  return true;
}

void field_double_clicked(Element* e) {
  Text_Field* f = as_field(e);
  text_edit::State* st = field_state(f);
  if (!st) return;
  forget_visual(f);
  // A third or later click selects everything instead of a word.
  if (e->ctx->click_count >= 3) {
    text_edit::perform(st, text_edit::Edit_Command::Select_All);
    return;
  }
  // Collapsing first makes both motions start from the caret. The result puts the caret,
  // selection[0], at the word's end and the anchor at its start.
  st->selection[1] = st->selection[0];
  const int64_t end = text_edit::translate_position(st, text_edit::Edit_Motion::Word_End);
  const int64_t start = text_edit::translate_position(st, text_edit::Edit_Motion::Word_Start);
  st->selection = {end, start};
}

// The editing command of a key, or 0 for a key the field leaves to its parents.
text_edit::Edit_Command command_for(Key key, bool command_key, bool shift) {
  using C = text_edit::Edit_Command;
  switch (key) {
    case Key::Left:
      if (command_key) return shift ? C::Select_Word_Left : C::Word_Left;
      return shift ? C::Select_Left : C::Left;
    case Key::Right:
      if (command_key) return shift ? C::Select_Word_Right : C::Word_Right;
      return shift ? C::Select_Right : C::Right;
    case Key::Backspace: return command_key ? C::Delete_Word_Left : C::Backspace;
    case Key::Delete: return command_key ? C::Delete_Word_Right : C::Delete;
    case Key::Home: return shift ? C::Select_Start : C::Start;
    case Key::End: return shift ? C::Select_End : C::End;
    default: break;
  }
  // Letter commands need Control or Super. Any other key returns 0 so that parents can handle it.
  if (!command_key) return C(0);
  switch (key) {
    case Key::A: return C::Select_All;
    case Key::C: return C::Copy;
    case Key::V: return C::Paste;
    case Key::X: return C::Cut;
    case Key::Y: return C::Redo;
    case Key::Z: return C::Undo;
    default: return C(0);
  }
}

bool field_key_down(Element* e, Key key) {
  Text_Field* f = as_field(e);
  text_edit::State* st = field_state(f);
  if (!st) return false;
  // While composing, every key is taken and ignored, so that it cannot edit text under the input
  // method's composition.
  if (composing(f)) return true;
  Context* ctx = e->ctx;
  const Modifiers m = ctx->current_modifiers;
  const bool command_key = m.has(Modifier::Control) || m.has(Modifier::Super);
  // Enter reports the current text without changing it or the selection.
  if (key == Key::Enter) {
    Frame_Event ev;
    ev.id = e->id;
    ev.kind = Frame_Event_Kind::Text_Submitted;
    ev.text = std::string(field_text(f));
    context_emit(ctx, ev);
    restart_blink(f);
    return true;
  }
  // The first Escape collapses a selection; a second one, with nothing selected, gives up focus.
  if (key == Key::Escape) {
    if (st->selection[0] != st->selection[1])
      st->selection[1] = st->selection[0];
    else
      ctx->focused_id = 0;
    forget_visual(f);
    restart_blink(f);
    return true;
  }
  const text_edit::Edit_Command command = command_for(key, command_key, m.has(Modifier::Shift));
  if (command == text_edit::Edit_Command(0)) return false;
  // This is a copy rather than a view, because perform may rewrite the string a view would point
  // into. report_change compares against it.
  const std::string before(field_text(f));
  // Stamped just before the edit so that text_edit's undo grouping sees the time of this
  // keystroke.
  st->current_time = context_now_ns(ctx);
  text_edit::perform(st, command);
  forget_visual(f);
  report_change(f, before);
  restart_blink(f);
  return true;
}

void field_text_input(Element* e, std::string_view text) {
  Text_Field* f = as_field(e);
  text_edit::State* st = field_state(f);
  if (!st) return;
  // Committed text ends any composition before it replaces the selection.
  text_composition_clear(&f->session->composition);
  const std::string before(field_text(f));
  st->current_time = context_now_ns(e->ctx);
  text_edit::input_text(st, text);
  forget_visual(f);
  report_change(f, before);
  restart_blink(f);
}

void field_composition(Element* e, std::string_view text, int64_t start, int64_t length) {
  Text_Field* f = as_field(e);
  if (!f->session) return;
  Text_Composition& c = f->session->composition;
  text_composition_clear(&c);
  if (!text.empty()) {
    c.text = std::string(text);
    // start and length count code points and are turned into byte offsets. For example, in "aé"
    // start 2 gives byte 3.
    c.caret = code_point_offset(text, start);
    // A zero or negative length leaves no selected part: selected_end equals the caret.
    c.selected_end = length > 0 ? code_point_offset(text, start + length) : c.caret;
  }
  forget_visual(f);
  // The caret's motion state is marked not ready, because the composition moved the text around
  // it.
  f->session->caret.ready = false;
}

// Every field asks for 180 pixels of width.
int64_t field_get_width(Element*) { return 180; }

int64_t field_get_height(Element* e) {
  const Theme& t = e->ctx->theme;
  // For example, SM padding 4 and a measured height of 16 give 24, which is raised to the 28
  // minimum.
  return std::max<int64_t>(28, 2 * t.padding[Spacing_Size::SM] + text_measure(e->ctx, Text_Style::Body, "Ag", true).h);
}

Cursor field_get_cursor(Element*) { return Cursor::Text; }

// The rectangle the text is shown and clipped in.
Rect text_rect(const Element* e) {
  const int64_t pad = e->ctx->theme.padding[Spacing_Size::SM];
  const int64_t l = e->bounds.l + pad;
  // The text area is inset by SM padding at the sides and 4 pixels at top and bottom. Its right
  // edge is kept at least one pixel past its left.
  return Rect{l, std::max(e->bounds.r - pad, l + 1), e->bounds.t + 4, e->bounds.b - 4};
}

Text_Input_Target field_text_input_target(Element* e) {
  Text_Field* f = as_field(e);
  Text_Input_Target target;
  target.accepting = true;
  target.caret = text_rect(e);
  const int64_t scroll = f->session ? f->session->scroll_x : 0;
  const int64_t inner = target.caret.r - target.caret.l;
  // The caret's x inside the text area, clamped to fit. For example, a caret at 250, scroll 100
  // and an inner width of 160 give 150; a caret at 300 would be clamped to 159.
  target.caret_x = std::clamp<int64_t>(int64_t(text_field_caret_x(f)) - scroll, 0, std::max<int64_t>(inner - 1, 0));
  return target;
}

void field_inspect(Element* e, Inspect_Properties* out) {
  Text_Field* f = as_field(e);
  out->role = "textbox";
  // The placeholder doubles as the accessible name.
  out->name = f->placeholder;
}

void field_paint(Element* e, const Painter& p) {
  Text_Field* f = as_field(e);
  Context* ctx = e->ctx;
  const Theme& t = ctx->theme;
  const Rect r = e->bounds;
  const int64_t pad = t.padding[Spacing_Size::SM];
  const int64_t radius = t.radius[Spacing_Size::MD];
  const bool focused = element_is_focused(e);
  // An embedded field paints no fill, border or focus ring of its own.
  if (!f->embedded) {
    paint_fill(p, r, t.bg_ui, radius);
    paint_outline(p, r, 1, t.border_ui, radius);
    if (element_shows_focus_ring(e))
      paint_outline(p, rect_inset(r, 2), 2, t.focus_ring, std::max<int64_t>(radius - 2, 0));
  }
  const int64_t scroll = f->session ? f->session->scroll_x : 0;
  const int64_t x = r.l + pad - scroll;
  const int64_t y = r.t + (r.b - r.t + 2 * pad - field_get_height(e)) / 2;
  Painter inner = p;
  inner.clip = rect_intersect(p.clip, text_rect(e));

  const Composition_View view = text_composition_visual(f);
  const bool is_composing = composing(f);
  const std::string_view shown = view.text;
  // The placeholder appears only when there is no text and no composition, at 55% of text_low's
  // alpha. A colour whose alpha scales to 0 draws nothing.
  if (shown.empty() && !is_composing) {
    const Color c = t.text_low;
    const uint32_t alpha = uint32_t(float(c >> 24) * 0.55f);
    if (alpha != 0) paint_text_at(inner, Text_Style::Body, f->placeholder, r.l + pad, y, with_alpha(c, alpha), false);
  }
  const Selection_Colors sel = theme_selection_colors(t);
  // At most two highlighted ranges: the selection, and the selected part of a composition.
  struct Span {
    int64_t low = 0, high = 0;
  };
  auto span_rect = [&](Span s) {
    const int64_t a = x + prefix_width(ctx, shown, s.low);
    const int64_t b = std::max(x + prefix_width(ctx, shown, s.high), a + 1);
    return Rect{a, b, r.t + 3, r.b - 3};
  };
  auto span_radius = [](Rect s) { return std::min<int64_t>(2, std::min(s.r - s.l, s.b - s.t) / 2); };
  Span spans[2];
  int n_spans = 0;
  text_edit::State* st = field_state(f);
  // The selection is shown only while focused and not composing, clamped into the display text.
  if (focused && !is_composing && st && st->selection[0] != st->selection[1]) {
    const int64_t n = int64_t(shown.size());
    spans[n_spans++] = {std::clamp(std::min(st->selection[0], st->selection[1]), int64_t(0), n),
                        std::clamp(std::max(st->selection[0], st->selection[1]), int64_t(0), n)};
  }
  if (is_composing) {
    const Text_Composition& c = f->session->composition;
    // The composition's caret and selected_end are relative to its own text, so they are offset by
    // view.start.
    const int64_t a = view.start + std::min(c.caret, c.selected_end), b = view.start + std::max(c.caret, c.selected_end);
    if (b > a) spans[n_spans++] = {a, b};
  }
  for (int i = 0; i < n_spans; ++i) {
    const Rect s = span_rect(spans[i]);
    paint_fill(inner, s, sel.background, span_radius(s));
  }
  // The text is drawn whole in text_hi, then drawn again clipped to each span in the selection
  // colour, so that only the selected glyphs change colour.
  if (!color_invisible(t.text_hi)) paint_text_at(inner, Text_Style::Body, shown, x, y, t.text_hi, false);
  for (int i = 0; i < n_spans; ++i) {
    Painter over = inner;
    over.clip = rect_intersect(inner.clip, span_rect(spans[i]));
    paint_text_at(over, Text_Style::Body, shown, x, y, sel.text, false);
  }
  if (is_composing) {
    // The composed text is underlined with a one-pixel line in the accent colour, at least one
    // pixel wide.
    const int64_t a = x + prefix_width(ctx, shown, view.start);
    const int64_t b = std::max(x + prefix_width(ctx, shown, view.end), a + 1);
    paint_fill(inner, Rect{a, b, r.b - 6, r.b - 5}, t.accent_solid, 0);
  }
  // An unfocused field shows no caret.
  if (!focused) return;
  float opacity = 1;
  int64_t caret_x;
  if (is_composing) {
    // While composing, the caret is measured in the spliced text and does not blink.
    caret_x = x + prefix_width(ctx, shown, view.caret);
  } else {
    const Caret_Motion& cm = f->session ? f->session->caret : Caret_Motion{};
    // Otherwise the caret's x comes from the session's caret motion, rounded to the nearest pixel
    // and shifted by the scroll. Its opacity follows the blink phase, and the motion-off setting
    // is passed to caret_alpha.
    caret_x = r.l + pad + int64_t(std::floor(double(cm.x) + 0.5)) - scroll;
    opacity = caret_alpha(caret_blink_phase(cm, context_now_ns(ctx)), ctx->motion_mode == Motion_Mode::Off);
  }
  if (opacity <= 0.001f) return;
  // The caret is two pixels wide at 1.5× zoom or above, and one pixel otherwise.
  const int64_t w = ctx->zoom >= 1.5f ? 2 : 1;
  const uint32_t alpha = uint32_t(float(t.text_hi >> 24) * opacity);
  paint_fill(inner, Rect{caret_x, caret_x + w, r.t + 5, r.b - 5}, with_alpha(t.text_hi, alpha), 0);
}

// Built once as constants; every field copies these receiver tables in text_field_make.
constexpr Input_Receiver field_input = [] {
  Input_Receiver i;
  i.mouse_moved = field_mouse_moved;
  i.mouse_down = field_mouse_down;
  i.double_clicked = field_double_clicked;
  i.key_down = field_key_down;
  i.text_input = field_text_input;
  i.composition = field_composition;
  return i;
}();

constexpr Control_Receiver field_control = [] {
  Control_Receiver c;
  c.get_width = field_get_width;
  c.get_height = field_get_height;
  c.paint = field_paint;
  c.get_cursor = field_get_cursor;
  c.get_text_input_target = field_text_input_target;
  c.inspect = field_inspect;
  return c;
}();

// A new editing state with the session defaults: graphemes, a 300 ms undo
// grouping and the context's clipboard.
text_edit::State* field_state_new(Context* ctx, int64_t id) {
  // The session owns this state from here on and frees it through text_edit_ops.
  auto* st = new text_edit::State;
  st->id = id;
  st->undo_timeout = undo_timeout_ns;
  st->translate_by_grapheme = true;
  st->set_clipboard = context_clipboard_set_proc;
  st->get_clipboard = context_clipboard_get_proc;
  st->clipboard_user_data = ctx;
  return st;
}

}  // namespace

Text_Field* text_field_make(Element* parent, std::string_view key, std::string* value, std::string_view placeholder) {
  Context* ctx = parent->ctx;
  Text_Field* f = element_make_in_scope<Text_Field>(ctx, parent, key, {Element_Flag::Tab_Stop}, "Text_Field");
  f->value = value;
  f->placeholder = placeholder;
  f->element.input = field_input;
  f->element.control = field_control;
  if (f->element.id == 0) return f;  // anonymous: nothing to keep an editing state under

  Text_Session* session = context_text_session(ctx, f->element.id);
  f->session = session;
  // The editing state is created only once per session and is then reused on every pass.
  if (!session->edit.state) session->edit.reset(field_state_new(ctx, f->element.id), &text_edit_ops);
  text_edit::State* st = session->edit.state;
  // A different bound string, including the first one, is attached to the state. An old
  // composition is dropped only when a previous string was attached, since it belonged to that
  // text.
  if (st->builder != value) {
    const bool had_buffer = st->builder != nullptr;
    text_edit::attach(st, value);
    if (had_buffer) text_composition_clear(&session->composition);
  } else {
    // The caller may have shortened the text since the last pass.
    const int64_t n = value ? int64_t(value->size()) : 0;
    for (int64_t& end : st->selection) end = std::clamp<int64_t>(end, 0, n);
  }
  // Refreshed on every pass, and again before each edit, for the undo grouping.
  st->current_time = context_now_ns(ctx);
  // A non-positive timeout is put back to the default window.
  if (st->undo_timeout <= 0) st->undo_timeout = undo_timeout_ns;
  return f;
}

int64_t text_field_index_at(Text_Field* f, int64_t x) {
  Context* ctx = f->element.ctx;
  const std::string_view text = field_text(f);
  const int64_t pad = ctx->theme.padding[Spacing_Size::SM];
  const int64_t scroll = f->session ? f->session->scroll_x : 0;
  const int64_t rel = x - (f->element.bounds.l + pad - scroll);
  text_edit::State* st = field_state(f);
  // An empty text, or a field without a state, always hits index 0.
  if (!st || text.empty()) return 0;

  // The caret stops, in one walk by the Right motion.
  const std::array<int64_t, 2> saved = st->selection;
  // Each stop is a caret position reached by repeated Right motions from 0, so a click never lands
  // inside a grapheme.
  std::vector<int64_t> stops;
  for (int64_t stop = 0;;) {
    stops.push_back(stop);
    st->selection = {stop, stop};
    const int64_t next = text_edit::translate_position(st, text_edit::Edit_Motion::Right);
    // The walk ends when Right no longer advances, which is at the end of the text.
    if (next <= stop) break;
    stop = next;
  }
  // The walk moved the selection, so the user's selection is put back before returning.
  st->selection = saved;

  // The width before a stop is that of the text before it shaped alone, as
  // the caret is placed (kerning across the stop does not count), so one
  // shaping of the whole text cannot give it. Those widths never shrink as
  // the prefix grows, so the nearest stop is found by halving, measuring a
  // few prefixes rather than every one (a long text made a click cost
  // seconds).
  std::vector<int64_t> widths(stops.size(), -1);
  auto width = [&](size_t i) {
    if (widths[i] < 0) widths[i] = prefix_width(ctx, text, stops[i]);
    return widths[i];
  };
  // The first stop in [lo, hi) whose width reaches w; hi when none does.
  auto first_reaching = [&](size_t lo, size_t hi, int64_t w) {
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (width(mid) < w)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  };
  // A click at or left of the first stop's width picks the first stop.
  const size_t above = first_reaching(0, stops.size(), rel);
  if (above == 0) return stops[0];
  // Below x the nearest width is the last one; on equal distance the earlier
  // stop wins, so the first stop of that width.
  const size_t below = first_reaching(0, above - 1, width(above - 1));
  // A click past every width picks the first stop of the widest width.
  if (above == stops.size()) return stops[below];
  // The closer stop wins, and a tie goes to the earlier one. For example, widths 0, 7, 14, 21 and
  // rel 10 give above=2 and below=1; 10-7=3 is no more than 14-10=4, so stops[1] is returned.
  return rel - width(below) <= width(above) - rel ? stops[below] : stops[above];
}

}  // namespace ui
