#pragma once
// The board's open card: opening a task as a card, closing it, the overlay
// that shows it, and putting the board's keyboard focus on the selected task.

#include <string_view>
#include <vector>

#include "ui/context.h"

namespace varnel {

struct App_State;
struct Task;

void board_card_open(App_State& state, std::string_view path);
// Focuses the selected task's card when it is open and in an unfolded
// column, else the first card of the first unfolded column with cards.
void board_focus_sync(App_State& state);
// The task of the selected project whose card is open; null when none.
const Task* board_open_task(const App_State& state);
// Every Value_Changed event of the element not yet taken, in order; each is
// marked taken.
std::vector<ui::Frame_Event> board_card_events(ui::Context* ctx, int64_t id);
// The card overlay, among the main window's overlays.
void build_board_card(ui::Context* ctx, App_State& state);

}  // namespace varnel
