// Settings rows and the appearance palette select: the label cell's minimum,
// the palette lists, custom palettes and the choice written back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver.h"
#include "ui/box.h"
#include "ui/select.h"
#include "ui/settings_row.h"

namespace {

using ui::System_Appearance;
using ui::Theme_Entry;
using ui_test::Driver;

// The short label's cell is widened to 104 pixels, while the long label's cell is exactly its text
// width. Both rows sit in a column with no padding, so the cell starts at x 0 and the controls
// start after it plus an MD gap.
TEST(Settings_Row, Label_Cell_Keeps_104_Pixels) {
  Driver d;
  ui::Panel* controls = nullptr;
  const auto build = [&](ui::Element* root) {
    ui::Panel* column = ui::panel_make(root, "column", false, ui::Spacing_Size::None, ui::Spacing_Size::None);
    controls = ui::settings_row_make(&column->element, "row", "Zm");
    ui::settings_row_make(&column->element, "long", "A label much longer than the cell's minimum");
  };
  d.pass(build);
  d.pass(build);
  // The label cell is found by the key path column, row, label.
  ui::Element* cell = d.element({"column", "row", "label"});
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->bounds.r - cell->bounds.l, 104);
  EXPECT_EQ(controls->element.bounds.l, 104 + d.ctx.theme.gap[ui::Spacing_Size::MD]);
  ui::Element* long_cell = d.element({"column", "long", "label"});
  EXPECT_EQ(long_cell->bounds.r - long_cell->bounds.l,
            ui::text_measure(&d.ctx, ui::Text_Style::Body, "A label much longer than the cell's minimum", false).w);
  ui::Inspect_Properties props;
  cell->control.inspect(cell, &props);
  EXPECT_EQ(props.role, "text");
  EXPECT_EQ(props.name, "Zm");
  bool label_painted = false;
  for (const renderer::Command& c : d.paint())
    if (c.kind == renderer::Command_Kind::Glyph_Run && c.text == "Zm" && c.primary_color == d.ctx.theme.text_hi)
      label_painted = true;
  EXPECT_TRUE(label_painted);
}

// Fixture whose build calls appearance_palette_select with these fields each pass and keeps its
// return in picked; choice starts at -1 so a test can tell it was written.
struct Palette_Fixture {
  Driver d;
  std::string palette_id;
  int64_t choice = -1;
  System_Appearance appearance = System_Appearance::Light;
  std::vector<Theme_Entry> custom;
  std::vector<std::string_view> hidden;
  bool picked = false;
  ui::Select* select = nullptr;
  Driver::Build build = [this](ui::Element* root) {
    picked = ui::appearance_palette_select(root, "palette", "Light palette", "Light palette select", appearance,
                                           &palette_id, &choice, custom, hidden);
    // Walks the palette element's children and keeps the last child whose struct name is Select.
    for (ui::Element* c = d.element({"palette"})->children.head; c; c = c->node.next)
      if (c->struct_name == "Select") select = reinterpret_cast<ui::Select*>(c);
  };
  std::vector<std::string> titles() const {
    // Copies the select's option titles into owned strings so they can be compared and counted.
    return std::vector<std::string>(select->options.begin(), select->options.end());
  }
  // Leaves a choice as the select's option click would, for the next build.
  void pick(double number) {
    ui::Frame_Event ev;
    ev.id = select->element.id;
    ev.kind = ui::Frame_Event_Kind::Value_Changed;
    ev.number = number;
    d.ctx.events.push_back(ev);
    d.begin();
    build(d.ctx.root);
  }
};

