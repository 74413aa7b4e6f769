#pragma once
// Installing a checked skills pack into an agent's skills folder. New skill
// folders are written whole into a stage folder inside the destination and
// then moved into place by renames; a replaced skill's old folder is swapped
// out in one step and kept in a dated backup folder. Skills that are links,
// files, or already hold the pack's bytes are left alone. The destination is
// opened once and every later step works relative to it, so nothing is
// written through a link.

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "varnel/store/skills_pack.h"

namespace varnel {

// ---- Destinations ----

struct Skills_Destination {
  const char* label;
  const char* folder;  // under the home folder; empty for the custom one
};
inline constexpr int skills_custom_choice = 6;
inline constexpr std::array<Skills_Destination, 7> skills_destinations = {{
    {"Claude Code", ".claude/skills"},
    {"Codex", ".codex/skills"},
    {"Cursor", ".cursor/skills"},
    {"Gemini CLI", ".gemini/skills"},
    {"OpenCode", ".config/opencode/skills"},
    {"Agent Skills", ".agents/skills"},
    {"Other folder…", ""},
}};

// The chosen destination folder; empty when it cannot be formed.
std::string skills_dest_path(int choice, std::string_view custom);

// The folder of the settings file joined with "skills-backup"; empty when
// the settings path is empty.
std::string skills_backup_root(std::string_view settings_path);

std::string skills_join(std::string_view a, std::string_view b);

// A path for display, with "~" for the home folder at its start.
std::string skills_path_text(std::string_view path);

// ---- File-system layer ----

// The calls the install makes, one virtual each, so a test can make any of
// them fail. Each returns what the system call returns, the reason in errno.
struct Skills_Fs {
  virtual ~Skills_Fs() = default;
  virtual int open_at(int dir, const char* name, int flags, mode_t mode);
  virtual int make_folder_at(int dir, const char* name, mode_t mode);
  virtual int stat_at(int dir, const char* name, struct stat* st, int flags);
  virtual ssize_t read_fd(int fd, void* buffer, size_t size);
  virtual ssize_t write_fd(int fd, const void* buffer, size_t size);
  virtual int close_fd(int fd);
  // renameat2: flags RENAME_EXCHANGE or RENAME_NOREPLACE.
  virtual int rename_at(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
  virtual int64_t now_ns();
};

// The real file system.
Skills_Fs& system_skills_fs();

// ---- Install ----

struct Skills_Outcome {
  int added = 0;
  int replaced = 0;
  int up_to_date = 0;
  int kept = 0;
  int linked = 0;
  std::string backup;  // the backup folder used; empty when nothing was replaced
};

struct Skills_Install {
  std::string error;  // empty on success
  Skills_Outcome outcome;
};

// Installs the index's skills from the pack's entries into `destination`.
Skills_Install skills_install_into(std::string_view destination, std::string_view backup_root,
                                   const std::vector<Skills_Entry>& entries, const Skills_Index& index,
                                   bool replace_existing, Skills_Fs& fs = system_skills_fs());

// True when the skill's folder inside the open folder `dir` holds every file
// the pack has for it, byte for byte (extra files are not looked at). A
// link, a file that is not regular, or one of another size differs unread.
bool skills_folder_matches(int dir, std::string_view skill, const std::vector<Skills_Entry>& entries,
                           Skills_Fs& fs = system_skills_fs());

// The dialog's text for an install outcome.
std::string skills_result_message(std::string_view destination, const Skills_Outcome& outcome);

}  // namespace varnel
