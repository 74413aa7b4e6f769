#include "update/download.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <pthread.h>

#include <csignal>

namespace update {

namespace {

// libcurl and the some twenty libraries it needs are opened by the first
// download, not by the program's start, which would load and relocate them
// before main on every start for a check that may never run.
struct Curl_Api {
  bool ready = false;
  CURLcode (*global_init)(long flags) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL* curl, CURLoption option, ...) = nullptr;
  CURLcode (*easy_perform)(CURL* curl) = nullptr;
  CURLcode (*easy_getinfo)(CURL* curl, CURLINFO info, ...) = nullptr;
  void (*easy_cleanup)(CURL* curl) = nullptr;
};

template <typename F>
bool bind(void* library, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(library, name));
  return slot != nullptr;
}

Curl_Api curl_open() {
  Curl_Api api;
  // Never closed: libcurl keeps global state for the life of the process.
  void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!library) return api;
  bool bound = bind(library, "curl_global_init", api.global_init) && bind(library, "curl_easy_init", api.easy_init) &&
               bind(library, "curl_easy_setopt", api.easy_setopt) &&
               bind(library, "curl_easy_perform", api.easy_perform) &&
               bind(library, "curl_easy_getinfo", api.easy_getinfo) &&
               bind(library, "curl_easy_cleanup", api.easy_cleanup);
  api.ready = bound && api.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return api;
}

// Opened once, by whichever download comes first (they run on threads of
// their own; the initialisation of a local static is safe across them).
const Curl_Api& curl_api() {
  static const Curl_Api api = curl_open();
  return api;
}

// Turns libcurl's progress call into the caller's question.
int progress_thunk(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  const Get_Request& request = *static_cast<const Get_Request*>(user);
  return request.progress(request.progress_user, static_cast<int64_t>(dlnow), static_cast<int64_t>(dltotal)) ? 0 : 1;
}

// Sets the options in their fixed order; the first refusal fails the transfer.
bool set_options(CURL* curl, const Get_Request& request) {
  auto set = curl_api().easy_setopt;
  if (set(curl, CURLOPT_URL, request.url) != CURLE_OK) return false;
  if (set(curl, CURLOPT_USERAGENT, request.user_agent) != CURLE_OK) return false;
  if (set(curl, CURLOPT_PROTOCOLS_STR, "https") != CURLE_OK) return false;
  if (set(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https") != CURLE_OK) return false;
  if (set(curl, CURLOPT_FOLLOWLOCATION, 1L) != CURLE_OK) return false;
  if (set(curl, CURLOPT_MAXREDIRS, 3L) != CURLE_OK) return false;
  if (set(curl, CURLOPT_TIMEOUT_MS, request.timeout_ms) != CURLE_OK) return false;
  if (set(curl, CURLOPT_NOSIGNAL, 1L) != CURLE_OK) return false;
  if (set(curl, CURLOPT_WRITEFUNCTION, request.write) != CURLE_OK) return false;
  if (set(curl, CURLOPT_WRITEDATA, request.write_user) != CURLE_OK) return false;
  if (request.ca_bundle && set(curl, CURLOPT_CAINFO, request.ca_bundle) != CURLE_OK) return false;
  if (request.progress) {
    if (set(curl, CURLOPT_XFERINFOFUNCTION, progress_thunk) != CURLE_OK) return false;
    if (set(curl, CURLOPT_XFERINFODATA, &request) != CURLE_OK) return false;
    if (set(curl, CURLOPT_NOPROGRESS, 0L) != CURLE_OK) return false;
  }
  return true;
}

// Ends the handle on every path.
struct Curl_Handle {
  CURL* curl = curl_api().ready ? curl_api().easy_init() : nullptr;
  ~Curl_Handle() {
    if (curl) curl_api().easy_cleanup(curl);
  }
};

}  // namespace

bool network_init() {
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

bool https_get(const Get_Request& request) {
  Curl_Handle handle;
  if (!handle.curl) return false;
  if (!set_options(handle.curl, request)) return false;
  if (curl_api().easy_perform(handle.curl) != CURLE_OK) return false;
  long status = 0;
  if (curl_api().easy_getinfo(handle.curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return false;
  return status == 200;
}

bool worker_start(void* (*proc)(void*), void* arg) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool started = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0;
  pthread_t thread;
  if (started) started = pthread_create(&thread, &attr, proc, arg) == 0;
  pthread_attr_destroy(&attr);
  return started;
}

}  // namespace update
