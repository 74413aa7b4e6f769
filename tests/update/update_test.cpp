// The versions document, version text and comparison, and the check's start
// and poll against the loopback server.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "https_server.h"
#include "update/download.h"
#include "update/update.h"
#include "varnel_version.h"

namespace {

using update::latest_parse;
using update::version_parse;

// One body for latest_parse: the version text it must yield, or null when the body must be
// refused.
struct Parse_Case {
  const char* name;
  std::string body;
  const char* expect;  // null: refused
};

// Accepted text is exactly three dot-separated parts of one to nine digits each. The longest is
// 9+1+9+1+9 = 29 bytes; a ten-digit part is refused.
TEST(UpdateTest, LatestParse) {
  const Parse_Case cases[] = {
      {"plain", R"({"varnel":"1.0.2"})", "1.0.2"},
      {"other members ignored", R"({"other":"x","varnel":"2.0.0","n":[1]})", "2.0.0"},
      {"white space after", "{\"varnel\":\"1.0.2\"}\n \t\r\n", "1.0.2"},
      {"nine digits", R"({"varnel":"123456789.0.0"})", "123456789.0.0"},
      {"ten digits", R"({"varnel":"1234567890.0.0"})", nullptr},
      {"leading letter", R"({"varnel":"v1.0.2"})", nullptr},
      {"two parts", R"({"varnel":"1.0"})", nullptr},
      {"four parts", R"({"varnel":"1.0.2.3"})", nullptr},
      {"suffix", R"({"varnel":"1.0.2-beta"})", nullptr},
      {"trailing space", R"({"varnel":"1.0.2 "})", nullptr},
      {"empty part", R"({"varnel":"1..2"})", nullptr},
      {"a second value", R"({"varnel":"1.0.2"} {})", nullptr},
      {"array at the top", R"([{"varnel":"1.0.2"}])", nullptr},
      {"missing member", R"({"other":"1.0.2"})", nullptr},
      {"member not a string", R"({"varnel":102})", nullptr},
      {"null member", R"({"varnel":null})", nullptr},
      {"not JSON", "varnel=1.0.2", nullptr},
      {"empty", "", nullptr},
      {"29 bytes, the longest valid text", R"({"varnel":"123456789.123456789.123456789"})",
       "123456789.123456789.123456789"},
      {"32 bytes", R"({"varnel":"1234567890123456789.1234567890.1"})", nullptr},
  };
  for (const Parse_Case& c : cases) {
    auto found = latest_parse(c.body, "varnel");
    if (c.expect) {
      ASSERT_TRUE(found.has_value()) << c.name;
      EXPECT_EQ(*found, c.expect) << c.name;
    } else {
      // value_or prints whatever was wrongly accepted.
      EXPECT_FALSE(found.has_value()) << c.name << ": " << found.value_or("");
    }
  }
}

struct Newer_Case {
  const char* running;
  const char* found;
  bool newer;
};

// Parts compare as numbers, not as text: "1.10.0" is newer than "1.9.0" even though '1' sorts
// before '9' as a character.
TEST(UpdateTest, NewerComparesPartsAsNumbers) {
  const Newer_Case cases[] = {
      {"1.0.1", "1.0.2", true},  {"1.0.1", "1.0.1", false}, {"1.0.1", "0.9.9", false},
      {"1.9.0", "1.10.0", true}, {"1.10.0", "1.9.0", false}, {"1.0.9", "1.1.0", true},
      {"2.0.0", "1.99.99", false}, {"0.1.0", "1.0.0", true},
  };
  for (const Newer_Case& c : cases) {
    auto running = version_parse(c.running);
    auto found = version_parse(c.found);
    ASSERT_TRUE(running && found);
    // version_newer takes the found version first and the running one second.
    EXPECT_EQ(update::version_newer(*found, *running), c.newer) << c.running << " -> " << c.found;
  }
}

// A finished job handed to the poll, with the running version injected.
bool poll_with(const char* running, const char* latest, update::State& state) {
  // The job is already Done, so poll takes it off the state (state.job is null afterwards) and the
  // test never deletes it.
  auto* job = new update::Job;
  job->phase = update::Job_Phase::Done;
  std::string text = latest;
  // latest is a fixed array filled with the text and its length.
  job->latest_len = text.size();
  std::copy(text.begin(), text.end(), job->latest.begin());
  state.current_version = running;
  state.job = job;
  return update::poll(state);
}

// An equal version, or a running version that does not parse, stores nothing; only a newer one is
// stored.
TEST(UpdateTest, PollStoresOnlyANewerVersion) {
  update::State state;
  EXPECT_FALSE(poll_with("1.0.1", "1.0.1", state));
  EXPECT_EQ(state.job, nullptr);
  EXPECT_EQ(state.latest_len, 0u);
  EXPECT_FALSE(poll_with("not a version", "9.9.9", state));
  EXPECT_EQ(state.latest_len, 0u);
  EXPECT_TRUE(poll_with("1.0.1", "1.0.2", state));
  EXPECT_EQ(state.latest_text(), "1.0.2");
}

// A job left in its default phase is not finished, so poll returns false and leaves it attached.
TEST(UpdateTest, PollLeavesARunningJob) {
  update::State state;
  auto* job = new update::Job;
  state.job = job;
  EXPECT_FALSE(update::poll(state));
  EXPECT_EQ(state.job, job);
  update::release(state);  // not running anywhere: Abandoned, so free it here
  delete job;
}

// Counts wake calls; atomic because the worker thread makes them.
std::atomic<int> wakes{0};
void count_wake(void*) { wakes++; }

// Checks every 10 ms, at most 300 times (about 3 s); it returns quietly on timeout, so callers
// check the count afterwards.
void wait_for_jobs(int alive) {
  for (int i = 0; i < 300 && update::jobs_alive() != alive; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  // Points the check at the loopback server with a far-newer version and waits for earlier tests'
  // workers to end, so their requests and wakes are not counted.
  void SetUp() override {
    ASSERT_TRUE(update::network_init());
    server = &test_net::test_server();
    ASSERT_TRUE(server->ok());
    setenv("VARNEL_UPDATE_URL", server->base().c_str(), 1);
    setenv("VARNEL_SITE_URL", "https://site.invalid", 1);
    server->route("/versions.json", test_net::reply(200, R"({"varnel":"99.0.0"})"));
    server->clear_requests();
    wait_for_jobs(0);
    wakes = 0;
  }
  test_net::Https_Server* server = nullptr;
};

TEST_F(UpdateCheckTest, DisabledMakesNoRequest) {
  update::State state;
  update::start(state, {true, VARNEL_VERSION, count_wake, nullptr});
  EXPECT_EQ(state.job, nullptr);
  // Gives any stray worker time to reach the server before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(server->requests().empty());
  EXPECT_EQ(wakes.load(), 0);
}

TEST_F(UpdateCheckTest, NoEndpointDoesNothing) {
  setenv("VARNEL_UPDATE_URL", "http://127.0.0.1:1", 1);  // not https: ignored
  update::State state;
  update::start(state, {false, VARNEL_VERSION, count_wake, nullptr});
  EXPECT_EQ(state.job, nullptr);
  EXPECT_EQ(update::jobs_alive(), 0);
}

TEST_F(UpdateCheckTest, FindsANewerVersionAndWakesOnce) {
  update::State state;
  update::start(state, {false, VARNEL_VERSION, count_wake, nullptr});
  ASSERT_NE(state.job, nullptr);
  EXPECT_EQ(state.current_version, VARNEL_VERSION);
  // Built from VARNEL_SITE_URL with "/varnel/" appended.
  EXPECT_EQ(state.download_url, "https://site.invalid/varnel/");
  bool newer = false;
  // Polls every 10 ms, at most 500 times, until poll clears the job.
  for (int i = 0; i < 500 && state.job; i++) {
    newer = update::poll(state);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(newer);
  EXPECT_EQ(state.latest_text(), "99.0.0");
  EXPECT_EQ(wakes.load(), 1);
  auto requests = server->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/versions.json");
  EXPECT_EQ(requests[0].user_agent, std::string("Varnel/") + VARNEL_VERSION);
  // Once a version is known, the check is not started again.
  update::start(state, {false, VARNEL_VERSION, count_wake, nullptr});
  EXPECT_EQ(state.job, nullptr);
}

// The server holds its answer for 8000 ms. release must return within 50 ms, and the worker must
// be gone within 3 s without ever waking.
TEST_F(UpdateCheckTest, ExitDoesNotWaitAndTheWorkerFreesTheJob) {
  server->route("/versions.json", test_net::delayed(8000, R"({"varnel":"99.0.0"})"));
  update::State state;
  update::start(state, {false, VARNEL_VERSION, count_wake, nullptr});
  ASSERT_NE(state.job, nullptr);
  // Lets the worker reach the server and block on the delayed answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto before = std::chrono::steady_clock::now();
  update::release(state);
  EXPECT_EQ(state.job, nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));
  wait_for_jobs(0);
  EXPECT_EQ(update::jobs_alive(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));  // ended early
  EXPECT_EQ(wakes.load(), 0);
}

}  // namespace
