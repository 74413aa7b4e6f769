/*
 * Tests that ending a frame rasterizes everything on the first frame and skips an identical
 * repeat, and that missing arguments make ending fail. The fixture initializes a context with the
 * embedded fonts. `paint` begins a frame on a surface and appends prepared commands, and `end`
 * must follow it.
 */
#include <gtest/gtest.h>

#include "renderer/embedded_fonts.h"
#include "helpers.h"
#include "renderer/renderer.h"

namespace renderer {
namespace {

using testing::fill;

class Frame_End : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(context_init(&ctx, embedded_font_options())); }
  // Only begins and fills the frame; each test calls `end` itself, so it can check the result.
  void paint(Surface* surface, std::initializer_list<Command> commands) {
    begin(&ctx, &frame, surface);
    for (const Command& c : commands) prepared_append(&frame, c);
  }
  Context ctx;
  Frame frame;
};

TEST_F(Frame_End, FirstFrameIsAFullRasterAndTheSameFrameAgainIsSkipped) {
  auto surface = surface_create(1280, 760);
  paint(surface.get(), {fill(0, 0, 1280, 760, 0xff202020), fill(10, 10, 20, 20, 0xffff0000)});
  ASSERT_TRUE(end(&ctx, &frame));
  EXPECT_EQ(ctx.last_result, Renderer_Result::Success);
  EXPECT_EQ(ctx.last_stats.full_raster_frames, 1);
  EXPECT_EQ(ctx.last_stats.full_raster_reason, Full_Raster_Reason::First_Frame);
  EXPECT_EQ(ctx.last_stats.tile_count, 240);
  EXPECT_EQ(surface->pixels[0], 0xff202020u);
  // Pixel (15,15) lies inside the 20x20 box at (10,10), so the red fill covers the backdrop there.
  EXPECT_EQ(surface->pixels[15 * 1280 + 15], 0xffff0000u);

  paint(surface.get(), {fill(0, 0, 1280, 760, 0xff202020), fill(10, 10, 20, 20, 0xffff0000)});
  ASSERT_TRUE(end(&ctx, &frame));
  // Same commands on the same surface: nothing is redrawn.
  EXPECT_EQ(ctx.last_result, Renderer_Result::No_Changes);
  EXPECT_EQ(ctx.last_stats.skipped_frames, 1);
  EXPECT_EQ(ctx.last_stats.program_commands, 0);
}

TEST_F(Frame_End, NilArgumentsChangeNothing) {
  EXPECT_FALSE(end(nullptr, &frame));
  EXPECT_FALSE(end(&ctx, nullptr));
  // A frame begun without a surface cannot be ended.
  begin(&ctx, &frame, nullptr);
  EXPECT_FALSE(end(&ctx, &frame));
}

}  // namespace
}  // namespace renderer
