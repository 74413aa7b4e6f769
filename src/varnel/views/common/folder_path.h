#pragma once
// The one-line folder path element of the welcome page and the settings:
// the path, shortened in the middle when it does not fit its width.

#include <cstdint>
#include <string_view>

#include "ui/context.h"
#include "ui/element.h"

namespace varnel {

// One line showing a folder path, shortened in the middle when it does not fit.
ui::Element* folder_path_make(ui::Element* parent, std::string_view key, std::string_view path);
// The text shown in `width` pixels: the whole path, or its two ends around "…".
std::string_view folder_path_fit(ui::Context* ctx, std::string_view path, int64_t width);

}  // namespace varnel
