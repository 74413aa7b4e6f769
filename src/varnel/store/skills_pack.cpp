/*
 * Reads the skills index from JSON and checks its fields and lists. It parses the stored-only
 * subset of zip into views over the downloaded bytes, then checks that archive against the index.
 * skills_index_read fills a Skills_Index through the read_member helpers, then runs the field
 * checks and then the list checks, clearing the result on any failure. skills_pack_check first
 * compares the whole download's SHA-256, then calls skills_zip_read, which finds the end record
 * and walks the central directory through Zip_Reader. Last, it matches every entry to the index by
 * name and digest. SHA-256 comes from libcrypto, opened at run time, and every failure is returned
 * as one message.
 */
#include "varnel/store/skills_pack.h"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"

namespace varnel {

namespace {

using nlohmann::json;

// ---- Index reading ----

// A member read as JSON gives it: missing or null leaves the field empty for
// the later checks; any other kind than the field's makes the index invalid.
bool read_string(const json& value, std::string& out) {
  if (value.is_null()) return true;
  if (!value.is_string()) return false;
  out = value.get_ref<const std::string&>();
  return true;
}

bool read_member(const json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  return it == object.end() || read_string(*it, out);
}

bool read_member(const json& object, const char* key, int64_t& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  // Unsigned values above the int64 range are clamped to its maximum rather than rejected; for
  // example 2^64-1 becomes 9223372036854775807, which the size check later refuses as oversized.
  if (it->is_number_unsigned()) {
    uint64_t value = it->get<uint64_t>();
    out = value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                             : static_cast<int64_t>(value);
    return true;
  }
  // Floating-point values fail here, so a size of 1.5 makes the whole index invalid.
  if (!it->is_number_integer()) return false;
  out = it->get<int64_t>();
  return true;
}

bool read_file(const json& value, Skills_Index_File& out) {
  if (value.is_null()) return true;
  if (!value.is_object()) return false;
  return read_member(value, "path", out.path) && read_member(value, "sha256", out.sha256);
}

template <typename T, typename Read>
bool read_array(const json& object, const char* key, std::vector<T>& out, Read read) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  // The vector is sized first and each item is read into place; at a failing item the read stops
  // and the caller discards the index.
  out.resize(it->size());
  for (size_t i = 0; i < it->size(); i++) {
    if (!read((*it)[i], out[i])) return false;
  }
  return true;
}

bool index_unmarshal(std::string_view body, Skills_Index& out) {
  // With exceptions off, malformed JSON yields a discarded value instead of throwing.
  json document = json::parse(body.begin(), body.end(), nullptr, false);
  if (document.is_discarded() || !document.is_object()) return false;
  return read_member(document, "commit", out.commit) && read_member(document, "date", out.date) &&
         read_member(document, "archive", out.archive) && read_member(document, "sha256", out.sha256) &&
         read_member(document, "size", out.size) && read_array(document, "skills", out.skills, read_string) &&
         read_array(document, "files", out.files, read_file);
}

// Only the length and the two dashes are checked, not the digits, so "abcd-ef-gh" passes.
bool date_ok(std::string_view date) { return date.size() == 10 && date[4] == '-' && date[7] == '-'; }

bool count_ok(size_t n) { return n >= 1 && n <= skills_list_max; }

// The checks that look at one field each, in their order.
std::string index_fields_check(const Skills_Index& index) {
  if (!skills_is_hex(index.commit, 40)) return "The skills index has no git commit.";
  if (!date_ok(index.date)) return "The skills index has no date.";
  if (!skills_archive_ok(index.archive)) return "The skills index names an unsafe archive.";
  if (!skills_is_hex(index.sha256, 64)) return "The skills index has no checksum.";
  // The comparison is done in int64, where skills_pack_max fits; any value above 4194304,
  // including a clamped one, fails.
  if (index.size < 1 || index.size > static_cast<int64_t>(skills_pack_max)) {
    return "The skills index names an empty or oversized pack.";
  }
  if (!count_ok(index.skills.size())) return "The skills index lists no skills.";
  if (!count_ok(index.files.size())) return "The skills index lists no files.";
  return {};
}

std::string index_lists_check(const Skills_Index& index) {
  // The sets hold views into the index's own strings, which outlive this call.
  absl::flat_hash_set<std::string_view> skills;
  for (const std::string& skill : index.skills) {
    if (!skills_name_ok(skill)) return "The skills index names an unsafe skill: " + skill;
    if (!skills.insert(skill).second) return "The skills index repeats " + skill + ".";
  }
  absl::flat_hash_set<std::string_view> paths;
  for (const Skills_Index_File& file : index.files) {
    if (!skills_path_ok(file.path)) return "The skills index names an unsafe file: " + file.path;
    if (!skills_is_hex(file.sha256, 64)) return "The skills index has no checksum for " + file.path + ".";
    // A file at the top level, such as "README.md", has no skill part and fails here, as does one
    // under a folder that is not in the skills list.
    std::string_view skill = skills_path_skill(file.path);
    if (skill.empty() || !skills.contains(skill)) {
      return "The skills index names a file outside a skill: " + file.path;
    }
    if (!paths.insert(file.path).second) return "The skills index repeats " + file.path + ".";
  }
  // This runs after every file is seen, so each listed skill must have its SKILL.md among them;
  // for skill "varnel-a" that is "varnel-a/SKILL.md".
  for (const std::string& skill : index.skills) {
    std::string readme = skill + "/SKILL.md";
    if (!paths.contains(readme)) return "The pack has no " + readme + ".";
  }
  return {};
}

// ---- Zip reading ----

constexpr uint32_t end_signature = 0x06054b50;
constexpr uint32_t central_signature = 0x02014b50;
constexpr uint32_t local_signature = 0x04034b50;
constexpr uint64_t end_size = 22;
constexpr uint64_t end_search = 65557;  // the end record and the longest comment
constexpr uint64_t central_size = 46;
constexpr uint64_t local_size = 30;

uint16_t read_u16(std::string_view bytes, uint64_t offset) {
  auto b = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

// The highest end record in the last 65,557 bytes, or L when there is none.
uint64_t find_end_record(std::string_view bytes) {
  // The caller has made sure length is at least end_size, so the starting position cannot
  // underflow. The search runs downward, so the highest match wins; with a 100-byte file,
  // positions 78 down to 0 are tried.
  uint64_t length = bytes.size();
  uint64_t lowest = length > end_search ? length - end_search : 0;
  for (uint64_t at = length - end_size;; at--) {
    if (skills_read_u32(bytes, at) == end_signature) return at;
    if (at == lowest) break;
  }
  return length;
}

uint32_t crc32_of(std::string_view data) {
  // zlib's crc32 takes a uInt length, so the data is fed in pieces of at most 2^30 bytes; the
  // first call gives the starting value.
  uLong crc = crc32(0L, Z_NULL, 0);
  const auto* p = reinterpret_cast<const Bytef*>(data.data());
  size_t left = data.size();
  while (left > 0) {
    uInt chunk = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
    crc = crc32(crc, p, chunk);
    p += chunk;
    left -= chunk;
  }
  return static_cast<uint32_t>(crc);
}

// Holds the download and its length, the entries gathered so far, the names seen for the repeat
// check, and the running total of entry sizes. entry() is called once per central header, each
// call starting where the last one ended.
struct Zip_Reader {
  std::string_view bytes;
  uint64_t length;
  Skills_Zip zip;
  absl::flat_hash_set<std::string_view> names;
  uint64_t total = 0;

  // Reads the central header at `at`; returns its end, or 0 after setting
  // the error. All offsets are summed in 64 bits, so none can wrap.
  uint64_t entry(uint64_t at) {
    // `at` never exceeds `length`: the directory start was bounds-checked, and so is each end this
    // returns. So this subtraction cannot wrap.
    if (length - at < central_size) return fail("The skills pack's zip index is cut short.");
    if (skills_read_u32(bytes, at) != central_signature) return fail("The skills pack's zip index is malformed.");
    // Bit 0 of the general-purpose flags marks an encrypted entry; any nonzero method at offset 10
    // means compression.
    if (read_u16(bytes, at + 8) & 1) return fail("The skills pack is encrypted.");
    if (read_u16(bytes, at + 10) != 0) {
      return fail("The skills pack is compressed; this Varnel only reads stored entries.");
    }
    uint32_t crc = skills_read_u32(bytes, at + 16);
    uint64_t size = skills_read_u32(bytes, at + 20);
    // For a stored entry the compressed size must equal the uncompressed size.
    if (size != skills_read_u32(bytes, at + 24)) return fail("The skills pack's entry sizes disagree.");
    uint64_t name_len = read_u16(bytes, at + 28);
    // The header's end adds its name, extra-field and comment lengths to the fixed 46 bytes.
    uint64_t end = at + central_size + name_len + read_u16(bytes, at + 30) + read_u16(bytes, at + 32);
    if (end > length) return fail("The skills pack's zip index is cut short.");
    std::string_view name = bytes.substr(at + central_size, name_len);
    if (!skills_path_ok(name)) return fail("The skills pack has an unsafe path: " + std::string(name));
    // The local header's offset is checked against the whole download before its signature and
    // lengths are read.
    uint64_t local = skills_read_u32(bytes, at + 42);
    if (local + local_size > length || skills_read_u32(bytes, local) != local_signature) {
      return fail("The skills pack's entry header is malformed.");
    }
    // The data begins after the local header's own name and extra lengths, which may differ from
    // the central header's; the size still comes from the central header.
    uint64_t data = local + local_size + read_u16(bytes, local + 26) + read_u16(bytes, local + 28);
    if (data + size > length) return fail("The skills pack's entry runs past its end.");
    std::string_view content = bytes.substr(data, size);
    if (crc32_of(content) != crc) return fail("The skills pack's " + std::string(name) + " does not match its checksum.");
    if (!names.insert(name).second) return fail("The skills pack repeats " + std::string(name) + ".");
    // Sizes are summed across entries, so the unpacked total stays within skills_pack_max, 4 MiB.
    total += size;
    if (total > skills_pack_max) return fail("The skills pack is too large once unpacked.");
    zip.entries.push_back({name, content});
    return end;
  }

  // Returns 0 so that entry() can fail in one statement; no valid end is 0, since every header
  // spans at least 46 bytes.
  uint64_t fail(std::string message) {
    zip.error = std::move(message);
    return 0;
  }
};

}  // namespace

// ---- Single values ----

bool skills_path_ok(std::string_view path) {
  if (path.empty() || path.size() > 200 || path.front() == '/') return false;
  // The set is built with an explicit length of 3 so that the NUL byte is part of it.
  if (path.find_first_of(std::string_view("\\\0:", 3)) != std::string_view::npos) return false;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    // Each slash-separated segment must be non-empty and not "." or "..": "a//b", "a/" and
    // "a/../b" fail, while "varnel-x/SKILL.md" passes.
    std::string_view segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::string_view skills_path_skill(std::string_view path) {
  size_t slash = path.find('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  return path.substr(0, slash);
}

bool skills_is_hex(std::string_view text, size_t n) {
  if (text.size() != n) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool skills_name_ok(std::string_view name) {
  constexpr std::string_view prefix = "varnel-";
  if (!name.starts_with(prefix) || name.size() <= prefix.size()) return false;
  for (char c : name.substr(prefix.size())) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

bool skills_archive_ok(std::string_view archive) {
  if (archive.size() < 4 || archive.size() > 96 || !archive.ends_with(".zip")) return false;
  if (archive.find("..") != std::string_view::npos) return false;
  for (char c : archive) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                   c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

namespace {

// The digest library is opened when a pack is first checked rather than
// linked: linked, it is mapped and relocated at every start of the program,
// which checks a pack only when the user installs skills.
struct Digest_Library {
  decltype(&::EVP_Digest) digest = nullptr;
  decltype(&::EVP_sha256) sha256 = nullptr;
};

const Digest_Library& digest_library() {
  // The static is initialized once, on first use, with thread-safe initialization; later calls
  // reuse it.
  static const Digest_Library library = [] {
    Digest_Library opened;
    // Never closed: the library keeps global state for the life of the process.
    if (void* handle = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL)) {
      // If the library or either symbol is missing, the pointers stay null and skills_sha256 then
      // returns empty.
      opened.digest = reinterpret_cast<decltype(opened.digest)>(dlsym(handle, "EVP_Digest"));
      opened.sha256 = reinterpret_cast<decltype(opened.sha256)>(dlsym(handle, "EVP_sha256"));
    }
    return opened;
  }();
  return library;
}

}  // namespace

std::string skills_sha256(std::string_view bytes) {
  const Digest_Library& library = digest_library();
  // An empty result never equals the 64-character checksums that skills_index_read requires, so
  // pack checks fail when the library cannot be loaded.
  if (!library.digest || !library.sha256) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  if (library.digest(bytes.data(), bytes.size(), digest, &digest_len, library.sha256(), nullptr) != 1) return {};
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest_len * 2);
  for (unsigned int i = 0; i < digest_len; i++) {
    // Each byte becomes two characters, high nibble first: 0x3f gives "3f", and SHA-256's 32 bytes
    // give 64.
    text.push_back(hex[digest[i] >> 4]);
    text.push_back(hex[digest[i] & 15]);
  }
  return text;
}

uint32_t skills_read_u32(std::string_view bytes, size_t offset) {
  auto b = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
  // Assembled byte by byte, so the result is little-endian on any host.
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

// ---- Index, zip and pack ----

std::string skills_index_read(std::string_view body, Skills_Index& out) {
  // `out` is cleared both before the read and after any failure, so a caller never sees a partly
  // filled index.
  out = {};
  if (!index_unmarshal(body, out)) {
    out = {};
    return "The website's skills index is not valid JSON.";
  }
  std::string message = index_fields_check(out);
  if (message.empty()) message = index_lists_check(out);
  if (!message.empty()) out = {};
  return message;
}

Skills_Zip skills_zip_read(std::string_view bytes) {
  Zip_Reader reader{bytes, bytes.size(), {}, {}, 0};
  uint64_t length = bytes.size();
  // Every failure drops the entries gathered so far and returns only the message.
  auto failed = [&](std::string message) {
    reader.zip.entries.clear();
    reader.zip.error = std::move(message);
    return std::move(reader.zip);
  };
  // A download shorter than the 22-byte end record cannot hold one; this also keeps
  // find_end_record's start from underflowing.
  if (length < end_size) return failed("The skills pack is not a zip file.");
  uint64_t end = find_end_record(bytes);
  if (end == length) return failed("The skills pack has no zip index.");
  // The end record's comment length, at offset 20, must fit between the record and the end of the
  // download.
  if (end + end_size + read_u16(bytes, end + 20) > length) return failed("The skills pack's zip index is cut short.");
  uint64_t count = read_u16(bytes, end + 10);
  if (count == 0 || count > skills_list_max) return failed("The skills pack has an unexpected number of files.");
  uint64_t directory_size = skills_read_u32(bytes, end + 12);
  uint64_t directory = skills_read_u32(bytes, end + 16);
  // Both values are 32-bit and summed in 64 bits, so the sum cannot wrap.
  if (directory + directory_size > length) return failed("The skills pack's zip index is out of bounds.");
  uint64_t at = directory;
  for (uint64_t i = 0; i < count; i++) {
    at = reader.entry(at);
    if (at == 0) return failed(std::move(reader.zip.error));
  }
  // The headers walked must end within the directory's declared size.
  if (at > directory + directory_size) return failed("The skills pack's zip index is malformed.");
  return std::move(reader.zip);
}

std::string skills_pack_check(std::string_view bytes, const Skills_Index& index, Skills_Zip& zip) {
  // `zip` is reset first, so it holds no entries when the checksum fails.
  zip = {};
  // The whole download's digest is checked before any zip parsing, so only bytes matching the
  // index are ever parsed.
  if (skills_sha256(bytes) != index.sha256) return "The pack does not match the website's checksum.";
  zip = skills_zip_read(bytes);
  if (!zip.error.empty()) return zip.error;
  absl::flat_hash_map<std::string_view, std::string_view> data;
  // Names are unique here because skills_zip_read rejected repeats, so emplace never drops an
  // entry.
  for (const Skills_Entry& entry : zip.entries) data.emplace(entry.name, entry.data);
  absl::flat_hash_set<std::string_view> paths;
  for (const Skills_Index_File& file : index.files) {
    auto it = data.find(file.path);
    if (it == data.end()) return "The pack is missing " + file.path + ".";
    if (skills_sha256(it->second) != file.sha256) return file.path + " does not match its checksum.";
    paths.insert(file.path);
  }
  // This second pass rejects anything the index did not list: a top-level file other than
  // README.md or LICENSE, a folder that is not a listed skill, or an unlisted file inside one.
  absl::flat_hash_set<std::string_view> skills(index.skills.begin(), index.skills.end());
  for (const Skills_Entry& entry : zip.entries) {
    std::string_view skill = skills_path_skill(entry.name);
    if (skill.empty()) {
      if (entry.name != "README.md" && entry.name != "LICENSE") {
        return "The pack has an unexpected file: " + std::string(entry.name);
      }
      continue;
    }
    if (!skills.contains(skill)) return "The pack has an unexpected folder: " + std::string(skill);
    if (!paths.contains(entry.name)) return "The pack has an unlisted file: " + std::string(entry.name);
  }
  return {};
}

}  // namespace varnel
