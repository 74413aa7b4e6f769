#include "varnel/store/skills_install.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "varnel/store/fs.h"
#include "varnel/store/paths.h"

namespace varnel {

// ---- Destinations ----

std::string skills_join(std::string_view a, std::string_view b) { return path_append(a, b); }

std::string skills_dest_path(int choice, std::string_view custom) {
  if (choice == skills_custom_choice) return std::string(custom);
  if (choice < 0 || choice >= skills_custom_choice) return {};
  std::string home = home_folder();
  if (home.empty()) return {};
  return skills_join(home, skills_destinations[static_cast<size_t>(choice)].folder);
}

std::string skills_backup_root(std::string_view settings_path) {
  if (settings_path.empty()) return {};
  return skills_join(path_dir(settings_path), "skills-backup");
}

std::string skills_path_text(std::string_view path) {
  return path_home_tilde(path, home_folder());
}

// ---- File-system layer ----

namespace {

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// An open descriptor, closed through the layer whatever way a step ends.
struct Fd {
  File_System* fs = nullptr;
  int fd = -1;
  Fd() = default;
  Fd(File_System& layer, int value) : fs(&layer), fd(value) {}
  Fd(Fd&& other) noexcept : fs(other.fs), fd(other.fd) { other.fd = -1; }
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fs, other.fs);
    std::swap(fd, other.fd);
    return *this;
  }
  ~Fd() {
    if (fd >= 0) fs->close_fd(fd);
  }
  bool ok() const { return fd >= 0; }
};

std::string errno_text() { return error_text(errno); }

bool entry_in(std::string_view name, std::string_view skill) {
  return name.size() > skill.size() + 1 && name.starts_with(skill) && name[skill.size()] == '/';
}

// Opens the folder holding the last element of `relative` (a safe path)
// inside `dir`, element by element without following links; with `make`
// missing folders are created 0755. The leaf name is left in `leaf`.
Fd open_parent(File_System& fs, int dir, std::string_view relative, bool make, std::string& leaf) {
  Fd current(fs, fs.open_at(dir, ".", folder_flags, 0));
  while (current.ok()) {
    size_t slash = relative.find('/');
    if (slash == std::string_view::npos) {
      leaf = std::string(relative);
      return current;
    }
    std::string part(relative.substr(0, slash));
    relative.remove_prefix(slash + 1);
    if (make && fs.make_folder_at(current.fd, part.c_str(), 0755) != 0 && errno != EEXIST) return {};
    current = Fd(fs, fs.open_at(current.fd, part.c_str(), folder_flags, 0));
  }
  return {};
}

