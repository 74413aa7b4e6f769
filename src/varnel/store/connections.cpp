#include "varnel/store/connections.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "markdown/markdown.h"
#include "varnel/store/fs.h"
#include "varnel/store/paths.h"
#include "varnel/store/spread.h"
#include "varnel/store/text_keys.h"
#include "varnel/store/text_runs.h"

namespace varnel {

namespace {

bool valid_ref(const Connections& c, const Snapshot& s, Task_Ref ref) {
  if (!c.built || ref.project < 0 || ref.task < 0) return false;
  size_t p = static_cast<size_t>(ref.project), t = static_cast<size_t>(ref.task);
  return p < s.projects.size() && p < c.tasks.size() && t < s.projects[p].tasks.size() &&
         t < c.tasks[p].size();
}

template <typename T>
bool contains(const std::vector<T>& list, const T& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

struct Task_Ref_Hash {
  size_t operator()(const Task_Ref& ref) const {
    return std::hash<uint64_t>()(uint64_t(ref.project) * 0x9e3779b97f4a7c15ull ^ uint64_t(ref.task));
  }
};

// Appends `value` to `list`, which keeps the order values first came in,
// unless it is there already. A body may name tens of thousands of distinct
// targets: past a few, the values are also kept in `seen`, so each look
// costs the same however long the list has grown, not a scan of it.
template <typename T, typename Set>
void add_once(std::vector<T>& list, Set& seen, const T& value) {
  constexpr size_t scanned_most = 16;
  if (list.size() < scanned_most) {
    if (!contains(list, value)) list.push_back(value);
    return;
  }
  if (seen.empty()) seen.insert(list.begin(), list.end());
  if (seen.insert(value).second) list.push_back(value);
}

// The project's tasks and archived tasks as (number, index) pairs sorted by
// number and then index: the first entries of a number are the first tasks
// carrying it, so a task listing its own number still finds another task
// with it. One flat array each: a project is indexed on every build.
struct Id_Index {
  using Entry = std::pair<int64_t, int64_t>;
  std::vector<Entry> open, archived;

  // The first index carrying `number` other than `self`; -1 when none.
  static int64_t find(const std::vector<Entry>& list, int64_t number, int64_t self = -1) {
    auto it = std::lower_bound(list.begin(), list.end(), Entry{number, INT64_MIN});
    if (it != list.end() && it->first == number && it->second == self) ++it;
    return it != list.end() && it->first == number ? it->second : -1;
  }
};

Id_Index index_ids(const Project& project) {
  Id_Index index;
  auto fill = [](std::vector<Id_Index::Entry>& list, const std::vector<Task>& tasks) {
    list.reserve(tasks.size());
    for (size_t t = 0; t < tasks.size(); ++t) list.emplace_back(tasks[t].fields.id, int64_t(t));
    std::sort(list.begin(), list.end());
  };
  // The numbers lie side by side in the change keys, where a project has
  // them, rather than one in each task record.
  const Change_Keys& keys = project.change_keys;
  if (change_keys_follow(project)) {
    index.open.reserve(keys.keys.size());
    for (size_t t = 0; t < keys.keys.size(); ++t) index.open.emplace_back(keys.keys[t].id, int64_t(t));
    std::sort(index.open.begin(), index.open.end());
  } else {
    fill(index.open, project.tasks);
  }
  fill(index.archived, project.archived);
  return index;
}

enum class Path_Kind { None, Folder, File, Other };

Path_Kind path_kind_on_disk(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Path_Kind::None;
  if (S_ISREG(st.st_mode)) return Path_Kind::File;
  if (S_ISDIR(st.st_mode)) return Path_Kind::Folder;
  return Path_Kind::Other;
}

// What the disk holds at each location asked during one build, shared by
// the threads resolving. Bodies name the same few files over and over; each
// is asked of the system once, and two threads asking at once both get the
// answer stored first.
class Path_Kinds {
 public:
  Path_Kind operator()(const std::string& path) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (auto it = kinds_.find(path); it != kinds_.end()) return it->second;
    }
    const Path_Kind kind = path_kind_on_disk(path);
    std::lock_guard<std::mutex> lock(mutex_);
    return kinds_.try_emplace(path, kind).first->second;
  }

 private:
  std::mutex mutex_;
  Text_Map<std::string, Path_Kind> kinds_;
};

// Where on disk a path key lies, as a cleaned absolute path when it can be
// formed. Keys of paths outside the root are already full paths.
std::string key_location(const Connections& c, const std::string& key) {
  if (!key.empty() && key.front() == path_separator) return key;
  const std::string& base = c.root_absolute.empty() ? c.root : c.root_absolute;
  std::string joined = reference_join({base, key});
  if (joined.empty()) joined.push_back('.');
  if (joined.front() == path_separator) return joined;
  std::string absolute = path_absolute_key(joined);
  return absolute.empty() ? joined : absolute;
}

bool within_bounds(const Connections& c, const std::string& location) {
  for (const std::string& bound : c.bounds) {
    if (path_within(location, bound)) return true;
  }
  return false;
}

enum class Target_Kind { None, Task, Archived, File };

struct Target {
  Target_Kind kind = Target_Kind::None;
  Task_Ref ref;
  std::string key;
  std::string location;  // for a file: where it lies on disk
  bool document = false;  // a file that also counts as a linked document
};

// The key of a mention resolved against a base. A base outside the root
// gives a full path, which may still lie inside the root (a link from a
// project of another root into this one) and is then keyed like any task.
std::string mention_key(const Connections& c, std::string_view base, const Named_Value& value) {
  std::string key = reference_link_path(base, value);
  if (!key.empty() && key.front() == path_separator) key = connections_path_key(c, key);
  return key;
}

Target resolve_code_span(const Connections& c, const std::string& project_key,
                         const Named_Value& value, std::vector<std::string>& asked) {
  Target target;
  std::string key = mention_key(c, project_key, value);
  if (key.empty()) return target;
  asked.push_back(key);
  if (auto it = c.by_path.find(key); it != c.by_path.end()) {
    return {Target_Kind::Task, it->second, {}, {}};
  }
  if (auto it = c.archived_by_path.find(key); it != c.archived_by_path.end()) {
    return {Target_Kind::Archived, it->second, {}, {}};
  }
  std::string location = key_location(c, key);
  if (!within_bounds(c, location)) return target;
  return {Target_Kind::File, {}, std::move(key), std::move(location)};
}

Target resolve_link(const Connections& c, Path_Kinds& path_kind, const std::string& folder_key,
                    const std::string& tasks_key, const std::string& project_key,
                    const Named_Value& value, std::vector<std::string>& asked) {
  // Candidates are made as they are needed: most links name a task
  // relative to the task's own folder, which the first one finds.
  const std::string* bases[3] = {&folder_key, &tasks_key, &project_key};
  std::string candidates[3];
  for (int k = 0; k < 3; ++k) {
    candidates[k] = mention_key(c, *bases[k], value);
    if (candidates[k].empty()) continue;
    if (auto it = c.by_path.find(candidates[k]); it != c.by_path.end()) {
      asked.push_back(std::move(candidates[k]));
      return {Target_Kind::Task, it->second, {}, {}};
    }
    asked.push_back(candidates[k]);
  }
  for (const std::string& key : candidates) {
    if (key.empty()) continue;
    if (auto it = c.archived_by_path.find(key); it != c.archived_by_path.end()) {
      return {Target_Kind::Archived, it->second, {}, {}};
    }
  }
  for (std::string& key : candidates) {
    if (key.empty()) continue;
    std::string location = key_location(c, key);
    if (!within_bounds(c, location)) continue;
    if (path_kind(location) != Path_Kind::None) {
      return {Target_Kind::File, {}, std::move(key), std::move(location)};
    }
  }
  return {};
}

// Resolves each mention once per folder: bodies repeat the same mentions,
// and the tasks of one folder resolve them alike.
class Mention_Resolver {
 public:
  Mention_Resolver(const Connections& c, Path_Kinds& path_kind) : c_(c), path_kind_(path_kind) {}

