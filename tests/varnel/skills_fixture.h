#pragma once
// Builders for skills-pack tests: a small writer of stored zips whose bytes
// a test can patch, and a pack with its matching index.

#include <zlib.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "varnel/store/skills_pack.h"

namespace skills_test {

inline void put_u16(std::string& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xff);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

inline void put_u32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

inline void append_u16(std::string& bytes, uint16_t value) {
  bytes.append(2, '\0');
  put_u16(bytes, bytes.size() - 2, value);
}

inline void append_u32(std::string& bytes, uint32_t value) {
  bytes.append(4, '\0');
  put_u32(bytes, bytes.size() - 4, value);
}

struct Zip_File {
  std::string name;
  std::string data;
  uint16_t method = 0;
  uint16_t flags = 0;
  uint32_t external = 0;  // external attributes: the Unix mode in the high half
};

// Where each record of a written zip starts, for patching single bytes.
struct Zip_Layout {
  std::string bytes;
  std::vector<size_t> local;    // local headers
  std::vector<size_t> central;  // central-directory headers
  size_t directory = 0;
  size_t end_record = 0;
};

inline uint32_t crc_of(const std::string& data) {
  return static_cast<uint32_t>(crc32(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()),
                                     static_cast<uInt>(data.size())));
}

// A single-disk zip of the files, in order, stored as given.
inline Zip_Layout zip_make(const std::vector<Zip_File>& files, const std::string& comment = "") {
  Zip_Layout zip;
  std::string& b = zip.bytes;
  for (const Zip_File& f : files) {
    zip.local.push_back(b.size());
    append_u32(b, 0x04034b50);
    append_u16(b, 10);
    append_u16(b, f.flags);
    append_u16(b, f.method);
    append_u32(b, 0);  // time and date
    append_u32(b, crc_of(f.data));
    append_u32(b, static_cast<uint32_t>(f.data.size()));
    append_u32(b, static_cast<uint32_t>(f.data.size()));
    append_u16(b, static_cast<uint16_t>(f.name.size()));
    append_u16(b, 0);
    b += f.name;
    b += f.data;
  }
  zip.directory = b.size();
  for (size_t i = 0; i < files.size(); i++) {
    const Zip_File& f = files[i];
    zip.central.push_back(b.size());
    append_u32(b, 0x02014b50);
    append_u16(b, 20);
    append_u16(b, 10);
    append_u16(b, f.flags);
    append_u16(b, f.method);
    append_u32(b, 0);
    append_u32(b, crc_of(f.data));
    append_u32(b, static_cast<uint32_t>(f.data.size()));
    append_u32(b, static_cast<uint32_t>(f.data.size()));
    append_u16(b, static_cast<uint16_t>(f.name.size()));
    append_u16(b, 0);  // extra
    append_u16(b, 0);  // comment
    append_u16(b, 0);  // disk
    append_u16(b, 0);  // internal attributes
    append_u32(b, f.external);
    append_u32(b, static_cast<uint32_t>(zip.local[i]));
    b += f.name;
  }
  zip.end_record = b.size();
  append_u32(b, 0x06054b50);
  append_u16(b, 0);
  append_u16(b, 0);
  append_u16(b, static_cast<uint16_t>(files.size()));
  append_u16(b, static_cast<uint16_t>(files.size()));
  append_u32(b, static_cast<uint32_t>(zip.end_record - zip.directory));
  append_u32(b, static_cast<uint32_t>(zip.directory));
  append_u16(b, static_cast<uint16_t>(comment.size()));
  b += comment;
  return zip;
}

// A pack and its index: every file is listed unless it is at the top.
struct Pack {
  std::vector<Zip_File> files;
  Zip_Layout zip;
  nlohmann::json index;
  std::string index_text() const { return index.dump(); }
};

inline Pack pack_make(const std::vector<std::pair<std::string, std::string>>& files) {
  Pack pack;
  std::vector<std::string> skills;
  nlohmann::json listed = nlohmann::json::array();
  for (const auto& [name, data] : files) {
    pack.files.push_back({name, data});
    std::string_view skill = varnel::skills_path_skill(name);
    if (skill.empty()) continue;
    if (std::find(skills.begin(), skills.end(), skill) == skills.end()) skills.emplace_back(skill);
    listed.push_back({{"path", name}, {"sha256", varnel::skills_sha256(data)}});
  }
  pack.zip = zip_make(pack.files);
  pack.index = {{"commit", std::string(40, 'a')},
                {"date", "2025-01-31"},
                {"archive", "pack.zip"},
                {"sha256", varnel::skills_sha256(pack.zip.bytes)},
                {"size", pack.zip.bytes.size()},
                {"skills", skills},
                {"files", listed}};
  return pack;
}

// Two skills, one with a nested file, and a README at the top.
inline Pack sample_pack() {
  return pack_make({{"README.md", "# Skills\n"},
                    {"varnel-start/SKILL.md", "start a task\n"},
                    {"varnel-start/scripts/run.sh", "#!/bin/sh\necho run\n"},
                    {"varnel-init/SKILL.md", "set up a project\n"}});
}

inline varnel::Skills_Index index_of(const Pack& pack) {
  varnel::Skills_Index index;
  std::string message = varnel::skills_index_read(pack.index_text(), index);
  if (!message.empty()) std::abort();
  return index;
}

}  // namespace skills_test
