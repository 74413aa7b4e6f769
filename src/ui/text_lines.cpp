/*
 * Breaks a text into display lines. text_lines_measure walks the hard lines that next_hard_line
 * finds (LF, CR or CRLF) and passes each non-empty one to wrap_hard_line when max_width is
 * positive. wrap_hard_line asks the renderer for caret stops and breaks after the last space or
 * tab that fits, else at the last stop that fits, else right after the stop that overflows. Wrap
 * counts every line even with no vector, so the returned height is line height times that count.
 */
#include "ui/text_lines.h"

#include <algorithm>
#include <cmath>

#include "ui/context.h"
#include "ui/paint.h"

namespace ui {

// end is where the line's text stops and next is past its break. For "ab\r\ncd" from 0 this gives
// {2, 4}. A start at or past the end gives {start, start}, and a last line with no break gives {n,
// n}.
Hard_Line next_hard_line(std::string_view text, int64_t start) {
  const int64_t n = int64_t(text.size());
  if (start >= n) return {start, start};
  for (int64_t i = start; i < n; ++i) {
    if (text[size_t(i)] == '\n') return {i, i + 1};
    if (text[size_t(i)] == '\r') return {i, (i + 1 < n && text[size_t(i + 1)] == '\n') ? i + 2 : i + 1};
  }
  return {n, n};
}

namespace {

struct Wrap {
  std::vector<Text_Line>* lines;
  int64_t count = 0;
  void add(int64_t s, int64_t e) {
    if (lines) lines->push_back({s, e});
    ++count;
  }
};

void wrap_hard_line(Context* ctx, std::string_view text, int64_t s, int64_t e, renderer::Face face, float size,
                    int64_t max_width, bool keep_spaces, Wrap& out) {
  std::string_view line = text.substr(size_t(s), size_t(e - s));
  const size_t n = line.size();
  // x(i): the pen at the first stop at or after byte i; marks the stops.
  std::vector<float> x(n + 1, 0);
  std::vector<uint8_t> is_stop(n + 1, 0);
  size_t filled = 0;  // bytes before this have their x
  float last = 0;
  renderer::text_stops_each(ctx->renderer, face, line, size, [&](renderer::Caret_Stop stop) {
    const size_t at = size_t(std::clamp<int64_t>(stop.offset, 0, int64_t(n)));
    // A stop at offset 3 with x 21.5 fills x[filled..3] with 21.5, so earlier non-stop bytes share
    // that pen.
    for (; filled <= at; ++filled) x[filled] = stop.x;
    is_stop[at] = 1;
    last = stop.x;
  });
  for (; filled <= n; ++filled) x[filled] = last;  // past the last stop: its x
  // a is the line start, b is just past the last fitting space or tab, f is the last fitting stop,
  // and p is the scan position.
  int64_t a = s, b = s, f = s, p = s;
  while (p < e) {
    int64_t c = p;
    p += renderer::utf8_decode(text, size_t(p)).length;
    if (p > e) p = e;
    // Only caret stops may end a line, so code points inside a cluster never split it.
    if (!is_stop[size_t(p - s)]) continue;
    // The -0.001 absorbs float noise, so 80.0004 counts as 80 and fits a max_width of 80.
    int64_t w = int64_t(std::ceil(double(x[size_t(p - s)]) - double(x[size_t(a - s)]) - 0.001));
    if (w <= max_width) {
      char ch = text[size_t(c)];
      if (p - c == 1 && (ch == ' ' || ch == '\t')) b = p;
      f = p;
      continue;
    }
    int64_t next;
    // The preferred break is after a space. Unless keep_spaces is set, the spaces after it are
    // skipped so the next line does not begin with them.
    if (b > a) {
      out.add(a, b);
      next = b;
      if (!keep_spaces)
        while (next < e && (text[size_t(next)] == ' ' || text[size_t(next)] == '\t')) ++next;
    } else if (f > a) {
      out.add(a, f);
      next = f;
    } else {
      // A single stop wider than max_width takes a line of its own, so the loop always moves
      // forward.
      out.add(a, p);
      next = p;
    }
    a = b = f = p = next;
  }
  if (a < e) out.add(a, e);
}

}  // namespace

int64_t text_lines_measure(Context* ctx, std::string_view text, Text_Style style, bool bold, int64_t max_width,
                           std::vector<Text_Line>* lines, bool keep_spaces, bool end_with_empty_line) {
  if (lines) lines->clear();
  // The face's line height, whatever the text: no need to measure all of it.
  const int64_t line_height = text_measure(ctx, style, {}, bold).h;
  Wrap out{lines};
  const int64_t n = int64_t(text.size());
  // An empty text is still one empty line.
  if (n == 0) {
    out.add(0, 0);
    return line_height;
  }
  renderer::Face face = text_style_face(ctx->theme, style, bold);
  float size = text_style_size(ctx->theme, style);
  int64_t start = 0;
  while (start < n) {
    Hard_Line h = next_hard_line(text, start);
    // Empty hard lines and unwrapped text are added whole.
    if (max_width <= 0 || h.end == start)
      out.add(start, h.end);
    else
      wrap_hard_line(ctx, text, start, h.end, face, size, max_width, keep_spaces, out);
    start = h.next;
  }
  char last = text[size_t(n - 1)];
  // A trailing break gives one more empty line at n, where a caret after the break can sit.
  if (end_with_empty_line && (last == '\n' || last == '\r')) out.add(n, n);
  return line_height * out.count;
}

}  // namespace ui
