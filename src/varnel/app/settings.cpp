/*
 * Reads the settings file as JSON into the app state and writes the state back to it.
 * settings_folder_prepare sets preferences_path, moves a settings file found in a second folder
 * when the first has none, and calls preferences_load. preferences_load hands a parsed object to
 * settings_apply, which reads every key tolerantly, so a missing or mistyped key gives the
 * default. preferences_encode builds the JSON, leaving out text that is not valid UTF-8.
 * preferences_save queues the bytes on the settings writer when one is set, and otherwise writes
 * them through a temporary file and a rename. An empty preferences_path turns saving off for the
 * run.
 */
#include "varnel/app/settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "text/utf8.h"
#include "varnel/app/app.h"
#include "varnel/app/roots.h"
#include "varnel/app/settings_save.h"
#include "varnel/store/fs.h"
#include "varnel/store/paths.h"

namespace varnel {

namespace {

using Json = nlohmann::ordered_json;

// ---- words of the stored enumerations, indexed by value

constexpr std::string_view view_words[] = {"list", "board", "home", "plan", "timeline"};
// Each word's position must equal its enum value, because word_value casts the index and
// value_word indexes by value; reordering a list changes what existing files mean.
constexpr std::string_view board_width_words[] = {"normal", "narrow", "wide", "fit"};
constexpr std::string_view board_group_words[] = {"status", "readiness"};
constexpr std::string_view timeline_zoom_words[] = {"four-weeks", "week", "two-weeks", "quarter"};
constexpr std::string_view date_format_words[] = {"european", "us", "iso"};
constexpr std::string_view value_colors_words[] = {"off", "text", "pills"};
constexpr std::string_view motion_words[] = {"off", "slow", "normal", "fast"};

// A linear search that returns the fallback for an unknown word. For example, "board" in
// view_words gives View_Mode(1).
template <class E, size_t N>
E word_value(std::string_view word, const std::string_view (&words)[N], E fallback) {
  for (size_t i = 0; i < N; ++i)
    if (words[i] == word) return E(i);
  return fallback;
}

template <class E, size_t N>
std::string_view value_word(E value, const std::string_view (&words)[N]) {
  // A value outside the list is written as the first word.
  size_t i = size_t(value);
  return i < N ? words[i] : words[0];
}

// ---- tolerant reading: a missing key and a wrong-typed one read the same

struct Fields {
  // Holds a reference, so the Json must outlive the Fields that reads it.
  const Json& object;

