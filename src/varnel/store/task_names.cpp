/*
 * Turns a status word into the name the task list shows, and picks the title shown for a task
 * whose header gives none, taken from its file name.
 */
#include "varnel/store/task_names.h"

#include <cctype>

#include "text/unicode.h"
#include "text/utf8.h"
#include "varnel/store/task.h"

namespace varnel {

std::string status_name(std::string_view status) {
  std::string name;
  name.reserve(status.size());
  size_t at = 0;
  bool first = true;
  while (at < status.size()) {
    size_t from = at;
    uint32_t c = text::utf8_next(status, at);
    if (c == text::utf8_replacement) {
      name.append(status.substr(from, at - from));  // an invalid byte stays as it was
    } else if (c == '-') {
      name += ' ';
    } else {
      text::utf8_append(name, first ? text::simple_upper(text::simple_lower(c)) : text::simple_lower(c));
    }
    // Cleared after the first code point whatever it was, so "-Ready" gives " ready": the dash
    // takes the place of the capital.
    first = false;
  }
  return name;
}

std::string_view title_from_file_name(std::string_view name) {
  std::string_view stem = name;
  // E.g. "0042-fix_bug.md" gives stem "0042-fix_bug", then "fix_bug"; "0042.md" strips to nothing,
  // so "0042" is returned.
  if (stem.size() >= 3 && stem.substr(stem.size() - 3) == ".md") stem.remove_suffix(3);
  std::string_view rest = stem;
  while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') rest.remove_prefix(1);
  while (!rest.empty() && (rest.front() == '-' || rest.front() == '_' || rest.front() == ' ' || rest.front() == '\t'))
    rest.remove_prefix(1);
  return rest.empty() ? stem : rest;
}

std::string status_name_lower(std::string_view status) {
  std::string name = status_name(status);
  // Undoes status_name's capital byte by byte.
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

std::string_view task_display_title(const Task& task) {
  // Both results are views into the task's strings, so they live only as long as the task does.
  if (!task.fields.title.empty()) return task.fields.title;
  return title_from_file_name(task.name);
}

}  // namespace varnel
