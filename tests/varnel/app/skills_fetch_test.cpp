// The skills downloads against the loopback server: sizes, release while
// running, and the poll that checks the index and installs the pack.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "https_server.h"
#include "update/download.h"
#include "varnel/app/skills.h"
#include "varnel/skills_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace varnel;
using namespace std::chrono_literals;

// Counts calls to the wake procedure that SetUp installs. BodyLimits expects one per taken
// download (4), and the release test expects only 1.
std::atomic<int> wakes{0};
void count_wake(void*) { wakes++; }

// Polls like the frame loop until the download is taken.
Skills_Poll poll_until_taken(Skills_State& state, const std::string& settings = "") {
  // 1500 tries 10 ms apart give about 15 seconds before the helper reports a failure.
  for (int i = 0; i < 1500; i++) {
    Skills_Poll poll = skills_poll(state, settings);
    // Returns the first poll that took a download, so callers can read its settings_changed.
    if (poll.took) return poll;
    std::this_thread::sleep_for(10ms);
  }
  // Uses ADD_FAILURE, not an ASSERT, because the helper must still return a value: an empty
  // Skills_Poll.
  ADD_FAILURE() << "download never finished";
  return {};
}

// skills_fetch_take returns true once the download has finished and sets ok to whether the body
// was accepted. The helper returns that ok, not whether the take happened.
bool take_when_done(Skills_State& state, std::string& body) {
  bool ok = false;
  for (int i = 0; i < 1500; i++) {
    if (skills_fetch_take(state, ok, body)) return ok;
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "download never finished";
  return false;
}

void wait_for_jobs_gone() {
  // Waits up to about 5 s for download workers left over from earlier tests, abandoned ones
  // included, so that the counts of live jobs and wakes start from zero.
  for (int i = 0; i < 500 && skills_fetch_jobs_alive() != 0; i++) std::this_thread::sleep_for(10ms);
}

class SkillsFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(update::network_init());
    server = &test_net::test_server();
    ASSERT_TRUE(server->ok());
    // Points the skills site at the loopback server, so every relative route below is served
    // locally.
    setenv("VARNEL_SKILLS_URL", server->base().c_str(), 1);
    wait_for_jobs_gone();
    // Reset after the wait, so wakes from earlier workers are not counted in this test.
    wakes = 0;
    state.fetch_enabled = true;
    state.wake = count_wake;
  }
  void TearDown() override { skills_destroy(state); }
  test_net::Https_Server* server = nullptr;
  Skills_State state;
};

struct Size_Case {
  const char* name;
  std::string body;
  int status;
  bool ok;
};

TEST_F(SkillsFetchTest, BodyLimits) {
  // Each case checks the body limit: exactly 1000 bytes passes and 1001 fails. An empty 200 also
  // fails, and a 404 fails even though it has a body.
  const size_t limit = 1000;
  const Size_Case cases[] = {
      {"exactly the limit", std::string(limit, 'x'), 200, true},
      {"one byte more", std::string(limit + 1, 'x'), 200, false},
      {"an empty 200", "", 200, false},
      {"a 404 with a body", "missing", 404, false},
  };
  for (const Size_Case& c : cases) {
    server->route("/sized", test_net::reply(c.status, c.body));
    ASSERT_TRUE(skills_fetch_start(state, server->base() + "/sized", limit)) << c.name;
    // While one download is in flight, a second start on the same state is refused.
    EXPECT_FALSE(skills_fetch_start(state, server->base() + "/sized", limit)) << "a second download is refused";
    std::string body;
    EXPECT_EQ(take_when_done(state, body), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(body, c.body) << c.name;
    }
    // Taking a finished download clears state.fetch, which is why the next case's start is
    // accepted.
    EXPECT_EQ(state.fetch, nullptr);
  }
  // Four cases give four wakes, failed takes included.
  EXPECT_EQ(wakes.load(), 4);
  EXPECT_EQ(skills_fetch_jobs_alive(), 0);
}

