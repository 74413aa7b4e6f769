// Menus and context menus on the headless driver, and the keyboard focus ring
// of every ring-drawing widget.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver.h"
#include "ui/button.h"
#include "ui/box.h"
#include "ui/menu.h"

namespace {

using renderer::Command;
using renderer::Command_Kind;
using ui::Rect;
using ui::Spacing_Size;
using ui_test::Driver;

// padding[XS] = 4, padding[MD] = 12, gap[XL] = 20 in the default theme.
TEST(Menu, Width_Is_The_Widest_Row_And_Height_The_Sum) {
  // With XS padding of 4 on each side, the width is the widest child plus 8 (140 + 8), and the
  // height is 30 + 40 + 20 + 8.
  Driver d;
  ui::Menu* m = nullptr;
  d.pass([&](ui::Element* root) {
    m = ui::menu_make(root, "m", Spacing_Size::XS);
    ui::box_make(&m->element, "", {100, 30}, {}, nullptr, nullptr);
    ui::box_make(&m->element, "", {140, 40}, {}, nullptr, nullptr);
    ui::box_make(&m->element, "", {90, 20}, {}, nullptr, nullptr);
  });
  ui::Element* e = &m->element;
  EXPECT_EQ(e->control.get_width(e), 140 + 2 * 4);
  EXPECT_EQ(e->control.get_height(e), 90 + 2 * 4);
  // Children are stacked from t + 4 and each gets the full inner width, 14 to 196, not its own
  // width. Heights stay 30, 40 and 20, giving 24–54, 54–94 and 94–114.
  ui::element_arrange(e, {10, 200, 20, 300});
  std::vector<Rect> rows;
  for (ui::Element* c = e->children.head; c; c = c->node.next) rows.push_back(c->bounds);
  EXPECT_EQ(rows, (std::vector<Rect>{{14, 196, 24, 54}, {14, 196, 54, 94}, {14, 196, 94, 114}}));
}

TEST(Menu, Item_Width_Adds_Padding_And_The_Detail_After_A_Gap) {
  Driver d;
  d.pass(nullptr);
  const int64_t label = ui::text_measure(&d.ctx, ui::Text_Style::Body, "Open", false).w;
  const int64_t detail = ui::text_measure(&d.ctx, ui::Text_Style::Body, "Ctrl+O", false).w;
  // With an empty detail, only the label and 2·12 of side padding count.
  EXPECT_EQ(ui::menu_item_width(&d.ctx, "Open", ""), label + 2 * 12);
  // A detail adds the 20 gap and its own width after the label.
  EXPECT_EQ(ui::menu_item_width(&d.ctx, "Open", "Ctrl+O"), label + 2 * 12 + 20 + detail);
}

// The anchor button is the first tab stop, since the "under" probe gets no flags. Focus returns to
// it when the menu closes. "under" covers the lower area where the outside press lands, and its
// log shows whether the press leaked through.
struct Context_Menu_Fixture : ::testing::Test {
  Driver d;
  bool open = false;
  int dismissals = 0;
  std::vector<std::string> activated;
  ui_test::Probe* under = nullptr;