  // Where the keys the mentions that follow are looked up under go.
  void asked_into(std::vector<std::string>* asked) { asked_ = asked; }

  // The folder of the tasks whose mentions follow; the tasks of one folder
  // come one after another, so a folder is looked up once for all of them.
  void enter_folder(std::string_view folder_key, const std::string& tasks_key,
                    const std::string& project_key) {
    if (memo_ && folder_key == folder_key_ && &project_key == project_key_) return;
    folder_key_.assign(folder_key);
    tasks_key_ = &tasks_key;
    project_key_ = &project_key;
    folder_id_ = project_key;
    folder_id_ += '\0';
    folder_id_ += folder_key;
    memo_ = &folders_[folder_id_];
    recent_ = {};
  }

  const Target& operator()(std::string_view text, bool link) {
    const char kind = link ? 'L' : 'C';
    for (const Entry* r : recent_) {
      if (r && r->key.size() == text.size() + 1 && r->key.back() == kind && r->key.starts_with(text)) return r->target;
    }
    memo_key_.assign(text);
    memo_key_ += kind;
    auto [it, fresh] = memo_->try_emplace(memo_key_, nullptr);
    if (!fresh) {
      recent_[recent_next_++ % recent_.size()] = it->second;
      return it->second->target;
    }
    const Named_Value value{std::string(text), link};
    Target target = link ? resolve_link(c_, path_kind_, folder_key_, *tasks_key_, *project_key_, value, *asked_)
                         : resolve_code_span(c_, *project_key_, value, *asked_);
    if (target.kind == Target_Kind::File) {
      target.document = ends_with_md_any_case(target.key) && (link || path_kind_(target.location) == Path_Kind::File);
    }
    Entry& entry = entries_.emplace_back(Entry{memo_key_, std::move(target)});
    it->second = &entry;
    recent_[recent_next_++ % recent_.size()] = &entry;
    return entry.target;
  }

 private:
  // A mention's text and kind with what it resolved to. The entries of
  // every folder lie in one queue, where each stays put while the
  // resolver lives; a folder's memo points into it.
  struct Entry {
    std::string key;
    Target target;
  };
  using Memo = Text_Map<std::string, const Entry*>;
  const Connections& c_;
  Path_Kinds& path_kind_;
  std::string folder_key_;
  std::string folder_id_;
  const std::string* tasks_key_ = nullptr;
  const std::string* project_key_ = nullptr;
  std::string memo_key_;
  std::vector<std::string>* asked_ = nullptr;
  // The folder's memo; a folder looked up later may move it, and is
  // entered anew before it is used.
  Memo* memo_ = nullptr;
  // The last few entries of the folder's memo used: a body names a handful
  // of things over and over, and comparing with them costs less than a
  // hash.
  std::array<const Entry*, 4> recent_{};
  size_t recent_next_ = 0;
  std::deque<Entry> entries_;
  Text_Map<std::string, Memo> folders_;
};

// Calls `visit(text, link)` for every mention of a parsed Markdown body:
// link and image destinations once per link, code spans; never inside code
// blocks or the front matter.
template <typename Visit>
void document_named_values(const markdown::Document& document, Visit&& visit) {
  const int64_t link_count = int64_t(document.links.size());
  for (int64_t b = 1; b < int64_t(document.blocks.size()); ++b) {
    markdown::Block_Kind kind = document.blocks[size_t(b)].kind;
    if (kind == markdown::Block_Kind::Code || kind == markdown::Block_Kind::Front_Matter) continue;
    std::string_view text = markdown::block_text(document, b);
    int64_t last_link = 0;
    for (const markdown::Span& span : markdown::block_spans(document, b)) {
      if (span.flags.has(markdown::Inline_Flag::Link) || span.flags.has(markdown::Inline_Flag::Image)) {
        if (span.link < 1 || span.link > link_count || span.link == last_link) continue;
        last_link = span.link;
        visit(document.links[size_t(span.link - 1)].destination, true);
      } else if (span.flags.has(markdown::Inline_Flag::Code)) {
        if (span.start < 0 || span.end < span.start || size_t(span.end) > text.size()) continue;
        visit(text.substr(size_t(span.start), size_t(span.end - span.start)), false);
      }
    }
  }
}

// The mentions of one body are gathered for every task at once, away from
// the resolving. They are counted first, so that each of the two arrays is
// allocated once, at its size: a build gathers ten thousand bodies.
Body_Mentions body_mentions(std::string_view body) {
  const markdown::Document document = markdown::parse(body);
  size_t count = 0, bytes = 0;
  document_named_values(document, [&](std::string_view text, bool) {
    ++count;
    bytes += text.size();
  });
  Body_Mentions m;
  m.list.reserve(count);
  m.text.reserve(bytes);
  document_named_values(document, [&](std::string_view text, bool link) {
    m.list.push_back({uint32_t(m.text.size()), uint32_t(text.size()), link});
    m.text += text;
  });
  return m;
}

std::string_view task_body(const Task& task) {
  if (task.body < 0 || static_cast<size_t>(task.body) > task.text.size()) return {};
  return std::string_view(task.text).substr(static_cast<size_t>(task.body));
}

}  // namespace

const Task* snapshot_task(const Snapshot& snapshot, Task_Ref ref) {
  if (ref.project < 0 || ref.task < 0) return nullptr;
  if (static_cast<size_t>(ref.project) >= snapshot.projects.size()) return nullptr;
  const Project& project = snapshot.projects[static_cast<size_t>(ref.project)];
  if (static_cast<size_t>(ref.task) >= project.tasks.size()) return nullptr;
  return &project.tasks[static_cast<size_t>(ref.task)];
}

namespace {

// The roots path keys are taken against, cleaned once for all the paths of
// a build: the absolute root first, then the root as given; an empty one
// takes no part.
class Key_Roots {
 public:
  explicit Key_Roots(const Connections& c) : c_(c) {
    const std::string* given[2] = {&c.root_absolute, &c.root};
    for (size_t k = 0; k < 2; ++k) {
      bases_[k] = *given[k];
      if (bases_[k].empty() || path_is_clean(bases_[k])) continue;
      cleaned_[k] = path_clean(bases_[k]);
      bases_[k] = cleaned_[k];
    }
  }
  Key_Roots(const Key_Roots&) = delete;
  Key_Roots& operator=(const Key_Roots&) = delete;

  std::string key(std::string_view path) const {
    std::string key;
    append_key(key, path);
    return key;
  }

