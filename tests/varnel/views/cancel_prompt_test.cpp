/*
 * Drives the cancel-task prompt through the test UI driver and checks what it writes to the app
 * state, then checks the copy and reveal file actions. The prompt tests share a fixture holding a
 * two-task project and build the prompt on each frame through pass(). They feed text, keys and
 * clicks between passes. A submitted cancel appears as one entry in state.edits, and the prompt's
 * open flag, label and reason persist in state between frames. The file-action tests plug a fake
 * clipboard or reveal callback into the context or state and read back the status message.
 */
#include <gtest/gtest.h>

#include "driver.h"
#include "varnel/app/app.h"
#include "varnel/app/file_actions.h"
#include "varnel/clipboard_fixture.h"
#include "varnel/task_list_fixture.h"
#include "varnel/views/palettes/cancel_prompt.h"

namespace varnel {
namespace {

using varnel_test::App_Fixture;
using varnel_test::project_from;

struct Cancel_Prompt_Test : App_Fixture {
  ui_test::Driver d;
  void SetUp() override {
    // Motion is off so opening and closing happen without animation frames between passes.
    d.ctx.motion_mode = ui::Motion_Mode::Off;
    // Task 1 sits at index 0 and task 2 at index 1. cancel_prompt_open takes the index, so index 1
    // maps to the 0002 task file.
    use({project_from("app", {{.id = 1, .title = "First"}, {.id = 2, .title = "Second"}})}, 0);
  }
  void pass() {
    d.pass([&](ui::Element*) { cancel_prompt_make(&d.ctx, state); });
  }
  int64_t field() const { return d.id({"cancel-task", "panel", "reason"}); }
  // Two passes come before the text so the prompt exists and its reason field holds focus. Two
  // come after Enter so the submit is handled and the closed state is built.
  void type_and_submit(std::string_view text) {
    pass();
    pass();
    d.text(text);
    pass();
    d.key(ui::Key::Enter);
    pass();
    pass();
  }
};

TEST_F(Cancel_Prompt_Test, ReasonIsTrimmedOfUnicodeBlanks) {
  cancel_prompt_open(state, 1);
  // Ideographic space U+3000 and no-break space U+00A0 count as blanks, so only "obsolete"
  // survives trimming.
  type_and_submit("\u3000 obsolete\u00a0 ");
  ASSERT_EQ(state.edits.size(), 1u);
  EXPECT_EQ(state.edits[0].path, "/w/0002-task.md");
  EXPECT_EQ(state.edits[0].status, "canceled");
  EXPECT_EQ(state.edits[0].reason, "obsolete");
  EXPECT_FALSE(state.cancel_prompt.open);
}

TEST_F(Cancel_Prompt_Test, BlankReasonIsRefusedAndTheFieldKeepsFocus) {
  cancel_prompt_open(state, 0);
  // A reason made only of such blanks trims to empty. Neither Enter nor the confirm button below
  // may write an edit or close the prompt.
  type_and_submit(" \u00a0\u3000");
  ui::Element* confirm = d.element({"cancel-task", "panel", "buttons", "confirm"});
  ASSERT_NE(confirm, nullptr);
  // Clicks the centre of the button, computed from its laid-out bounds.
  d.click((confirm->bounds.l + confirm->bounds.r) / 2, (confirm->bounds.t + confirm->bounds.b) / 2);
  pass();
  pass();
  EXPECT_TRUE(state.edits.empty());
  EXPECT_TRUE(state.cancel_prompt.open);
  EXPECT_EQ(d.ctx.focused_id, field());
}

TEST_F(Cancel_Prompt_Test, EscapeWritesNothingAndTheNextOpenIsEmpty) {
  cancel_prompt_open(state, 0);
  pass();
  pass();
  d.text("half a thought");
  pass();
  d.key(ui::Key::Escape);
  pass();
  pass();
  EXPECT_FALSE(state.cancel_prompt.open);
  EXPECT_TRUE(state.edits.empty());
  // Reopening after Escape must not bring back the typed text.
  cancel_prompt_open(state, 0);
  EXPECT_TRUE(state.cancel_prompt.reason.empty());
}

TEST_F(Cancel_Prompt_Test, ReopeningForAnotherTaskCancelsOnlyThatOne) {
  cancel_prompt_open(state, 0);
  pass();
  pass();
  d.text("first reason");
  pass();
  // Opening for index 1 while the prompt is still open for index 0 replaces the label and drops
  // the half-typed reason.
  cancel_prompt_open(state, 1);
  pass();
  EXPECT_EQ(state.cancel_prompt.label, "0002 \u2014 Second");
  EXPECT_TRUE(state.cancel_prompt.reason.empty());
  d.text("dup");
  pass();
  d.key(ui::Key::Enter);
  pass();
  pass();
  ASSERT_EQ(state.edits.size(), 1u);
  EXPECT_EQ(state.edits[0].path, "/w/0002-task.md");
  EXPECT_EQ(state.edits[0].reason, "dup");
}

TEST_F(Cancel_Prompt_Test, KeepTaskClosesWithoutAnEdit) {
  cancel_prompt_open(state, 0);
  pass();
  pass();
  ui::Element* keep = d.element({"cancel-task", "panel", "buttons", "keep"});
  ASSERT_NE(keep, nullptr);
  d.click((keep->bounds.l + keep->bounds.r) / 2, (keep->bounds.t + keep->bounds.b) / 2);
  pass();
  pass();
  EXPECT_FALSE(state.cancel_prompt.open);
  EXPECT_TRUE(state.edits.empty());
}

TEST(File_Actions, CopyPathReportsARefusingClipboard) {
  App_State state;
  ui_test::Driver d;
  varnel_test::Fake_Clipboard clipboard;
  d.ctx.clipboard_set = varnel_test::fake_set;
  d.ctx.clipboard_user_data = &clipboard;
  state.status_message = "old";
  // The path is normalized before it reaches the clipboard ("a/.." collapses), and a successful
  // copy clears the old status.
  copy_path(state, &d.ctx, "/w/a/../b.md");
  EXPECT_EQ(clipboard.text, "/w/b.md");
  EXPECT_EQ(state.status_message, "");
  // With accepts off the fake clipboard refuses the set, and copy_path reports that in the status
  // message.
  clipboard.accepts = false;
  copy_path(state, &d.ctx, "/w/c.md");
  EXPECT_EQ(state.status_message, "Could not copy to the clipboard");
}

// Stores the path it was given in the std::string behind user and reports success.
bool reveal_ok(void* user, std::string_view path) {
  *static_cast<std::string*>(user) = std::string(path);
  return true;
}
bool reveal_fails(void*, std::string_view) { return false; }

TEST(File_Actions, RevealReportsFailureWithTheAbsolutePath) {
  App_State state;
  std::string shown;
  state.reveal_user = &shown;
  // No reveal_path callback is set yet, and that is reported the same way as a failing callback,
  // naming the path.
  reveal_file(state, "/w/x.md");
  EXPECT_EQ(state.status_message, "Could not show /w/x.md");
  state.reveal_path = reveal_ok;
  // The "./" is removed before the callback sees the path.
  reveal_file(state, "/w/./x.md");
  EXPECT_EQ(shown, "/w/x.md");
  EXPECT_EQ(state.status_message, "");
  state.reveal_path = reveal_fails;
  reveal_file(state, "/w/y.md");
  EXPECT_EQ(state.status_message, "Could not show /w/y.md");
}

}  // namespace
}  // namespace varnel
