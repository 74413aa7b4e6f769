// A 1 MB task body (paragraphs, lists, code, tables) in a virtualised
// Markdown view at width 660, beside a 20 KB body: parse time, the first
// layout (the first build, then the heights and the first virtual build)
// and a later scroll pass (build, layout and paint; the median of many, the
// two bodies taking turns, as the machine is shared). Goals: a scroll pass
// under 1 ms and within 1.5x of the 20 KB body's; the first layout within
// 25x of the parse time.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "driver.h"
#include "markdown/markdown.h"
#include "markdown_view/markdown_view.h"
#include "ui/panel.h"
#include "ui/scroll.h"
#include "varnel/app.h"
#include "varnel/reader.h"
#include "varnel/reader_document.h"
#include "verdict.h"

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

// A document in a scroll view of its own driver, scrolled one step per call.
class Scrolled {
 public:
  virtual ~Scrolled() = default;

  // A scroll that moves on by a few lines each pass, down and back up over
  // 3,000 pixels around the middle, which both bodies have room for.
  void step(int i) {
    const double by = (i / 25) % 2 == 0 ? 120 : -120;
    const double from = s->scroll_y;
    s->scroll_y = s->target_y = s->scroll_y + by;
    const auto start = Clock::now();
    pass();
    d.paint();
    times.push_back(ms_since(start));
    s = ui::context_scroll_session(&d.ctx, d.id({"scroll"}));
    if (s->scroll_y != from) ++moved;
  }
  double scroll_ms() const { return median_of(times); }
  // Every pass moved the view: else its time measured no scroll.
  bool scrolled() const { return !times.empty() && moved == int64_t(times.size()); }

 protected:
  Scrolled() : d(ui::Rect{0, 700, 0, 900}) {}
  // After the first passes: from the middle on, with the placement settled.
  void to_middle() {
    s = ui::context_scroll_session(&d.ctx, d.id({"scroll"}));
    s->scroll_y = s->target_y = double(s->content_height) / 2;
    pass();
    pass();
  }
  virtual void pass() = 0;
  ui::Scroll_View* scroll_make(ui::Element* root) {
    return ui::scroll_view_make(root, "scroll", {ui::Scroll_Axis::Vertical}, ui::Scroll_Bar_Policy::Overlay, 100000);
  }

  ui_test::Driver d;
  ui::Scroll_Session* s = nullptr;
  std::vector<double> times;
  int64_t moved = 0;
};

// The body in the Markdown view alone: parsed and laid out first.
class Shown : public Scrolled {
 public:
  explicit Shown(const std::string& body) {
    auto start = Clock::now();
    doc = markdown::parse(body);
    parse_ms = ms_since(start);
    blocks = int64_t(doc.blocks.size());
    markdown_view::cache_init(&cache);
    start = Clock::now();
    pass();  // everything built once
    build_all_ms = ms_since(start);
    pass();  // the heights, then only what shows
    first_ms = ms_since(start);
    to_middle();
  }
  ~Shown() override {
    markdown_view::cache_destroy(&cache);
    markdown::destroy(doc);
  }

  double parse_ms = 0, first_ms = 0, build_all_ms = 0;
  int64_t blocks = 0;

 private:
  void pass() override {
    d.pass([&](ui::Element* root) {
      ui::Scroll_View* scroll = scroll_make(root);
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
  }

  markdown::Document doc;
  markdown_view::Cache cache;
};

// The same body as a task in the reader, as the preview shows it: each pass
// finds its parse again (the text compared), makes the title and properties
// and builds the body near the viewport.
class Read : public Scrolled {
 public:
  explicit Read(const std::string& body) {
    task.path = "/bench/docs/tasks/0001-long.md";
    task.name = "0001-long.md";
    task.fields.id = 1;
    task.fields.title = "A long task";
    task.fields.status = "ready";
    task.text = "---\n{id: 1}\n---\n" + body;
    task.body = int64_t(task.text.size() - body.size());
    for (int i = 0; i < 3; ++i) pass();
    to_middle();
  }
  ~Read() override { varnel::app_teardown(app); }

 private:
  void pass() override {
    d.pass([&](ui::Element* root) {
      ui::Scroll_View* scroll = scroll_make(root);
      ui::Panel* content = ui::panel_make(&scroll->element, "content", false, ui::Spacing_Size::None, ui::Spacing_Size::XL);
      content->element.flags.set(ui::Element_Flag::H_Fill);
      const std::string_view body = std::string_view(task.text).substr(size_t(task.body));
      // The task stays as it is for the whole run, as a task of one snapshot does.
      const markdown::Document* doc = varnel::markdown_document(app.reader, task.path, body, "", 1);
      const std::vector<varnel::Reader_Property> rows = varnel::task_properties(task, &app);
      varnel::build_reader(&content->element, app, app.reader, doc, task.path, task.fields.title, rows, scroll,
                           task.fields.title, "1");
    });
  }

  varnel::App_State app;
  varnel::Task task;
};

// The pair scrolls with its two bodies taking turns, so that a busy machine
// slows both alike; each figure is the median of its passes.
void scroll_both(Scrolled& big, Scrolled& small) {
  for (int i = 0; i < 400; ++i) {
    big.step(i);
    small.step(i);
  }
}

}  // namespace

int main() {
  {
    Shown big(body_of(1u << 20));
    Shown small(body_of(20u << 10));
    scroll_both(big, small);
    const double big_ms = big.scroll_ms(), small_ms = small.scroll_ms();
    for (const auto& [name, f, ms] : {std::tuple{"1 MB", &big, big_ms}, std::tuple{"20 KB", &small, small_ms}})
      std::printf("%-6s blocks %7lld  parse %8.2f ms  first layout %8.2f ms (full build %8.2f)  scroll pass %6.3f ms\n",
                  name, static_cast<long long>(f->blocks), f->parse_ms, f->first_ms, f->build_all_ms, ms);
    const bool scrolled = big.scrolled() && small.scrolled();
    if (!scrolled) std::printf("the views did not move on every pass: the scroll passes measured no scroll\n");
    const double against_small = ratio_of(big_ms, small_ms), layout_parse = ratio_of(big.first_ms, big.parse_ms);
    std::printf("goal: scroll pass under 1 ms: %.3f ms %s\n", big_ms, verdict(scrolled && under(big_ms, 1.0)));
    std::printf("goal: scroll pass within 1.5x of the 20 KB body's: %.2fx %s\n", against_small,
                verdict(scrolled && at_most(against_small, 1.5)));
    std::printf("goal: first layout within 25x of the parse: %.1fx %s\n", layout_parse,
                verdict(big.blocks > 0 && at_most(layout_parse, 25)));
  }
  Read big(body_of(1u << 20));
  Read small(body_of(20u << 10));
  scroll_both(big, small);
  const double big_ms = big.scroll_ms(), small_ms = small.scroll_ms();
  std::printf("in the reader: scroll pass 1 MB %.3f ms, 20 KB %.3f ms (%.2fx)%s\n", big_ms, small_ms,
              ratio_of(big_ms, small_ms), big.scrolled() && small.scrolled() ? "" : "; the views did not move on every pass");
  return 0;
}
