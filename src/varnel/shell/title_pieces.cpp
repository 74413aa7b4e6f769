/*
 * Builds and lays out the window's title strip. The strip holds the left crumbs (product name,
 * project, optional goal), a centre piece, the view-mode buttons with their sliding pill, and
 * right-hand items. window_title_make creates the strip, whose layout is title_bar_layout;
 * builders add children, set title->left and title->buttons, and register items that may be hidden
 * for room with title_give_way_add before layout runs. Mode buttons carry the App_State as user
 * data and a per-mode paint procedure, and the paint code reads the mode back from that procedure.
 * Crumb builders record hit rectangles in state.title_holes from the last committed bounds.
 */
#include "varnel/shell/title_pieces.h"

#include <algorithm>
#include <cmath>

#include "ui/context.h"
#include "ui/motion.h"
#include "ui/tooltip.h"
#include "ui/widget.h"
#include "varnel/app/app.h"
#include "varnel/app/project_memory.h"
#include "varnel/shell/keyboard.h"
#include "varnel/views/board/board_card.h"
#include "varnel/views/common/paint_helpers.h"
#include "varnel/views/common/task_row.h"
#include "varnel/views/common/theme_apply.h"
#include "varnel/views/common/view.h"
#include "varnel/views/list/pick.h"
#include "varnel/views/list/status_header.h"
#include "varnel/views/palettes/picker.h"

