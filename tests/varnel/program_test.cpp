// The program as a user runs it, without a display: a copy of it placed in a
// temporary checkout (or an ordinary folder), its batch modes, its failure
// lines with their exit codes, and which settings it reads and writes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "store_fixture.h"

namespace {

namespace fs = std::filesystem;
using varnel_test::Temp_Tree;

struct Result {
  int code = -1;
  std::string err;
};

// One read of the whole file: the copied program is over 100 MB in a
// sanitizer build, far too much to take a character at a time.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string text(size_t(in.tellg()), '\0');
  in.seekg(0);
  in.read(text.data(), std::streamsize(text.size()));
  return text;
}

// Runs `exe` in `cwd` with a clean environment (no display, no network).
Result run(const std::string& exe, const std::string& cwd, std::vector<std::string> args,
           std::vector<std::string> env) {
  std::string err_path = cwd + "/.stderr";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    FILE* err = freopen(err_path.c_str(), "w", stderr);
    (void)err;
    FILE* out = freopen("/dev/null", "w", stdout);
    (void)out;
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    env.push_back("PATH=/usr/bin:/bin");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(exe.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Result r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = slurp(err_path);
  fs::remove(err_path);
  return r;
}

std::string task_file(int id, const std::string& status) {
  return varnel_test::task_text("\"id\": " + std::to_string(id) + ", \"title\": \"T" + std::to_string(id) +
                                "\", \"status\": \"" + status + "\"");
}

// A temporary checkout: project.json, the program in target/, and a
// parent folder (the default root) holding one project.
struct Program_Test : ::testing::Test {
  Temp_Tree tree;
  std::string checkout, exe, home;

  void SetUp() override {
    checkout = tree.path("parent/varnel");
    home = tree.path("home");
    fs::create_directories(checkout + "/target");
    fs::create_directories(home);
    tree.write("parent/varnel/project.json", R"({"name": "Varnel", "version": "0.1.0"})");
    tree.write("parent/harbor/docs/tasks/0001-t1.md", task_file(1, "ready"));
    exe = checkout + "/target/varnel";
    fs::copy_file(VARNEL_EXE, exe);
  }
  Result in_checkout(std::vector<std::string> args) {
    return run(exe, tree.root(), std::move(args), {"HOME=" + home});
  }
  // A snapshot of every file under a folder, for "left as it was".
  std::map<std::string, std::string> files_under(const std::string& folder) {
    std::map<std::string, std::string> files;
    if (!fs::exists(folder)) return files;
    for (auto& e : fs::recursive_directory_iterator(folder))
      files[e.path().string()] = e.is_regular_file() ? slurp(e.path().string()) : "(folder)";
    return files;
  }
};

uint32_t u32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

TEST_F(Program_Test, SnapshotWritesTheBitmap) {
  Result r = in_checkout({"--snapshot-narrow", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string bmp = slurp(checkout + "/target/varnel-snapshot.bmp");
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(u32(bmp, 2), bmp.size());
  EXPECT_EQ(u32(bmp, 10), 54u);
  EXPECT_EQ(u32(bmp, 14), 40u);
  EXPECT_EQ(int32_t(u32(bmp, 18)), 1280);
  EXPECT_EQ(int32_t(u32(bmp, 22)), -1520);  // rows top-down
  EXPECT_EQ(u32(bmp, 26) & 0xFFFF, 1u);
  EXPECT_EQ(u32(bmp, 26) >> 16, 32u);
  EXPECT_EQ(u32(bmp, 34), 1280u * 1520u * 4u);

  ASSERT_EQ(in_checkout({"--snapshot-dark"}).code, 0);
  std::string first = slurp(checkout + "/target/varnel-snapshot.bmp");
  ASSERT_EQ(in_checkout({"--snapshot-dark"}).code, 0);
  EXPECT_EQ(slurp(checkout + "/target/varnel-snapshot.bmp"), first);
}

TEST_F(Program_Test, FailureLinesAndExitCodes) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "Varnel could not open its window\n"},
      {{"--Snapshot"}, "Varnel could not open its window\n"},
      {{"--snapshot-foo"}, "Varnel could not open its window\n"},
      {{"--demo"},
       "Varnel's demo fixtures are missing; run `python3 scripts/demo_data.py --fixtures` first.\n"},
      {{"--bench-views"}, "Varnel could not run its view benchmark\n"},
      {{"--bench-search"}, "Varnel could not run its search benchmark\n"},
  };
  for (const Case& c : cases) {
    Result r = in_checkout(c.args);
    EXPECT_EQ(r.code, 1) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(r.err, c.message) << (c.args.empty() ? "" : c.args[0]);
  }
  // The snapshot of an installed program run where there is no target/.
  std::string bin = tree.path("bin");
  fs::create_directories(bin);
  fs::copy_file(VARNEL_EXE, bin + "/varnel");
  Result r = run(bin + "/varnel", home, {"--snapshot"}, {"HOME=" + home});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Varnel could not write its snapshot\n");
}

