// The program's window on a private X server with a window manager: it opens
// titled after the project, shows a frame, keeps a zoom change, exits 0 when
// closed through the window manager or by SIGTERM, and notices a project that
// another process writes. Driven from the keyboard with xdotool and read back
// through the clipboard with xclip, it moves tasks without touching anything
// else in their files, loses no write of an agent working on the same file,
// picks a startable task, archives only what is old enough, and sits idle
// without using the processor. The settings are seeded with a fixture root
// and the update check off, the time zone is pinned; nothing reaches the
// network.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <sstream>
#include <thread>

#include "../native/desktop_session.h"
#include "driver.h"
#include "varnel/app/app.h"
#include "varnel/app/reload.h"
#include "varnel/app/settings.h"
#include "varnel/e2e_fixture.h"
#include "varnel/shell/keyboard.h"
#include "varnel/shell/main_window.h"
#include "varnel/shell/native_app.h"
#include "varnel/shell/startup.h"
#include "varnel/store_fixture.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using native_test::session;
using varnel_test::Temp_Tree;

const auto* environment = ::testing::AddGlobalTestEnvironment(new native_test::Session_Environment(true));

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string xdotool_out(const std::vector<std::string>& args) {
  std::vector<std::string> command = {"env", "LC_ALL=C.UTF-8", "xdotool"};
  command.insert(command.end(), args.begin(), args.end());
  return native_test::run(command, 5s).output;
}

// The clipboard's text, empty when nobody owns it.
std::string clipboard() { return native_test::run({"xclip", "-o", "-selection", "clipboard"}, 3s).output; }

// The processor time a process has used so far (user and system), in clock ticks.
long long cpu_ticks(pid_t pid) {
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::stoll(field);
    if (n == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// The regular files of a folder, by name.
std::set<std::string> files_in(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file()) names.insert(entry.path().filename().string());
  return names;
}

// A rectangle of the screen, in pixels.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.width << "x" << r.height << " at " << r.x << "," << r.y;
}

// A window's rectangle on the screen, as the X server has it.
bool geometry(const std::string& id, Rect& r) {
  std::istringstream lines(xdotool_out({"getwindowgeometry", "--shell", id}));
  std::map<std::string, int> values;
  for (std::string line; std::getline(lines, line);) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
  }
  if (!values.count("X") || !values.count("Y") || !values.count("WIDTH") || !values.count("HEIGHT")) return false;
  r = {values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
  return true;
}

// The default light palette's backdrop and card colours (no desktop theme
// answers in the test session, so the program is light). Neither the X
// server nor the window manager paints them.
constexpr uint32_t palette_backdrop = 0xF4ECE4, palette_card = 0xFFFDFA;

// How much of a rectangle of `image` is one of the program's frames: the
// share in the palette's backdrop and card colours, and the share of dark
// ink, the text drawn on them.
struct Frame_Share {
  double own = 0, ink = 0;
  // Over a whole window they are about 42% and 1.2%, over the corner that
  // holds the window buttons about 90% and 1.5%. A window left black,
  // cleared to one colour, or still showing what was drawn before a resize
  // falls short of one of them.
  bool drawn() const { return own >= 0.25 && ink >= 0.003; }
};
std::ostream& operator<<(std::ostream& out, const Frame_Share& s) {
  return out << 100 * s.own << "% in the palette's backdrop and card colours, " << 100 * s.ink << "% ink";
}
Frame_Share frame_share(const native_test::Screen_Image& image, Rect r) {
  Frame_Share share;
  if (r.width <= 0 || r.height <= 0 || r.x < 0 || r.y < 0 || r.x + r.width > image.width ||
      r.y + r.height > image.height)
    return share;
  size_t own = 0, ink = 0;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x) {
      uint32_t c = image.at(x, y);
      if (c == palette_backdrop || c == palette_card) ++own;
      if ((c >> 16 & 0xFF) < 0x80 && (c >> 8 & 0xFF) < 0x80 && (c & 0xFF) < 0x80) ++ink;
    }
  const double all = double(r.width) * double(r.height);
  share.own = double(own) / all;
  share.ink = double(ink) / all;
  return share;
}

// A task of a fixture by its number.
const varnel_test::Task_Spec& spec(const std::vector<varnel_test::Task_Spec>& tasks, int id) {
  for (const auto& t : tasks)
    if (t.fields.id == id) return t;
  throw std::runtime_error("no such task");
}

