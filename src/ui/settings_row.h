// Builders of the settings page: a row with a label cell of at least 104
// pixels and a controls cell, so the controls of consecutive rows line up;
// and the row that chooses the palette of one appearance.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "ui/box.h"
#include "ui/panel.h"
#include "ui/theme.h"

namespace ui {

inline constexpr int64_t settings_label_min_width = 104;

// Builds the row and returns its controls cell for the caller's controls.
Panel* settings_row_make(Element* parent, std::string_view key, std::string_view label);
// The label cell's paint: Body text in text_hi from the left edge, centred vertically.
void settings_row_label_paint(Box* box, const Painter& painter, Context* ctx);

// A low-contrast label and a select of the palettes of `appearance`: the
// built-in ones in table order (less `hidden_ids`; a custom palette of the
// same id lends its title), then the custom ones of that appearance. An id
// that matches no entry shows the first entry and stays as it is. True when
// the user picked an entry: `*palette_id` and `*choice` then hold it. Both
// must outlive the pass.
bool appearance_palette_select(Element* parent, std::string_view key, std::string_view label, std::string_view name,
                               System_Appearance appearance, std::string* palette_id, int64_t* choice,
                               std::span<const Theme_Entry> custom_palettes, std::span<const std::string_view> hidden_ids);

}  // namespace ui
