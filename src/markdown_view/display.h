#pragma once
// What the build and the measuring walk alike: which children of a block are
// shown, in which order, and how containers nested past the display depth
// lend their blocks to the container at that depth. Internal to the view.

#include <vector>

#include "markdown_view/markdown_view.h"

namespace markdown_view {

inline const markdown::Block& block_at(const View* view, int64_t index) { return view->doc->blocks[size_t(index)]; }

// A heading's text style: levels 1 and 2 take the theme's heading styles,
// deeper ones body text, bold, and low from level 5. The build and the
// measuring walk both take it from here, so their heights agree.
struct Heading_Style {
  ui::Text_Style style;
  bool bold;
  bool low;
};
inline Heading_Style heading_style(const View* view, const markdown::Block& b) {
  const ui::Text_Style style = b.level == 1   ? view->theme.h1_style
                               : b.level == 2 ? view->theme.h2_style
                                              : ui::Text_Style::Body;
  return {style, style == ui::Text_Style::Body, b.level >= 5};
}

// An ordered list item's marker, "12.", in the frame arena.
std::string_view number_text(ui::Context* ctx, int64_t number);

// Quotes and lists open a level of nesting (a list's items share its level).
inline bool opens_level(markdown::Block_Kind kind) {
  return kind == markdown::Block_Kind::Quote || kind == markdown::Block_Kind::List;
}

// Whether a child of `parent` is shown at all.
inline bool child_shown(const View* view, int64_t parent, int64_t child) {
  if (parent == 0 && view->block_visible && !view->block_visible(view->doc, child, view->user)) return false;
  if (block_at(view, child).kind == markdown::Block_Kind::Front_Matter && !view->theme.show_front_matter) return false;
  return true;
}

// The next block after `at` in document order that is not a container,
// within the subtree of `root` (start with at == root); -1 after the last.
// Walks by the parent links, so the nesting costs no stack.
inline int64_t next_leaf(const View* view, int64_t root, int64_t at) {
  int64_t b = at;
  bool descend = at == root;
  for (;;) {
    const markdown::Block& x = block_at(view, b);
    if (descend && x.first_child >= 0) {
      b = x.first_child;
    } else {
      while (b != root && block_at(view, b).next < 0) b = block_at(view, b).parent;
      if (b == root) return -1;
      b = block_at(view, b).next;
    }
    const markdown::Block_Kind kind = block_at(view, b).kind;
    if (!opens_level(kind) && kind != markdown::Block_Kind::Item) return b;
    descend = true;
  }
}

// The blocks of a container nested past the display depth, in order: kept
// in the view's cache, as a scroll pass asks for them again. What it gives
// lives until another container is asked for: no leaf it gives is one.
inline const std::vector<int64_t>& lent_blocks(const View* view, int64_t container, std::vector<int64_t>* scratch) {
  std::vector<int64_t>* out = scratch;
  if (view->cache) {
    auto [at, fresh] = view->cache->lent.try_emplace(container);
    if (!fresh) return at->second;
    out = &at->second;
  }
  out->clear();
  for (int64_t leaf = next_leaf(view, container, container); leaf >= 0; leaf = next_leaf(view, container, leaf))
    out->push_back(leaf);
  return *out;
}

// Calls `visit(child)` for each block shown as a child of `block`, in order,
// while it returns true. Below the display depth a nested quote or list opens
// no level: its blocks follow one another at this depth instead.
template <class Visit>
void for_each_shown_child(const View* view, int64_t block, Visit&& visit) {
  const bool flat = view->depth >= display_depth;
  for (int64_t child = block_at(view, block).first_child; child >= 0; child = block_at(view, child).next) {
    if (!child_shown(view, block, child)) continue;
    if (!flat || !opens_level(block_at(view, child).kind)) {
      if (!visit(child)) return;
      continue;
    }
    std::vector<int64_t> scratch;
    for (int64_t leaf : lent_blocks(view, child, &scratch)) {
      if (!child_shown(view, -1, leaf)) continue;
      if (!visit(leaf)) return;
    }
  }
}

// Opens one level of nesting for its lifetime.
struct Level {
  View* view;
  explicit Level(View* v) : view(v) { ++view->depth; }
  ~Level() { --view->depth; }
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;
};

// Gives back the frame arena used in its lifetime: for scratch work such as
// measuring a block that is not built.
struct Arena_Scope {
  ui::Context* ctx;
  size_t mark;
  explicit Arena_Scope(ui::Context* c) : ctx(c), mark(c->element_arena.used()) {}
  ~Arena_Scope() { ctx->element_arena.rewind(mark); }
  Arena_Scope(const Arena_Scope&) = delete;
  Arena_Scope& operator=(const Arena_Scope&) = delete;
};

// measure_block that also fills the heights cache with what a partial build
// places blocks by (the heights of nested blocks, table rows and columns,
// list marker columns).
int64_t measure_recorded(View* view, int64_t block, int64_t width);

// The text of the line under a table that leaves columns out (frame arena).
std::string_view hidden_columns_text(ui::Context* ctx, int64_t hidden);
// Its rich text: low body text with the body line height.
ui::Rich_Text hidden_columns_rich(View* view, int64_t hidden);

}  // namespace markdown_view
