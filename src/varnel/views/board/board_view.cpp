/*
 * Builds the board's elements on each pass and applies, in the same pass, what their input asked
 * for. build_board lays out a horizontal scroll view of columns, each either a folded strip or a
 * Column_Frame with a header and a vertical list of cards; cards far from the viewport are
 * replaced by Row_Gap elements sized from height sums kept in the column's view memory. Cards and
 * headers emit Value_Changed codes, which card_events and column_focus_event read back into a
 * Board_Build. Once every column exists, the keyboard move is applied, then drag_finish resolves
 * the drop against the drop columns filled during the build, then any focus step. board_pan_route
 * filters raw input before dispatch, turning middle-button or Space-and-left drags into scrolling.
 */
#include "varnel/views/board/board_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>
#include <numbers>
#include <optional>
#include <string>

#include "renderer/renderer.h"
#include "ui/box.h"
#include "ui/label.h"
#include "ui/paint.h"
#include "ui/panel.h"
#include "ui/scroll.h"
#include "ui/widget.h"
#include "varnel/app/app.h"
#include "varnel/app/project_memory.h"
#include "varnel/store/archive.h"
#include "varnel/store/dates.h"
#include "varnel/store/task_names.h"
#include "varnel/views/board/board.h"
#include "varnel/views/board/board_card.h"
#include "varnel/views/board/moves.h"
#include "varnel/views/board/moves_ghost.h"
#include "varnel/views/common/paint_helpers.h"
#include "varnel/views/common/panes.h"
#include "varnel/views/common/task_row.h"
#include "varnel/views/common/theme_apply.h"
#include "varnel/views/home/home_view.h"
#include "varnel/views/list/filter.h"
#include "varnel/views/list/pick.h"
#include "varnel/views/list/row_facts.h"
#include "varnel/views/list/selection.h"
#include "varnel/views/palettes/archive_dialog.h"

