/*
 * Tests the discovery that turns roots into a Snapshot of projects, each with its ordered open
 * tasks, archived tasks, status list, counts and change keys, and the reuse path that builds a new
 * snapshot from the one before. Each test lays out files with Temp_Tree, calls discover_roots, and
 * compares names, fields or whole snapshots flattened to text lines by snapshot_whole and
 * derived_whole. The reuse tests follow a fixed order: discover once, change the tree, then
 * discover with a Discovery_Reuse that names what changed and again from scratch, expecting the
 * two to agree except where a case is marked stale. File stamps, seen times and the coarse
 * realtime clock decide which files a reuse may keep, so helpers here read stamps with stat and
 * rewrite files while putting their modification time back.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "varnel/store/discovery.h"
#include "varnel/store/task_names.h"
#include "varnel/store/fs.h"
#include "varnel/store_fixture.h"

namespace varnel {
namespace {

using varnel_test::holds_without_privileges;
using varnel_test::task_text;
using varnel_test::Temp_Tree;

// How each case of the reuse tests starts its first project: its status
// list, a ready task and one that task blocks.
void alpha_start_write(const Temp_Tree& tree, const std::string& a) {
  // The list holds only proposed and ready, so neither task falls to an unlisted status; the title
  // "Bee" is what later cases swap for a text of equal length ("Bay") or of another length
  // ("Beech").
  tree.write(a + "tasks.json", R"({"statuses": ["proposed", "ready"]})");
  tree.write(a + "0001-a.md", task_text(R"("id": 1, "title": "A", "status": "ready")"));
  tree.write(a + "0002-b.md", task_text(R"("id": 2, "title": "Bee", "status": "proposed", "blocked_by": [1])"));
}

// Keeps the snapshot's order, so each comparison with a literal vector checks order as well as
// membership.
std::vector<std::string> project_names(const Snapshot& s) {
  std::vector<std::string> names;
  for (const Project& p : s.projects) names.push_back(p.name);
  return names;
}

// Used for both open and archived lists; it gives file names only, so two tasks with one name in
// different folders look alike here.
std::vector<std::string> task_names(const std::vector<Task>& tasks) {
  std::vector<std::string> names;
  for (const Task& t : tasks) names.push_back(t.name);
  return names;
}

// Searches open tasks only, never p.archived, and returns a pointer into p.tasks that lives as
// long as the project; nullptr is how the tests assert that a file was not taken as a task.
const Task* find_task(const Project& p, const std::string& name) {
  for (const Task& t : p.tasks)
    if (t.name == name) return &t;
  return nullptr;
}

// "A" sorts before "a" because uppercase letters have lower byte values; ".git" is skipped, and
// loose.md at the root makes no project because this root is a folder of projects.
TEST(Discovery, FolderOfProjectsSortsByteWiseAndSkipsDotFolders) {
  Temp_Tree tree;
  for (const char* name : {"b", "A", ".git", "a"}) tree.folder(name);
  tree.write("loose.md", task_text(""));
  // The flag false treats the root as a folder of projects; tests below pass true for a root that
  // is itself one project, named after its folder.
  Discovery_Root root{tree.root(), false};
  // A pointer and a count form a span of one root; the empty tasks folder argument yields the
  // docs/tasks default that the snapshot reports below.
  Snapshot s = discover_roots({&root, 1}, "");
  EXPECT_EQ(project_names(s), (std::vector<std::string>{"A", "a", "b"}));
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.root, tree.root());
  EXPECT_EQ(s.tasks_folder, "docs/tasks");
  // Each discovery is told apart from every other, even of the same tree.
  EXPECT_NE(s.serial, 0u);
  // Two discoveries of an unchanged tree still differ in serial, so the serial alone tells whether
  // a snapshot was replaced.
  EXPECT_NE(discover_roots({&root, 1}, "").serial, s.serial);
  for (const Project& p : s.projects) {
    EXPECT_TRUE(p.tasks.empty());
    EXPECT_EQ(p.error, "");
  }
}

TEST(Discovery, RootWithItsOwnTasksFolderComesFirst) {
  Temp_Tree tree;
  // Writing docs/tasks in the root makes the root a project of its own; the test then expects no
  // project named docs, only docs2 and zed beside it.
  tree.write("docs/tasks/0001-root.md", task_text(R"("title": "Root task")"));
  tree.folder("zed");
  tree.folder("docs2");
  Discovery_Root root{tree.root(), false};
  Snapshot s = discover_roots({&root, 1}, "");
  // The root's project is named after the last part of its path and leads the list even where that
  // name would sort after the others.
  std::string own = std::string(path_last(tree.root()));
  EXPECT_EQ(project_names(s), (std::vector<std::string>{own, "docs2", "zed"}));
  ASSERT_EQ(s.projects[0].tasks.size(), 1u);
  EXPECT_EQ(s.projects[0].path, tree.root());

  // Without docs/tasks in the root, a subfolder named docs is a project.
  Temp_Tree plain;
  // docs/other holds no tasks folder, so docs is an ordinary subfolder here and becomes a project
  // like any other.
  plain.folder("docs/other");
  Discovery_Root plain_root{plain.root(), false};
  EXPECT_EQ(project_names(discover_roots({&plain_root, 1}, "")), (std::vector<std::string>{"docs"}));
}

TEST(Discovery, DuplicateNamesAndPaths) {
  Temp_Tree tree;
  tree.folder("one/app");
  tree.folder("two/app");
  tree.folder("x/two/app");
  // The first three roots each find a project named app; the last two reach one/app again and add
  // nothing.
  std::vector<Discovery_Root> roots = {
      {tree.path("one"), false},
      {tree.path("two"), false},
      {tree.path("x/two"), false},
      {tree.path("one/app"), true},      // reached again: dropped
      {tree.path("one/./app/"), true},  // the same folder spelled differently
  };
  Snapshot s = discover_roots(roots, "");
  // A repeated name takes its parent folder's name in parentheses, and a repeat of that adds a
  // count: the third app's parent is also named two, so it becomes "app (two 2)".
  EXPECT_EQ(project_names(s), (std::vector<std::string>{"app", "app (two)", "app (two 2)"}));
  // The first root that reaches a folder keeps it, so one/app stays under the path found through
  // the folder-of-projects root, not the later direct roots.
  EXPECT_EQ(s.projects[0].path, tree.path("one/app"));
}

// A project reached again through a symbolic link is the same folder: its
// tasks are listed once, under the first path found.
TEST(Discovery, AProjectReachedThroughALinkIsListedOnce) {
  Temp_Tree tree;
  tree.write("src/app/docs/tasks/0001-a.md", task_text("\"id\": 1"));
  tree.write("src/lib/docs/tasks/0002-b.md", task_text("\"id\": 2"));
  tree.folder("links");
  std::filesystem::create_symlink(tree.path("src/app"), tree.path("links/app"));
  std::filesystem::create_symlink(tree.path("src"), tree.path("src-link"));
  std::vector<Discovery_Root> roots = {
      {tree.path("src"), false},
      {tree.path("links/app"), true},  // the link to a project found above
      {tree.path("src-link"), false},  // a link to the whole folder of projects
  };
  // Through src-link, app and lib are reached a second time and dropped, so only two projects
  // remain.
  Snapshot s = discover_roots(roots, "");
  EXPECT_EQ(project_names(s), (std::vector<std::string>{"app", "lib"}));
  ASSERT_EQ(s.projects.size(), 2u);
  EXPECT_EQ(s.projects[0].path, tree.path("src/app"));
  EXPECT_EQ(task_names(s.projects[0].tasks), (std::vector<std::string>{"0001-a.md"}));
  // Reached first through the link, the project keeps the link's path.
  Snapshot linked_first = discover_roots(std::vector<Discovery_Root>{roots[1], roots[0]}, "");
  EXPECT_EQ(project_names(linked_first), (std::vector<std::string>{"app", "lib"}));
  EXPECT_EQ(linked_first.projects[0].path, tree.path("links/app"));
}

// Errors from every root are gathered in root order, one per line with no newline after the last,
// and discovery goes on past each failure.
TEST(Discovery, RootErrorsAreCollected) {
  Temp_Tree tree;
  tree.write("file.txt", "x");
  std::vector<Discovery_Root> roots = {
      {tree.path("missing"), true},
      {tree.path("file.txt"), true},
      {tree.path("gone"), false},
  };
  Snapshot s = discover_roots(roots, "");
  EXPECT_TRUE(s.projects.empty());
  // A root marked as a project gives "it is not a folder" whether it is missing or a plain file,
  // while a missing folder-of-projects root carries the system's error text.
  EXPECT_EQ(s.error, "Could not inspect " + tree.path("missing") + ": it is not a folder.\n" +
                         "Could not inspect " + tree.path("file.txt") + ": it is not a folder.\n" +
                         "Could not inspect " + tree.path("gone") + ": No such file or directory");
  // With no roots at all, the snapshot has no root path.
  EXPECT_EQ(discover_roots({}, "").root, "");
}

TEST(Discovery, ProjectRootIsNamedAfterItsFolder) {
  Temp_Tree tree;
  tree.write("proj/work/items/0001-a.md", task_text(""));
  Discovery_Root root{tree.path("proj"), true};
  // The second argument replaces docs/tasks as the folder under each project where task files are
  // looked for, and the snapshot reports it back.
  Snapshot s = discover_roots({&root, 1}, "work/items");
  ASSERT_EQ(s.projects.size(), 1u);
  EXPECT_EQ(s.projects[0].name, "proj");
  EXPECT_EQ(s.tasks_folder, "work/items");
  ASSERT_EQ(s.projects[0].tasks.size(), 1u);
  EXPECT_EQ(s.projects[0].tasks[0].path, tree.path("proj/work/items/0001-a.md"));
}

TEST(Discovery, TaskFolderContents) {
  Temp_Tree tree;
  std::string t = "p/docs/tasks/";
  // 0012-goal.md with the folder 0012-goal beside it makes a goal: the folder's direct .md files
  // become its steps, while 0016-no.md, one level deeper, is never read.
  tree.write(t + "0012-goal.md", task_text(R"("id": 12, "title": "Goal")"));
  tree.write(t + "0012-goal/0013-step.md", task_text(R"("id": 13)"));
  tree.write(t + "0012-goal/deeper/0016-no.md", task_text(R"("id": 16)"));
  // notes/0014-x.md is expected to be skipped, yet 0020-orphan/0021-member.md, whose folder also
  // has no task file beside it, is kept as a task with no goal.
  tree.write(t + "notes/0014-x.md", task_text(R"("id": 14)"));
  tree.write(t + "0020-orphan/0021-member.md", task_text(R"("id": 21)"));
  // Other .md files at the top become tasks even without frontmatter, carrying an error instead;
  // TASK.MD, with its extension in capitals, is not taken at all.
  tree.write(t + "README.md", "# Notes for agents\n");
  tree.write(t + "TASK.MD", task_text(""));
  // Frontmatter fenced with CRLF line ends still parses, as the id 30 checked below shows.
  tree.write(t + "crlf.md", "---\r\n{\"id\": 30}\r\n---\r\nbody\r\n");
  // The three bytes ahead of the fence keep the file from opening with ---, so it gets the
  // no-frontmatter error below.
  tree.write(t + "bom.md", "\xEF\xBB\xBF---\n{\"id\": 31}\n---\n");
  tree.write(t + "bad.md", "---\n{id: }\n---\n");
  // The archive follows the same rules as the top: 0001-old.md and the member of 0002-goal are
  // archived, but notes/0004-x.md is not.
  tree.write(t + "archive/0001-old.md", task_text(R"("id": 1, "status": "done")", "Long body\n"));
  tree.write(t + "archive/0002-goal/0003-member.md", task_text(R"("id": 3, "status": "done")"));
  tree.write(t + "archive/notes/0004-x.md", task_text(R"("id": 4)"));
  // A folder link and a file link inside the tasks folder are both passed over: the seven tasks
  // counted below include neither link.md nor a second copy of 0013-step.md.
  std::filesystem::create_symlink(tree.path(t + "0012-goal"), tree.path(t + "0015-linked"));
  std::filesystem::create_symlink(tree.path(t + "crlf.md"), tree.path(t + "link.md"));
  Discovery_Root root{tree.path("p"), true};
  Snapshot s = discover_roots({&root, 1}, "");
  ASSERT_EQ(s.projects.size(), 1u);
  const Project& p = s.projects[0];

  const Task* goal = find_task(p, "0012-goal.md");
  ASSERT_NE(goal, nullptr);
  EXPECT_TRUE(goal->is_goal);
  // The goal itself has goal 0; its step gets 12, which is both the goal's id and the number its
  // file and folder names start with.
  EXPECT_EQ(goal->goal, 0);
  const Task* step = find_task(p, "0013-step.md");
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->goal, 12);
  EXPECT_FALSE(step->is_goal);
  const Task* member = find_task(p, "0021-member.md");
  ASSERT_NE(member, nullptr);
  // No 0020-orphan.md exists, so the member belongs to no goal.
  EXPECT_EQ(member->goal, 0);
  EXPECT_EQ(find_task(p, "0014-x.md"), nullptr);
  EXPECT_EQ(find_task(p, "0016-no.md"), nullptr);
  EXPECT_EQ(find_task(p, "TASK.MD"), nullptr);
  EXPECT_EQ(find_task(p, "link.md"), nullptr);
  // Seven tasks: the goal, its step, the orphan's member, README.md, crlf.md, bom.md and bad.md.
  EXPECT_EQ(p.tasks.size(), 7u);

  EXPECT_EQ(find_task(p, "README.md")->error, "The file has no --- frontmatter.");
  EXPECT_EQ(find_task(p, "bom.md")->error, "The file has no --- frontmatter.");
  // The kind of parse error appears in parentheses.
  EXPECT_EQ(find_task(p, "bad.md")->error, "The frontmatter is not valid JSON (Unexpected_Token).");
  EXPECT_EQ(find_task(p, "crlf.md")->error, "");
  EXPECT_EQ(find_task(p, "crlf.md")->fields.id, 30);

  EXPECT_EQ(task_names(p.archived), (std::vector<std::string>{"0001-old.md", "0003-member.md"}));
  // The test expects an archived task's text to stop where its body starts, dropping "Long body",
  // with body equal to the length of that text.
  EXPECT_EQ(p.archived[0].text, task_text(R"("id": 1, "status": "done")", ""));
  EXPECT_EQ(p.archived[0].body, int64_t(p.archived[0].text.size()));
  EXPECT_EQ(p.archived[1].goal, 0);
}

TEST(Discovery, OrdersTasksByStatusList) {
  Temp_Tree tree;
  std::string t = "p/docs/tasks/";
  // The status list is read as JSON5: a comment, unquoted keys, single quotes and trailing commas
  // all pass, and next_id beside the list does not disturb it.
  tree.write(t + "tasks.json", "{\n  // JSON5 is fine here\n  next_id: 9,\n  statuses: ['backlog', 'active', 'done',],\n}\n");
  tree.write(t + "1.md", task_text(R"("id": 1, "status": "done")"));
  tree.write(t + "2.md", task_text(R"("id": 2, "status": "weird")"));
  tree.write(t + "3.md", task_text(R"("id": 3, "status": "active", "order": 2)"));
  tree.write(t + "4.md", task_text(R"("id": 4, "status": "active", "order": 1)"));
  tree.write(t + "5.md", task_text(R"("id": 5, "status": "backlog")"));
  tree.write(t + "6.md", task_text(R"("id": 6, "status": "canceled")"));
  tree.write(t + "7a.md", task_text(R"("id": 7, "status": "backlog")"));
  tree.write(t + "7.md", task_text(R"("id": 7, "status": "backlog")"));
  tree.write(t + "8.md", task_text(R"("id": 8, "status": "other")"));
  Discovery_Root root{tree.path("p"), true};
  Snapshot s = discover_roots({&root, 1}, "");
  const Project& p = s.projects[0];
  EXPECT_EQ(p.statuses, (std::vector<std::string>{"backlog", "active", "done"}));
  // Listed open statuses come first in list order, by order field inside each; unlisted open ones
  // (2.md, 8.md, by id) follow; then listed closed done, then unlisted closed canceled. 7.md and
  // 7a.md tie on status and id, and the name breaks the tie.
  EXPECT_EQ(task_names(p.tasks), (std::vector<std::string>{"5.md", "7.md", "7a.md", "4.md", "3.md", "2.md",
                                                          "8.md", "1.md", "6.md"}));
  // The walks over the tasks take the open lead from here, not from the records.
  EXPECT_EQ(p.counts, (Project_Counts{true, 7, false}));
  // Change detection's keys follow the tasks in their sorted order.
  const Change_Keys& keys = p.change_keys;
  // Keys are built with the discovery and hold one entry per open task, index for index; each key
  // stores its status as an index into keys.statuses.
  ASSERT_TRUE(keys.made);
  ASSERT_EQ(keys.keys.size(), p.tasks.size());
  for (size_t k = 0; k < p.tasks.size(); ++k) {
    EXPECT_EQ(keys.path(k), p.tasks[k].path) << k;
    EXPECT_EQ(keys.keys[k].id, p.tasks[k].fields.id) << k;
    EXPECT_EQ(keys.statuses[keys.keys[k].status], p.tasks[k].fields.status) << k;
    EXPECT_EQ(keys.keys[k].path_hash, change_path_hash(p.tasks[k].path)) << k;
    EXPECT_EQ(keys.keys[k].title_hash, title_hash_of(task_display_title(p.tasks[k]))) << k;
    EXPECT_EQ(keys.keys[k].shows, task_shows(p.tasks[k])) << k;
  }
}

TEST(Discovery, EachUnlistedStatusFormsOneRun) {
  // Files as {name, status, order}; the expected order by name. Unlisted
  // statuses tie on their place, so without gathering, order and id alone
  // would split a status into two runs and the list would head it twice.
  struct File {
    const char* name;
    const char* status;
    int order;
  };
  struct Case {
    const char* what;
    const char* tasks_json;
    std::vector<File> files;
    std::vector<std::string> expected;
  } cases[] = {
      {"an unlisted status between tasks without one",
       nullptr,
       {{"1.md", "", 1}, {"2.md", "", 2}, {"3.md", "wontfix", 3}, {"4.md", "", 4}, {"5.md", "ready", 9}},
       {"5.md", "1.md", "2.md", "4.md", "3.md"}},
      {"three unlisted statuses interleaved by order",
       R"({"statuses": ["backlog", "done"]})",
       {{"1.md", "b", 1}, {"2.md", "a", 2}, {"3.md", "b", 3}, {"4.md", "c", 4}, {"5.md", "a", 5}, {"6.md", "backlog", 6}},
       {"6.md", "1.md", "3.md", "2.md", "5.md", "4.md"}},
      {"closed statuses outside the list stay behind the open ones",
       R"({"statuses": ["backlog"]})",
       {{"1.md", "done", 1}, {"2.md", "x", 2}, {"3.md", "canceled", 3}, {"4.md", "done", 4}, {"5.md", "x", 5}},
       {"2.md", "5.md", "1.md", "4.md", "3.md"}},
  };
  // Each case gets a fresh tree; ids are given 1, 2, 3 in the order the files are listed, and
  // orders rise in that order too.
  for (const Case& c : cases) {
    Temp_Tree tree;
    std::string t = "p/docs/tasks/";
    // Without tasks.json the default list applies; in the first case only ready is listed among
    // the statuses used, so 5.md leads though its order is 9.
    if (c.tasks_json) tree.write(t + "tasks.json", c.tasks_json);
    int id = 0;
    for (const File& f : c.files)
      tree.write(t + f.name, task_text("\"id\": " + std::to_string(++id) + ", \"status\": \"" + f.status +
                                       "\", \"order\": " + std::to_string(f.order)));
    Discovery_Root root{tree.path("p"), true};
    Snapshot s = discover_roots({&root, 1}, "");
    // In the second case b first sorts at order 1 and a at 2, giving runs b (1, 3), a (2, 5), then
    // c; in the third, x's open run goes ahead of done (1, 4) and canceled (3), although 1.md has
    // the lowest order.
    EXPECT_EQ(task_names(s.projects[0].tasks), c.expected) << c.what;
  }
}

TEST(Discovery, UnlistedRunsFollowTheFirstPlaceOfEachStatus) {
  // Many unlisted statuses, open and closed, their tasks interleaved by
  // order with ties broken by id and name, against the gathering done one
  // status at a time: each status's run stands where its first task sorts,
  // and its tasks keep their order within it.
  // It moves pointers, not tasks: it is quadratic by design.
  const auto one_at_a_time = [](const std::vector<Task>& all, std::span<const std::string> statuses) {
    std::vector<const Task*> tasks;
    for (const Task& t : all) tasks.push_back(&t);
    std::stable_sort(tasks.begin(), tasks.end(),
                     [&](const Task* a, const Task* b) { return task_order_less(*a, *b, statuses); });
    const auto unlisted = [&](const Task* task) {
      const Task& t = *task;
      // An empty list means the default statuses serve as the list, as in the fallback test
      // further on.
      if (statuses.empty())
        return std::find(std::begin(default_statuses), std::end(default_statuses), t.fields.status) ==
               std::end(default_statuses);
      return std::find(statuses.begin(), statuses.end(), t.fields.status) == statuses.end();
    };
    // Walking from the front, the first task of each unlisted status pulls its later tasks up
    // behind it; when run reaches them they are already in place, so each status ends as one run
    // at its first place.
    for (size_t run = 0; run < tasks.size(); ++run) {
      if (!unlisted(tasks[run])) continue;
      const std::string& status = tasks[run]->fields.status;
      const bool closed = status_closed(status);
      // The stretch ends at a listed task or where open turns to closed, so no task is moved
      // across either boundary.
      size_t end = run + 1;
      while (end < tasks.size() && unlisted(tasks[end]) && status_closed(tasks[end]->fields.status) == closed) ++end;
      // stable_partition keeps the relative order of both halves, so tasks keep their sorted order
      // within a status and the others keep theirs.
      std::stable_partition(tasks.begin() + int64_t(run) + 1, tasks.begin() + int64_t(end),
                            [&](const Task* t) { return t->fields.status == status; });
    }
    std::vector<std::string> names;
    for (const Task* t : tasks) names.push_back(t->name);
    return names;
  };
  const std::vector<std::string> listed{"backlog", "ready", "done"};
  // Both the default list and an explicit one are tried, each with 1, 7 and 300 unlisted statuses:
  // one status, a few long runs, or many short ones.
  for (const std::vector<std::string>& statuses : {std::vector<std::string>{}, listed})
    for (int kinds : {1, 7, 300}) {
      std::vector<Task> tasks;
      uint32_t seed = 12345u + uint32_t(kinds);
      // A fixed linear congruential generator seeded per kinds, so every run sees the same tasks;
      // the comma operator first updates seed, then yields its bits from 8 up, modulo 1000.
      const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; };
      for (int i = 0; i < 2000; ++i) {
        Task& t = tasks.emplace_back();
        // Picks 0 to 3 give named statuses and 4 to 9 an unlisted one, so about six tasks in ten
        // are unlisted.
        const uint32_t pick = next() % 10;
        t.fields.status = pick == 0   ? "ready"
                          : pick == 1 ? "done"
                          : pick == 2 ? "canceled"
                          : pick == 3 ? "backlog"
                                      : "s" + std::to_string(next() % uint32_t(kinds));
        // Orders below 50 and ids below 100 among 2000 tasks force many ties, leaving the unique
        // name as the last tiebreak.
        t.fields.order = next() % 50;
        t.fields.id = next() % 100;
        t.name = std::to_string(i) + ".md";
      }
      const std::vector<std::string> expected = one_at_a_time(tasks, statuses);
      // task_order_sort sorts in place and must give exactly what the quadratic reference gives.
      task_order_sort(tasks, statuses);
      EXPECT_EQ(task_names(tasks), expected) << kinds << " unlisted statuses, list of " << statuses.size();
    }
}

TEST(Discovery, StatusListFallsBackToTheDefaults) {
  // A tasks.json longer than a task file may be is not read.
  const std::string huge = "{\"statuses\": [\"custom\"]}" + std::string(size_t(task_read_bound), ' ');
  struct Case {
    const char* tasks_json;
  } cases[] = {{"{\"statuses\": []}"}, {"{statuses: [1]}"}, {"not json"}, {nullptr}, {huge.c_str()}};
  // An empty list, a list holding a number, text that is not JSON, no file and an oversized file
  // must each end in an empty statuses vector.
  for (const Case& c : cases) {
    Temp_Tree tree;
    std::string t = "p/docs/tasks/";
    if (c.tasks_json) tree.write(t + "tasks.json", c.tasks_json);
    tree.write(t + "1.md", task_text(R"("id": 1, "status": "done")"));
    tree.write(t + "2.md", task_text(R"("id": 2, "status": "in-progress")"));
    tree.write(t + "3.md", task_text(R"("id": 3, "status": "proposed")"));
    tree.write(t + "4.md", task_text(R"("id": 4, "status": "custom")"));
    Discovery_Root root{tree.path("p"), true};
    Snapshot s = discover_roots({&root, 1}, "");
    const Project& p = s.projects[0];
    EXPECT_TRUE(p.statuses.empty()) << (c.tasks_json ? std::string(c.tasks_json).substr(0, 40) : "none");
    // With the defaults, proposed precedes in-progress, the unlisted open custom follows them, and
    // done comes last.
    EXPECT_EQ(task_names(p.tasks), (std::vector<std::string>{"3.md", "2.md", "4.md", "1.md"}));
  }
}

TEST(Discovery, UnreadableFilesBecomeTasksWithTheirError) {
  Temp_Tree tree;
  // Folders get 0755 and the readable file 0644, so only the two files set to mode 0 fail to open.
  chmod(tree.root().c_str(), 0755);
  tree.write("p/docs/tasks/0001-fine.md", task_text(""));
  std::string file = tree.write("p/docs/tasks/0002-secret.md", task_text(""));
  std::string archived = tree.write("p/docs/tasks/archive/0003-old.md", task_text(""));
  for (const char* folder : {"p", "p/docs", "p/docs/tasks", "p/docs/tasks/archive"}) chmod(tree.path(folder).c_str(), 0755);
  chmod(tree.path("p/docs/tasks/0001-fine.md").c_str(), 0644);
  chmod(file.c_str(), 0);
  chmod(archived.c_str(), 0);
  Discovery_Root root{tree.path("p"), true};
  // Mode 0 refuses reading only to an unprivileged process, so the check runs inside
  // holds_without_privileges.
  EXPECT_TRUE(holds_without_privileges([&] {
    Snapshot s = discover_roots({&root, 1}, "");
    if (s.projects.size() != 1 || s.projects[0].tasks.size() != 2 || s.projects[0].archived.size() != 1) return false;
    // The unreadable file still sorts second and keeps id 2, which can only come from its name
    // 0002 since its text stays empty; it is listed with its error, not dropped.
    const Task& secret = s.projects[0].tasks[1];
    // The archived file fails the same way and still gets id 3 from its name.
    const Task& old = s.projects[0].archived[0];
    return s.projects[0].tasks[0].error.empty() && secret.fields.id == 2 &&
           secret.error == "Could not read the file: Permission denied" && secret.text.empty() &&
           old.error == secret.error && old.fields.id == 3;
  }));
}

// Large enough that the files are read on several threads: every task
// still holds its own file, and projects and tasks come in the order of a
// one-by-one read (projects by name, then the next root; tasks by number).
TEST(Discovery, ManyFilesKeepTheirOrderAndTheirOwners) {
  Temp_Tree tree;
  // Every task is ready, so the order falls to ids alone.
  auto id_text = [](int id) { return task_text(R"("id": )" + std::to_string(id) + R"(, "status": "ready")"); };
  // File names run against the numbers, so listing order is no help.
  auto lay_out = [&](const std::string& tasks) {
    // 150 top tasks with ids 1 to 150 named n999 down to n850, a goal 200.md whose folder holds 80
    // steps with ids 201 to 280 named g799 down to g720, and 70 archived tasks with ids 301 to
    // 370.
    for (int id = 1; id <= 150; ++id) tree.write(tasks + "/n" + std::to_string(1000 - id) + ".md", id_text(id));
    tree.write(tasks + "/200.md", id_text(200));
    for (int id = 201; id <= 280; ++id) tree.write(tasks + "/200/g" + std::to_string(1000 - id) + ".md", id_text(id));
    for (int id = 301; id <= 370; ++id) tree.write(tasks + "/archive/a" + std::to_string(1000 - id) + ".md", id_text(id));
  };
  // Projects written as c, a, b must come back as a, b, c, then solo from the second root.
  for (const char* name : {"c", "a", "b"}) lay_out(std::string("projects/") + name + "/docs/tasks");
  lay_out("solo/docs/tasks");
  const Discovery_Root roots[] = {{tree.path("projects"), false}, {tree.path("solo"), true}};
  Snapshot s = discover_roots(roots, "");
  ASSERT_EQ(project_names(s), (std::vector<std::string>{"a", "b", "c", "solo"}));
  for (const Project& p : s.projects) {
    SCOPED_TRACE(p.name);
    // 150 top tasks, the goal and its 80 steps make 231.
    ASSERT_EQ(p.tasks.size(), 231u);
    for (size_t k = 0; k < p.tasks.size(); ++k) {
      const Task& t = p.tasks[k];
      // Indexes 0 to 149 hold ids 1 to 150; from index 150 the goal (200) and then its steps
      // follow, so there the id is k + 50, as 150 + 50 = 200.
      const int64_t id = k < 150 ? int64_t(k) + 1 : int64_t(k) + 50;
      ASSERT_EQ(t.fields.id, id) << t.path;
      const std::string file = id == 200 ? "200.md" : (id > 200 ? "g" : "n") + std::to_string(1000 - id) + ".md";
      EXPECT_EQ(t.name, file);
      EXPECT_TRUE(t.path.ends_with("/" + file)) << t.path;
      EXPECT_EQ(t.is_goal, id == 200);
      // Steps follow their goal directly and carry its number.
      EXPECT_EQ(t.goal, id > 200 ? 200 : 0);
    }
    ASSERT_EQ(p.archived.size(), 70u);
    for (size_t k = 0; k < p.archived.size(); ++k) {
      // Archived tasks sort by id as well, 301 at index 0.
      EXPECT_EQ(p.archived[k].fields.id, int64_t(k) + 301);
      EXPECT_EQ(p.archived[k].name, "a" + std::to_string(1000 - 301 - int64_t(k)) + ".md");
    }
  }
}

// ---- a discovery that keeps the tasks of the one before

// Everything a task holds, the stamps but for the time of the look, as text.
std::string task_whole(const Task& t) {
  // Joins every field with a separator; seen_ns is left out because a kept task and a fresh read
  // are looked at at different times.
  const Task_Fields& f = t.fields;
  std::string out = std::to_string(f.id) + "|" + f.title + "|" + f.status + "|" + f.hardness + "|" + f.area + "|";
  for (const std::string& tag : f.tags) out += tag + ",";
  out += "|" + std::to_string(f.order) + "|";
  for (int64_t b : f.blocked_by) out += std::to_string(b) + ",";
  out += "|" + f.created + "|" + f.started + "|" + f.finished + "|" + f.reason + "|" + f.running + "|" + f.branch;
  out += "|" + t.label + "|" + t.path + "|" + t.name + "|" + t.text + "|" + std::to_string(t.body) + "|" + t.error;
  out += "|" + std::to_string(t.goal) + "|" + std::to_string(t.is_goal);
  const File_Stamp& s = t.stamp;
  for (int64_t v : {int64_t(s.device), int64_t(s.inode), s.size, s.mtime_ns, s.ctime_ns}) out += "|" + std::to_string(v);
  return out;
}

// The first line holds root, tasks folder and error; each project adds a head line and one line
// per task, so a failed comparison points at the first differing one. Serial, counts and change
// keys are not included.
std::vector<std::string> snapshot_whole(const Snapshot& s) {
  std::vector<std::string> out = {s.root + "|" + s.tasks_folder + "|" + s.error};
  for (const Project& p : s.projects) {
    std::string head = "project " + p.name + "|" + p.path + "|" + p.error + "|";
    for (const std::string& status : p.statuses) head += status + ",";
    out.push_back(head);
    for (const Task& t : p.tasks) out.push_back("task " + task_whole(t));
    for (const Task& t : p.archived) out.push_back("archived " + task_whole(t));
  }
  return out;
}

// The names of the tasks read afresh rather than kept: a kept task keeps
// the look of the discovery before, marked here.
constexpr int64_t kept_mark = 1;
// A task whose seen_ns is not kept_mark was stamped by this discovery's read; this holds only
// where the test set every earlier task's seen_ns to kept_mark, a value a read now never gives.
std::set<std::string> read_afresh(const Snapshot& s) {
  std::set<std::string> names;
  for (const Project& p : s.projects) {
    for (const Task& t : p.tasks)
      if (t.stamp.seen_ns != kept_mark) names.insert(t.name);
    for (const Task& t : p.archived)
      if (t.stamp.seen_ns != kept_mark) names.insert(t.name);
  }
  return names;
}

// Returns the first match, open tasks before archived within each project; the pointer is mutable
// so tests can alter the snapshot before.
Task* task_named(Snapshot& s, std::string_view name) {
  for (Project& p : s.projects) {
    for (Task& t : p.tasks)
      if (t.name == name) return &t;
    for (Task& t : p.archived)
      if (t.name == name) return &t;
  }
  return nullptr;
}

// stat follows links; each time combines seconds and nanoseconds into nanoseconds since 1970, the
// units File_Stamp holds.
File_Stamp stamp_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  File_Stamp stamp;
  stamp.device = uint64_t(st.st_dev);
  stamp.inode = uint64_t(st.st_ino);
  stamp.size = int64_t(st.st_size);
  stamp.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  stamp.ctime_ns = int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  return stamp;
}

// Compares every part of a stamp but seen_ns, the time the discovery looked.
bool stamps_equal(const File_Stamp& a, const File_Stamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtime_ns == b.mtime_ns &&
         a.ctime_ns == b.ctime_ns;
}

// A discovery with nothing to take over stamps each file from the read
// itself; the stamps must still be those a look by name gives, for every
// kind of file and for one that cannot be read, so the next discovery can
// tell it unchanged.
TEST(DiscoveryReuse, AFreshReadStampsEveryFileAsItsStatusShows) {
  Temp_Tree tree;
  chmod(tree.root().c_str(), 0755);
  tree.write("p/docs/tasks/0001-top.md", task_text("status: todo\n"));
  tree.write("p/docs/tasks/0002-goal.md", task_text(""));
  tree.write("p/docs/tasks/0002-goal/0003-part.md", task_text(""));
  tree.write("p/docs/tasks/archive/0004-old.md", task_text(""));
  tree.write("p/docs/tasks/archive/0005/0005-older.md", task_text(""));
  std::string secret = tree.write("p/docs/tasks/0006-secret.md", task_text(""));
  std::string secret_old = tree.write("p/docs/tasks/archive/0007-gone.md", task_text(""));
  for (const char* folder : {"p", "p/docs", "p/docs/tasks", "p/docs/tasks/0002-goal", "p/docs/tasks/archive",
                             "p/docs/tasks/archive/0005"})
    chmod(tree.path(folder).c_str(), 0755);
  for (const char* file : {"p/docs/tasks/0001-top.md", "p/docs/tasks/0002-goal.md", "p/docs/tasks/0002-goal/0003-part.md",
                           "p/docs/tasks/archive/0004-old.md", "p/docs/tasks/archive/0005/0005-older.md"})
    chmod(tree.path(file).c_str(), 0644);
  // Two files, one open and one archived, cannot be read; their stamps must still match what stat
  // reports.
  chmod(secret.c_str(), 0);
  chmod(secret_old.c_str(), 0);
  Discovery_Root root{tree.path("p"), true};
  EXPECT_TRUE(holds_without_privileges([&] {
    // Taken from the coarse clock before the discovery, so every seen_ns must be at or after it.
    timespec before;
    clock_gettime(CLOCK_REALTIME_COARSE, &before);
    const int64_t before_ns = int64_t(before.tv_sec) * 1'000'000'000 + before.tv_nsec;
    Snapshot s = discover_roots({&root, 1}, "");
    if (s.projects.size() != 1) return false;
    size_t checked = 0;
    bool all_alike = true;
    for (const std::vector<Task>* tasks : {&s.projects[0].tasks, &s.projects[0].archived}) {
      for (const Task& t : *tasks) {
        ++checked;
        // Each task's stamp must equal what stat reports now, and its seen time must not precede
        // before_ns.
        const bool alike = stamps_equal(t.stamp, stamp_of(t.path)) && t.stamp.seen_ns >= before_ns;
        if (!alike) ADD_FAILURE() << t.path;
        all_alike = all_alike && alike;
      }
    }
    // Five readable files and two unreadable ones make seven.
    return checked == 7 && all_alike;
  }));
}

// The coarse clock file times are taken from.
int64_t coarse_now() {
  timespec now;
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  // Seconds times 10^9 plus nanoseconds, the same units stamp_of gives.
  return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Sleeps a millisecond at a time until the coarse clock has moved strictly beyond ns.
void wait_past(int64_t ns) {
  while (coarse_now() <= ns) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Writes a file anew with `from` replaced by `to` and puts its modification
// time back, as `touch -r`, `cp -p` or `rsync -t` leave a file they rewrote:
// only its change time (and its size, where that changed) tells.
void rewrite_keeping_mtime(const varnel_test::Temp_Tree& tree, const std::string& relative, const std::string& from,
                           const std::string& to) {
  std::string text = tree.read(relative);
  size_t at = text.find(from);
  // A failed ASSERT returns from this helper only; the caller goes on.
  ASSERT_NE(at, std::string::npos) << relative;
  text.replace(at, from.size(), to);
  const std::string path = tree.path(relative);
  const File_Stamp old = stamp_of(path);
  // A change time is taken from the coarse clock: once that has passed the
  // old one, the write leaves a change time of its own.
  wait_past(old.ctime_ns);
  tree.write(relative, text);
  // Both the access and the modification time are set to the old modification time, split into
  // seconds and nanoseconds.
  const timespec times[2] = {{old.mtime_ns / 1'000'000'000, old.mtime_ns % 1'000'000'000},
                             {old.mtime_ns / 1'000'000'000, old.mtime_ns % 1'000'000'000}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const File_Stamp now = stamp_of(path);
  // The write keeps the inode, so only the change time, and the size where it changed, differ from
  // before.
  ASSERT_EQ(now.inode, old.inode);
  ASSERT_EQ(now.mtime_ns, old.mtime_ns);
  // This holds because wait_past let the coarse clock move on before the write.
  ASSERT_NE(now.ctime_ns, old.ctime_ns);
}

// The same, and the snapshot before remembers the change time the file has
// now: with text of the same size the file looks untouched, as two writes
// within one clock tick leave it; with another size only the size tells.
void edit_unseen(const varnel_test::Temp_Tree& tree, Snapshot& before, const std::string& relative,
                 const std::string& from, const std::string& to) {
  // Afterwards the before snapshot's stamp matches the file whenever the size is the same, so
  // nothing in the stamp shows the edit.
  rewrite_keeping_mtime(tree, relative, from, to);
  const std::string path = tree.path(relative);
  Task* task = task_named(before, std::string(path_last(path)));
  ASSERT_NE(task, nullptr);
  // Only the change time is copied over; a differing size still tells.
  task->stamp.ctime_ns = stamp_of(path).ctime_ns;
}

TEST(DiscoveryReuse, KeepsOnlyWhatAFullReadWouldGive) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* what;
    std::function<void(const Temp_Tree&, Snapshot& before)> change;
    Names names, folders;   // what the notifications named
    std::set<std::string> read;  // the files read afresh
    bool untrusted = false;  // the tree's device reports no changes
    bool settling = false;   // every file was written just before the discovery before
    bool stale = false;      // the case shows what the stamps alone would miss
    bool settled_since = false;  // the discovery after comes once the change has settled
  };
  const std::string a = "r/alpha/docs/tasks/", b = "r/beta/docs/tasks/";
  const Case cases[] = {
      {"nothing changed", [](const Temp_Tree&, Snapshot&) {}, {}, {}, {}},
      {"edited, stamps alike, notified",
       [&](const Temp_Tree& t, Snapshot& s) { edit_unseen(t, s, a + "0002-b.md", "Bee", "Bay"); }, {"0002-b.md"}, {},
       {"0002-b.md"}},
      {"edited, stamps alike, not notified: the stale task stays",
       [&](const Temp_Tree& t, Snapshot& s) { edit_unseen(t, s, a + "0002-b.md", "Bee", "Bay"); }, {}, {}, {},
       false, false, true},
      {"edited, stamps alike, written within the settling time",
       [&](const Temp_Tree& t, Snapshot& s) { edit_unseen(t, s, a + "0002-b.md", "Bee", "Bay"); }, {}, {}, {},
       false, true},
      // Unsettled when it was read, so read again however long ago that was.
      {"edited, stamps alike, read in the tick of the write and looked at again once settled",
       [&](const Temp_Tree& t, Snapshot& s) {
         edit_unseen(t, s, a + "0002-b.md", "Bee", "Bay");
         Task* task = task_named(s, "0002-b.md");
         ASSERT_NE(task, nullptr);
         // Setting seen_ns to the change time says the earlier discovery looked within the very
         // tick of the write; the test expects such a file to be read again once settled, not
         // kept.
         task->stamp.seen_ns = task->stamp.ctime_ns;
       },
       {}, {}, {}, false, true, false, true},
      {"edited, stamps alike, on a device that reports nothing",
       [&](const Temp_Tree& t, Snapshot& s) { edit_unseen(t, s, a + "0002-b.md", "Bee", "Bay"); }, {}, {},
       {"0001-a.md", "0002-b.md", "0003-goal.md", "0004-step.md", "0005-old.md", "0006-c.md"}, true},
      {"rewritten, same size, its modification time put back, not notified: the change time tells",
       [&](const Temp_Tree& t, Snapshot&) { rewrite_keeping_mtime(t, a + "0002-b.md", "Bee", "Bay"); }, {}, {},
       {"0002-b.md"}},
      {"edited unseen but for the size, not notified",
       [&](const Temp_Tree& t, Snapshot& s) { edit_unseen(t, s, a + "0002-b.md", "Bee", "Beech"); }, {}, {},
       {"0002-b.md"}},
      {"edited, size changed",
       [&](const Temp_Tree& t, Snapshot&) { t.write(a + "0001-a.md", task_text(R"("id": 1, "title": "Longer")")); },
       {"0001-a.md"}, {}, {"0001-a.md"}},
      {"added", [&](const Temp_Tree& t, Snapshot&) { t.write(a + "0007-new.md", task_text(R"("id": 7)")); },
       {"0007-new.md"}, {}, {"0007-new.md"}},
      {"added, not notified", [&](const Temp_Tree& t, Snapshot&) { t.write(a + "0007-new.md", task_text(R"("id": 7)")); },
       {}, {}, {"0007-new.md"}},
      {"removed", [&](const Temp_Tree& t, Snapshot&) { std::filesystem::remove(t.path(b + "0006-c.md")); },
       {"0006-c.md"}, {}, {}},
      {"renamed",
       [&](const Temp_Tree& t, Snapshot&) {
         // Both names are in the events; only the new name is read, and the old one is dropped.
         std::filesystem::rename(t.path(a + "0001-a.md"), t.path(a + "0001-renamed.md"));
       },
       {"0001-a.md", "0001-renamed.md"}, {}, {"0001-renamed.md"}},
      {"replaced by a rename, same size, not notified",
       [&](const Temp_Tree& t, Snapshot&) {
         // The text keeps its length, so the size is unchanged; writing aside and renaming over
         // gives the file another inode, and the test expects that to tell without any event.
         std::string text = t.read(a + "0002-b.md");
         text.replace(text.find("Bee"), 3, "Bay");
         t.write("r/aside.md", text);
         std::filesystem::rename(t.path("r/aside.md"), t.path(a + "0002-b.md"));
       },
       {}, {}, {"0002-b.md"}},
      {"the goal file removed: its step leaves the goal",
       [&](const Temp_Tree& t, Snapshot&) { std::filesystem::remove(t.path(a + "0003-goal.md")); },
       {"0003-goal.md"}, {}, {}},
      {"the goal folder renamed: its step is read where it is now",
       [&](const Temp_Tree& t, Snapshot&) {
         // Renaming the goal folder moves the step's path; the folder names in the event have the
         // step read at its new place.
         std::filesystem::rename(t.path(a + "0003-goal"), t.path(a + "0008-goal"));
       },
       {}, {"0003-goal", "0008-goal"}, {"0004-step.md"}},
      {"a step edited unseen inside a folder an event named",
       [&](const Temp_Tree& t, Snapshot& s) { edit_unseen(t, s, a + "0003-goal/0004-step.md", "Step", "Stop"); },
       {}, {"0003-goal"}, {"0004-step.md"}},
      {"archived, edited unseen, notified",
       [&](const Temp_Tree& t, Snapshot& s) { edit_unseen(t, s, a + "archive/0005-old.md", "Old", "Odd"); },
       {"0005-old.md"}, {}, {"0005-old.md"}},
      {"the status list changed",
       [&](const Temp_Tree& t, Snapshot&) { t.write(a + "tasks.json", R"({"statuses": ["ready", "proposed"]})"); },
       {"tasks.json"}, {}, {}},
      {"project added",
       [&](const Temp_Tree& t, Snapshot&) { t.write("r/gamma/docs/tasks/0009-g.md", task_text(R"("id": 9)")); },
       {}, {"gamma"}, {"0009-g.md"}},
      {"project removed", [&](const Temp_Tree& t, Snapshot&) { std::filesystem::remove_all(t.path("r/beta")); }, {},
       {"beta"}, {}},
      {"project renamed",
       [&](const Temp_Tree& t, Snapshot&) { std::filesystem::rename(t.path("r/beta"), t.path("r/delta")); }, {},
       {"beta", "delta"}, {"0006-c.md"}},
  };
  // Each case starts from the same tree: alpha with tasks 1 to 4, task 4 a step of goal 3, and
  // archived task 5; beta with task 6.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_Tree tree;
    alpha_start_write(tree, a);
    tree.write(a + "0003-goal.md", task_text(R"("id": 3, "title": "Goal")"));
    tree.write(a + "0003-goal/0004-step.md", task_text(R"("id": 4, "title": "Step", "blocked_by": [2])"));
    tree.write(a + "archive/0005-old.md", task_text(R"("id": 5, "title": "Old", "status": "done")"));
    tree.write(b + "0006-c.md", task_text(R"("id": 6, "title": "Sea")"));
    const Discovery_Root root{tree.path("r"), false};
    // The before snapshot is taken right after the writes, so its seen times fall within the
    // settling time unless overwritten below.
    Snapshot before = discover_roots({&root, 1}, "");
    ASSERT_EQ(before.projects.size(), 2u);
    ASSERT_EQ(before.projects[0].tasks.size(), 4u);
    Discovery_Reuse reuse;
    reuse.previous = &before;
    // Unless a case is about settling, every seen_ns becomes kept_mark so read_afresh can later
    // tell kept tasks from read ones.
    if (!c.settling) {
      // As if the discovery before had looked long after the last writes.
      for (Project& p : before.projects) {
        for (Task& t : p.tasks) t.stamp.seen_ns = kept_mark;
        for (Task& t : p.archived) t.stamp.seen_ns = kept_mark;
      }
      reuse.settled_ns = -(int64_t(1) << 62);
    }
    // The change may also edit before, as edit_unseen does, to hide an edit from the stamps.
    c.change(tree, before);
    if (c.settled_since) {
      // Short, so that the test need not wait long for it to pass.
      reuse.settled_ns = 50'000'000;
      // The wait makes the coarse clock pass now plus the settling span, so the edit counts as
      // settled at the discovery after.
      wait_past(coarse_now() + reuse.settled_ns);
    }
    reuse.changed_names = c.names;
    reuse.changed_folders = c.folders;
    // 7 stands beside the tree's own device in the list; the test expects every task file on that
    // device to be read again, six in all, tasks.json not being a task.
    if (c.untrusted) reuse.untrusted_devices = {uint64_t(7), stamp_of(tree.root()).device};

    // Both discoveries see the tree after the change, the first with reuse and the second from
    // scratch.
    const Snapshot kept = discover_roots({&root, 1}, "", reuse);
    const Snapshot full = discover_roots({&root, 1}, "");
    // Where the stamps cannot show the edit and no event names it, the kept snapshot differs from
    // a full read and keeps the old title.
    if (c.stale) {
      EXPECT_NE(snapshot_whole(kept), snapshot_whole(full));
      // A copy is needed because task_named takes a mutable snapshot and kept is const.
      Snapshot stale = kept;
      ASSERT_NE(task_named(stale, "0002-b.md"), nullptr);
      EXPECT_EQ(task_named(stale, "0002-b.md")->fields.title, "Bee");
      continue;
    }
    EXPECT_EQ(snapshot_whole(kept), snapshot_whole(full));
    // With real seen times the set read afresh depends on timing, so it is checked only when the
    // seen times were marked.
    if (!c.settling) {
      EXPECT_EQ(read_afresh(kept), c.read);
    }
  }
}

// With the projects a change reached named, every other project found
// again under its path is taken over whole (moved out of the snapshot
// given), and the result is what a full discovery gives; a project no name
// covers keeps what it was, even where its files changed.
TEST(DiscoveryReuse, TakesOverWholeTheProjectsNoChangeReached) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* what;
    std::function<void(const Temp_Tree&)> change;
    Names changed;  // relative to the tree: the root "r" or "r/<project>"
    Names taken;    // the projects of the result taken over, by name
    bool stale = false;
  };
  const std::string a = "r/alpha/docs/tasks/", b = "r/beta/docs/tasks/";
  const Case cases[] = {
      {"nothing changed", [](const Temp_Tree&) {}, {}, {"alpha", "beta", "docs", "gamma"}},
      {"a task added", [&](const Temp_Tree& t) { t.write(a + "0007-new.md", task_text(R"("id": 7)")); },
       {"r/alpha"}, {"beta", "docs", "gamma"}},
      {"the status list changed",
       [&](const Temp_Tree& t) { t.write(a + "tasks.json", R"({"statuses": ["ready", "proposed"]})"); }, {"r/alpha"},
       {"beta", "docs", "gamma"}},
      {"a project added, sorting first",
       [&](const Temp_Tree& t) { t.write("r/aaa/docs/tasks/0009-g.md", task_text(R"("id": 9)")); }, {"r/aaa"},
       {"alpha", "beta", "docs", "gamma"}},
      {"a project removed", [&](const Temp_Tree& t) { std::filesystem::remove_all(t.path("r/beta")); }, {"r/beta"},
       {"alpha", "docs", "gamma"}},
      {"a project renamed",
       [&](const Temp_Tree& t) { std::filesystem::rename(t.path("r/beta"), t.path("r/delta")); },
       {"r/beta", "r/delta"}, {"alpha", "docs", "gamma"}},
      {"a project takes the name another had",
       [&](const Temp_Tree& t) {
         std::filesystem::rename(t.path("r/beta"), t.path("r/beta-old"));
         t.write("r/beta/docs/tasks/0010-x.md", task_text(R"("id": 10, "title": "New beta")"));
       },
       {"r/beta", "r/beta-old"}, {"alpha", "docs", "gamma"}},
      {"the root gets a tasks folder of its own",
       [&](const Temp_Tree& t) { t.write("r/docs/tasks/0011-root.md", task_text(R"("id": 11)")); }, {"r", "r/docs"},
       {"alpha", "beta", "gamma"}},
      {"a task edited in a project no change named: it stays as it was",
       [&](const Temp_Tree& t) { t.write(b + "0006-c.md", task_text(R"("id": 6, "title": "Changed")")); }, {},
       {"alpha", "beta", "docs", "gamma"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_Tree tree;
    alpha_start_write(tree, a);
    tree.write(a + "0003-goal.md", task_text(R"("id": 3, "title": "Goal")"));
    tree.write(a + "0003-goal/0004-step.md", task_text(R"("id": 4, "title": "Step")"));
    tree.write(a + "archive/0005-old.md", task_text(R"("id": 5, "title": "Old", "status": "done")"));
    tree.write(b + "0006-c.md", task_text(R"("id": 6, "title": "Sea")"));
    // gamma and docs hold no tasks, so the cases also show empty projects taken over whole.
    tree.folder("r/gamma");
    tree.folder("r/docs");  // a project, until the root has a tasks folder of its own
    const Discovery_Root root{tree.path("r"), false};
    Snapshot before = discover_roots({&root, 1}, "");
    const auto before_whole = snapshot_whole(before);
    c.change(tree);
    Discovery_Reuse reuse;
    std::vector<int64_t> taken;
    reuse.previous = &before;
    // With projects_known, the test expects each project outside changed_projects that is found
    // again under its path to be taken over whole.
    reuse.projects_known = true;
    for (const std::string& name : c.changed) reuse.changed_projects.push_back(tree.path(name));
    // taken gets one entry per project of the result: the index in before of the project it was
    // taken from, or a negative number for one built anew.
    reuse.taken = &taken;

    // Copied, then moved out of the snapshot given: the same result.
    const Snapshot copied = discover_roots({&root, 1}, "", reuse);
    EXPECT_EQ(snapshot_whole(before), before_whole) << "nothing is moved out of a snapshot not given";
    // Given previous_given, the discovery may move tasks out of before instead of copying them,
    // and the result must not change.
    reuse.previous_given = &before;
    const Snapshot kept = discover_roots({&root, 1}, "", reuse);
    EXPECT_EQ(snapshot_whole(kept), snapshot_whole(copied));
    const Snapshot full = discover_roots({&root, 1}, "");
    if (c.stale) {
      // In the stale case beta's edited task is not read, since no changed name covers beta.
      EXPECT_NE(snapshot_whole(kept), snapshot_whole(full));
    } else {
      EXPECT_EQ(snapshot_whole(kept), snapshot_whole(full));
    }
    ASSERT_EQ(taken.size(), kept.projects.size());
    Names taken_names;
    for (size_t p = 0; p < taken.size(); ++p) {
      // Projects built anew are skipped; each taken one must sit at r/<name> and have left its
      // tasks behind, empty, in before.
      if (taken[p] < 0) continue;
      taken_names.push_back(kept.projects[p].name);
      EXPECT_EQ(kept.projects[p].path, tree.path("r/" + kept.projects[p].name));
      EXPECT_TRUE(before.projects[size_t(taken[p])].tasks.empty()) << "moved, not copied";
    }
    EXPECT_EQ(taken_names, c.taken);
  }
}

// What a project works out of its tasks once: its counts and change keys.
std::vector<std::string> derived_whole(const Snapshot& s) {
  // One line per project for its counts and whether change keys were made, then one per key with
  // its path, path hash, id, status, title hash and shows flag.
  std::vector<std::string> out;
  for (const Project& p : s.projects) {
    out.push_back(p.name + " counts " + std::to_string(p.counts.counted) + " " + std::to_string(p.counts.open_lead) +
                  " " + std::to_string(p.counts.has_goals) + " keys " + std::to_string(p.change_keys.made));
    for (size_t k = 0; k < p.change_keys.keys.size(); ++k) {
      const Change_Key& key = p.change_keys.keys[k];
      out.push_back(std::string(p.change_keys.path(k)) + " " + std::to_string(key.path_hash) + " " +
                    std::to_string(key.id) + " " + p.change_keys.statuses[key.status] + " title " +
                    std::to_string(key.title_hash) + " shows " + std::to_string(key.shows));
    }
  }
  return out;
}

// A project whose every change the watch named is made from the snapshot
// before and the named entries alone, and is what a fresh discovery gives:
// the order of its tasks (ties kept in the order the folders list them),
// its goals, statuses, archive, counts and change keys. A file no event
// named is not looked for. A named entry no listing of the snapshot before
// could place (a folder now) lists the project instead.
TEST(DiscoveryReuse, PatchesAProjectFromTheEntriesNamed) {
  using Names = std::vector<std::string>;
  const std::string a = "r/alpha/docs/tasks/";
  struct Case {
    const char* what;
    std::function<void(const Temp_Tree&)> change;
    Names named;  // below alpha's tasks folder
    bool listed = false;
  };
  auto rewrite_in_tick = [&](const Temp_Tree& t, const std::string& name, const std::string& text) {
    // The same size, and the modification time put back: only the event
    // tells the file changed.
    struct stat before;
    ASSERT_EQ(stat(t.path(a + name).c_str(), &before), 0);
    ASSERT_EQ(int64_t(text.size()), int64_t(before.st_size));
    t.write(a + name, text);
    // Access and modification times come from the stat taken before the write, in the order
    // utimensat takes them.
    timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, t.path(a + name).c_str(), times, 0), 0);
  };
  namespace fs = std::filesystem;
  const Case cases[] = {
      {"nothing named", [](const Temp_Tree&) {}, {}},
      {"a task rewritten at its size within the tick",
       [&](const Temp_Tree& t) { rewrite_in_tick(t, "0001-a.md", task_text(R"("id": 1, "title": "B", "status": "ready")")); },
       {"0001-a.md"}},
      {"a task closed, moving behind the open ones",
       [&](const Temp_Tree& t) { t.write(a + "0001-a.md", task_text(R"("id": 1, "title": "A", "status": "done")")); },
       {"0001-a.md"}},
      {"a task renamed", [&](const Temp_Tree& t) { fs::rename(t.path(a + "0002-b.md"), t.path(a + "0020-b.md")); },
       {"0002-b.md", "0020-b.md"}},
      {"a task removed", [&](const Temp_Tree& t) { fs::remove(t.path(a + "0002-b.md")); }, {"0002-b.md"}},
      {"a task made", [&](const Temp_Tree& t) { t.write(a + "0000-new.md", task_text(R"("id": 8, "status": "wontfix")")); },
       {"0000-new.md"}},
      {"a task written aside and moved over another",
       [&](const Temp_Tree& t) {
         // Writing under a .tmp name and renaming over the twin names both entries; the result
         // must replace the top-level twin only, not its namesake inside 0003.
         t.write(a + "0006-twin.md.tmp", task_text(R"("id": 6, "title": "Twin again", "status": "blocked")"));
         fs::rename(t.path(a + "0006-twin.md.tmp"), t.path(a + "0006-twin.md"));
       },
       {"0006-twin.md.tmp", "0006-twin.md"}},
      {"a step added to a goal", [&](const Temp_Tree& t) { t.write(a + "0003/0009-more.md", task_text(R"("id": 9)")); },
       {"0003/0009-more.md"}},
      {"a goal's task removed, its steps left", [&](const Temp_Tree& t) { fs::remove(t.path(a + "0003.md")); },
       {"0003.md"}},
      {"the task of an empty goal folder made",
       [&](const Temp_Tree& t) { t.write(a + "0007.md", task_text(R"("id": 7, "title": "Empty goal")")); }, {"0007.md"}},
      {"a task named like a goal folder that is not one",
       [&](const Temp_Tree& t) { t.write(a + "0010.md", task_text(R"("id": 10)")); }, {"0010.md"}},
      {"the status list rewritten",
       [&](const Temp_Tree& t) { t.write(a + "tasks.json", R"({"statuses": ["blocked", "ready", "proposed"]})"); },
       {"tasks.json"}},
      {"the status list removed", [&](const Temp_Tree& t) { fs::remove(t.path(a + "tasks.json")); }, {"tasks.json"}},
      {"a task archived", [&](const Temp_Tree& t) { fs::rename(t.path(a + "0002-b.md"), t.path(a + "archive/0002-b.md")); },
       {"0002-b.md", "archive/0002-b.md"}},
      {"an archived task in a goal folder of the archive",
       [&](const Temp_Tree& t) { t.write(a + "archive/0004/0011-old.md", task_text(R"("id": 5, "title": "Same number")")); },
       {"archive/0004/0011-old.md"}},
      {"an archived task removed", [&](const Temp_Tree& t) { fs::remove(t.path(a + "archive/0005-old.md")); },
       {"archive/0005-old.md"}},
      {"a note beside the tasks", [&](const Temp_Tree& t) { t.write(a + "notes.txt", "n"); }, {"notes.txt"}},
      {"a named file now a goal folder",
       [&](const Temp_Tree& t) {
         // The named file becomes a folder with a task inside, which no earlier listing could
         // place, so the project is listed again as a whole.
         fs::remove(t.path(a + "0006-twin.md"));
         t.write(a + "0006-twin.md/0012-in.md", task_text(R"("id": 12)"));
       },
       {"0006-twin.md"}, true},
      {"a named entry deeper than a goal folder", [&](const Temp_Tree& t) { t.write(a + "0003/x/0013.md", task_text("")); },
       {"0003/x/0013.md"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_Tree tree;
    alpha_start_write(tree, a);
    // 0003.md with the folder 0003 makes a goal whose step is blocked.
    tree.write(a + "0003.md", task_text(R"("id": 3, "title": "Goal")"));
    tree.write(a + "0003/0004-step.md", task_text(R"("id": 4, "title": "Step", "status": "blocked")"));
    // One name at the top and in a goal folder, alike in all the order
    // compares: the order the folders list them in decides.
    tree.write(a + "0003/0006-twin.md", task_text(R"("id": 6, "title": "Twin", "status": "blocked")"));
    tree.write(a + "0006-twin.md", task_text(R"("id": 6, "title": "Twin", "status": "blocked")"));
    tree.write(a + "0005-c.md", task_text(R"("id": 5, "title": "Sea", "status": "wontfix")"));
    // An empty folder 0007 exists with no task of its name until a case writes 0007.md.
    tree.folder(a + "0007");
    tree.write(a + "archive/0005-old.md", task_text(R"("id": 5, "title": "Old", "status": "done")"));
    tree.write("r/beta/docs/tasks/0001-x.md", task_text(R"("id": 1)"));
    const Discovery_Root root{tree.path("r"), false};
    Snapshot before = discover_roots({&root, 1}, "");
    c.change(tree);
    // fresh is taken before the unnamed file exists, so it is what a patch from the named entries
    // alone must give; listed cases compare instead with a discovery that also finds 0099.
    const Snapshot fresh = discover_roots({&root, 1}, "");
    // No event named it: a discovery that lists the project finds it.
    tree.write(a + "0099-unnamed.md", task_text(R"("id": 99)"));
    Discovery_Reuse reuse;
    std::vector<int64_t> taken;
    std::vector<Task_Origins> origins;
    reuse.previous = &before;
    reuse.previous_given = &before;
    reuse.projects_known = true;
    // Only alpha changed; named_projects gives its entries relative to alpha's tasks folder, and
    // origins records where each task of the result came from.
    reuse.changed_projects = {tree.path("r/alpha")};
    reuse.named_projects = {{tree.path("r/alpha"), c.named}};
    reuse.taken = &taken;
    reuse.origins = &origins;
    const Snapshot patched = discover_roots({&root, 1}, "", reuse);
    const Snapshot expected = c.listed ? discover_roots({&root, 1}, "") : fresh;
    EXPECT_EQ(snapshot_whole(patched), snapshot_whole(expected));
    EXPECT_EQ(derived_whole(patched), derived_whole(expected));
    // alpha, at index 0, is patched rather than taken whole, so -1; beta is taken whole from
    // project 1 of before.
    EXPECT_EQ(taken, (std::vector<int64_t>{-1, 1}));
    ASSERT_EQ(origins.size(), 2u);
    // origins holds one entry per project of the result, and alpha's entry one ref per task.
    ASSERT_EQ(origins[0].tasks.size(), patched.projects[0].tasks.size());
    // Each task taken over is the one it was, moved out of the snapshot
    // before; each task read was named.
    for (size_t t = 0; t < origins[0].tasks.size(); ++t) {
      const Task_Ref from = origins[0].tasks[t];
      const std::string name = patched.projects[0].tasks[t].path.substr(tree.path(a).size());
      // A negative project means the task was read; outside the listed cases it must be one of the
      // named entries.
      if (from.project < 0) {
        EXPECT_TRUE(c.listed || std::find(c.named.begin(), c.named.end(), name) != c.named.end()) << name;
        continue;
      }
      EXPECT_EQ(from.project, 0);
      if (!c.listed) {
        // A task moved out of before leaves an empty path there; where the project was listed,
        // this is not checked.
        EXPECT_TRUE(before.projects[0].tasks[size_t(from.task)].path.empty()) << name << ": copied";
      }
    }
  }
}

}  // namespace
}  // namespace varnel
