#include "markdown/blocks.h"

#include "markdown/inlines.h"
#include "markdown/large_pages.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace markdown {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  return trim_end(s);
}

// Empty or only spaces, tabs and carriage returns.
bool is_blank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r') return false;
  return true;
}

size_t leading_spaces(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && s[n] == ' ') n++;
  return n;
}

// How the rest of one line starts, counted once per line: with many items open,
// every level asks about the same run of leading spaces, and counting it again at
// each level made deep nesting quadratic. Positions asked about only move forward.
struct Line_Start {
  std::string_view line;
  size_t spaces_end = 0; // the first byte that is no space, from the last position asked
  size_t blank_end = 0;  // the first byte that is no blank, from the last position asked

  explicit Line_Start(std::string_view l) : line(l) {}

  size_t at(std::string_view rest) const { return size_t(rest.data() - line.data()); }

  // leading_spaces(rest)
  size_t spaces(std::string_view rest) {
    size_t pos = at(rest);
    if (spaces_end < pos) spaces_end = pos;
    while (spaces_end < line.size() && line[spaces_end] == ' ') spaces_end++;
    return spaces_end - pos;
  }

  // is_blank(rest)
  bool blank(std::string_view rest) {
    size_t pos = at(rest);
    if (blank_end < pos) blank_end = pos;
    while (blank_end < line.size() && (line[blank_end] == ' ' || line[blank_end] == '\t' || line[blank_end] == '\r'))
      blank_end++;
    return blank_end == line.size();
  }
};

bool is_leaf(Block_Kind k) { return k == Block_Kind::Paragraph || k == Block_Kind::Code || k == Block_Kind::Table; }

struct Heading_Match {
  int64_t level = 0;
  std::string_view content;
};

bool atx_heading(std::string_view text, Heading_Match &m) {
  size_t k = 0;
  while (k < text.size() && text[k] == '#') k++;
  if (k == 0 || k > 6) return false;
  if (k < text.size() && text[k] != ' ') return false;
  std::string_view content = trim(text.substr(k));
  size_t hashes = 0;
  while (hashes < content.size() && content[content.size() - 1 - hashes] == '#') hashes++;
  if (hashes == content.size()) {
    content = {};
  } else if (hashes > 0 && content[content.size() - 1 - hashes] == ' ') {
    content = trim_end(content.substr(0, content.size() - hashes));
  }
  m.level = int64_t(k);
  m.content = content;
  return true;
}

struct Fence_Match {
  char fence_char = 0;
  int64_t length = 0;
  std::string_view info;
};

bool fence_open(std::string_view text, Fence_Match &m) {
  if (text.size() < 3 || (text[0] != '`' && text[0] != '~')) return false;
  size_t k = 0;
  while (k < text.size() && text[k] == text[0]) k++;
  if (k < 3) return false;
  std::string_view info = trim(text.substr(k));
  if (text[0] == '`' && info.find('`') != std::string_view::npos) return false;
  m.fence_char = text[0];
  m.length = int64_t(k);
  m.info = info;
  return true;
}

// The thematic break test of the current parse, picked at its entry.
thread_local Break_Memory break_memory;
thread_local bool literal_breaks = false;

bool thematic_break(std::string_view text) {
  return literal_breaks ? literal_thematic_break(text) : break_memory.find(text);
}

struct List_Marker {
  bool ordered = false;
  char marker = 0;
  int64_t number = 0;
  size_t width = 0;
  size_t content_offset = 0;
  size_t text_offset = 0;
  Task_State task = Task_State::None;
};

bool read_list_marker(std::string_view text, bool interrupt, List_Marker &m);

// The last text asked about, with its answer: a list item's line is asked up to
// three times (does it start a block, does it continue the list, which item is
// it), at the same place each time. Within one parse a place in the text always
// holds the same bytes; the memory is cleared when a parse starts.
struct List_Marker_Memory {
  const char *data = nullptr;
  size_t size = 0;
  bool interrupt = false;
  bool found = false;
  List_Marker marker;

  void reset() { data = nullptr; }
};
thread_local List_Marker_Memory list_marker_memory;

bool list_marker(std::string_view text, bool interrupt, List_Marker &m) {
  List_Marker_Memory &memory = list_marker_memory;
  if (memory.data != text.data() || memory.size != text.size() || memory.interrupt != interrupt) {
    memory.data = text.data();
    memory.size = text.size();
    memory.interrupt = interrupt;
    memory.found = read_list_marker(text, interrupt, memory.marker);
  }
  m = memory.marker;
  return memory.found;
}

