/*
 * Builds the filter and sort toolbar row that sits above the task views, as one element whose
 * height and opacity scale with an animation fraction `t`. Each pass it rebuilds the select chips
 * for area, tag, hardness and state from the selected project's open tasks. It reads whatever each
 * chip reported from the previous pass and writes changes back through `task_filter_set`,
 * `task_sort_set` or `board_group_set`. A Clear button appears only while a filter is set, and a
 * direction arrow only when the sort is not board order. `choice_switch` runs last over all the
 * chips, so one press can close one chip's list and open another.
 */
#include "varnel/shell/filter_row.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "ui/box.h"
#include "ui/panel.h"
#include "ui/select.h"
#include "ui/widget.h"
#include "varnel/app/app.h"
#include "varnel/app/settings.h"
#include "varnel/shell/commands.h"
#include "varnel/store/task_names.h"
#include "varnel/views/board/board_card.h"
#include "varnel/views/common/paint_helpers.h"
#include "varnel/views/common/theme_apply.h"
#include "varnel/views/list/filter.h"

namespace varnel {

using namespace palette;

namespace {

// Space kept clear at each end of a toolbar row.
constexpr int64_t row_inset = 16;
// Height of every chip and small button in the row.
constexpr int64_t control_height = 24;

// ---- Size and layout of the row ----

struct Filter_Row_Element {
  // Must stay the first member: `row_height` casts the row's `ui::Element*` back to this struct.
  ui::Element element;  // struct_name "Filter_Row"
  // Fraction of full height and of opacity the row is shown at.
  float t = 1;
};

int64_t row_height(ui::Element* e) {
  const float t = reinterpret_cast<Filter_Row_Element*>(e)->t;
  int64_t tallest = 0;
  for (ui::Element* c = e->children.head; c; c = c->node.next) tallest = std::max(tallest, ui::child_height(c));
  // Tallest child plus 8 pixels, scaled by `t` and rounded, e.g. a 24 pixel chip at t = 0.5 gives
  // (24 + 8) × 0.5 = 16.
  return int64_t(std::lround(double(tallest + 8) * t));
}

// While the row grows its children slide down from above.
void row_layout(ui::Element* e) { toolbar_row_arrange(e, true); }

// ---- Selects ----

// The shown option's index, or -1 when the select has no options.
int64_t chip_index(const ui::Select* s) {
  if (s->options.empty()) return -1;
  // A missing selection counts as the first option, and an out-of-range one is clamped, e.g. 5
  // with three options shows option 2.
  return std::clamp<int64_t>(s->selected ? *s->selected : 0, 0, int64_t(s->options.size()) - 1);
}

// A chosen value (any option past the first) is shown bold, so the chip is
// measured in the face it paints its label in and no label is cut.
int64_t select_width(ui::Element* e) {
  auto* s = reinterpret_cast<ui::Select*>(e);
  const int64_t i = chip_index(s);
  // The 36 pixels are the 12 left of the label plus the room the chevron takes at the right edge.
  if (i < 0) return 36;
  return ui::text_measure(e->ctx, ui::Text_Style::Caption, s->options[size_t(i)], i > 0).w + 36;
}

// The chip: no box at rest, a pill while hovered or open, the label in the
// caption face (bold in `ink` once a value is chosen) and a chevron.
void chip_paint(ui::Element* e, const ui::Painter& painter) {
  auto* s = reinterpret_cast<ui::Select*>(e);
  const ui::Rect b = e->bounds;
  // Half the height, so the fill becomes a pill.
  const int64_t r = (b.b - b.t) / 2;
  const bool open = e->state && e->state->checked;
  // An open chip is fully lit; otherwise the stronger of hover and press sets the fill's alpha.
  const float t = open ? 1.0f : std::max(ui::hover_level(e), ui::press_level(e));
  if (open)
    ui::paint_fill(painter, b, color_alpha(control(), 255), r);
  else if (t > 0)
    ui::paint_fill(painter, b, color_alpha(control(), uint32_t(t * 255)), r);
  // The focus ring is drawn only when there is room to inset it by 2.
  if (focused_from_keyboard(e) && b.r - b.l > 4 && b.b - b.t > 4)
    ui::paint_outline(painter, ui::rect_inset(b, 2), 1, ink(), std::max<int64_t>(0, r - 2));
  const int64_t i = chip_index(s);
  if (i >= 0) {
    const bool chosen = i > 0;
    const ui::Color color = chosen ? ink() : ui::color_mix(ink_soft(), ink(), t);
    // Clipped 18 pixels short of the right edge so a long label never runs under the chevron.
    ui::paint_styled_text(painter_clipped(painter, {b.l, b.r - 18, b.t, b.b}), e->ctx, ui::Text_Style::Caption,
                          s->options[size_t(i)], b.l + 12, b.t + r, color, chosen);
  }
  // `d` flips the chevron: it points down at rest and up while the list is open.
  const float cx = float(b.r - 14), cy = float(b.t + r), d = open ? -2.0f : 2.0f;
  const renderer::Vec2 chevron[] = {{cx - 4, cy - d}, {cx, cy + d}, {cx + 4, cy - d}};
  ui::paint_polyline(painter, chevron, 1.6f, ink_soft(), false);
}

int64_t select_height(ui::Element*) { return control_height; }

// Copies the labels into frame text storage, because the select keeps the views after `labels`
// goes out of scope.
std::span<const std::string_view> frame_texts(ui::Context* ctx, const std::vector<std::string>& texts,
                                              std::string_view key) {
  auto* out = static_cast<std::string_view*>(
      ui::element_arena_alloc(ctx, sizeof(std::string_view) * std::max<size_t>(texts.size(), 1), alignof(std::string_view), key));
  for (size_t i = 0; i < texts.size(); ++i) out[i] = ui::context_frame_text(ctx, {texts[i]});
  return {out, texts.size()};
}

// Makes one select over `values` shown as `labels`; true with `*chosen`
// when the user picked an option in the last pass.
bool filter_select(ui::Element* parent, std::vector<ui::Select*>& selects, std::string_view key,
                   std::string_view label, const std::vector<std::string>& labels,
                   const std::vector<std::string>& values, std::string_view current, int64_t* index,
                   std::string* chosen) {
  ui::Context* ctx = parent->ctx;
  *index = 0;
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i] == current) *index = int64_t(i);
  // `labels` and `values` must be parallel: the picked index chooses a value, while the label is
  // what is shown.
  ui::Select* select = ui::select_make(parent, key, frame_texts(ctx, labels, key), index);
  select->element.control.get_width = select_width;
  select->element.control.get_height = select_height;
  select->element.control.paint = chip_paint;
  select->element.inspect_name = label;
  selects.push_back(select);
  // Only an event from the previous pass is seen here, so a pick takes effect one pass after the
  // click.
  ui::Frame_Event* ev = ui::event_take_event(ctx, select->element.id, ui::Frame_Event_Kind::Value_Changed);
  if (!ev || values.empty()) return false;
  // The event's number is clamped into range before it picks a value.
  const int64_t at = std::clamp<int64_t>(int64_t(ev->number), 0, int64_t(values.size()) - 1);
  *chosen = values[size_t(at)];
  return true;
}

