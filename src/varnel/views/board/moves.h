#pragma once
// The move animation of rows and cards: noticing the changed tasks between
// two snapshots, registering the elements that take part in a build, and
// painting the running moves. The record it keeps lives in moves_state.h.

#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/types.h"
#include "varnel/app/moves_state.h"

namespace varnel {

// ---- registration during a build
// Makes the scene element under `parent` and begins the build's lists.
ui::Element* moves_build_begin(App_State& app, ui::Element* parent);
// Registers an element whose own paint draws it (row, card, header, panel);
// call after its maker has set its paint procedure.
void moves_track(App_State& app, ui::Element* element, std::string_view key, bool surface);
void moves_track_subtree(App_State& app, ui::Element* element, std::string_view key);
// A folded board column's strip, the landing place of ghosts of its status.
void moves_strip(App_State& app, std::string_view status, ui::Element* strip);
// After the view is built, before the overlays: rows of tasks that lost their element.
void moves_build_ghosts(App_State& app, ui::Element* scene);

// ---- painting
void moves_start(ui::Element* scene, const ui::Painter& painter);
void moves_row_paint(ui::Element* scene, const ui::Painter& painter);
void moves_card_paint(ui::Element* element, const ui::Painter& painter);
// Where a tracked element is being painted now.
ui::Rect moves_current_rect(ui::Element* element);
void moves_place_record(Moves& moves, uint64_t key, ui::Rect rect);

}  // namespace varnel
