// The edit writer: a batch of task edits written by writer threads must leave
// every file as the serial rewrites in queue order leave it, keep another
// program's change, report each failure, flush each folder once, and let the
// caller go on while a write is held up.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "varnel/store/edit_writer.h"
#include "varnel/store/fs.h"
#include "varnel/store/task_write.h"
#include "varnel/store_fixture.h"

namespace varnel {
namespace {

using varnel_test::Temp_Tree;

const char* today = "2026-03-10";

std::string task_file(int id, const std::string& status, int order, const std::string& extra = "") {
  return "---\n{\"id\": " + std::to_string(id) + ", \"title\": \"Task " + std::to_string(id) + "\", \"status\": \"" +
         status + "\", \"order\": " + std::to_string(order) + extra + "}\n---\nBody of " + std::to_string(id) + ".\n";
}

// The files of a small project: top-level tasks and a goal folder's, some
// with keys of their own.
std::vector<std::string> lay_out(const Temp_Tree& tree) {
  std::vector<std::string> names;
  for (int id = 1; id <= 24; ++id) {
    std::string name = (id > 18 ? "docs/tasks/0001-goal/" : "docs/tasks/") + std::to_string(1000 + id) + "-task.md";
    tree.write(name, task_file(id, id % 3 ? "ready" : "in-progress", id % 5, id % 4 ? "" : ", \"note\": {\"b\": 1}"));
    names.push_back(name);
  }
  return names;
}

Task_Edit order_edit(const std::string& path, int64_t order) {
  Task_Edit e;
  e.path = path;
  e.order = order;
  return e;
}

std::vector<Edit_Failure> write_batch(Edit_Writer& writer, std::vector<Task_Edit> edits) {
  edit_writer_start(writer, std::move(edits), today);
  EXPECT_TRUE(edit_writer_busy(writer));
  std::vector<Edit_Failure> failures = edit_writer_collect(writer);
  EXPECT_FALSE(edit_writer_busy(writer));
  return failures;
}

// A board move's renumbering, a status change and a file edited twice (its
// second order must win), against the rewrites one after another.
TEST(EditWriter, LeavesEveryFileAsTheSerialWritesDo) {
  Temp_Tree serial, batched;
  std::vector<std::string> names = lay_out(serial);
  lay_out(batched);
  const auto edits_in = [&](const Temp_Tree& tree) {
    std::vector<Task_Edit> edits;
    for (size_t k = 0; k < names.size(); ++k) edits.push_back(order_edit(tree.path(names[k]), int64_t(k + 1) * 10));
    Task_Edit status = order_edit(tree.path(names[2]), 7);
    status.status = "done";
    edits.push_back(status);
    edits.push_back(order_edit(tree.path(names[5]), 99));
    edits.push_back(order_edit(tree.path(names[5]), 98));
    Task_Edit running;
    running.path = tree.path(names[20]);
    running.clear_running = true;
    running.hardness = "hard";
    edits.push_back(running);
    return edits;
  };
  for (const Task_Edit& edit : edits_in(serial)) ASSERT_EQ(task_write(edit, today), "");
  Edit_Writer writer;
  EXPECT_TRUE(write_batch(writer, edits_in(batched)).empty());
  for (const std::string& name : names) EXPECT_EQ(batched.read(name), serial.read(name)) << name;
  EXPECT_NE(batched.read(names[5]).find("\"order\": 98"), std::string::npos);
  // Nothing is left beside the files.
  for (const char* folder : {"docs/tasks", "docs/tasks/0001-goal"})
    for (const auto& entry : std::filesystem::directory_iterator(batched.path(folder)))
      EXPECT_EQ(entry.path().string().find(".varnel-"), std::string::npos) << entry.path();
}

// A file system that counts the flushes of files and of folders and lets a
// test act before a call, from any writer thread.
struct Watched_Fs : File_System {
  std::mutex lock;
  int file_syncs = 0;
  std::map<std::string, int> folder_syncs;  // by the folder's inode
  std::map<int, std::string> open_folders;
  std::function<void(const char* op, const char* path)> before;

