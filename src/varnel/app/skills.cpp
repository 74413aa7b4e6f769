/*
 * Drives the skills pack dialog through its phases over one shared Skills_State:
 * skills_begin_check resets the record and starts the index download (Checking), and skills_poll,
 * called each frame, takes a finished download and acts by the current phase. A taken index is
 * validated into Ready or Failed; from Ready, skills_begin_pack starts the pack download
 * (Fetching), whose body is checked and installed before the phase returns to Ready with a result
 * or an error. The site addresses are built from the Skills endpoint base, so each is empty when
 * no base is set.
 */
#include "varnel/app/skills.h"

#include <cstdio>

#include "update/endpoints.h"

namespace varnel {

namespace {

// Both paths are appended to the Skills endpoint base; an archive named "pack.zip" is fetched from
// base + "/varnel-skills/pack.zip".
constexpr std::string_view index_path = "/varnel-skills/index.json";
constexpr std::string_view archive_folder = "/varnel-skills/";

// The index is read into a local, so state.index is only replaced once skills_index_read returns
// no message.
void index_checked(Skills_State& state, bool ok, std::string_view body) {
  if (!ok) {
    state.phase = Skills_Phase::Failed;
    skills_set_error(state, "Could not reach " + skills_site_host() + ".\nCheck your connection, or download the zip.");
    return;
  }
  Skills_Index index;
  std::string message = skills_index_read(body, index);
  if (!message.empty()) {
    state.phase = Skills_Phase::Failed;
    skills_set_error(state, message);
    return;
  }
  state.index = std::move(index);
  skills_clear_error(state);
  state.phase = Skills_Phase::Ready;
}

}  // namespace

std::string skills_index_url() { return update::endpoint_url(update::Endpoint::Skills, index_path); }

// Checks the base itself because a bare archive folder without a site must still give an empty
// address.
std::string skills_archive_url(std::string_view archive) {
  std::string base = update::endpoint_base(update::Endpoint::Skills);
  if (base.empty()) return {};
  return base + std::string(archive_folder) + std::string(archive);
}

std::string skills_manual_url() { return update::endpoint_url(update::Endpoint::Site, "/varnel#skills"); }

std::string skills_site_host() { return update::url_host(update::endpoint_base(update::Endpoint::Skills)); }

// Example: received 1,234,567 and expected 3,100,000 give "… 1.2 of 3.1 MB"; with expected at 0 or
// below only " 1.2 MB" is added, and with nothing received the bare text is returned.
std::string skills_progress_text(const Skills_Fetch_Progress& progress) {
  std::string text = "Downloading the skills pack…";
  if (progress.received <= 0) return text;
  char figures[64];
  if (progress.expected > 0) {
    std::snprintf(figures, sizeof figures, " %.1f of %.1f MB", progress.received / 1e6, progress.expected / 1e6);
  } else {
    std::snprintf(figures, sizeof figures, " %.1f MB", progress.received / 1e6);
  }
  return text + figures;
}

void skills_set_error(Skills_State& state, std::string_view text) { state.error = std::string(text); }
void skills_clear_error(Skills_State& state) { state.error.clear(); }
void skills_result_destroy(Skills_State& state) { state.result = {}; }
void skills_index_destroy(Skills_Index& index) { index = {}; }

void skills_reset(Skills_State& state) {
  skills_fetch_job_free(state);
  skills_index_destroy(state.index);
  skills_result_destroy(state);
  skills_clear_error(state);
  state.phase = Skills_Phase::Closed;
}

void skills_destroy(Skills_State& state) {
  skills_reset(state);
  state.custom.clear();
  state.installed_commit.clear();
}

// Every branch that cannot start the fetch sets its reason and falls through to Failed; only a
// started fetch returns and stays in Checking. `open` is set first so the dialog shows either
// outcome.
void skills_begin_check(Skills_State& state) {
  skills_reset(state);
  state.open = true;
  state.phase = Skills_Phase::Checking;
  std::string url = skills_index_url();
  if (!state.fetch_enabled) {
    skills_set_error(state, skills_off_message);
  } else if (url.empty()) {
    skills_set_error(state, skills_no_site_message);
  } else if (skills_fetch_start(state, url, skills_index_max)) {
    return;
  } else {
    skills_set_error(state, skills_start_failed_message);
  }
  state.phase = Skills_Phase::Failed;
}

// Returns true even when only an error was set; false only outside Ready. A fetch that fails to
// start puts the phase back to Ready so the button can be pressed again.
bool skills_begin_pack(Skills_State& state) {
  if (state.phase != Skills_Phase::Ready) return false;
  if (!state.fetch_enabled) {
    skills_set_error(state, skills_off_message);
    return true;
  }
  if (skills_dest_path(state).empty()) {
    skills_set_error(state, "Choose a skills folder first.");
    return true;
  }
  skills_clear_error(state);
  skills_result_destroy(state);
  state.phase = Skills_Phase::Fetching;
  if (!skills_fetch_start(state, skills_archive_url(state.index.archive), skills_pack_max)) {
    state.phase = Skills_Phase::Ready;
    skills_set_error(state, skills_start_failed_message);
  }
  return true;
}

std::string skills_dest_path(const Skills_State& state) { return skills_dest_path(state.choice, state.custom); }

// A cancelled picker (no path) restores the choice held before the picker opened; a chosen folder
// becomes both the current and the return choice.
bool skills_folder_chosen(Skills_State& state, const std::optional<std::string>& path) {
  if (!path) {
    state.choice = state.folder_return_choice;
    return false;
  }
  state.custom = *path;
  state.choice = skills_custom_choice;
  state.folder_return_choice = skills_custom_choice;
  return true;
}

std::string skills_install_pack(Skills_State& state, std::string_view pack, std::string_view settings_path,
                                File_System& fs) {
  Skills_Zip zip;
  if (std::string message = skills_pack_check(pack, state.index, zip); !message.empty()) return message;
  std::string destination = skills_dest_path(state);
  if (destination.empty()) return "Choose a skills folder first.";
  Skills_Install install = skills_install_into(destination, skills_backup_root(settings_path), zip.entries,
                                               state.index, state.replace_existing, fs);
  if (!install.error.empty()) return install.error;
  const Skills_Outcome& o = install.outcome;
  // The result's `kept` counts kept and linked entries together.
  state.result = {skills_result_message(destination, o), o.added, o.replaced, o.kept + o.linked, destination,
                  o.backup};
  state.installed_commit = state.index.commit;
  return {};
}

Skills_Poll skills_poll(Skills_State& state, std::string_view settings_path, File_System& fs) {
  Skills_Poll poll;
  bool ok = false;
  std::string body;
  if (!skills_fetch_take(state, ok, body)) return poll;
  poll.took = true;
  if (state.phase == Skills_Phase::Checking) {
    index_checked(state, ok, body);
  } else if (state.phase == Skills_Phase::Fetching) {
    // Ready is set before the install so that both a failed download and a failed install leave
    // the dialog idle with its error; only a successful install asks for a settings save, since
    // installed_commit changed.
    state.phase = Skills_Phase::Ready;
    std::string message = ok ? skills_install_pack(state, body, settings_path, fs)
                             : "Could not download the skills pack.\nTry again, or download the zip.";
    if (message.empty()) {
      skills_clear_error(state);
      poll.settings_changed = true;
    } else {
      skills_result_destroy(state);
      skills_set_error(state, message);
    }
  }
  return poll;
}

}  // namespace varnel
