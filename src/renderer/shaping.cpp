#include "renderer/shaping.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace renderer {

namespace {

// A reusable buffer for the calling thread; it never holds more than one window.
struct Shape_Buffer {
  hb_buffer_t* buffer = hb_buffer_create();
  ~Shape_Buffer() { hb_buffer_destroy(buffer); }
};

hb_buffer_t* thread_buffer() {
  thread_local Shape_Buffer shared;
  return shared.buffer;
}

bool continuation_byte(char c) { return (uint8_t(c) & 0xC0) == 0x80; }

// Where clusters longer than the limit are cut: before every code point that
// would be the limit's next one joined to the same base. ASCII never joins,
// so only other code points are looked up.
std::vector<int64_t> cluster_cuts(std::string_view text) {
  std::vector<int64_t> cuts;
  int64_t joined = 0;
  for (size_t at = 0; at < text.size();) {
    if (uint8_t(text[at]) < 0x80) {
      joined = 0;
      ++at;
      continue;
    }
    const Decoded d = utf8_decode(text, at);
    if (!joins_cluster(d.code_point)) {
      joined = 0;
    } else if (++joined > shape_cluster_limit) {
      cuts.push_back(int64_t(at));
      joined = 1;
    }
    at += size_t(d.length);
  }
  return cuts;
}

struct Shaper {
  const Font& font;
  std::string_view text;
  Shape_Stats* stats;
  const Shaped_Visit& visit;
  hb_segment_properties_t props;
  hb_buffer_t* buffer = thread_buffer();
  hb_glyph_info_t* info = nullptr;
  hb_glyph_position_t* pos = nullptr;
  unsigned count = 0;

  // Shapes [a, b) with a few code points of the text around it as context,
  // as a whole shaping sees them; clusters become offsets into the text.
  bool shape(int64_t a, int64_t b) {
    const int64_t n = int64_t(text.size());
    int64_t from = std::max<int64_t>(0, a - 32), to = std::min(n, b + 32);
    while (from < a && continuation_byte(text[size_t(from)])) ++from;
    while (to > b && to < n && continuation_byte(text[size_t(to)])) --to;
    hb_buffer_clear_contents(buffer);
    const char* bytes = hide_lone_skin_tones(from, to);
    hb_buffer_add_utf8(buffer, bytes, int(to - from), unsigned(a - from), int(b - a));
    hb_buffer_set_segment_properties(buffer, &props);
    hb_shape(font.hb_font, buffer, nullptr, 0);
    if (stats) {
      stats->calls++;
      stats->bytes += b - a;
      stats->largest = std::max(stats->largest, b - a);
    }
    if (!hb_buffer_allocation_successful(buffer)) return false;
    info = hb_buffer_get_glyph_infos(buffer, &count);
    pos = hb_buffer_get_glyph_positions(buffer, nullptr);
    for (unsigned i = 0; i < count; ++i) info[i].cluster += unsigned(from);
    if (std::memchr(text.data() + a, '\t', size_t(b - a))) tabs_as_spaces();
    return true;
  }

  // A skin tone (U+1F3FB..U+1F3FF) follows its emoji into the emoji's font;
  // a font of outline emoji without colours lacks it. Rather than a box
  // after the emoji, it becomes an invisible tag of the same length, so no
  // offset moves. The text itself, when there is nothing to hide.
  const char* hide_lone_skin_tones(int64_t from, int64_t to) {
    const std::string_view part = text.substr(size_t(from), size_t(to - from));
    constexpr std::string_view lead = "\xF0\x9F\x8F";
    size_t at = part.find(lead);
    if (at == std::string_view::npos) return part.data();
    thread_local std::string copy;
    bool copied = false;
    for (; at != std::string_view::npos; at = part.find(lead, at + 1)) {
      if (at + 4 > part.size()) break;
      const auto last = static_cast<unsigned char>(part[at + 3]);
      if (last < 0xBB || last > 0xBF) continue;
      hb_codepoint_t glyph = 0;
      if (hb_font_get_nominal_glyph(font.hb_font, 0x1F3C0 + (last - 0x80), &glyph) && glyph != 0) continue;
      if (!copied) copy.assign(part);
      copied = true;
      copy.replace(at, 4, "\xF3\xA0\x80\xA0");  // U+E0020 TAG SPACE, default ignorable
    }
    return copied ? copy.data() : part.data();
  }

  // No font draws a tab, and a line of text has no stops to move to: a tab
  // takes the place and the advance of a space rather than showing a box.
  void tabs_as_spaces() {
    hb_codepoint_t space = 0;
    if (!hb_font_get_nominal_glyph(font.hb_font, ' ', &space)) return;
    const hb_position_t advance = hb_font_get_glyph_h_advance(font.hb_font, space);
    for (unsigned i = 0; i < count; ++i) {
      if (text[info[i].cluster] != '\t') continue;
      info[i].codepoint = space;
      pos[i].x_advance = advance;
      pos[i].x_offset = pos[i].y_offset = 0;
    }
  }

