#include "markdown/inlines.h"

#include "markdown/large_pages.h"
#include "markdown/searches.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace markdown {

namespace {

// ---- Characters ----

constexpr uint32_t replacement_character = 0xFFFD;

constexpr std::pair<uint32_t, uint32_t> punctuation_ranges[] = {
#include "markdown/punctuation_table.inc"
};

constexpr bool is_ascii_punctuation(unsigned char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

bool is_ascii_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(unsigned char c) { return is_ascii_letter(c) || is_ascii_digit(c); }

// Decodes one UTF-8 sequence at text[i]; sets length to the bytes taken (1 for an
// invalid sequence, which reads as U+FFFD).
uint32_t decode(std::string_view text, size_t i, size_t &length) {
  auto b = [&](size_t k) { return (unsigned char)text[i + k]; };
  unsigned char c = b(0);
  length = 1;
  if (c < 0x80) return c;
  size_t n;
  uint32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return replacement_character;
  }
  if (i + n > text.size()) return replacement_character;
  for (size_t k = 1; k < n; k++) {
    unsigned char d = b(k);
    if (k == 1 ? (d < lo || d > hi) : (d < 0x80 || d > 0xBF)) return replacement_character;
    cp = (cp << 6) | (d & 0x3F);
  }
  length = n;
  return cp;
}

// The code point that ends right before offset u, or U+FFFD when the bytes before u
// do not decode to one ending exactly there.
uint32_t decode_before(std::string_view text, size_t u) {
  for (size_t k = 1; k <= 4 && k <= u; k++) {
    unsigned char c = (unsigned char)text[u - k];
    if (c >= 0x80 && c <= 0xBF) continue;
    size_t length;
    uint32_t cp = decode(text, u - k, length);
    return length == k ? cp : replacement_character;
  }
  return replacement_character;
}

size_t encode(uint32_t cp, char *out) {
  if (cp < 0x80) {
    out[0] = char(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = char(0xC0 | (cp >> 6));
    out[1] = char(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = char(0xE0 | (cp >> 12));
    out[1] = char(0x80 | ((cp >> 6) & 0x3F));
    out[2] = char(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | (cp >> 18));
  out[1] = char(0x80 | ((cp >> 12) & 0x3F));
  out[2] = char(0x80 | ((cp >> 6) & 0x3F));
  out[3] = char(0x80 | (cp & 0x3F));
  return 4;
}

// ---- References ----

struct Named_Reference {
  std::string_view name;
  std::string_view text;
};

constexpr Named_Reference named_references[] = {
    {"lt", "<"},          {"gt", ">"},          {"amp", "&"},        {"quot", "\""},
    {"apos", "'"},        {"nbsp", "\u00A0"},   {"copy", "\u00A9"},  {"reg", "\u00AE"},
    {"trade", "\u2122"},  {"mdash", "\u2014"},  {"ndash", "\u2013"}, {"hellip", "\u2026"},
    {"laquo", "\u00AB"},  {"raquo", "\u00BB"},  {"larr", "\u2190"},  {"rarr", "\u2192"},
    {"times", "\u00D7"},  {"middot", "\u00B7"}, {"bull", "\u2022"},  {"deg", "\u00B0"},
};

// Numeric reference digits: an optional leading '+' (with more after it), '_'
// ignored anywhere, at least one digit, no overflow of 64 bits.
bool read_number(std::string_view digits, int base, uint64_t &value) {
  size_t i = 0;
  if (digits.size() > 1 && digits[0] == '+') i = 1;
  bool any = false;
  value = 0;
  for (; i < digits.size(); i++) {
    unsigned char c = (unsigned char)digits[i];
    if (c == '_') continue;
    unsigned d;
    if (is_ascii_digit(c)) {
      d = c - '0';
    } else if (base == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      d = (c | 0x20) - 'a' + 10;
    } else {
      return false;
    }
    if (value > (UINT64_MAX - d) / uint64_t(base)) return false;
    value = value * uint64_t(base) + d;
    any = true;
  }
  return any;
}

// White space and punctuation among the ASCII bytes, as is_white_space and
// is_punctuation tell them.
struct Ascii_Classes {
  static constexpr uint8_t space = 1, punctuation = 2;
  uint8_t table[128] = {};
  constexpr Ascii_Classes() {
    for (int c = 0; c < 128; c++) {
      if ((c >= 0x09 && c <= 0x0D) || c == 0x20) table[c] |= space;
      if (is_ascii_punctuation((unsigned char)c)) table[c] |= punctuation;
    }
  }
};
constexpr Ascii_Classes ascii_classes;

// White space for the trimming of a code span's content.
bool is_code_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

bool only_code_space(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t length;
    if (!is_code_space(decode(s, i, length))) return false;
    i += length;
  }
  return true;
}

// ---- The scan ----

// Which bytes the scan stops at: 1 for markup, 2 for the ':' of "http:" and
// "https:" and the '.' of "www.", which end the start of a bare URL; every other
// byte is plain. Stopping at the URL's first letter instead would stop at every
// word with an 'h' or a 'w'. The '!' of "![" is seen from its '[': a '!' before
// anything else is plain, and stopping at each cost a turn of the scan.
struct Special_Bytes {
  unsigned char table[256] = {};
  constexpr Special_Bytes(bool angles) {
    for (unsigned char c : std::string_view("`\n*_~[]\\&")) table[c] = 1;
    for (unsigned char c : std::string_view(":.")) table[c] = 2;
    if (angles) table[(unsigned char)'<'] = 1;
  }
};
constexpr Special_Bytes special_bytes(true);
// Once no '>' follows, a '<' can start nothing: no comment, autolink or tag.
constexpr Special_Bytes special_bytes_but_angles(false);

// The first byte at or after u that the scan stops at, or n; a '<' only when
// `angle` is '<' (else it is a byte stopped at anyway). Plain bytes are most of
// the text: they are skipped sixteen at a time where the processor compares
// sixteen at once, else four at a time through the table.
__attribute__((always_inline)) inline int64_t next_special(const unsigned char *bytes, int64_t u, int64_t n, int angle) {
  const unsigned char *table = angle == '<' ? special_bytes.table : special_bytes_but_angles.table;
#if defined(__SSE2__)
  static constexpr char stops[] = "`\n*_~[]\\&:.";
  static_assert(sizeof stops - 1 == 11);
  while (u + 16 <= n) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + u));
    __m128i hit = _mm_cmpeq_epi8(chunk, _mm_set1_epi8(char(angle)));
    for (size_t k = 0; k < sizeof stops - 1; k++) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(stops[k])));
    if (int mask = _mm_movemask_epi8(hit)) return u + __builtin_ctz(unsigned(mask));
    u += 16;
  }
