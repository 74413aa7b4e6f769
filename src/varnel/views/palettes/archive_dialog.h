#pragma once
// The user's side of archiving: the single-task command with its refusal,
// the task list's link that opens the dialog, and the dialog that moves a
// project's closed tasks older than 30 days into the archive folder. Which
// tasks may move, and the move itself, belong to the task store.

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/context.h"
#include "varnel/app/archive_dialog_state.h"

namespace varnel {

struct App_State;

inline constexpr int64_t archive_age_days = 30;

// Archives one task, or says in the status line why it cannot.
void task_archive_command(App_State& state, int64_t project, int64_t task);

struct Archive_Dialog_Texts {
  std::string title, moves, stays, rules, git;  // stays and git may be empty
};
// The dialog's texts for n moving and s staying tasks.
Archive_Dialog_Texts archive_dialog_texts(std::string_view project, std::string_view tasks_folder, int64_t n,
                                          int64_t s);
// "Archive %d closed over %d days…"
std::string archive_button_label(int64_t count);

// The task list's link for `count` movable tasks; nothing for 0 or less.
// Activating it opens the dialog.
void archive_button_text(ui::Element* parent, App_State& state, int64_t count);

void archive_prompt_open(App_State& state);
void archive_prompt_close(App_State& state);
void build_archive_dialog(ui::Context* ctx, App_State& state);

}  // namespace varnel
