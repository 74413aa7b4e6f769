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
      key = m.move_keys[0];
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
      EXPECT_EQ(m.move_keys[0], key) << c.name;
    }
    row_facts_take(m, &ctx, snapshot.projects[0], 0);
    EXPECT_EQ(m.facts[0].title, snapshot.projects[0].tasks[0].fields.title) << c.name;
    EXPECT_EQ(m.move_keys[0], key) << c.name;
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