#endif
  while (u + 4 <= n && !(table[bytes[u]] | table[bytes[u + 1]] | table[bytes[u + 2]] | table[bytes[u + 3]])) u += 4;
  while (u < n && !table[bytes[u]]) u++;
  return u;
}

// How many bytes of the text the scan may stop at, '<' among them.
size_t count_special(std::string_view raw) {
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(raw.data());
  size_t count = 0, i = 0;
#if defined(__SSE2__)
  // Each lane counts its hits (a hit compares as -1) for up to 255 chunks, then
  // the lanes are summed.
  static constexpr char stops[] = "`\n*_~[]\\&<:.";
  while (i + 16 <= raw.size()) {
    __m128i lanes = _mm_setzero_si128();
    for (int chunks = 0; chunks < 255 && i + 16 <= raw.size(); chunks++, i += 16) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
      __m128i hit = _mm_cmpeq_epi8(chunk, _mm_set1_epi8(stops[0]));
      for (size_t k = 1; k < sizeof stops - 1; k++) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(stops[k])));
      lanes = _mm_sub_epi8(lanes, hit);
    }
    __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += size_t(_mm_cvtsi128_si32(sums)) + size_t(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (; i < raw.size(); i++) count += special_bytes.table[bytes[i]] != 0;
  return count;
}

// The searches a scan runs, picked once per parse: the remembering ones kept in
// the pass, or the literal ones of the rules. The literal set also resolves
// delimiters and links node by node, the long way.
struct Remembering_Searches {
  static constexpr bool by_rules = false;
  Inline_Pass &pass;

  int64_t tick_close(std::string_view raw, int64_t from, int64_t run) { return pass.ticks.find(raw, from, run); }
  int64_t comment_end(std::string_view raw, int64_t from) { return pass.comments.find(raw, from); }
  int64_t title_close(std::string_view raw, int64_t t, char close) { return pass.titles.find(raw, t, close); }
  int64_t skip_blank(std::string_view raw, int64_t t) { return pass.blanks.find(raw, t); }
  int64_t destination_end(std::string_view raw, int64_t t) { return pass.destinations.find(raw, t); }
};

struct Literal_Searches {
  static constexpr bool by_rules = true;
  Inline_Pass &pass;

  int64_t tick_close(std::string_view raw, int64_t from, int64_t run) { return literal_tick_close(raw, from, run); }
  int64_t comment_end(std::string_view raw, int64_t from) { return literal_comment_end(raw, from); }
  int64_t title_close(std::string_view raw, int64_t t, char close) { return literal_title_close(raw, t, close); }
  int64_t skip_blank(std::string_view raw, int64_t t) { return literal_skip_blank(raw, t); }
  int64_t destination_end(std::string_view raw, int64_t t) { return literal_destination_end(raw, t); }
};

