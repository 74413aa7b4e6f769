#include "renderer/cairo_backend.h"

#include <cairo.h>
#include <hb.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "renderer/renderer.h"
#include "renderer/shaping.h"

#if defined(__SANITIZE_THREAD__)
// The one race ThreadSanitizer reports in the rendering threads, and why it is
// benign: Cairo keeps freed clip records (72 bytes, from _cairo_clip_create)
// in a lock-free pool built on atomics in its own, uninstrumented code, so when
// _cairo_clip_copy fills a record another thread gave back, its memcpy looks
// unordered with that thread's. Cairo ships without symbols, so the entry can
// only name the library. It matches only accesses that Cairo's own code made
// through libc: Cairo frames never appear in the stack of the program's own
// accesses, and what Cairo and pixman read and write of the program's memory
// (masks, images, target pixels) is declared as the program's own accesses
// below (`declare_read`, `declare_written`), so races on it are still reported.
// Weak, so that a program with suppressions of its own keeps them.
extern "C" __attribute__((weak)) const char* __tsan_default_suppressions() {
  return "race:libcairo.so.2\n";
}
extern "C" void __tsan_read_range(void* addr, unsigned long size);
extern "C" void __tsan_write_range(void* addr, unsigned long size);
#endif

namespace renderer {

namespace {

constexpr double oblique_skew = -0.2;

// Cairo and pixman are not instrumented: the memory of the program they are
// about to read or have written is declared here as read or written by the
// calling thread, so that ThreadSanitizer checks the pool's sharing of it.
void declare_read([[maybe_unused]] const void* data, [[maybe_unused]] size_t bytes) {
#if defined(__SANITIZE_THREAD__)
  if (data && bytes) __tsan_read_range(const_cast<void*>(data), bytes);
#endif
}

void declare_written([[maybe_unused]] void* data, [[maybe_unused]] size_t bytes) {
#if defined(__SANITIZE_THREAD__)
  if (data && bytes) __tsan_write_range(data, bytes);
#endif
}

bool whole_number(float scale) { return scale == std::trunc(scale); }

void set_color(cairo_t* cr, uint32_t color, double alpha) {
  cairo_set_source_rgba(cr, double((color >> 16) & 0xFF) / 255.0, double((color >> 8) & 0xFF) / 255.0,
                        double(color & 0xFF) / 255.0, double(color >> 24) / 255.0 * alpha);
}

// Global alpha for a copy acts as coverage; for every other operator it
// scales the source's alpha.
bool copy_with_alpha(const Command& c) { return c.comp_op == Comp_Op::Src_Copy && c.alpha < 1; }

double source_alpha(const Command& c) { return c.comp_op == Comp_Op::Src_Copy ? 1.0 : double(c.alpha); }

// Fills the current path with a solid colour.
void fill_solid(cairo_t* cr, const Command& c, uint32_t color) {
  if (copy_with_alpha(c)) {
    set_color(cr, color, 1);
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, c.alpha);
  } else {
    set_color(cr, color, source_alpha(c));
    cairo_fill(cr);
  }
}

// Strokes the current path with a solid colour.
void stroke_solid(cairo_t* cr, const Command& c, uint32_t color) {
  if (copy_with_alpha(c)) {
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, 0, 0, 0, c.alpha);
    cairo_stroke(cr);
    cairo_pattern_t* coverage = cairo_pop_group(cr);
    set_color(cr, color, 1);
    cairo_mask(cr, coverage);
    cairo_pattern_destroy(coverage);
  } else {
    set_color(cr, color, source_alpha(c));
    cairo_stroke(cr);
  }
}

// Fills the current path with a pattern, global alpha applied.
void fill_pattern(cairo_t* cr, const Command& c, cairo_pattern_t* pattern) {
  cairo_set_source(cr, pattern);
  if (c.alpha < 1) {
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, c.alpha);
  } else {
    cairo_fill(cr);
  }
}

void rounded_rect_path(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min({r, w * 0.5, h * 0.5});
  if (!(r > 0)) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  const double pi = 3.14159265358979323846;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -pi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, pi / 2);
  cairo_arc(cr, x + r, y + h - r, r, pi / 2, pi);
  cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

void rect_path(cairo_t* cr, const Command& c, float scale) {
  if (whole_number(scale)) {
    cairo_rectangle(cr, double(c.x), double(c.y), double(c.width), double(c.height));
  } else {
    const Rect_D r = snap_rect(c.x, c.y, c.width, c.height, c.offset_x, c.offset_y, scale);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  }
}

// Rounds half up into 0..255. Truncation is the floor for the positive
// values it is left with, without the library call that std::floor costs
// for each channel of each pixel of a window-sized gradient.
[[gnu::always_inline]] inline uint32_t round_byte(double v) {
  const double w = v + 0.5;
  return w >= 255.0 ? 255u : w > 0.0 ? uint32_t(w) : 0u;
}

// Inlined into the vector loop below, whose lanes each do this.
[[gnu::always_inline]] inline uint32_t premultiply(double a, double r, double g, double b) {
  const double k = a / 255.0;
  return round_byte(a) << 24 | round_byte(r * k) << 16 | round_byte(g * k) << 8 | round_byte(b * k);
}

// Which way a gradient's image repeats: an image of a few columns holds a
// gradient that is the same along each row, one of a few rows one that is
// the same down each column.
enum class Gradient_Repeat : uint8_t { None, Across, Down };

// Sets a part of a gradient image as the source, placed in device pixels
// (identity transform); the part's rows stay in the image. A repeating image
// is tiled the way it repeats: at whole-pixel placement every pixel of the
// part samples the very bytes the full image would have there, and the
// tiles go through the compositor's own paths for unrepeated images.
cairo_surface_t* set_gradient_source(cairo_t* cr, const Gradient_Image& image, const Damage_Region& part,
                                     Gradient_Repeat repeat, int64_t origin_x, int64_t origin_y, bool opaque) {
  const bool across = repeat == Gradient_Repeat::Across, down = repeat == Gradient_Repeat::Down;
  const int64_t left = across ? image.x0 : part.left - origin_x, top = down ? image.y0 : part.top - origin_y;
  const int64_t width = across ? image.width : part.right - part.left;
  const int64_t height = down ? image.height : part.bottom - part.top;
  const uint32_t* first = image.pixels.data() + (top - image.y0) * image.width + (left - image.x0);
  declare_read(first, size_t(((height - 1) * image.width + width) * 4));
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(first)), opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
      int(width), int(height),
      int(image.width * 4));
  cairo_set_source_surface(cr, surface, double(left + origin_x), double(top + origin_y));
  if (repeat != Gradient_Repeat::None) cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
  return surface;
}

// A linear gradient along an axis has one pixel for a whole row (or
// column): its image needs only the box's first few columns (or rows),
// which keeps a window-sized backdrop at a few hundred kilobytes instead of
// megabytes, so that the cache holds every gradient a frame draws. A tile
// of 64 rather than 1 lets the compositor copy whole runs of it.
constexpr int64_t gradient_tile = 64;
Gradient_Key gradient_key_narrowed(Gradient_Key k) {
  if (!k.linear) return k;
  if (k.x1 - k.x0 == 0 && std::isfinite(k.x0)) k.bx1 = std::min(k.bx1, k.bx0 + gradient_tile);
  else if (k.y1 - k.y0 == 0 && std::isfinite(k.y0)) k.by1 = std::min(k.by1, k.by0 + gradient_tile);
  return k;
}

Gradient_Repeat gradient_repeat(const Gradient_Key& full, const Gradient_Key& narrowed) {
  return narrowed.bx1 != full.bx1 ? Gradient_Repeat::Across
         : narrowed.by1 != full.by1 ? Gradient_Repeat::Down
                                    : Gradient_Repeat::None;
}

// The source for a gradient command over one area: a part of its image over
// the whole box the command covers on the frame, from the shared cache, or,
// with no cache or a box too large for it, computed for that part alone.
// Both give the same bytes, since each pixel depends only on its device
// position.
class Gradient_Source {
 public:
  Gradient_Source() = default;
  Gradient_Source(const Gradient_Source&) = delete;
  Gradient_Source& operator=(const Gradient_Source&) = delete;
  ~Gradient_Source() {
    if (surface_) cairo_surface_destroy(surface_);
  }

  // `box` is the command's device box; false when nothing of it is in the area.
  bool set(cairo_t* cr, const Command& c, const cairo_matrix_t& user_to_device, const Draw_Env& env,
           Damage_Region box) {
    const Damage_Region whole_box = box;
    if (env.gradients) {
      box.left = std::max(box.left, env.frame.left), box.top = std::max(box.top, env.frame.top);
      box.right = std::min(box.right, env.frame.right), box.bottom = std::min(box.bottom, env.frame.bottom);
    }
    const Damage_Region part{std::max(box.left, env.area.left), std::max(box.top, env.area.top),
                             std::min(box.right, env.area.right), std::min(box.bottom, env.area.bottom)};
    if (part.left >= part.right || part.top >= part.bottom) return false;
    const Gradient_Image* image = nullptr;
    Gradient_Repeat repeat = Gradient_Repeat::None;
    int64_t origin_x = 0, origin_y = 0;
    if (env.gradients) {
      // A box partly off the frame is kept whole when small, so that a card
      // scrolled in or out by a few pixels still finds its image.
      const int64_t whole_bytes = (whole_box.right - whole_box.left) * (whole_box.bottom - whole_box.top) * 4;
      const Damage_Region& keyed = whole_bytes <= gradient_whole_box_bytes ? whole_box : box;
      Gradient_Key full = gradient_key(c, user_to_device, keyed.left, keyed.top, keyed.right, keyed.bottom);
      gradient_key_at_origin(full, origin_x, origin_y);
      const Gradient_Key key = gradient_key_narrowed(full);
      repeat = gradient_repeat(full, key);
      held_ = env.gradients->find(key);
      if (held_) {
        Cached_Gradient& entry = *held_;
        std::call_once(entry.made, [&] {
          Gradient_Image& whole = entry.image;
          whole.x0 = key.bx0, whole.y0 = key.by0, whole.width = key.bx1 - key.bx0;
          whole.height = key.by1 - key.by0;
          whole.pixels.resize(size_t(whole.width * whole.height));
          entry.bands = std::make_unique<std::once_flag[]>(
              size_t((whole.height + gradient_band_rows - 1) / gradient_band_rows));
        });
        // Only the bands of rows this part covers, each computed by the first
        // thread to need it: threads drawing different bands compute at once.
        // An image of a few rows serves every row of the part with all of them.
        const bool down = repeat == Gradient_Repeat::Down;
        const int64_t rows_from = down ? 0 : part.top - origin_y - key.by0;
        const int64_t rows_to = down ? key.by1 - key.by0 : part.bottom - origin_y - key.by0;
        for (int64_t band = rows_from / gradient_band_rows; band * gradient_band_rows < rows_to; ++band) {
          std::call_once(entry.bands[size_t(band)], [&] {
            gradient_rows(entry.key, entry.image, band * gradient_band_rows,
                          std::min(entry.image.height, (band + 1) * gradient_band_rows));
          });
        }
        image = &entry.image;
      }
    }
    if (!image) {
      origin_x = origin_y = 0;
      const Gradient_Key full = gradient_key(c, user_to_device, part.left, part.top, part.right, part.bottom);
      const Gradient_Key key = gradient_key_narrowed(full);
      repeat = gradient_repeat(full, key);
      if (!gradient_image(key, own_)) return false;
      image = &own_;
    }
    // Between two opaque ends every pixel is opaque: told so, the compositor
    // copies a window's backdrop instead of blending each pixel over what
    // lies beneath, with the same bytes.
    const bool opaque = (c.primary_color >> 24) == 0xff && (c.secondary_color >> 24) == 0xff;
    surface_ = set_gradient_source(cr, *image, part, repeat, origin_x, origin_y, opaque);
    return true;
  }

 private:
  std::shared_ptr<Cached_Gradient> held_;
  Gradient_Image own_;
  cairo_surface_t* surface_ = nullptr;
};

// A gradient over its rectangle, drawn directly: square-cornered ones, and
// rounded ones too large for a mask.
void fill_gradient_box(cairo_t* cr, const Command& c, const Draw_Env& env) {
  rounded_rect_path(cr, double(c.x), double(c.y), double(c.width), double(c.height), double(c.radius));
  cairo_matrix_t user_to_device;
  cairo_get_matrix(cr, &user_to_device);
  cairo_identity_matrix(cr);  // the path stays where it was built
  double ex0, ey0, ex1, ey1;
  cairo_path_extents(cr, &ex0, &ey0, &ex1, &ey1);
  Gradient_Source source;
  if (!source.set(cr, c, user_to_device, env,
                  {round_half_away(std::floor(ex0)), round_half_away(std::floor(ey0)),
                   round_half_away(std::ceil(ex1)), round_half_away(std::ceil(ey1))})) {
    cairo_new_path(cr);
    return;
  }
  if (c.alpha < 1) {
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, c.alpha);
  } else {
    cairo_fill(cr);
  }
}

// Whether a command's mask is drawn with its alpha. A copy's alpha acts as
// coverage and a gradient is a pattern, so theirs go into the mask; every
// other command's colour takes the alpha, so that its mask serves any alpha.
bool mask_holds_alpha(const Command& c) {
  return copy_with_alpha(c) || c.kind == Command_Kind::Linear_Gradient || c.kind == Command_Kind::Radial_Gradient;
}

