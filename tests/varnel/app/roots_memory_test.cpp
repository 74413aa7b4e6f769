// Discovery roots, the tasks folder and the per-project memory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "varnel/app/app.h"
#include "varnel/app/project_memory.h"
#include "varnel/app/roots.h"
#include "varnel/app/settings.h"
#include "varnel/store_fixture.h"

namespace varnel {
namespace {

using varnel_test::holds_without_privileges;
using varnel_test::task_text;
using varnel_test::Temp_Tree;

// tasks_folder_check trims outer spaces, merges repeated slashes and resolves "." and ".."
// segments, then accepts only a nonempty relative result that stays inside the root. For example,
// "a/../b" cleans to "b", but "a/../../x" climbs above the root and is refused. A refused text
// always reports an empty cleaned form.
TEST(TasksFolder, Check) {
  // One row per input, with the expected verdict and the expected cleaned form.
  struct Case {
    const char* text;
    bool ok;
    const char* cleaned;
  } cases[] = {
      {"  docs/tasks  ", true, "docs/tasks"},
      {"a/../b", true, "b"},
      {"a//b/", true, "a/b"},
      {"./x", true, "x"},
      {"/abs", false, ""},
      {"~/x", false, ""},
      {".", false, ""},
      {"a/..", false, ""},
      {"../x", false, ""},
      {"a/../../x", false, ""},
      {"", false, ""},
      {"   ", false, ""},
  };
  // Each expectation streams the input text, so a failing row names itself.
  for (const Case& c : cases) {
    Tasks_Folder_Check r = tasks_folder_check(c.text);
    EXPECT_EQ(r.ok, c.ok) << c.text;
    EXPECT_EQ(r.cleaned, c.cleaned) << c.text;
  }
}

// Each test gets a fresh temporary tree and App_State. The settings path points into the tree, so
// saved() reports whether the call under test wrote the settings.
struct Roots_Test : ::testing::Test {
  Temp_Tree tree;
  App_State state;
  void SetUp() override {
    // Gives every user read and search rights on the root, so checks run without privileges can
    // reach folders beneath it.
    chmod(tree.root().c_str(), 0755);
    state.preferences_path = tree.path("settings.json");
  }
  // The tree starts without this file, so its presence means a save happened.
  bool saved() const { return std::filesystem::exists(tree.path("settings.json")); }
  // Deletes the settings file so a later saved() check sees only newer writes.
  void forget_save() { std::filesystem::remove(tree.path("settings.json")); }
};

// With an empty tasks folder argument, root_is_project looks for the default docs/tasks folder. A
// root counts as a project when it holds .git (folder or file) or that tasks folder as a folder,
// unless a visible subfolder holds a project. In that case it is a folder of projects. Projects
// under hidden subfolders are ignored.
TEST_F(Roots_Test, Classification) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    bool project;
  } cases[] = {
      {".git folder", {".git/HEAD"}, true},
      {".git file", {".git"}, true},
      {"tasks folder", {"docs/tasks/0001-a.md"}, true},
      {".git and a project below", {".git/HEAD", "api/docs/tasks/0001-a.md"}, false},
      {"tasks folder and a project below", {"docs/tasks/0001-a.md", "web/docs/tasks/0001-b.md"}, false},
      {"hidden subfolder", {".git/HEAD", ".hidden/docs/tasks/0001-a.md"}, true},
      {"tasks path is a file", {"docs/tasks"}, false},
      {"neither", {"README.md", "api/docs/tasks/0001-a.md"}, false},
  };
  // A fresh tree per case keeps files from one case out of the next.
  for (const Case& c : cases) {
    Temp_Tree t;
    for (const std::string& f : c.files) t.write(f, "x");
    EXPECT_EQ(root_is_project(t.root(), ""), c.project) << c.name;
  }
  // A configured tasks folder replaces the default.
  Temp_Tree t;
  // The configured "work" folder alone marks the root a project.
  t.write("work/0001-a.md", "x");
  EXPECT_TRUE(root_is_project(t.root(), "work"));
  // The same tree has neither .git nor docs/tasks, so the default check finds no project.
  EXPECT_FALSE(root_is_project(t.root(), ""));
}

