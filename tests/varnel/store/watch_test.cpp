#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "varnel/store/discovery.h"
#include "varnel/store/store_state.h"
#include "varnel/store/watch.h"
#include "varnel/store_fixture.h"

namespace varnel {
namespace {

using varnel_test::holds_without_privileges;
using varnel_test::task_text;
using varnel_test::Temp_Tree;
namespace fs = std::filesystem;

void set_mtime(const std::string& path, int64_t seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

TEST(WatchSignature, FoldsCodePoints) {
  Dir_Entry e;
  e.path = "\xC3\xA9";  // U+00E9
  uint64_t expected = (0xcbf29ce484222325ull ^ 0xE9) * 0x100000001b3ull;
  EXPECT_EQ(uint64_t(watch_fold(watch_basis, e)), expected);
  e.size = 5;
  e.mtime_ns = 9;
  EXPECT_EQ(uint64_t(watch_fold(watch_basis, e)), ((0xcbf29ce484222325ull ^ 5 ^ 9) ^ 0xE9) * 0x100000001b3ull);
  // Invalid sequences fold U+FFFD and move on by one byte.
  struct Case {
    const char* bytes;
    std::vector<uint32_t> points;
  } cases[] = {
      {"\x80" "a", {0xFFFD, 'a'}},
      {"\xC0\xAF", {0xFFFD, 0xFFFD}},
      {"\xE0\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"\xE2\x82", {0xFFFD, 0xFFFD}},
      {"\xF0\x9F\x98\x80", {0x1F600}},
  };
  for (const Case& c : cases) {
    Dir_Entry entry;
    entry.path = c.bytes;
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint32_t p : c.points) h = (h ^ p) * 0x100000001b3ull;
    EXPECT_EQ(uint64_t(watch_fold(watch_basis, entry)), h) << c.bytes;
  }
}

TEST(WatchSignature, EmptyAndMissingRootsGiveTheBasis) {
  EXPECT_EQ(roots_signature_walk({}, ""), watch_basis);
  Discovery_Root missing{"/nonexistent/varnel/root", false};
  EXPECT_EQ(roots_signature_walk({&missing, 1}, ""), watch_basis);
}

// Each step changes the tree; the signature must change exactly when the
// step touches what discovery reads outside the archive.
TEST(WatchSignature, SeesWhatDiscoveryReads) {
  Temp_Tree tree;
  std::string t = "p/docs/tasks/";
  tree.write(t + "0001-a.md", task_text(""));
  tree.write(t + "tasks.json", "{}");
  tree.write(t + "7/0002-member.md", task_text(""));
  tree.write(t + "archive/0003-old.md", task_text(""));
  tree.folder(t + "7/deeper");
  tree.folder(t + "notes");
  tree.folder("p/.git");
  std::vector<Discovery_Root> roots = {{tree.root(), false}};
  struct Step {
    const char* what;
    std::function<void()> act;
    bool changes;
  } steps[] = {
      {"write a task file", [&] { tree.write(t + "0001-a.md", task_text("\"id\": 1")); }, true},
      {"touch a task file", [&] { set_mtime(tree.path(t + "0001-a.md"), 1000); }, true},
      {"create a task file", [&] { tree.write(t + "0004-new.md", task_text("")); }, true},
      {"rename a task file", [&] { fs::rename(tree.path(t + "0004-new.md"), tree.path(t + "0004-renamed.md")); }, true},
      {"delete a task file", [&] { fs::remove(tree.path(t + "0004-renamed.md")); }, true},
      {"create a .txt file", [&] { tree.write(t + "notes.txt", "x"); }, false},
      {"create a .MD file", [&] { tree.write(t + "TASK.MD", "x"); }, false},
      {"create a file named .md", [&] { tree.write(t + ".md", "x"); }, true},
      {"change tasks.json", [&] { tree.write(t + "tasks.json", "{\"statuses\": []}"); }, true},
      {"change inside archive", [&] { tree.write(t + "archive/0003-old.md", "changed"); }, false},
      {"add to archive", [&] { tree.write(t + "archive/0005-x.md", "x"); }, false},
      {"remove archive", [&] { fs::remove_all(tree.path(t + "archive")); }, false},
      {"add to goal folder", [&] { tree.write(t + "7/0006-more.md", task_text("")); }, true},
      {"add deeper in goal folder", [&] { tree.write(t + "7/deeper/0007-no.md", task_text("")); }, false},
      {"tasks.json in goal folder", [&] { tree.write(t + "7/tasks.json", "{}"); }, true},  // the folder's own time
      {"add to non-goal folder", [&] { tree.write(t + "notes/0008-no.md", task_text("")); }, false},
      {"add inside .git", [&] { tree.write("p/.git/docs/tasks/0009.md", task_text("")); }, false},
      {"new project with tasks", [&] { tree.write("q/docs/tasks/0010.md", task_text("")); }, true},
      {"new empty project", [&] { tree.folder("r"); }, false},
  };
  int64_t last = roots_signature_walk(roots, "");
  for (const Step& step : steps) {
    step.act();
    int64_t now = roots_signature_walk(roots, "");
    EXPECT_EQ(now != last, step.changes) << step.what;
    last = now;
  }
}

TEST(WatchSignature, ProjectRootsAndRepeatedRoots) {
  Temp_Tree tree;
  tree.write("p/docs/tasks/0001.md", task_text(""));
  tree.write("p/sub/docs/tasks/0002.md", task_text(""));
  std::vector<Discovery_Root> project = {{tree.path("p"), true}};
  int64_t before = roots_signature_walk(project, "");
  tree.write("p/sub/docs/tasks/0003.md", task_text(""));
  EXPECT_EQ(roots_signature_walk(project, ""), before);  // a project root's subfolders are not looked into

  int64_t once = roots_signature_walk(project, "");
  std::vector<Discovery_Root> twice = {{tree.path("p"), true}, {tree.path("p"), true}};
  Dir_Listing listing = list_folder(tree.path("p/docs/tasks"), true);
  uint64_t project_fold = uint64_t(watch_basis);
  for (const Dir_Entry& e : listing.entries) project_fold += uint64_t(watch_fold(watch_basis, e));
  EXPECT_EQ(once, watch_join(watch_basis, int64_t(uint64_t(watch_basis) + uint64_t(watch_fold(watch_basis, listing.entries[0])))));
  EXPECT_EQ(roots_signature_walk(twice, ""),
            watch_join(watch_join(watch_basis, int64_t(project_fold)), int64_t(project_fold)));
}

// The walk folds each entry's full path; names that are not valid UTF-8 on
// either side of a separator fold as if the path were decoded whole.
TEST(WatchSignature, FoldsWholePathsOfOddNames) {
  Temp_Tree tree;
  std::string folder = "p\xC3/docs/tasks";
  tree.write(folder + "/\xA9" "0001.md", task_text(""));
  tree.write(folder + "/7\xE2\x82/\xAC" "0002.md", task_text(""));
  std::vector<Discovery_Root> roots = {{tree.path("p\xC3"), true}};
  uint64_t expected = uint64_t(watch_basis);
  Dir_Listing top = list_folder(tree.path(folder), true);
  ASSERT_EQ(top.entries.size(), 2u);
  expected += uint64_t(watch_fold(watch_basis, top.entries[0]));  // the goal folder "7..."
  expected += uint64_t(watch_fold(watch_basis, list_folder(top.entries[0].path, true).entries[0]));
  expected += uint64_t(watch_fold(watch_basis, top.entries[1]));
  EXPECT_EQ(roots_signature_walk(roots, ""), watch_join(watch_basis, int64_t(expected)));
}

// The cached signature must equal a fresh walk after every kind of change,
// and must not walk while nothing changes.
TEST(WatchCache, AgreesWithAFreshWalk) {
  Temp_Tree tree;
  std::string t = "proj/docs/tasks/";
  tree.write(t + "0001-a.md", task_text(""));
  tree.write(t + "3/0002-b.md", task_text(""));
  tree.folder("bare");
  Watch_Cache cache;
  std::vector<Discovery_Root> roots = {{tree.path("root"), false}, {tree.path("proj"), true}};
  std::string tasks_folder;
  struct Step {
    const char* what;
    std::function<void()> act;
  } steps[] = {
      {"nothing", [] {}},
      {"create the missing root", [&] { tree.folder("root"); }},
      {"project under the root", [&] { tree.folder("root/app"); }},
      {"its docs folder", [&] { tree.folder("root/app/docs"); }},
      {"its tasks folder", [&] { tree.folder("root/app/docs/tasks"); }},
      {"a task there", [&] { tree.write("root/app/docs/tasks/0001.md", task_text("")); }},
      {"change a task", [&] { tree.write(t + "0001-a.md", task_text("\"id\": 4")); }},
      {"touch a task", [&] { set_mtime(tree.path(t + "0001-a.md"), 5000); }},
      {"touch a goal folder", [&] { set_mtime(tree.path(t + "3"), 6000); }},
      {"add a task", [&] { tree.write(t + "0005-c.md", task_text("")); }},
      {"rename a task", [&] { fs::rename(tree.path(t + "0005-c.md"), tree.path(t + "0005-d.md")); }},
      {"remove a task", [&] { fs::remove(tree.path(t + "0005-d.md")); }},
      {"add to a goal", [&] { tree.write(t + "3/0006.md", task_text("")); }},
      {"new goal folder", [&] { tree.folder(t + "9"); }},
      {"task in the new goal", [&] { tree.write(t + "9/0007.md", task_text("")); }},
      {"rename a goal folder", [&] { fs::rename(tree.path(t + "9"), tree.path(t + "10")); }},
      {"task in the renamed goal", [&] { tree.write(t + "10/0008.md", task_text("")); }},
      {"remove a goal folder", [&] { fs::remove_all(tree.path(t + "10")); }},
      {"rename the docs folder", [&] { fs::rename(tree.path("root/app/docs"), tree.path("root/app/docs2")); }},
      {"task in the renamed folder", [&] { tree.write("root/app/docs2/tasks/0009.md", task_text("")); }},
      {"rename it back", [&] { fs::rename(tree.path("root/app/docs2"), tree.path("root/app/docs")); }},
      {"rename a project", [&] { fs::rename(tree.path("root/app"), tree.path("root/app2")); }},
      {"task after the rename", [&] { tree.write("root/app2/docs/tasks/0011.md", task_text("")); }},
      {"replace tasks folder by a file", [&] {
         fs::remove_all(tree.path("root/app2/docs/tasks"));
         tree.write("root/app2/docs/tasks", "a file");
       }},
      {"and back to a folder", [&] {
         fs::remove(tree.path("root/app2/docs/tasks"));
         tree.write("root/app2/docs/tasks/0012.md", task_text(""));
       }},
      {"change the tasks folder setting", [&] { tasks_folder = "docs"; }},
      {"a task in the new tasks folder", [&] { tree.write("proj/docs/0013.md", task_text("")); }},
      {"setting back", [&] { tasks_folder = ""; }},
      {"remove the root", [&] { fs::remove_all(tree.path("root")); }},
      {"recreate the root with a project", [&] { tree.write("root/x/docs/tasks/0014.md", task_text("")); }},
      {"change the roots", [&] { roots.push_back({tree.path("bare"), false}); }},
  };
  for (const Step& step : steps) {
    step.act();
    int64_t cached = cache.signature(roots, tasks_folder);
    EXPECT_EQ(cached, roots_signature_walk(roots, tasks_folder)) << step.what;
    uint64_t walks = cache.walks();
    EXPECT_EQ(cache.signature(roots, tasks_folder), cached) << step.what;
    EXPECT_EQ(cache.walks(), walks) << step.what << ": walked again with nothing changed";
  }
}

// A folder that cannot be watched but can be passed through leaves a gap, so
// the cache walks every time; one that cannot be entered at all changes only
// through its parent, so the cache still holds.
TEST(WatchCache, FoldersItCannotWatch) {
  Temp_Tree tree;
  chmod(tree.root().c_str(), 0755);
  tree.write("root/open/docs/tasks/0001.md", task_text(""));
  tree.folder("root/passable");
  tree.write("root/closed/docs/tasks/0003.md", task_text(""));
  for (const char* folder : {"root", "root/open", "root/open/docs", "root/open/docs/tasks"})
    chmod(tree.path(folder).c_str(), 0755);
  // The unprivileged user may create in it and pass through it, not list it.
  std::string passable = tree.path("root/passable");
  if (geteuid() == 0 && chown(passable.c_str(), 65534, 65534) != 0) FAIL() << "chown";
  chmod(passable.c_str(), 0311);
  chmod(tree.path("root/closed").c_str(), 0700);  // closed to the unprivileged user
  std::vector<Discovery_Root> roots = {{tree.path("root"), false}};
  EXPECT_TRUE(holds_without_privileges([&] {
    Watch_Cache cache;
    int64_t first = cache.signature(roots, "");
    if (first != roots_signature_walk(roots, "")) return false;
    // A tasks folder appears behind the folder that cannot be watched: only
    // a walk can see it.
    std::string docs = passable + "/docs";
    if (mkdir(docs.c_str(), 0755) != 0 || mkdir((docs + "/tasks").c_str(), 0755) != 0) return false;
    int fd = open((docs + "/tasks/0002.md").c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0 || write(fd, "x", 1) != 1) return false;
    close(fd);
    int64_t second = cache.signature(roots, "");
    return second != first && second == roots_signature_walk(roots, "");
  }));
  chmod(passable.c_str(), 0700);
  EXPECT_TRUE(holds_without_privileges([&] {
    Watch_Cache cache;
    cache.signature(roots, "");
    cache.signature(roots, "");
    return cache.walks() == 1;
  }));
}

// Enters a folder for the life of the record.
struct Working_Folder {
  std::string before = fs::current_path().string();
  explicit Working_Folder(const std::string& folder) { fs::current_path(folder); }
  ~Working_Folder() { fs::current_path(before); }
};

// The first load sets the watches, lets discovery read, and takes the
// stamps of what it read instead of looking at every file beforehand: the
// value is a fresh walk's of what was read, and whatever changed after a
// read shows at the next signature.
TEST(WatchCache, TakesTheStampsDiscoveryRead) {
  const std::string t = "root/app/docs/tasks/";
  struct Case {
    const char* what;
    std::function<void(Temp_Tree&)> before_read;
    std::function<void(Temp_Tree&, Snapshot&)> after_read;
    bool changes;
    bool snapshot_whole = true;  // the snapshot holds every file there was when it was read
  } cases[] = {
      {"nothing", {}, {}, false},
      {"a task written before its read", [&](Temp_Tree& tree) { tree.write(t + "0001-a.md", task_text("\"id\": 12")); },
       {}, false},
      // Discovery takes the folders as the walk listed them: a file added
      // in between is read by the reload its event brings.
      {"a task added between the walk and the reads",
       [&](Temp_Tree& tree) { tree.write(t + "0009-new.md", task_text("")); }, {}, true, false},
      {"a task written after its read", {},
       [&](Temp_Tree& tree, Snapshot&) { tree.write(t + "0001-a.md", task_text("\"id\": 12")); }, true},
      {"a task added after the reads", {},
       [&](Temp_Tree& tree, Snapshot&) { tree.write(t + "0009-new.md", task_text("")); }, true},
      {"a goal member touched", {}, [&](Temp_Tree& tree, Snapshot&) { set_mtime(tree.path(t + "3/0002-b.md"), 7000); },
       true},
      {"tasks.json rewritten", {},
       [&](Temp_Tree& tree, Snapshot&) { tree.write(t + "tasks.json", "{\"statuses\": [\"a\"]}"); }, true},
      {"a task of the project root rewritten", {},
       [&](Temp_Tree& tree, Snapshot&) { tree.write("proj/docs/tasks/0001-p.md", task_text("\"id\": 3")); }, true},
      // A file listed by the walk that the snapshot has no stamp for (read
      // in between, gone by discovery's look): its project is walked again.
      {"a task the snapshot lacks", {},
       [&](Temp_Tree&, Snapshot& snapshot) {
         for (Project& project : snapshot.projects)
           if (project.name == "app") project.tasks.pop_back();
       },
       true, false},
  };
  for (const Case& c : cases) {
    Temp_Tree tree;
    tree.write(t + "0001-a.md", task_text(""));
    tree.write(t + "tasks.json", "{}");
    tree.write(t + "3/0002-b.md", task_text(""));
    tree.write(t + "archive/0003-old.md", task_text(""));
    tree.folder("root/bare");
    tree.write("proj/docs/tasks/0001-p.md", task_text(""));
    // Enough projects that their stamps are matched on several threads.
    for (int k = 10; k < 40; ++k) tree.write("root/more" + std::to_string(k) + "/docs/tasks/0001-m.md", task_text(""));
    ASSERT_EQ(symlink(tree.path(t + "0001-a.md").c_str(), tree.path(t + "0004-link.md").c_str()), 0);
    // A project root given relative to the working folder, as a checkout's
    // is: discovery reads it under its absolute path.
    Working_Folder here(tree.root());
    std::vector<Discovery_Root> roots = {{tree.path("root"), false}, {"proj", true}};
    Watch_Cache cache;
    Folder_Listings listed;
    ASSERT_TRUE(cache.watch_before_read(roots, "", &listed));
    if (c.before_read) c.before_read(tree);
    Discovery_Reuse fresh;
    fresh.listed = &listed;
    Snapshot snapshot = discover_roots(roots, "", fresh);
    if (!c.before_read) {
      // The same projects and files as a discovery that lists for itself.
      Snapshot own = discover_roots(roots, "");
      ASSERT_EQ(snapshot.projects.size(), own.projects.size()) << c.what;
      for (size_t p = 0; p < own.projects.size(); ++p) {
        ASSERT_EQ(snapshot.projects[p].tasks.size(), own.projects[p].tasks.size()) << c.what;
        for (size_t k = 0; k < own.projects[p].tasks.size(); ++k)
          EXPECT_EQ(snapshot.projects[p].tasks[k].path, own.projects[p].tasks[k].path) << c.what;
        EXPECT_EQ(snapshot.projects[p].archived.size(), own.projects[p].archived.size()) << c.what;
      }
    }
    int64_t read = roots_signature_walk(roots, "");
    if (c.after_read) c.after_read(tree, snapshot);
    int64_t taken = cache.stamps_take(snapshot);
    if (c.snapshot_whole) {
      EXPECT_EQ(taken, read) << c.what;
    }
    int64_t next = cache.signature(roots, "");
    EXPECT_EQ(next, roots_signature_walk(roots, "")) << c.what;
    EXPECT_EQ(next != taken, c.changes) << c.what;
    if (!c.before_read && !c.after_read) {
      EXPECT_EQ(cache.walks(), 1u) << c.what << ": walked again with nothing changed";
    }
  }
}

TEST(WatchCache, ServesTheApplicationState) {
  Temp_Tree tree;
  tree.write("p/docs/tasks/0001.md", task_text(""));
  Store_State state;
  state.discovery_roots = {{tree.path("p"), true}};
  int64_t first = roots_watch_signature(state);
  EXPECT_EQ(first, roots_signature_walk(state.discovery_roots, ""));
  tree.write("p/docs/tasks/0002.md", task_text(""));
  EXPECT_NE(roots_watch_signature(state), first);
  store_state_teardown(state);
  EXPECT_EQ(roots_watch_signature(state), roots_signature_walk(state.discovery_roots, ""));
}

// Where inotify sees every change the cache trusts its watches; where
// writes can come from another machine, or the type is unknown, it walks.
TEST(WatchCache, FileSystemTypes) {
  struct Case {
    const char* name;
    uint64_t type;
    bool reports;
  } cases[] = {
      {"ext2/3/4", 0xEF53, true},     {"xfs", 0x58465342, true},      {"btrfs", 0x9123683E, true},
      {"tmpfs", 0x01021994, true},    {"f2fs", 0xF2F52010, true},     {"overlay", 0x794c7630, true},
      {"zfs", 0x2fc12fc1, true},      {"vfat", 0x4d44, true},         {"nfs", 0x6969, false},
      {"smb", 0x517B, false},         {"cifs", 0xFF534D42, false},    {"smb2", 0xFE534D42, false},
      {"fuse, sshfs, virtiofs", 0x65735546, false},                    {"9p", 0x01021997, false},
      {"ceph", 0x00c36400, false},    {"afs", 0x6B414653, false},     {"unknown", 0x12345678, false},
      {"zero", 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(fs_type_reports_changes(c.type), c.reports) << c.name;
}

// Appends to a file through another of its names.
void append(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
  close(fd);
}

// A project whose one task file has a second name outside the watched
// folders: a write through that name raises no event where the cache looks.
struct Linked_Task {
  Temp_Tree tree;
  std::string alias = tree.path("elsewhere/alias.md");
  std::vector<Discovery_Root> roots = {{tree.path("p"), true}};

  Linked_Task() {
    std::string task = tree.write("p/docs/tasks/0001.md", task_text(""));
    tree.folder("elsewhere");
    EXPECT_EQ(link(task.c_str(), alias.c_str()), 0);
  }
};

// Waits (up to `limit`) for the cached signature to move away from `from`;
// returns how long that took, or `limit` when it did not.
std::chrono::milliseconds until_changed(Watch_Cache& cache, std::span<const Discovery_Root> roots, int64_t from,
                                        std::chrono::milliseconds limit) {
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (cache.signature(roots, "") != from || waited >= limit) return waited;
    usleep(10000);
  }
}

// A write through a hard link outside the watched folders raises no event
// there; the confirming walk still shows it within the confirm period.
TEST(WatchCache, AWriteThroughAHardLinkShowsWithinTheConfirmPeriod) {
  Linked_Task linked;
  const std::vector<Discovery_Root>& roots = linked.roots;
  constexpr auto period = std::chrono::milliseconds(400);
  Watch_Cache cache({.confirm_every = period});
  int64_t before = cache.signature(roots, "");
  append(linked.alias, "more\n");
  // Nothing but the confirming walk can show it: that it shows at all says
  // the walk ran. How soon is the period plus a poll and a walk, which a
  // machine busy with the sanitizers' builds stretches many times over.
  constexpr auto limit = std::chrono::milliseconds(10000);
  auto waited = until_changed(cache, roots, before, limit);
  EXPECT_LT(waited.count(), limit.count());
  EXPECT_EQ(cache.signature(roots, ""), roots_signature_walk(roots, ""));
}

// Agents write source files, notes and logs beside their tasks all the time:
// an event about an entry the signature does not read costs no walk, one
// about an entry it reads costs exactly one, and the value stays a fresh
// walk's either way.
TEST(WatchCache, OnlyEventsAboutWhatTheSignatureReadsCostAWalk) {
  Temp_Tree tree;
  std::string t = "root/app/docs/tasks/";
  tree.write(t + "0001-a.md", task_text(""));
  tree.write(t + "3/0002-b.md", task_text(""));
  tree.write("root/app/src/main.c", "int main;");
  tree.write("root/app/docs/guide.md", "# Guide");
  tree.write("root/notes.txt", "x");
  std::vector<Discovery_Root> roots = {{tree.path("root"), false}};
  Watch_Cache cache;
  struct Step {
    const char* what;
    std::function<void()> act;
    bool walks;
  } steps[] = {
      {"a source file in the project", [&] { tree.write("root/app/build.log", "ok"); }, false},
      {"a file in a project subfolder", [&] { tree.write("root/app/src/main.c", "int main(void);"); }, false},
      {"a file in the docs folder", [&] { tree.write("root/app/docs/guide.md", "# Guide 2"); }, false},
      {"a note in the tasks folder", [&] { tree.write(t + "notes.txt", "n"); }, false},
      {"a file in the root", [&] { tree.write("root/notes.txt", "y"); }, false},
      {"a hidden folder in the root", [&] { tree.folder("root/.cache"); }, false},
      // The archive is left out of the value, but its headers are shown.
      {"a file inside archive", [&] { tree.write(t + "archive/0009.md", task_text("")); }, true},
      {"a note inside archive", [&] { tree.write(t + "archive/notes.txt", "n"); }, false},
      {"a task file", [&] { tree.write(t + "0001-a.md", task_text("\"id\": 1")); }, true},
      {"tasks.json", [&] { tree.write(t + "tasks.json", "{}"); }, true},
      {"a note in a goal folder", [&] { tree.write(t + "3/notes.txt", "n"); }, true},  // the folder's own time
      {"that note again", [&] { tree.write(t + "3/notes.txt", "nn"); }, false},
      {"a task in a goal folder", [&] { tree.write(t + "3/0002-b.md", task_text("\"id\": 2")); }, true},
      {"a new goal folder", [&] { tree.folder(t + "4"); }, true},
      {"a new project folder", [&] { tree.folder("root/other"); }, true},
      {"its docs folder", [&] { tree.folder("root/other/docs"); }, true},
      {"a file beside it", [&] { tree.write("root/other/docs/readme.txt", "r"); }, false},
      {"the docs folder renamed", [&] { fs::rename(tree.path("root/app/docs"), tree.path("root/app/papers")); }, true},
  };
  int64_t value = cache.signature(roots, "");
  for (const Step& step : steps) {
    uint64_t walks = cache.walks();
    step.act();
    value = cache.signature(roots, "");
    EXPECT_EQ(cache.walks() - walks, step.walks ? 1u : 0u) << step.what;
    EXPECT_EQ(value, roots_signature_walk(roots, "")) << step.what;
  }
}

// What a reload must read again: the entries and folders the events named
// since the last take, or everything while the watches could have missed a
// change.
TEST(WatchCache, NamesWhatChangedSinceTheLastTake) {
  Temp_Tree tree;
  std::string t = "root/app/docs/tasks/";
  tree.write(t + "0001-a.md", task_text(R"("title": "Aaa")"));
  tree.write(t + "3/0002-b.md", task_text(""));
  tree.write("root/app/src/main.c", "int main;");
  std::vector<Discovery_Root> roots = {{tree.path("root"), false}};
  using Names = std::vector<std::string>;
  struct Step {
    const char* what;
    std::function<void()> act;
    bool all;
    Names names, folders;
  } steps[] = {
      {"nothing", [] {}, false, {}, {}},
      {"a task written again with the same size", [&] { tree.write(t + "0001-a.md", task_text(R"("title": "Aab")")); },
       false, {"0001-a.md"}, {}},
      {"a task in a goal folder", [&] { tree.write(t + "3/0002-b.md", task_text("\"id\": 2")); }, false,
       {"0002-b.md"}, {}},
      {"a task renamed", [&] { fs::rename(tree.path(t + "0001-a.md"), tree.path(t + "0001-c.md")); }, false,
       {"0001-a.md", "0001-c.md"}, {}},
      {"a source file, which discovery never reads", [&] { tree.write("root/app/src/main.c", "int x;"); }, false,
       {}, {}},
      {"a goal folder renamed", [&] { fs::rename(tree.path(t + "3"), tree.path(t + "4")); }, false, {},
       {"3", "4"}},
      {"a project added", [&] { tree.write("root/other/docs/tasks/0005.md", task_text("")); }, false, {},
       {"other"}},
      {"other roots", [&] { roots.push_back({tree.path("root/app"), true}); }, true, {}, {}},
  };
  Watch_Cache cache;
  EXPECT_TRUE(cache.changes_take(roots, "").all) << "before any watch was set";
  cache.signature(roots, "");
  EXPECT_TRUE(cache.changes_take(roots, "").all) << "the first take cannot vouch for the time before it";
  for (const Step& step : steps) {
    step.act();
    // A take drains the queue itself; the frame's signature still sees the change.
    Watch_Changes changes = cache.changes_take(roots, "");
    EXPECT_EQ(changes.all, step.all) << step.what;
    if (!step.all) {
      std::sort(changes.names.begin(), changes.names.end());
      std::sort(changes.folders.begin(), changes.folders.end());
      EXPECT_EQ(changes.names, step.names) << step.what;
      EXPECT_EQ(changes.folders, step.folders) << step.what;
      EXPECT_TRUE(changes.untrusted_devices.empty()) << step.what;
    }
    EXPECT_EQ(cache.signature(roots, ""), roots_signature_walk(roots, "")) << step.what;
  }
  EXPECT_TRUE(cache.changes_take(roots, "").all) << "the take before the walk for the new roots";
  EXPECT_FALSE(cache.changes_take(roots, "").all) << "the walk for the new roots set their watches";
  cache.reset();
  EXPECT_TRUE(cache.changes_take(roots, "").all) << "after a reset";
}

// An event about one project walks that project again, not every root: the
// take names the projects the events were about (a project that came, went
// or was renamed by its entry in the root), and the value stays a fresh
// walk's.
TEST(WatchCache, AnEventWalksAgainOnlyTheProjectItWasAbout) {
  Temp_Tree tree;
  std::string t = "root/app/docs/tasks/";
  tree.write(t + "0001-a.md", task_text(""));
  tree.write(t + "3/0002-b.md", task_text(""));
  tree.write("root/other/docs/tasks/0003.md", task_text(""));
  tree.write("root/app/src/main.c", "int main;");
  std::vector<Discovery_Root> roots = {{tree.path("root"), false}};
  using Names = std::vector<std::string>;
  struct Step {
    const char* what;
    std::function<void()> act;
    Names projects;  // relative to the tree
  } steps[] = {
      {"a task written", [&] { tree.write(t + "0001-a.md", task_text("\"id\": 1")); }, {"root/app"}},
      {"a task in a goal folder", [&] { tree.write(t + "3/0004.md", task_text("")); }, {"root/app"}},
      {"a task in each project",
       [&] {
         tree.write(t + "0005.md", task_text(""));
         tree.write("root/other/docs/tasks/0006.md", task_text(""));
       },
       {"root/app", "root/other"}},
      {"a source file", [&] { tree.write("root/app/src/main.c", "int x;"); }, {}},
      {"a project moved in",
       [&] {
         tree.write("staging/lantern/docs/tasks/0007.md", task_text(""));
         fs::rename(tree.path("staging/lantern"), tree.path("root/lantern"));
       },
       {"root/lantern"}},
      {"a task in the project moved in", [&] { tree.write("root/lantern/docs/tasks/0008.md", task_text("")); },
       {"root/lantern"}},
      {"a project moved out", [&] { fs::rename(tree.path("root/other"), tree.path("staging/other")); },
       {"root/other"}},
      {"a write in the project moved out", [&] { tree.write("staging/other/docs/tasks/0009.md", task_text("")); },
       {}},
      {"a project renamed", [&] { fs::rename(tree.path("root/lantern"), tree.path("root/lamp")); },
       {"root/lamp", "root/lantern"}},
      {"a task in the renamed project", [&] { tree.write("root/lamp/docs/tasks/0010.md", task_text("")); },
       {"root/lamp"}},
      {"the root's own tasks folder", [&] { tree.write("root/docs/tasks/0011.md", task_text("")); },
       {"root", "root/docs"}},
  };
  Watch_Cache cache;
  cache.signature(roots, "");
  cache.changes_take(roots, "");
  const uint64_t whole = cache.whole_walks();
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(cache.signature(roots, ""), roots_signature_walk(roots, "")) << step.what;
    Watch_Changes changes = cache.changes_take(roots, "");
    EXPECT_FALSE(changes.all) << step.what;
    EXPECT_TRUE(changes.projects_known) << step.what;
    Names projects;
    for (const std::string& path : changes.projects) projects.push_back(path.substr(tree.root().size() + 1));
    std::sort(projects.begin(), projects.end());
    EXPECT_EQ(projects, step.projects) << step.what;
  }
  EXPECT_EQ(cache.whole_walks(), whole) << "no event reached beyond a project";
  // The roots changed: the projects before were those of other roots.
  roots.push_back({tree.path("staging/other"), true});
  cache.signature(roots, "");
  Watch_Changes changes = cache.changes_take(roots, "");
  EXPECT_FALSE(changes.projects_known);
  EXPECT_EQ(cache.whole_walks(), whole + 1);
}

// An event that names a file in a tasks folder, a goal folder or the
// archive costs a look at that entry alone, not a walk of its project; the
// value stays a fresh walk's, and the take names the entries for the
// reload to read. An event about a folder walks the project, and the take
// then names it whole.
TEST(WatchCache, ANamedEntryIsLookedAtAloneAndNamedToTheReload) {
  Temp_Tree tree;
  const std::string t = "root/app/docs/tasks/";
  tree.write(t + "0001-a.md", task_text(R"("title": "Aaa")"));
  tree.write(t + "tasks.json", "{}");
  tree.write(t + "3/0002-b.md", task_text(""));
  tree.write(t + "archive/0009-old.md", task_text(""));
  tree.write("root/other/docs/tasks/0003.md", task_text(""));
  std::vector<Discovery_Root> roots = {{tree.path("root"), false}};
  using Names = std::vector<std::string>;
  struct Step {
    const char* what;
    std::function<void()> act;
    Names named;  // below app's tasks folder; none when the project is walked
    bool walked = false;
  };
  const Step steps[] = {
      {"a task written", [&] { tree.write(t + "0001-a.md", task_text(R"("title": "Bbbb")")); }, {"0001-a.md"}},
      {"a task written again at its size, its time put back",
       [&] {
         struct stat st;
         ASSERT_EQ(stat(tree.path(t + "0001-a.md").c_str(), &st), 0);
         tree.write(t + "0001-a.md", task_text(R"("title": "Cccc")"));
         timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, tree.path(t + "0001-a.md").c_str(), times, 0), 0);
       },
       {"0001-a.md"}},
      {"a task made", [&] { tree.write(t + "0004-new.md", task_text("")); }, {"0004-new.md"}},
      {"a task renamed", [&] { fs::rename(tree.path(t + "0004-new.md"), tree.path(t + "0000-first.md")); },
       {"0000-first.md", "0004-new.md"}},
      {"a task written aside and moved over another",
       [&] {
         tree.write(t + "0001-a.md.tmp", task_text(R"("title": "Moved over")"));
         fs::rename(tree.path(t + "0001-a.md.tmp"), tree.path(t + "0001-a.md"));
       },
       {"0001-a.md", "0001-a.md.tmp"}},
      {"a task removed", [&] { fs::remove(tree.path(t + "0000-first.md")); }, {"0000-first.md"}},
      {"the status list", [&] { tree.write(t + "tasks.json", R"({"statuses": []})"); }, {"tasks.json"}},
      // The goal folder's own time changes with the entries it holds.
      {"a step added to a goal", [&] { tree.write(t + "3/0005.md", task_text("")); }, {"3/0005.md"}},
      {"a note in a goal folder", [&] { tree.write(t + "3/notes.txt", "n"); }, {"3/notes.txt"}},
      {"a step removed", [&] { fs::remove(tree.path(t + "3/0002-b.md")); }, {"3/0002-b.md"}},
      {"an archived task", [&] { tree.write(t + "archive/0009-old.md", task_text(R"("title": "Old")")); },
       {"archive/0009-old.md"}},
      {"a task archived", [&] { fs::rename(tree.path(t + "0001-a.md"), tree.path(t + "archive/0001-a.md")); },
       {"0001-a.md", "archive/0001-a.md"}},
      {"a goal folder made", [&] { tree.folder(t + "7"); }, {}, true},
      {"a step in the new goal", [&] { tree.write(t + "7/0006.md", task_text("")); }, {"7/0006.md"}},
      {"a file replaced by a folder of its name",
       [&] {
         fs::remove(tree.path(t + "3/0005.md"));
         tree.folder(t + "3/0005.md");
       },
       {}, true},
  };
  Watch_Cache cache;
  cache.signature(roots, "");
  cache.changes_take(roots, "");
  // The files the account holds of the project, kept as entries come and
  // go, are those a fresh discovery reads, and no others.
  auto agrees = [&](bool drop_one) {
    Snapshot fresh = discover_roots(roots, "");
    for (Project& project : fresh.projects) {
      if (project.path != tree.path("root/app")) continue;
      if (drop_one && !project.tasks.empty()) {
        project.tasks.pop_back();
        project.change_keys = {};
      }
      return cache.project_agrees(tree.path("root/app"), project);
    }
    return false;
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const uint64_t walked = cache.project_walks();
    step.act();
    EXPECT_EQ(cache.signature(roots, ""), roots_signature_walk(roots, ""));
    EXPECT_TRUE(agrees(false));
    EXPECT_FALSE(agrees(true));
    EXPECT_TRUE(cache.changes_pending());
    EXPECT_EQ(cache.project_walks() - walked, step.walked ? 1u : 0u);
    Watch_Changes changes = cache.changes_take(roots, "");
    ASSERT_FALSE(changes.all);
    ASSERT_TRUE(changes.projects_known);
    EXPECT_EQ(changes.projects, Names{tree.path("root/app")});
    if (step.walked) {
      EXPECT_TRUE(changes.named.empty());
      continue;
    }
    ASSERT_EQ(changes.named.size(), 1u);
    EXPECT_EQ(changes.named[0].project, tree.path("root/app"));
    Names named = changes.named[0].entries;
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, step.named);
  }
}

