#include "renderer/renderer.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "absl/container/flat_hash_map.h"

#include "renderer/shaping.h"

namespace renderer {

namespace {

// One FreeType library for the process: faces are made and dropped under the
// lock, and it outlives every face (cairo may drop a face after its context).
struct Ft_Library {
  FT_Library library = nullptr;
  std::mutex lock;
};

Ft_Library& ft_library() {
  static Ft_Library* shared = [] {
    auto* lib = new Ft_Library;
    if (FT_Init_FreeType(&lib->library) != 0) lib->library = nullptr;
    return lib;
  }();
  return *shared;
}

const cairo_user_data_key_t ft_face_key{};

void ft_face_done(void* data) {
  Ft_Library& lib = ft_library();
  std::lock_guard guard(lib.lock);
  FT_Done_Face(static_cast<FT_Face>(data));
}

// A text's advance in pixels from its advance in the font's units.
double advance_of_units(const Font& font, int64_t units) {
  return double(units) * double(font.size) / double(font.units_per_em);
}

uint64_t fnv_bytes(std::string_view text) {
  uint64_t h = fnv_basis;
  for (unsigned char c : text) h = (h ^ c) * fnv_prime;
  return h;
}

bool covers(const Font& font, uint32_t code_point) {
  // A tab in a line of text is drawn as a space (see shaping).
  if (code_point == '\t') code_point = ' ';
  hb_codepoint_t glyph = 0;
  return hb_font_get_nominal_glyph(font.hb_font, code_point, &glyph) && glyph != 0;
}

// Whether the font has a glyph for every code point of the text.
bool covers_all(const Font& font, std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    Decoded d = utf8_decode(text, at);
    if (!covers(font, d.code_point)) return false;
    at += size_t(d.length);
  }
  return true;
}

// Marks a font with its objects in place as usable at a size; an empty font
// when its metrics cannot be read.
bool font_ready(Font& font, float size) {
  font.size = size;
  font.ready = true;
  if (!font_metrics(font)) {
    font_release(font);
    return false;
  }
  return true;
}

// A font that shares another's file objects at its own size.
bool font_borrow(Font& font, const Font& from, float size) {
  if (!from.ready) return false;
  font.ft_face = from.ft_face;
  font.cairo_face = from.cairo_face;
  font.hb_font = from.hb_font;
  font.units_per_em = from.units_per_em;
  font.borrows_face = true;
  font.synthetic_oblique = from.synthetic_oblique;
  return font_ready(font, size);
}

}  // namespace

// ---- Font ----

Font::Font(Font&& other) noexcept { *this = std::move(other); }

Font& Font::operator=(Font&& other) noexcept {
  if (this != &other) {
    font_release(*this);
    ft_face = other.ft_face;
    cairo_face = other.cairo_face;
    hb_font = other.hb_font;
    ready = other.ready;
    synthetic_oblique = other.synthetic_oblique;
    borrows_face = other.borrows_face;
    size = other.size;
    ascent = other.ascent;
    line_h = other.line_h;
    cap_height = other.cap_height;
    units_per_em = other.units_per_em;
    scaled = other.scaled;
    scaled_scale = other.scaled_scale;
    other.ft_face = nullptr;
    other.cairo_face = nullptr;
    other.hb_font = nullptr;
    other.scaled = nullptr;
    other.ready = false;
    other.borrows_face = false;
  }
  return *this;
}

Font::~Font() { font_release(*this); }

void font_release(Font& font) {
  if (font.scaled) cairo_scaled_font_destroy(font.scaled);
  if (!font.borrows_face) {
    if (font.hb_font) hb_font_destroy(font.hb_font);
    if (font.cairo_face) {
      cairo_font_face_destroy(font.cairo_face);  // drops the FreeType face with it
    } else if (font.ft_face) {
      ft_face_done(font.ft_face);
    }
  }
  font.ft_face = nullptr;
  font.cairo_face = nullptr;
  font.hb_font = nullptr;
  font.ready = false;
  font.synthetic_oblique = false;
  font.borrows_face = false;
  font.size = 0;
  font.ascent = 0;
  font.line_h = 0;
  font.cap_height = 0;
  font.units_per_em = 0;
  font.scaled = nullptr;
  font.scaled_scale = 0;
}

bool font_load(Font& font, std::span<const uint8_t> data, float size, int32_t index) {
  font_release(font);
  if (data.empty()) return false;
  Ft_Library& lib = ft_library();
  if (!lib.library) return false;
  FT_Face face = nullptr;
  {
    std::lock_guard guard(lib.lock);
    if (index < 0 || FT_New_Memory_Face(lib.library, data.data(), FT_Long(data.size()), FT_Long(index), &face) != 0)
      return false;
  }
  font.ft_face = face;
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
    font_release(font);
    return false;
  }
  // Outlines are drawn unhinted so that what is drawn is what was measured.
  cairo_font_face_t* cairo_face = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING);
  if (cairo_font_face_status(cairo_face) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(cairo_face, &ft_face_key, face, ft_face_done) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(cairo_face);
    font_release(font);
    return false;
  }
  font.cairo_face = cairo_face;
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data.data()), unsigned(data.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* hb_face = hb_face_create(blob, unsigned(index));
  hb_blob_destroy(blob);
  const unsigned upem = hb_face_get_upem(hb_face);
  font.hb_font = hb_font_create(hb_face);
  hb_face_destroy(hb_face);
  if (hb_face_get_glyph_count(hb_font_get_face(font.hb_font)) == 0 || upem == 0) {
    font_release(font);
    return false;
  }
  hb_font_set_scale(font.hb_font, int(upem), int(upem));
  hb_font_make_immutable(font.hb_font);
  font.units_per_em = upem;
  return font_ready(font, size);
}

