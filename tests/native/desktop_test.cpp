// The desktop services, against fakes: portal and file manager on a private
// session bus, and zenity, kdialog and xdg-open scripts first in PATH that
// record their arguments, one per line.
#include "desktop_session.h"
#include "fake_desktop.h"
#include "native/open_url.h"
#include "test_app.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

namespace {

using namespace native_test;
using namespace std::chrono_literals;

// Registered while the program loads, so gtest starts the shared desktop, without a window
// manager, before the first test and stops it after the last. gtest owns the environment object;
// the pointer is kept only so the call runs.
const auto* environment = ::testing::AddGlobalTestEnvironment(new Session_Environment(false));

// A fake helper that writes its arguments to <name>.args (atomically, so a
// reader never sees half of them), prints `output` and exits with `status`.
void fake_program(const std::string& name, const std::string& output, int status) {
    // The earlier record is removed first, so recorded() reports only calls made after this fake
    // was written.
    std::string record = session->folder() + "/" + name + ".args";
    std::remove(record.c_str());
    // Each argument becomes one line of a .tmp file, which mv then renames over the record. A
    // rename within one folder is atomic, so the record appears complete or not at all. output is
    // printed with no newline added.
    write_file(session->bin() + "/" + name,
               "#!/bin/sh\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record + ".tmp'\n"
               "mv '" + record + ".tmp' '" + record + "'\n"
               "printf '%s' '" + output + "'\n"
               "exit " + std::to_string(status) + "\n",
               true);
}

// Removes both the script and its record, so the next PATH lookup no longer finds this fake in the
// bin folder.
void remove_fake(const std::string& name) {
    std::remove((session->bin() + "/" + name).c_str());
    std::remove((session->folder() + "/" + name + ".args").c_str());
}

// True once the fake has run at least once since it was written, because the record only appears
// through the mv.
bool recorded(const std::string& name) {
    struct stat info{};
    return stat((session->folder() + "/" + name + ".args").c_str(), &info) == 0;
}

// Splits the record into one string per line. Example: the text a b, newline, --x, newline gives
// the two strings a b and --x. Every line the fakes write ends in a newline, so each find lands on
// one.
std::vector<std::string> arguments(const std::string& name) {
    std::vector<std::string> lines;
    std::string text = read_file(session->folder() + "/" + name + ".args");
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// mkdir's result is ignored, so a folder left behind by an earlier test is reused. The path is
// always under the session's scratch folder.
std::string make_folder(const std::string& name) {
    std::string path = session->folder() + "/" + name;
    mkdir(path.c_str(), 0755);
    return path;
}

// Each test gets a fresh 800 by 600 app window. Teardown removes the fakes, so one test's zenity,
// kdialog or xdg-open never answers for the next test.
class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        Native_Window_State state{};
        state.width = 800;
        state.height = 600;
        ASSERT_TRUE(app.create("desktop", state));
    }
    void TearDown() override {
        for (const char* name : {"zenity", "kdialog", "xdg-open"}) remove_fake(name);
    }

    Test_App app;
};

// The portal starts with color scheme 1, which the app shows as theme 2, and scheme 2 shows as
// theme 1. Each change must reach the app through the SettingChanged signal within 3 s.
TEST_F(Desktop, ThemeComesFromThePortalAndFollowsItsSignal) {
    Fake_Desktop portal;
    ASSERT_TRUE(portal.start(true, false, 1));
    // A second app, created after the portal took its name, unlike the fixture's app, which was
    // made before any portal existed.
    Test_App watched([](Test_App&, const Native_Window_State&) -> int32_t { return -1; });
    Native_Window_State state{};
    state.width = 800;
    state.height = 600;
    ASSERT_TRUE(watched.create("theme", state));
    // A failed ASSERT inside the body ends only the lambda; finished is checked on its own after
    // run returns.
    bool finished = watched.run([&] {
        ASSERT_TRUE(wait_until([&] { return watched.frames() >= 1; }));
        EXPECT_EQ(watched.state().theme, 2);
        // The change signal alone wakes the window: its frames ask for no timer.
        portal.set_color_scheme(2);
        EXPECT_TRUE(wait_until([&] { return watched.state().theme == 1; }, 3s));
        portal.set_color_scheme(1);
        EXPECT_TRUE(wait_until([&] { return watched.state().theme == 2; }, 3s));
    });
    EXPECT_TRUE(finished);
}

