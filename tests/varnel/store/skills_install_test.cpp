// Installing a checked pack under a temporary home and settings folder:
// messages, what lands where, backups, links, and faults at each step.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "varnel/app/skills.h"
#include "varnel/skills_fixture.h"
#include "varnel/store/fs.h"

namespace {

namespace fs = std::filesystem;
using namespace varnel;
using skills_test::Pack;
using skills_test::sample_pack;

// Reads the whole file as binary. A missing path gives an empty string, which later checks use to
// assert that a SKILL.md is absent.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Parent folders are created first so a test can plant a file at any depth in one call. The stream
// is a temporary, so it is flushed and closed when the statement ends.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The result message appends this only when something was added or replaced. Up-to-date and
// nothing-added messages end without it.
const std::string restart = "\nRestart or reload your agent,\nthen run /varnel-init in a project.";

// Each test gets a fresh mkdtemp folder holding a fake home and the settings path. HOME points at
// that home, so home-based destinations and the '~' shortening in messages stay inside it.
// TearDown restores HOME and deletes the whole folder.
class SkillsInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varnel-skills-XXXXXX";
    // mkdtemp replaces the X's in place, so the buffer must be writable; afterwards it holds the
    // new folder's path.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    home = root / "home";
    fs::create_directories(home);
    if (const char* old = std::getenv("HOME")) saved_home = old;
    setenv("HOME", home.c_str(), 1);
    // The settings file and its folders are never created here. The backup folder is placed beside
    // it, and tests where nothing is replaced check that 'config' stays absent.
    settings = (root / "config" / "Varnel" / "settings.json").string();
    dest = home / ".claude" / "skills";
    pack = sample_pack();
    // The state's index is built from the current pack, so a test that swaps in another pack must
    // rebuild it, as the bad-pack loop does.
    state.index = skills_test::index_of(pack);
    state.choice = 0;
  }
  void TearDown() override {
    setenv("HOME", saved_home.c_str(), 1);
    fs::remove_all(root);
  }

  // Reads the sample zip afresh and installs into dest through the given layer, so a subclass can
  // inject faults into renames or writes. A backup_root of '-' means 'derive it from the settings
  // path'. Passing an empty string instead simulates having no data folder.
  Skills_Install install(bool replace, File_System& layer = system_file_system(), std::string backup_root = "-") {
    Skills_Zip zip = skills_zip_read(pack.zip.bytes);
    EXPECT_EQ(zip.error, "");
    if (backup_root == "-") backup_root = skills_backup_root(settings);
    return skills_install_into(dest.string(), backup_root, zip.entries, state.index, replace, layer);
  }

  // Renders the user-facing text for an outcome, with paths under the fake home shown as '~/...'.
  std::string message_of(const Skills_Install& done) { return skills_result_message(dest.string(), done.outcome); }

  // Looks only at the direct children of dest for a leftover staging folder, recognised by its
  // name prefix. Most fault tests require that none remains.
  bool stage_left() const {
    if (!fs::exists(dest)) return false;
    for (const auto& e : fs::directory_iterator(dest)) {
      if (e.path().filename().string().starts_with(".varnel-skills-stage-")) return true;
    }
    return false;
  }

  // Every file under `folder`, relative, with its bytes.
  static std::map<std::string, std::string> tree(const fs::path& folder) {
    // Symlinks are recorded as '-> target' and not descended, since the iterator does not follow
    // them by default. A folder swapped for a link therefore changes the tree. Entries that are
    // neither links nor regular files are skipped.
    std::map<std::string, std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      if (e.is_symlink()) {
        files[fs::relative(e.path(), folder).string()] = "-> " + fs::read_symlink(e.path()).string();
      } else if (e.is_regular_file()) {
        files[fs::relative(e.path(), folder).string()] = read_file(e.path());
      }
    }
    return files;
  }

  fs::path root, home, dest;
  std::string saved_home, settings;
  Pack pack;
  Skills_State state;
};

