// The paint layer: theme-level drawing procedures that turn rectangles,
// lines and texts into clipped drawing commands, and the tree's paint walk.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "renderer/renderer.h"
#include "ui/element.h"
#include "ui/theme.h"

namespace ui {

struct Painter {
  renderer::Context* renderer = nullptr;
  renderer::Frame* frame = nullptr;
  const Theme* theme = nullptr;
  Rect clip;  // logical pixels
};

// The face of a text font, turned bold where a bold face exists.
renderer::Face bold_face(renderer::Face face, bool bold);
renderer::Face text_style_face(const Theme& theme, Text_Style style, bool bold);
float text_style_size(const Theme& theme, Text_Style style);

int64_t paint_clip(const Painter& p, Rect rect);
void paint_fill(const Painter& p, Rect rect, Color color, int64_t radius);
void paint_outline(const Painter& p, Rect rect, float line_width, Color color, int64_t radius);
void paint_line(const Painter& p, renderer::Vec2 from, renderer::Vec2 to, float width, Color color);
void paint_polyline(const Painter& p, std::span<const renderer::Vec2> points, float width, Color color, bool closed);
// The soft halo of a hovered check box or radio: a radial gradient over a box
// twice the size of the `size` square at (x, y), centred on it, from `color`
// at alpha 0.35 x hover (at most 1) to transparent, added to what is below.
void paint_hover_glow(const Painter& p, int64_t x, int64_t y, int64_t size, Color color, float hover);
void paint_glyph_run(const Painter& p, renderer::Face face, float size, std::string_view text, int64_t x, int64_t top,
                     Color color);
void paint_text_at(const Painter& p, Text_Style style, std::string_view text, int64_t x, int64_t top, Color color,
                   bool bold);
int64_t paint_styled_text(const Painter& p, Context* ctx, Text_Style style, std::string_view text, int64_t x,
                          int64_t y, Color color, bool bold);
int64_t paint_text(const Painter& p, Context* ctx, Text_Font font, std::string_view text, int64_t x, int64_t y,
                   Color color);
Size text_measure(Context* ctx, Text_Style style, std::string_view text, bool bold);
// The text, or its longest whole-character prefix with "…" that fits, or "";
// the result lives in the frame arena.
std::string_view fit_text_end(Context* ctx, Text_Font font, std::string_view text, int64_t max_width);

inline constexpr size_t glyph_run_max_bytes = 4096;

void element_paint(Element* e, const Painter& p);
// Paints the whole tree into the frame; returns the milliseconds it took.
float context_paint(Context* ctx, renderer::Frame* frame);

}  // namespace ui
