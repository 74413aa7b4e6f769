#pragma once
// The few file-system services the task store needs: byte-ordered folder
// listings, whole-file reads, and path joining. Listings are sorted byte-wise
// so every result is the same on every machine.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

enum class Entry_Kind : uint8_t { File, Folder, Other };

struct Dir_Entry {
  std::string path;  // the listed folder joined with `name` (path_append)
  std::string name;
  Entry_Kind kind = Entry_Kind::Other;
  int64_t size = 0;      // filled only by a listing made with `with_status`
  int64_t mtime_ns = 0;  // nanoseconds since 1970-01-01 00:00 UTC; ditto
};

struct Dir_Listing {
  std::vector<Dir_Entry> entries;
  int error = 0;  // errno of a failed listing, 0 on success
  bool ok() const { return error == 0; }
};

// Lists a folder without "." and "..". Symbolic links are of kind Other.
// With `with_status` every entry is stat-ed once (never followed); without
// `with_paths` the entries' `path` stays empty (see path_append).
Dir_Listing list_folder(const std::string& path, bool with_status = false, bool with_paths = true);

// Reads the whole file; returns 0 or the errno of the failure. Anything
// but a regular file is refused (EISDIR, EINVAL); with `max_bytes` a file
// larger than that is refused with EFBIG.
int read_whole_file(const std::string& path, std::string& out, int64_t max_bytes = -1);
// The same from an open file, which stays open.
int read_whole_fd(int fd, std::string& out, int64_t max_bytes = -1);

// Reads a regular file from its start, at most `max_bytes` of it, as
// read_whole_file does; `more` is set when the file holds bytes past those,
// and `size` gets the file's size as its status gave it (at least what was
// seen). Never holds more than `max_bytes` plus a little. `status`, when
// given, gets the status of the file as opened, taken before any byte of it
// was read; its st_mode stays 0 when none was taken. With `folder_fd`, an
// open folder the path's last element lies in, the file is opened by that
// name within it, without walking the whole path again.
int read_file_start(const std::string& path, std::string& out, int64_t max_bytes, bool& more, int64_t& size,
                    struct stat* status = nullptr, int folder_fd = -1);

// Opens `path` for reading, non-blocking, so a pipe planted under the name
// cannot hang the program; by its last element within `folder_fd` when that
// is an open folder.
int open_for_reading(const std::string& path, int folder_fd = -1);

// The system's text for an errno value.
std::string error_text(int error);

// `folder` and `name` joined by one separator; an empty folder gives `name`.
// Meant for names taken from a listing.
std::string path_append(std::string_view folder, std::string_view name);

// Joins `folder` with a relative path and cleans the result lexically
// (repeated separators, "." and ".." elements, a trailing separator).
std::string path_join(std::string_view folder, std::string_view relative);

// The absolute, lexically cleaned form of a path; `ok` false (and the path
// unchanged) when the working folder cannot be taken.
std::string path_absolute_clean(std::string_view path, bool* ok = nullptr);

// The last element of a path; "." for an empty one.
std::string_view path_last(std::string_view path);

// Creates a folder with its missing parents in `mode`; an existing folder is
// fine. Links on the way are followed, as for any path the user names, up
// to `follow_until` bytes of the path; past that a link counts as no folder,
// so a link planted there cannot send what is moved in elsewhere. 0, or -1
// with errno set (ENOTDIR where a name on the way is not a folder).
int folders_make(const std::string& path, mode_t mode, size_t follow_until = std::string::npos);

// The user's home folder: $HOME when set and not empty, else the password
// database's entry; empty when neither gives one.
std::string home_folder();

// True when the path names an existing folder (following links).
bool is_folder(const std::string& path);

// The rename that refuses to replace an existing file or folder (errno
// EEXIST); 0 on success, -1 with errno set otherwise.
int rename_no_replace(const char* from, const char* to);
// True when a rename failed only because the file system refuses its flags
// (RENAME_NOREPLACE, RENAME_EXCHANGE): a plain rename may still work there.
bool rename_flags_refused(int error);
// Ends a no-replace rename tried with RENAME_NOREPLACE, `flagged` being
// that try's result (errno set on failure): where the file system refused
// the flag, the same rename made without it. The names are relative to the
// open folders (or AT_FDCWD). 0 on success, -1 with errno set otherwise.
int rename_no_replace_fallback_at(int flagged, int from_dir, const char* from, int to_dir, const char* to);

// The file operations of the task rewrite, the settings save and the skills
// install, one virtual per system call, so a test can make any of them fail
// or act between them. Each returns what the system call returns and leaves
// the reason in errno.
struct File_System {
  virtual ~File_System() = default;
  virtual int open_file(const char* path, int flags, mode_t mode);
  virtual int open_at(int dir, const char* name, int flags, mode_t mode);
  virtual int make_folder_at(int dir, const char* name, mode_t mode);
  virtual int stat_fd(int fd, struct stat* st);
  virtual int stat_path(const char* path, struct stat* st);  // does not follow links
  virtual int stat_at(int dir, const char* name, struct stat* st, int flags);
  virtual ssize_t read_fd(int fd, void* buffer, size_t size);
  virtual ssize_t write_fd(int fd, const void* buffer, size_t size);
  virtual int chown_fd(int fd, uid_t owner, gid_t group);
  virtual int chmod_fd(int fd, mode_t mode);
  virtual int sync_fd(int fd);
  virtual int close_fd(int fd);
  // renameat2: flags 0, RENAME_EXCHANGE or RENAME_NOREPLACE.
  virtual int rename_at(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
  // Swaps two names in one step (rename_at with RENAME_EXCHANGE).
  virtual int exchange(const char* a, const char* b);
  virtual int rename_path(const char* from, const char* to);
  virtual int unlink_path(const char* path);
  // Fails with EEXIST rather than replace the target.
  virtual int rename_no_replace(const char* from, const char* to);
  // Takes a read lease (F_SETLEASE, F_RDLCK); the kernel refuses it with
  // EAGAIN while the file is open for writing anywhere.
  virtual int lease_take(int fd);
  // The lease still held (F_GETLEASE): F_RDLCK until a writer opens the file.
  virtual int lease_type(int fd);
  virtual void pause_ms(int ms);
  virtual int64_t now_ns();  // the wall clock
};

// The real file system.
File_System& system_file_system();

}  // namespace varnel
