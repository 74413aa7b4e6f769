/*
 * Table-driven tests of the text_edit editing state. A Harness attaches a State to a string it
 * owns and wires a fake clipboard into it. Each Row gives starting text, selection, options and a
 * list of Steps, plus the text, selection, clipboard and redo count expected at the end. run
 * builds a fresh Harness per row, copies the row's Options into the state and applies the steps.
 * After every step it checks that both selection ends sit on code point boundaries. The remaining
 * tests call grapheme, word-class, attach and destroy functions directly.
 */
#include "text_edit/text_edit.h"

#include "text_edit/utf8_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace text_edit {
namespace {

using C = Edit_Command;
using M = Edit_Motion;

using text_edit_check::on_code_point;
using text_edit_check::valid_utf8;

// A state over its own buffer with a fake clipboard that starts as "KEEP".
struct Harness {
  // The buffer the state edits; attach in the constructor points the state at this string, so
  // edits show up here.
  std::string text;
  State state;
  // Starts as "KEEP" so rows that expect no clipboard change can leave want_clipboard at its
  // default.
  std::string clipboard = "KEEP";
  // Switches off both set and get at once, to test how Cut and Paste handle a failing clipboard.
  bool clipboard_works = true;

  // Refuses and returns false while the clipboard is off, leaving the old text in place; the "cut
  // leaves the text when the clipboard fails" row depends on that false.
  static bool set(void* user, std::string_view t) {
    auto* h = static_cast<Harness*>(user);
    if (!h->clipboard_works) return false;
    h->clipboard = std::string(t);
    return true;
  }
  // Returns the stored text together with the working flag, so a failing get still carries text
  // but reports failure; Paste must then insert nothing.
  static Clipboard_Text get(void* user) {
    auto* h = static_cast<Harness*>(user);
    return {h->clipboard, h->clipboard_works};
  }