// Option titles are mapped back to catalogue ids by matching title and appearance, which checks
// the order of each appearance's built-in list.
TEST(Palette_Select, Built_In_Lists) {
  struct Case {
    System_Appearance appearance;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {System_Appearance::Light, {"light", "solarized-light", "catppuccin-latte", "gruvbox-light", "sorvo-light", "fenwix-light"}},
      {System_Appearance::Dark,
       {"dark", "solarized-dark", "catppuccin-mocha", "one-dark", "dracula", "monokai", "gruvbox-dark", "naysayer",
        "sorvo-dark", "fenwix-dark"}},
  };
  for (const Case& c : cases) {
    Palette_Fixture f;
    f.appearance = c.appearance;
    f.d.pass(f.build);
    std::vector<std::string> ids;
    for (std::string_view title : f.select->options)
      for (const Theme_Entry& e : ui::theme_catalogue())
        if (e.title == title && e.appearance == c.appearance) ids.push_back(std::string(e.id));
    EXPECT_EQ(ids, c.want);
  }
}

// Traced for Light: gruvbox-light is hidden, My Sorvo replaces sorvo-light at index 3, and Paper
// is appended at 5, giving six rows. Midnight is dark, so it is left out. The stored id "paper"
// yields choice 5, and the inspected value is its title. No event was sent, so picked is false.
TEST(Palette_Select, Custom_Palettes_Hidden_Ids_And_The_Current_Choice) {
  Palette_Fixture f;
  f.custom = {{"sorvo-light", "My Sorvo", System_Appearance::Light},
              {"midnight", "Midnight", System_Appearance::Dark},
              {"paper", "Paper", System_Appearance::Light}};
  f.hidden = {"gruvbox-light"};
  f.palette_id = "paper";
  f.d.pass(f.build);
  const std::vector<std::string> titles = f.titles();
  ASSERT_EQ(titles.size(), 6u);
  EXPECT_EQ(titles[3], "My Sorvo");  // in the built-in's place, once
  EXPECT_EQ(titles[5], "Paper");
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "Midnight"), 0);
  EXPECT_EQ(f.choice, 5);
  EXPECT_FALSE(f.picked);
  ui::Inspect_Properties props;
  f.select->element.control.inspect(&f.select->element, &props);
  EXPECT_EQ(f.select->element.inspect_name, "Light palette select");
  EXPECT_EQ(props.value, "Paper");
}

TEST(Palette_Select, Picks_And_Unmatched_Ids) {
  struct Case {
    const char* stored;
    double number;  // < 0: no pick
    const char* want_id;
    int64_t want_choice;
    bool want_picked;
  };
  // An unknown stored id keeps its text but selects row 0 without a pick. Number 40 is clamped to
  // row 5 and -7 to row 0; both count as picks.
  const Case cases[] = {
      {"nonsense", -1, "nonsense", 0, false},
      {"light", 2, "catppuccin-latte", 2, true},
      {"light", 40, "fenwix-light", 5, true},
      {"light", -7, "light", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    Palette_Fixture f;
    f.palette_id = c.stored;
    f.d.pass(f.build);
    // The -7 case is sent despite its negative number, because it expects a pick.
    if (c.number >= 0 || c.want_picked) f.pick(c.number);
    EXPECT_EQ(f.palette_id, c.want_id);
    EXPECT_EQ(f.choice, c.want_choice);
    EXPECT_EQ(f.picked, c.want_picked);
  }
}

TEST(Palette_Select, Option_Click_Writes_The_Id) {
  Palette_Fixture f;
  f.palette_id = "light";
  f.d.pass(f.build);
  f.d.pass(f.build);
  ui::select_toggle(f.select);
  for (int i = 0; i < 30; ++i) f.d.pass(f.build);
  ui::Element* option = nullptr;
  for (auto& [id, e] : f.d.ctx.id_table)
    if (e->struct_name == "Select_Option" && e->key == "option-1") option = e;
  ASSERT_NE(option, nullptr);
  f.d.click(option->bounds.l + 4, option->bounds.t + 4);
  // The second pass lets the build read the event the click left.
  f.d.pass(f.build);
  f.d.pass(f.build);
  EXPECT_TRUE(f.picked);
  EXPECT_EQ(f.palette_id, "solarized-light");
  EXPECT_EQ(f.choice, 1);
}

}  // namespace