namespace varnel {

namespace {

// Duration of the fold motion in seconds.
constexpr float fold_seconds = 0.18f;
constexpr int64_t header_height = 38;
// Height of the "Nothing here" box in an empty column.
constexpr int64_t empty_height = 30;
// Margin kept around a focused element when it is scrolled into view.
constexpr int64_t focus_margin = 8;

// ---- painting ----

struct Column_Look {
  // Made in the frame arena by look_make and reached through a box's user pointer; its views point
  // at frame text or fixed labels.
  std::string_view label, count;
  Status_Tone tone = Status_Tone::Other;
  bool running = false;
  bool highlighted = false;
  bool readiness = false;
};


uint32_t level_alpha(const ui::Element* e) {
  // The stronger of hover and press, scaled from 0..1 to an alpha of 0..255.
  return uint32_t(std::max(ui::hover_level(e), ui::press_level(e)) * 255.0f);
}

void column_body_paint(const ui::Painter& p, ui::Rect b, const Column_Look& look) {
  // The radius is capped at half the width: a 40 px strip and a full column both get 20.
  const int64_t radius = std::min((b.r - b.l) / 2, int64_t(20));
  ui::paint_fill(p, b, palette::well(), radius);
  ui::paint_outline(p, b, 1, palette::well_edge(), radius);
  // A readiness column is tinted with its tone unless it is running, in which case the glow
  // replaces the tint.
  if (look.readiness && !look.running) ui::paint_fill(p, b, color_alpha(palette_tone(app_palette, look.tone), 0x38), radius);
  // The glow is centred horizontally, 12% of the way down the body.
  if (look.running)
    glow_paint(p, b, radius, {float(b.l + b.r) / 2, float(b.t) + 0.12f * float(b.b - b.t)}, 0.85f * float(b.r - b.l),
               1.4f);
  if (look.highlighted) ui::paint_outline(p, b, 2, palette::ink(), radius);
}

constexpr ui::Text_Font label_font{renderer::Face::Sans_Bold, ui::Spacing_Size::SM};
constexpr ui::Text_Font count_font{renderer::Face::Mono, ui::Spacing_Size::XS};

int64_t text_width(ui::Context* ctx, ui::Text_Font font, std::string_view text) {
  // Measured at the theme's font size for the font's spacing size.
  return renderer::text_size(ctx->renderer, font.face, text, float(ctx->theme.font_size[font.size])).width;
}

void header_paint(ui::Box* box, const ui::Painter& p, ui::Context* ctx) {
  const ui::Element* e = &box->element;
  const Column_Look& look = *static_cast<const Column_Look*>(box->user);
  const ui::Rect b = e->bounds;
  // The hover band is inset 4 px at the sides and spans 8 to 36 px down the 38 px header.
  const ui::Rect band{b.l + 4, b.r - 4, b.t + 8, b.t + 36};
  if (uint32_t a = level_alpha(e)) ui::paint_fill(p, band, color_alpha(palette::wash(), a), 14);
  if (ui::element_shows_focus_ring(e)) ui::paint_outline(p, band, 2, palette::ink(), 14);
  status_mark_paint(p, b.l + 10, b.t + 22, look.tone);
  const int64_t count_w = text_width(ctx, count_font, look.count);
  // The label's room runs from x = l + 28 to 8 px before the count. Example: a 216 px header with
  // a 20 px count gives (216 - 10 - 20 - 8) - 28 = 150 px, and fit_text_end shortens longer labels
  // at their end.
  const int64_t label_room = (b.r - 10 - count_w - 8) - (b.l + 28);
  ui::paint_text(p, ctx, label_font, ui::fit_text_end(ctx, label_font, look.label, label_room), b.l + 28, b.t + 22,
                 palette::ink());
  ui::paint_text(p, ctx, count_font, look.count, b.r - 10 - count_w, b.t + 22, palette::ink2());
}

void strip_paint(ui::Box* box, const ui::Painter& p, ui::Context* ctx) {
  const ui::Element* e = &box->element;
  const Column_Look& look = *static_cast<const Column_Look*>(box->user);
  const ui::Rect b = e->bounds;
  // The body is painted without the drag highlight; the strip then draws one outline for either
  // highlight or focus.
  column_body_paint(p, b, {look.label, look.count, look.tone, look.running, false, look.readiness});
  const int64_t radius = std::min((b.r - b.l) / 2, int64_t(20));
  if (uint32_t a = level_alpha(e)) ui::paint_fill(p, b, color_alpha(palette::wash(), a), radius);
  if (look.highlighted || ui::element_shows_focus_ring(e)) ui::paint_outline(p, b, 2, palette::ink(), radius);
  const int64_t cx = (b.l + b.r) / 2;
  status_mark_paint(p, cx - 4, b.t + 22, look.tone);
  ui::paint_text(p, ctx, count_font, look.count, cx - text_width(ctx, count_font, look.count) / 2, b.t + 42,
                 palette::ink2());
  // The label reads downwards, turned about the point 62 px below the top.
  renderer::Frame* f = p.frame;
  if (!f) return;
  // The frame's rotation and pivot are saved and put back after the label, so nothing painted
  // later is turned.
  const float rotation = f->rotation;
  const renderer::Vec2 pivot = f->pivot;
  f->rotation = std::numbers::pi_v<float> / 2;
  f->pivot = {float(cx), float(b.t + 62)};
  ui::Painter turned = p;
  turned.clip = {cx - 4000, cx + 4000, b.t - 4000, b.t + 4000};  // the label's own room is the strip's height
  // Example: a strip 600 px tall leaves 600 - 62 - 12 = 526 px for the label.
  const int64_t room = b.b - b.t - 62 - 12;
  ui::paint_text(turned, ctx, label_font, ui::fit_text_end(ctx, label_font, look.label, room), cx, b.t + 62,
                 palette::ink());
  f->rotation = rotation;
  f->pivot = pivot;
}

void empty_paint(ui::Box* box, const ui::Painter& p, ui::Context* ctx) {
  const ui::Rect b = box->element.bounds;
  ui::paint_styled_text(p, ctx, ui::Text_Style::Caption, "Nothing here", b.l + 6, (b.t + b.b) / 2, palette::ink2(),
                        false);
}

void marker_paint(ui::Box* box, const ui::Painter& p, ui::Context*) {
  const ui::Rect b = box->element.bounds;
  // The radius is at most half the shorter side and at most 18.
  const int64_t radius = std::min(std::min(b.r - b.l, b.b - b.t) / 2, int64_t(18));
  ui::paint_fill(p, b, color_alpha(palette::ink(), 15), radius);
}

// ---- the open column's frame: narrows while folding, its content keeps the full width ----

struct Column_Frame {
  // Must stay the first member: the callbacks below cast the element pointer back to the frame.
  ui::Element element;
  // The width reported to layout, which narrows with the fold.
  int64_t width;
  // The width the content is laid out at, whatever the fold.
  int64_t full;
  const Column_Look* look;
};

// A height of 0 leaves the height to V_Fill.
int64_t column_frame_width(ui::Element* e) { return reinterpret_cast<Column_Frame*>(e)->width; }
int64_t column_frame_height(ui::Element*) { return 0; }

void column_frame_layout(ui::Element* e) {
  const auto* f = reinterpret_cast<Column_Frame*>(e);
  const ui::Rect b = e->bounds;
  // Children keep the full width while the frame narrows, and Clip_Children cuts them off, so a
  // folding column slides shut without reflowing.
  for (ui::Element* c = e->children.head; c; c = c->node.next) ui::element_arrange(c, {b.l, b.l + f->full, b.t, b.b});
}

void column_frame_paint(ui::Element* e, const ui::Painter& p) {
  column_body_paint(p, e->bounds, *reinterpret_cast<Column_Frame*>(e)->look);
}

void column_post(ui::Element* e, const ui::Painter& p) {
  scroll_backdrop_paint(reinterpret_cast<ui::Scroll_View*>(e), p, Scroll_Backdrop::Column);
}

void hot_column_post(ui::Element* e, const ui::Painter& p) {
  scroll_backdrop_paint(reinterpret_cast<ui::Scroll_View*>(e), p, Scroll_Backdrop::Hot_Column);
}

// ---- receivers ----

void emit_value(ui::Element* e, int64_t number, ui::Point point = {}) {
  ui::Frame_Event ev;
  ev.id = e->id;
  ev.kind = ui::Frame_Event_Kind::Value_Changed;
  // The number carries the board code; the point matters only for drag events.
  ev.number = double(number);
  ev.point = point;
  ui::context_emit(e->ctx, ev);
}

void card_clicked(ui::Element* e) {
  // A drag that ends over its own card is no click.
  if (e->ctx->press_dragged) return;
  ui::receiver_click_activate(e);
}

bool board_card_drag_move(ui::Element* e, int64_t x, int64_t y) {
  ui::Context* ctx = e->ctx;
  // Only the card holding a left press that has turned into a drag emits, once per pointer move;
  // false leaves the move to other handling.
  if (!ctx->press_dragged || ctx->active_id != e->id || ctx->press_button != ui::Mouse_Button::Left) return false;
  emit_value(e, board_drag_moved, {x, y});
  return true;
}

bool board_card_drop(ui::Element* e, ui::Mouse_Button button) {
  // Only a left release that ends a drag drops, at the pointer's current position.
  if (button != ui::Mouse_Button::Left || !e->ctx->press_dragged) return false;
  emit_value(e, board_drag_dropped, e->ctx->mouse);
  return true;
}

// The card's own keys: Space and Enter open it.
bool card_own_key(ui::Element* e, ui::Key key) { return ui::receiver_key_activate(e, key); }

bool board_card_key(ui::Element* e, ui::Key key) {
  // With Shift the arrows ask for a move instead of a focus step. K and J step only without
  // modifiers, E opens the card as Enter does, and every other key goes to the card's own
  // handling.
  const ui::Modifiers mods = e->ctx->current_modifiers;
  const bool shift = mods.has(ui::Modifier::Shift);
  int64_t code = 0;
  switch (key) {
    case ui::Key::Up: code = shift ? board_move_up : board_focus_up; break;
    case ui::Key::Down: code = shift ? board_move_down : board_focus_down; break;
    case ui::Key::Left: code = shift ? board_move_left : board_focus_left; break;
    case ui::Key::Right: code = shift ? board_move_right : board_focus_right; break;
    case ui::Key::K: code = mods.empty() ? board_focus_up : 0; break;
    case ui::Key::J: code = mods.empty() ? board_focus_down : 0; break;
    case ui::Key::Home: code = board_focus_first; break;
    case ui::Key::End: code = board_focus_last; break;
    case ui::Key::E:
      if (mods.empty()) return card_own_key(e, ui::Key::Enter);
      break;
    default: break;
  }
  if (code == 0) return card_own_key(e, key);
  emit_value(e, code);
  return true;
}

bool board_column_key(ui::Element* e, ui::Key key) {
  // The archive button's keys. Down and End are swallowed because nothing follows the button in
  // its column, J is swallowed only without modifiers, and Space and Enter click it.
  const bool plain = e->ctx->current_modifiers.empty();
  switch (key) {
    case ui::Key::Space:
    case ui::Key::Enter: ui::receiver_click_activate(e); return true;
    case ui::Key::Left: emit_value(e, board_focus_left); return true;
    case ui::Key::Right: emit_value(e, board_focus_right); return true;
    case ui::Key::Up: emit_value(e, board_focus_up); return true;
    case ui::Key::K:
      if (!plain) return false;
      emit_value(e, board_focus_up);
      return true;
    case ui::Key::Home: emit_value(e, board_focus_first); return true;
    case ui::Key::Down:
    case ui::Key::End: return true;
    case ui::Key::J: return plain;
    default: return false;
  }
}

// ---- the build ----

std::string_view column_label(ui::Context* ctx, const Board_Column& column) {
  if (column.readiness_column) return readiness_info[size_t(column.readiness)].label;
  if (column.status.empty()) return "No status";
  // The status name is copied into frame text, so the returned view lasts the frame.
  return ui::context_frame_text(ctx, {status_name(column.status)});
}

Status_Tone column_tone(const Board_Column& column) {
  return column.readiness_column ? readiness_info[size_t(column.readiness)].tone : status_rank(column.status);
}

ui::Rect committed(ui::Context* ctx, int64_t id) {
  auto at = ctx->states.find(id);
  // An element never laid out gives an empty rect, which focus_take treats as not yet placed.
  return at == ctx->states.end() ? ui::Rect{} : at->second->committed_bounds;
}

struct Pending_Move {
  // A keyboard move asked for by a card, applied after every column is built; a task of -1 means
  // none.
  int64_t task = -1;
  int64_t column = 0;
  int64_t index = 0;
  Board_Place from;  // the card's place before the move
};

// Collects what the cards and headers ask for during one build, so that it can be applied once all
// columns exist.
struct Board_Build {
  ui::Context* ctx;
  App_State& app;
  const Project& project;
  const std::vector<Board_Column>& columns;
  Task_Sort sort;
  // The "done" column while it has tasks to archive, else -1; its archive button is the row just
  // past its last card.
  int64_t archive_column = -1;
  int64_t archive_count = 0;
  // The last focus step asked for in the pass.
  std::optional<Board_Place> focus_to;
  Pending_Move keyboard_move;
  bool drop_requested = false;
  std::vector<Board_Drop_Column> drop_columns;
  ui::Scroll_View* board_view = nullptr;
  int64_t now_ns = 0;
  Selection_Members members = {};  // taken once per build, again after a click
};

// The drop columns' lists of cards keep their room from build to build: a
// column of 10,000 cards lists as many places in every pass, and a fresh
// list that long each time costs more in new pages than in writing it.
struct Drop_Scratch {
  std::vector<Board_Drop_Column>& columns;
  // Swapped in before build_board resizes the list and swapped back when the build ends, so the
  // thread-local vector keeps each column's card-list room; drop_column_reset clears those lists
  // without freeing them.
  explicit Drop_Scratch(std::vector<Board_Drop_Column>& c) : columns(c) { swap(); }
  ~Drop_Scratch() { swap(); }
  Drop_Scratch(const Drop_Scratch&) = delete;
  Drop_Scratch& operator=(const Drop_Scratch&) = delete;
  void swap() {
    static thread_local std::vector<Board_Drop_Column> kept;
    std::swap(columns, kept);
  }
};

void drop_column_reset(Board_Drop_Column& d, ui::Rect r, bool collapsed, int64_t task_count) {
  d.left = r.l;
  d.right = r.r;
  d.collapsed = collapsed;
  d.task_count = task_count;
  d.cards.clear();
}

void focus_take(Board_Build& b, ui::Element* e, ui::Scroll_View* cards) {
  Board& board = b.app.board;
  // Whether the ring shows is the input's business: entering the board by
  // a click focuses a card without one, a key shows it.
  b.ctx->focused_id = e->id;
  const ui::Rect r = committed(b.ctx, e->id);
  if (ui::rect_empty(r)) {
    // Not laid out yet (a card that has just moved to another column): the
    // next pass scrolls it into view.
    b.app.rebuild = true;
    return;
  }
  // Only a placed element clears the pending focus, so an unplaced one is tried again on the next
  // pass.
  board.focus_pending = false;
  // The column's cards scroll vertically and the board horizontally, each keeping focus_margin
  // around the element.
  if (cards) ui::scroll_into_view(cards, r, focus_margin, b.ctx);
  if (b.board_view) ui::scroll_into_view(b.board_view, r, focus_margin, b.ctx);
}

bool focus_here(const Board& board, int64_t column, int64_t row) {
  // Row -1 names a column's header or strip, and a row equal to the card count names the archive
  // button.
  return board.focus_pending && board.focus_column == column && board.focus_row == row;
}

// Headers and folded strips answer Space and Enter only; the arrow keys
// step between cards, never onto a header.
void header_receivers(ui::Box* box) {
  ui::Element& e = box->element;
  e.flags.set(ui::Element_Flag::Tab_Stop);
  e.input.mouse_down = ui::receiver_press_left;
  e.input.clicked = ui::receiver_click_activate;
  e.input.key_down = ui::receiver_key_activate;
  e.control.get_cursor = ui::receiver_cursor_hand;
}

void column_focus_event(Board_Build& b, int64_t id, int64_t column, int64_t row) {
  // Each queued step starts from the same place, so the last one wins.
  while (ui::Frame_Event* ev = ui::event_take_event(b.ctx, id, ui::Frame_Event_Kind::Value_Changed))
    b.focus_to = board_focus_step(b.columns, {column, row}, int64_t(ev->number), b.archive_column);
}

void card_activated(Board_Build& b, int64_t m) {
  App_State& app = b.app;
  const Task& task = b.project.tasks[size_t(m)];
  const bool open = status_is_open(task.fields.status);
  // An open card first goes through the selection; when selection_click returns false the
  // activation ends there.
  if (open) {
    const ui::Modifiers mods = b.ctx->current_modifiers;
    if (!selection_click(app, m, {mods.has(ui::Modifier::Shift), mods.has(ui::Modifier::Control)})) return;
  }
  // A goal card sets the goal scope instead of opening, then selects the task remembered for the
  // project.
  if (task.is_goal) {
    goal_scope_set(app, task.fields.id);
    app.selected_task = -1;
    task_select(app, remembered_task_index(app, b.project));
    return;
  }
  board_card_open(app, task.path);
  // A closed card only opens and is not selected.
  if (!open) return;
  if (!app.selection.empty()) selection_reset(app);
  task_select(app, m);
  // The task's label goes to the clipboard and the status line is cleared.
  ui::context_clipboard_set(b.ctx, task.label);
  set_status(app, "");
}

void card_events(Board_Build& b, ui::Element* card, int64_t column, int64_t row, int64_t m) {
  Board& board = b.app.board;
  for (const ui::Frame_Event& ev : board_card_events(b.ctx, card->id)) {
    const auto code = int64_t(ev.number);
    switch (code) {
      case board_drag_moved:
        // The first move of a drag sets it up: the grab point as an offset within the card, and
        // the card's height, which sizes the drop marker.
        if (!board.drag.active) {
          const ui::Rect r = committed(b.ctx, card->id);
          board.drag = Board_Drag{};
          board.drag.active = true;
          board.drag.path = b.project.tasks[size_t(m)].path;
          board.drag.task = m;
          board.drag.grab = {ev.point.x - r.l, ev.point.y - r.t};
          board.drag.height = r.b - r.t;
          moves_arm(b.app);
        }
        // Later moves only update the pointer; drag_finish turns it into a target.
        board.drag.point = ev.point;
        break;
      case board_drag_dropped:
        board.drag.point = ev.point;
        // The drop is applied in drag_finish, once every column has filled in its drop places.
        b.drop_requested = true;
        break;
      case board_move_up:
      case board_move_down: {
        const std::string_view key = b.columns[size_t(column)].status;
        // Closed columns are ordered by closing time, so Shift+Up and Shift+Down do nothing there.
        // Elsewhere the index is row ± 1 among the other cards; moving up from row 0 gives -1,
        // which board_move clamps to 0.
        const bool closed_column = !b.columns[size_t(column)].readiness_column && (key == "done" || key == "canceled");
        if (!closed_column) b.keyboard_move = {m, column, row + (code == board_move_up ? -1 : 1), {column, row}};
        break;
      }
      case board_move_left:
      case board_move_right: {
        const int64_t step = code == board_move_left ? -1 : 1;
        // A sideways move goes to the end of the nearest unfolded column, empty or not; if that is
        // a readiness column, board_move refuses with a message.
        for (int64_t c = column + step; c >= 0 && c < int64_t(b.columns.size()); c += step)
          if (!b.columns[size_t(c)].collapsed) {
            b.keyboard_move = {m, c, int64_t(b.columns[size_t(c)].tasks.size()), {column, row}};
            break;
          }
        break;
      }
      // Any other code is a focus step.
      default: b.focus_to = board_focus_step(b.columns, {column, row}, code, b.archive_column); break;
    }
  }
  if (ui::event_take(b.ctx, card->id, ui::Frame_Event_Kind::Activated)) {
    card_activated(b, m);
    // The selection may have changed, so the members are taken again for the cards made after this
    // one.
    b.members = selection_members(b.app);
  }
  // The menu's commands act on the selection as it stands, so the click
  // leaves it alone; closed cards have no menu.
  if (ui::Frame_Event* ev = ui::event_take_event(b.ctx, card->id, ui::Frame_Event_Kind::Context_Menu_Requested))
    if (status_is_open(b.project.tasks[size_t(m)].fields.status)) {
      b.app.item_menu = {true, Item_Menu_Kind::Task, m, ev->point, false};
      b.app.rebuild = true;
    }
}

bool card_selected(const Board_Build& b, const Task& task, int64_t m) {
  // A closed card is never drawn selected, and a multi-selection takes precedence over the single
  // selected task.
  if (!status_is_open(task.fields.status)) return false;
  if (!b.app.selection.empty()) return selection_has(b.members, m);
  return b.app.selected_task == m;
}

// ---- the cards near a column's viewport
//
// A column may hold 10,000 cards: it makes those within its viewport and a
// margin and the ones it must keep (see `cards_kept`), and stands in for each
// run of the others with a gap as tall as they are. A drag measures its drop
// place against where every card was laid out in the last pass: each gap
// tells where its cards would have been.

// Where a column's cards were laid out in a pass, by their place in it.
struct Card_Place {
  int64_t task = -1;
  int64_t id = 0;  // the card's element id when it was made; 0 in a gap
  ui::Rect rect;   // in a gap: where the card would have been
};

// The records of a column's cards and their heights summed, kept from pass
// to pass while what they rest on holds: a drag makes a pass per pointer
// move, and taking each card's facts, readiness and height anew in each
// made every frame of it cost as much as the column is long.
struct Column_Cards_Kept {
  bool valid = false;
  uint64_t serial = 0, links_serial = 0;
  bool links_built = false, mentions_read = false;
  // Compared by address, so a reallocated task array invalidates the records.
  const Task* tasks_of = nullptr;  // the project's task array
  size_t task_count = 0;
  const void* renderer = nullptr;
  ui::Spacing_Table<int64_t> font_size;
  // Compared whole with the column's current list in holds.
  std::vector<int64_t> tasks;  // the column's, top to bottom
  std::unique_ptr<bool[]> closed;
  std::vector<Row_Height_Facts> facts;
  // Two buffers of n + 1 prefix sums; heights.sums is pointed at them again whenever they are
  // reassigned.
  std::array<std::vector<int64_t>, 2> sums;  // what `heights` points into
  Row_Height_Sums heights;

