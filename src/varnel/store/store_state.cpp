/*
 * Replaces the status message, and at exit collects the edit writer before freeing the edits,
 * archives, snapshot, connections, status and watch cache.
 */
#include "varnel/store/store_state.h"

namespace varnel {

void set_status(Store_State& state, std::string_view text) { state.status_message.assign(text); }

void store_state_teardown(Store_State& state) {
  edit_writer_collect(state.edit_writer);
  task_edits_destroy(state);
  state.archives.clear();
  destroy_snapshot(state.snapshot);
  connections_destroy(state.connections);
  state.status_message.clear();
  state.watch.reset();
}

}  // namespace varnel