// A folder that cannot be listed cannot be searched for a .git entry, so it is classed as a folder
// of projects rather than a project.
TEST_F(Roots_Test, UnlistableFolderIsAFolderOfProjects) {
  std::string p = tree.folder("locked");
  tree.write("locked/.git/HEAD", "x");
  chmod(tree.path("locked/.git").c_str(), 0755);
  // Without privileges the folder is reached at all: it is a project while it can be listed.
  ASSERT_TRUE(holds_without_privileges([&] { return root_is_project(p, ""); }));
  chmod(p.c_str(), 0311);  // may be entered, not listed
  // Run without privileges, because a privileged user could list the folder whatever its mode.
  EXPECT_TRUE(holds_without_privileges([&] { return !root_is_project(p, ""); }));
}

// Swaps HOME for the length of a test. On destruction it restores the old value, or unsets HOME if
// there was none, so other tests see the original environment.
struct Home_Guard {
  std::string old;
  bool had = false;
  explicit Home_Guard(const std::string& home) {
    // The comma expression saves the old value and notes that one existed.
    if (const char* h = getenv("HOME")) old = h, had = true;
    setenv("HOME", home.c_str(), 1);
  }
  ~Home_Guard() {
    if (had)
      setenv("HOME", old.c_str(), 1);
    else
      unsetenv("HOME");
  }
};

// discovery_roots_add normalizes the new path before comparing, so "work/./app" matches the stored
// "work/app". The duplicate is refused with a message that shows the folder relative to home, and
// the list and settings stay untouched.
TEST_F(Roots_Test, DuplicateRootNamesTheFolderFromHome) {
  // Home is the tree root, so folder_display abbreviates paths under it to "~".
  Home_Guard home(tree.root());
  tree.write("work/app/docs/tasks/0001-a.md", task_text(R"("id": 1, "title": "A", "status": "ready")"));
  state.discovery_roots = {{tree.path("work/app"), true}};
  // A prior message proves the refusal overwrites it.
  state.status_message = "old";
  discovery_roots_add(state, tree.path("work/./app"));
  EXPECT_EQ(state.status_message, "~/work/app is already in the list");
  EXPECT_EQ(state.discovery_roots.size(), 1u);
  EXPECT_FALSE(saved());
  EXPECT_EQ(folder_display(tree.root()), "~");
  EXPECT_EQ(folder_display("/elsewhere/x", "/home/u"), "/elsewhere/x");
  // Sharing the text prefix "/home/u" is not enough; the home must match whole path components.
  EXPECT_EQ(folder_display("/home/user2", "/home/u"), "/home/user2");
  EXPECT_EQ(folder_display("/home/u/a", "/home/u"), "~/a");
  // With an empty home there is no abbreviation, but ".." is still resolved.
  EXPECT_EQ(folder_display("/home/u/a/../b", ""), "/home/u/b");
}

// Adding a root reloads the snapshot from both roots: solo plus many/one gives 2 projects. It also
// clears the status, stores a watch signature and saves the settings.
TEST_F(Roots_Test, AddReloadsSavesAndStartsNoAnimation) {
  tree.write("solo/docs/tasks/0001-a.md", task_text(R"("id": 1, "title": "A", "status": "ready")"));
  tree.write("many/one/docs/tasks/0001-b.md", task_text(R"("id": 1, "title": "B", "status": "ready")"));
  state.discovery_roots = {{tree.path("solo"), true}};
  state.status_message = "old";
  discovery_roots_add(state, tree.path("many"));
  ASSERT_EQ(state.discovery_roots.size(), 2u);
  // "many" holds neither .git nor a tasks folder itself, only a project below, so it is recorded
  // as a folder of projects.
  EXPECT_FALSE(state.discovery_roots[1].project);
  EXPECT_EQ(state.snapshot.projects.size(), 2u);
  EXPECT_TRUE(state.status_message.empty());
  EXPECT_FALSE(state.moves.skip_next);  // consumed by the reload
  EXPECT_NE(state.watch_signature, 0);
  EXPECT_TRUE(saved());
}

