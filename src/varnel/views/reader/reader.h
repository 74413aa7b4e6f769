#pragma once
// The task reader: one task shown as a title row with its number, a table
// of header and front-matter properties, the connections to other tasks and
// files, and the Markdown body, built near the visible part only. The same
// pass acts on the previous pass's clicks: a body link selects a task, opens
// a file in the reference pane or is copied; an entry opens what it stands
// for; after a task search the first match is scrolled into view.

#include <span>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "markdown/markdown.h"
#include "markdown_view/markdown_view.h"
#include "ui/element.h"
#include "ui/scroll.h"
#include "varnel/app/reader_document.h"
#include "varnel/views/reader/reader_elements.h"

namespace varnel {

struct App_State;

// Built at the start of every call; the Markdown view's hooks read it.
struct Reader_Plan {
  absl::flat_hash_map<int64_t, bool> hidden;  // top-level blocks the body must not show
  std::vector<Reader_Property> properties;   // header rows, then front-matter rows
  const decltype(Reader::code_links)* code_links = nullptr;
  std::vector<std::string> words;  // the task search's words when this task is highlighted
};

// The reader's layout constants for the Markdown view.
markdown_view::Theme reader_theme(ui::Context* ctx);

// `reader` keeps whether the first heading repeats the title.
Reader_Plan reader_plan(const markdown::Document* doc, std::string_view raw_title,
                        std::span<const Reader_Property> properties, Reader& reader);
bool reader_block_visible(const markdown::Document* doc, int64_t block, void* user);
// Changes whenever the plan hides other blocks: the view keeps its placement while it stays.
uint64_t reader_visible_key(const Reader_Plan& plan);
bool reader_code_link(std::string_view text, void* user, std::string_view* target);

// The connection list of the task at `path`; empty without a built graph.
std::vector<Connection_Item> connection_items(ui::Context* ctx, const App_State& app, std::string_view path);

// `title` is shown as it is, not copied: it must live until the tree is
// built again (a task's title in the snapshot does).
void build_reader(ui::Element* parent, App_State& app, Reader& reader, const markdown::Document* doc,
                  std::string_view path, std::string_view raw_title, std::span<const Reader_Property> properties,
                  ui::Scroll_View* scroll, std::string_view title, std::string_view number);

// Before a pass builds: forgets the document of the preview and of the
// board's card once that file is no longer shown there (another task,
// project or view, or the card closed). The last pass's elements are gone,
// so nothing reads it; and a file shown again later is parsed again, with
// its inline code checked against the disk as it is then.
void readers_pass_begin(App_State& state);

}  // namespace varnel
