// The main window's build driven headless: what it builds in which order,
// the strip, the filter row, the list with its split, the preview and the
// item menu.
#include <gtest/gtest.h>

#include <algorithm>

#include "clipboard_fixture.h"
#include "driver.h"
#include "store_fixture.h"
#include "varnel/app.h"
#include "varnel/connections.h"
#include "varnel/dates.h"
#include "varnel/filter_row.h"
#include "varnel/list_view.h"
#include "varnel/main_window.h"
#include "varnel/preview.h"
#include "varnel/task_row.h"
#include "varnel/title_strip.h"

namespace varnel {
namespace {

using varnel_test::task_text;
using varnel_test::Temp_Tree;

// Each test gets a fresh temporary tree, app state, headless driver and fake clipboard; SetUp
// points the settings file into the tree and starts in list view.
struct Main_Window_Test : ::testing::Test {
  Temp_Tree tree;
  App_State state;
  ui_test::Driver d{ui::Rect{0, 1280, 0, 760}};
  varnel_test::Fake_Clipboard clipboard;
  void SetUp() override {
    d.ctx.motion_mode = ui::Motion_Mode::Off;
    // Clipboard writes go through fake_set with this fixture's Fake_Clipboard as user data, so a
    // test can read back what was copied.
    d.ctx.clipboard_set = varnel_test::fake_set;
    d.ctx.clipboard_user_data = &clipboard;
    state.preferences_path = tree.path("settings.json");
    state.view_mode = View_Mode::List;
  }
  // Call it after the task files are written. It discovers the tree's single root and builds the
  // relation graph with that root. It then selects the first project, or -1 when none was found,
  // and the given task index.
  void load(int64_t task = 0) {
    state.discovery_roots = {{tree.root(), false}};
    state.snapshot = discover_roots(state.discovery_roots, "");
    connections_build(state.connections, state.snapshot, state.discovery_roots);
    state.selected_project = state.snapshot.projects.empty() ? -1 : 0;
    state.selected_task = task;
  }
  ui::Element* pass() {
    ui::Element* out = nullptr;
    // build_ui runs inside a driver pass, and the element it returns is kept.
    d.pass([&](ui::Element*) { out = build_ui(&d.ctx, state, 34); });
    return out;
  }
  void settle() {
    // Runs three whole passes; find and click then look at the element tree the last pass left.
    for (int i = 0; i < 3; ++i) pass();
  }
  ui::Element* find(std::string_view key) const {
    std::vector<ui::Element*> stack{d.ctx.root};
    while (!stack.empty()) {
      ui::Element* e = stack.back();
      stack.pop_back();
      // Keys starting "task-" match on their suffix alone: find("task-7") returns the first
      // element met whose key starts "task-" and ends in "7". Other keys must match exactly.
      if (e->key == key || (key.starts_with("task-") && e->key.starts_with("task-") && e->key.ends_with(key.substr(5))))
        return e;
      // This is a depth-first walk with a stack; children are pushed in order, so the last child
      // is searched first.
      for (ui::Element* c = e->children.head; c; c = c->node.next) stack.push_back(c);
    }
    return nullptr;
  }
  void click(ui::Element* e, ui::Modifiers m = {}) {
    // Clicks the centre of the element's bounds, rounded down by integer division, and presses and
    // releases at the same point with the same modifiers.
    const int64_t x = (e->bounds.l + e->bounds.r) / 2, y = (e->bounds.t + e->bounds.b) / 2;
    d.press(x, y, ui::Mouse_Button::Left, m);
    d.release(x, y, ui::Mouse_Button::Left, m);
  }
  void three_tasks() {
    // Writes two ready tasks and one done task, which has a finish date.
    tree.write("app/docs/tasks/0001-a.md", task_text("\"id\": 1, \"title\": \"First\", \"status\": \"ready\""));
    tree.write("app/docs/tasks/0002-b.md", task_text("\"id\": 2, \"title\": \"Second\", \"status\": \"ready\""));
    tree.write("app/docs/tasks/0003-c.md",
               task_text("\"id\": 3, \"title\": \"Third\", \"status\": \"done\", \"finished\": \"2026-01-02\""));
  }
};

}  // namespace
}  // namespace varnel