// The byte 0xff cannot occur in UTF-8, so the root is refused with a message and nothing is added
// or saved.
TEST_F(Roots_Test, NotUtf8RootIsRefused) {
  state.discovery_roots = {{tree.path("a"), false}};
  discovery_roots_add(state, tree.path("b\xff"));
  EXPECT_EQ(state.discovery_roots.size(), 1u);
  EXPECT_NE(state.status_message.find("not valid UTF-8"), std::string::npos) << state.status_message;
  EXPECT_FALSE(saved());
}

// Root p holds both docs/tasks and work, so the single loaded task's title shows which tasks
// folder is in effect.
TEST_F(Roots_Test, TasksFolderApply) {
  tree.write("p/docs/tasks/0001-a.md", task_text(R"("id": 1, "title": "A", "status": "ready")"));
  tree.write("p/work/0001-b.md", task_text(R"("id": 1, "title": "B", "status": "ready")"));
  state.discovery_roots = {{tree.path("p"), true}};

  for (const char* bad : {"/abs", "~/x", ".", "a/..", "../x"}) {
    state.tasks_folder_draft = bad;
    state.tasks_folder_pending = true;
    // tasks_folder_apply refuses each draft that tasks_folder_check rejects. It sets the shared
    // error text and a rebuild, clears pending, and leaves the stored folder empty, which means
    // the default.
    tasks_folder_apply(state);
    EXPECT_EQ(state.tasks_folder_error, tasks_folder_error_text) << bad;
    EXPECT_TRUE(state.rebuild);
    EXPECT_FALSE(state.tasks_folder_pending);
    EXPECT_EQ(state.tasks_folder_draft, bad);  // kept for the user to fix
    EXPECT_EQ(state.tasks_folder, "");
  }
  // The untouched default and an empty draft change nothing and do not reload.
  for (const char* same : {"docs/tasks", " ", " docs//tasks/ "}) {
    // A blank draft, or one that cleans to the default, is reset to "docs/tasks" without an error,
    // a reload or a save. A blank draft therefore never reaches the refusal path.
    state.tasks_folder_draft = same;
    tasks_folder_apply(state);
    EXPECT_TRUE(state.tasks_folder_error.empty());
    EXPECT_EQ(state.tasks_folder, "") << same;
    EXPECT_EQ(state.tasks_folder_draft, "docs/tasks");
    // An empty snapshot shows no reload ran.
    EXPECT_TRUE(state.snapshot.projects.empty());
    EXPECT_FALSE(saved());
  }
  // A new valid folder is stored, reloaded and saved, so only task B from p/work remains.
  state.tasks_folder_draft = "work";
  tasks_folder_apply(state);
  EXPECT_EQ(state.tasks_folder, "work");
  ASSERT_EQ(state.snapshot.projects.size(), 1u);
  ASSERT_EQ(state.snapshot.projects[0].tasks.size(), 1u);
  EXPECT_EQ(state.snapshot.projects[0].tasks[0].fields.title, "B");
  EXPECT_TRUE(saved());
  EXPECT_EQ(state.tasks_folder_draft, "work");
  // Submitting the stored folder again in its cleaned form does nothing.
  forget_save();
  // This draft cleans to "work", the stored value, so nothing is saved.
  state.tasks_folder_draft = "./work/";
  tasks_folder_apply(state);
  EXPECT_FALSE(saved());
}

// tasks_folder_draft_reset copies the stored folder into the draft, or "docs/tasks" while none is
// stored, and clears any error.
TEST_F(Roots_Test, DraftReset) {
  tasks_folder_draft_reset(state);
  EXPECT_EQ(state.tasks_folder_draft, "docs/tasks");
  state.tasks_folder = "x/y";
  state.tasks_folder_error = "bad";
  tasks_folder_draft_reset(state);
  EXPECT_EQ(state.tasks_folder_draft, "x/y");
  EXPECT_TRUE(state.tasks_folder_error.empty());
}

