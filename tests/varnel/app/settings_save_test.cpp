// Saving the settings on the writer thread: a burst leaves its last state,
// nothing queued is lost when the writer ends (the window test ends the
// program by SIGTERM and finds its placement saved), and a failed write is
// still reported.
#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "varnel/app/app.h"
#include "varnel/app/settings.h"
#include "varnel/app/settings_save.h"
#include "varnel/store/task_write.h"
#include "varnel/store_fixture.h"

namespace varnel {
namespace {

using varnel_test::Temp_Tree;

// A disk whose every sync takes a while, as a slow or busy one does.
struct Slow_Fs : File_System {
  int sync_ms;
  std::atomic<int> renames{0};
  explicit Slow_Fs(int ms) : sync_ms(ms) {}
  int sync_fd(int fd) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(sync_ms));
    return File_System::sync_fd(fd);
  }
  int rename_path(const char* a, const char* b) override {
    ++renames;
    return File_System::rename_path(a, b);
  }
};

int64_t stored_width(const Temp_Tree& tree) {
  nlohmann::json j = nlohmann::json::parse(tree.read("settings.json"), nullptr, false);
  if (!j.is_object() || !j.contains("task_pane_width")) return -1;
  return j["task_pane_width"].get<int64_t>();
}

struct Settings_Save_Test : ::testing::Test {
  Temp_Tree tree;
  App_State state;
  void SetUp() override { state.preferences_path = tree.path("settings.json"); }
  void change_width(int64_t width) {
    state.task_pane_width = width;
    EXPECT_TRUE(preferences_save(state));
  }
};

TEST_F(Settings_Save_Test, BurstWritesItsLastStateInFewWrites) {
  Slow_Fs fs(20);
  Settings_Writer writer;
  settings_writer_start(writer, fs, 200'000'000);
  state.settings_writer = &writer;
  for (int64_t width = 300; width < 340; ++width) change_width(width);
  settings_writer_flush(writer);
  EXPECT_EQ(stored_width(tree), 339);
  // The first change goes at once, the rest of the burst after the pause;
  // a slow machine may split the burst once more, never into many writes.
  EXPECT_GE(fs.renames.load(), 1);
  EXPECT_LE(fs.renames.load(), 3);
  EXPECT_FALSE(std::filesystem::exists(tree.path("settings.json.tmp")));
}

TEST_F(Settings_Save_Test, ChangesJustBeforeTheEndReachTheDisk) {
  // However the writer ends, the newest state is what the file holds, even
  // while an earlier write is still syncing and the pause is long.
  enum class End { Flush, Stop, Destroy };
  for (End end : {End::Flush, End::Stop, End::Destroy}) {
    SCOPED_TRACE(int(end));
    Slow_Fs fs(50);
    {
      Settings_Writer writer;
      settings_writer_start(writer, fs, 60'000'000'000);
      state.settings_writer = &writer;
      change_width(400);
      change_width(401);
      change_width(402);
      if (end == End::Flush) settings_writer_flush(writer);
      if (end == End::Stop) settings_writer_stop(writer);
      if (end != End::Destroy) {
        EXPECT_EQ(stored_width(tree), 402);
      }
      state.settings_writer = nullptr;
    }
    EXPECT_EQ(stored_width(tree), 402);
    EXPECT_LE(fs.renames.load(), 2);
    std::filesystem::remove(tree.path("settings.json"));
  }
}

// Fails the rename of every write, as a folder on another device would.
struct Refusing_Fs : File_System {
  int rename_path(const char*, const char*) override { return errno = EXDEV, -1; }
};

TEST_F(Settings_Save_Test, FailedWriteIsReportedAndLeavesTheOldFile) {
  const std::string old_text = "{\n    \"task_pane_width\": 280\n}\n";
  tree.write("settings.json", old_text);
  Refusing_Fs fs;
  Settings_Writer writer;
  settings_writer_start(writer, fs);
  state.settings_writer = &writer;
  testing::internal::CaptureStderr();
  change_width(600);
  settings_writer_flush(writer);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("Varnel could not save settings: ", 0), 0u) << err;
  EXPECT_EQ(tree.read("settings.json"), old_text);
  EXPECT_FALSE(std::filesystem::exists(tree.path("settings.json.tmp")));
  state.settings_writer = nullptr;
}

}  // namespace
}  // namespace varnel
