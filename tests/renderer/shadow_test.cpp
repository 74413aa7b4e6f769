/*
 * Checks how a shadow command becomes a blurred, nine-part image and how that image is cached,
 * blurred, trimmed and drawn. shadow_plan turns a command and a scale into margins, a cache key
 * and stretch parts. shadow_plan_image then finds or makes the image in the Context's cache, which
 * is tagged with ctx.frame and counted in shadow_bytes. The lower-level pieces, shadow_extent,
 * box_blur_line and shadow_trim, are checked on their own with small worked inputs. The last test
 * draws through begin, prepared_append and end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "renderer/renderer.h"

namespace renderer {
namespace {

// Builds a shadow with corner radius 8, blur 8 and a drop of 4, so each test changes only the
// fields it cares about.
Command shadow(int64_t x, int64_t y, int64_t w, int64_t h) {
  Command c;
  c.kind = Command_Kind::Shadow;
  c.x = x, c.y = y, c.width = w, c.height = h;
  c.radius = 8;
  c.line_width = 8;  // blur
  c.y2 = 4;          // drop
  c.primary_color = 0xff000000;
  return c;
}

struct Extent_Case {
  float blur, scale;
  int64_t extent;
};

TEST(ShadowExtent, ReachOfTheBlurInLogicalPixels) {
  // A blur of zero or less reaches nowhere. At blur 8 the reach is 12 at every scale listed, so it
  // is in logical pixels. 1000 gives the same 384 as 256, so the reach stops growing there.
  const Extent_Case cases[] = {
      {0, 1, 0}, {-3, 1, 0}, {1, 1, 3}, {8, 1, 12}, {8, 2, 12}, {8, 1.5f, 12}, {16, 1.25f, 24}, {256, 1, 384}, {1000, 1, 384},
  };
  for (const Extent_Case& c : cases) {
    EXPECT_EQ(shadow_extent(c.blur, c.scale), c.extent) << c.blur << " at " << c.scale;
  }
}

TEST(ShadowPlan, KeyMarginsAndNineParts) {
  Context ctx;
  ctx.frame = 1;
  const Command c = shadow(100, 50, 200, 100);
  Shadow_Plan p = shadow_plan(c, 1);
  // 12 is three times the layer's box radius of 4. The drop of 4 moves the top margin to 8 and the
  // bottom margin to 16.
  EXPECT_EQ(p.side, 12);
  EXPECT_EQ(p.top, 8);
  EXPECT_EQ(p.bottom, 16);
  // 41 = 2 x 12 margin + 2 x 8 radius + 1 middle pixel that can be stretched.
  EXPECT_EQ(p.key.width, 41);
  EXPECT_EQ(p.key.height, 41);
  EXPECT_EQ(p.key.layers[0].box, 4);
  EXPECT_EQ(p.key.layers[1], Shadow_Layer_Key{});
  ASSERT_TRUE(shadow_plan_image(ctx, p));
  const Shadow_Image& img = *p.image;
  // 65 x 65 before trimming; the outermost ring of the blur rounds to 0 and
  // is trimmed, which takes one pixel off every margin.
  EXPECT_EQ(img.width, 63);
  EXPECT_EQ(img.height, 63);
  EXPECT_EQ(img.margin[0], 11);
  EXPECT_EQ(img.margin[1], 11);
  EXPECT_EQ(img.margin[2], 7);
  EXPECT_EQ(img.margin[3], 15);
  // Left part: trimmed margin 11 plus radius 8 plus side 12 gives 31 source columns, drawn from x0
  // - 11 to x0 + 20. The single middle column 31..32 stretches over the box's 160-pixel inside,
  // and the right part mirrors the left.
  ASSERT_EQ(p.horizontal_count, 3);
  const int64_t x0 = 100;
  const Shadow_Part expected[3] = {
      {0, 31, x0 - 11, x0 + 20, false}, {31, 32, x0 + 20, x0 + 180, true}, {32, 63, x0 + 180, x0 + 211, false}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p.horizontal[i].src_start, expected[i].src_start) << i;
    EXPECT_EQ(p.horizontal[i].src_end, expected[i].src_end) << i;
    EXPECT_EQ(p.horizontal[i].dst_start, expected[i].dst_start) << i;
    EXPECT_EQ(p.horizontal[i].dst_end, expected[i].dst_end) << i;
    EXPECT_EQ(p.horizontal[i].stretched, expected[i].stretched) << i;
  }
  ASSERT_EQ(p.vertical_count, 3);
  // The top part runs from 7 above the box to 16 + 8 below its top edge, so its source is 31 rows.
  // The bottom part ends at the trimmed bottom margin of 15.
  EXPECT_EQ(p.vertical[0].dst_start, 50 - 7);
  EXPECT_EQ(p.vertical[0].dst_end, 50 + 16 + 8);
  EXPECT_EQ(p.vertical[1].src_start, 7 + 16 + 8);
  EXPECT_EQ(p.vertical[2].dst_start, 150 - 8 - 8);
  EXPECT_EQ(p.vertical[2].dst_end, 150 + 15);

  // A wider box of the same shape shares the image.
  Shadow_Plan wide = shadow_plan(shadow(0, 0, 300, 100), 1);
  ASSERT_TRUE(shadow_plan_image(ctx, wide));
  // The key holds margins and radius but not the box size, so a 300-wide box finds the same image.
  EXPECT_EQ(wide.image, p.image);
  EXPECT_EQ(ctx.shadows.size(), 1u);
  // 63 x 63 pixels at 4 bytes each is 15876 bytes.
  EXPECT_EQ(ctx.shadow_bytes, 63 * 63 * 4);

  // A small box is drawn in one piece each way.
  Shadow_Plan small = shadow_plan(shadow(0, 0, 20, 20), 1);
  ASSERT_TRUE(shadow_plan_image(ctx, small));
  // A 20-pixel box leaves no inside to stretch, so it takes its own key and image.
  EXPECT_EQ(small.horizontal_count, 1);
  EXPECT_EQ(small.vertical_count, 1);
  EXPECT_EQ(ctx.shadows.size(), 2u);
}

TEST(ShadowPlan, NoBlurNoDropIsTheRoundedBoxAlone) {
  Context ctx;
  Command c = shadow(0, 0, 30, 30);
  c.line_width = 0;
  c.y2 = 0;
  Shadow_Plan p = shadow_plan(c, 1);
  EXPECT_EQ(p.key.layers[0].box, 0);
  // With no blur and no drop every margin is 0.
  EXPECT_EQ(p.side + p.top + p.bottom, 0);
  ASSERT_TRUE(shadow_plan_image(ctx, p));
  EXPECT_EQ(p.image->width, 17);  // 2 x radius + 1
  EXPECT_EQ(p.image->pixels[8 * 17 + 8], 0xff000000u);  // solid inside
  EXPECT_EQ(p.image->pixels[0], 0u);                    // outside the corner
}

TEST(ShadowPlan, ATransparentSecondLayerNeitherWidensNorEntersTheKey) {
  Command c = shadow(0, 0, 200, 100);
  c.font_size = 40;
  c.x2 = 20;
  c.secondary_color = 0x00ff0000;
  // font_size and x2 describe a second layer, which is ignored while secondary_color has zero
  // alpha.
  const Shadow_Plan p = shadow_plan(c, 1);
  EXPECT_EQ(p.side, 12);
  EXPECT_EQ(p.key.layers[1], Shadow_Layer_Key{});
  c.secondary_color = 0x01ff0000;
  const Shadow_Plan q = shadow_plan(c, 1);
  // An alpha of 1 is enough for the layer to count: its blur of 40 then sets the side margin.
  EXPECT_EQ(q.side, 3 * shadow_box_radius(40, 1));
  EXPECT_EQ(q.key.layers[1].color, 0x01ff0000u);
}

TEST(ShadowCache, EvictsOldImagesButNeverOnesOfTheCurrentFrame) {
  Context ctx;
  ctx.frame = 5;
  auto keyed = [](int i) {
    Command c = shadow(0, 0, 20, 20);
    c.primary_color = 0xff000000u | uint32_t(i);
    return c;
  };
  // 48 distinct colours give 48 keys, which fills the cache to the count it returns to after
  // eviction.
  for (int i = 0; i < 48; ++i) {
    Shadow_Plan p = shadow_plan(keyed(i), 1);
    ASSERT_TRUE(shadow_plan_image(ctx, p));
  }
  EXPECT_EQ(ctx.shadows.size(), 48u);
  Shadow_Plan extra = shadow_plan(keyed(100), 1);
  ASSERT_TRUE(shadow_plan_image(ctx, extra));
  EXPECT_EQ(ctx.shadows.size(), 49u);  // all in use this frame: nothing to evict

  ctx.frame = 6;
  Shadow_Plan reused = shadow_plan(keyed(0), 1);
  ASSERT_TRUE(shadow_plan_image(ctx, reused));  // now used in frame 6
  Shadow_Plan fresh = shadow_plan(keyed(101), 1);
  ASSERT_TRUE(shadow_plan_image(ctx, fresh));
  EXPECT_EQ(ctx.shadows.size(), 48u);  // two old ones made room
  bool kept = false;
  // The image touched in frame 6 survives eviction.
  for (const auto& s : ctx.shadows) kept = kept || s.get() == reused.image;
  EXPECT_TRUE(kept);
  int64_t bytes = 0;
  for (const auto& s : ctx.shadows) bytes += s->width * s->height * 4;
  // After eviction, shadow_bytes still equals the summed size of the images that remain.
  EXPECT_EQ(ctx.shadow_bytes, bytes);

  // A scale change empties the cache, since images are made at a given scale.
  set_scale(&ctx, 2);
  EXPECT_TRUE(ctx.shadows.empty());
  EXPECT_EQ(ctx.shadow_bytes, 0);
}

TEST(ShadowCache, AnImageOverSixteenMebibytesIsNotMade) {
  Context ctx;
  Command c = shadow(0, 0, 4000, 4000);
  c.line_width = 400;
  c.radius = 2000;
  Shadow_Plan p = shadow_plan(c, 2);
  EXPECT_FALSE(shadow_plan_image(ctx, p));
  EXPECT_TRUE(ctx.shadows.empty());
}

// With radius 1, each sample becomes the mean of three. In {0,0,3,0,0}, positions 1 to 3 each see
// the 3 once, so 3 / 3 = 1.
TEST(BoxBlur, RunningSumWithFadingEnds) {
  float line[5] = {0, 0, 3, 0, 0};
  float scratch[5];
  box_blur_line(line, 5, 1, scratch, 1);
  const float expected[5] = {0, 1, 1, 1, 0};
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(line[i], expected[i]);
  float edge[3] = {3, 3, 3};
  box_blur_line(edge, 3, 1, scratch, 1);
  EXPECT_FLOAT_EQ(edge[0], 2);  // the sample beyond the end counts as 0
  EXPECT_FLOAT_EQ(edge[1], 3);
  float strided[6] = {0, 9, 3, 9, 0, 9};
  // Count 3 with stride 2 blurs only the elements at 0, 2 and 4, that is {0,3,0}. Element 0
  // becomes (0 + 0 + 3) / 3 = 1.
  box_blur_line(strided, 3, 2, scratch, 1);
  EXPECT_FLOAT_EQ(strided[0], 1);
  EXPECT_FLOAT_EQ(strided[1], 9);  // untouched
}

TEST(ShadowTrim, DropsTransparentBordersWithinTheMargins) {
  Shadow_Image img;
  img.width = 5, img.height = 4;
  // The margins are left, right, top and bottom, in that order.
  img.margin[0] = 2, img.margin[1] = 1, img.margin[2] = 1, img.margin[3] = 1;
  img.pixels.assign(20, 0);
  img.pixels[1 * 5 + 2] = 0xff000000;  // row 1, column 2
  img.pixels[2 * 5 + 3] = 0xff000000;
  shadow_trim(img);
  EXPECT_EQ(img.width, 2);  // columns 2..3
  EXPECT_EQ(img.height, 2);  // rows 1..2
  EXPECT_EQ(img.margin[0], 0);
  EXPECT_EQ(img.margin[1], 0);
  EXPECT_EQ(img.margin[2], 0);
  EXPECT_EQ(img.margin[3], 0);
  // The old pixel at column 2, row 1 is now the first pixel, and the one at column 3, row 2 is the
  // last.
  EXPECT_EQ(img.pixels[0], 0xff000000u);
  EXPECT_EQ(img.pixels[3], 0xff000000u);
}

// Draws one shadow command on a transparent surface.
std::unique_ptr<Surface> draw(const Command& c, float alpha) {
  // Each call uses a fresh context, so no shadow image is cached between draws.
  Context ctx;
  auto surface = surface_create(200, 120);
  Frame f;
  begin(&ctx, &f, surface.get());
  f.alpha = alpha;
  prepared_append(&f, c);
  EXPECT_TRUE(end(&ctx, &f));
  return surface;
}

TEST(ShadowDraw, AClosedShadowLeavesTheBoxUnderItsFillAlone) {
  Command c = shadow(40, 30, 120, 60);
  c.primary_color = 0x80000000;
  // This is the pixel at (100, 60) of the 200-wide surface, the middle of the box from (40, 30) to
  // (160, 90).
  const uint32_t centre = 60 * 200 + 100;
  EXPECT_NE(draw(c, 1)->pixels[centre], 0u);
  // When closed is set, the opaque part under the box is left out, because the box's own fill will
  // cover it.
  c.closed = true;
  auto closed = draw(c, 1);
  EXPECT_EQ(closed->pixels[centre], 0u);
  EXPECT_EQ(closed->pixels[32 * 200 + 100], 0u);  // inside the box edge
  // Row 27 lies just above the box's top at 30, inside the top margin of 8.
  EXPECT_NE(closed->pixels[27 * 200 + 100], 0u);  // the shadow above it
  EXPECT_NE(closed->pixels[95 * 200 + 100], 0u);  // and below
  EXPECT_NE(draw(c, 0.5f)->pixels[centre], 0u);   // translucent: drawn whole
}

}  // namespace
}  // namespace renderer
