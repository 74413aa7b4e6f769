#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "varnel/graph_fixture.h"
#include "varnel/store/connections.h"
#include "varnel/store/discovery.h"
#include "varnel/store/fs.h"

namespace varnel {
namespace {

using varnel_test::Graph;
using varnel_test::task_md;
using varnel_test::Temp_Tree;
using Names = std::vector<std::string>;
using Strings = std::vector<std::string>;

// One project whose tasks block each other across the tasks folder, a goal
// folder and the archive.
class Blockers : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string t = "app/docs/tasks/";
    tree.write(t + "0001-done.md", task_md(1, "done"));
    tree.write(t + "0002-ready.md", task_md(2, "ready", R"("blocked_by": [1])"));
    tree.write(t + "0003-self.md", task_md(3, "ready", R"("blocked_by": [3])"));
    tree.write(t + "0004-missing.md", task_md(4, "ready", R"("blocked_by": [9, 1])"));
    tree.write(t + "0005-twice.md", task_md(5, "ready", R"("blocked_by": [2, 2])"));
    tree.write(t + "0006-archived.md", task_md(6, "ready", R"("blocked_by": [7])"));
    tree.write(t + "archive/0007-old.md", task_md(7, "done"));
    tree.write(t + "0008-running.md", task_md(8, "ready", R"("running": "agent")"));
    tree.write(t + "0010-goal.md", task_md(10, "ready"));
    tree.write(t + "0010-goal/0011-step.md", task_md(11, "ready", R"("blocked_by": [1])"));
    tree.write(t + "0012-after-step.md", task_md(12, "ready", R"("blocked_by": [11])"));
    tree.write(t + "0013-in-progress.md", task_md(13, "in-progress"));
    tree.write(t + "0014-waits.md", task_md(14, "ready", R"("blocked_by": [13])"));
    tree.write(t + "0020-x.md", task_md(20, "ready", R"("blocked_by": [20])"));
    tree.write(t + "0020-y.md", task_md(20, "done"));
    tree.write(t + "0030-cycle.md", task_md(30, "ready", R"("blocked_by": [31])"));
    tree.write(t + "0031-cycle.md", task_md(31, "ready", R"("blocked_by": [30])"));
    tree.write(t + "0040-canceled-blocker.md", task_md(40, "canceled"));
    tree.write(t + "0041-proposed.md", task_md(41, "proposed", R"("blocked_by": [40])"));
    tree.write(t + "0042-after-canceled.md", task_md(42, "ready", R"("blocked_by": [40])"));
  }
  Temp_Tree tree;
};

TEST_F(Blockers, ResolveWithinTheProject) {
  Graph g({{tree.root(), false}});
  struct Case {
    const char* file;
    Names blocked_by;
    std::vector<int64_t> missing;
    Names archived;
    bool can_start;
  };
  const Case cases[] = {
      {"0001-done.md", {}, {}, {}, false},
      {"0002-ready.md", {"0001-done.md"}, {}, {}, true},
      {"0003-self.md", {}, {3}, {}, false},
      {"0004-missing.md", {"0001-done.md"}, {9}, {}, false},
      {"0005-twice.md", {"0002-ready.md", "0002-ready.md"}, {}, {}, false},
      {"0006-archived.md", {}, {}, {"0007-old.md"}, true},
      {"0008-running.md", {}, {}, {}, false},
      {"0010-goal.md", {}, {}, {}, false},
      {"0011-step.md", {"0001-done.md"}, {}, {}, true},
      {"0012-after-step.md", {"0011-step.md"}, {}, {}, false},
      {"0014-waits.md", {"0013-in-progress.md"}, {}, {}, false},
      {"0020-x.md", {"0020-y.md"}, {}, {}, true},
      {"0030-cycle.md", {"0031-cycle.md"}, {}, {}, false},
      {"0031-cycle.md", {"0030-cycle.md"}, {}, {}, false},
      {"0041-proposed.md", {"0040-canceled-blocker.md"}, {}, {}, false},
      {"0042-after-canceled.md", {"0040-canceled-blocker.md"}, {}, {}, true},
  };
  // Discovery's change keys say a task's status and running mark; the same
  // tasks with none say them from their records.
  Snapshot unkeyed = g.snapshot;
  for (Project& p : unkeyed.projects) p.change_keys = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Task_Ref ref = g.ref("app", c.file);
    const Task_Links& l = g.links(ref);
    EXPECT_EQ(g.names(l.blocked_by), c.blocked_by);
    EXPECT_EQ(l.missing, c.missing);
    EXPECT_EQ(g.names(l.archived_blocked_by, true), c.archived);
    EXPECT_TRUE(change_keys_follow(g.snapshot.projects[size_t(ref.project)]));
    EXPECT_EQ(task_can_start(g.connections, g.snapshot, ref), c.can_start);
    EXPECT_EQ(task_can_start(g.connections, unkeyed, ref), c.can_start) << "from the records";
  }
}

TEST_F(Blockers, DependentsAreTheReverse) {
  Graph g({{tree.root(), false}});
  const Connections& c = g.connections;
  const Snapshot& s = g.snapshot;
  EXPECT_EQ(g.names(g.links(g.ref("app", "0001-done.md")).unblocks),
            (Names{"0002-ready.md", "0004-missing.md", "0011-step.md"}));
  EXPECT_EQ(g.names(g.links(g.ref("app", "0002-ready.md")).unblocks),
            (Names{"0005-twice.md", "0005-twice.md"}));
  EXPECT_EQ(g.names(g.links(g.ref("app", "0030-cycle.md")).unblocks), (Names{"0031-cycle.md"}));

  // A closed task unblocks nothing; an open one counts its open dependents.
  EXPECT_EQ(open_unblocks_count(c, s, g.ref("app", "0001-done.md")), 0);
  EXPECT_TRUE(connections_unblocking(c, s, g.ref("app", "0001-done.md")).empty());
  EXPECT_EQ(open_unblocks_count(c, s, g.ref("app", "0002-ready.md")), 2);
  EXPECT_EQ(open_unblocks_count(c, s, g.ref("app", "0040-canceled-blocker.md")), 0);
  EXPECT_EQ(g.names(connections_unblocking(c, s, g.ref("app", "0011-step.md"))),
            (Names{"0012-after-step.md"}));

  Open_Dependent d = open_dependent(c, s, g.ref("app", "0001-done.md"));
  ASSERT_TRUE(d.found);
  EXPECT_TRUE(d.waits);
  EXPECT_EQ(g.names({d.task}), (Names{"0002-ready.md"}));
  EXPECT_FALSE(open_dependent(c, s, g.ref("app", "0014-waits.md")).found);
}