  // Caret and anchor default to 0, giving an empty selection at the start.
  explicit Harness(std::string initial, int64_t caret = 0, int64_t anchor = 0) : text(std::move(initial)) {
    // Must come before the selection is set: attach selects all and clears history (see
    // AttachSelectsAllAndClearsHistory), so it would overwrite the row's selection.
    attach(&state, &text);
    state.selection = {caret, anchor};
    // Times are in nanoseconds, so this is 300 ms; wait_ms(300) lands exactly on it and still
    // joins a group, while 301 splits.
    state.undo_timeout = 300'000'000;
    state.current_time = 10'000'000'000;
    state.set_clipboard = set;
    state.get_clipboard = get;
    // The callbacks reach the harness through this pointer, so a Harness must stay where it was
    // built.
    state.clipboard_user_data = this;
  }
  // A copy would share state with the original and run destroy on it twice, and its
  // clipboard_user_data would still point at the original.
  Harness(const Harness&) = delete;
  // Releases what the state holds, so each row's state is freed when its Harness goes out of scope
  // in run.
  ~Harness() { destroy(&state); }
};

// Per-row settings that run copies into the state after construction; line_start and line_end stay
// 0 unless a row gives them, which is why Line_* and Smart_* rows set line_end.
struct Options {
  bool grapheme = false;
  Option_Set options{};
  Undo_Break_Set breaks{};
  int64_t line_start = 0, line_end = 0;
};
// Code-point motion, no options, no undo break rules.
const Options plain;
// Left and Right move by grapheme cluster instead of by code point.
const Options graphemes{.grapheme = true};
// Copy and Cut with nothing selected act on the whole line, as the "line copy" and "line cut" rows
// show.
const Options line_clipboard{.options = {Option::Line_Clipboard}};

using Step = std::function<void(Harness&)>;
// Runs one command through perform, just as a key binding would.
Step cmd(C c) {
  return [c](Harness& h) { perform(&h.state, c); };
}
// Hands the whole string to input_text in one call, so it is one insertion, unlike type_keys.
Step type(std::string t) {
  return [t](Harness& h) { input_text(&h.state, t); };
}
// Types each byte-run of `t` split at code points as its own input, as keys do.
Step type_keys(std::string t) {
  // Each call of input_text gets one code point, so the undo grouping rules see one edit per key.
  return [t](Harness& h) {
    for (size_t i = 0; i < t.size();) {
      // n counts the lead byte plus the continuation bytes (top bits 10) after it. For example,
      // for bytes C3 A9 at i = 0, A9 & 0xC0 is 0x80, so n becomes 2 and both bytes go in together.
      size_t n = 1;
      while (i + n < t.size() && (uint8_t(t[i + n]) & 0xC0) == 0x80) n++;
      input_text(&h.state, std::string_view(t).substr(i, n));
      i += n;
    }
  };
}
// Moves only the state's clock; it takes milliseconds and stores nanoseconds, e.g. 301 ms adds
// 301'000'000.
Step wait_ms(int64_t ms) {
  return [ms](Harness& h) { h.state.current_time += ms * 1'000'000; };
}
// Moves only the caret end selection[0] and keeps the anchor. So "word start" from {6, 6} ends as
// {4, 6}.
Step to_motion(M m) {
  return [m](Harness& h) { h.state.selection[0] = translate_position(&h.state, m); };
}

// caret is selection[0] and anchor is selection[1]; want_clipboard and want_redo have defaults so
// most rows can stop after the expected selection.
struct Row {
  const char* name;
  std::string text;
  int64_t caret, anchor;
  Options options;
  std::vector<Step> steps;
  std::string want_text;
  int64_t want_caret, want_anchor;
  std::string want_clipboard = "KEEP";
  size_t want_redo = 0;
};

void run(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    // Names the row in every failure message, since all rows share one test.
    SCOPED_TRACE(row.name);
    // A new harness per row, so no text, history or clipboard carries over between rows.
    Harness h(row.text, row.caret, row.anchor);
    h.state.translate_by_grapheme = row.options.grapheme;
    h.state.options = row.options.options;
    h.state.undo_breaks = row.options.breaks;
    h.state.line_start = row.options.line_start;
    h.state.line_end = row.options.line_end;
    for (const Step& step : row.steps) {
      step(h);
      // Rows that start with invalid bytes (in Mends) cannot be held to valid UTF-8, so only rows
      // with valid starting text are checked for it.
      if (valid_utf8(row.text)) {
        EXPECT_TRUE(valid_utf8(h.text));
      }
      // Unlike the UTF-8 check above, this runs for every row, including those with invalid bytes.
      EXPECT_TRUE(on_code_point(h.text, h.state.selection[0]));
      EXPECT_TRUE(on_code_point(h.text, h.state.selection[1]));
    }
    EXPECT_EQ(h.text, row.want_text);
    EXPECT_EQ(h.state.selection[0], row.want_caret);
    EXPECT_EQ(h.state.selection[1], row.want_anchor);
    EXPECT_EQ(h.clipboard, row.want_clipboard);
    // The redo size shows whether an edit after Undo dropped the redo list or kept it.
    EXPECT_EQ(h.state.redo.size(), row.want_redo);
  }
}

