// Whatever order an agent writes in, the window's store ends up as a fresh
// load of the same folders finds them: after the writes stop, within a
// second, through the frame loop's own reload path, woken as the window is
// woken. The cases that once stayed wrong each have a case of their own; a
// seeded agent then writes at random (`VARNEL_CONVERGE_SEED` and
// `VARNEL_CONVERGE_SECONDS` run it longer, or with another seed).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "varnel/app/app.h"
#include "varnel/app/reload.h"
#include "varnel/store/connections.h"
#include "varnel/store/discovery.h"
#include "varnel/store_fixture.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using varnel_test::Temp_Tree;

// ---- comparing with a fresh load

struct Differences {
  std::vector<std::string> lines;
  size_t count = 0;
  void add(const std::string& line) {
    if (count++ < 12) lines.push_back(line);
  }
  std::string text() const {
    std::string all = std::to_string(count) + " differences";
    for (const std::string& line : lines) all += "\n  " + line;
    return all;
  }
};

std::string refs_text(const std::vector<Task_Ref>& refs) {
  std::string text = "[";
  for (const Task_Ref& r : refs) text += " " + std::to_string(r.project) + ":" + std::to_string(r.task);
  return text + " ]";
}

template <typename T>
std::string items_text(const std::vector<T>& items) {
  std::string text = "[";
  for (const T& item : items) {
    if constexpr (std::is_same_v<T, std::string>) text += " \"" + item + "\"";
    else text += " " + std::to_string(item);
  }
  return text + " ]";
}

void tasks_compare(const std::vector<Task>& shown, const std::vector<Task>& fresh, const std::string& where,
                   Differences& d) {
  if (shown.size() != fresh.size()) {
    std::string names;
    for (const Task& t : shown) names += " " + t.name;
    names += " | fresh:";
    for (const Task& t : fresh) names += " " + t.name;
    d.add(where + ": " + std::to_string(shown.size()) + " tasks, fresh " + std::to_string(fresh.size()) + ":" +
          names);
    return;
  }
  for (size_t k = 0; k < shown.size(); ++k) {
    const Task& a = shown[k];
    const Task& b = fresh[k];
    const std::string at = where + " " + b.path;
    auto same = [&](const char* what, const auto& x, const auto& y) {
      if (!(x == y)) d.add(at + ": " + what + " differs");
    };
    same("path", a.path, b.path);
    same("name", a.name, b.name);
    same("text", a.text, b.text);
    same("body", a.body, b.body);
    same("error", a.error, b.error);
    same("goal", a.goal, b.goal);
    same("is_goal", a.is_goal, b.is_goal);
    same("label", a.label, b.label);
    const Task_Fields& f = a.fields;
    const Task_Fields& g = b.fields;
    same("id", f.id, g.id);
    same("title", f.title, g.title);
    same("status", f.status, g.status);
    same("hardness", f.hardness, g.hardness);
    same("area", f.area, g.area);
    same("tags", f.tags, g.tags);
    same("order", f.order, g.order);
    same("blocked_by", f.blocked_by, g.blocked_by);
    same("created", f.created, g.created);
    same("started", f.started, g.started);
    same("finished", f.finished, g.finished);
    same("reason", f.reason, g.reason);
    same("running", f.running, g.running);
    same("branch", f.branch, g.branch);
  }
}

void snapshots_compare(const Snapshot& shown, const Snapshot& fresh, Differences& d) {
  if (shown.root != fresh.root) d.add("root differs");
  if (shown.tasks_folder != fresh.tasks_folder) d.add("tasks folder differs");
  if (shown.error != fresh.error) d.add("error \"" + shown.error + "\", fresh \"" + fresh.error + "\"");
  if (shown.projects.size() != fresh.projects.size()) {
    std::string names;
    for (const Project& p : shown.projects) names += " " + p.name;
    names += " | fresh:";
    for (const Project& p : fresh.projects) names += " " + p.name;
    d.add("projects:" + names);
    return;
  }
  for (size_t p = 0; p < shown.projects.size(); ++p) {
    const Project& a = shown.projects[p];
    const Project& b = fresh.projects[p];
    if (a.name != b.name) d.add("project " + b.name + ": name " + a.name);
    if (a.path != b.path) d.add("project " + b.name + ": path " + a.path);
    if (a.statuses != b.statuses)
      d.add("project " + b.name + ": statuses " + items_text(a.statuses) + ", fresh " + items_text(b.statuses));
    if (a.error != b.error) d.add("project " + b.name + ": error differs");
    // What discovery works out of a project's tasks once, and the walks and
    // the change detection then trust, must be what a fresh read works out.
    if (a.counts != b.counts) d.add("project " + b.name + ": counts differ");
    const Change_Keys &ka = a.change_keys, &kb = b.change_keys;
    bool keys_same = ka.made == kb.made && ka.paths == kb.paths && ka.statuses == kb.statuses &&
                     ka.keys.size() == kb.keys.size();
    for (size_t k = 0; keys_same && k < ka.keys.size(); ++k)
      keys_same = ka.keys[k].path_hash == kb.keys[k].path_hash && ka.keys[k].id == kb.keys[k].id &&
                  ka.keys[k].path_end == kb.keys[k].path_end && ka.keys[k].status == kb.keys[k].status;
    if (!keys_same) d.add("project " + b.name + ": change keys differ");
    tasks_compare(a.tasks, b.tasks, "project " + b.name, d);
    tasks_compare(a.archived, b.archived, "archive of " + b.name, d);
  }
}

