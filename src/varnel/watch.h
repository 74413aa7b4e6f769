#pragma once
// The change signature of the task folders: one 64-bit number over the
// paths, sizes and modification times of the task files that discovery reads
// outside the archive folder, and of each project's tasks.json. It is
// computed every frame; Watch_Cache keeps the last value behind inotify
// watches so a frame in which nothing changed does not walk at all.

#include <chrono>
#include <cstdint>
#include <future>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "varnel/fs.h"
#include "varnel/task.h"

namespace varnel {

struct App_State;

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

// Whether inotify on this machine sees every change of a file system of
// this type (statfs f_type). Writes made on another machine reach network
// and shared folders (NFS, SMB/CIFS, FUSE mounts such as sshfs, 9p,
// virtiofs) without a local event; a type not known here counts as such.
bool fs_type_reports_changes(uint64_t statfs_type);

// How often the cache confirms itself by a full walk, and up to what cost
// that walk runs on the caller's frame rather than on a thread of its own.
struct Watch_Timing {
  std::chrono::nanoseconds confirm_every = std::chrono::seconds(2);
  std::chrono::nanoseconds inline_walk_limit = std::chrono::milliseconds(1);
};

// The last signature, kept valid by inotify watches on every folder the walk
// listed or would list once it exists. It walks again after an event, a
// queue overflow, a change of the roots or tasks folder, and every time when
// a watch could not be set or a folder lies on a file system whose changes
// raise no local event. A change no event reports (a write through a hard
// link outside the watched folders) is caught by a full walk that confirms
// the value at least every `confirm_every`. The result is always the number
// a fresh walk gave.
class Watch_Cache {
 public:
  explicit Watch_Cache(Watch_Timing timing = {}) : timing_(timing) {}
  ~Watch_Cache();
  Watch_Cache(const Watch_Cache&) = delete;
  Watch_Cache& operator=(const Watch_Cache&) = delete;

  int64_t signature(std::span<const Discovery_Root> roots, std::string_view tasks_folder);
  // Full walks done so far, on the frame or off it (for tests and the
  // benchmark).
  uint64_t walks() const { return walks_; }
  // Drops every watch and the cached value.
  void reset();

 private:
  using Clock = std::chrono::steady_clock;
  struct Confirmation {
    int64_t value;
    Clock::duration cost;
  };

  bool drain_events();
  // True when the confirming walk came back with another value.
  bool confirmation_differs();
  void start_confirmation(std::span<const Discovery_Root> roots, std::string_view tasks_folder);

  Watch_Timing timing_;
  Clock::time_point last_walk_{};
  Clock::duration last_walk_cost_{};
  std::future<Confirmation> confirming_;  // the walk off the frame, while one runs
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
int64_t roots_watch_signature(App_State& state);

}  // namespace varnel
