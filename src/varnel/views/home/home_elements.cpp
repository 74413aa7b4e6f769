/*
 * Builds the home page's elements and gives each its callbacks for height, layout, painting, input
 * and accessibility. The page lays its visible children out in one column, or alternately in two
 * from 860 pixels wide, and puts one child chosen by id across the full width below both; a column
 * stacks its children 16 apart. Headers, cards, event rows and project rows get their texts,
 * counts and flags at make time, and paint reads these back together with the shared palette. Each
 * record is reached from its ui::Element by reinterpret_cast, which relies on the element being at
 * the start of the record.
 */
#include "varnel/views/home/home_elements.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "renderer/renderer.h"
#include "ui/context.h"
#include "ui/widget.h"
#include "varnel/app/element_keys.h"
#include "varnel/views/common/paint_helpers.h"
#include "varnel/views/common/task_row.h"
#include "varnel/views/common/theme_apply.h"

namespace varnel {

namespace {

using ui::Spacing_Size;
using ui::Text_Font;
using renderer::Face;

// ---- Text helpers ----

int64_t font_width(ui::Context* ctx, Text_Font font, std::string_view text) {
  // Empty text makes no renderer call; the font's size step picks its pixel size from the theme's
  // font scale.
  if (text.empty()) return 0;
  return renderer::text_size(ctx->renderer, font.face, text, float(ctx->theme.font_size[font.size])).width;
}

// A text shortened to a width and painted at x on the centre line y;
// returns the painted width.
int64_t paint_fitted(const ui::Painter& p, ui::Context* ctx, Text_Font font, std::string_view text, int64_t x,
                     int64_t y, int64_t width, ui::Color color) {
  // No room or no text paints nothing and reports 0, so the callers' x arithmetic stays put.
  if (width <= 0 || text.empty()) return 0;
  return ui::paint_text(p, ctx, font, ui::fit_text_end(ctx, font, text, width), x, y, color);
}

// A text painted so that it ends at `right`.
void paint_right(const ui::Painter& p, ui::Context* ctx, Text_Font font, std::string_view text, int64_t right,
                 int64_t y, ui::Color color) {
  // The text starts at right minus its measured width and is not shortened, so it can run left
  // past its column when it is long.
  ui::paint_text(p, ctx, font, text, right - font_width(ctx, font, text), y, color);
}

int64_t middle(ui::Rect r) { return r.t + (r.b - r.t) / 2; }

// A glow over `rect` from `centre` out to `g`: beyond that circle every pixel
// of it is clear, so only the part of the rectangle around the circle is
// drawn, and a card or panel far taller than the glow costs what the glow
// covers. The cut lies a corner's rounding further out than the circle, so
// that the corners it rounds hold only clear pixels too.
void glow_within(const ui::Painter& p, ui::Rect rect, int64_t radius, renderer::Vec2 centre, float g,
                 float strength) {
  // The rectangle is cut to a square around the centre of half-side reach. For g = 100 and radius
  // 18, reach is 100 + 18 + 2 = 120, and a centre at (50, 200) keeps x from -70 to 171 and y from
  // 80 to 321 of the rectangle. A g of zero or less skips the cut.
  if (g > 0) {
    const int64_t reach = int64_t(std::ceil(g)) + std::max<int64_t>(radius, 0) + 2;
    const int64_t cx = int64_t(std::floor(centre.x)), cy = int64_t(std::floor(centre.y));
    rect = {std::max(rect.l, cx - reach), std::min(rect.r, cx + reach + 1), std::max(rect.t, cy - reach),
            std::min(rect.b, cy + reach + 1)};
    if (ui::rect_empty(rect)) return;
  }
  glow_paint(p, rect, radius, centre, g, strength);
}

// ---- Page and column ----

int64_t page_height_for(ui::Element* e, int64_t width) { return home_page_arrange(e, width, false); }
// Height queries and layout share home_page_arrange, so the height reported for a width matches
// what the layout places.
void page_layout(ui::Element* e) { home_page_arrange(e, e->bounds.r - e->bounds.l, true); }

// Hidden children take no space; each visible one gets the full width and its own height for that
// width, 16 below the previous one.
int64_t column_stack(ui::Element* e, int64_t width, bool apply) {
  int64_t y = 0;
  for (ui::Element* c = e->children.head; c; c = c->node.next) {
    if (c->flags.has(ui::Element_Flag::Hidden)) continue;
    int64_t h = std::max<int64_t>(ui::child_height_for(c, width), 0);
    if (apply) ui::element_arrange(c, ui::Rect{e->bounds.l, e->bounds.r, e->bounds.t + y, e->bounds.t + y + h});
    y += h + 16;
  }
  // The gap after the last child is removed, and an empty column is 0 tall.
  return std::max<int64_t>(y - 16, 0);
}
int64_t column_height_for(ui::Element* e, int64_t width) { return column_stack(e, width, false); }
void column_layout(ui::Element* e) { column_stack(e, e->bounds.r - e->bounds.l, true); }

// ---- Header ----

int64_t header_height(ui::Element* e) { return reinterpret_cast<Home_Header*>(e)->height; }

void header_paint(ui::Element* e, const ui::Painter& p) {
  auto* h = reinterpret_cast<Home_Header*>(e);
  ui::Context* ctx = e->ctx;
  ui::Rect b = e->bounds;
  // A positive line puts the text's centre line that far below the top, otherwise at the vertical
  // middle.
  int64_t y = h->line > 0 ? b.t + h->line : middle(b);
  int64_t x = b.l + h->inset;
  // The dot moves the label right: 18 pixels after a status mark, 17 after the ember marker.
  if (h->dot == Home_Dot::Status) {
    status_mark_paint(p, x, y, h->tone);
    x += 18;
  } else if (h->dot == Home_Dot::Ember) {
    point_marker_paint(p, x, y);
    x += 17;
  }
  // Where the header is too narrow for both (a plan chain in a narrow
  // window), the note gives way and the label is shortened, so that
  // neither is painted over the other or outside the header.
  constexpr int64_t note_gap = 12;
  const Text_Font note_font{Face::Mono, Spacing_Size::XS};
  const int64_t right = b.r - h->inset;
  const int64_t note_width = font_width(ctx, note_font, h->note);
  // The note is shown only when the full label, a 12-pixel gap and the note all fit. For x = 0, a
  // 100-wide label, a 40-wide note and right = 160: 0 + 100 + 12 + 40 = 152 fits, so the label
  // gets 160 - 40 - 12 = 108.
  const bool note_fits = !h->note.empty() && x + font_width(ctx, h->font, h->label) + note_gap + note_width <= right;
  const int64_t label_room = std::max<int64_t>(note_fits ? right - note_width - note_gap - x : right - x, 0);
  ui::paint_text(p, ctx, h->font, ui::fit_text_end(ctx, h->font, h->label, label_room), x, y, palette::ink());
  if (note_fits) paint_right(p, ctx, note_font, h->note, right, y, palette::ink2());
}

// The note, when present, is reported as the heading's value.
void header_inspect(ui::Element* e, ui::Inspect_Properties* props) {
  auto* h = reinterpret_cast<Home_Header*>(e);
  props->role = "heading";
  props->name = h->label;
  if (!h->note.empty()) {
    props->value = h->note;
    props->has_value = true;
  }
}

// ---- Rows shared ----

constexpr ui::Input_Receiver row_input = [] {
  // Built at compile time and shared by cards, event rows and project rows: press on mouse down,
  // then activate on click or on the activation key.
  ui::Input_Receiver i;
  i.mouse_down = row_mouse_down;
  i.clicked = ui::receiver_click_activate;
  i.key_down = ui::receiver_key_activate;
  return i;
}();

// The hover wash, the rule under every row but the last, and the outline of
// a focused row (focus from the mouse included).
void row_surface_paint(ui::Element* e, const ui::Painter& p, bool last) {
  ui::Rect b = e->bounds;
  // Press shows a stronger wash than hover: a full hover gives 0.05 × 255 = 12 alpha, a full press
  // 0.08 × 255 = 20. The corner radius is half the smaller side, at most 9.
  float h = std::max(0.05f * ui::hover_level(e), 0.08f * ui::press_level(e));
  int64_t half = std::min(b.r - b.l, b.b - b.t) / 2;
  if (h > 0) {
    ui::Color ink = palette::ink();
    // The wash is the ink colour with its alpha replaced.
    ui::Color wash = (ink & 0x00FFFFFFu) | (uint32_t(std::min(h, 1.0f) * 255) << 24);
    ui::paint_fill(p, b, wash, std::min<int64_t>(half, 9));
  }
  // The rule is one pixel tall along the bottom edge, inset 6 on each side, and left off the last
  // row so the list does not end in a line.
  if (!last) ui::paint_fill(p, ui::Rect{b.l + 6, b.r - 6, b.b - 1, b.b}, palette::rule(), 0);
  if (ui::element_is_focused(e)) ui::paint_outline(p, b, 2, palette::ink(), std::min<int64_t>(half - 1, 8) + 1);
}

// ---- Card ----

constexpr Text_Font card_title_font{Face::Sans_Bold, Spacing_Size::MD};

// The 26 pixels are the 13-pixel text inset on each side that card_paint uses; the width never
// goes below 1, and the line count is capped at home_card_line_max.
Text_List card_lines(Home_Card* card, int64_t width) {
  return title_lines(card->element.ctx, card_title_font, card->title, std::max<int64_t>(width - 26, 1),
                     home_card_line_max);
}
// 82 equals the height home_card_height_at gives a one-line title.
int64_t card_height(ui::Element*) { return 82; }
// The title's hash is passed along with it to title_line_count, so the height for a width is
// computed from the same title as the laid-out lines.
int64_t card_height_for(ui::Element* e, int64_t width) {
  auto* card = reinterpret_cast<Home_Card*>(e);
  return home_card_height_at(e->ctx, card->title, task_row_title_hash(card->title), width);
}
void card_layout(ui::Element* e) {
  auto* card = reinterpret_cast<Home_Card*>(e);
  card->lines = card_lines(card, e->bounds.r - e->bounds.l);
}

void card_paint(ui::Element* e, const ui::Painter& p) {
  auto* card = reinterpret_cast<Home_Card*>(e);
  ui::Context* ctx = e->ctx;
  ui::Rect b = e->bounds;
  // A stale card gets only its shadowed tinted fill; the others also get a glow from the left
  // edge's middle and a 2-pixel outline mixing card and ember.
  shadowed_fill_paint(p, b, 18, card_tint(e, palette::card()), 12);
  if (!card->stale) {
    glow_within(p, b, 18, renderer::Vec2{float(b.l), float(middle(b))}, 0.55f * float(b.r - b.l), 1.4f);
    ui::Color edge = ui::color_mix(palette::card(), palette::ember(), 0.55f);
    if (!ui::rect_empty(b) && (edge >> 24) != 0) {
      int64_t half = std::min(b.r - b.l - 2, b.b - b.t - 2) / 2;
      ui::paint_outline(p, b, 2, edge, std::min<int64_t>(half, 17) + 1);
    }
  }
  if (ui::element_shows_focus_ring(e)) focus_glide_paint(e, p, b);

  // Text is clipped 2 pixels inside the card so long lines stop short of the outline.
  ui::Painter q = painter_clipped(p, ui::Rect{b.l + 2, b.r - 2, b.t + 2, b.b - 2});
  const Text_Font small_bold{Face::Sans_Bold, Spacing_Size::XS};
  const Text_Font mono{Face::Mono, Spacing_Size::XS};
  const int64_t gap = ctx->theme.gap[Spacing_Size::MD];
  int64_t x0 = b.l + 13, x1 = b.r - 13;
  int64_t room_end = x1;
  // The quiet text is right-aligned on the top line at b.t + 20 and takes room away from the
  // project and number on its left, keeping a gap between them.
  if (!card->quiet.empty()) {
    int64_t w = font_width(ctx, small_bold, card->quiet);
    int64_t qx = std::max(x1 - w, x0);
    ui::paint_text(q, ctx, small_bold, card->quiet, qx, b.t + 20, palette::ink());
    room_end = qx - gap;
  }
  // The number follows the project 6 pixels to its right, in whatever room is left before
  // room_end.
  int64_t pw = paint_fitted(q, ctx, small_bold, card->project, x0, b.t + 20, room_end - x0, palette::ink2());
  int64_t nx = x0 + pw + 6;
  paint_fitted(q, ctx, mono, card->number, nx, b.t + 20, room_end - nx, palette::ink2());

  for (int64_t i = 0; i < card->lines.count; ++i)
    ui::paint_text(q, ctx, card_title_font, card->lines.data[i], x0, b.t + 39 + 20 * i, palette::ink());

  // The running line sits below the title lines, 20 per line with at least one: for one line, b.t
  // + 60.
  int64_t y = b.t + 40 + 20 * std::max<int64_t>(card->lines.count, 1);
  int64_t run_x = b.l + 28;
  int64_t run_w = 0;
  // A stale card shows a hollow 6-by-6 mark and its running text in soft ink; an active one shows
  // the ember marker and ember ink.
  if (card->stale) {
    ui::paint_outline(q, ui::Rect{b.l + 14 - 1, b.l + 14 + 6 + 1, y - 3 - 1, y + 3 + 1}, 1, palette::ink2(), 4);
    run_w = paint_fitted(q, ctx, small_bold, card->running, run_x, y, x1 - run_x, palette::ink2());
  } else {
    point_marker_paint(q, b.l + 13, y);
    run_w = paint_fitted(q, ctx, small_bold, card->running, run_x, y, x1 - run_x, palette::ember_ink());
  }
  if (!card->branch.empty()) {
    int64_t bx = run_x + run_w + gap;
    paint_fitted(q, ctx, mono, card->branch, bx, y, x1 - bx, palette::ink());
  }
}

// The value reads quiet, running and project joined by middle dots, without quiet when it is
// empty.
void card_inspect(ui::Element* e, ui::Inspect_Properties* props) {
  auto* card = reinterpret_cast<Home_Card*>(e);
  props->role = "button";
  props->name = card->label;
  props->activatable = true;
  props->has_value = true;
  props->value = card->quiet.empty()
                     ? ui::context_frame_text(e->ctx, {card->running, " · ", card->project})
                     : ui::context_frame_text(e->ctx, {card->quiet, " · ", card->running, " · ", card->project});
}

// ---- Event row ----

int64_t event_row_height(ui::Element*) { return home_event_row_height; }

// Fixed columns: the mark at 10, the verb in 64 pixels from 28, the project and number in
// project_width from 92, and the title from the end of that column plus a gap up to 10 from the
// right.
void event_row_paint(ui::Element* e, const ui::Painter& p) {
  auto* row = reinterpret_cast<Home_Event_Row*>(e);
  ui::Context* ctx = e->ctx;
  ui::Rect b = e->bounds;
  int64_t y = middle(b);
  row_surface_paint(e, p, row->last);
  ui::Painter q = painter_clipped(p, b);
  status_mark_paint(q, b.l + 10, y, row->tone);
  const Text_Font sans{Face::Sans, Spacing_Size::XS};
  paint_fitted(q, ctx, sans, row->verb, b.l + 28, y, 64, palette::ink2());
  // The number gets only what the project leaves of project_width, 5 pixels after it.
  int64_t pw = paint_fitted(q, ctx, sans, row->project, b.l + 92, y, row->project_width, palette::ink2());
  paint_fitted(q, ctx, Text_Font{Face::Mono, Spacing_Size::XS}, row->number, b.l + 92 + pw + 5, y,
               row->project_width - pw - 5, palette::ink2());
  int64_t tx = b.l + 92 + row->project_width + ctx->theme.gap[Spacing_Size::MD];
  paint_fitted(q, ctx, Text_Font{Face::Sans, Spacing_Size::SM}, row->title, tx, y, b.r - 10 - tx,
               row->canceled ? palette::ink2() : palette::ink());
}

void event_row_inspect(ui::Element* e, ui::Inspect_Properties* props) {
  auto* row = reinterpret_cast<Home_Event_Row*>(e);
  props->role = "button";
  props->name = row->label;
  props->value = ui::context_frame_text(e->ctx, {row->verb, " · ", row->project});
  props->has_value = true;
  props->activatable = true;
}

// ---- Project row ----

constexpr int64_t project_column_edges[4] = {190, 130, 70, 10};  // running, ready, open, done: from the right

// The header row and the count rows have their own fixed heights.
int64_t project_row_height(ui::Element* e) {
  return reinterpret_cast<Home_Project_Row*>(e)->header ? home_project_labels_height : home_project_row_height;
}

// 24 bytes hold any 64-bit number with its sign; the text is copied into frame text so it outlives
// the local buffer.
std::string_view number_text(ui::Context* ctx, int64_t n) {
  char buf[24];
  snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n));
  return ui::context_frame_text(ctx, {buf});
}

