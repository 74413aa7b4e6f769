// Reviewed reference renderings of the text field, the open select and the
// tab and radio groups at scale 1 and 2 (VARNEL_UPDATE_REFERENCES=1 writes
// them anew; look at every one before keeping it).

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "driver.h"
#include "golden.h"
#include "ui/choice_group.h"
#include "ui/panel.h"
#include "ui/select.h"
#include "ui/text_field.h"

namespace {

using ui::Spacing_Size;
using ui_test::Driver;
using ui_test::expect_reference;

// A vertical panel with MD spacing, keyed "column", so every id path in these tests begins with
// "column".
ui::Element* column(ui::Element* root) {
  return &ui::panel_make(root, "column", false, Spacing_Size::MD, Spacing_Size::MD)->element;
}

// Focus is set by hand between build and dispatch of the first pass. Ctrl+Shift+Left then extends
// a selection backwards in the first field.
TEST(Golden, Text_Field_Selection_And_Composition) {
  Driver d({0, 220, 0, 100});
  ASSERT_TRUE(d.fonts);
  static std::string selected = "Quick brown fox", composing = "open ";
  auto build = [&](ui::Element* root) {
    ui::Element* c = column(root);
    ui::text_field_make(c, "selected", &selected, "Search");
    ui::text_field_make(c, "composing", &composing, "Search");
  };
  // The first field keeps its selection while focused; then the focus moves
  // to the second, whose composition has a selected part.
  d.begin();
  build(d.ctx.root);
  d.ctx.focused_id = d.id({"column", "selected"});
  d.dispatch();
  d.key(ui::Key::Left, ui::Modifiers{ui::Modifier::Control, ui::Modifier::Shift});
  // Twenty passes of the default step let the focus and selection animations settle before the
  // picture is taken.
  for (int i = 0; i < 20; ++i) d.pass(build);
  ASSERT_EQ(d.element({"column", "selected"})->id, d.ctx.focused_id);
  expect_reference(d, "text_field_selection");

  // Tab moves focus to the second field. The composition that follows has its selected part
  // starting at 0 and running 3 characters.
  d.key(ui::Key::Tab);
  d.pass(build);
  d.composition("tasks", 0, 3);
  for (int i = 0; i < 10; ++i) d.pass(build);
  expect_reference(d, "text_field_composition");
}

// Two passes come first so the select exists with retained state before select_toggle opens it.
// Thirty further passes let the opening animation finish.
TEST(Golden, Select_Open) {
  Driver d({0, 240, 0, 180});
  ASSERT_TRUE(d.fonts);
  static constexpr std::array<std::string_view, 3> options = {"Light", "Dark", "Solarized light"};
  static int64_t chosen = 1;
  ui::Select* select = nullptr;
  auto build = [&](ui::Element* root) { select = ui::select_make(column(root), "select", options, &chosen); };
  d.pass(build);
  d.pass(build);
  ui::select_toggle(select);
  for (int i = 0; i < 30; ++i) d.pass(build);
  expect_reference(d, "select_open");
}

// The first Tab focuses the tab group and the second moves focus to the radio group. The "plain"
// group is never focused, so it shows the resting look. `page` and `mode` match the values of the
// Views and Light options.
TEST(Golden, Tab_And_Radio_Groups_Focused_By_Keyboard) {
  Driver d({0, 320, 0, 128});
  ASSERT_TRUE(d.fonts);
  static int64_t page = 20, mode = 2, plain = 1;
  auto build = [&](ui::Element* root) {
    ui::Element* c = column(root);
    ui::Tab_Group* tabs = ui::tab_group_make(c, "tabs", &page);
    ui::tab_group_option_make(tabs, "general", "General", 10);
    ui::tab_group_option_make(tabs, "views", "Views", 20);
    ui::tab_group_option_make(tabs, "agents", "Agents", 30);
    ui::Radio_Group* radios = ui::radio_group_make(c, "radios", &mode);
    ui::radio_group_option_make(radios, "system", "System", 1);
    ui::radio_group_option_make(radios, "light", "Light", 2);
    ui::radio_group_option_make(radios, "dark", "Dark", 3);
    ui::Radio_Group* unfocused = ui::radio_group_make(c, "plain", &plain);
    ui::radio_group_option_make(unfocused, "one", "One", 1);
    ui::radio_group_option_make(unfocused, "two", "Two", 2);
  };
  d.pass(build);
  d.key(ui::Key::Tab);
  for (int i = 0; i < 20; ++i) d.pass(build);
  expect_reference(d, "tab_group");
  d.key(ui::Key::Tab);
  for (int i = 0; i < 20; ++i) d.pass(build);
  expect_reference(d, "radio_group");
}

}  // namespace
