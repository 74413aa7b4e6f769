/*
 * Turns a parsed markdown::Document into strings that tests compare. inline_form marks the spans
 * inside one block's text. block_form writes one line per block with its depth, attributes, lines
 * and inline form. inline_of parses a source and joins the inline forms of its paragraphs and
 * headings. document_difference names the first field where two documents disagree. inline_form
 * reads spans in order, so it expects a block's spans to be sorted and not to overlap, as the
 * invariant test checks.
 */
#pragma once
// Compact text forms of a parsed document, so that tests compare whole results.

#include "markdown/markdown.h"

#include <string>

namespace markdown_test {

// A block's text with its spans written inline: "{<flags><link>:<text>}", flags as
// letters E(mphasis) S(trong) C(ode) X (strike) L(ink) I(mage), the link index after.
inline std::string inline_form(const markdown::Document &doc, int64_t block) {
  using markdown::Inline_Flag;
  std::string_view text = markdown::block_text(doc, block);
  std::string out;
  int64_t at = 0;
  for (const markdown::Span &s : markdown::block_spans(doc, block)) {
    // Copies the plain text between the previous span's end and this span's start.
    out.append(text.substr(size_t(at), size_t(s.start - at)));
    out += '{';
    const char letters[] = "ESCXLI";
    // Flag values 0 to 5 are taken in the order of the letters. For example, Emphasis and Link
    // with link 1 give "{EL1:...}".
    for (int b = 0; b < 6; b++)
      if (s.flags.has(Inline_Flag(b))) out += letters[b];
    // A link field of 0 means no link, so nothing is written.
    if (s.link) out += std::to_string(s.link);
    out += ':';
    out.append(text.substr(size_t(s.start), size_t(s.end - s.start)));
    out += '}';
    at = s.end;
  }
  // Appends the text after the last span, or the whole text when there are none.
  out.append(text.substr(size_t(at)));
  return out;
}

inline const char *kind_name(markdown::Block_Kind k) {
  static const char *names[] = {"document", "heading", "paragraph", "list", "item", "quote",
                                "code",     "table",   "row",       "cell", "rule", "front"};
  // Indexed by the enum value, so the names must follow Block_Kind's order.
  return names[int(k)];
}

// One line per block in index order, indented by depth:
// "<kind>[ attributes] <first>-<last>[ 'inline form']".
inline std::string block_form(const markdown::Document &doc) {
  using markdown::Block_Kind;
  std::string out;
  for (size_t i = 0; i < doc.blocks.size(); i++) {
    const markdown::Block &b = doc.blocks[i];
    int depth = 0;
    // Depth is the number of parents walked before the root's -1: 0 for the root and 1 for its
    // children.
    for (int64_t p = b.parent; p >= 0; p = doc.blocks[size_t(p)].parent) depth++;
    out.append(size_t(depth) * 2, ' ');
    out += kind_name(b.kind);
    if (b.kind == Block_Kind::Heading) out += " h" + std::to_string(b.level);
    if (b.kind == Block_Kind::List) {
      // The bullet character comes before the number, as in "list -0 tight l1".
      out += std::string(" ") + b.bullet + std::to_string(b.number) + (b.tight ? " tight" : " loose");
      out += " l" + std::to_string(b.level);
    }
    if (b.kind == Block_Kind::Item) {
      out += std::string(" ") + b.bullet + std::to_string(b.number);
      if (b.task == markdown::Task_State::Open) out += " [ ]";
      if (b.task == markdown::Task_State::Done) out += " [x]";
    }
    if (b.kind == Block_Kind::Code && !b.info.empty()) out += " info=" + std::string(b.info);
    if (b.kind == Block_Kind::Table_Row && b.header) out += " header";
    if (b.kind == Block_Kind::Table_Cell) {
      // Indexed by the alignment's value; value 0 adds nothing.
      const char *aligns[] = {"", " left", " center", " right"};
      out += aligns[int(b.align)];
    }
    out += " " + std::to_string(b.line_first) + "-" + std::to_string(b.line_last);
    // Text-bearing kinds always show their text, so an empty paragraph prints ''. Other kinds show
    // text only when they have some.
    if (b.text_end > b.text_start || b.kind == Block_Kind::Heading || b.kind == Block_Kind::Paragraph ||
        b.kind == Block_Kind::Table_Cell || b.kind == Block_Kind::Code)
      out += " '" + inline_form(doc, int64_t(i)) + "'";
    out += "\n";
  }
  return out;
}

// The inline form of the only text-bearing block of a one-paragraph source.
inline std::string inline_of(std::string_view source) {
  markdown::Document doc = markdown::parse(source);
  std::string out;
  for (size_t i = 0; i < doc.blocks.size(); i++) {
    auto k = doc.blocks[i].kind;
    if (k == markdown::Block_Kind::Paragraph || k == markdown::Block_Kind::Heading) {
      // '|' separates the forms when several paragraphs or headings occur.
      if (!out.empty()) out += "|";
      out += inline_form(doc, int64_t(i));
    }
  }
  return out;
}

} // namespace markdown_test

namespace markdown_test {

// Where two documents differ, as a short description; empty when they are equal.
inline std::string document_difference(const markdown::Document &a, const markdown::Document &b) {
  // Text and block count are checked first, so the report names the first kind of difference
  // found.
  if (a.text != b.text) return "text";
  if (a.blocks.size() != b.blocks.size()) return "block count";
  for (size_t i = 0; i < a.blocks.size(); i++) {
    const markdown::Block &x = a.blocks[i], &y = b.blocks[i];
    if (x.kind != y.kind || x.parent != y.parent || x.first_child != y.first_child || x.last_child != y.last_child ||
        x.next != y.next || x.level != y.level || x.ordered != y.ordered || x.tight != y.tight ||
        x.number != y.number || x.bullet != y.bullet || x.task != y.task || x.info != y.info || x.align != y.align ||
        x.header != y.header || x.text_start != y.text_start || x.text_end != y.text_end ||
        x.span_start != y.span_start || x.span_end != y.span_end || x.line_first != y.line_first ||
        x.line_last != y.line_last)
      return "block " + std::to_string(i);
  }
  // Spans are compared as whole arrays with ==.
  if (a.spans != b.spans) return "spans";
  if (a.links.size() != b.links.size()) return "link count";
  // Links are compared only by destination and title.
  for (size_t i = 0; i < a.links.size(); i++)
    if (a.links[i].destination != b.links[i].destination || a.links[i].title != b.links[i].title)
      return "link " + std::to_string(i);
  // The empty string means equal, which callers compare against "".
  return {};
}

} // namespace markdown_test
