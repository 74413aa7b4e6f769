// The palettes, prompts and dialogs of the main window closing each other:
// every opener against every overlay already open, and the palette shortcuts
// pressed while a dialog is up.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver.h"
#include "varnel/app/skills_fetch.h"
#include "varnel/shell/app_loop.h"
#include "varnel/shell/keyboard.h"
#include "varnel/shell/main_window.h"
#include "varnel/task_list_fixture.h"
#include "varnel/views/palettes/archive_dialog.h"
#include "varnel/views/palettes/cancel_prompt.h"
#include "varnel/views/palettes/picker.h"
#include "varnel/views/palettes/search_state.h"
#include "varnel/views/palettes/skills_dialog.h"

namespace varnel {
namespace {

using varnel_test::project_from;

// Each of these overlays has a name, an opener and an open check below, and the three switches
// must stay in step: a value missing from one of them gives "?", no opening, or false.
enum class Overlay { Picker, Search, Board_Card, Cancel, Archive, Skills, Settings, About, Whats_New, Sheet };

// The order here sets the order of names that open_overlays returns. The test builds its expected
// vectors by walking this same array, so reordering it keeps both sides equal.
constexpr Overlay all_overlays[] = {Overlay::Picker,   Overlay::Search, Overlay::Board_Card, Overlay::Cancel,
                                    Overlay::Archive,  Overlay::Skills, Overlay::Settings,   Overlay::About,
                                    Overlay::Whats_New, Overlay::Sheet};

const char* overlay_name(Overlay o) {
  switch (o) {
    case Overlay::Picker: return "project picker";
    case Overlay::Search: return "task search";
    case Overlay::Board_Card: return "board card";
    case Overlay::Cancel: return "cancel prompt";
    case Overlay::Archive: return "archive prompt";
    case Overlay::Skills: return "skills dialog";
    case Overlay::Settings: return "settings page";
    case Overlay::About: return "about box";
    case Overlay::Whats_New: return "what's new";
    case Overlay::Sheet: return "shortcut sheet";
  }
  // Reached only if o holds a value outside the enum, since the switch has a case for every
  // enumerator.
  return "?";
}

// The skills dialog is opened with a finished download nobody has taken:
// closing it must let go of that too.
void skills_open_with_download(App_State& state) {
  state.skills.open = true;
  state.skills.phase = Skills_Phase::Checking;
  // The job is allocated here and held only through state.skills.fetch. The final
  // skills_fetch_jobs_alive() check passes only if a closing call or app_teardown frees it.
  auto* job = new Skills_Fetch_Job;
  job->phase = Skills_Fetch_Phase::Done;  // no worker: whoever lets go frees it
  state.skills.fetch = job;
}

void open_overlay(App_State& state, Overlay o) {
  // Every overlay is opened against the first task of the first project, which fresh() fills.
  // Calling this before fresh() would index an empty vector.
  const Task& task = state.snapshot.projects[0].tasks[0];
  switch (o) {
    case Overlay::Picker: state.picker.palette.open = true; break;
    case Overlay::Search: state.search.palette.open = true; break;
    // The board card counts as open while open_path is non-empty, so setting the path is all that
    // opening it takes.
    case Overlay::Board_Card: state.board.open_path = task.path; break;
    case Overlay::Cancel:
      state.cancel_prompt.open = true;
      state.cancel_prompt.path = task.path;
      state.cancel_prompt.label = task.label;
      break;
    case Overlay::Archive:
      state.archive_prompt.open = true;
      state.archive_prompt.project = state.snapshot.projects[0].name;
      break;
    case Overlay::Skills: skills_open_with_download(state); break;
    case Overlay::Settings: state.settings_open = true; break;
    case Overlay::About: state.about.open = true; break;
    case Overlay::Whats_New: state.whats_new.open = true; break;
    case Overlay::Sheet: state.shortcut_sheet_open = true; break;
  }
}

bool overlay_is_open(const App_State& state, Overlay o) {
  switch (o) {
    case Overlay::Picker: return state.picker.palette.open;
    case Overlay::Search: return state.search.palette.open;
    case Overlay::Board_Card: return !state.board.open_path.empty();
    case Overlay::Cancel: return state.cancel_prompt.open;
    case Overlay::Archive: return state.archive_prompt.open;
    case Overlay::Skills:
      // The skills dialog counts as open while any trace of it remains: the open flag, a held
      // fetch job, or a phase other than Closed. A closer that clears only the flag still shows up
      // here.
      return state.skills.open || state.skills.fetch || state.skills.phase != Skills_Phase::Closed;
    case Overlay::Settings: return state.settings_open;
    case Overlay::About: return state.about.open;
    case Overlay::Whats_New: return state.whats_new.open;
    case Overlay::Sheet: return state.shortcut_sheet_open;
  }
  return false;
}

// The result is the names of the open overlays in all_overlays order; an empty vector means
// nothing is open.
std::vector<std::string> open_overlays(const App_State& state) {
  std::vector<std::string> out;
  for (Overlay o : all_overlays)
    if (overlay_is_open(state, o)) out.push_back(overlay_name(o));
  return out;
}

struct Overlays_Test : ::testing::Test {
  varnel_test::Temp_Tree tree;
  // A fresh record for every case: one project of two tasks, the first selected.
  void fresh(App_State& s) {
    s.snapshot.projects = {
        project_from("web-app", {{.id = 1, .title = "Add a dark theme"}, {.id = 2, .title = "Fix login"}})};
    s.selected_project = 0;
    s.selected_task = 0;
    // The settings path lies under the test's temporary tree, so any preferences written during a
    // case stay inside it.
    s.preferences_path = tree.path("settings.json");
    s.view_mode = View_Mode::List;
  }
};

TEST_F(Overlays_Test, EachOpenerClosesTheOverlaysItReplaces) {
  struct Opener {
    const char* name;
    void (*open)(App_State&);
    Overlay own;
    std::vector<Overlay> closes;
  };
  using O = Overlay;
  // Each row names the overlay the opener shows itself and the overlays it must close. An overlay
  // absent from closes is expected to stay open alongside the new one.
  const Opener openers[] = {
      {"skills_open", skills_open, O::Skills,
       {O::Picker, O::Settings, O::Sheet, O::About, O::Whats_New, O::Board_Card, O::Cancel, O::Archive}},
      {"search_open", search_open, O::Search,
       {O::Settings, O::Picker, O::Sheet, O::Skills, O::Board_Card, O::Cancel, O::Archive}},
      {"project_picker_open", project_picker_open, O::Picker,
       {O::Settings, O::About, O::Sheet, O::Skills, O::Board_Card, O::Cancel, O::Archive}},
      {"archive_prompt_open", archive_prompt_open, O::Archive,
       {O::Settings, O::Picker, O::Sheet, O::Search, O::Skills, O::Board_Card, O::Cancel}},
      // A prompt opened over another one replaces it; nothing else closes.
      {"cancel_prompt_open", [](App_State& s) { cancel_prompt_open(s, 1); }, O::Cancel, {}},
  };
  for (const Opener& opener : openers) {
    for (Overlay before : all_overlays) {
      App_State s;
      fresh(s);
      open_overlay(s, before);
      opener.open(s);

      std::vector<std::string> want;
      // For example, search_open over the skills dialog finds Skills in its list, so want is
      // {"task search"}. skills_open over Search does not list Search, so want is {"task search",
      // "skills dialog"}. When before equals own, its name still appears once.
      bool closed = std::find(opener.closes.begin(), opener.closes.end(), before) != opener.closes.end();
      for (Overlay o : all_overlays)
        if (o == opener.own || (o == before && !closed)) want.push_back(overlay_name(o));
      EXPECT_EQ(open_overlays(s), want) << opener.name << " over the " << overlay_name(before);
      // Every opener, including a replacing one, must leave rebuild set.
      EXPECT_TRUE(s.rebuild) << opener.name;
      // When skills_open runs over the skills dialog, that overlay stays open and its job is left
      // for app_teardown to free, so the check runs only when another opener closed it.
      if (closed && before == Overlay::Skills && opener.own != Overlay::Skills) {
        EXPECT_EQ(skills_fetch_jobs_alive(), 0) << opener.name << " lets go of the skills download";
      }
      app_teardown(s);
    }
  }
  // After every case has been torn down, no job created by skills_open_with_download may remain.
  EXPECT_EQ(skills_fetch_jobs_alive(), 0);
}

// Ctrl+F and Ctrl+P reach the window while a dialog holds the keyboard; the
// palette they open takes the dialog's place instead of covering it.
TEST_F(Overlays_Test, PaletteShortcutsReplaceAnOpenDialog) {
  struct Case {
    const char* name;
    ui::Key key;
    Overlay dialog;
    Overlay palette;
  };
  const Case cases[] = {
      {"Ctrl+F over the skills dialog", ui::Key::F, Overlay::Skills, Overlay::Search},
      {"Ctrl+P over the skills dialog", ui::Key::P, Overlay::Skills, Overlay::Picker},
      {"Ctrl+F over the cancel prompt", ui::Key::F, Overlay::Cancel, Overlay::Search},
      {"Ctrl+P over the archive prompt", ui::Key::P, Overlay::Archive, Overlay::Picker},
  };
  for (const Case& c : cases) {
    App_State state;
    fresh(state);
    state.tables = &shell_tables();
    ui_test::Driver d{ui::Rect{0, 1100, 0, 700}};
    d.ctx.motion_mode = ui::Motion_Mode::Off;
    auto frame = [&] {
      // Input queued by d.key is moved out and the queue cleared, so each event reaches exactly
      // one frame.
      std::vector<ui::Input_Event> input = std::move(d.pending);
      d.pending.clear();
      build_and_apply(&d.ctx, state, d.viewport, input, 34, build_ui);
    };
    open_overlay(state, c.dialog);
    // The dialog is built over three frames before the shortcut is sent; the assert confirms it is
    // registered in d.ctx.overlays, so the key really arrives while a dialog holds the keyboard.
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_FALSE(d.ctx.overlays.empty()) << c.name << ": the dialog is up";

    d.key(c.key, ui::Modifiers{ui::Modifier::Control});
    for (int i = 0; i < 3; ++i) frame();
    // Only the palette may be left: the dialog must be closed, not just covered.
    EXPECT_EQ(open_overlays(state), std::vector<std::string>{overlay_name(c.palette)}) << c.name;
    // Teardown also releases the skills job in the cases where the dialog was opened with one.
    app_teardown(state);
  }
}

}  // namespace
}  // namespace varnel
