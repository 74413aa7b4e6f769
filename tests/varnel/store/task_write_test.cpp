#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <nlohmann/json.hpp>

#include "varnel/store/store_state.h"
#include "varnel/store/task.h"
#include "varnel/store/task_write.h"
#include "varnel/store_fixture.h"

namespace varnel {
namespace {

using varnel_test::Temp_Tree;

const char* today = "2026-03-10";

Task_Fields fields_of(const std::string& text) {
  Frontmatter fm = frontmatter_split(text);
  Task_Fields f;
  EXPECT_TRUE(fm.found);
  EXPECT_EQ(task_fields_decode(fm.header, f), Json5_Error::None);
  return f;
}

Task_Edit status_edit(const std::string& status, const std::string& reason = "") {
  Task_Edit e;
  e.path = "unused";
  e.status = status;
  e.reason = reason;
  return e;
}

TEST(TaskEditText, AppliesStatusRules) {
  struct Case {
    const char* name;
    const char* header;
    Task_Edit edit;
    const char* status;
    const char* started;
    const char* finished;
    const char* reason;
    const char* running;
    const char* branch;
  };
  const char* ready = R"({"status": "ready", "started": "2026-01-01", "reason": "old", "running": "yes", "branch": "b"})";
  const char* canceled = R"({"status": "canceled", "started": "2026-01-01", "finished": "2026-02-01", "reason": "dup"})";
  const char* done = R"({"status": "done", "started": "2026-01-01", "finished": "2026-02-01", "reason": "r"})";
  Task_Edit only_running;
  only_running.clear_running = true;
  Task_Edit hardness_order;
  hardness_order.hardness = "hard";
  hardness_order.order = 7;
  Case cases[] = {
      {"ready to done", ready, status_edit("done"), "done", "2026-01-01", today, "old", "", "b"},
      {"canceled to done", canceled, status_edit("done"), "done", "2026-01-01", today, "dup", "", ""},
      {"done to ready", done, status_edit("ready"), "ready", "2026-01-01", "", "", "", ""},
      {"to canceled", ready, status_edit("canceled", "no longer needed"), "canceled", "2026-01-01", today,
       "no longer needed", "", "b"},
      {"to canceled, no reason", ready, status_edit("canceled"), "canceled", "2026-01-01", today, "", "", "b"},
      {"started kept", ready, status_edit("in-progress"), "in-progress", "2026-01-01", "", "old", "yes", "b"},
      {"started set", R"({"status": "ready"})", status_edit("in-progress"), "in-progress", today, "", "", "", ""},
      {"same status", canceled, status_edit("canceled", "other"), "canceled", "2026-01-01", "2026-02-01", "dup",
       "", ""},
      {"clear running", ready, only_running, "ready", "2026-01-01", "", "old", "", ""},
      {"empty edit", ready, Task_Edit{}, "ready", "2026-01-01", "", "old", "yes", "b"},
  };
  for (const Case& c : cases) {
    Edit_Text r = task_edit_text(c.edit, today, std::string("---\n") + c.header + "\n---\nbody\n");
    ASSERT_TRUE(r.ok) << c.name << ": " << r.reason;
    Task_Fields f = fields_of(r.text);
    EXPECT_EQ(f.status, c.status) << c.name;
    EXPECT_EQ(f.started, c.started) << c.name;
    EXPECT_EQ(f.finished, c.finished) << c.name;
    EXPECT_EQ(f.reason, c.reason) << c.name;
    EXPECT_EQ(f.running, c.running) << c.name;
    EXPECT_EQ(f.branch, c.branch) << c.name;
  }
  Edit_Text r = task_edit_text(hardness_order, today, "---\n{hardness: 'easy', order: 1}\n---\n");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(fields_of(r.text).hardness, "hard");
  EXPECT_EQ(fields_of(r.text).order, 7);
}

TEST(TaskEditText, WritesTheFixedLayout) {
  std::string current =
      "---\n"
      "{\n"
      "  // a JSON5 header: comments and single quotes are not kept\n"
      "  zeta: [1, 'two', {b: 2, a: [], c: {}}],\n"
      "  id: 12, title: 'Fix \"login\"', status: 'ready', tags: ['ui', 'auth'],\n"
      "  blocked_by: [3, 4],\n"
      "  alpha: 3, big: 12345678901234567890, hex: 0x1F, half: .5, ratio: 2.50,\n"
      "  nested: {deep: {list: [true, null]}},\n"
      "  created: '2026-01-01',\n"
      "}\n"
      "---\r\n"
      "Body line one\r\n"
      "\r\n"
      "Body line two";
  Edit_Text r = task_edit_text(status_edit("done"), today, current);
  ASSERT_TRUE(r.ok) << r.reason;
  const std::string expected =
      "---\n"
      "{\n"
      "  \"id\": 12,\n"
      "  \"title\": \"Fix \\\"login\\\"\",\n"
      "  \"status\": \"done\",\n"
      "  \"hardness\": \"\",\n"
      "  \"area\": \"\",\n"
      "  \"tags\": [\n"
      "    \"ui\",\n"
      "    \"auth\"\n"
      "  ],\n"
      "  \"order\": 0,\n"
      "  \"blocked_by\": [\n"
      "    3,\n"
      "    4\n"
      "  ],\n"
      "  \"created\": \"2026-01-01\",\n"
      "  \"started\": null,\n"
      "  \"finished\": \"2026-03-10\",\n"
      "  \"reason\": null,\n"
      "  \"running\": null,\n"
      "  \"branch\": null,\n"
      "  \"alpha\": 3,\n"
      "  \"big\": 12345678901234567890,\n"
      "  \"half\": 0.5,\n"
      "  \"hex\": 31,\n"
      "  \"nested\": {\n"
      "    \"deep\": {\n"
      "      \"list\": [\n"
      "        true,\n"
      "        null\n"
      "      ]\n"
      "    }\n"
      "  },\n"
      "  \"ratio\": 2.50,\n"
      "  \"zeta\": [\n"
      "    1,\n"
      "    \"two\",\n"
      "    {\n"
      "      \"b\": 2,\n"
      "      \"a\": [],\n"
      "      \"c\": {}\n"
      "    }\n"
      "  ]\n"
      "}\n"
      "---\n"
      "Body line one\r\n"
      "\r\n"
      "Body line two";
  EXPECT_EQ(r.text, expected);
  // The new header is plain JSON.
  Frontmatter fm = frontmatter_split(r.text);
  nlohmann::json parsed = nlohmann::json::parse(fm.header);
  EXPECT_EQ(parsed["big"].dump(), "12345678901234567890");
  EXPECT_EQ(parsed["title"], "Fix \"login\"");
}

TEST(TaskEditText, EmptyFieldsAndEscapes) {
  Edit_Text r = task_edit_text(Task_Edit{}, today, "---\n{title: 'tab\\there\\u0001', dup: 1, dup: 2}\n---\n");
  ASSERT_TRUE(r.ok);
  EXPECT_NE(r.text.find("\"title\": \"tab\\there\\u0001\",\n"), std::string::npos);
  EXPECT_NE(r.text.find("\"tags\": [],\n"), std::string::npos);
  EXPECT_NE(r.text.find("\"blocked_by\": [],\n"), std::string::npos);
  EXPECT_NE(r.text.find("\"created\": null,\n"), std::string::npos);
  EXPECT_NE(r.text.find("\"hardness\": \"\",\n"), std::string::npos);
  // A key written twice is written once, with its last value.
  EXPECT_NE(r.text.find("  \"dup\": 2\n}"), std::string::npos);
  EXPECT_EQ(r.text.find("\"dup\": 1"), std::string::npos);
  EXPECT_TRUE(nlohmann::json::accept(frontmatter_split(r.text).header));
}

// Strings and keys that are plain JSON as written keep their escapes; the
// JSON5-only forms are written the plain way.
TEST(TaskEditText, KeepsPlainJsonStringsAsWritten) {
  Edit_Text r = task_edit_text(Task_Edit{}, today,
                               "---\n{\"n\\u006fte\": \"caf\\u00e9 \\/ x\", tab: 'a\tb', q: 'it\\'s', "
                               "list: [\"\\ud83d\\ude00\", '\\x41']}\n---\n");
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_NE(r.text.find("  \"list\": [\n    \"\\ud83d\\ude00\",\n    \"A\"\n  ],\n"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("  \"n\\u006fte\": \"caf\\u00e9 \\/ x\",\n"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("  \"q\": \"it's\",\n"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("  \"tab\": \"a\\tb\"\n"), std::string::npos) << r.text;
  EXPECT_TRUE(nlohmann::json::accept(frontmatter_split(r.text).header));
}

// The header takes the line ending of the file's opening line, so a status
// change leaves a CR LF file with one line ending throughout; the body keeps
// its bytes whatever they are.
TEST(TaskEditText, KeepsTheFilesLineEnding) {
  struct Case {
    const char* name;
    const char* text;
    bool crlf;
  } cases[] = {
      {"lf", "---\n{id: 3, tags: ['a', 'b'], extra: {k: [1]}}\n---\nbody\n\nmore\n", false},
      {"crlf", "---\r\n{id: 3, tags: ['a', 'b'], extra: {k: [1]}}\r\n---\r\nbody\r\n\r\nmore\r\n", true},
      {"crlf header, lf body", "---\r\n{id: 3}\r\n---\nbody\n", true},
      {"lf opening, crlf rest", "---\n{id: 3}\r\n---\r\nbody\r\n", false},
      {"crlf with a value holding a line break", "---\r\n{id: 3, title: 'a\\r\\nb'}\r\n---\r\n", true},
  };
  for (const Case& c : cases) {
    const std::string current = c.text;
    Edit_Text r = task_edit_text(status_edit("done"), today, current);
    ASSERT_TRUE(r.ok) << c.name << ": " << r.reason;
    Frontmatter old_fm = frontmatter_split(current);
    Frontmatter new_fm = frontmatter_split(r.text);
    ASSERT_TRUE(new_fm.found) << c.name;
    const std::string head = r.text.substr(0, size_t(new_fm.body));
    size_t bare = 0, crlf = 0;
    for (size_t i = 0; i < head.size(); ++i) {
      if (head[i] != '\n') continue;
      if (i > 0 && head[i - 1] == '\r') ++crlf;
      else ++bare;
    }
    EXPECT_EQ(c.crlf ? bare : crlf, 0u) << c.name << ":\n" << head;
    EXPECT_GT(c.crlf ? crlf : bare, 15u) << c.name;
    EXPECT_EQ(head.find("\r\r"), std::string::npos) << c.name;
    EXPECT_EQ(r.text.substr(size_t(new_fm.body)), current.substr(size_t(old_fm.body))) << c.name;
    EXPECT_EQ(fields_of(r.text).status, "done") << c.name;
    EXPECT_EQ(fields_of(r.text).id, 3) << c.name;
  }
}

TEST(TaskEditText, Refusals) {
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"no header\n", "it has no --- frontmatter"},
      {"---\n{id: }\n---\n", "its frontmatter is not valid JSON"},
      {"---\n{title: 5}\n---\n", "its frontmatter is not valid JSON"},
      {"---\n[1, 2]\n---\n", "its frontmatter is not valid JSON"},
      {"---\n{ratio: Infinity}\n---\n", "its frontmatter key \"ratio\" holds Infinity, which plain JSON cannot hold"},
      {"---\n{x: [1, -NaN]}\n---\n", "its frontmatter key \"x\" holds -NaN, which plain JSON cannot hold"},
      {"---\n{title: 'caf\xE9'}\n---\n", "its frontmatter is not valid UTF-8"},
      {"---\n{note\xFF: 1}\n---\n", "its frontmatter is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    Edit_Text r = task_edit_text(status_edit("done"), today, c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.reason, c.reason) << c.text;
    EXPECT_EQ(r.text, "") << c.text;
  }
}

// Lets a test fail the nth call of one operation, or act just before an
// operation, to drive the rewrite through its failure paths.
struct Faulty_Fs : File_System {
  std::string fail_op;
  int fail_errno = EIO;
  int fail_on = 1;
  struct Failure {
    std::string op;
    int nth;
    int error;
  };
  std::vector<Failure> more_failures;
  std::map<std::string, int> calls;
  std::function<void(const std::string&)> before;

  bool fails(const std::string& op) {
    int n = ++calls[op];
    if (before) before(op);
    if (op == fail_op && n == fail_on) {
      errno = fail_errno;
      return true;
    }
    for (const Failure& f : more_failures) {
      if (op == f.op && n == f.nth) {
        errno = f.error;
        return true;
      }
    }
    return false;
  }
  int open_file(const char* path, int flags, mode_t mode) override {
    if (fails(flags & O_CREAT ? "open_write" : "open_read")) return -1;
    return File_System::open_file(path, flags, mode);
  }
  int stat_path(const char* path, struct stat* st) override {
    if (fails("stat_path")) return -1;
    return File_System::stat_path(path, st);
  }
  ssize_t read_fd(int fd, void* b, size_t n) override {
    if (fails("read")) return -1;
    return File_System::read_fd(fd, b, n);
  }
  ssize_t write_fd(int fd, const void* b, size_t n) override {
    if (fails("write")) return -1;
    return File_System::write_fd(fd, b, n);
  }
  int chmod_fd(int fd, mode_t mode) override {
    if (fails("chmod")) return -1;
    return File_System::chmod_fd(fd, mode);
  }
  int sync_fd(int fd) override {
    if (fails("sync")) return -1;
    return File_System::sync_fd(fd);
  }
  int exchange(const char* a, const char* b) override {
    if (fails("exchange")) return -1;
    return File_System::exchange(a, b);
  }
  int rename_path(const char* from, const char* to) override {
    if (fails("rename")) return -1;
    return File_System::rename_path(from, to);
  }
  int rename_no_replace(const char* from, const char* to) override {
    if (fails("keep")) return -1;
    return File_System::rename_no_replace(from, to);
  }
  int lease_take(int fd) override {
    if (fails("lease")) return -1;
    return File_System::lease_take(fd);
  }
  std::vector<int> pauses;
  void pause_ms(int ms) override {
    pauses.push_back(ms);
    fails("pause");
  }
};

const std::string original = "---\n{\"id\": 1, \"status\": \"ready\"}\n---\nBody.\n";

std::string task_text_of(const std::string& title) {
  return "---\n{\"id\": 1, \"title\": \"" + title + "\", \"status\": \"ready\"}\n---\n" + title + " body.\n";
}

class RewriteTest : public ::testing::Test {
 protected:
  Temp_Tree tree;
  std::string path = tree.write("docs/tasks/0001-a.md", original);
  std::string tmp = path + ".varnel-tmp";
  Task_Edit edit = [this] {
    Task_Edit e = status_edit("done");
    e.path = path;
    return e;
  }();

  bool tmp_exists() const { return std::filesystem::exists(std::filesystem::symlink_status(tmp)); }
  std::string file() const { return tree.read("docs/tasks/0001-a.md"); }
  // Another program replaces the task file the careful way: a new file
  // renamed over it. (Opening it for writing from this process would wait
  // for the rewrite's own lease to be let go.)
  void replace(const std::string& text) const {
    tree.write("agent.tmp", text);
    std::filesystem::rename(tree.path("agent.tmp"), path);
  }
  std::vector<std::string> kept_files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tree.path("docs/tasks"))) {
      std::string name = entry.path().filename().string();
      if (name.find(".varnel-kept-") != std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(RewriteTest, ReplacesTheFileAndKeepsItsPermissions) {
  chmod(path.c_str(), 0640);
  struct stat before;
  stat(path.c_str(), &before);
  EXPECT_EQ(task_write(edit, today), "");
  EXPECT_EQ(fields_of(file()).status, "done");
  EXPECT_EQ(fields_of(file()).finished, today);
  EXPECT_FALSE(tmp_exists());
  struct stat after;
  stat(path.c_str(), &after);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_NE(after.st_ino, before.st_ino);
  if (geteuid() == 0) {
    // The superuser editing someone's file leaves it theirs.
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    Task_Edit again = edit;
    again.status = "in-progress";
    EXPECT_EQ(task_write(again, today), "");
    stat(path.c_str(), &after);
    EXPECT_EQ(after.st_uid, 65534u);
    EXPECT_EQ(after.st_gid, 65534u);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
  }
  // A second edit works from what the first one left.
  Task_Edit back = edit;
  back.status = "ready";
  EXPECT_EQ(task_write(back, today), "");
  EXPECT_EQ(fields_of(file()).finished, "");
}

// Every change of the new file's status is one more event for each watcher
// of the folder (the program's own watch among them, whose queue a batch of
// thousands of rewrites must not overflow): the owner and the mode are set
// only where the new file differs from the task file.
TEST_F(RewriteTest, SetsTheModeOnlyWhereTheNewFileDiffers) {
  struct Case {
    mode_t mode;
    bool set;  // the rewrite must set the mode
  } cases[] = {{0640, false}, {0600, false}, {0644, true}, {0666, true}};
  const mode_t umask_was = umask(027);
  for (const Case& c : cases) {
    chmod(path.c_str(), c.mode);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, tree.path("docs/tasks").c_str(), IN_ATTRIB), 0);
    Task_Edit next = edit;
    next.order = int64_t(c.mode);
    EXPECT_EQ(task_write(next, today), "");
    alignas(inotify_event) char events[4096];
    const ssize_t got = read(watch, events, sizeof events);
    close(watch);
    EXPECT_EQ(got > 0, c.set) << std::oct << c.mode;
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, c.mode) << std::oct << c.mode;
  }
  umask(umask_was);
}

TEST_F(RewriteTest, FailuresLeaveTheFileAndNoTemporary) {
  struct Case {
    const char* op;
    int error;
    int nth;
    std::string reason;
  } cases[] = {
      {"open_read", ENOENT, 1, "could not read it: No such file or directory"},
      {"read", EIO, 1, "could not read it: Input/output error"},
      {"open_write", EACCES, 1, "could not write it: Permission denied"},
      {"chmod", EPERM, 1, "could not write it: Operation not permitted"},
      {"write", ENOSPC, 1, "could not write it: No space left on device"},
      {"sync", EIO, 1, "could not write it: Input/output error"},
      {"stat_path", EACCES, 1, "could not read it: Permission denied"},
      {"exchange", EXDEV, 1, "could not replace it: Invalid cross-device link"},
      {"exchange", ENOENT, 1, "it was moved or deleted while saving"},
  };
  // A mode the umask takes from a new file, so that the rewrite sets it.
  const mode_t umask_was = umask(022);
  chmod(path.c_str(), 0666);
  for (const Case& c : cases) {
    Faulty_Fs fs;
    fs.fail_op = c.op;
    fs.fail_errno = c.error;
    fs.fail_on = c.nth;
    EXPECT_EQ(task_write(edit, today, fs), c.reason) << c.op;
    EXPECT_EQ(file(), original) << c.op;
    EXPECT_FALSE(tmp_exists()) << c.op;
  }
  umask(umask_was);
}

TEST_F(RewriteTest, FallsBackToRenameWhereSwapsAreUnsupported) {
  Faulty_Fs fs;
  fs.fail_op = "exchange";
  fs.fail_errno = EINVAL;
  EXPECT_EQ(task_write(edit, today, fs), "");
  EXPECT_EQ(fields_of(file()).status, "done");
  EXPECT_FALSE(tmp_exists());

  // A failing rename after an unsupported swap is reported and cleaned up.
  struct Rename_Fails : Faulty_Fs {
    int rename_path(const char*, const char*) override {
      errno = EBUSY;
      return -1;
    }
  } rename_fails;
  rename_fails.fail_op = "exchange";
  rename_fails.fail_errno = EINVAL;
  std::string before = file();
  EXPECT_EQ(task_write(edit, today, rename_fails), "could not replace it: Device or resource busy");
  EXPECT_EQ(file(), before);
  EXPECT_FALSE(tmp_exists());
}

// Where the file system refuses the swap, the check just before the plain
// replace is all that keeps an agent's write from being overwritten: a write
// that lands after the read, by a new file renamed over the task's or in
// place (a file of another owner, where no lease is given), is never
// replaced; the edit is applied on top of it.
TEST_F(RewriteTest, WithoutSwapsAWriteAfterTheReadIsKept) {
  struct No_Swaps_Fs : Faulty_Fs {
    int exchange(const char*, const char*) override {
      fails("exchange");
      errno = EINVAL;
      return -1;
    }
  };
  const std::string agent =
      "---\n{\"id\": 1, \"title\": \"agent\", \"status\": \"ready\", \"area\": \"api\"}\n---\nThe agent's body.\n";
  struct Case {
    const char* lands_before;  // the operation the agent's write comes just before
    bool in_place;
  };
  const Case cases[] = {{"open_write", false}, {"stat_path", false}, {"open_write", true}, {"stat_path", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lands_before) + (c.in_place ? ", in place" : ", renamed over"));
    tree.write("docs/tasks/0001-a.md", original);
    No_Swaps_Fs fs;
    if (c.in_place) {
      fs.fail_op = "lease";
      fs.fail_errno = EACCES;
    }
    fs.before = [&](const std::string& op) {
      if (op != c.lands_before || fs.calls[op] != 1) return;
      if (c.in_place) tree.write("docs/tasks/0001-a.md", agent);
      else replace(agent);
    };
    EXPECT_EQ(task_write(edit, today, fs), "");
    EXPECT_EQ(fs.calls["rename"], 1);  // one plain replace, over the agent's version
    const std::string now = file();
    const Task_Fields f = fields_of(now);
    EXPECT_EQ(f.status, "done");
    EXPECT_EQ(f.title, "agent");
    EXPECT_EQ(f.area, "api");
    EXPECT_EQ(now.substr(frontmatter_split(now).body), "The agent's body.\n");
    EXPECT_FALSE(tmp_exists());
    EXPECT_TRUE(kept_files().empty());
  }
}

TEST_F(RewriteTest, GivesUpWhenTheFileKeepsChanging) {
  Faulty_Fs fs;
  int round = 0;
  fs.before = [&](const std::string& op) {
    if (op == "stat_path") replace(original + "change " + std::to_string(++round) + "\n");
  };
  EXPECT_EQ(task_write(edit, today, fs), "it kept changing while saving");
  EXPECT_EQ(round, 3);
  EXPECT_EQ(file(), original + "change 3\n");
  EXPECT_FALSE(tmp_exists());
}

TEST_F(RewriteTest, ADeletedOrMovedFileIsNotBroughtBack) {
  for (bool move : {false, true}) {
    tree.write("docs/tasks/0001-a.md", original);
    Faulty_Fs fs;
    fs.before = [&](const std::string& op) {
      if (op != "stat_path") return;
      if (move) std::filesystem::rename(path, tree.path("moved.md"));
      else std::filesystem::remove(path);
    };
    EXPECT_EQ(task_write(edit, today, fs), "it was moved or deleted while saving");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(tmp_exists());
  }
  EXPECT_EQ(tree.read("moved.md"), original);
  // Missing from the start.
  EXPECT_EQ(task_write(edit, today), "could not read it: No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(path));
}

// An agent's write that lands after the last check but before the swap is
// found in what was swapped out, and put back; the next attempt applies the
// edit to the agent's version.
TEST_F(RewriteTest, AWriteBetweenCheckAndSwapIsPutBack) {
  const std::string agent = "---\n{\"id\": 1, \"title\": \"agent\", \"status\": \"ready\"}\n---\nAgent body.\n";
  for (bool same_size_in_place : {false, true}) {
    tree.write("docs/tasks/0001-a.md", original);
    Faulty_Fs fs;
    if (same_size_in_place) {
      // Without a lease (a file of another owner) only the bytes tell.
      fs.fail_op = "lease";
      fs.fail_errno = EACCES;
    }
    fs.before = [&](const std::string& op) {
      if (op != "exchange" || fs.calls["exchange"] != 1) return;
      if (same_size_in_place) {
        // Same inode, same size, the same time stamp (two writes within
        // one tick of the clock): only the bytes differ.
        std::string text = original;
        text[text.size() - 2] = '!';
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        int fd = open(path.c_str(), O_WRONLY);
        ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), ssize_t(text.size()));
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(futimens(fd, times), 0);
        close(fd);
      } else {
        replace(agent);
      }
    };
    EXPECT_EQ(task_write(edit, today, fs), "");
    EXPECT_EQ(fs.calls["exchange"], 3);  // swap, swap back, swap again
    std::string now = file();
    EXPECT_EQ(fields_of(now).status, "done");
    if (same_size_in_place) {
      EXPECT_EQ(now.substr(frontmatter_split(now).body), "Body!\n");
    } else {
      EXPECT_EQ(fields_of(now).title, "agent");
      EXPECT_EQ(now.substr(frontmatter_split(now).body), "Agent body.\n");
    }
    EXPECT_FALSE(tmp_exists());
    EXPECT_TRUE(kept_files().empty());
  }
}

