// The palette's elements: the dialog hanging under the title strip, the
// query field whose arrow and page keys move the highlight, the optional
// header, and the list of rows with their group headers.
#include <algorithm>
#include <cstdio>
#include <string>

#include "quick_open/quick_open.h"
#include "text_edit/text_edit.h"
#include "ui/box.h"
#include "ui/dialog.h"
#include "ui/paint.h"
#include "ui/panel.h"
#include "ui/scroll.h"
#include "ui/shortcut.h"
#include "ui/text_field.h"
#include "ui/widget.h"

namespace quick_open {

namespace {

using ui::Spacing_Size;

// One row of the list; the row's texts live in the caller's frame arena.
struct Row_Element {
  // Must stay the first member: every receiver below casts the ui::Element* it is handed straight
  // back to Row_Element.
  ui::Element element;  // struct_name "Quick_Open_Row"
  // A copy of the caller's Row, whose string_views still point into the caller's texts, so those
  // texts must outlive the pass.
  Row row;
  // The row's position in the span given to build; compared with the state's selection to decide
  // the highlight.
  int64_t index = 0;
  // Read at paint and inspect time rather than copied, so the highlight follows the selection that
  // build settles after the rows are made.
  const State* state = nullptr;
  bool notes_in_value = false;
  bool context_menu = false;
  std::string (*detail_paint)(ui::Context* ctx, std::string_view detail, int64_t width) = nullptr;
};

// Drawing commands keep the texts they draw until the frame ends: a text
// made while painting goes to the frame arena.
std::string_view frame_kept(ui::Context* ctx, const std::string& text) { return ui::context_frame_text(ctx, {text}); }

// "Ag" has an ascender and a descender, so its height serves as the line height of the style.
int64_t line_height(ui::Context* ctx, ui::Text_Style style) { return ui::text_measure(ctx, style, "Ag", false).h; }

int64_t pad(ui::Context* ctx, Spacing_Size size) { return ctx->theme.padding[size]; }

// ---- Query field keys ----

// The field's own key handler, the same for every field; kept when the
// palette replaces it so every key it does not take still edits.
bool (*field_key_down)(ui::Element*, ui::Key) = nullptr;

// The step code travels as the number of a Value_Changed event on the field's id; build takes it
// back with event_take_event and passes it to apply_step.
void report_step(ui::Element* e, int64_t code) {
  ui::Frame_Event ev;
  ev.id = e->id;
  ev.kind = ui::Frame_Event_Kind::Value_Changed;
  ev.number = double(code);
  ui::context_emit(e->ctx, ev);
}

// Replaces the query field's key handler. Navigation keys become step codes only when no
// input-method composition is under way and no Control, Alt or Super is held, so chords and
// composing still reach the field.
bool palette_key_down(ui::Element* e, ui::Key key) {
  auto* field = reinterpret_cast<ui::Text_Field*>(e);
  const ui::Modifiers m = e->ctx->current_modifiers;
  // While composing, arrows and Escape belong to the input method.
  const bool composing = field->session && !field->session->composition.text.empty();
  const bool chord = m.has(ui::Modifier::Control) || m.has(ui::Modifier::Alt) || m.has(ui::Modifier::Super);
  if (!composing && !chord) {
    const bool shift = m.has(ui::Modifier::Shift);
    switch (key) {
      case ui::Key::Tab: report_step(e, shift ? -step_tab : step_tab); return true;
      case ui::Key::Escape: report_step(e, step_escape); return true;
      case ui::Key::Up: report_step(e, -1); return true;
      case ui::Key::Down: report_step(e, 1); return true;
      case ui::Key::Page_Up: report_step(e, -step_page); return true;
      case ui::Key::Page_Down: report_step(e, step_page); return true;
      default: break;
    }
  }
  // Every key not taken above edits as in any field; false when the original handler was never
  // captured.
  return field_key_down ? field_key_down(e, key) : false;
}

// Shift+Tab anywhere in the card moves the highlight up (or toggles, with a
// tab handler) at the next build.
bool palette_step_up(ui::Context*, ui::Element*, void* user) {
  // Queued rather than applied, because the shortcut fires outside the field; build consumes it
  // after the field's own step.
  static_cast<State*>(user)->pending_step -= 1;
  return true;
}

// ---- Paints ----

void palette_rule_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx) {
  const ui::Rect r = box->element.bounds;
  const ui::Color color = ctx->theme.border_subtle;
  // Nothing is drawn for a fully transparent border colour or a box with no height; otherwise a
  // one-pixel line along the top edge.
  if ((color >> 24) == 0 || r.b <= r.t) return;
  ui::paint_fill(painter, {r.l, r.r, r.t, r.t + 1}, color, 0);
}

// The empty message and the group headers: Caption text in text_low at the
// SM padding, cut at the end to the width left.
void palette_empty_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx) {
  const ui::Rect r = box->element.bounds;
  const int64_t x = r.l + pad(ctx, Spacing_Size::SM);
  // The text is carried in the box's inspect name, so the painted message and the accessible name
  // are always the same string.
  const std::string_view shown = frame_kept(
      ctx, truncate_end(ctx, ui::Text_Style::Caption, box->inspect_props.name, r.r - x - pad(ctx, Spacing_Size::SM)));
  ui::paint_styled_text(painter, ctx, ui::Text_Style::Caption, shown, x, (r.t + r.b) / 2, ctx->theme.text_low, false);
}

