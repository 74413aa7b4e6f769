// The editing state as the toolkit core holds it: behind a text session's
// handle through the state's own operations, with the context's clipboard.
#include <gtest/gtest.h>

#include "text_edit/text_edit.h"
#include "ui/context.h"

namespace {

TEST(TextEditSession, HandleReachesTheStateThroughItsOps) {
  ui::Context ctx;
  std::string board = "KEEP";
  ctx.clipboard_user_data = &board;
  ctx.clipboard_set = [](void* u, std::string_view t) {
    *static_cast<std::string*>(u) = std::string(t);
    return true;
  };
  ctx.clipboard_get = [](void* u) { return *static_cast<std::string*>(u); };

  std::string value = "hello";
  auto session = std::make_unique<ui::Text_Session>();
  auto* state = new text_edit::State;
  session->edit.reset(state, &ui::text_edit_ops);
  text_edit::attach(state, &value);
  state->set_clipboard = ui::context_clipboard_set_proc;
  state->get_clipboard = ui::context_clipboard_get_proc;
  state->clipboard_user_data = &ctx;

  EXPECT_EQ(session->edit.selection(), (std::array<int64_t, 2>{5, 0}));
  text_edit::perform(state, text_edit::Edit_Command::Cut);
  EXPECT_EQ(board, "hello");
  text_edit::perform(state, text_edit::Edit_Command::Paste);
  text_edit::perform(state, text_edit::Edit_Command::Paste);
  EXPECT_EQ(value, "hellohello");
  text_edit::perform(state, text_edit::Edit_Command::Select_Left);
  EXPECT_EQ(session->edit.selection(), (std::array<int64_t, 2>{9, 10}));
  session->edit.collapse();
  EXPECT_EQ(session->edit.selection(), (std::array<int64_t, 2>{9, 9}));
  // Dropping the session frees the state with its undo records (the leak
  // checker of the sanitizer build watches this).
  session.reset();
}

}  // namespace
