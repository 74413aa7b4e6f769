#pragma once
// The pieces of the window's top strip: the strip's record and layout, the
// crumbs (the product name that leads home, the project, the goal when the
// list is scoped to one), the view mode buttons with their sliding pill and
// icons, and the home view's summary line. The main window's build puts them
// together and records where the interactive pieces are.

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/box.h"
#include "ui/element.h"
#include "ui/paint.h"
#include "ui/panel.h"
#include "ui/window_buttons.h"

namespace varnel {

struct App_State;
enum class View_Mode : uint8_t;

inline constexpr int title_give_way_max = 10;

struct Window_Title {
  ui::Element element;  // struct_name "Window_Title"
  int64_t height = 0;
  ui::Window_Buttons* buttons = nullptr;  // at the right edge, or nil
  ui::Element* left = nullptr;            // the crumbs, or nil
  int64_t inset = 0;                      // of `left` from the strip's left edge
  // Right-hand items and children of the centred group that the layout
  // hides, first to last, while the strip is too narrow to hold them all.
  ui::Element* give_way[title_give_way_max] = {};
  int give_way_count = 0;
};
// Makes the strip; its first child is the centred group, later children
// other than `left` and `buttons` are right-hand items, the last rightmost.
Window_Title* window_title_make(ui::Element* parent, std::string_view key, int64_t height, int64_t inset);
// Appends an item to the strip's order of giving way; ignored once full.
void title_give_way_add(Window_Title* title, ui::Element* item);
void title_bar_layout(ui::Element* e);

// The crumbs panel "title-left". With `product_only` (a window without
// content) it holds only the product name, not interactive. Takes the
// crumbs' activations and stores their committed bounds as title holes.
ui::Element* title_crumbs_make(Window_Title* title, ui::Element* centre, App_State& state, bool product_only);
// One crumb button: its text in bold, a hover fill and a keyboard ring.
ui::Box* title_crumb_make(ui::Element* parent, std::string_view key, std::string_view name, std::string_view text);
void title_crumb_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx);
void title_home_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx);
void crumb_chevron_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx);

// A view mode button "mode-%s": the label, or a 30-px icon with a tooltip
// below 910 px for List, Board and Plan. Its activation sets the view.
ui::Box* view_mode_button_make(ui::Element* parent, App_State& state, View_Mode mode);
void view_mode_button_paint(ui::Element* e, const ui::Painter& painter, View_Mode mode);
void view_mode_icon_paint(const ui::Painter& painter, View_Mode mode, ui::Rect rect, ui::Color color);
// The mode switch panel's paint: the pill gliding to the active button.
void mode_pill_paint(ui::Element* panel, const ui::Painter& painter);
// How much of the button the pill covers, 0..1.
float mode_pill_cover(ui::Element* button);
// The mode's label: "List", "Kanban", "Overview", "Plan", "Timeline".
std::string_view view_mode_label(View_Mode mode);

// "%d %s · %d running · %d open" over every project's open tasks.
std::string summary_line(const App_State& state);

// The width at which List, Board and Plan show their labels.
inline constexpr int64_t mode_label_min_viewport = 910;

// The text a command centre `width` pixels wide shows; in the frame arena.
std::string_view status_line_fit(ui::Context* ctx, const App_State& state, int64_t width);
// The command centre's paint: the box's user is the App_State.
void command_center_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx);

}  // namespace varnel
