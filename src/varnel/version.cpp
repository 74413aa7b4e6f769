/*
 * Supplies the program's fixed identity and reads and compares dotted three-part release numbers.
 */
#include "varnel/version.h"

#include "varnel_version.h"

#ifndef VARNEL_BUILD
// Builds that define no build stamp still get this fixed placeholder.
#define VARNEL_BUILD "00000000"
#endif

namespace varnel {

const Identity& identity() {
  static const Identity id{VARNEL_PRODUCT_NAME, "A native board for the task files your coding agents write.",
                           VARNEL_VERSION, VARNEL_BUILD};
  return id;
}

Version_Parse version_parse(std::string_view text) {
  if (text.empty()) return {};
  int64_t parts[3] = {0, 0, 0};
  int part = 0, digits = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      // A tenth digit in any one part refuses the whole text, so "1.2.1234567890" gives no
      // version.
      if (digits == 9) return {};
      parts[part] = parts[part] * 10 + (c - '0');
      ++digits;
    } else if (c == '.') {
      if (digits == 0 || part == 2) return {};
      ++part;
      digits = 0;
    } else {
      return {};
    }
  }
  // Exactly three non-empty parts are needed: "1.2" and "1.2." fail here, and "1.2.3" passes.
  if (part != 2 || digits == 0) return {};
  return {{parts[0], parts[1], parts[2]}, true};
}

bool version_newer(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major > b.major;
  if (a.minor != b.minor) return a.minor > b.minor;
  return a.patch > b.patch;
}

}  // namespace varnel