  const Json* find(const char* key) const {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
  }
  bool boolean(const char* key) const {
    const Json* v = find(key);
    return v && v->is_boolean() ? v->get<bool>() : false;
  }
  int64_t integer(const char* key) const {
    const Json* v = find(key);
    if (!v) return 0;
    // Only an integer counts; a value such as 3.5 reads as 0.
    if (v->is_number_integer()) return v->get<int64_t>();
    return 0;
  }
  double number(const char* key) const {
    const Json* v = find(key);
    return v && v->is_number() ? v->get<double>() : 0;
  }
  std::string text(const char* key) const {
    const Json* v = find(key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
  }
  // The entries of an array, or nothing.
  const Json& array(const char* key) const {
    // The static empty value gives callers something to return by reference and iterate over when
    // the key is missing.
    static const Json empty = Json::array();
    const Json* v = find(key);
    return v && v->is_array() ? *v : empty;
  }
  const Json& object_at(const char* key) const {
    static const Json empty = Json::object();
    const Json* v = find(key);
    return v && v->is_object() ? *v : empty;
  }
};

std::vector<std::string> string_entries(const Json& array) {
  std::vector<std::string> out;
  for (const Json& v : array)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// Uses the file system held in the state when there is one, and the real one otherwise.
File_System& settings_fs(const App_State& state) { return state.settings_fs ? *state.settings_fs : system_file_system(); }

// A hours value of zero or below counts as 4. The result is rounded up to the first step that is
// at least the requested hours, and *choice receives that step's index. Anything above the last
// step is clamped to the last step.
int64_t stale_hours_step(int64_t hours, int64_t* choice) {
  if (hours <= 0) hours = 4;
  int64_t n = int64_t(std::size(stale_hour_steps));
  for (int64_t i = 0; i < n; ++i) {
    if (hours <= stale_hour_steps[i]) {
      *choice = i;
      return stale_hour_steps[i];
    }
  }
  *choice = n - 1;
  return stale_hour_steps[n - 1];
}

// ---- applying the file, step by step

void apply_roots(App_State& state, const Fields& f) {
  // Roots are gathered first, so a list with no usable entry leaves the roots in place.
  std::vector<Discovery_Root> roots;
  for (const Json& entry : f.array("discovery_roots")) {
    if (!entry.is_object()) continue;
    Fields root{entry};
    std::string path = root.text("path");
    if (text::trim_white_space(path).empty()) continue;
    roots.push_back({path, root.boolean("project")});
  }
  if (!roots.empty()) {
    discovery_roots_clear(state);
    for (Discovery_Root& r : roots) state.discovery_roots.push_back(std::move(r));
    return;
  }
  // The single-root key is read only when the list gave no root.
  std::string legacy = f.text("discovery_root");
  if (!legacy.empty()) discovery_roots_set(state, legacy);
}

void apply_appearance(App_State& state, const Fields& f) {
  std::string mode = f.text("appearance_mode");
  ui::Appearance_Preferences& a = state.appearance;
  if (mode == "light") {
    a.manual_appearance = ui::System_Appearance::Light;
    a.follow_system = false;
  } else if (mode == "system") {
    a.follow_system = true;
  } else if (mode == "dark") {
    a.manual_appearance = ui::System_Appearance::Dark;
    a.follow_system = false;
  } else {
    a.follow_system = false;
    a.manual_appearance = f.boolean("dark_mode") ? ui::System_Appearance::Dark : ui::System_Appearance::Light;
  }
  struct Slot {
    const char* key;
    ui::System_Appearance appearance;
    std::string* value;
  } slots[] = {{"light_palette", ui::System_Appearance::Light, &a.light_palette},
               {"dark_palette", ui::System_Appearance::Dark, &a.dark_palette}};
  for (const Slot& s : slots) {
    std::string stored = f.text(s.key);
    // An empty stored palette keeps the current one; only an id that theme_find finds for that
    // appearance replaces it.
    if (stored.empty()) continue;
    std::string_view id = palette_id_migrate(stored);
    ui::Theme_Find_Result found = ui::theme_find(id, s.appearance, default_palette_entries());
    if (found.found) *s.value = std::string(found.entry.id);
  }
}

void apply_memory(App_State& state, const Fields& f) {
  for (const Json& entry : f.array("project_tasks")) {
    if (!entry.is_object()) continue;
    Fields m{entry};
    std::string project = m.text("project");
    if (project.empty()) continue;
    remember_project_task(state, project, m.text("task"));
    Project_Task_Selection& record = project_selection(state, project);
    double y = m.number("scroll_y");
    // A negative or NaN scroll reads as 0, because the comparison is false for both.
    record.scroll_y = y > 0 ? y : 0;
    record.closed_folded = m.boolean("closed_folded");
    for (std::string& name : string_entries(m.array("collapsed"))) {
      bool known = false;
      // Collapsed names already in the record are not added twice.
      for (const std::string& c : record.collapsed) known = known || c == name;
      if (!known) record.collapsed.push_back(std::move(name));
    }
    Fields filter{m.object_at("filter")};
    record.filter = {filter.text("area"), filter.text("tag"), filter.text("hardness"), filter.text("state")};
    record.sort = m.text("sort");
    record.sort_descending = m.boolean("sort_descending");
    // Restored as stored; project_goal_index checks it whenever it is used.
    record.goal = m.integer("goal");
  }
}

void settings_apply(App_State& state, const Fields& f) {
  apply_roots(state, f);
  // A tasks folder that fails the check is ignored, and the current one stays.
  Tasks_Folder_Check folder = tasks_folder_check(f.text("tasks_folder"));
  if (folder.ok) state.tasks_folder = std::move(folder.cleaned);
  for (const std::string& name : string_entries(f.array("recent_projects")))
    remember_recent_project(state, name, true);
  apply_appearance(state, f);
  state.menu_bar.hidden = f.boolean("menu_bar_hidden");

  std::string selected_project = f.text("selected_project");
  std::string selected_task = f.text("selected_task");
  // With no word stored, the view is List when a project was selected and Home otherwise.
  state.view_mode = word_value(f.text("view_mode"), view_words,
                               selected_project.empty() ? View_Mode::Home : View_Mode::List);
  state.stale_hours = stale_hours_step(f.integer("stale_hours"), &state.stale_choice);
  state.date_format = word_value(f.text("date_format"), date_format_words, Date_Format::European);
  state.value_colors = word_value(f.text("value_colors"), value_colors_words, Value_Colors::Off);
  state.value_colors_match = f.boolean("value_colors_match");
  std::string motion(text::trim_white_space(f.text("motion_mode")));
  // "reduced" is read as "slow".
  if (motion == "reduced") motion = "slow";
  state.motion_mode = word_value(motion, motion_words, ui::Motion_Mode::Normal);
  // A width below 260 keeps the current width.
  if (int64_t width = f.integer("task_pane_width"); width >= 260) state.task_pane_width = width;
  if (!selected_project.empty()) state.restored_project = selected_project;
  if (!selected_task.empty()) state.restored_task = selected_task;

  apply_memory(state, f);
  // The selected task is remembered only when the project memory has no record for the project, so
  // a stored record takes precedence.
  if (!selected_project.empty() && !selected_task.empty() && !project_selection_find(state, selected_project))
    remember_project_task(state, selected_project, selected_task);

  int64_t w = f.integer("window_width"), h = f.integer("window_height");
  // A placement is restored only when both sizes reach their minimums; otherwise it is cleared, so
  // the window opens with its default placement.
  if (w >= 760 && h >= 520) {
    state.window_placement = {f.integer("window_x"), f.integer("window_y"), w, h, f.boolean("window_maximized"), false};
    state.has_placement = true;
  } else {
    state.window_placement = {};
    state.has_placement = false;
  }
  // Zoom is stored as a percentage, so 150 gives 1.5; zero or a negative value keeps the current
  // zoom.
  if (int64_t zoom = f.integer("zoom_percent"); zoom > 0) state.zoom = float(zoom) / 100.0f;

  state.board.width = word_value(f.text("board_width"), board_width_words, Board_Width::Normal);
  state.board.group = board_group_parse(f.text("board_group"));
  state.timeline.zoom = word_value(f.text("timeline_zoom"), timeline_zoom_words, Timeline_Zoom::Four_Weeks);
  state.filter_row.open = f.boolean("filter_open");
  state.update_check_disabled = f.boolean("update_check_disabled");
  state.last_seen_version = f.text("last_seen_version");
  state.skills.custom = f.text("skills_custom_dir");
  state.skills.installed_commit = f.text("skills_commit");
  int64_t dest = f.integer("skills_dest");
  // Clamped to 0 through 6; choice 6 needs a custom folder and becomes 0 without one.
  state.skills.choice = int(dest < 0 ? 0 : dest > 6 ? 6 : dest);
  if (state.skills.choice == 6 && state.skills.custom.empty()) state.skills.choice = 0;
}

// ---- keeping an unreadable file aside

// Renames the file to "settings.json.invalid", or a numbered name when that
// is taken; never replaces anything. Returns the new path, empty on failure.
std::string keep_aside(File_System& fs, const std::string& path) {
  // Tries ".invalid", then ".invalid.1" up to ".invalid.99"; any error other than EEXIST ends the
  // search.
  for (int n = 0; n < 100; ++n) {
    std::string target = path + ".invalid";
    if (n > 0) target += "." + std::to_string(n);
    if (fs.rename_no_replace(path.c_str(), target.c_str()) == 0) return target;
    if (errno != EEXIST) return std::string();
  }
  return std::string();
}

// ---- writing

// Writes all of `bytes`; false with errno set on failure.
bool write_all(File_System& fs, int fd, std::string_view bytes) {
  // Loops over short writes and retries after EINTR. A zero-byte write is reported as EIO so the
  // caller always has an errno.
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = fs.write_fd(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

}  // namespace

// Returns an empty string on success and the error text otherwise. The bytes go to a temporary
// file that is synced before the rename, so the settings path never shows partial content. The
// folder is synced afterwards so the rename itself reaches the disk.
std::string settings_file_write(File_System& fs, const std::string& path, std::string_view bytes) {
  std::string temp = path + ".tmp";
  // A temporary file left by a crash would refuse the exclusive create.
  fs.unlink_path(temp.c_str());
  // O_EXCL together with O_NOFOLLOW means a link at the temporary path is never written through.
  int fd = fs.open_file(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return error_text(errno);
  // Closes the descriptor only when it is still open, and removes the temporary file.
  auto fail = [&](int error, bool open) {
    if (open) fs.close_fd(fd);
    fs.unlink_path(temp.c_str());
    return error_text(error);
  };
  if (!write_all(fs, fd, bytes)) return fail(errno, true);
  if (fs.sync_fd(fd) != 0) return fail(errno, true);
  // After a failed close the descriptor is not closed again.
  if (fs.close_fd(fd) != 0) return fail(errno, false);
  if (fs.rename_path(temp.c_str(), path.c_str()) != 0) return fail(errno, false);
  int dir = fs.open_file(path_dir(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  // By this point the new file is already in place; only the folder sync fails.
  if (dir < 0) return error_text(errno);
  int synced = fs.sync_fd(dir);
  int error = errno;
  fs.close_fd(dir);
  return synced == 0 ? std::string() : error_text(error);
}

namespace {

// Copies the legacy file to the new path; the partial copy is removed on
// failure. Returns the error text, empty on success.
std::string copy_file(File_System& fs, const std::string& from, const std::string& to) {
  int in = fs.open_file(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (in < 0) return error_text(errno);
  // The destination is truncated, so a shorter earlier file leaves no tail.
  int out = fs.open_file(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    int error = errno;
    fs.close_fd(in);
    return error_text(error);
  }
  int error = 0;
  char buffer[16384];
  for (;;) {
    ssize_t n = fs.read_fd(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;
    if (!write_all(fs, out, std::string_view(buffer, size_t(n)))) {
      error = errno;
      break;
    }
  }
  // Syncs only when the copy succeeded; the first error found is the one reported.
  if (!error && fs.sync_fd(out) != 0) error = errno;
  fs.close_fd(in);
  if (fs.close_fd(out) != 0 && !error) error = errno;
  if (error) {
    fs.unlink_path(to.c_str());
    return error_text(error);
  }
  return std::string();
}

void legacy_move(App_State& state, const std::string& legacy_folder) {
  File_System& fs = settings_fs(state);
  std::string legacy = path_append(legacy_folder, "settings.json");
  struct stat st;
  // Moves only when the new path is definitely missing; any stat error other than ENOENT also
  // skips the move.
  if (fs.stat_path(state.preferences_path.c_str(), &st) == 0 || errno != ENOENT) return;
  if (fs.stat_path(legacy.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  // A rename can fail, for example across file systems; the copy below then takes its place.
  if (fs.rename_path(legacy.c_str(), state.preferences_path.c_str()) == 0) {
    rmdir(legacy_folder.c_str());
    return;
  }
  std::string error = copy_file(fs, legacy, state.preferences_path);
  if (error.empty() && fs.unlink_path(legacy.c_str()) != 0) error = error_text(errno);
  if (!error.empty()) {
    fprintf(stderr, "Varnel could not move its settings from %s: %s\n", legacy_folder.c_str(), error.c_str());
    return;
  }
  // Only an empty folder goes; anything else the user kept there stays.
  rmdir(legacy_folder.c_str());
}

bool text_ok(std::string_view s) { return text::utf8_valid(s); }

// An entry with any text that is not valid UTF-8 is left out whole, not written in part.
bool memory_ok(const Project_Task_Selection& m) {
  if (!text_ok(m.project) || !text_ok(m.task) || !text_ok(m.sort)) return false;
  for (const std::string& c : m.collapsed)
    if (!text_ok(c)) return false;
  const Task_Filter& f = m.filter;
  return text_ok(f.area) && text_ok(f.tag) && text_ok(f.hardness) && text_ok(f.state);
}

Json memory_json(const Project_Task_Selection& m) {
  Json j = Json::object();
  j["project"] = m.project;
  j["task"] = m.task;
  j["scroll_y"] = m.scroll_y;
  j["closed_folded"] = m.closed_folded;
  j["collapsed"] = m.collapsed;
  j["filter"] = {{"area", m.filter.area}, {"tag", m.filter.tag}, {"hardness", m.filter.hardness},
                 {"state", m.filter.state}};
  j["sort"] = m.sort;
  j["sort_descending"] = m.sort_descending;
  // goal is written only when nonzero; a missing key reads as 0, so the value survives a round
  // trip.
  if (m.goal != 0) j["goal"] = m.goal;
  return j;
}

bool effective_dark(const App_State& state) {
  const ui::Appearance_Preferences& a = state.appearance;
  // dark_mode is written from this value; settings_apply reads it only when appearance_mode is
  // missing or unknown.
  ui::System_Appearance effective = a.follow_system ? state.system_appearance : a.manual_appearance;
  return effective == ui::System_Appearance::Dark;
}

int64_t clock_now(const App_State& state) {
  // Uses the clock held in the state when one is set, so the placement wait can be driven without
  // real time.
  return state.clock.now_ns ? state.clock.now_ns(state.clock.user) : ui::clock_monotonic_ns(nullptr);
}

}  // namespace

std::string settings_folder_for(std::string_view xdg_config_home, std::string_view home) {
  // A relative XDG_CONFIG_HOME is ignored. Without a home folder the result is empty, which
  // settings_folder_prepare reports as "no home folder".
  if (!xdg_config_home.empty() && xdg_config_home[0] == '/') return path_append(xdg_config_home, "Varnel");
  if (home.empty()) return std::string();
  return path_append(path_append(home, ".config"), "Varnel");
}

std::string settings_folder_default() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  return settings_folder_for(xdg ? xdg : "", home_folder());
}

namespace {

constexpr ui::Theme_Entry default_palettes[] = {
    {"light", "Default Light", ui::System_Appearance::Light},
    {"dark", "Default Dark", ui::System_Appearance::Dark},
};

}  // namespace

std::span<const ui::Theme_Entry> default_palette_entries() { return default_palettes; }

std::string_view palette_id_migrate(std::string_view id) {
  // Strips either of two prefixes, and returns an empty id for the four ids listed.
  if (id.starts_with("quillornet-")) return id.substr(11);
  if (id.starts_with("varnel-")) return id.substr(7);
  for (std::string_view gone : {"sorvo-light", "sorvo-dark", "fenwix-light", "fenwix-dark"})
    if (id == gone) return std::string_view();
  return id;
}

void settings_folder_prepare(App_State& state, const std::string& folder, const std::string& legacy_folder) {
  std::string error;
  if (folder.empty()) {
    error = "no home folder";
  } else {
    if (folders_make(folder, 0700) != 0) error = error_text(errno);
  }
  // On failure preferences_path is left as it was and no file is read.
  if (!error.empty()) {
    fprintf(stderr, "Varnel could not prepare settings: %s\n", error.c_str());
    return;
  }
  state.preferences_path = path_append(folder, "settings.json");
  // The move happens before the load, so a moved file is the one that gets read.
  if (!legacy_folder.empty()) legacy_move(state, legacy_folder);
  preferences_load(state);
}

void preferences_load(App_State& state) {
  if (state.preferences_path.empty()) return;
  ui::Appearance_Preferences& a = state.appearance;
  // An appearance with either palette empty is reset as a whole to the defaults.
  if (a.light_palette.empty() || a.dark_palette.empty()) a = ui::Appearance_Preferences{};

  std::string text;
  int error = read_whole_file(state.preferences_path, text);
  // A missing file keeps the defaults and leaves saving on.
  if (error == ENOENT) return;
  if (error) {
    // Saving over a file we could not read would lose it; keep it for the user.
    std::string message = "Varnel could not read its settings (" + error_text(error) +
                          "); changes will not be saved in this run.";
    fprintf(stderr, "%s\n", message.c_str());
    set_status(state, message);
    state.preferences_path.clear();
    return;
  }
  // Parsing is done without exceptions. A syntax error gives a discarded value, and valid JSON
  // that is not an object is refused the same way.
  Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    std::string kept = keep_aside(settings_fs(state), state.preferences_path);
    if (kept.empty()) {
      std::string message = "Varnel could not read its settings; changes will not be saved in this run.";
      fprintf(stderr, "%s\n", message.c_str());
      set_status(state, message);
      state.preferences_path.clear();
      return;
    }
    std::string message =
        "Varnel could not read its settings; kept them as " + kept + " and started with the defaults.";
    fprintf(stderr, "%s\n", message.c_str());
    set_status(state, message);
    // The path stays set, so the next save writes a fresh file with the state as it stands.
    return;
  }
  settings_apply(state, Fields{json});
}

std::string preferences_encode(const App_State& state) {
  const Project* project = selected_project_get(state);
  const Task* task = selected_task_get(state);
  auto valid = [](std::string_view s) { return text::utf8_valid(s) ? std::string(s) : std::string(); };
  const ui::Appearance_Preferences& a = state.appearance;
  const ui::Workspace_Window_Placement* p = state.has_placement ? &state.window_placement : nullptr;

  Json j = Json::object();
  j["dark_mode"] = effective_dark(state);
  j["menu_bar_hidden"] = state.menu_bar.hidden;
  j["appearance_mode"] = a.follow_system                                        ? "system"
                         : a.manual_appearance == ui::System_Appearance::Dark ? "dark"
                                                                                : "light";
  j["light_palette"] = valid(a.light_palette);
  j["dark_palette"] = valid(a.dark_palette);
  // `discovery_root`, the former single root, is never written.
  j["selected_project"] = project ? valid(project->name) : std::string();
  // A task label is written only together with its project.
  j["selected_task"] = project && task ? valid(task->label) : std::string();
  Json memory = Json::array();
  for (const Project_Task_Selection& m : state.project_tasks)
    if (memory_ok(m)) memory.push_back(memory_json(m));
  j["project_tasks"] = std::move(memory);
  Json recent = Json::array();
  for (const std::string& name : state.recent_projects)
    if (text::utf8_valid(name)) recent.push_back(name);
  j["recent_projects"] = std::move(recent);
  j["task_pane_width"] = state.task_pane_width;
  j["window_x"] = p ? p->x : 0;
  j["window_y"] = p ? p->y : 0;
  j["window_width"] = p ? p->width : 0;
  j["window_height"] = p ? p->height : 0;
  j["window_maximized"] = p ? p->maximized : false;
  j["view_mode"] = value_word(state.view_mode, view_words);
  // A zoom read from a hand-edited file may be huge; the cast must stay in range.
  float percent = state.zoom * 100.0f + 0.5f;
  // A zoom that is not positive, including NaN, is written as 100. Otherwise it is rounded to the
  // nearest percent, so 1.25 gives 125.5 and then 125; anything at or above 1e15 is written as
  // 1e15.
  j["zoom_percent"] = !(state.zoom > 0) ? int64_t(100) : percent < 1e15f ? int64_t(percent) : int64_t(1e15);
  j["board_width"] = value_word(state.board.width, board_width_words);
  j["board_group"] = value_word(state.board.group, board_group_words);
  j["timeline_zoom"] = value_word(state.timeline.zoom, timeline_zoom_words);
  j["tasks_folder"] = valid(state.tasks_folder);
  // A stale_hours value below 1 is written as 4, the same value stale_hours_step gives such a
  // value on reading.
  j["stale_hours"] = state.stale_hours < 1 ? int64_t(4) : state.stale_hours;
  j["date_format"] = value_word(state.date_format, date_format_words);
  j["value_colors"] = value_word(state.value_colors, value_colors_words);
  j["value_colors_match"] = state.value_colors_match;
  j["filter_open"] = state.filter_row.open;
  j["motion_mode"] = value_word(state.motion_mode, motion_words);
  Json roots = Json::array();
  for (const Discovery_Root& r : state.discovery_roots)
    if (text::utf8_valid(r.path)) roots.push_back({{"path", r.path}, {"project", r.project}});
  j["discovery_roots"] = std::move(roots);
  j["update_check_disabled"] = state.update_check_disabled;
  j["last_seen_version"] = valid(state.last_seen_version);
  j["skills_dest"] = state.skills.choice;
  j["skills_custom_dir"] = valid(state.skills.custom);
  j["skills_commit"] = valid(state.skills.installed_commit);
  // Every text was checked above; the replacing handler only keeps a
  // surprise from ever becoming an exception.
  return j.dump(4, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool preferences_save(App_State& state) {
  if (state.preferences_path.empty()) return false;
  std::string bytes = preferences_encode(state);
  // With a writer the result is true as soon as the bytes are queued; the outcome of the write is
  // not known here.
  if (state.settings_writer) {
    settings_writer_queue(*state.settings_writer, state.preferences_path, std::move(bytes));
    return true;
  }
  std::string error = settings_file_write(settings_fs(state), state.preferences_path, bytes);
  if (!error.empty()) {
    fprintf(stderr, "Varnel could not save settings: %s\n", error.c_str());
    return false;
  }
  return true;
}

int64_t placement_settle(App_State& state, const ui::Workspace_Window_Placement& placement, bool changed, bool force) {
  // Only a real change is stored: an unchanged report must not restart the wait.
  if (changed && (!state.has_placement || !(placement == state.window_placement))) {
    state.window_placement = placement;
    state.has_placement = true;
    state.placement_pending = true;
    state.placement_changed = clock_now(state);
  }
  // -1 means nothing is waiting to be saved.
  if (!state.placement_pending) return -1;
  int64_t waited = clock_now(state) - state.placement_changed;
  // Returns the whole milliseconds still to wait, plus one, so a pending save never asks for a
  // zero wait. For example, 1,500,000 ns remaining gives 2. force saves at once.
  if (!force && waited < placement_settle_ns) return (placement_settle_ns - waited) / 1'000'000 + 1;
  state.placement_pending = false;
  preferences_save(state);
  return -1;
}

}  // namespace varnel
