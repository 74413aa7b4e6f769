// What the toolkit core keeps and reads of text fields: the per-id editing
// sessions and the part of the field record the dispatch and the caret use.
// The field's maker, receivers and painter come with the widgets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/element.h"
#include "ui/motion.h"

namespace text_edit {
struct State;
}

namespace ui {

// The IME's uncommitted text with its cursor and selection end (byte offsets).
struct Text_Composition {
  std::string text;
  int64_t caret = 0;
  int64_t selected_end = 0;
};
void text_composition_clear(Text_Composition* composition);

// How a session reaches the editing state it owns, which belongs to the
// text-editing package: the field that creates the state installs these.
struct Text_Edit_Ops {
  // Destroys the state (its undo and redo records) and frees it.
  void (*destroy)(text_edit::State* state) = nullptr;
  // The selection: the caret (moving end) first, the anchor second.
  std::array<int64_t, 2> (*selection)(const text_edit::State* state) = nullptr;
  // Collapses the selection onto the caret.
  void (*collapse)(text_edit::State* state) = nullptr;
};

// The editing state's own operations; a session that creates its state
// installs these beside it.
extern const Text_Edit_Ops text_edit_ops;

// Owns its editing state; dropping the session destroys it.
struct Text_Edit_Handle {
  text_edit::State* state = nullptr;
  const Text_Edit_Ops* ops = nullptr;

  Text_Edit_Handle() = default;
  Text_Edit_Handle(const Text_Edit_Handle&) = delete;
  Text_Edit_Handle& operator=(const Text_Edit_Handle&) = delete;
  ~Text_Edit_Handle() { reset(); }
  void reset(text_edit::State* s = nullptr, const Text_Edit_Ops* o = nullptr) {
    if (state && ops && ops->destroy) ops->destroy(state);
    state = s;
    ops = o;
  }
  std::array<int64_t, 2> selection() const {
    if (state && ops && ops->selection) return ops->selection(state);
    return {0, 0};
  }
  void collapse() {
    if (state && ops && ops->collapse) ops->collapse(state);
  }
};

struct Text_Session {
  Text_Edit_Handle edit;
  Text_Composition composition;
  Caret_Motion caret;
  int64_t scroll_x = 0;
};

struct Text_Area_Session {
  Text_Edit_Handle edit;
  Text_Composition composition;
  int64_t scroll_y = 0;
  float preferred_x = 0;
  bool preferred_x_valid = false;
  bool focused_last = false;
  Caret_Motion caret;
};

Text_Session* context_text_session(Context* ctx, int64_t id);

// The single-line text field; its record begins with an Element whose
// struct_name is "Text_Field".
struct Text_Field {
  Element element;
  std::string* value = nullptr;  // the caller's text
  std::string_view placeholder;
  bool embedded = false;
  Text_Session* session = nullptr;
  // The displayed text during a composition, cached for one pass. Outside a
  // composition it is a view into `value`, so every change of the text, the
  // selection or the composition clears `visual_ready`: an edit that grows
  // the text moves it to another buffer.
  std::string_view visual_text;
  int64_t visual_start = 0, visual_end = 0, visual_caret = 0;
  bool visual_ready = false;
};

// Width, in the theme's Body font, of the shown text before the caret.
float text_field_caret_x(Text_Field* field);

// Makes the field for the caller's text and attaches that text to the field's
// session (its editing state is made on first use). Attaching another string
// selects its whole text and forgets the undo history. The string must
// outlive the pass's dispatch. The caller takes Text_Changed and
// Text_Submitted of the field's id itself.
Text_Field* text_field_make(Element* parent, std::string_view key, std::string* value, std::string_view placeholder);

// The caret stop (grapheme boundary) of the stored text nearest to a pointer x;
// on equal distance the earlier stop.
int64_t text_field_index_at(Text_Field* field, int64_t x);

}  // namespace ui
