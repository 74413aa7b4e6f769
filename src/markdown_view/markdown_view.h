#pragma once
// The Markdown view: turns a parsed markdown::Document into UI elements once
// per build pass. Headings, paragraphs and table cells become rich labels;
// lists, quotes, code, tables and rules get element kinds of their own. A
// long document is built only near the visible part of its scroll view,
// placed by block heights measured without building (and kept in a Cache
// that the caller owns), so measuring must agree with the elements exactly.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "markdown/markdown.h"
#include "ui/context.h"
#include "ui/element.h"
#include "ui/paint.h"
#include "ui/rich_label.h"
#include "ui/rich_text.h"
#include "ui/theme.h"

namespace markdown_view {

// ---- Types ----

// Layout constants of one use of the view; compared whole by the heights cache.
struct Theme {
  int64_t measure = 0;  // max content width; 0 or less: none
  int64_t block_gap = 0;
  int64_t tight_gap = 0;
  int64_t heading_gap[6] = {};
  int64_t heading_after = 0;
  ui::Text_Style h1_style = ui::Text_Style::Heading;
  ui::Text_Style h2_style = ui::Text_Style::Heading;
  int64_t body_line_height = 0;
  int64_t code_line_height = 0;
  float body_leading = 0;  // kept for the caller
  float code_leading = 0;  // kept for the caller
  int64_t marker_width = 0;
  int64_t marker_gap = 0;
  int64_t quote_indent = 0;
  int64_t code_padding = 0;
  int64_t table_cell_padding = 0;
  int64_t table_radius = 0;  // 0 or less: the toolkit's radius[XS]
  bool table_column_rules = false;
  bool show_front_matter = false;
  bool operator==(const Theme&) const = default;
};

// A table as measured over all its rows, so that a table built only in part
// divides its width as the whole table would and finds its rows in range.
struct Table_Shape {
  std::vector<int64_t> natural, minimum;  // per column, padding included, at most table_column_limit
  int64_t hidden = 0;                     // columns past the limit, not shown
  std::vector<int64_t> rows;              // the row blocks
  std::vector<int64_t> tops;              // each row's top from the table's, then the last row's bottom
  int64_t header_rows = 0;
};

// Per document, owned by the caller between passes.
struct Cache {
  ui::Rich_Layout_Cache layouts;  // limit above 0 once initialised
  // By block index: a top-level block's height, and for the blocks inside
  // one the heights a partial build places them by (an item's content, a
  // table row).
  std::vector<int64_t> heights;
  // By block index, for the top-level blocks: 1 when `heights` holds the
  // block's measured height, 0 while it holds an estimate from the block's
  // size. A long document is measured near its viewport first; the rest a
  // part per pass, about `measure_budget` bytes of text from `measure_next`
  // on in document order, while the view keeps what shows in place.
  std::vector<uint8_t> exact;
  int64_t estimated = 0;  // top-level blocks still estimated
  int64_t measure_next = -1;
  int64_t measure_budget = int64_t(64) << 10;
  absl::flat_hash_map<int64_t, Table_Shape> tables;  // by table block
  absl::flat_hash_map<int64_t, int64_t> markers;       // a list's marker column, by list block
  // The blocks a container nested past the display depth lends to the one
  // at that depth, by container block: found once per document.
  absl::flat_hash_map<int64_t, std::vector<int64_t>> lent;
  int64_t height_width = 0;  // the width measured at, within the theme's measure
  Theme height_theme;
  ui::Spacing_Table<int64_t> font_size{};
  ui::Table<ui::Text_Font, ui::Text_Style, ui::text_style_count> text_fonts{};
  bool height_valid = false;
  // Where the shown top-level blocks sit, kept while the heights and the
  // caller's `visible_key` stay the same, so that a scroll pass finds the
  // first visible block by binary search instead of walking every block.
  std::vector<int64_t> placed_blocks;  // shown top-level blocks, in order
  std::vector<int64_t> placed_tops;    // the top of each, from the document's top
  int64_t placed_total = 0;
  uint64_t placed_key = 0;
  bool placed_valid = false;
  // The first block whose height changed since the placement was made, or
  // -1: the tops below it are moved, not found again.
  int64_t placed_stale = -1;
};

inline constexpr int64_t layout_limit = 4096;
// Containers (quotes, lists) nested deeper show their blocks at this depth.
// Each level indents (a list by its marker column, 24 pixels in the reader),
// so the depth leaves the blocks shown there room at the reader's width.
inline constexpr int64_t display_depth = 16;
// A table shows at most this many columns and says how many it leaves out.
inline constexpr int64_t table_column_limit = 256;

using Block_Visible = bool (*)(const markdown::Document* doc, int64_t block, void* user);
using Block_Opacity = float (*)(const markdown::Document* doc, int64_t block, ui::Rect bounds, void* user);
using Code_Link = bool (*)(std::string_view text, void* user, std::string_view* target);
using Highlight = std::span<const ui::Rich_Span> (*)(std::string_view language, const ui::Rich_Text& rich, void* user,
                                                     ui::Context* ctx);
using Style_Run = void (*)(const markdown::Document* doc, int64_t block, markdown::Inline_Flags flags,
                           ui::Rich_Style* style, void* user);
// Sorted, non-overlapping byte ranges of `text`, in the frame arena.
using Marks = std::span<const ui::Rich_Range> (*)(const markdown::Document* doc, int64_t block, std::string_view text,
                                                  void* user, ui::Context* ctx);

// The build context of one pass; hooks may be nil.
struct View {
  ui::Context* ctx = nullptr;
  const markdown::Document* doc = nullptr;
  ui::Rich_Layout_Cache* layouts = nullptr;
  Cache* cache = nullptr;
  Theme theme;
  Block_Visible block_visible = nullptr;
  // Changes whenever `block_visible` may answer differently; the placement
  // of a virtual build is kept while it stays the same.
  uint64_t visible_key = 0;
  Block_Opacity block_opacity = nullptr;
  Code_Link code_link = nullptr;
  Highlight highlight = nullptr;
  Style_Run style_run = nullptr;
  Marks marks = nullptr;
  void* user = nullptr;
  bool low = false;
  bool opacity_applied = false;
  int64_t depth = 0;  // containers open around the blocks being built or measured
  // Outputs: the first link activated in this build.
  std::string_view activated_destination;
  std::string_view activated_title;
  int64_t activated_block = 0;
  bool activated = false;
};

// ---- Element records (frame arena) ----

// The heights an element gave in this pass for the last two widths asked,
// so that a subtree is measured once per width, not again by every ancestor.
struct Height_Memo {
  int64_t width[2] = {-1, -1};
  int64_t height[2] = {0, 0};
  int next = 0;
};

struct Md_Document {
  ui::Element element;
  int64_t measure = 0;
  int64_t total = 0;
  std::span<int64_t> offsets;  // top of each built child (virtual build only)
  bool placed = false;         // the virtual build: children sit at `offsets`
  Height_Memo memo;
};

// A tall stack reaching out of the visible range is built in part: only the
// children near it, placed at `offsets`, with the measured `total`.
struct Md_Stack {
  ui::Element element;
  int64_t measure = 0;
  int64_t indent = 0;
  bool quote = false;
  int64_t total = 0;
  std::span<int64_t> offsets;
  bool placed = false;
  Height_Memo memo;
};

struct Md_Item {
  ui::Element element;
  std::string_view marker;
  int64_t marker_width = 0;
  int64_t gap = 0;
  int64_t line_height = 0;
  bool ordered = false;
  markdown::Task_State task = markdown::Task_State::None;
  int64_t depth = 1;
  Height_Memo memo;
};

struct Md_Code_Box {
  ui::Element element;
  int64_t padding = 0;
};

struct Md_Table {
  ui::Element element;
  int64_t rows = 0, columns = 0, header_rows = 0, padding = 0, radius = 0;
  bool column_rules = false;
  std::span<int64_t> widths;
  std::span<int64_t> heights;
  std::span<ui::Element*> cells;
  int64_t measured_frame = -1;  // the pass whose arrays these are
  int64_t cells_frame = -1;
  // Each column's natural and minimum width over all rows: from the cells on
  // first use in a pass, or given by the build of a table built in part.
  std::span<int64_t> natural, minimum;
  // Built in part: only rows [first_row, first_row + built_rows) have cells;
  // `heights` holds their measured heights, the first at `first_top` from the
  // table's top, and the table is `total` high.
  bool placed = false;
  int64_t first_row = 0;
  int64_t built_rows = 0;
  int64_t first_top = 0;
  int64_t total = 0;
  Height_Memo memo;
};

struct Md_Rule {
  ui::Element element;
};

struct Md_Space {
  ui::Element element;
  int64_t height = 0;
};

// ---- Build (view.cpp) ----

void cache_init(Cache* cache);
// Frees the layouts and heights and zeroes the cache; an uninitialised one is left alone.
void cache_destroy(Cache* cache);
// Forgets layouts and heights of a changed document; the cache stays usable.
void cache_reset(Cache* cache);

int64_t gap_before(const View* view, int64_t previous, int64_t current, bool tight);
std::string_view block_key(View* view, std::string_view prefix, int64_t index);
void build_virtual(View* view, ui::Element* parent, ui::Scroll_View* scroll);
// Makes the heights those of `width`, estimating the blocks past the budget;
// true when they were made anew.
bool heights_ensure(View* view, int64_t width);
void build_children(View* view, ui::Element* parent, int64_t block, bool tight);
void build_block(View* view, ui::Element* parent, int64_t block, bool tight);

// ---- Measuring and tables (measure.cpp) ----

int64_t measure_block(View* view, int64_t block, int64_t width);
int64_t measure_children(View* view, int64_t block, int64_t width, bool tight);
int64_t table_height(View* view, int64_t block, int64_t width);
int64_t table_measure(Md_Table* table, int64_t width);
// The natural width, and the minimum through `min_width`.
int64_t table_column_width(Md_Table* table, int64_t column, int64_t* min_width);
ui::Element* table_cell(Md_Table* table, int64_t row, int64_t column);

// Dividing a width among columns of natural and minimum widths (padding included).
void table_divide(std::span<const int64_t> natural, std::span<const int64_t> minimum, int64_t width,
                  std::span<int64_t> out);
// A cell text's minimum width: the widest word of the unwrapped layout, plus 1.
int64_t cell_min_width(const ui::Rich_Layout* layout, std::string_view text);
// The marker column of a list: at least marker_width, an ordered list's widest "%d.".
int64_t list_marker_width(View* view, int64_t list);

// ---- Rich text of inlines (rich.cpp) ----

ui::Rich_Text rich_for(View* view, int64_t block, ui::Text_Style style, bool bold, bool low);
void take_link_activation(View* view, ui::Rich_Label* label, int64_t block);
std::string_view rich_link_title(View* view, int64_t block, int64_t number);

// The code box's text: literal, highlighted for Code, then marked.
ui::Rich_Text code_rich(View* view, int64_t block);
// The info string up to its first space, tab or "{".
std::string_view code_language(std::string_view info);

// ---- Elements (elements.cpp) ----

Md_Document* md_document_make(ui::Element* parent, std::string_view key, int64_t measure);
Md_Stack* md_stack_make(ui::Element* parent, std::string_view key, int64_t indent, int64_t measure, bool quote);
Md_Space* md_space_make(ui::Element* parent, std::string_view key, int64_t height);
Md_Item* md_item_make(ui::Element* parent, std::string_view key);
Md_Code_Box* md_code_box_make(ui::Element* parent, std::string_view key, int64_t padding);
Md_Table* md_table_make(ui::Element* parent, std::string_view key);
Md_Rule* md_rule_make(ui::Element* parent, std::string_view key);

// A child's height at a width: height_for_width, else height, else 0.
int64_t child_height(ui::Element* child, int64_t width);

// A zeroed array of `count` values in the frame arena.
template <class T>
std::span<T> frame_array(ui::Context* ctx, int64_t count) {
  if (count <= 0) return {};
  void* mem = ui::element_arena_alloc(ctx, sizeof(T) * size_t(count), alignof(T), "markdown view");
  return {static_cast<T*>(mem), size_t(count)};
}

}  // namespace markdown_view