// Composes a prepared shape mask with the command's colour or gradient.
// Only the part of the mask over the area is handed to Cairo: a mask may be
// wider than any surface Cairo can make (a long glyph run), and its bytes do
// not depend on the part taken, so every area composes the same pixels.
void draw_masked(cairo_t* cr, const Command& c, const Placed_Mask& placed, const Draw_Env& env) {
  const Damage_Region& area = env.area;
  const Shape_Mask& whole = *placed.mask;
  // Rows start on 4-byte boundaries, so the part starts on one as well.
  const int64_t left = std::max(area.left, placed.x0), top = std::max(area.top, placed.y0);
  const int64_t skip_x = (left - placed.x0) & ~int64_t(3), skip_y = top - placed.y0;
  const int64_t mx = placed.x0 + skip_x;
  const int64_t width = std::min(area.right, placed.x0 + whole.width) - mx;
  const int64_t height = std::min(area.bottom, placed.y0 + whole.height) - top;
  if (width <= 0 || height <= 0) return;
  cairo_matrix_t user_to_device;
  cairo_get_matrix(cr, &user_to_device);
  cairo_identity_matrix(cr);
  Gradient_Source gradient;
  if (c.kind == Command_Kind::Linear_Gradient || c.kind == Command_Kind::Radial_Gradient) {
    // The gradient's box is the whole mask's, so that every area takes its
    // part of one image.
    if (!gradient.set(cr, c, user_to_device, env,
                      {placed.x0, placed.y0, placed.x0 + whole.width, placed.y0 + whole.height})) {
      return;
    }
  } else {
    set_color(cr, c.primary_color, mask_holds_alpha(c) ? 1.0 : double(c.alpha));
  }
  declare_read(whole.bytes.data(), whole.bytes.size());
  // The part's rows, a run of held rows at a time; its bytes stay in the
  // whole mask.
  for (int64_t y = skip_y; y < skip_y + height;) {
    const Mask_Rows run = mask_rows(whole, y, skip_y + height);
    const unsigned char* bytes = whole.bytes.data() + run.held * whole.stride + skip_x;
    cairo_surface_t* coverage = cairo_image_surface_create_for_data(
        const_cast<unsigned char*>(bytes), CAIRO_FORMAT_A8, int(width), int(run.count), int(whole.stride));
    if (cairo_surface_status(coverage) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(coverage);  // never handed on: it would put the context in error
      return;
    }
    cairo_mask_surface(cr, coverage, double(mx), double(placed.y0 + y));
    cairo_surface_destroy(coverage);
    y += run.count;
  }
}

// Draws source pixels [sx0, sx1) x [sy0, sy1) of an image into the destination
// rectangle, nearest-sampled.
void blit(cairo_t* cr, const Command& c, cairo_surface_t* image, double sx0, double sy0, double sx1, double sy1,
          double dx0, double dy0, double dx1, double dy1) {
  if (!(sx1 > sx0 && sy1 > sy0 && dx1 > dx0 && dy1 > dy0)) return;
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, sx0, sy0);
  cairo_matrix_scale(&m, (sx1 - sx0) / (dx1 - dx0), (sy1 - sy0) / (dy1 - dy0));
  cairo_matrix_translate(&m, -dx0, -dy0);
  cairo_pattern_set_matrix(pattern, &m);
  cairo_save(cr);
  cairo_rectangle(cr, dx0, dy0, dx1 - dx0, dy1 - dy0);
  fill_pattern(cr, c, pattern);
  cairo_restore(cr);
  cairo_pattern_destroy(pattern);
}

void draw_shadow(cairo_t* cr, const Command& c, const Shadow_Plan& plan, float scale) {
  const Shadow_Image& img = *plan.image;
  declare_read(img.pixels.data(), img.pixels.size() * 4);
  cairo_surface_t* image = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(img.pixels.data())), CAIRO_FORMAT_ARGB32,
      int(img.width), int(img.height), int(img.width * 4));
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return;
  }
  const bool device = c.rotation == 0;
  double shift_x = 0, shift_y = 0;
  if (device) {
    cairo_identity_matrix(cr);
    shift_x = double(round_half_away(double(c.offset_x) * scale));
    shift_y = double(round_half_away(double(c.offset_y) * scale));
  }
  const double k = device ? 1.0 : 1.0 / scale;
  auto piece = [&](const Shadow_Part& h, const Shadow_Part& v, int64_t dx0, int64_t dx1, int64_t dy0, int64_t dy1) {
    // Source pixels matching a destination sub-range; a stretched part keeps its one column.
    auto src = [](const Shadow_Part& p, int64_t d0, int64_t d1, double& s0, double& s1) {
      if (p.stretched) {
        s0 = double(p.src_start), s1 = double(p.src_end);
      } else {
        s0 = double(p.src_start + (d0 - p.dst_start)), s1 = double(p.src_start + (d1 - p.dst_start));
      }
    };
    if (dx1 <= dx0 || dy1 <= dy0) return;
    double sx0, sx1, sy0, sy1;
    src(h, dx0, dx1, sx0, sx1);
    src(v, dy0, dy1, sy0, sy1);
    blit(cr, c, image, sx0, sy0, sx1, sy1, (double(dx0) + shift_x) * k, (double(dy0) + shift_y) * k,
         (double(dx1) + shift_x) * k, (double(dy1) + shift_y) * k);
  };
  const bool holes = c.closed && c.alpha >= 1;
  const int64_t inset = int64_t(std::ceil(plan.r * 0.2928932188134525));
  for (int vi = 0; vi < plan.vertical_count; ++vi) {
    const Shadow_Part& v = plan.vertical[vi];
    for (int hi = 0; hi < plan.horizontal_count; ++hi) {
      const Shadow_Part& h = plan.horizontal[hi];
      if (h.src_end <= h.src_start || v.src_end <= v.src_start || h.dst_end <= h.dst_start ||
          v.dst_end <= v.dst_start) {
        continue;
      }
      if (!holes) {
        piece(h, v, h.dst_start, h.dst_end, v.dst_start, v.dst_end);
        continue;
      }
      if (h.stretched && v.stretched) continue;  // hidden under the opaque box
      int64_t hx0, hx1, hy0, hy1;
      if (h.stretched) {
        hx0 = h.dst_start, hx1 = h.dst_end, hy0 = plan.y0 + 1, hy1 = plan.y1 - 1;
      } else if (v.stretched) {
        hx0 = plan.x0 + 1, hx1 = plan.x1 - 1, hy0 = v.dst_start, hy1 = v.dst_end;
      } else {
        hx0 = plan.x0 + inset + 1, hx1 = plan.x1 - inset - 1, hy0 = plan.y0 + inset + 1, hy1 = plan.y1 - inset - 1;
      }
      // The hole, cut to the piece.
      hx0 = std::max(hx0, h.dst_start), hx1 = std::min(hx1, h.dst_end);
      hy0 = std::max(hy0, v.dst_start), hy1 = std::min(hy1, v.dst_end);
      if (hx0 >= hx1 || hy0 >= hy1) {
        piece(h, v, h.dst_start, h.dst_end, v.dst_start, v.dst_end);
        continue;
      }
      piece(h, v, h.dst_start, h.dst_end, v.dst_start, hy0);
      piece(h, v, h.dst_start, h.dst_end, hy1, v.dst_end);
      piece(h, v, h.dst_start, hx0, hy0, hy1);
      piece(h, v, hx1, h.dst_end, hy0, hy1);
    }
  }
  cairo_surface_destroy(image);
}

void text_transform(cairo_t* cr, const Command& c, float scale, bool oblique, double fx = 0, double fy = 0);

// Counts a context that looked up a font other than the one held for it
// (see Held_Fonts).
void count_unheld(cairo_t* cr, cairo_scaled_font_t* held, std::atomic<int64_t>* unheld) {
  if (unheld && cairo_get_scaled_font(cr) != held) unheld->fetch_add(1, std::memory_order_relaxed);
}

// Draws a run through Cairo's glyph drawing. Only glyphs whose ink can reach
// the area are handed on: a long run would put the others far beyond the
// coordinates Cairo holds, and they draw nothing here anyway. The transform
// is set whole, as the run's fonts were looked up and held for it.
void draw_text(cairo_t* cr, const Command& c, const Text_Plan& plan, float scale, const Damage_Region& area,
               std::atomic<int64_t>* unheld) {
  cairo_identity_matrix(cr);
  text_transform(cr, c, scale, plan.oblique);
  std::vector<cairo_glyph_t> glyphs;
  for (const Text_Batch& batch : plan.batches) {
    if (!batch.font || batch.glyphs.empty()) continue;
    // Ink lies within this many device pixels of a glyph's origin, however
    // the run is turned or slanted.
    cairo_font_extents_t e;
    cairo_scaled_font_extents(batch.font, &e);
    const double reach = 2 * (std::abs(e.ascent) + std::abs(e.descent) + std::abs(e.max_x_advance)) * scale + 4;
    glyphs.clear();
    for (const Glyph& g : batch.glyphs) {
      double dx = g.x, dy = g.y;
      cairo_user_to_device(cr, &dx, &dy);
      if (!(dx > double(area.left) - reach && dx < double(area.right) + reach && dy > double(area.top) - reach &&
            dy < double(area.bottom) + reach)) {
        continue;
      }
      glyphs.push_back({g.index, g.x, g.y});
    }
    if (glyphs.empty()) continue;
    cairo_set_scaled_font(cr, batch.font);
    count_unheld(cr, batch.drawn, unheld);
    if (copy_with_alpha(c)) {
      cairo_save(cr);
      cairo_new_path(cr);
      cairo_glyph_path(cr, glyphs.data(), int(glyphs.size()));
      set_color(cr, c.primary_color, 1);
      cairo_clip(cr);
      cairo_paint_with_alpha(cr, c.alpha);
      cairo_restore(cr);
    } else {
      set_color(cr, c.primary_color, source_alpha(c));
      cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
    }
  }
}

bool image_drawable(const Command& c) {
  return c.image_pixels && c.image_width > 0 && c.image_height > 0 && c.width > 0 && c.height > 0 &&
         c.image_pitch >= c.image_width * 4 && c.image_pitch % 4 == 0;
}

// Copies a resampled image at whole device pixels: the same bytes whatever part
// of the surface a thread draws.
void draw_scaled_image(cairo_t* cr, const Command& c, const Scaled_Image& image) {
  declare_read(image.pixels.data(), image.pixels.size() * 4);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image.pixels.data())), CAIRO_FORMAT_ARGB32,
      int(image.width), int(image.height), int(image.width * 4));
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_identity_matrix(cr);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, double(-image.x0), double(-image.y0));
    cairo_pattern_set_matrix(pattern, &m);
    cairo_rectangle(cr, double(image.x0), double(image.y0), double(image.width), double(image.height));
    fill_pattern(cr, c, pattern);
    cairo_pattern_destroy(pattern);
  }
  cairo_surface_destroy(surface);
}

void draw_image(cairo_t* cr, const Command& c, float scale) {
  if (!image_drawable(c)) return;
  declare_read(c.image_pixels, size_t(c.image_pitch * c.image_height));
  cairo_surface_t* image = cairo_image_surface_create_for_data(
      static_cast<unsigned char*>(const_cast<void*>(c.image_pixels)), CAIRO_FORMAT_ARGB32, int(c.image_width),
      int(c.image_height), int(c.image_pitch));
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
    Rect_D dst{double(c.x), double(c.y), double(c.width), double(c.height)};
    if (!c.image_smooth && !whole_number(scale)) dst = snap_rect(c.x, c.y, c.width, c.height, c.offset_x, c.offset_y, scale);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
    cairo_pattern_set_filter(pattern, c.image_smooth ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, double(c.image_width) / dst.width, double(c.image_height) / dst.height);
    cairo_matrix_translate(&m, -dst.x, -dst.y);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_rectangle(cr, dst.x, dst.y, dst.width, dst.height);
    fill_pattern(cr, c, pattern);
    cairo_pattern_destroy(pattern);
  }
  cairo_surface_destroy(image);
}

void draw_dashed_rule(cairo_t* cr, const Command& c, float scale) {
  if (c.width <= 0 || c.height <= 0 || c.x2 <= 0 || c.y2 <= 0) return;
  Rect_D r{double(c.x), double(c.y), double(c.width), double(c.height)};
  if (!whole_number(scale)) r = snap_rect(c.x, c.y, c.width, c.height, c.offset_x, c.offset_y, scale);
  const double dash = double(std::max<int64_t>(1, round_half_away(double(c.x2) * scale))) / scale;
  const double gap = double(std::max<int64_t>(1, round_half_away(double(c.y2) * scale))) / scale;
  const bool horizontal = c.width >= c.height;
  const double length = horizontal ? r.width : r.height;
  for (double t = 0; t < length; t += dash + gap) {
    const double piece = std::min(dash, length - t);
    if (horizontal) {
      cairo_rectangle(cr, r.x + t, r.y, piece, r.height);
    } else {
      cairo_rectangle(cr, r.x, r.y + t, r.width, piece);
    }
  }
  fill_solid(cr, c, c.primary_color);
}

enum class Shape_Paint { None, Fill, Stroke };

