// The build-and-apply loop with a probe build, and the reload's selection
// restore.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "driver.h"
#include "varnel/app/app.h"
#include "varnel/app/reference.h"
#include "varnel/app/reload.h"
#include "varnel/shell/app_loop.h"
#include "varnel/store/task_write.h"
#include "varnel/store/watch.h"
#include "varnel/store_fixture.h"

namespace varnel {
namespace {

using varnel_test::task_text;
using varnel_test::Temp_Tree;

// The probe build: counts its passes and runs the test's body.
struct Probe_World {
  std::function<ui::Element*(ui::Context*, App_State&)> body;
  int builds = 0;
};
Probe_World* world = nullptr;

ui::Element* probe_build(ui::Context* ctx, App_State& state, int64_t) {
  ++world->builds;
  return world->body ? world->body(ctx, state) : nullptr;
}

std::string task_file(int64_t id, const std::string& title, const std::string& status) {
  return task_text("\"id\": " + std::to_string(id) + ", \"title\": \"" + title + "\", \"status\": \"" + status + "\"");
}

const Task* find_task(const App_State& s, std::string_view title) {
  for (const Task& t : s.snapshot.projects.at(0).tasks)
    if (t.fields.title == title) return &t;
  return nullptr;
}

struct Loop_Test : ::testing::Test {
  Temp_Tree tree;
  ui_test::Driver d;
  App_State state;
  Probe_World probe;
  Shell_Tables tables;

  void SetUp() override {
    world = &probe;
    tree.write("p/docs/tasks/0001-one.md", task_file(1, "One", "ready"));
    tree.write("p/docs/tasks/0002-two.md", task_file(2, "Two", "ready"));
    tree.write("p/docs/tasks/0003-three.md", task_file(3, "Three", "ready"));
    state.discovery_roots = {{tree.path("p"), true}};
    state.tables = &tables;
    own_reload(state);
  }
  void TearDown() override { world = nullptr; }

