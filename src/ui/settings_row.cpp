/*
 * Builds rows for the settings page. A plain row is a horizontal panel holding a label box and a
 * controls panel that fills the rest; the caller gets the controls panel. The palette row gathers
 * the palettes of one appearance into two parallel arena arrays, titles for the Select and ids for
 * the result, and points the Select at the caller's index. When a Value_Changed event arrives for
 * that Select, the row maps its number back to a palette id.
 */
#include "ui/settings_row.h"

#include <algorithm>

#include "ui/context.h"
#include "ui/label.h"
#include "ui/paint.h"
#include "ui/select.h"

namespace ui {

namespace {

// The label cell's user data. The box keeps only a pointer to it, so it lives in the arena rather
// than on this stack frame.
struct Row_Label {
  std::string_view text;
};

// Arena memory for `count` values of T, which are never constructed or destroyed, hence the
// trivially destructible check. At least one element is requested, so a zero count still yields a
// usable block.
template <class T>
T* arena_array(Context* ctx, size_t count, std::string_view key) {
  static_assert(std::is_trivially_destructible_v<T>);
  return static_cast<T*>(element_arena_alloc(ctx, sizeof(T) * std::max<size_t>(count, 1), alignof(T), key));
}

bool contains(std::span<const std::string_view> ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// True when `id` names a catalogue entry of this appearance. The second loop uses it to skip a
// custom palette that shares a built-in id, because that palette has already taken the built-in's
// slot.
bool builtin_of(std::string_view id, System_Appearance appearance) {
  for (const Theme_Entry& e : theme_catalogue())
    if (e.appearance == appearance && e.id == id) return true;
  return false;
}

}  // namespace

void settings_row_label_paint(Box* box, const Painter& painter, Context* ctx) {
  const auto* label = static_cast<const Row_Label*>(box->user);
  if (!label) return;
  const Rect r = box->element.bounds;
  // Text starts at the cell's left edge with its y at the vertical middle; for example t=10 and
  // b=30 give y=20.
  paint_styled_text(painter, ctx, Text_Style::Body, label->text, r.l, r.t + (r.b - r.t) / 2, ctx->theme.text_hi, false);
}

Panel* settings_row_make(Element* parent, std::string_view key, std::string_view label) {
  Context* ctx = parent->ctx;
  Panel* row = panel_make(parent, key, true, Spacing_Size::MD, Spacing_Size::None);
  row->element.flags.set(Element_Flag::H_Fill);
  // The cell is at least settings_label_min_width wide, so the controls of stacked rows start at
  // the same x. A wider label pushes its own row's controls to the right. The height is at least
  // 1.
  const Size size = text_measure(ctx, Text_Style::Body, label, false);
  auto* user = arena_array<Row_Label>(ctx, 1, key);
  user->text = label;
  Box* cell = box_make(&row->element, "label", Size{std::max(size.w, settings_label_min_width), std::max<int64_t>(size.h, 1)},
                       {Element_Flag::V_Fill}, settings_row_label_paint, user);
  // An empty label gets no text role or name for inspection.
  if (!label.empty()) {
    cell->inspect_props.role = "text";
    cell->inspect_props.name = label;
  }
  Panel* controls = panel_make(&row->element, "controls", true, Spacing_Size::MD, Spacing_Size::None);
  controls->element.flags.set(Element_Flag::H_Fill);
  controls->element.flags.set(Element_Flag::V_Fill);
  return controls;
}

bool appearance_palette_select(Element* parent, std::string_view key, std::string_view label, std::string_view name,
                               System_Appearance appearance, std::string* palette_id, int64_t* choice,
                               std::span<const Theme_Entry> custom_palettes, std::span<const std::string_view> hidden_ids) {
  Context* ctx = parent->ctx;
  Panel* row = panel_make(parent, key, true, Spacing_Size::SM, Spacing_Size::None);
  row->element.flags.set(Element_Flag::H_Fill);
  row->element.flags.set(Element_Flag::V_Fill);
  Label* caption = label_make(&row->element, "label", label, Text_Style::Body, false, true);
  caption->element.flags.set(Element_Flag::V_Fill);

  const std::span<const Theme_Entry> builtins = theme_catalogue();
  // There is one slot for every built-in and every custom palette. The filters only drop entries,
  // so count never exceeds room.
  const size_t room = custom_palettes.size() + builtins.size();
  auto* titles = arena_array<std::string_view>(ctx, room, key);
  auto* ids = arena_array<std::string_view>(ctx, room, key);
  size_t count = 0;
  for (const Theme_Entry& e : builtins) {
    if (e.appearance != appearance || contains(hidden_ids, e.id)) continue;
    // A custom palette with the same id lends its entry, which is shown in the built-in's position
    // in table order.
    const Theme_Find_Result found = theme_find(e.id, appearance, custom_palettes);
    const Theme_Entry& entry = found.found ? found.entry : e;
    titles[count] = entry.title;
    ids[count] = entry.id;
    ++count;
  }
  for (const Theme_Entry& e : custom_palettes) {
    if (e.appearance != appearance || builtin_of(e.id, appearance)) continue;
    titles[count] = e.title;
    ids[count] = e.id;
    ++count;
  }

  // A null palette_id searches for an empty id. When nothing matches, index 0 is shown, but
  // *palette_id is left as it is until the user picks an entry.
  const std::string_view current = palette_id ? std::string_view(*palette_id) : std::string_view();
  const auto at = std::find(ids, ids + count, current);
  *choice = at == ids + count ? 0 : int64_t(at - ids);

  Select* select = select_make(&row->element, "choice", std::span<const std::string_view>(titles, count), choice);
  select->element.flags.set(Element_Flag::H_Fill);
  element_set_inspect_name(&row->element, "choice", name);

  // An anonymous Select has no id to receive events, and an empty list has no index to clamp to.
  if (select->element.id == 0 || count == 0) return false;
  const Frame_Event* ev = event_take_event(ctx, select->element.id, Frame_Event_Kind::Value_Changed);
  if (!ev) return false;
  // The event's number is clamped into the list; for example, 7 with 3 entries becomes 2.
  const int64_t index = std::clamp<int64_t>(int64_t(ev->number), 0, int64_t(count) - 1);
  if (palette_id) *palette_id = std::string(ids[index]);
  *choice = index;
  return true;
}

}  // namespace ui
