// The shell's pure pieces: the input callback's translation, the frame
// callback's arithmetic, start-up's choices, the batch modes' arguments and
// the welcome page on the headless driver.
#include <gtest/gtest.h>

#include <cstring>

#include "driver.h"
#include "ui/label.h"
#include "varnel/app/app.h"
#include "varnel/app/project_memory.h"
#include "varnel/app/reload.h"
#include "varnel/shell/batch.h"
#include "varnel/shell/native_app.h"
#include "varnel/shell/startup.h"
#include "varnel/shell/welcome.h"
#include "varnel/store_fixture.h"
#include "varnel/views/board/moves.h"
#include "varnel/views/common/folder_path.h"

namespace varnel {
namespace {

using varnel_test::task_text;
using varnel_test::Temp_Tree;

// ---- app_input

struct Input_Fixture : ::testing::Test {
  // The fixture's app points here, so menu commands and the menu bar's drawn flag that app_input
  // uses are read and written on this object.
  App_State state;
  Native_App app;
  // app_input reaches the application state only through app.state, so the pointer must be set
  // before any send call.
  void SetUp() override { app.state = &state; }
  // Builds one native event from the given fields and hands it to app_input, the same path the
  // window layer takes; most tests only need the kind plus one or two fields.
  void send(Native_Event_Kind kind, int32_t key = 0, double x = 0, double y = 0, const char* text = nullptr,
            int32_t modifiers = 0, int32_t button = 0) {
    // Value-initialising the event means that any field not assigned below is zero rather than
    // garbage.
    Native_Event ev{};
    ev.kind = int32_t(kind);
    ev.key = key;
    ev.x = x;
    ev.y = y;
    ev.text = text;
    ev.modifiers = modifiers;
    ev.button = button;
    app_input(&app, &ev);
  }
};

// Native key codes translate through native_key_map. The ends of the table, 1 and 91, map to keys,
// while 0, 92 and a negative code map to no key at all.
TEST_F(Input_Fixture, KeysMapByName) {
  struct Case {
    int32_t code;
    std::optional<ui::Key> key;
  } cases[] = {{1, ui::Key::Tab},       {5, ui::Key::F11},     {6, ui::Key::One},       {25, ui::Key::A},
               {50, ui::Key::W},        {51, ui::Key::Zero},   {54, ui::Key::F1},       {63, ui::Key::F10},
               {64, ui::Key::F12},      {75, ui::Key::Keypad_0}, {90, ui::Key::Keypad_Equal}, {91, ui::Key::Alt},
               {0, std::nullopt},       {92, std::nullopt},    {-3, std::nullopt}};
  // The streamed code names the failing case in the test output.
  for (const Case& c : cases) EXPECT_EQ(native_key_map(c.code), c.key) << c.code;
}

// Code 5 maps to F11, so its down and up each queue one ui event. Code 200 has no mapping, so the
// queue holds exactly two events.
TEST_F(Input_Fixture, F11DownAndUp) {
  send(Native_Event_Kind::Key_Down, 5);
  send(Native_Event_Kind::Key_Up, 5);
  send(Native_Event_Kind::Key_Down, 200);  // a media key reaches nothing
  ASSERT_EQ(app.input.size(), 2u);
  EXPECT_EQ(app.input[0].kind, ui::Input_Event_Kind::Key_Down);
  EXPECT_EQ(app.input[0].key, ui::Key::F11);
  EXPECT_EQ(app.input[1].kind, ui::Input_Event_Kind::Key_Up);
  EXPECT_EQ(app.input[1].key, ui::Key::F11);
}

// The expectations show that position 10.9, -0.5 lands on 10, 0, and that modifier bits 0xFF keep
// only the low four (0xF). Native buttons 1 and 0 both become Left, 3 becomes Right, and 5 becomes
// Forward.
TEST_F(Input_Fixture, PointerButtonsPositionsAndModifiers) {
  send(Native_Event_Kind::Pointer_Down, 0, 10.9, -0.5, nullptr, 0xFF, 1);
  send(Native_Event_Kind::Pointer_Down, 0, 1, 1, nullptr, 0, 0);
  send(Native_Event_Kind::Pointer_Up, 0, 1, 1, nullptr, 0, 3);
  send(Native_Event_Kind::Pointer_Down, 0, 1, 1, nullptr, 0, 5);
  ASSERT_EQ(app.input.size(), 4u);
  EXPECT_EQ(app.input[0].position, (ui::Point{10, 0}));
  EXPECT_EQ(app.input[0].button, ui::Mouse_Button::Left);
  EXPECT_EQ(app.input[0].modifiers.bits, 0xF);
  EXPECT_EQ(app.input[1].button, ui::Mouse_Button::Left);
  EXPECT_EQ(app.input[2].button, ui::Mouse_Button::Right);
  EXPECT_EQ(app.input[3].button, ui::Mouse_Button::Forward);
}

// Drops and window events change other state and never add to app.input. A dropped path is
// appended to app.dropped unless its text is null. Close_Requested is the only event here that
// clears running.
TEST_F(Input_Fixture, DropsCloseAndMenuQueueNoInput) {
  send(Native_Event_Kind::Drop_Path, 0, 0, 0, "/a");
  send(Native_Event_Kind::Drop_Path, 0, 0, 0, "/b");
  send(Native_Event_Kind::Drop_Path, 0, 0, 0, "/c");
  send(Native_Event_Kind::Drop_Path, 0, 0, 0, nullptr);
  EXPECT_EQ(app.dropped, (std::vector<std::string>{"/a", "/b", "/c"}));
  // Menu rows 1 and 3 queue commands 0 and 2, one less than the row. Rows 50 and 0 queue nothing,
  // so two commands remain.
  for (int32_t row : {1, 3, 50, 0}) send(Native_Event_Kind::Menu_Command, row);
  ASSERT_EQ(state.menu_pending.size(), 2u);
  EXPECT_EQ(int(state.menu_pending[0]), 0);
  EXPECT_EQ(int(state.menu_pending[1]), 2);
  send(Native_Event_Kind::Resized);
  send(Native_Event_Kind::Capture_Lost);
  EXPECT_TRUE(app.running);
  send(Native_Event_Kind::Close_Requested);
  EXPECT_FALSE(app.running);
  EXPECT_TRUE(app.input.empty());
}

// ---- the folder pickers at the end of a frame

// The window layer's picker, answering as the case says.
Native_Pick pick_outcome = Native_Pick::Unavailable;
// The path handed back when the fake picker reports Chosen.
std::string pick_path;
// Every title the fake picker was asked to show; a count of one proves that a request opens the
// picker only once.
std::vector<std::string> pick_titles;
// Stands in for the window layer's folder chooser. It writes the case's outcome through the out
// parameter and returns a strdup copy of pick_path only for Chosen, otherwise null.
char* fake_pick(Native_Window*, const char* title, const char*, int32_t* outcome) {
  pick_titles.push_back(title);
  *outcome = int32_t(pick_outcome);
  return pick_outcome == Native_Pick::Chosen ? strdup(pick_path.c_str()) : nullptr;
}

// Each case sets up one pending folder request in a fresh state and checks what folder_pickers_run
// leaves behind. A missing picker sets the no-picker status and flag. A cancel keeps the old
// status. A chosen folder adds or replaces a root. A skills request that ends without a choice
// restores folder_return_choice.
TEST_F(Input_Fixture, FolderPickersTellAMissingPickerFromACancel) {
  Temp_Tree tree;
  // Both folders exist in the temporary tree, so a chosen path names a real directory.
  const std::string kept = tree.folder("kept"), picked = tree.folder("picked");
  struct Case {
    const char* name;
    bool skills;  // the skills folder picker, else the project folder picker
    bool replace;
    Native_Pick outcome;
    std::string status;                  // the status line afterwards
    std::vector<std::string> roots;      // the discovery roots afterwards
    int skills_choice;                   // the skills destination afterwards
  };
  // Copied into a std::string so it compares directly against status_message and the cases' status
  // fields.
  const std::string none(no_folder_picker_status);
  const Case cases[] = {
      {"add, no picker", false, false, Native_Pick::Unavailable, none, {kept}, 2},
      {"replace, no picker: the roots stay", false, true, Native_Pick::Unavailable, none, {kept}, 2},
      {"add, cancelled", false, false, Native_Pick::Cancelled, "before", {kept}, 2},
      // The reload after an added root clears the line.
      {"add, chosen", false, false, Native_Pick::Chosen, "", {kept, picked}, 2},
      {"replace, chosen", false, true, Native_Pick::Chosen, "", {picked}, 2},
      {"skills, no picker: the choice returns", true, false, Native_Pick::Unavailable, "before", {kept}, 1},
      {"skills, cancelled", true, false, Native_Pick::Cancelled, "before", {kept}, 1},
  };
  // Every case starts from its own App_State and Native_App, so nothing carries over from one case
  // to the next.
  for (const Case& c : cases) {
    App_State s;
    // Keeps the settings path inside the temporary tree rather than anywhere else.
    s.preferences_path = tree.path("settings.json");
    s.discovery_roots = {{kept, false}};
    s.status_message = "before";
    s.skills.choice = 2;
    // The return choice (1) differs from the current choice (2), so skills_choice shows whether
    // the picker's ending restored it.
    s.skills.folder_return_choice = 1;
    Native_App a;
    a.state = &s;
    // Routes the picker call to fake_pick instead of the window layer.
    a.choose_folder = fake_pick;
    pick_outcome = c.outcome;
    pick_path = picked;
    pick_titles.clear();
    // Exactly one of the two requests is pending, which chooses the picker the case exercises.
    if (c.skills) s.skills.folder_pending = true;
    else s.folder_choice_pending = true;
    s.folder_choice_replace = c.replace;
    // Input that arrived while the picker was open must be gone afterwards; see the check that
    // a.input is empty.
    a.input.push_back(ui::Input_Event{});  // arrived while the picker was open

    // The first call serves the pending request and returns true. The second finds no request left
    // and returns false.
    EXPECT_TRUE(folder_pickers_run(a)) << c.name;
    EXPECT_FALSE(folder_pickers_run(a)) << c.name << ": one picker per request";
    EXPECT_EQ(pick_titles.size(), 1u) << c.name;
    EXPECT_EQ(s.status_message, c.status) << c.name;
    // The pages with an add button say it in full from now on.
    EXPECT_EQ(s.folder_picker_missing, c.status == none) << c.name;
    std::vector<std::string> roots;
    for (const Discovery_Root& r : s.discovery_roots) roots.push_back(r.path);
    EXPECT_EQ(roots, c.roots) << c.name;
    EXPECT_EQ(s.skills.choice, c.skills_choice) << c.name;
    // The replace flag is cleared whatever the outcome, so a later add cannot silently replace the
    // roots.
    EXPECT_FALSE(s.folder_choice_replace) << c.name;
    EXPECT_TRUE(a.input.empty()) << c.name;
    // Releases what the state acquired during the case before the next iteration builds a new one.
    app_teardown(s);
  }
}

// Text events keep their own copy of the text, and a null text arrives as an empty one.
// Modifiers_Changed is queued only once the menu bar has been drawn, so the first such event is
// dropped and three events remain.
TEST_F(Input_Fixture, TextsAreCopiedAndModifierChangesNeedTheMenuBar) {
  // Contains a non-ASCII letter, so the copy must keep multi-byte UTF-8 intact.
  std::string text = "héllo";
  send(Native_Event_Kind::Text_Input, 0, 0, 0, text.c_str());
  text.assign(text.size(), 'x');  // the layer frees its copy
  send(Native_Event_Kind::Text_Input, 0, 0, 0, nullptr);
  send(Native_Event_Kind::Modifiers_Changed);
  state.menu_bar.drawn = true;
  send(Native_Event_Kind::Modifiers_Changed);
  ASSERT_EQ(app.input.size(), 3u);
  EXPECT_EQ(app.input[0].text, "héllo");
  EXPECT_EQ(app.input[1].text, "");
  EXPECT_EQ(app.input[2].kind, ui::Input_Event_Kind::Modifiers_Changed);
}

// ---- the frame callback's arithmetic

TEST(Frame_Math, NextFrameDelay) {
  // A caret or placement value of -1 means nothing is due. The delay is the soonest deadline,
  // capped at 750. Animating asks for 16 minus the elapsed time, never less than 1; for example,
  // elapsed 3 gives 13. A hidden window ignores animating.
  struct Case {
    bool visible, animating;
    int64_t elapsed, caret, placement, want;
  } cases[] = {
      {true, false, 0, -1, -1, 750},   // idle
      {true, true, 3, -1, -1, 13},     // animating: 16 from the frame's start
      {true, true, 40, -1, -1, 1},     // never below 1
      {false, true, 3, -1, -1, 750},   // hidden never animates
      {true, false, 0, 300, 120, 120},  // placement due first
      {true, false, 0, 300, -1, 300},   // caret first
      {true, false, 0, -1, 5000, 750},  // at most 750
      {true, false, 0, 900, -1, 750},
  };
  // The streamed fields identify the failing row.
  for (const Case& c : cases)
    EXPECT_EQ(next_frame_delay(c.visible, c.animating, c.elapsed, c.caret, c.placement), c.want)
        << c.visible << c.animating << " " << c.elapsed << " " << c.caret << " " << c.placement;
}

// The first rect's l, r, t, b of 0, 100, 0, 34 at scale 1.25 becomes a 125 by 43 pixel rect, since
// 42.5 goes up to 43. At 1.5, {11, 21, 3, 33} is expected as 16, 4, 15, 45. A rect with l equal to
// r and t equal to b gives zero size.
TEST(Frame_Math, RectPixelsSurfaceAndTitle) {
  EXPECT_EQ(frame_rect_pixels({0, 100, 0, 34}, 1.25f), (Pixel_Rect{0, 0, 125, 43}));
  EXPECT_EQ(frame_rect_pixels({11, 21, 3, 33}, 1.5f), (Pixel_Rect{16, 4, 15, 45}));
  EXPECT_EQ(frame_rect_pixels({10, 10, 5, 5}, 2.0f), (Pixel_Rect{20, 10, 0, 0}));
  // Scale 0 is treated as 1. At 1.5, the size 1001 by 11 becomes 1501 by 16, dropping the halves.
  // A zero size becomes 1 by 1.
  Surface_Size s = surface_size_for(1280, 760, 0);
  EXPECT_EQ(s.w, 1280);
  EXPECT_EQ(s.scale, 1.0f);
  s = surface_size_for(1001, 11, 1.5);
  EXPECT_EQ(s.w, 1501);
  EXPECT_EQ(s.h, 16);
  s = surface_size_for(0, 0, 2);
  EXPECT_EQ(s.w, 1);
  EXPECT_EQ(s.h, 1);

  // The title names the selected project only while the index is valid; index 4 with one project
  // falls back to the bare name.
  App_State state;
  EXPECT_EQ(window_title(state), "Varnel");
  state.snapshot.projects.push_back(Project{"harbor", "/p/harbor", {}, {}, {}, {}, {}, {}});
  state.selected_project = 0;
  EXPECT_EQ(window_title(state), "Varnel - harbor");
  state.selected_project = 4;
  EXPECT_EQ(window_title(state), "Varnel");
}

// ---- start-up

TEST(Startup, ZoomOpensAtTenths) {
  // Saved zooms open at the nearest tenth, and 2.5 is capped at 2.0. The float 1.05f is stored a
  // hair below 1.05, so it opens at 1.0. Zero and negative values give 0, meaning no saved zoom.
  struct Case {
    float saved, opens;
  } cases[] = {{0.74f, 0.7f}, {2.5f, 2.0f}, {1.26f, 1.3f}, {1.05f, 1.0f}, {1.1f, 1.1f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(zoom_normalize(c.saved), c.opens) << c.saved;
  EXPECT_EQ(zoom_normalize(0), 0);
  EXPECT_EQ(zoom_normalize(-1), 0);

  // With no saved zoom, the context stays at 1 and nothing is pending. A saved 1.26 opens at 1.3
  // with zoom_pending set, but zoom_changed stays false, and the motion mode is copied across.
  ui_test::Driver d;
  App_State state;
  state.zoom = 0;
  state.motion_mode = ui::Motion_Mode::Off;
  zoom_restore(&d.ctx, state);
  EXPECT_EQ(d.ctx.zoom, 1.0f);
  EXPECT_FALSE(d.ctx.zoom_pending);
  EXPECT_EQ(d.ctx.motion_mode, ui::Motion_Mode::Off);
  state.zoom = 1.26f;
  zoom_restore(&d.ctx, state);
  EXPECT_FLOAT_EQ(d.ctx.zoom, 1.3f);
  EXPECT_TRUE(d.ctx.zoom_pending);
  EXPECT_FALSE(d.ctx.zoom_changed);
}

// With the first flag false, an absolute XDG folder wins. A relative or empty one falls back to
// the home folder's .config, and with no home the folder is empty. The demo flag alone changes
// nothing. With the first flag true, the folder is under the working directory with a legacy
// sibling, and demo adds its own settings file.
TEST(Startup, SettingsPlace) {
  Settings_Place p = settings_place(false, false, "/xdg", "/home/u");
  EXPECT_EQ(p.folder, "/xdg/Varnel");
  EXPECT_TRUE(p.file.empty());
  EXPECT_EQ(settings_place(false, false, "rel/xdg", "/home/u").folder, "/home/u/.config/Varnel");
  EXPECT_EQ(settings_place(false, false, "", "/home/u").folder, "/home/u/.config/Varnel");
  EXPECT_EQ(settings_place(false, false, "", "").folder, "");
  EXPECT_EQ(settings_place(false, true, "", "/home/u").folder, "/home/u/.config/Varnel");  // --demo needs a checkout
  p = settings_place(true, false, "/xdg", "/home/u");
  EXPECT_EQ(p.folder, "./.varnel");
  EXPECT_EQ(p.legacy_folder, "./.quillornet");
  p = settings_place(true, true, "/xdg", "/home/u");
  EXPECT_EQ(p.file, ".varnel/demo-settings.json");
}

// A folder counts only if its project.json parses and has the name Varnel. Another name, broken
// JSON or a directory named project.json all fail, as does a folder with no project.json.
TEST(Startup, CheckoutNeedsOurProjectFile) {
  Temp_Tree tree;
  EXPECT_FALSE(is_checkout(tree.root()));
  tree.write("a/project.json", R"({"name": "Varnel", "version": "0.1.0"})");
  tree.write("b/project.json", R"({"name": "Other"})");
  tree.write("c/project.json", "not json");
  tree.write("d/project.json/x", "");
  EXPECT_TRUE(is_checkout(tree.path("a")));
  EXPECT_FALSE(is_checkout(tree.path("b")));
  EXPECT_FALSE(is_checkout(tree.path("c")));
  EXPECT_FALSE(is_checkout(tree.path("d")));
}

TEST(Startup, MappedFileHoldsTheBytesOrNothing) {
  Temp_Tree tree;
  // The content holds a zero byte, so the string is built with an explicit length of 9 instead of
  // stopping at it.
  tree.write("font.ttf", std::string("\0\1glyphs\xff", 9));
  tree.write("empty.ttf", "");
  tree.write("folder/inside", "x");
  struct Case {
    std::string path;
    std::string bytes;  // empty: nothing mapped
  } cases[] = {
      {tree.path("font.ttf"), std::string("\0\1glyphs\xff", 9)},
      {tree.path("empty.ttf"), ""},
      {tree.path("folder"), ""},
      {tree.path("missing.ttf"), ""},
  };
  // Empty, directory and missing paths all yield a file with null data and no bytes; only the
  // non-empty file maps.
  for (const Case& c : cases) {
    Mapped_File file = map_file(c.path.c_str());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.bytes().data()), file.bytes().size()), c.bytes) << c.path;
    EXPECT_EQ(file.data == nullptr, c.bytes.empty()) << c.path;
    // A move leaves one owner; the moved-from file unmaps nothing.
    Mapped_File moved = std::move(file);
    EXPECT_EQ(moved.size, c.bytes.size()) << c.path;
    EXPECT_EQ(file.data, nullptr) << c.path;
    // Move-assigning a fresh mapping over one that already holds a file replaces it with the new
    // mapping's size.
    moved = map_file(c.path.c_str());
    EXPECT_EQ(moved.size, c.bytes.size()) << c.path;
  }
}

// Builds a task file whose title is T followed by the id, for example T2 for id 2, with the given
// status.
std::string task_file(int64_t id, const std::string& status) {
  return task_text("\"id\": " + std::to_string(id) + ", \"title\": \"T" + std::to_string(id) + "\", \"status\": \"" +
                   status + "\"");
}

// A restored project name that exists is selected and becomes the one recent project. An unknown
// name falls back to the first project with an open task; alpha holds only a done task, so beta
// wins. If every task is closed, project 0 is used. With no projects the selection is -1.
TEST(Startup, InitialSelection) {
  Temp_Tree tree;
  tree.write("root/alpha/docs/tasks/0001-t1.md", task_file(1, "done"));
  tree.write("root/beta/docs/tasks/0001-t1.md", task_file(1, "canceled"));
  tree.write("root/beta/docs/tasks/0002-t2.md", task_file(2, "ready"));
  tree.write("root/gamma/docs/tasks/0001-t1.md", task_file(1, "ready"));
  App_State state;
  state.discovery_roots = {{tree.path("root"), false}};
  own_reload(state);
  ASSERT_EQ(state.snapshot.projects.size(), 3u);

  state.restored_project = "gamma";
  initial_selection(state);
  EXPECT_EQ(state.snapshot.projects[size_t(state.selected_project)].name, "gamma");
  EXPECT_EQ(state.recent_projects, (std::vector<std::string>{"gamma"}));

  state.restored_project = "gone";  // falls back to the first with an open task
  initial_selection(state);
  EXPECT_EQ(state.snapshot.projects[size_t(state.selected_project)].name, "beta");
  EXPECT_EQ(state.selected_task, 0);

  App_State closed;
  tree.write("closed/one/docs/tasks/0001-t1.md", task_file(1, "done"));
  tree.write("closed/two/docs/tasks/0001-t1.md", task_file(1, "canceled"));
  closed.discovery_roots = {{tree.path("closed"), false}};
  own_reload(closed);
  initial_selection(closed);
  EXPECT_EQ(closed.selected_project, 0);

  App_State none;
  initial_selection(none);
  EXPECT_EQ(none.selected_project, -1);
  EXPECT_TRUE(none.recent_projects.empty());
}

// ---- batch mode arguments

TEST(Batch, SnapshotSizes) {
  // The base size is 1280 by 760 (the narrow mode is 640 wide) times the parsed scale, so 1.3
  // gives 1664 by 988. Scales of 0.5 and 8 are taken, but 0.25, 9, text, NaN, a leading space and
  // trailing characters all fall back to scale 1.
  struct Case {
    const char* mode;
    const char* scale;
    int64_t w, h;
  } cases[] = {
      {"--snapshot", "1.5", 1920, 1140}, {"--snapshot", "1.3", 1664, 988}, {"--snapshot-narrow", "2", 1280, 1520},
      {"--snapshot", "0.25", 1280, 760}, {"--snapshot", "9", 1280, 760},   {"--snapshot", "abc", 1280, 760},
      {"--snapshot", "nan", 1280, 760},  {"--snapshot", " 1.5", 1280, 760}, {"--snapshot", "1.5x", 1280, 760},
      {"--snapshot-dark", "0.5", 640, 380}, {"--snapshot", "8", 10240, 6080},
  };
  for (const Case& c : cases) {
    const Snapshot_Mode* mode = snapshot_mode_find(c.mode);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(snapshot_pixels(mode->width, snapshot_scale(c.scale)), (Pixel_Size{c.w, c.h})) << c.mode << " " << c.scale;
  }
  // Mode names match exactly: case, suffixes and a trailing space all miss.
  for (const char* not_mode : {"--Snapshot", "--snapshot-foo", "--snapshot ", "snapshot", "--demo", "--bench"})
    EXPECT_EQ(snapshot_mode_find(not_mode), nullptr) << not_mode;
  EXPECT_TRUE(snapshot_mode_find("--snapshot-empty-dark")->empty);
  EXPECT_TRUE(snapshot_mode_find("--snapshot-home-dark")->dark);
  EXPECT_EQ(snapshot_mode_find("--snapshot-board")->view, View_Mode::Board);
  // A misspelled mode opens the window. With --demo first, a later --snapshot still gives Window.
  std::vector<std::string> args = {"varnel", "--Snapshot"};
  EXPECT_EQ(run_mode_of(args), Run_Mode::Window);
  args[1] = "--bench-views";
  EXPECT_EQ(run_mode_of(args), Run_Mode::Bench);
  args = {"varnel", "--demo", "--snapshot"};
  EXPECT_EQ(run_mode_of(args), Run_Mode::Window);
}

// The bench size arguments are width, height and scale. In these cases width 399, height 299 and
// scale 9 are replaced by 1280, 760 and 2.0. Width 1000 also comes back as 1280, while 800 is
// kept. With no scale given, the scale is 2.0.
TEST(Batch, BenchSizesAndRows) {
  auto size = [](std::vector<std::string> args) { return bench_size_args(args); };
  Bench_Size s = size({"varnel", "--bench-views", "1000", "700"});
  EXPECT_EQ(s.width, 1280);
  EXPECT_EQ(s.scale, 2.0f);
  s = size({"varnel", "--bench-views", "399", "300", "1"});
  EXPECT_EQ(s.width, 1280);
  EXPECT_EQ(s.height, 300);
  EXPECT_EQ(s.scale, 1.0f);
  s = size({"varnel", "--bench-close", "800", "299", "9"});
  EXPECT_EQ(s.width, 800);
  EXPECT_EQ(s.height, 760);
  EXPECT_EQ(s.scale, 2.0f);

  // The two samples of 2 and 4.5 ms average 3.25 ms, and the peak is the larger one.
  Bench_Stat stat;
  stat.add(2'000'000);
  stat.add(4'500'000);
  EXPECT_EQ(bench_row_text("build", stat, 2), "  build      avg   3.250 ms   peak   4.500 ms");
  // Build, paint and compose times of 1.5, 0.25 and 3 ms add up to the 4.75 ms total in the text.
  Frame_Timing t{1'500'000, 250'000, 3'000'000};
  EXPECT_EQ(bench_frame_text("list (warm)", t),
            "  list (warm)                build    1.50  paint   0.25  compose    3.00  total    4.75 ms");
}

// The close benchmark closes a task in memory, in place: the selection stays
// on it, the move animation notes the change, and the file stays as it was. Its reload reads every file again, so each pass
// finds the same task open and closes it once more.
TEST(Batch, CloseOneInMemory) {
  Temp_Tree tree;
  const std::string first = tree.write("root/alpha/docs/tasks/0001-t1.md", task_file(1, "proposed"));
  tree.write("root/alpha/docs/tasks/0002-t2.md", task_file(2, "ready"));
  tree.write("root/alpha/docs/tasks/0003-t3.md", task_file(3, "done"));
  App_State state;
  state.discovery_roots = {{tree.path("root"), false}};
  own_reload(state);
  initial_selection(state);
  ASSERT_EQ(selected_task_get(state)->fields.id, 1);
  state.moves.paints = 1;  // the scene has been painted once
  // Kept so the check below proves that closing did not build a new snapshot.
  const uint64_t serial = state.snapshot.serial;

  // The result carries the task's display label and the move key of its file, the same key
  // recorded in moves.changed.
  std::optional<Closed_Task> closed = close_one(state);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->label, "0001 — T1");
  EXPECT_EQ(closed->key, move_key(first));
  EXPECT_TRUE(state.moves.changed.contains(closed->key));
  EXPECT_TRUE(state.moves.armed);
  EXPECT_EQ(state.snapshot.serial, serial);
  // Lists each task as its id followed by its status, in the project's order, so both the change
  // of status and the unchanged order can be checked.
  auto order = [&state] {
    std::vector<std::string> out;
    for (const Task& task : selected_project_get(state)->tasks)
      out.push_back(std::to_string(task.fields.id) + task.fields.status);
    return out;
  };
  EXPECT_EQ(order(), (std::vector<std::string>{"1done", "2ready", "3done"}));
  EXPECT_EQ(selected_task_get(state)->fields.id, 1);
  EXPECT_EQ(tree.read("root/alpha/docs/tasks/0001-t1.md"), task_file(1, "proposed"));

  // The selected task is closed now: the first open one goes next.
  closed = close_one(state);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->label, "0002 — T2");
  // Task 3 was already done, so after two closes no open task is left and close_one returns
  // nothing.
  EXPECT_FALSE(close_one(state));

