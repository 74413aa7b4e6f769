#include "varnel/app/reference.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "text/utf8.h"
#include "varnel/app/app.h"
#include "varnel/app/reload.h"
#include "varnel/store/fs.h"
#include "varnel/store/links.h"
#include "varnel/store/paths.h"

namespace varnel {

namespace {

// The real path (links resolved); empty when the file does not exist.
std::string real_path(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// True when a real path lies inside a real root (never the root itself).
bool real_within(std::string_view real, std::string_view real_root) {
  if (real_root.empty()) return false;
  const size_t after = real_root == "/" ? 1 : real_root.size() + 1;
  return real.size() > after && real.starts_with(real_root) && real[after - 1] == '/';
}

// What an open file's name led to when it was opened; its real path from
// the name when the system cannot say.
std::string opened_real_path(int fd, const std::string& path) {
  char link[40];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t n = readlink(link, target, sizeof target);
  if (n > 0 && size_t(n) < sizeof target) return std::string(target, size_t(n));
  return real_path(path);
}

// A candidate passes when its real path lies inside the real root and names
// a regular file of at most 1 MiB; stat never opens it, so a pipe cannot block.
// It is returned as reached, absolute and cleaned: a project reached through a
// link keeps that way to its files, as its tasks' paths do.
std::optional<std::string> candidate_check(const std::string& candidate, const std::string& real_root) {
  const std::string real = real_path(candidate);
  if (!real_within(real, real_root)) return std::nullopt;
  struct stat st;
  if (stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > reference_max_bytes) return std::nullopt;
  bool ok = false;
  std::string absolute = path_absolute_clean(candidate, &ok);
  if (!ok) return std::nullopt;
  return absolute;
}

std::string relative_name(std::string_view path, std::string_view root) {
  bool ok = false;
  const std::string base = path_absolute_clean(root, &ok);
  const std::string file = path_clean(path);
  if (ok) {
    const std::filesystem::path rel = std::filesystem::path(file).lexically_relative(base);
    if (!rel.empty()) return rel.string();
  }
  return std::string(path_last(path));
}

}  // namespace

int reference_read(const std::string& path, std::string_view root, std::string& out) {
  out.clear();
  // Checked before the open, so nothing outside the root is ever opened,
  // and again on what was opened, so a name changed in between is caught.
  const std::string real_root = real_path(std::string(root));
  errno = 0;
  const std::string real = real_path(path);
  if (real.empty()) return errno != 0 ? errno : ENOENT;
  if (!real_within(real, real_root)) return EACCES;
  // Non-blocking, so a pipe planted under the name cannot hang the program.
  const int fd = open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno;
  int result = EACCES;
  if (real_within(opened_real_path(fd, real), real_root)) result = read_whole_fd(fd, out, reference_max_bytes);
  close(fd);
  return result;
}

std::optional<std::string> reference_target(std::string_view root, std::string_view dir, std::string_view target) {
  const size_t hash = target.find('#');
  if (hash != std::string_view::npos) target = target.substr(0, hash);
  const std::string decoded = percent_decode(text::trim_white_space(target));
  if (decoded.empty() || decoded.find("://") != std::string::npos || decoded.starts_with("mailto:") ||
      !ends_with_md_any_case(decoded))
    return std::nullopt;
  if (root.empty()) return std::nullopt;
  const std::string real_root = real_path(std::string(root));
  if (real_root.empty()) return std::nullopt;

  // A target beginning with "/" is an absolute path, or else names a file
  // from the project's root, never from the document's folder.
  const bool rooted = decoded.front() == '/';
  if (rooted) {
    if (auto found = candidate_check(decoded, real_root)) return found;
  }
  std::string_view relative = decoded;
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  if (relative.empty()) return std::nullopt;
  if (!rooted) {
    if (auto found = candidate_check(reference_join({dir.empty() ? std::string_view(".") : dir, relative}), real_root))
      return found;
  }
  if (auto found = candidate_check(reference_join({root, relative}), real_root)) return found;
  return std::nullopt;
}

void reference_set_text(App_State& app, std::string text) {
  Reference& ref = app.reference;
  destroy_task(ref.task);
  ref.task = Task{};
  ref.text = std::move(text);
  ref.is_task = false;
  if (ref.text.empty() || !frontmatter_split(ref.text).found) return;
  ref.task = task_parse(ref.path, ref.text);
  ref.is_task = ref.task.error.empty();
}

void reference_open(App_State& app, std::string_view path, std::string_view root) {
  std::string text;
  if (reference_read(std::string(path), root, text) != 0) {
    set_status(app, "Could not open " + std::string(path_last(path)));
    return;
  }
  reference_close(app);
  Reference& ref = app.reference;
  ref.path = std::string(path);
  ref.root = std::string(root);
  ref.name = relative_name(path, root);
  reference_set_text(app, std::move(text));
  ref.focus_pending = true;
  app.preview_tab = Preview_Tab::Reference;
  set_status(app, "");
  app.rebuild = true;
}

void reference_close(App_State& app) {
  Reference& ref = app.reference;
  if (ref.path.empty()) return;
  // A link inside the pane closes or replaces it while the pane is built: the
  // elements of that pass read the reader's document to its end, so the
  // reset waits for the next pass (reference_pass_begin).
  ref.reset_pending = true;
  reference_set_text(app, std::string());
  ref.path.clear();
  ref.name.clear();
  ref.root.clear();
  app.preview_tab = Preview_Tab::Task;
  app.rebuild = true;
}

void reference_reload(App_State& app) {
  Reference& ref = app.reference;
  if (ref.path.empty()) return;
  std::string text;
  if (reference_read(ref.path, ref.root, text) != 0) {
    reference_close(app);
    return;
  }
  markdown_reset(ref.reader);
  reference_set_text(app, std::move(text));
}

void reference_pass_begin(App_State& app) {
  Reference& ref = app.reference;
  if (!ref.reset_pending) return;
  ref.reset_pending = false;
  markdown_reset(ref.reader);
}

}  // namespace varnel