// One call of the inline pass over one raw text.
template <typename Search> struct Scan {
  Document &doc;
  std::string_view raw;
  Inline_Pass &pass;
  std::vector<Inline_Node> &nodes;
  int64_t pending = 0;
  // Delimiter runs that can still match, chained through prev_run/next_run.
  int32_t runs_head = -1, runs_tail = -1;
  // '[' openers below this depth of the bracket stack were deactivated by a link.
  size_t inactive_below = 0;
  // Nodes below this index may lie in the style ranges of a link made so far, so
  // they are never taken back into plain text.
  int32_t settled = 0;
  // The first '>' at or after the last '<' looked at (n for none), and the byte
  // the scan stops at for a '<': '\n' once no '>' follows, a byte stopped at
  // anyway. A megabyte of comment openings then costs no turn per '<'. A word,
  // not a byte: the scan reads it whole into a vector register, and a byte
  // stored just before could not be forwarded to that read (a stall per stop).
  int64_t next_gt = -1;
  int angle_stop = '<';

  Search search;

  Scan(Document &d, std::string_view r, Inline_Pass &p) : doc(d), raw(r), pass(p), nodes(p.nodes), search{p} {}

  int32_t push(std::string_view text) {
    make_room(nodes);
    nodes.emplace_back().text = text;
    return int32_t(nodes.size() - 1);
  }

  void flush(int64_t u) {
    if (u > pending) push(raw.substr(size_t(pending), size_t(u - pending)));
  }

  void chain(int32_t i) {
    Inline_Node &n = nodes[size_t(i)];
    n.chained = true;
    n.prev_run = runs_tail;
    n.next_run = -1;
    if (runs_tail >= 0) nodes[size_t(runs_tail)].next_run = i;
    else runs_head = i;
    runs_tail = i;
  }

  void unchain(int32_t i) {
    Inline_Node &n = nodes[size_t(i)];
    if (!n.chained) return;
    n.chained = false;
    if (n.prev_run >= 0) nodes[size_t(n.prev_run)].next_run = n.next_run;
    else runs_head = n.next_run;
    if (n.next_run >= 0) nodes[size_t(n.next_run)].prev_run = n.prev_run;
    else runs_tail = n.prev_run;
  }

  // A run that lost can_open and can_close can never match again.
  void retire(int32_t i) {
    nodes[size_t(i)].can_open = false;
    nodes[size_t(i)].can_close = false;
    unchain(i);
  }

  void add_range(int32_t first, int32_t last, Inline_Flags flags, int64_t link) {
    if (first < last) pass.ranges.push_back({first, last, flags, link});
  }

  void run(int64_t first);
  void code_span(int64_t &u);
  void line_break(int64_t &u);
  void delimiter_run(int64_t &u);
  void close_bracket(int64_t &u);
  bool opener_to_plain(int32_t o, int64_t &u);
  void push_opener(int64_t u, std::string_view text, char bracket);
  bool link_tail(int64_t t, std::string_view &dest, std::string_view &title, int64_t &end);
  void backslash(int64_t &u);
  void reference(int64_t &u);
  void angle(int64_t &u);
  void bare_url_before(int64_t &u);
  void bare_url(int64_t &u);
  void push_link_node(std::string_view text, std::string_view destination);
  void resolve_delimiters(int32_t bottom);
  void resolve_by_rules(int32_t bottom);
  void link_by_rules(int32_t o, int64_t k, bool image, std::string_view dest);
  void emit();
};

// From `first`, the first byte the scan stops at: the caller found it already.
template <typename Search> void Scan<Search>::run(int64_t first) {
  const int64_t n = int64_t(raw.size());
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(raw.data());
  const unsigned char *table = special_bytes.table;
  int64_t u = first;
  for (;;) {
    u = next_special(bytes, u, n, angle_stop);
    if (u >= n) break;
    unsigned char c = bytes[u];
    if (table[c] == 2) {
      bare_url_before(u);
      continue;
    }
    switch (c) {
    case '`': code_span(u); break;
    case '\n': line_break(u); break;
    case '*':
    case '_':
    case '~': delimiter_run(u); break;
    case '[':
      // A '!' not yet taken by anything before makes an image's opener.
      if (u > pending && raw[size_t(u - 1)] == '!') push_opener(u - 1, "![", '!');
      else push_opener(u, "[", '[');
      u += 1;
      pending = u;
      break;
    case ']': close_bracket(u); break;
    case '\\': backslash(u); break;
    case '&': reference(u); break;
    default: angle(u); break;
    }
  }
  flush(n);
  if constexpr (Search::by_rules) resolve_by_rules(0);
  else resolve_delimiters(0);
  emit();
}

// ---- Code spans and line breaks ----

template <typename Search> void Scan<Search>::code_span(int64_t &u) {
  const int64_t n = int64_t(raw.size());
  int64_t run = 1;
  while (u + run < n && raw[size_t(u + run)] == '`') run++;
  if (u + run >= n) {
    u += run;
    return;
  }
  int64_t close = search.tick_close(raw, u + run, run);
  if (close < 0) {
    u += run;
    return;
  }
  flush(u);
  std::string_view content = raw.substr(size_t(u + run), size_t(close - u - run));
  if (content.find('\n') != std::string_view::npos) {
    std::string &joined = pass.strings.emplace_back(content);
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    content = joined;
  }
  if (content.size() >= 2 && content.front() == ' ' && content.back() == ' ' && !only_code_space(content))
    content = content.substr(1, content.size() - 2);
  nodes[size_t(push(content))].flags = Inline_Flag::Code;
  u = close + run;
  pending = u;
}

template <typename Search> void Scan<Search>::line_break(int64_t &u) {
  int64_t spaces = 0;
  while (u - spaces > pending && raw[size_t(u - spaces - 1)] == ' ') spaces++;
  flush(u - spaces);
  push(spaces >= 2 ? "\n" : " ");
  u++;
  while (u < int64_t(raw.size()) && raw[size_t(u)] == ' ') u++;
  pending = u;
}

// ---- Delimiter runs ----

