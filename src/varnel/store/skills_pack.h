#pragma once
// The skills pack as downloaded: the JSON index with its checks, the subset
// of zip that is read (stored entries only, views into the download, every
// read bounds-checked), and the checks of the archive against the index.
// Nothing here touches the disk or the network; each failure is one message
// for the skills dialog.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

inline constexpr size_t skills_pack_max = 4194304;  // the pack download's limit, 4 MiB
inline constexpr size_t skills_index_max = 262144;  // the index download's limit
inline constexpr size_t skills_list_max = 512;      // skills, index files and zip entries

struct Skills_Index_File {
  std::string path;    // inside the zip; starts with its skill's folder
  std::string sha256;  // 64 lower-case hex characters
};

struct Skills_Index {
  std::string commit;   // 40 lower-case hex characters
  std::string date;     // "YYYY-MM-DD" in shape
  std::string archive;  // the zip's file name on the skills site
  std::string sha256;   // of the whole zip
  int64_t size = 0;
  std::vector<std::string> skills;
  std::vector<Skills_Index_File> files;
};

// Reads and checks an index; returns the first failing check's message, or
// empty with `out` filled.
std::string skills_index_read(std::string_view body, Skills_Index& out);

// One stored zip entry: its name and its bytes, both views into the download.
struct Skills_Entry {
  std::string_view name;
  std::string_view data;
};

struct Skills_Zip {
  std::vector<Skills_Entry> entries;  // central-directory order
  std::string error;                  // empty when the read succeeded
};

Skills_Zip skills_zip_read(std::string_view bytes);

// The checks of a downloaded pack against its index: checksum, zip read,
// every listed file present and matching, nothing else but README.md and
// LICENSE at the top. Returns the message of the first failure, or empty
// with `zip` holding the entries.
std::string skills_pack_check(std::string_view bytes, const Skills_Index& index, Skills_Zip& zip);

// ---- Tests of single values ----

// 1 to 200 bytes, relative, no "\", NUL or ":", no empty, "." or ".." segment.
bool skills_path_ok(std::string_view path);
// The text before the first "/"; empty when the path has none or starts with it.
std::string_view skills_path_skill(std::string_view path);
// Exactly n bytes of "0"-"9" and "a"-"f".
bool skills_is_hex(std::string_view text, size_t n);
// "varnel-" followed by one or more of "a"-"z", "0"-"9", "-".
bool skills_name_ok(std::string_view name);
// 1 to 96 bytes of A-Z, a-z, 0-9, ".", "_", "-", no "..", ending ".zip":
// a name that goes into a URL as it is.
bool skills_archive_ok(std::string_view archive);
// SHA-256 as 64 lower-case hex characters.
std::string skills_sha256(std::string_view bytes);
// The little-endian u32 at `offset`; the caller has checked the bounds.
uint32_t skills_read_u32(std::string_view bytes, size_t offset);

}  // namespace varnel