// Member pointers let one loop drive each filter: `value` is the field in `Task_Filter` and
// `index` the select's stored position in `Filter_Row`.
struct Filter_Field {
  std::string_view key, label, any;
  std::string Task_Filter::*value;
  int64_t Filter_Row::*index;
};

constexpr Filter_Field filter_fields[] = {
    {"area", "Area filter", "Any area", &Task_Filter::area, &Filter_Row::area},
    {"tag", "Tag filter", "Any tag", &Task_Filter::tag, &Filter_Row::tag},
    {"hardness", "Hardness filter", "Any hardness", &Task_Filter::hardness, &Filter_Row::hardness},
};

void clear_button_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx) {
  ui::Element* e = &box->element;
  const ui::Rect b = e->bounds;
  const int64_t h = b.b - b.t;
  const float t = std::max(ui::hover_level(e), ui::press_level(e));
  if (t > 0) ui::paint_fill(painter, b, color_alpha(wash(), uint32_t(t * 255)), h / 2);
  if (focused_from_keyboard(e)) ui::paint_outline(painter, ui::rect_inset(b, 2), 1, ink(), std::max<int64_t>(0, h / 2 - 2));
  // The label shifts toward `ember` as hover or press rises.
  ui::paint_styled_text(painter, ctx, ui::Text_Style::Caption, "Clear", b.l + 12, (b.t + b.b) / 2,
                        ui::color_mix(ink(), ember(), t), false);
}