  bool holds(ui::Context* ctx, const App_State& app, const Project& project, const Board_Column& column) const {
    // A snapshot of serial 0 never holds. A change of snapshot, connections, task array, renderer,
    // font sizes or the column's task list rebuilds the records.
    return valid && app.snapshot.serial != 0 && serial == app.snapshot.serial &&
           links_serial == app.connections.serial && links_built == app.connections.built &&
           mentions_read == app.connections.mentions_read && tasks_of == project.tasks.data() &&
           task_count == project.tasks.size() && renderer == ctx->renderer &&
           std::equal(std::begin(font_size.values), std::end(font_size.values), std::begin(ctx->theme.font_size.values)) &&
           tasks == column.tasks;
  }
};

// What a column keeps from pass to pass, in its window's view memory.
struct Column_Memory {
  const Task* tasks = nullptr;  // the task array the places index
  size_t task_count = 0;
  // The context frame this column was last built in.
  int64_t frame = 0;
  std::vector<Card_Place> last, next;  // the last pass's places, and this pass's
  Kept_Port port;  // the cards' scroll view's, for the first pass after a switch
  Column_Cards_Kept cards;
};

// Per pass, in the frame arena: the column's cards and their heights summed
// at the widths the layout asked for.
struct Column_Cards {
  // Made in the frame arena and passed to the Row_Gap callbacks through their user pointer.
  ui::Context* ctx = nullptr;
  Kept_Rows kept;  // the cards' facts, tasks and whether each is closed, and their kept line counts
  int64_t count = 0;
  // The spacing between cards; none in a closed column.
  int64_t gap = 0;
  std::vector<Card_Place>* places = nullptr;
  Row_Height_Sums* heights = nullptr;  // the column memory's
};

const int64_t* column_sums(Column_Cards& cards, int64_t width) {
  // Prefix sums at the given width: sums[k] is the summed height of the cards before place k.
  return row_height_sums(cards.ctx, *cards.heights, kept_rows_run(cards.kept, cards.count), width);
}

int64_t card_gap_measure(const ui::Row_Gap* g, int64_t width) {
  Column_Cards& cards = *static_cast<Column_Cards*>(g->user);
  const int64_t* sums = column_sums(cards, width);
  // Example: a gap over places 10 to 14 measures sums[15] - sums[10], plus four gaps between its
  // five cards.
  return sums[g->first + g->count] - sums[g->first] + cards.gap * std::max<int64_t>(g->count - 1, 0);
}

void card_gap_placed(const ui::Row_Gap* g) {
  Column_Cards& cards = *static_cast<Column_Cards*>(g->user);
  const ui::Rect b = g->element.bounds;
  const int64_t* sums = column_sums(cards, b.r - b.l);
  // Records where each card in the gap would lie, so a drag measures drops against cards that were
  // never made.
  for (int64_t k = g->first; k < g->first + g->count; ++k) {
    const int64_t top = b.t + sums[k] - sums[g->first] + cards.gap * (k - g->first);
    (*cards.places)[size_t(k)].rect = {b.l, b.r, top, top + sums[k + 1] - sums[k]};
  }
}

ui::Element* card_make(Board_Build& b, ui::Element* list, int64_t m) {
  const Task& task = b.project.tasks[size_t(m)];
  const Task_Ref ref{b.app.selected_project, m};
  // The readiness facts for the card's ready line.
  const Row_Readiness readiness{task_can_start(b.app.connections, b.app.snapshot, ref),
                                open_unblocks_count(b.app.connections, b.app.snapshot, ref)};
  ui::Element* card = &task_row_make(list, ui::context_frame_text(b.ctx, {"task-", task.path}), b.project, task,
                                     card_selected(b, task, m), b.now_ns, true, 48, readiness, b.app.date_format)
                           ->element;
  card->input.clicked = card_clicked;
  card->input.key_down = board_card_key;
  card->input.mouse_moved = board_card_drag_move;
  card->input.mouse_up = board_card_drop;
  card->control.get_cursor = ui::receiver_cursor_hand;
  moves_track(b.app, card, task.path, false);
  return card;
}

void marker_make(Board_Build& b, ui::Element* list) {
  // At least 1 px tall, even when no height has been measured.
  ui::Box* marker = ui::box_make(list, "drop-marker", {0, std::max<int64_t>(b.app.board.drag.height, 1)},
                                 {ui::Element_Flag::H_Fill}, marker_paint, nullptr);
  (void)marker;
}

Column_Look* look_make(Board_Build& b, const Board_Column& column, int64_t c) {
  ui::Context* ctx = b.ctx;
  void* memory = ui::element_arena_alloc(ctx, sizeof(Column_Look), alignof(Column_Look), "column-look");
  // Placed in the frame arena; its string views point at frame text or fixed labels.
  auto* look = new (memory) Column_Look{};
  look->label = column_label(ctx, column);
  look->tone = column_tone(column);
  look->readiness = column.readiness_column;
  // The column glows if any of its tasks is running.
  for (int64_t m : column.tasks) look->running = look->running || task_running_at(b.project, size_t(m));
  const Board_Drag& drag = b.app.board.drag;
  // Only the column under a drag is highlighted: a folded one in every case, and an open status
  // column under a sort other than Board order when the drop would change the dragged card's
  // status. Columns that show a drop marker get no outline.
  if (drag.active && drag.target_column == c) {
    if (column.collapsed)
      look->highlighted = true;
    else if (!column.readiness_column && column.status != "done" && column.status != "canceled" &&
             b.sort != Task_Sort::Board_Order && size_t(drag.task) < b.project.tasks.size())
      look->highlighted = b.project.tasks[size_t(drag.task)].fields.status != column.status;
  }
  return look;
}

// Cards the move animation still holds in flight do not count in a folded strip yet.
int64_t strip_count(const Board_Build& b, const Board_Column& column) {
  const Moves& moves = b.app.moves;
  int64_t n = 0;
  for (int64_t m : column.tasks) {
    const uint64_t key = move_key(b.project.tasks[size_t(m)].path);
    auto active = moves.active.find(key);
    // A card is flying when the armed move lists its key as changed or its active move is flying.
    const bool flying = (moves.armed && moves.changed.count(key)) || (active != moves.active.end() && active->second.flying);
    if (!flying) ++n;
  }
  return n;
}

void strip_make(Board_Build& b, ui::Element* row, const Board_Column& column, int64_t c) {
  Column_Look* look = look_make(b, column, c);
  look->count = ui::context_frame_text(b.ctx, {std::to_string(strip_count(b, column))});
  std::string_view key = ui::context_frame_text(b.ctx, {"column-", column.status});
  ui::Box* strip = ui::box_make(row, key, {board_strip_width, 0}, {ui::Element_Flag::V_Fill}, strip_paint, look);
  header_receivers(strip);
  strip->inspect_props = {.role = "button",
                          .name = ui::context_frame_text(b.ctx, {"Expand ", look->label}),
                          .value = look->count,
                          .has_value = true,
                          .activatable = true,
                          .expanded = false,
                          .has_expanded = true};
  if (!column.readiness_column) moves_strip(b.app, column.status, &strip->element);
  // Activating a strip unfolds its column.
  if (ui::event_take(b.ctx, strip->element.id, ui::Frame_Event_Kind::Activated))
    board_column_set_collapsed(b.app, column.status, false);
  if (focus_here(b.app.board, c, -1)) focus_take(b, &strip->element, nullptr);
  const ui::Rect r = committed(b.ctx, strip->element.id);
  // A folded drop column takes every drop at its end.
  drop_column_reset(b.drop_columns[size_t(c)], r, true, int64_t(column.tasks.size()));
}

void open_column_make(Board_Build& b, ui::Element* row, const Board_Column& column, int64_t c, int64_t w, float fold) {
  ui::Context* ctx = b.ctx;
  Board& board = b.app.board;
  Column_Look* look = look_make(b, column, c);
  look->count = ui::context_frame_text(ctx, {std::to_string(column.tasks.size())});
  std::string_view key = ui::context_frame_text(ctx, {"column-", column.status});
  auto* frame = ui::element_make_in_scope<Column_Frame>(ctx, row, key,
                                                        {ui::Element_Flag::V_Fill, ui::Element_Flag::Clip_Children},
                                                        "Board_Column");
  // The frame narrows from w toward the strip width as the fold goes from 0 to 1. Example: w 216
  // at fold 0.5 gives 216 + 0.5 × (40 - 216) = 128.
  frame->width = w + int64_t(fold * float(board_strip_width - w));
  frame->full = w;
  frame->look = look;
  frame->element.control.get_width = column_frame_width;
  frame->element.control.get_height = column_frame_height;
  frame->element.control.layout = column_frame_layout;
  frame->element.control.paint = column_frame_paint;

  ui::Panel* content = ui::panel_make(&frame->element, "content", false, ui::Spacing_Size::None, ui::Spacing_Size::None);
  content->element.flags.set(ui::Element_Flag::H_Fill);
  content->element.flags.set(ui::Element_Flag::V_Fill);

  ui::Box* header = ui::box_make(&content->element, "header", {0, header_height}, {ui::Element_Flag::H_Fill},
                                 header_paint, look);
  header_receivers(header);
  header->inspect_props = {.role = "button",
                           .name = ui::context_frame_text(ctx, {"Collapse ", look->label}),
                           .value = look->count,
                           .has_value = true,
                           .activatable = true,
                           .expanded = true,
                           .has_expanded = true};
  // Activating the header toggles the column's folding.
  if (ui::event_take(ctx, header->element.id, ui::Frame_Event_Kind::Activated))
    board_column_set_collapsed(b.app, column.status, !column.collapsed);

  ui::Scroll_View* cards = ui::scroll_view_make(&content->element, "cards", {ui::Scroll_Axis::Vertical},
                                                ui::Scroll_Bar_Policy::Overlay, 0);
  cards->element.flags.set(ui::Element_Flag::H_Fill);
  cards->element.flags.set(ui::Element_Flag::V_Fill);
  cards->hide_focus_ring = true;
  cards->element.control.paint_post = look->running ? hot_column_post : column_post;
  // Row -1 puts the focus on the header, scrolling only the cards.
  if (!column.collapsed && focus_here(board, c, -1)) focus_take(b, &header->element, cards);
  // Recorded so that board_pan_route can find the column under the pointer and scroll its cards.
  board.pan_columns.push_back({frame->element.id, cards->element.id});

  const bool closed_column = !column.readiness_column && (column.status == "done" || column.status == "canceled");
  ui::Panel* list = ui::panel_make(&cards->element, "list", false,
                                   closed_column ? ui::Spacing_Size::None : ui::Spacing_Size::MD, ui::Spacing_Size::MD);
  list->element.flags.set(ui::Element_Flag::H_Fill);

  const Board_Drag& drag = board.drag;
  const bool target = drag.active && drag.target_column == c;
  // A marker shows only in a target column whose order a drop can set: a closed status column, or
  // any status column under Board order.
  const bool marker_here =
      target && !column.readiness_column && (closed_column || b.sort == Task_Sort::Board_Order);
  // The dragged card's own place among the column's cards, when it is here.
  int64_t own_place = -1;
  for (size_t k = 0; k < column.tasks.size(); ++k)
    if (drag.active && column.tasks[k] == drag.task) own_place = int64_t(k);
  // The drop index counts the other cards, so an index equal to the dragged card's own place would
  // put it back where it was; no marker shows then.
  const bool marker_shown = marker_here && drag.target_index != own_place;

  Board_Drop_Column& drop = b.drop_columns[size_t(c)];
  const ui::Rect frame_r = committed(ctx, frame->element.id);
  // The frame's bounds from the last pass give the drop column's horizontal range.
  drop_column_reset(drop, frame_r, false, int64_t(column.tasks.size()));

  // The cards' facts and heights, the column's memory of the last pass and
  // the window, from the scroll view's last layout, as the task list does.
  const int64_t n = int64_t(column.tasks.size());
  const bool all = ctx->build_all_rows;
  Column_Memory& memory = ui::context_view_memory<Column_Memory>(ctx, frame->element.id);
  // The last pass's places and facts hold for the same task array in the
  // pass just before this one only.
  const bool built_just_before = memory.frame + 1 >= ctx->frame;
  const bool memory_current =
      memory.tasks == b.project.tasks.data() && memory.task_count == b.project.tasks.size() && built_just_before;
  // The places written last pass become `last`; when the memory is not current they are dropped.
  std::swap(memory.last, memory.next);
  if (!memory_current) memory.last.clear();
  memory.frame = ctx->frame;
  memory.tasks = b.project.tasks.data();
  memory.task_count = b.project.tasks.size();
  memory.next.assign(size_t(n), Card_Place{});
  // The cards' facts, kept with the list's and the plan's (see row_facts.h).
  Row_Facts_Memory& known = row_facts_memory(ctx, b.app.snapshot, b.project, b.app.lineage);
  auto* shelf = static_cast<Column_Cards*>(ui::element_arena_alloc(ctx, sizeof(Column_Cards), alignof(Column_Cards),
                                                                   "column cards"));
  new (shelf) Column_Cards{};
  shelf->ctx = ctx;
  shelf->count = n;
  shelf->gap = ctx->theme.gap[closed_column ? ui::Spacing_Size::None : ui::Spacing_Size::MD];
  shelf->places = &memory.next;
  Column_Cards_Kept& kept = memory.cards;
  // build_all_rows makes every card and skips the records, marking them invalid so that the next
  // ordinary pass rebuilds them.
  if (all || !kept.holds(ctx, b.app, b.project, column)) {
    kept.valid = !all;
    kept.serial = b.app.snapshot.serial;
    kept.links_serial = b.app.connections.serial;
    kept.links_built = b.app.connections.built;
    kept.mentions_read = b.app.connections.mentions_read;
    kept.tasks_of = b.project.tasks.data();
    kept.task_count = b.project.tasks.size();
    kept.renderer = ctx->renderer;
    kept.font_size = ctx->theme.font_size;
    kept.tasks = column.tasks;
    kept.closed = std::make_unique<bool[]>(size_t(n));
    kept.facts.assign(size_t(n), Row_Height_Facts{});
    for (std::vector<int64_t>& sums : kept.sums) sums.assign(size_t(n) + 1, 0);
    kept.heights = {};
    for (int k = 0; k < 2; ++k) kept.heights.sums[k] = kept.sums[size_t(k)].data();
    for (int64_t k = 0; k < n && !all; ++k) {
      const int64_t m = column.tasks[size_t(k)];
      Row_Height_Facts& f = kept.facts[size_t(k)];
      kept.closed[size_t(k)] = status_closed(task_status_at(b.project, size_t(m)));
      row_facts_take(known, ctx, b.project, size_t(m));
      f = known.facts[size_t(m)];
      // Readiness is taken only for cards whose row needs the ready line.
      if (task_row_needs_readiness(f, {true, kept.closed[size_t(k)], 48})) {
        const Task_Ref ref{b.app.selected_project, m};
        f.ready = task_row_ready_line({task_can_start(b.app.connections, b.app.snapshot, ref),
                                       open_unblocks_count(b.app.connections, b.app.snapshot, ref)});
      }
    }
  }
  const int64_t* tasks = kept.tasks.data();
  shelf->heights = &kept.heights;
  shelf->kept = {ctx, kept.facts.data(), tasks, kept.closed.get(), {true, false, 48},
                 row_facts_counts(known, Row_Memo_Set::Board_Cards)};
  // Every place records its task before any card is made.
  for (int64_t k = 0; k < n; ++k) memory.next[size_t(k)].task = tasks[k];
  // The last pass's card of an id, by its place now; -1 when none. After a
  // reload the last pass's task numbers mean nothing: the cards' ids are
  // worked out anew.
  auto place_of_id = [&](int64_t id) -> int64_t {
    if (id == 0) return -1;
    for (const Card_Place& p : memory.last)
      if (p.id == id)
        for (int64_t k = 0; k < n; ++k)
          if (tasks[k] == p.task) return k;
    return -1;
  };
  const int64_t focused_id = ctx->focused_id, active_id = ctx->active_id;
  int64_t focused = -1, active = -1;
  // With current memory, ids map to places through the last pass's records; otherwise the ids are
  // worked out anew from the card keys that card_make uses.
  if (memory_current) {
    focused = place_of_id(focused_id);
    active = place_of_id(active_id);
  } else if (built_just_before && (focused_id != 0 || active_id != 0)) {
    // Only after a reload: a column not made in the pass just before has no
    // card the focus or a press can be on, as an element not made in the
    // last pass loses both when the next one begins.
    // One walk for both ids; the keys only name ids, so they are made in
    // one buffer rather than in the frame arena.
    std::string key = "task-";
    for (int64_t k = 0; k < n && (focused < 0 || active < 0); ++k) {
      key.resize(5);
      key.append(b.project.tasks[size_t(tasks[k])].path);
      const int64_t id = ui::element_id_for(&list->element, key);
      if (focused < 0 && focused_id != 0 && id == focused_id) focused = k;
      if (active < 0 && active_id != 0 && id == active_id) active = k;
    }
  }
  bool* keep = frame_array<bool>(ctx, n, "column cards");
  // The first and last cards are always made, so both ends of the list are real elements.
  if (n > 0) keep[0] = keep[n - 1] = true;
  const Moves& moving = b.app.moves;
  const bool moves_on = moving.armed || !moving.active.empty();
  for (int64_t k = 0; k < n && !all; ++k) {
    const int64_t m = tasks[k];
    // The pressed card, the focus target, the selected task and the dragged card are made wherever
    // they lie.
    if (k == active || focus_here(board, c, k) || m == b.app.selected_task || (drag.active && m == drag.task))
      keep[k] = true;
    // The focused card's neighbours are made too, so an arrow step lands on an element that
    // exists.
    if (k == focused) {
      keep[k] = true;
      if (k > 0) keep[k - 1] = true;
      if (k + 1 < n) keep[k + 1] = true;
    }
    // Cards the move animation is tracking are made as well.
    if (moves_on && !keep[k]) {
      const uint64_t key = row_move_key(known, b.project, size_t(m));
      if (moving.active.count(key)) keep[k] = true;
      if (moving.armed)
        if (auto place = moving.places.find(key); place != moving.places.end() && place->second.seen == moving.paints)
          keep[k] = true;
    }
  }
  const int64_t pad = ctx->theme.padding[ui::Spacing_Size::MD];
  // Never laid out yet, the cards' port is guessed as the column's width.
  const Row_Window shown =
      row_window_kept(ctx, cards->element.id, pad, memory.port, {0, frame->width, ctx->viewport.t, ctx->viewport.b});
  const int64_t width = shown.width, window_top = shown.top, window_bottom = shown.bottom;
  const int64_t* sums = all ? nullptr : column_sums(*shelf, width);
  // Where a card was laid out in the last pass: its element's if it was made,
  // else where its gap put it.
  auto last_rect = [&](int64_t k, int64_t id) {
    // The last pass's place counts only when the same task sat at the same place.
    if (k < int64_t(memory.last.size()) && memory.last[size_t(k)].task == tasks[k]) {
      const Card_Place& p = memory.last[size_t(k)];
      return p.id != 0 ? committed(ctx, p.id) : p.rect;
    }
    return committed(ctx, id);
  };

  drop.cards.reserve(size_t(n));
  // y follows each place's estimated top from the sums, starting below the list's padding.
  int64_t y = pad;
  int64_t gap_first = -1, gaps = 0;
  // Closes the open run of skipped cards before place `end` into one Row_Gap; gap keys are
  // numbered per pass.
  auto gap_close = [&](int64_t end) {
    if (gap_first < 0) return;
    const std::string_view gap_key = ui::context_frame_format(ctx, "card-gap-%lld", static_cast<long long>(gaps++));
    ui::Row_Gap* g = ui::row_gap_make(&list->element, gap_key, gap_first, end - gap_first, card_gap_measure, shelf,
                                      &b.app.rebuild);
    g->placed = card_gap_placed;
    gap_first = -1;
  };
  int64_t others = 0;  // cards other than the dragged one placed so far
  for (int64_t k = 0; k < n; ++k) {
    const int64_t m = tasks[k];
    const bool dragged = drag.active && m == drag.task;
    // The marker goes before the first other card at the target index, and y grows by its height
    // so that the window test stays aligned.
    if (marker_shown && !dragged && others == drag.target_index) {
      gap_close(k);
      marker_make(b, &list->element);
      y += std::max<int64_t>(drag.height, 1) + shelf->gap;
    }
    const int64_t height = all ? 0 : sums[k + 1] - sums[k];
    const bool near = y < window_bottom && y + height > window_top;
    y += height + shelf->gap;
    // A skipped card joins the current gap, and its last-pass rect still counts as a drop place,
    // so drop indexes match across made and unmade cards.
    if (!all && !near && !keep[k]) {
      if (gap_first < 0) gap_first = k;
      if (!dragged) {
        drop.cards.push_back(last_rect(k, 0));
        ++others;
      }
      continue;
    }
    gap_close(k);
    const int64_t id =
        ui::element_id_for(&list->element, ui::context_frame_text(ctx, {"task-", b.project.tasks[size_t(m)].path}));
    // The drop place is where the card lay in the last pass.
    const ui::Rect before = all ? ui::Rect{} : last_rect(k, id);
    ui::Element* card = card_make(b, &list->element, m);
    memory.next[size_t(k)].id = card->id;
    // The dragged card stays in the list dimmed and takes no drop place; the lifted copy is drawn
    // at the pointer less the grab offset.
    if (dragged) {
      moves_lifted_dim(card, true);
      b.app.moves.lifted = card;
      b.app.moves.lifted_at = {drag.point.x - drag.grab.x, drag.point.y - drag.grab.y};
    } else {
      drop.cards.push_back(all ? committed(ctx, card->id) : before);
      ++others;
    }
    // Events are read as soon as the card exists, so a step or move lands in this pass's
    // Board_Build.
    card_events(b, card, c, k, m);
    if (focus_here(board, c, k)) focus_take(b, card, cards);
  }
  gap_close(n);
  // A target index past every other card puts the marker last.
  if (marker_shown && others <= drag.target_index) marker_make(b, &list->element);

  if (column.tasks.empty()) {
    ui::Box* empty = ui::box_make(&list->element, "empty", {0, empty_height}, {ui::Element_Flag::H_Fill}, empty_paint,
                                  nullptr);
    empty->inspect_props.name = "No tasks.";
  }
  // Only the "done" status column carries the archive button, and only while there are tasks to
  // archive; its focus row is the card count, which matches board_focus_step.
  if (!column.readiness_column && column.status == "done" && b.archive_count > 0) {
    archive_button_text(&list->element, b.app, b.archive_count);
    if (ui::Element* button = ui::context_find(ctx, ui::element_id_for(&list->element, "archive-line"))) {
      button->input.key_down = board_column_key;
      column_focus_event(b, button->id, c, int64_t(column.tasks.size()));
      if (focus_here(board, c, int64_t(column.tasks.size()))) focus_take(b, button, cards);
    }
  }
}

// Points the drag at its task's place in this build's project, or ends it
// when the task is gone (the press then ends over no card and drops nothing).
void drag_follow(Board& board, const Project* project) {
  Board_Drag& drag = board.drag;
  if (!drag.active) return;
  if (project)
    for (size_t i = 0; i < project->tasks.size(); ++i)
      if (project->tasks[i].path == drag.path) {
        drag.task = int64_t(i);
        return;
      }
  drag = Board_Drag{};
}

void drag_finish(Board_Build& b) {
  Board& board = b.app.board;
  Board_Drag& drag = board.drag;
  if (!drag.active) return;
  // The target is recomputed from this pass's drop places; a change re-arms the move animation and
  // asks for a rebuild, so the marker follows.
  const Board_Drop drop = board_drop_target(b.drop_columns, drag.point);
  if (drop.column != drag.target_column || drop.index != drag.target_index) {
    drag.target_column = drop.column;
    drag.target_index = drop.index;
    moves_arm(b.app);
    b.app.rebuild = true;
  }
  if (!b.drop_requested) return;
  b.app.rebuild = true;
  // A drop without a target still ends the drag and queues nothing; the mover is marked only while
  // the task index is valid.
  if (size_t(drag.task) < b.project.tasks.size()) {
    moves_mark_mover(b.app, b.project.tasks[size_t(drag.task)].path);
    if (drag.target_column >= 0) board_move(b.app, b.project, b.columns, drag.task, drag.target_column, drag.target_index);
  }
  drag = Board_Drag{};
}

}  // namespace

void build_board(ui::Element* parent, App_State& app) {
  ui::Context* ctx = parent->ctx;
  Board& board = app.board;
  // Each open column made in the pass adds itself again.
  board.pan_columns.clear();
  if (board.pan_columns.capacity() == 0) board.pan_columns.reserve(8);
  const Project* project = selected_project_get(app);
  // Run before building, so the cards compare the drag's task by its current index.
  drag_follow(board, project);
  if (!project) {
    board.scroll = 0;
    std::string_view text = app.snapshot.error.empty() ? std::string_view("No project available.")
                                                       : ui::context_frame_text(ctx, {app.snapshot.error});
    ui::label_make(parent, "board-empty", text, ui::Text_Style::Body, false, true);
    return;
  }

  ui::Scroll_View* view =
      ui::scroll_view_make(parent, "board", {ui::Scroll_Axis::Horizontal}, ui::Scroll_Bar_Policy::Overlay, 0);
  view->element.flags.set(ui::Element_Flag::H_Fill);
  view->element.flags.set(ui::Element_Flag::V_Fill);
  view->element.inspect_name = "Kanban";
  board.scroll = view->element.id;
  ui::Panel* row = ui::panel_make(&view->element, "columns", true, ui::Spacing_Size::MD,
                                  ui::Spacing_Size::LG);
  row->element.flags.set(ui::Element_Flag::V_Fill);

  const std::vector<Board_Column> columns = board_readiness_columns(app, *project);
  Board_Build b{ctx, app, *project, columns, saved_task_sort(app, *project).sort, -1, 0, std::nullopt, {}, false, {},
                nullptr};
  b.board_view = view;
  b.now_ns = date_clock_now_ns();
  b.members = selection_members(app);
  // Constructed before the resize, so the resize works on the kept vectors.
  const Drop_Scratch drop_scratch(b.drop_columns);
  b.drop_columns.resize(columns.size());
  for (size_t c = 0; c < columns.size(); ++c)
    if (!columns[c].readiness_column && columns[c].status == "done") {
      b.archive_column = int64_t(c);
      b.archive_count = archive_moving_count(ctx, app.connections, app.snapshot, app.selected_project, today_cached());
    }
  // With nothing to archive there is no archive button, so no column has the extra focus row.
  if (b.archive_count == 0) b.archive_column = -1;

  std::vector<float> folds(columns.size());
  double fold_sum = 0;
  for (size_t c = 0; c < columns.size(); ++c) {
    const int64_t id = ui::element_id_for(&view->element, ui::context_frame_text(ctx, {"fold-", columns[c].status}));
    // Each column's fold moves between 0 and 1 under its own id; the sum lets the fit width share
    // the viewport while columns fold.
    folds[c] = ui::motion_value(ctx, id, columns[c].collapsed ? 1.0f : 0.0f, fold_seconds, ui::Motion_Curve::Ease_In_Out);
    fold_sum += folds[c];
  }
  const float zoom = ui::effective_zoom(ctx->zoom);
  // The viewport is measured in unzoomed units.
  const auto viewport_w = int64_t(float(ctx->viewport.r - ctx->viewport.l) / zoom);
  const int64_t fit = board_fit_width(viewport_w, ctx->theme.padding[ui::Spacing_Size::LG],
                                      ctx->theme.gap[ui::Spacing_Size::MD], int64_t(columns.size()), fold_sum);
  const int64_t w = board_column_width(board.width, fit);

  for (size_t c = 0; c < columns.size(); ++c) {
    // Only a fully folded column becomes a strip; a column that is folding or unfolding is an open
    // frame narrowed by its fold.
    if (columns[c].collapsed && folds[c] >= 1)
      strip_make(b, &row->element, columns[c], int64_t(c));
    else
      open_column_make(b, &row->element, columns[c], int64_t(c), w, folds[c]);
  }

  if (b.keyboard_move.task >= 0) {
    moves_mark_mover(app, project->tasks[size_t(b.keyboard_move.task)].path);
    const size_t queued = app.edits.size();
    const bool pending = board.focus_pending;
    // The pending flag is cleared so that, afterwards, it shows whether board_move placed a focus.
    board.focus_pending = false;
    board_move(app, *project, columns, b.keyboard_move.task, b.keyboard_move.column, b.keyboard_move.index);
    if (board.focus_pending) {
      // The move put the focus on the card's new place.
    } else if (app.edits.size() > queued) {
      // The card left for a place the move names no focus for (a closed
      // column, or an open one under a sort): the keyboard stays in the
      // column it came from.
      const Board_Place place =
          board_focus_after_leaving(*project, columns, b.keyboard_move.from, b.keyboard_move.column);
      board.focus_column = place.column;
      board.focus_row = place.row;
      board.focus_pending = true;
    } else {
      // Nothing was queued, as with a refusal or a move with no effect, so the earlier pending
      // focus is restored.
      board.focus_pending = pending;
    }
    app.rebuild = true;
  }
  // Runs after the keyboard move, with drop places from every column; a focus step asked for in
  // the pass is applied last and wins.
  drag_finish(b);
  if (b.focus_to) {
    board.focus_column = b.focus_to->column;
    board.focus_row = b.focus_to->row;
    board.focus_pending = true;
    app.rebuild = true;
  }
}

// ---- panning ----

namespace {

// An overlay counts as open both when one is open now and when overlay_was_open is set.
bool overlay_open(const ui::Context* ctx) { return !ctx->overlays.empty() || ctx->overlay_was_open; }

void pan_axis(ui::Scroll_Session* s, bool horizontal, double origin, int64_t travel) {
  if (!s) return;
  // The range is the content's overflow. Example: scroll_x 300 dragged 100 px right gives 200,
  // clamped to [0, max].
  const double max = horizontal ? double(std::max<int64_t>(0, s->content_width - (s->viewport.r - s->viewport.l)))
                                : double(std::max<int64_t>(0, s->content_height - (s->viewport.b - s->viewport.t)));
  const double v = std::clamp(origin - double(travel), 0.0, max);
  if (horizontal)
    s->scroll_x = s->target_x = v;
  else
    s->scroll_y = s->target_y = v;
  s->overlay_t = 1;
}

ui::Scroll_Session* session_of(ui::Context* ctx, int64_t id) {
  // Id 0, or an id with no session, gives null, which pan_axis ignores.
  if (id == 0) return nullptr;
  auto at = ctx->scroll_sessions.find(id);
  return at == ctx->scroll_sessions.end() ? nullptr : at->second.get();
}

}  // namespace

// The returned events go on to the UI; those that start or end a pan, or hold Space for one, are
// dropped here.
std::vector<ui::Input_Event> board_pan_route(ui::Context* ctx, App_State& app, std::vector<ui::Input_Event> events) {
  Board_Pan& pan = app.board.pan;
  std::vector<ui::Input_Event> kept;
  kept.reserve(events.size());
  for (ui::Input_Event& ev : events) {
    bool keep = true;
    switch (ev.kind) {
      case ui::Input_Event_Kind::Pointer_Down: {
        if (pan.active) break;
        // A middle press, or a left press while Space is held, starts a pan inside the board's
        // viewport, but only in the board view with nothing pressed and no overlay open.
        const bool button = ev.button == ui::Mouse_Button::Middle || (ev.button == ui::Mouse_Button::Left && pan.space_held);
        ui::Scroll_Session* board = session_of(ctx, app.board.scroll);
        if (!button || app.view_mode != View_Mode::Board || ctx->active_id != 0 || overlay_open(ctx) || !board ||
            !ui::rect_contains(board->viewport, ev.position.x, ev.position.y))
          break;
        pan.active = true;
        pan.button = ev.button;
        pan.start = ev.position;
        pan.board_origin = board->scroll_x;
        pan.column = 0;
        pan.column_origin = 0;
        // The column under the pointer pans vertically as well; anywhere else only the board pans.
        for (const Board_Pan_Column& column : app.board.pan_columns)
          if (ui::rect_contains(committed(ctx, column.frame), ev.position.x, ev.position.y)) {
            pan.column = column.scroll;
            if (ui::Scroll_Session* s = session_of(ctx, column.scroll)) pan.column_origin = s->scroll_y;
            break;
          }
        // A left-button pan marks Space as used for panning, so its release is swallowed.
        if (ev.button == ui::Mouse_Button::Left) pan.space_panned = true;
        keep = false;
        break;
      }
      case ui::Input_Event_Kind::Pointer_Move:
        // Pointer moves still reach the UI during a pan.
        if (!pan.active) break;
        pan_axis(session_of(ctx, app.board.scroll), true, pan.board_origin, ev.position.x - pan.start.x);
        pan_axis(session_of(ctx, pan.column), false, pan.column_origin, ev.position.y - pan.start.y);
        break;
      case ui::Input_Event_Kind::Pointer_Up:
        if (pan.active && ev.button == pan.button) {
          pan.active = false;
          keep = false;
        }
        break;
      case ui::Input_Event_Kind::Key_Down:
        // Space is taken for panning unless text input is accepting or an overlay is open; repeats
        // while it is held are swallowed.
        if (ev.key != ui::Key::Space) break;
        if (pan.space_held) {
          keep = false;
        } else if (app.view_mode == View_Mode::Board && !ui::context_text_input_rect(ctx).accepting &&
                   !overlay_open(ctx)) {
          pan.space_held = true;
          pan.space_panned = false;
          keep = false;
        }
        break;
      case ui::Input_Event_Kind::Key_Up:
        // Only a Space whose press was taken here is handled.
        if (ev.key != ui::Key::Space || !pan.space_held) break;
        pan.space_held = false;
        if (pan.space_panned) {
          keep = false;
        } else {
          // A tap of Space still reaches the focused element.
          ev.kind = ui::Input_Event_Kind::Key_Down;
        }
        break;
      // Leaving the window ends a pan but keeps Space held; losing focus clears both.
      case ui::Input_Event_Kind::Pointer_Leave: pan.active = false; break;
      case ui::Input_Event_Kind::Focus_Lost:
        pan.active = false;
        pan.space_held = false;
        break;
      default: break;
    }
    if (keep) kept.push_back(std::move(ev));
  }
  return kept;
}

}  // namespace varnel
