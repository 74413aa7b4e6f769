#include "renderer/command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "renderer/surface.h"

namespace renderer {

namespace {

// Commands a frame has room for before it first grows: a busy view's frame.
constexpr size_t commands_reserved = 16384;

// FNV-1a 64 over little-endian bytes: one hash of a command's fields, with
// positions taken relative to an origin.
struct Fnv {
  uint64_t h = fnv_basis;
  int64_t origin_x = 0, origin_y = 0;
  bool ignore_clip = false;

  void bytes(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * fnv_prime;
  }
  // A position and the origin's coordinate it is taken relative to.
  void at_i64(int64_t v, int64_t origin) {
    const int64_t moved = v - origin;
    bytes(&moved, 8);
  }
  void at_f32(float v, float origin) {
    const float moved = origin == 0 ? v : v - origin;
    bytes(&moved, 4);
  }
  void clip(const Command& c);
};

// The three hashes `end` takes of every command, in one pass: the bytes are
// the same but for the clip and the positions, and the three independent
// chains of multiplications overlap.
struct Fnv_Three {
  uint64_t full = fnv_basis, content = fnv_basis, translated = fnv_basis;
  int64_t origin_x = 0, origin_y = 0;  // of the translated hash

  // Feeds `same` to the full and content hashes and `moved` to the translated one.
  void split(const void* same, const void* moved, size_t n) {
    const auto* a = static_cast<const uint8_t*>(same);
    const auto* b = static_cast<const uint8_t*>(moved);
    for (size_t i = 0; i < n; ++i) {
      full = (full ^ a[i]) * fnv_prime;
      content = (content ^ a[i]) * fnv_prime;
      translated = (translated ^ b[i]) * fnv_prime;
    }
  }
  void bytes(const void* data, size_t n) { split(data, data, n); }
  void at_i64(int64_t v, int64_t origin) {
    const int64_t moved = v - origin;
    split(&v, &moved, 8);
  }
  void at_f32(float v, float origin) {
    const float moved = origin == 0 ? v : v - origin;
    split(&v, &moved, 4);
  }
  void clip(const Command& c);
};

// The clip block's 33 bytes. Where the clip is ignored they are hashed as
// zeros, and XOR with 0 changes nothing: only the multiplications remain.
template <typename Sink>
void clip_bytes(Sink& f, const Command& c) {
  const uint8_t has = c.has_clip ? 1 : 0;
  f.bytes(&has, 1);
  for (int64_t v : {c.clip_x, c.clip_y, c.clip_width, c.clip_height}) f.bytes(&v, 8);
}

void Fnv::clip(const Command& c) {
  if (!ignore_clip) return clip_bytes(*this, c);
  for (int i = 0; i < 33; ++i) h = h * fnv_prime;
}

void Fnv_Three::clip(const Command& c) {
  Fnv real{full};
  clip_bytes(real, c);
  full = real.h;
  for (int i = 0; i < 33; ++i) content = content * fnv_prime, translated = translated * fnv_prime;
}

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
    std::vector<Command>& commands = frame->prepared.commands;
    if (commands.size() == commands.capacity()) {
      // Room for a busy frame from the start, so that the first frame of a
      // busier view neither copies every command into a new array nor
      // brings in the pages of each array it outgrows: a fresh page costs
      // far more than the copy.
      commands.reserve(std::max(commands_reserved, commands.capacity() * 2));
      large_pages_advise(commands.data(), commands.capacity() * sizeof(Command));
    }
    commands.push_back(c);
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

namespace {

// Feeds the command's fields, in their fixed order, to a hash sink.
template <typename Sink>
void hash_fields(Sink& f, const Command& c, std::span<const Vec2> points) {
  const bool path = is_path(c.kind);
  const uint8_t head[3] = {uint8_t(c.kind), uint8_t(c.comp_op), uint8_t(c.closed ? 1 : 0)};
  f.bytes(head, 3);
  f.at_i64(c.x, path ? 0 : f.origin_x);
  f.at_i64(c.y, path ? 0 : f.origin_y);
  const bool linear = c.kind == Command_Kind::Linear_Gradient;
  f.at_i64(c.x2, linear ? f.origin_x : 0);
  f.at_i64(c.y2, linear ? f.origin_y : 0);
  for (int64_t v : {c.width, c.height, c.radius}) f.bytes(&v, 8);
  const bool line = c.kind == Command_Kind::Line;
  const float ox = line ? float(f.origin_x) : 0.0f, oy = line ? float(f.origin_y) : 0.0f;
  f.at_f32(c.line_start.x, ox);
  f.at_f32(c.line_start.y, oy);
  f.at_f32(c.line_end.x, ox);
  f.at_f32(c.line_end.y, oy);
  const float floats[] = {c.line_width, c.alpha, c.offset_x, c.offset_y, c.rotation, c.pivot.x, c.pivot.y};
  f.bytes(floats, sizeof floats);
  f.clip(c);
  const uint32_t colors[2] = {c.primary_color, c.secondary_color};
  f.bytes(colors, 8);
  f.bytes(&c.font_asset_id, 8);
  f.bytes(&c.font_size, 4);
  f.bytes(c.text.data(), c.text.size());
  const uint64_t pixels = reinterpret_cast<uintptr_t>(c.image_pixels);
  f.bytes(&pixels, 8);
  for (int64_t v : {c.image_width, c.image_height, c.image_pitch, c.image_generation}) f.bytes(&v, 8);
  const uint8_t smooth = c.image_smooth ? 1 : 0;
  f.bytes(&smooth, 1);
  const float px = path ? float(f.origin_x) : 0.0f, py = path ? float(f.origin_y) : 0.0f;
  for (const Vec2& p : points) {
    f.at_f32(p.x, px);
    f.at_f32(p.y, py);
  }
}

}  // namespace

uint64_t command_hash(const Command& c, std::span<const Vec2> points, int64_t origin_x, int64_t origin_y,
                      bool ignore_clip) {
  Fnv f;
  f.origin_x = origin_x, f.origin_y = origin_y;
  f.ignore_clip = ignore_clip;
  hash_fields(f, c, points);
  return f.h;
}

Command_Hashes command_hashes(const Command& c, std::span<const Vec2> points, int64_t origin_x, int64_t origin_y) {
  Fnv_Three f;
  f.origin_x = origin_x, f.origin_y = origin_y;
  hash_fields(f, c, points);
  return {f.full, f.content, f.translated};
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
