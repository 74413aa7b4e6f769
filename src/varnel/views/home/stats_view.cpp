/*
 * Builds the statistics block as a rounded panel: a scope select, a chart of tasks finished per
 * week, median start-to-finish rows, tallies of open tasks by hardness and by area, and the oldest
 * open tasks. Stats_Row and Stats_Weeks are custom elements whose make functions attach their
 * height, paint and inspect callbacks. build_home_stats keeps the computed Stats in view memory
 * and recomputes it only when the snapshot serial, the scope or the day changes, or when every row
 * is being built. Text handed to elements is copied into frame text first, because the elements
 * keep only string views.
 */
#include "varnel/views/home/stats_view.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "ui/context.h"
#include "ui/label.h"
#include "ui/paint.h"
#include "ui/panel.h"
#include "ui/select.h"
#include "varnel/app/element_keys.h"
#include "varnel/app/project_memory.h"
#include "varnel/store/dates.h"
#include "varnel/views/board/moves.h"
#include "varnel/views/common/theme_apply.h"
#include "varnel/views/common/value_colors.h"
#include "varnel/views/home/home_elements.h"
#include "varnel/views/home/home_view.h"

namespace varnel {

namespace {

using renderer::Face;
using ui::Spacing_Size;
using ui::Text_Font;

const Text_Font tiny_mono{Face::Mono, Spacing_Size::None};

// Formats up to two numbers into a 64-byte buffer, truncating longer output, then copies the
// result into frame text so the view stays valid after `buf` is gone. For example, "%lld open"
// with 3 gives "3 open".
std::string_view frame_format(ui::Context* ctx, const char* format, long long a, long long b = 0) {
  char buf[64];
  snprintf(buf, sizeof buf, format, a, b);
  return ui::context_frame_text(ctx, {buf});
}

// ---- Stats row ----

int64_t stats_row_height(ui::Element*) { return 26; }

// The label starts at l+10 and is cut to 84 px. The value is right-aligned at r-10, or at r-74
// when a note takes the right end. The bar starts at l+102 and has value_edge - l - 172 px of
// room; it is drawn only when that room exceeds 15. For a 400 px row with no note, the room is 400
// - 10 - 172 = 218.
void stats_row_paint(ui::Element* e, const ui::Painter& p) {
  auto* row = reinterpret_cast<Stats_Row*>(e);
  ui::Context* ctx = e->ctx;
  ui::Rect b = e->bounds;
  const int64_t cy = b.t + (b.b - b.t) / 2;
  const Text_Font small{Face::Sans, Spacing_Size::XS};
  if (row->colored) {
    value_paint(p, ctx, small, row->label, b.l + 10, b.l + 94, cy, palette::ink(), palette::card());
  } else {
    ui::paint_text(p, ctx, small, ui::fit_text_end(ctx, small, row->label, 84), b.l + 10, cy,
                   row->quiet ? palette::ink2() : palette::ink());
  }
  int64_t value_edge = b.r - 10;
  if (!row->note.empty()) {
    ui::paint_text(p, ctx, tiny_mono, row->note, b.r - 10 - text_font_width(ctx, tiny_mono, row->note), cy,
                   palette::ink2());
    value_edge = b.r - 74;
  }
  const Text_Font mono{Face::Mono, Spacing_Size::XS};
  ui::paint_text(p, ctx, mono, row->value, value_edge - text_font_width(ctx, mono, row->value), cy, palette::ink());
  const int64_t room = value_edge - b.l - 172;
  if (room > 15) {
    const int64_t x = b.l + 102;
    float share = std::clamp(row->share, 0.0f, 1.0f);
    if (share > 0) {
      // Any nonzero share is drawn at least 6 px long. With share 0.01 and room 218, the length is
      // 2 and is raised to 6. A zero share draws a thin 6 px rule tick instead of a bar.
      int64_t length = int64_t(share * float(room));
      if (length < 7) length = 6;
      ui::paint_fill(p, ui::Rect{x, x + length, cy - 3, cy + 3}, palette::ink(), 3);
    } else {
      ui::paint_fill(p, ui::Rect{x, x + 6, cy - 1, cy + 1}, palette::rule(), 0);
    }
  }
}

// Screen readers get the label as the name, and the value joined to the note with " · " when a
// note exists.
void stats_row_inspect(ui::Element* e, ui::Inspect_Properties* props) {
  auto* row = reinterpret_cast<Stats_Row*>(e);
  props->role = "text";
  props->name = row->label;
  props->has_value = true;
  props->value = row->note.empty() ? row->value : ui::context_frame_text(e->ctx, {row->value, " · ", row->note});
}

// ---- Weeks chart ----

int64_t stats_weeks_height(ui::Element*) { return 78; }

// Bars are scaled so the busiest week is 40 px tall, with the baseline at t+56. `max` starts at 1,
// so a chart of all-zero weeks divides by 1 and not by zero. The w = width - 20 px are split into
// equal slots by integer division, and each bar is inset 3 px on each side.
void stats_weeks_paint(ui::Element* e, const ui::Painter& p) {
  auto* chart = reinterpret_cast<Stats_Weeks*>(e);
  ui::Context* ctx = e->ctx;
  const int64_t l = e->bounds.l, r = e->bounds.r, t = e->bounds.t;
  int64_t max = 1;
  for (int64_t n : chart->weeks) max = std::max(max, n);
  const int64_t w = r - l - 20;
  for (int i = 0; i < stats_week_count; ++i) {
    const int64_t slot_l = l + 10 + i * w / stats_week_count, slot_r = l + 10 + (i + 1) * w / stats_week_count;
    const int64_t bar_l = slot_l + 3, bar_r = slot_r - 3;
    const int64_t n = chart->weeks[i];
    if (n > 0) {
      // With a busiest week of 10, a week of 3 gets 12 px, and a week of 1 computes to 4 px. Any
      // result below 5 becomes 4, so every nonzero week stays visible and its count label sits 8
      // px above the bar.
      int64_t h = n * 40 / max;
      if (h < 5) h = 4;
      const int64_t top = t + 56 - h;
      ui::paint_fill(p, ui::Rect{bar_l, bar_r, top, t + 56}, palette::ink(),
                     std::min<int64_t>((bar_r - bar_l) / 2, 4));
      char buf[24];
      snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n));
      std::string_view text = ui::context_frame_text(ctx, {buf});
      int64_t tw = text_font_width(ctx, tiny_mono, text);
      ui::paint_text(p, ctx, tiny_mono, text, (slot_l + slot_r) / 2 - tw / 2, top - 8, palette::ink2());
    } else {
      // A week with no finished task shows only a 2 px rule at the baseline and no count.
      ui::paint_fill(p, ui::Rect{bar_l, bar_r, t + 54, t + 56}, palette::rule(), 0);
    }
  }
  // The left label names the first week and the right one says "this week", so the weeks run from
  // oldest on the left to newest on the right, both labels drawn at t+70.
  ui::paint_text(p, ctx, tiny_mono, chart->first, l + 10, t + 70, palette::ink2());
  ui::paint_text(p, ctx, tiny_mono, "this week", r - 10 - text_font_width(ctx, tiny_mono, "this week"), t + 70,
                 palette::ink2());
}

