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
#include "varnel/app/moves_state.h"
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
#include "varnel/views/list/row_facts.h"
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
  const Plan_Layout& layout;  // kept in the window's memory (see plan_model)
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
  // The windowed build (see "the cards near the map's viewport" below).
  bool all = true;
  struct Plan_Memory* memory = nullptr;
  std::vector<char> keep = {};         // per task: its card or pane row is made wherever it lies
  int64_t focus_card = -1, active_card = -1;  // the task whose card holds the focus, the press
  int64_t focus_row = -1, active_row = -1;    // the same for the pane's rows
  int64_t window_top = 0, window_bottom = 0;  // the map's content worth building
  int64_t shift = 0;                   // content to screen, as the map was last laid out
  bool laid_out = false;               // the map was laid out before
  int64_t head = 0;                    // a chain's head row, measured on the first chain made
  std::vector<int64_t> flat_of = {};   // per task: its place among its canvas's cards
  std::vector<signed char> picked_of = {};  // per task: picked, found at the first ask; -1 before
  uint64_t layout_generation = 0;           // of `layout`, kept while the layout is
};

// The pass's arrays by task, kept from pass to pass so that their room is
// made once: a pass over 10,000 tasks otherwise maps, faults in and frees
// each of them again.
struct Plan_Scratch {
  Plan_Pass& pass;
  explicit Plan_Scratch(Plan_Pass& p) : pass(p) { swap(); }
  ~Plan_Scratch() { swap(); }
  Plan_Scratch(const Plan_Scratch&) = delete;
  Plan_Scratch& operator=(const Plan_Scratch&) = delete;
  void swap() {
    static thread_local std::vector<Plan_Anchor> anchors;
    static thread_local std::vector<ui::Element*> card_of;
    static thread_local std::vector<std::string_view> keys;
    static thread_local std::vector<Row_Readiness> readiness;
    static thread_local std::vector<char> readiness_known, keep;
    static thread_local std::vector<int64_t> flat_of;
    static thread_local std::vector<signed char> picked_of;
    std::swap(pass.anchors, anchors);
    std::swap(pass.card_of, card_of);
    std::swap(pass.keys, keys);
    std::swap(pass.readiness, readiness);
    std::swap(pass.readiness_known, readiness_known);
    std::swap(pass.keep, keep);
    std::swap(pass.flat_of, flat_of);
    std::swap(pass.picked_of, picked_of);
  }
};