template <typename Search> void Scan<Search>::delimiter_run(int64_t &u) {
  const int64_t n = int64_t(raw.size());
  char c = raw[size_t(u)];
  int64_t run = 1;
  while (u + run < n && raw[size_t(u + run)] == c) run++;
  // Mostly the bytes around a run are ASCII, told apart by a table; others are
  // decoded and looked up.
  const unsigned char before = u == 0 ? ' ' : (unsigned char)raw[size_t(u - 1)];
  const unsigned char after = u + run < n ? (unsigned char)raw[size_t(u + run)] : ' ';
  bool prev_space, next_space, prev_punct, next_punct;
  if (before < 0x80 && after < 0x80) {
    prev_space = ascii_classes.table[before] & Ascii_Classes::space;
    next_space = ascii_classes.table[after] & Ascii_Classes::space;
    prev_punct = ascii_classes.table[before] & Ascii_Classes::punctuation;
    next_punct = ascii_classes.table[after] & Ascii_Classes::punctuation;
  } else {
    uint32_t prev = u == 0 ? ' ' : decode_before(raw, size_t(u));
    uint32_t next = ' ';
    if (u + run < n) {
      size_t length;
      next = decode(raw, size_t(u + run), length);
    }
    prev_space = is_white_space(prev), next_space = is_white_space(next);
    prev_punct = is_punctuation(prev), next_punct = is_punctuation(next);
  }
  bool left = !next_space && (!next_punct || prev_space || prev_punct);
  bool right = !prev_space && (!prev_punct || next_space || next_punct);
  bool can_open = left, can_close = right;
  if (c == '_') {
    can_open = left && (!right || prev_punct);
    can_close = right && (!left || next_punct);
  }
  if (c == '~' && run >= 3) can_open = can_close = false;
  // A run that can neither open nor close shows as written: it stays in the plain
  // text around it rather than making a node, so that words joined by underscores
  // and lines of blanks to fill in cost no node per run. The long way keeps the
  // node, and the two must agree.
  if constexpr (!Search::by_rules) {
    if (!can_open && !can_close) {
      u += run;
      return;
    }
  }
  flush(u);
  int32_t i = push(raw.substr(size_t(u), size_t(run)));
  Inline_Node &node = nodes[size_t(i)];
  node.delimiter = c;
  node.remaining = int32_t(run);
  node.run_length = int32_t(run);
  node.can_open = can_open;
  node.can_close = can_close;
  if (can_open || can_close) chain(i);
  u += run;
  pending = u;
}

// ---- Links ----

template <typename Search> bool Scan<Search>::link_tail(int64_t t, std::string_view &dest, std::string_view &title, int64_t &end) {
  const int64_t n = int64_t(raw.size());
  if (t >= n || raw[size_t(t)] != '(') return false;
  t = search.skip_blank(raw, t + 1);
  if (t < n && raw[size_t(t)] == '<') {
    int64_t j = t + 1;
    for (;;) {
      if (j >= n) return false;
      char c = raw[size_t(j)];
      if (c == '\n' || c == '<') return false;
      if (c == '\\' && j + 1 < n) {
        j += 2;
        continue;
      }
      if (c == '>') break;
      j++;
    }
    dest = raw.substr(size_t(t + 1), size_t(j - t - 1));
    t = j + 1;
  } else {
    int64_t e = search.destination_end(raw, t);
    dest = raw.substr(size_t(t), size_t(e - t));
    t = e;
  }
  int64_t s = t;
  t = search.skip_blank(raw, t);
  if (t >= n) return false;
  title = {};
  char c = raw[size_t(t)];
  if (t > s && (c == '"' || c == '\'' || c == '(')) {
    int64_t j = search.title_close(raw, t + 1, c == '(' ? ')' : c);
    if (j < 0) return false;
    title = raw.substr(size_t(t + 1), size_t(j - t - 1));
    t = search.skip_blank(raw, j + 1);
    if (t >= n) return false;
  }
  if (raw[size_t(t)] != ')') return false;
  end = t + 1;
  return true;
}

template <typename Search> void Scan<Search>::push_opener(int64_t u, std::string_view text, char bracket) {
  flush(u);
  pass.brackets.push_back(int32_t(nodes.size()));
  Inline_Node &node = nodes[size_t(push(text))];
  node.bracket = bracket;
  node.active = true;
  node.run_length = int32_t(u);
}

// A bracket that closed nothing: when everything from its opener on is plain text
// as written, those nodes are dropped, together with a plain node right before the
// opener, and the text is taken up again from there, so that it joins what follows
// in one node. Brackets that never make links then cost no node each.
template <typename Search> bool Scan<Search>::opener_to_plain(int32_t o, int64_t &u) {
  const Inline_Node &opener = nodes[size_t(o)];
  int64_t start = opener.run_length;
  int64_t at = start + int64_t(opener.text.size());
  for (size_t i = size_t(o) + 1; i < nodes.size(); i++) {
    const Inline_Node &node = nodes[i];
    if (node.delimiter || node.bracket || node.link || node.link_end || !node.flags.empty() ||
        node.text.data() != raw.data() + at)
      return false;
    at += int64_t(node.text.size());
  }
  if (at != u) return false;
  int32_t keep = o;
  if (o > settled) {
    const Inline_Node &before = nodes[size_t(o) - 1];
    if (!before.delimiter && !before.bracket && !before.link && !before.link_end && before.flags.empty() &&
        before.text.data() + before.text.size() == raw.data() + start && before.text.data() >= raw.data()) {
      start = before.text.data() - raw.data();
      keep = o - 1;
    }
  }
  nodes.resize(size_t(keep));
  u += 1;
  pending = start;
  return true;
}

