/*
 * Keeps a caret and selection over a caller-owned UTF-8 string and carries out editing commands on
 * it: caret motions by code point, grapheme cluster, word or line; inserts and removals; clipboard
 * cut, copy and paste; and undo and redo as whole-text snapshots. Every public entry first settles
 * the positions the owner may have written, so each lies on a code-point start inside the text.
 * Edits go through insert and remove_range, which record an undo checkpoint before changing the
 * string. Compound edits bracket their steps with edit_begin and edit_end, raising _edit_depth so
 * that only the outermost step may start an undo group. Vertical motions use the targets the owner
 * stored in State.
 */
#include "text_edit/text_edit.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>

#include "renderer/command.h"

namespace text_edit {

namespace {

// ---- Text and positions ----

std::string_view text_of(const State* s) { return s->builder ? std::string_view(*s->builder) : std::string_view(); }
int64_t length_of(const State* s) { return int64_t(text_of(s).size()); }

// A code point and the bytes it spans; the defaults are the one-byte U+FFFD that an invalid byte
// decodes to.
struct Decoded {
  uint32_t code_point = 0xFFFD;
  int64_t length = 1;
};

// One code point at `at` (< size); a byte that does not begin a valid
// sequence is a one-byte U+FFFD.
Decoded decode_at(std::string_view text, int64_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data()) + at;
  // U8_NEXT is given at most four bytes, and fewer near the end, so a sequence cut short by the
  // end of the text decodes as invalid instead of being read past it.
  const int32_t avail = int32_t(std::min<int64_t>(4, int64_t(text.size()) - at));
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(p, i, avail, c);
  // ICU gives a negative value for an ill-formed sequence however far it moved i; only one byte is
  // consumed, so each following byte is looked at again on its own.
  if (c < 0) return {0xFFFD, 1};
  return {uint32_t(c), i};
}

bool continuation(char b) { return (uint8_t(b) & 0xC0) == 0x80; }

// The start of the code point that holds byte `at` (in [0, size]).
int64_t code_point_start(std::string_view text, int64_t at) {
  const int64_t n = int64_t(text.size());
  // A position at either end, or on an ASCII or lead byte, is already a start.
  if (at <= 0 || at >= n || !continuation(text[size_t(at)])) return at;
  // A sequence is at most four bytes long, so a lead byte can lie at most three bytes back.
  for (int64_t lead = at - 1; lead >= 0 && lead >= at - 3; --lead) {
    if (continuation(text[size_t(lead)])) continue;
    // The lead counts only if its own sequence reaches past `at`. For E2 82 AC at offset 10, at =
    // 12 finds the lead at 10 with length 3, and 13 > 12 gives 10; a stray continuation byte after
    // a complete two-byte character stays a start of its own.
    return lead + decode_at(text, lead).length > at ? lead : at;
  }
  // With no lead within reach, the byte is a stray continuation and starts its own one-byte
  // U+FFFD.
  return at;
}

// The code point before `at` starts where the byte just before `at` belongs.
int64_t code_point_prev(std::string_view text, int64_t at) { return at <= 0 ? 0 : code_point_start(text, at - 1); }
int64_t code_point_next(std::string_view text, int64_t at) {
  return at >= int64_t(text.size()) ? int64_t(text.size()) : at + decode_at(text, at).length;
}

// A position of the caller's: clamped into the text, then moved back to the
// start of its code point.
int64_t settle_position(const State* s, int64_t at) {
  std::string_view text = text_of(s);
  return code_point_start(text, std::clamp<int64_t>(at, 0, int64_t(text.size())));
}

// The hash that copy_selection stores for a line copied whole and that paste compares with the
// clipboard's text.
uint64_t fnv1a(std::string_view bytes) {
  renderer::Fnv_Hash f;
  f.text(bytes);
  return f.h;
}

// ---- Extended grapheme clusters ----

// One character break iterator, reused for every cluster question: pointed at
// the current text before each use (UI thread only).
struct Cluster_Breaks {
  UText text = UTEXT_INITIALIZER;
  UBreakIterator* iterator = nullptr;
  Cluster_Breaks() = default;
  // Not copyable: the UText and the iterator are handles, closed once in the destructor.
  Cluster_Breaks(const Cluster_Breaks&) = delete;
  Cluster_Breaks& operator=(const Cluster_Breaks&) = delete;
  ~Cluster_Breaks() {
    if (iterator) ubrk_close(iterator);
    utext_close(&text);
  }
  // The iterator over `bytes` (byte offsets are its indexes); nil on failure.
  UBreakIterator* over(std::string_view bytes) {
    // The iterator's offsets are 32-bit; longer texts step by code points.
    if (bytes.size() > size_t(INT32_MAX)) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    // An already opened UText is reset onto the new bytes, so no new UText is made for each
    // question.
    utext_openUTF8(&text, bytes.data(), int64_t(bytes.size()), &status);
    if (U_FAILURE(status)) return nullptr;
    // The character iterator is opened once, for the root locale, and kept; later calls only give
    // it new text.
    if (!iterator) iterator = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_FAILURE(status) || !iterator) return nullptr;
    // The text is set on every call because the string may have changed since the last question,
    // even at the same address.
    ubrk_setUText(iterator, &text, &status);
    return U_SUCCESS(status) ? iterator : nullptr;
  }
};

