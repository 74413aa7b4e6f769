#include "varnel/models/search.h"

#include <algorithm>
#include <cstring>

#include "text/unicode.h"
#include "text/utf8.h"
#include "varnel/store/task_names.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnel {

// ---- words and matching

std::vector<std::string> search_words(std::string_view query) {
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i < query.size();) {
    uint32_t c = text::utf8_next(query, i);
    if (text::search_word_char(c)) {
      text::utf8_append(word, text::simple_lower(c));
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

namespace {

// The next place from `at` where the text's character may lower-case to a
// word beginning with `first` (and, when the word's second byte is ASCII
// too, followed by something that may lower-case to `second`): the bytes
// themselves in either case, and any lead byte of a multi-byte character (a
// non-ASCII character can lower-case to an ASCII one, as the Kelvin sign
// does). Or-ing 0x20 folds ASCII capitals; the few other bytes it lets
// through are turned down by the full comparison.
struct Candidate_Filter {
  uint8_t first = 0xFF;   // folded first byte; 0xFF: only lead bytes
  uint8_t second = 0;     // folded second byte; 0: no second test
};

Candidate_Filter candidate_filter(std::string_view word) {
  Candidate_Filter f;
  if (!word.empty() && uint8_t(word[0]) < 0x80) {
    f.first = uint8_t(word[0] | 0x20);
    if (word.size() >= 2 && uint8_t(word[1]) < 0x80) f.second = uint8_t(word[1] | 0x20);
  }
  return f;
}

inline bool lead_byte(uint8_t b) { return b >= 0xC0; }

size_t next_candidate(std::string_view text, size_t at, Candidate_Filter f) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
  size_t n = text.size();
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi8(char(f.first));
  const __m128i want2 = _mm_set1_epi8(char(f.second));
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i below_lead = _mm_set1_epi8(char(0xBF));  // signed -65
  const __m128i zero = _mm_setzero_si128();
  for (; at + 17 <= n; at += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    __m128i hit = _mm_cmpeq_epi8(_mm_or_si128(v, case_bit), want);
    if (f.second != 0) {
      __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 1));
      __m128i next = _mm_cmpeq_epi8(_mm_or_si128(v2, case_bit), want2);
      __m128i lead2 = _mm_and_si128(_mm_cmpgt_epi8(v2, below_lead), _mm_cmplt_epi8(v2, zero));
      hit = _mm_and_si128(hit, _mm_or_si128(next, lead2));
    }
    // Lead bytes C0..FF are the signed values -64..-1.
    __m128i lead = _mm_and_si128(_mm_cmpgt_epi8(v, below_lead), _mm_cmplt_epi8(v, zero));
    int mask = _mm_movemask_epi8(_mm_or_si128(hit, lead));
    if (mask) return at + size_t(__builtin_ctz(unsigned(mask)));
  }
#endif
  for (; at < n; ++at) {
    if (lead_byte(p[at])) return at;
    if (uint8_t(p[at] | 0x20) != f.first) continue;
    if (f.second == 0 || at + 1 >= n || uint8_t(p[at + 1] | 0x20) == f.second || lead_byte(p[at + 1])) return at;
  }
  return n;
}

bool word_start(std::string_view text, size_t at) {
  if (at == 0) return true;
  return !text::search_word_char(text::utf8_prev(text, at));
}

// The end of the word as a prefix of the text at `at`, or 0 when it is not.
size_t prefix_end(std::string_view text, size_t at, std::string_view word) {
  size_t t = at, w = 0;
  while (w < word.size()) {
    if (t >= text.size()) return 0;
    uint8_t tb = uint8_t(text[t]), wb = uint8_t(word[w]);
    if (tb < 0x80 && wb < 0x80) {
      if (text::simple_lower(tb) != wb) return 0;
      ++t;
      ++w;
      continue;
    }
    if (text::simple_lower(text::utf8_next(text, t)) != text::utf8_next(word, w)) return 0;
  }
  return t;
}

}  // namespace

Text_Range word_match(std::string_view text, std::string_view word, size_t from) {
  if (word.empty()) return {};
  Candidate_Filter filter = candidate_filter(word);
  for (size_t at = next_candidate(text, from, filter); at < text.size(); at = next_candidate(text, at + 1, filter)) {
    size_t end = prefix_end(text, at, word);
    if (end != 0 && word_start(text, at)) return {int64_t(at), int64_t(end)};
  }
  return {};
}

// ---- searching

