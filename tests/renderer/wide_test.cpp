// Commands far wider than the device coordinates a raster can hold (a glyph
// run of thousands of bytes, a rectangle or path tens of thousands of pixels
// across) draw their visible part and never spoil the rest of the frame.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "helpers.h"
#include "renderer/cairo_backend.h"
#include "renderer/embedded_fonts.h"
#include "renderer/renderer.h"

namespace renderer {
namespace {

constexpr int64_t frame_w = 400, frame_h = 120;
constexpr uint32_t marker = 0xff20c040;

struct Target {
  Context ctx;
  std::unique_ptr<Surface> surface;
  Frame frame;

  Target(int threads, float scale) {
    Renderer_Options options = embedded_font_options();
    options.fallbacks.push_back(testing::fallback_font_bytes());
    options.thread_count = threads;
    EXPECT_TRUE(context_init(&ctx, options));
    set_scale(&ctx, scale);
    surface = surface_create(int64_t(std::ceil(double(frame_w) * scale)), int64_t(std::ceil(double(frame_h) * scale)));
  }
  uint32_t at(int64_t x, int64_t y) const {
    const float s = ctx.scale;
    return surface->pixels[int64_t(double(y) * s) * surface->w + int64_t(double(x) * s)];
  }
};

// Bytes of a monospace line of `length` bytes: printable ASCII, no spaces,
// so that every glyph has ink.
std::string long_line(size_t length) {
  std::string text(length, 'x');
  for (size_t i = 0; i < length; ++i) text[i] = char('!' + i % 90);
  return text;
}

Command run(const std::string& text, int64_t x, int64_t y) {
  Command c;
  c.kind = Command_Kind::Glyph_Run;
  c.font_asset_id = int64_t(Face::Mono) + 1;
  c.font_size = 14;
  c.x = x, c.y = y;
  c.text = text;
  c.primary_color = 0xff000000;
  return c;
}

// A background, the run (clipped to the frame, as a label would), and a
// marker drawn after it that must show.
void paint(Target& t, const std::string& text, int64_t x, int64_t marker_x = 380) {
  prepared_append(&t.frame, testing::fill(0, 0, frame_w, frame_h, 0xfff0f0f0));
  Command c = run(text, x, 40);
  const Text_Size size = text_size(&t.ctx, Face::Mono, text, c.font_size);
  c.width = size.width, c.height = size.height;
  c.has_clip = true;
  c.clip_x = 0, c.clip_y = 0, c.clip_width = frame_w, c.clip_height = frame_h;
  prepared_append(&t.frame, c);
  prepared_append(&t.frame, testing::fill(marker_x, 100, 10, 10, marker));
}

bool same_pixels(const Surface& a, const Surface& b) {
  return a.w == b.w && a.h == b.h && std::memcmp(a.pixels, b.pixels, size_t(a.w * a.h * 4)) == 0;
}

// Pixels that differ from the background.
int64_t inked(const Surface& s) {
  int64_t n = 0;
  for (int64_t i = 0; i < s.w * s.h; ++i) n += s.pixels[i] != 0xfff0f0f0u;
  return n;
}

struct Wide_Case {
  int threads;
  float scale;
  int64_t x;  // where the run starts, in logical pixels
};

class Wide_Run : public ::testing::TestWithParam<Wide_Case> {};

// A 5,000-byte run draws as a run of its visible bytes does, full and partial.
TEST_P(Wide_Run, DrawsItsVisiblePartLikeAShortRun) {
  const Wide_Case param = GetParam();
  const std::string text = long_line(5000);
  // A prefix that reaches past the frame's right edge (glyphs are over 8
  // pixels apart).
  const size_t keep = size_t(std::max<int64_t>(0, -param.x) / 8 + 60);
  const std::string visible = text.substr(0, keep);
  Target wide(param.threads, param.scale), narrow(param.threads, param.scale);
  begin(&wide.ctx, &wide.frame, wide.surface.get());
  paint(wide, text, param.x);
  ASSERT_TRUE(end(&wide.ctx, &wide.frame));
  EXPECT_EQ(wide.at(385, 105), marker);
  begin(&narrow.ctx, &narrow.frame, narrow.surface.get());
  paint(narrow, visible, param.x);
  ASSERT_TRUE(end(&narrow.ctx, &narrow.frame));
  EXPECT_TRUE(same_pixels(*wide.surface, *narrow.surface));
  EXPECT_GT(inked(*wide.surface), 1000);

  // A partial raster (only the marker moves) keeps the same run pixels as a
  // fresh full raster of the same commands.
  Target fresh(param.threads == 0 ? 4 : 0, param.scale);
  for (Target* t : {&wide, &fresh}) {
    begin(&t->ctx, &t->frame, t->surface.get());
    paint(*t, text, param.x, 370);
    ASSERT_TRUE(end(&t->ctx, &t->frame));
  }
  EXPECT_EQ(wide.ctx.last_stats.partial_raster_frames, 1);
  EXPECT_TRUE(same_pixels(*wide.surface, *fresh.surface));
}

INSTANTIATE_TEST_SUITE_P(Cases, Wide_Run,
                         ::testing::Values(Wide_Case{0, 1, 10}, Wide_Case{4, 1, 10}, Wide_Case{0, 2, 10},
                                           Wide_Case{4, 2, 10}, Wide_Case{4, 1.5f, 10}, Wide_Case{0, 1, -20000},
                                           Wide_Case{4, 2, -20000}, Wide_Case{4, 1.5f, -30001}));

// Runs drawn without a composed mask (turned, or too large for one) keep
// their glyphs within Cairo's coordinates as well.
TEST(Wide_Run_Direct, DrawsAndLeavesTheFrameDrawable) {
  struct Variant {
    const char* name;
    float font_size;
    float rotation;
    int64_t x;
  };
  const Variant variants[] = {
      {"turned", 14, 0.01f, 10}, {"turned far left", 14, 0.01f, -30000}, {"large", 200, 0, 10},
      {"large far left", 200, 0, -400000}, {"large copy", 200, 0, 10},
  };
  const std::string text = long_line(5000);
  for (int threads : {0, 4}) {
    for (const Variant& v : variants) {
      Target t(threads, 2);
      begin(&t.ctx, &t.frame, t.surface.get());
      prepared_append(&t.frame, testing::fill(0, 0, frame_w, frame_h, 0xfff0f0f0));
      Command c = run(text, v.x, 100);
      c.font_size = v.font_size;
      c.rotation = v.rotation;
      c.pivot = {200, 60};
      if (std::string_view(v.name) == "large copy") c.comp_op = Comp_Op::Src_Copy, c.alpha = 0.5f;
      const Text_Size size = text_size(&t.ctx, Face::Mono, text, c.font_size);
      c.width = size.width, c.height = size.height;
      prepared_append(&t.frame, c);
      prepared_append(&t.frame, testing::fill(380, 100, 10, 10, marker));
      ASSERT_TRUE(end(&t.ctx, &t.frame)) << v.name << " threads " << threads;
      EXPECT_EQ(t.at(385, 105), marker) << v.name << " threads " << threads;
      EXPECT_GT(inked(*t.surface), 1000) << v.name << " threads " << threads;
    }
  }
}

// Shapes wider than a raster's coordinates draw their visible part, and the
// commands after them still draw.
TEST(Wide_Shapes, DrawTheirVisiblePart) {
  struct Shape {
    const char* name;
    Command command;
    std::vector<Vec2> points;
    int64_t probe_y = 30;  // a row the shape covers at x = 200
  };
  std::vector<Shape> shapes;
  {
    Command c = testing::fill(-60000, 20, 120000, 20, 0xff0000ff);
    shapes.push_back({"rectangle", c, {}});
    c.kind = Command_Kind::Rounded_Rect;
    c.radius = 4;
    shapes.push_back({"rounded rectangle", c, {}});
    c.kind = Command_Kind::Rounded_Outline;
    c.line_width = 3;
    shapes.push_back({"rounded outline", c, {}, 20});
    c.kind = Command_Kind::Linear_Gradient;
    c.x2 = 60000, c.y2 = 20, c.secondary_color = 0xff0000ff;
    shapes.push_back({"gradient", c, {}});
    c.kind = Command_Kind::Dashed_Rule;
    c.x2 = 4, c.y2 = 2;
    shapes.push_back({"dashed rule", c, {}});
  }
  {
    Command c;
    c.kind = Command_Kind::Line;
    c.line_start = {-70000, 30}, c.line_end = {70000, 30};
    c.line_width = 8;
    c.primary_color = 0xff0000ff;
    shapes.push_back({"line", c, {}});
    c.kind = Command_Kind::Path_Stroke;
    shapes.push_back({"path stroke", c, {{-70000, 30}, {0, 30}, {70000, 30}}});
    c.kind = Command_Kind::Path_Fill;
    shapes.push_back({"path fill", c, {{-70000, 20}, {70000, 20}, {70000, 40}, {-70000, 40}}});
  }
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    for (const Shape& shape : shapes) {
      // Drawn whole on one thread, in bands on four, and in part after a
      // frame that differs only in the marker: all the same pixels.
      std::vector<std::unique_ptr<Target>> targets;
      for (int threads : {0, 4, 0}) {
        auto& t = *targets.emplace_back(std::make_unique<Target>(threads, scale));
        for (int64_t marker_x : {std::int64_t(360), std::int64_t(380)}) {
          if (marker_x == 360 && targets.size() < 3) continue;
          begin(&t.ctx, &t.frame, t.surface.get());
          prepared_append(&t.frame, testing::fill(0, 0, frame_w, frame_h, 0xfff0f0f0));
          Command c = shape.command;
          if (!shape.points.empty()) {
            c.points_offset = prepared_append_points(&t.frame, shape.points);
            c.points_count = uint32_t(shape.points.size());
          }
          prepared_append(&t.frame, c);
          prepared_append(&t.frame, testing::fill(marker_x, 100, 10, 10, marker));
          ASSERT_TRUE(end(&t.ctx, &t.frame)) << shape.name << " threads " << threads << " scale " << scale;
        }
        EXPECT_EQ(t.at(200, shape.probe_y), 0xff0000ffu) << shape.name << " threads " << threads << " scale " << scale;
        EXPECT_EQ(t.at(385, 105), marker) << shape.name << " threads " << threads << " scale " << scale;
      }
      EXPECT_EQ(targets[2]->ctx.last_stats.partial_raster_frames, 1) << shape.name;
      EXPECT_TRUE(same_pixels(*targets[0]->surface, *targets[1]->surface)) << shape.name << " scale " << scale;
      EXPECT_TRUE(same_pixels(*targets[0]->surface, *targets[2]->surface)) << shape.name << " scale " << scale;
    }
  }
}

// A shape reaching far beyond the frame (an edge to a card thousands of
// pixels below) has its mask drawn only where the frame can show it: every
// byte of that part must be the byte the whole mask has there, give or take
// the one level by which the stroker's cut at the mask's edge may round a
// few pixels of a wide stroke otherwise.
TEST(Clipped_Masks, EqualTheSamePartOfTheWholeMask) {
  struct Shape {
    const char* name;
    Command command;
    std::vector<Vec2> points;
  };
  std::vector<Shape> shapes;
  {
    Command c;
    c.kind = Command_Kind::Path_Stroke;
    c.line_width = 1.5f;
    c.primary_color = 0xff0000ff;
    // A curve as the plan draws one: many short segments bending down.
    std::vector<Vec2> curve;
    for (int i = 0; i <= 64; ++i) {
      const double t = i / 64.0;
      curve.push_back({float(40 * t * t - 17 * t), float(9000 * t)});
    }
    shapes.push_back({"curve stroke", c, curve});
    c.line_width = 6;
    shapes.push_back({"wide stroke", c, {{0, 0}, {30, 4000}, {-12, 8000}}});
    c.kind = Command_Kind::Path_Fill;
    shapes.push_back({"fill", c, {{0, 0}, {50, 3000}, {10, 9000}, {-20, 5000}}});
    c.kind = Command_Kind::Line;
    c.line_start = {0, 0}, c.line_end = {37, 7000};
    c.line_width = 2;
    shapes.push_back({"line", c, {}});
  }
  for (float scale : {1.0f, 1.5f, 2.0f})
    for (double f : {0.0, 0.25, 0.7})
      for (const Shape& shape : shapes) {
        Shape_Mask whole, part;
        ASSERT_TRUE(shape_mask_make(shape.command, shape.points, scale, f, 1 - f, whole)) << shape.name;
        for (const Mask_Clip clip : {Mask_Clip{-100, 300, 200, 1060}, Mask_Clip{-3, -50, 80, 700},
                                     Mask_Clip{-40, 5000, 40, 5001}}) {
          const std::string where = std::string(shape.name) + " scale " + std::to_string(scale) + " fraction " +
                                    std::to_string(f) + " clip y " + std::to_string(clip.y0);
          ASSERT_TRUE(shape_mask_make(shape.command, shape.points, scale, f, 1 - f, part, &clip)) << where;
          EXPECT_LT(part.height, whole.height / 4) << where;
          int64_t differ = 0, compared = 0;
          for (int64_t y = 0; y < part.height; ++y)
            for (int64_t x = 0; x < part.width; ++x) {
              const int64_t wx = part.x0 + x - whole.x0, wy = part.y0 + y - whole.y0;
              if (wx < 0 || wy < 0 || wx >= whole.width || wy >= whole.height) continue;
              // The mask's own margin pixels at the cut are not the shape's:
              // only what lies inside the clip is drawn.
              if (part.x0 + x < clip.x0 || part.x0 + x >= clip.x1 || part.y0 + y < clip.y0 ||
                  part.y0 + y >= clip.y1)
                continue;
              ++compared;
              const int level = part.bytes[size_t(y * part.stride + x)];
              const int whole_level = whole.bytes[size_t(wy * whole.stride + wx)];
              differ += std::abs(level - whole_level) > 1;
            }
          EXPECT_GT(compared, 0) << where;
          EXPECT_EQ(differ, 0) << where;
        }
      }
}

// A tall rounded rectangle's mask (a pane, a column) is rasterised and held
// at its corners only, with a few of the rows between, which all the others
// repeat: every row must be the one Cairo gives when it draws the whole shape
// at once, at every scale, place within a pixel, radius (none, small, more
// than half the width) and stroke width.
TEST(Rounded_Masks, EqualTheWholeShapeDrawnAtOnce) {
  auto whole_drawn = [](const Command& c, float scale, double fx, double fy, const Shape_Mask& like) {
    std::vector<uint8_t> bytes(size_t(like.stride * like.height), 0);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(bytes.data(), CAIRO_FORMAT_A8, int(like.width),
                                                                   int(like.height), int(like.stride));
    cairo_surface_set_device_offset(surface, double(-like.x0), double(-like.y0));
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, fx, fy);
    cairo_scale(cr, scale, scale);
    const double x = c.x, y = c.y, w = c.width, h = c.height;
    const double r = std::min({double(c.radius), w * 0.5, h * 0.5}), pi = 3.14159265358979323846;
    if (r > 0) {
      cairo_new_sub_path(cr);
      cairo_arc(cr, x + w - r, y + r, r, -pi / 2, 0);
      cairo_arc(cr, x + w - r, y + h - r, r, 0, pi / 2);
      cairo_arc(cr, x + r, y + h - r, r, pi / 2, pi);
      cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
      cairo_close_path(cr);
    } else {
      cairo_rectangle(cr, x, y, w, h);
    }
    cairo_set_source_rgba(cr, 0, 0, 0, c.alpha);
    if (c.kind == Command_Kind::Rounded_Outline) {
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_set_line_width(cr, std::max(c.line_width, 1.0f));
      cairo_stroke(cr);
    } else {
      cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return bytes;
  };
  struct Case {
    Command_Kind kind;
    int64_t width, height, radius;
    float line_width, alpha;
  };
  const Case cases[] = {
      {Command_Kind::Rounded_Rect, 813, 703, 28, 0, 1},     {Command_Kind::Rounded_Rect, 420, 700, 20, 0, 0.6f},
      {Command_Kind::Rounded_Rect, 40, 900, 300, 0, 1},     {Command_Kind::Rounded_Rect, 300, 500, 0, 0, 1},
      {Command_Kind::Rounded_Outline, 420, 702, 20, 1, 1},  {Command_Kind::Rounded_Outline, 300, 600, 30, 2.5f, 1},
      {Command_Kind::Radial_Gradient, 500, 400, 24, 0, 1},  {Command_Kind::Rounded_Rect, 200, 90, 16, 0, 1},
  };
  int64_t held_fewer = 0;
  for (const Case& k : cases)
    for (float scale : {1.0f, 1.25f, 1.5f, 2.0f})
      for (double f : {0.0, 0.3, 0.75}) {
        Command c;
        c.kind = k.kind;
        c.width = k.width, c.height = k.height, c.radius = k.radius;
        c.line_width = k.line_width;
        c.alpha = k.alpha;
        c.primary_color = 0xff000000;
        Shape_Mask mask;
        const std::string where = "kind " + std::to_string(int(k.kind)) + " " + std::to_string(k.width) + "x" +
                                  std::to_string(k.height) + " radius " + std::to_string(k.radius) + " scale " +
                                  std::to_string(scale) + " fraction " + std::to_string(f);
        ASSERT_TRUE(shape_mask_make(c, {}, scale, f, 1 - f, mask)) << where;
        const std::vector<uint8_t> want = whole_drawn(c, scale, f, 1 - f, mask);
        int64_t differ = 0, first = -1;
        for (int64_t y = 0; y < mask.height;) {
          const Mask_Rows run = mask_rows(mask, y, mask.height);
          ASSERT_GT(run.count, 0) << where;
          for (int64_t k = 0; k < run.count; ++k, ++y)
            if (std::memcmp(want.data() + y * mask.stride, mask.bytes.data() + (run.held + k) * mask.stride,
                            size_t(mask.width)) != 0 && differ++ == 0)
              first = y;
        }
        EXPECT_EQ(differ, 0) << where << ", the first at row " << first;
        held_fewer += int64_t(mask.bytes.size()) < mask.stride * mask.height / 2;
      }
  EXPECT_GT(held_fewer, 0);
}

// The clipped mask is kept for its place in the frame alone: the same tall
// shape drawn again further up or down must not reuse the part drawn before.
TEST(Clipped_Masks, FollowTheShapeAcrossFrames) {
  for (float scale : {1.0f, 2.0f}) {
    Target moving(2, scale);
    for (int64_t top : {-3000, -2990, -1200, 30, -3000}) {
      auto draw = [&](Target& t) {
        begin(&t.ctx, &t.frame, t.surface.get());
        prepared_append(&t.frame, testing::fill(0, 0, frame_w, frame_h, 0xfff0f0f0));
        Command c;
        c.kind = Command_Kind::Path_Stroke;
        c.line_width = 2;
        c.primary_color = 0xff0000ff;
        std::vector<Vec2> zigzag;
        for (int i = 0; i <= 400; ++i) zigzag.push_back({float(100 + (i % 2) * 150), float(top + i * 10)});
        c.points_offset = prepared_append_points(&t.frame, zigzag);
        c.points_count = uint32_t(zigzag.size());
        prepared_append(&t.frame, c);
        ASSERT_TRUE(end(&t.ctx, &t.frame));
      };
      draw(moving);
      Target fresh(0, scale);
      draw(fresh);
      EXPECT_TRUE(same_pixels(*moving.surface, *fresh.surface)) << "top " << top << " scale " << scale;
      EXPECT_GT(inked(*fresh.surface), 100) << "top " << top << " scale " << scale;
    }
  }
}

}  // namespace
}  // namespace renderer
