#pragma once
// The inline pass: turns the raw text of one heading, paragraph or table cell into
// visible text, style spans and links of a document. Internal to the package.

#include "markdown/markdown.h"
#include "markdown/searches.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace markdown {

// Offsets and counts are 32-bit: the pass takes texts shorter than 2^30 bytes
// (longer ones are shown as plain text), which keeps a node small.
struct Inline_Node {
  std::string_view text;
  int64_t link = 0;
  int32_t remaining = 0;
  // A delimiter run's length; for a bracket opener, where its '[' or "![" stands in
  // the raw text, so that one that closes nothing can be taken back as plain text.
  int32_t run_length = 0;
  // Delimiter runs that may still match are chained in list order, so that a match
  // and a closed link retire the runs between them without visiting other nodes.
  int32_t prev_run = -1;
  int32_t next_run = -1;
  // A bracket opener that became a link: the end of its link text (exclusive) and
  // whether that text shows anything, so enclosing links skip it whole.
  int32_t link_end = 0;
  Inline_Flags flags;
  char delimiter = 0;
  char bracket = 0;
  bool can_open = false;
  bool can_close = false;
  bool active = false;
  bool chained = false;
  bool link_shows = false;
};

// A style laid over the nodes [first, last) after the scan, applied once in emit.
struct Inline_Range {
  int32_t first = 0;
  int32_t last = 0;
  Inline_Flags flags;
  int64_t link = 0;
};

// Working memory of the inline pass, kept between calls so that one parse does not
// allocate per block. Nothing in it outlives the call that filled it.
struct Inline_Pass {
  std::vector<Inline_Node> nodes;
  std::vector<int32_t> brackets;
  std::vector<Inline_Range> ranges;
  std::deque<std::string> strings; // decoded references, joined code spans
  std::string build;               // unescape
  std::string url;                 // an autolink's destination, copied into the document by unescape
  // Where the style ranges start (+ range number) and end (- range number), by
  // node, used by emit.
  std::vector<std::pair<int32_t, int32_t>> edges;
  // The searches that may run far ahead of the scan: which set, and the memories
  // of the remembering one.
  Searches searches = Searches::Remembering;
  Tick_Runs ticks;
  Comment_Memory comments;
  Title_Memory titles;
  Blank_Memory blanks;
  Destination_Index destinations;

  void clear();
};

// Appends the visible text of one raw text to document.text, its spans to
// document.spans and its links to document.links.
void parse_inlines(Document &document, std::string_view raw, Inline_Pass &pass);

// Whether the inline pass would show the text as it stands: no byte in it that
// its scan stops at. Such a text may be appended to document.text directly.
bool plain_inline_text(std::string_view raw);

// Character reference at the start of text (which begins with '&'). On success
// sets the replacement (a constant, or UTF-8 written into buffer) and the bytes
// consumed through the ';'.
bool entity(std::string_view text, char (&buffer)[4], std::string_view &replacement, int64_t &consumed);

bool is_scheme(std::string_view s);
bool is_punctuation(uint32_t code_point);
bool is_white_space(uint32_t code_point);

// Copies s into the document's strings and returns the copy.
std::string_view own(Document &document, std::string_view s);
// Resolves escapes and references in a link destination or title; the result is
// owned by the document (empty strings are not recorded).
std::string_view unescape(Document &document, std::string_view s, std::string &build);

} // namespace markdown
