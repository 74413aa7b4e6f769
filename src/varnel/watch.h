#pragma once
// The change signature of the task folders: one 64-bit number over the
// paths, sizes and modification times of the task files that discovery reads
// outside the archive folder, and of each project's tasks.json. It is
// computed every frame; Watch_Cache keeps the last value behind inotify
// watches so a frame in which nothing changed does not walk at all.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "varnel/fs.h"
#include "varnel/task.h"

namespace varnel {

struct Store_State;

inline constexpr int64_t watch_basis = int64_t(0xcbf29ce484222325ull);

// Folds one listed entry (its size, modification time and the code points of
// its full path) into the running value.
int64_t watch_fold(int64_t h, const Dir_Entry& entry);

// Told of every folder the walk is about to list, so it can be watched.
struct Watch_Observer {
  virtual ~Watch_Observer() = default;
  // Returns false when the folder could not be watched.
  virtual bool watch(const std::string& folder) = 0;
  // The folder was listed although watching it failed.
  virtual void listed_unwatched() = 0;
};

// Folds the tasks folder of one project into the running value.
int64_t watch_project_signature(int64_t h, std::string_view project, std::string_view tasks_folder,
                                Watch_Observer* observer = nullptr);

// A full walk over all roots; `tasks_folder` empty means "docs/tasks".
int64_t roots_signature_walk(std::span<const Discovery_Root> roots, std::string_view tasks_folder,
                             Watch_Observer* observer = nullptr);

// The last signature, kept valid by inotify watches on every folder the walk
// listed or would list once it exists. It walks again only after an event, a
// queue overflow, a change of the roots or tasks folder, or when a watch
// could not be set; the result is always the number a fresh walk gives.
class Watch_Cache {
 public:
  Watch_Cache() = default;
  ~Watch_Cache();
  Watch_Cache(const Watch_Cache&) = delete;
  Watch_Cache& operator=(const Watch_Cache&) = delete;

  int64_t signature(std::span<const Discovery_Root> roots, std::string_view tasks_folder);
  // Full walks done so far (for tests and the benchmark).
  uint64_t walks() const { return walks_; }
  // Drops every watch and the cached value.
  void reset();

 private:
  friend struct Cache_Observer;
  bool drain_events();

  int fd_ = -1;
  bool started_ = false;  // inotify was tried
  bool valid_ = false;
  int64_t value_ = 0;
  uint64_t walks_ = 0;
  std::vector<Discovery_Root> roots_;
  std::string tasks_folder_;
  std::unordered_set<int> watches_;
  std::unordered_set<int> dropped_;  // removed by us; their IN_IGNORED is no change
};

// The signature over the state's roots and tasks folder, through its cache.
int64_t roots_watch_signature(Store_State& state);

}  // namespace varnel
