/*
 * Builds and paints the task list's status headers and the board's column headers, and counts the
 * tasks behind the status line. status_header_make fills a Status_Header, whose first member is
 * its ui::Element, and hooks in height, paint and inspect callbacks that cast the element back to
 * the header. status_header_key keys each run of a status uniquely within one pass through a
 * Status_Runs map. status_line_text reads its numbers from status_counts, which keeps them per
 * thread under a Task_Scope_Key and recounts only when task_scope_holds says the scope changed.
 * scope_open_counts recounts the goal scope's open tasks on every call.
 */
#include "varnel/views/list/status_header.h"

#include <algorithm>
#include <string>

#include "ui/context.h"
#include "ui/widget.h"
#include "varnel/app/app.h"
#include "varnel/app/element_keys.h"
#include "varnel/app/project_memory.h"
#include "varnel/app/task_view.h"
#include "varnel/views/common/paint_helpers.h"
#include "varnel/views/common/theme_apply.h"
#include "varnel/views/list/filter.h"

namespace varnel {

using namespace palette;
using renderer::Face;
using ui::Spacing_Size;

namespace {

// The cast holds because element is Status_Header's first member and these callbacks are installed
// only by status_header_make.
Status_Header* as_header(ui::Element* e) { return reinterpret_cast<Status_Header*>(e); }

// The header's height is the space above the text plus a fixed 26-pixel line.
int64_t header_height(ui::Element* e) { return as_header(e)->top + 26; }

void header_paint(ui::Element* e, const ui::Painter& painter) {
  Status_Header* h = as_header(e);
  ui::Context* ctx = e->ctx;
  ui::Rect b = e->bounds;
  // y is the line that the mark or chevron and both texts are placed on, 10 pixels below the top
  // space.
  int64_t y = b.t + h->top + 10;
  // A header that cannot fold shows its status mark; a foldable one shows a pill with a chevron
  // instead.
  if (h->fold == Header_Fold::None) {
    status_mark_paint(painter, b.l, y, h->tone);
  } else {
    // The pill reaches 6 pixels past each side and is 26 high around y, so a radius of 13 rounds
    // its ends fully.
    ui::Rect pill{b.l - 6, b.r + 6, y - 13, y + 13};
    // Hover tints at up to 5% ink and press at up to 8%. For example, full hover gives t = 0.05,
    // which is alpha 12 after truncating 12.75.
    float t = std::min(1.0f, std::max(ui::hover_level(e) * 0.05f, ui::press_level(e) * 0.08f));
    if (t > 0) ui::paint_fill(painter, pill, color_alpha(ink(), uint32_t(t * 255.0f)), 13);
    if (focused_from_keyboard(e)) outline_append(painter, pill, 2, ink(), 13);
    float x = float(b.l) + 4.5f, fy = float(y);
    // A folded header gets a chevron pointing right; an open header gets one pointing down.
    if (h->fold == Header_Fold::Folded) {
      renderer::Vec2 points[] = {{x - 2, fy - 4}, {x + 2, fy}, {x - 2, fy + 4}};
      ui::paint_polyline(painter, points, 1.6f, h->ink2, false);
    } else {
      renderer::Vec2 points[] = {{x - 4, fy - 2}, {x, fy + 2}, {x + 4, fy - 2}};
      ui::paint_polyline(painter, points, 1.6f, h->ink2, false);
    }
  }
  ui::paint_text(painter, ctx, sans_bold_sm, h->label, b.l + 18, y, h->ink);
  // The count is right-aligned by subtracting its width from the right edge.
  ui::paint_text(painter, ctx, mono_xs, h->count, b.r - text_font_width(ctx, mono_xs, h->count), y, h->ink2);
}

void header_inspect(ui::Element* e, ui::Inspect_Properties* props) {
  Status_Header* h = as_header(e);
  props->name = h->label;
  props->value = h->count;
  props->has_value = true;
  // Headers that cannot fold are reported as text. Foldable ones are reported as buttons with an
  // expanded state.
  if (h->fold == Header_Fold::None) {
    props->role = "text";
    return;
  }
  props->role = "button";
  props->activatable = true;
  props->expanded = h->fold == Header_Fold::Open;
  props->has_expanded = true;
}

// An empty visible list counts every task as shown.
bool shown_by(const Task_View& view, int64_t task) { return view.visible.empty() || task_visible(view, task); }

std::string count_word(int64_t n) { return std::to_string(n); }

}  // namespace

Status_Header* status_header_make(ui::Element* parent, std::string_view key, std::string_view label,
                                  std::string_view status, int64_t count, int64_t top, ui::Color ink, ui::Color ink2) {
  ui::Context* ctx = parent->ctx;
  Status_Header* h =
      ui::element_make_in_scope<Status_Header>(ctx, parent, key, {ui::Element_Flag::H_Fill}, "Status_Header");
  // Copied: callers often pass a display name made for the call.
  h->label = ui::context_frame_text(ctx, {label});
  // The count is also copied into frame text, since its string is built for this call.
  h->count = ui::context_frame_text(ctx, {count_word(count)});
  h->tone = status_rank(status);
  h->ink = ink;
  h->ink2 = ink2;
  h->top = top;
  // The callbacks are set after the fields because they read those fields through as_header.
  h->element.control.get_height = header_height;
  h->element.control.paint = header_paint;
  h->element.control.inspect = header_inspect;
  return h;
}

std::string_view status_header_key(ui::Context* ctx, Status_Runs& runs, std::string_view status) {
  std::string word = key_escape(status);
  int64_t n = runs.seen[word]++;
  if (n == 0) return ui::context_frame_text(ctx, {"status-", word});
  return ui::context_frame_text(ctx, {"status#", count_word(n + 1), "#", word});
}

void column_header_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx) {
  const auto* info = static_cast<const Column_Header_Info*>(box->user);
  ui::Element* e = &box->element;
  ui::Rect b = e->bounds;
  // The chip is inset 4 pixels on each side and is 28 high, below an 8-pixel gap.
  ui::Rect chip{b.l + 4, b.r - 4, b.t + 8, b.t + 36};
  float t = std::max(ui::hover_level(e), ui::press_level(e));
  if (t > 0) ui::paint_fill(painter, chip, color_alpha(control(), uint32_t(t * 255.0f)), 14);
  if (focused_from_keyboard(e)) ui::paint_outline(painter, chip, 2, ink(), 14);
  // Without info, only the hover, press and focus chip is drawn.
  if (!info) return;
  status_mark_paint(painter, b.l + 10, b.t + 22, info->tone);
  ui::paint_text(painter, ctx, sans_bold_sm, info->label, b.l + 28, b.t + 22, ink());
  ui::paint_text(painter, ctx, mono_xs, info->count, b.r - 10 - text_font_width(ctx, mono_xs, info->count), b.t + 22,
                 ink_soft());
}

