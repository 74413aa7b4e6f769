// The element that shows one rich text: wrapped to its width or unwrapped,
// aligned left, centred or right, with span fills, chips, underline and
// strike, syntax inks, and links that are focusable child elements reporting
// Activated. A keyed label is selectable (drag, shift-click, double-click a
// word, select all, copy); one selection exists per UI context. The core
// reads its spans and their fills, through which find_rich_label finds the
// first search hit.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ui/element.h"
#include "ui/rich_text.h"

namespace ui {

enum class Rich_Align : uint8_t { Left = 0, Center = 1, Right = 2 };

struct Rich_Link;

// struct_name "Rich_Label"; no flags. Per pass, in the frame arena.
struct Rich_Label {
  Element element;
  Rich_Text rich;  // a copy; its text, spans and links are borrowed for the pass
  Rich_Layout_Cache* cache = nullptr;  // may be nil
  Rich_Layout* layout = nullptr;       // the layout used in this pass
  bool low = false;                    // plain text in text_low
  bool selectable = false;             // exactly when the label has a key
  bool nowrap = false;                 // one line per hard line
  Rich_Align align = Rich_Align::Left;
  // In number order: one per entry of the rich text's links, or, past a few
  // hundred, one per link on the lines that can show.
  std::span<Rich_Link*> links;
};

// struct_name "Rich_Link"; a Tab_Stop child of its label.
struct Rich_Link {
  Element element;
  Rich_Label* label = nullptr;
  int64_t index = 0;              // its link number, from 1
  std::string_view name;          // from its first span's start to its last span's end
  std::string_view destination;
};

// The caller sets `nowrap` and `align` afterwards. Takes the context's
// selection back into the new text when the label owns it.
Rich_Label* rich_label_make(Element* parent, std::string_view key, const Rich_Text& rich, Rich_Layout_Cache* cache,
                            bool low);
// The layout at a width (0 when nowrap), kept for the pass.
Rich_Layout* rich_label_layout(Rich_Label* label, int64_t width);
// The left edge of a laid-out line after alignment.
int64_t rich_label_line_x0(const Rich_Label* label, const Rich_Line& line);
Rect rich_fragment_rect(const Rich_Label* label, int64_t line, const Rich_Fragment& fragment);
// The caret position (a byte offset at a boundary) nearest to a point.
int64_t rich_label_index_at(const Rich_Label* label, int64_t x, int64_t y);

// Word characters of the double click: letters, decimal digits, the
// superscripts one to three and '_'. Combining marks count when they follow a
// word character, which the caller decides.
bool rich_word_base(uint32_t code_point);
bool rich_combining_mark(uint32_t code_point);

}  // namespace ui