bool read_list_marker(std::string_view text, bool interrupt, List_Marker &m) {
  if (text.empty()) return false;
  char c = text[0];
  m = {};
  if (c == '-' || c == '+' || c == '*') {
    if (c != '+' && thematic_break(text)) return false;
    m.marker = c;
    m.width = 1;
  } else if (c >= '0' && c <= '9') {
    size_t d = 0;
    int64_t number = 0;
    while (d < text.size() && d < 10 && text[d] >= '0' && text[d] <= '9') number = number * 10 + (text[d++] - '0');
    if (d > 9 || d >= text.size() || (text[d] != '.' && text[d] != ')')) return false;
    m.ordered = true;
    m.marker = text[d];
    m.number = number;
    m.width = d + 1;
  } else {
    return false;
  }
  std::string_view after = text.substr(m.width);
  if (!after.empty() && after[0] != ' ') return false;
  bool blank = is_blank(after);
  if (interrupt && (blank || (m.ordered && m.number != 1))) return false;
  size_t s = blank ? after.size() : leading_spaces(after);
  m.content_offset = s >= 1 && s <= 4 && !blank ? m.width + s : m.width + 1;
  m.text_offset = m.content_offset;
  if (m.content_offset < text.size()) {
    std::string_view box = text.substr(m.content_offset);
    if (box.size() >= 3 && box[0] == '[' && box[2] == ']' && (box.size() == 3 || box[3] == ' ')) {
      if (box[1] == ' ') m.task = Task_State::Open;
      else if (box[1] == 'x' || box[1] == 'X') m.task = Task_State::Done;
      if (m.task != Task_State::None) m.text_offset += std::min<size_t>(4, box.size());
    }
  }
  return true;
}

bool starts_block(std::string_view text, bool outside_lists) {
  size_t n = leading_spaces(text);
  if (n >= 4) return false;
  std::string_view rest = text.substr(n);
  if (rest.empty()) return false;
  Heading_Match h;
  Fence_Match f;
  List_Marker l;
  return rest[0] == '>' || atx_heading(rest, h) || fence_open(rest, f) || thematic_break(rest) ||
         list_marker(rest, outside_lists, l);
}

// One entry of the stack of open blocks; deep nesting keeps one per level, so the
// small fields share the last word.
struct Open_Block {
  int64_t block = 0;
  int64_t indent = 0;
  // When it was pushed, in the order of the blank-line bookkeeping (see mark_loose).
  uint64_t opened = 0;
  // List: how many items it has, for the numbers of further items.
  int64_t items = 0;
  int64_t fence_len = 0;
  int64_t fence_indent = 0;
  int64_t columns = 0;
  Block_Kind kind = Block_Kind::Document;
  char bullet = 0;
  bool fenced = false;
  char fence_char = 0;
};
static_assert(sizeof(Open_Block) == 64);
// The document's own record, one per block: its one-byte fields share a word.
static_assert(sizeof(Block) == 120);

// Working memory of one parse, kept per thread between parses so that parsing a
// body allocates only for the document itself.
struct Scratch {
  std::vector<std::string_view> lines;
  std::vector<Open_Block> stack;
  std::vector<size_t> lists;                // stack positions of List entries
  std::vector<size_t> quotes;               // stack positions of Quote entries
  std::vector<std::string_view> leaf_lines; // lines of the open paragraph or code
  std::vector<Table_Align> aligns;          // of the open table
  std::vector<Table_Align> row_aligns;
  std::vector<std::string_view> cells;
  std::deque<std::string> strings; // tab-expanded lines, unescaped cells
  // The string of `strings` that tab-expanded lines are written into, and how
  // much of it they fill: a string per line cost more than the line's parse.
  std::string *expanded = nullptr;
  size_t expanded_used = 0;
  std::string joined;
  std::vector<Block> blocks; // the document's blocks while they are built
  Inline_Pass inlines;

  void clear() {
    lines.clear();
    stack.clear();
    lists.clear();
    quotes.clear();
    leaf_lines.clear();
    aligns.clear();
    cells.clear();
    strings.clear();
    expanded = nullptr;
  }

  // The line with its tabs expanded, in memory that lasts until clear().
  std::string_view expand(std::string_view line) {
    size_t size = 0, column = 0;
    for (char c : line) {
      size_t width = c == '\t' ? 4 - column % 4 : 1;
      size += width;
      if (c == '\t' || ((unsigned char)c & 0xC0) != 0x80) column += width;
    }
    if (!expanded || expanded_used + size > expanded->size()) {
      size_t next = expanded ? std::min<size_t>(2 * expanded->size(), size_t(1) << 20) : 4096;
      expanded = &strings.emplace_back(std::max(next, size), ' ');
      expanded_used = 0;
    }
    char *out = expanded->data() + expanded_used, *at = out;
    column = 0;
    for (char c : line) {
      if (c == '\t') {
        size_t spaces = 4 - column % 4;
        std::memset(at, ' ', spaces);
        at += spaces;
        column += spaces;
        continue;
      }
      *at++ = c;
      if (((unsigned char)c & 0xC0) != 0x80) column++;
    }
    expanded_used += size;
    return {out, size};
  }

  // After a huge body, give the memory back rather than keep it for the thread:
  // whatever holds more than about a megabyte is dropped.
  template <typename T> static void release(T &v) {
    if (v.capacity() * sizeof(typename T::value_type) > (size_t(1) << 20)) T().swap(v);
  }

  void trim() {
    release(lines);
    release(stack);
    release(lists);
    release(quotes);
    release(leaf_lines);
    release(cells);
    release(blocks);
    release(joined);
    release(inlines.nodes);
    release(inlines.brackets);
    release(inlines.ranges);
    release(inlines.ticks.runs);
    release(inlines.ticks.found);
    release(inlines.ticks.starts);
    release(inlines.ticks.slots);
    release(inlines.edges);
    release(inlines.destinations.ends);
    release(inlines.build);
    release(inlines.url);
    inlines.strings.clear();
    strings.clear();
    expanded = nullptr;
  }
};