  // Appends the key of `path` to `out`: a path already clean and inside
  // the root, as every task's is, costs no allocation of its own.
  void append_key(std::string& out, std::string_view path) const {
    std::string cleaned_path;
    std::string_view cleaned = path;
    if (!path_is_clean(path)) {
      cleaned_path = path_clean(path);
      cleaned = cleaned_path;
    }
    for (std::string_view b : bases_) {
      if (b.empty()) continue;
      if (cleaned == b) return;
      if (b == ".") break;
      if (cleaned.size() > b.size() && cleaned.starts_with(b) &&
          (cleaned[b.size()] == path_separator || b.back() == path_separator)) {
        out += cleaned.substr(b.size() + (b.back() == path_separator ? 0 : 1));
        return;
      }
    }
    if (cleaned == ".") return;
    // A relative path outside the root becomes a full path, so that its key
    // never begins with ".." and its links resolve like any other.
    if (cleaned.front() != path_separator) {
      std::string absolute = path_absolute_key(cleaned);
      if (!absolute.empty()) {
        const std::string& b = c_.root_absolute;
        if (!b.empty() && absolute == b) return;
        if (!b.empty() && path_within(absolute, b)) {
          out += std::string_view(absolute).substr(b.size() + (b.back() == path_separator ? 0 : 1));
          return;
        }
        out += absolute;
        return;
      }
    }
    out += cleaned;
  }

 private:
  const Connections& c_;
  std::string_view bases_[2];
  std::string cleaned_[2];
};

// Moves the record at from[k] of both lists to k, one cycle of places at a
// time, each record once.
void places_permute(std::vector<Task_Links>& links, std::vector<Body_Mentions>& mentions, std::vector<size_t>& from) {
  for (size_t start = 0; start < from.size(); ++start) {
    if (from[start] == start) continue;
    Task_Links spare_links = std::move(links[start]);
    Body_Mentions spare_mentions = std::move(mentions[start]);
    size_t at = start;
    while (from[at] != start) {
      const size_t next = from[at];
      links[at] = std::move(links[next]);
      mentions[at] = std::move(mentions[next]);
      from[at] = at;
      at = next;
    }
    links[at] = std::move(spare_links);
    mentions[at] = std::move(spare_mentions);
    from[at] = at;
  }
}

}  // namespace

std::string connections_path_key(const Connections& connections, std::string_view path) {
  return Key_Roots(connections).key(path);
}

void connections_path_key_append(std::string& out, const Connections& connections, std::string_view path) {
  Key_Roots(connections).append_key(out, path);
}

void connections_destroy(Connections& connections) { connections = Connections{}; }

namespace {

// The folders mentions may name files in: the discovery roots when the
// build was given them, else the first root and every project folder.
std::vector<std::string> bounds_of(const Connections& c, const Snapshot& snapshot,
                                   std::span<const Discovery_Root> roots) {
  std::vector<std::string> bounds;
  if (!roots.empty()) {
    for (const Discovery_Root& root : roots) {
      std::string absolute = path_absolute_key(root.path);
      if (!absolute.empty()) bounds.push_back(std::move(absolute));
    }
  } else {
    if (!snapshot.root.empty()) bounds.push_back(key_location(c, {}));
    for (const Project& project : snapshot.projects) {
      std::string absolute = path_absolute_key(project.path);
      if (!absolute.empty()) bounds.push_back(std::move(absolute));
    }
  }
  return bounds;
}

// The path keys of a project and of each of its tasks, the tasks' side by
// side in one buffer: two allocations for a project, not one per task.
struct Project_Keys {
  std::string project;
  Text_Runs tasks;

