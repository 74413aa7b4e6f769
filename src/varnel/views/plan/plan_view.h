#pragma once
// The plan view: the selected project's open tasks as dependency chains of
// step columns joined by edges, and a card of the loose tasks, on a map that
// scrolls; beside it a pane listing the picked tasks phase by phase with
// "Copy plan" and "Clear". A click picks a card with everything upstream of
// it, Ctrl-click adds or removes one card, "Plan all" picks a chain. The
// keyboard moves between cards; the focus rules are pure and tested alone.

#include <cstdint>
#include <span>

#include "ui/element.h"
#include "varnel/app/app.h"

namespace varnel {

// One card of the pass, in build order. A long plan leaves the cards away
// from the view unmade: their `element` is null, the rest as for a made one.
struct Plan_Anchor {
  ui::Element* element;
  int64_t task;
  int64_t chain;  // the loose card counts as the chain after the last
  int64_t step;   // within the chain; the column for loose cards
  int64_t mid;    // vertical centre of the last pass's bounds (an unmade card's worked out); 0 when none
};

// The card a keyboard move `d` leads to from card `from` (indexes into
// `anchors`): ±1 along the column and on to the nearest chain, ±2 to the
// nearest step, ±1000000 to the column's ends; `from` when it stays.
int64_t plan_focus_move(std::span<const Plan_Anchor> anchors, int64_t from, int64_t d);

// The Plan view under `parent`.
void build_plan(ui::Element* parent, App_State& app);

}  // namespace varnel
