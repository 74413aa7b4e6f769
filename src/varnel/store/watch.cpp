#include "varnel/store/watch.h"

#include <linux/magic.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "varnel/store/discovery.h"
#include "varnel/store/spread.h"
#include "varnel/store/store_state.h"
#include "text/utf8.h"

namespace varnel {

namespace {

constexpr uint64_t fnv_prime = 0x100000001b3ull;

bool ends_with_md(std::string_view name) {
  return name.size() >= 3 && name.substr(name.size() - 3) == ".md";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool watch_folder(Watch_Observer* observer, const std::string& folder, Watch_Role role) {
  return observer ? observer->watch(folder, role) : true;
}

std::vector<std::string_view> path_parts(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    start = slash + 1;
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// Watches the project folder and each folder on the way to its tasks
// folder, so that creating or renaming any of them is noticed. Returns
// whether the tasks folder itself is watched.
bool watch_chain(Watch_Observer* observer, std::string_view project, std::string_view tasks_folder) {
  std::vector<std::string_view> parts = path_parts(tasks_folder);
  // "." and ".." vanish when the path is cleaned: the name an event carries
  // is then not the part, so such a chain listens to every entry.
  bool plain = std::none_of(parts.begin(), parts.end(), [](std::string_view p) { return p == "." || p == ".."; });
  std::string at = path_join(project, "");
  auto step = [&](size_t i) {
    if (i == parts.size()) return observer->watch(at, Watch_Role::Tasks);
    return plain ? observer->watch(at, Watch_Role::Path, parts[i]) : observer->watch(at, Watch_Role::Any);
  };
  bool watched = step(0);
  for (size_t i = 0; i < parts.size(); ++i) {
    at = path_join(at, parts[i]);
    watched = step(i + 1);
  }
  return watched;
}

// A root that does not exist yet is noticed through its nearest existing
// ancestor.
void watch_root(Watch_Observer* observer, std::string_view root) {
  std::string at = path_absolute_clean(root);
  std::string next;
  while (!observer->watch(at, Watch_Role::Path, next)) {
    size_t slash = at.rfind('/');
    if (slash == std::string::npos || at == "/") return;
    next = at.substr(slash + 1);
    at.resize(slash == 0 ? 1 : slash);
  }
}

uint64_t fold_text(uint64_t v, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    // Paths are mostly ASCII, whose bytes are their code points.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      v ^= c;
      ++i;
    } else {
      v ^= text::utf8_next(text, i);
    }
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

bool watch_event_matters(Watch_Role role, std::string_view next, uint32_t mask, std::string_view name) {
  // The folder itself: gone, moved, its permissions changed.
  if (name.empty()) return true;
  constexpr uint32_t entries_changed = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  switch (role) {
    case Watch_Role::Any: return true;
    case Watch_Role::Path: return name == next;
    // Discovery takes only real folders, never links to them.
    case Watch_Role::Projects: return (mask & IN_ISDIR) && name[0] != '.';
    case Watch_Role::Tasks:
      return ends_with_md(name) || name == "tasks.json" || is_digit(name[0]) || name == "archive";
    case Watch_Role::Goal: return ends_with_md(name) || (mask & entries_changed);
    case Watch_Role::Archive: return ends_with_md(name) || ((mask & IN_ISDIR) && is_digit(name[0]));
  }
  return true;
}

bool fs_type_reports_changes(uint64_t statfs_type) {
  return std::find(std::begin(local_fs_types), std::end(local_fs_types), uint32_t(statfs_type)) !=
         std::end(local_fs_types);
}

int64_t watch_fold(int64_t h, const Dir_Entry& entry) {
  uint64_t v = uint64_t(h) ^ uint64_t(entry.size) ^ uint64_t(entry.mtime_ns);
  return int64_t(fold_text(v, entry.path));
}

namespace {

// The stamp of an entry listed without one, looked at by name as the
// listing would have; false when it is gone, or no longer of its kind.
bool entry_stamp(const std::string& path, Dir_Entry& entry) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  const bool folder = S_ISDIR(st.st_mode), file = S_ISREG(st.st_mode);
  if (entry.kind == Entry_Kind::Folder ? !folder : entry.kind == Entry_Kind::File ? !file : folder || file)
    return false;
  entry.size = st.st_size;
  entry.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

// The archive is left out of the value (archiving changes no open task),
// yet discovery reads its headers: it and its goal folders are watched, so
// that a change there still reloads its project.
void archive_watch(const std::string& archive, Watch_Observer* observer, Folder_Listings* keep) {
  const bool watched = observer->watch(archive, Watch_Role::Archive);
  Dir_Listing listing = list_folder(archive, false, false);
  if (listing.ok()) {
    if (!watched) observer->listed_unwatched();
    for (const Dir_Entry& entry : listing.entries) {
      if (entry.kind != Entry_Kind::Folder || entry.name.empty() || !is_digit(entry.name[0])) continue;
      std::string goal = path_append(archive, entry.name);
      const bool goal_watched = observer->watch(goal, Watch_Role::Archive);
      Dir_Listing goal_listing = list_folder(goal, false, false);
      if (goal_listing.ok() && !goal_watched) observer->listed_unwatched();
      if (keep) keep->by_folder.emplace(std::move(goal), std::move(goal_listing));
    }
  }
  if (keep) keep->by_folder.emplace(archive, std::move(listing));
}

// Walks the tasks folder of one project, calling `fold(folder, entry)` for
// each entry the signature folds, in the order it folds them. Unstamped, the
// task files are listed without a look at each: only goal folders and
// tasks.json carry their stamps.
template <typename Fold>
void project_walk(std::string_view project, std::string_view tasks_folder, Watch_Observer* observer, bool stamped,
                  Fold&& fold, Folder_Listings* keep = nullptr) {
  std::string folder = path_join(project, tasks_folder);
  bool watched = !observer || watch_chain(observer, project, tasks_folder);
  Dir_Listing listing = list_folder(folder, stamped, false);
  if (!listing.ok()) {
    if (keep) keep->by_folder.emplace(std::move(folder), std::move(listing));
    return;
  }
  if (!watched) observer->listed_unwatched();
  for (Dir_Entry& entry : listing.entries) {
    if (entry.kind == Entry_Kind::Folder) {
      if (entry.name == "archive" || entry.name.empty() || !is_digit(entry.name[0])) continue;
      std::string goal_folder = path_append(folder, entry.name);
      if (!stamped && !entry_stamp(goal_folder, entry)) continue;
      fold(folder, entry);
      bool goal_watched = watch_folder(observer, goal_folder, Watch_Role::Goal);
      Dir_Listing goal = list_folder(goal_folder, stamped, false);
      if (goal.ok()) {
        if (!goal_watched) observer->listed_unwatched();
        for (const Dir_Entry& file : goal.entries)
          if (file.kind == Entry_Kind::File && ends_with_md(file.name)) fold(goal_folder, file);
      }
      if (keep) keep->by_folder.emplace(std::move(goal_folder), std::move(goal));
    } else if (entry.kind == Entry_Kind::File) {
      if (entry.name == "tasks.json") {
        if (!stamped && !entry_stamp(path_append(folder, entry.name), entry)) continue;
        fold(folder, entry);
      } else if (ends_with_md(entry.name)) {
        fold(folder, entry);
      }
    }
  }
  if (observer) {
    auto archive = std::find_if(listing.entries.begin(), listing.entries.end(), [](const Dir_Entry& entry) {
      return entry.kind == Entry_Kind::Folder && entry.name == "archive";
    });
    if (archive != listing.entries.end()) archive_watch(path_append(folder, "archive"), observer, keep);
  }
  if (keep) keep->by_folder.emplace(std::move(folder), std::move(listing));
}

// The projects a root holds besides itself: its visible real folders.
bool is_project_entry(const Dir_Entry& entry) { return entry.kind == Entry_Kind::Folder && entry.name[0] != '.'; }

}  // namespace

int64_t watch_join(int64_t h, int64_t project_fold) {
  if (project_fold == watch_basis) return h;
  return int64_t((uint64_t(h) ^ uint64_t(project_fold)) * fnv_prime);
}

int64_t watch_project_signature(int64_t h, std::string_view project, std::string_view tasks_folder,
                                Watch_Observer* observer) {
  uint64_t fold = uint64_t(watch_basis);
  project_walk(project, tasks_folder, observer, true, [&fold](std::string_view folder, const Dir_Entry& entry) {
    fold += uint64_t(watch_fold_in(watch_basis, folder, entry));
  });
  return watch_join(h, int64_t(fold));
}

int64_t roots_signature_walk(std::span<const Discovery_Root> roots, std::string_view tasks_folder_setting,
                             Watch_Observer* observer) {
  std::string_view tasks_folder = tasks_folder_or_default(tasks_folder_setting);
  int64_t h = watch_basis;
  for (const Discovery_Root& root : roots) {
    if (observer) watch_root(observer, root.path);
    h = watch_project_signature(h, root.path, tasks_folder, observer);
    if (root.project) continue;
    bool watched = watch_folder(observer, root.path, Watch_Role::Projects);
    Dir_Listing listing = list_folder(root.path);
    if (!listing.ok()) continue;
    if (!watched) observer->listed_unwatched();
    for (const Dir_Entry& entry : listing.entries)
      if (is_project_entry(entry)) h = watch_project_signature(h, entry.path, tasks_folder, observer);
  }
  return h;
}

// Sets the watches of one walk for the owner in force, and notes whether any
// gap remains.
struct Watch_Cache::Observer : Watch_Observer {
  int fd;
  absl::flat_hash_map<int, Roles> seen;
  Owner owner;
  std::vector<int>* wds = nullptr;  // the watches of the project walked, for a Project owner
  bool complete = true;
  bool gap = false;  // a folder listed or to be listed without a watch
  std::vector<uint64_t> untrusted_devices;

  explicit Observer(int fd_) : fd(fd_) {}

  bool watch(const std::string& folder, Watch_Role role, std::string_view next) override {
    constexpr uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                              IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    int wd = inotify_add_watch(fd, folder.c_str(), mask);
    if (wd >= 0) {
      auto [at, fresh] = seen.try_emplace(wd);
      Roles& roles = at->second;
      bool known = std::any_of(roles.uses.begin(), roles.uses.end(), [&](const Use& use) {
        return use.role == role && use.next == next && use.owner.kind == owner.kind && use.owner.root == owner.root &&
               use.owner.project == owner.project;
      });
      if (!known) roles.uses.push_back({role, std::string(next), owner, folder});
      if (wds && std::find(wds->begin(), wds->end(), wd) == wds->end()) wds->push_back(wd);
      // A folder whose changes may come from elsewhere is watched for what
      // this machine does there, and walked every time for the rest.
      if (fresh) {
        roles.folder = folder;
        struct statfs st;
        if (statfs(folder.c_str(), &st) != 0 || !fs_type_reports_changes(uint64_t(st.f_type))) {
          complete = false;
          struct stat status;
          if (stat(folder.c_str(), &status) != 0) {
            gap = true;
          } else if (std::find(untrusted_devices.begin(), untrusted_devices.end(), uint64_t(status.st_dev)) ==
                     untrusted_devices.end()) {
            untrusted_devices.push_back(uint64_t(status.st_dev));
          }
        }
      }
      return true;
    }
    // A folder that does not exist (yet), or that nothing can be reached
    // through, changes only by an entry or permission change in its parent,
    // which the parent's watch reports. Any other failure leaves a gap.
    int error = errno;
    bool covered = error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG ||
                   (error == EACCES && access(folder.c_str(), X_OK) != 0);
    if (!covered) {
      complete = false;
      gap = true;
    }
    return false;
  }
  void listed_unwatched() override {
    complete = false;
    gap = true;
  }
};

namespace {

// The thread that runs the confirming walk yields to everything else: it
// only guards against changes no event reports.
void lower_priority() {
  sched_param param{};
  if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) != 0)
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 19);
}

int queued_bytes(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

}  // namespace

Watch_Cache::~Watch_Cache() {
  waker_stop();
  if (confirming_.valid()) confirming_.wait();
  if (fd_ >= 0) close(fd_);
}

void Watch_Cache::reset() {
  waker_stop();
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
  change_unread_ = false;
  walked_projects_.clear();
  walked_roots_.clear();
  dirty_projects_.clear();
  named_dirty_.clear();
  dirty_roots_.clear();
  dirty_all_ = false;
  changed_names_.clear();
  changed_folders_.clear();
  changed_projects_.clear();
  changed_whole_.clear();
  changed_named_.clear();
  changes_seen_ = false;
  projects_seen_ = false;
  gaps_ = false;
  untrusted_devices_.clear();
}

void Watch_Cache::wake_set(Watch_Wake wake, void* user) {
  waker_stop();
  wake_ = wake;
  wake_user_ = user;
  if (wake_ && fd_ >= 0) waker_start();
}

void Watch_Cache::waker_start() {
  stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd_ < 0) return;  // no wake: the idle frame still reads the queue
  {
    std::lock_guard lock(waker_lock_);
    waker_stopping_ = false;
    queue_read_ = false;
  }
  waker_ = std::thread([this] { waker_run(); });
}

void Watch_Cache::waker_stop() {
  if (!waker_.joinable()) return;
  {
    std::lock_guard lock(waker_lock_);
    waker_stopping_ = true;
  }
  waker_read_.notify_all();
  uint64_t one = 1;
  if (write(stop_fd_, &one, sizeof one) != ssize_t(sizeof one)) {
    // The counter cannot overflow from one write; the flag ends the thread anyway.
  }
  waker_.join();
  close(stop_fd_);
  stop_fd_ = -1;
}

void Watch_Cache::waker_run() {
  using namespace std::chrono;
  auto stopping = [this] {
    std::lock_guard lock(waker_lock_);
    return waker_stopping_;
  };
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (stopping()) return;
    if (!(fds[0].revents & POLLIN)) continue;
    // A burst (an agent writing twenty files) wakes once: wait until the
    // queue stops growing, within a bound that keeps the change prompt.
    auto first = steady_clock::now();
    int before = queued_bytes(fd_);
    while (steady_clock::now() - first < timing_.settle_most) {
      auto left = timing_.settle_most - duration_cast<milliseconds>(steady_clock::now() - first);
      pollfd stop{stop_fd_, POLLIN, 0};
      poll(&stop, 1, int(std::max<int64_t>(1, std::min(timing_.settle, left).count())));
      if (stopping()) return;
      int now = queued_bytes(fd_);
      if (now == before) break;
      before = now;
    }
    std::unique_lock lock(waker_lock_);
    queue_read_ = false;
    lock.unlock();
    wake_(wake_user_);
    // The queue stays readable until the frame reads it.
    lock.lock();
    waker_read_.wait(lock, [this] { return queue_read_ || waker_stopping_; });
    if (waker_stopping_) return;
  }
}

