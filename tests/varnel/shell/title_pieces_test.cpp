// The title strip's pieces: the strip's layout, the mode buttons' labels,
// icons and tooltips, the crumbs' room and title holes, the sliding pill's
// cover, the summary line, and a reference picture of the strip.
#include <gtest/gtest.h>

#include <functional>

#include "ui/box.h"
#include "ui/panel.h"
#include "ui/tooltip.h"
#include "ui/widget.h"
#include "varnel/paint_fixture.h"
#include "varnel/shell/keyboard.h"
#include "varnel/shell/title_pieces.h"
#include "varnel/views/list/status_header.h"

namespace varnel {
namespace {

using varnel_test::Paint_Fixture;
using varnel_test::project_from;

// Exercises the title strip's builders and painters by building them in test passes and reading
// back bounds, accessibility props, tooltips and recorded colours. tooltip_text walks the element
// tree depth first and returns the first non-empty text of an element whose struct_name is
// "Tooltip", or an empty view when there is none or the root is null. Title_Test::strip builds the
// whole strip in one pass and keeps its pieces in the fixture's fields. The tests follow each
// state change with two strip passes and assert on the bounds after the second. The summary test
// needs no fixture and works on a bare App_State.
std::string_view tooltip_text(ui::Element* e) {
  if (!e) return {};
  if (e->struct_name == "Tooltip") return reinterpret_cast<ui::Tooltip*>(e)->text;
  for (ui::Element* c = e->children.head; c; c = c->node.next)
    if (std::string_view t = tooltip_text(c); !t.empty()) return t;
  return {};
}

// Holds the pieces the last strip() pass made, so tests can read their bounds afterwards;
// centre_width is the width asked for the command-center box, and item is reassigned only while
// with_item holds.
struct Title_Test : Paint_Fixture {
  Window_Title* title = nullptr;
  ui::Element* centre = nullptr;
  ui::Element* left = nullptr;
  ui::Box* item = nullptr;
  ui::Box* modes[3] = {};
  int64_t centre_width = 248;
  bool with_item = true;