void project_row_paint(ui::Element* e, const ui::Painter& p) {
  auto* row = reinterpret_cast<Home_Project_Row*>(e);
  ui::Context* ctx = e->ctx;
  ui::Rect b = e->bounds;
  int64_t y = middle(b);
  // The header row paints only the four column names, each right-aligned to its column edge.
  if (row->header) {
    const Text_Font tiny{Face::Mono, Spacing_Size::None};
    const std::string_view labels[4] = {"running", "ready", "open", "done"};
    for (int i = 0; i < 4; ++i) paint_right(p, ctx, tiny, labels[i], b.r - project_column_edges[i], y, palette::ink2());
    return;
  }
  row_surface_paint(e, p, row->last);
  const Home_Project& c = row->counts;
  // A project with open tasks gets a bold name in full ink, otherwise plain text in soft ink; the
  // name gets the row's width less 260 for the count columns.
  bool active = c.open > 0;
  paint_fitted(p, ctx, Text_Font{active ? Face::Sans_Bold : Face::Sans, Spacing_Size::SM}, row->name, b.l + 10, y,
               (b.r - b.l) - 260, active ? palette::ink() : palette::ink2());
  if (c.running > 0) {
    const Text_Font bold{Face::Mono_Bold, Spacing_Size::XS};
    std::string_view text = number_text(ctx, c.running);
    int64_t right = b.r - project_column_edges[0];
    int64_t left = right - font_width(ctx, bold, text);
    // When every running task is stale, the count is soft ink with a hollow mark before it;
    // otherwise ember ink with the ember marker.
    bool all_stale = c.running == c.stale;
    ui::paint_text(p, ctx, bold, text, left, y, all_stale ? palette::ink2() : palette::ember_ink());
    if (all_stale)
      ui::paint_outline(p, ui::Rect{left - 13 - 1, left - 13 + 6 + 1, y - 3 - 1, y + 3 + 1}, 1, palette::ink2(), 4);
    else
      point_marker_paint(p, left - 14, y);
  }
  // Ready, open and done are always painted, with zero counts in soft ink.
  const int64_t rest[3] = {c.ready, c.open, c.done};
  for (int i = 0; i < 3; ++i)
    paint_right(p, ctx, Text_Font{Face::Mono, Spacing_Size::XS}, number_text(ctx, rest[i]),
                b.r - project_column_edges[i + 1], y, rest[i] != 0 ? palette::ink() : palette::ink2());
}