void graphs_compare(const Connections& shown, const Connections& fresh, const Snapshot& snapshot, Differences& d) {
  if (!shown.built) {
    d.add("graph not built");
    return;
  }
  if (shown.tasks.size() != fresh.tasks.size()) {
    d.add("graph: " + std::to_string(shown.tasks.size()) + " projects, fresh " + std::to_string(fresh.tasks.size()));
    return;
  }
  for (size_t p = 0; p < fresh.tasks.size(); ++p) {
    if (shown.tasks[p].size() != fresh.tasks[p].size()) {
      d.add("graph: project " + std::to_string(p) + " task count differs");
      continue;
    }
    for (size_t t = 0; t < fresh.tasks[p].size(); ++t) {
      const Task_Links& a = shown.tasks[p][t];
      const Task_Links& b = fresh.tasks[p][t];
      const std::string at = "graph of " + snapshot.projects[p].tasks[t].path;
      auto refs = [&](const char* what, const std::vector<Task_Ref>& x, const std::vector<Task_Ref>& y) {
        if (x != y) d.add(at + ": " + what + " " + refs_text(x) + ", fresh " + refs_text(y));
      };
      refs("blocked_by", a.blocked_by, b.blocked_by);
      refs("archived_blocked_by", a.archived_blocked_by, b.archived_blocked_by);
      refs("unblocks", a.unblocks, b.unblocks);
      refs("links", a.links, b.links);
      refs("backlinks", a.backlinks, b.backlinks);
      refs("archived_links", a.archived_links, b.archived_links);
      if (a.missing != b.missing) d.add(at + ": missing " + items_text(a.missing) + ", fresh " + items_text(b.missing));
      if (a.documents != b.documents)
        d.add(at + ": documents " + items_text(a.documents) + ", fresh " + items_text(b.documents));
      if (a.files != b.files) d.add(at + ": files " + items_text(a.files) + ", fresh " + items_text(b.files));
    }
  }
  if (shown.by_path != fresh.by_path) d.add("graph: path keys differ");
  if (shown.archived_by_path != fresh.archived_by_path) d.add("graph: archived path keys differ");
  if (shown.files != fresh.files) d.add("graph: files differ");
}

// What the window shows against what a fresh load of the same folders finds.
Differences against_fresh_load(App_State& state) {
  graph_complete(state);
  Snapshot fresh = discover_roots(state.discovery_roots, state.tasks_folder);
  Connections graph;
  connections_build(graph, fresh, state.discovery_roots);
  Differences d;
  snapshots_compare(state.snapshot, fresh, d);
  if (d.count == 0) graphs_compare(state.connections, graph, state.snapshot, d);
  return d;
}

// ---- the frame loop, as the window runs it

// Frames run when the change watch wakes the window, and otherwise every
// idle period; each does what the window's frame does with the store.
struct Window_Frames {
  App_State& state;
  std::mutex lock;
  std::condition_variable woken;
  bool wake_pending = false;
  int64_t frames = 0, reloads = 0;

  explicit Window_Frames(App_State& s) : state(s) {
    state.watch.wake_set(&Window_Frames::wake, this);
    state.graph_load.wake = &Window_Frames::wake;
    state.graph_load.wake_user = this;
  }
  ~Window_Frames() {
    graph_load_settle(state);
    reload_ahead_settle(state);
    state.graph_load.wake = nullptr;
    state.watch.wake_set(nullptr, nullptr);
  }
  Window_Frames(const Window_Frames&) = delete;
  Window_Frames& operator=(const Window_Frames&) = delete;

  static void wake(void* user) {
    auto* self = static_cast<Window_Frames*>(user);
    {
      std::lock_guard hold(self->lock);
      self->wake_pending = true;
    }
    self->woken.notify_all();
  }
  void frame() {
    ++frames;
    graph_load_poll(state);
    if (reload_if_changed(state)) ++reloads;
    graph_load_start(state);
  }
  // Waits for a wake, or at most `idle`, then runs a frame.
  void next(milliseconds idle = milliseconds(750)) {
    {
      std::unique_lock hold(lock);
      woken.wait_for(hold, idle, [&] { return wake_pending; });
      wake_pending = false;
    }
    frame();
  }
};

// A second after the writes stop; the sanitizers' builds run several times
// slower on a machine the rest of the suite shares, and check what happens
// rather than how soon.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VARNEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VARNEL_SANITIZED 1
#endif
#endif
#ifdef VARNEL_SANITIZED
constexpr milliseconds settle_limit(4000);
#else
constexpr milliseconds settle_limit(1000);
#endif