void direction_paint(ui::Box* box, const ui::Painter& painter, ui::Context*) {
  ui::Element* e = &box->element;
  const ui::Rect b = e->bounds;
  const int64_t h = b.b - b.t;
  const float t = std::max(ui::hover_level(e), ui::press_level(e));
  if (t > 0) ui::paint_fill(painter, b, color_alpha(wash(), uint32_t(t * 255)), h / 2);
  if (focused_from_keyboard(e)) {
    const bool room = b.r - b.l > 4 && h > 4;
    ui::paint_outline(painter, room ? ui::rect_inset(b, 2) : b, 1, ink(), std::max<int64_t>(0, h / 2 - 2));
  }
  // A non-null `user` marks a descending sort; `filter_row_make` passes `&state` only in that
  // case.
  const bool descending = box->user != nullptr;
  const ui::Color color = ui::color_mix(ink2(), ink(), t);
  const float cx = float(b.l + b.r) / 2, cy = float(b.t + b.b) / 2;
  // Descending draws the stem from cy − 5 to cy + 5 with the head at the bottom, a down arrow;
  // ascending mirrors it to point up.
  const float o = descending ? 5 : -5, hh = descending ? 3.5f : -3.5f;
  const renderer::Vec2 stem[] = {{cx, cy - o}, {cx, cy + o}};
  const renderer::Vec2 head[] = {{cx - 3.5f, cy + o - hh}, {cx, cy + o}, {cx + 3.5f, cy + o - hh}};
  ui::paint_polyline(painter, stem, 1.5f, color, false);
  ui::paint_polyline(painter, head, 1.5f, color, false);
}

ui::Box* small_button(ui::Element* parent, std::string_view key, ui::Size size, ui::Box_Paint paint, void* user,
                      std::string_view name) {
  // A tab stop, so the button can be reached and activated from the keyboard under `name`.
  ui::Box* box = ui::box_make(parent, key, size, {ui::Element_Flag::Tab_Stop}, paint, user);
  box_activatable(box, name);
  return box;
}

ui::Panel* group_panel(ui::Element* row, std::string_view key) {
  ui::Panel* panel = ui::panel_make(row, key, true, ui::Spacing_Size::None, ui::Spacing_Size::XS);
  panel->element.control.paint = toolbar_panel_paint;
  return panel;
}

// One press moves from an open select's list to another select: the press
// that closed the list opens the select under it.
void choice_switch(ui::Context* ctx, App_State& state, const std::vector<ui::Select*>& selects) {
  Filter_Row& row = state.filter_row;
  // Only a pass with input replaces the recorded press, so a press survives the empty passes that
  // follow it.
  if (!ctx->input.empty()) {
    row.pressed = false;
    for (const ui::Input_Event& ev : ctx->input)
      if (ev.kind == ui::Input_Event_Kind::Pointer_Down && ev.button == ui::Mouse_Button::Left) {
        row.press = ev.position;
        row.pressed = true;
      }
  }
  // Element ids are used as markers, with 0 meaning no list is open.
  const int64_t previous = row.open_choice;
  row.open_choice = 0;
  for (ui::Select* s : selects)
    if (s->element.state && s->element.state->checked) row.open_choice = s->element.id;
  // Acts only on the pass where a list that was open has just closed and a press was recorded.
  if (previous == 0 || row.open_choice != 0 || !row.pressed) return;
  row.pressed = false;
  for (ui::Select* s : selects) {
    // The select whose list just closed is skipped, so the press cannot reopen it.
    if (s->element.id == previous || !s->element.state) continue;
    const ui::Rect b = s->element.state->committed_bounds;
    // The press is tested against the bounds committed in the previous layout, the place the user
    // saw.
    if (row.press.x < b.l || row.press.x >= b.r || row.press.y < b.t || row.press.y >= b.b) continue;
    ui::select_toggle(s);
    ctx->focused_id = s->element.id;
    row.open_choice = s->element.id;
    state.rebuild = true;
    return;
  }
}

}  // namespace

