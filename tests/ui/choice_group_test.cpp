// Tab and radio groups on the headless driver: one key table for both, the
// event order and who takes which event, focus after a click, the glow and
// the programming-error stops.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "driver.h"
#include "ui/choice_group.h"

namespace {

using ui::Frame_Event_Kind;
using ui::Key;
using ui_test::Driver;

// Selects which group the fixture builds. Both kinds are driven by the same tests.
enum class Kind { Tab, Radio };

// One member: its option value, and whether it is built disabled or hidden.
struct Member_Spec {
  int64_t option;
  bool disabled = false, hidden = false;
};

// Builds a tab or radio group keyed "group" and bound to value, with one member per spec keyed "m"
// followed by its option, and runs passes over it.
struct Group_Fixture {
  Driver d;
  Kind kind;
  int64_t value = 0;
  std::vector<Member_Spec> members;
  // The lambda captures this, so the fixture must stay where it was made. A copy would build from
  // the first fixture's fields.
  Driver::Build build = [this](ui::Element* root) {
    ui::Element* g;
    if (kind == Kind::Tab) {
      ui::Tab_Group* tg = ui::tab_group_make(root, "group", &value);
      g = &tg->panel.element;
      for (const Member_Spec& m : members) {
        ui::Tab* t = ui::tab_group_option_make(tg, key_of(m.option), "Tab", m.option);
        flag(&t->element, m);
      }
    } else {
      ui::Radio_Group* rg = ui::radio_group_make(root, "group", &value);
      g = &rg->panel.element;
      for (const Member_Spec& m : members) {
        ui::radio_group_option_make(rg, key_of(m.option), "Radio", m.option);
        // The result of radio_group_option_make is not kept, so the member just made is found as
        // the group's last child.
        flag(g->children.tail, m);
      }
    }
    (void)g;
  };
  Group_Fixture(Kind k, std::vector<Member_Spec> specs, int64_t v) : kind(k), value(v), members(std::move(specs)) {}

