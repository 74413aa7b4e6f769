/*
 * Plans, caches and rasterises soft rounded-box shadows that are drawn as nine-part images.
 * shadow_plan turns a command into a device-pixel box, a corner radius, blur margins and a key
 * whose size is capped, so one small image can serve any larger box. shadow_plan_image then
 * fetches or builds the cached image, and shadow_plan_layout maps the image's columns and rows
 * onto the box, stretching one middle column and one middle row. The cache in the context is
 * bounded by image count and by bytes, and ctx.shadow_bytes follows each image's pixel size,
 * including the shrink after trimming.
 */
#include "renderer/shadow.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "renderer/renderer.h"

namespace renderer {

// A zero, negative or NaN product gives 0. Anything else is clamped to 1..128, so even a tiny blur
// blurs by one pixel. Example: blur 4, scale 2 gives b = 4, and sqrt(16.25) - 0.5 = 3.53, which
// rounds to 4.
int64_t shadow_box_radius(float blur, float scale) {
  const double b = double(blur) * double(scale) / 2;
  if (!(b > 0)) return 0;
  const int64_t k = round_half_away(std::sqrt(b * b + 0.25) - 0.5);
  return std::clamp<int64_t>(k, 1, 128);
}

int64_t shadow_extent(float blur, float scale) {
  if (!(double(blur) * double(scale) > 0)) return 0;
  // Three box passes spread coverage by 3k device pixels, converted back to logical pixels and
  // rounded up. Example: k = 4 at scale 2 gives ceil(12 / 2) = 6.
  return int64_t(std::ceil(double(3 * shadow_box_radius(blur, scale)) / double(scale)));
}

Shadow_Plan shadow_plan(const Command& c, float scale) {
  Shadow_Plan p;
  const double s = scale;
  // Each edge is rounded on its own, so boxes that share a logical edge also share a device edge.
  p.x0 = round_half_away(double(c.x) * s);
  p.x1 = round_half_away(double(c.x + c.width) * s);
  p.y0 = round_half_away(double(c.y) * s);
  p.y1 = round_half_away(double(c.y + c.height) * s);
  // An empty or inverted box still gets one pixel, so later divisions and splits never see zero.
  p.dw = std::max<int64_t>(1, p.x1 - p.x0);
  p.dh = std::max<int64_t>(1, p.y1 - p.y0);
  const double half = double(std::min(p.dw, p.dh)) * 0.5;
  const double by_radius = double(c.radius) * s;
  // The radius never exceeds half the shorter side. A NaN radius falls back to that half.
  p.r = std::isnan(by_radius) ? half : std::min(half, by_radius);
  // The radius rounded up as an integer, bounded so the conversion stays within int64_t.
  const int64_t cr = p.r < 1e15 ? int64_t(std::ceil(p.r)) : int64_t(1e15);
  Shadow_Layer_Key layers[2];
  // Layer 0 takes its blur from line_width and its drop from y2. Layer 1 uses font_size and x2,
  // and only when the secondary colour has some alpha; otherwise it stays zeroed, so such keys
  // compare equal.
  layers[0] = {shadow_box_radius(c.line_width, scale), round_half_away(double(c.y2) * s), c.primary_color};
  if ((c.secondary_color >> 24) >= 1) {
    layers[1] = {shadow_box_radius(c.font_size, scale), round_half_away(double(c.x2) * s), c.secondary_color};
  }
  // Transparent layers add no margin. The drop moves blur from top to bottom. Example: box 4 and
  // drop 5 give side 12, top 7 and bottom 17.
  for (const Shadow_Layer_Key& l : layers) {
    if ((l.color >> 24) < 1) continue;
    p.side = std::max(p.side, 3 * l.box);
    p.top = std::max(p.top, std::max<int64_t>(0, 3 * l.box - l.drop));
    p.bottom = std::max(p.bottom, std::max<int64_t>(0, 3 * l.box + l.drop));
  }
  // Boxes beyond any surface are not drawn (and would overflow the sums below).
  constexpr int64_t limit = int64_t(1) << 40;
  // Such a plan stays undrawable (drawable false).
  if (p.dw > limit || p.dh > limit || p.x0 < -limit || p.x0 > limit || p.y0 < -limit || p.y0 > limit) return p;
  // Two corners plus one column to stretch. Example: side 12 and cr 8 give at most 41, and any
  // wider box reuses that key.
  p.key.width = std::min(p.dw, 2 * (p.side + cr) + 1);
  p.key.height = std::min(p.dh, p.top + p.bottom + 2 * cr + 1);
  p.key.radius = float(p.r);
  p.key.layers[0] = layers[0];
  p.key.layers[1] = layers[1];
  p.drawable = true;
  return p;
}

// Returns false when the plan is undrawable or no image could be made. Only then are the parts
// left unset.
bool shadow_plan_image(Context& ctx, Shadow_Plan& p) {
  if (!p.drawable) return false;
  p.image = shadow_image(ctx, p.key, p.side, p.top, p.bottom);
  if (!p.image) return false;
  shadow_plan_layout(p);
  return true;
}

void shadow_plan_layout(Shadow_Plan& p) {
  const Shadow_Image& img = *p.image;
  const int64_t cr = int64_t(std::ceil(p.r));
  // These are the margins after trimming, so they can be smaller than side, top or bottom.
  const int64_t ml = img.margin[0], mr = img.margin[1], mt = img.margin[2], mb = img.margin[3];
  // When the box is no wider than the key, the whole image covers the box plus its margins in one
  // part.
  if (p.dw <= 2 * (p.side + cr) + 1) {
    p.horizontal[0] = {0, img.width, p.x0 - ml, p.x0 + p.dw + mr, false};
    p.horizontal_count = 1;
  } else {
    // The image column just after the left margin, side and corner is the only one stretched over
    // the box's middle.
    const int64_t split = ml + p.side + cr;
    p.horizontal[0] = {0, split, p.x0 - ml, p.x0 + p.side + cr, false};
    p.horizontal[1] = {split, split + 1, p.x0 + p.side + cr, p.x0 + p.dw - p.side - cr, true};
    p.horizontal[2] = {split + 1, img.width, p.x0 + p.dw - p.side - cr, p.x0 + p.dw + mr, false};
    p.horizontal_count = 3;
  }
  if (p.dh <= p.top + p.bottom + 2 * cr + 1) {
    p.vertical[0] = {0, img.height, p.y0 - mt, p.y0 + p.dh + mb, false};
    p.vertical_count = 1;
  } else {
    const int64_t split = mt + p.bottom + cr;
    p.vertical[0] = {0, split, p.y0 - mt, p.y0 + p.bottom + cr, false};
    p.vertical[1] = {split, split + 1, p.y0 + p.bottom + cr, p.y0 + p.dh - p.top - cr, true};
    p.vertical[2] = {split + 1, img.height, p.y0 + p.dh - p.top - cr, p.y0 + p.dh + mb, false};
    p.vertical_count = 3;
  }
}

void shadow_image_free(Shadow_Image* image) { delete image; }

// The byte count is reset together with the cache, so the two stay in step.
void shadow_cache_clear(Context& ctx) {
  ctx.shadows.clear();
  ctx.shadow_bytes = 0;
}

// A cached image is returned as it is. A fresh one is rasterised and trimmed at once, on the
// calling thread.
Shadow_Image* shadow_image(Context& ctx, const Shadow_Key& key, int64_t side, int64_t top, int64_t bottom) {
  bool fresh = false;
  Shadow_Image* image = shadow_image_find(ctx, key, side, top, bottom, fresh);
  if (image && fresh) shadow_image_finish(ctx, *image);
  return image;
}

Shadow_Image* shadow_image_find(Context& ctx, const Shadow_Key& key, int64_t side, int64_t top, int64_t bottom,
                                bool& fresh) {
  fresh = false;
  // A hit is linear in the cache size and marks the image as used in this frame.
  for (auto& cached : ctx.shadows) {
    if (cached->key == key) {
      cached->used = ctx.frame;
      return cached.get();
    }
  }
  const int64_t W = key.width + 2 * side, H = top + key.height + bottom;
  // Each factor is bounded before the product, so W * H cannot overflow.
  if (W <= 0 || H <= 0 || W > shadow_max_bytes / 4 || H > shadow_max_bytes / 4 || W * H > shadow_max_bytes / 4) {
    return nullptr;  // over 16 MiB: not drawn
  }
  const int64_t bytes = W * H * 4;
  // With an empty cache the byte limit is not applied; the size check above already bounds a
  // single image.
  while (ctx.shadows.size() >= shadow_max_images ||
         (!ctx.shadows.empty() && ctx.shadow_bytes + bytes > shadow_max_bytes)) {
    // Never an image drawn in this frame: the rendering threads may still read it.
    size_t victim = ctx.shadows.size();
    for (size_t i = 0; i < ctx.shadows.size(); ++i) {
      if (ctx.shadows[i]->used >= ctx.frame) continue;
      if (victim == ctx.shadows.size() || ctx.shadows[i]->used < ctx.shadows[victim]->used) victim = i;
    }
    // When every image was used in this frame, eviction stops and the new image is added beyond
    // the limits.
    if (victim == ctx.shadows.size()) break;
    ctx.shadow_bytes -= ctx.shadows[victim]->width * ctx.shadows[victim]->height * 4;
    // Swap-and-pop, so cache order is not kept.
    ctx.shadows[victim] = std::move(ctx.shadows.back());
    ctx.shadows.pop_back();
  }
  auto image = std::unique_ptr<Shadow_Image>(new (std::nothrow) Shadow_Image);
  if (!image) return nullptr;
  image->key = key;
  image->used = ctx.frame;
  image->width = W;
  image->height = H;
  image->margin[0] = image->margin[1] = side;
  image->margin[2] = top;
  image->margin[3] = bottom;
  try {
    image->pixels.assign(size_t(W * H), 0);
  } catch (const std::bad_alloc&) {
    return nullptr;  // the shadow is skipped
  }
  // Counted at full size until it is trimmed.
  ctx.shadow_bytes += bytes;
  ctx.shadows.push_back(std::move(image));
  fresh = true;
  return ctx.shadows.back().get();
}

void shadow_image_draw(Shadow_Image& image) {
  shadow_rasterize(image);
  shadow_trim(image);
}

void shadow_image_finish(Context& ctx, Shadow_Image& image) {
  // Measured before the trim, so the amount settled afterwards is zero or negative.
  const int64_t before = image.width * image.height * 4;
  shadow_image_draw(image);
  shadow_image_count_trim(ctx, before, image);
}

void shadow_image_count_trim(Context& ctx, int64_t bytes_before, const Shadow_Image& image) {
  ctx.shadow_bytes += image.width * image.height * 4 - bytes_before;
}

// A running-sum blur over n samples at a stride. The samples are copied to scratch first, so reads
// see unblurred values. Samples past either end count as zero while the divisor stays 2k + 1, so
// the ends fade. Example: 1, 1, 1 with k = 1 gives 2/3, 1, 2/3.
void box_blur_line(float* line, int64_t n, int64_t stride, float* scratch, int64_t k) {
  for (int64_t i = 0; i < n; ++i) scratch[i] = line[i * stride];
  const float divisor = float(2 * k + 1);
  float sum = 0;
  // The window for the first output covers samples 0..k, cut short by n.
  for (int64_t i = 0; i <= std::min(k, n - 1); ++i) sum += scratch[i];
  for (int64_t j = 0; j < n; ++j) {
    line[j * stride] = sum / divisor;
    const int64_t enter = j + k + 1, leave = j - k;
    if (enter < n) sum += scratch[enter];
    if (leave >= 0) sum -= scratch[leave];
  }
}

void shadow_rasterize(Shadow_Image& image) {
  const int64_t W = image.width, H = image.height;
  std::vector<float> coverage(size_t(W * H));
  std::vector<float> scratch(size_t(std::max(W, H)));
  const double hw = double(image.key.width) * 0.5, hh = double(image.key.height) * 0.5;
  // The corner radius is capped at half of each side, as the signed distance below requires.
  const double rr = std::min({double(image.key.radius), hw, hh});
  const double left = double(image.margin[0]), top = double(image.margin[2]);
  for (const Shadow_Layer_Key& layer : image.key.layers) {
    const uint32_t alpha = layer.color >> 24;
    if (alpha == 0) continue;
    // The box's centre inside the image, shifted down by the layer's drop.
    const double cx = left + hw, cy = top + double(layer.drop) + hh;
    for (int64_t py = 0; py < H; ++py) {
      for (int64_t px = 0; px < W; ++px) {
        const double dx = std::abs(double(px) + 0.5 - cx), dy = std::abs(double(py) + 0.5 - cy);
        const double qx = dx - hw + rr, qy = dy - hh + rr;
        const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
        // Signed distance to the rounded box: negative inside, positive outside.
        const double distance = std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - rr;
        // A pixel centred on the edge (distance 0) gets coverage 0.5.
        coverage[size_t(py * W + px)] = float(std::clamp(0.5 - distance, 0.0, 1.0));
      }
    }
    const int64_t k = layer.box;
    if (k > 0) {
      // Three box passes per axis approximate a Gaussian blur.
      for (int pass = 0; pass < 3; ++pass) {
        for (int64_t y = 0; y < H; ++y) box_blur_line(&coverage[size_t(y * W)], W, 1, scratch.data(), k);
      }
      for (int pass = 0; pass < 3; ++pass) {
        for (int64_t x = 0; x < W; ++x) box_blur_line(&coverage[size_t(x)], H, W, scratch.data(), k);
      }
    }
    const float color_alpha = float(alpha) / 255.0f;
    // The first channel is alpha, blended toward 255. Blending colour bytes by coverage times
    // alpha leaves premultiplied pixels. Layer 1 is drawn over layer 0.
    const float channel[4] = {255.0f, float((layer.color >> 16) & 0xFF), float((layer.color >> 8) & 0xFF),
                              float(layer.color & 0xFF)};
    for (int64_t i = 0; i < W * H; ++i) {
      const float a = coverage[size_t(i)] * color_alpha;
      uint32_t old = image.pixels[size_t(i)];
      uint32_t out = 0;
      for (int c = 0; c < 4; ++c) {
        const int shift = 24 - 8 * c;
        const float prior = float((old >> shift) & 0xFF);
        const float v = (1.0f - a) * prior + a * channel[c] + 0.5f;
        // The 0.5 rounds to nearest, and the min keeps the byte within 255.
        const uint32_t byte = std::min<uint32_t>(255, uint32_t(v));
        out |= byte << shift;
      }
      image.pixels[size_t(i)] = out;
    }
  }
}

bool shadow_rows_empty(const Shadow_Image& image, int64_t first_column, int64_t first_row, int64_t columns,
                       int64_t rows) {
  for (int64_t y = first_row; y < first_row + rows; ++y) {
    for (int64_t x = first_column; x < first_column + columns; ++x) {
      // True only when every pixel in the rectangle is zero.
      if (image.pixels[size_t(y * image.width + x)] != 0) return false;
    }
  }
  return true;
}

// Whole empty columns and rows are cut only from within each margin, never from the box itself.
void shadow_trim(Shadow_Image& image) {
  const int64_t W = image.width, H = image.height;
  int64_t left = 0, right = 0, top = 0, bottom = 0;
  while (left < image.margin[0] && shadow_rows_empty(image, left, 0, 1, H)) ++left;
  while (right < image.margin[1] && shadow_rows_empty(image, W - 1 - right, 0, 1, H)) ++right;
  while (top < image.margin[2] && shadow_rows_empty(image, 0, top, W, 1)) ++top;
  while (bottom < image.margin[3] && shadow_rows_empty(image, 0, H - 1 - bottom, W, 1)) ++bottom;
  // Nothing to trim: the pixels stay as they are.
  if (left == 0 && right == 0 && top == 0 && bottom == 0) return;
  const int64_t nw = W - left - right, nh = H - top - bottom;
  std::vector<uint32_t> trimmed(size_t(std::max<int64_t>(nw, 0) * std::max<int64_t>(nh, 0)));
  for (int64_t y = 0; y < nh; ++y) {
    for (int64_t x = 0; x < nw; ++x) trimmed[size_t(y * nw + x)] = image.pixels[size_t((y + top) * W + x + left)];
  }
  image.pixels.swap(trimmed);
  image.width = nw;
  image.height = nh;
  // The margins shrink by what was cut, so layout still finds the box inside the image.
  image.margin[0] -= left;
  image.margin[1] -= right;
  image.margin[2] -= top;
  image.margin[3] -= bottom;
}

}  // namespace renderer