// A writer that opens the task file while it is being rewritten breaks the
// read lease (its open waits until the rewrite lets go; here, opened
// without waiting, it is refused). Before the swap, the attempt stops; just
// after, the file goes back, since the writer would write into the version
// swapped out. After a pause the edit is applied to what the writer wrote.
TEST_F(RewriteTest, AWriterOpeningTheFileBreaksTheLease) {
  const std::string agent = "---\n{\"id\": 1, \"title\": \"in place\", \"status\": \"ready\"}\n---\nAgent body.\n";
  struct Case {
    const char* opens_before;
    int swaps;
  } cases[] = {{"stat_path", 1}, {"exchange", 3}};
  for (const Case& c : cases) {
    tree.write("docs/tasks/0001-a.md", original);
    Faulty_Fs fs;
    fs.before = [&](const std::string& op) {
      if (op == c.opens_before && fs.calls[op] == 1) {
        errno = 0;
        EXPECT_EQ(open(path.c_str(), O_WRONLY | O_NONBLOCK), -1) << c.opens_before;
        EXPECT_EQ(errno, EWOULDBLOCK) << c.opens_before;
      } else if (op == "pause") {
        int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, agent.data(), agent.size()), ssize_t(agent.size()));
        close(fd);
      }
    };
    EXPECT_EQ(task_write(edit, today, fs), "") << c.opens_before;
    EXPECT_EQ(fs.pauses, std::vector<int>{5}) << c.opens_before;
    EXPECT_EQ(fs.calls["exchange"], c.swaps) << c.opens_before;
    EXPECT_EQ(fields_of(file()).title, "in place") << c.opens_before;
    EXPECT_EQ(fields_of(file()).status, "done") << c.opens_before;
    EXPECT_FALSE(tmp_exists()) << c.opens_before;
  }
}

