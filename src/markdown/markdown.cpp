/*
 * Parses a byte string into a flat Document and reads blocks of it back by index. parse and
 * parse_literally differ only in the set of searches that parse_document hands to parse_blocks.
 * The accessors take block indices without checking them, so each index must name an existing
 * block. Child lists are walked through first_child and next links until the index -1.
 */
#include "markdown/markdown.h"

#include "markdown/blocks.h"
#include "markdown/large_pages.h"

#include <algorithm>

namespace markdown {

namespace {

Document parse_document(std::string_view source, Searches searches) {
  Document doc;
  doc.source = source;
  reserve_large(doc.text, source.size());
  // Room for what a task body usually holds, so that its spans and links are not
  // copied as they grow: about a span per 32 bytes and a link per 128.
  doc.spans.reserve(std::max<size_t>(64, source.size() / 32));
  doc.links.reserve(std::max<size_t>(8, source.size() / 128));
  Block root;
  root.kind = Block_Kind::Document;
  root.tight = false;
  root.line_first = 1;
  // The root is pushed first, so it is block 0 and is the only block when parse_blocks runs.
  doc.blocks.push_back(root);
  parse_blocks(doc, searches);
  return doc;
}

} // namespace

Document parse(std::string_view source) { return parse_document(source, Searches::Remembering); }

Document parse_literally(std::string_view source) { return parse_document(source, Searches::Literal); }

// Move-assigning a fresh Document drops every buffer it owned, and the views into them go with it.
void destroy(Document &document) { document = Document(); }

std::string_view block_text(const Document &document, int64_t block) {
  const Block &b = document.blocks[size_t(block)];
  return std::string_view(document.text).substr(size_t(b.text_start), size_t(b.text_end - b.text_start));
}

std::span<const Span> block_spans(const Document &document, int64_t block) {
  const Block &b = document.blocks[size_t(block)];
  return std::span<const Span>(document.spans).subspan(size_t(b.span_start), size_t(b.span_end - b.span_start));
}

int64_t child_at(const Document &document, int64_t block, int64_t n) {
  int64_t child = document.blocks[size_t(block)].first_child;
  while (child >= 0 && n-- > 0) child = document.blocks[size_t(child)].next;
  return child;
}

int64_t child_count(const Document &document, int64_t block) {
  int64_t count = 0;
  for (int64_t child = document.blocks[size_t(block)].first_child; child >= 0;
       child = document.blocks[size_t(child)].next)
    count++;
  return count;
}

} // namespace markdown