// Up, Down and page motions do not measure layout; they jump to indices the owner stores in the
// state (up_index, down_index, page_down_index), as the rows that set them show.
TEST(TextEdit, Motions) {
  run({
      {"left with a selection goes to its lower end", "abcdefg", 5, 2, plain, {cmd(C::Left)}, "abcdefg", 2, 2},
      {"left with a reversed selection", "abcdefg", 2, 5, plain, {cmd(C::Left)}, "abcdefg", 2, 2},
      {"right with a selection goes to its upper end", "abcdefg", 2, 5, plain, {cmd(C::Right)}, "abcdefg", 5, 5},
      {"word left starts from the caret end", "foo bar baz", 9, 2, plain, {cmd(C::Word_Left)}, "foo bar baz", 8, 8},
      {"word left over two spaces", "foo  bar", 5, 5, plain, {cmd(C::Word_Left)}, "foo  bar", 0, 0},
      {"word right after two spaces", "foo  bar", 5, 5, plain, {cmd(C::Word_Right)}, "foo  bar", 8, 8},
      {"word right skips spaces then the word", "foo  bar", 3, 3, plain, {cmd(C::Word_Right)}, "foo  bar", 8, 8},
      {"punctuation belongs to words", "foo, bar", 0, 0, plain, {cmd(C::Word_Right)}, "foo, bar", 4, 4},
      {"word start", "foo bar", 6, 6, plain, {to_motion(M::Word_Start)}, "foo bar", 4, 6},
      {"word start between blanks stays", "foo  bar", 4, 4, plain, {to_motion(M::Word_Start)}, "foo  bar", 4, 4},
      {"word end", "foo bar", 5, 5, plain, {to_motion(M::Word_End)}, "foo bar", 7, 5},
      {"start and end", "abc", 1, 1, plain, {cmd(C::End)}, "abc", 3, 3},
      {"start", "abc", 1, 2, plain, {cmd(C::Start)}, "abc", 0, 0},
      {"text line start after a line feed", "ab\ncd", 4, 4, plain, {cmd(C::Text_Line_Start)}, "ab\ncd", 3, 3},
      {"a lone carriage return does not end a line", "a\rb", 3, 3, plain, {cmd(C::Text_Line_Start)}, "a\rb", 0, 0},
      {"text line end stops before CR LF", "ab\r\ncd", 0, 0, plain, {cmd(C::Text_Line_End)}, "ab\r\ncd", 2, 2},
      {"text line end without a line feed", "abc", 1, 1, plain, {cmd(C::Text_Line_End)}, "abc", 3, 3},
      {"line start and end are the owner's", "abcdef", 3, 3, {.line_start = 1, .line_end = 4},
       {cmd(C::Line_End)}, "abcdef", 4, 4},
      {"line start", "abcdef", 3, 3, {.line_start = 1, .line_end = 4}, {cmd(C::Line_Start)}, "abcdef", 1, 1},
      {"smart start goes to the first non-blank", "  foo", 5, 5, {.line_end = 5}, {cmd(C::Smart_Line_Start)},
       "  foo", 2, 2},
      {"smart start from there goes to the line start", "  foo", 2, 2, {.line_end = 5},
       {cmd(C::Smart_Line_Start)}, "  foo", 0, 0},
      {"smart start on a blank line", "   ", 2, 2, {.line_end = 3}, {cmd(C::Smart_Line_Start)}, "   ", 0, 0},
      {"smart end drops trailing blanks", "foo  ", 0, 0, {.line_end = 5}, {cmd(C::Smart_Line_End)}, "foo  ", 3, 3},
      {"smart end from there goes to the line end", "foo  ", 3, 3, {.line_end = 5}, {cmd(C::Smart_Line_End)},
       "foo  ", 5, 5},
      {"smart end on a blank line", " \t", 0, 0, {.line_end = 2}, {cmd(C::Smart_Line_End)}, " \t", 2, 2},
      {"select left keeps the anchor", "abc", 2, 3, plain, {cmd(C::Select_Left)}, "abc", 1, 3},
      {"select right", "abc", 1, 1, plain, {cmd(C::Select_Right)}, "abc", 2, 1},
      {"select word left", "foo bar", 7, 7, plain, {cmd(C::Select_Word_Left)}, "foo bar", 4, 7},
      {"select word right", "foo bar", 0, 0, plain, {cmd(C::Select_Word_Right)}, "foo bar", 3, 0},
      {"select start and end", "abc", 1, 2, plain, {cmd(C::Select_Start), cmd(C::Select_End)}, "abc", 3, 2},
      {"select all", "abc", 1, 1, plain, {cmd(C::Select_All)}, "abc", 3, 0},
      {"select word among three spaces", "a   b", 2, 2, plain, {cmd(C::Select_Word)}, "a   b", 4, 1},
      {"select word takes the comma", "foo, bar", 1, 1, plain, {cmd(C::Select_Word)}, "foo, bar", 4, 0},
      {"select word stays in its text line", "ab\ncd", 3, 3, plain, {cmd(C::Select_Word)}, "ab\ncd", 5, 3},
      {"select line takes its CR LF", "ab\r\ncd", 1, 1, {.line_end = 2}, {cmd(C::Select_Line)}, "ab\r\ncd", 4, 0},
      {"select text line", "ab\ncd\nef", 4, 4, plain, {cmd(C::Select_Text_Line)}, "ab\ncd\nef", 6, 3},
      {"up goes to the owner's index", "abcdef", 5, 5, plain,
       {[](Harness& h) { h.state.up_index = 2; }, cmd(C::Up)}, "abcdef", 2, 2},
      {"select down keeps the anchor", "abcdef", 1, 1, plain,
       {[](Harness& h) { h.state.down_index = 4; }, cmd(C::Select_Down)}, "abcdef", 4, 1},
      {"page down", "abcdef", 1, 1, plain,
       {[](Harness& h) { h.state.page_down_index = 6; }, cmd(C::Page_Down)}, "abcdef", 6, 6},
      {"positions beyond the text are clamped", "abc", 10, -4, plain, {cmd(C::Select_Right)}, "abc", 3, 0},
  });
}