// Counts the wakes the cache's thread calls.
struct Wakes {
  std::mutex lock;
  std::condition_variable changed;
  int count = 0;

  static void wake(void* user) {
    auto* self = static_cast<Wakes*>(user);
    {
      std::lock_guard hold(self->lock);
      ++self->count;
    }
    self->changed.notify_all();
  }
  // Waits up to `limit` for the count to reach `n`; returns the count.
  int wait_for(int n, std::chrono::milliseconds limit) {
    std::unique_lock hold(lock);
    changed.wait_for(hold, limit, [&] { return count >= n; });
    return count;
  }
};

// A write through the watched folders wakes the frame loop at once, without
// waiting for the next idle frame; twenty files written in a burst wake it
// once, and the next wake waits until a frame has read the queue.
TEST(WatchCache, AWriteWakesTheFrameLoopOncePerBurst) {
  Temp_Tree tree;
  tree.write("root/app/docs/tasks/0001.md", task_text(""));
  std::vector<Discovery_Root> roots = {{tree.path("root"), false}};
  Wakes wakes;  // outlives the cache, whose thread calls it
  Watch_Cache cache;
  cache.wake_set(Wakes::wake, &wakes);
  int64_t before = cache.signature(roots, "");

  tree.write("root/app/docs/tasks/0002.md", task_text(""));
  EXPECT_EQ(wakes.wait_for(1, std::chrono::milliseconds(1000)), 1);
  int64_t after = cache.signature(roots, "");
  EXPECT_NE(after, before);
  EXPECT_EQ(after, roots_signature_walk(roots, ""));

  for (int n = 10; n < 30; ++n) tree.write("root/app/docs/tasks/00" + std::to_string(n) + ".md", task_text(""));
  EXPECT_EQ(wakes.wait_for(2, std::chrono::milliseconds(1000)), 2);
  // Unread, the queue wakes no one again.
  tree.write("root/app/docs/tasks/0031.md", task_text(""));
  EXPECT_EQ(wakes.wait_for(3, std::chrono::milliseconds(300)), 2);
  EXPECT_EQ(cache.signature(roots, ""), roots_signature_walk(roots, ""));
  EXPECT_EQ(wakes.wait_for(3, std::chrono::milliseconds(200)), 2);

  // Stopped, it wakes no one; set again after a reset, it wakes once more.
  cache.wake_set(nullptr, nullptr);
  tree.write("root/app/docs/tasks/0032.md", task_text(""));
  EXPECT_EQ(wakes.wait_for(3, std::chrono::milliseconds(200)), 2);
  cache.reset();
  cache.wake_set(Wakes::wake, &wakes);
  cache.signature(roots, "");
  tree.write("root/app/docs/tasks/0033.md", task_text(""));
  EXPECT_EQ(wakes.wait_for(3, std::chrono::milliseconds(1000)), 3);
}

