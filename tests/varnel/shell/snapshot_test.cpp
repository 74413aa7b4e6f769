// The snapshot mode's pictures, compared with reviewed references: the list
// view at 1280 and 640 pixels and the window without content, at scales 1
// and 2. The program's own start-up runs over the demo projects (written by
// the demo script into a temporary home), with the clock and the time zone
// pinned, so the pictures are the same on every run. No display is needed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "reference_image.h"
#include "renderer/surface.h"
#include "varnel/shell/batch.h"
#include "varnel/shell/keyboard.h"
#include "varnel/shell/main_window.h"
#include "varnel/shell/startup.h"
#include "varnel/store/dates.h"
#include "varnel/store_fixture.h"
#include "varnel/zone_fixture.h"
#include "test_paths.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

// 2026-12-14 15:00 UTC: the demo's running task started 1 h 40 min ago, and
// its oldest closed task is old enough to be archived.
constexpr int64_t pinned_now_ns = int64_t(1797260400) * 1000000000;
int64_t pinned_now() { return pinned_now_ns; }

// Sets an environment variable for the guard's life.
class Env_Guard {
 public:
  Env_Guard(const char* name, const std::string& value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~Env_Guard() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }
  Env_Guard(const Env_Guard&) = delete;
  Env_Guard& operator=(const Env_Guard&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// The bitmap the snapshot mode writes (top-down, 32 bits) as a surface.
std::unique_ptr<renderer::Surface> bmp_read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0) return nullptr;
  const int64_t w = int32_t(u32(18)), h = -int64_t(int32_t(u32(22)));
  const size_t offset = u32(10);
  if (w <= 0 || h <= 0 || bytes.size() < offset + size_t(w * h * 4)) return nullptr;
  std::unique_ptr<renderer::Surface> s = renderer::surface_create(w, h);
  if (!s || !s->pixels) return nullptr;
  std::memcpy(s->pixels, bytes.data() + offset, size_t(w * h * 4));
  return s;
}

struct Snapshot_Case {
  const char* mode;
  const char* scale;
  const char* name;
};

struct Snapshot_Test : ::testing::Test {
  varnel_test::Temp_Tree tree;
  varnel_test::Zone_Guard zone;
  std::string home = tree.path("home"), config = tree.path("config"), work = tree.path("work");

  void SetUp() override {
    fs::create_directories(home);
    fs::create_directories(config);
    fs::create_directories(work + "/target");
    const std::string command =
        "python3 '" + std::string(VARNEL_SOURCE_DIR) + "/scripts/demo_data.py' --fixtures '" + home + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    zone.set("UTC");
    date_clock_set({pinned_now, nullptr});
    today_cache_reset();
  }
  void TearDown() override {
    date_clock_set({});
    today_cache_reset();
  }

  // Runs the program's start-up and snapshot mode as `varnel <mode> <scale>`
  // would, from a folder that is not a checkout, and reads the bitmap back.
  std::unique_ptr<renderer::Surface> snapshot(const Snapshot_Case& c) {
    Env_Guard home_env("HOME", home), config_env("XDG_CONFIG_HOME", config);
    const fs::path back = fs::current_path();
    fs::current_path(work);
    Program program;
    program.build = build_ui;
    program.tables = &shell_tables();
    std::vector<std::string> args = {"varnel", c.mode, c.scale};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    const int code = varnel_main(int(argv.size()), argv.data(), program);
    fs::current_path(back);
    EXPECT_EQ(code, 0) << c.mode << " " << c.scale;
    return bmp_read(work + "/" + std::string(snapshot_path));
  }
};

TEST_F(Snapshot_Test, PicturesLookAsReviewed) {
  const Snapshot_Case cases[] = {
      {"--snapshot", "1", "snapshot-list@1x"},        {"--snapshot", "2", "snapshot-list@2x"},
      {"--snapshot-narrow", "1", "snapshot-narrow@1x"}, {"--snapshot-narrow", "2", "snapshot-narrow@2x"},
      {"--snapshot-empty", "1", "snapshot-empty@1x"}, {"--snapshot-empty", "2", "snapshot-empty@2x"},
  };
  for (const Snapshot_Case& c : cases) {
    std::unique_ptr<renderer::Surface> got = snapshot(c);
    ASSERT_NE(got, nullptr) << c.name;
    reference_image::expect_matches(*got, "reference/" + std::string(c.name) + ".png");
  }
}

}  // namespace
}  // namespace varnel
