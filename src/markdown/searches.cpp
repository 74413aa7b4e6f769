#include "markdown/searches.h"

#include "markdown/large_pages.h"

#include <algorithm>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace markdown {

namespace {

// End of a destination that starts at t, walked byte by byte. -1 when `budget`
// steps (if not negative) did not reach it.
int64_t destination_walk(std::string_view raw, int64_t t, int64_t budget) {
  const int64_t n = int64_t(raw.size());
  int64_t depth = 0;
  for (int64_t i = t; i < n; budget--) {
    if (budget == 0) return -1;
    unsigned char c = (unsigned char)raw[size_t(i)];
    if (c == '\\' && i + 1 < n) {
      i += 2;
      continue;
    }
    if (c <= 0x20) return i;
    if (c == '(') depth++;
    if (c == ')') {
      if (depth == 0) return i;
      depth--;
    }
    i++;
  }
  return n;
}

// The last byte in [first, end) that is neither c, a space nor a tab, or null.
// A line of a megabyte of stars is scanned sixteen bytes at a time where the
// processor compares sixteen at once.
const char *last_not_in_break(const char *first, const char *end, char c) {
  const char *p = end;
#if defined(__SSE2__)
  const __m128i mark = _mm_set1_epi8(c), space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t');
  while (p - first >= 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p - 16));
    __m128i in = _mm_or_si128(_mm_cmpeq_epi8(chunk, mark),
                              _mm_or_si128(_mm_cmpeq_epi8(chunk, space), _mm_cmpeq_epi8(chunk, tab)));
    unsigned other = ~unsigned(_mm_movemask_epi8(in)) & 0xFFFFu;
    if (other) return p - 16 + (31 - __builtin_clz(other));
    p -= 16;
  }
#endif
  for (; p > first; p--)
    if (p[-1] != c && p[-1] != ' ' && p[-1] != '\t') return p - 1;
  return nullptr;
}

int title_kind(char close) { return close == '"' ? 0 : close == '\'' ? 1 : 2; }

} // namespace

// ---- Remembering searches ----

int64_t Tick_Runs::find(std::string_view raw, int64_t from, int64_t run) {
  const int64_t n = int64_t(raw.size());
  if (!ready) {
    // Most spans close a few bytes on: those are walked, and only a search that
    // goes far lists the runs, once for the text.
    int64_t budget = 256;
    for (int64_t i = from; i < n && budget > 0; budget--) {
      if (raw[size_t(i)] != '`') {
        i++;
        continue;
      }
      int64_t e = i + 1;
      while (e < n && raw[size_t(e)] == '`') e++;
      if (e - i == run) return i;
      i = e;
    }
    ready = true;
    // Every maximal run from here on, in offset order, then sorted by length by
    // counting: the runs of one length stay in offset order, which the lookup
    // needs, and a text of half a million runs is not sorted the long way.
    found.clear();
    int64_t longest = 0;
    for (int64_t i = from; i < n;) {
      const void *hit = std::memchr(raw.data() + i, '`', size_t(n - i));
      if (!hit) break;
      int64_t s = (const char *)hit - raw.data();
      int64_t e = s + 1;
      while (e < n && raw[size_t(e)] == '`') e++;
      found.push_back({e - s, s});
      longest = std::max(longest, e - s);
      i = e;
    }
    starts.assign(size_t(longest) + 2, 0);
    for (const auto &r : found) starts[size_t(r.first) + 1]++;
    for (size_t k = 1; k < starts.size(); k++) starts[k] += starts[k - 1];
    runs.resize(found.size());
    slots.assign(starts.begin(), starts.end());
    for (const auto &r : found) runs[size_t(slots[size_t(r.first)]++)] = r;
  }
  auto it = std::lower_bound(runs.begin(), runs.end(), std::pair<int64_t, int64_t>(run, from));
  return it == runs.end() || it->first != run ? -1 : it->second;
}

int64_t Comment_Memory::find(std::string_view raw, int64_t start) {
  if (from >= 0 && start >= from && (at < 0 || start <= at)) return at;
  from = start;
  at = literal_comment_end(raw, start);
  return at;
}

int64_t Title_Memory::find(std::string_view raw, int64_t t, char close) {
  int k = title_kind(close);
  if (from[k] >= 0 && t >= from[k] && (at[k] < 0 || t <= at[k])) return at[k];
  from[k] = t;
  at[k] = literal_title_close(raw, t, close);
  return at[k];
}

void Title_Memory::reset() {
  for (int k = 0; k < 3; k++) from[k] = at[k] = -1;
}

int64_t Blank_Memory::find(std::string_view raw, int64_t t) {
  if (t >= from && t <= to) return to;
  from = t;
  to = literal_skip_blank(raw, t);
  return to;
}

