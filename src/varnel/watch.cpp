#include "varnel/watch.h"

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "varnel/discovery.h"
#include "varnel/store_state.h"
#include "varnel/utf8.h"

namespace varnel {

namespace {

constexpr uint64_t fnv_prime = 0x100000001b3ull;

bool ends_with_md(std::string_view name) {
  return name.size() >= 3 && name.substr(name.size() - 3) == ".md";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool watch_folder(Watch_Observer* observer, const std::string& folder) {
  return observer ? observer->watch(folder) : true;
}

// Watches the project folder and each folder on the way to its tasks
// folder, so that creating or renaming any of them is noticed. Returns
// whether the tasks folder itself is watched.
bool watch_chain(Watch_Observer* observer, std::string_view project, std::string_view tasks_folder) {
  std::string at = path_join(project, "");
  bool watched = observer->watch(at);
  size_t start = 0;
  while (start <= tasks_folder.size()) {
    size_t slash = tasks_folder.find('/', start);
    if (slash == std::string_view::npos) slash = tasks_folder.size();
    std::string_view part = tasks_folder.substr(start, slash - start);
    start = slash + 1;
    if (part.empty()) continue;
    at = path_join(at, part);
    watched = observer->watch(at);
  }
  return watched;
}

// A root that does not exist yet is noticed through its nearest existing
// ancestor.
void watch_root(Watch_Observer* observer, std::string_view root) {
  std::string at = path_absolute_clean(root);
  while (!observer->watch(at)) {
    size_t slash = at.rfind('/');
    if (slash == std::string::npos || at == "/") return;
    at.resize(slash == 0 ? 1 : slash);
  }
}

uint64_t fold_text(uint64_t v, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    v ^= utf8_next(text, i);
    v *= fnv_prime;
  }
  return v;
}

// The fold of an entry listed without paths: its folder, the separator and
// its name, as path_append joins them. Decoding the parts one by one gives
// the same code points as decoding the joined path, since "/" never
// continues a UTF-8 sequence.
int64_t watch_fold_in(int64_t h, std::string_view folder, const Dir_Entry& entry) {
  uint64_t v = uint64_t(h) ^ uint64_t(entry.size) ^ uint64_t(entry.mtime_ns);
  v = fold_text(v, folder);
  if (!folder.empty() && folder.back() != '/') v = fold_text(v, "/");
  return int64_t(fold_text(v, entry.name));
}

// Local file systems, on which every change passes through this kernel.
// Magic numbers the system headers do not name are spelled out.
constexpr uint32_t local_fs_types[] = {
    EXT4_SUPER_MAGIC,  // also ext2 and ext3
    XFS_SUPER_MAGIC,
    BTRFS_SUPER_MAGIC,
    TMPFS_MAGIC,
    RAMFS_MAGIC,
    F2FS_SUPER_MAGIC,
    REISERFS_SUPER_MAGIC,
    0x3153464a,  // jfs
    0x2fc12fc1,  // zfs
    0xca451a4e,  // bcachefs
    OVERLAYFS_SUPER_MAGIC,
    0x482b,  // hfsplus
    MSDOS_SUPER_MAGIC,  // vfat
    EXFAT_SUPER_MAGIC,
    0x7366746e,  // ntfs3
    NILFS_SUPER_MAGIC,
    SQUASHFS_MAGIC,
    ISOFS_SUPER_MAGIC,
    UDF_SUPER_MAGIC,
    ECRYPTFS_SUPER_MAGIC,
};

}  // namespace

bool fs_type_reports_changes(uint64_t statfs_type) {
  return std::find(std::begin(local_fs_types), std::end(local_fs_types), uint32_t(statfs_type)) !=
         std::end(local_fs_types);
}

int64_t watch_fold(int64_t h, const Dir_Entry& entry) {
  uint64_t v = uint64_t(h) ^ uint64_t(entry.size) ^ uint64_t(entry.mtime_ns);
  return int64_t(fold_text(v, entry.path));
}

int64_t watch_project_signature(int64_t h, std::string_view project, std::string_view tasks_folder,
                                Watch_Observer* observer) {
  std::string folder = path_join(project, tasks_folder);
  bool watched = !observer || watch_chain(observer, project, tasks_folder);
  Dir_Listing listing = list_folder(folder, true, false);
  if (!listing.ok()) return h;
  if (!watched) observer->listed_unwatched();
  for (const Dir_Entry& entry : listing.entries) {
    if (entry.kind == Entry_Kind::Folder) {
      if (entry.name == "archive" || entry.name.empty() || !is_digit(entry.name[0])) continue;
      h = watch_fold_in(h, folder, entry);
      std::string goal_folder = path_append(folder, entry.name);
      bool goal_watched = watch_folder(observer, goal_folder);
      Dir_Listing goal = list_folder(goal_folder, true, false);
      if (!goal.ok()) continue;
      if (!goal_watched) observer->listed_unwatched();
      for (const Dir_Entry& file : goal.entries)
        if (file.kind == Entry_Kind::File && ends_with_md(file.name)) h = watch_fold_in(h, goal_folder, file);
    } else if (entry.kind == Entry_Kind::File) {
      if (entry.name == "tasks.json" || ends_with_md(entry.name)) h = watch_fold_in(h, folder, entry);
    }
  }
  return h;
}

int64_t roots_signature_walk(std::span<const Discovery_Root> roots, std::string_view tasks_folder_setting,
                             Watch_Observer* observer) {
  std::string_view tasks_folder = tasks_folder_or_default(tasks_folder_setting);
  int64_t h = watch_basis;
  for (const Discovery_Root& root : roots) {
    if (observer) watch_root(observer, root.path);
    h = watch_project_signature(h, root.path, tasks_folder, observer);
    if (root.project) continue;
    bool watched = watch_folder(observer, root.path);
    Dir_Listing listing = list_folder(root.path);
    if (!listing.ok()) continue;
    if (!watched) observer->listed_unwatched();
    for (const Dir_Entry& entry : listing.entries)
      if (entry.kind == Entry_Kind::Folder && entry.name[0] != '.')
        h = watch_project_signature(h, entry.path, tasks_folder, observer);
  }
  return h;
}

// Sets the watches of one walk and notes whether any gap remains.
struct Cache_Observer : Watch_Observer {
  int fd;
  std::unordered_set<int> seen;
  bool complete = true;

