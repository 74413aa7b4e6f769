// The task search palette and the project picker on the headless driver:
// typing, arrows, Tab, Enter, Escape and clicks, what a choice does to the
// application state, and how both look.
#include <gtest/gtest.h>


#include "golden.h"
#include "ui/label.h"
#include "varnel/app/reload.h"
#include "varnel/task_list_fixture.h"
#include "varnel/views/common/theme_apply.h"
#include "varnel/views/palettes/picker.h"
#include "varnel/views/palettes/search_state.h"
#include "varnel/views/palettes/search_view.h"

namespace varnel {
namespace {

using varnel_test::project_from;
using varnel_test::Task_Spec;

// Gives every task a body so searches reach past the title.
Project with_bodies(Project p, const std::vector<std::string>& bodies) {
  for (size_t i = 0; i < p.tasks.size() && i < bodies.size(); ++i) {
    p.tasks[i].text = bodies[i];
    p.tasks[i].body = 0;
  }
  return p;
}

struct Palettes_Test : varnel_test::App_Fixture {
  ui_test::Driver d{ui::Rect{0, 900, 0, 560}};
  void SetUp() override {
    d.ctx.motion_mode = ui::Motion_Mode::Off;
    use({with_bodies(project_from("web-app", {{.id = 1, .title = "Add a dark theme"},
                                              {.id = 2, .status = "done", .title = "Fix login"},
                                              {.id = 3, .title = "Write docs"}}),
                     {"", "The dark corner of the login form.\n", "Explain the darker parts.\n"}),
         with_bodies(project_from("api-server", {{.id = 7, .status = "in-progress", .title = "Dark mode endpoint"}}),
                     {""}),
         project_from("archive-tool", {{.id = 4, .status = "done", .title = "Old"}})});
    state.view_mode = View_Mode::List;
  }
  void pass() {
    d.pass([&](ui::Element*) {
      build_project_picker(&d.ctx, state);
      build_task_search(&d.ctx, state);
    });
  }
  // Input is dispatched at the end of a pass, the next build takes its
  // events, and one more pass shows what they changed.
  void settle() {
    pass();
    pass();
    pass();
  }
  void key(ui::Key k, ui::Modifiers m = {}) {
    d.key(k, m);
    settle();
  }
  void type(std::string_view text) {
    d.text(text);
    settle();
  }
  ui::Element* search_element(std::initializer_list<std::string_view> tail) {
    return d.element_below(d.element({"task-search", "shell", "card"}), tail);
  }
  void click(ui::Element* e) {
    ASSERT_NE(e, nullptr);
    d.click((e->bounds.l + e->bounds.r) / 2, (e->bounds.t + e->bounds.b) / 2);
    settle();
  }
};

TEST_F(Palettes_Test, TypingFindsTasksAndCountsThem) {
  search_open(state);
  settle();
  ASSERT_NE(search_element({}), nullptr);
  EXPECT_EQ(search_element({"scope-row", "count"}), nullptr);  // nothing typed yet
  type("dark");
  EXPECT_EQ(state.search.palette.query, "dark");
  // Scope Project: the title hit first, then the body hits in task order.
  ASSERT_EQ(state.search.results.size(), 3u);
  EXPECT_TRUE(state.search.results[0].in_title);
  EXPECT_EQ(state.search.results[0].task, 0);
  auto* count = reinterpret_cast<ui::Label*>(search_element({"scope-row", "count"}));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->text, "3 tasks");
  type(" zzz");
  EXPECT_TRUE(state.search.results.empty());
  EXPECT_NE(search_element({"results-frame", "results", "list", "empty"}), nullptr);
}

TEST_F(Palettes_Test, TabAndTheScopeButtonsSwitchScope) {
  search_open(state);
  settle();
  type("dark");
  key(ui::Key::Down);
  EXPECT_EQ(state.search.palette.selection, 1);
  key(ui::Key::Tab);
  EXPECT_EQ(state.search.scope, Search_Scope::All);
  EXPECT_EQ(state.search.palette.selection, 0);
  ASSERT_EQ(state.search.results.size(), 4u);
  // Projects with a title hit first; each project's first row carries its name.
  EXPECT_NE(search_element({"results-frame", "results", "list", "group-web-app"}), nullptr);
  EXPECT_NE(search_element({"results-frame", "results", "list", "group-api-server"}), nullptr);
  ui::Modifiers shift;
  shift.set(ui::Modifier::Shift);
  key(ui::Key::Tab, shift);
  EXPECT_EQ(state.search.scope, Search_Scope::Project);
  click(search_element({"scope-row", "scope", "scope-all"}));
  EXPECT_EQ(state.search.scope, Search_Scope::All);
  // The query field has the keyboard again, so typing goes on.
  EXPECT_EQ(d.ctx.focused_id, search_element({"query"})->id);
  click(search_element({"scope-row", "scope", "scope-all"}));  // already the scope: nothing
  EXPECT_EQ(state.search.scope, Search_Scope::All);
  // Shift+Tab anywhere in the palette toggles too.
  d.ctx.focused_id = search_element({"scope-row", "scope", "scope-all"})->id;
  key(ui::Key::Tab, shift);
  EXPECT_EQ(state.search.scope, Search_Scope::Project);
}

TEST_F(Palettes_Test, ChoosingAnOpenTaskSelectsItAndReturnsTheKeyboard) {
  state.selected_project = 1;
  search_open(state);
  settle();
  type("docs");
  key(ui::Key::Tab);  // all projects
  ASSERT_EQ(state.search.results.size(), 1u);
  key(ui::Key::Enter);
  EXPECT_FALSE(state.search.palette.open);
  EXPECT_EQ(state.selected_project, 0);
  EXPECT_EQ(state.selected_task, 2);
  EXPECT_EQ(state.search.highlight_path, state.snapshot.projects[0].tasks[2].path);
  EXPECT_EQ(state.search.highlight_query, "docs");
  EXPECT_EQ(state.search.last_query, "docs");
  EXPECT_EQ(state.focus_pane, Focus_Pane::Tasks);
  EXPECT_TRUE(state.reveal_selection);
  EXPECT_FALSE(state.search.refocus);
  // The next opening starts from the last query, all of it selected.
  search_open(state);
  EXPECT_EQ(state.search.palette.query, "docs");
}

TEST_F(Palettes_Test, AClosedTaskOpensBesideTheListOrAsACard) {
  // The reference pane reads the file itself.
  Project& web = state.snapshot.projects[0];
  web.path = tree.path("web-app");
  web.tasks[1].path = tree.path("web-app/docs/tasks/0002-task.md");
  tree.write("web-app/docs/tasks/0002-task.md", web.tasks[1].text);
  state.selected_task = 0;
  search_open(state);
  settle();
  type("login");
  ASSERT_EQ(state.search.results.size(), 1u);
  key(ui::Key::Enter);
  EXPECT_EQ(state.selected_task, 0);  // the list's selection stays
  EXPECT_EQ(state.reference.path, state.snapshot.projects[0].tasks[1].path);

  reference_close(state);
  state.view_mode = View_Mode::Board;
  search_open(state);
  settle();
  key(ui::Key::Enter);
  EXPECT_EQ(state.board.open_path, state.snapshot.projects[0].tasks[1].path);
  EXPECT_TRUE(state.reference.path.empty());
}

TEST_F(Palettes_Test, EscapeClosesKeepingTheQueryAndOtherDialogsCloseIt) {
  search_open(state);
  settle();
  type("wri");
  key(ui::Key::Escape);
  EXPECT_FALSE(state.search.palette.open);
  EXPECT_EQ(state.search.last_query, "wri");
  search_open(state);
  settle();
  state.settings_open = true;
  settle();
  EXPECT_FALSE(state.search.palette.open);
}

// The snapshot the reload in the next test finds.
Snapshot next_discovery;
Snapshot discover_next(std::span<const Discovery_Root>, std::string_view, const Discovery_Reuse&) {
  return next_discovery;
}

// A reload while the palette is open searches again: what it lists comes
// from the files as they are now, never from the snapshot before, whose
// titles may be gone and whose places may hold other tasks.
TEST_F(Palettes_Test, AReloadWithThePaletteOpenListsWhatTheFilesSayNow) {
  search_open(state);
  settle();
  type("dark");
  ASSERT_EQ(state.search.results.size(), 3u);
  ASSERT_TRUE(state.search.results[0].in_title);
  // An agent retitles the task whose title matched; its body never did.
  next_discovery = state.snapshot;
  Task& retitled = next_discovery.projects[0].tasks[0];
  retitled.fields.title = "Add a light theme";
  retitled.label = "0001 \u2014 Add a light theme";
  state.discover = discover_next;
  snapshot_apply(state);
  settle();
  ASSERT_TRUE(state.search.palette.open);
  std::vector<std::string> shown;
  if (ui::Element* list = search_element({"results-frame", "results", "list"})) {
    for (ui::Element* c = list->children.head; c; c = c->node.next) {
      ui::Inspect_Properties props;
      c->control.inspect(c, &props);
      shown.push_back(std::string(props.name));
    }
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"0002 \u2014 Fix login", "0003 \u2014 Write docs"}));
  auto* count = reinterpret_cast<ui::Label*>(search_element({"scope-row", "count"}));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->text, "2 tasks");
}

