// The settings page on the headless driver: clicks and keys change the
// settings and save them at once, the rows follow the state, the dialog
// keeps one size across its tabs, and how the page looks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "golden.h"
#include "ui/label.h"
#include "ui/select.h"
#include "varnel/app/app.h"
#include "varnel/app/roots.h"
#include "varnel/shell/commands.h"
#include "varnel/shell/settings_page.h"
#include "varnel/shell/welcome.h"
#include "varnel/store/dates.h"
#include "varnel/store_fixture.h"
#include "varnel/views/common/theme_apply.h"
#include "varnel/zone_fixture.h"

namespace varnel {
namespace {

// The update address the program finds, as the build or the environment
// gives it, for the life of the value.
struct Update_Address {
  // This holds the variable's earlier value, if there was one, so the destructor can put it back.
  // When there was none, the destructor unsets the variable, so no test leaks an address into the
  // next one.
  std::optional<std::string> before;
  explicit Update_Address(const char* url) {
    if (const char* value = std::getenv("VARNEL_UPDATE_URL")) before = value;
    setenv("VARNEL_UPDATE_URL", url, 1);
  }
  ~Update_Address() {
    if (before)
      setenv("VARNEL_UPDATE_URL", before->c_str(), 1);
    else
      unsetenv("VARNEL_UPDATE_URL");
  }
};
// Not an https address: none, even in a build that has one of its own.
constexpr const char* no_update_address = "none";

// The date is pinned so the date note renders the same every run. Motion is off in both the
// driver's context and the state. The page starts open on a single discovery root whose flag is
// false.
struct Settings_View_Test : ::testing::Test {
  varnel_test::Temp_Tree tree;
  varnel_test::Pinned_Today today{"2026-03-01"};
  App_State state;
  ui_test::Driver d{ui::Rect{0, 900, 0, 640}};

