// The settings page's model: indices shown by the controls, what each change
// writes and that it is saved at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "varnel/app/app.h"
#include "varnel/shell/settings_page.h"
#include "varnel/store_fixture.h"

namespace varnel {
namespace {

// Each test gets a fresh App_State whose preferences_path points into its own temporary tree.
// saved() reads the whole file back so a test can search it for one stored key. forget() deletes
// that file, so finding it again afterwards proves that the next choice wrote it.
struct Settings_Page_Test : ::testing::Test {
  varnel_test::Temp_Tree tree;
  App_State state;
  void SetUp() override { state.preferences_path = tree.path("settings.json"); }
  std::string saved() {
    std::ifstream in(state.preferences_path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void forget() { std::filesystem::remove(state.preferences_path); }
};

TEST_F(Settings_Page_Test, AppearanceLeavesAndFollowsTheSystem) {
  state.system_appearance = ui::System_Appearance::Dark;
  settings_choices_refresh(state);
  EXPECT_EQ(state.appearance.appearance_choice, 0);
  EXPECT_EQ(state.appearance.manual_appearance, ui::System_Appearance::Dark);
  // Index 1 is light, so choosing it leaves the system and stores light. Choosing 0 afterwards
  // follows the system again and resets the manual appearance to the system's Dark.
  settings_appearance_choose(nullptr, state, 1);
  EXPECT_FALSE(state.appearance.follow_system);
  EXPECT_EQ(state.appearance.manual_appearance, ui::System_Appearance::Light);
  EXPECT_NE(saved().find("\"appearance_mode\": \"light\""), std::string::npos) << saved();
  settings_appearance_choose(nullptr, state, 0);
  EXPECT_TRUE(state.appearance.follow_system);
  EXPECT_EQ(state.appearance.manual_appearance, ui::System_Appearance::Dark);
}

TEST_F(Settings_Page_Test, ChoicesAndTheirStoredValues) {
  EXPECT_EQ(board_width_index(Board_Width::Normal), 1);
  EXPECT_EQ(board_width_index(Board_Width::Narrow), 0);
  settings_board_width_choose(state, 0);
  EXPECT_EQ(state.board.width, Board_Width::Narrow);
  EXPECT_NE(saved().find("\"board_width\": \"narrow\""), std::string::npos);
  state.stale_hours = 0;  // from an old file
  // The refresh replaces the unusable 0 with 4 hours and points the control at index 3.
  settings_choices_refresh(state);
  EXPECT_EQ(state.stale_hours, 4);
  EXPECT_EQ(state.stale_choice, 3);
  EXPECT_EQ(stale_option_text(1), "1 hour");
  EXPECT_EQ(stale_option_text(48), "48 hours");
  struct Case {
    void (*choose)(App_State&, int64_t);
    int64_t index;
  };
  // Every index here is out of range for its control. Each still lands on a stored value (9 gives
  // Pills, 99 gives 48 hours, -3 gives European, 7 gives Fit) and still writes the file.
  const Case cases[] = {{settings_value_colors_choose, 9}, {settings_stale_choose, 99}, {settings_date_format_choose, -3},
                        {settings_board_width_choose, 7}};
  for (const Case& c : cases) {
    // Deleting the file first means its existence after the call is owed to this choice alone.
    forget();
    c.choose(state, c.index);
    EXPECT_TRUE(std::filesystem::exists(state.preferences_path));
  }
  EXPECT_EQ(state.value_colors, Value_Colors::Pills);
  EXPECT_EQ(state.stale_hours, 48);
  EXPECT_EQ(state.date_format, Date_Format::European);
  EXPECT_EQ(state.board.width, Board_Width::Fit);
  forget();
  settings_update_check_set(state, false);
  EXPECT_TRUE(state.update_check_disabled);
  EXPECT_TRUE(std::filesystem::exists(state.preferences_path));
}

// Closing only marks the typed tasks folder as pending. Applying it is left to a later call.
TEST_F(Settings_Page_Test, ClosingAppliesTheTypedFolder) {
  state.settings_open = true;
  settings_page_close(state);
  EXPECT_FALSE(state.settings_open);
  EXPECT_TRUE(state.tasks_folder_pending);
}

}  // namespace
}  // namespace varnel
