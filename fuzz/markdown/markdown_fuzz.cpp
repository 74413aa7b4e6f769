// Fuzz entry for the Markdown parser: every input must give a well-formed document,
// and the shortcuts of the inline searches must give the document of the long way.
// libFuzzer links it directly; the replay driver links it for ctest.

#include "markdown/blocks.h"
#include "markdown/markdown.h"
#include "markdown/dump.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

using namespace markdown;

[[noreturn]] void fail(const char *what, int64_t block) {
  std::fprintf(stderr, "markdown fuzz: %s (block %lld)\n", what, (long long)block);
  std::abort();
}

void check(bool ok, const char *what, int64_t block = -1) {
  if (!ok) fail(what, block);
}

bool text_bearing(Block_Kind k) {
  return k == Block_Kind::Heading || k == Block_Kind::Paragraph || k == Block_Kind::Table_Cell ||
         k == Block_Kind::Code || k == Block_Kind::Front_Matter;
}

void check_document(const Document &doc, std::string_view source) {
  int64_t lines = 0;
  for (size_t i = 0; i < source.size(); i++) lines += source[i] == '\n';
  if (!source.empty() && source.back() != '\n') lines++;
  check(!doc.blocks.empty(), "no root");
  const Block &root = doc.blocks[0];
  check(root.kind == Block_Kind::Document && root.parent == -1 && root.line_first == 1 && root.line_last == lines,
        "root", 0);
  const int64_t count = int64_t(doc.blocks.size());
  int64_t text_at = 0;
  int64_t spans_at = 0;
  for (int64_t i = 0; i < count; i++) {
    const Block &b = doc.blocks[size_t(i)];
    check(uint8_t(b.kind) <= uint8_t(Block_Kind::Front_Matter), "kind", i);
    if (i > 0) {
      check(b.parent >= 0 && b.parent < i, "parent", i);
      check(b.line_first >= 1 && b.line_first <= b.line_last && b.line_last <= lines, "lines", i);
    }
    // Children: linked in increasing index order, pointing back at their parent.
    int64_t last = -1;
    for (int64_t c = b.first_child; c >= 0; c = doc.blocks[size_t(c)].next) {
      check(c > i && c < count && c > last, "child order", i);
      check(doc.blocks[size_t(c)].parent == i, "child parent", c);
      check(doc.blocks[size_t(c)].line_last <= b.line_last || i == 0, "child line", c);
      last = c;
    }
    check(last == b.last_child, "last child", i);
    // Text and spans come in document order, each block's in one piece.
    check(b.text_start <= b.text_end && b.text_end <= int64_t(doc.text.size()), "text range", i);
    check(b.span_start <= b.span_end && b.span_end <= int64_t(doc.spans.size()), "span range", i);
    if (!text_bearing(b.kind)) {
      check(b.text_start == b.text_end && b.span_start == b.span_end, "text on a container", i);
      continue;
    }
    check(b.text_start == text_at, "text gap", i);
    check(b.span_start == spans_at, "span gap", i);
    text_at = b.text_end;
    spans_at = b.span_end;
    if (b.kind == Block_Kind::Code || b.kind == Block_Kind::Front_Matter)
      check(b.span_start == b.span_end, "spans on literal text", i);
    int64_t end = 0;
    for (const Span &s : block_spans(doc, i)) {
      check(s.start >= end && s.start < s.end && s.end <= b.text_end - b.text_start, "span bounds", i);
      check(!s.flags.empty(), "empty flags", i);
      check(s.link >= 0 && s.link <= int64_t(doc.links.size()), "link index", i);
      check((s.link > 0) == s.flags.has(Inline_Flag::Link), "link flag", i);
      end = s.end;
    }
  }
  check(text_at == int64_t(doc.text.size()), "text outside blocks");
  check(spans_at == int64_t(doc.spans.size()), "spans outside blocks");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view source(reinterpret_cast<const char *>(data), size);
  Document doc = parse(source);
  check_document(doc, source);
  // The long way is quadratic on hostile text; inputs this size stay quick.
  if (size <= 16384) {
    Document plain = parse_literally(source);
    std::string difference = markdown_test::document_difference(doc, plain);
    if (!difference.empty()) fail(difference.c_str(), -1);
  }
  destroy(doc);
  check(doc.blocks.empty() && doc.text.empty() && doc.strings.empty(), "destroy");
  return 0;
}
