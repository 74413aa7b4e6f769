// A partial raster after every frame must equal a fresh full raster of the
// same commands, and four rendering threads must give the same bytes as none.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "renderer/cairo_backend.h"
#include "renderer/embedded_fonts.h"
#include "helpers.h"
#include "renderer/renderer.h"
#include "scene.h"

namespace renderer {
namespace {

const std::vector<uint8_t>& fallback_bytes() { return testing::fallback_font_bytes(); }

struct Target {
  Context ctx;
  std::unique_ptr<Surface> surface;
  Frame frame;

  Target(int threads, float scale, int64_t w, int64_t h) {
    Renderer_Options options = embedded_font_options();
    options.fallbacks.push_back(fallback_bytes());
    options.thread_count = threads;
    EXPECT_TRUE(context_init(&ctx, options));
    set_scale(&ctx, scale);
    surface = surface_create(int64_t(std::ceil(double(w) * scale)), int64_t(std::ceil(double(h) * scale)));
  }
};

// Describes where two surfaces differ, or returns empty when they are equal.
std::string difference(const Surface& a, const Surface& b, const Context& ctx, const Frame& frame) {
  if (std::memcmp(a.pixels, b.pixels, size_t(a.w * a.h * 4)) == 0) return {};
  int64_t count = 0, first = -1;
  for (int64_t i = 0; i < a.w * a.h; ++i) {
    if (a.pixels[i] != b.pixels[i]) {
      if (first < 0) first = i;
      ++count;
    }
  }
  char text[200];
  std::snprintf(text, sizeof text, "%lld pixels differ, first at (%lld, %lld): %08x vs %08x",
                static_cast<long long>(count), static_cast<long long>(first % a.w),
                static_cast<long long>(first / a.w), a.pixels[first], b.pixels[first]);
  std::string out = text;
  const int64_t x = first % a.w, y = first / a.w;
  const auto& bounds = ctx.damage.command_bounds;
  for (size_t i = 0; i < bounds.size() && i < frame.prepared.commands.size(); ++i) {
    const Damage_Region& r = bounds[i];
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
      std::snprintf(text, sizeof text, "\n  command %zu kind %d bounds {%lld %lld %lld %lld}", i,
                    int(frame.prepared.commands[i].kind), static_cast<long long>(r.left),
                    static_cast<long long>(r.top), static_cast<long long>(r.right), static_cast<long long>(r.bottom));
      out += text;
    }
  }
  for (const Damage_Region& r : ctx.damage.regions) {
    std::snprintf(text, sizeof text, "\n  region {%lld %lld %lld %lld}", static_cast<long long>(r.left),
                  static_cast<long long>(r.top), static_cast<long long>(r.right), static_cast<long long>(r.bottom));
    out += text;
  }
  return out;
}

struct Sequence_Case {
  float scale;
  uint64_t seed;
  int frames;
};

class Differential : public ::testing::TestWithParam<Sequence_Case> {};

TEST_P(Differential, PartialRasterEqualsFreshFullRasterOnAnyThreadCount) {
  const Sequence_Case param = GetParam();
  testing::Scene scene(param.seed);
  Target serial(0, param.scale, scene.width, scene.height);
  Target threaded(4, param.scale, scene.width, scene.height);
  Target fresh(0, param.scale, scene.width, scene.height);
  // Gradients computed afresh for every frame, against the cached ones.
  fresh.ctx.mask_cache.reset(new Mask_Cache);
  fresh.ctx.mask_cache->gradients.max_bytes = 0;
  scene.fonts = &serial.ctx;
  // The smallest scroll step that moves whole device pixels.
  const int64_t unit = param.scale == 1.5f || param.scale == 0.5f ? 2 : (param.scale == 1.25f ? 4 : 1);
  int partial = 0, moves = 0, skipped = 0;
  for (int n = 0; n < param.frames; ++n) {
    int64_t dy = 0, dx = 0;
    if (n > 0) scene.step(dy, dx, unit);
    for (Target* t : {&serial, &threaded, &fresh}) {
      begin(&t->ctx, &t->frame, t->surface.get());
      scene.paint(t->frame, dy, dx);
    }
    fresh.ctx.damage.valid = false;  // as the debug tray's forced full composition
    fresh.ctx.target_hash = 0;
    ASSERT_TRUE(end(&fresh.ctx, &fresh.frame));
    ASSERT_EQ(fresh.ctx.last_stats.full_raster_frames, 1);
    for (Target* t : {&serial, &threaded}) {
      ASSERT_TRUE(end(&t->ctx, &t->frame)) << "frame " << n;
      const std::string diff = difference(*t->surface, *fresh.surface, t->ctx, t->frame);
      ASSERT_TRUE(diff.empty()) << "frame " << n << " threads " << t->ctx.thread_count << ": " << diff
                                << " (reason " << full_raster_reason_name(t->ctx.last_stats.full_raster_reason)
                                << ", regions " << t->ctx.last_stats.regions << ", scroll "
                                << t->frame.scroll.active << " dy " << dy << " dx " << dx << ")";
    }
    EXPECT_EQ(serial.ctx.last_stats.program_commands, threaded.ctx.last_stats.program_commands);
    EXPECT_EQ(serial.ctx.last_stats.dirty_tiles, threaded.ctx.last_stats.dirty_tiles);
    partial += int(serial.ctx.last_stats.partial_raster_frames);
    skipped += int(serial.ctx.last_stats.skipped_frames);
    moves += serial.frame.scroll.active ? 1 : 0;
  }
  // The sequence must exercise the partial path and the scroll moves.
  EXPECT_GT(partial, param.frames / 4);
  EXPECT_GT(moves, param.frames / 8);
  (void)skipped;
}

// A system that refuses a rendering thread (after two were started) leaves
// the renderer drawing on the calling thread, with the same pixels.
TEST(Rendering_Threads, RefusedThreadDrawsOnTheCallingThread) {
  testing::Scene scene(7);
  Target refused(4, 1, scene.width, scene.height);
  Target serial(0, 1, scene.width, scene.height);
  scene.fonts = &serial.ctx;
  int started = 0;
  refused.ctx.start_thread = [&](std::function<void()> body) {
    if (++started > 2) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  };
  for (int n = 0; n < 6; ++n) {
    int64_t dy = 0, dx = 0;
    if (n > 0) scene.step(dy, dx, 1);
    for (Target* t : {&refused, &serial}) {
      begin(&t->ctx, &t->frame, t->surface.get());
      scene.paint(t->frame, dy, dx);
      ASSERT_TRUE(end(&t->ctx, &t->frame)) << "frame " << n;
    }
    const std::string diff = difference(*refused.surface, *serial.surface, refused.ctx, refused.frame);
    ASSERT_TRUE(diff.empty()) << "frame " << n << ": " << diff;
    EXPECT_EQ(refused.ctx.pool, nullptr);
    EXPECT_EQ(refused.ctx.thread_count, 0);
  }
  EXPECT_EQ(started, 3);  // asked once, not again every frame
}

// The calling thread works through a round's tasks itself and returns once
// they are done, without waiting for a thread that has not woken: here one
// thread stays asleep for the first half of the rounds. Every task runs once
// per round, and its writes are seen by the caller when the round returns
// (ThreadSanitizer checks the ordering).
TEST(Rendering_Threads, RoundsFinishWithoutWaitingForASleepingThread) {
  struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    void let_through() {
      std::lock_guard guard(lock);
      open = true;
      changed.notify_all();
    }
  } gate;
  Context ctx;
  // Opened before the threads are joined, even when an assertion ends the test early.
  struct Opener {
    Gate& gate;
    ~Opener() { gate.let_through(); }
  } opener{gate};
  ctx.thread_count = 4;
  int started = 0;
  ctx.start_thread = [&](std::function<void()> body) {
    if (++started > 1) return std::thread(std::move(body));
    return std::thread([&gate, body = std::move(body)] {
      {
        std::unique_lock guard(gate.lock);
        gate.changed.wait(guard, [&] { return gate.open; });
      }
      body();
    });
  };
  std::vector<int> runs(64);
  for (int round = 0; round < 400; ++round) {
    if (round == 200) gate.let_through();
    const size_t count = size_t(2 + round % 37);
    std::fill(runs.begin(), runs.end(), 0);
    run_tasks(ctx, count, [](void* data, size_t task) { ++(*static_cast<std::vector<int>*>(data))[task]; }, &runs);
    for (size_t i = 0; i < runs.size(); ++i) {
      ASSERT_EQ(runs[i], i < count ? 1 : 0) << "round " << round << " task " << i;
    }
  }
  EXPECT_EQ(started, 4);
  EXPECT_NE(ctx.pool, nullptr);
}