TEST_F(SkillsInstallTest, IntoAMissingFolderCreatesItWithParents) {
  Skills_Install done = install(false);
  ASSERT_EQ(done.error, "");
  EXPECT_EQ(message_of(done), "Added 2 skills to ~/.claude/skills." + restart);
  auto files = tree(dest);
  // The sample pack holds a top-level README.md beside its two skill folders, and it is not
  // installed. That leaves three files.
  EXPECT_EQ(files.size(), 3u);
  EXPECT_EQ(files["varnel-start/scripts/run.sh"], "#!/bin/sh\necho run\n");
  EXPECT_EQ(files["varnel-init/SKILL.md"], "set up a project\n");
  EXPECT_FALSE(fs::exists(dest / "README.md"));
  EXPECT_FALSE(stage_left());
  struct stat st{};
  ASSERT_EQ(stat((dest / "varnel-start/SKILL.md").c_str(), &st), 0);
  // Masking out group and other write bits on both sides makes the check hold whatever umask the
  // test runs under.
  EXPECT_EQ(st.st_mode & 0777 & ~0022u, 0644u & ~0022u);
}

TEST_F(SkillsInstallTest, TheSamePackTwiceIsUpToDate) {
  ASSERT_EQ(install(false).error, "");
  write_file(dest / "varnel-start" / "local-notes.md", "mine");  // files the pack lacks are not looked at
  // A second run with replace on finds both folders matching the pack. It counts them up to date
  // and writes no backup, so no config folder appears.
  Skills_Install again = install(true);
  ASSERT_EQ(again.error, "");
  EXPECT_EQ(again.outcome.up_to_date, 2);
  EXPECT_EQ(message_of(again), "The skills in ~/.claude/skills are up to date.");
  EXPECT_FALSE(fs::exists(root / "config"));
}

TEST_F(SkillsInstallTest, ADestinationThatIsAFile) {
  write_file(dest, "not a folder");
  // A plain file where the destination folder should be is an error, and the file is left
  // untouched.
  EXPECT_EQ(install(false).error, "~/.claude/skills is not a folder.");
  EXPECT_EQ(read_file(dest), "not a folder");
}

// One folder differs and one matches the pack. With replace off, the differing one is kept, and
// nothing on disk changes, not even a backup.
TEST_F(SkillsInstallTest, ADifferingFolderIsKeptWithReplaceOff) {
  write_file(dest / "varnel-start" / "SKILL.md", "old start\n");
  write_file(dest / "varnel-init" / "SKILL.md", "set up a project\n");
  auto before = tree(dest);
  Skills_Install done = install(false);
  ASSERT_EQ(done.error, "");
  EXPECT_EQ(message_of(done),
            "Nothing was added to ~/.claude/skills.\nKept 1 that differ; turn on Replace existing to update them.");
  EXPECT_EQ(tree(dest), before);
  EXPECT_FALSE(fs::exists(root / "config"));
}

TEST_F(SkillsInstallTest, ReplacingMovesTheOldFolderIntoTheBackup) {
  write_file(dest / "varnel-start" / "SKILL.md", "old start\n");
  // Replacing moves the whole old folder into a new 'skills-' folder under skills-backup, beside
  // the settings file, then puts the pack's copy in its place. The new skill is simply added.
  Skills_Install done = install(true);
  ASSERT_EQ(done.error, "");
  EXPECT_EQ(done.outcome.added, 1);
  EXPECT_EQ(done.outcome.replaced, 1);
  fs::path backup = done.outcome.backup;
  EXPECT_EQ(backup.parent_path(), root / "config" / "Varnel" / "skills-backup");
  EXPECT_TRUE(backup.filename().string().starts_with("skills-"));
  EXPECT_EQ(read_file(backup / "varnel-start" / "SKILL.md"), "old start\n");
  EXPECT_EQ(read_file(dest / "varnel-start" / "SKILL.md"), "start a task\n");
  EXPECT_EQ(message_of(done), "Added 1 and replaced 1 skills in ~/.claude/skills.\nThe old copies are in " +
                                  backup.string() + "." + restart);
  EXPECT_FALSE(stage_left());
}

