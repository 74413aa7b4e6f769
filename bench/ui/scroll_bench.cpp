// A scroll view over 500 list rows, scrolled by the wheel in a 1280 x 760
// window: per frame, the share of tiles and pixels the renderer rasterises
// when the view hands it a pixel move, and when it does not; and the time of
// each frame against a full raster of the very same commands, the median of
// repeated runs.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "renderer/embedded_fonts.h"
#include "renderer/renderer.h"
#include "renderer/surface.h"
#include "ui/box.h"
#include "ui/context.h"
#include "ui/input.h"
#include "ui/paint.h"
#include "ui/scroll.h"
#include "verdict.h"

namespace {

constexpr int64_t window_w = 1280, window_h = 760;
constexpr int64_t row_count = 500, row_height = 28;
constexpr int frame_count = 180;
constexpr int repeats = 5;  // the times are the median of these runs

std::vector<std::string> row_labels() {
  static const char* titles[] = {"Watch the task folders", "Board columns by status", "Reader tables",
                                 "Skills download and install", "Timeline rows per area", "Quick open"};
  std::vector<std::string> out;
  for (int64_t i = 0; i < row_count; ++i) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04lld \xE2\x80\x94 %s", static_cast<long long>(i + 1), titles[i % 6]);
    out.emplace_back(buf);
  }
  return out;
}

// Draws the rows that meet the clip, as a list view would: a background, a
// status dot, the label and a right-aligned status word.
void paint_rows(ui::Box* box, const ui::Painter& p, ui::Context*) {
  static const std::vector<std::string> labels = row_labels();
  static const char* statuses[] = {"ready", "in-progress", "done", "proposed"};
  const ui::Theme& th = *p.theme;
  const ui::Rect b = box->element.bounds;
  int64_t first = std::max<int64_t>((p.clip.t - b.t) / row_height, 0);
  for (int64_t i = first; i < row_count; ++i) {
    int64_t top = b.t + i * row_height;
    if (top >= p.clip.b) break;
    ui::Rect row{b.l, b.r, top, top + row_height};
    ui::paint_fill(p, row, i % 2 ? th.bg_subtle : th.bg_app, 0);
    ui::paint_fill(p, ui::Rect{b.l + 12, b.l + 20, top + 10, top + 18}, th.accent_solid, 4);
    ui::paint_text_at(p, ui::Text_Style::Body, labels[size_t(i)], b.l + 32, top + 4, th.text_hi, false);
    ui::paint_text_at(p, ui::Text_Style::Caption, statuses[i % 4], b.r - 120, top + 6, th.text_low, false);
  }
}

struct Run_Result {
  double tile_share = 0;   // mean over the scrolling frames
  double pixel_share = 0;  // mean over the scrolling frames
  double compose_ms = 0;   // mean over the scrolling frames
  double full_ms = 0;      // the same frames rasterised in full, mean
  int frames = 0;
  int moved = 0;  // frames in which the renderer moved pixels
  int full = 0;   // frames drawn in full
};

