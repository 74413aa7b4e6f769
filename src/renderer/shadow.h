// Soft drop shadows: cached nine-part images of blurred rounded boxes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace renderer {

struct Context;
struct Command;

struct Shadow_Layer_Key {
  int64_t box = 0;    // box-blur radius in device pixels
  int64_t drop = 0;   // device pixels
  uint32_t color = 0;
  bool operator==(const Shadow_Layer_Key&) const = default;
};

struct Shadow_Key {
  int64_t width = 0, height = 0;
  float radius = 0;
  Shadow_Layer_Key layers[2];
  bool operator==(const Shadow_Key&) const = default;
};

struct Shadow_Image {
  Shadow_Key key;
  std::vector<uint32_t> pixels;  // premultiplied, row-major, no padding
  int64_t width = 0, height = 0;
  int64_t margin[4] = {0, 0, 0, 0};  // left, right, top, bottom
  int64_t used = 0;                  // frame number of the last use
};

inline constexpr int64_t shadow_max_bytes = 16 * 1024 * 1024;
inline constexpr size_t shadow_max_images = 48;

// Box-blur radius of one layer in device pixels.
int64_t shadow_box_radius(float blur, float scale);
// How far a layer reaches beyond its box, in whole logical pixels.
int64_t shadow_extent(float blur, float scale);

// One horizontal or vertical part of the nine-part geometry.
struct Shadow_Part {
  int64_t src_start = 0, src_end = 0;
  int64_t dst_start = 0, dst_end = 0;
  bool stretched = false;
};

// The device-pixel layout of one shadow command: its key, box and the parts.
struct Shadow_Plan {
  bool drawable = false;
  Shadow_Key key;
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int64_t dw = 0, dh = 0;
  double r = 0;
  int64_t side = 0, top = 0, bottom = 0;
  Shadow_Image* image = nullptr;
  Shadow_Part horizontal[3];
  int horizontal_count = 0;
  Shadow_Part vertical[3];
  int vertical_count = 0;
};

// Computes the key and margins of a shadow command at a scale.
Shadow_Plan shadow_plan(const Command& command, float scale);
// Finds the plan's image in the cache or rasterises it, then lays out the parts.
bool shadow_plan_image(Context& ctx, Shadow_Plan& plan);

// Lays out the nine parts once the plan's image is drawn (margins trimmed).
void shadow_plan_layout(Shadow_Plan& plan);

// Finds or builds the cached image for a key (nil when it cannot be made).
Shadow_Image* shadow_image(Context& ctx, const Shadow_Key& key, int64_t side, int64_t top, int64_t bottom);
// The same in two steps, so that new images can be drawn on the rendering
// threads: finds the image or adds an empty one (`fresh`), making room first;
// `shadow_image_draw` then rasterises and trims a fresh image (touching
// nothing else) and `shadow_image_count_trim` settles the cache's byte count.
Shadow_Image* shadow_image_find(Context& ctx, const Shadow_Key& key, int64_t side, int64_t top, int64_t bottom,
                                bool& fresh);
void shadow_image_draw(Shadow_Image& image);
void shadow_image_finish(Context& ctx, Shadow_Image& image);
void shadow_image_count_trim(Context& ctx, int64_t bytes_before, const Shadow_Image& image);
void shadow_rasterize(Shadow_Image& image);
void shadow_trim(Shadow_Image& image);
bool shadow_rows_empty(const Shadow_Image& image, int64_t first_column, int64_t first_row, int64_t columns,
                       int64_t rows);
void box_blur_line(float* line, int64_t n, int64_t stride, float* scratch, int64_t k);
void shadow_image_free(Shadow_Image* image);
void shadow_cache_clear(Context& ctx);

}  // namespace renderer
