/*
 * Tests handoff_copy, which turns task indices in the selected project into clipboard text in one
 * of four modes and sets a status message. The fixture writes a plain task with a body, a goal
 * with a child step, and a task numbered 12345 into a temporary tree. It discovers that tree into
 * the snapshot and points the ui context at a fake clipboard whose text starts as "untouched".
 * Each test passes indices into projects[0].tasks, then checks the return value, the clipboard
 * text and the status message.
 */
#include <gtest/gtest.h>

#include "varnel/app/handoff_copy.h"
#include "varnel/clipboard_fixture.h"
#include "varnel/graph_fixture.h"

namespace varnel {
namespace {

using varnel_test::Fake_Clipboard;
using varnel_test::fake_set;
using varnel_test::task_md;
using varnel_test::Temp_Tree;

class Handoff_Copy : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing blank line of this body is checked later: it must survive in task.text and sit
    // directly before the next header in Full_Tasks output.
    tree.write("web/docs/tasks/0007-fix.md", task_md(7, "ready", R"("title": "Fix login")", "Body.\n\n"));
    tree.write("web/docs/tasks/0010-goal.md", task_md(10, "ready", R"("title": "Launch")"));
    tree.write("web/docs/tasks/0010-goal/0011-step.md", task_md(11, "ready", R"("title": "Step")"));
    // A five-digit number shows that numbers are not cut to four digits in start commands.
    tree.write("web/docs/tasks/12345-big.md", task_md(12345, "ready", R"("title": "Big")"));
    state.discovery_roots = {{tree.root(), false}};
    state.snapshot = discover_roots(state.discovery_roots, "");
    // handoff_copy reads tasks from this project; NothingToCopy sets it out of range.
    state.selected_project = 0;
    ctx.clipboard_user_data = &clipboard;
    ctx.clipboard_set = fake_set;
  }

  // Looks tasks up by file name because discovery order is not fixed; a missing name adds a
  // non-fatal failure and returns -1, so the test continues.
  int64_t index(const std::string& file) const {
    const auto& tasks = state.snapshot.projects[0].tasks;
    for (size_t i = 0; i < tasks.size(); ++i)
      if (tasks[i].name == file) return int64_t(i);
    ADD_FAILURE() << file;
    return -1;
  }

  bool copy(std::vector<int64_t> indices, Handoff_Mode mode) { return handoff_copy(state, &ctx, indices, mode); }

  Temp_Tree tree;
  Store_State state;
  ui::Context ctx;
  Fake_Clipboard clipboard;
};

TEST_F(Handoff_Copy, OneTask) {
  const int64_t fix = index("0007-fix.md");
  const Task& task = state.snapshot.projects[0].tasks[size_t(fix)];
  struct Case {
    Handoff_Mode mode;
    std::string clipboard;
    std::string status;
  };
  // With one task, Labels and Full_Tasks clear the status to empty, while start commands and
  // prompts report what was copied.
  const Case cases[] = {
      {Handoff_Mode::Labels, "0007 \u2014 Fix login", ""},
      {Handoff_Mode::Full_Tasks, task.text, ""},
      {Handoff_Mode::Start_Commands, "/varnel-start web 0007", "Copied /varnel-start web 0007"},
      {Handoff_Mode::Prompt, "Run /varnel-start for this task:\n\n- 0007 \u2014 Fix login (web/docs/tasks/0007-fix.md)",
       "Copied prompt for 7"},
  };
  // Resetting the status before each case proves that every mode writes its own status, even an
  // empty one.
  for (const Case& c : cases) {
    state.status_message = "before";
    EXPECT_TRUE(copy({fix}, c.mode));
    EXPECT_EQ(clipboard.text, c.clipboard) << int(c.mode);
    EXPECT_EQ(state.status_message, c.status) << int(c.mode);
  }
  EXPECT_TRUE(task.text.ends_with("Body.\n\n"));
}