template <typename Search> void Scan<Search>::close_bracket(int64_t &u) {
  // A ']' without an opener stays in the plain text around it.
  if (pass.brackets.empty()) {
    u += 1;
    return;
  }
  flush(u);
  auto plain = [&] {
    push("]");
    u += 1;
    pending = u;
  };
  int32_t o = pass.brackets.back();
  pass.brackets.pop_back();
  size_t depth = pass.brackets.size();
  bool active;
  if constexpr (Search::by_rules) active = nodes[size_t(o)].active;
  else active = nodes[size_t(o)].bracket == '!' || depth >= inactive_below;
  inactive_below = std::min(inactive_below, depth);
  std::string_view dest_raw, title_raw;
  int64_t end;
  if (!active || !link_tail(u + 1, dest_raw, title_raw, end)) {
    if constexpr (!Search::by_rules)
      if (opener_to_plain(o, u)) return;
    return plain();
  }

  bool image = nodes[size_t(o)].bracket == '!';
  std::string_view dest = unescape(doc, dest_raw, pass.build);
  std::string_view title = unescape(doc, title_raw, pass.build);
  doc.links.push_back({dest, title});
  int64_t k = int64_t(doc.links.size());
  if constexpr (Search::by_rules) {
    link_by_rules(o, k, image, dest);
    u = end;
    pending = u;
    return;
  }
  resolve_delimiters(o + 1);
  nodes[size_t(o)].text = {};
  nodes[size_t(o)].bracket = 0;
  nodes[size_t(o)].active = false;

  bool shows = false;
  for (size_t i = size_t(o) + 1; i < nodes.size() && !shows;) {
    const Inline_Node &node = nodes[i];
    if (node.link_end > 0) {
      shows = node.link_shows;
      i = size_t(node.link_end);
    } else {
      shows = node.delimiter ? node.remaining > 0 : !node.text.empty();
      i++;
    }
  }
  Inline_Flags flags = image ? Inline_Flag::Link | Inline_Flag::Image : Inline_Flags(Inline_Flag::Link);
  if (!shows) push(dest);
  // The runs inside the link text can no longer match anything outside it.
  while (runs_tail > o) retire(runs_tail);
  add_range(o + 1, int32_t(nodes.size()), flags, k);
  nodes[size_t(o)].link_end = int32_t(nodes.size());
  nodes[size_t(o)].link_shows = shows || !dest.empty();
  if (!image) inactive_below = pass.brackets.size();
  settled = int32_t(nodes.size());
  u = end;
  pending = u;
}

// ---- Escapes, references and autolinks ----

template <typename Search> void Scan<Search>::backslash(int64_t &u) {
  const int64_t n = int64_t(raw.size());
  if (u + 1 >= n) {
    u++;
    return;
  }
  unsigned char next = (unsigned char)raw[size_t(u + 1)];
  if (next == '\n') {
    flush(u);
    push("\n");
    u += 2;
    while (u < n && raw[size_t(u)] == ' ') u++;
    pending = u;
  } else if (is_ascii_punctuation(next)) {
    flush(u);
    push(raw.substr(size_t(u + 1), 1));
    u += 2;
    pending = u;
  } else {
    u++;
  }
}

template <typename Search> void Scan<Search>::reference(int64_t &u) {
  char buffer[4];
  std::string_view replacement;
  int64_t consumed;
  if (!entity(raw.substr(size_t(u)), buffer, replacement, consumed)) {
    u++;
    return;
  }
  flush(u);
  if (replacement.data() == buffer) replacement = pass.strings.emplace_back(replacement);
  push(replacement);
  u += consumed;
  pending = u;
}

template <typename Search> void Scan<Search>::push_link_node(std::string_view text, std::string_view destination) {
  std::string_view d = unescape(doc, destination, pass.build);
  doc.links.push_back({d, {}});
  int32_t i = push(text);
  nodes[size_t(i)].flags = Inline_Flag::Link;
  nodes[size_t(i)].link = int64_t(doc.links.size());
}

template <typename Search> void Scan<Search>::angle(int64_t &u) {
  const int64_t n = int64_t(raw.size());
  // A '<' that starts nothing stays in the plain text around it: a run of them
  // must not make a node each.
  auto plain = [&] { u++; };
  // What the match covers up to `end` is not shown, or is shown by its own node.
  auto taken_to = [&](int64_t end) {
    u = end;
    pending = u;
  };
  if (next_gt < u) {
    const void *gt = std::memchr(raw.data() + u, '>', size_t(n - u));
    next_gt = gt ? static_cast<const char *>(gt) - raw.data() : n;
    if (next_gt == n) angle_stop = '\n';
  }
  if (next_gt == n) return plain();
  std::string_view rest = raw.substr(size_t(u));
  if (rest.starts_with("<!--")) {
    int64_t at = search.comment_end(raw, u + 4);
    if (at < 0) return plain();
    flush(u);
    // Comments back to back are dropped here together rather than each on a turn
    // of the scan.
    int64_t end = at + 3;
    while (end + 4 <= n && std::memcmp(raw.data() + end, "<!--", 4) == 0) {
      int64_t next = search.comment_end(raw, end + 4);
      if (next < 0) break;
      end = next + 3;
    }
    return taken_to(end);
  }
  // The content ends at the first '>', and may not hold a '<': stopping at either
  // keeps each search within the stretch up to the next '<'.
  int64_t gt = u + 1;
  while (gt < n && raw[size_t(gt)] != '>' && raw[size_t(gt)] != '<') gt++;
  if (gt >= n || raw[size_t(gt)] == '<') return plain();
  std::string_view content = raw.substr(size_t(u + 1), size_t(gt - u - 1));
  if (content.empty()) return plain();
  bool blank = false;
  for (char c : content) blank |= c == ' ' || c == '\t' || c == '\n';
  size_t colon = content.find(':');
  if (colon != std::string_view::npos && colon >= 2 && colon <= 32 && !blank && is_scheme(content.substr(0, colon))) {
    flush(u);
    push_link_node(content, content);
    return taken_to(gt + 1);
  }
  size_t at = content.find('@');
  if (at != std::string_view::npos && at >= 1 && at + 1 < content.size() && !blank &&
      content.find('.', at + 1) != std::string_view::npos) {
    pass.url.assign("mailto:");
    pass.url.append(content);
    flush(u);
    push_link_node(content, pass.url);
    return taken_to(gt + 1);
  }
  size_t i = 0;
  if (content[0] == '/') {
    if (content.size() == 1) return plain();
    i = 1;
  }
  if (!is_ascii_letter((unsigned char)content[i])) return plain();
  i++;
  while (i < content.size() && (is_ascii_alnum((unsigned char)content[i]) || content[i] == '-')) i++;
  if (i < content.size() && content[i] != ' ' && content[i] != '\n' && content[i] != '/') return plain();
  flush(u);
  taken_to(gt + 1);
}

