#pragma once
// Pick for me: a random task of the selected project that can start now,
// other than the selected one, selected, shown and copied as a label.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/context.h"
#include "varnel/app/pick_state.h"
#include "varnel/app/project_memory.h"

namespace varnel {

struct App_State;

// The operating system's random source (getrandom).
uint64_t random_system(void* user);
inline constexpr Random_Source random_system_source{random_system, nullptr};

// Uniform in [0, count) without favouring any value; 0 for a count of 1 or less.
int64_t pick_index(const Random_Source& random, int64_t count);

// The selected project's startable tasks in task order: no load error, in
// the current goal when there is one, passing the project's filter; the
// first `most` of them.
std::vector<int64_t> pick_startable(const App_State& state, size_t most = SIZE_MAX);
// Whether a pick could land on a task other than the selected one.
bool pick_possible(const App_State& state);
// False when nothing other than the selected task could be picked.
bool pick_for_me(ui::Context* ctx, App_State& state);


}  // namespace varnel