  explicit Cache_Observer(int fd_) : fd(fd_) {}

  bool watch(const std::string& folder) override {
    constexpr uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                              IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    int wd = inotify_add_watch(fd, folder.c_str(), mask);
    if (wd >= 0) {
      seen.insert(wd);
      // A folder whose changes may come from elsewhere is watched for what
      // this machine does there, and walked every time for the rest.
      struct statfs st;
      if (statfs(folder.c_str(), &st) != 0 || !fs_type_reports_changes(uint64_t(st.f_type))) complete = false;
      return true;
    }
    // A folder that does not exist (yet), or that nothing can be reached
    // through, changes only by an entry or permission change in its parent,
    // which the parent's watch reports. Any other failure leaves a gap.
    int error = errno;
    bool covered = error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG ||
                   (error == EACCES && access(folder.c_str(), X_OK) != 0);
    if (!covered) complete = false;
    return false;
  }
  void listed_unwatched() override { complete = false; }
};

Watch_Cache::~Watch_Cache() {
  if (confirming_.valid()) confirming_.wait();
  if (fd_ >= 0) close(fd_);
}

void Watch_Cache::reset() {
  if (confirming_.valid()) confirming_.wait();
  confirming_ = {};
  last_walk_ = {};
  last_walk_cost_ = {};
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  started_ = false;
  valid_ = false;
  watches_.clear();
  dropped_.clear();
  roots_.clear();
  tasks_folder_.clear();
}

bool Watch_Cache::drain_events() {
  bool changed = false;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += ssize_t(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_IGNORED) && dropped_.erase(event->wd)) continue;
      changed = true;
    }
  }
  return changed;
}

bool Watch_Cache::confirmation_differs() {
  if (!confirming_.valid() || confirming_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    return false;
  Confirmation confirmed = confirming_.get();
  last_walk_cost_ = confirmed.cost;
  // A value taken while the cache walked again itself may be older than
  // the cache's; walking once more settles it either way.
  return confirmed.value != value_;
}

void Watch_Cache::start_confirmation(std::span<const Discovery_Root> roots, std::string_view tasks_folder) {
  ++walks_;
  confirming_ = std::async(std::launch::async, [roots = std::vector<Discovery_Root>(roots.begin(), roots.end()),
                                                tasks_folder = std::string(tasks_folder)] {
    Clock::time_point start = Clock::now();
    int64_t value = roots_signature_walk(roots, tasks_folder);
    return Confirmation{value, Clock::now() - start};
  });
}

int64_t Watch_Cache::signature(std::span<const Discovery_Root> roots, std::string_view tasks_folder) {
  if (!started_) {
    started_ = true;
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  }
  if (fd_ < 0) {
    ++walks_;
    return roots_signature_walk(roots, tasks_folder);
  }
  bool changed = drain_events();
  if (confirmation_differs()) changed = true;
  bool same_input = tasks_folder_ == tasks_folder && roots_.size() == roots.size() &&
                    std::equal(roots_.begin(), roots_.end(), roots.begin());
  Clock::time_point now = Clock::now();
  if (valid_ && !changed && same_input) {
    // Not every change raises an event: a full walk confirms the value now
    // and then, on this frame while that is cheap, otherwise off it.
    if (now - last_walk_ < timing_.confirm_every || confirming_.valid()) return value_;
    if (last_walk_cost_ > timing_.inline_walk_limit) {
      last_walk_ = now;
      start_confirmation(roots, tasks_folder);
      return value_;
    }
  }

  Cache_Observer observer(fd_);
  value_ = roots_signature_walk(roots, tasks_folder, &observer);
  ++walks_;
  last_walk_ = now;
  last_walk_cost_ = Clock::now() - now;
  for (int wd : watches_) {
    if (!observer.seen.count(wd) && inotify_rm_watch(fd_, wd) == 0) dropped_.insert(wd);
  }
  watches_ = std::move(observer.seen);
  valid_ = observer.complete;
  if (!same_input) {
    roots_.assign(roots.begin(), roots.end());
    tasks_folder_.assign(tasks_folder);
  }
  return value_;
}

int64_t roots_watch_signature(Store_State& state) {
  return state.watch.signature(state.discovery_roots, state.tasks_folder);
}

}  // namespace varnel