struct Block_Pass {
  Document &doc;
  Scratch &s;
  int64_t line_no = 0;
  // Stamping every open block's last line would walk the stack on every line; the
  // line of the last stamp is applied instead when a block closes.
  int64_t last_stamp = 0;
  // Blank-line bookkeeping without walking the stack: a list is "blank" when a
  // blank line came after it was pushed and after the last mark_loose.
  uint64_t clock = 0, last_blank = 0, last_clear = 0;
  // Empty cells that rows with fewer cells than columns may still get. A short
  // line under a wide header would otherwise add a block per column: a few
  // kilobytes of one-byte rows under a thousand columns made millions of blocks.
  int64_t filler_cells_left = 0;
  // A large body's blocks are sized before the parse (see parse_blocks) for all
  // but the filler cells; a table that may get many adds room for them once, so
  // that the array is not doubled and copied under a wide table of short rows.
  size_t blocks_bound = 0;
  size_t filler_room = 0;
  size_t line_index = 0;

  Block_Pass(Document &d, Scratch &scratch) : doc(d), s(scratch) {}

  Block &block(int64_t i) { return doc.blocks[size_t(i)]; }
  Open_Block &top() { return s.stack.back(); }

  int64_t add_block(Block_Kind kind, int64_t parent) {
    int64_t index = int64_t(doc.blocks.size());
    make_room(doc.blocks);
    Block &b = doc.blocks.emplace_back();
    b.kind = kind;
    b.parent = parent;
    b.text_start = b.text_end = int64_t(doc.text.size());
    b.span_start = b.span_end = int64_t(doc.spans.size());
    b.line_first = b.line_last = line_no;
    Block &p = block(parent);
    if (p.last_child >= 0) block(p.last_child).next = index;
    else p.first_child = index;
    p.last_child = index;
    return index;
  }

  // The entry is filled where it lies: filled on the stack and copied in, its
  // one-byte fields were read back as wider words before their stores had
  // landed, a stall that was a tenth of the block pass.
  Open_Block &open_block(Block_Kind kind) {
    int64_t b = add_block(kind, top().block);
    if (kind == Block_Kind::List) {
      make_room(s.lists);
      s.lists.push_back(s.stack.size());
    }
    if (kind == Block_Kind::Quote) {
      make_room(s.quotes);
      s.quotes.push_back(s.stack.size());
    }
    make_room(s.stack);
    Open_Block &e = s.stack.emplace_back();
    e.block = b;
    e.kind = kind;
    e.opened = ++clock;
    return e;
  }

  void set_inlines(int64_t b, std::string_view raw) {
    block(b).text_start = int64_t(doc.text.size());
    block(b).span_start = int64_t(doc.spans.size());
    // Empty cells are most of a table of short rows: they have nothing to scan.
    if (raw.empty()) {
      block(b).text_end = block(b).text_start;
      block(b).span_end = block(b).span_start;
      return;
    }
    parse_inlines(doc, raw, s.inlines);
    block(b).text_end = int64_t(doc.text.size());
    block(b).span_end = int64_t(doc.spans.size());
  }

  void set_literal(int64_t b, const std::vector<std::string_view> &lines) {
    block(b).text_start = int64_t(doc.text.size());
    for (size_t i = 0; i < lines.size(); i++) {
      if (i) doc.text.push_back('\n');
      doc.text.append(lines[i]);
    }
    block(b).text_end = int64_t(doc.text.size());
    block(b).span_start = block(b).span_end = int64_t(doc.spans.size());
  }

  std::string_view join_paragraph(const std::vector<std::string_view> &lines) {
    if (lines.size() == 1) {
      std::string_view only = lines[0].substr(leading_spaces(lines[0]));
      while (!only.empty() && only.back() == ' ') only.remove_suffix(1);
      return only;
    }
    // Lines that follow one another in the source with no spaces to drop at their
    // starts are joined already: most paragraphs of a body are read in place.
    bool in_place = true;
    for (size_t i = 1; i < lines.size() && in_place; i++)
      in_place = lines[i].data() == lines[i - 1].data() + lines[i - 1].size() + 1 && leading_spaces(lines[i]) == 0;
    if (in_place) {
      const char *start = lines[0].data() + leading_spaces(lines[0]);
      std::string_view all(start, size_t(lines.back().data() + lines.back().size() - start));
      while (!all.empty() && all.back() == ' ') all.remove_suffix(1);
      return all;
    }
    std::string &out = s.joined;
    out.clear();
    for (size_t i = 0; i < lines.size(); i++) {
      std::string_view line = lines[i].substr(leading_spaces(lines[i]));
      if (i + 1 == lines.size())
        while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
      if (i) out.push_back('\n');
      out.append(line);
    }
    return out;
  }

  void add_leaf_line(std::string_view line) {
    make_room(s.leaf_lines);
    s.leaf_lines.push_back(line);
  }

  void stamp_last_line() { last_stamp = line_no; }

  void close_top() {
    Open_Block e = s.stack.back();
    s.stack.pop_back();
    if (e.kind == Block_Kind::List) s.lists.pop_back();
    if (e.kind == Block_Kind::Quote) s.quotes.pop_back();
    if (e.kind == Block_Kind::Code) {
      if (!e.fenced)
        while (!s.leaf_lines.empty() && is_blank(s.leaf_lines.back())) s.leaf_lines.pop_back();
      set_literal(e.block, s.leaf_lines);
      s.leaf_lines.clear();
    } else if (e.kind == Block_Kind::Paragraph) {
      set_inlines(e.block, join_paragraph(s.leaf_lines));
      s.leaf_lines.clear();
    }
    Block &b = block(e.block);
    b.line_last = std::max(b.line_last, last_stamp);
    if (b.last_child >= 0) b.line_last = std::max(b.line_last, block(b.last_child).line_last);
  }