int64_t Destination_Index::find(std::string_view raw, int64_t t) {
  const int64_t n = int64_t(raw.size());
  if (!ready) {
    int64_t e = destination_walk(raw, t, 256);
    if (e >= 0) return e;
    // A long destination: answer every later one from one pass over the text.
    // Backslash pairs are taken from the text's start; destinations always start
    // after a byte that is no backslash, so they start on the same pairs. The
    // forward pass notes each pair's nesting level where its end will go, and the
    // backward pass replaces the level with the end.
    constexpr int32_t inside_pair = INT32_MIN;
    ready = true;
    reserve_large(ends, size_t(n) + 1);
    ends.assign(size_t(n) + 1, inside_pair);
    int32_t g = 0, lo = 0, hi = 0;
    for (int64_t i = 0; i < n;) {
      unsigned char c = (unsigned char)raw[size_t(i)];
      ends[size_t(i)] = g;
      if (c == '\\' && i + 1 < n) {
        i += 2;
        continue;
      }
      if (c == '(') g++;
      if (c == ')') g--;
      lo = std::min(lo, g);
      hi = std::max(hi, g);
      i++;
    }
    std::vector<int32_t> nearest(size_t(hi - lo + 1), int32_t(n));
    int32_t stop = int32_t(n);
    for (int64_t i = n - 1; i >= 0; i--) {
      const int32_t level = ends[size_t(i)];
      if (level == inside_pair) continue;
      unsigned char c = (unsigned char)raw[size_t(i)];
      if (c <= 0x20) stop = int32_t(i);
      if (c == ')') nearest[size_t(level - lo)] = int32_t(i);
      ends[size_t(i)] = std::min(stop, nearest[size_t(level - lo)]);
    }
    ends[size_t(n)] = int32_t(n);
  }
  int64_t e = ends[size_t(t)];
  if (e >= 0) return e;
  // Not on a pair boundary of the index (cannot happen after '(' or blanks).
  return destination_walk(raw, t, -1);
}

bool Break_Memory::find(std::string_view text) {
  if (text.empty() || (text[0] != '*' && text[0] != '-' && text[0] != '_')) return false;
  const char c = text[0];
  const char *start = text.data(), *end = start + text.size();
  if (line_end != end) {
    reset();
    line_end = end;
  }
  // A text starting at or before the last byte found that cannot belong to a
  // break is no break, and the bytes after it need no second look.
  const int k = c == '*' ? 0 : c == '-' ? 1 : 2;
  if (!scanned_from[k]) scanned_from[k] = end;
  if (!last_other[k] && start < scanned_from[k]) {
    last_other[k] = last_not_in_break(start, scanned_from[k], c);
    scanned_from[k] = start;
  }
  if (last_other[k] && start <= last_other[k]) return false;
  // Every byte is the character, a space or a tab: three of the character make it.
  int count = 0;
  for (const char *p = start; p < end; p++)
    if (*p == c && ++count >= 3) return true;
  return false;
}

// ---- Literal searches ----

int64_t literal_tick_close(std::string_view raw, int64_t from, int64_t run) {
  const int64_t n = int64_t(raw.size());
  for (int64_t i = from; i < n;) {
    int64_t e = i;
    while (e < n && raw[size_t(e)] == '`') e++;
    if (e > i && e - i == run) return i;
    i = e > i ? e : i + 1;
  }
  return -1;
}

int64_t literal_comment_end(std::string_view raw, int64_t start) {
  // By its '>': in a run of comment openings every other byte is a '-', and a
  // search for the first byte of "-->" stopped at each of them.
  if (start + 2 >= int64_t(raw.size())) return -1;
  const char *begin = raw.data(), *end = begin + raw.size();
  for (const char *p = begin + start + 2; p < end;) {
    const char *gt = static_cast<const char *>(std::memchr(p, '>', size_t(end - p)));
    if (!gt) return -1;
    if (gt[-1] == '-' && gt[-2] == '-') return gt - 2 - begin;
    p = gt + 1;
  }
  return -1;
}

int64_t literal_title_close(std::string_view raw, int64_t t, char close) {
  const int64_t n = int64_t(raw.size());
  for (int64_t j = t; j < n;) {
    if (raw[size_t(j)] == '\\' && j + 1 < n) {
      j += 2;
      continue;
    }
    if (raw[size_t(j)] == close) return j;
    j++;
  }
  return -1;
}

int64_t literal_skip_blank(std::string_view raw, int64_t t) {
  while (t < int64_t(raw.size()) && (raw[size_t(t)] == ' ' || raw[size_t(t)] == '\n')) t++;
  return t;
}

int64_t literal_destination_end(std::string_view raw, int64_t t) { return destination_walk(raw, t, -1); }

bool literal_thematic_break(std::string_view text) {
  if (text.empty() || (text[0] != '*' && text[0] != '-' && text[0] != '_')) return false;
  int count = 0;
  for (char b : text) {
    if (b == text[0]) count++;
    else if (b != ' ' && b != '\t') return false;
  }
  return count >= 3;
}

} // namespace markdown
