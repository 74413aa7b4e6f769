#pragma once
// The program's built-in identity and the three-part version numbers it
// compares: whether the update check found a newer release, and whether the
// what's-new dialog is due after an upgrade.

#include <cstdint>
#include <string_view>

#include "update/update.h"

namespace varnel {

struct Identity {
  std::string_view name;
  std::string_view tagline;
  std::string_view version;  // MAJOR.MINOR.PATCH
  std::string_view build;    // eight lower-case hexadecimal digits
};
const Identity& identity();

// The update check's reading of version text is the one rule; the shell
// only adds a result that reads {0, 0, 0} when the text is not a version.
using update::Version;
using update::version_newer;
struct Version_Parse {
  Version version;  // {0, 0, 0} when not ok
  bool ok = false;
};
// Three non-empty runs of at most 9 digits separated by two dots, nothing else.
Version_Parse version_parse(std::string_view text);

}  // namespace varnel