// Runs frames until the store equals a fresh load, for at most `limit`;
// the differences left then.
Differences converge(Window_Frames& frames, milliseconds limit = settle_limit) {
  const Clock::time_point end = Clock::now() + limit;
  for (;;) {
    Differences d = against_fresh_load(frames.state);
    const Clock::time_point now = Clock::now();
    if (d.count == 0 || now >= end) return d;
    frames.next(std::min(milliseconds(750), std::chrono::duration_cast<milliseconds>(end - now) + milliseconds(1)));
  }
}

// ---- the agent's hands

std::string task_file(int64_t id, const std::string& title, const std::string& extra = "",
                      const std::string& body = "Body.\n") {
  return varnel_test::task_text("\"id\": " + std::to_string(id) + ", \"title\": \"" + title + "\"" + extra, body);
}

void write_file(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
  close(fd);
}

// Writes the file again with text of the same size and puts its
// modification time back, as `cp -p`, `touch -r` and `rsync -t` leave it.
void rewrite_keeping_stamps(const std::string& path, const std::string& text) {
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0) << path;
  ASSERT_EQ(int64_t(text.size()), int64_t(before.st_size)) << path;
  write_file(path, text);
  timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Raises more events than the change queue holds, so that it overflows:
// one byte written in place again and again, by turns in two files so that
// no two events in a row are alike and merged.
void flood(const std::string& a, const std::string& b) {
  int64_t most = 16384;
  if (FILE* f = fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
    long long n = 0;
    if (fscanf(f, "%lld", &n) == 1 && n > 0) most = n;
    fclose(f);
  }
  const int fds[2] = {open(a.c_str(), O_WRONLY | O_CLOEXEC), open(b.c_str(), O_WRONLY | O_CLOEXEC)};
  ASSERT_GE(fds[0], 0);
  ASSERT_GE(fds[1], 0);
  for (int64_t k = 0; k < most + 64; ++k) ASSERT_EQ(pwrite(fds[k % 2], "-", 1, 0), 1);
  close(fds[0]);
  close(fds[1]);
}

// Where a deterministic case's writes land within one frame.
enum class Landing : uint8_t {
  Between,   // before the frame
  Reloading, // after the frame's signature, before its reload takes the changes
  Reading,   // while the reload's discovery reads
};

struct Step {
  Landing at = Landing::Between;
  std::function<void(Temp_Tree&)> act;
};

// What a test's discovery does besides discovering: the writes that land
// while it reads.
std::mutex reading_lock;
std::vector<std::function<void()>> reading_acts;

Snapshot discover_while_agent_writes(std::span<const Discovery_Root> roots, std::string_view tasks_folder,
                                     const Discovery_Reuse& reuse) {
  Snapshot snapshot = discover_roots(roots, tasks_folder, reuse);
  std::vector<std::function<void()>> acts;
  {
    std::lock_guard hold(reading_lock);
    acts.swap(reading_acts);
  }
  for (auto& act : acts) act();
  return snapshot;
}

// One frame with the steps landing where they say: a step that lands while
// the frame reloads makes that frame reload, as any write before it would.
void frame_with(Window_Frames& frames, Temp_Tree& tree, const std::vector<Step>& steps) {
  App_State& state = frames.state;
  for (const Step& step : steps)
    if (step.at == Landing::Between) step.act(tree);
  bool mid = false;
  for (const Step& step : steps) {
    if (step.at != Landing::Reading) continue;
    std::lock_guard hold(reading_lock);
    reading_acts.push_back([&tree, act = step.act] { act(tree); });
  }
  // reload_if_changed with the writes of the reload landing between its
  // signature and the reload itself.
  const int64_t signature = state.watch.signature(state.discovery_roots, state.tasks_folder);
  for (const Step& step : steps)
    if (step.at == Landing::Reloading) {
      step.act(tree);
      mid = true;
    }
  if (signature != state.watch_signature || mid) {
    state.watch_signature = signature;
    snapshot_apply(state);
  }
  std::lock_guard hold(reading_lock);
  reading_acts.clear();
}

// ---- the cases that once stayed wrong

struct Converge_Test : ::testing::Test {
  Temp_Tree tree;
  App_State state;
  std::string tasks(const std::string& project) const { return tree.path("root/" + project + "/docs/tasks/"); }

  void SetUp() override {
    write_file(tasks("app") + "0001-first.md", task_file(1, "First", ", \"status\": \"ready\""));
    write_file(tasks("app") + "0002-second.md",
               task_file(2, "Second", ", \"blocked_by\": [1, 9]", "After [first](0001-first.md).\n"));
    write_file(tasks("app") + "archive/0009-old.md", task_file(9, "Old", ", \"status\": \"done\""));
    write_file(tasks("tools") + "0001-tool.md", task_file(1, "Tool"));
    state.discovery_roots = {{tree.path("root"), false}};
    state.discover = discover_while_agent_writes;
  }
  void TearDown() override { state.discover = discover_roots; }

