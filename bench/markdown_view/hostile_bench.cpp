// Task bodies of about 1 MB that an agent can write by accident or on
// purpose (deep nesting, one huge list or table, thousands of headings), in
// the reader's view: parse time, the first pass, the second (the heights),
// the slowest scroll pass from top to bottom, the most elements and frame
// arena any pass used, and the process's peak resident memory. Each body runs
// in a child process of its own, so the peak is its own. Goals: every pass
// under 300 ms, under 300 MB resident.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "driver.h"
#include "markdown/markdown.h"
#include "markdown_view/markdown_view.h"
#include "ui/scroll.h"
#include "verdict.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Every body is built to at most this many bytes before its tail; the two goals are checked with
// `under` against the slowest pass and the child's peak memory.
constexpr size_t body_bytes = 1u << 20;
constexpr double pass_goal_ms = 300;
constexpr double memory_goal_mb = 300;

// Appends only whole pieces that still fit, then the tail, so the text never passes `bytes` plus
// the tail; e.g. "- " over 1,048,576 bytes gives 524,288 markers and then "x\n".
std::string repeated(std::string_view piece, size_t bytes, std::string_view tail = "") {
  std::string out;
  out.reserve(bytes + tail.size());
  while (out.size() + piece.size() <= bytes) out += piece;
  out += tail;
  return out;
}

std::string wide_table(size_t bytes) {
  const int columns = 5000;
  // Twenty thousand bytes of four-byte cells make exactly 5,000 cells in the header, in the rule
  // and in each row.
  std::string out = "|" + repeated(" a |", size_t(columns) * 4) + "\n|" + repeated("---|", size_t(columns) * 4) + "\n";
  const std::string row = "|" + repeated(" b |", size_t(columns) * 4) + "\n";
  while (out.size() + row.size() <= bytes) out += row;
  return out;
}

struct Body {
  const char* name;
  // Called inside `run`, so the text is built in the child and its memory counts toward that
  // child's peak.
  std::function<std::string()> make;
};

const Body bodies[] = {
    {"quotes nested", [] { return repeated("> ", body_bytes, "text\n"); }},
    {"lists nested", [] { return repeated("- ", body_bytes, "x\n"); }},
    {"ordered nested", [] { return repeated("1. ", body_bytes, "x\n"); }},
    {"list and quote nested", [] { return repeated("- > ", body_bytes, "x\n"); }},
    {"table rows", [] { return "| a | b |\n|---|---|\n" + repeated("| x | y |\n", body_bytes); }},
    {"table 5,000 columns", [] { return wide_table(body_bytes); }},
    {"headings", [] { return repeated("# h\n", body_bytes); }},
    {"task boxes", [] { return repeated("- [ ] t\n", body_bytes); }},
    {"paragraphs", [] { return repeated("word\n\n", body_bytes); }},
};

markdown_view::Theme reader_theme() {
  markdown_view::Theme t;
  t.measure = 660;
  t.block_gap = 12;
  t.tight_gap = 4;
  const int64_t gaps[6] = {22, 20, 18, 16, 14, 14};
  for (int i = 0; i < 6; ++i) t.heading_gap[i] = gaps[i];
  t.heading_after = 6;
  t.body_line_height = 25;
  t.code_line_height = 20;
  t.marker_width = 18;
  t.marker_gap = 6;
  t.quote_indent = 16;
  t.code_padding = 10;
  t.table_cell_padding = 8;
  t.table_radius = 12;
  return t;
}

// Counts the element and all of its descendants by recursing down each child list; a leaf gives 1.
int64_t count_elements(const ui::Element* e) {
  int64_t n = 1;
  for (const ui::Element* c = e->children.head; c; c = c->node.next) n += count_elements(c);
  return n;
}

struct Figures {
  double parse = 0, first = 0, second = 0, scroll = 0;
  int64_t elements = 0, arena = 0;
};