  std::vector<std::string> keys;  // keeps the member keys alive through the pass
  // The reserve keeps the vector from reallocating for up to 64 members in a pass. A reallocation
  // would move short strings stored inside the string objects and leave earlier views pointing at
  // old memory.
  std::string_view key_of(int64_t option) {
    keys.reserve(64);
    keys.push_back("m" + std::to_string(option));
    return keys.back();
  }
  static void flag(ui::Element* e, const Member_Spec& m) {
    if (m.disabled) e->flags.set(ui::Element_Flag::Disabled);
    if (m.hidden) e->flags.set(ui::Element_Flag::Hidden);
  }
  void pass() {
    // clear keeps the capacity, so the views handed out in this pass stay valid until the next
    // pass.
    keys.clear();
    d.pass(build);
  }
  int64_t group_id() const { return d.id({"group"}); }
  int64_t member_id(int64_t option) const { return d.id({"group", "m" + std::to_string(option)}); }
};

TEST(Choice_Group, Key_Table_For_Both_Groups) {
  struct Case {
    const char* name;
    std::vector<Member_Spec> members;
    int64_t value;
    Key key;
    int64_t want;
    bool radio_only = false;
  };
  const std::vector<Member_Spec> abc = {{0}, {1}, {2}};
  // Values are option values, not positions. A value that matches no enabled member counts as no
  // selection: Right and Enter then take the first enabled member, and Left and End take the last.
  const Case cases[] = {
      {"right moves on", abc, 1, Key::Right, 2},
      {"right wraps to the first", abc, 2, Key::Right, 0},
      {"left wraps to the last", abc, 0, Key::Left, 2},
      {"home", abc, 2, Key::Home, 0},
      {"end", abc, 0, Key::End, 2},
      {"space keeps the value", abc, 1, Key::Space, 1},
      {"down is right for radios", abc, 1, Key::Down, 2, true},
      {"up is left for radios, wrapping", abc, 0, Key::Up, 2, true},
      {"a disabled member is skipped", {{0}, {1, true}, {2}}, 0, Key::Right, 2},
      {"a hidden member is skipped", {{0}, {1, false, true}, {2}}, 2, Key::Left, 0},
      {"home skips a disabled first", {{0, true}, {1}, {2}}, 2, Key::Home, 1},
      {"end skips a hidden last", {{0}, {1}, {2, false, true}}, 0, Key::End, 1},
      {"values need not be positions", {{10}, {20}, {30}}, 20, Key::Right, 30},
      {"no match: right takes the first", {{10}, {20}, {30}}, 99, Key::Right, 10},
      {"no match: enter takes the first", {{10}, {20}, {30}}, 99, Key::Enter, 10},
      {"no match: left takes the last", {{10}, {20}, {30}}, 99, Key::Left, 30},
      {"no match: end takes the last", {{10}, {20}, {30}}, 99, Key::End, 30},
      {"a value on a disabled member counts as none", {{10}, {20, true}, {30}}, 20, Key::Right, 10},
      {"no enabled member", {{10, true}}, 5, Key::Right, 5},
      {"no member", {}, 5, Key::Home, 5},
  };
  // Every case runs once for each kind, skipping the radio-only rows for tabs.
  for (Kind kind : {Kind::Tab, Kind::Radio}) {
    for (const Case& c : cases) {
      if (c.radio_only && kind == Kind::Tab) continue;
      SCOPED_TRACE(std::string(kind == Kind::Tab ? "tab: " : "radio: ") + c.name);
      Group_Fixture f(kind, c.members, c.value);
      f.pass();
      // The focus is set on the group by hand, so the key reaches it without a Tab.
      f.d.ctx.focused_id = f.group_id();
      f.d.key(c.key);
      f.pass();
      EXPECT_EQ(f.value, c.want);
      EXPECT_EQ(f.d.ctx.focused_id, f.group_id());
      // A key that leaves the value alone emits no Value_Changed. Examples are Space on the
      // selected member and any key when no member is enabled.
      EXPECT_EQ(f.d.count_events(f.group_id(), Frame_Event_Kind::Value_Changed), c.want != c.value ? 1 : 0);
    }
  }
}

TEST(Choice_Group, Tabs_Do_Not_Take_Up_And_Down) {
  Group_Fixture f(Kind::Tab, {{0}, {1}}, 0);
  f.pass();
  ui::Element* g = f.d.element(f.group_id());
  // Up, Down and letters are refused, so the key is left for elements further up.
  EXPECT_FALSE(g->input.key_down(g, Key::Down));
  EXPECT_FALSE(g->input.key_down(g, Key::Up));
  EXPECT_FALSE(g->input.key_down(g, Key::A));
}

TEST(Choice_Group, Member_Event_First_Then_Group_And_Who_Takes_Them) {
  for (Kind kind : {Kind::Tab, Kind::Radio}) {
    SCOPED_TRACE(kind == Kind::Tab ? "tab" : "radio");
    Group_Fixture f(kind, {{10}, {20}, {30}}, 10);
    f.pass();
    ui::Element* third = f.d.element(f.member_id(30));
    f.d.click(third->bounds.l + 2, third->bounds.t + 2);
    f.pass();
    // The click selects the third member even though members are not tab stops.
    EXPECT_EQ(f.value, 30);
    // A click leaves the focus on the group, never on the member.
    EXPECT_EQ(f.d.ctx.focused_id, f.group_id());
    std::vector<int64_t> order;
    for (const ui::Frame_Event& e : f.d.ctx.events) {
      if (e.kind != Frame_Event_Kind::Value_Changed) continue;
      order.push_back(e.id);
      EXPECT_EQ(e.number, 30);
    }
    // The member reports first and then the group, both carrying the new value 30.
    EXPECT_EQ(order, (std::vector<int64_t>{f.member_id(30), f.group_id()}));

    // The next build: a radio takes its own event, a tab leaves it; the
    // group's stays for the caller.
    f.d.begin();
    f.keys.clear();
    f.build(f.d.ctx.root);
    // event_take is true only where the event is still there. A tab leaves its own event, while a
    // radio has already taken its event during the build.
    EXPECT_EQ(ui::event_take(&f.d.ctx, f.member_id(30), Frame_Event_Kind::Value_Changed), kind == Kind::Tab);
    EXPECT_TRUE(ui::event_take(&f.d.ctx, f.group_id(), Frame_Event_Kind::Value_Changed));
    f.d.dispatch();

    // Choosing the member that is on reports nothing; a tab still takes the focus to its group.
    f.d.ctx.focused_id = 0;
    // This clicks member 30 again, which is already selected.
    f.d.click(third->bounds.l + 2, third->bounds.t + 2);
    f.pass();
    EXPECT_EQ(f.d.count_events(f.group_id(), Frame_Event_Kind::Value_Changed), 0);
    EXPECT_EQ(f.d.ctx.focused_id, f.group_id());
  }
}

TEST(Choice_Group, Space_On_A_Member_Selects_It) {
  Group_Fixture f(Kind::Radio, {{1}, {2}}, 1);
  f.pass();
  ui::Element* second = f.d.element(f.member_id(2));
  // Space on a member selects it at once, inside the key handler, without waiting for a pass.
  EXPECT_TRUE(second->input.key_down(second, Key::Space));
  EXPECT_EQ(f.value, 2);
  // Arrows belong to the group, and a member refuses them.
  EXPECT_FALSE(second->input.key_down(second, Key::Right));
}

TEST(Choice_Group, Radio_Glow_Grows_With_Hover_On_The_Radio_That_Is_On) {
  Group_Fixture f(Kind::Radio, {{1}, {2}}, 1);
  f.pass();
  const ui::Color accent = f.d.ctx.theme.accent_solid;
  // Returns the alpha of the first radial gradient painted, or -1 when none is painted.
  auto glow_alpha = [&]() -> int {
    for (const renderer::Command& c : f.d.paint())
      if (c.kind == renderer::Command_Kind::Radial_Gradient) return int(c.primary_color >> 24);
    return -1;
  };
  EXPECT_EQ(glow_alpha(), -1);
  for (int64_t option : {int64_t(2), int64_t(1)}) {
    ui::Element* r = f.d.element(f.member_id(option));
    f.d.move(r->bounds.l + 4, r->bounds.t + 4);
    // Sixty passes give the hover fade time to run before the glow is read.
    for (int i = 0; i < 60; ++i) f.pass();
    if (option == 2) {
      EXPECT_EQ(glow_alpha(), -1) << "a radio that is off has no glow";
    } else {
      // Only the hovered radio that is on glows, at this alpha. The radio that is off showed none
      // above.
      EXPECT_EQ(glow_alpha(), 89);
    }
  }
  for (const renderer::Command& c : f.d.paint())
    if (c.kind == renderer::Command_Kind::Radial_Gradient) {
      EXPECT_EQ(c.primary_color & 0xFFFFFFu, accent & 0xFFFFFFu);
    }
}

TEST(Choice_Group, Rings_Only_After_Keyboard_Focus) {
  for (Kind kind : {Kind::Tab, Kind::Radio}) {
    SCOPED_TRACE(kind == Kind::Tab ? "tab" : "radio");
    // A value of 99 matches no member, so the click below both selects a member and takes the
    // focus.
    for (int64_t value : {int64_t(1), int64_t(99)}) {
      Group_Fixture f(kind, {{1}, {2}}, value);
      const ui::Color ring = f.d.ctx.theme.focus_ring;
      auto rings = [&] {
        int n = 0;
        for (const renderer::Command& c : f.d.paint())
          if (c.kind == renderer::Command_Kind::Rounded_Outline && c.primary_color == ring) ++n;
        return n;
      };
      f.pass();
      ui::Element* first = f.d.element(f.member_id(1));
      f.d.click(first->bounds.l + 2, first->bounds.t + 2);
      f.pass();
      ASSERT_EQ(f.d.ctx.focused_id, f.group_id());
      if (value == 99) {
        EXPECT_EQ(f.value, 1);
      }
      EXPECT_EQ(rings(), 0) << "a click shows no ring";
      // Restored so the keyboard case starts from the same value as the click case.
      f.value = value;
      f.d.key(Key::Tab);
      // After two presses of Tab the focus is on the group again, as asserted below, but this time
      // it came from the keyboard.
      f.d.key(Key::Tab);
      f.pass();
      ASSERT_EQ(f.d.ctx.focused_id, f.group_id());
      // Here the whole colour, alpha included, must equal the ring colour.
      EXPECT_EQ(rings(), 1);
    }
  }
}

TEST(Choice_Group, Inspect_Roles) {
  for (Kind kind : {Kind::Tab, Kind::Radio}) {
    Group_Fixture f(kind, {{1}, {2}}, 2);
    f.pass();
    ui::Inspect_Properties group, member;
    ui::Element* g = f.d.element(f.group_id());
    ui::Element* m = f.d.element(f.member_id(2));
    g->control.inspect(g, &group);
    m->control.inspect(m, &member);
    EXPECT_EQ(group.role, kind == Kind::Tab ? "tablist" : "radiogroup");
    EXPECT_EQ(member.role, kind == Kind::Tab ? "tab" : "radio");
    // Member 2 holds the value 2, so it reports itself as selected.
    EXPECT_TRUE(member.selected && member.has_selected && member.activatable);
    EXPECT_TRUE(g->flags.has(ui::Element_Flag::Tab_Stop));
    // Only the group is a tab stop. The members are reached from it with the arrow keys in the key
    // table above.
    EXPECT_FALSE(m->flags.has(ui::Element_Flag::Tab_Stop));
  }
}

using Choice_Group_Death = testing::Test;

TEST(Choice_Group_Death, Programming_Errors_Stop) {
  // The threadsafe style runs each death statement in a freshly started copy of the test binary
  // instead of a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int64_t value = 0;
  struct Case {
    const char* message;
    std::function<void(ui::Element*)> build;
  };
  // Each message is matched as a regular expression against what the dying process writes to
  // stderr.
  const Case cases[] = {
      {"tab group key must be non-empty", [&](ui::Element* root) { ui::tab_group_make(root, "", &value); }},
      {"tab group requires an app-owned value", [&](ui::Element* root) { ui::tab_group_make(root, "g", nullptr); }},
      {"tab group option key must be non-empty",
       [&](ui::Element* root) { ui::tab_group_option_make(ui::tab_group_make(root, "g", &value), "", "A", 1); }},
      {"duplicate tab group option",
       [&](ui::Element* root) {
         ui::Tab_Group* g = ui::tab_group_make(root, "g", &value);
         ui::tab_group_option_make(g, "a", "A", 1);
         // The keys differ but the value 1 repeats, so a duplicate is judged by option value.
         ui::tab_group_option_make(g, "b", "B", 1);
       }},
      {"radio group key must be non-empty", [&](ui::Element* root) { ui::radio_group_make(root, "", &value); }},
      {"radio group requires an app-owned value",
       [&](ui::Element* root) { ui::radio_group_make(root, "g", nullptr); }},
      {"radio group option key must be non-empty",
       [&](ui::Element* root) { ui::radio_group_option_make(ui::radio_group_make(root, "g", &value), "", "A", 1); }},
      {"duplicate radio group option",
       [&](ui::Element* root) {
         ui::Radio_Group* g = ui::radio_group_make(root, "g", &value);
         ui::radio_group_option_make(g, "a", "A", 1);
         ui::radio_group_option_make(g, "b", "B", 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_DEATH(
        {
          Driver d;
          d.pass(c.build);
        },
        c.message);
  }
}

}  // namespace
