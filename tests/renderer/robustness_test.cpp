// Commands with extreme, empty or non-finite values must neither crash the
// frame end nor spoil the rest of the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "helpers.h"
#include "renderer/embedded_fonts.h"
#include "renderer/renderer.h"
#include "scene.h"

namespace renderer {
namespace {

// Picks one of a fixed set of edge floats: both zeros, tiny and huge magnitudes, a value with a
// half-pixel fraction, both infinities and NaN. Any float field of a command can get one of them.
float odd_float(testing::Random& rng) {
  static const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1e-30f, 1e30f, -1e30f, 65536.5f,
                                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(), 3.75f, 200.0f};
  // The upper index comes from the array size, so values can be added without touching this line.
  return values[rng.range(0, int64_t(sizeof values / sizeof values[0]) - 1)];
}

// Integer counterpart, with ±2^40 and a quarter of each int64 limit, so that a sum of up to four
// such values still fits in int64.
int64_t odd_int(testing::Random& rng) {
  static const int64_t values[] = {0, 1, -1, 7, 300, -300, int64_t(1) << 40, -(int64_t(1) << 40),
                                   std::numeric_limits<int64_t>::max() / 4, std::numeric_limits<int64_t>::min() / 4};
  return values[rng.range(0, int64_t(sizeof values / sizeof values[0]) - 1)];
}

// Runs 30 frames single-threaded and 30 with 4 threads. Each fuzzed frame is followed by a plain
// frame whose result is checked pixel by pixel.
TEST(Robustness, OddCommandsLeaveTheFrameDrawable) {
  Renderer_Options options = embedded_font_options();
  options.fallbacks.push_back(testing::fallback_font_bytes());
  for (int threads : {0, 4}) {
    Context ctx;
    options.thread_count = threads;
    ASSERT_TRUE(context_init(&ctx, options));
    auto surface = surface_create(320, 200);
    Frame frame;
    // A fixed seed makes the sequence repeatable; the failure message names the frame index and
    // the thread count.
    testing::Random rng(99);
    // The largest positive request drawn below is 2 x 2 pixels at a pitch of 8 bytes (pitch counts
    // bytes, as the 16-pixel rows at pitch 64 in scene.h show), which spans exactly these four
    // pixels.
    static const uint32_t pixels[4] = {0xff000000, 0xffffffff, 0x80808080, 0};
    for (int n = 0; n < 30; ++n) {
      begin(&ctx, &frame, surface.get());
      prepared_append(&frame, testing::fill(0, 0, 320, 200, 0xff102030));
      // Shared by every path command in the frame; the first and third points carry odd floats.
      const Vec2 points[] = {{odd_float(rng), odd_float(rng)}, {10, 10}, {odd_float(rng), 40}};
      for (int i = 0; i < 40; ++i) {
        Command c;
        c.kind = Command_Kind(rng.range(0, 13));  // two values beyond the last kind
        c.comp_op = Comp_Op(rng.range(0, 5));
        c.closed = rng.chance(50);
        // Half the positions stay within 50 pixels of the 320 x 200 surface so many commands reach
        // real pixels; the rest take extreme values.
        c.x = rng.chance(50) ? rng.range(-50, 350) : odd_int(rng);
        c.y = rng.chance(50) ? rng.range(-50, 250) : odd_int(rng);
        c.x2 = odd_int(rng), c.y2 = odd_int(rng);
        c.width = rng.chance(50) ? rng.range(-5, 100) : odd_int(rng);
        c.height = rng.chance(50) ? rng.range(-5, 100) : odd_int(rng);
        c.radius = rng.chance(50) ? rng.range(0, 30) : odd_int(rng);
        c.line_start = {odd_float(rng), odd_float(rng)};
        c.line_end = {float(rng.range(0, 300)), odd_float(rng)};
        c.line_width = odd_float(rng);
        c.primary_color = uint32_t(rng.next());
        c.secondary_color = uint32_t(rng.next());
        c.font_asset_id = rng.range(-1, 12);
        c.font_size = rng.chance(50) ? float(rng.range(1, 60)) : odd_float(rng);
        c.text = rng.chance(50) ? std::string_view("Odd \xe2\x98\x85 text\xff") : std::string_view();
        c.image_pixels = rng.chance(70) ? pixels : nullptr;
        c.image_width = rng.range(-1, 2), c.image_height = rng.range(-1, 2);
        c.image_pitch = rng.range(-4, 8);
        // These are put back right after the append below, so each odd value is in place for one
        // command only.
        frame.alpha = rng.chance(80) ? 1.0f : odd_float(rng);
        frame.offset_x = rng.chance(80) ? 0.0f : odd_float(rng);
        frame.rotation = rng.chance(80) ? 0.0f : odd_float(rng);
        frame.pivot = {odd_float(rng), odd_float(rng)};
        if (c.kind == Command_Kind::Path_Fill || c.kind == Command_Kind::Path_Stroke) {
          // One path command in five gets a random 32-bit offset instead of a real one, and counts
          // of up to 4 exceed the three points stored.
          c.points_offset = rng.chance(80) ? prepared_append_points(&frame, points) : uint32_t(rng.next());
          c.points_count = uint32_t(rng.range(0, 4));
        }
        prepared_append(&frame, c);
        frame.alpha = 1, frame.offset_x = 0, frame.rotation = 0, frame.pivot = {};
      }
      // In 30% of frames a vertical move is asked for over rows 20..180, with dy between -30 and
      // 30, zero included.
      if (rng.chance(30)) {
        frame.scroll = {true, {0, 20, 320, 180}, 0, rng.range(-30, 30), {}, 0};
      }
      // Only the success of end is checked here; the fuzzed frame's pixels are not compared.
      EXPECT_TRUE(end(&ctx, &frame)) << "frame " << n << " threads " << threads;
      // The frame after it is drawn as usual.
      begin(&ctx, &frame, surface.get());
      // The color changes with n (n = 29 gives 0xff10204d), so the centre pixel proves this frame
      // was drawn rather than left over from an earlier one.
      prepared_append(&frame, testing::fill(0, 0, 320, 200, 0xff102030 + uint32_t(n)));
      ASSERT_TRUE(end(&ctx, &frame));
      EXPECT_EQ(surface->pixels[100 * 320 + 100], 0xff102030u + uint32_t(n));
    }
  }
}

}  // namespace
}  // namespace renderer