// Builds the command's shape as the current path in user space.
Shape_Paint shape_path(cairo_t* cr, const Command& c, std::span<const Vec2> points, float scale) {
  switch (c.kind) {
    case Command_Kind::Solid_Rect:
      rect_path(cr, c, scale);
      return Shape_Paint::Fill;
    case Command_Kind::Line:
      cairo_set_line_width(cr, c.line_width);
      cairo_move_to(cr, c.line_start.x, c.line_start.y);
      cairo_line_to(cr, c.line_end.x, c.line_end.y);
      return Shape_Paint::Stroke;
    case Command_Kind::Rounded_Rect:
    case Command_Kind::Linear_Gradient:
    case Command_Kind::Radial_Gradient:
      rounded_rect_path(cr, double(c.x), double(c.y), double(c.width), double(c.height),
                        c.kind == Command_Kind::Rounded_Rect || c.radius > 0 ? double(c.radius) : 0.0);
      return Shape_Paint::Fill;
    case Command_Kind::Rounded_Outline:
      cairo_set_line_width(cr, std::max(c.line_width, 1.0f));
      rounded_rect_path(cr, double(c.x), double(c.y), double(c.width), double(c.height), double(c.radius));
      return Shape_Paint::Stroke;
    case Command_Kind::Path_Fill:
    case Command_Kind::Path_Stroke: {
      if (points.size() < 2) return Shape_Paint::None;
      cairo_move_to(cr, points[0].x, points[0].y);
      for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].x, points[i].y);
      if (c.closed) cairo_close_path(cr);
      if (c.kind == Command_Kind::Path_Fill) return Shape_Paint::Fill;
      cairo_set_line_width(cr, c.line_width);
      return Shape_Paint::Stroke;
    }
    default:
      return Shape_Paint::None;
  }
}

// The transform from a command's logical pixels to device pixels.
// `fx`, `fy` place the drawing within a device pixel (masks are drawn with
// the command's anchor at that fraction of their first pixel).
void command_transform(cairo_t* cr, const Command& c, float scale, double fx = 0, double fy = 0) {
  if (fx != 0 || fy != 0) cairo_translate(cr, fx, fy);
  if (scale != 1) cairo_scale(cr, scale, scale);
  if (c.offset_x != 0 || c.offset_y != 0) cairo_translate(cr, c.offset_x, c.offset_y);
  if (c.rotation != 0) {
    cairo_translate(cr, c.pivot.x, c.pivot.y);
    cairo_rotate(cr, c.rotation);
    cairo_translate(cr, -c.pivot.x, -c.pivot.y);
  }
}

// A run's transform: its command's, moved to the run's origin and slanted
// for a synthetic oblique. The font a context looks up depends on it, so
// every run drawn through Cairo and every font held for one takes it from here.
void text_transform(cairo_t* cr, const Command& c, float scale, bool oblique, double fx, double fy) {
  command_transform(cr, c, scale, fx, fy);
  cairo_translate(cr, double(c.x), double(c.y));
  if (oblique) {
    cairo_matrix_t skew;
    cairo_matrix_init(&skew, 1, 0, std::tan(oblique_skew), 1, 0, 0);
    cairo_transform(cr, &skew);
  }
}

// A glyph image's transform: the font's own, with the origin moved by the phase.
void glyph_transform(cairo_t* cr, cairo_scaled_font_t* font, double shift) {
  cairo_matrix_t ctm;
  cairo_scaled_font_get_ctm(font, &ctm);
  cairo_translate(cr, shift, 0);
  cairo_transform(cr, &ctm);
}

// Sizes the mask to the device box (x0, y0)-(x1, y1) and a margin, and
// draws into it with `paint`, which sets the transform and fills or strokes.
constexpr int64_t max_mask_pixels = int64_t(1) << 24;

bool mask_size(Shape_Mask& mask, double x0, double y0, double x1, double y1, int64_t margin) {
  if (!(std::abs(x0) < 1e7 && std::abs(y0) < 1e7 && std::abs(x1) < 1e7 && std::abs(y1) < 1e7)) return false;
  mask.x0 = int64_t(std::floor(x0)) - margin;
  mask.y0 = int64_t(std::floor(y0)) - margin;
  mask.width = int64_t(std::ceil(x1)) + margin - mask.x0;
  mask.height = int64_t(std::ceil(y1)) + margin - mask.y0;
  if (mask.width <= 0 || mask.height <= 0 || mask.width * mask.height > max_mask_pixels) return false;
  mask.stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, int(mask.width));
  mask.repeat_from = mask.repeat_to = mask.repeat_rows = 0;
  return true;
}

// Draws rows [from, to) of the mask with `paint` into its bytes, from held
// row `held` on.
template <typename Paint>
bool mask_draw_rows(Shape_Mask& mask, int64_t held, int64_t from, int64_t to, Paint&& paint) {
  unsigned char* bytes = mask.bytes.data() + held * mask.stride;
  cairo_surface_t* surface = cairo_image_surface_create_for_data(bytes, CAIRO_FORMAT_A8, int(mask.width),
                                                                 int(to - from), int(mask.stride));
  cairo_surface_set_device_offset(surface, double(-mask.x0), double(-(mask.y0 + from)));
  cairo_t* cr = cairo_create(surface);
  paint(cr);
  declare_written(bytes, size_t((to - from) * mask.stride));
  const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return drawn;
}

template <typename Paint>
bool mask_draw(Shape_Mask& mask, double x0, double y0, double x1, double y1, int64_t margin, Paint&& paint) {
  if (!mask_size(mask, x0, y0, x1, y1, margin)) return false;
  mask.bytes.assign(size_t(mask.stride * mask.height), 0);
  return mask_draw_rows(mask, 0, 0, mask.height, paint);
}

// The glyphs of a run as a coverage mask, added up from the cached images of
// its glyphs at their phases (saturating, as overlapping glyphs add up).
bool text_mask_compose(const Text_Plan& plan, double alpha, Shape_Mask& mask) {
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  for (const Placed_Glyph& g : plan.placed) {
    const Shape_Mask& m = g.image->mask;
    if (g.image->empty) continue;
    x0 = std::min(x0, g.x + m.x0), y0 = std::min(y0, g.y + m.y0);
    x1 = std::max(x1, g.x + m.x0 + m.width), y1 = std::max(y1, g.y + m.y0 + m.height);
  }
  if (x1 <= x0 || y1 <= y0 || (x1 - x0) * (y1 - y0) > max_mask_pixels) return false;
  mask.x0 = x0, mask.y0 = y0, mask.width = x1 - x0, mask.height = y1 - y0;
  mask.stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, int(mask.width));
  mask.repeat_from = mask.repeat_to = mask.repeat_rows = 0;
  mask.bytes.assign(size_t(mask.stride * mask.height), 0);
  for (const Placed_Glyph& g : plan.placed) {
    if (g.image->empty) continue;
    const Shape_Mask& m = g.image->mask;
    for (int64_t y = 0; y < m.height; ++y) {
      const uint8_t* from = m.bytes.data() + y * m.stride;
      uint8_t* to = mask.bytes.data() + (g.y + m.y0 - y0 + y) * mask.stride + (g.x + m.x0 - x0);
      for (int64_t x = 0; x < m.width; ++x) to[x] = uint8_t(std::min(255, int(to[x]) + int(from[x])));
    }
  }
  if (alpha < 1) {
    for (uint8_t& b : mask.bytes) b = uint8_t(std::floor(double(b) * alpha + 0.5));
  }
  return true;
}

// The glyphs of a run as a coverage mask: composing whole runs through one mask
// keeps overlapping glyph edges and clipping from changing any byte. A rotated
// run is drawn through Cairo's glyph drawing, which places glyphs on whole
// pixels; every other run is composed from glyphs placed at their phases.
bool text_mask_make(const Command& c, const Text_Plan& plan, float scale, double fx, double fy, Shape_Mask& mask,
                    std::atomic<int64_t>* unheld) {
  if (plan.glyphs_placed) return text_mask_compose(plan, std::clamp(double(c.alpha), 0.0, 1.0), mask);
  std::vector<std::vector<cairo_glyph_t>> runs;
  for (const Text_Batch& batch : plan.batches) {
    auto& glyphs = runs.emplace_back(batch.glyphs.size());
    for (size_t i = 0; i < glyphs.size(); ++i) glyphs[i] = {batch.glyphs[i].index, batch.glyphs[i].x, batch.glyphs[i].y};
  }
  cairo_surface_t* probe_surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* probe = cairo_create(probe_surface);
  text_transform(probe, c, scale, plan.oblique, fx, fy);
  double dx0 = INFINITY, dy0 = INFINITY, dx1 = -INFINITY, dy1 = -INFINITY;
  for (size_t b = 0; b < runs.size(); ++b) {
    if (!plan.batches[b].font || runs[b].empty()) continue;
    cairo_set_scaled_font(probe, plan.batches[b].font);
    count_unheld(probe, plan.batches[b].drawn, unheld);
    cairo_text_extents_t e;
    cairo_glyph_extents(probe, runs[b].data(), int(runs[b].size()), &e);
    if (e.width <= 0 || e.height <= 0) continue;
    // The bearings count from the first glyph's position.
    const double gx = runs[b][0].x + e.x_bearing, gy = runs[b][0].y + e.y_bearing;
    double xs[4] = {gx, gx + e.width, gx + e.width, gx};
    double ys[4] = {gy, gy, gy + e.height, gy + e.height};
    for (int i = 0; i < 4; ++i) {
      cairo_user_to_device(probe, &xs[i], &ys[i]);
      dx0 = std::min(dx0, xs[i]), dx1 = std::max(dx1, xs[i]), dy0 = std::min(dy0, ys[i]), dy1 = std::max(dy1, ys[i]);
    }
  }
  cairo_destroy(probe);
  cairo_surface_destroy(probe_surface);
  if (!(dx1 > dx0 && dy1 > dy0)) return false;
  return mask_draw(mask, dx0, dy0, dx1, dy1, 2, [&](cairo_t* cr) {
    text_transform(cr, c, scale, plan.oblique, fx, fy);
    cairo_set_source_rgba(cr, 0, 0, 0, std::clamp(double(c.alpha), 0.0, 1.0));
    for (size_t b = 0; b < runs.size(); ++b) {
      if (!plan.batches[b].font || runs[b].empty()) continue;
      cairo_set_scaled_font(cr, plan.batches[b].font);
      count_unheld(cr, plan.batches[b].drawn, unheld);
      cairo_show_glyphs(cr, runs[b].data(), int(runs[b].size()));
    }
  });
}

cairo_operator_t cairo_op(Comp_Op op) {
  switch (op) {
    case Comp_Op::Src_Copy: return CAIRO_OPERATOR_SOURCE;
    case Comp_Op::Plus: return CAIRO_OPERATOR_ADD;
    case Comp_Op::Screen: return CAIRO_OPERATOR_SCREEN;
    case Comp_Op::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    default: return CAIRO_OPERATOR_OVER;
  }
}

cairo_font_options_t* font_options() {
  static cairo_font_options_t* options = [] {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_subpixel_order(o, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    return o;
  }();
  return options;
}

// The drawing font of a font at a scale, made on the calling thread.
cairo_scaled_font_t* scaled_font(Font& font, float scale, bool oblique) {
  if (font.scaled && font.scaled_scale == scale) return font.scaled;
  if (font.scaled) cairo_scaled_font_destroy(font.scaled);
  font.scaled = nullptr;
  cairo_matrix_t font_matrix, ctm;
  cairo_matrix_init_scale(&font_matrix, font.size, font.size);
  cairo_matrix_init_scale(&ctm, scale, scale);
  if (oblique) {
    cairo_matrix_t skew;
    cairo_matrix_init(&skew, 1, 0, std::tan(oblique_skew), 1, 0, 0);
    cairo_matrix_multiply(&ctm, &skew, &ctm);
  }
  cairo_scaled_font_t* scaled = cairo_scaled_font_create(font.cairo_face, &font_matrix, &ctm, font_options());
  if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
    cairo_scaled_font_destroy(scaled);
    return nullptr;
  }
  font.scaled = scaled;
  font.scaled_scale = scale;
  return scaled;
}

}  // namespace

Rect_D snap_rect(int64_t x, int64_t y, int64_t width, int64_t height, float offset_x, float offset_y, float scale) {
  const double s = scale, ox = offset_x, oy = offset_y;
  const int64_t left = round_half_away((double(x) + ox) * s);
  int64_t right = round_half_away((double(x + width) + ox) * s);
  const int64_t top = round_half_away((double(y) + oy) * s);
  int64_t bottom = round_half_away((double(y + height) + oy) * s);
  if (right <= left && width >= 1) right = left + 1;
  if (bottom <= top && height >= 1) bottom = top + 1;
  return {double(left) / s - ox, double(top) / s - oy, double(right - left) / s, double(bottom - top) / s};
}

Glyph_Place glyph_place(double x, double y) {
  const int64_t steps = int64_t(std::floor(x * glyph_phases + 0.5));
  Glyph_Place p;
  p.x = steps >= 0 ? steps / glyph_phases : -((-steps + glyph_phases - 1) / glyph_phases);
  p.phase = int32_t(steps - p.x * glyph_phases);
  p.y = int64_t(std::floor(y + 0.5));
  return p;
}

bool Gradient_Key::operator==(const Gradient_Key& o) const {
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  return linear == o.linear && same(x0, o.x0) && same(y0, o.y0) && same(x1, o.x1) && same(y1, o.y1) &&
         same(r, o.r) && from == o.from && to == o.to && bx0 == o.bx0 && by0 == o.by0 && bx1 == o.bx1 &&
         by1 == o.by1;
}