TEST_F(Desktop, ThemeIsLightWithoutAPortal) {
    bool finished = app.run([&] {
        ASSERT_TRUE(wait_until([&] { return app.frames() >= 1; }));
        EXPECT_EQ(app.state().theme, 1);
    });
    EXPECT_TRUE(finished);
}

TEST_F(Desktop, FolderPickerThroughThePortal) {
    Fake_Desktop portal;
    ASSERT_TRUE(portal.start(true, false));
    std::string start = make_folder("start here");
    // Response 0 is success. The URI is percent-encoded, and %20 must come back as a space and %2C
    // as a comma in the returned path.
    portal.answer_chooser(0, "file:///home/ann/My%20Projects%2C2026");
    char* chosen = native_window_choose_folder(app.window, "Choose a project folder", start.c_str());
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen, "/home/ann/My Projects,2026");
    native_free_string(chosen);

    std::vector<Chooser_Call> calls = portal.chooser_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "OpenFile");
    EXPECT_EQ(calls[0].title, "Choose a project folder");
    EXPECT_EQ(calls[0].folder, start);
    EXPECT_TRUE(calls[0].directory);
    EXPECT_TRUE(calls[0].modal);
    // The parent window is passed as an X11 handle string, which must begin with x11: here.
    EXPECT_EQ(calls[0].parent_window.rfind("x11:", 0), 0u) << calls[0].parent_window;

    // Cancelled: nothing, and no other picker is tried.
    fake_program("zenity", "/should/not/be/used\n", 0);
    portal.answer_chooser(1, "");
    EXPECT_EQ(native_window_choose_folder(app.window, "Add a project folder", nullptr), nullptr);
    EXPECT_FALSE(recorded("zenity"));
    // A folder that does not exist is not passed on.
    portal.answer_chooser(1, "");
    EXPECT_EQ(native_window_choose_folder(app.window, "", "/no/such/folder"), nullptr);
    calls = portal.chooser_calls();
    // All three portal calls are recorded, the cancelled ones included. The third had an empty
    // title and a start folder that does not exist, and both arrive as empty strings.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].folder, "");
    EXPECT_EQ(calls[2].title, "");
}

// No portal is on the bus here, so the picker turns to the helpers in PATH. For an existing start
// folder zenity gets --filename with a trailing slash. For a missing folder that option is left
// out.
TEST_F(Desktop, FolderPickerFallsBackToZenityThenKdialog) {
    std::string start = make_folder("projects");
    fake_program("zenity", "/home/ann/picked folder\n", 0);
    char* chosen = native_window_choose_folder(app.window, "Add a project folder", start.c_str());
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen, "/home/ann/picked folder");
    native_free_string(chosen);
    EXPECT_EQ(arguments("zenity"), (std::vector<std::string>{"--file-selection", "--directory",
                                                             "--title=Add a project folder",
                                                             "--filename=" + start + "/"}));

    fake_program("zenity", "", 1);  // the user cancelled
    EXPECT_EQ(native_window_choose_folder(app.window, "Choose a skills folder", "/no/such/folder"), nullptr);
    EXPECT_EQ(arguments("zenity"),
              (std::vector<std::string>{"--file-selection", "--directory", "--title=Choose a skills folder"}));

    // With zenity gone the picker falls back to kdialog, which takes the start folder and the
    // title as separate arguments.
    remove_fake("zenity");
    fake_program("kdialog", "/home/ann/from kdialog\n", 0);
    chosen = native_window_choose_folder(app.window, "Choose a skills folder", start.c_str());
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen, "/home/ann/from kdialog");
    native_free_string(chosen);
    EXPECT_EQ(arguments("kdialog"),
              (std::vector<std::string>{"--getexistingdirectory", start, "--title", "Choose a skills folder"}));

    remove_fake("kdialog");
    // With neither fake present, and also for a null window, no folder comes back.
    EXPECT_EQ(native_window_choose_folder(app.window, "Choose a skills folder", nullptr), nullptr);
    EXPECT_EQ(native_window_choose_folder(nullptr, "no window", nullptr), nullptr);
}