// A file held open for writing (an agent that truncated it and is writing
// it in several pieces) refuses the lease: the rewrite waits a little and
// tries again, and gives up after about 200 ms rather than build the edit
// on a half-written text.
TEST_F(RewriteTest, AFileBeingWrittenIsWaitedForThenRefused) {
  for (int finishes_at_pause : {3, 0}) {
    tree.write("docs/tasks/0001-a.md", original);
    int writer = open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "---\n{\"id\"", 9), 9);
    Faulty_Fs fs;
    fs.before = [&](const std::string& op) {
      if (op == "pause" && fs.calls["pause"] == finishes_at_pause) {
        ASSERT_EQ(write(writer, ": 1}\n---\nWritten.\n", 18), 18);
        close(writer);
        writer = -1;
      }
    };
    std::string reason = task_write(edit, today, fs);
    if (writer >= 0) close(writer);
    if (finishes_at_pause) {
      EXPECT_EQ(reason, "");
      EXPECT_EQ(fs.pauses, (std::vector<int>{5, 10, 20}));
      EXPECT_EQ(fields_of(file()).status, "done");
      EXPECT_EQ(file().substr(frontmatter_split(file()).body), "Written.\n");
    } else {
      EXPECT_EQ(reason, "it is being written by another program");
      int waited = 0;
      for (int ms : fs.pauses) waited += ms;
      EXPECT_EQ(waited, 200);
      EXPECT_EQ(file(), "---\n{\"id\"");
    }
    EXPECT_FALSE(tmp_exists());
  }
}

