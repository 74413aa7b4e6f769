#include "ui/rich_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include <sys/mman.h>

#include "renderer/command.h"
#include "ui/context.h"
#include "ui/text_lines.h"

namespace ui {

// ---- Hashes ----

namespace {

using Fnv = renderer::Fnv_Hash;

// Eight bytes at a time, each word multiplied in and its high bits folded
// down: a paragraph of a megabyte and a span per link is hashed on every pass
// that lays it out, where a byte at a time took milliseconds.
struct Word_Hash {
  uint64_t h = 0xcbf29ce484222325ull;
  void word(uint64_t w) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  void text(std::string_view t) {
    size_t i = 0;
    for (; i + 8 <= t.size(); i += 8) {
      uint64_t w;
      std::memcpy(&w, t.data() + i, 8);
      word(w);
    }
    // The last bytes with the length's low byte above them: texts that differ
    // only in trailing zero bytes hash apart. Most texts are short, so this is
    // the only word of many.
    uint64_t tail = uint64_t(uint8_t(t.size())) << 56;
    for (int shift = 0; i < t.size(); ++i, shift += 8) tail |= uint64_t(uint8_t(t[i])) << shift;
    word(tail);
  }
};

}  // namespace

uint64_t rich_text_hash(const Rich_Text& rich) {
  if (rich.content_hash != 0) return rich.content_hash;
  Word_Hash f;
  f.text(rich.text);
  for (const Rich_Span& s : rich.spans) {
    const Rich_Style& style = s.style;
    f.word(uint64_t(s.start));
    f.word(uint64_t(s.end));
    f.word(uint64_t(style.link));
    f.word(uint64_t(style.face) | uint64_t(style.ink) << 8 | uint64_t(style.decorations.bits) << 16 |
           uint64_t(style.chip) << 24 | uint64_t(style.fill) << 32);
    f.word(uint64_t(style.color) | uint64_t(style.fill_color) << 32);
  }
  return f.h == 0 ? 1 : f.h;
}

size_t Rich_Cache_Key_Hash::operator()(const Rich_Cache_Key& k) const {
  // A word at a time: every lookup of a pass hashes a key, so no byte loop.
  uint64_t h = k.text_hash;
  for (uint64_t field : {uint64_t(k.text_len), uint64_t(k.width), uint64_t(k.line_height), uint64_t(k.block),
                         uint64_t(reinterpret_cast<uintptr_t>(k.renderer)), k.fonts_hash})
    h = (h ^ field) * 0x9E3779B97F4A7C15ull;
  return size_t(id_mix(h));
}

// ---- Fonts ----

namespace {

using renderer::Face;

Face bold_of(Face f) {
  switch (f) {
    case Face::Sans: return Face::Sans_Bold;
    case Face::Mono: return Face::Mono_Bold;
    case Face::Caption: return Face::Sans_Bold;
    case Face::Sans_Italic: return Face::Sans_Bold_Italic;
    default: return f;
  }
}

Face italic_of(Face f) {
  switch (f) {
    case Face::Sans: return Face::Sans_Italic;
    case Face::Sans_Bold:
    case Face::Heading:
    case Face::Title: return Face::Sans_Bold_Italic;
    case Face::Caption: return Face::Sans_Italic;
    default: return f;
  }
}

}  // namespace

Rich_Font rich_face_font(const Theme& theme, Text_Style block, Rich_Face face) {
  const Text_Font base = theme.text_fonts[block];
  const Text_Font code = theme.text_fonts[Text_Style::Code];
  const bool code_block = block == Text_Style::Code;
  Face f = base.face;
  Spacing_Size step = base.size;
  switch (face) {
    case Rich_Face::Regular: break;
    case Rich_Face::Italic:
      if (!code_block) f = italic_of(f);
      break;
    case Rich_Face::Bold: f = bold_of(f); break;
    case Rich_Face::Bold_Italic: f = code_block ? bold_of(f) : italic_of(bold_of(f)); break;
    case Rich_Face::Code:
      // Code in a bold block is bold.
      f = bold_of(base.face) != base.face ? code.face : bold_of(code.face);
      step = code.size;
      break;
    case Rich_Face::Code_Bold:
      f = bold_of(code.face);
      step = code.size;
      break;
  }
  return {f, float(theme.font_size[step])};
}

// ---- Runs ----

namespace {

// Covers [a, b) with runs, walking the spans from `first` on; every span
// before it ends at or before a. With spans sorted by start, as they should
// be, the first span that starts at or after b ends the walk.
void collect_runs(const Rich_Text& rich, int64_t a, int64_t b, size_t first, bool sorted,
                  std::vector<Rich_Run>* runs) {
  runs->clear();
  int64_t e = a;
  for (size_t i = first; i < rich.spans.size(); ++i) {
    const Rich_Span& s = rich.spans[i];
    if (sorted && s.start >= b) break;
    if (s.end <= a || s.start >= b || s.start >= s.end) continue;
    const int64_t from = std::max(s.start, a);
    if (e < from) runs->push_back({e, from, -1});
    const int64_t start = std::max(from, e), end = std::min(s.end, b);
    if (start < end) runs->push_back({start, end, int64_t(i)});
    e = std::max(e, end);
  }
  if (e < b || runs->empty()) runs->push_back({e, std::max(e, b), -1});
}

}  // namespace

void rich_collect_runs(const Rich_Text& rich, int64_t a, int64_t b, std::vector<Rich_Run>* runs) {
  collect_runs(rich, a, b, 0, false, runs);
}

// ---- Layout ----

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// Room for `count` elements. An array of megabytes (the fragments of a
// paragraph with a link in every word) is asked for in huge pages: touching
// fresh memory a small page at a time costs a fault each, which on a virtual
// machine was a large part of laying out such a paragraph. Only a hint; where
// the system has no huge pages, nothing changes.
template <class T>
void reserve_large(std::vector<T>& array, size_t count) {
  constexpr size_t large_bytes = size_t(4) << 20;
  if (count <= array.capacity()) return;
  if (count * sizeof(T) < large_bytes) return array.reserve(count);
  std::vector<T> larger;
  larger.reserve(count);
  constexpr uintptr_t page = 4096;
  const uintptr_t first = (uintptr_t(larger.data()) + page - 1) & ~(page - 1);
  const uintptr_t last = (uintptr_t(larger.data()) + count * sizeof(T)) & ~(page - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  larger.insert(larger.end(), array.begin(), array.end());
  array.swap(larger);
}

// Runs at most this long are shaped once per layout for each text and font,
// in hard lines whose runs average under `shaped_average_bytes`; at most
// `shaped_runs_kept` texts are kept.
constexpr size_t shaped_run_bytes = 32;
constexpr int64_t shaped_average_bytes = 16;
constexpr size_t shaped_runs_kept = 4096;

int64_t code_point_length(std::string_view text, int64_t at) {
  return renderer::utf8_decode(text, size_t(at)).length;
}

// What a layout takes from the measuring of its text, which does not depend
// on the width: the caret x and the caret boundaries of every byte, and the
// widest hard line.
struct Measure {
  std::shared_ptr<const std::vector<float>> x_at;
  std::shared_ptr<const std::vector<bool>> boundary;
  float content_width = 0;
  explicit operator bool() const { return x_at && boundary; }
};

struct Layout_Builder {
  Layout_Builder(Context* c, const Rich_Text& r, Rich_Layout* o) : ctx(c), rich(r), out(o) {}
  Context* ctx;
  const Rich_Text& rich;
  Rich_Layout* out;
  // The measure that breaking and fragments read, and where measuring
  // writes it when the layout makes its own.
  const std::vector<float>* x_at = nullptr;
  const std::vector<bool>* boundary = nullptr;
  std::vector<float>* x_out = nullptr;
  std::vector<bool>* boundary_out = nullptr;
  std::vector<Rich_Run> runs;
  // The hard lines take their runs from the spans that can reach them: the
  // first span whose prefix-maximum end passes the line's start on. A text
  // of many hard lines and spans would otherwise walk every span per line.
  std::vector<int64_t> reach;
  bool sorted = true;

  void prepare_spans() {
    reach.resize(rich.spans.size());
    int64_t most = std::numeric_limits<int64_t>::min();
    for (size_t i = 0; i < rich.spans.size(); ++i) {
      if (i > 0 && rich.spans[i].start < rich.spans[i - 1].start) sorted = false;
      most = std::max(most, rich.spans[i].end);
      reach[i] = most;
    }
  }

  void runs_of(int64_t s, int64_t e) {
    const size_t first = sorted ? size_t(std::upper_bound(reach.begin(), reach.end(), s) - reach.begin()) : 0;
    if (sorted) {
      // Each span in reach gives at most itself and the gap before it: room
      // for them at once spares a line of many spans its copies.
      const auto spans_end = std::partition_point(rich.spans.begin() + ptrdiff_t(first), rich.spans.end(),
                                                  [e](const Rich_Span& span) { return span.start < e; });
      reserve_large(runs, 2 * size_t(spans_end - rich.spans.begin() - ptrdiff_t(first)) + 1);
    }
    collect_runs(rich, s, e, first, sorted, &runs);
  }

  bool chip(const Rich_Run& r) const { return r.span >= 0 && rich.spans[size_t(r.span)].style.chip; }
  float x(int64_t at) const { return (*x_at)[size_t(at)]; }

  // The caret stops of short runs already shaped in this layout, by font and
  // text: a line of many short runs (a link in every word) repeats the same
  // few texts, and shaping one costs far more than its bytes.
  struct Shaped_Key {
    std::string_view text;  // in the rich text
    renderer::Face face = renderer::Face::Sans;
    float size = 0;
    bool operator==(const Shaped_Key&) const = default;
    template <typename H>
    friend H AbslHashValue(H h, const Shaped_Key& k) {
      return H::combine(std::move(h), k.text, k.face, k.size);
    }
  };
  struct Shaped_Stops {
    uint32_t first = 0, count = 0;  // in shaped_stops
  };
  absl::flat_hash_map<Shaped_Key, Shaped_Stops> shaped;
  std::vector<renderer::Caret_Stop> shaped_stops;

  // The caret stops of one run's text in a font, handed to `visit` in order,
  // as text_stops_each gives them.
  template <class Visit>
  void run_stops(std::string_view piece, const Rich_Font& font, bool remember, Visit&& visit) {
    if (!remember || piece.size() > shaped_run_bytes) {
      renderer::text_stops_each(ctx->renderer, font.face, piece, font.size, visit);
      return;
    }
    const Shaped_Key key{piece, font.face, font.size};
    if (const auto hit = shaped.find(key); hit != shaped.end()) {
      for (uint32_t i = 0; i < hit->second.count; ++i) visit(shaped_stops[hit->second.first + i]);
      return;
    }
    const size_t first = shaped_stops.size();
    renderer::text_stops_each(ctx->renderer, font.face, piece, font.size, [&](renderer::Caret_Stop stop) {
      shaped_stops.push_back(stop);
      visit(stop);
    });
    if (shaped.size() < shaped_runs_kept)
      shaped.emplace(key, Shaped_Stops{uint32_t(first), uint32_t(shaped_stops.size() - first)});
    else
      shaped_stops.resize(first);
  }

  Rich_Font run_font(const Rich_Run& r) const {
    return rich_face_font(ctx->theme, rich.block, r.span >= 0 ? rich.spans[size_t(r.span)].style.face : Rich_Face::Regular);
  }

  // Of a run of printable ASCII the font has: whether it holds a letter and
  // whether each of its characters shapes alone. False for any other run.
  bool ascii_run(const Rich_Run& r, const renderer::Context::Ascii_Units& ascii, bool& letter, bool& alone) const {
    letter = false;
    alone = true;
    for (int64_t at = r.start; at < r.end; ++at) {
      const auto c = uint8_t(rich.text[size_t(at)]);
      if (c < 0x20 || c >= 0x7F || ascii.units[c] < 0) return false;
      letter = letter || unsigned((c | 0x20) - 'a') < 26u;
      alone = alone && ascii.alone[c];
    }
    return r.end > r.start;
  }

  // The last of the runs from `first` on that shape as one text in `font`,
  // each as it would alone: a line of a link per word would otherwise
  // shape each word and each space apart. Joined are runs of printable
  // ASCII the font has, where a character on either side of each seam
  // shapes alone (see renderer::Context::Ascii_Units), so that shaping does
  // not reach across it. The joined text takes the script of its letters:
  // a run without a letter, which alone would shape as common script, joins
  // runs with letters only when all its characters shape alone. A chip
  // stands alone, with its padding on either side.
  size_t joined_last(size_t first, const Rich_Font& font) const {
    if (chip(runs[first])) return first;
    const renderer::Font* primary = renderer::font_for(ctx->renderer, font.face, font.size).font;
    if (first + 1 == runs.size() || !primary || !primary->ready) return first;
    const renderer::Context::Ascii_Units& ascii = renderer::ascii_units_of(ctx->renderer, font.face, *primary);
    bool letter = false, alone = false;
    if (!ascii_run(runs[first], ascii, letter, alone)) return first;
    bool letters = letter, others = !letter && !alone;
    size_t last = first;
    for (; last + 1 < runs.size(); ++last) {
      const Rich_Run& b = runs[last + 1];
      if (chip(b) || b.start != runs[last].end) break;
      const Rich_Font b_font = run_font(b);
      if (b_font.face != font.face || b_font.size != font.size || !ascii_run(b, ascii, letter, alone)) break;
      // Both bytes of the seam are ASCII by now, inside the tables.
      if (!ascii.alone[uint8_t(rich.text[size_t(b.start - 1)])] && !ascii.alone[uint8_t(rich.text[size_t(b.start)])])
        break;
      const bool other = !letter && !alone;
      if ((letters || letter) && (others || other)) break;
      letters = letters || letter;
      others = others || other;
    }
    return last;
  }

  // x_at and boundary of the hard line [s, e), whose runs are in `runs`.
  void measure(int64_t s, int64_t e) {
    std::string_view text = rich.text;
    std::vector<float>& xs = *x_out;
    std::vector<bool>& stops = *boundary_out;
    // Runs this short on average are mostly a few texts repeated.
    const bool remember = runs.size() > 1 && e - s < shaped_average_bytes * int64_t(runs.size());
    float pen = 0;
    for (size_t i = 0; i < runs.size();) {
      const Rich_Run& r = runs[i];
      const Rich_Font font = run_font(r);
      const bool is_chip = chip(r);
      const size_t last = joined_last(i, font);
      const int64_t start = r.start, end = runs[last].end;
      const float text_start = pen + (is_chip ? rich_chip_padding : 0);
      int64_t after = start;  // the first byte not yet given an x
      float end_x = text_start;
      run_stops(text.substr(size_t(start), size_t(end - start)), font, remember,
                [&](renderer::Caret_Stop stop) {
                  const int64_t at = start + std::clamp<int64_t>(stop.offset, 0, end - start);
                  for (; after <= at; ++after) xs[size_t(after)] = text_start + stop.x;
                  stops[size_t(at)] = true;
                  end_x = text_start + stop.x;
                });
      xs[size_t(start)] = pen;
      if (is_chip) end_x += rich_chip_padding;
      xs[size_t(end)] = end_x;
      pen = end_x;
      i = last + 1;
    }
    xs[size_t(s)] = 0;
    stops[size_t(s)] = true;
    stops[size_t(e)] = true;
    out->content_width = std::max(out->content_width, xs[size_t(e)]);
  }

  void push(int64_t start, int64_t end, int64_t next) {
    while (end > start && blank(rich.text[size_t(end - 1)])) end--;
    Rich_Line line;
    line.start = start;
    line.end = end;
    line.next = next;
    line.origin = x(start);
    line.width = x(end) - line.origin;
    out->lines.push_back(line);
  }

  void break_lines(int64_t s, int64_t e) {
    const int64_t width = out->width;
    if (width < 1 || s == e) return push(s, e, e);
    std::string_view text = rich.text;
    const std::vector<bool>& stops = *boundary;
    int64_t line_start = s, last_break = -1, last_fit = s;
    for (int64_t p = s; p < e;) {
      const int64_t q = std::min(e, p + code_point_length(text, p));
      if (!stops[size_t(q)]) {
        p = q;
        continue;
      }
      const float used = x(q) - x(line_start);
      if (double(width) >= std::ceil(double(used) - 0.001)) {
        last_fit = q;
        if (q - p == 1 && blank(text[size_t(p)])) last_break = q;
        p = q;
      } else if (last_break > line_start) {
        int64_t next = last_break;
        while (next < e && blank(text[size_t(next)])) next++;
        push(line_start, last_break, next);
        line_start = p = last_fit = next;
        last_break = -1;
      } else if (last_fit > line_start) {
        // Inside a word, at the last cluster boundary that fits.
        push(line_start, last_fit, last_fit);
        line_start = p = last_fit;
      } else {
        // Not even one cluster fits: it stands alone.
        push(line_start, q, q);
        line_start = p = last_fit = q;
      }
    }
    if (line_start != e || out->lines.empty() || out->lines.back().next != e) push(line_start, e, e);
  }

  // The fragments of the lines from `first_line` on, which all lie in the
  // hard line whose runs are in `runs`. Lines and runs are both in text
  // order, so one cursor walks the runs for all lines.
  void fragments(size_t first_line) {
    // Each line takes the runs it overlaps, so the runs and lines bound the
    // count; room for them at once spares a long line many copies.
    const size_t most = out->fragments.size() + runs.size() + (out->lines.size() - first_line);
    if (most > out->fragments.capacity()) reserve_large(out->fragments, std::max(most, 2 * out->fragments.capacity()));
    size_t first_run = 0;
    for (size_t li = first_line; li < out->lines.size(); ++li) {
      Rich_Line& line = out->lines[li];
      line.first_fragment = int64_t(out->fragments.size());
      if (line.start >= line.end) continue;
      while (first_run < runs.size() && runs[first_run].end <= line.start) ++first_run;
      for (size_t k = first_run; k < runs.size() && runs[k].start < line.end; ++k) {
        const Rich_Run& r = runs[k];
        if (r.end <= line.start) continue;
        Rich_Fragment f;
        f.start = std::max(r.start, line.start);
        f.end = std::min(r.end, line.end);
        f.span = r.span;
        f.x = x(f.start) - line.origin;
        f.chip_left = chip(r) && r.start >= line.start;
        f.chip_right = chip(r) && r.end <= line.end;
        f.text_x = f.x + (f.chip_left ? rich_chip_padding : 0);
        f.width = x(f.end) - x(f.start);
        f.text_width = f.width - rich_chip_padding * float(int(f.chip_left) + int(f.chip_right));
        out->fragments.push_back(f);
        line.fragment_count++;
      }
    }
  }
};

// Groups the fragments by link number in two passes, a count and a fill, so
// that a label finds the fragments of each of its links without a scan. The
// numbers come from the spans alone, which the cache key covers; none can
// exceed the span count, as each link has a span of its own.
void link_index(const Rich_Text& rich, Rich_Layout* out) {
  int64_t links = 0;
  for (const Rich_Span& s : rich.spans)
    if (s.style.link <= int64_t(rich.spans.size())) links = std::max(links, s.style.link);
  if (links == 0) return;
  auto link_of = [&](const Rich_Fragment& f) -> int64_t {
    if (f.span < 0 || f.span >= int64_t(rich.spans.size())) return 0;
    const int64_t n = rich.spans[size_t(f.span)].style.link;
    return n >= 1 && n <= links ? n : 0;
  };
  out->link_first.assign(size_t(links + 1), 0);
  for (const Rich_Fragment& f : out->fragments)
    if (const int64_t n = link_of(f)) out->link_first[size_t(n)]++;
  for (int64_t n = 1; n <= links; ++n) out->link_first[size_t(n)] += out->link_first[size_t(n - 1)];
  out->link_fragments.resize(size_t(out->link_first[size_t(links)]));
  std::vector<int64_t> fill(out->link_first.begin(), out->link_first.end() - 1);
  for (size_t li = 0; li < out->lines.size(); ++li) {
    const Rich_Line& line = out->lines[li];
    for (int64_t k = line.first_fragment; k < line.first_fragment + line.fragment_count; ++k)
      if (const int64_t n = link_of(out->fragments[size_t(k)]))
        out->link_fragments[size_t(fill[size_t(n - 1)]++)] = {int64_t(li), k};
  }
}

// Lays the text out at a width over a measure of it: the given one, or one
// made here and returned through `measure`.
void layout_with(Context* ctx, const Rich_Text& rich, int64_t width, Rich_Layout* layout, Measure* measure) {
  const int64_t n = int64_t(rich.text.size());
  layout->lines.reserve(4);
  layout->fragments.reserve(8);
  layout->width = width;
  const Rich_Font base = rich_face_font(ctx->theme, rich.block, Rich_Face::Regular);
  const renderer::Font* font = renderer::font_for(ctx->renderer, base.face, base.size).font;
  const int64_t font_line = font ? font->line_h : 0;
  layout->line_height = rich.line_height > 0 ? rich.line_height : font_line;
  layout->baseline = (layout->line_height - font_line) / 2 + (font ? font->ascent : 0);

  Layout_Builder b(ctx, rich, layout);
  b.prepare_spans();
  const bool measuring = !*measure;
  std::shared_ptr<std::vector<float>> x_at;
  std::shared_ptr<std::vector<bool>> boundary;
  if (measuring) {
    x_at = std::make_shared<std::vector<float>>(size_t(n + 1), 0.0f);
    boundary = std::make_shared<std::vector<bool>>(size_t(n + 1), false);
    b.x_at = b.x_out = x_at.get();
    b.boundary = b.boundary_out = boundary.get();
  } else {
    b.x_at = measure->x_at.get();
    b.boundary = measure->boundary.get();
    layout->content_width = measure->content_width;
  }
  // The first hard line always exists; a break at the very end starts none.
  for (int64_t s = 0;;) {
    const Hard_Line hard = next_hard_line(rich.text, s);
    const size_t first_line = layout->lines.size();
    b.runs_of(s, hard.end);
    if (measuring) b.measure(s, hard.end);
    b.break_lines(s, hard.end);
    b.fragments(first_line);
    if (hard.next >= n) break;
    s = hard.next;
  }
  if (measuring) *measure = {std::move(x_at), std::move(boundary), layout->content_width};
  layout->x_at.values = measure->x_at;
  layout->boundary.values = measure->boundary;
  layout->height = int64_t(layout->lines.size()) * layout->line_height;
  link_index(rich, layout);
}

}  // namespace

void rich_text_layout(Context* ctx, const Rich_Text& rich, int64_t width, Rich_Layout* layout) {
  Measure measure;
  layout_with(ctx, rich, width, layout, &measure);
}

std::span<const Rich_Link_Fragment> rich_layout_link_fragments(const Rich_Layout& layout, int64_t number) {
  if (number < 1 || number >= int64_t(layout.link_first.size())) return {};
  const int64_t from = layout.link_first[size_t(number - 1)], to = layout.link_first[size_t(number)];
  return std::span<const Rich_Link_Fragment>(layout.link_fragments).subspan(size_t(from), size_t(to - from));
}

void rich_layout_destroy(Rich_Layout* layout) { *layout = Rich_Layout{}; }

// ---- Cache ----

namespace {

uint64_t fonts_hash(const Theme& theme) {
  Fnv f;
  for (int64_t size : theme.font_size.values) f.field(size);
  for (const Text_Font& preset : theme.text_fonts.values) {
    f.field(int64_t(preset.face));
    f.field(int64_t(preset.size));
  }
  return f.h;
}

bool same_fonts(const Rich_Layout_Cache& cache, const Theme& theme) {
  for (int i = 0; i < spacing_size_count; ++i)
    if (cache.fonts_size.values[i] != theme.font_size.values[i]) return false;
  for (int i = 0; i < text_style_count; ++i) {
    const Text_Font& a = cache.fonts_presets.values[i];
    const Text_Font& b = theme.text_fonts.values[i];
    if (a.face != b.face || a.size != b.size) return false;
  }
  return true;
}

// The bytes of a layout's own arrays, and of a shared measure.
int64_t own_bytes(const Rich_Layout& l) {
  return int64_t(l.lines.capacity() * sizeof(Rich_Line) + l.fragments.capacity() * sizeof(Rich_Fragment) +
                 l.link_first.capacity() * sizeof(int64_t) +
                 l.link_fragments.capacity() * sizeof(Rich_Link_Fragment));
}
int64_t measure_bytes(const std::vector<float>& x_at, const std::vector<bool>& boundary) {
  return int64_t(x_at.capacity() * sizeof(float) + boundary.capacity() / 8);
}

// Drops the layouts used neither in this frame nor the one before, and the
// measures no layout holds any more; counts the bytes of what stays.
void cache_evict(Rich_Layout_Cache* cache, int64_t frame) {
  absl::erase_if(cache->entries, [frame](const auto& entry) { return entry.second->cache_frame + 2 <= frame; });
  absl::erase_if(cache->measures, [](const auto& entry) { return entry.second.x_at.expired(); });
  cache->bytes = 0;
  for (const auto& entry : cache->entries) cache->bytes += own_bytes(*entry.second);
  for (const auto& entry : cache->measures) {
    const auto x_at = entry.second.x_at.lock();
    const auto boundary = entry.second.boundary.lock();
    if (x_at && boundary) cache->bytes += measure_bytes(*x_at, *boundary);
  }
}

}  // namespace

Rich_Layout* rich_text_layout_for(Context* ctx, const Rich_Text& rich, int64_t width, Rich_Layout_Cache* cache) {
  if (!cache) {
    ctx->pass_rich_layouts.push_back(std::make_unique<Rich_Layout>());
    Rich_Layout* layout = ctx->pass_rich_layouts.back().get();
    layout->cache_frame = ctx->frame;
    rich_text_layout(ctx, rich, width, layout);
    return layout;
  }
  if (cache->fonts_hash == 0 || !same_fonts(*cache, ctx->theme)) {
    // Old layouts stay in the map but no longer match.
    cache->fonts_size = ctx->theme.font_size;
    cache->fonts_presets = ctx->theme.text_fonts;
    cache->fonts_hash = fonts_hash(ctx->theme);
  }
  const Rich_Cache_Key key{rich_text_hash(rich), int64_t(rich.text.size()), width, rich.line_height, rich.block,
                           ctx->renderer, cache->fonts_hash};
  if (const auto hit = cache->entries.find(key); hit != cache->entries.end()) {
    hit->second->cache_frame = ctx->frame;
    return hit->second.get();
  }
  const bool full = (cache->limit > 0 && int64_t(cache->entries.size()) >= cache->limit) ||
                    (cache->byte_limit > 0 && cache->bytes > cache->byte_limit);
  if (full && cache->scanned_frame != ctx->frame) {
    // Only layouts used neither in this frame nor the one before go.
    cache->scanned_frame = ctx->frame;
    cache_evict(cache, ctx->frame);
  }
  // The measure of the same text at another width serves this one too.
  Rich_Cache_Key measure_key = key;
  measure_key.width = 0;
  Measure measure;
  if (auto kept = cache->measures.find(measure_key); kept != cache->measures.end())
    measure = {kept->second.x_at.lock(), kept->second.boundary.lock(), kept->second.content_width};
  if (!measure) measure = {};
  const bool measured_here = !measure;
  auto layout = std::make_unique<Rich_Layout>();
  layout->cache_frame = ctx->frame;
  layout->cache_key = key;
  layout_with(ctx, rich, width, layout.get(), &measure);
  if (measured_here) {
    cache->measures[measure_key] = {measure.x_at, measure.boundary, measure.content_width};
    cache->bytes += measure_bytes(*measure.x_at, *measure.boundary);
  }
  cache->bytes += own_bytes(*layout);
  Rich_Layout* result = layout.get();
  cache->entries.emplace(key, std::move(layout));
  return result;
}

void rich_layout_cache_clear(Rich_Layout_Cache* cache) {
  cache->entries.clear();
  cache->measures.clear();
  cache->bytes = 0;
}

void rich_layout_cache_destroy(Rich_Layout_Cache* cache) {
  rich_layout_cache_clear(cache);
  decltype(cache->entries)().swap(cache->entries);  // frees the slots too
  decltype(cache->measures)().swap(cache->measures);
}

// ---- Marks ----

namespace {

struct Mark_Builder {
  std::span<const Rich_Range> ranges;
  size_t at = 0;  // only moves forward, so the text is split in one pass
  std::vector<Rich_Span> out;