bool font_metrics(Font& font) {
  if (!font.ready || !font.ft_face || font.units_per_em <= 0) return false;
  FT_Face face = font.ft_face;
  const double k = double(font.size) / double(font.units_per_em);
  double ascent = 0, descent = 0, gap = 0;
  // The font's own horizontal header; faces without one use FreeType's values.
  if (auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA)); hhea && hhea->Ascender) {
    ascent = hhea->Ascender * k;
    descent = -double(hhea->Descender) * k;
    gap = hhea->Line_Gap * k;
  } else {
    ascent = face->ascender * k;
    descent = -double(face->descender) * k;
    gap = std::max(0.0, (face->height - face->ascender + face->descender) * k);
  }
  double cap = 0;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version >= 2) {
    cap = os2->sCapHeight * k;
  }
  const float ascent32 = float(ascent), descent32 = float(descent), gap32 = float(gap);
  font.ascent = std::max<int64_t>(1, int64_t(std::ceil(ascent32)));
  font.line_h = std::max<int64_t>(1, int64_t(std::ceil(descent32 + ascent32 + gap32)));
  font.cap_height = cap > 0 ? float(cap) : ascent32 * 0.7f;
  return true;
}

// ---- Context ----

Context::~Context() { context_destroy(this); }

bool context_init(Context* ctx, const Renderer_Options& options) {
  if (!ctx) return false;
  ctx->scale = 1;
  ctx->thread_count = options.thread_count;
  if (options.sans.empty() || options.sans_bold.empty() || options.mono.empty()) return false;
  float sizes[face_count];
  for (int i = 0; i < face_count; ++i) sizes[i] = options.sizes[i] > 0 ? options.sizes[i] : face_default_sizes[i];
  auto face = [&](Face f) -> Font& { return ctx->fonts[size_t(f)]; };
  auto size = [&](Face f) { return sizes[size_t(f)]; };
  bool ok = font_load(face(Face::Sans), options.sans, size(Face::Sans)) &&
            font_load(face(Face::Sans_Bold), options.sans_bold, size(Face::Sans_Bold)) &&
            font_load(face(Face::Mono), options.mono, size(Face::Mono)) &&
            (options.icons.empty() || font_load(face(Face::Icons), options.icons, size(Face::Icons))) &&
            font_load(face(Face::Heading), options.sans_bold, size(Face::Heading)) &&
            font_load(face(Face::Title), options.sans_bold, size(Face::Title)) &&
            font_load(face(Face::Caption), options.sans, size(Face::Caption));
  if (ok) {
    const bool italic = !options.sans_italic.empty();
    ok = font_load(face(Face::Sans_Italic), italic ? options.sans_italic : options.sans, size(Face::Sans_Italic));
    face(Face::Sans_Italic).synthetic_oblique = ok && !italic;
  }
  if (ok) {
    const bool italic = !options.sans_bold_italic.empty();
    ok = font_load(face(Face::Sans_Bold_Italic), italic ? options.sans_bold_italic : options.sans_bold,
                   size(Face::Sans_Bold_Italic));
    face(Face::Sans_Bold_Italic).synthetic_oblique = ok && !italic;
  }
  if (ok) {
    ok = font_load(face(Face::Mono_Bold), options.mono_bold.empty() ? options.mono : options.mono_bold,
                   size(Face::Mono_Bold));
  }
  if (!ok) {
    context_destroy(ctx);
    return false;
  }
  for (int i = 0; i < face_count; ++i) ctx->face_sizes[size_t(i)] = sizes[i];
  ctx->find_fallback = options.find_fallback;
  if (!options.fallbacks.empty()) {
    // Each fallback file is opened once, by the last face, which owns it;
    // the other faces borrow it at their own sizes. A large collection takes
    // milliseconds to open, and the first frame waited for nine of them.
    // The owner's list is the last one torn down.
    constexpr Face owner = Face(face_count - 1);
    static_assert(owner != Face::Icons && owner != Face::Sans_Italic && owner != Face::Sans_Bold_Italic);
    std::vector<Font> owned;
    owned.reserve(options.fallbacks.size());
    for (auto bytes : options.fallbacks) {
      Font font;
      if (font_load(font, bytes, sizes[size_t(owner)])) owned.push_back(std::move(font));
    }
    for (int i = 0; i < face_count; ++i) {
      if (Face(i) == Face::Icons || Face(i) == owner) continue;
      auto& list = ctx->fallbacks[size_t(i)];
      list.reserve(owned.size());
      const bool slanted = Face(i) == Face::Sans_Italic || Face(i) == Face::Sans_Bold_Italic;
      for (const Font& from : owned) {
        Font font;
        if (!font_borrow(font, from, sizes[i])) continue;
        font.synthetic_oblique = slanted;
        list.push_back(std::move(font));
      }
    }
    ctx->fallbacks[size_t(owner)] = std::move(owned);
  }
  ctx->fallbacks_given = ctx->fallbacks[size_t(Face::Sans)].size();
  return true;
}

void context_destroy(Context* ctx) {
  if (!ctx) return;
  ctx->pool.reset();  // the rendering threads end first: nothing else runs after this
  ctx->mask_cache.reset();
  sized_fonts_clear(ctx);
  decltype(ctx->sized)().swap(ctx->sized);
  ctx->text_sizes.clear();
  ctx->part_units.clear();
  ctx->ascii_units = {};
  decltype(ctx->command_hashes)().swap(ctx->command_hashes);
  damage_destroy(ctx->damage);
  shadow_cache_clear(*ctx);
  decltype(ctx->shadows)().swap(ctx->shadows);
  for (Font& font : ctx->fonts) font_release(font);
  for (auto& list : ctx->fallbacks) std::vector<Font>().swap(list);
  ctx->find_fallback = nullptr;
  decltype(ctx->fallback_of)().swap(ctx->fallback_of);
  decltype(ctx->fallback_files)().swap(ctx->fallback_files);
  ctx->fallbacks_given = 0;
  ctx->shadow_bytes = 0;
  ctx->frame = 0;
  ctx->last_result = Renderer_Result::Success;
  ctx->last_stats = Stats{};
  ctx->shaping = Shape_Stats{};
  ctx->target_surface = nullptr;
  ctx->target_pixels = nullptr;
  ctx->target_generation = 0;
  ctx->target_hash = 0;
  ctx->scale = 0;
  ctx->thread_count = 0;
  ctx->target_width = ctx->target_height = ctx->target_pitch = 0;
}

