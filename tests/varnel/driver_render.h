#pragma once
// The headless driver's last pass painted into a surface at a scale, for
// comparing with reference pictures.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "driver.h"
#include "renderer/surface.h"

namespace varnel_test {

inline std::unique_ptr<renderer::Surface> render(ui_test::Driver& d, float scale) {
  renderer::set_scale(&d.renderer, scale);
  const ui::Rect v = d.viewport;
  auto surface = renderer::surface_create(int64_t(std::ceil(double(v.r - v.l) * scale)),
                                          int64_t(std::ceil(double(v.b - v.t) * scale)));
  renderer::begin(&d.renderer, &d.frame, surface.get());
  ui::context_paint(&d.ctx, &d.frame);
  EXPECT_TRUE(renderer::end(&d.renderer, &d.frame));
  d.renderer.target_hash = 0;
  return surface;
}

}  // namespace varnel_test
