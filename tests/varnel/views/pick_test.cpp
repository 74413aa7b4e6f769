#include <gtest/gtest.h>

#include <random>

#include "varnel/store/connections.h"
#include "varnel/task_list_fixture.h"
#include "varnel/views/list/filter.h"
#include "varnel/views/list/pick.h"

namespace varnel {
namespace {

using varnel_test::App_Fixture;
using varnel_test::project_from;
using Rows = std::vector<int64_t>;

struct Draws {
  std::vector<uint64_t> values;
  size_t next = 0;
  static uint64_t draw(void* user) {
    auto* d = static_cast<Draws*>(user);
    return d->values[d->next++];
  }
  Random_Source source() { return {draw, this}; }
};

TEST(PickIndex, RejectsTheFavouredTopAndMasksPowersOfTwo) {
  Draws three{{(uint64_t(1) << 63) - 1, 5}};
  EXPECT_EQ(pick_index(three.source(), 3), 2);
  EXPECT_EQ(three.next, 2u);
  Draws four{{0xFFFFFFFFFFFFFFFEull}};
  EXPECT_EQ(pick_index(four.source(), 4), 2);
  Draws top_bit{{(uint64_t(1) << 63) | 7}};  // the top bit is cleared first
  EXPECT_EQ(pick_index(top_bit.source(), 5), 2);
  EXPECT_EQ(pick_index(four.source(), 1), 0);
}

// A fixed seed keeps the counts the same on every run: a check of the real
// source within bounds fails now and then by chance alone.
struct Seeded {
  std::mt19937_64 engine{20260310};
  static uint64_t draw(void* user) { return static_cast<Seeded*>(user)->engine(); }
  Random_Source source() { return {draw, this}; }
};

TEST(PickIndex, RoughlyUniform) {
  Seeded seeded;
  for (int64_t count : {3, 4, 7}) {
    SCOPED_TRACE(count);
    std::vector<int> counts(static_cast<size_t>(count), 0);
    const int per_value = 1000;
    for (int i = 0; i < per_value * count; ++i) ++counts[size_t(pick_index(seeded.source(), count))];
    for (int c : counts) {
      EXPECT_GE(c, per_value - 100);
      EXPECT_LE(c, per_value + 100);
    }
  }
}

// The system source fills all 64 bits: over 64 draws every bit is seen both
// set and clear (a bit stuck by chance: about 1 in 10^17).
TEST(PickIndex, SystemSourceFillsEveryBit) {
  uint64_t any = 0, all = ~uint64_t(0);
  for (int i = 0; i < 64; ++i) {
    const uint64_t v = random_system(nullptr);
    any |= v;
    all &= v;
  }
  EXPECT_EQ(any, ~uint64_t(0));
  EXPECT_EQ(all, uint64_t(0));
}

struct Clipboard {
  bool accept = true;
  std::string text;
  static bool set(void* user, std::string_view text) {
    auto* c = static_cast<Clipboard*>(user);
    if (c->accept) c->text = std::string(text);
    return c->accept;
  }
};

struct Pick_Test : App_Fixture {
  Draws draws;
  ui::Context ctx;
  Clipboard clipboard;
  void make(std::vector<Project> projects, int64_t selected) {
    use(std::move(projects), selected);
    connections_build(state.connections, state.snapshot);
    state.random = draws.source();
    ctx.viewport = {0, 1200, 0, 800};
    ctx.clipboard_set = Clipboard::set;
    ctx.clipboard_user_data = &clipboard;
  }
};

TEST_F(Pick_Test, SkipsTheSelectedTaskAndCopiesTheLabel) {
  make({project_from("p", {{1}, {2}, {3, "proposed"}, {4}})}, 1);
  draws.values = {1};  // two others: 0 and 3
  state.status_message = "old";
  state.view_mode = View_Mode::Home;
  state.selection = {0, 1};
  ASSERT_TRUE(pick_for_me(&ctx, state));
  EXPECT_EQ(state.selected_task, 3);
  EXPECT_EQ(clipboard.text, state.snapshot.projects[0].tasks[3].label);
  EXPECT_TRUE(state.status_message.empty());
  EXPECT_EQ(state.view_mode, View_Mode::List);
  EXPECT_TRUE(state.selection.empty());
  EXPECT_TRUE(state.pick_rolled);
  EXPECT_EQ(state.focus_pane, Focus_Pane::Tasks);
  EXPECT_TRUE(state.board.open_path.empty());
}

TEST_F(Pick_Test, NothingButTheSelectedTaskPicksNothing) {
  make({project_from("p", {{1}, {2, "proposed"}})}, 0);
  EXPECT_FALSE(pick_for_me(&ctx, state));
  EXPECT_EQ(state.selected_task, 0);
  EXPECT_FALSE(state.pick_rolled);
}

TEST_F(Pick_Test, LoadErrorsAreNeverPicked) {
  Project p = project_from("p", {{1}, {2}});
  p.tasks[1].error = "The file has no --- frontmatter.";
  make({p}, -1);
  EXPECT_EQ(pick_startable(state), (Rows{0}));
}

TEST_F(Pick_Test, ClipboardRefusalIsSaid) {
  make({project_from("p", {{1}, {2}})}, 0);
  clipboard.accept = false;
  draws.values = {0};
  ctx.viewport = {0, 600, 0, 800};  // narrow: opens as a card
  ASSERT_TRUE(pick_for_me(&ctx, state));
  EXPECT_EQ(state.status_message, "Could not copy to the clipboard");
  EXPECT_EQ(state.board.open_path, state.snapshot.projects[0].tasks[1].path);
}

TEST_F(Pick_Test, GoalRules) {
  Project p = project_from("p", {{1}, {2}, {3}, {4}});
  p.tasks[0].is_goal = true;
  p.tasks[1].goal = 1;
  p.tasks[2].goal = 1;
  make({p}, -1);
  // Without a current goal, members of goal folders are candidates too.
  EXPECT_EQ(pick_startable(state), (Rows{1, 2, 3}));
  EXPECT_EQ(pick_startable(state, 2), (Rows{1, 2}));  // the first two, as far as they lie
  memory().goal = 1;
  EXPECT_EQ(pick_startable(state), (Rows{1, 2}));
  // Picking a member from the top level moves the scope to its goal.
  memory().goal = 0;
  draws.values = {0};
  ASSERT_TRUE(pick_for_me(&ctx, state));
  EXPECT_EQ(state.selected_task, 1);
  EXPECT_EQ(memory().goal, 1);
}

TEST_F(Pick_Test, FilterNarrowsTheCandidates) {
  make({project_from("p", {{1, "ready", "", 0, "hard"}, {2, "ready", "", 0, "easy"}})}, -1);
  memory().filter.hardness = "easy";
  EXPECT_EQ(pick_startable(state), (Rows{1}));
}

// The answer is kept with a snapshot of discovery's: each thing it rests on
// changes it, one after another, within one snapshot and then across two.
TEST_F(Pick_Test, PossibleFollowsTheSelectionFilterGoalAndSnapshot) {
  Project p = project_from("p", {{1}, {2, "ready", "", 0, "hard"}, {3}});
  p.tasks[0].is_goal = true;
  make({p}, 1);
  state.snapshot.serial = snapshot_serial_next();
  EXPECT_TRUE(pick_possible(state));  // 2 and 3 can start
  memory().filter.hardness = "hard";
  EXPECT_FALSE(pick_possible(state));  // only 2, which is selected
  state.selected_task = 2;
  EXPECT_TRUE(pick_possible(state));
  memory().filter = {};
  memory().goal = 1;
  EXPECT_FALSE(pick_possible(state));  // no task belongs to the goal
  memory().goal = 0;
  EXPECT_TRUE(pick_possible(state));
  Project next = project_from("p", {{1}, {2, "done"}, {3}});
  next.tasks[0].is_goal = true;
  state.snapshot.projects = {next};
  state.snapshot.serial = snapshot_serial_next();
  connections_build(state.connections, state.snapshot);
  EXPECT_FALSE(pick_possible(state));  // only 3, which is selected
}

TEST_F(Pick_Test, GoalScopeSetAndLeave) {
  Project p = project_from("p", {{1}, {2}, {3}});
  p.tasks[0].is_goal = true;
  p.tasks[1].goal = 1;
  make({p}, 2);
  goal_scope_set(state, 0);  // already none
  EXPECT_FALSE(saved());
  state.selection = {1, 2};
  state.reference.path = "/w/ref.md";
  state.board.open_path = "/w/card.md";
  goal_scope_set(state, 1);
  EXPECT_EQ(memory().goal, 1);
  EXPECT_TRUE(state.selection.empty());
  EXPECT_TRUE(state.reference.path.empty());
  EXPECT_TRUE(state.board.open_path.empty());
  EXPECT_TRUE(state.scene_pending);
  EXPECT_TRUE(saved());
  forget_save();
  goal_scope_set(state, 1);
  EXPECT_FALSE(saved());
  state.selected_task = 1;
  ASSERT_TRUE(goal_leave(state));
  EXPECT_EQ(memory().goal, 0);
  EXPECT_EQ(state.selected_task, 0);
  EXPECT_FALSE(goal_leave(state));
}

}  // namespace
}  // namespace varnel