struct Window_Test : ::testing::Test {
  Temp_Tree tree;
  std::string exe, home, xdg;
  std::string window;  // the id of the program's window, once open_focused found it
  pid_t pid = -1;

  static void SetUpTestSuite() { setenv("TZ", varnel_test::pinned_zone, 1); }

  void SetUp() override {
    home = tree.path("home");
    xdg = tree.path("xdg");
    fs::create_directories(home);
    fs::create_directories(tree.path("bin"));
    exe = tree.path("bin/varnel");
    fs::copy_file(VARNEL_EXE, exe);
  }
  void TearDown() override {
    // A key left down on the shared server (its release lost on a loaded
    // machine) repeats: a held alt+F4 made the window manager close the
    // window of the next test, which then exited before it could show
    // anything.
    xdotool_out({"keyup", "alt+F4", "ctrl+equal", "alt+t", "ctrl+c", "ctrl+r", "Down", "Return"});
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // `more` adds members to the settings, each followed by a comma.
  void seed(const std::string& root, const std::string& more = "") {
    tree.write("xdg/Varnel/settings.json",
               "{" + more + "\"update_check_disabled\": true, \"discovery_roots\": [{\"path\": \"" + root +
                   "\", \"project\": false}]}");
  }
  // Seeds the list view of one project, opened with motion off.
  void seed_list(const std::string& root, const std::string& project) {
    seed(root, "\"view_mode\": \"list\", \"selected_project\": \"" + project + "\", \"motion_mode\": \"off\", ");
  }
  void start() {
    pid = fork();
    if (pid == 0) {
      setenv("HOME", home.c_str(), 1);
      setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
      if (chdir(home.c_str()) != 0) _exit(127);
      execl(exe.c_str(), exe.c_str(), nullptr);
      _exit(127);
    }
  }
  // The exit code, or -1 when it did not end within the limit.
  int wait_exit(std::chrono::milliseconds limit = 10s) {
    int status = 0;
    bool done = native_test::wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
    if (!done) return -1;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string window_id() {
    std::string id;
    native_test::wait_until(
        [&] {
          std::string out = xdotool_out({"search", "--pid", std::to_string(pid), "--name", "^Varnel"});
          id = out.substr(0, out.find('\n'));
          return !id.empty();
        },
        30s);
    return id;
  }
  std::string title(const std::string& id) {
    std::string name = xdotool_out({"getwindowname", id});
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
  }
  std::string settings() { return slurp(xdg + "/Varnel/settings.json"); }
  // The window placement in the settings; zero where a member is missing.
  Rect saved_placement() {
    const std::string text = settings();
    auto number = [&](const std::string& name) {
      size_t at = text.find("\"" + name + "\": ");
      return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + name.size() + 4);
    };
    return {number("window_x"), number("window_y"), number("window_width"), number("window_height")};
  }

  // Starts the program and gives its window the keyboard, in the task list,
  // once it shows the project; the window's id, or empty when it never came.
  std::string open_focused(const std::string& project) {
    start();
    std::string id = window_id();
    if (id.empty()) return id;
    if (!native_test::wait_until([&] { return title(id) == "Varnel - " + project; }, 10s)) return {};
    window = id;
    xdotool_out({"windowactivate", "--sync", id});
    // The window opens with the keyboard in the preview; Escape backs out
    // of it to the task list.
    keys({"Escape"});
    return id;
  }
  // Typed into the focused window, each key pressed and released in turn.
  void keys(const std::vector<std::string>& names) {
    std::vector<std::string> args = {"key", "--delay", "40"};
    args.insert(args.end(), names.begin(), names.end());
    xdotool_out(args);
  }
  // The window's pixels, empty when they could not be read.
  std::vector<uint32_t> pixels(int rows = -1) {
    native_test::Screen_Image image;
    if (!native_test::grab_window(window, image)) return {};
    if (rows >= 0 && rows < image.height) image.pixels.resize(size_t(rows) * size_t(image.width));
    return image.pixels;
  }
  // The menu bar along the window's top shows a highlighted title while a
  // menu is open; nothing else there changes when a task does. A loaded
  // machine may hand the program all keys in one frame, before the menu the
  // first one opens exists, so the keys for the menu wait until it is open.
  static constexpr int menu_bar_rows = 24;
  bool menu_opened(const std::vector<uint32_t>& closed, std::chrono::milliseconds limit = 5s) {
    return native_test::wait_until([&] { return pixels(menu_bar_rows) != closed; }, limit);
  }
  bool menu_closed(const std::vector<uint32_t>& closed, std::chrono::milliseconds limit = 5s) {
    return native_test::wait_until([&] { return pixels(menu_bar_rows) == closed; }, limit);
  }
  // From the first row, the proposed task 6, down to task 2, one row at a
  // time: each step is seen through the clipboard before the next, since a
  // key the program takes before the last one's effect may go elsewhere.
  bool down_to_task_2() {
    const auto tasks = varnel_test::harbor_tasks();
    for (int id : {6, 1, 2}) {
      if (id != 6) keys({"Down"});
      if (!selected_is(varnel_test::task_label(spec(tasks, id)))) return false;
    }
    return true;
  }
  // Presses Ctrl+C until the clipboard holds `label`: the selected row's
  // label once the program has taken the keys before it.
  bool selected_is(const std::string& label, std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      keys({"ctrl+c"});
      if (native_test::wait_until([&] { return clipboard() == label; }, 500ms)) return true;
    }
    return false;
  }
};