void row_paint(ui::Element* e, const ui::Painter& painter) {
  auto* re = reinterpret_cast<Row_Element*>(e);
  ui::Context* ctx = e->ctx;
  const ui::Theme& theme = ctx->theme;
  const Row& row = re->row;
  const ui::Rect r = e->bounds;
  const int64_t sm = pad(ctx, Spacing_Size::SM);
  const int64_t radius = theme.radius[Spacing_Size::SM];
  // Disabled overrides both highlight and dimming: a disabled row always shows text_low.
  const bool highlighted = re->state && re->state->selection == re->index;

  ui::Color title_color = theme.text_hi, detail_color = theme.text_low;
  if (highlighted) {
    const ui::Color c = theme.surface_paint ? theme.text_hi : ui::theme_selection_colors(theme).text;
    title_color = detail_color = c;
  } else if (row.dimmed) {
    title_color = theme.text_low;
  }
  if (row.disabled) title_color = detail_color = theme.text_low;

  // With a theme surface painter the highlight is the theme's own; otherwise the selection
  // background is forced opaque.
  if (highlighted) {
    if (theme.surface_paint)
      theme.surface_paint(painter, r, ui::Surface_Kind::Selection);
    else
      ui::paint_fill(painter, r, ui::theme_selection_colors(theme).background | 0xFF000000u, radius);
  }
  // Hover is weakened to 28% on the highlighted row. At full hover the alpha is 0.06×255, giving
  // 15; on a highlighted row 0.0168×255, giving 4.
  const float hover = ui::hover_level(e) * (highlighted ? 0.28f : 1.0f);
  if (hover > 0.001f) {
    const uint32_t alpha = uint32_t(std::min(1.0f, hover * 0.06f) * 255.0f);
    ui::paint_fill(painter, r, (theme.text_hi & 0x00FFFFFFu) | (alpha << 24), radius);
  }

  const int64_t body_h = line_height(ctx, ui::Text_Style::Body);
  const int64_t caption_h = line_height(ctx, ui::Text_Style::Caption);
  // With notes the title centres in the top band of body height plus two SM paddings, leaving the
  // lower part to the note; otherwise it centres in the row.
  const int64_t title_y = re->notes_in_value ? r.t + (body_h + 2 * sm) / 2 : (r.t + r.b) / 2;
  const int64_t gap = theme.gap[Spacing_Size::MD];
  const int64_t available = (r.r - r.l) - 2 * sm;
  const int64_t marker = std::max<int64_t>(4, pad(ctx, Spacing_Size::XS) + 2);
  // The current-row dot takes its width plus a gap only on rows marked current.
  const int64_t marker_space = row.current ? marker + gap : 0;

  std::string title(row.title), detail(row.detail);
  const int64_t title_w = ui::text_measure(ctx, ui::Text_Style::Body, title, false).w;
  const int64_t detail_w = detail.empty() ? 0 : ui::text_measure(ctx, ui::Text_Style::Caption, detail, false).w + gap;
  // Runs when the row overflows, and always when a detail painter is given. The title is cut to
  // 55% of the width first and the detail gets what remains: with 400 available and no marker the
  // title is cut to 220. If it then measures 200 and the gap is 8, the detail gets 192 and is cut
  // from its start, so its end stays visible.
  if (title_w + detail_w + marker_space > available || re->detail_paint) {
    if (title_w + detail_w + marker_space > available)
      title = truncate_end(ctx, ui::Text_Style::Body, title,
                           std::max<int64_t>(0, int64_t(0.55 * double(available)) - marker_space));
    const int64_t cut_w = ui::text_measure(ctx, ui::Text_Style::Body, title, false).w;
    const int64_t rest = available - marker_space - gap - cut_w;
    if (re->detail_paint && !detail.empty())
      detail = rest > 0 ? re->detail_paint(ctx, row.detail, rest) : std::string();
    else if (rest <= 0)
      detail.clear();
    else if (ui::text_measure(ctx, ui::Text_Style::Caption, detail, false).w > rest)
      detail = truncate_start(ctx, ui::Text_Style::Caption, detail, rest);
  }

  // The title's drawn width places the current-row dot right after it.
  const int64_t drawn = ui::paint_styled_text(painter, ctx, ui::Text_Style::Body, frame_kept(ctx, title), r.l + sm,
                                              title_y, title_color, false);
  if (!detail.empty()) {
    const int64_t w = ui::text_measure(ctx, ui::Text_Style::Caption, detail, false).w;
    // The detail is right-aligned against the SM padding.
    ui::paint_styled_text(painter, ctx, ui::Text_Style::Caption, frame_kept(ctx, detail), r.r - sm - w, title_y,
                          detail_color, false);
  }
  if (re->notes_in_value && !row.note.empty()) {
    const std::string_view note = frame_kept(ctx, truncate_end(ctx, ui::Text_Style::Caption, row.note, available));
    // The note sits in the lower band, centred half a caption line plus SM above the bottom.
    ui::paint_styled_text(painter, ctx, ui::Text_Style::Caption, note, r.l + sm, r.b - (caption_h / 2 + sm),
                          detail_color, false);
  }
  if (row.current) {
    ui::Color dot = theme.accent_solid;
    // On a highlighted row the dot is mixed halfway toward accent_text so it stands out from the
    // selection fill.
    if (highlighted) dot = ui::color_mix(dot, theme.accent_text, 0.5f);
    const int64_t x = r.l + sm + drawn + gap;
    ui::paint_fill(painter, {x, x + marker, title_y - marker / 2, title_y - marker / 2 + marker}, dot, marker / 2);
  }
}

