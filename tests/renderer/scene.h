// Generated frame sequences for the renderer tests and benchmark: a scrolling
// list of cards with text and shadows among loose shapes of every kind, which
// move, appear, disappear and change between frames.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "renderer/renderer.h"

namespace renderer::testing {

// A small deterministic generator (xorshift64*), the same on every platform.
struct Random {
  // A state of 0 would stay 0 under the shifts in next; seed 0 maps to a start state of 1.
  uint64_t state;
  explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    // The multiplied value is returned, while the state keeps the unmultiplied one.
    return state * 0x2545F4914F6CDD1Dull;
  }
  // Both ends are inclusive: range(0, 99) returns next() % 100.
  int64_t range(int64_t lo, int64_t hi) { return lo + int64_t(next() % uint64_t(hi - lo + 1)); }
  // True for percent of the 100 outcomes of range(0, 99); chance(30) holds when the draw is 0..29.
  bool chance(int percent) { return range(0, 99) < percent; }
};

// Nine texts, indexed 0..8 by Item::text, which matches range(0, 8) and the (text + 1) % 9 cycle
// in step.
inline const char* const scene_texts[] = {
    "Fix the tile damage",     "Write the task file back", "Board \xe2\x98\x85 columns",
    "Caret stops and runs",    "Shadows under cards",       "ready",
    "in-progress",             "Scroll by whole pixels",    "Italic and bold",
};

// Count is one past the last kind and names no item. loose_item draws kinds from 1..Count-1, so
// Cards only come from list_card.
enum class Item_Kind {
  Card, Rect, Line, Linear, Radial, Path_Fill, Path_Stroke, Picture, Dashes, Outline, Label, Rotated,
  Count,
};

// The fields are read per kind in append_item; when in_list is set, x and y are content positions
// that the scene's scroll offsets shift.
struct Item {
  Item_Kind kind = Item_Kind::Rect;
  int64_t x = 0, y = 0, w = 0, h = 0;
  uint32_t color = 0, color2 = 0;
  int text = 0;
  bool in_list = false;
  int variant = 0;
};

// A 16 x 16 premultiplied picture.
inline const std::vector<uint32_t>& scene_picture() {
  // Alpha is 0x80 where x + y is a multiple of 5 and opaque elsewhere. Each channel is scaled by a
  // / 255 so it never exceeds alpha; for example x = 15, y = 0 gives a = 128 and r = 240 * 128 /
  // 255 = 120.
  static const std::vector<uint32_t> pixels = [] {
    std::vector<uint32_t> p(256);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const uint32_t a = ((x + y) % 5 == 0) ? 0x80 : 0xFF;
        const uint32_t r = uint32_t(x * 16) * a / 255, g = uint32_t(y * 16) * a / 255, b = 0x40 * a / 255;
        // Row-major, 16 pixels per row, with alpha in the top byte; this matches the pitch of 64
        // bytes the Picture case passes.
        p[size_t(y * 16 + x)] = a << 24 | r << 16 | g << 8 | b;
      }
    }
    return p;
  }();
  return pixels;
}

// Holds the items and the scroll state. step changes them and returns a scroll amount, and paint
// then records one frame with that amount, so the two are called in that order once per frame.
struct Scene {
  int64_t width = 480, height = 320;             // logical pixels
  // Logical pixels; paint scales these to device pixels for the move region.
  int64_t view_l = 40, view_t = 40, view_r = 360, view_b = 300;  // the scroll view
  // Accumulated scroll, subtracted from the y of in_list items (scroll_x from their x).
  int64_t scroll = 0;
  int64_t scroll_x = 0;
  std::vector<Item> items;
  // The constructor replaces this seed with its own, so the same seed always yields the same scene
  // and sequence of changes.
  Random rng{1};
  // Per-frame switches set by step: a half-transparent base, whether the scroll bar column is
  // reported, and whether the unreported edge shading is drawn.
  bool opaque_base = true;
  bool report_bar = true;
  bool shading = false;

