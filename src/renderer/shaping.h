// Shaping a run of one font in bounded pieces. HarfBuzz keeps some forty
// bytes per code point of what it shapes, and it attaches each combining mark
// by looking back over every earlier mark of its cluster; so one long line
// costs memory in proportion to its length, and a letter carrying many marks
// costs time in proportion to their square. A run is therefore shaped a
// window at a time, each window ending where HarfBuzz reports that a break
// changes nothing, so that ordinary text gets the glyphs and advances of one
// whole shaping; and a cluster with more than `shape_cluster_limit` joining
// code points is cut after every that many, which no written language needs.
#pragma once

#include <hb.h>

#include <cstdint>
#include <functional>
#include <string_view>

#include "renderer/renderer.h"

namespace renderer {

// Bytes shaped at once, and how far before a window's end its last safe
// break must lie so that no lookup reaching past the end could have moved it.
inline constexpr int64_t shape_window_bytes = 16384;
inline constexpr int64_t shape_window_margin = 1024;
// Code points joined to one base (marks, joiners, modifiers) shaped together.
inline constexpr int64_t shape_cluster_limit = 32;

// The glyphs of one piece, in visual order; clusters are byte offsets into
// the whole text given to `shape_pieces`.
using Shaped_Visit = std::function<void(const hb_glyph_info_t* info, const hb_glyph_position_t* pos, unsigned count)>;

// What one whole shaping of the text assumes: the script of its first
// character that has one, that script's direction (left to right without
// one) and the default language.
hb_segment_properties_t shaping_properties(std::string_view text);

// Shapes `text` with `font` and visits its glyphs piece by piece in visual
// order, the order one whole shaping would give them in. Counts into `stats`
// when given. `props` stands in for the text's own properties when given: a
// part of a longer text is shaped as that text would shape it. False when
// HarfBuzz could not allocate; the pieces visited until then stand.
bool shape_pieces(const Font& font, std::string_view text, Shape_Stats* stats, const Shaped_Visit& visit,
                  const hb_segment_properties_t* props = nullptr);

// A code point that belongs to the cluster of the one before it.
bool joins_cluster(uint32_t code_point);

}  // namespace renderer