// Past this many names a burst is cheaper to meet by reading everything.
constexpr size_t changed_names_most = 65536;

void Watch_Cache::project_dirty(std::string path) {
  pending_ = true;
  changed_projects_.insert(path);
  changed_whole_.insert(path);
  named_dirty_.erase(path);
  dirty_projects_.insert(std::move(path));
}

bool Watch_Cache::named_note(const Use& use, uint32_t mask, std::string_view name) {
  // A folder made, moved or removed is walked: its watch is to be set or
  // dropped, and what it holds to be found.
  if (name.empty() || (mask & IN_ISDIR)) return false;
  if (use.role != Watch_Role::Tasks && use.role != Watch_Role::Goal && use.role != Watch_Role::Archive) return false;
  const std::string& project = use.owner.project;
  if (project != note_project_ || tasks_folder_ != note_setting_) {
    note_project_ = project;
    note_setting_ = tasks_folder_;
    note_folder_ = path_join(project, tasks_folder_or_default(tasks_folder_));
  }
  const std::string& folder = note_folder_;
  std::string entry;
  if (use.folder == folder) {
    entry.assign(name);
  } else {
    const std::string prefix = path_append(folder, "");
    if (prefix.empty() || !use.folder.starts_with(prefix)) return false;
    entry = path_append(std::string_view(use.folder).substr(prefix.size()), name);
  }
  pending_ = true;
  changed_projects_.insert(project);
  if (!changed_whole_.contains(project)) changed_named_[project].insert(entry);
  if (!dirty_projects_.contains(project)) named_dirty_[project].insert_or_assign(std::move(entry), use.role);
  return true;
}

