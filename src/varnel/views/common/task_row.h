#pragma once
// The element that shows one task: a row of the task list, or a card on the
// board, the plan, the home view and in the move animation. It shows the
// task's number, its title wrapped into a few lines and one caption line
// telling, in a fixed order, what matters about the task now: an unreadable
// header, that it runs and on which branch, its goal progress, what it waits
// on, that it can start, how many tasks it unblocks, its hardness and area.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <type_traits>

#include "ui/context.h"
#include "ui/element.h"
#include "ui/paint.h"
#include "varnel/store/dates.h"
#include "varnel/store/goals.h"
#include "varnel/store/task.h"
#include "varnel/store/task_names.h"

namespace varnel {

// A row's mouse press: the right button asks for the item menu, the left one
// activates.
bool row_mouse_down(ui::Element* e, ui::Mouse_Button b);

// A list of frame-arena texts.
struct Text_List {
  std::string_view* data = nullptr;
  int64_t count = 0;
  std::span<const std::string_view> view() const { return {data, size_t(count)}; }
};

struct Task_Caption {
  std::string_view error;    // "unreadable frontmatter" or empty
  std::string_view running;  // "running %s" with the elapsed time; empty when not running
  std::string_view branch;
  std::string_view hardness;
  std::string_view area;
  Text_List waits;  // ids of blockers not closed, as "%d"; the first `task_waits_kept` of them
  int64_t waits_more = 0;  // ids that wait beyond those in `waits`
  bool can_start = false;
  int64_t unblocks = 0;
  std::string_view finished;  // the finished date as shown; empty without one
  bool canceled = false;
  bool goal = false;
  Goal_Progress progress;  // over the goal's members; zero unless a goal
};

struct Task_Row {
  ui::Element element;  // struct_name "Task_Row"
  std::string_view label;
  std::string_view number;  // the id as "%d"; empty for an id of 0 or below
  std::string_view title;
  int64_t id_width = 0;
  Task_Caption caption;
  std::string_view caption_text;  // the caption as one line: the accessible value
  Status_Tone tone = Status_Tone::Other;
  bool selected = false;
  bool running = false;
  bool card = false;
  bool closed = false;   // a card of a done or canceled task
  bool dimmed = false;   // set by the board after making
  bool no_glow = false;  // set by the plan after making
  // The task list's item menu is open for this row: set by the list after
  // making, so that the row a right click opened the menu for stays marked
  // while the pointer is in the menu.
  bool menu_row = false;
  Text_List lines;       // the title's lines, filled by the layout receiver
  // The hash of `title` its cached lines are checked by, and the text it was
  // taken of (views may set another title after making the row).
  uint64_t title_hash = 0;
  const char* title_hashed = nullptr;
  size_t title_hashed_size = 0;
};

// What the caller knows of a task's place in the relation graph.
struct Row_Readiness {
  bool can_start = false;
  int64_t unblocks = 0;
};

// Makes the row under the parent; `now_ns` is the pass's time (nanoseconds
// since 1970-01-01 UTC).
Task_Row* task_row_make(ui::Element* parent, std::string_view key, const Project& project, const Task& task,
                        bool selected, int64_t now_ns, bool card, int64_t id_width, Row_Readiness readiness,
                        Date_Format date_format);

// The ids of the task's blockers that are not closed, as "%d" texts; an id
// only an archived task carries still waits. A header may list any number:
// the first `task_waits_kept` are kept (more than a caption line of any width
// shows) and the others only counted, into `more` when given.
inline constexpr int64_t task_waits_kept = 1000;
Text_List task_waits(ui::Context* ctx, const Project& project, const Task& task, int64_t* more = nullptr);
// "waits on 1, 2 +4": as many ids as fit the width, the rest counted, with
// `more` ids that wait beyond `waits`; empty for no waits.
std::string_view waits_text(ui::Context* ctx, std::span<const std::string_view> waits, int64_t max_width,
                            int64_t more = 0);
std::string_view unblocks_text(ui::Context* ctx, int64_t n);
// The most bytes of a text a line of `max_width` pixels can show: a glyph
// narrower than a quarter pixel per byte of its code point is only a mark
// that stacks on its letter. A text of more bytes is wider than the line.
size_t shown_bytes_max(int64_t max_width);
// The longest start of `text` of at most `bytes` bytes that ends on a code point.
std::string_view code_point_prefix(std::string_view text, size_t bytes);
// The last line of a title: all that is left of it (`rest`) when that fits
// `max_width` in `font`; otherwise the text is cut back a word at a time (a
// code point at a time within a single word) until it fits with "…" added,
// or the ellipsis alone when nothing of it does. `cap` is
// `shown_bytes_max(max_width)`: no more of `rest` is looked at.
std::string_view last_title_line(ui::Context* ctx, ui::Text_Font font, std::string_view rest, int64_t max_width,
                                 size_t cap);
// The start of a title that its lines at a width are made of: lines of
// ordinary words are the same as those of the whole title; a word longer
// than all the lines can show ends them.
std::string_view title_shown_part(std::string_view title, int64_t max_width, int64_t max_lines);
// The title broken into at most `max_lines` lines of at most `max_width`
// pixels; the last line ends in "…" when the title goes on.
Text_List title_lines(ui::Context* ctx, ui::Text_Font font, std::string_view title, int64_t max_width,
                      int64_t max_lines);
// The number of title_lines' lines, kept by the title's content (its length
// and `title_hash`, task_row_title_hash of it), font and width, for elements
// a long list leaves unmade.
int64_t title_line_count(ui::Context* ctx, ui::Text_Font font, std::string_view title, uint64_t title_hash,
                         int64_t max_width, int64_t max_lines);
// The number column's width: the widest number of the open tasks in Mono XS
// plus the large gap, at most 48.
int64_t task_id_width(ui::Context* ctx, const Project& project);

void task_row_paint(ui::Element* e, const ui::Painter& painter);
void task_caption_paint(const ui::Painter& painter, ui::Context* ctx, const Task_Caption& caption, int64_t x,
                        int64_t right, int64_t y, ui::Color strong, ui::Color soft, bool compact, bool closed,
                        ui::Color background);

// What a row's or card's height rests on, for the ones a long list leaves
// unmade: the title, and what may give the caption a line of its own. Its
// readiness is left to the caller (`ready`), who asks only when nothing
// else gives the line (`task_row_needs_readiness`).
struct Row_Height_Facts {
  std::string_view title;
  uint64_t title_hash = 0;  // left for the caller, who may know it from an earlier pass
  bool core = false;        // an error, running, a branch, a goal or a blocker still open
  bool area = false, hardness = false;
  bool ready = false;       // it can start or unblocks tasks
  bool waits = false;       // a blocker still open was what made `core`
  bool own = false;         // an error, running or a branch: the task's own part of `core`
};
Row_Height_Facts task_row_height_facts(ui::Context* ctx, const Project& project, const Task& task);
// The same from what the change keys say the task shows (`task_shows`),
// reading only its title and goal mark of its record, and its blockers
// where it names any.
Row_Height_Facts task_row_height_facts_shown(ui::Context* ctx, const Project& project, const Task& task,
                                             uint8_t shows);
// The facts of a task read the same as when `kept` was taken, from another
// snapshot: all but where its title lies and whether it is a goal stand,
// and whether it waits unless `recheck` (a task of one of its blockers' ids
// changed since).
Row_Height_Facts task_row_height_facts_kept(ui::Context* ctx, const Project& project, const Task& task,
                                            const Row_Height_Facts& kept, bool recheck);
inline uint64_t task_row_title_hash(std::string_view title) { return title_hash_of(title); }
inline bool task_row_ready_line(Row_Readiness readiness) { return readiness.can_start || readiness.unblocks > 0; }

// Which of task_row_make's shapes: a list row, or a card (closed or not).
struct Row_Shape {
  bool card = false;
  bool closed = false;  // a card of a done or canceled task
  int64_t id_width = 0;
};
bool task_row_needs_readiness(const Row_Height_Facts& facts, const Row_Shape& shape);

// A row's title line count at one width, kept by the caller from pass to
// pass for one task; used only when every input of the count is the same.
struct Title_Count_Memo {
  const void* renderer = nullptr;
  uint64_t title_hash = 0;
  size_t title_size = 0;
  int64_t size = 0, max_width = 0;
  int64_t count = 0;
  // The width the whole title takes on one line at `size`, -1 when not
  // known: at any width it fits, it takes one line, wherever the count was.
  int64_t one_line = -1;
};
// The height task_row_make's row or card of those facts takes at a width, as
// its own receiver answers it. `memo` holds two widths: a list is measured
// with and without its scroll bar's room.
int64_t task_row_height_at(ui::Context* ctx, const Row_Height_Facts& facts, const Row_Shape& shape, int64_t width,
                           Title_Count_Memo memo[2]);
// Starts loading what task_row_height_at asks first of a row whose title
// it has no count for, a few rows ahead of asking.
void task_row_height_prefetch(ui::Context* ctx, const Row_Height_Facts& facts, const Row_Shape& shape,
                              int64_t width);

// The heights of a run of rows summed at the two widths a layout last asked
// for (a list is measured with and without its scroll bar's room), so that
// rows left unbuilt are still accounted for by their size. Per pass, in the
// frame arena.
struct Row_Height_Sums {
  int64_t widths[2] = {-1, -1};
  int64_t* sums[2] = {nullptr, nullptr};  // sums[k][i]: the heights of rows 0..i-1 at widths[k]
  int next = 0;
};
// The rows of a run: their facts, their tasks (which index `memos`), their
// shape, and for cards whether each is closed (null: as `shape` says). A run
// of other elements gives `height` instead, which answers for row i.
struct Row_Run {
  const Row_Height_Facts* facts = nullptr;
  const int64_t* tasks = nullptr;
  std::array<Title_Count_Memo, 2>* memos = nullptr;  // by task, kept from pass to pass
  const bool* closed = nullptr;
  Row_Shape shape;
  int64_t count = 0;
  int64_t (*height)(const Row_Run& run, int64_t i, int64_t width) = nullptr;
  void* user = nullptr;  // for `height`
};
const int64_t* row_height_sums(ui::Context* ctx, Row_Height_Sums& cache, const Row_Run& run, int64_t width);

// What a scroll view of rows shows, from its last layout, with a margin of
// half a view (at least 240) on each side: the rows' width inside `pad` on
// each side, and the band of content offsets worth building. A view not
// laid out yet guesses from the window; a wrong guess shows a gap, which
// asks for another pass.
struct Row_Window {
  int64_t width = 0;
  int64_t top = 0, bottom = 0;
};
Row_Window row_window(ui::Context* ctx, uint64_t scroll_id, int64_t pad);

// `count` records of T in the frame arena, each its empty value.
template <class T>
T* frame_array(ui::Context* ctx, int64_t count, const char* what) {
  static_assert(std::is_trivially_destructible_v<T>);
  void* mem = ui::element_arena_alloc(ctx, sizeof(T) * size_t(std::max<int64_t>(count, 1)), alignof(T), what);
  T* out = static_cast<T*>(mem);
  for (int64_t i = 0; i < count; ++i) new (out + i) T{};
  return out;
}

// Receivers, for views that make rows of their own shape.
int64_t task_row_get_height(ui::Element* e);
int64_t task_row_get_height_for_width(ui::Element* e, int64_t width);
void task_row_layout(ui::Element* e);
void task_row_inspect(ui::Element* e, ui::Inspect_Properties* props);

}  // namespace varnel
