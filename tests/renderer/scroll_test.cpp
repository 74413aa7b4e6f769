/*
 * Tests for scroll moves, where a frame asks the renderer to shift pixels already on the surface
 * by (dx, dy) inside a region instead of drawing them again. Most tests paint a List once to give
 * the context a history, then paint it scrolled with a matching move. They compare the surface
 * with fresh_raster, the same commands drawn by a new context, so any pixel the move kept wrongly
 * shows up. Others check the tile counts in last_stats, the cases where a move is refused and the
 * frame falls back to ordinary damage, and move_pixels, Hash_Counts and scroll_keep_mark called
 * directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "helpers.h"
#include "renderer/renderer.h"

namespace renderer {
namespace {

using testing::fill;

// The pixels a fresh context draws for the same commands.
std::vector<uint32_t> fresh_raster(const Frame& frame, float scale) {
  // A new context has no earlier frame, so it draws every pixel of the copied commands and path
  // points.
  Context ctx;
  set_scale(&ctx, scale);
  auto surface = surface_create(frame.width, frame.height);
  Frame f;
  begin(&ctx, &f, surface.get());
  f.prepared.commands = frame.prepared.commands;
  f.prepared.path_points = frame.prepared.path_points;
  EXPECT_TRUE(end(&ctx, &f));
  return {surface->pixels, surface->pixels + surface->w * surface->h};
}

bool same_pixels(const Surface& s, const std::vector<uint32_t>& pixels) {
  // Compares pixels.size() pixels of 4 bytes each, so s must hold at least that many.
  return std::memcmp(s.pixels, pixels.data(), pixels.size() * 4) == 0;
}

// A 640 x 640 (logical) window with a scroll view over logical rows 64..576
// holding twenty rows of 40 pixels, 50 apart.
struct List {
  float scale;
  Context ctx;
  std::unique_ptr<Surface> surface;
  Frame frame;
  std::vector<uint32_t> colors;
  std::vector<bool> shown;

  explicit List(float s) : scale(s), colors(20), shown(20, true) {
    set_scale(&ctx, s);
    // The size is rounded up: scale 1.5 gives a 960 x 960 surface.
    surface = surface_create(int64_t(std::ceil(640 * s)), int64_t(std::ceil(640 * s)));
    // Opaque colors that differ from row to row.
    for (size_t i = 0; i < colors.size(); ++i) colors[i] = 0xff000000u | uint32_t(i * 0x0b0d11 + 0x203040);
  }

  Damage_Region region() const {
    // The full width over logical rows 64..576, rounded to device pixels: at scale 1.5 this is {0,
    // 96, 960, 864}.
    return {0, round_half_away(64 * scale), round_half_away(640 * scale), round_half_away(576 * scale)};
  }

  // Paints with the content scrolled by `scroll` and asks to move the pixels
  // by (dx, dy) device pixels when either is not 0.
  bool paint(int64_t scroll, int64_t dx, int64_t dy, bool badge = false) {
    begin(&ctx, &frame, surface.get());
    prepared_append(&frame, fill(0, 0, 640, 640, 0xff101010));
    prepared_append(&frame, fill(0, 64, 640, 512, 0xffffffff));
    if (dx != 0 || dy != 0) {
      frame.scroll.active = true;
      frame.scroll.region = region();
      frame.scroll.dx = dx;
      frame.scroll.dy = dy;
    }
    // Only the rows are clipped to the view; the clip is set back before end.
    frame.clip_y = 64, frame.clip_h = 512;
    for (size_t i = 0; i < colors.size(); ++i) {
      // Row i sits at 64 + 50i - scroll, so scroll 40 puts row 0 at 24..64, wholly above the view.
      if (shown[i]) prepared_append(&frame, fill(20, 64 + int64_t(i) * 50 - scroll, 560, 40, colors[i]));
    }
    // Stays in place while the rows move, and is not reported.
    if (badge) prepared_append(&frame, fill(590, 300, 30, 30, 0xffff8800));
    frame.clip_y = 0, frame.clip_h = 640;
    return end(&ctx, &frame);
  }
};

TEST(ScrollMove, MovedTilesAreKeptAndTheExposedStripIsDrawn) {
  List list(1);
  ASSERT_TRUE(list.paint(0, 0, 0));
  // Content scrolled by 40 together with a 40-pixel upward move of the pixels already drawn.
  ASSERT_TRUE(list.paint(40, 0, -40));
  EXPECT_TRUE(list.frame.scroll.active);
  // The second frame is counted as a partial raster.
  EXPECT_EQ(list.ctx.last_stats.partial_raster_frames, 1);
  // Tile rows 0 and 9 (touched by the rows' bounds above and below the view)
  // and row 8, which the 40-pixel strip came into: 3 rows of 10 tiles.
  EXPECT_EQ(list.ctx.last_stats.dirty_tiles, 30);
  EXPECT_TRUE(same_pixels(*list.surface, fresh_raster(list.frame, 1)));
}

TEST(ScrollMove, ARowThatChangedWhileScrollingIsRedrawn) {
  List list(1);
  ASSERT_TRUE(list.paint(0, 0, 0));
  // The change happens before the move, so row 3's moved pixels are stale and its tiles add to the
  // 30.
  list.colors[3] = 0xffff0000;
  ASSERT_TRUE(list.paint(40, 0, -40));
  EXPECT_TRUE(list.frame.scroll.active);
  EXPECT_GT(list.ctx.last_stats.dirty_tiles, 30);
  EXPECT_TRUE(same_pixels(*list.surface, fresh_raster(list.frame, 1)));
}

TEST(ScrollMove, ARowThatDisappearedWhileScrollingIsPaintedOver) {
  List list(1);
  ASSERT_TRUE(list.paint(0, 0, 0));
  // The copy of row 3 carried along by the move must be covered with the view's white.
  list.shown[3] = false;
  ASSERT_TRUE(list.paint(40, 0, -40));
  EXPECT_TRUE(list.frame.scroll.active);
  EXPECT_TRUE(same_pixels(*list.surface, fresh_raster(list.frame, 1)));
  list.shown[3] = true;
  list.shown[5] = false;
  // Back to scroll 0 with a downward move, with row 5 hidden this time.
  ASSERT_TRUE(list.paint(0, 0, 40));  // and the other way
  EXPECT_TRUE(same_pixels(*list.surface, fresh_raster(list.frame, 1)));
}

TEST(ScrollMove, SomethingThatStaysInPlaceIsRedrawnEvenUnreported) {
  List list(1);
  // The badge at 590..620 by 300..330 stays still while the rows under it move, and nothing
  // reports it, so only the commands show that it must be redrawn.
  ASSERT_TRUE(list.paint(0, 0, 0, true));
  ASSERT_TRUE(list.paint(24, 0, -24, true));
  EXPECT_TRUE(list.frame.scroll.active);
  EXPECT_TRUE(same_pixels(*list.surface, fresh_raster(list.frame, 1)));
}

TEST(ScrollMove, ReportedRectanglesAreRedrawn) {
  List list(1);
  ASSERT_TRUE(list.paint(0, 0, 0));
  ASSERT_TRUE(list.paint(10, 0, -10));
  // The tile count of a 10-pixel step with nothing reported, used as the baseline.
  const int64_t plain = list.ctx.last_stats.dirty_tiles;
  begin(&list.ctx, &list.frame, list.surface.get());
  list.frame.scroll = {};
  // A second step from 10 to 20 must give the same count as the first.
  ASSERT_TRUE(list.paint(20, 0, -10));
  EXPECT_EQ(list.ctx.last_stats.dirty_tiles, plain);
  // The same step with a reported scroll bar column.
  begin(&list.ctx, &list.frame, list.surface.get());
  prepared_append(&list.frame, fill(0, 0, 640, 640, 0xff101010));
  prepared_append(&list.frame, fill(0, 64, 640, 512, 0xffffffff));
  // Scroll 20 to 30 with the same move, plus one reported column at x 600..640 over the view's
  // rows.
  list.frame.scroll = {true, list.region(), 0, -10, {}, 0};
  scroll_dirty_add(&list.frame, 600, 640, 64, 576);
  // Each scroll_dirty_add call adds one reported rectangle.
  EXPECT_EQ(list.frame.scroll.dirty_count, 1);
  list.frame.clip_y = 64, list.frame.clip_h = 512;
  for (size_t i = 0; i < 20; ++i) prepared_append(&list.frame, fill(20, 64 + int64_t(i) * 50 - 30, 560, 40, list.colors[i]));
  list.frame.clip_y = 0, list.frame.clip_h = 640;
  ASSERT_TRUE(end(&list.ctx, &list.frame));
  EXPECT_TRUE(list.frame.scroll.active);
  EXPECT_EQ(list.ctx.last_stats.dirty_tiles, plain + 7);  // column 9, tile rows 1..7
}

// A scroll bar reserved beside the moved region shares tiles with it: of those
// tiles only the part outside the moved area is drawn again, and the bar,
// though reported, does not make the moved part redraw.
TEST(ScrollMove, TilesOnTheMovedAreasEdgeRedrawOnlyTheirOutsidePart) {
  // The fractional scale 1.5 gives tile and region edges that do not fall on whole logical pixels.
  for (float scale : {1.0f, 2.0f, 1.5f}) {
    Context ctx;
    set_scale(&ctx, scale);
    const int64_t side = int64_t(std::ceil(640 * scale));
    auto surface = surface_create(side, side);
    Frame frame;
    // The moved area stops at logical x 600 and the bar sits at 610..630; at scale 1, x 600 falls
    // in tile column 9 (576..640), which is shared by both.
    const Damage_Region region{0, round_half_away(64 * scale), round_half_away(600 * scale),
                               round_half_away(576 * scale)};
    auto paint = [&](int64_t scroll, int64_t dy) {
      begin(&ctx, &frame, surface.get());
      prepared_append(&frame, fill(0, 0, 640, 640, 0xff101010));
      prepared_append(&frame, fill(0, 64, 600, 512, 0xffffffff));
      // At scale 1.5, dy = -10 becomes -15 device pixels.
      if (dy != 0) frame.scroll = {true, region, 0, round_half_away(double(dy) * scale), {}, 0};
      frame.clip_x = 0, frame.clip_w = 600, frame.clip_y = 64, frame.clip_h = 512;
      for (int64_t i = 0; i < 20; ++i) prepared_append(&frame, fill(20, 64 + i * 50 - scroll, 560, 40, 0xff203040 + uint32_t(i) * 0x0b0d11));
      frame.clip_x = 0, frame.clip_w = 640, frame.clip_y = 0, frame.clip_h = 640;
      prepared_append(&frame, fill(610, 66, 20, 508, 0xff404040));           // track
      // The thumb follows scroll / 2, so the bar column changes on every step.
      prepared_append(&frame, fill(612, 66 + scroll / 2, 16, 80, 0xffc0c0c0));  // thumb
      scroll_dirty_add(&frame, 610, 630, 66, 574);
      return end(&ctx, &frame);
    };
    ASSERT_TRUE(paint(0, 0));
    int64_t scroll = 0;
    // Scroll goes 40, 50, 20, 44 across the four steps.
    for (int64_t dy : {-40, -10, 30, -24}) {
      scroll -= dy;
      ASSERT_TRUE(paint(scroll, dy)) << scale;
      ASSERT_TRUE(frame.scroll.active) << scale;
      EXPECT_EQ(ctx.last_stats.partial_raster_frames, 1) << scale;
      EXPECT_TRUE(same_pixels(*surface, fresh_raster(frame, scale))) << "scale " << scale << " dy " << dy;
      // The strip beside the moved area, not the whole tile column.
      bool strip = false;
      for (const Damage_Region& r : ctx.damage.regions) {
        // int64_t(scale) truncates 1.5 to 1, so at that scale the margin is 64 device pixels.
        // Inside these middle rows, no damage rectangle may run from inside the moved area across
        // its right edge.
        EXPECT_FALSE(r.left < region.right && r.right > region.right && r.top >= region.top + 64 * int64_t(scale) &&
                     r.bottom <= region.bottom - 64 * int64_t(scale))
            << "scale " << scale << ": a region crosses the moved area's edge in the middle rows";
        // At least one damage rectangle must start exactly at the moved area's right edge, so only
        // the strip outside it is redrawn.
        strip = strip || r.left == region.right;
      }
      EXPECT_TRUE(strip) << scale;
    }
  }
}

struct Refusal_Case {
  const char* name;
  int64_t dx, dy;
  Damage_Region region;
};

// Each case must end with scroll.active cleared and the same pixels as a fresh raster. A dy of
// -512 equals the region's full height, and a region of zero width is empty.
TEST(ScrollMove, RefusedMovesFallBackToTheDamagePath) {
  const Refusal_Case cases[] = {
      {"both directions", 10, -40, {0, 64, 640, 576}},
      {"neither direction", 0, 0, {0, 64, 640, 576}},
      {"region beyond the surface", 0, -40, {0, 64, 641, 576}},
      {"region above the surface", 0, -40, {0, -1, 640, 576}},
      {"nothing left to move", 0, -512, {0, 64, 640, 576}},
      {"empty region", 0, -40, {0, 64, 0, 576}},
  };
  for (const Refusal_Case& c : cases) {
    List list(1);
    ASSERT_TRUE(list.paint(0, 0, 0));
    begin(&list.ctx, &list.frame, list.surface.get());
    prepared_append(&list.frame, fill(0, 0, 640, 640, 0xff101010));
    list.frame.scroll = {true, c.region, c.dx, c.dy, {}, 0};
    list.frame.clip_y = 64, list.frame.clip_h = 512;
    // The rows are drawn at scroll 40 whatever the case asks the pixels to do.
    for (size_t i = 0; i < 20; ++i) prepared_append(&list.frame, fill(20, 64 + int64_t(i) * 50 - 40, 560, 40, list.colors[i]));
    list.frame.clip_y = 0, list.frame.clip_h = 640;
    ASSERT_TRUE(end(&list.ctx, &list.frame));
    EXPECT_FALSE(list.frame.scroll.active) << c.name;
    EXPECT_TRUE(same_pixels(*list.surface, fresh_raster(list.frame, 1))) << c.name;
  }
}

TEST(ScrollMove, OnlyWholeLogicalPixelsMoveAtFractionalScales) {
  List accepted(1.5f);
  ASSERT_TRUE(accepted.paint(0, 0, 0));
  // 28 logical pixels times 1.5 is exactly 42 device pixels.
  ASSERT_TRUE(accepted.paint(28, 0, -42));  // 28 logical pixels
  EXPECT_TRUE(accepted.frame.scroll.active);
  EXPECT_TRUE(same_pixels(*accepted.surface, fresh_raster(accepted.frame, 1.5f)));

  List refused(1.5f);
  ASSERT_TRUE(refused.paint(0, 0, 0));
  // The content scrolls 27 (40.5 device pixels), but only 40 are asked for.
  ASSERT_TRUE(refused.paint(27, 0, -40));  // 26.67 logical pixels
  EXPECT_FALSE(refused.frame.scroll.active);
  EXPECT_TRUE(same_pixels(*refused.surface, fresh_raster(refused.frame, 1.5f)));
}

TEST(ScrollMove, NotAttemptedWithoutAValidHistory) {
  List list(1);
  // There is no earlier frame yet, so the move is refused.
  ASSERT_TRUE(list.paint(40, 0, -40));  // the first frame
  EXPECT_FALSE(list.frame.scroll.active);
  EXPECT_EQ(list.ctx.last_stats.full_raster_reason, Full_Raster_Reason::First_Frame);
  // Changing the scale and replacing the surface makes the kept pixels unusable for the next move.
  set_scale(&list.ctx, 2);
  list.surface = surface_create(1280, 1280);
  ASSERT_TRUE(list.paint(40, 0, -80));
  EXPECT_FALSE(list.frame.scroll.active);
  EXPECT_EQ(list.ctx.last_stats.full_raster_reason, Full_Raster_Reason::Invalid_Cache);
}

TEST(ScrollMove, HorizontalMovesCopyWithinEachRow) {
  List list(1);
  ASSERT_TRUE(list.paint(0, 0, 0));
  // Only the pixels move here: the rows themselves are drawn unmoved, so the
  // result must still equal a fresh raster.
  ASSERT_TRUE(list.paint(0, -16, 0));
  EXPECT_TRUE(list.frame.scroll.active);
  EXPECT_TRUE(same_pixels(*list.surface, fresh_raster(list.frame, 1)));
}

struct Pixel_Move_Case {
  const char* name;
  int64_t dx, dy;
  Damage_Region region;
  bool skip_some;  // leave out every third tile
};

// The move copies each pixel of the moved area from where it was before the
// move, whatever order the threads take, and leaves skipped tiles alone.
TEST(MovePixels, EveryPixelComesFromItsSourceOnAnyThreadCount) {
  const Pixel_Move_Case cases[] = {
      {"up one row", 0, -1, {0, 0, 300, 260}, false},
      {"up less than the parts", 0, -3, {10, 20, 290, 250}, true},
      {"up more than a tile", 0, -70, {0, 30, 300, 260}, true},
      {"down a few rows", 0, 7, {5, 0, 295, 200}, true},
      {"down more than a tile", 0, 130, {0, 0, 300, 260}, false},
      {"right", 5, 0, {0, 10, 300, 250}, true},
      {"right more than a tile", 70, 0, {0, 10, 300, 250}, true},
      {"left more than a tile", -66, 0, {20, 0, 300, 260}, true},
  };
  // Tiles are 64 pixels on a side: the last column is 44 wide and the last row 4 tall.
  constexpr int64_t w = 300, h = 260;  // 5 x 5 tiles, the last ones cut
  for (const Pixel_Move_Case& c : cases) {
    // The last argument of move_pixels is 1 with no threads and twice the thread count otherwise.
    for (int32_t threads : {0, 3, 4}) {
      Context ctx;
      ctx.thread_count = threads;
      ASSERT_TRUE(damage_ensure(ctx.damage, w, h, 1));
      auto surface = surface_create(w, h);
      // Each value depends on the pixel's index, so the expected value for every pixel can be
      // looked up in the copy taken before the move.
      for (int64_t i = 0; i < w * h; ++i) surface->pixels[i] = uint32_t(i * 2654435761u);
      const std::vector<uint32_t> before(surface->pixels, surface->pixels + w * h);
      std::vector<uint8_t> skip(ctx.damage.current.size(), 0);
      if (c.skip_some) {
        // Skips tile indexes 0, 3, 6 and so on.
        for (size_t t = 0; t < skip.size(); t += 3) skip[t] = 1;
      }
      move_pixels(ctx, *surface, c.region, c.dx, c.dy, skip, threads == 0 ? 1 : threads * 2);
      const Damage_Region& r = c.region;
      // The destination is the region shifted by (dx, dy) and cut to the region itself: "up one
      // row" gives {0, 0, 300, 259}.
      const Damage_Region m{std::max(r.left, r.left + c.dx), std::max(r.top, r.top + c.dy),
                            std::min(r.right, r.right + c.dx), std::min(r.bottom, r.bottom + c.dy)};
      int64_t wrong = 0;
      for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
          const bool moved = x >= m.left && x < m.right && y >= m.top && y < m.bottom &&
                             !skip[size_t((y / 64) * ctx.damage.columns + x / 64)];
          // A moved pixel must equal the one that stood at (x - dx, y - dy) before the move.
          const uint32_t want = moved ? before[size_t((y - c.dy) * w + x - c.dx)] : before[size_t(y * w + x)];
          wrong += surface->pixels[y * w + x] != want ? 1 : 0;
        }
      }
      EXPECT_EQ(wrong, 0) << c.name << " on " << threads << " threads";
    }
  }
}

TEST(HashCounts, CountsEachHashApart) {
  Hash_Counts counts;
  // Counts 64-bit hashes with repeats; take lowers a count and returns false once it reaches zero.
  counts.reset(10);
  counts.add(5);
  counts.add(5);
  counts.add(5 | 0x8000000000000000ull);  // differs only in the top bit
  EXPECT_EQ(counts.count(5), 2u);
  EXPECT_TRUE(counts.take(5));
  EXPECT_TRUE(counts.take(5));
  EXPECT_FALSE(counts.take(5));
  EXPECT_TRUE(counts.take(5 | 0x8000000000000000ull));
  EXPECT_FALSE(counts.take(7));
  counts.add(0);  // zero is a hash like any other
  EXPECT_EQ(counts.count(0), 1u);
  // Far more than the 10 it was reset for; h = 0 adds 0 again, so its count becomes 2.
  for (uint64_t h = 0; h < 1000; ++h) counts.add(h * 64);  // more than it was sized for
  EXPECT_EQ(counts.count(0), 2u);
  EXPECT_EQ(counts.count(999 * 64), 1u);
  // reset empties the counts, including the 0 added twice before.
  counts.reset(0);
  EXPECT_EQ(counts.count(0), 0u);
}

TEST(ScrollKeepMark, MarksTheTilesARectangleTouches) {
  Damage d;
  ASSERT_TRUE(damage_ensure(d, 640, 640, 1));
  // x -10..65 touches tile columns 0 and 1, and y 60..64 only tile row 0, since 64 is excluded;
  // with 10 columns, index 10 is row 1, column 0.
  scroll_keep_mark(d, {-10, 60, 65, 64});
  EXPECT_EQ(d.scroll_keep[0], 1);
  EXPECT_EQ(d.scroll_keep[1], 1);
  EXPECT_EQ(d.scroll_keep[2], 0);
  EXPECT_EQ(d.scroll_keep[10], 0);
  // The rectangle starts past the 640-pixel width, so it marks nothing and the total stays 2.
  scroll_keep_mark(d, {700, 0, 800, 10});  // outside
  int marked = 0;
  for (uint8_t b : d.scroll_keep) marked += b;
  EXPECT_EQ(marked, 2);
}

}  // namespace
}  // namespace renderer
