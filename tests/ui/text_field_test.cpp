// The text field on the headless driver with a fake clipboard: attaching and
// focusing, typing, the key map, undo grouping by the injected clock, mouse
// selection, IME composition and its paint.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver.h"
#include "text_edit/text_edit.h"
#include "ui/paint.h"
#include "ui/text_field.h"

namespace {

using ui::Frame_Event_Kind;
using ui::Key;
using ui::Modifier;
using ui::Modifiers;
using ui_test::Driver;

const Modifiers ctrl{Modifier::Control};

struct Clipboard {
  std::string text = "KEEP";
  int sets = 0;
};

struct Field_Fixture {
  Driver d{{0, 240, 0, 32}};
  Clipboard clip;
  std::string value;
  ui::Text_Field* field = nullptr;
  Driver::Build build = [this](ui::Element* root) { field = ui::text_field_make(root, "field", &value, "Search"); };

  explicit Field_Fixture(std::string text) : value(std::move(text)) {
    d.ctx.clipboard_user_data = &clip;
    d.ctx.clipboard_set = [](void* u, std::string_view t) {
      auto* c = static_cast<Clipboard*>(u);
      c->text = std::string(t);
      ++c->sets;
      return true;
    };
    d.ctx.clipboard_get = [](void* u) { return static_cast<Clipboard*>(u)->text; };
  }
  int64_t id() const { return d.id({"field"}); }
  // Attaches the field and gives it the focus within the same pass, as a
  // dialog does with its first field.
  void attach_focused() {
    d.begin();
    build(d.ctx.root);
    d.ctx.focused_id = id();
    d.dispatch();
  }
  void pass() { d.pass(build); }
  std::array<int64_t, 2> selection() const { return field->session->edit.selection(); }
  std::vector<std::string> changes() const {
    std::vector<std::string> out;
    for (const ui::Frame_Event& e : d.ctx.events)
      if (e.id == id() && e.kind == Frame_Event_Kind::Text_Changed) out.push_back(e.text);
    return out;
  }
  int64_t x_of(std::string_view prefix) {
    return field->element.bounds.l + d.ctx.theme.padding[ui::Spacing_Size::SM] +
           ui::text_measure(&d.ctx, ui::Text_Style::Body, prefix, false).w;
  }
};

TEST(Text_Field, Session_Defaults_And_Size) {
  Field_Fixture f("abc");
  f.pass();
  const text_edit::State* st = f.field->session->edit.state;
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->undo_timeout, 300'000'000);
  EXPECT_TRUE(st->translate_by_grapheme);
  EXPECT_EQ(st->builder, &f.value);
  EXPECT_EQ(st->clipboard_user_data, &f.d.ctx);
  EXPECT_EQ(f.field->element.control.get_width(&f.field->element), 180);
  EXPECT_GE(f.field->element.control.get_height(&f.field->element), 28);
  EXPECT_TRUE(f.field->element.flags.has(ui::Element_Flag::Tab_Stop));
  ui::Inspect_Properties props;
  f.field->element.control.inspect(&f.field->element, &props);
  EXPECT_EQ(props.role, "textbox");
  EXPECT_EQ(props.name, "Search");
}

TEST(Text_Field, Focused_When_Attached_Typing_Replaces_The_Whole_Text) {
  Field_Fixture f("abc");
  f.attach_focused();
  EXPECT_EQ(f.selection(), (std::array<int64_t, 2>{3, 0}));
  f.d.text("x");
  f.pass();
  EXPECT_EQ(f.value, "x");
  EXPECT_EQ(f.changes(), std::vector<std::string>{"x"});
}

TEST(Text_Field, Reached_By_Tab_Starts_With_The_Caret_At_The_End) {
  Field_Fixture f("abc");
  f.pass();
  f.d.key(Key::Tab);
  f.pass();
  ASSERT_EQ(f.d.ctx.focused_id, f.id());
  f.d.text("x");
  f.pass();
  EXPECT_EQ(f.value, "abcx");
  EXPECT_EQ(f.changes(), std::vector<std::string>{"abcx"});
}

TEST(Text_Field, Another_Buffer_Resets_Selection_And_Undo) {
  Field_Fixture f("abc");
  f.attach_focused();
  f.d.text("x");
  f.pass();
  std::string other = "hello";
  f.d.pass([&](ui::Element* root) { f.field = ui::text_field_make(root, "field", &other, ""); });
  EXPECT_EQ(f.selection(), (std::array<int64_t, 2>{5, 0}));
  EXPECT_TRUE(f.field->session->edit.state->undo.empty());
  // The caller shortening its text keeps the selection inside it.
  other = "he";
  f.d.pass([&](ui::Element* root) { f.field = ui::text_field_make(root, "field", &other, ""); });
  EXPECT_EQ(f.selection(), (std::array<int64_t, 2>{2, 0}));
}