TEST_F(Desktop, FolderPickerTellsAMissingPickerFromACancel) {
    // The helpers' answers, as the fakes give them; no portal on the bus.
    struct Helper {
        const char* name;
        std::string output;
        int status;
    };
    struct Case {
        const char* name;
        std::vector<Helper> helpers;
        Native_Pick outcome;
        std::string path;
    };
    // Each case lists the fakes that are present and what they print and exit with. Exit 1, or
    // exit 0 with nothing printed, counts as a cancel. Exit 255 means the helper could not show
    // itself, so the next helper is tried; with none left, the outcome is Unavailable.
    const Case cases[] = {
        {"no portal and no helper", {}, Native_Pick::Unavailable, ""},
        {"zenity cancelled", {{"zenity", "", 1}}, Native_Pick::Cancelled, ""},
        {"zenity closed without a folder", {{"zenity", "", 0}}, Native_Pick::Cancelled, ""},
        {"zenity chose", {{"zenity", "/home/ann/a\n", 0}}, Native_Pick::Chosen, "/home/ann/a"},
        {"zenity could not show itself, no kdialog", {{"zenity", "", 255}}, Native_Pick::Unavailable, ""},
        {"zenity could not show itself, kdialog cancelled", {{"zenity", "", 255}, {"kdialog", "", 1}},
         Native_Pick::Cancelled, ""},
        {"kdialog alone chose", {{"kdialog", "/home/ann/k\n", 0}}, Native_Pick::Chosen, "/home/ann/k"},
    };
    // Only the fakes can be found, whatever the machine has installed; they
    // need no other program.
    const std::string saved_path = std::getenv("PATH");
    // The scripts still run with only this folder in PATH, because their #!/bin/sh line is an
    // absolute path and printf and exit are shell builtins.
    setenv("PATH", session->bin().c_str(), 1);
    for (const Case& c : cases) {
        for (const char* name : {"zenity", "kdialog"}) remove_fake(name);
        for (const Helper& h : c.helpers)
            write_file(session->bin() + "/" + h.name,
                       "#!/bin/sh\nprintf '%s' '" + h.output + "'\nexit " + std::to_string(h.status) + "\n", true);
        int32_t outcome = -1;
        char* chosen = native_window_pick_folder(app.window, "Add a project folder", nullptr, &outcome);
        EXPECT_EQ(outcome, int32_t(c.outcome)) << c.name;
        // A null result compares as an empty string, which matches the cases that expect no path.
        EXPECT_EQ(chosen ? std::string(chosen) : std::string(), c.path) << c.name;
        native_free_string(chosen);
    }
    // Restored before the portal part, so the rest of this test and the later tests find the full
    // PATH again.
    setenv("PATH", saved_path.c_str(), 1);

    Fake_Desktop portal;
    ASSERT_TRUE(portal.start(true, false));
    // With a portal on the bus, its cancel (response 1) reports Cancelled. A null window reports
    // Unavailable.
    portal.answer_chooser(1, "");
    int32_t outcome = -1;
    EXPECT_EQ(native_window_pick_folder(app.window, "Add a project folder", nullptr, &outcome), nullptr);
    EXPECT_EQ(outcome, int32_t(Native_Pick::Cancelled)) << "the portal's cancel";
    outcome = -1;
    EXPECT_EQ(native_window_pick_folder(nullptr, "no window", nullptr, &outcome), nullptr);
    EXPECT_EQ(outcome, int32_t(Native_Pick::Unavailable));
}

TEST_F(Desktop, PickerKeepsTheWindowsEventsFlowing) {
    // While the picker is open, input still reaches the event callback.
    write_file(session->bin() + "/zenity", "#!/bin/sh\nsleep 0.5\nprintf '/picked\\n'\n", true);
    std::thread closer([&] {
        std::this_thread::sleep_for(100ms);
        native_window_close(app.window);
    });
    char* chosen = native_window_choose_folder(app.window, "Add a project folder", nullptr);
    // Joined before any assertion, so the thread never outlives the fixture's window.
    closer.join();
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen, "/picked");
    native_free_string(chosen);
    std::vector<Recorded> events = app.events();
    ASSERT_FALSE(events.empty());
    // The close request must be the last recorded event, which shows it was delivered while the
    // picker was still waiting.
    EXPECT_EQ(events.back().kind, int(Native_Event_Kind::Close_Requested));
}

