#pragma once
// The filter row under the title strip in the List, Board and Plan views:
// the selected project's filter by area, tag, hardness and state, "Clear"
// while any is set, the sort with its direction and, on the board, the
// grouping. It edits only view settings.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/context.h"
#include "ui/paint.h"

namespace varnel {

struct App_State;

// Easy, medium, hard, then every other word bytewise.
bool hardness_less(std::string_view a, std::string_view b);
// The values one select offers for the selected project, "" first: those of
// its open tasks ("area", "tag" or "hardness") and the current value, sorted.
std::vector<std::string> filter_values(const App_State& state, std::string_view field, std::string_view current);

// Builds the row under `shell` at the opening level `t` (0..1).
ui::Element* filter_row_make(ui::Element* shell, App_State& state, float t);

// Places the children of a bar under the strip from left to right, 16
// pixels in from either side, at the top (plus 2) or 6 above the bottom.
void toolbar_row_arrange(ui::Element* e, bool bottom);

}  // namespace varnel