TEST(Text_Field, Copy_Takes_The_Selection_And_Leaves_The_Clipboard_Without_One) {
  Field_Fixture f("hello");
  f.pass();
  f.d.key(Key::Tab);
  f.d.key(Key::C, ctrl);
  f.pass();
  EXPECT_EQ(f.clip.text, "KEEP");
  EXPECT_EQ(f.clip.sets, 0);
  f.d.key(Key::A, ctrl);
  f.d.key(Key::C, ctrl);
  f.pass();
  EXPECT_EQ(f.clip.text, "hello");
  EXPECT_TRUE(f.changes().empty());
  f.d.key(Key::X, ctrl);
  f.pass();
  EXPECT_EQ(f.value, "");
  EXPECT_EQ(f.changes(), std::vector<std::string>{""});
  f.d.key(Key::V, ctrl);
  f.d.key(Key::V, ctrl);
  f.pass();
  EXPECT_EQ(f.value, "hellohello");
}

TEST(Text_Field, Undo_Groups_Split_By_The_Timeout) {
  struct Case {
    double pause;
    const char* after_undo;
  };
  for (const Case c : {Case{0.1, ""}, Case{0.4, "a"}}) {
    SCOPED_TRACE(c.pause);
    Field_Fixture f("");
    f.attach_focused();
    f.d.text("a");
    f.pass();
    f.d.advance(c.pause);
    f.d.text("b");
    f.pass();
    ASSERT_EQ(f.value, "ab");
    f.d.key(Key::Z, ctrl);
    f.pass();
    EXPECT_EQ(f.value, c.after_undo);
    // Shift does not turn Undo into Redo; Y redoes.
    f.d.key(Key::Y, ctrl);
    f.pass();
    EXPECT_EQ(f.value, "ab");
    f.d.key(Key::Z, Modifiers{Modifier::Control, Modifier::Shift});
    f.pass();
    EXPECT_EQ(f.value, c.after_undo);
  }
}

TEST(Text_Field, Enter_Submits_Alone_And_Escape_Collapses_Then_Leaves) {
  Field_Fixture f("abc");
  f.attach_focused();
  f.d.key(Key::Enter);
  f.pass();
  EXPECT_EQ(f.d.count_events(f.id(), Frame_Event_Kind::Text_Submitted), 1);
  EXPECT_TRUE(f.changes().empty());
  f.d.key(Key::Escape);
  f.pass();
  EXPECT_EQ(f.d.ctx.focused_id, f.id());
  EXPECT_EQ(f.selection(), (std::array<int64_t, 2>{3, 3}));
  f.d.key(Key::Escape);
  f.pass();
  EXPECT_EQ(f.d.ctx.focused_id, 0);
}

TEST(Text_Field, Keys_Of_The_Map_And_Keys_Left_To_The_Parents) {
  Field_Fixture f("one two");
  f.pass();
  f.d.key(Key::Tab);
  f.d.key(Key::Left, ctrl);
  f.d.key(Key::Backspace);
  f.pass();
  EXPECT_EQ(f.value, "onetwo");
  f.d.key(Key::End, Modifiers{Modifier::Shift});
  f.d.key(Key::Delete);
  f.pass();
  EXPECT_EQ(f.value, "one");
  for (Key k : {Key::Up, Key::Down, Key::Tab, Key::Space, Key::Page_Up, Key::A}) {
    SCOPED_TRACE(int(k));
    f.d.ctx.current_modifiers = {};
    EXPECT_FALSE(f.field->element.input.key_down(&f.field->element, k));
  }
}

TEST(Text_Field, AltGr_Text_Types_Without_Alt) {
  Field_Fixture f("");
  f.attach_focused();
  // A German layout's AltGr+E reaches the toolkit as E without modifiers
  // followed by the typed text.
  f.d.key(Key::E);
  f.d.text("€");
  f.pass();
  EXPECT_EQ(f.value, "€");
}

TEST(Text_Field, Double_Click_Selects_A_Word_Triple_Click_All) {
  Field_Fixture f("hello world");
  f.pass();
  const int64_t x = f.x_of("hello wo");
  f.d.click(x, 16);
  f.d.click(x, 16);
  f.pass();
  EXPECT_EQ(f.selection(), (std::array<int64_t, 2>{11, 6}));
  f.d.click(x, 16);
  f.pass();
  EXPECT_EQ(f.selection(), (std::array<int64_t, 2>{11, 0}));
}

