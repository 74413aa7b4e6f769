/*
 * Drives whole frames through begin and end and checks how the renderer decides what to redraw.
 * Each end works out which commands changed since the window's last frame and marks 64-pixel tiles
 * of the surface dirty. Dirty tiles are joined into rectangular damage regions, and the frame
 * either redraws only those regions or falls back to a full raster. ctx.last_stats reports the
 * reason and the counts. The Tiles fixture paints a fixed scene with chosen squares recoloured.
 * Other tests exercise the region builder, the splitting of regions into parts, grid limits and
 * command bounds. They also check that a partial raster needs an opaque base covering the whole
 * surface.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "helpers.h"
#include "renderer/renderer.h"

namespace renderer {
namespace {

using testing::fill;

// A 1280 x 760 surface (20 x 12 tiles) with an opaque base and one small
// square inside every tile; `changed` tiles get another colour.
class Tiles : public ::testing::Test {
 protected:
  // Each test gets one window surface of 1280 by 760. With 64-pixel tiles that is 20 columns and
  // 12 rows, the last row only 56 pixels high.
  void SetUp() override { surface = surface_create(1280, 760); }

  // Records and ends one frame: a full-surface opaque base, then one 20-pixel square 8 pixels into
  // each of the 240 tiles, red where changed is set and grey otherwise. An empty vector leaves
  // every square grey. With apart, the frame goes to that surface and ends with end_apart instead
  // of end.
  bool frame(const std::vector<bool>& changed, Surface* apart = nullptr) {
    begin(&ctx, &f, apart ? apart : surface.get());
    prepared_append(&f, fill(0, 0, 1280, 760, 0xff202020));
    for (int t = 0; t < 240; ++t) {
      // Tile t sits in column t % 20 and row t / 20, so tile 47 is column 7 of row 2 and its
      // square starts at (456, 136).
      const uint32_t color = changed.empty() || !changed[size_t(t)] ? 0xff808080 : 0xffff0000;
      prepared_append(&f, fill((t % 20) * 64 + 8, (t / 20) * 64 + 8, 20, 20, color));
    }
    // Returns whether the end call succeeded.
    return apart ? end_apart(&ctx, &f) : end(&ctx, &f);
  }

  // Figures of the most recent end, kept on the context.
  const Stats& stats() const { return ctx.last_stats; }

  Context ctx;
  Frame f;
  std::unique_ptr<Surface> surface;
};

TEST_F(Tiles, OneChangedSquareRedrawsOneTile) {
  ASSERT_TRUE(frame({}));
  // The first frame has no history to compare with, so the whole grid is rastered.
  EXPECT_EQ(stats().full_raster_reason, Full_Raster_Reason::First_Frame);
  EXPECT_EQ(stats().tile_count, 240);
  std::vector<bool> changed(240);
  changed[47] = true;  // row 2, column 7
  ASSERT_TRUE(frame(changed));
  EXPECT_EQ(stats().partial_raster_frames, 1);
  EXPECT_EQ(stats().dirty_tiles, 1);
  ASSERT_EQ(ctx.damage.regions.size(), 1u);
  const Damage_Region r = ctx.damage.regions[0];
  // Tile 47's region runs from column 7 × 64 = 448 to 512 and from row 2 × 64 = 128 to 192.
  EXPECT_EQ(r.left, 448);
  EXPECT_EQ(r.top, 128);
  EXPECT_EQ(r.right, 512);
  EXPECT_EQ(r.bottom, 192);
  // Only that tile's 64 × 64 pixels are composed, and only the two commands touching it run.
  EXPECT_EQ(stats().composed_pixels, 64 * 64);
  EXPECT_EQ(stats().program_commands, 2);  // the base and the square
  EXPECT_EQ(stats().changed_commands, 1);
  EXPECT_EQ(stats().changed_kind, Command_Kind::Solid_Rect);
  // Pixel (460, 140) lies inside the recoloured square, so it must now be red.
  EXPECT_EQ(surface->pixels[140 * 1280 + 460], 0xffff0000u);

  std::vector<bool> bottom(240);
  bottom[230] = true;  // the last tile row is 56 pixels high
  ASSERT_TRUE(frame(bottom));
  // Tile 47 is grey again in this frame, so it is damaged too and comes first in the region list.
  ASSERT_EQ(ctx.damage.regions.size(), 2u);  // 47 changed back as well
  EXPECT_EQ(ctx.damage.regions[1].top, 704);
  // Row 11 starts at 704, and its region stops at the surface edge, 760.
  EXPECT_EQ(ctx.damage.regions[1].bottom, 760);
  EXPECT_EQ(stats().dirty_tiles, 2);
}

// A frame ended apart, begun on another surface, makes the masks its
// raster needs and keeps them for the window's frames, writes no pixel, and
// leaves the window's next frame planned against the window's last one, and
// the last frame's figures the window's.
TEST_F(Tiles, AFrameEndedApartKeepsItsMasksAndLeavesTheWindowsRecord) {
  Command card = fill(100, 100, 300, 200, 0xff3366aa);
  card.kind = Command_Kind::Rounded_Rect;
  card.radius = 12;
  ASSERT_TRUE(frame({}));
  std::unique_ptr<Surface> other = surface_create(1280, 760);
  // The apart frame is begun after the fixture's first window frame, on a second surface.
  begin(&ctx, &f, other.get());
  prepared_append(&f, fill(0, 0, 1280, 760, 0xff202020));
  prepared_append(&f, card);
  ASSERT_TRUE(end_apart(&ctx, &f));
  // Three probes, at the first pixel, inside the card and at the last pixel, show that end_apart
  // wrote nothing to the other surface.
  for (int64_t at : {int64_t(0), int64_t(150 * 1280 + 200), int64_t(760 * 1280 - 1)}) EXPECT_EQ(other->pixels[at], 0u);
  // The figures still read as the window's first frame, not the apart one.
  EXPECT_EQ(stats().full_raster_reason, Full_Raster_Reason::First_Frame);
  EXPECT_EQ(stats().mask_misses, 0);
  std::vector<bool> changed(240);
  changed[47] = true;
  // The window's frame is compared with the window's own earlier frame, so only tile 47 is dirty,
  // as if the apart frame had not happened.
  ASSERT_TRUE(frame(changed));
  EXPECT_EQ(stats().partial_raster_frames, 1);
  EXPECT_EQ(stats().dirty_tiles, 1);
  EXPECT_EQ(surface->pixels[140 * 1280 + 460], 0xffff0000u);
  // The window's own frame with the card finds its mask made.
  begin(&ctx, &f, surface.get());
  prepared_append(&f, fill(0, 0, 1280, 760, 0xff202020));
  prepared_append(&f, card);
  ASSERT_TRUE(end(&ctx, &f));
  // The rounded card's mask was made by the apart frame, so the window's frame finds it instead of
  // missing.
  EXPECT_GE(stats().mask_hits, 1);
  EXPECT_EQ(stats().mask_misses, 0);
  // (250, 200) lies within the card, which has been drawn.
  EXPECT_EQ(surface->pixels[200 * 1280 + 250], 0xff3366aau);
}

TEST_F(Tiles, TheSameFrameAgainIsSkipped) {
  ASSERT_TRUE(frame({}));
  // An identical second frame finds nothing changed: end reports No_Changes, counts a skipped
  // frame and marks no tile.
  ASSERT_TRUE(frame({}));
  EXPECT_EQ(ctx.last_result, Renderer_Result::No_Changes);
  EXPECT_EQ(stats().skipped_frames, 1);
  EXPECT_EQ(stats().dirty_tiles, 0);
}

struct Threshold_Case {
  const char* name;
  int count;  // the first `count` tiles change
  Full_Raster_Reason reason;
};

TEST_F(Tiles, ManyDirtyTilesGiveAFullRaster) {
  // 216 of 240 tiles is 90 percent and forces a full raster. 215 tiles fill rows 0 to 9 and 15
  // tiles of row 10, which join into two regions and stay partial.
  const Threshold_Case cases[] = {
      {"216 of 240 is 90 percent", 216, Full_Raster_Reason::Too_Many_Tiles},
      {"215 in two regions", 215, Full_Raster_Reason::None},
  };
  for (const Threshold_Case& c : cases) {
    // A clean frame first, so each case is compared against the all-grey scene.
    ASSERT_TRUE(frame({}));
    std::vector<bool> changed(240);
    for (int t = 0; t < c.count; ++t) changed[size_t(t)] = true;
    ASSERT_TRUE(frame(changed));
    EXPECT_EQ(stats().full_raster_reason, c.reason) << c.name;
    EXPECT_EQ(stats().dirty_tiles, c.count) << c.name;
  }
  // The last case's two regions are still in place.
  EXPECT_EQ(ctx.damage.regions.size(), 2u);
}

TEST_F(Tiles, ScatteredTilesGiveAFullRaster) {
  ASSERT_TRUE(frame({}));
  // 19 tiles in each of the first 10 rows with the gap moving: 190 tiles
  // (70 % or more) in 20 regions.
  std::vector<bool> stripes(240);
  for (int r = 0; r < 10; ++r) {
    // Even rows skip column 5 and odd rows skip column 6, so no run lines up with the one above
    // it. Each row therefore ends two regions, 20 in all, and 190 of 240 is 79 percent.
    for (int c = 0; c < 20; ++c) stripes[size_t(r * 20 + c)] = c != (r % 2 ? 6 : 5);
  }
  ASSERT_TRUE(frame(stripes));
  EXPECT_EQ(stats().full_raster_reason, Full_Raster_Reason::Too_Many_Tiles);
  // A full raster keeps no regions and composes all 1280 × 760 pixels.
  EXPECT_TRUE(ctx.damage.regions.empty());
  EXPECT_EQ(stats().composed_pixels, 1280 * 760);

  ASSERT_TRUE(frame({}));
  std::vector<bool> checker(240);
  for (int t = 0; t < 240; ++t) checker[size_t(t)] = (t / 20 + t % 20) % 2 == 0;
  ASSERT_TRUE(frame(checker));  // 120 tiles, each its own region
  // Half the tiles is below the tile threshold, yet the region count alone forces a full raster,
  // and no regions are kept.
  EXPECT_EQ(stats().full_raster_reason, Full_Raster_Reason::Too_Many_Regions);
  EXPECT_EQ(stats().regions, 0);
}

// One region case: indices of dirty tiles on the 20-column grid and the rectangles expected, in
// device pixels.
struct Region_Case {
  const char* name;
  std::vector<int64_t> dirty;
  std::vector<Damage_Region> regions;
};

TEST(DamageRegions, RunsJoinIntoRectangles) {
  const Region_Case cases[] = {
      // A row without dirty tiles ends the regions above it, so that two
      // distant strips (the edges of a scroll move) are not drawn as one block.
      {"same column in rows 2 and 5", {47, 107}, {{448, 128, 512, 192}, {448, 320, 512, 384}}},
      {"column 0 of row 2 and column 7 of row 5", {40, 107}, {{0, 128, 64, 192}, {448, 320, 512, 384}}},
      {"same columns in rows 2, 3 and 5", {41, 42, 61, 62, 101, 102}, {{64, 128, 192, 256}, {64, 320, 192, 384}}},
      {"a run continuing down", {41, 42, 61, 62, 81, 82}, {{64, 128, 192, 320}}},
      {"a run that widens", {41, 61, 62}, {{64, 128, 128, 192}, {64, 192, 192, 256}}},
      {"two runs in a row", {0, 1, 5}, {{0, 0, 128, 64}, {320, 0, 384, 64}}},
      {"the bottom row is cut to the surface", {239}, {{1216, 704, 1280, 760}}},
  };
  for (const Region_Case& c : cases) {
    Damage d;
    // A 1280 × 760 surface at scale 1 gives the 20-by-12 grid whose indices the cases use.
    ASSERT_TRUE(damage_ensure(d, 1280, 760, 1));
    // The dirty list is written directly into the grid damage_ensure sized, so
    // damage_build_regions is tested without a frame.
    for (size_t i = 0; i < c.dirty.size(); ++i) d.dirty[i] = c.dirty[i];
    d.dirty_count = int64_t(c.dirty.size());
    // A run joins the region above only if its columns match exactly, so the widening run starts a
    // new region. Runs in one row come out left to right.
    damage_build_regions(d);
    ASSERT_EQ(d.regions.size(), c.regions.size()) << c.name;
    for (size_t i = 0; i < c.regions.size(); ++i) {
      EXPECT_EQ(d.regions[i].left, c.regions[i].left) << c.name;
      EXPECT_EQ(d.regions[i].top, c.regions[i].top) << c.name;
      EXPECT_EQ(d.regions[i].right, c.regions[i].right) << c.name;
      EXPECT_EQ(d.regions[i].bottom, c.regions[i].bottom) << c.name;
    }
  }
}

// One parts case: the regions to cut, how many pieces are asked for, and how many parts come back.
struct Parts_Case {
  const char* name;
  std::vector<Damage_Region> regions;
  int64_t pieces;
  size_t parts;  // how many parts come out
};

// Parts cover their regions exactly, without overlap, along tile edges.
TEST(DamageRegionParts, CutRegionsAlongTileEdgesIntoEvenParts) {
  // For the sixteen-tile case, 2048 × 64 is 32 tiles, so asking for 12 pieces still yields only 2
  // parts.
  const Parts_Case cases[] = {
      {"one piece keeps the regions", {{0, 0, 2560, 128}, {2496, 128, 2560, 1408}}, 1, 2},
      {"a wide band is cut across", {{0, 0, 2560, 128}}, 12, 5},
      {"a tall column is cut down", {{2432, 128, 2560, 1408}}, 4, 3},
      {"a small region beside a large one stays whole", {{0, 0, 64, 64}, {0, 1408, 2560, 1520}}, 4, 5},
      {"never smaller than sixteen tiles", {{0, 0, 2048, 64}}, 12, 2},
      {"a block is cut both ways", {{0, 0, 1280, 1280}}, 48, 40},
      {"cut to the surface at the right", {{0, 0, 2500, 120}}, 4, 4},
  };
  for (const Parts_Case& c : cases) {
    std::vector<Damage_Region> parts;
    // Every part must be non-empty and lie inside one region, and no two parts may overlap.
    damage_region_parts(c.regions, c.pieces, parts);
    EXPECT_EQ(parts.size(), c.parts) << c.name;
    int64_t area = 0, part_area = 0;
    for (const Damage_Region& r : c.regions) area += (r.right - r.left) * (r.bottom - r.top);
    for (size_t i = 0; i < parts.size(); ++i) {
      const Damage_Region& p = parts[i];
      ASSERT_FALSE(region_empty(p)) << c.name;
      part_area += (p.right - p.left) * (p.bottom - p.top);
      bool inside_one = false;
      for (const Damage_Region& r : c.regions) {
        inside_one = inside_one || (p.left >= r.left && p.top >= r.top && p.right <= r.right && p.bottom <= r.bottom);
        // An edge is a tile edge unless it is the region's own.
        if (p.right > r.left && p.right < r.right) {
          EXPECT_EQ(p.right % 64, 0) << c.name;
        }
        if (p.bottom > r.top && p.bottom < r.bottom) {
          EXPECT_EQ(p.bottom % 64, 0) << c.name;
        }
      }
      EXPECT_TRUE(inside_one) << c.name << " part " << i;
      for (size_t j = 0; j < i; ++j) EXPECT_FALSE(regions_intersect(p, parts[j])) << c.name << " parts " << j << ", " << i;
    }
    // With no overlap, equal total area means the parts leave no gap either.
    EXPECT_EQ(part_area, area) << c.name;
  }
}

TEST(DamageEnsure, GridLimits) {
  Damage d;
  // 760 / 64 is 11.875, so a partly covered last row is counted and there are 12 rows. A new grid
  // starts with no valid history.
  EXPECT_TRUE(damage_ensure(d, 1280, 760, 1));
  EXPECT_EQ(d.columns, 20);
  EXPECT_EQ(d.rows, 12);
  EXPECT_FALSE(d.valid);
  d.valid = true;
  EXPECT_TRUE(damage_ensure(d, 1280, 760, 1));
  EXPECT_TRUE(d.valid);  // unchanged grid keeps its history
  // A scale change drops the history even though the pixel size is the same.
  EXPECT_TRUE(damage_ensure(d, 1280, 760, 2));
  EXPECT_FALSE(d.valid);
  // One more pixel of width would need a 257th column, which is refused, and the refusal also
  // empties current.
  EXPECT_TRUE(damage_ensure(d, 64 * 256, 64 * 256, 1));  // 65,536 tiles
  EXPECT_FALSE(damage_ensure(d, 64 * 256 + 1, 64 * 256, 1));
  EXPECT_TRUE(d.current.empty());
  // A zero width is refused.
  EXPECT_FALSE(damage_ensure(d, 0, 10, 1));
}

TEST(CommandBounds, ByKind) {
  Command line;
  line.kind = Command_Kind::Line;
  line.line_start = {10, 10};
  line.line_end = {10, 50};
  line.line_width = 2;
  line.has_clip = true;
  line.clip_width = 1280, line.clip_height = 760;
  // After the points come whether the points are usable, the scale, and the surface size. The
  // bounds come back in device pixels.
  Damage_Region b = command_bounds(line, {}, false, 1, 1280, 760);
  EXPECT_EQ(b.left, 7);
  EXPECT_EQ(b.top, 7);
  EXPECT_EQ(b.right, 13);
  EXPECT_EQ(b.bottom, 53);

  Command r = fill(100, 100, 40, 20, 0xff000000);
  // A quarter turn about (120, 110), which is the rectangle's centre.
  r.rotation = float(M_PI / 2);
  r.pivot = {120, 110};
  b = command_bounds(r, {}, false, 1, 1280, 760);
  // The box turned on its centre: 20 wide, 40 high (the corners land a hair
  // beyond whole pixels, as cos(pi / 2) is not exactly 0).
  EXPECT_EQ(b.left, 108);
  EXPECT_EQ(b.right, 132);
  EXPECT_EQ(b.top, 88);
  EXPECT_EQ(b.bottom, 132);

  Command clipped = fill(100, 100, 40, 20, 0xff000000);
  clipped.has_clip = true;
  // A zero-width clip leaves nothing to draw, so the bounds are empty however large the command
  // is.
  clipped.clip_x = 500, clipped.clip_width = 0, clipped.clip_height = 100;
  b = command_bounds(clipped, {}, false, 1, 1280, 760);
  EXPECT_TRUE(region_empty(b));

  // A zero-width rectangle gives empty bounds as well.
  Command empty = fill(100, 100, 0, 20, 0xff000000);
  EXPECT_TRUE(region_empty(command_bounds(empty, {}, false, 1, 1280, 760)));

  Command text;
  text.kind = Command_Kind::Glyph_Run;
  text.x = 10, text.y = 30, text.width = 50, text.height = 20;
  text.font_size = 16;
  text.offset_y = 100;
  // Before the cut, the left edge is -13. The bottom is (30 + 20 + 16 + 100) * 2 + 1 = 333.
  b = command_bounds(text, {}, false, 2, 1280, 760);
  EXPECT_EQ(b.left, 0);     // (10 - 16) * 2 - 1, cut to the surface
  EXPECT_EQ(b.top, 227);    // (30 - 16 + 100) * 2 - 1
  EXPECT_EQ(b.right, 153);  // (60 + 16) * 2 + 1
  EXPECT_EQ(b.bottom, 333);

  Command path;
  path.kind = Command_Kind::Path_Stroke;
  path.line_width = 4;
  const Vec2 pts[] = {{20, 20}, {40, 30}};
  // With usable points, the bounds are the points' 20 and 30 moved out by 4, giving 16 on the left
  // and 34 at the bottom.
  b = command_bounds(path, pts, true, 1, 1280, 760);
  EXPECT_EQ(b.left, 16);
  EXPECT_EQ(b.bottom, 34);
  b = command_bounds(path, {}, false, 1, 1280, 760);  // no usable points: the whole surface
  EXPECT_EQ(b.right, 1280);
  EXPECT_EQ(b.bottom, 760);

  Command shadow = fill(100, 100, 200, 100, 0x40000000);
  shadow.kind = Command_Kind::Shadow;
  shadow.line_width = 8;  // extent 12
  shadow.y2 = 4;
  b = command_bounds(shadow, {}, false, 1, 1280, 760);
  EXPECT_EQ(b.left, 83);  // 100 - 16 - 1
  EXPECT_EQ(b.bottom, 217);
  // A second colour with font_size and x2 set moves the left edge further out than the first
  // shadow alone.
  shadow.secondary_color = 0x20000000;
  shadow.font_size = 16;  // extent 24
  shadow.x2 = 8;
  b = command_bounds(shadow, {}, false, 1, 1280, 760);
  EXPECT_EQ(b.left, 67);  // 100 - 32 - 1
}

// One base case: the first command of each frame and the full-raster reason expected on the second
// frame.
struct Base_Case {
  const char* name;
  Command base;
  Full_Raster_Reason reason;
};

TEST(OpaqueBase, DecidesBetweenPartialAndFullRaster) {
  Command rounded = fill(0, 0, 1280, 760, 0xff000000);
  rounded.kind = Command_Kind::Rounded_Rect;
  rounded.radius = 4;
  Command square = rounded;
  square.radius = 0;
  Command gradient = fill(0, 0, 1280, 760, 0xff000000);
  gradient.kind = Command_Kind::Linear_Gradient;
  gradient.secondary_color = 0xffffffff;
  Command faded_gradient = gradient;
  faded_gradient.secondary_color = 0x80ffffff;
  Command copy = fill(0, 0, 1280, 760, 0x00000000);
  copy.comp_op = Comp_Op::Src_Copy;
  Command short_base = fill(0, 0, 1280, 759, 0xff000000);
  // A base must cover the whole surface at full alpha with square corners. A Src_Copy base counts
  // even when transparent, since copying replaces what is under it. A base one pixel short of the
  // bottom does not count.
  const Base_Case cases[] = {
      {"opaque rectangle", fill(0, 0, 1280, 760, 0xff000000), Full_Raster_Reason::None},
      {"larger than the surface", fill(-5, -5, 2000, 2000, 0xff000000), Full_Raster_Reason::None},
      {"translucent rectangle", fill(0, 0, 1280, 760, 0xfe000000), Full_Raster_Reason::No_Opaque_Base},
      {"rounded corners", rounded, Full_Raster_Reason::No_Opaque_Base},
      {"square rounded rectangle", square, Full_Raster_Reason::None},
      {"opaque gradient", gradient, Full_Raster_Reason::None},
      {"translucent gradient", faded_gradient, Full_Raster_Reason::No_Opaque_Base},
      {"transparent copy", copy, Full_Raster_Reason::None},
      {"short of the bottom", short_base, Full_Raster_Reason::No_Opaque_Base},
  };
  for (const Base_Case& c : cases) {
    Context ctx;
    auto surface = surface_create(1280, 760);
    Frame f;
    // Two frames differ only in a small square, so the second can go partial only when the first
    // command is an opaque cover of the whole surface.
    for (uint32_t color : {0xffff0000u, 0xff00ff00u}) {
      begin(&ctx, &f, surface.get());
      prepared_append(&f, c.base);
      prepared_append(&f, fill(100, 100, 10, 10, color));
      ASSERT_TRUE(end(&ctx, &f));
    }
    EXPECT_EQ(ctx.last_stats.full_raster_reason, c.reason) << c.name;
  }
}

TEST(OpaqueBase, ACopyAtPartialAlphaIsNoBase) {
  Context ctx;
  auto surface = surface_create(640, 480);
  Frame f;
  for (uint32_t color : {0xffff0000u, 0xff00ff00u}) {
    begin(&ctx, &f, surface.get());
    // The frame alpha of 0.5 is stamped on the copy, so it no longer covers fully and cannot serve
    // as a base.
    f.alpha = 0.5f;
    Command copy = fill(0, 0, 640, 480, 0xff000000);
    copy.comp_op = Comp_Op::Src_Copy;
    prepared_append(&f, copy);
    f.alpha = 1;
    prepared_append(&f, fill(100, 100, 10, 10, color));
    ASSERT_TRUE(end(&ctx, &f));
  }
  EXPECT_EQ(ctx.last_stats.full_raster_reason, Full_Raster_Reason::No_Opaque_Base);
}

TEST(OpaqueBase, ComparesWithTheWholeSurfaceNotTheLastClip) {
  Context ctx;
  auto surface = surface_create(640, 480);
  Frame f;
  for (uint32_t color : {0xffff0000u, 0xff00ff00u}) {
    begin(&ctx, &f, surface.get());
    f.clip_w = 100;  // a clip narrowed for the base
    f.clip_h = 100;
    prepared_append(&f, fill(0, 0, 100, 100, 0xff000000));
    f.clip_w = 640;
    f.clip_h = 480;
    prepared_append(&f, fill(10, 10, 10, 10, color));
    f.clip_w = 100;  // and left narrow at the end of painting
    f.clip_h = 100;
    ASSERT_TRUE(end(&ctx, &f));
  }
  // The base was drawn only 100 × 100, so it does not cover 640 × 480, although the clip left at
  // the end is also 100 × 100.
  EXPECT_EQ(ctx.last_stats.full_raster_reason, Full_Raster_Reason::No_Opaque_Base);
}

TEST(FrameEnd, HistoryIsInvalidAfterResizeNewSurfaceOrScale) {
  Context ctx;
  Frame f;
  // Records one frame on s: a base larger than any surface used, then a 10-pixel square in the
  // given colour.
  auto paint = [&](Surface* s, uint32_t color) {
    begin(&ctx, &f, s);
    prepared_append(&f, fill(0, 0, 2000, 2000, 0xff000000));
    prepared_append(&f, fill(10, 10, 10, 10, color));
    return end(&ctx, &f);
  };
  auto a = surface_create(640, 480);
  ASSERT_TRUE(paint(a.get(), 0xff0000ff));
  EXPECT_EQ(ctx.last_stats.full_raster_reason, Full_Raster_Reason::First_Frame);
  // Only the square's colour changes, so the second frame on the same surface is partial.
  ASSERT_TRUE(paint(a.get(), 0xff00ff00));
  EXPECT_EQ(ctx.last_stats.partial_raster_frames, 1);

  auto b = surface_create(640, 480);  // same size, new pixels
  ASSERT_TRUE(paint(b.get(), 0xff00ff00));
  // A new surface of the same size still drops the history.
  EXPECT_EQ(ctx.last_stats.full_raster_reason, Full_Raster_Reason::Invalid_Cache);

  auto c = surface_create(800, 480);
  ASSERT_TRUE(paint(c.get(), 0xff00ff00));
  EXPECT_EQ(ctx.last_stats.full_raster_reason, Full_Raster_Reason::Invalid_Cache);

  set_scale(&ctx, 2);
  ASSERT_TRUE(paint(c.get(), 0xff00ff00));
  EXPECT_EQ(ctx.last_stats.full_raster_reason, Full_Raster_Reason::Invalid_Cache);
  // At scale 2, the square at logical 10 to 20 covers device pixels 20 to 40, so pixel (25, 25) is
  // green.
  EXPECT_EQ(c->pixels[25 * 800 + 25], 0xff00ff00u);  // drawn at twice the size

  set_scale(&ctx, 9);  // outside 0.5..8: ignored
  EXPECT_EQ(ctx.scale, 2);
}

TEST(FrameEnd, ChangedSummary) {
  Context ctx;
  Frame f;
  auto s = surface_create(640, 480);
  // Each call records the given commands as one frame on s and returns end's result.
  auto paint = [&](std::initializer_list<Command> commands) {
    begin(&ctx, &f, s.get());
    for (const Command& c : commands) prepared_append(&f, c);
    return end(&ctx, &f);
  };
  Command line;
  line.kind = Command_Kind::Line;
  line.line_start = {100, 100};
  line.line_end = {300, 300};
  line.line_width = 2;
  ASSERT_TRUE(paint({fill(0, 0, 640, 480, 0xff000000), fill(10, 10, 10, 10, 0xff00ff00), line,
                     fill(500, 400, 5, 5, 0xffffffff)}));
  EXPECT_EQ(ctx.last_stats.changed_commands, 4);  // all new
  line.line_width = 3;
  // This frame recolours the small square, widens the line to 3 and drops the white square.
  ASSERT_TRUE(paint({fill(0, 0, 640, 480, 0xff000000), fill(10, 10, 10, 10, 0xff0000ff), line}));
  // Two changed, one gone; the line has the largest bounds of the changed ones.
  EXPECT_EQ(ctx.last_stats.changed_commands, 3);
  EXPECT_EQ(ctx.last_stats.changed_kind, Command_Kind::Line);
  // The expected bounds reach from the recoloured square's corner at 9 to the line's far end at
  // 304. The dropped square at (500, 400) lies outside them.
  EXPECT_EQ(ctx.last_stats.changed_bounds.left, 9);
  EXPECT_EQ(ctx.last_stats.changed_bounds.top, 9);
  EXPECT_EQ(ctx.last_stats.changed_bounds.right, 304);
  EXPECT_EQ(ctx.last_stats.changed_bounds.bottom, 304);
}

TEST(FrameEnd, ANilSurfacePixelBufferIsAnInvalidReplay) {
  Context ctx;
  Frame f;
  // A surface with sizes and a pitch but no pixel buffer.
  Surface broken;
  broken.w = 10, broken.h = 10, broken.pitch = 40, broken.generation = -1;
  begin(&ctx, &f, &broken);
  prepared_append(&f, fill(0, 0, 10, 10, 0xff000000));
  // end fails with Invalid_Replay, drops the damage history and zeroes the target hash.
  EXPECT_FALSE(end(&ctx, &f));
  EXPECT_EQ(ctx.last_result, Renderer_Result::Invalid_Replay);
  EXPECT_FALSE(ctx.damage.valid);
  EXPECT_EQ(ctx.target_hash, 0u);
}

TEST(FrameEnd, AlphaZeroDrawsNothing) {
  Context ctx;
  Frame f;
  auto s = surface_create(64, 64);
  begin(&ctx, &f, s.get());
  prepared_append(&f, fill(0, 0, 64, 64, 0xff000000));
  // Frame alpha 0 is stamped on the white fill, which must leave the black base as it was.
  f.alpha = 0;
  prepared_append(&f, fill(0, 0, 64, 64, 0xffffffff));
  ASSERT_TRUE(end(&ctx, &f));
  // Index 100 is pixel (36, 1), inside both fills.
  EXPECT_EQ(s->pixels[100], 0xff000000u);
}

TEST(FrameEnd, AFullRasterStartsFromTransparentPixels) {
  Context ctx;
  Frame f;
  auto s = surface_create(64, 64);
  begin(&ctx, &f, s.get());
  prepared_append(&f, fill(0, 0, 64, 64, 0xffffffff));
  ASSERT_TRUE(end(&ctx, &f));
  begin(&ctx, &f, s.get());
  prepared_append(&f, fill(0, 0, 10, 10, 0x80000000));  // no opaque base
  ASSERT_TRUE(end(&ctx, &f));
  EXPECT_EQ(ctx.last_stats.full_raster_reason, Full_Raster_Reason::No_Opaque_Base);
  // The frame without a base is rastered in full, starting from transparent. Pixel (20, 20) lies
  // outside the new square, so it reads 0 rather than the earlier white.
  EXPECT_EQ(s->pixels[20 * 64 + 20], 0u);  // nothing of the last frame shows through
}

}  // namespace
}  // namespace renderer