bool starts_with_folded(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); i++) {
    unsigned char c = (unsigned char)s[i];
    if (c >= 'A' && c <= 'Z') c |= 0x20;
    if (c != (unsigned char)prefix[i]) return false;
  }
  return true;
}

// At the ':' or '.' that ends a URL's start: the URL starts at "http", "https" or
// "www" right before it. The bytes from pending on are plain, so a start there
// is seen here exactly as it would be seen at its first letter.
template <typename Search> void Scan<Search>::bare_url_before(int64_t &u) {
  std::string_view before = raw.substr(0, size_t(u));
  int64_t start = -1;
  if (raw[size_t(u)] == '.') {
    if (u >= 3 && starts_with_folded(before.substr(size_t(u - 3)), "www")) start = u - 3;
  } else if (u >= 5 && starts_with_folded(before.substr(size_t(u - 5)), "https")) {
    start = u - 5;
  } else if (u >= 4 && starts_with_folded(before.substr(size_t(u - 4)), "http")) {
    start = u - 4;
  }
  // Inside a word a URL cannot start.
  if (start < pending || (start > 0 && is_ascii_alnum((unsigned char)raw[size_t(start - 1)]))) {
    u++;
    return;
  }
  int64_t at = start;
  bare_url(at);
  u = at > start + 1 || pending == at ? at : u + 1;
}

template <typename Search> void Scan<Search>::bare_url(int64_t &u) {
  const int64_t n = int64_t(raw.size());
  if (u > 0 && is_ascii_alnum((unsigned char)raw[size_t(u - 1)])) {
    u++;
    return;
  }
  std::string_view rest = raw.substr(size_t(u));
  size_t prefix;
  bool www = false;
  if (starts_with_folded(rest, "www.")) {
    prefix = 4;
    www = true;
  } else if (starts_with_folded(rest, "https://")) {
    prefix = 8;
  } else if (starts_with_folded(rest, "http://")) {
    prefix = 7;
  } else {
    u++;
    return;
  }
  int64_t end = u;
  int64_t opens = 0, closes = 0;
  while (end < n) {
    char c = raw[size_t(end)];
    if (c == '\t' || c == '\n' || c == ' ' || c == '<') break;
    opens += c == '(';
    closes += c == ')';
    end++;
  }
  while (end > u) {
    char c = raw[size_t(end - 1)];
    if (c == '?' || c == '!' || c == '.' || c == ',' || c == ':' || c == '*' || c == '_' || c == '~' || c == '\'' ||
        c == '"') {
      end--;
    } else if (c == ')' && closes > opens) {
      closes--;
      end--;
    } else {
      break;
    }
  }
  if (end - u <= int64_t(prefix)) {
    u++;
    return;
  }
  flush(u);
  std::string_view url = raw.substr(size_t(u), size_t(end - u));
  std::string_view dest = url;
  if (www) {
    pass.url.assign("http://");
    pass.url.append(url);
    dest = pass.url;
  }
  push_link_node(url, dest);
  u = end;
  pending = u;
}

// ---- Resolving delimiters ----

// Whether a run may open for the closer: same character, can open, characters
// left; for '~' the same count; for '*' and '_' the rule of three.
bool opens_for(const Inline_Node &opener, const Inline_Node &closer) {
  if (opener.delimiter != closer.delimiter || !opener.can_open || opener.remaining <= 0) return false;
  if (closer.delimiter == '~') return opener.remaining == closer.remaining;
  return !((opener.can_close || closer.can_open) && (opener.run_length + closer.run_length) % 3 == 0 &&
           !(opener.run_length % 3 == 0 && closer.run_length % 3 == 0));
}

// Matches delimiter runs among the nodes from bottom on. Each search for an opener
// starts below the last failed search of the same kind of closer: openers only lose
// the ability to match, so the ones a search passed over stay useless to every
// later closer of that kind, and the result equals a search down to bottom.
template <typename Search> void Scan<Search>::resolve_delimiters(int32_t bottom) {
  // Kinds: '*' and '_' by the closer's can_open and run length mod 3; '~' by length.
  int32_t floor_of[14];
  std::fill(std::begin(floor_of), std::end(floor_of), bottom - 1);
  int32_t c = runs_tail;
  if (c < bottom) return;
  while (c >= 0 && nodes[size_t(c)].prev_run >= bottom) c = nodes[size_t(c)].prev_run;
  while (c >= 0) {
    Inline_Node &closer = nodes[size_t(c)];
    if (!closer.can_close || closer.remaining <= 0) {
      c = closer.next_run;
      continue;
    }
    int kind;
    if (closer.delimiter == '~') kind = 12 + int(closer.remaining == 2);
    else kind = (closer.delimiter == '*' ? 0 : 6) + (closer.can_open ? 3 : 0) + int(closer.run_length % 3);
    int32_t o = closer.prev_run;
    for (; o > floor_of[kind]; o = nodes[size_t(o)].prev_run) {
      if (opens_for(nodes[size_t(o)], closer)) break;
    }
    if (o <= floor_of[kind] || o < 0) {
      floor_of[kind] = c - 1;
      int32_t next = closer.next_run;
      if (!closer.can_open) unchain(c);
      c = next;
      continue;
    }
    Inline_Node &opener = nodes[size_t(o)];
    int32_t use;
    Inline_Flags style;
    if (closer.delimiter == '~') {
      use = closer.remaining;
      style = Inline_Flag::Strike;
    } else {
      use = opener.remaining >= 2 && closer.remaining >= 2 ? 2 : 1;
      style = use == 2 ? Inline_Flag::Strong : Inline_Flag::Emphasis;
    }
    add_range(o + 1, c, style, 0);
    while (opener.next_run != c) retire(opener.next_run);
    opener.remaining -= use;
    closer.remaining -= use;
    if (opener.remaining == 0) unchain(o);
    if (closer.remaining == 0) {
      int32_t next = closer.next_run;
      unchain(c);
      c = next;
    }
  }
}