TEST_F(SkillsInstallTest, LinksAndFilesAreLeftAlone) {
  fs::path checkout = root / "checkout" / "varnel-start";
  write_file(checkout / "SKILL.md", "development copy\n");
  fs::create_directories(dest);
  fs::create_directory_symlink(checkout, dest / "varnel-start");
  write_file(dest / "varnel-init", "a file where a folder would be");
  // Even with replace on, a skill name that is a symlink is counted as linked and left alone. A
  // plain file in a folder's place is counted as kept. Nothing is written through the link into
  // its target.
  Skills_Install done = install(true);
  ASSERT_EQ(done.error, "");
  EXPECT_EQ(done.outcome.linked, 1);
  EXPECT_EQ(done.outcome.kept, 1);
  EXPECT_EQ(message_of(done), "Nothing was added to ~/.claude/skills.\nKept 1 that differ; turn on Replace existing to "
                              "update them.\nLeft 1 symlinked skill alone.");
  EXPECT_TRUE(fs::is_symlink(dest / "varnel-start"));
  EXPECT_EQ(tree(checkout), (std::map<std::string, std::string>{{"SKILL.md", "development copy\n"}}));
  EXPECT_EQ(read_file(dest / "varnel-init"), "a file where a folder would be");
}

TEST_F(SkillsInstallTest, LinksBelowTheDestinationAreNotFollowed) {
  // A destination that is itself a link is used as the folder it names.
  fs::path real = root / "real-skills";
  fs::create_directories(real);
  fs::create_directories(dest.parent_path());
  fs::create_directory_symlink(real, dest);
  ASSERT_EQ(install(false).error, "");
  EXPECT_EQ(read_file(real / "varnel-start" / "SKILL.md"), "start a task\n");
  // The same bytes reached through a link inside a skill folder do not count as installed.
  fs::path elsewhere = root / "elsewhere";
  // Moving scripts out and linking it back keeps the same bytes reachable by path, yet the folder
  // no longer matches. This skill is kept, while the untouched one is up to date.
  fs::rename(real / "varnel-start" / "scripts", elsewhere);
  fs::create_directory_symlink(elsewhere, real / "varnel-start" / "scripts");
  Skills_Install again = install(false);
  ASSERT_EQ(again.error, "");
  EXPECT_EQ(again.outcome.kept, 1);
  EXPECT_EQ(again.outcome.up_to_date, 1);
  EXPECT_TRUE(fs::is_symlink(dest));
}

TEST_F(SkillsInstallTest, NoSettingsFolderForABackup) {
  write_file(dest / "varnel-start" / "SKILL.md", "old start\n");
  auto before = tree(dest);
  // An empty backup root leaves nowhere to save a differing folder, so the replace fails before
  // anything in dest changes.
  EXPECT_EQ(install(true, system_file_system(), "").error, "Varnel has no data folder to keep the replaced skills in.");
  EXPECT_EQ(tree(dest), before);
}

