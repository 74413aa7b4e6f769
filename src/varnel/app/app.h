#pragma once
// The application's one record. It begins with the task store's part
// (Store_State), so the store's procedures take it as it is, and adds what
// the shell and its views keep between frames. Fields are grouped by who
// owns them; the views of the main window, board, home and reader add their
// own groups with their own records.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/context.h"
#include "ui/menu_bar.h"
#include "ui/preferences.h"
#include "update/update.h"
#include "varnel/app/about_state.h"
#include "varnel/app/archive_dialog_state.h"
#include "varnel/app/board_state.h"
#include "varnel/app/cancel_prompt_state.h"
#include "varnel/app/moves_state.h"
#include "varnel/app/pick_state.h"
#include "varnel/app/picker_state.h"
#include "varnel/app/preview_state.h"
#include "varnel/app/project_memory.h"
#include "varnel/app/reader_document.h"
#include "varnel/app/reload.h"
#include "varnel/app/skills.h"
#include "varnel/models/plan.h"
#include "varnel/models/search.h"
#include "varnel/models/timeline.h"
#include "varnel/store/discovery.h"
#include "varnel/store/store_state.h"
#include "varnel/store/task.h"

namespace varnel {

struct App_State;
struct Shell_Tables;
struct Settings_Writer;

enum class View_Mode : uint8_t { List = 0, Board = 1, Home = 2, Plan = 3, Timeline = 4 };
enum class Settings_Tab : uint8_t { Folders = 0, Appearance = 1, General = 2 };
enum class Focus_Pane : uint8_t { None = 0, Tasks = 1, Preview = 2 };
enum class Preview_Tab : uint8_t { Task = 0, Reference = 1 };
enum class Value_Colors : uint8_t { Off = 0, Text = 1, Pills = 2 };
// The command table's ids; the table itself comes with the menu commands.
enum class Menu_Command : uint16_t;

enum class Board_Width : uint8_t { Normal = 0, Narrow = 1, Wide = 2, Fit = 3 };
enum class Board_Group : uint8_t { Status = 0, Readiness = 1 };
// "readiness" gives Readiness; every other text Status.
Board_Group board_group_parse(std::string_view text);

// The persisted parts of records whose views come later; each view's own
// fields join its record.
struct Board {
  Board_Width width = Board_Width::Normal;
  Board_Group group = Board_Group::Status;
  std::string open_path;  // the task open as a card; empty: none
  int64_t focus_column = 0;
  int64_t focus_row = 0;  // -1: the column's header or folded strip
  bool focus_pending = false;
  Board_Drag drag;
  Board_Pan pan;
  int64_t scroll = 0;  // id of the board's horizontal scroll view in the current pass
  std::vector<Board_Pan_Column> pan_columns;
  Reader reader;  // the open card's document
};
// A running task's file time, taken at the last reload.
struct Home_Modified {
  Task_Ref ref;
  int64_t modified = 0;  // nanoseconds since 1970-01-01 UTC
};
// The home view's memory while the program runs.
struct Home {
  std::vector<Home_Modified> modified;  // open running tasks whose file could be read
  std::string stats_scope;  // the statistics' project by name; empty: all projects
  int64_t stats_choice = 0;  // the scope select's index, written by the select
};
// The filter row's state; only `open` is saved. The option indices are
// rewritten from the current values every pass (a select keeps its index
// by reference).
struct Filter_Row {
  bool open = false;
  int64_t area = 0, tag = 0, hardness = 0, state = 0, sort = 0, group = 0;
  int64_t open_choice = 0;  // the select whose list was open after the last pass
  ui::Point press;          // the last left press of a pass, not used yet while `pressed`
  bool pressed = false;
};
struct Whats_New_State {
  bool open = false;
};
// The reference pane: a linked file shown beside the task.
struct Reference {
  std::string path;  // as opened; empty: closed
  std::string name;  // relative to `root`, or the file name
  std::string root;  // the root the file was resolved under
  std::string text;  // the whole file
  Task task;         // the file as a task, valid when `is_task`
  bool is_task = false;
  Reader reader;
  bool focus_pending = false;
  // The reader's document outlived a close: the pass that closed the pane
  // may still lay out elements built from it. Reset when the next pass begins.
  bool reset_pending = false;
};

inline constexpr int shortcut_count = 39;
struct Shortcut_Target {
  App_State* state = nullptr;
  int64_t id = 0;
};

struct App_State : Store_State {
  Graph_Load graph_load;  // what the bodies mention, after the first frame
  Reload_Ahead reload_ahead;
  Snapshot_Lineage lineage;  // of the snapshot in place, for what the views keep by task

  // ---- roots and tasks folder (the store's part holds the lists themselves)
  bool folder_choice_pending = false;
  bool folder_choice_replace = false;
  // A folder choice found no picker on this desktop: the pages with an add
  // button say what to do instead, in full, beside it.
  bool folder_picker_missing = false;
  std::optional<int64_t> root_remove;
  std::string tasks_folder_draft;
  bool tasks_folder_draft_ready = false;  // the draft has been set up once
  bool tasks_folder_pending = false;
  std::string tasks_folder_error;