// The accessible value lists the counts in chart order, separated by spaces, for example "0 2 5".
void stats_weeks_inspect(ui::Element* e, ui::Inspect_Properties* props) {
  auto* chart = reinterpret_cast<Stats_Weeks*>(e);
  std::string text;
  for (int i = 0; i < stats_week_count; ++i) {
    if (i) text += ' ';
    text += std::to_string(chart->weeks[i]);
  }
  props->role = "img";
  props->name = "Finished per week";
  props->value = ui::context_frame_text(e->ctx, {text});
  props->has_value = true;
}

// Makes a panel that stretches to its parent's width, with the given padding.
ui::Panel* fill_panel(ui::Element* parent, std::string_view key, Spacing_Size padding) {
  ui::Panel* panel = ui::panel_make(parent, key, false, Spacing_Size::None, padding);
  panel->element.flags.set(ui::Element_Flag::H_Fill);
  return panel;
}

// Fills in for a section that has nothing to show, using a caption-style label.
void note_panel(ui::Element* parent, std::string_view key, std::string_view text) {
  ui::Panel* panel = fill_panel(parent, key, Spacing_Size::SM);
  ui::label_make(&panel->element, "note", text, ui::Text_Style::Caption, false, true);
}

const Text_Font stats_section_font{Face::Sans_Bold, Spacing_Size::XS};

