#include "varnel/views/list/preview.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "renderer/command.h"
#include "ui/box.h"
#include "ui/choice_group.h"
#include "ui/label.h"
#include "ui/menu.h"
#include "ui/motion.h"
#include "ui/paint.h"
#include "ui/panel.h"
#include "ui/tooltip.h"
#include "ui/widget.h"
#include "varnel/app/app.h"
#include "varnel/app/element_keys.h"
#include "varnel/app/file_actions.h"
#include "varnel/app/handoff_copy.h"
#include "varnel/app/project_memory.h"
#include "varnel/app/reader_document.h"
#include "varnel/store/fs.h"
#include "varnel/store/task_names.h"
#include "varnel/store/task_write.h"
#include "varnel/views/board/board_card.h"
#include "varnel/views/common/paint_helpers.h"
#include "varnel/views/common/panes.h"
#include "varnel/views/common/theme_apply.h"
#include "varnel/views/list/list_view.h"
#include "varnel/views/list/pick.h"
#include "varnel/views/list/selection.h"
#include "varnel/views/palettes/archive_dialog.h"
#include "varnel/views/palettes/cancel_prompt.h"
#include "varnel/views/reader/reader.h"

namespace varnel {

namespace {

constexpr float fade_seconds = 0.1f;
constexpr float fade_from = 0.55f;
constexpr int64_t readable_min = 380;
constexpr int64_t menu_width = 220;
constexpr int64_t close_size = 24;

uint64_t path_hash(std::string_view path) {
  renderer::Fnv_Hash h;
  h.text(path);
  return h.h;
}

std::string format_count(std::string_view one, std::string_view many, size_t n) {
  if (n < 2) return std::string(one);
  std::string out(many);
  const size_t at = out.find("%d");
  return out.replace(at, 2, std::to_string(n));
}

// The project and path the menu stands for; null project when it is gone.
const Project* menu_subject(const App_State& state, const Task** task) {
  *task = nullptr;
  const Item_Menu& m = state.item_menu;
  if (m.kind == Item_Menu_Kind::Project) {
    if (m.index < 0 || size_t(m.index) >= state.snapshot.projects.size()) return nullptr;
    return &state.snapshot.projects[size_t(m.index)];
  }
  const Project* p = selected_project_get(state);
  if (!p || m.index < 0 || size_t(m.index) >= p->tasks.size()) return nullptr;
  *task = &p->tasks[size_t(m.index)];
  return p;
}

bool menu_takes_selection(const App_State& state) {
  const Item_Menu& m = state.item_menu;
  const bool in_selection =
      std::find(state.selection.begin(), state.selection.end(), m.index) != state.selection.end();
  return !m.single && state.selection.size() >= 2 && in_selection;
}

std::vector<int64_t> menu_targets(const App_State& state) {
  if (menu_takes_selection(state)) return selection_tasks(state);
  return {state.item_menu.index};
}

// The labels need only the count, which the open menu asks for in every pass.
size_t menu_target_count(const App_State& state) {
  return menu_takes_selection(state) ? selection_task_count(state) : 1;
}

constexpr std::string_view hardness_words[] = {"easy", "medium", "hard"};

void menu_act(ui::Context* ctx, App_State& state, const Project& project, const Task* task, std::string_view key) {
  const std::string path = task ? task->path : project.path;
  if (key == "open-goal" && task) {
    goal_scope_set(state, task->fields.id);
    state.selected_task = -1;
    task_select(state, remembered_task_index(state, project));
  } else if (key.starts_with("copy-") && key != "copy-path") {
    const std::vector<int64_t> targets = menu_targets(state);
    const Handoff_Mode mode = key == "copy-task"            ? Handoff_Mode::Labels
                              : key == "copy-start-command" ? Handoff_Mode::Start_Commands
                              : key == "copy-prompt"        ? Handoff_Mode::Prompt
                                                            : Handoff_Mode::Full_Tasks;
    handoff_copy(state, ctx, targets, mode);
  } else if (key == "copy-path") {
    copy_path(state, ctx, path);
  } else if (key == "reveal") {
    reveal_file(state, path);
  } else if (key == "archive") {
    task_archive_command(state, state.selected_project, state.item_menu.index);
  } else if (key.starts_with("status-") && task) {
    const std::string_view status = key.substr(7);
    if (status == "canceled") {
      cancel_prompt_open(state, state.item_menu.index);
    } else {
      Task_Edit edit;
      edit.path = path;
      edit.status = std::string(status);
      task_edit_queue(state, edit);
    }
  } else if (key.starts_with("hardness-") && task) {
    Task_Edit edit;
    edit.path = path;
    edit.hardness = std::string(key.substr(9));
    task_edit_queue(state, edit);
  } else if (key == "clear-running" && task) {
    Task_Edit edit;
    edit.path = path;
    edit.clear_running = true;
    task_edit_queue(state, edit);
  }
  state.rebuild = true;
}

// The goal task the board card shows in a goal scope stays open beside the preview.
bool board_shows_goal(const App_State& state) {
  const Project* p = selected_project_get(state);
  const int64_t goal = project_goal_index(state, state.selected_project);
  if (!p || goal == 0 || state.board.open_path.empty()) return false;
  for (const Task& t : p->tasks)
    if (t.is_goal && t.fields.id == goal) return t.path == state.board.open_path;
  return false;
}

// A task as a document in `reader`: number, title, properties, connections
// and the body after its header.
void task_reader_build(ui::Element* content, App_State& state, Reader& reader, const Task& task, std::string_view root,
                       uint64_t serial, ui::Scroll_View* scroll) {
  ui::Context* ctx = content->ctx;
  const std::string_view body =
      std::string_view(task.text).substr(size_t(std::clamp<int64_t>(task.body, 0, int64_t(task.text.size()))));
  const markdown::Document* doc = markdown_document(reader, task.path, body, root, serial);
  const std::vector<Reader_Property> rows = task_properties(task, &state);
  const std::string_view number = ui::context_frame_text(ctx, {task_number_text(task)});
  build_reader(content, state, reader, doc, task.path, task.fields.title, rows, scroll, task_display_title(task),
               number);
}

// ---- A preview that did not come back ----

// Building, laying out and painting a task's preview all happen in this
// process: should one of them end it, the task stays the remembered
// selection, and every later start would end the same way. So the file
// "preview-pending" beside the settings file names a task from just before
// its preview is first built until a later frame began (the frame that built
// it was painted), or until the program ends normally. A start that finds the
// file says so in that task's place instead of building it, until another
// task is shown. Runs without a settings file (snapshots, tests) keep none.
struct Preview_Guard {
  std::string marker;     // the file's path; empty: no guard
  std::string stopped;    // the task the file named at start, not built
  std::string pending;    // named in the file by this run, not yet painted
  double pending_at = 0;  // the UI clock when it was named
  std::string shown;      // the last preview known to have been painted

