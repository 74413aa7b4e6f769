/*
 * Resolves the update, skills and site base addresses from environment variables or built-in
 * defaults, rejects any that is not HTTPS, and builds request addresses and host names from them.
 */
#include "update/endpoints.h"

#include <cstdlib>

namespace update {

namespace {

std::string pick(const char* variable, const char* built_in) {
  const char* value = std::getenv(variable);
  // A set but empty variable falls back to the built-in value; a non-HTTPS override yields empty
  // rather than the built-in.
  std::string chosen = value && *value ? value : built_in;
  if (!url_is_https(chosen)) return {};
  while (chosen.size() > 8 && chosen.back() == '/') chosen.pop_back();
  return chosen;
}

}  // namespace

bool url_is_https(std::string_view url) { return url.starts_with("https://") && url.size() > 8; }

std::string endpoint_base(Endpoint which) {
  switch (which) {
    case Endpoint::Update: return pick("VARNEL_UPDATE_URL", VARNEL_UPDATE_URL_DEFAULT);
    case Endpoint::Skills: return pick("VARNEL_SKILLS_URL", VARNEL_SKILLS_URL_DEFAULT);
    case Endpoint::Site: return pick("VARNEL_SITE_URL", VARNEL_SITE_URL_DEFAULT);
  }
  return {};
}

std::string endpoint_url(Endpoint which, std::string_view path) {
  std::string base = endpoint_base(which);
  if (base.empty()) return {};
  return base + std::string(path);
}

std::string ca_bundle_override() {
  const char* value = std::getenv("VARNEL_CA_BUNDLE");
  return value ? value : "";
}

std::string url_host(std::string_view url) {
  size_t scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  size_t at = rest.rfind('@');  // user information is never part of the host
  if (at != std::string_view::npos) rest = rest.substr(at + 1);
  return std::string(rest);
}

}  // namespace update