// Text drawn on more rendering threads than there are cores while the owner,
// between frames, changes the sizes, the zoom and the fallback fonts and
// reloads every face. A scaled font whose last reference goes on one
// rendering thread while another thread looks up the same font and draws
// with it ends the process in Cairo's own assertion: every font a raster
// draws with must be held by the owner until the raster is done. Six frames,
// then as many as two seconds hold, so that a slow build runs fewer.
TEST(Rendering_Threads, TextKeepsItsFontsWhileTheOwnerChangesThem) {
  const std::vector<uint8_t>& fallback = fallback_bytes();
  ASSERT_FALSE(fallback.empty());
  Renderer_Options options = embedded_font_options();
  options.thread_count = 8;
  // Fonts for what the embedded ones lack are found as text meets them, so a
  // reloaded context adds them again.
  options.find_fallback = [&](uint32_t) { return Font_File{fallback, 0}; };
  Context ctx;
  ASSERT_TRUE(context_init(&ctx, options));
  static constexpr std::string_view texts[] = {
      "Fix", "\xe2\x98\x85", "\xce\xa9\xce\xbc", "\xd0\x97\xd0\xb0", "in-progress", "\xe2\x86\x92 next",
      "A", "ok \xe2\x9c\x93", "mixed \xe2\x98\x85\xce\xa9\xd0\x96 text"};
  static constexpr Face faces[] = {Face::Sans, Face::Sans_Bold, Face::Mono, Face::Sans_Italic};
  static constexpr float scales[] = {1, 1.5f, 2, 1.25f, 0.75f};
  testing::Random rng(11);
  const int64_t width = 360, height = 240;
  std::unique_ptr<Surface> surface = surface_create(int64_t(width * 2), int64_t(height * 2));
  Frame frame;
  // A run too large for a mask, drawn straight onto every band.
  std::string long_text;
  while (long_text.size() < 1000) long_text += "Fix the tile damage ";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int frames = 0;
  int64_t held = 0;
  for (; frames < 6 || (frames < 5000 && std::chrono::steady_clock::now() < until); ++frames) {
    // The owner's changes, made between frames as the program makes them.
    if (frames % 6 == 5) {
      context_destroy(&ctx);
      ASSERT_TRUE(context_init(&ctx, options));
    }
    if (frames % 2 == 0) set_scale(&ctx, scales[(frames / 2) % std::size(scales)]);
    begin(&ctx, &frame, surface.get());
    frame.clip_w = width, frame.clip_h = height;
    prepared_append(&frame, testing::fill(0, 0, width, height, 0xfff4f1ea));
    // A few fonts a frame, each drawn by many runs on every thread at once;
    // sizes in quarter pixels, more of them than the sized fonts keep.
    float sizes[2];
    for (float& size : sizes) size = float(rng.range(28, 160)) * 0.25f;
    for (int i = 0; i < 64; ++i) {
      const std::string_view s = texts[rng.range(0, int64_t(std::size(texts)) - 1)];
      const Face face = faces[rng.range(0, int64_t(std::size(faces)) - 1)];
      const float size = sizes[rng.range(0, 1)];
      const Font_Choice f = font_for(&ctx, face, size);
      Command c;
      c.kind = Command_Kind::Glyph_Run;
      c.x = rng.range(-20, width - 20);
      c.y = rng.range(0, height) + f.font->ascent;
      c.width = std::max<int64_t>(1, text_size(&ctx, face, s, size).width);
      c.height = f.font->line_h;
      c.primary_color = 0xff000000u | uint32_t(rng.next() & 0xffffff);
      c.text = s;
      c.font_asset_id = int64_t(face) + 1;
      c.font_size = f.font->size;
      // A fraction of a pixel makes each run a mask of its own; a turned
      // run is drawn through Cairo's glyph drawing, by every thread.
      frame.offset_x = float(rng.range(0, 7)) * 0.125f;
      frame.rotation = rng.chance(50) ? (rng.chance(50) ? 0.25f : -0.125f) : 0.0f;
      frame.pivot = {float(c.x), float(c.y)};
      prepared_append(&frame, c);
    }
    frame.offset_x = 0, frame.rotation = 0, frame.pivot = {};
    Command wide;
    wide.kind = Command_Kind::Glyph_Run;
    wide.x = -40, wide.y = height / 2;
    wide.width = text_size(&ctx, Face::Sans, long_text, 300).width;
    wide.height = 360;
    wide.primary_color = 0xff203040;
    wide.text = long_text;
    wide.font_asset_id = int64_t(Face::Sans) + 1;
    wide.font_size = 300;
    prepared_append(&frame, wide);
    ctx.damage.valid = false;  // every band of every frame draws
    ctx.target_hash = 0;
    ASSERT_TRUE(end(&ctx, &frame)) << "frame " << frames;
    // A font the threads look up that is not held is the fault itself, seen
    // whether or not this run is unlucky enough to abort on it.
    ASSERT_EQ(ctx.last_stats.unheld_fonts, 0) << "frame " << frames;
    held += ctx.last_stats.held_fonts;
  }
  EXPECT_GT(held, frames);  // the threads drew text through Cairo's own glyph drawing
}

INSTANTIATE_TEST_SUITE_P(Sequences, Differential,
                         ::testing::Values(Sequence_Case{1, 1, 60}, Sequence_Case{2, 2, 40}, Sequence_Case{1.5f, 3, 40},
                                           Sequence_Case{1.25f, 4, 40}, Sequence_Case{0.5f, 5, 60}, Sequence_Case{3, 6, 30}));

}  // namespace
}  // namespace renderer
