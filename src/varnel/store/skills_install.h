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

#include "varnel/store/fs.h"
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
                                   bool replace_existing, File_System& fs = system_file_system());

// True when the skill's folder inside the open folder `dir` holds every file
// the pack has for it, byte for byte (extra files are not looked at). A
// link, a file that is not regular, or one of another size differs unread.
bool skills_folder_matches(int dir, std::string_view skill, const std::vector<Skills_Entry>& entries,
                           File_System& fs = system_file_system());

// The dialog's text for an install outcome.
std::string skills_result_message(std::string_view destination, const Skills_Outcome& outcome);

}  // namespace varnel
