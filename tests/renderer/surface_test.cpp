/*
 * Checks surface creation, prefaulting, large-page buffers and BMP output. Each test works on
 * surfaces or buffers it makes itself. The BMP tests compare bytes against a hand-built header, so
 * field offsets and byte order are fixed here.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "renderer/surface.h"

namespace renderer {
namespace {

// Each side must lie between 1 and 32768.
TEST(SurfaceCreate, RefusesSidesOutsideTheRange) {
  EXPECT_EQ(surface_create(0, 10), nullptr);
  EXPECT_EQ(surface_create(10, 0), nullptr);
  EXPECT_EQ(surface_create(32769, 1), nullptr);
  EXPECT_EQ(surface_create(1, 32769), nullptr);
  auto wide = surface_create(32768, 1);
  ASSERT_NE(wide, nullptr);
  // 32768 pixels x 4 bytes gives the row pitch of 131072.
  EXPECT_EQ(wide->pitch, 131072);
  EXPECT_NE(wide->pixels, nullptr);
}

TEST(SurfaceCreate, StartsTransparentWithConsecutiveGenerations) {
  auto a = surface_create(3, 2);
  auto b = surface_create(3, 2);
  // Generations count up by one with each surface made.
  EXPECT_EQ(b->generation, a->generation + 1);
  for (uint32_t p : a->storage_span()) EXPECT_EQ(p, 0u);
  EXPECT_EQ(a->storage_span().size(), 6u);
  surface_destroy(a);
  // surface_destroy takes the pointer by reference and sets it to null.
  EXPECT_EQ(a, nullptr);
}

// A surface made ahead of its frame has its pages brought in and stays
// transparent, whether it lives on the heap or on pages of its own.
TEST(SurfacePrefault, KeepsEveryPixelTransparentAndTheSurfaceWhole) {
  struct Case {
    int64_t w, h;
  };
  for (const Case c : {Case{1, 1}, Case{64, 64}, Case{1280, 760}, Case{1281, 3}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    auto s = surface_create(c.w, c.h);
    ASSERT_TRUE(s && s->pixels);
    surface_prefault(*s);
    for (uint32_t pixel : s->storage_span()) ASSERT_EQ(pixel, 0u);
    // The cases include sizes off a round width, 1281 x 3, and storage_count still equals width x
    // height.
    EXPECT_EQ(s->storage_count, c.w * c.h);
    s->pixels[c.w * c.h - 1] = 0xFF00FF00u;
    EXPECT_EQ(s->pixels[c.w * c.h - 1], 0xFF00FF00u);
  }
}

// Large-page buffers start on a large-page boundary, cleared and writable
// to their last byte, whatever their size; a size of 0 maps nothing.
TEST(LargePages, MapClearedWritableBuffersOnALargePageBoundary) {
  // The boundary checked is 2 MiB.
  constexpr size_t large_page = size_t(2) << 20;
  EXPECT_EQ(large_pages_map(0), nullptr);
  for (size_t bytes : {size_t(1), size_t(4095), large_pages_min_bytes, large_page - 1, large_page, large_page + 1,
                       large_page + large_page * 3 / 4, size_t(10) << 20}) {
    SCOPED_TRACE(bytes);
    auto* at = static_cast<unsigned char*>(large_pages_map(bytes));
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(at) % large_page, 0u);
    size_t set = 0;
    // Every 997th byte is sampled for zero, which keeps the check quick on the 10 MiB case.
    for (size_t i = 0; i < bytes; i += 997) set += at[i] != 0;
    EXPECT_EQ(set, 0u);
    EXPECT_EQ(at[bytes - 1], 0);
    at[bytes - 1] = 2, at[0] = 1;
    large_pages_advise(at, bytes);  // asking again changes nothing
    EXPECT_EQ(at[0], 1);
    // With one byte, at[0] and at[bytes - 1] are the same byte, so the later write of 1 wins.
    EXPECT_EQ(at[bytes - 1], bytes == 1 ? 1 : 2);
    large_pages_unmap(at, bytes);
  }
}

TEST(SurfaceBmp, HeaderAndRowsOfATwoByOneSurface) {
  auto s = surface_create(2, 1);
  s->pixels[0] = 0x80102030;
  s->pixels[1] = 0xff405060;
  const std::string bmp = surface_bmp_bytes(*s);
  // 62 = 14-byte file header + 40-byte info header + 8 pixel bytes. The height field is -1, so
  // rows run top-down; it is followed by 32 bits per pixel, no compression, and an image size of
  // 8.
  const unsigned char expected[62] = {
      'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
      40, 0, 0, 0, 2, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1, 0, 32, 0, 0, 0, 0, 0, 8, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0x30, 0x20, 0x10, 0x80, 0x60, 0x50, 0x40, 0xff,  // blue, green, red, alpha
  };
  ASSERT_EQ(bmp.size(), 62u);
  for (size_t i = 0; i < 62; ++i) EXPECT_EQ(static_cast<unsigned char>(bmp[i]), expected[i]) << "byte " << i;
}

TEST(SurfaceBmp, RowsAreStoredTopFirst) {
  auto s = surface_create(1, 2);
  s->pixels[0] = 0x01020304;
  s->pixels[1] = 0x05060708;
  const std::string bmp = surface_bmp_bytes(*s);
  EXPECT_EQ(static_cast<unsigned char>(bmp[54]), 0x04);
  EXPECT_EQ(static_cast<unsigned char>(bmp[58]), 0x08);
  // Byte 22 is the low byte of the height field.
  EXPECT_EQ(static_cast<unsigned char>(bmp[22]), 0xfe);  // -2
}

TEST(SurfaceSaveBmp, WritesTheSnapshotSizeAndFailsInAMissingFolder) {
  auto s = surface_create(1280, 760);
  // Unique per process: other test runs may share the temporary folder.
  const std::string path = ::testing::TempDir() + "varnel-renderer-snapshot-" + std::to_string(getpid()) + ".bmp";
  ASSERT_TRUE(surface_save_bmp(*s, path));
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 54 header bytes + 1280 x 760 x 4 pixel bytes = 3891254.
  EXPECT_EQ(bytes.size(), 3891254u);
  std::remove(path.c_str());
  EXPECT_FALSE(surface_save_bmp(*s, ::testing::TempDir() + "no-such-folder/x/varnel-snapshot.bmp"));
}

}  // namespace
}  // namespace renderer