// Orders easy, medium, hard, then any other value, with ties broken alphabetically, e.g. "hard"
// (2) comes before "extreme" (3), and two unknown values compare as plain strings.
bool hardness_less(std::string_view a, std::string_view b) {
  auto rank = [](std::string_view h) { return h == "easy" ? 0 : h == "medium" ? 1 : h == "hard" ? 2 : 3; };
  const int ra = rank(a), rb = rank(b);
  return ra != rb ? ra < rb : a < b;
}

std::vector<std::string> filter_values(const App_State& state, std::string_view field, std::string_view current) {
  // Gathered whole, then sorted and made unique once: a project's tasks may
  // carry tens of thousands of tags, and a search per value would grow with
  // the square of them.
  std::vector<std::string_view> found;
  // Empty values are never added, so blank fields give no option.
  auto add = [&](std::string_view value) {
    if (!value.empty()) found.push_back(value);
  };
  if (const Project* p = selected_project_get(state))
    for (const Task& task : p->tasks) {
      // Closed tasks add no values.
      if (status_closed(task.fields.status)) continue;
      if (field == "area") add(task.fields.area);
      if (field == "hardness") add(task.fields.hardness);
      if (field == "tag")
        for (const std::string& tag : task.fields.tags) add(tag);
    }
  // The current value is always listed, so a chosen filter stays shown even when no open task has
  // it.
  add(current);
  if (field == "hardness")
    std::sort(found.begin(), found.end(), hardness_less);
  else
    std::sort(found.begin(), found.end());
  // Duplicates removed after sorting, e.g. areas "ui", "core", "ui" become "core", "ui".
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::vector<std::string> values;
  values.reserve(found.size() + 1);
  // The empty string at index 0 stands for the "any" option, so the result always has at least one
  // entry.
  values.emplace_back();
  for (std::string_view v : found) values.emplace_back(v);
  return values;
}

void toolbar_row_arrange(ui::Element* e, bool bottom) {
  const int64_t gap = e->ctx->theme.gap[ui::Spacing_Size::MD];
  int64_t x = e->bounds.l + row_inset;
  for (ui::Element* c = e->children.head; c; c = c->node.next) {
    // Each child is cut to the space left before the right inset, never below 0.
    const int64_t w = std::min(ui::child_width(c), std::max<int64_t>(0, e->bounds.r - x - row_inset));
    const int64_t h = ui::child_height(c);
    // Bottom-pinned children sit 6 pixels above the bottom edge; others 2 below the top.
    const int64_t top = bottom ? e->bounds.b - 6 - h : e->bounds.t + 2;
    ui::element_arrange(c, {x, x + w, top, top + h});
    x += w + gap;
  }
}

