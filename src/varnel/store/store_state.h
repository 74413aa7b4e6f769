#pragma once
// The task store's part of the application's one record: the snapshot, the
// roots and tasks folder it came from, the queues a build pass fills, the
// status message and the last change signature. The shell's App_State
// (varnel/app.h) begins with it, so the store's procedures take either.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "varnel/store/connections.h"
#include "varnel/store/dates.h"
#include "varnel/store/edit_writer.h"
#include "varnel/store/task.h"
#include "varnel/store/task_write.h"
#include "varnel/store/watch.h"

namespace varnel {

struct Store_State {
  Snapshot snapshot;
  Connections connections;  // the relation graph of `snapshot`
  std::vector<Discovery_Root> discovery_roots;
  std::string tasks_folder;  // empty means "docs/tasks"
  int64_t selected_project = -1;
  std::vector<Task_Edit> edits;
  // The edits being written; those queued meanwhile wait in `edits`.
  Edit_Writer edit_writer;
  std::vector<std::string> archives;  // task paths queued for archiving
  bool rebuild = false;
  int64_t watch_signature = 0;
  // The serial of the snapshot the last reload discovered: only its tasks
  // are known to be what their files held, and may be kept by the next.
  uint64_t discovered_serial = 0;
  std::string status_message;
  Date_Format date_format = Date_Format::European;
  // Keeps the last signature behind file-system notifications.
  Watch_Cache watch;
};

// Replaces the status message; an empty text clears it.
void set_status(Store_State& state, std::string_view text);

// Frees what the record holds at exit.
void store_state_teardown(Store_State& state);

}  // namespace varnel
