/*
 * Builds the window's top strip and the Home and Timeline toolbar, and paints their icon buttons.
 * title_strip_make clears the previous frame's title holes, then builds the centred group (the
 * command centre and, when there is content, the List, Board and Plan switch), the crumbs, the
 * icon buttons, an optional update button, settings and the window buttons. Each interactive box
 * stores its committed bounds in state.title_holes and takes its own Activated event while it is
 * built. A new frame is requested when the holes differ from the ones handed over. The painters
 * draw the icons as polylines and path fills centred on each box.
 */
#include "varnel/shell/title_strip.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "renderer/command.h"
#include "ui/motion.h"
#include "ui/panel.h"
#include "ui/theme.h"
#include "ui/tooltip.h"
#include "ui/widget.h"
#include "varnel/app/app.h"
#include "varnel/app/settings.h"
#include "varnel/shell/commands.h"
#include "varnel/shell/filter_row.h"
#include "varnel/shell/keyboard.h"
#include "varnel/shell/whats_new.h"
#include "varnel/views/common/paint_helpers.h"
#include "varnel/views/common/theme_apply.h"
#include "varnel/views/common/view.h"
#include "varnel/views/list/filter.h"
#include "varnel/views/list/pick.h"
#include "varnel/views/list/preview.h"
#include "varnel/views/list/status_header.h"
#include "varnel/views/palettes/picker.h"
#include "varnel/views/palettes/search_state.h"

