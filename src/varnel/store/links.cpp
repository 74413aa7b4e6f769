/*
 * Turns one mention from a task body into a path key relative to a base folder, or empty when the
 * mention does not name a usable relative file. A link loses its fragment and query, skips
 * anything with "://" or "mailto:", and is percent-decoded. A code span must hold a slash and
 * loses line and column suffixes. Both kinds must then be relative, use only allowed bytes and end
 * in a file extension. The joined, cleaned key must not be "." or climb above its start.
 */
#include "varnel/store/links.h"

#include "text/utf8.h"
#include "varnel/store/paths.h"

namespace varnel {

namespace {

bool ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Drops ":line", ":line:column" or ":first-last" after a file name in code.
std::string_view strip_line_suffixes(std::string_view text) {
  for (int cut = 0; cut < 2; ++cut) {
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon + 1 == text.size()) break;
    bool number = true;
    for (unsigned char c : text.substr(colon + 1)) {
      if (!((c >= '0' && c <= '9') || c == '-')) number = false;
    }
    if (!number) break;
    text = text.substr(0, colon);
  }
  return text;
}

bool allowed_byte(unsigned char c, bool link) {
  // Every byte from 0x80 up passes, so UTF-8 names are accepted without decoding them.
  if (ascii_alnum(c) || c >= 0x80) return true;
  switch (c) {
    case '+': case '-': case '.': case '/': case '@': case '_':
      return true;
    case ' ': case '&': case '\'': case '(': case ')': case ',':
      return link;
    default:
      return false;
  }
}

bool has_file_extension(std::string_view text) {
  size_t slash = text.rfind('/');
  std::string_view segment = slash == std::string_view::npos ? text : text.substr(slash + 1);
  size_t dot = segment.rfind('.');
  // A leading dot, as in ".bashrc", or a trailing dot counts as no extension; the extension must
  // be 1 to 10 ASCII letters or digits.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == segment.size()) return false;
  std::string_view extension = segment.substr(dot + 1);
  if (extension.size() > 10) return false;
  for (unsigned char c : extension) {
    if (!ascii_alnum(c)) return false;
  }
  return true;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  if (text.find('%') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Two more characters must follow, so "a%2" stays as it is, while "a%20b" becomes "a b".
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(static_cast<unsigned char>(text[i + 1]));
      int lo = hex_value(static_cast<unsigned char>(text[i + 2]));
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string reference_join(std::initializer_list<std::string_view> parts) {
  auto it = parts.begin();
  while (it != parts.end() && it->empty()) ++it;
  if (it == parts.end()) return {};
  std::string joined(*it++);
  // Later empty parts still add a separator, which path_clean collapses.
  for (; it != parts.end(); ++it) {
    joined += path_separator;
    joined += *it;
  }
  return path_clean(joined);
}

std::string reference_link_path(std::string_view base, const Named_Value& value) {
  std::string_view text = text::trim_white_space(value.text);
  // The fragment goes before anything else, so "a.md#x?y" is cut to "a.md".
  text = text.substr(0, text.find('#'));
  std::string decoded;
  if (value.link) {
    if (text.find("://") != std::string_view::npos) return {};
    if (text.starts_with("mailto:")) return {};
    text = text.substr(0, text.find('?'));
    decoded = percent_decode(text);
    text = decoded;
  } else {
    // A code span without a slash, such as "main.cpp", is not taken as a path.
    if (text.find('/') == std::string_view::npos) return {};
    text = strip_line_suffixes(text);
  }
  if (text.empty() || text.front() == '/' || text.front() == '~') return {};
  for (unsigned char c : text) {
    if (!allowed_byte(c, value.link)) return {};
  }
  if (!has_file_extension(text)) return {};
  std::string key = reference_join({base, text});
  // With base "a", the text "../../x.md" cleans to "../x.md" and is refused here.
  if (key == "." || key == ".." || key.starts_with("../")) return {};
  return key;
}

}  // namespace varnel
