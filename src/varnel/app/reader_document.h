#pragma once
// The reader's document: one parsed Markdown file with its Markdown-view
// cache and the inline-code texts that name files of the project, parsed
// again only when the file's path or text changes; the property rows shown
// for a task's header; the title normalisation that recognises a leading
// heading that only repeats the task's title.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "markdown/markdown.h"
#include "markdown_view/markdown_view.h"
#include "varnel/store/task.h"

namespace varnel {

struct App_State;

struct Reader {
  std::string path;  // of the parsed file; empty when nothing is parsed
  std::string text;  // the parsed text, so a reuse compares bytes, not only hashes
  uint64_t hash = 0;
  // Where the parsed text lay in the snapshot with this serial (0: not in one).
  const char* source = nullptr;
  uint64_t serial = 0;
  bool parsed = false;
  markdown::Document doc;
  markdown_view::Cache cache;
  std::unordered_map<std::string, std::string> code_links;  // inline-code text -> resolved path
  // Whether the body's first heading repeats the title, found once for a
  // title of the snapshot with `serial` (the title read where it lies): a
  // title of megabytes is not compared again on every pass.
  struct Heading_Match {
    uint64_t serial = 0;
    const char* title = nullptr;
    size_t title_size = 0;
    int64_t block = -1;
    bool repeats = false;
  } heading_match;
};

struct Reader_Property {
  std::string label;
  std::string value;
  bool ember = false;               // the running marker before the value
  std::vector<std::string> values;  // the value as separate words; empty for a plain value
};

// The parsed body of `text`, reused while path and text stay byte-identical.
// A non-empty `root` resolves inline-code texts that name Markdown files.
// `serial` is that of the snapshot `text` lies in (Snapshot::serial), or 0:
// the same text of the same snapshot is then known unchanged without
// comparing a long body byte by byte on every pass.
const markdown::Document* markdown_document(Reader& reader, std::string_view path, std::string_view text,
                                            std::string_view root, uint64_t serial = 0);
void markdown_reset(Reader& reader);
void reader_destroy(Reader& reader);

// The header rows of a task; without `app` the rows that need the relation
// graph or the settings are left out or take defaults.
std::vector<Reader_Property> task_properties(const Task& task, const App_State* app);

// Whether a heading repeats a task's title: the same letters and numbers in
// simple lower case, all else (spaces, punctuation, marks, bad bytes) left
// out, and at least one letter or number.
bool heading_repeats_title(std::string_view heading, std::string_view title);

}  // namespace varnel