  // A reload trusting the watch would keep what memory says; the bench's
  // reads the files and finds the first task open and selected again.
  snapshot_reread(state);
  // Rereading restores task 1 to proposed from its unchanged file and selects it again.
  EXPECT_EQ(order(), (std::vector<std::string>{"1proposed", "2ready", "3done"}));
  EXPECT_EQ(selected_task_get(state)->fields.id, 1);
  closed = close_one(state);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->label, "0001 — T1");
}

// ---- the welcome page

struct Welcome_Fixture : ::testing::Test {
  // The driver's rect is l, r, t, b, giving a 1280 by 760 window.
  ui_test::Driver d{{0, 1280, 0, 760}};
  App_State state;
  Temp_Tree tree;
  // Whatever text the page last handed to the clipboard.
  std::string copied;
  // The clipboard hook returns this flag, so a test can make the copy fail.
  bool clipboard_ok = true;

  void SetUp() override {
    // The hook is a plain function pointer, so it reaches the fixture through clipboard_user_data.
    d.ctx.clipboard_user_data = this;
    d.ctx.clipboard_set = [](void* user, std::string_view text) {
      auto* self = static_cast<Welcome_Fixture*>(user);
      self->copied = std::string(text);
      return self->clipboard_ok;
    };
  }
  void pass() {
    d.pass([&](ui::Element* root) { build_welcome(&d.ctx, state, root); });
  }
  ui::Element* at(std::initializer_list<std::string_view> path) { return d.element(path); }
  // Returns "(none)" for a missing element. For the two label types it reads the text directly,
  // which the cast allows only because struct_name names the real type. Any other element reports
  // the name it gives inspection.
  std::string text_of(std::initializer_list<std::string_view> path) {
    ui::Element* e = at(path);
    if (!e) return "(none)";
    ui::Inspect_Properties props;
    if (e->struct_name == "Wrapped_Label") return std::string(reinterpret_cast<ui::Wrapped_Label*>(e)->text);
    if (e->struct_name == "Label") return std::string(reinterpret_cast<ui::Label*>(e)->text);
    e->control.inspect(e, &props);
    return std::string(props.name);
  }
};