// One per thread, so a call on any thread repoints only that thread's iterator.
thread_local Cluster_Breaks cluster_breaks;

int64_t cluster_prev(std::string_view text, int64_t at) {
  if (at <= 0) return 0;
  UBreakIterator* it = cluster_breaks.over(text);
  const int32_t b = it ? ubrk_preceding(it, int32_t(at)) : UBRK_DONE;
  // Without an iterator (a text beyond INT32_MAX bytes, or an ICU failure) the step falls back to
  // one code point.
  if (b == UBRK_DONE || b >= at) return code_point_prev(text, at);
  // The break is moved onto a code-point start as this file counts them, so the result agrees with
  // the other position helpers.
  return code_point_start(text, b);
}

int64_t cluster_next(std::string_view text, int64_t at) {
  const int64_t n = int64_t(text.size());
  if (at >= n) return n;
  UBreakIterator* it = cluster_breaks.over(text);
  const int32_t b = it ? ubrk_following(it, int32_t(at)) : UBRK_DONE;
  if (b == UBRK_DONE || b <= at) return code_point_next(text, at);
  // The break is clamped to the text, moved onto a code-point start and kept at least one byte
  // past `at`, so the caret always advances.
  return std::max(code_point_start(text, std::min<int64_t>(b, n)), at + 1);
}

int64_t cluster_start(std::string_view text, int64_t at) {
  // The text's ends and ICU boundaries are cluster starts already; otherwise the cluster begins at
  // the break before `at`.
  if (at <= 0 || at >= int64_t(text.size())) return at;
  UBreakIterator* it = cluster_breaks.over(text);
  if (!it || ubrk_isBoundary(it, int32_t(at))) return at;
  const int32_t b = ubrk_preceding(it, int32_t(at));
  return b == UBRK_DONE ? at : code_point_start(text, b);
}

// Every position the owner may have set, made safe before a command runs.
void settle(State* s) {
  // Each position the owner may have set, the line bounds and vertical targets included, is
  // clamped into the text and moved onto a code-point start.
  for (int64_t* p : {&s->line_start, &s->line_end, &s->up_index, &s->down_index, &s->page_up_index,
                     &s->page_down_index, &s->selection[0], &s->selection[1]})
    *p = settle_position(s, *p);
  // With grapheme motion on, both selection ends also move back to their cluster's start, so Left
  // and Right step between cluster boundaries.
  if (s->translate_by_grapheme)
    for (int64_t& end : s->selection) end = cluster_start(text_of(s), end);
}

// After an edit of invalid bytes the caret can sit inside a sequence those
// bytes completed; it moves back to that sequence's start.
void settle_selection(State* s) {
  for (int64_t& end : s->selection) end = settle_position(s, end);
}

// ---- Word graphemes ----