namespace varnel {

using namespace palette;

namespace {

// Side of each square icon button, in pixels; also the height of the command centre and the totals
// box.
constexpr int64_t icon_size = 28;
// One full turn in radians; the pick icon's tumble runs from 0 to this value.
constexpr float tumble_turn = 6.2831855f;
constexpr float tumble_seconds = 0.28f;

// ---- Shared drawing ----

float hover_t(const ui::Element* e) { return std::max(ui::hover_level(e), ui::press_level(e)); }

// Midpoint of the bounds as floats, so odd spans keep their half pixel: l=10, r=37 gives x=23.5.
renderer::Vec2 centre(const ui::Element* e) {
  return {float(e->bounds.l + e->bounds.r) / 2, float(e->bounds.t + e->bounds.b) / 2};
}

// Radius is half the height, so the ends are fully round; the shadow size is 6.
void pill(const ui::Painter& painter, const ui::Element* e, ui::Color color) {
  shadowed_fill_paint(painter, e->bounds, (e->bounds.b - e->bounds.t) / 2, color, 6);
}

void focus_ring(const ui::Painter& painter, const ui::Element* e) {
  if (!focused_from_keyboard(e)) return;
  // The ring sits 3 px outside the bounds and its radius grows by the same 3 px, so it stays
  // concentric with the pill.
  const ui::Rect r{e->bounds.l - 3, e->bounds.r + 3, e->bounds.t - 3, e->bounds.b + 3};
  ui::paint_outline(painter, r, 2, ink(), (e->bounds.b - e->bounds.t) / 2 + 3);
}

void stroke(const ui::Painter& painter, std::span<const renderer::Vec2> points, float width, ui::Color color,
            bool closed = false) {
  ui::paint_polyline(painter, points, width, color, closed);
}

// Returns `count` points spaced evenly from angle 0 (right of the centre); 24 points are 15
// degrees apart. The last point does not repeat the first, so callers pass closed=true to stroke a
// full ring.
std::vector<renderer::Vec2> circle_points(renderer::Vec2 c, float radius, int count) {
  std::vector<renderer::Vec2> points;
  for (int k = 0; k < count; ++k) {
    const double a = double(k) * 2 * std::numbers::pi / count;
    points.push_back({c.x + radius * float(std::cos(a)), c.y + radius * float(std::sin(a))});
  }
  return points;
}

void path_fill(const ui::Painter& painter, std::span<const renderer::Vec2> points, ui::Color color) {
  // Nothing is drawn for a colour with zero alpha or without a frame. `points` must not be empty,
  // because points[0] seeds the bounds.
  if ((color >> 24) < 1 || !painter.frame) return;
  float minx = points[0].x, maxx = minx, miny = points[0].y, maxy = miny;
  for (const renderer::Vec2& v : points) {
    minx = std::min(minx, v.x), maxx = std::max(maxx, v.x);
    miny = std::min(miny, v.y), maxy = std::max(maxy, v.y);
  }
  // The clip is the points' bounding box, widened by 1 px on the left and top and 2 px on the
  // right and bottom, to cover the truncation to integers.
  ui::paint_clip(painter, {int64_t(minx) - 1, int64_t(maxx) + 2, int64_t(miny) - 1, int64_t(maxy) + 2});
  renderer::Command c;
  c.kind = renderer::Command_Kind::Path_Fill;
  c.closed = true;
  c.primary_color = color;
  // The points are copied into the frame's point store first; the command refers to them only by
  // offset and count.
  c.points_offset = renderer::prepared_append_points(painter.frame, points);
  c.points_count = uint32_t(points.size());
  renderer::prepared_append(painter.frame, c);
}

// ---- Controls ----

// A box of the strip: a tab stop pressed with the left button, activated by
// a click, Space or Enter, with the hand cursor; inspected as a button.
ui::Box* strip_button(ui::Element* parent, std::string_view key, ui::Size size, ui::Box_Paint paint, void* user,
                      std::string_view name, bool enabled) {
  // An enabled box is a tab stop; a disabled one gets the Disabled flag and 40% opacity.
  ui::Element_Flags flags;
  flags.set(enabled ? ui::Element_Flag::Tab_Stop : ui::Element_Flag::Disabled);
  ui::Box* box = ui::box_make(parent, key, size, flags, paint, user);
  box_activatable(box, name, enabled);
  if (!enabled) box->element.opacity = 0.4f;
  return box;
}

// An empty rect when the element is null or has no state yet, as on the first frame it exists.
ui::Rect committed(const ui::Element* e) { return e && e->state ? e->state->committed_bounds : ui::Rect{}; }

void hole(App_State& state, Title_Hole slot, const ui::Element* e) { state.title_holes[int(slot)] = committed(e); }

std::string_view frame_text(ui::Context* ctx, const std::string& text) { return ui::context_frame_text(ctx, {text}); }

// Home and Timeline count as overview views; the filter, group and pick buttons are disabled in
// them.
bool view_is_overview(const App_State& state) {
  return state.view_mode == View_Mode::Home || state.view_mode == View_Mode::Timeline;
}

bool filter_active(const App_State& state) {
  // The filter counts as active when any of its four fields is non-empty.
  const Task_Filter f = selected_task_filter(state);
  return !f.area.empty() || !f.tag.empty() || !f.hardness.empty() || !f.state.empty();
}

ui::Box* command_center_make(ui::Element* center, App_State& state) {
  ui::Context* ctx = center->ctx;
  // The width depends only on the viewport width; see command_center_width.
  const int64_t w = command_center_width(ctx->viewport.r - ctx->viewport.l);
  ui::Box* box = strip_button(center, "command-center", {w, icon_size}, command_center_paint, &state, "Go to project", true);
  box->element.input.mouse_down = [](ui::Element* e, ui::Mouse_Button b) {
    // A right press goes to the item menu handler; any other button is handled as a left press.
    return b == ui::Mouse_Button::Right ? item_menu_press(e, b) : ui::receiver_press_left(e, b);
  };
  const Status_Line line = status_line_text(state);
  box->inspect_props.value = ui::context_frame_text(ctx, {line.text});
  box->inspect_props.has_value = true;
  // The full status line is the inspected value. The tooltip appears only when the fitted text
  // differs from it, that is, when the line had to be shortened for this width.
  if (status_line_fit(ctx, state, w) != box->inspect_props.value)
    ui::tooltip_overlay(&box->element, box->inspect_props.value);
  hole(state, Title_Hole::Command_Center, &box->element);
  // A context-menu request opens the project's item menu at the event's point and asks for a
  // rebuild.
  if (ui::Frame_Event* ev = ui::event_take_event(ctx, box->element.id, ui::Frame_Event_Kind::Context_Menu_Requested)) {
    state.item_menu = {true, Item_Menu_Kind::Project, state.selected_project, ev->point, false};
    state.rebuild = true;
  }
  if (ui::event_take(ctx, box->element.id, ui::Frame_Event_Kind::Activated)) project_picker_open(state);
  return box;
}

// Joins a label and the shortcut's text with a space, for example "Filter" followed by the
// Filter_Row shortcut.
std::string tooltip_with(std::string_view format_head, Shortcut_Id id) {
  return std::string(format_head) + " " + shortcut_text(id);
}

struct Icon_Buttons {
  ui::Box *search, *filter, *group, *pick, *help;
};

Icon_Buttons icon_buttons_make(ui::Element* strip, ui::Context* ctx, App_State& state) {
  const bool overview = view_is_overview(state);
  ui::Box* search = strip_button(strip, "search", {icon_size, icon_size}, search_icon_paint, &state, "Search", true);
  ui::tooltip_overlay(&search->element, frame_text(ctx, tooltip_with("Search tasks", Shortcut_Id::Find)));
  hole(state, Title_Hole::Search, &search->element);
  if (ui::event_take(ctx, search->element.id, ui::Frame_Event_Kind::Activated)) search_open(state);

  ui::Box* filter = strip_button(strip, "filter", {icon_size, icon_size}, filter_icon_paint, &state, "Filter", !overview);
  filter->inspect_props.selected = filter_active(state);
  filter->inspect_props.has_selected = true;
  filter->inspect_props.expanded = state.filter_row.open;
  filter->inspect_props.has_expanded = true;
  ui::tooltip_overlay(&filter->element, frame_text(ctx, tooltip_with("Filter", Shortcut_Id::Filter_Row)));
  hole(state, Title_Hole::Filter, &filter->element);
  // Activations are ignored in overview views, matching the disabled box. Toggling the filter row
  // rebuilds and saves preferences, so the open state persists.
  if (ui::event_take(ctx, filter->element.id, ui::Frame_Event_Kind::Activated) && !view_is_overview(state)) {
    state.filter_row.open = !state.filter_row.open;
    state.rebuild = true;
    preferences_save(state);
  }

  const bool by_readiness = state.view_mode == View_Mode::Board && state.board.group == Board_Group::Readiness;
  // The name describes what a press does: while the board is grouped by readiness it offers "Group
  // by status".
  const std::string_view group_name = by_readiness ? "Group by status" : "Group by readiness";
  ui::Box* group = strip_button(strip, "group", {icon_size, icon_size}, group_icon_paint, &state, group_name, !overview);
  group->inspect_props.selected = by_readiness;
  group->inspect_props.has_selected = true;
  // The shortcut is shown only in Board view; elsewhere the tooltip is the bare name.
  const std::string group_tip = state.view_mode == View_Mode::Board
                                    ? tooltip_with(group_name, Shortcut_Id::Group_Readiness)
                                    : std::string(group_name);
  ui::tooltip_overlay(&group->element, frame_text(ctx, group_tip));
  hole(state, Title_Hole::Group, &group->element);
  if (ui::event_take(ctx, group->element.id, ui::Frame_Event_Kind::Activated) && !view_is_overview(state))
    group_button_press(state);

  ui::Box* pick = strip_button(strip, "pick", {icon_size, icon_size}, pick_icon_paint, &state, "Pick for me",
                               !overview && pick_possible(state));
  const int64_t tumble = ui::element_id_for(&pick->element, "tumble");
  // pick_rolled is a one-shot flag: clearing it here starts the tumble only once, from 0 to one
  // turn over 0.28 s with ease-out.
  if (state.pick_rolled) {
    state.pick_rolled = false;
    ui::motion_start(ctx, tumble, 0, tumble_turn, tumble_seconds, ui::Motion_Curve::Ease_Out);
  }
  // The returned value is discarded; pick_icon_paint reads the track directly from
  // ctx->motion_tracks.
  ui::motion_value(ctx, tumble, tumble_turn, tumble_seconds, ui::Motion_Curve::Ease_Out);
  ui::tooltip_overlay(&pick->element, frame_text(ctx, tooltip_with("Pick for me", Shortcut_Id::Pick_Task)));
  hole(state, Title_Hole::Pick, &pick->element);
  if (ui::event_take(ctx, pick->element.id, ui::Frame_Event_Kind::Activated)) pick_for_me(ctx, state);

  ui::Box* help = strip_button(strip, "help", {icon_size, icon_size}, help_icon_paint, &state, "Keyboard shortcuts", true);
  ui::tooltip_overlay(&help->element, frame_text(ctx, tooltip_with("Keyboard shortcuts", Shortcut_Id::Shortcut_Sheet)));
  hole(state, Title_Hole::Help, &help->element);
  // Opening the sheet sets rebuild so the next build shows it.
  if (ui::event_take(ctx, help->element.id, ui::Frame_Event_Kind::Activated)) {
    shortcut_sheet_open(state);
    state.rebuild = true;
  }
  return {search, filter, group, pick, help};
}

ui::Box* settings_button_make(ui::Element* strip, App_State& state) {
  ui::Box* settings = strip_button(strip, "settings", {icon_size, icon_size}, settings_icon_paint, &state, "Settings", true);
  hole(state, Title_Hole::Settings, &settings->element);
  if (ui::event_take(strip->ctx, settings->element.id, ui::Frame_Event_Kind::Activated)) {
    settings_page_open(state);
    state.rebuild = true;
  }
  return settings;
}

}  // namespace

// The viewport width minus 610, clamped to 80..248. An 800-px window gives 190; 1000 px gives 248;
// 600 px gives 80.
int64_t command_center_width(int64_t viewport_width) { return std::clamp<int64_t>(viewport_width - 610, 80, 248); }

// With readiness grouping outside Board, a press only switches to Board and keeps the grouping.
// Otherwise it toggles the grouping and switches to Board only when moving to readiness. From List
// grouped by status, a press groups by readiness and opens Board; on Board grouped by readiness,
// it groups by status and stays on Board.
void group_button_press(App_State& state) {
  const bool board = state.view_mode == View_Mode::Board;
  if (state.board.group == Board_Group::Readiness && !board) {
    view_mode_set(state, View_Mode::Board);
    return;
  }
  const bool to_readiness = state.board.group == Board_Group::Status;
  board_group_toggle(state);
  if (to_readiness) view_mode_set(state, View_Mode::Board);
}

Window_Title* title_strip_make(ui::Element* shell, App_State& state, int64_t height, bool content) {
  ui::Context* ctx = shell->ctx;
  // The previous frame's holes are kept for the comparison at the end. All holes are then cleared,
  // so a button not built this frame leaves its slot empty.
  ui::Rect handed[title_hole_count];
  std::copy(std::begin(state.title_holes), std::end(state.title_holes), handed);
  for (ui::Rect& r : state.title_holes) r = {};
  // A height of zero or less falls back to title_height_default; the crumbs' inset is the MD gap
  // plus the SM gap.
  Window_Title* title =
      window_title_make(shell, "window-title", height > 0 ? height : title_height_default,
                        ctx->theme.gap[ui::Spacing_Size::MD] + ctx->theme.gap[ui::Spacing_Size::SM]);
  ui::Element* strip = &title->element;

  // The centred group is made first so it is the strip's first child, as the layout requires.
  ui::Panel* center = ui::panel_make(strip, "title-center", true, ui::Spacing_Size::None, ui::Spacing_Size::None);
  center->element.control.paint = title_center_paint;
  ui::Box* command_center = command_center_make(&center->element, state);
  ui::Panel* modes = nullptr;
  if (content) {
    modes = ui::panel_make(&center->element, "mode-switch", true, ui::Spacing_Size::None, ui::Spacing_Size::XS);
    modes->element.control.paint = mode_pill_paint;
    // Parallel arrays: each mode's button stores its bounds in the hole at the same index.
    const View_Mode shown[] = {View_Mode::List, View_Mode::Board, View_Mode::Plan};
    const Title_Hole slots[] = {Title_Hole::List, Title_Hole::Board, Title_Hole::Plan};
    for (int i = 0; i < 3; ++i) hole(state, slots[i], &view_mode_button_make(&modes->element, state, shown[i])->element);
  }

  // Without content, the crumbs show only the product name.
  title_crumbs_make(title, &center->element, state, !content);
  Icon_Buttons icons{};
  // Without content the icon buttons are never made, so their entries in the give-way order are
  // null.
  if (content) icons = icon_buttons_make(strip, ctx, state);
  ui::Box* update = update_button_make(strip, state);
  if (update) hole(state, Title_Hole::Update, &update->element);
  ui::Box* settings = settings_button_make(strip, state);
  // The window buttons are made last, with the strip's own height.
  title->buttons = ui::window_buttons_make(strip, "window-buttons", title->height);

  // A window too narrow for the whole strip at its zoom keeps the crumbs and
  // drops items in this order, each still reachable from the menu bar (the
  // update from the settings page): the command centre first (the project
  // crumb opens the same picker), the view switch only after the buttons
  // used least, and search and settings last.
  ui::Element* const order[] = {&command_center->element,
                                update ? &update->element : nullptr,
                                icons.pick ? &icons.pick->element : nullptr,
                                icons.group ? &icons.group->element : nullptr,
                                icons.help ? &icons.help->element : nullptr,
                                modes ? &modes->element : nullptr,
                                icons.filter ? &icons.filter->element : nullptr,
                                icons.search ? &icons.search->element : nullptr,
                                &settings->element};
  // Nine entries, which fits under title_give_way_max of 10.
  for (ui::Element* item : order) title_give_way_add(title, item);
  // The window layer takes the holes at the start of the next frame: when
  // they changed, that frame must come even if nothing else does.
  if (!std::equal(std::begin(handed), std::end(handed), std::begin(state.title_holes))) ctx->frame_requested = true;
  return title;
}

// ---- Home and Timeline toolbar ----

namespace {

// Two XS paddings plus 32 px: with a 4-px XS padding the bar is 40 px tall.
int64_t toolbar_height(ui::Element* e) { return 2 * e->ctx->theme.padding[ui::Spacing_Size::XS] + 32; }

void toolbar_layout(ui::Element* e) { toolbar_row_arrange(e, false); }

}  // namespace

// The bar fills the width and always holds the Home and Timeline switch; the totals caption is
// added only in Home.
ui::Element* home_toolbar_make(ui::Element* shell, App_State& state) {
  ui::Element_Flags flags;
  flags.set(ui::Element_Flag::H_Fill);
  ui::Element* bar = ui::element_make_in_scope(shell->ctx, shell, "timeline-toolbar", flags);
  bar->inspect_name = "Home and Timeline";
  bar->control.get_height = toolbar_height;
  bar->control.layout = toolbar_layout;
  ui::Context* ctx = shell->ctx;
  ui::Panel* modes = ui::panel_make(bar, "home-switch", true, ui::Spacing_Size::None, ui::Spacing_Size::XS);
  modes->element.control.paint = home_switch_paint;
  view_mode_button_make(&modes->element, state, View_Mode::Home);
  view_mode_button_make(&modes->element, state, View_Mode::Timeline);
  if (state.view_mode != View_Mode::Home) return bar;
  // The string_view lives in the element arena and its characters in frame text, so both outlive
  // this call; it becomes the totals box's user, read by home_totals_paint.
  auto* text = static_cast<std::string_view*>(
      ui::element_arena_alloc(ctx, sizeof(std::string_view), alignof(std::string_view), "home-totals"));
  *text = ui::context_frame_text(ctx, {summary_line(state)});
  // The box width is the caption's measured width plus LG padding on each side; the painter starts
  // the text after the left padding.
  const int64_t w = ui::text_measure(ctx, ui::Text_Style::Caption, *text, false).w +
                    2 * ctx->theme.padding[ui::Spacing_Size::LG];
  ui::Box* totals = ui::box_make(bar, "home-totals", {w, icon_size}, {}, home_totals_paint, text);
  totals->inspect_props.role = "text";
  totals->inspect_props.name = "Totals";
  totals->inspect_props.value = *text;
  totals->inspect_props.has_value = true;
  return bar;
}

// ---- Painters ----

void title_center_paint(ui::Element* e, const ui::Painter& painter) {
  // The centred group is drawn as one card-coloured pill behind its children.
  pill(painter, e, card());
  // The rule parts the command centre from the view switch while both show.
  const ui::Element* first = e->children.head;
  // The rule needs at least two children and a rule colour with non-zero alpha. It is skipped when
  // either of the first two children is hidden, or when the group is 12 px tall or less, since it
  // is inset 6 px at top and bottom.
  if (!first || !first->node.next || (rule() >> 24) < 1) return;
  if (first->flags.has(ui::Element_Flag::Hidden) || first->node.next->flags.has(ui::Element_Flag::Hidden)) return;
  const int64_t x = first->bounds.r;
  if (e->bounds.b - 6 - (e->bounds.t + 6) <= 0) return;
  // A 1-px line at the first child's right edge.
  ui::paint_fill(painter, {x, x + 1, e->bounds.t + 6, e->bounds.b - 6}, rule(), 0);
}

void search_icon_paint(ui::Box* box, const ui::Painter& painter, ui::Context*) {
  const ui::Color color = control_surface_paint(&box->element, painter);
  const renderer::Vec2 m = centre(&box->element);
  // The lens centre is shifted 1.5 px up and left to leave room for the handle.
  const renderer::Vec2 c{m.x - 1.5f, m.y - 1.5f};
  const std::vector<renderer::Vec2> ring = circle_points(c, 4.75f, 24);
  stroke(painter, ring, 1.5f, color, true);
  // 3.358757 is 4.75 divided by the square root of 2, so the handle starts on the ring and runs 4
  // px further at 45 degrees.
  const renderer::Vec2 handle[] = {{c.x + 3.358757f, c.y + 3.358757f}, {c.x + 7.358757f, c.y + 7.358757f}};
  stroke(painter, handle, 1.75f, color);
}

void filter_icon_paint(ui::Box* box, const ui::Painter& painter, ui::Context*) {
  const ui::Element* e = &box->element;
  const auto& state = *static_cast<const App_State*>(box->user);
  // An open filter row draws as fully hovered (t = 1).
  const float t = state.filter_row.open ? 1.0f : hover_t(e);
  ui::Color color;
  // An active filter inverts the button: an ink pill with card-coloured lines. Otherwise the fill
  // follows hover, with a shade on top while the row is open.
  if (filter_active(state)) {
    pill(painter, e, ink());
    color = card();
  } else {
    pill(painter, e, ui::color_mix(card(), wash(), t));
    if (state.filter_row.open) ui::paint_fill(painter, e->bounds, shade(), (e->bounds.b - e->bounds.t) / 2);
    color = ui::color_mix(ink2(), ink(), t);
  }
  focus_ring(painter, e);
  const renderer::Vec2 c = centre(e);
  const float rows[][2] = {{-4, 6}, {0, 3.75f}, {4, 1.5f}};
  for (const auto& row : rows) {
    const renderer::Vec2 line[] = {{c.x - row[1], c.y + row[0]}, {c.x + row[1], c.y + row[0]}};
    stroke(painter, line, 1.5f, color);
  }
}

void group_icon_paint(ui::Box* box, const ui::Painter& painter, ui::Context*) {
  const ui::Element* e = &box->element;
  const auto& state = *static_cast<const App_State*>(box->user);
  // The same condition as by_readiness in icon_buttons_make: the button shows as pressed only on
  // Board grouped by readiness.
  const bool active = state.view_mode == View_Mode::Board && state.board.group == Board_Group::Readiness;
  ui::Color color;
  if (active) {
    pill(painter, e, ink());
    color = card();
  } else {
    const float t = hover_t(e);
    pill(painter, e, ui::color_mix(card(), wash(), t));
    color = ui::color_mix(ink2(), ink(), t);
  }
  focus_ring(painter, e);
  if ((color >> 24) < 1) return;
  const int64_t cx = (e->bounds.l + e->bounds.r) / 2, bottom = (e->bounds.t + e->bounds.b) / 2 + 6;
  // Each bar is {x offset, height}: 4-px bars start at cx-7, cx-2 and cx+3 with heights 12, 8 and
  // 5, bottoms aligned 6 px below the centre.
  const int64_t bars[][2] = {{-7, 12}, {-2, 8}, {3, 5}};
  for (const auto& bar : bars)
    ui::paint_fill(painter, {cx + bar[0], cx + bar[0] + 4, bottom - bar[1], bottom}, color, 1);
}

void pick_icon_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx) {
  ui::Element* e = &box->element;
  const ui::Color color = control_surface_paint(e, painter);
  const renderer::Vec2 c = centre(e);
  renderer::Frame* frame = painter.frame;
  float saved_rotation = 0;
  renderer::Vec2 saved_pivot;
  // The frame's rotation and pivot are saved, the pivot is moved to the icon centre, and rotation
  // takes the tumble's value only while it is below a full turn. A finished or missing track
  // leaves rotation at 0. Both are restored after drawing so later painters are unaffected.
  if (frame) {
    saved_rotation = frame->rotation;
    saved_pivot = frame->pivot;
    frame->rotation = 0;
    frame->pivot = c;
    const int64_t tumble = ui::element_id_for(e, "tumble");
    auto it = ctx->motion_tracks.find(tumble);
    if (it != ctx->motion_tracks.end() && it->second.value < tumble_turn) frame->rotation = it->second.value;
  }
  std::vector<renderer::Vec2> outline;
  // A rounded square: four corner centres at ±3.5 px, each with a quarter arc of radius 2.5 made
  // of 5 points in pi/8 steps. Corner 0 (v = -1) runs from -pi/2 to 0, top to right on screen; 20
  // points in all, stroked closed.
  const float corners[4][2] = {{3.5f, -3.5f}, {3.5f, 3.5f}, {-3.5f, 3.5f}, {-3.5f, -3.5f}};
  for (int i = 0; i < 4; ++i) {
    const float v = float(i - 1);
    const renderer::Vec2 k{c.x + corners[i][0], c.y + corners[i][1]};
    for (int s = 0; s <= 4; ++s) {
      const double a = (v + 0.25 * s) * std::numbers::pi / 2;
      outline.push_back({k.x + 2.5f * float(std::cos(a)), k.y + 2.5f * float(std::sin(a))});
    }
  }
  stroke(painter, outline, 1.5f, color, true);
  // Three pips on the diagonal, each filled as a 10-point circle of radius 1.25.
  const renderer::Vec2 pips[] = {{c.x - 3, c.y - 3}, {c.x, c.y}, {c.x + 3, c.y + 3}};
  for (const renderer::Vec2& p : pips) path_fill(painter, circle_points(p, 1.25f, 10), color);
  if (frame) {
    frame->rotation = saved_rotation;
    frame->pivot = saved_pivot;
  }
}

