/*
 * Builds the home page from the loaded snapshot. It first derives four models: running tasks with
 * their quiet time and staleness, ready-to-start tasks grouped by project, recent events grouped
 * by day, and per-project counts. It then builds four sections under one vertical scroll view:
 * running cards, ready groups, recent activity, and a side column with projects and statistics.
 * Long lists go through Home_List: list_start readies the list's memory and the items to keep,
 * list_shows picks the items to make, list_gap_close stands one measured gap in for each unmade
 * run, and list_item_made and list_stop_made record what the next pass needs. Each pass gathers a
 * focus list and the activations its elements reported; build_home then acts on them and
 * apply_keyboard moves the focus.
 */
#include "varnel/views/home/home_view.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "ui/label.h"
#include "ui/panel.h"
#include "ui/scroll.h"
#include "ui/widget.h"
#include "varnel/app/element_keys.h"
#include "varnel/app/project_memory.h"
#include "varnel/app/reference.h"
#include "varnel/models/list_order.h"
#include "varnel/store/connections.h"
#include "varnel/store/dates.h"
#include "varnel/views/board/board_card.h"
#include "varnel/views/board/moves.h"
#include "varnel/views/common/paint_helpers.h"
#include "varnel/views/common/panes.h"
#include "varnel/views/common/task_row.h"
#include "varnel/views/common/theme_apply.h"
#include "varnel/views/common/view.h"
#include "varnel/views/home/stats_view.h"
#include "varnel/views/list/preview.h"

