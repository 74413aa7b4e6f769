#pragma once
// Lexical path handling shared by the relation graph, link resolution,
// archiving and the hand-off texts. Nothing here touches the file system
// except path_absolute, which only asks for the working directory.

#include <string>
#include <string_view>

namespace varnel {

// The one separator the cleaning writes.
inline constexpr char path_separator = '/';

// Lexical cleaning: repeated separators collapse, "." elements go, ".."
// removes the element before it (kept at the start of a relative path,
// dropped at the root of an absolute one), no trailing separator; a path
// that cleans to nothing becomes ".".
std::string path_clean(std::string_view path);

// True when cleaning would leave the path as it is (conservatively: a path
// with any "." or ".." element counts as not clean).
bool path_is_clean(std::string_view path);

// The cleaned absolute form of a path; symbolic links are not resolved.
// Empty when the platform cannot form it.
std::string path_absolute_key(std::string_view path);

// The path with a leading home folder written "~"; only a whole folder name
// counts ("/home/meg" is not under "/home/me"), and only "/" separates.
std::string path_home_tilde(std::string_view path, std::string_view home);
// The folder part of a path as written: up to its last separator, "." when
// it has none, the root for a file right under it.
std::string_view path_folder(std::string_view path);
// The folder part of a path, cleaned ("." when the path has no folder part).
std::string path_dir(std::string_view path);

// True when `path` equals `base` or lies below it; both must be cleaned.
bool path_within(std::string_view path, std::string_view base);
// Ends in ".md" in any case: how a link names a Markdown document.
bool ends_with_md_any_case(std::string_view text);

}  // namespace varnel