  size_t task_count() const { return tasks.size(); }
  std::string_view task(size_t t) const { return tasks[t]; }
};

Project_Keys project_keys_of(const Connections& c, const Project& project) {
  Project_Keys keys;
  const Key_Roots roots(c);
  keys.project = roots.key(project.path);
  size_t bytes = 0;
  for (const Task& task : project.tasks) bytes += task.path.size();
  keys.tasks.reserve(bytes, project.tasks.size());
  for (const Task& task : project.tasks) {
    roots.append_key(keys.tasks.text, task.path);
    keys.tasks.close();
  }
  return keys;
}

// Archived tasks answer both to their new key and to the key they had
// before they moved, so links written earlier still find them.
// With `added`, each key set is noted there.
void archived_keys_add(Connections& c, const Snapshot& snapshot, size_t p, const std::string& project_key,
                       std::vector<std::string>* added = nullptr) {
  const Project& project = snapshot.projects[p];
  if (project.archived.empty()) return;
  std::string prefix = reference_join({project_key, snapshot.tasks_folder, "archive"});
  prefix += path_separator;
  for (size_t a = 0; a < project.archived.size(); ++a) {
    const Task& archived = project.archived[a];
    Task_Ref ref{int64_t(p), int64_t(a)};
    std::string key = connections_path_key(c, archived.path);
    std::string_view remainder =
        key.starts_with(prefix) ? std::string_view(key).substr(prefix.size()) : std::string_view(archived.name);
    std::string former = reference_join({project_key, snapshot.tasks_folder, remainder});
    if (added) added->push_back(key);
    c.archived_by_path[std::move(key)] = ref;
    if (c.by_path.contains(former)) continue;
    if (added) added->push_back(former);
    c.archived_by_path[std::move(former)] = ref;
  }
}

// The mentions of each body of the projects `read` marks (all when empty),
// parsed spread over threads: a body found under the same key in the graph
// `old` of `before`, byte for byte, has the mentions found then; each old
// entry serves one key only. `beside`, when given, is one more piece of
// work, handed out first; it must touch no mentions. Without `bodies_read`
// every body is left with no mentions and only `beside` runs.
void mentions_gather(Connections& c, const Snapshot& snapshot, const std::vector<Project_Keys>& keys,
                     const std::vector<uint8_t>& read, Connections& old, const Snapshot* before,
                     const std::function<void()>& beside = nullptr, bool bodies_read = true) {
  std::vector<std::pair<size_t, size_t>> bodies;
  for (size_t p = 0; p < snapshot.projects.size(); ++p) {
    if (!read.empty() && !read[p]) continue;
    c.mentions[p].assign(snapshot.projects[p].tasks.size(), {});
    if (!bodies_read) continue;
    for (size_t t = 0; t < snapshot.projects[p].tasks.size(); ++t)
      if (!task_body(snapshot.projects[p].tasks[t]).empty()) bodies.emplace_back(p, t);
  }
  auto mentions_before = [&](size_t p, size_t t, std::string_view body) -> Body_Mentions* {
    auto at = old.by_path.find(keys[p].task(t));
    if (at == old.by_path.end()) return nullptr;
    const size_t op = size_t(at->second.project), ot = size_t(at->second.task);
    if (op >= before->projects.size() || ot >= before->projects[op].tasks.size() || op >= old.mentions.size() ||
        ot >= old.mentions[op].size())
      return nullptr;
    return task_body(before->projects[op].tasks[ot]) == body ? &old.mentions[op][ot] : nullptr;
  };
  const size_t first = beside ? 1 : 0;
  spread(first + bodies.size(), 64, [&](size_t i) {
    if (i < first) return beside();
    const auto [p, t] = bodies[i - first];
    const std::string_view body = task_body(snapshot.projects[p].tasks[t]);
    Body_Mentions* kept = old.built ? mentions_before(p, t, body) : nullptr;
    c.mentions[p][t] = kept ? std::move(*kept) : body_mentions(body);
  });
}

// The blockers of every task of project `p` from its numbers; its entry of
// `tasks` holds them empty before.
void task_blockers(Connections& c, const Project& project, size_t p, size_t t, const Id_Index& ids) {
  const std::vector<int64_t>& numbers = project.tasks[t].fields.blocked_by;
  Task_Links& links = c.tasks[p][t];
  links.blocked_by.reserve(numbers.size());
  for (int64_t number : numbers) {
    if (const int64_t other = Id_Index::find(ids.open, number, int64_t(t)); other >= 0) {
      links.blocked_by.push_back({int64_t(p), other});
    } else if (const int64_t archived = Id_Index::find(ids.archived, number); archived >= 0) {
      links.archived_blocked_by.push_back({int64_t(p), archived});
    } else {
      links.missing.push_back(number);
    }
  }
}

void project_blockers(Connections& c, const Project& project, size_t p) {
  const Id_Index ids = index_ids(project);
  // A short loop, so the processor fetches the numbers of several tasks at
  // once rather than one between mentions.
  for (size_t t = 0; t < project.tasks.size(); ++t) task_blockers(c, project, p, t, ids);
}

// The links, documents and files of task `t` of project `p` from its
// mentions; they are empty before. `tasks_key` and `project_key` as for
// Mention_Resolver::enter_folder.
void task_mentions_resolve(Connections& c, size_t p, size_t t, std::string_view task_key,
                           const std::string& project_key, const std::string& tasks_key, Mention_Resolver& resolve) {
  Task_Links& links = c.tasks[p][t];
  const Task_Ref self{int64_t(p), int64_t(t)};
  const Body_Mentions& found = c.mentions[p][t];
  if (found.list.empty()) return;
  // The key of the task's folder is the folder part of its own key.
  const size_t slash = task_key.rfind(path_separator);
  const std::string_view folder_key = slash == std::string::npos ? std::string_view()
                                      : slash == 0                ? task_key.substr(0, 1)
                                                                  : task_key.substr(0, slash);
  resolve.enter_folder(folder_key, tasks_key, project_key);
  absl::flat_hash_set<Task_Ref, Task_Ref_Hash> seen_links, seen_archived;
  Text_Set<std::string> seen_documents, seen_files;
  for (const Body_Mentions::Mention& m : found.list) {
    const Target& target = resolve(std::string_view(found.text).substr(m.start, m.size), m.link);
    switch (target.kind) {
      case Target_Kind::None:
        break;
      case Target_Kind::Task:
        if (target.ref != self) add_once(links.links, seen_links, target.ref);
        break;
      case Target_Kind::Archived:
        add_once(links.archived_links, seen_archived, target.ref);
        break;
      case Target_Kind::File:
        if (target.document) add_once(links.documents, seen_documents, target.key);
        add_once(links.files, seen_files, target.key);
        break;
    }
  }
  std::sort(links.files.begin(), links.files.end());
}

// The links of every task of project `p` from its numbers and mentions;
// its entry of `tasks` holds one empty Task_Links per task.
void project_links_resolve(Connections& c, const Snapshot& snapshot, size_t p, const Project_Keys& keys,
                           Mention_Resolver& resolve) {
  const Project& project = snapshot.projects[p];
  const std::string tasks_key = reference_join({keys.project, snapshot.tasks_folder});
  project_blockers(c, project, p);
  c.asked[p].clear();
  resolve.asked_into(&c.asked[p]);
  for (size_t t = 0; t < project.tasks.size(); ++t)
    task_mentions_resolve(c, p, t, keys.task(t), keys.project, tasks_key, resolve);
  resolve.asked_into(nullptr);
}

// The dependents of each task of project `p`, in task order, from the
// blockers: a task is only ever blocked by tasks of its own project.
void project_unblocks(Connections& c, size_t p) {
  std::vector<Task_Links>& project = c.tasks[p];
  for (size_t t = 0; t < project.size(); ++t) {
    for (Task_Ref blocker : project[t].blocked_by) {
      project[size_t(blocker.task)].unblocks.push_back({int64_t(p), int64_t(t)});
    }
  }
}

// The pieces of a spread over `count` pieces holding `tasks` tasks in all
// that each thread takes at least: a thread is worth starting for a few
// hundred tasks, not for a few.
size_t pieces_per_thread(size_t count, size_t tasks) {
  constexpr size_t tasks_per_thread = 256;
  return tasks ? std::max<size_t>(1, count * tasks_per_thread / tasks) : count + 1;
}

// The links and dependents of the projects `read` marks (all when empty),
// spread over threads. Projects sharing a key resolve a mention alike and
// share one memo, so they go one after another to one thread, in project
// order, and each notes the keys it asked exactly as a single pass over all
// projects would.
void links_resolve(Connections& c, const Snapshot& snapshot, const std::vector<Project_Keys>& keys,
                   const std::vector<uint8_t>& read) {
  std::vector<std::vector<size_t>> groups;
  Text_Map<std::string_view, size_t> group_of;
  size_t tasks = 0;
  for (size_t p = 0; p < snapshot.projects.size(); ++p) {
    if (!read.empty() && !read[p]) continue;
    auto [at, fresh] = group_of.try_emplace(keys[p].project, groups.size());
    if (fresh) groups.emplace_back();
    groups[at->second].push_back(p);
    tasks += snapshot.projects[p].tasks.size();
  }
  Path_Kinds path_kinds;
  spread(groups.size(), pieces_per_thread(groups.size(), tasks), [&](size_t g) {
    Mention_Resolver resolve(c, path_kinds);
    for (size_t p : groups[g]) {
      project_links_resolve(c, snapshot, p, keys[p], resolve);
      project_unblocks(c, p);
    }
  });
}

// What follows from every task's links: the users of each file, the
// backlinks, and the dependents of the projects `read` does not mark (of
// none when empty): those of a project resolved were found with its links.
void links_reverse(Connections& c, const std::vector<uint8_t>& read) {
  if (!read.empty())
    for (size_t p = 0; p < c.tasks.size(); ++p)
      if (!read[p]) project_unblocks(c, p);
  Text_Map<std::string, File_Users> file_users;
  for (size_t p = 0; p < c.tasks.size(); ++p) {
    for (size_t t = 0; t < c.tasks[p].size(); ++t) {
      const Task_Ref self{int64_t(p), int64_t(t)};
      const Task_Links& links = c.tasks[p][t];
      for (const std::string& key : links.files) file_users[key].push_back(self);
      for (Task_Ref target : links.links) {
        c.tasks[size_t(target.project)][size_t(target.task)].backlinks.push_back(self);
      }
    }
  }
  c.files = std::move(file_users);
}

void graph_build(Connections& c, const Snapshot& snapshot, std::span<const Discovery_Root> roots,
                 const Snapshot* before, bool bodies_read) {
  // The graph before lends the mentions of unchanged bodies when it was
  // built from `before` and read them; else it is freed first, so that the
  // build takes its memory again rather than fresh pages.
  Connections old = std::move(c);
  if (!before || !old.built || !old.mentions_read || old.serial == 0 || old.serial != before->serial)
    old = Connections{};
  connections_destroy(c);
  c.mentions_read = bodies_read;
  c.built = true;
  c.serial = snapshot.serial;
  c.root = snapshot.root;
  c.root_absolute = snapshot.root.empty() ? std::string() : path_absolute_key(snapshot.root);

  const size_t project_count = snapshot.projects.size();
  c.by_path.reserve(128);
  c.archived_by_path.reserve(64);
  c.tasks.resize(project_count);
  size_t task_total = 0;
  for (const Project& project : snapshot.projects) task_total += project.tasks.size();
  c.by_path.reserve(task_total);
  c.bounds = bounds_of(c, snapshot, roots);

  std::vector<Project_Keys> keys(project_count);
  auto keys_of = [&](size_t p) { keys[p] = project_keys_of(c, snapshot.projects[p]); };
  // A body is looked up in the graph before by its key: then the keys come
  // first; so too when no body is parsed, as nothing else would run beside
  // them.
  const bool keys_first = old.built || !bodies_read;
  if (keys_first) spread(project_count, pieces_per_thread(project_count, task_total), keys_of);

  // Parsing the bodies is the bulk of the work and needs nothing but the
  // body: it runs spread over threads, and everything else that needs
  // nothing of the bodies runs beside it on one of them, in project order.
  // The links are resolved after both.
  c.mentions.resize(project_count);
  mentions_gather(c, snapshot, keys, {}, old, before, [&] {
    for (size_t p = 0; p < project_count; ++p) {
      if (!keys_first) keys_of(p);
      c.tasks[p].resize(snapshot.projects[p].tasks.size());
    }
    for (size_t p = 0; p < project_count; ++p)
      for (size_t t = 0; t < keys[p].task_count(); ++t) c.by_path[std::string(keys[p].task(t))] = {int64_t(p), int64_t(t)};
    for (size_t p = 0; p < project_count; ++p) archived_keys_add(c, snapshot, p, keys[p].project);
  }, bodies_read);
  c.asked.resize(project_count);
  links_resolve(c, snapshot, keys, {});
  links_reverse(c, {});
}

}  // namespace

