#include "varnel/shell/startup.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>

#include "update/download.h"
#include "varnel/app/app.h"
#include "varnel/app/project_memory.h"
#include "varnel/app/reload.h"
#include "varnel/app/roots.h"
#include "varnel/app/settings.h"
#include "varnel/app/settings_save.h"
#include "varnel/shell/batch.h"
#include "varnel/shell/native_app.h"
#include "varnel/store/fs.h"
#include "varnel/store/heap_pages.h"
#include "varnel/store/paths.h"
#include "varnel/store/task_write.h"
#include "varnel/views/board/board_card.h"

namespace varnel {

namespace {

constexpr std::string_view demo_fixtures = "demo/fixtures";

std::string executable_path(int* error) {
  std::string buffer(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || size_t(n) >= buffer.size()) {
    *error = n < 0 ? errno : ENAMETOOLONG;
    return {};
  }
  buffer.resize(size_t(n));
  return buffer;
}

bool regular_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool has_arg(std::span<const std::string> args, std::string_view what) {
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i] == what) return true;
  return false;
}

// The settings of a batch run: read from where the window would read them,
// but nothing is created, moved or written.
void settings_read_only(App_State& state, const Settings_Place& place) {
  std::string file = !place.file.empty()        ? place.file
                     : !place.folder.empty()    ? path_append(place.folder, "settings.json")
                                                : std::string();
  state.preferences_path = file;
  preferences_load(state);
  state.preferences_path.clear();
}

void settings_open(App_State& state, const Settings_Place& place) {
  if (place.file.empty()) {
    settings_folder_prepare(state, place.folder, place.legacy_folder);
    return;
  }
  if (mkdir(place.folder.c_str(), 0700) != 0 && errno != EEXIST) {
    fprintf(stderr, "Varnel could not prepare demo settings: %s\n", error_text(errno).c_str());
    return;
  }
  state.preferences_path = place.file;
  preferences_load(state);
}

void state_init(App_State& state) {
  state.selected_project = -1;
  state.view_mode = View_Mode::Home;
  state.appearance.follow_system = true;
  state.appearance.manual_appearance = ui::System_Appearance::Light;
  state.appearance.light_palette = "light";
  state.appearance.dark_palette = "dark";
  state.task_pane_width = 420;
  state.preview_focus_pending = true;
  state.motion_mode = ui::Motion_Mode::Normal;
  state.stale_choice = 3;
  state.stale_hours = 4;
}

void teardown(App_State& state) {
  update::release(state.update);
  skills_destroy(state.skills);
  state.last_seen_version.clear();
  state.status_message.clear();
  app_teardown(state);
  state.discovery_roots.clear();
  state.tasks_folder.clear();
  state.tasks_folder_draft.clear();
  state.tasks_folder_error.clear();
  state.restored_project.clear();
  state.restored_task.clear();
  state.preferences_path.clear();
}

}  // namespace

Run_Mode run_mode_of(std::span<const std::string> args) {
  if (args.size() < 2) return Run_Mode::Window;
  if (snapshot_mode_find(args[1])) return Run_Mode::Snapshot;
  if (bench_mode_find(args[1])) return Run_Mode::Bench;
  return Run_Mode::Window;
}

bool is_checkout(const std::string& folder) {
  std::string path = path_append(folder, "project.json");
  if (!regular_file(path)) return false;
  std::string text;
  if (read_whole_file(path, text, 1 << 20) != 0) return false;
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  return j.is_object() && j.contains("name") && j["name"].is_string() && j["name"].get<std::string>() == "Varnel";
}

Settings_Place settings_place(bool checkout, bool demo, std::string_view xdg_config_home, std::string_view home) {
  Settings_Place place;
  if (!checkout) {
    place.folder = settings_folder_for(xdg_config_home, home);
  } else if (demo) {
    place.folder = ".varnel";
    place.file = path_append(".varnel", "demo-settings.json");
  } else {
    place.folder = path_append(".", ".varnel");
    place.legacy_folder = path_append(".", ".quillornet");
  }
  return place;
}

float zoom_normalize(float zoom) { return zoom > 0 ? ui::zoom_round(zoom) : 0; }

void zoom_restore(ui::Context* ctx, App_State& state) {
  ui::context_set_zoom(ctx, state.zoom);
  ctx->motion_mode = state.motion_mode;
  ctx->zoom_changed = false;
}

void initial_selection(App_State& state) {
  const int64_t chosen = project_choose(state, state.restored_project.empty() ? nullptr : &state.restored_project);
  if (chosen >= 0) remember_recent_project(state, state.snapshot.projects[size_t(chosen)].name, false);
}

Mapped_File::Mapped_File(Mapped_File&& other) noexcept : data(other.data), size(other.size) {
  other.data = nullptr;
  other.size = 0;
}

Mapped_File& Mapped_File::operator=(Mapped_File&& other) noexcept {
  if (this != &other) {
    if (data) munmap(const_cast<uint8_t*>(data), size);
    data = std::exchange(other.data, nullptr);
    size = std::exchange(other.size, 0);
  }
  return *this;
}

