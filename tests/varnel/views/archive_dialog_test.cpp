/*
 * Checks the archive dialog from its texts to its behaviour. Pure text builders are checked for
 * counts, singular and plural wording, destination folder and the git note. A fixture writes task
 * files into a temporary tree, discovers it as the only root with a pinned "today", and builds the
 * dialog each pass with motion off. The tests check which button takes focus, that Enter queues
 * only tasks finished more than 30 days ago, and that Escape queues nothing. They also cover the
 * per-task archive command's refusals, reference pictures at two scales, and opening the prompt
 * with no project.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "driver.h"
#include "reference_image.h"
#include "renderer/surface.h"
#include "ui/button.h"
#include "varnel/app/app.h"
#include "varnel/driver_render.h"
#include "varnel/store/connections.h"
#include "varnel/store/dates.h"
#include "varnel/store_fixture.h"
#include "varnel/views/palettes/archive_dialog.h"
#include "varnel/zone_fixture.h"

namespace varnel {
namespace {

using varnel_test::task_text;
using varnel_test::Temp_Tree;

TEST(ArchiveDialogTexts, CountsAndDestination) {
  struct Case {
    int64_t n, s;
    const char *moves, *stays;
    bool git;
  };
  // `n` counts tasks that move and `s` tasks that stay. The git note appears only when something
  // moves, and the "stays" text is empty when `s` is 0.
  const Case cases[] = {
      {0, 0, "No done or canceled task finished more than 30 days ago can move to docs/tasks/archive/.", "", false},
      {1, 1, "1 done or canceled task finished more than 30 days ago moves to docs/tasks/archive/.",
       "1 stays because an open task waits on or links to it.", true},
      {3, 2, "3 done or canceled tasks finished more than 30 days ago move to docs/tasks/archive/.",
       "2 stay because an open task waits on or links to them.", true},
  };
  for (const Case& c : cases) {
    Archive_Dialog_Texts t = archive_dialog_texts("app", "", c.n, c.s);
    EXPECT_EQ(t.title, "Archive closed tasks in app");
    EXPECT_EQ(t.moves, c.moves);
    EXPECT_EQ(t.stays, c.stays);
    EXPECT_EQ(!t.git.empty(), c.git);
  }
  // The second argument replaces the default "docs/tasks" folder in the destination.
  EXPECT_NE(archive_dialog_texts("app", "tasks", 1, 0).moves.find("to tasks/archive/."), std::string::npos);
  EXPECT_EQ(archive_button_label(4), "Archive 4 closed over 30 days\u2026");
}

struct Archive_Dialog_Test : ::testing::Test {
  Temp_Tree tree;
  // Pinning the date keeps the 30-day cutoff fixed, so the finished dates written by the tests
  // move or stay deterministically.
  varnel_test::Pinned_Today today{"2026-03-01"};
  App_State state;
  ui_test::Driver d;
  // With motion off, two passes are enough for focus and layout to settle.
  void SetUp() override { d.ctx.motion_mode = ui::Motion_Mode::Off; }
  // Must run after the task files are written, since discovery reads the tree once; it then
  // selects the only project.
  void load() {
    state.discovery_roots = {{tree.root(), false}};
    state.snapshot = discover_roots(state.discovery_roots, "");
    connections_build(state.connections, state.snapshot, state.discovery_roots);
    state.selected_project = 0;
  }
  void pass() {
    d.pass([&](ui::Element*) { build_archive_dialog(&d.ctx, state); });
  }
};

TEST_F(Archive_Dialog_Test, FocusesArchiveAndQueuesTheMovingTasks) {
  // 2026-01-29 is 31 days before today and moves; 2026-01-30 (30 days) stays.
  tree.write("app/docs/tasks/0001-a.md", task_text("\"id\": 1, \"status\": \"done\", \"finished\": \"2026-01-29\""));
  tree.write("app/docs/tasks/0002-b.md", task_text("\"id\": 2, \"status\": \"done\", \"finished\": \"2026-01-30\""));
  tree.write("app/docs/tasks/0003-c.md", task_text("\"id\": 3, \"status\": \"ready\""));
  load();
  archive_prompt_open(state);
  ASSERT_TRUE(state.archive_prompt.open);
  pass();
  pass();
  int64_t confirm = d.id({"archive-tasks", "panel", "buttons", "confirm"});
  EXPECT_EQ(d.ctx.focused_id, confirm);
  EXPECT_NE(d.element({"archive-tasks", "panel", "git"}), nullptr);
  // Enter acts on the focused confirm button. Two passes later exactly one archive is queued,
  // naming only the 31-day-old task.
  d.key(ui::Key::Enter);
  pass();
  pass();
  ASSERT_EQ(state.archives.size(), 1u);
  EXPECT_NE(state.archives[0].find("0001-a.md"), std::string::npos);
  EXPECT_FALSE(state.archive_prompt.open);
}

TEST_F(Archive_Dialog_Test, NothingToMoveFocusesCancel) {
  // Finished 9 days before the pinned date, so nothing can move: confirm is disabled and cancel
  // takes focus.
  tree.write("app/docs/tasks/0001-a.md", task_text("\"id\": 1, \"status\": \"done\", \"finished\": \"2026-02-20\""));
  load();
  archive_prompt_open(state);
  pass();
  pass();
  EXPECT_EQ(d.ctx.focused_id, d.id({"archive-tasks", "panel", "buttons", "cancel"}));
  ui::Element* confirm = d.element({"archive-tasks", "panel", "buttons", "confirm"});
  ASSERT_NE(confirm, nullptr);
  EXPECT_TRUE(confirm->flags.has(ui::Element_Flag::Disabled));
  d.key(ui::Key::Escape);
  pass();
  pass();
  EXPECT_FALSE(state.archive_prompt.open);
  EXPECT_TRUE(state.archives.empty());
}

TEST_F(Archive_Dialog_Test, OpenTaskIsRefusedAndNothingQueued) {
  tree.write("app/docs/tasks/0001-a.md", task_text("\"id\": 1, \"status\": \"ready\""));
  tree.write("app/docs/tasks/notes.md", task_text("\"status\": \"ready\""));
  load();
  // The test does not assume an order for discovered tasks; it finds which index holds "notes.md".
  int64_t notes = state.snapshot.projects[0].tasks[0].name == "notes.md" ? 0 : 1;
  task_archive_command(state, 0, 1 - notes);
  // A task with an id is named by its id in the refusal, and one without, like notes.md, by its
  // file name.
  EXPECT_EQ(state.status_message.rfind("Can't archive 1: ", 0), 0u) << state.status_message;
  task_archive_command(state, 0, notes);
  EXPECT_EQ(state.status_message.rfind("Can't archive notes.md: ", 0), 0u) << state.status_message;
  EXPECT_TRUE(state.archives.empty());
  // An out-of-range task index and a negative project index must both be ignored without queuing
  // anything.
  task_archive_command(state, 0, 9);  // no such task: nothing
  task_archive_command(state, -1, 0);
  EXPECT_TRUE(state.archives.empty());
}

using varnel_test::render;

TEST_F(Archive_Dialog_Test, LooksAsReviewed) {
  ASSERT_TRUE(d.fonts);
  tree.write("app/docs/tasks/0001-a.md", task_text("\"id\": 1, \"status\": \"done\", \"finished\": \"2026-01-02\""));
  tree.write("app/docs/tasks/0002-b.md", task_text("\"id\": 2, \"status\": \"done\", \"finished\": \"2026-01-03\""));
  tree.write("app/docs/tasks/0003-c.md",
             task_text("\"id\": 3, \"status\": \"canceled\", \"finished\": \"2026-01-04\""));
  // Task 3 is canceled but the open task 4 is blocked by it, so the picture shows two tasks moving
  // and one staying.
  tree.write("app/docs/tasks/0004-d.md", task_text("\"id\": 4, \"status\": \"ready\", \"blocked_by\": [3]"));
  load();
  state.snapshot.projects[0].name = "web-app";
  // The prompt is opened directly with a matching project name, bypassing `archive_prompt_open`.
  state.archive_prompt.project = "web-app";
  state.archive_prompt.open = true;
  pass();
  pass();
  for (float scale : {1.0f, 2.0f})
    reference_image::expect_matches(*render(d, scale),
                                    "reference/archive-dialog@" + std::to_string(int(scale)) + "x.png");
}

TEST(ArchivePrompt, WithoutAProjectOnlySaysSo) {
  // A default state has no selected project, so opening only sets the status message and the
  // prompt stays closed.
  App_State state;
  archive_prompt_open(state);
  EXPECT_FALSE(state.archive_prompt.open);
  EXPECT_EQ(state.status_message, "No project selected");
}

}  // namespace
}  // namespace varnel
