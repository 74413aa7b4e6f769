// Comparing a rendered picture with a reviewed reference PNG, with a
// tolerance for anti-aliasing; VARNEL_UPDATE_REFERENCES=1 writes the
// reference anew instead (look at it before keeping it).
#pragma once

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "renderer/surface.h"

namespace reference_image {

inline bool updating() { return std::getenv("VARNEL_UPDATE_REFERENCES") != nullptr; }

// At most one pixel in 200 may differ by more than 24 in a channel, and the
// mean difference per channel stays below 1.
inline void expect_matches(const renderer::Surface& s, const std::string& path) {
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
  int64_t far = 0;
  double total = 0;
  for (int64_t y = 0; y < s.h; ++y) {
    for (int64_t x = 0; x < s.w; ++x) {
      const uint32_t a = s.pixels[y * s.w + x];
      uint32_t b;
      std::memcpy(&b, data + y * stride + x * 4, 4);
      int worst = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const int d = std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff));
        worst = std::max(worst, d);
        total += d;
      }
      if (worst > 24) ++far;
    }
  }
  const int64_t pixels = s.w * s.h;
  EXPECT_LE(far * 200, pixels) << far << " pixels differ by more than 24";
  EXPECT_LT(total / double(pixels * 4), 1.0);
  cairo_surface_destroy(want);
  cairo_surface_destroy(got);
}

}  // namespace reference_image
