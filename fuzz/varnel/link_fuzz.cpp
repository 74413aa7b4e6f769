// Fuzzes link resolution over task bodies: every mention the parser finds,
// and the input itself as a link and as a code span, either is rejected or
// yields a cleaned key that stays under its base and inside the root.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "varnel/store/connections.h"
#include "varnel/store/links.h"
#include "varnel/store/paths.h"

using namespace varnel;

namespace {

void fail(const char* why, const std::string& text, const std::string& key) {
  std::fprintf(stderr, "%s:\n%s\n=> %s\n", why, text.c_str(), key.c_str());
  std::abort();
}

void check(const Named_Value& value) {
  for (const char* base : {"", "proj/docs/tasks"}) {
    std::string key = reference_link_path(base, value);
    if (key.empty()) continue;
    if (path_clean(key) != key) fail("key not clean", value.text, key);
    if (key == "." || key == ".." || key.starts_with("../") || key.front() == '/') {
      fail("key leaves the root", value.text, key);
    }
    for (char c : key) {
      if (c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) fail("forbidden byte in key", value.text, key);
    }
  }
  if (percent_decode(value.text).size() > value.text.size()) fail("decoding grew the text", value.text, "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  check({text, true});
  check({text, false});
  for (const Named_Value& value : reference_named_values(text)) check(value);
  return 0;
}
