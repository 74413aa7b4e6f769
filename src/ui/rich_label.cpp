/*
 * Shows styled text laid out by rich_text_layout_for, lets the user select and copy it, and
 * exposes its links as focusable child elements. rich_label_make creates the label and installs
 * its receivers. Measuring and layout go through rich_label_layout, which keeps one layout per
 * label and snaps the context's single shared selection to its caret positions. label_layout
 * arranges each link element over its fragments, and label_paint draws fills, selection, chips,
 * glyphs and decorations line by line within the clip. When links exceed rich_label_link_elements,
 * a window of link numbers follows the visible ones, moved by links_window_note requesting another
 * frame.
 */
#include "ui/rich_label.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "renderer/command.h"
#include "ui/context.h"
#include "ui/paint.h"
#include "ui/widget.h"

namespace ui {

namespace {

Rich_Label* as_label(Element* e) { return reinterpret_cast<Rich_Label*>(e); }
Rich_Link* as_link(Element* e) { return reinterpret_cast<Rich_Link*>(e); }

// The context holds one rich selection for the whole window, tagged with the owning element's id;
// id 0 never owns it.
bool owns_selection(const Rich_Label* l) {
  return l->element.id != 0 && l->element.ctx->rich_selection.id == l->element.id;
}

const Rich_Style* span_style(const Rich_Label* l, int64_t span) {
  if (span < 0 || span >= int64_t(l->rich.spans.size())) return nullptr;
  return &l->rich.spans[size_t(span)].style;
}

// The start of the code point that holds byte `at` (at most the text's end).
int64_t code_point_floor(std::string_view text, int64_t at) {
  at = std::clamp<int64_t>(at, 0, int64_t(text.size()));
  while (at > 0 && at < int64_t(text.size()) && (uint8_t(text[size_t(at)]) & 0xC0) == 0x80) --at;
  return at;
}

// Lowered to the text length and then to a caret position, so that a
// selection that outlived a longer text never cuts a character in two.
int64_t selection_snap(std::string_view text, const Rich_Layout* layout, int64_t at) {
  // Negative positions become 0. The caret walk runs only where the layout has an entry, so a null
  // layout snaps to code point starts alone.
  at = code_point_floor(text, std::max<int64_t>(at, 0));
  if (layout && at < int64_t(layout->boundary.size()))
    while (at > 0 && !layout->boundary[size_t(at)]) --at;
  return at;
}

}  // namespace

// ---- Words ----

bool rich_word_base(uint32_t c) {
  // Word characters are the underscore, three listed code points, and anything in ICU's letter or
  // decimal-digit categories.
  if (c == '_' || c == 0xB9 || c == 0xB2 || c == 0xB3) return true;
  const uint32_t mask = U_GET_GC_MASK(UChar32(c));
  return (mask & (U_GC_L_MASK | U_GC_ND_MASK)) != 0;
}

bool rich_combining_mark(uint32_t c) { return (U_GET_GC_MASK(UChar32(c)) & U_GC_M_MASK) != 0; }

namespace {

struct Word {
  int64_t start = 0, end = 0;
};

// The word around a caret position: word characters before and after it,
// marks joining the word character they follow.
Word word_at(std::string_view text, int64_t index) {
  struct Cp {
    int64_t start;
    bool word;
  };
  std::vector<Cp> cps;
  bool previous_word = false;
  for (size_t i = 0; i < text.size();) {
    const renderer::Decoded d = renderer::utf8_decode(text, i);
    // A combining mark counts as a word character only right after one, so a mark ending a word
    // stays in it but a lone mark does not start one.
    const bool word = rich_word_base(d.code_point) || (previous_word && rich_combining_mark(d.code_point));
    cps.push_back({int64_t(i), word});
    previous_word = word;
    i += size_t(d.length);
  }
  const int64_t n = int64_t(text.size());
  auto end_of = [&](size_t k) { return k + 1 < cps.size() ? cps[k + 1].start : n; };
  // The first code point starting at or after the index.
  size_t k = size_t(std::lower_bound(cps.begin(), cps.end(), index,
                                     [](const Cp& c, int64_t at) { return c.start < at; }) -
                    cps.begin());
  Word w{index, index};
  // From the first code point at or after the index, the start walks back and the end walks
  // forward over word characters. In "ab cd" at index 1 this gives [0, 2); between two non-word
  // characters the result is empty at the index.
  for (size_t j = k; j > 0 && cps[j - 1].word; --j) w.start = cps[j - 1].start;
  for (size_t j = k; j < cps.size() && cps[j].word; ++j) w.end = end_of(j);
  return w;
}

}  // namespace

// ---- Layout and geometry ----

Rich_Layout* rich_label_layout(Rich_Label* l, int64_t width) {
  // nowrap maps every width to 0, so a nowrap label keeps a single layout whatever width it is
  // given.
  if (l->nowrap) width = 0;
  // Only the last layout is kept; a request at another width lays out again through
  // rich_text_layout_for.
  if (l->layout && l->layout->width == width) return l->layout;
  Context* ctx = l->element.ctx;
  // A content hash of 0 is taken as not yet computed, and it is computed only when a cache is
  // given.
  if (l->cache && l->rich.content_hash == 0) l->rich.content_hash = rich_text_hash(l->rich);
  l->layout = rich_text_layout_for(ctx, l->rich, width, l->cache);
  // A new layout can move caret positions, so the selection's ends are snapped to it.
  if (owns_selection(l)) {
    Rich_Selection& s = ctx->rich_selection;
    s.anchor = selection_snap(l->rich.text, l->layout, s.anchor);
    s.focus = selection_snap(l->rich.text, l->layout, s.focus);
  }
  return l->layout;
}

int64_t rich_label_line_x0(const Rich_Label* l, const Rich_Line& line) {
  const Rect b = l->element.bounds;
  if (l->align == Rich_Align::Left) return b.l;
  // Spare space is halved for Center and taken whole for Right, so a 150 px line in a 200 px label
  // shifts by 25 or 50. Lines wider than the label get no negative shift.
  const float spare = float(b.r - b.l) - line.width;
  const int64_t shift = int64_t(spare * (l->align == Rich_Align::Center ? 0.5f : 1.0f));
  return shift > 0 ? b.l + shift : b.l;
}

Rect rich_fragment_rect(const Rich_Label* l, int64_t line, const Rich_Fragment& f) {
  const Rich_Layout* layout = l->layout;
  const int64_t x0 = rich_label_line_x0(l, layout->lines[size_t(line)]);
  const int64_t top = l->element.bounds.t + line * layout->line_height;
  return Rect{x0 + int64_t(std::floor(f.x)), x0 + int64_t(std::ceil(f.x + f.width)), top, top + layout->line_height};
}

int64_t rich_label_index_at(const Rich_Label* l, int64_t x, int64_t y) {
  const Rich_Layout* layout = l->layout;
  if (!layout || layout->lines.empty()) return 0;
  const int64_t lh = std::max<int64_t>(layout->line_height, 1);
  // The line comes from y, clamped to the first and last lines. The caret position on that line
  // nearest to x wins, and a tie keeps the earlier one.
  int64_t li = (y - l->element.bounds.t) / lh;
  if (y < l->element.bounds.t) li = 0;
  li = std::clamp<int64_t>(li, 0, int64_t(layout->lines.size()) - 1);
  const Rich_Line& line = layout->lines[size_t(li)];
  const double want = double(x - rich_label_line_x0(l, line));
  int64_t best = line.start;
  double best_distance = -1;
  for (int64_t i = line.start; i <= line.end; ++i) {
    if (!layout->boundary[size_t(i)]) continue;
    const double d = std::fabs(double(layout->x_at[size_t(i)] - line.origin) - want);
    if (best_distance < 0 || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

namespace {

// Every fragment of one link with the line it lies on, through the layout's
// index of fragments by link number.
template <class Visit>
void each_link_fragment(const Rich_Label* l, int64_t number, Visit visit) {
  const Rich_Layout* layout = l->layout;
  for (const Rich_Link_Fragment& at : rich_layout_link_fragments(*layout, number))
    visit(at.line, layout->fragments[size_t(at.fragment)]);
}

// The natural width is the width-0 layout's content width, rounded up.
int64_t label_get_width(Element* e) {
  return int64_t(std::ceil(rich_label_layout(as_label(e), 0)->content_width));
}
int64_t label_get_height(Element* e) { return rich_label_layout(as_label(e), 0)->height; }
int64_t label_get_height_for_width(Element* e, int64_t w) { return rich_label_layout(as_label(e), w)->height; }

// The first link number of the elements a label with `count` links makes,
// given the links that showed at its last layout.
int64_t links_window_first(int64_t count, const Element_State* state) {
  // The window is centred on the links shown last time. With a limit of 32, links 40 to 45 shown
  // give before = 13 and first = 27, clamped to between 1 and count − 31. With nothing shown, or
  // all links fitting, it starts at 1.
  if (count <= rich_label_link_elements || !state || state->shown_first_link < 1) return 1;
  const int64_t shown = state->shown_last_link - state->shown_first_link + 1;
  const int64_t before = std::max<int64_t>(0, (rich_label_link_elements - shown) / 2);
  const int64_t last_first = count - rich_label_link_elements + 1;
  return std::clamp<int64_t>(state->shown_first_link - before, 1, last_first);
}

// Notes which links lie on the visible lines, and asks for another pass when
// the elements made in this one are not around them.
void links_window_note(Rich_Label* l) {
  Element* e = &l->element;
  Element_State* state = e->state;
  const int64_t count = int64_t(l->rich.links.size());
  const Rich_Layout* layout = l->layout;
  if (count <= rich_label_link_elements || !state || !layout || layout->line_height <= 0) return;
  int64_t first = 0, last = 0;
  if (!rect_empty(e->clip)) {
    const int64_t lines = int64_t(layout->lines.size());
    // The visible lines follow from the clip's offset from the label's top divided by the line
    // height, plus one line for a partly shown row.
    const int64_t from = std::clamp<int64_t>((e->clip.t - e->bounds.t) / layout->line_height, 0, lines);
    const int64_t to = std::clamp<int64_t>((e->clip.b - e->bounds.t) / layout->line_height + 1, from, lines);
    for (int64_t li = from; li < to; ++li) {
      const Rich_Line& line = layout->lines[size_t(li)];
      for (int64_t f = line.first_fragment; f < line.first_fragment + line.fragment_count; ++f) {
        const Rich_Style* style = span_style(l, layout->fragments[size_t(f)].span);
        if (!style || style->link < 1 || style->link > count) continue;
        first = first == 0 ? style->link : std::min(first, style->link);
        last = std::max(last, style->link);
      }
    }
  }
  state->shown_first_link = first;
  state->shown_last_link = last;
  // When the links seen now call for a different window than the one this frame's elements use,
  // another frame is requested so the elements are made again around them.
  if (links_window_first(count, state) != l->links_first) e->ctx->frame_requested = true;
}

void label_layout(Element* e) {
  Rich_Label* l = as_label(e);
  rich_label_layout(l, e->bounds.r - e->bounds.l);
  links_window_note(l);
  for (Rich_Link* link : l->links) {
    Rect box{};
    bool any = false;
    each_link_fragment(l, link->index, [&](int64_t li, const Rich_Fragment& f) {
      const Rect r = rich_fragment_rect(l, li, f);
      // Each link element is arranged over the union of its fragments' rectangles; a link with no
      // fragments gets an empty box at the label's top-left.
      box = any ? Rect{std::min(box.l, r.l), std::max(box.r, r.r), std::min(box.t, r.t), std::max(box.b, r.b)} : r;
      any = true;
    });
    if (!any) box = Rect{e->bounds.l, e->bounds.l, e->bounds.t, e->bounds.t};
    element_arrange(&link->element, box);
  }
}

// ---- Selection input ----

bool label_mouse_down(Element* e, Mouse_Button button) {
  if (button != Mouse_Button::Left) return false;
  Rich_Label* l = as_label(e);
  Context* ctx = e->ctx;
  const int64_t index = rich_label_index_at(l, ctx->mouse.x, ctx->mouse.y);
  // Shift extends only a selection this label already owns; any other click starts a collapsed
  // selection here, stamped with the frame number.
  if (ctx->current_modifiers.has(Modifier::Shift) && owns_selection(l))
    ctx->rich_selection.focus = index;
  else
    ctx->rich_selection = Rich_Selection{e->id, index, index, ctx->frame};
  ctx->focused_id = e->id;
  return true;
}

bool label_mouse_moved(Element* e, int64_t x, int64_t y) {
  Rich_Label* l = as_label(e);
  // Dragging moves the focus end only while this element is the pressed one and owns the
  // selection.
  if (e->ctx->active_id != e->id || !owns_selection(l)) return false;
  e->ctx->rich_selection.focus = rich_label_index_at(l, x, y);
  return true;
}

void label_double_clicked(Element* e) {
  Rich_Label* l = as_label(e);
  Context* ctx = e->ctx;
  const Word w = word_at(l->rich.text, rich_label_index_at(l, ctx->mouse.x, ctx->mouse.y));
  ctx->rich_selection = Rich_Selection{e->id, w.start, w.end, ctx->frame};
}

bool label_key_down(Element* e, Key key) {
  Rich_Label* l = as_label(e);
  Context* ctx = e->ctx;
  Rich_Selection& s = ctx->rich_selection;
  const bool command = ctx->current_modifiers.has(Modifier::Control) || ctx->current_modifiers.has(Modifier::Super);
  const int64_t n = int64_t(l->rich.text.size());
  // Escape collapses a non-empty selection onto its anchor; otherwise it returns false so the key
  // can be handled elsewhere.
  if (key == Key::Escape) {
    if (!owns_selection(l) || s.anchor == s.focus) return false;
    s.focus = s.anchor;
    return true;
  }
  // Select all takes the selection for this label even when another element held it.
  if (command && key == Key::A) {
    s = Rich_Selection{e->id, 0, n, ctx->frame};
    return true;
  }
  if (command && key == Key::C && owns_selection(l)) {
    const int64_t lo = std::min(s.anchor, s.focus);
    // The copied range is clamped to the text length, and the key is consumed even when nothing is
    // copied.
    const int64_t hi = std::min(std::max(s.anchor, s.focus), n);
    if (lo < hi) context_clipboard_set(ctx, l->rich.text.substr(size_t(lo), size_t(hi - lo)));
    return true;
  }
  return false;
}

Cursor label_cursor(Element*) { return Cursor::Text; }

void label_inspect(Element* e, Inspect_Properties* out) {
  out->role = "text";
  out->name = as_label(e)->rich.text;
}

// ---- Paint ----

Color fill_color(const Theme& t, const Rich_Style& s) {
  const Color accent = t.accent_solid & 0xFFFFFFu;
  switch (s.fill) {
    case Rich_Fill::None: return 0;
    case Rich_Fill::Selection: return t.selection_bg;
    // Match and Match_Active keep the accent's RGB with fixed alpha bytes, and the active one is
    // the more opaque.
    case Rich_Fill::Match: return accent | 0x3F000000u;
    case Rich_Fill::Match_Active: return accent | 0x7F000000u;
    case Rich_Fill::Custom: return s.fill_color;
  }
  return 0;
}

Color chip_color(const Theme& t, const Rich_Style& s) {
  const Color c = fill_color(t, s);
  // Chips with no fill of their own, or with a zero fill colour, use the theme's hover background.
  return s.fill == Rich_Fill::None || c == 0 ? t.bg_hover : c;
}

Color ink_color(const Theme& t, const Rich_Style* s, Color plain) {
  if (!s) return plain;
  switch (s->ink) {
    case Rich_Ink::Text: return plain;
    case Rich_Ink::Low: return t.text_low;
    case Rich_Ink::Link:
    case Rich_Ink::Accent: return t.accent_solid;
    case Rich_Ink::Danger: return t.danger_solid;
    case Rich_Ink::Custom: return s->color;
    case Rich_Ink::Comment: return t.syntax[Syntax_Role::Comment];
    case Rich_Ink::Keyword: return t.syntax[Syntax_Role::Keyword];
    case Rich_Ink::String: return t.syntax[Syntax_Role::String];
    case Rich_Ink::Number: return t.syntax[Syntax_Role::Number];
    case Rich_Ink::Literal: return t.syntax[Syntax_Role::Literal];
    case Rich_Ink::Builtin: return t.syntax[Syntax_Role::Builtin];
    case Rich_Ink::Exported: return t.syntax[Syntax_Role::Exported];
  }
  return plain;
}

// The link element of a number, hovered or pressed; nil when the label has
// no such entry.
bool link_lit(const Rich_Label* l, int64_t number) {
  // Link elements exist only for the window starting at links_first, so link number maps to slot
  // number − links_first. Numbers outside the window are never lit, and a lit link is one that is
  // hovered or pressed.
  const int64_t at = number - l->links_first;
  if (at < 0 || at >= int64_t(l->links.size())) return false;
  const Element* link = &l->links[size_t(at)]->element;
  const Context* ctx = link->ctx;
  return link->id != 0 && (ctx->hovered_id == link->id || ctx->active_id == link->id);
}

// The fragment's glyphs in pieces a glyph run can take: each cut at a caret
// position (or a code point start inside an overlong cluster) and drawn at
// its own x, so a long unwrapped line is drawn whole. Bytes far outside the
// clip are left out: a run tens of thousands of pixels wide is more than the
// rasteriser takes, and nobody sees it.
void paint_fragment_glyphs(const Painter& p, const Rich_Label* l, const Rich_Fragment& f, int64_t x0, int64_t top,
                           float origin, const Rich_Font& font, int64_t margin, Color ink) {
  const Rich_Layout* layout = l->layout;
  std::string_view text = l->rich.text;
  auto x_of = [&](int64_t at) { return float(x0) + layout->x_at[size_t(at)] - origin; };
  int64_t from = f.start, to = f.end;
  // from advances to the last caret position more than margin left of the clip, and to drops back
  // to the first one more than margin right of it, so only the visible stretch plus margin is
  // drawn.
  for (int64_t at = f.start + 1; at < f.end; ++at)
    if (layout->boundary[size_t(at)] && x_of(at) <= float(p.clip.l - margin)) from = at;
  for (int64_t at = f.end - 1; at > from; --at)
    if (layout->boundary[size_t(at)] && x_of(at) >= float(p.clip.r + margin)) to = at;
  for (int64_t a = from; a < to;) {
    int64_t b = to;
    // Pieces longer than glyph_run_max_bytes are cut at the last caret position before the limit,
    // else at a code point start, else at the limit itself. A 10000-byte run with caret positions
    // there becomes pieces of 4096, 4096 and 1808 bytes.
    if (b - a > int64_t(glyph_run_max_bytes)) {
      b = a + int64_t(glyph_run_max_bytes);
      int64_t cut = b;
      while (cut > a && !layout->boundary[size_t(cut)]) --cut;
      if (cut == a) cut = code_point_floor(text, b);
      if (cut == a) cut = b;  // not UTF-8 at all: any cut will do
      b = cut;
    }
    // The first piece uses the fragment's text_x; later pieces are placed at the caret x of their
    // start byte, relative to the line origin.
    const float piece_x = a == f.start ? f.text_x : layout->x_at[size_t(a)] - origin;
    const int64_t x = x0 + renderer::round_half_away(double(piece_x));
    paint_glyph_run(p, font.face, font.size, text.substr(size_t(a), size_t(b - a)), x, top, ink);
    a = b;
  }
}

void label_paint(Element* e, const Painter& painter) {
  Rich_Label* l = as_label(e);
  Context* ctx = e->ctx;
  const Theme& t = ctx->theme;
  const Rich_Layout* layout = rich_label_layout(l, e->bounds.r - e->bounds.l);
  Painter p = painter;
  // Drawing is clipped to both the painter's clip and the label's own clip, and only lines that
  // meet that clip are visited.
  p.clip = rect_intersect(painter.clip, e->clip);
  const int64_t lh = layout->line_height;
  if (rect_empty(p.clip) || lh <= 0) return;

  int64_t lo = 0, hi = 0;
  if (owns_selection(l)) {
    lo = std::min(ctx->rich_selection.anchor, ctx->rich_selection.focus);
    hi = std::max(ctx->rich_selection.anchor, ctx->rich_selection.focus);
  }
  // Low labels and labels painting as disabled use the low text colour as their plain ink.
  const Color plain = l->low || element_paints_disabled(e) ? t.text_low : t.text_hi;
  const Color selection_bg = theme_selection_colors(t).background;

  const int64_t lines = int64_t(layout->lines.size());
  const int64_t first = std::max<int64_t>(0, (p.clip.t - e->bounds.t) / lh);
  const int64_t end = std::min(lines, (p.clip.b - e->bounds.t) / lh + 1);
  for (int64_t li = first; li < end; ++li) {
    const Rich_Line& line = layout->lines[size_t(li)];
    const int64_t x0 = rich_label_line_x0(l, line);
    const int64_t top = e->bounds.t + li * lh;
    const int64_t baseline = top + layout->baseline;
    const Rich_Fragment* frags = layout->fragments.data() + line.first_fragment;

    // Background fills of non-chip spans come first, then the selection, then chips and glyphs, so
    // text lies over both.
    for (int64_t k = 0; k < line.fragment_count; ++k) {
      const Rich_Style* s = span_style(l, frags[k].span);
      if (!s || s->chip) continue;
      const Color c = fill_color(t, *s);
      if (!color_invisible(c))
        paint_fill(p, {x0 + int64_t(std::floor(frags[k].x)), x0 + int64_t(std::ceil(frags[k].x + frags[k].width)), top,
                       top + lh},
                   c, 0);
    }

    if (lo < hi && line.end >= lo && line.start < hi) {
      // A selection that runs past this line's end gets 4 extra pixels, showing the line break as
      // selected.
      const bool continues = hi > line.end && li + 1 < lines;
      const float from = layout->x_at[size_t(std::max(lo, line.start))] - line.origin;
      const float to = layout->x_at[size_t(std::min(hi, line.end))] - line.origin + (continues ? 4.0f : 0.0f);
      paint_fill(p, {x0 + int64_t(from), x0 + int64_t(std::ceil(to)), top, top + lh}, selection_bg, 0);
    }

    for (int64_t k = 0; k < line.fragment_count; ++k) {
      const Rich_Fragment& f = frags[k];
      const Rich_Style* s = span_style(l, f.span);
      const Rich_Font font = rich_face_font(t, l->rich.block, s ? s->face : Rich_Face::Regular);
      const renderer::Font* rf = renderer::font_for(ctx->renderer, font.face, font.size).font;
      const int64_t ascent = rf ? rf->ascent : 0;
      const int64_t font_lh = rf ? rf->line_h : 0;
      // A chip spans the font's line box around the glyphs, one pixel larger above and below, with
      // the XS corner radius.
      if (s && s->chip)
        paint_fill(p, {x0 + int64_t(std::floor(f.x)), x0 + int64_t(std::ceil(f.x + f.width)), baseline - ascent - 1,
                       baseline - ascent + font_lh + 1},
                   chip_color(t, *s), t.radius[Spacing_Size::XS]);
      const bool lit = s && link_lit(l, s->link);
      // A hovered or pressed link draws in accent_hover with a 1.5 px underline instead of 1 px.
      const Color ink = lit ? t.accent_hover : ink_color(t, s, plain);
      if (f.start >= f.end || color_invisible(ink)) continue;
      paint_fragment_glyphs(p, l, f, x0, baseline - ascent, line.origin, font, font_lh, ink);
      const float x = float(x0 + renderer::round_half_away(double(f.text_x)));
      const float w = std::ceil(f.text_width);
      if (lit || (s && s->decorations.has(Rich_Decoration::Underline)))
        paint_line(p, {x, float(baseline) + 2.5f}, {x + w, float(baseline) + 2.5f}, lit ? 1.5f : 1.0f, ink);
      if (s && s->decorations.has(Rich_Decoration::Strike)) {
        // Strike-through sits 0.3 ascent above the baseline plus half a pixel, so ascent 14 at
        // baseline 100 gives y 96.3.
        const float y = float(baseline) - 0.3f * float(ascent) + 0.5f;
        paint_line(p, {x, y}, {x + w, y}, 1.0f, ink);
      }
    }
  }

  for (Rich_Link* link : l->links) {
    // Focus rings are 2 px outlines drawn 2 px outside each fragment of a focused link, on visible
    // lines only.
    if (!element_shows_focus_ring(&link->element)) continue;
    each_link_fragment(l, link->index, [&](int64_t li, const Rich_Fragment& f) {
      if (li < first || li >= end) return;
      const Rect r = rich_fragment_rect(l, li, f);
      paint_outline(p, {r.l - 2, r.r + 2, r.t - 2, r.b + 2}, 2, t.focus_ring, t.radius[Spacing_Size::XS]);
    });
  }
  paint_clip(painter, painter.clip);  // the painter's own clip again
}

// ---- Links ----

Element* link_find_by_point(Element* e, int64_t x, int64_t y) {
  Rich_Link* link = as_link(e);
  const Rich_Label* l = link->label;
  if (!l->layout) return nullptr;
  Element* hit = nullptr;
  each_link_fragment(l, link->index, [&](int64_t li, const Rich_Fragment& f) {
    // Hit testing goes through the link's fragments, so a link wrapped over two lines catches only
    // points on its own text, not the area its bounding box adds.
    if (!hit && rect_contains(rich_fragment_rect(l, li, f), x, y)) hit = e;
  });
  return hit;
}

void link_inspect(Element* e, Inspect_Properties* out) {
  out->role = "link";
  out->name = as_link(e)->name;
  out->value = as_link(e)->destination;
  out->has_value = true;
  out->activatable = true;
}

}  // namespace

Rich_Label* rich_label_make(Element* parent, std::string_view key, const Rich_Text& rich, Rich_Layout_Cache* cache,
                            bool low) {
  static constexpr Input_Receiver selectable_input = [] {
    Input_Receiver i;
    i.mouse_moved = label_mouse_moved;
    i.mouse_down = label_mouse_down;
    i.double_clicked = label_double_clicked;
    i.key_down = label_key_down;
    return i;
  }();
  static constexpr Control_Receiver label_control = [] {
    Control_Receiver c;
    c.get_width = label_get_width;
    c.get_height = label_get_height;
    c.get_height_for_width = label_get_height_for_width;
    c.layout = label_layout;
    c.paint = label_paint;
    c.inspect = label_inspect;
    return c;
  }();
  static constexpr Control_Receiver link_control = [] {
    Control_Receiver c;
    c.get_cursor = receiver_cursor_hand;
    c.inspect = link_inspect;
    c.find_by_point = link_find_by_point;
    return c;
  }();

  Context* ctx = parent->ctx;
  Rich_Label* l = element_make_in_scope<Rich_Label>(ctx, parent, key, {}, "Rich_Label");
  l->rich = rich;
  l->cache = cache;
  l->low = low;
  // Only labels with a nonzero id can select, since the selection is tracked by id; those labels
  // get input handlers and the text cursor.
  l->selectable = l->element.id != 0;
  l->element.control = label_control;
  if (l->selectable) {
    l->element.input = selectable_input;
    l->element.control.get_cursor = label_cursor;
  }
  // Before any layout exists, the owner's selection is stamped as seen this frame and cut to the
  // new text's length at code point starts; caret snapping waits for rich_label_layout.
  if (owns_selection(l)) {
    Rich_Selection& s = ctx->rich_selection;
    s.last_seen = ctx->frame;
    s.anchor = selection_snap(rich.text, nullptr, std::min<int64_t>(s.anchor, int64_t(rich.text.size())));
    s.focus = selection_snap(rich.text, nullptr, std::min<int64_t>(s.focus, int64_t(rich.text.size())));
  }

  const int64_t count = int64_t(rich.links.size());
  if (count == 0) return l;
  const int64_t first = links_window_first(count, l->element.state);
  // At most rich_label_link_elements link elements are made, numbered from the window's first
  // link.
  const int64_t made = std::min(count, rich_label_link_elements);
  // Each link's name runs from its first span's start to its last span's
  // end, found in one pass over the spans.
  struct Extent {
    int64_t from = -1, to = -1;
  };
  std::vector<Extent> extents(static_cast<size_t>(made));
  // One pass over the spans records each windowed link's first start and last end; spans of links
  // outside the window are skipped.
  for (const Rich_Span& span : rich.spans) {
    const int64_t at = span.style.link - first;
    if (span.style.link < 1 || at < 0 || at >= made) continue;
    Extent& x = extents[size_t(at)];
    if (x.from < 0) x.from = span.start;
    x.to = span.end;
  }
  auto** links =
      static_cast<Rich_Link**>(element_arena_alloc(ctx, sizeof(Rich_Link*) * size_t(made), alignof(Rich_Link*), key));
  for (int64_t i = 0; i < made; ++i) {
    const int64_t number = first + i;
    // Link elements are keyed by link number rather than by slot, and each one is a tab stop.
    Rich_Link* link = element_make_in_scope<Rich_Link>(
        ctx, &l->element, context_frame_format(ctx, "link-%lld", static_cast<long long>(number)),
        {Element_Flag::Tab_Stop}, "Rich_Link");
    link->label = l;
    link->index = number;
    // Link numbers are 1-based, so number n reads rich.links[n − 1].
    link->destination = rich.links[size_t(number - 1)];
    const auto [from, to] = extents[size_t(i)];
    // A name is set only when the extent was found and lies within the text.
    if (from >= 0 && from <= to && to <= int64_t(rich.text.size()))
      link->name = rich.text.substr(size_t(from), size_t(to - from));
    link->element.input = activate_input;
    link->element.control = link_control;
    links[i] = link;
  }
  l->links = {links, size_t(made)};
  l->links_first = first;
  return l;
}

}  // namespace ui
