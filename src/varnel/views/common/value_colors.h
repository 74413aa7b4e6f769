#pragma once
// Free-form header values (a task's area, its hardness) painted as plain
// text, as text in a colour of their own, or as coloured pills. A value's
// colour comes from its text alone, so the same area looks the same on every
// row, card and view, and is made readable on the background it sits on.

#include <cstdint>
#include <span>
#include <string_view>

#include "ui/context.h"
#include "ui/paint.h"

namespace varnel {

// The hue in degrees [0, 360) a value's text hashes to, before any pull
// toward the base hue.
double value_hue(std::string_view value);
// The hue pulled halfway toward the base hue, by at most 60 degrees; a
// negative base hue pulls nothing.
double value_hue_pulled(double hue, double base_hue);
// The opaque colour of a value on a background, in the paint state's base hue.
ui::Color value_color(std::string_view value, ui::Color background);

// Paints one value from x, never past right, in the paint state's mode;
// returns the width used.
int64_t value_paint(const ui::Painter& painter, ui::Context* ctx, ui::Text_Font font, std::string_view value,
                    int64_t x, int64_t right, int64_t y, ui::Color text, ui::Color background);
// Paints the non-empty values in a row: one joined text when colours are
// off, else each value with the separator (or a gap between pills).
void values_paint(const ui::Painter& painter, ui::Context* ctx, ui::Text_Font font,
                  std::span<const std::string_view> values, int64_t x, int64_t right, int64_t y, ui::Color text,
                  ui::Color background, std::string_view separator);

}  // namespace varnel