TEST_F(Palettes_Test, PickerEnterGoesToThePreviousProject) {
  state.recent_projects = {"web-app", "archive-tool", "gone"};
  project_picker_open(state);
  settle();
  EXPECT_EQ(state.picker.palette.selection, 1);
  key(ui::Key::Enter);
  EXPECT_EQ(state.selected_project, 2);
  EXPECT_FALSE(state.picker.palette.open);
  EXPECT_EQ(state.focus_pane, Focus_Pane::Tasks);
  EXPECT_FALSE(state.picker.refocus);
}

TEST_F(Palettes_Test, PickerNarrowsByNameAndLeavesHome) {
  state.view_mode = View_Mode::Home;
  state.snapshot.projects[1].tasks[0].fields.running = "agent";
  project_picker_open(state);
  settle();
  type("ar");
  ui::Element* list = d.element({"project-picker", "shell", "card", "results-frame", "results", "list"});
  ASSERT_NE(list, nullptr);
  // "archive-tool" starts with the query; "api-server" only has its letters
  // in order; "web-app" has no "r".
  std::vector<std::string> shown;
  for (ui::Element* c = list->children.head; c; c = c->node.next) {
    ui::Inspect_Properties props;
    c->control.inspect(c, &props);
    shown.push_back(std::string(props.name) + " | " + std::string(props.value));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"archive-tool | ", "api-server | 1 running \u00b7 1 open"}));
  click(list->children.tail);
  EXPECT_EQ(state.selected_project, 1);
  EXPECT_EQ(state.view_mode, View_Mode::List);
}

TEST_F(Palettes_Test, LooksAsReviewed) {
  ASSERT_TRUE(d.fonts);
  state.appearance.light_palette = "light";
  state.appearance.dark_palette = "dark";
  appearance_apply(&d.ctx, state);
  search_open(state);
  settle();
  type("dark");
  key(ui::Key::Tab);
  key(ui::Key::Down);
  ui_test::expect_reference(d, "task-search");
  key(ui::Key::Escape);
  state.recent_projects = {"web-app"};
  project_picker_open(state);
  settle();
  settle();
  ui_test::expect_reference(d, "project-picker");
}

}  // namespace
}  // namespace varnel
