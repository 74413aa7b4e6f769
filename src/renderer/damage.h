// Tile damage tracking: which 64-pixel tiles changed since the last frame.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "absl/container/flat_hash_map.h"

#include "renderer/command.h"

namespace renderer {

struct Context;
struct Surface;

inline constexpr int64_t tile_size = 64;
inline constexpr int64_t max_tiles = 65536;

// A run of dirty tiles [first, last) that has continued since tile row `top`.
struct Damage_Open {
  int64_t first = 0, last = 0, top = 0;
};

// A multiset of 64-bit hashes.
struct Hash_Counts {
  absl::flat_hash_map<uint64_t, uint32_t> counts;

  // Empties it, with room for `count` distinct hashes.
  void reset(int64_t count);
  void add(uint64_t hash);
  // Removes one occurrence; false when there is none.
  bool take(uint64_t hash);
  uint32_t count(uint64_t hash) const;
};

// A run of columns [x0, x1) of a row that a scroll move copies.
struct Move_Span {
  int64_t x0 = 0, x1 = 0;
};

struct Damage {
  std::vector<uint64_t> current;   // tile hashes of this frame
  std::vector<uint64_t> previous;  // tile hashes of the last planned frame
  std::vector<int64_t> dirty;      // dirty tiles, ascending
  int64_t dirty_count = 0;
  int64_t columns = 0, rows = 0;
  int64_t width = 0, height = 0;
  float scale = 0;
  bool valid = false;
  std::vector<Damage_Region> regions;
  std::vector<Damage_Open> open;
  std::vector<Damage_Open> next_open;
  std::vector<Damage_Region> command_bounds;
  std::vector<uint64_t> command_hashes;
  std::vector<uint64_t> previous_command_hashes;
  std::vector<uint64_t> command_content_hashes;
  std::vector<uint64_t> previous_command_content_hashes;
  std::vector<Damage_Region> previous_command_bounds;
  std::vector<uint8_t> scroll_keep;
  std::vector<uint64_t> scroll_translated;
  // Hash multisets of the scroll move: this frame's commands are matched one
  // to one with the previous frame's inside the scrolled region, either as
  // moved with the content (translated hash = previous content hash) or as
  // staying in place (equal full hashes).
  Hash_Counts scroll_previous_set;       // previous content hashes
  Hash_Counts scroll_current_set;        // this frame's translated hashes
  Hash_Counts scroll_previous_full_set;  // previous full hashes
  Hash_Counts scroll_current_full_set;   // this frame's full hashes
  // The moved area of this frame's scroll move (empty when none was made).
  Damage_Region scroll_moved;
  bool scroll_moved_active = false;
  // Parts of dirty tiles on the edge of the moved area that lie outside it:
  // the rest of such a tile already holds the right moved pixels.
  std::vector<Damage_Region> edge_strips;
  // Tiles the regions of this frame repaint: the move leaves them out.
  std::vector<uint8_t> redrawn;
  // The spans a move copies, per tile row (see move_pixels).
  std::vector<Move_Span> move_spans;
  std::vector<int64_t> move_row_spans;
  int64_t changed_commands = 0;
  Damage_Region changed_bounds;
  Command_Kind changed_kind = Command_Kind::Solid_Rect;
};

// Sizes the tile grid; returns whether a grid exists.
bool damage_ensure(Damage& damage, int64_t width, int64_t height, float scale);
void damage_destroy(Damage& damage);

// The bounds of one command in device pixels (empty when it touches nothing).
Damage_Region command_bounds(const Command& command, std::span<const Vec2> points, bool points_usable,
                             float scale, int64_t width, int64_t height);

// Whether the first command of a frame covers the whole logical surface opaquely.
bool command_is_opaque_base(const Command& command, int64_t clip_w, int64_t clip_h);

// Cuts the regions along tile edges into about `pieces` parts of similar area
// (none smaller than about sixteen tiles), so that one large region does not
// leave the other rendering threads idle; with `pieces` 1 the regions themselves.
void damage_region_parts(std::span<const Damage_Region> regions, int64_t pieces, std::vector<Damage_Region>& out);

// Joins the dirty tiles into rectangular regions (device pixels).
void damage_build_regions(Damage& damage);
void damage_open_run(Damage& damage, int64_t row, int64_t first, int64_t last);
void damage_finish_row(Damage& damage, int64_t row);
void damage_emit_region(Damage& damage, const Damage_Region& region);

// Scroll moves.
void scroll_keep_mark(Damage& damage, Damage_Region rect);
// Accepts or refuses the frame's scroll move and marks the tiles its moved
// area must still redraw (inside `end`, before the dirty tiles are listed).
void scroll_move_plan(Context& ctx, Frame& frame, bool history_valid);
// Moves the surface's pixels of the moved area of `region` by (dx, dy) device
// pixels, as they were before the move, in `parts` parts shared by the
// rendering threads; tiles whose byte in `skip` (one per tile of the grid, or
// empty) is set are left as they are, being redrawn anyway.
void move_pixels(Context& ctx, Surface& surface, const Damage_Region& region, int64_t dx, int64_t dy,
                 const std::vector<uint8_t>& skip, int64_t parts);

bool region_empty(const Damage_Region& r);
bool regions_intersect(const Damage_Region& a, const Damage_Region& b);

}  // namespace renderer
