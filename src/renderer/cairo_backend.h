// The rasteriser: replays recorded commands through Cairo into the surface,
// on the calling thread or on a pool of rendering threads.
#pragma once

#include <cstdint>
#include <vector>

#include "renderer/command.h"
#include "renderer/shadow.h"
#include "renderer/stats.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_scaled_font cairo_scaled_font_t;

namespace renderer {

struct Context;

// A rectangle in logical pixels whose edges fall on device pixels.
struct Rect_D {
  double x = 0, y = 0, width = 0, height = 0;
};
Rect_D snap_rect(int64_t x, int64_t y, int64_t width, int64_t height, float offset_x, float offset_y, float scale);

struct Glyph {
  uint64_t index = 0;
  double x = 0, y = 0;
};

// One run of a glyph run command, shaped on the calling thread.
struct Text_Batch {
  cairo_scaled_font_t* font = nullptr;  // referenced
  std::vector<Glyph> glyphs;
};

struct Text_Plan {
  bool oblique = false;
  std::vector<Text_Batch> batches;
};

// An image resampled on the calling thread to its size in device pixels, so
// that the threads only copy pixels at whole-pixel positions.
struct Scaled_Image {
  int64_t x0 = 0, y0 = 0, width = 0, height = 0;  // device pixels
  std::vector<uint32_t> pixels;
};

// The coverage of a command's shape (times its alpha), rasterised whole in
// device pixels with no clip: clipping and whole-pixel moves then change no
// byte of it, so every damage region and every thread composes the same pixels.
struct Shape_Mask {
  int64_t x0 = 0, y0 = 0, width = 0, height = 0, stride = 0;  // device pixels
  std::vector<uint8_t> bytes;                                   // 8-bit coverage
};

// Whether a command is drawn through a shape mask at this scale.
bool uses_shape_mask(const Command& command);
// Rasterises the mask of a command's shape; false when it has none or it is too large.
bool shape_mask_make(const Command& command, const Prepared& prepared, float scale, Shape_Mask& mask);

// Everything the rendering threads read besides the commands: shaped text and
// shadow images, prepared on the calling thread before they start.
struct Raster_Prep {
  std::vector<int32_t> text_index;    // per command, -1 for none
  std::vector<Text_Plan> texts;
  std::vector<int32_t> shadow_index;  // per command, -1 for none
  std::vector<Shadow_Plan> shadows;
  std::vector<int32_t> image_index;   // per command, -1 for none
  std::vector<Scaled_Image> images;
  std::vector<int32_t> mask_index;    // per command, -1 for none
  std::vector<Shape_Mask> masks;

  void clear();
  ~Raster_Prep();
};

struct Draw_Env {
  const Prepared* prepared = nullptr;
  const Raster_Prep* prep = nullptr;
  float scale = 1;
  Damage_Region area;  // the device pixels this context may touch
};

// Prepares the text and shadow of command `index` for drawing.
void prepare_command(Context& ctx, Raster_Prep& prep, const Command& command, size_t index);

// Draws one command into a Cairo context whose transform holds the scale.
// Returns false when the context could not be saved.
bool draw_command(cairo_t* cr, const Draw_Env& env, const Command& command, size_t index);

// Rasterises the frame: every command (full) or the damage regions.
Renderer_Result raster_frame(Context& ctx, Frame& frame, bool full);

}  // namespace renderer
