/*
 * Derives display text from task data: a status gets its first code point upper-cased by simple
 * case mapping, and a file name loses its .md suffix and any leading digits and separators to
 * become a title.
 */
#include "varnel/task_names.h"

#include "varnel/unicode.h"
#include "varnel/utf8.h"

namespace varnel {

std::string status_name(std::string_view status) {
  if (status.empty()) return {};
  size_t at = 0;
  uint32_t first = utf8_next(status, at);
  if (first == utf8_replacement) return std::string(status);  // an invalid byte stays as it was
  std::string name;
  utf8_append(name, simple_upper(first));
  name.append(status.substr(at));
  return name;
}

std::string_view title_from_file_name(std::string_view name) {
  std::string_view stem = name;
  if (stem.size() >= 3 && stem.substr(stem.size() - 3) == ".md") stem.remove_suffix(3);
  std::string_view rest = stem;
  while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') rest.remove_prefix(1);
  while (!rest.empty() && (rest.front() == '-' || rest.front() == '_' || rest.front() == ' ' || rest.front() == '\t'))
    rest.remove_prefix(1);
  // An all-number name such as "042.md" keeps its stem "042" rather than ending up empty.
  return rest.empty() ? stem : rest;
}

}  // namespace varnel
