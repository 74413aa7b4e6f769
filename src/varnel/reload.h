#pragma once
// The reload: rediscover everything from the roots, install the new snapshot
// whole, and keep the user's place (the project by name, the task by label
// through the project memory, the multi-selection by path).

#include <cstdint>
#include <string>
#include <string_view>

namespace varnel {

struct App_State;
struct Snapshot;

void snapshot_apply(App_State& state);
// The same with a snapshot made otherwise (with a serial of its own):
// installs it in place of the current one and keeps the user's place.
void snapshot_install(App_State& state, Snapshot next);
// A reload the program starts itself: the change signature is taken before
// the discovery walk, so a write that lands during the walk still differs
// from it and is picked up by the next frame.
void own_reload(App_State& state);

// The frame's change detection: reloads when the change signature of the
// task folders differs from the last one, taking the new one before the walk
// as above. True when it reloaded.
bool reload_if_changed(App_State& state);

inline constexpr int64_t reference_max_bytes = 1 << 20;
// Reads a file for the reference pane: a regular file of at most 1 MiB
// whose real path lies inside the real `root`. Returns 0 or an errno (EFBIG
// when larger, EISDIR or EINVAL when not a regular file, EACCES outside the
// root).
int reference_read(const std::string& path, std::string_view root, std::string& out);

}  // namespace varnel
