// Rich-text layout over the text blocks of a 1 MiB Markdown body (the task
// bodies of the Markdown benchmark, repeated) at two widths: once cold, with
// an empty cache, then in a warm pass where every lookup hits. The goal: a
// warm pass (the median of several) costs at most 5 % of the cold layout.
//
// Then one paragraph of each hostile kind at 1 MB (a line of words, one long
// word, a letter with half a million marks, tens of thousands of links or
// chips), each laid out in a process of its own so that its peak resident
// memory is its own. The goal: each under 300 ms and 300 MB.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "markdown/markdown.h"
#include "renderer/embedded_fonts.h"
#include "renderer/renderer.h"
#include "renderer/shaping.h"
#include "ui/context.h"
#include "ui/rich_text.h"
#include "verdict.h"

namespace {

std::string one_mebibyte_body() {
  std::string corpus;
  for (const auto& e : std::filesystem::directory_iterator(RICH_TEXT_BENCH_BODIES)) {
    std::ifstream in(e.path(), std::ios::binary);
    corpus.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    corpus += "\n";
  }
  std::string body;
  while (body.size() < (1u << 20)) body += corpus;
  return body;
}

// The text-bearing blocks, each made unique (the body repeats its bodies, and
// a repeated block would hit the cache in the cold pass).
std::vector<ui::Rich_Text> text_blocks(const markdown::Document& doc, std::vector<std::string>* texts) {
  std::vector<ui::Rich_Text> out;
  for (int64_t i = 0; i < int64_t(doc.blocks.size()); ++i) {
    ui::Rich_Text rich;
    switch (doc.blocks[size_t(i)].kind) {
      case markdown::Block_Kind::Heading: rich.block = ui::Text_Style::Heading; break;
      case markdown::Block_Kind::Paragraph:
      case markdown::Block_Kind::Table_Cell: rich.block = ui::Text_Style::Body; break;
      case markdown::Block_Kind::Code: rich.block = ui::Text_Style::Code; break;
      default: continue;
    }
    texts->push_back(std::string(markdown::block_text(doc, i)) + " " + std::to_string(i));
    out.push_back(rich);
  }
  for (size_t i = 0; i < out.size(); ++i) out[i].text = (*texts)[i];
  return out;
}

// One pass over the blocks at both widths; `laid_out` is cleared when it
// made no height, a pass that measured nothing.
double pass_ms(ui::Context* ctx, const std::vector<ui::Rich_Text>& blocks, ui::Rich_Layout_Cache* cache,
               bool* laid_out) {
  ui::context_begin_frame(ctx, ui::Rect{0, 1280, 0, 800}, {}, 0);
  const auto start = std::chrono::steady_clock::now();
  int64_t height = 0;
  for (int64_t width : {640, 320})
    for (const ui::Rich_Text& rich : blocks) height += ui::rich_text_layout_for(ctx, rich, width, cache)->height;
  const auto end = std::chrono::steady_clock::now();
  if (height <= 0) *laid_out = false;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// ---- Hostile paragraphs ----

struct Hostile {
  const char* name;
  std::string text;
  std::vector<ui::Rich_Span> spans;
  int64_t width = 640;
};

constexpr size_t hostile_bytes = 1000000;

// Spans over every word: links numbered from 1, or chips.
std::vector<ui::Rich_Span> word_spans(const std::string& text, bool links) {
  std::vector<ui::Rich_Span> spans;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    ui::Rich_Style s;
    if (links) {
      s.link = int64_t(spans.size()) + 1;
      s.ink = ui::Rich_Ink::Link;
    } else {
      s.chip = true;
      s.face = ui::Rich_Face::Code;
    }
    spans.push_back({int64_t(at), int64_t(end), s});
    at = end + 1;
  }
  return spans;
}

std::vector<Hostile> hostile_paragraphs() {
  // Appends pieces until the text has its size.
  auto fill = [](auto append) {
    std::string text;
    for (int i = 0; text.size() < hostile_bytes; ++i) append(text, i);
    return text;
  };
  auto numbered = [](const char* word) {
    return [word](std::string& text, int i) {
      text += word;
      text += std::to_string(i % 100000);
      text += ' ';
    };
  };
  std::vector<Hostile> out;
  const std::string words = fill(numbered("word"));
  out.push_back({"one line of words", words, {}});
  out.push_back({"the same unwrapped", words, {}, 0});
  out.push_back({"one long word", std::string(hostile_bytes, 'x'), {}});
  std::string marks = "a";
  while (marks.size() < hostile_bytes) marks += "\xcc\x81";
  out.push_back({"a letter with 500,000 marks", marks, {}});
  out.push_back({"letters with 50 marks each", fill([](std::string& text, int) {
                   text += 'a';
                   for (int k = 0; k < 50; ++k) text += "\xcc\x81";
                   text += ' ';
                 }),
                 {}});
  const std::string linked = fill(numbered("l"));
  out.push_back({"a link per word", linked, word_spans(linked, true)});
  out.push_back({"a chip per word", linked, word_spans(linked, false)});
  std::string lines = linked;
  for (size_t at = 0; at < lines.size(); at += 64) lines[at] = '\n';  // hard lines of a code block
  out.push_back({"a chip per word, short lines", lines, word_spans(lines, false)});
  return out;
}

// Lays the paragraph out in a child process, which prints its time, its
// shaping, the child's peak resident memory and the verdict; a child that
// gave no figures is a miss too.
void hostile_run(const Hostile& h) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) {
    std::printf("  %-28s could not start a process %s\n", h.name, verdict(false));
    return;
  }
  if (pid == 0) {
    renderer::Context r;
    if (!renderer::context_init(&r, renderer::embedded_font_options())) _exit(2);
    ui::Context ctx;
    ui::context_init(&ctx, &r);
    ui::context_begin_frame(&ctx, ui::Rect{0, 1280, 0, 800}, {}, 0);
    ui::Rich_Text rich;
    rich.text = h.text;
    rich.spans = h.spans;
    rich.block = ui::Text_Style::Body;
    const auto start = std::chrono::steady_clock::now();
    ui::Rich_Layout layout;
    ui::rich_text_layout(&ctx, rich, h.width, &layout);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peak_mb = double(usage.ru_maxrss) / 1024;
    std::printf("  %-28s %8.1f ms  %6.1f MB peak  %7zu lines  %6lld shapings, largest %lld bytes %s\n", h.name, ms,
                peak_mb, layout.lines.size(), static_cast<long long>(r.shaping.calls),
                static_cast<long long>(r.shaping.largest), verdict(ms < 300 && peak_mb < 300));
    std::fflush(stdout);
    _exit(bench_exit());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  // The child printed MISSED itself; one that ended otherwise printed nothing.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1) ++goals_missed();
  else std::printf("  %-28s failed (status %d) %s\n", h.name, status, verdict(false));
}

}  // namespace

