#include "varnel/store/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace varnel {

namespace {

Entry_Kind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return Entry_Kind::File;
  if (S_ISDIR(mode)) return Entry_Kind::Folder;
  return Entry_Kind::Other;
}

// Closes the directory stream whatever way the listing ends.
struct Dir_Closer {
  DIR* dir;
  ~Dir_Closer() {
    if (dir) closedir(dir);
  }
};

std::string clean(std::string_view path) {
  if (path.empty()) return ".";
  std::string out = std::filesystem::path(path).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out.empty()) out = ".";
  return out;
}

}  // namespace

Dir_Listing list_folder(const std::string& path, bool with_status, bool with_paths) {
  Dir_Listing listing;
  DIR* dir = opendir(path.empty() ? "." : path.c_str());
  if (!dir) {
    listing.error = errno;
    return listing;
  }
  Dir_Closer closer{dir};
  int fd = dirfd(dir);
  for (;;) {
    errno = 0;
    dirent* ent = readdir(dir);
    if (!ent) {
      if (errno != 0) {
        listing.entries.clear();
        listing.error = errno;
        return listing;
      }
      break;
    }
    const char* name = ent->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    Dir_Entry entry;
    entry.name = name;
    switch (ent->d_type) {
      case DT_REG: entry.kind = Entry_Kind::File; break;
      case DT_DIR: entry.kind = Entry_Kind::Folder; break;
      case DT_UNKNOWN: entry.kind = Entry_Kind::Other; break;
      default: entry.kind = Entry_Kind::Other; break;
    }
    if (with_status || ent->d_type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.kind = kind_of_mode(st.st_mode);
        entry.size = st.st_size;
        entry.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
      } else {
        // Gone between the listing and the status: the entry no longer counts.
        continue;
      }
    }
    listing.entries.push_back(std::move(entry));
  }
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const Dir_Entry& a, const Dir_Entry& b) { return a.name < b.name; });
  if (with_paths)
    for (Dir_Entry& entry : listing.entries) entry.path = path_append(path, entry.name);
  return listing;
}

namespace {

// The open file's status; 0 for a regular file, else EISDIR, EINVAL or the
// errno of the failed fstat, which leaves st_mode 0.
int regular_status(int fd, struct stat& st) {
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    st.st_mode = 0;
    return error;
  }
  if (S_ISDIR(st.st_mode)) return EISDIR;
  return S_ISREG(st.st_mode) ? 0 : EINVAL;
}

// Reads the open file into `out` until its end or `limit` bytes, the buffer
// first sized from the status (a hint only: the file may grow or shrink while
// it is read) and doubled as it fills; `used` gets the bytes read. 0 or the
// errno of the failed read.
int read_up_to(int fd, std::string& out, const struct stat& st, size_t limit, size_t& used) {
  size_t capacity = st.st_size > 0 ? size_t(st.st_size) + 1 : 4096;
  out.resize(std::min(capacity, limit));
  used = 0;
  while (used < limit) {
    if (used == out.size()) out.resize(std::min(out.size() * 2, limit));
    const size_t asked = out.size() - used;
    ssize_t n = read(fd, out.data() + used, asked);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    used += size_t(n);
    // A first read that stops short exactly at the size the status gave has
    // reached the end: the read that would only return nothing is spared,
    // one call per file of the thousands read at start-up. Any other short
    // read reads on, since a file system may hand out less than it has.
    if (used == size_t(n) && size_t(n) < asked && st.st_size > 0 && used == size_t(st.st_size)) break;
  }
  return 0;
}

}  // namespace

int read_whole_fd(int fd, std::string& out, int64_t max_bytes) {
  out.clear();
  struct stat st;
  if (int result = regular_status(fd, st); result != 0) return result;
  if (max_bytes >= 0 && st.st_size > max_bytes) return EFBIG;
  // With a bound, one byte past it is read to see a file that grew.
  const size_t limit = max_bytes >= 0 ? size_t(max_bytes) + 1 : SIZE_MAX;
  size_t used = 0;
  int result = read_up_to(fd, out, st, limit, used);
  if (result == 0 && used == limit) result = EFBIG;
  out.resize(result == 0 ? used : 0);
  return result;
}

int read_whole_file(const std::string& path, std::string& out, int64_t max_bytes) {
  out.clear();
  // Non-blocking, so a pipe planted under the name cannot hang the program.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  int result = read_whole_fd(fd, out, max_bytes);
  close(fd);
  return result;
}

int open_for_reading(const std::string& path, int folder_fd) {
  constexpr int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  if (folder_fd < 0) return open(path.c_str(), flags);
  const size_t slash = path.rfind('/');
  return openat(folder_fd, path.c_str() + (slash == std::string::npos ? 0 : slash + 1), flags);
}