TEST_F(SkillsFetchTest, ReleasingARunningDownloadLetsItsWorkerFreeIt) {
  server->route("/slow", test_net::delayed(8000, "late"));
  server->route("/quick", test_net::reply(200, "quick"));
  ASSERT_TRUE(skills_fetch_start(state, server->base() + "/slow", 100));
  // Gives the worker time to connect before it is released mid-transfer.
  std::this_thread::sleep_for(300ms);  // connected and waiting
  auto released = std::chrono::steady_clock::now();
  // Detaches the running job from the state; the test relies on its worker freeing it.
  skills_fetch_job_free(state);
  EXPECT_EQ(state.fetch, nullptr);
  // A new download starts at once, beside the abandoned one.
  ASSERT_TRUE(skills_fetch_start(state, server->base() + "/quick", 100));
  std::string body;
  EXPECT_TRUE(take_when_done(state, body));
  EXPECT_EQ(body, "quick");
  wait_for_jobs_gone();
  EXPECT_EQ(skills_fetch_jobs_alive(), 0);
  // All jobs must be gone within 3 s of the release. So the abandoned worker cannot be waiting out
  // the slow reply.
  EXPECT_LT(std::chrono::steady_clock::now() - released, 3s) << "the abandoned transfer ran on";
  EXPECT_EQ(wakes.load(), 1) << "only the taken download wakes";
}

TEST_F(SkillsFetchTest, ProgressWhileFetching) {
  test_net::Response slow = test_net::reply(200, std::string(40, 'p'));
  // trickle_ms is set so the 40 bytes arrive slowly enough to see a partial count; the loop polls
  // up to 300 times until some bytes have arrived.
  slow.trickle_ms = 25;
  server->route("/trickle", slow);
  ASSERT_TRUE(skills_fetch_start(state, server->base() + "/trickle", 100));
  Skills_Fetch_Progress seen;
  for (int i = 0; i < 300 && seen.received == 0; i++) {
    std::this_thread::sleep_for(10ms);
    seen = skills_fetch_progress(state);
  }
  EXPECT_GT(seen.received, 0);
  EXPECT_LE(seen.received, 40);
  EXPECT_EQ(seen.expected, 40);
  std::string body;
  EXPECT_TRUE(take_when_done(state, body));
}

TEST(SkillsProgressTest, Text) {
  // With no total known, no size is shown. A known total gives "received of expected" in MB:
  // 1200000 of 3100000 shows "1.2 of 3.1 MB". An unknown total shows the received amount alone,
  // and 250000 shows as "0.2 MB".
  EXPECT_EQ(skills_progress_text({0, 0}), "Downloading the skills pack…");
  EXPECT_EQ(skills_progress_text({1200000, 3100000}), "Downloading the skills pack… 1.2 of 3.1 MB");
  EXPECT_EQ(skills_progress_text({250000, 0}), "Downloading the skills pack… 0.2 MB");
}

class SkillsPollTest : public SkillsFetchTest {
 protected:
  void SetUp() override {
    SkillsFetchTest::SetUp();
    char pattern[] = "/tmp/varnel-poll-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    // HOME is redirected into the temporary root so the install lands under root/home. If HOME was
    // unset, TearDown sets it to an empty string.
    if (const char* old = std::getenv("HOME")) saved_home = old;
    setenv("HOME", (root / "home").c_str(), 1);
    settings = (root / "settings" / "settings.json").string();
    pack = skills_test::sample_pack();
    server->route("/varnel-skills/index.json", test_net::reply(200, pack.index_text()));
    server->route("/varnel-skills/pack.zip", test_net::reply(200, pack.zip.bytes));
  }
  void TearDown() override {
    SkillsFetchTest::TearDown();
    setenv("HOME", saved_home.c_str(), 1);
    fs::remove_all(root);
  }
  fs::path root;
  std::string saved_home, settings;
  skills_test::Pack pack;
};

TEST_F(SkillsPollTest, IndexThenPackInstalls) {
  skills_begin_check(state);
  EXPECT_TRUE(state.open);
  EXPECT_EQ(state.phase, Skills_Phase::Checking);
  // Checking with no settings path takes the index and reports no settings change.
  EXPECT_FALSE(poll_until_taken(state).settings_changed);
  ASSERT_EQ(state.phase, Skills_Phase::Ready) << state.error;
  EXPECT_EQ(state.index.skills.size(), 2u);

  ASSERT_TRUE(skills_begin_pack(state));
  EXPECT_EQ(state.phase, Skills_Phase::Fetching);
  // The pack poll is given the settings path, installs both skills, and reports a settings change.
  EXPECT_TRUE(poll_until_taken(state, settings).settings_changed);
  EXPECT_EQ(state.phase, Skills_Phase::Ready);
  EXPECT_EQ(state.error, "");
  EXPECT_EQ(state.result.message,
            "Added 2 skills to ~/.claude/skills.\nRestart or reload your agent,\nthen run /varnel-init in a project.");
  EXPECT_EQ(state.installed_commit, std::string(40, 'a'));
  EXPECT_TRUE(fs::exists(root / "home/.claude/skills/varnel-start/SKILL.md"));
}

