// Rasterises a page of body text (40 lines of 15 px Sans in a 900 x 760
// window) at scales 1 and 2 on 0 and 4 rendering threads, and prints:
//   cold   the first frame of a new renderer: every glyph and run mask made;
//   fresh  a full raster of text never drawn before, with the fonts warm;
//   cached a full raster of text drawn the frame before.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "renderer/embedded_fonts.h"
#include "renderer/renderer.h"
#include "renderer/surface.h"

namespace {

using namespace renderer;

constexpr int64_t width = 900, height = 760;
constexpr int line_count = 40;
constexpr float body_size = 15;

const char* const words[] = {"the",    "task",  "file",    "agent",  "writes", "board",  "status", "moves",
                             "when",   "a",     "project", "folder", "holds",  "notes",  "about",  "every",
                             "change", "saved", "back",    "without", "losing", "bytes", "review", "links"};

// Line `i` of page `page`: the same words in an order of its own, so that a
// new page shares glyphs with the last one but no run.
std::string line_text(int page, int i) {
  std::string s;
  const int n = int(std::size(words));
  for (int w = 0; s.size() < 100; ++w) {
    if (!s.empty()) s += ' ';
    s += words[(i * 7 + w * 5 + page * 11 + (w * page) % 3) % n];
  }
  return s;
}

void paint(Context* ctx, Frame& f, int page) {
  Command back;
  back.kind = Command_Kind::Solid_Rect;
  back.width = width, back.height = height;
  back.primary_color = 0xfffbfaf7;
  prepared_append(&f, back);
  const Font_Choice font = font_for(ctx, Face::Sans, body_size);
  for (int i = 0; i < line_count; ++i) {
    const std::string text = line_text(page, i);
    Command c;
    c.kind = Command_Kind::Glyph_Run;
    c.x = 24, c.y = 16 + i * 18 + font.font->ascent;
    const Text_Size m = text_size(ctx, Face::Sans, text, body_size);
    c.width = std::max<int64_t>(1, m.width), c.height = m.height;
    c.text = text;
    c.font_asset_id = int64_t(Face::Sans) + 1;
    c.font_size = font.font->size;
    c.primary_color = 0xff202020;
    prepared_append(&f, c);
  }
}

struct Figures {
  double cold = 1e300, fresh = 1e300, cached = 1e300;
};

double full_raster(Context& ctx, Frame& frame, Surface* surface, int page) {
  begin(&ctx, &frame, surface);
  paint(&ctx, frame, page);
  ctx.damage.valid = false;  // forced full composition
  ctx.target_hash = 0;
  end(&ctx, &frame);
  return double(ctx.last_stats.compose_ns) / 1e6;
}

Figures measure(float scale, int threads) {
  Figures best;
  for (int round = 0; round < 10; ++round) {
    Context ctx;
    Renderer_Options options = embedded_font_options();
    options.thread_count = threads;
    if (!context_init(&ctx, options)) {
      std::fprintf(stderr, "text_bench: the fonts did not load\n");
      std::exit(1);
    }
    set_scale(&ctx, scale);
    std::unique_ptr<Surface> surface = surface_create(int64_t(width * scale), int64_t(height * scale));
    Frame frame;
    const int base = round * 10;
    best.cold = std::min(best.cold, full_raster(ctx, frame, surface.get(), base));
    for (int page = 1; page < 4; ++page) {
      best.fresh = std::min(best.fresh, full_raster(ctx, frame, surface.get(), base + page));
      best.cached = std::min(best.cached, full_raster(ctx, frame, surface.get(), base + page));
    }
    frame_destroy(&frame);
    context_destroy(&ctx);
  }
  return best;
}

}  // namespace

int main() {
  std::printf("text_bench: %d lines of %.0f px Sans in %lldx%lld logical, full rasters, best of 10\n", line_count,
              double(body_size), static_cast<long long>(width), static_cast<long long>(height));
  std::printf("%-7s %-8s %9s %9s %9s\n", "scale", "threads", "cold", "fresh", "cached");
  for (float scale : {1.0f, 2.0f}) {
    for (int threads : {0, 4}) {
      const Figures f = measure(scale, threads);
      std::printf("%-7.0f %-8d %7.2fms %7.2fms %7.2fms\n", double(scale), threads, f.cold, f.fresh, f.cached);
    }
  }
  return 0;
}
