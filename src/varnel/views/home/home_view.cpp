#include "varnel/views/home/home_view.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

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

constexpr int64_t ns_per_minute = 60'000'000'000;
constexpr int64_t ns_per_hour = 60 * ns_per_minute;

int64_t modified_of(const Home& home, int64_t project, int64_t task) {
  for (const Home_Modified& m : home.modified)
    if (m.ref.project == project && m.ref.task == task) return m.modified;
  return 0;
}

bool home_running_less(const Home_Running& a, const Home_Running& b) {
  if (a.stale != b.stale) return a.stale;
  if (a.stale) return a.quiet > b.quiet;
  if ((a.start != 0) != (b.start != 0)) return a.start != 0;
  if (a.start != 0) return a.start < b.start;
  return false;
}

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
  const int64_t threshold = (stale_hours < 1 ? 4 : stale_hours) * ns_per_hour;
  std::vector<Home_Running> list;
  for (size_t p = 0; p < snapshot.projects.size(); ++p) {
    const std::vector<Task>& tasks = snapshot.projects[p].tasks;
    for (size_t t = 0; t < tasks.size(); ++t) {
      const Task_Fields& f = tasks[t].fields;
      if (status_closed(f.status) || f.running.empty()) continue;
      Home_Running r;
      r.project = int64_t(p);
      r.task = int64_t(t);
      if (!time_parse_rfc3339(f.running, &r.start)) r.start = 0;
      int64_t last = std::max(r.start, modified_of(home, r.project, r.task));
      if (last != 0) {
        r.quiet = std::max<int64_t>(now_ns - last, 0);
        r.stale = r.quiet >= threshold;
        // Its quiet text and staleness change at whole minutes since `last`
        // (the threshold is whole hours).
        date_clock_due(last + (r.quiet / ns_per_minute + 1) * ns_per_minute);
      }
      list.push_back(r);
    }
  }
  std::stable_sort(list.begin(), list.end(), home_running_less);
  return list;
}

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
  return buf;
}

std::vector<Home_Ready> home_ready(const Connections& connections, const Snapshot& snapshot) {
  std::vector<Home_Ready> groups;
  for (size_t p = 0; p < snapshot.projects.size(); ++p) {
    Home_Ready group;
    group.project = int64_t(p);
    const std::vector<Task>& tasks = snapshot.projects[p].tasks;
    for (size_t t = 0; t < tasks.size(); ++t)
      if (tasks[t].error.empty() && task_can_start(connections, snapshot, Task_Ref{int64_t(p), int64_t(t)}))
        group.tasks.push_back(int64_t(t));
    if (!group.tasks.empty()) groups.push_back(std::move(group));
  }
  return groups;
}

std::vector<Home_Day> home_recent(const Snapshot& snapshot, std::string_view today) {
  const std::string cutoff = date_add_days(today, -(home_recent_days - 1));
  std::vector<Home_Event> events;
  if (!cutoff.empty()) {
    for (size_t p = 0; p < snapshot.projects.size(); ++p) {
      const std::vector<Task>& tasks = snapshot.projects[p].tasks;
      for (size_t t = 0; t < tasks.size(); ++t) {
        const Task_Fields& f = tasks[t].fields;
        std::string_view closed_on;
        if (status_closed(f.status) && f.finished.size() >= 10) {
          std::string_view date = std::string_view(f.finished).substr(0, 10);
          if (date >= cutoff) {
            Home_Event_Kind kind = f.status == "canceled" ? Home_Event_Kind::Canceled : Home_Event_Kind::Finished;
            events.push_back({int64_t(p), int64_t(t), kind, date, f.id});
            closed_on = date;
          }
        }
        if (f.started.size() >= 10) {
          std::string_view date = std::string_view(f.started).substr(0, 10);
          if (date >= cutoff && date != closed_on)
            events.push_back({int64_t(p), int64_t(t), Home_Event_Kind::Started, date, f.id});
        }
      }
    }
  }
  std::stable_sort(events.begin(), events.end(), home_event_less);
  std::vector<Home_Day> days;
  for (const Home_Event& e : events) {
    if (days.empty() || days.back().date != e.date) days.push_back(Home_Day{e.date, {}});
    days.back().events.push_back(e);
  }
  return days;
}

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
  if (ref.project < 0 || ref.project >= int64_t(state.snapshot.projects.size())) return;
  const Project& project = state.snapshot.projects[size_t(ref.project)];
  if (ref.task < 0 || ref.task >= int64_t(project.tasks.size())) return;
  project_select(state, ref.project);
  view_mode_set(state, View_Mode::List);
  const Project_Task_Selection* memory = project_selection_find(state, project.name);
  std::vector<int64_t> order = list_order(project, memory && memory->closed_folded, Task_View{});
  const bool narrow = (ctx->viewport.r - ctx->viewport.l) - 308 < 380;
  const std::string& path = project.tasks[size_t(ref.task)].path;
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
  task_pane_focus(state);
  state.rebuild = true;
}