#include "varnel/views/palettes/picker.h"

namespace varnel {
namespace {

struct Picker_Test : varnel_test::App_Fixture {
  void SetUp() override {
    Project closed = project_from("a-p-i", {{1, "done"}});
    Project mine = project_from("my-api", {{1}});
    mine.tasks[0].fields.running = "agent";
    use({closed, project_from("api-server", {{1}}), mine, project_from("web", {{1}, {2, "done"}})});
  }
};

TEST_F(Picker_Test, RecentFirstThenOpenThenTheRest) {
  state.recent_projects = {"web", "gone", "a-p-i", "web"};
  EXPECT_EQ(picker_rows(state, ""), (Rows{3, 0, 1, 2}));
  state.recent_projects.clear();
  EXPECT_EQ(picker_rows(state, "  "), (Rows{1, 2, 3, 0}));
  EXPECT_EQ(picker_rows(state, "api"), (Rows{1, 2, 0}));
  EXPECT_EQ(picker_rows(state, "wz"), (Rows{}));
}

TEST_F(Picker_Test, DetailAndOpening) {
  EXPECT_EQ(picker_detail(state.snapshot.projects[0]), "");
  EXPECT_EQ(picker_detail(state.snapshot.projects[2]), "1 running \u00b7 1 open");
  EXPECT_EQ(picker_detail(state.snapshot.projects[3]), "1 open");
  // The selected project listed first: Enter goes to the next one.
  state.selected_project = 1;
  project_picker_open(state);
  EXPECT_TRUE(state.picker.palette.open);
  EXPECT_EQ(state.picker.palette.selection, 1);
  state.selected_project = 3;
  project_picker_open(state);
  EXPECT_EQ(state.picker.palette.selection, 0);
}

}  // namespace
}  // namespace varnel
