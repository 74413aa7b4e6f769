// A 1 MB task body (paragraphs, lists, code, tables) in a virtualised
// Markdown view at width 660, beside a 20 KB body: parse time, the first
// layout (the first build, then the heights and the first virtual build)
// and a later scroll pass (build, layout and paint; the median of many, the
// two bodies taking turns, as the machine is shared). Goals: a scroll pass
// under 1 ms and within 1.5x of the 20 KB body's; the first layout within
// 25x of the parse time.
//
// Then hostile bodies of 1 MB each (deep nesting, many blocks, wide tables,
// many tags, links or marks, one long line) and an ordinary 5 MB body, each
// shown for the first time in the reader: the time from the parse to the
// first paint of the settled view, and the peak resident memory. Each run is
// a process of its own, killed after 30 s, so that a crash or a freeze is
// reported as such and the memory figure is the body's alone. Goals: a
// hostile body under 300 ms and 300 MB, the ordinary 5 MB body under 500 ms;
// the verdict is taken from the median of the runs.
//
// `markdown_view_bench --hostile` runs the second part alone.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "driver.h"
#include "markdown/markdown.h"
#include "markdown_view/markdown_view.h"
#include "ui/panel.h"
#include "ui/scroll.h"
#include "varnel/app/app.h"
#include "varnel/views/reader/reader.h"
#include "varnel/app/reader_document.h"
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

// ---- hostile bodies, each shown for the first time in a process of its own

// What a task holds: its header's tags and its body.
struct Task_Content {
  std::vector<std::string> tags;
  std::string body;
};

constexpr size_t mb = size_t(1) << 20;

// How a class's body is made: `head`, then `piece` repeated up to the size,
// then `tail`; or a table of `columns`; or header tags; or the ordinary body.
enum class Shape : uint8_t { Repeated, Table, Tags, Ordinary };

struct Hostile_Class {
  const char* key = "";
  const char* label = "";
  Shape shape = Shape::Repeated;
  std::string_view head = {}, piece = {}, tail = {};
  size_t columns = 0;
  size_t bytes = mb;
  double goal_ms = 300;
  bool memory_goal = true;  // the 300 MB goal holds for the 1 MB bodies
};

const Hostile_Class hostile_classes[] = {
    {.key = "quotes", .label = "\"> \" nested", .piece = "> ", .tail = "deep\n"},
    // Ends in a word: a line of dashes and spaces alone would be one rule.
    {.key = "bullets", .label = "\"- \" nested", .piece = "- ", .tail = "deep\n"},
    {.key = "rows", .label = "table rows", .shape = Shape::Table, .columns = 2},
    {.key = "headings", .label = "headings", .piece = "# a\n"},
    {.key = "boxes", .label = "task boxes", .piece = "- [ ] a\n"},
    {.key = "columns", .label = "5,000 columns", .shape = Shape::Table, .columns = 5000},
    {.key = "tags", .label = "header tags", .shape = Shape::Tags},
    {.key = "links", .label = "links, one paragraph", .piece = "[a](b) "},
    {.key = "autolinks", .label = "autolinks", .piece = "<ab:c> www.a.io "},
    {.key = "line", .label = "one long line", .piece = "word "},
    {.key = "marks", .label = "combining marks", .head = "a", .piece = "\u0301"},
    {.key = "unclosed", .label = "unclosed \"[a](\"", .piece = "[a]("},
    {.key = "ordinary", .label = "ordinary", .shape = Shape::Ordinary},
    {.key = "ordinary5", .label = "ordinary", .shape = Shape::Ordinary, .bytes = 5 * mb, .goal_ms = 500,
     .memory_goal = false},
};

std::string repeat_to(std::string start, std::string_view piece, size_t bytes) {
  start.reserve(bytes + piece.size());
  while (start.size() < bytes) start += piece;
  return start;
}

Task_Content content_of(const Hostile_Class& c) {
  Task_Content content;
  switch (c.shape) {
    case Shape::Repeated:
      content.body = repeat_to(std::string(c.head), c.piece, c.bytes) + std::string(c.tail);
      break;
    case Shape::Table: {
      std::string head, rule, row;
      for (size_t i = 0; i < c.columns; ++i) {
        head += "|a";
        rule += "|-";
        row += "|b";
      }
      content.body = repeat_to(head + "|\n" + rule + "|\n", row + "|\n", c.bytes);
      break;
    }
    case Shape::Tags:
      // Each tag costs its text and the quotes and comma around it in the file.
      for (size_t used = 0; used < c.bytes; used += content.tags.back().size() + 3)
        content.tags.push_back("t" + std::to_string(content.tags.size()));
      content.body = "Body.\n";
      break;
    case Shape::Ordinary:
      content.body = body_of(c.bytes);
      break;
  }
  return content;
}

const Hostile_Class* hostile_find(std::string_view key) {
  for (const Hostile_Class& c : hostile_classes)
    if (key == c.key) return &c;
  return nullptr;
}

// The largest resident size this process has had, in MB.
double peak_resident_mb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1;
}

