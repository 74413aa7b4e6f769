// Drawing commands and the frame that records them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace renderer {

// A point in logical pixels.
struct Vec2 {
  float x = 0;
  float y = 0;
};

enum class Command_Kind : uint8_t {
  Solid_Rect = 0,
  Line = 1,
  Rounded_Rect = 2,
  Linear_Gradient = 3,
  Radial_Gradient = 4,
  Glyph_Run = 5,
  Rounded_Outline = 6,
  Path_Fill = 7,
  Path_Stroke = 8,
  Image = 9,
  Dashed_Rule = 10,
  Shadow = 11,
};

enum class Comp_Op : int8_t {
  Src_Over = 0,
  Src_Copy = 1,
  Plus = 2,
  Screen = 3,
  Multiply = 4,
};

// One recorded drawing command. Coordinates are logical pixels; colours are
// 0xAARRGGBB with straight alpha. `text` and `image_pixels` are not owned: they
// must stay valid until the frame's `end` has returned.
struct Command {
  Command_Kind kind = Command_Kind::Solid_Rect;
  Comp_Op comp_op = Comp_Op::Src_Over;
  // Paths: the path is closed. Shadow: an opaque fill of the box covers it.
  bool closed = false;
  int64_t x = 0, y = 0;
  // Gradient end point; dash and gap lengths; the two shadow drops.
  int64_t x2 = 0, y2 = 0;
  int64_t width = 0, height = 0;
  int64_t radius = 0;
  Vec2 line_start;  // also a radial gradient's centre
  Vec2 line_end;
  float line_width = 0;  // stroke width; radial radius; first shadow blur
  float alpha = 1;
  float offset_x = 0, offset_y = 0;
  float rotation = 0;
  Vec2 pivot;
  bool has_clip = false;
  // Relative to the command's translation: the clip moves with the offset.
  int64_t clip_x = 0, clip_y = 0, clip_width = 0, clip_height = 0;
  uint32_t primary_color = 0;
  uint32_t secondary_color = 0;
  int64_t font_asset_id = 0;  // Face + 1, 1..10
  float font_size = 0;        // text size; second shadow blur
  uint32_t points_offset = 0;
  uint32_t points_count = 0;
  std::string_view text;
  const void* image_pixels = nullptr;  // premultiplied 32-bit pixels
  int64_t image_width = 0, image_height = 0, image_pitch = 0;
  int64_t image_generation = 0;
  bool image_smooth = false;
};

// A half-open rectangle in device pixels.
struct Damage_Region {
  int64_t left = 0, top = 0, right = 0, bottom = 0;
};

// The frame's request to move surface pixels for a scroll view.
struct Scroll_Move {
  bool active = false;
  Damage_Region region;
  int64_t dx = 0, dy = 0;  // device pixels the content moved; positive right or down
  Damage_Region dirty[8];
  int64_t dirty_count = 0;
};

struct Prepared {
  int64_t frame_index = 0;
  float pixel_density = 1;
  int64_t width = 0, height = 0;
  std::vector<Command> commands;  // paint order
  std::vector<Vec2> path_points;  // shared by every path command of the frame
};

// A growing arena of 64 KiB blocks; large allocations are taken outside the
// blocks. Everything it holds is freed at once.
class Arena {
 public:
  static constexpr size_t block_size = 65536;
  static constexpr size_t outside_threshold = 6554;
  static constexpr size_t alignment = 16;

  void* alloc(size_t size);
  void clear();
  size_t block_count() const { return blocks_.size(); }
  size_t outside_count() const { return outside_.size(); }

 private:
  struct Free_Bytes {
    void operator()(std::byte* p) const { ::operator delete[](p, std::align_val_t{alignment}); }
  };
  using Bytes = std::unique_ptr<std::byte[], Free_Bytes>;
  std::vector<Bytes> blocks_;
  std::vector<Bytes> outside_;
  size_t used_ = 0;  // bytes used in the last block
};

struct Surface;

// One frame of recorded commands, and the drawing state that `prepared_append`
// stamps into each command.
struct Frame {
  Prepared prepared;
  float scale = 1;
  Surface* surface = nullptr;
  int64_t width = 0, height = 0;
  int64_t clip_x = 0, clip_y = 0, clip_w = 0, clip_h = 0;
  float alpha = 1;
  float offset_x = 0, offset_y = 0;
  float rotation = 0;
  Vec2 pivot;
  Arena icon_arena;
  bool icon_arena_initialized = false;
  Scroll_Move scroll;
};

// Appends one command stamped with the frame's current drawing state. A nil
// frame is ignored.
void prepared_append(Frame* frame, const Command& command);

// Appends the points of one path command; returns the offset of the first.
uint32_t prepared_append_points(Frame* frame, std::span<const Vec2> points);

// FNV-1a 64 over the command's fields with positions taken relative to the
// origin; `ignore_clip` hashes the clip block as zeros.
uint64_t command_hash(const Command& command, std::span<const Vec2> points, int64_t origin_x,
                      int64_t origin_y, bool ignore_clip);

// What `end` hashes of each command: command_hash with origin (0, 0) and the
// clip, with origin (0, 0) ignoring the clip, and with the given origin
// ignoring the clip; taken in one pass.
struct Command_Hashes {
  uint64_t full = 0, content = 0, translated = 0;
};
Command_Hashes command_hashes(const Command& command, std::span<const Vec2> points, int64_t origin_x,
                              int64_t origin_y);

// The command's own points, or none when its range lies outside the frame's.
std::span<const Vec2> command_points(const Prepared& prepared, const Command& command);

// Frees the frame's arrays and arena and zeroes it.
void frame_destroy(Frame* frame);

// Reports a rectangle (logical pixels) inside the current scroll move that must
// be redrawn although it lies in the moved area. The UI's painter wraps this.
void scroll_dirty_add(Frame* frame, int64_t l, int64_t r, int64_t t, int64_t b);

// FNV-1a 64 constants, the one hash of the system.
inline constexpr uint64_t fnv_basis = 0xcbf29ce484222325ull;
inline constexpr uint64_t fnv_prime = 0x100000001b3ull;

// FNV-1a 64 folded a piece at a time: bytes, or one value at its declared
// width (little-endian, so records are hashed field by field, never padding).
struct Fnv_Hash {
  uint64_t h = fnv_basis;
  void bytes(const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * fnv_prime;
  }
  void text(std::string_view t) { bytes(t.data(), t.size()); }
  template <class T>
  void field(T value) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));
    bytes(b, sizeof(T));
  }
};

// Rounds to nearest, halves away from zero; saturates at +-4e18, NaN gives 0.
int64_t round_half_away(double v);

}  // namespace renderer
