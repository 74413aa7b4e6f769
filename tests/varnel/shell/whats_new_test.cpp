// What's new: the last seen version, the dialog's highlights and changelog
// link, and the update button's label and fill.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "driver.h"
#include "ui/label.h"
#include "varnel/app/app.h"
#include "varnel/app/version.h"
#include "varnel/shell/whats_new.h"
#include "varnel/store_fixture.h"

namespace varnel {
namespace {

using varnel_test::Temp_Tree;

// Checks when the what's-new dialog opens, how its changelog link is made, what the dialog shows
// and how it is dismissed, and the update button's label and fill. bump parses a version, adds by
// to the part chosen by part (0 major, 1 minor, 2 patch) and prints the three numbers dotted, so
// bump("1.0.1", 0, 1) gives "2.0.1"; it yields a version later than the built-in one whatever that
// is. Each version case gets a fresh temporary settings path and state, and is read back through
// the file's existence and the state.
std::string bump(std::string_view version, int part, int by) {
  Version v = version_parse(version).version;
  uint32_t* parts[] = {&v.major, &v.minor, &v.patch};
  *parts[part] = uint32_t(int64_t(*parts[part]) + by);
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

TEST(Whats_New, LastSeenVersion) {
  const std::string built_in(identity().version);
  struct Case {
    std::string seen;
    bool saved;
    bool opened;  // with highlights
  };
  // A saved case writes the settings file and stores the built-in version; of these cases, only
  // the readable ones older than the built-in open the dialog, and empty or unreadable ones are
  // saved silently.
  const Case cases[] = {
      {"", true, false},                          // first start
      {"1.0", true, false},                       // unreadable
      {"x.y.z", true, false},                     // unreadable
      {built_in, false, false},                   // the same release
      {bump(built_in, 0, 1), false, false},       // a later release ran before
      {"0.0.0", true, true},                      // an upgrade
      // This release is 1.0.1.
      {"1.0.0", true, true},
      {"1.0.1", false, false},
      {"2.0.0", false, false},
  };
  const std::string_view highlights[] = {"One"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seen);
    Temp_Tree tree;
    App_State state;
    state.preferences_path = tree.path("settings.json");
    state.last_seen_version = c.seen;
    whats_new_start(state, highlights);
    EXPECT_EQ(std::filesystem::exists(state.preferences_path), c.saved);
    EXPECT_EQ(state.last_seen_version, c.saved ? built_in : c.seen);
    EXPECT_EQ(state.whats_new.open, c.opened);
  }
  // This release has no highlights, so an upgrade opens nothing.
  App_State state;
  state.last_seen_version = "0.0.0";
  whats_new_start(state);
  EXPECT_FALSE(state.whats_new.open);
  EXPECT_EQ(state.last_seen_version, built_in);
}

TEST(Whats_New, ChangelogAnchor) {
  ui_test::Driver d;
  d.pass([](ui::Element*) {});
  // The anchor swaps dots for hyphens, and the link is the site from VARNEL_SITE_URL plus
  // /varnel/changelog/# and that anchor.
  EXPECT_EQ(release_anchor(&d.ctx, "1.0.1"), "1-0-1");
  setenv("VARNEL_SITE_URL", "https://example.org", 1);
  EXPECT_EQ(varnel_changelog_url(&d.ctx, "1.0.1"), "https://example.org/varnel/changelog/#1-0-1");
  setenv("VARNEL_SITE_URL", "http://example.org", 1);  // never lowered to plain HTTP
  EXPECT_EQ(varnel_changelog_url(&d.ctx, "1.0.1"), "");
  // Unset so later tests see no site.
  unsetenv("VARNEL_SITE_URL");
}

TEST(Whats_New, AtMostThreeHighlights) {
  ui_test::Driver d;
  App_State state;
  state.whats_new.open = true;
  const std::string_view four[] = {"A", "B", "C", "D"};
  for (int i = 0; i < 30; ++i) d.pass([&](ui::Element*) { build_whats_new(&d.ctx, state, four); });
  ui::Element* list = d.element({"whats-new-dialog", "card", "panel", "highlights"});
  ASSERT_NE(list, nullptr);
  int n = 0;
  for (ui::Element* c = list->children.head; c; c = c->node.next) ++n;
  // Four highlights in, three rows out.
  EXPECT_EQ(n, 3);
  ui::Element* title = d.element({"whats-new-dialog", "card", "panel", "title"});
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(reinterpret_cast<ui::Wrapped_Label*>(title)->text,
            "What's new in Varnel " + std::string(identity().version));
  // Escape, then two passes; a true result from either one counts as dismissed.
  d.key(ui::Key::Escape);
  bool dismissed = false;
  for (int i = 0; i < 2; ++i) d.pass([&](ui::Element*) { dismissed = build_whats_new(&d.ctx, state, four) || dismissed; });
  EXPECT_TRUE(dismissed);
  EXPECT_FALSE(state.whats_new.open);
}

TEST(Update_Button, ShownWithANewerVersionAndFadesOnHover) {
  ui_test::Driver d;
  App_State state;
  ui::Box* box = nullptr;
  auto build = [&](ui::Element* root) { box = update_button_make(root, state); };
  d.pass(build);
  EXPECT_EQ(box, nullptr);
  const std::string v = "2.0.0";
  std::copy(v.begin(), v.end(), state.update.latest.begin());
  state.update.latest_len = v.size();
  d.pass(build);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->inspect_props.name, "Update 2.0.0");
  EXPECT_GE(box->preferred.h, 28);
  ui::Element plain;
  // 35 at rest, with or without element state; 61 at full hover, and a NaN hover with a full press
  // still gives 61.
  EXPECT_EQ(update_button_alpha(&plain), 35u);
  ui::Element_State s;
  plain.state = &s;
  EXPECT_EQ(update_button_alpha(&plain), 35u);
  s.hover_t = 1;
  EXPECT_EQ(update_button_alpha(&plain), 61u);
  s.hover_t = std::nanf("");
  s.press_t = 1;
  EXPECT_EQ(update_button_alpha(&plain), 61u);
}

}  // namespace
}  // namespace varnel
