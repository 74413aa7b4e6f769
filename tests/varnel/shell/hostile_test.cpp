// Task files an agent can write by accident (a generated log, a long table,
// a pasted dump) or on purpose, each shown by the real program's snapshot
// mode as the first row of the one project in a temporary home. Whatever the
// body, the program ends normally and no pass makes more elements than a
// window can show. Each case runs in a child process that is killed after a
// minute, so a case that hangs fails on its own instead of stopping the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "varnel/store_fixture.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;
using varnel_test::Temp_Tree;

// However big the body, a pass builds what a window of 1280 by 760 points
// can show (an ordinary task makes about 150 elements); building the whole
// of any of these bodies makes many times more.
constexpr long long elements_max = 20000;
// A case that takes longer has hung: shown in time that grows with its size,
// each of these bodies takes seconds at most, under the sanitizers too.
constexpr auto case_timeout = std::chrono::seconds(60);
// Bigger than any size bound the store may read up to (a few MiB).
constexpr size_t over_bound_bytes = size_t(24) << 20;

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::string header(int id, const std::string& title, const std::string& status, const std::string& extra = "") {
  return "---\n{\"id\": " + std::to_string(id) + ", \"title\": \"" + title + "\", \"status\": \"" + status + "\"" +
         extra + "}\n---\n";
}

// ---- the bodies

std::string table(size_t columns, size_t rows) {
  std::string head = repeat("|a", columns) + "|\n", rule = repeat("|-", columns) + "|\n";
  return head + rule + repeat(repeat("|b", columns) + "|\n", rows);
}

std::string many_blockers(size_t count) {
  std::string ids;
  for (size_t i = 0; i < count; ++i) ids += (i ? "," : "") + std::to_string(i + 2);
  return ", \"blocked_by\": [" + ids + "]";
}

std::string many_tags(size_t count) {
  std::string tags;
  for (size_t i = 0; i < count; ++i) tags += (i ? ",\"t" : "\"t") + std::to_string(i) + "\"";
  return ", \"tags\": [" + tags + "]";
}

// Ordinary paragraphs, as a pasted report would be, up to `bytes`.
std::string ordinary_body(size_t bytes) {
  const std::string paragraph =
      "A paragraph of an ordinary task, long enough to wrap once at the reader's width, as a pasted "
      "report would be.\n\n";
  std::string body = "# The start of a long task\n\n";
  body.reserve(bytes + paragraph.size());
  while (body.size() < bytes) body += paragraph;
  return body;
}

struct Hostile_Case {
  const char* name;
  std::string file;  // the whole task file
  const char* mode = "--snapshot";
  std::string settings = "";  // the settings file, when there is one
  std::string second = "";    // a second task of the project, when there is one
  int copies = 1;             // files of this text in the project
};

// A failing case is named, not dumped.
void PrintTo(const Hostile_Case& c, std::ostream* out) { *out << c.name; }

std::vector<Hostile_Case> hostile_cases() {
  const std::string ready = header(1, "Hostile", "ready");
  const std::string tags = header(1, "Hostile", "ready", many_tags(40000)) + "Body.\n";
  const std::string long_title = header(1, repeat("word ", 20000), "ready") + "Body.\n";
  const std::string blockers = header(1, "Hostile", "ready", many_blockers(200000)) + "Body.\n";
  auto running = [](int id, const char* time) {
    return header(id, "Hostile", "in-progress", std::string(", \"running\": \"") + time + "\"") + "Body.\n";
  };
  return {
      // Nesting: one level per two or three bytes.
      {"QuoteNesting", ready + repeat("> ", 40000) + "deep\n"},
      {"ListNesting", ready + repeat("- ", 20000) + "deep\n"},
      {"OrderedListNesting", ready + repeat("1. ", 12000) + "deep\n"},
      // Many blocks, and single blocks with many parts.
      {"TableRows", ready + table(2, 30000)},
      {"Headings", ready + repeat("# a\n", 40000)},
      {"TaskBoxes", ready + repeat("- [ ] a\n", 25000)},
      {"TableColumns", ready + table(4000, 8)},
      // The tags are listed in the reader, on the card and in the tag filter.
      {"HeaderTags", tags, "--snapshot", R"({"filter_open": true})"},
      {"HeaderTagsOnTheBoard", tags, "--snapshot-board"},
      // A title is wrapped in every row, card and chart that shows the task.
      {"LongTitle", long_title},
      {"LongTitleOnTheBoard", long_title, "--snapshot-board"},
      {"LongTitleAtHome", long_title, "--snapshot-home"},
      {"LongTitleOfOneWord", header(1, repeat("x", 100000), "ready") + "Body.\n"},
      // Every row of a task says what it waits on.
      {"ManyBlockers", blockers, "--snapshot", "", "", 16},
      {"ManyBlockersOnTheBoard", blockers, "--snapshot-board", "", "", 16},
      // Inline content in one paragraph.
      {"LinksInOneParagraph", ready + repeat("[a](b) ", 30000) + "\n"},
      {"Autolinks", ready + repeat("<ab:c> www.a.io ", 15000) + "\n"},
      {"OneLongLine", ready + repeat("word ", 60000) + "\n"},
      {"CombiningMarks", ready + "a" + repeat("\u0301", 300000) + "\n"},
      {"UnclosedLinkOpenings", ready + repeat("[a](", 50000) + "\n"},
      {"BracketOpenings", ready + repeat("[", size_t(1) << 20) + "\n"},
      // The store's size bound: the part read is shown, the rest is not read.
      {"OverTheSizeBound", ready + ordinary_body(over_bound_bytes)},
      // Times far from now, where the list and the home view read them.
      {"FarFutureRunning", running(1, "9999-12-31T23:59:59Z")},
      {"FarRunningAtHome", running(1, "9999-12-31T23:59:59Z"), "--snapshot-home", "",
       running(2, "0001-01-01T00:00:00Z")},
  };
}

