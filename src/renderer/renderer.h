// The renderer context: fonts and text measuring, frame recording and the
// frame end that brings the pixel surface up to date.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"

#include "renderer/command.h"
#include "renderer/damage.h"
#include "renderer/shadow.h"
#include "renderer/stats.h"
#include "renderer/surface.h"

struct FT_FaceRec_;
typedef struct _cairo_font_face cairo_font_face_t;
typedef struct _cairo_scaled_font cairo_scaled_font_t;
typedef struct hb_font_t hb_font_t;

namespace renderer {

enum class Face : int64_t {
  Sans = 0,
  Sans_Bold = 1,
  Mono = 2,
  Icons = 3,
  Heading = 4,
  Title = 5,
  Caption = 6,
  Sans_Italic = 7,
  Sans_Bold_Italic = 8,
  Mono_Bold = 9,
};
inline constexpr int face_count = 10;

// Default sizes in logical pixels, by face.
inline constexpr float face_default_sizes[face_count] = {16, 16, 14, 20, 20, 32, 13, 16, 16, 14};

// One loaded font at one size. A font that is not `ready` is empty: it
// measures nothing and draws nothing. Move-only; releases what it owns.
struct Font {
  FT_FaceRec_* ft_face = nullptr;              // the font file's face
  cairo_font_face_t* cairo_face = nullptr;     // draws glyphs of ft_face
  hb_font_t* hb_font = nullptr;                // shapes, in design units
  bool ready = false;
  bool synthetic_oblique = false;
  // ft_face, cairo_face and hb_font belong to another Font.
  bool borrows_face = false;
  float size = 0;
  int64_t ascent = 0;
  int64_t line_h = 0;
  float cap_height = 0;
  int64_t units_per_em = 0;
  // The drawing font at the last scale asked for (made on the UI thread).
  cairo_scaled_font_t* scaled = nullptr;
  float scaled_scale = 0;

  Font() = default;
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  Font(Font&& other) noexcept;
  Font& operator=(Font&& other) noexcept;
  ~Font();
};

// Releases everything the font owns and resets it to empty.
void font_release(Font& font);

struct Sized_Key {
  Face face = Face::Sans;
  int32_t size = 0;  // quarter pixels
  bool operator==(const Sized_Key&) const = default;
  template <typename H>
  friend H AbslHashValue(H h, const Sized_Key& k) {
    return H::combine(std::move(h), k.face, k.size);
  }
};

struct Sized_Font {
  Font font;
  std::vector<Font> fallbacks;
};

struct Text_Size_Key {
  Face face = Face::Sans;
  int32_t size = 0;  // quarter pixels
  int64_t length = 0;
  uint64_t hash = 0;
  bool operator==(const Text_Size_Key&) const = default;
};

inline constexpr size_t sized_cache_limit = 64;
inline constexpr size_t text_size_cache_limit = size_t(1) << 17;

// The advances of the texts measured, emptied whole when it holds
// `text_size_cache_limit`. A list of thousands of rows measures thousands
// of texts in one frame: the table is one open-addressed block, never more
// than half full, so that a lookup touches one or two slots and filling it
// costs no node per text; when it doubles, its slots are moved in one pass.
// It starts at a size a window's texts fit in, not at its most: each page
// of a block the system hands over is zeroed when first touched, and texts
// land on pages at random. A block of a large page or more is mapped on
// large pages, so that filling it costs a few page faults, not hundreds.
struct Text_Size_Cache {
  struct Slot {  // trivial: all zero bytes is a free slot
    uint64_t hash;
    int64_t length;
    int32_t size;  // quarter pixels
    int32_t face;  // the face plus one; 0 for a free slot
    double advance;
  };
  struct Free_Slots {
    size_t mapped_bytes;  // 0 for a block from the heap; a default holder starts at 0
    void operator()(Slot* slots) const;
  };
  static constexpr size_t first_slots = size_t(1) << 12;           // a power of two
  static constexpr size_t most_slots = 2 * text_size_cache_limit;  // a power of two
  std::unique_ptr<Slot[], Free_Slots> slots;
  size_t slot_count = 0;
  size_t count = 0;
  // The slots of the first block, a power of two up to `most_slots`: more
  // for a table that is filled with thousands at once.
  size_t slots_first = first_slots;