  void forget_pending() {
    if (!pending.empty()) unlink(marker.c_str());
    pending.clear();
  }
  ~Preview_Guard() { forget_pending(); }
};

Preview_Guard& preview_guard(const App_State& state) {
  static Preview_Guard guard;
  std::string marker;
  const size_t slash = state.preferences_path.rfind('/');
  if (slash != std::string::npos) marker = state.preferences_path.substr(0, slash + 1) + "preview-pending";
  if (marker != guard.marker) {
    guard.forget_pending();
    guard.marker = marker;
    guard.stopped.clear();
    guard.shown.clear();
    if (!marker.empty() && read_whole_file(marker, guard.stopped, 65536) != 0) guard.stopped.clear();
  }
  return guard;
}

void preview_guard_name(Preview_Guard& guard, const std::string& path, double now) {
  const int fd = open(guard.marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;  // then there is nothing to guard with
  const bool whole = write(fd, path.data(), path.size()) == ssize_t(path.size());
  close(fd);
  if (!whole) {
    unlink(guard.marker.c_str());
    return;
  }
  guard.pending = path;
  guard.pending_at = now;
}

// Whether the task's preview may be built in this pass.
bool preview_guard_allows(ui::Context* ctx, const App_State& state, const Task& task) {
  Preview_Guard& guard = preview_guard(state);
  if (guard.marker.empty()) return true;
  if (!guard.stopped.empty()) {
    if (task.path == guard.stopped) return false;
    guard.stopped.clear();  // another task is shown: that one may be tried again
  }
  if (task.path == guard.shown) return true;
  if (task.path == guard.pending) {
    // Only the first pass of a frame moves the clock on.
    if (ctx->time_seconds > guard.pending_at) {
      guard.forget_pending();
      guard.shown = task.path;
    }
    return true;
  }
  preview_guard_name(guard, task.path, ctx->time_seconds);
  return true;
}

// ---- Reference tab ----

// A cross of two 9-pixel strokes on the round 24-pixel control surface. The
// box spans the tabs' height, so the button sits centred on their row.
void close_icon_paint(ui::Box* box, const ui::Painter& painter, ui::Context*) {
  ui::Element* e = &box->element;
  const ui::Rect full = e->bounds;
  const int64_t mid = (full.t + full.b) / 2;
  e->bounds = {full.l, full.r, mid - close_size / 2, mid + close_size / 2};
  const ui::Color color = control_surface_paint(e, painter);
  e->bounds = full;
  const float cx = float(full.l + full.r) / 2, cy = float(mid);
  ui::paint_line(painter, {cx - 4.5f, cy - 4.5f}, {cx + 4.5f, cy + 4.5f}, 1.5f, color);
  ui::paint_line(painter, {cx - 4.5f, cy + 4.5f}, {cx + 4.5f, cy - 4.5f}, 1.5f, color);
}

void tab_rule_paint(ui::Box* box, const ui::Painter& painter, ui::Context*) {
  const ui::Rect b = box->element.bounds;
  if (alpha_of(palette::rule()) == 0 || b.b <= b.t) return;
  ui::paint_fill(painter, b, palette::rule(), 0);
}

int64_t committed_width(const ui::Element* e) {
  return e->state ? e->state->committed_bounds.r - e->state->committed_bounds.l : 0;
}

// The reference tab's label: the file's name, shortened to the room the
// strip had in the last frame beside the task tab and the close button.
std::string_view reference_tab_label(ui::Context* ctx, const Reference& ref, const ui::Element* strip,
                                     const ui::Element* task_tab) {
  std::string_view label = ref.name.empty() ? std::string_view(".") : path_last(ref.name);
  const ui::Theme& t = ctx->theme;
  const int64_t room = committed_width(strip) - committed_width(task_tab) - close_size - t.gap[ui::Spacing_Size::XS] -
                       2 * (t.gap[ui::Spacing_Size::SM] + t.padding[ui::Spacing_Size::SM] +
                            t.padding[ui::Spacing_Size::LG]);
  if (room > 0) label = ui::fit_text_end(ctx, {renderer::Face::Sans_Bold, ui::Spacing_Size::MD}, label, room);
  return ui::context_frame_text(ctx, {label});
}

// The strip above the two scroll views while a reference is open: the task
// and reference tabs, then the close button at the right end, then a rule.
void preview_tabs_make(ui::Element* column, App_State& state) {
  ui::Context* ctx = column->ctx;
  ui::Panel* strip = ui::panel_make(column, "preview-tabs", true, ui::Spacing_Size::SM, ui::Spacing_Size::SM);
  strip->element.flags.set(ui::Element_Flag::H_Fill);
  // The group writes its value during the dispatch, after this pass's build.
  auto* value = static_cast<int64_t*>(ui::element_arena_alloc(ctx, sizeof(int64_t), alignof(int64_t), "preview tab"));
  *value = int64_t(state.preview_tab);
  ui::Tab_Group* group = ui::tab_group_make(&strip->element, "tabs", value);
  ui::Tab* task_tab = ui::tab_group_option_make(group, "task", "Task", int64_t(Preview_Tab::Task));
  const std::string_view label = reference_tab_label(ctx, state.reference, &strip->element, &task_tab->element);
  ui::Tab* ref_tab = ui::tab_group_option_make(group, "reference", label, int64_t(Preview_Tab::Reference));
  ui::tooltip_overlay(&ref_tab->element, ui::context_frame_text(ctx, {state.reference.name}));
  for (const ui::Element* e : {&group->panel.element, &task_tab->element, &ref_tab->element}) {
    if (ui::Frame_Event* ev = ui::event_take_event(ctx, e->id, ui::Frame_Event_Kind::Value_Changed)) {
      state.preview_tab = ev->number == double(Preview_Tab::Reference) ? Preview_Tab::Reference : Preview_Tab::Task;
      state.rebuild = true;
    }
  }

  ui::box_make(&strip->element, "space", {}, {ui::Element_Flag::H_Fill}, nullptr, nullptr);
  const int64_t row = std::max(close_size, ui::child_height(&task_tab->element));
  ui::Box* close = ui::box_make(&strip->element, "close-reference", {close_size, row}, {ui::Element_Flag::Tab_Stop},
                                close_icon_paint, nullptr);
  box_activatable(close, "Close reference");
  if (ui::event_take_event(ctx, close->element.id, ui::Frame_Event_Kind::Activated)) {
    // Closed from the keyboard, the focus goes on to the task rather than nowhere.
    if (ctx->focused_id == close->element.id) state.preview_focus_pending = true;
    reference_close(state);
  }

  ui::box_make(column, "preview-tabs-rule", {0, 1}, {ui::Element_Flag::H_Fill}, tab_rule_paint, nullptr);
}

// A scroll view of the pane: the task's or the reference's.
ui::Scroll_View* preview_scroll_make(ui::Element* column, std::string_view key, std::string_view name, bool running) {
  ui::Scroll_View* scroll =
      ui::scroll_view_make(column, key, {ui::Scroll_Axis::Vertical}, ui::Scroll_Bar_Policy::Reserved, 0);
  scroll->element.flags.set(ui::Element_Flag::H_Fill);
  scroll->element.flags.set(ui::Element_Flag::V_Fill);
  scroll->element.inspect_name = name;
  scroll->hide_focus_ring = true;
  scroll->copy_scroll = true;
  scroll->copy_inset = 28;
  scroll->element.control.paint_post = scroll_backdrop_post(running ? Scroll_Backdrop::Hot_Pane : Scroll_Backdrop::Pane);
  return scroll;
}

ui::Panel* preview_content_make(ui::Scroll_View* scroll) {
  ui::Panel* content = ui::panel_make(&scroll->element, "content", false, ui::Spacing_Size::None, ui::Spacing_Size::XL);
  content->element.flags.set(ui::Element_Flag::H_Fill);
  return content;
}

// The reference's scroll view "reference-%x": a task file reads as a task
// with its own reader; any other file as a plain document.
void reference_view_make(ui::Element* column, App_State& state, bool running, int64_t readable_w) {
  ui::Context* ctx = column->ctx;
  Reference& ref = state.reference;
  char key[32];
  const int n = std::snprintf(key, sizeof key, "reference-%llx", static_cast<unsigned long long>(path_hash(ref.path)));
  ui::Scroll_View* scroll =
      preview_scroll_make(column, ui::context_frame_text(ctx, {{key, size_t(n)}}), "Reference preview", running);
  if (state.preview_tab != Preview_Tab::Reference) scroll->element.flags.set(ui::Element_Flag::Hidden);
  if (ref.focus_pending) {
    ctx->focused_id = scroll->element.id;
    ref.focus_pending = false;
  }
  ui::Panel* content = preview_content_make(scroll);
  if (readable_w < readable_min) {
    ui::label_make(&content->element, "narrow", "Widen preview to read.", ui::Text_Style::Body, false, true);
    return;
  }
  if (ref.is_task) {
    task_reader_build(&content->element, state, ref.reader, ref.task, ref.root, 0, scroll);
  } else {
    const markdown::Document* doc = markdown_document(ref.reader, ref.path, ref.text, ref.root);
    build_reader(&content->element, state, ref.reader, doc, ref.path, "", {}, scroll, "", "");
  }
}

}  // namespace

bool item_menu_press(ui::Element* e, ui::Mouse_Button button) {
  if (button != ui::Mouse_Button::Right) return false;
  ui::context_menu_request(e);
  return false;
}

void preview_content_build(ui::Element* content, App_State& state, const Project& project, const Task& task,
                           ui::Scroll_View* scroll) {
  task_reader_build(content, state, state.reader, task, project.path, state.snapshot.serial, scroll);
}

ui::Element* preview_pane_make(ui::Element* split, App_State& state) {
  ui::Context* ctx = split->ctx;
  if (!board_shows_goal(state)) board_close(state);
  const Task* task = selected_task_get(state);
  const Project* project = selected_project_get(state);
  Pane* pane = pane_make(split, "preview-pane", {12, 12, 0, 8}, task && !task->fields.running.empty(), false);
  pane->focus_ring = true;
  state.preview_pane = pane->element.id;

  ui::Panel* column = ui::panel_make(&pane->element, "preview-column", false, ui::Spacing_Size::None, ui::Spacing_Size::None);
  column->element.flags.set(ui::Element_Flag::H_Fill);
  column->element.flags.set(ui::Element_Flag::V_Fill);
  const int64_t fade = ui::element_id_for(&pane->element, "task-fade");
  const int64_t shown = task ? int64_t(path_hash(task->path)) : 0;
  if (shown != state.preview_shown && shown != 0 && state.preview_shown != 0)
    ui::motion_start(ctx, fade, ui::motion_off(ctx) ? 1.0f : fade_from, 1.0f, fade_seconds, ui::Motion_Curve::Ease_Out);
  state.preview_shown = shown;
  column->element.opacity = ui::motion_value(ctx, fade, 1.0f, fade_seconds, ui::Motion_Curve::Ease_Out);

  const int64_t viewport_w = ctx->viewport.r - ctx->viewport.l;
  const int64_t stored = state.task_pane_width > 0 ? state.task_pane_width : 420;
  const int64_t pane_w = std::clamp(stored, list_pane_min, list_pane_max(viewport_w));
  const int64_t readable_w = viewport_w - pane_w - 48;

  // Closing the reference (its button, a link, a reload) may happen while the strip is built.
  if (!state.reference.path.empty()) preview_tabs_make(&column->element, state);
  const bool running = task && !task->fields.running.empty();
  ui::Scroll_View* scroll = preview_scroll_make(&column->element, "preview", "Task preview", running);
  if (!state.reference.path.empty() && state.preview_tab == Preview_Tab::Reference)
    scroll->element.flags.set(ui::Element_Flag::Hidden);
  if (state.preview_restore_pending) {
    ui::Scroll_Session* session = ui::context_scroll_session(ctx, scroll->element.id);
    session->scroll_y = session->target_y = state.preview_restore_y;
    state.preview_restore_pending = false;
  }
  if (state.preview_focus_pending) {
    ctx->focused_id = scroll->element.id;
    state.preview_focus_pending = false;
  }

  ui::Panel* content = preview_content_make(scroll);
  content->element.input.mouse_down = item_menu_press;
  if (ui::Frame_Event* ev = ui::event_take_event(ctx, content->element.id, ui::Frame_Event_Kind::Context_Menu_Requested)) {
    state.item_menu = {true, Item_Menu_Kind::Task, state.selected_task, ev->point, true};
    state.rebuild = true;
  }
  if (task && project && readable_w >= readable_min) {
    if (!task->error.empty()) {
      ui::label_make(&content->element, "task-error", ui::context_frame_text(ctx, {task->name, ": ", task->error}),
                     ui::Text_Style::Body, false, true);
      ui::box_make(&content->element, "task-error-space", {0, 12}, {}, nullptr, nullptr);
    }
    if (preview_guard_allows(ctx, state, *task)) {
      preview_content_build(&content->element, state, *project, *task, scroll);
    } else {
      ui::wrapped_label_make(&content->element, "preview-stopped",
                             "Varnel stopped while it showed this task the last time, so it is not shown now. "
                             "Select another task and then this one to try again.",
                             ui::Text_Style::Body, false, true);
    }
  } else if (task) {
    ui::label_make(&content->element, "narrow", "Widen preview to read.", ui::Text_Style::Body, false, true);
  } else if (!project || !project->tasks.empty()) {
    ui::label_make(&content->element, "empty", "Select a task to read its Markdown.", ui::Text_Style::Body, false, true);
  }
  if (!state.reference.path.empty()) reference_view_make(&column->element, state, running, readable_w);
  return &scroll->element;
}

std::vector<Item_Menu_Entry> item_menu_entries(const App_State& state) {
  std::vector<Item_Menu_Entry> entries;
  const Task* task = nullptr;
  const Project* project = menu_subject(state, &task);
  if (!project) return entries;
  if (task) {
    if (task->is_goal) entries.push_back({"open-goal", "Open goal"});
    const size_t n = menu_target_count(state);
    entries.push_back({"copy-task", format_count("Copy task", "Copy %d tasks", n)});
    entries.push_back({"copy-start-command", format_count("Copy start command", "Copy %d start commands", n)});
    entries.push_back({"copy-prompt", format_count("Copy prompt", "Copy prompt for %d tasks", n)});
    entries.push_back({"copy-full-task", format_count("Copy full task", "Copy %d full tasks", n)});
  }
  entries.push_back({"copy-path", "Copy path"});
  entries.push_back({"reveal", "Show in File Manager"});
  if (!task) return entries;
  const bool open = task->fields.status != "done" && task->fields.status != "canceled";
  if (!open) {
    entries.push_back({"archive", "Archive"});
    return entries;
  }
  std::vector<std::string> statuses(project->statuses.begin(), project->statuses.end());
  if (statuses.empty()) statuses.assign(std::begin(default_statuses), std::end(default_statuses));
  std::vector<std::string> listed;
  for (const std::string& status : statuses) {
    // A status list that names a status twice offers it once.
    if (status == task->fields.status || std::find(listed.begin(), listed.end(), status) != listed.end()) continue;
    listed.push_back(status);
    entries.push_back({"status-" + status, "Move to " + status_name(status)});
  }
  for (std::string_view word : hardness_words)
    if (word != task->fields.hardness) entries.push_back({"hardness-" + std::string(word), "Mark " + std::string(word)});
  if (!task->fields.running.empty() || !task->fields.branch.empty()) entries.push_back({"clear-running", "Clear running"});
  return entries;
}

void item_menu_make(ui::Context* ctx, App_State& state) {
  Item_Menu& m = state.item_menu;
  const Task* task = nullptr;
  const Project* project = m.open ? menu_subject(state, &task) : nullptr;
  const std::vector<Item_Menu_Entry> entries = project ? item_menu_entries(state) : std::vector<Item_Menu_Entry>{};
  const bool open = m.open && project;
  ui::Context_Menu* menu = nullptr;
  const int64_t height = ui::menu_item_height * int64_t(entries.size()) + 8;
  if (ui::context_menu_make(ctx, "item-menu", m.at, {menu_width, height}, open, &menu) || !project) m.open = false;
  if (!menu || !open) return;
  for (const Item_Menu_Entry& entry : entries) {
    const std::string_view key = ui::context_frame_text(ctx, {key_escape(entry.key)});
    if (!ui::context_menu_item(menu, key, ui::context_frame_text(ctx, {entry.label}), "")) continue;
    m.open = false;
    menu_act(ctx, state, *project, task, entry.key);
    return;
  }
}

}  // namespace varnel
