// The shortcut sheet: its groups and rows, opening and closing, and its
// reviewed rendering at scale 1 and 2.
#include <gtest/gtest.h>

#include <string>

#include "driver.h"
#include "golden.h"
#include "ui/label.h"
#include "varnel/app/app.h"
#include "varnel/shell/keyboard.h"
#include "varnel/shell/shortcut_sheet.h"

namespace varnel {
namespace {

// A 900 by 760 window for the sheet.
struct Sheet_Test : ::testing::Test {
  ui_test::Driver d{{0, 900, 0, 760}};
  App_State state;

  void pass() {
    // The sheet is built from the context and state alone; the pass's root element goes unused.
    d.pass([&](ui::Element*) { build_shortcut_sheet(&d.ctx, state); });
  }
  // Forty passes run before any check, so the tests inspect the sheet as it stands after that many
  // frames.
  void settle() {
    for (int i = 0; i < 40; ++i) pass();
  }
  // Each group sits in one of two columns and is keyed by "scope-" plus its name.
  ui::Element* scope(int column, std::string_view name) {
    std::string key = "scope-" + std::string(name);
    return d.element({"shortcut-sheet", "panel", "scroll", "columns", column == 0 ? "column-0" : "column-1", key});
  }
  // Walks the sibling links from the first child. It gives null for a null element or an index
  // past the end.
  static ui::Element* child(ui::Element* e, size_t i) {
    ui::Element* c = e ? e->children.head : nullptr;
    for (; c && i > 0; --i) c = c->node.next;
    return c;
  }
  // Expects a non-null element.
  static size_t child_count(ui::Element* e) {
    size_t n = 0;
    for (ui::Element* c = e->children.head; c; c = c->node.next) ++n;
    return n;
  }
  // Null reads as "(none)", so a missing element fails the comparison instead of crashing.
  std::string_view text(ui::Element* e) { return e ? reinterpret_cast<ui::Label*>(e)->text : "(none)"; }
};

// Each group's first child is its title, so it has one child more than its rows. The Title_Strip
// group's third child is the row for opening the sheet with "?". The Move_Around row keyed "15"
// shows Esc.
TEST_F(Sheet_Test, GroupsInTwoColumns) {
  state.shortcut_sheet_open = true;
  settle();
  struct Case {
    int column;
    std::string_view scope;
    std::string_view title;
    size_t rows;
  };
  const Case cases[] = {
      {0, "Views", "Views", 8},           {0, "Copy", "Copy", 5},     {0, "Window", "Window", 5},
      {0, "Title_Strip", "Title strip", 2}, {1, "Move_Around", "Move around", 5}, {1, "List", "List", 2},
      {1, "Kanban", "Kanban", 4},         {1, "Timeline", "Timeline", 5}, {1, "Plan", "Plan", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scope));
    ui::Element* s = scope(c.column, c.scope);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(child_count(s), c.rows + 1);
    EXPECT_EQ(text(child(s, 0)), c.title);
  }
  ui::Element* title_strip = scope(0, "Title_Strip");
  ui::Element* sheet_row = child(title_strip, 2);
  EXPECT_EQ(text(child(sheet_row, 0)), "Show this sheet");
  EXPECT_EQ(text(child(sheet_row, 1)), "?");
  ui::Element* back = d.element({"shortcut-sheet", "panel", "scroll", "columns", "column-1", "scope-Move_Around", "15"});
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(text(child(back, 1)), "Esc");
}

// The footer's close button and the Escape key each close the sheet within two passes.
TEST_F(Sheet_Test, CloseAndEscape) {
  state.shortcut_sheet_open = true;
  settle();
  ui::Element* close = d.element({"shortcut-sheet", "panel", "footer", "close"});
  ASSERT_NE(close, nullptr);
  const ui::Rect b = close->bounds;
  d.click((b.l + b.r) / 2, (b.t + b.b) / 2);
  pass();
  pass();
  EXPECT_FALSE(state.shortcut_sheet_open);
  state.shortcut_sheet_open = true;
  settle();
  d.key(ui::Key::Escape);
  pass();
  pass();
  EXPECT_FALSE(state.shortcut_sheet_open);
}

// Compares the settled sheet against its stored reference rendering; fonts must be loaded for
// that.
TEST_F(Sheet_Test, Reference) {
  ASSERT_TRUE(d.fonts);
  state.shortcut_sheet_open = true;
  settle();
  ui_test::expect_reference(d, "shortcut_sheet");
}

}  // namespace
}  // namespace varnel
