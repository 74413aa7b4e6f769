#pragma once
// The board's open card as the task list's commands reach it: opening a
// task as a card, closing it and putting the board's keyboard focus on the
// selected task. The board view owns what the card shows; these calls keep
// its record.

#include <string_view>

namespace varnel {

struct App_State;

void board_card_open(App_State& state, std::string_view path);
void board_close(App_State& state);
void board_focus_sync(App_State& state);

}  // namespace varnel
