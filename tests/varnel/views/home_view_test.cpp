/*
 * Tests the home view in two layers. First come the pure functions: home_running picks and orders
 * running tasks, home_quiet_text formats quiet time, home_recent groups activity by day, and
 * home_projects counts per project. Then a fixture writes real task files into a temporary tree,
 * discovers them and rebuilds the home index. It builds the view through the headless driver
 * inside the move scene, and drives keys, clicks and select events against it. SetUp pins the
 * clock and the zone and TearDown releases them, so each test writes its files, calls load, then
 * passes the driver before checking. The last test compares the painted page against a stored
 * reference image.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver.h"
#include "golden.h"
#include "ui/panel.h"
#include "ui/select.h"
#include "ui/widget.h"
#include "varnel/app/app.h"
#include "varnel/app/project_memory.h"
#include "varnel/store/connections.h"
#include "varnel/store/dates.h"
#include "varnel/store/discovery.h"
#include "varnel/store_fixture.h"
#include "varnel/task_list_fixture.h"
#include "varnel/views/board/moves.h"
#include "varnel/views/common/paint_helpers.h"
#include "varnel/views/common/theme_apply.h"
#include "varnel/views/home/home_elements.h"
#include "varnel/views/home/home_view.h"

namespace varnel {
namespace {

using varnel_test::project_from;
using varnel_test::task_text;
using varnel_test::Task_Spec;
using varnel_test::Temp_Tree;

// Time values here count nanoseconds, since 59 * 1'000'000'000 reads as under a minute below. So a
// minute is 60 * 10^9.
constexpr int64_t minute = 60'000'000'000;
constexpr int64_t hour = 60 * minute;

// A text that fails to parse records a failure naming the text and returns 0, so the remaining
// checks still run and report.
int64_t at(const char* rfc3339) {
  int64_t t = 0;
  EXPECT_TRUE(time_parse_rfc3339(rfc3339, &t)) << rfc3339;
  return t;
}

// Ids run from 1, one above each task's index. home_running reports the index in
// Home_Running.task, and Task_Ref also takes the index, so the test comments number tasks from 0.
Project running_project(std::vector<std::pair<std::string, std::string>> status_running) {
  Project p;
  p.name = "app";
  int64_t id = 1;
  for (auto& [status, running] : status_running) {
    Task t;
    t.fields.id = id++;
    t.fields.status = status;
    t.fields.running = running;
    t.path = "/w/app/" + std::to_string(t.fields.id) + ".md";
    p.tasks.push_back(t);
  }
  return p;
}

// At the pinned noon with the last argument 0, quiet of 4 hours or more counts as stale: index 6
// at exactly 4 h is stale, and index 7 at 3 h 59 min is live. Stale entries come first, longest
// quiet first (5 at 9 h, 4 at 5 h, 6 at 4 h). Live ones follow by start (7, then 1), and the
// untimed task ends the list with start and quiet both 0, even though its start of 0 is the
// smallest.
TEST(HomeRunning, WhoRunsAndInWhichOrder) {
  const int64_t now = at("2026-03-10T12:00:00Z");
  Snapshot s;
  s.projects.push_back(running_project({
      {"in-progress", ""},                      // 0: not running without the field
      {"proposed", "2026-03-10T11:00:00Z"},     // 1: running whatever the status; live, started 11:00
      {"done", "2026-03-10T11:00:00Z"},         // 2: closed: not listed
      {"in-progress", "soon"},                  // 3: untimed, live
      {"ready", "2026-03-10T07:00:00Z"},        // 4: quiet 5 h: stale
      {"in-progress", "2026-03-10T03:00:00Z"},  // 5: quiet 9 h: stale, first
      {"in-progress", "2026-03-10T08:00:00Z"},  // 6: exactly 4 h: stale
      {"in-progress", "2026-03-10T08:01:00Z"},  // 7: 3 h 59 min: live, earliest start
  }));
  Home home;
  std::vector<Home_Running> list = home_running(s, home, now, 0);
  std::vector<int64_t> order;
  for (const Home_Running& r : list) order.push_back(r.task);
  EXPECT_EQ(order, (std::vector<int64_t>{5, 4, 6, 7, 1, 3}));
  EXPECT_TRUE(list[2].stale);
  EXPECT_EQ(list[2].quiet, 4 * hour);
  EXPECT_FALSE(list[3].stale);
  EXPECT_EQ(list[5].start, 0);
  EXPECT_EQ(list[5].quiet, 0);

  // A file time later than the start counts as the last sign of life.
  home.modified.push_back({Task_Ref{0, 5}, now - 10 * minute});
  list = home_running(s, home, now, 0);
  EXPECT_EQ(list[0].task, 4);
  // A threshold of 10 hours makes every entry live.
  list = home_running(s, home, now, 10);
  for (const Home_Running& r : list) EXPECT_FALSE(r.stale);
}

// Under a minute shows "<1m", and under an hour shows whole minutes. Under a day shows hours,
// adding minutes only when nonzero ("2h" versus "2h 5m"). From a day on it shows days and hours
// with the hours always written: 1500 min = 25 h gives "1d 1h", and 2880 min gives "2d 0h".
TEST(HomeRunning, QuietTexts) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "<1m"}, {59 * 1'000'000'000LL, "<1m"}, {59 * minute, "59m"}, {120 * minute, "2h"},
      {125 * minute, "2h 5m"}, {1439 * minute, "23h 59m"}, {1500 * minute, "1d 1h"}, {2880 * minute, "2d 0h"},
  };
  for (auto [quiet, text] : cases) EXPECT_EQ(home_quiet_text(quiet), text) << quiet;
}

// The window covers today and the six days before, so a start 6 days back is in and 7 days back is
// out. A full timestamp counts by its date part, and a date text too short to read yields no
// event. Days with no event get no entry, which is why three days are listed, newest first.
TEST(HomeRecent, WindowDaysAndOrder) {
  Snapshot s;
  s.projects.push_back(project_from("app", {
      {.id = 1, .status = "done", .started = "2026-03-10", .finished = "2026-03-10"},  // one event
      {.id = 2, .status = "done", .started = "2026-03-09", .finished = "2026-03-10"},  // splits
      {.id = 3, .status = "in-progress", .started = "2026-03-03"},                      // 7 days ago: out
      {.id = 4, .status = "in-progress", .started = "2026-03-04T10:00:00Z"},           // 6 days ago: in
      {.id = 5, .status = "canceled", .finished = "2026-03-10"},
      {.id = 6, .status = "done", .finished = "2026-3-10"},  // too short: nothing
  }));
  s.projects.push_back(project_from("lib", {{.id = 9, .status = "done", .finished = "2026-03-10"}}));
  // Task 2 started the day before it finished, so it gives a Started event on that day and a
  // Finished event today. Today's events put the finished ones before the cancel, project 0 before
  // project 1, and the test pins that order.
  std::vector<Home_Day> days = home_recent(s, "2026-03-10");
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0].date, "2026-03-10");
  EXPECT_EQ(days[1].date, "2026-03-09");
  EXPECT_EQ(days[2].date, "2026-03-04");
  struct Want {
    int64_t project, id;
    Home_Event_Kind kind;
  };
  const Want today[] = {{0, 2, Home_Event_Kind::Finished},
                        {0, 1, Home_Event_Kind::Finished},
                        {1, 9, Home_Event_Kind::Finished},
                        {0, 5, Home_Event_Kind::Canceled}};
  ASSERT_EQ(days[0].events.size(), std::size(today));
  for (size_t i = 0; i < std::size(today); ++i) {
    EXPECT_EQ(days[0].events[i].project, today[i].project) << i;
    EXPECT_EQ(days[0].events[i].id, today[i].id) << i;
    EXPECT_EQ(days[0].events[i].kind, today[i].kind) << i;
  }
  ASSERT_EQ(days[1].events.size(), 1u);
  EXPECT_EQ(days[1].events[0].kind, Home_Event_Kind::Started);
  EXPECT_EQ(days[1].events[0].id, 2);
  // An empty today yields no days at all.
  EXPECT_TRUE(home_recent(s, "").empty());
}

// home_projects takes the running and ready lists already computed rather than scanning tasks
// itself. A project whose only tasks are archived gets no row. Open counts the ready task and the
// one with an empty status, done counts only "done" (not "canceled"), running and stale come from
// the two running entries of which one is stale, and ready counts the one Home_Ready entry.
TEST(HomeProjects, CountsAndProjectsWithoutTasks) {
  Snapshot s;
  s.projects.push_back(project_from("app", {{.id = 1, .status = "done"},
                                            {.id = 2, .status = "canceled"},
                                            {.id = 3, .status = "ready"},
                                            {.id = 4, .status = ""}}));
  Project archived_only = project_from("old", {});
  archived_only.archived.push_back(varnel_test::task_from({.id = 1, .status = "done"}));
  s.projects.push_back(archived_only);
  std::vector<Home_Running> running = {{0, 3, 0, 0, true}, {0, 2, 0, 0, false}};
  std::vector<Home_Ready> ready = {{0, {2}}};
  std::vector<Home_Project> rows = home_projects(s, running, ready);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].open, 2);
  EXPECT_EQ(rows[0].done, 1);
  EXPECT_EQ(rows[0].running, 2);
  EXPECT_EQ(rows[0].stale, 1);
  EXPECT_EQ(rows[0].ready, 1);
}

// ---- The view on the headless driver ----

int64_t pinned_now = 0;
// date_clock_set is given this function, so every clock read during a test returns pinned_now.
int64_t read_pinned_now() { return pinned_now; }

// Depth-first search in child order along the sibling links. The first match wins, and a null root
// gives null.
ui::Element* find_key(ui::Element* e, std::string_view key) {
  if (!e) return nullptr;
  if (e->key == key) return e;
  for (ui::Element* c = e->children.head; c; c = c->node.next)
    if (ui::Element* found = find_key(c, key)) return found;
  return nullptr;
}

// Each test gets its own temporary tree, app state and driver. Elements found through key are
// valid only until the next pass replaces root.
struct Home_View_Test : ::testing::Test {
  Temp_Tree tree;
  App_State state;
  ui_test::Driver d{ui::Rect{0, 1280, 0, 900}};
  ui::Element* root = nullptr;
  void SetUp() override {
    // UTC makes day boundaries and date texts the same on every machine. The today cache is reset
    // so a date cached under an earlier clock is not reused. Motion is turned off so nothing waits
    // on animation frames.
    setenv("TZ", "UTC", 1);
    pinned_now = at("2026-03-10T12:00:00Z");
    date_clock_set({read_pinned_now, nullptr});
    today_cache_reset();
    d.ctx.motion_mode = ui::Motion_Mode::Off;
    appearance_apply(&d.ctx, state);
    state.view_mode = View_Mode::Home;
  }
  void TearDown() override {
    // Clearing the hook and the cache hands later tests back the real clock.
    date_clock_set({});
    today_cache_reset();
  }
  // Writes a task file named from the id padded to four digits, so id 7 becomes "0007-task.md"
  // under project/docs/tasks. members is raw JSON member text placed after the id.
  void write(const std::string& project, int64_t id, const std::string& members) {
    char name[64];
    snprintf(name, sizeof name, "%04lld-task.md", static_cast<long long>(id));
    tree.write(project + "/docs/tasks/" + name, task_text("\"id\": " + std::to_string(id) + ", " + members));
  }
  // Discovery must run before the other two calls, because the connections and the home index are
  // built from the new snapshot. Without home_index_build the view would still see the previous
  // index, including its file times.
  void load() {
    state.discovery_roots = {{tree.root(), false}};
    state.snapshot = discover_roots(state.discovery_roots, "");
    connections_build(state.connections, state.snapshot, state.discovery_roots);
    home_index_build(state.home, state.snapshot);
  }
  // As the main window builds a view: inside the move animation's scene.
  void build(ui::Element* parent) {
    // The move scene is begun before the view and its ghosts added after, the same order the
    // window uses.
    ui::Element* scene = moves_build_begin(state, parent);
    build_home(scene, state);
    moves_build_ghosts(state, scene);
  }
  void pass() {
    root = d.pass([&](ui::Element* r) { build(r); });
  }
  ui::Element* key(std::string_view k) { return find_key(root, k); }
  // Must build the same file name as write, since a card's key is "task-" followed by the full
  // path of its file.
  std::string task_key(const std::string& project, int64_t id) {
    char name[64];
    snprintf(name, sizeof name, "%04lld-task.md", static_cast<long long>(id));
    return "task-" + tree.path(project + "/docs/tasks/" + name);
  }
  void click(ui::Element* e) {
    ASSERT_NE(e, nullptr);
    // Clicks 5 pixels inside the top-left corner, so the element must have been laid out by a
    // pass.
    d.click(e->bounds.l + 5, e->bounds.t + 5);
  }
};

TEST_F(Home_View_Test, NoProjectsShowsTheNote) {
  pass();
  // With no discovered project, only the note is built and the "home" element is absent.
  ui::Element* empty = key("home-empty");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(key("home"), nullptr);
}

// The first project holds seven ready tasks and "zeta" holds one, to show that the cut to five
// rows applies per group.
TEST_F(Home_View_Test, SevenReadyShowFiveAndAButtonToTheBoard) {
  for (int64_t id = 1; id <= 7; ++id) write("app", id, "\"status\": \"ready\"");
  write("zeta", 1, "\"status\": \"ready\"");
  load();
  pass();
  pass();
  ui::Element* group = key("ready-app");
  ASSERT_NE(group, nullptr);
  ui::Element* rows = find_key(group, "rows");
  int64_t n = 0;
  for (ui::Element* c = rows->children.head; c; c = c->node.next) ++n;
  EXPECT_EQ(n, 5);
  auto* more = reinterpret_cast<ui::Box*>(find_key(group, "more"));
  ASSERT_NE(more, nullptr);
  // The "more" element is named for the two ready tasks left out of the group.
  EXPECT_EQ(more->inspect_props.name, "2 more in app");
  EXPECT_EQ(find_key(key("ready-zeta"), "more"), nullptr);

  // The snapshot order of projects is not assumed, so app's index is read by name. The selection
  // starts on the other project so that the click has to change it.
  int64_t app = state.snapshot.projects[0].name == "app" ? 0 : 1;
  state.selected_project = 1 - app;
  click(&more->element);
  pass();
  pass();
  EXPECT_EQ(state.selected_project, app);
  EXPECT_EQ(state.view_mode, View_Mode::Board);
}

// Cards for tasks 1 to 3 form the running section. Ready rows for tasks 4 to 8 form the next, so
// the third ready row is task 6.
TEST_F(Home_View_Test, ArrowsMoveBetweenSections) {
  for (int64_t id = 1; id <= 3; ++id)
    write("app", id, "\"status\": \"in-progress\", \"running\": \"2026-03-10T1" + std::to_string(id) + ":00:00Z\"");
  for (int64_t id = 4; id <= 8; ++id) write("app", id, "\"status\": \"ready\", \"created\": \"2026-03-01\"");
  load();
  pass();
  pass();
  // Elements live for one pass: their ids are what stays.
  ASSERT_NE(key(task_key("app", 3)), nullptr);
  ASSERT_NE(key(task_key("app", 6)), nullptr);
  const int64_t third_card = key(task_key("app", 3))->id, third_ready = key(task_key("app", 6))->id;
  d.ctx.focused_id = third_card;
  d.key(ui::Key::Right);
  pass();
  pass();
  // Right keeps the position within the section, going from the third card to the third row.
  EXPECT_EQ(d.ctx.focused_id, third_ready);
  d.key(ui::Key::Left);
  pass();
  pass();
  EXPECT_EQ(d.ctx.focused_id, third_card);
  d.key(ui::Key::Up);
  pass();
  pass();
  // Up moves to the previous card in the running section, and End then returns to the section's
  // last card.
  EXPECT_EQ(d.ctx.focused_id, key(task_key("app", 2))->id);
  d.key(ui::Key::End);
  pass();
  pass();
  EXPECT_EQ(d.ctx.focused_id, third_card);

  // The oldest-task rows of the statistics are the last section: Right stays.
  ui::Element* oldest = key("oldest");
  ASSERT_NE(oldest, nullptr);
  // The last child of the oldest list is the last focusable item of the page.
  const int64_t last = oldest->children.tail->id;
  d.ctx.focused_id = last;
  d.key(ui::Key::Right);
  pass();
  pass();
  EXPECT_EQ(d.ctx.focused_id, last);
}

// The ready section has two rows here, fewer than the three cards. Right from the third card
// therefore clamps to the last row, task 5.
TEST_F(Home_View_Test, RightFromACardToAShorterSectionTakesItsLast) {
  for (int64_t id = 1; id <= 3; ++id)
    write("app", id, "\"status\": \"in-progress\", \"running\": \"2026-03-10T1" + std::to_string(id) + ":00:00Z\"");
  write("app", 4, "\"status\": \"ready\"");
  write("app", 5, "\"status\": \"ready\"");
  load();
  pass();
  pass();
  d.ctx.focused_id = key(task_key("app", 3))->id;
  d.key(ui::Key::Right);
  pass();
  pass();
  EXPECT_EQ(d.ctx.focused_id, key(task_key("app", 5))->id);
}

TEST_F(Home_View_Test, EnteringTheViewFocusesTheFirstItem) {
  write("app", 1, "\"status\": \"in-progress\", \"running\": \"2026-03-10T11:00:00Z\"");
  load();
  // These stand for the state left by another view. Entering the home view must clear them within
  // a single pass and focus the first card.
  state.focus_pane = Focus_Pane::Tasks;
  state.reveal_selection = true;
  pass();
  EXPECT_EQ(state.focus_pane, Focus_Pane::None);
  EXPECT_FALSE(state.reveal_selection);
  EXPECT_EQ(d.ctx.focused_id, key(task_key("app", 1))->id);
}

// The ring follows the input that entered the view: none after a click.
TEST_F(Home_View_Test, EnteringTheViewShowsARingOnlyAfterAKey) {
  write("app", 1, "\"status\": \"in-progress\", \"running\": \"2026-03-10T11:00:00Z\"");
  load();
  // Each round resets the focus and pane so the view counts as entered again, first as after a
  // click and then as after a key.
  for (bool by_key : {false, true}) {
    state.focus_pane = Focus_Pane::Tasks;
    d.ctx.focused_id = 0;
    d.ctx.focus_from_keyboard = by_key;
    pass();
    pass();
    ui::Element* card = key(task_key("app", 1));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(d.ctx.focused_id, card->id) << by_key;
    EXPECT_EQ(ui::element_shows_focus_ring(card), by_key) << by_key;
  }
}

// The ready section sits in a well; recent activity, the projects and the
// statistics on the large round surface (radius 28, a shadow of 16).
TEST_F(Home_View_Test, SectionSurfaces) {
  write("app", 1, "\"status\": \"ready\"");
  write("app", 2, "\"status\": \"done\", \"finished\": \"2026-03-09\"");
  load();
  pass();
  pass();
  const std::vector<renderer::Command>& cmds = d.paint();
  const std::pair<std::string_view, bool> cases[] = {
      {"ready", false}, {"recent", true}, {"projects", true}, {"stats", true}};
  for (const auto& [k, round] : cases) {
    ui::Element* e = key(k);
    ASSERT_NE(e, nullptr) << k;
    const ui::Rect b = e->bounds;
    int shadows = 0, round_fills = 0;
    for (const renderer::Command& c : cmds) {
      // Only commands drawn at exactly the section's bounds count, so shadows and fills of the
      // cards inside are ignored.
      if (c.x != b.l || c.y != b.t || c.width != b.r - b.l || c.height != b.b - b.t) continue;
      if (c.kind == renderer::Command_Kind::Shadow && c.radius == 28 && c.line_width == 8) ++shadows;
      if (c.kind == renderer::Command_Kind::Rounded_Rect && c.radius == 28 && c.primary_color == palette::card())
        ++round_fills;
    }
    EXPECT_EQ(shadows, round ? 1 : 0) << k;
    EXPECT_EQ(round_fills, round ? 1 : 0) << k;
  }
}

// Project and value names that once gave two elements one key.
TEST_F(Home_View_Test, NamesThatLookLikeKeysBuild) {
  // Project names chosen so that "ready-" plus a name matches the group key of another project
  // plus a suffix, such as "ready-a" with "-more".
  for (const char* project : {"a", "a-header", "a-more"})
    for (int64_t id = 1; id <= 6; ++id) write(project, id, "\"status\": \"ready\"");
  // "other" is used twice and there are nine distinct areas. The by-area list must still show a
  // "v-other" row and a "rest" element.
  const char* areas[] = {"other", "other", "b", "c", "d", "e", "f", "g", "h", "i"};
  for (int64_t i = 0; i < 10; ++i)
    write("z", 10 + i, std::string("\"status\": \"proposed\", \"area\": \"") + areas[i] + "\"");
  load();
  // Scoping the statistics to "z" makes its areas the ones counted.
  state.home.stats_scope = "z";
  pass();
  pass();
  ASSERT_NE(key("ready-a-more"), nullptr);
  ui::Element* by_area = key("by-area");
  ASSERT_NE(by_area, nullptr);
  EXPECT_NE(find_key(by_area, "v-other"), nullptr);
  EXPECT_NE(find_key(by_area, "rest"), nullptr);
}

TEST_F(Home_View_Test, ActivatingACardOpensItInTheList) {
  write("app", 1, "\"status\": \"in-progress\", \"running\": \"2026-03-10T11:00:00Z\"");
  write("app", 2, "\"status\": \"ready\"");
  load();
  pass();
  pass();
  // A click on a running card leaves the home view for the list, selecting the task's project and
  // task and putting focus in the task pane.
  click(key(task_key("app", 1)));
  pass();
  pass();
  EXPECT_EQ(state.view_mode, View_Mode::List);
  EXPECT_EQ(state.selected_project, 0);
  ASSERT_TRUE(selected_task_get(state));
  EXPECT_EQ(selected_task_get(state)->fields.id, 1);
  EXPECT_EQ(state.focus_pane, Focus_Pane::Tasks);
  EXPECT_TRUE(state.board.open_path.empty());  // wide: the preview shows it
}

TEST_F(Home_View_Test, OpenTaskInANarrowWindowUsesTheCard) {
  write("app", 1, "\"status\": \"ready\"");
  load();
  // The narrow driver needs one empty pass so its context has a window size before home_open_task
  // reads it.
  ui_test::Driver narrow{ui::Rect{0, 600, 0, 600}};
  narrow.pass([](ui::Element*) {});
  home_open_task(&narrow.ctx, state, Task_Ref{0, 0});
  EXPECT_EQ(state.board.open_path, state.snapshot.projects[0].tasks[0].path);
  // A task index past the project's tasks, and a project index past the snapshot, both leave the
  // state alone; the selected project stays 0.
  home_open_task(&narrow.ctx, state, Task_Ref{0, 5});  // out of range: nothing
  home_open_task(&narrow.ctx, state, Task_Ref{3, 0});
  EXPECT_EQ(state.selected_project, 0);
}

// A task the list does not show (the closed section folded) opens in the
// reference pane of a wide window, leaving the selection alone.
TEST_F(Home_View_Test, FilteredOutTaskOpensInTheReferencePane) {
  write("app", 1, "\"status\": \"ready\"");
  write("app", 2, "\"status\": \"done\", \"finished\": \"2026-03-09\"");
  load();
  // With the closed section folded, the done task is not in the list, so it cannot be selected
  // there.
  project_selection(state, "app").closed_folded = true;
  pass();
  Task_Ref done{0, 1};
  ASSERT_EQ(state.snapshot.projects[0].tasks[1].fields.id, 2);
  home_open_task(&d.ctx, state, done);
  EXPECT_EQ(state.view_mode, View_Mode::List);
  EXPECT_EQ(state.reference.path, state.snapshot.projects[0].tasks[1].path);
  EXPECT_TRUE(state.board.open_path.empty());
  EXPECT_NE(state.selected_task, 1);
}

TEST_F(Home_View_Test, IndexKeepsFileTimesOfOpenRunningTasks) {
  // Only task 1 is both running and open. The done task is closed and the ready task is not
  // running, so the index records a file time for one task.
  write("app", 1, "\"status\": \"in-progress\", \"running\": \"x\"");
  write("app", 2, "\"status\": \"done\", \"running\": \"x\"");
  write("app", 3, "\"status\": \"ready\"");
  load();
  ASSERT_EQ(state.home.modified.size(), 1u);
  Task_Ref ref = state.home.modified[0].ref;
  EXPECT_EQ(state.snapshot.projects[0].tasks[size_t(ref.task)].fields.id, 1);
  EXPECT_GT(state.home.modified[0].modified, 0);
  // A path that no longer names a file has no time to read, so the rebuilt index leaves that task
  // out rather than keeping the old time.
  state.snapshot.projects[0].tasks[size_t(ref.task)].path += ".gone";  // unreadable: left out
  home_index_build(state.home, state.snapshot);
  EXPECT_TRUE(state.home.modified.empty());
}

TEST_F(Home_View_Test, StatisticsScopeByName) {
  write("app", 1, "\"status\": \"ready\"");
  write("lib", 1, "\"status\": \"ready\"");
  write("lib", 2, "\"status\": \"ready\"");
  load();
  // The scope is a project name. "lib" has two ready tasks, so the hardness header reads "2 open".
  state.home.stats_scope = "lib";
  pass();
  pass();
  auto* hardness = reinterpret_cast<Home_Header*>(key("by-hardness-header"));
  ASSERT_NE(hardness, nullptr);
  EXPECT_EQ(hardness->note, "2 open");
  // A name matching no project falls back to every project (three open) and resets the choice to
  // 0.
  state.home.stats_scope = "gone";
  pass();
  hardness = reinterpret_cast<Home_Header*>(key("by-hardness-header"));
  EXPECT_EQ(hardness->note, "3 open");
  EXPECT_EQ(state.home.stats_choice, 0);
}

TEST_F(Home_View_Test, OldestRowsSelectOnRightPressAndOpenOnClick) {
  write("app", 1, "\"status\": \"ready\", \"created\": \"2026-03-01\"");
  // The proposed task was created earlier, so it heads the oldest list. It is 68 days old by the
  // pinned clock.
  write("app", 2, "\"status\": \"proposed\", \"created\": \"2026-01-01\"");
  load();
  pass();
  pass();
  ui::Element* oldest = key("oldest");
  ASSERT_NE(oldest, nullptr);
  ui::Element* first = oldest->children.head;
  auto* row = reinterpret_cast<Home_Event_Row*>(first);
  EXPECT_EQ(row->verb, "68 days");
  // A right press and release selects the row's task but keeps the home view. The left click that
  // follows opens it in the list.
  d.press(first->bounds.l + 5, first->bounds.t + 5, ui::Mouse_Button::Right);
  d.release(first->bounds.l + 5, first->bounds.t + 5, ui::Mouse_Button::Right);
  pass();
  pass();
  EXPECT_EQ(state.view_mode, View_Mode::Home);  // a right press does not open the task
  ASSERT_TRUE(selected_task_get(state));
  EXPECT_EQ(selected_task_get(state)->fields.id, 2);
  click(key("oldest")->children.head);
  pass();
  pass();
  EXPECT_EQ(state.view_mode, View_Mode::List);
  EXPECT_EQ(selected_task_get(state)->fields.id, 2);
}

TEST_F(Home_View_Test, ScopeChoiceIsKeptByName) {
  write("app", 1, "\"status\": \"ready\"");
  write("lib", 1, "\"status\": \"ready\"");
  load();
  pass();
  auto* select = reinterpret_cast<ui::Select*>(key("scope"));
  ASSERT_NE(select, nullptr);
  // The scope options hold one entry before the projects, then the project names in order, so
  // "lib" sits at index 2.
  ASSERT_EQ(select->options.size(), 3u);
  EXPECT_EQ(select->options[2], "lib");
  // The select writes its index at dispatch and reports the change.
  state.home.stats_choice = 2;
  ui::Frame_Event ev;
  ev.id = select->element.id;
  ev.kind = ui::Frame_Event_Kind::Value_Changed;
  ev.number = 2;
  ui::context_emit(&d.ctx, ev);
  pass();
  EXPECT_EQ(state.home.stats_scope, "lib");
  EXPECT_TRUE(state.rebuild);
  // A project added before it moves its place; the choice follows the name.
  write("aaa", 1, "\"status\": \"ready\"");
  load();
  pass();
  EXPECT_EQ(state.home.stats_choice, 3);
  EXPECT_EQ(reinterpret_cast<Home_Header*>(key("by-hardness-header"))->note, "1 open");
}

// ---- Reference images ----

TEST_F(Home_View_Test, LooksAsReviewed) {
  // The reference comparison needs fonts loaded in the driver.
  ASSERT_TRUE(d.fonts);
  // Running: one live with a branch, one stale, one untimed.
  write("web-app", 12, "\"title\": \"Stream build logs into the run panel\", \"status\": \"in-progress\", "
        "\"running\": \"2026-03-10T10:35:00Z\", \"branch\": \"logs-panel\", \"started\": \"2026-03-10\", "
        "\"hardness\": \"medium\", \"area\": \"ui\", \"created\": \"2026-02-20\"");
  write("web-app", 14, "\"title\": \"Retry flaky uploads with backoff and a clear message when the server gives up\", "
        "\"status\": \"in-progress\", \"running\": \"2026-03-10T02:10:00Z\", \"started\": \"2026-03-09\", "
        "\"hardness\": \"hard\", \"area\": \"sync\", \"created\": \"2026-01-28\"");
  write("parser", 3, "\"title\": \"Fuzz the table parser\", \"status\": \"in-progress\", \"running\": \"yes\", "
        "\"area\": \"parser\", \"created\": \"2026-03-02\"");
  // Ready.
  write("web-app", 15, "\"title\": \"Dark mode for the settings page\", \"status\": \"ready\", \"hardness\": \"easy\", "
        "\"area\": \"ui\", \"created\": \"2026-03-01\"");
  write("web-app", 16, "\"title\": \"Keyboard shortcuts sheet\", \"status\": \"ready\", \"hardness\": \"easy\", "
        "\"area\": \"ui\", \"created\": \"2026-03-05\"");
  write("parser", 4, "\"title\": \"Footnotes\", \"status\": \"ready\", \"hardness\": \"medium\", \"area\": \"parser\", "
        "\"created\": \"2026-02-11\"");
  write("parser", 5, "\"title\": \"Speed up inline scanning\", \"status\": \"proposed\", \"area\": \"perf\", "
        "\"created\": \"2025-12-30\"");
  // Closed over the last weeks.
  const char* finished[][3] = {
      {"2026-03-10", "2026-03-08", "easy"}, {"2026-03-09", "2026-03-09", "easy"}, {"2026-03-06", "2026-03-02", "hard"},
      {"2026-03-04", "2026-03-01", "medium"}, {"2026-02-26", "2026-02-20", "hard"}, {"2026-02-18", "2026-02-17", "easy"},
      {"2026-02-17", "2026-02-10", "medium"}, {"2026-02-03", "2026-02-01", ""}, {"2026-01-21", "2026-01-14", "hard"},
      {"2025-12-29", "2025-12-22", "medium"}};
  int64_t id = 20;
  const char* titles[] = {"Cache the parsed headers", "Trim the release notes", "Split the sync queue",
                          "Show conflicts inline", "Batch file watches", "Tidy the empty states",
                          "Faster archive scan", "Spell-check the docs", "Resumable uploads", "First public build"};
  // Odd ids go to "web-app" and even ids to "parser", so the closed tasks are spread over both
  // projects.
  for (size_t i = 0; i < std::size(finished); ++i, ++id)
    write(id % 2 ? "web-app" : "parser", id, std::string("\"title\": \"") + titles[i] +
          "\", \"status\": \"done\", \"finished\": \"" + finished[i][0] + "\", \"started\": \"" +
          finished[i][1] + "\", \"hardness\": \"" + finished[i][2] + "\"");
  write("docs", 1, "\"title\": \"Drop the old install page\", \"status\": \"canceled\", \"finished\": \"2026-03-08\"");
  load();
  state.home.modified.clear();  // file times are today's, not the pinned clock's
  // A taller viewport lets every section of the page fit in the image.
  d.viewport = ui::Rect{0, 1280, 0, 1400};
  // The view is built in a filling panel painted by children_paint. this-> is needed because the
  // local lambda named build hides the fixture's member of that name.
  auto build = [&](ui::Element* root) {
    ui::Panel* scene = ui::panel_make(root, "scene", false, ui::Spacing_Size::None, ui::Spacing_Size::None);
    scene->element.flags.set(ui::Element_Flag::H_Fill);
    scene->element.flags.set(ui::Element_Flag::V_Fill);
    scene->element.control.paint = children_paint;
    this->build(&scene->element);
  };
  d.pass(build);
  d.pass(build);
  ui_test::expect_reference(d, "home");
}

}  // namespace
}  // namespace varnel