// Edits with the default options and, in the last rows, Keep_Indent and Line_Clipboard; the tenth
// value in a row is the clipboard expected afterwards.
TEST(TextEdit, Edits) {
  run({
      {"typing replaces the selection", "abc", 3, 0, plain, {type("x")}, "x", 1, 1},
      {"backspace", "abc", 2, 2, plain, {cmd(C::Backspace)}, "ac", 1, 1},
      {"delete", "abc", 0, 0, plain, {cmd(C::Delete)}, "bc", 0, 0},
      {"delete a selection ignores the motion", "abcdef", 4, 1, plain, {cmd(C::Delete)}, "aef", 1, 1},
      {"delete word left", "foo bar", 7, 7, plain, {cmd(C::Delete_Word_Left)}, "foo ", 4, 4},
      {"delete word right", "foo bar", 0, 0, plain, {cmd(C::Delete_Word_Right)}, " bar", 0, 0},
      {"new line over a selection", "abc", 2, 1, plain, {cmd(C::New_Line)}, "a\nc", 2, 2},
      {"keep indent repeats the tab", "\tx", 2, 2, {.options = {Option::Keep_Indent}}, {cmd(C::New_Line)},
       "\tx\n\t", 4, 4},
      {"keep indent before the tab inserts only the line feed", "\tx", 0, 0, {.options = {Option::Keep_Indent}},
       {cmd(C::New_Line)}, "\n\tx", 1, 1},
      {"keep indent takes spaces and tabs of the caret's line", "a\n \tb", 5, 5,
       {.options = {Option::Keep_Indent}}, {cmd(C::New_Line)}, "a\n \tb\n \t", 8, 8},
      {"copy", "hello", 5, 0, plain, {cmd(C::Copy)}, "hello", 5, 0, "hello"},
      {"cut", "hello", 1, 4, plain, {cmd(C::Cut)}, "ho", 1, 1, "ell"},
      {"paste over a selection", "hello", 1, 4, plain, {cmd(C::Paste)}, "hKEEPo", 5, 5},
      {"paste nothing when the clipboard fails", "ab", 1, 1, plain,
       {[](Harness& h) { h.clipboard_works = false; }, cmd(C::Paste)}, "ab", 1, 1},
      {"paste nothing when the clipboard is empty", "ab", 1, 1, plain,
       {[](Harness& h) { h.clipboard.clear(); }, cmd(C::Paste)}, "ab", 1, 1, ""},
      {"cut leaves the text when the clipboard fails", "ab", 2, 0, plain,
       {[](Harness& h) { h.clipboard_works = false; }, cmd(C::Cut)}, "ab", 2, 0},
      {"line copy takes the line without a break", "one\ntwo", 5, 5, line_clipboard, {cmd(C::Copy)}, "one\ntwo", 5,
       5, "two"},
      {"a copied line pastes above the caret's line", "one\ntwo", 5, 5, line_clipboard,
       {cmd(C::Copy), cmd(C::Paste)}, "one\ntwo\ntwo", 9, 9, "two"},
      {"line cut takes the line break", "one\ntwo", 1, 1, line_clipboard, {cmd(C::Cut)}, "two", 0, 0, "one\n"},
      {"line cut takes CR LF", "one\r\ntwo", 1, 1, line_clipboard, {cmd(C::Cut)}, "two", 0, 0, "one\r\n"},
      {"a line copied elsewhere pastes as text", "one\ntwo", 5, 5, line_clipboard,
       {cmd(C::Copy), [](Harness& h) { h.clipboard = "two"; h.state._clipboard_line_hash = 0; }, cmd(C::Paste)},
       "one\nttwowo", 8, 8, "two"},
  });
}

