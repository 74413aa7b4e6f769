/*
 * Builds the reader's custom elements: the title row with its number chip and wrapped title, the
 * property table whose cells flow into rows, and the connection block with one row per entry. Each
 * kind gets one static Control_Receiver whose callbacks measure, arrange, paint and describe it
 * from the record that record_make attaches. Title measuring goes through title_row_measure, which
 * takes lines from a process-wide cache keyed by element id and wrap width, then copies them into
 * arena memory on the row. add_task and add_archived turn snapshot tasks into Connection_Items
 * that the entries paint.
 */
#include "varnel/views/reader/reader_elements.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "text/utf8.h"
#include "ui/paint.h"
#include "ui/widget.h"
#include "varnel/app/app.h"
#include "varnel/app/paint_state.h"
#include "varnel/app/reader_document.h"
#include "varnel/store/task_names.h"
#include "varnel/views/common/paint_helpers.h"
#include "varnel/views/common/task_row.h"
#include "varnel/views/common/theme_apply.h"
#include "varnel/views/common/value_colors.h"

namespace varnel {

namespace {

int64_t font_px(ui::Context* ctx, ui::Spacing_Size size) { return ctx->theme.font_size[size]; }

// The number, title and label are passed through frame_text; the dot is always on and its tone
// follows the status rank. Callers set the target.
Connection_Item task_item(ui::Context* ctx, const Task& task, std::string_view group, std::string_view note) {
  Connection_Item item;
  item.group = group;
  item.label = frame_text(ctx, task.label);
  item.number = frame_text(ctx, task_number_text(task));
  item.title = frame_text(ctx, task_display_title(task));
  item.note = note;
  item.dot = true;
  item.tone = status_rank(task.fields.status);
  return item;
}

// ---- Title row ----

int64_t chip_width(Title_Row* row) {
  // The 28 px are padding around the number; title_paint draws the number 14 px in from the chip's
  // left edge.
  return text_font_width(row->element.ctx, {renderer::Face::Mono_Bold, ui::Spacing_Size::SM}, row->number) + 28;
}

// Zero without a number. Otherwise the chip plus an LG gap, which is taken off the wrap width and
// added to the title's x.
int64_t chip_allowance(Title_Row* row) {
  if (row->number.empty()) return 0;
  return chip_width(row) + row->element.ctx->theme.gap[ui::Spacing_Size::LG];
}

ui::Text_Font title_font(ui::Context* ctx) { return ctx->theme.text_fonts[ui::Text_Style::Title]; }

// The height of "M" in the title font serves as one line's step when painting and for centring
// against the 30 px chip.
int64_t title_line_height(ui::Context* ctx) {
  const ui::Text_Font f = title_font(ctx);
  return renderer::text_size(ctx->renderer, f.face, "M", float(font_px(ctx, f.size))).height;
}

// Unwrapped, a title is taken as far as a line this wide could show of it,
// and no wider line is looked at more of.
constexpr int64_t title_unwrapped_px = 4096;
// The lines shown and one past them, which tells whether the title goes on.
constexpr size_t title_lines_looked_at = size_t(title_lines_shown + 2);

// The title's width on one line. A title wider than the unwrapped line is
// measured only as far as it takes to know that: its start first, a longer
// start while that is narrower.
int64_t title_get_width(ui::Element* e) {
  auto* row = ui::record_of<Title_Row>(e);
  const ui::Text_Font f = title_font(e->ctx);
  const size_t most = shown_bytes_max(title_unwrapped_px);
  int64_t w = 0;
  // Looks at 256, then 1024, then 4096 bytes and so on. It stops once the whole title has been
  // measured, once the cap is reached, or once the width already reaches 4096 px. For example, a
  // 300-byte title is measured at 256 bytes and then whole at 1024.
  for (size_t look = 256;; look *= 4) {
    const std::string_view shown = code_point_prefix(row->title, std::min(look, most));
    w = text_font_width(e->ctx, f, shown);
    if (shown.size() == row->title.size() || look >= most || w >= title_unwrapped_px) break;
  }
  return chip_allowance(row) + w;
}

// The most bytes of a title its lines at a wrap width are made of.
size_t title_bytes_looked_at(int64_t wrap) {
  // A wrap of 0 means unwrapped and uses the 4096 px line. A wider wrap is clamped to it, so a
  // huge window cannot widen the byte budget.
  const int64_t line_px = wrap > 0 ? std::min(wrap, title_unwrapped_px) : title_unwrapped_px;
  return shown_bytes_max(line_px) * title_lines_looked_at;
}

// Breaks the title into its display lines at the wrap width (0: only at its
// line breaks), at most `title_lines_shown` of them, and returns their
// height. Only the start of a long title is looked at: a line of `w` pixels
// shows at most shown_bytes_max(w) bytes, so the lines shown and one past
// them, which tells whether the title goes on, lie within so many lines'
// bytes (of lines no wider than the unwrapped one: a title of more bytes
// than those is no ordinary text). Ordinary text fills a line with far
// fewer, so a first look takes a few bytes per pixel and looks further only
// while that breaks into too few lines. When the title goes on past the
// lines shown, `last` is the last of them cut back to fit with "…".
int64_t title_wrap(ui::Context* ctx, std::string_view title, int64_t wrap, std::vector<ui::Text_Line>& lines,
                   std::string_view& last) {
  // Cleared first so that a title that is not cut leaves `last` empty.
  last = {};
  const int64_t line_px = wrap > 0 ? wrap : title_unwrapped_px;
  const size_t line_bytes = shown_bytes_max(line_px);
  const size_t most = title_bytes_looked_at(wrap);
  // The first look allows about one byte per 8 px of wrap plus 16 for each line looked at. For a
  // wrap of 800 that is 116 bytes a line. An unwrapped title starts at the full budget.
  size_t look = wrap > 0 ? std::min(most, title_lines_looked_at * size_t(wrap / 8 + 16)) : most;
  std::string_view text;
  int64_t h = 0;
  for (;;) {
    text = code_point_prefix(title, look);
    h = ui::text_lines_measure(ctx, text, ui::Text_Style::Title, false, wrap, &lines);
    // Grows the look only while the text is still a prefix, still breaks into too few lines, and
    // is under the budget.
    if (text.size() == title.size() || lines.size() >= title_lines_looked_at || look >= most) break;
    look = std::min(most, look * 4);
  }
  const bool cut = text.size() < title.size();
  // The whole title fits in the lines shown, so its measured height stands.
  if (!cut && int64_t(lines.size()) <= title_lines_shown) return h;
  // The average line height is taken before trimming, so the returned height covers only the lines
  // kept.
  const int64_t line_height = lines.empty() ? 0 : h / int64_t(lines.size());
  if (int64_t(lines.size()) > title_lines_shown) lines.resize(size_t(title_lines_shown));
  if (lines.empty()) return h;
  // The last line's text to the end of its line break, with the ellipsis
  // that says more follows: when all of it fits with it, it shows whole.
  const ui::Text_Line& end = lines.back();
  // Finds where the last kept line's hard line ends, so the ellipsis line carries the text up to
  // that break and not only the wrapped part.
  const ui::Hard_Line hard = ui::next_hard_line(text, end.start);
  const std::string_view rest =
      code_point_prefix(text::trim_white_space(text.substr(size_t(end.start), size_t(hard.end - end.start))), line_bytes);
  // last_title_line fits the rest plus "…" into one line of line_px.
  last = last_title_line(ctx, title_font(ctx), ui::context_frame_text(ctx, {rest, "\u2026"}), line_px, line_bytes);
  if (last.empty()) last = " ";  // nothing fits, not even the ellipsis: the line stays empty
  return line_height * int64_t(lines.size());
}

// Height for a width measures at that width. The plain height measures unwrapped (0). Layout
// measures at the final bounds, so the lines kept on the row match what is painted.
int64_t title_height_for_width(ui::Element* e, int64_t w) { return title_row_measure(ui::record_of<Title_Row>(e), w); }
int64_t title_get_height(ui::Element* e) { return title_row_measure(ui::record_of<Title_Row>(e), 0); }
void title_layout(ui::Element* e) { title_row_measure(ui::record_of<Title_Row>(e), e->bounds.r - e->bounds.l); }

void title_paint(ui::Element* e, const ui::Painter& painter) {
  auto* row = ui::record_of<Title_Row>(e);
  ui::Context* ctx = e->ctx;
  const ui::Painter p = painter_clipped(painter, e->clip);
  const int64_t l = title_line_height(ctx);
  int64_t o = 0, x = e->bounds.l;
  if (!row->number.empty()) {
    // When the 30 px chip is taller than a line, `o` pushes the title down to centre it; when the
    // line is taller, y0 centres the chip. With l = 24, o = 3 and the chip is at the top. With l =
    // 40, o = 0 and the chip is 5 px down.
    o = std::max<int64_t>(0, (30 - l) / 2);
    const int64_t y0 = e->bounds.t + std::max<int64_t>(0, (l - 30) / 2);
    const int64_t w = chip_width(row);
    // A radius of half the smaller side, 15 px for any chip at least 30 wide, gives a pill.
    ui::paint_fill(p, ui::Rect{e->bounds.l, e->bounds.l + w, y0, y0 + 30}, palette::ink(), std::min<int64_t>(w, 30) / 2);
    ui::paint_text(p, ctx, {renderer::Face::Mono_Bold, ui::Spacing_Size::SM}, row->number, e->bounds.l + 14, y0 + 15,
                   palette::card());
    x += chip_allowance(row);
  }
  const ui::Text_Font f = title_font(ctx);
  for (int64_t i = 0; i < row->line_count; ++i) {
    const ui::Text_Line& line = row->lines[i];
    std::string_view text = row->title.substr(size_t(line.start), size_t(std::max<int64_t>(line.end - line.start, 0)));
    // When the title was cut, the last line is replaced by its ellipsised text.
    if (i == row->line_count - 1 && !row->last_line.empty()) text = row->last_line;
    if (text.empty()) continue;
    ui::paint_glyph_run(p, f.face, float(font_px(ctx, f.size)), text, x, e->bounds.t + o + i * l, ctx->theme.text_hi);
  }
}

void title_inspect(ui::Element* e, ui::Inspect_Properties* out) {
  auto* row = ui::record_of<Title_Row>(e);
  out->role = "text";
  out->name = row->title;
  out->value = row->number;
  out->has_value = !row->number.empty();
}

// ---- Property table and cells ----

constexpr int64_t cell_gap = 24, row_step = 42, cell_height = 36, table_tail = 51;

// A cell without get_width counts as 0 wide. No cell is wider than the limit.
int64_t cell_width(ui::Element* c, int64_t limit) {
  const int64_t w = c->control.get_width ? c->control.get_width(c) : 0;
  return std::min(w, limit);
}

// Places the cells for a table width; returns the table's height.
template <class Place>
int64_t property_flow(ui::Element* e, int64_t width, Place place) {
  int64_t x = 0, top = 0;
  bool any = false;
  for (ui::Element* c = e->children.head; c; c = c->node.next) {
    const int64_t w = cell_width(c, width);
    // A cell moves to a new row only when it is not first in its row, so a cell wider than the
    // table stays alone on a row, cut to the table width.
    if (x > 0 && x + w > width) {
      x = 0;
      top += row_step;
    }
    place(c, x, top, w);
    x += w + cell_gap;
    any = true;
  }
  // Three rows end with top = 84, giving a height of 84 + 51 = 135. A table without cells is 0
  // high.
  return any ? top + table_tail : 0;
}

int64_t table_get_height(ui::Element* e) {
  int64_t total = 0;
  // Without a width there is no wrapping. Every cell adds at least cell_gap, so any cell gives the
  // one-row height and no cells give 0.
  for (ui::Element* c = e->children.head; c; c = c->node.next) total += cell_width(c, INT64_MAX) + cell_gap;
  return total > 0 ? table_tail : 0;
}

int64_t table_height_for_width(ui::Element* e, int64_t w) {
  return property_flow(e, w, [](ui::Element*, int64_t, int64_t, int64_t) {});
}

void table_layout(ui::Element* e) {
  const ui::Rect b = e->bounds;
  property_flow(e, b.r - b.l, [&](ui::Element* c, int64_t x, int64_t top, int64_t w) {
    // Every cell gets the same 36 px height at the spot the flow chose.
    ui::element_arrange(c, ui::Rect{b.l + x, b.l + x + w, b.t + top, b.t + top + cell_height});
  });
}

void bottom_rule_paint(ui::Element* e, const ui::Painter& p) {
  // A zero-width element paints nothing. Otherwise a 1 px rule runs along its bottom edge.
  if (e->bounds.r - e->bounds.l <= 0) return;
  ui::paint_fill(p, ui::Rect{e->bounds.l, e->bounds.r, e->bounds.b - 1, e->bounds.b}, palette::rule(), 0);
}

bool values_shown(const Markdown_Property* prop) {
  // The value list is used only when value colours are on and the property has values. Otherwise
  // the single value string is shown.
  return paint_state().value_colors_mode != Value_Colors::Off && !prop->values.empty();
}

int64_t property_get_width(ui::Element* e) {
  auto* prop = ui::record_of<Markdown_Property>(e);
  ui::Context* ctx = e->ctx;
  const int64_t label = text_font_width(ctx, {renderer::Face::Sans, ui::Spacing_Size::None}, prop->label);
  int64_t value = 0;
  if (values_shown(prop)) {
    // Pills add 12 px each with 4 px between them; plain values are separated by the width of ",
    // ". Empty values are skipped and get no separator.
    const bool pills = paint_state().value_colors_mode == Value_Colors::Pills;
    const int64_t between = pills ? 4 : text_font_width(ctx, {renderer::Face::Sans_Bold, ui::Spacing_Size::SM}, ", ");
    bool first = true;
    for (std::string_view v : prop->values) {
      if (v.empty()) continue;
      if (!first) value += between;
      first = false;
      value += text_font_width(ctx, {renderer::Face::Sans_Bold, ui::Spacing_Size::SM}, v) + (pills ? 12 : 0);
    }
  } else {
    value = text_font_width(ctx, {renderer::Face::Sans_Bold, ui::Spacing_Size::SM}, prop->value);
  }
  // The 15 px match the shift that property_paint gives the value after the point marker.
  if (prop->ember) value += 15;
  // The cell is as wide as the wider of its label and its value.
  return std::max(label, value);
}

int64_t property_get_height(ui::Element*) { return cell_height; }

void property_paint(ui::Element* e, const ui::Painter& painter) {
  auto* prop = ui::record_of<Markdown_Property>(e);
  ui::Context* ctx = e->ctx;
  const ui::Painter p = painter_clipped(painter, e->bounds);
  const ui::Rect b = e->bounds;
  // The label sits 8 px from the cell's top and the value 26 px.
  ui::paint_text(p, ctx, {renderer::Face::Sans, ui::Spacing_Size::None}, prop->label, b.l, b.t + 8, palette::ink2());
  int64_t x = b.l;
  if (prop->ember) {
    point_marker_paint(p, b.l, b.t + 26);
    x += 15;
  }
  const ui::Text_Font value_font{renderer::Face::Sans_Bold, ui::Spacing_Size::SM};
  if (values_shown(prop))
    values_paint(p, ctx, value_font, prop->values, x, b.r, b.t + 26, palette::ink(), palette::card(), ", ");
  else
    ui::paint_text(p, ctx, value_font, prop->value, x, b.t + 26, palette::ink());
}

void property_inspect(ui::Element* e, ui::Inspect_Properties* out) {
  auto* prop = ui::record_of<Markdown_Property>(e);
  out->role = "text";
  out->name = prop->label;
  out->value = prop->value;
  out->has_value = true;
}

// ---- Connections ----

constexpr int64_t entry_height = 26, rows_top = 10, group_step = 6, rows_tail = 11;

template <class Place>
int64_t connection_rows(ui::Element* e, Place place) {
  // Rows start 10 px down and are 26 px each. Every group's first entry after the first row adds 6
  // px, and 11 px close the block. Groups of 2 and 1 give 10+26+26+6+26+11 = 105. An empty block
  // is still 21 high.
  int64_t y = rows_top;
  bool any = false;
  for (ui::Element* c = e->children.head; c; c = c->node.next) {
    if (any && ui::record_of<Connection_Entry>(c)->first) y += group_step;
    place(c, y);
    y += entry_height;
    any = true;
  }
  return y + rows_tail;
}

int64_t block_get_height(ui::Element* e) { return connection_rows(e, [](ui::Element*, int64_t) {}); }

void block_layout(ui::Element* e) {
  const ui::Rect b = e->bounds;
  connection_rows(e, [&](ui::Element* c, int64_t y) {
    ui::element_arrange(c, ui::Rect{b.l, b.r, b.t + y, b.t + y + entry_height});
  });
}

void block_inspect(ui::Element*, ui::Inspect_Properties* out) {
  out->role = "group";
  out->name = "Connections";
}

int64_t entry_get_height(ui::Element*) { return entry_height; }

void entry_paint(ui::Element* e, const ui::Painter& p) {
  auto* entry = ui::record_of<Connection_Entry>(e);
  const Connection_Item& item = entry->item;
  ui::Context* ctx = e->ctx;
  const ui::Rect b = e->bounds;
  // 13 px is the middle of a 26 px row; every text and mark uses it.
  const int64_t y = b.t + 13;
  const int64_t x = b.l + entry->block->label_width;
  const ui::Text_Font group_font{renderer::Face::Sans, ui::Spacing_Size::None};
  // A group's name is shown only beside its first entry, cut to the label column less 4 px.
  if (entry->first)
    ui::paint_text(p, ctx, group_font, ui::fit_text_end(ctx, group_font, item.group, entry->block->label_width - 4), b.l,
                   y, palette::ink2());
  const ui::Rect body{x, b.r, b.t, b.b};
  // Inert entries never show the hover wash. Others fade it by the larger of hover and press, with
  // a radius of half the shorter side capped at 12.
  if (!item.inert && e->state) {
    const float a = std::clamp(std::max(e->state->hover_t, e->state->press_t), 0.0f, 1.0f);
    if (a > 0 && !ui::rect_empty(body))
      ui::paint_fill(p, body, color_alpha(palette::wash(), uint32_t(a * 255)),
                     std::min<int64_t>(std::min(body.r - body.l, body.b - body.t) / 2, 12));
  }
  // The keyboard focus ring is drawn 2 px outside the body, clipped 3 px out so the stroke is not
  // cut.
  if (focused_from_keyboard(e)) {
    const ui::Rect ring{x - 2, b.r + 2, b.t - 2, b.b + 2};
    const ui::Painter clipped = painter_clipped(p, ui::Rect{x - 3, b.r + 3, b.t - 3, b.b + 3});
    outline_append(clipped, ring, 2, palette::ink(), std::min<int64_t>(std::min(ring.r - ring.l, ring.b - ring.t) / 2, 14));
  }
  if (item.dot) status_mark_paint(p, x + 8, y, item.tone);
  int64_t tx = x + 25;
  // Numbers are right-aligned in the block's number column, and titles start 35 px past it.
  // Without a number column, titles start 25 px in, after the dot.
  if (entry->block->number_width > 0) {
    const ui::Text_Font number_font{renderer::Face::Mono, ui::Spacing_Size::XS};
    const int64_t w = text_font_width(ctx, number_font, item.number);
    ui::paint_text(p, ctx, number_font, item.number, tx + entry->block->number_width - w, y, palette::ink2());
    tx = x + entry->block->number_width + 35;
  }
  int64_t rx = b.r - 8;
  if (!item.note.empty()) {
    const ui::Text_Font note_font{item.note_mono ? renderer::Face::Mono : renderer::Face::Sans, ui::Spacing_Size::XS};
    // The note gets at most two fifths of the space right of the title start. It is right-aligned
    // 8 px from the edge, and the title then stops 12 px before the note.
    const std::string_view note = ui::fit_text_end(ctx, note_font, item.note, std::max<int64_t>(0, (rx - tx) * 2 / 5));
    const int64_t w = text_font_width(ctx, note_font, note);
    ui::paint_text(p, ctx, note_font, note, rx - w, y, palette::ink2());
    if (w > 0) rx = b.r - w - 20;
  }
  const ui::Text_Font title_font{renderer::Face::Sans, ui::Spacing_Size::SM};
  // Inert entries show their title in the muted ink.
  ui::paint_text(p, ctx, title_font, ui::fit_text_end(ctx, title_font, item.title, rx - tx), tx, y,
                 item.inert ? palette::ink2() : palette::ink());
}

ui::Cursor entry_cursor(ui::Element* e) {
  return ui::record_of<Connection_Entry>(e)->item.inert ? ui::Cursor::Arrow : ui::Cursor::Hand;
}

void entry_inspect(ui::Element* e, ui::Inspect_Properties* out) {
  auto* entry = ui::record_of<Connection_Entry>(e);
  out->role = entry->item.inert ? "text" : "button";
  out->name = ui::context_frame_text(e->ctx, {entry->item.group, ": ", entry->item.label});
  out->value = entry->item.note;
  out->has_value = !entry->item.note.empty();
  out->activatable = !entry->item.inert;
}

}  // namespace

// A ref that names no task in the snapshot adds nothing. A task in another project gets that
// project's name before its note. The note is set in mono only when the task is in the same
// project.
void add_task(ui::Context* ctx, std::vector<Connection_Item>& items, const App_State& app, Task_Ref current,
              Task_Ref ref, std::string_view group, std::string_view note, bool mono) {
  const Task* task = snapshot_task(app.snapshot, ref);
  if (!task) return;
  const bool same = ref.project == current.project;
  if (!same) {
    const std::string& name = app.snapshot.projects[size_t(ref.project)].name;
    note = note.empty() ? frame_text(ctx, name) : ui::context_frame_text(ctx, {name, " \u00b7 ", note});
  }
  Connection_Item item = task_item(ctx, *task, group, note);
  item.note_mono = same && mono;
  // The second field of the target is false here, where add_archived sets it true.
  item.target = {ref, false, {}};
  items.push_back(item);
}

void add_archived(ui::Context* ctx, std::vector<Connection_Item>& items, const App_State& app, Task_Ref current,
                  Task_Ref ref, std::string_view group) {
  // Project and archive indexes are checked first; an out-of-range ref adds nothing.
  if (ref.project < 0 || size_t(ref.project) >= app.snapshot.projects.size()) return;
  const Project& project = app.snapshot.projects[size_t(ref.project)];
  if (ref.task < 0 || size_t(ref.task) >= project.archived.size()) return;
  const Task& task = project.archived[size_t(ref.task)];
  // The note is the lowercase status followed by " · archived", with the project name in front
  // when the task is in another project. It is never mono.
  std::string note = status_name_lower(task.fields.status);
  note += " \u00b7 archived";
  if (ref.project != current.project) note = project.name + " \u00b7 " + note;
  Connection_Item item = task_item(ctx, task, group, frame_text(ctx, note));
  item.target = {ref, true, {}};
  items.push_back(item);
}

std::string_view path_under_root(std::string_view root, std::string_view path) {
  // Strips root and the following '/' only when the path continues past the root with '/'. With
  // root "a/b", "a/b/x" becomes "x", while "a/bc", "a/b" and any path under an empty root come
  // back unchanged.
  if (root.empty() || path.size() <= root.size() || !path.starts_with(root) || path[root.size()] != '/') return path;
  return path.substr(root.size() + 1);
}

bool connection_ref_less(Task_Ref a, Task_Ref b) {
  // Orders by project, then by task within a project.
  return a.project < b.project || (a.project == b.project && a.task < b.task);
}

int64_t style_line_height(ui::Context* ctx, ui::Text_Style style, float leading) {
  float f = float(ctx->theme.font_size[ctx->theme.text_fonts[style].size]);
  if (f <= 0) f = float(ui::text_measure(ctx, style, "M", false).h);
  const float k = leading > 0 ? leading : 1.5f;
  return int64_t(std::ceil(k * f - 0.01f));
}

// The title row's lines, kept by element id and wrap width from one pass to
// the next: breaking a title into lines shapes it, and a pass measures the
// row more than once. An entry serves only the same text (known by its
// length and hash), font, size and width.
struct Title_Wrap_Entry {
  const renderer::Context* renderer = nullptr;  // whose fonts measured it
  renderer::Face face = renderer::Face::Sans;
  int64_t size = 0;
  // -1 never equals a real wrap, which is always 0 or more, so a new entry is always filled on its
  // first use.
  int64_t wrap = -1;
  uint64_t text_hash = 0;
  size_t text_size = 0;
  std::vector<ui::Text_Line> lines;
  std::string last_line;
  int64_t height = 0;
  // The clock value at the last use. The entry with the smallest one is evicted first.
  uint64_t used = 0;
};

struct Title_Wrap_Cache {
  absl::flat_hash_map<uint64_t, Title_Wrap_Entry> entries;
  uint64_t clock = 0;
};

// A few readers at a few widths each.
constexpr size_t title_wrap_cache_limit = 64;

// One record for the process, touched only on the UI thread.
Title_Wrap_Cache& title_wrap_cache() {
  static Title_Wrap_Cache cache;
  return cache;
}

const Title_Wrap_Entry& title_wrap_entry(Title_Row* row, int64_t wrap) {
  ui::Context* ctx = row->element.ctx;
  Title_Wrap_Cache& cache = title_wrap_cache();
  // Only the bytes title_wrap can read, plus a few, are hashed. A longer prefix than title_wrap's
  // budget lets it see that the title goes on past what it reads.
  const std::string_view text = code_point_prefix(row->title, title_bytes_looked_at(wrap) + 4);
  const uint64_t text_hash = std::hash<std::string_view>{}(text);
  const ui::Text_Font f = title_font(ctx);
  const int64_t size = font_px(ctx, f.size);
  // The key mixes the element id with the wrap, so one row keeps separate entries for each width
  // it is measured at.
  const uint64_t key = ui::id_mix(uint64_t(row->element.id) + ui::id_mix(uint64_t(wrap)));
  // When the cache is full and the key is new, the least recently used entry is dropped before
  // inserting.
  if (cache.entries.size() >= title_wrap_cache_limit && !cache.entries.contains(key)) {
    auto oldest = std::min_element(cache.entries.begin(), cache.entries.end(),
                                   [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
    cache.entries.erase(oldest);
  }
  Title_Wrap_Entry& entry = cache.entries[key];
  entry.used = ++cache.clock;
  // Any change in renderer, face, size, wrap or text recomputes the lines; otherwise the stored
  // result is reused.
  if (entry.renderer != ctx->renderer || entry.face != f.face || entry.size != size || entry.wrap != wrap ||
      entry.text_hash != text_hash || entry.text_size != text.size()) {
    entry.renderer = ctx->renderer;
    entry.face = f.face;
    entry.size = size;
    entry.wrap = wrap;
    entry.text_hash = text_hash;
    entry.text_size = text.size();
    std::string_view last;
    entry.height = title_wrap(ctx, text, wrap, entry.lines, last);
    entry.last_line.assign(last);
  }
  return entry;
}

int64_t title_row_measure(Title_Row* row, int64_t width) {
  // Measuring again at the same width, with negative widths counted as 0, returns the stored
  // height without touching the cache.
  if (row->lines && row->measured_width == std::max<int64_t>(width, 0)) return row->measured_height;
  ui::Context* ctx = row->element.ctx;
  const int64_t c = chip_allowance(row);
  // A width of 0 or less wraps only at line breaks. Otherwise the wrap is the space after the
  // chip, but at least 1, so a chip wider than the row never turns wrapping off: a width of 100
  // with a chip of 120 gives a wrap of 1.
  const int64_t wrap = width <= 0 ? 0 : (width - c >= 2 ? width - c : 1);
  const Title_Wrap_Entry& entry = title_wrap_entry(row, wrap);
  const std::vector<ui::Text_Line>& lines = entry.lines;
  const int64_t h = entry.height;
  // The row gets its own arena copy of the lines and of the ellipsis text, because a later lookup
  // may evict or refill the cache entry.
  row->lines = static_cast<ui::Text_Line*>(
      ui::element_arena_alloc(ctx, sizeof(ui::Text_Line) * std::max<size_t>(lines.size(), 4), alignof(ui::Text_Line), "title"));
  std::copy(lines.begin(), lines.end(), row->lines);
  row->line_count = int64_t(lines.size());
  row->last_line = entry.last_line.empty() ? std::string_view() : frame_text(ctx, entry.last_line);
  int64_t height = h;
  if (!row->number.empty()) {
    const int64_t l = title_line_height(ctx);
    // With a chip, the height is the larger of the title pushed down by the centring offset and
    // the chip's bottom. With l = 24 and h = 48 that is max(51, 30) = 51.
    height = std::max(h + std::max<int64_t>(0, (30 - l) / 2), 30 + std::max<int64_t>(0, (l - 30) / 2));
  }
  row->measured_width = std::max<int64_t>(width, 0);
  row->measured_height = height;
  return height;
}

Title_Row* title_row_make(ui::Element* parent, std::string_view number, std::string_view title) {
  // Built once per kind at compile time and shared by every element of that kind.
  static constexpr ui::Control_Receiver control = [] {
    ui::Control_Receiver c;
    c.get_width = title_get_width;
    c.get_height = title_get_height;
    c.get_height_for_width = title_height_for_width;
    c.layout = title_layout;
    c.paint = title_paint;
    c.inspect = title_inspect;
    return c;
  }();
  auto* row = ui::record_make<Title_Row>(parent, "title", {ui::Element_Flag::H_Fill}, "Title_Row", control);
  row->number = number;
  row->title = title;
  return row;
}

Property_Table* property_table_make(ui::Element* parent, std::string_view key) {
  static constexpr ui::Control_Receiver control = [] {
    ui::Control_Receiver c;
    c.get_height = table_get_height;
    c.get_height_for_width = table_height_for_width;
    c.layout = table_layout;
    c.paint = bottom_rule_paint;
    return c;
  }();
  return ui::record_make<Property_Table>(parent, key, {ui::Element_Flag::H_Fill}, "Property_Table", control);
}

Markdown_Property* markdown_property_make(ui::Element* parent, std::string_view key) {
  static constexpr ui::Control_Receiver control = [] {
    ui::Control_Receiver c;
    c.get_width = property_get_width;
    c.get_height = property_get_height;
    c.paint = property_paint;
    c.inspect = property_inspect;
    return c;
  }();
  return ui::record_make<Markdown_Property>(parent, key, {}, "Markdown_Property", control);
}

Connection_Block* connection_block_make(ui::Element* parent, std::string_view key) {
  static constexpr ui::Control_Receiver control = [] {
    ui::Control_Receiver c;
    c.get_height = block_get_height;
    c.layout = block_layout;
    c.paint = bottom_rule_paint;
    c.inspect = block_inspect;
    return c;
  }();
  return ui::record_make<Connection_Block>(parent, key, {ui::Element_Flag::H_Fill}, "Connection_Block", control);
}

Connection_Entry* connection_entry_make(Connection_Block* block, std::string_view key, const Connection_Item& item,
                                        bool first) {
  static constexpr ui::Control_Receiver control = [] {
    ui::Control_Receiver c;
    c.get_height = entry_get_height;
    c.paint = entry_paint;
    c.get_cursor = entry_cursor;
    c.inspect = entry_inspect;
    return c;
  }();
  ui::Element_Flags flags{ui::Element_Flag::H_Fill};
  // Only entries that are not inert become tab stops and get press, click and key handlers, so
  // inert entries cannot be activated.
  if (!item.inert) flags.set(ui::Element_Flag::Tab_Stop);
  auto* entry = ui::record_make<Connection_Entry>(&block->element, key, flags, "Connection_Entry", control);
  entry->block = block;
  entry->item = item;
  entry->first = first;
  if (!item.inert) {
    entry->element.input.mouse_down = ui::receiver_press_left;
    entry->element.input.clicked = ui::receiver_click_activate;
    entry->element.input.key_down = ui::receiver_key_activate;
  }
  return entry;
}

}  // namespace varnel