TEST_F(SkillsPollTest, UnreachableIndexNamesTheHost) {
  server->route("/varnel-skills/index.json", test_net::reply(404, "gone"));
  skills_begin_check(state);
  poll_until_taken(state);
  EXPECT_EQ(state.phase, Skills_Phase::Failed);
  // A 404 on the index is reported as the host being unreachable, and the message names that host.
  EXPECT_EQ(state.error, "Could not reach " + server->host() + ".\nCheck your connection, or download the zip.");
}

TEST_F(SkillsPollTest, ABadIndexFailsWithItsMessage) {
  server->route("/varnel-skills/index.json", test_net::reply(200, R"({"commit":"ABC"})"));
  skills_begin_check(state);
  poll_until_taken(state);
  EXPECT_EQ(state.phase, Skills_Phase::Failed);
  EXPECT_EQ(state.error, "The skills index has no git commit.");
}

TEST_F(SkillsPollTest, AFailedPackKeepsTheIndex) {
  server->route("/varnel-skills/pack.zip", test_net::reply(500, "oops"));
  skills_begin_check(state);
  poll_until_taken(state);
  // The index is taken first, so the failed pack below can leave the phase at Ready with the index
  // kept and nothing written under home.
  ASSERT_EQ(state.phase, Skills_Phase::Ready);
  ASSERT_TRUE(skills_begin_pack(state));
  poll_until_taken(state, settings);
  EXPECT_EQ(state.phase, Skills_Phase::Ready);
  EXPECT_EQ(state.error, "Could not download the skills pack.\nTry again, or download the zip.");
  EXPECT_EQ(state.index.skills.size(), 2u);
  EXPECT_FALSE(fs::exists(root / "home/.claude"));
}

TEST_F(SkillsPollTest, StartsThatCannotDownload) {
  // Both of the next two starts fail at once, before any request: first with downloads turned off,
  // then with an empty site URL.
  state.fetch_enabled = false;
  skills_begin_check(state);
  EXPECT_EQ(state.phase, Skills_Phase::Failed);
  EXPECT_EQ(state.error, "The skills download is off in this run.");
  state.fetch_enabled = true;
  setenv("VARNEL_SKILLS_URL", "", 1);
  skills_begin_check(state);
  EXPECT_EQ(state.phase, Skills_Phase::Failed);
  EXPECT_EQ(state.error, "This Varnel has no skills site set.");
  setenv("VARNEL_SKILLS_URL", server->base().c_str(), 1);

  skills_begin_check(state);
  poll_until_taken(state);
  ASSERT_EQ(state.phase, Skills_Phase::Ready);
  state.choice = skills_custom_choice;  // no custom folder yet
  // With a custom choice but no folder, begin_pack still returns true yet stays Ready with an
  // error.
  EXPECT_TRUE(skills_begin_pack(state));
  EXPECT_EQ(state.phase, Skills_Phase::Ready);
  EXPECT_EQ(state.error, "Choose a skills folder first.");
  EXPECT_TRUE(server->requests().size() > 0);
}

TEST_F(SkillsPollTest, FolderPickerAnswer) {
  state.choice = 2;
  state.folder_return_choice = 2;
  // A cancelled picker, given as nullopt, returns false and leaves the choice as it was. A picked
  // path switches the choice to the custom one and becomes the destination.
  EXPECT_FALSE(skills_folder_chosen(state, std::nullopt));
  EXPECT_EQ(state.choice, 2);
  EXPECT_TRUE(skills_folder_chosen(state, std::string("/picked")));
  EXPECT_EQ(state.choice, skills_custom_choice);
  EXPECT_EQ(skills_dest_path(state), "/picked");
}

}  // namespace
