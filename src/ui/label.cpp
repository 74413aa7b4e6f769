/*
 * Implements the one-line label and the wrapped label as elements whose Control_Receiver callbacks
 * measure, lay out, paint and describe them. Both structs begin with their Element, so each
 * callback casts the element back to its label. A wrapped label stores the display lines from its
 * most recent measurement. Layout measures again at the final width, so paint draws lines that
 * match the bounds.
 */
#include "ui/label.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ui/context.h"
#include "ui/paint.h"
#include "ui/widget.h"

namespace ui {

namespace {

// Label and Wrapped_Label begin with their Element, so the element pointer handed to each callback
// is also the label's address.
Label* as_label(Element* e) { return reinterpret_cast<Label*>(e); }
Wrapped_Label* as_wrapped(Element* e) { return reinterpret_cast<Wrapped_Label*>(e); }

void text_inspect(std::string_view text, Inspect_Properties* out) {
  out->role = "text";
  out->name = text;
}

int64_t label_get_width(Element* e) {
  Label* l = as_label(e);
  return text_measure(e->ctx, l->style, l->text, l->bold).w;
}

int64_t label_get_height(Element* e) {
  Label* l = as_label(e);
  return text_measure(e->ctx, l->style, l->text, l->bold).h;
}

void label_paint(Element* e, const Painter& p) {
  Label* l = as_label(e);
  const Size s = text_measure(e->ctx, l->style, l->text, l->bold);
  // Centres the text vertically: bounds 30 pixels tall with text 18 pixels tall give y = t + 6.
  const int64_t y = e->bounds.t + (e->bounds.b - e->bounds.t - s.h) / 2;
  paint_text_at(p, l->style, l->text, e->bounds.l, y, label_color(e, l->low), l->bold);
}

void label_inspect(Element* e, Inspect_Properties* out) { text_inspect(as_label(e)->text, out); }

// Breaks the text at `width` (hard breaks only at 0) into the label's lines.
int64_t wrapped_measure(Element* e, int64_t width) {
  // Lines go first into a reused thread-local vector, because their count is unknown until
  // measured. They are then copied into the label's arena block.
  Wrapped_Label* w = as_wrapped(e);
  static thread_local std::vector<Text_Line> scratch;
  scratch.clear();
  const int64_t height = text_lines_measure(e->ctx, w->text, w->style, w->bold, width, &scratch);
  const int64_t n = int64_t(scratch.size());
  // Grows to at least double the old capacity: 8 slots and 11 lines give 16, while 8 slots and 20
  // lines give 20. The old block is left in the arena.
  if (n > w->line_capacity) {
    const int64_t capacity = std::max(n, w->line_capacity * 2);
    w->lines = static_cast<Text_Line*>(
        element_arena_alloc(e->ctx, sizeof(Text_Line) * size_t(capacity), alignof(Text_Line), e->key));
    w->line_capacity = capacity;
  }
  // line_count always matches the lines from this call, so the next paint draws what the last
  // measurement produced.
  if (n > 0) std::memcpy(w->lines, scratch.data(), sizeof(Text_Line) * size_t(n));
  w->line_count = n;
  return height;
}

int64_t wrapped_get_width(Element* e) {
  Wrapped_Label* w = as_wrapped(e);
  const int64_t size = int64_t(w->text.size());
  int64_t widest = 0;
  // Measures each hard line on its own and keeps the widest, which is the width the label needs
  // with no wrapping. next_hard_line gives where the line's text ends and where the next line
  // starts.
  for (int64_t start = 0; start < size;) {
    const Hard_Line line = next_hard_line(w->text, start);
    std::string_view piece = w->text.substr(size_t(start), size_t(line.end - start));
    widest = std::max(widest, text_measure(e->ctx, w->style, piece, w->bold).w);
    start = line.next;
  }
  return widest;
}

// With no width, the height is that of the hard lines alone.
int64_t wrapped_get_height(Element* e) { return wrapped_measure(e, 0); }
int64_t wrapped_get_height_for_width(Element* e, int64_t width) { return wrapped_measure(e, width); }
// Measuring again at the arranged width leaves the stored lines matching the bounds that paint
// uses, whatever widths were tried while measuring.
void wrapped_layout(Element* e) { wrapped_measure(e, e->bounds.r - e->bounds.l); }

void wrapped_paint(Element* e, const Painter& p) {
  Wrapped_Label* w = as_wrapped(e);
  const Color color = label_color(e, w->low);
  Painter inner = p;
  inner.clip = rect_intersect(p.clip, e->clip);
  // Every line is taken to be as tall as a line holding "M", so line i starts i line heights below
  // the top.
  const int64_t line_height = text_measure(e->ctx, w->style, "M", w->bold).h;
  for (int64_t i = 0; i < w->line_count; ++i) {
    const int64_t top = e->bounds.t + i * line_height;
    if (top >= inner.clip.b || top + line_height <= inner.clip.t) continue;  // cut by the clip
    const Text_Line& line = w->lines[i];
    std::string_view text = w->text.substr(size_t(line.start), size_t(line.end - line.start));
    paint_text_at(inner, w->style, text, e->bounds.l, top, color, w->bold);
  }
}

void wrapped_inspect(Element* e, Inspect_Properties* out) { text_inspect(as_wrapped(e)->text, out); }

}  // namespace

Color label_color(const Element* e, bool low) {
  const Theme& theme = e->ctx->theme;
  return low || element_paints_disabled(e) ? theme.text_low : theme.text_hi;
}

Label* label_make(Element* parent, std::string_view key, std::string_view text, Text_Style style, bool bold, bool low) {
  // The receiver is built once as a constant and copied into each new label's element.
  static constexpr Control_Receiver control = [] {
    Control_Receiver c;
    c.get_width = label_get_width;
    c.get_height = label_get_height;
    c.paint = label_paint;
    c.inspect = label_inspect;
    return c;
  }();
  Label* l = element_make_in_scope<Label>(parent->ctx, parent, key, {}, "Label");
  l->text = text;
  l->style = style;
  l->bold = bold;
  l->low = low;
  l->element.control = control;
  return l;
}

Wrapped_Label* wrapped_label_make(Element* parent, std::string_view key, std::string_view text, Text_Style style,
                                  bool bold, bool low) {
  static constexpr Control_Receiver control = [] {
    Control_Receiver c;
    c.get_width = wrapped_get_width;
    c.get_height = wrapped_get_height;
    c.get_height_for_width = wrapped_get_height_for_width;
    c.layout = wrapped_layout;
    c.paint = wrapped_paint;
    c.inspect = wrapped_inspect;
    return c;
  }();
  Context* ctx = parent->ctx;
  Wrapped_Label* w = element_make_in_scope<Wrapped_Label>(ctx, parent, key, {}, "Wrapped_Label");
  w->text = text;
  w->style = style;
  w->bold = bold;
  w->low = low;
  // Starts with room for eight lines, so a short text needs no further arena allocation when it is
  // measured.
  w->line_capacity = 8;
  w->lines = static_cast<Text_Line*>(element_arena_alloc(ctx, sizeof(Text_Line) * 8, alignof(Text_Line), key));
  w->element.control = control;
  return w;
}

}  // namespace ui