std::pair<int64_t, int64_t> scope_open_counts(const App_State& state) {
  const Project* project = selected_project_get(state);
  if (!project) return {0, 0};
  int64_t goal = project_goal_index(state, state.selected_project);
  Task_View view = task_view(state, state.selected_project);
  int64_t open = 0, shown = 0;
  for (size_t i = 0; i < project->tasks.size(); ++i) {
    const Task& task = project->tasks[i];
    // Closed tasks and tasks of other goals are skipped; shown counts only those the view shows.
    if (status_closed(task.fields.status) || task.goal != goal) continue;
    ++open;
    if (shown_by(view, int64_t(i))) ++shown;
  }
  return {open, shown};
}

namespace {

// The status line's counts, kept while what they rest on holds: the title
// strip asks for the line a few times in every frame of the list and the
// board, and each count reads every task of the project.
struct Status_Counts {
  int64_t open = 0, shown = 0, done = 0, canceled = 0;
};

Status_Counts status_counts(const App_State& state) {
  struct Kept {
    Task_Scope_Key scope;
    Status_Counts counts;
  };
  // Each thread keeps one cache, which starts from a default scope key.
  static thread_local Kept kept;
  const Task_Scope_Key scope = task_scope_key(state);
  if (task_scope_holds(kept.scope, scope)) return kept.counts;
  // One pass for all four, over the statuses as the change keys number
  // them side by side where the project has them: a new snapshot of ten
  // thousand tasks costs its first frame one look at each task, not three.
  Status_Counts c;
  const Project* project = selected_project_get(state);
  if (project) {
    const int64_t goal = project_goal_index(state, state.selected_project);
    const Task_View view = task_view(state, state.selected_project);
    const Change_Keys& keys = project->change_keys;
    // With change keys following the project, each distinct status is classified once, and each
    // task looks up its kind by its key's status index instead of comparing strings.
    const bool keyed = change_keys_follow(*project);
    enum Kind : uint8_t { Open, Done, Canceled };
    auto kind_of = [](std::string_view status) {
      // Any status other than "done" and "canceled" counts as open.
      return status == "done" ? Done : status == "canceled" ? Canceled : Open;
    };
    std::vector<Kind> kinds;
    if (keyed)
      for (const std::string& status : keys.statuses) kinds.push_back(kind_of(status));
    // When the counts say the project has no goals, every task's goal is taken as 0, so it is
    // compared against goal as 0.
    const bool goals = !project->counts.counted || project->counts.has_goals;
    for (size_t i = 0; i < project->tasks.size(); ++i) {
      const Kind kind = keyed ? kinds[keys.keys[i].status] : kind_of(project->tasks[i].fields.status);
      const bool shown = shown_by(view, int64_t(i));
      // Done and canceled count only shown tasks. Open counts every task in the goal scope, and
      // shown counts those the view shows.
      if (kind == Done) {
        c.done += shown ? 1 : 0;
      } else if (kind == Canceled) {
        c.canceled += shown ? 1 : 0;
      } else if ((goals ? project->tasks[i].goal : 0) == goal) {
        ++c.open;
        c.shown += shown ? 1 : 0;
      }
    }
  }
  kept = {scope, c};
  return c;
}

}  // namespace

Status_Line status_line_text(const App_State& state) {
  // A status message overrides the counts.
  if (!state.status_message.empty()) return {state.status_message, false};
  const Project* project = selected_project_get(state);
  if (!project) return {"No project", false};
  // Home and Timeline show the project name, flagged bold.
  if (state.view_mode == View_Mode::Home || state.view_mode == View_Mode::Timeline) return {project->name, true};
  const Status_Counts c = status_counts(state);
  const Project_Task_Selection* memory = project_selection_find(state, project->name);
  bool filtered = memory && task_filter_any(memory->filter);
  std::string base =
      filtered ? count_word(c.shown) + " of " + count_word(c.open) + " open" : count_word(c.open) + " open";
  // The readiness board replaces the done and canceled counts with its grouping.
  if (state.view_mode == View_Mode::Board && state.board.group == Board_Group::Readiness)
    return {"By readiness" + std::string(middle_dot) + base, false};
  return {base + std::string(middle_dot) + count_word(c.done) + " done" + std::string(middle_dot) +
              count_word(c.canceled) + " canceled",
          false};
}

}  // namespace varnel
