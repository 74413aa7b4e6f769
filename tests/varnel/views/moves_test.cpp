/*
 * Tests the bookkeeping behind the list and board move animation. task_traces records the path,
 * status and project of every live task in a snapshot. task_changes_compare matches a later
 * snapshot against those traces, first by path and then by id within the same project, and yields
 * changed, added, removed and relocated paths. The fixture feeds such changes to
 * moves_apply_changes and to snapshot_apply, checking when the moves arm, tint or fade the whole
 * scene, and how changes are held while the window is hidden. Scene_Rows rebuilds rows each frame
 * through moves_build_begin and moves_track, showing when a row shifts or flies. The last two
 * tests pin moves_lerp rounding and the move_key hash.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <deque>

#include "driver.h"
#include "ui/box.h"
#include "ui/panel.h"
#include "varnel/app/reload.h"
#include "varnel/task_list_fixture.h"
#include "varnel/views/board/moves.h"

namespace varnel {
namespace {

using varnel_test::App_Fixture;
using varnel_test::project_from;
using varnel_test::Task_Spec;
using Paths = std::vector<std::string>;

Task task_at(std::string path, int64_t id, std::string status) {
  Task t = varnel_test::task_from({id, std::move(status)});
  t.path = std::move(path);
  return t;
}

// Projects keep the given order and carry no change keys. with_keys below adds those keys where a
// case needs them.
Snapshot snapshot_of(std::vector<std::pair<std::string, std::vector<Task>>> projects) {
  Snapshot s;
  for (auto& [name, tasks] : projects) {
    Project p;
    p.name = name;
    p.tasks = std::move(tasks);
    s.projects.push_back(std::move(p));
  }
  return s;
}

// Tasks with an empty status or id 0 are traced like any other, while archived tasks are not, so
// four tasks give three traces in project and task order.
TEST(TaskTraces, EveryTaskOfEveryProjectWhateverItsStatus) {
  Snapshot s = snapshot_of({{"a", {task_at("/a/1.md", 1, "ready"), task_at("/a/2.md", 2, "done")}},
                            {"b", {task_at("/b/1.md", 0, "")}}});
  s.projects[0].archived.push_back(task_at("/a/archive/9.md", 9, "done"));
  const Task_Traces traces = task_traces(s);
  ASSERT_EQ(traces.size(), 3u);
  EXPECT_EQ(traces.path(1), "/a/2.md");
  EXPECT_EQ(traces.status(1), "done");
  EXPECT_EQ(traces.project(2), "b");
  EXPECT_EQ(traces.traces[2].id, 0);
}

// changed lists paths of the later snapshot whose status differs. relocated pairs an old path with
// its new one. skip holds one flag per project of the later snapshot, and a nonzero flag leaves
// that project out of the compare.
TEST(TaskChangesCompare, StatusChangesAdditionsRemovalsAndRenames) {
  struct Case {
    std::string name;
    Snapshot before, after;
    Paths changed, added, removed;
    std::vector<std::pair<std::string, std::string>> relocated;
    std::vector<uint8_t> skip = {};  // of the snapshot after
  };
  // Matching by id stays within the project of the same name and never uses id 0. When several old
  // tasks share an id, they take the new files in task order, and any that find no new file are
  // reported as removed. A path that appears twice in the later snapshot keeps only its later
  // task.
  Case cases[] = {
      {"status change, also into done",
       snapshot_of({{"a", {task_at("/a/1.md", 1, "ready"), task_at("/a/2.md", 2, "ready")}}}),
       snapshot_of({{"a", {task_at("/a/1.md", 1, "done"), task_at("/a/2.md", 2, "ready")}}}),
       {"/a/1.md"}, {}, {}, {}},
      {"added and removed",
       snapshot_of({{"a", {task_at("/a/1.md", 1, "ready")}}}),
       snapshot_of({{"a", {task_at("/a/3.md", 3, "ready"), task_at("/a/4.md", 4, "ready")}}}),
       {}, {"/a/3.md", "/a/4.md"}, {"/a/1.md"}, {}},
      {"renamed within its project",
       snapshot_of({{"a", {task_at("/a/1.md", 1, "ready")}}}),
       snapshot_of({{"a", {task_at("/a/1-new.md", 1, "in-progress")}}}),
       {"/a/1-new.md"}, {}, {}, {{"/a/1.md", "/a/1-new.md"}}},
      {"renamed without an id",
       snapshot_of({{"a", {task_at("/a/x.md", 0, "ready")}}}),
       snapshot_of({{"a", {task_at("/a/y.md", 0, "ready")}}}),
       {}, {"/a/y.md"}, {"/a/x.md"}, {}},
      {"moved to another project with the same id",
       snapshot_of({{"a", {task_at("/a/1.md", 1, "ready")}}, {"b", {}}}),
       snapshot_of({{"a", {}}, {"b", {task_at("/b/1.md", 1, "ready")}}}),
       {}, {"/b/1.md"}, {"/a/1.md"}, {}},
      {"renamed tasks sharing an id take the new files in task order",
       snapshot_of({{"a", {task_at("/a/1.md", 7, "ready"), task_at("/a/2.md", 7, "done")}}}),
       snapshot_of({{"a", {task_at("/a/x.md", 7, "ready"), task_at("/a/y.md", 7, "ready")}}}),
       {"/a/y.md"}, {}, {}, {{"/a/1.md", "/a/x.md"}, {"/a/2.md", "/a/y.md"}}},
      {"a task still at its path is not taken by a renamed one with its id",
       snapshot_of({{"a", {task_at("/a/1.md", 5, "ready"), task_at("/a/2.md", 5, "ready")}}}),
       snapshot_of({{"a", {task_at("/a/1.md", 5, "ready"), task_at("/a/3.md", 5, "ready")}}}),
       {}, {}, {}, {{"/a/2.md", "/a/3.md"}}},
      {"the same id in another project listed first is not taken",
       snapshot_of({{"b", {}}, {"a", {task_at("/a/1.md", 3, "ready")}}}),
       snapshot_of({{"b", {task_at("/b/1.md", 3, "ready")}}, {"a", {task_at("/a/2.md", 3, "ready")}}}),
       {}, {"/b/1.md"}, {}, {{"/a/1.md", "/a/2.md"}}},
      {"more renamed tasks than new files with their id",
       snapshot_of({{"a", {task_at("/a/1.md", 4, "ready"), task_at("/a/2.md", 4, "ready"),
                           task_at("/a/3.md", 4, "ready")}}}),
       snapshot_of({{"a", {task_at("/a/9.md", 4, "ready")}}}),
       {}, {}, {"/a/2.md", "/a/3.md"}, {{"/a/1.md", "/a/9.md"}}},
      {"a path listed twice keeps its later task, which no renamed task takes",
       snapshot_of({{"a", {task_at("/a/1.md", 1, "ready"), task_at("/a/0.md", 2, "ready")}}}),
       snapshot_of({{"a", {task_at("/a/1.md", 1, "ready"), task_at("/a/1.md", 2, "done")}}}),
       {"/a/1.md"}, {}, {"/a/0.md"}, {}},
      {"an id past the highest of its project takes nothing of the next project",
       snapshot_of({{"a", {task_at("/a/3.md", 3, "ready")}}, {"b", {}}}),
       snapshot_of({{"a", {task_at("/a/1.md", 1, "ready"), task_at("/a/2.md", 2, "ready")}},
                    {"b", {task_at("/b/3.md", 3, "ready")}}}),
       {}, {"/a/1.md", "/a/2.md", "/b/3.md"}, {"/a/3.md"}, {}},
      {"ids far apart, at the ends of their range",
       snapshot_of({{"a", {task_at("/a/min.md", INT64_MIN, "ready"), task_at("/a/max.md", INT64_MAX, "ready"),
                           task_at("/a/neg.md", -1, "ready"), task_at("/a/gone.md", INT64_MAX - 1, "ready")}}}),
       snapshot_of({{"a", {task_at("/a/max-new.md", INT64_MAX, "done"), task_at("/a/neg-new.md", -1, "ready"),
                           task_at("/a/min-new.md", INT64_MIN, "ready")}}}),
       {"/a/max-new.md"}, {}, {"/a/gone.md"},
       {{"/a/min.md", "/a/min-new.md"}, {"/a/max.md", "/a/max-new.md"}, {"/a/neg.md", "/a/neg-new.md"}}},
      {"statuses first met in another order in each project",
       snapshot_of({{"a", {task_at("/a/1.md", 1, "ready"), task_at("/a/2.md", 2, "done")}},
                    {"b", {task_at("/b/1.md", 1, "done"), task_at("/b/2.md", 2, "ready"), task_at("/b/3.md", 3, "ready")}}}),
       snapshot_of({{"a", {task_at("/a/1.md", 1, "ready"), task_at("/a/2.md", 2, "done")}},
                    {"b", {task_at("/b/1.md", 1, "done"), task_at("/b/2.md", 2, "done"), task_at("/b/3-new.md", 3, "ready")}}}),
       {"/b/2.md"}, {}, {}, {{"/b/3.md", "/b/3-new.md"}}},
      {"a project the snapshot no longer has, or leaves out",
       snapshot_of({{"a", {task_at("/a/1.md", 1, "ready")}}, {"gone", {task_at("/gone/2.md", 2, "ready")}}}),
       snapshot_of({{"a", {task_at("/a/2.md", 2, "ready")}}, {"left out", {task_at("/l/1.md", 1, "ready")}}}),
       {}, {"/a/2.md"}, {"/a/1.md", "/gone/2.md"}, {}, {0, 1}},
  };
  // Statuses that differ in one byte only, at each length the comparison
  // treats apart; half of the tasks keep their path, half are renamed.
  std::vector<Case> one_byte;
  // Lengths around 4, 8 and 16 bytes are included, and for each the differing byte sits first, in
  // the middle and last. Every mix of renamed and changed occurs at each position.
  for (size_t length : {1, 2, 3, 4, 5, 7, 8, 9, 12, 16, 17, 40}) {
    Case& c = one_byte.emplace_back(
        Case{"statuses differing in one byte, length " + std::to_string(length), {}, {}, {}, {}, {}, {}});
    std::vector<Task> before_tasks, after_tasks;
    Paths by_id;
    int64_t id = 1;
    for (size_t at : {size_t(0), length / 2, length - 1}) {
      for (bool renamed : {false, true}) {
        for (bool changed : {false, true}) {
          const std::string status(length, 's');
          std::string other = status;
          other[at] = 't';
          const std::string path = "/o/" + std::to_string(id) + ".md";
          const std::string new_path = renamed ? "/o/" + std::to_string(id) + "-new.md" : path;
          before_tasks.push_back(task_at(path, id, status));
          after_tasks.push_back(task_at(new_path, id, changed ? other : status));
          if (renamed) c.relocated.emplace_back(path, new_path);
          if (changed) (renamed ? by_id : c.changed).push_back(new_path);
          ++id;
        }
      }
    }
    // The changes found by path come first, those found by id after.
    c.changed.insert(c.changed.end(), by_id.begin(), by_id.end());
    c.before = snapshot_of({{"o", before_tasks}});
    c.after = snapshot_of({{"o", after_tasks}});
  }
  // Ids far apart, the same in two projects: the renamed tasks of one take
  // none of the other's, however their keys meet in a table.
  Case far_ids{"ids far apart in two projects, the same ids in each", {}, {}, {}, {}, {}, {}};
  {
    std::vector<Task> a_before, a_after, b_after;
    for (int64_t k = 1; k <= 100; ++k) {
      // Shifting by 40 gives ids far apart in value. Project "b", listed first, gets the same ids
      // as new tasks, and every tenth task of "a" is removed instead of renamed.
      const int64_t id = k << 40;
      const std::string n = std::to_string(k);
      a_before.push_back(task_at("/a/" + n + ".md", id, "ready"));
      if (k % 10 != 0) a_after.push_back(task_at("/a/" + n + "-new.md", id, "ready"));
      if (k % 10 != 0) far_ids.relocated.emplace_back("/a/" + n + ".md", "/a/" + n + "-new.md");
      if (k % 10 == 0) far_ids.removed.push_back("/a/" + n + ".md");
      b_after.push_back(task_at("/b/" + n + ".md", id, "ready"));
      far_ids.added.push_back("/b/" + n + ".md");
    }
    far_ids.before = snapshot_of({{"b", {}}, {"a", a_before}});
    far_ids.after = snapshot_of({{"b", b_after}, {"a", a_after}});
  }
  // More distinct statuses than the comparison numbers, each changed or kept
  // by path and by id.
  Case many_statuses{"forty statuses", {}, {}, {}, {}, {}, {}};
  {
    std::vector<Task> before_tasks, after_tasks;
    Paths by_id;
    for (int64_t id = 1; id <= 40; ++id) {
      const std::string status = "status " + std::to_string(id);
      const bool renamed = id % 2 == 0, changed = id % 5 == 0;
      const std::string path = "/s/" + std::to_string(id) + ".md";
      const std::string new_path = renamed ? "/s/" + std::to_string(id) + "-new.md" : path;
      before_tasks.push_back(task_at(path, id, status));
      // A changed task takes the status of another task, so that it is one
      // of those the snapshot has.
      after_tasks.push_back(task_at(new_path, id, changed ? "status " + std::to_string(41 - id) : status));
      if (renamed) many_statuses.relocated.emplace_back(path, new_path);
      if (changed) (renamed ? by_id : many_statuses.changed).push_back(new_path);
    }
    many_statuses.changed.insert(many_statuses.changed.end(), by_id.begin(), by_id.end());
    many_statuses.before = snapshot_of({{"s", before_tasks}});
    many_statuses.after = snapshot_of({{"s", after_tasks}});
  }
  // Enough tasks that some buckets of the table of paths overflow into the
  // next: half keep their path, half are renamed, every seventh changes.
  Case crowded{"four thousand tasks, half renamed", {}, {}, {}, {}, {}, {}};
  {
    std::vector<Task> before_tasks, after_tasks;
    Paths by_id;
    // Even ids are renamed and every seventh id goes to done, so the changed list holds kept paths
    // first, then renamed ones.
    for (int64_t id = 1; id <= 4000; ++id) {
      const std::string path = "/f/" + std::to_string(id) + ".md";
      const bool renamed = id % 2 == 0, changed = id % 7 == 0;
      const std::string new_path = renamed ? "/f/" + std::to_string(id) + "-new.md" : path;
      before_tasks.push_back(task_at(path, id, "ready"));
      after_tasks.push_back(task_at(new_path, id, changed ? "done" : "ready"));
      if (renamed) crowded.relocated.emplace_back(path, new_path);
      if (changed) (renamed ? by_id : crowded.changed).push_back(new_path);
    }
    crowded.changed.insert(crowded.changed.end(), by_id.begin(), by_id.end());
    crowded.before = snapshot_of({{"f", before_tasks}});
    crowded.after = snapshot_of({{"f", after_tasks}});
  }
  // Two hundred tasks renamed in the opposite order, every tenth also
  // moved to done, and a task without an id renamed among them.
  Case many{"two hundred renamed", {}, {}, {}, {"/m/none-new.md"}, {"/m/none.md"}, {}};
  std::vector<Task> before_tasks, after_tasks;
  for (int64_t id = 1; id <= 200; ++id) {
    const std::string old_path = "/m/" + std::to_string(id) + ".md", new_path = "/m/" + std::to_string(id) + "-new.md";
    before_tasks.push_back(task_at(old_path, id, "ready"));
    // Inserting at the front reverses the order of the later snapshot. The id-less task placed in
    // the middle can only be reported as removed and added.
    after_tasks.insert(after_tasks.begin(), task_at(new_path, id, id % 10 == 0 ? "done" : "ready"));
    many.relocated.emplace_back(old_path, new_path);
    if (id % 10 == 0) many.changed.push_back(new_path);
  }
  before_tasks.push_back(task_at("/m/none.md", 0, "ready"));
  after_tasks.insert(after_tasks.begin() + 100, task_at("/m/none-new.md", 0, "ready"));
  many.before = snapshot_of({{"m", before_tasks}});
  many.after = snapshot_of({{"m", after_tasks}});
  std::vector<Case> all(std::make_move_iterator(std::begin(cases)), std::make_move_iterator(std::end(cases)));
  all.push_back(std::move(many));
  all.insert(all.end(), std::make_move_iterator(one_byte.begin()), std::make_move_iterator(one_byte.end()));
  all.push_back(std::move(many_statuses));
  all.push_back(std::move(far_ids));
  all.push_back(std::move(crowded));
  // The compare returns views into the snapshots, so they are copied to strings while before and
  // after are still alive.
  const auto paths = [](const std::vector<std::string_view>& v) { return Paths(v.begin(), v.end()); };
  // Each case with the snapshots' keys made as discovery makes them, on
  // either side, and without: a project made otherwise has them made when
  // compared.
  const auto with_keys = [](Snapshot s) {
    for (Project& p : s.projects) p.change_keys = change_keys_of(p.tasks);
    return s;
  };
  for (Case& c : all) {
    // Bit 0 of made adds keys to the earlier snapshot and bit 1 to the later, covering all four
    // mixes.
    for (int made = 0; made < 4; ++made) {
      const Snapshot before = made & 1 ? with_keys(c.before) : c.before;
      const Snapshot after = made & 2 ? with_keys(c.after) : c.after;
      const std::string name = c.name + (made & 1 ? ", keys before" : "") + (made & 2 ? ", keys after" : "");
      const Task_Traces traces = task_traces(before);
      const Task_Changes changes = task_changes_compare(traces, after, c.skip);
      EXPECT_EQ(paths(changes.changed), c.changed) << name;
      EXPECT_EQ(paths(changes.added), c.added) << name;
      EXPECT_EQ(paths(changes.removed), c.removed) << name;
      std::vector<std::pair<std::string, std::string>> relocated;
      for (const auto& [from, to] : changes.relocated) relocated.emplace_back(from, to);
      EXPECT_EQ(relocated, c.relocated) << name;
    }
  }
}

// Task_Changes holds string views, so the fixture keeps their text. A deque is used because
// appending to it does not move strings already stored.
struct Moves_Fixture : App_Fixture {
  // The changes view their paths, which the fixture keeps.
  Task_Changes changes(size_t changed, size_t added, size_t removed) {
    Task_Changes c;
    const auto path = [&](const char* folder, size_t i) -> std::string_view {
      return kept.emplace_back(folder + std::to_string(i));
    };
    for (size_t i = 0; i < changed; ++i) c.changed.push_back(path("/c/", i));
    for (size_t i = 0; i < added; ++i) c.added.push_back(path("/a/", i));
    for (size_t i = 0; i < removed; ++i) c.removed.push_back(path("/r/", i));
    return c;
  }
  std::deque<std::string> kept;
};

TEST_F(Moves_Fixture, NothingBeforeTheFirstPaint) {
  // With paints at 0 no frame has been painted yet, so applying, arming and marking all leave the
  // moves empty.
  moves_apply_changes(state, changes(1, 1, 0), false);
  moves_arm(state);
  moves_mark_mover(state, "/c/0");
  EXPECT_FALSE(state.moves.armed);
  EXPECT_TRUE(state.moves.changed.empty());
  EXPECT_TRUE(state.moves.tint_next.empty());
}

TEST_F(Moves_Fixture, ChangesArmAndTintUnlessTheyAreOwnEdits) {
  // From here on one paint is faked so that the changes take effect.
  state.moves.paints = 1;
  moves_apply_changes(state, changes(5, 1, 1), false);
  EXPECT_TRUE(state.moves.armed);
  EXPECT_EQ(state.moves.changed.size(), 5u);
  // Changed and added paths are tinted and removed ones are not: 5 + 1 = 6.
  EXPECT_EQ(state.moves.tint_next.size(), 6u);  // changed and added
  EXPECT_TRUE(state.moves.tint_next.count(move_key("/a/0")));

  Moves_Fixture::state.moves = {};
  state.moves.paints = 1;
  // Passing true marks the changes as the app's own edits, which still arm the moves but tint
  // nothing.
  moves_apply_changes(state, changes(5, 1, 0), true);
  EXPECT_TRUE(state.moves.armed);
  EXPECT_EQ(state.moves.changed.size(), 5u);
  EXPECT_TRUE(state.moves.tint_next.empty());
}

TEST_F(Moves_Fixture, ThirteenChangesFadeTheWholeScene) {
  use({});
  state.view_mode = View_Mode::Board;
  state.moves.paints = 1;
  // Twelve changes in all still move rows one by one.
  moves_apply_changes(state, changes(4, 4, 4), false);
  EXPECT_TRUE(state.moves.armed);
  EXPECT_FALSE(state.scene_pending);

  state.moves = {};
  state.moves.paints = 1;
  // Thirteen changes instead request a scene fade from the current view mode and leave the moves
  // unarmed.
  moves_apply_changes(state, changes(4, 4, 5), false);
  EXPECT_FALSE(state.moves.armed);
  EXPECT_TRUE(state.scene_pending);
  EXPECT_EQ(state.scene_from, View_Mode::Board);
}

TEST_F(Moves_Fixture, RenamedTaskStartsFromItsOldPlace) {
  state.moves.paints = 1;
  // The old path was painted at the rect {1, 2, 3, 4}.
  state.moves.places[move_key("/a/1.md")] = {{1, 2, 3, 4}, 1};
  Task_Changes c;
  c.relocated.emplace_back("/a/1.md", "/a/1-new.md");
  c.relocated.emplace_back("/a/unpainted.md", "/a/other.md");
  // The second rename has no painted place, so no place is made for its new path.
  moves_apply_changes(state, c, false);
  ASSERT_TRUE(state.moves.places.count(move_key("/a/1-new.md")));
  EXPECT_EQ(state.moves.places[move_key("/a/1-new.md")].rect, (ui::Rect{1, 2, 3, 4}));
  EXPECT_TRUE(state.moves.places.count(move_key("/a/1.md")));
  EXPECT_FALSE(state.moves.places.count(move_key("/a/other.md")));
  EXPECT_TRUE(state.moves.armed);  // a rename alone still moves its row
}

// The snapshot the next reload finds.
Snapshot next_discovery;
// Installed as state.discover, so that snapshot_apply reads next_discovery instead of scanning
// files.
Snapshot discover_next(std::span<const Discovery_Root>, std::string_view, const Discovery_Reuse&) { return next_discovery; }

TEST_F(Moves_Fixture, ReloadArmsForChangesUnlessSkippedOrAnotherProjectIsShown) {
  use({project_from("a", {{1, "ready"}, {2, "ready"}})});
  state.discover = discover_next;
  state.moves.paints = 1;
  next_discovery = state.snapshot;
  next_discovery.projects[0].tasks[0].fields.status = "done";
  snapshot_apply(state);
  EXPECT_TRUE(state.moves.armed);
  EXPECT_EQ(state.moves.tint_next.size(), 1u);

  state.moves = {};
  state.moves.paints = 1;
  // skip_next swallows exactly one reload, changes and all, and clears itself.
  state.moves.skip_next = true;
  next_discovery.projects[0].tasks[1].fields.status = "done";
  snapshot_apply(state);
  EXPECT_FALSE(state.moves.armed);
  EXPECT_FALSE(state.moves.skip_next);

  // Changes made while hidden wait for the window, against the state before the first.
  state.moves.hidden = true;
  next_discovery.projects[0].tasks[0].fields.status = "ready";
  snapshot_apply(state);
  next_discovery.projects[0].tasks[0].fields.status = "in-progress";
  snapshot_apply(state);
  EXPECT_FALSE(state.moves.armed);
  EXPECT_TRUE(state.moves.held);
  // The first visible frame applies the held changes, arms the moves and drops the baseline.
  moves_visible_frame(state, true);
  EXPECT_FALSE(state.moves.held);
  EXPECT_TRUE(state.moves.armed);
  EXPECT_TRUE(state.moves.changed.count(move_key(next_discovery.projects[0].tasks[0].path)));
  EXPECT_TRUE(state.moves.baseline.empty());
}

// Rows of a list in the move scene, painted as the window paints a frame.
struct Scene_Rows {
  ui_test::Driver d;
  App_State state;
  std::vector<std::string> order;  // keys, top to bottom
  void frame(float step = 0.016f) {
    d.pass(
        [&](ui::Element* root) {
          ui::Element* scene = moves_build_begin(state, root);
          ui::Panel* list = ui::panel_make(scene, "list", false, ui::Spacing_Size::None, ui::Spacing_Size::None);
          for (const std::string& key : order) {
            ui::Box* row = ui::box_make(&list->element, key, {200, 40}, {}, nullptr, nullptr);
            moves_track(state, &row->element, key, false);
          }
        },
        step);
    d.paint();
  }
};

TEST(MoveAnimation, ARowThatOnlyChangesPlaceShiftsWithoutFlying) {
  Scene_Rows s;
  s.order = {"/w/a.md", "/w/b.md", "/w/c.md"};
  // Three painted frames record each row's place before the order changes.
  for (int i = 0; i < 3; ++i) s.frame();
  // "a" goes one row down; its status did not change.
  s.order = {"/w/b.md", "/w/a.md", "/w/c.md"};
  moves_arm(s.state);
  s.frame(0);
  const uint64_t a = move_key("/w/a.md"), c = move_key("/w/c.md");
  ASSERT_TRUE(s.state.moves.active.count(a));
  const Move& move = s.state.moves.active[a];
  EXPECT_FALSE(move.flying);
  EXPECT_FLOAT_EQ(move.seconds, move_shift_seconds);
  for (const Move_Tracked& row : s.state.moves.rows) {
    if (row.key != a) continue;
    // Moving down one 40-pixel row, "a" starts 40 pixels above where it now lies.
    EXPECT_EQ(move.from.t + 40, row.element->bounds.t);  // from its old place, one row up
  }
  EXPECT_FALSE(s.state.moves.active.count(c));  // a row that kept its place does not move
  // The same change made by an agent flies.
  for (int i = 0; i < 20; ++i) s.frame();
  s.order = {"/w/a.md", "/w/b.md", "/w/c.md"};
  // Marking the row as changed by a reload turns the same kind of move into a flight with its own
  // duration.
  s.state.moves.changed[a] = true;
  moves_arm(s.state);
  s.frame(0);
  ASSERT_TRUE(s.state.moves.active.count(a));
  EXPECT_TRUE(s.state.moves.active[a].flying);
  EXPECT_FLOAT_EQ(s.state.moves.active[a].seconds, move_fly_seconds);
}

TEST(MoveAnimation, HiddenWindowRecordsNoPlaceAndStartsNothing) {
  Scene_Rows s;
  s.order = {"/w/a.md", "/w/b.md"};
  s.state.moves.hidden = true;
  // While hidden, frames neither count as paints nor record places.
  for (int i = 0; i < 3; ++i) s.frame();
  EXPECT_TRUE(s.state.moves.places.empty());
  EXPECT_EQ(s.state.moves.paints, 0);
  s.state.moves.hidden = false;
  s.frame();
  ASSERT_EQ(s.state.moves.places.size(), 2u);
  s.state.moves.hidden = true;
  s.order = {"/w/b.md", "/w/a.md"};
  s.state.moves.armed = true;
  // Arming while hidden starts no move. The moves stay armed until a visible frame.
  s.frame(0);
  EXPECT_TRUE(s.state.moves.active.empty());
  EXPECT_TRUE(s.state.moves.armed);  // it waits for the window to show
}

TEST(MovesLerp, RoundsHalvesAwayFromZero) {
  struct Case {
    int64_t a, b;
    float t;
    int64_t want;
  };
  // Halves round away from zero: 0 to 3 at 0.5 is 1.5, giving 2, and 0 to -3 gives -2. 0 to 10 at
  // 0.25 is 2.5, giving 3.
  const Case cases[] = {{0, 10, 0.25f, 3}, {0, -10, 0.25f, -3}, {10, 20, 0, 10}, {10, 20, 1, 20},
                        {100, 0, 0.5f, 50}, {0, 3, 0.5f, 2},      {0, -3, 0.5f, -2}};
  for (const Case& c : cases) EXPECT_EQ(moves_lerp(c.a, c.b, c.t), c.want) << c.a << " " << c.b << " " << c.t;
}

// The hash values are fixed, since places, changed and tint sets are all keyed by move_key and
// must agree on each path.
TEST(MoveKey, FnvOfThePath) {
  EXPECT_EQ(move_key(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(move_key("a"), 0xaf63dc4c8601ec8cull);
}

}  // namespace
}  // namespace varnel
