#include "varnel/element_keys.h"

#include <algorithm>
#include <cstdio>

#include "varnel/dates.h"
#include "varnel/utf8.h"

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
    uint32_t cp = utf8_next(text, i);
    std::string_view piece = text.substr(start, i - start);
    if (cp == utf8_replacement && piece != "\xEF\xBF\xBD") {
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
  std::string candidate(key);
  if (occurrences.used.count(candidate)) {
    int64_t& n = occurrences.next[candidate];
    if (n < 2) n = 2;
    do {
      candidate = std::string(key) + "#" + std::to_string(n++);
    } while (occurrences.used.count(candidate));
  }
  std::string_view out = ui::context_frame_text(ctx, {candidate});
  occurrences.used.insert(std::move(candidate));
  return out;
}

std::string elapsed_text(std::string_view time_text, int64_t now_ns) {
  int64_t then = 0;
  if (!time_parse_rfc3339(time_text, &then)) return std::string();
  constexpr int64_t minute = 60'000'000'000;
  int64_t m = (now_ns - then) / minute;
  // The text reads the same until the next whole minute since `then` (or
  // until the first, for a time ahead of now).
  date_clock_due(then + (std::max<int64_t>(m, 0) + 1) * minute);
  char buffer[64];
  if (m < 1) return "<1m";
  if (m < 60)
    snprintf(buffer, sizeof buffer, "%lldm", (long long)m);
  else if (m < 1440)
    snprintf(buffer, sizeof buffer, "%lldh %lldm", (long long)(m / 60), (long long)(m % 60));
  else
    snprintf(buffer, sizeof buffer, "%lldd %lldh", (long long)(m / 1440), (long long)((m / 60) % 24));
  return buffer;
}

std::string date_on_text(std::string_view time_text, std::string_view suffix, int64_t now_ns) {
  std::string e = elapsed_text(time_text, now_ns);
  if (suffix.empty()) return e;
  if (e.empty()) return "on " + std::string(suffix);
  return e + " on " + std::string(suffix);
}

}  // namespace varnel
