// Panels and labels on the headless driver: the panel's measuring and layout
// edge cases, taking events, and how labels measure and paint.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver.h"
#include "ui/box.h"
#include "ui/label.h"
#include "ui/panel.h"

namespace {

using ui::Element_Flag;
using ui::Element_Flags;
using ui::Rect;
using ui::Spacing_Size;
using ui_test::Driver;

// The default theme: padding {0, 4, 8, 12, 16, 24, 32}, gap {0, 2, 6, 10, 14, 20, 28}.
constexpr int64_t pad_md = 12, gap_sm = 6;

// One fixed-size box for run_panel: its width and height in pixels and the flags it is made with,
// such as Hidden, H_Fill or V_Fill.
struct Child {
  int64_t w, h;
  Element_Flags flags;
};

// Builds a panel of fixed-size boxes, lays it out at `at` and returns the
// boxes' rectangles.
struct Panel_Run {
  // width and height are the panel's own measurement, read before any arrange; rects holds each
  // box's bounds after the arrange, in the order the children were given.
  int64_t width = 0, height = 0;
  std::vector<Rect> rects;
};

// The boxes are built inside one driver pass, so their pointers are captured out of the lambda and
// used after it returns, while d still lives. The panel's size is read through its get_width and
// get_height before element_arrange places it at `at`, and that arrange is what moves the boxes to
// the rectangles collected at the end.
Panel_Run run_panel(bool horizontal, Spacing_Size gap, Spacing_Size pad, std::vector<Child> children, Rect at) {
  Driver d;
  ui::Panel* panel = nullptr;
  std::vector<ui::Box*> boxes;
  d.pass([&](ui::Element* root) {
    panel = ui::panel_make(root, "panel", horizontal, gap, pad);
    for (size_t i = 0; i < children.size(); ++i)
      boxes.push_back(ui::box_make(&panel->element, "", {children[i].w, children[i].h},
                                   children[i].flags, nullptr, nullptr));
  });
  Panel_Run out;
  out.width = panel->element.control.get_width(&panel->element);
  out.height = panel->element.control.get_height(&panel->element);
  ui::element_arrange(&panel->element, at);
  // Hidden boxes are collected too, so indexes line up with the children; the layout cases expect
  // {0, 0, 0, 0} for them.
  for (ui::Box* b : boxes) out.rects.push_back(b->element.bounds);
  return out;
}

// Along the main axis the measure is the visible children, plus one gap between each neighbouring
// pair, plus padding on both sides. Across it, the measure is the largest visible child plus
// padding. For the row case that is 40 + 6 + 30 + 2 x 12 = 100 wide and 20 + 24 = 44 high. With
// nothing visible, only the padding is left: 24 by 24.
TEST(Panel, Measures_Padding_Around_Visible_Children_Only) {
  const Element_Flags hidden{Element_Flag::Hidden};
  struct Case {
    const char* name;
    bool horizontal;
    std::vector<Child> children;
    int64_t width, height;
  };
  const Case cases[] = {
      {"empty row", true, {}, 2 * pad_md, 2 * pad_md},
      {"empty column", false, {}, 2 * pad_md, 2 * pad_md},
      {"all hidden", true, {{40, 20, hidden}, {30, 10, hidden}}, 2 * pad_md, 2 * pad_md},
      {"row sums widths and gaps", true, {{40, 20, {}}, {30, 10, {}}}, 40 + gap_sm + 30 + 2 * pad_md, 20 + 2 * pad_md},
      {"hidden child takes no gap", true, {{40, 20, {}}, {99, 99, hidden}, {30, 10, {}}},
       40 + gap_sm + 30 + 2 * pad_md, 20 + 2 * pad_md},
      {"column stacks heights and gaps", false, {{40, 20, {}}, {30, 10, {}}}, 40 + 2 * pad_md,
       20 + gap_sm + 10 + 2 * pad_md},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rect is written {l, r, t, b} throughout, so this is a 300 by 200 area; the measured size is
    // read before it is used.
    Panel_Run r = run_panel(c.horizontal, Spacing_Size::SM, Spacing_Size::MD, c.children, {0, 300, 0, 200});
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
  }
}

// Each fill child keeps its own size and gets an even share of the spare main-axis space, or loses
// an even share of the overflow. In the overflow case 30 + 100 + 20 = 150 in 100 takes 25 off each
// fill, giving 5 and -5. The second fill is clamped to 0 while the first stays at 5, so the fixed
// box runs past the right edge to 105. In the XXL case 32 pixels of padding per side exceed the 45
// by 33 area, so content starts at the corner (5, 7). There the fill is clamped to 0 wide and the
// box keeps its 10 by 8.
TEST(Panel, Layout_Shares_Space_Among_Fill_Children) {
  const Element_Flags hfill{Element_Flag::H_Fill}, vfill{Element_Flag::V_Fill}, hidden{Element_Flag::Hidden};
  struct Case {
    const char* name;
    bool horizontal;
    Spacing_Size gap, pad;
    std::vector<Child> children;
    Rect at;
    std::vector<Rect> want;
  };
  const Case cases[] = {
      // 20 + 20 + 2 x 6 gaps = 52 of 153: 101 spare, 50 each, one pixel left over.
      {"101 spare pixels over two fills", true, Spacing_Size::SM, Spacing_Size::None,
       {{10, 8, hfill}, {20, 8, {}}, {10, 8, hfill}}, {0, 153, 0, 40},
       {{0, 60, 0, 8}, {66, 86, 0, 8}, {92, 152, 0, 8}}},
      {"overflow shrinks fills, never below 0", true, Spacing_Size::None, Spacing_Size::None,
       {{30, 8, hfill}, {100, 8, {}}, {20, 8, hfill}}, {0, 100, 0, 40},
       {{0, 5, 0, 8}, {5, 105, 0, 8}, {105, 105, 0, 8}}},
      {"hidden children take no space", true, Spacing_Size::SM, Spacing_Size::None,
       {{10, 8, {}}, {50, 8, hidden}, {10, 8, {}}}, {0, 100, 0, 40}, {{0, 10, 0, 8}, {0, 0, 0, 0}, {16, 26, 0, 8}}},
      {"V_Fill takes the row's inner height", true, Spacing_Size::None, Spacing_Size::SM,
       {{10, 8, vfill}}, {0, 100, 0, 40}, {{8, 18, 8, 32}}},
      {"column fill", false, Spacing_Size::SM, Spacing_Size::None,
       {{10, 8, vfill}, {10, 8, hfill}}, {0, 100, 0, 40}, {{0, 10, 0, 26}, {0, 100, 32, 40}}},
      {"padding beyond half collapses to the corner", true, Spacing_Size::None, Spacing_Size::XXL,
       {{10, 8, hfill}, {10, 8, {}}}, {5, 50, 7, 40}, {{5, 5, 7, 15}, {5, 15, 7, 15}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In the V_Fill case SM padding is 8 on each side, so the box stretches over the inner 8..32
    // of 40. In the column case 8 + 6 + 8 = 22 of 40 leaves 18 for the V_Fill box, making it 26
    // high, and the H_Fill box spans the column's whole 100 width.
    Panel_Run r = run_panel(c.horizontal, c.gap, c.pad, c.children, c.at);
    EXPECT_EQ(r.rects, c.want);
  }
}

// SM padding is 8, and the expectation takes the column to be 800 pixels wide, so the wrapped
// label spans 8 to 792. The plain label stays exactly as wide as its text.
TEST(Panel, Column_Gives_A_Wrapped_Label_The_Full_Width) {
  Driver d;
  ui::Label* plain = nullptr;
  ui::Wrapped_Label* wrapped = nullptr;
  d.pass([&](ui::Element* root) {
    ui::Panel* p = ui::panel_make(root, "p", false, Spacing_Size::None, Spacing_Size::SM);
    plain = ui::label_make(&p->element, "plain", "short", ui::Text_Style::Body, false, false);
    wrapped = ui::wrapped_label_make(&p->element, "wrapped", "short", ui::Text_Style::Body, false, false);
  });
  const int64_t text_w = plain->element.control.get_width(&plain->element);
  // With a zero text width the plain label's width check would pass without proving anything.
  ASSERT_GT(text_w, 0);
  EXPECT_EQ(plain->element.bounds.r - plain->element.bounds.l, text_w);
  EXPECT_EQ(wrapped->element.bounds, (Rect{8, 800 - 8, wrapped->element.bounds.t, wrapped->element.bounds.b}));
  EXPECT_EQ(wrapped->line_count, 1);  // fits: one line
}

// The first event goes straight into the list with id 0, bypassing context_emit, so a take for id
// 0 must refuse it even though its kind matches. A take with the wrong kind also fails, and the
// first matching take succeeds. The second matching take fails while the list still holds both
// events, so taking leaves an event in place and only stops it from being taken again.
TEST(Event_Take, Takes_Each_Event_Once_And_Never_For_Id_0) {
  Driver d;
  auto build = [&](ui::Element* root) { ui::box_make(root, "b", {10, 10}, {}, nullptr, nullptr); };
  d.pass(build);
  d.begin();
  ui::Frame_Event ev;
  ev.kind = ui::Frame_Event_Kind::Activated;
  d.ctx.events.push_back(ev);  // an id-0 event, as if a receiver had slipped one in
  ev.id = d.id({"b"});
  ui::context_emit(&d.ctx, ev);
  EXPECT_FALSE(ui::event_take(&d.ctx, 0, ui::Frame_Event_Kind::Activated));
  EXPECT_FALSE(ui::event_take(&d.ctx, ev.id, ui::Frame_Event_Kind::Toggled));
  EXPECT_TRUE(ui::event_take(&d.ctx, ev.id, ui::Frame_Event_Kind::Activated));
  EXPECT_FALSE(ui::event_take(&d.ctx, ev.id, ui::Frame_Event_Kind::Activated));
  EXPECT_EQ(d.ctx.events.size(), 2u);  // taken events stay in the list
}

// ---- labels ----

struct Label_Fixture : ::testing::Test {
  Driver d;
  // Paints a frame from the current state and keeps only the glyph runs, in paint order, so a test
  // can count and inspect text alone.
  std::vector<renderer::Command> glyphs() {
    std::vector<renderer::Command> out;
    for (const renderer::Command& c : d.paint())
      if (c.kind == renderer::Command_Kind::Glyph_Run) out.push_back(c);
    return out;
  }
};

TEST_F(Label_Fixture, Empty_Text_Measures_0_Wide_And_Paints_Nothing) {
  ui::Label* l = nullptr;
  d.pass([&](ui::Element* root) { l = ui::label_make(root, "l", "", ui::Text_Style::Body, false, false); });
  EXPECT_EQ(l->element.control.get_width(&l->element), 0);
  EXPECT_TRUE(glyphs().empty());
}

// Either the label's low flag or a Disabled flag on the enclosing panel paints the text in
// text_low; otherwise it is text_hi. Each case runs its own pass and checks both label kinds:
// runs[0] is the plain label and runs[1] the wrapped one, in paint order.
TEST_F(Label_Fixture, Colour_Follows_Low_And_Disabled_Ancestors) {
  struct Case {
    const char* name;
    bool low, disabled_parent;
    ui::Color want;
  };
  const ui::Theme& t = d.ctx.theme;
  const Case cases[] = {
      {"plain", false, false, t.text_hi},
      {"low", true, false, t.text_low},
      {"inside a disabled panel", false, true, t.text_low},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d.pass([&](ui::Element* root) {
      ui::Panel* p = ui::panel_make(root, "p", false, Spacing_Size::None, Spacing_Size::None);
      if (c.disabled_parent) p->element.flags.set(Element_Flag::Disabled);
      ui::label_make(&p->element, "l", "Label", ui::Text_Style::Body, false, c.low);
      ui::wrapped_label_make(&p->element, "w", "Wrapped", ui::Text_Style::Body, false, c.low);
    });
    auto runs = glyphs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].primary_color, c.want);
    EXPECT_EQ(runs[1].primary_color, c.want);
  }
}

// The label is arranged 11 pixels taller than its line, so the line gets 11 / 2 = 5 pixels above
// it by integer division and its baseline lands at 20 + 5 + ascent. The expectation takes Body to
// use the 16-pixel sans face, and x stays at the left edge, 10.
TEST_F(Label_Fixture, Label_Centres_Its_Line_In_The_Given_Height) {
  ui::Label* l = nullptr;
  d.pass([&](ui::Element* root) { l = ui::label_make(root, "l", "Hi", ui::Text_Style::Body, false, false); });
  const int64_t h = l->element.control.get_height(&l->element);
  ui::element_arrange(&l->element, {10, 200, 20, 20 + h + 11});
  auto runs = glyphs();
  ASSERT_EQ(runs.size(), 1u);
  renderer::Font_Choice f = renderer::font_for(&d.renderer, renderer::Face::Sans, 16);
  EXPECT_EQ(runs[0].x, 10);
  EXPECT_EQ(runs[0].y, 20 + 5 + f.font->ascent);
}

// "a\r\nbc" splits into byte ranges 0..1 ("a") and 3..5 ("bc"); the CR at byte 1 and the LF at
// byte 2 belong to neither line. The width comes from the widest piece, so it equals a plain label
// of "bc". The height is two lines, each as tall as a measured "M".
TEST_F(Label_Fixture, Wrapped_Label_Splits_At_Crlf_And_Sizes_To_The_Widest_Piece) {
  ui::Wrapped_Label* w = nullptr;
  ui::Label* two = nullptr;
  d.pass([&](ui::Element* root) {
    w = ui::wrapped_label_make(root, "w", "a\r\nbc", ui::Text_Style::Body, false, false);
    two = ui::label_make(root, "two", "bc", ui::Text_Style::Body, false, false);
  });
  const int64_t line_h = ui::text_measure(&d.ctx, ui::Text_Style::Body, "M", false).h;
  EXPECT_EQ(w->element.control.get_width(&w->element), two->element.control.get_width(&two->element));
  EXPECT_EQ(w->element.control.get_height(&w->element), 2 * line_h);
  ASSERT_EQ(w->line_count, 2);
  EXPECT_EQ(w->lines[0], (ui::Text_Line{0, 1}));
  EXPECT_EQ(w->lines[1], (ui::Text_Line{3, 5}));
}

// Arranged only two lines tall, the label still counts all four lines but paints glyph runs for
// the first two only.
TEST_F(Label_Fixture, Wrapped_Lines_Below_The_Clip_Are_Cut_Not_Dropped) {
  ui::Wrapped_Label* w = nullptr;
  d.pass([&](ui::Element* root) {
    w = ui::wrapped_label_make(root, "w", "one\ntwo\nthree\nfour", ui::Text_Style::Body, false, false);
  });
  const int64_t line_h = ui::text_measure(&d.ctx, ui::Text_Style::Body, "M", false).h;
  ui::element_arrange(&w->element, {0, 300, 0, 2 * line_h});
  EXPECT_EQ(w->line_count, 4);
  auto runs = glyphs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, "one");
  EXPECT_EQ(runs[1].text, "two");
}

}  // namespace
