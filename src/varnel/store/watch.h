#pragma once
// The change signature of the task folders: one 64-bit number over the
// paths, sizes and modification times of the task files that discovery reads
// outside the archive folder, and of each project's tasks.json. It is
// computed every frame; Watch_Cache keeps the last value behind inotify
// watches so a frame in which nothing changed does not walk at all, and can
// wake the frame loop as soon as an event arrives.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <thread>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "varnel/store/discovery.h"
#include "varnel/store/fs.h"
#include "varnel/store/task.h"

namespace varnel {

struct Store_State;

inline constexpr int64_t watch_basis = int64_t(0xcbf29ce484222325ull);

// Folds one listed entry (its size, modification time and the code points of
// its full path) into the running value.
int64_t watch_fold(int64_t h, const Dir_Entry& entry);

// Which entries of a watched folder the signature depends on, so that an
// event about any other entry (a source file written in a project folder)
// does not cost a walk.
enum class Watch_Role : uint8_t {
  Any,       // every entry
  Path,      // only the named entry on the way to a tasks folder or root
  Projects,  // visible subfolders: the projects of a root
  Tasks,     // task files, tasks.json and goal folders
  Goal,      // task files, and any entry added or removed (the folder's time)
  Archive,   // the archive's task files and goal folders, which the value leaves out
};

// Told of every folder the walk is about to list, so it can be watched.
struct Watch_Observer {
  virtual ~Watch_Observer() = default;
  // Returns false when the folder could not be watched. `next` names the
  // entry a Path folder leads on to.
  virtual bool watch(const std::string& folder, Watch_Role role, std::string_view next = {}) = 0;
  // The folder was listed although watching it failed.
  virtual void listed_unwatched() = 0;
};

// Joins the fold of one project's entries into the running value: watch_basis
// plus the sum of each entry's watch_fold from watch_basis. Each project is
// folded apart and each entry alone, so that a change to one entry moves the
// sum by its own difference; a project with no entries leaves the value.
int64_t watch_join(int64_t h, int64_t project_fold);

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

// Whether an event (its inotify mask and entry name) in a folder of the
// given role can change the signature.
bool watch_event_matters(Watch_Role role, std::string_view next, uint32_t mask, std::string_view name);

// How often the cache confirms itself by a full walk, and up to what cost
// that walk runs on the caller's frame rather than on a low-priority thread
// of its own (by default never). A burst of events wakes the frame loop once
// the queue has been still for `settle`, or `settle_most` after the first.
struct Watch_Timing {
  std::chrono::nanoseconds confirm_every = std::chrono::seconds(60);
  std::chrono::nanoseconds inline_walk_limit = std::chrono::nanoseconds(0);
  std::chrono::milliseconds settle = std::chrono::milliseconds(12);
  std::chrono::milliseconds settle_most = std::chrono::milliseconds(40);
};

// What changed in the watched folders since the last take, as the events
// named it; what a reload must read again whatever the files' stamps say.
struct Watch_Changes {
  // Something may have changed unreported (no watch yet, a watch that could
  // not be set, a full queue, a difference only the confirming walk saw):
  // nothing can be vouched for.
  bool all = true;
  std::vector<std::string> names;    // entries an event named
  std::vector<std::string> folders;  // folders an event named, or that an event was about
  std::vector<uint64_t> untrusted_devices;  // watched folders whose changes may raise no event
  // When set, no project but those in `projects` can have changed: each is
  // the path a project folder was walked under (a root itself, or a root
  // joined with an entry of its listing), named because an event was about
  // one of its folders, or about its entry in the root (made, moved, gone),
  // or because it was walked again since.
  // Unset while any watched folder lies on a file system whose changes may
  // raise no event, or an event reached beyond one project.
  bool projects_known = false;
  std::vector<std::string> projects;
  // Of `projects` (while known), those in which the events named every
  // change: a file written, made, removed or moved in its tasks folder,
  // a goal folder or the archive. Not among them: a project walked again
  // since the last take, or one whose folders themselves were made, moved,
  // removed or changed.
  std::vector<Named_Entries> named;
};

// What the wake thread calls; it may run on any thread.
using Watch_Wake = void (*)(void* user);

// The last signature, kept valid by inotify watches on every folder the walk
// listed or would list once it exists. It walks again after an event, a
// queue overflow, a change of the roots or tasks folder, and every time when
// a watch could not be set or a folder lies on a file system whose changes
// raise no local event. An event walks again only the project whose folder
// it was about (and lists again the root a project came into or left): the
// cache keeps what the walk folded for each project, and folds it again in
// walk order. An event that names a file of a tasks folder, goal folder or
// archive costs a look at that entry alone. A change no event reports (a write through a hard link outside
// the watched folders) is caught by a full walk that confirms the value at
// least every `confirm_every`. The result is always the number a fresh walk
// gave. A project walked again is named by the next take whatever the
// events say: the walk may have set the watch of a folder made or moved in
// after files were written into it.
class Watch_Cache {
 public:
  explicit Watch_Cache(Watch_Timing timing = {}) : timing_(timing) {}
  ~Watch_Cache();
  Watch_Cache(const Watch_Cache&) = delete;
  Watch_Cache& operator=(const Watch_Cache&) = delete;