// The last value in each row is the redo size after the steps; a single Undo that undoes one group
// leaves exactly 1.
TEST(TextEdit, UndoGroups) {
  run({
      {"keys within the timeout are one group", "", 0, 0, plain, {type_keys("ab"), cmd(C::Undo)}, "", 0, 0, "KEEP",
       1},
      {"an edit exactly at the timeout joins", "", 0, 0, plain,
       {type("a"), wait_ms(300), type("b"), cmd(C::Undo)}, "", 0, 0, "KEEP", 1},
      {"a pause beyond the timeout splits", "", 0, 0, plain,
       {type("a"), wait_ms(301), type("b"), cmd(C::Undo)}, "a", 1, 1, "KEEP", 1},
      {"redo restores", "", 0, 0, plain, {type("a"), wait_ms(400), type("b"), cmd(C::Undo), cmd(C::Redo)}, "ab", 2,
       2, "KEEP", 0},
      {"an edit after undo drops redo and starts a group", "", 0, 0, plain,
       {type("a"), wait_ms(400), type("b"), cmd(C::Undo), type("c"), cmd(C::Undo)}, "a", 1, 1, "KEEP", 1},
      {"an edit after undo drops redo", "", 0, 0, plain,
       {type("a"), wait_ms(400), type("b"), cmd(C::Undo), type("c")}, "ac", 2, 2, "KEEP", 0},
      {"backspace at the start still drops redo", "", 0, 0, plain,
       {type("a"), cmd(C::Undo), cmd(C::Backspace)}, "", 0, 0, "KEEP", 0},
      {"undo restores the selection", "abc", 3, 0, plain, {type("x"), cmd(C::Undo)}, "abc", 3, 0, "KEEP", 1},
      {"typing over a selection is one step", "abc", 3, 1, plain, {type("x"), cmd(C::Undo)}, "abc", 3, 1, "KEEP",
       1},
      {"undo with nothing to undo", "abc", 1, 1, plain, {cmd(C::Undo)}, "abc", 1, 1},
      {"kind rule splits typing from deleting", "", 0, 0, {.breaks = {Undo_Break::Kind}},
       {type_keys("ab"), cmd(C::Backspace), cmd(C::Undo)}, "ab", 2, 2, "KEEP", 1},
      {"kind rule: each paste is its own group", "", 0, 0, {.breaks = {Undo_Break::Kind}},
       {cmd(C::Paste), cmd(C::Paste), cmd(C::Undo)}, "KEEP", 4, 4, "KEEP", 1},
      {"word rule: a word starts a group with the blanks after it", "", 0, 0, {.breaks = {Undo_Break::Word}},
       {type_keys("foo bar"), cmd(C::Undo)}, "foo ", 4, 4, "KEEP", 1},
      {"word rule at the very start", "x", 0, 0, {.breaks = {Undo_Break::Word}},
       {type_keys("ab"), cmd(C::Undo)}, "x", 0, 0, "KEEP", 1},
      {"every edit rule", "", 0, 0, {.breaks = {Undo_Break::Every_Edit}}, {type_keys("ab"), cmd(C::Undo)}, "a", 1,
       1, "KEEP", 1},
      {"caret move rule", "", 0, 0, {.breaks = {Undo_Break::Caret_Move}},
       {type("a"), cmd(C::Start), type("b"), cmd(C::Undo)}, "a", 0, 0, "KEEP", 1},
  });
}