  explicit Scene(uint64_t seed) : rng(seed) {
    for (int i = 0; i < 14; ++i) items.push_back(list_card(i));
    for (int i = 0; i < 14; ++i) items.push_back(loose_item());
  }

  Item list_card(int i) {
    Item it;
    it.kind = Item_Kind::Card;
    it.in_list = true;
    it.x = view_l + 12;
    // Cards are 46 apart and 36 tall, leaving 10-pixel gaps; card 13 starts at 40 + 10 + 598 =
    // 648, far below view_b (300), so later cards only show once scrolled into view.
    it.y = view_t + 10 + i * 46;
    it.w = 260;
    it.h = 36;
    it.color = 0xff000000u | uint32_t(rng.next() & 0xffffff);
    it.text = int(rng.range(0, 8));
    it.variant = int(rng.range(0, 3));
    return it;
  }

  Item loose_item() {
    Item it;
    // Any kind but Card; Count is excluded by the upper bound.
    it.kind = Item_Kind(rng.range(1, int(Item_Kind::Count) - 1));
    it.in_list = rng.chance(30);
    it.x = rng.range(0, width - 40);
    it.y = rng.range(0, height - 30);
    // A loose list item can start up to 300 pixels lower and only comes into view through
    // scrolling.
    if (it.in_list) it.y += rng.range(0, 300);
    it.w = rng.range(6, 90);
    it.h = rng.range(6, 60);
    // The first color's alpha is at least 0x60; the second may have any alpha, including 0.
    it.color = uint32_t(rng.range(0x60, 0xff)) << 24 | uint32_t(rng.next() & 0xffffff);
    it.color2 = uint32_t(rng.range(0x00, 0xff)) << 24 | uint32_t(rng.next() & 0xffffff);
    it.text = int(rng.range(0, 8));
    // Loose items use variants 0..5, cards only 0..3.
    it.variant = int(rng.range(0, 5));
    return it;
  }

  // Changes the scene for the next frame; returns the scroll step in logical
  // pixels (dy, dx) that the frame should ask to move.
  void step(int64_t& scroll_dy, int64_t& scroll_dx, int64_t step_unit) {
    // At most one direction scrolls per step: draws below 35 scroll vertically, 35..41
    // horizontally, and the rest not at all.
    scroll_dy = scroll_dx = 0;
    const int64_t r = rng.range(0, 99);
    if (r < 35) {
      scroll_dy = step_unit * rng.range(-12, 12);
      // A zero draw becomes one unit so that a chosen scroll always moves; the horizontal case
      // uses -step_unit instead.
      if (scroll_dy == 0) scroll_dy = step_unit;
      scroll += scroll_dy;
    } else if (r < 42) {
      scroll_dx = step_unit * rng.range(-6, 6);
      if (scroll_dx == 0) scroll_dx = -step_unit;
      scroll_x += scroll_dx;
    }
    // Zero to three item changes per step.
    const int changes = int(rng.range(0, 3));
    for (int i = 0; i < changes; ++i) {
      const int64_t what = rng.range(0, 99);
      // Erasures can empty the list, and the index draw below needs at least one item.
      if (items.empty()) break;
      Item& it = items[size_t(rng.range(0, int64_t(items.size()) - 1))];
      if (what < 25) {
        it.x += rng.range(-20, 20);
        it.y += rng.range(-20, 20);
      } else if (what < 45) {
        it.color ^= uint32_t(rng.next() & 0x00ffffff);
      } else if (what < 65) {
        // Erases an index drawn on its own, not necessarily it.
        items.erase(items.begin() + rng.range(0, int64_t(items.size()) - 1));
      } else if (what < 85) {
        // New cards take slot indexes 0..16, so they can overlap an existing card or sit past the
        // fourteenth.
        items.push_back(rng.chance(50) ? list_card(int(rng.range(0, 16))) : loose_item());
      } else {
        it.text = (it.text + 1) % 9;
      }
    }
    // The base is opaque in about 92% of frames, the bar is reported in about 85%, and shading is
    // on in half.
    opaque_base = !rng.chance(8);
    report_bar = !rng.chance(15);
    shading = rng.chance(50);
  }

