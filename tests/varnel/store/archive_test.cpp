/*
 * Tests the archiving of closed tasks: which tasks are candidates by status and age, why a task is
 * held back, and how queued paths move files into an archive folder beside the tasks. The fixture
 * writes a project tree, discovers it and builds its connections. Each test queues full paths with
 * task_archive_queue and then calls task_archives_apply, which must empty the queue and leave a
 * status message naming the count or the first failure. Renames go through the swappable
 * archive_rename pointer, so tests can make a rename fail or race and then check that nothing was
 * lost. The date is pinned through date_clock_set to check the local calendar day.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "varnel/graph_fixture.h"
#include "varnel/store/archive.h"
#include "varnel/store/dates.h"
#include "varnel/store/fs.h"

namespace varnel {
namespace {

using varnel_test::task_md;
using varnel_test::Temp_Tree;

namespace fs = std::filesystem;

// Puts the finished date, and any extra members such as blocked_by, into the header passed to
// task_md; closed(1, "done", "2026-01-01") gives a header of "finished": "2026-01-01".
std::string closed(int id, const std::string& status, const std::string& finished,
                   const std::string& members = "", const std::string& body = "Body.\n") {
  std::string header = "\"finished\": \"" + finished + "\"";
  if (!members.empty()) header += ", " + members;
  return task_md(id, status, header, body);
}

TEST(ArchiveCandidate, AgeAndStatus) {
  struct Case {
    const char* status;
    const char* finished;
    const char* today;
    bool candidate;
  };
  // The cases fit a threshold of 31 days. 2026-01-01 to 2026-02-01 is 31 days and counts, while to
  // 2026-01-31 it does not. 2024-02-28 to 2024-03-29 is only 30 days because of the leap day.
  // Status must be exactly "done" or "canceled", and an empty, unparseable or impossible date, an
  // unparseable today or a finish after today all give false.
  const Case cases[] = {
      {"done", "2026-01-01", "2026-01-31", false},
      {"done", "2026-01-01", "2026-02-01", true},
      {"canceled", "2026-01-01", "2026-02-01", true},
      {"done", "2026-01-01T23:59:00Z", "2026-02-01", true},
      {"done", "2024-02-28", "2024-03-30", true},
      {"done", "2024-02-28", "2024-03-29", false},
      {"done", "", "2030-01-01", false},
      {"done", "soon", "2030-01-01", false},
      {"done", "2026-02-30", "2030-01-01", false},
      {"done", "2026-01-01", "today", false},
      {"ready", "2020-01-01", "2030-01-01", false},
      {"Done", "2020-01-01", "2030-01-01", false},
      {"done", "2026-03-01", "2026-02-01", false},
  };
  for (const Case& c : cases) {
    Task task;
    task.fields.status = c.status;
    task.fields.finished = c.finished;
    EXPECT_EQ(archive_candidate(task, c.today), c.candidate)
        << c.status << " " << c.finished << " " << c.today;
  }
}

// Serves as the clock's reader so each case sets the time itself; the unit is nanoseconds,
// matching the hour offset added below.
int64_t pinned_now = 0;
int64_t read_pinned_now() { return pinned_now; }

// The archive button asks with the cached today: a task closed on the first
// of January becomes movable when the local calendar reaches February.
TEST(ArchiveCandidates, TodayFromThePinnedClock) {
  Temp_Tree tree;
  tree.write("app/docs/tasks/0001-a.md", closed(1, "done", "2026-01-01"));
  Store_State state;
  state.discovery_roots = {{tree.root(), false}};
  state.snapshot = discover_roots(state.discovery_roots, "");
  connections_build(state.connections, state.snapshot, state.discovery_roots);

  // TZ is saved first so the process environment can be put back at the end, unset again if it was
  // unset.
  const char* tz = getenv("TZ");
  const std::string old_tz = tz ? tz : "";
  setenv("TZ", "EAST-10", 1);  // ten hours ahead of UTC
  date_clock_set({read_pinned_now, nullptr});
  struct Case { const char* utc_day; int64_t hour; size_t moving; };
  const Case cases[] = {
      {"2026-01-31", 12, 0},  // 22:00 on the 31st locally
      {"2026-01-31", 14, 1},  // already the 1st of February locally
      {"2026-02-01", 12, 1},
  };
  for (const Case& c : cases) {
    int64_t day = 0;
    date_parse(c.utc_day, &day);
    // Midnight of the UTC day plus the hour: 2026-01-31 at 14:00 UTC is 00:00 on February 1 in the
    // zone ten hours ahead, so the task finished on January 1 is then 31 days old.
    pinned_now = day + c.hour * 3600 * int64_t(1000000000);
    // Without the reset, today_cached would keep the day computed for the previous case.
    today_cache_reset();
    Archive_Candidates found = archive_candidates(state.connections, state.snapshot, 0, today_cached());
    EXPECT_EQ(found.moving.size(), c.moving) << c.utc_day << " " << c.hour << ":00 UTC, today " << today_cached();
  }
  // Puts back the default clock and drops the cached day so later tests do not see the pinned
  // date.
  date_clock_set({});
  today_cache_reset();
  if (tz) {
    setenv("TZ", old_tz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
}

// A project at "app" with old and recent closed tasks, goals and the open
// tasks that still need some of them.
class Archive : public ::testing::Test {
 protected:
  // old is 59 days before today and so old enough; recent is 9 days before it and not.
  static constexpr const char* old = "2026-01-01";
  static constexpr const char* recent = "2026-02-20";
  static constexpr const char* today = "2026-03-01";
  const std::string t = "app/docs/tasks/";

  // Roles: 0002 is waited on by open 0005, while open 0006 links to 0004 and to member 0032 of
  // goal 0030. Goal 0010 has only closed members, goal 0020 has open member 21 and goal 0040 has a
  // recently closed member. 0051 sits in a numbered folder with no goal file.
  void SetUp() override {
    tree.write(t + "0001-free.md", closed(1, "done", old));
    tree.write(t + "0002-waited.md", closed(2, "done", old));
    tree.write(t + "0003-recent.md", closed(3, "done", recent));
    tree.write(t + "0004-linked.md", closed(4, "canceled", old));
    tree.write(t + "0005-waiter.md", task_md(5, "ready", R"("blocked_by": [2])"));
    tree.write(t + "0006-linker.md",
               task_md(6, "ready", "", "[a](0004-linked.md) [b](0030-needed/0032-m.md)\n"));
    tree.write(t + "0010-goal.md", closed(10, "done", old));
    tree.write(t + "0010-goal/0011-m.md", closed(11, "done", old));
    tree.write(t + "0010-goal/0012-m.md", closed(12, "canceled", old));
    tree.write(t + "0020-open-goal.md", closed(20, "done", old));
    tree.write(t + "0020-open-goal/0021-m.md", task_md(21, "ready"));
    tree.write(t + "0030-needed.md", closed(30, "done", old));
    tree.write(t + "0030-needed/0031-m.md", closed(31, "done", old));
    tree.write(t + "0030-needed/0032-m.md", closed(32, "done", old));
    tree.write(t + "0040-young-goal.md", closed(40, "done", old));
    tree.write(t + "0040-young-goal/0041-m.md", closed(41, "done", recent));
    tree.write(t + "0050-notes/0051-loose.md", closed(51, "done", old));
    load();
  }

  // Reads the tree from disk again and rebuilds the connections; tests call it after a move to see
  // the archived list.
  void load() {
    state.discovery_roots = {{tree.root(), false}};
    state.snapshot = discover_roots(state.discovery_roots, "");
    connections_build(state.connections, state.snapshot, state.discovery_roots);
    state.selected_project = 0;
  }

  // An unknown name records a failure and returns index -1, so the test goes on and fails at the
  // use.
  Task_Ref ref(const std::string& file) const {
    const Project& p = state.snapshot.projects[0];
    for (size_t i = 0; i < p.tasks.size(); ++i)
      if (p.tasks[i].name == file) return {0, int64_t(i)};
    ADD_FAILURE() << "no task " << file;
    return {0, -1};
  }

  std::vector<std::string> names(const std::vector<int64_t>& indices) const {
    std::vector<std::string> out;
    for (int64_t i : indices) out.push_back(state.snapshot.projects[0].tasks[size_t(i)].name);
    return out;
  }

  bool exists(const std::string& relative) const { return fs::exists(tree.path(t + relative)); }

  // Queuing sets rebuild; applying must consume the whole queue whether moves succeed or fail.
  void apply(const std::vector<std::string>& files) {
    std::vector<std::string> paths;
    for (const std::string& f : files) paths.push_back(tree.path(t + f));
    task_archive_queue(state, paths);
    EXPECT_TRUE(state.rebuild);
    task_archives_apply(state);
    EXPECT_TRUE(state.archives.empty());
  }

  Temp_Tree tree;
  Store_State state;
};

TEST_F(Archive, CandidatesMoveOrStay) {
  Archive_Candidates c = archive_candidates(state.connections, state.snapshot, 0, today);
  // 0003, young goal 0040 and goal 0020 with its open member are in neither list; only tasks old
  // enough and not held back move.
  EXPECT_EQ(names(c.moving), (std::vector<std::string>{"0001-free.md", "0010-goal.md", "0051-loose.md"}));
  EXPECT_EQ(names(c.staying),
            (std::vector<std::string>{"0002-waited.md", "0030-needed.md", "0004-linked.md"}));
  // Open tasks are passed over by their change keys; from the records alone
  // the candidates are the same.
  ASSERT_TRUE(change_keys_follow(state.snapshot.projects[0]));
  state.snapshot.projects[0].change_keys = {};
  const Archive_Candidates records = archive_candidates(state.connections, state.snapshot, 0, today);
  EXPECT_EQ(records.moving, c.moving);
  EXPECT_EQ(records.staying, c.staying);
  // Any project index other than 0, the only project here, gives two empty lists.
  for (int64_t bad : {-1, 1, 99}) {
    Archive_Candidates none = archive_candidates(state.connections, state.snapshot, bad, today);
    EXPECT_TRUE(none.moving.empty() && none.staying.empty());
  }
}

TEST_F(Archive, BlockReasons) {
  struct Case { const char* file; const char* reason; };
  // An empty reason means nothing holds the task. 0003 gets one too although it is too young, so
  // the reason does not look at age.
  const Case cases[] = {
      {"0001-free.md", ""},
      {"0003-recent.md", ""},
      {"0002-waited.md", "5 waits on it"},
      {"0004-linked.md", "6 links to it"},
      {"0005-waiter.md", "it is still open"},
      {"0011-m.md", "it moves with its goal"},
      {"0020-open-goal.md", "its task 21 is still open"},
      {"0030-needed.md", "6 links to its task 32"},
      {"0051-loose.md", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(archive_block_reason(state.connections, state.snapshot, ref(c.file)), c.reason) << c.file;
  }
  // Both an index past the task list and a project index past the projects give the same reason.
  EXPECT_EQ(archive_block_reason(state.connections, state.snapshot, {0, 999}), "it is not in the task folder");
  EXPECT_EQ(archive_block_reason(state.connections, state.snapshot, {3, 0}), "it is not in the task folder");
}

TEST_F(Archive, OneTaskMovesAndTheArchiveFolderIsCreated) {
  ASSERT_FALSE(exists("archive"));
  const std::string text = tree.read(t + "0001-free.md");
  apply({"0001-free.md"});
  EXPECT_EQ(state.status_message, "Archived task 1");
  EXPECT_FALSE(exists("0001-free.md"));
  EXPECT_EQ(tree.read(t + "archive/0001-free.md"), text);
  load();
  ASSERT_EQ(state.snapshot.projects[0].archived.size(), 1u);
  EXPECT_EQ(state.snapshot.projects[0].archived[0].name, "0001-free.md");
}

TEST_F(Archive, AGoalMovesWithAllItsMembers) {
  apply({"0010-goal.md"});
  EXPECT_EQ(state.status_message, "Archived task 10");
  for (const char* gone : {"0010-goal.md", "0010-goal"}) EXPECT_FALSE(exists(gone)) << gone;
  for (const char* moved : {"archive/0010-goal.md", "archive/0010-goal/0011-m.md", "archive/0010-goal/0012-m.md"})
    EXPECT_TRUE(exists(moved)) << moved;
  load();
  EXPECT_EQ(state.snapshot.projects[0].archived.size(), 3u);
}

TEST_F(Archive, ATaskOfANumberedFolderWithoutGoalStaysVisible) {
  apply({"0050-notes/0051-loose.md"});
  EXPECT_EQ(state.status_message, "Archived task 51");
  EXPECT_FALSE(exists("0050-notes/0051-loose.md"));
  EXPECT_FALSE(exists("0050-notes/archive"));
  EXPECT_TRUE(exists("archive/0050-notes/0051-loose.md"));
  load();
  ASSERT_EQ(state.snapshot.projects[0].archived.size(), 1u);
  EXPECT_EQ(state.snapshot.projects[0].archived[0].name, "0051-loose.md");
  // A link written with the old path still finds it.
  EXPECT_EQ(state.connections.archived_by_path.at("app/docs/tasks/0050-notes/0051-loose.md"), (Task_Ref{0, 0}));
}

// An archive folder that is a symbolic link to a folder is read through by
// discovery, so archiving moves into it rather than failing on the link.
TEST_F(Archive, ALinkedArchiveFolderIsUsed) {
  std::string shelf = tree.folder("shelf");
  fs::create_symlink(shelf, tree.path(t + "archive"));
  apply({"0001-free.md", "0050-notes/0051-loose.md"});
  EXPECT_EQ(state.status_message, "Archived 2 tasks");
  EXPECT_TRUE(fs::is_symlink(tree.path(t + "archive")));
  EXPECT_TRUE(fs::exists(tree.path("shelf/0001-free.md")));
  EXPECT_TRUE(fs::exists(tree.path("shelf/0050-notes/0051-loose.md")));
  load();
  EXPECT_EQ(state.snapshot.projects[0].archived.size(), 2u);
  // A link to something that is no folder is still refused.
  fs::remove(tree.path(t + "archive"));
  // tree.write returns the written path, used here as the link's target.
  fs::create_symlink(tree.write("not-a-folder", "x\n"), tree.path(t + "archive"));
  apply({"0003-recent.md"});
  // Only the prefix is compared, since the rest is the system's error text.
  EXPECT_EQ(state.status_message.rfind("Could not archive 0003-recent.md: could not create archive/: ", 0), 0u)
      << state.status_message;
}

TEST_F(Archive, AnExistingTargetIsNeverReplaced) {
  tree.write(t + "archive/0001-free.md", "older archive\n");
  tree.write(t + "archive/0010-goal/keep.txt", "kept\n");
  // Both fail: 0001 at its file, and goal 0010 because archive/0010-goal already exists as a
  // folder. The message names only the first failure.
  apply({"0001-free.md", "0010-goal.md"});
  EXPECT_EQ(state.status_message, "Could not archive 0001-free.md: archive/0001-free.md already exists");
  EXPECT_EQ(tree.read(t + "archive/0001-free.md"), "older archive\n");
  EXPECT_EQ(tree.read(t + "archive/0010-goal/keep.txt"), "kept\n");
  for (const char* still : {"0001-free.md", "0010-goal.md", "0010-goal/0011-m.md", "0010-goal/0012-m.md"})
    EXPECT_TRUE(exists(still)) << still;
  EXPECT_FALSE(exists("archive/0010-goal.md"));
}

TEST_F(Archive, SomeMoveAndTheFirstFailureIsReported) {
  // The goal counts as one task in "Archived 2", with its members not counted; 0002 also fails,
  // because 0005 still waits on it, but only the first failure is named.
  apply({"0001-free.md", "0005-waiter.md", "0010-goal.md", "0002-waited.md"});
  EXPECT_EQ(state.status_message, "Archived 2; could not archive 0005-waiter.md: it is still open");
  EXPECT_TRUE(exists("archive/0001-free.md"));
  EXPECT_TRUE(exists("archive/0010-goal/0011-m.md"));
  EXPECT_TRUE(exists("0005-waiter.md"));
  EXPECT_TRUE(exists("0002-waited.md"));
}

TEST_F(Archive, FailuresOnly) {
  // The message names the task by its file name, without the folder it was given with.
  apply({"0002-waited.md", "0011-m.md"});
  EXPECT_EQ(state.status_message, "Could not archive 0002-waited.md: 5 waits on it");
  apply({"0010-goal/0011-m.md"});
  EXPECT_EQ(state.status_message, "Could not archive 0011-m.md: it moves with its goal");
  EXPECT_TRUE(exists("0002-waited.md"));
  EXPECT_TRUE(exists("0010-goal/0011-m.md"));
}

TEST_F(Archive, GoneTasks) {
  // Not a task of the graph at all.
  apply({"0099-unknown.md"});
  EXPECT_EQ(state.status_message, "Could not archive 0099-unknown.md: it is no longer in the task folder");
  // Deleted after the graph was built.
  fs::remove(tree.path(t + "0001-free.md"));
  apply({"0001-free.md"});
  EXPECT_EQ(state.status_message, "Could not archive 0001-free.md: it is no longer in the task folder");
  // A graph that is not built knows no task.
  connections_destroy(state.connections);
  apply({"0010-goal.md"});
  EXPECT_EQ(state.status_message, "Could not archive 0010-goal.md: it is no longer in the task folder");
  EXPECT_TRUE(exists("0010-goal.md"));
}

TEST_F(Archive, TheArchiveFolderCannotBeCreated) {
  tree.write(t + "archive", "a file in the way\n");
  apply({"0001-free.md"});
  EXPECT_EQ(state.status_message.rfind("Could not archive 0001-free.md: could not create archive/: ", 0), 0u)
      << state.status_message;
  EXPECT_TRUE(exists("0001-free.md"));
  EXPECT_EQ(tree.read(t + "archive"), "a file in the way\n");
}

// Renames that fail on purpose, to see the move undo itself.
int fail_folders(const char* from, const char* to) {
  // lstat does not follow links, so only a real folder is refused, with EACCES; files pass on to
  // the normal rename.
  struct stat st {};
  if (::lstat(from, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EACCES;
    return -1;
  }
  return rename_no_replace(from, to);
}

// Another writer puts a file at the target between the check and the move.
int race_target(const char* from, const char* to) {
  // Writing the target first makes rename_no_replace find it taken, as if another writer had got
  // there between the check and the move.
  FILE* f = std::fopen(to, "wb");
  if (f) {
    std::fputs("raced\n", f);
    std::fclose(f);
  }
  return rename_no_replace(from, to);
}

class Archive_Rename_Swap {
 public:
  // Restores the previous function on scope exit, so a failing assertion cannot leave later tests
  // with the test rename.
  explicit Archive_Rename_Swap(Archive_Rename replacement) : saved_(archive_rename) { archive_rename = replacement; }
  ~Archive_Rename_Swap() { archive_rename = saved_; }

 private:
  Archive_Rename saved_;
};

TEST_F(Archive, AFolderThatCannotMoveTakesTheTaskFileBack) {
  const std::string text = tree.read(t + "0010-goal.md");
  {
    // Inside this scope the goal's task file can move but its folder cannot, so the file has to be
    // moved back.
    Archive_Rename_Swap swap(fail_folders);
    apply({"0010-goal.md"});
  }
  EXPECT_EQ(state.status_message,
            "Could not archive 0010-goal.md: could not move its folder 0010-goal: " + error_text(EACCES));
  // The task file is back in place with its text unchanged, and nothing of the goal is left in the
  // archive.
  EXPECT_EQ(tree.read(t + "0010-goal.md"), text);
  EXPECT_TRUE(exists("0010-goal/0011-m.md"));
  EXPECT_TRUE(exists("0010-goal/0012-m.md"));
  EXPECT_FALSE(exists("archive/0010-goal.md"));
  EXPECT_FALSE(exists("archive/0010-goal"));
}

TEST_F(Archive, ATargetThatAppearsMeanwhileIsKept) {
  const std::string text = tree.read(t + "0001-free.md");
  {
    Archive_Rename_Swap swap(race_target);
    apply({"0001-free.md"});
  }
  EXPECT_EQ(state.status_message, "Could not archive 0001-free.md: archive/0001-free.md already exists");
  EXPECT_EQ(tree.read(t + "archive/0001-free.md"), "raced\n");
  EXPECT_EQ(tree.read(t + "0001-free.md"), text);
}

TEST(RenameNoReplace, FilesAndFolders) {
  Temp_Tree tree;
  tree.write("a.txt", "a\n");
  tree.write("b.txt", "b\n");
  tree.write("d1/x.txt", "x\n");
  tree.folder("d2");
  EXPECT_EQ(rename_no_replace(tree.path("a.txt").c_str(), tree.path("b.txt").c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(tree.read("b.txt"), "b\n");
  // A plain POSIX rename would replace the empty folder d2; this call refuses it with EEXIST, as
  // it does for an existing file.
  EXPECT_EQ(rename_no_replace(tree.path("d1").c_str(), tree.path("d2").c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(rename_no_replace(tree.path("a.txt").c_str(), tree.path("c.txt").c_str()), 0);
  EXPECT_EQ(tree.read("c.txt"), "a\n");
  EXPECT_EQ(rename_no_replace(tree.path("d1").c_str(), tree.path("d3").c_str()), 0);
  EXPECT_EQ(tree.read("d3/x.txt"), "x\n");
}

TEST(ArchiveQueue, QueueAndDestroy) {
  Store_State state;
  const std::vector<std::string> first = {"/a/0001.md", "/a/0002.md"};
  // Queuing appends across calls in order and sets rebuild; destroy empties the queue without
  // moving anything.
  task_archive_queue(state, first);
  task_archive_queue(state, std::vector<std::string>{"/a/0003.md"});
  EXPECT_EQ(state.archives, (std::vector<std::string>{"/a/0001.md", "/a/0002.md", "/a/0003.md"}));
  EXPECT_TRUE(state.rebuild);
  task_archives_destroy(state);
  EXPECT_TRUE(state.archives.empty());
}

}  // namespace
}  // namespace varnel