void set_scale(Context* ctx, float scale) {
  if (!ctx || scale == ctx->scale || !(scale >= 0.5f && scale <= 8.0f)) return;
  ctx->scale = scale;
  shadow_cache_clear(*ctx);
  ctx->mask_cache.reset();  // masks are drawn at the scale
  ctx->damage.valid = false;
  ctx->target_generation = 0;
  ctx->target_hash = 0;
}

void begin(Context* ctx, Frame* frame, Surface* surface) {
  if (!ctx || !frame) return;
  ctx->frame += 1;
  frame->surface = surface;
  frame->scale = ctx->scale;
  frame->width = surface ? surface->w : 0;
  frame->height = surface ? surface->h : 0;
  frame->clip_x = 0;
  frame->clip_y = 0;
  frame->clip_w = round_half_away(double(frame->width) / ctx->scale);
  frame->clip_h = round_half_away(double(frame->height) / ctx->scale);
  frame->alpha = 1;
  frame->offset_x = frame->offset_y = 0;
  frame->rotation = 0;
  frame->pivot = {};
  frame->scroll = Scroll_Move{};
  frame->icon_arena.clear();
  frame->icon_arena_initialized = true;
  Prepared& p = frame->prepared;
  p.frame_index = ctx->frame;
  p.pixel_density = ctx->scale;
  p.width = frame->width;
  p.height = frame->height;
  p.commands.clear();
  p.path_points.clear();
}

uint64_t frame_hash(std::span<const uint64_t> command_hashes, float scale) {
  uint64_t h = (fnv_basis ^ uint64_t(command_hashes.size())) * fnv_prime;
  for (uint64_t v : command_hashes) h = (h ^ v) * fnv_prime;
  uint32_t bits = 0;
  static_assert(sizeof bits == sizeof scale);
  std::memcpy(&bits, &scale, 4);
  return (h * fnv_prime) ^ uint64_t(bits);
}

// ---- Fonts and text measuring ----

int32_t quarter_pixels(float size) { return int32_t(round_half_away(double(size) * 4.0)); }

Font_Choice font_for(Context* ctx, Face face, float size) {
  const int64_t index = int64_t(face);
  if (index < 0 || index >= face_count) {
    std::fprintf(stderr, "renderer: face %lld is not a face\n", static_cast<long long>(index));
    std::abort();
  }
  Font& base = ctx->fonts[size_t(index)];
  auto& base_fallbacks = ctx->fallbacks[size_t(index)];
  const int32_t q = quarter_pixels(size);
  if (q <= 0 || !base.ready || q == quarter_pixels(base.size)) return {&base, base_fallbacks};
  const Sized_Key key{face, q};
  if (auto it = ctx->sized.find(key); it != ctx->sized.end()) {
    return {&it->second->font, it->second->fallbacks};
  }
  if (ctx->sized.size() > sized_cache_limit - 1) sized_fonts_clear(ctx);
  auto sized = std::make_unique<Sized_Font>();
  const float at = float(q) * 0.25f;
  if (!font_borrow(sized->font, base, at)) return {&base, base_fallbacks};
  for (const Font& fallback : base_fallbacks) {
    Font font;
    if (font_borrow(font, fallback, at)) sized->fallbacks.push_back(std::move(font));
  }
  auto [it, inserted] = ctx->sized.emplace(key, std::move(sized));
  return {&it->second->font, it->second->fallbacks};
}

void sized_fonts_clear(Context* ctx) {
  if (!ctx) return;
  ctx->sized.clear();
}

Decoded utf8_decode(std::string_view text, size_t at) {
  const auto b0 = static_cast<unsigned char>(text[at]);
  if (b0 < 0x80) return {b0, 1};
  int length = 0;
  uint32_t cp = 0, min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {0xFFFD, 1};
  }
  if (at + size_t(length) > text.size()) return {0xFFFD, 1};
  for (int i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[at + size_t(i)]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1};
  return {cp, length};
}

namespace {

struct Code_Range {
  uint32_t first, last;
};

// Other_Grapheme_Extend: the code points that extend a grapheme without
// being marks.
constexpr Code_Range other_grapheme_extend[] = {
    {0x09BE, 0x09BE}, {0x09D7, 0x09D7}, {0x0B3E, 0x0B3E}, {0x0B57, 0x0B57}, {0x0BBE, 0x0BBE},
    {0x0BD7, 0x0BD7}, {0x0CC2, 0x0CC2}, {0x0CD5, 0x0CD6}, {0x0D3E, 0x0D3E}, {0x0D57, 0x0D57},
    {0x0DCF, 0x0DCF}, {0x0DDF, 0x0DDF}, {0x1B35, 0x1B35}, {0x200C, 0x200C}, {0x302E, 0x302F},
    {0xFF9E, 0xFF9F}, {0x1133E, 0x1133E}, {0x11357, 0x11357}, {0x114B0, 0x114B0}, {0x114BD, 0x114BD},
    {0x115AF, 0x115AF}, {0x11930, 0x11930}, {0x1D165, 0x1D165}, {0x1D16E, 0x1D172}, {0xE0020, 0xE007F},
};

}  // namespace

