#pragma once
// The reference pane's file: resolving a link or inline-code target to a
// Markdown file of the project that may be shown, and opening, re-reading
// and closing the reference, whose text becomes a task when it carries a
// task header.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnel {

struct App_State;

inline constexpr int64_t reference_max_bytes = 1 << 20;
// Reads a file for the reference pane: a regular file of at most 1 MiB
// whose real path lies inside the real `root`. Returns 0 or an errno (EFBIG
// when larger, EISDIR or EINVAL when not a regular file, EACCES outside the
// root).
int reference_read(const std::string& path, std::string_view root, std::string& out);

// The resolved path of a link destination or inline-code text found in a
// document in folder `dir`: only an existing regular Markdown file of at
// most 1 MiB whose real path lies inside the real `root`. It is given as
// reached from `root` and `dir` (absolute, cleaned, links kept), as the
// tasks' own paths are.
std::optional<std::string> reference_target(std::string_view root, std::string_view dir, std::string_view target);

// Shows a file as the reference; a failure shows in the status message and
// keeps the open reference.
void reference_open(App_State& app, std::string_view path, std::string_view root);
// reference_close is declared with App_State (varnel/app.h).
// Replaces the reference's text, parsing it as a task when it has a header.
void reference_set_text(App_State& app, std::string text);
// Re-reads the open reference after a reload; closes it when the file is
// gone or grew past 1 MiB.
void reference_reload(App_State& app);
// Before a pass builds: frees the document of a reference closed during an
// earlier pass, whose elements are gone now.
void reference_pass_begin(App_State& app);

}  // namespace varnel