size_t Gradient_Key_Hash::operator()(const Gradient_Key& k) const {
  uint64_t h = k.linear ? 1 : 2;
  auto mix = [&](uint64_t v) { h = (h ^ v) * 0x100000001b3ull + (h >> 29); };
  for (double v : {k.x0, k.y0, k.x1, k.y1, k.r}) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    mix(bits);
  }
  for (int64_t v : {int64_t(k.from), int64_t(k.to), k.bx0, k.by0, k.bx1, k.by1}) mix(uint64_t(v));
  return size_t(h);
}

std::shared_ptr<Cached_Gradient> Gradient_Cache::find(const Gradient_Key& key) {
  auto bytes_of = [](const Gradient_Key& k) { return (k.bx1 - k.bx0) * (k.by1 - k.by0) * 4; };
  const int64_t size = bytes_of(key);
  if (size <= 0 || size > max_bytes) return nullptr;
  std::lock_guard guard(lock);
  ++tick;
  if (auto hit = images.find(key); hit != images.end()) {
    hit->second->used = tick;
    return hit->second;
  }
  while (bytes + size > max_bytes && !images.empty()) {
    auto oldest = std::min_element(images.begin(), images.end(),
                                   [](const auto& a, const auto& b) { return a.second->used < b.second->used; });
    bytes -= bytes_of(oldest->first);
    images.erase(oldest);
  }
  auto entry = std::make_shared<Cached_Gradient>();
  entry->key = key;
  entry->used = tick;
  images.emplace(key, entry);
  bytes += size;
  return entry;
}

Gradient_Key gradient_key(const Command& c, const cairo_matrix_t& user_to_device, int64_t bx0, int64_t by0,
                          int64_t bx1, int64_t by1) {
  Gradient_Key k;
  k.linear = c.kind == Command_Kind::Linear_Gradient;
  double x0 = double(c.x), y0 = double(c.y), x1 = double(c.x2), y1 = double(c.y2), r = 0;
  if (!k.linear) {
    if (c.line_width > 0) {
      x0 = c.line_start.x, y0 = c.line_start.y, r = c.line_width;
    } else {
      x0 = double(c.x) + double(c.width) * 0.5, y0 = double(c.y) + double(c.height) * 0.5;
      r = double(std::max(c.width, c.height)) * 0.5;
    }
  }
  // The gradient's points in device pixels: the transform is a scale, a
  // rotation and a move, which keep the ratios the gradient is made of, and
  // measuring from them keeps a whole-pixel move from changing any byte.
  cairo_matrix_transform_point(&user_to_device, &x0, &y0);
  cairo_matrix_transform_point(&user_to_device, &x1, &y1);
  // A radial gradient's pixels come from its centre and radius alone: the
  // command's second point, wherever its box left it, would only keep two
  // draws of one glow (a card's, scrolled) from sharing an image.
  if (!k.linear) x1 = x0, y1 = y0;
  double rx = r, ry = 0;
  cairo_matrix_transform_distance(&user_to_device, &rx, &ry);
  k.x0 = x0, k.y0 = y0, k.x1 = x1, k.y1 = y1, k.r = std::hypot(rx, ry);
  k.from = c.primary_color, k.to = c.secondary_color;
  k.bx0 = bx0, k.by0 = by0, k.bx1 = bx1, k.by1 = by1;
  return k;
}

namespace {

// `v - by` into `out` when the difference is exact (the rounding error of
// the subtraction, found as a two-sum finds it, is zero).
bool subtract_exactly(double v, int64_t by, double& out) {
  constexpr int64_t exact = int64_t(1) << 52;  // whole numbers held exactly
  if (by <= -exact || by >= exact) return false;
  const double b = -double(by);
  const double s = v + b, back = s - v;
  const double error = (v - (s - back)) + (b - back);
  if (!(error == 0)) return false;  // not exact, or not finite
  out = s;
  return true;
}

}  // namespace

bool gradient_key_at_origin(Gradient_Key& k, int64_t& origin_x, int64_t& origin_y) {
  origin_x = origin_y = 0;
  Gradient_Key moved = k;
  if (!subtract_exactly(k.x0, k.bx0, moved.x0) || !subtract_exactly(k.x1, k.bx0, moved.x1) ||
      !subtract_exactly(k.y0, k.by0, moved.y0) || !subtract_exactly(k.y1, k.by0, moved.y1)) {
    return false;
  }
  moved.bx0 = 0, moved.by0 = 0, moved.bx1 = k.bx1 - k.bx0, moved.by1 = k.by1 - k.by0;
  origin_x = k.bx0, origin_y = k.by0;
  k = moved;
  return true;
}

namespace {

struct Gradient_Ends {
  double a0, r0, g0, b0, a1, r1, g1, b1;
};

// The pixels of a row from each pixel's place along the gradient. The loop
// is plain so that the compiler spreads it over vector lanes, each lane
// doing exactly the scalar arithmetic (no contraction, no reordering): the
// bytes are those of one pixel at a time, on any processor.
[[gnu::always_inline]] inline void gradient_pixels_loop(const double* __restrict places, uint32_t* __restrict row,
                                                        int64_t width, const Gradient_Ends& e) {
  const double a0 = e.a0, r0 = e.r0, g0 = e.g0, b0 = e.b0, a1 = e.a1, r1 = e.r1, g1 = e.g1, b1 = e.b1;
  for (int64_t px = 0; px < width; ++px) {
    const double t = places[px], u = 1 - t;
    row[px] = premultiply(u * a0 + t * a1, u * r0 + t * r1, u * g0 + t * g1, u * b0 + t * b1);
  }
}

// How close a value may come to a rounding boundary of `premultiply` (a
// whole number once the half is added) and still be trusted when its place
// along the gradient came from a distance off by a few units in the last
// place: such an error moves a value below 255 by less than 1e-12.
constexpr double rounding_margin = 1e-9;

[[gnu::always_inline]] inline bool near_rounding(double v) {
  const double w = v + 0.5, d = w - double(int32_t(w));
  return (d < rounding_margin) | (d > 1 - rounding_margin);  // no branch, for the vector lanes
}

// A radial gradient's places along it from distances taken with a plain
// square root instead of hypot, times the radius's reciprocal, clamped; the offsets are formed exactly as
// `gradient_rows` forms them, `left` being the row's first pixel centre.
// The compiler keeps a call for the square root's errno in a plain loop, so
// the vector lanes are spelled out where the processor has them.
void radial_places_scalar(double* places, int64_t from, int64_t width, double left, double x0, double vy, double r) {
  const double vy2 = vy * vy;
  for (int64_t px = from; px < width; ++px) {
    const double vx = (left + double(px)) - x0;
    places[px] = std::clamp(std::sqrt(vx * vx + vy2) * (1 / r), 0.0, 1.0);
  }
}

#if defined(__GNUC__) && defined(__x86_64__)
[[gnu::target("avx2")]]
void radial_places_avx2(double* places, int64_t width, double left, double x0, double vy, double r) {
  const __m256d lanes = _mm256_set_pd(3, 2, 1, 0), at = _mm256_set1_pd(left), centre = _mm256_set1_pd(x0);
  const __m256d vy2 = _mm256_set1_pd(vy * vy), radius = _mm256_set1_pd(1 / r);
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1);
  int64_t px = 0;
  for (; px + 4 <= width; px += 4) {
    const __m256d vx = _mm256_sub_pd(_mm256_add_pd(at, _mm256_add_pd(_mm256_set1_pd(double(px)), lanes)), centre);
    const __m256d t = _mm256_mul_pd(_mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(vx, vx), vy2)), radius);
    _mm256_storeu_pd(places + px, _mm256_min_pd(_mm256_max_pd(t, zero), one));
  }
  radial_places_scalar(places, px, width, left, x0, vy, r);
}

void radial_places_sse2(double* places, int64_t width, double left, double x0, double vy, double r) {
  const __m128d lanes = _mm_set_pd(1, 0), at = _mm_set1_pd(left), centre = _mm_set1_pd(x0);
  const __m128d vy2 = _mm_set1_pd(vy * vy), radius = _mm_set1_pd(1 / r);
  const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1);
  int64_t px = 0;
  for (; px + 2 <= width; px += 2) {
    const __m128d vx = _mm_sub_pd(_mm_add_pd(at, _mm_add_pd(_mm_set1_pd(double(px)), lanes)), centre);
    const __m128d t = _mm_mul_pd(_mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(vx, vx), vy2)), radius);
    _mm_storeu_pd(places + px, _mm_min_pd(_mm_max_pd(t, zero), one));
  }
  radial_places_scalar(places, px, width, left, x0, vy, r);
}

void radial_places(double* places, int64_t width, double left, double x0, double vy, double r) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) radial_places_avx2(places, width, left, x0, vy, r);
  else radial_places_sse2(places, width, left, x0, vy, r);
}
#else
void radial_places(double* places, int64_t width, double left, double x0, double vy, double r) {
  radial_places_scalar(places, 0, width, left, x0, vy, r);
}
#endif

