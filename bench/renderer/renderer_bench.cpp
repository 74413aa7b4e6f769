// Replays a scrolling list of cards with text and shadows at 1280 x 760 and
// scales 2 and 1, and prints per frame the cost of a full raster and of the
// partial (damage-tracked) raster on 0 and 4 rendering threads, side by side,
// each the median of repeated runs.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "renderer/embedded_fonts.h"
#include "renderer/renderer.h"
#include "verdict.h"

namespace {

using namespace renderer;

// Sizes are in logical pixels; the surface is width and height times the scale, so 2560 x 1520
// device pixels at scale 2 and 1280 x 760 at scale 1.
constexpr int64_t width = 1280, height = 760;
// Global because paint and Target both read it; main sets it before each call of bench_at_scale,
// so it must not change while a sequence runs.
float scale = 2;  // of the run in progress
// The list's edges, which paint multiplies by the scale for the scroll region: at scale 2 they
// become 520, 192, 2520 and 1480.
constexpr int64_t view_l = 260, view_t = 96, view_r = 1260, view_b = 740;  // the list
// A card is row_h - 12 = 64 pixels high, and the 12 left over is the gap; the steps scroll by
// multiples of this and the thumb position divides by 60 rows of it.
constexpr int64_t row_h = 76;                                                // one card and its gap

// Eight titles, picked as i % 8, so card 8 repeats card 0's title.
const char* const titles[] = {
    "Write the task file back without losing a byte", "Tile damage for the board view",
    "Shadows under cards and popovers",                "Scroll the list by whole pixels",
    "Caret stops for mixed scripts",                   "Reload when an agent changes a file",
    "Home view statistics",                            "Timeline bars per project and area",
};
// Picked as i % 4 for each card's status pill.
const char* const statuses[] = {"ready", "in-progress", "proposed", "done"};

// Holds what changes between frames: the loop sets scroll and hovered before each paint, and fonts
// must point at a live context first, since text measures with it.
struct Scene {
  Context* fonts = nullptr;
  int64_t scroll = 0;
  int hovered = -1;
  std::vector<std::string> numbers;

  // Sixty card numbers, one per card, formatted from 120 as "0120" to "0179".
  Scene() {
    for (int i = 0; i < 60; ++i) {
      char text[16];
      std::snprintf(text, sizeof text, "%04d", 120 + i);
      numbers.emplace_back(text);
    }
  }

  // Takes edges and stores the clip as origin and size: the list's 260, 96, 1260, 740 becomes a
  // 1000 x 644 clip.
  void clip(Frame& f, int64_t l, int64_t t, int64_t r, int64_t b) {
    f.clip_x = l, f.clip_y = t, f.clip_w = r - l, f.clip_h = b - t;
  }

  // Appends a single shape command in logical pixels; radius 0 gives square corners.
  void box(Frame& f, Command_Kind kind, int64_t x, int64_t y, int64_t w, int64_t h, uint32_t color, int64_t radius = 0) {
    Command c;
    c.kind = kind;
    c.x = x, c.y = y, c.width = w, c.height = h;
    c.radius = radius;
    c.primary_color = color;
    prepared_append(&f, c);
  }

  // The command's y is the baseline, the top plus the font's ascent, and its width is kept at
  // least 1 so that text measuring zero still has a box; the asset id is the face's value plus
  // one.
  void text(Frame& f, int64_t x, int64_t top, std::string_view s, Face face, float size, uint32_t color) {
    const Text_Size m = text_size(fonts, face, s, size);
    const Font_Choice font = font_for(fonts, face, size);
    Command c;
    c.kind = Command_Kind::Glyph_Run;
    c.x = x, c.y = top + font.font->ascent;
    c.width = std::max<int64_t>(1, m.width), c.height = m.height;
    c.text = s;
    c.font_asset_id = int64_t(face) + 1;
    c.font_size = font.font->size;
    c.primary_color = color;
    prepared_append(&f, c);
  }

