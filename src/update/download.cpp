#include "update/download.h"

#include <curl/curl.h>
#include <pthread.h>

#include <csignal>

namespace update {

namespace {

// Turns libcurl's progress call into the caller's question.
int progress_thunk(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  const Get_Request& request = *static_cast<const Get_Request*>(user);
  return request.progress(request.progress_user, static_cast<int64_t>(dlnow), static_cast<int64_t>(dltotal)) ? 0 : 1;
}

// Sets the options in their fixed order; the first refusal fails the transfer.
bool set_options(CURL* curl, const Get_Request& request) {
  if (curl_easy_setopt(curl, CURLOPT_URL, request.url) != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent) != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https") != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https") != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L) != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeout_ms) != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, request.write) != CURLE_OK) return false;
  if (curl_easy_setopt(curl, CURLOPT_WRITEDATA, request.write_user) != CURLE_OK) return false;
  if (request.ca_bundle && curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_bundle) != CURLE_OK) return false;
  if (request.progress) {
    if (curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress_thunk) != CURLE_OK) return false;
    if (curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &request) != CURLE_OK) return false;
    if (curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) != CURLE_OK) return false;
  }
  return true;
}

// Ends the handle on every path.
struct Curl_Handle {
  CURL* curl = curl_easy_init();
  ~Curl_Handle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

}  // namespace

bool network_init() {
  std::signal(SIGPIPE, SIG_IGN);
  return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

bool https_get(const Get_Request& request) {
  Curl_Handle handle;
  if (!handle.curl) return false;
  if (!set_options(handle.curl, request)) return false;
  if (curl_easy_perform(handle.curl) != CURLE_OK) return false;
  long status = 0;
  if (curl_easy_getinfo(handle.curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return false;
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