// ---- The long way: delimiters and links node by node ----

// The long way, node by node, for checking resolve_delimiters and the link ranges.
template <typename Search> void Scan<Search>::resolve_by_rules(int32_t bottom) {
  for (int32_t c = bottom; c < int32_t(nodes.size());) {
    Inline_Node &closer = nodes[size_t(c)];
    if (!closer.delimiter || !closer.can_close || closer.remaining <= 0) {
      c++;
      continue;
    }
    int32_t o = c - 1;
    for (; o >= bottom; o--) {
      if (opens_for(nodes[size_t(o)], closer)) break;
    }
    if (o < bottom) {
      c++;
      continue;
    }
    Inline_Node &opener = nodes[size_t(o)];
    int32_t use = closer.delimiter == '~' ? closer.remaining : opener.remaining >= 2 && closer.remaining >= 2 ? 2 : 1;
    Inline_Flags style = closer.delimiter == '~' ? Inline_Flag::Strike
                         : use == 2              ? Inline_Flag::Strong
                                                 : Inline_Flag::Emphasis;
    for (int32_t i = o + 1; i < c; i++) {
      nodes[size_t(i)].flags |= style;
      if (nodes[size_t(i)].delimiter) nodes[size_t(i)].can_open = nodes[size_t(i)].can_close = false;
    }
    opener.remaining -= use;
    closer.remaining -= use;
    if (closer.remaining <= 0) c++;
  }
}

template <typename Search> void Scan<Search>::link_by_rules(int32_t o, int64_t k, bool image, std::string_view dest) {
  resolve_by_rules(o + 1);
  nodes[size_t(o)].text = {};
  nodes[size_t(o)].bracket = 0;
  nodes[size_t(o)].active = false;
  Inline_Flags flags = image ? Inline_Flag::Link | Inline_Flag::Image : Inline_Flags(Inline_Flag::Link);
  bool shows = false;
  for (size_t i = size_t(o) + 1; i < nodes.size(); i++) {
    Inline_Node &node = nodes[i];
    node.flags |= flags;
    node.link = k;
    if (node.delimiter) node.can_open = node.can_close = false;
    shows |= node.delimiter ? node.remaining > 0 : !node.text.empty();
  }
  if (!shows) {
    int32_t i = push(dest);
    nodes[size_t(i)].flags = flags;
    nodes[size_t(i)].link = k;
  }
  if (!image)
    for (int32_t b : pass.brackets)
      if (nodes[size_t(b)].bracket == '[') nodes[size_t(b)].active = false;
}

// ---- Emitting text and spans ----

template <typename Search> void Scan<Search>::emit() {
  std::string &text = doc.text;
  const int64_t base = int64_t(text.size());
  const size_t first = doc.spans.size();
  const size_t count = nodes.size();
  const auto &ranges = pass.ranges;
  // Styles of the ranges: a counter per style bit, raised at a range's first node
  // and lowered after its last, touched only at the nodes where a range starts or
  // ends; the link of a node is that of its outermost link (links nest, and an
  // outer link wins).
  constexpr int bits = 6;
  auto &edges = pass.edges;
  edges.clear();
  reserve_ahead(edges, 2 * ranges.size());
  for (size_t r = 0; r < ranges.size(); r++) {
    edges.push_back({ranges[r].first, int32_t(r) + 1});
    edges.push_back({ranges[r].last, -int32_t(r) - 1});
  }
  std::sort(edges.begin(), edges.end());
  size_t edge = 0;
  int32_t level[bits] = {};
  Inline_Flags styled;
  int64_t link_end = -1, link = 0;
  for (size_t i = 0; i < count;) {
    int64_t starting_end = -1, starting_link = 0;
    if (edge < edges.size() && edges[edge].first == int32_t(i)) {
      for (; edge < edges.size() && edges[edge].first == int32_t(i); edge++) {
        int32_t k = edges[edge].second;
        const Inline_Range &r = ranges[size_t(k > 0 ? k : -k) - 1];
        for (int b = 0; b < bits; b++)
          if (r.flags.bits & (1u << b)) level[b] += k > 0 ? 1 : -1;
        if (k > 0 && r.link > 0 && r.last > starting_end) {
          starting_end = r.last;
          starting_link = r.link;
        }
      }
      styled = {};
      for (int b = 0; b < bits; b++)
        if (level[b] > 0) styled.bits |= uint8_t(1u << b);
    }
    if (int64_t(i) >= link_end) link_end = -1;
    if (link_end < 0 && starting_end > 0) {
      link_end = starting_end;
      link = starting_link;
    }
    // Up to the next node where a range starts or ends, or the outer link does,
    // the styles and the link stay as they are.
    size_t stop = edge < edges.size() ? std::min(count, size_t(edges[edge].first)) : count;
    if (link_end > int64_t(i)) stop = std::min(stop, size_t(link_end));
    for (; i < stop; i++) {
      const Inline_Node &node = nodes[i];
      size_t n = node.delimiter ? size_t(node.remaining) : node.text.size();
      if (n == 0) continue;
      int64_t start = int64_t(text.size()) - base;
      text.append(node.text.data(), n);
      Inline_Flags flags = node.flags | styled;
      if (flags.empty()) continue;
      int64_t node_link = link_end > 0 ? link : node.link;
      int64_t end = int64_t(text.size()) - base;
      if (doc.spans.size() > first) {
        Span &last = doc.spans.back();
        if (last.end == start && last.flags == flags && last.link == node_link) {
          last.end = end;
          continue;
        }
      }
      doc.spans.push_back({start, end, flags, node_link});
    }
  }
}

} // namespace

