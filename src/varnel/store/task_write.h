#pragma once
// Queued changes of a task header and the rewrite of one task file. The
// rewrite always starts from the file on disk, changes only what the edit
// asks for, keeps every other header key and the body byte for byte, and
// never puts its text over a file that changed after it was read.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnel {

struct Store_State;

struct Task_Edit {
  std::string path;      // full path of the task file
  std::string status;    // empty keeps the status
  std::string hardness;  // empty keeps the hardness
  std::optional<int64_t> order;
  std::string reason;  // used only when the status changes to "canceled"
  bool clear_running = false;
};

// Appends a copy of the edit to the state's queue and asks for another pass.
void task_edit_queue(Store_State& state, const Task_Edit& edit);
void task_edit_destroy(Task_Edit& edit);
void task_edits_destroy(Store_State& state);

struct Edit_Text {
  bool ok = false;
  std::string text;    // the new file when ok
  std::string reason;  // why not otherwise
};

// The new text of a task file with the edit applied; `today` is "YYYY-MM-DD".
Edit_Text task_edit_text(const Task_Edit& edit, std::string_view today, std::string_view current);

// The file operations of the rewrite, one virtual per system call so a test
// can make any of them fail or act between them. Each returns what the
// system call returns and leaves the reason in errno.
struct Rewrite_Fs {
  virtual ~Rewrite_Fs() = default;
  virtual int open_file(const char* path, int flags, mode_t mode);
  virtual int stat_fd(int fd, struct stat* st);
  virtual int stat_path(const char* path, struct stat* st);  // does not follow links
  virtual ssize_t read_fd(int fd, void* buffer, size_t size);
  virtual ssize_t write_fd(int fd, const void* buffer, size_t size);
  virtual int chown_fd(int fd, uid_t owner, gid_t group);
  virtual int chmod_fd(int fd, mode_t mode);
  virtual int sync_fd(int fd);
  virtual int close_fd(int fd);
  // Swaps two names in one step (renameat2 with RENAME_EXCHANGE).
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
};

// The real file system.
Rewrite_Fs& system_rewrite_fs();

// Rewrites the edit's file; returns the empty string on success, otherwise
// the reason for "Could not save %s: %s". The file is never re-created once
// another program deleted or moved it, never built from a version another
// program is still writing in place, and another program's version is never
// deleted: one that cannot be put back stays beside the file, named in the
// reason.
std::string task_write(const Task_Edit& edit, std::string_view today);
std::string task_write(const Task_Edit& edit, std::string_view today, Rewrite_Fs& fs);

}  // namespace varnel
