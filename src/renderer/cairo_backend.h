// The rasteriser: replays recorded commands through Cairo into the surface,
// on the calling thread or on a pool of rendering threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"

#include "renderer/command.h"
#include "renderer/shadow.h"
#include "renderer/stats.h"
#include "renderer/surface.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_scaled_font cairo_scaled_font_t;
typedef struct _cairo_matrix cairo_matrix_t;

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
  // The font a Cairo context drawing the run looks up, held for the frame
  // (see Held_Fonts); null while the run is not to be drawn through Cairo.
  cairo_scaled_font_t* drawn = nullptr;
  std::vector<Glyph> glyphs;
};

// A glyph of a run in the run's mask (see Glyph_Place), with its image once
// the glyph cache holds it.
struct Placed_Glyph {
  uint64_t key = 0;
  const struct Glyph_Image* image = nullptr;
  int64_t x = 0, y = 0;
};

struct Text_Plan {
  bool oblique = false;
  std::vector<Text_Batch> batches;
  // Every glyph placed from the glyph cache; empty when the run is drawn
  // through Cairo's own glyph drawing instead (a rotated run).
  std::vector<Placed_Glyph> placed;
  bool glyphs_placed = false;
};

// Takes a buffer of megabytes (a glow over the window) from large pages (see
// large_pages_map), and a smaller one from the heap: buffers are made and
// dropped as views scroll, and the heap reuses their memory where a fresh
// mapping would be cleared and a large page would hold a small buffer.
inline constexpr size_t large_buffer_bytes = size_t(4) << 20;
template <typename T>
struct Large_Allocator : std::allocator<T> {
  Large_Allocator() noexcept = default;
  template <typename U>
  Large_Allocator(const Large_Allocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    if (n * sizeof(T) < large_buffer_bytes) return std::allocator<T>::allocate(n);
    if (void* at = large_pages_map(n * sizeof(T))) return static_cast<T*>(at);
    throw std::bad_alloc();
  }
  void deallocate(T* at, size_t n) {
    if (n * sizeof(T) < large_buffer_bytes) std::allocator<T>::deallocate(at, n);
    else large_pages_unmap(at, n * sizeof(T));
  }
};
template <typename T, typename U>
bool operator==(const Large_Allocator<T>&, const Large_Allocator<U>&) { return true; }

// Leaves the elements a vector grows by uninitialised: for pixels that are
// all written before they are read.
template <typename T>
struct Uninitialised_Allocator : Large_Allocator<T> {
  Uninitialised_Allocator() noexcept = default;
  template <typename U>
  Uninitialised_Allocator(const Uninitialised_Allocator<U>&) noexcept {}
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) {
      ::new (static_cast<void*>(at)) U;
    } else {
      ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
  }
};
template <typename T, typename U>
bool operator==(const Uninitialised_Allocator<T>&, const Uninitialised_Allocator<U>&) { return true; }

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
  // Rows [repeat_from, repeat_to) are all the same (a tall rounded rectangle
  // between its corners) and only the first `repeat_rows` of them are held:
  // `bytes` holds rows [0, repeat_from + repeat_rows), then [repeat_to,
  // height). A pane's mask is then a few hundred kilobytes, not megabytes of
  // fresh memory faulted in 4 KB at a time.
  int64_t repeat_from = 0, repeat_to = 0, repeat_rows = 0;
  std::vector<uint8_t, Large_Allocator<uint8_t>> bytes;  // 8-bit coverage
};

// The held rows from row `y` on that are rows y, y + 1, ... of the mask,
// at most `end` - y of them: the first held row and how many.
struct Mask_Rows {
  int64_t held = 0, count = 0;
};
inline Mask_Rows mask_rows(const Shape_Mask& m, int64_t y, int64_t end) {
  if (y < m.repeat_from || m.repeat_to <= m.repeat_from) {
    return {y, std::min(end, m.repeat_to > m.repeat_from ? m.repeat_from + m.repeat_rows : m.height) - y};
  }
  if (y < m.repeat_to) return {m.repeat_from, std::min({end, m.repeat_to, y + m.repeat_rows}) - y};
  return {y - (m.repeat_to - m.repeat_from - m.repeat_rows), std::min(end, m.height) - y};
}

