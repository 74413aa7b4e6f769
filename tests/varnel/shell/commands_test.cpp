// The command table, the menu commands, the shortcut chords and texts, and
// the guards of the shortcut actions, on a small fixture project.
#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

#include "driver.h"
#include "varnel/app/app.h"
#include "varnel/app/project_memory.h"
#include "varnel/app/reload.h"
#include "varnel/shell/commands.h"
#include "varnel/shell/keyboard.h"
#include "varnel/shell/plan_copy.h"
#include "varnel/store_fixture.h"
#include "varnel/views/list/filter.h"

namespace varnel {
namespace {

using varnel_test::task_text;
using varnel_test::Temp_Tree;

// The counts below must add up: 2 + 5 + 6 + 21 + 5 + 8 + 2 = 49 rows. A new group starts each time
// the menu name changes, so a menu whose rows were split apart would show up twice in the list and
// fail the comparison with want.
TEST(Command_Table, MenusInOrderWithTheirItems) {
  ASSERT_EQ(command_table.size(), 49u);
  std::vector<std::pair<std::string, int>> menus;
  int separators = 0, checks = 0, quits = 0;
  bool seen[menu_command_count] = {};
  for (const Command_Row& r : command_table) {
    if (menus.empty() || menus.back().first != r.menu) menus.push_back({std::string(r.menu), 0});
    ++menus.back().second;
    separators += r.separator;
    checks += r.check;
    quits += r.quit;
    // Each command must index inside menu_command_count and appear in at most one row; the seen
    // array catches a second row for the same command and names it by label.
    ASSERT_LT(int(r.command), menu_command_count);
    EXPECT_FALSE(seen[int(r.command)]) << r.label;
    seen[int(r.command)] = true;
  }
  const std::vector<std::pair<std::string, int>> want = {{"Varnel", 2}, {"File", 5}, {"Edit", 6}, {"View", 21},
                                                         {"Go", 5},     {"Task", 8}, {"Help", 2}};
  EXPECT_EQ(menus, want);
  EXPECT_EQ(separators, 15);
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(quits, 1);
  // Rows are counted from zero in menu order: Varnel 0–1, File 2–6, Edit 7–12, View 13–33. So row
  // 33 is the last View row, the only checkable one, and row 6 is the last File row.
  EXPECT_EQ(command_table[33].label, "Menu Bar");
  EXPECT_TRUE(command_table[33].check);
  EXPECT_EQ(command_table[4].label, "Show Task in File Manager");
  // Exit closes the File menu, as on the desktop's other programs, and the
  // Edit menu keeps its copy items together.
  EXPECT_EQ(command_table[6].label, "Exit");
  EXPECT_EQ(command_table[6].menu, "File");
  // Collects the Edit labels in table order and marks the rows that carry a separator, so both the
  // order and the place of each line are checked at once.
  std::vector<std::string> edit;
  for (const Command_Row& r : command_table)
    if (r.menu == "Edit") edit.push_back(std::string(r.label) + (r.separator ? " (after a line)" : ""));
  const std::vector<std::string> want_edit = {"Copy Task",   "Copy Full Task", "Copy Start Command (after a line)",
                                              "Copy Prompt", "Find… (after a line)", "Select All Tasks"};
  EXPECT_EQ(edit, want_edit);
  // Menu Bar has no shortcut, which is why its menu row below has an Unknown key; the other three
  // rows borrow shortcut ids that the dispatch tests also use.
  EXPECT_EQ(command_shortcuts[size_t(Menu_Command::Menu_Bar)], Shortcut_Id::None);
  EXPECT_EQ(command_shortcuts[size_t(Menu_Command::Select_All_Tasks)], Shortcut_Id::Select_All);
  EXPECT_EQ(command_shortcuts[size_t(Menu_Command::Filter_Tasks)], Shortcut_Id::Filter_Row);
  EXPECT_EQ(shortcut_text(command_shortcuts[size_t(Menu_Command::Settings)]), "Ctrl+,");
}

TEST(Command_Table, MenuBarRows) {
  ui_test::Driver d;
  // One empty pass runs before the row details are read through the driver's context.
  d.pass([](ui::Element*) {});
  std::span<const ui::menu_bar::Row> rows = menu_bar_rows();
  ASSERT_EQ(rows.size(), 49u);
  // The detail column is the shortcut text of the row's command; row 0 has none, so its detail is
  // empty.
  EXPECT_EQ(ui::menu_bar::row_detail(&d.ctx, rows[1]), "Ctrl+,");
  EXPECT_EQ(ui::menu_bar::row_detail(&d.ctx, rows[48]), "?");
  EXPECT_EQ(ui::menu_bar::row_detail(&d.ctx, rows[0]), "");
  EXPECT_TRUE(rows[33].checkable);
  EXPECT_EQ(rows[33].chord.key, ui::Key::Unknown);
  EXPECT_EQ(rows[6].command, int64_t(Menu_Command::Quit));
  EXPECT_EQ(ui::menu_bar::row_detail(&d.ctx, rows[6]), "Ctrl+Q");
  // The 49 rows fold into one menu per distinct name, the same seven as in the table test.
  EXPECT_EQ(ui::menu_bar::menus_define(&d.ctx, rows).size(), 7u);
}

// The extra text is appended after the status, so it must begin with a comma. For example,
// task_file(2, "done") yields "id": 2, "title": "T2", "status": "done" inside task_text.
std::string task_file(int64_t id, const std::string& status, const std::string& extra = "") {
  return task_text("\"id\": " + std::to_string(id) + ", \"title\": \"T" + std::to_string(id) + "\", \"status\": \"" +
                   status + "\"" + extra);
}

// Project p uses the default columns and holds three tasks, one ready, one done and one running.
// Project q lists its own statuses (backlog, doing, done), so it has no Ready column.
struct Commands_Test : ::testing::Test {
  Temp_Tree tree;
  ui_test::Driver d;
  App_State state;

