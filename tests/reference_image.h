// Comparing a rendered picture with a reviewed reference PNG;
// VARNEL_UPDATE_REFERENCES=1 writes the reference anew instead (look at it
// before keeping it).
#pragma once

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "renderer/surface.h"
#include "test_paths.h"

namespace reference_image {

inline bool updating() {
  const char* v = std::getenv("VARNEL_UPDATE_REFERENCES");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

// The fonts and libraries are pinned and rendering is bit-exact, so a picture
// matches its reference exactly, but for a handful of pixels that may differ
// by a level or two (a rounding step in a library's blend). One wrong glyph,
// a missing focus ring or a colour a few levels off is far past that.
inline constexpr int max_differing_pixels = 8;
inline constexpr int max_level_difference = 2;

// A reference named relative to the test's own source folder, found from
// there whatever folder the test runs in.
inline std::string source_path(const std::string& relative) {
  if (!relative.empty() && relative.front() != '/') return std::string(VARNEL_TEST_SOURCE_DIR) + "/" + relative;
  return relative;
}

inline void expect_matches(const renderer::Surface& s, const std::string& relative) {
  const std::string path = source_path(relative);
  SCOPED_TRACE(path);
  cairo_surface_t* got = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(s.pixels),
                                                             CAIRO_FORMAT_ARGB32, int(s.w), int(s.h), int(s.pitch));
  if (updating()) {
    EXPECT_EQ(cairo_surface_write_to_png(got, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(got);
    return;
  }
  cairo_surface_t* want = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(want), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_image_surface_get_width(want), s.w);
  ASSERT_EQ(cairo_image_surface_get_height(want), s.h);
  const unsigned char* data = cairo_image_surface_get_data(want);
  const int stride = cairo_image_surface_get_stride(want);
  int64_t differing = 0;
  int worst = 0;
  int64_t first_x = -1, first_y = -1;
  for (int64_t y = 0; y < s.h; ++y) {
    for (int64_t x = 0; x < s.w; ++x) {
      const uint32_t a = s.pixels[y * s.w + x];
      uint32_t b;
      std::memcpy(&b, data + y * stride + x * 4, 4);
      if (a == b) continue;
      if (differing++ == 0) first_x = x, first_y = y;
      for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
    }
  }
  EXPECT_LE(differing, max_differing_pixels) << differing << " pixels differ, the first at " << first_x << ","
                                             << first_y << "; the largest difference is " << worst << " levels";
  EXPECT_LE(worst, max_level_difference) << differing << " pixels differ, the first at " << first_x << ","
                                         << first_y << "; the largest difference is " << worst << " levels";
  cairo_surface_destroy(want);
  cairo_surface_destroy(got);
}

}  // namespace reference_image