// A row's pixels from its places, nearly as `gradient_pixels` makes them,
// and in `near` whether any of a pixel's values came too close to a
// rounding boundary to be sure of, its place and its arithmetic being a
// little off.
[[gnu::always_inline]] inline void checked_pixels_loop(const double* __restrict places, uint32_t* __restrict row,
                                                       uint8_t* __restrict near, int64_t width,
                                                       const Gradient_Ends& e) {
  const double a0 = e.a0, r0 = e.r0, g0 = e.g0, b0 = e.b0, a1 = e.a1, r1 = e.r1, g1 = e.g1, b1 = e.b1;
  for (int64_t px = 0; px < width; ++px) {
    const double t = places[px], u = 1 - t;
    const double a = u * a0 + t * a1, cr = u * r0 + t * r1, cg = u * g0 + t * g1, cb = u * b0 + t * b1;
    // A product for `premultiply`'s quotient: off by a unit in the last
    // place at most, which the check below covers as it covers the place.
    const double k = a * (1 / 255.0), pr = cr * k, pg = cg * k, pb = cb * k;
    row[px] = round_byte(a) << 24 | round_byte(pr) << 16 | round_byte(pg) << 8 | round_byte(pb);
    near[px] = uint8_t(int(near_rounding(a)) | int(near_rounding(pr)) | int(near_rounding(pg)) | int(near_rounding(pb)));
  }
}

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
[[gnu::target("avx512f"), gnu::optimize("tree-vectorize", "vect-cost-model=dynamic")]]
void checked_pixels_avx512(const double* places, uint32_t* row, uint8_t* near, int64_t width, const Gradient_Ends& e) {
  checked_pixels_loop(places, row, near, width, e);
}
[[gnu::target("avx2"), gnu::optimize("tree-vectorize", "vect-cost-model=dynamic")]]
void checked_pixels_avx2(const double* places, uint32_t* row, uint8_t* near, int64_t width, const Gradient_Ends& e) {
  checked_pixels_loop(places, row, near, width, e);
}
[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic")]]
void checked_pixels_plain(const double* places, uint32_t* row, uint8_t* near, int64_t width, const Gradient_Ends& e) {
  checked_pixels_loop(places, row, near, width, e);
}

void radial_row_fast(double* places, uint32_t* row, uint8_t* near, int64_t width, double left, double x0, double vy,
                     double r, const Gradient_Ends& e) {
  static const int wide = __builtin_cpu_supports("avx512f") ? 2 : __builtin_cpu_supports("avx2") ? 1 : 0;
  radial_places(places, width, left, x0, vy, r);
  if (wide == 2) checked_pixels_avx512(places, row, near, width, e);
  else if (wide == 1) checked_pixels_avx2(places, row, near, width, e);
  else checked_pixels_plain(places, row, near, width, e);
}
#else
void radial_row_fast(double* places, uint32_t* row, uint8_t* near, int64_t width, double left, double x0, double vy,
                     double r, const Gradient_Ends& e) {
  radial_places(places, width, left, x0, vy, r);
  checked_pixels_loop(places, row, near, width, e);
}
#endif

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
// The same loop for the wider vectors of the processor at hand, chosen when
// first needed rather than through a resolver the loader runs, which the
// sanitizers' runtimes do not expect so early.
[[gnu::target("avx512f"), gnu::optimize("tree-vectorize", "vect-cost-model=dynamic")]]
void gradient_pixels_avx512(const double* places, uint32_t* row, int64_t width, const Gradient_Ends& e) {
  gradient_pixels_loop(places, row, width, e);
}
[[gnu::target("avx2"), gnu::optimize("tree-vectorize", "vect-cost-model=dynamic")]]
void gradient_pixels_avx2(const double* places, uint32_t* row, int64_t width, const Gradient_Ends& e) {
  gradient_pixels_loop(places, row, width, e);
}
[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic")]]
void gradient_pixels_plain(const double* places, uint32_t* row, int64_t width, const Gradient_Ends& e) {
  gradient_pixels_loop(places, row, width, e);
}

void gradient_pixels(const double* places, uint32_t* row, int64_t width, const Gradient_Ends& e) {
  static const int wide = __builtin_cpu_supports("avx512f") ? 2 : __builtin_cpu_supports("avx2") ? 1 : 0;
  if (wide == 2) gradient_pixels_avx512(places, row, width, e);
  else if (wide == 1) gradient_pixels_avx2(places, row, width, e);
  else gradient_pixels_plain(places, row, width, e);
}
#else
void gradient_pixels(const double* places, uint32_t* row, int64_t width, const Gradient_Ends& e) {
  gradient_pixels_loop(places, row, width, e);
}
#endif

}  // namespace

// Rows [row0, row1) of a gradient's image (sized to its key's box), computed
// from absolute device positions, so that every thread and every damage
// region gets the same bytes for a pixel.
void gradient_rows(const Gradient_Key& k, Gradient_Image& out, int64_t row0, int64_t row1) {
  const bool linear = k.linear;
  const double x0 = k.x0, y0 = k.y0, x1 = k.x1, y1 = k.y1, r = k.r;
  const int64_t bx0 = k.bx0, by0 = k.by0;
  const Gradient_Ends ends{double(k.from >> 24), double((k.from >> 16) & 0xFF), double((k.from >> 8) & 0xFF),
                           double(k.from & 0xFF),  double(k.to >> 24),           double((k.to >> 16) & 0xFF),
                           double((k.to >> 8) & 0xFF), double(k.to & 0xFF)};
  const double dx = x1 - x0, dy = y1 - y0, length2 = dx * dx + dy * dy;
  // A linear gradient along an axis has the same pixel along each row (or
  // column): computed once, it gives the very bytes computing each would.
  const bool same_along_rows = linear && dx == 0 && std::isfinite(x0);
  const bool same_down_columns = linear && dy == 0 && std::isfinite(y0);
  // A radial gradient's pixel depends on its offset from the centre only
  // through hypot, which ignores signs: a pixel whose offsets are exactly
  // the negated ones of a pixel already computed has its bytes.
  auto mirror = [](int64_t first, int64_t at, double v, double centre) -> int64_t {
    const double m = 2 * centre - 1 - double(at);
    if (!(m >= double(first) && m < double(at))) return -1;
    const int64_t mi = int64_t(m);
    return double(mi) + 0.5 - centre == -v ? mi - first : -1;
  };
  // Only a centre on a whole or half pixel has pixels mirrored across it.
  const bool mirrors_across = !linear && std::isfinite(x0) && 2 * x0 == std::floor(2 * x0);
  // hypot is exact to within a unit in the last place but costs a call per
  // pixel; a square root of the summed squares is as close and runs on
  // vector lanes. It is used where the two can differ by no more than a few
  // units in the last place (no square overflows or underflows to matter),
  // and a pixel whose values came near a rounding boundary is computed again
  // with hypot, so every byte is hypot's.
  auto within = [](double v) { return std::isfinite(v) && std::fabs(v) <= 1e100; };
  constexpr int64_t exact_ints = int64_t(1) << 50;  // pixel centres held exactly as doubles
  const bool radial_fast = !linear && bx0 > -exact_ints && bx0 + out.width < exact_ints && r >= 1e-100 && within(r) && within(double(bx0) - x0) &&
                           within(double(bx0 + out.width) - x0) && within(double(by0) - y0) &&
                           within(double(by0 + out.height) - y0);
  // Each pixel's place along the gradient, clamped, then the row's pixels
  // from the places at once; made for the first row computed pixel by pixel.
  std::vector<double> places;
  std::vector<uint8_t> near;
  for (int64_t py = row0; py < row1; ++py) {
    const double vy = double(by0 + py) + 0.5 - y0;
    uint32_t* row = out.pixels.data() + py * out.width;
    if (same_along_rows && out.width > 0) {
      const double t = std::clamp(length2 > 0 ? (vy * dy) / length2 : 0, 0.0, 1.0), u = 1 - t;
      std::fill(row, row + out.width,
                premultiply(u * ends.a0 + t * ends.a1, u * ends.r0 + t * ends.r1, u * ends.g0 + t * ends.g1,
                            u * ends.b0 + t * ends.b1));
      continue;
    }
    if (same_down_columns && py > row0) {
      std::copy(out.pixels.data() + row0 * out.width, out.pixels.data() + (row0 + 1) * out.width, row);
      continue;
    }
    if (!linear) {
      if (int64_t my = mirror(by0 + row0, by0 + py, vy, y0); my >= 0) {
        my += row0;
        std::copy(out.pixels.data() + my * out.width, out.pixels.data() + (my + 1) * out.width, row);
        continue;
      }
    }
    places.resize(size_t(out.width));
    if (radial_fast) {
      // Pixels beyond the radius, with room to spare for rounding, all sit
      // at the far end (t is 1, u 0, each value the far colour's own): one
      // pixel for all of them, and only the span within is computed.
      int64_t lo = 0, hi = 0;
      const double reach2 = r * r * (1 + 1e-6) - vy * vy;
      if (reach2 + 1e-12 * (r * r + vy * vy) >= 0) {
        const double reach = std::sqrt(std::max(0.0, reach2 + 1e-12 * (r * r + vy * vy))) * (1 + 1e-9) + 1;
        const double from = std::floor(x0 - 0.5 - reach - double(bx0)), to = std::ceil(x0 - 0.5 + reach - double(bx0));
        lo = int64_t(std::clamp(from, 0.0, double(out.width)));
        hi = int64_t(std::clamp(to + 1, double(lo), double(out.width)));
      }
      const uint32_t far = premultiply(ends.a1, ends.r1, ends.g1, ends.b1);
      std::fill(row, row + lo, far);
      std::fill(row + hi, row + out.width, far);
      near.resize(size_t(out.width));
      radial_row_fast(places.data() + lo, row + lo, near.data() + lo, hi - lo, double(bx0 + lo) + 0.5, x0, vy, r,
                      ends);
      for (int64_t px = lo; px < hi; ++px) {
        if (!near[size_t(px)]) continue;
        const double vx = double(bx0 + px) + 0.5 - x0;
        const double t = std::clamp(std::hypot(vx, vy) / r, 0.0, 1.0), u = 1 - t;
        row[px] = premultiply(u * ends.a0 + t * ends.a1, u * ends.r0 + t * ends.r1, u * ends.g0 + t * ends.g1,
                              u * ends.b0 + t * ends.b1);
      }
      continue;
    }
    for (int64_t px = 0; px < out.width; ++px) {
      const double vx = double(bx0 + px) + 0.5 - x0;
      double t = 0;
      if (linear) {
        t = length2 > 0 ? (vx * dx + vy * dy) / length2 : 0;
      } else {
        if (const int64_t mx = mirrors_across ? mirror(bx0, bx0 + px, vx, x0) : -1; mx >= 0) {
          places[size_t(px)] = places[size_t(mx)];
          continue;
        }
        t = r > 0 ? std::hypot(vx, vy) / r : 1;
      }
      places[size_t(px)] = std::clamp(t, 0.0, 1.0);
    }
    gradient_pixels(places.data(), row, out.width, ends);
  }
}

bool gradient_image(const Gradient_Key& k, Gradient_Image& out) {
  if (k.bx0 >= k.bx1 || k.by0 >= k.by1) return false;
  out.x0 = k.bx0, out.y0 = k.by0, out.width = k.bx1 - k.bx0, out.height = k.by1 - k.by0;
  out.pixels.resize(size_t(out.width * out.height));
  gradient_rows(k, out, 0, out.height);
  return true;
}

uint64_t glyph_key(cairo_scaled_font_t* font, uint64_t index, int32_t phase) {
  uint64_t h = fnv_basis;
  auto put = [&](uint64_t v) {
    for (int i = 0; i < 8; ++i) h = (h ^ ((v >> (i * 8)) & 0xFF)) * fnv_prime;
  };
  put(uint64_t(reinterpret_cast<uintptr_t>(font)));
  put(index);
  put(uint64_t(phase));
  return h;
}

bool glyph_image_make(cairo_scaled_font_t* font, uint64_t index, int32_t phase, Glyph_Image& image,
                      cairo_scaled_font_t* held, std::atomic<int64_t>* unheld) {
  cairo_glyph_t glyph{index, 0, 0};
  cairo_text_extents_t e;
  cairo_scaled_font_glyph_extents(font, &glyph, 1, &e);
  if (cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) return false;
  image.empty = !(e.width > 0 && e.height > 0);
  if (image.empty) return true;
  // The ink box in device pixels: the font's extents are in its user space,
  // which the font's transform (scale and slant) takes to the device.
  cairo_matrix_t ctm;
  cairo_scaled_font_get_ctm(font, &ctm);
  const double shift = double(phase) / glyph_phases;
  double xs[4] = {e.x_bearing, e.x_bearing + e.width, e.x_bearing + e.width, e.x_bearing};
  double ys[4] = {e.y_bearing, e.y_bearing, e.y_bearing + e.height, e.y_bearing + e.height};
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (int i = 0; i < 4; ++i) {
    cairo_matrix_transform_distance(&ctm, &xs[i], &ys[i]);
    x0 = std::min(x0, xs[i] + shift), x1 = std::max(x1, xs[i] + shift);
    y0 = std::min(y0, ys[i]), y1 = std::max(y1, ys[i]);
  }
  // The outline is filled, not drawn as Cairo's glyph image, which would put
  // its origin back on a whole pixel.
  return mask_draw(image.mask, x0, y0, x1, y1, 1, [&](cairo_t* cr) {
    glyph_transform(cr, font, shift);
    cairo_set_scaled_font(cr, font);
    count_unheld(cr, held, unheld);
    cairo_glyph_path(cr, &glyph, 1);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill(cr);
  });
}

namespace {

// Looks up the font a context with the transform `transform` sets draws
// `font` with, as a rendering thread's context will, and holds it; null when
// there is none. The probe's surface is an image, as every thread's is, so
// that its font options merge alike.
template <typename Transform>
cairo_scaled_font_t* hold_font(Held_Fonts& held, cairo_scaled_font_t* font, Transform&& transform) {
  if (!font) return nullptr;
  if (!held.probe) {
    held.probe_surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    held.probe = cairo_create(held.probe_surface);
  }
  cairo_identity_matrix(held.probe);
  transform(held.probe);
  cairo_set_scaled_font(held.probe, font);
  cairo_scaled_font_t* drawn = cairo_get_scaled_font(held.probe);
  if (cairo_status(held.probe) != CAIRO_STATUS_SUCCESS || cairo_scaled_font_status(drawn) != CAIRO_STATUS_SUCCESS) {
    // A context in error stays so: the next font is looked up in a fresh one.
    cairo_destroy(held.probe);
    cairo_surface_destroy(held.probe_surface);
    held.probe = nullptr, held.probe_surface = nullptr;
    return nullptr;
  }
  held.fonts.push_back(cairo_scaled_font_reference(drawn));
  return drawn;
}

}  // namespace

void Held_Fonts::clear() {
  if (probe) cairo_destroy(probe);
  if (probe_surface) cairo_surface_destroy(probe_surface);
  probe = nullptr, probe_surface = nullptr;
  for (cairo_scaled_font_t* font : fonts) cairo_scaled_font_destroy(font);
  fonts.clear();
}

cairo_scaled_font_t* hold_glyph_font(Held_Fonts& held, cairo_scaled_font_t* font) {
  return hold_font(held, font, [&](cairo_t* cr) { glyph_transform(cr, font, 0); });
}

void hold_text_fonts(Held_Fonts& held, const Command& c, float scale, Text_Plan& plan) {
  for (Text_Batch& batch : plan.batches) {
    batch.drawn = hold_font(held, batch.font, [&](cairo_t* cr) { text_transform(cr, c, scale, plan.oblique); });
  }
}

void Glyph_Cache::clear() {
  for (cairo_scaled_font_t* font : fonts) cairo_scaled_font_destroy(font);
  fonts.clear();
  images.clear();
  bytes = 0;
}

bool uses_shape_mask(const Command& c) {
  switch (c.kind) {
    case Command_Kind::Line:
    case Command_Kind::Rounded_Outline:
    case Command_Kind::Path_Fill:
    case Command_Kind::Path_Stroke:
      return true;
    case Command_Kind::Rounded_Rect:
    case Command_Kind::Linear_Gradient:
    case Command_Kind::Radial_Gradient:
      return c.radius > 0 || c.rotation != 0;
    case Command_Kind::Solid_Rect:
      return c.rotation != 0;
    default:
      return false;  // boxes, glyphs and images land on whole pixels anyway
  }
}

// Rows between a rounded rectangle's corners are held only when there are
// this many, and then this many of them.
constexpr int64_t mask_repeat_min_rows = 64, mask_repeat_held_rows = 32;

bool shape_mask_make(const Command& c, std::span<const Vec2> points, float scale, double fx, double fy,
                     Shape_Mask& mask, const Mask_Clip* clip) {
  // The shape's extent in device pixels, from a throwaway context.
  cairo_surface_t* probe_surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* probe = cairo_create(probe_surface);
  command_transform(probe, c, scale, fx, fy);
  cairo_set_line_join(probe, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(probe, CAIRO_LINE_CAP_ROUND);
  const Shape_Paint paint = shape_path(probe, c, points, scale);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (paint == Shape_Paint::Stroke) {
    cairo_stroke_extents(probe, &x0, &y0, &x1, &y1);
  } else if (paint == Shape_Paint::Fill) {
    cairo_path_extents(probe, &x0, &y0, &x1, &y1);
  }
  double xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
  double dx0 = INFINITY, dy0 = INFINITY, dx1 = -INFINITY, dy1 = -INFINITY;
  for (int i = 0; i < 4; ++i) {
    cairo_user_to_device(probe, &xs[i], &ys[i]);
    dx0 = std::min(dx0, xs[i]), dx1 = std::max(dx1, xs[i]), dy0 = std::min(dy0, ys[i]), dy1 = std::max(dy1, ys[i]);
  }
  const bool ok = cairo_status(probe) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(probe);
  cairo_surface_destroy(probe_surface);
  if (paint == Shape_Paint::None || !ok || !(x1 > x0 || y1 > y0)) return false;
  if (clip) {
    dx0 = std::max(dx0, double(clip->x0)), dy0 = std::max(dy0, double(clip->y0));
    dx1 = std::min(dx1, double(clip->x1)), dy1 = std::min(dy1, double(clip->y1));
    if (!(dx1 > dx0 && dy1 > dy0)) return false;
  }
  auto draw = [&](cairo_t* cr) {
    command_transform(cr, c, scale, fx, fy);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    shape_path(cr, c, points, scale);
    cairo_set_source_rgba(cr, 0, 0, 0, std::clamp(double(c.alpha), 0.0, 1.0));
    if (paint == Shape_Paint::Stroke) {
      cairo_stroke(cr);
    } else {
      cairo_fill(cr);
    }
  };
  if (!mask_size(mask, dx0, dy0, dx1, dy1, 1)) return false;
  // Between its corners a rounded rectangle crosses every row at the same
  // places: those rows are the same, and only a few of them are drawn and
  // held (see Shape_Mask).
  const bool rounded = c.kind == Command_Kind::Rounded_Rect || c.kind == Command_Kind::Rounded_Outline ||
                       c.kind == Command_Kind::Linear_Gradient || c.kind == Command_Kind::Radial_Gradient;
  const double reach = (double(std::max<int64_t>(c.radius, 0)) +
                        (paint == Shape_Paint::Stroke ? double(std::max(c.line_width, 1.0f)) : 0)) *
                       double(scale);
  const double top = fy + double(scale) * (double(c.y) + double(c.offset_y));
  const double bottom = top + double(scale) * double(c.height);
  // Rows wholly between the corners, with a row to spare at each end.
  const int64_t straight_from = std::clamp<int64_t>(int64_t(std::ceil(top + reach)) + 1 - mask.y0, 0, mask.height);
  const int64_t straight_to = std::clamp<int64_t>(int64_t(std::floor(bottom - reach)) - 1 - mask.y0, 0, mask.height);
  if (!rounded || c.rotation != 0 || straight_to - straight_from < mask_repeat_min_rows) {
    mask.bytes.assign(size_t(mask.stride * mask.height), 0);
    return mask_draw_rows(mask, 0, 0, mask.height, draw);
  }
  mask.repeat_from = straight_from, mask.repeat_to = straight_to, mask.repeat_rows = mask_repeat_held_rows;
  const int64_t upper = straight_from + mask.repeat_rows;
  mask.bytes.assign(size_t(mask.stride * (upper + mask.height - straight_to)), 0);
  return mask_draw_rows(mask, 0, 0, upper, draw) && mask_draw_rows(mask, upper, straight_to, mask.height, draw);
}

namespace {

// A mask larger than this many pixels is clipped to the frame when that
// leaves at most half of it: smaller shapes keep one mask wherever they are
// drawn, which a scroll reuses.
constexpr double clip_mask_pixels = double(1 << 18);

// Whether the mask of a request should be clipped to `frame`, from a box
// that holds the whole shape: its points (or its box) grown by the line's
// width. Rotated shapes and text are left whole.
bool mask_clip_wanted(const Mask_Request& r, float scale, const Mask_Clip& frame, Mask_Clip& clip) {
  const Command& k = r.canonical;
  if (r.text || k.rotation != 0) return false;
  double x0, y0, x1, y1;
  if (k.kind == Command_Kind::Path_Fill || k.kind == Command_Kind::Path_Stroke) {
    if (r.points.empty()) return false;
    x0 = x1 = r.points[0].x, y0 = y1 = r.points[0].y;
    for (const Vec2& p : r.points)
      x0 = std::min(x0, double(p.x)), x1 = std::max(x1, double(p.x)), y0 = std::min(y0, double(p.y)),
      y1 = std::max(y1, double(p.y));
  } else if (k.kind == Command_Kind::Line) {
    x0 = std::min(0.0, double(k.line_end.x)), x1 = std::max(0.0, double(k.line_end.x));
    y0 = std::min(0.0, double(k.line_end.y)), y1 = std::max(0.0, double(k.line_end.y));
  } else {
    return false;
  }
  const double grow = std::abs(double(k.line_width)) + 2;
  const double s = double(scale);
  x0 = r.fx + (x0 - grow) * s, y0 = r.fy + (y0 - grow) * s;
  x1 = r.fx + (x1 + grow) * s, y1 = r.fy + (y1 + grow) * s;
  if (!(std::abs(x0) < 1e9 && std::abs(y0) < 1e9 && std::abs(x1) < 1e9 && std::abs(y1) < 1e9)) return false;
  const double whole = (x1 - x0) * (y1 - y0);
  if (whole <= clip_mask_pixels) return false;
  // The frame relative to the anchor, with a pixel's margin for the edge
  // pixels a mask's own margin covers.
  clip = {frame.x0 - r.anchor_x - 2, frame.y0 - r.anchor_y - 2, frame.x1 - r.anchor_x + 2, frame.y1 - r.anchor_y + 2};
  const double w = std::min(x1, double(clip.x1)) - std::max(x0, double(clip.x0));
  const double h = std::min(y1, double(clip.y1)) - std::max(y0, double(clip.y0));
  const double part = w > 0 && h > 0 ? w * h : 0;
  return part <= whole / 2;
}

}  // namespace

bool mask_request(const Command& c, std::span<const Vec2> points, float scale, Mask_Request& r,
                  const Mask_Clip* frame) {
  double ax = double(c.x), ay = double(c.y);
  const bool path = c.kind == Command_Kind::Path_Fill || c.kind == Command_Kind::Path_Stroke;
  if (c.kind == Command_Kind::Line) {
    ax = c.line_start.x, ay = c.line_start.y;
  } else if (path) {
    if (points.empty()) return false;
    ax = points[0].x, ay = points[0].y;
  }
  r.canonical = c;
  Command& k = r.canonical;
  if (!mask_holds_alpha(c)) k.alpha = 1;  // so that a fade reuses the mask
  k.offset_x = k.offset_y = 0;
  k.has_clip = false;
  k.clip_x = k.clip_y = k.clip_width = k.clip_height = 0;
  k.primary_color = k.secondary_color = 0;
  k.x2 = k.y2 = 0;
  k.image_pixels = nullptr;
  if (c.kind == Command_Kind::Line) {
    k.line_start = {0, 0};
    k.line_end = {float(double(c.line_end.x) - ax), float(double(c.line_end.y) - ay)};
  } else if (!path) {
    k.x = 0, k.y = 0;
  }
  r.points.clear();
  if (path) {
    for (const Vec2& p : points) r.points.push_back({float(double(p.x) - ax), float(double(p.y) - ay)});
    k.points_offset = 0;
    k.points_count = uint32_t(r.points.size());
  }
  // The pivot matters only to a rotation.
  k.pivot = c.rotation != 0 ? Vec2{float(double(c.pivot.x) - ax), float(double(c.pivot.y) - ay)} : Vec2{};
  // On a grid of 1/1024 px, so that the rounding of an offset such as 2/3 of a
  // logical pixel at scale 1.5 does not make a new mask of the same shape.
  auto on_grid = [](double v) { return std::floor(v * 1024 + 0.5) / 1024; };
  const double dx = on_grid((ax + double(c.offset_x)) * double(scale));
  const double dy = on_grid((ay + double(c.offset_y)) * double(scale));
  if (!(std::abs(dx) < 1e9 && std::abs(dy) < 1e9)) return false;
  r.anchor_x = int64_t(std::floor(dx));
  r.anchor_y = int64_t(std::floor(dy));
  r.fx = dx - double(r.anchor_x);
  r.fy = dy - double(r.anchor_y);
  r.text = c.kind == Command_Kind::Glyph_Run;
  uint64_t h = fnv_basis;
  auto put = [&](const void* data, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(data)[i]) * fnv_prime;
  };
  const uint64_t shape = command_hash(k, r.points, 0, 0, true);
  put(&shape, 8);
  put(&r.fx, 8);
  put(&r.fy, 8);
  put(&scale, 4);
  r.clipped = frame && mask_clip_wanted(r, scale, *frame, r.clip);
  if (r.clipped) {
    const int64_t box[4] = {r.clip.x0, r.clip.y0, r.clip.x1, r.clip.y1};
    put(box, sizeof box);
  }
  r.key = h;
  return true;
}

void Raster_Prep::clear() {
  for (Text_Plan& plan : texts) {
    for (Text_Batch& batch : plan.batches) {
      if (batch.font) cairo_scaled_font_destroy(batch.font);
    }
  }
  texts.clear();
  held.clear();
  shadows.clear();
  fresh_shadows.clear();
  images.clear();
  std::fill(image_index.begin(), image_index.end(), -1);
  std::fill(mask_wanted.begin(), mask_wanted.end(), uint8_t(0));
  std::fill(placed.begin(), placed.end(), Placed_Mask{});
  std::fill(text_index.begin(), text_index.end(), -1);
  std::fill(shadow_index.begin(), shadow_index.end(), -1);
}

Raster_Prep::~Raster_Prep() { clear(); }

bool text_plan_make(Context& ctx, const Command& c, Text_Plan& plan) {
    if (c.font_asset_id < 1 || c.font_asset_id > face_count || c.text.empty()) return false;
    const Face face = Face(c.font_asset_id - 1);
    const Font_Choice choice = font_for(&ctx, face, c.font_size);
    if (!choice.font->ready) return false;
    plan.oblique = choice.font->synthetic_oblique;
    double pen = 0;
    for (const Text_Run& run : text_runs(&ctx, face, c.text, c.font_size)) {
      Font& font = *run.font;
      const std::string_view part = c.text.substr(size_t(run.start), size_t(run.end - run.start));
      if (!font.ready) continue;
      const double k = double(font.size) / double(font.units_per_em);
      Text_Batch batch;
      batch.font = scaled_font(font, ctx.scale, plan.oblique);
      if (batch.font) cairo_scaled_font_reference(batch.font);
      double advance = 0;
      auto place = [&](const hb_glyph_info_t* info, const hb_glyph_position_t* pos, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
          batch.glyphs.push_back(
              {info[i].codepoint, pen + advance + double(pos[i].x_offset) * k, -double(pos[i].y_offset) * k});
          advance += double(pos[i].x_advance) * k;
        }
      };
      shape_pieces(font, part, &ctx.shaping, place);
      pen += advance;
      plan.batches.push_back(std::move(batch));
    }
    return true;
}