// The path from the page's root to its content column, shared by the lookups below.
#define CONTENT "welcome", "welcome-pane", "welcome-scroll", "content"

// With no roots only the add button shows. Any root adds a replace button and a found line, which
// names a single folder and counts several. A snapshot error replaces the found line with the
// error text.
TEST_F(Welcome_Fixture, ChooseRowFollowsTheRoots) {
  pass();
  EXPECT_NE(at({CONTENT, "choose", "add-folder"}), nullptr);
  EXPECT_EQ(at({CONTENT, "choose", "replace-folder"}), nullptr);
  EXPECT_EQ(at({CONTENT, "choose", "found"}), nullptr);

  state.discovery_roots = {{tree.path("one"), false}};
  pass();
  EXPECT_NE(at({CONTENT, "choose", "replace-folder"}), nullptr);
  EXPECT_EQ(text_of({CONTENT, "choose", "found"}), "No tasks in " + tree.path("one"));

  state.discovery_roots = {{tree.path("a"), false}, {tree.path("b"), false}, {tree.path("c"), false}};
  pass();
  EXPECT_EQ(text_of({CONTENT, "choose", "found"}), "No tasks in 3 folders");

  state.snapshot.error = "Could not list /x";
  pass();
  EXPECT_EQ(at({CONTENT, "choose", "found"}), nullptr);
  EXPECT_EQ(text_of({CONTENT, "error"}), "Could not list /x");
}

