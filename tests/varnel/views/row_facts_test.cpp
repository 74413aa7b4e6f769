#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ui/context.h"
#include "varnel/task_list_fixture.h"
#include "varnel/views/list/row_facts.h"

namespace varnel {
namespace {

using varnel_test::project_from;

// The row facts the list, the board and the plan share are kept while the
// snapshot stands, across passes and view switches, and taken again as soon
// as what they rest on changes: each case changes one thing between two
// asks some passes apart and says whether task 0's facts were kept. A task
// a reload took over from the snapshot before (as its lineage says) keeps
// its line counts and move key; its facts are taken again.
TEST(RowFacts, KeptWhileTheSnapshotStandsAndRetakenWhenItChanges) {
  struct Case {
    const char* name;
    uint64_t serial;       // of the snapshot first asked about
    int64_t frames_later;  // passes between the two asks
    // Edits task 0's title in place, and gives the snapshot what a reload
    // would (a new serial and the lineage of it), or not.
    std::function<void(Snapshot&, Snapshot_Lineage&)> change;
    bool kept;
  };
  const auto retitle = [](Snapshot& s) { s.projects[0].tasks[0].fields.title = "A title long enough to wrap"; };
  const auto reload = [](Snapshot& s, Snapshot_Lineage& l, uint64_t from, std::vector<int64_t> taken,
                         std::vector<Task_Ref> origins) {
    s.serial = 8;
    l.from = from;
    l.to = 8;
    l.taken = std::move(taken);
    l.origins.assign(1, {});
    l.origins[0].tasks = std::move(origins);
  };
  const Case cases[] = {
      {"the same discovered snapshot, a switch later", 7, 30, [](Snapshot&, Snapshot_Lineage&) {}, true},
      {"a new serial for the same task array", 7, 30,
       [&](Snapshot& s, Snapshot_Lineage&) {
         retitle(s);
         s.serial = 8;
       },
       false},
      {"a reload that took the project over whole", 7, 30,
       [&](Snapshot& s, Snapshot_Lineage& l) { reload(s, l, 7, {0}, {}); }, true},
      {"a reload that took the task over into a project made anew", 7, 30,
       [&](Snapshot& s, Snapshot_Lineage& l) { reload(s, l, 7, {-1}, {{0, 0}, {-1, -1}}); }, true},
      {"a reload that read the task anew", 7, 30,
       [&](Snapshot& s, Snapshot_Lineage& l) {
         retitle(s);
         reload(s, l, 7, {-1}, {{-1, -1}, {0, 1}});
       },
       false},
      {"a reload from another snapshot than the one kept", 7, 30,
       [&](Snapshot& s, Snapshot_Lineage& l) {
         retitle(s);
         reload(s, l, 6, {0}, {});
       },
       false},
      {"a snapshot made otherwise, in the pass just after", 0, 1, [](Snapshot&, Snapshot_Lineage&) {}, true},
      {"a snapshot made otherwise, a switch later", 0, 30,
       [&](Snapshot& s, Snapshot_Lineage&) { retitle(s); }, false},
  };
  for (const Case& c : cases) {
    ui::Context ctx;
    Snapshot snapshot;
    Snapshot_Lineage lineage;
    snapshot.serial = c.serial;
    snapshot.projects.push_back(project_from("p", {{1, "ready", "First"}, {2}}));
    ctx.frame = 5;
    uint64_t key = 0;
    {
      Row_Facts_Memory& m = row_facts_memory(&ctx, snapshot, snapshot.projects[0], lineage);
      row_facts_take(m, &ctx, snapshot.projects[0], 0);
      EXPECT_EQ(m.facts[0].title, "First") << c.name;
      key = row_move_key(m, snapshot.projects[0], 0);
      row_facts_counts(m, Row_Memo_Set::List_Rows)[0][0] = {13, 200, 1};
    }
    c.change(snapshot, lineage);
    ctx.frame += c.frames_later;
    Row_Facts_Memory& m = row_facts_memory(&ctx, snapshot, snapshot.projects[0], lineage);
    EXPECT_EQ(m.known[0] != 0, c.kept) << c.name;
    const bool count_kept = !m.counts[size_t(Row_Memo_Set::List_Rows)].empty() &&
                            m.counts[size_t(Row_Memo_Set::List_Rows)][0][0].max_width == 200;
    EXPECT_EQ(count_kept, c.kept) << c.name;
    if (c.kept) {
      EXPECT_TRUE(m.keyed[0]) << c.name;
      EXPECT_EQ(m.move_keys[0], key) << c.name;
    }
    row_facts_take(m, &ctx, snapshot.projects[0], 0);
    EXPECT_EQ(m.facts[0].title, snapshot.projects[0].tasks[0].fields.title) << c.name;
    EXPECT_EQ(row_move_key(m, snapshot.projects[0], 0), key) << c.name;
  }
}

// A reload keeps the facts of the tasks it took over and asks again whether
// they wait only where a task of one of their blockers' ids changed: each
// case reloads a project and expects every task's facts to be those a
// fresh take gives.
TEST(RowFacts, KeptFactsAgreeWithAFreshTakeAfterAReload) {
  struct Spec {
    int64_t id;
    const char* status;
    std::vector<int64_t> blocked_by;
    int64_t from = -1;  // after the reload: the task's place before, or -1 read anew
    const char* branch = "";
    bool goal = false;  // a goal folder beside it, which may come or go with its file as it was
  };
  struct Case {
    const char* name;
    std::vector<Spec> before, after;
  };
  const Case cases[] = {
      {"a blocker closed", {{1, "ready", {2}}, {2, "ready", {}}}, {{1, "ready", {2}, 0}, {2, "done", {}}}},
      {"a blocker gone", {{1, "ready", {2}}, {2, "done", {}}}, {{1, "ready", {2}, 0}}},
      {"a blocker reopened", {{1, "ready", {2}}, {2, "done", {}}}, {{1, "ready", {2}, 0}, {2, "ready", {}}}},
      {"a blocker's id changed", {{1, "ready", {2}}, {2, "done", {}}}, {{1, "ready", {2}, 0}, {5, "done", {}}}},
      {"a task of the blocker's id comes first",
       {{1, "ready", {2}}, {2, "ready", {}}},
       {{2, "done", {}}, {1, "ready", {2}, 0}, {2, "ready", {}, 1}}},
      {"the tasks of the blocker's id change places",
       {{1, "ready", {2}}, {2, "ready", {}}, {2, "done", {}}},
       {{1, "ready", {2}, 0}, {2, "done", {}, 2}, {2, "ready", {}, 1}}},
      {"another task changed",
       {{1, "ready", {2}}, {2, "ready", {}}, {3, "ready", {}}},
       {{1, "ready", {2}, 0}, {2, "ready", {}, 1}, {3, "done", {}}}},
      {"a task whose branch gives the line",
       {{1, "ready", {2}, -1, "work"}, {2, "ready", {}}},
       {{1, "ready", {2}, 0, "work"}, {2, "done", {}}}},
      {"a task taken over became a goal",
       {{1, "ready", {}}, {2, "ready", {}}},
       {{1, "ready", {}, 0, "", true}, {2, "done", {}}}},
      {"a goal taken over is one no longer, and waits",
       {{1, "ready", {2}, -1, "", true}, {2, "ready", {}}},
       {{1, "ready", {2}, 0}, {3, "ready", {}}}},
  };
  auto project_of = [](const std::vector<Spec>& specs) {
    Project p;
    p.name = "p";
    p.path = "/w/p";
    for (const Spec& s : specs) {
      Task t = varnel_test::task_from({s.id, s.status});
      t.fields.blocked_by = s.blocked_by;
      t.fields.branch = s.branch;
      t.is_goal = s.goal;
      p.tasks.push_back(std::move(t));
    }
    // The ids side by side, as discovery keeps them.
    p.change_keys = change_keys_of(p.tasks);
    return p;
  };
  for (const Case& c : cases) {
    ui::Context ctx;
    ctx.frame = 5;
    Snapshot before;
    before.serial = 7;
    before.projects.push_back(project_of(c.before));
    {
      Row_Facts_Memory& m = row_facts_memory(&ctx, before, before.projects[0], {});
      for (size_t t = 0; t < c.before.size(); ++t) row_facts_take(m, &ctx, before.projects[0], t);
    }
    Snapshot after;
    after.serial = 8;
    after.projects.push_back(project_of(c.after));
    Snapshot_Lineage lineage{7, 8, {-1}, {}};
    lineage.origins.assign(1, {});
    for (const Spec& s : c.after) lineage.origins[0].tasks.push_back({s.from < 0 ? -1 : 0, s.from});
    ctx.frame += 1;
    const Project& project = after.projects[0];
    Row_Facts_Memory& m = row_facts_memory(&ctx, after, project, lineage);
    ui::Context fresh_ctx;
    for (size_t t = 0; t < c.after.size(); ++t) {
      row_facts_take(m, &ctx, project, t);
      const Row_Height_Facts& kept = m.facts[t];
      const Row_Height_Facts fresh = task_row_height_facts(&fresh_ctx, project, project.tasks[t]);
      EXPECT_EQ(kept.core, fresh.core) << c.name << ", task " << t;
      EXPECT_EQ(kept.area, fresh.area) << c.name << ", task " << t;
      EXPECT_EQ(kept.title, fresh.title) << c.name << ", task " << t;
      EXPECT_EQ(kept.title.data(), project.tasks[t].fields.title.data()) << c.name << ", task " << t;
      EXPECT_EQ(kept.title_hash, task_row_title_hash(fresh.title)) << c.name << ", task " << t;
    }
  }
}

// A first take from the change keys, which say what each task shows beside
// its title, gives the facts a take from the task records gives.
TEST(RowFacts, FactsFromTheChangeKeysAreTheRecordsFacts) {
  struct Case {
    const char* name;
    void (*make)(Task& t);
  };
  const Case cases[] = {
      {"nothing beside the title", [](Task&) {}},
      {"a load error", [](Task& t) { t.error = "bad header"; }},
      {"running", [](Task& t) { t.fields.running = "2026-01-01T10:00:00Z"; }},
      {"a branch", [](Task& t) { t.fields.branch = "work"; }},
      {"an area", [](Task& t) { t.fields.area = "ui"; }},
      {"a hardness", [](Task& t) { t.fields.hardness = "easy"; }},
      {"a goal", [](Task& t) { t.is_goal = true; }},
      {"an open blocker", [](Task& t) { t.fields.blocked_by = {2}; }},
      {"a closed blocker", [](Task& t) { t.fields.blocked_by = {3}; }},
      {"a blocker no task has", [](Task& t) { t.fields.blocked_by = {99}; }},
      {"a goal with an open blocker", [](Task& t) {
         t.is_goal = true;
         t.fields.blocked_by = {2};
       }},
      {"no title: the file's name", [](Task& t) { t.fields.title.clear(); }},
  };
  for (const Case& c : cases) {
    Project project = project_from("p", {{1}, {2}, {3, "done"}});
    c.make(project.tasks[0]);
    ui::Context records_ctx;
    const Row_Height_Facts want = task_row_height_facts(&records_ctx, project, project.tasks[0]);
    uint64_t marks = 0;
    for (int64_t id : project.tasks[0].fields.blocked_by) marks |= row_id_mark(id);
    project.change_keys = change_keys_of(project.tasks);
    ui::Context ctx;
    Snapshot snapshot;
    snapshot.projects.push_back(project);
    Row_Facts_Memory& m = row_facts_memory(&ctx, snapshot, snapshot.projects[0], {});
    row_facts_take(m, &ctx, snapshot.projects[0], 0);
    const Row_Height_Facts& got = m.facts[0];
    EXPECT_EQ(got.title, want.title) << c.name;
    EXPECT_EQ(got.title_hash, task_row_title_hash(want.title)) << c.name;
    EXPECT_EQ(got.core, want.core) << c.name;
    EXPECT_EQ(got.own, want.own) << c.name;
    EXPECT_EQ(got.waits, want.waits) << c.name;
    EXPECT_EQ(got.area, want.area) << c.name;
    EXPECT_EQ(got.hardness, want.hardness) << c.name;
    EXPECT_EQ(m.waits_on[0], marks) << c.name;
  }
}

// In a project large enough to be looked up by id, a blocker is the first
// task of its id, and an id no task has leaves its task waiting.
TEST(RowFacts, ABlockerIsTheFirstTaskOfItsIdInALargeProject) {
  struct Case {
    const char* name;
    const char* first;   // the status of the first task of id 5
    const char* second;  // and of the second
    int64_t blocker;
    bool waits;
  };
  const Case cases[] = {
      {"the first of two closed", "done", "ready", 5, false},
      {"the first of two open", "ready", "done", 5, true},
      {"an id no task has", "done", "done", 7777, true},
  };
  // The other tasks' ids close together, spread wide, or at both ends of
  // the range; read from the tasks or from the change keys.
  struct Numbering {
    const char* name;
    int64_t (*id)(int64_t i);
  };
  const Numbering numberings[] = {
      {"close together", [](int64_t i) { return 100 + i; }},
      {"spread wide", [](int64_t i) { return i * 1'000'000'007; }},
      {"at both ends", [](int64_t i) { return i % 2 ? INT64_MAX - i : INT64_MIN + i; }},
      {"below zero", [](int64_t i) { return -1 - i; }},
  };
  for (const Numbering& numbering : numberings)
    for (bool keyed : {false, true})
      for (const Case& c : cases) {
        std::vector<varnel_test::Task_Spec> specs;
        for (int64_t i = 0; i < 100; ++i) specs.push_back({i == 3 || i == 50 ? 5 : numbering.id(i), "ready"});
        Project project = project_from("p", specs);
        project.tasks[3].fields.status = c.first;
        project.tasks[50].fields.status = c.second;
        project.tasks[99].fields.blocked_by = {c.blocker};
        if (keyed) project.change_keys = change_keys_of(project.tasks);
        ui::Context ctx;
        EXPECT_EQ(task_row_height_facts(&ctx, project, project.tasks[99]).waits, c.waits)
            << c.name << ", ids " << numbering.name << (keyed ? ", keyed" : "");
      }
}

// Line counts are measured by a renderer: another one (a new window) finds
// none kept, while the facts, which no renderer measured, stay.
TEST(RowFacts, LineCountsGoWithTheirRenderer) {
  ui::Context ctx;
  Snapshot snapshot;
  snapshot.serial = 3;
  snapshot.projects.push_back(project_from("p", {{1}, {2}}));
  ctx.frame = 1;
  Row_Facts_Memory& m = row_facts_memory(&ctx, snapshot, snapshot.projects[0], {});
  row_facts_take(m, &ctx, snapshot.projects[0], 1);
  row_facts_counts(m, Row_Memo_Set::Board_Cards)[1][0] = {13, 180, 2};
  int other = 0;
  ctx.renderer = reinterpret_cast<renderer::Context*>(&other);  // only compared, never used
  ctx.frame = 2;
  row_facts_memory(&ctx, snapshot, snapshot.projects[0], {});
  EXPECT_TRUE(m.counts[size_t(Row_Memo_Set::Board_Cards)].empty());
  EXPECT_TRUE(m.known[1]);
}

// The archive line's count is kept while the snapshot, its graph and the day
// stand. Each case changes one of them after a first count of one task old
// enough to move, closing a second one in place, and says what is counted.
TEST(RowFacts, ArchiveCountFollowsTheSnapshotAndTheDay) {
  struct Case {
    const char* name;
    uint64_t serial;  // the snapshot's after the change; it starts at 4, or at 0 for 0
    const char* today;
    int64_t count;
  };
  const Case cases[] = {
      {"nothing new: the count kept", 4, "2025-06-01", 1},
      {"a new snapshot", 5, "2025-06-01", 2},
      {"another day", 4, "2025-06-02", 2},
      {"a snapshot made otherwise, counted in every pass", 0, "2025-06-01", 2},
  };
  for (const Case& c : cases) {
    ui::Context ctx;
    Connections links;
    Snapshot snapshot;
    snapshot.serial = c.serial == 0 ? 0 : 4;
    snapshot.projects.push_back(project_from(
        "p", {{1, "done", "", 0, "", "", "", "", "2025-01-02"}, {2, "ready", "", 0, "", "", "", "", "2025-01-03"}}));
    EXPECT_EQ(archive_moving_count(&ctx, links, snapshot, 0, "2025-06-01"), 1) << c.name;
    snapshot.projects[0].tasks[1].fields.status = "done";
    snapshot.serial = c.serial;
    EXPECT_EQ(archive_moving_count(&ctx, links, snapshot, 0, c.today), c.count) << c.name;
  }
}

}  // namespace
}  // namespace varnel