  // The store loaded as the window loads it, with `during` writing while
  // the load runs.
  void load(const std::function<void()>& during = {}) {
    Store_Load load;
    store_load_start(load, state);
    if (during) during();
    store_load_finish(load, state);
  }
};

TEST_F(Converge_Test, EveryOrderOfWritesEndsAsAFreshLoad) {
  // Each case's frames, one list of steps per frame; the store must then
  // equal a fresh load within a second.
  struct Case {
    const char* what;
    std::vector<std::vector<Step>> frames;
  };
  auto trigger = [](Temp_Tree& t) {
    static int n = 0;
    write_file(t.path("root/tools/docs/tasks/0002-trigger.md"), task_file(2, "Trigger " + std::to_string(++n)));
  };
  const std::string p = "root/";
  const Case cases[] = {
      {"a project made folder by folder while its reload runs",
       {{{Landing::Between, [&](Temp_Tree& t) { t.folder(p + "fresh"); }}},
        {{Landing::Between, trigger},
         {Landing::Reloading, [&](Temp_Tree& t) { t.folder(p + "fresh/docs"); }},
         {Landing::Reading,
          [&](Temp_Tree& t) {
            t.folder(p + "fresh/docs/tasks");
            write_file(t.path(p + "fresh/docs/tasks/0001-new.md"), task_file(1, "New"));
          }}}}},
      {"a goal folder made and its first step written while a reload runs",
       {{{Landing::Between, trigger},
         {Landing::Reloading, [&](Temp_Tree& t) { t.folder(p + "app/docs/tasks/3"); }},
         {Landing::Reading,
          [&](Temp_Tree& t) { write_file(t.path(p + "app/docs/tasks/3/0004-step.md"), task_file(4, "Step")); }}}}},
      {"a project renamed, then a task in it rewritten",
       {{{Landing::Between, trigger},
         {Landing::Reloading, [&](Temp_Tree& t) { fs::rename(t.path(p + "app"), t.path(p + "apple")); }},
         {Landing::Reading,
          [&](Temp_Tree& t) {
            write_file(t.path(p + "apple/docs/tasks/0001-first.md"), task_file(1, "First, renamed project"));
          }}}}},
      {"an archived task edited",
       {{{Landing::Between, [&](Temp_Tree& t) {
           write_file(t.path(p + "app/docs/tasks/archive/0009-old.md"),
                      task_file(9, "Old, edited", ", \"status\": \"canceled\", \"blocked_by\": [1]"));
         }}}}},
      {"an archived task edited, then another project changed",
       {{{Landing::Between,
          [&](Temp_Tree& t) {
            write_file(t.path(p + "app/docs/tasks/archive/0009-old.md"), task_file(9, "Old, again"));
          }},
         {Landing::Between, trigger}}}},
      {"a task archived by an agent, then one deleted from the archive",
       {{{Landing::Between,
          [&](Temp_Tree& t) {
            fs::rename(t.path(p + "app/docs/tasks/0001-first.md"), t.path(p + "app/docs/tasks/archive/0001-first.md"));
          }}},
        {{Landing::Between, [&](Temp_Tree& t) { fs::remove(t.path(p + "app/docs/tasks/archive/0009-old.md")); }}}}},
      {"a task added to an archive goal folder",
       {{{Landing::Between,
          [&](Temp_Tree& t) { write_file(t.path(p + "app/docs/tasks/archive/5/0010-gone.md"), task_file(10, "Gone")); }}}}},
      {"a task rewritten keeping its size and modification time",
       {{{Landing::Between, [&](Temp_Tree& t) {
           rewrite_keeping_stamps(t.path(p + "app/docs/tasks/0001-first.md"),
                                  task_file(1, "Fxrst", ", \"status\": \"ready\""));
         }}}}},
      {"a goal folder made and written into while the queue overflowed during a reload",
       {{{Landing::Between, trigger},
         {Landing::Reloading,
          [&](Temp_Tree& t) {
            write_file(t.path(p + "app/docs/tasks/7/0008-step.md"), task_file(8, "Step"));
            flood(t.path(p + "tools/docs/tasks/0001-tool.md"), t.path(p + "tools/docs/tasks/0002-trigger.md"));
          }},
         {Landing::Reading,
          [&](Temp_Tree& t) { write_file(t.path(p + "app/docs/tasks/7/0009-later.md"), task_file(9, "Later")); }}}}},
      {"a task renamed within its project, then another rewritten while the reload reads",
       {{{Landing::Between,
          [&](Temp_Tree& t) {
            fs::rename(t.path(p + "app/docs/tasks/0001-first.md"), t.path(p + "app/docs/tasks/0003-third.md"));
          }}},
        {{Landing::Between, trigger},
         {Landing::Reading,
          [&](Temp_Tree& t) {
            write_file(t.path(p + "app/docs/tasks/0002-second.md"),
                       task_file(2, "Second, again", ", \"blocked_by\": [3]", "After [third](0003-third.md).\n"));
          }}}}},
      {"a task removed and another written aside and moved in, in one frame",
       {{{Landing::Between,
          [&](Temp_Tree& t) {
            fs::remove(t.path(p + "app/docs/tasks/0002-second.md"));
            write_file(t.path(p + "app/docs/tasks/0004-fourth.md.tmp"), task_file(4, "Fourth", ", \"blocked_by\": [1]"));
            fs::rename(t.path(p + "app/docs/tasks/0004-fourth.md.tmp"), t.path(p + "app/docs/tasks/0004-fourth.md"));
          }}}}},
      {"tasks.json rewritten while a reload runs",
       {{{Landing::Between, trigger},
         {Landing::Reading, [&](Temp_Tree& t) {
            write_file(t.path(p + "app/docs/tasks/tasks.json"), R"({"statuses": ["ready", "proposed", "done"]})");
          }}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_Tree t;
    App_State s;
    write_file(t.path(p + "app/docs/tasks/0001-first.md"), task_file(1, "First", ", \"status\": \"ready\""));
    write_file(t.path(p + "app/docs/tasks/0002-second.md"),
               task_file(2, "Second", ", \"blocked_by\": [1, 9]", "After [first](0001-first.md).\n"));
    write_file(t.path(p + "app/docs/tasks/archive/0009-old.md"), task_file(9, "Old", ", \"status\": \"done\""));
    write_file(t.path(p + "tools/docs/tasks/0001-tool.md"), task_file(1, "Tool"));
    // Its files are older than the reload's settling time, as most are.
    for (const auto& entry : fs::recursive_directory_iterator(t.root())) {
      timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
      utimensat(AT_FDCWD, entry.path().c_str(), old, AT_SYMLINK_NOFOLLOW);
    }
    s.discovery_roots = {{t.path("root"), false}};
    s.discover = discover_while_agent_writes;
    {
      Store_Load load;
      store_load_start(load, s);
      store_load_finish(load, s);
    }
    Window_Frames frames(s);
    frames.frame();
    ASSERT_EQ(against_fresh_load(s).count, 0u);
    for (const std::vector<Step>& steps : c.frames) frame_with(frames, t, steps);
    Differences d = converge(frames);
    EXPECT_EQ(d.count, 0u) << d.text();
  }
}

// Files an agent adds while the window starts show, however the writes and
// the first load interleave.
// A project made from the entries the watch named is checked against what
// the watch last found there: a file the snapshot lacks, however it came
// to lack it, is read with the next change in that project, not with the
// next full check a minute on.
TEST_F(Converge_Test, AFileTheSnapshotLacksComesBackWithTheNextNamedChange) {
  state.discover = discover_roots;
  load();
  Window_Frames frames(state);
  ASSERT_EQ(converge(frames).count, 0);
  Snapshot lacking = state.snapshot;
  for (Project& project : lacking.projects) {
    if (project.name != "app") continue;
    std::erase_if(project.tasks, [](const Task& task) { return task.fields.id == 2; });
    project.change_keys = {};
  }
  const uint64_t serial = state.snapshot.serial;
  snapshot_install(state, std::move(lacking));
  state.discovered_serial = state.snapshot.serial;
  ASSERT_EQ(state.snapshot.serial, serial);
  write_file(tasks("app") + "0001-first.md.tmp", task_file(1, "First, again", ", \"status\": \"ready\""));
  fs::rename(tasks("app") + "0001-first.md.tmp", tasks("app") + "0001-first.md");
  Differences d = converge(frames);
  EXPECT_EQ(d.count, 0) << d.text();
}

TEST_F(Converge_Test, WritesDuringTheFirstLoadShow) {
  // Enough projects that the load's walk takes a while after it listed the
  // first of them.
  constexpr int projects = 60;
  for (int p = 0; p < projects; ++p)
    for (int k = 0; k < 10; ++k)
      write_file(tasks("bulk" + std::to_string(p)) + std::to_string(1000 + k) + "-bulk.md", task_file(1000 + k, "Bulk"));
  for (int start = 0; start < 20; ++start) {
    SCOPED_TRACE(start);
    App_State s;
    s.discovery_roots = state.discovery_roots;
    // A few files, each at its own moment of the load: the later start-ups
    // write later into it.
    std::thread agent([&] {
      for (int k = 0; k < 3; ++k) {
        std::this_thread::sleep_for(std::chrono::microseconds(start * 150));
        write_file(tasks("bulk" + std::to_string((start * 7 + k * 13) % projects)) + "5" +
                       std::to_string(start * 10 + k) + "-late.md",
                   task_file(k, "Late"));
      }
    });
    {
      // Every other window opens on a view without a reader: with headers
      // alone first, and the bodies read whole after.
      Store_Load load;
      load.bodies_later = start % 2 == 1;
      store_load_start(load, s);
      store_load_finish(load, s);
    }
    agent.join();
    Window_Frames frames(s);
    Differences d = converge(frames);
    EXPECT_EQ(d.count, 0u) << d.text();
  }
}

// ---- an agent writing at random

// What an agent does to the tree in one step, chosen by a seeded generator.
// It keeps no model of the tree: it looks at what is there.
struct Agent {
  Temp_Tree& tree;
  std::mt19937_64 random;
  int64_t made = 0;

  // Never removes a project of thousands of tasks, nor replaces its tasks
  // folder: the writes are to go on among them.
  bool spare_large = false;

  Agent(Temp_Tree& t, uint64_t seed, bool spare = false) : tree(t), random(seed), spare_large(spare) {}

  bool spared(const std::string& project) {
    if (!spare_large) return false;
    std::error_code ec;
    size_t files = 0;
    for (auto it = fs::directory_iterator(project + "/docs/tasks", ec); it != fs::directory_iterator(); it.increment(ec))
      if (++files > 1000) return true;
    return false;
  }

  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); }
  bool chance(int percent) { return int(pick(100)) < percent; }

  std::vector<std::string> projects() {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tree.path("root"), ec))
      if (entry.is_directory() && entry.path().filename().string()[0] != '.') found.push_back(entry.path().string());
    // The root that is a project of its own.
    if (fs::is_directory(tree.path("solo"), ec)) found.push_back(tree.path("solo"));
    std::sort(found.begin(), found.end());
    return found;
  }
  // Task files below the tasks folders (the archive's with `archived`).
  std::vector<std::string> task_files(bool archived) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const std::string& project : projects()) {
      for (auto it = fs::recursive_directory_iterator(project + "/docs/tasks", ec);
           it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string path = it->path().string();
        if (!it->is_regular_file(ec) || !path.ends_with(".md")) continue;
        if ((path.find("/archive/") != std::string::npos) == archived) found.push_back(path);
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  std::vector<std::string> goal_folders() {
    std::vector<std::string> found;
    std::error_code ec;
    for (const std::string& project : projects())
      for (const auto& entry : fs::directory_iterator(project + "/docs/tasks", ec))
        if (entry.is_directory() && std::isdigit(static_cast<unsigned char>(entry.path().filename().string()[0])))
          found.push_back(entry.path().string());
    std::sort(found.begin(), found.end());
    return found;
  }
  std::string tasks_folder() {
    std::vector<std::string> all = projects();
    if (all.empty()) return tree.path("root/app/docs/tasks");
    return all[pick(all.size())] + "/docs/tasks";
  }
  std::string text() {
    static const char* statuses[] = {"ready", "proposed", "in-progress", "done", "canceled", "wontfix", ""};
    const int64_t id = int64_t(pick(12)) + 1;
    std::string extra = ", \"status\": \"" + std::string(statuses[pick(std::size(statuses))]) + "\"";
    if (chance(40)) extra += ", \"blocked_by\": [" + std::to_string(pick(12) + 1) + "]";
    if (chance(30)) extra += ", \"order\": " + std::to_string(pick(5));
    std::string body = "Step " + std::to_string(++made) + ".\n";
    if (chance(50)) body += "See [that](" + std::string(pick(2) ? "0" : "../0") + std::to_string(pick(12) + 1) + ".md).\n";
    if (chance(5)) return "---\n{\"id\": " + std::to_string(id) + ", broken\n---\n" + body;
    return task_file(id, "Task " + std::to_string(made), extra, body);
  }
  std::string name() { return std::to_string(pick(12) + 1) + ".md"; }

  // What this burst did, for the message of a round that went wrong.
  std::vector<std::string> log;
  std::string relative(const std::string& path) const {
    return path.starts_with(tree.root()) ? path.substr(tree.root().size() + 1) : path;
  }
  void write(const std::string& path, const std::string& text) {
    log.push_back("write " + relative(path) + " (" + std::to_string(text.size()) + " bytes)");
    write_file(path, text);
  }
  void move(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    log.push_back("move " + relative(from) + " to " + relative(to) + (ec ? " (failed)" : ""));
  }
  void remove(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    log.push_back("remove " + relative(path));
  }

  void step() {
    std::error_code ec;
    switch (pick(19)) {
      case 0:
      case 1: write(tasks_folder() + "/" + name(), text()); break;
      case 2: {  // in place, the same size
        std::vector<std::string> files = task_files(false);
        if (files.empty()) break;
        const std::string path = files[pick(files.size())];
        int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) break;
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_size > 20) {
          const char c = char('a' + pick(26));
          if (pwrite(fd, &c, 1, off_t(pick(size_t(st.st_size)))) != 1) break;
          log.push_back("one byte of " + relative(path) + " in place");
        }
        close(fd);
        break;
      }
      case 3: {  // written aside, then renamed over
        std::vector<std::string> files = task_files(false);
        if (files.empty()) break;
        const std::string path = files[pick(files.size())];
        write(path + ".tmp", text());
        move(path + ".tmp", path);
        break;
      }
      case 4: {
        std::vector<std::string> files = task_files(false);
        if (!files.empty()) remove(files[pick(files.size())]);
        break;
      }
      case 5: {  // renamed, or moved to another project
        std::vector<std::string> files = task_files(false);
        if (files.empty()) break;
        const std::string to = chance(50) ? fs::path(files[0]).parent_path().string() : tasks_folder();
        fs::create_directories(to, ec);
        move(files[pick(files.size())], to + "/" + name());
        break;
      }
      case 6: {  // a project made folder by folder
        const std::string project = tree.path("root/p" + std::to_string(pick(6)));
        fs::create_directory(project, ec);
        fs::create_directory(project + "/docs", ec);
        fs::create_directory(project + "/docs/tasks", ec);
        log.push_back("make " + relative(project) + "/docs/tasks folder by folder");
        write(project + "/docs/tasks/" + name(), text());
        break;
      }
      case 7: {  // a project renamed, or moved out and back in under another name
        std::vector<std::string> all = projects();
        if (all.size() < 2) break;
        const std::string to = tree.path("root/p" + std::to_string(pick(6)));
        if (chance(50)) {
          move(all[pick(all.size())], to);
        } else {
          move(all[pick(all.size())], tree.path("aside"));
          move(tree.path("aside"), to);
        }
        break;
      }
      case 8: {
        std::vector<std::string> all = projects();
        if (all.size() <= 2) break;
        const std::string project = all[pick(all.size())];
        if (!spared(project)) remove(project);
        break;
      }
      case 9: {  // a goal folder and its first step
        const std::string goal = tasks_folder() + "/" + std::to_string(pick(5) + 1);
        fs::create_directory(goal, ec);
        log.push_back("make " + relative(goal));
        write(goal + "/" + name(), text());
        break;
      }
      case 10: {
        std::vector<std::string> goals = goal_folders();
        if (goals.empty()) break;
        const std::string goal = goals[pick(goals.size())];
        if (chance(50)) move(goal, fs::path(goal).parent_path().string() + "/" + std::to_string(pick(5) + 1));
        else remove(goal);
        break;
      }
      case 11: {  // archived by hand
        std::vector<std::string> files = task_files(false);
        if (files.empty()) break;
        const std::string path = files[pick(files.size())];
        std::string folder = path.substr(0, path.find("/docs/tasks/") + 11) + "/archive";
        if (chance(30)) folder += "/" + std::to_string(pick(3) + 1);
        fs::create_directories(folder, ec);
        log.push_back("make " + relative(folder));
        move(path, folder + "/" + fs::path(path).filename().string());
        break;
      }
      case 12: {
        std::vector<std::string> files = task_files(true);
        if (!files.empty()) write(files[pick(files.size())], text());
        break;
      }
      case 13: {
        std::vector<std::string> files = task_files(true);
        if (files.empty()) break;
        const std::string path = files[pick(files.size())];
        if (chance(50)) remove(path);
        else move(path, tasks_folder() + "/" + name());
        break;
      }
      case 14: {
        static const char* lists[] = {R"({"statuses": ["ready", "done"]})",
                                      R"({"next_id": 4, "statuses": ["wontfix", "ready", "in-progress", "done"]})",
                                      R"({"statuses": [})", R"({})"};
        write(tasks_folder() + "/tasks.json", lists[pick(std::size(lists))]);
        break;
      }
      case 15: {  // the same size, the modification time put back
        std::vector<std::string> files = task_files(false);
        if (files.empty()) break;
        const std::string path = files[pick(files.size())];
        std::string text = tree.read(path.substr(tree.root().size() + 1));
        if (text.size() < 30) break;
        text[text.size() - 3] = char('a' + pick(26));
        struct stat before;
        if (stat(path.c_str(), &before) != 0) break;
        write(path, text);
        timespec times[2] = {before.st_atim, before.st_mtim};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
        log.push_back("its modification time put back");
        break;
      }
      case 16: {  // a docs folder moved between projects
        std::vector<std::string> all = projects();
        if (all.size() < 2) break;
        const std::string from = all[pick(all.size())], to = all[pick(all.size())];
        if (from != to && !fs::exists(to + "/docs")) move(from + "/docs", to + "/docs");
        break;
      }
      case 17: {  // the whole tasks folder replaced
        const std::string folder = tasks_folder();
        if (spared(fs::path(folder).parent_path().parent_path().string())) break;
        fs::create_directories(folder + ".new", ec);
        log.push_back("make " + relative(folder) + ".new");
        write(folder + ".new/" + name(), text());
        remove(folder);
        move(folder + ".new", folder);
        break;
      }
      default:  // a file nothing reads
        write(tasks_folder() + "/../notes.txt", text());
        break;
    }
  }
};