// ---- running the program

struct Outcome {
  bool timed_out = false;
  bool exited = false;
  int code = -1;
  int signal = 0;
  std::string err;

  bool ok() const { return exited && code == 0; }
  std::string describe() const {
    std::string what = timed_out ? "killed after " + std::to_string(case_timeout.count()) + " s"
                       : exited  ? "exit code " + std::to_string(code)
                                 : std::string("killed by signal ") + strsignal(signal);
    // The first lines say what went wrong; a sanitizer's stack follows them.
    std::string head;
    size_t at = 0;
    for (int line = 0; line < 6 && at < err.size(); ++line) {
      size_t end = err.find('\n', at);
      end = end == std::string::npos ? err.size() : end + 1;
      head += err.substr(at, end - at);
      at = end;
    }
    return what + (head.empty() ? "" : "\n" + head);
  }
  // The most elements one pass made, as the snapshot mode reports it; -1 if unsaid.
  long long elements() const {
    const std::string mark = "Varnel snapshot: ";
    size_t at = err.find(mark);
    return at == std::string::npos ? -1 : std::atoll(err.c_str() + at + mark.size());
  }
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the program in `cwd` with a clean environment (no display, no
// network), passing on only the sanitizers' options.
Outcome run(const std::string& exe, const std::string& cwd, const std::string& home, const char* mode) {
  std::vector<std::string> env{"HOME=" + home, "PATH=/usr/bin:/bin", "TZ=UTC", "VARNEL_SNAPSHOT_ELEMENTS=1"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // At half scale: a quarter of the pixels to draw under the sanitizers,
  // and the same elements.
  std::string mode_arg = mode, scale = "0.5";
  std::vector<char*> argv{const_cast<char*>(exe.c_str()), mode_arg.data(), scale.data(), nullptr};
  const std::string err_path = cwd + "/stderr.txt";

  pid_t pid = fork();
  if (pid == 0) {
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_RDWR);
    if (err < 0 || null < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    execve(exe.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  Outcome r;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + case_timeout;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      r.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  r.exited = !r.timed_out && WIFEXITED(status);
  r.code = r.exited ? WEXITSTATUS(status) : -1;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  r.err = slurp(err_path);
  return r;
}

// The program, placed outside any checkout (the plain build writes it into
// one, where it would look for projects beside the checkout), once for all
// cases: a sanitizer build is tens of MB.
class Program_Copy {
 public:
  const std::string& path() {
    if (path_.empty()) {
      path_ = tree_.path("varnel");
      std::error_code ec;
      fs::create_hard_link(VARNEL_EXE, path_, ec);
      if (ec) fs::copy_file(VARNEL_EXE, path_);
    }
    return path_;
  }

 private:
  Temp_Tree tree_;
  std::string path_;
};

Program_Copy& program() {
  static Program_Copy copy;
  return copy;
}

// A home with one project, "harbor", and a folder to run in whose target/
// takes the snapshot.
struct Home {
  Temp_Tree tree;
  std::string home = tree.path("home");
  std::string cwd = tree.path("run");

  Home() {
    fs::create_directories(home + "/harbor/docs/tasks");
    fs::create_directories(cwd + "/target");
  }
  void task(const std::string& name, const std::string& text) const {
    std::ofstream(home + "/harbor/docs/tasks/" + name, std::ios::binary) << text;
  }
  // Where the program reads its settings outside a checkout.
  std::string settings(const std::string& text) const {
    const std::string path = home + "/.config/Varnel/settings.json";
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  Outcome snapshot(const char* mode = "--snapshot") const { return run(program().path(), cwd, home, mode); }
};

class Hostile_Body : public ::testing::TestWithParam<Hostile_Case> {};

TEST_P(Hostile_Body, ShowsWithinBoundedElements) {
  const Hostile_Case& c = GetParam();
  Home h;
  h.task("0001-hostile.md", c.file);
  for (int copy = 2; copy <= c.copies; ++copy) h.task("1" + std::to_string(1000 + copy) + "-hostile.md", c.file);
  if (!c.settings.empty()) h.settings(c.settings);
  if (!c.second.empty()) h.task("0002-hostile.md", c.second);
  const Outcome r = h.snapshot(c.mode);
  ASSERT_TRUE(r.ok()) << c.name << ": " << r.describe();
  EXPECT_GE(r.elements(), 0) << c.name << ": no element count in\n" << r.err;
  EXPECT_LE(r.elements(), elements_max) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Classes, Hostile_Body, ::testing::ValuesIn(hostile_cases()),
                         [](const ::testing::TestParamInfo<Hostile_Case>& info) { return info.param.name; });

// A task that once could not be shown is remembered as the selection; every
// later start shows it again first, so it must never keep the program from
// starting.
TEST(Hostile_Remembered, StartsTwiceWithTheTaskRemembered) {
  Home h;
  h.task("0001-first.md", header(1, "First", "proposed") + "An ordinary first row.\n");
  h.task("0002-deep.md", header(2, "Deep", "ready") + repeat("> ", 40000) + "deep\n");
  const std::string remembered =
      "{\"selected_project\": \"harbor\", \"selected_task\": \"0002 \u2014 Deep\", \"view_mode\": \"list\"}";
  const std::string settings = h.settings(remembered);
  for (int start = 1; start <= 2; ++start) {
    const Outcome r = h.snapshot();
    ASSERT_TRUE(r.ok()) << "start " << start << ": " << r.describe();
    EXPECT_LE(r.elements(), elements_max) << "start " << start;
  }
  EXPECT_EQ(slurp(settings), remembered);
}

}  // namespace