bool file_matches(File_System& fs, int dir, std::string_view relative, std::string_view data) {
  std::string leaf;
  Fd parent = open_parent(fs, dir, relative, false, leaf);
  if (!parent.ok()) return false;
  struct stat st{};
  if (fs.stat_at(parent.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != data.size()) return false;
  Fd file(fs, fs.open_at(parent.fd, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0));
  if (!file.ok()) return false;
  std::string bytes(data.size() + 1, '\0');  // one more byte shows a file that grew
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = fs.read_fd(file.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got == data.size() && std::string_view(bytes.data(), got) == data;
}

// Writes one entry's bytes as a new file below `dir`; errno tells why not.
bool write_entry(File_System& fs, int dir, std::string_view relative, std::string_view data, bool& made_parent) {
  std::string leaf;
  Fd parent = open_parent(fs, dir, relative, true, leaf);
  made_parent = parent.ok();
  if (!parent.ok()) return false;
  Fd file(fs, fs.open_at(parent.fd, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file.ok()) return false;
  while (!data.empty()) {
    ssize_t n = fs.write_fd(file.fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  int fd = file.fd;
  file.fd = -1;
  return fs.close_fd(fd) == 0;
}

// Removes `name` inside `dir` with everything below it, never following a
// link; a top-level child named `spare` stays, and with it `name`.
void remove_tree(int dir, const char* name, std::string_view spare = {}) {
  int fd = openat(dir, name, folder_flags);
  if (fd < 0) {
    unlinkat(dir, name, 0);
    return;
  }
  DIR* listing = fdopendir(fd);
  if (!listing) {
    close(fd);
    return;
  }
  bool spared = false;
  while (dirent* ent = readdir(listing)) {
    std::string_view child = ent->d_name;
    if (child == "." || child == "..") continue;
    if (!spare.empty() && child == spare) {
      spared = true;
      continue;
    }
    struct stat st{};
    if (fstatat(fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      remove_tree(fd, ent->d_name);
    } else {
      unlinkat(fd, ent->d_name, 0);
    }
  }
  closedir(listing);
  if (!spared) unlinkat(dir, name, AT_REMOVEDIR);
}

enum class Skill_Kind { New, Linked, Kept, Up_To_Date, Replace };

struct Plan {
  std::string error;
  std::vector<std::string_view> install;  // in index order
  std::vector<bool> replace;              // per install entry
};

// Step 2: what each skill needs, without writing anything.
// `dest` is the open destination, or -1 when it does not exist yet.
Plan classify(File_System& fs, int dest, const std::string& destination, const std::vector<Skills_Entry>& entries,
              const Skills_Index& index, bool replace_existing, Skills_Outcome& outcome) {
  Plan plan;
  bool exists = dest >= 0;
  for (const std::string& skill : index.skills) {
    Skill_Kind kind = Skill_Kind::New;
    struct stat st{};
    if (exists && fs.stat_at(dest, skill.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) {
        kind = Skill_Kind::Linked;
      } else if (!S_ISDIR(st.st_mode)) {
        kind = Skill_Kind::Kept;
      } else if (skills_folder_matches(dest, skill, entries, fs)) {
        kind = Skill_Kind::Up_To_Date;
      } else {
        kind = replace_existing ? Skill_Kind::Replace : Skill_Kind::Kept;
      }
    } else if (exists && errno != ENOENT) {
      plan.error = "Could not inspect " + skills_path_text(skills_join(destination, skill)) + ": " + errno_text();
      return plan;
    }
    switch (kind) {
      case Skill_Kind::New: plan.install.push_back(skill), plan.replace.push_back(false); break;
      case Skill_Kind::Replace: plan.install.push_back(skill), plan.replace.push_back(true); break;
      case Skill_Kind::Linked: outcome.linked++; break;
      case Skill_Kind::Kept: outcome.kept++; break;
      case Skill_Kind::Up_To_Date: outcome.up_to_date++; break;
    }
  }
  return plan;
}

// A rename of `name` between two open folders that never replaces what is
// there; where the file system refuses the flag, the same made without it.
int move_no_replace(File_System& fs, int from_dir, int to_dir, const char* name) {
  return rename_no_replace_fallback_at(fs.rename_at(from_dir, name, to_dir, name, RENAME_NOREPLACE), from_dir, name,
                                       to_dir, name);
}

// Step 9 where the file system cannot swap two names: the old copy goes into
// the backup, then the new one takes its name; when that fails, the old copy
// goes back. Returns the failure's message, or empty.
std::string replace_without_swap(File_System& fs, int stage, int dest, int backup, const char* name,
                                 const std::string& old_text, const std::string& backup_folder) {
  if (move_no_replace(fs, dest, backup, name) != 0)
    return "Could not save " + old_text + " before replacing it: " + errno_text();
  if (move_no_replace(fs, stage, dest, name) == 0) return {};
  std::string message = "Could not install " + std::string(name) + ": " + errno_text();
  if (move_no_replace(fs, backup, dest, name) != 0)
    message += "\nThe old copy is in " + skills_path_text(skills_join(backup_folder, name)) + ".";
  return message;
}

// Step 7: every skill to install written whole into the stage.
std::string stage_skills(File_System& fs, int stage, const Plan& plan, const std::vector<Skills_Entry>& entries) {
  for (std::string_view skill : plan.install) {
    std::string name(skill);
    if (fs.make_folder_at(stage, name.c_str(), 0755) != 0) return "Could not prepare " + name + ": " + errno_text();
    for (const Skills_Entry& entry : entries) {
      if (!entry_in(entry.name, skill)) continue;
      bool made_parent = false;
      if (!write_entry(fs, stage, entry.name, entry.data, made_parent)) {
        std::string why = errno_text();
        return (made_parent ? "Could not write " : "Could not prepare ") + std::string(entry.name) + ": " + why;
      }
    }
  }
  return {};
}

}  // namespace

bool skills_folder_matches(int dir, std::string_view skill, const std::vector<Skills_Entry>& entries, File_System& fs) {
  bool any = false;
  for (const Skills_Entry& entry : entries) {
    if (!entry_in(entry.name, skill)) continue;
    if (!file_matches(fs, dir, entry.name, entry.data)) return false;
    any = true;
  }
  return any;
}

Skills_Install skills_install_into(std::string_view destination_view, std::string_view backup_root,
                                   const std::vector<Skills_Entry>& entries, const Skills_Index& index,
                                   bool replace_existing, File_System& fs) {
  Skills_Install result;
  Skills_Outcome& outcome = result.outcome;
  std::string destination(destination_view);
  std::string dest_text = skills_path_text(destination);
  auto fail = [&](std::string message) {
    result.error = std::move(message);
    return result;
  };

  // 1. The destination, following links; missing is fine.
  struct stat st{};
  bool exists = fs.stat_at(AT_FDCWD, destination.c_str(), &st, 0) == 0;
  if (exists && !S_ISDIR(st.st_mode)) return fail(dest_text + " is not a folder.");
  if (!exists && errno != ENOENT) return fail("Could not read " + dest_text + ": " + errno_text());

  // The destination is opened once, following a link at it; every later
  // step is relative to this descriptor.
  Fd dest;
  if (exists) {
    dest = Fd(fs, fs.open_at(AT_FDCWD, destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!dest.ok()) return fail("Could not read " + dest_text + ": " + errno_text());
  }

  // 2-4. Classify; nothing to do, or nowhere to keep the old copies.
  Plan plan = classify(fs, dest.fd, destination, entries, index, replace_existing, outcome);
  if (!plan.error.empty()) return fail(plan.error);
  if (plan.install.empty()) return result;
  bool replacing = false;
  for (bool r : plan.replace) replacing = replacing || r;
  if (replacing && backup_root.empty()) return fail("Varnel has no data folder to keep the replaced skills in.");

  // 5. A missing destination is made with its parents.
  if (!dest.ok()) {
    if (folders_make(destination, 0755) != 0) return fail("Could not make " + dest_text + ": " + errno_text());
    dest = Fd(fs, fs.open_at(AT_FDCWD, destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!dest.ok()) return fail("Could not make " + dest_text + ": " + errno_text());
  }

  // 6. The stage, removed on every way out below.
  int64_t now = fs.now_ns();
  std::string stage_name = ".varnel-skills-stage-" + std::to_string(now);
  if (fs.make_folder_at(dest.fd, stage_name.c_str(), 0755) != 0) {
    return fail("Could not prepare the skills folder: " + errno_text());
  }
  std::string spare;  // a stage child that holds the only old copy of a skill
  struct Stage_Remover {
    int dir;
    const std::string& name;
    const std::string& spare;
    ~Stage_Remover() { remove_tree(dir, name.c_str(), spare); }
  } remover{dest.fd, stage_name, spare};
  Fd stage(fs, fs.open_at(dest.fd, stage_name.c_str(), folder_flags, 0));
  if (!stage.ok()) return fail("Could not prepare the skills folder: " + errno_text());

  // 7. Every new folder written whole.
  if (std::string error = stage_skills(fs, stage.fd, plan, entries); !error.empty()) return fail(error);

  // 8. This install's backup folder.
  Fd backup;
  if (replacing) {
    std::string folder = skills_join(backup_root, "skills-" + std::to_string(now));
    if (folders_make(folder, 0755) != 0) return fail("Could not make " + skills_path_text(folder) + ": " + errno_text());
    backup = Fd(fs, fs.open_at(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!backup.ok()) return fail("Could not make " + skills_path_text(folder) + ": " + errno_text());
    outcome.backup = folder;
  }

  // 9. Into place: a new skill never replaces a folder that appeared
  // meanwhile; a replaced one is swapped in one step, then its old copy
  // leaves the stage for the backup, or the swap is undone. A file system
  // that cannot swap gets the old copy moved to the backup first.
  for (size_t i = 0; i < plan.install.size(); i++) {
    std::string skill(plan.install[i]);
    const char* name = skill.c_str();
    if (!plan.replace[i]) {
      if (move_no_replace(fs, stage.fd, dest.fd, name) != 0) {
        return fail("Could not install " + skill + ": " + errno_text());
      }
      outcome.added++;
      continue;
    }
    std::string old_text = skills_path_text(skills_join(destination, skill));
    if (fs.rename_at(stage.fd, name, dest.fd, name, RENAME_EXCHANGE) != 0) {
      if (!rename_flags_refused(errno)) return fail("Could not save " + old_text + " before replacing it: " + errno_text());
      if (std::string error = replace_without_swap(fs, stage.fd, dest.fd, backup.fd, name, old_text, outcome.backup);
          !error.empty())
        return fail(error);
      outcome.replaced++;
      continue;
    }
    if (move_no_replace(fs, stage.fd, backup.fd, name) != 0) {
      std::string why = errno_text();
      std::string message = "Could not save " + old_text + " before replacing it: " + why;
      if (fs.rename_at(stage.fd, name, dest.fd, name, RENAME_EXCHANGE) != 0) {
        spare = skill;
        message += "\nThe old copy is in " + skills_path_text(skills_join(skills_join(destination, stage_name), skill)) + ".";
      }
      return fail(message);
    }
    outcome.replaced++;
  }
  return result;
}

std::string skills_result_message(std::string_view destination, const Skills_Outcome& o) {
  std::string dest = skills_path_text(destination);
  auto plural = [](int n) { return n == 1 ? "" : "s"; };
  std::string text;
  if (o.added >= 1 && o.replaced >= 1) {
    text = "Added " + std::to_string(o.added) + " and replaced " + std::to_string(o.replaced) + " skills in " + dest + ".";
  } else if (o.added >= 1) {
    text = "Added " + std::to_string(o.added) + " skill" + plural(o.added) + " to " + dest + ".";
  } else if (o.replaced >= 1) {
    text = "Replaced " + std::to_string(o.replaced) + " skill" + plural(o.replaced) + " in " + dest + ".";
  } else if (o.kept > 0 || o.linked > 0 || o.up_to_date == 0) {
    text = "Nothing was added to " + dest + ".";
  } else {
    text = "The skills in " + dest + " are up to date.";
  }
  if (o.replaced > 0 && !o.backup.empty()) text += "\nThe old copies are in " + skills_path_text(o.backup) + ".";
  if (o.kept > 0) text += "\nKept " + std::to_string(o.kept) + " that differ; turn on Replace existing to update them.";
  if (o.linked > 0) text += "\nLeft " + std::to_string(o.linked) + " symlinked skill" + plural(o.linked) + " alone.";
  if (o.added + o.replaced > 0) text += "\nRestart or reload your agent,\nthen run /varnel-init in a project.";
  return text;
}

}  // namespace varnel