// ---- Row receivers ----

bool row_mouse_down(ui::Element* e, ui::Mouse_Button button) {
  auto* re = reinterpret_cast<Row_Element*>(e);
  // A right press asks for the menu only when the palette was given a context_menu callback;
  // otherwise it falls to the usual left-press handling.
  if (button == ui::Mouse_Button::Right && re->context_menu) {
    ui::context_menu_request(e);
    return true;
  }
  return ui::receiver_press_left(e, button);
}

// Only a left click chooses; a right press asked for the menu instead.
void row_clicked(ui::Element* e) {
  if (e->ctx->press_button == ui::Mouse_Button::Left) ui::receiver_click_activate(e);
}

void row_inspect(ui::Element* e, ui::Inspect_Properties* out) {
  auto* re = reinterpret_cast<Row_Element*>(e);
  // The inspect value joins detail and note with a middle dot when notes are shown, so assistive
  // output carries both lines.
  out->role = "option";
  out->name = re->row.title;
  out->value = re->row.detail;
  if (re->notes_in_value && !re->row.note.empty())
    out->value = re->row.detail.empty()
                     ? re->row.note
                     : ui::context_frame_text(e->ctx, {re->row.detail, " \u00b7 ", re->row.note});
  out->has_value = !out->value.empty();
  out->selected = re->state && re->state->selection == re->index;
  // Always set, so every row reports its selection state even when not highlighted.
  out->has_selected = true;
  out->activatable = !re->row.disabled;
}

// ---- Sizes ----

struct Sizes {
  int64_t row = 0, header = 0;
};

// Row height is a body line plus SM padding above and below, plus a caption line and XS for the
// note line. With a body of 20 and SM of 8 a row is 36. A group header is a body line plus XS
// padding on each side.
Sizes sizes(ui::Context* ctx, bool notes_in_value) {
  Sizes s;
  const int64_t body = line_height(ctx, ui::Text_Style::Body);
  s.row = body + 2 * pad(ctx, Spacing_Size::SM);
  if (notes_in_value) s.row += line_height(ctx, ui::Text_Style::Caption) + pad(ctx, Spacing_Size::XS);
  s.header = body + 2 * pad(ctx, Spacing_Size::XS);
  return s;
}

// Recomputed from the theme each call, so it always agrees with the sizes build used for
// scrolling.
int64_t row_get_height(ui::Element* e) { return sizes(e->ctx, reinterpret_cast<Row_Element*>(e)->notes_in_value).row; }

// Used for the empty message and the group headers alike; the text lives only in
// inspect_props.name, which the paint reads.
ui::Box* text_box_make(ui::Element* parent, std::string_view key, int64_t height, std::string_view text) {
  ui::Box* box = ui::box_make(parent, key, {0, height}, {ui::Element_Flag::H_Fill}, palette_empty_paint, nullptr);
  box->inspect_props.role = "text";
  box->inspect_props.name = text;
  return box;
}

