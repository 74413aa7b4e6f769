#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "renderer/cairo_backend.h"
#include "renderer/embedded_fonts.h"
#include "renderer/renderer.h"
#include "renderer/surface.h"

namespace renderer {
namespace {

constexpr int64_t frame_w = 200, frame_h = 120;

Command gradient(Command_Kind kind, int64_t x, int64_t y, int64_t w, int64_t h, uint32_t from, uint32_t to) {
  Command c;
  c.kind = kind;
  c.x = x, c.y = y, c.width = w, c.height = h;
  c.x2 = x + w, c.y2 = y + h;
  c.primary_color = from, c.secondary_color = to;
  return c;
}

// The gradients a window draws: a backdrop over the whole frame, a glow with
// its own centre, rounded and rotated ones (drawn through masks), a
// translucent one and one moved by a fraction of a pixel; `shift` moves the
// glow and `spot` places a small box that damages what it crosses.
std::vector<Command> gradient_scene(int64_t shift, int64_t spot) {
  std::vector<Command> out;
  out.push_back(gradient(Command_Kind::Radial_Gradient, 0, 0, frame_w, frame_h, 0xff203040, 0xff102030));
  Command glow = gradient(Command_Kind::Radial_Gradient, 20, 10 + shift, 90, 40, 0x80ffcc00, 0x00ffcc00);
  glow.line_start = {63.3f, 27.25f + float(shift)};
  glow.line_width = 41.7f;
  out.push_back(glow);
  Command rounded = gradient(Command_Kind::Linear_Gradient, 110, 15, 70, 50, 0xffff0000, 0xff0000ff);
  rounded.radius = 9;
  out.push_back(rounded);
  Command turned = gradient(Command_Kind::Radial_Gradient, 30, 60, 60, 40, 0xff00ff00, 0x4000ffff);
  turned.rotation = 0.3f;
  turned.pivot = {60, 80};
  out.push_back(turned);
  Command faded = gradient(Command_Kind::Linear_Gradient, 100, 70, 90, 40, 0xffffffff, 0xff000000);
  faded.alpha = 0.6f;
  faded.y2 = 70;
  out.push_back(faded);
  Command moved = gradient(Command_Kind::Linear_Gradient, 5, 95, 80, 20, 0xff808080, 0xffff00ff);
  moved.offset_x = 0.5f;
  out.push_back(moved);
  Command box;
  box.kind = Command_Kind::Solid_Rect;
  box.x = spot, box.y = spot / 2, box.width = 13, box.height = 9;
  box.primary_color = 0xffeeeeee;
  out.push_back(box);
  return out;
}

struct Target {
  Context ctx;
  std::unique_ptr<Surface> surface;
  Frame frame;

  // `cache_bytes` bounds the gradient cache; 0 computes every gradient afresh.
  Target(int threads, float scale, int64_t cache_bytes) {
    Renderer_Options options = embedded_font_options();
    options.thread_count = threads;
    EXPECT_TRUE(context_init(&ctx, options));
    set_scale(&ctx, scale);
    ctx.mask_cache.reset(new Mask_Cache);
    ctx.mask_cache->gradients.max_bytes = cache_bytes;
    surface = surface_create(int64_t(std::ceil(double(frame_w) * scale)), int64_t(std::ceil(double(frame_h) * scale)));
  }
  ~Target() {
    frame_destroy(&frame);
    context_destroy(&ctx);
  }

  // Draws the commands; a full raster when `full`, else only what changed.
  void draw(const std::vector<Command>& commands, bool full) {
    begin(&ctx, &frame, surface.get());
    for (const Command& c : commands) prepared_append(&frame, c);
    if (full) {
      ctx.damage.valid = false;
      ctx.target_hash = 0;
    }
    ASSERT_TRUE(end(&ctx, &frame));
  }

