#include "varnel/shell/native_app.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <functional>
#include <system_error>
#include <thread>

#include "native/open_url.h"
#include "renderer/command.h"
#include "renderer/embedded_fonts.h"
#include "ui/debug.h"
#include "ui/motion.h"
#include "ui/overlay.h"
#include "ui/paint.h"
#include "ui/widget.h"
#include "update/update.h"
#include "varnel/app/app.h"
#include "varnel/app/reload.h"
#include "varnel/app/roots.h"
#include "varnel/app/settings.h"
#include "varnel/app/skills.h"
#include "varnel/app/version.h"
#include "varnel/shell/app_loop.h"
#include "varnel/shell/startup.h"
#include "varnel/shell/welcome.h"
#include "varnel/store/dates.h"
#include "varnel/store/edit_writer.h"
#include "varnel/store/fs.h"
#include "varnel/store/heap_pages.h"
#include "varnel/views/palettes/skills_dialog.h"

namespace varnel {

namespace {

using K = ui::Key;
// Indexed by native code 1..91: the toolkit key of the same name.
constexpr K key_table[92] = {
    K::Unknown,  K::Tab,      K::Space,    K::Enter,    K::Escape,   K::F11,      K::One,      K::Two,
    K::Three,    K::Four,     K::Five,     K::Six,      K::Seven,    K::Eight,    K::Nine,     K::Left,
    K::Right,    K::Up,       K::Down,     K::Home,     K::End,      K::Page_Up,  K::Page_Down, K::Backspace,
    K::Delete,   K::A,        K::C,        K::X,        K::V,        K::Z,        K::Y,        K::P,
    K::B,        K::D,        K::E,        K::F,        K::G,        K::H,        K::I,        K::J,
    K::K,        K::L,        K::M,        K::N,        K::O,        K::Q,        K::R,        K::S,
    K::T,        K::U,        K::W,        K::Zero,     K::Equal,    K::Minus,    K::F1,       K::F2,
    K::F3,       K::F4,       K::F5,       K::F6,       K::F7,       K::F8,       K::F9,       K::F10,
    K::F12,      K::Insert,   K::Comma,    K::Period,   K::Slash,    K::Semicolon, K::Apostrophe, K::Backslash,
    K::Grave,    K::Left_Bracket, K::Right_Bracket, K::Keypad_0, K::Keypad_1, K::Keypad_2, K::Keypad_3,
    K::Keypad_4, K::Keypad_5, K::Keypad_6, K::Keypad_7, K::Keypad_8, K::Keypad_9, K::Keypad_Decimal,
    K::Keypad_Divide, K::Keypad_Multiply, K::Keypad_Subtract, K::Keypad_Add, K::Keypad_Equal, K::Alt,
};

// The command table's rows that a native menu may name.
inline constexpr int32_t menu_rows = 49;

ui::Mouse_Button button_of(int32_t native) {
  switch (native) {
    case 2: return ui::Mouse_Button::Middle;
    case 3: return ui::Mouse_Button::Right;
    case 4: return ui::Mouse_Button::Back;
    case 5: return ui::Mouse_Button::Forward;
    default: return ui::Mouse_Button::Left;
  }
}

int64_t now_ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

void input_clear(Native_App& app) { app.input.clear(); }

// The start-up benchmark's window into a running program: with
// VARNEL_FRAME_REPORT_FD naming an open descriptor, every present writes "p",
// every reload of the frame's change detection "r" and every frame that was
// built (not kept) "b" to it.
int report_fd = -1;
void report(char what) {
  if (report_fd >= 0 && write(report_fd, &what, 1) != 1) report_fd = -1;
}

// Asks for a folder; the picker runs a nested loop, so input that arrives
// meanwhile is thrown away afterwards. `chosen` hears the folder, or nothing
// with whether a picker was there at all.
void folder_pick(Native_App& app, const std::string& title, const std::string& initial,
                 const std::function<void(std::optional<std::string>, bool shown)>& chosen) {
  auto choose = app.choose_folder ? app.choose_folder : native_window_pick_folder;
  int32_t outcome = int32_t(Native_Pick::Unavailable);
  char* picked = choose(app.window, title.c_str(), initial.c_str(), &outcome);
  std::optional<std::string> path;
  if (picked) {
    path = std::string(picked);
    native_free_string(picked);
  }
  chosen(path, outcome != int32_t(Native_Pick::Unavailable));
  input_clear(app);
}

// The window's normal placement; kept only when both sides are at least 64.
ui::Workspace_Window_Placement placement_of(const Native_Window_State& ws, bool* keep) {
  *keep = false;
  if (!ws.has_placement) return {};
  *keep = ws.normal_width >= 64 && ws.normal_height >= 64;
  return {ws.normal_x, ws.normal_y, ws.normal_width, ws.normal_height, ws.maximized != 0, false};
}

// The renderer's fonts and shaping tables, made on a thread of their own;
// on the calling thread when the system gives no thread.
struct Font_Loading {
  std::thread thread;
  bool ok = false;
};

void font_loading_run(Font_Loading& f, renderer::Context* r, const renderer::Renderer_Options& options) {
  f.ok = renderer::context_init(r, options);
  if (f.ok) renderer::shaping_warm(r);
}

void font_loading_start(Font_Loading& f, renderer::Context* r, const renderer::Renderer_Options& options) {
  try {
    f.thread = std::thread([&f, r, options] { font_loading_run(f, r, options); });
  } catch (const std::system_error&) {
    font_loading_run(f, r, options);
  }
}

// Waits for the loading; true when the renderer is ready.
bool font_loading_finish(Font_Loading& f) {
  if (f.thread.joinable()) f.thread.join();
  return f.ok;
}

// What the first frame would otherwise make itself, made while the store
// loads and the window is still hidden: the window's framebuffer and the
// surface the frame draws into, at the size the window opens with, their
// pages brought in. A first frame of another size makes its own.
void first_frame_prepare(Native_App& app) {
  Native_Window_State expected{};
  if (!native_window_prepare_present(app.window, &expected)) return;
  Surface_Size size = surface_size_for(expected.width, expected.height, expected.scale);
  app.surface = renderer::surface_create(size.w, size.h);
  if (app.surface) renderer::surface_prefault(*app.surface);
}

}  // namespace

std::optional<ui::Key> native_key_map(int32_t code) {
  if (code < 1 || code > 91) return std::nullopt;
  return key_table[code];
}

void app_input(void* user, const Native_Event* event) {
  auto& app = *static_cast<Native_App*>(user);
  App_State& state = *app.state;
  ui::Input_Event ev;
  ev.modifiers = ui::Modifiers::from_bits(uint8_t(event->modifiers & 0xF));
  ev.position = {int64_t(std::trunc(event->x)), int64_t(std::trunc(event->y))};
  auto text = [&] { return event->text ? std::string(event->text) : std::string(); };
  switch (Native_Event_Kind(event->kind)) {
    case Native_Event_Kind::Pointer_Move: ev.kind = ui::Input_Event_Kind::Pointer_Move; break;
    case Native_Event_Kind::Pointer_Down:
      ev.kind = ui::Input_Event_Kind::Pointer_Down;
      ev.button = button_of(event->button);
      break;
    case Native_Event_Kind::Pointer_Up:
      ev.kind = ui::Input_Event_Kind::Pointer_Up;
      ev.button = button_of(event->button);
      break;
    case Native_Event_Kind::Wheel:
      ev.kind = ui::Input_Event_Kind::Wheel;
      ev.delta_x = float(event->wheel_dx);
      ev.delta_y = float(event->wheel_dy);
      break;
    case Native_Event_Kind::Key_Down:
    case Native_Event_Kind::Key_Up: {
      std::optional<ui::Key> key = native_key_map(event->key);
      if (!key) return;
      bool down = Native_Event_Kind(event->kind) == Native_Event_Kind::Key_Down;
      ev.kind = down ? ui::Input_Event_Kind::Key_Down : ui::Input_Event_Kind::Key_Up;
      ev.key = *key;
      ev.repeat = down && event->repeat;
      ev.position = {};
      break;
    }
    case Native_Event_Kind::Focus_Lost: ev.kind = ui::Input_Event_Kind::Focus_Lost; ev.position = {}; break;
    case Native_Event_Kind::Focus_Gained: ev.kind = ui::Input_Event_Kind::Focus_Gained; ev.position = {}; break;
    case Native_Event_Kind::Pointer_Leave: ev.kind = ui::Input_Event_Kind::Pointer_Leave; ev.position = {}; break;
    case Native_Event_Kind::Text_Input:
      ev.kind = ui::Input_Event_Kind::Text_Input;
      ev.text = text();
      ev.position = {};
      break;
    case Native_Event_Kind::Composition:
      ev.kind = ui::Input_Event_Kind::Composition;
      ev.text = text();
      ev.start = event->cursor;
      ev.length = event->reserved;
      ev.position = {};
      break;
    case Native_Event_Kind::Modifiers_Changed:
      if (!state.menu_bar.drawn) return;
      ev.kind = ui::Input_Event_Kind::Modifiers_Changed;
      ev.position = {};
      break;
    case Native_Event_Kind::Drop_Path:
      if (event->text) app.dropped.emplace_back(event->text);
      return;
    case Native_Event_Kind::Close_Requested: app.running = false; return;
    case Native_Event_Kind::Menu_Command:
      if (event->key >= 1 && event->key <= menu_rows) state.menu_pending.push_back(Menu_Command(event->key - 1));
      return;
    default: return;
  }
  app.input.push_back(std::move(ev));
}

Pixel_Rect frame_rect_pixels(ui::Rect rect, float scale) {
  return {int32_t(float(rect.l) * scale), int32_t(float(rect.t) * scale),
          int32_t(std::ceil(float(rect.r - rect.l) * scale)), int32_t(std::ceil(float(rect.b - rect.t) * scale))};
}

bool frame_keeps_picture(const Frame_Mark& mark, const Native_Window_State& ws, float zoom, int64_t now_ns, bool quiet,
                         bool caret) {
  return quiet && !caret && mark.settled && mark.width == ws.width && mark.height == ws.height &&
         mark.scale == ws.scale && mark.fullscreen == ws.fullscreen && mark.maximized == ws.maximized &&
         mark.visible == ws.visible && mark.theme == ws.theme && mark.zoom == zoom && now_ns >= mark.built_ns &&
         now_ns < mark.due_ns;
}

int64_t next_frame_delay(bool visible, bool animating, int64_t elapsed_ms, int64_t caret_ms, int64_t placement_ms) {
  if (visible && animating) return std::max<int64_t>(1, 16 - elapsed_ms);
  int64_t p = placement_ms < 0 || placement_ms > idle_frame_ms ? idle_frame_ms : placement_ms;
  return caret_ms >= 0 ? std::min(caret_ms, p) : p;
}

Surface_Size surface_size_for(int32_t width, int32_t height, double scale) {
  Surface_Size s;
  s.scale = float(std::max(scale, 1.0));
  s.w = std::max<int64_t>(1, int64_t(float(width) * s.scale));
  s.h = std::max<int64_t>(1, int64_t(float(height) * s.scale));
  return s;
}

std::string window_title(const App_State& state) {
  const Project* project = selected_project_get(state);
  return project ? "Varnel - " + project->name : "Varnel";
}

bool native_clipboard_set(void* user, std::string_view text) {
  auto& app = *static_cast<Native_App*>(user);
  std::string copy(text);
  return native_window_clipboard_set(app.window, copy.c_str()) != 0;
}

std::string native_clipboard_get(void* user) {
  auto& app = *static_cast<Native_App*>(user);
  char* text = native_window_clipboard_get(app.window);
  if (!text) return {};
  std::string copy(text);
  native_free_string(text);
  return copy;
}

bool native_reveal_path(void* user, std::string_view path) {
  auto& app = *static_cast<Native_App*>(user);
  std::string copy(path);
  return native_window_reveal_path(app.window, copy.c_str()) != 0;
}

void native_wake(void* user) { native_window_wake(static_cast<Native_App*>(user)->window); }

void window_command(void* user, ui::Window_Button_Kind kind) {
  auto* window = static_cast<Native_Window*>(user);
  switch (kind) {
    case ui::Window_Button_Kind::Minimize: native_window_minimize(window); break;
    case ui::Window_Button_Kind::Maximize: native_window_toggle_maximize(window); break;
    case ui::Window_Button_Kind::Close: native_window_close(window); break;
  }
}

bool folder_pickers_run(Native_App& app) {
  App_State& state = *app.state;
  if (state.folder_choice_pending) {
    state.folder_choice_pending = false;
    bool replace = state.folder_choice_replace;
    state.folder_choice_replace = false;
    std::string initial = state.discovery_roots.empty() ? std::string() : state.discovery_roots.back().path;
    folder_pick(app, replace ? "Choose a project folder" : "Add a project folder", initial,
                [&](std::optional<std::string> path, bool shown) {
                  // Without any picker the button would seem dead; say what
                  // still works.
                  if (!shown) {
                    set_status(state, no_folder_picker_status);
                    state.folder_picker_missing = true;
                  }
                  if (!path || path->empty()) return;
                  if (replace) discovery_roots_clear(state);
                  discovery_roots_add(state, *path);
                });
    return true;
  }
  if (state.skills.folder_pending) {
    state.skills.folder_pending = false;
    folder_pick(app, std::string(skills_picker_title), skills_picker_start(state),
                [&](std::optional<std::string> path, bool) {
                  skills_folder_answer(state, path);
                  state.rebuild = true;
                });
    return true;
  }
  return false;
}

namespace {

bool may_open_a_body(const Native_App& app) {
  using ui::Input_Event_Kind;
  if (!app.dropped.empty() || !app.state->menu_pending.empty()) return true;
  return std::any_of(app.input.begin(), app.input.end(), [](const ui::Input_Event& e) {
    return e.kind == Input_Event_Kind::Pointer_Down || e.kind == Input_Event_Kind::Pointer_Up ||
           e.kind == Input_Event_Kind::Key_Down || e.kind == Input_Event_Kind::Text_Input ||
           e.kind == Input_Event_Kind::Composition;
  });
}

}  // namespace

int32_t app_frame(void* user, const Native_Window_State* ws) {
  auto& app = *static_cast<Native_App*>(user);
  App_State& state = *app.state;
  ui::Context* ui = &app.ui;
  if (!app.running || state.quit_requested) return -2;
  auto start = std::chrono::steady_clock::now();
  // Anything the user did, or asked for, since the last frame.
  bool quiet = app.input.empty() && app.dropped.empty() && state.menu_pending.empty();
  // A snapshot of headers alone serves frames that show no body; a click, a
  // key, a drop or a command may open one, so it waits for the bodies first.
  // A pointer passing over the window or the focus coming to it opens
  // nothing: the first frame never waits for them.
  if (state.snapshot.bodies_dropped && (may_open_a_body(app) || state.view_mode == View_Mode::List))
    graph_complete(state);

  state.system_appearance = ws->theme == 1   ? ui::System_Appearance::Light
                            : ws->theme == 2 ? ui::System_Appearance::Dark
                                             : ui::System_Appearance::Unknown;

  // While task edits are being written nothing reloads the task files: a
  // reload would show some of the batch, and the frame that collects it
  // reloads anyway. Dropped folders wait, as they reload too.
  const bool writing = edit_writer_busy(state.edit_writer);
  if (!writing) {
    std::vector<std::string> dropped = std::move(app.dropped);
    app.dropped.clear();
    for (const std::string& path : dropped)
      if (is_folder(path)) discovery_roots_add(state, path);
  }

  // A hidden window never animates: motion ends at once when it is hidden.
  bool visible = ws->visible != 0;
  if (!visible && !ui->motion_hidden) {
    for (auto& [id, track] : ui->motion_tracks) {
      track.from = track.to;
      track.value = track.to;
      track.elapsed = track.duration;
    }
  }
  ui->motion_hidden = !visible;
  moves_visible_frame(state, visible);

  if (graph_load_poll(state)) state.rebuild = true;
  if (!writing && reload_if_changed(state)) {
    report('r');
    quiet = false;
  }
  if (state.tables && state.tables->menu_command_run) state.tables->menu_command_run(ui, state);
  if (update::poll(state.update)) state.rebuild = true;
  if (skills_frame_poll(state)) state.rebuild = true;
  quiet = quiet && !state.rebuild && state.edits.empty() && state.archives.empty() && !state.tasks_folder_pending &&
          !state.root_remove && !state.folder_choice_pending && !state.skills.folder_pending && !state.moves.armed &&
          !ui->debug.open && !(writing && edit_writer_wait(state.edit_writer, std::chrono::milliseconds(0)));

  Surface_Size size = surface_size_for(ws->width, ws->height, ws->scale);
  if (!app.surface || app.surface->w != size.w || app.surface->h != size.h) {
    renderer::surface_destroy(app.surface);
    app.surface = renderer::surface_create(size.w, size.h);
  }
  app.scale = size.scale;
  float z = ui::effective_zoom(ui->zoom);
  renderer::set_scale(app.renderer.get(), z * std::max(size.scale, 0.5f));

  // The custom title bar: its height, the draggable strip and the holes that
  // keep receiving clicks, all from the rectangles of the previous pass.
  ui::Window_Chrome& chrome = ui->window_chrome;
  int64_t strip = 0;
  int32_t bar = int32_t(std::ceil(float(title_strip_height) * z));
  if (ws->fullscreen) {
    chrome.buttons = false;
  } else {
    native_window_set_title_bar_height(app.window, bar);
    strip = title_strip_height;
    chrome.buttons = true;
  }
  chrome.maximized = ws->maximized != 0;
  int32_t drag = ws->fullscreen ? 0 : bar;
  if (!ui::rect_empty(chrome.top_bar)) drag += int32_t(std::ceil(float(chrome.top_bar.b - chrome.top_bar.t) * z));
  if (!ui->overlays.empty() || ws->fullscreen || drag <= 0) drag = 0;
  native_window_set_title_bar_rect(app.window, 0, 0, std::max(ws->width, 0), drag);
  std::vector<Native_Rect> holes;
  auto hole = [&](ui::Rect r) {
    if (ui::rect_empty(r) || holes.size() >= 16) return;
    Pixel_Rect p = frame_rect_pixels(r, z);
    holes.push_back({p.x, p.y, p.w, p.h});
  };
  ui::Rect minimize = chrome.bounds[int(ui::Window_Button_Kind::Minimize)];
  if (!ui::rect_empty(minimize)) {
    ui::Rect close = chrome.bounds[int(ui::Window_Button_Kind::Close)];
    hole({std::min(minimize.l, close.l), std::max(minimize.r, close.r), std::min(minimize.t, close.t),
          std::max(minimize.b, close.b)});
  }
  hole(chrome.top_bar_hole);
  for (const ui::Rect& r : state.title_holes) hole(r);
  native_window_set_title_bar_holes(app.window, holes.data(), int32_t(holes.size()));
  Pixel_Rect max = frame_rect_pixels(chrome.bounds[int(ui::Window_Button_Kind::Maximize)], z);
  native_window_set_maximize_rect(app.window, max.x, max.y, max.w, max.h);

  // An idle frame in which nothing happened would build, paint and compare
  // the very picture on screen; it keeps that picture instead. The tree of
  // the last pass stays for the cursor and hit tests.
  int64_t wall_now = date_clock_now_ns();
  bool kept = frame_keeps_picture(app.mark, *ws, z, wall_now, quiet, ui::caret_next_wake_ms(ui) >= 0);
  if (!kept) {
    report('b');
    if (app.surface) renderer::begin(app.renderer.get(), app.frame.get(), app.surface.get());
    date_clock_due_take();
    build_and_apply(ui, state, {0, ws->width, 0, ws->height}, app.input, strip, app.build);
    input_clear(app);

    ui::Text_Input_Target target = ui::context_text_input_rect(ui);
    native_window_set_text_input(app.window, target.accepting, ui->text_input_reset_requested, int32_t(target.caret.l),
                                 int32_t(target.caret.t), int32_t(target.caret.r - target.caret.l),
                                 int32_t(target.caret.b - target.caret.t), int32_t(target.caret_x));

    float present_ms = 0;
    bool rasterised = false;
    if (app.surface) {
      ui::context_paint(ui, app.frame.get());
      ui::debug_frame_before_end(ui);
      bool changed = renderer::end(app.renderer.get(), app.frame.get());
      // A failed raster leaves the old pixels: the next frame tries again.
      rasterised = app.renderer->last_result != renderer::Renderer_Result::Invalid_Replay;
      if (changed && app.renderer->last_result == renderer::Renderer_Result::Success) {
        auto before = std::chrono::steady_clock::now();
        native_window_present(app.window, app.surface->pixels, int32_t(app.surface->w), int32_t(app.surface->h),
                              int32_t(app.surface->pitch));
        present_ms = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - before).count();
        report('p');
      }
      ui::debug_frame_after_present(ui, {app.frame.get(), present_ms, app.surface->w, app.surface->h, app.scale});
    }
    app.mark = {rasterised && !ui::context_needs_frame(ui),
                ws->width,
                ws->height,
                ws->scale,
                ws->fullscreen,
                ws->maximized,
                ws->visible,
                ws->theme,
                z,
                wall_now,
                date_clock_due_take()};
    // What the bodies mention follows the first frame.
    graph_load_start(state);
  }
  app.window_state = *ws;

