/*
 * Holds the palette's logic apart from its drawing. open and set_query replace the query and raise
 * caret_pending, which the next build consumes to place the caret and focus. apply_step turns the
 * step codes the field reports into moves of the highlight. rank grades a name against a query.
 * The two truncation procedures cut a text to a width at code point boundaries, adding an
 * ellipsis.
 */
#include "quick_open/quick_open.h"

#include <algorithm>
#include <vector>

#include "text/unicode.h"
#include "text/utf8.h"
#include "ui/paint.h"

namespace quick_open {

void open(State& state, int64_t selection) {
  set_query(state, "");
  state.open = true;
  state.selection = selection;
  state.reveal = true;
  state.pending_step = 0;
}

void set_query(State& state, std::string_view text) {
  state.query.assign(text);
  // The caret at the end with the other end at 0 selects the whole query, so the first key typed
  // replaces it.
  state.caret[0] = int64_t(state.query.size());
  state.caret[1] = 0;
  state.caret_pending = true;
}

// Assigning a fresh string also releases the old capacity.
void destroy(State& state) { state.query = std::string(); }

Step_Result apply_step(State& state, int64_t code, bool query_edited, int64_t row_count, int64_t page,
                       bool has_on_tab) {
  Step_Result result;
  if (page <= 0) page = 10;
  // Any edit of the query moves the highlight back to the first row.
  if (query_edited) {
    state.selection = 0;
    state.reveal = true;
  }
  int64_t step = 0;
  if (code == step_tab || code == -step_tab) {
    if (has_on_tab) {
      result = {true, code < 0};
    } else {
      step = code < 0 ? -1 : 1;
    }
  } else if (code == step_page || code == -step_page) {
    step = code < 0 ? -page : page;
  } else if (code == step_escape) {
    state.open = false;
  } else {
    // Any other code is a plain step; Up and Down report -1 and +1.
    step = code;
  }
  if (step != 0 && row_count > 0) {
    // Single steps wrap: from 0, a step of -1 over 5 rows gives ((−1 % 5) + 5) % 5 = 4. Page steps
    // clamp: from 3, a step of 10 over 5 rows stops at 4.
    if (step == 1 || step == -1)
      state.selection = ((state.selection + step) % row_count + row_count) % row_count;
    else
      state.selection = std::clamp<int64_t>(state.selection + step, 0, row_count - 1);
  }
  if (step != 0) state.reveal = true;
  state.selection = row_count > 0 ? std::clamp<int64_t>(state.selection, 0, row_count - 1) : 0;
  return result;
}

namespace {

std::vector<uint32_t> lower_code_points(std::string_view s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) out.push_back(text::simple_lower(text::utf8_next(s, i)));
  return out;
}

bool starts_with(const std::vector<uint32_t>& text, const std::vector<uint32_t>& part, size_t at) {
  if (at + part.size() > text.size()) return false;
  return std::equal(part.begin(), part.end(), text.begin() + int64_t(at));
}

}  // namespace

// A query first has to match letter by letter in order, spaces skipped; then the trimmed query
// decides between a prefix (0), a substring (1) or letters only (2). For "quick open", "open"
// gives 1, "qo" gives 2 and an empty query gives 0.
int64_t rank(std::string_view text, std::string_view query) {
  // Letters in order, compared as lower-cased code points on both sides.
  std::vector<uint32_t> name = lower_code_points(text);
  std::vector<uint32_t> wanted = lower_code_points(query);
  size_t at = 0;
  for (uint32_t c : wanted) {
    if (c == ' ') continue;
    while (at < name.size() && name[at] != c) ++at;
    if (at == name.size()) return -1;
    ++at;
  }
  std::vector<uint32_t> trimmed = lower_code_points(text::trim_white_space(query));
  if (starts_with(name, trimmed, 0)) return 0;
  for (size_t i = 1; i < name.size(); ++i)
    if (starts_with(name, trimmed, i)) return 1;
  return 2;
}

namespace {

constexpr std::string_view ellipsis = "\u2026";

// The byte offset of each code point's start plus the text's end, so a cut never splits a UTF-8
// sequence.
std::vector<size_t> boundaries(std::string_view text) {
  std::vector<size_t> b{0};
  for (size_t i = 0; i < text.size();) {
    text::utf8_next(text, i);
    b.push_back(i);
  }
  return b;
}

}  // namespace

std::string truncate_end(const Measure& measure, std::string_view text, int64_t width) {
  if (text.empty() || width < 1) return {};
  if (measure(text) <= width) return std::string(text);
  int64_t room = width - measure(ellipsis);
  if (room < 0) return {};
  std::vector<size_t> b = boundaries(text);
  // Binary search over the boundaries for the longest prefix whose width fits the room left after
  // the ellipsis; it may end at 0, leaving only the ellipsis.
  size_t lo = 0, hi = b.size() - 1;  // the longest prefix b[lo] that fits
  while (lo < hi) {
    size_t mid = (lo + hi + 1) / 2;
    if (measure(text.substr(0, b[mid])) <= room)
      lo = mid;
    else
      hi = mid - 1;
  }
  return std::string(text.substr(0, b[lo])) + std::string(ellipsis);
}

std::string truncate_start(const Measure& measure, std::string_view text, int64_t width) {
  if (text.empty() || width < 1) return {};
  if (measure(text) <= width) return std::string(text);
  int64_t room = width - measure(ellipsis);
  if (room < 0) return {};
  std::vector<size_t> b = boundaries(text);
  size_t lo = 0, hi = b.size() - 1;  // the smallest start b[lo]... searched as the longest suffix
  // Starts at the empty suffix, and moves to the smallest boundary whose suffix still fits.
  size_t best = b.size() - 1;
  while (lo <= hi) {
    size_t mid = (lo + hi) / 2;
    if (measure(text.substr(b[mid])) <= room) {
      best = mid;
      // Stops at 0, where hi = mid - 1 would wrap the unsigned index.
      if (mid == 0) break;
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return std::string(ellipsis) + std::string(text.substr(b[best]));
}

std::string truncate_end(ui::Context* ctx, ui::Text_Style style, std::string_view text, int64_t width) {
  return truncate_end([&](std::string_view s) { return ui::text_measure(ctx, style, s, false).w; }, text, width);
}
std::string truncate_start(ui::Context* ctx, ui::Text_Style style, std::string_view text, int64_t width) {
  return truncate_start([&](std::string_view s) { return ui::text_measure(ctx, style, s, false).w; }, text, width);
}

}  // namespace quick_open