  void close_leaf() {
    if (s.stack.size() > 1 && is_leaf(top().kind)) close_top();
  }

  void mark_loose() {
    if (!s.lists.empty()) {
      const Open_Block &list = s.stack[s.lists.back()];
      if (last_blank > std::max(list.opened, last_clear)) block(list.block).tight = false;
    }
    last_clear = ++clock;
  }

  void add_filler_cells(int64_t row, bool header, size_t from);
  void front_matter(size_t &first_line);
  void process_line(std::string_view line);
  void list_item(const List_Marker &m, size_t n);
  bool start_table(std::string_view content);
  void add_row(const std::vector<std::string_view> &cells, bool header);
};

void Block_Pass::front_matter(size_t &first_line) {
  const auto &lines = s.lines;
  if (lines.size() < 3 || trim_end(lines[0]) != "---") return;
  std::string_view second = trim(lines[1]);
  size_t colon = second.find(':');
  if (colon == std::string_view::npos || colon == 0) return;
  for (size_t i = 0; i < colon; i++) {
    unsigned char c = (unsigned char)second[i];
    bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!word) return;
  }
  size_t close = 1;
  for (; close < lines.size(); close++) {
    std::string_view t = trim_end(lines[close]);
    if (t == "---" || t == "...") break;
    if (t.empty()) return;
  }
  if (close == lines.size()) return;
  line_no = 1;
  int64_t b = add_block(Block_Kind::Front_Matter, 0);
  block(b).line_last = int64_t(close) + 1;
  std::vector<std::string_view> body(lines.begin() + 1, lines.begin() + int64_t(close));
  set_literal(b, body);
  first_line = close + 1;
}

bool Block_Pass::start_table(std::string_view content) {
  if (!delimiter_row(content, s.row_aligns)) return false;
  split_row(s.leaf_lines[0], s.cells);
  if (s.cells.size() != s.row_aligns.size()) return false;
  Open_Block e = s.stack.back();
  s.stack.pop_back();
  s.leaf_lines.clear();
  block(e.block).kind = Block_Kind::Table;
  block(e.block).line_last = line_no;
  e.kind = Block_Kind::Table;
  e.columns = int64_t(s.row_aligns.size());
  if (blocks_bound > 0) {
    size_t rows_left = s.lines.size() - line_index;
    size_t fillers = std::min(size_t(filler_cells_left), size_t(e.columns) * rows_left);
    if (fillers > filler_room) {
      filler_room = fillers;
      reserve_ahead(doc.blocks, blocks_bound + filler_room);
    }
  }
  s.aligns.swap(s.row_aligns);
  s.stack.push_back(e);
  add_row(s.cells, true);
  return true;
}

// A row's cells are copied from one record filled as each is added and linked to
// the next in advance, as the filler cells are: a wide table is mostly cells, and
// adding them one by one (a record cleared, then linked through its parent) was
// most of its parse.
void Block_Pass::add_row(const std::vector<std::string_view> &cells, bool header) {
  int64_t table = top().block;
  int64_t row = add_block(Block_Kind::Table_Row, table);
  block(row).header = header;
  const size_t written = std::min(cells.size(), s.aligns.size());
  if (written > 0) {
    reserve_ahead(doc.blocks, doc.blocks.size() + written);
    // Only a row with a backslash may hold an escaped pipe.
    const char *row_start = cells.front().data();
    const char *row_end = cells[written - 1].data() + cells[written - 1].size();
    const bool backslashes = std::memchr(row_start, '\\', size_t(row_end - row_start)) != nullptr;
    // A row with no markup at all (no byte the inline scan stops at, the pipes
    // between its cells none of them) has cells that show as they stand: looked
    // for once over the row, not per cell.
    const bool plain = !backslashes && plain_inline_text(std::string_view(row_start, size_t(row_end - row_start)));
    Block cell;
    cell.kind = Block_Kind::Table_Cell;
    cell.header = header;
    cell.parent = row;
    cell.line_first = cell.line_last = line_no;
    const int64_t first = int64_t(doc.blocks.size());
    if (plain) {
      // The cells' text as it stands, one after the other, copied into room made
      // once for the row (a short cell byte by byte: a call to copy two bytes cost
      // more than the copy); no spans.
      cell.span_start = cell.span_end = int64_t(doc.spans.size());
      const size_t base = doc.text.size();
      doc.text.resize(base + size_t(row_end - row_start));
      char *const text = doc.text.data();
      size_t at_text = base;
      for (size_t i = 0; i < written; i++) {
        std::string_view raw = cells[i];
        while (!raw.empty() && is_space(raw.front())) raw.remove_prefix(1);
        while (!raw.empty() && is_space(raw.back())) raw.remove_suffix(1);
        if (raw.size() <= 16) {
          for (size_t k = 0; k < raw.size(); k++) text[at_text + k] = raw[k];
        } else {
          std::memcpy(text + at_text, raw.data(), raw.size());
        }
        const size_t at = doc.blocks.size();
        doc.blocks.push_back(cell);
        Block &b = doc.blocks[at];
        b.align = s.aligns[i];
        b.next = first + int64_t(i) + 1;
        b.text_start = int64_t(at_text);
        at_text += raw.size();
        b.text_end = int64_t(at_text);
      }
      doc.text.resize(at_text);
    }
    for (size_t i = plain ? written : 0; i < written; i++) {
      std::string_view raw = cells[i];
      while (!raw.empty() && is_space(raw.front())) raw.remove_prefix(1);
      while (!raw.empty() && is_space(raw.back())) raw.remove_suffix(1);
      if (backslashes && raw.find("\\|") != std::string_view::npos) {
        std::string &unescaped = s.strings.emplace_back();
        for (size_t k = 0; k < raw.size(); k++) {
          if (raw[k] == '\\' && k + 1 < raw.size() && raw[k + 1] == '|') continue;
          unescaped.push_back(raw[k]);
        }
        raw = unescaped;
      }
      // The record is copied first and then given its own fields: fields written
      // into the copy's source just before would be read back in wider words than
      // they were written in, which waits for the writes to land.
      const size_t at = doc.blocks.size();
      doc.blocks.push_back(cell);
      const int64_t text_start = int64_t(doc.text.size()), span_start = int64_t(doc.spans.size());
      // Empty cells are most of a table of short rows: they have nothing to scan.
      if (!raw.empty()) parse_inlines(doc, raw, s.inlines);
      Block &b = doc.blocks[at];
      b.align = s.aligns[i];
      b.next = first + int64_t(i) + 1;
      b.text_start = text_start;
      b.span_start = span_start;
      b.text_end = int64_t(doc.text.size());
      b.span_end = int64_t(doc.spans.size());
    }
    doc.blocks.back().next = -1;
    Block &r = block(row);
    r.first_child = first;
    r.last_child = int64_t(doc.blocks.size()) - 1;
  }
  if (written < s.aligns.size()) add_filler_cells(row, header, written);
}

