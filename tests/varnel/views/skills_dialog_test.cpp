// The skills dialog on the headless driver: what it shows in each phase,
// its buttons, the destination and folder picker round trip, closing while
// a download runs, and reviewed pictures of a result and of a failure. The
// downloads go to the loopback server only.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "driver.h"
#include "golden.h"
#include "https_server.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/select.h"
#include "update/download.h"
#include "varnel/app/settings.h"
#include "varnel/skills_fixture.h"
#include "varnel/views/palettes/picker.h"
#include "varnel/views/palettes/skills_dialog.h"

namespace {

namespace fs = std::filesystem;
using namespace varnel;
using namespace std::chrono_literals;

// Each test starts with this cleared by SetUp; app.open_url is pointed at remember_url, so a link
// click records its address here instead of opening anything.
std::string opened_url;
void remember_url(std::string_view url) { opened_url = std::string(url); }

// The visible text of a label, wrapped label or button; empty when the
// element is not built.
std::string text_of(ui_test::Driver& d, std::initializer_list<std::string_view> path) {
  // A missing element yields an empty string, so a test can expect "" for a part the builder
  // leaves out. The cast is chosen by struct_name. A Select reports its selected option, read
  // through *selected, so a Select is expected to have a selection. Any other kind comes back as
  // its struct name in angle brackets, which makes a wrong element show up in the failure text.
  ui::Element* e = d.element(path);
  if (!e) return {};
  if (e->struct_name == "Label") return std::string(reinterpret_cast<ui::Label*>(e)->text);
  if (e->struct_name == "Wrapped_Label") return std::string(reinterpret_cast<ui::Wrapped_Label*>(e)->text);
  if (e->struct_name == "Button") return std::string(reinterpret_cast<ui::Button*>(e)->label);
  if (e->struct_name == "Select") {
    auto* select = reinterpret_cast<ui::Select*>(e);
    return std::string(select->options[size_t(*select->selected)]);
  }
  return "<" + std::string(e->struct_name) + ">";
}

// Every test gets a fresh temporary root, which holds the settings file and stands in as HOME.
// Install paths such as ~/.claude/skills therefore resolve under root/home. The skills address
// points at the loopback server, which answers the index and the pack by default.
class SkillsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(d.fonts);
    d.ctx.motion_mode = ui::Motion_Mode::Off;
    // The network layer must be ready before the shared loopback server is used. The skills URL is
    // then set to that server's base, so every index and pack request the dialog makes stays
    // local.
    ASSERT_TRUE(update::network_init());
    server = &test_net::test_server();
    ASSERT_TRUE(server->ok());
    setenv("VARNEL_SKILLS_URL", server->base().c_str(), 1);
    setenv("VARNEL_SITE_URL", "https://site.example.org", 1);
    // mkdtemp fills in the XXXXXX of pattern in place, so pattern names the created folder once
    // the call succeeds.
    char pattern[] = "/tmp/varnel-dialog-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    // The old HOME is kept so TearDown can put it back. Everything the dialog writes under ~ then
    // lands inside root/home.
    if (const char* old = std::getenv("HOME")) saved_home = old;
    setenv("HOME", (root / "home").c_str(), 1);
    fs::create_directories(root / "settings");
    // Settings go to the temporary folder, so the saving that tests check (fs::exists on this
    // path) never touches a real settings file.
    app.preferences_path = (root / "settings" / "settings.json").string();
    app.skills.fetch_enabled = true;
    app.open_url = remember_url;
    opened_url.clear();
    pack = skills_test::sample_pack();
    // Each test may replace these routes, for example with a 404 or a delayed reply. These are the
    // successful defaults.
    server->route("/varnel-skills/index.json", test_net::reply(200, pack.index_text()));
    server->route("/varnel-skills/pack.zip", test_net::reply(200, pack.zip.bytes));
  }
  void TearDown() override {
    // The app is torn down first, which abandons any running download. A worker left running frees
    // its own job, so this waits up to 500 × 10 ms for the live-job count to reach zero before
    // restoring HOME and deleting the folder it may still write to.
    app_teardown(app);
    for (int i = 0; i < 500 && skills_fetch_jobs_alive() != 0; i++) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(skills_fetch_jobs_alive(), 0);
    setenv("HOME", saved_home.c_str(), 1);
    fs::remove_all(root);
  }

  // One frame as the window runs it: the poll, then the build.
  void frame() {
    // The poll runs before the build, so whatever a worker finished since the last frame is shown
    // in this frame. Clearing rebuild lets a test see whether a later call sets it again.
    skills_frame_poll(app);
    app.rebuild = false;
    d.pass([&](ui::Element*) { build_skills_dialog(&d.ctx, app); });
  }
  // Frames until no download runs.
  void settle() {
    // A non-null fetch means a download is still running. Frames run every 10 ms for at most 1500
    // rounds, about 15 seconds. One more frame after the loop builds the final state, so the
    // labels read afterwards match it.
    frame();
    for (int i = 0; i < 1500 && app.skills.fetch; i++) {
      std::this_thread::sleep_for(10ms);
      frame();
    }
    ASSERT_EQ(app.skills.fetch, nullptr) << "the download never finished";
    frame();
  }
  void click(std::initializer_list<std::string_view> path) {
    ui::Element* e = d.element(path);
    ASSERT_NE(e, nullptr);
    // The click lands at the centre of the element's bounds. Two frames follow because the click
    // is dispatched only at the end of one pass and handled by the builder in the next.
    d.click((e->bounds.l + e->bounds.r) / 2, (e->bounds.t + e->bounds.b) / 2);
    frame();  // dispatched at the end of this pass
    frame();  // taken by the builder
  }
  std::string status() { return text_of(d, {"skills-dialog", "panel", "status"}); }
  std::string error() { return text_of(d, {"skills-dialog", "panel", "error"}); }
  std::string main_label() { return text_of(d, {"skills-dialog", "panel", "buttons", "get"}); }
  // Reports false both when the button is not built and when it carries the Disabled flag.
  bool main_enabled() {
    ui::Element* e = d.element({"skills-dialog", "panel", "buttons", "get"});
    return e && !e->flags.has(ui::Element_Flag::Disabled);
  }

  ui_test::Driver d{ui::Rect{0, 640, 0, 600}};
  test_net::Https_Server* server = nullptr;
  App_State app;
  fs::path root;
  std::string saved_home;
  skills_test::Pack pack;
};