  void SetUp() override {
    d.ctx.motion_mode = ui::Motion_Mode::Off;
    state.motion_mode = ui::Motion_Mode::Off;
    state.preferences_path = tree.path("settings.json");
    state.appearance.light_palette = "light";
    state.appearance.dark_palette = "dark";
    state.discovery_roots = {{tree.path("projects"), false}};
    std::filesystem::create_directories(tree.path("projects"));
    // The palettes named above are applied to the context before the page is opened and first
    // built.
    appearance_apply(&d.ctx, state);
    settings_page_open(state);
  }
  void pass() {
    d.pass([&](ui::Element*) { build_settings(&d.ctx, state); });
  }
  // Input is dispatched at a pass's end and read by the next build.
  void settle() {
    pass();
    pass();
    pass();
  }
  std::string saved() const { return tree.read("settings.json"); }
  void forget() { std::filesystem::remove(state.preferences_path); }
  // This looks up an element by its keys below the dialog's panel. An empty tail gives the panel
  // itself, which is how the dialog's size is measured.
  ui::Element* find(std::initializer_list<std::string_view> tail) {
    return d.element_below(d.element({"settings-dialog", "panel"}), tail);
  }
  // The click lands at the centre of the element's bounds and then settles, so the next lookup
  // sees the state after the click.
  void click(ui::Element* e) {
    ASSERT_NE(e, nullptr);
    d.click((e->bounds.l + e->bounds.r) / 2, (e->bounds.t + e->bounds.b) / 2);
    settle();
  }
  // This clicks the header tab whose key comes from settings_tabs and checks that the state moved
  // to that tab.
  void tab(Settings_Tab which) {
    click(find({"header", "tab-row", "tabs", settings_tabs[size_t(which)].key}));
    ASSERT_EQ(state.settings_tab, which);
  }
  // Focuses an element and presses a key on it.
  void key_on(ui::Element* e, ui::Key k) {
    // Focus is set directly through focused_id rather than by clicking, so the key goes to exactly
    // this element.
    ASSERT_NE(e, nullptr);
    d.ctx.focused_id = e->id;
    d.key(k);
    settle();
  }
};

TEST_F(Settings_View_Test, RemoveShowsOnlyWithTwoRoots) {
  settle();
  // With one root the row shows its path but no remove button, so the last root cannot be removed.
  EXPECT_NE(find({"pages", "folders", "folders", "controls", "list", "folders", "folder-0", "path"}), nullptr);
  EXPECT_EQ(find({"pages", "folders", "folders", "controls", "list", "folders", "folder-0", "remove"}), nullptr);
  state.discovery_roots.push_back({tree.path("one"), true});
  settle();
  ui::Element* second = find({"pages", "folders", "folders", "controls", "list", "folders", "folder-1", "remove"});
  ASSERT_NE(find({"pages", "folders", "folders", "controls", "list", "folders", "folder-0", "remove"}), nullptr);
  ASSERT_NE(second, nullptr);
  // The remove button's inspect name carries the folder as folder_display shows it, so each button
  // is told apart by name.
  EXPECT_EQ(second->inspect_name, "Remove " + folder_display(tree.path("one")));
  click(second);
  // A click on remove records index 1 in root_remove rather than dropping the root at once.
  EXPECT_EQ(state.root_remove, 1);
  // Add asks for a folder choice that adds a root rather than replacing one.
  click(find({"pages", "folders", "folder-add", "controls", "add-folder"}));
  EXPECT_TRUE(state.folder_choice_pending);
  EXPECT_FALSE(state.folder_choice_replace);
}

// Add… without a folder picker says what to do instead inside the dialog,
// whole, under the button.
TEST_F(Settings_View_Test, AddSaysWhatToDoWithoutAPicker) {
  settle();
  EXPECT_EQ(find({"pages", "folders", "folder-no-picker"}), nullptr);
  state.folder_picker_missing = true;
  settle();
  ui::Element* note = find({"pages", "folders", "folder-no-picker", "controls", "note"});
  ASSERT_NE(note, nullptr);
  // The struct name is checked before the cast, so the cast only runs on a Wrapped_Label.
  ASSERT_EQ(note->struct_name, "Wrapped_Label");
  EXPECT_EQ(reinterpret_cast<ui::Wrapped_Label*>(note)->text, no_folder_picker_text);
  ui::Element* add = find({"pages", "folders", "folder-add", "controls", "add-folder"});
  ASSERT_NE(add, nullptr);
  // The note starts at or below the button's bottom edge and ends within the panel's right edge,
  // so it sits under Add and stays inside the dialog.
  EXPECT_GE(note->bounds.t, add->bounds.b);
  EXPECT_LE(note->bounds.r, d.element({"settings-dialog", "panel"})->bounds.r);
}

TEST_F(Settings_View_Test, TabsKeepOneDialogSize) {
  // There are five roots in all, giving the folders list several rows.
  for (int i = 0; i < 4; ++i) state.discovery_roots.push_back({tree.path("p" + std::to_string(i)), true});
  settle();
  ui::Element* panel = find({});
  ASSERT_NE(panel, nullptr);
  const ui::Rect first = panel->bounds;
  for (Settings_Tab t : {Settings_Tab::Appearance, Settings_Tab::General, Settings_Tab::Folders}) {
    tab(t);
    // The panel's bounds after each tab must equal those from the first build.
    EXPECT_EQ(find({})->bounds, first) << int(t);
    ui::Inspect_Properties note;
    ui::Element* e = find({"header", "note"});
    e->control.inspect(e, &note);
    EXPECT_EQ(note.name, settings_tabs[size_t(t)].description);
  }
  // The arrows move between the tabs from the keyboard.
  key_on(find({"header", "tab-row", "tabs"}), ui::Key::Right);
  // The loop last showed Folders; Right on the tab row moves from there to Appearance.
  EXPECT_EQ(state.settings_tab, Settings_Tab::Appearance);
  // The root list shows at least three and a half rows.
  tab(Settings_Tab::Folders);
  ui::Element* list = find({"pages", "folders", "folders", "controls", "list"});
  ui::Element* row = find({"pages", "folders", "folders", "controls", "list", "folders", "folder-0"});
  ASSERT_NE(list, nullptr);
  // A worked example: with rows 40 high and an MD gap of 8, the list must be at least 3.5 × 48 =
  // 168 high.
  EXPECT_GE(list->bounds.b - list->bounds.t,
            int64_t(3.5 * double(row->bounds.b - row->bounds.t + d.ctx.theme.gap[ui::Spacing_Size::MD])));
}

TEST_F(Settings_View_Test, AppearanceLeavesAndFollowsTheSystem) {
  state.system_appearance = ui::System_Appearance::Dark;
  state.settings_tab = Settings_Tab::Appearance;
  settle();
  EXPECT_EQ(state.appearance.appearance_choice, 0);
  click(find({"pages", "appearance", "mode", "controls", "choice", "light"}));
  EXPECT_FALSE(state.appearance.follow_system);
  EXPECT_EQ(state.appearance.manual_appearance, ui::System_Appearance::Light);
  EXPECT_NE(saved().find("\"appearance_mode\": \"light\""), std::string::npos) << saved();
  click(find({"pages", "appearance", "mode", "controls", "choice", "system"}));
  EXPECT_TRUE(state.appearance.follow_system);
  EXPECT_EQ(state.appearance.manual_appearance, ui::System_Appearance::Dark);
  // Motion is written to both the state and the live context, so the change shows without
  // reopening.
  click(find({"pages", "appearance", "motion", "controls", "choice", "fast"}));
  EXPECT_EQ(state.motion_mode, ui::Motion_Mode::Fast);
  EXPECT_EQ(d.ctx.motion_mode, ui::Motion_Mode::Fast);
}

TEST_F(Settings_View_Test, MatchPaletteWaitsForValueColors) {
  state.settings_tab = Settings_Tab::Appearance;
  settle();
  ui::Element* match = find({"pages", "appearance", "value-colors", "controls", "value-colors-match"});
  ASSERT_NE(match, nullptr);
  // The checkbox stays disabled and drawn at 0.4 opacity until value colors is set to Text. The
  // click below therefore leaves the flag false.
  EXPECT_TRUE(match->flags.has(ui::Element_Flag::Disabled));
  EXPECT_FLOAT_EQ(match->opacity, 0.4f);
  click(match);
  EXPECT_FALSE(state.value_colors_match);
  // Down on the value-colors select chooses Text, which enables the checkbox.
  key_on(find({"pages", "appearance", "value-colors", "controls", "value-colors"}), ui::Key::Down);
  EXPECT_EQ(state.value_colors, Value_Colors::Text);
  // The file is deleted before the tick, so its existence afterwards shows that ticking saved it.
  forget();
  match = find({"pages", "appearance", "value-colors", "controls", "value-colors-match"});
  EXPECT_FALSE(match->flags.has(ui::Element_Flag::Disabled));
  click(match);
  EXPECT_TRUE(state.value_colors_match);
  EXPECT_TRUE(std::filesystem::exists(state.preferences_path));
  key_on(find({"pages", "appearance", "value-colors", "controls", "value-colors-match"}), ui::Key::Space);
  EXPECT_FALSE(state.value_colors_match);
  ui::Inspect_Properties props;
  match->control.inspect(match, &props);
  EXPECT_EQ(props.role, "checkbox");
  EXPECT_EQ(props.name, "Match palette");
}

TEST_F(Settings_View_Test, GeneralRowsShowAndSaveTheirValues) {
  // An https update address makes the update box live for this test.
  Update_Address address("https://updates.example.org");
  state.settings_tab = Settings_Tab::General;
  state.stale_hours = 0;  // from an old file
  settle();
  auto* width = reinterpret_cast<ui::Select*>(find({"pages", "general", "view", "controls", "board-width", "choice"}));
  ASSERT_NE(width, nullptr);
  // Index 1 is Normal; Up moves it to 0, Narrow, which is saved at once.
  EXPECT_EQ(*width->selected, 1);  // Normal
  key_on(&width->element, ui::Key::Up);
  EXPECT_EQ(state.board.width, Board_Width::Narrow);
  EXPECT_NE(saved().find("\"board_width\": \"narrow\""), std::string::npos);
  auto* stale = reinterpret_cast<ui::Select*>(find({"pages", "general", "stale", "controls", "stale-hours"}));
  // The stored 0 hours shows as 4 hours, and Down moves it to the next option, 6.
  EXPECT_EQ(stale->options[size_t(*stale->selected)], "4 hours");
  key_on(&stale->element, ui::Key::Down);
  EXPECT_EQ(state.stale_hours, 6);
  key_on(find({"pages", "general", "dates", "controls", "date-format"}), ui::Key::Down);
  EXPECT_EQ(state.date_format, Date_Format::US);
  auto* today = reinterpret_cast<ui::Label*>(find({"pages", "general", "dates", "controls", "note"}));
  // The note under the date format shows the pinned day in the newly chosen US form.
  EXPECT_EQ(today->text, date_text("2026-03-01", Date_Format::US, Date_Form::Full));
  forget();
  click(find({"pages", "general", "updates", "controls", "column", "check"}));
  EXPECT_TRUE(state.update_check_disabled);
  EXPECT_TRUE(std::filesystem::exists(state.preferences_path));
  // The available row is hidden while no latest version is known.
  EXPECT_EQ(find({"pages", "general", "updates", "controls", "column", "available"}), nullptr);
  const std::string_view version = "2.0.0";
  // The version's characters are copied into the fixed buffer and latest_len marks where they end,
  // so no terminator is needed.
  std::copy(version.begin(), version.end(), state.update.latest.begin());
  state.update.latest_len = version.size();
  settle();
  auto* text = reinterpret_cast<ui::Label*>(find({"pages", "general", "updates", "controls", "column", "available", "text"}));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text, "Varnel 2.0.0 is available.");
}

// A build without an update address never asks: its box shows no tick and
// takes no change, and the setting stays as stored for a build that has one.
TEST_F(Settings_View_Test, TheUpdateCheckShowsWhatTheBuildDoes) {
  const std::string asks =
      "At start-up Varnel asks updates.example.org for the latest version number. Your files never leave your machine.";
  const std::string never = "This build has no update service, so Varnel never checks for updates.";
  struct Case {
    const char* address;
    bool check_disabled;  // as stored
    bool enabled, ticked;
    const std::string& note;
  };
  // The box is ticked only when it is enabled and the stored flag is off. An address without https
  // disables the box whatever was stored.
  const Case cases[] = {
      {"https://updates.example.org/", false, true, true, asks},
      {"https://updates.example.org/", true, true, false, asks},
      {no_update_address, false, false, false, never},
      {no_update_address, true, false, false, never},
  };
  state.settings_tab = Settings_Tab::General;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address) + (c.check_disabled ? ", turned off" : ", turned on"));
    // The address is set per case and restored when this iteration ends.
    Update_Address address(c.address);
    state.update_check_disabled = c.check_disabled;
    forget();
    settle();
    ui::Element* box = find({"pages", "general", "updates", "controls", "column", "check"});
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->flags.has(ui::Element_Flag::Disabled), !c.enabled);
    ui::Inspect_Properties props;
    box->control.inspect(box, &props);
    EXPECT_EQ(props.checked, c.ticked);
    ui::Element* note = find({"pages", "general", "updates", "controls", "column", "note"});
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(reinterpret_cast<ui::Wrapped_Label*>(note)->text, c.note);
    // A click and two Spaces make three toggles, so an enabled box ends flipped from its stored
    // value. For example, stored off with an https address ends on. A disabled box keeps the
    // stored value and never writes the file.
    click(box);
    key_on(find({"pages", "general", "updates", "controls", "column", "check"}), ui::Key::Space);
    key_on(find({"pages", "general", "updates", "controls", "column", "check"}), ui::Key::Space);
    // On, and back: three turns in all where the box takes them.
    EXPECT_EQ(state.update_check_disabled, c.enabled ? !c.check_disabled : c.check_disabled);
    EXPECT_EQ(std::filesystem::exists(state.preferences_path), c.enabled);
  }
}

