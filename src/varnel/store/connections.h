#pragma once
// The relation graph of one snapshot: per task its blockers, dependents,
// links, backlinks, documents and files; per path key the task it names.
// Built again after every discovery, whole or over the projects it read,
// or over the tasks it read where a project holds the files it held; every
// Task_Ref taken from it is valid only for the snapshot it was built from.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "varnel/store/discovery.h"
#include "varnel/store/links.h"
#include "varnel/store/task.h"
#include "varnel/store/text_keys.h"

// A Task_Ref taken from the graph's archived fields indexes the project's
// `archived` tasks; every other one indexes its `tasks`.

namespace varnel {

struct Task_Links {
  std::vector<Task_Ref> blocked_by;
  std::vector<int64_t> missing;
  std::vector<Task_Ref> archived_blocked_by;
  std::vector<Task_Ref> unblocks;
  std::vector<Task_Ref> links;
  std::vector<Task_Ref> backlinks;
  std::vector<Task_Ref> archived_links;
  std::vector<std::string> documents;
  std::vector<std::string> files;
};

// The mentions of one body, in body order, their texts side by side in one
// buffer.
struct Body_Mentions {
  struct Mention {
    uint32_t start = 0, size = 0;
    bool link = false;
  };
  std::string text;
  std::vector<Mention> list;
};

// Task references by path key; looked up by std::string_view as well.
using Path_Refs = Text_Map<std::string, Task_Ref>;

// The tasks whose bodies name one file, in the order of their projects and tasks.
using File_Users = absl::InlinedVector<Task_Ref, 1>;

struct Connections {
  bool built = false;
  uint64_t serial = 0;  // of the snapshot built from
  std::string root;
  std::string root_absolute;
  std::vector<std::vector<Task_Links>> tasks;
  Path_Refs by_path;
  Path_Refs archived_by_path;
  // Most files have one user: kept in place, a patch that moves every
  // task reads them one after another.
  Text_Map<std::string, File_Users> files;
  // The absolute, cleaned folders a mention may resolve into: the discovery
  // roots when the build was given them, else the first root and every
  // project folder.
  std::vector<std::string> bounds;
  // The mentions of each task's body, by project and task as `tasks`: what
  // the next build takes over for a body it finds unchanged.
  std::vector<std::vector<Body_Mentions>> mentions;
  // By project: the keys its mentions were looked up under. An update keeps
  // the links of a project taken over unchanged while none of them came or
  // went.
  std::vector<std::vector<std::string>> asked;
  // False for a graph built without reading the bodies: its `mentions`,
  // links, backlinks, documents and files are empty, not known.
  bool mentions_read = false;
};

struct Shared_Task {
  Task_Ref task;
  std::vector<std::string> files;
};

struct Open_Dependent {
  Task_Ref task;
  bool waits = false;
  bool found = false;
};

// Replaces the graph with that of the snapshot. `roots` are the discovery
// roots the snapshot came from; no mention resolves outside them. With
// `before`, the snapshot the graph was last built from and still whole, a
// task body the same as there is not parsed again.
void connections_build(Connections& connections, const Snapshot& snapshot,
                       std::span<const Discovery_Root> roots = {}, const Snapshot* before = nullptr);
// The graph as connections_build makes it, less what the bodies mention:
// blockers, dependents and path keys, without parsing a body. Its links,
// backlinks, documents and files stay empty and `mentions_read` false, so
// no later build takes mentions over from it and an update builds whole.
void connections_build_unread(Connections& connections, const Snapshot& snapshot,
                              std::span<const Discovery_Root> roots = {});
// The same after a discovery that took projects of `before` over whole:
// `taken` holds, for each project of the snapshot, its place in `before`
// when it was taken over (its tasks the same, in the same order), else -1.
// The graph must be that of `before`; the projects taken over may have been
// moved out of `before` since. Only the projects read, and those whose
// mentions a key that came or went could now resolve otherwise, are
// resolved again; a mention of a file outside the task folders keeps what
// the disk said when its project was last resolved. Anything else it cannot
// carry over (other roots, two projects sharing a task file) builds whole.
void connections_update(Connections& connections, const Snapshot& snapshot, std::span<const Discovery_Root> roots,
                        const Snapshot& before, std::span<const int64_t> taken);
// The same after a discovery that read some projects again, taking most of
// their tasks over (`origins`, as Discovery_Reuse fills them), and took
// every other project over whole in its place: only the tasks read are
// resolved again and the rest follow their tasks to their new places. Where
// a task file came or went (made, removed, renamed, archived), the projects
// whose mentions were looked up under a key that came or went are resolved
// again whole. A mention of a file outside the task folders keeps what the
// disk said when its task was last resolved. False, the graph as it was,
// where projects moved, or a key is shared with another project:
// connections_update is the way then. The projects before must not have
// given their tasks up in a way `origins` does not show: a task taken over
// may have been moved out, a task read may not.
bool connections_patch(Connections& connections, const Snapshot& snapshot, std::span<const Discovery_Root> roots,
                       const Snapshot& before, std::span<const int64_t> taken, std::span<const Task_Origins> origins);
void connections_destroy(Connections& connections);

// The path key of a path: cleaned, relative to the root when inside it,
// else the cleaned full path; empty for the root itself. Reads only `root`
// and `root_absolute`.
std::string connections_path_key(const Connections& connections, std::string_view path);
// The same appended to `out`: the key of a path already clean and inside
// the root, as a task's is, costs no allocation of its own.
void connections_path_key_append(std::string& out, const Connections& connections, std::string_view path);

// The mentions of a Markdown body: link and image destinations, code spans.
std::vector<Named_Value> reference_named_values(std::string_view body);

// The links of a task of a project's `tasks`; null when the graph is not
// built or the reference names no such task.
const Task_Links* connections_links(const Connections& connections, const Snapshot& snapshot,
                                    Task_Ref ref);

bool task_can_start(const Connections& connections, const Snapshot& snapshot, Task_Ref ref);
Open_Dependent open_dependent(const Connections& connections, const Snapshot& snapshot,
                              Task_Ref ref);
int64_t open_unblocks_count(const Connections& connections, const Snapshot& snapshot,
                            Task_Ref ref);
std::vector<Task_Ref> connections_unblocking(const Connections& connections,
                                             const Snapshot& snapshot, Task_Ref ref);
std::vector<Shared_Task> connections_shared(const Connections& connections,
                                            const Snapshot& snapshot, Task_Ref ref);

// The task of a project's `tasks` that the reference names; null when none.
const Task* snapshot_task(const Snapshot& snapshot, Task_Ref ref);

// True when the task's status is neither "done" nor "canceled".
inline bool task_is_open(const Task& task) { return !status_closed(task.fields.status); }

}  // namespace varnel
