// Fuzz entry for the skills pack: the zip read and the checks against an
// index. Whatever the bytes, nothing crashes, every entry is a view inside
// the input with a safe name, there are at most 512 entries and 4 MiB in
// all, and a failure leaves no entries.
//
// An input starting with "{" is an index, a NUL byte, then the pack (the
// index's checksum is set to the pack's so the later checks are reached);
// any other input is a pack, checked against an index made from its own
// entries.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "varnel/store/skills_pack.h"

namespace {

using namespace varnel;

[[noreturn]] void fail(const char* what, std::string_view name) {
  std::fprintf(stderr, "skills fuzz: %s: %.*s\n", what, static_cast<int>(name.size()), name.data());
  std::abort();
}

void check_zip(std::string_view input, const Skills_Zip& zip) {
  if (!zip.error.empty() && !zip.entries.empty()) fail("entries after a failure", zip.error);
  if (zip.entries.size() > skills_list_max) fail("too many entries", "");
  size_t total = 0;
  const char* begin = input.data();
  const char* end = input.data() + input.size();
  for (const Skills_Entry& e : zip.entries) {
    if (e.name.data() < begin || e.name.data() + e.name.size() > end) fail("name outside the input", "");
    if (e.data.size() > 0 && (e.data.data() < begin || e.data.data() + e.data.size() > end)) {
      fail("data outside the input", e.name);
    }
    if (!skills_path_ok(e.name)) fail("unsafe name", e.name);
    total += e.data.size();
  }
  if (total > skills_pack_max) fail("more than 4 MiB", "");
}

// An index that lists the pack's own skill files, so the checks run deep.
Skills_Index index_of(std::string_view pack, const Skills_Zip& zip) {
  Skills_Index index;
  index.sha256 = skills_sha256(pack);
  for (const Skills_Entry& e : zip.entries) {
    std::string skill(skills_path_skill(e.name));
    if (skill.empty()) continue;
    bool listed = false;
    for (const std::string& s : index.skills) listed = listed || s == skill;
    if (!listed) index.skills.push_back(skill);
    index.files.push_back({std::string(e.name), skills_sha256(e.data)});
  }
  return index;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!input.empty() && input.front() == '{') {
    size_t nul = input.find('\0');
    if (nul == std::string_view::npos) return 0;
    Skills_Index index;
    if (!skills_index_read(input.substr(0, nul), index).empty()) return 0;
    std::string_view pack = input.substr(nul + 1);
    index.sha256 = skills_sha256(pack);
    Skills_Zip zip;
    std::string message = skills_pack_check(pack, index, zip);
    if (message.empty()) check_zip(pack, zip);
    return 0;
  }
  Skills_Zip zip = skills_zip_read(input);
  check_zip(input, zip);
  if (zip.error.empty()) {
    Skills_Zip again;
    skills_pack_check(input, index_of(input, zip), again);
    check_zip(input, again);
  }
  return 0;
}