  void append_item(Frame& frame, const Item& it) {
    Command c;
    // In-list items are shifted by the scroll. frame.alpha is saved so the Rect variant's alpha is
    // undone at the end; the Rotated case resets its own rotation and pivot.
    int64_t x = it.x, y = it.y;
    if (it.in_list) {
      y -= scroll;
      x -= scroll_x;
    }
    c.primary_color = it.color;
    c.secondary_color = it.color2;
    c.x = x, c.y = y, c.width = it.w, c.height = it.h;
    const float alpha_before = frame.alpha;
    switch (it.kind) {
      case Item_Kind::Card: {
        // The shadow copies the card's rectangle and sets generic fields whose meaning lies with
        // the renderer; variant 1 adds a font size and a second color, and variant 2 clears
        // closed.
        Command s = c;
        s.kind = Command_Kind::Shadow;
        s.radius = 8;
        s.line_width = 8;
        s.y2 = 2;
        s.primary_color = 0x50000000;
        s.font_size = it.variant == 1 ? 24 : 0;
        s.x2 = 8;
        s.secondary_color = it.variant == 1 ? 0x28000000 : 0;
        s.closed = it.variant != 2;
        // Shadow, card body and text are appended in that order.
        prepared_append(&frame, s);
        c.kind = Command_Kind::Rounded_Rect;
        c.radius = 8;
        prepared_append(&frame, c);
        append_text(frame, x + 12, y + 8, it.text, it.variant == 3 ? Face::Sans_Italic : Face::Sans, 0xff101010);
        break;
      }
      case Item_Kind::Rect:
        c.kind = Command_Kind::Solid_Rect;
        // Variants 0..4 give comp ops 0..4, and variant 5 wraps to 0.
        c.comp_op = Comp_Op(it.variant % 5);
        if (it.variant == 1) frame.alpha = 0.6f;  // a copy with alpha acts as coverage
        prepared_append(&frame, c);
        break;
      case Item_Kind::Line:
        c.kind = Command_Kind::Line;
        // Fractional endpoints keep the line off the pixel grid, and the command's rectangle is
        // widened by 8 on each side: w = 50 gives width 66.
        c.line_start = {float(x) + 0.5f, float(y) + 0.25f};
        c.line_end = {float(x + it.w), float(y + it.h) + 0.5f};
        c.line_width = float(1 + it.variant);
        c.x = x - 8, c.y = y - 8, c.width = it.w + 16, c.height = it.h + 16;
        prepared_append(&frame, c);
        break;
      case Item_Kind::Linear:
        c.kind = Command_Kind::Linear_Gradient;
        // The gradient runs from the top-left to the bottom-right corner; only variant 2 rounds
        // its corners.
        c.x2 = x + it.w, c.y2 = y + it.h;
        c.radius = it.variant == 2 ? 6 : 0;
        prepared_append(&frame, c);
        break;
      case Item_Kind::Radial:
        c.kind = Command_Kind::Radial_Gradient;
        // Only variant 1 sets a point 10 pixels inside the corner and a line width of 20; the
        // other variants leave both at their defaults.
        if (it.variant == 1) {
          c.line_start = {float(x) + 10, float(y) + 10};
          c.line_width = 20;
        }
        prepared_append(&frame, c);
        break;
      case Item_Kind::Path_Fill:
      case Item_Kind::Path_Stroke: {
        // Four points with fractional coordinates; even variants close the path.
        const Vec2 pts[] = {{float(x), float(y)},
                            {float(x + it.w), float(y) + float(it.h) * 0.25f},
                            {float(x) + float(it.w) * 0.5f, float(y + it.h)},
                            {float(x) + 4.5f, float(y) + float(it.h) * 0.5f}};
        c.kind = it.kind == Item_Kind::Path_Fill ? Command_Kind::Path_Fill : Command_Kind::Path_Stroke;
        c.closed = it.variant % 2 == 0;
        c.line_width = 2.5f;
        // The points go into the frame's shared point list, and the command keeps only their
        // offset and count.
        c.points_offset = prepared_append_points(&frame, pts);
        c.points_count = 4;
        prepared_append(&frame, c);
        break;
      }
      case Item_Kind::Picture:
        c.kind = Command_Kind::Image;
        c.image_pixels = scene_picture().data();
        c.image_width = c.image_height = 16;
        // 16 pixels of 4 bytes each.
        c.image_pitch = 64;
        // Every picture uses generation 1; its pixels come from a static table that never changes.
        c.image_generation = 1;
        c.image_smooth = it.variant % 2 == 0;
        prepared_append(&frame, c);
        break;
      case Item_Kind::Dashes:
        c.kind = Command_Kind::Dashed_Rule;
        // Odd variants make a horizontal rule 2 pixels tall, even ones a vertical rule 2 pixels
        // wide.
        if (it.variant % 2) c.height = 2; else c.width = 2;
        c.x2 = 4, c.y2 = 3;
        prepared_append(&frame, c);
        break;
      case Item_Kind::Outline:
        c.kind = Command_Kind::Rounded_Outline;
        // Across variants 0..5 the radius runs 0..15 and the line width 0.5..5.5.
        c.radius = it.variant * 3;
        c.line_width = 0.5f + float(it.variant);
        prepared_append(&frame, c);
        break;
      case Item_Kind::Label:
        // variant % 3 values 1 and 2 are used as Face directly, and 0 becomes Face(7).
        append_text(frame, x, y, it.text, Face(it.variant % 3 == 0 ? 7 : it.variant % 3), it.color);
        break;
      case Item_Kind::Rotated:
        c.kind = it.variant % 2 ? Command_Kind::Rounded_Rect : Command_Kind::Solid_Rect;
        c.radius = 4;
        // The rotation of 0.3 about the rectangle's centre is set only around this one append and
        // then cleared.
        frame.rotation = 0.3f;
        frame.pivot = {float(x) + float(it.w) * 0.5f, float(y) + float(it.h) * 0.5f};
        prepared_append(&frame, c);
        frame.rotation = 0;
        frame.pivot = {};
        break;
      case Item_Kind::Count:
        break;
    }
    // Undoes the alpha the Rect variant may have set, so it cannot reach the next item.
    frame.alpha = alpha_before;
  }

