// The settings file: saving and loading every field, the normalisation of
// stored values, the atomic save, the tolerant load, the legacy move and the
// placement debounce.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "varnel/app/app.h"
#include "varnel/app/settings.h"
#include "varnel/store_fixture.h"

namespace varnel {
namespace {

using varnel_test::Temp_Tree;

// A snapshot with one project and two tasks, so the selection has names.
void give_snapshot(App_State& s) {
  // Builds one project, "alpha", with tasks 1 and 2. The label is the name a saved selection
  // refers to a task by: for i = 2 it becomes "000" + "2" + " — " + "Task 2", which is "0002 —
  // Task 2".
  Project p;
  p.name = "alpha";
  p.path = "/w/alpha";
  for (int i = 1; i <= 2; ++i) {
    Task t;
    t.fields.id = i;
    t.fields.title = "Task " + std::to_string(i);
    t.fields.status = "ready";
    t.label = "000" + std::to_string(i) + " — " + t.fields.title;
    t.path = "/w/alpha/docs/tasks/" + std::to_string(i) + ".md";
    p.tasks.push_back(t);
  }
  s.snapshot.projects.push_back(p);
  s.selected_project = 0;
  // Index 1 selects the second task. Saving turns these indices into the project name and the
  // label "0002 — Task 2" that the round-trip test expects back.
  s.selected_task = 1;
}

// Gives each saved field a value that differs from the start-up defaults the other tests show,
// such as follow_system true and view Home. A field dropped by save or load then shows up as a
// mismatch and does not pass unnoticed.
void fill_every_field(App_State& s) {
  give_snapshot(s);
  s.appearance.follow_system = false;
  s.appearance.manual_appearance = ui::System_Appearance::Dark;
  s.appearance.light_palette = "solarized-light";
  s.appearance.dark_palette = "dracula";
  s.menu_bar.hidden = true;
  Project_Task_Selection m;
  m.project = "alpha";
  m.task = "0002 — Task 2";
  m.scroll_y = 120.5;
  m.closed_folded = true;
  m.collapsed = {"done", "canceled"};
  m.filter = {"ui", "fast", "hard", "open"};
  m.sort = "id";
  m.sort_descending = true;
  m.goal = 7;
  s.project_tasks.push_back(m);
  // This record names a project missing from the snapshot. The round trip still keeps it as the
  // second entry, so save and load keep records for projects not currently found.
  Project_Task_Selection other;
  other.project = "gone";
  other.task = "0009 — Old";
  s.project_tasks.push_back(other);
  s.recent_projects = {"alpha", "gone"};
  s.task_pane_width = 512;
  s.window_placement = {10, 20, 1200, 800, true, false};
  s.has_placement = true;
  s.view_mode = View_Mode::Plan;
  s.zoom = 1.25f;
  s.board.width = Board_Width::Wide;
  s.board.group = Board_Group::Readiness;
  s.timeline.zoom = Timeline_Zoom::Quarter;
  s.tasks_folder = "work/tasks";
  s.stale_hours = 12;
  s.stale_choice = 6;
  s.date_format = Date_Format::ISO;
  s.value_colors = Value_Colors::Pills;
  s.value_colors_match = true;
  s.filter_row.open = true;
  s.motion_mode = ui::Motion_Mode::Fast;
  // Each discovery root pairs a path with a flag. The load side stores that flag from the
  // "project" key.
  s.discovery_roots = {{"/w", false}, {"/solo", true}};
  s.update_check_disabled = true;
  s.last_seen_version = "1.0.0";
  s.skills.choice = 6;
  s.skills.custom = "/skills";
  s.skills.installed_commit = "abc123";
}

// Each test gets a fresh Temp_Tree, so settings.json is absent until a test writes or saves it.
struct Settings_Test : ::testing::Test {
  Temp_Tree tree;
  std::string path() const { return tree.path("settings.json"); }
  // A state as start-up makes it, reading the given file text.
  void load(App_State& s, const std::string& text) {
    // Writes the given text as the settings file and loads it into a state whose path points
    // there, the same steps start-up takes.
    tree.write("settings.json", text);
    s.preferences_path = path();
    preferences_load(s);
  }
};

// Saves a fully set state, loads it into a fresh one, checks each field, then saves again and
// compares the two files byte for byte.
TEST_F(Settings_Test, EveryFieldSurvivesSaveAndLoad) {
  App_State a;
  fill_every_field(a);
  a.preferences_path = path();
  ASSERT_TRUE(preferences_save(a));
  // Kept so that the re-save of the loaded state at the end can be compared with it exactly.
  std::string first = tree.read("settings.json");

  // b has no snapshot, so the saved selection comes back only as the names restored_project and
  // restored_task, not as indices.
  App_State b;
  b.preferences_path = path();
  preferences_load(b);
  EXPECT_EQ(b.restored_project, "alpha");
  EXPECT_EQ(b.restored_task, "0002 — Task 2");
  EXPECT_FALSE(b.appearance.follow_system);
  EXPECT_EQ(b.appearance.manual_appearance, ui::System_Appearance::Dark);
  EXPECT_EQ(b.appearance.light_palette, "solarized-light");
  EXPECT_EQ(b.appearance.dark_palette, "dracula");
  EXPECT_TRUE(b.menu_bar.hidden);
  ASSERT_EQ(b.project_tasks.size(), 2u);
  const Project_Task_Selection& m = b.project_tasks[0];
  EXPECT_EQ(m.project, "alpha");
  EXPECT_EQ(m.task, "0002 — Task 2");
  EXPECT_EQ(m.scroll_y, 120.5);
  EXPECT_TRUE(m.closed_folded);
  EXPECT_EQ(m.collapsed, (std::vector<std::string>{"done", "canceled"}));
  EXPECT_EQ(m.filter, (Task_Filter{"ui", "fast", "hard", "open"}));
  EXPECT_EQ(m.sort, "id");
  EXPECT_TRUE(m.sort_descending);
  EXPECT_EQ(m.goal, 7);
  EXPECT_EQ(b.project_tasks[1].project, "gone");
  EXPECT_EQ(b.recent_projects, (std::vector<std::string>{"alpha", "gone"}));
  EXPECT_EQ(b.task_pane_width, 512);
  EXPECT_TRUE(b.has_placement);
  EXPECT_EQ(b.window_placement, (ui::Workspace_Window_Placement{10, 20, 1200, 800, true, false}));
  EXPECT_EQ(b.view_mode, View_Mode::Plan);
  EXPECT_FLOAT_EQ(b.zoom, 1.25f);
  EXPECT_EQ(b.board.width, Board_Width::Wide);
  EXPECT_EQ(b.board.group, Board_Group::Readiness);
  EXPECT_EQ(b.timeline.zoom, Timeline_Zoom::Quarter);
  EXPECT_EQ(b.tasks_folder, "work/tasks");
  EXPECT_EQ(b.stale_hours, 12);
  EXPECT_EQ(b.stale_choice, 6);
  EXPECT_EQ(b.date_format, Date_Format::ISO);
  EXPECT_EQ(b.value_colors, Value_Colors::Pills);
  EXPECT_TRUE(b.value_colors_match);
  EXPECT_TRUE(b.filter_row.open);
  EXPECT_EQ(b.motion_mode, ui::Motion_Mode::Fast);
  EXPECT_EQ(b.discovery_roots, (std::vector<Discovery_Root>{{"/w", false}, {"/solo", true}}));
  EXPECT_TRUE(b.update_check_disabled);
  EXPECT_EQ(b.last_seen_version, "1.0.0");
  EXPECT_EQ(b.skills.choice, 6);
  EXPECT_EQ(b.skills.custom, "/skills");
  EXPECT_EQ(b.skills.installed_commit, "abc123");

  // With the same snapshot and selection, the loaded state writes the same file.
  give_snapshot(b);
  // give_snapshot runs just before this save because save writes the selection from the snapshot's
  // names. Without it the selection keys would differ and the files would not match.
  ASSERT_TRUE(preferences_save(b));
  EXPECT_EQ(tree.read("settings.json"), first);
}

TEST_F(Settings_Test, WrittenFileHas33KeysInOrder) {
  App_State s;
  s.preferences_path = path();
  ASSERT_TRUE(preferences_save(s));
  std::string text = tree.read("settings.json");
  // ordered_json keeps keys in file order; plain nlohmann::json sorts them. Only the ordered form
  // lets the test check the order in which save writes the keys.
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(text, nullptr, false);
  ASSERT_TRUE(j.is_object());
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> expected = {
      "dark_mode",         "menu_bar_hidden", "appearance_mode",       "light_palette",     "dark_palette",
      "selected_project",  "selected_task",   "project_tasks",         "recent_projects",   "task_pane_width",
      "window_x",          "window_y",        "window_width",          "window_height",     "window_maximized",
      "view_mode",         "zoom_percent",    "board_width",           "board_group",       "timeline_zoom",
      "tasks_folder",      "stale_hours",     "date_format",           "value_colors",      "value_colors_match",
      "filter_open",       "motion_mode",     "discovery_roots",       "update_check_disabled",
      "last_seen_version", "skills_dest",     "skills_custom_dir",     "skills_commit"};
  EXPECT_EQ(keys, expected);
  // Counts the keys apart from the list comparison, so a new key added to both the list and the
  // save code still trips this line.
  EXPECT_EQ(keys.size(), 33u);
  // Four spaces per level, one key per line.
  EXPECT_NE(text.find("\n    \"dark_mode\": false,\n"), std::string::npos) << text;
  // The default state writes its unset zoom as 100 percent, and the default view as "home".
  EXPECT_EQ(j["zoom_percent"], 100);  // zoom still unset
  EXPECT_EQ(j["view_mode"], "home");
}

// Each case loads one JSON text and checks the result. Worked values: stale_hours rounds up to the
// next step (5→6, 13→24, 30→48), non-positive gives 4, and 1 stays 1 with choice 0. Width 259
// falls back to 420 while 260 is kept. A placement 759 wide is refused and 760×520 is kept.
TEST_F(Settings_Test, StoredValuesAreNormalised) {
  struct Case {
    const char* json;
    std::function<void(const App_State&)> check;
  } cases[] = {
      {R"({"appearance_mode": "Dark", "dark_mode": true})",
       [](const App_State& s) {
         // appearance_mode decides the appearance, and its case does not matter: "Dark" turns off
         // follow_system and sets manual Dark.
         EXPECT_FALSE(s.appearance.follow_system);
         EXPECT_EQ(s.appearance.manual_appearance, ui::System_Appearance::Dark);
       }},
      {R"({"appearance_mode": "system"})", [](const App_State& s) { EXPECT_TRUE(s.appearance.follow_system); }},
      {R"({"stale_hours": 0})", [](const App_State& s) { EXPECT_EQ(s.stale_hours, 4); EXPECT_EQ(s.stale_choice, 3); }},
      {R"({"stale_hours": 5})", [](const App_State& s) { EXPECT_EQ(s.stale_hours, 6); EXPECT_EQ(s.stale_choice, 4); }},
      {R"({"stale_hours": 30})", [](const App_State& s) { EXPECT_EQ(s.stale_hours, 48); EXPECT_EQ(s.stale_choice, 8); }},
      {R"({"stale_hours": -3})", [](const App_State& s) { EXPECT_EQ(s.stale_hours, 4); }},
      {R"({"stale_hours": 1})", [](const App_State& s) { EXPECT_EQ(s.stale_hours, 1); EXPECT_EQ(s.stale_choice, 0); }},
      {R"({"stale_hours": 13})", [](const App_State& s) { EXPECT_EQ(s.stale_hours, 24); }},
      {R"({"motion_mode": " reduced "})", [](const App_State& s) { EXPECT_EQ(s.motion_mode, ui::Motion_Mode::Slow); }},
      {R"({"motion_mode": "Off"})", [](const App_State& s) { EXPECT_EQ(s.motion_mode, ui::Motion_Mode::Normal); }},
      {R"({"task_pane_width": 259})", [](const App_State& s) { EXPECT_EQ(s.task_pane_width, 420); }},
      {R"({"task_pane_width": 260})", [](const App_State& s) { EXPECT_EQ(s.task_pane_width, 260); }},
      {R"({"window_width": 759, "window_height": 900})", [](const App_State& s) { EXPECT_FALSE(s.has_placement); }},
      {R"({"window_width": 760, "window_height": 520})", [](const App_State& s) { EXPECT_TRUE(s.has_placement); }},
      {R"({"zoom_percent": 0})", [](const App_State& s) { EXPECT_EQ(s.zoom, 0.0f); }},
      {R"({"zoom_percent": 150})", [](const App_State& s) { EXPECT_FLOAT_EQ(s.zoom, 1.5f); }},
      {R"({"discovery_roots": [{"path": "  ", "project": true}], "discovery_root": "/old"})",
       [](const App_State& s) { EXPECT_EQ(s.discovery_roots, (std::vector<Discovery_Root>{{"/old", false}})); }},
      {R"({"discovery_roots": [{"path": " /a ", "project": true}, {"path": ""}], "discovery_root": "/old"})",
       [](const App_State& s) { EXPECT_EQ(s.discovery_roots, (std::vector<Discovery_Root>{{" /a ", true}})); }},
      {R"({"light_palette": "quillornet-solarized-light"})",
       [](const App_State& s) { EXPECT_EQ(s.appearance.light_palette, "solarized-light"); }},
      {R"({"light_palette": "varnel-gruvbox-light", "dark_palette": "varnel-sorvo-dark"})",
       [](const App_State& s) {
         // Both prefixed palette ids lose their prefix. An unprefixed "sorvo-dark" instead falls
         // back to "dark", and "dracula" in the light slot falls back to "light".
         EXPECT_EQ(s.appearance.light_palette, "gruvbox-light");
         EXPECT_EQ(s.appearance.dark_palette, "sorvo-dark");
       }},
      {R"({"dark_palette": "sorvo-dark"})", [](const App_State& s) { EXPECT_EQ(s.appearance.dark_palette, "dark"); }},
      {R"({"light_palette": "dracula"})", [](const App_State& s) { EXPECT_EQ(s.appearance.light_palette, "light"); }},
      {R"({"skills_dest": 6})", [](const App_State& s) { EXPECT_EQ(s.skills.choice, 0); }},
      {R"({"skills_dest": 9, "skills_custom_dir": "/x"})", [](const App_State& s) { EXPECT_EQ(s.skills.choice, 6); }},
      {R"({"view_mode": "grid", "selected_project": "p"})",
       [](const App_State& s) { EXPECT_EQ(s.view_mode, View_Mode::List); }},
      {R"({"view_mode": "grid"})", [](const App_State& s) { EXPECT_EQ(s.view_mode, View_Mode::Home); }},
      {R"({"view_mode": "timeline"})", [](const App_State& s) { EXPECT_EQ(s.view_mode, View_Mode::Timeline); }},
      {R"({"tasks_folder": "../x"})", [](const App_State& s) { EXPECT_EQ(s.tasks_folder, ""); }},
      {R"({"tasks_folder": " a/../b/ "})", [](const App_State& s) { EXPECT_EQ(s.tasks_folder, "b"); }},
      {R"({"recent_projects": ["a", "", "b", "a"]})",
       [](const App_State& s) { EXPECT_EQ(s.recent_projects, (std::vector<std::string>{"a", "b"})); }},
      {R"({"selected_project": "p", "selected_task": "0001 — T"})",
       [](const App_State& s) {
         // Selection keys at the top level, with no project_tasks list, are turned into a single
         // project_tasks record.
         ASSERT_EQ(s.project_tasks.size(), 1u);
         EXPECT_EQ(s.project_tasks[0].task, "0001 — T");
       }},
      {R"({"project_tasks": [{"project": "p", "task": "t", "scroll_y": -5, "goal": "7"}]})",
       [](const App_State& s) {
         // A negative scroll_y clamps to 0. A goal stored as a string is treated as absent and
         // keeps its default 0.
         ASSERT_EQ(s.project_tasks.size(), 1u);
         EXPECT_EQ(s.project_tasks[0].scroll_y, 0);
         EXPECT_EQ(s.project_tasks[0].goal, 0);  // wrong type: missing
       }},
      // A wrong-typed value spoils only its own key.
      {R"({"task_pane_width": "500", "stale_hours": 8, "menu_bar_hidden": 1, "filter_open": true})",
       [](const App_State& s) {
         // A string width falls back to 420, and a number for a boolean key leaves the default
         // false. The other keys in the same file still load.
         EXPECT_EQ(s.task_pane_width, 420);
         EXPECT_EQ(s.stale_hours, 8);
         EXPECT_FALSE(s.menu_bar.hidden);
         EXPECT_TRUE(s.filter_row.open);
       }},
      {R"({"discovery_roots": "nope", "project_tasks": {"a": 1}, "recent_projects": [1, "x"]})",
       [](const App_State& s) {
         // A wrong container type for a list leaves it empty. Inside recent_projects, only the
         // non-string element is skipped, so "x" survives.
         EXPECT_TRUE(s.discovery_roots.empty());
         EXPECT_TRUE(s.project_tasks.empty());
         EXPECT_EQ(s.recent_projects, (std::vector<std::string>{"x"}));
       }},
  };
  // Each case loads into a new App_State, so no value set by one case carries into the next.
  // SCOPED_TRACE names the JSON text when a check fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    App_State s;
    load(s, c.json);
    c.check(s);
  }
}

// Loads the largest int64 as a zoom percent. The check is that the value written back stays
// positive after conversion to the stored range.
TEST_F(Settings_Test, HugeZoomIsSavedInRange) {
  App_State s;
  load(s, R"({"zoom_percent": 9223372036854775807})");
  ASSERT_TRUE(preferences_save(s));
  auto j = nlohmann::json::parse(tree.read("settings.json"));
  EXPECT_GT(j["zoom_percent"].get<int64_t>(), 0);
}

// " reduced " is read as Slow, with its spaces trimmed. Saving writes the canonical word "slow",
// not the text that was read.
TEST_F(Settings_Test, MotionWordIsSavedBackInItsOwnSpelling) {
  App_State s;
  load(s, R"({"motion_mode": " reduced "})");
  ASSERT_TRUE(preferences_save(s));
  auto j = nlohmann::json::parse(tree.read("settings.json"));
  EXPECT_EQ(j["motion_mode"], "slow");
}

// Strings with bytes that are not UTF-8 are dropped one entry at a time. nlohmann's dump throws on
// invalid UTF-8 by default, which would otherwise end the whole save.
TEST_F(Settings_Test, NotUtf8TextNeverStopsSaving) {
  App_State s;
  s.preferences_path = path();
  Project_Task_Selection bad;
  bad.project = "bad\xff";
  s.project_tasks.push_back(bad);
  Project_Task_Selection good;
  good.project = "good";
  s.project_tasks.push_back(good);
  s.recent_projects = {"ok", "no\xfe"};
  s.discovery_roots = {{"/fine", false}, {"/bad\xff", false}};
  ASSERT_TRUE(preferences_save(s));
  auto j = nlohmann::json::parse(tree.read("settings.json"));
  ASSERT_EQ(j["project_tasks"].size(), 1u);
  EXPECT_EQ(j["project_tasks"][0]["project"], "good");
  EXPECT_EQ(j["recent_projects"], nlohmann::json::array({"ok"}));
  // Of the two roots, only "/fine" remains.
  ASSERT_EQ(j["discovery_roots"].size(), 1u);
}

// Fails one kind of call, the first time it is made.
struct Failing_Fs : File_System {
  // Picks the one step to fail. Folder opens still pass through so that only the file open fails,
  // and sync calls are counted so the file sync and the folder sync can be told apart.
  enum Step { Open, Write, Sync, Close, Rename, Sync_Folder } fail;
  explicit Failing_Fs(Step s) : fail(s) {}
  // The first sync is the temporary file's and the second is the folder's, after the rename. Sync
  // fails at count 1 and Sync_Folder at count 2.
  int syncs = 0;
  int open_file(const char* path, int flags, mode_t mode) override {
    // Folder opens carry O_DIRECTORY. Letting them through keeps the Open case about the temporary
    // file alone.
    bool folder = flags & O_DIRECTORY;
    if (fail == Open && !folder) return errno = EACCES, -1;
    return File_System::open_file(path, flags, mode);
  }
  ssize_t write_fd(int fd, const void* b, size_t n) override {
    if (fail == Write) {
      // Half of it lands first, as a full disk would leave it.
      File_System::write_fd(fd, b, n / 2);
      return errno = ENOSPC, -1;
    }
    return File_System::write_fd(fd, b, n);
  }
  int sync_fd(int fd) override {
    ++syncs;
    if ((fail == Sync && syncs == 1) || (fail == Sync_Folder && syncs == 2)) return errno = EIO, -1;
    return File_System::sync_fd(fd);
  }
  int close_fd(int fd) override {
    // The real close runs before the failure is reported, so the descriptor is released even when
    // close returns an error.
    int r = File_System::close_fd(fd);
    if (fail == Close) return errno = EIO, -1;
    return r;
  }
  int rename_path(const char* a, const char* b) override {
    if (fail == Rename) return errno = EXDEV, -1;
    return File_System::rename_path(a, b);
  }
};

// For each failing step up to and including the rename, save returns false and prints the prefixed
// message. The old text must stay intact and no .tmp file may remain.
TEST_F(Settings_Test, FailedSaveLeavesTheOldFileAsItWas) {
  const std::string old_text = "{\n    \"view_mode\": \"board\"\n}\n";
  for (Failing_Fs::Step step :
       {Failing_Fs::Open, Failing_Fs::Write, Failing_Fs::Sync, Failing_Fs::Close, Failing_Fs::Rename}) {
    SCOPED_TRACE(int(step));
    tree.write("settings.json", old_text);
    Failing_Fs fs(step);
    App_State s;
    s.preferences_path = path();
    s.settings_fs = &fs;
    s.view_mode = View_Mode::Plan;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(preferences_save(s));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Varnel could not save settings: ", 0), 0u) << err;
    EXPECT_EQ(tree.read("settings.json"), old_text);
    EXPECT_FALSE(std::filesystem::exists(path() + ".tmp"));
  }
  // Failing to sync the folder comes after the rename: reported, file new.
  Failing_Fs fs(Failing_Fs::Sync_Folder);
  App_State s;
  s.preferences_path = path();
  s.settings_fs = &fs;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(preferences_save(s));
  testing::internal::GetCapturedStderr();
  EXPECT_NE(tree.read("settings.json"), old_text);
}

// A .tmp file left from an earlier run does not block the save; it is replaced and then renamed
// away. The saved file ends with permission bits 0600.
TEST_F(Settings_Test, SaveReplacesAStaleTemporaryFileAndWritesPrivately) {
  tree.write("settings.json.tmp", "left by a crash");
  App_State s;
  s.preferences_path = path();
  ASSERT_TRUE(preferences_save(s));
  EXPECT_FALSE(std::filesystem::exists(path() + ".tmp"));
  struct stat st;
  ASSERT_EQ(stat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Settings_Test, NonJsonFileIsKeptAside) {
  // Both a parse error and valid JSON that is not an object count as unreadable.
  for (const char* bad : {"{ not json", "[1, 2]"}) {
    SCOPED_TRACE(bad);
    App_State s;
    testing::internal::CaptureStderr();
    load(s, bad);
    std::string err = testing::internal::GetCapturedStderr();
    // Both texts share one tree. The first goes to settings.json.invalid; the second finds that
    // name taken and gets settings.json.invalid.1.
    std::string kept = std::string(bad)[0] == '{' ? path() + ".invalid" : path() + ".invalid.1";
    EXPECT_EQ(err, "Varnel could not read its settings; kept them as " + kept + " and started with the defaults.\n");
    // The message printed on stderr is also kept in status_message, without its trailing newline.
    EXPECT_EQ(s.status_message + "\n", err);
    EXPECT_EQ(tree.read(std::filesystem::path(kept).filename().string()), bad);
    // The bad file is moved aside, not copied, so the next save writes a fresh settings.json.
    EXPECT_FALSE(std::filesystem::exists(path()));
    EXPECT_EQ(s.view_mode, View_Mode::Home);
    // Saving goes on into a fresh file.
    EXPECT_TRUE(preferences_save(s));
  }
}

// A folder where the settings file belongs cannot be read. Load reports this and turns saving off,
// and the folder stays in place.
TEST_F(Settings_Test, UnreadableFileTurnsSavingOff) {
  tree.folder("settings.json");  // cannot be read as a file
  App_State s;
  s.preferences_path = path();
  testing::internal::CaptureStderr();
  preferences_load(s);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Varnel could not read its settings"), std::string::npos) << err;
  EXPECT_FALSE(s.status_message.empty());
  EXPECT_FALSE(preferences_save(s));
  EXPECT_TRUE(std::filesystem::is_directory(path()));
}

// A missing file is not an error and sets no message. An emptied light palette is filled back with
// "light" during load.
TEST_F(Settings_Test, MissingFileKeepsStartUpValues) {
  App_State s;
  s.preferences_path = path();
  s.appearance.light_palette.clear();
  preferences_load(s);
  EXPECT_EQ(s.appearance.light_palette, "light");
  EXPECT_EQ(s.appearance.dark_palette, "dark");
  EXPECT_TRUE(s.appearance.follow_system);
  EXPECT_EQ(s.view_mode, View_Mode::Home);
  EXPECT_TRUE(s.status_message.empty());
}

// An absolute config folder is used as given. A relative or empty one falls back to the home
// folder's .config, and with no home as well the result is empty.
TEST(SettingsFolder, Linux) {
  EXPECT_EQ(settings_folder_for("/x/config", "/home/u"), "/x/config/Varnel");
  EXPECT_EQ(settings_folder_for("rel/config", "/home/u"), "/home/u/.config/Varnel");
  EXPECT_EQ(settings_folder_for("", "/home/u"), "/home/u/.config/Varnel");
  EXPECT_EQ(settings_folder_for("", ""), "");
}

// A file in the way of the folder, or an empty folder name, makes prepare report an error.
// preferences_path then stays empty, so later saves return false.
TEST_F(Settings_Test, PrepareFailsWithoutAFolder) {
  tree.write("blocker", "a file where the folder should be");
  for (std::string folder : {tree.path("blocker/Varnel"), std::string()}) {
    App_State s;
    testing::internal::CaptureStderr();
    settings_folder_prepare(s, folder, "");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Varnel could not prepare settings: ", 0), 0u) << err;
    EXPECT_TRUE(s.preferences_path.empty());
    EXPECT_FALSE(preferences_save(s));
  }
}

// Prepare creates missing parent folders and loads a settings file already there. The second call
// shows that a new chain of folders is made.
TEST_F(Settings_Test, PrepareCreatesParentsAndReads) {
  std::string folder = tree.path("a/b/Varnel");
  tree.write("a/b/Varnel/settings.json", R"({"view_mode": "board"})");
  App_State s;
  settings_folder_prepare(s, tree.path("a/b/Varnel"), "");
  EXPECT_EQ(s.preferences_path, folder + "/settings.json");
  EXPECT_EQ(s.view_mode, View_Mode::Board);
  App_State t;
  settings_folder_prepare(t, tree.path("c/d/Varnel"), "");
  EXPECT_TRUE(std::filesystem::is_directory(tree.path("c/d/Varnel")));
}

// Moves across file systems fail with EXDEV; the copy then takes over.
struct No_Rename_Fs : File_System {
  // The rename always fails with EXDEV, which sends the move down the copy path. fail_write also
  // makes that copy stop after half its bytes.
  bool fail_write = false;
  int rename_path(const char*, const char*) override { return errno = EXDEV, -1; }
  ssize_t write_fd(int fd, const void* b, size_t n) override {
    if (fail_write) {
      File_System::write_fd(fd, b, n / 2);
      return errno = ENOSPC, -1;
    }
    return File_System::write_fd(fd, b, n);
  }
};

// Each case sets up the legacy folder and perhaps the new file, runs prepare, and checks where the
// settings end up. Both the rename and the copy must leave other files in the legacy folder alone.
TEST_F(Settings_Test, LegacyMove) {
  const std::string legacy_text = R"({"view_mode": "plan"})";
  struct Case {
    const char* name;
    bool rename_fails, copy_fails, new_exists, legacy_has_more;
    bool moved;  // the new file holds the legacy settings, the legacy file is gone
  } cases[] = {
      {"rename", false, false, false, false, true},
      {"copy", true, false, false, false, true},
      {"copy keeps a folder with other files", true, false, false, true, true},
      {"rename keeps a folder with other files", false, false, false, true, true},
      {"failed copy", true, true, false, false, false},
      {"new file already there", false, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Temp_Tree t;
    t.write(".quillornet/settings.json", legacy_text);
    if (c.legacy_has_more) t.write(".quillornet/notes.txt", "keep");
    if (c.new_exists) t.write(".varnel/settings.json", R"({"view_mode": "board"})");
    No_Rename_Fs fs;
    fs.fail_write = c.copy_fails;
    App_State s;
    // The failing file system is installed only for cases whose rename should fail; the others use
    // the real rename.
    if (c.rename_fails) s.settings_fs = &fs;
    testing::internal::CaptureStderr();
    settings_folder_prepare(s, t.path(".varnel"), t.path(".quillornet"));
    std::string err = testing::internal::GetCapturedStderr();
    bool legacy_file = std::filesystem::exists(t.path(".quillornet/settings.json"));
    bool legacy_folder = std::filesystem::exists(t.path(".quillornet"));
    if (c.moved) {
      EXPECT_EQ(t.read(".varnel/settings.json"), legacy_text);
      EXPECT_FALSE(legacy_file);
      // The legacy folder goes away only when settings.json was its last file. With notes.txt
      // still inside, the folder stays.
      EXPECT_EQ(legacy_folder, c.legacy_has_more);
      EXPECT_EQ(s.view_mode, View_Mode::Plan);
      EXPECT_EQ(err, "");
    } else {
      EXPECT_TRUE(legacy_file);
      EXPECT_EQ(t.read(".quillornet/settings.json"), legacy_text);
    }
    if (c.copy_fails) {
      EXPECT_EQ(err.rfind("Varnel could not move its settings from " + t.path(".quillornet") + ": ", 0), 0u) << err;
      // A copy that fails partway leaves no new file behind, so the next start-up can try the move
      // again.
      EXPECT_FALSE(std::filesystem::exists(t.path(".varnel/settings.json")));  // no partial copy
    }
    if (c.new_exists) {
      // When the new file already exists it wins: its "board" view loads, and the legacy file is
      // left untouched.
      EXPECT_EQ(s.view_mode, View_Mode::Board);
    }
    if (c.legacy_has_more) {
      EXPECT_EQ(t.read(".quillornet/notes.txt"), "keep");
    }
  }
}

// Time is kept in nanoseconds. read matches the clock's function-pointer form and gets the clock
// back through the user pointer.
struct Fake_Clock {
  int64_t now = 5'000'000'000;
  static int64_t read(void* user) { return static_cast<Fake_Clock*>(user)->now; }
};

// Return values trace the wait: the milliseconds left plus one, so a part-millisecond never reads
// 0, with -1 once nothing is pending. 400 ms left gives 401, 150 ms gives 151 and 0.5 ms gives 1.
// Moving the window restarts the wait; reporting the same placement again does not.
TEST_F(Settings_Test, PlacementSettlesAfter400ms) {
  Fake_Clock clock;
  App_State s;
  s.preferences_path = path();
  s.clock = {Fake_Clock::read, &clock};
  ui::Workspace_Window_Placement p{0, 0, 1000, 700, false, false};

  EXPECT_EQ(placement_settle(s, p, true, false), 401);
  EXPECT_FALSE(std::filesystem::exists(path()));
  clock.now += 100'000'000;
  p.x = 5;  // still moving: the wait starts again
  EXPECT_EQ(placement_settle(s, p, true, false), 401);
  clock.now += 250'000'000;
  // The same placement reported again does not restart the wait.
  EXPECT_EQ(placement_settle(s, p, true, false), 151);
  clock.now += 149'500'000;
  EXPECT_EQ(placement_settle(s, p, true, false), 1);
  EXPECT_FALSE(std::filesystem::exists(path()));
  clock.now += 500'000;
  // The full 400 ms has now passed since the last change, so the placement is written and the call
  // reports nothing pending.
  EXPECT_EQ(placement_settle(s, p, true, false), -1);
  ASSERT_TRUE(std::filesystem::exists(path()));
  EXPECT_EQ(nlohmann::json::parse(tree.read("settings.json"))["window_x"], 5);
  // Nothing pending: nothing written.
  std::filesystem::remove(path());
  // A placement equal to the one just saved starts no wait, even with the third argument true. A
  // fourth argument of true with nothing pending writes nothing.
  EXPECT_EQ(placement_settle(s, p, true, false), -1);
  EXPECT_EQ(placement_settle(s, p, false, true), -1);
  EXPECT_FALSE(std::filesystem::exists(path()));
  // A change forced out at once, as at shut-down.
  p.width = 1100;
  // With both flags true, a real change is written at once with no wait.
  EXPECT_EQ(placement_settle(s, p, true, true), -1);
  EXPECT_TRUE(std::filesystem::exists(path()));
  // A report that is not a change stores nothing.
  App_State fresh;
  fresh.clock = s.clock;
  // A report with neither flag set leaves a fresh state with no placement at all.
  EXPECT_EQ(placement_settle(fresh, p, false, false), -1);
  EXPECT_FALSE(fresh.has_placement);
}

// Prefixed ids lose their prefix. The unprefixed "sorvo-light" and "fenwix-dark" map to empty,
// while "dracula" and "" come back as given.
TEST(Settings, PaletteIdMigrate) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"quillornet-solarized-light", "solarized-light"},
      {"varnel-sorvo-light", "sorvo-light"},
      {"sorvo-light", ""},
      {"fenwix-dark", ""},
      {"dracula", "dracula"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(palette_id_migrate(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace varnel
