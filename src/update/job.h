#pragma once
// The hand-off every background download shares: a heap record guarded by
// its own lock, filled by one worker and taken by the UI thread, freed by
// exactly one of them. A record type used here has `mutex`, `phase`, `wake`
// and `wake_user`, and is freed with delete.

#include <cstdint>
#include <mutex>

#include "update/download.h"

namespace update {

// Posts the window's wake; the only thing a worker calls besides its job.
using Wake_Proc = void (*)(void* user);

enum class Job_Phase : uint8_t {
  Running = 0,    // the worker has not finished
  Done = 1,       // the result is stored; the worker will not touch the job again
  Abandoned = 2,  // the UI thread let go; the worker frees the job
};

// Worker, at the end: frees a job the UI let go of; otherwise stores the
// result with `store(job)`, marks it Done and wakes the UI, all under the lock.
template <typename Job, typename Store>
void job_finish(Job* job, Store store) {
  std::unique_lock lock(job->mutex);
  if (job->phase == Job_Phase::Abandoned) {
    lock.unlock();
    delete job;
    return;
  }
  store(*job);
  job->phase = Job_Phase::Done;
  if (job->wake) job->wake(job->wake_user);
}

// Worker, during the transfer: false once the UI let go, so it stops early.
template <typename Job>
bool job_wanted(Job* job) {
  std::lock_guard lock(job->mutex);
  return job->phase != Job_Phase::Abandoned;
}

// Worker: the job's GET, of its `url` with its `user_agent` and
// `ca_bundle` (empty: the system's), the body going to `write` and the
// progress to `progress`, both with the job.
template <typename Job>
bool job_get(Job* job, long timeout_ms, Write_Proc write, Progress_Proc progress) {
  Get_Request request;
  request.url = job->url.c_str();
  request.user_agent = job->user_agent.c_str();
  request.ca_bundle = job->ca_bundle.empty() ? nullptr : job->ca_bundle.c_str();
  request.timeout_ms = timeout_ms;
  request.write = write;
  request.write_user = job;
  request.progress = progress;
  request.progress_user = job;
  return https_get(request);
}

// UI thread, each frame: when the job is Done, copies the result out with
// `take(job)` under the lock, frees the job and clears `slot`; false while
// it runs or when there is none.
template <typename Job, typename Take>
bool job_take(Job*& slot, Take take) {
  Job* job = slot;
  if (!job) return false;
  {
    std::lock_guard lock(job->mutex);
    if (job->phase != Job_Phase::Done) return false;
    take(*job);
  }
  delete job;
  slot = nullptr;
  return true;
}

// UI thread: lets go of the job in `slot` without waiting: a Done job is
// freed now, a running one is marked Abandoned for its worker to free.
template <typename Job>
void job_release(Job*& slot) {
  Job* job = slot;
  if (!job) return;
  slot = nullptr;
  std::unique_lock lock(job->mutex);
  if (job->phase == Job_Phase::Done) {
    lock.unlock();
    delete job;
    return;
  }
  job->phase = Job_Phase::Abandoned;
}

}  // namespace update