namespace varnel {

using namespace palette;
using renderer::Face;
using ui::Spacing_Size;

namespace {

// Drawn by the home crumb, and exposed as its text when the title shows the product name only.
constexpr std::string_view product_name = "Varnel";

int64_t viewport_width(const ui::Context* ctx) { return ctx->viewport.r - ctx->viewport.l; }

// A child at x with width w, vertically centred at its own height.
void arrange_centred(ui::Element* c, ui::Rect strip, int64_t x, int64_t w) {
  // The height is capped to the strip. A 28-tall child in a strip spanning 0..40 sits at 6..34.
  int64_t h = std::min(ui::child_height(c), strip.b - strip.t);
  int64_t top = strip.t + (strip.b - strip.t - h) / 2;
  ui::element_arrange(c, {x, x + w, top, top + h});
}

// Bounds from the last committed pass, or an empty rect for an element that has no state yet.
ui::Rect committed_of(const ui::Element* e) { return e->state ? e->state->committed_bounds : ui::Rect{}; }

// ---- mode buttons

struct Mode_Info {
  std::string_view label, key;
  Shortcut_Id shortcut;
  bool always_label;
};
// Indexed by View_Mode's value, so the order must match the enum: List, Board, Home, Plan,
// Timeline. Overview and Timeline have no shortcut and always show their label.
constexpr Mode_Info mode_infos[] = {
    {"List", "list", Shortcut_Id::View_List, false},
    {"Kanban", "board", Shortcut_Id::View_Board, false},
    {"Overview", "home", Shortcut_Id::None, true},
    {"Plan", "plan", Shortcut_Id::View_Plan, false},
    {"Timeline", "timeline", Shortcut_Id::None, true},
};
const Mode_Info& mode_info(View_Mode mode) { return mode_infos[size_t(mode)]; }

template <View_Mode mode>
void mode_paint(ui::Box* box, const ui::Painter& painter, ui::Context*) {
  view_mode_button_paint(&box->element, painter, mode);
}
// Same order as mode_infos. Each entry is a distinct function, which is how button_mode tells the
// modes apart.
constexpr ui::Box_Paint mode_paints[] = {mode_paint<View_Mode::List>, mode_paint<View_Mode::Board>,
                                         mode_paint<View_Mode::Home>, mode_paint<View_Mode::Plan>,
                                         mode_paint<View_Mode::Timeline>};

// The mode a mode button shows, read back from its paint procedure.
bool button_mode(ui::Element* e, View_Mode* mode) {
  // Only boxes carry a paint procedure; any other element is not a mode button.
  if (e->struct_name != "Box") return false;
  ui::Box_Paint p = reinterpret_cast<ui::Box*>(e)->paint_proc;
  for (size_t i = 0; i < std::size(mode_paints); ++i)
    if (p == mode_paints[i]) {
      *mode = View_Mode(i);
      return true;
    }
  return false;
}

bool button_active(ui::Element* e) {
  View_Mode mode;
  if (!button_mode(e, &mode)) return false;
  // user holds the App_State pointer that view_mode_button_make set.
  const auto* state = static_cast<const App_State*>(reinterpret_cast<ui::Box*>(e)->user);
  return state && state->view_mode == mode;
}

bool label_shown(const ui::Context* ctx, View_Mode mode) {
  // A label shows when always_label is set or the viewport is at least mode_label_min_viewport
  // wide; otherwise an icon is drawn.
  return mode_info(mode).always_label || viewport_width(ctx) >= mode_label_min_viewport;
}

ui::Text_Font caption_bold(const ui::Context* ctx) {
  ui::Text_Font f = ctx->theme.text_fonts[ui::Text_Style::Caption];
  f.face = ui::bold_face(f.face, true);
  return f;
}

// Draws a 12-wide house from x, with the roof peak 5.5 above cy and the walls reaching 5 below it.
void house_paint(const ui::Painter& painter, int64_t x, int64_t cy, ui::Color color) {
  float l = float(x), c = float(cy);
  renderer::Vec2 roof[] = {{l, c - 0.5f}, {l + 6, c - 5.5f}, {l + 12, c - 0.5f}};
  renderer::Vec2 walls[] = {{l + 2, c - 2}, {l + 2, c + 5}, {l + 10, c + 5}, {l + 10, c - 2}};
  ui::paint_polyline(painter, roof, 1.5f, color, false);
  ui::paint_polyline(painter, walls, 1.5f, color, false);
}

}  // namespace

// ---- the strip

Window_Title* window_title_make(ui::Element* parent, std::string_view key, int64_t height, int64_t inset) {
  // The strip fills horizontally. Its height is the stored height field, and its layout is
  // title_bar_layout.
  Window_Title* title = ui::element_make_in_scope<Window_Title>(parent->ctx, parent, key, {ui::Element_Flag::H_Fill},
                                                                "Window_Title");
  title->height = height;
  title->inset = inset;
  title->element.control.get_height = [](ui::Element* e) { return reinterpret_cast<Window_Title*>(e)->height; };
  title->element.control.layout = title_bar_layout;
  return title;
}

void title_give_way_add(Window_Title* title, ui::Element* item) {
  // Null items and items beyond title_give_way_max are not registered, so they never give way.
  if (item && title->give_way_count < title_give_way_max) title->give_way[title->give_way_count++] = item;
}

namespace {

bool shown(const ui::Element* e) { return !e->flags.has(ui::Element_Flag::Hidden); }

bool any_child_shown(const ui::Element* e) {
  for (const ui::Element* c = e->children.head; c; c = c->node.next)
    if (shown(c)) return true;
  return false;
}

// An item that gave way has no place at all, its buttons neither: nothing
// paints or hits it, and the title holes taken from it stay empty.
void unplace(ui::Element* e) {
  // Clears bounds and clip recursively, so every descendant loses its place too.
  e->bounds = e->clip = {};
  for (ui::Element* c = e->children.head; c; c = c->node.next) unplace(c);
}

void title_bar_arrange(ui::Element* e) {
  Window_Title* title = reinterpret_cast<Window_Title*>(e);
  const ui::Theme& theme = e->ctx->theme;
  const int64_t sm = theme.gap[Spacing_Size::SM], md = theme.gap[Spacing_Size::MD];
  ui::Rect b = e->bounds;
  ui::Element* buttons = title->buttons ? &title->buttons->element : nullptr;
  ui::Element* first = e->children.head;
  // The first child counts as the centre piece unless it is the crumbs or the button group.
  ui::Element* centre = first && first != title->left && first != buttons ? first : nullptr;
  auto right_item = [&](const ui::Element* c) { return c != first && c != buttons && c != title->left; };
  // A layout run again in the same pass starts with every item in.
  for (int i = 0; i < title->give_way_count; ++i) title->give_way[i]->flags.clear(ui::Element_Flag::Hidden);
  if (centre) centre->flags.clear(ui::Element_Flag::Hidden);

  // c is the right limit and moves leftward as items are placed. After the buttons, the gap
  // shrinks from MD to SM.
  int64_t c = b.r;
  int64_t spacing = md;
  if (buttons) {
    int64_t w = ui::child_width(buttons);
    ui::element_arrange(buttons, {b.r - w, b.r, b.t, b.b});
    c = b.r - w;
    spacing = sm;
  }
  c -= spacing;
  // left_end is where the crumbs end plus an MD gap; with no crumbs it is just the inset.
  int64_t left_end = b.l + title->inset;
  if (title->left) {
    int64_t w = ui::child_width(title->left);
    arrange_centred(title->left, b, b.l + title->inset, w);
    left_end = b.l + title->inset + w + md;
  }

  // Whether what is shown fits between the crumbs and the right limit; when
  // it does not, items give way in the strip's order until it does.
  auto fits = [&] {
    int64_t x = c;
    bool any = false;
    for (ui::Element* child = e->children.tail; child && child != first; child = child->node.prev)
      if (right_item(child) && shown(child)) {
        // Walking from the tail leftward, each shown right item takes its width plus an SM gap.
        x -= ui::child_width(child) + sm;
        any = true;
      }
    // A visible centre must also fit in what remains, with an MD gap on its right. With c=900,
    // items of 100 and 80, SM=8 and MD=12, x is 704, and a 200-wide centre needs left_end at most
    // 492.
    if (centre && any_child_shown(centre)) return x - md - ui::child_width(centre) >= left_end;
    // Without a centre, the trailing SM gap of the leftmost item is given back.
    return (any ? x + sm : x) >= left_end;
  };
  // Items hide one at a time in registration order, with the fit rechecked after each, so the
  // first registered gives way first.
  for (int i = 0; i < title->give_way_count && !fits(); ++i)
    title->give_way[i]->flags.set(ui::Element_Flag::Hidden);
  // A centre whose children have all given way is hidden as well.
  if (centre && !any_child_shown(centre)) centre->flags.set(ui::Element_Flag::Hidden);

  // Right items are placed from the tail, right to left, each ending at c.
  for (ui::Element* child = e->children.tail; child && child != first; child = child->node.prev) {
    if (!right_item(child)) continue;
    if (!shown(child)) {
      unplace(child);
      continue;
    }
    int64_t w = ui::child_width(child);
    arrange_centred(child, b, c - w, w);
    c -= w + sm;
  }
  if (!centre) return;
  if (!shown(centre)) {
    unplace(centre);
    return;
  }
  // Children of the centre that gave way get no place.
  for (ui::Element* k = centre->children.head; k; k = k->node.next)
    if (!shown(k)) unplace(k);
  c -= md;
  // The centre's width is clipped to the room between left_end and c, and never goes below 0.
  int64_t w = std::min(ui::child_width(centre), std::max<int64_t>(0, c - left_end));
  int64_t x = b.l + (b.r - b.l - w) / 2;
  // The centre is centred on the whole strip, then clamped to stay right of the crumbs and left of
  // the right items; when both cannot hold, left_end wins. In a 0..1000 strip a 300-wide centre
  // starts at 350, but with c=600 it moves to 300.
  x = std::clamp(x, left_end, std::max(left_end, c - w));
  arrange_centred(centre, b, x, w);
}

}  // namespace

void title_bar_layout(ui::Element* e) {
  title_bar_arrange(e);
  // The window layer learns where the controls are from the pass after the
  // one that placed them; when they moved (a resize, an item giving way),
  // that pass must come even in a window that has gone quiet, or clicks on
  // them would drag the window.
  for (const ui::Element* c = e->children.head; c; c = c->node.next)
    if (c->state && c->state->committed_bounds != c->bounds) e->ctx->frame_requested = true;
}

// ---- crumbs

ui::Box* title_crumb_make(ui::Element* parent, std::string_view key, std::string_view name, std::string_view text) {
  ui::Context* ctx = parent->ctx;
  // The width is the bold text plus SM padding on each side, and the height is fixed at 28.
  int64_t w = text_font_width(ctx, sans_bold_md, text) + 2 * ctx->theme.padding[Spacing_Size::SM];
  ui::Box* box = ui::box_make(parent, key, {w, 28}, {ui::Element_Flag::Tab_Stop}, title_crumb_paint,
                              frame_text_record(ctx, text, key));
  box_activatable(box, name);
  return box;
}

void title_crumb_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx) {
  ui::Element* e = &box->element;
  ui::Rect b = e->bounds;
  pill_tint_paint(e, painter);
  std::string_view text = *static_cast<std::string_view*>(box->user);
  ui::paint_text(painter, ctx, sans_bold_md, text, b.l + ctx->theme.padding[Spacing_Size::SM], (b.t + b.b) / 2, ink());
}

