#pragma once
// The project picker: every discovered project in a palette, recently used
// ones first, narrowed by typing its name.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quick_open/quick_open.h"
#include "ui/context.h"
#include "varnel/app/picker_state.h"
#include "varnel/store/task.h"

namespace varnel {

struct App_State;

// The projects to show for a query, in order: recent ones, then those with
// open tasks, then the rest; a query keeps prefix, then substring, then
// letters-in-order matches.
std::vector<int64_t> picker_rows(const App_State& state, std::string_view query);

// "%d running · %d open", "%d open" or empty.
std::string picker_detail(const Project& project);

void project_picker_open(App_State& state);
void project_picker_close(App_State& state);

// Built every pass; shows while the picker is open.
void build_project_picker(ui::Context* ctx, App_State& state);

}  // namespace varnel
