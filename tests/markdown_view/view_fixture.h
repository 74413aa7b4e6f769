// A Markdown document shown in a vertical scroll view on the headless
// driver, with the reader's layout constants.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "driver.h"
#include "markdown/markdown.h"
#include "markdown_view/markdown_view.h"
#include "ui/scroll.h"

namespace md_test {

inline markdown_view::Theme reader_theme() {
  markdown_view::Theme t;
  t.measure = 660;
  t.block_gap = 12;
  t.tight_gap = 4;
  const int64_t gaps[6] = {22, 20, 18, 16, 14, 14};
  for (int i = 0; i < 6; ++i) t.heading_gap[i] = gaps[i];
  t.heading_after = 6;
  t.body_line_height = 25;
  t.code_line_height = 20;
  t.body_leading = 1.5f;
  t.code_leading = 1.4f;
  t.marker_width = 18;
  t.marker_gap = 6;
  t.quote_indent = 16;
  t.code_padding = 10;
  t.table_cell_padding = 8;
  t.table_radius = 12;
  return t;
}

struct Shown {
  ui_test::Driver d;
  markdown::Document doc;
  markdown_view::Cache cache;
  markdown_view::View last;  // the view of the last pass, outputs included
  std::function<void(markdown_view::View&)> setup;  // hooks, theme changes

  explicit Shown(std::string_view text, ui::Rect viewport = {0, 800, 0, 600}) : d(viewport), doc(markdown::parse(text)) {
    markdown_view::cache_init(&cache);
  }
  ~Shown() {
    markdown_view::cache_destroy(&cache);
    markdown::destroy(doc);
  }

  markdown_view::View view() {
    markdown_view::View v;
    v.ctx = &d.ctx;
    v.doc = &doc;
    v.cache = &cache;
    v.layouts = &cache.layouts;
    v.theme = reader_theme();
    if (setup) setup(v);
    return v;
  }

  void pass() {
    d.pass([&](ui::Element* root) {
      ui::Scroll_View* scroll =
          ui::scroll_view_make(root, "scroll", {ui::Scroll_Axis::Vertical}, ui::Scroll_Bar_Policy::Overlay, 100000);
      last = view();
      markdown_view::build_virtual(&last, &scroll->element, scroll);
    });
  }

  // A pass that builds every block, stacked, without the virtual build: where
  // the blocks of a whole document sit.
  void pass_whole() {
    d.pass([&](ui::Element* root) {
      ui::Scroll_View* scroll =
          ui::scroll_view_make(root, "scroll", {ui::Scroll_Axis::Vertical}, ui::Scroll_Bar_Policy::Overlay, 100000);
      last = view();
      markdown_view::Md_Document* doc = markdown_view::md_document_make(&scroll->element, "markdown", last.theme.measure);
      markdown_view::build_children(&last, &doc->element, 0, false);
    });
  }

  ui::Element* document() { return d.element({"scroll", "markdown"}); }
  markdown_view::Md_Document* md_document() { return reinterpret_cast<markdown_view::Md_Document*>(document()); }
};

}  // namespace md_test