TEST_F(Blockers, QueriesOutOfRangeAnswerNothing) {
  Graph g({{tree.root(), false}});
  const Connections& c = g.connections;
  const Snapshot& s = g.snapshot;
  const Task_Ref bad[] = {{-1, 0}, {0, -1}, {5, 0}, {0, 1000}};
  for (Task_Ref ref : bad) {
    EXPECT_EQ(connections_links(c, s, ref), nullptr);
    EXPECT_FALSE(task_can_start(c, s, ref));
    EXPECT_FALSE(open_dependent(c, s, ref).found);
    EXPECT_EQ(open_unblocks_count(c, s, ref), 0);
    EXPECT_TRUE(connections_unblocking(c, s, ref).empty());
    EXPECT_TRUE(connections_shared(c, s, ref).empty());
  }
  // A graph that was never built, or was destroyed, answers nothing either.
  Connections empty;
  EXPECT_FALSE(task_can_start(empty, s, g.ref("app", "0002-ready.md")));
  Connections gone = g.connections;
  connections_destroy(gone);
  EXPECT_FALSE(gone.built);
  EXPECT_EQ(connections_links(gone, s, g.ref("app", "0002-ready.md")), nullptr);
}

// Two projects under one root whose task bodies mention tasks, documents
// and files in every way a body can.
class Mentions : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string t = "app/docs/tasks/";
    tree.write("app/docs/design.md", "# Design\n");
    tree.write("app/docs/my notes.md", "notes\n");
    tree.write("app/docs/real.md", "real\n");
    tree.write("app/README.txt", "readme\n");
    tree.folder("app/src");
    tree.write(t + "0001-a.md", task_md(1, "ready", "",
                                        "# See [next](0002-b.md) and `lib/x.h`\n"
                                        "\n"
                                        "Links: [again](0002-b.md?plain=1#top), [self](./0001-a.md),\n"
                                        "[lib](../../../lib/docs/tasks/0001-l.md), [design](../design.md#intro),\n"
                                        "[notes](../my%20notes.md), [gone](../nope.md), [web](https://x.org/a.md),\n"
                                        "[readme](README.txt), [old](0005-old.md), [step](0010-goal/0011-step.md).\n"
                                        "\n"
                                        "Code: `src/main.cpp:12`, `docs/gone.md`, `docs/real.md`, `main.cpp`.\n"
                                        "\n"
                                        "| col |\n|-----|\n| [cell](0003-c.md) |\n"
                                        "\n"
                                        "```\n[fenced](0004-d.md) `src/fenced.cpp`\n```\n"
                                        "\n"
                                        "    [indented](0004-d.md)\n"));
    tree.write(t + "0002-b.md", task_md(2, "ready", "", "Back to [a](0001-a.md). `src/shared.cpp`\n"));
    tree.write(t + "0003-c.md", task_md(3, "ready", "", "Also `src/shared.cpp:4`.\n"));
    tree.write(t + "0004-d.md", task_md(4, "done", "", "Done but `src/shared.cpp`.\n"));
    tree.write(t + "archive/0005-old.md", task_md(5, "done"));
    tree.write(t + "0010-goal.md", task_md(10, "ready"));
    tree.write(t + "0010-goal/0011-step.md",
               task_md(11, "ready", "", "[sibling](0012-sib.md) [up](../0002-b.md) [design](docs/design.md)\n"));
    tree.write(t + "0010-goal/0012-sib.md", task_md(12, "ready"));
    tree.write("lib/docs/tasks/0001-l.md", task_md(1, "ready", "", "[app](../../../app/docs/tasks/0001-a.md)\n"));
  }
  Temp_Tree tree;
};

TEST_F(Mentions, LinksDocumentsAndFiles) {
  Graph g({{tree.root(), false}});
  const Task_Links& a = g.links(g.ref("app", "0001-a.md"));
  EXPECT_EQ(g.names(a.links), (Names{"0002-b.md", "0001-l.md", "0011-step.md", "0003-c.md"}));
  EXPECT_EQ(a.links[1].project, g.project("lib"));
  EXPECT_EQ(g.names(a.archived_links, true), (Names{"0005-old.md"}));
  EXPECT_EQ(a.documents, (Strings{"app/docs/design.md", "app/docs/my notes.md", "app/docs/real.md"}));
  EXPECT_EQ(a.files, (Strings{"app/README.txt", "app/docs/design.md", "app/docs/gone.md",
                              "app/docs/my notes.md", "app/docs/real.md", "app/lib/x.h",
                              "app/src/main.cpp"}));

  // Mentions relative to the task's own folder, the tasks folder and the project.
  const Task_Links& step = g.links(g.ref("app", "0011-step.md"));
  EXPECT_EQ(g.names(step.links), (Names{"0012-sib.md", "0002-b.md"}));
  EXPECT_EQ(step.documents, (Strings{"app/docs/design.md"}));
}

TEST_F(Mentions, BacklinksComeBothWays) {
  Graph g({{tree.root(), false}});
  EXPECT_EQ(g.names(g.links(g.ref("app", "0001-a.md")).backlinks), (Names{"0002-b.md", "0001-l.md"}));
  EXPECT_EQ(g.names(g.links(g.ref("lib", "0001-l.md")).backlinks), (Names{"0001-a.md"}));
  EXPECT_EQ(g.names(g.links(g.ref("app", "0002-b.md")).backlinks), (Names{"0001-a.md", "0011-step.md"}));
  EXPECT_TRUE(g.links(g.ref("app", "0004-d.md")).backlinks.empty());
  Open_Dependent d = open_dependent(g.connections, g.snapshot, g.ref("app", "0003-c.md"));
  ASSERT_TRUE(d.found);
  EXPECT_FALSE(d.waits);
  EXPECT_EQ(g.names({d.task}), (Names{"0001-a.md"}));
}