TEST_F(Window_Test, OpensZoomsAndClosesThroughTheWindowManager) {
  tree.write("projects/harbor/docs/tasks/0001-t1.md",
             varnel_test::task_text("\"id\": 1, \"title\": \"One\", \"status\": \"ready\""));
  seed(tree.path("projects"));
  start();
  std::string id = window_id();
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(native_test::wait_until([&] { return title(id) == "Varnel - harbor"; }, 5s)) << title(id);

  // A frame is on screen: inside the window's rectangle, the program's own
  // colours and text.
  Frame_Share share;
  Rect place;
  bool drawn = native_test::wait_until(
      [&] {
        native_test::Screen_Image image;
        if (!geometry(id, place) || !native_test::grab_screen(image)) return false;
        share = frame_share(image, place);
        return share.drawn();
      },
      10s);
  EXPECT_TRUE(drawn) << "window " << place << ": " << share;

  xdotool_out({"windowactivate", "--sync", id});
  xdotool_out({"key", "--window", id, "ctrl+equal"});
  EXPECT_TRUE(native_test::wait_until([&] { return settings().find("\"zoom_percent\": 110") != std::string::npos; }, 5s))
      << settings();
  xdotool_out({"key", "--window", id, "alt+F4"});
  EXPECT_EQ(wait_exit(), 0);
  EXPECT_NE(settings().find("\"zoom_percent\": 110"), std::string::npos);
  EXPECT_NE(settings().find("\"window_width\""), std::string::npos);
}

// The placement is saved once it has been still for a moment, and at exit:
// a change followed at once by SIGTERM is kept only by the exit's save.
TEST_F(Window_Test, SigtermSavesThePlacementAndExitsZero) {
  seed(tree.path("projects"));
  start();
  std::string id = window_id();
  ASSERT_FALSE(id.empty());
  // The opening placement is saved first, so that the check below sees a
  // later save.
  ASSERT_TRUE(native_test::wait_until([&] { return saved_placement().width == 1280; }, 10s)) << settings();

  const Rect changed{300, 200, 1000, 640};
  xdotool_out({"windowmove", "--sync", id, std::to_string(changed.x), std::to_string(changed.y)});
  xdotool_out({"windowsize", "--sync", id, std::to_string(changed.width), std::to_string(changed.height)});
  // The program has taken the change once it has drawn a frame at the new
  // width: the window buttons at its right end. Before, that corner held
  // an empty stretch of the title strip.
  const Rect corner{changed.width - 46, 0, 46, 30};
  Frame_Share share;
  ASSERT_TRUE(native_test::wait_until(
      [&] {
        native_test::Screen_Image image;
        if (!native_test::grab_window_area(id, corner.x, corner.y, corner.width, corner.height, image)) return false;
        share = frame_share(image, {0, 0, corner.width, corner.height});
        return share.drawn();
      },
      10s))
      << share;
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(), 0);
  EXPECT_EQ(saved_placement(), changed) << settings();
}

