/*
 * Tests the plan view: plan_focus_move over hand-made anchors, then build_plan on the headless
 * driver over task files written into a temporary tree. Each driver test writes tasks with
 * task_md, calls load to discover them and build the relation graph, and runs pass, which builds
 * the view inside the move animation's scene. It then finds map cards by their task key and pane
 * parts by key path, clicks or right-clicks them, and checks app.plan, the selection, the elements
 * laid out, or a stored reference.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "driver.h"
#include "golden.h"
#include "ui/panel.h"
#include "varnel/app/element_keys.h"
#include "varnel/graph_fixture.h"
#include "varnel/views/board/moves.h"
#include "varnel/views/common/paint_helpers.h"
#include "varnel/views/common/task_row.h"
#include "varnel/views/common/theme_apply.h"
#include "varnel/views/plan/plan_canvas.h"
#include "varnel/views/plan/plan_view.h"

namespace varnel {
namespace {

using varnel_test::task_md;
using varnel_test::Temp_Tree;

// ---- Focus moves ----

TEST(PlanFocus, Moves) {
  // chain 0: step 0 holds cards 0 and 1, step 1 holds card 2 (mid 40) and 3 (mid 200);
  // chain 1: step 0 holds card 4, step 1 card 5; the loose card (chain 2) holds card 6.
  const std::vector<Plan_Anchor> a = {
      {nullptr, 0, 0, 0, 50},  {nullptr, 1, 0, 0, 150}, {nullptr, 2, 0, 1, 40}, {nullptr, 3, 0, 1, 200},
      {nullptr, 4, 1, 0, 400}, {nullptr, 5, 1, 1, 400}, {nullptr, 6, 2, 0, 600},
  };
  // Anchors read element, card, chain, step and the card's middle height; d is the move: 1 and -1
  // go down and up a column, 2 and -2 right and left a step, 1000000 and -1000000 jump to the
  // column's end and start, and any other value leaves the focus in place.
  struct Case {
    const char* name;
    int64_t from, d, want;
  };
  // Sideways moves take the nearest middle: from card 1 (150) the candidates at 40 and 200 lie 110
  // and 50 away, so card 3; from card 0 (50), card 2 at 40 is nearer.
  const Case cases[] = {
      {"down the column", 0, 1, 1},
      {"up the column", 1, -1, 0},
      {"down off the column: next chain, nearest step, first card", 3, 1, 5},
      {"down from the last chain's card to the loose card", 5, 1, 6},
      {"down from the loose card stays", 6, 1, 6},
      {"up from the first card of the first chain stays", 0, -1, 0},
      {"up into the chain above: nearest step, its last card", 4, -1, 1},
      {"right: the card with the closest centre", 1, 2, 3},
      {"right from a card nearer the top", 0, 2, 2},
      {"right in the last step stays", 3, 2, 3},
      {"left back", 3, -2, 1},
      {"left in step 0 stays", 0, -2, 0},
      {"end of the column", 0, 1000000, 1},
      {"home of the column", 1, -1000000, 0},
      {"other numbers stay", 2, 5, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(plan_focus_move(a, c.from, c.d), c.want) << c.name;
}

// ---- The view on the headless driver ----

struct Plan_View_Test : ::testing::Test {
  // The temporary directory the task files are written into and discovered from.
  Temp_Tree tree;
  App_State app;
  ui_test::Driver d{{0, 1200, 0, 720}};

  void SetUp() override {
    d.ctx.motion_mode = ui::Motion_Mode::Off;
    appearance_apply(&d.ctx, app);
  }
  // Discovers tasks under the tree root, builds the relation graph over them and selects the
  // project named selected; when none has that name the selected project is left as it was.
  void load(const std::string& selected = "app") {
    app.discovery_roots = {{tree.root(), false}};
    app.snapshot = discover_roots(app.discovery_roots, "");
    connections_build(app.connections, app.snapshot, app.discovery_roots);
    for (size_t p = 0; p < app.snapshot.projects.size(); ++p)
      if (app.snapshot.projects[p].name == selected) app.selected_project = int64_t(p);
  }
  // The shell fills the window and paints its children; moves_build_begin opens the scene the plan
  // is built into, and moves_build_ghosts runs after the plan is built.
  void pass() {
    d.pass([&](ui::Element* root) {
      ui::Panel* shell = ui::panel_make(root, "shell", false, ui::Spacing_Size::None, ui::Spacing_Size::None);
      shell->element.flags.set(ui::Element_Flag::H_Fill);
      shell->element.flags.set(ui::Element_Flag::V_Fill);
      shell->element.control.paint = children_paint;
      // Tracked cards paint through the move animation's scene.
      ui::Element* scene = moves_build_begin(app, &shell->element);
      build_plan(scene, app);
      moves_build_ghosts(app, scene);
    });
  }
  // Valid only once load has found the selected project.
  const Project& project() const { return app.snapshot.projects[size_t(app.selected_project)]; }
  // The position of the task with this id in the selected project, or -1 when none has it.
  int64_t task_index(int64_t id) const {
    for (size_t i = 0; i < project().tasks.size(); ++i)
      if (project().tasks[i].fields.id == id) return int64_t(i);
    return -1;
  }
  // The id must name a task in the selected project: its position indexes the tasks directly.
  std::string task_key(int64_t id) const { return "task-" + key_escape(project().tasks[size_t(task_index(id))].path); }
  // Scans every element for a Task_Row with the task's key, keeping only one that lies under the
  // map element.
  ui::Element* find_card(int64_t id) {
    const std::string key = task_key(id);
    for (auto& [eid, e] : d.ctx.id_table)
      if (e->key == key && e->struct_name == "Task_Row" && element_in_map(e)) return e;
    return nullptr;
  }
  static bool element_in_map(const ui::Element* e) {
    for (; e; e = e->parent)
      if (e->key == "map") return true;
    return false;
  }
  // Presses and releases at the card's centre, then passes three times before the caller checks; a
  // card not found fails the test and returns early.
  void click_card(int64_t id, ui::Modifiers m = {}) {
    ui::Element* card = find_card(id);
    ASSERT_NE(card, nullptr) << id;
    const ui::Rect b = card->bounds;
    d.press((b.l + b.r) / 2, (b.t + b.b) / 2, ui::Mouse_Button::Left, m);
    d.release((b.l + b.r) / 2, (b.t + b.b) / 2, ui::Mouse_Button::Left, m);
    pass();
    pass();
    pass();
  }
  // Walks the plan pane by key from the root, one child id per key, and returns null as soon as a
  // key has no element.
  ui::Element* pane(std::initializer_list<std::string_view> rest) {
    std::vector<std::string_view> path = {"shell", "plan", "plan-pane", "content"};
    path.insert(path.end(), rest);
    ui::Element* e = d.ctx.root;
    int64_t id = 0;
    for (std::string_view k : path) {
      id = ui::element_id_for(e, k);
      e = d.element(id);
      if (!e) return nullptr;
    }
    return e;
  }
};

// At 1280 wide, four unblocked tasks form no chain and are dealt in turn over three loose columns,
// so task 4 wraps back to loose-0.
TEST_F(Plan_View_Test, LooseTasksDealtOverThreeColumns) {
  d.viewport = {0, 1280, 0, 720};  // three columns stand side by side
  for (int i = 1; i <= 4; ++i)
    tree.write("app/docs/tasks/000" + std::to_string(i) + "-t.md", task_md(i, "ready", R"("title": "T")"));
  load();
  pass();
  pass();
  ui::Element* loose = d.element({"shell", "plan", "map", "page", "loose"});
  ASSERT_NE(loose, nullptr);
  for (auto& [id, e] : d.ctx.id_table) EXPECT_FALSE(e->key.starts_with("chain-")) << e->key;
  ui::Element* canvas = d.element({"shell", "plan", "map", "page", "loose", "steps-frame", "steps", "canvas"});
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(ui_children(canvas).size(), 3u);
  auto column_of = [&](int64_t id) { return find_card(id)->parent->key; };
  EXPECT_EQ(column_of(1), "loose-0");
  EXPECT_EQ(column_of(2), "loose-1");
  EXPECT_EQ(column_of(3), "loose-2");
  EXPECT_EQ(column_of(4), "loose-0");
  // Nothing picked: the hints, and the actions are off.
  EXPECT_NE(pane({"none", "note"}), nullptr);
  EXPECT_NE(pane({"toggle", "note"}), nullptr);
  EXPECT_TRUE(pane({"actions", "copy"})->flags.has(ui::Element_Flag::Disabled));

  // A single loose pick: one row and no phase title.
  click_card(2);
  EXPECT_EQ(app.plan.ids, std::vector<int64_t>{2});
  EXPECT_EQ(pane({"phase-1"}), nullptr);
  EXPECT_NE(pane({"rows-1"}), nullptr);
  EXPECT_EQ(app.selected_task, task_index(2));
  EXPECT_FALSE(pane({"actions", "copy"})->flags.has(ui::Element_Flag::Disabled));
}

TEST_F(Plan_View_Test, LooseTasksWrapWithinTheMap) {
  // Widths of the window in points: 760 at 100 % and at 130 % (760 / 1.3).
  struct Case {
    int64_t width;
    size_t columns;
    int64_t card_width;  // 0: the map's width less the strip's room on each side
  } cases[] = {{1280, 3, 236}, {1000, 2, 236}, {760, 1, 236}, {584, 1, 0}};
  for (int i = 1; i <= 5; ++i)
    tree.write("app/docs/tasks/000" + std::to_string(i) + "-t.md", task_md(i, "ready", R"("title": "T")"));
  load();
  // Columns drop from three to one as the window narrows; at 584 one column no longer has room for
  // 236 and narrows to the map less a margin each side.
  for (const Case& c : cases) {
    d.viewport = {0, c.width, 0, 720};
    pass();
    pass();
    ui::Element* map = d.element({"shell", "plan", "map"});
    ui::Element* canvas = d.element({"shell", "plan", "map", "page", "loose", "steps-frame", "steps", "canvas"});
    ASSERT_NE(canvas, nullptr) << c.width;
    EXPECT_EQ(ui_children(canvas).size(), c.columns) << c.width;
    // Every card stays within the map's sides and has the expected width.
    for (int64_t id = 1; id <= 5; ++id) {
      const ui::Rect b = find_card(id)->bounds;
      EXPECT_GE(b.l, map->bounds.l) << c.width << " card " << id;
      EXPECT_LE(b.r, map->bounds.r) << c.width << " card " << id;
      const int64_t room = d.ctx.theme.padding[ui::Spacing_Size::MD];
      const int64_t want = c.card_width > 0 ? c.card_width : map->bounds.r - map->bounds.l - 2 * room;
      EXPECT_EQ(b.r - b.l, want) << c.width << " card " << id;
    }
    // Dealt in turn: the next task stands beside, or when there is one column, below.
    const ui::Rect first = find_card(1)->bounds, second = find_card(2)->bounds;
    if (c.columns == 1) EXPECT_GT(second.t, first.t) << c.width;
    else EXPECT_GT(second.l, first.r) << c.width;
  }
}

TEST_F(Plan_View_Test, ClickPicksUpstreamAndCtrlClickToggles) {
  // Tasks 1 to 3 chain as A after B after C, so C takes step-0; task 4 stands alone, and web's
  // task 1 shares the number but lies in another project.
  const std::string t = "app/docs/tasks/";
  tree.write(t + "0001-a.md", task_md(1, "ready", R"("title": "A", "blocked_by": [2])"));
  tree.write(t + "0002-b.md", task_md(2, "ready", R"("title": "B", "blocked_by": [3])"));
  tree.write(t + "0003-c.md", task_md(3, "ready", R"("title": "C")"));
  tree.write(t + "0004-d.md", task_md(4, "ready", R"("title": "D")"));
  tree.write("web/docs/tasks/0001-w.md", task_md(1, "ready", R"("title": "W")"));
  load();
  pass();
  pass();
  ui::Element* chain = d.element({"shell", "plan", "map", "page",
                                  ui::context_frame_text(&d.ctx, {"chain-", project().tasks[size_t(task_index(3))].path})});
  ASSERT_NE(chain, nullptr) << "keyed by its first task's path";
  EXPECT_EQ(find_card(3)->parent->key, "step-0");
  EXPECT_EQ(find_card(2)->parent->key, "step-1");
  EXPECT_EQ(find_card(1)->parent->key, "step-2");

  click_card(1);  // the last card of the chain
  std::vector<int64_t> ids = app.plan.ids;
  // Clicking the chain's last card picks it with everything upstream; the order of plan.ids is not
  // checked, hence the sort.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(app.plan.project, "app");
  for (const char* phase : {"phase-1", "phase-2", "phase-3"}) EXPECT_NE(pane({phase}), nullptr) << phase;

  const ui::Modifiers ctrl{ui::Modifier::Control};
  // Ctrl-click toggles one task: 2 is dropped while 1 and 3 stay, then the unrelated 4 is added.
  click_card(2, ctrl);
  ids = app.plan.ids;
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 3}));
  click_card(4, ctrl);
  ids = app.plan.ids;
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 3, 4})) << "adds without touching the others";

  // "Clear" empties the plan.
  ui::Element* clear = pane({"actions", "clear"});
  d.click((clear->bounds.l + clear->bounds.r) / 2, (clear->bounds.t + clear->bounds.b) / 2);
  pass();
  pass();
  EXPECT_TRUE(app.plan.ids.empty());

  // On another project's plan a Ctrl-click starts a new one.
  click_card(3);
  load("web");
  pass();
  pass();
  click_card(1, ctrl);
  EXPECT_EQ(app.plan.project, "web");
  EXPECT_EQ(app.plan.ids, std::vector<int64_t>{1});
}

// The layout is kept from pass to pass while what it rests on stands: a
// blocker is laid out as soon as the snapshot holding it, or the relation
// graph built from that, is new, and a pass over the same ones lays out
// nothing anew.
TEST_F(Plan_View_Test, LayoutFollowsANewSnapshotOrRelationGraph) {
  // Reload edits and reserials the snapshot after the first layout and rebuilds the graph;
  // Graph_Later edits before the first layout but leaves the graph empty until after it;
  // Nothing_New edits in place under the old serial and builds no graph.
  enum class When { Reload, Graph_Later, Nothing_New };
  struct Case {
    const char* name;
    When when;
    bool chained;  // task 1 stands in a chain after task 2
  };
  const Case cases[] = {
      {"a reload: a new snapshot and its graph", When::Reload, true},
      {"the same snapshot, its graph built only now", When::Graph_Later, true},
      {"nothing new: the layout kept", When::Nothing_New, false},
  };
  const std::string t = "app/docs/tasks/";
  tree.write(t + "0001-a.md", task_md(1, "ready", R"("title": "A")"));
  tree.write(t + "0002-b.md", task_md(2, "ready", R"("title": "B")"));
  // Makes task 1 blocked by task 2 and gives the snapshot a new serial, as a reload would.
  auto block = [&] {
    app.snapshot.projects[size_t(app.selected_project)].tasks[size_t(task_index(1))].fields.blocked_by = {2};
    app.snapshot.serial = snapshot_serial_next();
  };
  for (const Case& c : cases) {
    load();
    if (c.when == When::Graph_Later) {
      block();
      // With the graph emptied the first layout has no relation to chain the edited tasks by, so
      // they still stand loose.
      app.connections = Connections{};
    }
    pass();
    pass();
    // Before the change both tasks stand loose in every case.
    ASSERT_NE(d.element({"shell", "plan", "map", "page", "loose"}), nullptr) << c.name;
    if (c.when == When::Reload) block();
    if (c.when == When::Nothing_New) {
      // Not a snapshot any reload makes: an edit in place under the same serial.
      app.snapshot.projects[size_t(app.selected_project)].tasks[size_t(task_index(1))].fields.blocked_by = {2};
    }
    if (c.when != When::Nothing_New) connections_build(app.connections, app.snapshot, app.discovery_roots);
    pass();
    pass();
    const std::string chain = "chain-" + project().tasks[size_t(task_index(2))].path;
    // The chain, keyed by the path of task 2, its first step, appears only when the snapshot or
    // the graph was new.
    EXPECT_EQ(d.element({"shell", "plan", "map", "page", chain}) != nullptr, c.chained) << c.name;
  }
}

TEST_F(Plan_View_Test, StepsKeepLayerOrderAndThePaneKeepsPlanOrder) {
  // Layer 1 is ordered by the earliest placed blocker (3 and 6 follow task
  // 1, task 4 follows task 2), not by the list.
  const std::string t = "app/docs/tasks/";
  tree.write(t + "0001-a.md", task_md(1, "ready", R"("title": "A")"));
  tree.write(t + "0002-b.md", task_md(2, "ready", R"("title": "B")"));
  tree.write(t + "0003-c.md", task_md(3, "ready", R"("title": "C", "blocked_by": [1, 2])"));
  tree.write(t + "0004-d.md", task_md(4, "ready", R"("title": "D", "blocked_by": [2])"));
  tree.write(t + "0005-e.md", task_md(5, "ready", R"("title": "E", "blocked_by": [3])"));
  tree.write(t + "0006-f.md", task_md(6, "ready", R"("title": "F", "blocked_by": [1])"));
  tree.write(t + "0007-g.md", task_md(7, "ready", R"("title": "G", "blocked_by": [5, 4])"));
  tree.write(t + "0008-h.md", task_md(8, "ready", R"("title": "H")"));
  // Tasks 1 and 2 have no blockers, so step 0; 3, 4 and 6 wait only on them, step 1; 5 waits on 3,
  // step 2; 7 waits on 5 and 4, one past the later, step 3; task 8 has no links and stays out of
  // the chain.
  load();
  // Picks named twice or matching no task, in no particular order.
  app.plan = {"app", {7, 5, 3, 3, 99, 6, 1}};
  // Dropping the repeat and the unknown 99 leaves the picks 1, 3, 5, 6 and 7.
  pass();
  pass();
  using Ids = std::vector<std::string>;
  // The task numbers of the rows under an element, in order; the picked ones
  // alone when asked.
  auto rows = [](ui::Element* e, bool picked_only = false) {
    Ids out;
    if (e)
      for (ui::Element* c : ui_children(e))
        if (c->struct_name == "Task_Row" && (!picked_only || reinterpret_cast<Task_Row*>(c)->selected))
          out.emplace_back(reinterpret_cast<Task_Row*>(c)->number);
    return out;
  };
  // The chain is keyed by the path of task 1, its first card in step-0.
  const std::string chain = "chain-" + project().tasks[size_t(task_index(1))].path;
  auto step = [&](std::string_view key) {
    return d.element({"shell", "plan", "map", "page", ui::context_frame_text(&d.ctx, {chain}), "steps-frame", "steps",
                      "canvas", key});
  };
  const std::pair<const char*, Ids> steps[] = {
      {"step-0", {"1", "2"}}, {"step-1", {"3", "6", "4"}}, {"step-2", {"5"}}, {"step-3", {"7"}}};
  // Each step lists every task of its layer, picked or not, below one header.
  for (const auto& [key, ids] : steps) {
    EXPECT_EQ(rows(step(key)), ids) << key;
    EXPECT_EQ(step(key) ? ui_children(step(key)).size() : 0, ids.size() + 1) << key << ": the header and the cards";
  }
  EXPECT_EQ(step("step-4"), nullptr);
  // Only picked rows are marked selected, so 2 and 4 stand in the map unpicked.
  const std::pair<const char*, Ids> picked[] = {
      {"step-0", {"1"}}, {"step-1", {"3", "6"}}, {"step-2", {"5"}}, {"step-3", {"7"}}};
  for (const auto& [key, ids] : picked) EXPECT_EQ(rows(step(key), true), ids) << key;
  // The pane: each phase's tasks in plan order.
  const std::pair<const char*, Ids> phases[] = {
      {"rows-1", {"1"}}, {"rows-2", {"3", "6"}}, {"rows-3", {"5"}}, {"rows-4", {"7"}}};
  for (const auto& [key, ids] : phases) EXPECT_EQ(rows(pane({key})), ids) << key;
  // Four layers give four phases and no fifth.
  EXPECT_EQ(pane({"rows-5"}), nullptr);
  ASSERT_NE(pane({"phase-2"}), nullptr);
}

// A right click on a card or a pane row opens the menu over the selection
// as it stands: it neither selects the task nor drops the multi-selection.
TEST_F(Plan_View_Test, RightClickOpensTheMenuOverTheSelectionAsItStands) {
  const std::string t = "app/docs/tasks/";
  tree.write(t + "0001-a.md", task_md(1, "ready", R"("title": "A")"));
  tree.write(t + "0002-b.md", task_md(2, "ready", R"("title": "B", "blocked_by": [1])"));
  tree.write(t + "0003-c.md", task_md(3, "ready", R"("title": "C")"));
  load();
  app.view_mode = View_Mode::Plan;
  // The map case right-clicks task 2, outside the selection, and the pane case task 1, inside it,
  // while task 3 stays current.
  app.plan = {"app", {1, 2}};
  const std::vector<int64_t> selection = {task_index(1), task_index(3)};
  app.selection = selection;
  app.selected_task = task_index(3);
  pass();
  pass();
  auto first_row = [](ui::Element* e) -> ui::Element* {
    for (ui::Element* c : e ? ui_children(e) : std::vector<ui::Element*>{})
      if (c->struct_name == "Task_Row") return c;
    return nullptr;
  };
  struct Case {
    const char* name;
    std::function<ui::Element*()> find;
    int64_t id;
  };
  const Case cases[] = {
      {"a card of the map", [&] { return find_card(2); }, 2},
      {"a row of the pane", [&] { return first_row(pane({"rows-1"})); }, 1},
  };
  for (const Case& c : cases) {
    // The menu is reset each case so its state reflects only this click.
    app.item_menu = {};
    ui::Element* e = c.find();
    ASSERT_NE(e, nullptr) << c.name;
    const ui::Rect b = e->bounds;
    d.press((b.l + b.r) / 2, (b.t + b.b) / 2, ui::Mouse_Button::Right);
    d.release((b.l + b.r) / 2, (b.t + b.b) / 2, ui::Mouse_Button::Right);
    pass();
    pass();
    // The menu opens on the clicked task, not as a single-task menu, and the selection and the
    // current task stay as set.
    EXPECT_TRUE(app.item_menu.open) << c.name;
    EXPECT_EQ(app.item_menu.index, task_index(c.id)) << c.name;
    EXPECT_FALSE(app.item_menu.single) << c.name;
    EXPECT_EQ(app.selection, selection) << c.name;
    EXPECT_EQ(app.selected_task, task_index(3)) << c.name;
  }
}

// Compares the drawn plan, after task 1 is clicked to pick it with 2, 3 and 5 upstream, with the
// stored reference named plan; fonts must be loaded for the text to draw.
TEST_F(Plan_View_Test, Reference) {
  ASSERT_TRUE(d.fonts);
  const std::string t = "app/docs/tasks/";
  tree.write(t + "0001-a.md", task_md(1, "ready", R"("title": "Ship the parser", "blocked_by": [2, 5])"));
  tree.write(t + "0002-b.md", task_md(2, "ready", R"("title": "Tokenise headers", "blocked_by": [3])"));
  tree.write(t + "0003-c.md", task_md(3, "ready", R"("title": "Read the byte order mark")"));
  tree.write(t + "0005-e.md", task_md(5, "ready", R"("title": "Error messages with line numbers")"));
  // Task 6 waits on the in-progress task 7, making a second chain, and task 8 stands loose.
  tree.write(t + "0006-f.md", task_md(6, "proposed", R"("title": "Theme picker", "blocked_by": [7])"));
  tree.write(t + "0007-g.md", task_md(7, "in-progress", R"("title": "Palette records")"));
  tree.write(t + "0008-h.md", task_md(8, "ready", R"("title": "Loose end")"));
  load();
  pass();
  pass();
  click_card(1);
  pass();
  ui_test::expect_reference(d, "plan");
}

TEST_F(Plan_View_Test, NarrowReference) {
  // A 760-pixel window at 130 %: one loose column, narrowed to the map.
  ASSERT_TRUE(d.fonts);
  d.viewport = {0, 584, 0, 400};
  const std::string t = "app/docs/tasks/";
  tree.write(t + "0001-a.md", task_md(1, "ready", R"("title": "Ship the parser", "blocked_by": [2])"));
  tree.write(t + "0002-b.md", task_md(2, "ready", R"("title": "Tokenise headers")"));
  tree.write(t + "0004-d.md", task_md(4, "ready", R"("title": "Add a dark theme", "area": "ui", "hardness": "easy")"));
  tree.write(t + "0005-e.md", task_md(5, "proposed", R"("title": "Error messages with line numbers")"));
  // Only task 1 waits on another; tasks 4 and 5 stand loose, and the result is compared with the
  // reference named plan-narrow.
  load();
  pass();
  pass();
  ui_test::expect_reference(d, "plan-narrow");
}

}  // namespace
}  // namespace varnel