// A file another program has just created is empty, and the lease can be
// taken, until that program's open for writing comes through: a moment
// later the lease is found broken and the rewrite waits. An empty file that
// nobody writes is refused for what it is.
TEST_F(RewriteTest, AFileJustCreatedIsWaitedFor) {
  for (bool written : {true, false}) {
    tree.write("docs/tasks/0001-a.md", "");
    Faulty_Fs fs;
    fs.before = [&](const std::string& op) {
      if (!written || op != "pause") return;
      if (fs.calls["pause"] == 1) {
        EXPECT_EQ(open(path.c_str(), O_WRONLY | O_NONBLOCK), -1);
      } else if (fs.calls["pause"] == 2) {
        replace(original);
      }
    };
    if (written) {
      EXPECT_EQ(task_write(edit, today, fs), "");
      EXPECT_EQ(fs.pauses, (std::vector<int>{1, 5}));
      EXPECT_EQ(fields_of(file()).status, "done");
    } else {
      EXPECT_EQ(task_write(edit, today, fs), "it has no --- frontmatter");
      EXPECT_EQ(fs.pauses, std::vector<int>{1});
      EXPECT_EQ(file(), "");
    }
    EXPECT_FALSE(tmp_exists());
  }
}

// An agent replaces the task file just before the swap and deletes it just
// after: putting its version back finds the name gone. The file is not made
// again, and the version the swap took out is kept, not deleted.
TEST_F(RewriteTest, AFileDeletedRightAfterTheSwapStaysDeleted) {
  const std::string agent = task_text_of("agent");
  Faulty_Fs fs;
  fs.before = [&](const std::string& op) {
    if (op == "exchange" && fs.calls["exchange"] == 1) replace(agent);
    // The first look after the swap, at what it took out.
    if (op == "stat_path" && fs.calls["stat_path"] == 2) std::filesystem::remove(path);
  };
  EXPECT_EQ(task_write(edit, today, fs), "it was moved or deleted while saving");
  EXPECT_EQ(fs.calls["exchange"], 2);
  EXPECT_EQ(fs.calls["rename"], 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(tmp_exists());
  ASSERT_EQ(kept_files(), std::vector<std::string>{"0001-a.md.varnel-kept-1"});
  EXPECT_EQ(tree.read("docs/tasks/0001-a.md.varnel-kept-1"), agent);
}

// When the agent's version cannot be put back at all, it is kept under a
// name of its own that no later save removes, never under the temporary
// name, which the next save clears as a leftover.
TEST_F(RewriteTest, AVersionThatCannotGoBackIsKept) {
  const std::string agent = task_text_of("agent");
  tree.write("docs/tasks/0001-a.md.varnel-kept-1", "an older kept version\n");
  Faulty_Fs fs;
  fs.more_failures = {{"exchange", 2, EIO}, {"rename", 1, EIO}};
  fs.before = [&](const std::string& op) {
    if (op == "exchange" && fs.calls["exchange"] == 1) replace(agent);
  };
  EXPECT_EQ(task_write(edit, today, fs),
            "could not put back a change made while saving (Input/output error); it is in 0001-a.md.varnel-kept-2");
  EXPECT_FALSE(tmp_exists());
  EXPECT_EQ(tree.read("docs/tasks/0001-a.md.varnel-kept-2"), agent);
  EXPECT_EQ(tree.read("docs/tasks/0001-a.md.varnel-kept-1"), "an older kept version\n");
  // The next save leaves both alone.
  Task_Edit again = edit;
  again.status = "ready";
  EXPECT_EQ(task_write(again, today), "");
  EXPECT_EQ(tree.read("docs/tasks/0001-a.md.varnel-kept-2"), agent);
  EXPECT_EQ(kept_files().size(), 2u);
}

TEST_F(RewriteTest, NeverWritesThroughALinkOrALeftover) {
  // A leftover temporary file from an earlier crash is replaced.
  tree.write("docs/tasks/0001-a.md.varnel-tmp", "stale");
  EXPECT_EQ(task_write(edit, today), "");
  EXPECT_FALSE(tmp_exists());
  // A link planted at the temporary name is removed, not followed.
  std::string target = tree.write("elsewhere.txt", "keep me");
  std::filesystem::create_symlink(target, tmp);
  Task_Edit again = edit;
  again.status = "ready";
  EXPECT_EQ(task_write(again, today), "");
  EXPECT_EQ(tree.read("elsewhere.txt"), "keep me");
  EXPECT_FALSE(tmp_exists());
  // A task path that is itself a link is not rewritten through it.
  std::string real = tree.write("real.md", original);
  std::string link = tree.path("docs/tasks/0002-link.md");
  std::filesystem::create_symlink(real, link);
  Task_Edit via_link = edit;
  via_link.path = link;
  EXPECT_EQ(task_write(via_link, today).rfind("could not read it: ", 0), 0u);
  EXPECT_EQ(tree.read("real.md"), original);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

// A rewrite in a batch leaves the version it replaced under the temporary
// name for the batch's end; a second edit of the file in the batch clears
// it first, and the end removes only a version the batch itself left: what
// took the name over meanwhile stays.
TEST_F(RewriteTest, ABatchRemovesOnlyTheVersionsItReplaced) {
  for (bool taken_over : {false, true}) {
    tree.write("docs/tasks/0001-a.md", original);
    Rewrite_Batch batch;
    Task_Edit first = edit;
    first.status = "in-progress";
    EXPECT_EQ(task_write(first, today, system_file_system(), &batch), "");
    const std::string between = file();
    EXPECT_EQ(task_write(edit, today, system_file_system(), &batch), "");
    ASSERT_EQ(batch.replaced.size(), 1u);
    EXPECT_EQ(tree.read("docs/tasks/0001-a.md.varnel-tmp"), between);
    if (taken_over) {
      tree.write("other.tmp", "another program's\n");
      std::filesystem::rename(tree.path("other.tmp"), tmp);
    }
    rewrite_batch_clear(system_file_system(), batch);
    EXPECT_TRUE(batch.replaced.empty());
    EXPECT_EQ(fields_of(file()).status, "done");
    EXPECT_EQ(tmp_exists(), taken_over);
    if (taken_over) {
      EXPECT_EQ(tree.read("docs/tasks/0001-a.md.varnel-tmp"), "another program's\n");
    }
    std::filesystem::remove(tmp);
  }
}

TEST_F(RewriteTest, RefusesFilesItCannotEdit) {
  tree.write("docs/tasks/0001-a.md", "no header\n");
  EXPECT_EQ(task_write(edit, today), "it has no --- frontmatter");
  EXPECT_EQ(file(), "no header\n");
  EXPECT_FALSE(tmp_exists());
  // A pipe under the task's name is refused at once rather than waited on.
  std::filesystem::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  EXPECT_EQ(task_write(edit, today), "could not read it: it is not a regular file");
  EXPECT_FALSE(tmp_exists());
}

// ---- Files longer than the bound the store reads ----

// A body of `size` bytes, as many lines of a log, with a 64-bit FNV-1a sum of
// it; written in pieces so the test holds no copy of it.
struct Big_Body {
  uint64_t sum = 0xcbf29ce484222325ull;
  int64_t size = 0;
  void add(std::string_view bytes) {
    for (unsigned char c : bytes) sum = (sum ^ c) * 0x100000001b3ull;
    size += int64_t(bytes.size());
  }
};

Big_Body write_big_task(const std::string& path, const std::string& header, int64_t size) {
  Big_Body body;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << header;
  std::string piece;
  uint64_t x = 0x9E3779B97F4A7C15ull;
  while (body.size < size) {
    piece.clear();
    while (piece.size() < (1u << 20)) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      piece += "step " + std::to_string(x >> 40) + " took " + std::to_string((x >> 20) & 0xfff) + " ms\n";
    }
    if (body.size + int64_t(piece.size()) > size) piece.resize(size_t(size - body.size));
    body.add(piece);
    out << piece;
  }
  return body;
}

// The header and the sum of the body of a file on disk, read in pieces.
Big_Body body_on_disk(const std::string& path, std::string& header) {
  std::ifstream in(path, std::ios::binary);
  std::string start(1 << 16, '\0');
  in.read(start.data(), std::streamsize(start.size()));
  start.resize(size_t(in.gcount()));
  Frontmatter fm = frontmatter_split(start);
  EXPECT_TRUE(fm.found);
  header = start.substr(0, size_t(fm.body));
  Big_Body body;
  body.add(std::string_view(start).substr(size_t(fm.body)));
  std::string piece(1 << 20, '\0');
  while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0)
    body.add(std::string_view(piece.data(), size_t(in.gcount())));
  return body;
}

