/*
 * Builds the keyboard shortcut dialog each frame while the app state's open flag is set. It lays
 * out a titled panel with a vertically scrolling area holding two columns of scope groups, plus a
 * footer with a Close button. Each scope group lists, in id order, every entry of the shortcut
 * docs table whose scope matches, pairing its label with the display text of its keys. Closing
 * through the dialog itself or through the button clears the open flag and asks for a rebuild.
 */
#include "varnel/shell/shortcut_sheet.h"

#include <string>

#include "ui/box.h"
#include "ui/button.h"
#include "ui/dialog.h"
#include "ui/label.h"
#include "ui/panel.h"
#include "ui/scroll.h"
#include "varnel/app/app.h"
#include "varnel/shell/keyboard.h"

namespace varnel {

namespace {

using SS = Shortcut_Scope;
// The two fixed columns. Only the scopes listed here are shown, each group stacked in this order
// from top to bottom.
constexpr SS column_0[] = {SS::Views, SS::Copy, SS::Window, SS::Title_Strip};
constexpr SS column_1[] = {SS::Move_Around, SS::List, SS::Kanban, SS::Timeline, SS::Plan};

// Adds one captioned group for `scope`, keyed by "scope-" plus the scope's name so each group
// keeps the same key from frame to frame.
void scope_make(ui::Context* ctx, ui::Element* column, SS scope) {
  ui::Panel* group = ui::panel_make(column, context_frame_text(ctx, {"scope-", shortcut_scope_name(scope)}), false,
                                    ui::Spacing_Size::XS, ui::Spacing_Size::None);
  ui::label_make(&group->element, "name", shortcut_scope_title(scope), ui::Text_Style::Caption, true, true);
  // Starts at 1, so id 0 is never listed. Each matching id gets its own row keyed by its number,
  // which keeps rows unique within a group.
  for (int id = 1; id < shortcut_count; ++id) {
    if (shortcut_docs[id].scope != scope) continue;
    ui::Panel* row = ui::panel_make(&group->element, context_frame_text(ctx, {std::to_string(id)}), true,
                                    ui::Spacing_Size::MD, ui::Spacing_Size::None);
    ui::label_make(&row->element, "label", shortcut_docs[id].label, ui::Text_Style::Body, false, false);
    // shortcut_text yields a std::string, so it goes through the frame text rather than being
    // handed to the label directly.
    ui::label_make(&row->element, "keys", context_frame_text(ctx, {shortcut_text(Shortcut_Id(id))}),
                   ui::Text_Style::Body, false, true);
  }
}

}  // namespace

void build_shortcut_sheet(ui::Context* ctx, App_State& state) {
  ui::Dialog* dialog = nullptr;
  // A true result from dialog_make is treated as a close request: the flag clears and a rebuild is
  // requested.
  if (ui::dialog_make(ctx, "shortcut-sheet", state.shortcut_sheet_open, ui::Dialog_Style::Centered, {640, 0},
                      &dialog)) {
    state.shortcut_sheet_open = false;
    state.rebuild = true;
  }
  // With no dialog returned there is nothing to fill, so the rest is skipped.
  if (!dialog) return;
  ui::Panel* panel =
      ui::panel_make(&dialog->overlay.element, "panel", false, ui::Spacing_Size::MD, ui::Spacing_Size::LG);
  ui::label_make(&panel->element, "title", "Keyboard shortcuts", ui::Text_Style::Heading, false, false);
  ui::Scroll_Axes vertical;
  vertical.set(ui::Scroll_Axis::Vertical);
  // The scroll view is given the viewport's height, so a sheet taller than the window scrolls
  // vertically.
  ui::Scroll_View* scroll = ui::scroll_view_make(&panel->element, "scroll", vertical, ui::Scroll_Bar_Policy::Overlay,
                                                 ctx->viewport.b - ctx->viewport.t);
  scroll->hide_focus_ring = true;
  ui::Panel* columns = ui::panel_make(&scroll->element, "columns", true, ui::Spacing_Size::XL, ui::Spacing_Size::None);
  // Spans over the two arrays let one loop walk columns of different lengths, 4 and 5 scopes.
  const std::span<const SS> layout[2] = {column_0, column_1};
  for (int c = 0; c < 2; ++c) {
    ui::Panel* column = ui::panel_make(&columns->element, context_frame_text(ctx, {"column-", std::to_string(c)}),
                                       false, ui::Spacing_Size::LG, ui::Spacing_Size::None);
    for (SS scope : layout[c]) scope_make(ctx, &column->element, scope);
  }
  ui::Panel* footer = ui::panel_make(&panel->element, "footer", true, ui::Spacing_Size::MD, ui::Spacing_Size::None);
  // The footer fills the width, and an empty filling box placed before the button pushes Close to
  // the right edge.
  footer->element.flags.set(ui::Element_Flag::H_Fill);
  ui::Box* space = ui::box_make(&footer->element, "space", {}, {}, nullptr, nullptr);
  space->element.flags.set(ui::Element_Flag::H_Fill);
  ui::Button* close = ui::button_make(&footer->element, "close", "Close", ui::Button_Variant::Primary);
  // Close does what the dialog's own close does: it clears the flag and requests a rebuild.
  if (ui::event_take(ctx, close->element.id, ui::Frame_Event_Kind::Activated)) {
    state.shortcut_sheet_open = false;
    state.rebuild = true;
  }
}

}  // namespace varnel
