// Rich text: one UTF-8 text with sorted styled spans (faces, inks, underline
// and strike, fills such as search matches, chips, links), laid out into lines
// at a width. A layout records for every byte the x of the caret stop at or
// after it and whether a caret may stand there, so painting, hit testing and
// selection need no further measuring. Layouts are cached by content hash,
// width, style and fonts.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "renderer/renderer.h"
#include "ui/theme.h"
#include "ui/types.h"

namespace ui {

struct Context;

enum class Rich_Face : uint8_t { Regular = 0, Bold, Italic, Bold_Italic, Code, Code_Bold };

// The last seven are syntax colours.
enum class Rich_Ink : uint8_t {
  Text = 0,
  Low,
  Link,
  Accent,
  Danger,
  Custom,
  Comment,
  Keyword,
  String,
  Number,
  Literal,
  Builtin,
  Exported,
};

enum class Rich_Fill : uint8_t { None = 0, Selection = 1, Match = 2, Match_Active = 3, Custom = 4 };

enum class Rich_Decoration : uint8_t { Underline = 0, Strike = 1 };
using Rich_Decorations = Bit_Set<Rich_Decoration>;

// Padding on each side of a chip, inside its rounded box.
inline constexpr float rich_chip_padding = 3;

struct Rich_Style {
  Rich_Face face = Rich_Face::Regular;
  Rich_Ink ink = Rich_Ink::Text;
  Rich_Decorations decorations;
  bool chip = false;
  int64_t link = 0;  // 1-based into the rich text's links; 0 = none
  Rich_Fill fill = Rich_Fill::None;
  Color color = 0;       // of ink Custom
  Color fill_color = 0;  // of fill Custom
};

// The bytes [start, end) in a style. Spans are sorted by start; where two
// overlap, the earlier one wins the overlap.
struct Rich_Span {
  int64_t start = 0, end = 0;
  Rich_Style style;
};

// Text, spans and links are borrowed for the pass. Bytes no span covers are
// plain text in the block's style.
struct Rich_Text {
  std::string_view text;
  std::span<const Rich_Span> spans;
  std::span<const std::string_view> links;  // link n is entry n - 1
  Text_Style block = Text_Style::Body;       // picks the base font
  int64_t line_height = 0;                   // 0 or less: the base font's
  uint64_t content_hash = 0;                 // 0: not yet computed
};

// A stretch of text in one span (index into spans), or a plain gap (-1).
struct Rich_Run {
  int64_t start = 0, end = 0;
  int64_t span = -1;
};

struct Rich_Line {
  int64_t start = 0, end = 0;  // trailing spaces and tabs excluded
  int64_t next = 0;            // where the following line begins
  int64_t first_fragment = 0, fragment_count = 0;
  float origin = 0;  // x of start within its hard line
  float width = 0;   // x of end minus origin
};

struct Rich_Fragment {
  int64_t start = 0, end = 0;
  int64_t span = -1;
  float x = 0;           // left edge from the line's origin, chip padding included
  float text_x = 0;      // where the glyphs start
  float width = 0;       // chip padding included
  float text_width = 0;  // the glyphs alone
  // The chip's left or right end lies here: that side is rounded and padded.
  bool chip_left = false, chip_right = false;
};

// A fragment whose span carries a link: its line and its index in the
// layout's fragments.
struct Rich_Link_Fragment {
  int64_t line = 0;
  int64_t fragment = 0;
};

// One value per byte of the text plus one, read only. The layouts of one
// text at different widths share them, as measuring does not depend on the
// width.
template <class T>
struct Rich_Per_Byte {
  std::shared_ptr<const std::vector<T>> values;
  T operator[](size_t at) const { return (*values)[at]; }
  size_t size() const { return values ? values->size() : 0; }
  T back() const { return values->back(); }
};

struct Rich_Cache_Key {
  uint64_t text_hash = 0;
  int64_t text_len = 0;
  int64_t width = 0;
  int64_t line_height = 0;
  Text_Style block = Text_Style::Body;
  const renderer::Context* renderer = nullptr;  // measured with
  uint64_t fonts_hash = 0;
  bool operator==(const Rich_Cache_Key&) const = default;
};

struct Rich_Layout {
  std::vector<Rich_Line> lines;
  std::vector<Rich_Fragment> fragments;
  // The fragments of link n (1 .. the highest link number of the spans), in
  // text order: link_fragments[link_first[n - 1] .. link_first[n]). Empty
  // without links.
  std::vector<int64_t> link_first;
  std::vector<Rich_Link_Fragment> link_fragments;
  // x of the caret stop at or after each byte, from the start of its hard line.
  Rich_Per_Byte<float> x_at;
  // A caret may stand before this byte.
  Rich_Per_Byte<bool> boundary;
  int64_t width = 0;  // laid out for; 0 = no wrapping
  int64_t line_height = 0;
  int64_t baseline = 0;  // from a line's top to its text baseline
  float content_width = 0;  // the widest hard line unwrapped
  int64_t height = 0;
  int64_t cache_frame = 0;  // the UI frame that last used it
  Rich_Cache_Key cache_key;  // in a cache: the key it is kept under
};

struct Rich_Cache_Key_Hash {
  size_t operator()(const Rich_Cache_Key& k) const;
};

// The measure of a text kept for its layouts at other widths, while any
// layout holds it.
struct Rich_Kept_Measure {
  std::weak_ptr<const std::vector<float>> x_at;
  std::weak_ptr<const std::vector<bool>> boundary;
  float content_width = 0;
};

// The bytes the layouts of a cache may hold before eviction runs, as it does
// at the entry limit: a few long paragraphs laid out at many widths (a window
// being resized) would otherwise keep every one of those layouts.
inline constexpr int64_t rich_layout_cache_bytes = 128ll << 20;

struct Rich_Layout_Cache {
  // The keys lie in the table itself: a pass that finds every layout
  // reads no layout's memory to find it.
  absl::flat_hash_map<Rich_Cache_Key, std::unique_ptr<Rich_Layout>, Rich_Cache_Key_Hash> entries;
  // By the key of their layouts with width 0.
  absl::flat_hash_map<Rich_Cache_Key, Rich_Kept_Measure, Rich_Cache_Key_Hash> measures;
  int64_t limit = 0;  // entry count at which eviction runs; 0 or less = never
  int64_t bytes = 0;  // held by the layouts and their measures
  int64_t byte_limit = rich_layout_cache_bytes;  // 0 or less = never
  // The theme's sizes and presets as last hashed.
  Spacing_Table<int64_t> fonts_size{};
  Table<Text_Font, Text_Style, text_style_count> fonts_presets{};
  uint64_t fonts_hash = 0;
  // The frame of the last eviction scan: within one frame no layout can grow
  // old, so a full cache scans once per frame instead of on every miss.
  int64_t scanned_frame = -1;
};

// Lays the text out at a width (below 1: no wrapping) into an empty layout.
void rich_text_layout(Context* ctx, const Rich_Text& rich, int64_t width, Rich_Layout* layout);
// The cached layout, built on a miss; with no cache, a layout that lives until
// the next pass begins.
Rich_Layout* rich_text_layout_for(Context* ctx, const Rich_Text& rich, int64_t width, Rich_Layout_Cache* cache);
// The fragments of one link number, in text order; empty for a number no
// span carries.
std::span<const Rich_Link_Fragment> rich_layout_link_fragments(const Rich_Layout& layout, int64_t number);
void rich_layout_cache_clear(Rich_Layout_Cache* cache);
void rich_layout_cache_destroy(Rich_Layout_Cache* cache);
void rich_layout_destroy(Rich_Layout* layout);

// The content hash (the stored one when set): over the text a word at a
// time, then every span's fields; never 0.
uint64_t rich_text_hash(const Rich_Text& rich);

// Covers [a, b) with runs; an empty range gives one empty gap.
void rich_collect_runs(const Rich_Text& rich, int64_t a, int64_t b, std::vector<Rich_Run>* runs);

struct Rich_Font {
  renderer::Face face = renderer::Face::Sans;
  float size = 0;
};
Rich_Font rich_face_font(const Theme& theme, Text_Style block, Rich_Face face);

// Highlights over a block's text: sorted, non-overlapping byte ranges (search
// matches) in the frame arena, from the marker's own data.
struct Rich_Range {
  int64_t start = 0, end = 0;
};
struct Rich_Marker {
  std::span<const Rich_Range> (*ranges)(void* user_data, std::string_view text) = nullptr;
  void* user_data = nullptr;
};
// The spans with every highlighted part given the Match fill (plain gaps
// become spans only where highlighted); in the frame arena. With no marker or
// no ranges, the spans unchanged.
std::span<const Rich_Span> rich_spans_mark(Context* ctx, const Rich_Marker* marker, std::string_view text,
                                           std::span<const Rich_Span> spans);

}  // namespace ui