namespace {

// A word of ASCII digits as an id; -1 for any other word or one too long
// for a 64-bit id.
int64_t word_id(std::string_view word) {
  if (word.empty()) return -1;
  int64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return -1;
    if (value > (INT64_MAX - (c - '0')) / 10) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

struct Query_Word {
  std::string text;
  int64_t id = -1;
};

bool search_task(const Task& task, const std::vector<Query_Word>& words, Search_Result& result) {
  std::string_view title = task_display_title(task);
  std::string_view whole = task.text;
  size_t body_start = size_t(std::max<int64_t>(task.body, 0));
  std::string_view body = body_start <= whole.size() ? whole.substr(body_start) : std::string_view();
  bool all_title = true;
  int64_t body_at = -1;
  for (const Query_Word& w : words) {
    bool in_title = (w.id > 0 && w.id == task.fields.id) || word_match(title, w.text, 0).start >= 0;
    int64_t at = word_match(body, w.text, 0).start;
    if (!in_title && at < 0) return false;
    all_title = all_title && in_title;
    if (at >= 0 && (body_at < 0 || at < body_at)) body_at = at;
  }
  result.in_title = all_title;
  result.body_at = body_at < 0 ? -1 : int64_t(body_start) + body_at;
  return true;
}

}  // namespace

void search_run(const Snapshot& snapshot, std::string_view query, bool all_projects, int64_t selected_project,
                std::vector<Search_Result>& results) {
  results.clear();
  std::vector<Query_Word> words;
  for (std::string& w : search_words(query)) words.push_back({w, word_id(w)});
  if (words.empty()) return;
  for (size_t p = 0; p < snapshot.projects.size(); ++p) {
    if (!all_projects && int64_t(p) != selected_project) continue;
    const std::vector<Task>& tasks = snapshot.projects[p].tasks;
    for (size_t t = 0; t < tasks.size(); ++t) {
      Search_Result r{int64_t(p), int64_t(t)};
      if (search_task(tasks[t], words, r)) results.push_back(r);
    }
  }
  if (results.size() < 2) return;
  std::vector<bool> marked(snapshot.projects.size(), false);
  for (const Search_Result& r : results)
    if (r.in_title) marked[size_t(r.project)] = true;
  std::stable_sort(results.begin(), results.end(), [&](const Search_Result& a, const Search_Result& b) {
    if (a.project == b.project) {
      if (a.in_title != b.in_title) return a.in_title;
      return a.task < b.task;
    }
    bool ma = marked[size_t(a.project)], mb = marked[size_t(b.project)];
    if (ma != mb) return ma;
    bool sa = a.project == selected_project, sb = b.project == selected_project;
    if (sa != sb) return sa;
    return a.project < b.project;
  });
}

// ---- snippets

namespace {

constexpr size_t note_reach = 400;      // bytes of a paragraph around the match
constexpr size_t note_context_max = 64;  // bytes kept before the match on a long line
constexpr size_t note_lead_max = 41;     // from here on the snippet starts with "…"

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r") == std::string_view::npos; }

std::string_view trim_left(std::string_view s) {
  size_t i = s.find_first_not_of(" \t");
  return i == std::string_view::npos ? std::string_view() : s.substr(i);
}
std::string_view trim_right(std::string_view s) {
  size_t i = s.find_last_not_of(" \t\r");
  return i == std::string_view::npos ? std::string_view() : s.substr(0, i + 1);
}

size_t digits_then(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == 0 || i + 2 > s.size()) return 0;
  if ((s[i] == '.' || s[i] == ')') && s[i + 1] == ' ') return i + 2;
  return 0;
}

// A heading, quote, code fence, table row, list item or numbered item.
bool structure_line(std::string_view line) {
  std::string_view s = trim_left(line);
  if (s.empty()) return false;
  char c = s[0];
  if (c == '#' || c == '>' || c == '`' || c == '|') return true;
  if ((c == '*' || c == '+' || c == '-') && s.size() > 1 && s[1] == ' ') return true;
  return digits_then(s) != 0;
}

size_t line_end(std::string_view t, size_t at) {
  size_t e = t.find('\n', at);
  return e == std::string_view::npos ? t.size() : e;
}

// How many bytes the first line of a snippet loses: heading, quote and list
// markers, a number with ". " or ") ", then one task box.
size_t first_line_lead(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && std::string_view("#>*-+ \t").find(line[i]) != std::string_view::npos) ++i;
  i += digits_then(line.substr(i));
  for (std::string_view box : {"[ ] ", "[x] ", "[X] "})
    if (line.substr(i, box.size()) == box) {
      i += box.size();
      break;
    }
  return i;
}

}  // namespace