// ---- The view ----

namespace {

// What one pass of the page gathers: its focus list and the actions its
// elements reported in the last dispatch.
struct Home_Pass {
  ui::Context* ctx = nullptr;
  App_State* state = nullptr;
  int64_t now = 0;
  std::string_view today;
  std::vector<Home_Focus_Item> focus;
  bool open_set = false;
  Task_Ref open;
  int64_t show_project = -1;
};

void take_task_events(Home_Pass& pass, ui::Element* e, int64_t section, Task_Ref ref) {
  pass.focus.push_back({e, section});
  ui::Context* ctx = pass.ctx;
  if (ui::event_take(ctx, e->id, ui::Frame_Event_Kind::Activated)) {
    pass.open = ref;
    pass.open_set = true;
  }
  if (ui::Frame_Event* ev = ui::event_take_event(ctx, e->id, ui::Frame_Event_Kind::Context_Menu_Requested))
    task_menu_open(*pass.state, ref, ev->point);
}

void take_project_events(Home_Pass& pass, ui::Element* e, int64_t section, int64_t project) {
  pass.focus.push_back({e, section});
  if (ui::event_take(pass.ctx, e->id, ui::Frame_Event_Kind::Activated)) pass.show_project = project;
  if (ui::Frame_Event* ev = ui::event_take_event(pass.ctx, e->id, ui::Frame_Event_Kind::Context_Menu_Requested))
    pass.state->item_menu = Item_Menu{true, Item_Menu_Kind::Project, project, ev->point, false};
}

ui::Panel* section_panel(ui::Element* parent, std::string_view key, Spacing_Size gap, Spacing_Size padding) {
  ui::Panel* panel = ui::panel_make(parent, key, false, gap, padding);
  panel->element.flags.set(ui::Element_Flag::H_Fill);
  return panel;
}

void empty_note(ui::Element* parent, std::string_view text) {
  ui::Panel* none = section_panel(parent, "none", Spacing_Size::None, Spacing_Size::SM);
  ui::label_make(&none->element, "note", text, ui::Text_Style::Caption, false, true);
}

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

void build_running(Home_Pass& pass, ui::Element* page, const std::vector<Home_Running>& running) {
  ui::Context* ctx = pass.ctx;
  const Snapshot& snapshot = pass.state->snapshot;
  bool live = std::any_of(running.begin(), running.end(), [](const Home_Running& r) { return !r.stale; });
  ui::Panel* panel = section_panel(page, "running", Spacing_Size::None, Spacing_Size::MD);
  panel->element.control.paint = live ? running_surface_paint : card_surface_paint;
  moves_track(*pass.state, &panel->element, "home-running", true);
  Home_Header* header = home_header_make(&panel->element, "header", "Running now", frame_number(ctx, int64_t(running.size())),
                                         live ? Home_Dot::Ember : Home_Dot::Status, "in-progress", section_font, 38, 0);
  header->line = 22 - ctx->theme.padding[Spacing_Size::MD];
  if (running.empty()) {
    empty_note(&panel->element, "Nothing is running.");
    return;
  }
  ui::Panel* cards = section_panel(&panel->element, "cards", Spacing_Size::MD, Spacing_Size::None);
  for (const Home_Running& r : running) {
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
    card->running = elapsed.empty() ? std::string_view("running") : ui::context_frame_text(ctx, {"running ", elapsed});
    if (r.stale) card->quiet = ui::context_frame_text(ctx, {"stale · quiet ", home_quiet_text(r.quiet)});
    moves_track(*pass.state, &card->element, task.path, false);
    take_task_events(pass, &card->element, 0, Task_Ref{r.project, r.task});
  }
}

void build_ready(Home_Pass& pass, ui::Element* page, const std::vector<Home_Ready>& ready) {
  ui::Context* ctx = pass.ctx;
  const Snapshot& snapshot = pass.state->snapshot;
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
  for (const Home_Ready& g : ready) {
    const Project& project = snapshot.projects[size_t(g.project)];
    // One container per project keeps its header, rows and button apart
    // from every other project's, whatever the project names are.
    std::string_view group_key = ui::context_frame_text(ctx, {"ready-", key_escape(project.name)});
    ui::Panel* group = section_panel(&panel->element, group_key, Spacing_Size::None, Spacing_Size::None);
    Home_Header* group_header = home_header_make(&group->element, "header", ui::context_frame_text(ctx, {project.name}),
                                                 frame_number(ctx, int64_t(g.tasks.size())), Home_Dot::None, "",
                                                 Text_Font{Face::Sans_Bold, Spacing_Size::XS}, 26, 0);
    moves_track(*pass.state, &group_header->element, group_key, false);
    ui::Panel* rows = section_panel(&group->element, "rows", Spacing_Size::MD, Spacing_Size::None);
    const int64_t id_width = task_id_width(ctx, project);
    for (size_t i = 0; i < g.tasks.size() && i < home_ready_shown; ++i) {
      const Task& task = project.tasks[size_t(g.tasks[i])];
      const Task_Ref ref{g.project, g.tasks[i]};
      Task_Row* row = task_row_make(&rows->element, task_element_key(ctx, task), project, task, false, pass.now, false,
                                    id_width, ready_readiness(*pass.state, ref), pass.state->date_format);
      moves_track(*pass.state, &row->element, task.path, false);
      take_task_events(pass, &row->element, 1, ref);
    }
    if (g.tasks.size() > home_ready_shown) {
      char count[24];
      snprintf(count, sizeof count, "%lld", static_cast<long long>(g.tasks.size() - home_ready_shown));
      std::string_view text = ui::context_frame_text(ctx, {count, " more in ", project.name});
      ui::Box* more = home_more_make(&group->element, "more", text);
      take_project_events(pass, &more->element, 1, g.project);
    }
  }
}

void build_recent(Home_Pass& pass, ui::Element* page, const std::vector<Home_Day>& days) {
  ui::Context* ctx = pass.ctx;
  const App_State& state = *pass.state;
  const Snapshot& snapshot = state.snapshot;
  ui::Panel* panel = section_panel(page, "recent", Spacing_Size::None, Spacing_Size::MD);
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
  int64_t width = 0;
  for (const Home_Day& day : days)
    for (const Home_Event& e : day.events) {
      const Project& project = snapshot.projects[size_t(e.project)];
      width = std::max(width, home_project_column_width(ctx, project.name,
                                                        task_number_text(project.tasks[size_t(e.task)])));
    }
  const std::string yesterday = date_add_days(pass.today, -1);
  for (const Home_Day& day : days) {
    std::string_view d = day.date;
    std::string_view short_text = ui::context_frame_text(ctx, {date_text(d, state.date_format, Date_Form::Day)});
    std::string_view heading = d == pass.today ? std::string_view("Today")
                               : d == yesterday ? std::string_view("Yesterday")
                                                : short_text;
    std::string_view note = short_text == heading ? std::string_view() : short_text;
    std::string_view day_key = ui::context_frame_text(ctx, {"day-", d});
    Home_Header* day_header =
        home_header_make(&panel->element, day_key, heading, note, Home_Dot::None, "", section_font, 28, 10);
    moves_track(*pass.state, &day_header->element, day_key, false);
    ui::Panel* events = section_panel(&panel->element, ui::context_frame_text(ctx, {"events-", d}),
                                      Spacing_Size::None, Spacing_Size::None);
    for (size_t i = 0; i < day.events.size(); ++i) {
      const Home_Event& e = day.events[i];
      const Project& project = snapshot.projects[size_t(e.project)];
      Home_Event_Row* row = home_event_row_make(&events->element, project, project.tasks[size_t(e.task)], e.kind,
                                                width, i + 1 == day.events.size());
      moves_track(*pass.state, &row->element, ui::context_frame_text(ctx, {"event-", home_event_verb(e.kind), "-",
                                                                            project.tasks[size_t(e.task)].path}),
                  false);
      take_task_events(pass, &row->element, 2, Task_Ref{e.project, e.task});
    }
  }
}

void build_side(Home_Pass& pass, ui::Element* page, const std::vector<Home_Project>& projects) {
  ui::Context* ctx = pass.ctx;
  const Snapshot& snapshot = pass.state->snapshot;
  Home_Column* side = home_column_make(page, "side");
  ui::Panel* panel = section_panel(&side->element, "projects", Spacing_Size::None, Spacing_Size::MD);
  panel->element.control.paint = round_surface_paint;
  moves_track_subtree(*pass.state, &panel->element, "home-projects");
  home_header_make(&panel->element, "header", "Projects", frame_number(ctx, int64_t(projects.size())),
                   Home_Dot::None, "", section_font, 30, 10);
  ui::Panel* rows = section_panel(&panel->element, "rows", Spacing_Size::None, Spacing_Size::None);
  home_project_row_make(&rows->element, "labels", "", Home_Project{}, true, false);
  for (size_t i = 0; i < projects.size(); ++i) {
    const Project& project = snapshot.projects[size_t(projects[i].project)];
    Home_Project_Row* row = home_project_row_make(&rows->element, project_element_key(ctx, project),
                                                  ui::context_frame_text(ctx, {project.name}), projects[i], false,
                                                  i + 1 == projects.size());
    take_project_events(pass, &row->element, 3, projects[i].project);
  }
  Task_Ref chosen;
  std::vector<ui::Element*> stats_rows;
  if (build_home_stats(&side->element, *pass.state, pass.today, stats_rows, chosen)) {
    pass.open = chosen;
    pass.open_set = true;
  }
  for (ui::Element* e : stats_rows) pass.focus.push_back({e, 4});
}

// The item the arrow keys move to, or -1 to stay.
int64_t focus_target(const std::vector<Home_Focus_Item>& items, int64_t focused, int64_t n) {
  const int64_t count = int64_t(items.size());
  const int64_t section = items[size_t(focused)].section;
  int64_t first = focused, last = focused;
  while (first > 0 && items[size_t(first - 1)].section == section) --first;
  while (last + 1 < count && items[size_t(last + 1)].section == section) ++last;
  const int64_t pos = focused - first;
  if (n == 2 || n == -2) {
    int64_t i = focused;
    while (i >= 0 && i < count && items[size_t(i)].section == section) i += n > 0 ? 1 : -1;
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
  if (state.focus_pane == Focus_Pane::Tasks) {
    state.focus_pane = Focus_Pane::None;
    state.reveal_selection = false;
    if (!pass.focus.empty()) target = 0;
  }
  if (ui::Frame_Event* ev = ui::event_take_event(ctx, page->id, ui::Frame_Event_Kind::Value_Changed)) {
    if (pass.focus.empty()) return;
    int64_t focused = -1;
    for (size_t i = 0; i < pass.focus.size(); ++i)
      if (pass.focus[i].element->id == ctx->focused_id) focused = int64_t(i);
    if (focused < 0) return;
    target = focus_target(pass.focus, focused, int64_t(ev->number));
  }
  if (target < 0) return;
  ui::Element* e = pass.focus[size_t(target)].element;
  // Whether the ring shows is the input's business: entering the view by a
  // click focuses the first item without one, a key shows it.
  ctx->focused_id = e->id;
  if (e->state && !ui::rect_empty(e->state->committed_bounds))
    ui::scroll_into_view(view, e->state->committed_bounds, 8, ctx);
}

void home_scroll_post(ui::Element* e, const ui::Painter& painter) {
  scroll_view_overlay_paint(reinterpret_cast<ui::Scroll_View*>(e), painter);
}

}  // namespace

void build_home(ui::Element* parent, App_State& state) {
  ui::Context* ctx = parent->ctx;
  const Snapshot& snapshot = state.snapshot;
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
  page->element.input.key_down = stepper_key_down;

  Home_Pass pass;
  pass.ctx = ctx;
  pass.state = &state;
  pass.now = date_clock_now_ns();
  pass.today = today_cached();

  std::vector<Home_Running> running = home_running(snapshot, state.home, pass.now, state.stale_hours);
  std::vector<Home_Ready> ready = home_ready(state.connections, snapshot);
  std::vector<Home_Day> days = home_recent(snapshot, pass.today);
  build_running(pass, &page->element, running);
  build_ready(pass, &page->element, ready);
  build_recent(pass, &page->element, days);
  build_side(pass, &page->element, home_projects(snapshot, running, ready));

  if (pass.open_set) {
    home_open_task(ctx, state, pass.open);
  } else if (pass.show_project >= 0 && pass.show_project < int64_t(snapshot.projects.size())) {
    project_select(state, pass.show_project);
    view_mode_set(state, View_Mode::Board);
  }
  if (state.view_mode == View_Mode::Home) apply_keyboard(pass, &page->element, view);
}

}  // namespace varnel