bool Watch_Cache::change_note(int wd, uint32_t mask, std::string_view name) {
  auto everything = [this] {
    pending_ = true;
    changes_seen_ = false;
    projects_seen_ = false;
    dirty_all_ = true;
    return true;
  };
  if (mask & (IN_Q_OVERFLOW | IN_UNMOUNT)) return everything();
  auto at = watches_.find(wd);
  if (at == watches_.end()) {
    if (!dropped_.count(wd)) return everything();
    // A watch the last walk dropped reports only on what discovery no
    // longer reads, until its end arrives: its names are read again, no
    // project is walked for it.
    if (mask & IN_ISDIR) changed_folders_.emplace(name);
    else if (!name.empty()) changed_names_.emplace(name);
    pending_ = true;
    return true;
  }
  const Roles& roles = at->second;
  // An event about the watched folder itself (gone, moved, its permissions
  // changed) matters to every use.
  bool matters = false;
  for (const Use& use : roles.uses) {
    if (!watch_event_matters(use.role, use.next, mask, name)) continue;
    matters = true;
    switch (use.owner.kind) {
      case Owner_Kind::Everything: everything(); break;
      case Owner_Kind::Listing:
        if (name.empty() || use.owner.root >= roots_.size()) {
          everything();
          break;
        }
        if (std::find(dirty_roots_.begin(), dirty_roots_.end(), use.owner.root) == dirty_roots_.end())
          dirty_roots_.push_back(use.owner.root);
        project_dirty(path_append(roots_[use.owner.root].path, name));
        break;
      case Owner_Kind::Project:
        if (!named_note(use, mask, name)) project_dirty(use.owner.project);
        break;
    }
  }
  if (!matters && !name.empty()) return false;
  pending_ = true;
  if (changed_names_.size() + changed_folders_.size() >= changed_names_most) {
    changes_seen_ = false;
  } else if (name.empty()) {
    // What the folder holds is reached by every file below it.
    changed_folders_.emplace(path_last(roles.folder));
  } else if (mask & IN_ISDIR) {
    changed_folders_.emplace(name);
  } else {
    changed_names_.emplace(name);
  }
  return true;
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
      std::string_view name = event->len ? std::string_view(event->name) : std::string_view();
      if (change_note(event->wd, event->mask, name)) changed = true;
    }
  }
  if (waker_.joinable()) {
    {
      std::lock_guard lock(waker_lock_);
      queue_read_ = true;
    }
    waker_read_.notify_all();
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
  ++whole_walks_;
  confirming_ = std::async(std::launch::async, [roots = std::vector<Discovery_Root>(roots.begin(), roots.end()),
                                                tasks_folder = std::string(tasks_folder)] {
    lower_priority();
    Clock::time_point start = Clock::now();
    int64_t value = roots_signature_walk(roots, tasks_folder);
    return Confirmation{value, Clock::now() - start};
  });
}