  if (folder_pickers_run(app)) return 0;

  // The cursor and the title follow the tree and the state, which a kept
  // frame leaves as they were (some cursors cost a text hit test).
  if (!kept) {
    ui::Cursor cursor = ui::Cursor::Arrow;
    if (ui::Element* hovered = ui::context_find(ui, ui->hovered_id))
      if (hovered->control.get_cursor) cursor = hovered->control.get_cursor(hovered);
    if (cursor != app.cursor) {
      app.cursor = cursor;
      int32_t c = int32_t(cursor);
      native_window_set_cursor(app.window, c >= 1 && c <= 4 ? c : 0);
    }
    std::string title = window_title(state);
    if (title != app.title) {
      app.title = title;
      native_window_set_title(app.window, app.title.c_str());
    }
  }
  bool keep = false;
  ui::Workspace_Window_Placement placement = placement_of(*ws, &keep);
  int64_t p = placement_settle(state, placement, keep, false);
  // A kept picture settled when it was built, and nothing has happened since.
  bool animating = !kept && ui::context_needs_frame(ui);
  int64_t delay = next_frame_delay(visible, animating, now_ms_since(start), ui::caret_next_wake_ms(ui), p);
  // An idle turn passes through one view the window does not show, and the
  // next turn comes at once; input that arrives meanwhile waits for that
  // one pass at most.
  if (visible && !animating && app.input.empty() && app.dropped.empty() && app.surface &&
      view_warm_step(app.warm, ui, state, {0, ws->width, 0, ws->height}, strip, app.build, app.frame.get(),
                     app.surface.get()))
    delay = 1;
  return int32_t(delay);
}