// Whether a command is drawn through a shape mask at this scale.
bool uses_shape_mask(const Command& command);

// A mask as it is asked for: the command moved so that its anchor (its
// origin, first point or line start) lies at (0, 0), and where that anchor
// falls in device pixels. Masks are drawn for the moved command with the
// anchor at (fx, fy), so every command of the same shape at the same fraction
// of a pixel shares one mask, wherever it is and whichever raster draws it.
// A device box relative to a mask's anchor pixel: the part of a shape a
// frame can show.
struct Mask_Clip {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
struct Mask_Request {
  uint64_t key = 0;
  Command canonical;
  std::vector<Vec2> points;
  double fx = 0, fy = 0;
  int64_t anchor_x = 0, anchor_y = 0;  // the whole device pixel of the anchor
  bool text = false;
  // A shape that reaches far beyond the frame (an edge to a card thousands
  // of pixels away) is drawn only where the frame can show it, and its mask
  // is kept for that place alone: the whole of it could be many megabytes.
  bool clipped = false;
  Mask_Clip clip;
};
// `frame` (device pixels) lets a shape far larger than what lies within it be
// clipped to it; without it every mask is whole.
bool mask_request(const Command& command, std::span<const Vec2> points, float scale, Mask_Request& request,
                  const Mask_Clip* frame = nullptr);

// Rasterises the mask of a command's shape, within `clip` when given; false
// when it has none, none of it lies within the clip, or it is too large.
bool shape_mask_make(const Command& command, std::span<const Vec2> points, float scale, double fx, double fy,
                     Shape_Mask& mask, const Mask_Clip* clip = nullptr);

// Glyphs are placed on a grid of this many steps per device pixel across, so
// that the stems of a run stand where shaping put them, not on whole pixels.
inline constexpr int32_t glyph_phases = 4;

// Where a glyph of a run lands in its mask, in device pixels from the mask
// request's anchor pixel: the whole pixel of its origin and the phase (in
// steps of 1/glyph_phases) within that pixel across; down it lands on a whole
// pixel, as the baseline does.
struct Glyph_Place {
  int64_t x = 0, y = 0;
  int32_t phase = 0;
};
Glyph_Place glyph_place(double x, double y);

// One glyph's coverage at one phase, with its origin at pixel (0, 0).
struct Glyph_Image {
  Shape_Mask mask;  // x0, y0 count from the origin
  bool empty = false;  // nothing to draw (a space)
};

// Glyph images kept for the life of the scale, keyed by font, glyph and phase.
// Each font is referenced while images of it are kept.
struct Glyph_Cache {
  absl::flat_hash_map<uint64_t, std::unique_ptr<Glyph_Image>> images;
  absl::flat_hash_set<cairo_scaled_font_t*> fonts;  // referenced
  int64_t bytes = 0;

  Glyph_Cache() = default;
  Glyph_Cache(const Glyph_Cache&) = delete;
  Glyph_Cache& operator=(const Glyph_Cache&) = delete;
  void clear();
  ~Glyph_Cache() { clear(); }
};
inline constexpr int64_t glyph_cache_max_bytes = int64_t(8) << 20;
uint64_t glyph_key(cairo_scaled_font_t* font, uint64_t index, int32_t phase);

// The scaled fonts the rendering threads' Cairo contexts draw with in one
// frame, looked up and referenced on the calling thread before the threads
// start and let go once they are done. A Cairo context does not draw with
// the scaled font it is handed but with one it looks up by that font's face,
// matrices and options merged with its surface's: another object, which
// nothing else holds. Looked up and let go on the rendering threads, its
// last reference can go on one thread while another looks it up again and
// draws with it, and the Cairo this program links then aborts the process
// (its reference count falls to zero before it takes its lock, and it then
// finds the font's glyph cache frozen by the other thread). Held here, every
// font the threads look up stays referenced until they are done; a font whose
// last reference a thread may still let go (one Cairo's list of recent fonts
// drops) is then one that no thread looks up in that frame.
struct Held_Fonts {
  std::vector<cairo_scaled_font_t*> fonts;  // referenced
  cairo_surface_t* probe_surface = nullptr;
  cairo_t* probe = nullptr;  // looks fonts up as the threads' contexts do