// The tasks folder setting is spliced into the sample file name and the explanatory texts.
TEST_F(Welcome_Fixture, TasksFolderStandsInTheTexts) {
  state.tasks_folder = "work/items";
  pass();
  EXPECT_EQ(text_of({CONTENT, "sample-name"}), "work/items/0001-add-a-dark-theme.md");
  EXPECT_NE(text_of({CONTENT, "intro"}).find("a project's work/items/ folder"), std::string::npos);
  EXPECT_NE(text_of({CONTENT, "folder"}).find("Each project with a work/items/ folder"), std::string::npos);
  EXPECT_EQ(text_of({CONTENT, "sample"}), "Sample task");
}

// Clicking replace clears the status line and sets both the pending and replace flags; two passes
// follow the click before they are checked.
TEST_F(Welcome_Fixture, AddAndReplaceAskForThePicker) {
  state.discovery_roots = {{tree.path("one"), false}};
  state.status_message = "old";
  pass();
  ui::Rect b = at({CONTENT, "choose", "replace-folder"})->bounds;
  d.click((b.l + b.r) / 2, (b.t + b.b) / 2);
  pass();
  pass();
  EXPECT_TRUE(state.folder_choice_pending);
  EXPECT_TRUE(state.folder_choice_replace);
  EXPECT_EQ(state.status_message, "");
}

