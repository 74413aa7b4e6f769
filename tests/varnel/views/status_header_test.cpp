// Status headers and the status line: display names, the counts under a
// filter, the readiness line, fitting the line to a narrow command centre,
// the project name in the Home view, and headers of repeated status runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ui/box.h"
#include "ui/panel.h"
#include "ui/widget.h"
#include "varnel/paint_fixture.h"
#include "varnel/shell/title_pieces.h"
#include "varnel/shell/title_strip.h"
#include "varnel/shell/welcome.h"
#include "varnel/store/task_names.h"
#include "varnel/views/common/paint_helpers.h"
#include "varnel/views/common/task_row.h"
#include "varnel/views/list/list_view.h"
#include "varnel/views/list/status_header.h"

namespace varnel {
namespace {

using varnel_test::Paint_Fixture;
using varnel_test::project_from;
using varnel_test::Task_Spec;

// Hyphens become spaces and only the first letter is upper case, so "READY" becomes "Ready". A
// non-ASCII first letter is raised too, é to É. An empty word stays empty.
TEST(StatusName, ShowsTheWordAsAName) {
  struct Case {
    const char* word;
    const char* want;
  } cases[] = {{"in-progress", "In progress"}, {"needs-review-now", "Needs review now"}, {"READY", "Ready"},
               {"", ""}, {"\u00e9t\u00e9", "\u00c9t\u00e9"}, {"canceled", "Canceled"}};
  for (const Case& c : cases) EXPECT_EQ(status_name(c.word), c.want) << c.word;
}

struct Status_Line_Test : Paint_Fixture {
  // Ten open tasks, three of them without the tag; two done and one canceled, tagged.
  void ten_open() {
    std::vector<Task_Spec> specs;
    for (int i = 1; i <= 10; ++i) specs.push_back({.id = i});
    specs.push_back({.id = 11, .status = "done"});
    specs.push_back({.id = 12, .status = "done"});
    specs.push_back({.id = 13, .status = "canceled"});
    use({project_from("web", specs)});
    for (Task& t : state.snapshot.projects[0].tasks)
      if (t.fields.id > 3) t.fields.tags = {"ui"};
  }
};

TEST_F(Status_Line_Test, CountsHonourTheFilter) {
  ten_open();
  // Under the filter, open counts read "shown of total", which is the pair scope_open_counts
  // returns ({10, 7}). Done and canceled show only the filtered number: removing the tag from task
  // id 11 drops done from 2 to 1.
  EXPECT_EQ(status_line_text(state).text, "10 open \u00b7 2 done \u00b7 1 canceled");
  memory().filter.tag = "ui";
  EXPECT_EQ(scope_open_counts(state), (std::pair<int64_t, int64_t>{10, 7}));
  EXPECT_EQ(status_line_text(state).text, "7 of 10 open \u00b7 2 done \u00b7 1 canceled");
  state.snapshot.projects[0].tasks[10].fields.tags.clear();  // a done task the filter hides
  EXPECT_EQ(status_line_text(state).text, "7 of 10 open \u00b7 1 done \u00b7 1 canceled");
  // The board grouped by readiness shows its grouping name and the open counts only.
  state.view_mode = View_Mode::Board;
  state.board.group = Board_Group::Readiness;
  EXPECT_EQ(status_line_text(state).text, "By readiness \u00b7 7 of 10 open");
  // The Home view shows the selected project's name and marks the line as a project name. A status
  // message replaces the line while it is set. With no project selected, the line reads "No
  // project".
  state.view_mode = View_Mode::Home;
  Status_Line home = status_line_text(state);
  EXPECT_EQ(home.text, "web");
  EXPECT_TRUE(home.project_name);
  state.status_message = "Could not save a";
  EXPECT_EQ(status_line_text(state).text, "Could not save a");
  state.status_message.clear();
  state.selected_project = -1;
  EXPECT_EQ(status_line_text(state).text, "No project");
}

// With a snapshot of discovery's the counts are kept: each thing they rest
// on changes them, within one snapshot and then across two.
TEST_F(Status_Line_Test, KeptCountsFollowTheFilterGoalAndSnapshot) {
  ten_open();
  // Marking task 1 as a goal with tasks 2 and 3 under it changes the open count to 8. A fresh
  // serial is needed because counts are kept per snapshot.
  state.snapshot.projects[0].tasks[0].is_goal = true;
  state.snapshot.projects[0].tasks[1].goal = 1;
  state.snapshot.projects[0].tasks[2].goal = 1;
  state.snapshot.serial = snapshot_serial_next();
  EXPECT_EQ(status_line_text(state).text, "8 open \u00b7 2 done \u00b7 1 canceled");
  memory().filter.tag = "ui";
  EXPECT_EQ(status_line_text(state).text, "7 of 8 open \u00b7 2 done \u00b7 1 canceled");
  // The goal's scope holds only its two tasks. Neither has the "ui" tag, so everything shown is
  // zero: "0 of 2".
  memory().goal = 1;
  EXPECT_EQ(status_line_text(state).text, "0 of 2 open \u00b7 0 done \u00b7 0 canceled");
  memory().goal = 0;
  memory().filter = {};
  // The next snapshot closes task 10, and the new serial makes the kept counts follow: 8 open
  // becomes 7, and 2 done becomes 3.
  Project next = state.snapshot.projects[0];
  next.tasks[9].fields.status = "done";
  state.snapshot.projects = {next};
  state.snapshot.serial = snapshot_serial_next();
  EXPECT_EQ(status_line_text(state).text, "7 open \u00b7 3 done \u00b7 1 canceled");
  // The statuses numbered side by side, as discovery keeps them: the same
  // counts, in the goal's scope too.
  Project keyed = state.snapshot.projects[0];
  // The same project with change keys and its counts flags set must give the same lines as counts
  // taken from the tasks, both unfiltered and in the goal's scope.
  keyed.change_keys = change_keys_of(keyed.tasks);
  keyed.counts = {true, 0, true};
  state.snapshot.projects = {keyed};
  state.snapshot.serial = snapshot_serial_next();
  EXPECT_EQ(status_line_text(state).text, "7 open \u00b7 3 done \u00b7 1 canceled");
  memory().goal = 1;
  EXPECT_EQ(status_line_text(state).text, "2 open \u00b7 0 done \u00b7 0 canceled");
}

TEST_F(Status_Line_Test, NarrowCentreDropsTheLastPartFirst) {
  ten_open();
  memory().filter.tag = "ui";
  // The empty pass sets up the context, so text measuring works.
  pass([](ui::Element*) {});
  ui::Text_Font xs{renderer::Face::Sans, ui::Spacing_Size::XS};
  auto width = [&](std::string_view s) {
    return renderer::text_size(&d.renderer, xs.face, s, float(d.ctx.theme.font_size[xs.size])).width;
  };
  // The smallest centre that shows the whole line tells the room the
  // shortcut hint, a gap and two paddings take.
  std::string full = status_line_text(state).text;
  // Widths from 100 upward are tried until the whole line fits. The gap between that width and the
  // bare text width is the room the centre needs besides the text.
  int64_t extra = 0;
  for (int64_t w = 100; w < 2000; ++w)
    if (status_line_fit(&d.ctx, state, w) == full) {
      extra = w - width(full);
      break;
    }
  ASSERT_GT(extra, 0);
  // One pixel short of the full line drops the last " · " part whole. Room for only the first part
  // gives a line ending in an ellipsis instead.
  EXPECT_EQ(status_line_fit(&d.ctx, state, width(full) + extra - 1), "7 of 10 open \u00b7 2 done");
  std::string_view cut = status_line_fit(&d.ctx, state, width("7 of 10 open") + extra);
  EXPECT_TRUE(cut.ends_with("\u2026")) << cut;
  // A status message is only shortened, never cut at " · ".
  state.status_message = "Could not save a \u00b7 b \u00b7 c";
  std::string_view message = status_line_fit(&d.ctx, state, width(state.status_message) + extra - 1);
  EXPECT_TRUE(message.starts_with("Could not save a \u00b7 b")) << message;
  EXPECT_TRUE(message.ends_with("\u2026")) << message;
}

// Without a folder picker the status line says so whole in the window's
// default size, zoomed too; the pages with the add buttons say the rest.
TEST_F(Status_Line_Test, NoFolderPickerFitsTheDefaultWindow) {
  ten_open();
  state.status_message = std::string(no_folder_picker_status);
  // The default window is 1280 wide, divided by the zoom to get the logical width the centre is
  // computed from. At 1.3 that is 984.
  for (float zoom : {1.0f, 1.3f}) {
    SCOPED_TRACE(zoom);
    d.ctx.zoom = zoom;
    pass([](ui::Element*) {});
    const int64_t w = command_center_width(int64_t(1280 / zoom));
    EXPECT_EQ(status_line_fit(&d.ctx, state, w), no_folder_picker_status);
  }
}

TEST_F(Status_Line_Test, HomeShowsTheProjectNameInBold) {
  ten_open();
  state.view_mode = View_Mode::Home;
  ui::Box* centre = nullptr;
  // A 248 by 28 command centre is enough for the short project name, so the test can check its
  // paint command directly.
  pass([&](ui::Element* root) {
    centre = ui::box_make(root, "command-center", {248, 28}, {ui::Element_Flag::Tab_Stop}, command_center_paint, &state);
  });
  clear();
  d.paint();
  const renderer::Command* name = text_command("web");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->font_asset_id, varnel_test::face_id(renderer::Face::Sans_Bold));
  EXPECT_EQ(name->primary_color, app_palette.text_hi);
}

TEST_F(Paint_Fixture, RepeatedStatusRunsGetTheirOwnKeys) {
  std::vector<std::string> keys;
  pass([&](ui::Element* root) {
    Status_Runs runs;
    // The first header sits 2 below its top and every later one 12 below.
    int64_t top = 2;
    for (std::string_view status : {"blocked", "review", "blocked", "blocked", ""}) {
      // The first run of a status is keyed "status-" plus the status. A later run of the same
      // status gets "status#n#" plus the status, where n numbers that status's runs. An empty
      // status still keys as "status-" and is labelled "No status".
      std::string_view key = status_header_key(&d.ctx, runs, status);
      keys.emplace_back(key);
      status_header_make(root, key, status.empty() ? "No status" : status, status, 1, top, 0xFF000000, 0xFF555555);
      top = 12;
    }
  });
  EXPECT_EQ(keys, (std::vector<std::string>{"status-blocked", "status-review", "status#2#blocked", "status#3#blocked",
                                            "status-"}));
}

// The list's status runs and its number column read the same from the
// change keys, which a project read from disk has, as from the tasks.
TEST_F(Paint_Fixture, ListRunsAndNumbersAreTheSameFromTheChangeKeys) {
  // The ids vary in digit count, so the number column has a width to compare. The blocked tasks
  // form two runs, 333 alone and then 5 and 6, so the second run's header carries count 2.
  const std::vector<Task_Spec> specs = {{1, "proposed"}, {22, "proposed"}, {333, "blocked"}, {4, "review"},
                                        {5, "blocked"},  {6, "blocked"},   {7777, "ready"},  {8, "ready"},
                                        {9, "done"},     {123456, "done"}, {10, "canceled"}};
  auto shown = [&](bool keyed) {
    Project p = project_from("p", specs);
    if (keyed) p.change_keys = change_keys_of(p.tasks);
    use({p}, 0);
    state.view_mode = View_Mode::List;
    std::vector<std::string> got;
    ui::Element* root = pass([&](ui::Element* root) { list_view_make(root, state); });
    // Each header is recorded by key and count, and each row by its id column width, in tree
    // order. The keyed and unkeyed projects must yield identical lists.
    std::function<void(ui::Element*)> walk = [&](ui::Element* e) {
      if (e->struct_name == "Status_Header") {
        const auto* h = reinterpret_cast<const Status_Header*>(e);
        got.push_back(std::string(e->key) + " " + std::string(h->count));
      } else if (e->struct_name == "Task_Row") {
        got.push_back("row, numbers " + std::to_string(reinterpret_cast<const Task_Row*>(e)->id_width) + " wide");
      }
      for (ui::Element* c = e->children.head; c; c = c->node.next) walk(c);
    };
    walk(root);
    return got;
  };
  const std::vector<std::string> from_tasks = shown(false);
  EXPECT_EQ(std::count(from_tasks.begin(), from_tasks.end(), "status#2#blocked 2"), 1);
  EXPECT_EQ(shown(true), from_tasks);
}

TEST_F(Paint_Fixture, HeaderPaintsMarkLabelAndCount) {
  Status_Header* plain = nullptr;
  Status_Header* folded = nullptr;
  pass([&](ui::Element* root) {
    ui::Panel* column = ui::panel_make(root, "column", false, ui::Spacing_Size::None, ui::Spacing_Size::XL);
    // A fixed column width of 300 keeps the header layout independent of the viewport.
    column->element.control.get_width = [](ui::Element*) -> int64_t { return 300; };
    plain = status_header_make(&column->element, "status-ready", "Ready", "ready", 4, 2, 0xFF111111, 0xFF666666);
    folded = status_header_make(&column->element, "closed-header", "Recently closed", "done", 10, 12, 0xFF111111,
                                0xFF666666);
    folded->fold = Header_Fold::Folded;
  });
  // Both heights are 26 plus the top gap: 2 + 26 = 28 and 12 + 26 = 38.
  EXPECT_EQ(ui::child_height(&plain->element), 28);
  EXPECT_EQ(ui::child_height(&folded->element), 38);
  clear();
  d.paint();
  EXPECT_EQ(texts(), (std::vector<std::string>{"Ready", "4", "Recently closed", "10"}));
  // The label is inset 18 from the left edge. The count is in the mono face and the second colour,
  // and its right edge sits exactly on the header's right bound.
  EXPECT_EQ(text_command("Ready")->x, plain->element.bounds.l + 18);
  EXPECT_EQ(text_command("4")->font_asset_id, varnel_test::face_id(renderer::Face::Mono));
  EXPECT_EQ(text_command("4")->primary_color, 0xFF666666u);
  EXPECT_EQ(text_command("4")->x + text_command("4")->width, plain->element.bounds.r);
  EXPECT_EQ(count(renderer::Command_Kind::Path_Stroke), 1);  // the fold chevron
}

TEST_F(Paint_Fixture, HeadersLookAsReviewed) {
  ASSERT_TRUE(d.fonts);
  d.viewport = {0, 320, 0, 200};
  auto build = [&](ui::Element* root) {
    ui::Panel* column = ui::panel_make(root, "column", false, ui::Spacing_Size::None, ui::Spacing_Size::XL);
    column->element.flags.set(ui::Element_Flag::H_Fill);
    column->element.control.paint = children_paint;
    ui::Color ink = palette::ink(), ink2 = palette::ink_soft();
    status_header_make(&column->element, "status-ready", status_name("ready"), "ready", 4, 2, ink, ink2);
    status_header_make(&column->element, "status-in-progress", status_name("in-progress"), "in-progress", 12, 12, ink,
                       ink2);
    Status_Header* open = status_header_make(&column->element, "closed-open", "Recently closed", "done", 3, 12, ink, ink2);
    open->fold = Header_Fold::Open;
    Status_Header* folded =
        status_header_make(&column->element, "closed-folded", "Recently closed", "done", 10, 12, ink, ink2);
    folded->fold = Header_Fold::Folded;
    folded->element.flags.set(ui::Element_Flag::Tab_Stop);
  };
  pass(build);
  // The second pass runs with the folded header focused from the keyboard, so the reference
  // picture includes its focus drawing.
  d.ctx.focused_id = d.id({"column", "closed-folded"});
  d.ctx.focus_from_keyboard = true;
  pass(build);
  ui_test::expect_reference(d, "status-headers");
}

}  // namespace
}  // namespace varnel