void title_home_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx) {
  ui::Element* e = &box->element;
  ui::Rect b = e->bounds;
  int64_t h = b.b - b.t;
  // The fill blends from card toward control by the greater of hover and press.
  float t = std::clamp(std::max(ui::hover_level(e), ui::press_level(e)), 0.0f, 1.0f);
  shadowed_fill_paint(painter, b, h / 2, ui::color_mix(card(), control(), t), 6);
  pill_focus_ring_paint(e, painter);
  int64_t x = b.l + ctx->theme.padding[Spacing_Size::MD];
  int64_t cy = (b.t + b.b) / 2;
  // Only an interactive home crumb at a wide viewport draws the house. The 22 matches the extra
  // width title_crumbs_make gives it.
  bool interactive = e->flags.has(ui::Element_Flag::Tab_Stop);
  if (interactive && viewport_width(ctx) >= mode_label_min_viewport) {
    house_paint(painter, x, cy, ink());
    x += 22;
  }
  ui::paint_text(painter, ctx, sans_bold_md, product_name, x, cy, ink());
}

void crumb_chevron_paint(ui::Box* box, const ui::Painter& painter, ui::Context*) {
  ui::Rect b = box->element.bounds;
  float cx = float(b.l + b.r) / 2, cy = float(b.t + b.b) / 2;
  renderer::Vec2 points[] = {{cx - 2, cy - 4}, {cx + 2, cy}, {cx - 2, cy + 4}};
  ui::paint_polyline(painter, points, 1.5f, ink_soft(), false);
}