void connections_build(Connections& c, const Snapshot& snapshot, std::span<const Discovery_Root> roots,
                       const Snapshot* before) {
  graph_build(c, snapshot, roots, before, true);
}

void connections_build_unread(Connections& c, const Snapshot& snapshot, std::span<const Discovery_Root> roots) {
  graph_build(c, snapshot, roots, nullptr, false);
}

void connections_update(Connections& c, const Snapshot& snapshot, std::span<const Discovery_Root> roots,
                        const Snapshot& before, std::span<const int64_t> taken) {
  auto whole = [&] { connections_build(c, snapshot, roots, &before); };
  const size_t count = snapshot.projects.size(), old_count = before.projects.size();
  if (!c.built || !c.mentions_read || c.serial == 0 || c.serial != before.serial || roots.empty() || taken.size() != count ||
      c.root != snapshot.root || snapshot.tasks_folder != before.tasks_folder || c.tasks.size() != old_count ||
      c.mentions.size() != old_count || c.asked.size() != old_count)
    return whole();
  // Where each project before went; -1 for one that was read again or is gone.
  std::vector<int64_t> moved_to(old_count, -1);
  std::vector<uint8_t> read(count, 0);
  for (size_t p = 0; p < count; ++p) {
    if (taken[p] < 0) {
      read[p] = 1;
      continue;
    }
    const size_t o = size_t(taken[p]);
    if (o >= old_count || moved_to[o] >= 0 || c.tasks[o].size() != snapshot.projects[p].tasks.size() ||
        c.mentions[o].size() != snapshot.projects[p].tasks.size())
      return whole();
    moved_to[o] = int64_t(p);
  }
  if (std::all_of(read.begin(), read.end(), [](uint8_t r) { return r != 0; })) return whole();
  auto taken_ref = [&](Task_Ref ref) { return ref.project >= 0 && size_t(ref.project) < old_count && moved_to[size_t(ref.project)] >= 0; };

  Connections n;
  n.built = true;
  n.mentions_read = true;
  n.serial = snapshot.serial;
  n.root = c.root;
  n.root_absolute = c.root_absolute;
  n.bounds = bounds_of(n, snapshot, roots);
  if (n.bounds != c.bounds) return whole();

  // A task read whose key a project taken over holds as well (two projects
  // sharing a folder) decides which answers to it: the whole build settles
  // that.
  std::vector<Project_Keys> keys(count);
  for (size_t p = 0; p < count; ++p) {
    if (!read[p]) continue;
    keys[p] = project_keys_of(n, snapshot.projects[p]);
    for (size_t t = 0; t < keys[p].task_count(); ++t) {
      const std::string_view key = keys[p].task(t);
      auto at = c.by_path.find(key);
      if (at != c.by_path.end() && taken_ref(at->second)) return whole();
      auto archived = c.archived_by_path.find(key);
      if (archived != c.archived_by_path.end() && taken_ref(archived->second)) return whole();
    }
  }

  n.tasks.resize(count);
  n.mentions.resize(count);
  n.asked.resize(count);
  mentions_gather(n, snapshot, keys, read, c, &before);
  for (size_t p = 0; p < count; ++p) {
    if (read[p]) {
      n.tasks[p].resize(snapshot.projects[p].tasks.size());
      continue;
    }
    const size_t o = size_t(taken[p]);
    n.tasks[p] = std::move(c.tasks[o]);
    n.mentions[p] = std::move(c.mentions[o]);
    n.asked[p] = std::move(c.asked[o]);
  }

  // The keys of the projects taken over stay and follow their project; the
  // keys that came or went, in either table, are those a mention may now
  // resolve otherwise.
  Text_Set<std::string> gone_tasks, gone_archived, changed;
  auto carry = [&](Path_Refs& from, Path_Refs& to, Text_Set<std::string>& gone) {
    to = std::move(from);
    for (auto it = to.begin(); it != to.end();) {
      if (taken_ref(it->second)) {
        it->second.project = moved_to[size_t(it->second.project)];
        ++it;
      } else {
        gone.insert(it->first);
        to.erase(it++);
      }
    }
  };
  carry(c.by_path, n.by_path, gone_tasks);
  carry(c.archived_by_path, n.archived_by_path, gone_archived);
  auto came = [&](const std::string& key, Text_Set<std::string>& gone) {
    if (!gone.erase(key)) changed.insert(key);
  };
  for (size_t p = 0; p < count; ++p) {
    if (!read[p]) continue;
    for (size_t t = 0; t < keys[p].task_count(); ++t) {
      std::string key(keys[p].task(t));
      came(key, gone_tasks);
      n.by_path[std::move(key)] = {int64_t(p), int64_t(t)};
    }
  }
  std::vector<std::string> archived_added;
  for (size_t p = 0; p < count; ++p)
    if (read[p]) archived_keys_add(n, snapshot, p, keys[p].project, &archived_added);
  for (const std::string& key : archived_added) came(key, gone_archived);
  changed.insert(gone_tasks.begin(), gone_tasks.end());
  changed.insert(gone_archived.begin(), gone_archived.end());

  // A project taken over keeps its links unless one of its mentions was
  // looked up under a key that came or went, or it links into a project
  // read again (whose tasks may stand elsewhere now).
  for (size_t p = 0; p < count; ++p) {
    if (read[p]) continue;
    bool again = false;
    if (!changed.empty())
      for (const std::string& key : n.asked[p])
        if (changed.count(key)) {
          again = true;
          break;
        }
    for (size_t t = 0; !again && t < n.tasks[p].size(); ++t) {
      const Task_Links& links = n.tasks[p][t];
      for (Task_Ref ref : links.links) again = again || !taken_ref(ref);
      for (Task_Ref ref : links.archived_links) again = again || !taken_ref(ref);
    }
    if (again) {
      read[p] = 1;
      keys[p] = project_keys_of(n, snapshot.projects[p]);
      n.tasks[p].assign(snapshot.projects[p].tasks.size(), {});
      continue;
    }
    auto follow = [&](std::vector<Task_Ref>& refs) {
      for (Task_Ref& ref : refs) ref.project = moved_to[size_t(ref.project)];
    };
    for (Task_Links& links : n.tasks[p]) {
      follow(links.blocked_by);
      follow(links.archived_blocked_by);
      follow(links.links);
      follow(links.archived_links);
      links.unblocks.clear();
      links.backlinks.clear();
    }
  }

  links_resolve(n, snapshot, keys, read);
  links_reverse(n, read);
  c = std::move(n);
}