// The empty cells a short row is given, all alike but for their alignment and
// sibling links: copied from one record rather than added one by one, since a
// wide table of short rows is made of little else.
void Block_Pass::add_filler_cells(int64_t row, bool header, size_t from) {
  const size_t columns = s.aligns.size();
  reserve_ahead(doc.blocks, doc.blocks.size() + columns - from);
  Block cell;
  cell.kind = Block_Kind::Table_Cell;
  cell.header = header;
  cell.parent = row;
  cell.text_start = cell.text_end = int64_t(doc.text.size());
  cell.span_start = cell.span_end = int64_t(doc.spans.size());
  cell.line_first = cell.line_last = line_no;
  const int64_t first = int64_t(doc.blocks.size());
  for (size_t i = from; i < columns; i++) {
    cell.align = s.aligns[i];
    cell.next = first + int64_t(i - from) + 1;
    doc.blocks.push_back(cell);
  }
  doc.blocks.back().next = -1;
  Block &r = block(row);
  if (r.last_child >= 0) block(r.last_child).next = first;
  else r.first_child = first;
  r.last_child = int64_t(doc.blocks.size()) - 1;
}

void Block_Pass::list_item(const List_Marker &m, size_t n) {
  close_leaf();
  Open_Block *list = &top();
  if (list->kind == Block_Kind::List && block(list->block).ordered == m.ordered && list->bullet == m.marker) {
    mark_loose();
  } else {
    if (list->kind == Block_Kind::List) close_top();
    mark_loose();
    int64_t level = int64_t(s.lists.size()) + 1;
    list = &open_block(Block_Kind::List);
    list->bullet = m.marker;
    Block &b = block(list->block);
    b.ordered = m.ordered;
    b.number = m.number;
    b.bullet = m.marker;
    b.level = level;
  }
  int64_t position = list->items++;
  int64_t list_block = list->block;
  Open_Block &item = open_block(Block_Kind::Item);
  item.indent = int64_t(n + m.content_offset);
  Block &b = block(item.block);
  const Block &l = block(list_block);
  b.ordered = m.ordered;
  b.bullet = m.marker;
  b.level = l.level;
  b.task = m.task;
  b.number = m.ordered ? l.number + position : 0;
}