TEST_F(SkillsInstallTest, AFileOfAnotherSizeDiffersWithoutBeingRead) {
  ASSERT_EQ(install(false).error, "");
  // A FIFO of the right name would block a reader; it must differ unread.
  fs::remove(dest / "varnel-init" / "SKILL.md");
  ASSERT_EQ(mkfifo((dest / "varnel-init" / "SKILL.md").c_str(), 0644), 0);
  // skills_folder_matches works relative to an open folder descriptor. A size that differs from
  // the pack entry settles the comparison, so the FIFO, which has size zero, is never opened for
  // reading.
  int fd = open(dest.c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_FALSE(skills_folder_matches(fd, "varnel-init", skills_zip_read(pack.zip.bytes).entries));
  // Same name, longer content: it differs by size too.
  write_file(dest / "varnel-start" / "SKILL.md", "start a task\nand more\n");
  EXPECT_FALSE(skills_folder_matches(fd, "varnel-start", skills_zip_read(pack.zip.bytes).entries));
  close(fd);
}

// The '~' shortening applies only at a separator boundary, so home followed directly by 'x' is
// shown in full. Destination index 4 resolves under home. Index 6 takes the custom path and is
// empty without one. Index 7 ignores a custom path.
TEST_F(SkillsInstallTest, PathTextAndDestinations) {
  EXPECT_EQ(skills_path_text(home.string()), "~");
  EXPECT_EQ(skills_path_text((home / "x").string()), "~/x");
  EXPECT_EQ(skills_path_text(home.string() + "x"), home.string() + "x");
  EXPECT_EQ(skills_path_text("/elsewhere"), "/elsewhere");
  EXPECT_EQ(skills_dest_path(4, ""), (home / ".config/opencode/skills").string());
  EXPECT_EQ(skills_dest_path(6, "/custom"), "/custom");
  EXPECT_EQ(skills_dest_path(6, ""), "");
  EXPECT_EQ(skills_dest_path(7, "/custom"), "");
  EXPECT_EQ(skills_backup_root(""), "");
  setenv("HOME", "", 1);  // an empty HOME falls back to the password database
  EXPECT_FALSE(home_folder().empty());
}

// ---- Packs that must write nothing ----

struct Bad_Pack_Case {
  const char* name;
  std::function<void(Pack&)> change;
  std::string message;
};

// Each case edits a fresh sample pack, and a case that rezips also recomputes the whole-pack
// checksum so that the check under test is the one that fails. The install must then return that
// exact message and leave no file or link anywhere under the temporary root.
TEST_F(SkillsInstallTest, MaliciousPacksWriteNothing) {
  const Bad_Pack_Case cases[] = {
      {"traversal", [](Pack& p) {
         p.files.push_back({"varnel-start/../../../escape", "x"});
         p.zip = skills_test::zip_make(p.files);
         p.index["sha256"] = skills_sha256(p.zip.bytes);
       }, "The skills pack has an unsafe path: varnel-start/../../../escape"},
      {"an unlisted symbolic link", [](Pack& p) {
         // These mode bits in the upper half of the external attributes mark the entry as a
         // symbolic link. Because the index does not list it, it is refused before anything is
         // written.
         p.files.push_back({"varnel-start/link", "/etc/passwd", 0, 0, 0120777u << 16});
         p.zip = skills_test::zip_make(p.files);
         p.index["sha256"] = skills_sha256(p.zip.bytes);
       }, "The pack has an unlisted file: varnel-start/link"},
      {"a deflated entry", [](Pack& p) {
         p.files[1].method = 8;
         p.zip = skills_test::zip_make(p.files);
         p.index["sha256"] = skills_sha256(p.zip.bytes);
       }, "The skills pack is compressed; this Varnel only reads stored entries."},
      {"a wrong hash", [](Pack& p) { p.index["files"][0]["sha256"] = std::string(64, 'b'); },
       "varnel-start/SKILL.md does not match its checksum."},
  };
  for (const Bad_Pack_Case& c : cases) {
    pack = sample_pack();
    c.change(pack);
    state.index = skills_test::index_of(pack);
    EXPECT_EQ(skills_install_pack(state, pack.zip.bytes, settings), c.message) << c.name;
    EXPECT_TRUE(tree(root).empty()) << c.name;
    EXPECT_FALSE(fs::exists(home / ".claude")) << c.name;
  }
}

TEST_F(SkillsInstallTest, AListedLinkEntryBecomesAPlainFile) {
  // A link entry that the index does list is written as a regular file holding the link text,
  // never as a link. A successful install also records the index's commit and the result in the
  // state.
  pack = skills_test::pack_make({{"varnel-start/SKILL.md", "s"}, {"varnel-start/link", "/etc/passwd"}});
  pack.files[1].external = 0120777u << 16;
  pack.zip = skills_test::zip_make(pack.files);
  pack.index["sha256"] = skills_sha256(pack.zip.bytes);
  state.index = skills_test::index_of(pack);
  ASSERT_EQ(skills_install_pack(state, pack.zip.bytes, settings), "");
  EXPECT_FALSE(fs::is_symlink(dest / "varnel-start" / "link"));
  EXPECT_EQ(read_file(dest / "varnel-start" / "link"), "/etc/passwd");
  EXPECT_EQ(state.installed_commit, std::string(40, 'a'));
  EXPECT_EQ(state.result.added, 1);
  EXPECT_EQ(state.result.dest, dest.string());
}

// ---- Faults ----

// Fails the n-th rename (1-based); a second number fails another one too.
struct Failing_Fs : File_System {
  int fail_at = 0;
  int fail_also = 0;
  int renames = 0;
  // Counts every rename made through the layer and fails with EIO on the chosen call numbers. All
  // other calls pass through to the real rename.
  int rename_at(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) override {
    renames++;
    if (renames == fail_at || renames == fail_also) {
      errno = EIO;
      return -1;
    }
    return File_System::rename_at(from_dir, from, to_dir, to, flags);
  }
};

TEST_F(SkillsInstallTest, AFailedRenameLeavesEverySkillInPlaceAndNoStage) {
  // varnel-start is replaced (swap, then save), varnel-init is new.
  const char* expected[] = {
      "Could not save ~/.claude/skills/varnel-start before replacing it: Input/output error",  // the swap
      "Could not save ~/.claude/skills/varnel-start before replacing it: Input/output error",
      "Could not install varnel-init: Input/output error",
  };
  // Here the renames run in order: swap the old folder into the stage, save it into the backup,
  // then install the new skill. A failure at 1 leaves the old folder untouched. A failure at 2 is
  // undone by swapping back. At 3 the replacement is already done, and only the new skill fails.
  for (int n = 1; n <= 3; n++) {
    // Each round starts with no destination and no backup folder, since the previous round may
    // have left either behind.
    fs::remove_all(dest);
    fs::remove_all(root / "config");
    write_file(dest / "varnel-start" / "SKILL.md", "old start\n");
    Failing_Fs layer;
    layer.fail_at = n;
    Skills_Install done = install(true, layer);
    EXPECT_EQ(done.error, expected[n - 1]) << n;
    std::string start = read_file(dest / "varnel-start" / "SKILL.md");
    EXPECT_TRUE(start == "old start\n" || start == "start a task\n") << n;
    EXPECT_EQ(start, n <= 2 ? "old start\n" : "start a task\n") << n;
    EXPECT_FALSE(stage_left()) << n;
  }
}

TEST_F(SkillsInstallTest, AFailedUndoSaysWhereTheOldCopyIs) {
  write_file(dest / "varnel-start" / "SKILL.md", "old start\n");
  Failing_Fs layer;
  // When both the save and the swap back fail, the old folder is stranded in the stage. The error
  // then appends its '~'-shortened path, and the stage is deliberately left in place.
  layer.fail_at = 2;    // the save into the backup
  layer.fail_also = 3;  // and the swap back
  Skills_Install done = install(true, layer);
  ASSERT_TRUE(done.error.starts_with("Could not save ~/.claude/skills/varnel-start before replacing it: "));
  size_t at = done.error.find("\nThe old copy is in ~/.claude/skills/.varnel-skills-stage-");
  ASSERT_NE(at, std::string::npos) << done.error;
  EXPECT_TRUE(stage_left());
  std::string shown = done.error.substr(at + std::string("\nThe old copy is in ").size());
  ASSERT_TRUE(shown.ends_with("/varnel-start.")) << shown;
  // The shown path starts with '~/' and ends with '.'. Dropping two leading characters and one
  // trailing one leaves a path relative to home, for example '~/a/varnel-start.' becomes
  // 'a/varnel-start'.
  fs::path old_copy = home / shown.substr(2, shown.size() - 3);
  EXPECT_EQ(read_file(old_copy / "SKILL.md"), "old start\n");
  EXPECT_EQ(read_file(dest / "varnel-start" / "SKILL.md"), "start a task\n");
}

// Makes the new skill's folder just before the first rename, as an agent might.
struct Racing_Fs : File_System {
  fs::path folder;
  // Plants the folder before the first rename only, then clears the path so that later renames run
  // normally.
  int rename_at(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) override {
    if (!folder.empty()) {
      write_file(folder / "SKILL.md", "the agent's own");
      folder.clear();
    }
    return File_System::rename_at(from_dir, from, to_dir, to, flags);
  }
};

TEST_F(SkillsInstallTest, ANewSkillNeverReplacesAFolderMadeMeanwhile) {
  Racing_Fs layer;
  layer.folder = dest / "varnel-init";
  fs::create_directories(dest);
  // The new skill must not overwrite a folder that appeared after the check. Its install fails and
  // the planted file survives, while the other skill still installs.
  Skills_Install done = install(false, layer);
  EXPECT_TRUE(done.error.starts_with("Could not install varnel-init: ")) << done.error;
  EXPECT_EQ(read_file(dest / "varnel-init" / "SKILL.md"), "the agent's own");
  EXPECT_EQ(read_file(dest / "varnel-start" / "SKILL.md"), "start a task\n");
  EXPECT_FALSE(stage_left());
}

// A file system that refuses the rename flags, as some network and FUSE
// file systems do; plain renames work. `race_at` (1-based) makes an agent's
// folder `race` just before that rename.
struct No_Flags_Fs : File_System {
  int renames = 0;
  int race_at = 0;
  fs::path race;
  int rename_at(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) override {
    // The counter is incremented before the comparison, so race_at counts from 1. The folder is
    // planted before the flag check, so it appears even when that rename then fails.
    if (++renames == race_at) write_file(race / "SKILL.md", "the agent's own");
    // Every rename with flags fails with EINVAL, which forces the install onto plain renames.
    if (flags != 0) {
      errno = EINVAL;
      return -1;
    }
    return File_System::rename_at(from_dir, from, to_dir, to, flags);
  }
};

TEST_F(SkillsInstallTest, WithoutRenameFlagsSkillsStillInstallAndNothingIsReplacedUnseen) {
  struct Case {
    const char* name;
    bool old_start;  // varnel-start is there already and differs
    int race_at;     // 0: no agent writes meanwhile
    std::string error;
    std::string start, start_backup, init;  // the SKILL.md files afterwards; empty: none
  } cases[] = {
      {"two new skills", false, 0, "", "start a task\n", "", "set up a project\n"},
      {"one replaced, one new", true, 0, "", "start a task\n", "old start\n", "set up a project\n"},
      // The rename into place, after the old copy went to the backup: the
      // agent's folder stays, and the old copy cannot go back.
      {"a folder made in the replaced one's place", true, 3,
       "Could not install varnel-start: File exists\nThe old copy is in ", "the agent's own", "old start\n", ""},
      {"a folder made in a new one's place", false, 1, "Could not install varnel-start: File exists",
       "the agent's own", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dest);
    fs::remove_all(root / "config");
    if (c.old_start) write_file(dest / "varnel-start" / "SKILL.md", "old start\n");
    No_Flags_Fs layer;
    layer.race_at = c.race_at;
    layer.race = dest / "varnel-start";
    Skills_Install done = install(true, layer);
    if (c.error.empty()) {
      EXPECT_EQ(done.error, "");
    } else {
      EXPECT_TRUE(done.error.starts_with(c.error)) << done.error;
    }
    EXPECT_EQ(read_file(dest / "varnel-start" / "SKILL.md"), c.start);
    EXPECT_EQ(read_file(dest / "varnel-init" / "SKILL.md"), c.init);
    const fs::path backup = done.outcome.backup;
    EXPECT_EQ(backup.empty() ? "" : read_file(backup / "varnel-start" / "SKILL.md"), c.start_backup);
    // When the old copy cannot go back, the error names its place inside the backup folder: the
    // backup's own name, then the skill name and a period.
    if (c.race_at == 3) {
      EXPECT_TRUE(done.error.ends_with("/skills-backup/" + backup.filename().string() + "/varnel-start."))
          << done.error;
    }
    EXPECT_FALSE(stage_left());
  }
}

// Fails writing into the stage.
struct Full_Fs : File_System {
  // Every write fails with ENOSPC. The install must report the first staged file and remove the
  // stage, leaving dest without any file.
  ssize_t write_fd(int, const void*, size_t) override {
    errno = ENOSPC;
    return -1;
  }
};

TEST_F(SkillsInstallTest, AFailedWriteRemovesTheStage) {
  Full_Fs layer;
  EXPECT_EQ(install(false, layer).error, "Could not write varnel-start/SKILL.md: No space left on device");
  EXPECT_TRUE(tree(dest).empty());
  EXPECT_FALSE(stage_left());
}

}  // namespace
