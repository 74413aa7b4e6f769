// The build-and-apply loop while its task edits are written: frames go on
// while a write is held up, edits queued meanwhile wait behind the batch,
// archives wait too, the frame after the writers are done reloads and shows
// the failures, and a closing window writes everything.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver.h"
#include "varnel/app/app.h"
#include "varnel/app/reload.h"
#include "varnel/shell/app_loop.h"
#include "varnel/store/edit_writer.h"
#include "varnel/store/fs.h"
#include "varnel/store_fixture.h"

namespace varnel {
namespace {

using varnel_test::task_text;
using varnel_test::Temp_Tree;

std::function<ui::Element*(App_State&)>* body = nullptr;
int builds = 0;

ui::Element* probe_build(ui::Context*, App_State& state, int64_t) {
  ++builds;
  return body && *body ? (*body)(state) : nullptr;
}

// Holds every rewrite at its temporary file until released.
struct Holding_Fs : File_System {
  std::mutex lock;
  std::condition_variable changed;
  bool holding = true;
  int held = 0;  // writers that reached the hold

  int open_file(const char* path, int flags, mode_t mode) override {
    if (std::string_view(path).ends_with(".varnel-tmp")) {
      std::unique_lock<std::mutex> hold(lock);
      ++held;
      changed.notify_all();
      changed.wait(hold, [&] { return !holding; });
    }
    return File_System::open_file(path, flags, mode);
  }
  void wait_held() {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return held > 0; });
  }
  void release() {
    {
      std::lock_guard<std::mutex> hold(lock);
      holding = false;
    }
    changed.notify_all();
  }
};

std::atomic<int> wakes{0};

struct Edit_Loop_Test : ::testing::Test {
  Temp_Tree tree;
  ui_test::Driver d;
  App_State state;
  Holding_Fs fs;
  std::function<ui::Element*(App_State&)> probe;

  void SetUp() override {
    body = &probe;
    builds = 0;
    wakes = 0;
    tree.write("p/docs/tasks/0001-one.md", task_text("\"id\": 1, \"title\": \"One\", \"status\": \"ready\""));
    tree.write("p/docs/tasks/0002-two.md", task_text("\"id\": 2, \"title\": \"Two\", \"status\": \"ready\""));
    tree.write("p/docs/tasks/0003-three.md", task_text("\"id\": 3, \"title\": \"Three\", \"status\": \"done\""));
    state.discovery_roots = {{tree.path("p"), true}};
    own_reload(state);
    state.edit_writer.fs = &fs;
    state.edit_writer.wake = [](void*) { ++wakes; };
  }
  void TearDown() override {
    fs.release();
    body = nullptr;
  }

  void frame(std::vector<ui::Input_Event> input = {}) {
    build_and_apply(&d.ctx, state, d.viewport, input, 34, probe_build);
  }
  std::string status_of(std::string_view title) const {
    for (const Task& t : state.snapshot.projects.at(0).tasks)
      if (t.fields.title == title) return t.fields.status;
    return "?";
  }
  Task_Edit edit(const std::string& file, const std::string& status) const {
    Task_Edit e;
    e.path = tree.path("p/docs/tasks/" + file);
    e.status = status;
    return e;
  }
  bool file_says(const std::string& file, const std::string& status) const {
    return tree.read("p/docs/tasks/" + file).find("\"status\": \"" + status + "\"") != std::string::npos;
  }
};

TEST_F(Edit_Loop_Test, FramesGoOnWhileTheEditsAreWritten) {
  int pass = 0;
  probe = [&](App_State& s) -> ui::Element* {
    ++pass;
    if (pass == 1) {
      task_edit_queue(s, edit("0001-one.md", "done"));
      task_edit_queue(s, edit("0009-missing.md", "done"));
    }
    return nullptr;
  };
  frame();  // queues the edits and hands them to the writers, which are held
  fs.wait_held();
  EXPECT_TRUE(edit_writer_busy(state.edit_writer));
  EXPECT_EQ(status_of("One"), "ready");

  // The window keeps building, and what it queues now waits for the batch.
  const int before = builds;
  probe = [&](App_State& s) -> ui::Element* {
    if (s.edits.empty()) task_edit_queue(s, edit("0002-two.md", "in-progress"));
    return nullptr;
  };
  frame();
  frame();
  EXPECT_GT(builds, before);
  EXPECT_EQ(state.edits.size(), 1u);
  EXPECT_TRUE(file_says("0002-two.md", "ready"));
  EXPECT_EQ(status_of("One"), "ready");
  EXPECT_EQ(wakes, 0);

  fs.release();
  edit_writer_wait(state.edit_writer, std::chrono::milliseconds(-1));
  // The wake comes just after the batch is seen finished.
  for (int k = 0; k < 5000 && wakes == 0; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(wakes, 1);
  probe = nullptr;
  frame();  // shows the batch, then hands over what waited behind it
  EXPECT_EQ(status_of("One"), "done");
  EXPECT_EQ(state.status_message, "Could not save 0009-missing.md: could not read it: No such file or directory");
  EXPECT_TRUE(state.edits.empty());
  while (edit_writer_busy(state.edit_writer)) {
    edit_writer_wait(state.edit_writer, std::chrono::milliseconds(-1));
    frame();
  }
  EXPECT_TRUE(file_says("0002-two.md", "in-progress"));
  EXPECT_EQ(status_of("Two"), "in-progress");
  // The program's own writes cause no second reload.
  EXPECT_FALSE(reload_if_changed(state));
}

// Archiving moves task files: it waits while they are written.
TEST_F(Edit_Loop_Test, ArchivesWaitForTheWrites) {
  probe = [&](App_State& s) -> ui::Element* {
    if (builds == 1) task_edit_queue(s, edit("0001-one.md", "done"));
    return nullptr;
  };
  frame();
  fs.wait_held();
  state.archives.push_back(tree.path("p/docs/tasks/0003-three.md"));
  frame();
  EXPECT_EQ(state.archives.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(tree.path("p/docs/tasks/0003-three.md")));
  fs.release();
  edit_writer_wait(state.edit_writer, std::chrono::milliseconds(-1));
  frame();
  EXPECT_TRUE(state.archives.empty());
  EXPECT_FALSE(std::filesystem::exists(tree.path("p/docs/tasks/0003-three.md")));
  EXPECT_EQ(status_of("One"), "done");
}

TEST_F(Edit_Loop_Test, AClosingWindowWritesEveryEdit) {
  probe = [&](App_State& s) -> ui::Element* {
    if (builds == 1) task_edit_queue(s, edit("0001-one.md", "done"));
    return nullptr;
  };
  frame();
  fs.wait_held();
  task_edit_queue(state, edit("0002-two.md", "done"));
  fs.release();
  edits_settle(state);
  EXPECT_FALSE(edit_writer_busy(state.edit_writer));
  EXPECT_TRUE(state.edits.empty());
  EXPECT_TRUE(file_says("0001-one.md", "done"));
  EXPECT_TRUE(file_says("0002-two.md", "done"));
}

}  // namespace
}  // namespace varnel