// Counts what the rewrite reads before it writes its first byte.
struct Counting_Fs : Faulty_Fs {
  int64_t read_before_write = 0;
  bool writing = false;
  ssize_t read_fd(int fd, void* b, size_t n) override {
    ssize_t got = Faulty_Fs::read_fd(fd, b, n);
    if (!writing && got > 0) read_before_write += got;
    return got;
  }
  ssize_t write_fd(int fd, const void* b, size_t n) override {
    writing = true;
    return Faulty_Fs::write_fd(fd, b, n);
  }
};

// The rewrite of a task file far longer than the bound keeps every byte of its
// body: the part past what the store holds is copied from the file itself, in
// pieces, and never read whole first.
TEST_F(RewriteTest, KeepsEveryByteOfAHugeBody) {
  const std::string header = "---\n{\"id\": 1, \"title\": \"Log\", \"status\": \"ready\", \"extra\": [1, 2]}\n---\n";
  const Big_Body before = write_big_task(path, header, int64_t(100) << 20);
  Counting_Fs fs;
  EXPECT_EQ(task_write(edit, today, fs), "");
  EXPECT_LE(fs.read_before_write, task_read_bound + 1);
  std::string new_header;
  const Big_Body after = body_on_disk(path, new_header);
  EXPECT_EQ(after.size, before.size);
  EXPECT_EQ(after.sum, before.sum);
  EXPECT_EQ(fields_of(new_header).status, "done");
  EXPECT_EQ(fields_of(new_header).finished, today);
  EXPECT_NE(new_header.find("\"extra\": [\n    1,\n    2\n  ]"), std::string::npos) << new_header;
  EXPECT_FALSE(tmp_exists());
}

