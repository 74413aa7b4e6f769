#pragma once
// The searches of the parse that may run far ahead of the scan, each in two forms
// with the same find: one that remembers what earlier searches of the same text
// found, so that hostile text stays linear, and the literal one of the rules, which
// walks the text every time. A parse picks one set at its entry; the tests and the
// fuzzer parse with both and compare. Internal to the package.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace markdown {

// Which set of searches a parse runs.
enum class Searches : uint8_t { Remembering, Literal };

// ---- Remembering searches: reset before each text ----

// The run of exactly `run` backticks that closes a code span opening before
// `from`, or -1. A search walks a few hundred bytes; the first that finds nothing
// there lists every maximal run from its `from` on, sorted by (length, offset),
// so that each later search is one lookup.
struct Tick_Runs {
  std::vector<std::pair<int64_t, int64_t>> runs;
  std::vector<std::pair<int64_t, int64_t>> found; // in offset order, while sorting
  std::vector<int64_t> starts, slots;              // the counting sort's tallies
  bool ready = false;

  int64_t find(std::string_view raw, int64_t from, int64_t run);
  void reset() { ready = false; }
};

// The "-->" that ends a comment whose content starts at `from`, or -1. A later
// opener before the found "-->" ends at it too, and one after a failed search
// fails as well.
struct Comment_Memory {
  int64_t from = -1, at = -1;

  int64_t find(std::string_view raw, int64_t start);
  void reset() { from = at = -1; }
};

// The byte `close` ('"', '\'' or ')') that ends a link title starting at `t`,
// backslash pairs skipped, or -1; remembered per closing byte, so a title that
// never closes is searched for once.
struct Title_Memory {
  int64_t from[3] = {-1, -1, -1}, at[3] = {-1, -1, -1};

  int64_t find(std::string_view raw, int64_t t, char close);
  void reset();
};

// The first byte from `t` on that is no space or line feed. The tails of
// neighbouring brackets may share one long run.
struct Blank_Memory {
  int64_t from = -1, to = -1;

  int64_t find(std::string_view raw, int64_t t);
  void reset() { from = to = -1; }
};

// The end of a link destination starting at `t`: the first space, line feed or
// control byte, or the first ')' not balanced by an earlier '(' of the
// destination. Short ones are walked; after the first long one, every later one
// is read from an index over the whole text, four bytes per byte of it (the
// inline pass takes texts shorter than 2^30 bytes).
struct Destination_Index {
  std::vector<int32_t> ends;
  bool ready = false;

  int64_t find(std::string_view raw, int64_t t);
  void reset() { ready = false; }
};

// Whether a line's tail is a thematic break. The tails tested are ends of the
// current line, and at each level of "- - - - x" the same tail would be scanned
// again: so per line end and character the memory keeps how far back the line was
// scanned and the last byte found there that cannot belong to a break.
struct Break_Memory {
  const char *line_end = nullptr;
  const char *scanned_from[3] = {};
  const char *last_other[3] = {};

  bool find(std::string_view text);
  void reset() { *this = {}; }
};

// ---- Literal searches: the rules, walked every time ----

int64_t literal_tick_close(std::string_view raw, int64_t from, int64_t run);
int64_t literal_comment_end(std::string_view raw, int64_t start);
int64_t literal_title_close(std::string_view raw, int64_t t, char close);
int64_t literal_skip_blank(std::string_view raw, int64_t t);
int64_t literal_destination_end(std::string_view raw, int64_t t);
bool literal_thematic_break(std::string_view text);

} // namespace markdown