TEST_F(Mentions, PathMapsAndFileUsers) {
  Graph g({{tree.root(), false}});
  const Connections& c = g.connections;
  EXPECT_EQ(c.by_path.at("app/docs/tasks/0010-goal/0011-step.md"), g.ref("app", "0011-step.md"));
  EXPECT_EQ(c.archived_by_path.at("app/docs/tasks/archive/0005-old.md"), g.archived("app", "0005-old.md"));
  EXPECT_EQ(c.archived_by_path.at("app/docs/tasks/0005-old.md"), g.archived("app", "0005-old.md"));
  EXPECT_EQ(g.user_names(c.files.at("app/src/shared.cpp")), (Names{"0002-b.md", "0003-c.md", "0004-d.md"}));
}

TEST_F(Mentions, SharedFilesListOpenTasksOnly) {
  Graph g({{tree.root(), false}});
  std::vector<Shared_Task> shared = connections_shared(g.connections, g.snapshot, g.ref("app", "0002-b.md"));
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(g.names({shared[0].task}), (Names{"0003-c.md"}));
  EXPECT_EQ(shared[0].files, (Strings{"app/src/shared.cpp"}));
  // Once 0003 is done too, 0002 shares with no open task.
  tree.write("app/docs/tasks/0003-c.md", task_md(3, "done", "", "Also `src/shared.cpp:4`.\n"));
  Graph after({{tree.root(), false}});
  EXPECT_TRUE(connections_shared(after.connections, after.snapshot, after.ref("app", "0002-b.md")).empty());
}

// The same text as a code span and as a link destination resolves against
// different bases, in the same task and in tasks of the same folder.
// A body naming far more targets than a short list holds, each of them
// twice (the second time in the other order): every target is listed once,
// in the order it first came.
TEST(ConnectionsMentions, ManyTargetsNamedTwice) {
  Temp_Tree tree;
  const std::string t = "app/docs/tasks/";
  constexpr int count = 40;
  std::string body;
  Names tasks;
  Strings documents, files;
  auto number = [](int k) {
    char name[16];
    snprintf(name, sizeof name, "%04d", k);
    return std::string(name);
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < count; ++i) {
      const int k = pass == 0 ? i + 2 : count + 1 - i;
      body += "[t](" + number(k) + "-t.md) [a](archive-gone/x.md) [d](../d" + number(k) + ".md) `src/f" +
              number(k) + ".c`\n";
      if (pass == 0) {
        tasks.push_back(number(k) + "-t.md");
        documents.push_back("app/docs/d" + number(k) + ".md");
        files.push_back("app/docs/d" + number(k) + ".md");
        files.push_back("app/src/f" + number(k) + ".c");
      }
    }
  }
  tree.write(t + "0001-many.md", task_md(1, "ready", "", body));
  for (int k = 2; k < count + 2; ++k) {
    tree.write(t + number(k) + "-t.md", task_md(k, "ready"));
    tree.write("app/docs/d" + number(k) + ".md", "doc\n");
  }
  Graph g({{tree.root(), false}});
  const Task_Links& many = g.links(g.ref("app", "0001-many.md"));
  EXPECT_EQ(g.names(many.links), tasks);
  EXPECT_EQ(many.documents, documents);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(many.files, files);
}

TEST(ConnectionsMentions, CodeSpanAndLinkOfTheSameTextDiffer) {
  Temp_Tree tree;
  tree.write("app/docs/tasks/sub/x.md", "not a task\n");
  tree.write("app/docs/tasks/0001-a.md", task_md(1, "ready", "", "`sub/x.md` and [sub](sub/x.md)\n"));
  tree.write("app/docs/tasks/0002-b.md", task_md(2, "ready", "", "[sub](sub/x.md) and `sub/x.md`\n"));
  Graph g({{tree.root(), false}});
  for (const char* file : {"0001-a.md", "0002-b.md"}) {
    const Task_Links& l = g.links(g.ref("app", file));
    EXPECT_EQ(l.files, (Strings{"app/docs/tasks/sub/x.md", "app/sub/x.md"})) << file;
    EXPECT_EQ(l.documents, (Strings{"app/docs/tasks/sub/x.md"})) << file;
  }
}

TEST(ConnectionsArchive, OldPathsFindArchivedTasksAndGoalMembers) {
  Temp_Tree tree;
  const std::string t = "docs/tasks/";
  tree.write(t + "archive/0040-g.md", task_md(40, "done"));
  tree.write(t + "archive/0040-g/0041-m.md", task_md(41, "done"));
  tree.write(t + "0041-m.md", task_md(99, "ready"));  // a task took the old name meanwhile
  tree.write(t + "0001-a.md", task_md(1, "ready", R"("blocked_by": [41])",
                                      "[goal](0040-g.md) [member](0040-g/0041-m.md) [moved](archive/0040-g.md)\n"));
  Graph g({{tree.root(), true}});
  const std::string project = std::string(path_last(tree.root()));
  const Connections& c = g.connections;
  // The root project has the empty key: its task keys begin with the tasks folder.
  EXPECT_EQ(c.by_path.at("docs/tasks/0001-a.md"), g.ref(project, "0001-a.md"));
  EXPECT_EQ(c.archived_by_path.at("docs/tasks/0040-g.md"), g.archived(project, "0040-g.md"));
  EXPECT_EQ(c.archived_by_path.at("docs/tasks/0040-g/0041-m.md"), g.archived(project, "0041-m.md"));
  EXPECT_FALSE(c.archived_by_path.contains("docs/tasks/0041-m.md"));
  const Task_Links& a = g.links(g.ref(project, "0001-a.md"));
  EXPECT_EQ(g.names(a.archived_links, true), (Names{"0040-g.md", "0041-m.md"}));
  EXPECT_EQ(g.names(a.archived_blocked_by, true), (Names{"0041-m.md"}));
  EXPECT_TRUE(task_can_start(c, g.snapshot, g.ref(project, "0001-a.md")));
}

