#pragma once
// The reload: rediscover from the roots (reading again only what the change
// watch cannot vouch for), install the new snapshot, and keep the user's
// place (the project by name, the task by label through the project memory,
// the multi-selection by path).

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "varnel/store/connections.h"
#include "varnel/store/discovery.h"
#include "varnel/store/task.h"
#include "varnel/store/watch.h"

namespace varnel {

struct App_State;
struct Snapshot;

void snapshot_apply(App_State& state);
// A reload that reads every task file again, whatever the watch could vouch
// for: what a change in every project costs, and the way back from a change
// made in memory only.
void snapshot_reread(App_State& state);
// The same with a snapshot made otherwise (with a serial of its own):
// installs it in place of the current one and keeps the user's place.
void snapshot_install(App_State& state, Snapshot next);
// A reload the program starts itself: the change signature is taken before
// the discovery walk, so a write that lands during the walk still differs
// from it and is picked up by the next frame.
void own_reload(App_State& state);

// The first load of the store on a thread of its own, so the window can open
// meanwhile. The thread sets the change watches before its walk (so a write
// that lands during the walk is still seen by the next frame), discovers,
// takes the change signature from the stamps of what it read, and builds the
// relation graph into the record; it reads the roots, the tasks folder and the change-watch cache of the
// state, and writes none of the state. Until store_load_finish the caller
// must leave those three alone; everything else in the state stays its own.
struct Store_Load {
  std::thread thread;
  int64_t signature = 0;
  Snapshot snapshot;
  Connections connections;
  bool started = false;  // started and not yet installed
  // The window opens on no reader: each task keeps its header alone, the
  // graph leaves out what the bodies mention, and the graph load reads both
  // whole after the first frame.
  bool bodies_later = false;

  Store_Load() = default;
  Store_Load(const Store_Load&) = delete;
  Store_Load& operator=(const Store_Load&) = delete;
  // A load never finished (a failed start-up) is still waited for.
  ~Store_Load() {
    if (thread.joinable()) thread.join();
  }
};

// Starts the load; where no thread can be made it loads at once.
void store_load_start(Store_Load& load, App_State& state);
// Waits for the load and installs it as own_reload would have. A load
// already finished does nothing.
void store_load_finish(Store_Load& load, App_State& state);

// The bodies and what they mention, for a first load that left them out:
// once the first frame is up, a thread of its own reads every task whole
// (from a copy of the roots) and builds the whole graph over that; where
// only the mentions were left out, it builds the graph over the snapshot in
// place. Every install of another snapshot waits for it first; `wake` is
// called when it is done.
struct Graph_Load {
  std::thread thread;
  std::atomic<bool> done = false;
  uint64_t serial = 0;  // of the snapshot in place when it started
  bool reads_whole = false;  // the snapshot in place dropped its bodies
  Snapshot whole;            // what it read, when it reads whole
  Connections connections;
  void (*wake)(void* user) = nullptr;
  void* wake_user = nullptr;

  Graph_Load() = default;
  Graph_Load(const Graph_Load&) = delete;
  Graph_Load& operator=(const Graph_Load&) = delete;
  ~Graph_Load() {
    if (thread.joinable()) thread.join();
  }
};

// A reload whose changes name many files (a drop rewrote thousands): the
// frame that takes them hands the discovery and the graph to a thread of
// their own and goes on showing the snapshot in place, which the thread
// reads and copies from; a later frame installs what it made, when `wake`
// (the graph load's) says it is done. Anything else that installs a
// snapshot installs this one first, and no graph load starts meanwhile.
struct Reload_Ahead {
  std::thread thread;
  std::atomic<bool> done = false;
  bool started = false;  // and not yet installed
  Watch_Changes changes;
  std::vector<Discovery_Root> roots;  // and the tasks folder, as they were taken for
  std::string tasks_folder;
  uint64_t base_serial = 0;  // of the snapshot in place then
  std::vector<std::string> patched;  // the projects the changes named every change of
  // What the thread made: the snapshot, its graph, and what it took over.
  Snapshot next;
  Connections connections;
  std::vector<int64_t> taken;
  std::vector<Task_Origins> origins;
  size_t from = 256;  // the named files, over all projects, that send a reload ahead

  Reload_Ahead() = default;
  Reload_Ahead(const Reload_Ahead&) = delete;
  Reload_Ahead& operator=(const Reload_Ahead&) = delete;
  ~Reload_Ahead() {
    if (thread.joinable()) thread.join();
  }
};
// Waits for a reload sent ahead and installs it; nothing when none was.
void reload_ahead_settle(App_State& state);

// Starts the load when the snapshot in place dropped its bodies or the
// graph lacks what they mention, and none runs; where no thread can be
// made, graph_complete does its work when something needs it.
void graph_load_start(App_State& state);
// Installs a finished load without waiting for one still running; true
// when the snapshot or the graph in place changed.
bool graph_load_poll(App_State& state);
// Waits for a running load and installs it while the snapshot in place is
// the one it started from: the snapshot read whole (keeping the user's
// place, as a reload does) with its graph, or the graph alone; true when
// either changed.
bool graph_load_settle(App_State& state);
// Makes the snapshot and the graph in place whole at once: waits for the
// load, or does its work when none ran.
void graph_complete(App_State& state);

// The frame's change detection: reloads when the change signature of the
// task folders differs from the last one, taking the new one before the walk
// as above. True when it reloaded.
bool reload_if_changed(App_State& state);

}  // namespace varnel