Row_Element* row_make(ui::Element* parent, const Row& row, int64_t index, const State& state,
                      const Options& options) {
  ui::Context* ctx = parent->ctx;
  // The key is "row-" plus the row's key, or its title when that is empty. A row keeps its
  // element, and with it its hover state, across frames as long as that text stays the same.
  std::string_view key = ui::context_frame_text(ctx, {"row-", row.key.empty() ? row.title : row.key});
  ui::Element_Flags flags{ui::Element_Flag::H_Fill};
  if (row.disabled) flags.set(ui::Element_Flag::Disabled);
  auto* re = ui::element_make_in_scope<Row_Element>(ctx, parent, key, flags, "Quick_Open_Row");
  re->row = row;
  re->index = index;
  re->state = &state;
  re->notes_in_value = options.notes_in_value;
  re->context_menu = options.context_menu != nullptr;
  re->detail_paint = options.detail_paint;
  // Starts from the standard activation receivers, then overrides the mouse press and the click
  // for the right-button menu.
  re->element.input = ui::activate_input;
  re->element.input.mouse_down = row_mouse_down;
  re->element.input.clicked = row_clicked;
  re->element.control.get_height = row_get_height;
  re->element.control.paint = row_paint;
  re->element.control.inspect = row_inspect;
  re->element.control.get_cursor = ui::receiver_cursor_hand;
  return re;
}

}  // namespace

