#pragma once
// The prompt that asks why a task is cancelled. Every way of moving a task
// to "canceled" opens it instead of queueing the edit; a confirmed,
// non-blank reason queues one edit with the status and the reason.

#include <cstdint>
#include <string>

#include "ui/context.h"
#include "varnel/app/cancel_prompt_state.h"

namespace varnel {

struct App_State;

// Opens the prompt for a task of the selected project, replacing one that
// is open, with an empty reason.
void cancel_prompt_open(App_State& state, int64_t task);
void cancel_prompt_close(App_State& state);
// Built among the overlays every pass; nothing while closed.
void cancel_prompt_make(ui::Context* ctx, App_State& state);

}  // namespace varnel
