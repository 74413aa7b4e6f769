#pragma once
// Queued changes of a task header and the rewrite of one task file. The
// rewrite always starts from the file on disk, changes only what the edit
// asks for, keeps every other header key and the body byte for byte, and
// never puts its text over a file that changed after it was read.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "varnel/store/fs.h"

namespace varnel {

struct Store_State;

struct Task_Edit {
  std::string path;      // full path of the task file
  std::string status;    // empty keeps the status
  std::string hardness;  // empty keeps the hardness
  std::optional<int64_t> order;
  std::string reason;  // used only when the status changes to "canceled"
  bool clear_running = false;
};

// Appends a copy of the edit to the state's queue and asks for another pass.
void task_edit_queue(Store_State& state, const Task_Edit& edit);
void task_edit_destroy(Task_Edit& edit);
void task_edits_destroy(Store_State& state);

struct Edit_Text {
  bool ok = false;
  std::string text;    // the new file when ok
  std::string reason;  // why not otherwise
};

// The new text of a task file with the edit applied; `today` is "YYYY-MM-DD".
Edit_Text task_edit_text(const Task_Edit& edit, std::string_view today, std::string_view current);

// Rewrites the edit's file; returns the empty string on success, otherwise
// the reason for "Could not save %s: %s". The file is never re-created once
// another program deleted or moved it, never built from a version another
// program is still writing in place, and another program's version is never
// deleted: one that cannot be put back stays beside the file, named in the
// reason.
std::string task_write(const Task_Edit& edit, std::string_view today);
std::string task_write(const Task_Edit& edit, std::string_view today, File_System& fs);

// What a batch of rewrites leaves to its end rather than doing for each
// file: the flush of the folder entries it swapped, and the removal of the
// versions it replaced. Freeing an inode per file while making the next
// one costs more than freeing them all after: a file system may pass over
// every inode freed moments ago in its search for a new one (ext4 without
// a journal holds them back for seconds), so each new temporary file would
// search longer than the last. Meanwhile each replaced version stays under
// its file's temporary name, which the next rewrite of that file clears.
struct Rewrite_Batch {
  struct Replaced {
    std::string tmp;  // the temporary name it stays under
    dev_t dev = 0;
    ino_t ino = 0;
  };
  std::vector<Replaced> replaced;
};
// With a batch, the rewrite leaves its folder's flush to task_folder_sync
// and the version it replaced to rewrite_batch_clear; a later rewrite of the
// same file in the batch clears that file's first.
std::string task_write(const Task_Edit& edit, std::string_view today, File_System& fs, Rewrite_Batch* batch);
// Removes the replaced versions the batch holds, each only while its
// temporary name still holds it, and empties the batch.
void rewrite_batch_clear(File_System& fs, Rewrite_Batch& batch);
// Flushes the entries of the folder that holds `path`; a folder that cannot
// be opened is left as it is.
void task_folder_sync(File_System& fs, const std::string& path);

}  // namespace varnel