TEST(Text_Field, Press_Places_The_Caret_And_Drag_Selects) {
  Field_Fixture f("hello world");
  f.pass();
  EXPECT_EQ(ui::text_field_index_at(f.field, f.x_of("hel") + 1), 3);
  EXPECT_EQ(ui::text_field_index_at(f.field, -50), 0);
  EXPECT_EQ(ui::text_field_index_at(f.field, 10000), 11);
  f.d.press(f.x_of("he"), 16);
  f.d.move(f.x_of("hello"), 16);
  f.d.release(f.x_of("hello"), 16);
  f.pass();
  EXPECT_EQ(f.selection(), (std::array<int64_t, 2>{5, 2}));
  EXPECT_EQ(f.d.ctx.focused_id, f.id());
}

// The old measurement, kept as the reference: every caret stop by the Right
// motion with the width of the text before it, and the stop nearest to x
// (the earlier one on equal distance).
struct Measured_Stops {
  std::vector<int64_t> stops, widths;
  int64_t nearest(int64_t x) const {
    size_t best = 0;
    for (size_t i = 1; i < stops.size(); ++i)
      if (std::abs(widths[i] - x) < std::abs(widths[best] - x)) best = i;
    return stops[best];
  }
};
Measured_Stops measure_every_stop(Field_Fixture& f) {
  Measured_Stops out;
  text_edit::State* st = f.field->session->edit.state;
  const std::array<int64_t, 2> saved = st->selection;
  for (int64_t stop = 0;;) {
    out.stops.push_back(stop);
    out.widths.push_back(ui::text_measure(&f.d.ctx, ui::Text_Style::Body, std::string_view(f.value).substr(0, size_t(stop)), false).w);
    st->selection = {stop, stop};
    const int64_t next = text_edit::translate_position(st, text_edit::Edit_Motion::Right);
    if (next <= stop) break;
    stop = next;
  }
  st->selection = saved;
  return out;
}

// Kerned pairs (the width before a stop is not the pen position in the whole
// text), multi-byte letters, clusters of combining marks, a zero-width joiner
// sequence and a text in a fallback face.
TEST(Text_Field, Index_At_Agrees_With_Measuring_Every_Stop) {
  Field_Fixture f("AVATAR To, WAVE. naïve e\u0301a\u0308\u0301 café 12,345 € にほん 👍🏽 x\u200b\u200by 👩\u200d💻 fin");
  f.pass();
  const Measured_Stops m = measure_every_stop(f);
  ASSERT_GT(m.stops.size(), 40u);
  const std::array<int64_t, 2> selection = f.selection();
  const int64_t origin = f.x_of("");
  for (int64_t x = -4; x <= m.widths.back() + 4; ++x) {
    ASSERT_EQ(ui::text_field_index_at(f.field, origin + x), m.nearest(x)) << "at x " << x;
  }
  EXPECT_EQ(f.selection(), selection);
}

// Every text measured for the first time leaves one entry in the renderer's
// size cache: a click on a long text measures a few prefixes, not the text
// before each of its stops.
TEST(Text_Field, Index_At_Measures_Few_Prefixes_Of_A_Long_Text) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "Wa\u0301y ";
  Field_Fixture f(text);
  f.pass();
  const Measured_Stops m = measure_every_stop(f);
  ASSERT_EQ(m.stops.size(), 1601u);
  const int64_t origin = f.x_of("");
  for (const size_t i : {size_t(0), size_t(777), size_t(1600)}) {
    SCOPED_TRACE(i);
    f.d.renderer.text_sizes.clear();
    EXPECT_EQ(ui::text_field_index_at(f.field, origin + m.widths[i]), m.stops[i]);
    // Two halvings over 1,601 stops (11 steps each) and the two neighbours.
    EXPECT_LE(f.d.renderer.text_sizes.size(), 2u * 11u + 2u);
  }
}

// The index of the first command with this colour, or -1.
int find_color(const std::vector<renderer::Command>& cmds, ui::Color c, renderer::Command_Kind kind) {
  for (size_t i = 0; i < cmds.size(); ++i)
    if (cmds[i].primary_color == c && cmds[i].kind == kind) return int(i);
  return -1;
}

