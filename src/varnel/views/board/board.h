#pragma once
// The board's model: its columns (by status, or by readiness for open tasks),
// the keyboard focus steps between cards, the move of a card into a column
// as queued task edits, the column width, the drop target of a drag, and the
// folding of columns. Nothing here builds elements.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/types.h"
#include "varnel/models/list_order.h"
#include "varnel/store/task.h"

namespace varnel {

struct App_State;
enum class Board_Group : uint8_t;
enum class Board_Width : uint8_t;

enum class Readiness : uint8_t { Running = 0, Can_Start = 1, Decide = 2, Blocked = 3 };

struct Readiness_Info {
  std::string_view key, label;
  Status_Tone tone;
};
inline constexpr Readiness_Info readiness_info[] = {
    {"readiness-running", "Running", Status_Tone::In_Progress},
    {"readiness-can-start", "Can start", Status_Tone::Ready},
    {"readiness-decide", "Needs a decision", Status_Tone::Proposed},
    {"readiness-blocked", "Blocked", Status_Tone::Other},
};

struct Board_Column {
  std::string_view status;     // a status word (may be empty) or a readiness key; lives as long as the snapshot
  std::vector<int64_t> tasks;  // indexes into the project's tasks, top to bottom
  bool collapsed = false;
  bool readiness_column = false;
  Readiness readiness = Readiness::Running;
};

inline bool status_is_open(std::string_view status) { return !status_closed(status); }

// The status columns of a project under its view; `collapsed` holds the keys
// of the folded columns.
std::vector<Board_Column> board_columns(const Project& project, std::span<const std::string> collapsed,
                                        const Task_View& view);
// The board's columns for the selected project under the board's grouping.
std::vector<Board_Column> board_readiness_columns(const App_State& app, const Project& project);

// ---- focus
inline constexpr int64_t board_focus_up = 1, board_focus_down = 2, board_focus_left = 3, board_focus_right = 4;
inline constexpr int64_t board_move_up = 5, board_move_down = 6, board_move_left = 7, board_move_right = 8;
inline constexpr int64_t board_drag_moved = 9, board_drag_dropped = 10;
inline constexpr int64_t board_focus_first = 11, board_focus_last = 12;

struct Board_Place {
  int64_t column = 0;
  int64_t row = 0;
  bool operator==(const Board_Place&) const = default;
};
// One focus step; `archive_column` is the column whose archive button sits
// just past its cards, or -1.
Board_Place board_focus_step(std::span<const Board_Column> columns, Board_Place from, int64_t direction,
                             int64_t archive_column = -1);

// Where the focus goes when the card at `from` leaves its column for column
// `to` and the move itself places no focus: the card that takes its row, or
// the column's new last card; when the column is left empty, the first card
// of the first unfolded column that holds cards afterwards. The place is
// one in the columns after the move (a column that only this card's status
// made goes away).
Board_Place board_focus_after_leaving(const Project& project, std::span<const Board_Column> columns, Board_Place from,
                                      int64_t to);

// ---- moves
// Queues the edits that put `task` at place `index` of column `column`, or
// sets the status message that refuses it. Touches only the edit queue, the
// status message, the board's focus and the cancel prompt.
void board_move(App_State& app, const Project& project, std::span<const Board_Column> columns, int64_t task,
                int64_t column, int64_t index);
// Empty under Board order, else "Sorted by id: choose Board order to reorder".
std::string board_sorted_message(Task_Sort sort);

// ---- width
inline constexpr int64_t board_strip_width = 40;
inline constexpr int64_t board_width_min = 176;
// Fit: the open columns share the viewport; `folds` is the sum of fold values.
int64_t board_fit_width(int64_t viewport_width, int64_t padding, int64_t gap, int64_t columns, double folds);
int64_t board_column_width(Board_Width width, int64_t fit);

// ---- drop target
struct Board_Drop_Column {
  int64_t left = 0, right = 0;  // horizontal range, right exclusive
  bool collapsed = false;
  int64_t task_count = 0;
  std::vector<ui::Rect> cards;  // the cards other than the dragged one
};
struct Board_Drop {
  int64_t column = -1;
  int64_t index = 0;
  bool operator==(const Board_Drop&) const = default;
};
Board_Drop board_drop_target(std::span<const Board_Drop_Column> columns, ui::Point point);

// ---- folding
// Adds or removes the key in the project's collapsed list.
void board_column_collapse(App_State& app, const Project& project, std::string_view key, bool collapsed);
// The same for the selected project; focuses the column, saves the settings.
void board_column_set_collapsed(App_State& app, std::string_view key, bool collapsed);

}  // namespace varnel