// Grapheme_Extend: nonspacing and enclosing marks, by the Unicode data
// HarfBuzz carries, plus Other_Grapheme_Extend. Asked of each code point
// as text is shaped, rather than made into a table of ranges at start-up,
// which asked for the category of every one of the 1.1 million code points
// while the window was opening.
bool is_grapheme_extend(uint32_t code_point) {
  if (code_point < 0x300) return false;  // no mark comes before the combining diacritics
  const hb_unicode_general_category_t category =
      hb_unicode_general_category(hb_unicode_funcs_get_default(), code_point);
  if (category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
      category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK)
    return true;
  const auto* end = std::end(other_grapheme_extend);
  const auto* it = std::upper_bound(std::begin(other_grapheme_extend), end, code_point,
                                    [](uint32_t cp, const Code_Range& r) { return cp < r.first; });
  return it != std::begin(other_grapheme_extend) && code_point <= std::prev(it)->last;
}

void shaping_warm(Context* ctx) {
  if (!ctx) return;
  for (size_t i = 0; i < ctx->fonts.size(); ++i) {
    const Font& font = ctx->fonts[i];
    if (!font.ready) continue;
    run_advance(font, "a");
    ascii_units_of(ctx, Face(i), font);
  }
}

bool stays_with_previous(uint32_t code_point) {
  return code_point == 0x200D || is_grapheme_extend(code_point) || (code_point >= 0x1F3FB && code_point <= 0x1F3FF);
}

namespace {

// The place of the finder's font for one code point in the fallback lists:
// a face handed out before keeps its place, a new one is loaded at every
// face's size and joins the end of every list, the sized fonts' too. -1 when
// the finder has none or its file does not load.
int32_t fallback_find(Context* ctx, uint32_t code_point) {
  const Font_File file = ctx->find_fallback(code_point);
  if (file.bytes.empty()) return -1;
  const std::pair<const uint8_t*, int32_t> key{file.bytes.data(), file.index};
  auto known = std::find(ctx->fallback_files.begin(), ctx->fallback_files.end(), key);
  if (known != ctx->fallback_files.end())
    return int32_t(ctx->fallbacks_given) + int32_t(known - ctx->fallback_files.begin());
  // Every face or none, so that one place names the font in each list.
  std::array<Font, face_count> loaded;
  for (int i = 0; i < face_count; ++i) {
    if (Face(i) == Face::Icons) continue;
    if (!font_load(loaded[size_t(i)], file.bytes, ctx->face_sizes[size_t(i)], file.index)) return -1;
    loaded[size_t(i)].synthetic_oblique = Face(i) == Face::Sans_Italic || Face(i) == Face::Sans_Bold_Italic;
  }
  const size_t place = ctx->fallbacks_given + ctx->fallback_files.size();
  for (int i = 0; i < face_count; ++i) {
    auto& list = ctx->fallbacks[size_t(i)];
    // A list the options' own fallbacks left shorter (a face that failed to
    // load) cannot hold the place; that face goes without.
    if (Face(i) == Face::Icons || list.size() != place) continue;
    list.push_back(std::move(loaded[size_t(i)]));
  }
  ctx->fallback_files.push_back(key);
  for (auto& [sized_key, sized] : ctx->sized) {
    const auto& list = ctx->fallbacks[size_t(sized_key.face)];
    Font font;
    if (list.size() == place + 1 && sized->fallbacks.size() == place &&
        font_borrow(font, list.back(), float(sized_key.size) * 0.25f))
      sized->fallbacks.push_back(std::move(font));
  }
  return int32_t(place);
}

// Asks the finder about each code point that starts a run, that the primary
// font lacks and that it was not asked about, before any run points into the
// lists it may grow. True when a list grew.
bool fallbacks_extend(Context* ctx, const Font_Choice& choice, std::string_view text) {
  const size_t before = ctx->fallback_files.size();
  for (size_t at = 0; at < text.size();) {
    const Decoded d = utf8_decode(text, at);
    at += size_t(d.length);
    if (stays_with_previous(d.code_point) || covers(*choice.font, d.code_point)) continue;
    if (ctx->fallback_of.contains(d.code_point)) continue;
    ctx->fallback_of.emplace(d.code_point, fallback_find(ctx, d.code_point));
  }
  return ctx->fallback_files.size() != before;
}

// The fallback that draws a code point: the finder's answer when it has
// the glyph, else the first in the list that has it; null for none.
Font* fallback_covering(const Context* ctx, const Font_Choice& choice, uint32_t code_point) {
  if (auto it = ctx->fallback_of.find(code_point); it != ctx->fallback_of.end() && it->second >= 0 &&
                                                   size_t(it->second) < choice.fallbacks.size()) {
    Font& found = choice.fallbacks[size_t(it->second)];
    if (found.ready && covers(found, code_point)) return &found;
  }
  for (Font& fallback : choice.fallbacks)
    if (fallback.ready && covers(fallback, code_point)) return &fallback;
  return nullptr;
}

}  // namespace

std::vector<Text_Run> text_runs(Context* ctx, Face face, std::string_view text, float size) {
  Font_Choice choice = font_for(ctx, face, size);
  const int64_t length = int64_t(text.size());
  if (text.empty() || !choice.font->ready || covers_all(*choice.font, text)) return {{0, length, choice.font}};
  if (ctx->find_fallback && face != Face::Icons && fallbacks_extend(ctx, choice, text))
    choice = font_for(ctx, face, size);
  Font* primary = choice.font;
  if (choice.fallbacks.empty()) return {{0, length, primary}};
  std::vector<Text_Run> runs;
  Text_Run current{0, 0, primary};
  bool first = true;
  for (size_t at = 0; at < text.size();) {
    const Decoded d = utf8_decode(text, at);
    Font* chosen = current.font;
    const bool continuing = stays_with_previous(d.code_point);
    if (first || !continuing) {
      chosen = primary;
      if (!covers(*primary, d.code_point)) {
        if (Font* fallback = fallback_covering(ctx, choice, d.code_point)) chosen = fallback;
      }
    }
    if (first) {
      current.font = chosen;
    } else if (chosen != current.font) {
      current.end = int64_t(at);
      runs.push_back(current);
      current = {int64_t(at), 0, chosen};
    }
    first = false;
    at += size_t(d.length);
  }
  current.end = length;
  runs.push_back(current);
  return runs;
}