// The cluster rows: ICU's extended grapheme clusters for Left and Right.
TEST(TextEdit, Graphemes) {
  const std::string e_acute = "e\xCC\x81";                                    // e + U+0301
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  const std::string flags = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // DE FR
  const std::string kssa = "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7";            // KA VIRAMA SSA
  // The family rows expect Right to jump 18 bytes, so this ties that number to the literal.
  ASSERT_EQ(family.size(), 18u);
  // The same strings with `plain` step by code point, which is what makes the difference from
  // `graphemes` visible, e.g. Left from 3 in e_acute gives 1 instead of 0.
  run({
      {"e acute is one cluster", e_acute, 0, 0, graphemes, {cmd(C::Right)}, e_acute, 3, 3},
      {"left from after e acute lands before the e", e_acute, 3, 3, graphemes, {cmd(C::Left)}, e_acute, 0, 0},
      {"code points step over the accent alone", e_acute, 0, 0, plain, {cmd(C::Right), cmd(C::Right)}, e_acute, 3,
       3},
      {"code point left stops between e and accent", e_acute, 3, 3, plain, {cmd(C::Left)}, e_acute, 1, 1},
      {"the ZWJ family is one cluster", family, 0, 0, graphemes, {cmd(C::Right)}, family, 18, 18},
      {"left over the ZWJ family", family, 18, 18, graphemes, {cmd(C::Left)}, family, 0, 0},
      {"two flags are two clusters", flags, 0, 0, graphemes, {cmd(C::Right)}, flags, 8, 8},
      {"left over the second flag", flags, 16, 16, graphemes, {cmd(C::Left)}, flags, 8, 8},
      {"KA VIRAMA SSA is one cluster", kssa, 0, 0, graphemes, {cmd(C::Right)}, kssa, 9, 9},
      {"CR LF is one cluster", "a\r\nb", 1, 1, graphemes, {cmd(C::Right)}, "a\r\nb", 3, 3},
      {"backspace after e acute removes 3 bytes", "x" + e_acute, 4, 4, graphemes, {cmd(C::Backspace)}, "x", 1, 1},
      {"delete before e acute removes 3 bytes", e_acute + "x", 0, 0, graphemes, {cmd(C::Delete)}, "x", 0, 0},
      {"a caret inside a cluster moves to its start", e_acute + "x", 1, 1, graphemes, {cmd(C::Right)},
       e_acute + "x", 3, 3},
      {"select right over a flag", flags, 0, 0, graphemes, {cmd(C::Select_Right)}, flags, 8, 0},
      {"word left over an accented word", "ab " + e_acute + "x", 7, 7, graphemes, {cmd(C::Word_Left)},
       "ab " + e_acute + "x", 3, 3},
  });
}

// A table of code points and whether grapheme_extend reports them as extending; neighbouring
// values such as 0x1F3FA against 0x1F3FB, and 0xE01EF, test the ends of ranges.
TEST(TextEdit, GraphemeExtend) {
  struct Case {
    uint32_t code_point;
    bool extend;
  };
  const Case cases[] = {
      {'a', false},     {0x0301, true},   {0x036F, true},   {0x200D, true},  {0x1F3FB, true}, {0x1F3FF, true},
      {0x1F3FA, false}, {0x0903, true},   {0x094D, true},   {0x0915, false}, {0xFE0F, true},  {0xE0100, true},
      {0xE01EF, true},  {0x1F468, false}, {0x0085, false},  {0x00AD, false}, {0x0020, false}, {0xFFFD, false},
  };
  // std::hex makes a failure print the code point in hex, matching the table.
  for (const Case& c : cases) EXPECT_EQ(grapheme_extend(c.code_point), c.extend) << std::hex << c.code_point;
}

