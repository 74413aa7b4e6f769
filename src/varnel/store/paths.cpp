/*
 * Pure string helpers over "/"-separated paths. path_clean returns the input untouched when
 * path_is_clean already accepts it. path_within and path_dir rely on both sides being cleaned
 * first.
 */
#include "varnel/store/paths.h"

#include <vector>

#include "varnel/store/fs.h"

namespace varnel {

bool path_is_clean(std::string_view path) {
  if (path.empty()) return false;
  if (path == "/") return true;
  if (path.back() == path_separator) return false;
  // An absolute path skips its root, so "/a" is read as the single element "a".
  size_t at = path.front() == path_separator ? 1 : 0;
  // The "<=" runs one more pass for the element after the last separator, and an empty element
  // from "a//b" fails it.
  while (at <= path.size()) {
    size_t end = path.find(path_separator, at);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    at = end + 1;
  }
  return true;
}

std::string path_clean(std::string_view path) {
  if (path_is_clean(path)) return std::string(path);
  bool absolute = !path.empty() && path.front() == path_separator;
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t end = path.find(path_separator, i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    i = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // For "a/../../b": "a" is popped, the second ".." is kept because the path is relative, and
      // the result is "../b"; for "/../x" the ".." is dropped and the result is "/x".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  out.reserve(path.size());
  if (absolute) out += path_separator;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += path_separator;
    out += parts[k];
  }
  if (out.empty()) out.push_back('.');
  return out;
}

std::string path_absolute_key(std::string_view path) {
  bool ok = false;
  std::string absolute = path_absolute_clean(path, &ok);
  return ok ? path_clean(absolute) : std::string();
}

std::string path_home_tilde(std::string_view path, std::string_view home) {
  while (home.size() > 1 && home.back() == path_separator) home.remove_suffix(1);
  if (home.empty() || !path.starts_with(home)) return std::string(path);
  const std::string_view rest = path.substr(home.size());
  if (rest.empty()) return "~";
  // With home "/home/me", the path "/home/meg" leaves "g", so it stays unchanged.
  if (rest.front() != path_separator) return std::string(path);
  return "~" + std::string(rest);
}

std::string_view path_folder(std::string_view path) {
  const size_t slash = path.rfind(path_separator);
  if (slash == std::string_view::npos) return ".";
  // "/a" gives the root "/", not an empty folder.
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

std::string path_dir(std::string_view path) { return path_clean(path_folder(path)); }

bool path_within(std::string_view path, std::string_view base) {
  if (base == ".") {
    // A relative cleaned path lies within "." unless it is absolute or climbs out with "..".
    return !path.empty() && path.front() != path_separator && path != ".." && !path.starts_with("../");
  }
  if (!path.starts_with(base)) return false;
  if (path.size() == base.size()) return true;
  // A cleaned base can end in a separator only when it is "/".
  if (base.back() == path_separator) return true;
  return path[base.size()] == path_separator;
}

bool ends_with_md_any_case(std::string_view text) {
  if (text.size() < 3) return false;
  std::string_view end = text.substr(text.size() - 3);
  return end[0] == '.' && (end[1] == 'm' || end[1] == 'M') && (end[2] == 'd' || end[2] == 'D');
}

}  // namespace varnel