// Every section header in the block uses the same bold font and metrics, and none has a dot.
void section_header(ui::Element* parent, std::string_view key, std::string_view title, std::string_view note) {
  home_header_make(parent, key, title, note, Home_Dot::None, "", stats_section_font, 32, 10);
}

// The scope select's index of the remembered project: 0 is all projects.
int64_t scope_choice(const std::vector<int64_t>& projects, int64_t scope) {
  // A linear search whose result is offset by one for the "All projects" option. For projects {4,
  // 7} and scope 7 it returns 2. A scope not in the list gives 0.
  for (size_t i = 0; i < projects.size(); ++i)
    if (projects[i] == scope) return int64_t(i) + 1;
  return 0;
}

// The first pass finds the widest project-and-number column over all rows so the rows line up. The
// second pass makes each row, replacing its verb with the task's age and taking its tone from the
// status. Only the last row is flagged as last. If several rows report activation, the last one
// sets `activated`. A context-menu request opens the task menu at the event's point.
bool build_oldest(ui::Element* parent, App_State& state, const Stats& stats, std::vector<ui::Element*>& rows,
                  Task_Ref& activated) {
  ui::Context* ctx = parent->ctx;
  const Snapshot& snapshot = state.snapshot;
  section_header(parent, "oldest-header", "Oldest open", "since created");
  ui::Panel* panel = fill_panel(parent, "oldest", Spacing_Size::None);
  int64_t width = 0;
  for (const Stats_Oldest& o : stats.oldest) {
    const Project& project = snapshot.projects[size_t(o.project)];
    width = std::max(width, home_project_column_width(ctx, project.name,
                                                      task_number_text(project.tasks[size_t(o.task)])));
  }
  bool chosen = false;
  for (size_t i = 0; i < stats.oldest.size(); ++i) {
    const Stats_Oldest& o = stats.oldest[i];
    const Project& project = snapshot.projects[size_t(o.project)];
    const Task& task = project.tasks[size_t(o.task)];
    Home_Event_Row* row = home_event_row_make(&panel->element, project, task, Home_Event_Kind::Started, width,
                                              i + 1 == stats.oldest.size());
    row->verb = ui::context_frame_text(ctx, {stats_age_text(o.days)});
    row->tone = status_rank(task.fields.status);
    rows.push_back(&row->element);
    if (ui::event_take(ctx, row->element.id, ui::Frame_Event_Kind::Activated)) {
      activated = Task_Ref{o.project, o.task};
      chosen = true;
    }
    if (ui::Frame_Event* ev = ui::event_take_event(ctx, row->element.id, ui::Frame_Event_Kind::Context_Menu_Requested))
      task_menu_open(state, Task_Ref{o.project, o.task}, ev->point);
  }
  return chosen;
}

// The key of the cached statistics: the snapshot serial, the resolved scope and the day they were
// computed for. The initial serial 0 and scope -1 make the first pass compute.
struct Stats_Memory {
  uint64_t serial = 0;
  int64_t scope = -1;
  std::string today;
  Stats stats;
};

}  // namespace

// The row stores the label, value and note as views, so the caller must pass text that lives
// through the pass, such as frame text or literals.
Stats_Row* stats_row_make(ui::Element* parent, std::string_view key, std::string_view label, std::string_view value,
                          std::string_view note, float share, bool quiet, bool colored) {
  auto* row = ui::element_make_in_scope<Stats_Row>(parent->ctx, parent, key, {ui::Element_Flag::H_Fill}, "Stats_Row");
  row->label = label;
  row->value = value;
  row->note = note;
  row->share = share;
  row->quiet = quiet;
  row->colored = colored;
  row->element.control.get_height = stats_row_height;
  row->element.control.paint = stats_row_paint;
  row->element.control.inspect = stats_row_inspect;
  return row;
}