TEST_F(Program_Test, BenchmarksWithNothingToMeasure) {
  fs::remove_all(tree.path("parent/harbor"));
  Result r = in_checkout({"--bench-scroll"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Varnel found no task to benchmark.\nVarnel could not run its scroll benchmark\n");
  r = in_checkout({"--bench-close"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Varnel found no open task to close.\nVarnel could not run its close benchmark\n");
}

TEST_F(Program_Test, BatchModesLeaveTheSettingsAsTheyFoundThem) {
  const char* modes[] = {"--snapshot", "--snapshot-dark", "--snapshot-empty-dark", "--bench-scroll",
                         "--bench-views", "--bench-close", "--bench-search"};
  // Absent stays absent.
  for (const char* mode : modes) {
    in_checkout({mode});
    EXPECT_FALSE(fs::exists(tree.root() + "/parent/varnel/.varnel")) << mode;
  }
  // Present stays byte-identical, and a legacy file is not moved.
  tree.write("parent/varnel/.varnel/settings.json", R"({"zoom_percent": 120, "appearance": "light"})");
  tree.write("parent/varnel/.quillornet/settings.json", R"({"zoom_percent": 90})");
  auto before = files_under(checkout);
  before.erase(checkout + "/target/varnel-snapshot.bmp");
  for (const char* mode : modes) {
    in_checkout({mode});
    auto after = files_under(checkout);
    after.erase(checkout + "/target/varnel-snapshot.bmp");
    EXPECT_EQ(after, before) << mode;
  }
}

TEST_F(Program_Test, WhereTheWindowKeepsItsSettings) {
  // The window cannot open here, but it saves the settings before trying.
  std::string bin = tree.path("bin");
  fs::create_directories(bin);
  fs::copy_file(VARNEL_EXE, bin + "/varnel");
  run(bin + "/varnel", home, {}, {"HOME=" + home, "XDG_CONFIG_HOME=" + tree.path("xdg")});
  EXPECT_TRUE(fs::exists(tree.path("xdg/Varnel/settings.json")));
  run(bin + "/varnel", home, {}, {"HOME=" + home, "XDG_CONFIG_HOME=relative"});
  EXPECT_TRUE(fs::exists(home + "/.config/Varnel/settings.json"));
  EXPECT_FALSE(fs::exists(home + "/relative"));
  fs::remove_all(home + "/.config");
  run(bin + "/varnel", home, {}, {"HOME=" + home});
  EXPECT_TRUE(fs::exists(home + "/.config/Varnel/settings.json"));

  in_checkout({});
  EXPECT_TRUE(fs::exists(checkout + "/.varnel/settings.json"));
  fs::create_directories(checkout + "/demo/fixtures");
  in_checkout({"--demo"});
  EXPECT_TRUE(fs::exists(checkout + "/.varnel/demo-settings.json"));
}

}  // namespace