// root_remove holds a pending request that root_remove_apply always clears. The last root is never
// removed, and indexes outside the list are ignored.
TEST_F(Roots_Test, RootRemoval) {
  tree.write("a/docs/tasks/0001-a.md", task_text(R"("id": 1, "title": "A", "status": "ready")"));
  tree.write("b/docs/tasks/0001-b.md", task_text(R"("id": 1, "title": "B", "status": "ready")"));
  state.discovery_roots = {{tree.path("a"), true}};
  // With one root there is nothing to remove; an index out of range is dropped.
  for (int64_t index : {0, 1, -1}) {
    state.root_remove = index;
    root_remove_apply(state);
    EXPECT_FALSE(state.root_remove);
    EXPECT_EQ(state.discovery_roots.size(), 1u);
    EXPECT_FALSE(saved());
  }
  state.discovery_roots.push_back({tree.path("b"), true});
  state.root_remove = 0;
  // Removing root a reloads from b alone, requests a rebuild and saves.
  root_remove_apply(state);
  ASSERT_EQ(state.discovery_roots.size(), 1u);
  EXPECT_EQ(state.discovery_roots[0].path, tree.path("b"));
  ASSERT_EQ(state.snapshot.projects.size(), 1u);
  EXPECT_EQ(state.snapshot.projects[0].name, "b");
  EXPECT_TRUE(state.rebuild);
  EXPECT_TRUE(saved());
}

// ---- project memory

Task make_task(int64_t id, const std::string& title, const std::string& status, int64_t goal = 0,
               bool is_goal = false) {
  // Builds an in-memory task whose label is the id padded to four digits, an em dash and the
  // title: id 2 "Open" gives "0002 — Open". goal is the id of the goal it lies under, 0 for none.
  Task t;
  t.fields.id = id;
  t.fields.title = title;
  t.fields.status = status;
  char label[16];
  snprintf(label, sizeof label, "%04lld", (long long)id);
  t.label = std::string(label) + " — " + title;
  t.path = "/w/" + title + ".md";
  t.goal = goal;
  t.is_goal = is_goal;
  return t;
}

Project make_project(const std::string& name, std::vector<Task> tasks) {
  // Builds a project from the given tasks in listed order; nothing is written to disk.
  Project p;
  p.name = name;
  p.path = "/w/" + name;
  p.tasks = std::move(tasks);
  return p;
}

// Fixture projects sit at indexes 0 alpha, 1 beta, 2 empty and 3 goals. Only tests that call
// save_to_tree point the settings into the tree, so saved() means something only there.
struct Memory_Test : ::testing::Test {
  Temp_Tree tree;
  App_State state;
  void SetUp() override {
    state.snapshot.projects = {
        make_project("alpha", {make_task(2, "Open", "ready"), make_task(3, "Other", "in-progress"),
                               make_task(1, "Closed", "done")}),
        make_project("beta", {make_task(1, "Done", "done"), make_task(2, "Canceled", "canceled")}),
        make_project("empty", {}),
        make_project("goals", {make_task(1, "Goal", "ready", 0, true), make_task(2, "Under", "ready", 1),
                               make_task(3, "Free", "ready")}),
    };
  }
  bool saved() const { return std::filesystem::exists(tree.path("settings.json")); }
  void save_to_tree() { state.preferences_path = tree.path("settings.json"); }
};

// With nothing remembered, remembered_task_index picks the first listed task. Beta holds only done
// and canceled tasks, so folding closed tasks leaves none visible and gives -1.
TEST_F(Memory_Test, RememberedTaskDefaultsToTheFirstListed) {
  const Project& alpha = state.snapshot.projects[0];
  EXPECT_EQ(remembered_task_index(state, alpha), 0);
  project_selection(state, "beta").closed_folded = true;
  EXPECT_EQ(remembered_task_index(state, state.snapshot.projects[1]), -1);
}

// Reselecting the current project returns early, and index 9 lies past the four projects. Neither
// touches state or settings.
TEST_F(Memory_Test, SelectingTheSelectedProjectDoesNothing) {
  state.selected_project = 0;
  state.selected_task = 1;
  state.status_message = "keep";
  save_to_tree();
  project_select(state, 0);
  EXPECT_EQ(state.status_message, "keep");
  EXPECT_FALSE(saved());
  project_select(state, 9);
  EXPECT_EQ(state.selected_project, 0);
  EXPECT_FALSE(saved());
}

