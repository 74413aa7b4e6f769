#pragma once
// The board's scene: the selected project's cards in a horizontal row of
// columns, with folding, keyboard focus and moves, card clicks and menus,
// dragging cards between columns, and panning the board with the middle
// button or with Space held.

#include <vector>

#include "ui/context.h"
#include "ui/input.h"

namespace varnel {

struct App_State;

// Builds the scene under `parent` and acts on the events its elements
// reported in the previous pass.
void build_board(ui::Element* parent, App_State& app);

// Runs over the queued input before the UI dispatches it: takes what pans
// the board and returns the rest, in order.
std::vector<ui::Input_Event> board_pan_route(ui::Context* ctx, App_State& app, std::vector<ui::Input_Event> events);

}  // namespace varnel
