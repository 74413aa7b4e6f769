#pragma once
// The move animation's view of task rows: the rows it makes for tasks that
// lost their element (ghosts), whether a row is a closed card that flies on
// a shadowed surface, and the dimming of the card lifted by a board drag.

#include <cstdint>

#include "ui/element.h"

namespace varnel {

struct App_State;

// A row of the selected project's task `task` made under `parent`, keyed
// "task-" + its path, not selected, as a card when `card` is set.
ui::Element* moves_ghost_make(ui::Element* parent, App_State& app, int64_t task, bool card, int64_t now_ns);
// The row is a task row of a closed task: any such row flies on a card surface.
bool moves_row_closed(const ui::Element* row);
// Dims or undims the row the board drags.
void moves_lifted_dim(ui::Element* row, bool dimmed);

}  // namespace varnel