Stats_Weeks* stats_weeks_make(ui::Element* parent, std::string_view key,
                              const std::array<int64_t, stats_week_count>& weeks, std::string_view first) {
  auto* chart =
      ui::element_make_in_scope<Stats_Weeks>(parent->ctx, parent, key, {ui::Element_Flag::H_Fill}, "Stats_Weeks");
  // Copies the counts into the element's own fixed-size array.
  std::copy(weeks.begin(), weeks.end(), chart->weeks);
  chart->first = first;
  chart->element.control.get_height = stats_weeks_height;
  chart->element.control.paint = stats_weeks_paint;
  chart->element.control.inspect = stats_weeks_inspect;
  return chart;
}

// The header's note shows the total number of open tasks. With no rows, only the header and an
// empty panel are made. Bars are relative to the largest count, with `max` starting at 1.
void stats_tally_make(ui::Element* parent, std::string_view key, std::string_view title,
                      std::span<const Stats_Tally> rows, int64_t total, std::string_view empty_label) {
  ui::Context* ctx = parent->ctx;
  section_header(parent, ui::context_frame_text(ctx, {key, "-header"}), title, frame_format(ctx, "%lld open", total));
  ui::Panel* panel = fill_panel(parent, key, Spacing_Size::None);
  if (rows.empty()) return;
  int64_t max = 1;
  for (const Stats_Tally& t : rows) max = std::max(max, t.count);
  for (const Stats_Tally& t : rows) {
    std::string_view row_key = t.rest ? std::string_view("rest") : ui::context_frame_text(ctx, {"v-", key_escape(t.value)});
    std::string_view label = t.value.empty() ? empty_label : t.value;
    // Rows for the empty value and for the aggregate "rest" row use the secondary ink. Every other
    // row shows its value as a chip.
    bool quiet = t.value.empty() || t.rest;
    stats_row_make(&panel->element, row_key, label, frame_format(ctx, "%lld", t.count), "",
                   float(t.count) / float(max), quiet, !quiet);
  }
}