int read_file_start(const std::string& path, std::string& out, int64_t max_bytes, bool& more, int64_t& size,
                    struct stat* status, int folder_fd) {
  out.clear();
  more = false;
  size = 0;
  if (status) status->st_mode = 0;
  int fd = open_for_reading(path, folder_fd);
  if (fd < 0) return errno;
  struct stat st;
  int result = regular_status(fd, st);
  if (status) *status = st;
  if (result == 0) {
    const size_t limit = size_t(std::max<int64_t>(max_bytes, 0));
    size_t used = 0;
    result = read_up_to(fd, out, st, limit, used);
    // One byte more tells a file that goes on from one that ends at the bound.
    while (result == 0 && used == limit) {
      char probe;
      ssize_t n = read(fd, &probe, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) result = errno;
      more = n > 0;
      break;
    }
    out.resize(result == 0 ? used : 0);
    if (result == 0) size = std::max<int64_t>(st.st_size, int64_t(used) + (more ? 1 : 0));
  }
  close(fd);
  return result;
}

std::string error_text(int error) {
  return std::system_category().message(error);
}

std::string path_append(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
  out.append(folder);
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::string path_join(std::string_view folder, std::string_view relative) {
  if (folder.empty()) return clean(relative);
  if (relative.empty()) return clean(folder);
  std::string joined(folder);
  joined.push_back('/');
  joined.append(relative);
  return clean(joined);
}

std::string path_absolute_clean(std::string_view path, bool* ok) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ok) *ok = !ec;
  if (ec) return std::string(path);
  return clean(absolute.string());
}

std::string_view path_last(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return ".";
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || path.size() == 1) return path;
  return path.substr(slash + 1);
}

int folders_make(const std::string& path, mode_t mode, size_t follow_until) {
  for (size_t at = 1; at <= path.size(); at++) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string prefix = path.substr(0, at);
    if (::mkdir(prefix.c_str(), mode) == 0) continue;
    if (errno != EEXIST) return -1;
    struct stat st{};
    if ((at <= follow_until ? ::stat(prefix.c_str(), &st) : ::lstat(prefix.c_str(), &st)) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return -1;
    }
  }
  return 0;
}

std::string home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir) return {};
  return found->pw_dir;
}

bool is_folder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool rename_flags_refused(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

int rename_no_replace_fallback_at(int flagged, int from_dir, const char* from, int to_dir, const char* to) {
  if (flagged == 0) return 0;
  if (!rename_flags_refused(errno)) return -1;
  // A hard link fails on an existing target; a folder can only be checked
  // just before the rename. Neither follows a link at either name.
  struct stat st {};
  if (::fstatat(from_dir, from, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) {
    if (::linkat(from_dir, from, to_dir, to, 0) != 0) return -1;
    if (::unlinkat(from_dir, from, 0) != 0) {
      int error = errno;
      ::unlinkat(to_dir, to, 0);
      errno = error;
      return -1;
    }
    return 0;
  }
  if (::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::renameat(from_dir, from, to_dir, to);
}

int rename_no_replace(const char* from, const char* to) {
  return rename_no_replace_fallback_at(::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE), AT_FDCWD, from,
                                       AT_FDCWD, to);
}

int File_System::open_file(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int File_System::open_at(int dir, const char* name, int flags, mode_t mode) { return ::openat(dir, name, flags, mode); }
int File_System::make_folder_at(int dir, const char* name, mode_t mode) { return ::mkdirat(dir, name, mode); }
int File_System::stat_fd(int fd, struct stat* st) { return ::fstat(fd, st); }
int File_System::stat_path(const char* path, struct stat* st) { return ::lstat(path, st); }
int File_System::stat_at(int dir, const char* name, struct stat* st, int flags) { return ::fstatat(dir, name, st, flags); }
ssize_t File_System::read_fd(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }
ssize_t File_System::write_fd(int fd, const void* buffer, size_t size) { return ::write(fd, buffer, size); }
int File_System::chown_fd(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
int File_System::chmod_fd(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int File_System::sync_fd(int fd) { return ::fsync(fd); }
int File_System::close_fd(int fd) { return ::close(fd); }
int File_System::rename_at(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  // Renames into one folder take its lock in the kernel, where a batch's
  // writers spun for it on every core, a third of their time: they wait
  // here instead, asleep.
  static std::mutex renames;
  std::lock_guard hold(renames);
  return ::renameat2(from_dir, from, to_dir, to, flags);
}
int File_System::exchange(const char* a, const char* b) { return rename_at(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE); }
int File_System::rename_path(const char* from, const char* to) { return ::rename(from, to); }
int File_System::unlink_path(const char* path) { return ::unlink(path); }
int File_System::rename_no_replace(const char* from, const char* to) { return varnel::rename_no_replace(from, to); }
void File_System::pause_ms(int ms) {
  timespec left{ms / 1000, long(ms % 1000) * 1000000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
int64_t File_System::now_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

File_System& system_file_system() {
  static File_System fs;
  return fs;
}

}  // namespace varnel
