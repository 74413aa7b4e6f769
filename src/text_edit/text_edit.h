// The editable-text state behind the text field and the quick-open query: a
// caret and a selection over a UTF-8 buffer the caller owns, the numbered
// editing commands, motions by code point, grapheme, word and line, undo and
// redo by whole-text snapshots, and cut, copy and paste through clipboard
// procedures the owner installs. It draws nothing and knows no fonts: where a
// motion needs layout, the owner stores the target index before the command.
//
// Positions are byte offsets. Every position that enters the state (the
// selection ends, the line bounds, the vertical targets, the arguments of
// `insert` and `remove_range`) is clamped into the text and moved back to the
// start of its code point, a byte that does not decode counting as a code
// point of its own; in grapheme mode the selection ends also move back to the
// start of their cluster. So no edit can split a character.
//
// UI thread only; nothing is reported: bad positions are clamped and an edit
// that cannot be done does nothing.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace text_edit {

// A set of enumeration members, bit n for member n (32 bits).
template <class E>
struct Set {
  uint32_t bits = 0;
  constexpr Set() = default;
  constexpr Set(std::initializer_list<E> members) {
    for (E e : members) set(e);
  }
  constexpr bool has(E e) const { return (bits >> unsigned(e)) & 1u; }
  constexpr void set(E e) { bits |= 1u << unsigned(e); }
  constexpr void clear(E e) { bits &= ~(1u << unsigned(e)); }
  constexpr bool operator==(const Set&) const = default;
};

enum class Edit_Kind : int32_t { None = 0, Insert = 1, Remove = 2, Paste = 3, Cut = 4 };

enum class Word_Class : int32_t { Space = 0, Punctuation = 1, Word = 2 };

enum class Option : int32_t {
  Keep_Indent = 0,     // a new line repeats the leading blanks of the caret's line
  Line_Clipboard = 1,  // copy and cut without a selection take the whole line
};
using Option_Set = Set<Option>;

// Rules that start a new undo group (see `undo_checkpoint`).
enum class Undo_Break : int32_t { Kind = 0, Word = 1, Caret_Move = 2, Every_Edit = 3 };
using Undo_Break_Set = Set<Undo_Break>;

enum class Edit_Command : int32_t {
  Undo = 1,
  Redo,
  New_Line,
  Cut,
  Copy,
  Paste,
  Select_All,
  Select_Word,
  Select_Line,
  Select_Text_Line,
  Backspace,
  Delete,
  Delete_Word_Left,
  Delete_Word_Right,
  Left,
  Right,
  Up,
  Down,
  Page_Up,
  Page_Down,
  Word_Left,
  Word_Right,
  Start,
  End,
  Line_Start,
  Line_End,
  Text_Line_Start,
  Text_Line_End,
  Smart_Line_Start,
  Smart_Line_End,
  Select_Left,
  Select_Right,
  Select_Up,
  Select_Down,
  Select_Page_Up,
  Select_Page_Down,
  Select_Word_Left,
  Select_Word_Right,
  Select_Start,
  Select_End,  // 40
};

enum class Edit_Motion : int32_t {
  Start = 0,
  End,
  Left,
  Right,
  Up,
  Down,
  Page_Up,
  Page_Down,
  Word_Left,
  Word_Right,
  Word_Start,
  Word_End,
  Line_Start,
  Line_End,
  Text_Line_Start,
  Text_Line_End,
  Smart_Line_Start,
  Smart_Line_End,  // 17
};

// One snapshot: the whole text with its selection, never a difference.
struct Undo_State {
  std::array<int64_t, 2> selection{0, 0};
  std::string text;
};

// What a clipboard read gives: the text, and whether the read worked.
struct Clipboard_Text {
  std::string text;
  bool ok = false;
};