// The request log is cleared before opening, so an empty log afterwards shows that a disabled run
// never contacts the server. The dialog goes straight to Failed and still offers a retry.
TEST_F(SkillsDialogTest, OffInThisRunOffersCheckAgain) {
  app.skills.fetch_enabled = false;  // a snapshot or benchmark run
  server->clear_requests();
  skills_open(app);
  frame();
  EXPECT_TRUE(app.skills.open);
  EXPECT_EQ(app.skills.phase, Skills_Phase::Failed);
  EXPECT_EQ(error(), "The skills download is off in this run.");
  EXPECT_EQ(main_label(), "Check again");
  EXPECT_TRUE(main_enabled());
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(SkillsDialogTest, OpeningClosesTheOtherOverlays) {
  app.settings_open = true;
  app.shortcut_sheet_open = true;
  skills_open(app);
  EXPECT_FALSE(app.settings_open);
  EXPECT_FALSE(app.shortcut_sheet_open);
  EXPECT_TRUE(app.rebuild);
}

TEST_F(SkillsDialogTest, FetchesInstallsAndOffersToGetAgain) {
  // Delaying the pack reply keeps the Fetching phase alive across several frames, so its label,
  // status and disabled button can be observed.
  server->route("/varnel-skills/pack.zip", test_net::delayed(300, pack.zip.bytes));
  skills_open(app);
  frame();
  // In the first frame after opening, the index request is still in flight. The main button
  // already reads "Get skills" but stays disabled until the index arrives.
  EXPECT_EQ(status(), "Checking " + server->host() + "…");
  EXPECT_EQ(main_label(), "Get skills");
  EXPECT_FALSE(main_enabled()) << "disabled while the index downloads";
  EXPECT_EQ(text_of(d, {"skills-dialog", "panel", "intro"}),
            "Varnel fetches the varnel-* skills from " + server->host() + "\ninto your agent's skills folder.");

  settle();
  ASSERT_EQ(app.skills.phase, Skills_Phase::Ready);
  // The status summarises the sample pack's index. Its 40-character commit of 'a's appears here
  // shortened to seven characters.
  EXPECT_EQ(status(), "varnel-skills aaaaaaa · 2025-01-31 · 2 skills");
  EXPECT_EQ(error(), "");
  EXPECT_TRUE(main_enabled());

  click({"skills-dialog", "panel", "buttons", "get"});
  // This extra frame lets the builder show the Fetching phase that the click started.
  frame();
  ASSERT_EQ(app.skills.phase, Skills_Phase::Fetching);
  EXPECT_EQ(main_label(), "Fetching…");
  EXPECT_FALSE(main_enabled()) << "disabled while the pack downloads";
  EXPECT_EQ(status(), "Downloading the skills pack…");
  settle();
  EXPECT_EQ(app.skills.phase, Skills_Phase::Ready);
  EXPECT_EQ(error(), "");
  EXPECT_EQ(text_of(d, {"skills-dialog", "panel", "result"}),
            "Added 2 skills to ~/.claude/skills.\nRestart or reload your agent,\nthen run /varnel-init in a project.");
  EXPECT_EQ(main_label(), "Get again");
  // The pack unpacks under the redirected HOME, into the default destination's folder.
  EXPECT_TRUE(fs::exists(root / "home/.claude/skills/varnel-start/SKILL.md"));
  // The installed commit is saved at once.
  std::string saved = preferences_encode(app);
  EXPECT_NE(saved.find(std::string(40, 'a')), std::string::npos);
  EXPECT_TRUE(fs::exists(app.preferences_path));

  // Reopening resets the result.
  skills_close(app);
  skills_open(app);
  settle();
  EXPECT_EQ(text_of(d, {"skills-dialog", "panel", "result"}), "");
  EXPECT_EQ(main_label(), "Get skills");
}

TEST_F(SkillsDialogTest, UnreachableIndexNamesTheHostAndChecksAgain) {
  // A 404 from the index makes the dialog fail with the host in the message and an empty status.
  // The button changes to "Check again".
  server->route("/varnel-skills/index.json", test_net::reply(404, "gone"));
  skills_open(app);
  settle();
  EXPECT_EQ(app.skills.phase, Skills_Phase::Failed);
  EXPECT_EQ(error(), "Could not reach " + server->host() + ".\nCheck your connection, or download the zip.");
  EXPECT_EQ(status(), "");
  EXPECT_EQ(main_label(), "Check again");
  ASSERT_TRUE(main_enabled());

  // With the index route restored, clicking "Check again" runs a new check that reaches Ready with
  // no error left over.
  server->route("/varnel-skills/index.json", test_net::reply(200, pack.index_text()));
  click({"skills-dialog", "panel", "buttons", "get"});
  settle();
  EXPECT_EQ(app.skills.phase, Skills_Phase::Ready);
  EXPECT_EQ(error(), "");
  EXPECT_EQ(main_label(), "Get skills");
}

TEST_F(SkillsDialogTest, ShowsTheBytesWhileThePackDownloads) {
  app.skills.open = true;
  app.skills.phase = Skills_Phase::Fetching;
  // This job is made by hand, with no worker behind it. received and expected are byte counts,
  // shown as megabytes with one decimal: 1'200'000 of 3'100'000 reads "1.2 of 3.1 MB".
  auto* job = new Skills_Fetch_Job;
  job->received = 1'200'000;
  job->expected = 3'100'000;
  app.skills.fetch = job;
  frame();
  EXPECT_EQ(status(), "Downloading the skills pack… 1.2 of 3.1 MB");
  EXPECT_EQ(main_label(), "Fetching…");
  EXPECT_FALSE(main_enabled());
  {
    // The fields are changed under the job's mutex, which the poll and the build read. With
    // received at zero the byte part is left out of the status.
    std::lock_guard lock(job->mutex);
    job->received = 0;
  }
  frame();
  EXPECT_EQ(status(), "Downloading the skills pack…");
  {
    std::lock_guard lock(job->mutex);
    job->phase = Skills_Fetch_Phase::Done;  // no worker: the close frees it
  }
  skills_close(app);
  EXPECT_EQ(app.skills.fetch, nullptr);
  // The hand-made job is counted as alive, so a count of zero shows that the close freed it.
  EXPECT_EQ(skills_fetch_jobs_alive(), 0);
}

TEST_F(SkillsDialogTest, ClosingWhileTheIndexDownloadsAbandonsIt) {
  // The long delay keeps the index request pending. The 200 ms sleep gives the worker time to be
  // in flight before the dialog closes.
  server->route("/varnel-skills/index.json", test_net::delayed(8000, pack.index_text()));
  skills_open(app);
  frame();
  ASSERT_NE(app.skills.fetch, nullptr);
  std::this_thread::sleep_for(200ms);
  skills_close(app);  // as opening another overlay does
  EXPECT_FALSE(app.skills.open);
  EXPECT_EQ(app.skills.phase, Skills_Phase::Closed);
  // The close detaches the job at once. The worker frees it when its reply finally ends, which the
  // loop below waits up to three seconds for.
  EXPECT_EQ(app.skills.fetch, nullptr);
  frame();
  for (int i = 0; i < 300 && skills_fetch_jobs_alive() != 0; i++) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(skills_fetch_jobs_alive(), 0) << "the worker frees what it was left";
}

TEST_F(SkillsDialogTest, OpeningTheProjectPickerWhileTheIndexDownloadsAbandonsIt) {
  server->route("/varnel-skills/index.json", test_net::delayed(8000, pack.index_text()));
  skills_open(app);
  frame();
  ASSERT_NE(app.skills.fetch, nullptr);
  std::this_thread::sleep_for(200ms);
  // Opening the project picker closes the skills dialog with the same effects as skills_close, and
  // it also writes the settings file.
  project_picker_open(app);
  EXPECT_TRUE(app.picker.palette.open);
  EXPECT_FALSE(app.skills.open);
  EXPECT_EQ(app.skills.phase, Skills_Phase::Closed);
  EXPECT_EQ(app.skills.fetch, nullptr);
  EXPECT_TRUE(fs::exists(app.preferences_path)) << "closing saves the settings";
  for (int i = 0; i < 300 && skills_fetch_jobs_alive() != 0; i++) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(skills_fetch_jobs_alive(), 0) << "the worker frees what it was left";
}

TEST_F(SkillsDialogTest, EscapeAndCloseCloseTheDialog) {
  app.skills.fetch_enabled = false;
  skills_open(app);
  // Two frames let the dialog build and settle before the key is sent. The Escape then needs two
  // frames, just like a click.
  frame();
  frame();
  d.key(ui::Key::Escape);
  frame();
  frame();
  EXPECT_FALSE(app.skills.open);
  EXPECT_EQ(app.skills.phase, Skills_Phase::Closed);
  // Closing leaves the error in place, so it would still be there at the next open unless that
  // open replaces it.
  EXPECT_EQ(app.skills.error, "The skills download is off in this run.") << "kept until the next open";

  skills_open(app);
  for (int i = 0; i < 3; i++) frame();
  click({"skills-dialog", "panel", "buttons", "close"});
  EXPECT_FALSE(app.skills.open);
}

TEST_F(SkillsDialogTest, OtherFolderAndThePicker) {
  app.skills.fetch_enabled = false;
  // Choice 2 is the Cursor destination, as the expected option text below shows.
  app.skills.choice = 2;
  skills_open(app);
  frame();
  EXPECT_EQ(text_of(d, {"skills-dialog", "panel", "dest", "dest-choice"}), "Cursor — ~/.cursor/skills");

  // Picking "Other folder…" without a folder keeps the choice and asks for the picker.
  ui::Frame_Event pick{};
  // Emitting Value_Changed straight into the context stands in for picking from the open select's
  // list. The custom value asks for the folder picker but leaves the choice unchanged until a
  // folder comes back.
  pick.id = d.id({"skills-dialog", "panel", "dest", "dest-choice"});
  pick.kind = ui::Frame_Event_Kind::Value_Changed;
  pick.number = skills_custom_choice;
  ui::context_emit(&d.ctx, pick);
  d.pass([&](ui::Element*) { build_skills_dialog(&d.ctx, app); }, 0);
  EXPECT_EQ(app.skills.choice, 2);
  EXPECT_TRUE(app.skills.folder_pending);
  // The picker starts at the current destination's folder, with ~ expanded to the redirected HOME.
  EXPECT_EQ(skills_picker_start(app), (root / "home/.cursor/skills").string());
  skills_folder_answer(app, std::nullopt);  // cancelled
  EXPECT_FALSE(app.skills.folder_pending);
  EXPECT_EQ(app.skills.choice, 2);

  // "Choose…" then a folder: the custom choice, saved.
  click({"skills-dialog", "panel", "dest", "choose"});
  EXPECT_TRUE(app.skills.folder_pending);
  // A folder from the picker makes the custom choice current, records it as the choice to return
  // to, and saves the path into the preferences.
  skills_folder_answer(app, (root / "home/picked").string());
  EXPECT_EQ(app.skills.choice, skills_custom_choice);
  EXPECT_EQ(app.skills.folder_return_choice, skills_custom_choice);
  EXPECT_NE(preferences_encode(app).find("picked"), std::string::npos);
  frame();
  EXPECT_EQ(text_of(d, {"skills-dialog", "panel", "dest", "dest-choice"}), "Other — ~/picked");

  // Another option changes the choice directly.
  pick.number = 4;
  ui::context_emit(&d.ctx, pick);
  d.pass([&](ui::Element*) { build_skills_dialog(&d.ctx, app); }, 0);
  EXPECT_EQ(app.skills.choice, 4);
  EXPECT_FALSE(app.skills.folder_pending);
}

TEST_F(SkillsDialogTest, TheLinkOpensTheDownloadPage) {
  app.skills.fetch_enabled = false;
  skills_open(app);
  frame();
  click({"skills-dialog", "panel", "manual", "site"});
  // The link is the site URL from VARNEL_SITE_URL with the skills page path appended.
  EXPECT_EQ(opened_url, "https://site.example.org/varnel#skills");
}

TEST_F(SkillsDialogTest, DestinationOptionsShowTheHomeFolderAsTilde) {
  const char* want[] = {
      "Claude Code — ~/.claude/skills", "Codex — ~/.codex/skills",       "Cursor — ~/.cursor/skills",
      "Gemini CLI — ~/.gemini/skills",  "OpenCode — ~/.config/opencode/skills", "Agent Skills — ~/.agents/skills",
      "Other folder…",
  };
  // Each index up to skills_custom_choice is checked, and the last entry of want is the custom
  // option. With an empty folder it reads "Other folder…". With a folder, a path under HOME is
  // shown with ~ and any other path is shown whole.
  for (int i = 0; i <= skills_custom_choice; i++) EXPECT_EQ(skills_dest_option(i, ""), want[i]) << i;
  EXPECT_EQ(skills_dest_option(6, (root / "home/x").string()), "Other — ~/x");
  EXPECT_EQ(skills_dest_option(6, "/srv/skills"), "Other — /srv/skills");
}

// The main button is enabled only when Ready with a destination path, or when Failed whether or
// not there is a destination. The label reads "Get again" only when Ready with a result message.
// Checking, Fetching and Closed are never enabled.
TEST(SkillsMainButton, LabelAndEnabledByPhase) {
  struct Case {
    Skills_Phase phase;
    bool result, dest;
    const char* label;
    bool enabled;
  } cases[] = {
      {Skills_Phase::Checking, false, true, "Get skills", false},
      {Skills_Phase::Ready, false, true, "Get skills", true},
      {Skills_Phase::Ready, true, true, "Get again", true},
      {Skills_Phase::Ready, false, false, "Get skills", false},
      {Skills_Phase::Fetching, true, true, "Fetching…", false},
      {Skills_Phase::Failed, true, false, "Check again", true},
      {Skills_Phase::Closed, false, true, "Get skills", false},
  };
  for (const Case& c : cases) {
    Skills_State s;
    s.phase = c.phase;
    if (c.result) s.result.message = "Added 1 skill.";
    s.choice = c.dest ? 0 : skills_custom_choice;  // the custom choice without a folder has no path
    EXPECT_EQ(skills_main_label(s), c.label) << int(c.phase);
    EXPECT_EQ(skills_main_enabled(s), c.enabled) << int(c.phase) << " " << c.dest;
  }
}

// ---- Reviewed pictures ----

class SkillsDialogPicture : public ::testing::Test {
 protected:
  // No network is set up and nothing is fetched. HOME is fixed, so the ~ paths in the pictures
  // come out the same on any machine.
  void SetUp() override {
    ASSERT_TRUE(d.fonts);
    d.ctx.motion_mode = ui::Motion_Mode::Off;
    // Addresses only for the texts; nothing is fetched.
    setenv("VARNEL_SKILLS_URL", "https://skills.example.org", 1);
    if (const char* old = std::getenv("HOME")) saved_home = old;
    setenv("HOME", "/home/ada", 1);
    app.skills.open = true;
  }
  void TearDown() override {
    setenv("HOME", saved_home.c_str(), 1);
    app_teardown(app);
  }
  void expect_reference(const std::string& name) {
    // Several build passes run before comparing, so the stored reference is matched against a
    // laid-out dialog rather than its first pass.
    for (int i = 0; i < 3; i++) d.pass([&](ui::Element*) { build_skills_dialog(&d.ctx, app); });
    ui_test::expect_reference(d, name);
  }
  ui_test::Driver d{ui::Rect{0, 560, 0, 600}};
  App_State app;
  std::string saved_home;
};

TEST_F(SkillsDialogPicture, Result) {
  app.skills.phase = Skills_Phase::Ready;
  // The index comes from the sample pack, so the picture shows that pack's summary line beside the
  // result message.
  app.skills.index = skills_test::index_of(skills_test::sample_pack());
  app.skills.replace_existing = true;
  app.skills.result.message =
      "Added 1 and replaced 1 skills in ~/.claude/skills.\nRestart or reload your agent,\nthen run /varnel-init in a "
      "project.";
  expect_reference("skills_dialog_result");
}

TEST_F(SkillsDialogPicture, Failure) {
  app.skills.phase = Skills_Phase::Failed;
  app.skills.error = "Could not reach skills.example.org.\nCheck your connection, or download the zip.";
  // The custom choice with no folder has no destination path, so the picture shows the failure
  // with an empty folder choice.
  app.skills.choice = skills_custom_choice;
  expect_reference("skills_dialog_failure");
}

}  // namespace