  // Must be set before paint draws any text; append_text hands it to text_size and font_for.
  Context* fonts = nullptr;  // for measuring

  void append_text(Frame& frame, int64_t x, int64_t y, int text, Face face, uint32_t color) {
    const std::string_view s = scene_texts[text];
    // Measured at size 16, the same size font_for is asked for below.
    const Text_Size size = text_size(fonts, face, s, 16);
    const Font_Choice f = font_for(fonts, face, 16);
    Command c;
    c.kind = Command_Kind::Glyph_Run;
    c.x = x;
    // The item's y is the top of the text, and the command's y lies one ascent below it.
    c.y = y + f.font->ascent;
    // At least 1 wide, even if the measured width is 0.
    c.width = std::max<int64_t>(1, size.width);
    c.height = size.height;
    c.primary_color = color;
    c.text = s;
    // The asset id is the face's value plus one.
    c.font_asset_id = int64_t(face) + 1;
    c.font_size = f.font->size;
    prepared_append(&frame, c);
  }

  void set_clip(Frame& frame, int64_t l, int64_t t, int64_t r, int64_t b) {
    // Turns the edges left, top, right and bottom into the frame's x, y, width and height.
    frame.clip_x = l, frame.clip_y = t, frame.clip_w = r - l, frame.clip_h = b - t;
  }