// For a long file the check that nothing changed while saving covers the part
// that was only copied: a byte changed there in place, with the same size and
// possibly the same time stamp, is found after the swap and put back, and the
// edit is applied again to the changed file.
TEST_F(RewriteTest, AChangeInTheCopiedPartIsPutBack) {
  const std::string header = "---\n{\"id\": 1, \"status\": \"ready\"}\n---\n";
  const int64_t size = task_read_bound + (int64_t(1) << 20);
  write_big_task(path, header, size);
  Faulty_Fs fs;
  fs.fail_op = "lease";  // without a lease only the bytes tell
  fs.fail_errno = EACCES;
  const off_t deep = off_t(header.size()) + off_t(size) - 1000;
  char changed = 0;
  fs.before = [&](const std::string& op) {
    if (op != "exchange" || fs.calls["exchange"] != 1) return;
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_EQ(pread(fd, &changed, 1, deep), 1);
    changed = changed == '#' ? '%' : '#';
    ASSERT_EQ(pwrite(fd, &changed, 1, deep), 1);
    close(fd);
  };
  EXPECT_EQ(task_write(edit, today, fs), "");
  EXPECT_EQ(fs.calls["exchange"], 3);  // swap, swap back, swap again
  std::string new_header;
  const Big_Body after = body_on_disk(path, new_header);
  EXPECT_EQ(fields_of(new_header).status, "done");
  EXPECT_EQ(after.size, size);
  std::ifstream in(path, std::ios::binary);
  in.seekg(std::streamoff(new_header.size() + size_t(size) - 1000));
  EXPECT_EQ(in.get(), changed);
  EXPECT_FALSE(tmp_exists());
  EXPECT_TRUE(kept_files().empty());
}