  // Records the whole window; `move` asks to move the list's pixels by that
  // many logical pixels (content up when positive).
  void paint(Frame& f, int64_t move) {
    // The whole window's background goes first so that each later command draws over it.
    box(f, Command_Kind::Solid_Rect, 0, 0, width, height, 0xfff3f1ec);
    // Title strip and sidebar.
    box(f, Command_Kind::Solid_Rect, 0, 0, width, 48, 0xffe6e2d8);
    text(f, 16, 14, "Varnel", Face::Sans_Bold, 16, 0xff202020);
    text(f, 120, 15, "List  Board  Plan  Home  Timeline", Face::Sans, 14, 0xff505050);
    box(f, Command_Kind::Solid_Rect, 0, 48, 240, height - 48, 0xffebe8e0);
    for (int i = 0; i < 12; ++i) text(f, 20, 70 + i * 30, titles[i % 8], Face::Caption, 13, 0xff404040);
    box(f, Command_Kind::Linear_Gradient, 240, 48, 8, height - 48, 0x20000000);
    text(f, view_l, 62, "Open tasks", Face::Heading, 20, 0xff202020);
    // A nonzero move reports a pixel shift of the list region in device pixels, rounded: 76
    // logical pixels at scale 2 give dy = -152, and 24 at scale 1 give -24.
    if (move != 0) {
      Scroll_Move& m = f.scroll;
      m.active = true;
      m.region = {int64_t(view_l * scale), int64_t(view_t * scale), int64_t(view_r * scale), int64_t(view_b * scale)};
      m.dy = -int64_t(std::lround(double(move) * scale));
    }
    box(f, Command_Kind::Solid_Rect, view_l, view_t, view_r - view_l, view_b - view_t, 0xfff8f7f4);
    clip(f, view_l, view_t, view_r, view_b);
    for (int i = 0; i < 60; ++i) {
      // Card i sits at view_t + 8 + i * 76 - scroll, so card 0 is at 104 before scrolling; cards
      // more than 40 pixels outside the list are skipped, which bounds the commands per frame.
      const int64_t y = view_t + 8 + i * row_h - scroll;
      if (y + row_h < view_t - 40 || y > view_b + 40) continue;
      const int64_t x = view_l + 12, w = view_r - view_l - 40, h = row_h - 12;
      Command s;
      s.kind = Command_Kind::Shadow;
      s.x = x, s.y = y, s.width = w, s.height = h;
      s.radius = 8;
      s.line_width = 6, s.y2 = 2, s.primary_color = 0x30000000;
      s.font_size = 18, s.x2 = 6, s.secondary_color = 0x18000000;
      s.closed = true;
      prepared_append(&f, s);
      // Only the hovered card changes colour, so a hover step alters one card's pixels and nothing
      // else.
      box(f, Command_Kind::Rounded_Rect, x, y, w, h, i == hovered ? 0xffeef4ff : 0xffffffff, 8);
      text(f, x + 16, y + 10, numbers[size_t(i)], Face::Mono, 14, 0xff808080);
      text(f, x + 70, y + 9, titles[i % 8], Face::Sans_Bold, 16, 0xff1a1a1a);
      text(f, x + 70, y + 36, "Created 2026-12-04 \xc2\xb7 renderer", Face::Caption, 13, 0xff707070);
      box(f, Command_Kind::Rounded_Rect, x + w - 120, y + 20, 100, 24, 0xffe0ecd8, 12);
      text(f, x + w - 108, y + 24, statuses[i % 4], Face::Caption, 13, 0xff305020);
    }
    // Scroll bar: stays in place, reported so that it is not moved along.
    clip(f, view_l, view_t, view_r, view_b);
    // Track and thumb: the thumb's top is scroll * 644 / 4560, so after one row (scroll 76)
    // integer division puts it 10 pixels down.
    box(f, Command_Kind::Solid_Rect, view_r - 10, view_t, 10, view_b - view_t, 0xffe8e6e0);
    box(f, Command_Kind::Rounded_Rect, view_r - 9, view_t + scroll * (view_b - view_t) / (60 * row_h), 8, 60, 0xffa8a49c, 4);
    scroll_dirty_add(&f, view_r - 10, view_r, view_t, view_b);
    // Restores the whole-window clip after the list and scroll bar have been recorded.
    clip(f, 0, 0, width, height);
  }
};

// One renderer context with its own surface and a frame reused across a sequence's frames.
struct Target {
  Context ctx;
  std::unique_ptr<Surface> surface;
  Frame frame;

  // The fallback face is added only when its file was read; a context that fails to load the fonts
  // ends the program with status 1. The scale is set before the surface is sized from it.
  Target(int threads, const std::vector<uint8_t>& fallback) {
    Renderer_Options options = embedded_font_options();
    if (!fallback.empty()) options.fallbacks.push_back(fallback);
    options.thread_count = threads;
    if (!context_init(&ctx, options)) {
      std::fprintf(stderr, "renderer_bench: the fonts did not load\n");
      std::exit(1);
    }
    set_scale(&ctx, scale);
    surface = surface_create(int64_t(width * scale), int64_t(height * scale));
  }
};

// hover is the index of the highlighted card, or -1 for none.
struct Step {
  const char* name;
  int64_t scroll_by;  // logical pixels, content up
  int hover;
};

// The stats report nanoseconds; the tables print milliseconds.
double ms(int64_t ns) { return double(ns) / 1e6; }

}  // namespace

