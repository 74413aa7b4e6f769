#pragma once
// The task reader's own element kinds besides the Markdown body: the title
// row with the number chip, the property table and its cells, and the
// connections block with its entries; the procedures that turn a related
// task into a connection item; and the small helpers the reader uses.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ui/context.h"
#include "ui/element.h"
#include "ui/text_lines.h"
#include "varnel/store/task.h"

namespace varnel {

struct App_State;

// What activating a connection entry opens.
struct Connection_Target {
  Task_Ref task;
  bool archived = false;          // `task` indexes its project's `archived`
  std::string_view document;      // a path key of the relation graph; non-empty for a document
};

// One entry of the connections block; texts in the frame arena.
struct Connection_Item {
  std::string_view group;  // "Blocked by", "Unblocks", "Links", "Shared files"
  std::string_view label;  // identity text, hashed into the entry's key
  std::string_view number;
  std::string_view title;
  std::string_view note;
  bool note_mono = false;
  bool dot = false;
  Status_Tone tone = Status_Tone::Other;
  bool inert = false;
  Connection_Target target;
};

// The most lines the reader's title row shows; a longer title ends its last
// line with "…".
inline constexpr int64_t title_lines_shown = 12;

struct Title_Row {
  ui::Element element;
  std::string_view number;
  std::string_view title;
  ui::Text_Line* lines = nullptr;  // the title's display lines at the last measure
  int64_t line_count = 0;
  // When the title goes on past the lines shown: the last line, cut back to
  // fit with "…", drawn instead of lines[line_count - 1]; empty otherwise.
  std::string_view last_line;
  // The width of the last measure and its height: a pass measures at the
  // same width more than once.
  int64_t measured_width = -1;
  int64_t measured_height = 0;
};

struct Property_Table {
  ui::Element element;
};

struct Markdown_Property {
  ui::Element element;
  std::string_view label;
  std::string_view value;
  bool ember = false;
  std::span<const std::string_view> values;
};

struct Connection_Block {
  ui::Element element;
  int64_t label_width = 0;
  int64_t number_width = 0;  // 0 when no entry has a number
};

struct Connection_Entry {
  ui::Element element;
  Connection_Block* block = nullptr;
  Connection_Item item;
  bool first = false;  // its group differs from the previous entry's
};

void add_task(ui::Context* ctx, std::vector<Connection_Item>& items, const App_State& app, Task_Ref current,
              Task_Ref ref, std::string_view group, std::string_view note, bool mono);
void add_archived(ui::Context* ctx, std::vector<Connection_Item>& items, const App_State& app, Task_Ref current,
                  Task_Ref ref, std::string_view group);

// The part of `path` after `root` and "/", or `path` unchanged.
std::string_view path_under_root(std::string_view root, std::string_view path);
bool connection_ref_less(Task_Ref a, Task_Ref b);
// The line height of a text style for a leading factor (1.5 when not above 0).
int64_t style_line_height(ui::Context* ctx, ui::Text_Style style, float leading);

Title_Row* title_row_make(ui::Element* parent, std::string_view number, std::string_view title);
int64_t title_row_measure(Title_Row* row, int64_t width);
Property_Table* property_table_make(ui::Element* parent, std::string_view key);
Markdown_Property* markdown_property_make(ui::Element* parent, std::string_view key);
Connection_Block* connection_block_make(ui::Element* parent, std::string_view key);
Connection_Entry* connection_entry_make(Connection_Block* block, std::string_view key, const Connection_Item& item,
                                        bool first);

}  // namespace varnel