// The header row is plain text; each count row is a button whose value spells out all four counts.
void project_row_inspect(ui::Element* e, ui::Inspect_Properties* props) {
  auto* row = reinterpret_cast<Home_Project_Row*>(e);
  if (row->header) {
    props->role = "text";
    props->name = "Project counts";
    return;
  }
  const Home_Project& c = row->counts;
  char buf[160];
  snprintf(buf, sizeof buf, "%lld running · %lld ready · %lld open · %lld done", static_cast<long long>(c.running),
           static_cast<long long>(c.ready), static_cast<long long>(c.open), static_cast<long long>(c.done));
  props->role = "button";
  props->name = row->name;
  props->value = ui::context_frame_text(e->ctx, {buf});
  props->has_value = true;
  props->activatable = true;
}

// ---- "More" button ----

bool more_mouse_down(ui::Element*, ui::Mouse_Button button) { return button == ui::Mouse_Button::Left; }

// The wash alpha is 5% of the larger of hover and press; the label's colour moves from soft ink
// toward ink as that level rises.
void more_paint(ui::Box* box, const ui::Painter& p, ui::Context* ctx) {
  ui::Element* e = &box->element;
  ui::Rect b = e->bounds;
  float a = std::max(ui::hover_level(e), ui::press_level(e));
  int64_t half = (b.b - b.t) / 2;
  if (a > 0) {
    ui::Color wash = (palette::ink() & 0x00FFFFFFu) | (uint32_t(std::min(0.05f * a, 1.0f) * 255) << 24);
    ui::paint_fill(p, b, wash, half);
  }
  if (ui::element_shows_focus_ring(e))
    outline_append(p, ui::Rect{b.l - 3, b.r + 3, b.t - 3, b.b + 3}, 2, palette::ink(), half + 3);
  // user points at the string view that home_more_make placed in the arena for this key.
  std::string_view text = *static_cast<const std::string_view*>(box->user);
  ui::paint_text(p, ctx, Text_Font{Face::Sans, Spacing_Size::XS}, text, b.l + 12, middle(b),
                 ui::color_mix(palette::ink2(), palette::ink(), std::min(a, 1.0f)));
}

}  // namespace