  ui::Element* frame(std::vector<ui::Input_Event> input = {}) {
    return build_and_apply(&d.ctx, state, d.viewport, input, 34, probe_build);
  }
  const Task& task(int64_t i) const { return state.snapshot.projects.at(0).tasks.at(size_t(i)); }
  Task_Edit edit_to(int64_t i, const std::string& status) const {
    Task_Edit e;
    e.path = task(i).path;
    e.status = status;
    return e;
  }
};

TEST_F(Loop_Test, SteadyStateBuildsOnce) {
  frame();
  EXPECT_EQ(probe.builds, 1);
}

// The menu runner of these tests: every queued command moves task 0 to "done".
Loop_Test* running = nullptr;
void menu_run(ui::Context*, App_State& state) {
  for (size_t n = state.menu_pending.size(); n > 0; --n) task_edit_queue(state, running->edit_to(0, "done"));
  state.menu_pending.clear();
}

TEST_F(Loop_Test, MenuCommandEditIsWrittenInTheNextIteration) {
  running = this;
  tables.menu_command_run = menu_run;
  std::vector<std::string> seen;  // task One's status as each build saw it
  probe.body = [&](ui::Context*, App_State& s) -> ui::Element* {
    seen.push_back(find_task(s, "One")->fields.status);
    if (probe.builds == 1) s.menu_pending.push_back(Menu_Command(1));
    return nullptr;
  };
  frame();
  // Build 1 queues the command; iteration 0 runs it and rebuilds; iteration 1
  // writes the edit, reloads and rebuilds; iteration 2 has nothing to do.
  EXPECT_EQ(seen, (std::vector<std::string>{"ready", "ready", "done"}));
  EXPECT_NE(tree.read("p/docs/tasks/0001-one.md").find("\"status\": \"done\""), std::string::npos);
  // The program's own write causes no second reload.
  EXPECT_FALSE(reload_if_changed(state));
  running = nullptr;
}

TEST_F(Loop_Test, FailedWriteSetsTheStatusAndEmptiesTheQueue) {
  Task_Edit e = edit_to(0, "done");
  e.path = tree.path("p/docs/tasks/0009-missing.md");
  state.edits.push_back(e);
  frame();
  EXPECT_TRUE(state.edits.empty());
  EXPECT_EQ(state.status_message.rfind("Could not save 0009-missing.md: ", 0), 0u) << state.status_message;
}

TEST_F(Loop_Test, ALaterSaveReplacesAnEarlierFailure) {
  // Each frame writes one batch of edits: the message after it is the batch's
  // outcome, whatever an earlier action left behind.
  struct Case {
    const char* what;
    std::string before;
    std::vector<bool> edits_good;  // per edit of the batch
    const char* expected_start;
  } cases[] = {
      {"a failure, then a good save", "Could not save 0015-x.md: No such file or directory", {true}, ""},
      {"another message, then a good save", "No task selected", {true}, ""},
      {"a good save, then a failure", "", {false}, "Could not save 0009-missing.md: "},
      {"one good and one failed edit at once", "No task selected", {true, false}, "Could not save 0009-missing.md: "},
  };
  for (const Case& c : cases) {
    state.status_message = c.before;
    for (bool good : c.edits_good) {
      Task_Edit e = edit_to(1, task(1).fields.status == "done" ? "ready" : "done");
      if (!good) e.path = tree.path("p/docs/tasks/0009-missing.md");
      state.edits.push_back(e);
    }
    frame();
    EXPECT_TRUE(state.edits.empty()) << c.what;
    EXPECT_TRUE(state.status_message.starts_with(c.expected_start)) << c.what << ": " << state.status_message;
    if (std::string_view(c.expected_start).empty()) {
      EXPECT_EQ(state.status_message, "") << c.what;
    }
  }
}

// Discovery that lets an agent write right after the walk has read the folder.
Temp_Tree* agent_tree = nullptr;
Snapshot discover_then_agent_writes(std::span<const Discovery_Root> roots, std::string_view tasks_folder,
                                    const Discovery_Reuse& reuse) {
  Snapshot s = discover_roots(roots, tasks_folder, reuse);
  if (agent_tree) {
    agent_tree->write("p/docs/tasks/0004-agent.md", task_file(4, "Agent", "ready"));
    agent_tree = nullptr;
  }
  return s;
}

TEST_F(Loop_Test, AgentWriteDuringTheOwnReloadShowsInTheNextFrame) {
  probe.body = [&](ui::Context*, App_State& s) -> ui::Element* {
    if (probe.builds == 1) task_edit_queue(s, edit_to(1, "in-progress"));
    return nullptr;
  };
  agent_tree = &tree;
  state.discover = discover_then_agent_writes;
  frame();
  EXPECT_EQ(state.snapshot.projects[0].tasks.size(), 3u);  // the walk came first
  // The next frame's change detection sees the agent's file.
  EXPECT_TRUE(reload_if_changed(state));
  EXPECT_EQ(state.snapshot.projects[0].tasks.size(), 4u);
  EXPECT_FALSE(reload_if_changed(state));
}

TEST_F(Loop_Test, EventsOfAPassAskForOneRebuild) {
  probe.body = [&](ui::Context* ctx, App_State&) -> ui::Element* {
    ui::Element* e = ui::element_make_in_scope(ctx, ctx->root, "button", {});
    e->input.mouse_down = ui::receiver_press_left;
    e->input.clicked = ui::receiver_click_activate;
    e->bounds = {0, 100, 0, 100};
    return nullptr;
  };
  frame();
  EXPECT_EQ(probe.builds, 1);
  probe.builds = 0;
  d.click(10, 10);
  std::vector<ui::Input_Event> input = std::move(d.pending);
  d.pending.clear();
  frame(input);
  EXPECT_EQ(probe.builds, 2);  // the click's report leads to one rebuild
}

TEST_F(Loop_Test, AtMostEightRebuilds) {
  // A pass that asks for a rebuild every time it is built, twice over.
  probe.body = [&](ui::Context*, App_State& s) -> ui::Element* {
    s.rebuild = true;
    s.rebuild = true;
    return nullptr;
  };
  frame();
  EXPECT_EQ(probe.builds, 9);
  // The request left by the last pass is handled by the next frame.
  EXPECT_TRUE(state.rebuild);
  frame();
  EXPECT_EQ(probe.builds, 18);
}

// What the painter would read after the frame: a text the last build
// borrowed from the snapshot.
std::string_view painted;

TEST_F(Loop_Test, ReloadIsAlwaysRebuiltBeforePainting) {
  // An edit queued without a rebuild request, by a pass that reports nothing.
  probe.body = [&](ui::Context*, App_State& s) -> ui::Element* {
    painted = find_task(s, "One")->fields.status;
    if (probe.builds == 1) s.edits.push_back(edit_to(0, "done"));
    return nullptr;
  };
  frame();
  EXPECT_EQ(probe.builds, 2);
  EXPECT_EQ(painted, "done");  // under ASan a freed snapshot would be caught here
}

TEST_F(Loop_Test, ReloadInTheLastIterationIsRebuilt) {
  std::vector<std::string> seen;
  probe.body = [&](ui::Context*, App_State& s) -> ui::Element* {
    painted = find_task(s, "One")->fields.status;
    seen.emplace_back(painted);
    // Build 8 is the pass before the last iteration's apply step: it queues
    // an edit and asks for nothing more.
    if (probe.builds == 8)
      s.edits.push_back(edit_to(0, "done"));
    else
      s.rebuild = true;
    return nullptr;
  };
  frame();
  EXPECT_EQ(probe.builds, 9);
  EXPECT_EQ(seen.back(), "done");
  EXPECT_EQ(painted, "done");
}

TEST_F(Loop_Test, TimelineDropsTheRepeatOfArrowKeys) {
  struct Case {
    View_Mode view;
    ui::Key key;
    bool repeat_after;
  } cases[] = {
      {View_Mode::Timeline, ui::Key::Right, false},
      {View_Mode::Timeline, ui::Key::Left, false},
      {View_Mode::Timeline, ui::Key::Up, true},
      {View_Mode::List, ui::Key::Right, true},
  };
  for (const Case& c : cases) {
    state.view_mode = c.view;
    std::vector<bool> repeats;
    probe.body = [&](ui::Context* ctx, App_State&) -> ui::Element* {
      for (const ui::Input_Event& ev : ctx->input)
        if (ev.kind == ui::Input_Event_Kind::Key_Down) repeats.push_back(ev.repeat);
      return nullptr;
    };
    ui::Input_Event ev;
    ev.kind = ui::Input_Event_Kind::Key_Down;
    ev.key = c.key;
    ev.repeat = true;
    frame({ev});
    EXPECT_EQ(repeats, std::vector<bool>{c.repeat_after}) << int(c.view) << " " << int(c.key);
  }
}

// Counts settings saves by their renames.
struct Counting_Fs : File_System {
  int saves = 0;
  int rename_path(const char* a, const char* b) override {
    ++saves;
    return File_System::rename_path(a, b);
  }
};

TEST_F(Loop_Test, OneSavePerZoomChange) {
  Counting_Fs fs;
  state.settings_fs = &fs;
  state.preferences_path = tree.path("settings.json");
  probe.body = [&](ui::Context* ctx, App_State& s) -> ui::Element* {
    if (probe.builds <= 3) {
      ctx->zoom = 1.1f * float(probe.builds);
      ctx->zoom_changed = true;
      s.rebuild = true;
    }
    return nullptr;
  };
  frame();
  EXPECT_EQ(fs.saves, 1);
  EXPECT_FLOAT_EQ(state.zoom, 3.3f);
  EXPECT_FALSE(d.ctx.zoom_changed);
  frame();
  EXPECT_EQ(fs.saves, 1);
}

TEST_F(Loop_Test, RemembersTheTaskAndTheReaderOffset) {
  state.selected_project = 0;
  state.selected_task = 2;
  probe.body = [&](ui::Context* ctx, App_State&) -> ui::Element* {
    ui::Element* e = ui::element_make_in_scope(ctx, ctx->root, "preview", {});
    ui::context_scroll_session(ctx, e->id)->target_y = 42;
    return e;
  };
  frame();
  ASSERT_NE(project_selection_find(state, "p"), nullptr);
  EXPECT_EQ(project_selection_find(state, "p")->task, "0003 — Three");
  EXPECT_EQ(project_selection_find(state, "p")->scroll_y, 42);
  // Without an element nothing is remembered.
  state.project_tasks.clear();
  probe.body = nullptr;
  frame();
  EXPECT_TRUE(state.project_tasks.empty());
}

int shortcut_runs = 0;
bool count_shortcut(ui::Context*, App_State&) {
  ++shortcut_runs;
  return true;
}
std::vector<ui::Key_Chord> test_chords(std::string_view keys) {
  ui::Key_From_Name k = ui::key_from_name(keys);
  ui::Key_Chord chord;
  chord.key = k.ok ? k.key : ui::Key::Unknown;
  return {chord};
}

TEST_F(Loop_Test, ShortcutsAreBoundOnceAndDispatched) {
  const Shortcut_Row rows[] = {{"K", count_shortcut}, {"J", nullptr}, {"nonsense-key", count_shortcut}};
  tables.shortcuts = rows;
  tables.chords = test_chords;
  frame();
  ASSERT_EQ(d.ctx.shortcuts.size(), 1u);
  EXPECT_EQ(d.ctx.shortcuts[0].user_data, &state.shortcut_targets[0]);
  EXPECT_EQ(state.shortcut_targets[0].state, &state);
  frame();
  EXPECT_EQ(d.ctx.shortcuts.size(), 1u);
  ui::Input_Event ev;
  ev.kind = ui::Input_Event_Kind::Key_Down;
  ev.key = ui::Key::K;
  shortcut_runs = 0;
  frame({ev});
  EXPECT_EQ(shortcut_runs, 1);
}

// ---- the reload's selection restore

struct Reload_Test : Loop_Test {};

TEST_F(Reload_Test, TaskMovedByAnAgentStaysSelected) {
  state.selected_project = 0;
  state.selected_task = 1;
  tree.write("p/docs/tasks/0002-two.md", task_file(2, "Two", "in-progress"));
  tree.write("p/docs/tasks/0000-first.md", task_file(0, "First", "in-progress"));
  ASSERT_TRUE(reload_if_changed(state));
  ASSERT_NE(selected_task_get(state), nullptr);
  EXPECT_EQ(selected_task_get(state)->label, "0002 — Two");
}

TEST_F(Reload_Test, RenamedProjectFallsBackToTheFirstWithAnOpenTask) {
  tree.write("a/docs/tasks/0001-x.md", task_file(1, "X", "done"));
  state.discovery_roots = {{tree.path("a"), true}, {tree.path("p"), true}};
  own_reload(state);
  state.selected_project = 1;  // "p"
  ASSERT_EQ(selected_project_get(state)->name, "p");
  std::filesystem::rename(tree.path("p"), tree.path("q"));
  state.discovery_roots[1].path = tree.path("q");
  state.selection = {0, 1};
  snapshot_apply(state);
  ASSERT_NE(selected_project_get(state), nullptr);
  EXPECT_EQ(selected_project_get(state)->name, "q");  // "a" has no open task
  EXPECT_TRUE(state.selection.empty());
}

TEST_F(Reload_Test, NoProjectsSelectsNone) {
  state.discovery_roots = {{tree.path("nothing"), false}};
  snapshot_apply(state);
  EXPECT_EQ(state.selected_project, -1);
  EXPECT_EQ(selected_project_get(state), nullptr);
  EXPECT_EQ(selected_task_get(state), nullptr);
}

TEST_F(Reload_Test, MultiSelectionFollowsPaths) {
  state.selected_project = 0;
  state.selected_task = 0;
  state.selection = {0, 1, 2};
  std::filesystem::remove(tree.path("p/docs/tasks/0002-two.md"));
  snapshot_apply(state);
  EXPECT_EQ(state.selection, (std::vector<int64_t>{0, 1}));
  EXPECT_EQ(task(1).fields.title, "Three");
  // Shrinking to the current task alone empties it.
  std::filesystem::remove(tree.path("p/docs/tasks/0003-three.md"));
  snapshot_apply(state);
  EXPECT_TRUE(state.selection.empty());
}

TEST_F(Reload_Test, FlagsAreConsumed) {
  state.moves.skip_next = true;
  state.moves.own_edit = true;
  snapshot_apply(state);
  EXPECT_FALSE(state.moves.skip_next);
  EXPECT_FALSE(state.moves.own_edit);
}

TEST_F(Reload_Test, ReaderScrollFollowsTheTask) {
  state.selected_project = 0;
  state.selected_task = 1;
  project_selection(state, "p").scroll_y = 55;
  remember_project_task(state, "p", "0002 — Two");
  project_selection(state, "p").scroll_y = 55;
  state.preview_restore_pending = false;
  snapshot_apply(state);
  EXPECT_FALSE(state.preview_restore_pending);  // same task: the reader stays
  // Another program retitled the task: it stays selected by its file, and
  // the reader stays where it was.
  tree.write("p/docs/tasks/0002-two.md", task_file(2, "Two renamed", "ready"));
  snapshot_apply(state);
  EXPECT_EQ(state.selected_task, 1);
  EXPECT_FALSE(state.preview_restore_pending);
  EXPECT_EQ(project_selection(state, "p").task, "0002 — Two renamed");
  // The task's file is gone: the first listed task, scrolled to the top.
  std::filesystem::remove(tree.path("p/docs/tasks/0002-two.md"));
  snapshot_apply(state);
  EXPECT_EQ(state.selected_task, 0);
  EXPECT_TRUE(state.preview_restore_pending);
  EXPECT_EQ(state.preview_restore_y, 0);
  EXPECT_EQ(project_selection(state, "p").task, "0001 — One");
}

TEST_F(Reload_Test, ReferenceIsReReadOrClosed) {
  std::string ref = tree.write("p/docs/spec.md", "# Spec\n");
  state.reference.path = ref;
  state.reference.root = tree.path("p");
  state.preview_tab = Preview_Tab::Reference;
  snapshot_apply(state);
  EXPECT_EQ(state.reference.text, "# Spec\n");
  tree.write("p/docs/spec.md", std::string(size_t(reference_max_bytes), 'x'));
  snapshot_apply(state);
  EXPECT_EQ(state.reference.text.size(), size_t(reference_max_bytes));
  tree.write("p/docs/spec.md", std::string(size_t(reference_max_bytes) + 1, 'x'));
  snapshot_apply(state);
  EXPECT_TRUE(state.reference.path.empty());
  EXPECT_TRUE(state.reference.text.empty());
  EXPECT_EQ(state.preview_tab, Preview_Tab::Task);
}

// A reload keeps the tasks of files the watch vouches unchanged, and only
// from a snapshot discovery made: one installed otherwise (the benchmark
// closes a task without writing it) never stands for the files.
TEST(ReloadReuse, KeepsTasksOfUnchangedFilesOfADiscoveredSnapshotOnly) {
  Temp_Tree tree;
  tree.write("p/docs/tasks/0001-a.md", task_file(1, "Aaa", "ready"));
  tree.write("p/docs/tasks/0002-b.md", task_file(2, "Bbb", "ready"));
  // Stamps count only for files older than the settling time.
  usleep(2'100'000);
  App_State state;
  state.discovery_roots = {{tree.path("p"), true}};
  own_reload(state);
  own_reload(state);
  ASSERT_EQ(state.snapshot.projects.size(), 1u);
  ASSERT_EQ(state.snapshot.projects[0].tasks.size(), 2u);
  const int64_t seen = state.snapshot.projects[0].tasks[1].stamp.seen_ns;
  own_reload(state);
  EXPECT_EQ(state.snapshot.projects[0].tasks[1].stamp.seen_ns, seen) << "an unchanged file is not read again";

  tree.write("p/docs/tasks/0001-a.md", task_file(1, "Aab", "ready"));
  own_reload(state);
  EXPECT_EQ(state.snapshot.projects[0].tasks[0].fields.title, "Aab");
  EXPECT_EQ(state.snapshot.projects[0].tasks[1].stamp.seen_ns, seen);

  Snapshot closed = state.snapshot;
  closed.projects[0].tasks[1].fields.status = "done";
  closed.serial = snapshot_serial_next();
  snapshot_install(state, std::move(closed));
  own_reload(state);
  EXPECT_EQ(state.snapshot.projects[0].tasks[1].fields.status, "ready");
}

// A change in one project reloads that project: every other project keeps
// its tasks as they were, the very storage moved over, while the reload
// still shows what a fresh discovery would, the user's place included; a
// project that comes into the root or leaves it is noticed.
TEST(ReloadReuse, AChangeInOneProjectReloadsThatProjectOnly) {
  Temp_Tree tree;
  tree.write("r/alpha/docs/tasks/0001-a.md", task_file(1, "Aaa", "ready"));
  tree.write("r/beta/docs/tasks/0002-b.md", task_file(2, "Bbb", "ready"));
  tree.write("r/beta/docs/tasks/0003-c.md",
             task_text(R"("id": 3, "title": "Ccc", "status": "ready")", "Waits for [x](../../../alpha/docs/tasks/0004-x.md).\n"));
  App_State state;
  state.discovery_roots = {{tree.path("r"), false}};
  own_reload(state);
  own_reload(state);  // from here the watch vouches for what it did not name
  ASSERT_EQ(state.snapshot.projects.size(), 2u);
  state.selected_project = 1;
  state.selected_task = 1;
  ASSERT_EQ(selected_task_get(state)->fields.title, "Ccc");
  auto project_named = [&](const std::string& name) -> const Project* {
    for (const Project& p : state.snapshot.projects)
      if (p.name == name) return &p;
    return nullptr;
  };
  auto fresh_names = [&] {
    std::vector<std::string> names;
    for (const Project& p : discover_roots(state.discovery_roots, "").projects) {
      names.push_back(p.name);
      for (const Task& t : p.tasks) names.push_back(p.name + "/" + t.name + "/" + t.fields.title);
    }
    return names;
  };
  auto names = [&] {
    std::vector<std::string> out;
    for (const Project& p : state.snapshot.projects) {
      out.push_back(p.name);
      for (const Task& t : p.tasks) out.push_back(p.name + "/" + t.name + "/" + t.fields.title);
    }
    return out;
  };
  const Task* beta_tasks = project_named("beta")->tasks.data();

  tree.write("r/alpha/docs/tasks/0004-x.md", task_file(4, "Xxx", "ready"));
  ASSERT_TRUE(reload_if_changed(state));
  EXPECT_EQ(names(), fresh_names());
  EXPECT_EQ(project_named("beta")->tasks.data(), beta_tasks) << "the project no change reached is moved over";
  ASSERT_NE(selected_task_get(state), nullptr);
  EXPECT_EQ(selected_task_get(state)->fields.title, "Ccc");
  // The untouched project's mention of the new task resolves now.
  const Task_Links* links = connections_links(state.connections, state.snapshot, {1, 1});
  ASSERT_NE(links, nullptr);
  ASSERT_EQ(links->links.size(), 1u);
  EXPECT_EQ(snapshot_task(state.snapshot, links->links[0])->fields.title, "Xxx");

  tree.write("staging/gamma/docs/tasks/0005-g.md", task_file(5, "Ggg", "ready"));
  std::filesystem::rename(tree.path("staging/gamma"), tree.path("r/gamma"));
  ASSERT_TRUE(reload_if_changed(state));
  EXPECT_NE(project_named("gamma"), nullptr);
  EXPECT_EQ(names(), fresh_names());
  EXPECT_EQ(project_named("beta")->tasks.data(), beta_tasks);

  std::filesystem::rename(tree.path("r/alpha"), tree.path("staging/alpha"));
  ASSERT_TRUE(reload_if_changed(state));
  EXPECT_EQ(project_named("alpha"), nullptr);
  EXPECT_EQ(names(), fresh_names());
  EXPECT_EQ(selected_task_get(state)->fields.title, "Ccc");
  links = connections_links(state.connections, state.snapshot, {0, 1});
  ASSERT_NE(links, nullptr);
  EXPECT_TRUE(links->links.empty()) << "the task linked to left with its project";
  EXPECT_FALSE(reload_if_changed(state));
}

// ---- the multi-selection's restore over snapshots made in memory

const Snapshot* next_snapshot = nullptr;
Snapshot next_discover(std::span<const Discovery_Root>, std::string_view, const Discovery_Reuse&) {
  return *next_snapshot;
}

// One project "p" with a task per key, in that order: path "/w/<key>.md",
// label "<key>"; with `change_keys`, its paths gathered as discovery
// gathers them.
Snapshot keyed(const std::vector<std::string>& keys, bool change_keys) {
  Snapshot s;
  Project& p = s.projects.emplace_back();
  p.name = "p";
  for (const std::string& key : keys) {
    Task& t = p.tasks.emplace_back();
    t.fields.status = "ready";
    t.label = key;
    t.path = "/w/" + key + ".md";
  }
  if (change_keys) p.change_keys = change_keys_of(p.tasks);
  return s;
}

TEST(SelectionRestore, MembersFollowTheirPaths) {
  using Keys = std::vector<std::string>;
  struct Case {
    const char* name;
    Keys before, selection;
    std::string current;
    Keys after;
    std::vector<int64_t> want;  // indices into `after`
  };
  Keys many, reversed, every_third;
  std::vector<int64_t> every_third_after;
  for (int i = 0; i < 300; ++i) many.push_back("t" + std::to_string(i));
  reversed.assign(many.rbegin(), many.rend());
  for (int i = 297; i >= 0; i -= 3) {
    every_third.push_back(many[size_t(i)]);
    every_third_after.push_back(299 - i);
  }
  const Case cases[] = {
      {"reordered: members follow, in selection order", {"a", "b", "c", "d", "e"}, {"e", "b", "d"}, "d",
       {"e", "d", "c", "b", "a"}, {0, 3, 1}},
      {"a member named twice stays twice", {"a", "b", "c"}, {"b", "b", "c"}, "b", {"a", "b", "c"}, {1, 1, 2}},
      {"a member that is gone is skipped", {"a", "b", "c", "d"}, {"a", "c", "d"}, "a", {"a", "b", "d"}, {0, 2}},
      {"a path listed twice takes its first task", {"a", "b", "c"}, {"b", "c"}, "c", {"b", "a", "b", "c"}, {0, 3}},
      {"shrunk to the current task alone: emptied", {"a", "b", "c"}, {"a", "b"}, "a", {"a", "c"}, {}},
      {"without the current task: emptied", {"a", "b", "c"}, {"a", "b"}, "c", {"a", "b", "c"}, {}},
      {"three hundred tasks reversed", many, every_third, every_third.front(), reversed, every_third_after},
  };
  for (bool change_keys : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(change_keys ? "paths from the change keys" : "paths from the tasks");
      const Snapshot before = keyed(c.before, change_keys), after = keyed(c.after, change_keys);
      App_State state;
      state.discover = next_discover;
      next_snapshot = &before;
      snapshot_apply(state);
      auto index_of = [&](const std::string& key) {
        return int64_t(std::find(c.before.begin(), c.before.end(), key) - c.before.begin());
      };
      state.selected_project = 0;
      state.selected_task = index_of(c.current);
      for (const std::string& key : c.selection) state.selection.push_back(index_of(key));
      next_snapshot = &after;
      snapshot_apply(state);
      next_snapshot = nullptr;
      EXPECT_EQ(state.selection, c.want) << c.name;
      ASSERT_NE(selected_task_get(state), nullptr) << c.name;
      EXPECT_EQ(selected_task_get(state)->label, c.current) << c.name;
    }
  }
}

TEST(ReferenceRead, RefusesWhatIsNotASmallRegularFile) {
  Temp_Tree tree;
  const std::string root = tree.folder("project");
  std::string text;
  EXPECT_EQ(reference_read(tree.folder("project/dir"), root, text), EISDIR);
  std::string fifo = tree.path("project/fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(reference_read(fifo, root, text), EINVAL);  // and does not block
  EXPECT_EQ(reference_read(tree.path("project/missing"), root, text), ENOENT);
  EXPECT_EQ(reference_read(tree.write("project/big", std::string(size_t(reference_max_bytes) + 1, 'y')), root, text), EFBIG);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(reference_read(tree.write("project/small", "abc"), root, text), 0);
  EXPECT_EQ(text, "abc");

  // Nothing outside the root is read, whatever way its name leads there.
  const std::string outside = tree.write("secret.md", "secret");
  ASSERT_EQ(symlink(outside.c_str(), tree.path("project/leak.md").c_str()), 0);
  ASSERT_EQ(symlink(tree.root().c_str(), tree.path("project/up").c_str()), 0);
  for (const std::string& path : {outside, tree.path("project/leak.md"), tree.path("project/up/secret.md"),
                                  tree.path("project/../secret.md"), root}) {
    EXPECT_EQ(reference_read(path, root, text), EACCES) << path;
    EXPECT_TRUE(text.empty()) << path;
  }
  EXPECT_EQ(reference_read(tree.path("project/small"), "", text), EACCES);  // no root: nothing
  ASSERT_EQ(symlink(tree.path("project/small").c_str(), tree.path("project/alias").c_str()), 0);
  EXPECT_EQ(reference_read(tree.path("project/alias"), root, text), 0);  // a link that stays inside
  EXPECT_EQ(text, "abc");
}

}  // namespace
}  // namespace varnel
