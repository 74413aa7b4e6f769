// The program as a user runs it, without a display: a copy of it placed in a
// temporary checkout (or an ordinary folder), its batch modes, its failure
// lines with their exit codes, and which settings it reads and writes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "varnel/store_fixture.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;
using varnel_test::Temp_Tree;

struct Result {
  int code = -1;
  std::string err;
  std::string out;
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
  std::string out_path = cwd + "/.stdout";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    FILE* err = freopen(err_path.c_str(), "w", stderr);
    (void)err;
    FILE* out = freopen(out_path.c_str(), "w", stdout);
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
  r.out = slurp(out_path);
  fs::remove(err_path);
  fs::remove(out_path);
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

// ---- the benchmarks' reports

// A report line's shape: its text, where '#' stands for one digit, '%' for
// one or more digits and '_' for any number of blanks (the padding of a
// printed figure): "_%.##" is a "%7.2f".
bool shape_matches(std::string_view line, std::string_view shape) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (shape.empty()) return line.empty();
  if (shape[0] == '#') return !line.empty() && digit(line[0]) && shape_matches(line.substr(1), shape.substr(1));
  if (shape[0] == '%') {
    size_t n = 0;
    while (n < line.size() && digit(line[n])) ++n;
    return n > 0 && shape_matches(line.substr(n), shape.substr(1));
  }
  if (shape[0] == '_') {
    for (size_t n = 0;; ++n) {
      if (shape_matches(line.substr(n), shape.substr(1))) return true;
      if (n >= line.size() || line[n] != ' ') return false;
    }
  }
  return !line.empty() && line[0] == shape[0] && shape_matches(line.substr(1), shape.substr(1));
}

// One shape per line; `many` matches a run of one or more lines.
struct Line_Shape {
  std::string shape;
  bool many = false;
};

// A label padded to its column; one with a figure in it ends in blanks.
std::string padded(const std::string& label, size_t width) {
  if (label.find('%') != std::string::npos) return label + "_";
  return label + std::string(label.size() < width ? width - label.size() : 0, ' ');
}
// "  %-26s build %7.2f  paint %6.2f  compose %7.2f  total %7.2f ms"
Line_Shape frame_row(const std::string& label) {
  return {"  " + padded(label, 26) + " build _%.##  paint _%.##  compose _%.##  total _%.## ms"};
}
// "  %-10s avg %7.3f ms   peak %7.3f ms"
Line_Shape stat_row(const std::string& label) { return {"  " + padded(label, 10) + " avg _%.### ms   peak _%.### ms"}; }
// The search rows: the quoted query padded to 21 and "%3d found" make the
// statistic's label, longer than its column.
Line_Shape search_row(const std::string& query, const std::string& found = "%") {
  std::string quoted = "\"" + query + "\"";
  return {"  " + quoted + std::string(quoted.size() < 21 ? 21 - quoted.size() : 0, ' ') + " _" + found +
          " found avg _%.### ms   peak _%.### ms"};
}

std::vector<Line_Shape> view_shapes(const std::string& header, const std::string& fold_status) {
  std::vector<Line_Shape> shapes{{header}};
  for (const char* label : {"list (warm)", "first switch to home", "home (warm)", "back to list", "second switch to home",
                            "first switch to board", "board (warm)", "into home, slowest of %", "into list, slowest of %",
                            "into board, slowest of %", "regroup, slowest of %", "regroup, slowest of %"})
    shapes.push_back(frame_row(label));
  if (fold_status.empty()) return shapes;
  for (int pass = 1; pass <= 2; ++pass)
    for (const char* fold : {"fold", "unfold"}) {
      shapes.push_back(frame_row(std::string(fold) + " " + fold_status + " (" + std::to_string(pass) + ")"));
      for (int k = 1; k <= 5; ++k) shapes.push_back(frame_row("  +" + std::to_string(k)));
    }
  return shapes;
}

std::vector<Line_Shape> search_shapes(const std::string& header) {
  return {{header},
          search_row("search"),
          search_row("preview task"),
          search_row("connections preview"),
          search_row("the"),
          search_row("a"),
          search_row("zzzz", "0"),
          {"  typing \"search\": build _%.### ms (runs the query)"},
          stat_row("rebuild")};
}

// Where the report leaves its shapes: empty when every line matches in
// order and nothing is left over.
std::string shape_mismatch(const std::string& out, const std::vector<Line_Shape>& shapes) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  size_t at = 0;
  for (const Line_Shape& shape : shapes) {
    if (at >= lines.size() || !shape_matches(lines[at], shape.shape))
      return "line " + std::to_string(at + 1) + " \"" + (at < lines.size() ? lines[at] : "(none)") + "\" is not \"" +
             shape.shape + "\"";
    ++at;
    while (shape.many && at < lines.size() && shape_matches(lines[at], shape.shape)) ++at;
  }
  if (at < lines.size()) return "line " + std::to_string(at + 1) + " \"" + lines[at] + "\" is left over";
  return {};
}