  Held_Fonts() = default;
  Held_Fonts(const Held_Fonts&) = delete;
  Held_Fonts& operator=(const Held_Fonts&) = delete;
  void clear();
  ~Held_Fonts() { clear(); }
};

// Holds the font a glyph image of `font` is drawn with; null when it has none.
cairo_scaled_font_t* hold_glyph_font(Held_Fonts& held, cairo_scaled_font_t* font);

// Rasterises one glyph of a drawing font at a phase; the font's transform
// holds the scale (and the slant of a synthetic oblique). `held` is the font
// held for it: a context that draws with another is counted in `unheld`.
bool glyph_image_make(cairo_scaled_font_t* font, uint64_t index, int32_t phase, Glyph_Image& image,
                      cairo_scaled_font_t* held = nullptr, std::atomic<int64_t>* unheld = nullptr);

// Masks kept from frame to frame, by request key.
struct Cached_Mask {
  Shape_Mask mask;
  int64_t used = 0;  // frame number of the last use
};
// A gradient's pixels over a device box, computed from absolute device
// positions: every part of the box has the bytes computing that part alone
// would give. The image is sized uninitialised: gradient_rows writes every
// pixel of its rows, and the window's background gradient is the size of
// the window, which zeroing first would make one thread touch whole, page
// by page, while the others wait for it.
struct Gradient_Image {
  std::vector<uint32_t, Uninitialised_Allocator<uint32_t>> pixels;
  int64_t x0 = 0, y0 = 0, width = 0, height = 0;
};

// Everything a gradient's pixels depend on: its kind and points in device
// pixels (after the command's transform), its colours and the device box.
// Numbers compare by their bits, so equal keys give equal bytes.
struct Gradient_Key {
  bool linear = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, r = 0;
  uint32_t from = 0, to = 0;
  int64_t bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
  bool operator==(const Gradient_Key& other) const;
};
struct Gradient_Key_Hash {
  size_t operator()(const Gradient_Key& key) const;
};

// Gradient images over whole command boxes, kept from frame to frame and
// shared by the rendering threads: each band of rows is computed by the
// first thread to need it (others needing it wait), and every damage region
// takes its part. Bounded in
// bytes; the least recently used go first. Entries are held by reference,
// so one dropped while a thread still draws from it stays until it is done.
struct Cached_Gradient {
  Gradient_Key key;
  std::once_flag made;  // the image sized, its bands still to compute
  std::unique_ptr<std::once_flag[]> bands;  // per band of rows: computed
  Gradient_Image image;
  int64_t used = 0;  // tick of the last use
};
inline constexpr int64_t gradient_cache_max_bytes = int64_t(32) << 20;
inline constexpr int64_t gradient_band_rows = 32;
struct Gradient_Cache {
  std::mutex lock;
  absl::flat_hash_map<Gradient_Key, std::shared_ptr<Cached_Gradient>, Gradient_Key_Hash> images;
  int64_t bytes = 0;
  int64_t tick = 0;
  int64_t max_bytes = gradient_cache_max_bytes;