bool connections_patch(Connections& c, const Snapshot& snapshot, std::span<const Discovery_Root> roots,
                       const Snapshot& before, std::span<const int64_t> taken, std::span<const Task_Origins> origins) {
  const size_t count = snapshot.projects.size();
  if (!c.built || !c.mentions_read || c.serial == 0 || c.serial != before.serial || roots.empty() ||
      taken.size() != count || origins.size() != count || before.projects.size() != count || c.root != snapshot.root ||
      snapshot.tasks_folder != before.tasks_folder || c.tasks.size() != count || c.mentions.size() != count ||
      c.asked.size() != count)
    return false;
  if (bounds_of(c, snapshot, roots) != c.bounds) return false;

  // Every project stands where it stood; each one read holds tasks taken
  // over from itself (`origins`), tasks read again from the files they
  // were read from, and tasks of files new to it, and has lost the rest.
  struct Patch {
    size_t p = 0;
    std::string project_key;
    std::vector<int64_t> old_of;  // by new place: the task's place before, -1 for a file new to it
    std::vector<int64_t> new_of;  // by place before: the task's new place, -1 for a file gone
    std::vector<uint8_t> read;    // by new place: read again rather than taken over
    std::vector<const std::string*> old_keys;  // by place before, into `by_path`
    std::vector<std::pair<std::string, size_t>> came;  // keys new to the project, with their task
    bool archive_same = true;
  };
  std::vector<Patch> patches;
  std::vector<int64_t> patch_of(count, -1);
  for (size_t q = 0; q < count; ++q) {
    if (taken[q] >= 0) {
      if (size_t(taken[q]) != q) return false;
      continue;
    }
    const Project& now = snapshot.projects[q];
    const Project& then = before.projects[q];
    const Task_Origins& from = origins[q];
    const size_t n = now.tasks.size(), old_n = then.tasks.size();
    if (now.path != then.path || from.tasks.size() != n || from.archived.size() != now.archived.size() ||
        c.tasks[q].size() != old_n || c.mentions[q].size() != old_n)
      return false;
    Patch patch;
    patch.p = q;
    patch.old_of.assign(n, -1);
    patch.new_of.assign(old_n, -1);
    patch.read.assign(n, 0);
    patch.old_keys.assign(old_n, nullptr);
    for (size_t t = 0; t < n; ++t) {
      const Task_Ref ref = from.tasks[t];
      if (ref.project < 0) {
        patch.read[t] = 1;
        continue;
      }
      if (ref.project != int64_t(q) || ref.task < 0 || size_t(ref.task) >= old_n || patch.new_of[size_t(ref.task)] >= 0)
        return false;
      patch.new_of[size_t(ref.task)] = int64_t(t);
      patch.old_of[t] = ref.task;
    }
    patch.archive_same = now.archived.size() == then.archived.size();
    for (size_t a = 0; patch.archive_same && a < from.archived.size(); ++a)
      patch.archive_same = from.archived[a] == Task_Ref{int64_t(q), int64_t(a)};
    patch_of[q] = int64_t(patches.size());
    patches.push_back(std::move(patch));
  }
  if (patches.empty()) return false;

  // The keys the patched projects' tasks had, by their places before: each
  // place holds exactly one.
  {
    std::vector<size_t> found(patches.size(), 0);
    for (const auto& [key, ref] : c.by_path) {
      if (ref.project < 0 || size_t(ref.project) >= count || patch_of[size_t(ref.project)] < 0) continue;
      Patch& patch = patches[size_t(patch_of[size_t(ref.project)])];
      if (ref.task < 0 || size_t(ref.task) >= patch.old_keys.size() || patch.old_keys[size_t(ref.task)]) return false;
      patch.old_keys[size_t(ref.task)] = &key;
      ++found[size_t(patch_of[size_t(ref.project)])];
    }
    for (size_t k = 0; k < patches.size(); ++k)
      if (found[k] != patches[k].old_keys.size()) return false;
  }
  // A task read takes the place of the task of its key before, unless that
  // one was taken over; else its key is new.
  const Key_Roots key_roots(c);
  for (Patch& patch : patches) {
    const size_t q = patch.p;
    patch.project_key = key_roots.key(snapshot.projects[q].path);
    for (size_t t = 0; t < patch.read.size(); ++t) {
      if (!patch.read[t]) continue;
      std::string key = key_roots.key(snapshot.projects[q].tasks[t].path);
      if (auto at = c.by_path.find(key); at != c.by_path.end()) {
        const Task_Ref ref = at->second;
        if (ref.project != int64_t(q) || patch.new_of[size_t(ref.task)] >= 0) return false;
        patch.new_of[size_t(ref.task)] = int64_t(t);
        patch.old_of[t] = ref.task;
      } else {
        // A key some other project's archive answers to is settled by a
        // whole build.
        if (auto at = c.archived_by_path.find(key); at != c.archived_by_path.end() && at->second.project != int64_t(q))
          return false;
        patch.came.emplace_back(std::move(key), t);
      }
    }
  }
  // From here on the patch holds.

  // The keys that came or went are those a mention may now resolve
  // otherwise, and so are the archive's keys of a project whose archive
  // changed.
  Text_Set<std::string> changed;
  for (Patch& patch : patches) {
    for (size_t x = 0; x < patch.new_of.size(); ++x)
      if (patch.new_of[x] < 0) changed.insert(*patch.old_keys[x]);
    for (const auto& [key, t] : patch.came) changed.insert(key);
  }
  for (auto it = c.by_path.begin(); it != c.by_path.end();) {
    const Task_Ref ref = it->second;
    if (ref.project < 0 || patch_of[size_t(ref.project)] < 0) {
      ++it;
      continue;
    }
    const int64_t to = patches[size_t(patch_of[size_t(ref.project)])].new_of[size_t(ref.task)];
    if (to < 0) {
      c.by_path.erase(it++);
    } else {
      it->second.task = to;
      ++it;
    }
  }
  for (Patch& patch : patches) {
    for (auto& [key, t] : patch.came) c.by_path[std::move(key)] = {int64_t(patch.p), int64_t(t)};
    patch.came.clear();
    patch.old_keys.clear();  // pointed into the table just changed
  }
  for (Patch& patch : patches) {
    const size_t q = patch.p;
    if (patch.archive_same && changed.empty()) continue;
    // The archive's keys are set again; an old key given up by a task now
    // answers to the archive again, and one a task took over no longer.
    Text_Map<std::string, Task_Ref> old_archived;
    for (auto it = c.archived_by_path.begin(); it != c.archived_by_path.end();) {
      if (it->second.project == int64_t(q)) {
        old_archived.emplace(it->first, it->second);
        c.archived_by_path.erase(it++);
      } else {
        ++it;
      }
    }
    std::vector<std::string> added;
    archived_keys_add(c, snapshot, q, patch.project_key, &added);
    for (const std::string& key : added) {
      auto at = old_archived.find(key);
      if (at == old_archived.end() || !patch.archive_same || at->second != c.archived_by_path.find(key)->second)
        changed.insert(key);
      if (at != old_archived.end()) old_archived.erase(at);
    }
    for (const auto& [key, ref] : old_archived) changed.insert(key);
  }

  // Resolved again whole: a project that asked a key that changed, or that
  // links to a task gone or into an archive that changed.
  std::vector<uint8_t> again(count, 0);
  if (!changed.empty())
    for (size_t p = 0; p < count; ++p)
      for (const std::string& key : c.asked[p])
        if (changed.contains(key)) {
          again[p] = 1;
          break;
        }
  for (size_t p = 0; p < count; ++p) {
    const Patch* own = patch_of[p] >= 0 ? &patches[size_t(patch_of[p])] : nullptr;
    for (size_t t = 0; !again[p] && t < c.tasks[p].size(); ++t) {
      // A task of a project patched that is gone or read again is resolved
      // anew anyway.
      if (own && (own->new_of[t] < 0 || own->read[size_t(own->new_of[t])])) continue;
      const Task_Links& links = c.tasks[p][t];
      for (Task_Ref ref : links.links)
        if (patch_of[size_t(ref.project)] >= 0 &&
            patches[size_t(patch_of[size_t(ref.project)])].new_of[size_t(ref.task)] < 0)
          again[p] = 1;
      for (Task_Ref ref : links.archived_links)
        if (patch_of[size_t(ref.project)] >= 0 && !patches[size_t(patch_of[size_t(ref.project)])].archive_same)
          again[p] = 1;
    }
  }

  // The users of each file lose the tasks about to be resolved again, and
  // the others follow their tasks to their new places.
  auto user_kept = [&](Task_Ref& ref) {
    if (again[size_t(ref.project)]) return false;
    if (patch_of[size_t(ref.project)] < 0) return true;
    const Patch& patch = patches[size_t(patch_of[size_t(ref.project)])];
    const int64_t to = patch.new_of[size_t(ref.task)];
    if (to < 0 || patch.read[size_t(to)]) return false;
    ref.task = to;
    return true;
  };
  for (auto& [key, users] : c.files)
    users.erase(std::remove_if(users.begin(), users.end(), [&](Task_Ref& ref) { return !user_kept(ref); }), users.end());

  // The tasks take their new places; a task taken over keeps its links and
  // mentions, a task read keeps the mentions of a body read unchanged.
  std::vector<std::pair<size_t, size_t>> bodies;  // to parse: {project, task}
  for (const Patch& patch : patches) {
    const size_t q = patch.p, n = patch.old_of.size();
    const Project& now = snapshot.projects[q];
    auto body_same = [&](size_t t, int64_t x) {
      const std::string_view body = task_body(now.tasks[t]);
      if (x >= 0 && body == task_body(before.projects[q].tasks[size_t(x)])) return true;
      if (!body.empty()) bodies.emplace_back(q, t);
      return false;
    };
    // The same files in another order: the records change places where
    // they lie, rather than into lists made anew.
    if (n == patch.new_of.size() && std::find(patch.old_of.begin(), patch.old_of.end(), -1) == patch.old_of.end()) {
      std::vector<size_t> from(patch.old_of.begin(), patch.old_of.end());
      places_permute(c.tasks[q], c.mentions[q], from);
      for (size_t t = 0; t < n; ++t) {
        if (!patch.read[t]) continue;
        c.tasks[q][t] = {};
        if (!body_same(t, patch.old_of[t])) c.mentions[q][t] = {};
      }
      continue;
    }
    std::vector<Task_Links> links(n);
    std::vector<Body_Mentions> mentions(n);
    for (size_t t = 0; t < n; ++t) {
      const int64_t x = patch.old_of[t];
      if (!patch.read[t]) {
        links[t] = std::move(c.tasks[q][size_t(x)]);
        mentions[t] = std::move(c.mentions[q][size_t(x)]);
        continue;
      }
      if (body_same(t, x)) mentions[t] = std::move(c.mentions[q][size_t(x)]);
    }
    c.tasks[q] = std::move(links);
    c.mentions[q] = std::move(mentions);
  }
  spread(bodies.size(), 64, [&](size_t i) {
    const auto [q, t] = bodies[i];
    c.mentions[q][t] = body_mentions(task_body(snapshot.projects[q].tasks[t]));
  });

  // The blockers of a task taken over follow their tasks while the same
  // tasks carry the same numbers, each number one task's: then each number
  // names the task it named. The others' are found again below.
  std::vector<Id_Index> ids(patches.size());
  std::vector<std::vector<uint8_t>> blockers_again(patches.size());
  for (size_t k = 0; k < patches.size(); ++k) {
    const Patch& patch = patches[k];
    const size_t q = patch.p;
    if (again[q]) continue;
    const Project& now = snapshot.projects[q];
    ids[k] = index_ids(now);
    bool follow = patch.archive_same && patch.old_of.size() == patch.new_of.size();
    for (size_t t = 0; follow && t < patch.old_of.size(); ++t)
      follow = patch.old_of[t] >= 0 &&
               (!patch.read[t] || now.tasks[t].fields.id == before.projects[q].tasks[size_t(patch.old_of[t])].fields.id);
    blockers_again[k].assign(patch.old_of.size(), 1);
    if (!follow) continue;
    // By place: whether the task's number is no other open task's. The
    // index lists each number's tasks side by side.
    const std::vector<Id_Index::Entry>& open = ids[k].open;
    std::vector<uint8_t> unique(now.tasks.size(), 0);
    for (size_t e = 0; e < open.size(); ++e)
      if ((e == 0 || open[e - 1].first != open[e].first) && (e + 1 == open.size() || open[e + 1].first != open[e].first))
        unique[size_t(open[e].second)] = 1;
    for (size_t t = 0; t < patch.old_of.size(); ++t) {
      if (patch.read[t]) continue;
      Task_Links& links = c.tasks[q][t];
      bool held = true;
      for (Task_Ref& ref : links.blocked_by) held = held && unique[size_t(patch.new_of[size_t(ref.task)])];
      if (!held) continue;
      for (Task_Ref& ref : links.blocked_by) ref.task = patch.new_of[size_t(ref.task)];
      blockers_again[k][t] = 0;
    }
  }

  // Links into a project patched follow its tasks to their new places; what
  // follows from the blockers and the links is made again below.
  for (size_t p = 0; p < count; ++p) {
    for (size_t t = 0; t < c.tasks[p].size(); ++t) {
      Task_Links& links = c.tasks[p][t];
      if (again[p]) {
        links = {};
        continue;
      }
      for (Task_Ref& ref : links.links)
        if (patch_of[size_t(ref.project)] >= 0)
          ref.task = patches[size_t(patch_of[size_t(ref.project)])].new_of[size_t(ref.task)];
      links.backlinks.clear();
      if (patch_of[p] >= 0) {
        links.unblocks.clear();
        if (blockers_again[size_t(patch_of[p])][t]) {
          links.blocked_by.clear();
          links.archived_blocked_by.clear();
          links.missing.clear();
        }
      }
    }
  }
  std::vector<Project_Keys> keys(count);
  for (size_t p = 0; p < count; ++p)
    if (again[p]) keys[p] = project_keys_of(c, snapshot.projects[p]);
  links_resolve(c, snapshot, keys, again);
  Path_Kinds path_kinds;
  for (const Patch& patch : patches) {
    const size_t q = patch.p;
    if (again[q]) continue;
    const size_t k = size_t(patch_of[q]);
    for (size_t t = 0; t < blockers_again[k].size(); ++t)
      if (blockers_again[k][t]) task_blockers(c, snapshot.projects[q], q, t, ids[k]);
    project_unblocks(c, q);
    const std::string tasks_key = reference_join({patch.project_key, snapshot.tasks_folder});
    Mention_Resolver resolve(c, path_kinds);
    // The keys asked before stay: an update reads them only to see whether
    // a key that came or went concerns the project, and a key too many
    // costs no more than a resolve of the project again.
    std::vector<std::string>& asked = c.asked[q];
    const size_t asked_before = asked.size();
    resolve.asked_into(&asked);
    std::string task_key;
    for (size_t t = 0; t < patch.read.size(); ++t) {
      if (!patch.read[t]) continue;
      task_key = key_roots.key(snapshot.projects[q].tasks[t].path);
      task_mentions_resolve(c, q, t, task_key, patch.project_key, tasks_key, resolve);
    }
    resolve.asked_into(nullptr);
    if (asked.size() > asked_before && asked.size() > 2 * c.tasks[q].size() + 64) {
      std::sort(asked.begin(), asked.end());
      asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    }
  }

  for (size_t p = 0; p < c.tasks.size(); ++p)
    for (size_t t = 0; t < c.tasks[p].size(); ++t)
      for (Task_Ref target : c.tasks[p][t].links)
        c.tasks[size_t(target.project)][size_t(target.task)].backlinks.push_back({int64_t(p), int64_t(t)});

  // The tasks resolved again come back to the users of their files; each
  // file's users stand in the order of their projects and tasks, as a
  // build gathers them.
  auto users_add = [&](size_t p, size_t t) {
    for (const std::string& key : c.tasks[p][t].files) c.files[key].push_back({int64_t(p), int64_t(t)});
  };
  for (size_t p = 0; p < count; ++p) {
    if (again[p]) {
      for (size_t t = 0; t < c.tasks[p].size(); ++t) users_add(p, t);
    } else if (patch_of[p] >= 0) {
      const Patch& patch = patches[size_t(patch_of[p])];
      for (size_t t = 0; t < patch.read.size(); ++t)
        if (patch.read[t]) users_add(p, t);
    }
  }
  auto by_place = [](Task_Ref a, Task_Ref b) { return a.project != b.project ? a.project < b.project : a.task < b.task; };
  for (auto it = c.files.begin(); it != c.files.end();) {
    File_Users& users = it->second;
    if (users.empty()) {
      c.files.erase(it++);
      continue;
    }
    if (!std::is_sorted(users.begin(), users.end(), by_place)) std::sort(users.begin(), users.end(), by_place);
    ++it;
  }
  c.serial = snapshot.serial;
  return true;
}

