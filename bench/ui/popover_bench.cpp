// Opens a menu popover (ten items with text, a rounded frame and its shadow
// rings) over a list in a 1280 x 760 window and runs its fade-and-slide to the
// end, at scales 1, 1.5 and 2. Prints how many of the frames' masks came from
// the mask cache after the first frame of the animation, and the mean time to
// compose a frame.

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
#include "ui/overlay.h"
#include "ui/paint.h"

namespace {

// Measures how well the mask cache serves a menu popover opening over a striped list, rendered on
// four threads at each scale. Each frame of a run builds the same tree: a full-window list box
// painted by paint_list, then a popover whose items box, painted by paint_menu, exists only while
// popover_make hands back an overlay. The menu stays closed for four frames, opens at frame 4, and
// the frames after that are counted until its progress reaches 1. main turns the summed hits and
// misses into a hit rate.
constexpr int64_t window_w = 1280, window_h = 760;
constexpr int64_t item_h = 28, item_count = 10;

void paint_list(ui::Box* box, const ui::Painter& p, ui::Context*) {
  const ui::Theme& th = *p.theme;
  const ui::Rect b = box->element.bounds;
  // Rows go on while their top lies inside the box, so the last may overhang: at 760 high, rows 0
  // to 27 are drawn and the last ends at 784.
  for (int64_t i = 0; i * item_h < b.b - b.t; ++i) {
    const int64_t top = b.t + i * item_h;
    ui::paint_fill(p, ui::Rect{b.l, b.r, top, top + item_h}, i % 2 ? th.bg_subtle : th.bg_app, 0);
    ui::paint_text_at(p, ui::Text_Style::Body, "Write the task file back without losing a byte", b.l + 16, top + 4,
                      th.text_hi, false);
  }
}

void paint_menu(ui::Box* box, const ui::Painter& p, ui::Context*) {
  static const char* items[item_count] = {"Open",         "Open in editor", "Copy path",    "Copy link",
                                          "Move to done", "Move to ready",  "Archive",      "Rename\xE2\x80\xA6",
                                          "Duplicate",    "Show in folder"};
  const ui::Theme& th = *p.theme;
  const ui::Rect b = box->element.bounds;
  for (int64_t i = 0; i < item_count; ++i) {
    // Items start 6 below the box top; ten rows of 28 plus 6 above and 6 below give the 292 that
    // the placement and the items box are sized to.
    const int64_t top = b.t + 6 + i * item_h;
    // Only the third item gets a filled background, inset 4 on each side, so the menu carries one
    // highlighted row.
    if (i == 2) ui::paint_fill(p, ui::Rect{b.l + 4, b.r - 4, top, top + item_h}, th.bg_subtle, 4);
    ui::paint_text_at(p, ui::Text_Style::Body, items[i], b.l + 14, top + 4, th.text_hi, false);
  }
}

struct Run_Result {
  int frames = 0;          // frames of the animation after its first
  int64_t hits = 0, misses = 0;
  int64_t first_misses = 0;  // masks made by the first frame of the animation
  double compose_ms = 0;   // mean over the frames after the first
};

Run_Result run(float scale) {
  renderer::Context r;
  renderer::Renderer_Options o = renderer::embedded_font_options();
  o.thread_count = 4;
  if (!renderer::context_init(&r, o)) {
    std::fprintf(stderr, "popover_bench: the fonts could not be loaded\n");
    std::exit(1);
  }
  renderer::set_scale(&r, scale);
  // Rounded up so that a fractional scale never gives a surface smaller than the window; at 1.5 it
  // is exactly 1920 x 1140.
  const int64_t dw = int64_t(std::ceil(window_w * scale)), dh = int64_t(std::ceil(window_h * scale));
  std::unique_ptr<renderer::Surface> surface = renderer::surface_create(dw, dh);
  renderer::Frame frame;
  ui::Context ctx;
  ui::context_init(&ctx, &r);

  Run_Result out;
  std::vector<ui::Input_Event> input;
  bool open = false;
  for (int i = 0; i < 60; ++i) {
    if (i == 4) open = true;  // a few still frames first
    ui::Element* root = ui::context_begin_frame(&ctx, ui::Rect{0, window_w, 0, window_h}, input, 0.016f);
    ui::box_make(root, "list", ui::Size{window_w, window_h}, {}, paint_list, nullptr);
    // Stays null while there is no overlay, so the items box is made only when one exists, and the
    // counting below checks it too.
    ui::Overlay* menu = nullptr;
    const ui::Popover_Placement placement{ui::Rect{300, 400, 200, 228}, 220, item_count * item_h + 12,
                                          ui::Popover_Side::Below, 4};
    ui::popover_make(&ctx, "menu", placement, open, ui::Overlay_Options{false, true, true}, &menu);
    if (menu) ui::box_make(&menu->element, "items", ui::Size{220, item_count * item_h + 12}, {}, paint_menu, nullptr);
    // Layout and dispatch finish before the renderer frame begins, so the stats read after end
    // belong to this frame alone.
    ui::context_dispatch(&ctx);
    renderer::begin(&r, &frame, surface.get());
    ui::context_paint(&ctx, &frame);
    renderer::end(&r, &frame);
    const renderer::Stats& st = r.last_stats;
    // Frame 4 is the first with open set, so its misses are the masks made to start the animation,
    // kept out of the rate.
    if (i == 4) out.first_misses = st.mask_misses;
    if (i > 4 && menu && menu->progress < 1) {
      out.frames += 1;
      out.hits += st.mask_hits;
      out.misses += st.mask_misses;
      out.compose_ms += double(st.compose_ns) / 1e6;
    }
    // Ends the run once progress reaches 1, without counting that frame; if it never does, all 60
    // frames run.
    if (i > 4 && menu && menu->progress >= 1) break;
  }
  // With no counted frame, compose_ms stays 0 instead of being divided by zero.
  if (out.frames) out.compose_ms /= out.frames;
  // The UI context is torn down before the renderer it was initialised with.
  ui::context_destroy(&ctx);
  renderer::frame_destroy(&frame);
  renderer::context_destroy(&r);
  return out;
}

}  // namespace

int main() {
  std::printf("popover_bench: a menu of %lld items opening over a list, %lldx%lld, 4 rendering threads\n",
              static_cast<long long>(item_count), static_cast<long long>(window_w),
              static_cast<long long>(window_h));
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    const Run_Result r = run(scale);
    // With no counted frame, asked is 0 and the rate prints as 0.
    const int64_t asked = r.hits + r.misses;
    std::printf("  scale %.2f: first frame made %lld masks; the next %d frames: %lld hits, %lld misses, "
                "mask hit rate %.1f %%, compose %.3f ms\n",
                double(scale), static_cast<long long>(r.first_misses), r.frames, static_cast<long long>(r.hits),
                static_cast<long long>(r.misses), asked ? 100.0 * double(r.hits) / double(asked) : 0.0, r.compose_ms);
  }
  return 0;
}
