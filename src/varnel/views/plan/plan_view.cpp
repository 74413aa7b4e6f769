#include "varnel/views/plan/plan_view.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/box.h"
#include "ui/button.h"
#include "ui/context.h"
#include "ui/label.h"
#include "ui/panel.h"
#include "ui/scroll.h"
#include "varnel/app/element_keys.h"
#include "varnel/app/plan_text.h"
#include "varnel/app/project_memory.h"
#include "varnel/models/list_order.h"
#include "varnel/models/plan.h"
#include "varnel/store/dates.h"
#include "varnel/views/board/board_card.h"
#include "varnel/views/board/moves.h"
#include "varnel/views/common/panes.h"
#include "varnel/views/common/task_row.h"
#include "varnel/views/home/home_elements.h"
#include "varnel/views/home/home_view.h"
#include "varnel/views/list/filter.h"
#include "varnel/views/list/pick.h"
#include "varnel/views/plan/plan_canvas.h"

namespace varnel {

// ---- Keyboard focus ----

int64_t plan_focus_move(std::span<const Plan_Anchor> anchors, int64_t from, int64_t d) {
  const int64_t n = int64_t(anchors.size());
  if (from < 0 || from >= n) return from;
  const Plan_Anchor& at = anchors[size_t(from)];
  auto same_column = [&](int64_t i) { return anchors[size_t(i)].chain == at.chain && anchors[size_t(i)].step == at.step; };
  if (d == 1 || d == -1) {
    for (int64_t i = from + d; i >= 0 && i < n; i += d)
      if (same_column(i)) return i;
    // On to the nearest chain in that direction that has cards.
    int64_t chain = -1;
    for (int64_t i = 0; i < n; ++i) {
      const int64_t c = anchors[size_t(i)].chain;
      if ((d > 0 && c > at.chain && (chain < 0 || c < chain)) || (d < 0 && c < at.chain && (chain < 0 || c > chain)))
        chain = c;
    }
    if (chain < 0) return from;
    int64_t step = -1;
    for (int64_t i = 0; i < n; ++i) {
      if (anchors[size_t(i)].chain != chain) continue;
      const int64_t s = anchors[size_t(i)].step;
      const int64_t dist = std::abs(s - at.step), best = std::abs(step - at.step);
      if (step < 0 || dist < best || (dist == best && s < step)) step = s;
    }
    int64_t target = from;
    for (int64_t i = 0; i < n; ++i) {
      if (anchors[size_t(i)].chain != chain || anchors[size_t(i)].step != step) continue;
      target = i;
      if (d > 0) break;  // the first card; going up, the last one
    }
    return target;
  }
  if (d == 2 || d == -2) {
    int64_t step = -1;
    for (int64_t i = 0; i < n; ++i) {
      if (anchors[size_t(i)].chain != at.chain) continue;
      const int64_t s = anchors[size_t(i)].step;
      if ((d > 0 && s > at.step && (step < 0 || s < step)) || (d < 0 && s < at.step && (step < 0 || s > step)))
        step = s;
    }
    if (step < 0) return from;
    int64_t target = from, best = -1;
    for (int64_t i = 0; i < n; ++i) {
      if (anchors[size_t(i)].chain != at.chain || anchors[size_t(i)].step != step) continue;
      const int64_t dist = std::abs(anchors[size_t(i)].mid - at.mid);
      if (best < 0 || dist < best) {
        best = dist;
        target = i;
      }
    }
    return target;
  }
  if (d == 1000000 || d == -1000000) {
    int64_t target = from;
    for (int64_t i = 0; i < n; ++i) {
      if (!same_column(i)) continue;
      target = i;
      if (d < 0) break;
    }
    return target;
  }
  return from;
}

namespace {

constexpr ui::Text_Font header_font{renderer::Face::Sans_Bold, ui::Spacing_Size::SM};
constexpr int64_t reveal_margin = 28;

struct Plan_Body {
  ui::Element element;  // key "plan"
};

// The map on the left, the pane at the right, both inset from the body.
void body_layout(ui::Element* e) {
  const ui::Rect b = e->bounds;
  bool first = true;
  for (ui::Element* c : ui_children(e)) {
    if (first) ui::element_arrange(c, {b.l + 16, b.r - 392, b.t + 6, b.b - 18});
    else ui::element_arrange(c, {b.r - 376, b.r - 16, b.t + 6, b.b - 18});
    first = false;
  }
}

bool card_key_down(ui::Element* e, ui::Key key) {
  ui::Frame_Event event;
  event.id = e->id;
  event.kind = ui::Frame_Event_Kind::Value_Changed;
  switch (key) {
    case ui::Key::Up: event.number = -1; break;
    case ui::Key::Down: event.number = 1; break;
    case ui::Key::Left: event.number = -2; break;
    case ui::Key::Right: event.number = 2; break;
    case ui::Key::Home: event.number = -1000000; break;
    case ui::Key::End: event.number = 1000000; break;
    case ui::Key::Space:
    case ui::Key::Enter: event.kind = ui::Frame_Event_Kind::Activated; break;
    default: return false;
  }
  ui::context_emit(e->ctx, event);
  return true;
}

// What one pass of the view works with.
struct Plan_Pass {
  App_State& app;
  ui::Context* ctx;
  int64_t project_index;
  const Project& project;
  Plan_Layout layout;
  std::vector<int64_t> picked;  // the plan's ids as the pass began
  int64_t now_ns = 0;
  int64_t clicked = -1, toggled = -1, opened = -1;
  std::vector<Plan_Anchor> anchors;
  std::vector<ui::Element*> card_of;  // per task index
  std::vector<int64_t> picked_sorted = {};  // `picked` sorted, for each card's look-up
  // Per task index, made at the first ask: a picked task has a card and a
  // row in the pane, which share its key and readiness.
  std::vector<std::string_view> keys = {};
  std::vector<Row_Readiness> readiness = {};
  std::vector<char> readiness_known = {};
};

bool is_picked(const Plan_Pass& pass, int64_t task) {
  const int64_t id = pass.project.tasks[size_t(task)].fields.id;
  return std::binary_search(pass.picked_sorted.begin(), pass.picked_sorted.end(), id);
}

Row_Readiness readiness(Plan_Pass& pass, int64_t task) {
  if (!pass.readiness_known[size_t(task)]) {
    const Task_Ref ref{pass.project_index, task};
    pass.readiness[size_t(task)] = {task_can_start(pass.app.connections, pass.app.snapshot, ref),
                                    open_unblocks_count(pass.app.connections, pass.app.snapshot, ref)};
    pass.readiness_known[size_t(task)] = 1;
  }
  return pass.readiness[size_t(task)];
}

std::string_view task_key(Plan_Pass& pass, int64_t task) {
  std::string_view& key = pass.keys[size_t(task)];
  if (key.empty()) key = task_element_key(pass.ctx, pass.project.tasks[size_t(task)]);
  return key;
}

void row_events(Plan_Pass& pass, ui::Element* row, int64_t task) {
  if (ui::Frame_Event* ev = ui::event_take_event(pass.ctx, row->id, ui::Frame_Event_Kind::Context_Menu_Requested)) {
    // The menu's commands act on the selection as it stands.
    pass.app.item_menu = {true, Item_Menu_Kind::Task, task, ev->point, false};
    pass.app.rebuild = true;
  }
}

Task_Row* card_make(Plan_Pass& pass, ui::Element* parent, int64_t task, int64_t chain, int64_t step) {
  const Task& t = pass.project.tasks[size_t(task)];
  Task_Row* row = task_row_make(parent, task_key(pass, task), pass.project, t, is_picked(pass, task),
                                pass.now_ns, true, 48, readiness(pass, task), pass.app.date_format);
  row->no_glow = true;
  ui::Element* e = &row->element;
  moves_track(pass.app, e, t.path, false);
  e->input.key_down = card_key_down;
  const ui::Rect seen = e->state ? e->state->committed_bounds : ui::Rect{};
  pass.anchors.push_back({e, task, chain, step, ui::rect_empty(seen) ? 0 : (seen.t + seen.b) / 2});
  pass.card_of[size_t(task)] = e;
  row_events(pass, e, task);
  if (ui::event_take(pass.ctx, e->id, ui::Frame_Event_Kind::Activated)) {
    const ui::Modifiers m = pass.ctx->current_modifiers;
    if (m.has(ui::Modifier::Control) || m.has(ui::Modifier::Super)) pass.toggled = task;
    else pass.clicked = task;
  }
  return row;
}

ui::Panel* card_panel(ui::Element* page, std::string_view key) {
  ui::Panel* card = ui::panel_make(page, key, false, ui::Spacing_Size::None, ui::Spacing_Size::MD);
  card->element.flags.set(ui::Element_Flag::H_Fill);
  card->element.control.paint = card_surface_paint;
  return card;
}

ui::Panel* column_make(ui::Element* canvas, std::string_view key) {
  ui::Panel* column = ui::panel_make(canvas, key, false, ui::Spacing_Size::MD, ui::Spacing_Size::None);
  column->element.flags.set(ui::Element_Flag::H_Fill);
  return column;
}

std::string_view step_label(ui::Context* ctx, int64_t step) {
  static constexpr std::string_view names[] = {"Now", "Next", "After that"};
  if (step < 3) return names[step];
  return ui::context_frame_text(ctx, {"Step ", std::to_string(step + 1)});
}

// "From 3", "From 3 and 5", "From 3, 5 and 9".
std::string chain_title(const Project& project, std::span<const int64_t> first_step) {
  std::string out = "From ";
  for (size_t i = 0; i < first_step.size(); ++i) {
    if (i > 0) out += i + 1 == first_step.size() ? " and " : ", ";
    out += std::to_string(project.tasks[size_t(first_step[i])].fields.id);
  }
  return out;
}

// Returns true when its "Plan all" was pressed.
bool chain_build(Plan_Pass& pass, ui::Element* page, std::span<const int64_t> chain, int64_t number) {
  ui::Context* ctx = pass.ctx;
  const Plan_Chain_Info info = plan_chain(pass.layout, chain);
  // Keyed by the first task's path: ids may be missing or shared.
  const Task& head_task = pass.project.tasks[size_t(chain[0])];
  const std::string_view key = ui::context_frame_text(ctx, {"chain-", head_task.path});
  ui::Panel* card = card_panel(page, key);
  moves_track(pass.app, &card->element, key, true);
  ui::Panel* head = ui::panel_make(&card->element, "head", true, ui::Spacing_Size::SM, ui::Spacing_Size::None);
  head->element.flags.set(ui::Element_Flag::H_Fill);
  const std::string_view note = ui::context_frame_text(
      ctx, {std::to_string(chain.size()), " tasks · ", std::to_string(info.steps), " steps"});
  home_header_make(&head->element, "title", ui::context_frame_text(ctx, {chain_title(pass.project, info.first_step)}),
                   note, Home_Dot::None, "", header_font, 36, 0);
  ui::Button* all = ui::button_make(&head->element, "plan-all", "Plan all", ui::Button_Variant::Ghost);
  const bool plan_all = ui::event_take(ctx, all->element.id, ui::Frame_Event_Kind::Activated);

  Plan_Canvas* canvas = steps_frame_make(&card->element, false);
  // The chain's tasks by step, in chain order, gathered in one walk.
  std::vector<std::vector<int64_t>> by_step(size_t(info.steps));
  for (int64_t t : chain) by_step[size_t(pass.layout.layer[size_t(t)])].push_back(t);
  for (int64_t s = 0; s < info.steps; ++s) {
    const std::vector<int64_t>& in_step = by_step[size_t(s)];
    ui::Panel* column = column_make(&canvas->element, ui::context_frame_text(ctx, {"step-", std::to_string(s)}));
    const std::string_view count = in_step.empty() ? std::string_view() : ui::context_frame_text(ctx, {std::to_string(in_step.size())});
    home_header_make(&column->element, "header", step_label(ctx, s), count, s == 0 ? Home_Dot::Status : Home_Dot::None,
                     s == 0 ? "ready" : "", header_font, 34, 0);
    for (int64_t t : in_step) card_make(pass, &column->element, t, number, s);
  }
  std::vector<Plan_Edge> edges;
  for (int64_t t : chain) {
    for (int64_t b : plan_blockers(pass.layout, t)) {
      ui::Element* from = pass.card_of[size_t(b)];
      ui::Element* to = pass.card_of[size_t(t)];
      if (from && to) edges.push_back({from, to, is_picked(pass, b) && is_picked(pass, t)});
    }
  }
  plan_canvas_edges_set(canvas, edges);
  return plan_all;
}

void loose_build(Plan_Pass& pass, ui::Element* page, int64_t number) {
  ui::Context* ctx = pass.ctx;
  const std::vector<int64_t>& loose = pass.layout.loose;
  ui::Panel* card = card_panel(page, "loose");
  home_header_make(&card->element, "title", "Not in a chain",
                   ui::context_frame_text(ctx, {std::to_string(loose.size()), " tasks"}), Home_Dot::None, "",
                   header_font, 36, 0);
  Plan_Canvas* canvas = steps_frame_make(&card->element, true);
  canvas->fit = true;
  // The tasks are dealt over as many columns as stand side by side in the
  // strip, which spans the card: in a narrow window they wrap instead of
  // running out of sight. The card's width is last pass's; a card new this
  // pass is dealt again in the next one.
  const ui::Rect seen = card->element.state ? card->element.state->committed_bounds : ui::Rect{};
  size_t fitting = 3;
  if (ui::rect_empty(seen)) pass.app.rebuild = true;
  else fitting = size_t(std::min<int64_t>(plan_columns_fitting(seen.r - seen.l, canvas->room), 3));
  const size_t columns = std::min<size_t>(loose.size(), fitting);
  std::vector<ui::Element*> made;
  for (size_t c = 0; c < columns; ++c)
    made.push_back(&column_make(&canvas->element, ui::context_frame_text(ctx, {"loose-", std::to_string(c)}))->element);
  for (size_t i = 0; i < loose.size(); ++i) card_make(pass, made[i % columns], loose[i], number, int64_t(i % columns));
}

// Every open task of the layout that `task` waits on, transitively, and the task itself.
std::vector<int64_t> upstream_ids(const Plan_Pass& pass, int64_t task) {
  std::vector<char> seen(pass.project.tasks.size(), 0);
  std::vector<int64_t> stack{task}, ids;
  while (!stack.empty()) {
    const int64_t t = stack.back();
    stack.pop_back();
    if (seen[size_t(t)]) continue;
    seen[size_t(t)] = 1;
    ids.push_back(pass.project.tasks[size_t(t)].fields.id);
    for (int64_t b : plan_blockers(pass.layout, t)) stack.push_back(b);
  }
  return ids;
}

void card_click(Plan_Pass& pass, int64_t c) {
  App_State& app = pass.app;
  const Task& task = pass.project.tasks[size_t(c)];
  if (task.is_goal) {
    goal_scope_set(app, task.fields.id);
    app.selected_task = -1;
    task_select(app, remembered_task_index(app, pass.project));
    app.rebuild = true;
    return;
  }
  plan_set(app, app.plan, pass.project.name, upstream_ids(pass, c));
  if (!app.selection.empty()) {
    app.selection.clear();
    app.rebuild = true;
  }
  task_select(app, c);
}

void card_toggle(Plan_Pass& pass, int64_t t) {
  const int64_t id = pass.project.tasks[size_t(t)].fields.id;
  std::vector<int64_t> ids = pass.picked;
  auto at = std::find(ids.begin(), ids.end(), id);
  if (at != ids.end()) ids.erase(at);
  else ids.push_back(id);
  plan_set(pass.app, pass.app.plan, pass.project.name, ids);
}

void focus_apply(Plan_Pass& pass, ui::Scroll_View* map) {
  App_State& app = pass.app;
  ui::Context* ctx = pass.ctx;
  int64_t target = -1;
  if (app.focus_pane == Focus_Pane::Tasks) {
    app.focus_pane = Focus_Pane::None;
    app.reveal_selection = !pass.anchors.empty();
    target = pass.anchors.empty() ? -1 : 0;
    for (size_t i = 0; i < pass.anchors.size(); ++i)
      if (pass.anchors[i].task == app.selected_task) {
        target = int64_t(i);
        break;
      }
  }
  if (pass.anchors.empty()) {
    app.reveal_selection = false;
    return;
  }
  for (size_t i = 0; i < pass.anchors.size(); ++i) {
    ui::Frame_Event* ev = ui::event_take_event(ctx, pass.anchors[i].element->id, ui::Frame_Event_Kind::Value_Changed);
    if (!ev) continue;
    target = plan_focus_move(pass.anchors, int64_t(i), int64_t(ev->number));
    app.reveal_selection = true;
  }
  if (target >= 0) ctx->focused_id = pass.anchors[size_t(target)].element->id;
  if (!app.reveal_selection) return;
  app.reveal_selection = false;
  for (const Plan_Anchor& a : pass.anchors) {
    if (a.element->id != ctx->focused_id) continue;
    const ui::Rect seen = a.element->state ? a.element->state->committed_bounds : ui::Rect{};
    if (ui::rect_empty(seen) || app.reveal_after_layout) {
      app.reveal_after_layout = false;
      app.reveal_selection = true;
      app.rebuild = true;
      return;
    }
    for (ui::Element* up = a.element->parent; up; up = up->parent)
      if (up->struct_name == "Scroll_View") {
        ui::scroll_into_view(reinterpret_cast<ui::Scroll_View*>(up), seen, reveal_margin, ctx);
        break;
      }
    ui::scroll_into_view(map, seen, reveal_margin, ctx);
  }
}

void pane_build(Plan_Pass& pass, ui::Element* body) {
  ui::Context* ctx = pass.ctx;
  App_State& app = pass.app;
  Pane* pane = pane_make(body, "plan-pane", ui::Rect{16, 16, 10, 16}, false, false);
  ui::Panel* content = ui::panel_make(&pane->element, "content", false, ui::Spacing_Size::SM, ui::Spacing_Size::None);
  content->element.flags.set(ui::Element_Flag::H_Fill);
  content->element.flags.set(ui::Element_Flag::V_Fill);
  const std::vector<int64_t> ordered = plan_ordered(pass.layout, pass.project, pass.picked);
  const std::string_view count = ordered.size() == 1 ? std::string_view("1 task")
                                                     : ui::context_frame_text(ctx, {std::to_string(ordered.size()), " tasks"});
  home_header_make(&content->element, "header", "Plan", count, Home_Dot::None, "", header_font, 30, 10);
  if (!ordered.empty()) {
    const std::vector<Plan_Step> steps = plan_steps(pass.layout, pass.project, ordered);
    int64_t phases = 0;
    for (const Plan_Step& s : steps) phases = std::max(phases, s.phase);
    // The entries of each phase, in plan order, gathered in one walk.
    std::vector<std::vector<size_t>> by_phase(size_t(phases) + 1);
    for (size_t i = 0; i < steps.size(); ++i) by_phase[size_t(steps[i].phase)].push_back(i);
    const int64_t id_width = task_id_width(ctx, pass.project);
    for (int64_t p = 1; p <= phases; ++p) {
      const auto in_phase = int64_t(by_phase[size_t(p)].size());
      if (in_phase == 0) continue;
      const std::string number = std::to_string(p);
      if (!(phases == 1 && in_phase == 1)) {
        const std::string_view note = in_phase >= 2 ? ui::context_frame_text(ctx, {std::to_string(in_phase), " in parallel"})
                                                    : std::string_view();
        home_header_make(&content->element, ui::context_frame_text(ctx, {"phase-", number}),
                         ui::context_frame_text(ctx, {"Phase ", number}), note, Home_Dot::None, "",
                         {renderer::Face::Sans_Bold, ui::Spacing_Size::XS}, 28, 10);
      }
      ui::Panel* rows = ui::panel_make(&content->element, ui::context_frame_text(ctx, {"rows-", number}), false,
                                       ui::Spacing_Size::SM, ui::Spacing_Size::None);
      rows->element.flags.set(ui::Element_Flag::H_Fill);
      for (size_t i : by_phase[size_t(p)]) {
        const int64_t t = ordered[i];
        const Task& task = pass.project.tasks[size_t(t)];
        Task_Row* row = task_row_make(&rows->element, task_key(pass, t), pass.project, task, false,
                                      pass.now_ns, false, id_width, readiness(pass, t), app.date_format);
        if (ui::event_take(ctx, row->element.id, ui::Frame_Event_Kind::Activated)) pass.opened = t;
        row_events(pass, &row->element, t);
      }
    }
  } else {
    for (auto [key, text] : {std::pair<std::string_view, std::string_view>{"none", "Click a card to plan its chain."},
                             {"toggle", "Ctrl-click adds or removes one task."}}) {
      ui::Panel* hint = ui::panel_make(&content->element, key, false, ui::Spacing_Size::None, ui::Spacing_Size::SM);
      hint->element.flags.set(ui::Element_Flag::H_Fill);
      ui::label_make(&hint->element, "note", text, ui::Text_Style::Caption, false, true);
    }
  }
  ui::box_make(&content->element, "grow", {}, {ui::Element_Flag::H_Fill, ui::Element_Flag::V_Fill}, nullptr, nullptr);
  ui::Panel* actions = ui::panel_make(&content->element, "actions", true, ui::Spacing_Size::SM, ui::Spacing_Size::None);
  ui::Button* copy = ui::button_make(&actions->element, "copy", "Copy plan", ui::Button_Variant::Primary);
  ui::Button* clear = ui::button_make(&actions->element, "clear", "Clear", ui::Button_Variant::Ghost);
  if (pass.picked.empty()) {
    copy->element.flags.set(ui::Element_Flag::Disabled);
    clear->element.flags.set(ui::Element_Flag::Disabled);
  }
  if (ui::event_take(ctx, copy->element.id, ui::Frame_Event_Kind::Activated)) plan_text(app, app.plan, pass.layout, ctx);
  if (ui::event_take(ctx, clear->element.id, ui::Frame_Event_Kind::Activated))
    plan_set(app, app.plan, pass.project.name, {});
}

}  // namespace

void build_plan(ui::Element* parent, App_State& app) {
  ui::Context* ctx = parent->ctx;
  const Project* project = selected_project_get(app);
  if (!project) {
    const std::string_view text = app.snapshot.error.empty() ? std::string_view("No project available.")
                                                             : ui::context_frame_text(ctx, {app.snapshot.error});
    ui::label_make(parent, "plan-empty", text, ui::Text_Style::Body, false, true);
    return;
  }
  const std::vector<int64_t> open = list_open(*project, task_view(app, app.selected_project));
  Plan_Pass pass{app,  ctx, app.selected_project, *project, plan_layout(app.connections, app.snapshot, app.selected_project, open),
                 {},   0,   -1,                   -1,       -1,
                 {},   {}};
  const std::span<const int64_t> ids = plan_ids_for(app.plan, project->name);
  pass.picked.assign(ids.begin(), ids.end());
  pass.picked_sorted = pass.picked;
  std::sort(pass.picked_sorted.begin(), pass.picked_sorted.end());
  pass.now_ns = date_clock_now_ns();
  pass.card_of.assign(project->tasks.size(), nullptr);
  pass.keys.assign(project->tasks.size(), {});
  pass.readiness.assign(project->tasks.size(), {});
  pass.readiness_known.assign(project->tasks.size(), 0);
  pass.anchors.reserve(open.size());

  Plan_Body* body = ui::element_make_in_scope<Plan_Body>(ctx, parent, "plan",
                                                         {ui::Element_Flag::H_Fill, ui::Element_Flag::V_Fill}, "Plan_Body");
  body->element.control.layout = body_layout;
  ui::element_set_inspect_name(parent, "plan", "Plan");
  ui::Scroll_View* map = ui::scroll_view_make(&body->element, "map", {ui::Scroll_Axis::Vertical}, ui::Scroll_Bar_Policy::Overlay, 0);
  map->element.control.paint_post = [](ui::Element* e, const ui::Painter& p) {
    scroll_view_overlay_paint(reinterpret_cast<ui::Scroll_View*>(e), p);
  };
  ui::Panel* page = ui::panel_make(&map->element, "page", false, ui::Spacing_Size::LG, ui::Spacing_Size::None);
  page->element.flags.set(ui::Element_Flag::H_Fill);

  const std::vector<std::vector<int64_t>> chains = plan_chains(pass.layout);
  int64_t plan_all = -1;
  for (size_t c = 0; c < chains.size(); ++c)
    if (chain_build(pass, &page->element, chains[c], int64_t(c))) plan_all = int64_t(c);
  if (!pass.layout.loose.empty()) loose_build(pass, &page->element, int64_t(chains.size()));
  if (chains.empty() && pass.layout.loose.empty()) {
    ui::Panel* none = ui::panel_make(&page->element, "none", false, ui::Spacing_Size::None, ui::Spacing_Size::SM);
    none->element.flags.set(ui::Element_Flag::H_Fill);
    ui::label_make(&none->element, "note", "No open tasks.", ui::Text_Style::Caption, false, true);
  }
  focus_apply(pass, map);
  if (plan_all >= 0) {
    std::vector<int64_t> chain_ids;
    for (int64_t t : chains[size_t(plan_all)]) chain_ids.push_back(project->tasks[size_t(t)].fields.id);
    plan_set(app, app.plan, project->name, chain_ids);
  }
  pane_build(pass, &body->element);
  if (pass.clicked >= 0) card_click(pass, pass.clicked);
  if (pass.toggled >= 0) card_toggle(pass, pass.toggled);
  if (pass.opened >= 0) board_card_open(app, project->tasks[size_t(pass.opened)].path);
}

}  // namespace varnel