// Once a folder choice found no picker, the page says in full what to do
// instead, under its buttons.
TEST_F(Welcome_Fixture, SaysWhatToDoWithoutAPicker) {
  pass();
  EXPECT_EQ(at({CONTENT, "no-picker"}), nullptr);
  state.folder_picker_missing = true;
  pass();
  EXPECT_EQ(text_of({CONTENT, "no-picker"}), no_folder_picker_text);
}

// A 500 wide window gives a 468 pane, the width minus 32, and a 2000 wide window caps it at 600.
// The pane is centred across the width inside 16 on each side, and placed 6 plus two fifths of the
// spare height below the top.
TEST_F(Welcome_Fixture, PaneWidthAndPlace) {
  struct Case {
    int64_t width, pane_w;
  } cases[] = {{500, 468}, {2000, 600}};
  for (const Case& c : cases) {
    ui_test::Driver dd{{0, c.width, 0, 760}};
    dd.pass([&](ui::Element* root) { build_welcome(&dd.ctx, state, root); });
    ui::Element* welcome = dd.element({"welcome"});
    ui::Element* pane = dd.element({"welcome", "welcome-pane"});
    ui::Rect w = welcome->bounds, p = pane->bounds;
    EXPECT_EQ(p.r - p.l, c.pane_w) << c.width;
    int64_t avail_w = w.r - w.l - 32, avail_h = w.b - w.t - 24;
    EXPECT_EQ(p.l, w.l + 16 + (avail_w - c.pane_w) / 2);
    // The spare height is the window height minus 24 minus the pane's own height; the integer
    // arithmetic truncates.
    EXPECT_EQ(p.t, w.t + 6 + (avail_h - (p.b - p.t)) * 2 / 5);
  }
}