  size_t size() const { return count; }
  void clear();
  // The advance kept for the key; null when there is none.
  const double* find(const Text_Size_Key& key) const;
  // Keeps an advance for a key not held yet, emptying the table first when full.
  void insert(const Text_Size_Key& key, double advance);
  // Starts loading the slot a find of the key looks at first, for a caller
  // about to ask many keys in turn: each lands at a place of its own, past
  // the caches in a large table.
  void prefetch(const Text_Size_Key& key) const;
};

// The bytes [start, end) of a text, drawn and measured with `font`.
struct Text_Run {
  int64_t start = 0;
  int64_t end = 0;
  Font* font = nullptr;
};

// A byte offset at which the caret may stand and the pen position there.
struct Caret_Stop {
  int64_t offset = 0;
  float x = 0;
};

struct Font_Choice {
  Font* font = nullptr;
  std::span<Font> fallbacks;
};

// A font file's bytes and the face to use of them (a collection holds several).
struct Font_File {
  std::span<const uint8_t> bytes;
  int32_t index = 0;
};

// Asked for the font that should draw a code point the primary font lacks;
// an empty file when there is none. Asked once per code point, on the thread
// that measures and prepares text; its answer wins over a fallback met
// earlier that has the code point too. The bytes must outlive the context.
using Fallback_Finder = std::function<Font_File(uint32_t code_point)>;

// What `context_init` takes. An empty slice means the file is not given.
struct Renderer_Options {
  std::span<const uint8_t> sans;
  std::span<const uint8_t> sans_bold;
  std::span<const uint8_t> mono;
  std::span<const uint8_t> icons;
  std::span<const uint8_t> sans_italic;
  std::span<const uint8_t> sans_bold_italic;
  std::span<const uint8_t> mono_bold;
  std::vector<std::span<const uint8_t>> fallbacks;  // in order of preference
  // Where fonts for what the fallbacks lack come from, found as text meets
  // them; they join the end of the list.
  Fallback_Finder find_fallback;
  int32_t thread_count = 0;
  std::array<float, face_count> sizes{};  // 0 or less: the default
};

struct Raster_Pool;
struct Raster_Pool_Deleter {
  void operator()(Raster_Pool* pool) const;
};
struct Mask_Cache;
struct Mask_Cache_Deleter {
  void operator()(Mask_Cache* cache) const;
};

struct Context {
  std::array<Font, face_count> fonts;
  std::array<std::vector<Font>, face_count> fallbacks;
  std::array<float, face_count> face_sizes{};
  Fallback_Finder find_fallback;
  // The finder's answer for each code point asked about: the place of its
  // font in every face's list, or -1 for none.
  absl::flat_hash_map<uint32_t, int32_t> fallback_of;
  std::vector<std::pair<const uint8_t*, int32_t>> fallback_files;  // faces it handed out, in list order
  size_t fallbacks_given = 0;  // the options' own fallbacks, ahead of the found ones
  absl::flat_hash_map<Sized_Key, std::unique_ptr<Sized_Font>> sized;
  Text_Size_Cache text_sizes;
  // Each face's advances of the ASCII characters in font units (-1 for one
  // the font lacks), for text_advances_unshaped: asking the font for every
  // character of every word costs more than the guess saves. `alone` marks
  // the characters that shaping leaves as they are and that nothing shaped
  // beside them reaches across (in most fonts the space): a text of ASCII
  // is measured as its parts between them.
  struct Ascii_Units {
    const hb_font_t* font = nullptr;  // the font they were read from
    std::array<int32_t, 128> units{};
    std::array<bool, 128> alone{};
  };
  std::array<Ascii_Units, face_count> ascii_units;
  // The advances in font units of those parts, by face, text and whether
  // they were shaped as Latin (in `size`); a face's units hold at every size.
  // A list of thousands of titles is mostly the same few hundred words.
  Text_Size_Cache part_units;
  std::vector<std::unique_ptr<Shadow_Image>> shadows;
  int64_t shadow_bytes = 0;
  int64_t frame = 0;
  Renderer_Result last_result = Renderer_Result::Success;
  Stats last_stats;
  Shape_Stats shaping;  // counted on, never reset by the renderer
  const Surface* target_surface = nullptr;
  const void* target_pixels = nullptr;
  int64_t target_generation = 0;
  uint64_t target_hash = 0;
  float scale = 1;
  int32_t thread_count = 0;
  int64_t target_width = 0, target_height = 0;
  int64_t target_pitch = 0;
  std::vector<uint64_t> command_hashes;
  Damage damage;
  // The rendering threads, started by the first raster that needs them. When
  // the system refuses one, every frame is drawn on the calling thread.
  std::unique_ptr<Raster_Pool, Raster_Pool_Deleter> pool;
  // Starts one rendering thread (throwing as std::thread does); empty for
  // std::thread itself. Tests put in one that refuses.
  std::function<std::thread(std::function<void()>)> start_thread;
  // Coverage masks of shapes and text kept between frames (see cairo_backend).
  std::unique_ptr<Mask_Cache, Mask_Cache_Deleter> mask_cache;

  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context();
};

// Sets up a zeroed context; false when the fonts cannot be loaded.
bool context_init(Context* ctx, const Renderer_Options& options);
// Frees everything the context owns and zeroes it. A nil context is ignored.
void context_destroy(Context* ctx);

// Device pixels per logical pixel, 0.5..8; a change empties the shadow cache
// and makes the next frame a full raster.
void set_scale(Context* ctx, float scale);

// Starts recording a frame onto a surface.
void begin(Context* ctx, Frame* frame, Surface* surface);
// Closes the frame: hashes it, plans the damage and rasterises what changed.
// True when the surface now shows the frame.
bool end(Context* ctx, Frame* frame);
// `end` for a frame begun on a surface apart from the one the window shows,
// to have what its raster needs ready ahead: its shadow images, glyph images
// and masks are made and kept as `end` keeps them, and no pixel is written.
// The record of what the window's surface holds, which plans its next
// frame's damage, and the last frame's result and figures stay as they were.
bool end_apart(Context* ctx, Frame* frame);

// The frame hash that decides whether anything changed.
uint64_t frame_hash(std::span<const uint64_t> command_hashes, float scale);

// Fonts and text measuring.
// `index` picks a face of a collection.
bool font_load(Font& font, std::span<const uint8_t> data, float size, int32_t index = 0);
bool font_metrics(Font& font);
Font_Choice font_for(Context* ctx, Face face, float size);
void sized_fonts_clear(Context* ctx);
// Width (rounded up) and line height of a text; (0, 0) for an empty face.
struct Text_Size {
  int64_t width = 0;
  int64_t height = 0;
};
Text_Size text_size(Context* ctx, Face face, std::string_view text, float size);
// About the advance (text_size's width unrounded) of each start of a text,
// without shaping: each character's own advance in the font that has it
// (or the face's missing-glyph box), added up, with no kerning, ligature or
// mark placed. A guess at a fraction of shaping's cost, for deciding which
// texts to measure; nothing kept. `advances` gets the guess for the first i
// bytes at [i], for i from 0 to the text's length, or only up to the first
// start that ends a character and is wider than `limit`.
void text_advances_unshaped(Context* ctx, Face face, std::string_view text, float size, double limit,
                            std::vector<double>* advances);
// Where a text of printable ASCII with a space may break between words,
// with the width text_size gives the text up to there: each offset of a
// space that ends a word, and the text's end, in order, up to and with the
// first wider than `limit`. Measured from the text's words, each kept, where
// the face's space shapes apart from its neighbours (see
// Context::Ascii_Units); false, with nothing in `ends`, for another text or
// face.
struct Word_End {
  int64_t end = 0;
  int64_t width = 0;
};
bool text_word_widths(Context* ctx, Face face, std::string_view text, float size, int64_t limit,
                      std::vector<Word_End>* ends);
std::vector<Text_Run> text_runs(Context* ctx, Face face, std::string_view text, float size);
void text_stops(Context* ctx, Face face, std::string_view text, std::vector<Caret_Stop>* stops, float size);
// The same stops handed over one at a time, in order, so that a long text
// needs no list of them.
using Stop_Visit = std::function<void(Caret_Stop stop)>;
void text_stops_each(Context* ctx, Face face, std::string_view text, float size, const Stop_Visit& visit);
// The face's table of its ASCII characters (see Context::Ascii_Units), read
// from its primary font when that is new.
const Context::Ascii_Units& ascii_units_of(Context* ctx, Face face, const Font& primary);
// The advance of a text in one font, shaping counted into `stats` when given.
double run_advance(const Font& font, std::string_view text, Shape_Stats* stats = nullptr);
// Makes ahead what the first text shaped would make on its way: each face's
// shaping plan and its table of ASCII characters. Caches only: nothing
// drawn or measured afterwards changes.
void shaping_warm(Context* ctx);

// The size in quarter pixels, rounded half away from zero.
int32_t quarter_pixels(float size);

// Decodes one code point; an invalid byte counts as a one-byte U+FFFD.
struct Decoded {
  uint32_t code_point = 0;
  int length = 1;
};
Decoded utf8_decode(std::string_view text, size_t at);
// Grapheme_Extend: nonspacing and enclosing marks and the few others.
bool is_grapheme_extend(uint32_t code_point);
// Code points that stay with the font of the character before them: the
// grapheme extenders, the zero-width joiner and the emoji modifiers.
bool stays_with_previous(uint32_t code_point);

}  // namespace renderer
