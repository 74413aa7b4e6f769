#include "varnel/board_card.h"

#include "varnel/app.h"

namespace varnel {

void board_card_open(App_State& state, std::string_view path) {
  state.board.open_path = std::string(path);
  state.rebuild = true;
}

void board_close(App_State& state) {
  if (state.board.open_path.empty()) return;
  state.board.open_path.clear();
  state.rebuild = true;
}

// The board's focus follows the selected task when its cards are built.
void board_focus_sync(App_State& state) { state.rebuild = true; }

}  // namespace varnel
