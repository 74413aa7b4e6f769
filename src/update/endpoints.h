#pragma once
// The HTTPS base addresses the downloads reach: the update endpoint, the
// skills site and the web site. Each comes from the build (empty unless set)
// and can be overridden by an environment variable; a value that does not
// start with "https://" counts as unset, so nothing can lower the scheme.

#include <string>
#include <string_view>

namespace update {

enum class Endpoint { Update, Skills, Site };

// The base address without a trailing "/", or empty when none is set.
// Overrides: VARNEL_UPDATE_URL, VARNEL_SKILLS_URL, VARNEL_SITE_URL.
std::string endpoint_base(Endpoint which);

// The pages of the web site the program links to, as paths under the Site base.
inline constexpr std::string_view product_page_path = "/varnel/";
inline constexpr std::string_view changelog_page_path = "/varnel/changelog/";
inline constexpr std::string_view skills_repository_path = "/varnel-skills/";

// The base joined with an absolute path ("/versions.json"); empty when the
// base is empty.
std::string endpoint_url(Endpoint which, std::string_view path);

// The CA bundle file named by VARNEL_CA_BUNDLE, or empty for the system's.
std::string ca_bundle_override();

// True when the text is an address the downloads may use.
bool url_is_https(std::string_view url);

// The host of an address with its port when one is given: "127.0.0.1:8443"
// for "https://127.0.0.1:8443/a", "example.org" for "https://example.org".
std::string url_host(std::string_view url);

}  // namespace update