std::vector<Named_Value> reference_named_values(std::string_view body) {
  std::vector<Named_Value> values;
  values.reserve(16);
  const markdown::Document document = markdown::parse(body);
  document_named_values(document, [&](std::string_view text, bool link) { values.push_back({std::string(text), link}); });
  return values;
}

const Task_Links* connections_links(const Connections& c, const Snapshot& s, Task_Ref ref) {
  if (!valid_ref(c, s, ref)) return nullptr;
  return &c.tasks[size_t(ref.project)][size_t(ref.task)];
}

bool task_can_start(const Connections& c, const Snapshot& s, Task_Ref ref) {
  if (!valid_ref(c, s, ref)) return false;
  // Most tasks are not ready: that is told from the change keys, before the
  // task's record or its links are read.
  const Project& project = s.projects[size_t(ref.project)];
  if (task_status_at(project, size_t(ref.task)) != "ready" || task_running_at(project, size_t(ref.task))) return false;
  const Task_Links* links = connections_links(c, s, ref);
  if (snapshot_task(s, ref)->is_goal) return false;
  if (!links->missing.empty()) return false;
  for (Task_Ref blocker : links->blocked_by) {
    const Task* other = snapshot_task(s, blocker);
    if (!other || task_is_open(*other)) return false;
  }
  return true;
}