void help_icon_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx) {
  ui::Element* e = &box->element;
  const ui::Color color = control_surface_paint(e, painter);
  const ui::Text_Font font{renderer::Face::Sans_Bold, ui::Spacing_Size::MD};
  // The "?" is centred horizontally using its measured width in the bold MD font.
  const int64_t w =
      renderer::text_size(ctx->renderer, font.face, "?", float(ctx->theme.font_size[font.size])).width;
  ui::paint_text(painter, ctx, font, "?", (e->bounds.l + e->bounds.r - w) / 2, (e->bounds.t + e->bounds.b) / 2, color);
}

void settings_icon_paint(ui::Box* box, const ui::Painter& painter, ui::Context*) {
  ui::Element* e = &box->element;
  const ui::Color color = control_surface_paint(e, painter);
  const renderer::Vec2 c = centre(e);
  std::vector<renderer::Vec2> gear;
  // Each step is {angle offset in radians, radius}: every one of the 8 teeth rises from 4.5 to 6.5
  // px and back across ±0.24 rad, giving 32 outline points. The hub is a 16-point ring of radius
  // 2.
  const double steps[][2] = {{-0.24, 4.5}, {-0.13, 6.5}, {0.13, 6.5}, {0.24, 4.5}};
  for (int k = 0; k < 8; ++k) {
    const double a = k * 2 * std::numbers::pi / 8;
    for (const auto& s : steps)
      gear.push_back({c.x + float(s[1] * std::cos(a + s[0])), c.y + float(s[1] * std::sin(a + s[0]))});
  }
  stroke(painter, gear, 1.5f, color, true);
  stroke(painter, circle_points(c, 2, 16), 1.5f, color, true);
}

void home_switch_paint(ui::Element* e, const ui::Painter& painter) {
  // A card pill behind the switch, then the sliding pill to the active button.
  pill(painter, e, card());
  mode_pill_paint(e, painter);
}

void home_totals_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx) {
  const ui::Element* e = &box->element;
  pill(painter, e, card());
  // The user is the arena string_view set by home_toolbar_make.
  const std::string_view text = *static_cast<std::string_view*>(box->user);
  ui::paint_styled_text(painter, ctx, ui::Text_Style::Caption, text, e->bounds.l + ctx->theme.padding[ui::Spacing_Size::LG],
                        (e->bounds.t + e->bounds.b) / 2, ink(), false);
}

}  // namespace varnel