// ---- Public ----

int64_t home_card_height_at(ui::Context* ctx, std::string_view title, uint64_t title_hash, int64_t width) {
  // Each title line adds 20, with at least one line, to a fixed 62 for the top line, the running
  // line and padding.
  const int64_t lines =
      title_line_count(ctx, card_title_font, title, title_hash, std::max<int64_t>(width - 26, 1), home_card_line_max);
  return std::max<int64_t>(lines, 1) * 20 + 62;
}

// Any value outside the listed kinds gets "started".
std::string_view home_event_verb(Home_Event_Kind kind) {
  switch (kind) {
    case Home_Event_Kind::Finished: return "finished";
    case Home_Event_Kind::Canceled: return "canceled";
    case Home_Event_Kind::Started: return "started";
  }
  return "started";
}

// From 860 wide there are two columns: 16-pixel margins, a 16 gutter and 56% of the rest for the
// first. For width 1000, the first is 533 wide at left + 16 and the second 419 wide at left + 565.
// Visible children alternate between the columns in order, without regard to height, from y 6. The
// child whose id equals home->span is held back and placed across the full width below the taller
// column. Only with apply set are children moved; the height is returned either way.
int64_t home_page_arrange(ui::Element* page, int64_t width, bool apply) {
  auto* home = reinterpret_cast<Home_Page*>(page);
  const int64_t left = page->bounds.l, top = page->bounds.t;
  const bool two = width >= 860;
  int64_t col_x[2] = {left + 16, 0};
  int64_t col_w[2] = {width - 32, 0};
  if (two) {
    col_w[0] = int64_t(float(width - 48) * 0.56f);
    col_w[1] = width - col_w[0] - 48;
    col_x[1] = left + col_w[0] + 32;
  }
  int64_t cursor[2] = {6, 6};
  ui::Element* span = nullptr;
  int64_t placed = 0;
  for (ui::Element* c = page->children.head; c; c = c->node.next) {
    if (c->flags.has(ui::Element_Flag::Hidden)) continue;
    if (home->span != 0 && c->id == home->span) {
      span = c;
      continue;
    }
    int col = two ? int(placed % 2) : 0;
    ++placed;
    int64_t h = std::max<int64_t>(ui::child_height_for(c, col_w[col]), 0);
    if (apply)
      ui::element_arrange(c, ui::Rect{col_x[col], col_x[col] + col_w[col], top + cursor[col], top + cursor[col] + h});
    cursor[col] += h + 16;
  }
  int64_t larger = std::max(cursor[0], cursor[1]);
  // Without a span child the height is the taller column, including its trailing 16 gap, plus 2.
  if (!span) return larger + 2;
  int64_t h = std::max<int64_t>(ui::child_height_for(span, width - 32), 0);
  if (apply) ui::element_arrange(span, ui::Rect{left + 16, left + width - 16, top + larger, top + larger + h});
  return larger + h + 18;
}