  const Gradient_Cache& cache() const { return ctx.mask_cache->gradients; }
};

int64_t differing_pixels(const Surface& a, const Surface& b) {
  int64_t count = 0;
  for (int64_t i = 0; i < a.w * a.h; ++i) count += a.pixels[i] != b.pixels[i] ? 1 : 0;
  return count;
}

int64_t entry_bytes(const Gradient_Cache& cache) {
  int64_t bytes = 0;
  for (const auto& [key, entry] : cache.images) bytes += (key.bx1 - key.bx0) * (key.by1 - key.by0) * 4;
  return bytes;
}

// Cached gradients, taken in parts by damage regions cut in different places
// (by the number of rendering threads) and over later frames, give the bytes
// of gradients computed afresh in one full raster.
class Gradient_Cache_Scale : public ::testing::TestWithParam<float> {};

TEST_P(Gradient_Cache_Scale, CachedPartsEqualFreshGradientsAcrossFrames) {
  const float scale = GetParam();
  Target fresh(0, scale, 0);
  std::vector<std::unique_ptr<Target>> cached;
  for (int threads : {0, 3, 5}) cached.push_back(std::make_unique<Target>(threads, scale, gradient_cache_max_bytes));
  struct Step {
    int64_t shift, spot;
  } steps[] = {{0, 40}, {0, 75}, {0, 130}, {1, 130}, {1, 20}, {0, 20}};
  int partial = 0;
  for (size_t n = 0; n < std::size(steps); ++n) {
    const std::vector<Command> scene = gradient_scene(steps[n].shift, steps[n].spot);
    fresh.draw(scene, true);
    EXPECT_TRUE(fresh.cache().images.empty());
    for (auto& t : cached) {
      t->draw(scene, false);
      partial += int(t->ctx.last_stats.partial_raster_frames);
      EXPECT_EQ(differing_pixels(*t->surface, *fresh.surface), 0)
          << "frame " << n << " on " << t->ctx.thread_count << " threads at scale " << scale;
      EXPECT_FALSE(t->cache().images.empty());
      EXPECT_LE(t->cache().bytes, t->cache().max_bytes);
      EXPECT_EQ(t->cache().bytes, entry_bytes(t->cache()));
    }
  }
  EXPECT_GT(partial, 0);  // regions, not only whole frames
}

INSTANTIATE_TEST_SUITE_P(Scales, Gradient_Cache_Scale, ::testing::Values(1.0f, 1.5f, 2.0f));

// A small bound keeps the cache within it, dropping the least recently used
// image; a gradient larger than the bound is computed for each area instead.
TEST(Gradient_Cache, StaysWithinItsBoundAndFallsBackForLargeGradients) {
  const int64_t backdrop = frame_w * frame_h * 4;
  struct Case {
    const char* name;
    int64_t bound;
  } cases[] = {{"room for about one backdrop", backdrop + backdrop / 4},
               {"smaller than the backdrop", backdrop / 2},
               {"room for a few small ones", 4096}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Target fresh(0, 1, 0);
    Target bounded(3, 1, c.bound);
    for (int n = 0; n < 6; ++n) {
      // A new backdrop colour every frame: a new image each time.
      std::vector<Command> scene = gradient_scene(n % 2, 30 + 20 * n);
      scene[0].secondary_color = 0xff102030 + uint32_t(n) * 0x10;
      fresh.draw(scene, true);
      bounded.draw(scene, n % 2 == 0);
      EXPECT_EQ(differing_pixels(*bounded.surface, *fresh.surface), 0) << "frame " << n;
      const Gradient_Cache& cache = bounded.cache();
      EXPECT_LE(cache.bytes, c.bound) << "frame " << n;
      EXPECT_EQ(cache.bytes, entry_bytes(cache)) << "frame " << n;
      for (const auto& [key, entry] : cache.images) {
        if (key.bx1 - key.bx0 == frame_w && key.by1 - key.by0 == frame_h && key.from == 0xff203040) {
          EXPECT_EQ(key.to, scene[0].secondary_color) << "an older backdrop outlived the newest";
        }
      }
    }
  }
}

// The reference a gradient image is checked against: every pixel computed
// on its own, with no shortcut.
uint32_t reference_pixel(const Gradient_Key& k, int64_t x, int64_t y) {
  const double vx = double(x) + 0.5 - k.x0, vy = double(y) + 0.5 - k.y0;
  const double dx = k.x1 - k.x0, dy = k.y1 - k.y0, length2 = dx * dx + dy * dy;
  double t = k.linear ? (length2 > 0 ? (vx * dx + vy * dy) / length2 : 0) : (k.r > 0 ? std::hypot(vx, vy) / k.r : 1);
  t = std::clamp(t, 0.0, 1.0);
  const double u = 1 - t;
  auto channel = [&](int shift) { return u * double((k.from >> shift) & 0xFF) + t * double((k.to >> shift) & 0xFF); };
  auto byte = [](double v) { return uint32_t(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); };
  const double a = channel(24), m = a / 255.0;
  return byte(a) << 24 | byte(channel(16) * m) << 16 | byte(channel(8) * m) << 8 | byte(channel(0) * m);
}

// A linear gradient along an axis, whose image the cache keeps as a few
// columns (or rows) and tiles sideways, gives every pixel of its box the bytes of
// computing that pixel, whole frames and parts, square and rounded (drawn
// through a mask), on one thread and on several, at whole and fractional
// scales. The colours are opaque, so that a covered pixel is the gradient's
// own.
TEST(Gradient_Cache, AxisGradientsKeptAsOneColumnOrRowGiveEveryPixel) {
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    for (int threads : {0, 3}) {
      for (bool down : {true, false}) {
        for (int64_t radius : {0, 9}) {
          SCOPED_TRACE(testing::Message() << "scale " << scale << ", " << threads << " threads, "
                                          << (down ? "down" : "across") << ", radius " << radius);
          Command c = gradient(Command_Kind::Linear_Gradient, 10, 8, 150, 90, 0xff10e080, 0xffff2000);
          c.radius = radius;
          (down ? c.x2 : c.y2) = down ? c.x : c.y;
          Gradient_Key k;
          k.linear = true;
          k.x0 = double(c.x) * scale, k.y0 = double(c.y) * scale;
          k.x1 = double(c.x2) * scale, k.y1 = double(c.y2) * scale;
          k.from = c.primary_color, k.to = c.secondary_color;
          const int64_t inset = int64_t(std::ceil(double(radius + 2) * scale));
          const int64_t x0 = int64_t(std::ceil(double(c.x) * scale)) + inset;
          const int64_t x1 = int64_t(double(c.x + c.width) * scale) - inset;
          const int64_t y0 = int64_t(std::ceil(double(c.y) * scale)) + inset;
          const int64_t y1 = int64_t(double(c.y + c.height) * scale) - inset;
          Target t(threads, scale, gradient_cache_max_bytes);
          for (int64_t spot : {-1, 40, 95}) {
            std::vector<Command> scene{c};
            if (spot >= 0) scene.push_back(gradient_scene(0, spot).back());  // damages a small box
            t.draw(scene, spot < 0);
            if (spot >= 0) scene.pop_back(), t.draw(scene, false);  // and restores it
            int64_t wrong = 0;
            for (int64_t y = y0; y < y1; ++y)
              for (int64_t x = x0; x < x1; ++x) wrong += t.surface->pixels[y * t.surface->w + x] != reference_pixel(k, x, y);
            EXPECT_EQ(wrong, 0) << "after the spot at " << spot;
          }
          for (const auto& [key, entry] : t.cache().images)
            EXPECT_LE(std::min(key.bx1 - key.bx0, key.by1 - key.by0), 64) << "kept whole";
        }
      }
    }
  }
}

// The shortcuts inside the pixel loop (rows and pixels mirrored about a
// radial gradient's centre, rows repeated along an axis) give exactly the
// bytes of computing every pixel, whole or in bands of rows, for centres on, between and off pixel
// centres and boxes that hold the centre, cut through it or miss it.
TEST(Gradient_Image, ShortcutsGiveTheBytesOfComputingEveryPixel) {
  const double centres[] = {0, 0.5, 1, 20, 20.5, 33.3, 47.25, -7.5, 1e6 + 0.5};
  const double radii[] = {0, 0.4, 9.5, 41.7, 200};
  const struct {
    int64_t x0, y0, x1, y1;
  } boxes[] = {{-30, -30, 70, 70}, {10, 5, 61, 48}, {21, 0, 22, 100}, {100, 100, 140, 120}};
  int64_t checked = 0;
  for (bool linear : {false, true}) {
    for (double cx : centres) {
      for (double cy : centres) {
        for (double r : radii) {
          for (const auto& b : boxes) {
            Gradient_Key k;
            k.linear = linear;
            k.x0 = cx, k.y0 = cy, k.r = r;
            k.x1 = linear ? cx + (r < 1 ? 0 : r) : cx, k.y1 = linear ? cy + (r > 100 ? 0 : r * 0.5) : cy;
            k.from = 0xff10e080, k.to = 0x40ff2000;
            const double shift = cx > 1000 ? 1e6 : 0;
            k.bx0 = b.x0 + int64_t(shift), k.bx1 = b.x1 + int64_t(shift), k.by0 = b.y0, k.by1 = b.y1;
            Gradient_Image image, banded;
            ASSERT_TRUE(gradient_image(k, image));
            // Computed band by band, as the rendering threads share the work.
            ASSERT_TRUE(gradient_image(k, banded));
            std::fill(banded.pixels.begin(), banded.pixels.end(), 0u);
            for (int64_t row = 0; row < banded.height; row += 7) {
              gradient_rows(k, banded, row, std::min(banded.height, row + 7));
            }
            ASSERT_TRUE(banded.pixels == image.pixels);
            for (int64_t y = k.by0; y < k.by1; ++y) {
              for (int64_t x = k.bx0; x < k.bx1; ++x) {
                const uint32_t got = image.pixels[size_t((y - k.by0) * image.width + (x - k.bx0))];
                ASSERT_EQ(got, reference_pixel(k, x, y))
                    << (linear ? "linear" : "radial") << " centre " << cx << "," << cy << " r " << r << " at " << x
                    << "," << y;
                ++checked;
              }
            }
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 0);
}

// Where a plain square root of the summed squares comes out above hypot, a
// radius of twice hypot's distance puts that pixel's alpha exactly on a
// rounding boundary (half way from opaque to clear): the image still has
// hypot's byte there, whole and in bands.
TEST(Gradient_Image, RadialPixelsOnARoundingBoundaryHaveHypotsBytes) {
  int64_t checked = 0;
  for (double cx : {0.3, 7.1, 1000.0 / 3}) {
    for (int64_t dy = 1; dy < 40 && checked < 12; ++dy) {
      for (int64_t dx = 1; dx < 40; ++dx) {
        const double vx = double(dx) + 0.5 - cx, vy = double(dy) + 0.5 - 0.7;
        if (!(std::sqrt(vx * vx + vy * vy) > std::hypot(vx, vy))) continue;
        Gradient_Key k;
        k.x0 = cx, k.y0 = 0.7, k.r = 2 * std::hypot(vx, vy);
        k.from = 0xff000000, k.to = 0x00000000;
        k.bx0 = dx - 20, k.bx1 = dx + 20, k.by0 = dy - 3, k.by1 = dy + 5;
        Gradient_Image image;
        ASSERT_TRUE(gradient_image(k, image));
        const uint32_t got = image.pixels[size_t((dy - k.by0) * image.width + (dx - k.bx0))];
        EXPECT_EQ(got, reference_pixel(k, dx, dy)) << "centre " << cx << " at " << dx << "," << dy;
        EXPECT_EQ(got >> 24, 128u);
        ++checked;
        break;
      }
    }
  }
  EXPECT_GT(checked, 0) << "no pixel whose square root differs from hypot";
}

// An image of megabytes, whose pixels come from large pages rather than the
// heap, holds the bytes of every pixel computed alone, first to last.
TEST(Gradient_Image, AnImageOfMegabytesHasEveryPixel) {
  Gradient_Key k;
  k.x0 = 700.25, k.y0 = -100.5, k.r = 900;
  k.from = 0xc0ff8040, k.to = 0x00ff8040;
  k.bx0 = -3, k.by0 = 2, k.bx1 = 1197, k.by1 = 1002;  // 1200 x 1000 pixels, 4.8 MB
  ASSERT_GE(size_t(k.bx1 - k.bx0) * size_t(k.by1 - k.by0) * 4, large_buffer_bytes);
  Gradient_Image image;
  ASSERT_TRUE(gradient_image(k, image));
  int64_t wrong = 0;
  for (int64_t y = k.by0; y < k.by1; y += 7)
    for (int64_t x = k.bx0; x < k.bx1; x += 5)
      wrong += image.pixels[size_t((y - k.by0) * image.width + (x - k.bx0))] != reference_pixel(k, x, y);
  const int64_t last_x = k.bx1 - 1, last_y = k.by1 - 1;
  wrong += image.pixels.back() != reference_pixel(k, last_x, last_y);
  EXPECT_EQ(wrong, 0);
}

// A key moves to the origin only when every point moves exactly; otherwise
// it stays as it was, absolute, with no move.
TEST(Gradient_Key, MovesToTheOriginOnlyWhenEveryPointMovesExactly) {
  const double huge = double(int64_t(1) << 40);
  struct Case {
    const char* name;
    double x0, y0, x1;
    int64_t bx0, by0;
    bool moves;
    double moved_x0, moved_y0, moved_x1;
  } cases[] = {
      {"whole pixels", 30, 12, 90, 20, 10, true, 10, 2, 70},
      {"a fraction kept", 1815.25, 744.5, 2493.125, 1814, 743, true, 1.25, 1.5, 679.125},
      {"points left of and above the box", 3.75, -40.25, 9, 8, -2, true, -4.25, -38.25, 1},
      {"a fraction lost far from the box", 0.1, 0, 0, int64_t(huge), 0, false, 0, 0, 0},
      {"a point not finite", INFINITY, 0, 0, 4, 0, false, 0, 0, 0},
      {"a point not a number", 0, NAN, 0, 4, 4, false, 0, 0, 0},
      {"a box beyond exact whole numbers", 0, 0, 0, int64_t(1) << 60, 0, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gradient_Key k;
    k.linear = true;
    k.x0 = c.x0, k.y0 = c.y0, k.x1 = c.x1, k.y1 = c.y0;
    k.from = 0xff102030, k.to = 0x00405060;
    k.bx0 = c.bx0, k.by0 = c.by0, k.bx1 = c.bx0 + 50, k.by1 = c.by0 + 30;
    const Gradient_Key before = k;
    int64_t ox = -1, oy = -1;
    EXPECT_EQ(gradient_key_at_origin(k, ox, oy), c.moves);
    if (!c.moves) {
      EXPECT_TRUE(k == before);
      EXPECT_EQ(ox, 0);
      EXPECT_EQ(oy, 0);
      continue;
    }
    EXPECT_EQ(ox, c.bx0);
    EXPECT_EQ(oy, c.by0);
    EXPECT_EQ(k.x0, c.moved_x0);
    EXPECT_EQ(k.y0, c.moved_y0);
    EXPECT_EQ(k.x1, c.moved_x1);
    EXPECT_EQ(k.bx0, 0);
    EXPECT_EQ(k.by0, 0);
    EXPECT_EQ(k.bx1, 50);
    EXPECT_EQ(k.by1, 30);
  }
}

// The same gradients drawn at many places: copies moved by whole device
// pixels share one image each, wherever they are drawn and however far they
// move in later frames, while a copy moved by a fraction of a pixel has its
// own; every frame has the bytes of gradients computed afresh.
TEST(Gradient_Cache, WholePixelMovesShareAnImageAndFractionsKeepTheirOwn) {
  auto scene = [](int64_t dx, int64_t dy) {
    std::vector<Command> out;
    for (int64_t i = 0; i < 4; ++i) {
      const int64_t x = 4 + 41 * i + dx, y = 3 + 17 * i + dy;
      Command glow = gradient(Command_Kind::Radial_Gradient, x, y, 36, 30, 0xc0ffcc00, 0x00ffcc00);
      glow.radius = 6;  // through a mask
      glow.line_start = {float(x) + 11.375f, float(y) + 9.625f};
      glow.line_width = 23.5f;
      // A radial gradient has no second point: whatever the command holds
      // there, as a card's glow left it, keeps no copy from sharing.
      glow.x2 = 500 - 7 * i, glow.y2 = -300 + 11 * i;
      out.push_back(glow);
      Command band = gradient(Command_Kind::Linear_Gradient, x, y + 40, 30, 12, 0xff2040ff, 0xffff4020);
      band.y2 = y + 44;
      out.push_back(band);
    }
    Command off = out[0];  // the first glow with its centre a fraction of a pixel aside
    off.y += 70, off.line_start.y += 70;
    off.line_start.x += 0.375f;
    out.push_back(off);
    return out;
  };
  auto glows = [](const Gradient_Cache& cache) {
    int64_t n = 0;
    for (const auto& [key, entry] : cache.images) n += key.from == 0xc0ffcc00 ? 1 : 0;
    return n;
  };
  for (float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    Target fresh(0, scale, 0);
    Target cached(3, scale, gradient_cache_max_bytes);
    const struct {
      int64_t dx, dy;
      bool full;
    } steps[] = {{0, 0, true}, {3, 7, true}, {-2, 5, false}, {9, -1, true}};
    size_t entries = 0;
    for (size_t n = 0; n < std::size(steps); ++n) {
      const std::vector<Command> commands = scene(steps[n].dx, steps[n].dy);
      fresh.draw(commands, true);
      cached.draw(commands, steps[n].full);
      EXPECT_EQ(differing_pixels(*cached.surface, *fresh.surface), 0) << "frame " << n;
      EXPECT_EQ(glows(cached.cache()), 2) << "frame " << n << ": one for the whole-pixel copies, one for the fraction";
      if (n == 0) entries = cached.cache().images.size();
      EXPECT_EQ(cached.cache().images.size(), entries) << "frame " << n << " made images for moved copies";
    }
  }
}

}  // namespace
}  // namespace renderer