ui::Element* title_crumbs_make(Window_Title* title, ui::Element* centre, App_State& state, bool product_only) {
  ui::Context* ctx = title->element.ctx;
  const ui::Theme& theme = ctx->theme;
  ui::Panel* panel = ui::panel_make(&title->element, "title-left", true, Spacing_Size::None, Spacing_Size::None);
  // Setting title->left lets the layout place the crumbs at the inset and start the free space
  // after them.
  title->left = &panel->element;

  // The product name that leads home.
  bool wide = viewport_width(ctx) >= mode_label_min_viewport;
  // This width mirrors title_home_paint: MD padding on both sides, plus 22 for the house when it
  // is drawn.
  int64_t home_w = text_font_width(ctx, sans_bold_md, product_name) + 2 * theme.padding[Spacing_Size::MD] +
                   (wide && !product_only ? 22 : 0);
  ui::Element_Flags flags;
  if (!product_only) flags.set(ui::Element_Flag::Tab_Stop);
  ui::Box* home = ui::box_make(&panel->element, "title-home", {home_w, 28}, flags, title_home_paint, nullptr);
  // A product-only title is plain text: no tab stop, no hole, and nothing after it.
  if (product_only) {
    home->inspect_props.role = "text";
    home->inspect_props.name = product_name;
    home->inspect_props.value = product_name;
    home->inspect_props.has_value = true;
    return &panel->element;
  }
  box_activatable(home, "Home view");
  home->inspect_props.selected = state.view_mode == View_Mode::Home;
  home->inspect_props.has_selected = true;
  // Taken from committed bounds, so the hole lags the layout by one pass.
  state.title_holes[1] = committed_of(&home->element);
  if (ui::event_take(ctx, home->element.id, ui::Frame_Event_Kind::Activated)) view_mode_set(state, View_Mode::Home);

  const Project* project = selected_project_get(state);
  // No project crumb is added without a selected project, or in the Home and Timeline views.
  if (!project || state.view_mode == View_Mode::Home || state.view_mode == View_Mode::Timeline) return &panel->element;

  int64_t pad_sm = theme.padding[Spacing_Size::SM];
  // The room is about half the viewport, less half the centre, the home crumb with its inset and
  // gap, the crumb's padding and the 12-wide chevron.
  int64_t room = viewport_width(ctx) / 2 - ui::child_width(centre) / 2 -
                 (title->inset + home_w + theme.gap[Spacing_Size::MD]) - 2 * pad_sm - 12;
  int64_t goal_id = project_goal_index(state, state.selected_project);
  const Task* goal = nullptr;
  // A goal id of 0 means none. Otherwise the crumb needs a goal task with that id that is not
  // closed.
  if (goal_id != 0)
    for (const Task& task : project->tasks)
      if (task.is_goal && task.fields.id == goal_id && !status_closed(task.fields.status)) {
        goal = &task;
        break;
      }
  int64_t name_w = text_font_width(ctx, sans_bold_md, project->name);
  // Without a goal, the project name gets all of the room, at least 30.
  int64_t project_room = std::max<int64_t>(room, 30);
  int64_t goal_room = 0;
  std::string_view goal_title;
  if (goal) {
    goal_title = task_display_title(*goal);
    int64_t r2 = room - 2 * pad_sm - 12;
    // With a goal, the project keeps what the goal title leaves, but at least its own width up to
    // 48; the goal gets what the project leaves, at least 30. With r2=200, a 120-wide name and a
    // 150-wide goal, the project gets 50 and the goal 150.
    project_room = std::max(r2 - text_font_width(ctx, sans_bold_md, goal_title), std::min<int64_t>(name_w, 48));
    goal_room = std::max<int64_t>(r2 - std::min(name_w, project_room), 30);
  }

  ui::box_make(&panel->element, "chevron", {12, 28}, {}, crumb_chevron_paint, nullptr);
  std::string_view shown = ui::fit_text_end(ctx, sans_bold_md, project->name, std::max<int64_t>(project_room, 30));
  ui::Box* crumb = title_crumb_make(&panel->element, "title-project", goal ? "Leave goal" : "Change project", shown);
  // A tooltip with the full name is added only when the name was cut.
  if (shown != project->name) ui::tooltip_overlay(&crumb->element, ui::context_frame_text(ctx, {project->name}));
  state.title_holes[2] = committed_of(&crumb->element);
  // The project crumb leaves the goal when one is shown, and otherwise opens the project picker,
  // matching the name it was given.
  if (ui::event_take(ctx, crumb->element.id, ui::Frame_Event_Kind::Activated)) {
    if (goal)
      goal_leave(state);
    else
      project_picker_open(state);
  }
  if (!goal) return &panel->element;

  ui::box_make(&panel->element, "goal-chevron", {12, 28}, {}, crumb_chevron_paint, nullptr);
  std::string_view goal_shown = ui::fit_text_end(ctx, sans_bold_md, goal_title, goal_room);
  ui::Box* goal_crumb = title_crumb_make(&panel->element, "title-goal", "Show goal", goal_shown);
  if (goal_shown != goal_title) ui::tooltip_overlay(&goal_crumb->element, ui::context_frame_text(ctx, {goal_title}));
  state.title_holes[12] = committed_of(&goal_crumb->element);
  // The goal crumb opens the goal's card by its path.
  if (ui::event_take(ctx, goal_crumb->element.id, ui::Frame_Event_Kind::Activated)) board_card_open(state, goal->path);
  return &panel->element;
}