TEST(TextEdit, WordGraphemes) {
  // Byte layout: control at 0, accent at 1-2, 'a' at 3, two accents at 4-7, space at 8, a lone
  // invalid byte at 9, 'b' at 10.
  std::string text = "\x01\xCC\x81" "a\xCC\x81\xCC\x81 \xFF" "b";
  // A bare State rather than a Harness, so this test calls destroy itself at the end.
  State s;
  attach(&s, &text);
  // A control stands alone; the accent after it is a grapheme of its own.
  EXPECT_EQ(grapheme_next(&s, 0).index, 1);
  EXPECT_EQ(grapheme_next(&s, 1).index, 3);
  EXPECT_EQ(grapheme_prev(&s, 3).index, 1);
  // A base takes every extender after it.
  EXPECT_EQ(grapheme_next(&s, 3).index, 8);
  EXPECT_EQ(grapheme_prev(&s, 8).index, 3);
  // word_class is the class of the grapheme starting at the given index: the 'a' cluster at 3 is a
  // word and the space at 8 is not.
  EXPECT_EQ(grapheme_next(&s, 3).word_class, Word_Class::Word);
  EXPECT_EQ(grapheme_next(&s, 8).word_class, Word_Class::Space);
  // An invalid byte is a one-byte U+FFFD, a word character.
  EXPECT_EQ(grapheme_next(&s, 9).index, 10);
  EXPECT_EQ(grapheme_next(&s, 9).word_class, Word_Class::Word);
  // Beyond either end the class is Space.
  EXPECT_EQ(grapheme_prev(&s, 0).word_class, Word_Class::Space);
  EXPECT_EQ(grapheme_next(&s, int64_t(text.size())).word_class, Word_Class::Space);
  destroy(&s);
}

// With a custom word_class, the comma counts as punctuation, not part of the word. Select_Word
// from 1 then stops at 3, where the default table's row stops at 4. Word_Right stops at 3 and then
// at 4.
TEST(TextEdit, CustomWordClasses) {
  std::string text = "foo, bar";
  State s;
  attach(&s, &text);
  s.word_class = [](uint32_t cp) {
    if (cp == ' ') return Word_Class::Space;
    return cp == ',' ? Word_Class::Punctuation : Word_Class::Word;
  };
  s.selection = {1, 1};
  perform(&s, C::Select_Word);
  // The caret lands at the word's end and the anchor at its start.
  EXPECT_EQ(s.selection, (std::array<int64_t, 2>{3, 0}));
  s.selection = {0, 0};
  perform(&s, C::Word_Right);
  EXPECT_EQ(s.selection[0], 3);
  perform(&s, C::Word_Right);
  EXPECT_EQ(s.selection[0], 4);
  destroy(&s);
}

// No position splits a character; empty copies leave the clipboard alone.
TEST(TextEdit, Mends) {
  // The three bytes 1-3 form one character, so offsets 2 and 3 lie inside it and any such position
  // must snap to 1 or 4.
  const std::string euro = "a\xE2\x82\xAC" "b";  // the euro sign at bytes 1-3
  run({
      {"remove_range orders its arguments", "abcdefg", 0, 0, plain,
       {[](Harness& h) { remove_range(&h.state, 5, 2); }}, "abfg", 0, 0, "KEEP", 0},
      {"remove_range clamps its arguments", "abcdefg", 0, 0, plain,
       {[](Harness& h) { remove_range(&h.state, -1, 100); }}, "", 0, 0, "KEEP", 0},
      {"remove_range snaps inside a character", euro, 0, 0, plain,
       {[](Harness& h) { remove_range(&h.state, 2, 5); }}, "a", 0, 0, "KEEP", 0},
      {"insert snaps inside a character", euro, 0, 0, plain, {[](Harness& h) { insert(&h.state, 3, "x"); }},
       "ax\xE2\x82\xAC" "b", 0, 0},
      {"a caret inside a character types before it", euro, 2, 2, plain, {type("x")}, "ax\xE2\x82\xAC" "b", 2, 2},
      {"an anchor inside a character", euro, 5, 3, plain, {cmd(C::Cut)}, "a", 1, 1, "\xE2\x82\xAC" "b"},
      {"a vertical index inside a character", euro, 0, 0, plain,
       {[](Harness& h) { h.state.down_index = 3; }, cmd(C::Down)}, euro, 1, 1},
      {"a line end inside a character", euro, 0, 0, {.line_end = 2}, {cmd(C::Line_End)}, euro, 1, 1},
      {"a line start inside a character", euro, 5, 5, {.line_start = 3, .line_end = 5},
       {cmd(C::Select_Line)}, euro, 5, 1},
      {"copy with nothing selected keeps the clipboard", "abc", 1, 1, plain, {cmd(C::Copy)}, "abc", 1, 1, "KEEP"},
      {"cut with nothing selected keeps clipboard and redo", "abc", 1, 1, plain,
       {type("x"), cmd(C::Undo), cmd(C::Cut)}, "abc", 1, 1, "KEEP", 1},
      {"an invalid byte is a code point of its own", "\xE2\x82" "a", 1, 1, plain, {type("x")},
       "\xE2x\x82" "a", 2, 2},
      {"a caret completed into a character moves to its start", "\xE2\xAC", 1, 1, plain, {type("\x82")},
       "\xE2\x82\xAC", 0, 0},
  });
  // copy_selection reports whether it copied anything: false for an empty selection at 1, true
  // once {3, 0} selects "abc".
  Harness h("abc", 1, 1);
  EXPECT_FALSE(copy_selection(&h.state));
  h.state.selection = {3, 0};
  EXPECT_TRUE(copy_selection(&h.state));
}