// Projects outside the first root resolve against their own folder, and no
// mention reaches outside the discovery roots.
TEST(ConnectionsRoots, ProjectsOutsideTheFirstRoot) {
  Temp_Tree tree;
  tree.write("first/app/docs/tasks/0001-a.md",
             task_md(1, "ready", "", "[far](../../../../second/docs/notes.md) [secret](../../../../outside/secret.md)\n"));
  tree.write("second/docs/notes.md", "notes\n");
  tree.write("second/src/x.cpp", "x\n");
  tree.write("outside/secret.md", "secret\n");
  tree.write("second/docs/tasks/0001-s.md",
             task_md(1, "ready", "",
                     "[notes](../notes.md) [first](../../../first/app/docs/tasks/0001-a.md)\n"
                     "[secret](../../../outside/secret.md) `../outside/y.cpp` `src/x.cpp:3`\n"));
  for (bool pass_roots : {true, false}) {
    SCOPED_TRACE(pass_roots ? "with roots" : "without roots");
    Graph g({{tree.path("first"), false}, {tree.path("second"), true}}, pass_roots);
    const std::string second = path_absolute_clean(tree.path("second"));
    const Task_Links& s = g.links(g.ref("second", "0001-s.md"));
    EXPECT_EQ(s.documents, (Strings{second + "/docs/notes.md"}));
    EXPECT_EQ(s.files, (Strings{second + "/docs/notes.md", second + "/src/x.cpp"}));
    EXPECT_EQ(g.names(s.links), (Names{"0001-a.md"}));
    EXPECT_EQ(g.connections.by_path.at(second + "/docs/tasks/0001-s.md"), g.ref("second", "0001-s.md"));
    EXPECT_TRUE(g.links(g.ref("app", "0001-a.md")).files.empty());
  }
}

TEST(ConnectionsPathKey, AgainstTheRoot) {
  Connections c;
  c.root = "/work/root";
  c.root_absolute = "/work/root";
  struct Case { const char* path; const char* key; };
  const Case cases[] = {
      {"/work/root", ""},
      {"/work/root/", ""},
      {"/work/root/app/docs/tasks/0001-a.md", "app/docs/tasks/0001-a.md"},
      {"/work/root/./app//x/../y.md", "app/y.md"},
      {"/work/rootless/a.md", "/work/rootless/a.md"},
      {"/other/a.md", "/other/a.md"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(connections_path_key(c, k.path), k.key) << k.path;
    // The appending form leaves what the text held before the key.
    std::string out = "> ";
    connections_path_key_append(out, c, k.path);
    EXPECT_EQ(out, std::string("> ") + k.key) << k.path;
  }

  // A relative root: paths under it are keyed relative to it, and a
  // relative path outside it becomes a full path, never one that begins "..".
  Connections rel;
  rel.root = "fixture-root";
  rel.root_absolute = path_absolute_clean("fixture-root");
  EXPECT_EQ(connections_path_key(rel, "fixture-root/app/a.md"), "app/a.md");
  EXPECT_EQ(connections_path_key(rel, "fixture-root"), "");
  EXPECT_EQ(connections_path_key(rel, "../elsewhere/a.md"), path_absolute_clean("../elsewhere/a.md"));
  std::string out = "> ";
  connections_path_key_append(out, rel, "../elsewhere/a.md");
  EXPECT_EQ(out, "> " + path_absolute_clean("../elsewhere/a.md"));
}

TEST(ReferenceNamedValues, LinksImagesAndCodeOutsideCodeBlocks) {
  std::vector<Named_Value> values = reference_named_values(
      "# Title with `src/h.cpp`\n"
      "\n"
      "A [*multi* **part**](a.md) link, ![img](pic.png) and `code/x.cpp`.\n"
      "\n"
      "```\n`src/fenced.cpp` [f](f.md)\n```\n");
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0].text, "src/h.cpp");
  EXPECT_FALSE(values[0].link);
  EXPECT_EQ(values[1].text, "a.md");
  EXPECT_TRUE(values[1].link);
  EXPECT_EQ(values[2].text, "pic.png");
  EXPECT_TRUE(values[2].link);
  EXPECT_EQ(values[3].text, "code/x.cpp");
  EXPECT_FALSE(values[3].link);

  // Front matter at the top of a body is no mention either.
  values = reference_named_values("---\nsee: `src/fm.cpp` [f](fm.md)\n---\n\nText `src/b.cpp`.\n");
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].text, "src/b.cpp");
}

// ---- a build that takes over the mentions of unchanged bodies

std::string refs_text(const std::vector<Task_Ref>& refs) {
  std::string out;
  for (Task_Ref r : refs) out += std::to_string(r.project) + ":" + std::to_string(r.task) + ",";
  return out;
}
std::string users_text(const File_Users& refs) { return refs_text(std::vector<Task_Ref>(refs.begin(), refs.end())); }

std::vector<std::string> graph_whole(const Connections& c) {
  std::vector<std::string> out;
  for (size_t p = 0; p < c.tasks.size(); ++p) {
    for (size_t t = 0; t < c.tasks[p].size(); ++t) {
      const Task_Links& l = c.tasks[p][t];
      std::string line = std::to_string(p) + "/" + std::to_string(t) + " " + refs_text(l.blocked_by) + "|" +
                         refs_text(l.archived_blocked_by) + "|" + refs_text(l.unblocks) + "|" +
                         refs_text(l.links) + "|" + refs_text(l.backlinks) + "|" + refs_text(l.archived_links) + "|";
      for (int64_t m : l.missing) line += std::to_string(m) + ",";
      for (const std::string& d : l.documents) line += "|d " + d;
      for (const std::string& f : l.files) line += "|f " + f;
      out.push_back(line);
    }
  }
  std::vector<std::string> files;
  for (const auto& [key, users] : c.files) files.push_back("file " + key + " " + users_text(users));
  std::sort(files.begin(), files.end());
  out.insert(out.end(), files.begin(), files.end());
  return out;
}

