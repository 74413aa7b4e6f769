#include "varnel/app/element_keys.h"

#include "text/utf8.h"

namespace varnel {

namespace {

// Plain ASCII without a backslash escapes to itself: most paths and names.
bool key_plain(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\\') return false;
  return true;
}

}  // namespace

std::string key_escape(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  if (key_plain(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    uint32_t cp = text::utf8_next(text, i);
    std::string_view piece = text.substr(start, i - start);
    if (cp == text::utf8_replacement && piece != "\xEF\xBF\xBD") {
      unsigned char b = static_cast<unsigned char>(text[start]);
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
    } else if (piece == "\\") {
      out += "\\\\";
    } else {
      out += piece;
    }
  }
  return out;
}

std::string_view project_element_key(ui::Context* ctx, const Project& project) {
  if (key_plain(project.name)) return ui::context_frame_text(ctx, {"project-", project.name});
  return ui::context_frame_text(ctx, {"project-", key_escape(project.name)});
}

// Made for every row of every pass: a plain path goes to the frame arena
// without a string of its own.
std::string_view task_element_key(ui::Context* ctx, const Task& task) {
  if (key_plain(task.path)) return ui::context_frame_text(ctx, {"task-", task.path});
  return ui::context_frame_text(ctx, {"task-", key_escape(task.path)});
}

std::string_view unique_element_key(ui::Context* ctx, Key_Occurrences& occurrences, std::string_view key) {
  // Most keys are met once: those make no text but the kept one.
  if (!occurrences.used.contains(key)) {
    occurrences.used.emplace(key);
    return ui::context_frame_text(ctx, {key});
  }
  int64_t& n = occurrences.next.try_emplace(key, 2).first->second;
  std::string candidate;
  do {
    candidate = std::string(key) + "#" + std::to_string(n++);
  } while (occurrences.used.contains(candidate));
  std::string_view out = ui::context_frame_text(ctx, {candidate});
  occurrences.used.insert(std::move(candidate));
  return out;
}

}  // namespace varnel
