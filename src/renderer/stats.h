// The renderer's statistics of the last frame end.
#pragma once

#include <cstdint>

#include "renderer/command.h"

namespace renderer {

enum class Renderer_Result : int64_t {
  Success = 0,
  No_Changes = 1,
  Invalid_Replay = 2,
};

enum class Full_Raster_Reason : uint8_t {
  None = 0,
  First_Frame = 1,
  Invalid_Cache = 2,
  No_Opaque_Base = 3,
  Too_Many_Tiles = 4,
  Too_Many_Regions = 5,
};

struct Stats {
  Renderer_Result result = Renderer_Result::Success;
  int64_t program_commands = 0;  // one per command drawn, per region
  int64_t full_raster_frames = 0;
  int64_t partial_raster_frames = 0;
  int64_t skipped_frames = 0;
  int64_t compose_ns = 0;
  int64_t damage_ns = 0;
  Full_Raster_Reason full_raster_reason = Full_Raster_Reason::None;
  int64_t dirty_tiles = 0;
  int64_t tile_count = 0;
  int64_t regions = 0;
  int64_t changed_commands = 0;
  Damage_Region changed_bounds;
  Command_Kind changed_kind = Command_Kind::Solid_Rect;
  int64_t composed_pixels = 0;
  int64_t mask_hits = 0;    // commands whose mask was kept from an earlier frame
  int64_t mask_misses = 0;  // commands whose mask was made this frame
  // Scaled fonts held for the rendering threads' Cairo contexts, and the
  // texts a thread drew with a font not held for it, which should be none.
  int64_t held_fonts = 0;
  int64_t unheld_fonts = 0;
};

// Shaping work since the counters were last zeroed: the HarfBuzz calls, the
// bytes they were given, and the most given to one call.
struct Shape_Stats {
  int64_t calls = 0;
  int64_t bytes = 0;
  int64_t largest = 0;
};

const char* full_raster_reason_name(Full_Raster_Reason reason);
const char* renderer_result_name(Renderer_Result result);

}  // namespace renderer
