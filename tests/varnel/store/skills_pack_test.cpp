// The skills index checks, the zip read and the pack checks, each failure
// by its message.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "varnel/skills_fixture.h"
#include "varnel/store/skills_pack.h"
#include "test_paths.h"

namespace {

using nlohmann::json;
using namespace varnel;
using skills_test::Pack;
using skills_test::put_u16;
using skills_test::put_u32;
using skills_test::sample_pack;
using skills_test::zip_make;

// ---- Index ----

struct Index_Case {
  const char* name;
  std::function<void(json&)> change;
  std::string message;  // empty: passes
};

// An index of n skills, each with its SKILL.md.
json index_with_skills(size_t n) {
  // Starts from the sample so the other fields stay valid, then replaces skills and files with n
  // generated skills, each holding one SKILL.md. The placeholder checksums only need to be 64
  // lower-case hex digits, because reading the index hashes nothing.
  json index = sample_pack().index;
  index["skills"] = json::array();
  index["files"] = json::array();
  for (size_t i = 0; i < n; i++) {
    std::string skill = "varnel-s" + std::to_string(i);
    index["skills"].push_back(skill);
    index["files"].push_back({{"path", skill + "/SKILL.md"}, {"sha256", std::string(64, '0')}});
  }
  return index;
}

// The cases follow the order in which the checks run, so each edit must trip the check it names
// and no earlier one. A failed read must also leave the output's skill list empty.
TEST(SkillsIndexTest, ChecksInOrder) {
  // A wrong JSON kind anywhere, such as a size given as text or a fraction, or a top-level array,
  // gets the parse message. Null counts as absent, and unknown members are ignored.
  const std::string not_json = "The website's skills index is not valid JSON.";
  // An archive name passes at up to 96 bytes, for example 92 letters plus '.zip'. It must end in
  // lower-case '.zip' and contain no slash, backslash, space, '%', '?', '#' or '..'. Letters,
  // digits, dots, dashes and underscores pass.
  const std::string archive = "The skills index names an unsafe archive.";
  // The size must be a whole number from 1 to 4 MiB (4194304 bytes). 4194305, zero, a negative
  // value, or one too large for a signed 64-bit integer all get this message.
  const std::string sizes = "The skills index names an empty or oversized pack.";
  // One to 512 skills are allowed. An empty array, null or 513 skills fail.
  const std::string no_skills = "The skills index lists no skills.";
  // Files are likewise limited to one through 512.
  const std::string no_files = "The skills index lists no files.";
  // A commit must be 40 lower-case hex digits. A date must be 10 bytes with dashes where the
  // sample has them; its other characters are not checked. Skill names need the 'varnel-' prefix
  // and a lower-case rest without slashes. File paths must be relative, at most 200 bytes, free of
  // empty, '.' or '..' parts, colons and backslashes, and inside a listed skill. Every skill needs
  // its SKILL.md.
  const Index_Case cases[] = {
      {"the sample", [](json&) {}, ""},
      // 1: JSON and its kinds; null counts as missing.
      {"size as text", [](json& j) { j["size"] = "12"; }, not_json},
      {"size as a fraction", [](json& j) { j["size"] = 12.5; }, not_json},
      {"a number among the skills", [](json& j) { j["skills"].push_back(7); }, not_json},
      {"skills as an object", [](json& j) { j["skills"] = json::object(); }, not_json},
      {"a file as text", [](json& j) { j["files"].push_back("varnel-init/x"); }, not_json},
      {"a path as a number", [](json& j) { j["files"][0]["path"] = 1; }, not_json},
      {"commit as a number", [](json& j) { j["commit"] = 1; }, not_json},
      {"an array at the top", [](json& j) { j = json::array({j}); }, not_json},
      {"null commit is missing", [](json& j) { j["commit"] = nullptr; }, "The skills index has no git commit."},
      {"null size is missing", [](json& j) { j["size"] = nullptr; }, sizes},
      {"null skills are missing", [](json& j) { j["skills"] = nullptr; }, no_skills},
      {"unknown members are ignored", [](json& j) { j["extra"] = {1, 2}; }, ""},
      // 2-3
      {"upper-case commit", [](json& j) { j["commit"] = std::string(40, 'A'); }, "The skills index has no git commit."},
      {"short commit", [](json& j) { j["commit"] = std::string(39, 'a'); }, "The skills index has no git commit."},
      {"missing commit", [](json& j) { j.erase("commit"); }, "The skills index has no git commit."},
      {"date with slashes", [](json& j) { j["date"] = "2025/01/31"; }, "The skills index has no date."},
      {"date of 9 bytes", [](json& j) { j["date"] = "2025-01-3"; }, "The skills index has no date."},
      {"any date characters", [](json& j) { j["date"] = "abcd-ef-gh"; }, ""},
      // 4: archive names go into a URL as they are.
      {"archive pack.zip", [](json& j) { j["archive"] = "pack.zip"; }, ""},
      {"archive with dots and dashes", [](json& j) { j["archive"] = "varnel-skills_1.2.zip"; }, ""},
      {"archive of 96 bytes", [](json& j) { j["archive"] = std::string(92, 'a') + ".zip"; }, ""},
      {"archive of 97 bytes", [](json& j) { j["archive"] = std::string(93, 'a') + ".zip"; }, archive},
      {"archive ../pack.zip", [](json& j) { j["archive"] = "../pack.zip"; }, archive},
      {"archive dir/pack.zip", [](json& j) { j["archive"] = "dir/pack.zip"; }, archive},
      {"archive with a backslash", [](json& j) { j["archive"] = "dir\\pack.zip"; }, archive},
      {"archive pack.ZIP", [](json& j) { j["archive"] = "pack.ZIP"; }, archive},
      {"archive x.zi", [](json& j) { j["archive"] = "x.zi"; }, archive},
      {"archive a b.zip", [](json& j) { j["archive"] = "a b.zip"; }, archive},
      {"archive %2e.zip", [](json& j) { j["archive"] = "%2e.zip"; }, archive},
      {"archive with a query", [](json& j) { j["archive"] = "a?.zip"; }, archive},
      {"archive with a fragment", [](json& j) { j["archive"] = "a#.zip"; }, archive},
      {"archive a..zip", [](json& j) { j["archive"] = "a..zip"; }, archive},
      {"empty archive", [](json& j) { j["archive"] = ""; }, archive},
      // 5-8
      {"upper-case checksum", [](json& j) { j["sha256"] = std::string(64, 'F'); }, "The skills index has no checksum."},
      {"size 0", [](json& j) { j["size"] = 0; }, sizes},
      {"negative size", [](json& j) { j["size"] = -1; }, sizes},
      {"size 4 MiB", [](json& j) { j["size"] = 4194304; }, ""},
      {"size 4 MiB and 1", [](json& j) { j["size"] = 4194305; }, sizes},
      {"a huge size", [](json& j) { j["size"] = 18446744073709551615ull; }, sizes},
      {"no skills", [](json& j) { j["skills"] = json::array(); }, no_skills},
      {"512 skills", [](json& j) { j = index_with_skills(512); }, ""},
      {"513 skills", [](json& j) { j = index_with_skills(513); }, no_skills},
      {"no files", [](json& j) { j["files"] = json::array(); }, no_files},
      {"513 files", [](json& j) { j["files"] = index_with_skills(513)["files"]; }, no_files},
      // 9-10
      {"skill varnel-", [](json& j) { j["skills"][0] = "varnel-"; }, "The skills index names an unsafe skill: varnel-"},
      {"upper-case skill", [](json& j) { j["skills"][0] = "varnel-Start"; }, "The skills index names an unsafe skill: varnel-Start"},
      {"skill without the prefix", [](json& j) { j["skills"][0] = "start"; }, "The skills index names an unsafe skill: start"},
      {"skill with a slash", [](json& j) { j["skills"][0] = "varnel-a/b"; }, "The skills index names an unsafe skill: varnel-a/b"},
      {"repeated skill", [](json& j) { j["skills"].push_back(j["skills"][0]); }, "The skills index repeats varnel-start."},
      // 11-14
      {"path a//b", [](json& j) { j["files"][0]["path"] = "varnel-start//b"; }, "The skills index names an unsafe file: varnel-start//b"},
      {"trailing slash", [](json& j) { j["files"][0]["path"] = "varnel-start/"; }, "The skills index names an unsafe file: varnel-start/"},
      {"path ./a", [](json& j) { j["files"][0]["path"] = "./a"; }, "The skills index names an unsafe file: ./a"},
      {"path a/../b", [](json& j) { j["files"][0]["path"] = "varnel-start/../b"; }, "The skills index names an unsafe file: varnel-start/../b"},
      {"absolute path", [](json& j) { j["files"][0]["path"] = "/etc/x"; }, "The skills index names an unsafe file: /etc/x"},
      {"path with a colon", [](json& j) { j["files"][0]["path"] = "varnel-start/c:x"; }, "The skills index names an unsafe file: varnel-start/c:x"},
      {"path with a backslash", [](json& j) { j["files"][0]["path"] = "varnel-start\\x"; }, "The skills index names an unsafe file: varnel-start\\x"},
      {"path of 201 bytes", [](json& j) { j["files"][0]["path"] = "varnel-start/" + std::string(188, 'x'); },
       "The skills index names an unsafe file: varnel-start/" + std::string(188, 'x')},
      {"file checksum in capitals", [](json& j) { j["files"][0]["sha256"] = std::string(64, 'A'); },
       "The skills index has no checksum for varnel-start/SKILL.md."},
      {"file of an unlisted skill", [](json& j) { j["files"][0]["path"] = "varnel-other/SKILL.md"; },
       "The skills index names a file outside a skill: varnel-other/SKILL.md"},
      {"file without a folder", [](json& j) { j["files"][0]["path"] = "top.md"; },
       "The skills index names a file outside a skill: top.md"},
      {"repeated path", [](json& j) { j["files"].push_back(j["files"][0]); }, "The skills index repeats varnel-start/SKILL.md."},
      // 15
      {"skill without SKILL.md", [](json& j) { j["skills"].push_back("varnel-empty"); }, "The pack has no varnel-empty/SKILL.md."},
  };
  // Each case edits a fresh copy of the sample index and reads its dumped JSON text. On success,
  // the number of skills read must match the edited index.
  for (const Index_Case& c : cases) {
    json index = sample_pack().index;
    c.change(index);
    Skills_Index read;
    EXPECT_EQ(skills_index_read(index.dump(), read), c.message) << c.name;
    if (c.message.empty()) {
      EXPECT_EQ(read.skills.size(), index["skills"].size()) << c.name;
    } else {
      EXPECT_TRUE(read.skills.empty()) << c.name;
    }
  }
}

TEST(SkillsIndexTest, ReadsEveryField) {
  Pack pack = sample_pack();
  Skills_Index index;
  // Reads every field back, including the three files in pack order. Trailing content after a
  // complete JSON value is rejected as invalid JSON.
  ASSERT_EQ(skills_index_read(pack.index_text(), index), "");
  EXPECT_EQ(index.commit, std::string(40, 'a'));
  EXPECT_EQ(index.date, "2025-01-31");
  EXPECT_EQ(index.archive, "pack.zip");
  EXPECT_EQ(index.size, static_cast<int64_t>(pack.zip.bytes.size()));
  EXPECT_EQ(index.skills, (std::vector<std::string>{"varnel-start", "varnel-init"}));
  ASSERT_EQ(index.files.size(), 3u);
  EXPECT_EQ(index.files[1].path, "varnel-start/scripts/run.sh");
  EXPECT_EQ(skills_index_read("{", index), "The website's skills index is not valid JSON.");
  EXPECT_EQ(skills_index_read(pack.index_text() + " {}", index), "The website's skills index is not valid JSON.");
}

TEST(SkillsValuesTest, Sha256) {
  EXPECT_EQ(skills_sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(skills_sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(SkillsValuesTest, PathSkillAndHex) {
  // skills_path_skill returns the text before the first slash, or empty when there is no slash or
  // the slash comes first. The hex check accepts only lower-case digits of the exact length. A
  // path fails on an embedded NUL or beyond 200 bytes.
  EXPECT_EQ(skills_path_skill("varnel-a/b/c"), "varnel-a");
  EXPECT_EQ(skills_path_skill("README.md"), "");
  EXPECT_EQ(skills_path_skill("/abs"), "");
  EXPECT_TRUE(skills_is_hex("09af", 4));
  EXPECT_FALSE(skills_is_hex("09aF", 4));
  EXPECT_FALSE(skills_is_hex("09a", 4));
  EXPECT_FALSE(skills_path_ok(std::string("a\0b", 3)));
  EXPECT_TRUE(skills_path_ok(std::string(200, 'a')));
  EXPECT_FALSE(skills_path_ok(std::string(201, 'a')));
  // Reads little-endian: the byte at the offset becomes the lowest, so bytes 50 4b 05 06 give
  // 0x06054b50.
  EXPECT_EQ(skills_read_u32(std::string("\x50\x4b\x05\x06", 4), 0), 0x06054b50u);
}

// ---- Zip ----

std::vector<skills_test::Zip_File> two_files() {
  // Two stored entries in one skill folder. Every patch in the zip table is measured against this
  // layout.
  return {{"varnel-a/SKILL.md", "alpha\n"}, {"varnel-a/b.txt", "beta\n"}};
}

struct Zip_Case {
  const char* name;
  std::function<void(skills_test::Zip_Layout&)> change;
  std::string message;
};

TEST(SkillsZipTest, EachFailure) {
  const std::string cut = "The skills pack's zip index is cut short.";
  const std::string malformed = "The skills pack's zip index is malformed.";
  const std::string header = "The skills pack's entry header is malformed.";
  const std::string past = "The skills pack's entry runs past its end.";
  const std::string count = "The skills pack has an unexpected number of files.";
  const std::string bounds = "The skills pack's zip index is out of bounds.";
  using Z = skills_test::Zip_Layout;
  // Offsets follow the zip record layout. In the end record, +10 is the entry count, +12 the
  // directory size, +16 its offset and +20 the comment length. In a central header, +8 holds the
  // flags, +10 the method, +16 the CRC, +20 and +24 the sizes, +28 and +32 the name and comment
  // lengths, +42 the local header offset, and the name starts at +46.
  const Zip_Case cases[] = {
      {"the sample", [](Z&) {}, ""},
      {"21 bytes", [](Z& z) { z.bytes.resize(21); }, "The skills pack is not a zip file."},
      {"no end record", [](Z& z) { put_u32(z.bytes, z.end_record, 0); }, "The skills pack has no zip index."},
      {"comment past the end", [](Z& z) { put_u16(z.bytes, z.end_record + 20, 1); }, cut},
      {"bytes after the comment", [](Z& z) { z.bytes += "trailing"; }, ""},
      {"no entries", [](Z& z) { put_u16(z.bytes, z.end_record + 10, 0); }, count},
      {"513 entries", [](Z& z) { put_u16(z.bytes, z.end_record + 10, 513); }, count},
      {"directory past the end", [](Z& z) { put_u32(z.bytes, z.end_record + 12, 0x1000); }, bounds},
      // 0xFFFFFF00 + 0x200 wraps to 0x100 in 32 bits.
      {"directory offset near 4 GiB", [](Z& z) { put_u32(z.bytes, z.end_record + 16, 0xFFFFFF00u); put_u32(z.bytes, z.end_record + 12, 0x200); }, bounds},
      {"directory size near 4 GiB", [](Z& z) { put_u32(z.bytes, z.end_record + 12, 0xFFFFFFFFu); }, bounds},
      {"a third header that is not there", [](Z& z) { put_u16(z.bytes, z.end_record + 10, 3); }, cut},
      {"header signature", [](Z& z) { put_u32(z.bytes, z.central[1], 0x02014b51); }, malformed},
      {"encrypted", [](Z& z) { put_u16(z.bytes, z.central[1] + 8, 1); }, "The skills pack is encrypted."},
      {"deflated", [](Z& z) { put_u16(z.bytes, z.central[1] + 10, 8); },
       "The skills pack is compressed; this Varnel only reads stored entries."},
      {"sizes disagree", [](Z& z) { put_u32(z.bytes, z.central[0] + 24, 7); }, "The skills pack's entry sizes disagree."},
      {"name past the end", [](Z& z) { put_u16(z.bytes, z.central[1] + 28, 0xFFFF); }, cut},
      {"comment field past the end", [](Z& z) { put_u16(z.bytes, z.central[1] + 32, 0xFFFF); }, cut},
      {"unsafe name", [](Z& z) { z.bytes[z.central[1] + 46 + 8] = '/'; z.bytes[z.central[1] + 46 + 9] = '/'; },
       "The skills pack has an unsafe path: varnel-a//.txt"},
      {"local header past the end", [](Z& z) { put_u32(z.bytes, z.central[1] + 42, static_cast<uint32_t>(z.bytes.size() - 29)); }, header},
      {"local offset near 4 GiB", [](Z& z) { put_u32(z.bytes, z.central[1] + 42, 0xFFFFFFF0u); }, header},
      {"local signature", [](Z& z) { put_u32(z.bytes, z.local[1], 0); }, header},
      {"local extra past the end", [](Z& z) { put_u16(z.bytes, z.local[1] + 28, 0xFFFF); }, past},
      {"entry sizes near 4 GiB",
       [](Z& z) { put_u32(z.bytes, z.central[1] + 20, 0xFFFFFFF0u); put_u32(z.bytes, z.central[1] + 24, 0xFFFFFFF0u); }, past},
      {"checksum", [](Z& z) { put_u32(z.bytes, z.central[1] + 16, 0); },
       "The skills pack's varnel-a/b.txt does not match its checksum."},
      {"repeated name", [](Z& z) { z = zip_make({{"varnel-a/x", "1"}, {"varnel-a/x", "1"}}); },
       "The skills pack repeats varnel-a/x."},
      {"too large unpacked",
       [](Z& z) { z = zip_make({{"varnel-a/x", std::string(2100000, 'x')}, {"varnel-a/y", std::string(2100000, 'y')}}); },
       "The skills pack is too large once unpacked."},
      {"headers beyond the declared directory", [](Z& z) { put_u32(z.bytes, z.end_record + 12, static_cast<uint32_t>(z.end_record - z.directory - 1)); }, malformed},
      {"a folder entry", [](Z& z) { z = zip_make({{"varnel-a/", ""}, {"varnel-a/SKILL.md", "x"}}); },
       "The skills pack has an unsafe path: varnel-a/"},
      {"one deflated among stored", [](Z& z) {
         z = zip_make({{"varnel-a/SKILL.md", "a"}, {"varnel-a/b", "b", 8}, {"varnel-a/c", "c"}});
       }, "The skills pack is compressed; this Varnel only reads stored entries."},
  };
  // For 'unsafe name', bytes 8 and 9 of 'varnel-a/b.txt' are '/' and 'b', so writing two slashes
  // gives 'varnel-a//.txt'. For 'sizes disagree', 7 no longer equals the 6 bytes of 'alpha\n'. For
  // 'too large unpacked', two entries of 2100000 bytes total 4200000, just over 4194304.
  for (const Zip_Case& c : cases) {
    skills_test::Zip_Layout zip = zip_make(two_files());
    c.change(zip);
    Skills_Zip read = skills_zip_read(zip.bytes);
    EXPECT_EQ(read.error, c.message) << c.name;
    if (c.message.empty()) {
      EXPECT_EQ(read.entries.size(), 2u) << c.name;
    } else {
      EXPECT_TRUE(read.entries.empty()) << c.name;
    }
  }
}

// Entry data are views into the downloaded bytes, not copies, so the buffer must outlive the
// entries. Each view starts after its 30-byte local header and its name, because zip_make writes
// no extra field.
TEST(SkillsZipTest, EntriesAreViewsIntoTheDownload) {
  skills_test::Zip_Layout zip = zip_make(two_files());
  Skills_Zip read = skills_zip_read(zip.bytes);
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(read.entries[0].name, "varnel-a/SKILL.md");
  EXPECT_EQ(read.entries[0].data, "alpha\n");
  EXPECT_EQ(read.entries[1].data, "beta\n");
  const char* begin = zip.bytes.data();
  for (const Skills_Entry& e : read.entries) {
    EXPECT_GE(e.data.data(), begin);
    EXPECT_LE(e.data.data() + e.data.size(), begin + zip.bytes.size());
    EXPECT_EQ(e.data.data(), begin + zip.local[&e - read.entries.data()] + 30 + e.name.size());
  }
}

TEST(SkillsZipTest, CommentLimitAndEntryCount) {
  // The longest comment is read; one byte further back the end record is not found.
  skills_test::Zip_Layout longest = zip_make(two_files(), std::string(65535, 'c'));
  EXPECT_EQ(skills_zip_read(longest.bytes).error, "");
  longest.bytes += "x";
  EXPECT_EQ(skills_zip_read(longest.bytes).error, "The skills pack has no zip index.");
  // The highest signature wins: a stray one in the comment is taken.
  skills_test::Zip_Layout stray = zip_make(two_files(), std::string("PK\x05\x06", 4) + std::string(30, '\0'));
  // The planted copy's zeroed fields describe no entries, so taking it as the end record makes the
  // read fail.
  EXPECT_NE(skills_zip_read(stray.bytes).error, "");

  std::vector<skills_test::Zip_File> many;
  // 512 entries is the most accepted; a 513th gives the count error.
  for (int i = 0; i < 512; i++) many.push_back({"varnel-a/f" + std::to_string(i), std::to_string(i)});
  EXPECT_EQ(skills_zip_read(zip_make(many).bytes).entries.size(), 512u);
  many.push_back({"varnel-a/f512", "x"});
  EXPECT_EQ(skills_zip_read(zip_make(many).bytes).error, "The skills pack has an unexpected number of files.");
}

TEST(SkillsZipTest, ReadsAnInfoZipArchiveAsIs) {
  // Made by `zip -0 -D -r`: stored entries with extra fields and no folder entries.
  std::ifstream in(std::string(VARNEL_TEST_SOURCE_DIR) + "/data/skills-infozip.zip", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  Skills_Zip read = skills_zip_read(bytes);
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.entries.size(), 3u);
  // The zip read returns top-level files such as README.md. Judging them is left to the pack
  // check.
  EXPECT_EQ(read.entries[0].name, "README.md");
  EXPECT_EQ(read.entries[1].name, "varnel-demo/SKILL.md");
  EXPECT_EQ(read.entries[1].data, "demo skill\n");
  EXPECT_EQ(read.entries[2].name, "varnel-demo/docs/notes.md");
  EXPECT_EQ(read.entries[2].data, "more\n");
}

// ---- Pack against index ----

struct Pack_Case {
  const char* name;
  std::function<void(Pack&)> change;  // may rebuild the zip or the index
  std::string message;
};

// Rebuilds the zip from the edited file list and refreshes the whole-pack checksum, so a case gets
// past the download checksum to the check it targets.
void rezip(Pack& pack) {
  pack.zip = zip_make(pack.files);
  pack.index["sha256"] = skills_sha256(pack.zip.bytes);
}

TEST(SkillsPackTest, EachFailure) {
  // The whole-pack checksum is checked before the zip is read, and each file is checked against
  // the index after it. At the top level a LICENSE passes, while other files are unexpected. A
  // folder not listed as a skill, or a file not listed within one, is refused.
  const Pack_Case cases[] = {
      {"the sample", [](Pack&) {}, ""},
      {"LICENSE at the top", [](Pack& p) { p.files.push_back({"LICENSE", "MIT"}); rezip(p); }, ""},
      {"whole checksum", [](Pack& p) { p.index["sha256"] = std::string(64, '0'); },
       "The pack does not match the website's checksum."},
      {"not a zip", [](Pack& p) { p.zip.bytes = "not a zip at all, but long enough"; p.index["sha256"] = skills_sha256(p.zip.bytes); },
       "The skills pack has no zip index."},
      {"missing file", [](Pack& p) { p.files.pop_back(); rezip(p); }, "The pack is missing varnel-init/SKILL.md."},
      {"file checksum", [](Pack& p) { p.files[1].data = "changed\n"; rezip(p); },
       "varnel-start/SKILL.md does not match its checksum."},
      {"other top-level file", [](Pack& p) { p.files.push_back({"notes.txt", "x"}); rezip(p); },
       "The pack has an unexpected file: notes.txt"},
      {"unlisted folder", [](Pack& p) { p.files.push_back({"varnel-other/SKILL.md", "x"}); rezip(p); },
       "The pack has an unexpected folder: varnel-other"},
      {"unlisted file", [](Pack& p) { p.files.push_back({"varnel-init/extra.md", "x"}); rezip(p); },
       "The pack has an unlisted file: varnel-init/extra.md"},
  };
  for (const Pack_Case& c : cases) {
    Pack pack = sample_pack();
    c.change(pack);
    Skills_Index index = skills_test::index_of(pack);
    Skills_Zip zip;
    EXPECT_EQ(skills_pack_check(pack.zip.bytes, index, zip), c.message) << c.name;
    // On success, the zip out-parameter holds the entries that an install goes on to write.
    if (c.message.empty()) {
      EXPECT_FALSE(zip.entries.empty()) << c.name;
    }
  }
}

}  // namespace