// Built again over the snapshot before, the graph is the one a fresh build
// gives: bodies changed, moved to another place in the order, added and
// removed, a link whose target came or went.
TEST(ConnectionsAgain, EqualsAFreshBuild) {
  Temp_Tree tree;
  const std::string t = "app/docs/tasks/";
  tree.write(t + "0001-a.md", task_md(1, "ready", "", "See [b](0002-b.md) and `src/main.c`.\n"));
  tree.write(t + "0002-b.md", task_md(2, "ready", R"("blocked_by": [1])", "Back to [a](0001-a.md).\n"));
  tree.write(t + "0003-c.md", task_md(3, "ready", "", "Needs [gone](0009-later.md) and [doc](../guide.md).\n"));
  tree.write(t + "0004-d.md", task_md(4, "ready", "", "Plain.\n"));
  tree.write("app/src/main.c", "int main;");
  tree.write("app/docs/guide.md", "# Guide");
  const std::vector<Discovery_Root> roots = {{tree.root(), false}};
  Snapshot before = discover_roots(roots, "");
  Connections again;
  connections_build(again, before, roots);

  tree.write(t + "0001-a.md", task_md(1, "done", "", "See [c](0003-c.md) and `src/main.c`.\n"));
  tree.write(t + "0002-b.md", task_md(2, "proposed", R"("blocked_by": [1])", "Back to [a](0001-a.md).\n"));
  tree.write(t + "0009-later.md", task_md(9, "ready", "", "Now here: [d](0004-d.md).\n"));
  std::filesystem::remove(tree.path(t + "0004-d.md"));
  tree.write(t + "0000-first.md", task_md(0, "ready", "", "Plain.\n"));
  Snapshot after = discover_roots(roots, "");
  connections_build(again, after, roots, &before);
  Connections fresh;
  connections_build(fresh, after, roots);
  EXPECT_EQ(graph_whole(again), graph_whole(fresh));
}

