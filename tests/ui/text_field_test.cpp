// The text field on the headless driver with a fake clipboard: attaching and
// focusing, typing, the key map, undo grouping by the injected clock, mouse
// selection, IME composition and its paint.

#include <gtest/gtest.h>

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