void bench_at_scale(const std::vector<uint8_t>& fallback) {
  // scroll_by adds up over the sequence: after the scroll steps the offset is 76, 152, 176, 184,
  // then 108 after scrolling up, then 260.
  const std::vector<Step> steps = {
      {"first frame", 0, -1},       {"unchanged", 0, -1},        {"hover a card", 0, 3},
      {"unchanged", 0, 3},          {"scroll one row", row_h, 3}, {"scroll one row", row_h, 3},
      {"scroll 24 px", 24, 3},      {"scroll 8 px", 8, 3},       {"scroll up a row", -row_h, 3},
      {"hover moves", 0, 5},        {"scroll 2 rows", 2 * row_h, 5},
  };
  constexpr int repeats = 15;
  // The cores this process may run on: under `taskset` fewer than the
  // machine has, and the threads' gain is bounded by these.
  cpu_set_t allowed;
  // Counts the CPUs in the affinity mask; if that call fails, the hardware's thread count is used
  // instead.
  const unsigned cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? unsigned(CPU_COUNT(&allowed))
                                                                             : std::thread::hardware_concurrency();
  std::printf("renderer_bench: %lldx%lld logical at scale %.0f (%lldx%lld device pixels), %zu frames, median of %d, %u cores\n",
              static_cast<long long>(width), static_cast<long long>(height), double(scale),
              static_cast<long long>(width * scale), static_cast<long long>(height * scale), steps.size(), repeats, cores);
  // Index 0 of full and partial is 0 threads and index 1 is 4 threads; the counts come from the
  // 0-thread partial runs, and the tile count is the largest seen in any run.
  struct Row {
    std::vector<double> full[2], partial[2], plan;  // one time per repeat
    int64_t dirty = 0, tiles = 0, regions = 0, calls = 0, commands = 0;
    bool moved = false;
    Full_Raster_Reason reason = Full_Raster_Reason::None;
    Renderer_Result result = Renderer_Result::Success;
  };
  std::vector<Row> rows(steps.size());
  // Each sequence runs on a renderer of its own, as the window's would, so
  // that no other surface evicts its pixels from the caches between frames.
  for (int r = 0; r < repeats; ++r) {
    // k = 0 runs on 0 rendering threads and k = 1 on 4; within each repeat the partial sequence
    // runs before the full one.
    for (int k = 0; k < 2; ++k) {
      for (bool full : {false, true}) {
        Target t(k == 0 ? 0 : 4, fallback);
        Scene scene;
        scene.fonts = &t.ctx;
        for (size_t i = 0; i < steps.size(); ++i) {
          scene.scroll += steps[i].scroll_by;
          scene.hovered = steps[i].hover;
          begin(&t.ctx, &t.frame, t.surface.get());
          // When the previous frame ended as Invalid_Replay, no scroll move is reported, so this
          // frame is composed without shifting pixels.
          scene.paint(t.frame, t.ctx.last_stats.result == Renderer_Result::Invalid_Replay ? 0 : steps[i].scroll_by);
          if (full) {
            t.ctx.damage.valid = false;  // forced full composition
            t.ctx.target_hash = 0;
          }
          end(&t.ctx, &t.frame);
          Row& row = rows[i];
          const Stats& s = t.ctx.last_stats;
          (full ? row.full[k] : row.partial[k]).push_back(ms(s.compose_ns));
          if (full) {
            row.tiles = std::max(row.tiles, s.tile_count);
          } else if (k == 0) {
            row.plan.push_back(ms(s.damage_ns));
            row.dirty = s.dirty_tiles, row.tiles = std::max(row.tiles, s.tile_count);
            row.regions = s.regions, row.calls = s.program_commands, row.reason = s.full_raster_reason;
            row.result = s.result;
            row.moved = t.frame.scroll.active;
            row.commands = int64_t(t.frame.prepared.commands.size());
          }
        }
      }
    }
  }
  struct Median {
    double full[2], partial[2], plan;
  };
  std::vector<Median> medians;
  for (const Row& r : rows)
    medians.push_back({{median_of(r.full[0]), median_of(r.full[1])},
                       {median_of(r.partial[0]), median_of(r.partial[1])},
                       median_of(r.plan)});
  std::printf("%-17s %8s %9s %7s %8s %9s %7s %8s %6s %7s %6s %7s %6s  %s\n", "frame", "full/0", "partial/0", "ratio/0",
              "full/4", "partial/4", "ratio/4", "planning", "tiles", "share", "rgns", "replays", "moved", "result");
  // Partial against full time over the frames that were drawn by regions.
  double ratio_sum[2] = {0, 0};
  int ratio_frames = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Row& r = rows[i];
    const Median& m = medians[i];
    // The share of tiles rasterised: 30 dirty tiles out of 120 give 25 percent.
    const double share = 100.0 * ratio_of(double(r.dirty), double(r.tiles));
    const double ratio0 = ratio_of(m.partial[0], m.full[0]), ratio4 = ratio_of(m.partial[1], m.full[1]);
    // Only frames drawn by regions, with no full-raster reason, enter the mean ratio, so frames
    // that fell back to a full raster do not lower it.
    if (r.result == Renderer_Result::Success && r.reason == Full_Raster_Reason::None) {
      ratio_sum[0] += ratio0, ratio_sum[1] += ratio4;
      ++ratio_frames;
    }
    std::printf("%-17s %6.2fms %7.2fms %7.2f %6.2fms %7.2fms %7.2f %6.2fms %6lld %6.1f%% %6lld %7lld %6s  %s%s%s\n",
                steps[i].name, m.full[0], m.partial[0], ratio0, m.full[1], m.partial[1], ratio4, m.plan,
                static_cast<long long>(r.dirty), share,
                static_cast<long long>(r.regions), static_cast<long long>(r.calls), r.moved ? "yes" : "no",
                renderer_result_name(r.result), r.reason != Full_Raster_Reason::None ? ", full: " : "",
                r.reason != Full_Raster_Reason::None ? full_raster_reason_name(r.reason) : "");
  }
  // The first frame also fills the mask, shadow and font caches; the steady
  // figure leaves it out.
  double full0 = 0, full4 = 0;
  // Starts at index 1, so the sum covers the 10 frames after the first and is divided by
  // rows.size() - 1.
  for (size_t i = 1; i < medians.size(); ++i) full0 += medians[i].full[0], full4 += medians[i].full[1];
  // Index 4 is the first "scroll one row" step, the one the 25 percent goal is checked on.
  const Row& row_step = rows[4];
  std::printf("commands per frame: %lld; tiles: %lld\n", static_cast<long long>(rows[0].commands),
              static_cast<long long>(rows[0].tiles));
  std::printf("unchanged frame: %lld replayed commands (%s)\n", static_cast<long long>(rows[1].calls),
              renderer_result_name(rows[1].result));
  // A step that rasterised no tile drew no scroll at all.
  const double step_share = 100.0 * ratio_of(double(row_step.dirty), double(row_step.tiles));
  std::printf("one-row scroll step: %.1f%% of the tiles rasterised (goal: under 25%%) %s\n", step_share,
              verdict(row_step.result == Renderer_Result::Success && row_step.dirty > 0 && under(step_share, 25)));
  std::printf("full raster after the first frame: %.2f ms on 0 threads, %.2f ms on 4 threads: %.2fx on %u cores\n",
              full0 / double(rows.size() - 1), full4 / double(rows.size() - 1), ratio_of(full0, full4), cores);
  std::printf("first frame: %.2f ms on 0 threads, %.2f ms on 4 threads: %.2fx\n", medians[0].full[0],
              medians[0].full[1], ratio_of(medians[0].full[0], medians[0].full[1]));
  // Mean of the per-frame ratios; the verdict also needs at least one such frame, since otherwise
  // there is nothing to average.
  const double r0 = ratio_of(ratio_sum[0], ratio_frames), r4 = ratio_of(ratio_sum[1], ratio_frames);
  std::printf("partial frame against a full raster of the same frame, mean of %d frames: %.2f on 0 threads, "
              "%.2f on 4 threads (goal: at most 0.60) %s\n\n",
              ratio_frames, r0, r4, verdict(ratio_frames > 0 && at_most(r0, 0.6) && at_most(r4, 0.6)));
}

int main() {
  std::vector<uint8_t> fallback;
  {
    // If the file is absent, the stream reads nothing, fallback stays empty and Target adds no
    // fallback face.
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    fallback.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Runs at scale 2 and then at scale 1, setting the global scale first because paint and Target
  // read it.
  for (float s : {2.0f, 1.0f}) {
    scale = s;
    bench_at_scale(fallback);
  }
  return bench_exit();
}