TEST_F(Window_Test, AProjectWrittenByAnotherProcessShowsWithinASecond) {
  fs::create_directories(tree.path("projects"));
  seed(tree.path("projects"));
  start();
  std::string id = window_id();
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(title(id), "Varnel");
  // The other process makes the project aside and moves it in whole.
  tree.write("staging/lantern/docs/tasks/0001-t1.md",
             varnel_test::task_text("\"id\": 1, \"title\": \"One\", \"status\": \"ready\""));
  fs::rename(tree.path("staging/lantern"), tree.path("projects/lantern"));
  const auto written = std::chrono::steady_clock::now();
  // An inotify event wakes a frame at once (the next idle frame, 750 ms,
  // would show it anyway). Each probe reads the title; the probe that first
  // sees the new one must have started within the second. A loaded machine only makes the
  // probes slower, so the limit of the loop is wider.
  auto started = written;
  bool seen = false;
  while (!seen && std::chrono::steady_clock::now() - written < 10s) {
    started = std::chrono::steady_clock::now();
    seen = title(id) == "Varnel - lantern";
    if (!seen) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(seen) << title(id);
  auto ms = [&](auto t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t - written).count(); };
  const long long probe_started = ms(started), read_back = ms(std::chrono::steady_clock::now());
  RecordProperty("project_probe_started_ms", int(probe_started));
  std::printf("the new project was read back %lld ms after the write, by a probe started at %lld ms\n", read_back,
              probe_started);
  // The sanitizer build does the frame's work (the walk of the new project,
  // the layout, the paint) several times slower, so it is allowed more.
  EXPECT_LE(probe_started, sanitized ? 1500 : 1000);
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(), 0);
}

// The harbour project under projects/, seeded as the open list; returns its
// tasks folder.
std::string harbor(Window_Test& test) {
  varnel_test::write_project(test.tree, "projects", "harbor", varnel_test::harbor_tasks());
  test.seed_list(test.tree.path("projects"), "harbor");
  return test.tree.path("projects/harbor/docs/tasks");
}


TEST_F(Window_Test, ArrowsAndTheTaskMenuMoveATaskToDoneChangingOnlyItsStatusAndFinished) {
  const std::string folder = harbor(*this);
  const auto tasks = varnel_test::harbor_tasks();
  const varnel_test::Task_Spec& nets = spec(tasks, 2);
  const std::string path = folder + "/" + varnel_test::task_file_name(nets);
  const std::string before = slurp(path);
  std::map<std::string, std::string> others;
  for (const std::string& name : files_in(folder))
    if (folder + "/" + name != path) others[name] = slurp(folder + "/" + name);

  std::string id = open_focused("harbor");
  ASSERT_FALSE(id.empty());
  // The list opens on its first row, the proposed task; two rows down is task 2.
  ASSERT_TRUE(down_to_task_2());
  // Alt+T opens the Task menu on "Move to Proposed"; the fourth item is "Move to Done".
  const std::string today_before = varnel_test::date_from_today(0);
  const std::vector<uint32_t> closed = pixels(menu_bar_rows);
  keys({"alt+t"});
  ASSERT_TRUE(menu_opened(closed));
  keys({"Down", "Down", "Down", "Return"});
  ASSERT_TRUE(native_test::wait_until([&] { return slurp(path) != before; }, 5s)) << slurp(path);
  const std::string today_after = varnel_test::date_from_today(0);

  auto expected = [&](const std::string& today) {
    varnel_test::Task_Spec done = nets;
    done.fields.status = "done";
    done.fields.finished = today;
    return varnel_test::canonical_task(done);
  };
  const std::string after = slurp(path);
  EXPECT_TRUE(after == expected(today_before) || after == expected(today_after)) << after;
  // Every other task file is as it was, and nothing else was written beside them.
  for (const auto& [name, text] : others) EXPECT_EQ(slurp(folder + "/" + name), text) << name;
  // The version swapped out goes a moment after the new one is in place.
  EXPECT_TRUE(native_test::wait_until([&] { return files_in(folder).size() == others.size() + 1; }, 5s));
}

// Where the program lays out its controls, in window pixels: the main
// window built headless from a copy of the settings the program started
// with, at the window's size and the zoom, scaled back by the zoom. Keys as
// in the element tree; "task-/<file name>" finds a task's row.
std::map<std::string, Rect> laid_out(const std::string& settings_file, const std::string& copy, int width, int height,
                                     float zoom, const std::vector<std::string>& keys) {
  fs::copy_file(settings_file, copy, fs::copy_options::overwrite_existing);
  varnel::App_State state;
  state.preferences_path = copy;
  varnel::preferences_load(state);
  varnel::own_reload(state);
  varnel::initial_selection(state);
  state.tables = &varnel::shell_tables();
  state.menu_bar.drawn = true;
  ui_test::Driver d{ui::Rect{0, width, 0, height}};
  d.ctx.motion_mode = ui::Motion_Mode::Off;
  d.ctx.window_chrome.buttons = true;
  d.ctx.zoom = zoom;
  for (int i = 0; i < 3; ++i)
    d.pass([&](ui::Element*) { varnel::build_ui(&d.ctx, state, varnel::title_strip_height); });
  std::map<std::string, Rect> out;
  std::vector<ui::Element*> stack{d.ctx.root};
  while (!stack.empty()) {
    ui::Element* e = stack.back();
    stack.pop_back();
    for (const std::string& key : keys)
      if (e->key == key || (key.starts_with("task-/") && e->key.starts_with("task-") && e->key.ends_with(key.substr(5)))) {
        auto px = [&](int64_t v) { return int(std::lround(double(v) * zoom)); };
        out[key] = {px(e->bounds.l), px(e->bounds.t), px(e->bounds.r) - px(e->bounds.l), px(e->bounds.b) - px(e->bounds.t)};
      }
    for (ui::Element* c = e->children.head; c; c = c->node.next) stack.push_back(c);
  }
  return out;
}