TEST_F(Settings_View_Test, RejectedTaskFolderShowsOnTheNextOpening) {
  state.tasks_folder = "docs/tasks";
  settle();
  ui::Element* field = find({"pages", "folders", "tasks-folder", "controls", "field"});
  ASSERT_NE(field, nullptr);
  // The draft starts as a copy of the current folder.
  EXPECT_EQ(state.tasks_folder_draft, "docs/tasks");
  d.ctx.focused_id = field->id;
  d.key(ui::Key::End);
  // Ten backspaces after End delete all ten characters of "docs/tasks".
  for (int i = 0; i < 10; ++i) d.key(ui::Key::Backspace);
  settle();
  d.text("../x");
  settle();
  EXPECT_EQ(state.tasks_folder_draft, "../x");
  click(find({"footer", "done"}));
  EXPECT_FALSE(state.settings_open);
  EXPECT_TRUE(state.tasks_folder_pending);
  // Applying rejects "../x" and keeps the earlier folder.
  tasks_folder_apply(state);
  EXPECT_EQ(state.tasks_folder, "docs/tasks");
  settings_page_open(state);
  settle();
  auto* error = reinterpret_cast<ui::Label*>(find({"pages", "folders", "tasks-folder-error", "controls", "error"}));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->text, "Use a folder inside each project, such as docs/tasks.");
  // On reopening, the error shows and the rejected draft is kept for editing rather than reset.
  EXPECT_EQ(state.tasks_folder_draft, "../x");
}

