#include "varnel/store/edit_writer.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <system_error>

#include "absl/container/flat_hash_map.h"
#include "varnel/store/fs.h"

namespace varnel {

namespace {

std::string_view folder_part(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Flushes each folder the batch wrote in once: every rewrite of the batch
// left its entry to this.
void folders_sync(Edit_Writer& w) {
  // One file of each folder names that folder.
  std::vector<const std::string*> named;
  for (const std::vector<size_t>& file : w.files) named.push_back(&w.edits[file.front()].path);
  const auto folder_less = [](const std::string* a, const std::string* b) { return folder_part(*a) < folder_part(*b); };
  const auto folder_same = [](const std::string* a, const std::string* b) { return folder_part(*a) == folder_part(*b); };
  std::sort(named.begin(), named.end(), folder_less);
  named.erase(std::unique(named.begin(), named.end(), folder_same), named.end());
  for (const std::string* path : named) task_folder_sync(*w.batch_fs, *path);
}

// The writers give way to the UI thread, whose frames have a deadline: a
// lower share of the processor, though never none, so that a busy machine
// still gets the user's edits written. Not much lower: beside a build the
// writers' share decides how soon a drop is on disk.
void writer_yields() { setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 5); }

// Takes the files in turn until none is left, then removes the versions
// they replaced. The writers run out of files within a rewrite of each
// other, so all but the last few rewrites of the batch are done before the
// first version is removed. Each removal waits for the disk as long as a
// flush where freed blocks are discarded at once: spread over the writers
// they overlap.
void writer_run(Edit_Writer* w) {
  Rewrite_Batch batch;
  for (;;) {
    size_t file;
    {
      std::lock_guard<std::mutex> hold(w->lock);
      if (w->next_file == w->files.size()) break;
      file = w->next_file++;
    }
    for (size_t i : w->files[file]) w->reasons[i] = task_write(w->edits[i], w->today, *w->batch_fs, &batch);
  }
  rewrite_batch_clear(*w->batch_fs, batch);
}

// The batch's first writer: starts the others, which take its priority
// (so the UI thread only ever starts one thread), writes with them, and
// once every rewrite is in place flushes the folders and reports.
void batch_run(Edit_Writer* w, bool own_thread) {
  if (own_thread) writer_yields();
  std::vector<std::thread> others;
  const size_t count = std::min(w->files.size(), edit_writers_max);
  for (size_t k = 1; k < count; ++k) {
    try {
      others.emplace_back(writer_run, w);
    } catch (const std::system_error&) {
      break;  // fewer writers take longer
    }
  }
  writer_run(w);
  for (std::thread& t : others) t.join();
  folders_sync(*w);
  Edit_Wake wake = w->batch_wake;
  void* user = w->batch_wake_user;
  {
    std::lock_guard<std::mutex> hold(w->lock);
    w->finished = true;
  }
  w->finished_signal.notify_all();
  // Nothing of the writer is touched past this point: the caller may
  // collect the batch as soon as it sees it finished.
  if (wake) wake(user);
}

}  // namespace

Edit_Writer::~Edit_Writer() {
  if (started) edit_writer_collect(*this);
}

void edit_writer_start(Edit_Writer& w, std::vector<Task_Edit> edits, std::string today) {
  w.edits = std::move(edits);
  w.today = std::move(today);
  w.batch_fs = w.fs ? w.fs : &system_file_system();
  w.batch_wake = w.wake;
  w.batch_wake_user = w.wake_user;
  w.files.clear();
  // Two edits of one file go to one writer, in queue order: on two writers
  // they would race for the same temporary file.
  absl::flat_hash_map<std::string_view, size_t> file_of;
  for (size_t i = 0; i < w.edits.size(); ++i) {
    auto [at, added] = file_of.try_emplace(w.edits[i].path, w.files.size());
    if (added) w.files.emplace_back();
    w.files[at->second].push_back(i);
  }
  w.reasons.assign(w.edits.size(), std::string());
  w.next_file = 0;
  w.finished = false;
  w.started = true;
  try {
    w.thread = std::thread(batch_run, &w, true);
  } catch (const std::system_error&) {
    batch_run(&w, false);  // no thread to be had: written before returning
  }
}

bool edit_writer_busy(const Edit_Writer& w) { return w.started; }

bool edit_writer_wait(Edit_Writer& w, std::chrono::milliseconds most) {
  if (!w.started) return true;
  std::unique_lock<std::mutex> hold(w.lock);
  if (most.count() < 0) {
    w.finished_signal.wait(hold, [&] { return w.finished; });
    return true;
  }
  return w.finished_signal.wait_for(hold, most, [&] { return w.finished; });
}

std::vector<Edit_Failure> edit_writer_collect(Edit_Writer& w) {
  std::vector<Edit_Failure> failures;
  if (!w.started) return failures;
  edit_writer_wait(w, std::chrono::milliseconds(-1));
  if (w.thread.joinable()) w.thread.join();
  for (size_t i = 0; i < w.edits.size(); ++i)
    if (!w.reasons[i].empty()) failures.push_back({std::move(w.edits[i].path), std::move(w.reasons[i])});
  w.edits.clear();
  w.reasons.clear();
  w.files.clear();
  w.started = false;
  return failures;
}

}  // namespace varnel