// moved_vertically stays set across Down, a Copy and Select_Page_Up. A horizontal motion clears
// it, and so does an edit after Up.
TEST(TextEdit, MovedVertically) {
  Harness h("abc", 1, 1);
  perform(&h.state, C::Down);
  EXPECT_TRUE(h.state.moved_vertically);
  perform(&h.state, C::Copy);
  EXPECT_TRUE(h.state.moved_vertically);
  perform(&h.state, C::Select_Page_Up);
  EXPECT_TRUE(h.state.moved_vertically);
  perform(&h.state, C::Right);
  EXPECT_FALSE(h.state.moved_vertically);
  perform(&h.state, C::Up);
  insert(&h.state, 0, "x");
  EXPECT_FALSE(h.state.moved_vertically);
}

// The state was never attached, so every edit and undo is ignored, nothing is recorded and the
// selection ends at {0, 0}.
TEST(TextEdit, DetachedStateIgnoresEdits) {
  State s;
  s.selection = {2, 0};
  input_text(&s, "abc");
  perform(&s, C::Backspace);
  perform(&s, C::Undo);
  // insert reports 0 here, and the undo list stays empty.
  EXPECT_EQ(insert(&s, 0, "x"), 0);
  EXPECT_TRUE(s.undo.empty());
  EXPECT_EQ(s.selection, (std::array<int64_t, 2>{0, 0}));
  bool called = false;
  // The callback writes true into the bool it is handed, so any call would show up in `called`.
  s.set_clipboard = [](void* user, std::string_view) { return *static_cast<bool*>(user) = true; };
  s.clipboard_user_data = &called;
  EXPECT_FALSE(copy_selection(&s));
  EXPECT_FALSE(called);
}

// Builds up a redo entry first so the test can show that attaching a new string drops it.
TEST(TextEdit, AttachSelectsAllAndClearsHistory) {
  Harness h("abc", 0, 0);
  input_text(&h.state, "x");
  perform(&h.state, C::Undo);
  ASSERT_FALSE(h.state.redo.empty());
  std::string other = "hello";
  attach(&h.state, &other);
  // Attaching selects all of the new text: caret at its length 5, anchor at 0.
  EXPECT_EQ(h.state.selection, (std::array<int64_t, 2>{5, 0}));
  EXPECT_TRUE(h.state.undo.empty());
  EXPECT_TRUE(h.state.redo.empty());
  destroy(&h.state);
  // After destroy, the state no longer holds a builder.
  EXPECT_EQ(h.state.builder, nullptr);
}

}  // namespace
}  // namespace text_edit