// Updated over the projects a discovery read, the others taken over whole,
// the graph is the one a fresh build gives: links across projects to tasks
// that came, went or moved in the order, archived targets, files, and a
// project that came into the root or left it.
TEST(ConnectionsUpdate, EqualsAFreshBuild) {
  const std::string a = "alpha/docs/tasks/", b = "beta/docs/tasks/", c = "gamma/docs/tasks/";
  struct Case {
    const char* what;
    std::function<void(Temp_Tree&)> change;
    Names changed;  // the projects read again
  };
  const Case cases[] = {
      {"nothing", [](Temp_Tree&) {}, {"alpha"}},
      {"a task another project links to comes",
       [&](Temp_Tree& t) { t.write(a + "0005-later.md", task_md(5, "ready", "", "Plain.\n")); }, {"alpha"}},
      {"a task another project links to goes", [&](Temp_Tree& t) { std::filesystem::remove(t.path(a + "0002-b.md")); },
       {"alpha"}},
      {"a linked task moves up the order",
       [&](Temp_Tree& t) { t.write(a + "0002-b.md", task_md(2, "in-progress", "", "Now first.\n")); }, {"alpha"}},
      {"a task is archived",
       [&](Temp_Tree& t) {
         std::filesystem::create_directories(t.path(a + "archive"));
         std::filesystem::rename(t.path(a + "0001-a.md"), t.path(a + "archive/0001-a.md"));
       },
       {"alpha"}},
      {"the linking project changes", [&](Temp_Tree& t) { t.write(b + "0003-c.md", task_md(3, "done", "", "Gone.\n")); },
       {"beta"}},
      {"a project comes", [&](Temp_Tree& t) { t.write("aaa/docs/tasks/0009-z.md", task_md(9, "ready", "", "[a](../../../alpha/docs/tasks/0001-a.md)\n")); },
       {"aaa"}},
      {"a project goes", [&](Temp_Tree& t) { std::filesystem::remove_all(t.path("alpha")); }, {"alpha"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Temp_Tree tree;
    tree.write(a + "0001-a.md", task_md(1, "ready", "", "See [b](0002-b.md) and `src/main.c`.\n"));
    tree.write(a + "0002-b.md", task_md(2, "ready", R"("blocked_by": [1])", "Back to [a](0001-a.md).\n"));
    tree.write(b + "0003-c.md",
               task_md(3, "ready", "",
                       "Needs [b](../../../alpha/docs/tasks/0002-b.md), [later](../../../alpha/docs/tasks/0005-later.md)"
                       " and [old](../../../alpha/docs/tasks/archive/0001-a.md).\n"));
    tree.write(b + "0004-d.md", task_md(4, "ready", R"("blocked_by": [3])", "Plain, `src/main.c`.\n"));
    tree.write(c + "0001-g.md", task_md(1, "ready", "", "Reads [a](../../../alpha/docs/tasks/0001-a.md).\n"));
    // Only mentions of what is not there yet.
    tree.write("delta/docs/tasks/0001-w.md",
               task_md(1, "ready", "", "Waits for [later](../../../alpha/docs/tasks/0005-later.md).\n"));
    tree.write("alpha/src/main.c", "int main;");
    const std::vector<Discovery_Root> roots = {{tree.root(), false}};
    Snapshot before = discover_roots(roots, "");
    Connections again;
    connections_build(again, before, roots);

    k.change(tree);
    Discovery_Reuse reuse;
    std::vector<int64_t> taken;
    reuse.previous = &before;
    reuse.projects_known = true;
    for (const std::string& name : k.changed) reuse.changed_projects.push_back(tree.path(name));
    reuse.previous_given = &before;
    reuse.taken = &taken;
    Snapshot after = discover_roots(roots, "", reuse);
    ASSERT_TRUE(std::count(taken.begin(), taken.end(), -1) < int64_t(taken.size()));
    connections_update(again, after, roots, before, taken);
    Connections fresh;
    connections_build(fresh, after, roots);
    EXPECT_EQ(graph_whole(again), graph_whole(fresh));
  }
}


// ---- the same graph however many threads build it

// Every field of the graph, the maps in their own order.
std::vector<std::string> graph_every_field(const Connections& c) {
  std::vector<std::string> out = {std::to_string(c.built) + " " + std::to_string(c.serial) + " " + c.root + " " +
                                  c.root_absolute};
  for (const std::string& bound : c.bounds) out.push_back("bound " + bound);
  // The tables in the order of their keys: two tables of the same entries
  // may hold them in other orders.
  const size_t tables = out.size();
  for (const auto& [key, ref] : c.by_path) out.push_back("task " + key + " " + refs_text({ref}));
  for (const auto& [key, ref] : c.archived_by_path) out.push_back("archived " + key + " " + refs_text({ref}));
  for (const auto& [key, users] : c.files) out.push_back("file " + key + " " + users_text(users));
  std::sort(out.begin() + std::ptrdiff_t(tables), out.end());
  std::vector<std::string> links = graph_whole(c);
  out.insert(out.end(), links.begin(), links.end() - std::ptrdiff_t(c.files.size()));
  for (size_t p = 0; p < c.mentions.size(); ++p) {
    for (size_t t = 0; t < c.mentions[p].size(); ++t) {
      const Body_Mentions& m = c.mentions[p][t];
      std::string line = "mentions " + std::to_string(p) + "/" + std::to_string(t) + " " + m.text;
      for (const Body_Mentions::Mention& at : m.list)
        line += " " + std::to_string(at.start) + "+" + std::to_string(at.size) + (at.link ? "L" : "C");
      out.push_back(line);
    }
  }
  for (size_t p = 0; p < c.asked.size(); ++p) {
    std::string line = "asked " + std::to_string(p);
    for (const std::string& key : c.asked[p]) line += " " + key;
    out.push_back(line);
  }
  return out;
}

// Keeps the calling thread, and so every thread it starts, on one core
// while alive: a build then runs on the calling thread alone.
class One_Core {
 public:
  One_Core() {
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    sched_setaffinity(0, sizeof one, &one);
  }
  ~One_Core() { sched_setaffinity(0, sizeof saved_, &saved_); }
  One_Core(const One_Core&) = delete;
  One_Core& operator=(const One_Core&) = delete;

 private:
  cpu_set_t saved_;
};

// Projects of 100 tasks, enough that every step of a build is spread over
// threads. Each task is blocked by the one before it (some by a number
// no task or only an archived task has, one project has a number twice);
// each body links to the next task, to the same task of the next project,
// to an archived task by its old path and to documents and files that are
// there or not, twice over.
void lay_out_workspace(Temp_Tree& tree, int projects) {
  constexpr int tasks = 100;
  auto file = [](int k) {
    const std::string name = (k < 10 ? "000" : k < 100 ? "00" : "0") + std::to_string(k) + "-t.md";
    return k > tasks - 10 ? "0001-goal/" + name : name;
  };
  for (int p = 0; p < projects; ++p) {
    const std::string project = "ws/p" + std::to_string(p) + "/";
    const std::string next = "../../../p" + std::to_string((p + 1) % projects) + "/docs/tasks/";
    tree.write(project + "docs/guide.md", "# Guide\n");
    tree.write(project + "src/main.c", "int main;\n");
    for (int a = 0; a < 3; ++a) tree.write(project + "docs/tasks/archive/090" + std::to_string(a) + "-old.md", task_md(900 + a, "done"));
    for (int k = 1; k <= tasks; ++k) {
      std::string blocked_by = k > 1 ? std::to_string(k - 1) : "";
      if (k % 7 == 0) blocked_by += ", 999";
      if (k % 11 == 0) blocked_by += ", 901";
      const int id = p == 1 && k == 50 ? 49 : k;
      std::string body;
      for (int twice = 0; twice < 2; ++twice) {
        body += "See [next](" + file(k % tasks + 1) + "), [twin](" + next + file(k) + "), [old](0900-old.md), [guide](../guide.md),"
                " [nowhere](../nowhere.md), `src/main.c` and `src/gone.c`.\n\n";
      }
      tree.write(project + "docs/tasks/" + file(k),
                 task_md(id, k % 5 == 0 ? "done" : "ready", "\"blocked_by\": [" + blocked_by + "]", body));
    }
  }
}

// Discovery again after `changed` projects changed, the others taken over
// from a copy of `before`; `taken` gets where each project came from.
Snapshot rediscover(const std::vector<Discovery_Root>& roots, const Snapshot& before, std::vector<std::string> changed,
                    std::vector<int64_t>& taken) {
  Snapshot copy = before;
  Discovery_Reuse reuse;
  reuse.previous = &copy;
  reuse.projects_known = true;
  reuse.changed_projects = std::move(changed);
  reuse.taken = &taken;
  return discover_roots(roots, "", reuse);
}

// Spread over threads or not, a build gives the same graph, field for
// field and in the same order: as discovered, with a project found twice
// (its tasks under the keys of the other), without the roots, and built
// again over the snapshot before; an update too.
TEST(ConnectionsSpread, OneThreadOrManyGiveTheSameGraph) {
  cpu_set_t cores;
  sched_getaffinity(0, sizeof cores, &cores);
  if (CPU_COUNT(&cores) < 2) GTEST_SKIP() << "one core: nothing is spread";
  Temp_Tree tree;
  lay_out_workspace(tree, 6);
  const std::vector<Discovery_Root> roots = {{tree.path("ws"), false}};
  const Snapshot before = discover_roots(roots, "");
  ASSERT_EQ(before.projects.size(), 6u);
  Snapshot twice = before;
  twice.projects.push_back(before.projects[2]);

  tree.write("ws/p2/docs/tasks/0005-t.md", task_md(5, "ready", "", "Now [twin](../../../p3/docs/tasks/0007-t.md).\n"));
  tree.write("ws/p3/docs/tasks/0200-new.md", task_md(200, "ready", "", "New, after [x](0005-t.md).\n"));
  std::vector<int64_t> taken;
  const Snapshot after = rediscover(roots, before, {tree.path("ws/p2"), tree.path("ws/p3")}, taken);
  ASSERT_EQ(std::count(taken.begin(), taken.end(), -1), 2);

  struct Case {
    const char* what;
    std::function<void(Connections&)> build;
  };
  const Case cases[] = {
      {"as discovered", [&](Connections& c) { connections_build(c, before, roots); }},
      {"a project found twice", [&](Connections& c) { connections_build(c, twice, roots); }},
      {"without the roots", [&](Connections& c) { connections_build(c, before); }},
      {"again over the snapshot before",
       [&](Connections& c) {
         connections_build(c, before, roots);
         connections_build(c, after, roots, &before);
       }},
      {"an update",
       [&](Connections& c) {
         connections_build(c, before, roots);
         connections_update(c, after, roots, before, taken);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Connections one, many;
    {
      One_Core pin;
      k.build(one);
    }
    k.build(many);
    const std::vector<std::string> every = graph_every_field(many);
    EXPECT_EQ(graph_every_field(one), every);
    // A graph with nothing in it would agree as well.
    EXPECT_GE(std::count_if(every.begin(), every.end(), [](const std::string& line) { return line.starts_with("task "); }), 600);
    EXPECT_GT(std::count_if(every.begin(), every.end(), [](const std::string& line) { return line.starts_with("file "); }), 5);
    EXPECT_NE(many.tasks[0][3].links, std::vector<Task_Ref>{});
    EXPECT_NE(many.tasks[0][3].backlinks, std::vector<Task_Ref>{});
    EXPECT_NE(many.tasks[0][3].unblocks, std::vector<Task_Ref>{});
    EXPECT_NE(many.tasks[0][3].archived_links, std::vector<Task_Ref>{});
    EXPECT_NE(many.tasks[0][3].documents, std::vector<std::string>{});
  }
  // The update gives what a fresh build gives.
  Connections updated, fresh;
  connections_build(updated, before, roots);
  connections_update(updated, after, roots, before, taken);
  connections_build(fresh, after, roots);
  EXPECT_EQ(graph_whole(updated), graph_whole(fresh));
}

// A project read again whose files were only rewritten: the graph resolves
// the tasks read and moves the rest, with every link into them, to their
// new places, and gives what a fresh build gives; a file that came makes it
// leave the graph as it was, for an update.
TEST(ConnectionsPatch, RewrittenFilesGiveAFreshBuild) {
  Temp_Tree tree;
  lay_out_workspace(tree, 3);
  const std::vector<Discovery_Root> roots = {{tree.path("ws"), false}};
  const std::string t = "ws/p1/docs/tasks/";
  auto write = [&](const std::string& name, const std::string& text) { tree.write(t + name, text); };
  auto move = [&](const std::string& from, const std::string& to) {
    std::filesystem::rename(tree.path(t + from), tree.path(t + to));
  };
  auto remove = [&](const std::string& name) { std::filesystem::remove(tree.path(t + name)); };
  struct Case {
    const char* what;
    std::function<void()> change;
    Names names;  // the entries changed
    size_t read;  // the tasks read again
    std::function<void()> prepare = [] {};  // before the graph is built
  };
  const Case cases[] = {
      // Closed, it moves behind the open tasks; the tasks after it move up,
      // and so do the links and blockers of every project into them.
      {"a task closed, linking elsewhere",
       [&] {
         write("0005-t.md",
               task_md(5, "done", "\"blocked_by\": [4]", "Now [twin](../../../p2/docs/tasks/0007-t.md) and `src/x.c`.\n"));
       },
       {"0005-t.md"}, 1},
      {"two tasks opened, one with its body as it was",
       [&] {
         write("0010-t.md", task_md(10, "ready", "\"blocked_by\": [9]", "Plain.\n"));
         write("0020-t.md", task_md(20, "proposed", "\"blocked_by\": [19]",
                                    "See [next](0021-t.md), [twin](../../../p2/docs/tasks/0020-t.md), [old](0900-old.md), "
                                    "[guide](../guide.md), [nowhere](../nowhere.md), `src/main.c` and `src/gone.c`.\n\n"
                                    "See [next](0021-t.md), [twin](../../../p2/docs/tasks/0020-t.md), [old](0900-old.md), "
                                    "[guide](../guide.md), [nowhere](../nowhere.md), `src/main.c` and `src/gone.c`.\n\n"));
       },
       {"0010-t.md", "0020-t.md"}, 2},
      // Tasks that came or went change what mentions of their keys resolve
      // to, in the project and in those linking into it.
      {"a file that came", [&] { write("0300-new.md", task_md(300, "ready", "", "After [x](0005-t.md).\n")); },
       {"0300-new.md"}, 1},
      {"a file another project links to, removed", [&] { remove("0007-t.md"); }, {"0007-t.md"}, 0},
      {"a file written where links waited for it",
       [&] { write("0007-t.md", task_md(7, "ready", "", "Back.\n")); }, {"0007-t.md"}, 1,
       [&] { remove("0007-t.md"); }},
      {"a file renamed", [&] { move("0012-t.md", "0012-renamed.md"); }, {"0012-t.md", "0012-renamed.md"}, 1},
      {"a task archived by hand", [&] { move("0030-t.md", "archive/0030-t.md"); }, {"0030-t.md", "archive/0030-t.md"}, 0},
      {"an archived task removed", [&] { remove("archive/0901-old.md"); }, {"archive/0901-old.md"}, 0},
      {"a file that came under an archived task's old path",
       [&] { write("0900-old.md", task_md(950, "ready", "", "Back to [x](0005-t.md).\n")); }, {"0900-old.md"}, 1},
      {"a task's number changed, blocking others",
       [&] {
         write("0040-t.md", task_md(41, "ready", "\"blocked_by\": [39]",
                                    "See [next](0041-t.md), [old](0900-old.md) and `src/main.c`.\n"));
       },
       {"0040-t.md"}, 1},
      // Which of two tasks carrying one number blocks a third follows their order.
      {"a task moved ahead of another carrying its number",
       [&] { write("0050-t.md", task_md(49, "proposed", "\"blocked_by\": [49]", "Plain.\n")); }, {"0050-t.md"}, 1,
       [&] { write("0061-t.md", task_md(61, "ready", "\"blocked_by\": [49]", "Plain.\n")); }},
      {"a step added to a goal", [&] { write("0001-goal/0400-t.md", task_md(400, "ready", "", "Plain.\n")); },
       {"0001-goal/0400-t.md"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The files laid out lie a tick of the clock behind the look at them:
    // their stamps vouch for them, so that only the files written are read.
    c.prepare();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Snapshot before = discover_roots(roots, "");
    Connections graph;
    connections_build(graph, before, roots);
    c.change();
    Discovery_Reuse reuse;
    reuse.previous = &before;
    reuse.previous_given = &before;
    reuse.settled_ns = 0;
    for (const std::string& name : c.names) reuse.changed_names.push_back(std::string(path_last(name)));
    reuse.projects_known = true;
    reuse.changed_projects = {tree.path("ws/p1")};
    std::vector<int64_t> taken;
    std::vector<Task_Origins> origins;
    reuse.taken = &taken;
    reuse.origins = &origins;
    const Snapshot after = discover_roots(roots, "", reuse);
    ASSERT_EQ(taken, (std::vector<int64_t>{0, -1, 2}));
    ASSERT_EQ(origins.size(), 3u);
    const auto& from = origins[1].tasks;
    EXPECT_EQ(size_t(std::count(from.begin(), from.end(), Task_Ref{-1, -1})), c.read);
    Connections fresh;
    connections_build(fresh, after, roots);
    ASSERT_TRUE(connections_patch(graph, after, roots, before, taken, origins));
    EXPECT_EQ(graph_whole(graph), graph_whole(fresh));
    EXPECT_TRUE(graph.by_path == fresh.by_path);
    EXPECT_TRUE(graph.archived_by_path == fresh.archived_by_path);
    EXPECT_EQ(graph.serial, after.serial);
    // What the patch left is what the next one starts from.
    std::filesystem::remove_all(tree.path("ws/p1"));
    lay_out_workspace(tree, 3);
  }
}

// What a graph built without the bodies has of the whole one: its
// blockers, dependents and path keys are the whole graph's, what bodies
// mention is empty; and no build after it takes those empty mentions for
// the bodies', whether built again over the same snapshot or updated.
TEST(ConnectionsUnread, BlockersOnlyAndNeverTakenOver) {
  Temp_Tree tree;
  lay_out_workspace(tree, 3);
  const std::vector<Discovery_Root> roots = {{tree.path("ws"), false}};
  const Snapshot before = discover_roots(roots, "");
  ASSERT_EQ(before.projects.size(), 3u);
  Connections whole;
  connections_build(whole, before, roots);
  ASSERT_TRUE(whole.mentions_read);

  Connections unread;
  connections_build_unread(unread, before, roots);
  EXPECT_TRUE(unread.built);
  EXPECT_FALSE(unread.mentions_read);
  EXPECT_EQ(unread.serial, whole.serial);
  EXPECT_EQ(unread.bounds, whole.bounds);
  auto keys = [](const Connections& c) {
    std::vector<std::string> out;
    for (const auto& [key, ref] : c.by_path) out.push_back("task " + key + " " + refs_text({ref}));
    for (const auto& [key, ref] : c.archived_by_path) out.push_back("archived " + key + " " + refs_text({ref}));
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(keys(unread), keys(whole));
  ASSERT_EQ(unread.tasks.size(), whole.tasks.size());
  size_t blocked = 0;
  for (size_t p = 0; p < whole.tasks.size(); ++p) {
    ASSERT_EQ(unread.tasks[p].size(), whole.tasks[p].size());
    for (size_t t = 0; t < whole.tasks[p].size(); ++t) {
      const Task_Links &u = unread.tasks[p][t], &w = whole.tasks[p][t];
      EXPECT_EQ(u.blocked_by, w.blocked_by);
      EXPECT_EQ(u.archived_blocked_by, w.archived_blocked_by);
      EXPECT_EQ(u.missing, w.missing);
      EXPECT_EQ(u.unblocks, w.unblocks);
      EXPECT_TRUE(u.links.empty() && u.backlinks.empty() && u.archived_links.empty() && u.documents.empty() &&
                  u.files.empty());
      blocked += w.blocked_by.size();
    }
  }
  EXPECT_GT(blocked, 200u);
  EXPECT_TRUE(unread.files.empty());

  tree.write("ws/p1/docs/tasks/0005-t.md", task_md(5, "ready", "", "Now [twin](../../../p2/docs/tasks/0007-t.md).\n"));
  std::vector<int64_t> taken;
  const Snapshot after = rediscover(roots, before, {tree.path("ws/p1")}, taken);
  ASSERT_EQ(std::count(taken.begin(), taken.end(), -1), 1);
  Connections fresh_before, fresh_after;
  connections_build(fresh_before, before, roots);
  connections_build(fresh_after, after, roots);

  struct Case {
    const char* what;
    std::function<void(Connections&)> then;
    const Connections& expected;
  };
  const Case cases[] = {
      {"built again over the same snapshot", [&](Connections& c) { connections_build(c, before, roots, &before); },
       fresh_before},
      {"built over the next snapshot", [&](Connections& c) { connections_build(c, after, roots, &before); }, fresh_after},
      {"updated", [&](Connections& c) { connections_update(c, after, roots, before, taken); }, fresh_after},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Connections c;
    connections_build_unread(c, before, roots);
    k.then(c);
    EXPECT_TRUE(c.mentions_read);
    EXPECT_EQ(graph_every_field(c).size(), graph_every_field(k.expected).size());
    EXPECT_EQ(graph_whole(c), graph_whole(k.expected));
  }
}

}  // namespace
}  // namespace varnel
