#pragma once
// The skills downloads (the index, then the pack) as background jobs: one
// HTTPS GET on a worker thread per job, the body handed back to the UI
// thread under the job's lock. A job the UI lets go of is freed by its
// worker, which stops the transfer at its next progress call.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "update/job.h"

namespace varnel {

struct Skills_State;

using Skills_Fetch_Phase = update::Job_Phase;

inline constexpr long skills_fetch_timeout_ms = 10000;

// Shared by the UI thread and one worker. `phase`, `ok`, `body` (once Done),
// `received` and `expected` only under `mutex`; while Running the worker
// alone appends to `body`.
struct Skills_Fetch_Job {
  Skills_Fetch_Job();
  ~Skills_Fetch_Job();
  Skills_Fetch_Job(const Skills_Fetch_Job&) = delete;
  Skills_Fetch_Job& operator=(const Skills_Fetch_Job&) = delete;

  std::mutex mutex;
  Skills_Fetch_Phase phase = Skills_Fetch_Phase::Running;
  bool ok = false;  // status 200 and a non-empty body
  std::string body;
  size_t max_body = 0;
  std::string url;
  std::string user_agent;
  std::string ca_bundle;  // empty: the system's CA store
  update::Wake_Proc wake = nullptr;
  void* wake_user = nullptr;
  int64_t received = 0;  // bytes so far
  int64_t expected = 0;  // bytes announced, 0 when unknown
};

// Starts a download of `url` into the state's `fetch`; false when one is
// already there or the thread does not start.
bool skills_fetch_start(Skills_State& state, std::string_view url, size_t max_body);

// The worker's thread procedure and its write callback, which refuses a
// body that would grow past `max_body`.
void* skills_fetch_run(void* job);
size_t skills_fetch_write(char* data, size_t size, size_t count, void* job);

// Takes a finished download: true with `ok` and the body moved out, the job
// freed and `fetch` cleared; false while it runs or when there is none.
bool skills_fetch_take(Skills_State& state, bool& ok, std::string& body);

// Lets go of the current download, if any: freed when done, else left to
// its worker. Clears `fetch`.
void skills_fetch_job_free(Skills_State& state);

struct Skills_Fetch_Progress {
  int64_t received = 0;
  int64_t expected = 0;
};
Skills_Fetch_Progress skills_fetch_progress(const Skills_State& state);

// Jobs allocated and not yet freed, by either side.
int skills_fetch_jobs_alive();

}  // namespace varnel