// ---- mode buttons

std::string_view view_mode_label(View_Mode mode) { return mode_info(mode).label; }

ui::Box* view_mode_button_make(ui::Element* parent, App_State& state, View_Mode mode) {
  ui::Context* ctx = parent->ctx;
  const Mode_Info& info = mode_info(mode);
  bool shown = label_shown(ctx, mode);
  // Icon-only buttons are 30 wide; labelled ones fit the bold caption text plus LG padding on each
  // side.
  int64_t w = 30;
  if (shown) w = text_font_width(ctx, caption_bold(ctx), info.label) + 2 * ctx->theme.padding[Spacing_Size::LG];
  std::string_view key = ui::context_frame_text(ctx, {"mode-", info.key});
  // Passing &state as user lets button_active compare against the current view mode at paint time.
  ui::Box* box = ui::box_make(parent, key, {w, 24}, {ui::Element_Flag::Tab_Stop}, mode_paints[size_t(mode)], &state);
  std::string_view name = ui::context_frame_text(ctx, {info.label, " view"});
  box_activatable(box, name);
  // Icon-only buttons name themselves in a tooltip, with the shortcut text appended.
  if (!shown) ui::tooltip_overlay(&box->element, ui::context_frame_text(ctx, {name, " ", shortcut_text(info.shortcut)}));
  if (ui::event_take(ctx, box->element.id, ui::Frame_Event_Kind::Activated)) view_mode_set(state, mode);
  box->inspect_props.selected = state.view_mode == mode;
  box->inspect_props.has_selected = true;
  return box;
}

