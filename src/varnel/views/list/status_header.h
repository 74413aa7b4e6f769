#pragma once
// The headers of the task list's runs of equal status, the board column
// header's paint, and the status line the title strip's command centre shows
// about the selected project: how many tasks are open (and how many of them
// the filter shows), done and canceled, or the board's grouping.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "ui/box.h"
#include "ui/element.h"
#include "ui/paint.h"
#include "varnel/store/task.h"

namespace varnel {

struct App_State;

enum class Header_Fold : uint8_t { None = 0, Open = 1, Folded = 2 };

struct Status_Header {
  ui::Element element;  // struct_name "Status_Header"
  std::string_view label;
  std::string_view count;  // "%d"
  Status_Tone tone = Status_Tone::Other;
  ui::Color ink = 0;   // the label
  ui::Color ink2 = 0;  // the count and the fold chevron
  int64_t top = 0;     // space above the text line
  Header_Fold fold = Header_Fold::None;  // set by the caller after making
};

Status_Header* status_header_make(ui::Element* parent, std::string_view key, std::string_view label,
                                  std::string_view status, int64_t count, int64_t top, ui::Color ink, ui::Color ink2);

// Keys of the list's status headers. Unlisted statuses tie in task order, so
// one status can head two runs: the first run of a status is keyed
// "status-%s", its n-th later run "status#%d#%s", a form no status word
// gives. One per list and pass.
struct Status_Runs {
  absl::flat_hash_map<std::string, int64_t> seen;
};
std::string_view status_header_key(ui::Context* ctx, Status_Runs& runs, std::string_view status);

// What a board column's header box (a ui::Box) points its user at.
struct Column_Header_Info {
  std::string_view label;
  std::string_view count;
  Status_Tone tone = Status_Tone::Other;
};
void column_header_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx);

// The selected project's open tasks in the goal scope, and how many of them
// the filter shows; zeros without a project.
std::pair<int64_t, int64_t> scope_open_counts(const App_State& state);

struct Status_Line {
  std::string text;
  bool project_name = false;  // shown bold, shortened rather than cut at " · "
};
Status_Line status_line_text(const App_State& state);

}  // namespace varnel