namespace {

// One entry's part of its project's fold, as watch_project_signature adds it.
uint64_t entry_fold(uint64_t stamp, std::string_view path) { return fold_text(uint64_t(watch_basis) ^ stamp, path); }

// The fold of what one project's walk found, as roots_signature_walk folds it.
template <typename Entries>
int64_t fold_entries(const Entries& entries) {
  uint64_t h = uint64_t(watch_basis);
  for (const auto& entry : entries) h += entry_fold(entry.stamp, entry.path);
  return int64_t(h);
}

}  // namespace

void Watch_Cache::walk_all(std::span<const Discovery_Root> roots, std::string_view tasks_folder_setting, bool stamped,
                           Folder_Listings* keep) {
  std::string_view tasks_folder = tasks_folder_or_default(tasks_folder_setting);
  Observer observer(fd_);
  absl::flat_hash_map<std::string, Project_Walk> projects;
  std::vector<Root_Walk> walked_roots(roots.size());
  // The order and the watches of roots_signature_walk; a project reached
  // twice is walked once and folded twice.
  auto walk_project = [&](const std::string& path) {
    auto [at, fresh] = projects.try_emplace(path);
    if (!fresh) return;
    Project_Walk& walk = at->second;
    ++project_walks_;
    observer.owner = {Owner_Kind::Project, 0, path};
    observer.wds = &walk.wds;
    project_walk(
        path, tasks_folder, &observer, stamped,
        [&](std::string_view folder, const Dir_Entry& entry) {
          const bool pending = !stamped && entry.kind == Entry_Kind::File && entry.name != "tasks.json";
          walk.entries.push_back({pending ? 0 : uint64_t(entry.size) ^ uint64_t(entry.mtime_ns),
                                  path_append(folder, entry.name), pending});
        },
        keep);
    observer.wds = nullptr;
  };
  for (size_t r = 0; r < roots.size(); ++r) {
    const Discovery_Root& root = roots[r];
    observer.owner = {Owner_Kind::Everything, r, {}};
    watch_root(&observer, root.path);
    walk_project(root.path);
    if (root.project) continue;
    observer.owner = {Owner_Kind::Listing, r, {}};
    bool watched = observer.watch(root.path, Watch_Role::Projects, {});
    Dir_Listing listing = list_folder(root.path);
    if (!listing.ok()) continue;
    if (!watched) observer.listed_unwatched();
    for (Dir_Entry& entry : listing.entries) {
      if (!is_project_entry(entry)) continue;
      walk_project(entry.path);
      walked_roots[r].projects.push_back(std::move(entry.path));
    }
  }
  for (const auto& [wd, roles] : watches_) {
    if (!observer.seen.count(wd) && inotify_rm_watch(fd_, wd) == 0) dropped_.insert(wd);
  }
  watches_ = std::move(observer.seen);
  walked_projects_ = std::move(projects);
  walked_roots_ = std::move(walked_roots);
  valid_ = observer.complete;
  gaps_ = observer.gap;
  untrusted_devices_ = std::move(observer.untrusted_devices);
  dirty_projects_.clear();
  named_dirty_.clear();
  dirty_roots_.clear();
  dirty_all_ = false;
}

