// The rich label on the headless driver: selection by pointer and keys, the
// clipboard, links and their rings, alignment, and glyph runs of long lines.

#include "ui/rich_label.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver.h"
#include "golden.h"
#include "ui/theme.h"

namespace {

using renderer::Command;
using renderer::Command_Kind;
using ui::Rect;
using ui_test::Driver;

// A driver with a clipboard that keeps its text here.
struct Label_Fixture : ::testing::Test {
  // A 400 by 300 window; the labels below are placed inside it through probes.
  Driver d{{0, 400, 0, 300}};
  // Starts as "KEEP", so a copy that is consumed but writes nothing can be told apart from one
  // that writes.
  std::string clipboard = "KEEP";

  // clipboard_set receives the address of `clipboard` as its user pointer and overwrites it with
  // the copied text. The lambda captures nothing, so it stays a plain function, and it reports
  // success by returning true.
  Label_Fixture() {
    d.ctx.clipboard_user_data = &clipboard;
    d.ctx.clipboard_set = [](void* user, std::string_view text) {
      *static_cast<std::string*>(user) = std::string(text);
      return true;
    };
  }

  // Monospaced text keeps widths whole multiples of one advance.
  static ui::Rich_Text code(std::string_view text, std::span<const ui::Rich_Span> spans = {},
                            std::span<const std::string_view> links = {}) {
    // The Rich_Text holds the text, spans and links as views, so the caller's storage must outlive
    // any label built from it. Every text built here is laid out in the Code style.
    ui::Rich_Text rich;
    rich.text = text;
    rich.spans = spans;
    rich.links = links;
    rich.block = ui::Text_Style::Code;
    return rich;
  }

  // An empty pass readies the context, then "a" is laid out on its own. x_at[1] is the x after its
  // single byte: one advance in the monospaced face, and the unit the tests use for columns.
  float advance() {
    d.pass(nullptr);
    ui::Rich_Layout l;
    ui::rich_text_layout(&d.ctx, code("a"), 0, &l);
    return l.x_at[1];
  }

  // The context holds a single selection shared by every rich label: the owning label's id, or 0
  // when there is none, and anchor and focus as byte offsets into that label's text.
  const ui::Rich_Selection& sel() const { return d.ctx.rich_selection; }