ui::Element* filter_row_make(ui::Element* shell, App_State& state, float t) {
  ui::Context* ctx = shell->ctx;
  const Project* project = selected_project_get(state);
  auto* row_element = ui::element_make_in_scope<Filter_Row_Element>(ctx, shell, "filter-row", {ui::Element_Flag::H_Fill},
                                                                    "Filter_Row");
  row_element->t = t;
  ui::Element* row = &row_element->element;
  row->inspect_name = "Filter";
  row->opacity = t;
  // Clipping is set only while the row is shorter than full height.
  if (t < 1) row->flags.set(ui::Element_Flag::Clip_Children);
  row->control.get_height = row_height;
  row->control.layout = row_layout;
  // With no project the row is still made, so its height and fade keep working, but it has no
  // controls.
  if (!project) return row;

  std::vector<ui::Select*> selects;
  const Task_Filter stored = selected_task_filter(state);
  // Changes are collected in a copy and applied once below, only if it differs from the stored
  // filter.
  Task_Filter f = stored;
  ui::Panel* filters = group_panel(row, "filters");
  for (const Filter_Field& field : filter_fields) {
    const std::vector<std::string> values = filter_values(state, field.key, f.*field.value);
    std::vector<std::string> labels{std::string(field.any)};
    for (size_t i = 1; i < values.size(); ++i)
      labels.push_back(field.key == "hardness" ? status_name(values[i]) : values[i]);
    std::string chosen;
    if (filter_select(&filters->element, selects, field.key, field.label, labels, values, f.*field.value,
                      &(state.filter_row.*field.index), &chosen))
      f.*field.value = chosen;
  }
  std::vector<std::string> state_values, state_labels;
  for (const Filter_State_Row& r : filter_state_rows) {
    state_values.emplace_back(r.value);
    state_labels.emplace_back(r.label);
  }
  std::string chosen;
  if (filter_select(&filters->element, selects, "state", "State filter", state_labels, state_values, f.state,
                    &state.filter_row.state, &chosen))
    f.state = chosen;
  // The Clear button is offered only while some filter is set, and it resets all four fields
  // together.
  if (task_filter_any(f)) {
    const int64_t w = ui::text_measure(ctx, ui::Text_Style::Caption, "Clear", false).w + 24;
    ui::Box* clear = small_button(&filters->element, "clear", {w, control_height}, clear_button_paint, nullptr, "Clear");
    if (ui::event_take(ctx, clear->element.id, ui::Frame_Event_Kind::Activated)) f = Task_Filter{};
  }
  if (!(f == stored)) task_filter_set(state, f);

  ui::Panel* sort = group_panel(row, "sort");
  // The grouping select appears only on the board.
  if (state.view_mode == View_Mode::Board) {
    const std::vector<std::string> values{"status", "readiness"};
    const std::vector<std::string> labels{"Group by status", "Group by readiness"};
    const std::string current = state.board.group == Board_Group::Readiness ? "readiness" : "status";
    if (filter_select(&sort->element, selects, "group", "Group", labels, values, current, &state.filter_row.group,
                      &chosen)) {
      const Board_Group g = chosen == "readiness" ? Board_Group::Readiness : Board_Group::Status;
      if (g != state.board.group) board_group_set(state, g);
    }
  }
  const Saved_Sort saved = saved_task_sort(state, *project);
  std::vector<std::string> sort_values, sort_labels;
  for (int64_t i = 0; i < task_sort_count; ++i) {
    sort_values.emplace_back(task_sort_word(Task_Sort(i)));
    sort_labels.emplace_back(task_sort_label(Task_Sort(i)));
  }
  if (filter_select(&sort->element, selects, "sort", "Sort", sort_labels, sort_values, task_sort_word(saved.sort),
                    &state.filter_row.sort, &chosen))
    if (std::optional<Task_Sort> s = task_sort_from_word(chosen)) task_sort_set(state, *s, saved.descending);
  // Board order has no direction, so the arrow is hidden for it.
  if (saved.sort != Task_Sort::Board_Order) {
    ui::Box* direction = small_button(&sort->element, "direction", {control_height, control_height}, direction_paint,
                                      saved.descending ? &state : nullptr, saved.descending ? "Descending" : "Ascending");
    direction->inspect_props.selected = saved.descending;
    direction->inspect_props.has_selected = true;
    if (ui::event_take(ctx, direction->element.id, ui::Frame_Event_Kind::Activated))
      task_sort_set(state, saved.sort, !saved.descending);
  }
  // Runs after every select is made, so a press can move to any of them.
  choice_switch(ctx, state, selects);
  return row;
}

}  // namespace varnel
