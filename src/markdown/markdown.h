#pragma once
// A Markdown body parsed into one flat document: every block in one array linked by
// index, the visible text of all text-bearing blocks in one buffer, style spans over
// that text, and a side table of link targets. Nothing is rendered to HTML.

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace markdown {

enum class Block_Kind : uint8_t {
  Document = 0,
  Heading = 1,
  Paragraph = 2,
  List = 3,
  Item = 4,
  Quote = 5,
  Code = 6,
  Table = 7,
  Table_Row = 8,
  Table_Cell = 9,
  Rule = 10,
  Front_Matter = 11,
};

enum class Task_State : uint8_t { None = 0, Open = 1, Done = 2 };

enum class Table_Align : uint8_t { None = 0, Left = 1, Center = 2, Right = 3 };

// Bit numbers within an Inline_Flags set.
enum class Inline_Flag : uint8_t { Emphasis = 0, Strong = 1, Code = 2, Strike = 3, Link = 4, Image = 5 };

struct Inline_Flags {
  uint8_t bits = 0;

  constexpr Inline_Flags() = default;
  constexpr Inline_Flags(Inline_Flag f) : bits(uint8_t(1u << uint8_t(f))) {}
  constexpr bool has(Inline_Flag f) const { return bits & (1u << uint8_t(f)); }
  constexpr bool empty() const { return bits == 0; }
  constexpr Inline_Flags &operator|=(Inline_Flags o) {
    bits |= o.bits;
    return *this;
  }
  friend constexpr Inline_Flags operator|(Inline_Flags a, Inline_Flags b) { return a |= b; }
  friend constexpr bool operator==(Inline_Flags, Inline_Flags) = default;
};

constexpr Inline_Flags operator|(Inline_Flag a, Inline_Flag b) { return Inline_Flags(a) | Inline_Flags(b); }

// A hostile body can make a block per byte, so the one-byte fields share the
// first word.
struct Block {
  Block_Kind kind = Block_Kind::Document;
  bool ordered = false;
  bool tight = true;
  char bullet = 0;
  Task_State task = Task_State::None;
  Table_Align align = Table_Align::None;
  bool header = false;
  int64_t parent = -1;
  int64_t first_child = -1;
  int64_t last_child = -1;
  int64_t next = -1;
  // Heading: 1..6; List: nesting depth from 1; Item: its list's level; 0 otherwise.
  int64_t level = 0;
  // List: the first item's number; Item: its own number; 0 for bullets.
  int64_t number = 0;
  // Code: the fence's info string, trimmed; owned by the document.
  std::string_view info;
  int64_t text_start = 0, text_end = 0;
  int64_t span_start = 0, span_end = 0;
  int64_t line_first = 0, line_last = 0;
};

// Offsets count from the owning block's text_start; link is 1-based, 0 for none.
struct Span {
  int64_t start = 0;
  int64_t end = 0;
  Inline_Flags flags;
  int64_t link = 0;

  friend bool operator==(const Span &, const Span &) = default;
};

struct Link {
  std::string_view destination;
  std::string_view title;
};

// Owns everything it points to except `source`. Movable, not copyable: links and
// info strings are views into `strings`, whose elements never move.
struct Document {
  std::string_view source;
  std::string text;
  std::vector<Block> blocks;
  std::vector<Span> spans;
  std::vector<Link> links;
  std::deque<std::string> strings;

  Document() = default;
  Document(Document &&) = default;
  Document &operator=(Document &&) = default;
  Document(const Document &) = delete;
  Document &operator=(const Document &) = delete;
};

// Parses any byte string (invalid UTF-8, no final newline, empty) into a document.
Document parse(std::string_view source);

// Frees everything the document owns and leaves it empty. The source is untouched.
void destroy(Document &document);

std::string_view block_text(const Document &document, int64_t block);
std::span<const Span> block_spans(const Document &document, int64_t block);
// The n-th child counting from 0, or -1 when there are fewer children.
int64_t child_at(const Document &document, int64_t block, int64_t n);
int64_t child_count(const Document &document, int64_t block);

} // namespace markdown