TEST_F(Handoff_Copy, SeveralTasks) {
  const std::vector<int64_t> two = {index("0007-fix.md"), index("12345-big.md")};
  struct Case { Handoff_Mode mode; const char* status; };
  const Case cases[] = {
      {Handoff_Mode::Labels, "Copied 2 tasks"},
      {Handoff_Mode::Start_Commands, "Copied 2 start commands"},
      {Handoff_Mode::Full_Tasks, "Copied 2 full tasks"},
      {Handoff_Mode::Prompt, "Copied prompt for 2 tasks"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(copy(two, c.mode));
    EXPECT_EQ(state.status_message, c.status);
  }
  // Start commands are joined by newlines, with none after the last.
  copy(two, Handoff_Mode::Start_Commands);
  EXPECT_EQ(clipboard.text, "/varnel-start web 0007\n/varnel-start web 12345");
  copy(two, Handoff_Mode::Full_Tasks);
  // Full_Tasks puts a "==> path <==" header before each task's text, and the front matter follows
  // the header.
  EXPECT_TRUE(clipboard.text.starts_with("==> web/docs/tasks/0007-fix.md <==\n---\n"));
  EXPECT_NE(clipboard.text.find("Body.\n\n==> web/docs/tasks/12345-big.md <==\n"), std::string::npos);
  // Indices that name no task are skipped: nothing is left, the count is 0.
  EXPECT_TRUE(copy({99, 100}, Handoff_Mode::Labels));
  EXPECT_EQ(clipboard.text, "");
  EXPECT_EQ(state.status_message, "Copied 0 tasks");
}

TEST_F(Handoff_Copy, GoalsAreNotStarted) {
  const int64_t goal = index("0010-goal.md");
  // Goals are refused in both modes, and the clipboard is not written.
  for (Handoff_Mode mode : {Handoff_Mode::Start_Commands, Handoff_Mode::Prompt}) {
    EXPECT_FALSE(copy({goal}, mode));
    EXPECT_EQ(state.status_message, "A goal isn't started: open it to start its tasks");
    EXPECT_EQ(clipboard.text, "untouched");
  }
  EXPECT_TRUE(copy({goal}, Handoff_Mode::Labels));
  EXPECT_EQ(clipboard.text, "0010 \u2014 Launch");
  // With a goal and its step together, the goal is dropped and the prompt uses the singular
  // wording for the one task left.
  EXPECT_TRUE(copy({goal, index("0011-step.md")}, Handoff_Mode::Prompt));
  EXPECT_EQ(clipboard.text,
            "Run /varnel-start for this task:\n\n- 0011 \u2014 Step (web/docs/tasks/0010-goal/0011-step.md)");
  EXPECT_EQ(state.status_message, "Copied prompt for 11");
}

TEST_F(Handoff_Copy, NothingToCopy) {
  EXPECT_FALSE(copy({}, Handoff_Mode::Labels));
  EXPECT_EQ(state.status_message, "No task selected");
  state.selected_project = 5;
  state.status_message.clear();
  // An out-of-range project counts as no selection, even with an index given.
  EXPECT_FALSE(copy({0}, Handoff_Mode::Labels));
  EXPECT_EQ(state.status_message, "No task selected");
  state.selected_project = 0;
  // One index naming no task: no effect at all.
  state.status_message = "kept";
  EXPECT_FALSE(copy({42}, Handoff_Mode::Prompt));
  EXPECT_EQ(state.status_message, "kept");
  // calls counts writes to the fake, so zero means the clipboard was never asked.
  EXPECT_EQ(clipboard.calls, 0);
}

TEST_F(Handoff_Copy, WithoutOrWithAFailingClipboard) {
  const int64_t fix = index("0007-fix.md");
  // With no clipboard callback, the copy fails quietly and the old status stays.
  ctx.clipboard_set = nullptr;
  state.status_message = "kept";
  for (Handoff_Mode mode : {Handoff_Mode::Labels, Handoff_Mode::Prompt}) {
    EXPECT_FALSE(copy({fix}, mode));
    EXPECT_EQ(state.status_message, "kept");
  }
  ctx.clipboard_set = fake_set;
  // A callback that refuses the text gives a failure message, and the clipboard keeps its old
  // text.
  clipboard.accepts = false;
  for (Handoff_Mode mode : {Handoff_Mode::Labels, Handoff_Mode::Start_Commands}) {
    EXPECT_FALSE(copy({fix}, mode));
    EXPECT_EQ(state.status_message, "Could not copy to the clipboard");
  }
  EXPECT_EQ(clipboard.text, "untouched");
}

}  // namespace
}  // namespace varnel
