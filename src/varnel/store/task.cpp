#include "varnel/store/task.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "varnel/store/fs.h"
#include "varnel/store/task_names.h"

namespace varnel {

namespace {

// One line of the text starting at `start`: its content without trailing
// carriage returns, where it ends, and whether a line feed ended it.
struct Line {
  std::string_view content;
  size_t next = 0;  // offset after the line feed, or the text's end
  bool terminated = false;
};

Line line_at(std::string_view text, size_t start) {
  Line line;
  size_t lf = text.find('\n', start);
  size_t end = lf == std::string_view::npos ? text.size() : lf;
  line.next = lf == std::string_view::npos ? text.size() : lf + 1;
  line.terminated = lf != std::string_view::npos;
  while (end > start && text[end - 1] == '\r') --end;
  line.content = text.substr(start, end - start);
  return line;
}

// A value the caller no longer needs gives its text up rather than a copy.
template <class Value>
Json5_Error read_string_field(Value& v, std::string& out) {
  if (v.kind == Json5_Kind::Null) {
    out.clear();
    return Json5_Error::None;
  }
  if (v.kind != Json5_Kind::String) return Json5_Error::Wrong_Type;
  if constexpr (std::is_const_v<Value>) out = v.text;
  else out = std::move(v.text);
  return Json5_Error::None;
}

Json5_Error read_int_field(const Json5_Value& v, int64_t& out) {
  if (v.kind == Json5_Kind::Null) {
    out = 0;
    return Json5_Error::None;
  }
  return json5_to_int64(v, out);
}

std::string label_for(int64_t id, std::string_view title) {
  char number[32];
  int n = snprintf(number, sizeof number, "%04lld", (long long)id);
  std::string label(number, size_t(n));
  label += " \u2014 ";
  label += title;
  return label;
}

// The number that leads a file name, 0 when there is none or it is too long.
int64_t leading_number(std::string_view name) {
  int64_t value = 0;
  for (char c : name) {
    if (c < '0' || c > '9') break;
    if (value > (INT64_MAX - (c - '0')) / 10) return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string_view title_from_name(std::string_view name) {
  std::string_view stem = name;
  if (stem.size() >= 3 && stem.substr(stem.size() - 3) == ".md") stem.remove_suffix(3);
  std::string_view rest = stem;
  while (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') rest.remove_prefix(1);
  while (!rest.empty() && (rest[0] == '-' || rest[0] == '_' || rest[0] == ' ')) rest.remove_prefix(1);
  return rest.empty() ? stem : rest;
}

// "12.3 MB" of a byte count.
std::string megabytes(int64_t bytes) {
  char text[48];
  int n = snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
  return std::string(text, size_t(n));
}

// Where the first bytes of a longer file may end, not before `floor`: after
// their last line feed when that lies within their last 64 KiB, otherwise
// before a character that the read split.
size_t cut_point(std::string_view text, size_t floor) {
  size_t end = text.size();
  const size_t reach = std::max(floor, end > 65536 ? end - 65536 : 0);
  size_t lf = text.rfind('\n');
  if (lf != std::string_view::npos && lf >= reach && lf + 1 > floor) return lf + 1;
  size_t lead = end;
  while (lead > floor && end - lead < 4 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead > floor) {
    const unsigned char c = static_cast<unsigned char>(text[lead - 1]);
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (lead - 1 + length > end) return lead - 1;
  }
  return end;
}

Task unreadable_task(const std::string& path, int error) {
  Task task = task_parse(path, std::string());
  task.error = "Could not read the file: " + error_text(error);
  return task;
}

}  // namespace

Status_Tone status_rank(std::string_view status) {
  if (status == "proposed") return Status_Tone::Proposed;
  if (status == "ready") return Status_Tone::Ready;
  if (status == "in-progress") return Status_Tone::In_Progress;
  if (status == "done") return Status_Tone::Done;
  if (status == "canceled") return Status_Tone::Canceled;
  return Status_Tone::Other;
}

Project_Counts project_counts_of(const std::vector<Task>& tasks) {
  Project_Counts counts;
  counts.counted = true;
  const int64_t n = int64_t(tasks.size());
  while (counts.open_lead < n && !status_closed(tasks[size_t(counts.open_lead)].fields.status)) ++counts.open_lead;
  for (const Task& task : tasks)
    if (task.is_goal || task.goal != 0) {
      counts.has_goals = true;
      break;
    }
  return counts;
}

namespace {

uint64_t load8(const char* at) {
  uint64_t v;
  std::memcpy(&v, at, 8);
  return v;
}
uint32_t load4(const char* at) {
  uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

}  // namespace

// Eight bytes at a step: each step multiplies its word apart from the
// running hash, so that the steps do not wait on one another's multiply.
uint64_t change_path_hash(std::string_view path) {
  const char* at = path.data();
  size_t n = path.size();
  uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
  uint64_t last = 0;
  if (n >= 8) {
    for (; n > 8; at += 8, n -= 8) h = ((h << 29) | (h >> 35)) ^ (load8(at) * 0xbf58476d1ce4e5b9ull);
    last = load8(at + n - 8);
  } else if (n >= 4) {
    last = uint64_t(load4(at)) << 32 | load4(at + n - 4);
  } else if (n > 0) {
    last = uint64_t(uint8_t(at[0])) << 16 | uint64_t(uint8_t(at[n / 2])) << 8 | uint8_t(at[n - 1]);
  }
  h ^= last * 0x94d049bb133111ebull;
  h ^= h >> 31;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 29;
  h *= 0x94d049bb133111ebull;
  return h ^ (h >> 32);
}

uint8_t task_shows(const Task& task) {
  const Task_Fields& f = task.fields;
  uint8_t shows = 0;
  if (!task.error.empty() || !f.running.empty() || !f.branch.empty()) shows |= shows_own;
  if (!f.running.empty()) shows |= shows_running;
  if (!f.area.empty()) shows |= shows_area;
  if (!f.hardness.empty()) shows |= shows_hardness;
  if (!f.blocked_by.empty()) shows |= shows_blockers;
  return shows;
}

Change_Keys change_keys_of(const std::vector<Task>& tasks) {
  Change_Keys made;
  made.made = true;
  made.keys.reserve(tasks.size());
  size_t text = 0;
  for (const Task& task : tasks) text += task.path.size();
  made.paths.reserve(text);
  // Consecutive tasks mostly share a status: the last one is tried first.
  absl::flat_hash_map<std::string_view, uint32_t> numbers;
  std::string_view last_status;
  uint32_t last = UINT32_MAX;
  for (const Task& task : tasks) {
    const std::string_view status = task.fields.status;
    if (last == UINT32_MAX || status != last_status) {
      const auto [it, added] = numbers.try_emplace(status, uint32_t(made.statuses.size()));
      if (added) made.statuses.emplace_back(status);
      last_status = status;
      last = it->second;
    }
    made.paths += task.path;
    made.keys.push_back({change_path_hash(task.path), task.fields.id, uint64_t(made.paths.size()), last,
                         task_shows(task), title_hash_of(task_display_title(task))});
  }
  return made;
}

Frontmatter frontmatter_split(std::string_view text) {
  Frontmatter result;
  Line first = line_at(text, 0);
  if (first.content != "---" || !first.terminated) return result;
  size_t header_start = first.next;
  size_t at = header_start;
  while (at < text.size()) {
    Line line = line_at(text, at);
    if (line.content == "---") {
      result.found = true;
      result.header = text.substr(header_start, at - header_start);
      result.body = int64_t(line.next);
      return result;
    }
    at = line.next;
  }
  return result;
}

Frontmatter frontmatter_split_start(std::string_view start) {
  Frontmatter fm = frontmatter_split(start);
  if (fm.found && (fm.body == 0 || start[size_t(fm.body) - 1] != '\n')) return Frontmatter{};
  return fm;
}

namespace {

// `Value` is Json5_Value or const Json5_Value: the first gives its strings up.
template <class Value>
Json5_Error fields_from_value(Value& value, Task_Fields& fields) {
  fields = Task_Fields{};
  if (value.kind != Json5_Kind::Object) return Json5_Error::Wrong_Type;
  Json5_Error e = Json5_Error::None;
  for (auto& m : value.members) {
    const std::string& k = m.key;
    auto& v = m.value;
    if (k == "id") e = read_int_field(v, fields.id);
    else if (k == "title") e = read_string_field(v, fields.title);
    else if (k == "status") e = read_string_field(v, fields.status);
    else if (k == "hardness") e = read_string_field(v, fields.hardness);
    else if (k == "area") e = read_string_field(v, fields.area);
    else if (k == "order") e = read_int_field(v, fields.order);
    else if (k == "created") e = read_string_field(v, fields.created);
    else if (k == "started") e = read_string_field(v, fields.started);
    else if (k == "finished") e = read_string_field(v, fields.finished);
    else if (k == "reason") e = read_string_field(v, fields.reason);
    else if (k == "running") e = read_string_field(v, fields.running);
    else if (k == "branch") e = read_string_field(v, fields.branch);
    else if (k == "tags") {
      fields.tags.clear();
      if (v.kind == Json5_Kind::Array) {
        fields.tags.resize(v.items.size());
        for (size_t j = 0; j < v.items.size() && e == Json5_Error::None; ++j)
          e = read_string_field(v.items[j], fields.tags[j]);
      } else if (v.kind != Json5_Kind::Null) {
        e = Json5_Error::Wrong_Type;
      }
    } else if (k == "blocked_by") {
      fields.blocked_by.clear();
      if (v.kind == Json5_Kind::Array) {
        fields.blocked_by.resize(v.items.size());
        for (size_t j = 0; j < v.items.size() && e == Json5_Error::None; ++j)
          e = read_int_field(v.items[j], fields.blocked_by[j]);
      } else if (v.kind != Json5_Kind::Null) {
        e = Json5_Error::Wrong_Type;
      }
    }
    if (e != Json5_Error::None) {
      fields = Task_Fields{};
      return e;
    }
  }
  return Json5_Error::None;
}

}  // namespace

Json5_Error task_fields_from_value(const Json5_Value& value, Task_Fields& fields) {
  return fields_from_value(value, fields);
}

Json5_Error task_fields_decode(std::string_view header, Task_Fields& fields) {
  Json5_Value value;
  Json5_Error e = json5_parse(header, value);
  if (e != Json5_Error::None) {
    fields = Task_Fields{};
    return e;
  }
  return fields_from_value(value, fields);
}

Task task_parse(std::string_view path, std::string text) {
  Task task;
  task.path.assign(path);
  task.name.assign(path_last(path));
  task.text = std::move(text);
  Frontmatter fm = frontmatter_split(task.text);
  if (!fm.found) {
    task.error = "The file has no --- frontmatter.";
  } else {
    task.body = fm.body;
    Json5_Error e = task_fields_decode(fm.header, task.fields);
    if (e != Json5_Error::None) {
      task.error = "The frontmatter is not valid JSON (";
      task.error += json5_error_name(e);
      task.error += ").";
    }
  }
  if (task.fields.id == 0) task.fields.id = leading_number(task.name);
  std::string_view title = task.fields.title.empty() ? title_from_name(task.name)
                                                     : std::string_view(task.fields.title);
  task.label = label_for(task.fields.id, title);
  return task;
}

std::string task_text_cut(std::string_view start, int64_t file_size) {
  Frontmatter fm = frontmatter_split_start(start);
  const size_t body = fm.found ? size_t(fm.body) : 0;
  const size_t end = cut_point(start, body);
  // The line goes first, where it shows at once and no construct left open by
  // the cut (a code fence, a table) can take it in.
  std::string note = "*Only the first " + megabytes(int64_t(end)) + " of this " + megabytes(file_size) +
                     " file are shown; the rest was not read.*\n\n";
  std::string text;
  text.reserve(end + note.size());
  text.append(start, 0, body);
  text.append(note);
  text.append(start, body, end - body);
  return text;
}

namespace {

// A file that could not be opened is looked at by name, as it would have
// been before any read: an unreadable file keeps its stamp.
File_Stamp file_stamp_opened(const std::string& path, struct stat& status, int64_t seen_ns) {
  if (status.st_mode == 0 && stat(path.c_str(), &status) != 0) status.st_mode = 0;
  return file_stamp_of(status, seen_ns);
}

}  // namespace

int64_t file_stamp_clock() {
  timespec now;
  if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return 0;
  return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

File_Stamp file_stamp_of(const struct stat& status, int64_t seen_ns) {
  File_Stamp stamp;
  if (status.st_mode == 0 || seen_ns == 0) return stamp;
  stamp.device = uint64_t(status.st_dev);
  stamp.inode = uint64_t(status.st_ino);
  stamp.size = int64_t(status.st_size);
  stamp.mtime_ns = int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
  stamp.ctime_ns = int64_t(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec;
  stamp.seen_ns = seen_ns;
  return stamp;
}

Task read_task(const std::string& path, bool stamp, int folder_fd, bool body_kept) {
  // A body not kept is read into one buffer of the thread's, used again
  // file after file: ten thousand bodies cost no fresh memory then.
  thread_local std::string spare;
  std::string own;
  std::string& text = body_kept ? own : spare;
  bool more = false;
  int64_t size = 0;
  // The clock is read before the look, so the stamp never claims a later one.
  const int64_t seen_ns = stamp ? file_stamp_clock() : 0;
  struct stat status;
  status.st_mode = 0;
  const int error = read_file_start(path, text, task_read_bound, more, size, stamp ? &status : nullptr, folder_fd);
  Task task = error ? unreadable_task(path, error)
                    : task_parse(path, more ? task_text_cut(text, size) : std::move(text));
  if (stamp) task.stamp = file_stamp_opened(path, status, seen_ns);
  if (!body_kept) {
    std::string whole = std::move(task.text);
    const size_t header = size_t(std::clamp<int64_t>(task.body, 0, int64_t(whole.size())));
    task.text.assign(whole, 0, header);
    task.body = int64_t(header);
    // The buffer goes back for the next file, unless a long file grew it.
    constexpr size_t spare_most = size_t(1) << 20;
    spare = whole.capacity() <= spare_most ? std::move(whole) : std::string();
  }
  return task;
}

namespace {

// Reads the header of the open file, which stays open.
Task read_task_header_fd(const std::string& path, int fd) {
  constexpr size_t chunk = 4096;
  constexpr size_t cap = 65536;
  std::string text;
  int64_t header_end = -1;
  while (text.size() < cap) {
    size_t used = text.size();
    text.resize(used + chunk);
    ssize_t n = read(fd, text.data() + used, chunk);
    if (n < 0 && errno == EINTR) {
      text.resize(used);
      continue;
    }
    text.resize(used + (n > 0 ? size_t(n) : 0));
    if (n <= 0) break;
    Frontmatter fm = frontmatter_split(text);
    // A closing "---" at the very end of what was read may be the start of a
    // longer line in the next chunk: it counts only once its line has ended.
    if (fm.found && fm.body > 0 && text[size_t(fm.body) - 1] == '\n') {
      header_end = fm.body;
      break;
    }
    Line first = line_at(text, 0);
    if (first.terminated && first.content != "---") break;  // no header at all
  }
  if (header_end < 0) {
    Frontmatter fm = frontmatter_split(text);
    // Only a header closed by the end of the file itself may end unterminated.
    if (fm.found && (text.size() < cap || text[size_t(fm.body) - 1] == '\n')) header_end = fm.body;
  }
  if (header_end >= 0) {
    text.resize(size_t(header_end));
  } else if (text.size() >= cap) {
    // The header does not end within the bytes read: treated as no header.
    Task task = task_parse(path, std::string());
    task.text = std::move(text);
    return task;
  }
  // The text was read a chunk at a time: what is kept of it is a header of
  // a few hundred bytes, not the chunk, in every one of thousands of
  // archived tasks.
  text.shrink_to_fit();
  return task_parse(path, std::move(text));
}

}  // namespace

Task read_task_header(const std::string& path, bool stamp, int folder_fd) {
  const int64_t seen_ns = stamp ? file_stamp_clock() : 0;
  int fd = open_for_reading(path, folder_fd);
  struct stat status;
  status.st_mode = 0;
  if (fd < 0) {
    Task task = unreadable_task(path, errno);
    if (stamp) task.stamp = file_stamp_opened(path, status, seen_ns);
    return task;
  }
  if (stamp && fstat(fd, &status) != 0) status.st_mode = 0;
  Task task = read_task_header_fd(path, fd);
  close(fd);
  if (stamp) task.stamp = file_stamp_opened(path, status, seen_ns);
  return task;
}

std::string task_number_text(const Task& task) {
  if (task.fields.id <= 0) return std::string();
  return std::to_string(task.fields.id);
}

void destroy_task_fields(Task_Fields& fields) { fields = Task_Fields{}; }
void destroy_task(Task& task) { task = Task{}; }
void destroy_project(Project& project) { project = Project{}; }
void destroy_snapshot(Snapshot& snapshot) { snapshot = Snapshot{}; }

}  // namespace varnel
