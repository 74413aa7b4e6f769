/*
 * Runs the update check. start hands a new Job to a detached worker; job_run downloads the
 * versions document into the job's fixed body buffer and extracts the latest version; poll, on the
 * UI thread, takes the finished job and keeps that version only when it is newer than the running
 * one. The job's lock and phase, handled by the job.h helpers, decide which thread frees it, and
 * the alive counter tracks jobs not yet freed.
 */
#include "update/update.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <nlohmann/json.hpp>

#include "update/download.h"
#include "update/endpoints.h"

namespace update {

namespace {

constexpr const char* product_name = "Varnel";
constexpr const char* app_key = "varnel";

std::atomic<int> alive{0};

std::optional<uint32_t> version_part(std::string_view part) {
  // At most 9 digits, so the largest value, 999,999,999, fits in uint32_t without overflow.
  if (part.empty() || part.size() > 9) return std::nullopt;
  uint32_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

// Stops a transfer the UI thread no longer wants.
bool still_wanted(void* user, int64_t, int64_t) { return job_wanted(static_cast<Job*>(user)); }

}  // namespace

Job::Job() { alive++; }
Job::~Job() { alive--; }

std::optional<Version> version_parse(std::string_view text) {
  Version version;
  uint32_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; i++) {
    size_t dot = i < 2 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    auto part = version_part(text.substr(0, dot));
    if (!part) return std::nullopt;
    *parts[i] = *part;
    text.remove_prefix(i < 2 ? dot + 1 : dot);
  }
  return version;
}

bool version_newer(const Version& found, const Version& running) {
  if (found.major != running.major) return found.major > running.major;
  if (found.minor != running.minor) return found.minor > running.minor;
  return found.patch > running.patch;
}

std::optional<std::string> latest_parse(std::string_view body, std::string_view key) {
  nlohmann::json document = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  auto member = document.find(std::string(key));
  if (member == document.end() || !member->is_string()) return std::nullopt;
  const std::string& text = member->get_ref<const std::string&>();
  // Text of 32 bytes or more is rejected, so it always fits the fixed latest array.
  if (text.size() >= latest_capacity || !version_parse(text)) return std::nullopt;
  return text;
}

void start(State& state, const Start_Input& input) {
  // A live job or an already found version suppresses another check; a failed worker start leaves
  // job null, so a later call tries again.
  if (input.disabled || state.job || state.latest_len > 0) return;
  std::string url = endpoint_url(Endpoint::Update, "/versions.json");
  if (url.empty()) return;
  state.current_version = std::string(input.version);
  state.download_url = endpoint_url(Endpoint::Site, "/varnel/");

  Job* job = new Job;
  job->url = std::move(url);
  job->user_agent = std::string(product_name) + "/" + std::string(input.version);
  job->ca_bundle = ca_bundle_override();
  job->app_key = app_key;
  job->wake = input.wake;
  job->wake_user = input.wake_user;
  if (worker_start(job_run, job)) {
    state.job = job;
  } else {
    job_free(job);
  }
}

size_t update_write(char* data, size_t size, size_t count, void* user) {
  Job* job = static_cast<Job*>(user);
  size_t n = size * count;
  // Written as capacity minus length so the test cannot overflow; returning 0 makes the transfer
  // fail, and no offer is made.
  if (body_capacity - job->body_len < n) return 0;
  std::memcpy(job->body.data() + job->body_len, data, n);
  job->body_len += n;
  return n;
}

void* job_run(void* user) {
  Job* job = static_cast<Job*>(user);
  std::optional<std::string> found;
  // The body is parsed only after a complete 200 response; an abandoned job stops early when
  // still_wanted returns false.
  if (job_get(job, timeout_ms, update_write, still_wanted)) {
    found = latest_parse({job->body.data(), job->body_len}, job->app_key);
  }
  job_finish(job, [&](Job& done) {
    if (!found) return;
    done.latest_len = std::min(found->size(), latest_capacity);
    std::memcpy(done.latest.data(), found->data(), done.latest_len);
  });
  return nullptr;
}

void job_free(Job* job) {
  delete job;
}

bool poll(State& state) {
  bool newer = false;
  job_take(state.job, [&](Job& job) {
    // A found version that is not newer than the running one is dropped, and state.latest stays
    // empty.
    if (job.latest_len == 0) return;
    auto found = version_parse({job.latest.data(), job.latest_len});
    auto running = version_parse(state.current_version);
    if (found && running && version_newer(*found, *running)) {
      state.latest = job.latest;
      state.latest_len = job.latest_len;
      newer = true;
    }
  });
  return newer;
}

void release(State& state) { job_release(state.job); }

int jobs_alive() { return alive.load(); }

}  // namespace update