// The page reports its height for a width and lays out through the same home_page_arrange pass.
Home_Page* home_page_make(ui::Element* parent) {
  auto* page = ui::element_make_in_scope<Home_Page>(parent->ctx, parent, "page", {ui::Element_Flag::H_Fill},
                                                    "Home_Page");
  page->element.control.get_height_for_width = page_height_for;
  page->element.control.layout = page_layout;
  return page;
}

Home_Column* home_column_make(ui::Element* parent, std::string_view key) {
  auto* col = ui::element_make_in_scope<Home_Column>(parent->ctx, parent, key, {ui::Element_Flag::H_Fill},
                                                     "Home_Column");
  col->element.control.get_height_for_width = column_height_for;
  col->element.control.layout = column_layout;
  return col;
}

// The status text is turned into a tone here, so painting only reads the stored tone.
Home_Header* home_header_make(ui::Element* parent, std::string_view key, std::string_view label,
                              std::string_view note, Home_Dot dot, std::string_view status, ui::Text_Font font,
                              int64_t height, int64_t inset) {
  auto* h = ui::element_make_in_scope<Home_Header>(parent->ctx, parent, key, {ui::Element_Flag::H_Fill},
                                                   "Home_Header");
  h->label = label;
  h->note = note;
  h->dot = dot;
  h->tone = status_rank(status);
  h->font = font;
  h->height = height;
  h->inset = inset;
  h->element.control.get_height = header_height;
  h->element.control.paint = header_paint;
  h->element.control.inspect = header_inspect;
  return h;
}