// Switching records the outgoing task, clears the multi-selection, status and reference, and puts
// the new project at the front of the recent list. It restores the remembered task and scroll as a
// pending preview restore, then saves.
TEST_F(Memory_Test, ProjectSelectRemembersAndRestores) {
  state.selected_project = 0;
  state.selected_task = 1;
  state.selection = {0, 1};
  state.status_message = "old";
  state.reference.path = "/w/ref.md";
  Project_Task_Selection& beta = project_selection(state, "beta");
  beta.task = "0002 — Canceled";
  beta.scroll_y = 300;
  save_to_tree();
  project_select(state, 1);
  EXPECT_EQ(state.selected_project, 1);
  EXPECT_EQ(state.selected_task, 1);  // the remembered task
  EXPECT_TRUE(state.selection.empty());
  EXPECT_TRUE(state.status_message.empty());
  EXPECT_TRUE(state.reference.path.empty());
  // Alpha's index 1 is "Other", recorded from the outgoing selection.
  EXPECT_EQ(project_selection_find(state, "alpha")->task, "0003 — Other");
  EXPECT_EQ(state.recent_projects, (std::vector<std::string>{"beta"}));
  EXPECT_EQ(state.preview_restore_y, 300);
  EXPECT_TRUE(state.preview_restore_pending);
  EXPECT_TRUE(state.preview_focus_pending);
  EXPECT_TRUE(state.rebuild);
  EXPECT_TRUE(saved());
}

// The label carries the title, so after a rename the remembered label matches no task and the
// first listed is used.
TEST_F(Memory_Test, RenamedRememberedTaskFallsBackToTheFirstListed) {
  project_selection(state, "alpha").task = "0003 — Old title";
  project_select(state, 0);
  EXPECT_EQ(state.selected_task, 0);
}

// A project without tasks selects -1, and selected_task_get then yields null.
TEST_F(Memory_Test, ProjectWithoutVisibleTasksSelectsNone) {
  project_select(state, 2);
  EXPECT_EQ(state.selected_project, 2);
  EXPECT_EQ(state.selected_task, -1);
  EXPECT_EQ(selected_task_get(state), nullptr);
}

// Names are kept newest first, at most 32. The 33rd add drops p0, the oldest. Re-adding an
// existing name moves it to the front without growth.
TEST_F(Memory_Test, RecentProjectsKeep32) {
  for (int i = 0; i < 33; ++i) remember_recent_project(state, "p" + std::to_string(i), false);
  ASSERT_EQ(state.recent_projects.size(), 32u);
  EXPECT_EQ(state.recent_projects.front(), "p32");
  EXPECT_EQ(std::find(state.recent_projects.begin(), state.recent_projects.end(), "p0"), state.recent_projects.end());
  remember_recent_project(state, "p5", false);
  EXPECT_EQ(state.recent_projects.front(), "p5");
  EXPECT_EQ(state.recent_projects.size(), 32u);
  // At the end: repeats and a 33rd name are skipped.
  remember_recent_project(state, "p6", true);
  remember_recent_project(state, "new", true);
  EXPECT_EQ(state.recent_projects.size(), 32u);
  EXPECT_EQ(state.recent_projects.back(), "p1");
  // An empty name is ignored.
  remember_recent_project(state, "", false);
  EXPECT_EQ(state.recent_projects.front(), "p5");
}

// Remembering the same label keeps the scroll, a different label resets it to 0, and an empty
// project or label records nothing.
TEST_F(Memory_Test, RememberingAnotherTaskResetsTheScroll) {
  remember_project_task(state, "alpha", "0002 — Open");
  project_selection(state, "alpha").scroll_y = 80;
  remember_project_task(state, "alpha", "0002 — Open");
  EXPECT_EQ(project_selection(state, "alpha").scroll_y, 80);
  remember_project_task(state, "alpha", "0003 — Other");
  EXPECT_EQ(project_selection(state, "alpha").scroll_y, 0);
  remember_project_task(state, "", "x");
  remember_project_task(state, "alpha", "");
  EXPECT_EQ(state.project_tasks.size(), 1u);
  EXPECT_EQ(project_selection(state, "alpha").task, "0003 — Other");
}