// A project with no listed statuses gets the set-up hint and the init command, and a project with
// some gets the add hint. Pressing Enter on the chip copies its command and reports whether the
// clipboard accepted it.
TEST_F(Welcome_Fixture, EmptyHintAndChip) {
  Project bare{"bare", "/p/bare", {}, {}, {}, {}, {}, {}};
  // This project differs from bare only in one list holding two names, which is enough to switch
  // the hint.
  Project listed{"listed", "/p/listed", {}, {}, {"idea", "done"}, {}, {}, {}};
  const Project* project = &bare;
  auto build = [&](ui::Element* root) { project_empty_hint(root, state, *project); };
  d.pass(build);
  EXPECT_EQ(text_of({"empty-hint", "title"}), "No task folder yet");
  EXPECT_EQ(text_of({"empty-hint", "text"}),
            "Varnel reads docs/tasks/ in bare. To set it up, run this in an agent session there:");
  EXPECT_EQ(text_of({"empty-hint", "command"}), "/varnel-init");
  project = &listed;
  d.pass(build);
  EXPECT_EQ(text_of({"empty-hint", "title"}), "No tasks yet");
  EXPECT_EQ(text_of({"empty-hint", "command"}), "/varnel-add");

  // Enter on the focused chip copies the command.
  d.ctx.focused_id = d.id({"empty-hint", "command"});
  // Two passes follow each key press before the clipboard and status are checked.
  d.key(ui::Key::Enter);
  d.pass(build);
  d.pass(build);
  EXPECT_EQ(copied, "/varnel-add");
  EXPECT_EQ(state.status_message, "Copied /varnel-add");

  clipboard_ok = false;
  d.key(ui::Key::Enter);
  d.pass(build);
  d.pass(build);
  EXPECT_EQ(state.status_message, "Could not copy to the clipboard");
}