// Cards are tab stops with the shared row input, a hand cursor, and a height that depends on
// width.
Home_Card* home_card_make(ui::Element* parent, std::string_view key) {
  auto* card = ui::element_make_in_scope<Home_Card>(
      parent->ctx, parent, key, {ui::Element_Flag::Tab_Stop, ui::Element_Flag::H_Fill}, "Home_Card");
  ui::Element* e = &card->element;
  e->input = row_input;
  e->control.get_height = card_height;
  e->control.get_height_for_width = card_height_for;
  e->control.layout = card_layout;
  e->control.paint = card_paint;
  e->control.get_cursor = ui::receiver_cursor_hand;
  e->control.inspect = card_inspect;
  return card;
}

Home_Event_Row* home_event_row_make(ui::Element* parent, const Project& project, const Task& task,
                                    Home_Event_Kind kind, int64_t project_width, bool last) {
  ui::Context* ctx = parent->ctx;
  std::string_view verb = home_event_verb(kind);
  // The key joins the verb and the escaped task path, so one task can have several event rows with
  // distinct keys.
  std::string_view key = ui::context_frame_text(ctx, {verb, "-", key_escape(task.path)});
  auto* row = ui::element_make_in_scope<Home_Event_Row>(
      ctx, parent, key, {ui::Element_Flag::Tab_Stop, ui::Element_Flag::H_Fill}, "Home_Event_Row");
  // The entry at the kind's underlying value gives the status word, so this table's order must
  // follow the enum's.
  static constexpr std::string_view tone_words[] = {"done", "canceled", "in-progress"};
  // Texts are copied into frame text so the row does not point into the project or task.
  row->label = ui::context_frame_text(ctx, {task.label});
  row->verb = verb;
  row->project = ui::context_frame_text(ctx, {project.name});
  row->number = ui::context_frame_text(ctx, {task_number_text(task)});
  row->title = ui::context_frame_text(ctx, {task_display_title(task)});
  row->tone = status_rank(tone_words[int(kind)]);
  row->project_width = project_width;
  row->last = last;
  row->canceled = kind == Home_Event_Kind::Canceled;
  ui::Element* e = &row->element;
  e->input = row_input;
  e->control.get_height = event_row_height;
  e->control.paint = event_row_paint;
  e->control.get_cursor = ui::receiver_cursor_hand;
  e->control.inspect = event_row_inspect;
  return row;
}