void prepare_command(Context& ctx, Raster_Prep& prep, const Command& c, size_t index) {
  if (prep.text_index.size() <= index) prep.text_index.resize(index + 1, -1);
  if (prep.shadow_index.size() <= index) prep.shadow_index.resize(index + 1, -1);
  if (prep.image_index.size() <= index) prep.image_index.resize(index + 1, -1);
  if (prep.mask_wanted.size() <= index) prep.mask_wanted.resize(index + 1, 0);
  if (prep.placed.size() <= index) prep.placed.resize(index + 1);
  if (!(c.alpha > 0)) return;
  if (!command_drawable(c, {})) return;  // a path's own points are checked when it is drawn
  if (uses_shape_mask(c)) {
    prep.mask_wanted[index] = 1;  // found or rasterised by `raster_frame`
    return;
  }
  if (c.kind == Command_Kind::Image && c.rotation == 0 && prep.image_index[index] < 0 && image_drawable(c)) {
    // Destination edges rounded to device pixels, as snapped rectangles are.
    const double s = ctx.scale;
    Scaled_Image image;
    image.x0 = round_half_away((double(c.x) + c.offset_x) * s);
    image.y0 = round_half_away((double(c.y) + c.offset_y) * s);
    image.width = std::max<int64_t>(1, round_half_away((double(c.x + c.width) + c.offset_x) * s) - image.x0);
    image.height = std::max<int64_t>(1, round_half_away((double(c.y + c.height) + c.offset_y) * s) - image.y0);
    if (image.width > (int64_t(1) << 15) || image.height > (int64_t(1) << 15) ||
        image.width * image.height > (int64_t(1) << 26)) {
      return;  // larger than any surface: drawn through the transform instead
    }
    image.pixels.assign(size_t(image.width * image.height), 0);
    cairo_surface_t* source = cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(const_cast<void*>(c.image_pixels)), CAIRO_FORMAT_ARGB32, int(c.image_width),
        int(c.image_height), int(c.image_pitch));
    cairo_surface_t* target = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(image.pixels.data()), CAIRO_FORMAT_ARGB32, int(image.width),
        int(image.height), int(image.width * 4));
    cairo_t* cr = cairo_create(target);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
    cairo_pattern_set_filter(pattern, c.image_smooth ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, double(c.image_width) / double(image.width),
                            double(c.image_height) / double(image.height));
    cairo_pattern_set_matrix(pattern, &m);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_pattern_destroy(pattern);
    cairo_destroy(cr);
    cairo_surface_finish(target);
    cairo_surface_destroy(target);
    cairo_surface_destroy(source);
    if (!ok) return;
    prep.image_index[index] = int32_t(prep.images.size());
    prep.images.push_back(std::move(image));
    return;
  }
  if (c.kind == Command_Kind::Glyph_Run) {
    if (c.font_asset_id >= 1 && c.font_asset_id <= face_count && !c.text.empty()) prep.mask_wanted[index] = 1;
  } else if (c.kind == Command_Kind::Shadow) {
    if (prep.shadow_index[index] >= 0) return;
    Shadow_Plan plan = shadow_plan(c, ctx.scale);
    if (!plan.drawable) return;
    bool fresh = false;
    plan.image = shadow_image_find(ctx, plan.key, plan.side, plan.top, plan.bottom, fresh);
    if (!plan.image) return;
    // New images are drawn by `raster_frame`, then every plan is laid out.
    if (fresh) prep.fresh_shadows.push_back(plan.image);
    prep.shadow_index[index] = int32_t(prep.shadows.size());
    prep.shadows.push_back(plan);
  }
}