  int64_t signature(std::span<const Discovery_Root> roots, std::string_view tasks_folder);

  // The first load's way to the signature without a look at every task
  // file before discovery reads it again. `watch_before_read` sets every
  // watch and lists every folder a full walk does, but stamps only goal
  // folders and tasks.json; discovery then reads the task files, stamping
  // each from the file it opened, and `stamps_take` folds those stamps in
  // and returns the signature. The watches are in place before any file is
  // read, so a write after its read raises an event, and a stamp is never
  // newer than what was read. A project the snapshot lacks a stamp for is
  // walked again by the next `signature`. The account `changes_take` gives
  // starts here too: what events note from now on is the first reload's
  // to read. False when nothing can be watched: the caller walks first, as
  // for any other reload.
  // The folders listed on the way go into `listed`, for discovery to take.
  bool watch_before_read(std::span<const Discovery_Root> roots, std::string_view tasks_folder,
                         Folder_Listings* listed = nullptr);
  int64_t stamps_take(const Snapshot& snapshot);
  // Whether anything since the last take calls for a reload whatever the
  // value says: an event named a task file (a rewrite may keep its size and
  // time), a file of an archive changed (the value leaves the archive out),
  // or a walk found what no discovery read yet.
  bool changes_pending() const { return pending_; }
  // Walks done so far, on the frame or off it (for tests and the
  // benchmark).
  uint64_t walks() const { return walks_; }
  // Of those, the walks over everything rather than over the projects
  // events were about.
  uint64_t whole_walks() const { return whole_walks_; }
  // Projects walked, each walk of each counted.
  uint64_t project_walks() const { return project_walks_; }
  // Drops every watch and the cached value; a wake set stays set.
  void reset();
  // What changed since the last take, with every event queued until now;
  // all when the watches were not in place for `roots` and `tasks_folder`
  // the whole time.
  Watch_Changes changes_take(std::span<const Discovery_Root> roots, std::string_view tasks_folder);
  // Whether `project`, as a reload made it for the project walked under
  // `walked`, holds the task files this account last found there (the
  // same paths below its tasks folder, the archive aside). A project
  // patched from the entries events named is checked so: where the two
  // differ, no account of its changes is trusted, and `project_doubt`
  // has it walked and named whole by the next take.
  bool project_agrees(const std::string& walked, const Project& project) const;
  void project_doubt(std::string walked);

  // From now on a thread calls `wake` once for each burst of events, and
  // again only after a later `signature` read them; null stops it. The
  // caller keeps `user` valid until it sets another wake.
  void wake_set(Watch_Wake wake, void* user);

 private:
  using Clock = std::chrono::steady_clock;
  struct Confirmation {
    int64_t value;
    Clock::duration cost;
  };

  // What an event a watch was set for calls for: a full walk (a root or a
  // folder on the way to one), the listing of a root again (and a walk of
  // the project the entry named), or a walk of one project.
  enum class Owner_Kind : uint8_t { Everything, Listing, Project };
  struct Owner {
    Owner_Kind kind = Owner_Kind::Everything;
    size_t root = 0;      // Listing: the root's place in the roots
    std::string project;  // Project: the path the project was walked under
  };
  struct Use {
    Watch_Role role = Watch_Role::Any;
    std::string next;
    Owner owner;
    std::string folder;  // as the walk that set it reached it
  };
  // The uses of each watched folder.
  struct Roles {
    std::vector<Use> uses;
    std::string folder;
  };
  // One entry the walk folded: its size and modification time together,
  // and its full path as folded.
  struct Folded {
    uint64_t stamp = 0;
    std::string path;
    bool pending = false;  // a task file whose stamp discovery's read gives
  };
  // What the walk of one project folder found, and the watches it set.
  // An order-free account of a set of task files: how many, and two folds
  // of the hashes of their paths below the tasks folder.
  struct Path_Tally {
    uint64_t count = 0, sum = 0, mixed = 0;
    void add(std::string_view below, int64_t sign = 1);
    bool operator==(const Path_Tally&) const = default;
  };
  struct Project_Walk {
    std::vector<Folded> entries;  // in walk order
    std::vector<int> wds;
    // The task files among the entries, once asked for; kept up to date
    // as named entries come and go.
    mutable Path_Tally tally;
    mutable bool tallied = false;
    // The fold of the entries, once asked for; made again after they change.
    mutable int64_t fold = 0;
    mutable bool folded = false;
  };
  // What the walk of one root found: the visible folders of its listing,
  // as the listing joined them with the root, each walked as a project.
  struct Root_Walk {
    std::vector<std::string> projects;
  };
  // Sets the watches of a walk and notes the gaps it left.
  struct Observer;

