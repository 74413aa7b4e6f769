#pragma once
// The update check: once per start of the window, a background GET of the
// versions document, read on the worker, compared with the running version
// on the UI thread. Every failure is silent and leaves no offer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "update/job.h"

namespace update {

inline constexpr size_t latest_capacity = 32;
inline constexpr size_t body_capacity = 65536;
inline constexpr long timeout_ms = 5000;

// Shared by the UI thread and one worker. `phase`, `latest` and `latest_len`
// only under `mutex`; the worker fills `body` alone while the phase is Running.
struct Job {
  Job();
  ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  std::mutex mutex;
  Job_Phase phase = Job_Phase::Running;
  std::array<char, latest_capacity> latest{};
  size_t latest_len = 0;
  std::string url;
  std::string user_agent;
  std::string ca_bundle;  // empty: the system's CA store
  std::string app_key;
  Wake_Proc wake = nullptr;
  void* wake_user = nullptr;
  std::array<char, body_capacity> body;
  size_t body_len = 0;
};

// The update part of the application state; only the UI thread touches it.
struct State {
  std::string current_version;
  std::string download_url;
  Job* job = nullptr;
  std::array<char, latest_capacity> latest{};
  size_t latest_len = 0;  // non-zero: a newer version is known

  std::string_view latest_text() const { return {latest.data(), latest_len}; }
};

// What the start needs of the application: the saved "don't check" setting,
// the built-in version and the wake procedure with its user data.
struct Start_Input {
  bool disabled = false;
  std::string_view version;
  Wake_Proc wake = nullptr;
  void* wake_user = nullptr;
};

// Starts the check unless it is disabled, already running or already found
// something. Without an update endpoint configured it does nothing.
void start(State& state, const Start_Input& input);

// MAJOR.MINOR.PATCH, each part 1 to 9 ASCII digits, nothing else.
struct Version {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;
  bool operator==(const Version&) const = default;
};
std::optional<Version> version_parse(std::string_view text);
// True when `found` is a later release than `running`.
bool version_newer(const Version& found, const Version& running);

// Reads the versions document: one JSON object and nothing after it but
// white space, whose member `app_key` is valid version text under 32 bytes.
std::optional<std::string> latest_parse(std::string_view body, std::string_view app_key);

// The worker's thread procedure; `job` is an update::Job.
void* job_run(void* job);

// The write callback of the transfer: takes the bytes only when all of them
// still fit into the 65,536-byte body.
size_t update_write(char* data, size_t size, size_t count, void* job);

void job_free(Job* job);

// Each frame: takes a finished job; true when a newer version was stored
// (the caller then asks for a rebuild).
bool poll(State& state);

// At exit: lets go of the job without waiting; a running one frees itself.
void release(State& state);

// Jobs allocated and not yet freed, by either side.
int jobs_alive();

}  // namespace update