Word_Class class_of(const State* s, uint32_t cp) {
  // Without the owner's classifier, only tab, newline and space are Space; every other code point,
  // punctuation included, is Word.
  if (s->word_class) return s->word_class(cp);
  return cp == '\t' || cp == '\n' || cp == ' ' ? Word_Class::Space : Word_Class::Word;
}

// The C0 controls, DEL and the C1 controls. A control never takes extenders, so a newline followed
// by a mark makes two graphemes.
bool control(uint32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

// The zero-width joiner U+200D, the five skin-tone modifiers U+1F3FB to U+1F3FF, every
// Grapheme_Extend character and every spacing combining mark attach to the grapheme before them;
// ASCII never does.
bool grapheme_extend(uint32_t c) {
  if (c < 0x80) return false;
  return c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF) || u_hasBinaryProperty(UChar32(c), UCHAR_GRAPHEME_EXTEND) ||
         u_charType(UChar32(c)) == U_COMBINING_SPACING_MARK;
}

// A simpler rule than ICU's clusters, used for word motions: a base and the extenders that follow
// it. The class returned is the base's.
Grapheme grapheme_next(const State* s, int64_t index) {
  std::string_view text = text_of(s);
  const int64_t n = int64_t(text.size());
  int64_t at = settle_position(s, index);
  // At the end of the text the class is Space, so word skipping stops there.
  if (at >= n) return {n, Word_Class::Space};
  const Decoded base = decode_at(text, at);
  at += base.length;
  // A control base stands alone, whatever follows it.
  if (!control(base.code_point)) {
    while (at < n) {
      const Decoded d = decode_at(text, at);
      if (!grapheme_extend(d.code_point)) break;
      at += d.length;
    }
  }
  return {at, class_of(s, base.code_point)};
}

Grapheme grapheme_prev(const State* s, int64_t index) {
  std::string_view text = text_of(s);
  int64_t at = settle_position(s, index);
  if (at <= 0) return {0, Word_Class::Space};
  // One code point back, then over extenders toward their base. For 'e' U+0301 before `at`, the
  // step lands on U+0301; it extends, and the code point before it is 'e', no control, so the
  // result is the start of 'e' with the class Word.
  at = code_point_prev(text, at);
  uint32_t cp = decode_at(text, at).code_point;
  // Back over extenders to their base; extenders after a control or at the
  // start of the text are a grapheme of their own.
  while (at > 0 && grapheme_extend(cp)) {
    const int64_t before = code_point_prev(text, at);
    const uint32_t prev = decode_at(text, before).code_point;
    if (control(prev)) break;
    at = before;
    cp = prev;
  }
  return {at, class_of(s, cp)};
}