  // A label made at a fixed rectangle, through a probe that places it there.
  ui::Rich_Label* at(ui::Element* root, std::string_view holder, Rect r, std::string_view key,
                     const ui::Rich_Text& rich) {
    // The holder probe has accept_down cleared, and the label is made as its child under the given
    // key, which may be empty.
    ui_test::Probe* p = ui_test::probe(root, holder, r);
    p->accept_down = false;
    return ui::rich_label_make(&p->element, key, rich, nullptr, false);
  }
};

// With an empty key the label has no cursor callback, which leaves the arrow, and no mouse_down
// handler. Its link span over bytes 4..8, "link", still gets an element named after its text, with
// id "link-1" under "box". A click at 6.5 advances lands in that word and yields one Activated
// event after the next pass. A click at 1.5, in "see", starts no selection.
TEST_F(Label_Fixture, Without_A_Key_It_Is_Not_Selectable_But_Its_Links_Work) {
  const float a = advance();
  ui::Rich_Style link;
  link.link = 1;
  link.ink = ui::Rich_Ink::Link;
  const ui::Rich_Span spans[] = {{4, 8, link}};
  const std::string_view links[] = {"https://example.org"};
  ui::Rich_Label* label = nullptr;
  auto build = [&](ui::Element* root) { label = at(root, "box", {0, 400, 0, 100}, "", code("see link here", spans, links)); };
  d.pass(build);
  EXPECT_FALSE(label->selectable);
  EXPECT_EQ(label->element.control.get_cursor, nullptr);  // the arrow
  EXPECT_EQ(label->element.input.mouse_down, nullptr);
  ASSERT_EQ(label->links.size(), 1u);
  EXPECT_EQ(label->links[0]->name, "link");
  const int64_t link_id = d.id({"box", "link-1"});
  d.click(int64_t(6.5 * a), 5);
  d.pass(build);
  EXPECT_EQ(d.count_events(link_id, ui::Frame_Event_Kind::Activated), 1);
  d.click(int64_t(1.5 * a), 5);  // the plain text
  d.pass(build);
  EXPECT_EQ(sel().id, 0);
}

TEST_F(Label_Fixture, Dragging_Across_Lines_Selects_With_A_Stub) {
  const float a = advance();
  const int64_t width = int64_t(std::ceil(12 * a));
  ui::Rich_Label* label = nullptr;
  auto build = [&](ui::Element* root) {
    label = at(root, "box", {0, width, 0, 100}, "text", code("first line second line"));
  };
  d.pass(build);
  EXPECT_EQ(label->element.control.get_cursor(&label->element), ui::Cursor::Text);
  ASSERT_EQ(label->layout->lines.size(), 2u);
  const int64_t lh = label->layout->line_height;
  d.press(int64_t(2 * a), lh / 2);
  d.move(int64_t(3 * a), lh + lh / 2);
  d.release(int64_t(3 * a), lh + lh / 2);
  d.pass(build);
  EXPECT_EQ(sel().id, d.id({"box", "text"}));
  EXPECT_EQ(sel().anchor, 2);
  EXPECT_EQ(sel().focus, 14);  // "sec|ond"
  EXPECT_EQ(d.ctx.focused_id, sel().id);
  d.pass(build);
  const ui::Color bg = ui::theme_selection_colors(d.ctx.theme).background;
  std::vector<Rect> fills;
  for (const Command& c : d.paint())
    if (c.kind == Command_Kind::Solid_Rect && c.primary_color == bg) fills.push_back({c.x, c.x + c.width, c.y, c.y + c.height});
  ASSERT_EQ(fills.size(), 2u);
  const ui::Rich_Line& first = label->layout->lines[0];
  EXPECT_EQ(fills[0].l, int64_t(2 * a));
  EXPECT_EQ(fills[0].r, int64_t(std::ceil(first.width + 4)));  // the stub after "line"
  EXPECT_EQ(fills[1].t, lh);
  EXPECT_EQ(fills[1].r, int64_t(std::ceil(3 * a)));
}

// d.advance(1) and a pass given 1.0f separate the first click from the shift-clicks, so they are
// not read as a double click. A shift-click in the label that owns the selection moves focus from
// 1 to 4 and keeps the anchor. A shift-click in a different label moves the selection there and
// collapses it at the click, column 3, without carrying the old anchor over.
TEST_F(Label_Fixture, Shift_Click_In_Another_Label_Starts_A_New_Selection) {
  const float a = advance();
  auto build = [&](ui::Element* root) {
    at(root, "one", {0, 400, 0, 40}, "text", code("alpha beta"));
    at(root, "two", {0, 400, 50, 90}, "text", code("gamma delta"));
  };
  d.pass(build);
  d.click(int64_t(1 * a), 10);
  d.pass(build);
  d.advance(1);
  d.pass(build, 1.0f);  // no double click
  d.press(int64_t(4 * a), 10, ui::Mouse_Button::Left, {ui::Modifier::Shift});
  d.release(int64_t(4 * a), 10, ui::Mouse_Button::Left, {ui::Modifier::Shift});
  d.pass(build);
  EXPECT_EQ(sel().id, d.id({"one", "text"}));
  EXPECT_EQ(sel().anchor, 1);
  EXPECT_EQ(sel().focus, 4);  // extended in the owner
  d.press(int64_t(3 * a), 60, ui::Mouse_Button::Left, {ui::Modifier::Shift});
  d.release(int64_t(3 * a), 60, ui::Mouse_Button::Left, {ui::Modifier::Shift});
  d.pass(build);
  EXPECT_EQ(sel().id, d.id({"two", "text"}));
  EXPECT_EQ(sel().anchor, 3);
  EXPECT_EQ(sel().focus, 3);
}

// Two clicks at the same spot before a pass make a double click, which selects the word around the
// hit byte. "snake_case2" covers bytes 5..16 and column 8.4 falls inside it, so underscores and
// digits join words. The combining accent's two bytes extend "cafe" to byte 6, and the two-byte
// superscript makes the word bytes 0..3. On the '-' at byte 2 the selection is empty.
TEST_F(Label_Fixture, Double_Click_Selects_A_Word) {
  const float a = advance();
  struct Case {
    const char* text;
    double column;  // where the double click lands, in advances
    int64_t start, end;
  };
  const Case cases[] = {
      {"call snake_case2()", 8.4, 5, 16},
      {"cafe\xCC\x81 au lait", 1.4, 0, 6},  // a decomposed é is one word
      {"x\xC2\xB2 + y", 0.4, 0, 3},          // ² counts as a digit
      {"a - b", 2.4, 2, 2},                  // on a non-word character: empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto build = [&](ui::Element* root) { at(root, "box", {0, 400, 0, 100}, "text", code(c.text)); };
    d.pass(build);
    // The column is scaled by the advance and truncated, so 8.4 advances hits byte 8.
    const int64_t x = int64_t(c.column * a);
    d.click(x, 5);
    d.click(x, 5);
    d.pass(build);
    EXPECT_EQ(std::min(sel().anchor, sel().focus), c.start);
    EXPECT_EQ(std::max(sel().anchor, sel().focus), c.end);
    d.advance(1);
    d.pass(build, 1.0f);  // the next case's clicks start a new count
  }
}

// Escape on an empty selection is not consumed, so it reaches the parent probe, which logs it with
// its key code and "box". Ctrl+A followed by Ctrl+C copies the whole text.
TEST_F(Label_Fixture, Keys_Escape_Select_All_And_Copy) {
  const float a = advance();
  ui_test::Probe* parent = nullptr;
  auto build = [&](ui::Element* root) {
    parent = ui_test::probe(root, "box", {0, 400, 0, 100});
    parent->accept_down = false;
    ui::rich_label_make(&parent->element, "text", code("copy me"), nullptr, false);
  };
  d.pass(build);
  d.click(int64_t(2 * a), 5);  // focus, empty selection
  d.pass(build);
  // Clears the log so the next check sees only what the two key presses produce.
  d.take_log();
  d.key(ui::Key::Escape);
  d.key(ui::Key::C, {ui::Modifier::Control});
  d.pass(build);
  EXPECT_NE(d.take_log().find("key" + std::to_string(int(ui::Key::Escape)) + " box"), std::string::npos);
  EXPECT_EQ(clipboard, "KEEP");  // consumed, nothing copied
  d.key(ui::Key::A, {ui::Modifier::Control});
  d.key(ui::Key::C, {ui::Modifier::Control});
  d.pass(build);
  EXPECT_EQ(clipboard, "copy me");
  EXPECT_EQ(d.take_log(), "");
  d.key(ui::Key::Escape);  // collapses a non-empty selection and is consumed
  d.pass(build);
  EXPECT_EQ(sel().focus, sel().anchor);
  EXPECT_EQ(d.take_log(), "");
}

// At 9 advances wide, "see long link" wraps into "see long" and "link", so the link span, bytes
// 4..13, has one fragment per line. The link's box is their union: 0 on the left from "link", 8a
// on the right from "long", two lines tall. Hit testing follows the fragments rather than the box.
// Tab focus draws one ring per fragment, and hovering paints both underlines and both glyph runs
// in accent_hover.
TEST_F(Label_Fixture, A_Link_Over_Two_Lines_Has_Two_Hit_Rectangles_Rings_And_Underlines) {
  const float a = advance();
  ui::Rich_Style link;
  link.link = 1;
  link.ink = ui::Rich_Ink::Link;
  const ui::Rich_Span spans[] = {{4, 13, link}};
  const std::string_view links[] = {"docs/a.md"};
  const int64_t width = int64_t(std::ceil(9 * a));
  ui::Rich_Label* label = nullptr;
  auto build = [&](ui::Element* root) {
    label = at(root, "box", {0, width, 0, 100}, "text", code("see long link", spans, links));
  };
  d.pass(build);
  ASSERT_EQ(label->layout->lines.size(), 2u);  // "see long" / "link"
  const int64_t lh = label->layout->line_height;
  ui::Element* e = &label->links[0]->element;
  EXPECT_EQ(e->control.find_by_point(e, int64_t(5 * a), lh / 2), e);
  EXPECT_EQ(e->control.find_by_point(e, int64_t(2 * a), lh + lh / 2), e);
  EXPECT_EQ(e->control.find_by_point(e, int64_t(6 * a), lh + lh / 2), nullptr);  // in the box, not on the text
  EXPECT_EQ(e->bounds, (Rect{0, int64_t(std::ceil(8 * a)), 0, 2 * lh}));

  d.key(ui::Key::Tab);
  d.pass(build);
  ASSERT_EQ(d.ctx.focused_id, e->id);
  int rings = 0;
  for (const Command& c : d.paint())
    if (c.kind == Command_Kind::Rounded_Outline && c.primary_color == d.ctx.theme.focus_ring) ++rings;
  EXPECT_EQ(rings, 2);

  d.move(int64_t(5 * a), lh / 2);
  d.pass(build);
  ASSERT_EQ(d.ctx.hovered_id, e->id);
  int underlines = 0, lit_runs = 0;
  for (const Command& c : d.paint()) {
    // Commands in any other colour are skipped, so only the hovered link's underlines and text are
    // counted.
    if (c.primary_color != d.ctx.theme.accent_hover) continue;
    if (c.kind == Command_Kind::Line) ++underlines;
    if (c.kind == Command_Kind::Glyph_Run) ++lit_runs;
  }
  EXPECT_EQ(underlines, 2);
  EXPECT_EQ(lit_runs, 2);
}

// A paragraph of thousands of links makes elements for a bounded number of
// them, around the lines that show, so that a link scrolled into view can
// be hovered and no text fills the frame's arena.
TEST_F(Label_Fixture, Thousands_Of_Links_Make_Elements_Only_Around_The_Visible_Lines) {
  const float a = advance();
  const int64_t count = 2000;
  std::string text;
  std::vector<ui::Rich_Span> spans;
  std::vector<std::string> names;
  // Link i + 1 covers the single "L" at byte 2i, and the space after it belongs to no span, so the
  // 4000-byte text holds 2000 one-byte links.
  for (int64_t i = 0; i < count; ++i) {
    ui::Rich_Style link;
    link.link = i + 1;
    spans.push_back({int64_t(text.size()), int64_t(text.size()) + 1, link});
    text += "L ";
    names.push_back("n" + std::to_string(i + 1));
  }
  const std::vector<std::string_view> links(names.begin(), names.end());
  const int64_t width = int64_t(std::ceil(40 * a));  // about 20 links a line
  d.pass(nullptr);
  ui::Rich_Layout one;
  ui::rich_text_layout(&d.ctx, code("L"), 0, &one);
  const int64_t lh = one.line_height;
  ASSERT_GT(lh, 0);
  // The label's top lies 95 lines above the window: its last 5 lines show.
  ui::Rich_Label* label = nullptr;
  auto build = [&](ui::Element* root) {
    label = at(root, "box", {0, width, -95 * lh, 5 * lh}, "text", code(text, spans, links));
  };
  // After the first pass the set of link elements starts at link 1 and the label has asked for
  // another frame.
  d.pass(build);
  EXPECT_EQ(int64_t(label->links.size()), ui::rich_label_link_elements);
  EXPECT_EQ(label->links_first, 1);
  EXPECT_TRUE(d.ctx.frame_requested);

  d.pass(build);
  ASSERT_EQ(int64_t(label->links.size()), ui::rich_label_link_elements);
  const ui::Rich_Line& top_line = label->layout->lines.at(95);
  const int64_t first_shown = spans.at(size_t(label->layout->fragments.at(size_t(top_line.first_fragment)).span)).style.link;
  EXPECT_GT(first_shown, 1000);
  EXPECT_LE(label->links_first, first_shown);
  EXPECT_EQ(label->links_first + ui::rich_label_link_elements - 1, count);
  EXPECT_FALSE(d.ctx.frame_requested);

  // The first link of the top visible line answers the pointer.
  d.move(int64_t(a / 2), lh / 2);
  d.pass(build);
  const ui::Rich_Link* hovered = label->links[size_t(first_shown - label->links_first)];
  EXPECT_EQ(hovered->index, first_shown);
  EXPECT_EQ(d.ctx.hovered_id, hovered->element.id);
  EXPECT_EQ(hovered->destination, "n" + std::to_string(first_shown));
}

// Links whose spans interleave: each link answers only on its own text, its
// box covers all its fragments, its name runs from its first span to its
// last, and a link that no span carries sits empty at the label's corner.
TEST_F(Label_Fixture, Interleaved_Links_Hit_Only_On_Their_Own_Fragments) {
  const float a = advance();
  ui::Rich_Style one, two, stray;
  one.link = 1;
  two.link = 2;
  stray.link = 7;  // no entry in the links: neither hit nor index
  const std::string_view text = "aa bb aa cc dd ee";
  const ui::Rich_Span spans[] = {{0, 2, one}, {3, 5, two}, {6, 8, one}, {9, 11, stray}, {15, 17, two}};
  const std::string_view links[] = {"one.md", "two.md", "three.md"};
  const int64_t width = int64_t(std::ceil(12 * a));  // "aa bb aa cc" / "dd ee"
  ui::Rich_Label* label = nullptr;
  auto build = [&](ui::Element* root) {
    label = at(root, "box", {0, width, 0, 100}, "text", code(text, spans, links));
  };
  d.pass(build);
  ASSERT_EQ(label->layout->lines.size(), 2u);
  ASSERT_EQ(label->links.size(), 3u);
  EXPECT_EQ(label->links[0]->name, "aa bb aa");
  EXPECT_EQ(label->links[1]->name, "bb aa cc dd ee");
  EXPECT_EQ(label->links[2]->name, "");
  const int64_t lh = label->layout->line_height;
  EXPECT_EQ(label->links[0]->element.bounds, (Rect{0, int64_t(std::ceil(8 * a)), 0, lh}));
  EXPECT_EQ(label->links[1]->element.bounds, (Rect{int64_t(std::floor(3 * a)), int64_t(std::ceil(5 * a)), 0, 2 * lh}));
  EXPECT_EQ(label->links[2]->element.bounds, (Rect{0, 0, 0, 0}));

  struct Probe_Point {
    float column;  // in advances
    int64_t line;
    int hit;  // the link number that answers, 0 for none
  };
  const Probe_Point points[] = {
      {0.5f, 0, 1}, {1.5f, 0, 1}, {2.5f, 0, 0}, {3.5f, 0, 2}, {6.5f, 0, 1}, {7.5f, 0, 1},
      {9.5f, 0, 0}, {10.5f, 0, 0}, {0.5f, 1, 0}, {3.5f, 1, 2}, {4.5f, 1, 2}, {5.5f, 1, 0},
  };
  for (const Probe_Point& p : points) {
    const int64_t x = int64_t(p.column * a), y = p.line * lh + lh / 2;
    // Every link is asked at every point, so each point shows both that the right link answers and
    // that the others do not.
    for (int n = 1; n <= 3; ++n) {
      ui::Element* e = &label->links[size_t(n - 1)]->element;
      EXPECT_EQ(e->control.find_by_point(e, x, y), n == p.hit ? e : nullptr)
          << "link " << n << " at column " << p.column << " of line " << p.line;
    }
  }
}

TEST_F(Label_Fixture, A_Selection_Outliving_A_Shorter_Text_Is_Clamped_Snapped_Then_Dropped) {
  // Called only for the pass it runs; the advance itself is not needed here.
  advance();
  std::string text = "na\xC3\xAFve caf\xC3\xA9";  // ï and é are two bytes each
  bool built = true;
  auto build = [&](ui::Element* root) {
    if (built) at(root, "box", {0, 400, 0, 100}, "text", code(text));
  };
  // After select-all the focus is 12, the text's byte length. When the text shrinks, the next pass
  // clamps the focus to the new length, then moves an offset inside a two-byte character back to
  // that character's start, 3 to 2. Copying therefore takes bytes 0..2. Once two passes have run
  // without building the label, the selection is gone.
  d.pass(build);
  d.click(1, 5);
  d.pass(build);
  d.key(ui::Key::A, {ui::Modifier::Control});
  d.pass(build);
  EXPECT_EQ(sel().focus, int64_t(text.size()));
  text = "caf\xC3\xA9";  // 5 bytes: the old end first falls to 5
  d.pass(build);
  EXPECT_EQ(sel().focus, 5);
  text = "na\xC3\xAF";  // 4 bytes
  // Written straight into the context's selection, between the two bytes of the last character.
  d.ctx.rich_selection.focus = 3;  // inside ï
  d.pass(build);
  EXPECT_EQ(sel().focus, 2);  // never inside a character
  d.key(ui::Key::C, {ui::Modifier::Control});
  d.pass(build);
  EXPECT_EQ(clipboard, "na");
  built = false;
  d.pass(build);
  d.pass(build);
  EXPECT_EQ(sel().id, 0);
}

TEST_F(Label_Fixture, Alignment_Shifts_Each_Line) {
  const float a = advance();
  // The probe is 201 wide from x 10 and the line is 3a wide. Centring adds half the spare width
  // and right alignment adds all of it, truncated. With an advance of 8 the spare is 177, so a
  // centred line starts at 10 + 88 = 98 and a right-aligned one at 187.
  for (auto [align, factor] : {std::pair{ui::Rich_Align::Center, 0.5f}, std::pair{ui::Rich_Align::Right, 1.0f}}) {
    const ui::Rich_Align wanted = align;  // a structured binding cannot be captured by every compiler
    ui::Rich_Label* label = nullptr;
    d.pass([&](ui::Element* root) {
      label = at(root, "box", {10, 211, 0, 100}, "text", code("abc"));
      label->align = wanted;
    });
    const ui::Rich_Line& line = label->layout->lines[0];
    EXPECT_FLOAT_EQ(line.width, 3 * a);
    EXPECT_EQ(ui::rich_label_line_x0(label, line), 10 + int64_t((201 - 3 * a) * factor));
  }
}

TEST_F(Label_Fixture, A_Long_Unwrapped_Line_Is_Drawn_In_Pieces_That_Cover_It) {
  advance();
  std::string text;
  while (text.size() < 5000) text += "word\xC3\xA9 ";  // two-byte é keeps cuts honest
  // After the cut to exactly 5000 bytes, a trailing UTF-8 lead byte whose continuation was cut off
  // is replaced with 'x', so the text still ends on a whole character.
  text.resize(5000);
  while ((uint8_t(text.back()) & 0xC0) == 0xC0) text.back() = 'x';
  Driver wide({0, 60000, 0, 100});  // the whole line inside the window
  ui::Rich_Label* label = nullptr;
  auto build = [&](ui::Element* root) {
    ui_test::Probe* p = ui_test::probe(root, "box", {0, 60000, 0, 100});
    label = ui::rich_label_make(&p->element, "text", code(text), nullptr, false);
    label->nowrap = true;
  };
  wide.pass(build);
  size_t covered = 0;
  int runs = 0;
  int64_t last_x = -1;
  // Each glyph run must hold at most glyph_run_max_bytes and point into the label's own text just
  // after the previous run, which the pointer comparison checks. Each must also start further
  // right than the one before. Together the runs must cover all 5000 bytes in exactly two runs.
  for (const Command& c : wide.paint()) {
    if (c.kind != Command_Kind::Glyph_Run) continue;
    ++runs;
    EXPECT_LE(c.text.size(), ui::glyph_run_max_bytes);
    EXPECT_EQ(c.text.data(), text.data() + covered);  // consecutive
    EXPECT_GT(c.x, last_x);
    last_x = c.x;
    covered += c.text.size();
  }
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(covered, 5000u);
}

// ---- Reference pictures ----

TEST(Rich_Label_Golden, Chips_Fills_Selection_Hovered_Link_And_Strike) {
  // Reference pictures need real fonts, and motion is switched off before anything is built.
  Driver d({0, 360, 0, 96});
  ASSERT_TRUE(d.fonts);
  d.ctx.motion_mode = ui::Motion_Mode::Off;
  const std::string_view text = "Run make check before the merge; see the guide for the old flow and its search hits.";
  auto find = [&](std::string_view word) { return int64_t(text.find(word)); };
  ui::Rich_Style chip;
  chip.chip = true;
  chip.face = ui::Rich_Face::Code;
  ui::Rich_Style bold;
  bold.face = ui::Rich_Face::Bold;
  ui::Rich_Style link;
  link.link = 1;
  link.ink = ui::Rich_Ink::Link;
  ui::Rich_Style strike;
  strike.decorations.set(ui::Rich_Decoration::Strike);
  strike.ink = ui::Rich_Ink::Low;
  ui::Rich_Style match;
  match.fill = ui::Rich_Fill::Match;
  ui::Rich_Style active = match;
  active.fill = ui::Rich_Fill::Match_Active;
  // Each span covers exactly its word, found by that word's offset in the text; "search" carries
  // the active match fill and "hits" the ordinary one.
  const ui::Rich_Span spans[] = {
      {find("make check"), find("make check") + 10, chip},
      {find("merge"), find("merge") + 5, bold},
      {find("guide"), find("guide") + 5, link},
      {find("old flow"), find("old flow") + 8, strike},
      {find("search"), find("search") + 6, active},
      {find("hits"), find("hits") + 4, match},
  };
  const std::string_view links[] = {"docs/guide.md"};
  ui::Rich_Text rich;
  rich.text = text;
  rich.spans = spans;
  rich.links = links;
  auto build = [&](ui::Element* root) {
    ui_test::Probe* p = ui_test::probe(root, "box", {12, 348, 10, 90});
    ui::rich_label_make(&p->element, "text", rich, nullptr, false);
  };
  d.pass(build);
  ui::Rich_Label* label = reinterpret_cast<ui::Rich_Label*>(d.element({"box", "text"}));
  ASSERT_NE(label, nullptr);
  // The selection is written directly: this label, from "before" to 10 bytes later, stamped with
  // the current frame.
  d.ctx.rich_selection = ui::Rich_Selection{label->element.id, find("before"), find("before") + 10, d.ctx.frame};
  const Rect guide = label->links[0]->element.bounds;
  // The pointer goes to the middle of the guide link's box, and two passes run before the hover is
  // checked and the picture compared.
  d.move((guide.l + guide.r) / 2, (guide.t + guide.b) / 2);
  d.pass(build);
  d.pass(build);
  ASSERT_EQ(d.ctx.hovered_id, label->links[0]->element.id);
  ui_test::expect_reference(d, "rich_label");
}

TEST(Rich_Label_Golden, A_5000_Byte_Line_Is_Inked_Across_Its_Band) {
  Driver d({0, 480, 0, 24});
  ASSERT_TRUE(d.fonts);
  std::string text;
  // Entries of the form "item" plus a digit and a comma, six bytes each, repeated and then cut to
  // 5000 bytes.
  for (int i = 0; text.size() < 5000; ++i) text += "item" + std::to_string(i % 10) + ",";
  text.resize(5000);
  ui::Rich_Text rich;
  rich.text = text;
  rich.block = ui::Text_Style::Code;
  // Shifted left so that the window shows the bytes around the first cut.
  d.pass(nullptr);
  ui::Rich_Layout whole;
  ui::rich_text_layout(&d.ctx, rich, 0, &whole);
  // x_at[4000] is the x of byte 4000 in the unwrapped line; moving the probe's left edge that far
  // left puts that byte at the window's left edge.
  const int64_t shift = int64_t(whole.x_at[4000]);
  auto build = [&](ui::Element* root) {
    ui_test::Probe* p = ui_test::probe(root, "box", {-shift, 480, 0, 24});
    ui::Rich_Label* l = ui::rich_label_make(&p->element, "text", rich, nullptr, false);
    l->nowrap = true;
  };
  d.pass(build);
  for (float scale : {1.0f, 2.0f}) {
    auto surface = ui_test::render(d, scale);
    // Every 16-pixel column of the band holds ink.
    const int64_t band = int64_t(16 * scale);
    for (int64_t x0 = 0; x0 + band <= surface->w; x0 += band) {
      bool inked = false;
      for (int64_t y = 0; y < surface->h && !inked; ++y)
        for (int64_t x = x0; x < x0 + band && !inked; ++x) {
          const uint32_t px = surface->pixels[y * surface->w + x];
          const uint32_t bg = uint32_t(d.ctx.theme.bg_app);
          inked = std::abs(int(px & 0xFF) - int(bg & 0xFF)) > 60;
        }
      EXPECT_TRUE(inked) << "column at " << x0 << " scale " << scale;
    }
  }
  ui_test::expect_reference(d, "rich_label_long_line");
}

}  // namespace