// Every pass remembers the selected task: one whose title runs to megabytes
// is remembered, and found again, by the start of its label, which the
// settings file then holds instead of the whole title.
TEST_F(Memory_Test, TaskOfAHugeTitleIsRememberedByItsLabelsStart) {
  std::string title;
  while (title.size() < 1'000'000) title += "\u00e9 long ";
  state.snapshot.projects.push_back(
      make_project("huge", {make_task(1, "Short", "ready"), make_task(2, title, "ready")}));
  const Task& big = state.snapshot.projects.back().tasks[1];
  // Index 4 is "huge", pushed after the four fixture projects.
  state.selected_project = 4;
  state.selected_task = 0;
  task_select(state, 1);
  const std::string remembered = project_selection(state, "huge").task;
  // The stored text is a prefix of the label of at most 4096 bytes and more than 4090.
  EXPECT_LE(remembered.size(), 4096u);
  EXPECT_GT(remembered.size(), 4090u);
  EXPECT_TRUE(big.label.starts_with(remembered));
  project_selection(state, "huge").scroll_y = 40;
  // The full label matches the stored prefix.
  remember_project_task(state, "huge", big.label);
  EXPECT_EQ(project_selection(state, "huge").scroll_y, 40);  // the same task: kept as it was
  project_select(state, 0);
  // Returning to the project finds the task by that prefix again.
  project_select(state, 4);
  EXPECT_EQ(state.selected_task, 1);
}

// Selecting a task under goal 1 sets the project's goal scope to 1 before selecting, then
// remembers the task and saves.
TEST_F(Memory_Test, TaskUnderAnotherGoalSwitchesTheScopeFirst) {
  state.selected_project = 3;
  state.selected_task = 2;
  save_to_tree();
  task_select(state, 1);  // "Under" lies under goal 1
  EXPECT_EQ(project_goal_index(state, 3), 1);
  EXPECT_EQ(state.selected_task, 1);
  EXPECT_EQ(project_selection(state, "goals").task, "0002 — Under");
  EXPECT_TRUE(saved());
  // The same task again changes nothing else.
  std::filesystem::remove(tree.path("settings.json"));
  // Cleared so the repeat shows whether a rebuild is requested again.
  state.rebuild = false;
  task_select(state, 1);
  EXPECT_FALSE(saved());
  EXPECT_FALSE(state.rebuild);
  // A task under no goal clears the scope.
  task_select(state, 2);
  EXPECT_EQ(project_goal_index(state, 3), 0);
  EXPECT_EQ(state.selected_task, 2);
}

// project_goal_index returns the stored goal only while it names a goal task of that project. A
// plain task (3), a missing id (99) and an out-of-range project (17) all give 0.
TEST_F(Memory_Test, GoalIndexValidatesTheStoredGoal) {
  project_selection(state, "goals").goal = 1;
  EXPECT_EQ(project_goal_index(state, 3), 1);
  project_selection(state, "goals").goal = 3;  // not a goal task
  EXPECT_EQ(project_goal_index(state, 3), 0);
  project_selection(state, "goals").goal = 99;
  EXPECT_EQ(project_goal_index(state, 3), 0);
  EXPECT_EQ(project_goal_index(state, 17), 0);
}

// With project 7 out of range, task_select selects nothing.
TEST_F(Memory_Test, TaskSelectNeedsAValidProject) {
  state.selected_project = 7;
  task_select(state, 0);
  EXPECT_EQ(state.selected_task, -1);
  state.selected_project = 0;
  state.selected_task = 99;  // stale: behaves as none
  EXPECT_EQ(selected_task_get(state), nullptr);
  // A newly selected task schedules its preview to restore at the top, scroll 0.
  task_select(state, 2);
  EXPECT_EQ(state.selected_task, 2);
  EXPECT_EQ(state.preview_restore_y, 0);
  EXPECT_TRUE(state.preview_restore_pending);
}

}  // namespace
}  // namespace varnel