bool is_picked(Plan_Pass& pass, int64_t task) {
  signed char& known = pass.picked_of[size_t(task)];
  if (known < 0) {
    const int64_t id = pass.project.tasks[size_t(task)].fields.id;
    known = std::binary_search(pass.picked_sorted.begin(), pass.picked_sorted.end(), id) ? 1 : 0;
  }
  return known != 0;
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


// ---- the cards near the map's viewport
//
// A project may hold 10,000 open tasks: one chain of as many steps, many
// chains, or as many loose cards, and as many rows in the pane. The map makes
// the chain cards and cards within its viewport and a margin, a chain's strip
// the columns within its own, the pane the rows it can show, and all of them
// the ones they must keep (`keep_mark`); each run of chain cards, cards or
// rows left out is stood in for by a gap of their height, and a canvas places
// its made columns among all of its columns. Heights come from the tasks'
// facts as the list's and the board's do, so every place, the scroll bars and
// the keyboard's moves come out as if everything were made.

// What the last pass made that the focus or a press may be on.
struct Plan_Made {
  int64_t id = 0;
  int kind = 0;  // 0 a card, 1 a chain's "Plan all" (`task` its chain's first task), 2 a row of the pane
  int64_t task = -1;
  std::string path;  // the task's, to find it again after a reload
};

struct Plan_Memory {
  const Task* tasks = nullptr;  // the task array `made` indexes
  size_t task_count = 0;
  int64_t frame = 0;
  Row_Facts_Memory* facts = nullptr;  // the tasks' facts, kept with the list's and the board's
  std::vector<Plan_Made> made, made_next;
  // The task whose card takes the focus as soon as it is made; a focus move
  // may land on a card left out of the pass that handled the key.
  int64_t pending_focus = -1;
};

// Per canvas, in the frame arena: its cards, column after column, and their
// heights summed at the widths the layout asked for.
struct Plan_Cards {
  Plan_Canvas_Columns columns;  // first: the canvas sees the record as this
  ui::Context* ctx = nullptr;
  Kept_Rows kept;  // the cards' facts and tasks, and their kept line counts
  int64_t count = 0;
  int64_t* begin = nullptr;  // per column its first card, and one past the last
  int64_t header = 0;        // a step's title and the gap under it; 0 in the loose card
  int64_t gap = 0, room = 0, room_top = 0;
  Row_Height_Sums heights;
};

Plan_Cards& cards_of(const Plan_Canvas_Columns* columns) {
  return *reinterpret_cast<Plan_Cards*>(const_cast<Plan_Canvas_Columns*>(columns));
}

const int64_t* cards_sums(Plan_Cards& c, int64_t width) {
  return row_height_sums(c.ctx, c.heights, kept_rows_run(c.kept, c.count), width);
}

int64_t cards_tallest(const Plan_Canvas_Columns* columns, int64_t width) {
  Plan_Cards& c = cards_of(columns);
  const int64_t* sums = cards_sums(c, width);
  int64_t tallest = 0;
  for (int64_t k = 0; k < columns->total; ++k) {
    const int64_t b = c.begin[k], e = c.begin[k + 1];
    tallest = std::max(tallest, c.header + sums[e] - sums[b] + c.gap * std::max<int64_t>(e - b - 1, 0));
  }
  return tallest;
}

// Where card `card` lies from the canvas's top left, its columns `width` wide.
ui::Rect card_place(Plan_Cards& c, int64_t card, int64_t width) {
  const int64_t column = std::upper_bound(c.begin, c.begin + c.columns.total + 1, card) - c.begin - 1;
  const int64_t* sums = cards_sums(c, width);
  const int64_t b = c.begin[column];
  const int64_t left = c.room + (width + plan_column_pitch - plan_column_width) * column;
  const int64_t top = c.room_top + c.header + sums[card] - sums[b] + c.gap * (card - b);
  return {left, left + width, top, top + sums[card + 1] - sums[card]};
}

ui::Rect cards_card_at(const Plan_Canvas_Columns* columns, int64_t card, int64_t width) {
  return card_place(cards_of(columns), card, width);
}

int64_t cards_gap_measure(const ui::Row_Gap* g, int64_t width) {
  Plan_Cards& c = *static_cast<Plan_Cards*>(g->user);
  const int64_t* sums = cards_sums(c, width);
  return sums[g->first + g->count] - sums[g->first] + c.gap * std::max<int64_t>(g->count - 1, 0);
}

Row_Height_Facts task_facts(Plan_Pass& pass, int64_t task, Row_Shape shape) {
  Row_Facts_Memory& m = *pass.memory->facts;
  row_facts_take(m, pass.ctx, pass.project, size_t(task));
  Row_Height_Facts f = m.facts[size_t(task)];
  f.ready = task_row_needs_readiness(f, shape) && task_row_ready_line(readiness(pass, task));
  return f;
}

// The cards of a canvas: `tasks` column after column, each column starting
// at its entry of `begin` (one more entry ends the last). Each task's place
// among them goes to `flat_of`.
Plan_Cards* cards_make(Plan_Pass& pass, std::span<const int64_t> tasks, std::span<const int64_t> begin, int64_t header,
                       int64_t room_top) {
  ui::Context* ctx = pass.ctx;
  auto* c = frame_array<Plan_Cards>(ctx, 1, "plan cards");
  const auto n = int64_t(tasks.size());
  const auto columns = int64_t(begin.size()) - 1;
  c->ctx = ctx;
  c->count = n;
  int64_t* card_tasks = frame_array<int64_t>(ctx, n, "plan cards");
  Row_Height_Facts* facts = frame_array<Row_Height_Facts>(ctx, n, "plan cards");
  c->kept = {ctx, facts, card_tasks, nullptr, {true, false, 48},
             row_facts_counts(*pass.memory->facts, Row_Memo_Set::Plan_Cards)};
  c->begin = frame_array<int64_t>(ctx, columns + 1, "plan cards");
  c->gap = ctx->theme.gap[ui::Spacing_Size::MD];
  c->header = header > 0 ? header + c->gap : 0;
  c->room = ctx->theme.padding[ui::Spacing_Size::MD];
  c->room_top = room_top;
  std::copy(begin.begin(), begin.end(), c->begin);
  for (int64_t k = 0; k < n; ++k) {
    const int64_t t = tasks[size_t(k)];
    card_tasks[k] = t;
    facts[k] = task_facts(pass, t, {true, false, 48});
    pass.flat_of[size_t(t)] = k;
  }
  c->columns.total = columns;
  c->columns.tallest = cards_tallest;
  c->columns.card_at = cards_card_at;
  c->columns.shown = &pass.app.rebuild;
  return c;
}

bool window_near(const Plan_Pass& pass, int64_t top, int64_t height) {
  return top < pass.window_bottom && top + height > pass.window_top;
}

// Stands in for a run of a parent's children; closed when the next child is made.
struct Gap_Run {
  ui::Element* parent = nullptr;
  const char* name = "";
  void* user = nullptr;
  ui::Row_Gap_Measure measure = nullptr;
  bool* shown = nullptr;
  int64_t first = -1, gaps = 0;
  void add(int64_t k) {
    if (first < 0) first = k;
  }
  void close(int64_t end) {
    if (first < 0) return;
    ui::row_gap_make(parent, ui::context_frame_format(parent->ctx, "%s-%lld", name, static_cast<long long>(gaps++)),
                     first, end - first, measure, user, shown);
    first = -1;
  }
};

// `mid` is where the windowed build worked out the card's centre was in the
// last pass, taken when the card was not made then.
Task_Row* card_make(Plan_Pass& pass, ui::Element* parent, int64_t task, int64_t chain, int64_t step, int64_t mid = 0) {
  const Task& t = pass.project.tasks[size_t(task)];
  Task_Row* row = task_row_make(parent, task_key(pass, task), pass.project, t, is_picked(pass, task),
                                pass.now_ns, true, 48, readiness(pass, task), pass.app.date_format);
  row->no_glow = true;
  ui::Element* e = &row->element;
  moves_track(pass.app, e, t.path, false);
  e->input.key_down = card_key_down;
  const ui::Rect seen = e->state ? e->state->committed_bounds : ui::Rect{};
  pass.anchors.push_back({e, task, chain, step, ui::rect_empty(seen) ? mid : (seen.t + seen.b) / 2});
  pass.card_of[size_t(task)] = e;
  if (!pass.all) pass.memory->made_next.push_back({e->id, 0, task, t.path});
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

// The cards of column `column` of a canvas whose top lies at `canvas_top` in
// the map's content, its columns `width` wide: those near the window or kept,
// and a gap for each run of the others; every card has its anchor. A column
// left out (`parent` null) gives only the anchors.
void column_cards_make(Plan_Pass& pass, ui::Element* parent, Plan_Cards* cards, int64_t column, int64_t canvas_top,
                       int64_t width, int64_t chain, int64_t step) {
  Gap_Run run{parent, "card-gap", cards, cards_gap_measure, &pass.app.rebuild};
  const int64_t first = cards->begin[column], end = cards->begin[column + 1];
  if (first == end) return;
  const int64_t* sums = cards_sums(*cards, width);
  int64_t top = canvas_top + card_place(*cards, first, width).t;  // in the map's content
  for (int64_t k = first; k < end; ++k) {
    const int64_t t = cards->kept.tasks[k];
    const int64_t height = sums[k + 1] - sums[k];
    const int64_t screen = top + pass.shift;
    const int64_t mid = pass.laid_out ? (screen + screen + height) / 2 : 0;
    const bool near = window_near(pass, top, height);
    top += height + cards->gap;
    if (parent && (pass.keep[size_t(t)] || near)) {
      run.close(k);
      card_make(pass, parent, t, chain, step, mid);
      continue;
    }
    if (parent) run.add(k);
    pass.anchors.push_back({nullptr, t, chain, step, mid});
  }
  if (parent) run.close(end);
}

// A chain's steps, and in the windowed build its cards.
struct Chain_Shape {
  Plan_Chain_Info info;
  std::vector<int64_t> begin;  // each step's first task in the chain, and one past the last
  Plan_Cards* cards = nullptr;
};

// A chain lists its tasks layer by layer: each step is a run of it.
Chain_Shape chain_shape(Plan_Pass& pass, std::span<const int64_t> chain) {
  Chain_Shape out{plan_chain(pass.layout, chain), {}, nullptr};
  out.begin.assign(size_t(out.info.steps) + 1, int64_t(chain.size()));
  for (size_t i = chain.size(); i-- > 0;) out.begin[size_t(pass.layout.layer[size_t(chain[i])])] = int64_t(i);
  if (!pass.all) out.cards = cards_make(pass, chain, out.begin, plan_step_header, 0);
  return out;
}

// A chain card's height and the offset of its canvas in it: the card's
// padding, its head and the tallest step; the same at any width.
int64_t chain_canvas_offset(const Plan_Pass& pass) {
  const ui::Theme& theme = pass.ctx->theme;
  return theme.padding[ui::Spacing_Size::MD] + pass.head + theme.gap[ui::Spacing_Size::None];
}

int64_t chain_height(const Plan_Pass& pass, const Chain_Shape& shape) {
  return chain_canvas_offset(pass) + cards_tallest(&shape.cards->columns, plan_column_width) +
         pass.ctx->theme.padding[ui::Spacing_Size::MD];
}

// Returns true when its "Plan all" was pressed. `top` is where the card
// lies in the map's content (windowed build only).
bool chain_build(Plan_Pass& pass, ui::Element* page, std::span<const int64_t> chain, int64_t number,
                 const Chain_Shape& shape, int64_t top) {
  ui::Context* ctx = pass.ctx;
  const Plan_Chain_Info& info = shape.info;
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
  if (!pass.all) {
    if (pass.head == 0) pass.head = ui::child_height_for(&head->element, ctx->viewport.r - ctx->viewport.l);
    pass.memory->made_next.push_back({all->element.id, 1, chain[0], head_task.path});
  }

  Plan_Canvas* canvas = steps_frame_make(&card->element, false);
  Plan_Cards* cards = shape.cards;
  // The strip's window, from its last layout, with a margin as the map's.
  double from = 0, to = 0;
  int64_t* made = nullptr;
  int64_t made_count = 0;
  if (cards) {
    const ui::Scroll_Session* strip = ui::context_scroll_session(ctx, canvas->element.parent->id);
    int64_t wide = strip->viewport.r - strip->viewport.l;
    if (ui::rect_empty(strip->viewport)) wide = ctx->viewport.r - ctx->viewport.l;
    const int64_t margin = std::max<int64_t>(wide / 2, 240);
    from = strip->scroll_x - double(margin);
    to = strip->scroll_x + double(wide + margin);
    made = frame_array<int64_t>(ctx, info.steps, "plan columns");
    canvas->columns = &cards->columns;
  }
  const int64_t canvas_top = top + chain_canvas_offset(pass);
  for (int64_t s = 0; s < info.steps; ++s) {
    const std::span<const int64_t> in_step =
        chain.subspan(size_t(shape.begin[size_t(s)]), size_t(shape.begin[size_t(s) + 1] - shape.begin[size_t(s)]));
    if (cards) {
      const int64_t left = cards->room + plan_column_pitch * s;
      bool near = double(left) < to && double(left + plan_column_width) > from;
      for (int64_t t : in_step) near = near || pass.keep[size_t(t)];
      if (!near) {
        column_cards_make(pass, nullptr, cards, s, canvas_top, plan_column_width, number, s);
        continue;
      }
      made[made_count++] = s;
    }
    ui::Panel* column = column_make(&canvas->element, ui::context_frame_text(ctx, {"step-", std::to_string(s)}));
    const std::string_view count = in_step.empty() ? std::string_view() : ui::context_frame_text(ctx, {std::to_string(in_step.size())});
    home_header_make(&column->element, "header", step_label(ctx, s), count, s == 0 ? Home_Dot::Status : Home_Dot::None,
                     s == 0 ? "ready" : "", header_font, plan_step_header, 0);
    if (cards) column_cards_make(pass, &column->element, cards, s, canvas_top, plan_column_width, number, s);
    else
      for (int64_t t : in_step) card_make(pass, &column->element, t, number, s);
  }
  if (cards) {
    cards->columns.index = made;
    cards->columns.made = made_count;
  }
  std::vector<Plan_Edge> edges;
  for (int64_t t : chain) {
    for (int64_t b : plan_blockers(pass.layout, t)) {
      ui::Element* from_card = pass.card_of[size_t(b)];
      ui::Element* to_card = pass.card_of[size_t(t)];
      const bool on = is_picked(pass, b) && is_picked(pass, t);
      if (cards)
        edges.push_back({from_card, to_card, on, pass.flat_of[size_t(b)], pass.flat_of[size_t(t)],
                         pass.layout.layer[size_t(b)], pass.layout.layer[size_t(t)]});
      else if (from_card && to_card) edges.push_back({from_card, to_card, on});
    }
  }
  plan_canvas_edges_set(canvas, edges);
  return plan_all;
}

void loose_build(Plan_Pass& pass, ui::Element* page, int64_t number, int64_t top) {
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
  if (pass.all) {
    for (size_t i = 0; i < loose.size(); ++i) card_make(pass, made[i % columns], loose[i], number, int64_t(i % columns));
    return;
  }
  // Column after column, as the cards stand in the tree.
  std::vector<int64_t> dealt, begin;
  dealt.reserve(loose.size());
  for (size_t c = 0; c < columns; ++c) {
    begin.push_back(int64_t(dealt.size()));
    for (size_t i = c; i < loose.size(); i += columns) dealt.push_back(loose[i]);
  }
  begin.push_back(int64_t(dealt.size()));
  Plan_Cards* cards = cards_make(pass, dealt, begin, 0, canvas->room_top);
  // The first and last card of each column, where the focus enters from
  // either side, and the cards beside a focused one, where Tab goes next.
  for (size_t c = 0; c < columns; ++c) {
    pass.keep[size_t(dealt[size_t(begin[c])])] = 1;
    pass.keep[size_t(dealt[size_t(begin[c + 1] - 1)])] = 1;
  }
  for (const int64_t t : {pass.focus_card, pass.active_card}) {
    if (t < 0 || pass.layout.layer[size_t(t)] >= 0 || pass.flat_of[size_t(t)] < 0) continue;
    const int64_t k = pass.flat_of[size_t(t)];
    if (k >= cards->count || cards->kept.tasks[k] != t) continue;
    if (k > 0) pass.keep[size_t(cards->kept.tasks[k - 1])] = 1;
    if (k + 1 < cards->count) pass.keep[size_t(cards->kept.tasks[k + 1])] = 1;
  }
  const int64_t width = ui::rect_empty(seen) ? plan_column_width
                                             : plan_fit_column_width(seen.r - seen.l, canvas->room, int64_t(columns));
  const int64_t canvas_top = top + ctx->theme.padding[ui::Spacing_Size::MD] + 36 + ctx->theme.gap[ui::Spacing_Size::None];
  std::vector<Gap_Run> runs;
  for (size_t c = 0; c < columns; ++c) runs.push_back({made[c], "card-gap", cards, cards_gap_measure, &pass.app.rebuild});
  // In the order the cards are dealt, as the anchors are.
  for (size_t i = 0; i < loose.size(); ++i) {
    const size_t c = i % columns;
    const int64_t t = loose[i], k = pass.flat_of[size_t(t)];
    const ui::Rect at = card_place(*cards, k, width);
    const int64_t screen = canvas_top + at.t + pass.shift;
    const int64_t mid = pass.laid_out ? (screen + screen + at.b - at.t) / 2 : 0;
    if (pass.keep[size_t(t)] || window_near(pass, canvas_top + at.t, at.b - at.t)) {
      runs[c].close(k);
      card_make(pass, made[c], t, number, int64_t(c), mid);
    } else {
      runs[c].add(k);
      pass.anchors.push_back({nullptr, t, number, int64_t(c), mid});
    }
  }
  for (size_t c = 0; c < columns; ++c) runs[c].close(cards->begin[c + 1]);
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


// The last pass's element of an id, as a task, after a reload too; null when none.
const Plan_Made* made_of(Plan_Pass& pass, int64_t id, bool current, Plan_Made& found) {
  if (id == 0) return nullptr;
  for (const Plan_Made& m : pass.memory->made) {
    if (m.id != id) continue;
    found = m;
    if (!current) {
      // The task numbers are the last snapshot's: find the task by its path.
      found.task = -1;
      for (size_t t = 0; t < pass.project.tasks.size(); ++t)
        if (pass.project.tasks[t].path == m.path) found.task = int64_t(t);
      if (found.task < 0) return nullptr;
    }
    return &found;
  }
  return nullptr;
}

// The cards and rows made wherever they lie: the first and the last card of
// the map (where the focus enters it from either side), the selected task's,
// the one holding the focus or a press with those beside it in tab order,
// the one the focus is about to move to, and while cards move, those taking
// part. The loose card and the pane add their own (see there).
void keep_mark(Plan_Pass& pass, const std::vector<std::vector<int64_t>>& chains, bool current) {
  const size_t n = pass.project.tasks.size();
  pass.keep.assign(n, 0);
  auto keep = [&](int64_t t) {
    if (t >= 0 && size_t(t) < n) pass.keep[size_t(t)] = 1;
  };
  keep(pass.app.selected_task);
  keep(pass.memory->pending_focus);
  std::vector<int64_t> chain_of(n, -1);
  for (size_t c = 0; c < chains.size(); ++c)
    for (int64_t t : chains[c]) chain_of[size_t(t)] = int64_t(c);
  if (!chains.empty()) {
    keep(chains.front().front());
    if (pass.layout.loose.empty()) keep(chains.back().back());  // a chain's tab order is its own
  }
  Plan_Made found;
  for (const int64_t id : {pass.ctx->focused_id, pass.ctx->active_id}) {
    const Plan_Made* m = made_of(pass, id, current, found);
    if (!m) continue;
    const bool focus = id == pass.ctx->focused_id;
    const int64_t t = m->task;
    if (m->kind == 2) {
      (focus ? pass.focus_row : pass.active_row) = t;
      continue;
    }
    const int64_t c = chain_of[size_t(t)];
    if (m->kind == 1) {
      // A chain's "Plan all": its first card follows it, the last card of
      // the chain above comes before it.
      if (c < 0) continue;
      keep(chains[size_t(c)].front());
      if (c > 0) keep(chains[size_t(c - 1)].back());
      continue;
    }
    keep(t);
    (focus ? pass.focus_card : pass.active_card) = t;
    if (c < 0) continue;  // a loose card: the loose card keeps its neighbours
    const std::vector<int64_t>& order = chains[size_t(c)];
    const auto at = size_t(std::find(order.begin(), order.end(), t) - order.begin());
    if (at > 0) keep(order[at - 1]);
    if (at + 1 < order.size()) keep(order[at + 1]);
    else if (size_t(c) + 1 < chains.size()) keep(chains[size_t(c) + 1].front());  // its "Plan all" comes next
  }
  const Moves& moving = pass.app.moves;
  if (!moving.armed && moving.active.empty()) return;
  auto moves = [&](uint64_t key) {
    if (moving.active.count(key)) return true;
    if (!moving.armed) return false;
    auto place = moving.places.find(key);
    return place != moving.places.end() && place->second.seen == moving.paints;
  };
  for (const std::vector<int64_t>& chain : chains) {
    const std::string key = "chain-" + pass.project.tasks[size_t(chain.front())].path;
    if (moves(move_key(key))) keep(chain.front());
    for (int64_t t : chain)
      if (moves(move_key(pass.project.tasks[size_t(t)].path))) keep(t);
  }
  for (int64_t t : pass.layout.loose)
    if (moves(move_key(pass.project.tasks[size_t(t)].path))) keep(t);
}

int64_t chain_gap_measure(const ui::Row_Gap* g, int64_t) {
  const int64_t* tops = static_cast<const int64_t*>(g->user);  // each chain card's top, and one past the last
  return tops[g->first + g->count] - tops[g->first] - g->element.ctx->theme.gap[ui::Spacing_Size::LG];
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
  // A move that landed on a card left out of its pass: the card is made now.
  if (pass.memory && pass.memory->pending_focus >= 0) {
    for (size_t i = 0; i < pass.anchors.size(); ++i)
      if (pass.anchors[i].task == pass.memory->pending_focus && pass.anchors[i].element) target = int64_t(i);
    pass.memory->pending_focus = -1;
  }
  for (size_t i = 0; i < pass.anchors.size(); ++i) {
    if (!pass.anchors[i].element) continue;
    ui::Frame_Event* ev = ui::event_take_event(ctx, pass.anchors[i].element->id, ui::Frame_Event_Kind::Value_Changed);
    if (!ev) continue;
    target = plan_focus_move(pass.anchors, int64_t(i), int64_t(ev->number));
    app.reveal_selection = true;
  }
  if (target >= 0 && !pass.anchors[size_t(target)].element) {
    // Made in the next pass of this frame, which gives it the focus.
    pass.memory->pending_focus = pass.anchors[size_t(target)].task;
    app.rebuild = true;
    return;
  }
  if (target >= 0) ctx->focused_id = pass.anchors[size_t(target)].element->id;
  if (!app.reveal_selection) return;
  app.reveal_selection = false;
  for (const Plan_Anchor& a : pass.anchors) {
    if (!a.element || a.element->id != ctx->focused_id) continue;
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


// The pane's rows, phase after phase; per pass, in the frame arena. The pane
// does not scroll: what it shows is its top, every row up to its bottom is
// made, and what lies beyond is out of sight whatever its height. A gap
// there stands in for its rows at the least height they can have, which
// keeps the buttons below the bottom as the rows would, without measuring
// each row's title.
struct Pane_Rows {
  bool* keep = nullptr;
  int64_t count = 0;
  int64_t* begin = nullptr;  // per shown phase its first row, and one past the last
  bool* titled = nullptr;    // per shown phase: with its title
  int64_t gap = 0;
};

constexpr int64_t pane_phase_title = 28;
constexpr int64_t pane_rows_width = 360 - 2 * 16;  // the pane's, less its padding
constexpr int64_t pane_row_least = 20 + 19;        // a list row of one title line and no caption line

int64_t pane_rows_least(const Pane_Rows& r, int64_t count) {
  return count * pane_row_least + r.gap * std::max<int64_t>(count - 1, 0);
}

int64_t pane_phase_least(const Pane_Rows& r, int64_t q) {
  return (r.titled[q] ? pane_phase_title + r.gap : 0) + pane_rows_least(r, r.begin[q + 1] - r.begin[q]);
}

int64_t pane_row_gap_measure(const ui::Row_Gap* g, int64_t) {
  return pane_rows_least(*static_cast<const Pane_Rows*>(g->user), g->count);
}

int64_t pane_phase_gap_measure(const ui::Row_Gap* g, int64_t) {
  const Pane_Rows& r = *static_cast<const Pane_Rows*>(g->user);
  int64_t height = r.gap * std::max<int64_t>(g->count - 1, 0);
  for (int64_t q = g->first; q < g->first + g->count; ++q) height += pane_phase_least(r, q);
  return height;
}

// The rows made wherever they lie: the first and the last (where the focus
// enters the pane from either side) and those at and beside the focus or a press.
Pane_Rows* pane_rows_make(Plan_Pass& pass, const std::vector<int64_t>& ordered,
                          const std::vector<std::vector<size_t>>& by_phase, const std::vector<int64_t>& shown,
                          int64_t phases) {
  ui::Context* ctx = pass.ctx;
  auto* r = frame_array<Pane_Rows>(ctx, 1, "pane rows");
  const auto n = int64_t(ordered.size());
  r->count = n;
  r->gap = ctx->theme.gap[ui::Spacing_Size::SM];
  r->keep = frame_array<bool>(ctx, n, "pane rows");
  r->begin = frame_array<int64_t>(ctx, int64_t(shown.size()) + 1, "pane rows");
  r->titled = frame_array<bool>(ctx, int64_t(shown.size()), "pane rows");
  int64_t k = 0;
  for (size_t q = 0; q < shown.size(); ++q) {
    const std::vector<size_t>& in_phase = by_phase[size_t(shown[q])];
    r->begin[q] = k;
    r->titled[q] = !(phases == 1 && in_phase.size() == 1);
    for (size_t i : in_phase) {
      const int64_t t = ordered[i];
      if (t == pass.focus_row || t == pass.active_row) {
        r->keep[k] = true;
        if (k > 0) r->keep[k - 1] = true;
        if (t == pass.focus_row && k + 1 < n) r->keep[k + 1] = true;
      }
      ++k;
    }
  }
  r->begin[shown.size()] = k;
  if (n > 0) r->keep[0] = r->keep[n - 1] = true;
  return r;
}

// The pane's picked tasks in plan order and by phase, kept while the layout
// and the picks are: working them out reads every picked task and makes a
// list of waits for each, which a plan of thousands of tasks did in every
// pass while only its first rows show.
struct Pane_Phases {
  uint64_t layout_generation = 0;
  std::vector<int64_t> picked;
  std::vector<int64_t> ordered;
  std::vector<std::vector<size_t>> by_phase;  // entries of `ordered` per phase, in plan order
  std::vector<int64_t> shown;                 // the phases with entries
  int64_t phases = 0;
};

const Pane_Phases& pane_phases(Plan_Pass& pass, int64_t memory_id) {
  Pane_Phases& m = ui::context_view_memory<Pane_Phases>(pass.ctx, memory_id);
  if (pass.layout_generation != 0 && m.layout_generation == pass.layout_generation && m.picked == pass.picked)
    return m;
  m.layout_generation = pass.layout_generation;
  m.picked = pass.picked;
  m.ordered = plan_ordered(pass.layout, pass.project, pass.picked);
  m.by_phase.clear();
  m.shown.clear();
  m.phases = 0;
  if (m.ordered.empty()) return m;
  const std::vector<Plan_Step> steps = plan_steps(pass.layout, pass.project, m.ordered);
  for (const Plan_Step& s : steps) m.phases = std::max(m.phases, s.phase);
  // The entries of each phase, in plan order, gathered in one walk.
  m.by_phase.resize(size_t(m.phases) + 1);
  for (size_t i = 0; i < steps.size(); ++i) m.by_phase[size_t(steps[i].phase)].push_back(i);
  for (int64_t p = 1; p <= m.phases; ++p)
    if (!m.by_phase[size_t(p)].empty()) m.shown.push_back(p);
  return m;
}

void pane_build(Plan_Pass& pass, ui::Element* body) {
  ui::Context* ctx = pass.ctx;
  App_State& app = pass.app;
  Pane* pane = pane_make(body, "plan-pane", ui::Rect{16, 16, 10, 16}, false, false);
  ui::Panel* content = ui::panel_make(&pane->element, "content", false, ui::Spacing_Size::SM, ui::Spacing_Size::None);
  content->element.flags.set(ui::Element_Flag::H_Fill);
  content->element.flags.set(ui::Element_Flag::V_Fill);
  const Pane_Phases& kept = pane_phases(pass, pane->element.id);
  const std::vector<int64_t>& ordered = kept.ordered;
  const std::string_view count = ordered.size() == 1 ? std::string_view("1 task")
                                                     : ui::context_frame_text(ctx, {std::to_string(ordered.size()), " tasks"});
  home_header_make(&content->element, "header", "Plan", count, Home_Dot::None, "", header_font, 30, 10);
  if (!ordered.empty()) {
    const int64_t phases = kept.phases;
    const std::vector<std::vector<size_t>>& by_phase = kept.by_phase;
    const int64_t id_width = task_id_width(ctx, pass.project);
    // The phases shown, each with its rows in plan order.
    const std::vector<int64_t>& shown = kept.shown;
    Pane_Rows* rec = pass.all ? nullptr : pane_rows_make(pass, ordered, by_phase, shown, phases);
    // A row's height, as its element will answer it, for the rows up to the bottom.
    std::array<Line_Count_Memo, 2>* row_counts =
        rec ? row_facts_counts(*pass.memory->facts, Row_Memo_Set::Plan_Rows) : nullptr;
    auto row_height = [&](int64_t t) {
      return row_facts_height(ctx, task_facts(pass, t, {false, false, id_width}), {false, false, id_width},
                              pane_rows_width, row_counts[size_t(t)]);
    };
    // The pane shows what fits under its top; what lies further down is
    // stood in for by its height, so that the buttons stay where they are.
    const int64_t limit = ctx->viewport.b - ctx->viewport.t;
    int64_t y = 30 + ctx->theme.gap[ui::Spacing_Size::SM];
    Gap_Run phase_run{&content->element, "phase-gap", rec, pane_phase_gap_measure, &app.rebuild};
    for (size_t q = 0; q < shown.size(); ++q) {
      const int64_t p = shown[q];
      const auto in_phase = int64_t(by_phase[size_t(p)].size());
      const std::string number = std::to_string(p);
      const bool titled = !(phases == 1 && in_phase == 1);
      if (rec) {
        bool kept = false;
        for (int64_t k = rec->begin[q]; k < rec->begin[q + 1]; ++k) kept = kept || rec->keep[k];
        if (y >= limit && !kept) {
          phase_run.add(int64_t(q));
          continue;
        }
        phase_run.close(int64_t(q));
      }
      if (titled) {
        const std::string_view note = in_phase >= 2 ? ui::context_frame_text(ctx, {std::to_string(in_phase), " in parallel"})
                                                    : std::string_view();
        home_header_make(&content->element, ui::context_frame_text(ctx, {"phase-", number}),
                         ui::context_frame_text(ctx, {"Phase ", number}), note, Home_Dot::None, "",
                         {renderer::Face::Sans_Bold, ui::Spacing_Size::XS}, pane_phase_title, 10);
      }
      ui::Panel* rows = ui::panel_make(&content->element, ui::context_frame_text(ctx, {"rows-", number}), false,
                                       ui::Spacing_Size::SM, ui::Spacing_Size::None);
      rows->element.flags.set(ui::Element_Flag::H_Fill);
      Gap_Run row_run{&rows->element, "row-gap", rec, pane_row_gap_measure, &app.rebuild};
      int64_t row_y = rec ? y + (titled ? pane_phase_title + rec->gap : 0) : 0;
      int64_t k = rec ? rec->begin[q] : 0;
      for (size_t i : by_phase[size_t(p)]) {
        const int64_t t = ordered[i];
        if (rec) {
          const bool near = row_y < limit || rec->keep[k];
          if (row_y < limit) row_y += row_height(t) + rec->gap;
          if (!near) {
            row_run.add(k++);
            continue;
          }
          row_run.close(k++);
        }
        const Task& task = pass.project.tasks[size_t(t)];
        Task_Row* row = task_row_make(&rows->element, task_key(pass, t), pass.project, task, false,
                                      pass.now_ns, false, id_width, readiness(pass, t), app.date_format);
        if (ui::event_take(ctx, row->element.id, ui::Frame_Event_Kind::Activated)) pass.opened = t;
        row_events(pass, &row->element, t);
        if (rec) pass.memory->made_next.push_back({row->element.id, 2, t, task.path});
      }
      if (rec) {
        row_run.close(rec->begin[q + 1]);
        y = row_y;  // past the bottom it only grows on
      }
    }
    phase_run.close(int64_t(shown.size()));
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


// The windowed build's start: the task facts' memory, the window from the
// map's last layout, and the cards it must keep.
void plan_window_begin(Plan_Pass& pass, ui::Scroll_View* map, const std::vector<std::vector<int64_t>>& chains,
                       int64_t memory_id) {
  ui::Context* ctx = pass.ctx;
  Plan_Memory& m = ui::context_view_memory<Plan_Memory>(ctx, memory_id);
  pass.memory = &m;
  const size_t n = pass.project.tasks.size();
  const bool current = m.tasks == pass.project.tasks.data() && m.task_count == n && m.frame + 1 >= ctx->frame;
  m.tasks = pass.project.tasks.data();
  m.task_count = n;
  m.frame = ctx->frame;
  if (!current) m.pending_focus = -1;
  m.facts = &row_facts_memory(ctx, pass.app.snapshot, pass.project, pass.app.lineage);
  std::swap(m.made, m.made_next);
  m.made_next.clear();
  pass.flat_of.assign(n, -1);
  const Row_Window shown = row_window(ctx, map->element.id, 0);
  pass.window_top = shown.top;
  pass.window_bottom = shown.bottom;
  const ui::Scroll_Session* session = ui::context_scroll_session(ctx, map->element.id);
  pass.laid_out = !ui::rect_empty(session->viewport);
  pass.shift = session->viewport.t - session->applied_y;
  keep_mark(pass, chains, current);
}

// The layout and its chains, kept from pass to pass and from switch to
// switch: they rest on the snapshot, the relation graph built from it and
// the open tasks listed, and a project of 10,000 tasks takes longer to lay
// out than the rest of a pass. A snapshot made otherwise than by discovery
// (a serial of 0) is laid out anew in every pass.
struct Plan_Model {
  uint64_t generation = 0;  // a number no other layout had
  uint64_t serial = 0;
  uint64_t links_serial = 0;
  bool links_built = false, mentions_read = false;
  int64_t project = -1;
  const Task* tasks = nullptr;
  size_t task_count = 0;
  std::vector<int64_t> open;
  Plan_Layout layout;
  std::vector<std::vector<int64_t>> chains;
};

const Plan_Model& plan_model(ui::Context* ctx, const App_State& app, const std::vector<int64_t>& open) {
  const int64_t memory_id = int64_t(ui::id_mix(ui::element_key_hash("plan-model") + 0x9E3779B97F4A7C15ull));
  Plan_Model& m = ui::context_view_memory<Plan_Model>(ctx, memory_id);
  const Snapshot& snapshot = app.snapshot;
  const Connections& links = app.connections;
  const Project& project = snapshot.projects[size_t(app.selected_project)];
  const bool kept = snapshot.serial != 0 && m.serial == snapshot.serial && m.links_serial == links.serial &&
                    m.links_built == links.built && m.mentions_read == links.mentions_read &&
                    m.project == app.selected_project && m.tasks == project.tasks.data() &&
                    m.task_count == project.tasks.size() && m.open == open;
  if (kept) return m;
  m.serial = snapshot.serial;
  m.links_serial = links.serial;
  m.links_built = links.built;
  m.mentions_read = links.mentions_read;
  m.project = app.selected_project;
  m.tasks = project.tasks.data();
  m.task_count = project.tasks.size();
  m.open = open;
  static uint64_t generations = 0;
  m.generation = ++generations;
  m.layout = plan_layout(links, snapshot, app.selected_project, open);
  m.chains = plan_chains(m.layout);
  return m;
}

// The scroll sessions a chain's strip may be held by: moved sideways, or
// with a bar still fading. Gathered once per pass, as few as views the user
// moved; with none, no chain's strip id needs working out.
std::vector<int64_t> strips_moved(const ui::Context* ctx) {
  std::vector<int64_t> ids;
  for (const auto& [id, s] : ctx->scroll_sessions)
    if (s->scroll_x != 0 || s->target_x != 0 || s->overlay_t > 0 || s->dragging) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// A chain card keeps its strip's sideways offset wherever it lies, as the
// strip's own layout keeps it within the content's width; a strip moved
// sideways at all, or whose bar still fades, is made wherever it lies (true).
bool chain_strip_busy(Plan_Pass& pass, ui::Element* page, std::span<const int64_t> chain,
                      const std::vector<int64_t>& moved) {
  if (moved.empty()) return false;
  // The key only names an id here: it is not kept in the frame arena.
  static thread_local std::string key;
  key.assign("chain-").append(pass.project.tasks[size_t(chain[0])].path);
  const int64_t strip = ui::id_derive(ui::id_derive(ui::element_id_for(page, key), "steps-frame"), "steps");
  return std::binary_search(moved.begin(), moved.end(), strip);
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
  const Plan_Model& model = plan_model(ctx, app, open);
  Plan_Pass pass{app, ctx, app.selected_project, *project, model.layout, {}, 0, -1, -1, -1, {}, {}};
  pass.layout_generation = model.generation;
  const std::span<const int64_t> ids = plan_ids_for(app.plan, project->name);
  pass.picked.assign(ids.begin(), ids.end());
  pass.picked_sorted = pass.picked;
  std::sort(pass.picked_sorted.begin(), pass.picked_sorted.end());
  pass.now_ns = date_clock_now_ns();
  const Plan_Scratch scratch(pass);
  pass.anchors.clear();
  pass.picked_of.assign(project->tasks.size(), -1);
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

  const std::vector<std::vector<int64_t>>& chains = model.chains;
  int64_t plan_all = -1;
  pass.all = ctx->build_all_rows;
  if (!pass.all) plan_window_begin(pass, map, chains, body->element.id);

  // Each chain card's top in the map's content, and one past the last.
  int64_t* tops = pass.all ? nullptr : frame_array<int64_t>(ctx, int64_t(chains.size()) + 1, "chain tops");
  const std::vector<int64_t> moved = pass.all ? std::vector<int64_t>() : strips_moved(ctx);
  Gap_Run chain_run{&page->element, "chain-gap", tops, chain_gap_measure, &app.rebuild};
  const int64_t page_gap = ctx->theme.gap[ui::Spacing_Size::LG];
  for (size_t c = 0; c < chains.size(); ++c) {
    const Chain_Shape shape = chain_shape(pass, chains[c]);
    if (pass.all) {
      if (chain_build(pass, &page->element, chains[c], int64_t(c), shape, 0)) plan_all = int64_t(c);
      continue;
    }
    bool kept = c == 0 || chain_strip_busy(pass, &page->element, chains[c], moved);
    for (int64_t t : chains[c]) kept = kept || pass.keep[size_t(t)];
    // The first chain is always made, which measures the head row.
    if (kept || window_near(pass, tops[c], chain_height(pass, shape))) {
      chain_run.close(int64_t(c));
      if (chain_build(pass, &page->element, chains[c], int64_t(c), shape, tops[c])) plan_all = int64_t(c);
    } else {
      chain_run.add(int64_t(c));
      const int64_t canvas_top = tops[c] + chain_canvas_offset(pass);
      for (int64_t s = 0; s < shape.info.steps; ++s)
        column_cards_make(pass, nullptr, shape.cards, s, canvas_top, plan_column_width, int64_t(c), s);
    }
    tops[c + 1] = tops[c] + chain_height(pass, shape) + page_gap;
  }
  if (!pass.all) chain_run.close(int64_t(chains.size()));
  if (!pass.layout.loose.empty())
    loose_build(pass, &page->element, int64_t(chains.size()), pass.all ? 0 : tops[chains.size()]);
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