// A click with the real pointer lands on the control drawn under it at any
// zoom, the saved one the window opens with: a row of the list (which copies
// its label), in a narrow window too, and the view buttons of the title
// strip, which also have to stay holes in the strip that drags the window:
// in the narrowest window at the largest zoom as well, where the strip has
// let other items give way to keep them.
TEST_F(Window_Test, ClicksAtAZoomLandOnTheControlUnderThePointer) {
  varnel_test::write_project(tree, "projects", "harbor", varnel_test::harbor_tasks());
  const auto tasks = varnel_test::harbor_tasks();
  const std::string row_key = "task-/" + varnel_test::task_file_name(spec(tasks, 10));
  struct Case {
    int percent;
    int narrow_width;  // 0: the window as it opens
    bool row, modes;   // what is clicked
  };
  for (const Case c : {Case{90, 0, true, true}, Case{110, 0, true, true}, Case{130, 0, true, true},
                       Case{130, 760, true, false}, Case{200, 760, false, true}}) {
    SCOPED_TRACE(testing::Message() << c.percent << " % " << (c.narrow_width ? "narrow" : "wide"));
    seed(tree.path("projects"), "\"view_mode\": \"list\", \"selected_project\": \"harbor\", \"motion_mode\": \"off\", "
                                "\"zoom_percent\": " + std::to_string(c.percent) + ", ");
    ASSERT_FALSE(open_focused("harbor").empty());
    if (c.narrow_width) {
      xdotool_out({"windowsize", "--sync", window, std::to_string(c.narrow_width), "700"});
      // The resize is taken at the next frame; the click must meet its layout.
      std::this_thread::sleep_for(1s);
    }
    Rect place;
    ASSERT_TRUE(geometry(window, place));
    const float zoom = float(c.percent) / 100.0f;
    std::map<std::string, Rect> at = laid_out(xdg + "/Varnel/settings.json", tree.path("layout.json"), place.width,
                                              place.height, zoom, {row_key, "mode-board", "mode-plan"});
    auto click = [&](const std::string& key) {
      ASSERT_TRUE(at.count(key)) << key;
      const Rect r = at[key];
      xdotool_out({"mousemove", "--window", window, std::to_string(r.x + r.width / 2), std::to_string(r.y + r.height / 2),
                   "click", "1"});
    };
    // Task 10 is the fifth row; the first row is selected when it opens.
    if (c.row) {
      click(row_key);
      EXPECT_TRUE(native_test::wait_until([&] { return clipboard() == varnel_test::task_label(spec(tasks, 10)); }, 5s))
          << clipboard();
    }
    if (c.modes) {
      click("mode-plan");
      EXPECT_TRUE(native_test::wait_until([&] { return settings().find("\"view_mode\": \"plan\"") != std::string::npos; }, 5s))
          << settings();
      click("mode-board");
      EXPECT_TRUE(native_test::wait_until([&] { return settings().find("\"view_mode\": \"board\"") != std::string::npos; }, 5s))
          << settings();
    }
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(), 0);
  }
}

