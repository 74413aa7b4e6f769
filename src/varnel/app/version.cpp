/*
 * Builds the program's identity once in a function-local static, and wraps the update module's
 * version parse to report success alongside the value.
 */
#include "varnel/app/version.h"

#include <optional>

#include "varnel_version.h"

#ifndef VARNEL_BUILD
#define VARNEL_BUILD "00000000"
#endif

namespace varnel {

const Identity& identity() {
  static const Identity id{VARNEL_PRODUCT_NAME, "A native board for the task files your coding agents write.",
                           VARNEL_VERSION, VARNEL_BUILD};
  return id;
}

Version_Parse version_parse(std::string_view text) {
  std::optional<Version> version = update::version_parse(text);
  if (!version) return {};
  return {*version, true};
}

}  // namespace varnel
