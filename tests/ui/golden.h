// Rendering a driver's last pass at scale 1 and 2 and comparing each picture
// with its reviewed reference PNG (see reference_image.h).
#pragma once

#include <cmath>
#include <memory>
#include <string>

#include "driver.h"
#include "reference_image.h"
#include "renderer/surface.h"

namespace ui_test {

// Paints the driver's last pass onto a fresh surface at `scale`.
inline std::unique_ptr<renderer::Surface> render(Driver& d, float scale) {
  renderer::set_scale(&d.renderer, scale);
  const ui::Rect v = d.viewport;
  auto surface = renderer::surface_create(int64_t(std::ceil(double(v.r - v.l) * scale)),
                                          int64_t(std::ceil(double(v.b - v.t) * scale)));
  renderer::begin(&d.renderer, &d.frame, surface.get());
  ui::context_paint(&d.ctx, &d.frame);
  EXPECT_TRUE(renderer::end(&d.renderer, &d.frame));
  d.renderer.target_hash = 0;  // the next picture is drawn again
  return surface;
}

inline void expect_reference(Driver& d, const std::string& name) {
  for (float scale : {1.0f, 2.0f})
    reference_image::expect_matches(*render(d, scale), "reference/" + name + "@" + std::to_string(int(scale)) + "x.png");
}

}  // namespace ui_test
