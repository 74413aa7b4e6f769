#pragma once
// The skills pack's state between the dialog, the downloads and the install:
// the index check, the pack check and install that run when a download is
// taken, and the two starts (index, pack) the dialog's buttons call. The
// dialog itself only shows this record and calls these.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "varnel/app/skills_fetch.h"
#include "varnel/store/skills_install.h"
#include "varnel/store/skills_pack.h"

namespace varnel {

enum class Skills_Phase : uint8_t {
  Closed = 0,
  Checking = 1,  // the index is being fetched
  Ready = 2,     // an index passed its checks; idle
  Fetching = 3,  // the pack is being fetched
  Failed = 4,    // fetching or checking the index failed
};

struct Skills_Result {
  std::string message;
  int added = 0;
  int replaced = 0;
  int kept = 0;  // kept and linked
  std::string dest;
  std::string backup;
};

struct Skills_State {
  // Dialog and job state of this run.
  bool open = false;
  Skills_Phase phase = Skills_Phase::Closed;
  Skills_Index index;
  std::string error;
  Skills_Result result;
  bool replace_existing = false;
  bool fetch_enabled = false;  // set only when the window starts
  bool folder_pending = false;
  int folder_return_choice = 0;
  int64_t dest_shown = 0;  // the drop-down's bound index, the choice again every frame
  Skills_Fetch_Job* fetch = nullptr;
  update::Wake_Proc wake = nullptr;
  void* wake_user = nullptr;
  // Saved settings: skills_dest, skills_custom_dir, skills_commit.
  int choice = 0;
  std::string custom;
  std::string installed_commit;
};

inline constexpr std::string_view skills_off_message = "The skills download is off in this run.";
inline constexpr std::string_view skills_start_failed_message = "Varnel could not start the download. Try again.";
inline constexpr std::string_view skills_no_site_message = "This Varnel has no skills site set.";

// The skills site's addresses; empty when no site is set.
std::string skills_index_url();
std::string skills_archive_url(std::string_view archive);
// The web page with the manual download.
std::string skills_manual_url();
// The site's host (and port) for the dialog's texts.
std::string skills_site_host();

// "Downloading the skills pack…", with "1.2 of 3.1 MB" once bytes arrive.
std::string skills_progress_text(const Skills_Fetch_Progress& progress);

void skills_set_error(Skills_State& state, std::string_view text);
void skills_clear_error(Skills_State& state);
void skills_result_destroy(Skills_State& state);
void skills_index_destroy(Skills_Index& index);

// Releases the download and forgets the index, result and error; the
// destination, custom folder and replace flag stay.
void skills_reset(Skills_State& state);
// skills_reset, then the saved strings too.
void skills_destroy(Skills_State& state);

// Opening: reset, open, then start the index download (Checking) or fail
// with the reason (Failed). The caller closes the other overlays first and
// asks for a rebuild.
void skills_begin_check(Skills_State& state);

// The main button in Ready: starts the pack download (Fetching), or sets
// the reason it cannot. Returns false when nothing was attempted.
bool skills_begin_pack(Skills_State& state);

std::string skills_dest_path(const Skills_State& state);

// The folder picker's answer; true when the settings changed (a folder was
// chosen). The caller asks for a rebuild either way.
bool skills_folder_chosen(Skills_State& state, const std::optional<std::string>& path);

// Checks the pack and installs it; empty on success with `result`,
// `installed_commit` updated.
std::string skills_install_pack(Skills_State& state, std::string_view pack, std::string_view settings_path,
                                File_System& fs = system_file_system());

struct Skills_Poll {
  bool took = false;              // a download was taken: rebuild
  bool settings_changed = false;  // a pack was installed: save the settings
};

// Each frame: takes a finished download and moves the phase by it.
// `settings_path` is the settings file's path (the backups go beside it).
Skills_Poll skills_poll(Skills_State& state, std::string_view settings_path, File_System& fs = system_file_system());

}  // namespace varnel
