#include "varnel/store/task_write.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "text/utf8.h"
#include "varnel/store/fs.h"
#include "varnel/store/json5.h"
#include "varnel/store/store_state.h"
#include "varnel/store/task.h"

namespace varnel {

namespace {

constexpr std::string_view known_keys[] = {"id",      "title",    "status",  "hardness", "area",
                                           "tags",    "order",    "blocked_by", "created", "started",
                                           "finished", "reason",  "running", "branch"};

// The new text of a task file with the edit applied, its header as found.
Edit_Text edit_text(const Task_Edit& edit, std::string_view today, std::string_view current, const Frontmatter& fm);

bool is_known_key(std::string_view key) {
  return std::find(std::begin(known_keys), std::end(known_keys), key) != std::end(known_keys);
}

// A JSON string: quotation mark, backslash and control characters escaped,
// every other byte as it is.
void quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char ch : text) {
    unsigned char c = (unsigned char)ch;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

void nullable(std::string& out, std::string_view text) {
  if (text.empty()) out += "null";
  else quoted(out, text);
}

void key(std::string& out, std::string_view name) {
  out += "  ";
  quoted(out, name);
  out += ": ";
}

void indent(std::string& out, int level) { out.append(size_t(level) * 2, ' '); }

// A string or key as it was written when that is already plain JSON, so its
// escapes stay as the agent wrote them; otherwise in the writer's escaping.
void literal(std::string& out, std::string_view source, size_t offset, size_t length, std::string_view text) {
  std::string_view written = length ? source.substr(offset, length) : std::string_view();
  if (length && json5_literal_is_json(written)) out += written;
  else quoted(out, text);
}

// Writes a value pretty-printed with two blanks per level; `level` is the
// level of the line the value starts on, so nested lines line up inside the
// header object. `source` is the header the value was read from. Fails on a
// number plain JSON cannot hold.
bool write_value(std::string& out, std::string_view source, const Json5_Value& v, int level,
                 std::string& bad_number) {
  switch (v.kind) {
    case Json5_Kind::Null: out += "null"; return true;
    case Json5_Kind::Bool: out += v.boolean ? "true" : "false"; return true;
    case Json5_Kind::String: literal(out, source, v.source_offset, v.source_length, v.text); return true;
    case Json5_Kind::Number: {
      std::string json;
      if (!json5_number_as_json(v.text, json)) {
        bad_number = v.text;
        return false;
      }
      out += json;
      return true;
    }
    case Json5_Kind::Array:
      if (v.items.empty()) {
        out += "[]";
        return true;
      }
      out += "[\n";
      for (size_t k = 0; k < v.items.size(); ++k) {
        indent(out, level + 1);
        if (!write_value(out, source, v.items[k], level + 1, bad_number)) return false;
        out += k + 1 < v.items.size() ? ",\n" : "\n";
      }
      indent(out, level);
      out += "]";
      return true;
    case Json5_Kind::Object:
      if (v.members.empty()) {
        out += "{}";
        return true;
      }
      out += "{\n";
      for (size_t k = 0; k < v.members.size(); ++k) {
        const Json5_Member& m = v.members[k];
        indent(out, level + 1);
        literal(out, source, m.key_offset, m.key_length, m.key);
        out += ": ";
        if (!write_value(out, source, m.value, level + 1, bad_number)) return false;
        out += k + 1 < v.members.size() ? ",\n" : "\n";
      }
      indent(out, level);
      out += "}";
      return true;
  }
  return false;
}

void apply_edit(Task_Fields& f, const Task_Edit& edit, std::string_view today) {
  if (!edit.status.empty() && edit.status != f.status) {
    bool was_closed = status_closed(f.status);
    f.status = edit.status;
    if (edit.status == "done") {
      f.finished = today;
      f.running.clear();
    } else if (edit.status == "canceled") {
      f.finished = today;
      f.running.clear();
      f.reason = edit.reason;
    } else {
      if (edit.status == "in-progress" && f.started.empty()) f.started = today;
      if (was_closed) {
        f.finished.clear();
        f.reason.clear();
      }
    }
  }
  if (!edit.hardness.empty()) f.hardness = edit.hardness;
  if (edit.order) f.order = *edit.order;
  if (edit.clear_running) {
    f.running.clear();
    f.branch.clear();
  }
}

// What read_through returns for a path that is no regular file.
constexpr int not_regular = -1;

std::string failure(std::string_view what, int error) {
  return std::string(what) + (error == not_regular ? "it is not a regular file" : error_text(error));
}

bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return same_inode(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Opens a file for reading through the layer, never following a link.
// Non-blocking, so a pipe planted under the name cannot hang the program.
int open_for_reading(File_System& fs, const std::string& path) {
  return fs.open_file(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
}

// A digest of the bytes of a task file past the part the rewrite holds: it
// copies those without keeping them, and must still tell the version it
// copied from any other. FNV-1a's step taken over 8-byte words: each step is
// one-to-one in the running value and in the word, so a single changed word
// always changes the digest.
struct Rest_Digest {
  uint64_t h = 0xcbf29ce484222325ull;
  int64_t size = 0;
  char partial[8] = {};
  size_t partial_bytes = 0;

  void step(const char* word) {
    uint64_t w;
    memcpy(&w, word, 8);
    h = (h ^ w) * 0x100000001b3ull;
  }
  void add(const char* data, size_t n) {
    size += int64_t(n);
    while (n > 0 && partial_bytes > 0) {
      partial[partial_bytes++] = *data++;
      --n;
      if (partial_bytes == 8) {
        step(partial);
        partial_bytes = 0;
      }
    }
    if (n == 0) return;  // all of it went into the word begun before
    for (; n >= 8; data += 8, n -= 8) step(data);
    memcpy(partial, data, n);
    partial_bytes = n;
  }
  bool operator==(const Rest_Digest& other) const {
    return h == other.h && size == other.size && partial_bytes == other.partial_bytes &&
           memcmp(partial, other.partial, partial_bytes) == 0;
  }
};

// The task file as read, open (and leased, where the system allows) until
// the attempt ends, so that a writer who opens it meanwhile is noticed. Of a
// file longer than task_read_bound only the start is held in `text`; the
// rest is copied from the open file into the new one (see copy_rest).
struct Task_File {
  File_System& fs;
  int fd = -1;
  bool leased = false;
  struct stat st {};
  std::string text;
  bool more = false;  // bytes follow `text`; the first of them is `next`
  char next = 0;
  Rest_Digest rest;   // of the bytes after `text`, once copied
  bool rest_unread = false;

  explicit Task_File(File_System& fs_) : fs(fs_) {}
  ~Task_File() {
    if (fd >= 0) fs.close_fd(fd);
  }
  Task_File(const Task_File&) = delete;
  Task_File& operator=(const Task_File&) = delete;

  // False once a writer has opened the file since it was read.
  bool lease_intact() { return !leased || fs.lease_type(fd) == F_RDLCK; }
};

// Reads the start of the open task file, at most task_read_bound bytes, and
// whether more follow. Returns 0 or the errno.
int read_open_start(Task_File& file) {
  File_System& fs = file.fs;
  file.text.clear();
  file.more = false;
  if (fs.stat_fd(file.fd, &file.st) != 0) return errno;
  if (!S_ISREG(file.st.st_mode)) return not_regular;
  const size_t bound = size_t(task_read_bound);
  file.text.reserve(std::min(size_t(std::max<off_t>(file.st.st_size, 0)) + 1, bound));
  char buffer[16384];
  while (file.text.size() < bound) {
    ssize_t n = fs.read_fd(file.fd, buffer, std::min(sizeof buffer, bound - file.text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    file.text.append(buffer, size_t(n));
  }
  for (;;) {
    ssize_t n = fs.read_fd(file.fd, &file.next, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    file.more = n > 0;
    return 0;
  }
}

// Writes all of `size` bytes. Returns 0 or the errno.
int write_all(File_System& fs, int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = fs.write_fd(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += size_t(n);
  }
  return 0;
}

// Copies the rest of the task file, from where its start was read on, into
// the temporary file through a small buffer, taking its digest on the way.
// Returns 0 or the errno; a failed read of the task file is noted.
int copy_rest(Task_File& file, int out) {
  File_System& fs = file.fs;
  file.rest = Rest_Digest{};
  constexpr size_t size = size_t(1) << 18;
  std::unique_ptr<char[]> buffer(new char[size]);
  buffer[0] = file.next;
  size_t have = 1;
  for (;;) {
    file.rest.add(buffer.get(), have);
    if (int error = write_all(fs, out, buffer.get(), have)) return error;
    ssize_t n = fs.read_fd(file.fd, buffer.get(), size);
    if (n < 0 && errno == EINTR) {
      have = 0;
      continue;
    }
    if (n < 0) {
      file.rest_unread = true;
      return errno;
    }
    if (n == 0) return 0;
    have = size_t(n);
  }
}

// Whether the file at `path` holds the version of the task file that was
// read: its start is compared byte for byte, the rest by its digest. Returns
// 0 or the errno.
int compare_through(File_System& fs, const std::string& path, const Task_File& file, struct stat& st, bool& same) {
  same = false;
  int fd = open_for_reading(fs, path);
  if (fd < 0) return errno;
  int result = 0;
  if (fs.stat_fd(fd, &st) != 0) {
    result = errno;
  } else if (!S_ISREG(st.st_mode)) {
    result = not_regular;
  } else {
    constexpr size_t size = size_t(1) << 18;
    std::unique_ptr<char[]> buffer(new char[size]);
    size_t at = 0;  // bytes compared with the start
    bool equal = true;
    Rest_Digest rest;
    for (;;) {
      ssize_t n = fs.read_fd(fd, buffer.get(), size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result = errno;
        break;
      }
      if (n == 0) break;
      size_t used = std::min(size_t(n), file.text.size() - at);
      if (equal && used > 0) equal = memcmp(buffer.get(), file.text.data() + at, used) == 0;
      at += used;
      rest.add(buffer.get() + used, size_t(n) - used);
    }
    same = result == 0 && equal && at == file.text.size() && rest == file.rest;
  }
  fs.close_fd(fd);
  return result;
}

// Writes the new text to a fresh temporary file with the task file's owner
// (where the system lets us) and permissions, and flushes it to disk.
// Returns 0 or the errno; on failure nothing is left behind.
int write_temporary(File_System& fs, const std::string& tmp, Task_File& file, std::string_view text,
                    struct stat& written) {
  const struct stat& task = file.st;
  mode_t mode = task.st_mode & 07777;
  int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = fs.open_file(tmp.c_str(), flags, mode);
  if (fd < 0 && errno == EEXIST) {
    // Left over from an earlier save that did not finish: it is ours to
    // drop, since another program's text never stays under this name.
    if (fs.unlink_path(tmp.c_str()) == 0 || errno == ENOENT) fd = fs.open_file(tmp.c_str(), flags, mode);
  }
  if (fd < 0) return errno;
  int result = 0;
  // The new file is changed only where it differs from the task file: each
  // change is one more event for every watcher of the folder, this
  // program's own among them, and a batch of thousands of rewrites must not
  // overflow its queue.
  struct stat fresh;
  if (fs.stat_fd(fd, &fresh) != 0) result = errno;
  const bool other_owner = result == 0 && (fresh.st_uid != task.st_uid || fresh.st_gid != task.st_gid);
  // Only the superuser may give a file away; anyone else keeps it as theirs.
  // Giving it away may clear its set-id bits, which the mode puts back.
  if (other_owner) (void)fs.chown_fd(fd, task.st_uid, task.st_gid);
  if (result == 0 && (other_owner || (fresh.st_mode & 07777) != mode) && fs.chmod_fd(fd, mode) != 0) result = errno;
  if (result == 0) result = write_all(fs, fd, text.data(), text.size());
  if (result == 0 && file.more) result = copy_rest(file, fd);
  if (result == 0 && fs.sync_fd(fd) != 0) result = errno;
  if (result == 0 && fs.stat_fd(fd, &written) != 0) result = errno;
  if (fs.close_fd(fd) != 0 && result == 0) result = errno;
  if (result != 0) {
    int saved = result;
    fs.unlink_path(tmp.c_str());
    return saved;
  }
  return 0;
}

}  // namespace

void task_folder_sync(File_System& fs, const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = fs.open_file(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  fs.sync_fd(fd);
  fs.close_fd(fd);
}

namespace {

// The signal a broken lease is announced with. Left at SIGIO, whose
// default action ends the process, an agent opening the file would kill
// us; the rewrite asks F_GETLEASE instead, so the signal needs no action.
int lease_break_signal() {
  static const int number = [] {
    int sig = SIGRTMIN + 2;
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
        !(current.sa_flags & SA_SIGINFO)) {
      struct sigaction nothing {};
      nothing.sa_handler = [](int) {};
      sigemptyset(&nothing.sa_mask);
      nothing.sa_flags = SA_RESTART;
      sigaction(sig, &nothing, nullptr);
    }
    return sig;
  }();
  return number;
}

const std::string moved_away = "it was moved or deleted while saving";
const std::string being_written = "it is being written by another program";
const std::string kept_changing = "it kept changing while saving";

// ---- One attempt of the rewrite ----

struct Rewrite_Paths {
  const std::string& path;
  std::string tmp;
  Rewrite_Batch* batch;  // null: a rewrite of its own
};

void sync_folder(File_System& fs, const Rewrite_Paths& p) {
  if (!p.batch) task_folder_sync(fs, p.path);
}

void replaced_remove(File_System& fs, const Rewrite_Batch::Replaced& r) {
  struct stat st;
  if (fs.stat_path(r.tmp.c_str(), &st) == 0 && st.st_dev == r.dev && st.st_ino == r.ino) fs.unlink_path(r.tmp.c_str());
}

// What one attempt ends in: the file saved, a change by another writer that
// calls for another attempt at once, a writer still at work that calls for a
// pause first, or a failure with its reason.
enum class Outcome { Saved, Changed, Busy, Failed };

struct Attempt {
  Outcome outcome;
  std::string reason;
};

Attempt failed(std::string reason) { return {Outcome::Failed, std::move(reason)}; }

// Removes the temporary file when the attempt ends, while it holds our own
// text or the version that was read; released once it holds anything else.
struct Temporary_Guard {
  File_System& fs;
  const std::string& tmp;
  bool armed = true;
  ~Temporary_Guard() {
    if (armed) fs.unlink_path(tmp.c_str());
  }
};

// Opens the task file, takes the read lease and reads it; an attempt that
// ends here is returned. A lease refused because the file is open for
// writing means a writer is at work; one the system does not give for
// another reason (not the owner, no leases on this file system) leaves only
// the checks of size, time and content.
std::optional<Attempt> open_task_file(File_System& fs, const std::string& path, Task_File& file) {
  file.fd = open_for_reading(fs, path);
  if (file.fd < 0) {
    // Refused at once because another program holds a write lease on it.
    if (errno == EWOULDBLOCK) return Attempt{Outcome::Busy, {}};
    return failed(failure("could not read it: ", errno));
  }
  if (fs.lease_take(file.fd) == 0) file.leased = true;
  else if (errno == EAGAIN) return Attempt{Outcome::Busy, {}};
  if (int error = read_open_start(file)) return failed(failure("could not read it: ", error));
  return std::nullopt;
}

// Moves the version under the temporary name to a name no cleanup touches,
// "<name>.varnel-kept-N"; returns that file name, or the temporary file's
// name when no such name could be taken.
std::string keep_other_version(File_System& fs, const Rewrite_Paths& p) {
  for (int n = 1; n <= 1000; ++n) {
    std::string kept = p.path + ".varnel-kept-" + std::to_string(n);
    if (fs.rename_no_replace(p.tmp.c_str(), kept.c_str()) == 0) return std::string(path_last(kept));
    if (errno != EEXIST) break;
  }
  return std::string(path_last(p.tmp));
}

// Clears the temporary name after a put-back: our own file is removed,
// another program's text is kept. Returns the kept file's name, if any.
std::string clear_temporary(File_System& fs, const Rewrite_Paths& p, const struct stat& written) {
  struct stat left;
  if (fs.stat_path(p.tmp.c_str(), &left) != 0) return {};
  if (same_inode(left, written)) {
    fs.unlink_path(p.tmp.c_str());
    return {};
  }
  return keep_other_version(fs, p);
}

// Another writer got in around the swap, so what came out under the
// temporary name is not the version that was read: put it back in place.
// `swapped_out` is what came out, when it could be looked at.
Attempt put_back(File_System& fs, const Rewrite_Paths& p, const struct stat& written,
                 const struct stat* swapped_out, Outcome then) {
  if (fs.exchange(p.tmp.c_str(), p.path.c_str()) != 0) {
    int error = errno;
    if (error == ENOENT) {
      // The name was deleted or moved after the swap; it is not made again.
      clear_temporary(fs, p, written);
      return failed(moved_away);
    }
    if (fs.rename_path(p.tmp.c_str(), p.path.c_str()) != 0) {
      return failed("could not put back a change made while saving (" + error_text(error) + "); it is in " +
                    keep_other_version(fs, p));
    }
    return {then, {}};
  }
  struct stat back;
  if (fs.stat_path(p.tmp.c_str(), &back) == 0 && !same_inode(back, written)) {
    // The writer replaced the file again meanwhile: that newest version
    // goes back in place, and the older one it displaced is dropped only if
    // it is the one swapped out above.
    if (fs.exchange(p.tmp.c_str(), p.path.c_str()) == 0 && fs.stat_path(p.tmp.c_str(), &back) == 0 &&
        swapped_out && same_inode(back, *swapped_out)) {
      fs.unlink_path(p.tmp.c_str());
    }
  }
  clear_temporary(fs, p, written);
  return {then, {}};
}

Attempt rewrite_attempt(File_System& fs, const Task_Edit& edit, std::string_view today, const Rewrite_Paths& p) {
  Task_File file(fs);
  if (std::optional<Attempt> stop = open_task_file(fs, p.path, file)) return *stop;

  // Of a longer file only the start was read, and its header must end there.
  Edit_Text next = edit_text(edit, today, file.text,
                             file.more ? frontmatter_split_start(file.text) : frontmatter_split(file.text));
  if (!next.ok) {
    // A file another program has just created is empty, and the lease
    // holds, until its open for writing comes through a moment later.
    if (file.leased && file.text.empty()) fs.pause_ms(1);
    if (!file.lease_intact()) return {Outcome::Busy, {}};
    return failed(next.reason);
  }

  struct stat written;
  if (int error = write_temporary(fs, p.tmp, file, next.text, written))
    return failed(failure(file.rest_unread ? "could not read it: " : "could not write it: ", error));
  Temporary_Guard guard{fs, p.tmp};

  // As late as possible: is the task file still what was read?
  struct stat now;
  if (fs.stat_path(p.path.c_str(), &now) != 0) {
    if (errno == ENOENT) return failed(moved_away);
    return failed(failure("could not read it: ", errno));
  }
  if (!same_file(file.st, now)) return {Outcome::Changed, {}};
  if (!file.lease_intact()) return {Outcome::Busy, {}};

  // Swap the new file in; the old one comes out under the temporary name,
  // where it can be compared with what was read.
  if (fs.exchange(p.tmp.c_str(), p.path.c_str()) != 0) {
    int error = errno;
    if (error == ENOENT) return failed(moved_away);
    if (!rename_flags_refused(error)) return failed(failure("could not replace it: ", error));
    // This file system cannot swap: the plain replace, after the check above.
    if (fs.rename_path(p.tmp.c_str(), p.path.c_str()) != 0) return failed(failure("could not replace it: ", errno));
    guard.armed = false;
    sync_folder(fs, p);
    return {Outcome::Saved, {}};
  }

  struct stat old_st;
  bool read_version = false;
  int old_error = 0;
  if (file.leased) {
    // Changing the bytes takes an open for writing, which breaks the lease,
    // and the lease is looked at again below, after this look: while it
    // holds, the same file as read (inode, size, time) holds the bytes
    // read, and nothing need be read again.
    if (fs.stat_path(p.tmp.c_str(), &old_st) != 0) old_error = errno;
    else read_version = S_ISREG(old_st.st_mode) && same_file(file.st, old_st);
  } else {
    bool same_bytes = false;
    old_error = compare_through(fs, p.tmp, file, old_st, same_bytes);
    read_version = old_error == 0 && same_file(file.st, old_st) && same_bytes;
  }
  // A writer who opened the file since it was read writes into the version
  // just swapped out, once we let go of it: that version goes back too.
  bool writer_waits = !file.lease_intact();
  if (read_version && !writer_waits) {
    sync_folder(fs, p);
    if (p.batch) {
      // Ours to drop, at the end of the batch.
      p.batch->replaced.push_back({p.tmp, old_st.st_dev, old_st.st_ino});
      guard.armed = false;
    }
    return {Outcome::Saved, {}};  // else the guard drops the old version
  }
  guard.armed = false;
  return put_back(fs, p, written, old_error == 0 ? &old_st : nullptr,
                  writer_waits ? Outcome::Busy : Outcome::Changed);
}

// Pauses before the next attempt while another program writes the file in
// place; together about 200 ms.
constexpr int busy_pauses_ms[] = {5, 10, 20, 40, 60, 65};

}  // namespace

void task_edit_queue(Store_State& state, const Task_Edit& edit) {
  if (state.edits.capacity() == 0) state.edits.reserve(4);
  state.edits.push_back(edit);
  state.rebuild = true;
}

void task_edit_destroy(Task_Edit& edit) { edit = Task_Edit{}; }

void task_edits_destroy(Store_State& state) {
  state.edits.clear();
  state.edits.shrink_to_fit();
}

Edit_Text task_edit_text(const Task_Edit& edit, std::string_view today, std::string_view current) {
  return edit_text(edit, today, current, frontmatter_split(current));
}

namespace {

// A file whose opening line ends in CR LF was written by an editor that ends
// every line so: the header it gets back ends its lines the same way, or the
// next diff of the file shows every header line as changed.
bool crlf_file(std::string_view current) { return current.substr(0, 5) == "---\r\n"; }

// The header is written with bare line feeds, and none stands inside a value
// (plain JSON escapes them), so each one is a line end.
void crlf_lines(std::string& header) {
  std::string out;
  out.reserve(header.size() + header.size() / 8);
  for (char c : header) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  header.swap(out);
}

Edit_Text edit_text(const Task_Edit& edit, std::string_view today, std::string_view current, const Frontmatter& fm) {
  Edit_Text result;
  if (!fm.found) {
    result.reason = "it has no --- frontmatter";
    return result;
  }
  Json5_Value header;
  Task_Fields f;
  if (json5_parse(fm.header, header) != Json5_Error::None ||
      task_fields_from_value(header, f) != Json5_Error::None) {
    result.reason = "its frontmatter is not valid JSON";
    return result;
  }
  if (header.kind != Json5_Kind::Object) {
    result.reason = "its frontmatter is not a JSON object";
    return result;
  }
  apply_edit(f, edit, today);

  std::string& out = result.text;
  out.reserve(current.size() + 256);
  out += "---\n{\n";
  key(out, "id");
  out += std::to_string(f.id);
  out += ",\n";
  key(out, "title");
  quoted(out, f.title);
  out += ",\n";
  key(out, "status");
  quoted(out, f.status);
  out += ",\n";
  key(out, "hardness");
  quoted(out, f.hardness);
  out += ",\n";
  key(out, "area");
  quoted(out, f.area);
  out += ",\n";
  key(out, "tags");
  if (f.tags.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    for (size_t k = 0; k < f.tags.size(); ++k) {
      out += "    ";
      quoted(out, f.tags[k]);
      if (k + 1 < f.tags.size()) out += ",\n";
    }
    out += "\n  ]";
  }
  out += ",\n";
  key(out, "order");
  out += std::to_string(f.order);
  out += ",\n";
  key(out, "blocked_by");
  if (f.blocked_by.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    for (size_t k = 0; k < f.blocked_by.size(); ++k) {
      out += "    ";
      out += std::to_string(f.blocked_by[k]);
      out += k + 1 < f.blocked_by.size() ? ",\n" : "\n";
    }
    out += "  ]";
  }
  const std::pair<std::string_view, const std::string*> dates[] = {
      {"created", &f.created}, {"started", &f.started}, {"finished", &f.finished},
      {"reason", &f.reason},   {"running", &f.running}, {"branch", &f.branch}};
  for (const auto& [name, value] : dates) {
    out += ",\n";
    key(out, name);
    nullable(out, *value);
  }

  // The extra keys, byte-wise; of a key written twice the last one counts,
  // as it does for every JSON reader.
  std::vector<const Json5_Member*> extras;
  for (const Json5_Member& m : header.members) {
    if (is_known_key(m.key)) continue;
    auto same = std::find_if(extras.begin(), extras.end(), [&](const Json5_Member* e) { return e->key == m.key; });
    if (same != extras.end()) *same = &m;
    else extras.push_back(&m);
  }
  std::stable_sort(extras.begin(), extras.end(),
                   [](const Json5_Member* a, const Json5_Member* b) { return a->key < b->key; });
  for (const Json5_Member* m : extras) {
    out += ",\n  ";
    literal(out, fm.header, m->key_offset, m->key_length, m->key);
    out += ": ";
    std::string bad_number;
    if (!write_value(out, fm.header, m->value, 1, bad_number)) {
      result.text.clear();
      result.reason = "its frontmatter key \"" + m->key + "\" holds " + bad_number +
                      ", which plain JSON cannot hold";
      return result;
    }
  }
  out += "\n}\n---\n";
  if (crlf_file(current)) crlf_lines(out);
  // Plain JSON is UTF-8: a header with other bytes in its texts is refused
  // rather than written with those bytes changed.
  if (!text::utf8_valid(out)) {
    result.text.clear();
    result.reason = "its frontmatter is not valid UTF-8";
    return result;
  }
  out.append(current.substr(size_t(fm.body)));
  result.ok = true;
  return result;
}

}  // namespace

// Leases need the signal the rewrite listens on, so they live beside it.
int File_System::lease_take(int fd) {
  if (fcntl(fd, F_SETSIG, lease_break_signal()) != 0) return -1;
  return fcntl(fd, F_SETLEASE, F_RDLCK);
}
int File_System::lease_type(int fd) { return fcntl(fd, F_GETLEASE); }

std::string task_write(const Task_Edit& edit, std::string_view today) {
  return task_write(edit, today, system_file_system());
}

std::string task_write(const Task_Edit& edit, std::string_view today, File_System& fs) {
  return task_write(edit, today, fs, nullptr);
}

std::string task_write(const Task_Edit& edit, std::string_view today, File_System& fs, Rewrite_Batch* batch) {
  const Rewrite_Paths paths{edit.path, edit.path + ".varnel-tmp", batch};
  // The edits of one file come one after another: the version the last one
  // replaced stands in the way of this one's temporary file.
  if (batch && !batch->replaced.empty() && batch->replaced.back().tmp == paths.tmp) {
    replaced_remove(fs, batch->replaced.back());
    batch->replaced.pop_back();
  }
  int changes = 0;
  size_t pauses = 0;
  for (;;) {
    Attempt attempt = rewrite_attempt(fs, edit, today, paths);
    switch (attempt.outcome) {
      case Outcome::Saved: return std::string();
      case Outcome::Failed: return attempt.reason;
      case Outcome::Changed:
        if (++changes == 3) return kept_changing;
        break;
      case Outcome::Busy:
        if (pauses == std::size(busy_pauses_ms)) return being_written;
        fs.pause_ms(busy_pauses_ms[pauses++]);
        break;
    }
  }
}

void rewrite_batch_clear(File_System& fs, Rewrite_Batch& batch) {
  for (const Rewrite_Batch::Replaced& r : batch.replaced) replaced_remove(fs, r);
  batch.replaced.clear();
}

}  // namespace varnel
