// Rich-text layout over the text blocks of a 1 MiB Markdown body (the task
// bodies of the Markdown benchmark, repeated) at two widths: once cold, with
// an empty cache, then in a warm pass where every lookup hits. The goal: a
// warm pass (the median of several) costs at most 5 % of the cold layout.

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

}  // namespace

int main() {
  renderer::Context r;
  if (!renderer::context_init(&r, renderer::embedded_font_options())) {
    std::fprintf(stderr, "rich_text_bench: the fonts could not be loaded\n");
    return 1;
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
  return met ? 0 : 1;
}