// Builds, in order: the header and scope select, the weekly chart, the timing rows, then either
// the "Nothing is open" note or the two tallies and the oldest rows. Only the oldest rows add to
// `rows` or can set `activated`.
bool build_home_stats(ui::Element* parent, App_State& state, std::string_view today, std::vector<ui::Element*>& rows,
                      Task_Ref& activated) {
  ui::Context* ctx = parent->ctx;
  const Snapshot& snapshot = state.snapshot;
  ui::Panel* panel = fill_panel(parent, "stats", Spacing_Size::MD);
  panel->element.control.paint = round_surface_paint;
  moves_track_subtree(state, &panel->element, "home-stats");

  ui::Panel* top = ui::panel_make(&panel->element, "top", true, Spacing_Size::MD, Spacing_Size::None);
  top->element.flags.set(ui::Element_Flag::H_Fill);
  home_header_make(&top->element, "header", "Statistics", "", Home_Dot::None, "",
                   Text_Font{Face::Sans_Bold, Spacing_Size::SM}, 30, 10);

  // The options live in the frame arena: the select reads them at dispatch.
  const std::vector<int64_t> projects = stats_scope_projects(snapshot);
  // Option 0 is "All projects", so project i of `projects` is option i + 1.
  const size_t option_count = projects.size() + 1;
  auto* options = static_cast<std::string_view*>(
      ui::element_arena_alloc(ctx, sizeof(std::string_view) * option_count, alignof(std::string_view), "scope"));
  options[0] = "All projects";
  for (size_t i = 0; i < projects.size(); ++i) options[i + 1] = snapshot.projects[size_t(projects[i])].name;

  Home& home = state.home;
  ui::Select* select =
      ui::select_make(&top->element, "scope", std::span<const std::string_view>(options, option_count), &home.stats_choice);
  ui::element_set_inspect_name(&top->element, "scope", "Statistics scope");
  if (ui::event_take(ctx, select->element.id, ui::Frame_Event_Kind::Value_Changed)) {
    // The choice is kept by name, so a reload that adds or removes projects
    // keeps showing the same project.
    int64_t i = std::clamp<int64_t>(home.stats_choice, 0, int64_t(option_count) - 1);
    // The clamp keeps a choice past the current option count inside the array. Choosing option 0
    // stores an empty scope name.
    home.stats_scope = i == 0 ? std::string() : std::string(options[i]);
    state.rebuild = true;
  }
  // The scope is resolved again from the stored name on each pass, and the select's index is then
  // derived from it. If the resolved scope is not among the listed projects, the select shows "All
  // projects".
  const int64_t scope = stats_scope_find(snapshot, home.stats_scope);
  home.stats_choice = scope_choice(projects, scope);

  // The statistics follow from the snapshot, the scope and the day alone;
  // a snapshot is replaced whole with a new serial, never changed in place.
  Stats_Memory& memory = ui::context_view_memory<Stats_Memory>(ctx, ui::id_derive(panel->element.id, "stats"));
  // A snapshot with serial 0 always recomputes, because 0 is also the cache's starting serial and
  // cannot tell two snapshots apart.
  if (snapshot.serial == 0 || memory.serial != snapshot.serial || memory.scope != scope || memory.today != today ||
      ctx->build_all_rows) {
    memory.serial = snapshot.serial;
    memory.scope = scope;
    memory.today = std::string(today);
    memory.stats = stats_compute(snapshot, scope, today);
  }
  const Stats& stats = memory.stats;

  section_header(&panel->element, "weeks-header", "Finished per week",
                 frame_format(ctx, "%lld in %lld weeks", stats.week_total, stats_week_count));
  stats_weeks_make(&panel->element, "weeks", stats.weeks,
                   ui::context_frame_text(ctx, {date_text(stats.first, state.date_format, Date_Form::Short)}));

  section_header(&panel->element, "timing-header", "Started to finished", "median");
  // The timing bars are scaled to the largest median among the "All" row and the hardness rows.
  // `share` returns 0 when that maximum is 0. Hardness rows are keyed "hardness-" plus the escaped
  // label, and an empty label is shown as a quiet "no hardness".
  if (stats.all.count > 0) {
    ui::Panel* timing = fill_panel(&panel->element, "timing", Spacing_Size::None);
    double max = stats.all.median;
    for (const Stats_Timing& t : stats.timing) max = std::max(max, t.median);
    auto share = [&](double median) { return max > 0 ? float(median / max) : 0.0f; };
    stats_row_make(&timing->element, "all", "All", ui::context_frame_text(ctx, {duration_text(stats.all.median)}),
                   ui::context_frame_text(ctx, {task_count_text(stats.all.count)}), share(stats.all.median), false,
                   false);
    for (const Stats_Timing& t : stats.timing)
      stats_row_make(&timing->element, ui::context_frame_text(ctx, {"hardness-", key_escape(t.label)}),
                     t.label.empty() ? std::string_view("no hardness") : t.label,
                     ui::context_frame_text(ctx, {duration_text(t.median)}),
                     ui::context_frame_text(ctx, {task_count_text(t.count)}), share(t.median), t.label.empty(),
                     !t.label.empty());
  } else {
    note_panel(&panel->element, "timing-none", "No finished task has both dates.");
  }

  // With nothing open, the tallies and the oldest rows are left out, so no row can be activated
  // and the result is false.
  if (stats.open == 0) {
    section_header(&panel->element, "open-header", "Open", "0");
    note_panel(&panel->element, "open-none", "Nothing is open.");
    return false;
  }
  stats_tally_make(&panel->element, "by-hardness", "Open by hardness", stats.open_hardness, stats.open, "no hardness");
  stats_tally_make(&panel->element, "by-area", "Open by area", stats.open_area, stats.open, "no area");
  // The oldest rows can only exist when something is open, and they alone decide the return value.
  if (stats.oldest.empty()) return false;
  return build_oldest(&panel->element, state, stats, rows, activated);
}

}  // namespace varnel