TEST_F(Settings_View_Test, EnterInTheFolderFieldAppliesAndEscapeCloses) {
  settle();
  // Enter applies the typed folder but leaves the page open.
  key_on(find({"pages", "folders", "tasks-folder", "controls", "field"}), ui::Key::Enter);
  EXPECT_TRUE(state.tasks_folder_pending);
  EXPECT_TRUE(state.settings_open);
  // The flag is cleared so that the check after Escape proves Escape itself set it again.
  state.tasks_folder_pending = false;
  key_on(find({"footer", "done"}), ui::Key::Escape);
  EXPECT_FALSE(state.settings_open);
  EXPECT_TRUE(state.tasks_folder_pending);
}

TEST_F(Settings_View_Test, AboutClosesThePageAndOpensTheAboutBox) {
  settle();
  EXPECT_NE(find({"footer", "settings-folder"}), nullptr);
  click(find({"footer", "about"}));
  EXPECT_FALSE(state.settings_open);
  // About leaves about_after_settings false, so closing the about box does not return to settings.
  // Like any close, it also marks the folder pending.
  EXPECT_TRUE(state.about.open);
  EXPECT_FALSE(state.about_after_settings);
  EXPECT_TRUE(state.tasks_folder_pending);
}

TEST_F(Settings_View_Test, SettingsFolderShowsTheFolderOrSaysItCannot) {
  std::string shown;
  state.reveal_user = &shown;
  // The stub records the path it was asked to show and reports failure, which turns into the
  // status message checked below.
  state.reveal_path = [](void* user, std::string_view path) {
    *static_cast<std::string*>(user) = path;
    return false;
  };
  settle();
  click(find({"footer", "settings-folder"}));
  // The folder shown is the one holding settings.json, here the tree's root.
  EXPECT_EQ(shown, tree.root());
  EXPECT_EQ(state.status_message, "Could not show " + tree.root());
}