// The page is due while no project has tasks or statuses; archived tasks alone do not count.
TEST_F(Welcome_Fixture, DueOnlyWithoutTasksOrStatusLists) {
  EXPECT_TRUE(welcome_due(state));
  state.snapshot.projects.push_back(Project{"bare", "/p/bare", {}, {}, {}, {}, {}, {}});
  EXPECT_TRUE(welcome_due(state));
  state.snapshot.projects[0].archived.push_back(Task{});
  EXPECT_TRUE(welcome_due(state));
  state.snapshot.projects[0].statuses = {"idea"};
  EXPECT_FALSE(welcome_due(state));
  state.snapshot.projects[0].statuses.clear();
  state.snapshot.projects[0].tasks.push_back(Task{});
  EXPECT_FALSE(welcome_due(state));
}

// A path too long for 120 keeps its first and last characters around an ellipsis and measures
// within 120 in the caption style. A short path comes back unchanged.
TEST_F(Welcome_Fixture, FolderPathShortensInTheMiddle) {
  pass();
  std::string path = "/home/someone/a/very/long/folder/name/that/does/not/fit/anywhere";
  std::string_view shown = folder_path_fit(&d.ctx, path, 120);
  EXPECT_NE(shown, path);
  EXPECT_NE(shown.find("…"), std::string_view::npos);
  EXPECT_TRUE(shown.starts_with("/ho"));
  EXPECT_TRUE(shown.ends_with("ere"));
  EXPECT_LE(ui::text_measure(&d.ctx, ui::Text_Style::Caption, shown, false).w, 120);
  EXPECT_EQ(folder_path_fit(&d.ctx, "/a", 120), "/a");
}

}  // namespace
}  // namespace varnel
