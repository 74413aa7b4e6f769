/*
 * Renders the app once, off screen, for a command-line snapshot and saves it as a BMP. A fixed
 * table maps each snapshot argument to a view mode, an appearance, a width and whether the store
 * is emptied first. write_snapshot applies that mode to the state, opens a headless renderer and
 * UI context sized by an optional scale argument, builds three frames and saves the surface.
 * Headless holds the renderer, surface, frame and context; its destructor releases the context and
 * the renderer only when headless_open marked them ready.
 */
#include "varnel/shell/batch.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "renderer/command.h"
#include "renderer/embedded_fonts.h"
#include "varnel/shell/startup.h"

namespace varnel {

namespace {

// Each row gives the argument, the view, dark or not, the width in pixels and whether the store is
// emptied. Every mode shares snapshot_height.
constexpr Snapshot_Mode snapshot_modes[] = {
    {"--snapshot", View_Mode::List, false, 1280, false},
    {"--snapshot-dark", View_Mode::List, true, 1280, false},
    {"--snapshot-narrow", View_Mode::List, false, 640, false},
    {"--snapshot-board", View_Mode::Board, false, 1280, false},
    {"--snapshot-home", View_Mode::Home, false, 1280, false},
    {"--snapshot-home-dark", View_Mode::Home, true, 1280, false},
    {"--snapshot-empty", View_Mode::List, false, 1280, true},
    {"--snapshot-empty-dark", View_Mode::List, true, 1280, true},
};

// Keeps the first root's path and drops everything discovered.
void snapshot_empty(App_State& state) {
  // The root is copied out before the reset, since Snapshot{} clears it. Connections are then
  // rebuilt so they match the emptied snapshot.
  std::string root = state.snapshot.root;
  state.snapshot = Snapshot{};
  state.snapshot.root = root;
  connections_build(state.connections, state.snapshot, state.discovery_roots);
  // No project is selected, the same -1 the start state uses.
  state.selected_project = -1;
  state.selected_task = 0;
}

// The elements of a pass, walked without recursion: the tree of a
// hostile body may be far deeper than the stack allows.
int64_t element_count(const ui::Element* root) {
  int64_t count = 0;
  std::vector<const ui::Element*> pending;
  if (root) pending.push_back(root);
  while (!pending.empty()) {
    const ui::Element* e = pending.back();
    pending.pop_back();
    ++count;
    // Children are pushed in order, so siblings pop in reverse; the order does not affect a count.
    for (const ui::Element* c = e->children.head; c; c = c->node.next) pending.push_back(c);
  }
  return count;
}

}  // namespace

const Snapshot_Mode* snapshot_mode_find(std::string_view arg) {
  for (const Snapshot_Mode& mode : snapshot_modes)
    if (mode.arg == arg) return &mode;
  return nullptr;
}

// Accepts only a whole string that parses as a float from 0.5 to 8. Leading whitespace, trailing
// characters such as "2x", and out-of-range values give nullopt.
std::optional<float> scale_arg(std::string_view arg) {
  std::string text(arg);
  // strtof would skip leading spaces by itself, so they are refused here first.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
  char* end = nullptr;
  float v = std::strtof(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
  if (!(v >= 0.5f && v <= 8.0f)) return std::nullopt;
  return v;
}

// An invalid or missing-range scale falls back to 1 instead of failing the run.
float snapshot_scale(std::string_view arg) { return scale_arg(arg).value_or(1.0f); }

// Both sides round up. Width 1280 at scale 1.5 gives 1920, while 641 at 1.5 is 961.5 and becomes
// 962.
Pixel_Size snapshot_pixels(int64_t width, float scale) {
  return {int64_t(std::ceil(float(width) * scale)), int64_t(std::ceil(float(snapshot_height) * scale))};
}

Headless::~Headless() {
  renderer::frame_destroy(&frame);
  if (ctx_ready) ui::context_destroy(&ctx);
  renderer::surface_destroy(surface);
  if (renderer_ready) renderer::context_destroy(&renderer);
}

// A zero pixel size skips the surface, leaving only the renderer and the UI context.
bool headless_open(Headless& h, Font_Fallbacks fallbacks, int32_t threads, float scale, const Pixel_Size& pixels) {
  renderer::Renderer_Options options = renderer::embedded_font_options();
  options.find_fallback = std::move(fallbacks);
  options.thread_count = threads;
  if (!renderer::context_init(&h.renderer, options)) return false;
  h.renderer_ready = true;
  renderer_threads_on_large_pages(&h.renderer);
  renderer::set_scale(&h.renderer, scale);
  if (pixels.w > 0 && pixels.h > 0) {
    h.surface = renderer::surface_create(pixels.w, pixels.h);
    if (!h.surface || !h.surface->pixels) return false;
  }
  ui::context_init(&h.ctx, &h.renderer);
  h.ctx_ready = true;
  return true;
}

bool write_snapshot(App_State& state, std::span<const std::string> args, Font_Fallbacks fallbacks, Build_Ui build) {
  // Reached only when run_mode_of found args[1] in the snapshot table.
  const Snapshot_Mode& mode = *snapshot_mode_find(args[1]);
  state.view_mode = mode.view;
  // The appearance is forced by the mode rather than following the system.
  state.appearance.follow_system = false;
  state.appearance.manual_appearance = mode.dark ? ui::System_Appearance::Dark : ui::System_Appearance::Light;
  if (mode.empty) snapshot_empty(state);
  // An optional third argument is the scale.
  float scale = args.size() > 2 ? snapshot_scale(args[2]) : 1;

  Headless h;
  if (!headless_open(h, fallbacks, 0, scale, snapshot_pixels(mode.width, scale))) {
    fprintf(stderr, "Varnel could not write its snapshot\n");
    return false;
  }
  int64_t most_elements = 0;
  // Three frames are built, and the largest element count among them is kept.
  for (int i = 0; i < 3; ++i) {
    one(h, state, {0, mode.width, 0, snapshot_height}, build);
    most_elements = std::max(most_elements, element_count(h.ctx.root));
  }
  // Tests check that no task body can make the element tree grow with it.
  if (getenv("VARNEL_SNAPSHOT_ELEMENTS"))
    fprintf(stderr, "Varnel snapshot: %lld elements\n", static_cast<long long>(most_elements));
  if (renderer::surface_save_bmp(*h.surface, std::string(snapshot_path))) return true;
  fprintf(stderr, "Varnel could not write its snapshot\n");
  return false;
}

}  // namespace varnel