// Returns how much of the button the animated pill covers, from 0 to 1, using the pill's eased
// edges in motion_tracks. Without a parent or those tracks, it is 1 for the active button and 0
// otherwise. For a button at 100..160 under a pill at 130..190, it returns 30/60 = 0.5.
float mode_pill_cover(ui::Element* button) {
  ui::Element* panel = button->parent;
  ui::Context* ctx = button->ctx;
  if (!panel) return button_active(button) ? 1 : 0;
  auto left = ctx->motion_tracks.find(ui::id_derive(panel->id, "pill-left"));
  auto right = ctx->motion_tracks.find(ui::id_derive(panel->id, "pill-right"));
  if (left == ctx->motion_tracks.end() || right == ctx->motion_tracks.end()) return button_active(button) ? 1 : 0;
  float pl = float(panel->bounds.l) + left->second.value, pr = float(panel->bounds.l) + right->second.value;
  float bl = float(button->bounds.l), br = float(button->bounds.r);
  // The max with 1 keeps a zero-width button from dividing by zero.
  float u = (std::min(pr, br) - std::max(pl, bl)) / std::max(1.0f, br - bl);
  return std::clamp(u, 0.0f, 1.0f);
}

void view_mode_button_paint(ui::Element* e, const ui::Painter& painter, View_Mode mode) {
  ui::Context* ctx = e->ctx;
  ui::Rect b = e->bounds;
  int64_t h = b.b - b.t;
  bool active = button_active(e);
  float p = ui::press_level(e);
  // An inactive button shows press as a fill whose alpha follows the press level; the active one
  // relies on the pill.
  if (!active && p > 0) ui::paint_fill(painter, b, color_alpha(control(), uint32_t(p * 255.0f)), h / 2);
  if (focused_from_keyboard(e)) {
    ui::Rect in = ui::rect_inset(b, 2);
    // A button too small to inset keeps the full rect for its ring.
    if (ui::rect_empty(in)) in = b;
    // The ring is card-coloured over the ink pill and ink-coloured elsewhere.
    ui::paint_outline(painter, in, 1, active ? card() : ink(), h / 2 - 2);
  }
  // The content goes from soft ink to ink with hover, then toward card as the pill covers it, so
  // text changes colour as the pill slides under it.
  ui::Color content = ui::color_mix(ui::color_mix(ink_soft(), ink(), ui::hover_level(e)), card(), mode_pill_cover(e));
  if (label_shown(ctx, mode)) {
    std::string_view label = view_mode_label(mode);
    int64_t w = ui::text_measure(ctx, ui::Text_Style::Caption, label, active).w;
    ui::paint_styled_text(painter, ctx, ui::Text_Style::Caption, label, b.l + (b.r - b.l - w) / 2, (b.t + b.b) / 2,
                          content, active);
  } else {
    view_mode_icon_paint(painter, mode, b, content);
  }
}