// An argument picks the hostile paragraphs whose names contain it and skips
// the rest, the Markdown body included.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  renderer::Context r;
  if (!renderer::context_init(&r, renderer::embedded_font_options())) {
    std::fprintf(stderr, "rich_text_bench: the fonts could not be loaded\n");
    return 1;
  }
  if (!only.empty()) {
    renderer::context_destroy(&r);
    for (const Hostile& h : hostile_paragraphs())
      if (std::string(h.name).find(only) != std::string::npos) hostile_run(h);
    return bench_exit();
  }
  ui::Context ctx;
  ui::context_init(&ctx, &r);
  const std::string body = one_mebibyte_body();
  markdown::Document doc = markdown::parse(body);
  std::vector<std::string> texts;
  const std::vector<ui::Rich_Text> blocks = text_blocks(doc, &texts);
  int64_t bytes = 0;
  for (const ui::Rich_Text& rich : blocks) bytes += int64_t(rich.text.size());

  ui::Rich_Layout_Cache cache;
  cache.limit = 4096;  // the Markdown view's
  bool laid_out = !blocks.empty();
  const double cold = pass_ms(&ctx, blocks, &cache, &laid_out);
  std::vector<double> warm_passes;
  for (int i = 0; i < 5; ++i) warm_passes.push_back(pass_ms(&ctx, blocks, &cache, &laid_out));
  const double warm = median_of(warm_passes);
  const double share = ratio_of(warm, cold);
  const bool met = laid_out && at_most(share, 0.05);
  const double mb = double(bytes) * 2 / 1e6;  // laid out at two widths
  std::printf("rich text layout: %zu blocks, %.2f MB of block text, widths 640 and 320\n", blocks.size(),
              double(bytes) / 1e6);
  std::printf("  cold   %8.2f ms  %7.2f MB/s\n", cold, mb / (cold / 1e3));
  if (!laid_out) std::printf("  nothing was laid out\n");
  std::printf("  warm   %8.3f ms per pass, median of %zu (%.2f %% of cold; goal at most 5 %%) %s\n", warm,
              warm_passes.size(), share * 100, verdict(met));

  ui::rich_layout_cache_destroy(&cache);
  markdown::destroy(doc);
  ui::context_destroy(&ctx);
  renderer::context_destroy(&r);

  std::printf("hostile paragraphs of 1 MB, laid out cold at width 640 (goal: each under 300 ms and 300 MB)\n");
  for (const Hostile& h : hostile_paragraphs()) hostile_run(h);
  return bench_exit();
}