// In the child: the task selected for the first time, as a click in the
// list shows it; from the parse to the first paint after the passes that
// settle the view. Prints "<ms> <peak MB>".
int show_once(const Hostile_Class& c) {
  Task_Content content = content_of(c);
  ui_test::Driver d(ui::Rect{0, 700, 0, 900});
  varnel::App_State app;
  varnel::Task task;
  task.path = "/bench/docs/tasks/0001-hostile.md";
  task.name = "0001-hostile.md";
  task.fields.id = 1;
  task.fields.title = "A hostile task";
  task.fields.status = "ready";
  task.fields.tags = std::move(content.tags);
  task.text = "---\n{id: 1}\n---\n" + content.body;
  task.body = int64_t(task.text.size() - content.body.size());
  const auto build = [&](ui::Element* root) {
    ui::Scroll_View* scroll =
        ui::scroll_view_make(root, "scroll", {ui::Scroll_Axis::Vertical}, ui::Scroll_Bar_Policy::Overlay, 100000);
    ui::Panel* panel = ui::panel_make(&scroll->element, "content", false, ui::Spacing_Size::None, ui::Spacing_Size::XL);
    panel->element.flags.set(ui::Element_Flag::H_Fill);
    const std::string_view body = std::string_view(task.text).substr(size_t(task.body));
    const markdown::Document* doc = varnel::markdown_document(app.reader, task.path, body, "", 1);
    const std::vector<varnel::Reader_Property> rows = varnel::task_properties(task, &app);
    varnel::build_reader(&panel->element, app, app.reader, doc, task.path, task.fields.title, rows, scroll,
                         task.fields.title, "1");
  };
  const auto start = Clock::now();
  for (int i = 0; i < 3; ++i) d.pass(build);
  d.paint();
  const double ms = ms_since(start);
  std::printf("%.3f %.1f\n", ms, peak_resident_mb());
  std::fflush(stdout);
  varnel::app_teardown(app);
  return 0;
}

constexpr auto run_timeout = std::chrono::seconds(30);
constexpr int runs_max = 5;

struct Run_Outcome {
  bool measured = false;
  double ms = 0, peak_mb = 0;
  std::string failure;  // why nothing was measured
};

// One run of a class in a child process of this program.
Run_Outcome run_child(const std::string& self, const Hostile_Class& c) {
  Run_Outcome out;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {false, 0, 0, "no pipe"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string show = "--show", key = c.key;
  char* argv[] = {const_cast<char*>(self.c_str()), show.data(), key.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    return {false, 0, 0, "could not start"};
  }
  std::string text;
  int status = 0;
  bool timed_out = false;
  const auto deadline = Clock::now() + run_timeout;
  for (;;) {
    pollfd p{pipe_fds[0], POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buffer[256];
      const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
      if (n > 0) text.append(buffer, size_t(n));
    }
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      timed_out = true;
      break;
    }
  }
  for (char buffer[256];;) {
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, size_t(n));
  }
  close(pipe_fds[0]);
  if (timed_out) return {false, 0, 0, "killed after " + std::to_string(run_timeout.count()) + " s"};
  if (WIFSIGNALED(status)) return {false, 0, 0, std::string("crashed: ") + strsignal(WTERMSIG(status))};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {false, 0, 0, "exit code " + std::to_string(WEXITSTATUS(status))};
  if (std::sscanf(text.c_str(), "%lf %lf", &out.ms, &out.peak_mb) != 2) return {false, 0, 0, "no figures"};
  out.measured = true;
  return out;
}

void hostile_figures() {
  char self_buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", self_buffer, sizeof self_buffer - 1);
  const std::string self = n > 0 ? std::string(self_buffer, size_t(n)) : std::string();
  std::printf(
      "shown for the first time, in a process each (goal: a 1 MB body under 300 ms and 300 MB, the 5 MB "
      "body under 500 ms):\n");
  for (const Hostile_Class& c : hostile_classes) {
    std::vector<double> times, peaks;
    std::string failure;
    for (int run = 0; run < runs_max; ++run) {
      const Run_Outcome r = run_child(self, c);
      if (!r.measured) {
        failure = r.failure;
        break;
      }
      times.push_back(r.ms);
      peaks.push_back(r.peak_mb);
      // A body far over its goal is not run again: one figure says enough.
      if (r.ms > 10 * c.goal_ms) break;
    }
    const double size_mb = double(c.bytes) / double(mb);
    if (times.empty()) {
      std::printf("  %-22s %3.0f MB  %-42s %s\n", c.label, size_mb, failure.c_str(), verdict(false));
      continue;
    }
    const double ms = median_of(times), peak = median_of(peaks);
    const bool met = failure.empty() && ms < c.goal_ms && (!c.memory_goal || peak < 300);
    char runs[64];
    std::snprintf(runs, sizeof runs, "median of %zu", times.size());
    std::printf("  %-22s %3.0f MB  %9.1f ms  peak %6.0f MB  (%s%s%s)  %s\n", c.label, size_mb, ms, peak, runs,
                failure.empty() ? "" : "; then ", failure.c_str(), verdict(met));
  }
}

void ordinary_figures() {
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
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--show") {
    const Hostile_Class* c = argc > 2 ? hostile_find(argv[2]) : nullptr;
    return c ? show_once(*c) : 2;
  }
  if (first != "--hostile") {
    ordinary_figures();
    std::fflush(stdout);
  }
  hostile_figures();
  return bench_exit();
}