bool command_drawable(const Command& c, std::span<const Vec2> points) {
  constexpr double limit = double(int64_t(1) << 22);
  auto fine = [&](double v) { return v > -limit && v < limit; };
  auto fine_float = [&](float v) { return std::isfinite(v) && fine(v); };
  if (!fine_float(c.offset_x) || !fine_float(c.offset_y) || !std::isfinite(c.rotation) || !fine_float(c.pivot.x) ||
      !fine_float(c.pivot.y) || !std::isfinite(c.alpha)) {
    return false;
  }
  if (c.has_clip && !(fine(double(c.clip_x)) && fine(double(c.clip_y)) && fine(double(c.clip_width)) &&
                      fine(double(c.clip_height)))) {
    return false;
  }
  switch (c.kind) {
    case Command_Kind::Line:
      return fine_float(c.line_start.x) && fine_float(c.line_start.y) && fine_float(c.line_end.x) &&
             fine_float(c.line_end.y) && fine_float(c.line_width);
    case Command_Kind::Path_Fill:
    case Command_Kind::Path_Stroke:
      for (const Vec2& p : points) {
        if (!fine_float(p.x) || !fine_float(p.y)) return false;
      }
      return fine_float(c.line_width);
    case Command_Kind::Radial_Gradient:
      if (!fine_float(c.line_start.x) || !fine_float(c.line_start.y) || !fine_float(c.line_width)) return false;
      break;
    case Command_Kind::Glyph_Run:
      if (!fine_float(c.font_size)) return false;
      return fine(double(c.x)) && fine(double(c.y));
    case Command_Kind::Rounded_Outline:
      if (!fine_float(c.line_width)) return false;
      break;
    case Command_Kind::Shadow:
      if (!fine_float(c.line_width) || !fine_float(c.font_size)) return false;
      break;
    default:
      break;
  }
  return fine(double(c.x)) && fine(double(c.y)) && fine(double(c.width)) && fine(double(c.height)) &&
         fine(double(c.radius)) && fine(double(c.x2)) && fine(double(c.y2));
}

bool draw_command(cairo_t* cr, const Draw_Env& env, const Command& c, size_t index) {
  // An alpha of 0 draws nothing.
  if (!(c.alpha > 0)) return true;
  if (!command_drawable(c, command_points(*env.prepared, c))) return true;
  const float scale = env.scale;
  cairo_save(cr);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return false;
  if (c.offset_x != 0 || c.offset_y != 0) cairo_translate(cr, c.offset_x, c.offset_y);
  if (c.has_clip) {
    if (whole_number(scale)) {
      cairo_rectangle(cr, double(c.clip_x), double(c.clip_y), double(c.clip_width), double(c.clip_height));
    } else {
      const Rect_D r = snap_rect(c.clip_x, c.clip_y, c.clip_width, c.clip_height, c.offset_x, c.offset_y, scale);
      cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    }
    cairo_clip(cr);
  }
  cairo_set_operator(cr, cairo_op(c.comp_op));
  if (c.rotation != 0) {
    cairo_translate(cr, c.pivot.x, c.pivot.y);
    cairo_rotate(cr, c.rotation);
    cairo_translate(cr, -c.pivot.x, -c.pivot.y);
  }
  const Raster_Prep* prep = env.prep;
  // The command's entry in one of the prepared lists, -1 for none.
  auto prepared_slot = [&](std::vector<int32_t> Raster_Prep::*list) -> int32_t {
    if (!prep) return -1;
    const std::vector<int32_t>& slots = prep->*list;
    return index < slots.size() ? slots[index] : -1;
  };
  if (prep && index < prep->placed.size() && prep->placed[index].mask) {
    draw_masked(cr, c, prep->placed[index], env);
  } else {
    switch (c.kind) {
      case Command_Kind::Solid_Rect:
      case Command_Kind::Line:
      case Command_Kind::Rounded_Rect:
      case Command_Kind::Rounded_Outline:
      case Command_Kind::Path_Fill:
      case Command_Kind::Path_Stroke: {
        // Plain boxes, or shapes whose mask could not be made.
        const Shape_Paint paint = shape_path(cr, c, command_points(*env.prepared, c), scale);
        if (paint == Shape_Paint::Fill) fill_solid(cr, c, c.primary_color);
        if (paint == Shape_Paint::Stroke) stroke_solid(cr, c, c.primary_color);
        break;
      }
      case Command_Kind::Linear_Gradient:
      case Command_Kind::Radial_Gradient:
        fill_gradient_box(cr, c, env);
        break;
      case Command_Kind::Glyph_Run:
        if (const int32_t t = prepared_slot(&Raster_Prep::text_index); t >= 0) {
          draw_text(cr, c, prep->texts[size_t(t)], scale, env.area, env.unheld_fonts);
        }
        break;
      case Command_Kind::Image:
        if (const int32_t m = prepared_slot(&Raster_Prep::image_index); m >= 0) {
          draw_scaled_image(cr, c, prep->images[size_t(m)]);
        } else {
          draw_image(cr, c, scale);  // rotated: resampled through the transform
        }
        break;
      case Command_Kind::Dashed_Rule:
        draw_dashed_rule(cr, c, scale);
        break;
      case Command_Kind::Shadow:
        if (const int32_t m = prepared_slot(&Raster_Prep::shadow_index); m >= 0) {
          draw_shadow(cr, c, prep->shadows[size_t(m)], scale);
        }
        break;
    }
  }
  cairo_restore(cr);
  return true;
}

// ---- Rendering threads ----

struct Raster_Job {
  Damage_Region area;
};

struct Raster_Pool {
  std::vector<std::thread> threads;
  std::mutex lock;
  std::condition_variable wake;
  std::condition_variable done;
  uint64_t round = 0;
  bool open = false;     // a round's tasks may still be taken
  size_t busy = 0;       // threads inside the open round
  size_t sleeping = 0;   // threads waiting on `wake`
  bool stopping = false;
  // `round` as last posted, read without the lock by threads that look for
  // the next round a little before they sleep.
  std::atomic<uint64_t> posted{0};
  // The work of the open round: tasks 0..count-1.
  size_t count = 0;
  void (*run)(void* env, size_t task) = nullptr;
  void* env = nullptr;
  std::atomic<size_t> next{0};

  // Starts `count` threads; false, with none left running, when one could
  // not be started.
  bool start(int count, const std::function<std::thread(std::function<void()>)>& start_thread) {
    try {
      for (int i = 0; i < count; ++i) {
        auto body = [this] { work(); };
        threads.push_back(start_thread ? start_thread(body) : std::thread(body));
      }
    } catch (const std::exception&) {  // std::system_error, or no memory for one
      stop();
      return false;
    }
    return true;
  }

  void stop() {
    {
      std::lock_guard guard(lock);
      stopping = true;
    }
    wake.notify_all();
    for (std::thread& t : threads) {
      if (t.joinable()) t.join();
    }
    threads.clear();
  }

  ~Raster_Pool() { stop(); }

  void take_jobs() {
    for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) run(env, i);
  }

  // A thread joins a round only while it is open and leaves it once no task
  // is left to take, so a thread that wakes late never sees the next round's
  // counter with this round's work.
  void work() {
    uint64_t seen = 0;
    for (;;) {
      // The rounds of one frame follow each other closely; a thread that
      // looks for the next one for a moment is spared a sleep and a wake-up.
      // Bounded in time, so an idle window costs no processor time.
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
      while (posted.load(std::memory_order_relaxed) == seen && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
      }
      {
        std::unique_lock guard(lock);
        ++sleeping;
        wake.wait(guard, [&] { return stopping || (open && round != seen); });
        --sleeping;
        if (stopping) return;
        seen = round;
        ++busy;
      }
      take_jobs();
      bool last;
      {
        std::lock_guard guard(lock);
        last = --busy == 0;
      }
      if (last) done.notify_one();
    }
  }

  // Runs every task on the threads and on the calling thread, and returns
  // once all are done: when the caller finds none left to take, every task is
  // taken, and those still running belong to threads that have joined.
  // Threads that have not woken by then are not waited for.
  void run_all(size_t tasks, void (*fn)(void*, size_t), void* data) {
    size_t helpers = 0;
    {
      std::lock_guard guard(lock);
      count = tasks;
      run = fn;
      env = data;
      next.store(0);
      open = true;
      ++round;
      posted.store(round, std::memory_order_relaxed);
      // The caller takes one task itself; waking more threads than the rest
      // need only costs their wake-ups. Threads not asleep find the round.
      helpers = std::min(sleeping, tasks - 1);
    }
    if (helpers == threads.size()) {
      wake.notify_all();
    } else {
      for (size_t i = 0; i < helpers; ++i) wake.notify_one();
    }
    take_jobs();
    std::unique_lock guard(lock);
    done.wait(guard, [&] { return busy == 0; });
    open = false;
    count = 0;
  }
};

void Raster_Pool_Deleter::operator()(Raster_Pool* pool) const { delete pool; }
void Mask_Cache_Deleter::operator()(Mask_Cache* cache) const { delete cache; }

void run_tasks(Context& ctx, size_t count, void (*fn)(void*, size_t), void* data) {
  if (ctx.thread_count > 0 && count > 1 && !ctx.pool) {
    ctx.pool.reset(new Raster_Pool);
    if (!ctx.pool->start(ctx.thread_count, ctx.start_thread)) {
      // No threads to be had: this and every later frame is drawn here,
      // which gives the same pixels.
      ctx.pool.reset();
      ctx.thread_count = 0;
    }
  }
  if (ctx.thread_count > 0 && count > 1) {
    ctx.pool->run_all(count, fn, data);
  } else {
    for (size_t i = 0; i < count; ++i) fn(data, i);
  }
}

namespace {

// A context drawing into a job's target in logical pixels.
cairo_t* job_context(cairo_surface_t* target, float scale) {
  cairo_t* cr = cairo_create(target);
  if (scale != 1) cairo_scale(cr, scale, scale);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  return cr;
}

// A Cairo context that met an error stays in it and draws nothing more, so
// a command that put it there (whatever slipped past the checks) is dropped
// and the rest of the job draws through a fresh one. False when none can be
// made.
bool job_context_sound(cairo_t*& cr, cairo_surface_t* target, float scale) {
  if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) return true;
  cairo_destroy(cr);
  cr = job_context(target, scale);
  return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

struct Raster_Env {
  const std::vector<Raster_Job>* jobs = nullptr;
  Surface* surface = nullptr;
  const Prepared* prepared = nullptr;
  const std::vector<Damage_Region>* bounds = nullptr;
  Draw_Env draw;
  bool full = false;
  bool filter = false;  // skip commands whose bounds miss the job's area
  std::atomic<bool> failed{false};
};

void run_job(void* data, size_t task) {
  auto& env = *static_cast<Raster_Env*>(data);
  const Damage_Region& a = (*env.jobs)[task].area;
  Draw_Env draw = env.draw;
  draw.area = a;
  Surface& surface = *env.surface;
  auto* base = reinterpret_cast<unsigned char*>(surface.pixels) + a.top * surface.pitch + a.left * 4;
  if (env.full) {
    // A full raster starts from transparent pixels, so nothing of an earlier
    // frame shows where this one draws nothing.
    for (int64_t y = 0; y < a.bottom - a.top; ++y) std::memset(base + y * surface.pitch, 0, size_t(a.right - a.left) * 4);
  }
  for (int64_t y = 0; y < a.bottom - a.top; ++y) declare_written(base + y * surface.pitch, size_t(a.right - a.left) * 4);
  cairo_surface_t* target = cairo_image_surface_create_for_data(base, CAIRO_FORMAT_ARGB32, int(a.right - a.left),
                                                                int(a.bottom - a.top), int(surface.pitch));
  cairo_surface_set_device_offset(target, double(-a.left), double(-a.top));
  cairo_t* cr = job_context(target, env.draw.scale);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    env.failed = true;
  } else {
    const auto& cmds = env.prepared->commands;
    for (size_t i = 0; i < cmds.size(); ++i) {
      if (env.filter && i < env.bounds->size() && !regions_intersect((*env.bounds)[i], a)) continue;
      if (!draw_command(cr, draw, cmds[i], i) || !job_context_sound(cr, target, env.draw.scale)) {
        env.failed = true;
        break;
      }
    }
  }
  cairo_destroy(cr);
  cairo_surface_flush(target);
  cairo_surface_finish(target);
  cairo_surface_destroy(target);
}

struct Mask_Env {
  const Raster_Prep* prep = nullptr;
  float scale = 1;
  const std::vector<Mask_Request>* requests = nullptr;
  const std::vector<int32_t>* plans = nullptr;  // per request: its text plan, -1 for shapes
  std::vector<Shape_Mask>* masks = nullptr;
  std::vector<uint8_t>* made = nullptr;
  std::atomic<int64_t>* unheld = nullptr;
};

void run_mask(void* data, size_t task) {
  auto& env = *static_cast<Mask_Env*>(data);
  const Mask_Request& r = (*env.requests)[task];
  bool made = false;
  if (r.text) {
    const int32_t t = (*env.plans)[task];
    made = t >= 0 && text_mask_make(r.canonical, env.prep->texts[size_t(t)], env.scale, r.fx, r.fy,
                                    (*env.masks)[task], env.unheld);
  } else {
    made = shape_mask_make(r.canonical, r.points, env.scale, r.fx, r.fy, (*env.masks)[task],
                           r.clipped ? &r.clip : nullptr);
  }
  (*env.made)[task] = made ? 1 : 0;
}