  void SetUp() override {
    tree.write("p/docs/tasks/0001-a.md", task_file(1, "ready"));
    tree.write("p/docs/tasks/0002-b.md", task_file(2, "done"));
    tree.write("p/docs/tasks/0003-c.md", task_file(3, "in-progress", ", \"running\": \"2026-01-01T10:00:00Z\""));
    tree.write("q/docs/tasks/tasks.json", R"({"next_id": 2, "statuses": ["backlog", "doing", "done"]})");
    tree.write("q/docs/tasks/0001-x.md", task_file(1, "backlog"));
    state.discovery_roots = {{tree.path("p"), true}, {tree.path("q"), true}};
    // The reload builds the snapshot that select searches; every test then starts with p's T1
    // selected.
    own_reload(state);
    select("p", "T1");
  }
  void TearDown() override { app_teardown(state); }

  // Finds the project by name and selects it, then selects the task with the matching title. The
  // assertion stops the test if no task ended up selected, so a typo in a name cannot pass
  // silently.
  void select(const std::string& project, const std::string& title) {
    for (size_t p = 0; p < state.snapshot.projects.size(); ++p) {
      if (state.snapshot.projects[p].name != project) continue;
      project_select(state, int64_t(p));
      for (size_t t = 0; t < state.snapshot.projects[p].tasks.size(); ++t)
        if (state.snapshot.projects[p].tasks[t].fields.title == title) task_select(state, int64_t(t));
    }
    ASSERT_TRUE(selected_task_valid(state)) << project << " " << title;
  }
  // Replaces whatever was pending with the given commands and runs the whole queue in one call;
  // the tests expect the queue to be empty afterwards.
  void run(std::initializer_list<Menu_Command> commands) {
    state.menu_pending.assign(commands);
    menu_command_run(&d.ctx, state);
  }
};

// A move only queues an edit; it also sets rebuild, and the file itself is not touched here.
TEST_F(Commands_Test, MoveCommands) {
  run({Menu_Command::Move_Done});
  ASSERT_EQ(state.edits.size(), 1u);
  EXPECT_EQ(state.edits[0].status, "done");
  EXPECT_TRUE(state.menu_pending.empty());
  EXPECT_TRUE(state.rebuild);

  state.edits.clear();
  select("p", "T2");  // already done: nothing, no message
  run({Menu_Command::Move_Done});
  EXPECT_TRUE(state.edits.empty());
  EXPECT_EQ(state.status_message, "");

  // Cancel does not edit at once; it opens the reason prompt aimed at the selected task's file.
  run({Menu_Command::Move_Canceled});  // asks for a reason first
  EXPECT_TRUE(state.edits.empty());
  EXPECT_TRUE(state.cancel_prompt.open);
  EXPECT_EQ(state.cancel_prompt.path, tree.path("p/docs/tasks/0002-b.md"));

  select("q", "T1");
  // q's statuses lack ready, so the move is refused with a message naming the project.
  run({Menu_Command::Move_Ready});
  EXPECT_TRUE(state.edits.empty());
  EXPECT_EQ(state.status_message, "q has no Ready column");
}

TEST_F(Commands_Test, ClearRunning) {
  // T1 has no running value and no branch, so there is nothing to clear. T3 has a running time,
  // and its edit sets clear_running while leaving status empty.
  run({Menu_Command::Clear_Running});  // neither running nor branch
  EXPECT_TRUE(state.edits.empty());
  select("p", "T3");
  run({Menu_Command::Clear_Running});
  ASSERT_EQ(state.edits.size(), 1u);
  EXPECT_TRUE(state.edits[0].clear_running);
  EXPECT_EQ(state.edits[0].status, "");
}

// These are every task command checked here. Both a negative index and 99, which is past p's three
// tasks, count as no selection.
TEST_F(Commands_Test, TaskCommandsWithoutASelectedTask) {
  const Menu_Command task_commands[] = {
      Menu_Command::Reveal_Task,      Menu_Command::Copy_Task_Path, Menu_Command::Move_Proposed,
      Menu_Command::Move_Ready,       Menu_Command::Move_In_Progress, Menu_Command::Move_Done,
      Menu_Command::Move_Canceled,    Menu_Command::Clear_Running,  Menu_Command::Archive_Task,
      Menu_Command::Collapse_Column};
  for (int64_t stale : {int64_t(-1), int64_t(99)}) {
    for (Menu_Command c : task_commands) {
      SCOPED_TRACE(int(c));
      state.selected_task = stale;
      // The status is preset to "old" so the check proves each command writes its own message.
      set_status(state, "old");
      run({c});
      EXPECT_EQ(state.status_message, "No task selected");
      EXPECT_TRUE(state.edits.empty());
      EXPECT_TRUE(state.archives.empty());
      EXPECT_FALSE(state.cancel_prompt.open);
    }
  }
}

TEST_F(Commands_Test, ZoomStepsInThirtyTwoBitFloats) {
  struct Case {
    float from;
    Menu_Command command;
    float want;
    bool changed;
  };
  const Case cases[] = {
      {1.0f, Menu_Command::Zoom_In, 1.1f, true},     {0.0f, Menu_Command::Zoom_In, 1.1f, true},
      {2.0f, Menu_Command::Zoom_In, 2.0f, false},    {1.95f, Menu_Command::Zoom_In, 2.0f, true},
      {0.7f, Menu_Command::Zoom_Out, 0.7f, false},   {1.1f, Menu_Command::Zoom_Out, 1.0f, true},
      {1.0f, Menu_Command::Zoom_Reset, 1.0f, false}, {1.3f, Menu_Command::Zoom_Reset, 1.0f, true},
      {0.0f, Menu_Command::Zoom_Reset, 0.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(int(c.command)));
    d.ctx.zoom = c.from;
    d.ctx.zoom_changed = d.ctx.zoom_pending = false;
    run({c.command});
    EXPECT_FLOAT_EQ(d.ctx.zoom, c.want);
    EXPECT_EQ(d.ctx.zoom_changed, c.changed);
    EXPECT_EQ(d.ctx.zoom_pending, c.changed);
  }
  // These use exact equality: two steps from 1.0 must land on the float 1.2f itself, not on a sum
  // such as 1.1f + 0.1f that can differ from it in the last bit.
  EXPECT_EQ(zoom_step(1.0f, true), 1.1f);
  EXPECT_EQ(zoom_step(1.1f, true), 1.2f);
}

// Picking a sort key keeps the current direction, and Reverse flips only the direction. Both are
// read back from what is saved for the selected project.
TEST_F(Commands_Test, SortsKeepTheDirection) {
  task_sort_set(state, Task_Sort::Hardness, true);
  run({Menu_Command::Sort_ID});
  Saved_Sort s = saved_task_sort(state, *selected_project_get(state));
  EXPECT_EQ(s.sort, Task_Sort::ID);
  EXPECT_TRUE(s.descending);
  run({Menu_Command::Sort_Reverse});
  s = saved_task_sort(state, *selected_project_get(state));
  EXPECT_EQ(s.sort, Task_Sort::ID);
  EXPECT_FALSE(s.descending);
}

// Only the List view shows the filter row, so Home and Timeline ignore the command.
TEST_F(Commands_Test, FilterTasksOnlyWhereTheFilterShows) {
  state.view_mode = View_Mode::Home;
  run({Menu_Command::Filter_Tasks});
  EXPECT_FALSE(state.filter_row.open);
  state.view_mode = View_Mode::Timeline;
  run({Menu_Command::Filter_Tasks});
  EXPECT_FALSE(state.filter_row.open);
  state.view_mode = View_Mode::List;
  run({Menu_Command::Filter_Tasks});
  EXPECT_TRUE(state.filter_row.open);
}

TEST_F(Commands_Test, QueuedCommandsRunInOrder) {
  // Settings then About: the about box replaces the page; the other way round the page stays.
  run({Menu_Command::Settings, Menu_Command::About});
  EXPECT_TRUE(state.about.open);
  EXPECT_FALSE(state.settings_open);
  run({Menu_Command::About, Menu_Command::Settings});
  EXPECT_FALSE(state.about.open);
  EXPECT_TRUE(state.settings_open);
  // T1 is already ready, so only the second command produces an edit.
  run({Menu_Command::Move_Ready, Menu_Command::Move_Done});
  ASSERT_EQ(state.edits.size(), 1u);  // the task is already ready
  EXPECT_EQ(state.edits[0].status, "done");
}

// Choosing the view that is already shown moves the focus to the task pane, brings the selection
// into view and drops a pending preview focus.
TEST_F(Commands_Test, ViewCommandsAndFocus) {
  state.view_mode = View_Mode::List;
  state.preview_focus_pending = true;
  run({Menu_Command::View_List});  // unchanged view: focus the task pane
  EXPECT_EQ(state.focus_pane, Focus_Pane::Tasks);
  EXPECT_TRUE(state.reveal_selection);
  EXPECT_FALSE(state.preview_focus_pending);
  // Grouping is a board setting, so the command also switches the view to Board.
  run({Menu_Command::Group_Readiness});
  EXPECT_EQ(state.board.group, Board_Group::Readiness);
  EXPECT_EQ(state.view_mode, View_Mode::Board);
  run({Menu_Command::Quit});
  EXPECT_TRUE(state.quit_requested);
  // Quit asks for a frame as well as setting the flag.
  EXPECT_TRUE(d.ctx.frame_requested);
}

// While an error stands, Settings leaves the rejected draft in place so it can still be corrected.
// With no error, the draft is marked to be refilled.
TEST_F(Commands_Test, SettingsKeepsARejectedFolderDraft) {
  state.tasks_folder_draft = "../x";
  state.tasks_folder_draft_ready = true;
  state.tasks_folder_error = "Use a folder inside each project, such as docs/tasks.";
  run({Menu_Command::Settings});
  EXPECT_TRUE(state.tasks_folder_draft_ready);
  EXPECT_EQ(state.tasks_folder_draft, "../x");
  state.tasks_folder_error.clear();
  run({Menu_Command::Settings});
  EXPECT_FALSE(state.tasks_folder_draft_ready);  // reset when the page builds
}

// ---- Chords and texts ----

ui::Key_Chord chord(ui::Key k, ui::Modifiers m = {}) { return {k, m}; }
using M = ui::Modifier;

// The cases show the parsing rules. "cmd" means Control, and names ignore case. A bare "+" is
// Shift with Equal. Spaces separate chords, and extra spaces are skipped. A modifier with no key,
// two keys in one chord, or an unknown name makes the whole string give no chords.
TEST(Shortcut_Chords, KeysTexts) {
  struct Case {
    std::string_view keys;
    std::vector<ui::Key_Chord> want;
  };
  const std::vector<Case> cases = {
      {"cmd+f", {chord(ui::Key::F, {M::Control})}},
      {"CMD+F", {chord(ui::Key::F, {M::Control})}},
      {"option+x", {chord(ui::Key::X, {M::Alt})}},
      {"meta+x", {chord(ui::Key::X, {M::Super})}},
      {"cmd++", {chord(ui::Key::Equal, {M::Control, M::Shift})}},
      {"+", {chord(ui::Key::Equal, {M::Shift})}},
      {"ctrl+", {}},
      {"cmd+k+x", {}},
      {"foo+x", {}},
      {"up down", {chord(ui::Key::Up), chord(ui::Key::Down)}},
      {"  j   k ", {chord(ui::Key::J), chord(ui::Key::K)}},
      {"cmd+alt+shift+c", {chord(ui::Key::C, {M::Control, M::Alt, M::Shift})}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(shortcut_chords(c.keys), c.want) << c.keys;
}

TEST(Shortcut_Chords, DisplayTexts) {
  EXPECT_EQ(shortcut_text(Shortcut_Id::Move_Card), "Shift+← Shift+→ Shift+↑ Shift+↓");
  EXPECT_EQ(shortcut_text(Shortcut_Id::Shortcut_Sheet), "?");
  EXPECT_EQ(shortcut_text(Shortcut_Id::Back_Out), "Esc");
  EXPECT_EQ(shortcut_text(Shortcut_Id::Copy_Full_Task), "Ctrl+Alt+Shift+C");
  EXPECT_EQ(shortcut_text(Shortcut_Id::Step_Items), "↑ ↓");
  EXPECT_EQ(shortcut_text(Shortcut_Id::None), "");
  // Every row of the table parses into as many chords as it has pieces.
  for (int i = 1; i < shortcut_count; ++i) {
    std::string_view keys = shortcut_rows[i].keys;
    size_t pieces = 1;
    for (char c : keys) pieces += c == ' ';
    EXPECT_EQ(shortcut_chords(keys).size(), pieces) << keys;
  }
}

// ---- Dispatch guards ----

struct Dispatch_Test : Commands_Test {
  // Builds a text field stand-in and a row; focuses the field when asked.
  void build(bool field_focused) {
    // The probe stands in for a text field: a text target that can take focus. An id of 0 means
    // nothing is focused, so keys land on the rows.
    d.pass([&](ui::Element* root) {
      ui_test::Probe* p = ui_test::probe(root, "field", {0, 100, 0, 20});
      p->text_target = true;
    });
    d.ctx.focused_id = field_focused ? d.id({"field"}) : 0;
  }
  // Each shortcut gets its own target slot pointing back at the state and carrying its id. The
  // result is whether dispatch took the key.
  bool press(Shortcut_Id id) {
    state.shortcut_targets[size_t(id)] = {&state, int64_t(id)};
    state.tables = &shell_tables();
    return shortcut_dispatch(&d.ctx, nullptr, &state.shortcut_targets[size_t(id)]);
  }
};

// In a text field, plain keys like view switches, "?", filter and copy start are left to the
// field. Find, Open Project and Settings still act.
TEST_F(Dispatch_Test, TextFieldFocus) {
  state.view_mode = View_Mode::List;
  build(true);
  EXPECT_FALSE(press(Shortcut_Id::View_Home));
  EXPECT_EQ(state.view_mode, View_Mode::List);
  EXPECT_TRUE(press(Shortcut_Id::Find));
  EXPECT_TRUE(state.search.palette.open);
  EXPECT_TRUE(press(Shortcut_Id::Open_Project));
  EXPECT_TRUE(state.picker.palette.open);
  EXPECT_FALSE(press(Shortcut_Id::Shortcut_Sheet));
  EXPECT_FALSE(press(Shortcut_Id::Filter_Row));
  EXPECT_FALSE(press(Shortcut_Id::Copy_Start_Command));
  EXPECT_TRUE(press(Shortcut_Id::Settings));  // always works
  EXPECT_TRUE(state.settings_open);
  build(false);
  EXPECT_TRUE(press(Shortcut_Id::View_Home));
  EXPECT_EQ(state.view_mode, View_Mode::Home);
}

// Ctrl+Q quits wherever the focus is and whatever is open.
TEST_F(Dispatch_Test, QuitFromAnywhere) {
  EXPECT_EQ(shortcut_text(Shortcut_Id::Quit), "Ctrl+Q");
  for (const bool field : {false, true})
    for (const bool overlay : {false, true}) {
      SCOPED_TRACE(std::string(field ? "in a text field" : "on a row") + (overlay ? ", a dialog open" : ""));
      build(field);
      d.ctx.overlays.clear();
      if (overlay) d.ctx.overlays.push_back(ui::Overlay_Layer{1, true, true, true});
      state.quit_requested = false;
      EXPECT_TRUE(press(Shortcut_Id::Quit));
      EXPECT_TRUE(state.quit_requested);
    }
}

// An open dialog blocks view, sheet, back-out and copy keys, but Settings still opens. Once the
// dialog is gone, "?" opens the sheet and closes the settings page.
TEST_F(Dispatch_Test, OpenOverlay) {
  state.view_mode = View_Mode::List;
  build(false);
  d.ctx.overlays.push_back(ui::Overlay_Layer{1, true, true, true});
  EXPECT_FALSE(press(Shortcut_Id::View_Board));
  EXPECT_FALSE(press(Shortcut_Id::Shortcut_Sheet));  // another dialog is open
  EXPECT_FALSE(state.shortcut_sheet_open);
  EXPECT_FALSE(press(Shortcut_Id::Back_Out));
  EXPECT_FALSE(press(Shortcut_Id::Copy_Task));
  EXPECT_TRUE(press(Shortcut_Id::Settings));
  d.ctx.overlays.clear();
  EXPECT_TRUE(press(Shortcut_Id::Shortcut_Sheet));
  EXPECT_TRUE(state.shortcut_sheet_open);
  EXPECT_FALSE(state.settings_open);
  d.ctx.overlays.push_back(ui::Overlay_Layer{2, true, true, true});  // the sheet's own dialog
  EXPECT_TRUE(press(Shortcut_Id::Shortcut_Sheet));                    // "?" again closes it
  EXPECT_FALSE(state.shortcut_sheet_open);
}

// Regrouping the board and picking a task move rows without a reload: once
// something was painted, every way to ask for them arms the move animation.
TEST_F(Dispatch_Test, RegroupingAndPickingArmTheMoves) {
  // A fourth task is added and reloaded, and T1 is reselected because the reload rebuilds the
  // snapshot.
  tree.write("p/docs/tasks/0004-d.md", task_file(4, "ready"));
  own_reload(state);
  select("p", "T1");
  build(false);
  struct Case {
    const char* name;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"the Group by readiness command", [&] { run({Menu_Command::Group_Readiness}); }},
      {"the g shortcut", [&] { EXPECT_TRUE(press(Shortcut_Id::Group_Readiness)); }},
      {"the Pick for me command", [&] { run({Menu_Command::Pick_Task}); }},
      {"the pick shortcut", [&] { EXPECT_TRUE(press(Shortcut_Id::Pick_Task)); }},
  };
  // Each way of acting is tried before any paint and after three. The animation must be armed
  // exactly when something has been painted.
  for (const Case& c : cases)
    for (const int64_t paints : {0, 3}) {
      SCOPED_TRACE(std::string(c.name) + (paints ? ", after a paint" : ", before any paint"));
      state.view_mode = View_Mode::Board;
      state.moves.paints = paints;
      state.moves.armed = false;
      c.act();
      EXPECT_EQ(state.moves.armed, paints > 0);
    }
}

// Each shortcut is accepted only in the views listed as used. Show Task and Back Out are not taken
// in List when nothing calls for them.
TEST_F(Dispatch_Test, ViewsDecideWhatApplies) {
  build(false);
  struct Case {
    View_Mode view;
    Shortcut_Id id;
    bool used;
  };
  const Case cases[] = {
      {View_Mode::Home, Shortcut_Id::Filter_Row, false},     {View_Mode::Timeline, Shortcut_Id::Filter_Row, false},
      {View_Mode::List, Shortcut_Id::Filter_Row, true},      {View_Mode::List, Shortcut_Id::Group_Readiness, false},
      {View_Mode::Board, Shortcut_Id::Group_Readiness, true}, {View_Mode::List, Shortcut_Id::Timeline_Toggle, false},
      {View_Mode::Home, Shortcut_Id::Timeline_Toggle, true},  {View_Mode::List, Shortcut_Id::Timeline_Earlier, false},
      {View_Mode::Home, Shortcut_Id::Copy_Task, false},       {View_Mode::List, Shortcut_Id::Copy_Task, true},
      {View_Mode::Timeline, Shortcut_Id::Copy_Prompt, false}, {View_Mode::List, Shortcut_Id::Copy_Prompt, true},
      {View_Mode::List, Shortcut_Id::Show_Task, false},       {View_Mode::List, Shortcut_Id::Back_Out, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.view)) + " " + std::to_string(int(c.id)));
    state.view_mode = c.view;
    EXPECT_EQ(press(c.id), c.used);
  }
}

// Later at end 3 is still taken but changes nothing and asks no rebuild; Earlier moves the end
// from 3 to 2. Zoom out at Quarter stays put, and zoom in goes from Four Weeks to Two Weeks.
TEST_F(Dispatch_Test, TimelineKeys) {
  build(false);
  state.view_mode = View_Mode::Timeline;
  state.timeline.end = 3;
  state.rebuild = false;
  EXPECT_TRUE(press(Shortcut_Id::Timeline_Later));
  EXPECT_EQ(state.timeline.end, 3);
  EXPECT_FALSE(state.rebuild);
  EXPECT_TRUE(press(Shortcut_Id::Timeline_Earlier));
  EXPECT_EQ(state.timeline.end, 2);
  state.timeline.zoom = Timeline_Zoom::Quarter;
  state.rebuild = false;
  EXPECT_TRUE(press(Shortcut_Id::Timeline_Zoom_Out));
  EXPECT_EQ(state.timeline.zoom, Timeline_Zoom::Quarter);
  EXPECT_FALSE(state.rebuild);
  state.timeline.zoom = Timeline_Zoom::Four_Weeks;
  EXPECT_TRUE(press(Shortcut_Id::Timeline_Zoom_In));
  EXPECT_EQ(state.timeline.zoom, Timeline_Zoom::Two_Weeks);
}

TEST_F(Dispatch_Test, CopyTaskYieldsToSelectedText) {
  state.view_mode = View_Mode::List;
  std::string copied;
  d.ctx.clipboard_user_data = &copied;
  // The clipboard stub stores the text in copied, so the test can see whether anything was
  // written.
  d.ctx.clipboard_set = [](void* user, std::string_view text) {
    *static_cast<std::string*>(user) = std::string(text);
    return true;
  };
  build(false);
  // A selection in rich text takes precedence: Copy Task declines and leaves the clipboard alone.
  // Once the selection is cleared, it copies the task, whose text contains T1.
  d.ctx.rich_selection = {42, 3, 9, 0};
  EXPECT_FALSE(press(Shortcut_Id::Copy_Task));
  EXPECT_EQ(copied, "");
  d.ctx.rich_selection = {};
  EXPECT_TRUE(press(Shortcut_Id::Copy_Task));
  EXPECT_NE(copied.find("T1"), std::string::npos);
}

// Escape first empties a selection of three tasks and keeps the focus where it was. The next
// Escape has nothing to undo, so it is not taken.
TEST_F(Dispatch_Test, EscapeEmptiesAMultiSelection) {
  state.view_mode = View_Mode::List;
  build(false);
  state.selection = {0, 1, 2};
  const int64_t focus = d.ctx.focused_id;
  EXPECT_TRUE(press(Shortcut_Id::Back_Out));
  EXPECT_TRUE(state.selection.empty());
  EXPECT_EQ(d.ctx.focused_id, focus);
  EXPECT_FALSE(press(Shortcut_Id::Back_Out));  // nothing left to back out of
}

TEST_F(Dispatch_Test, BindingSkipsRowsWithoutAnAction) {
  state.tables = &shell_tables();
  d.pass([](ui::Element*) {});
  std::vector<ui::Input_Event> none;
  // One frame is built with a builder that returns no element, which leaves the shortcuts bound
  // into the context.
  build_and_apply(&d.ctx, state, d.viewport, none, 34, [](ui::Context*, App_State&, int64_t) -> ui::Element* {
    return nullptr;
  });
  int bound = 0;
  // Only rows with an action are bound, each once per chord in its keys. That gives 26 bindings in
  // all.
  for (int i = 1; i < shortcut_count; ++i)
    if (shortcut_rows[i].action) bound += int(shortcut_chords(shortcut_rows[i].keys).size());
  EXPECT_EQ(int(d.ctx.shortcuts.size()), bound);
  EXPECT_EQ(bound, 26);
}

}  // namespace
}  // namespace varnel