  int open_file(const char* path, int flags, mode_t mode) override {
    if (before) before("open", path);
    int fd = File_System::open_file(path, flags, mode);
    if (fd >= 0 && (flags & O_DIRECTORY)) {
      std::lock_guard<std::mutex> hold(lock);
      open_folders[fd] = path;
    }
    return fd;
  }
  int stat_path(const char* path, struct stat* st) override {
    if (before) before("stat_path", path);
    return File_System::stat_path(path, st);
  }
  int sync_fd(int fd) override {
    {
      std::lock_guard<std::mutex> hold(lock);
      auto folder = open_folders.find(fd);
      if (folder != open_folders.end()) ++folder_syncs[folder->second];
      else ++file_syncs;
    }
    return File_System::sync_fd(fd);
  }
  int close_fd(int fd) override {
    {
      std::lock_guard<std::mutex> hold(lock);
      open_folders.erase(fd);
    }
    return File_System::close_fd(fd);
  }
};

TEST(EditWriter, FlushesEachFileAndEachFolderOnce) {
  Temp_Tree tree;
  std::vector<std::string> names = lay_out(tree);
  std::vector<Task_Edit> edits;
  for (size_t k = 0; k < names.size(); ++k) edits.push_back(order_edit(tree.path(names[k]), int64_t(k) + 100));
  Watched_Fs fs;
  Edit_Writer writer;
  writer.fs = &fs;
  EXPECT_TRUE(write_batch(writer, std::move(edits)).empty());
  EXPECT_EQ(fs.file_syncs, int(names.size()));
  EXPECT_EQ(fs.folder_syncs, (std::map<std::string, int>{{tree.path("docs/tasks"), 1},
                                                         {tree.path("docs/tasks/0001-goal"), 1}}));
}

// Another program that rewrites a file while the batch works on it keeps its
// version: one that changes it once gets the edit applied on top of its
// text, one that keeps changing it gets the file left alone and a failure.
TEST(EditWriter, KeepsAnotherProgramsChange) {
  Temp_Tree tree;
  std::vector<std::string> names = lay_out(tree);
  const std::string once = tree.path(names[3]), always = tree.path(names[9]);
  const std::string agent = task_file(4, "ready", 1, ", \"agent\": true");
  Watched_Fs fs;
  std::mutex lock;
  int once_changes = 0, rounds = 0;
  fs.before = [&](const char* op, const char* path) {
    if (std::string_view(op) != "stat_path") return;
    std::lock_guard<std::mutex> hold(lock);
    // Between the read and the swap, as late as the rewrite looks.
    const bool first = path == once && once_changes++ == 0;
    if (!first && path != always) return;
    std::string text = path == once ? agent : task_file(10, "ready", 1, ", \"round\": " + std::to_string(++rounds));
    tree.write("agent.tmp", text);
    std::filesystem::rename(tree.path("agent.tmp"), path);
  };
  std::vector<Task_Edit> edits;
  for (size_t k = 0; k < names.size(); ++k) edits.push_back(order_edit(tree.path(names[k]), 50));
  Edit_Writer writer;
  writer.fs = &fs;
  std::vector<Edit_Failure> failures = write_batch(writer, std::move(edits));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].path, always);
  EXPECT_EQ(failures[0].reason, "it kept changing while saving");
  EXPECT_NE(tree.read(names[9]).find("\"round\""), std::string::npos);
  EXPECT_EQ(tree.read(names[9]).find("\"order\": 50"), std::string::npos);
  const std::string kept = tree.read(names[3]);
  EXPECT_NE(kept.find("\"agent\": true"), std::string::npos) << kept;
  EXPECT_NE(kept.find("\"order\": 50"), std::string::npos) << kept;
}

