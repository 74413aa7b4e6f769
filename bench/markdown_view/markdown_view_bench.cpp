// A 1 MB task body (paragraphs, lists, code, tables) in a virtualised
// Markdown view at width 660, beside a 20 KB body: parse time, the first
// layout (the first build, then the heights and the first virtual build)
// and a later scroll pass (build, layout and paint; the median of many, as
// the machine is shared). Goals: a scroll pass under 1 ms and within 1.5x of
// the 20 KB body's; the first layout within 25x of the parse time.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "driver.h"
#include "markdown/markdown.h"
#include "markdown_view/markdown_view.h"
#include "ui/scroll.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string body_of(size_t bytes) {
  std::string body;
  for (int i = 0; body.size() < bytes; ++i) {
    body += "## Section " + std::to_string(i) + "\n\n";
    body += "A paragraph with **bold** and *emphasis*, `code " + std::to_string(i) +
            "` and a [link](notes.md), long enough to wrap once or twice at the reader's width of six hundred "
            "and sixty pixels, which is what a task body usually looks like.\n\n";
    body += "- first item " + std::to_string(i) + "\n- second item with more words\n  - nested item\n\n";
    body += "```cpp\nint value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");\n```\n\n";
    body += "| Name | Count | Note |\n|---|--:|---|\n| alpha | " + std::to_string(i) + " | a short note |\n| beta | 2 | x |\n\n";
  }
  return body;
}

struct Figures {
  double parse_ms = 0, first_ms = 0, scroll_ms = 0;
  int64_t blocks = 0;
};

Figures run(const std::string& body) {
  Figures f;
  ui_test::Driver d(ui::Rect{0, 700, 0, 900});
  auto start = Clock::now();
  markdown::Document doc = markdown::parse(body);
  f.parse_ms = ms_since(start);
  f.blocks = int64_t(doc.blocks.size());
  markdown_view::Cache cache;
  markdown_view::cache_init(&cache);
  auto pass = [&] {
    d.pass([&](ui::Element* root) {
      ui::Scroll_View* scroll =
          ui::scroll_view_make(root, "scroll", {ui::Scroll_Axis::Vertical}, ui::Scroll_Bar_Policy::Overlay, 100000);
      markdown_view::View view;
      view.ctx = &d.ctx;
      view.doc = &doc;
      view.cache = &cache;
      view.layouts = &cache.layouts;
      view.theme.measure = 660;
      view.theme.block_gap = 12;
      view.theme.tight_gap = 4;
      const int64_t gaps[6] = {22, 20, 18, 16, 14, 14};
      for (int i = 0; i < 6; ++i) view.theme.heading_gap[i] = gaps[i];
      view.theme.heading_after = 6;
      view.theme.body_line_height = 25;
      view.theme.code_line_height = 20;
      view.theme.marker_width = 18;
      view.theme.marker_gap = 6;
      view.theme.quote_indent = 16;
      view.theme.code_padding = 10;
      view.theme.table_cell_padding = 8;
      view.theme.table_radius = 12;
      markdown_view::build_virtual(&view, &scroll->element, scroll);
    });
  };
  start = Clock::now();
  pass();  // everything built once
  pass();  // the heights, then only what shows
  f.first_ms = ms_since(start);
  ui::Scroll_Session* s = ui::context_scroll_session(&d.ctx, d.id({"scroll"}));
  // A scroll that moves on by a few lines each pass, down and back up over
  // 3,000 pixels around the middle, which both bodies have room for.
  const int rounds = 400, sweep = 25;
  std::vector<double> times;
  times.reserve(rounds);
  s->scroll_y = s->target_y = double(s->content_height) / 2;
  pass();
  pass();
  for (int i = 0; i < rounds; ++i) {
    const double step = (i / sweep) % 2 == 0 ? 120 : -120;
    s->scroll_y = s->target_y = s->scroll_y + step;
    start = Clock::now();
    pass();
    d.paint();
    times.push_back(ms_since(start));
  }
  std::nth_element(times.begin(), times.begin() + rounds / 2, times.end());
  f.scroll_ms = times[size_t(rounds / 2)];
  markdown_view::cache_destroy(&cache);
  markdown::destroy(doc);
  return f;
}

}  // namespace

int main() {
  const Figures big = run(body_of(1u << 20));
  const Figures small = run(body_of(20u << 10));
  for (const auto& [name, f] : {std::pair{"1 MB", big}, std::pair{"20 KB", small}})
    std::printf("%-6s blocks %7lld  parse %8.2f ms  first layout %8.2f ms  scroll pass %6.3f ms\n", name,
                static_cast<long long>(f.blocks), f.parse_ms, f.first_ms, f.scroll_ms);
  std::printf("scroll pass under 1 ms: %s; within 1.5x of the 20 KB body: %.2fx; first layout / parse: %.1fx (goal 25x)\n",
              big.scroll_ms < 1.0 ? "yes" : "no", big.scroll_ms / small.scroll_ms, big.first_ms / big.parse_ms);
  return 0;
}
