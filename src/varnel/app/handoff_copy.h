#pragma once
// Puts hand-off texts on the clipboard through the UI context. Kept apart
// from the task store so that the store itself needs no UI.

#include <cstdint>
#include <span>

#include "ui/context.h"
#include "varnel/store/handoff.h"
#include "varnel/store/store_state.h"

namespace varnel {

// Copies the selected project's tasks named by `indices` in the given mode
// and sets the status line; true when the clipboard took a text.
bool handoff_copy(Store_State& state, ui::Context* ctx, std::span<const int64_t> indices, Handoff_Mode mode);

}  // namespace varnel