TEST_F(Window_Test, ATitleRewrittenByAnotherProcessShowsWithinASecond) {
  const std::string folder = harbor(*this);
  const auto tasks = varnel_test::harbor_tasks();
  varnel_test::Task_Spec nets = spec(tasks, 2);
  const std::string path = folder + "/" + varnel_test::task_file_name(nets);
  ASSERT_FALSE(open_focused("harbor").empty());
  // Not the first row: a selection that fell back to the first row when
  // the label changed would copy another task's label.
  ASSERT_TRUE(down_to_task_2());

  // The agent writes the new version aside and renames it over the task.
  nets.fields.title = "Mend the nets twice";
  tree.write("agent/next.md", varnel_test::canonical_task(nets));
  fs::rename(tree.path("agent/next.md"), path);
  const auto written = std::chrono::steady_clock::now();
  // Read back through the clipboard: each probe copies the selected row's
  // label. The probe that first sees the new title must have started within
  // the second; a loaded machine only makes the probes slower, so the limit
  // of the loop is wider.
  const std::string label = varnel_test::task_label(nets);
  auto started = written;
  bool seen = false;
  while (!seen && std::chrono::steady_clock::now() - written < 10s) {
    started = std::chrono::steady_clock::now();
    keys({"ctrl+c"});
    seen = native_test::wait_until([&] { return clipboard() == label; }, 100ms);
  }
  ASSERT_TRUE(seen) << clipboard();
  auto ms = [&](auto t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t - written).count(); };
  const long long probe_started = ms(started), read_back = ms(std::chrono::steady_clock::now());
  RecordProperty("title_probe_started_ms", int(probe_started));
  std::printf("the new title was read back %lld ms after the write, by a probe started at %lld ms\n", read_back,
              probe_started);
  EXPECT_LE(probe_started, 1000);
}

