/*
 * Turns drawing requests for rectangles, outlines, lines, polylines, glows and text into renderer
 * commands appended to a frame, and walks the element tree to paint it. Each primitive first calls
 * paint_clip, which intersects the painter's clip with the primitive's bounds (grown when the
 * frame is rotated) and writes the result as the frame's current clip. Text styles resolve through
 * the theme's font and size tables. element_paint folds each element's opacity and paint offset
 * into the frame for its own painting and its children, then restores them.
 */
#include "ui/paint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/context.h"

namespace ui {

using renderer::Command;
using renderer::Command_Kind;
using renderer::Face;
using renderer::Vec2;

namespace {

void set_frame_clip(renderer::Frame* f, int64_t x, int64_t y, int64_t w, int64_t h) {
  f->clip_x = x;
  f->clip_y = y;
  f->clip_w = w;
  f->clip_h = h;
}

}  // namespace

// Sans and Caption both map to Sans_Bold, and Mono and Sans_Italic map to their bold forms; any
// other face, including one already bold, comes back unchanged.
Face bold_face(Face face, bool bold) {
  if (!bold) return face;
  switch (face) {
    case Face::Sans: return Face::Sans_Bold;
    case Face::Mono: return Face::Mono_Bold;
    case Face::Caption: return Face::Sans_Bold;
    case Face::Sans_Italic: return Face::Sans_Bold_Italic;
    default: return face;
  }
}

static const Text_Font& style_font(const Theme& theme, Text_Style style) {
  if (int(style) >= text_style_count) {
    std::fprintf(stderr, "text style %d is outside the theme's table\n", int(style));
    std::abort();
  }
  return theme.text_fonts[style];
}

renderer::Face text_style_face(const Theme& theme, Text_Style style, bool bold) {
  return bold_face(style_font(theme, style).face, bold);
}

float text_style_size(const Theme& theme, Text_Style style) {
  Spacing_Size size = style_font(theme, style).size;
  if (int(size) >= spacing_size_count) {
    std::fprintf(stderr, "spacing size %d is outside the theme's table\n", int(size));
    std::abort();
  }
  return float(theme.font_size[size]);
}

// Returns the clipped width, right minus left, which is zero or negative when the rectangle misses
// the painter's clip; with no frame it only computes that number.
int64_t paint_clip(const Painter& p, Rect r) {
  renderer::Frame* f = p.frame;
  // Under rotation θ, a point at distance d from the pivot moves along a chord of length
  // 2·d·|sin(θ/2)|, so every side grows by that much plus one pixel, with d taken to the farthest
  // corner. Example: d = 100 and a quarter turn give ceil(141.42) + 1 = 143.
  if (f && f->rotation != 0) {
    double px = f->pivot.x, py = f->pivot.y;
    auto sq = [](double v) { return v * v; };
    double d = std::sqrt(std::max(sq(double(r.t) - py), sq(double(r.b) - py)) +
                         std::max(sq(double(r.l) - px), sq(double(r.r) - px)));
    int64_t g = int64_t(std::ceil(std::fabs(std::sin(double(f->rotation) * 0.5)) * 2 * d)) + 1;
    if (rect_empty(r)) {
      r = Rect{};
    } else {
      r = Rect{r.l - g, r.r + g, r.t - g, r.b + g};
    }
  }
  int64_t left = std::max(p.clip.l, r.l), right = std::min(p.clip.r, r.r);
  int64_t top = std::max(p.clip.t, r.t), bottom = std::min(p.clip.b, r.b);
  if (f) {
    if (left < right && top < bottom)
      set_frame_clip(f, left, top, right - left, bottom - top);
    else
      set_frame_clip(f, 0, 0, 0, 0);
  }
  return right - left;
}

void paint_fill(const Painter& p, Rect r, Color color, int64_t radius) {
  if (rect_empty(r) || color_invisible(color)) return;
  paint_clip(p, r);
  Command c;
  c.kind = Command_Kind::Solid_Rect;
  c.x = r.l;
  c.y = r.t;
  c.width = r.r - r.l;
  c.height = r.b - r.t;
  c.primary_color = color;
  if (radius > 0) {
    c.kind = Command_Kind::Rounded_Rect;
    // The corner radius is capped at half the shorter side: a 40×10 rectangle asked for radius 8
    // gets 5.
    c.radius = std::min(radius, std::min(c.width, c.height) / 2);
  }
  renderer::prepared_append(p.frame, c);
}

void paint_outline(const Painter& p, Rect r, float line_width, Color color, int64_t radius) {
  if (rect_empty(r) || color_invisible(color)) return;
  paint_clip(p, r);
  // The stroke box lies one pixel inside the rectangle on each side, so a 10×10 rectangle gives
  // 8×8; a rectangle with no inside is skipped after the clip is set.
  Rect in{r.l + 1, r.r - 1, r.t + 1, r.b - 1};
  if (rect_empty(in)) return;
  Command c;
  c.kind = Command_Kind::Rounded_Outline;
  c.x = in.l;
  c.y = in.t;
  c.width = in.r - in.l;
  c.height = in.b - in.t;
  // The radius shrinks by that same pixel, never below zero and at most half the inner box: radius
  // 6 on an 8×8 box gives 4.
  c.radius = std::min(std::max<int64_t>(radius - 1, 0), std::min(c.width, c.height) / 2);
  c.line_width = line_width;
  c.primary_color = color;
  renderer::prepared_append(p.frame, c);
}

void paint_line(const Painter& p, Vec2 from, Vec2 to, float width, Color color) {
  if (!(width > 0) || color_invisible(color)) return;
  // The box is padded by width + 1 on the low side and width + 2 on the high side, so truncating
  // to integers never cuts off the stroke's ends.
  Rect box{int64_t(std::min(from.x, to.x) - width - 1), int64_t(std::max(from.x, to.x) + width + 2),
           int64_t(std::min(from.y, to.y) - width - 1), int64_t(std::max(from.y, to.y) + width + 2)};
  paint_clip(p, box);
  if (!p.frame) return;
  const renderer::Frame* f = p.frame;
  // Liang–Barsky against the new clip widened by the line width.
  double xmin = double(f->clip_x) - width, xmax = double(f->clip_x + f->clip_w) + width;
  double ymin = double(f->clip_y) - width, ymax = double(f->clip_y + f->clip_h) + width;
  double dx = double(to.x) - from.x, dy = double(to.y) - from.y;
  double t0 = 0, t1 = 1;
  // pk is the direction across an edge and qk the distance from the start to it. pk = 0 means the
  // segment is parallel to the edge, and it survives only if it starts inside (qk ≥ 0). Otherwise
  // the crossing t = qk/pk raises t0 on entering edges and lowers t1 on leaving ones, and the edge
  // rejects the segment once t0 would pass t1.
  auto edge = [&](double pk, double qk) {
    if (pk == 0) return qk >= 0;
    double r = qk / pk;
    if (pk < 0) {
      if (r > t1) return false;
      if (r > t0) t0 = r;
    } else {
      if (r < t0) return false;
      if (r < t1) t1 = r;
    }
    return true;
  };
  if (!edge(-dx, from.x - xmin) || !edge(dx, xmax - from.x) || !edge(-dy, from.y - ymin) ||
      !edge(dy, ymax - from.y))
    return;
  Vec2 s{float(from.x + t0 * dx), float(from.y + t0 * dy)};
  Vec2 e{float(from.x + t1 * dx), float(from.y + t1 * dy)};
  Command c;
  c.kind = Command_Kind::Line;
  c.line_start = s;
  c.line_end = e;
  c.x = int64_t(std::min(s.x, e.x) - width - 1);
  c.y = int64_t(std::min(s.y, e.y) - width - 1);
  c.width = int64_t(std::max(s.x, e.x) + width + 2) - c.x;
  c.height = int64_t(std::max(s.y, e.y) + width + 2) - c.y;
  c.line_width = width;
  c.primary_color = color;
  renderer::prepared_append(p.frame, c);
}

void paint_polyline(const Painter& p, std::span<const Vec2> points, float width, Color color, bool closed) {
  if (points.size() < 2 || !(width > 0) || color_invisible(color)) return;
  float minx = points[0].x, maxx = points[0].x, miny = points[0].y, maxy = points[0].y;
  for (const Vec2& v : points) {
    minx = std::min(minx, v.x);
    maxx = std::max(maxx, v.x);
    miny = std::min(miny, v.y);
    maxy = std::max(maxy, v.y);
  }
  paint_clip(p, Rect{int64_t(minx - width - 1), int64_t(maxx + width + 2), int64_t(miny - width - 1),
                     int64_t(maxy + width + 2)});
  if (!p.frame) return;
  Command c;
  c.kind = Command_Kind::Path_Stroke;
  c.closed = closed;
  c.line_width = width;
  c.primary_color = color;
  c.points_offset = renderer::prepared_append_points(p.frame, points);
  c.points_count = uint32_t(points.size());
  renderer::prepared_append(p.frame, c);
}

void paint_hover_glow(const Painter& p, int64_t x, int64_t y, int64_t size, Color color, float hover) {
  // Alpha is 0.35 × hover, clamped to [0, 1] and truncated to a byte: hover 1 gives 89, and hover
  // 0 or below gives 0, which draws nothing.
  const uint32_t alpha = uint32_t(std::min(1.0f, 0.35f * std::max(hover, 0.0f)) * 255.0f);
  if (alpha == 0 || !p.frame) return;
  const int64_t half = size / 2;
  // With size 20 the halo reaches 10 px beyond each side of the square, giving a 40 px box.
  const Rect halo{x - half, x + size + half, y - half, y + size + half};
  paint_clip(p, halo);
  Command c;
  c.kind = Command_Kind::Radial_Gradient;
  c.comp_op = renderer::Comp_Op::Plus;
  c.x = halo.l;
  c.y = halo.t;
  c.width = halo.r - halo.l;
  c.height = halo.b - halo.t;
  c.line_start = {float(x) + float(size) / 2, float(y) + float(size) / 2};
  c.line_width = float(size);
  c.primary_color = with_alpha(color, alpha);
  c.secondary_color = color & 0xFFFFFFu;
  renderer::prepared_append(p.frame, c);
}

void paint_glyph_run(const Painter& p, Face face, float size, std::string_view text, int64_t x, int64_t top,
                     Color color) {
  // The clip is set from a first measurement before any early return, with a width of the line
  // height per byte (at least 1).
  renderer::Text_Size ts = renderer::text_size(p.renderer, face, text, size);
  paint_clip(p, Rect{x, x + std::max<int64_t>(1, ts.height * int64_t(text.size())), top, top + ts.height});
  if (!p.frame || !p.renderer || text.empty()) return;
  // Overlong text is cut to glyph_run_max_bytes and then stepped back over UTF-8 continuation
  // bytes (10xxxxxx), so no character is split.
  if (text.size() > glyph_run_max_bytes) {
    size_t n = glyph_run_max_bytes;
    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    text = text.substr(0, n);
  }
  renderer::Font_Choice choice = renderer::font_for(p.renderer, face, size);
  if (!choice.font || !choice.font->ready) return;
  ts = renderer::text_size(p.renderer, face, text, size);
  Command c;
  c.kind = Command_Kind::Glyph_Run;
  c.x = x;
  c.y = top + choice.font->ascent;
  c.width = std::max<int64_t>(1, ts.width);
  c.height = ts.height;
  c.primary_color = color;
  c.text = text;
  c.font_asset_id = int64_t(face) + 1;
  c.font_size = choice.font->size;
  renderer::prepared_append(p.frame, c);
}

void paint_text_at(const Painter& p, Text_Style style, std::string_view text, int64_t x, int64_t top, Color color,
                   bool bold) {
  if (text.empty() || color_invisible(color)) return;
  paint_glyph_run(p, text_style_face(*p.theme, style, bold), text_style_size(*p.theme, style), text, x, top, color);
}

namespace {

// Top of a line box whose capital letters are centred on y.
int64_t centred_top(renderer::Context* r, Face face, float size, int64_t y) {
  renderer::Font_Choice choice = renderer::font_for(r, face, size);
  if (!choice.font) return y;
  // This puts the baseline at y + cap_height/2, so capitals span y ± cap_height/2. Ascent 14 and
  // cap height 10 with y = 50 give top 41 and baseline 55. With no font, y itself is used as the
  // top.
  return y - choice.font->ascent + int64_t(std::round(double(choice.font->cap_height) * 0.5));
}

}  // namespace

int64_t paint_styled_text(const Painter& p, Context* ctx, Text_Style style, std::string_view text, int64_t x,
                          int64_t y, Color color, bool bold) {
  Face face = text_style_face(ctx->theme, style, bold);
  float size = text_style_size(ctx->theme, style);
  paint_text_at(p, style, text, x, centred_top(ctx->renderer, face, size, y), color, bold);
  return text_measure(ctx, style, text, bold).w;
}

int64_t paint_text(const Painter& p, Context* ctx, Text_Font font, std::string_view text, int64_t x, int64_t y,
                   Color color) {
  float size = float(ctx->theme.font_size[font.size]);
  if (text.empty()) return 0;
  // The run is drawn only when the colour's top (alpha) byte is nonzero, but the width is returned
  // either way.
  if ((color >> 24) >= 1) paint_glyph_run(p, font.face, size, text, x, centred_top(ctx->renderer, font.face, size, y), color);
  return renderer::text_size(ctx->renderer, font.face, text, size).width;
}

Size text_measure(Context* ctx, Text_Style style, std::string_view text, bool bold) {
  renderer::Text_Size ts = renderer::text_size(ctx->renderer, text_style_face(ctx->theme, style, bold),
                                               text, text_style_size(ctx->theme, style));
  return Size{ts.width, ts.height};
}

std::string_view fit_text_end(Context* ctx, Text_Font font, std::string_view text, int64_t max_width) {
  float size = float(ctx->theme.font_size[font.size]);
  auto char_start = [&](size_t i) {
    while (i > 0 && (uint8_t(text[i]) & 0xC0) == 0x80) --i;
    return i;
  };
  // A value can be a megabyte long (a header written by another program):
  // find by doubling a prefix that is already too wide, so that the search
  // below starts there and not at the text's end.
  size_t n = text.size();
  bool overflows = false;
  // Prefixes of 64, 128, 256, … bytes are measured until one is too wide. For a 300-byte text
  // whose 256-byte prefix overflows, n becomes 257, and the search starts from that 256-byte
  // prefix.
  for (size_t probe = 64; probe < text.size(); probe *= 2) {
    const size_t end = char_start(probe);
    if (renderer::text_size(ctx->renderer, font.face, text.substr(0, end), size).width > max_width) {
      n = end + 1;  // the search tries prefixes shorter than n
      overflows = true;
      break;
    }
  }
  // When no probe overflowed, the whole text is measured once; if it fits it is returned as is,
  // without a copy in the frame arena.
  if (!overflows && renderer::text_size(ctx->renderer, font.face, text, size).width <= max_width) return text;
  // Prefixes shrink one code point at a time from n, each measured with the ellipsis appended, and
  // the first that fits is returned.
  for (;;) {
    if (n < 2) return {};
    size_t d = n - 1;
    while (d > 0 && (uint8_t(text[d]) & 0xC0) == 0x80) --d;
    if (d == 0) return {};  // "…" alone would say nothing
    std::string_view candidate = context_frame_text(ctx, {text.substr(0, d), "…"});
    if (renderer::text_size(ctx->renderer, font.face, candidate, size).width <= max_width) return candidate;
    n = d;
  }
}

void element_paint(Element* e, const Painter& p) {
  if (e->flags.has(Element_Flag::Hidden) || !rects_overlap(e->clip, p.clip) || !(e->opacity > 0)) return;
  renderer::Frame* f = p.frame;
  float saved_alpha = f ? f->alpha : 1;
  float saved_x = f ? f->offset_x : 0, saved_y = f ? f->offset_y : 0;
  if (f) {
    // Opacity multiplies into the frame's alpha, so two nested 0.5 opacities give 0.25; paint
    // offsets add up the same way through the subtree.
    if (e->opacity < 1) f->alpha *= e->opacity;
    f->offset_x += e->paint_offset[0];
    f->offset_y += e->paint_offset[1];
  }
  if (e->control.paint) e->control.paint(e, p);
  Painter inner = p;
  // Children are clipped to this element only with Clip_Children, and paint and paint_post still
  // receive the outer painter.
  if (e->flags.has(Element_Flag::Clip_Children)) inner.clip = rect_intersect(p.clip, e->clip);
  if (!rect_empty(inner.clip))
    for (Element* c = e->children.head; c; c = c->node.next)
      if (rects_overlap(c->clip, inner.clip)) element_paint(c, inner);
  if (e->control.paint_post) e->control.paint_post(e, p);
  if (f) {
    f->alpha = saved_alpha;
    f->offset_x = saved_x;
    f->offset_y = saved_y;
  }
}

float context_paint(Context* ctx, renderer::Frame* frame) {
  int64_t start = context_now_ns(ctx);
  ctx->debug.paint_started = start;
  Painter p{ctx->renderer, frame, &ctx->theme, ctx->viewport};
  if (ctx->root) element_paint(ctx->root, p);
  debug_overlays_paint(ctx, p);
  float ms = float(double(context_now_ns(ctx) - start) / 1e6);
  ctx->debug.last.paint_ms = ms;
  return ms;
}

}  // namespace ui