TEST(EditWriter, ReportsEveryFailureInQueueOrder) {
  Temp_Tree tree;
  std::vector<std::string> names = lay_out(tree);
  tree.write("docs/tasks/1030-plain.md", "No header here.\n");
  std::vector<Task_Edit> edits;
  edits.push_back(order_edit(tree.path("docs/tasks/1031-gone.md"), 1));
  for (const std::string& name : names) edits.push_back(order_edit(tree.path(name), 3));
  edits.push_back(order_edit(tree.path("docs/tasks/1030-plain.md"), 2));
  edits.push_back(order_edit(tree.path("docs/tasks/1029-gone.md"), 4));
  Edit_Writer writer;
  std::vector<Edit_Failure> failures = write_batch(writer, std::move(edits));
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[0].path, tree.path("docs/tasks/1031-gone.md"));
  EXPECT_EQ(failures[0].reason, "could not read it: No such file or directory");
  EXPECT_EQ(failures[1].path, tree.path("docs/tasks/1030-plain.md"));
  EXPECT_EQ(failures[1].reason, "it has no --- frontmatter");
  EXPECT_EQ(failures[2].path, tree.path("docs/tasks/1029-gone.md"));
  EXPECT_EQ(tree.read("docs/tasks/1030-plain.md"), "No header here.\n");
  for (const std::string& name : names) EXPECT_NE(tree.read(name).find("\"order\": 3"), std::string::npos) << name;
}

// A write held up (a slow disk) holds up neither the start nor a bounded
// wait; the writer stays busy until it is collected, and the wake comes once.
TEST(EditWriter, TheCallerGoesOnWhileAWriteIsHeldUp) {
  Temp_Tree tree;
  std::vector<std::string> names = lay_out(tree);
  Watched_Fs fs;
  std::mutex lock;
  std::condition_variable changed;
  bool held = false, released = false;
  fs.before = [&](const char* op, const char* path) {
    if (std::string_view(op) != "open" || std::string_view(path).find(".varnel-tmp") == std::string_view::npos) return;
    std::unique_lock<std::mutex> hold(lock);
    held = true;
    changed.notify_all();
    changed.wait(hold, [&] { return released; });
  };
  static std::atomic<int> wakes{0};
  wakes = 0;
  Edit_Writer writer;
  writer.fs = &fs;
  writer.wake = [](void*) { ++wakes; };
  std::vector<Task_Edit> edits;
  for (const std::string& name : names) edits.push_back(order_edit(tree.path(name), 60));
  edit_writer_start(writer, std::move(edits), today);
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return held; });
  }
  EXPECT_TRUE(edit_writer_busy(writer));
  EXPECT_FALSE(edit_writer_wait(writer, std::chrono::milliseconds(0)));
  EXPECT_FALSE(edit_writer_wait(writer, std::chrono::milliseconds(1)));
  EXPECT_EQ(wakes, 0);
  {
    std::lock_guard<std::mutex> hold(lock);
    released = true;
  }
  changed.notify_all();
  EXPECT_TRUE(edit_writer_wait(writer, std::chrono::milliseconds(-1)));
  EXPECT_TRUE(edit_writer_busy(writer));  // until collected
  EXPECT_TRUE(edit_writer_collect(writer).empty());
  EXPECT_EQ(wakes, 1);
  for (const std::string& name : names) EXPECT_NE(tree.read(name).find("\"order\": 60"), std::string::npos) << name;
  // The writer takes the next batch.
  edit_writer_start(writer, {order_edit(tree.path(names[0]), 61)}, today);
  EXPECT_TRUE(edit_writer_collect(writer).empty());
  EXPECT_NE(tree.read(names[0]).find("\"order\": 61"), std::string::npos);
}

// The wake makes the UI thread draw a frame, which collects the batch only
// if it sees it finished: a wake that came first would leave a drop's
// rewrite unshown until the next input.
TEST(EditWriter, TheWakeFindsTheBatchFinished) {
  Temp_Tree tree;
  std::vector<std::string> names = lay_out(tree);
  struct Woken {
    Edit_Writer writer;
    std::atomic<int> wakes{0}, finished{0};
  } woken;
  woken.writer.wake_user = &woken;
  woken.writer.wake = [](void* user) {
    Woken& w = *static_cast<Woken*>(user);
    ++w.wakes;
    if (edit_writer_wait(w.writer, std::chrono::milliseconds(0))) ++w.finished;
  };
  std::vector<Task_Edit> edits;
  for (const std::string& name : names) edits.push_back(order_edit(tree.path(name), 70));
  edit_writer_start(woken.writer, std::move(edits), today);
  EXPECT_TRUE(edit_writer_collect(woken.writer).empty());
  EXPECT_EQ(woken.wakes, 1);
  EXPECT_EQ(woken.finished, 1);
}

}  // namespace
}  // namespace varnel
