#pragma once
// Writing the queued task edits off the UI thread. A drop on the board can
// rewrite the order of thousands of cards, each a durable rewrite of its
// own; one after another on the UI thread they froze the window for
// seconds. A batch hands them to a few writer threads instead. Each file is
// still rewritten by task_write with every check against another program's
// change; what is batched is only what follows the swaps: the flush of the
// folder entries, once per folder after the last rewrite, and the removal
// of the versions replaced, once a writer has no file left. The edits of
// one file stay in queue order on one writer, so the file ends as the
// serial writes would have left it.
//
// While a batch is in flight the caller neither writes nor reloads those
// files: it waits until the batch is done, collects the reasons, and only
// then reloads or starts the next batch.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "varnel/store/task_write.h"

namespace varnel {

struct File_System;

// Called once a batch is done, on a writer thread.
using Edit_Wake = void (*)(void* user);

// A rewrite spends most of its time waiting for the disk to flush the new
// file, and flushes of many files overlap: on two cores sixteen writers
// finished 2,000 rewrites about ten times sooner than one, and more
// gained nothing.
inline constexpr size_t edit_writers_max = 16;

struct Edit_Writer {
  // ---- settings, read when a batch starts
  File_System* fs = nullptr;  // null: the real file system
  Edit_Wake wake = nullptr;
  void* wake_user = nullptr;

  // ---- the batch, set when it starts and left alone by the caller until
  // it is collected
  std::vector<Task_Edit> edits;
  std::string today;
  File_System* batch_fs = nullptr;
  Edit_Wake batch_wake = nullptr;
  void* batch_wake_user = nullptr;
  std::vector<std::vector<size_t>> files;  // the edits of each file, in queue order
  std::vector<std::string> reasons;        // one per edit, each written by one writer
  std::thread thread;  // the first writer, which starts the others
  bool started = false;  // started and not yet collected (the caller's own)

  // ---- shared
  std::mutex lock;
  std::condition_variable finished_signal;
  size_t next_file = 0;   // under `lock`
  bool finished = false;  // under `lock`

  Edit_Writer() = default;
  Edit_Writer(const Edit_Writer&) = delete;
  Edit_Writer& operator=(const Edit_Writer&) = delete;
  // Waits for a batch in flight.
  ~Edit_Writer();
};

// A write that failed: the file's path and the reason from task_write.
struct Edit_Failure {
  std::string path;
  std::string reason;
};

// Starts writing `edits`, `today` being "YYYY-MM-DD"; the writer must hold no
// batch (edit_writer_busy false). Where no thread can be made the edits are
// written before it returns.
void edit_writer_start(Edit_Writer& writer, std::vector<Task_Edit> edits, std::string today);
// True from the start of a batch until it is collected.
bool edit_writer_busy(const Edit_Writer& writer);
// Waits at most `most` (a negative time: as long as it takes) for the batch
// in flight; true when it is done. Without a batch, true at once.
bool edit_writer_wait(Edit_Writer& writer, std::chrono::milliseconds most);
// Waits for the batch and ends it: the failures in queue order. The writer
// is free for the next batch afterwards.
std::vector<Edit_Failure> edit_writer_collect(Edit_Writer& writer);

}  // namespace varnel