// The document and cache live across every pass and are freed only after the last one.
Figures run(const Body& body) {
  Figures f;
  const std::string text = body.make();
  auto start = Clock::now();
  markdown::Document doc = markdown::parse(text);
  f.parse = ms_since(start);
  markdown_view::Cache cache;
  markdown_view::cache_init(&cache);
  ui_test::Driver d(ui::Rect{0, 700, 0, 900});
  // Times one build and paint; `elements` and `arena` keep the largest value seen over all passes,
  // not the last.
  auto pass = [&] {
    const auto at = Clock::now();
    d.pass([&](ui::Element* root) {
      ui::Scroll_View* scroll =
          ui::scroll_view_make(root, "scroll", {ui::Scroll_Axis::Vertical}, ui::Scroll_Bar_Policy::Overlay, 100000);
      markdown_view::View view;
      view.ctx = &d.ctx;
      view.doc = &doc;
      view.cache = &cache;
      view.layouts = &cache.layouts;
      view.theme = reader_theme();
      markdown_view::build_virtual(&view, &scroll->element, scroll);
    });
    d.paint();
    f.elements = std::max(f.elements, count_elements(d.ctx.root));
    f.arena = std::max(f.arena, int64_t(d.ctx.element_arena.used()));
    return ms_since(at);
  };
  f.first = pass();
  f.second = pass();
  // Fetched only after two passes, once the scroll view exists and its content height has been
  // measured.
  ui::Scroll_Session* s = ui::context_scroll_session(&d.ctx, d.id({"scroll"}));
  for (int i = 1; i <= 20; ++i) {
    // Steps through twentieths of the content height from the previous pass; e.g. 40,000 gives
    // offsets 2,000, 4,000 … 40,000.
    s->scroll_y = s->target_y = double(s->content_height) * i / 20;
    f.scroll = std::max(f.scroll, pass());
  }
  markdown_view::cache_destroy(&cache);
  markdown::destroy(doc);
  return f;
}

}  // namespace

// What a child sends back: its figures and its peak resident memory.
struct Report {
  Figures f;
  // Sent through the pipe as raw bytes, which the parent can read back because the forked child
  // has the same layout.
  double peak_mb = 0;
};

// With an argument, only the bodies whose name holds it run.
int main(int argc, char** argv) {
  std::printf("goal: every pass under %.0f ms, the process under %.0f MB resident\n", pass_goal_ms, memory_goal_mb);
  std::printf("%-22s %9s %9s %9s %9s %9s %9s %8s\n", "1 MB body", "parse ms", "first ms", "second ms", "scroll ms",
              "elements", "arena KB", "peak MB");
  for (const Body& body : bodies) {
    if (argc > 1 && std::string_view(body.name).find(argv[1]) == std::string_view::npos) continue;
    int fds[2];
    if (pipe(fds) != 0) return 1;
    // One child per body, so its `ru_maxrss` reflects only that body.
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      Report report;
      report.f = run(body);
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      // On Linux `ru_maxrss` is in kilobytes, so dividing by 1024 gives megabytes.
      report.peak_mb = double(usage.ru_maxrss) / 1024;
      if (write(fds[1], &report, sizeof report) != ssize_t(sizeof report)) _exit(1);
      // `_exit` ends the child at once, without running the exit handlers it shares with the
      // parent.
      _exit(0);
    }
    close(fds[1]);
    Report report;
    const ssize_t n = read(fds[0], &report, sizeof report);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Figures are printed only after a full-sized read and a clean exit; a short read or a crash
    // prints the raw status instead.
    if (n == ssize_t(sizeof report) && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      const Figures& f = report.f;
      // Parse time is shown but not judged; only the three pass times count toward the goal.
      const double slowest = std::max({f.first, f.second, f.scroll});
      std::printf("%-22s %9.1f %9.1f %9.1f %9.1f %9lld %9lld %8.0f %s\n", body.name, f.parse, f.first, f.second,
                  f.scroll, static_cast<long long>(f.elements), static_cast<long long>(f.arena / 1024), report.peak_mb,
                  verdict(under(slowest, pass_goal_ms) && under(report.peak_mb, memory_goal_mb)));
    } else {
      std::printf("%-22s failed (status %d) %s\n", body.name, status, verdict(false));
    }
    std::fflush(stdout);
  }
  return bench_exit();
}
