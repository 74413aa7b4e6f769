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
#include "varnel/store/store_state.h"
#include "varnel/store/utf8.h"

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

bool watch_event_matters(Watch_Role role, std::string_view next, uint32_t mask, std::string_view name) {
  // The folder itself: gone, moved, its permissions changed.
  if (name.empty()) return true;
  constexpr uint32_t entries_changed = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  switch (role) {
    case Watch_Role::Any: return true;
    case Watch_Role::Path: return name == next;
    // Discovery takes only real folders, never links to them.
    case Watch_Role::Projects: return (mask & IN_ISDIR) && name[0] != '.';
    case Watch_Role::Tasks: return ends_with_md(name) || name == "tasks.json" || is_digit(name[0]);
    case Watch_Role::Goal: return ends_with_md(name) || (mask & entries_changed);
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
      bool goal_watched = watch_folder(observer, goal_folder, Watch_Role::Goal);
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
    bool watched = watch_folder(observer, root.path, Watch_Role::Projects);
    Dir_Listing listing = list_folder(root.path);
    if (!listing.ok()) continue;
    if (!watched) observer->listed_unwatched();
    for (const Dir_Entry& entry : listing.entries)
      if (entry.kind == Entry_Kind::Folder && entry.name[0] != '.')
        h = watch_project_signature(h, entry.path, tasks_folder, observer);
  }
  return h;
}

namespace {

// Sets the watches of one walk and notes whether any gap remains.
template <typename Roles>
struct Cache_Observer : Watch_Observer {
  int fd;
  std::unordered_map<int, Roles> seen;
  bool complete = true;
  bool gap = false;  // a folder listed or to be listed without a watch
  std::vector<uint64_t> untrusted_devices;

  explicit Cache_Observer(int fd_) : fd(fd_) {}

  bool watch(const std::string& folder, Watch_Role role, std::string_view next) override {
    constexpr uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                              IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    int wd = inotify_add_watch(fd, folder.c_str(), mask);
    if (wd >= 0) {
      auto [at, fresh] = seen.try_emplace(wd);
      Roles& roles = at->second;
      switch (role) {
        case Watch_Role::Any: roles.any = true; break;
        case Watch_Role::Path:
          if (std::find(roles.next.begin(), roles.next.end(), next) == roles.next.end()) roles.next.emplace_back(next);
          break;
        case Watch_Role::Projects: roles.projects = true; break;
        case Watch_Role::Tasks: roles.tasks = true; break;
        case Watch_Role::Goal: roles.goal = true; break;
      }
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
  changed_names_.clear();
  changed_folders_.clear();
  changes_seen_ = false;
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

bool Watch_Cache::event_matters(int wd, uint32_t mask, std::string_view name) const {
  auto at = watches_.find(wd);
  if (at == watches_.end()) return true;
  const Roles& roles = at->second;
  if (roles.any) return true;
  if (roles.projects && watch_event_matters(Watch_Role::Projects, {}, mask, name)) return true;
  if (roles.tasks && watch_event_matters(Watch_Role::Tasks, {}, mask, name)) return true;
  if (roles.goal && watch_event_matters(Watch_Role::Goal, {}, mask, name)) return true;
  for (const std::string& next : roles.next)
    if (watch_event_matters(Watch_Role::Path, next, mask, name)) return true;
  return name.empty();
}

// Past this many names a burst is cheaper to meet by reading everything.
constexpr size_t changed_names_most = 65536;

void Watch_Cache::change_note(int wd, uint32_t mask, std::string_view name) {
  auto at = watches_.find(wd);
  // A watch the last walk dropped reports only on what discovery no longer
  // reads, until its end arrives.
  const bool dropped = at == watches_.end() && dropped_.count(wd);
  if ((mask & (IN_Q_OVERFLOW | IN_UNMOUNT)) || (at == watches_.end() && !dropped) ||
      changed_names_.size() + changed_folders_.size() >= changed_names_most) {
    changes_seen_ = false;
    return;
  }
  // An event about the watched folder itself (its removal, its permissions)
  // reaches every file below it.
  if (name.empty()) {
    if (!dropped) changed_folders_.emplace(path_last(at->second.folder));
  } else if (mask & IN_ISDIR) {
    changed_folders_.emplace(name);
  } else {
    changed_names_.emplace(name);
  }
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
      if ((event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_UNMOUNT)) || event_matters(event->wd, event->mask, name)) {
        changed = true;
        change_note(event->wd, event->mask, name);
      }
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
  confirming_ = std::async(std::launch::async, [roots = std::vector<Discovery_Root>(roots.begin(), roots.end()),
                                                tasks_folder = std::string(tasks_folder)] {
    lower_priority();
    Clock::time_point start = Clock::now();
    int64_t value = roots_signature_walk(roots, tasks_folder);
    return Confirmation{value, Clock::now() - start};
  });
}

int64_t Watch_Cache::signature(std::span<const Discovery_Root> roots, std::string_view tasks_folder) {
  if (!started_) {
    started_ = true;
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0 && wake_) waker_start();
  }
  if (fd_ < 0) {
    ++walks_;
    return roots_signature_walk(roots, tasks_folder);
  }
  bool changed = drain_events() || change_unread_;
  change_unread_ = false;
  if (confirmation_differs()) {
    changed = true;
    changes_seen_ = false;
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

  Cache_Observer<Roles> observer(fd_);
  value_ = roots_signature_walk(roots, tasks_folder, &observer);
  ++walks_;
  last_walk_ = now;
  last_walk_cost_ = Clock::now() - now;
  for (const auto& [wd, roles] : watches_) {
    if (!observer.seen.count(wd) && inotify_rm_watch(fd_, wd) == 0) dropped_.insert(wd);
  }
  watches_ = std::move(observer.seen);
  valid_ = observer.complete;
  gaps_ = observer.gap;
  untrusted_devices_ = std::move(observer.untrusted_devices);
  if (!same_input) {
    roots_.assign(roots.begin(), roots.end());
    tasks_folder_.assign(tasks_folder);
  }
  return value_;
}

Watch_Changes Watch_Cache::changes_take(std::span<const Discovery_Root> roots, std::string_view tasks_folder) {
  if (fd_ >= 0) {
    change_unread_ = drain_events() || change_unread_;
    if (confirmation_differs()) {
      change_unread_ = true;
      changes_seen_ = false;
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
  }
  changed_names_.clear();
  changed_folders_.clear();
  changes_seen_ = watching;
  return changes;
}

int64_t roots_watch_signature(Store_State& state) {
  return state.watch.signature(state.discovery_roots, state.tasks_folder);
}

}  // namespace varnel