TEST_F(Desktop, RevealAsksTheFileManagerWithAnEscapedUri) {
    Fake_Desktop manager;
    // Only the FileManager1 name is taken; no portal runs.
    ASSERT_TRUE(manager.start(false, true));
    std::string folder = make_folder("My Tasks,old");
    std::string file = folder + "/0001 first.md";
    write_file(file, "---\n{}\n---\n");
    fake_program("xdg-open", "", 0);
    // A null window is accepted here. The ShowItems call is waited for, not assumed to have
    // arrived when reveal returns.
    EXPECT_EQ(native_window_reveal_path(nullptr, file.c_str()), 1);
    ASSERT_TRUE(wait_until([&] { return !manager.shown_uris().empty(); }));
    std::string uri = manager.shown_uris()[0];
    // The space and comma in the folder and file names must arrive as %20 and %2C in the file URI.
    EXPECT_EQ(uri, "file://" + session->folder() + "/My%20Tasks%2Cold/0001%20first.md");
    EXPECT_FALSE(recorded("xdg-open"));

    // A missing file and a null path both return 0. The 100 ms pause lets any stray call reach the
    // fake before the count is checked.
    EXPECT_EQ(native_window_reveal_path(nullptr, (folder + "/missing.md").c_str()), 0);
    EXPECT_EQ(native_window_reveal_path(nullptr, nullptr), 0);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(manager.shown_uris().size(), 1u);
}

// With no FileManager1 on the bus, xdg-open receives the folder that holds the file, as its only
// argument.
TEST_F(Desktop, RevealWithoutAFileManagerOpensTheFolder) {
    std::string folder = make_folder("plain folder");
    std::string file = folder + "/0002.md";
    write_file(file, "x");
    fake_program("xdg-open", "", 0);
    EXPECT_EQ(native_window_reveal_path(nullptr, file.c_str()), 1);
    ASSERT_TRUE(wait_until([&] { return recorded("xdg-open"); }));
    EXPECT_EQ(arguments("xdg-open"), std::vector<std::string>{folder});
}

// A plain TEST, so there is no app window, but the shared session and its PATH are in place. The
// URL with spaces, quotes, backticks, $ and | must arrive unchanged as exactly one argument, which
// rules out any shell parsing of it.
TEST(OpenUrl, HandsTheUrlToXdgOpenAsOneArgument) {
    fake_program("xdg-open", "", 0);
    std::string url = "https://example.com/search?q=a b&c=(d);echo$IFS`id`|x\"y'";
    native::open_url(url);
    ASSERT_TRUE(wait_until([&] { return recorded("xdg-open"); }));
    EXPECT_EQ(arguments("xdg-open"), std::vector<std::string>{url});

    // Each refused value gets a fresh fake: the empty string, a file: URL, a javascript: URL and a
    // leading dash. 150 ms later that fake must not have run.
    for (const char* refused : {"", "file:///etc/passwd", "javascript:alert(1)", "--help"}) {
        remove_fake("xdg-open");
        fake_program("xdg-open", "", 0);
        native::open_url(refused);
        std::this_thread::sleep_for(150ms);
        EXPECT_FALSE(recorded("xdg-open")) << refused;
    }
    remove_fake("xdg-open");
}

TEST_F(Desktop, FileDialogFilterAndDefaultExtension) {
    fake_program("zenity", "/home/ann/notes\n", 0);
    // In the expected arguments, mode 1 leads to --save with --confirm-overwrite. The filter text
    // .md, txt becomes *.md and *.txt, both written the same way, and the default name goes in
    // --filename.
    char* saved = native_window_open_file_dialog(app.window, 1, "-notes", ".md, txt");
    ASSERT_NE(saved, nullptr);
    // zenity answers without an extension, so the first filter extension, .md, is appended.
    EXPECT_STREQ(saved, "/home/ann/notes.md");
    native_free_string(saved);
    EXPECT_EQ(arguments("zenity"),
              (std::vector<std::string>{"--file-selection", "--file-filter=Documents (*.md;*.txt) | *.md *.txt",
                                        "--save", "--confirm-overwrite", "--filename=-notes"}));
}

}  // namespace
