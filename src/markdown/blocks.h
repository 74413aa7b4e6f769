#pragma once
// The block pass: reads the source line by line and builds the block tree of a
// document, handing heading, paragraph and cell text to the inline pass. Internal
// to the package; parse() is the entry.

#include "markdown/markdown.h"
#include "markdown/searches.h"

#include <string>
#include <string_view>
#include <vector>

namespace markdown {

// Fills a document whose source is set and whose root block exists.
void parse_blocks(Document &document, Searches searches);

// parse() with the literal searches of the rules (quadratic on hostile text); for
// tests and the fuzzer, which check that both give the same document.
Document parse_literally(std::string_view source);

// Exposed for tests.
std::string expand_tabs(std::string_view line);
void split_row(std::string_view line, std::vector<std::string_view> &cells);
bool delimiter_row(std::string_view line, std::vector<Table_Align> &aligns);

} // namespace markdown
