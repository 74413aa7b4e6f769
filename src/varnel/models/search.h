#pragma once
// Task search: the query's words, the word-start match with Unicode simple
// case folding, the search over one project or all, the result order, the
// one-line snippet around the first body match and the highlight ranges the
// reader draws. The palette that shows it is built in search_view.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quick_open/quick_open.h"
#include "varnel/store/task.h"

namespace varnel {

enum class Search_Scope : uint8_t { Project = 0, All = 1 };

struct Search_Result {
  int64_t project = 0;
  int64_t task = 0;
  bool in_title = false;  // every word hit the title (or the id)
  int64_t body_at = -1;   // earliest body match in the whole text; -1: none
  bool operator==(const Search_Result&) const = default;
};

struct Task_Search {
  quick_open::State palette;  // its query is the search text
  Search_Scope scope = Search_Scope::Project;
  std::vector<Search_Result> results;
  std::vector<std::string> notes;  // the snippets of the kept rows, built with the results
  std::string results_query;
  Search_Scope results_scope = Search_Scope::Project;
  int64_t results_project = -1;
  bool results_valid = false;
  std::string last_query;
  std::string highlight_path;
  std::string highlight_query;
  int64_t reveal_frames = 0;
  bool refocus = false;
};

inline constexpr size_t search_rows_max = 200;

// The query's words: maximal runs of letters and digits, simple lower-cased.
std::vector<std::string> search_words(std::string_view query);

struct Text_Range {
  int64_t start = -1, end = -1;
  bool operator==(const Text_Range&) const = default;
};
// The first match of a lower-cased word at a word start at or after `from`.
Text_Range word_match(std::string_view text, std::string_view word, size_t from);


void search_run(const Snapshot& snapshot, std::string_view query, bool all_projects, int64_t selected_project,
                std::vector<Search_Result>& results);

// The snippet of a body match; empty for a result without one.
std::string search_note(std::string_view text, int64_t body, int64_t body_at);
// A Markdown line made plain: code ticks, bold marks and link targets dropped.
std::string search_plain(std::string_view text);
// Every word-start match of every word, sorted and merged.
std::vector<Text_Range> search_ranges(std::string_view text, const std::vector<std::string>& words);

// "1 task", "%d tasks", or past the row cap "%s, first %d shown".
std::string search_count_text(size_t count);

}  // namespace varnel
