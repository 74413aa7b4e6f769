// The user's persisted preferences that the toolkit's callers keep for a
// window: the appearance choice and the normal placement of the window.
#pragma once

#include <cstdint>
#include <string>

#include "ui/theme.h"

namespace ui {

struct Appearance_Preferences {
  bool follow_system = true;
  System_Appearance manual_appearance = System_Appearance::Light;
  std::string light_palette = "light";
  std::string dark_palette = "dark";
  // The settings page's select indices: appearance, light and dark palette.
  int64_t appearance_choice = 0;
  int64_t light_choice = 0;
  int64_t dark_choice = 0;
};

// Where the window stands when it is neither maximized nor full screen.
struct Workspace_Window_Placement {
  int64_t x = 0, y = 0, width = 0, height = 0;
  bool maximized = false;
  bool fullscreen = false;
  bool operator==(const Workspace_Window_Placement&) const = default;
};

}  // namespace ui