namespace {

// Where an entry stands in a project's walk, by its path below the tasks
// folder: the tasks folder's entries by name, each goal folder followed by
// its own entries by name.
struct Walk_Place {
  std::string_view top, inner;  // inner empty for an entry of the tasks folder itself

  explicit Walk_Place(std::string_view below) {
    const size_t slash = below.find('/');
    top = below.substr(0, slash);
    if (slash != std::string_view::npos) inner = below.substr(slash + 1);
  }
  bool operator<(const Walk_Place& other) const {
    if (top != other.top) return top < other.top;
    return inner < other.inner;
  }
};

// The stamp of a path as a listing with status gives it.
bool path_status(const std::string& path, struct stat& st) { return lstat(path.c_str(), &st) == 0; }

uint64_t stamp_of(const struct stat& st) {
  return uint64_t(int64_t(st.st_size)) ^ uint64_t(int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
}

}  // namespace

bool Watch_Cache::named_update(const std::string& project, Project_Walk& walk,
                               const absl::flat_hash_map<std::string, Watch_Role>& named,
                               std::string_view tasks_folder) {
  const std::string folder = path_join(project, tasks_folder);
  const std::string prefix = path_append(folder, "");
  if (prefix.empty()) return false;
  std::vector<Folded>& entries = walk.entries;
  // The fold moves with each entry looked at, by that entry's difference.
  auto refold = [&walk](const Folded& entry, int64_t sign) {
    if (walk.folded) walk.fold = int64_t(uint64_t(walk.fold) + uint64_t(sign) * entry_fold(entry.stamp, entry.path));
  };
  auto below = [&](const Folded& entry) { return std::string_view(entry.path).substr(prefix.size()); };
  // The entries stand in walk order; every path starts with the prefix.
  auto find = [&](const Walk_Place& place) {
    return std::lower_bound(entries.begin(), entries.end(), place,
                            [&](const Folded& entry, const Walk_Place& p) { return Walk_Place(below(entry)) < p; });
  };
  for (const auto& [path, role] : named) {
    // The archive is left out of the value.
    if (role == Watch_Role::Archive) continue;
    const Walk_Place place(path);
    const bool top = place.inner.empty();
    if ((role == Watch_Role::Tasks) != top || place.inner.find('/') != std::string_view::npos) return false;
    if (!top) {
      // The folder's own time changes as entries come and go in it.
      auto goal = find(Walk_Place(place.top));
      struct stat st;
      if (goal == entries.end() || below(*goal) != place.top || !path_status(goal->path, st) || !S_ISDIR(st.st_mode))
        return false;
      refold(*goal, -1);
      goal->stamp = stamp_of(st);
      goal->pending = false;
      refold(*goal, 1);
    }
    const std::string full = prefix + path;
    const std::string_view name = top ? place.top : place.inner;
    struct stat st;
    bool folded = false;
    if (path_status(full, st)) {
      if (S_ISDIR(st.st_mode) && top && (is_digit(name[0]) || name == "archive")) return false;
      folded = S_ISREG(st.st_mode) && (ends_with_md(name) || (top && name == "tasks.json"));
    }
    auto at = find(place);
    const bool there = at != entries.end() && below(*at) == path;
    const bool task = ends_with_md(name);
    if (folded && there) {
      refold(*at, -1);
      at->stamp = stamp_of(st);
      at->pending = false;
      refold(*at, 1);
    } else if (folded) {
      refold(*entries.insert(at, Folded{stamp_of(st), full, false}), 1);
      if (task && walk.tallied) walk.tally.add(path);
    } else if (there) {
      refold(*at, -1);
      entries.erase(at);
      if (task && walk.tallied) walk.tally.add(path, -1);
    }
  }
  return true;
}

void Watch_Cache::walk_dirty(std::span<const Discovery_Root> roots, std::string_view tasks_folder_setting) {
  std::string_view tasks_folder = tasks_folder_or_default(tasks_folder_setting);
  // The roots a project came into or left are listed again; their watch
  // stays as it was.
  for (size_t r : dirty_roots_) {
    if (r >= roots.size() || roots[r].project) continue;
    std::vector<std::string>& paths = walked_roots_[r].projects;
    paths.clear();
    Dir_Listing listing = list_folder(roots[r].path);
    for (Dir_Entry& entry : listing.entries) {
      if (!is_project_entry(entry)) continue;
      if (!walked_projects_.count(entry.path)) dirty_projects_.insert(entry.path);
      paths.push_back(std::move(entry.path));
    }
  }
  absl::flat_hash_set<std::string_view> reached;
  for (size_t r = 0; r < roots.size(); ++r) {
    reached.insert(roots[r].path);
    for (const std::string& path : walked_roots_[r].projects) reached.insert(path);
  }
  // What a project's walk set is dropped with it, and set again by its
  // next walk; a folder no use is left for loses its watch.
  std::vector<int> released;
  auto release = [&](const std::string& path, Project_Walk& walk) {
    for (int wd : walk.wds) {
      auto at = watches_.find(wd);
      if (at == watches_.end()) continue;
      std::erase_if(at->second.uses, [&](const Use& use) {
        return use.owner.kind == Owner_Kind::Project && use.owner.project == path;
      });
      released.push_back(wd);
    }
    walk.wds.clear();
  };
  absl::erase_if(walked_projects_, [&](auto& project) {
    if (reached.contains(project.first)) return false;
    release(project.first, project.second);
    return true;
  });
  // Where the events named every change of a project, only the entries
  // they named are looked at.
  for (auto& [path, named] : named_dirty_) {
    if (dirty_projects_.contains(path) || !reached.contains(path)) continue;
    auto at = walked_projects_.find(path);
    if (at == walked_projects_.end() || !named_update(path, at->second, named, tasks_folder))
      dirty_projects_.insert(path);
  }
  named_dirty_.clear();
  Observer observer(fd_);
  for (const std::string& path : dirty_projects_) {
    if (!reached.count(path)) continue;
    // The walk may find what no discovery read: files written into a folder
    // before this walk set its watch (just made, or moved in under another
    // project's name), which raised no event of their own. The next take
    // names the project whatever events come, so its reload reads it.
    changed_projects_.insert(path);
    changed_whole_.insert(path);
    pending_ = true;
    Project_Walk& walk = walked_projects_[path];
    ++project_walks_;
    release(path, walk);
    walk.entries.clear();
    walk.tallied = false;
    walk.folded = false;
    observer.owner = {Owner_Kind::Project, 0, path};
    observer.wds = &walk.wds;
    project_walk(path, tasks_folder, &observer, true, [&walk](std::string_view folder, const Dir_Entry& entry) {
      walk.entries.push_back({uint64_t(entry.size) ^ uint64_t(entry.mtime_ns), path_append(folder, entry.name)});
    });
  }
  for (auto& [wd, roles] : observer.seen) {
    Roles& kept = watches_[wd];
    if (kept.folder.empty()) kept.folder = std::move(roles.folder);
    for (Use& use : roles.uses) kept.uses.push_back(std::move(use));
  }
  for (int wd : released) {
    auto at = watches_.find(wd);
    if (at == watches_.end() || !at->second.uses.empty()) continue;
    if (inotify_rm_watch(fd_, wd) == 0) dropped_.insert(wd);
    watches_.erase(at);
  }
  // A project on a file system whose changes may raise no event, or with a
  // folder that could not be watched, is walked whole from now on.
  if (!observer.complete) {
    valid_ = false;
    gaps_ = gaps_ || observer.gap;
    projects_seen_ = false;
    for (uint64_t device : observer.untrusted_devices)
      if (std::find(untrusted_devices_.begin(), untrusted_devices_.end(), device) == untrusted_devices_.end())
        untrusted_devices_.push_back(device);
  }
  dirty_projects_.clear();
  dirty_roots_.clear();
}

int64_t Watch_Cache::fold_walked(std::span<const Discovery_Root> roots) const {
  int64_t h = watch_basis;
  auto fold_project = [&](const std::string& path) {
    auto at = walked_projects_.find(path);
    if (at == walked_projects_.end()) return;
    const Project_Walk& walk = at->second;
    if (!walk.folded) {
      walk.fold = fold_entries(walk.entries);
      walk.folded = true;
    }
    h = watch_join(h, walk.fold);
  };
  for (size_t r = 0; r < roots.size(); ++r) {
    fold_project(roots[r].path);
    if (r < walked_roots_.size())
      for (const std::string& path : walked_roots_[r].projects) fold_project(path);
  }
  return h;
}

void Watch_Cache::start() {
  if (started_) return;
  started_ = true;
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ >= 0 && wake_) waker_start();
}