void Block_Pass::process_line(std::string_view line) {
  auto &stack = s.stack;
  Line_Start start(line);
  // 1. Which open containers the line continues.
  size_t pos = 0, matched = 1;
  size_t containers = stack.size() - (is_leaf(top().kind) ? 1 : 0);
  if (s.inlines.searches == Searches::Remembering && start.blank(line)) {
    // A blank line passes every list and every item but an empty one on top, and
    // stops at the first quote: found without walking a deep stack on each line.
    matched = containers;
    if (!s.quotes.empty()) matched = s.quotes.front();
    const Open_Block &last = stack[containers - 1];
    if (containers > 1 && last.kind == Block_Kind::Item && containers == stack.size() &&
        block(last.block).first_child < 0)
      matched = std::min(matched, containers - 1);
  }
  for (size_t i = matched; i < containers && matched == i; i++) {
    const Open_Block &e = stack[i];
    std::string_view rest = line.substr(pos);
    if (e.kind == Block_Kind::List) {
    } else if (e.kind == Block_Kind::Item) {
      if (start.blank(rest)) {
        if (i + 1 >= stack.size() && block(e.block).first_child < 0) break;
      } else {
        if (start.spaces(rest) < size_t(e.indent)) break;
        pos += size_t(e.indent);
      }
    } else if (e.kind == Block_Kind::Quote) {
      size_t k = 0;
      while (k < 3 && k < rest.size() && rest[k] == ' ') k++;
      if (k >= rest.size() || rest[k] != '>') break;
      pos += k + 1;
      if (pos < line.size() && line[pos] == ' ') pos++;
    }
    matched++;
  }
  const bool all_matched = matched == containers;
  std::string_view rest = line.substr(pos);

  // 2. An open code block takes the line first.
  if (top().kind == Block_Kind::Code) {
    Open_Block &code = top();
    if (all_matched && code.fenced) {
      size_t ls = start.spaces(rest);
      if (ls <= 3) {
        size_t k = ls;
        while (k < rest.size() && rest[k] == code.fence_char) k++;
        if (int64_t(k - ls) >= code.fence_len && is_blank(rest.substr(k))) {
          stamp_last_line();
          close_top();
          return;
        }
      }
      rest.remove_prefix(std::min<size_t>(ls, size_t(code.fence_indent)));
      add_leaf_line(rest);
      stamp_last_line();
      return;
    }
    if (all_matched) {
      if (start.spaces(rest) >= 4) {
        add_leaf_line(rest.substr(4));
        stamp_last_line();
        return;
      }
      if (start.blank(rest)) {
        add_leaf_line({});
        return;
      }
    } else if (code.fenced) {
      close_top();
    }
  }

  // 3. Lazy continuation of a paragraph.
  if (top().kind == Block_Kind::Paragraph && !all_matched && !start.blank(rest) && !starts_block(rest, s.lists.empty())) {
    add_leaf_line(rest);
    stamp_last_line();
    return;
  }

  // 4. Close what the line did not continue.
  if (!all_matched)
    while (stack.size() > matched) close_top();

  // 5. Block starts.
  for (;;) {
    if (start.blank(rest)) {
      if (stack.size() > 1 && is_leaf(top().kind)) close_top();
      last_blank = ++clock;
      return;
    }
    size_t n = start.spaces(rest);
    std::string_view content = rest.substr(n);
    Block_Kind top_kind = top().kind;
    if (n >= 4) {
      if (top_kind == Block_Kind::List) {
        close_top();
        continue;
      }
      if (top_kind != Block_Kind::Paragraph && top_kind != Block_Kind::Table) {
        close_leaf();
        mark_loose();
        open_block(Block_Kind::Code);
        add_leaf_line(rest.substr(4));
        stamp_last_line();
        return;
      }
    } else if (top_kind == Block_Kind::List) {
      List_Marker m;
      if (!list_marker(content, false, m)) {
        close_top();
        continue;
      }
    }

    // 6. Dispatch on the content.
    if (content[0] == '>') {
      close_leaf();
      mark_loose();
      open_block(Block_Kind::Quote);
      rest = content.substr(1);
      if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
      continue;
    }
    Heading_Match h;
    if (atx_heading(content, h)) {
      close_leaf();
      mark_loose();
      int64_t b = add_block(Block_Kind::Heading, top().block);
      block(b).level = h.level;
      set_inlines(b, h.content);
      return;
    }
    Fence_Match f;
    if (fence_open(content, f)) {
      close_leaf();
      mark_loose();
      Open_Block &code = open_block(Block_Kind::Code);
      code.fenced = true;
      code.fence_char = f.fence_char;
      code.fence_len = f.length;
      code.fence_indent = int64_t(n);
      // The fence line may be a tab-expanded scratch copy: the document keeps its own.
      if (!f.info.empty()) block(code.block).info = own(doc, f.info);
      return;
    }
    top_kind = top().kind;
    if (all_matched && top_kind == Block_Kind::Paragraph) {
      std::string_view underline = trim_end(content);
      if (!underline.empty() && (underline[0] == '=' || underline[0] == '-') &&
          underline.find_first_not_of(underline[0]) == std::string_view::npos) {
        Open_Block e = stack.back();
        stack.pop_back();
        Block &b = block(e.block);
        b.kind = Block_Kind::Heading;
        b.level = underline[0] == '=' ? 1 : 2;
        b.line_last = line_no;
        set_inlines(e.block, join_paragraph(s.leaf_lines));
        s.leaf_lines.clear();
        return;
      }
    }
    if (thematic_break(content)) {
      close_leaf();
      mark_loose();
      add_block(Block_Kind::Rule, top().block);
      return;
    }
    List_Marker m;
    if (list_marker(content, top_kind == Block_Kind::Paragraph, m)) {
      list_item(m, n);
      rest = content.substr(std::min(m.text_offset, content.size()));
      if (start.blank(rest)) return;
      continue;
    }
    if (all_matched && top_kind == Block_Kind::Paragraph && s.leaf_lines.size() == 1 && start_table(content)) return;
    if (top_kind == Block_Kind::Table) {
      split_row(content, s.cells);
      int64_t missing = int64_t(s.aligns.size()) - int64_t(std::min(s.cells.size(), s.aligns.size()));
      if (missing <= filler_cells_left) {
        filler_cells_left -= missing;
        add_row(s.cells, false);
        stamp_last_line();
        return;
      }
      // Out of cells for rows to leave out: the table ends and the line is text.
      close_top();
      top_kind = top().kind;
    }
    if (top_kind == Block_Kind::Paragraph) {
      add_leaf_line(content);
      stamp_last_line();
      return;
    }
    close_leaf();
    mark_loose();
    open_block(Block_Kind::Paragraph);
    add_leaf_line(content);
    return;
  }
}

} // namespace

