#pragma once
// One frame's build passes with the apply loop: a build records requests in
// App_State and never acts; after each pass the loop carries them out in a
// fixed order (task edits, archives, tasks folder, root removal, menu
// commands) and rebuilds with no input while the pass reported events or
// asked for a rebuild, at most eight times. The task edits are written by the
// store's writer threads; the frame reloads once they are done, and
// archives, the tasks folder and the roots wait while they are written.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ui/context.h"
#include "ui/input.h"
#include "ui/shortcut.h"

namespace varnel {

struct App_State;

// The main window's build: returns the reader pane's scroll view, or null.
using Build_Ui = ui::Element* (*)(ui::Context* ctx, App_State& state, int64_t strip);

// One row of the shortcut table, indexed by its id; a row without an action
// only documents keys handled elsewhere.
struct Shortcut_Row {
  std::string_view keys;
  bool (*action)(ui::Context* ctx, App_State& state) = nullptr;
};

// The tables the loop runs: the shortcut table with its chord parser and the
// menu command runner. Null members do nothing.
struct Shell_Tables {
  std::span<const Shortcut_Row> shortcuts;
  std::vector<ui::Key_Chord> (*chords)(std::string_view keys) = nullptr;
  void (*menu_command_run)(ui::Context* ctx, App_State& state) = nullptr;
};

inline constexpr int apply_iterations_max = 8;
inline constexpr float input_pass_step = 1.0f / 60.0f;

// The action of every bound shortcut: runs its row's action.
bool shortcut_dispatch(ui::Context* ctx, ui::Element* element, void* target);

// `viewport` in window pixels; `strip` is the title strip's height in UI
// units. Returns what the last build returned.
ui::Element* build_and_apply(ui::Context* ctx, App_State& state, ui::Rect viewport,
                             std::span<const ui::Input_Event> input, int64_t strip, Build_Ui build);

// For a window that closes: waits for the edits being written, then writes
// those queued behind them. Their failures go to standard error, no status
// line being left to show them.
void edits_settle(App_State& state);

}  // namespace varnel