struct Glyph_Job {
  cairo_scaled_font_t* font = nullptr;
  cairo_scaled_font_t* held = nullptr;  // the font its context draws with
  uint64_t index = 0, key = 0;
  int32_t phase = 0;
};

struct Glyph_Env {
  const std::vector<Glyph_Job>* jobs = nullptr;
  std::vector<Glyph_Image>* images = nullptr;
  std::vector<uint8_t>* made = nullptr;
  std::atomic<int64_t>* unheld = nullptr;
};

void run_glyph(void* data, size_t task) {
  auto& env = *static_cast<Glyph_Env*>(data);
  const Glyph_Job& job = (*env.jobs)[task];
  (*env.made)[task] =
      glyph_image_make(job.font, job.index, job.phase, (*env.images)[task], job.held, env.unheld) ? 1 : 0;
}

// Places the glyphs of every text mask to be made this frame and makes the
// glyph images the cache lacks, on the rendering threads. A run that is
// rotated, or has a glyph that could not be made, keeps Cairo's drawing.
// `unheld` counts the glyphs drawn with a font not held for them; none: the
// frame has no threads, and holds none.
void place_glyphs(Context& ctx, Glyph_Cache& cache, const std::vector<Mask_Request>& requests,
                  const std::vector<int32_t>& plans, Raster_Prep& prep, std::atomic<int64_t>* unheld) {
  // Images are only ever pointed to within a frame, so an overfull cache
  // can simply start again.
  if (cache.bytes > glyph_cache_max_bytes) cache.clear();
  const double scale = ctx.scale, slant = std::tan(oblique_skew);
  std::vector<Glyph_Job> jobs;
  absl::flat_hash_set<uint64_t> queued;
  for (size_t k = 0; k < requests.size(); ++k) {
    const Mask_Request& r = requests[k];
    if (!r.text || plans[k] < 0 || r.canonical.rotation != 0) continue;
    Text_Plan& plan = prep.texts[size_t(plans[k])];
    plan.placed.clear();
    for (const Text_Batch& batch : plan.batches) {
      if (!batch.font) continue;
      for (const Glyph& g : batch.glyphs) {
        const double x = plan.oblique ? g.x + slant * g.y : g.x;
        const Glyph_Place at = glyph_place(r.fx + x * scale, r.fy + g.y * scale);
        const uint64_t key = glyph_key(batch.font, g.index, at.phase);
        plan.placed.push_back({key, nullptr, at.x, at.y});
        if (cache.images.contains(key) || !queued.insert(key).second) continue;
        jobs.push_back({batch.font, nullptr, g.index, key, at.phase});
      }
    }
    plan.glyphs_placed = true;
  }
  if (unheld) {
    absl::flat_hash_map<cairo_scaled_font_t*, cairo_scaled_font_t*> held;
    for (Glyph_Job& job : jobs) {
      auto [it, fresh] = held.try_emplace(job.font, nullptr);
      if (fresh) it->second = hold_glyph_font(prep.held, job.font);
      job.held = it->second;
    }
  }
  std::vector<Glyph_Image> images(jobs.size());
  std::vector<uint8_t> made(jobs.size(), 0);
  Glyph_Env env{&jobs, &images, &made, unheld};
  run_tasks(ctx, jobs.size(), run_glyph, &env);
  for (size_t j = 0; j < jobs.size(); ++j) {
    if (!made[j]) continue;
    if (cache.fonts.insert(jobs[j].font).second) cairo_scaled_font_reference(jobs[j].font);
    cache.bytes += images[j].mask.stride * images[j].mask.height + int64_t(sizeof(Glyph_Image));
    cache.images[jobs[j].key] = std::make_unique<Glyph_Image>(std::move(images[j]));
  }
  for (size_t k = 0; k < requests.size(); ++k) {
    if (plans[k] < 0) continue;
    Text_Plan& plan = prep.texts[size_t(plans[k])];
    for (Placed_Glyph& g : plan.placed) {
      auto hit = cache.images.find(g.key);
      if (hit == cache.images.end()) {
        plan.glyphs_placed = false;  // drawn by Cairo instead
        break;
      }
      g.image = hit->second.get();
    }
  }
}

Raster_Prep& frame_prep() {
  thread_local Raster_Prep prep;
  return prep;
}

}  // namespace

Renderer_Result raster_frame(Context& ctx, Frame& frame, bool full, bool compose) {
  Surface* surface = frame.surface;
  Stats& stats = ctx.last_stats;
  if (!surface || !surface->pixels || frame.width > surface->w || frame.height > surface->h || frame.width < 1 ||
      frame.height < 1) {
    return Renderer_Result::Invalid_Replay;
  }
  const Damage& d = ctx.damage;
  const auto& cmds = frame.prepared.commands;
  const bool have_bounds = d.command_bounds.size() == cmds.size();
  const Damage_Region whole{0, 0, frame.width, frame.height};

  // Text and shadows are prepared here, on the calling thread.
  Raster_Prep& prep = frame_prep();
  prep.clear();
  prep.text_index.assign(cmds.size(), -1);
  prep.shadow_index.assign(cmds.size(), -1);
  prep.image_index.assign(cmds.size(), -1);
  prep.mask_wanted.assign(cmds.size(), 0);
  prep.placed.assign(cmds.size(), Placed_Mask{});
  std::vector<Raster_Job> jobs;
  if (full) {
    for (size_t i = 0; i < cmds.size(); ++i) prepare_command(ctx, prep, cmds[i], i);
    stats.program_commands = int64_t(cmds.size());
    stats.full_raster_frames = 1;
    stats.composed_pixels = frame.width * frame.height;
    if (ctx.thread_count > 0 && have_bounds) {
      // Horizontal bands, a few per thread so that uneven bands even out.
      const int64_t bands = std::min<int64_t>(frame.height, int64_t(ctx.thread_count) * 3);
      const int64_t step = (frame.height + bands - 1) / bands;
      for (int64_t top = 0; top < frame.height; top += step) {
        jobs.push_back({{0, top, frame.width, std::min(frame.height, top + step)}});
      }
    } else {
      jobs.push_back({whole});
    }
  } else {
    stats.partial_raster_frames = 1;
    stats.regions = int64_t(d.regions.size());
    for (const Damage_Region& region : d.regions) {
      stats.composed_pixels += (region.right - region.left) * (region.bottom - region.top);
      for (size_t i = 0; i < cmds.size(); ++i) {
        if (i < d.command_bounds.size() && !regions_intersect(d.command_bounds[i], region)) continue;
        prepare_command(ctx, prep, cmds[i], i);
        ++stats.program_commands;
      }
    }
    // Regions of very different sizes are cut into parts that share out evenly.
    std::vector<Damage_Region> parts;
    damage_region_parts(d.regions, std::max<int64_t>(1, int64_t(ctx.thread_count) * 3), parts);
    for (const Damage_Region& part : parts) jobs.push_back({part});
  }
  // New shadow images, drawn on the rendering threads; then the nine parts.
  {
    struct Shadow_Env {
      std::vector<Shadow_Image*>* images;
    } shadow_env{&prep.fresh_shadows};
    std::vector<int64_t> before;
    for (const Shadow_Image* image : prep.fresh_shadows) before.push_back(image->width * image->height * 4);
    run_tasks(ctx, prep.fresh_shadows.size(), [](void* data, size_t i) {
      shadow_image_draw(*(*static_cast<Shadow_Env*>(data)->images)[i]);
    }, &shadow_env);
    for (size_t i = 0; i < prep.fresh_shadows.size(); ++i) shadow_image_count_trim(ctx, before[i], *prep.fresh_shadows[i]);
    for (Shadow_Plan& plan : prep.shadows) shadow_plan_layout(plan);
  }

  // Masks of shapes and text: from the cache, or rasterised now (on the
  // rendering threads) and kept for later frames.
  if (!ctx.mask_cache) ctx.mask_cache.reset(new Mask_Cache);
  Mask_Cache& cache = *ctx.mask_cache;
  struct Waiting {
    size_t command, request;
    int64_t anchor_x, anchor_y;
  };
  std::vector<Mask_Request> requests;
  std::vector<int32_t> plans;
  std::vector<Waiting> waiting;
  absl::flat_hash_map<uint64_t, size_t> pending;
  Mask_Request request;
  const Mask_Clip frame_box{0, 0, frame.width, frame.height};
  for (size_t i = 0; i < prep.mask_wanted.size(); ++i) {
    if (!prep.mask_wanted[i]) continue;
    const Command& c = cmds[i];
    if (!mask_request(c, command_points(frame.prepared, c), ctx.scale, request, &frame_box)) continue;
    if (auto hit = cache.masks.find(request.key); hit != cache.masks.end()) {
      ++stats.mask_hits;
      hit->second->used = ctx.frame;
      const Shape_Mask& m = hit->second->mask;
      prep.placed[i] = {&m, request.anchor_x + m.x0, request.anchor_y + m.y0};
      continue;
    }
    ++stats.mask_misses;
    if (auto p = pending.find(request.key); p != pending.end()) {
      waiting.push_back({i, p->second, request.anchor_x, request.anchor_y});
      continue;
    }
    int32_t plan = -1;
    if (request.text) {
      Text_Plan text;
      if (!text_plan_make(ctx, c, text)) continue;
      plan = int32_t(prep.texts.size());
      prep.texts.push_back(std::move(text));
    }
    pending.emplace(request.key, requests.size());
    waiting.push_back({i, requests.size(), request.anchor_x, request.anchor_y});
    plans.push_back(plan);
    requests.push_back(std::move(request));
    request = Mask_Request{};
  }
  // With rendering threads, every font their Cairo contexts look up is held
  // from here until they are done (see Held_Fonts), and any other counted.
  std::atomic<int64_t> unheld_fonts{0};
  std::atomic<int64_t>* unheld = ctx.thread_count > 0 ? &unheld_fonts : nullptr;
  place_glyphs(ctx, cache.glyphs, requests, plans, prep, unheld);
  if (unheld) {
    for (size_t k = 0; k < requests.size(); ++k) {
      if (!requests[k].text || plans[k] < 0) continue;
      Text_Plan& plan = prep.texts[size_t(plans[k])];
      if (!plan.glyphs_placed) hold_text_fonts(prep.held, requests[k].canonical, ctx.scale, plan);
    }
  }
  std::vector<Shape_Mask> made_masks(requests.size());
  std::vector<uint8_t> made(requests.size(), 0);
  Mask_Env mask_env{&prep, ctx.scale, &requests, &plans, &made_masks, &made, unheld};
  run_tasks(ctx, requests.size(), run_mask, &mask_env);
  std::vector<const Shape_Mask*> stored(requests.size(), nullptr);
  for (size_t k = 0; k < requests.size(); ++k) {
    if (!made[k]) continue;
    auto entry = std::make_unique<Cached_Mask>();
    entry->mask = std::move(made_masks[k]);
    entry->used = ctx.frame;
    cache.bytes += int64_t(entry->mask.bytes.size());
    stored[k] = &entry->mask;
    cache.masks[requests[k].key] = std::move(entry);
  }
  std::vector<uint8_t> drawn_held(unheld ? prep.texts.size() : 0, 0);
  for (const Waiting& w : waiting) {
    if (const Shape_Mask* m = stored[w.request]) {
      prep.placed[w.command] = {m, w.anchor_x + m->x0, w.anchor_y + m->y0};
    } else if (const int32_t t = plans[w.request]; t >= 0) {
      prep.text_index[w.command] = t;  // too large for a mask: drawn directly
      // The commands of one request differ by whole moves alone, which look
      // up the same fonts: one command's transform holds them for all.
      if (unheld && !drawn_held[size_t(t)]) {
        hold_text_fonts(prep.held, cmds[w.command], ctx.scale, prep.texts[size_t(t)]);
        drawn_held[size_t(t)] = 1;
      }
    }
  }
  // Old masks go, least recently used first, once the cache holds too much;
  // never one this frame uses.
  if (cache.bytes > mask_cache_max_bytes) {
    std::vector<std::pair<int64_t, uint64_t>> old;
    for (const auto& [key, entry] : cache.masks) {
      if (entry->used < ctx.frame) old.emplace_back(entry->used, key);
    }
    std::sort(old.begin(), old.end());
    for (size_t i = 0; i < old.size() && cache.bytes > mask_cache_max_bytes; ++i) {
      auto it = cache.masks.find(old[i].second);
      cache.bytes -= int64_t(it->second->mask.bytes.size());
      cache.masks.erase(it);
    }
  }

  if (!compose) {
    prep.clear();
    return Renderer_Result::Success;
  }
  Raster_Env env;
  env.jobs = &jobs;
  env.surface = surface;
  env.prepared = &frame.prepared;
  env.bounds = &d.command_bounds;
  env.draw = {&frame.prepared, &prep, ctx.scale, whole, whole, &cache.gradients, unheld};
  env.full = full;
  env.filter = !full || jobs.size() > 1;
  run_tasks(ctx, jobs.size(), run_job, &env);
  stats.held_fonts = int64_t(prep.held.fonts.size());
  stats.unheld_fonts = unheld_fonts.load();
  prep.clear();
  return env.failed ? Renderer_Result::Invalid_Replay : Renderer_Result::Success;
}

}  // namespace renderer