Mapped_File::~Mapped_File() {
  if (data) munmap(const_cast<uint8_t*>(data), size);
  data = nullptr;
  size = 0;
}

Mapped_File map_file(const char* path) {
  Mapped_File file;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return file;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // A package upgrade renames a new font file over the old one, which
    // leaves this mapping on the old file's pages.
    void* at = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (at != MAP_FAILED) {
      file.data = static_cast<const uint8_t*>(at);
      file.size = size_t(st.st_size);
    }
  }
  close(fd);
  return file;
}

renderer::Fallback_Finder fallback_finder(Fallback_Fonts& fonts) {
  return [&fonts](uint32_t code_point) -> renderer::Font_File {
    if (!fonts.system) return {};
    std::optional<native::Font_Face_File> face = native::system_font_covering(*fonts.system, code_point);
    if (!face) return {};
    auto [at, fresh] = fonts.files.try_emplace(face->path);
    if (fresh) at->second = map_file(face->path.c_str());
    return {at->second.bytes(), face->index};
  };
}

void renderer_threads_on_large_pages(renderer::Context* r) {
  r->start_thread = [](std::function<void()> body) {
    return std::thread([body = std::move(body)] {
      heap_prefer_large_pages();
      body();
    });
  };
}

int varnel_main(int argc, char** argv, const Program& program) {
  // Start-up allocates a few hundred thousand small records in one go, and
  // a window's first frames arrays as long as a project.
  process_memory_setup();
  std::vector<std::string> args(argv, argv + argc);
  int error = 0;
  std::string exe = executable_path(&error);
  if (exe.empty()) {
    fprintf(stderr, "Varnel could not locate its executable: %s\n", error_text(error).c_str());
    return 1;
  }
  std::string parent = path_join(path_folder(exe), "..");
  bool checkout = is_checkout(parent);
  if (checkout && chdir(parent.c_str()) != 0) {
    fprintf(stderr, "Varnel could not enter its checkout: %s\n", error_text(errno).c_str());
    return 1;
  }
  std::string home = home_folder();
  std::string default_root = checkout ? std::string("..") : home;
  Run_Mode mode = run_mode_of(args);

  App_State state;
  state_init(state);
  state.tables = program.tables;
  bool demo = checkout && has_arg(args, "--demo");
  if (default_root.empty()) discovery_roots_clear(state);
  else discovery_roots_set(state, default_root);

  const char* xdg = getenv("XDG_CONFIG_HOME");
  Settings_Place place = settings_place(checkout, demo, xdg ? xdg : "", home);
  if (mode == Run_Mode::Window) settings_open(state, place);
  else settings_read_only(state, place);
  if (demo) {
    if (!is_folder(std::string(demo_fixtures))) {
      fprintf(stderr,
              "Varnel's demo fixtures are missing; run `python3 scripts/demo_data.py --fixtures` first.\n");
      teardown(state);
      return 1;
    }
    char cwd[4096];
    std::string here = getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
    discovery_roots_set(state, path_append(here, demo_fixtures));
  }

  auto selection_restore = [&state] {
    initial_selection(state);
    preview_scroll_restore(state);
  };
  // The baseline signature is taken before the walk (own_reload), so a
  // write landing during discovery is still seen by the first frame. The
  // window opens while the store loads: its first frame waits for the store,
  // but no longer for the display, the fonts and the window as well.
  Store_Load load;
  if (mode == Run_Mode::Window) {
    // Only a reader shows a body or what it mentions, and the list view is
    // the one that opens on one.
    load.bodies_later = state.view_mode != View_Mode::List;
    store_load_start(load, state);
  } else {
    own_reload(state);
    selection_restore();
  }
  // The desktop's fonts are looked at only when text needs one of them.
  Fallback_Fonts fallback_fonts;
  fallback_fonts.system = native::system_fonts_open();
  renderer::Fallback_Finder fallbacks = fallback_finder(fallback_fonts);

  bool ok = true;
  if (mode == Run_Mode::Snapshot) {
    ok = write_snapshot(state, args, fallbacks, program.build);
  } else if (mode == Run_Mode::Bench) {
    ok = run_bench(state, args, fallbacks, program.build);
  } else {
    // Saves leave the UI thread; whatever is queued still reaches the disk
    // when the window closes, SIGTERM's way out included.
    Settings_Writer writer;
    settings_writer_start(writer, state.settings_fs ? *state.settings_fs : system_file_system());
    state.settings_writer = &writer;
    update::network_init();
    ok = run_native(state, program.build, fallbacks, program.whats_new_start, [&] {
      store_load_finish(load, state);
      selection_restore();
      // A window that opens into the board opens with a card to type at.
      if (state.view_mode == View_Mode::Board) board_focus_sync(state);
    });
    state.settings_writer = nullptr;
    settings_writer_stop(writer);
  }
  // The thread reads the state: it ends before the state is torn down.
  store_load_finish(load, state);
  teardown(state);
  return ok ? 0 : 1;
}

}  // namespace varnel