bool run_native(App_State& state, Build_Ui build, renderer::Fallback_Finder fallbacks,
                void (*whats_new_start)(App_State& state), const std::function<void()>& store_ready) {
  auto ready = [&] {
    if (store_ready) store_ready();
    preferences_save(state);
  };
  // Without a display SDL falls back to drivers that show nothing; say so
  // instead of running a window nobody can see.
  const char* x_display = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  if ((!x_display || !*x_display) && (!wayland || !*wayland)) {
    ready();
    fprintf(stderr, "Varnel could not open its window\n");
    return false;
  }
  if (const char* fd = getenv("VARNEL_FRAME_REPORT_FD")) report_fd = atoi(fd) > 2 ? atoi(fd) : -1;
  auto app = std::make_unique<Native_App>();
  app->state = &state;
  app->build = build;
  state.menu_bar.drawn = true;

  app->renderer = std::make_unique<renderer::Context>();
  renderer::Renderer_Options options = renderer::embedded_font_options();
  options.find_fallback = std::move(fallbacks);
  options.thread_count = 4;
  // The fonts load, and the shaper makes its tables, while the display
  // opens and the window is made: each takes tens of milliseconds and
  // neither needs the other. Nothing else touches the renderer until the
  // loading has ended.
  Font_Loading fonts;
  font_loading_start(fonts, app->renderer.get(), options);

  Native_Window_State block{};
  block.width = 1280;
  block.height = 760;
  if (state.has_placement) {
    block.normal_x = int32_t(state.window_placement.x);
    block.normal_y = int32_t(state.window_placement.y);
    block.normal_width = int32_t(state.window_placement.width);
    block.normal_height = int32_t(state.window_placement.height);
    block.has_placement = 1;
    block.maximized = state.window_placement.maximized;
  }
  app->window = native_window_create(app.get(), "Varnel", &block, app_input, app_frame);
  if (!font_loading_finish(fonts)) {
    if (app->window) native_window_destroy(app->window);
    app->window = nullptr;
    ready();
    fprintf(stderr, "Varnel could not open its window\n");
    return false;
  }
  renderer_threads_on_large_pages(app->renderer.get());
  ui::Context* ui = &app->ui;
  ui::context_init(ui, app->renderer.get());
  ui->clipboard_user_data = app.get();
  ui->clipboard_get = native_clipboard_get;
  ui->clipboard_set = native_clipboard_set;
  zoom_restore(ui, state);
  state.reveal_path = native_reveal_path;
  state.reveal_user = app.get();
  app->frame = std::make_unique<renderer::Frame>();
  bool opened = app->window != nullptr;
  if (opened) {
    // The window's own strip, set while it is hidden, as the store loads.
    native_window_enable_title_bar(app->window, int32_t(title_strip_height));
    first_frame_prepare(*app);
  }
  ready();
  if (!opened) {
    fprintf(stderr, "Varnel could not open its window\n");
  } else {
    ui->window_chrome.user_data = app->window;
    ui->window_chrome.command = window_command;
    state.skills.wake = native_wake;
    state.skills.wake_user = app.get();
    state.skills.fetch_enabled = true;
    // A change an agent makes shows at once, not at the next idle frame.
    state.watch.wake_set(native_wake, app.get());
    state.graph_load.wake = native_wake;
    state.graph_load.wake_user = app.get();
    state.edit_writer.wake = native_wake;
    state.edit_writer.wake_user = app.get();
    state.open_url = native::open_url;
    if (whats_new_start) whats_new_start(state);
    if (!state.update_check_disabled)
      update::start(state.update, {state.update_check_disabled, identity().version, native_wake, app.get()});
    native_window_run(app->window);

    // Their wakes reach the window.
    graph_load_settle(state);
    reload_ahead_settle(state);
    // A closed window still writes every edit the user made.
    edits_settle(state);
    state.edit_writer.wake = nullptr;
    state.edit_writer.wake_user = nullptr;
    state.graph_load.wake = nullptr;
    state.graph_load.wake_user = nullptr;
    state.watch.wake_set(nullptr, nullptr);
    update::release(state.update);
    skills_reset(state.skills);
    state.skills.wake = nullptr;
    state.skills.wake_user = nullptr;
    bool keep = false;
    ui::Workspace_Window_Placement placement = placement_of(app->window_state, &keep);
    placement_settle(state, placement, keep, true);
    renderer::surface_destroy(app->surface);
    native_window_destroy(app->window);
    app->window = nullptr;
  }
  state.reveal_path = nullptr;
  state.reveal_user = nullptr;
  app->input.clear();
  app->dropped.clear();
  view_warm_release(app->warm);
  if (app->frame) renderer::frame_destroy(app->frame.get());
  ui::context_destroy(ui);
  renderer::context_destroy(app->renderer.get());
  return opened;
}

}  // namespace varnel