double run_advance(const Font& font, std::string_view text, Shape_Stats* stats) {
  if (text.empty() || !font.ready) return 0;
  int64_t units = 0;
  shape_pieces(font, text, stats, [&](const hb_glyph_info_t*, const hb_glyph_position_t* pos, unsigned count) {
    for (unsigned i = 0; i < count; ++i) units += pos[i].x_advance;
  });
  return advance_of_units(font, units);
}

void Text_Size_Cache::Free_Slots::operator()(Slot* slots) const {
  if (mapped_bytes > 0) {
    large_pages_unmap(slots, mapped_bytes);
  } else {
    std::free(slots);
  }
}

namespace {

uint64_t text_size_hash(uint64_t hash, int64_t face, int32_t size, int64_t length) {
  uint64_t h = hash ^ (uint64_t(face) << 56) ^ (uint64_t(uint32_t(size)) << 20) ^ uint64_t(length);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// A free slot of a table of `n` slots (a power of two) for the hash.
size_t free_slot(const Text_Size_Cache::Slot* slots, size_t n, uint64_t h) {
  size_t i = size_t(h) & (n - 1);
  while (slots[i].face != 0) i = (i + 1) & (n - 1);
  return i;
}

bool slot_holds(const Text_Size_Cache::Slot& s, const Text_Size_Key& k) {
  return s.hash == k.hash && s.length == k.length && s.size == k.size && s.face == int32_t(k.face) + 1;
}

// The features shaping applies to horizontal text unasked, in any script
// (those of right-to-left and vertical text included, to be safe): the
// lookups a measured text can meet.
constexpr hb_tag_t default_features[] = {
    HB_TAG('a', 'b', 'v', 'm'), HB_TAG('b', 'l', 'w', 'm'), HB_TAG('c', 'a', 'l', 't'), HB_TAG('c', 'c', 'm', 'p'),
    HB_TAG('c', 'l', 'i', 'g'), HB_TAG('c', 'u', 'r', 's'), HB_TAG('d', 'i', 's', 't'), HB_TAG('k', 'e', 'r', 'n'),
    HB_TAG('l', 'i', 'g', 'a'), HB_TAG('l', 'o', 'c', 'l'), HB_TAG('l', 't', 'r', 'a'), HB_TAG('l', 't', 'r', 'm'),
    HB_TAG('m', 'a', 'r', 'k'), HB_TAG('m', 'k', 'm', 'k'), HB_TAG('r', 'a', 'n', 'd'), HB_TAG('r', 'c', 'l', 't'),
    HB_TAG('r', 'l', 'i', 'g'), HB_TAG('r', 't', 'l', 'a'), HB_TAG('r', 't', 'l', 'm'), HB_TAG('r', 'v', 'r', 'n'),
    HB_TAG('v', 'e', 'r', 't'), HB_TAG_NONE};

uint16_t big_endian_16(const uint8_t* at) { return uint16_t(at[0] << 8 | at[1]); }

struct Blob_Free {
  void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};
struct Set_Free {
  void operator()(hb_set_t* set) const { hb_set_destroy(set); }
};
using Blob = std::unique_ptr<hb_blob_t, Blob_Free>;
using Set = std::unique_ptr<hb_set_t, Set_Free>;

// Whether a lookup of the set, in a layout table, skips base glyphs or
// ligatures while it matches: such a lookup could join the glyphs on either
// side of one it never names. A table that cannot be read counts as yes.
bool lookups_skip_bases(hb_face_t* face, hb_tag_t table, const hb_set_t* lookups) {
  if (hb_set_is_empty(lookups)) return false;
  const Blob blob(hb_face_reference_table(face, table));
  unsigned length = 0;
  const auto* data = reinterpret_cast<const uint8_t*>(hb_blob_get_data(blob.get(), &length));
  bool skips = true;
  if (data && length >= 10) {
    const size_t list = big_endian_16(data + 8);  // the lookup list's offset
    const size_t count = list + 2 <= length ? big_endian_16(data + list) : 0;
    skips = count == 0;
    for (hb_codepoint_t i = HB_SET_VALUE_INVALID; !skips && hb_set_next(lookups, &i);) {
      const size_t entry = list + 2 + 2 * size_t(i);
      if (i >= count || entry + 2 > length) {
        skips = true;
        break;
      }
      const size_t lookup = list + big_endian_16(data + entry);
      constexpr uint16_t ignore_base_glyphs = 0x0002, ignore_ligatures = 0x0004;
      skips = lookup + 4 > length || (big_endian_16(data + lookup + 2) & (ignore_base_glyphs | ignore_ligatures)) != 0;
    }
  }
  return skips;
}

// Marks the ASCII characters no lookup of a default feature names, as
// input, context or output, in a font whose lookups never skip a base
// glyph: shaping leaves such a character at its own advance, and nothing on
// one side of it changes what is shaped on the other. A font with layout
// tables of another kind (kerning and morphing kept apart from these)
// shapes by rules this cannot see, and gets none.
void ascii_alone_find(const Font& font, Context::Ascii_Units& ascii) {
  ascii.alone = {};
  hb_face_t* face = hb_font_get_face(font.hb_font);
  for (const char* other : {"kern", "morx", "mort", "kerx", "trak"})
    if (hb_blob_get_length(Blob(hb_face_reference_table(face, hb_tag_from_string(other, 4))).get()) > 0) return;
  const Set named(hb_set_create()), lookups(hb_set_create());
  bool skipping = false;
  for (hb_tag_t table : {HB_OT_TAG_GSUB, HB_OT_TAG_GPOS}) {
    hb_set_clear(lookups.get());
    hb_ot_layout_collect_lookups(face, table, nullptr, nullptr, default_features, lookups.get());
    skipping = skipping || lookups_skip_bases(face, table, lookups.get());
    for (hb_codepoint_t i = HB_SET_VALUE_INVALID; hb_set_next(lookups.get(), &i);)
      hb_ot_layout_lookup_collect_glyphs(face, table, i, named.get(), named.get(), named.get(), named.get());
  }
  if (skipping || !hb_set_allocation_successful(named.get()) || !hb_set_allocation_successful(lookups.get())) return;
  for (uint32_t c = 0x20; c < 0x7F; ++c) {
    hb_codepoint_t glyph = 0;
    if (ascii.units[c] < 0 || !hb_font_get_nominal_glyph(font.hb_font, c, &glyph)) continue;
    ascii.alone[c] =
        !hb_set_has(named.get(), glyph) && hb_ot_layout_get_glyph_class(face, glyph) != HB_OT_LAYOUT_GLYPH_CLASS_MARK;
  }
}

}  // namespace

const Context::Ascii_Units& ascii_units_of(Context* ctx, Face face, const Font& primary) {
  Context::Ascii_Units& ascii = ctx->ascii_units[size_t(face)];
  if (ascii.font != primary.hb_font) {
    for (uint32_t c = 0; c < ascii.units.size(); ++c) {
      hb_codepoint_t glyph = 0;
      const bool has = hb_font_get_nominal_glyph(primary.hb_font, c, &glyph) && glyph != 0;
      ascii.units[c] = has ? int32_t(hb_font_get_glyph_h_advance(primary.hb_font, glyph)) : -1;
    }
    ascii_alone_find(primary, ascii);
    ascii.font = primary.hb_font;
    // The parts measured were the last font's.
    ctx->part_units.clear();
  }
  return ascii;
}

namespace {

// The advance in font units of a text of printable ASCII put together from
// its parts between characters that shape alone (see Ascii_Units): the
// words of a title, mostly, each shaped once as the text would shape it and
// then kept. Nothing for a text with another byte or a part too long to
// keep, and for a face with no such character. `at_space` is told the
// advance of the text before each space, as exact as the whole's; it ends
// the walk by returning false, and the advance is then that far only.
template <typename At_Space>
std::optional<int64_t> composed_units(Context* ctx, Face face, const Font& font, std::string_view text,
                                      At_Space at_space) {
  constexpr size_t part_most = 64;
  const Context::Ascii_Units& ascii = ascii_units_of(ctx, face, font);
  bool latin = false;
  size_t part = 0, part_longest = 0;
  for (char ch : text) {
    const auto c = uint8_t(ch);
    if (c < 0x20 || c >= 0x7F || ascii.units[c] < 0) return std::nullopt;
    latin = latin || unsigned((c | 0x20) - 'a') < 26u;
    part = ascii.alone[c] ? 0 : part + 1;
    if (part > part_most) return std::nullopt;
    part_longest = std::max(part_longest, part);
  }
  if (part_longest == text.size()) return std::nullopt;
  const hb_segment_properties_t props = shaping_properties(latin ? "a" : "");
  int64_t units = 0;
  auto part_add = [&](std::string_view part_text) {
    const Text_Size_Key key{face, latin ? 1 : 0, int64_t(part_text.size()), fnv_bytes(part_text)};
    if (const double* known = ctx->part_units.find(key)) {
      units += int64_t(*known);
      return;
    }
    int64_t shaped = 0;
    shape_pieces(font, part_text, &ctx->shaping,
                 [&](const hb_glyph_info_t*, const hb_glyph_position_t* pos, unsigned count) {
                   for (unsigned i = 0; i < count; ++i) shaped += pos[i].x_advance;
                 }, &props);
    ctx->part_units.insert(key, double(shaped));
    units += shaped;
  };
  size_t start = std::string_view::npos;
  for (size_t at = 0; at < text.size(); ++at) {
    const auto c = uint8_t(text[at]);
    if (!ascii.alone[c]) {
      if (start == std::string_view::npos) start = at;
      continue;
    }
    if (start != std::string_view::npos) part_add(text.substr(start, at - start));
    start = std::string_view::npos;
    if (c == ' ' && !at_space(at, units)) return units;
    units += ascii.units[c];
  }
  if (start != std::string_view::npos) part_add(text.substr(start));
  return units;
}

std::optional<int64_t> composed_units(Context* ctx, Face face, const Font& font, std::string_view text) {
  return composed_units(ctx, face, font, text, [](size_t, int64_t) { return true; });
}

// Rounded up as text_size rounds a text's advance.
int64_t width_of_units(const Font& font, int64_t units) { return int64_t(std::ceil(advance_of_units(font, units))); }

}  // namespace

bool text_word_widths(Context* ctx, Face face, std::string_view text, float size, int64_t limit,
                      std::vector<Word_End>* ends) {
  ends->clear();
  if (!ctx || text.empty()) return false;
  const Font& font = *font_for(ctx, face, size).font;
  if (!font.ready || !ascii_units_of(ctx, face, font).alone[' ']) return false;
  bool over = false;
  const std::optional<int64_t> whole =
      composed_units(ctx, face, font, text, [&](size_t at, int64_t units) {
        if (at == 0 || text[at - 1] == ' ') return true;  // no word ends here
        ends->push_back({int64_t(at), width_of_units(font, units)});
        over = ends->back().width > limit;
        return !over;
      });
  if (!whole) {
    ends->clear();
    return false;
  }
  if (!over && text.back() != ' ') ends->push_back({int64_t(text.size()), width_of_units(font, *whole)});
  return true;
}

namespace {

// The advance of a text in a font choice, through the caches.
double cached_advance(Context* ctx, const Font_Choice& choice, Face face, std::string_view text, float size) {
  const Font& primary = *choice.font;
  if (const std::optional<int64_t> units = composed_units(ctx, face, primary, text))
    return advance_of_units(primary, *units);
  const Text_Size_Key key{face, quarter_pixels(size), int64_t(text.size()), fnv_bytes(text)};
  if (const double* known = ctx->text_sizes.find(key)) return *known;
  double sum = 0;
  // Most texts need no fallback: measured without a list of runs.
  if (covers_all(*choice.font, text)) {
    sum = run_advance(*choice.font, text, &ctx->shaping);
  } else {
    for (const Text_Run& run : text_runs(ctx, face, text, size))
      sum += run_advance(*run.font, text.substr(size_t(run.start), size_t(run.end - run.start)), &ctx->shaping);
  }
  ctx->text_sizes.insert(key, sum);
  return sum;
}

}  // namespace

void Text_Size_Cache::clear() {
  slots.reset();
  slot_count = 0;
  count = 0;
}

const double* Text_Size_Cache::find(const Text_Size_Key& key) const {
  if (!slots) return nullptr;
  const uint64_t h = text_size_hash(key.hash, int64_t(key.face), key.size, key.length);
  for (size_t i = size_t(h) & (slot_count - 1);; i = (i + 1) & (slot_count - 1)) {
    const Slot& s = slots[i];
    if (s.face == 0) return nullptr;
    if (slot_holds(s, key)) return &s.advance;
  }
}

void Text_Size_Cache::prefetch(const Text_Size_Key& key) const {
  if (!slots) return;
  const uint64_t h = text_size_hash(key.hash, int64_t(key.face), key.size, key.length);
  __builtin_prefetch(&slots[size_t(h) & (slot_count - 1)]);
}

void Text_Size_Cache::insert(const Text_Size_Key& key, double advance) {
  if (count > text_size_cache_limit - 1) clear();
  if (!slots || (count + 1) * 2 > slot_count) {
    const size_t n = slots ? std::min(slot_count * 2, most_slots) : std::min(slots_first, most_slots);
    // Cleared memory: a zeroed slot is free.
    std::unique_ptr<Slot[], Free_Slots> grown;
    if (n * sizeof(Slot) >= large_page_bytes) {
      if (void* at = large_pages_map(n * sizeof(Slot)))
        grown = std::unique_ptr<Slot[], Free_Slots>(static_cast<Slot*>(at), Free_Slots{n * sizeof(Slot)});
    }
    if (!grown) grown.reset(static_cast<Slot*>(std::calloc(n, sizeof(Slot))));
    if (!grown) return;  // no memory: measured again next time
    for (size_t i = 0; i < slot_count; ++i) {
      const Slot& s = slots[i];
      if (s.face != 0) grown[free_slot(grown.get(), n, text_size_hash(s.hash, s.face - 1, s.size, s.length))] = s;
    }
    slots = std::move(grown);
    slot_count = n;
  }
  const uint64_t h = text_size_hash(key.hash, int64_t(key.face), key.size, key.length);
  slots[free_slot(slots.get(), slot_count, h)] = {key.hash, key.length, key.size, int32_t(key.face) + 1, advance};
  ++count;
}

Text_Size text_size(Context* ctx, Face face, std::string_view text, float size) {
  if (!ctx) return {};
  const Font_Choice choice = font_for(ctx, face, size);
  if (!choice.font->ready) return {};
  return {int64_t(std::ceil(cached_advance(ctx, choice, face, text, size))), choice.font->line_h};
}

void text_advances_unshaped(Context* ctx, Face face, std::string_view text, float size, double limit,
                            std::vector<double>* advances) {
  advances->assign(1, 0.0);
  if (!ctx) return;
  const Font_Choice choice = font_for(ctx, face, size);
  if (!choice.font->ready) return;
  const Font& primary = *choice.font;
  const Context::Ascii_Units& ascii = ascii_units_of(ctx, face, primary);
  const double unit = double(primary.size) / double(primary.units_per_em);
  double sum = 0;
  for (size_t at = 0; at < text.size() && sum <= limit;) {
    const auto byte = uint8_t(text[at]);
    if (byte < 0x80 && ascii.units[byte] >= 0) {
      sum += double(ascii.units[byte]) * unit;
      advances->push_back(sum);
      ++at;
      continue;
    }
    const Decoded d = utf8_decode(text, at);
    const Font* font = &primary;
    hb_codepoint_t glyph = 0;
    if (!hb_font_get_nominal_glyph(primary.hb_font, d.code_point, &glyph) || glyph == 0) {
      glyph = 0;
      for (const Font& fallback : choice.fallbacks) {
        hb_codepoint_t found = 0;
        if (fallback.ready && hb_font_get_nominal_glyph(fallback.hb_font, d.code_point, &found) && found != 0) {
          font = &fallback;
          glyph = found;
          break;
        }
      }
    }
    // The bytes inside the character take the advance before it.
    advances->insert(advances->end(), size_t(d.length) - 1, sum);
    sum += double(hb_font_get_glyph_h_advance(font->hb_font, glyph)) * double(font->size) /
           double(font->units_per_em);
    advances->push_back(sum);
    at += size_t(d.length);
  }
}

namespace {

// A text of printable ASCII of two chunks or more, in a face with characters
// that shape alone (see Context::Ascii_Units), is shaped a chunk of at least
// `parts_chunk_bytes` at a time, each chunk ending after such a character; a
// chunk whose parts between them were all met before takes their glyphs
// from those, without shaping. A paragraph of megabytes on one line is
// mostly the same few thousand words: shaping all of it was most of the
// time its reader took to open. Parts longer than `parts_part_most` bytes
// are never kept, nor more than `parts_kept_most` parts.
constexpr size_t parts_chunk_bytes = 16384;
constexpr size_t parts_part_most = 64;
constexpr size_t parts_kept_most = size_t(1) << 16;

struct Part_Glyph {
  uint32_t cluster = 0;  // from the start of its part or chunk
  int32_t advance = 0;   // in font units
};

// The glyphs of `text` in visual order, handed to `glyph(offset, advance)`,
// as one whole shaping with `props` gives them. False, with nothing handed
// over, for a text this cannot take.
template <typename Glyph>
bool ascii_glyphs_by_parts(Context* ctx, Face face, const Font& font, std::string_view text,
                           const hb_segment_properties_t& props, Glyph&& glyph) {
  if (text.size() < 2 * parts_chunk_bytes || props.direction != HB_DIRECTION_LTR) return false;
  const Context::Ascii_Units& ascii = ascii_units_of(ctx, face, font);
  bool any_alone = false;
  for (char ch : text) {
    const auto c = uint8_t(ch);
    if (c < 0x20 || c >= 0x7F || ascii.units[c] < 0) return false;
    any_alone = any_alone || ascii.alone[c];
  }
  if (!any_alone) return false;
  auto alone = [&](size_t at) { return ascii.alone[uint8_t(text[at])]; };
  absl::flat_hash_map<std::string_view, std::pair<uint32_t, uint32_t>> kept;  // first and count in `glyphs`
  std::vector<Part_Glyph> glyphs, chunk;
  bool keeping = true;  // until a character taken to shape alone did not
  for (size_t a = 0; a < text.size();) {
    size_t b = std::min(text.size(), a + parts_chunk_bytes);
    while (b < text.size() && !alone(b - 1)) ++b;
    // Its glyphs from the parts kept, if all of them are.
    chunk.clear();
    bool known = keeping;
    for (size_t at = a; known && at < b;) {
      if (alone(at)) {
        chunk.push_back({uint32_t(at - a), ascii.units[uint8_t(text[at])]});
        ++at;
        continue;
      }
      size_t end = at;
      while (end < b && !alone(end)) ++end;
      const auto hit = kept.find(text.substr(at, end - at));
      if (hit == kept.end()) {
        known = false;
        break;
      }
      for (uint32_t i = 0; i < hit->second.second; ++i) {
        Part_Glyph g = glyphs[hit->second.first + i];
        g.cluster += uint32_t(at - a);
        chunk.push_back(g);
      }
      at = end;
    }
    if (!known) {
      chunk.clear();
      shape_pieces(font, text.substr(a, b - a), &ctx->shaping,
                   [&](const hb_glyph_info_t* info, const hb_glyph_position_t* pos, unsigned count) {
                     for (unsigned i = 0; i < count; ++i) chunk.push_back({info[i].cluster, pos[i].x_advance});
                   }, &props);
      // Keeps the parts, one glyph cursor walking them in text order; a
      // character taken to shape alone that shaped otherwise ends keeping.
      size_t g = 0;
      for (size_t at = a; keeping && at < b;) {
        if (alone(at)) {
          keeping = g < chunk.size() && chunk[g].cluster == at - a &&
                    chunk[g].advance == ascii.units[uint8_t(text[at])] &&
                    (g + 1 == chunk.size() || chunk[g + 1].cluster > at - a);
          ++g;
          ++at;
          continue;
        }
        size_t end = at;
        while (end < b && !alone(end)) ++end;
        const size_t first = g;
        while (g < chunk.size() && chunk[g].cluster < end - a) ++g;
        const std::string_view part = text.substr(at, end - at);
        if (part.size() <= parts_part_most && kept.size() < parts_kept_most && !kept.contains(part)) {
          kept.emplace(part, std::pair{uint32_t(glyphs.size()), uint32_t(g - first)});
          for (size_t i = first; i < g; ++i) glyphs.push_back({uint32_t(chunk[i].cluster - (at - a)), chunk[i].advance});
        }
        at = end;
      }
    }
    for (const Part_Glyph& g : chunk) glyph(int64_t(a) + int64_t(g.cluster), g.advance);
    a = b;
  }
  return true;
}

}  // namespace

void text_stops_each(Context* ctx, Face face, std::string_view text, float size, const Stop_Visit& visit) {
  if (!ctx) return;
  const int64_t length = int64_t(text.size());
  const Font_Choice choice = font_for(ctx, face, size);
  if (!choice.font->ready || text.empty()) {
    visit({length, 0});
    return;
  }
  // A stop is given once the next one could no longer come before it: the
  // first one at offset 0 (one is made up when the first glyph lies later),
  // then every glyph start past the last stop that moves the pen.
  bool any = false;
  int64_t last = 0;
  double p = 0;
  double k = 0;
  auto glyph = [&](int64_t offset, hb_position_t advance) {
    const double a = double(advance) * k;
    if (offset < length && (!any || offset > last) && (a != 0 || !any)) {
      if (!any && offset != 0) visit({0, 0});
      visit({offset, float(p)});
      any = true;
      last = offset;
    }
    p += a;
  };
  const Font& primary = *choice.font;
  k = double(primary.size) / double(primary.units_per_em);
  const bool by_parts =
      text.size() >= 2 * parts_chunk_bytes &&
      ascii_glyphs_by_parts(ctx, face, primary, text, shaping_properties(text), glyph);
  for (const Text_Run& run : by_parts ? std::vector<Text_Run>{} : text_runs(ctx, face, text, size)) {
    const Font& font = *run.font;
    if (!font.ready) continue;
    k = double(font.size) / double(font.units_per_em);
    shape_pieces(font, text.substr(size_t(run.start), size_t(run.end - run.start)), &ctx->shaping,
                 [&](const hb_glyph_info_t* info, const hb_glyph_position_t* pos, unsigned count) {
                   for (unsigned i = 0; i < count; ++i) glyph(run.start + int64_t(info[i].cluster), pos[i].x_advance);
                 });
  }
  if (!any) visit({0, 0});
  visit({length, float(p)});
}

void text_stops(Context* ctx, Face face, std::string_view text, std::vector<Caret_Stop>* stops, float size) {
  if (!stops) return;
  stops->clear();
  text_stops_each(ctx, face, text, size, [stops](Caret_Stop stop) { stops->push_back(stop); });
}

}  // namespace renderer