TEST_F(Program_Test, BenchmarksWithNothingToMeasure) {
  fs::remove_all(tree.path("parent/harbor"));
  Result r = in_checkout({"--bench-scroll"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Varnel found no task to benchmark.\nVarnel could not run its scroll benchmark\n");
  r = in_checkout({"--bench-close"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Varnel found no open task to close.\nVarnel could not run its close benchmark\n");
  EXPECT_EQ(r.out, "");
  // The views and the search have something to show even with no project
  // at all (an installed program in an empty home); the views then fold no
  // column.
  std::string bin = tree.path("bin");
  fs::create_directories(bin);
  fs::copy_file(VARNEL_EXE, bin + "/varnel");
  r = run(bin + "/varnel", home, {"--bench-views", "400", "300", "0.5"}, {"HOME=" + home});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(shape_mismatch(r.out, view_shapes("View benchmark: 400x300 @ 0.5x", "")), "") << r.out;
  r = run(bin + "/varnel", home, {"--bench-search"}, {"HOME=" + home});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(shape_mismatch(r.out, search_shapes("Search benchmark: 0 projects, 0 tasks, 0 bytes, 50 runs per query")), "")
      << r.out;
}

TEST_F(Program_Test, BenchmarkReports) {
  // One project: a ready task, a proposed one with the longest text, and a
  // closed one. The proposed task is listed first, so it is the one closed.
  std::string longest = varnel_test::task_text(
      R"("id": 2, "title": "Long read", "status": "proposed")",
      "# Long read\n\n" + std::string(40, 'x') + "\n\nThe search for a preview task with connections.\n\n" +
          std::string(3000, '\n'));
  tree.write("parent/harbor/docs/tasks/0002-long.md", longest);
  tree.write("parent/harbor/docs/tasks/0003-t3.md", task_file(3, "done"));
  const std::string closed = "    frame _%   build _%.##  paint _%.##  compose _%.##  total _%.## ms";
  const std::string landed =
      "    landed after % frames, % animating frames, _% ms of wall clock, slowest frame _%.## ms";
  std::vector<Line_Shape> close{{"Close benchmark: harbor, 400x300 @ 0.5x"},
                                {"  refresh all projects (the watcher's frame) _%.## ms"}};
  for (const char* view : {"list", "board"})
    for (const char* motion : {"normal", "off"}) {
      close.push_back({"  " + std::string(view) + ", motion " + motion + ": 0002 — Long read"});
      close.push_back({closed, true});
      close.push_back({landed});
    }
  struct Case {
    std::vector<std::string> args;
    std::vector<Line_Shape> shapes;
  } cases[] = {
      {{"--bench-scroll"},
       {{"Scroll benchmark: harbor / 0002 — Long read (" + std::to_string(longest.size()) +
         " bytes), 1280x760 @ 2.0x, 240 frames"},
        {"  cold build _%.### ms (first frame, nothing wrapped yet)"},
        stat_row("watch"),
        stat_row("build"),
        stat_row("paint"),
        stat_row("compose"),
        {"  commands   avg _%"}}},
      {{"--bench-views", "400", "300", "0.5"}, view_shapes("View benchmark: 400x300 @ 0.5x", "proposed")},
      {{"--bench-close", "400", "300", "0.5"}, close},
      // The checkout's own folder is the second project.
      {{"--bench-search"},
       search_shapes("Search benchmark: 2 projects, 3 tasks, " +
                     std::to_string(task_file(1, "ready").size() + longest.size() + task_file(3, "done").size()) +
                     " bytes, 50 runs per query")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Result r = in_checkout(c.args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(shape_mismatch(r.out, c.shapes), "") << r.out;
  }
}

TEST_F(Program_Test, BatchModesLeaveTheSettingsAsTheyFoundThem) {
  // The views and the close benchmark on a small surface, which draws fast.
  const std::vector<std::string> modes[] = {{"--snapshot"},
                                            {"--snapshot-dark"},
                                            {"--snapshot-empty-dark"},
                                            {"--bench-scroll"},
                                            {"--bench-views", "400", "300", "0.5"},
                                            {"--bench-close", "400", "300", "0.5"},
                                            {"--bench-search"}};
  // Absent stays absent.
  for (const std::vector<std::string>& mode : modes) {
    in_checkout(mode);
    EXPECT_FALSE(fs::exists(tree.root() + "/parent/varnel/.varnel")) << mode[0];
  }
  // Present stays byte-identical, and a legacy file is not moved.
  tree.write("parent/varnel/.varnel/settings.json", R"({"zoom_percent": 120, "appearance": "light"})");
  tree.write("parent/varnel/.quillornet/settings.json", R"({"zoom_percent": 90})");
  auto before = files_under(checkout);
  before.erase(checkout + "/target/varnel-snapshot.bmp");
  for (const std::vector<std::string>& mode : modes) {
    in_checkout(mode);
    auto after = files_under(checkout);
    after.erase(checkout + "/target/varnel-snapshot.bmp");
    EXPECT_EQ(after, before) << mode[0];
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