uint64_t env_number(const char* name, uint64_t fallback) {
  const char* text = getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// Bursts of random writes, each while the frames run, most of them while a
// reload is under way; now and then the window starts anew while the agent
// writes. After each burst the store must equal a fresh load within a
// second.
void agent_writes_at_random(Temp_Tree& tree, const std::vector<Discovery_Root>& roots, uint64_t seed,
                            std::chrono::seconds budget, bool spare_large = false, bool read_ahead = false) {
  Agent agent(tree, seed, spare_large);
  for (int k = 0; k < 4; ++k) agent.step();
  const Clock::time_point end = Clock::now() + budget;
  int64_t rounds = 0, operations = 0, failures = 0;
  auto state_ptr = std::make_unique<App_State>();
  state_ptr->discovery_roots = roots;
  if (read_ahead) state_ptr->reload_ahead.from = 1;
  bool starting = true;
  int64_t starts = 0;
  while (Clock::now() < end && failures < 3) {
    ++rounds;
    const int burst = int(agent.pick(8)) + 1;
    agent.log.clear();
    std::atomic<bool> done = false;
    std::thread writer([&] {
      for (int k = 0; k < burst; ++k) {
        agent.step();
        if (agent.chance(50)) std::this_thread::sleep_for(std::chrono::microseconds(agent.pick(3000)));
      }
      done = true;
    });
    App_State& s = *state_ptr;
    if (starting) {
      // Every other start opens on a view without a reader.
      Store_Load load;
      load.bodies_later = starts++ % 2 == 1;
      store_load_start(load, s);
      store_load_finish(load, s);
      starting = false;
    }
    {
      Window_Frames frames(s);
      while (!done) frames.next(milliseconds(2));
      writer.join();
      operations += burst;
      Differences d = converge(frames);
      if (d.count) {
        ++failures;
        std::string done_steps;
        for (const std::string& line : agent.log) done_steps += "\n    " + line;
        ADD_FAILURE() << "round " << rounds << " (seed " << seed << "), after" << done_steps << "\n" << d.text();
      }
    }
    if (agent.chance(8)) {
      state_ptr = std::make_unique<App_State>();
      state_ptr->discovery_roots = roots;
      if (read_ahead) state_ptr->reload_ahead.from = 1;
      starting = true;
    }
  }
  std::printf("converge: seed %llu, %lld rounds, %lld operations, %lld rounds with differences\n",
              (unsigned long long)seed, (long long)rounds, (long long)operations, (long long)failures);
  EXPECT_EQ(failures, 0);
}

TEST_F(Converge_Test, AnAgentWritingAtRandom) {
  const uint64_t seed = env_number("VARNEL_CONVERGE_SEED", 20261215);
  const auto budget = std::chrono::seconds(env_number("VARNEL_CONVERGE_SECONDS", 40));
  state.discover = discover_roots;
  write_file(tree.path("solo/docs/tasks/0001-alone.md"), task_file(1, "Alone"));
  state.discovery_roots.push_back({tree.path("solo"), true});
  agent_writes_at_random(tree, state.discovery_roots, seed, budget);
}

// The same with every change the watch named read ahead of the frame that
// installs it, as the changes of a drop of thousands of cards are.
TEST_F(Converge_Test, AnAgentWritingAtRandomReadAhead) {
  const uint64_t seed = env_number("VARNEL_CONVERGE_SEED", 20261217);
  const auto budget = std::chrono::seconds(env_number("VARNEL_CONVERGE_SECONDS", 20));
  state.discover = discover_roots;
  agent_writes_at_random(tree, state.discovery_roots, seed, budget, false, true);
}

// The same among thousands of tasks in one project, written months ago:
// most writes land on one of them, in a project a reload no longer reads
// whole. They block and link one another, and a few the agent's own names,
// so that a task that moves in the order, comes or goes changes what others
// point at.
TEST_F(Converge_Test, AnAgentWritingAtRandomAmongThousands) {
  const uint64_t seed = env_number("VARNEL_CONVERGE_SEED", 20261216);
  const auto budget = std::chrono::seconds(env_number("VARNEL_CONVERGE_SECONDS", 20));
  constexpr int count = 3000;
  static const char* statuses[] = {"ready", "proposed", "in-progress", "done", "canceled", "wontfix"};
  for (int k = 1; k <= count; ++k) {
    const int id = 100 + k;
    std::string extra = ", \"status\": \"" + std::string(statuses[k % std::size(statuses)]) + "\", \"order\": " +
                        std::to_string(k % 7) + ", \"blocked_by\": [" + std::to_string(id - 1 - k % 3) + "]";
    std::string body = "See [the one before](" + std::to_string(100 + (k + count - 2) % count + 1) + ".md) and `src/part-" +
                       std::to_string(k % 50) + ".ts`.\n";
    if (k % 20 == 0) body += "Then [a step](" + std::to_string(k % 12 + 1) + ".md).\n";
    write_file(tasks("big") + std::to_string(id) + ".md", task_file(id, "Bulk " + std::to_string(k), extra, body));
  }
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(tree.path("root/big"), ec)) {
    timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
    utimensat(AT_FDCWD, entry.path().c_str(), old, AT_SYMLINK_NOFOLLOW);
  }
  state.discover = discover_roots;
  agent_writes_at_random(tree, state.discovery_roots, seed, budget, true);
}

}  // namespace
}  // namespace varnel