bool Watch_Cache::watch_before_read(std::span<const Discovery_Root> roots, std::string_view tasks_folder,
                                    Folder_Listings* listed) {
  start();
  if (fd_ < 0) return false;
  // Whatever was queued came before this walk, which sees it anyway.
  drain_events();
  change_unread_ = false;
  changed_names_.clear();
  changed_folders_.clear();
  changed_projects_.clear();
  changed_whole_.clear();
  changed_named_.clear();
  Clock::time_point now = Clock::now();
  walk_all(roots, tasks_folder, false, listed);
  ++walks_;
  ++whole_walks_;
  last_walk_ = now;
  last_walk_cost_ = Clock::now() - now;
  roots_.assign(roots.begin(), roots.end());
  tasks_folder_.assign(tasks_folder);
  // The account of changes starts with the watches: an event from now on
  // is one the snapshot being read may have missed (its folder was listed
  // before the write), so it stays for the first reload to read, where a
  // take now would drop it. Only the folders this walk listed are vouched
  // for, so with a gap nothing is.
  changes_seen_ = !gaps_;
  projects_seen_ = !gaps_;
  pending_ = false;
  return true;
}

namespace {

// A task file discovery read, by its path below its project's tasks folder.
struct Read_File {
  std::string_view rest;
  const File_Stamp* stamp;
  bool operator<(const Read_File& other) const { return rest < other.rest; }
};

}  // namespace

