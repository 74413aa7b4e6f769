// Reviewed reference renderings of the widgets at scale 1 and 2, compared
// exactly. VARNEL_UPDATE_REFERENCES=1 writes them
// anew (look at every one before keeping it).

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "golden.h"
#include "ui/button.h"
#include "ui/debug.h"
#include "ui/dialog.h"
#include "ui/label.h"
#include "ui/panel.h"

namespace {

using ui::Rect;
using ui::Spacing_Size;
using ui_test::Driver;
using ui_test::expect_reference;

// The second row carries the Disabled flag on the row itself, so its four buttons take the
// disabled look from their parent.
TEST(Golden, Buttons_At_Rest_And_Disabled) {
  Driver d({0, 420, 0, 100});
  ASSERT_TRUE(d.fonts);
  d.pass([&](ui::Element* root) {
    ui::Panel* column = ui::panel_make(root, "column", false, Spacing_Size::MD, Spacing_Size::MD);
    for (bool disabled : {false, true}) {
      ui::Panel* row = ui::panel_make(&column->element, disabled ? "disabled" : "rest", true, Spacing_Size::SM,
                                      Spacing_Size::None);
      if (disabled) row->element.flags.set(ui::Element_Flag::Disabled);
      ui::button_make(&row->element, "default", "Default", ui::Button_Variant::Default);
      ui::button_make(&row->element, "primary", "Primary", ui::Button_Variant::Primary);
      ui::button_make(&row->element, "ghost", "Ghost", ui::Button_Variant::Ghost);
      ui::button_make(&row->element, "danger", "Delete", ui::Button_Variant::Danger);
    }
  });
  expect_reference(d, "buttons");
}

TEST(Golden, Checkboxes_With_A_Keyboard_Ring) {
  Driver d({0, 240, 0, 140});
  ASSERT_TRUE(d.fonts);
  // The checkboxes read and write these bools across passes, so they must outlive every build.
  static bool checked = true, unchecked = false, ringed = true;
  auto build = [&](ui::Element* root) {
    ui::Panel* column = ui::panel_make(root, "column", false, Spacing_Size::None, Spacing_Size::MD);
    ui::checkbox_make(&column->element, "ringed", "Focused by Tab", &ringed);
    ui::checkbox_make(&column->element, "checked", "Checked", &checked);
    ui::checkbox_make(&column->element, "unchecked", "Unchecked", &unchecked);
  };
  d.pass(build);
  // Tab from nothing focuses the first checkbox by keyboard, which is what draws the ring. The
  // twenty passes let the ring fade in fully.
  d.key(ui::Key::Tab);
  for (int i = 0; i < 20; ++i) d.pass(build);
  ASSERT_EQ(d.ctx.focused_id, d.id({"column", "ringed"}));
  expect_reference(d, "checkboxes");
}

// With motion off, the dialog is fully open after a single pass.
TEST(Golden, Centered_Dialog_Open) {
  Driver d({0, 400, 0, 260});
  ASSERT_TRUE(d.fonts);
  d.ctx.motion_mode = ui::Motion_Mode::Off;
  d.pass([&](ui::Element* root) {
    ui::Panel* behind = ui::panel_make(root, "behind", false, Spacing_Size::SM, Spacing_Size::MD);
    ui::label_make(&behind->element, "title", "The view behind", ui::Text_Style::Heading, false, false);
    ui::button_make(&behind->element, "b", "Behind", ui::Button_Variant::Default);
    ui::Dialog* dlg = nullptr;
    // The dialog is made on the context, not under `root`. Its content goes under the overlay
    // element it returns through `dlg`.
    ui::dialog_make(&d.ctx, "dlg", true, ui::Dialog_Style::Centered, {280, 120}, &dlg);
    ui::Panel* p = ui::panel_make(&dlg->overlay.element, "content", false, Spacing_Size::MD, Spacing_Size::LG);
    ui::label_make(&p->element, "title", "Archive 3 tasks?", ui::Text_Style::Heading, false, false);
    ui::wrapped_label_make(&p->element, "body", "They move to the archive folder.", ui::Text_Style::Body, false, true);
    ui::Panel* row = ui::panel_make(&p->element, "row", true, Spacing_Size::SM, Spacing_Size::None);
    ui::button_make(&row->element, "cancel", "Cancel", ui::Button_Variant::Ghost);
    ui::button_make(&row->element, "ok", "Archive", ui::Button_Variant::Primary);
  });
  expect_reference(d, "dialog");
}

// The history holds 90 samples of 8 + ((i * 37) % 23) × w, where w is 1.6 on every eleventh sample
// and 0.4 otherwise. For example, i = 1 gives 8 + 14 × 0.4 = 13.6, and i = 11 gives 8 + 16 × 1.6 =
// 33.6.
TEST(Golden, Debug_Tray_Open) {
  Driver d({0, 400, 0, 706});
  ASSERT_TRUE(d.fonts);
  ui::Debug_Overlay& o = d.ctx.debug;
  o.open = true;
  o.show_damage = true;
  for (int i = 0; i < 90; ++i) {
    o.history[i] = 8.0f + float((i * 37) % 23) * (i % 11 == 0 ? 1.6f : 0.4f);
  }
  o.history_count = 90;
  o.history_head = 90;
  // The first pass stamps its own statistics into `last`, so the fixed record is written after it.
  // The second pass's build then shows that record in its labels.
  d.pass(nullptr);
  ui::Debug_Frame_Stats& l = o.last;
  // Resetting `last` first ensures no field stamped by the first pass reaches the picture.
  l = ui::Debug_Frame_Stats{};
  l.frame = 4210;
  l.input_events = 2;
  l.retained_states = 57;
  l.commands = 312;
  l.ui_ms = 0.41f;
  l.paint_ms = 0.22f;
  l.compose_ms = 1.85f;
  l.present_ms = 0.30f;
  l.total_ms = 2.78f;
  l.surface_width = 800;
  l.surface_height = 1412;
  l.pixel_density = 2;
  l.renderer.full_raster_reason = renderer::Full_Raster_Reason::Invalid_Cache;
  l.renderer.tile_count = 299;
  l.renderer.dirty_tiles = 299;
  l.renderer.changed_commands = 14;
  l.renderer.composed_pixels = 1'129'600;
  l.renderer.damage_ns = 120'000;
  l.renderer.compose_ns = 1'850'000;
  d.pass(nullptr);  // the labels read the record during the build
  expect_reference(d, "debug_tray");
}

}  // namespace