  static bool unsafe(const hb_glyph_info_t& g) {
    return (hb_glyph_info_get_glyph_flags(&g) & HB_GLYPH_FLAG_UNSAFE_TO_BREAK) != 0;
  }

  // Left to right: windows from the start; each keeps the glyphs before its
  // last safe cluster start that lies a margin before the window's end.
  bool forward(int64_t s, int64_t e) {
    for (int64_t a = s; a < e;) {
      int64_t b = e;
      if (e - a > shape_window_bytes) {
        b = a + shape_window_bytes;
        while (b > a + 1 && continuation_byte(text[size_t(b)])) --b;
      }
      if (!shape(a, b)) return false;
      unsigned take = count;
      int64_t next = b;
      if (b < e) {
        // The last cluster start before the margin: a safe one if any.
        for (bool need_safe : {true, false}) {
          for (unsigned i = count; i-- > 1;) {
            const int64_t c = info[i].cluster;
            if (c <= a) break;
            if (c > b - shape_window_margin || info[i - 1].cluster == info[i].cluster) continue;
            if (need_safe && unsafe(info[i])) continue;
            take = i;
            next = c;
            break;
          }
          if (take < count) break;
        }
      }
      visit(info, pos, take);
      a = next;
    }
    return true;
  }

  // Right to left the glyphs come last cluster first: windows run from the
  // end, and each keeps the glyphs from its first safe cluster start that
  // lies a margin after the window's start.
  bool backward(int64_t s, int64_t e) {
    for (int64_t b = e; b > s;) {
      int64_t a = s;
      if (b - s > shape_window_bytes) {
        a = b - shape_window_bytes;
        while (a < b - 1 && continuation_byte(text[size_t(a)])) ++a;
      }
      if (!shape(a, b)) return false;
      unsigned take = count;
      int64_t next = a;
      if (a > s) {
        for (bool need_safe : {true, false}) {
          for (unsigned j = count; j-- > 1;) {
            const int64_t c = info[j - 1].cluster;  // the cluster that ends at glyph j - 1
            if (c >= b) break;
            if (c < a + shape_window_margin || info[j].cluster == info[j - 1].cluster) continue;
            if (need_safe && unsafe(info[j - 1])) continue;
            take = j;
            next = c;
            break;
          }
          if (take < count) break;
        }
      }
      visit(info, pos, take);
      b = next;
    }
    return true;
  }
};

}  // namespace

hb_segment_properties_t shaping_properties(std::string_view text) {
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  hb_segment_properties_t props = HB_SEGMENT_PROPERTIES_DEFAULT;
  for (size_t at = 0; at < text.size();) {
    const Decoded d = utf8_decode(text, at);
    const hb_script_t script = hb_unicode_script(unicode, d.code_point);
    if (script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN) {
      props.script = script;
      break;
    }
    at += size_t(d.length);
  }
  props.direction = hb_script_get_horizontal_direction(props.script);
  if (props.direction == HB_DIRECTION_INVALID) props.direction = HB_DIRECTION_LTR;
  props.language = hb_language_get_default();
  return props;
}

bool joins_cluster(uint32_t code_point) {
  if (stays_with_previous(code_point)) return true;
  return hb_unicode_general_category(hb_unicode_funcs_get_default(), code_point) ==
         HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK;
}

bool shape_pieces(const Font& font, std::string_view text, Shape_Stats* stats, const Shaped_Visit& visit,
                  const hb_segment_properties_t* props) {
  if (!font.hb_font || text.empty()) return true;
  Shaper shaper{font, text, stats, visit, props ? *props : shaping_properties(text)};
  // Cuts inside overlong clusters split the run into segments shaped apart;
  // segment k runs from cut k - 1 (or the start) to cut k (or the end).
  const std::vector<int64_t> cuts = cluster_cuts(text);
  const size_t segments = cuts.size() + 1;
  auto from = [&](size_t k) { return k == 0 ? 0 : cuts[k - 1]; };
  auto to = [&](size_t k) { return k == cuts.size() ? int64_t(text.size()) : cuts[k]; };
  if (HB_DIRECTION_IS_BACKWARD(shaper.props.direction)) {
    for (size_t k = segments; k-- > 0;)
      if (!shaper.backward(from(k), to(k))) return false;
  } else {
    for (size_t k = 0; k < segments; ++k)
      if (!shaper.forward(from(k), to(k))) return false;
  }
  return true;
}

}  // namespace renderer
