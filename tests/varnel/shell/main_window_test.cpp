// The main window's build driven headless: what it builds in which order,
// the strip, the filter row, the list with its split, the preview and the
// item menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <tuple>
#include <utility>

#include "driver.h"
#include "golden.h"
#include "ui/box.h"
#include "ui/label.h"
#include "ui/motion.h"
#include "ui/scroll.h"
#include "varnel/app/app.h"
#include "varnel/app/project_memory.h"
#include "varnel/app/reload.h"
#include "varnel/app/roots.h"
#include "varnel/clipboard_fixture.h"
#include "varnel/shell/app_loop.h"
#include "varnel/shell/filter_row.h"
#include "varnel/shell/keyboard.h"
#include "varnel/shell/main_window.h"
#include "varnel/shell/title_strip.h"
#include "varnel/shell/welcome.h"
#include "varnel/store/connections.h"
#include "varnel/store/dates.h"
#include "varnel/store_fixture.h"
#include "varnel/views/common/folder_path.h"
#include "varnel/views/common/task_row.h"
#include "varnel/views/common/theme_apply.h"
#include "varnel/views/common/view.h"
#include "varnel/views/list/filter.h"
#include "varnel/views/list/status_header.h"
#include "varnel/views/list/list_view.h"
#include "varnel/views/list/preview.h"
#include "varnel/views/reader/reader.h"
#include "varnel/views/reader/reader_elements.h"