// A header row is neither a tab stop nor given input or a hand cursor; count rows get all three.
Home_Project_Row* home_project_row_make(ui::Element* parent, std::string_view key, std::string_view name,
                                        const Home_Project& counts, bool header, bool last) {
  ui::Element_Flags flags{ui::Element_Flag::H_Fill};
  if (!header) flags.set(ui::Element_Flag::Tab_Stop);
  auto* row = ui::element_make_in_scope<Home_Project_Row>(parent->ctx, parent, key, flags, "Home_Project_Row");
  row->name = name;
  row->counts = counts;
  row->header = header;
  row->last = last;
  ui::Element* e = &row->element;
  if (!header) {
    e->input = row_input;
    e->control.get_cursor = ui::receiver_cursor_hand;
  }
  e->control.get_height = project_row_height;
  e->control.paint = project_row_paint;
  e->control.inspect = project_row_inspect;
  return row;
}

// The view is copied into arena memory allocated under the key so that the box's user pointer
// stays valid while the box is painted.
ui::Box* home_more_make(ui::Element* parent, std::string_view key, std::string_view text) {
  ui::Context* ctx = parent->ctx;
  int64_t w = font_width(ctx, Text_Font{Face::Sans, Spacing_Size::XS}, text);
  // The box's user value is its text; the view lives in the frame arena.
  auto* held = static_cast<std::string_view*>(
      ui::element_arena_alloc(ctx, sizeof(std::string_view), alignof(std::string_view), key));
  *held = text;
  // The box is 24 tall and 24 wider than its text, which more_paint places 12 from the left edge.
  ui::Box* box = ui::box_make(parent, key, ui::Size{w + 24, 24}, {ui::Element_Flag::Tab_Stop}, more_paint, held);
  box->element.input.mouse_down = more_mouse_down;
  box->element.input.clicked = ui::receiver_click_activate;
  box->element.input.key_down = ui::receiver_key_activate;
  box->element.control.get_cursor = ui::receiver_cursor_hand;
  box->inspect_props.role = "button";
  box->inspect_props.name = text;
  box->inspect_props.activatable = true;
  return box;
}