// When a walk costs more than the frame can give, the confirming walk runs
// on a thread of its own; its finding reaches a later frame.
TEST(WatchCache, ConfirmsOffTheFrameWhenAWalkIsCostly) {
  Linked_Task linked;
  const std::vector<Discovery_Root>& roots = linked.roots;
  Watch_Cache cache({.confirm_every = std::chrono::milliseconds(20), .inline_walk_limit = {}});
  int64_t before = cache.signature(roots, "");
  for (int round = 0; round < 3; ++round) {
    append(linked.alias, "more\n");
    auto waited = until_changed(cache, roots, before, std::chrono::milliseconds(3000));
    EXPECT_LT(waited.count(), 3000) << round;
    before = cache.signature(roots, "");
    EXPECT_EQ(before, roots_signature_walk(roots, "")) << round;
  }
  // Nothing changes: confirming walks go on, the value stays.
  uint64_t walks = cache.walks();
  usleep(100000);
  EXPECT_EQ(cache.signature(roots, ""), before);
  usleep(30000);
  EXPECT_EQ(cache.signature(roots, ""), before);
  EXPECT_GT(cache.walks(), walks);
  cache.reset();
  EXPECT_EQ(cache.signature(roots, ""), before);
}

// Another process makes a project aside and moves it whole into an empty
// root, after the cache settled with or without events of its own before.
TEST(WatchCache, AProjectMovedWholeIntoARootShowsAtOnce) {
  for (bool prior : {false, true}) {
    Temp_Tree tree;
    tree.folder("root");
    std::vector<Discovery_Root> roots = {{tree.path("root"), false}};
    Watch_Cache cache;
    int64_t before = cache.signature(roots, "");
    if (prior) {
      tree.folder("root/.hidden");
      tree.write("root/notes.txt", "x");
      before = cache.signature(roots, "");
      EXPECT_EQ(cache.signature(roots, ""), before);
    }
    tree.write("staging/lantern/docs/tasks/0001-t1.md", task_text("\"id\": 1"));
    fs::rename(tree.path("staging/lantern"), tree.path("root/lantern"));
    int64_t after = cache.signature(roots, "");
    EXPECT_NE(after, before) << prior;
    EXPECT_EQ(after, roots_signature_walk(roots, "")) << prior;
  }
}