namespace varnel {
namespace {

using varnel_test::task_text;
using varnel_test::Temp_Tree;

// Fixture for the main window. It combines a temporary file tree, an App_State, a headless driver
// and a fake clipboard. SetUp routes the UI context's clipboard writes to `clipboard`, so a test
// can read what a click copied, count the calls, or clear `accepts` to make a copy fail.
struct Main_Window_Test : ::testing::Test {
  Temp_Tree tree;
  App_State state;
  // The starting viewport is 1280 by 760 UI units. Tests that need another width or zoom assign
  // d.viewport or d.ctx.zoom before their passes.
  ui_test::Driver d{ui::Rect{0, 1280, 0, 760}};
  varnel_test::Fake_Clipboard clipboard;
  void SetUp() override {
    // With motion off, any change is laid out in its final place within the few passes of
    // settle(). Tests that check a fade, a slide or a growing row switch to Normal themselves.
    d.ctx.motion_mode = ui::Motion_Mode::Off;
    d.ctx.clipboard_set = varnel_test::fake_set;
    d.ctx.clipboard_user_data = &clipboard;
    // Preferences go to a file in the temporary tree that does not exist yet. Tests can then tell
    // whether a step saved by checking that the file exists.
    state.preferences_path = tree.path("settings.json");
    state.view_mode = View_Mode::List;
  }
  // Reads every project under the tree's root and rebuilds the connections from that snapshot; the
  // connections must come after it because they are built from it. `task` is an index into the
  // first project's tasks, not a task id, and -1 leaves nothing selected.
  void load(int64_t task = 0) {
    state.discovery_roots = {{tree.root(), false}};
    state.snapshot = discover_roots(state.discovery_roots, "");
    connections_build(state.connections, state.snapshot, state.discovery_roots);
    // If discovery finds no project, the selection is -1, so the build sees no project at all
    // rather than an index past the end.
    state.selected_project = state.snapshot.projects.empty() ? -1 : 0;
    state.selected_task = task;
  }
  // One driver pass that runs the window's whole build. It returns the element build_ui made, with
  // the same strip argument, 34, that every pass in this file uses.
  ui::Element* pass() {
    ui::Element* out = nullptr;
    d.pass([&](ui::Element*) { out = build_ui(&d.ctx, state, 34); });
    return out;
  }
  // Three passes, so that input applied in one pass is seen by a build, and that build's layout is
  // in place for the next find() or click().
  void settle() {
    for (int i = 0; i < 3; ++i) pass();
  }
  // Depth-first search over the last built tree, starting at the context's root. Children are
  // pushed head first, so the last child is searched first, and the first hit in that order wins.
  // If nothing matches, it returns nullptr.
  ui::Element* find(std::string_view key) const {
    std::vector<ui::Element*> stack{d.ctx.root};
    while (!stack.empty()) {
      ui::Element* e = stack.back();
      stack.pop_back();
      // A key beginning with "task-" also matches a row whose key begins with "task-" and ends
      // with the rest. So find("task-/0002-b.md") finds the row even though the row's key holds
      // the absolute path inside the temporary tree.
      if (e->key == key || (key.starts_with("task-") && e->key.starts_with("task-") && e->key.ends_with(key.substr(5))))
        return e;
      for (ui::Element* c = e->children.head; c; c = c->node.next) stack.push_back(c);
    }
    return nullptr;
  }
  // Presses and releases the left (or given) button at the centre of the element's last bounds;
  // integer division rounds the centre down. A test that clicks with a modifier also sets
  // d.ctx.current_modifiers to the same value.
  void click(ui::Element* e, ui::Modifiers m = {}) {
    const int64_t x = (e->bounds.l + e->bounds.r) / 2, y = (e->bounds.t + e->bounds.b) / 2;
    d.press(x, y, ui::Mouse_Button::Left, m);
    d.release(x, y, ui::Mouse_Button::Left, m);
  }
  // Two ready tasks and one done task with a finished date. Their file names, 0001-a.md to
  // 0003-c.md, are the suffixes that find() uses for their rows.
  void three_tasks() {
    tree.write("app/docs/tasks/0001-a.md", task_text("\"id\": 1, \"title\": \"First\", \"status\": \"ready\""));
    tree.write("app/docs/tasks/0002-b.md", task_text("\"id\": 2, \"title\": \"Second\", \"status\": \"ready\""));
    tree.write("app/docs/tasks/0003-c.md",
               task_text("\"id\": 3, \"title\": \"Third\", \"status\": \"done\", \"finished\": \"2026-01-02\""));
  }
};


TEST_F(Main_Window_Test, WithoutContentTheStripIsReducedAndOnlyTheDialogsOpen) {
  // The only task sits in the archive folder. The asserts below require the welcome page and a
  // reduced strip for this tree.
  tree.write("app/docs/tasks/archive/0001-a.md", task_text("\"id\": 1, \"status\": \"done\""));
  load(-1);
  // Four dialogs are asked for. Only about and the shortcut sheet may be built without content;
  // the archive prompt, although it names the project, must not be.
  state.about.open = true;
  state.shortcut_sheet_open = true;
  state.archive_prompt.open = true;
  state.archive_prompt.project = "app";
  settle();
  EXPECT_NE(find("welcome"), nullptr);
  // Each strip control that needs a project is absent. Settings and the command centre are the
  // exceptions, and stay.
  for (std::string_view key : {"search", "filter", "group", "pick", "help", "mode-switch", "title-project"})
    EXPECT_EQ(find(key), nullptr) << key;
  EXPECT_NE(find("settings"), nullptr);
  EXPECT_NE(find("command-center"), nullptr);
  ui::Element* home = find("title-home");
  ASSERT_NE(home, nullptr);
  // The product name is still built, but it is not a tab stop while there is no project for it to
  // lead back to.
  EXPECT_FALSE(home->flags.has(ui::Element_Flag::Tab_Stop));
  EXPECT_EQ(find("archive-tasks"), nullptr);
  // The dialogs that remain come in their order: about, then the sheet.
  std::vector<std::string_view> overlays;
  // The root's direct children are the shell followed by the overlays, in build order. Comparing
  // iterator positions in this vector therefore compares the order in which the dialogs were
  // built.
  for (ui::Element* c = d.ctx.root->children.head; c; c = c->node.next) overlays.push_back(c->key);
  const auto about = std::find(overlays.begin(), overlays.end(), "about-dialog");
  const auto sheet = std::find(overlays.begin(), overlays.end(), "shortcut-sheet");
  ASSERT_NE(about, overlays.end());
  ASSERT_NE(sheet, overlays.end());
  EXPECT_LT(about, sheet);
}

TEST_F(Main_Window_Test, WithoutContentOnlyThePickerAndTheLastFiveOverlaysAreBuiltInOrder) {
  load(-1);
  // Every overlay asked for; those that need content stay away.
  state.picker.palette.open = true;
  state.skills.open = true;
  state.settings_open = true;
  state.about.open = true;
  state.whats_new.open = true;
  state.shortcut_sheet_open = true;
  // The fields are, in order: open, kind, index, anchor point and single. A project menu for
  // project 0 is asked for, even though no project was loaded.
  state.item_menu = {true, Item_Menu_Kind::Project, 0, {10, 10}, false};
  state.cancel_prompt.open = true;
  state.search.palette.open = true;
  pass();
  std::vector<std::string> keys;
  for (ui::Element* c = d.ctx.root->children.head; c; c = c->node.next) keys.emplace_back(c->key);
  // Without content, the item menu, the cancel prompt and the search palette are dropped. The
  // picker stays, right after the shell, and the last five follow in this exact order.
  EXPECT_EQ(keys, (std::vector<std::string>{"shell", "project-picker", "skills-dialog", "settings-dialog",
                                            "about-dialog", "whats-new-dialog", "shortcut-sheet"}));
}

TEST_F(Main_Window_Test, AStatusListAloneIsContent) {
  // A tasks.json that only lists statuses, with no task files, is enough for the list and its
  // split to replace the welcome page.
  tree.write("app/docs/tasks/tasks.json", "{\"next_id\": 1, \"statuses\": [\"todo\", \"done\"]}");
  load(-1);
  settle();
  EXPECT_EQ(find("welcome"), nullptr);
  EXPECT_NE(find("tasks-split"), nullptr);
}

TEST_F(Main_Window_Test, NarrowWindowHasNoPreviewOrHandle) {
  three_tasks();
  // 688 is the boundary. At 687 there is no preview pane and the handle is built but hidden, so
  // the handle's flags are checked rather than its absence. Each width reloads and settles so that
  // it starts from the same state.
  for (int64_t width : {687, 688}) {
    d.viewport = {0, width, 0, 760};
    load();
    settle();
    SCOPED_TRACE(width);
    const bool wide = width >= 688;
    EXPECT_EQ(find("preview-pane") != nullptr, wide);
    ui::Element* handle = find("handle");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->flags.has(ui::Element_Flag::Hidden), !wide);
  }
}

// ---- Clicks at a zoom

// The window hands the frame loop pointer positions in window pixels; the
// controls are laid out in UI units, window pixels divided by the zoom. A
// click at the middle of a control, scaled to the window, must reach that
// control through the whole loop at every zoom: in the title strip and in
// the list, wide and narrow (the narrowest window there is, 760 pixels,
// is below the list's wide width at 130 %).
TEST_F(Main_Window_Test, ClicksAtAZoomReachTheControlUnderThePointer) {
  // Twelve ready tasks whose order equals their id. The list shows them by id, and row 7 lies well
  // below the top.
  for (int64_t id = 1; id <= 12; ++id) {
    char name[64];
    snprintf(name, sizeof name, "app/docs/tasks/%04lld-t.md", static_cast<long long>(id));
    tree.write(name, task_text("\"id\": " + std::to_string(id) + ", \"title\": \"Task " + std::to_string(id) +
                               "\", \"status\": \"ready\", \"order\": " + std::to_string(id)));
  }
  // Frames go through build_and_apply, the loop that takes pointer input in window pixels and
  // applies the zoom. d.press would instead give positions already in UI units.
  auto frame = [&](std::vector<ui::Input_Event> input = {}) {
    build_and_apply(&d.ctx, state, d.viewport, input, 34, build_ui);
  };
  // Presses and releases the left button at the middle of an element, in
  // window pixels.
  auto click_at_zoom = [&](ui::Element* e, float zoom) {
    ASSERT_NE(e, nullptr);
    const double ux = double(e->bounds.l + e->bounds.r) / 2, uy = double(e->bounds.t + e->bounds.b) / 2;
    ui::Input_Event down;
    down.kind = ui::Input_Event_Kind::Pointer_Down;
    down.button = ui::Mouse_Button::Left;
    // Converts the element's centre from UI units to window pixels. For example, a centre at (100,
    // 17) at zoom 1.3 becomes (130, 22), because 17 × 1.3 = 22.1 rounds to 22.
    down.position = {int64_t(std::lround(ux * zoom)), int64_t(std::lround(uy * zoom))};
    ui::Input_Event up = down;
    up.kind = ui::Input_Event_Kind::Pointer_Up;
    // Both the press and the release go into one frame's input. The empty frame after it builds
    // the result of the click.
    frame({down, up});
    frame();
  };
  struct Case {
    float zoom;
    int64_t width;
  };
  // The three zooms are tried at the full 1280 width. 1.3 is also tried at 760, where the list is
  // narrow, so both list layouts are reached through the zoomed loop.
  for (const Case& c : {Case{0.9f, 1280}, Case{1.1f, 1280}, Case{1.3f, 1280}, Case{1.3f, 760}}) {
    SCOPED_TRACE(testing::Message() << c.zoom << " in " << c.width);
    d.ctx.zoom = c.zoom;
    d.viewport = {0, c.width, 0, 760};
    state.view_mode = View_Mode::List;
    load(0);
    for (int i = 0; i < 3; ++i) frame();
    // Clicking Plan, then Board, then List checks each mode button and leaves the window in the
    // list for the row click that follows.
    for (auto [key, mode] : {std::pair{"mode-plan", View_Mode::Plan}, std::pair{"mode-board", View_Mode::Board},
                             std::pair{"mode-list", View_Mode::List}}) {
      click_at_zoom(find(key), c.zoom);
      EXPECT_EQ(state.view_mode, mode) << key;
    }
    for (int i = 0; i < 3; ++i) frame();
    // A row well down the list, where the pointer at the zoom squared or
    // at no zoom would fall rows away from it.
    ui::Element* row = find("task-/0007-t.md");
    click_at_zoom(row, c.zoom);
    const Task* t = selected_task_get(state);
    ASSERT_NE(t, nullptr);
    // Clicking a row selects it and copies its label: the id padded to four digits, an em dash,
    // then the title.
    EXPECT_EQ(t->fields.id, 7);
    EXPECT_EQ(clipboard.text, "0007 \u2014 Task 7");
  }
}

TEST_F(Main_Window_Test, PlainClickCopiesTheLabelAndShiftClickCopiesNothing) {
  three_tasks();
  load();
  settle();
  ui::Element* second = find("task-/0002-b.md");
  ASSERT_NE(second, nullptr);
  ui::Modifiers shift;
  shift.set(ui::Modifier::Shift);
  // Shift is set both as the context's current modifiers and on the press itself, so the
  // shift-click is seen as one by everything that reads the modifiers.
  d.ctx.current_modifiers = shift;
  click(second, shift);
  settle();
  // A call count of zero shows that nothing was written to the clipboard, not even an empty text.
  EXPECT_EQ(clipboard.calls, 0);
  d.ctx.current_modifiers = {};
  click(find("task-/0001-a.md"));
  settle();
  EXPECT_EQ(clipboard.text, "0001 \u2014 First");
  // When the fake clipboard refuses a copy, the window reports the failure in the status line
  // instead of staying silent.
  clipboard.accepts = false;
  click(find("task-/0002-b.md"));
  settle();
  EXPECT_EQ(state.status_message, "Could not copy to the clipboard");
}

TEST_F(Main_Window_Test, RowsDrawnSelectedAreTheMultiSelectionsMembers) {
  // Six tasks without titles. Each row's `number` is then just the id, "1" to "6". load(1) selects
  // index 1, which is task 2.
  for (int64_t id = 1; id <= 6; ++id)
    tree.write("app/docs/tasks/000" + std::to_string(id) + "-t.md",
               task_text("\"id\": " + std::to_string(id) + ", \"status\": \"ready\""));
  load(1);
  // The numbers of the rows drawn selected, top to bottom.
  auto drawn = [&] {
    // Collects the numbers of the rows drawn selected. Children are pushed in reverse, so the head
    // child is popped first and the result follows screen order from top to bottom.
    std::vector<std::string> out;
    std::vector<ui::Element*> stack{d.ctx.root};
    while (!stack.empty()) {
      ui::Element* e = stack.back();
      stack.pop_back();
      if (e->struct_name == "Task_Row" && reinterpret_cast<Task_Row*>(e)->selected)
        out.emplace_back(reinterpret_cast<Task_Row*>(e)->number);
      std::vector<ui::Element*> children;
      for (ui::Element* c = e->children.head; c; c = c->node.next) children.push_back(c);
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return out;
  };
  struct Case {
    const char* name;
    std::vector<int64_t> selection;
    std::vector<std::string> rows;
  };
  // Selections are indices into the project's tasks. {3, 0, 3, 1} names indices 0, 1 and 3 once
  // each, which are rows 1, 2 and 4. In {-2, 1, 99, 5, 6}, the indices -2, 99 and 6 fall outside
  // the six tasks, leaving rows 2 and 6.
  const Case cases[] = {
      {"no multi-selection: the selected task", {}, {"2"}},
      {"members in screen order, each once", {3, 0, 3, 1}, {"1", "2", "4"}},
      {"indices outside the project draw nothing", {-2, 1, 99, 5, 6}, {"2", "6"}},
  };
  for (const Case& c : cases) {
    state.selection = c.selection;
    settle();
    EXPECT_EQ(drawn(), c.rows) << c.name;
  }
  // A Ctrl-click adds its row; the rows drawn follow at once.
  state.selection = {0, 1, 3};
  settle();
  ui::Modifiers control;
  control.set(ui::Modifier::Control);
  d.ctx.current_modifiers = control;
  click(find("task-/0006-t.md"), control);
  settle();
  EXPECT_EQ(state.selection, (std::vector<int64_t>{0, 1, 3, 5}));
  EXPECT_EQ(drawn(), (std::vector<std::string>{"1", "2", "4", "6"}));
}

TEST_F(Main_Window_Test, DownReachesTheArchiveLinkAndUpComesBack) {
  three_tasks();
  // A fourth task that was closed long before the others. With it, the asserts below expect an
  // archive line at the end of the list.
  tree.write("app/docs/tasks/0004-d.md",
             task_text("\"id\": 4, \"title\": \"Old\", \"status\": \"done\", \"finished\": \"2020-01-02\""));
  load();
  settle();
  ui::Element* list = find("list");
  ASSERT_NE(list, nullptr);
  // The keyboard starts on the first row, so End moves from there to the last row.
  d.ctx.focused_id = find("task-/0001-a.md")->id;
  // Declared but never read by the steps below.
  const std::vector<int64_t> order = {0, 1};
  auto step = [&](ui::Key key) {
    d.key(key);
    settle();
  };
  step(ui::Key::End);
  ASSERT_NE(find("archive-line"), nullptr);
  // Down from the last row moves the focus onto the archive line. The selected task is recorded
  // next, so that Up can be checked against it.
  step(ui::Key::Down);
  EXPECT_EQ(d.ctx.focused_id, find("archive-line")->id);
  const int64_t last = state.selected_task;
  step(ui::Key::Up);
  // Going back up from the archive line leaves the selection as it was, and the focus leaves the
  // link again.
  EXPECT_EQ(state.selected_task, last);
  EXPECT_NE(d.ctx.focused_id, find("archive-line")->id);
}

// The arrow keys move the keyboard focus with the selection: the row the
// reader shows is the one outlined, the one Enter opens and the one kept in
// sight, also past the rows the list shows at first.
TEST_F(Main_Window_Test, ArrowKeysTakeTheFocusAndTheViewWithTheSelection) {
  // Twenty-five tasks, more rows than the list shows at first. The later ids can only come into
  // view by scrolling.
  for (int64_t id = 1; id <= 25; ++id) {
    char name[64];
    snprintf(name, sizeof name, "app/docs/tasks/%04lld-t.md", static_cast<long long>(id));
    tree.write(name, task_text("\"id\": " + std::to_string(id) + ", \"title\": \"Task " + std::to_string(id) +
                               "\", \"status\": \"ready\", \"order\": " + std::to_string(id)));
  }
  load();
  settle();
  // What Ctrl+2 asks for: the keyboard in the task list.
  state.focus_pane = Focus_Pane::Tasks;
  settle();
  auto row_of = [&](int64_t id) {
    char key[64];
    snprintf(key, sizeof key, "task-/%04lld-t.md", static_cast<long long>(id));
    return find(key);
  };
  // Once the focus is in the task pane, the keyboard focus is on the selected row, index 0, which
  // is task 1.
  ASSERT_EQ(d.ctx.focused_id, row_of(1)->id);
  ui::Element* tasks = find("tasks");
  ASSERT_NE(tasks, nullptr);
  for (int64_t id = 2; id <= 25; ++id) {
    SCOPED_TRACE(id);
    d.key(ui::Key::Down);
    // A reveal moves the scroll target; the pass after lays the list out there.
    settle();
    pass();
    ASSERT_EQ(selected_task_get(state)->fields.id, id);
    ui::Element* row = row_of(id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(d.ctx.focused_id, row->id);
    // The scroll session's viewport is the part of the list currently in view. The row's top and
    // bottom edges must both lie inside it.
    const ui::Rect view = ui::context_scroll_session(&d.ctx, tasks->id)->viewport;
    EXPECT_GE(row->bounds.t, view.t);
    EXPECT_LE(row->bounds.b, view.b);
  }
  // Two Up presses from task 25 land on task 23. Enter must then keep that selection and copy its
  // label.
  for (int i = 0; i < 2; ++i) {
    d.key(ui::Key::Up);
    settle();
  }
  d.key(ui::Key::Enter);
  settle();
  EXPECT_EQ(selected_task_get(state)->fields.id, 23);
  EXPECT_EQ(clipboard.text, "0023 \u2014 Task 23");
}

// The selected row stays in sight when the list changes under it, as after
// the keyboard's moves: after a filter change, which may select another
// row, and after a zoom. Frames run through the build-and-apply loop, where
// a zoom is noticed.
TEST_F(Main_Window_Test, TheSelectedRowIsKeptInSightAfterAFilterOrAZoom) {
  // Ids 1 to 12 get the area "ui" and ids 13 to 25 get "core". A filter on "ui" therefore hides
  // the last row while keeping twelve.
  for (int64_t id = 1; id <= 25; ++id) {
    char name[64];
    snprintf(name, sizeof name, "app/docs/tasks/%04lld-t.md", static_cast<long long>(id));
    tree.write(name, task_text("\"id\": " + std::to_string(id) + ", \"title\": \"Task " + std::to_string(id) +
                               "\", \"status\": \"ready\", \"area\": \"" + (id <= 12 ? "ui" : "core") +
                               "\", \"order\": " + std::to_string(id)));
  }
  load();
  // The shell's tables are set on the state before any frame runs through build_and_apply.
  state.tables = &shell_tables();
  // Four loop frames. Each one takes the input the driver has queued (d.pending), so a key sent
  // with d.key reaches build_and_apply and not a driver pass.
  auto frames = [&] {
    for (int i = 0; i < 4; ++i) {
      std::vector<ui::Input_Event> input;
      input.swap(d.pending);
      build_and_apply(&d.ctx, state, d.viewport, input, 34, build_ui);
    }
  };
  // Finds the index of the task with this id, selects it and asks for a reveal. If no task has the
  // id, only the reveal is asked for.
  auto select = [&](int64_t id) {
    const Project& p = state.snapshot.projects[0];
    for (size_t i = 0; i < p.tasks.size(); ++i)
      if (p.tasks[i].fields.id == id) task_select(state, int64_t(i));
    state.reveal_selection = true;
  };
  frames();
  struct Step {
    const char* what;
    std::function<void()> act;
    int64_t selected;  // the id of the row that must show whole
  } steps[] = {
      {"the last row selected and revealed", [&] { select(25); }, 25},
      {"a filter hides it: the first row left is selected", [&] { task_filter_set(state, Task_Filter{.area = "ui", .tag = {}, .hardness = {}, .state = {}}); }, 1},
      {"the last row of the filtered list selected", [&] { select(12); }, 12},
      {"Ctrl+= twice", [&] { for (int i = 0; i < 2; ++i) d.key(ui::Key::Equal, ui::Modifiers{ui::Modifier::Control}); }, 12},
      {"a filter that keeps the selected row", [&] { task_filter_set(state, Task_Filter{}); }, 12},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    frames();
    ASSERT_NE(selected_task_get(state), nullptr);
    EXPECT_EQ(selected_task_get(state)->fields.id, step.selected);
    char key[64];
    snprintf(key, sizeof key, "task-/%04lld-t.md", static_cast<long long>(step.selected));
    ui::Element* row = find(key);
    ui::Element* tasks = find("tasks");
    ASSERT_NE(row, nullptr);
    ASSERT_NE(tasks, nullptr);
    const ui::Rect view = ui::context_scroll_session(&d.ctx, tasks->id)->viewport;
    EXPECT_GE(row->bounds.t, view.t);
    EXPECT_LE(row->bounds.b, view.b);
  }
  // Checks that the two Ctrl+= presses really reached the zoom, so the zoom step tested what it
  // claims to.
  EXPECT_GT(d.ctx.zoom, 1.1f);
}

TEST_F(Main_Window_Test, FoldingRecentlyClosedMovesTheSelectionToTheLastOpenRow) {
  three_tasks();
  load();
  const Project& p = state.snapshot.projects[0];
  // Index of the done task and index of task 2, the last open row. The list shows ids 1 and 2 as
  // open rows.
  int64_t closed = -1, last_open = -1;
  for (size_t i = 0; i < p.tasks.size(); ++i) {
    if (p.tasks[i].fields.status == "done") closed = int64_t(i);
    if (p.tasks[i].fields.id == 2) last_open = int64_t(i);
  }
  state.selected_task = closed;
  settle();
  // Folding the closed group while its task is selected moves the selection to the last open row,
  // and the closed group's element is removed.
  click(find("closed-header"));
  settle();
  EXPECT_EQ(state.selected_task, last_open);
  EXPECT_EQ(find("closed"), nullptr);
}

TEST_F(Main_Window_Test, InterleavedUnlistedStatusesGetOneHeaderEach) {
  // The statuses alternate: blocked, review, blocked, none, wontfix, none. Tasks with the same
  // status are still not next to each other in file order.
  tree.write("app/docs/tasks/0001-a.md", task_text("\"id\": 1, \"status\": \"blocked\""));
  tree.write("app/docs/tasks/0002-b.md", task_text("\"id\": 2, \"status\": \"review\""));
  tree.write("app/docs/tasks/0003-c.md", task_text("\"id\": 3, \"status\": \"blocked\""));
  tree.write("app/docs/tasks/0004-d.md", task_text("\"id\": 4"));
  tree.write("app/docs/tasks/0005-e.md", task_text("\"id\": 5, \"status\": \"wontfix\""));
  tree.write("app/docs/tasks/0006-f.md", task_text("\"id\": 6"));
  load();
  settle();
  std::vector<std::string> keys, counts;
  // Only the list's direct children are read; the Status_Header elements among them give each
  // header's key and count.
  for (ui::Element* c = find("list")->children.head; c; c = c->node.next)
    if (c->struct_name == "Status_Header") {
      keys.emplace_back(c->key);
      counts.emplace_back(reinterpret_cast<Status_Header*>(c)->count);
    }
  // Each status one run, in the place of its first task.
  EXPECT_EQ(keys, (std::vector<std::string>{"status-blocked", "status-review", "status-", "status-wontfix"}));
  // Blocked collects tasks 1 and 3. Tasks 4 and 6 have no status and form the "status-" header
  // with a count of 2.
  EXPECT_EQ(counts, (std::vector<std::string>{"2", "1", "2", "1"}));
}

TEST_F(Main_Window_Test, DraggingTheHandleSavesOnceOnRelease) {
  three_tasks();
  load();
  settle();
  ui::Element* handle = find("handle");
  ASSERT_NE(handle, nullptr);
  // Press on the middle of the split's handle, then drag it 60 units to the right with a pass
  // after each step.
  const int64_t x = (handle->bounds.l + handle->bounds.r) / 2, y = (handle->bounds.t + handle->bounds.b) / 2;
  d.press(x, y);
  pass();
  d.move(x + 60, y);
  pass();
  // No file is written while the drag is still in progress; the width is only saved on release.
  EXPECT_FALSE(std::filesystem::exists(state.preferences_path));
  d.release(x + 60, y);
  settle();
  EXPECT_TRUE(std::filesystem::exists(state.preferences_path));
  // 420 is compared against the width after a 60-unit drag to the right.
  EXPECT_GT(state.task_pane_width, 420);
  // Once: the passes after the release write nothing more.
  std::filesystem::remove(state.preferences_path);
  settle();
  EXPECT_FALSE(std::filesystem::exists(state.preferences_path));
}

TEST_F(Main_Window_Test, PreviewFadesOnlyWhenTheTaskChanges) {
  three_tasks();
  d.ctx.motion_mode = ui::Motion_Mode::Normal;
  load();
  settle();
  // Once the view has settled, the preview is fully opaque.
  EXPECT_FLOAT_EQ(find("preview-column")->opacity, 1.0f);
  // Selecting index 1 changes the task the preview shows, so the next pass starts the fade from
  // about 0.55.
  task_select(state, 1);
  pass();
  EXPECT_NEAR(find("preview-column")->opacity, 0.55f, 0.1f);
  // Passes of 16 ms: still fading 0.064 s later, settled after 0.112 s.
  for (int i = 0; i < 4; ++i) pass();
  EXPECT_LT(find("preview-column")->opacity, 0.99f);
  for (int i = 0; i < 3; ++i) pass();
  EXPECT_FLOAT_EQ(find("preview-column")->opacity, 1.0f);
  // Selecting the task that is already shown must not restart the fade.
  task_select(state, 1);
  pass();
  EXPECT_FLOAT_EQ(find("preview-column")->opacity, 1.0f);
  // With motion off another task shows at once.
  d.ctx.motion_mode = ui::Motion_Mode::Off;
  task_select(state, 0);
  pass();
  EXPECT_FLOAT_EQ(find("preview-column")->opacity, 1.0f);
}

// A window that opens on Home loads each task's header alone and a graph
// without what the bodies mention; the first pass that shows a reader has
// them all the same: the list's preview shows the body and lists the task's
// link.
TEST_F(Main_Window_Test, AReaderAfterAFirstFrameWithoutOneListsWhatTheBodiesMention) {
  tree.write("app/docs/tasks/0001-a.md",
             task_text("\"id\": 1, \"title\": \"First\", \"status\": \"ready\"", "See [the second](0002-b.md).\n"));
  tree.write("app/docs/tasks/0002-b.md", task_text("\"id\": 2, \"title\": \"Second\", \"status\": \"ready\""));
  state.view_mode = View_Mode::Home;
  state.discovery_roots = {{tree.root(), false}};
  // bodies_later loads the headers only. Starting and finishing in a row installs the snapshot
  // before any pass, with bodies_dropped set.
  Store_Load load;
  load.bodies_later = true;
  store_load_start(load, state);
  store_load_finish(load, state);
  state.selected_project = 0;
  state.selected_task = 0;
  // Each pass calls readers_pass_begin before the build. Whatever these passes load for a reader
  // is therefore loaded inside this loop.
  auto app_pass = [&] {
    d.pass([&](ui::Element*) {
      readers_pass_begin(state);
      build_ui(&d.ctx, state, 34);
    });
  };
  // On Home, the first pass leaves the mentions unread and the bodies dropped, and builds no
  // connections block.
  app_pass();
  EXPECT_FALSE(state.connections.mentions_read);
  EXPECT_TRUE(state.snapshot.bodies_dropped);
  EXPECT_EQ(find("connections"), nullptr);

  // In the list, the preview is a reader. Within three passes the bodies are read, task 1's text
  // holds its link, and the connections show a "Links" group.
  state.view_mode = View_Mode::List;
  for (int i = 0; i < 3; ++i) app_pass();
  EXPECT_TRUE(state.connections.mentions_read);
  EXPECT_FALSE(state.snapshot.bodies_dropped);
  EXPECT_NE(state.snapshot.projects[0].tasks[0].text.find("See [the second]"), std::string::npos);
  ui::Element* block = find("connections");
  ASSERT_NE(block, nullptr);
  std::vector<std::string> groups;
  for (ui::Element* c = block->children.head; c; c = c->node.next)
    groups.emplace_back(reinterpret_cast<Connection_Entry*>(c)->item.group);
  EXPECT_NE(std::find(groups.begin(), groups.end(), "Links"), groups.end());
}

TEST(Title_Strip, CommandCenterWidthFollowsTheViewport) {
  // The cases stay at 80 up to a viewport of 690 and at 248 from 858 upward. In between they
  // follow the viewport minus 610: 700 gives 90 and 858 gives 248.
  EXPECT_EQ(command_center_width(600), 80);
  EXPECT_EQ(command_center_width(690), 80);
  EXPECT_EQ(command_center_width(700), 90);
  EXPECT_EQ(command_center_width(858), 248);
  EXPECT_EQ(command_center_width(2000), 248);
}

TEST(Title_Strip, GroupButtonTable) {
  struct Case {
    View_Mode view;
    Board_Group group;
    View_Mode view_after;
    Board_Group group_after;
  };
  // From the list, the group button always opens the board grouped by readiness. On the board, it
  // switches between status and readiness.
  const Case cases[] = {
      {View_Mode::List, Board_Group::Status, View_Mode::Board, Board_Group::Readiness},
      {View_Mode::List, Board_Group::Readiness, View_Mode::Board, Board_Group::Readiness},
      {View_Mode::Board, Board_Group::Readiness, View_Mode::Board, Board_Group::Status},
      {View_Mode::Board, Board_Group::Status, View_Mode::Board, Board_Group::Readiness},
  };
  for (const Case& c : cases) {
    App_State state;
    state.view_mode = c.view;
    state.board.group = c.group;
    group_button_press(state);
    EXPECT_EQ(state.view_mode, c.view_after);
    EXPECT_EQ(state.board.group, c.group_after);
  }
}

TEST_F(Main_Window_Test, OverviewViewsDisableFilterGroupAndPick) {
  three_tasks();
  load();
  // Home and Timeline are checked on the same loaded project, with a settle after each change of
  // view.
  for (View_Mode view : {View_Mode::Home, View_Mode::Timeline}) {
    SCOPED_TRACE(int(view));
    state.view_mode = view;
    settle();
    for (std::string_view key : {"filter", "group", "pick"}) {
      ui::Element* e = find(key);
      ASSERT_NE(e, nullptr) << key;
      EXPECT_TRUE(e->flags.has(ui::Element_Flag::Disabled)) << key;
      // A disabled strip button is drawn at 40 % opacity.
      EXPECT_FLOAT_EQ(e->opacity, 0.4f);
      // A press there does nothing.
      click(e);
      settle();
    }
    // The presses on the disabled buttons opened no filter row and changed no view.
    EXPECT_FALSE(state.filter_row.open);
    EXPECT_EQ(state.view_mode, view);
    for (std::string_view key : {"search", "help", "settings"})
      EXPECT_FALSE(find(key)->flags.has(ui::Element_Flag::Disabled)) << key;
    // Both overview views have the Home switch. The totals are only shown in Home itself.
    EXPECT_NE(find("home-switch"), nullptr);
    EXPECT_EQ(find("home-totals") != nullptr, view == View_Mode::Home);
  }
}

TEST_F(Main_Window_Test, PickIsDisabledWithoutAnotherStartableTask) {
  // With one ready task that is already selected, there is no other task for Pick to choose, so
  // Pick is disabled.
  tree.write("app/docs/tasks/0001-a.md", task_text("\"id\": 1, \"status\": \"ready\""));
  load(0);
  settle();
  EXPECT_TRUE(find("pick")->flags.has(ui::Element_Flag::Disabled));
}

TEST(Filter_Row, HardnessSortsKnownWordsFirst) {
  std::vector<std::string> words{"zeta", "hard", "Hard", "easy", "medium", "alpha"};
  std::sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) { return hardness_less(a, b); });
  // The known words come first, in the order easy, medium, hard. "Hard" follows "hard" and comes
  // before the unknown words, which sort alphabetically.
  EXPECT_EQ(words, (std::vector<std::string>{"easy", "medium", "hard", "Hard", "alpha", "zeta"}));
}

TEST_F(Main_Window_Test, FilterValuesSkipClosedTasksAndKeepAStaleValue) {
  tree.write("app/docs/tasks/0001-a.md", task_text("\"id\": 1, \"status\": \"ready\", \"area\": \"ui\", \"tags\": [\"x\", \"y\"]"));
  tree.write("app/docs/tasks/0002-b.md", task_text("\"id\": 2, \"status\": \"done\", \"area\": \"db\", \"tags\": [\"z\"]"));
  tree.write("app/docs/tasks/0003-c.md", task_text("\"id\": 3, \"status\": \"custom\", \"area\": \"core\", \"tags\": [\"x\"]"));
  load();
  // The first value is always "", meaning any. Values come only from open tasks, including the
  // custom status of task 3. The done task's "db" and "z" are left out.
  EXPECT_EQ(filter_values(state, "area", ""), (std::vector<std::string>{"", "core", "ui"}));
  EXPECT_EQ(filter_values(state, "tag", ""), (std::vector<std::string>{"", "x", "y"}));
  // A current value that no task has any longer, "gone", is still offered, sorted among the
  // others, so the choice stays visible.
  EXPECT_EQ(filter_values(state, "area", "gone"), (std::vector<std::string>{"", "core", "gone", "ui"}));
}

// ---- the filter row's size and layout ----

struct Strip_Run {
  int64_t height;
  std::vector<ui::Rect> children;
};

// The row as the program makes it, without a project (so with no controls
// of its own), holding boxes of the given sizes.
Strip_Run run_strip(float opacity, std::vector<ui::Size> children, ui::Rect at) {
  // A fresh driver and state without a project, so the row holds only the boxes given here. The
  // height is read before arranging, and the rectangles after.
  ui_test::Driver d;
  App_State state;
  ui::Element* strip = nullptr;
  d.pass([&](ui::Element* root) {
    strip = filter_row_make(root, state, opacity);
    for (ui::Size s : children) ui::box_make(strip, "", s, {}, nullptr, nullptr);
  });
  Strip_Run out{strip->control.get_height(strip), {}};
  ui::element_arrange(strip, at);
  for (ui::Element* c = strip->children.head; c; c = c->node.next) out.children.push_back(c->bounds);
  return out;
}

TEST(Filter_Row, HeightFollowsTheOpeningLevelAndChildrenSitOnTheBottom) {
  struct Case {
    const char* name;
    float opacity;
    std::vector<ui::Size> children;
    ui::Rect at;
    int64_t height;
    std::vector<ui::Rect> rects;
  };
  // The height works out to the opacity times the tallest child plus 8: an open row is 28 + 8 =
  // 36, a half-open one 18, an empty open one 8. Children start 16 units in with 10 between them.
  // Their bottoms sit 6 above the row's bottom, so a closed row puts a child at -34 to -6.
  const Case cases[] = {
      {"half open", 0.5f, {{100, 28}, {50, 20}}, {0, 400, 0, 18}, 18, {{16, 116, -16, 12}, {126, 176, -8, 12}}},
      {"open", 1, {{100, 28}}, {0, 400, 0, 36}, 36, {{16, 116, 2, 30}}},
      {"closed", 0, {{100, 28}}, {0, 400, 0, 0}, 0, {{16, 116, -34, -6}}},
      {"no children", 1, {}, {0, 400, 0, 8}, 8, {}},
      {"no children, half", 0.5f, {}, {0, 400, 0, 4}, 4, {}},
      // 150 wide: the first gets 100, the second what is left before the margin, the third 0.
      {"narrow", 1, {{100, 28}, {100, 28}, {100, 28}}, {0, 150, 0, 36}, 36,
       {{16, 116, 2, 30}, {126, 134, 2, 30}, {144, 144, 2, 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Strip_Run r = run_strip(c.opacity, c.children, c.at);
    EXPECT_EQ(r.height, c.height);
    EXPECT_EQ(r.children, c.rects);
  }
}

TEST_F(Main_Window_Test, FilterRowHasNoDirectionUnderBoardOrder) {
  three_tasks();
  load();
  state.filter_row.open = true;
  settle();
  ASSERT_NE(find("filter-row"), nullptr);
  EXPECT_EQ(find("direction"), nullptr);
  // Sorting by id in descending order leaves board order. The direction control then appears in
  // the filter row.
  task_sort_set(state, Task_Sort::ID, true);
  settle();
  EXPECT_NE(find("direction"), nullptr);
}

TEST_F(Main_Window_Test, TheGroupSelectIsOnlyInTheBoard) {
  three_tasks();
  load();
  state.filter_row.open = true;
  for (View_Mode view : {View_Mode::List, View_Mode::Plan, View_Mode::Board}) {
    SCOPED_TRACE(int(view));
    state.view_mode = view;
    settle();
    // The driver looks up elements by their key path from the shell. The sort select is built in
    // every view, and the group select only on the board.
    ASSERT_NE(d.element({"shell", "filter-row", "sort", "sort"}), nullptr);
    EXPECT_EQ(d.element({"shell", "filter-row", "sort", "group"}) != nullptr, view == View_Mode::Board);
  }
}

TEST_F(Main_Window_Test, ClearComesWithAFilterAndEmptiesIt) {
  tree.write("app/docs/tasks/0001-a.md", task_text("\"id\": 1, \"status\": \"ready\", \"area\": \"ui\""));
  load();
  state.filter_row.open = true;
  settle();
  // The Clear button is only built while a filter value is set. Clicking it empties the area,
  // removes the button and saves the preferences.
  EXPECT_EQ(d.element({"shell", "filter-row", "filters", "clear"}), nullptr);
  project_selection(state, "app").filter.area = "ui";
  settle();
  ui::Element* clear = d.element({"shell", "filter-row", "filters", "clear"});
  ASSERT_NE(clear, nullptr);
  click(clear);
  settle();
  EXPECT_TRUE(project_selection(state, "app").filter.area.empty());
  EXPECT_EQ(d.element({"shell", "filter-row", "filters", "clear"}), nullptr);
  EXPECT_TRUE(std::filesystem::exists(state.preferences_path));
}

TEST_F(Main_Window_Test, TheFilterRowGrowsOpenUnlessMotionIsOff) {
  three_tasks();
  load();
  state.filter_row.open = true;
  settle();  // motion off: open at once
  ui::Element* row = d.element({"shell", "filter-row"});
  ASSERT_NE(row, nullptr);
  // The full height is measured with motion off. Passes with motion on are then compared against
  // it.
  const int64_t full = row->bounds.b - row->bounds.t;
  EXPECT_GT(full, 24);
  state.filter_row.open = false;
  settle();
  EXPECT_EQ(d.element({"shell", "filter-row"}), nullptr);
  d.ctx.motion_mode = ui::Motion_Mode::Normal;
  state.filter_row.open = true;
  // Two passes after reopening with motion on, the row is partly grown. After twelve more passes
  // it is back to its full height.
  pass();
  pass();
  row = d.element({"shell", "filter-row"});
  ASSERT_NE(row, nullptr);
  EXPECT_GT(row->bounds.b - row->bounds.t, 0);
  EXPECT_LT(row->bounds.b - row->bounds.t, full);
  for (int i = 0; i < 12; ++i) pass();  // past 0.16 s
  row = d.element({"shell", "filter-row"});
  EXPECT_EQ(row->bounds.b - row->bounds.t, full);
}

TEST_F(Main_Window_Test, TheCommandCentreOpensThePickerOrTheProjectMenu) {
  three_tasks();
  load();
  settle();
  ui::Element* centre = find("command-center");
  ASSERT_NE(centre, nullptr);
  // The right click lands 20 units in from the command centre's left edge. The menu opens at that
  // exact point, for project 0, and the picker stays closed.
  const int64_t x = centre->bounds.l + 20, y = (centre->bounds.t + centre->bounds.b) / 2;
  d.press(x, y, ui::Mouse_Button::Right);
  d.release(x, y, ui::Mouse_Button::Right);
  settle();
  EXPECT_TRUE(state.item_menu.open);
  EXPECT_EQ(state.item_menu.kind, Item_Menu_Kind::Project);
  EXPECT_EQ(state.item_menu.index, 0);
  EXPECT_EQ(state.item_menu.at, (ui::Point{x, y}));
  EXPECT_FALSE(state.picker.palette.open);
  state.item_menu.open = false;
  settle();
  // A plain left click on the same control opens the picker, not the menu.
  click(find("command-center"));
  settle();
  EXPECT_TRUE(state.picker.palette.open);
  EXPECT_FALSE(state.item_menu.open);
}

TEST_F(Main_Window_Test, OnePressMovesFromOneOpenSelectToAnother) {
  three_tasks();
  load();
  state.filter_row.open = true;
  settle();
  ui::Element* area = find("area");
  ui::Element* tag = find("tag");
  ASSERT_NE(area, nullptr);
  ASSERT_NE(tag, nullptr);
  click(area);
  settle();
  // An open select has `checked` set in its element state. Its state must exist before it is read.
  ASSERT_TRUE(area->state && d.state(area->id)->checked);
  // The pass after the first click builds a new tree, so the tag chip is looked up again before
  // the second click.
  tag = find("tag");
  click(tag);
  settle();
  EXPECT_FALSE(d.state(find("area")->id)->checked);
  EXPECT_TRUE(d.state(find("tag")->id)->checked);
}

// The chips: measured in the caption face they paint in (bold once a value
// is chosen); no box at rest, a pill in `control` while hovered or open; the
// label in `ink` when chosen, else in `ink_soft`; the chevron 14 px in.
TEST_F(Main_Window_Test, FilterChipsAreCaptionPills) {
  tree.write("app/docs/tasks/0001-a.md", task_text("\"id\": 1, \"status\": \"ready\", \"area\": \"ui\", \"tags\": [\"x\"]"));
  load();
  project_selection(state, "app").filter.area = "ui";
  state.filter_row.open = true;
  settle();
  struct Case {
    std::string_view group, key, label;
    bool chosen;
  } cases[] = {{"filters", "area", "ui", true}, {"filters", "tag", "Any tag", false}, {"sort", "sort", "Board order", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ui::Element* chip = d.element({"shell", "filter-row", c.group, c.key});
    ASSERT_NE(chip, nullptr);
    const ui::Rect b = chip->bounds;
    // A chip is as wide as its label measured in the caption style, bold when chosen, plus 36
    // units for padding and chevron, and 24 units tall.
    EXPECT_EQ(b.r - b.l, ui::text_measure(&d.ctx, ui::Text_Style::Caption, c.label, c.chosen).w + 36);
    EXPECT_EQ(b.b - b.t, 24);
    for (bool open : {false, true}) {
      SCOPED_TRACE(open);
      // Setting `checked` directly puts the chip in its open look without a click, so both looks
      // are painted from the same bounds.
      d.state(chip->id)->checked = open;
      // The frame's prepared commands and path points are cleared, so the loop below sees only
      // what this chip paints.
      d.frame.prepared.commands.clear();
      d.frame.prepared.path_points.clear();
      chip->control.paint(chip, ui::Painter{&d.renderer, &d.frame, &d.ctx.theme, d.ctx.viewport});
      int fills = 0;
      const renderer::Command* label = nullptr;
      const renderer::Command* chevron = nullptr;
      for (const renderer::Command& cmd : d.commands()) {
        if (cmd.kind == renderer::Command_Kind::Rounded_Rect || cmd.kind == renderer::Command_Kind::Solid_Rect) {
          ++fills;
          // Only the low 24 bits of the fill colour, its RGB, must match the control colour; alpha
          // is not compared. A radius of 12 is half the 24-unit height, which makes a pill.
          EXPECT_EQ(cmd.primary_color & 0xFFFFFFu, palette::control() & 0xFFFFFFu);
          EXPECT_EQ(cmd.radius, 12);
        }
        if (cmd.kind == renderer::Command_Kind::Rounded_Outline) ADD_FAILURE() << "a box outline";
        if (cmd.kind == renderer::Command_Kind::Glyph_Run) label = &cmd;
        if (cmd.kind == renderer::Command_Kind::Path_Stroke) chevron = &cmd;
      }
      // At rest a chip paints no box at all. Open, it paints exactly one fill.
      EXPECT_EQ(fills, open ? 1 : 0);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->text, c.label);
      EXPECT_EQ(label->x, b.l + 12);
      EXPECT_EQ(label->primary_color, c.chosen || open ? palette::ink() : palette::ink_soft());
      ASSERT_NE(chevron, nullptr);
      ASSERT_EQ(chevron->points_count, 3u);
      // The chevron is a three-point stroke. Its middle point, the tip, is stored at offset + 1 in
      // the frame's path points and lies 14 units in from the chip's right edge.
      const renderer::Vec2 mid = d.frame.prepared.path_points[chevron->points_offset + 1];
      EXPECT_EQ(mid.x, float(b.r - 14));
      EXPECT_EQ(chevron->primary_color, palette::ink_soft());
    }
    d.state(chip->id)->checked = false;
  }
}

// The row as a user sees it: a chosen area, a hovered tag chip, the state
// chip focused from the keyboard, and a descending sort.
TEST_F(Main_Window_Test, FilterRowLooksAsReviewed) {
  // The reference image is compared with text drawn in the loaded fonts. Without them the test
  // stops here.
  ASSERT_TRUE(d.fonts);
  tree.write("app/docs/tasks/0001-a.md",
             task_text("\"id\": 1, \"title\": \"First\", \"status\": \"ready\", \"area\": \"network\", \"tags\": [\"x\"]"));
  load();
  project_selection(state, "app").filter.area = "network";
  task_sort_set(state, Task_Sort::ID, true);
  state.filter_row.open = true;
  // A 760 by 220 viewport gives a small image that still holds the whole filter row.
  d.viewport = ui::Rect{0, 760, 0, 220};
  settle();
  ui::Element* tag = d.element({"shell", "filter-row", "filters", "tag"});
  ASSERT_NE(tag, nullptr);
  d.move((tag->bounds.l + tag->bounds.r) / 2, (tag->bounds.t + tag->bounds.b) / 2);
  settle();
  // The focus is set from the keyboard so that the state chip shows its focus ring in the
  // reference image.
  d.ctx.focused_id = d.id({"shell", "filter-row", "filters", "state"});
  d.ctx.focus_from_keyboard = true;
  settle();
  ui_test::expect_reference(d, "filter-row");
}

struct Item_Menu_Test : Main_Window_Test {
  // Labels of the entries item_menu_entries gives for the current menu state, in order.
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const Item_Menu_Entry& e : item_menu_entries(state)) out.push_back(e.label);
    return out;
  }
  // Maps a task id to its index in the first project's tasks, or -1 if no task has that id.
  int64_t task_with_id(int64_t id) {
    const Project& p = state.snapshot.projects[0];
    for (size_t i = 0; i < p.tasks.size(); ++i)
      if (p.tasks[i].fields.id == id) return int64_t(i);
    return -1;
  }
};

TEST_F(Item_Menu_Test, EntriesFollowTheTask) {
  tree.write("app/docs/tasks/0001-a.md", task_text("\"id\": 1, \"status\": \"done\""));
  tree.write("app/docs/tasks/0002-b.md", task_text("\"id\": 2, \"status\": \"ready\", \"hardness\": \"medium\""));
  tree.write("app/docs/tasks/0003-c.md", task_text("\"id\": 3, \"status\": \"ready\", \"hardness\": \"Hard\""));
  load();
  state.item_menu = {true, Item_Menu_Kind::Task, task_with_id(1), {}, false};
  // A done task gets the copy entries, the file entries and Archive, but no moves or marks.
  EXPECT_EQ(labels(), (std::vector<std::string>{"Copy task", "Copy start command", "Copy prompt", "Copy full task",
                                                "Copy path", "Show in File Manager", "Archive"}));
  state.item_menu.index = task_with_id(2);
  // A ready task is offered every other status and not its own. The marks exclude its current
  // hardness, medium.
  EXPECT_EQ(labels(),
            (std::vector<std::string>{"Copy task", "Copy start command", "Copy prompt", "Copy full task", "Copy path",
                                      "Show in File Manager", "Move to Proposed", "Move to In progress",
                                      "Move to Done", "Move to Canceled", "Mark easy", "Mark hard"}));
  state.item_menu.index = task_with_id(3);
  const std::vector<std::string> hard = labels();
  // "Hard" is not taken as the hardness "hard" here, so all three marks are offered.
  EXPECT_EQ(std::count_if(hard.begin(), hard.end(), [](const std::string& l) { return l.starts_with("Mark "); }), 3);
  state.item_menu = {true, Item_Menu_Kind::Project, 0, {}, false};
  // A project's menu has just the two folder entries.
  EXPECT_EQ(labels(), (std::vector<std::string>{"Copy path", "Show in File Manager"}));
}

TEST_F(Item_Menu_Test, ASelectionOfThreeCopiesThreeUnlessSingle) {
  three_tasks();
  tree.write("app/docs/tasks/0004-d.md", task_text("\"id\": 4, \"status\": \"ready\""));
  load();
  state.selection = {task_with_id(1), task_with_id(2), task_with_id(4)};
  state.item_menu = {true, Item_Menu_Kind::Task, task_with_id(2), {}, false};
  // The menu opened on a member of a three-task selection: the first and fourth labels count the
  // selection.
  EXPECT_EQ(labels()[0], "Copy 3 tasks");
  EXPECT_EQ(labels()[3], "Copy 3 full tasks");
  // `single` makes the menu act on its own task alone, even inside a selection.
  state.item_menu.single = true;
  EXPECT_EQ(labels()[0], "Copy task");
}

TEST_F(Item_Menu_Test, ARowOfASelectionCopiesItAllAndThePreviewCopiesOne) {
  three_tasks();
  tree.write("app/docs/tasks/0004-d.md", task_text("\"id\": 4, \"status\": \"ready\""));
  load();
  settle();
  state.selection = {task_with_id(1), task_with_id(2), task_with_id(4)};
  // The selection holds tasks 1, 2 and 4. The task shown in the reader is task 2, a member of that
  // selection.
  state.selected_task = task_with_id(2);
  settle();
  auto right_click = [&](ui::Element* e) {
    ASSERT_NE(e, nullptr);
    // A right click 10 units below the element's top, in its horizontal middle.
    const int64_t x = (e->bounds.l + e->bounds.r) / 2, y = e->bounds.t + 10;
    d.press(x, y, ui::Mouse_Button::Right);
    d.release(x, y, ui::Mouse_Button::Right);
    settle();
  };
  right_click(find("task-/0002-b.md"));
  ASSERT_TRUE(state.item_menu.open);
  EXPECT_EQ(state.item_menu.index, task_with_id(2));
  EXPECT_EQ(labels()[0], "Copy 3 tasks");
  EXPECT_NE(find("item-menu"), nullptr);
  state.item_menu.open = false;
  settle();
  // A right click on the preview's content opens the menu with `single` set, for the task shown
  // alone.
  right_click(find("content"));
  ASSERT_TRUE(state.item_menu.open);
  EXPECT_TRUE(state.item_menu.single);
  EXPECT_EQ(labels()[0], "Copy task");
}

// A right click on a row outside the selection opens the menu for that row
// and marks it as the menu's row while the menu is open, open and closed
// rows alike; the selection and what the reader shows stay as they were.
TEST_F(Item_Menu_Test, TheRowARightClickOpenedTheMenuForIsMarkedWhileItIsOpen) {
  three_tasks();
  load();
  state.selected_task = task_with_id(1);
  settle();
  // The keys of the three rows whose menu_row flag is set.
  auto marked = [&] {
    std::vector<std::string> out;
    for (const char* key : {"task-/0001-a.md", "task-/0002-b.md", "task-/0003-c.md"})
      if (ui::Element* e = find(key); e && reinterpret_cast<Task_Row*>(e)->menu_row) out.emplace_back(key);
    return out;
  };
  // One open row and one closed row, both outside the selection. Each is right-clicked in turn,
  // and only that row is marked.
  for (const char* key : {"task-/0002-b.md", "task-/0003-c.md"}) {
    SCOPED_TRACE(key);
    ui::Element* row = find(key);
    ASSERT_NE(row, nullptr);
    const int64_t x = (row->bounds.l + row->bounds.r) / 2, y = row->bounds.t + 10;
    d.press(x, y, ui::Mouse_Button::Right);
    d.release(x, y, ui::Mouse_Button::Right);
    settle();
    ASSERT_TRUE(state.item_menu.open);
    EXPECT_EQ(marked(), std::vector<std::string>{key});
    EXPECT_EQ(state.selected_task, task_with_id(1));
    EXPECT_FALSE(reinterpret_cast<Task_Row*>(find(key))->selected);
    // The pressed look and a ring: the painted row is not the row at rest.
    d.paint();
    const size_t marked_commands = d.commands().size();
    state.item_menu.open = false;
    settle();
    EXPECT_TRUE(marked().empty());
    d.paint();
    // The paint command count differs between the marked row and the same row at rest, which shows
    // that the mark is actually drawn.
    EXPECT_NE(d.commands().size(), marked_commands);
  }
}

// A focus ring shows only after keyboard use: a right click on a row or a
// click on a view's button leaves the focus where it lands without one; a
// key brings it out. Steps in order, each on the window the last one left.
TEST_F(Item_Menu_Test, AFocusRingShowsOnlyAfterAKey) {
  three_tasks();
  load();
  state.selected_task = task_with_id(1);
  settle();
  // Finds a button by key and reports it as a failure if absent, so a missing button fails the
  // step without crashing it.
  auto button = [&](std::string_view key) {
    ui::Element* e = find(key);
    if (!e) ADD_FAILURE() << "no " << key;
    return e;
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    bool ring;  // on the focused element
  } steps[] = {
      {"a right click on a row outside the selection",
       [&] {
         ui::Element* row = find("task-/0002-b.md");
         d.press((row->bounds.l + row->bounds.r) / 2, row->bounds.t + 10, ui::Mouse_Button::Right);
         d.release((row->bounds.l + row->bounds.r) / 2, row->bounds.t + 10, ui::Mouse_Button::Right);
       },
       false},
      {"the menu closed", [&] { state.item_menu.open = false; }, false},
      {"a click on the Kanban button", [&] { if (ui::Element* b = button("mode-board")) click(b); }, false},
      {"Down on the board", [&] { d.key(ui::Key::Down); }, true},
      {"a click on the product name, which leads home", [&] { if (ui::Element* b = button("title-home")) click(b); }, false},
      {"Down in Home", [&] { d.key(ui::Key::Down); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    settle();
    d.paint();
    // The glide's last id is the element the focus ring was painted on in this paint, or 0 when no
    // ring was drawn.
    const int64_t ringed = paint_state().glide.last_id;
    if (step.ring) {
      EXPECT_NE(d.ctx.focused_id, 0);
      EXPECT_EQ(ringed, d.ctx.focused_id);
    } else {
      EXPECT_EQ(ringed, 0) << "a ring on " << (d.element(ringed) ? d.element(ringed)->key : "?");
    }
  }
  // The click on the product name led to Home.
  EXPECT_EQ(state.view_mode, View_Mode::Home);
}

TEST_F(Item_Menu_Test, ARepeatedStatusIsOfferedOnce) {
  tree.write("app/docs/tasks/tasks.json", "{\"next_id\": 2, \"statuses\": [\"todo\", \"doing\", \"todo\", \"done\"]}");
  tree.write("app/docs/tasks/0001-a.md", task_text("\"id\": 1, \"status\": \"doing\""));
  load();
  state.item_menu = {true, Item_Menu_Kind::Task, 0, {}, false};
  const std::vector<std::string> l = labels();
  EXPECT_EQ(std::count(l.begin(), l.end(), "Move to Todo"), 1);
  // The menu with deduplicated entries also builds in the window.
  settle();
  EXPECT_NE(find("item-menu"), nullptr);
}

TEST_F(Item_Menu_Test, CancelOpensThePromptAndOtherMovesQueueAnEdit) {
  three_tasks();
  load();
  // The menu is open for task 1 at (100, 100). Its entries are built there and can be clicked.
  state.item_menu = {true, Item_Menu_Kind::Task, task_with_id(1), {100, 100}, false};
  settle();
  ui::Element* cancel = find("status-canceled");
  ASSERT_NE(cancel, nullptr);
  click(cancel);
  settle();
  // Cancelling goes through the prompt and queues no edit. Choosing the entry closes the menu.
  EXPECT_TRUE(state.cancel_prompt.open);
  EXPECT_TRUE(state.edits.empty());
  EXPECT_FALSE(state.item_menu.open);
}

TEST(Folder_Display, HomeBecomesTilde) {
  // The home prefix is replaced only where a whole path component ends. "/home/meg" is therefore
  // not under "/home/me" and stays as it is.
  EXPECT_EQ(folder_display("/home/me/projects/app", "/home/me"), "~/projects/app");
  EXPECT_EQ(folder_display("/home/me", "/home/me"), "~");
  EXPECT_EQ(folder_display("/home/meg", "/home/me"), "/home/meg");
}

// ---- The scene's change of view

TEST_F(Main_Window_Test, ANewViewSlidesInFromItsSideAndMotionOffShowsItAtOnce) {
  three_tasks();
  d.ctx.motion_mode = ui::Motion_Mode::Normal;
  load();
  settle();
  struct Case {
    View_Mode to;
    // The sign of the first pass's offset is the sign given in this field.
    float from_side;  // the first pass's offset has this sign
  };
  // Board slides in from the right. List and Home slide in from the left.
  for (const Case& c : {Case{View_Mode::Board, 1}, Case{View_Mode::List, -1}, Case{View_Mode::Home, -1}}) {
    SCOPED_TRACE(int(c.to));
    // `armed` lets the next view change animate. The pass that builds the new scene consumes it.
    state.moves.armed = true;
    view_mode_set(state, c.to);
    pass();
    ui::Element* scene = state.moves.scene;
    ASSERT_NE(scene, nullptr);
    EXPECT_FALSE(state.moves.armed);
    // On the first pass the new scene is about half opaque and more than 6 units off to its side.
    // Ten passes later it is settled in place.
    EXPECT_GE(scene->opacity, 0.45f);
    EXPECT_LT(scene->opacity, 0.6f);
    EXPECT_GT(scene->paint_offset[0] * c.from_side, 6.0f);
    for (int i = 0; i < 10; ++i) pass();
    EXPECT_FLOAT_EQ(state.moves.scene->opacity, 1.0f);
    EXPECT_FLOAT_EQ(state.moves.scene->paint_offset[0], 0.0f);
  }
  // With motion off, Plan shows at full opacity and without an offset on its first pass.
  d.ctx.motion_mode = ui::Motion_Mode::Off;
  view_mode_set(state, View_Mode::Plan);
  pass();
  EXPECT_FLOAT_EQ(state.moves.scene->opacity, 1.0f);
  EXPECT_FLOAT_EQ(state.moves.scene->paint_offset[0], 0.0f);
}

// The list's split paints the backdrop into its gaps: while the list slides
// in, that is still the window's backdrop where the window is, one glow and
// one band in every gap as under the other views, not a copy moving with the
// scene a fraction of a pixel off (and rasterised anew in each frame).
TEST_F(Main_Window_Test, TheBackdropInTheListsGapsStaysWithTheWindowWhileTheListSlidesIn) {
  three_tasks();
  d.ctx.motion_mode = ui::Motion_Mode::Normal;
  state.view_mode = View_Mode::Board;
  load();
  settle();
  // The list slides in from two different views. Twelve passes before each switch let the previous
  // slide end.
  for (View_Mode from : {View_Mode::Board, View_Mode::Timeline}) {
    SCOPED_TRACE(int(from));
    view_mode_set(state, from);
    for (int i = 0; i < 12; ++i) pass();
    view_mode_set(state, View_Mode::List);
    pass();
    // At this point the scene is still more than a unit off its place, so the slide is in progress
    // while painting.
    ASSERT_GT(std::fabs(state.moves.scene->paint_offset[0]), 1.0f);
    const std::vector<renderer::Command>& commands = d.paint();
    int glows = 0, bands = 0, sliding = 0;
    const renderer::Command* first_glow = nullptr;
    for (const renderer::Command& c : commands) {
      // Every backdrop glow must match the first one in position and size. A copy drawn with the
      // moving scene would differ from it.
      if (c.kind == renderer::Command_Kind::Radial_Gradient && c.primary_color == palette::backdrop_glow()) {
        ++glows;
        if (!first_glow) first_glow = &c;
        EXPECT_EQ(std::make_tuple(c.x, c.y, c.width, c.height, c.line_start.x, c.line_start.y, c.line_width),
                  std::make_tuple(first_glow->x, first_glow->y, first_glow->width, first_glow->height,
                                  first_glow->line_start.x, first_glow->line_start.y, first_glow->line_width));
      } else if (c.kind == renderer::Command_Kind::Linear_Gradient && c.primary_color == palette::backdrop_top()) {
        ++bands;
      } else {
        if (c.offset_x != 0) ++sliding;
        continue;
      }
      EXPECT_EQ(c.offset_x, 0.0f);
      EXPECT_EQ(c.offset_y, 0.0f);
      // Each glow and band is drawn without offset and spans the full viewport width, so it stays
      // with the window.
      EXPECT_EQ(c.x, d.ctx.viewport.l);
      EXPECT_EQ(c.width, d.ctx.viewport.r - d.ctx.viewport.l);
    }
    // The shell's backdrop under its children and the split's in its gaps.
    EXPECT_GT(glows, 2);
    EXPECT_GT(bands, 2);
    EXPECT_GT(sliding, 0);  // the list itself moves
  }
}

// ---- The title strip in the window

struct Strip_Test : Main_Window_Test {
  // A project inside a goal and a known newer release, so that all 14 holes
  // have a control.
  void goal_project() {
    // Task 2 sits in task 1's folder, which makes task 1 a goal. Selecting goal 1 shows the goal's
    // control in the strip.
    tree.write("app/docs/tasks/0001-goal.md", task_text("\"id\": 1, \"title\": \"Goal\", \"status\": \"ready\""));
    tree.write("app/docs/tasks/0001-goal/0002-a.md", task_text("\"id\": 2, \"status\": \"ready\""));
    tree.write("app/docs/tasks/0003-b.md", task_text("\"id\": 3, \"status\": \"ready\""));
    load();
    project_selection(state, state.snapshot.projects[0].name).goal = 1;
    // Five bytes, the length of "2.0.0", copied into the update's buffer. latest_len gives the
    // length to read.
    std::memcpy(state.update.latest.data(), "2.0.0", 5);
    state.update.latest_len = 5;
  }
  int64_t width(std::string_view key) {
    // The element's width, or -1 when the element was not built.
    ui::Element* e = find(key);
    return e ? e->bounds.r - e->bounds.l : -1;
  }
};

// The keys in Title_Hole slot order. Tests index this array with size_t(Title_Hole::X), so the
// order must follow the enum: Pick is 9, Settings 11, Goal 12, Update 13.
const char* const hole_keys[title_hole_count] = {
    "command-center", "title-home", "title-project", "mode-list", "mode-board", "mode-plan", "search",
    "filter",         "group",      "pick",          "help",      "settings",   "title-goal", "update",
};

TEST_F(Strip_Test, HolesComeFromThePreviousLayout) {
  goal_project();
  settle();
  std::vector<ui::Rect> before;
  for (int slot = 0; slot < title_hole_count; ++slot) {
    ui::Element* e = find(hole_keys[slot]);
    ASSERT_NE(e, nullptr) << hole_keys[slot];
    EXPECT_FALSE(ui::rect_empty(e->bounds)) << hole_keys[slot];
    // After settling, each hole the window layer receives equals its control's current bounds.
    EXPECT_EQ(state.title_holes[size_t(slot)], e->bounds) << hole_keys[slot];
    before.push_back(e->bounds);
  }
  // The pass after a resize still hands out the old places; the next one the new.
  d.viewport = {0, 1000, 0, 760};
  // The first pass at 1000 wide still reports the 1280 places, even though Settings has already
  // moved. The pass after reports the new ones.
  pass();
  for (int slot = 0; slot < title_hole_count; ++slot)
    EXPECT_EQ(state.title_holes[size_t(slot)], before[size_t(slot)]) << hole_keys[slot];
  EXPECT_NE(find("settings")->bounds, before[size_t(Title_Hole::Settings)]);
  pass();
  for (int slot = 0; slot < title_hole_count; ++slot)
    EXPECT_EQ(state.title_holes[size_t(slot)], find(hole_keys[slot])->bounds) << hole_keys[slot];
  // Without a newer release, and outside a goal, those holes stay empty.
  state.update.latest_len = 0;
  project_selection(state, state.snapshot.projects[0].name).goal = 0;
  settle();
  EXPECT_TRUE(ui::rect_empty(state.title_holes[size_t(Title_Hole::Update)]));
  EXPECT_TRUE(ui::rect_empty(state.title_holes[size_t(Title_Hole::Goal)]));
}

TEST_F(Strip_Test, IconsRunRightToLeftFromSettings) {
  goal_project();
  settle();
  // From the settings button leftward, each icon ends one small gap before the next one begins.
  const char* order[] = {"settings", "update", "help", "pick", "group", "filter", "search"};
  const int64_t gap = d.ctx.theme.gap[ui::Spacing_Size::SM];
  for (size_t i = 1; i < std::size(order); ++i) {
    SCOPED_TRACE(order[i]);
    EXPECT_EQ(find(order[i])->bounds.r + gap, find(order[i - 1])->bounds.l);
  }
  // Settings sits one medium gap from the window's right edge at 1280.
  EXPECT_EQ(find("settings")->bounds.r, 1280 - d.ctx.theme.gap[ui::Spacing_Size::MD]);
}

TEST_F(Strip_Test, CommandCentreModeLabelsAndHouseFollowTheWidth) {
  three_tasks();
  load();
  struct Case {
    int64_t viewport;
    int64_t centre;
    bool labels;  // the mode buttons' labels and the house beside "Varnel"
  };
  // The command centre widths follow command_center_width. The mode labels and the house beside
  // the product name come only at 910 wide, not at 909.
  const Case cases[] = {{690, 80, false}, {700, 90, false}, {858, 248, false}, {909, 248, false}, {910, 248, true}};
  int64_t home_without = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.viewport);
    d.viewport = {0, c.viewport, 0, 760};
    settle();
    EXPECT_EQ(width("command-center"), c.centre);
    // Without labels, each mode button is 30 units wide.
    for (const char* mode : {"mode-list", "mode-board", "mode-plan"}) EXPECT_EQ(width(mode) == 30, !c.labels) << mode;
    // The narrow width of the product name is recorded first. At 910 it must be exactly 22 units
    // wider for the house.
    if (!c.labels) home_without = width("title-home");
    else EXPECT_EQ(width("title-home"), home_without + 22);
  }
}

TEST_F(Strip_Test, APickTurnsTheDieUnlessMotionIsOff) {
  three_tasks();
  tree.write("app/docs/tasks/0004-d.md", task_text("\"id\": 4, \"status\": \"ready\""));
  load();
  settle();
  // The die's turn is a motion track under the pick button. At rest it stands at 2π, one full
  // turn.
  const int64_t tumble = ui::element_id_for(find("pick"), "tumble");
  auto turn = [&] { return d.ctx.motion_tracks.at(tumble).value; };
  EXPECT_FLOAT_EQ(turn(), 6.2831855f);
  d.ctx.motion_mode = ui::Motion_Mode::Normal;
  // pick_rolled starts a turn that one pass consumes. The turn starts below 2π and returns to it
  // within 30 passes.
  state.pick_rolled = true;
  pass();
  EXPECT_FALSE(state.pick_rolled);
  EXPECT_LT(turn(), 6.2831855f);
  for (int i = 0; i < 30; ++i) pass();
  EXPECT_FLOAT_EQ(turn(), 6.2831855f);
  d.ctx.motion_mode = ui::Motion_Mode::Off;
  // With motion off a roll still clears the flag, but the die does not move from rest.
  state.pick_rolled = true;
  pass();
  EXPECT_FLOAT_EQ(turn(), 6.2831855f);
}

// ---- The strip at every supported size

// The window as the desktop shows it: its own buttons and the menu bar. At
// the narrowest width and the largest zoom the strip cannot hold all its
// items; what gives way must leave the rest apart, clear of the window
// buttons and each reachable where the window layer lets clicks through,
// and the layer must drag the window wherever no control is.
struct Strip_Size_Test : Strip_Test {
  void SetUp() override {
    Strip_Test::SetUp();
    // Window buttons and a drawn menu bar add their own hits, which the strip's controls must stay
    // clear of.
    d.ctx.window_chrome.buttons = true;
    state.menu_bar.drawn = true;
  }
  // Three loop frames at the given width and zoom in a window 520 tall. By then the holes have
  // caught up with the layout.
  void frames(int64_t width, float zoom) {
    d.ctx.zoom = zoom;
    d.viewport = {0, width, 0, 520};
    for (int i = 0; i < 3; ++i) build_and_apply(&d.ctx, state, d.viewport, {}, 34, build_ui);
  }
};

// A control the pointer can use: a strip or menu button, enabled or not.
bool is_control(const ui::Element* e) {
  // Title is a menu-bar title and Window_Button a window button. Disabled controls count as well,
  // so a disabled strip button is still checked for overlaps.
  return e->flags.has(ui::Element_Flag::Tab_Stop) || e->flags.has(ui::Element_Flag::Disabled) ||
         e->struct_name == "Title" || e->struct_name == "Window_Button";
}

bool shown_within(const ui::Element* e) {
  // An element counts as shown only if neither it nor any ancestor is hidden.
  for (; e; e = e->parent)
    if (e->flags.has(ui::Element_Flag::Hidden)) return false;
  return true;
}

// The control a point falls on, or nil.
const ui::Element* control_at(ui::Element* root, int64_t x, int64_t y) {
  // Hit-tests the point, then walks up to the nearest control. A point on a control's label thus
  // counts as that control.
  for (const ui::Element* e = ui::element_at_point(root, x, y); e; e = e->parent)
    if (is_control(e)) return e;
  return nullptr;
}

TEST_F(Strip_Size_Test, ControlsStayApartAndReachableAtEveryWidthAndZoom) {
  goal_project();
  tree.write("app/docs/tasks/0004-c.md", task_text("\"id\": 4, \"status\": \"ready\""));
  load();
  struct Setup {
    const char* what;
    View_Mode view;
    bool goal, update, bar_hidden;
  };
  const Setup setups[] = {
      {"list", View_Mode::List, false, false, false},
      {"list in a goal, an update known", View_Mode::List, true, true, false},
      {"board, the menu bar hidden", View_Mode::Board, true, true, true},
      {"home", View_Mode::Home, false, true, false},
  };
  for (const Setup& setup : setups) {
    state.view_mode = setup.view;
    project_selection(state, "app").goal = setup.goal ? 1 : 0;
    state.update.latest_len = setup.update ? 5 : 0;
    state.menu_bar.hidden = setup.bar_hidden;
    // Widths from the narrowest window up, including 909 and 910 around the label step, each at
    // zooms from 70 % to 200 % in steps of 10.
    for (int64_t width : {760, 800, 860, 909, 910, 1024, 1280}) {
      for (int percent = 70; percent <= 200; percent += 10) {
        const float zoom = float(percent) / 100;
        SCOPED_TRACE(testing::Message() << setup.what << ", " << width << " px at " << percent << " %");
        frames(width, zoom);
        const ui::Rect view = d.ctx.viewport;
        // Every rectangle the window layer lets clicks through, with its control.
        struct Hit {
          std::string what;
          ui::Rect r;
          const ui::Element* control;
        };
        std::vector<Hit> hits;
        for (int slot = 0; slot < title_hole_count; ++slot)
          if (!ui::rect_empty(state.title_holes[size_t(slot)]))
            hits.push_back({hole_keys[slot], state.title_holes[size_t(slot)], find(hole_keys[slot])});
        for (const char* key : {"minimize", "maximize", "close"}) hits.push_back({key, find(key)->bounds, find(key)});
        size_t titles = 0;
        if (ui::Element* bar = find("menu-bar"))
          for (ui::Element* t = bar->children.head; t; t = t->node.next)
            if (t->struct_name == "Title") hits.push_back({std::string(t->key), t->bounds, t}), ++titles;
        // A shown menu bar has seven titles. A hidden bar adds none.
        EXPECT_EQ(titles, setup.bar_hidden ? 0u : 7u);
        for (size_t i = 0; i < hits.size(); ++i) {
          const Hit& h = hits[i];
          ASSERT_NE(h.control, nullptr) << h.what;
          EXPECT_FALSE(ui::rect_empty(h.r)) << h.what;
          // Each hit lies within the viewport's left, right and top edges. Its bottom is not
          // compared.
          EXPECT_TRUE(h.r.l >= view.l && h.r.r <= view.r && h.r.t >= view.t) << h.what;
          for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(ui::rects_overlap(h.r, hits[j].r)) << h.what << " over " << hits[j].what;
          // Reachable at its middle and at each corner.
          const int64_t xs[] = {(h.r.l + h.r.r) / 2, h.r.l, h.r.r - 1}, ys[] = {(h.r.t + h.r.b) / 2, h.r.t, h.r.b - 1};
          const bool enabled = !h.control->flags.has(ui::Element_Flag::Disabled);
          // Disabled controls are only checked for overlap, not for reachability.
          for (int k = 0; k < 3 && enabled; ++k)
            EXPECT_EQ(control_at(d.ctx.root, xs[k], ys[k]), h.control) << h.what << " at " << xs[k] << "," << ys[k];
        }
        // Each control shown in the strip is one of them.
        std::vector<const ui::Element*> stack{find("window-title")};
        while (!stack.empty()) {
          const ui::Element* e = stack.back();
          stack.pop_back();
          for (const ui::Element* c = e->children.head; c; c = c->node.next) stack.push_back(c);
          if (!is_control(e) || !shown_within(e)) continue;
          EXPECT_TRUE(std::any_of(hits.begin(), hits.end(), [&](const Hit& h) { return h.control == e; })) << e->key;
        }
        // The way home and the project never give way; nothing does where all fits.
        EXPECT_TRUE(shown_within(find("title-home")));
        if (setup.view != View_Mode::Home) {
          EXPECT_TRUE(shown_within(find("title-project")));
        }
        // With everything at rest, in the list without a goal, at full width or at 100 % or less,
        // all eight items are shown.
        if (setup.view == View_Mode::List && !setup.goal && (width == 1280 || percent <= 100)) {
          for (const char* key : {"command-center", "mode-switch", "search", "filter", "group", "pick", "help", "settings"})
            EXPECT_TRUE(shown_within(find(key))) << key;
        }
      }
    }
  }
}

// What the narrowest window keeps as the zoom grows: the command centre goes
// first, the view switch outlasts the buttons used least, and search,
// filter and settings stay to the largest zoom.
TEST_F(Strip_Size_Test, ItemsGiveWayInTheirOrder) {
  three_tasks();
  tree.write("app/docs/tasks/0004-d.md", task_text("\"id\": 4, \"status\": \"ready\""));
  load();
  struct Case {
    int percent;
    std::vector<std::string_view> gone;
  };
  // At 760 wide: at 150 % the command centre gives way, then Pick at 170 %, then Group and Help at
  // 200 %. The view switch, filter, search and settings remain shown at 200 %.
  const Case cases[] = {
      {140, {}},
      {150, {"command-center"}},
      {170, {"command-center", "pick"}},
      {200, {"command-center", "pick", "group", "help"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    frames(760, float(c.percent) / 100);
    for (std::string_view key : {"command-center", "pick", "group", "help", "mode-switch", "filter", "search", "settings"}) {
      const bool gone = std::find(c.gone.begin(), c.gone.end(), key) != c.gone.end();
      EXPECT_EQ(shown_within(find(key)), !gone) << key;
    }
  }
}

// The window layer gets the holes a frame late, so a window that goes quiet
// right after a resize would keep dragging where the controls now are: the
// strip asks for frames until the holes it hands over are where it drew.
TEST_F(Strip_Size_Test, AResizeAsksForFramesUntilTheHolesFollow) {
  three_tasks();
  load();
  d.ctx.zoom = 2;
  auto frame = [&](int64_t width) {
    d.viewport = {0, width, 0, 520};
    build_and_apply(&d.ctx, state, d.viewport, {}, 34, build_ui);
    // Whether this frame asked for another frame, so a quiet window still runs until its holes are
    // right.
    return d.ctx.frame_requested;
  };
  // Four frames at 1280 let the first layout and its holes settle.
  for (int i = 0; i < 4; ++i) frame(1280);
  EXPECT_FALSE(frame(1280));
  EXPECT_TRUE(frame(760));  // placed anew: the holes are still the old ones
  EXPECT_TRUE(frame(760));  // the new holes, handed over at the next frame
  EXPECT_FALSE(frame(760));
  for (const char* key : {"search", "settings", "mode-plan", "title-project"}) {
    ui::Element* e = find(key);
    ASSERT_NE(e, nullptr) << key;
    // The slot of each key is its position in hole_keys. After the resize the hole equals the
    // control's new bounds.
    EXPECT_EQ(state.title_holes[size_t(std::find(std::begin(hole_keys), std::end(hole_keys), std::string_view(key)) -
                                       std::begin(hole_keys))],
              e->bounds)
        << key;
  }
  // At 760 and a zoom of 2, Pick has given way, so its hole is handed over empty.
  EXPECT_TRUE(ui::rect_empty(state.title_holes[size_t(Title_Hole::Pick)]));  // given way
}

TEST_F(Strip_Size_Test, NarrowestWindowAtLargestZoomLooksAsReviewed) {
  ASSERT_TRUE(d.fonts);
  three_tasks();
  load();
  d.ctx.zoom = 2;
  d.viewport = {0, 760, 0, 520};
  // Three loop frames lay the strip out at 760 wide and a zoom of 2 before it is painted.
  for (int i = 0; i < 3; ++i) build_and_apply(&d.ctx, state, d.viewport, {}, 34, build_ui);
  for (float scale : {1.0f, 2.0f}) {
    // The renderer draws UI units at the zoom times the screen's scale.
    renderer::set_scale(&d.renderer, d.ctx.zoom * scale);
    // The surface is in device pixels, 760 by 520 times the screen scale.
    auto surface = renderer::surface_create(int64_t(760 * scale), int64_t(520 * scale));
    renderer::begin(&d.renderer, &d.frame, surface.get());
    ui::context_paint(&d.ctx, &d.frame);
    EXPECT_TRUE(renderer::end(&d.renderer, &d.frame));
    // The renderer's target_hash is reset to 0 after each frame is ended, before the image is
    // compared.
    d.renderer.target_hash = 0;
    reference_image::expect_matches(*surface, "reference/title-strip-760-200@" + std::to_string(int(scale)) + "x.png");
  }
}

// ---- The list

// The list's empty text (the preview has an "empty" label of its own).
std::string_view empty_text(ui::Element* note) {
  // The note's first child holds the text when it is a Label. Otherwise the result is "(none)", so
  // a wrong element shows in the failure message.
  ui::Element* e = note ? note->children.head : nullptr;
  return e && e->struct_name == "Label" ? reinterpret_cast<ui::Label*>(e)->text : std::string_view("(none)");
}

TEST_F(Main_Window_Test, EmptyTexts) {
  tree.write("app/docs/tasks/0001-a.md", task_text("\"id\": 1, \"status\": \"ready\", \"area\": \"db\""));
  tree.write("app/docs/tasks/0002-b.md",
             task_text("\"id\": 2, \"status\": \"done\", \"area\": \"ui\", \"finished\": \"2026-01-02\""));
  load();
  settle();
  // An open task is shown, so the list has no empty note.
  EXPECT_EQ(find("empty-note"), nullptr);
  // A filter that hides every open task; the closed task it lets through still shows.
  project_selection(state, "app").filter.area = "ui";
  settle();
  EXPECT_EQ(empty_text(find("empty-note")), "No open tasks match the filter.");
  EXPECT_NE(find("closed-header"), nullptr);
  // No filter but nothing open.
  project_selection(state, "app").filter.area.clear();
  // With the only open task rewritten as canceled and reloaded, nothing open remains and no filter
  // is set.
  tree.write("app/docs/tasks/0001-a.md", task_text("\"id\": 1, \"status\": \"canceled\""));
  load();
  settle();
  EXPECT_EQ(empty_text(find("empty-note")), "No open tasks.");
  // No project selected: the discovery error, else a plain note.
  state.selected_project = -1;
  settle();
  EXPECT_EQ(empty_text(find("empty-note")), "No project available.");
  // A discovery error is shown in the note in place of the plain message.
  state.snapshot.error = "Could not read /w: permission denied";
  settle();
  EXPECT_EQ(empty_text(find("empty-note")), "Could not read /w: permission denied");
}

TEST_F(Main_Window_Test, FoldingWithNoOpenRowLeavesNothingSelected) {
  tree.write("app/docs/tasks/0001-a.md", task_text("\"id\": 1, \"status\": \"done\", \"finished\": \"2026-01-02\""));
  // The only task is closed and selected. Folding its group leaves no open row to move the
  // selection to.
  load(0);
  settle();
  click(find("closed-header"));
  settle();
  EXPECT_EQ(find("closed"), nullptr);
  EXPECT_EQ(state.selected_task, -1);
}

TEST_F(Main_Window_Test, AGoalRowEntersItsGoal) {
  tree.write("app/docs/tasks/0001-goal.md", task_text("\"id\": 1, \"title\": \"Goal\", \"status\": \"ready\""));
  tree.write("app/docs/tasks/0001-goal/0002-a.md", task_text("\"id\": 2, \"title\": \"Inside\", \"status\": \"ready\""));
  tree.write("app/docs/tasks/0003-b.md", task_text("\"id\": 3, \"title\": \"Outside\", \"status\": \"ready\""));
  load(-1);
  settle();
  // Task 1's row is a goal, because task 2 is in its folder.
  ui::Element* goal = find("task-/0001-goal.md");
  ASSERT_NE(goal, nullptr);
  click(goal);
  settle();
  // Clicking the goal row enters goal 1 instead of copying. The list then shows only the goal's
  // tasks, and the selection moves to task 2 inside it.
  EXPECT_EQ(project_selection(state, "app").goal, 1);
  EXPECT_EQ(clipboard.calls, 0);
  EXPECT_NE(find("task-/0002-a.md"), nullptr);
  EXPECT_EQ(find("task-/0003-b.md"), nullptr);
  ASSERT_GE(state.selected_task, 0);
  EXPECT_EQ(state.snapshot.projects[0].tasks[size_t(state.selected_task)].fields.id, 2);
}

TEST_F(Main_Window_Test, ANarrowWindowOpensAClickedRowAsACard) {
  three_tasks();
  // At 687 wide the list has no preview, as checked above. A clicked row opens as a card instead,
  // and its path is recorded in board.open_path.
  d.viewport = {0, 687, 0, 760};
  load();
  settle();
  click(find("task-/0002-b.md"));
  settle();
  EXPECT_TRUE(state.board.open_path.ends_with("0002-b.md")) << state.board.open_path;
}

TEST_F(Main_Window_Test, HardnessOptionsPutTheKnownWordsFirst) {
  tree.write("app/docs/tasks/0001-a.md", task_text("\"id\": 1, \"status\": \"ready\", \"hardness\": \"hard\""));
  tree.write("app/docs/tasks/0002-b.md", task_text("\"id\": 2, \"status\": \"ready\", \"hardness\": \"Zeta\""));
  tree.write("app/docs/tasks/0003-c.md", task_text("\"id\": 3, \"status\": \"ready\", \"hardness\": \"easy\""));
  tree.write("app/docs/tasks/0004-d.md", task_text("\"id\": 4, \"status\": \"ready\", \"hardness\": \"medium\""));
  tree.write("app/docs/tasks/0005-e.md", task_text("\"id\": 5, \"status\": \"ready\", \"hardness\": \"alpha\""));
  load();
  // "Zeta" sorts before "alpha" because a capital letter comes first in byte order. Both follow
  // the known words.
  EXPECT_EQ(filter_values(state, "hardness", ""),
            (std::vector<std::string>{"", "easy", "medium", "hard", "Zeta", "alpha"}));
}

// ---- Folder paths

TEST(Folder_Display, TheHomeVariableAndOnlyTheSlashCount) {
  // HOME is set for this test and restored afterwards, or unset if it was unset before.
  const char* old = getenv("HOME");
  const std::string saved = old ? old : "";
  setenv("HOME", "/home/me", 1);
  EXPECT_EQ(folder_display("/home/me/projects/app"), "~/projects/app");
  EXPECT_EQ(folder_display("/home/me"), "~");
  EXPECT_EQ(folder_display("/home/meg"), "/home/meg");
  // "." and ".." components are resolved before the home prefix is replaced, so
  // "/home/me/./a/../b" becomes "~/b".
  EXPECT_EQ(folder_display("/home/me/./a/../b"), "~/b");
  // A backslash is a letter of a file name here.
  EXPECT_EQ(folder_display("/home/me\\x"), "/home/me\\x");
  if (old) setenv("HOME", saved.c_str(), 1);
  else unsetenv("HOME");
}

TEST_F(Main_Window_Test, LongFolderPathsLoseTheirMiddle) {
  // One pass sets up the context that the measurements use.
  pass();
  // Widths are measured as they will be painted: caption style, not bold.
  auto w = [&](std::string_view s) { return ui::text_measure(&d.ctx, ui::Text_Style::Caption, s, false).w; };
  struct Case {
    const char* what;
    // The room is the width of `room` measured in the same style.
    std::string path, room, shown;  // the room is the width of this text
  };
  // A path one letter too long loses its middle letter to "…", keeping five letters in front and
  // four behind. One more letter too many takes another from the front. A two-byte letter and a
  // stray byte each count as one letter.
  const Case cases[] = {
      {"fits whole", "0123456789", "0123456789", "0123456789"},
      {"one too many: five from the start, four from the end", "01234W6789", "01234\u20266789", "01234\u20266789"},
      {"two too many", "0123WW6789", "0123\u20266789", "0123\u20266789"},
      {"a two-byte letter counts as one", "01234\u00c66789", "01234\u20266789", "01234\u20266789"},
      {"a stray byte counts as one", "01234\xff" "6789", "01234\u20266789", "01234\u20266789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.shown != c.path) {
      // Each case that must be cut is checked to really be wider than its room, so the case truly
      // needs a cut.
      ASSERT_GT(w(c.path), w(c.room));
    }
    EXPECT_EQ(folder_path_fit(&d.ctx, c.path, w(c.room)), c.shown);
  }
  // With a room of 1 unit, nothing of the path fits, and only the ellipsis is returned.
  EXPECT_EQ(folder_path_fit(&d.ctx, "0123456789", 1), "\u2026");
}

}  // namespace
}  // namespace varnel