namespace {

// ---- Motions ----

int64_t skip_back(const State* s, int64_t at, Word_Class cls) {
  // Moves back over whole graphemes while each is of class `cls`, stopping at the first of another
  // class or at the start of the text.
  while (at > 0) {
    Grapheme g = grapheme_prev(s, at);
    if (g.word_class != cls) break;
    at = g.index;
  }
  return at;
}

int64_t skip_forward(const State* s, int64_t at, Word_Class cls) {
  const int64_t n = length_of(s);
  // Moves forward over whole graphemes while each is of class `cls`, stopping at the first of
  // another class or at the end.
  while (at < n) {
    Grapheme g = grapheme_next(s, at);
    if (g.word_class != cls) break;
    at = g.index;
  }
  return at;
}

int64_t text_line_start(std::string_view text, int64_t c) {
  while (c > 0 && text[size_t(c - 1)] != '\n') c--;
  return c;
}

int64_t text_line_end(std::string_view text, int64_t c) {
  const int64_t n = int64_t(text.size());
  if (c >= n) return c;
  size_t lf = text.find('\n', size_t(c));
  if (lf == std::string_view::npos) return n;
  int64_t end = int64_t(lf);
  // A '\r' before the '\n' is left out, so the line ends before a CRLF pair: "ab\r\n" from 0 gives
  // 2. The end > c test keeps the result from falling before `c`.
  if (end > c && text[size_t(end - 1)] == '\r') end--;
  return end;
}

// The end of a line extended over the "\n" or "\r\n" that follows it.
int64_t past_line_break(std::string_view text, int64_t end) {
  std::string_view rest = text.substr(size_t(end));
  if (rest.starts_with("\r\n")) return end + 2;
  if (rest.starts_with("\n")) return end + 1;
  return end;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

struct Line {
  int64_t start = 0, end = 0;
};
// The owner's visual line bounds; an end before the start is taken as an empty line at the start.
Line visual_line(const State* s) { return {s->line_start, std::max(s->line_start, s->line_end)}; }

int64_t smart_line_start(const State* s, int64_t c) {
  std::string_view text = text_of(s);
  const Line line = visual_line(s);
  int64_t first = line.start;
  while (first < line.end && blank(text[size_t(first)])) first++;
  // Home toggles between the line's first non-blank and its start. For "  ab" the caret at 4 goes
  // to 2, and from 2 it goes to 0; a line of blanks only always goes to its start.
  if (first == line.end || c == first) return line.start;
  return first;
}

int64_t smart_line_end(const State* s, int64_t c) {
  std::string_view text = text_of(s);
  const Line line = visual_line(s);
  int64_t last = line.end;
  while (last > line.start && blank(text[size_t(last - 1)])) last--;
  // End toggles likewise, between just past the last non-blank and the line's end.
  if (last == line.start || c == last) return line.end;
  return last;
}

int64_t motion_target(const State* s, Edit_Motion motion) {
  std::string_view text = text_of(s);
  const int64_t n = int64_t(text.size());
  // Motions start from the active end, selection[0]. Owner-set targets come back unsettled, so
  // callers pass the result through settle_position.
  const int64_t c = s->selection[0];
  switch (motion) {
    case Edit_Motion::Start: return 0;
    case Edit_Motion::End: return n;
    case Edit_Motion::Left:
      return s->translate_by_grapheme ? cluster_prev(text, c) : code_point_prev(text, c);
    case Edit_Motion::Right:
      return s->translate_by_grapheme ? cluster_next(text, c) : code_point_next(text, c);
    case Edit_Motion::Up: return s->up_index;
    case Edit_Motion::Down: return s->down_index;
    case Edit_Motion::Page_Up: return s->page_up_index;
    case Edit_Motion::Page_Down: return s->page_down_index;
    case Edit_Motion::Word_Left: {
      // Blanks first, then the run of the class of the grapheme before them. From the end of "foo
      // bar" the result is 4; from 4 in "foo " it passes the space and then "foo", giving 0.
      int64_t at = skip_back(s, c, Word_Class::Space);
      return at > 0 ? skip_back(s, at, grapheme_prev(s, at).word_class) : at;
    }
    case Edit_Motion::Word_Right: {
      int64_t at = skip_forward(s, c, Word_Class::Space);
      return at < n ? skip_forward(s, at, grapheme_next(s, at).word_class) : at;
    }
    case Edit_Motion::Word_Start: {
      // The caret stays where it is when a Space, or the start of the text, is before it;
      // otherwise it goes back over that grapheme's class.
      Word_Class before = grapheme_prev(s, c).word_class;
      return before == Word_Class::Space ? c : skip_back(s, c, before);
    }
    case Edit_Motion::Word_End: {
      Word_Class after = grapheme_next(s, c).word_class;
      return after == Word_Class::Space ? c : skip_forward(s, c, after);
    }
    case Edit_Motion::Line_Start: return s->line_start;
    case Edit_Motion::Line_End: return s->line_end;
    case Edit_Motion::Text_Line_Start: return text_line_start(text, c);
    case Edit_Motion::Text_Line_End: return text_line_end(text, c);
    case Edit_Motion::Smart_Line_Start: return smart_line_start(s, c);
    case Edit_Motion::Smart_Line_End: return smart_line_end(s, c);
  }
  return c;
}

// ---- Edits ----

bool has_selection(const State* s) { return s->selection[0] != s->selection[1]; }
int64_t low_end(const State* s) { return std::min(s->selection[0], s->selection[1]); }
int64_t high_end(const State* s) { return std::max(s->selection[0], s->selection[1]); }

// 0 for an empty text; the code point only classes the edit for undo's word rule.
uint32_t first_code_point(std::string_view text) { return text.empty() ? 0 : decode_at(text, 0).code_point; }

void edit_begin(State* s, Edit_Kind kind, int64_t position, uint32_t code_point) {
  // The checkpoint comes before the depth rises, while the depth still tells whether this is the
  // outermost step; the nested insert and remove_range calls then see a depth above zero and start
  // no group.
  undo_checkpoint(s, kind, position, code_point);
  s->_edit_depth++;
}

void edit_end(State* s, int64_t position) {
  // Leaves a collapsed caret and records it as _last_caret for the Caret_Move undo rule.
  s->selection = {position, position};
  s->_edit_depth--;
  s->_last_caret = position;
}

// Removes the selection inside a compound edit; the caret at its lower end.
void remove_selection(State* s) {
  const int64_t low = low_end(s);
  edit_begin(s, Edit_Kind::Remove, low, 0);
  remove_range(s, low, high_end(s));
  edit_end(s, low);
}

void caret_to(State* s, int64_t position) { s->selection = {position, position}; }

void select_word(State* s) {
  std::string_view text = text_of(s);
  const int64_t c = s->selection[0];
  // The class taken is Word if either neighbour is a word, else Punctuation if either is
  // punctuation, else Space.
  const Word_Class a = grapheme_prev(s, c).word_class, b = grapheme_next(s, c).word_class;
  Word_Class cls = Word_Class::Space;
  if (a == Word_Class::Word || b == Word_Class::Word)
    cls = Word_Class::Word;
  else if (a == Word_Class::Punctuation || b == Word_Class::Punctuation)
    cls = Word_Class::Punctuation;
  // selection[0], the active end, takes the forward end, and both ends stay within the caret's
  // text line.
  s->selection[0] = std::min(skip_forward(s, c, cls), text_line_end(text, c));
  s->selection[1] = std::max(skip_back(s, c, cls), text_line_start(text, c));
}

void new_line(State* s) {
  // Without Keep_Indent, or with no text attached, a plain "\n" is typed.
  if (!s->options.has(Option::Keep_Indent) || !s->builder) return input_text(s, "\n");
  edit_begin(s, Edit_Kind::Insert, low_end(s), '\n');
  if (has_selection(s)) remove_selection(s);
  std::string_view text = text_of(s);
  const int64_t e = s->selection[0];
  const int64_t start = text_line_start(text, e);
  int64_t indent_end = start;
  while (indent_end < e && blank(text[size_t(indent_end)])) indent_end++;
  // Copied out before inserting, since the insert can reallocate the builder and leave `text`
  // pointing at freed memory.
  const std::string indent(text.substr(size_t(start), size_t(indent_end - start)));
  // insert returns the bytes it added (0 with no builder), so `at` ends after the newline and the
  // indent.
  int64_t at = e + insert(s, e, "\n");
  at += insert(s, at, indent);
  edit_end(s, at);
}

void cut(State* s) {
  // Nothing is removed unless the copy succeeded: copy_selection is false with no clipboard
  // setter, with nothing to copy, or when the setter fails.
  if (!copy_selection(s)) return;
  edit_begin(s, Edit_Kind::Cut, low_end(s), 0);
  // The range removed is the one just copied, which is the whole line under Line_Clipboard with no
  // selection.
  const Copy_Range r = copy_range(s);
  remove_range(s, r.low, r.high);
  edit_end(s, r.low);
}

void paste(State* s) {
  if (!s->get_clipboard) return;
  Clipboard_Text clip = s->get_clipboard(s->clipboard_user_data);
  if (!clip.ok || clip.text.empty()) return;
  edit_begin(s, Edit_Kind::Paste, low_end(s), 0);
  // A line paste happens only with no selection and when the clipboard still holds exactly the
  // line this editor last copied whole, judged by its hash; a zero hash means there was no such
  // copy.
  if (s->options.has(Option::Line_Clipboard) && !has_selection(s) && s->_clipboard_line_hash != 0 &&
      s->_clipboard_line_hash == fnv1a(clip.text)) {
    // A copied line goes in above the caret's line; the caret keeps its column.
    const int64_t caret = s->selection[0], line = text_line_start(text_of(s), caret);
    int64_t inserted = insert(s, line, clip.text);
    // A line copied without a trailing break, as the last line is, is given one; this is skipped
    // when insert added less than the whole text.
    if (inserted == int64_t(clip.text.size()) && !clip.text.ends_with('\n'))
      inserted += insert(s, line + inserted, "\n");
    // The caret's line moved down by the inserted bytes, so the caret moves by the same amount and
    // keeps its column.
    edit_end(s, caret + inserted);
    return;
  }
  input_text(s, clip.text);
  // input_text opened and closed its own bracket; this closes the one opened above, since edit_end
  // is not called again here.
  s->_edit_depth--;
  s->_last_caret = s->selection[0];
}

// The commands that keep `moved_vertically` as it is or set it.
bool vertical_or_copy(Edit_Command c) {
  // Relies on Up to Page_Down and Select_Up to Select_Page_Down being contiguous ranges in
  // Edit_Command.
  return (c >= Edit_Command::Up && c <= Edit_Command::Page_Down) ||
         (c >= Edit_Command::Select_Up && c <= Edit_Command::Select_Page_Down) || c == Edit_Command::Copy;
}

}  // namespace

// ---- Interface ----

void attach(State* state, std::string* builder) {
  state->builder = builder;
  const int64_t n = builder ? int64_t(builder->size()) : 0;
  // Selects the whole text with the active end at its end: a 5-byte text gives {5, 0}.
  state->selection = {n, 0};
  state->moved_vertically = false;
  // Undo and redo snapshots of an earlier text are dropped.
  undo_clear(state, &state->undo);
  undo_clear(state, &state->redo);
}

// Gives the target of a motion from the settled active end, without moving the caret.
int64_t translate_position(State* state, Edit_Motion motion) {
  settle(state);
  return settle_position(state, motion_target(state, motion));
}

int64_t insert(State* state, int64_t position, std::string_view text) {
  settle(state);
  position = settle_position(state, position);
  // The checkpoint comes before the change, so the snapshot holds the text as it was. With no
  // builder the call still checkpoints and returns 0.
  undo_checkpoint(state, Edit_Kind::Insert, position, first_code_point(text));
  state->moved_vertically = false;
  if (!state->builder) return 0;
  // The selection is not shifted here; callers that keep a caret set it afterwards.
  state->builder->insert(size_t(position), text);
  // Inserted bytes may complete a sequence that invalid bytes before the caret began, so both ends
  // are moved back onto starts.
  settle_selection(state);
  return int64_t(text.size());
}

void remove_range(State* state, int64_t low, int64_t high) {
  settle(state);
  low = settle_position(state, low);
  high = settle_position(state, high);
  // The two ends are accepted in either order.
  if (high < low) std::swap(low, high);
  undo_checkpoint(state, Edit_Kind::Remove, low, 0);
  state->moved_vertically = false;
  if (!state->builder) return;
  state->builder->erase(size_t(low), size_t(high - low));
  settle_selection(state);
}

void input_text(State* state, std::string_view text) {
  settle(state);
  // An empty text changes nothing and records no checkpoint.
  if (text.empty()) return;
  edit_begin(state, Edit_Kind::Insert, low_end(state), first_code_point(text));
  // When a selection is replaced, its removal and the insertion fall in the group begun above.
  if (has_selection(state)) remove_selection(state);
  const int64_t at = state->selection[0];
  edit_end(state, at + insert(state, at, text));
  settle_selection(state);
}

void delete_to(State* state, Edit_Motion motion) {
  settle(state);
  edit_begin(state, Edit_Kind::Remove, low_end(state), 0);
  int64_t at = low_end(state);
  // A selection is removed whole, whatever the motion; otherwise the span between the caret and
  // the motion's target goes, so Backspace removes from the previous cluster or code point up to
  // the caret.
  if (has_selection(state)) {
    remove_selection(state);
  } else {
    const int64_t c = state->selection[0], target = settle_position(state, motion_target(state, motion));
    at = std::min(c, target);
    remove_range(state, at, std::max(c, target));
  }
  edit_end(state, at);
  settle_selection(state);
}

Copy_Range copy_range(State* state) {
  settle(state);
  std::string_view text = text_of(state);
  if (!has_selection(state) && state->options.has(Option::Line_Clipboard)) {
    const int64_t c = state->selection[0];
    // With no selection under Line_Clipboard, the whole text line and its line break are taken,
    // flagged whole_line for paste.
    return {text_line_start(text, c), past_line_break(text, text_line_end(text, c)), true};
  }
  return {low_end(state), high_end(state), false};
}

bool copy_selection(State* state) {
  settle(state);
  if (!state->set_clipboard) return false;
  const Copy_Range r = copy_range(state);
  // Nothing to copy leaves what the user had on the clipboard.
  if (r.low == r.high) return false;
  std::string_view text = text_of(state).substr(size_t(r.low), size_t(r.high - r.low));
  // The hash is kept only for a whole-line copy, so paste can tell that line when it comes back.
  state->_clipboard_line_hash = r.whole_line ? fnv1a(text) : 0;
  return state->set_clipboard(state->clipboard_user_data, text);
}

namespace {

// Whether an edit outside any explicit group starts a new one.
bool starts_group(const State* s, Edit_Kind kind, int64_t position, uint32_t code_point) {
  const Undo_Break_Set rules = s->undo_breaks;
  // A requested break, or a pause longer than undo_timeout since the last edit, always starts a
  // group.
  if (s->_undo_break || s->current_time - s->last_edit_time > s->undo_timeout) return true;
  if (rules.has(Undo_Break::Every_Edit)) return true;
  // Each paste and each cut is a group of its own.
  if (rules.has(Undo_Break::Kind) &&
      (kind != s->_last_edit || kind == Edit_Kind::Paste || kind == Edit_Kind::Cut))
    return true;
  // Caret_Move: the selection is no longer a caret where the last edit left it.
  if (rules.has(Undo_Break::Caret_Move) &&
      (s->selection[0] != s->_last_caret || s->selection[1] != s->_last_caret))
    return true;
  // A typed word starts a group that takes the blanks after it.
  return rules.has(Undo_Break::Word) && kind == Edit_Kind::Insert && class_of(s, code_point) != Word_Class::Space &&
         grapheme_prev(s, position).word_class == Word_Class::Space;
}

}  // namespace

void undo_checkpoint(State* s, Edit_Kind kind, int64_t position, uint32_t code_point) {
  // Every edit discards redo, even one that ends up changing nothing.
  undo_clear(s, &s->redo);
  // Only an outermost step decides grouping; nested steps only stamp the time.
  if (s->_edit_depth == 0) {
    bool grouped = true;
    // Inside an explicit group (_undo_groups above zero) a snapshot is pushed only on a requested
    // break, and only then are the break flag and the last kind updated.
    if (s->_undo_groups > 0) {
      grouped = s->_undo_break;
      if (grouped) undo_state_push(s, &s->undo);
    } else if (starts_group(s, kind, position, code_point)) {
      undo_state_push(s, &s->undo);
    }
    if (grouped) {
      s->_undo_break = false;
      s->_last_edit = kind;
    }
  }
  // The time is stamped even for nested steps, so the timeout counts from the latest change.
  s->last_edit_time = s->current_time;
}

void undo_state_push(State* state, std::vector<Undo_State>* stack) {
  if (!state->builder) return;
  // A snapshot is a full copy of the text and selection, so each group costs memory in proportion
  // to the text's length.
  stack->push_back({state->selection, *state->builder});
}

void undo(State* state, std::vector<Undo_State>* from, std::vector<Undo_State>* to) {
  if (from->empty()) return;
  // The current state goes onto the other stack first, so Undo followed by Redo returns to it.
  undo_state_push(state, to);
  Undo_State record = std::move(from->back());
  from->pop_back();
  state->selection = record.selection;
  state->moved_vertically = false;
  // The next edit then starts a new group instead of extending the restored state.
  state->_undo_break = true;
  if (state->builder) *state->builder = std::move(record.text);
}

void undo_clear(State*, std::vector<Undo_State>* stack) {
  // shrink_to_fit also asks for the stack's buffer to be released, not only emptied.
  stack->clear();
  stack->shrink_to_fit();
}

void destroy(State* state) {
  undo_clear(state, &state->undo);
  undo_clear(state, &state->redo);
  // The string itself stays with its owner; only the link to it is dropped.
  state->builder = nullptr;
}

void perform(State* s, Edit_Command command) {
  settle(s);
  // A run of vertical moves survives only further vertical moves and Copy; every other command
  // clears the flag.
  if (!vertical_or_copy(command)) s->moved_vertically = false;
  const int64_t n = length_of(s);
  using C = Edit_Command;
  using M = Edit_Motion;
  auto move = [s](M m) { caret_to(s, settle_position(s, motion_target(s, m))); };
  auto extend = [s](M m) { s->selection[0] = settle_position(s, motion_target(s, m)); };
  // Owner targets are used as given here; settle_selection at the end puts them on code-point
  // starts.
  auto vertical = [s](int64_t target, bool select) {
    s->selection[0] = target;
    if (!select) s->selection[1] = target;
    s->moved_vertically = true;
  };
  switch (command) {
    case C::Undo: undo(s, &s->undo, &s->redo); break;
    case C::Redo: undo(s, &s->redo, &s->undo); break;
    case C::New_Line: new_line(s); break;
    case C::Cut: cut(s); break;
    case C::Copy: copy_selection(s); break;
    case C::Paste: paste(s); break;
    // The active end goes to the end of the text and the anchor to its start.
    case C::Select_All: s->selection = {n, 0}; break;
    case C::Select_Word: select_word(s); break;
    // The visual line is selected together with the line break after it.
    case C::Select_Line: s->selection = {past_line_break(text_of(s), s->line_end), s->line_start}; break;
    case C::Select_Text_Line: {
      std::string_view text = text_of(s);
      const int64_t c = s->selection[0];
      s->selection = {past_line_break(text, text_line_end(text, c)), text_line_start(text, c)};
      break;
    }
    case C::Backspace: delete_to(s, M::Left); break;
    case C::Delete: delete_to(s, M::Right); break;
    case C::Delete_Word_Left: delete_to(s, M::Word_Left); break;
    case C::Delete_Word_Right: delete_to(s, M::Word_Right); break;
    case C::Left:
      // With a selection, Left and Right collapse it to its lower or upper end instead of moving.
      if (has_selection(s)) caret_to(s, low_end(s));
      else move(M::Left);
      break;
    case C::Right:
      if (has_selection(s)) caret_to(s, high_end(s));
      else move(M::Right);
      break;
    case C::Up: vertical(s->up_index, false); break;
    case C::Down: vertical(s->down_index, false); break;
    case C::Page_Up: vertical(s->page_up_index, false); break;
    case C::Page_Down: vertical(s->page_down_index, false); break;
    case C::Word_Left: move(M::Word_Left); break;
    case C::Word_Right: move(M::Word_Right); break;
    case C::Start: caret_to(s, 0); break;
    case C::End: caret_to(s, n); break;
    case C::Line_Start: move(M::Line_Start); break;
    case C::Line_End: move(M::Line_End); break;
    case C::Text_Line_Start: move(M::Text_Line_Start); break;
    case C::Text_Line_End: move(M::Text_Line_End); break;
    case C::Smart_Line_Start: move(M::Smart_Line_Start); break;
    case C::Smart_Line_End: move(M::Smart_Line_End); break;
    case C::Select_Left: extend(M::Left); break;
    case C::Select_Right: extend(M::Right); break;
    case C::Select_Up: vertical(s->up_index, true); break;
    case C::Select_Down: vertical(s->down_index, true); break;
    case C::Select_Page_Up: vertical(s->page_up_index, true); break;
    case C::Select_Page_Down: vertical(s->page_down_index, true); break;
    case C::Select_Word_Left: extend(M::Word_Left); break;
    case C::Select_Word_Right: extend(M::Word_Right); break;
    case C::Select_Start: s->selection[0] = 0; break;
    case C::Select_End: s->selection[0] = n; break;
  }
  // Every command ends with both selection ends on code-point starts.
  settle_selection(s);
}

}  // namespace text_edit