std::string search_note(std::string_view t, int64_t body, int64_t body_at) {
  if (body_at < 0 || size_t(body_at) > t.size() || body < 0 || body > body_at) return {};
  size_t b = size_t(body), at = size_t(body_at);
  size_t match_line = at;
  while (match_line > b && t[match_line - 1] != '\n') --match_line;

  // Climb to the paragraph's first line, but never so far that the lines
  // above would push the match out of the snippet.
  size_t start = match_line;
  while (start > b && !structure_line(t.substr(start, line_end(t, start) - start))) {
    size_t prev = start - 1;
    while (prev > b && t[prev - 1] != '\n') --prev;
    if (blank(t.substr(prev, start - 1 - prev))) break;
    start = prev;
    if (match_line - start > note_reach) {
      start = match_line;
      break;
    }
  }

  std::string text;
  size_t match_pos = 0;
  bool have_match = false;
  for (size_t line = start; line <= t.size();) {
    size_t end = line_end(t, line);
    std::string_view raw = trim_right(t.substr(line, end - line));
    if (line != start && (blank(raw) || structure_line(raw))) break;
    size_t lead = line == start ? first_line_lead(raw) : raw.size() - trim_left(raw).size();
    std::string_view part = raw.substr(std::min(lead, raw.size()));
    size_t part_at = line + std::min(lead, raw.size());
    bool is_match_line = line == match_line;
    if (is_match_line && at > part_at + note_context_max) {
      // A very long line: only the bytes near the match are worth keeping.
      size_t cut = text::utf8_floor(part, at - part_at - note_context_max);
      part.remove_prefix(cut);
      part_at += cut;
    }
    if (is_match_line && part.size() > (at - std::min(at, part_at)) + note_reach)
      part = part.substr(0, text::utf8_floor(part, (at - std::min(at, part_at)) + note_reach + 1));
    if (!text.empty()) text += ' ';
    size_t part_start = text.size();
    text.append(part);
    if (is_match_line) {
      match_pos = part_start + (at > part_at ? at - part_at : 0);
      have_match = true;
    }
    if (text.size() > (have_match ? match_pos : 0) + note_reach) break;
    if (end >= t.size()) break;
    line = end + 1;
  }

  if (match_pos >= note_lead_max) {
    for (size_t back = 25; back >= 2; --back)
      if (text[match_pos - back] == ' ') {
        std::string note = "\u2026";
        note += search_plain(std::string_view(text).substr(match_pos - back + 1));
        return note;
      }
  }
  return search_plain(text);
}

std::string search_plain(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t last_link = text.rfind("](");  // a "[" before it opens a link
  size_t next_close = 0;                // where the next ")" was last found
  bool no_close = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '`') continue;
    if (c == '*' && i + 1 < text.size() && text[i + 1] == '*') {
      ++i;
      continue;
    }
    if (c == ']' && i + 1 < text.size() && text[i + 1] == '(' && !no_close) {
      if (next_close <= i) next_close = text.find(')', i + 2);
      if (next_close == std::string_view::npos) {
        no_close = true;
      } else {
        i = next_close;
        continue;
      }
    }
    if (c == '[' && last_link != std::string_view::npos && i < last_link) continue;
    out += c;
  }
  return out;
}

std::vector<Text_Range> search_ranges(std::string_view text, const std::vector<std::string>& words) {
  std::vector<Text_Range> ranges;
  for (const std::string& w : words) {
    for (Text_Range r = word_match(text, w, 0); r.start >= 0; r = word_match(text, w, size_t(r.end)))
      ranges.push_back(r);
  }
  std::sort(ranges.begin(), ranges.end(), [](const Text_Range& a, const Text_Range& b) { return a.start < b.start; });
  std::vector<Text_Range> merged;
  for (const Text_Range& r : ranges) {
    if (!merged.empty() && r.start <= merged.back().end)
      merged.back().end = std::max(merged.back().end, r.end);
    else
      merged.push_back(r);
  }
  return merged;
}

std::string search_count_text(size_t count) {
  std::string text = count == 1 ? "1 task" : std::to_string(count) + " tasks";
  if (count > search_rows_max) text += ", first " + std::to_string(search_rows_max) + " shown";
  return text;
}

}  // namespace varnel
