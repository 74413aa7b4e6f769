/*
 * Edits the discovery roots and the tasks folder in the app state, and decides whether a chosen
 * folder is one project or a folder of projects. Adding a root, removing one and changing the
 * tasks folder each end in reload_after_change, which turns off animation for the next frame,
 * reloads through own_reload and saves the settings. Roots are compared by their absolute cleaned
 * path, so two spellings of one folder count as the same root. tasks_folder_apply and
 * root_remove_apply act on requests left in the state, and clear each request before acting on it.
 */
#include "varnel/app/roots.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "text/utf8.h"
#include "varnel/app/app.h"
#include "varnel/app/reload.h"
#include "varnel/app/settings.h"
#include "varnel/store/discovery.h"
#include "varnel/store/fs.h"
#include "varnel/store/paths.h"

namespace varnel {

namespace {

// The key two roots are compared by: absolute and cleaned when possible.
std::string root_key(std::string_view path) {
  // When the path cannot be made absolute, its raw text is the key, so a duplicate is then caught
  // only when it is spelled the same way.
  bool ok = false;
  std::string key = path_absolute_clean(path, &ok);
  return ok ? key : std::string(path);
}

bool exists_no_follow(const std::string& path) {
  // lstat does not follow links, so a link named .git counts as present even when its target is
  // missing.
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// After a change the user made to the roots or the tasks folder: nothing
// animates, the new state is loaded and saved.
void reload_after_change(App_State& state) {
  state.moves.skip_next = true;
  own_reload(state);
  preferences_save(state);
}

}  // namespace

void discovery_roots_clear(App_State& state) {
  state.discovery_roots.clear();
  // clear normally keeps the capacity, so this reserve only applies while the vector has never
  // held storage.
  if (state.discovery_roots.capacity() == 0) state.discovery_roots.reserve(4);
}

void discovery_roots_set(App_State& state, std::string_view path) {
  discovery_roots_clear(state);
  state.discovery_roots.push_back({std::string(path), false});
}

bool root_is_project(const std::string& path, std::string_view tasks_folder) {
  std::string_view folder = tasks_folder_or_default(tasks_folder);
  // A folder with neither the tasks folder nor .git is a folder of projects, and so is one whose
  // listing fails.
  if (!has_tasks_folder(path, folder) && !exists_no_follow(path_append(path, ".git"))) return false;
  Dir_Listing listing = list_folder(path);
  if (!listing.ok()) return false;
  for (const Dir_Entry& e : listing.entries) {
    // Hidden entries are skipped, so a tasks folder inside .git or any other dot folder never
    // turns the root into a folder of projects.
    if (e.name.starts_with(".")) continue;
    // An entry of another kind, such as a link, counts as a folder when it resolves to one; one
    // visible subfolder holding the tasks folder is enough to make the root a folder of projects.
    bool folder_entry = e.kind == Entry_Kind::Folder || (e.kind == Entry_Kind::Other && is_folder(e.path));
    if (folder_entry && has_tasks_folder(e.path, folder)) return false;
  }
  return true;
}

void discovery_roots_add(App_State& state, std::string_view path) {
  std::string key = root_key(path);
  // A duplicate only sets a status, so no reload or save follows.
  for (const Discovery_Root& r : state.discovery_roots) {
    if (root_key(r.path) != key) continue;
    set_status(state, folder_display(path) + " is already in the list");
    return;
  }
  // The settings file holds UTF-8 only; a root it cannot keep is not taken.
  if (!text::utf8_valid(path)) {
    set_status(state, folder_display(path) + " cannot be added: its name is not valid UTF-8");
    return;
  }
  // The project flag is decided once, with the tasks folder in place at the moment of adding, and
  // it is stored with the root.
  bool project = root_is_project(std::string(path), state.tasks_folder);
  state.discovery_roots.push_back({std::string(path), project});
  // Clears any earlier status, such as the message about a duplicate.
  set_status(state, "");
  reload_after_change(state);
}

Tasks_Folder_Check tasks_folder_check(std::string_view text) {
  std::string_view trimmed = text::trim_white_space(text);
  // Absolute and home-relative texts are refused, because the folder must lie inside each project.
  if (trimmed.empty() || trimmed.starts_with("/") || trimmed.starts_with("~")) return {};
  std::string cleaned = path_clean(trimmed);
  // A text that cleans to "." would name the project folder itself.
  if (cleaned == ".") return {};
  size_t start = 0;
  // Checks each slash-separated part, including the last one: for "a/b" it checks "a" (end 1) and
  // then "b" (end 3), and stops once start reaches 4. A ".." part anywhere refuses the text.
  while (start <= cleaned.size()) {
    size_t end = cleaned.find('/', start);
    if (end == std::string::npos) end = cleaned.size();
    if (std::string_view(cleaned).substr(start, end - start) == "..") return {};
    start = end + 1;
  }
  return {std::move(cleaned), true};
}

void tasks_folder_draft_reset(App_State& state) {
  state.tasks_folder_draft_ready = true;
  state.tasks_folder_draft = std::string(tasks_folder_or_default(state.tasks_folder));
  state.tasks_folder_error.clear();
}

void tasks_folder_apply(App_State& state) {
  state.tasks_folder_pending = false;
  state.tasks_folder_error.clear();
  // The rebuild is requested before any check, so a rejected text still shows its error on the
  // next pass.
  state.rebuild = true;
  std::string_view draft = text::trim_white_space(state.tasks_folder_draft);
  // An empty draft stands for the default folder.
  if (draft.empty()) draft = default_tasks_folder;
  Tasks_Folder_Check check = tasks_folder_check(draft);
  if (!check.ok) {
    state.tasks_folder_error = std::string(tasks_folder_error_text);
    return;
  }
  // An unchanged folder causes no reload and no save; resetting the draft only rewrites the text
  // in its cleaned form.
  if (check.cleaned == tasks_folder_or_default(state.tasks_folder)) {
    tasks_folder_draft_reset(state);
    return;
  }
  state.tasks_folder = std::move(check.cleaned);
  reload_after_change(state);
  // The reset runs after the reload so the draft shows the cleaned value that was stored.
  tasks_folder_draft_reset(state);
}

void root_remove_apply(App_State& state) {
  std::optional<int64_t> index = state.root_remove;
  state.root_remove.reset();
  // The request is cleared before the checks, so a refused request is dropped rather than retried.
  // An index outside the list is refused, and so is any removal that would leave no root.
  if (!index || *index < 0 || size_t(*index) >= state.discovery_roots.size() || state.discovery_roots.size() < 2)
    return;
  state.discovery_roots.erase(state.discovery_roots.begin() + *index);
  state.rebuild = true;
  reload_after_change(state);
}

std::string folder_display(std::string_view path, std::string_view home) {
  bool ok = false;
  std::string absolute = path_absolute_clean(path, &ok);
  // A path that cannot be made absolute is shown as given.
  if (!ok) absolute = std::string(path);
  return path_home_tilde(absolute, home);
}

std::string folder_display(std::string_view path) { return folder_display(path, home_folder()); }

}  // namespace varnel