void view_mode_icon_paint(const ui::Painter& painter, View_Mode mode, ui::Rect rect, ui::Color color) {
  // A fully transparent colour draws nothing.
  if (alpha_of(color) == 0) return;
  float cx = float(rect.l + rect.r) / 2, cy = float(rect.t + rect.b) / 2;
  // Fills use the integer centre and lines use the float centre.
  int64_t ix = (rect.l + rect.r) / 2, iy = (rect.t + rect.b) / 2;
  switch (mode) {
    case View_Mode::List:
      for (float dy : {-4.5f, 0.0f, 4.5f}) {
        ui::paint_line(painter, {cx - 6, cy + dy}, {cx - 4.5f, cy + dy}, 1.5f, color);
        ui::paint_line(painter, {cx - 2, cy + dy}, {cx + 6.5f, cy + dy}, 1.5f, color);
      }
      break;
    case View_Mode::Board:
      ui::paint_fill(painter, {ix - 7, ix - 3, iy - 6, iy + 6}, color, 1);
      ui::paint_fill(painter, {ix - 2, ix + 2, iy - 6, iy + 1}, color, 1);
      ui::paint_fill(painter, {ix + 3, ix + 7, iy - 6, iy + 4}, color, 1);
      break;
    case View_Mode::Plan: {
      renderer::Vec2 upper[] = {{cx - 5, cy}, {cx, cy}, {cx + 5, cy - 4.5f}};
      renderer::Vec2 lower[] = {{cx, cy}, {cx + 5, cy + 4.5f}};
      ui::paint_polyline(painter, upper, 1.5f, color, false);
      ui::paint_polyline(painter, lower, 1.5f, color, false);
      auto node = [&](float x, float y) {
        int64_t l = int64_t(std::lround(x - 2.5f)), t = int64_t(std::lround(y - 2.5f));
        ui::paint_fill(painter, {l, l + 5, t, t + 5}, color, 2);
      };
      node(cx - 5, cy);
      node(cx + 5, cy - 4.5f);
      node(cx + 5, cy + 4.5f);
      break;
    }
    // Home and Timeline draw no icon; their labels always show instead.
    case View_Mode::Home:
    case View_Mode::Timeline: break;
  }
}

// Both pill edges ease over 0.16 toward the active button's left and right, relative to the panel,
// so the pill slides when the mode changes. mode_pill_cover reads these same tracks.
void mode_pill_paint(ui::Element* panel, const ui::Painter& painter) {
  ui::Element* active = nullptr;
  for (ui::Element* c = panel->children.head; c; c = c->node.next)
    if (button_active(c)) {
      active = c;
      break;
    }
  // With no active button, no pill is drawn.
  if (!active) return;
  ui::Context* ctx = panel->ctx;
  float left = ui::motion_value(ctx, ui::id_derive(panel->id, "pill-left"), float(active->bounds.l - panel->bounds.l),
                                0.16f, ui::Motion_Curve::Ease_In_Out);
  float right = ui::motion_value(ctx, ui::id_derive(panel->id, "pill-right"), float(active->bounds.r - panel->bounds.l),
                                 0.16f, ui::Motion_Curve::Ease_In_Out);
  int64_t h = active->bounds.b - active->bounds.t;
  ui::Rect pill{panel->bounds.l + int64_t(std::lround(left)), panel->bounds.l + int64_t(std::lround(right)),
                active->bounds.t, active->bounds.b};
  ui::paint_fill(painter, pill, ink(), h / 2);
}