int64_t Watch_Cache::stamps_take(const Snapshot& snapshot) {
  std::string_view tasks_folder = tasks_folder_or_default(tasks_folder_);
  absl::flat_hash_map<std::string_view, const Project*> read_projects;
  read_projects.reserve(snapshot.projects.size());
  for (const Project& project : snapshot.projects) read_projects.emplace(project.path, &project);
  absl::flat_hash_set<std::string_view> roots;
  for (const Discovery_Root& root : roots_) roots.insert(root.path);
  // Each project's stamps come from its own files alone: the projects are
  // matched on whichever thread is free.
  std::vector<std::pair<const std::string*, Project_Walk*>> walks;
  walks.reserve(walked_projects_.size());
  for (auto& [path, walk] : walked_projects_) walks.emplace_back(&path, &walk);
  std::vector<uint8_t> complete(walks.size(), 1);
  spread(walks.size(), 8, [&](size_t w) {
    const std::string& path = *walks[w].first;
    Project_Walk& walk = *walks[w].second;
    // A root is read under its absolute, cleaned path; the walk folded the
    // path as given. Below the tasks folder both name a file alike.
    const std::string read_path = roots.count(path) ? path_absolute_clean(path) : path;
    const std::string walked_folder = path_join(path, tasks_folder);
    const std::string read_folder = path_join(read_path, tasks_folder);
    std::vector<Read_File> files;
    if (auto at = read_projects.find(read_path); at != read_projects.end()) {
      files.reserve(at->second->tasks.size());
      for (const Task& task : at->second->tasks)
        if (std::string_view(task.path).starts_with(read_folder))
          files.push_back({std::string_view(task.path).substr(read_folder.size()), &task.stamp});
      std::sort(files.begin(), files.end());
    }
    for (Folded& entry : walk.entries) {
      if (!entry.pending) continue;
      entry.pending = false;
      walk.folded = false;
      const std::string_view rest = std::string_view(entry.path).substr(std::min(walked_folder.size(), entry.path.size()));
      auto at = std::lower_bound(files.begin(), files.end(), Read_File{rest, nullptr});
      if (!std::string_view(entry.path).starts_with(walked_folder) || at == files.end() || at->rest != rest ||
          at->stamp->seen_ns == 0) {
        complete[w] = 0;
        continue;
      }
      entry.stamp = uint64_t(at->stamp->size) ^ uint64_t(at->stamp->mtime_ns);
    }
  });
  std::vector<std::string> unread;
  for (size_t w = 0; w < walks.size(); ++w)
    if (!complete[w]) unread.push_back(*walks[w].first);
  for (std::string& path : unread) {
    project_dirty(std::move(path));
    change_unread_ = true;
  }
  value_ = fold_walked(roots_);
  return value_;
}

int64_t Watch_Cache::signature(std::span<const Discovery_Root> roots, std::string_view tasks_folder) {
  start();
  if (fd_ < 0) {
    ++walks_;
    return roots_signature_walk(roots, tasks_folder);
  }
  bool changed = drain_events() || change_unread_;
  change_unread_ = false;
  if (confirmation_differs()) {
    changed = true;
    pending_ = true;
    changes_seen_ = false;
    projects_seen_ = false;
    dirty_all_ = true;
  }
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
  // Every watch in place and every event about one project or the entries
  // of a root: only those are walked again.
  if (valid_ && changed && same_input && !dirty_all_) {
    walk_dirty(roots, tasks_folder);
    ++walks_;
    value_ = fold_walked(roots);
    return value_;
  }

  // A walk over everything after an event that reached beyond a project
  // (an overflow, the end of a watch it no longer knew) sets watches on
  // folders that may have been written into unwatched; a take since may
  // have vouched for the projects again. The next take names none.
  const bool after_everything = dirty_all_ && valid_;
  const bool had_gaps = gaps_;
  walk_all(roots, tasks_folder);
  ++walks_;
  ++whole_walks_;
  value_ = fold_walked(roots);
  last_walk_ = now;
  last_walk_cost_ = Clock::now() - now;
  // A folder the last walk listed without a watch (made or moved in between
  // the two) is watched from now on. What was written there meanwhile raised
  // no event, and a rewrite that kept its size and time left the value as it
  // was: the reads of the files there are checked once more, and no project
  // is vouched for.
  if (after_everything || (had_gaps && !gaps_)) {
    projects_seen_ = false;
    pending_ = true;
  }
  if (!same_input) {
    roots_.assign(roots.begin(), roots.end());
    tasks_folder_.assign(tasks_folder);
    // The projects before were those of other roots.
    projects_seen_ = false;
  }
  return value_;
}