// The column fits the project name, a 5-pixel gap and the number, but never more than 160.
int64_t home_project_column_width(ui::Context* ctx, std::string_view project, std::string_view number) {
  int64_t w = font_width(ctx, Text_Font{Face::Sans, Spacing_Size::XS}, project) +
              font_width(ctx, Text_Font{Face::Mono, Spacing_Size::XS}, number) + 5;
  return std::min<int64_t>(w, 160);
}

// Rounded by half the width, at most 20, filled with the well colour and outlined with its edge
// colour.
void card_surface_paint(ui::Element* e, const ui::Painter& p) {
  ui::Rect b = e->bounds;
  int64_t radius = std::min<int64_t>((b.r - b.l) / 2, 20);
  ui::paint_fill(p, b, palette::well(), radius);
  ui::paint_outline(p, b, 1, palette::well_edge(), radius);
}

void running_surface_paint(ui::Element* e, const ui::Painter& p) {
  card_surface_paint(e, p);
  ui::Rect b = e->bounds;
  int64_t radius = std::min<int64_t>((b.r - b.l) / 2, 20);
  // The running panel adds a glow centred 40 above its top middle, reaching 0.6 of its width, so
  // that only its upper part is lit.
  glow_within(p, b, radius, renderer::Vec2{float(b.l + (b.r - b.l) / 2), float(b.t - 40)}, 0.6f * float(b.r - b.l),
              1.4f);
}

}  // namespace varnel