std::string expand_tabs(std::string_view line) {
  std::string out;
  out.reserve(line.size() + 8);
  size_t column = 0;
  for (char c : line) {
    if (c == '\t') {
      size_t spaces = 4 - column % 4;
      out.append(spaces, ' ');
      column += spaces;
      continue;
    }
    out.push_back(c);
    if (((unsigned char)c & 0xC0) != 0x80) column++;
  }
  return out;
}

namespace {

// The bytes that matter to splitting a row: '|', '\\' and '`'. Asked for the first
// at or after a position that only moves forward; sixteen bytes are compared at
// once where the processor can, and the bits of a chunk are kept for the next
// question, since in a wide table of short cells one chunk holds several pipes.
struct Row_Stops {
  const unsigned char *bytes;
  size_t n;
  size_t base = SIZE_MAX;
  unsigned mask = 0;

  explicit Row_Stops(std::string_view t) : bytes(reinterpret_cast<const unsigned char *>(t.data())), n(t.size()) {}

  size_t next(size_t i) {
#if defined(__SSE2__)
    while (i < n && (i & ~size_t(15)) + 16 <= n) {
      size_t chunk = i & ~size_t(15);
      if (chunk != base) {
        base = chunk;
        __m128i bytes16 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + chunk));
        __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(bytes16, _mm_set1_epi8('|')),
                                   _mm_or_si128(_mm_cmpeq_epi8(bytes16, _mm_set1_epi8('\\')),
                                                _mm_cmpeq_epi8(bytes16, _mm_set1_epi8('`'))));
        mask = unsigned(_mm_movemask_epi8(hit));
      }
      unsigned m = mask & (~0u << (i - chunk));
      if (m) return chunk + size_t(__builtin_ctz(m));
      i = chunk + 16;
    }
#endif
    while (i < n && bytes[i] != '|' && bytes[i] != '\\' && bytes[i] != '`') i++;
    return std::min(i, n);
  }
};

} // namespace

void split_row(std::string_view line, std::vector<std::string_view> &cells) {
  cells.clear();
  std::string_view t = trim(line);
  if (!t.empty() && t[0] == '|') t.remove_prefix(1);
  if (!t.empty() && t.back() == '|' && !(t.size() >= 2 && t[t.size() - 2] == '\\')) t.remove_suffix(1);
  size_t start = 0, open = 0;
#if defined(__SSE2__)
  // A row without backslashes and backticks splits at every pipe: found from the
  // bits of sixteen bytes at a time, a cell in a few instructions.
  if (!std::memchr(t.data(), '\\', t.size()) && !std::memchr(t.data(), '`', t.size())) {
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(t.data());
    size_t i = 0;
    for (; i + 16 <= t.size(); i += 16) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
      for (unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('|')))); mask;
           mask &= mask - 1) {
        size_t at = i + size_t(__builtin_ctz(mask));
        cells.push_back(t.substr(start, at - start));
        start = at + 1;
      }
    }
    for (; i < t.size(); i++) {
      if (bytes[i] != '|') continue;
      cells.push_back(t.substr(start, i - start));
      start = i + 1;
    }
    cells.push_back(t.substr(start));
    return;
  }
#endif
  Row_Stops stops(t);
  for (size_t i = 0; i < t.size();) {
    i = stops.next(i);
    if (i >= t.size()) break;
    char c = t[i];
    if (c == '\\' && i + 1 < t.size()) {
      i += 2;
      continue;
    }
    if (c == '`') {
      size_t k = 1;
      while (i + k < t.size() && t[i + k] == '`') k++;
      if (open == 0) open = k;
      else if (open == k) open = 0;
      i += k;
      continue;
    }
    if (c == '|' && open == 0) {
      cells.push_back(t.substr(start, i - start));
      start = i + 1;
    }
    i++;
  }
  cells.push_back(t.substr(start));
}

bool delimiter_row(std::string_view line, std::vector<Table_Align> &aligns) {
  // Every line after a paragraph's first is tested: reject most without splitting.
  for (char c : line) {
    if (c != '|' && c != ':' && c != '-' && !is_space(c)) {
      aligns.clear();
      return false;
    }
  }
  thread_local std::vector<std::string_view> cells;
  split_row(line, cells);
  aligns.clear();
  if (cells.size() == 1 && line.find('|') == std::string_view::npos) return false;
  for (std::string_view cell : cells) {
    cell = trim(cell);
    if (cell.empty()) return false;
    bool left = cell.front() == ':';
    if (left) cell.remove_prefix(1);
    bool right = !cell.empty() && cell.back() == ':';
    if (right) cell.remove_suffix(1);
    if (cell.empty() || cell.find_first_not_of('-') != std::string_view::npos) return false;
    aligns.push_back(left && right ? Table_Align::Center
                     : left       ? Table_Align::Left
                     : right      ? Table_Align::Right
                                  : Table_Align::None);
  }
  return true;
}