  // ---- selection and per-project memory; read through the accessors below
  int64_t selected_task = -1;
  std::vector<int64_t> selection;  // task indices within the selected project
  int64_t selection_anchor = 0;
  std::vector<Project_Task_Selection> project_tasks;
  std::vector<std::string> recent_projects;  // most recent first, at most 32
  std::string restored_project;
  std::string restored_task;

  // ---- views
  View_Mode view_mode = View_Mode::Home;
  bool scene_pending = false;
  View_Mode scene_from = View_Mode::Home;
  int64_t scene_slide = 0;
  bool pick_rolled = false;
  int64_t preview_shown = 0;
  Board board;
  Moves moves;  // the move animation of rows and cards
  Timeline_Range timeline;
  Timeline timeline_pass;  // the last build's timeline; its charts point into it until the next build
  Plan plan;  // the plan view's picked tasks
  Home home;
  Filter_Row filter_row;
  int64_t task_pane_width = 420;
  int64_t task_pane_grab = 0;
  double preview_restore_y = 0;
  bool preview_restore_pending = false;
  bool preview_focus_pending = true;
  Focus_Pane focus_pane = Focus_Pane::None;
  bool reveal_selection = false;
  // The list is laid out anew before the reveal (a filter, a sort, a zoom):
  // the selected row's last bounds are stale until one more pass has laid
  // it out, and a reveal by them leaves it half out of sight.
  bool reveal_after_layout = false;
  int64_t preview_pane = 0;
  Preview_Tab preview_tab = Preview_Tab::Task;
  Reader reader;  // the task shown in the preview pane
  Reference reference;
  ui::Rect title_holes[14] = {};

  // ---- task list: search, project picker, archive prompt, pick for me
  Task_Search search;
  Random_Source random;  // pick for me; no draw: the system's source
  Archive_Prompt archive_prompt;
  Project_Picker picker;

  // ---- dialogs and menus
  bool settings_open = false;
  Settings_Tab settings_tab = Settings_Tab::Folders;
  bool about_after_settings = false;
  ui::menu_bar::State menu_bar;
  std::vector<Menu_Command> menu_pending;
  bool quit_requested = false;
  Cancel_Prompt cancel_prompt;
  Item_Menu item_menu;
  About_State about;
  Whats_New_State whats_new;
  bool shortcut_sheet_open = false;
  Shortcut_Target shortcut_targets[shortcut_count] = {};
  const Shell_Tables* tables = nullptr;  // the command and shortcut tables in force

  // ---- preferences (saved in the settings file)
  ui::Appearance_Preferences appearance;
  ui::System_Appearance system_appearance = ui::System_Appearance::Unknown;
  float zoom = 0;  // 1.0 = 100 %; 0 until set
  int64_t stale_hours = 4;
  int64_t stale_choice = 3;
  int64_t date_choice = 0;
  ui::Motion_Mode motion_mode = ui::Motion_Mode::Normal;
  Value_Colors value_colors = Value_Colors::Off;
  int64_t value_colors_choice = 0;
  bool value_colors_match = false;
  bool update_check_disabled = false;
  std::string last_seen_version;
  Skills_State skills;  // the skills dialog and its downloads; destination, custom folder and commit are saved
  update::State update;

  // ---- the settings file and the window placement
  std::string preferences_path;  // empty: nothing is read or saved
  File_System* settings_fs = nullptr;  // the file operations of a save; null: the system's
  Settings_Writer* settings_writer = nullptr;  // saves on its own thread; null: at once, on this one
  ui::Clock clock;                    // the placement debounce's clock; null: monotonic
  ui::Workspace_Window_Placement window_placement;
  bool has_placement = false;
  bool placement_pending = false;
  int64_t placement_changed = 0;  // clock nanoseconds

  // ---- reloading
  // The discovery walk of every reload; tests put a wrapper here to act
  // between the walk and what follows it.
  Snapshot (*discover)(std::span<const Discovery_Root> roots, std::string_view tasks_folder,
                       const Discovery_Reuse& reuse) = discover_roots;

  // ---- the native side
  bool (*reveal_path)(void* user_data, std::string_view path) = nullptr;
  void* reveal_user = nullptr;
  // Opens a web page in the browser (the skills dialog's manual download);
  // null: nothing opens.
  void (*open_url)(std::string_view url) = nullptr;

  // ---- what the views ask of the shell
  // Set by the shell before it builds a view (build_ui); the views sit
  // under the shell and reach it only through these. Null: nothing happens.
  void (*focus_tasks)(App_State& state) = nullptr;
  // The hint a project without tasks shows in the task list.
  void (*project_empty_hint)(ui::Element* parent, App_State& state, const Project& project) = nullptr;
};

// The selected project and task; null when the index lies outside the
// current arrays, so a stale index is never used to index.
const Project* selected_project_get(const App_State& state);
const Task* selected_task_get(const App_State& state);
bool selected_project_valid(const App_State& state);
bool selected_task_valid(const App_State& state);

// Closes the reference pane (varnel/reference.cpp); nothing when none is open.
void reference_close(App_State& state);
// Closes the board's open card; nothing when none is open.
void board_close(App_State& state);

// Frees what the record holds at exit.
void app_teardown(App_State& state);

}  // namespace varnel