  // Sets the viewport from the origin to w pixels wide and 300 high; the mode buttons' labels
  // depend on this width.
  void use_viewport(int64_t w) { d.viewport = {0, w, 0, 300}; }
  void strip() {
    pass([&](ui::Element* root) {
      int64_t gap = d.ctx.theme.gap[ui::Spacing_Size::MD] + d.ctx.theme.gap[ui::Spacing_Size::SM];
      title = window_title_make(root, "window-title", 34, gap);
      ui::Panel* c = ui::panel_make(&title->element, "title-center", true, ui::Spacing_Size::None, ui::Spacing_Size::None);
      centre = &c->element;
      ui::box_make(centre, "command-center", {centre_width, 28}, {ui::Element_Flag::Tab_Stop}, command_center_paint,
                   &state);
      ui::Panel* sw = ui::panel_make(centre, "mode-switch", true, ui::Spacing_Size::None, ui::Spacing_Size::XS);
      // The switch panel paints the sliding pill; mode_pill_cover later reads its "pill-left" and
      // "pill-right" motions, derived from this panel's id.
      sw->element.control.paint = mode_pill_paint;
      View_Mode list[] = {View_Mode::List, View_Mode::Board, View_Mode::Plan};
      // modes[0..2] hold List, Board and Plan in that order, which the label, click and pill tests
      // index into.
      for (int i = 0; i < 3; ++i) modes[i] = view_mode_button_make(&sw->element, state, list[i]);
      // Made after the centre panel and given it; false asks for the full crumbs, where true gives
      // only the product name. The returned element's right edge is where a too-wide centre
      // starts.
      left = title_crumbs_make(title, centre, state, false);
      if (with_item) item = ui::box_make(&title->element, "settings", {28, 28}, {ui::Element_Flag::Tab_Stop}, nullptr, nullptr);
      // Stays null unless the window chrome asks for buttons.
      title->buttons = ui::window_buttons_make(&title->element, "window-buttons", 34);
    });
  }
};

// Without window buttons the settings item ends an MD gap short of the strip's right edge; with
// them, the buttons take that edge and the item ends an SM gap before their left edge.
TEST_F(Title_Test, RightEdgeGapsWithAndWithoutWindowButtons) {
  use({project_from("web", {{.id = 1}})});
  strip();
  strip();
  ASSERT_EQ(title->buttons, nullptr);
  EXPECT_EQ(item->element.bounds.r, title->element.bounds.r - d.ctx.theme.gap[ui::Spacing_Size::MD]);
  // From here window_buttons_make returns a box, which strip() stores in title->buttons.
  d.ctx.window_chrome.buttons = true;
  strip();
  strip();
  ASSERT_NE(title->buttons, nullptr);
  EXPECT_EQ(title->buttons->element.bounds.r, title->element.bounds.r);
  EXPECT_EQ(item->element.bounds.r, title->buttons->element.bounds.l - d.ctx.theme.gap[ui::Spacing_Size::SM]);
}

// A 2000-pixel centre cannot sit in the middle, so it runs from an MD gap after the crumbs' right
// edge up to SM plus MD before the settings item.
TEST_F(Title_Test, TooWideCentreStartsAfterTheCrumbs) {
  use({project_from("web", {{.id = 1}})});
  centre_width = 2000;
  strip();
  strip();
  const ui::Theme& t = d.ctx.theme;
  int64_t after_crumbs = left->bounds.r + t.gap[ui::Spacing_Size::MD];
  EXPECT_EQ(centre->bounds.l, after_crumbs);
  EXPECT_EQ(centre->bounds.r, item->element.bounds.l - t.gap[ui::Spacing_Size::SM] - t.gap[ui::Spacing_Size::MD]);
  // A narrow one sits in the middle of the strip.
  centre_width = 100;
  strip();
  strip();
  int64_t w = centre->bounds.r - centre->bounds.l;
  // The expected left edge assumes an 800-pixel strip: a centre 200 wide starts at (800 - 200) / 2
  // = 300.
  EXPECT_EQ(centre->bounds.l, (800 - w) / 2);
}

// At 909 pixels every mode button is 30 wide, icon only, and keyboard focus on List shows its name
// and shortcut as a tooltip; at 910 they carry labels and no tooltip appears.
TEST_F(Title_Test, ModeButtonsShowLabelsFrom910Pixels) {
  use({project_from("web", {{.id = 1}})});
  for (int64_t vw : {int64_t(909), int64_t(910)}) {
    use_viewport(vw);
    strip();
    strip();
    bool labels = vw >= 910;
    for (ui::Box* b : modes) EXPECT_EQ(b->preferred.w == 30, !labels) << vw << " " << b->inspect_props.name;
    EXPECT_EQ(modes[0]->inspect_props.name, "List view");
    EXPECT_EQ(modes[1]->inspect_props.name, "Kanban view");
    // Focus is marked as from the keyboard, and it is cleared at the end of each width so the next
    // width starts unfocused.
    d.ctx.focused_id = modes[0]->element.id;
    d.ctx.focus_from_keyboard = true;
    strip();
    strip();
    EXPECT_EQ(tooltip_text(d.ctx.root), labels ? "" : "List view " + shortcut_text(Shortcut_Id::View_List)) << vw;
    d.ctx.focused_id = 0;
  }
  // Home and Timeline always show their labels.
  use_viewport(600);
  ui::Box* home = nullptr;
  // Home is built alone in a bare pass at 600 pixels, below the label threshold, yet stays wider
  // than an icon-only 30.
  pass([&](ui::Element* root) { home = view_mode_button_make(root, state, View_Mode::Home); });
  EXPECT_GT(home->preferred.w, 30);
  EXPECT_EQ(home->inspect_props.name, "Overview view");
}

// Clicking the middle of the Board button sets state.view_mode; its selected prop is read after
// the next two passes.
TEST_F(Title_Test, ModeButtonActivationSetsTheView) {
  use({project_from("web", {{.id = 1}})});
  strip();
  strip();
  ui::Rect b = modes[1]->element.bounds;
  d.click((b.l + b.r) / 2, (b.t + b.b) / 2);
  strip();
  strip();
  EXPECT_EQ(state.view_mode, View_Mode::Board);
  EXPECT_TRUE(modes[1]->inspect_props.selected);
}

// Task 1 is a goal with an 80-letter title and task 2 belongs to it; memory().goal = 1 puts the
// window inside that goal, so the crumbs are home, a 60-letter project name and the goal.
TEST_F(Title_Test, CrumbRoomAndTitleHoles) {
  std::string long_name(60, 'p'), long_goal(80, 'g');
  Project p = project_from(long_name, {{.id = 1, .title = long_goal}, {.id = 2}});
  p.tasks[0].is_goal = true;
  p.tasks[1].goal = 1;
  use({p});
  memory().goal = 1;
  centre_width = 248;
  strip();
  strip();
  ui::Element* project = d.element({"window-title", "title-left", "title-project"});
  ui::Element* goal = d.element({"window-title", "title-left", "title-goal"});
  ui::Element* home = d.element({"window-title", "title-left", "title-home"});
  ASSERT_NE(project, nullptr);
  ASSERT_NE(goal, nullptr);
  // Both sides' SM padding comes off a crumb's bounds, leaving the room its text gets.
  int64_t pad = 2 * d.ctx.theme.padding[ui::Spacing_Size::SM];
  // Measures s in the crumbs' bold face at the MD font size, to bound how much room one cut letter
  // accounts for.
  auto width = [&](std::string_view s) {
    return renderer::text_size(&d.renderer, renderer::Face::Sans_Bold, s, float(d.ctx.theme.font_size[ui::Spacing_Size::MD])).width;
  };
  // Each keeps its least room, less what the last cut letter would need.
  int64_t project_w = project->bounds.r - project->bounds.l - pad;
  // The project text gets at most 48 pixels but more than 48 less one 'p', so the cut drops no
  // letter that would still fit.
  EXPECT_LE(project_w, 48);
  EXPECT_GT(project_w, 48 - width("p"));
  int64_t goal_w = goal->bounds.r - goal->bounds.l - pad;
  EXPECT_GT(goal_w, 30 - width("g"));
  // Inside a goal the project crumb's action is leaving the goal.
  EXPECT_EQ(reinterpret_cast<ui::Box*>(project)->inspect_props.name, "Leave goal");
  // The holes at these indices carry the home, project and goal crumbs' bounds.
  EXPECT_EQ(state.title_holes[1], home->bounds);
  EXPECT_EQ(state.title_holes[2], project->bounds);
  EXPECT_EQ(state.title_holes[12], goal->bounds);
  // The shortened crumb tells its whole text.
  d.ctx.focused_id = project->id;
  d.ctx.focus_from_keyboard = true;
  strip();
  strip();
  EXPECT_EQ(tooltip_text(d.ctx.root), long_name);
  // Without a goal the project crumb changes the project.
  memory().goal = 0;
  d.ctx.focused_id = 0;
  strip();
  EXPECT_EQ(reinterpret_cast<ui::Box*>(d.element({"window-title", "title-left", "title-project"}))->inspect_props.name,
            "Change project");
  EXPECT_EQ(d.element({"window-title", "title-left", "title-goal"}), nullptr);
}

// With true, title_crumbs_make builds only one plain text element with the product name: no
// sibling, no tab stop, role "text". One pass suffices, and no mode switch or command centre is
// made.
TEST_F(Title_Test, ProductNameOnlyWithoutContent) {
  ui::Element* crumbs = nullptr;
  pass([&](ui::Element* root) {
    title = window_title_make(root, "window-title", 34, 16);
    centre = &ui::panel_make(&title->element, "title-center", true, ui::Spacing_Size::None, ui::Spacing_Size::None)->element;
    crumbs = title_crumbs_make(title, centre, state, true);
  });
  ui::Box* home = reinterpret_cast<ui::Box*>(crumbs->children.head);
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(home->element.node.next, nullptr);
  EXPECT_FALSE(home->element.flags.has(ui::Element_Flag::Tab_Stop));
  EXPECT_EQ(home->inspect_props.role, "text");
  EXPECT_EQ(home->inspect_props.value, "Varnel");
}

TEST_F(Title_Test, PillHalfOverAButtonGivesHalfWayColour) {
  use({project_from("web", {{.id = 1}})});
  use_viewport(1000);
  strip();
  strip();
  ui::Element* sw = modes[0]->element.parent;
  ui::Rect b = modes[1]->element.bounds;
  int64_t half = (b.r - b.l) / 2;
  // Both pill edges are snapped half a button right of Board's edges, measured from the switch's
  // left. The pill then covers Board's right half: a 31-pixel button has half 15 and cover 16/31,
  // while List, left of the pill, gets 0.
  ui::motion_snap(&d.ctx, ui::id_derive(sw->id, "pill-left"), float(b.l - sw->bounds.l + half));
  ui::motion_snap(&d.ctx, ui::id_derive(sw->id, "pill-right"), float(b.r - sw->bounds.l + half));
  EXPECT_NEAR(mode_pill_cover(&modes[1]->element), float(b.r - b.l - half) / float(b.r - b.l), 1e-6);
  EXPECT_EQ(mode_pill_cover(&modes[0]->element), 0.0f);
  // Only Board's paint is recorded after this, so text_command finds its label.
  clear();
  // Runs once, painting Board alone with the fixture's painter.
  for (ui::Element* e = &modes[1]->element; e; e = nullptr) view_mode_button_paint(e, painter(), View_Mode::Board);
  const renderer::Command* label = text_command("Kanban");
  ASSERT_NE(label, nullptr);
  float u = mode_pill_cover(&modes[1]->element);
  // The label colour moves from text_low toward surface by the cover fraction.
  EXPECT_EQ(label->primary_color, ui::color_mix(app_palette.text_low, app_palette.surface, u));
}

TEST(SummaryLine, CountsProjectsRunningAndOpen) {
  App_State state;
  // Counts projects, running tasks and open tasks. With four tasks, one done, there are 3 open; of
  // the two running, the done one is dropped, leaving 1. One project reads singular, and an empty
  // second project only raises the project count.
  EXPECT_EQ(summary_line(state), "0 projects \u00b7 0 running \u00b7 0 open");
  state.snapshot.projects.push_back(project_from("web", {{.id = 1}, {.id = 2}, {.id = 3, .status = "done"}, {.id = 4}}));
  state.snapshot.projects[0].tasks[1].fields.running = "2026-01-01T10:00:00Z";
  state.snapshot.projects[0].tasks[2].fields.running = "2026-01-01T10:00:00Z";  // closed: not counted
  EXPECT_EQ(summary_line(state), "1 project \u00b7 1 running \u00b7 3 open");
  state.snapshot.projects.push_back(project_from("api", {}));
  EXPECT_EQ(summary_line(state), "2 projects \u00b7 1 running \u00b7 3 open");
}

// Builds a column with the strip above and a lower row holding the Home and Timeline switch, then
// compares the pixels with the reviewed "title-strip" picture after the third pass.
TEST_F(Title_Test, StripLooksAsReviewed) {
  ASSERT_TRUE(d.fonts);
  Project p = project_from("web-app", {{.id = 1, .title = "Launch the beta"}, {.id = 2}, {.id = 3, .status = "done"}});
  p.tasks[0].is_goal = true;
  p.tasks[1].goal = 1;
  use({p});
  memory().goal = 1;
  d.viewport = {0, 909, 0, 80};  // the mode buttons as icons
  auto build = [&](ui::Element* root) {
    ui::Element* column = &ui::panel_make(root, "column", false, ui::Spacing_Size::LG, ui::Spacing_Size::None)->element;
    column->flags.set(ui::Element_Flag::H_Fill);
    column->control.paint = children_paint;
    title = window_title_make(column, "window-title", 34, 16);
    ui::Panel* c = ui::panel_make(&title->element, "title-center", true, ui::Spacing_Size::None, ui::Spacing_Size::None);
    ui::box_make(&c->element, "command-center", {248, 28}, {ui::Element_Flag::Tab_Stop}, command_center_paint, &state);
    ui::Panel* sw = ui::panel_make(&c->element, "mode-switch", true, ui::Spacing_Size::None, ui::Spacing_Size::XS);
    sw->element.control.paint = mode_pill_paint;
    for (View_Mode m : {View_Mode::List, View_Mode::Board, View_Mode::Plan}) view_mode_button_make(&sw->element, state, m);
    title_crumbs_make(title, &c->element, state, false);
    // The home switch below.
    ui::Panel* lower = ui::panel_make(column, "lower", true, ui::Spacing_Size::LG, ui::Spacing_Size::LG);
    ui::Panel* home = ui::panel_make(&lower->element, "home-switch", true, ui::Spacing_Size::None, ui::Spacing_Size::XS);
    // Draws a shadowed card fill with a radius of half the switch's height, so its ends are round,
    // then the pill over it.
    home->element.control.paint = [](ui::Element* e, const ui::Painter& p) {
      shadowed_fill_paint(p, e->bounds, (e->bounds.b - e->bounds.t) / 2, palette::card(), 6);
      mode_pill_paint(e, p);
    };
    for (View_Mode m : {View_Mode::Home, View_Mode::Timeline}) view_mode_button_make(&home->element, state, m);
  };
  for (int i = 0; i < 3; ++i) pass(build);
  ui_test::expect_reference(d, "title-strip");
}

}  // namespace
}  // namespace varnel
