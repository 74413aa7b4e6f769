// The settings page's elements: the dialog with its three tabs, the pages
// of rows, the labelled switch and the tab group's sliding indicator. What
// each control writes lives in settings_page.cpp.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <type_traits>

#include "native/open_url.h"
#include "ui/box.h"
#include "ui/button.h"
#include "ui/choice_group.h"
#include "ui/dialog.h"
#include "ui/label.h"
#include "ui/motion.h"
#include "ui/paint.h"
#include "ui/scroll.h"
#include "ui/select.h"
#include "ui/settings_row.h"
#include "ui/text_field.h"
#include "ui/widget.h"
#include "update/endpoints.h"
#include "varnel/app/app.h"
#include "varnel/app/file_actions.h"
#include "varnel/app/file_actions.h"
#include "varnel/app/roots.h"
#include "varnel/app/settings.h"
#include "varnel/shell/commands.h"
#include "varnel/shell/settings_page.h"
#include "varnel/shell/welcome.h"
#include "varnel/store/dates.h"
#include "varnel/views/common/folder_path.h"
#include "varnel/views/common/paint_helpers.h"
#include "varnel/views/common/theme_apply.h"

namespace varnel {

namespace {

using ui::Spacing_Size;

// Copies `value` into the element arena under `key` and returns its address. Controls that need an
// int64_t* or bool* get one this way when the state holds the value in another type, or when the
// value should live only for the pass.
template <class T>
T* arena_value(ui::Context* ctx, T value, std::string_view key) {
  // The value is assigned into raw arena memory and nothing here destroys it, so only trivially
  // destructible types are allowed.
  static_assert(std::is_trivially_destructible_v<T>);
  T* at = static_cast<T*>(ui::element_arena_alloc(ctx, sizeof(T), alignof(T), key));
  *at = value;
  return at;
}

// A column panel that fills its parent's width, with no padding and the given gap between
// children.
ui::Panel* vertical_panel(ui::Element* parent, std::string_view key, Spacing_Size gap) {
  ui::Panel* p = ui::panel_make(parent, key, false, gap, Spacing_Size::None);
  p->element.flags.set(ui::Element_Flag::H_Fill);
  return p;
}

// A caption label that fills its row's height.
ui::Label* note_make(ui::Element* parent, std::string_view key, std::string_view text) {
  ui::Label* note = ui::label_make(parent, key, text, ui::Text_Style::Caption, false, true);
  note->element.flags.set(ui::Element_Flag::V_Fill);
  return note;
}

// ---- Status_Toggle ----

int64_t toggle_get_width(ui::Element* e) {
  auto* t = reinterpret_cast<Status_Toggle*>(e);
  // Label width, an LG gap, and 36 px for the switch. The focus ring painted around the track runs
  // from r.r-36 to r.r.
  return ui::text_measure(e->ctx, ui::Text_Style::Body, t->label, false).w + e->ctx->theme.gap[Spacing_Size::LG] + 36;
}

int64_t toggle_get_height(ui::Element*) { return 28; }

void toggle_flip(ui::Element* e) {
  auto* t = reinterpret_cast<Status_Toggle*>(e);
  // With no bound value, a click or key does nothing and no event is sent.
  if (!t->value) return;
  *t->value = !*t->value;
  ui::Frame_Event ev;
  ev.id = e->id;
  ev.kind = ui::Frame_Event_Kind::Toggled;
  // The event carries the value after the flip, so a reader of Toggled gets the new state.
  ev.value = *t->value;
  ui::context_emit(e->ctx, ev);
}

bool toggle_key_down(ui::Element* e, ui::Key key) {
  // Only Space and Enter are consumed; any other key returns false and is left to other handlers.
  if (key != ui::Key::Space && key != ui::Key::Enter) return false;
  toggle_flip(e);
  return true;
}

void toggle_paint(ui::Element* e, const ui::Painter& painter) {
  auto* t = reinterpret_cast<Status_Toggle*>(e);
  ui::Context* ctx = e->ctx;
  const ui::Rect r = e->bounds;
  // Label and switch share the row's vertical centre.
  const int64_t y = (r.t + r.b) / 2;
  ui::paint_styled_text(painter, ctx, ui::Text_Style::Body, t->label, r.l, y, palette::ink(), false);
  const float h = ui::hover_level(e);
  // Hover raises the off colour's ink share from 0.15 to at most 0.22.
  const float k = std::clamp(0.15f + 0.07f * h, 0.0f, 1.0f);
  const ui::Color off = ui::color_mix(palette::card(), palette::ink(), k);
  // p eases towards 1 when on and towards 0 when off, so the track colour and the knob slide
  // instead of jumping.
  const float p = ui::motion_value(ctx, ui::id_derive(e->id, "on"), t->value && *t->value ? 1.0f : 0.0f, 0.14f,
                                   ui::Motion_Curve::Ease_Out);
  const ui::Color fill = ui::color_mix(off, palette::ink(), p);
  // The top byte is alpha; a fully transparent track is not painted. The track is 32 x 18 with
  // radius 9, a capsule.
  if ((fill >> 24) != 0) ui::paint_fill(painter, {r.r - 34, r.r - 2, y - 9, y + 9}, fill, 9);
  // The knob's left edge runs from r.r-32 at p=0 to r.r-18 at p=1. Being 14 wide, it sits 2 px
  // inside either end of the track, r.r-34 and r.r-2.
  const int64_t knob = r.r - 32 + int64_t(std::lround(14.0f * p));
  ui::paint_fill(painter, {knob, knob + 14, y - 7, y + 7}, palette::card(), 7);
  // The focus ring surrounds the track 2 px out on every side.
  if (ui::element_shows_focus_ring(e)) ui::paint_outline(painter, {r.r - 36, r.r, y - 11, y + 11}, 2, palette::ink(), 11);
}

void toggle_inspect(ui::Element* e, ui::Inspect_Properties* out) {
  auto* t = reinterpret_cast<Status_Toggle*>(e);
  out->role = "checkbox";
  out->name = t->label;
  // A toggle with no bound value reports itself unchecked.
  out->checked = t->value && *t->value;
  out->has_checked = true;
  out->activatable = true;
}

// ---- Tab group paint ----

// The indicator's left and right edges from the group's left edge, sliding
// towards the selected tab.
struct Pill {
  // Offsets from the group's left edge, so moving the whole group does not set the indicator
  // sliding.
  float left = 0, right = 0;
  // False when no tab matches the group's value, or the group has no value; then nothing is
  // painted.
  bool shown = false;
};

Pill tab_pill(ui::Tab_Group* group) {
  ui::Element* g = &group->panel.element;
  for (int64_t i = 0; i < group->options.count; ++i) {
    ui::Tab* tab = group->options.data[i];
    // Only the tab whose option equals the group's value is used; the loop returns on the first
    // match.
    if (!group->value || *group->value != tab->option) continue;
    const float l = float(tab->element.bounds.l - g->bounds.l), r = float(tab->element.bounds.r - g->bounds.l);
    Pill pill;
    // Each edge eases on its own id, so between tabs of different widths the indicator stretches
    // or shrinks as it moves.
    pill.left = ui::motion_value(g->ctx, ui::id_derive(g->id, "pill-left"), l, 0.16f, ui::Motion_Curve::Ease_Out);
    pill.right = ui::motion_value(g->ctx, ui::id_derive(g->id, "pill-right"), r, 0.16f, ui::Motion_Curve::Ease_Out);
    pill.shown = true;
    return pill;
  }
  return {};
}

void tab_group_paint(ui::Element* e, const ui::Painter& painter) {
  auto* group = reinterpret_cast<ui::Tab_Group*>(e);
  const ui::Rect r = e->bounds;
  // A shadowed card-coloured capsule: the radius is half the group's height.
  shadowed_fill_paint(painter, r, (r.b - r.t) / 2, palette::card(), 6);
  const Pill pill = tab_pill(group);
  if (!pill.shown) return;
  for (int64_t i = 0; i < group->options.count; ++i) {
    ui::Tab* tab = group->options.data[i];
    // pill.shown guarantees group->value is set. This picks the selected tab again for its
    // vertical extent, while the horizontal edges come from the eased pill.
    if (*group->value != tab->option) continue;
    const ui::Rect t = tab->element.bounds;
    const ui::Rect fill{r.l + int64_t(std::lround(pill.left)), r.l + int64_t(std::lround(pill.right)), t.t, t.b};
    ui::paint_fill(painter, fill, palette::ink(), (t.b - t.t) / 2);
  }
}

int64_t settings_tab_width(ui::Element* e) {
  // Measured in the selected form, so a tab keeps its width when the selection moves to or from
  // it.
  return ui::text_measure(e->ctx, ui::Text_Style::Caption, reinterpret_cast<ui::Tab*>(e)->label, true).w +
         2 * e->ctx->theme.padding[Spacing_Size::LG];
}

int64_t settings_tab_height(ui::Element*) { return 24; }

void settings_tab_paint(ui::Element* e, const ui::Painter& painter) {
  auto* tab = reinterpret_cast<ui::Tab*>(e);
  ui::Tab_Group* group = tab->tab_group;
  const ui::Rect r = e->bounds;
  // Read through the tab's own value pointer, which is expected to match the group's.
  const bool selected = tab->value && *tab->value == tab->option;
  const Pill pill = tab_pill(group);
  float coverage = 0;
  if (pill.shown) {
    const float gl = float(group->panel.element.bounds.l);
    // The part of the tab under the indicator, in absolute x. For a 60-px tab with the pill over
    // its right 45 px, coverage is 45/60 = 0.75.
    const float from = std::max(float(r.l), gl + pill.left), to = std::min(float(r.r), gl + pill.right);
    // Tabs under 2 px wide divide by 1 instead of their width, keeping the division away from
    // zero.
    const float width = r.r - r.l < 2 ? 1.0f : float(r.r - r.l);
    coverage = std::clamp((to - from) / width, 0.0f, 1.0f);
  }
  const float press = ui::press_level(e);
  // Unselected tabs show a press as the control colour at an alpha of press x 255. The selected
  // one is under the pill already.
  if (!selected && press > 0) {
    const uint32_t alpha = uint32_t(press * 255.0f);
    ui::paint_fill(painter, r, (palette::control() & 0x00FFFFFFu) | (alpha << 24), (r.b - r.t) / 2);
  }
  // The group's keyboard focus is drawn on the selected tab as a card-coloured line inset 2 px, so
  // it shows over the ink pill.
  if (selected && ui::element_shows_focus_ring(&group->panel.element))
    ui::paint_outline(painter, ui::rect_inset(r, 2), 1, palette::card(), std::max<int64_t>((r.b - r.t) / 2 - 2, 0));
  const ui::Color base = ui::color_mix(palette::ink_soft(), palette::ink(), ui::hover_level(e));
  // Text turns from ink towards card colour as the pill covers it, so it stays readable on the
  // dark fill, and half-covered tabs blend during the slide.
  const ui::Color color = ui::color_mix(base, palette::card(), coverage);
  // Measured with the same selected flag used to paint, so the text is centred for the form
  // actually drawn.
  const int64_t w = ui::text_measure(e->ctx, ui::Text_Style::Caption, tab->label, selected).w;
  ui::paint_styled_text(painter, e->ctx, ui::Text_Style::Caption, tab->label, r.l + (r.r - r.l - w) / 2,
                        (r.t + r.b) / 2, color, selected);
}

// ---- The pages container ----

// As large as its largest page, hidden ones included, so the dialog keeps
// one size across the tabs; every visible page covers all of it.
int64_t pages_get_width(ui::Element* e) {
  // Hidden pages count too, so switching tabs never changes the dialog's width.
  int64_t w = 0;
  for (ui::Element* c = e->children.head; c; c = c->node.next) w = std::max(w, ui::child_width(c));
  return w;
}

int64_t pages_get_height(ui::Element* e) {
  int64_t h = 0;
  for (ui::Element* c = e->children.head; c; c = c->node.next) h = std::max(h, ui::child_height(c));
  return h;
}

// The height for a width is likewise the tallest any page would need at that width.
int64_t pages_get_height_for_width(ui::Element* e, int64_t width) {
  int64_t h = 0;
  for (ui::Element* c = e->children.head; c; c = c->node.next) h = std::max(h, ui::child_height_for(c, width));
  return h;
}

void pages_layout(ui::Element* e) {
  // Every page, hidden or not, is given the container's full bounds.
  for (ui::Element* c = e->children.head; c; c = c->node.next) ui::element_arrange(c, e->bounds);
}

// ---- Header ----

void note_paint(ui::Box* box, const ui::Painter& painter, ui::Context* ctx) {
  const ui::Rect r = box->element.bounds;
  // The painted text is the box's accessible name, so what is shown and what is read out are one
  // string.
  const std::string_view text = box->inspect_props.name;
  const int64_t w = ui::text_measure(ctx, ui::Text_Style::Caption, text, false).w;
  ui::paint_styled_text(painter, ctx, ui::Text_Style::Caption, text, r.l + (r.r - r.l - w) / 2, (r.t + r.b) / 2,
                        ctx->theme.text_low, false);
}

}  // namespace

Status_Toggle* status_toggle_make(ui::Element* parent, std::string_view key, std::string_view label, bool* value) {
  // Tab_Stop lets keyboard focus reach the toggle, for toggle_key_down.
  auto* t = ui::element_make_in_scope<Status_Toggle>(parent->ctx, parent, key,
                                                     {ui::Element_Flag::Tab_Stop, ui::Element_Flag::V_Fill},
                                                     "Status_Toggle");
  t->label = label;
  t->value = value;
  // A left press is taken on mouse down; the flip happens on the click.
  t->element.input.mouse_down = ui::receiver_press_left;
  t->element.input.clicked = toggle_flip;
  t->element.input.key_down = toggle_key_down;
  t->element.control.get_width = toggle_get_width;
  t->element.control.get_height = toggle_get_height;
  t->element.control.paint = toggle_paint;
  t->element.control.get_cursor = ui::receiver_cursor_hand;
  t->element.control.inspect = toggle_inspect;
  return t;
}

void settings_tabs_make(ui::Element* parent, App_State& state) {
  ui::Context* ctx = parent->ctx;
  // A column holding the centred tab row above the description note.
  ui::Panel* header = vertical_panel(parent, "header", Spacing_Size::MD);
  ui::Panel* row = ui::panel_make(&header->element, "tab-row", true, Spacing_Size::None, Spacing_Size::None);
  row->element.flags.set(ui::Element_Flag::H_Fill);
  // Equal filling boxes before and after the group centre it in the row.
  ui::box_make(&row->element, "before", {}, {ui::Element_Flag::H_Fill}, nullptr, nullptr);
  // The group needs an int64_t*, so the current tab is copied into the arena rather than bound to
  // state.settings_tab.
  int64_t* tab = arena_value(ctx, int64_t(state.settings_tab), "tabs");
  ui::Tab_Group* group = ui::tab_group_make(&row->element, "tabs", tab);
  group->panel.gap = Spacing_Size::None;
  group->panel.padding = Spacing_Size::XS;
  group->panel.element.control.paint = tab_group_paint;
  int64_t widest = 0;
  for (size_t i = 0; i < settings_tabs.size(); ++i) {
    ui::Tab* t = ui::tab_group_option_make(group, settings_tabs[i].key, settings_tabs[i].label, int64_t(i));
    t->element.control.get_width = settings_tab_width;
    t->element.control.get_height = settings_tab_height;
    t->element.control.paint = settings_tab_paint;
    // The note is made as wide as the longest description, so the header keeps one width across
    // tabs.
    widest = std::max(widest, ui::text_measure(ctx, ui::Text_Style::Caption, settings_tabs[i].description, false).w);
  }
  ui::box_make(&row->element, "after", {}, {ui::Element_Flag::H_Fill}, nullptr, nullptr);
  // A tab change is clamped to the three tabs and written to the state before the pages are built
  // below.
  if (ui::Frame_Event* ev = ui::event_take_event(ctx, group->panel.element.id, ui::Frame_Event_Kind::Value_Changed)) {
    state.settings_tab = Settings_Tab(std::clamp<int64_t>(int64_t(ev->number), 0, 2));
    state.rebuild = true;
  }
  const std::string_view description = settings_tabs[size_t(state.settings_tab)].description;
  // One caption line's height, measured on "Ag", a string with both tall and descending letters.
  const int64_t line = ui::text_measure(ctx, ui::Text_Style::Caption, "Ag", false).h;
  // note_paint draws the description from the box's inspect name, set just below.
  ui::Box* note = ui::box_make(&header->element, "note", {widest, line}, {ui::Element_Flag::H_Fill}, note_paint, nullptr);
  note->inspect_props.role = "text";
  note->inspect_props.name = description;
}

namespace {

// ---- Folders ----

struct Folder_List {
  // The root list's scroll view; null when there are no roots, and then folder_list_size does
  // nothing.
  ui::Scroll_View* list = nullptr;
  // The first root's row, whose height sets the list's least height and the label's height.
  ui::Element* first_row = nullptr;
  // The settings row's first child, whose height is pinned to one root row.
  ui::Element* label_cell = nullptr;
};

Folder_List folders_page_make(ui::Element* pages, App_State& state) {
  ui::Context* ctx = pages->ctx;
  Folder_List out;
  ui::Panel* page = vertical_panel(pages, "folders", Spacing_Size::MD);
  // A page not on the current tab is still built, hidden, so the pages container can size to it.
  if (state.settings_tab != Settings_Tab::Folders) page->element.flags.set(ui::Element_Flag::Hidden);
  ui::Element* p = &page->element;
  const size_t roots = state.discovery_roots.size();
  if (roots > 0) {
    ui::Panel* controls = ui::settings_row_make(p, "folders", "Folders");
    // The row's first child, the cell holding the "Folders" label.
    out.label_cell = controls->element.parent->children.head;
    ui::Scroll_Axes vertical;
    vertical.set(ui::Scroll_Axis::Vertical);
    // Vertical scrolling only, with an overlay bar, so the list can be shorter than its roots.
    out.list = ui::scroll_view_make(&controls->element, "list", vertical, ui::Scroll_Bar_Policy::Overlay, 0);
    out.list->element.flags.set(ui::Element_Flag::H_Fill);
    ui::Panel* list = vertical_panel(&out.list->element, "folders", Spacing_Size::MD);
    for (size_t i = 0; i < roots; ++i) {
      const Discovery_Root& root = state.discovery_roots[i];
      // Row keys carry the root's index, so each row keeps its own id across passes.
      ui::Panel* row = ui::panel_make(&list->element, frame_text(ctx, "folder-" + std::to_string(i)), true,
                                      Spacing_Size::MD, Spacing_Size::None);
      row->element.flags.set(ui::Element_Flag::H_Fill);
      if (i == 0) out.first_row = &row->element;
      const std::string shown = folder_display(root.path);
      ui::Element* path = folder_path_make(&row->element, "path", frame_text(ctx, shown));
      path->flags.set(ui::Element_Flag::H_Fill);
      path->flags.set(ui::Element_Flag::V_Fill);
      note_make(&row->element, "kind", root.project ? "project" : "folder of projects");
      // Remove buttons appear only when there are two or more roots, so the last root cannot be
      // removed here.
      if (roots >= 2) {
        ui::Button* remove = ui::button_make(&row->element, "remove", "Remove", ui::Button_Variant::Default);
        remove->element.inspect_name = frame_text(ctx, "Remove " + shown);
        // Only the index is recorded in root_remove; this page does not remove the root.
        if (ui::event_take(ctx, remove->element.id, ui::Frame_Event_Kind::Activated)) state.root_remove = int64_t(i);
      }
    }
  }
  // With roots, the add row has no label and sits under the list; with none, it carries the
  // "Folders" label.
  ui::Panel* add = ui::settings_row_make(p, "folder-add", roots == 0 ? "Folders" : "");
  ui::Button* add_button = ui::button_make(&add->element, "add-folder", "Add\u2026", ui::Button_Variant::Default);
  if (ui::event_take(ctx, add_button->element.id, ui::Frame_Event_Kind::Activated)) {
    // Asks for a folder pick that adds a root rather than replacing one.
    state.folder_choice_pending = true;
    state.folder_choice_replace = false;
  }
  if (state.folder_picker_missing) {
    ui::Panel* row = ui::settings_row_make(p, "folder-no-picker", "");
    ui::wrapped_label_make(&row->element, "note", no_folder_picker_text, ui::Text_Style::Caption, false, true)
        ->element.flags.set(ui::Element_Flag::H_Fill);
  }
  if (!state.snapshot.error.empty()) {
    ui::Panel* row = ui::settings_row_make(p, "folder-error", "");
    note_make(&row->element, "error", frame_text(ctx, state.snapshot.error));
  }
  // The draft is refilled through tasks_folder_draft_reset whenever it isn't marked ready.
  if (!state.tasks_folder_draft_ready) tasks_folder_draft_reset(state);
  ui::Panel* folder = ui::settings_row_make(p, "tasks-folder", "Task folder");
  ui::Text_Field* field = ui::text_field_make(&folder->element, "field", &state.tasks_folder_draft, "docs/tasks");
  field->element.flags.set(ui::Element_Flag::H_Fill);
  // Enter sets the same pending flag that closing the page sets, so a submitted folder is handled
  // the same way.
  if (ui::event_take(ctx, field->element.id, ui::Frame_Event_Kind::Text_Submitted)) state.tasks_folder_pending = true;
  if (!state.tasks_folder_error.empty()) {
    ui::Panel* row = ui::settings_row_make(p, "tasks-folder-error", "");
    note_make(&row->element, "error", frame_text(ctx, state.tasks_folder_error));
  }
  return out;
}

// The root list as tall as makes the Folders page match the taller other
// page, but never below three and a half rows; the "Folders" label lines up
// with the first root.
void folder_list_size(const Folder_List& folders, ui::Element* pages) {
  if (!folders.list) return;
  ui::Context* ctx = pages->ctx;
  // The measures below are taken with the preferred height at 2^40, far above any page, and the
  // final value replaces it.
  folders.list->preferred_height = int64_t(1) << 40;
  ui::Element* page[3] = {};
  int64_t i = 0;
  // The first three children are the pages in the order build_settings makes them: folders,
  // appearance, general.
  for (ui::Element* c = pages->children.head; c && i < 3; c = c->node.next) page[i++] = c;
  const int64_t folders_h = ui::child_height(page[0]);
  const int64_t others_h = std::max(ui::child_height(page[1]), ui::child_height(page[2]));
  const int64_t list_h = ui::child_height(&folders.list->element);
  const int64_t row_h = folders.first_row ? ui::child_height(folders.first_row) : 0;
  const int64_t least = int64_t(std::ceil(3.5 * double(row_h + ctx->theme.gap[Spacing_Size::MD])));
  // The list grows or shrinks by the gap between the pages. With folders at 500, the list at 300
  // and the taller other page at 400, the list gets 200. That holds unless 3.5 rows is more: with
  // 28-px rows and an 8-px gap, the floor is ceil(3.5 x 36) = 126.
  folders.list->preferred_height = std::max(list_h + others_h - folders_h, least);
  if (folders.label_cell) {
    // Without V_Fill and with the height of one root row (at least 1), the label stays level with
    // the first root instead of stretching along the list.
    folders.label_cell->flags.clear(ui::Element_Flag::V_Fill);
    reinterpret_cast<ui::Box*>(folders.label_cell)->preferred.h = std::max<int64_t>(row_h, 1);
  }
}

// ---- Appearance ----

constexpr std::string_view hidden_palettes[] = {"sorvo-light", "sorvo-dark", "fenwix-light", "fenwix-dark"};
// In each option table the position is the value written back: appearance 0..2, motion 0..3 as
// Motion_Mode, value colours as Value_Colors, widths through width_order, and dates as
// Date_Format.
constexpr std::string_view appearance_options[][2] = {{"system", "System"}, {"light", "Light"}, {"dark", "Dark"}};
constexpr std::string_view motion_options[][2] = {{"off", "Off"}, {"slow", "Slow"}, {"normal", "Normal"}, {"fast", "Fast"}};
constexpr std::string_view value_color_options[] = {"Off", "Text", "Pills"};
constexpr std::string_view width_options[] = {"Narrow", "Normal", "Wide", "Fit"};
constexpr std::string_view date_options[] = {"European", "US", "ISO"};

// Takes this element's Value_Changed event, if any, and stores its number; non-zero means one was
// taken and acted on.
int64_t changed_number(ui::Context* ctx, int64_t id, int64_t* value) {
  if (ui::Frame_Event* ev = ui::event_take_event(ctx, id, ui::Frame_Event_Kind::Value_Changed)) {
    *value = int64_t(ev->number);
    return true;
  }
  return false;
}

void appearance_page_make(ui::Element* pages, App_State& state) {
  ui::Context* ctx = pages->ctx;
  ui::Panel* page = vertical_panel(pages, "appearance", Spacing_Size::MD);
  if (state.settings_tab != Settings_Tab::Appearance) page->element.flags.set(ui::Element_Flag::Hidden);
  ui::Element* p = &page->element;

  ui::Panel* mode = ui::settings_row_make(p, "mode", "Appearance");
  // Bound straight to appearance_choice, which settings_choices_refresh has just set.
  ui::Radio_Group* choice = ui::radio_group_make(&mode->element, "choice", &state.appearance.appearance_choice);
  choice->panel.element.inspect_name = "Appearance";
  for (size_t i = 0; i < std::size(appearance_options); ++i)
    ui::radio_group_option_make(choice, appearance_options[i][0], appearance_options[i][1], int64_t(i));
  int64_t picked = 0;
  if (changed_number(ctx, choice->panel.element.id, &picked)) settings_appearance_choose(ctx, state, picked);

  ui::Panel* palettes = ui::settings_row_make(p, "palettes", "Palettes");
  const auto own = default_palette_entries();
  // Each select reports whether its palette changed.
  bool apply = ui::appearance_palette_select(&palettes->element, "light-palette", "Light", "Light palette",
                                         ui::System_Appearance::Light, &state.appearance.light_palette,
                                         &state.appearance.light_choice, own, hidden_palettes);
  // With `|=` the dark select is built even when the light one already changed.
  apply |= ui::appearance_palette_select(&palettes->element, "dark-palette", "Dark", "Dark palette",
                                         ui::System_Appearance::Dark, &state.appearance.dark_palette,
                                         &state.appearance.dark_choice, own, hidden_palettes);
  // A palette change applies the theme and saves.
  if (apply) {
    appearance_apply(ctx, state);
    preferences_save(state);
  }

  ui::Panel* colors = ui::settings_row_make(p, "value-colors", "Value colors");
  ui::Select* select = ui::select_make(&colors->element, "value-colors", value_color_options, &state.value_colors_choice);
  if (changed_number(ctx, select->element.id, &picked)) settings_value_colors_choose(state, picked);
  // The toggle writes value_colors_match itself; its event only needs a rebuild and a save.
  Status_Toggle* match = status_toggle_make(&colors->element, "value-colors-match", "Match palette",
                                            &state.value_colors_match);
  // With value colours off, the match toggle is disabled and drawn at 40% opacity.
  if (state.value_colors == Value_Colors::Off) {
    match->element.flags.set(ui::Element_Flag::Disabled);
    match->element.opacity = 0.4f;
  }
  if (ui::event_take(ctx, match->element.id, ui::Frame_Event_Kind::Toggled)) {
    state.rebuild = true;
    preferences_save(state);
  }

  ui::Panel* motion = ui::settings_row_make(p, "motion", "Motion");
  // The radio shows the context's motion mode through an arena copy.
  int64_t* motion_choice = arena_value(ctx, int64_t(ctx->motion_mode), "motion");
  ui::Radio_Group* speed = ui::radio_group_make(&motion->element, "choice", motion_choice);
  speed->panel.element.inspect_name = "Motion";
  for (size_t i = 0; i < std::size(motion_options); ++i)
    ui::radio_group_option_make(speed, motion_options[i][0], motion_options[i][1], int64_t(i));
  if (changed_number(ctx, speed->panel.element.id, &picked)) {
    settings_motion_choose(ctx, state, picked);
    *motion_choice = int64_t(ctx->motion_mode);
  }
}

// ---- General ----

void build_stale_setting(ui::Element* page, App_State& state) {
  ui::Context* ctx = page->ctx;
  ui::Panel* row = ui::settings_row_make(page, "stale", "Stale after");
  // One label per entry of stale_hour_steps, built each pass into an arena array, e.g. 1 gives "1
  // hour" and 2 gives "2 hours".
  const size_t n = std::size(stale_hour_steps);
  auto* options = static_cast<std::string_view*>(
      ui::element_arena_alloc(ctx, sizeof(std::string_view) * n, alignof(std::string_view), "stale-hours"));
  for (size_t i = 0; i < n; ++i) options[i] = frame_text(ctx, stale_option_text(stale_hour_steps[i]));
  ui::Select* select = ui::select_make(&row->element, "stale-hours", {options, n}, &state.stale_choice);
  select->element.inspect_name = "Stale after";
  int64_t picked = 0;
  if (changed_number(ctx, select->element.id, &picked)) settings_stale_choose(state, picked);
  note_make(&row->element, "note", "without a file change");
}

// A fixed 280-px width, so the note wraps instead of setting the dialog's width.
int64_t update_note_width(ui::Element*) { return 280; }

void build_update_setting(ui::Element* page, App_State& state) {
  ui::Context* ctx = page->ctx;
  ui::Panel* row = ui::settings_row_make(page, "updates", "Updates");
  ui::Panel* column = ui::panel_make(&row->element, "column", false, Spacing_Size::SM, Spacing_Size::None);
  column->element.flags.set(ui::Element_Flag::H_Fill);
  // A build without an update address never asks, whatever the setting
  // says: the box shows that and takes no change, and the stored setting
  // is left for a build that has one.
  const std::string base = update::endpoint_base(update::Endpoint::Update);
  // An empty update endpoint base means this build has no update service.
  const bool service = !base.empty();
  // The box's value lives only for this pass; a toggle always turns over
  // what the state holds.
  bool* check = arena_value(ctx, service && !state.update_check_disabled, "check");
  const bool toggled = ui::checkbox_make(&column->element, "check", "Check for updates", check);
  // The checkbox is column's latest child, hence the tail.
  if (!service) column->element.children.tail->flags.set(ui::Element_Flag::Disabled);  // the box
  // A toggle inverts the stored flag: with update_check_disabled false, the call passes false and
  // the flag becomes true.
  if (toggled && service) settings_update_check_set(state, state.update_check_disabled);
  std::string text = "This build has no update service, so Varnel never checks for updates.";
  if (service) {
    // The service's host goes into the note when one can be read from the base; otherwise a
    // generic wording is used.
    const std::string host = update::url_host(base);
    text = host.empty() ? "At start-up Varnel asks the update service for the latest version number."
                        : "At start-up Varnel asks " + host + " for the latest version number.";
    text += " Your files never leave your machine.";
  }
  ui::Wrapped_Label* note =
      ui::wrapped_label_make(&column->element, "note", frame_text(ctx, text), ui::Text_Style::Caption, false, true);
  note->element.flags.set(ui::Element_Flag::H_Fill);
  // The note wraps to the width the other rows give the page instead of
  // widening the dialog to its one-line length.
  note->element.control.get_width = update_note_width;
  const std::string_view latest = state.update.latest_text();
  // The "available" line only appears once a latest version is known.
  if (latest.empty()) return;
  ui::Panel* available = ui::panel_make(&column->element, "available", true, Spacing_Size::SM, Spacing_Size::None);
  ui::label_make(&available->element, "text", frame_text(ctx, "Varnel " + std::string(latest) + " is available."),
                 ui::Text_Style::Body, false, false);
  const std::string page_url = update::endpoint_url(update::Endpoint::Site, update::product_page_path);
  // The link appears only when a site address exists and opens it on activation, through the
  // state's open_url hook when one is set.
  if (!page_url.empty() && ui::link_make(&available->element, "download", "Get it")) {
    if (state.open_url)
      state.open_url(page_url);
    else
      native::open_url(page_url);
  }
}

void general_page_make(ui::Element* pages, App_State& state) {
  ui::Context* ctx = pages->ctx;
  ui::Panel* page = vertical_panel(pages, "general", Spacing_Size::MD);
  if (state.settings_tab != Settings_Tab::General) page->element.flags.set(ui::Element_Flag::Hidden);
  ui::Element* p = &page->element;

  ui::Panel* view = ui::settings_row_make(p, "view", "View");
  ui::Panel* width = ui::panel_make(&view->element, "board-width", true, Spacing_Size::SM, Spacing_Size::None);
  ui::Label* label = ui::label_make(&width->element, "label", "Kanban width", ui::Text_Style::Body, false, true);
  label->element.flags.set(ui::Element_Flag::V_Fill);
  // The select shows the width in its own order, via board_width_index.
  int64_t* width_choice = arena_value(ctx, board_width_index(state.board.width), "board-width");
  ui::Select* width_select = ui::select_make(&width->element, "choice", width_options, width_choice);
  width_select->element.inspect_name = "Kanban width";
  int64_t picked = 0;
  if (changed_number(ctx, width_select->element.id, &picked)) {
    settings_board_width_choose(state, picked);
    *width_choice = board_width_index(state.board.width);
  }

  build_stale_setting(p, state);

  ui::Panel* dates = ui::settings_row_make(p, "dates", "Dates");
  ui::Select* date_select = ui::select_make(&dates->element, "date-format", date_options, &state.date_choice);
  date_select->element.inspect_name = "Dates";
  if (changed_number(ctx, date_select->element.id, &picked)) settings_date_format_choose(state, picked);
  // The note shows today's date in the chosen format, as a sample.
  note_make(&dates->element, "note", frame_text(ctx, date_text(today_cached(), state.date_format, Date_Form::Full)));

  build_update_setting(p, state);
}

// ---- Footer ----

void footer_make(ui::Element* parent, App_State& state) {
  ui::Context* ctx = parent->ctx;
  ui::Panel* footer = ui::panel_make(parent, "footer", true, Spacing_Size::MD, Spacing_Size::None);
  footer->element.flags.set(ui::Element_Flag::H_Fill);
  ui::Button* about = ui::button_make(&footer->element, "about", "About Varnel", ui::Button_Variant::Ghost);
  // About closes the page and leaves a flag; build_settings opens the about box in the next pass,
  // once settings_open reads false.
  if (ui::event_take(ctx, about->element.id, ui::Frame_Event_Kind::Activated)) {
    settings_page_close(state);
    state.about_after_settings = true;
    state.rebuild = true;
  }
  // The settings folder button appears only when the preferences path is known.
  if (!state.preferences_path.empty()) {
    const std::string folder = std::filesystem::path(state.preferences_path).parent_path().string();
    ui::Button* open = ui::button_make(&footer->element, "settings-folder", "Settings folder", ui::Button_Variant::Ghost);
    std::error_code error;
    // It is disabled when the file's parent is not a directory; the error_code form reports a
    // failed check as "not a directory" instead of throwing.
    if (!std::filesystem::is_directory(folder, error)) open->element.flags.set(ui::Element_Flag::Disabled);
    if (ui::event_take(ctx, open->element.id, ui::Frame_Event_Kind::Activated)) reveal_file(state, folder);
  }
  // The filling spacer pushes Done to the right end.
  ui::box_make(&footer->element, "space", {}, {ui::Element_Flag::H_Fill}, nullptr, nullptr);
  ui::Button* done = ui::button_make(&footer->element, "done", "Done", ui::Button_Variant::Primary);
  if (ui::event_take(ctx, done->element.id, ui::Frame_Event_Kind::Activated)) settings_page_close(state);
}

}  // namespace

void build_settings(ui::Context* ctx, App_State& state) {
  ui::Dialog* dialog = nullptr;
  // When dialog_make returns true, the page closes the same way Done closes it.
  if (ui::dialog_make(ctx, "settings-dialog", state.settings_open, ui::Dialog_Style::Centered, {400, 300}, &dialog))
    settings_page_close(state);
  // Runs before the footer can set the flag in this pass, so a request made by the About button is
  // acted on in the pass after.
  if (state.about_after_settings && !state.settings_open) {
    state.about_after_settings = false;
    about_open(state);
    state.rebuild = true;
  }
  // A null dialog means nothing is shown this pass, so no controls are built.
  if (!dialog) return;

  // The indices are refreshed before any control reads them.
  settings_choices_refresh(state);
  ui::Panel* panel = ui::panel_make(&dialog->overlay.element, "panel", false, Spacing_Size::XL, Spacing_Size::LG);
  ui::Element* p = &panel->element;
  settings_tabs_make(p, state);
  // Sized to the largest page and clipping its children, so every tab shares one page area.
  ui::Element* pages = ui::element_make_in_scope(ctx, p, "pages", {ui::Element_Flag::H_Fill, ui::Element_Flag::V_Fill,
                                                                   ui::Element_Flag::Clip_Children});
  pages->control.get_width = pages_get_width;
  pages->control.get_height = pages_get_height;
  pages->control.get_height_for_width = pages_get_height_for_width;
  pages->control.layout = pages_layout;
  const Folder_List folders = folders_page_make(pages, state);
  appearance_page_make(pages, state);
  general_page_make(pages, state);
  // Runs after all three pages exist, because it measures the other two.
  folder_list_size(folders, pages);
  footer_make(p, state);
}

}  // namespace varnel
