/*
 * Tests task_edit_text, which applies a Task_Edit to a task file's text and writes the header back
 * as plain JSON in a fixed layout, and task_write, which rewrites the file on disk through a
 * temporary file beside it and a swap. Faulty_Fs overrides the Rewrite_Fs calls so a test can fail
 * the nth call of one operation, or run a hook just before an operation to move, delete or rewrite
 * the file at that moment. RewriteTest gives each test one task file in a temporary folder; its
 * tests check that every failure leaves the file as it was with no temporary left, and that writes
 * by another process are not lost. A stress test races a forked writer process against repeated
 * edits.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "store_fixture.h"
#include "varnel/app_state.h"
#include "varnel/task.h"
#include "varnel/task_write.h"

namespace varnel {
namespace {

using varnel_test::Temp_Tree;

// Passed as today to every edit, so expected started and finished values can be compared against
// this same string.
const char* today = "2026-03-10";

// Splits a rewritten text and decodes its header into fields; a missing header or a decode error
// is recorded as a test failure, and whatever was decoded is still returned.
Task_Fields fields_of(const std::string& text) {
  Frontmatter fm = frontmatter_split(text);
  Task_Fields f;
  EXPECT_TRUE(fm.found);
  EXPECT_EQ(task_fields_decode(fm.header, f), Json5_Error::None);
  return f;
}

// The path is a placeholder because task_edit_text works on the text it is given and never opens
// the file.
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
  // The three starting headers cover the statuses the cases move from; ready also carries running
  // and branch so the cases can show which of them survive.
  const char* ready = R"({"status": "ready", "started": "2026-01-01", "reason": "old", "running": "yes", "branch": "b"})";
  const char* canceled = R"({"status": "canceled", "started": "2026-01-01", "finished": "2026-02-01", "reason": "dup"})";
  const char* done = R"({"status": "done", "started": "2026-01-01", "finished": "2026-02-01", "reason": "r"})";
  // An edit whose only change is to clear running, with status left empty.
  Task_Edit only_running;
  only_running.clear_running = true;
  // Changes non-status fields only; it is applied separately below to a JSON5 header with unquoted
  // keys and single quotes.
  Task_Edit hardness_order;
  hardness_order.hardness = "hard";
  hardness_order.order = 7;
  // Rules shown by the cases: reaching done or canceled sets finished to today and clears running;
  // leaving done clears finished and reason; canceling replaces reason with the edit's, or empties
  // it when none is given; in-progress keeps an existing started and sets today only when there
  // was none; an edit to the status already held changes nothing, so "other" is ignored; an empty
  // edit changes nothing.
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
    // Each header is wrapped in --- lines with a body; on failure, reason carries the refusal text
    // shown with the case name.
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
  // The input uses JSON5 forms: a comment, unquoted keys, single quotes, a hex number, a number
  // with a leading dot, a trailing comma, and CRLF line ends after the closing --- line.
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
  // Known fields come first in a fixed order, with missing ones filled as "", 0, [] or null; the
  // remaining keys follow sorted by name (alpha, big, half, hex, nested, ratio, zeta), while keys
  // inside nested objects keep their written order (b, a, c). 0x1F becomes 31 and .5 becomes 0.5,
  // but 2.50 and the 20-digit integer are kept as written. The comment is dropped, the closing
  // line becomes a plain "---\n", and the body's CRLFs are kept.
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
  // The header must parse as plain JSON; the 20-digit integer still fits an unsigned 64-bit value,
  // so its dump keeps every digit.
  nlohmann::json parsed = nlohmann::json::parse(fm.header);
  EXPECT_EQ(parsed["big"].dump(), "12345678901234567890");
  EXPECT_EQ(parsed["title"], "Fix \"login\"");
}

TEST(TaskEditText, EmptyFieldsAndEscapes) {
  // An empty edit still rewrites the header, so this checks the layout alone: escapes inside the
  // title are written back as escapes, and the repeated key dup is collapsed.
  Edit_Text r = task_edit_text(Task_Edit{}, today, "---\n{title: 'tab\\there\\u0001', dup: 1, dup: 2}\n---\n");
  ASSERT_TRUE(r.ok);
  EXPECT_NE(r.text.find("\"title\": \"tab\\there\\u0001\",\n"), std::string::npos);
  // Missing list fields become empty arrays on one line, a missing created becomes null, and a
  // missing hardness becomes an empty string.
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
  // The plain-JSON surrogate pair is kept byte for byte, while '\x41' is written as the plain
  // character A.
  EXPECT_NE(r.text.find("  \"list\": [\n    \"\\ud83d\\ude00\",\n    \"A\"\n  ],\n"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("  \"n\\u006fte\": \"caf\\u00e9 \\/ x\",\n"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("  \"q\": \"it's\",\n"), std::string::npos) << r.text;
  // The raw tab is written as the \t escape, and this last key of the object has no trailing
  // comma.
  EXPECT_NE(r.text.find("  \"tab\": \"a\\tb\"\n"), std::string::npos) << r.text;
  EXPECT_TRUE(nlohmann::json::accept(frontmatter_split(r.text).header));
}

// Each refusal returns ok false, the exact reason and empty text; task_write later reports the
// same reason strings.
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
  // The cases cover no frontmatter, a syntax error, a known field of the wrong type (a numeric
  // title), a top-level array, Infinity and -NaN, which JSON5 allows but plain JSON cannot hold,
  // and bytes that are not valid UTF-8 in a value or in a key. A non-finite value inside an array
  // is reported under its top-level key, "x".
  for (const Case& c : cases) {
    Edit_Text r = task_edit_text(status_edit("done"), today, c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.reason, c.reason) << c.text;
    EXPECT_EQ(r.text, "") << c.text;
  }
}

// Lets a test fail the nth call of one operation, or act just before an
// operation, to drive the rewrite through its failure paths.
struct Faulty_Fs : Rewrite_Fs {
  // Names the operation to fail; it is compared with the names passed to fails, so an empty name
  // fails nothing.
  std::string fail_op;
  int fail_errno = EIO;
  // Counts from 1: the default fails the first matching call, and 2 would let the first one
  // through.
  int fail_on = 1;
  // Counts every call of each operation, failing or not; tests read it to see how often an
  // operation ran.
  std::map<std::string, int> calls;
  std::function<void(const std::string&)> before;

  // The count is raised before the hook runs, so the hook sees the current call already counted,
  // as the exchange hook below relies on. errno is set to fail_errno so the code under test
  // reports that error's text.
  bool fails(const std::string& op) {
    int n = ++calls[op];
    if (before) before(op);
    if (op == fail_op && n == fail_on) {
      errno = fail_errno;
      return true;
    }
    return false;
  }
  int open_file(const char* path, int flags, mode_t mode) override {
    // Opens that create a file are counted as open_write and all other opens as open_read, so a
    // test can fail either side separately.
    if (fails(flags & O_CREAT ? "open_write" : "open_read")) return -1;
    return Rewrite_Fs::open_file(path, flags, mode);
  }
  int stat_path(const char* path, struct stat* st) override {
    if (fails("stat_path")) return -1;
    return Rewrite_Fs::stat_path(path, st);
  }
  ssize_t read_fd(int fd, void* b, size_t n) override {
    if (fails("read")) return -1;
    return Rewrite_Fs::read_fd(fd, b, n);
  }
  ssize_t write_fd(int fd, const void* b, size_t n) override {
    if (fails("write")) return -1;
    return Rewrite_Fs::write_fd(fd, b, n);
  }
  int chmod_fd(int fd, mode_t mode) override {
    if (fails("chmod")) return -1;
    return Rewrite_Fs::chmod_fd(fd, mode);
  }
  int sync_fd(int fd) override {
    if (fails("sync")) return -1;
    return Rewrite_Fs::sync_fd(fd);
  }
  int exchange(const char* a, const char* b) override {
    if (fails("exchange")) return -1;
    return Rewrite_Fs::exchange(a, b);
  }
  int rename_path(const char* from, const char* to) override {
    if (fails("rename")) return -1;
    return Rewrite_Fs::rename_path(from, to);
  }
};

// The starting file text; failure tests compare the file against it to show nothing was written.
const std::string original = "---\n{\"id\": 1, \"status\": \"ready\"}\n---\nBody.\n";

// Members are initialized in declaration order, so tree must come first: path writes into it, tmp
// is built from path, and edit copies path.
class RewriteTest : public ::testing::Test {
 protected:
  Temp_Tree tree;
  std::string path = tree.write("docs/tasks/0001-a.md", original);
  // The temporary name beside the task file; every test checks that none is left behind.
  std::string tmp = path + ".varnel-tmp";
  Task_Edit edit = [this] {
    Task_Edit e = status_edit("done");
    e.path = path;
    return e;
  }();

  // symlink_status counts a link at the temporary name even when its target is missing, so a
  // leftover link also fails the check.
  bool tmp_exists() const { return std::filesystem::exists(std::filesystem::symlink_status(tmp)); }
  std::string file() const { return tree.read("docs/tasks/0001-a.md"); }
};

// Mode 0640 must survive the rewrite, and a new inode shows the file was replaced rather than
// written in place.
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
  // Only when running as the superuser: after the file is handed to uid and gid 65534, a rewrite
  // must keep that owner, group and mode instead of making the file the superuser's.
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

// A fresh Faulty_Fs per case fails one operation once. Read-side failures, including stat_path,
// report "could not read it", open_write, chmod, write and sync report "could not write it", and
// exchange reports "could not replace it", each followed by the error text; ENOENT from exchange
// is reported as a moved or deleted file instead.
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
  for (const Case& c : cases) {
    Faulty_Fs fs;
    fs.fail_op = c.op;
    fs.fail_errno = c.error;
    fs.fail_on = c.nth;
    EXPECT_EQ(task_write(edit, today, fs), c.reason) << c.op;
    EXPECT_EQ(file(), original) << c.op;
    EXPECT_FALSE(tmp_exists()) << c.op;
  }
}

// EINVAL from exchange makes task_write fall back to a rename, and the edit still lands.
TEST_F(RewriteTest, FallsBackToRenameWhereSwapsAreUnsupported) {
  Faulty_Fs fs;
  fs.fail_op = "exchange";
  fs.fail_errno = EINVAL;
  EXPECT_EQ(task_write(edit, today, fs), "");
  EXPECT_EQ(fields_of(file()).status, "done");
  EXPECT_FALSE(tmp_exists());

  // A failing rename after an unsupported swap is reported and cleaned up.
  struct Rename_Fails : Faulty_Fs {
    // Every rename fails with EBUSY while exchange fails with EINVAL, so the fallback itself
    // fails; the file must stay as it was and the temporary must be removed.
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

// Just before each stat_path call the hook writes a new version with a new line, so every check
// finds the file changed; after three rounds task_write gives up, and the file holds the hook's
// third write, untouched by the edit.
TEST_F(RewriteTest, GivesUpWhenTheFileKeepsChanging) {
  Faulty_Fs fs;
  int round = 0;
  fs.before = [&](const std::string& op) {
    if (op == "stat_path") tree.write("docs/tasks/0001-a.md", original + "change " + std::to_string(++round) + "\n");
  };
  EXPECT_EQ(task_write(edit, today, fs), "it kept changing while saving");
  EXPECT_EQ(round, 3);
  EXPECT_EQ(file(), original + "change 3\n");
  EXPECT_FALSE(tmp_exists());
}

// For a delete and then a move, the hook acts at stat_path; task_write must report the loss
// without recreating the path, and the moved copy keeps its original text rather than the edit.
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
    fs.before = [&](const std::string& op) {
      // The hook acts only just before the first exchange: either a new file is renamed over the
      // path, giving it a new inode, or the same file is overwritten in place at the same size.
      // task_write must notice in what it swapped out, swap back, and apply the edit again, which
      // makes three exchanges.
      if (op != "exchange" || fs.calls["exchange"] != 1) return;
      if (same_size_in_place) {
        // Same inode, same size, possibly the same time stamp: only the bytes differ.
        std::string text = original;
        // The original ends in "Body.\n", so the byte at size-2 is the dot and the body becomes
        // "Body!\n".
        text[text.size() - 2] = '!';
        int fd = open(path.c_str(), O_WRONLY);
        ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), ssize_t(text.size()));
        close(fd);
      } else {
        tree.write("agent.tmp", agent);
        std::filesystem::rename(tree.path("agent.tmp"), path);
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
  }
}

// A leftover temporary from an earlier crash must not block the write and is replaced.
TEST_F(RewriteTest, NeverWritesThroughALinkOrALeftover) {
  // A leftover temporary file from an earlier crash is replaced.
  tree.write("docs/tasks/0001-a.md.varnel-tmp", "stale");
  EXPECT_EQ(task_write(edit, today), "");
  EXPECT_FALSE(tmp_exists());
  // A link planted at the temporary name is removed, not followed.
  std::string target = tree.write("elsewhere.txt", "keep me");
  // The link at the temporary name points at a file that must keep its text, so task_write must
  // remove the link rather than open through it.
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
  // rfind from 0 checks only the "could not read it: " prefix, leaving the error text open; the
  // link's target must stay as written and the link must remain a link.
  EXPECT_EQ(task_write(via_link, today).rfind("could not read it: ", 0), 0u);
  EXPECT_EQ(tree.read("real.md"), original);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST_F(RewriteTest, RefusesFilesItCannotEdit) {
  tree.write("docs/tasks/0001-a.md", "no header\n");
  EXPECT_EQ(task_write(edit, today), "it has no --- frontmatter");
  EXPECT_EQ(file(), "no header\n");
  EXPECT_FALSE(tmp_exists());
  // A pipe under the task's name is refused at once rather than waited on.
  std::filesystem::remove(path);
  // A FIFO under the task's name would block a plain open or read until a writer appears;
  // task_write refuses it with "not a regular file".
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  EXPECT_EQ(task_write(edit, today), "could not read it: it is not a regular file");
  EXPECT_FALSE(tmp_exists());
}

// The queue stores a copy, so changing e afterwards leaves the queued edit as it was; queueing
// also sets rebuild, and the test expects room for at least four edits. task_edits_destroy empties
// the queue.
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
  // Up to four rounds of 150 agent writes each; the 20-second deadline stops new rounds from
  // starting on a slow machine.
  constexpr int rounds = 4;
  constexpr int writes = 150;
  auto tag = [](int round, int k) { return std::to_string(round) + "." + std::to_string(k); };
  // Each version carries its round and write number in the title, in an extra key and in the body,
  // so the final file shows which write it came from.
  auto version = [&](int round, int k) {
    return "---\n{\"id\": 1, \"title\": \"v" + tag(round, k) + "\", \"status\": \"ready\", \"keep\": " +
           tag(round, k) + "}\n---\nversion " + tag(round, k) + "\n";
  };
  int successes = 0, conflicts = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int round = 0; round < rounds && std::chrono::steady_clock::now() < deadline; ++round) {
    tree.write("0001-task.md", version(round, 0));
    std::vector<std::string> texts, bodies;
    for (int k = 0; k <= writes; ++k) {
      texts.push_back(version(round, k));
      // The body line of each version; an edit only rewrites the header, so the child can look for
      // the previous version's body at the file's end.
      bodies.push_back("\nversion " + tag(round, k) + "\n");
    }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Only system calls from here on.
      char seen[4096];
      // A single 4096-byte read holds the whole file. The child polls up to 2000 times, 500
      // microseconds apart, and exits with code 3 if the previous write never shows, meaning an
      // edit overwrote it.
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
        // The agent writes a new file and renames it over the task, so each agent write gives the
        // task a new inode.
        int fd = open(agent_tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) _exit(1);
        close(fd);
        if (rename(agent_tmp.c_str(), path.c_str()) != 0) _exit(2);
        // The pause varies from 50 to 449 microseconds with k, so the writes land at different
        // points of the editor's steps.
        usleep(useconds_t(50 + (k * 37) % 400));
      }
      _exit(0);
    }
    int status = 0;
    bool done = false;
    // Alternating the status makes every edit change the header. Giving up is counted as a
    // conflict and any other reason is a failure; the loop ends once the child exits, or after
    // 20000 edits.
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
      // If the edits ran out first, waits for the child to finish.
      ASSERT_EQ(waitpid(child, &status, 0), child);
    }
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "3: an edit overwrote a newer write of the agent";

    std::string now = tree.read("0001-task.md");
    // When the file is not exactly the agent's last write, it must be that write with an edit
    // applied: same title, same body.
    if (now != texts.back()) {
      EXPECT_EQ(fields_of(now).title, "v" + tag(round, writes)) << now;
      EXPECT_EQ(now.substr(frontmatter_split(now).body), "version " + tag(round, writes) + "\n");
    }
    EXPECT_FALSE(std::filesystem::exists(path + ".varnel-tmp"));
  }
  // At least one edit must have landed, or the test would show nothing about overwrites.
  EXPECT_GT(successes, 0);
  printf("stress: %d edits written, %d gave up\n", successes, conflicts);
}

}  // namespace
}  // namespace varnel