namespace {

// From this size on a body's arrays are sized before the parse rather than doubled
// along the way: each doubling of a large array is fresh memory copied into.
constexpr size_t large_source_bytes = size_t(256) << 10;

// The bytes that may open a container or a cell. Every block but a line's leaf and
// the filler cells of short table rows needs one, and a list marker opens two (the
// list and its item): twice this count plus twice the lines bounds the blocks and
// the nesting of nearly any body. Counted with the line feeds in one pass, sixteen
// bytes at a time where the processor compares sixteen at once: on a large body
// without blocks a byte at a time was most of the parse.
struct Source_Counts {
  size_t line_feeds = 0;
  size_t markers = 0;
};

Source_Counts count_source(std::string_view src) {
  static constexpr auto table = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned char c : std::string_view("-+*>|.)")) t[c] = 1;
    return t;
  }();
  Source_Counts counts;
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(src.data());
  size_t i = 0;
#if defined(__SSE2__)
  // Each lane counts its hits (a hit compares as -1) for up to 255 chunks, then
  // the lanes are summed.
  static constexpr char markers[] = "-+*>|.)";
  auto lane_sum = [](__m128i counts) {
    __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    return size_t(_mm_cvtsi128_si32(sums)) + size_t(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  };
  while (i + 16 <= src.size()) {
    __m128i marker_lanes = _mm_setzero_si128(), feed_lanes = _mm_setzero_si128();
    for (int chunks = 0; chunks < 255 && i + 16 <= src.size(); chunks++, i += 16) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
      __m128i hit = _mm_cmpeq_epi8(chunk, _mm_set1_epi8(markers[0]));
      for (size_t k = 1; k < sizeof markers - 1; k++)
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(markers[k])));
      marker_lanes = _mm_sub_epi8(marker_lanes, hit);
      feed_lanes = _mm_sub_epi8(feed_lanes, _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n')));
    }
    counts.markers += lane_sum(marker_lanes);
    counts.line_feeds += lane_sum(feed_lanes);
  }
#endif
  for (; i < src.size(); i++) {
    counts.markers += table[bytes[i]];
    counts.line_feeds += bytes[i] == '\n';
  }
  return counts;
}

} // namespace

void parse_blocks(Document &doc, Searches searches) {
  thread_local Scratch scratch;
  Scratch &s = scratch;
  s.clear();
  s.inlines.searches = searches;
  // Line ends of an earlier source may reappear at the same addresses.
  break_memory.reset();
  list_marker_memory.reset();
  literal_breaks = searches == Searches::Literal;
  std::string_view src = doc.source;
  // The thread's line array keeps its room from earlier bodies; only a long
  // one is counted first, which costs a pass over every byte.
  Source_Counts counts;
  if (src.size() >= large_source_bytes) {
    counts = count_source(src);
    reserve_large(s.lines, counts.line_feeds + 1);
  }
  // The line feeds are found sixteen bytes at a time where the processor compares
  // sixteen at once, every one of a chunk from its bits: a call to search for each
  // was a tenth of the parse of a task body of short lines.
  auto add_line = [&](size_t from, size_t to) {
    std::string_view line = src.substr(from, to - from);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    s.lines.push_back(line);
  };
  size_t line_start = 0, chunk = 0;
#if defined(__SSE2__)
  for (; chunk + 16 <= src.size(); chunk += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src.data() + chunk));
    for (unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')))); mask;
         mask &= mask - 1) {
      size_t e = chunk + size_t(__builtin_ctz(mask));
      add_line(line_start, e);
      line_start = e + 1;
    }
  }
#endif
  for (; chunk < src.size(); chunk++) {
    if (src[chunk] != '\n') continue;
    add_line(line_start, chunk);
    line_start = chunk + 1;
  }
  if (line_start < src.size()) add_line(line_start, src.size());

  // The blocks grow in the thread's memory, warm from earlier bodies, and a small
  // document then gets an array of its own of just the right size: growing the
  // document's array would allocate and copy it several times per body.
  Block document_block = doc.blocks[0];
  doc.blocks.swap(s.blocks);
  doc.blocks.clear();
  doc.blocks.push_back(document_block);
  Block_Pass pass(doc, s);
  if (src.size() >= large_source_bytes) {
    size_t markers = counts.markers;
    pass.blocks_bound = 2 * markers + 2 * s.lines.size() + 16;
    reserve_large(doc.blocks, pass.blocks_bound);
    reserve_large(s.stack, 2 * markers + 16);
    // A paragraph or code block may hold every line; room that stays unused is
    // never touched, and doubling the array of a long block copied it each time.
    reserve_large(s.leaf_lines, s.lines.size());
    reserve_large(s.lists, markers + 16);
    reserve_large(s.quotes, markers + 16);
  }

  pass.filler_cells_left = int64_t(src.size()) + 65536;
  Open_Block root;
  s.stack.push_back(root);
  size_t first = 0;
  pass.front_matter(first);
  const bool tabs = std::memchr(src.data(), '\t', src.size()) != nullptr;
  for (size_t i = first; i < s.lines.size(); i++) {
    pass.line_no = int64_t(i) + 1;
    pass.line_index = i;
    std::string_view line = s.lines[i];
    if (tabs && std::memchr(line.data(), '\t', line.size())) line = s.expand(line);
    pass.process_line(line);
  }
  while (s.stack.size() > 1) pass.close_top();
  doc.blocks[0].line_last = int64_t(s.lines.size());
  // A large array stays with the document: copying it would cost more than it saves.
  if (doc.blocks.size() * sizeof(Block) <= (size_t(1) << 20)) {
    std::vector<Block> exact(doc.blocks.begin(), doc.blocks.end());
    doc.blocks.swap(s.blocks);
    doc.blocks = std::move(exact);
  }
  s.trim();
}

} // namespace markdown
