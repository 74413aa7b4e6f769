#pragma once
// The reload: rediscover everything from the roots, install the new snapshot
// whole, and keep the user's place (the project by name, the task by label
// through the project memory, the multi-selection by path).

#include <cstdint>
#include <string>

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

}  // namespace varnel