// ---- Package functions ----

bool is_punctuation(uint32_t cp) {
  if (cp < 0x80) return is_ascii_punctuation((unsigned char)cp);
  auto it = std::upper_bound(std::begin(punctuation_ranges), std::end(punctuation_ranges), cp,
                             [](uint32_t v, const std::pair<uint32_t, uint32_t> &r) { return v < r.first; });
  return it != std::begin(punctuation_ranges) && cp <= (it - 1)->second;
}

bool is_white_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200B) || cp == 0x200E || cp == 0x200F || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

bool entity(std::string_view text, char (&buffer)[4], std::string_view &replacement, int64_t &consumed) {
  // The ';' must lie within 32 bytes of the '&', so the search never goes further.
  size_t semi = text.substr(0, 33).find(';', 1);
  if (semi == std::string_view::npos || semi < 2) return false;
  std::string_view body = text.substr(1, semi - 1);
  consumed = int64_t(semi) + 1;
  if (body[0] != '#') {
    for (const Named_Reference &r : named_references) {
      if (r.name == body) {
        replacement = r.text;
        return true;
      }
    }
    return false;
  }
  uint64_t value;
  bool hex = semi > 2 && (body[1] == 'x' || body[1] == 'X');
  if (!read_number(body.substr(hex ? 2 : 1), hex ? 16 : 10, value)) return false;
  uint32_t cp = replacement_character;
  if (value >= 1 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) cp = uint32_t(value);
  replacement = std::string_view(buffer, encode(cp, buffer));
  return true;
}

bool is_scheme(std::string_view s) {
  if (s.size() < 2 || !is_ascii_letter((unsigned char)s[0])) return false;
  for (char c : s)
    if (!is_ascii_alnum((unsigned char)c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

std::string_view own(Document &document, std::string_view s) { return document.strings.emplace_back(s); }

std::string_view unescape(Document &document, std::string_view s, std::string &build) {
  if (s.empty()) return {};
  if (!std::memchr(s.data(), '\\', s.size()) && !std::memchr(s.data(), '&', s.size())) return own(document, s);
  build.clear();
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '&') {
      char buffer[4];
      std::string_view replacement;
      int64_t consumed;
      if (entity(s.substr(i), buffer, replacement, consumed)) {
        build.append(replacement);
        i += size_t(consumed);
        continue;
      }
    } else if (c == '\\' && i + 1 < s.size() && is_ascii_punctuation((unsigned char)s[i + 1])) {
      build.push_back(s[i + 1]);
      i += 2;
      continue;
    }
    build.push_back(c);
    i++;
  }
  return own(document, build);
}

void Inline_Pass::clear() {
  nodes.clear();
  brackets.clear();
  ranges.clear();
  ticks.reset();
  comments.reset();
  titles.reset();
  blanks.reset();
  destinations.reset();
}

bool plain_inline_text(std::string_view raw) {
  const int64_t n = int64_t(raw.size());
  return next_special(reinterpret_cast<const unsigned char *>(raw.data()), 0, n, '<') == n;
}

void parse_inlines(Document &document, std::string_view raw, Inline_Pass &pass) {
  // A text with no byte the scan stops at is shown as it stands: most table cells
  // and many headings, which then cost no scan.
  const int64_t n = int64_t(raw.size());
  const int64_t first =
      raw.size() >= (size_t(1) << 30) ? n : next_special(reinterpret_cast<const unsigned char *>(raw.data()), 0, n, '<');
  if (first == n) {
    document.text.append(raw);
    return;
  }
  pass.clear();
  // Room, before the scan, for what a text of links or styles in every few bytes
  // makes, so that a long one is not copied over and over as its arrays double
  // (each copy touching fresh memory). Room that stays unused is never touched.
  // The document's arrays are sized so only for long texts: for the paragraphs
  // of a task body this made them larger than the whole body needs, a copy each.
  const size_t most = raw.size() / 4 + 4;
  // A long text's nodes are counted first: every byte the scan stops at makes
  // at most two (the plain text before it and its own), and a text of short
  // lines makes two per line, more than the estimate, which doubled its array.
  if (raw.size() >= (size_t(64) << 10)) reserve_ahead(pass.nodes, 2 * count_special(raw) + 2);
  else reserve_ahead(pass.nodes, 2 * most);
  reserve_ahead(pass.ranges, most);
  if (raw.size() >= (size_t(16) << 10)) {
    reserve_ahead(document.spans, document.spans.size() + most);
    reserve_ahead(document.links, document.links.size() + most);
  }
  if (pass.searches == Searches::Literal) Scan<Literal_Searches>(document, raw, pass).run(first);
  else Scan<Remembering_Searches>(document, raw, pass).run(first);
}

} // namespace markdown