  // The entry for a key, made (empty, to be computed) when missing; null
  // when its image would not fit within the bound.
  std::shared_ptr<Cached_Gradient> find(const Gradient_Key& key);
};

// The key of a command's gradient over the device box (bx0, by0)-(bx1, by1).
Gradient_Key gradient_key(const Command& command, const cairo_matrix_t& user_to_device, int64_t bx0, int64_t by0,
                          int64_t bx1, int64_t by1);
// Moves a key by whole device pixels so that its box starts at (0, 0), and
// gives the move. A pixel's bytes depend only on its offsets from the
// gradient's points, and those offsets stay the same numbers when every
// point moves exactly: the same gradient over the same box anywhere on the
// device then shares one image (a card's glow wherever the card is drawn,
// a scrolled list's rows). A fraction of a pixel stays in the points, so
// boxes at different fractions keep images of their own. False, with the
// key as it was and no move, when a point would not move exactly.
bool gradient_key_at_origin(Gradient_Key& key, int64_t& origin_x, int64_t& origin_y);
// A box partly off the frame up to this size is keyed whole rather than by
// its part on the frame.
inline constexpr int64_t gradient_whole_box_bytes = int64_t(1) << 20;
// Computes a gradient's pixels over its key's box; false when the box is empty.
bool gradient_image(const Gradient_Key& key, Gradient_Image& out);
// Computes rows [row0, row1) of an image already sized to its key's box.
void gradient_rows(const Gradient_Key& key, Gradient_Image& out, int64_t row0, int64_t row1);

struct Mask_Cache {
  absl::flat_hash_map<uint64_t, std::unique_ptr<Cached_Mask>> masks;
  int64_t bytes = 0;
  Glyph_Cache glyphs;
  Gradient_Cache gradients;
};
inline constexpr int64_t mask_cache_max_bytes = int64_t(32) << 20;

// A mask placed for one command of this frame.
struct Placed_Mask {
  const Shape_Mask* mask = nullptr;
  int64_t x0 = 0, y0 = 0;
};

// Everything the rendering threads read besides the commands: shaped text and
// shadow images, prepared on the calling thread before they start.
struct Raster_Prep {
  std::vector<int32_t> text_index;    // per command, -1 for none
  std::vector<Text_Plan> texts;
  std::vector<int32_t> shadow_index;  // per command, -1 for none
  std::vector<Shadow_Plan> shadows;
  std::vector<Shadow_Image*> fresh_shadows;  // added this frame, not yet drawn
  std::vector<int32_t> image_index;   // per command, -1 for none
  std::vector<Scaled_Image> images;
  std::vector<uint8_t> mask_wanted;   // per command
  std::vector<Placed_Mask> placed;    // per command
  Held_Fonts held;  // the fonts the texts are drawn with on the rendering threads

  void clear();
  ~Raster_Prep();
};

struct Draw_Env {
  const Prepared* prepared = nullptr;
  const Raster_Prep* prep = nullptr;
  float scale = 1;
  Damage_Region area;  // the device pixels this context may touch
  Damage_Region frame;  // the frame's device pixels
  Gradient_Cache* gradients = nullptr;  // none: computed for each area
  // Counts text drawn with a font not held for it; none: not counted.
  std::atomic<int64_t>* unheld_fonts = nullptr;
};

// Whether a command's numbers can be drawn at all: finite, and within the
// range Cairo's fixed-point coordinates hold. Others draw nothing, so that one
// broken command cannot spoil the rest of the frame.
bool command_drawable(const Command& command, std::span<const Vec2> points);

// Shapes the text of a glyph run command into its runs and glyphs; false when
// it draws nothing (no such face, an empty face or an empty text).
bool text_plan_make(Context& ctx, const Command& command, Text_Plan& plan);

// Holds the fonts a Cairo context drawing the plan's runs for `command` looks
// up, and names them in its batches' `drawn`.
void hold_text_fonts(Held_Fonts& held, const Command& command, float scale, Text_Plan& plan);

// Prepares the shadow or image of command `index` for drawing and marks the
// commands that are drawn through a mask.
void prepare_command(Context& ctx, Raster_Prep& prep, const Command& command, size_t index);

// Draws one command into a Cairo context whose transform holds the scale.
// Returns false when the context could not be saved.
bool draw_command(cairo_t* cr, const Draw_Env& env, const Command& command, size_t index);

// Runs tasks 0..count-1 on the rendering threads and waits for them, or runs
// them here when the context has no threads.
void run_tasks(Context& ctx, size_t count, void (*fn)(void*, size_t), void* data);

// Rasterises the frame: every command (full) or the damage regions. Without
// `compose` it makes and keeps what the commands need (shadow images, glyph
// images, masks of shapes and text) and writes no pixel.
Renderer_Result raster_frame(Context& ctx, Frame& frame, bool full, bool compose = true);

}  // namespace renderer