Watch_Changes Watch_Cache::changes_take(std::span<const Discovery_Root> roots, std::string_view tasks_folder) {
  bool drained = false;
  if (fd_ >= 0) {
    drained = drain_events();
    change_unread_ = drained || change_unread_;
    if (confirmation_differs()) {
      change_unread_ = true;
      pending_ = true;
      changes_seen_ = false;
      projects_seen_ = false;
      dirty_all_ = true;
    }
  }
  // The watches were set by the last walk, over the roots it was given.
  bool watching = fd_ >= 0 && !gaps_ && tasks_folder_ == tasks_folder && roots_.size() == roots.size() &&
                  std::equal(roots_.begin(), roots_.end(), roots.begin());
  Watch_Changes changes;
  changes.all = !(changes_seen_ && watching);
  if (!changes.all) {
    changes.names.reserve(changed_names_.size());
    for (auto it = changed_names_.begin(); it != changed_names_.end();)
      changes.names.push_back(std::move(changed_names_.extract(it++).value()));
    for (auto it = changed_folders_.begin(); it != changed_folders_.end();)
      changes.folders.push_back(std::move(changed_folders_.extract(it++).value()));
    changes.untrusted_devices = untrusted_devices_;
    changes.projects_known = projects_seen_ && untrusted_devices_.empty();
    if (changes.projects_known) {
      changes.projects.reserve(changed_projects_.size());
      for (auto it = changed_projects_.begin(); it != changed_projects_.end();) {
        std::string project = std::move(changed_projects_.extract(it++).value());
        auto named = changed_named_.find(project);
        if (named != changed_named_.end() && !changed_whole_.contains(project)) {
          Named_Entries& entries = changes.named.emplace_back();
          entries.project = project;
          entries.entries.assign(named->second.begin(), named->second.end());
        }
        changes.projects.push_back(std::move(project));
      }
    }
  }
  changed_names_.clear();
  changed_folders_.clear();
  changed_projects_.clear();
  changed_whole_.clear();
  changed_named_.clear();
  changes_seen_ = watching;
  projects_seen_ = watching;
  pending_ = false;
  // The waker reports only what a frame has not read: events this take
  // drained, which landed while the frame reloaded, wake the next frame
  // here, so that it walks their projects at once and not when idle.
  if (drained && wake_) wake_(wake_user_);
  return changes;
}

void Watch_Cache::Path_Tally::add(std::string_view below, int64_t sign) {
  const uint64_t h = fold_text(uint64_t(watch_basis), below);
  count += uint64_t(sign);
  sum += uint64_t(sign) * h;
  mixed ^= h * 0x9e3779b97f4a7c15ull;
}

bool Watch_Cache::project_agrees(const std::string& walked, const Project& project) const {
  auto at = walked_projects_.find(walked);
  if (at == walked_projects_.end()) return true;
  const std::string_view tasks_folder = tasks_folder_or_default(tasks_folder_);
  const Project_Walk& walk = at->second;
  if (!walk.tallied) {
    const std::string prefix = path_append(path_join(walked, tasks_folder), "");
    walk.tally = {};
    const std::vector<Folded>& entries = walk.entries;
    for (size_t k = 0; k < entries.size(); ++k) {
      std::string_view path = entries[k].path;
      if (!ends_with_md(path) || !path.starts_with(prefix)) continue;
      // A goal folder whose name ends as a task file's does is followed by
      // its own files.
      if (k + 1 < entries.size() && entries[k + 1].path.size() > path.size() &&
          entries[k + 1].path[path.size()] == '/' && std::string_view(entries[k + 1].path).starts_with(path))
        continue;
      walk.tally.add(path.substr(prefix.size()));
    }
    walk.tallied = true;
  }
  // The paths as discovery keeps them side by side, where it made them:
  // one pass over one string rather than a look at every task's record.
  const std::string prefix = path_append(path_join(project.path, tasks_folder), "");
  Path_Tally read;
  const Change_Keys& keys = project.change_keys;
  if (change_keys_follow(project)) {
    for (size_t t = 0; t < keys.keys.size(); ++t)
      if (std::string_view path = keys.path(t); path.starts_with(prefix)) read.add(path.substr(prefix.size()));
  } else {
    for (const Task& task : project.tasks)
      if (std::string_view(task.path).starts_with(prefix)) read.add(std::string_view(task.path).substr(prefix.size()));
  }
  return walk.tally == read;
}

void Watch_Cache::project_doubt(std::string walked) {
  project_dirty(std::move(walked));
  change_unread_ = true;
}

int64_t roots_watch_signature(Store_State& state) {
  return state.watch.signature(state.discovery_roots, state.tasks_folder);
}

}  // namespace varnel
