/*
 * These tests check the renderer's Cairo backend. They cover device-pixel placement through
 * snap_rect and glyph_place, how each command kind draws, and the mask and glyph caches with their
 * byte budgets. They also compare one reference picture per kind with a reviewed PNG. The Backend
 * fixture sets up one Context, and draw() renders each picture on a new surface: a base rectangle
 * first, then each command with its alpha, offset, rotation and pivot copied onto the frame. The
 * Context lives for the whole test, so cache contents and sizes build up across draw calls, which
 * the cache tests depend on.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "renderer/cairo_backend.h"
#include "renderer/embedded_fonts.h"
#include "helpers.h"
#include "reference_image.h"
#include "renderer/renderer.h"

namespace renderer {
namespace {

const std::vector<uint8_t>& fallback_bytes() { return testing::fallback_font_bytes(); }

// One context with the embedded fonts and the fallback, drawing small frames
// on a white base.
class Backend : public ::testing::Test {
 protected:
  void SetUp() override {
    Renderer_Options options = embedded_font_options();
    // The fallback font comes after the embedded faces. The star character in the text tests is
    // drawn only from it.
    options.fallbacks.push_back(fallback_bytes());
    ASSERT_TRUE(context_init(&ctx, options));
  }

  // Draws the commands (after a white base) on a fresh surface of w x h logical pixels.
  std::unique_ptr<Surface> draw(int64_t w, int64_t h, float scale, const std::vector<Command>& commands,
                                const std::vector<Vec2>& points = {}, uint32_t base = 0xffffffff) {
    set_scale(&ctx, scale);
    // The surface is the logical size times the scale, rounded up; for example, 200 x 100 at scale
    // 1.5 gives 300 x 150 device pixels.
    auto surface = surface_create(int64_t(std::ceil(double(w) * scale)), int64_t(std::ceil(double(h) * scale)));
    Frame f;
    begin(&ctx, &f, surface.get());
    // Path commands take their points_count points from this shared list. A count beyond the
    // list's size draws nothing, as a later test shows.
    f.prepared.path_points = points;
    Command b;
    b.kind = Command_Kind::Solid_Rect;
    b.width = w, b.height = h;
    b.primary_color = base;
    // The base is appended before any command, so every command draws over it with the frame's
    // default alpha and transform.
    prepared_append(&f, b);
    for (const Command& c : commands) {
      // Each loop iteration overwrites all four frame fields, so one command's transform never
      // carries over to the next.
      f.alpha = c.alpha;
      f.offset_x = c.offset_x, f.offset_y = c.offset_y;
      f.rotation = c.rotation;
      f.pivot = c.pivot;
      prepared_append(&f, c);
    }
    // EXPECT rather than ASSERT, so the caller still gets the surface and goes on checking pixels.
    EXPECT_TRUE(end(&ctx, &f));
    ctx.target_hash = 0;  // the next frame is drawn again
    return surface;
  }

  // Holds the mask and glyph caches, which the cache tests inspect between draws.
  Context ctx;
};

Command rect(Command_Kind kind, int64_t x, int64_t y, int64_t w, int64_t h, uint32_t color) {
  Command c;
  c.kind = kind;
  c.x = x, c.y = y, c.width = w, c.height = h;
  c.primary_color = color;
  return c;
}

// Reads one packed ARGB pixel, with rows taken to be w pixels apart.
uint32_t at(const Surface& s, int64_t x, int64_t y) { return s.pixels[y * s.w + x]; }

TEST(SnapRect, EdgesLandOnDevicePixels) {
  // At scale 0.5, the device edges 0.5 and 1.0 both round to pixel 1. The result is still one
  // device pixel wide (2 logical pixels), so the rectangle does not vanish.
  Rect_D r = snap_rect(1, 0, 1, 1, 0, 0, 0.5f);  // both edges round to pixel 1
  EXPECT_DOUBLE_EQ(r.x, 2);
  EXPECT_DOUBLE_EQ(r.width, 2);
  // The fifth argument shifts x before scaling, so the checks add 0.25 back. The returned
  // rectangle is in logical pixels, and each edge is multiplied back by 1.25 to test where it
  // falls.
  r = snap_rect(3, 4, 10, 10, 0.25f, 0, 1.25f);
  EXPECT_DOUBLE_EQ((r.x + 0.25) * 1.25, 4);  // round(4.0625)
  EXPECT_DOUBLE_EQ((r.x + 0.25 + r.width) * 1.25, 17);  // round(16.5625)
  EXPECT_DOUBLE_EQ(r.y * 1.25, 5);
  EXPECT_DOUBLE_EQ((r.y + r.height) * 1.25, 18);  // round(17.5) away from zero
}

TEST_F(Backend, DashedRuleDashesAlongTheLongerSide) {
  Command dash = rect(Command_Kind::Dashed_Rule, 0, 0, 30, 1, 0xff000000);
  // x2 is the dash length and y2 the gap. With 4 on and 2 off, a 30-wide rule ends with dashes at
  // 24–27 and leaves 28–31 clear.
  dash.x2 = 4, dash.y2 = 2;
  auto s = draw(32, 4, 1, {dash});
  std::string row;
  for (int x = 0; x < 32; ++x) row += at(*s, x, 0) == 0xff000000u ? '#' : '.';
  EXPECT_EQ(row, "####..####..####..####..####....");
  // At width 27 the last dash is cut to 3 pixels (24–26) rather than running past the rule.
  dash.width = 27;
  s = draw(32, 4, 1, {dash});
  row.clear();
  for (int x = 0; x < 32; ++x) row += at(*s, x, 0) == 0xff000000u ? '#' : '.';
  EXPECT_EQ(row, "####..####..####..####..###.....");
  Command vertical = rect(Command_Kind::Dashed_Rule, 1, 0, 1, 10, 0xff000000);
  // The rule is taller than wide, so the dashes run down it: 2 on, 3 off gives 0–1 and 5–6, and
  // the next dash would start at 10, past the height of 10.
  vertical.x2 = 2, vertical.y2 = 3;
  s = draw(4, 12, 1, {vertical});
  row.clear();
  for (int y = 0; y < 12; ++y) row += at(*s, 1, y) == 0xff000000u ? '#' : '.';
  EXPECT_EQ(row, "##...##.....");
}

TEST_F(Backend, RoundedOutlineIsAtLeastOnePixelWide) {
  Command thin = rect(Command_Kind::Rounded_Outline, 4, 4, 20, 12, 0xff000000);
  thin.radius = 3;
  thin.line_width = 0.5f;
  Command one = thin;
  one.line_width = 1;
  auto a = draw(28, 20, 1, {thin});
  auto b = draw(28, 20, 1, {one});
  // A line width of 0.5 renders pixel for pixel the same as 1.
  EXPECT_EQ(std::vector<uint32_t>(a->pixels, a->pixels + 28 * 20), std::vector<uint32_t>(b->pixels, b->pixels + 28 * 20));
}

TEST_F(Backend, RadialGradientDefaultsToTheBoxCentreAndHalfItsLongerSide) {
  Command g = rect(Command_Kind::Radial_Gradient, 0, 0, 40, 20, 0xffff0000);
  g.secondary_color = 0xff0000ff;
  auto s = draw(40, 20, 1, {g});
  const uint32_t centre = at(*s, 20, 10);
  EXPECT_GT((centre >> 16) & 0xff, 0xf0u);  // red at the centre
  // The corners are about 22.4 from the centre (20 across, 10 down), beyond the radius of 20 (half
  // of 40), so they take the second colour exactly.
  EXPECT_EQ(at(*s, 0, 0), 0xff0000ffu);     // corners lie beyond radius 20
  EXPECT_EQ(at(*s, 39, 19), 0xff0000ffu);
  const uint32_t edge = at(*s, 1, 10);       // 19.5 from the centre
  EXPECT_GT(edge & 0xff, 0xe0u);
}

// A gradient along an axis is the same across it, and runs from its first
// colour to its second along it, at any scale.
TEST_F(Backend, AxisGradientsAreEvenAcrossAndRunEndToEnd) {
  for (float scale : {1.0f, 2.0f}) {
    for (bool vertical : {true, false}) {
      Command g = rect(Command_Kind::Linear_Gradient, 0, 0, 40, 40, 0xffff0000);
      g.secondary_color = 0xff0000ff;
      // The end point is the box's far bottom-left for a vertical gradient and its far top-right
      // for a horizontal one.
      g.x2 = vertical ? 0 : 40, g.y2 = vertical ? 40 : 0;
      auto s = draw(40, 40, scale, {g});
      // The surface is square, so its width also serves as its length along either axis.
      const int64_t n = s->w;
      // Starts above any 8-bit value, so the first column or row always passes the check.
      uint32_t last_red = 0x100;
      for (int64_t along = 0; along < n; ++along) {
        const uint32_t first = vertical ? at(*s, 0, along) : at(*s, along, 0);
        for (int64_t across = 1; across < n; ++across) {
          const uint32_t p = vertical ? at(*s, across, along) : at(*s, along, across);
          ASSERT_EQ(p, first) << "scale " << scale << (vertical ? " row " : " column ") << along;
        }
        const uint32_t red = (first >> 16) & 0xff;
        EXPECT_LE(red, last_red) << "scale " << scale << " at " << along;
        last_red = red;
      }
      const uint32_t start = at(*s, 0, 0), end = vertical ? at(*s, 0, n - 1) : at(*s, n - 1, 0);
      EXPECT_GT((start >> 16) & 0xff, 0xf0u);
      EXPECT_GT(end & 0xff, 0xf0u);
    }
  }
}

TEST_F(Backend, CommandsThatDrawNothing) {
  const auto blank = draw(20, 20, 1, {});
  const std::vector<uint32_t> white(blank->pixels, blank->pixels + 400);
  Command text = rect(Command_Kind::Glyph_Run, 2, 14, 16, 16, 0xff000000);
  text.text = "Hi";
  text.font_size = 16;
  // Font ids 0 and 11 draw nothing, and neither does empty text in font 1. Each must leave the
  // white base untouched.
  for (int64_t id : {0, 11}) {
    text.font_asset_id = id;
    auto s = draw(20, 20, 1, {text});
    EXPECT_EQ(std::vector<uint32_t>(s->pixels, s->pixels + 400), white) << "font " << id;
  }
  text.font_asset_id = 1;
  text.text = "";
  auto s = draw(20, 20, 1, {text});
  EXPECT_EQ(std::vector<uint32_t>(s->pixels, s->pixels + 400), white);

  Command stroke;
  stroke.kind = Command_Kind::Path_Stroke;
  stroke.line_width = 4;
  stroke.primary_color = 0xff000000;
  // A stroke of one point draws nothing.
  stroke.points_count = 1;
  s = draw(20, 20, 1, {stroke}, {{5, 5}});
  EXPECT_EQ(std::vector<uint32_t>(s->pixels, s->pixels + 400), white);
  stroke.points_count = 3;  // beyond the frame's points
  s = draw(20, 20, 1, {stroke}, {{5, 5}, {10, 10}});
  EXPECT_EQ(std::vector<uint32_t>(s->pixels, s->pixels + 400), white);

  Command faded = rect(Command_Kind::Solid_Rect, 0, 0, 20, 20, 0xff000000);
  faded.alpha = 0;
  s = draw(20, 20, 1, {faded});
  EXPECT_EQ(std::vector<uint32_t>(s->pixels, s->pixels + 400), white);
}

TEST_F(Backend, CompositionOperatorsLastOnlyForTheirCommand) {
  Command screen = rect(Command_Kind::Solid_Rect, 0, 0, 10, 10, 0xff404040);
  screen.comp_op = Comp_Op::Screen;
  Command next = rect(Command_Kind::Solid_Rect, 0, 0, 10, 10, 0x80000000);
  auto s = draw(10, 10, 1, {screen, next}, {}, 0xff808080);
  // Screen of 0x40 over 0x80 gives 0x9f; then half black over it.
  const uint32_t p = at(*s, 5, 5);
  EXPECT_NEAR(double((p >> 16) & 0xff), 0x9f / 2.0, 1.5);

  Command plus = rect(Command_Kind::Solid_Rect, 0, 0, 10, 10, 0xff202020);
  plus.comp_op = Comp_Op::Plus;
  s = draw(10, 10, 1, {plus}, {}, 0xff404040);
  // Plus adds channel by channel: 0x20 + 0x40 = 0x60.
  EXPECT_EQ(at(*s, 5, 5), 0xff606060u);

  Command multiply = rect(Command_Kind::Solid_Rect, 0, 0, 10, 10, 0xff808080);
  multiply.comp_op = Comp_Op::Multiply;
  s = draw(10, 10, 1, {multiply}, {}, 0xff808080);
  // Multiply gives 128 × 128 / 255 ≈ 64, that is 0x40.
  EXPECT_NEAR(double(at(*s, 5, 5) & 0xff), 0x40, 1);

  Command copy = rect(Command_Kind::Solid_Rect, 0, 0, 10, 10, 0x00000000);
  copy.comp_op = Comp_Op::Src_Copy;
  s = draw(10, 10, 1, {copy});
  EXPECT_EQ(at(*s, 5, 5), 0u);  // a copy replaces, alpha included
  copy.alpha = 0.25f;           // at partial alpha it covers a quarter
  s = draw(10, 10, 1, {copy});
  // Copying transparent at a quarter strength blends the white base's alpha 0xff a quarter of the
  // way to 0, leaving about 0xbf.
  EXPECT_NEAR(double(at(*s, 5, 5) >> 24), 0xff * 0.75, 1);
}

TEST_F(Backend, ClipMovesWithTheOffset) {
  Command c = rect(Command_Kind::Solid_Rect, 0, 0, 20, 20, 0xff000000);
  // Built without draw(), so there is no white base: untouched pixels read 0.
  Frame f;
  auto s = surface_create(40, 40);
  set_scale(&ctx, 1);
  begin(&ctx, &f, s.get());
  f.clip_x = 0, f.clip_y = 0, f.clip_w = 5, f.clip_h = 5;
  f.offset_x = 10, f.offset_y = 10;
  prepared_append(&f, c);
  ASSERT_TRUE(end(&ctx, &f));
  // The 5 × 5 clip is shifted by the offset to cover 10–14. Pixel 12 is inside it, 16 lies past
  // it, and the unshifted clip area at 2 stays empty.
  EXPECT_EQ(at(*s, 12, 12), 0xff000000u);
  EXPECT_EQ(at(*s, 16, 12), 0u);
  EXPECT_EQ(at(*s, 2, 2), 0u);
}

TEST_F(Backend, RotationTurnsAboutThePivotAfterTheOffset) {
  Command bar = rect(Command_Kind::Solid_Rect, 40, 48, 20, 4, 0xff000000);
  // A quarter turn about (50,50) stands the 20 × 4 bar upright over x 48–51 and y 40–59.
  bar.rotation = float(M_PI / 2);
  bar.pivot = {50, 50};
  auto s = draw(100, 100, 1, {bar});
  EXPECT_EQ(at(*s, 50, 42), 0xff000000u);  // now upright through the pivot
  EXPECT_EQ(at(*s, 42, 50), 0xffffffffu);
  // The pivot moves with the offset, so the upright bar shifts 10 pixels to the right.
  bar.offset_x = 10;
  s = draw(100, 100, 1, {bar});
  EXPECT_EQ(at(*s, 60, 42), 0xff000000u);
}

TEST_F(Backend, TextInTwoFontsIsDrawnAsTwoRunsOfTheMeasuredWidth) {
  const std::string text = "ab\xe2\x98\x85";  // the star only the fallback has
  // The string splits into two runs: "ab" in the primary font and the star in the fallback.
  const auto runs = text_runs(&ctx, Face::Sans, text, 16);
  ASSERT_EQ(runs.size(), 2u);
  Command c = rect(Command_Kind::Glyph_Run, 0, 20, 40, 21, 0xff000000);
  c.text = text;
  c.font_asset_id = 1;
  c.font_size = 16;
  Raster_Prep prep;  // releases the plans' fonts
  prep.texts.resize(2);
  Text_Plan& plan = prep.texts[0];
  ASSERT_TRUE(text_plan_make(ctx, c, plan));
  ASSERT_EQ(plan.batches.size(), 2u);
  ASSERT_EQ(plan.batches[1].glyphs.size(), 1u);
  // The star's batch starts where the first run's advance over "ab" ends.
  EXPECT_DOUBLE_EQ(plan.batches[1].glyphs[0].x, run_advance(*runs[0].font, "ab"));
  EXPECT_FALSE(plan.oblique);
  // The italic face has its own file and is not slanted.
  c.font_asset_id = int64_t(Face::Sans_Italic) + 1;
  ASSERT_TRUE(text_plan_make(ctx, c, prep.texts[1]));
  EXPECT_FALSE(prep.texts[1].oblique);
  // Font id 11 names no face, so no plan is made.
  c.font_asset_id = 11;
  Text_Plan none;
  EXPECT_FALSE(text_plan_make(ctx, c, none));
}

TEST_F(Backend, TextIsDrawnAcrossItsWholeMeasuredWidth) {
  // Runs after the first, in the fallback and back in the primary font, must
  // all show: ink in the last fifth of the measured width.
  const std::string text = "A\xe2\x98\x85\xe2\x98\x85 B";
  // The box is exactly the measured width, so the ink check below covers its last fifth (80 to 100
  // percent of that width), converted to device columns at each scale.
  const Text_Size size = text_size(&ctx, Face::Sans, text, 16);
  Command c = rect(Command_Kind::Glyph_Run, 2, 22, size.width, size.height, 0xff000000);
  c.text = text;
  c.font_asset_id = 1;
  c.font_size = 16;
  for (float scale : {1.0f, 2.0f}) {
    auto s = draw(100, 30, scale, {c});
    int ink = 0;
    for (int64_t y = 0; y < s->h; ++y) {
      for (int64_t x = int64_t((2 + size.width * 0.8) * scale); x < int64_t((2 + size.width) * scale); ++x) {
        ink += at(*s, x, y) != 0xffffffffu;
      }
    }
    EXPECT_GT(ink, 10) << "at scale " << scale;
  }
}

TEST_F(Backend, ShapesOfOneFormShareOneMaskAtTheSamePixelFraction) {
  auto card = [](int64_t x, int64_t y) {
    Command c = rect(Command_Kind::Rounded_Rect, x, y, 30, 20, 0xff3366aa);
    c.radius = 6;
    return c;
  };
  // Three cards with the same size and radius at whole-pixel positions share one mask.
  draw(200, 100, 1, {card(0, 0), card(40, 10), card(80, 50)});
  ASSERT_NE(ctx.mask_cache, nullptr);
  EXPECT_EQ(ctx.mask_cache->masks.size(), 1u);
  // At scale 1.5, x 0 and x 2 fall on whole device pixels (0 and 3), but x 1 falls on 1.5, so a
  // second mask is made for that fraction.
  draw(200, 100, 1.5f, {card(0, 0), card(2, 10), card(1, 50)});  // x 1 lands on half a pixel
  EXPECT_EQ(ctx.mask_cache->masks.size(), 2u);                    // the scale change emptied it
  Command other = card(0, 0);
  other.primary_color = 0xffff0000;  // colour is not part of the mask
  draw(200, 100, 1.5f, {other});
  EXPECT_EQ(ctx.mask_cache->masks.size(), 2u);
  Command faded = card(0, 0);
  faded.alpha = 0.4f;  // nor is the alpha of a fade, which the colour takes
  draw(200, 100, 1.5f, {faded});
  EXPECT_EQ(ctx.mask_cache->masks.size(), 2u);
  // With Src_Copy, the same 0.4 alpha changes the mask, giving a third entry.
  faded.comp_op = Comp_Op::Src_Copy;  // but a copy's alpha is coverage
  draw(200, 100, 1.5f, {faded});
  EXPECT_EQ(ctx.mask_cache->masks.size(), 3u);
  int64_t bytes = 0;
  for (const auto& [key, m] : ctx.mask_cache->masks) bytes += m->mask.stride * m->mask.height;
  // The cache's byte count must equal stride times height summed over its masks.
  EXPECT_EQ(ctx.mask_cache->bytes, bytes);
}

// One glyph image per glyph, font and quarter-pixel phase serves every run.
TEST_F(Backend, GlyphImagesAreSharedByGlyphAndPhase) {
  Command run = rect(Command_Kind::Glyph_Run, 4, 20, 100, 20, 0xff000000);
  run.text = "nnnnnnnnnnnnnnnnnnnn";
  run.font_asset_id = int64_t(Face::Sans) + 1;
  run.font_size = 15;
  Command faded = run;
  faded.y = 44;
  faded.alpha = 0.5f;
  // One glyph repeated at one size must need one font and at most one image per phase.
  auto s = draw(200, 60, 1, {run, faded});
  ASSERT_NE(ctx.mask_cache, nullptr);
  const Glyph_Cache& glyphs = ctx.mask_cache->glyphs;
  EXPECT_GE(glyphs.images.size(), 2u);
  EXPECT_LE(glyphs.images.size(), size_t(glyph_phases));
  EXPECT_EQ(glyphs.fonts.size(), 1u);
  EXPECT_EQ(ctx.mask_cache->masks.size(), 1u);  // the faded run shares the mask
  // The faded run is drawn at half the ink of the other.
  int64_t ink = 0, faded_ink = 0;
  for (int64_t y = 0; y < s->h; ++y) {
    // Rows above 28 hold the first run (baseline 20); the rest hold the faded run (baseline 44).
    // Ink is measured as darkness in the blue channel.
    for (int64_t x = 0; x < s->w; ++x) (y < 28 ? ink : faded_ink) += 255 - int64_t(at(*s, x, y) & 0xff);
  }
  EXPECT_NEAR(double(faded_ink) / double(ink), 0.5, 0.02);
}

// Glyph images beyond the budget go at the next frame, with the fonts they held.
TEST_F(Backend, TheGlyphCacheStartsAgainBeyondItsBudget) {
  std::vector<Command> big;
  for (int i = 0; i < 4; ++i) {
    // The four sizes differ, so each run adds its own font. At scale 2, letters this large
    // overflow the glyph budget in a single frame, even though they lie far outside the 100 × 100
    // surface.
    Command run = rect(Command_Kind::Glyph_Run, 2 + i, 400 + 410 * i, 9000, 420, 0xff000000);
    run.text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    run.font_asset_id = int64_t(Face::Sans) + 1;
    run.font_size = 360 + float(i);
    big.push_back(run);
  }
  draw(100, 100, 2, big);
  const Glyph_Cache& glyphs = ctx.mask_cache->glyphs;
  EXPECT_GT(glyphs.bytes, glyph_cache_max_bytes);
  EXPECT_EQ(glyphs.fonts.size(), 4u);
  Command small = rect(Command_Kind::Glyph_Run, 4, 20, 90, 20, 0xff000000);
  small.text = "x";
  small.font_asset_id = int64_t(Face::Sans) + 1;
  small.font_size = 15;
  // The next frame drops everything and keeps only the one small glyph, with its single font.
  draw(100, 100, 2, {small});
  EXPECT_LE(glyphs.images.size(), 1u);
  EXPECT_LE(glyphs.fonts.size(), 1u);
  EXPECT_LT(glyphs.bytes, int64_t(1) << 16);
}

TEST(GlyphPlace, QuarterPixelSteps) {
  struct Case {
    double x, y;
    int64_t px, py;
    int32_t phase;
  };
  // x is rounded to the nearest quarter pixel and then split into a floored whole pixel and a
  // phase from 0 to 3; y is rounded to a whole pixel, with halves going away from zero. For
  // example, -0.2 becomes -0.8 quarters, which rounds to -1 quarter: pixel -1 and phase 3.
  // Likewise 7.625 becomes 30.5 quarters, which rounds to 31: pixel 7 and phase 3.
  const Case cases[] = {{0, 0, 0, 0, 0},       {0.12, 0.49, 0, 0, 0},  {0.13, 0.5, 0, 1, 1},
                        {4.27, 3.6, 4, 4, 1},   {4.9, -0.4, 5, 0, 0},   {-0.1, -0.6, 0, -1, 0},
                        {-0.2, 0, -1, 0, 3},    {-1.75, 0, -2, 0, 1},   {7.625, 0, 7, 0, 3}};
  for (const Case& c : cases) {
    const Glyph_Place p = glyph_place(c.x, c.y);
    EXPECT_EQ(p.x, c.px) << c.x;
    EXPECT_EQ(p.y, c.py) << c.y;
    EXPECT_EQ(p.phase, c.phase) << c.x;
  }
}

TEST_F(Backend, TheMaskCacheDropsLeastRecentlyUsedMasksBeyondItsBudget) {
  // Masks are not clipped: each of these is about 4 MB however small the
  // surface, their corners too round to leave rows between them that a mask
  // would hold only a few of.
  auto big = [](int64_t k) {
    Command c = rect(Command_Kind::Rounded_Rect, -1000, -1000, 2000, 2000, 0xff3366aa);
    // Each radius differs, so each of the ten gets its own mask.
    c.radius = 1000 - k;
    return c;
  };
  std::vector<Command> ten;
  for (int64_t r = 1; r <= 10; ++r) ten.push_back(big(r));
  draw(64, 64, 1, ten);
  EXPECT_EQ(ctx.mask_cache->masks.size(), 10u);  // all in use this frame
  EXPECT_GT(ctx.mask_cache->bytes, mask_cache_max_bytes);
  // big(10) is reused and big(11) is new, making eleven. Eviction then removes masks, least
  // recently used first, until the cache is back within budget.
  draw(64, 64, 1, {big(10), big(11)});
  EXPECT_LE(ctx.mask_cache->bytes, mask_cache_max_bytes);
  EXPECT_EQ(ctx.mask_cache->masks.size(), 8u);  // eleven made, three of the oldest went
}

TEST(SyntheticOblique, ItalicWithoutItsFileIsDrawnSlanted) {
  Renderer_Options options = embedded_font_options();
  // A separate context is needed because the fixture's context has the italic file; clearing it
  // here makes italic fall back to a slanted regular face.
  options.sans_italic = {};
  Context ctx;
  ASSERT_TRUE(context_init(&ctx, options));
  Raster_Prep prep;
  prep.texts.resize(1);
  Command c;
  c.kind = Command_Kind::Glyph_Run;
  c.text = "slanted";
  c.font_asset_id = int64_t(Face::Sans_Italic) + 1;
  c.font_size = 16;
  ASSERT_TRUE(text_plan_make(ctx, c, prep.texts[0]));
  EXPECT_TRUE(prep.texts[0].oblique);
}

// Glyphs stand where shaping put them: the drawn left edges of a run of one
// glyph follow the pen positions that caret stops use, within a quarter pixel
// (whole-pixel placement strays up to half a pixel and spaces stems unevenly).
TEST_F(Backend, GlyphsStandAtTheirShapedPositions) {
  struct Case {
    const char* text;
    float size, scale;
    int64_t x;
  };
  const Case cases[] = {
      {"llllllllllllllll", 16, 1, 4}, {"llllllllllllllll", 13, 1, 5}, {"iiiiiiiiiiiiiiii", 15, 1, 3},
      {"llllllllllllllll", 16, 1.5f, 4}, {"llllllllllllllll", 15, 2, 3}, {"IIIIIIIIIIII", 17, 1.25f, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.text << " at " << k.size << " px, scale " << k.scale);
    const int64_t baseline = 30;
    Command run = rect(Command_Kind::Glyph_Run, k.x, baseline, 150, 24, 0xff000000);
    run.text = k.text;
    run.font_asset_id = int64_t(Face::Sans) + 1;
    run.font_size = k.size;
    auto s = draw(160, 40, k.scale, {run});
    std::vector<Caret_Stop> stops;
    text_stops(&ctx, Face::Sans, k.text, &stops, k.size);
    const size_t count = std::strlen(k.text);
    ASSERT_GE(stops.size(), count);
    // Coverage per device column over a band of rows inside the stems.
    const int64_t y0 = int64_t(double(baseline - 9) * k.scale), y1 = int64_t(double(baseline - 2) * k.scale);
    std::vector<double> column(size_t(s->w), 0);
    for (int64_t y = y0; y < y1; ++y) {
      for (int64_t x = 0; x < s->w; ++x) column[size_t(x)] += double(255 - (at(*s, x, y) & 0xff)) / 255.0;
    }
    for (double& v : column) v /= double(y1 - y0);
    // Each stem is a run of covered columns; its left edge is that of a box
    // of the same area and centre.
    std::vector<double> edges;
    for (int64_t x = 0; x < s->w;) {
      if (column[size_t(x)] < 0.02) {
        ++x;
        continue;
      }
      double area = 0, moment = 0;
      for (; x < s->w && column[size_t(x)] >= 0.02; ++x) {
        area += column[size_t(x)];
        moment += (double(x) + 0.5) * column[size_t(x)];
      }
      // For example, two columns fully covered at x 10 and 11 give area 2 and centre 11, so the
      // left edge is 11 − 1 = 10.
      edges.push_back(moment / area - area / 2);
    }
    ASSERT_EQ(edges.size(), count);
    std::vector<double> offsets;
    double mean = 0;
    for (size_t i = 0; i < count; ++i) {
      // The expected edge is the run's x plus the glyph's caret stop, in device pixels. Only each
      // offset's spread around the mean is checked, so a constant side bearing does not count
      // against it.
      offsets.push_back(edges[i] - (double(k.x) + double(stops[i].x)) * k.scale);
      mean += offsets.back() / double(count);
    }
    for (size_t i = 0; i < count; ++i) EXPECT_NEAR(offsets[i], mean, 0.25) << "glyph " << i;
  }
}

// Reference renderings: one small picture per command kind, compared with a
// reviewed image under reference/ with a tolerance for anti-aliasing.
// VARNEL_UPDATE_REFERENCES=1 writes them anew.
struct Reference_Case {
  const char* name;
  std::vector<Command> commands;
  std::vector<Vec2> points;
  // The defaults give 96 × 96 device pixels at scale 2.
  int64_t width = 48, height = 48;
  float scale = 2;
};

std::vector<Reference_Case> reference_cases() {
  // Static, so the pixel pointer the image commands keep stays valid after this function returns.
  // The picture is an 8 × 8 checkerboard that alternates on the parity of row plus column.
  static const std::vector<uint32_t> picture = [] {
    std::vector<uint32_t> p(64);
    for (int i = 0; i < 64; ++i) p[size_t(i)] = ((i / 8 + i % 8) % 2) ? 0xff2060c0u : 0xffe0c040u;
    return p;
  }();
  std::vector<Reference_Case> cases;
  cases.push_back({"solid_rect", {rect(Command_Kind::Solid_Rect, 6, 8, 36, 28, 0xff3070d0)}, {}});
  Command line;
  line.kind = Command_Kind::Line;
  line.line_start = {6, 40};
  line.line_end = {42, 8};
  line.line_width = 3;
  line.primary_color = 0xffd04020;
  cases.push_back({"line", {line}, {}});
  Command rounded = rect(Command_Kind::Rounded_Rect, 6, 8, 36, 30, 0xff20a060);
  rounded.radius = 10;
  cases.push_back({"rounded_rect", {rounded}, {}});
  Command linear = rect(Command_Kind::Linear_Gradient, 4, 4, 40, 40, 0xffff8000);
  linear.x2 = 44, linear.y2 = 44;
  linear.secondary_color = 0xff0040ff;
  cases.push_back({"linear_gradient", {linear}, {}});
  Command radial = rect(Command_Kind::Radial_Gradient, 4, 4, 40, 40, 0xffffffff);
  radial.radius = 8;
  radial.secondary_color = 0xff6000a0;
  cases.push_back({"radial_gradient", {radial}, {}});
  Command text = rect(Command_Kind::Glyph_Run, 3, 20, 42, 21, 0xff202020);
  text.text = "Ag\xe2\x98\x85";
  text.font_asset_id = 1;
  text.font_size = 16;
  Command bold = text;
  bold.y = 40;
  bold.text = "Bd";
  bold.font_asset_id = int64_t(Face::Sans_Bold_Italic) + 1;
  cases.push_back({"glyph_run", {text, bold}, {}});
  Command outline = rect(Command_Kind::Rounded_Outline, 6, 6, 36, 36, 0xff8030c0);
  outline.radius = 12;
  outline.line_width = 2;
  cases.push_back({"rounded_outline", {outline}, {}});
  Command fill;
  fill.kind = Command_Kind::Path_Fill;
  fill.closed = true;
  fill.primary_color = 0xffc03060;
  fill.points_count = 4;
  // The stroke below copies points_count 4 and uses its own four points.
  cases.push_back({"path_fill", {fill}, {{24, 4}, {44, 24}, {24, 44}, {8, 30.5f}}});
  Command stroke = fill;
  stroke.kind = Command_Kind::Path_Stroke;
  stroke.closed = false;
  stroke.line_width = 2.5f;
  stroke.primary_color = 0xff006080;
  cases.push_back({"path_stroke", {stroke}, {{4, 40}, {16, 8}, {30, 36}, {44, 6}}});
  Command image = rect(Command_Kind::Image, 4, 4, 40, 20, 0);
  image.image_pixels = picture.data();
  image.image_width = image.image_height = 8;
  // 32 bytes per row: 8 pixels of 4 bytes each.
  image.image_pitch = 32;
  image.image_generation = 1;
  Command smooth = image;
  smooth.y = 26;
  smooth.image_smooth = true;
  cases.push_back({"image", {image, smooth}, {}});
  Command dashes = rect(Command_Kind::Dashed_Rule, 4, 12, 40, 2, 0xff404040);
  dashes.x2 = 5, dashes.y2 = 3;
  Command upright = dashes;
  upright.x = 24, upright.y = 18, upright.width = 2, upright.height = 26;
  cases.push_back({"dashed_rule", {dashes, upright}, {}});
  Command shadow = rect(Command_Kind::Shadow, 10, 10, 28, 24, 0x60000000);
  shadow.radius = 6;
  shadow.line_width = 6;
  shadow.y2 = 2;
  shadow.font_size = 12;
  shadow.x2 = 4;
  shadow.secondary_color = 0x30200060;
  shadow.closed = true;
  Command card = rect(Command_Kind::Rounded_Rect, 10, 10, 28, 24, 0xffffffff);
  card.radius = 6;
  cases.push_back({"shadow", {shadow, card}, {}});
  // Body text at scale 1, where the spacing of glyphs shows most.
  const char* const lines[] = {"Write the task file back without losing a byte;",
                               "illicit little lilies fill the hall (1111 / 7777).",
                               "Caret stops agree with glyphs: AVATAR, Wave."};
  std::vector<Command> body;
  for (int i = 0; i < 3; ++i) {
    Command line = rect(Command_Kind::Glyph_Run, 6, 20 + i * 20, 330, 20, 0xff202020);
    line.text = lines[i];
    line.font_asset_id = int64_t(Face::Sans) + 1;
    line.font_size = 15;
    body.push_back(line);
  }
  // Drawn at 340 × 72 and scale 1 rather than the 48 × 48 default.
  cases.push_back({"body_text", body, {}, 340, 72, 1});
  return cases;
}

TEST_F(Backend, EveryKindMatchesItsReviewedReference) {
  for (const Reference_Case& c : reference_cases()) {
    // An off-white base instead of the default white, so the references also show how each kind
    // blends over a coloured background.
    auto s = draw(c.width, c.height, c.scale, c.commands, c.points, 0xfff6f4ee);
    // The path is relative to the test source folder. When VARNEL_UPDATE_REFERENCES is 1, the
    // picture is written there instead of compared.
    reference_image::expect_matches(*s, "reference/" + std::string(c.name) + ".png");
  }
}

}  // namespace
}  // namespace renderer
