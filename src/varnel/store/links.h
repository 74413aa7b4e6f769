#pragma once
// Link resolution: which mentions in a task body name files, and the path
// key each one names. Pure string work: nothing reads the file system.

#include <initializer_list>
#include <string>
#include <string_view>

namespace varnel {

// One mention collected from a task body: a link or image destination
// (`link` true) or the text of an inline code span (`link` false).
struct Named_Value {
  std::string text;
  bool link = false;
};

// The path key that a mention names relative to the base folder key, or the
// empty string when the mention is not a usable relative file path.
std::string reference_link_path(std::string_view base, const Named_Value& value);

// Decodes %XX escapes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// Joins the parts with the separator (leading empty parts skipped) and
// cleans the result; empty when every part is empty.
std::string reference_join(std::initializer_list<std::string_view> parts);

}  // namespace varnel