// ---- the home view's line

std::string summary_line(const App_State& state) {
  // Counts every project, the tasks not closed, and those of them with a non-empty running field,
  // giving for example "2 projects · 1 running · 5 open". The singular is used only for exactly 1.
  int64_t projects = int64_t(state.snapshot.projects.size()), running = 0, open = 0;
  for (const Project& project : state.snapshot.projects)
    for (const Task& task : project.tasks) {
      if (status_closed(task.fields.status)) continue;
      ++open;
      if (!task.fields.running.empty()) ++running;
    }
  return std::to_string(projects) + (projects == 1 ? " project" : " projects") + " \u00b7 " +
         std::to_string(running) + " running \u00b7 " + std::to_string(open) + " open";
}

std::string_view status_line_fit(ui::Context* ctx, const App_State& state, int64_t width) {
  Status_Line line = status_line_text(state);
  std::string shortcut = shortcut_text(Shortcut_Id::Open_Project);
  // The room is the width less the shortcut text, an MD gap and LG padding on each side, matching
  // command_center_paint's layout.
  int64_t room = width - ui::text_measure(ctx, ui::Text_Style::Caption, shortcut, false).w -
                 ctx->theme.gap[Spacing_Size::MD] - 2 * ctx->theme.padding[Spacing_Size::LG];
  std::string_view text = ui::context_frame_text(ctx, {line.text});
  // A line naming a project is cut at its end in bold.
  if (line.project_name) return ui::fit_text_end(ctx, sans_bold_md, text, room);
  // An over-wide plain line first drops its last middle-dot part, unless a status message is
  // showing, and is then cut to fit.
  if (text_font_width(ctx, sans_xs, text) > room && state.status_message.empty()) {
    size_t cut = text.rfind(middle_dot);
    if (cut != std::string_view::npos) text = text.substr(0, cut);
  }
  return ui::fit_text_end(ctx, sans_xs, text, room);
}

void command_center_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx) {
  const auto* state = static_cast<const App_State*>(box->user);
  ui::Element* e = &box->element;
  ui::Rect b = e->bounds;
  pill_tint_paint(e, painter);
  // Painting is clipped to the box, and the outer clip is restored at the end.
  ui::Painter inside = painter_clipped(painter, b);
  int64_t pad = ctx->theme.padding[Spacing_Size::LG];
  std::string_view shortcut = ui::context_frame_text(ctx, {shortcut_text(Shortcut_Id::Open_Project)});
  int64_t cy = (b.t + b.b) / 2;
  int64_t sw = ui::paint_styled_text(inside, ctx, ui::Text_Style::Caption, shortcut, b.l + pad, cy, ink_soft(), false);
  // Without state, only the shortcut is drawn.
  if (!state) return;
  bool project = status_line_text(*state).project_name;
  std::string_view text = status_line_fit(ctx, *state, b.r - b.l);
  ui::Text_Font font = project ? sans_bold_md : sans_xs;
  int64_t from = b.l + pad + sw + ctx->theme.gap[Spacing_Size::MD], to = b.r - pad;
  // The text is centred in the space between the shortcut and the right padding.
  int64_t x = from + (to - from - text_font_width(ctx, font, text)) / 2;
  ui::paint_text(inside, ctx, font, text, x, cy, ink());
  ui::paint_clip(painter, painter.clip);
}

}  // namespace varnel