// Reads may return any share of what was asked for; the copied part and its
// check must not depend on where they split.
TEST_F(RewriteTest, ShortReadsOfALongFile) {
  const std::string header = "---\n{\"id\": 1, \"status\": \"ready\"}\n---\n";
  const Big_Body before = write_big_task(path, header, task_read_bound + 300000);
  struct Short_Reads : Faulty_Fs {
    size_t turn = 0;
    ssize_t read_fd(int fd, void* b, size_t n) override {
      static constexpr size_t shares[] = {1, 3, 7, 4093, 65521, 5, 262144};
      return Faulty_Fs::read_fd(fd, b, std::min(n, shares[turn++ % std::size(shares)]));
    }
  } fs;
  EXPECT_EQ(task_write(edit, today, fs), "");
  EXPECT_EQ(fs.calls["exchange"], 1);
  std::string new_header;
  const Big_Body after = body_on_disk(path, new_header);
  EXPECT_EQ(fields_of(new_header).status, "done");
  EXPECT_EQ(after.size, before.size);
  EXPECT_EQ(after.sum, before.sum);
  EXPECT_FALSE(tmp_exists());
}

TEST_F(RewriteTest, LongFileFailuresLeaveTheFile) {
  const std::string header = "---\n{\"id\": 1, \"status\": \"ready\"}\n---\n";
  const Big_Body before = write_big_task(path, header, task_read_bound + 100000);
  // The first read past the start: 16 KiB pieces up to the bound, and one byte.
  const int first_copy_read = int(task_read_bound / 16384) + 2;
  struct Case {
    const char* op;
    int nth;
    int error;
    std::string reason;
  } cases[] = {
      {"read", first_copy_read, EIO, "could not read it: Input/output error"},
      {"write", 3, ENOSPC, "could not write it: No space left on device"},
  };
  for (const Case& c : cases) {
    Faulty_Fs fs;
    fs.fail_op = c.op;
    fs.fail_on = c.nth;
    fs.fail_errno = c.error;
    EXPECT_EQ(task_write(edit, today, fs), c.reason) << c.op;
    std::string same_header;
    const Big_Body after = body_on_disk(path, same_header);
    EXPECT_EQ(same_header, header) << c.op;
    EXPECT_EQ(after.sum, before.sum) << c.op;
    EXPECT_FALSE(tmp_exists()) << c.op;
  }
  // A header that does not end within the bound is no header, as for the reader.
  tree.write("docs/tasks/0001-a.md", "---\n{\"title\": \"" + std::string(size_t(task_read_bound), 'x') + "\"}\n---\nBody.\n");
  EXPECT_EQ(task_write(edit, today), "it has no --- frontmatter");
  EXPECT_FALSE(tmp_exists());
}

TEST(TaskEditQueue, CopiesAndAsksForAPass) {
  Store_State state;
  Task_Edit e = status_edit("done");
  e.order = 3;
  task_edit_queue(state, e);
  e.status = "changed later";
  ASSERT_EQ(state.edits.size(), 1u);
  EXPECT_EQ(state.edits[0].status, "done");
  EXPECT_EQ(state.edits[0].order, 3);
  EXPECT_TRUE(state.rebuild);
  EXPECT_GE(state.edits.capacity(), 4u);
  task_edits_destroy(state);
  EXPECT_TRUE(state.edits.empty());
}

// Another process rewrites the task file in a loop, the way careful agents
// do (a new file renamed over the old one), while edits are applied to it.
// Before each write the agent checks that the file still holds its previous
// write, or an edit applied to it: an edit applied to an older version would
// have overwritten the agent's write. (For a few microseconds the file may
// show such a swap before it is put back, so a mismatch must persist for a
// second, which also covers a loaded machine pausing the editor.) When
// both stop, the file holds the agent's last write, or the edit applied to
// that last write.
TEST(RewriteStress, NeverOverwritesAnAgentsWrite) {
  Temp_Tree tree;
  std::string path = tree.path("0001-task.md");
  std::string agent_tmp = tree.path("agent.tmp");
  constexpr int rounds = 4;
  constexpr int writes = 150;
  auto tag = [](int round, int k) { return std::to_string(round) + "." + std::to_string(k); };
  auto version = [&](int round, int k) {
    return "---\n{\"id\": 1, \"title\": \"v" + tag(round, k) + "\", \"status\": \"ready\", \"keep\": " +
           tag(round, k) + "}\n---\nversion " + tag(round, k) + "\n";
  };
  int successes = 0, conflicts = 0, ran = 0;
  // A round takes well under a second: under AddressSanitizer, on one core
  // shared with three busy processes, over forty rounds fit in the 20 s. So
  // every round must run; the deadline only bounds how long a machine far
  // slower than that is kept, and fails the test there.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int round = 0; round < rounds && std::chrono::steady_clock::now() < deadline; ++round, ++ran) {
    tree.write("0001-task.md", version(round, 0));
    std::vector<std::string> texts, bodies;
    for (int k = 0; k <= writes; ++k) {
      texts.push_back(version(round, k));
      bodies.push_back("\nversion " + tag(round, k) + "\n");
    }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Only system calls from here on.
      char seen[4096];
      for (int k = 1; k <= writes; ++k) {
        const std::string& expected = bodies[size_t(k - 1)];
        bool holds_previous = false;
        for (int tries = 0; tries < 2000 && !holds_previous; ++tries) {
          int fd = open(path.c_str(), O_RDONLY);
          ssize_t n = fd >= 0 ? read(fd, seen, sizeof seen) : -1;
          if (fd >= 0) close(fd);
          holds_previous = n >= ssize_t(expected.size()) &&
                           memcmp(seen + n - ssize_t(expected.size()), expected.data(), expected.size()) == 0;
          if (!holds_previous) usleep(500);
        }
        if (!holds_previous) _exit(3);
        const std::string& text = texts[size_t(k)];
        int fd = open(agent_tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) _exit(1);
        close(fd);
        if (rename(agent_tmp.c_str(), path.c_str()) != 0) _exit(2);
        usleep(useconds_t(50 + (k * 37) % 400));
      }
      _exit(0);
    }
    int status = 0;
    bool done = false;
    for (int i = 0; i < 20000 && !done; ++i) {
      Task_Edit e;
      e.path = path;
      e.status = i % 2 ? "done" : "in-progress";
      std::string reason = task_write(e, "2026-03-10");
      if (reason.empty()) ++successes;
      else if (reason == "it kept changing while saving") ++conflicts;
      else ADD_FAILURE() << reason;
      done = waitpid(child, &status, WNOHANG) == child;
    }
    if (!done) {
      ASSERT_EQ(waitpid(child, &status, 0), child);
    }
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "3: an edit overwrote a newer write of the agent";

    std::string now = tree.read("0001-task.md");
    if (now != texts.back()) {
      EXPECT_EQ(fields_of(now).title, "v" + tag(round, writes)) << now;
      EXPECT_EQ(now.substr(frontmatter_split(now).body), "version " + tag(round, writes) + "\n");
    }
    EXPECT_FALSE(std::filesystem::exists(path + ".varnel-tmp"));
  }
  printf("stress: %d of %d rounds, %d edits written, %d gave up\n", ran, rounds, successes, conflicts);
  EXPECT_EQ(ran, rounds) << "the deadline cut the stress short";
  EXPECT_GT(successes, 0);
}