TEST_F(Settings_View_Test, SettingsFolderIsDisabledWhenMissing) {
  state.preferences_path = tree.path("gone/settings.json");
  settle();
  ui::Element* open = find({"footer", "settings-folder"});
  ASSERT_NE(open, nullptr);
  // A settings file whose folder does not exist leaves the button present but disabled. An empty
  // path removes the button altogether.
  EXPECT_TRUE(open->flags.has(ui::Element_Flag::Disabled));
  state.preferences_path.clear();
  settle();
  EXPECT_EQ(find({"footer", "settings-folder"}), nullptr);
}

TEST_F(Settings_View_Test, LooksAsReviewed) {
  ASSERT_TRUE(d.fonts);
  // A build as built by default, without an update address.
  Update_Address address(no_update_address);
  // Paths that read the same on every machine.
  state.discovery_roots = {{"/srv/work/projects", false}, {"/srv/notes/handbook", true}};
  // With no preferences path the settings-folder button is absent, so no machine-specific path
  // appears in the reference images.
  state.preferences_path.clear();
  state.value_colors = Value_Colors::Text;
  for (Settings_Tab t : {Settings_Tab::Folders, Settings_Tab::Appearance, Settings_Tab::General}) {
    state.settings_tab = t;
    settle();
    settle();
    // Each tab is compared against its own reference image, named from the tab's key.
    ui_test::expect_reference(d, "settings-" + std::string(settings_tabs[size_t(t)].key));
  }
}

}  // namespace
}  // namespace varnel
