// The toolkit's state for one window and the frame cycle: the frame arena,
// the per-id state and session maps, tracking ids, input, events, zoom, theme.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "text_edit/text_edit.h"
#include "ui/arena.h"
#include "ui/debug.h"
#include "ui/element.h"
#include "ui/input.h"
#include "ui/motion.h"
#include "ui/overlay.h"
#include "ui/rich_text.h"
#include "ui/scroll.h"
#include "ui/shortcut.h"
#include "ui/text_field.h"
#include "ui/theme.h"

namespace renderer {
struct Context;
struct Frame;
}  // namespace renderer

namespace ui {

struct Select_Session {
  int64_t last_seen = 0;
  int64_t highlighted = 0;
};

struct Tooltip_Session {
  int64_t last_seen = 0;
  double active_since = 0;
  bool active = false;
  bool pending = false;
  bool suppressed = false;
  int64_t press_count = 0;
};

struct Tree_Node_State {
  bool expanded = false;
  int64_t last_seen = 0;
};

struct Tree_Session {
  int64_t last_seen = 0;
  absl::flat_hash_map<int64_t, Tree_Node_State> nodes;
  std::vector<int64_t> visible;
  int64_t focused_index = 0;
};

struct Table_Session {
  int64_t last_seen = 0;
  int64_t sort_column = 0;
  bool descending = false;
  std::vector<int64_t> order;
  std::vector<int64_t> scratch;
  int64_t keyboard_column = 0;
  int64_t selected_display_index = 0;
};

struct Dock_Drag_Session {
  int64_t last_seen = 0;
};

struct Number_Drag_Session {
  int64_t last_x = 0;
};

struct Rich_Selection {
  int64_t id = 0;
  int64_t anchor = 0;
  int64_t focus = 0;
  int64_t last_seen = 0;
};

struct Virtual_Keepalive {
  int64_t list_id = 0;
  int64_t row_id = 0;
};

enum class Window_Button_Kind : uint8_t { Minimize = 0, Maximize = 1, Close = 2 };

struct Window_Chrome {
  bool buttons = false;
  void* user_data = nullptr;
  void (*command)(void* user_data, Window_Button_Kind kind) = nullptr;
  bool maximized = false;
  Rect bounds[3];
  Rect top_bar;
  Rect top_bar_hole;
  bool buttons_in_top_bar = false;
};

// A monotonic clock in nanoseconds; tests replace it to time double clicks,
// the wheel latch and the caret exactly.
struct Clock {
  int64_t (*now_ns)(void* user) = nullptr;
  void* user = nullptr;
};
int64_t clock_monotonic_ns(void* user);

template <class T>
using Id_Map = absl::flat_hash_map<int64_t, T>;

struct Context {
  Frame_Arena element_arena;
  int64_t element_arena_peak = 0;
  Element* root = nullptr;
  Rect viewport;
  Element* top_bar = nullptr;
  int64_t top_bar_height = 0;
  bool overlay_was_open = false;
  float zoom = 1;
  bool zoom_keys = false;
  bool zoom_changed = false;
  bool zoom_pending = false;
  int64_t frame = 0;
  float delta_seconds = 0;
  Theme theme;
  Id_Map<std::unique_ptr<Element_State>> states;
  Id_Map<std::unique_ptr<Text_Session>> text_sessions;
  Id_Map<std::unique_ptr<Text_Area_Session>> text_area_sessions;
  Id_Map<std::unique_ptr<Scroll_Session>> scroll_sessions;
  Id_Map<std::unique_ptr<Tree_Session>> tree_sessions;
  Id_Map<std::unique_ptr<Table_Session>> table_sessions;
  Id_Map<Select_Session> select_sessions;
  Id_Map<Tooltip_Session> tooltip_sessions;
  Id_Map<std::unique_ptr<Dock_Drag_Session>> dock_sessions;
  Id_Map<Number_Drag_Session> number_drag_sessions;
  Rich_Selection rich_selection;
  // Rich-text layouts made without a cache: they live until the next pass.
  std::vector<std::unique_ptr<Rich_Layout>> pass_rich_layouts;
  // The elements of this pass by id, in one block: a list of 10,000 rows
  // makes 10,000 entries in every pass.
  Id_Map<Element*> id_table;
  int64_t hovered_id = 0;
  int64_t active_id = 0;
  Virtual_Keepalive virtual_keepalive[2];
  int64_t focused_id = 0;
  std::vector<Overlay_Layer> overlays;
  std::vector<Overlay*> overlay_draw;
  Id_Map<Overlay_Session> overlay_sessions;
  Mouse_Button press_button = Mouse_Button::Left;
  Point press_origin;
  bool press_dragged = false;
  Point mouse{-1, -1};
  bool mouse_inside = false;
  Modifiers current_modifiers;
  bool focus_from_keyboard = false;
  int64_t press_count = 0;
  int64_t press_target_id = 0;
  int64_t wheel_latch_id = 0;
  int64_t wheel_latch_tick = 0;
  double time_seconds = 0;
  int64_t last_click_id = 0;
  double last_click_time = 0;
  int64_t click_count = 0;
  std::vector<Frame_Event> events;
  std::vector<Input_Event> input;
  std::vector<Shortcut_Binding> shortcuts;
  bool suppress_text_input = false;
  bool text_input_reset_requested = false;
  bool shortcut_handled = false;
  renderer::Context* renderer = nullptr;
  void* clipboard_user_data = nullptr;
  std::string (*clipboard_get)(void* user_data) = nullptr;
  // True when the system clipboard took the text.
  bool (*clipboard_set)(void* user_data, std::string_view text) = nullptr;
  Window_Chrome window_chrome;
  bool building = false;
  bool scroll_clamped_this_frame = false;
  bool frame_requested = false;
  Motion_Mode motion_mode = Motion_Mode::Normal;
  // Long lists make every row instead of those near their viewport: only for
  // comparing the two builds.
  bool build_all_rows = false;
  // What a view keeps of its own from pass to pass, by the id of one of its
  // elements; it lives as long as the window.
  Id_Map<std::shared_ptr<void>> view_memory;
  Id_Map<Motion_Track> motion_tracks;
  bool motion_hidden = false;
  Debug_Overlay debug;
  Clock clock;

  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context();
};

void context_init(Context* ctx, renderer::Context* renderer);
void context_destroy(Context* ctx);
Element* context_begin_frame(Context* ctx, Rect viewport, const std::vector<Input_Event>& input, float delta_seconds);
bool context_needs_frame(const Context* ctx);
Point context_to_ui_point(const Context* ctx, Point p);
Text_Input_Target context_text_input_rect(Context* ctx);
void context_set_zoom(Context* ctx, float zoom);
bool context_clipboard_set(Context* ctx, std::string_view text);
using Clipboard_Text = text_edit::Clipboard_Text;
Clipboard_Text context_clipboard_get(Context* ctx);
// The procedures handed to text-editing states, with the context as user data.
bool context_clipboard_set_proc(void* ctx, std::string_view text);
Clipboard_Text context_clipboard_get_proc(void* ctx);

int64_t context_now_ns(const Context* ctx);
// The parts joined into text in the frame arena; it lives until the next pass.
std::string_view context_frame_text(Context* ctx, std::initializer_list<std::string_view> parts);
// printf into the frame arena: the numbered keys a pass makes ("item-3").
std::string_view context_frame_format(Context* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
Element* context_find(const Context* ctx, int64_t id);
void context_clear_events(Context* ctx);

// The view memory of an id as a T, made on first use.
template <class T>
T& context_view_memory(Context* ctx, int64_t id) {
  std::shared_ptr<void>& slot = ctx->view_memory[id];
  if (!slot) slot = std::make_shared<T>();
  return *static_cast<T*>(slot.get());
}

void root_layout(Element* root);
void root_paint(Element* root, const Painter& painter);

// The zoom with a value of 0 or less taken as 1.
inline float effective_zoom(float zoom) { return zoom > 0 ? zoom : 1.0f; }
// A zoom as the window takes it: to the nearest tenth, within 0.7..2.0, to
// hundredths so that stepping adds no float drift.
float zoom_round(float zoom);

}  // namespace ui
