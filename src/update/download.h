#pragma once
// The one HTTPS GET both background downloads make, and the thread they make
// it on. Only "https" is allowed, for the first request and for every
// redirect; certificate and host checks are libcurl's defaults and nothing
// here can turn them off.

#include <cstddef>
#include <cstdint>

namespace update {

// Called once on the main thread before any download starts: ignores
// SIGPIPE (the transfers run with CURLOPT_NOSIGNAL, so libcurl no longer
// guards against it). libcurl itself is loaded and initialised by the first
// download; a download fails when it cannot be.
bool network_init();

// libcurl's write-callback signature: returns the bytes taken; fewer ends
// the transfer with an error.
using Write_Proc = size_t (*)(char* data, size_t size, size_t count, void* user);

// Asked during the transfer with the bytes received so far and the bytes the
// response announced (0 when unknown); returning false stops the transfer.
using Progress_Proc = bool (*)(void* user, int64_t received, int64_t expected);

struct Get_Request {
  const char* url = nullptr;
  const char* user_agent = nullptr;
  const char* ca_bundle = nullptr;  // null: the system's CA store
  long timeout_ms = 0;              // the whole transfer
  Write_Proc write = nullptr;
  void* write_user = nullptr;
  Progress_Proc progress = nullptr;
  void* progress_user = nullptr;
};

// Performs the GET; true only when the transfer completed and the final
// response (after at most 3 redirects) had status 200.
bool https_get(const Get_Request& request);

// Runs `proc(arg)` on a new detached thread; false when it cannot start.
bool worker_start(void* (*proc)(void*), void* arg);

}  // namespace update