  // Records the whole scene; a scroll step asks the frame to move its pixels.
  void paint(Frame& frame, int64_t scroll_dy, int64_t scroll_dx) {
    // The size is read from the clip on entry, so the clip must cover the whole frame when paint
    // starts; paint sets it back to the full size before returning.
    const int64_t full_w = frame.clip_w, full_h = frame.clip_h;
    Command base;
    base.kind = Command_Kind::Solid_Rect;
    base.width = full_w, base.height = full_h;
    base.primary_color = opaque_base ? 0xfff4f1ea : 0x80f4f1ea;
    prepared_append(&frame, base);
    const float s = frame.scale;
    if (scroll_dy != 0 || scroll_dx != 0) {
      Scroll_Move& m = frame.scroll;
      m.active = true;
      // The region and the step are scaled to device pixels with rounding, and the step is
      // negated: at scale 1.5, scroll_dy = 12 gives dy = -18, and view_t = 40 gives a top of 60.
      m.region = {round_half_away(double(view_l) * s), round_half_away(double(view_t) * s),
                  round_half_away(double(view_r) * s), round_half_away(double(view_b) * s)};
      m.dx = -round_half_away(double(scroll_dx) * s);
      m.dy = -round_half_away(double(scroll_dy) * s);
      // Only rectangles added through scroll_dirty_add during this paint are counted.
      m.dirty_count = 0;
    }
    // The scroll view's own background stays in place.
    Command panel;
    panel.kind = Command_Kind::Solid_Rect;
    panel.x = view_l, panel.y = view_t, panel.width = view_r - view_l, panel.height = view_b - view_t;
    panel.primary_color = 0xffffffff;
    prepared_append(&frame, panel);
    // List items are clipped to the view, other items to the whole frame.
    for (const Item& it : items) {
      if (it.in_list) {
        set_clip(frame, view_l, view_t, view_r, view_b);
      } else {
        set_clip(frame, 0, 0, full_w, full_h);
      }
      append_item(frame, it);
    }
    set_clip(frame, view_l, view_t, view_r, view_b);
    if (shading) {
      // Edge shading that does not scroll; not reported: the renderer must notice.
      Command edge;
      edge.kind = Command_Kind::Linear_Gradient;
      edge.x = view_l, edge.y = view_t, edge.width = view_r - view_l, edge.height = 12;
      // The gradient runs down over the top 12 rows of the view.
      edge.x2 = view_l, edge.y2 = view_t + 12;
      edge.primary_color = 0x40000000;
      edge.secondary_color = 0x00000000;
      prepared_append(&frame, edge);
    }
    // The scroll bar: stays in place, reported as the scroll views do.
    Command track;
    track.kind = Command_Kind::Solid_Rect;
    track.x = view_r - 8, track.y = view_t, track.width = 8, track.height = view_b - view_t;
    track.primary_color = 0xffdddddd;
    prepared_append(&frame, track);
    Command thumb = track;
    thumb.kind = Command_Kind::Rounded_Rect;
    thumb.radius = 3;
    // The thumb moves through offsets 0..199 below view_t; the second modulo keeps negative
    // scrolls in range, so scroll = -30 gives 170.
    thumb.y = view_t + ((scroll % 200) + 200) % 200;
    thumb.height = 40;
    thumb.primary_color = 0xff888888;
    prepared_append(&frame, thumb);
    // Reports the 8-pixel bar column over the view's full height, given as left, right, top and
    // bottom.
    if (report_bar) scroll_dirty_add(&frame, view_r - 8, view_r, view_t, view_b);
    // Restores the full clip, which the next paint reads as the frame size.
    set_clip(frame, 0, 0, full_w, full_h);
  }
};

}  // namespace renderer::testing