// One run over the frames, drawing each as the window would, or in full
// (as the debug tray's forced full composition).
Run_Result run_once(bool copy_scroll, float scale, int32_t threads, bool force_full) {
  renderer::Context r;
  renderer::Renderer_Options o = renderer::embedded_font_options();
  o.thread_count = threads;
  if (!renderer::context_init(&r, o)) {
    std::fprintf(stderr, "scroll_bench: the fonts could not be loaded\n");
    std::exit(1);
  }
  renderer::set_scale(&r, scale);
  int64_t dw = int64_t(std::ceil(window_w * scale)), dh = int64_t(std::ceil(window_h * scale));
  std::unique_ptr<renderer::Surface> surface = renderer::surface_create(dw, dh);
  renderer::Frame frame;
  ui::Context ctx;
  ui::context_init(&ctx, &r);

  auto build = [&](ui::Element* root) {
    ui::Scroll_View* v =
        ui::scroll_view_make(root, "list", ui::Scroll_Axes{ui::Scroll_Axis::Vertical}, ui::Scroll_Bar_Policy::Reserved, 0);
    v->copy_scroll = copy_scroll;
    ui::box_make(&v->element, "rows", ui::Size{window_w - 10, row_count * row_height}, {}, paint_rows, nullptr);
  };

  Run_Result out;
  std::vector<ui::Input_Event> input;
  for (int i = 0; i < frame_count; ++i) {
    input.clear();
    // A steady scroll: one wheel notch of 40 units every third frame.
    if (i >= 10 && i % 3 == 0) {
      ui::Input_Event ev;
      ev.kind = ui::Input_Event_Kind::Wheel;
      ev.position = {400, 300};
      ev.delta_y = 40;
      input.push_back(ev);
    }
    ui::Element* root = ui::context_begin_frame(&ctx, ui::Rect{0, window_w, 0, window_h}, input, 0.016f);
    build(root);
    ui::context_dispatch(&ctx);
    renderer::begin(&r, &frame, surface.get());
    ui::context_paint(&ctx, &frame);
    if (force_full) {
      r.damage.valid = false;
      r.target_hash = 0;
    }
    renderer::end(&r, &frame);
    if (i < 12) continue;  // the first frames are full rasters of a still list
    const renderer::Stats& st = r.last_stats;
    if (st.skipped_frames) continue;
    bool full = st.full_raster_frames != 0;
    double tiles = full ? double(st.tile_count) : double(st.dirty_tiles);
    out.tile_share += tiles / double(std::max<int64_t>(st.tile_count, 1));
    out.pixel_share += double(st.composed_pixels) / double(dw * dh);
    out.compose_ms += double(st.compose_ns) / 1e6;
    out.frames += 1;
    out.moved += frame.scroll.active ? 1 : 0;
    out.full += full ? 1 : 0;
  }
  if (out.frames) {
    out.tile_share /= out.frames;
    out.pixel_share /= out.frames;
    out.compose_ms /= out.frames;
  }
  ui::context_destroy(&ctx);
  renderer::frame_destroy(&frame);
  renderer::context_destroy(&r);
  return out;
}

// The run repeated: its mean frame time is the median of the repeats. The
// same frames are then drawn in full, on a renderer of their own as well, so
// that neither evicts the other's pixels from the caches. A run that drew no
// scrolling frame has no time.
Run_Result run(bool copy_scroll, float scale, int32_t threads) {
  Run_Result out;
  for (bool full : {false, true}) {
    std::vector<double> means;
    for (int k = 0; k < repeats; ++k) {
      const Run_Result one = run_once(copy_scroll, scale, threads, full);
      if (!full) out = one;
      if (one.frames) means.push_back(one.compose_ms);
    }
    (full ? out.full_ms : out.compose_ms) = median_of(means);
  }
  return out;
}

void report(const char* name, const Run_Result& r) {
  std::printf("  %-20s %3d frames  tiles %6.2f %%  pixels %6.2f %%  compose %6.3f ms (full raster %6.3f ms)  moved %3d  full %3d\n",
              name, r.frames, r.tile_share * 100, r.pixel_share * 100, r.compose_ms, r.full_ms, r.moved, r.full);
}

}  // namespace

int main() {
  for (float scale : {1.0f, 2.0f}) {
    std::printf("scroll view over %lld rows, %lldx%lld at scale %.1f, wheel notch of 40 every third frame, median of %d\n",
                static_cast<long long>(row_count), static_cast<long long>(window_w),
                static_cast<long long>(window_h), scale, repeats);
    Run_Result with = run(true, scale, 4);
    Run_Result serial = run(true, scale, 0);
    Run_Result without = run(false, scale, 4);
    report("with pixel move", with);
    report("  on 0 threads", serial);
    report("without pixel move", without);
    // Frames in which nothing moved measure no scroll: no share of nothing.
    const double ratio = ratio_of(with.pixel_share, without.pixel_share);
    bool met = with.moved > 0 && at_most(ratio, 0.5);
    std::printf("  rasterised area with the move: %.2f of the area without it (goal: at most 0.50) %s\n", ratio,
                verdict(met));
    // The time depends on the machine and its load; a miss on a busy
    // machine is still a miss, to be run again on a quiet one.
    for (const Run_Result* r : {&with, &serial}) {
      const double time_ratio = ratio_of(r->compose_ms, r->full_ms);
      std::printf("  frame with the move on %d threads: %.3f ms, full raster of the same frame: %.3f ms, ratio %.2f "
                  "(goal: at most 0.60) %s\n",
                  r == &with ? 4 : 0, r->compose_ms, r->full_ms, time_ratio,
                  verdict(r->moved > 0 && at_most(time_ratio, 0.6)));
    }
    std::printf("\n");
  }
  return bench_exit();
}