  void build(ui::Element* root) {
    under = ui_test::probe(root, "under", {0, 800, 300, 600});
    ui::button_make(root, "anchor", "Anchor", ui::Button_Variant::Default);
    ui::Context_Menu* m = nullptr;
    // A true return means the menu was dismissed. It is counted and open is cleared so the next
    // build stops asking for it.
    if (ui::context_menu_make(&d.ctx, "menu", {100, 100}, {160, 72}, open, &m)) {
      ++dismissals;
      open = false;
    }
    // m stays null while the menu is not shown, so no items are built.
    if (!m) return;
    for (const char* key : {"first", "second"})
      if (ui::context_menu_item(m, key, key, "")) {
        activated.push_back(key);
        open = false;
      }
  }
  void pass() {
    d.pass([this](ui::Element* root) { build(root); });
  }
  void settle() {
    // Thirty passes leave time for the fade-out, after which the menu's element is gone.
    for (int i = 0; i < 30; ++i) pass();
  }
  int64_t item(const char* key) { return d.id({"menu", "items", key}); }
  int64_t anchor() { return d.id({"anchor"}); }
  void open_from_anchor() {
    pass();
    // Tab puts focus on the anchor before opening, so that is where focus goes back to.
    d.key(ui::Key::Tab);
    pass();
    ASSERT_EQ(d.ctx.focused_id, anchor());
    open = true;
    pass();
  }
};

TEST_F(Context_Menu_Fixture, Dismissal_By_Escape_Or_Outside_Press_Returns_Focus) {
  struct Case {
    const char* name;
    std::function<void(Driver&)> input;
  };
  const Case cases[] = {
      {"escape", [](Driver& d) { d.key(ui::Key::Escape); }},
      {"outside press", [](Driver& d) { d.click(400, 400); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_from_anchor();
    EXPECT_EQ(d.ctx.focused_id, item("first"));
    // Clears the log so only what the input itself caused is checked.
    d.take_log();
    c.input(d);
    pass();
    pass();
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(open);
    EXPECT_EQ(d.ctx.focused_id, anchor());
    EXPECT_EQ(d.take_log(), "");  // the outside press never reached what lies below
    settle();
    EXPECT_EQ(d.element({"menu"}), nullptr);  // faded out and gone
    // Resets the count so the next case again expects exactly one dismissal.
    dismissals = 0;
  }
}

TEST_F(Context_Menu_Fixture, First_Item_Takes_Focus_On_Every_Opening) {
  open_from_anchor();
  EXPECT_EQ(d.ctx.focused_id, item("first"));
  d.key(ui::Key::Down);
  pass();
  EXPECT_EQ(d.ctx.focused_id, item("second"));
  pass();
  // A second pass leaves focus on the second item. The first item is focused once per opening, not
  // on every build.
  EXPECT_EQ(d.ctx.focused_id, item("second"));  // only once per opening
  open = false;
  settle();
  open = true;
  pass();
  EXPECT_EQ(d.ctx.focused_id, item("first"));
}

TEST_F(Context_Menu_Fixture, Keyboard_And_Pointer_Activation_Answer_Once) {
  open_from_anchor();
  d.key(ui::Key::Enter);
  pass();
  pass();
  pass();
  EXPECT_EQ(activated, std::vector<std::string>{"first"});
  EXPECT_EQ(d.ctx.focused_id, anchor());  // closing gives focus back
  // The menu must be gone before reopening, so the reopened menu is a new opening.
  settle();
  open = true;
  settle();
  const Rect b = d.element(item("second"))->bounds;
  // Clicks 5 px inside the second item's top-left corner.
  d.click(b.l + 5, b.t + 5);
  pass();
  pass();
  pass();
  EXPECT_EQ(activated, (std::vector<std::string>{"first", "second"}));
}

// ---- focus rings ----

bool is_ring(const Command& c, ui::Color ring) {
  // Compares only the low 24 bits of the colours. A ring that differs only in the top eight bits
  // still counts.
  return (c.kind == Command_Kind::Rounded_Outline || c.kind == Command_Kind::Solid_Rect) &&
         (c.primary_color & 0xFFFFFF) == (ring & 0xFFFFFF);
}

TEST(Focus_Ring, Drawn_For_Tab_Focus_Only) {
  struct Case {
    const char* name;
    std::function<void(ui::Element*)> make;
  };
  // static, so the capture-less lambda below can take its address.
  static bool value = false;
  const Case cases[] = {
      {"button", [](ui::Element* p) { ui::button_make(p, "w", "Button", ui::Button_Variant::Default); }},
      {"link", [](ui::Element* p) { ui::link_make(p, "w", "Link"); }},
      {"checkbox", [](ui::Element* p) { ui::checkbox_make(p, "w", "Check", &value); }},
      {"menu item", [](ui::Element* p) { ui::menu_item_make(p, "w", "Item", "Ctrl+I"); }},
  };
  for (const Case& c : cases) {
    for (bool by_keyboard : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (by_keyboard ? " by Tab" : " by a press"));
      Driver d;
      auto build = [&](ui::Element* root) {
        ui::Menu* column = ui::menu_make(root, "", Spacing_Size::None);
        c.make(&column->element);
      };
      d.pass(build);
      const Rect b = d.element({"w"})->bounds;
      if (by_keyboard) {
        d.key(ui::Key::Tab);
      } else {
        d.click(b.l + 3, b.t + 3);
      }
      // The pointer is moved off the widget before the paint is taken.
      d.move(700, 590);
      d.pass(build);
      d.pass(build);
      ASSERT_EQ(d.ctx.focused_id, d.id({"w"}));
      int rings = 0;
      // Adding the bool counts 1 per ring command.
      for (const Command& cmd : d.paint()) rings += is_ring(cmd, d.ctx.theme.focus_ring);
      // Only Tab focus draws a ring; a press gives focus without one.
      EXPECT_EQ(rings, by_keyboard ? 1 : 0);
    }
  }
}

}  // namespace

namespace {

TEST(Inspect, Every_Widget_Describes_Itself) {
  Driver d;
  // on is true, so the checkbox reports checked and has_checked alike. That is why one flag covers
  // both expectations.
  static bool on = true;
  d.pass([&](ui::Element* root) {
    ui::Menu* m = ui::menu_make(root, "m", Spacing_Size::None);
    ui::button_make(&m->element, "button", "Save", ui::Button_Variant::Primary);
    ui::link_make(&m->element, "link", "Docs");
    ui::checkbox_make(&m->element, "check", "Wrap", &on);
    ui::menu_item_make(&m->element, "item", "Open", "Ctrl+O");
  });
  struct Case {
    const char* key;
    const char* role;
    const char* name;
    bool has_checked;
  };
  const Case cases[] = {{"button", "button", "Save", false},
                        {"link", "link", "Docs", false},
                        {"check", "checkbox", "Wrap", true},
                        {"item", "menuitem", "Open", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ui::Element* e = d.element({"m", c.key});
    ui::Inspect_Properties props;
    e->control.inspect(e, &props);
    EXPECT_EQ(props.role, c.role);
    EXPECT_EQ(props.name, c.name);
    EXPECT_TRUE(props.activatable);
    EXPECT_EQ(props.has_checked, c.has_checked);
    EXPECT_EQ(props.checked, c.has_checked);
    EXPECT_TRUE(e->flags.has(ui::Element_Flag::Tab_Stop));
  }
}

}  // namespace
