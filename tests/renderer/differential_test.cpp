// A partial raster after every frame must equal a fresh full raster of the
// same commands, and four rendering threads must give the same bytes as none.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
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

INSTANTIATE_TEST_SUITE_P(Sequences, Differential,
                         ::testing::Values(Sequence_Case{1, 1, 60}, Sequence_Case{2, 2, 40}, Sequence_Case{1.5f, 3, 40},
                                           Sequence_Case{1.25f, 4, 40}, Sequence_Case{0.5f, 5, 60}, Sequence_Case{3, 6, 30}));

}  // namespace
}  // namespace renderer
