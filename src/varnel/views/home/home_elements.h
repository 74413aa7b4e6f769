#pragma once
// The element kinds of the home view, also used by the statistics, the
// timeline and the plan: the two-column page, the stacked side column,
// section and group headers, the running-task card, the recent-event row,
// the project-counts row, the "more" button and the two panel surfaces.
// Every record lives in the frame arena; its texts must live through the pass.

#include <cstdint>
#include <string_view>

#include "ui/box.h"
#include "ui/element.h"
#include "ui/paint.h"
#include "ui/theme.h"
#include "varnel/store/task.h"
#include "varnel/views/common/task_row.h"

namespace varnel {

enum class Home_Dot : uint8_t { None = 0, Ember = 1, Status = 2 };
enum class Home_Event_Kind : uint8_t { Finished = 0, Canceled = 1, Started = 2 };

// One row of the projects column.
struct Home_Project {
  int64_t project = 0;
  int64_t running = 0, stale = 0, ready = 0, open = 0, done = 0;
};

struct Home_Page {
  ui::Element element;
  int64_t span = 0;  // the id of the child laid out last across both columns; 0: none
};

struct Home_Column {
  ui::Element element;
};

struct Home_Header {
  ui::Element element;
  std::string_view label, note;
  Home_Dot dot = Home_Dot::None;
  Status_Tone tone = Status_Tone::Other;
  ui::Text_Font font;
  int64_t height = 0;
  int64_t inset = 0;
  int64_t line = 0;  // the y offset of the text's centre line; 0: the middle
};

inline constexpr int home_card_line_max = 2;

struct Home_Card {
  ui::Element element;
  std::string_view label, project, number, title, running, branch, quiet;
  bool stale = false;
  Text_List lines;  // the wrapped title of this pass, filled by layout
};

struct Home_Event_Row {
  ui::Element element;
  std::string_view label, verb, project, number, title;
  Status_Tone tone = Status_Tone::Other;
  int64_t project_width = 0;
  bool last = false;
  bool canceled = false;
};

struct Home_Project_Row {
  ui::Element element;
  std::string_view name;
  Home_Project counts;
  bool header = false;
  bool last = false;
};

// The verb an event row shows and keys itself by.
std::string_view home_event_verb(Home_Event_Kind kind);

Home_Page* home_page_make(ui::Element* parent);
Home_Column* home_column_make(ui::Element* parent, std::string_view key);
// The tone comes from the status word; an empty word is neutral.
Home_Header* home_header_make(ui::Element* parent, std::string_view key, std::string_view label,
                              std::string_view note, Home_Dot dot, std::string_view status, ui::Text_Font font,
                              int64_t height, int64_t inset);
// A card with its receivers; the caller fills the texts.
Home_Card* home_card_make(ui::Element* parent, std::string_view key);
// Keyed "%s-%s" of the verb and the task's path.
Home_Event_Row* home_event_row_make(ui::Element* parent, const Project& project, const Task& task,
                                    Home_Event_Kind kind, int64_t project_width, bool last);
Home_Project_Row* home_project_row_make(ui::Element* parent, std::string_view key, std::string_view name,
                                        const Home_Project& counts, bool header, bool last);
// A link-like button whose user value is its text.
ui::Box* home_more_make(ui::Element* parent, std::string_view key, std::string_view text);

// What Home's rows measure, for the ones its long lists leave unmade: a
// running card of a title (whose task_row_title_hash is given) at a width,
// an event row, a project row and the project column labels.
int64_t home_card_height_at(ui::Context* ctx, std::string_view title, uint64_t title_hash, int64_t width);
inline constexpr int64_t home_event_row_height = 30;
inline constexpr int64_t home_project_row_height = 32;
inline constexpr int64_t home_project_labels_height = 22;

// The width of an event row's project column: the project name and the
// task number, at most 160.
int64_t home_project_column_width(ui::Context* ctx, std::string_view project, std::string_view number);

// Panel surfaces: the well with its edge, and the same with a glow for the
// running panel while something runs.
void card_surface_paint(ui::Element* element, const ui::Painter& painter);
void running_surface_paint(ui::Element* element, const ui::Painter& painter);

// The page's two-column arrangement; exposed for the layout's tests.
int64_t home_page_arrange(ui::Element* page, int64_t width, bool apply);

}  // namespace varnel