// A tasks folder moved in between the walk's watch and its listing is listed
// without a watch; the walk that then watches it cannot know what was
// written there in between. A rewrite that kept the file's size and time
// leaves the value as it was, so the cache must still call for the files
// there to be looked at again. A thread moves the folder away and back
// once per walk, until a walk lands in that gap, which the take after it
// shows as a reload of everything (one move at a time, so that the queue
// never overflows, which would show alike). Landing there is a matter of
// timing: the case runs a few times over.
TEST(WatchCache, AFolderListedBeforeItsWatchIsReadAgainOnceWatched) {
  Temp_Tree tree;
  const std::string tasks = tree.path("root/app/docs/tasks"), aside = tree.path("root/app/docs/aside");
  const std::string file = tasks + "/0001-a.md";
  std::vector<Discovery_Root> roots = {{tree.path("root"), false}};
  int gaps = 0;
  for (int round = 0; round < 4; ++round) {
    tree.write("root/app/docs/tasks/0001-a.md", task_text("\"id\": 1, \"title\": \"First\""));
    set_mtime(file, 7000);
    Watch_Cache cache;
    cache.signature(roots, "");
    cache.changes_take(roots, "");
    std::atomic<int> asked = 0, moved = 0;
    std::atomic<bool> stop = false;
    std::thread mover([&] {
      for (int done = 0; !stop;) {
        if (asked.load() == done) continue;
        rename(tasks.c_str(), aside.c_str());
        rename(aside.c_str(), tasks.c_str());
        moved = ++done;
      }
    });
    bool gap = false;
    for (int k = 1; k <= 20000 && !gap; ++k) {
      asked = k;
      cache.signature(roots, "");
      while (moved.load() != k) {
      }
      gap = cache.changes_take(roots, "").all;
    }
    stop = true;
    mover.join();
    if (!gap) continue;
    ++gaps;
    // The reload the gap called for reads everything now; then, with
    // nothing watching the folder yet, the file is rewritten keeping its
    // size and time.
    cache.changes_take(roots, "");
    std::string text = tree.read("root/app/docs/tasks/0001-a.md");
    text[text.find("First")] = 'f';
    tree.write("root/app/docs/tasks/0001-a.md", text);
    set_mtime(file, 7000);
    cache.signature(roots, "");
    EXPECT_TRUE(cache.changes_pending()) << "round " << round;
  }
  if (gaps == 0) GTEST_SKIP() << "no walk listed the folder before watching it";
}

}  // namespace
}  // namespace varnel