  // Reads the queue; true when an event can change the signature.
  bool drain_events();
  // Notes what the event calls for; true when it can change the signature.
  bool change_note(int wd, uint32_t mask, std::string_view name);
  void project_dirty(std::string path);
  // Notes an event about one entry of a project's tasks folder, goal folder
  // or archive, which the entry's own look accounts for; false when the
  // project is to be walked whole instead.
  bool named_note(const Use& use, uint32_t mask, std::string_view name);
  // Brings one project's entries up to date by looking at the named ones
  // alone; false when one lies where its entries cannot place it.
  bool named_update(const std::string& project, Project_Walk& walk,
                    const absl::flat_hash_map<std::string, Watch_Role>& named, std::string_view tasks_folder);
  // Walks everything anew, setting every watch; unstamped, the task files
  // are left pending.
  void walk_all(std::span<const Discovery_Root> roots, std::string_view tasks_folder, bool stamped = true,
                Folder_Listings* keep = nullptr);
  // Opens the inotify queue at the first use.
  void start();
  // Lists again the roots and walks again the projects events were about.
  void walk_dirty(std::span<const Discovery_Root> roots, std::string_view tasks_folder);
  int64_t fold_walked(std::span<const Discovery_Root> roots) const;
  // True when the confirming walk came back with another value.
  bool confirmation_differs();
  void start_confirmation(std::span<const Discovery_Root> roots, std::string_view tasks_folder);
  void waker_start();
  void waker_stop();
  void waker_run();

  Watch_Timing timing_;
  Clock::time_point last_walk_{};
  Clock::duration last_walk_cost_{};
  std::future<Confirmation> confirming_;  // the walk off the frame, while one runs
  int fd_ = -1;
  bool started_ = false;  // inotify was tried
  bool valid_ = false;
  int64_t value_ = 0;
  uint64_t walks_ = 0;
  uint64_t whole_walks_ = 0;
  uint64_t project_walks_ = 0;
  std::vector<Discovery_Root> roots_;
  std::string tasks_folder_;
  absl::flat_hash_map<int, Roles> watches_;
  absl::flat_hash_set<int> dropped_;  // removed by us; their IN_IGNORED is no change
  bool change_unread_ = false;       // a take drained an event the signature has not seen
  // What the last walk found, by project path and by root.
  absl::flat_hash_map<std::string, Project_Walk> walked_projects_;
  std::vector<Root_Walk> walked_roots_;
  // Since the last walk: the projects to walk again, the roots to list
  // again, or everything.
  absl::flat_hash_set<std::string> dirty_projects_;
  // By project: the entries events named, by their paths below its tasks
  // folder, with the role of the folder each lies in.
  absl::flat_hash_map<std::string, absl::flat_hash_map<std::string, Watch_Role>> named_dirty_;
  std::vector<size_t> dirty_roots_;
  bool dirty_all_ = false;
  // Since the last take: what events named, and whether every change was
  // bound to raise one; the projects they were about, and whether any
  // reached beyond a project.
  absl::flat_hash_set<std::string> changed_names_, changed_folders_, changed_projects_;
  // Of the projects: those no name accounts for, and the entries named in
  // the others, as named_dirty_ holds them.
  absl::flat_hash_set<std::string> changed_whole_;
  absl::flat_hash_map<std::string, absl::flat_hash_set<std::string>> changed_named_;
  // The tasks folder of the project the last named event was about, and the
  // setting it was joined with: a batch's thousands of events are about one.
  std::string note_project_, note_setting_, note_folder_;
  bool changes_seen_ = false;
  bool projects_seen_ = false;
  bool pending_ = false;  // see changes_pending
  bool gaps_ = false;  // the last walk left a folder unwatched
  std::vector<uint64_t> untrusted_devices_;

  // The wake thread: it only polls the queue; the frame reads it.
  Watch_Wake wake_ = nullptr;
  void* wake_user_ = nullptr;
  std::thread waker_;
  int stop_fd_ = -1;  // an eventfd that ends the thread's poll
  std::mutex waker_lock_;
  std::condition_variable waker_read_;
  bool queue_read_ = false;  // the frame read the queue since the last wake
  bool waker_stopping_ = false;
};

// The signature over the state's roots and tasks folder, through its cache.
int64_t roots_watch_signature(Store_State& state);

}  // namespace varnel
