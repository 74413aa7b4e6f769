/*
 * Runs one download per job on a worker thread. skills_fetch_start copies what the worker needs
 * from the state into a new job and starts skills_fetch_run. That thread fetches through
 * update::job_get, with skills_fetch_write collecting the body and still_wanted publishing
 * progress. The UI thread reads skills_fetch_progress, then collects the result with
 * skills_fetch_take or drops it with skills_fetch_job_free.
 */
#include "varnel/app/skills_fetch.h"

#include <atomic>

#include "update/download.h"
#include "update/endpoints.h"
#include "varnel/app/skills.h"
#include "varnel_version.h"

namespace varnel {

namespace {

// Counts jobs constructed and not yet destroyed; atomic because a worker may destroy its job while
// another thread reads the count.
std::atomic<int> alive{0};

// Publishes the progress and stops a transfer the UI no longer wants.
bool still_wanted(void* user, int64_t received, int64_t expected) {
  Skills_Fetch_Job* job = static_cast<Skills_Fetch_Job*>(user);
  {
    std::lock_guard lock(job->mutex);
    job->received = received;
    job->expected = expected;
  }
  return update::job_wanted(job);
}

}  // namespace

Skills_Fetch_Job::Skills_Fetch_Job() { alive++; }
Skills_Fetch_Job::~Skills_Fetch_Job() { alive--; }

int skills_fetch_jobs_alive() { return alive.load(); }

bool skills_fetch_start(Skills_State& state, std::string_view url, size_t max_body) {
  // One download at a time: any job already in state.fetch, running or done, makes this return
  // false.
  if (state.fetch) return false;
  Skills_Fetch_Job* job = new Skills_Fetch_Job;
  job->url = std::string(url);
  job->user_agent = std::string("Varnel/") + VARNEL_VERSION;
  job->ca_bundle = update::ca_bundle_override();
  job->max_body = max_body;
  job->wake = state.wake;
  job->wake_user = state.wake_user;
  // If the thread never starts, no worker owns the job, so it is deleted here and state.fetch
  // stays empty.
  if (!update::worker_start(skills_fetch_run, job)) {
    delete job;
    return false;
  }
  state.fetch = job;
  return true;
}

size_t skills_fetch_write(char* data, size_t size, size_t count, void* user) {
  Skills_Fetch_Job* job = static_cast<Skills_Fetch_Job*>(user);
  size_t n = size * count;
  // Returning 0 refuses the chunk: with max_body 100 and 90 bytes held, a 20-byte chunk is
  // refused.
  if (n > 0 && job->body.size() + n > job->max_body) return 0;
  job->body.append(data, n);
  return n;
}

void* skills_fetch_run(void* user) {
  Skills_Fetch_Job* job = static_cast<Skills_Fetch_Job*>(user);
  // An empty body counts as failure even when the transfer itself succeeds.
  bool ok = update::job_get(job, skills_fetch_timeout_ms, skills_fetch_write, still_wanted) && !job->body.empty();
  update::job_finish(job, [&](Skills_Fetch_Job& done) { done.ok = ok; });
  return nullptr;
}

bool skills_fetch_take(Skills_State& state, bool& ok, std::string& body) {
  return update::job_take(state.fetch, [&](Skills_Fetch_Job& job) {
    ok = job.ok;
    body = std::move(job.body);
    job.body.clear();
  });
}

void skills_fetch_job_free(Skills_State& state) { update::job_release(state.fetch); }

Skills_Fetch_Progress skills_fetch_progress(const Skills_State& state) {
  Skills_Fetch_Job* job = state.fetch;
  if (!job) return {};
  std::lock_guard lock(job->mutex);
  return {job->received, job->expected};
}

}  // namespace varnel
