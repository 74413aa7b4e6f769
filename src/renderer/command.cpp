#include "renderer/command.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace renderer {

namespace {

// FNV-1a 64 over little-endian bytes.
struct Fnv {
  uint64_t h = fnv_basis;

  void bytes(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * fnv_prime;
  }
  void zeros(size_t n) {
    for (size_t i = 0; i < n; ++i) h = h * fnv_prime;  // XOR with 0 changes nothing
  }
  void u8(uint8_t v) { bytes(&v, 1); }
  void i64(int64_t v) { bytes(&v, 8); }
  void u32(uint32_t v) { bytes(&v, 4); }
  void f32(float v) { bytes(&v, 4); }
};

bool is_path(Command_Kind kind) { return kind == Command_Kind::Path_Fill || kind == Command_Kind::Path_Stroke; }

}  // namespace

int64_t round_half_away(double v) {
  // Saturates far beyond any surface instead of overflowing; NaN gives 0.
  constexpr double limit = 4.0e18;
  if (!(v == v)) return 0;
  if (v >= limit) return int64_t(limit);
  if (v <= -limit) return -int64_t(limit);
  return int64_t(std::round(v));
}

void* Arena::alloc(size_t size) {
  size = (size + alignment - 1) & ~(alignment - 1);
  if (size == 0) size = alignment;
  if (size >= outside_threshold) {
    auto* p = static_cast<std::byte*>(::operator new[](size, std::align_val_t{alignment}, std::nothrow));
    if (!p) return nullptr;
    outside_.emplace_back(p);
    return p;
  }
  if (blocks_.empty() || used_ + size > block_size) {
    auto* p = static_cast<std::byte*>(::operator new[](block_size, std::align_val_t{alignment}, std::nothrow));
    if (!p) return nullptr;
    blocks_.emplace_back(p);
    used_ = 0;
  }
  void* result = blocks_.back().get() + used_;
  used_ += size;
  return result;
}

void Arena::clear() {
  blocks_.clear();
  outside_.clear();
  used_ = 0;
}

void prepared_append(Frame* frame, const Command& command) {
  if (!frame) return;
  Command c = command;
  // A frame alpha of 0 is stamped as 0 so that the command draws nothing: a row
  // that fades in must not flash at full opacity for one frame.
  c.alpha = frame->alpha > 0 ? frame->alpha : 0;
  c.offset_x = frame->offset_x;
  c.offset_y = frame->offset_y;
  c.rotation = frame->rotation;
  c.pivot = frame->pivot;
  c.has_clip = true;
  c.clip_x = frame->clip_x;
  c.clip_y = frame->clip_y;
  c.clip_width = frame->clip_w;
  c.clip_height = frame->clip_h;
  try {
    frame->prepared.commands.push_back(c);
  } catch (const std::bad_alloc&) {
    // A command that cannot be stored is dropped; the frame goes on.
  }
}

uint32_t prepared_append_points(Frame* frame, std::span<const Vec2> points) {
  if (!frame) return 0;
  auto& all = frame->prepared.path_points;
  const uint64_t o = all.size();
  if (o + points.size() >= (uint64_t(1) << 32)) {
    std::fprintf(stderr, "renderer path point offset exceeds u32 range\n");
    std::abort();
  }
  all.insert(all.end(), points.begin(), points.end());
  return uint32_t(o);
}

std::span<const Vec2> command_points(const Prepared& prepared, const Command& command) {
  const uint64_t end = uint64_t(command.points_offset) + command.points_count;
  if (end > prepared.path_points.size()) return {};
  return {prepared.path_points.data() + command.points_offset, command.points_count};
}

uint64_t command_hash(const Command& c, std::span<const Vec2> points, int64_t origin_x, int64_t origin_y,
                      bool ignore_clip) {
  Fnv f;
  const bool path = is_path(c.kind);
  f.u8(uint8_t(c.kind));
  f.u8(uint8_t(c.comp_op));
  f.u8(c.closed ? 1 : 0);
  f.i64(path ? c.x : c.x - origin_x);
  f.i64(path ? c.y : c.y - origin_y);
  const bool linear = c.kind == Command_Kind::Linear_Gradient;
  f.i64(linear ? c.x2 - origin_x : c.x2);
  f.i64(linear ? c.y2 - origin_y : c.y2);
  f.i64(c.width);
  f.i64(c.height);
  f.i64(c.radius);
  if (c.kind == Command_Kind::Line) {
    const float ox = float(origin_x), oy = float(origin_y);
    f.f32(c.line_start.x - ox);
    f.f32(c.line_start.y - oy);
    f.f32(c.line_end.x - ox);
    f.f32(c.line_end.y - oy);
  } else {
    f.f32(c.line_start.x);
    f.f32(c.line_start.y);
    f.f32(c.line_end.x);
    f.f32(c.line_end.y);
  }
  f.f32(c.line_width);
  f.f32(c.alpha);
  f.f32(c.offset_x);
  f.f32(c.offset_y);
  f.f32(c.rotation);
  f.f32(c.pivot.x);
  f.f32(c.pivot.y);
  if (ignore_clip) {
    f.zeros(33);
  } else {
    f.u8(c.has_clip ? 1 : 0);
    f.i64(c.clip_x);
    f.i64(c.clip_y);
    f.i64(c.clip_width);
    f.i64(c.clip_height);
  }
  f.u32(c.primary_color);
  f.u32(c.secondary_color);
  f.i64(c.font_asset_id);
  f.f32(c.font_size);
  f.bytes(c.text.data(), c.text.size());
  const uint64_t pixels = reinterpret_cast<uintptr_t>(c.image_pixels);
  f.bytes(&pixels, 8);
  f.i64(c.image_width);
  f.i64(c.image_height);
  f.i64(c.image_pitch);
  f.i64(c.image_generation);
  f.u8(c.image_smooth ? 1 : 0);
  const float ox = path ? float(origin_x) : 0.0f;
  const float oy = path ? float(origin_y) : 0.0f;
  for (const Vec2& p : points) {
    f.f32(path ? p.x - ox : p.x);
    f.f32(path ? p.y - oy : p.y);
  }
  return f.h;
}

void frame_destroy(Frame* frame) {
  if (!frame) return;
  *frame = Frame{};
}

void scroll_dirty_add(Frame* frame, int64_t l, int64_t r, int64_t t, int64_t b) {
  if (!frame || l >= r || t >= b) return;
  Scroll_Move& move = frame->scroll;
  if (!move.active || move.dirty_count >= 8) return;
  const double s = frame->scale;
  int64_t x0 = round_half_away(double(l) * s);
  int64_t y0 = round_half_away(double(t) * s);
  int64_t x1 = x0 + round_half_away(double(r - l) * s);
  int64_t y1 = y0 + round_half_away(double(b - t) * s);
  auto cut = [](int64_t v, int64_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
  x0 = cut(x0, frame->width);
  x1 = cut(x1, frame->width);
  y0 = cut(y0, frame->height);
  y1 = cut(y1, frame->height);
  if (x0 < x1 && y0 < y1) move.dirty[move.dirty_count++] = {x0, y0, x1, y1};
}

}  // namespace renderer
