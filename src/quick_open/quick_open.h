#pragma once
// A keyboard-first palette: a query field over a list of rows, optionally
// grouped, that the caller computes from the query every frame. The caller
// owns the State, the palette hands back the row the user chose. Also the
// rank of a name for a query and the two ways of cutting a text to a width.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "ui/context.h"
#include "ui/theme.h"

namespace quick_open {

struct State {
  bool open = false;
  std::string query;
  int64_t selection = 0;  // the highlighted row
  bool reveal = false;    // scroll the highlighted row into view at the next build
  int64_t caret[2] = {0, 0};  // caret and selection end for the query field
  bool caret_pending = false;
  int64_t pending_step = 0;  // a step queued between builds; 0: none
};

struct Row {
  std::string_view title;
  std::string_view detail;
  std::string_view note;
  std::string_view key;    // the element key suffix; the title when empty
  std::string_view group;  // a group header before the row when not empty
  bool dimmed = false;
  bool current = false;
  bool disabled = false;
  bool keep_open = false;
};

struct Options {
  std::string_view key;
  std::string_view name;
  std::string_view placeholder;
  std::string_view empty_text;
  int64_t width = 0;  // 560 when 0 or less
  int64_t page = 0;   // 10 when 0 or less
  void* user = nullptr;
  void (*header)(ui::Element* parent, void* user) = nullptr;
  void (*context_menu)(int64_t row, ui::Point point, void* user) = nullptr;
  std::string (*detail_paint)(ui::Context* ctx, std::string_view detail, int64_t width) = nullptr;
  bool notes_in_value = false;
  void (*on_tab)(bool backward, void* user) = nullptr;
};

// Step codes the query field reports; Up and Down report -1 and +1.
inline constexpr int64_t step_tab = int64_t(1) << 26;
inline constexpr int64_t step_page = int64_t(1) << 28;
inline constexpr int64_t step_escape = int64_t(1) << 30;

// Empties the query, shows the palette with `selection` highlighted and
// asks for a reveal.
void open(State& state, int64_t selection);
// Replaces the query and selects all of it.
void set_query(State& state, std::string_view text);
void destroy(State& state);

// Applies one step code (and a query edit of this frame) to the highlight
// over `row_count` rows: ±1 wraps, larger steps clamp, Escape closes, Tab
// goes to `on_tab` when there is one. Returns true when `on_tab` was asked.
struct Step_Result {
  bool tab = false;
  bool backward = false;
};
Step_Result apply_step(State& state, int64_t code, bool query_edited, int64_t row_count, int64_t page,
                       bool has_on_tab);

// Builds the palette for this pass: a dialog hanging under the title strip
// with the query field, the caller's header and the rows (whose texts must
// live through the pass). Returns the index of the row chosen by Enter or a
// click, or -1. At most min(max(visible_rows, 1), page) rows show at once.
int64_t build(ui::Context* ctx, State& state, const Options& options, std::span<const Row> rows,
              int64_t visible_rows);

// 0 prefix, 1 substring, 2 letters in order, -1 no match.
int64_t rank(std::string_view text, std::string_view query);

// A width measure for the cutting procedures.
using Measure = std::function<int64_t(std::string_view)>;
std::string truncate_end(const Measure& measure, std::string_view text, int64_t width);
std::string truncate_start(const Measure& measure, std::string_view text, int64_t width);
std::string truncate_end(ui::Context* ctx, ui::Text_Style style, std::string_view text, int64_t width);
std::string truncate_start(ui::Context* ctx, ui::Text_Style style, std::string_view text, int64_t width);

}  // namespace quick_open
