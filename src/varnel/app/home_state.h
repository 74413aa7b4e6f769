#pragma once
// The upkeep of the home view's memory in the application state: the file
// times of the open running tasks, refilled by the reload.

#include "varnel/app/app.h"

namespace varnel {

// Refills the file times of the open running tasks; called after every reload.
void home_index_build(Home& home, const Snapshot& snapshot);
void home_destroy(Home& home);

}  // namespace varnel