// An agent rewrites a task over and over, by rename and in place by turns,
// while the user moves the same task between Ready and In Progress. When both
// stop, the file holds the agent's last write, or that write with one of the
// moves applied on top; never an older title, a mix, or a file left beside it.
TEST_F(Window_Test, MovesWhileAnAgentRewritesTheFileLoseNothing) {
  const std::string folder = harbor(*this);
  const auto tasks = varnel_test::harbor_tasks();
  varnel_test::Task_Spec nets = spec(tasks, 2);
  const std::string path = folder + "/" + varnel_test::task_file_name(nets);
  const std::set<std::string> names = files_in(folder);
  std::map<std::string, std::string> others;
  for (const std::string& name : names)
    if (folder + "/" + name != path) others[name] = slurp(folder + "/" + name);
  ASSERT_FALSE(open_focused("harbor").empty());
  ASSERT_TRUE(down_to_task_2());

  // The agent's versions have the proposed status and a start date, so a
  // move changes the status line only. Each one retitles the task: the
  // selection must stay on it, or the moves would go to another task.
  nets.fields.status = "proposed";
  nets.fields.started = "2026-12-01";
  auto version = [&](int n) {
    varnel_test::Task_Spec v = nets;
    v.fields.title = "Mend the nets, pass " + std::to_string(n);
    return varnel_test::canonical_task(v);
  };
  fs::create_directories(tree.path("agent"));
  std::atomic<bool> stop{false};
  std::atomic<int> last{-1}, moves_seen{0};
  std::thread agent([&] {
    for (int n = 0; !stop; ++n) {
      // Before each write the agent looks: a move of the program shows as a
      // status other than its own.
      if (slurp(path).find("\"status\": \"proposed\"") == std::string::npos) ++moves_seen;
      if (n % 2 == 0) {
        const std::string aside = tree.path("agent/next.md");
        std::ofstream(aside, std::ios::binary | std::ios::trunc) << version(n);
        fs::rename(aside, path);
      } else {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << version(n);
      }
      last = n;
      // Mostly quick writes, with now and then a pause long enough for a
      // move to land even in the sanitizer build.
      constexpr int gaps_ms[] = {5, 12, 90, 9, 30, 160, 7, 20, 60, 11, 250};
      std::this_thread::sleep_for(std::chrono::milliseconds(gaps_ms[n % std::size(gaps_ms)]));
    }
  });
  // Alt+T opens the Task menu on "Move to Proposed": one step down is
  // "Move to Ready", two "Move to In Progress".
  const std::vector<uint32_t> closed = pixels(menu_bar_rows);
  for (int i = 0; i < 8; ++i) {
    keys({"alt+t"});
    ASSERT_TRUE(menu_opened(closed));
    keys(i % 2 == 0 ? std::vector<std::string>{"Down", "Down", "Return"} : std::vector<std::string>{"Down", "Return"});
    ASSERT_TRUE(menu_closed(closed));
    std::this_thread::sleep_for(100ms);
  }
  stop = true;
  agent.join();
  const std::string agent_last = version(last);
  // The program settles: the file stays the same for a second.
  std::string settled = slurp(path);
  auto quiet_since = std::chrono::steady_clock::now();
  native_test::wait_until(
      [&] {
        std::string now = slurp(path);
        if (now != settled) {
          settled = now;
          quiet_since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - quiet_since > 1s;
      },
      10s);

  auto moved = [&](const std::string& status) {
    std::string text = agent_last;
    const std::string from = "\"status\": \"proposed\"";
    text.replace(text.find(from), from.size(), "\"status\": \"" + status + "\"");
    return text;
  };
  EXPECT_TRUE(settled == agent_last || settled == moved("ready") || settled == moved("in-progress"))
      << "last agent write " << last << ", file:\n" << settled;
  EXPECT_EQ(files_in(folder), names);
  EXPECT_TRUE(files_in(tree.path("agent")).empty());
  for (const auto& [name, text] : others) EXPECT_EQ(slurp(folder + "/" + name), text) << name;
  // The moves did land between the agent's writes, so the two did race.
  EXPECT_GT(moves_seen.load(), 0);
  std::printf("%d agent writes; the agent saw a move before %d of them\n", last.load() + 1, moves_seen.load());
}

// Ctrl+R picks a task that can start now, never the selected one, selects it
// and copies its label; five picks in a row only ever give tasks 1, 2 and 10.
TEST_F(Window_Test, PickForMeCopiesAnotherStartableTask) {
  harbor(*this);
  const auto tasks = varnel_test::harbor_tasks();
  const std::set<std::string> startable = {varnel_test::task_label(spec(tasks, 1)),
                                           varnel_test::task_label(spec(tasks, 2)),
                                           varnel_test::task_label(spec(tasks, 10))};
  ASSERT_FALSE(open_focused("harbor").empty());
  std::string selected = varnel_test::task_label(spec(tasks, 6));
  ASSERT_TRUE(selected_is(selected));
  for (int roll = 0; roll < 5; ++roll) {
    keys({"ctrl+r"});
    std::string picked;
    ASSERT_TRUE(native_test::wait_until(
        [&] {
          picked = clipboard();
          return picked != selected;
        },
        5s))
        << "roll " << roll;
    EXPECT_TRUE(startable.count(picked)) << picked;
    selected = picked;
    // The pick is the selected task now: copying the selection gives it again.
    ASSERT_TRUE(selected_is(selected));
  }
}

// A window that opens into the board has a card to type at: Shift+Right
// moves the selected task's card at once, without a click first.
TEST_F(Window_Test, AWindowOpeningIntoTheBoardTakesKeysAtOnce) {
  varnel_test::write_project(tree, "projects", "harbor", varnel_test::harbor_tasks());
  seed(tree.path("projects"), "\"view_mode\": \"board\", \"selected_project\": \"harbor\", \"motion_mode\": \"off\", ");
  const auto tasks = varnel_test::harbor_tasks();
  const std::string path = tree.path("projects/harbor/docs/tasks/" + varnel_test::task_file_name(spec(tasks, 6)));
  ASSERT_NE(slurp(path).find("\"status\": \"proposed\""), std::string::npos);
  start();
  const std::string id = window_id();
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(native_test::wait_until([&] { return title(id) == "Varnel - harbor"; }, 10s));
  window = id;
  xdotool_out({"windowactivate", "--sync", id});
  keys({"shift+Right"});
  EXPECT_TRUE(native_test::wait_until(
      [&] { return slurp(path).find("\"status\": \"ready\"") != std::string::npos; }, 5s))
      << slurp(path);
}

// "f" shows and hides the filter row and writes the choice at once.
TEST_F(Window_Test, TheFilterKeyWritesTheSettingAtOnce) {
  harbor(*this);
  ASSERT_FALSE(open_focused("harbor").empty());
  ASSERT_TRUE(selected_is(varnel_test::task_label(spec(varnel_test::harbor_tasks(), 6))));
  keys({"f"});
  EXPECT_TRUE(native_test::wait_until(
      [&] { return settings().find("\"filter_open\": true") != std::string::npos; }, 2s))
      << settings();
  keys({"f"});
  EXPECT_TRUE(native_test::wait_until(
      [&] { return settings().find("\"filter_open\": false") != std::string::npos; }, 2s))
      << settings();
}

// The archive dialog, opened from the Task menu and confirmed with Enter,
// moves the done task finished 31 days ago and nothing else: not the one
// finished 30 days ago, not the old canceled task an open task links to.
TEST_F(Window_Test, TheArchiveDialogMovesOnlyTheTaskFinished31DaysAgo) {
  const std::string folder = harbor(*this);
  const auto tasks = varnel_test::harbor_tasks();
  const std::string lamp = varnel_test::task_file_name(spec(tasks, 7));
  const std::string lamp_text = slurp(folder + "/" + lamp);
  std::set<std::string> staying = files_in(folder);
  staying.erase(lamp);
  ASSERT_FALSE(open_focused("harbor").empty());
  ASSERT_TRUE(selected_is(varnel_test::task_label(spec(tasks, 6))));
  // "Archive Closed Tasks…" is the Task menu's last item; the dialog opens
  // with its "Archive" button focused.
  const std::vector<uint32_t> closed = pixels(menu_bar_rows);
  keys({"alt+t"});
  ASSERT_TRUE(menu_opened(closed));
  keys({"End", "Return"});
  // Enter confirms once the dialog is up; until then it only opens the
  // selected task in the preview, which writes nothing.
  EXPECT_TRUE(native_test::wait_until(
      [&] {
        keys({"Return"});
        return native_test::wait_until([&] { return fs::exists(folder + "/archive/" + lamp); }, 500ms);
      },
      10s));
  EXPECT_EQ(slurp(folder + "/archive/" + lamp), lamp_text);
  EXPECT_EQ(files_in(folder), staying);
  EXPECT_EQ(files_in(folder + "/archive"), std::set<std::string>{lamp});
}

// With 100 projects on screen and nothing happening, the window takes no
// processor time to speak of: the idle frame keeps its picture, and the
// watch's confirming walk runs once a minute.
TEST_F(Window_Test, AnIdleWindowOverAHundredProjectsUsesNoProcessor) {
  for (int p = 0; p < 100; ++p) {
    char name[32];
    std::snprintf(name, sizeof name, "project-%03d", p);
    std::vector<varnel_test::Task_Spec> project;
    for (int t = 1; t <= 5; ++t) project.push_back(varnel_test::task_spec(t, "Task " + std::to_string(t),
                                                                           t % 2 ? "ready" : "done", t));
    varnel_test::write_project(tree, "projects", name, project);
  }
  seed_list(tree.path("projects"), "project-000");
  ASSERT_FALSE(open_focused("project-000").empty());
  ASSERT_TRUE(selected_is("0001 \u2014 Task 1"));
  // The pointer away from the window, and a moment for start-up to finish.
  xdotool_out({"mousemove", "0", "0"});
  std::this_thread::sleep_for(1500ms);
  const long long ticks_per_second = sysconf(_SC_CLK_TCK);
  const long long before = cpu_ticks(pid);
  std::this_thread::sleep_for(5s);
  const long long used = cpu_ticks(pid) - before;
  const double seconds = double(used) / double(ticks_per_second);
  RecordProperty("idle_cpu_ms", int(seconds * 1000));
  std::printf("idle for 5 s over 100 projects: %.2f s of processor time\n", seconds);
  // A busy loop would use the whole 5 s. The sanitizer build does the same
  // work several times slower (its allocator fills each block, and the walk
  // runs on a fresh thread), so it is allowed more.
  EXPECT_LE(seconds, sanitized ? 0.4 : 0.1);
}

// The snapshot mode over statuses the project's list leaves out, interleaved
// in board order ("blocked", "review", "blocked"): two "blocked" headers, one
// picture, exit 0, and no abort over a duplicate element id.
TEST_F(Window_Test, TheSnapshotOfInterleavedUnlistedStatusesSucceeds) {
  const std::string checkout = tree.path("work/varnel");
  fs::create_directories(checkout + "/target");
  tree.write("work/varnel/project.json", R"({"name": "Varnel", "version": "0.1.0"})");
  fs::copy_file(exe, checkout + "/target/varnel");
  tree.write("work/interleaved/docs/tasks/tasks.json", R"({"next_id": 5, "statuses": ["todo", "done"]})");
  const char* statuses[] = {"blocked", "review", "blocked", "todo"};
  std::vector<varnel_test::Task_Spec> project;
  for (int t = 1; t <= 4; ++t) project.push_back(varnel_test::task_spec(t, "Step " + std::to_string(t), statuses[t - 1], t));
  varnel_test::write_project(tree, "work", "interleaved", project);

  native_test::Run_Result r = native_test::run(
      {"sh", "-c", "HOME=" + home + " " + checkout + "/target/varnel --snapshot 2>&1"}, 60s);
  EXPECT_TRUE(r.ok) << r.exit_code << ": " << r.output;
  EXPECT_EQ(r.output.find("duplicate element id"), std::string::npos) << r.output;
  EXPECT_GT(fs::file_size(checkout + "/target/varnel-snapshot.bmp"), 1000u);
}

}  // namespace