TEST(Text_Field, Composition_Hides_The_Placeholder_Ignores_Keys_And_Is_Underlined) {
  Field_Fixture f("");
  f.attach_focused();
  const ui::Theme& t = f.d.ctx.theme;
  const auto placeholder = [&] {
    for (const renderer::Command& c : f.d.paint())
      if (c.kind == renderer::Command_Kind::Glyph_Run && c.text == "Search") return true;
    return false;
  };
  EXPECT_TRUE(placeholder());
  f.d.composition("にほん", 1, 1);
  f.pass();
  EXPECT_FALSE(placeholder());
  EXPECT_EQ(f.field->session->composition.caret, 3);
  EXPECT_EQ(f.field->session->composition.selected_end, 6);
  const auto& cmds = f.d.paint();
  const int underline = find_color(cmds, t.accent_solid, renderer::Command_Kind::Solid_Rect);
  ASSERT_GE(underline, 0);
  EXPECT_EQ(cmds[size_t(underline)].y, 32 - 6);
  EXPECT_EQ(cmds[size_t(underline)].height, 1);
  EXPECT_EQ(cmds[size_t(underline)].width, ui::text_measure(&f.d.ctx, ui::Text_Style::Body, "にほん", false).w);

  // The IME window sits in the text rectangle at the composition's caret.
  const ui::Text_Input_Target target = ui::context_text_input_rect(&f.d.ctx);
  EXPECT_TRUE(target.accepting);
  const int64_t pad = t.padding[ui::Spacing_Size::SM];
  EXPECT_EQ(target.caret.l, pad);
  EXPECT_EQ(target.caret.t, 4);
  EXPECT_EQ(target.caret.b, 28);
  EXPECT_EQ(target.caret_x, ui::text_measure(&f.d.ctx, ui::Text_Style::Body, "に", false).w);

  f.d.key(Key::Backspace);
  f.d.key(Key::A, ctrl);
  f.pass();
  EXPECT_EQ(f.value, "");
  EXPECT_EQ(f.field->session->composition.text, "にほん");

  f.d.ctx.text_input_reset_requested = false;
  f.d.click(100, 16);
  f.pass();
  EXPECT_TRUE(f.d.ctx.text_input_reset_requested);
  EXPECT_TRUE(f.field->session->composition.text.empty());

  f.d.composition("ka", 2, 0);
  f.d.text("か");
  f.pass();
  EXPECT_EQ(f.value, "か");
  EXPECT_TRUE(f.field->session->composition.text.empty());
}

// Typing measures the field when its key arrives, before the text does; a
// paste measures it before the key pastes. The caret then follows the text
// as the edit left it, also when the edit moved it to a bigger buffer.
TEST(Text_Field, The_Caret_Follows_A_Text_That_Outgrew_Its_Buffer) {
  struct Case {
    const char* name;
    std::string start;  // attached with the focus, so all of it is selected
    int typed;          // bytes typed one per pass
    size_t pasted;      // bytes pasted over the selection afterwards
  };
  for (const Case& c : {Case{"typing", "", 130, 0}, Case{"a paste", std::string(40, 'w'), 0, 300000},
                        Case{"typing, then a paste", "", 20, 5000}}) {
    SCOPED_TRACE(c.name);
    Field_Fixture f(c.start);
    f.attach_focused();
    const auto caret_at_end = [&] {
      const float end = float(ui::text_measure(&f.d.ctx, ui::Text_Style::Body, f.value, false).w);
      return f.field->session->caret.target[0] == end;
    };
    for (int i = 0; i < c.typed; ++i) {
      f.d.key(Key::X);
      f.d.text("x");
      f.pass();
      EXPECT_EQ(f.value.size(), size_t(i + 1));
      if (!caret_at_end()) {
        ADD_FAILURE() << "the caret lags after byte " << i + 1;
        break;
      }
    }
    if (c.pasted == 0) continue;
    f.clip.text = std::string(c.pasted, 'p');
    f.d.key(Key::A, ctrl);
    f.d.key(Key::V, ctrl);
    f.pass();
    EXPECT_EQ(f.value, f.clip.text);
    EXPECT_TRUE(caret_at_end());
  }
}

TEST(Text_Field, Selection_Is_Painted_Only_When_Focused) {
  Field_Fixture f("abc");
  const ui::Color bg = ui::theme_selection_colors(f.d.ctx.theme).background;
  f.attach_focused();
  EXPECT_GE(find_color(f.d.paint(), bg, renderer::Command_Kind::Rounded_Rect), 0);
  f.d.focus_lost();
  f.pass();
  EXPECT_LT(find_color(f.d.paint(), bg, renderer::Command_Kind::Rounded_Rect), 0);
}

}  // namespace
