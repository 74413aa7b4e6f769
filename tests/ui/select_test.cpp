// The Select on the headless driver: clamping, the key table closed and open,
// option clicks and hover, where and how wide the list opens, Tab leaving and
// an empty list.

#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "driver.h"
#include "ui/overlay.h"
#include "ui/paint.h"
#include "ui/select.h"

namespace {

using ui::Frame_Event_Kind;
using ui::Key;
using ui_test::Driver;

constexpr std::array<std::string_view, 3> three = {"Light", "Dark", "Solarized light"};

// Fixture holding one driver and the values the build closure reads on every pass, so a test sets
// options, at or chosen before its first pass. The closure captures this, so a copied fixture
// would still write into the original object. The "next" probe after the holder is a second Tab
// stop that focus can move to.
struct Select_Fixture {
  Driver d;
  int64_t chosen = 0;
  std::span<const std::string_view> options = three;
  // The holder's rectangle as left, right, top, bottom: here x 20 to 200 and y 20 to 48, so the
  // click at (40, 30) in the click test lands inside it.
  ui::Rect at{20, 200, 20, 48};
  ui::Select* select = nullptr;
  Driver::Build build = [this](ui::Element* root) {
    ui_test::Probe* holder = ui_test::probe(root, "holder", at);
    // The select is made again on each pass, so this pointer always refers to the latest build's
    // select.
    select = ui::select_make(&holder->element, "select", options, &chosen);
    ui_test::probe(root, "next", {600, 700, 20, 48}, {ui::Element_Flag::Tab_Stop});
  };
  explicit Select_Fixture(ui::Rect viewport = {0, 800, 0, 600}) : d(viewport) {}
  int64_t id() const { return d.id({"holder", "select"}); }
  bool open() const { return select->element.state->checked; }
  // at() throws std::out_of_range when the select has no session, so call this only once the list
  // has been opened or keyed.
  int64_t highlighted() const { return d.ctx.select_sessions.at(id()).highlighted; }
  int changes() const { return d.count_events(id(), Frame_Event_Kind::Value_Changed); }
  // Scans the events newest first and returns the number of the latest Value_Changed for this
  // select, or -1 when there is none, a value no option index takes.
  double last_number() const {
    for (auto it = d.ctx.events.rbegin(); it != d.ctx.events.rend(); ++it)
      if (it->id == id() && it->kind == Frame_Event_Kind::Value_Changed) return it->number;
    return -1;
  }
  // Tests call this after opening or closing the list and before they look up options or the
  // popup.
  void settle() {
    for (int i = 0; i < 30; ++i) d.pass(build);
  }
  ui::Element* option(int i) {
    std::string key = "option-" + std::to_string(i);
    // Finds the option by struct name and its key "option-<i>"; nullptr when no such element is in
    // the table, as when the list is closed.
    for (auto& [oid, e] : d.ctx.id_table)
      if (e->struct_name == "Select_Option" && e->key == key) return e;
    return nullptr;
  }
  // The open list's rectangle, or an empty one.
  ui::Rect popup() {
    // Takes the first Overlay in the table; the empty Rect returned otherwise is what callers test
    // with rect_empty.
    for (auto& [oid, e] : d.ctx.id_table)
      if (e->struct_name == "Overlay") return reinterpret_cast<ui::Overlay*>(e)->popup_bounds;
    return {};
  }
};

// Traced: with three options 7 becomes 2 and -3 becomes 0, while with none the bound index is left
// exactly as given. One pass is enough.
TEST(Select, Clamps_The_Bound_Index) {
  struct Case {
    size_t count;
    int64_t given, want;
  };
  for (const Case c : {Case{3, 7, 2}, Case{3, -3, 0}, Case{3, 1, 1}, Case{0, 7, 7}, Case{0, -3, -3}}) {
    SCOPED_TRACE(c.given);
    Select_Fixture f;
    // A view of the first count entries of three; count 0 gives an empty list.
    f.options = std::span<const std::string_view>(three.data(), c.count);
    f.chosen = c.given;
    f.d.pass(f.build);
    EXPECT_EQ(f.chosen, c.want);
  }
}

TEST(Select, Key_Table) {
  struct Case {
    const char* name;
    int64_t chosen;
    bool open;
    // In every case that ends closed, want_highlight equals want_chosen: a closed select's
    // highlight follows the chosen index.
    int64_t highlight;  // set when open
    std::vector<Key> keys;
    int64_t want_chosen;
    bool want_open;
    int64_t want_highlight;
    int want_events;
  };
  // Traced "open home": chosen and highlight 2, Home moves the highlight to 0, Space commits 0 and
  // closes, giving one event with number 0.
  const Case cases[] = {
      {"closed up at the first: nothing", 0, false, 0, {Key::Up}, 0, false, 0, 0},
      {"closed down moves and reports", 0, false, 0, {Key::Down}, 1, false, 1, 1},
      {"closed down at the last: nothing", 2, false, 0, {Key::Down}, 2, false, 2, 0},
      {"closed enter opens", 1, false, 0, {Key::Enter}, 1, true, 1, 0},
      {"closed space opens", 1, false, 0, {Key::Space}, 1, true, 1, 0},
      {"open enter on the chosen closes silently", 1, true, 1, {Key::Enter}, 1, false, 1, 0},
      {"open down then enter commits", 1, true, 1, {Key::Down, Key::Enter}, 2, false, 2, 1},
      {"open down stops at the last", 1, true, 1, {Key::Down, Key::Down, Key::Down}, 1, true, 2, 0},
      {"open up stops at the first", 1, true, 1, {Key::Up, Key::Up}, 1, true, 0, 0},
      {"open home and end", 1, true, 1, {Key::End}, 1, true, 2, 0},
      {"open home", 2, true, 2, {Key::Home, Key::Space}, 0, false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Select_Fixture f;
    f.chosen = c.chosen;
    f.d.pass(f.build);
    // Focus is set directly, so the keys reach the select without a click.
    f.d.ctx.focused_id = f.id();
    if (c.open) {
      ui::select_toggle(f.select);
      // operator[] creates the session entry if needed, unlike at() in highlighted().
      f.d.ctx.select_sessions[f.id()].highlighted = c.highlight;
    }
    // This pass makes the keys arrive on a frame built with the list open and the highlight set.
    f.d.pass(f.build);
    for (Key k : c.keys) f.d.key(k);
    f.d.pass(f.build);
    // Events are counted before the second pass writes the result back into chosen.
    EXPECT_EQ(f.changes(), c.want_events);
    if (c.want_events) {
      EXPECT_EQ(f.last_number(), double(c.want_chosen));
    }
    f.d.pass(f.build);  // the next build reads what the keys left
    EXPECT_EQ(f.chosen, c.want_chosen);
    EXPECT_EQ(f.open(), c.want_open);
    EXPECT_EQ(f.highlighted(), c.want_highlight);
  }
}

// key_down returns false for keys the select leaves alone, both closed (Left) and open (Escape,
// A), so a parent can handle them.
TEST(Select, Other_Keys_Are_Left_To_The_Parents) {
  Select_Fixture f;
  f.d.pass(f.build);
  EXPECT_FALSE(f.select->element.input.key_down(&f.select->element, Key::Left));
  ui::select_toggle(f.select);
  EXPECT_FALSE(f.select->element.input.key_down(&f.select->element, Key::Escape));
  EXPECT_FALSE(f.select->element.input.key_down(&f.select->element, Key::A));
}

// The highlight opens on the chosen index 1. Clicking that same option still reports number 1,
// whereas Enter on the chosen row in the key table closes without an event.
TEST(Select, Click_Opens_And_Option_Click_Commits_Even_The_Chosen_One) {
  Select_Fixture f;
  f.chosen = 1;
  f.d.pass(f.build);
  f.d.click(40, 30);
  f.settle();
  ASSERT_TRUE(f.open());
  EXPECT_EQ(f.highlighted(), 1);
  ui::Element* chosen = f.option(1);
  ASSERT_NE(chosen, nullptr);
  f.d.click(chosen->bounds.l + 5, chosen->bounds.t + 5);
  f.d.pass(f.build);
  EXPECT_FALSE(f.open());
  EXPECT_EQ(f.changes(), 1);
  EXPECT_EQ(f.last_number(), 1);
  EXPECT_EQ(f.d.ctx.focused_id, f.id());
}

// The paint must show the selection fill at option 2's top, a check stroked in accent_solid, and
// the chosen "Light" drawn in selection_text even though option 0 is not highlighted.
TEST(Select, Hover_Moves_The_Highlight_And_The_Chosen_Keeps_Its_Check) {
  Select_Fixture f;
  f.chosen = 0;
  f.d.pass(f.build);
  ui::select_toggle(f.select);
  f.settle();
  ui::Element* other = f.option(2);
  ASSERT_NE(other, nullptr);
  f.d.move(other->bounds.l + 5, other->bounds.t + 5);
  f.d.pass(f.build);
  EXPECT_EQ(f.highlighted(), 2);
  const ui::Theme& t = f.d.ctx.theme;
  bool fill_on_other = false, check = false, chosen_text = false;
  for (const renderer::Command& c : f.d.paint()) {
    if (c.primary_color == t.selection_bg && c.y == f.option(2)->bounds.t) fill_on_other = true;
    if (c.kind == renderer::Command_Kind::Path_Stroke && c.primary_color == t.accent_solid) check = true;
    if (c.kind == renderer::Command_Kind::Glyph_Run && c.text == "Light" && c.primary_color == t.selection_text)
      chosen_text = true;
  }
  EXPECT_TRUE(fill_on_other);
  EXPECT_TRUE(check);
  EXPECT_TRUE(chosen_text);
}

// Viewport height 600: by default the list opens 4 pixels below the select, at y 52. At y 560 to
// 588 it ends 4 pixels above the select's top, at y 556. Its left edge is the select's in both
// cases.
TEST(Select, Opens_Below_Or_Above_Near_The_Bottom) {
  for (bool near_bottom : {false, true}) {
    SCOPED_TRACE(near_bottom);
    Select_Fixture f;
    if (near_bottom) f.at = {20, 200, 560, 588};
    f.d.pass(f.build);
    ui::select_toggle(f.select);
    f.settle();
    const ui::Rect popup = f.popup();
    ASSERT_FALSE(ui::rect_empty(popup));
    if (near_bottom) {
      EXPECT_EQ(popup.b, f.at.t - 4);
    } else {
      EXPECT_EQ(popup.t, f.at.b + 4);
    }
    EXPECT_EQ(popup.l, f.at.l);
  }
}

TEST(Select, List_Is_As_Wide_As_The_Select_Or_The_Widest_Row) {
  constexpr std::array<std::string_view, 2> wide = {"A", "A rather long option text for a narrow select"};
  for (int64_t select_width : {400, 60}) {
    SCOPED_TRACE(select_width);
    Select_Fixture f;
    f.options = wide;
    f.at = {20, 20 + select_width, 20, 48};
    f.d.pass(f.build);
    ui::select_toggle(f.select);
    f.settle();
    const ui::Theme& t = f.d.ctx.theme;
    // A row's width: the longest text, one SM padding, two MD paddings, two XS paddings and 6. The
    // list takes whichever is larger, this row or the select's width, so the 400-pixel select and
    // the 60-pixel one each exercise one side of the max.
    const int64_t row = ui::text_measure(&f.d.ctx, ui::Text_Style::Body, wide[1], false).w +
                        t.padding[ui::Spacing_Size::SM] + 2 * t.padding[ui::Spacing_Size::MD] +
                        2 * t.padding[ui::Spacing_Size::XS] + 6;
    const ui::Rect popup = f.popup();
    EXPECT_EQ(popup.r - popup.l, std::max(select_width, row));
    // The control's own width does not depend on the holder: it is at least 160, or the row width
    // without the list's two XS paddings.
    EXPECT_EQ(f.select->element.control.get_width(&f.select->element), std::max<int64_t>(160, row - 2 * t.padding[ui::Spacing_Size::XS]));
  }
}

TEST(Select, Tab_Away_Closes_And_Escape_Dismisses) {
  Select_Fixture f;
  f.d.pass(f.build);
  f.d.ctx.focused_id = f.id();
  f.d.key(Key::Enter);
  f.settle();
  ASSERT_TRUE(f.open());
  // Tab moves focus to the "next" probe, and the list is closed after one pass.
  f.d.key(Key::Tab);
  f.d.pass(f.build);
  EXPECT_FALSE(f.open());

  f.d.ctx.focused_id = f.id();
  f.d.key(Key::Space);
  f.settle();
  ASSERT_TRUE(f.open());
  // Escape closes the list but keeps focus on the select and reports nothing.
  f.d.key(Key::Escape);
  f.settle();
  EXPECT_FALSE(f.open());
  EXPECT_EQ(f.d.ctx.focused_id, f.id());
  EXPECT_EQ(f.changes(), 0);
}

TEST(Select, Empty_List_Opens_One_Row_And_Ignores_Arrows) {
  Select_Fixture f;
  f.options = {};
  // Index 5 is out of range for an empty list, and the clamp test shows it is kept as given.
  f.chosen = 5;
  f.d.pass(f.build);
  f.d.ctx.focused_id = f.id();
  f.d.key(Key::Down);
  f.d.pass(f.build);
  EXPECT_EQ(f.chosen, 5);
  EXPECT_EQ(f.changes(), 0);
  ui::Inspect_Properties props;
  f.select->element.control.inspect(&f.select->element, &props);
  EXPECT_EQ(props.role, "combobox");
  // No option exists at index 5, so the inspected combobox has no value.
  EXPECT_FALSE(props.has_value);
  f.d.key(Key::Enter);
  f.settle();
  ASSERT_TRUE(f.open());
  const ui::Theme& t = f.d.ctx.theme;
  const ui::Rect popup = f.popup();
  // An empty list still opens one control height tall plus an XS padding above and below.
  EXPECT_EQ(popup.b - popup.t,
            2 * t.padding[ui::Spacing_Size::XS] + f.select->element.control.get_height(&f.select->element));
  f.d.key(Key::Down);
  f.d.key(Key::Enter);
  f.d.pass(f.build);
  EXPECT_FALSE(f.open());
  EXPECT_EQ(f.changes(), 0);
}

}  // namespace
