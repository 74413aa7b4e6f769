// Menus: a padded column of full-width rows, the 30-pixel menu item with an
// optional detail text, and the context menu that opens in a popover at a
// point, focuses its first item and gives focus back when it closes.
#pragma once

#include <string_view>

#include "ui/element.h"
#include "ui/overlay.h"
#include "ui/theme.h"

namespace ui {

struct Menu {
  Element element;  // struct_name "Menu"
  Spacing_Size padding = Spacing_Size::None;
};

struct Menu_Item {
  Element element;  // struct_name "Menu_Item"
  std::string_view label;
  std::string_view detail;  // empty for none
};

struct Context_Menu {
  Menu menu;  // struct_name "Context_Menu", padding XS
  Overlay* overlay = nullptr;
};

inline constexpr int64_t menu_item_height = 30;

Menu* menu_make(Element* parent, std::string_view key, Spacing_Size padding);
// The caller takes the item's Activated event (or uses context_menu_item).
Menu_Item* menu_item_make(Element* parent, std::string_view key, std::string_view label, std::string_view detail);
int64_t menu_item_width(Context* ctx, std::string_view label, std::string_view detail);

// Makes or keeps the popover `key` under the root, anchored at `point`, shown
// while `open`. `*menu` receives the menu, or nil when it is not built this
// pass. True when Escape or an outside press dismissed it (taken).
bool context_menu_make(Context* ctx, std::string_view key, Point point, Size size, bool open, Context_Menu** menu);
// Adds an item; true once when it was activated.
bool context_menu_item(Context_Menu* menu, std::string_view key, std::string_view label, std::string_view detail);

}  // namespace ui
