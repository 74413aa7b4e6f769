// The HTTPS GET of the update job against the loopback server: sizes,
// redirects, schemes, status, certificates, stalls, and the user agent.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "https_server.h"
#include "update/download.h"
#include "update/endpoints.h"
#include "update/update.h"
#include "varnel_version.h"

namespace {

// A versions document padded with white space to exactly `size` bytes.
std::string document_of_size(size_t size) {
  // resize pads with spaces up to size, so the body stays valid JSON of exactly that length.
  std::string body = R"({"varnel":"1.0.2"})";
  body.resize(size, ' ');
  return body;
}

// Runs an update job on this thread and returns the version it found.
std::string run_update_job(const std::string& url, const std::string& ca) {
  // job_run works on this thread, so the job can be read and then freed right after it returns.
  auto* job = new update::Job;
  job->url = url;
  job->user_agent = std::string("Varnel/") + VARNEL_VERSION;
  job->ca_bundle = ca;
  job->app_key = "varnel";
  update::job_run(job);
  // Every case below, failing ones included, ends in the Done phase; a failure shows up only as an
  // empty latest version.
  EXPECT_EQ(job->phase, update::Job_Phase::Done);
  std::string found(job->latest.data(), job->latest_len);
  update::job_free(job);
  return found;
}

struct Download_Case {
  const char* name;
  std::string path;  // on the server, or a whole URL
  bool expect_found;
  bool wrong_ca = false;
};

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(update::network_init());
    server = &test_net::test_server();
    ASSERT_TRUE(server->ok());
  }
  test_net::Https_Server* server = nullptr;
};

TEST_F(DownloadTest, UpdateJobTable) {
  std::string base = server->base();
  // A body of exactly body_capacity must be accepted, and one byte more must be refused.
  server->route("/exact", test_net::reply(200, document_of_size(update::body_capacity)));
  server->route("/over", test_net::reply(200, document_of_size(update::body_capacity + 1)));
  server->route("/v", test_net::reply(200, R"({"varnel":"1.0.2"})"));
  server->route("/r1", test_net::redirect(base + "/v"));
  server->route("/r2", test_net::redirect(base + "/r1"));
  server->route("/r3", test_net::redirect(base + "/r2"));
  // /r4 needs four hops before reaching /v, one more than is followed.
  server->route("/r4", test_net::redirect(base + "/r3"));
  server->route("/to-plain", test_net::redirect(server->plain_base() + "/v"));
  // A 404 is refused even though its body is a valid versions document.
  server->route("/not-found", test_net::reply(404, R"({"varnel":"1.0.2"})"));
  const Download_Case cases[] = {
      {"a body of exactly 65,536 bytes", "/exact", true},
      {"one byte more", "/over", false},
      {"three redirects", "/r3", true},
      {"a fourth redirect", "/r4", false},
      {"a redirect to plain HTTP", "/to-plain", false},
      {"a plain HTTP address", server->plain_base() + "/v", false},
      {"a 404 with a body", "/not-found", false},
      {"a certificate of another CA", "/v", false, true},
  };
  for (const Download_Case& c : cases) {
    // Paths that start with "/" are joined to the HTTPS base, and anything else is used as a whole
    // URL.
    std::string url = c.path.starts_with("/") ? base + c.path : c.path;
    std::string found = run_update_job(url, c.wrong_ca ? server->wrong_ca_bundle() : server->ca_bundle());
    // Success is judged only by whether a version came back.
    EXPECT_EQ(!found.empty(), c.expect_found) << c.name;
    if (c.expect_found) {
      EXPECT_EQ(found, "1.0.2") << c.name;
    }
  }
}

TEST_F(DownloadTest, SendsTheUserAgentAndOnlyOverHttps) {
  server->route("/ua", test_net::reply(200, R"({"varnel":"1.0.2"})"));
  server->route("/ua-plain", test_net::redirect(server->plain_base() + "/ua"));
  server->clear_requests();
  run_update_job(server->base() + "/ua", server->ca_bundle());
  run_update_job(server->base() + "/ua-plain", server->ca_bundle());
  run_update_job(server->plain_base() + "/ua", server->ca_bundle());
  auto requests = server->requests();
  // Three jobs run, but only two requests are recorded, both on the TLS side: the redirect toward
  // plain HTTP and the plain address itself never produce a request there.
  ASSERT_EQ(requests.size(), 2u);  // neither the redirect nor the address reached plain HTTP
  for (const auto& request : requests) {
    EXPECT_TRUE(request.tls);
    EXPECT_EQ(request.user_agent, std::string("Varnel/") + VARNEL_VERSION);
  }
}

// Accepts and drops every byte, reporting the full size × count as taken.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

TEST_F(DownloadTest, StalledAndTricklingServersTimeOut) {
  // One route stalls before answering and the other keeps sending slowly, so a timeout counted
  // only between arriving bytes would not catch the second.
  server->route("/stall", test_net::delayed(20000, "x"));
  test_net::Response trickle = test_net::reply(200, std::string(200, 'x'));
  trickle.trickle_ms = 50;
  server->route("/trickle", trickle);
  for (const char* path : {"/stall", "/trickle"}) {
    std::string url = server->base() + path;
    update::Get_Request request;
    request.url = url.c_str();
    request.user_agent = "Varnel/test";
    request.ca_bundle = server->ca_bundle().c_str();
    // With a 700 ms limit, each failing GET must return well under 3 s.
    request.timeout_ms = 700;
    request.write = discard;
    auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(update::https_get(request)) << path;
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3)) << path;
  }
}

TEST(EndpointTest, OnlyHttpsAddressesAreUsed) {
  // An override that is not HTTPS is ignored and gives an empty base.
  setenv("VARNEL_SKILLS_URL", "http://example.org", 1);
  EXPECT_EQ(update::endpoint_base(update::Endpoint::Skills), "");
  // The trailing slash is dropped, and endpoint_url joins the base and the path with exactly one
  // slash.
  setenv("VARNEL_SKILLS_URL", "https://example.org:8443/", 1);
  EXPECT_EQ(update::endpoint_base(update::Endpoint::Skills), "https://example.org:8443");
  EXPECT_EQ(update::endpoint_url(update::Endpoint::Skills, "/a.json"), "https://example.org:8443/a.json");
  // The variable is set for the whole process, so it is removed before later tests read it.
  unsetenv("VARNEL_SKILLS_URL");
}

TEST(EndpointTest, HostKeepsThePort) {
  // url_host keeps the port but drops any user part, path and query.
  EXPECT_EQ(update::url_host("https://127.0.0.1:8443/varnel-skills/index.json"), "127.0.0.1:8443");
  EXPECT_EQ(update::url_host("https://example.org"), "example.org");
  EXPECT_EQ(update::url_host("https://user@example.org/x?y"), "example.org");
}

}  // namespace