Open_Dependent open_dependent(const Connections& c, const Snapshot& s, Task_Ref ref) {
  const Task_Links* links = connections_links(c, s, ref);
  if (!links) return {};
  for (Task_Ref other : links->unblocks) {
    const Task* task = snapshot_task(s, other);
    if (task && task_is_open(*task)) return {other, true, true};
  }
  for (Task_Ref other : links->backlinks) {
    const Task* task = snapshot_task(s, other);
    if (task && task_is_open(*task)) return {other, false, true};
  }
  return {};
}

namespace {

// Calls `take` with each open task the open task `ref` unblocks.
template <class Take>
void open_unblocked_each(const Connections& c, const Snapshot& s, Task_Ref ref, Take take) {
  const Task_Links* links = connections_links(c, s, ref);
  if (!links || !task_is_open(*snapshot_task(s, ref))) return;
  for (Task_Ref other : links->unblocks) {
    const Task* task = snapshot_task(s, other);
    if (task && task_is_open(*task)) take(other);
  }
}

}  // namespace

std::vector<Task_Ref> connections_unblocking(const Connections& c, const Snapshot& s,
                                             Task_Ref ref) {
  std::vector<Task_Ref> result;
  open_unblocked_each(c, s, ref, [&](Task_Ref other) { result.push_back(other); });
  return result;
}

// Counted without the list: the list view asks for every row of every pass.
int64_t open_unblocks_count(const Connections& c, const Snapshot& s, Task_Ref ref) {
  int64_t n = 0;
  open_unblocked_each(c, s, ref, [&](Task_Ref) { ++n; });
  return n;
}

std::vector<Shared_Task> connections_shared(const Connections& c, const Snapshot& s,
                                            Task_Ref ref) {
  std::vector<Shared_Task> result;
  const Task_Links* links = connections_links(c, s, ref);
  if (!links) return result;
  std::map<std::pair<int64_t, int64_t>, std::vector<std::string>> by_task;
  for (const std::string& key : links->files) {
    auto users = c.files.find(key);
    if (users == c.files.end()) continue;
    for (Task_Ref other : users->second) {
      if (other == ref) continue;
      const Task* task = snapshot_task(s, other);
      if (!task || !task_is_open(*task)) continue;
      by_task[{other.project, other.task}].push_back(key);
    }
  }
  result.reserve(by_task.size());
  for (auto& [where, files] : by_task) {
    result.push_back({{where.first, where.second}, std::move(files)});
  }
  return result;
}

}  // namespace varnel