  void emit(int64_t a, int64_t b, Rich_Style style) {
    if (a < b) out.push_back({a, b, style});
  }

  // [a, b): highlighted parts get the Match fill; the rest keeps its style,
  // or stays plain for a gap.
  void segment(int64_t a, int64_t b, const Rich_Style& style, bool gap) {
    Rich_Style match = style;
    match.fill = Rich_Fill::Match;
    int64_t pos = a;
    while (pos < b) {
      while (at < ranges.size() && ranges[at].end <= pos) at++;
      if (at == ranges.size() || ranges[at].start >= b) {
        if (!gap) emit(pos, b, style);
        return;
      }
      const Rich_Range r = ranges[at];
      if (r.start > pos) {
        if (!gap) emit(pos, r.start, style);
        pos = r.start;
      }
      const int64_t hi = std::min(r.end, b);
      emit(pos, hi, match);
      pos = hi;
    }
  }
};

}  // namespace

std::span<const Rich_Span> rich_spans_mark(Context* ctx, const Rich_Marker* marker, std::string_view text,
                                           std::span<const Rich_Span> spans) {
  if (!marker || !marker->ranges) return spans;
  Mark_Builder b;
  b.ranges = marker->ranges(marker->user_data, text);
  if (b.ranges.empty()) return spans;
  b.out.reserve(spans.size() + 2 * b.ranges.size() + 1);
  int64_t e = 0;
  for (const Rich_Span& s : spans) {
    if (s.start > e) b.segment(e, s.start, Rich_Style{}, true);
    b.segment(s.start, s.end, s.style, false);
    e = std::max(e, s.end);
  }
  if (e < int64_t(text.size())) b.segment(e, int64_t(text.size()), Rich_Style{}, true);
  if (b.out.empty()) return {};
  auto* mem = static_cast<Rich_Span*>(
      element_arena_alloc(ctx, sizeof(Rich_Span) * b.out.size(), alignof(Rich_Span), "marked spans"));
  std::copy(b.out.begin(), b.out.end(), mem);
  return {mem, b.out.size()};
}

}  // namespace ui