// Another process writes the task file in every way agents do: a new file
// renamed over it, the file truncated and written in place in several
// pieces with pauses between them, and the file deleted and made again,
// while edits are saved in a loop. Before each of its writes the writer
// checks that the file holds its previous version whole, or that version
// with an edit applied (never a mix of two versions, never an edit built on
// an older or half-written one), allowing a second for a swap in flight
// to be put back. After deleting the file it checks that nothing made it
// again. At the end no temporary file is left.
TEST(RewriteStress, MixedWritersNeverLoseNorResurrectAVersion) {
  Temp_Tree tree;
  const std::string path = tree.path("0001-task.md");
  const std::string agent_tmp = tree.path("agent.tmp");
  constexpr int writes = 150;
  std::vector<std::string> texts, titles, bodies;
  for (int k = 0; k <= writes; ++k) {
    std::string tag = std::to_string(k);
    titles.push_back("\"title\": \"v" + tag + "\"");
    bodies.push_back("\n---\nversion " + tag + " " + std::string(size_t(200 + k % 7 * 300), 'x') + "\n");
    texts.push_back("---\n{\"id\": 1, " + titles.back() + ", \"status\": \"ready\", \"keep\": " + tag + "}" +
                    bodies.back());
  }
  tree.write("0001-task.md", texts[0]);
  enum Exit { ok = 0, io = 1, lost_or_mixed = 3, resurrected = 4 };

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls from here on.
    static char seen[8192];
    auto holds = [&](int k) {
      int fd = open(path.c_str(), O_RDONLY);
      if (fd < 0) return false;
      ssize_t n = read(fd, seen, sizeof seen);
      close(fd);
      const std::string& body = bodies[size_t(k)];
      const std::string& title = titles[size_t(k)];
      return n >= ssize_t(body.size()) && memcmp(seen + n - ssize_t(body.size()), body.data(), body.size()) == 0 &&
             memmem(seen, size_t(n) - body.size(), title.data(), title.size()) != nullptr;
    };
    auto write_all = [](int fd, const char* data, size_t size) {
      return write(fd, data, size) == ssize_t(size);
    };
    for (int k = 1; k <= writes; ++k) {
      bool whole = false;
      for (int tries = 0; tries < 2000 && !whole; ++tries) {
        whole = holds(k - 1);
        if (!whole) usleep(500);
      }
      if (!whole) _exit(lost_or_mixed);
      const std::string& text = texts[size_t(k)];
      switch (k % 3) {
        case 0: {  // a new file renamed over the old one
          int fd = open(agent_tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          if (fd < 0 || !write_all(fd, text.data(), text.size())) _exit(io);
          close(fd);
          if (rename(agent_tmp.c_str(), path.c_str()) != 0) _exit(io);
          break;
        }
        case 1: {  // in place, in three pieces
          int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
          if (fd < 0) _exit(io);
          size_t third = text.size() / 3;
          for (size_t at = 0; at < text.size(); at += third) {
            if (!write_all(fd, text.data() + at, std::min(third, text.size() - at))) _exit(io);
            usleep(300);
          }
          close(fd);
          break;
        }
        case 2: {  // deleted, then made again
          if (unlink(path.c_str()) != 0) _exit(io);
          usleep(1500);
          struct stat st;
          if (lstat(path.c_str(), &st) == 0) _exit(resurrected);
          int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
          if (fd < 0) _exit(errno == EEXIST ? resurrected : io);
          if (!write_all(fd, text.data(), text.size() / 2)) _exit(io);
          usleep(300);
          if (!write_all(fd, text.data() + text.size() / 2, text.size() - text.size() / 2)) _exit(io);
          close(fd);
          break;
        }
      }
      usleep(useconds_t(500 + (k * 1237) % 4500));  // room for saves between the writes
    }
    _exit(ok);
  }

  // Flushing to disk takes milliseconds and plays no part in the races, so
  // it is left out to let many more saves meet the writer.
  struct No_Sync_Fs : File_System {
    int sync_fd(int) override { return 0; }
  } fs;
  std::map<std::string, int> reasons;
  int status = 0;
  bool done = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0; !done && std::chrono::steady_clock::now() < deadline; ++i) {
    Task_Edit e;
    e.path = path;
    e.status = i % 2 ? "done" : "in-progress";
    ++reasons[task_write(e, "2026-03-10", fs)];
    done = waitpid(child, &status, WNOHANG) == child;
  }
  if (!done) {
    kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    FAIL() << "the writer did not finish in time";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), int(lost_or_mixed)) << "the file lost a version or held a mix of two";
  EXPECT_NE(WEXITSTATUS(status), int(resurrected)) << "a deleted file was made again";
  EXPECT_EQ(WEXITSTATUS(status), int(ok));

  const std::set<std::string> allowed = {"", "it kept changing while saving", "it is being written by another program",
                                         "it was moved or deleted while saving",
                                         "could not read it: No such file or directory"};
  for (const auto& [reason, count] : reasons)
    EXPECT_TRUE(allowed.count(reason)) << count << " saves failed with: " << reason;
  EXPECT_GT(reasons[""], 0);
  std::string now = tree.read("0001-task.md");
  EXPECT_NE(now.find(titles.back()), std::string::npos) << now;
  EXPECT_TRUE(now.ends_with(bodies.back())) << now;
  int kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(tree.root())) {
    std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find(".varnel-tmp"), std::string::npos) << name;
    if (name.find(".varnel-kept-") != std::string::npos) ++kept;
  }
  printf("mixed stress:");
  for (const auto& [reason, count] : reasons) printf(" %d \"%s\";", count, reason.c_str());
  printf(" %d kept\n", kept);
}

}  // namespace
}  // namespace varnel