struct State {
  // selection[0] is the caret (the end that moves), selection[1] the anchor.
  std::array<int64_t, 2> selection{0, 0};
  // The caret's visual line, supplied by the owner.
  int64_t line_start = 0, line_end = 0;
  // The caller's text; nil means detached: edits do nothing, the text is empty.
  std::string* builder = nullptr;
  // Targets of the vertical motions, supplied by the owner.
  int64_t up_index = 0, down_index = 0, page_up_index = 0, page_down_index = 0;
  // True after a vertical motion, false after any other command but Copy.
  bool moved_vertically = false;
  // Left and Right step by extended grapheme clusters instead of code points.
  bool translate_by_grapheme = false;
  // Classifies code points for word motions and the word undo rule; nil gives
  // tab, line feed and space as Space and everything else as Word.
  Word_Class (*word_class)(uint32_t code_point) = nullptr;
  Option_Set options;
  // The two snapshot stacks, newest last; the state owns the records.
  std::vector<Undo_State> undo, redo;
  Undo_Break_Set undo_breaks;
  int64_t id = 0;  // the owner's id for the edited field; not read here
  // Monotonic nanoseconds: set by the owner before it sends commands.
  int64_t current_time = 0;
  int64_t last_edit_time = 0;
  // Edits further apart than this (nanoseconds) start a new undo group.
  int64_t undo_timeout = 0;
  // Puts text on the clipboard; nil disables copy and cut.
  bool (*set_clipboard)(void* user_data, std::string_view text) = nullptr;
  // Reads the clipboard; nil disables paste.
  Clipboard_Text (*get_clipboard)(void* user_data) = nullptr;
  void* clipboard_user_data = nullptr;

  // Kept between edits by the grouping rules.
  Edit_Kind _last_edit = Edit_Kind::None;
  int64_t _last_caret = 0;
  int64_t _edit_depth = 0;
  int64_t _undo_groups = 0;  // explicitly opened groups; nothing here opens one
  bool _undo_break = false;
  // FNV-1a 64 of the text last copied as a whole line; 0 otherwise.
  uint64_t _clipboard_line_hash = 0;
};

// Attaches the caller's buffer: the whole text selected, both stacks emptied.
void attach(State* state, std::string* builder);

void perform(State* state, Edit_Command command);

// Inserts text at a position as an Insert edit; the number of bytes inserted.
int64_t insert(State* state, int64_t position, std::string_view text);
// Removes the bytes between the two positions, in either order, as a Remove edit.
void remove_range(State* state, int64_t low, int64_t high);
// Types text at the caret, replacing the selection; one undo step.
void input_text(State* state, std::string_view text);
// Deletes the selection, or the span between the caret and the motion's target.
void delete_to(State* state, Edit_Motion motion);
int64_t translate_position(State* state, Edit_Motion motion);

struct Copy_Range {
  int64_t low = 0, high = 0;
  bool whole_line = false;
};
Copy_Range copy_range(State* state);
// Puts the copy range on the clipboard; false, leaving the clipboard as it
// was, when the range is empty or no clipboard is installed.
bool copy_selection(State* state);

// The grouping rule, run before every change of the text.
void undo_checkpoint(State* state, Edit_Kind kind, int64_t position, uint32_t code_point);
void undo_state_push(State* state, std::vector<Undo_State>* stack);
// Moves the newest record of `from` into the text, the current text onto `to`.
void undo(State* state, std::vector<Undo_State>* from, std::vector<Undo_State>* to);
void undo_clear(State* state, std::vector<Undo_State>* stack);

// The graphemes of word motions: a base code point with the extending code
// points after it; a control stands alone; an invalid byte is a one-byte U+FFFD.
struct Grapheme {
  int64_t index = 0;
  Word_Class word_class = Word_Class::Space;
};
Grapheme grapheme_prev(const State* state, int64_t index);
Grapheme grapheme_next(const State* state, int64_t index);
bool grapheme_extend(uint32_t code_point);

// Frees both stacks and detaches the buffer.
void destroy(State* state);

}  // namespace text_edit