int64_t build(ui::Context* ctx, State& state, const Options& options, std::span<const Row> rows,
              int64_t visible_rows) {
  const int64_t width = options.width > 0 ? options.width : 560;
  const int64_t page = options.page > 0 ? options.page : 10;
  ui::Dialog* dialog = nullptr;
  // A true return from dialog_make closes the palette in the state. A null dialog means there is
  // nothing to build this pass.
  if (ui::dialog_make(ctx, options.key, state.open, ui::Dialog_Style::Quake, {width, 0}, &dialog)) state.open = false;
  if (!dialog) return -1;

  ui::Box* shell = ui::box_make(&dialog->overlay.element, "shell", {width, 0}, {}, nullptr, nullptr);
  shell->inspect_props.role = "group";
  shell->inspect_props.name = options.name;
  ui::Panel* card = ui::panel_make(&shell->element, "card", false, Spacing_Size::XS, Spacing_Size::SM);
  card->element.flags.set(ui::Element_Flag::H_Fill);
  ui::Modifiers shift;
  shift.set(ui::Modifier::Shift);
  // Bound on the card, so Shift+Tab steps even when focus is elsewhere in the card; it goes
  // through pending_step.
  ui::element_bind_shortcut(&card->element, {ui::Key::Tab, shift}, palette_step_up, &state);

  ui::Text_Field* field = ui::text_field_make(&card->element, "query", &state.query, options.placeholder);
  field->embedded = true;
  field->element.flags.set(ui::Element_Flag::H_Fill);
  // The check keeps field_key_down from ever capturing palette_key_down itself, which would make
  // unhandled keys recurse.
  if (field->element.input.key_down != palette_key_down) {
    field_key_down = field->element.input.key_down;
    field->element.input.key_down = palette_key_down;
  }
  // Set by open and set_query. Clearing undo and redo keeps an undo from restoring an earlier
  // query. The caret is clamped to the new query's length, and focus moves to the field.
  if (state.caret_pending) {
    state.caret_pending = false;
    if (field->session && field->session->edit.state) {
      text_edit::State* st = field->session->edit.state;
      text_edit::undo_clear(st, &st->undo);
      text_edit::undo_clear(st, &st->redo);
      const int64_t n = int64_t(state.query.size());
      st->selection = {std::clamp<int64_t>(state.caret[0], 0, n), std::clamp<int64_t>(state.caret[1], 0, n)};
    }
    ctx->focused_id = field->element.id;
  }

  const bool edited = ui::event_take(ctx, field->element.id, ui::Frame_Event_Kind::Text_Changed);
  const bool submitted = ui::event_take(ctx, field->element.id, ui::Frame_Event_Kind::Text_Submitted);
  int64_t code = 0;
  // The navigation step the field reported this frame, 0 when none.
  if (ui::Frame_Event* ev = ui::event_take_event(ctx, field->element.id, ui::Frame_Event_Kind::Value_Changed))
    code = int64_t(ev->number);

  ui::box_make(&card->element, "rule", {0, 1}, {ui::Element_Flag::H_Fill}, palette_rule_paint, nullptr);
  if (options.header) options.header(&card->element, options.user);

  // Steps, before the list is built.
  const int64_t count = int64_t(rows.size());
  // Taken and reset before any step, so a queued step is applied once.
  const int64_t pending = state.pending_step;
  state.pending_step = 0;
  const Step_Result tab = apply_step(state, code, edited, count, page, options.on_tab != nullptr);
  if (tab.tab) options.on_tab(tab.backward, options.user);
  // A queued step comes only from the Shift+Tab shortcut. With a tab handler it is reported as a
  // backward tab; otherwise it is applied as a plain step of its own value.
  if (pending != 0) {
    if (options.on_tab)
      options.on_tab(true, options.user);
    else
      apply_step(state, pending, false, count, page, false);
  }
  // Clamped again because rows may have shrunk since the last frame; an empty list keeps 0.
  state.selection = count > 0 ? std::clamp<int64_t>(state.selection, 0, count - 1) : 0;

  const Sizes size = sizes(ctx, options.notes_in_value);
  // Between one and page rows are shown at once: with visible_rows 3, page 10 and rows of 36 the
  // frame is 108; with visible_rows 0 it is 36.
  const int64_t frame_h = std::min(std::max<int64_t>(visible_rows, 1), page) * size.row;
  ui::Box* frame = ui::box_make(&card->element, "results-frame", {0, frame_h}, {ui::Element_Flag::H_Fill}, nullptr,
                                nullptr);
  ui::Scroll_Axes vertical;
  vertical.set(ui::Scroll_Axis::Vertical);
  ui::Scroll_View* scroll =
      ui::scroll_view_make(&frame->element, "results", vertical, ui::Scroll_Bar_Policy::Overlay, frame_h);
  scroll->element.inspect_name = "Results";
  ui::Panel* list = ui::panel_make(&scroll->element, "list", false, Spacing_Size::None, Spacing_Size::None);
  list->element.flags.set(ui::Element_Flag::H_Fill);

  if (rows.empty()) text_box_make(&list->element, "empty", size.row, options.empty_text);
  int64_t clicked = -1, menu_row = -1;
  ui::Point menu_point;
  int64_t selected_top = 0, selected_bottom = 0, y = 0;
  for (int64_t i = 0; i < count; ++i) {
    const Row& row = rows[size_t(i)];
    // The top is taken before the group header, so revealing the first row of a group brings its
    // header into view too.
    const int64_t top = y;
    if (!row.group.empty()) {
      text_box_make(&list->element, ui::context_frame_text(ctx, {"group-", row.group}), size.header, row.group);
      y += size.header;
    }
    Row_Element* re = row_make(&list->element, row, i, state, options);
    y += size.row;
    if (i == state.selection) {
      selected_top = top;
      selected_bottom = y;
    }
    // Activation of a disabled row is dropped.
    if (!row.disabled && ui::event_take(ctx, re->element.id, ui::Frame_Event_Kind::Activated)) clicked = i;
    if (ui::Frame_Event* ev = ui::event_take_event(ctx, re->element.id, ui::Frame_Event_Kind::Context_Menu_Requested)) {
      menu_row = i;
      menu_point = ev->point;
    }
  }

  if (state.reveal) {
    state.reveal = false;
    ui::Scroll_Session* s = ui::context_scroll_session(ctx, scroll->element.id);
    // Before the viewport is first laid out its height is taken as a page of rows.
    const int64_t view_h = s->viewport.b > s->viewport.t ? s->viewport.b - s->viewport.t : page * size.row;
    // The scroll target moves only as far as needed: up to the row's top, or down until its bottom
    // is in view.
    if (double(selected_top) < s->target_y) s->target_y = double(selected_top);
    if (double(selected_bottom) > s->target_y + double(view_h)) s->target_y = double(selected_bottom - view_h);
  }

  // Closing by Escape or by the dialog still builds this pass, but reports no choice.
  if (!state.open) return -1;
  int64_t chosen = -1;
  if (submitted && state.selection >= 0 && state.selection < count)
    chosen = rows[size_t(state.selection)].disabled ? clicked : state.selection;
  else
    chosen = clicked;
  if (chosen >= 0) {
    state.selection = chosen;
    // A keep_open row is chosen without closing the palette.
    if (!rows[size_t(chosen)].keep_open) state.open = false;
    return chosen;
  }
  if (menu_row >= 0) {
    state.selection = menu_row;
    // Focus returns to the query field, so typing continues once the menu is dismissed.
    ctx->focused_id = field->element.id;
    options.context_menu(menu_row, menu_point, options.user);
  }
  return -1;
}

}  // namespace quick_open