namespace varnel {

namespace {

using renderer::Face;
using ui::Spacing_Size;
using ui::Text_Font;

// Clock values are nanoseconds: one minute is 60 × 10^9 ns, and the hour below is 3.6 × 10^12 ns.
constexpr int64_t ns_per_minute = 60'000'000'000;
constexpr int64_t ns_per_hour = 60 * ns_per_minute;

// The file time of a running task; `cursor` walks the index alongside the
// tasks, which it lists in the same order (a reload fills it so), so that a
// page of 2,000 running tasks does not search 2,000 entries for each.
int64_t modified_of(const Home& home, int64_t project, int64_t task, size_t& cursor) {
  // The fast path needs both the index and the callers' queries in ascending (project, task)
  // order. If tasks (0,3), (0,7) and (1,2) are asked in turn, the cursor only moves forward past
  // the smaller entries. The fallback scan below still answers a query that breaks that order.
  const std::vector<Home_Modified>& all = home.modified;
  // Lexicographic order: first by project index, then by task index.
  auto before = [&](const Home_Modified& m) {
    return m.ref.project < project || (m.ref.project == project && m.ref.task < task);
  };
  while (cursor < all.size() && before(all[cursor])) ++cursor;
  // The cursor stays on a match rather than moving past it, so asking for the same task again
  // still hits the fast path.
  if (cursor < all.size() && all[cursor].ref.project == project && all[cursor].ref.task == task)
    return all[cursor].modified;
  // This linear fallback runs on every miss, including tasks that have no entry at all. Such a
  // task costs one full scan of the index.
  for (const Home_Modified& m : all)
    if (m.ref.project == project && m.ref.task == task) return m.modified;
  // 0 means no file time is known. The caller then relies on the start time alone.
  return 0;
}

// Stale tasks come first, the longest quiet among them first. The fresh tasks follow: those with a
// parsed start come before those without, earliest start first. Remaining ties return false, so
// the stable sort keeps snapshot order. Example: stale and quiet 5h, then stale and quiet 4h, then
// fresh and started earlier, then fresh and started later, then fresh with no start.
bool home_running_less(const Home_Running& a, const Home_Running& b) {
  if (a.stale != b.stale) return a.stale;
  if (a.stale) return a.quiet > b.quiet;
  if ((a.start != 0) != (b.start != 0)) return a.start != 0;
  if (a.start != 0) return a.start < b.start;
  return false;
}

// The newest date comes first; day strings compare in calendar order, as the cutoff test in
// home_recent also relies on. Within a day, ties break by kind in enum order (Finished, Canceled,
// Started), then by lower project index, then by descending id.
bool home_event_less(const Home_Event& a, const Home_Event& b) {
  if (a.date != b.date) return a.date > b.date;
  if (a.kind != b.kind) return a.kind < b.kind;
  if (a.project != b.project) return a.project < b.project;
  return a.id > b.id;
}

}  // namespace

// ---- Models ----

std::vector<Home_Running> home_running(const Snapshot& snapshot, const Home& home, int64_t now_ns,
                                       int64_t stale_hours) {
  // A stale_hours below 1, including 0 or a negative value, falls back to 4 hours. For example,
  // stale_hours 2 gives a threshold of 7.2 × 10^12 ns.
  const int64_t threshold = (stale_hours < 1 ? 4 : stale_hours) * ns_per_hour;
  std::vector<Home_Running> list;
  size_t cursor = 0;
  // Projects and tasks are walked in ascending index order. modified_of's cursor depends on that
  // order.
  for (size_t p = 0; p < snapshot.projects.size(); ++p) {
    const std::vector<Task>& tasks = snapshot.projects[p].tasks;
    for (size_t t = 0; t < tasks.size(); ++t) {
      const Task_Fields& f = tasks[t].fields;
      // Only open tasks that carry a running timestamp become cards.
      if (status_closed(f.status) || f.running.empty()) continue;
      Home_Running r;
      r.project = int64_t(p);
      r.task = int64_t(t);
      // An unparsable running stamp leaves start at 0. home_running_less then sorts the task after
      // those with a known start.
      if (!time_parse_rfc3339(f.running, &r.start)) r.start = 0;
      // The last sign of activity is the later of the run's start and the task's file time.
      int64_t last = std::max(r.start, modified_of(home, r.project, r.task, cursor));
      // With neither time known, quiet stays 0, the task is never stale, and no clock wake-up is
      // requested.
      if (last != 0) {
        // A last time ahead of the clock would give a negative quiet, so it is clamped to 0.
        r.quiet = std::max<int64_t>(now_ns - last, 0);
        r.stale = r.quiet >= threshold;
        // Its quiet text and staleness change at whole minutes since `last`
        // (the threshold is whole hours).
        date_clock_due(last + (r.quiet / ns_per_minute + 1) * ns_per_minute);
      }
      // Every running task is kept, stale or not; only the order separates them.
      list.push_back(r);
    }
  }
  // The sort is stable so that equal entries keep snapshot order from frame to frame and the cards
  // do not swap.
  std::stable_sort(list.begin(), list.end(), home_running_less);
  return list;
}

// Minutes are truncated, and only two units are ever shown. Worked values: 30 s gives "<1m", 45
// min gives "45m", 120 min gives "2h", 135 min gives "2h 15m", and 1,500 min gives "1d 1h"
// (1500/1440 = 1 and (1500/60) % 24 = 1). Leftover minutes past a day are dropped.
std::string home_quiet_text(int64_t quiet_ns) {
  int64_t m = quiet_ns / ns_per_minute;
  char buf[48];
  if (m < 1) return "<1m";
  if (m <= 59)
    snprintf(buf, sizeof buf, "%lldm", static_cast<long long>(m));
  else if (m <= 1439 && m % 60 == 0)
    snprintf(buf, sizeof buf, "%lldh", static_cast<long long>(m / 60));
  else if (m <= 1439)
    snprintf(buf, sizeof buf, "%lldh %lldm", static_cast<long long>(m / 60), static_cast<long long>(m % 60));
  else
    snprintf(buf, sizeof buf, "%lldd %lldh", static_cast<long long>(m / 1440), static_cast<long long>((m / 60) % 24));
  // The returned std::string copies the stack buffer, so nothing refers to buf after return.
  return buf;
}

// Asks task_can_start about every task of every project, skipping tasks that failed to load. This
// is the expensive step that build_home caches per snapshot.
std::vector<Home_Ready> home_ready(const Connections& connections, const Snapshot& snapshot) {
  std::vector<Home_Ready> groups;
  for (size_t p = 0; p < snapshot.projects.size(); ++p) {
    Home_Ready group;
    group.project = int64_t(p);
    const std::vector<Task>& tasks = snapshot.projects[p].tasks;
    for (size_t t = 0; t < tasks.size(); ++t)
      if (tasks[t].error.empty() && task_can_start(connections, snapshot, Task_Ref{int64_t(p), int64_t(t)}))
        group.tasks.push_back(int64_t(t));
    // Projects with no ready task are left out, so every group holds at least one task;
    // ready_height relies on that.
    if (!group.tasks.empty()) groups.push_back(std::move(group));
  }
  return groups;
}

std::vector<Home_Day> home_recent(const Snapshot& snapshot, std::string_view today) {
  // The window covers home_recent_days days, today included. If that constant were 7, the cutoff
  // would be six days before today.
  const std::string cutoff = date_add_days(today, -(home_recent_days - 1));
  std::vector<Home_Event> events;
  // If date_add_days gives an empty string, no events are collected and the section shows its
  // empty note.
  if (!cutoff.empty()) {
    for (size_t p = 0; p < snapshot.projects.size(); ++p) {
      const std::vector<Task>& tasks = snapshot.projects[p].tasks;
      for (size_t t = 0; t < tasks.size(); ++t) {
        const Task_Fields& f = tasks[t].fields;
        std::string_view closed_on;
        // Only the first ten characters, the date part, are used. A value shorter than that is
        // ignored.
        if (status_closed(f.status) && f.finished.size() >= 10) {
          std::string_view date = std::string_view(f.finished).substr(0, 10);
          if (date >= cutoff) {
            // Any closed status other than "canceled" counts as Finished.
            Home_Event_Kind kind = f.status == "canceled" ? Home_Event_Kind::Canceled : Home_Event_Kind::Finished;
            events.push_back({int64_t(p), int64_t(t), kind, date, f.id});
            // The close day is remembered so that a task started and closed on the same day shows
            // only its close.
            closed_on = date;
          }
        }
        // This check ignores status, so open, running and closed tasks alike can have a Started
        // event.
        if (f.started.size() >= 10) {
          std::string_view date = std::string_view(f.started).substr(0, 10);
          if (date >= cutoff && date != closed_on)
            events.push_back({int64_t(p), int64_t(t), Home_Event_Kind::Started, date, f.id});
        }
      }
    }
  }
  // After sorting, events of one date are adjacent, newest date first.
  std::stable_sort(events.begin(), events.end(), home_event_less);
  std::vector<Home_Day> days;
  for (const Home_Event& e : events) {
    // Starts a new day whenever the date changes, so days come out newest first. Each holds its
    // events in home_event_less order.
    if (days.empty() || days.back().date != e.date) days.push_back(Home_Day{e.date, {}});
    days.back().events.push_back(e);
  }
  return days;
}

// Tasks of projects that have no tasks are skipped entirely. open counts every task that is not
// closed, and done counts only the status "done", so canceled tasks fall in neither. Each project
// scans the whole running and ready lists, which costs projects × (running + ready) steps.
std::vector<Home_Project> home_projects(const Snapshot& snapshot, const std::vector<Home_Running>& running,
                                        const std::vector<Home_Ready>& ready) {
  std::vector<Home_Project> rows;
  for (size_t p = 0; p < snapshot.projects.size(); ++p) {
    const Project& project = snapshot.projects[p];
    if (project.tasks.empty()) continue;
    Home_Project row;
    row.project = int64_t(p);
    for (const Task& t : project.tasks) {
      if (!status_closed(t.fields.status)) ++row.open;
      else if (t.fields.status == "done") ++row.done;
    }
    for (const Home_Running& r : running) {
      if (r.project != row.project) continue;
      ++row.running;
      if (r.stale) ++row.stale;
    }
    for (const Home_Ready& g : ready)
      if (g.project == row.project) row.ready = int64_t(g.tasks.size());
    rows.push_back(row);
  }
  return rows;
}

// ---- Opening a task ----

void home_open_task(ui::Context* ctx, App_State& state, Task_Ref ref) {
  // A reference out of range for the current snapshot does nothing, for example after a reload has
  // removed the task.
  if (ref.project < 0 || ref.project >= int64_t(state.snapshot.projects.size())) return;
  const Project& project = state.snapshot.projects[size_t(ref.project)];
  if (ref.task < 0 || ref.task >= int64_t(project.tasks.size())) return;
  // The project and the List mode are set first, so the selection below applies to that project's
  // list.
  project_select(state, ref.project);
  view_mode_set(state, View_Mode::List);
  const Project_Task_Selection* memory = project_selection_find(state, project.name);
  // This builds the list order the List view would show, with the project's remembered folding of
  // closed tasks. A task missing from it cannot be selected in the list.
  std::vector<int64_t> order = list_order(project, memory && memory->closed_folded, Task_View{});
  // Narrow means the viewport minus 308 is under 380, so under 688 wide. At 700 wide the result is
  // 392, which is not narrow.
  const bool narrow = (ctx->viewport.r - ctx->viewport.l) - 308 < 380;
  const std::string& path = project.tasks[size_t(ref.task)].path;
  // For a task the list shows, any reference pane is closed and a multi-selection is cleared, with
  // a rebuild only if one existed. The task is then selected. A narrow window also opens its board
  // card.
  if (std::find(order.begin(), order.end(), ref.task) != order.end()) {
    reference_close(state);
    if (!state.selection.empty()) {
      state.selection.clear();
      state.rebuild = true;
    }
    task_select(state, ref.task);
    if (narrow) board_card_open(state, path);
  } else if (narrow) {
    board_card_open(state, path);
  } else {
    reference_open(state, path, project.path);
  }
  // Keyboard focus moves to the task pane whichever branch was taken.
  task_pane_focus(state);
  state.rebuild = true;
}

// ---- The view ----

// ---- The lists' items near the viewport
//
// At 10,000 tasks each of the page's lists (running cards, ready projects,
// a week's events, projects) may run to thousands of items. Each makes the
// items within the viewport and a margin and those it must keep: the first
// and the last (where the focus enters it from outside), the focused one and
// its neighbours (where the focus goes next), a held press, and while rows
// move, those taking part. Every other run of items is one gap as tall as
// they are, so the page, its scroll bar and every place on it are those of
// the full build. Unmade items still hold their places in the focus list.

struct Home_List_Made {
  // built is false for a stop that apply_keyboard focused while it had no element. list_last_rect
  // then ignores its committed bounds.
  int64_t id = 0, item = 0;
  bool built = false;  // else focused by the keyboard without an element
};

// One gap of a pass: the first item it stood for, how many, and the rectangle layout gave it.
struct Home_Gap_Place {
  int64_t first = 0, count = 0;
  ui::Rect rect;
};

// What a list keeps from pass to pass, in the view memory of the element its
// items are made under.
struct Home_List_Memory {
  // The frame in which list_start last ran for this list. Memory more than one frame old is
  // dropped at the next start.
  int64_t frame = 0;
  // These are double buffers: the *_next vectors fill during this pass and are swapped in by the
  // next list_start.
  std::vector<Home_List_Made> made, made_next;  // the stops the last pass made or focused
  std::vector<Home_Gap_Place> gaps, gaps_next;  // where the last pass's gaps were laid out
  // Read by list_start to place the list at the first item's last laid-out top and width.
  int64_t first_id = 0, first_id_next = 0;      // the element of the first item
};

// One list of one pass, in the frame arena.
struct Home_List {
  ui::Context* ctx = nullptr;
  ui::Element* parent = nullptr;  // where the items are made
  Home_List_Memory* memory = nullptr;
  int64_t count = 0, gap = 0;  // items, and the parent's gap between two
  // The focus section its stops join: 0 running, 1 ready, 2 recent and 3 projects, with 4 used by
  // the statistics rows.
  int64_t section = 0;
  Row_Run run;  // run.height answers an item's height at a width
  Row_Height_Sums heights;
  // When set, every item is made and neither the window nor the keep flags are used.
  bool all = false;
  int64_t top = 0, width = 0, window_top = 0, window_bottom = 0;  // in the page's units
  // Prefix heights at list.width: sums[i] is the height of items before i, without the gaps
  // between them. It has count + 1 entries.
  const int64_t* sums = nullptr;
  // Per-item flags set by list_start. A kept item is made even outside the window.
  bool* keep = nullptr;
  bool* rebuild = nullptr;
  // gap_first is the first item of the open run of unmade items, or -1. gaps counts the gap
  // elements made, which gives each its key.
  int64_t gap_first = -1, gaps = 0;
  // An item's keyboard stops (one when null) and the element id of each.
  int64_t (*parts)(const Home_List& list, int64_t item) = nullptr;
  int64_t (*part_id)(const Home_List& list, int64_t item, int64_t part) = nullptr;
  // Where a stop lies within its item at a width: its top, and its height
  // in `*height`; null: the stop is the whole item.
  int64_t (*part_place)(Home_List& list, int64_t item, int64_t part, int64_t width, int64_t* height) = nullptr;
  // Whether the move animation has a part in the item.
  bool (*moving)(const Home_List& list, int64_t item, const Moves& moves) = nullptr;
  // The kind-specific items (Running_Items, Ready_Items and so on) that the callbacks cast back
  // from this pointer.
  const void* data = nullptr;
};

namespace {

// What one pass of the page gathers: its focus list and the actions its
// elements reported in the last dispatch.
struct Home_Pass {
  ui::Context* ctx = nullptr;
  App_State* state = nullptr;
  int64_t now = 0;
  std::string_view today;
  // Every keyboard stop in build order, made or not. Each section's stops are contiguous, which
  // focus_target relies on.
  std::vector<Home_Focus_Item> focus;
  // Set by an activated task row or card. build_home then opens it, ahead of any project.
  bool open_set = false;
  Task_Ref open;
  // -1 means no project row or "more" button was activated.
  int64_t show_project = -1;
  ui::Element* page = nullptr;
  int64_t scroll_id = 0;
};

// Bounds from the last committed layout, or an empty rectangle for an element that has no state
// yet.
ui::Rect committed(ui::Context* ctx, int64_t id) {
  auto at = ctx->states.find(id);
  return at == ctx->states.end() ? ui::Rect{} : at->second->committed_bounds;
}

// The parent's gap is not part of these sums; callers add it per item.
const int64_t* list_sums(Home_List& list, int64_t width) {
  return row_height_sums(list.ctx, list.heights, list.run, width);
}

// A gap is as tall as its items plus the parent's gap between each two. Example: three items of 30
// with gap 8 give 90 + 16 = 106.
int64_t list_gap_measure(const ui::Row_Gap* g, int64_t width) {
  Home_List& list = *static_cast<Home_List*>(g->user);
  const int64_t* sums = list_sums(list, width);
  return sums[g->first + g->count] - sums[g->first] + list.gap * std::max<int64_t>(g->count - 1, 0);
}

// Runs once layout has placed the gap. The rectangle it records lets the next pass locate unmade
// stops.
void list_gap_placed(const ui::Row_Gap* g) {
  Home_List& list = *static_cast<Home_List*>(g->user);
  list.memory->gaps_next.push_back({g->first, g->count, g->element.bounds});
}

// A list without a parts callback has one stop per item.
int64_t list_parts(const Home_List& list, int64_t item) { return list.parts ? list.parts(list, item) : 1; }

bool list_item_has(const Home_List& list, int64_t item, int64_t id) {
  for (int64_t p = 0, n = list_parts(list, item); p < n; ++p)
    if (list.part_id(list, item, p) == id) return true;
  return false;
}

// The item holding the stop of this id, or -1. The last pass's stops name
// their items; after a reload, or a new order of the running tasks, the
// item is looked for anew.
int64_t list_item_of(const Home_List& list, int64_t id) {
  // An id of 0 means nothing is focused or pressed.
  if (id == 0) return -1;
  bool known = false;
  // This first tries the item the last pass recorded for the id, if that item still exists and
  // still holds the stop.
  for (const Home_List_Made& m : list.memory->made) {
    if (m.id != id) continue;
    known = true;
    if (m.item < list.count && list_item_has(list, m.item, id)) return m.item;
  }
  // An id this list never recorded belongs to another list or element, so the full scan below is
  // skipped.
  if (!known) return -1;
  // The recorded item no longer holds the stop, for example after a reload or a new order, so
  // every item is searched.
  for (int64_t item = 0; item < list.count; ++item)
    if (list_item_has(list, item, id)) return item;
  return -1;
}

// Where a stop was laid out in the last pass: its element's place when the
// pass made it, else where the gap standing in for its item put it.
ui::Rect list_last_rect(Home_List& list, int64_t item, int64_t part, int64_t id) {
  // A stop that had an element uses that element's laid-out bounds.
  for (const Home_List_Made& m : list.memory->made)
    if (m.id == id && m.built) return committed(list.ctx, id);
  // Otherwise the stop is located from the gap that covered its item. A gap reaching past the
  // current count is skipped, since the list has shrunk since.
  for (const Home_Gap_Place& g : list.memory->gaps) {
    if (item < g.first || item >= g.first + g.count || g.first + g.count > list.count) continue;
    const int64_t width = g.rect.r - g.rect.l;
    const int64_t* sums = list_sums(list, width);
    // Worked example: a gap from item 10 at top 500, items 40 tall, list gap 8. Item 12 lands at
    // 500 + 80 + 16 = 596.
    int64_t top = g.rect.t + sums[item] - sums[g.first] + list.gap * (item - g.first);
    int64_t height = sums[item + 1] - sums[item];
    // For a multi-stop item, the stop's own offset is added and its own height replaces the
    // item's.
    if (list.part_place) top += list.part_place(list, item, part, width, &height);
    return {g.rect.l, g.rect.r, top, top + height};
  }
  // An empty rectangle tells apply_keyboard not to scroll.
  return {};
}

// The width a list's items take, guessed from the window before the page was
// ever laid out, as the page's arrangement gives its columns.
int64_t list_width_guess(ui::Context* ctx, int64_t width, int64_t column) {
  // This mirrors the page arrangement: one column below 860, else a left column of 56% of (width -
  // 48) and a right one taking the rest less 48. At 1,048 wide the left column is 560 and the
  // right 440, each then less twice the MD padding.
  const int64_t pad = ctx->theme.padding[Spacing_Size::MD];
  int64_t w = width - 32;
  if (width >= 860) {
    const auto left = int64_t(float(width - 48) * 0.56f);
    w = column == 0 ? left : width - left - 48;
  }
  return std::max<int64_t>(w - 2 * pad, 0);
}

// Readies a list whose parent, count, gap, section, height and stops the
// caller set: its memory, its window and the items it keeps. `column` is the
// page column it stands in, for the guess before any layout.
void list_start(Home_Pass& pass, Home_List& list, int64_t column) {
  ui::Context* ctx = pass.ctx;
  list.ctx = ctx;
  list.all = ctx->build_all_rows;
  list.rebuild = &pass.state->rebuild;
  Home_List_Memory& memory = ui::context_view_memory<Home_List_Memory>(ctx, list.parent->id);
  list.memory = &memory;
  // Memory is current if the list ran in the previous frame or this one. Otherwise it comes from
  // an earlier showing and is discarded.
  const bool current = memory.frame + 1 >= ctx->frame;
  // Last pass's records become this pass's reading material; the next-buffers are emptied for
  // filling.
  memory.made.swap(memory.made_next);
  memory.made_next.clear();
  memory.gaps.swap(memory.gaps_next);
  memory.gaps_next.clear();
  memory.first_id = memory.first_id_next;
  memory.first_id_next = 0;
  if (!current) {
    memory.made.clear();
    memory.gaps.clear();
    memory.first_id = 0;
  }
  memory.frame = ctx->frame;
  // The height callbacks reach this list through run.user; run.count bounds the sums.
  list.run.count = list.count;
  list.run.user = &list;
  list.keep = frame_array<bool>(ctx, list.count, "home list");
  // This return also guards the keep writes below, which index keep[0] and keep[n - 1] and would
  // be out of range with no items.
  if (list.all || list.count == 0) return;

  // The visible range of the scroll view, in the page's content units.
  const Row_Window shown = row_window(ctx, uint64_t(pass.scroll_id), 0);
  list.window_top = shown.top;
  list.window_bottom = shown.bottom;
  // The items begin where the first one was laid out in the last pass, in
  // the page's units (the page is the scroll view's content).
  const ui::Rect first = committed(ctx, memory.first_id), page = committed(ctx, pass.page->id);
  // Both the first item and the page must have been laid out; their difference places the list
  // within the page.
  if (memory.first_id != 0 && !ui::rect_empty(first) && !ui::rect_empty(page)) {
    list.top = first.t - page.t;
    list.width = first.r - first.l;
  } else {
    list.top = 0;
    // Before any layout, the list is assumed to start at the page top, with a width guessed from
    // its column.
    list.width = list_width_guess(ctx, shown.width, column);
  }
  list.sums = list_sums(list, list.width);

  const int64_t n = list.count;
  // The first and last items are always made, so the focus can enter the list from either side.
  list.keep[0] = list.keep[n - 1] = true;
  // The focused item and its neighbours are made, so an arrow step lands on an existing element.
  const int64_t focused = list_item_of(list, ctx->focused_id);
  if (focused >= 0) {
    list.keep[focused] = true;
    if (focused > 0) list.keep[focused - 1] = true;
    if (focused + 1 < n) list.keep[focused + 1] = true;
  }
  // An item under a held press is made so the press still has its element.
  if (const int64_t active = list_item_of(list, ctx->active_id); active >= 0) list.keep[active] = true;
  const Moves& m = pass.state->moves;
  // While a move animation is armed or running, every item taking part is made so it has an
  // element to animate.
  if (list.moving && (m.armed || !m.active.empty()))
    for (int64_t i = 0; i < n; ++i)
      if (!list.keep[i] && list.moving(list, i, m)) list.keep[i] = true;
}

// Whether item i is made; else its stops join the focus list without elements.
bool list_shows(Home_Pass& pass, Home_List& list, int64_t i) {
  // An item is skipped only when it is neither kept nor inside the window.
  if (!list.all && !list.keep[i]) {
    const int64_t y = list.top + list.sums[i] + list.gap * i;
    const int64_t height = list.sums[i + 1] - list.sums[i];
    // The item is outside when it begins at or below the window's bottom, or ends at or above its
    // top. Example: window 800–1,600, item at y 1,700 of height 40, so it is outside.
    if (y >= list.window_bottom || y + height <= list.window_top) {
      if (list.gap_first < 0) list.gap_first = i;
      for (int64_t p = 0, n = list_parts(list, i); p < n; ++p)
        pass.focus.push_back({nullptr, list.section, &list, i, p});
      return false;
    }
  }
  return true;
}

// Stands in for the unmade items before `end` with a gap.
void list_gap_close(Home_List& list, int64_t end) {
  // With no open run of unmade items there is nothing to close.
  if (list.gap_first < 0) return;
  // Gaps are keyed by their order within the list's pass. They reach back to the list through
  // &list, which is why lists live in the frame arena.
  ui::Row_Gap* g = ui::row_gap_make(list.parent, ui::context_frame_format(list.ctx, "home-gap-%lld",
                                                                          static_cast<long long>(list.gaps++)),
                                    list.gap_first, end - list.gap_first, list_gap_measure, &list, list.rebuild);
  g->placed = list_gap_placed;
  list.gap_first = -1;
}

// Item i's element, made; stops of it are recorded by list_stop_made.
void list_item_made(Home_List& list, int64_t i, ui::Element* e) {
  // Only item 0 records its element, and the next list_start takes the list's top and width from
  // it.
  if (i == 0) list.memory->first_id_next = e->id;
}
void list_stop_made(Home_List& list, int64_t i, ui::Element* e) { list.memory->made_next.push_back({e->id, i, true}); }

// A key is wanted when a move of it is already running. It is also wanted when moves are armed and
// the key was seen in the latest paint.
bool move_wanted(const Moves& m, uint64_t key) {
  if (m.active.count(key)) return true;
  if (!m.armed) return false;
  auto place = m.places.find(key);
  return place != m.places.end() && place->second.seen == m.paints;
}

// The element becomes a focus stop first. An activation then records the task to open after the
// build, and a context menu request opens the task menu at the event's point.
void take_task_events(Home_Pass& pass, ui::Element* e, int64_t section, Task_Ref ref, Home_List* list = nullptr,
                      int64_t item = 0, int64_t part = 0) {
  pass.focus.push_back({e, section, list, item, part});
  ui::Context* ctx = pass.ctx;
  if (ui::event_take(ctx, e->id, ui::Frame_Event_Kind::Activated)) {
    pass.open = ref;
    pass.open_set = true;
  }
  if (ui::Frame_Event* ev = ui::event_take_event(ctx, e->id, ui::Frame_Event_Kind::Context_Menu_Requested))
    task_menu_open(*pass.state, ref, ev->point);
}

// An activation asks build_home to show the project on the board, and a context menu request sets
// up the project item menu.
void take_project_events(Home_Pass& pass, ui::Element* e, int64_t section, int64_t project, Home_List* list = nullptr,
                         int64_t item = 0, int64_t part = 0) {
  pass.focus.push_back({e, section, list, item, part});
  if (ui::event_take(pass.ctx, e->id, ui::Frame_Event_Kind::Activated)) pass.show_project = project;
  if (ui::Frame_Event* ev = ui::event_take_event(pass.ctx, e->id, ui::Frame_Event_Kind::Context_Menu_Requested))
    pass.state->item_menu = Item_Menu{true, Item_Menu_Kind::Project, project, ev->point, false};
}

// Horizontal fill makes each section span its column.
ui::Panel* section_panel(ui::Element* parent, std::string_view key, Spacing_Size gap, Spacing_Size padding) {
  ui::Panel* panel = ui::panel_make(parent, key, false, gap, padding);
  panel->element.flags.set(ui::Element_Flag::H_Fill);
  return panel;
}

void empty_note(ui::Element* parent, std::string_view text) {
  ui::Panel* none = section_panel(parent, "none", Spacing_Size::None, Spacing_Size::SM);
  ui::label_make(&none->element, "note", text, ui::Text_Style::Caption, false, true);
}

// Bold sans at SM size, the font of the section headers.
const Text_Font section_font{Face::Sans_Bold, Spacing_Size::SM};

// What a ready row's caption tells besides "can start": how many open
// tasks wait on it.
Row_Readiness ready_readiness(const App_State& state, Task_Ref ref) {
  Row_Readiness r;
  r.can_start = true;
  if (const Task_Links* links = connections_links(state.connections, state.snapshot, ref))
    for (Task_Ref other : links->unblocks)
      if (const Task* t = snapshot_task(state.snapshot, other); t && !status_closed(t->fields.status)) ++r.unblocks;
  return r;
}

// ---- running cards

struct Running_Items {
  const Snapshot* snapshot = nullptr;
  const Home_Running* entries = nullptr;
};

const Task& running_task(const Home_List& list, int64_t i) {
  const auto& d = *static_cast<const Running_Items*>(list.data);
  const Home_Running& r = d.entries[i];
  return d.snapshot->projects[size_t(r.project)].tasks[size_t(r.task)];
}

// Each call looks up the task and hashes its title for home_card_height_at.
int64_t running_height(const Row_Run& run, int64_t i, int64_t width) {
  const Home_List& list = *static_cast<const Home_List*>(run.user);
  const std::string_view title = task_display_title(running_task(list, i));
  return home_card_height_at(list.ctx, title, task_row_title_hash(title), width);
}

// Derives the id from the cards panel and the key the card is made with, so unmade cards still get
// their id.
int64_t running_id(const Home_List& list, int64_t i, int64_t) {
  return ui::id_derive(list.parent->id, task_element_key(list.ctx, running_task(list, i)));
}

bool running_moving(const Home_List& list, int64_t i, const Moves& m) {
  return move_wanted(m, move_key(running_task(list, i).path));
}

// The panel glows while at least one running task is not stale; otherwise it uses the plain well.
void build_running(Home_Pass& pass, ui::Element* page, const std::vector<Home_Running>& running) {
  ui::Context* ctx = pass.ctx;
  const Snapshot& snapshot = pass.state->snapshot;
  bool live = std::any_of(running.begin(), running.end(), [](const Home_Running& r) { return !r.stale; });
  ui::Panel* panel = section_panel(page, "running", Spacing_Size::None, Spacing_Size::MD);
  panel->element.control.paint = live ? running_surface_paint : card_surface_paint;
  moves_track(*pass.state, &panel->element, "home-running", true);
  Home_Header* header = home_header_make(&panel->element, "header", "Running now", frame_number(ctx, int64_t(running.size())),
                                         live ? Home_Dot::Ember : Home_Dot::Status, "in-progress", section_font, 38, 0);
  // This puts the header text's centre 22 below the panel top, since the panel's MD padding
  // already lies above the header.
  header->line = 22 - ctx->theme.padding[Spacing_Size::MD];
  if (running.empty()) {
    empty_note(&panel->element, "Nothing is running.");
    return;
  }
  ui::Panel* cards = section_panel(&panel->element, "cards", Spacing_Size::MD, Spacing_Size::None);
  // The layout measures the gaps after the caller's vectors are gone.
  auto* entries = frame_array<Home_Running>(ctx, int64_t(running.size()), "home running");
  std::copy(running.begin(), running.end(), entries);
  auto* data = frame_array<Running_Items>(ctx, 1, "home running");
  *data = {&snapshot, entries};
  auto* list = frame_array<Home_List>(ctx, 1, "home running");
  list->parent = &cards->element;
  list->count = int64_t(running.size());
  list->gap = ctx->theme.gap[Spacing_Size::MD];
  list->section = 0;
  list->run.height = running_height;
  list->part_id = running_id;
  list->moving = running_moving;
  list->data = data;
  // Column 0: the page's left column, for the width guess.
  list_start(pass, *list, 0);
  for (int64_t i = 0; i < list->count; ++i) {
    if (!list_shows(pass, *list, i)) continue;
    list_gap_close(*list, i);
    const Home_Running& r = running[size_t(i)];
    const Project& project = snapshot.projects[size_t(r.project)];
    const Task& task = project.tasks[size_t(r.task)];
    Home_Card* card = home_card_make(&cards->element, task_element_key(ctx, task));
    card->label = ui::context_frame_text(ctx, {task.label});
    card->project = ui::context_frame_text(ctx, {project.name});
    card->number = ui::context_frame_text(ctx, {task_number_text(task)});
    card->title = ui::context_frame_text(ctx, {task_display_title(task)});
    card->branch = ui::context_frame_text(ctx, {task.fields.branch});
    card->stale = r.stale;
    std::string elapsed = elapsed_text(task.fields.running, pass.now);
    // An empty elapsed text, as from an unparsable stamp, falls back to the plain word "running".
    card->running = elapsed.empty() ? std::string_view("running") : ui::context_frame_text(ctx, {"running ", elapsed});
    // Only stale cards show the quiet text.
    if (r.stale) card->quiet = ui::context_frame_text(ctx, {"stale · quiet ", home_quiet_text(r.quiet)});
    moves_track(*pass.state, &card->element, task.path, false);
    list_item_made(*list, i, &card->element);
    list_stop_made(*list, i, &card->element);
    take_task_events(pass, &card->element, 0, Task_Ref{r.project, r.task}, list, i, 0);
  }
  // This closes any run of unmade items at the list's end.
  list_gap_close(*list, list->count);
}

// ---- ready projects

// A ready project's group: its header, its first rows and its "more" button.
constexpr int64_t ready_header_height = 26, ready_more_height = 24;

// A ready project as the list keeps it through the layout.
struct Ready_Group {
  int64_t project = 0;
  size_t size = 0;                      // its ready tasks
  // Holds the first home_ready_shown task indices; only ready_rows(size) entries are filled.
  int64_t tasks[home_ready_shown] = {};  // the first of them
};

struct Ready_Items {
  const Snapshot* snapshot = nullptr;
  const Ready_Group* groups = nullptr;
  const Row_Height_Facts* facts = nullptr;  // home_ready_shown per group
  const int64_t* id_widths = nullptr;       // per group
  // Per-row memos, read at ready_row_height through memos[at].data().
  std::array<Title_Count_Memo, 2>* memos = nullptr;  // home_ready_shown per group, kept from pass to pass
};

// What the ready list keeps besides the list's memory: the rows' facts and
// the projects' number columns, for one snapshot and font size.
struct Ready_Memory {
  // The cached facts hold for this snapshot serial, renderer and font size.
  uint64_t serial = 0;
  const void* renderer = nullptr;
  float size = 0;
  std::vector<Row_Height_Facts> facts;
  std::vector<int64_t> id_widths;
  std::vector<std::array<Title_Count_Memo, 2>> memos;
};

// A group shows at most home_ready_shown rows.
int64_t ready_rows(size_t size) { return std::min<int64_t>(int64_t(size), home_ready_shown); }
int64_t ready_rows(const Ready_Group& g) { return ready_rows(g.size); }

// The rows are the group's stops, plus one for the "more" button when tasks overflow.
int64_t ready_parts(const Home_List& list, int64_t i) {
  const Ready_Group& g = static_cast<const Ready_Items*>(list.data)->groups[i];
  return ready_rows(g) + (g.size > home_ready_shown ? 1 : 0);
}

// Slot i × home_ready_shown + j holds group i's row j, the layout that build_ready fills.
int64_t ready_row_height(const Home_List& list, int64_t i, int64_t j, int64_t width) {
  const auto& d = *static_cast<const Ready_Items*>(list.data);
  const size_t at = size_t(i) * home_ready_shown + size_t(j);
  return task_row_height_at(list.ctx, d.facts[at], {false, false, d.id_widths[i]}, width, d.memos[at].data());
}

// Offsets run from the group's top: the header, then the rows with an MD gap between each two, and
// the "more" button directly after the last row. Example with a 26 header, rows of 40 and gap 8:
// row 0 at 26, row 1 at 74, and "more" at 114 with height 24.
int64_t ready_place(Home_List& list, int64_t i, int64_t part, int64_t width, int64_t* height) {
  const int64_t rows = ready_rows(static_cast<const Ready_Items*>(list.data)->groups[i]);
  const int64_t gap = list.ctx->theme.gap[Spacing_Size::MD];
  int64_t top = ready_header_height;
  for (int64_t j = 0; j < rows; ++j) {
    const int64_t h = ready_row_height(list, i, j, width);
    if (j == part) {
      *height = h;
      return top;
    }
    top += h + (j + 1 < rows ? gap : 0);
  }
  *height = ready_more_height;
  return top;
}

// The group ends at the bottom of its last row, plus the "more" button if present. ready_rows is
// at least 1 because home_ready drops empty groups.
int64_t ready_height(const Row_Run& run, int64_t i, int64_t width) {
  Home_List& list = *static_cast<Home_List*>(run.user);
  const Ready_Group& g = static_cast<const Ready_Items*>(list.data)->groups[i];
  int64_t height = 0;
  const int64_t end = ready_place(list, i, ready_rows(g) - 1, width, &height) + height;
  return end + (g.size > home_ready_shown ? ready_more_height : 0);
}

// The escaped project name keeps group keys distinct across projects.
std::string_view ready_group_key(ui::Context* ctx, const Project& project) {
  return ui::context_frame_text(ctx, {"ready-", key_escape(project.name)});
}

// This follows the element tree that build_ready makes: the group panel keyed by project, its
// "rows" panel, then the task's key. The "more" stop hangs off the group directly.
int64_t ready_id(const Home_List& list, int64_t i, int64_t part) {
  const auto& d = *static_cast<const Ready_Items*>(list.data);
  const Ready_Group& g = d.groups[i];
  const Project& project = d.snapshot->projects[size_t(g.project)];
  const int64_t group = ui::id_derive(list.parent->id, ready_group_key(list.ctx, project));
  if (part >= ready_rows(g)) return ui::id_derive(group, "more");
  return ui::id_derive(ui::id_derive(group, "rows"), task_element_key(list.ctx, project.tasks[size_t(g.tasks[part])]));
}

// A group takes part in a move through its header's key or any of its shown rows.
bool ready_moving(const Home_List& list, int64_t i, const Moves& m) {
  const auto& d = *static_cast<const Ready_Items*>(list.data);
  const Ready_Group& g = d.groups[i];
  const Project& project = d.snapshot->projects[size_t(g.project)];
  if (move_wanted(m, move_key(ready_group_key(list.ctx, project)))) return true;
  for (int64_t j = 0; j < ready_rows(g); ++j)
    if (move_wanted(m, move_key(project.tasks[size_t(g.tasks[j])].path))) return true;
  return false;
}

void build_ready(Home_Pass& pass, ui::Element* page, const std::vector<Home_Ready>& ready) {
  ui::Context* ctx = pass.ctx;
  const Snapshot& snapshot = pass.state->snapshot;
  // Counts all ready tasks, including those hidden behind "more".
  int64_t total = 0;
  for (const Home_Ready& g : ready) total += int64_t(g.tasks.size());
  ui::Panel* panel = section_panel(page, "ready", Spacing_Size::None, Spacing_Size::MD);
  panel->element.control.paint = card_surface_paint;
  moves_track(*pass.state, &panel->element, "home-ready", true);
  Home_Header* header = home_header_make(&panel->element, "header", "Ready to start", frame_number(ctx, total),
                                         Home_Dot::Status, "ready", section_font, 38, 0);
  header->line = 22 - ctx->theme.padding[Spacing_Size::MD];
  if (ready.empty()) {
    empty_note(&panel->element, "Nothing is ready to start.");
    return;
  }
  // The rows' facts and the number columns hold for one snapshot. The
  // panel's own view memory is its list's.
  Ready_Memory& memory = ui::context_view_memory<Ready_Memory>(ctx, header->element.id);
  const float size = ctx->theme.font_size[Spacing_Size::XS];
  const size_t slots = ready.size() * home_ready_shown;
  // The cache is rebuilt for a new snapshot, renderer or font size, or a change in the number of
  // groups.
  if (memory.serial != snapshot.serial || memory.renderer != ctx->renderer || memory.size != size ||
      memory.id_widths.size() != ready.size()) {
    memory.serial = snapshot.serial;
    memory.renderer = ctx->renderer;
    memory.size = size;
    memory.facts.assign(slots, Row_Height_Facts{});
    memory.id_widths.assign(ready.size(), 0);
    memory.memos.assign(slots, {});
    for (size_t i = 0; i < ready.size(); ++i) {
      const Project& project = snapshot.projects[size_t(ready[i].project)];
      memory.id_widths[i] = task_id_width(ctx, project);
      for (int64_t j = 0; j < ready_rows(ready[i].tasks.size()); ++j) {
        Row_Height_Facts& f = memory.facts[i * home_ready_shown + size_t(j)];
        f = task_row_height_facts(ctx, project, project.tasks[size_t(ready[i].tasks[size_t(j)])]);
        f.title_hash = task_row_title_hash(f.title);
        // The facts are marked ready so the measured height matches rows made with a readiness of
        // can_start.
        f.ready = true;  // every ready row can start
      }
    }
  }
  // The layout measures the gaps after the caller's vectors are gone.
  auto* groups = frame_array<Ready_Group>(ctx, int64_t(ready.size()), "home ready");
  for (size_t i = 0; i < ready.size(); ++i) {
    groups[i].project = ready[i].project;
    groups[i].size = ready[i].tasks.size();
    std::copy_n(ready[i].tasks.begin(), ready_rows(ready[i].tasks.size()), groups[i].tasks);
  }
  auto* data = frame_array<Ready_Items>(ctx, 1, "home ready");
  *data = {&snapshot, groups, memory.facts.data(), memory.id_widths.data(), memory.memos.data()};
  auto* list = frame_array<Home_List>(ctx, 1, "home ready");
  list->parent = &panel->element;
  list->count = int64_t(ready.size());
  list->gap = 0;
  list->section = 1;
  list->run.height = ready_height;
  list->parts = ready_parts;
  list->part_id = ready_id;
  list->part_place = ready_place;
  list->moving = ready_moving;
  list->data = data;
  // Column 1: the page's right column, for the width guess.
  list_start(pass, *list, 1);
  for (int64_t i = 0; i < list->count; ++i) {
    if (!list_shows(pass, *list, i)) continue;
    list_gap_close(*list, i);
    const Home_Ready& g = ready[size_t(i)];
    const Project& project = snapshot.projects[size_t(g.project)];
    // One container per project keeps its header, rows and button apart
    // from every other project's, whatever the project names are.
    std::string_view group_key = ready_group_key(ctx, project);
    ui::Panel* group = section_panel(&panel->element, group_key, Spacing_Size::None, Spacing_Size::None);
    list_item_made(*list, i, &group->element);
    Home_Header* group_header = home_header_make(&group->element, "header", ui::context_frame_text(ctx, {project.name}),
                                                 frame_number(ctx, int64_t(g.tasks.size())), Home_Dot::None, "",
                                                 Text_Font{Face::Sans_Bold, Spacing_Size::XS}, ready_header_height, 0);
    moves_track(*pass.state, &group_header->element, group_key, false);
    ui::Panel* rows = section_panel(&group->element, "rows", Spacing_Size::MD, Spacing_Size::None);
    const int64_t id_width = memory.id_widths[size_t(i)];
    for (int64_t j = 0; j < ready_rows(g.tasks.size()); ++j) {
      const Task& task = project.tasks[size_t(g.tasks[size_t(j)])];
      const Task_Ref ref{g.project, g.tasks[size_t(j)]};
      Task_Row* row = task_row_make(&rows->element, task_element_key(ctx, task), project, task, false, pass.now, false,
                                    id_width, ready_readiness(*pass.state, ref), pass.state->date_format);
      moves_track(*pass.state, &row->element, task.path, false);
      list_stop_made(*list, i, &row->element);
      take_task_events(pass, &row->element, 1, ref, list, i, j);
    }
    // Overflow adds a button naming the hidden count. If home_ready_shown were 5, 12 ready tasks
    // would read "7 more in …".
    if (g.tasks.size() > home_ready_shown) {
      char count[24];
      snprintf(count, sizeof count, "%lld", static_cast<long long>(g.tasks.size() - home_ready_shown));
      std::string_view text = ui::context_frame_text(ctx, {count, " more in ", project.name});
      ui::Box* more = home_more_make(&group->element, "more", text);
      list_stop_made(*list, i, &more->element);
      // The button's part index is the row count, matching ready_place and ready_id.
      take_project_events(pass, &more->element, 1, g.project, list, i, ready_rows(g.tasks.size()));
    }
  }
  list_gap_close(*list, list->count);
}

// ---- recent events

struct Event_Items {
  const Snapshot* snapshot = nullptr;
  const Home_Event* events = nullptr;
};

const Task& event_task(const Home_List& list, int64_t i, const Home_Event** event = nullptr) {
  const auto& d = *static_cast<const Event_Items*>(list.data);
  if (event) *event = &d.events[i];
  return d.snapshot->projects[size_t(d.events[i].project)].tasks[size_t(d.events[i].task)];
}

// Event rows have a fixed height, whatever the width.
int64_t event_height(const Row_Run&, int64_t, int64_t) { return home_event_row_height; }

// The id comes from the day's events panel and a verb-path key, so an event and a start of the
// same task differ.
int64_t event_id(const Home_List& list, int64_t i, int64_t) {
  const Home_Event* e = nullptr;
  const Task& task = event_task(list, i, &e);
  return ui::id_derive(list.parent->id,
                       ui::context_frame_text(list.ctx, {home_event_verb(e->kind), "-", key_escape(task.path)}));
}

std::string_view event_move_key(ui::Context* ctx, Home_Event_Kind kind, const Task& task) {
  return ui::context_frame_text(ctx, {"event-", home_event_verb(kind), "-", task.path});
}

// The key matches the one build_recent tracks each row by.
bool event_moving(const Home_List& list, int64_t i, const Moves& m) {
  const Home_Event* e = nullptr;
  const Task& task = event_task(list, i, &e);
  return move_wanted(m, move_key(event_move_key(list.ctx, e->kind, task)));
}

// The project column's width over every event, measured once per snapshot,
// day and font size.
struct Recent_Memory {
  uint64_t serial = 0;
  std::string today;
  const void* renderer = nullptr;
  float size = 0;
  int64_t width = 0;
};

int64_t recent_column_width(Home_Pass& pass, ui::Element* panel, const std::vector<Home_Day>& days) {
  ui::Context* ctx = pass.ctx;
  const Snapshot& snapshot = pass.state->snapshot;
  Recent_Memory& memory = ui::context_view_memory<Recent_Memory>(ctx, ui::id_derive(panel->id, "column width"));
  const float size = ctx->theme.font_size[Spacing_Size::XS];
  // The width is reused unless the snapshot, day, renderer or font size changed, or every row is
  // being built.
  if (memory.serial == snapshot.serial && memory.today == pass.today && memory.renderer == ctx->renderer &&
      memory.size == size && !ctx->build_all_rows)
    return memory.width;
  int64_t width = 0;
  for (const Home_Day& day : days)
    for (const Home_Event& e : day.events) {
      const Project& project = snapshot.projects[size_t(e.project)];
      // The widest project-and-number text over every event, shown or not, so the column does not
      // shift while scrolling.
      width = std::max(width, home_project_column_width(ctx, project.name,
                                                        task_number_text(project.tasks[size_t(e.task)])));
    }
  memory = {snapshot.serial, std::string(pass.today), ctx->renderer, size, width};
  return width;
}

void build_recent(Home_Pass& pass, ui::Element* page, const std::vector<Home_Day>& days) {
  ui::Context* ctx = pass.ctx;
  const App_State& state = *pass.state;
  const Snapshot& snapshot = state.snapshot;
  ui::Panel* panel = section_panel(page, "recent", Spacing_Size::None, Spacing_Size::MD);
  // The section uses the rounded surface, not the card well of the two panels above.
  panel->element.control.paint = round_surface_paint;
  moves_track(*pass.state, &panel->element, "home-recent", true);
  char days_note[32];
  snprintf(days_note, sizeof days_note, "%lld days", static_cast<long long>(home_recent_days));
  home_header_make(&panel->element, "header", "Recent activity", ui::context_frame_text(ctx, {days_note}),
                   Home_Dot::Status, "done", section_font, 30, 10);
  if (days.empty()) {
    char text[80];
    snprintf(text, sizeof text, "Nothing started or closed in the last %lld days.",
             static_cast<long long>(home_recent_days));
    empty_note(&panel->element, ui::context_frame_text(ctx, {text}));
    return;
  }
  const int64_t width = recent_column_width(pass, &panel->element, days);
  // Computed once for the heading test of every day.
  const std::string yesterday = date_add_days(pass.today, -1);
  for (const Home_Day& day : days) {
    std::string_view d = day.date;
    std::string_view short_text = ui::context_frame_text(ctx, {date_text(d, state.date_format, Date_Form::Day)});
    // Today and yesterday get words; other days show their short date.
    std::string_view heading = d == pass.today ? std::string_view("Today")
                               : d == yesterday ? std::string_view("Yesterday")
                                                : short_text;
    // The date appears as a note only beside "Today" or "Yesterday", never twice.
    std::string_view note = short_text == heading ? std::string_view() : short_text;
    std::string_view day_key = ui::context_frame_text(ctx, {"day-", d});
    Home_Header* day_header =
        home_header_make(&panel->element, day_key, heading, note, Home_Dot::None, "", section_font, 28, 10);
    moves_track(*pass.state, &day_header->element, day_key, false);
    ui::Panel* events = section_panel(&panel->element, ui::context_frame_text(ctx, {"events-", d}),
                                      Spacing_Size::None, Spacing_Size::None);
    // Each day is its own list, with its own memory under its events panel and its own gaps.
    auto* copied = frame_array<Home_Event>(ctx, int64_t(day.events.size()), "home events");
    std::copy(day.events.begin(), day.events.end(), copied);
    auto* data = frame_array<Event_Items>(ctx, 1, "home events");
    *data = {&snapshot, copied};
    auto* list = frame_array<Home_List>(ctx, 1, "home events");
    list->parent = &events->element;
    list->count = int64_t(day.events.size());
    list->gap = 0;
    list->section = 2;
    list->run.height = event_height;
    list->part_id = event_id;
    list->moving = event_moving;
    list->data = data;
    // Column 0 is used for the width guess.
    list_start(pass, *list, 0);
    for (int64_t i = 0; i < list->count; ++i) {
      if (!list_shows(pass, *list, i)) continue;
      list_gap_close(*list, i);
      const Home_Event& e = day.events[size_t(i)];
      const Project& project = snapshot.projects[size_t(e.project)];
      const Task& task = project.tasks[size_t(e.task)];
      Home_Event_Row* row =
          home_event_row_make(&events->element, project, task, e.kind, width, i + 1 == list->count);
      moves_track(*pass.state, &row->element, event_move_key(ctx, e.kind, task), false);
      list_item_made(*list, i, &row->element);
      list_stop_made(*list, i, &row->element);
      take_task_events(pass, &row->element, 2, Task_Ref{e.project, e.task}, list, i, 0);
    }
    list_gap_close(*list, list->count);
  }
}

// ---- projects and statistics

struct Project_Items {
  const Snapshot* snapshot = nullptr;
  const Home_Project* rows = nullptr;
};

int64_t project_height(const Row_Run&, int64_t, int64_t) { return home_project_row_height; }

// Derives the id from the rows panel and the project's key, the same key the row is made with.
int64_t project_id(const Home_List& list, int64_t i, int64_t) {
  const auto& d = *static_cast<const Project_Items*>(list.data);
  return ui::id_derive(list.parent->id,
                       project_element_key(list.ctx, d.snapshot->projects[size_t(d.rows[i].project)]));
}

void build_side(Home_Pass& pass, ui::Element* page, const std::vector<Home_Project>& projects) {
  ui::Context* ctx = pass.ctx;
  const Snapshot& snapshot = pass.state->snapshot;
  Home_Column* side = home_column_make(page, "side");
  ui::Panel* panel = section_panel(&side->element, "projects", Spacing_Size::None, Spacing_Size::MD);
  panel->element.control.paint = round_surface_paint;
  // Moves are tracked for the whole projects panel.
  moves_track_subtree(*pass.state, &panel->element, "home-projects");
  home_header_make(&panel->element, "header", "Projects", frame_number(ctx, int64_t(projects.size())),
                   Home_Dot::None, "", section_font, 30, 10);
  ui::Panel* rows = section_panel(&panel->element, "rows", Spacing_Size::None, Spacing_Size::None);
  // The column labels row comes before the list, so it is never part of it.
  home_project_row_make(&rows->element, "labels", "", Home_Project{}, true, false);
  auto* rows_kept = frame_array<Home_Project>(ctx, int64_t(projects.size()), "home projects");
  std::copy(projects.begin(), projects.end(), rows_kept);
  auto* data = frame_array<Project_Items>(ctx, 1, "home projects");
  *data = {&snapshot, rows_kept};
  auto* list = frame_array<Home_List>(ctx, 1, "home projects");
  list->parent = &rows->element;
  list->count = int64_t(projects.size());
  list->gap = 0;
  list->section = 3;
  list->run.height = project_height;
  list->part_id = project_id;
  list->data = data;
  // Column 1 is used for the width guess.
  list_start(pass, *list, 1);
  for (int64_t i = 0; i < list->count; ++i) {
    if (!list_shows(pass, *list, i)) continue;
    list_gap_close(*list, i);
    const Project& project = snapshot.projects[size_t(projects[size_t(i)].project)];
    Home_Project_Row* row = home_project_row_make(&rows->element, project_element_key(ctx, project),
                                                  ui::context_frame_text(ctx, {project.name}), projects[size_t(i)],
                                                  false, i + 1 == list->count);
    list_item_made(*list, i, &row->element);
    list_stop_made(*list, i, &row->element);
    take_project_events(pass, &row->element, 3, projects[size_t(i)].project, list, i, 0);
  }
  list_gap_close(*list, list->count);
  Task_Ref chosen;
  std::vector<ui::Element*> stats_rows;
  // A true return means a statistics row was activated; its task is opened like any other.
  if (build_home_stats(&side->element, *pass.state, pass.today, stats_rows, chosen)) {
    pass.open = chosen;
    pass.open_set = true;
  }
  // Statistics rows form section 4. They are always made and belong to no list.
  for (ui::Element* e : stats_rows) pass.focus.push_back({e, 4});
}

// The item the arrow keys move to, or -1 to stay.
int64_t focus_target(const std::vector<Home_Focus_Item>& items, int64_t focused, int64_t n) {
  // Steps stay within the focused stop's section, a contiguous run. ±2 jumps to the previous or
  // next section at the same position, clamped to its end, and home and end go to the section's
  // first and last stops. Example: at the third stop of a section, +2 into a two-stop section
  // lands on its second stop.
  const int64_t count = int64_t(items.size());
  const int64_t section = items[size_t(focused)].section;
  int64_t first = focused, last = focused;
  while (first > 0 && items[size_t(first - 1)].section == section) --first;
  while (last + 1 < count && items[size_t(last + 1)].section == section) ++last;
  const int64_t pos = focused - first;
  if (n == 2 || n == -2) {
    int64_t i = focused;
    while (i >= 0 && i < count && items[size_t(i)].section == section) i += n > 0 ? 1 : -1;
    // There is no section beyond, so the focus stays.
    if (i < 0 || i >= count) return -1;
    const int64_t other = items[size_t(i)].section;
    int64_t start = i, end = i;
    while (start > 0 && items[size_t(start - 1)].section == other) --start;
    while (end + 1 < count && items[size_t(end + 1)].section == other) ++end;
    return std::min(start + pos, end);
  }
  if (n == stepper_home) return first;
  if (n == stepper_end) return last;
  return std::clamp(focused + n, first, last);
}

void apply_keyboard(Home_Pass& pass, ui::Element* page, ui::Scroll_View* view) {
  ui::Context* ctx = pass.ctx;
  App_State& state = *pass.state;
  int64_t target = -1;
  // Coming from the Tasks pane, the focus enters Home at its first stop.
  if (state.focus_pane == Focus_Pane::Tasks) {
    state.focus_pane = Focus_Pane::None;
    state.reveal_selection = false;
    if (!pass.focus.empty()) target = 0;
  }
  // The page's stepper reports an arrow or home/end step as a value change carrying the step
  // number.
  if (ui::Frame_Event* ev = ui::event_take_event(ctx, page->id, ui::Frame_Event_Kind::Value_Changed)) {
    if (pass.focus.empty()) return;
    int64_t focused = -1;
    // Only stops with elements are matched. list_start keeps the focused item, so its stop is made
    // whenever the focus is in a list.
    for (size_t i = 0; i < pass.focus.size(); ++i)
      if (pass.focus[i].element && pass.focus[i].element->id == ctx->focused_id) focused = int64_t(i);
    if (focused < 0) return;
    target = focus_target(pass.focus, focused, int64_t(ev->number));
  }
  if (target < 0) return;
  const Home_Focus_Item& item = pass.focus[size_t(target)];
  // A stop of a list is where its list last laid it out, made or not: the
  // element of one made only now holds an older place.
  int64_t id = 0;
  ui::Rect rect;
  if (item.list) {
    // An unmade stop's id is derived the same way its element would be.
    id = item.element ? item.element->id : item.list->part_id(*item.list, item.item, item.part);
    rect = list_last_rect(*item.list, item.item, item.part, id);
    // The stop is recorded as focused but not built, so the next pass finds its item and makes it.
    if (!item.element) item.list->memory->made_next.push_back({id, item.item, false});
  } else {
    id = item.element->id;
    if (item.element->state) rect = item.element->state->committed_bounds;
  }
  // Whether the ring shows is the input's business: entering the view by a
  // click focuses the first item without one, a key shows it.
  ctx->focused_id = id;
  // Scrolls the target into view with an 8-unit margin. An empty rectangle, for a stop never laid
  // out, leaves the scroll as it is.
  if (!ui::rect_empty(rect)) ui::scroll_into_view(view, rect, 8, ctx);
}

// The ready groups and the recent days, with the snapshot serial and day they were computed for.
struct Home_Models {
  uint64_t serial = 0;
  std::string today;
  std::vector<Home_Ready> ready;
  std::vector<Home_Day> days;
};

// Draws the overlay scroll bar after the content, on top of it.
void home_scroll_post(ui::Element* e, const ui::Painter& painter) {
  scroll_view_overlay_paint(reinterpret_cast<ui::Scroll_View*>(e), painter);
}

}  // namespace

void build_home(ui::Element* parent, App_State& state) {
  ui::Context* ctx = parent->ctx;
  const Snapshot& snapshot = state.snapshot;
  // Without projects, the page shows the snapshot's error if any, else a plain note.
  if (snapshot.projects.empty()) {
    std::string_view text = snapshot.error.empty() ? std::string_view("No projects found.")
                                                   : ui::context_frame_text(ctx, {snapshot.error});
    ui::label_make(parent, "home-empty", text, ui::Text_Style::Body, false, true);
    return;
  }
  ui::Scroll_View* view =
      ui::scroll_view_make(parent, "home", ui::Scroll_Axes{ui::Scroll_Axis::Vertical}, ui::Scroll_Bar_Policy::Overlay, 0);
  view->element.flags.set(ui::Element_Flag::H_Fill);
  view->element.flags.set(ui::Element_Flag::V_Fill);
  view->element.control.paint_post = home_scroll_post;
  ui::element_set_inspect_name(parent, "home", "Home");
  Home_Page* page = home_page_make(&view->element);
  // Arrow and home/end keys on the page become the stepper steps that apply_keyboard reads.
  page->element.input.key_down = stepper_key_down;

  Home_Pass pass;
  pass.ctx = ctx;
  pass.state = &state;
  pass.page = &page->element;
  pass.scroll_id = view->element.id;
  pass.now = date_clock_now_ns();
  pass.today = today_cached();

  // Running cards are recomputed every frame because their quiet time and staleness follow the
  // clock.
  std::vector<Home_Running> running = home_running(snapshot, state.home, pass.now, state.stale_hours);
  // The ready tasks and the week's events follow from the snapshot and the
  // day alone: at 10,000 tasks, asking each whether it can start in every
  // frame cost more than building what is shown. A snapshot is replaced
  // whole with a new serial, never changed in place.
  Home_Models& models = ui::context_view_memory<Home_Models>(ctx, ui::id_derive(view->element.id, "models"));
  // Serial 0 never hits the cache. A new day also recomputes, since the recent window moves with
  // it.
  if (snapshot.serial == 0 || models.serial != snapshot.serial || models.today != pass.today || ctx->build_all_rows) {
    models.serial = snapshot.serial;
    models.today = std::string(pass.today);
    models.ready = home_ready(state.connections, snapshot);
    models.days = home_recent(snapshot, pass.today);
  }
  const std::vector<Home_Ready>& ready = models.ready;
  const std::vector<Home_Day>& days = models.days;
  // This build order fixes the focus list's section order, 0 to 4, which focus_target's section
  // jumps follow.
  build_running(pass, &page->element, running);
  build_ready(pass, &page->element, ready);
  build_recent(pass, &page->element, days);
  // Project counts reuse this frame's running list and the cached ready groups.
  build_side(pass, &page->element, home_projects(snapshot, running, ready));

  // An opened task wins over a project shown on the board if both were activated.
  if (pass.open_set) {
    home_open_task(ctx, state, pass.open);
  } else if (pass.show_project >= 0 && pass.show_project < int64_t(snapshot.projects.size())) {
    project_select(state, pass.show_project);
    view_mode_set(state, View_Mode::Board);
  }
  // Keyboard handling runs only while Home is still the view. Opening a task or project has
  // already switched it.
  if (state.view_mode == View_Mode::Home) apply_keyboard(pass, &page->element, view);
}

}  // namespace varnel
