/*
 * Checks the search model: splitting a query into lower-cased words, matching a word only at a
 * word start, running a search over a snapshot's projects, and building the snippet, plain text,
 * highlight ranges and count text shown with results. The helpers build tasks whose text is an
 * 11-byte header followed by a body, wrap each task list as one project, and turn search_run's
 * project and task indexes back into task ids. The last test drives the palette state. search_open
 * seeds the query from the last one. search_update reports no work on a repeat call, and
 * recomputes after the selected project, the scope or results_valid changes.
 */
#include <gtest/gtest.h>

#include "varnel/models/search.h"
#include "varnel/store/task_names.h"
#include "varnel/task_list_fixture.h"

namespace varnel {
namespace {

using Words = std::vector<std::string>;

TEST(SearchWords, LettersAndDigitsLowerCased) {
  EXPECT_EQ(search_words("a-b_c \u00bd x\u00b2y"), (Words{"a", "b", "c", "x\u00b2y"}));
  EXPECT_EQ(search_words("Add DARK"), (Words{"add", "dark"}));
  EXPECT_EQ(search_words("\u00c9T\u00c9 \u0130stanbul"), (Words{"\u00e9t\u00e9", "istanbul"}));
  EXPECT_EQ(search_words("\xff" "ab"), (Words{"ab"}));  // an invalid byte separates
  EXPECT_TRUE(search_words("  -- ").empty());
  EXPECT_EQ(search_words("dup dup"), (Words{"dup", "dup"}));
}

// Each case gives the byte range [start, end) of the first match at or after the offset passed
// third, or -1, -1 for none. A match must begin at a word start, so "ark" fails inside "dark". It
// may end mid-word, so "dark" is found in "darker". Offsets count bytes of the original text. In
// "Le soleil d'Été" the match starts at 12 and spans the five UTF-8 bytes of "Été". The three-byte
// Kelvin sign makes "kelvin" end at 8.
TEST(WordMatch, WordStartsAndFolding) {
  struct Case {
    std::string_view text, word;
    int64_t start, end;
  };
  const Case cases[] = {
      {"Add a dark theme", "dark", 6, 10},
      {"Add a darker theme", "dark", 6, 10},
      {"Add a dark theme", "ark", -1, -1},
      {"Add a DARK theme", "dark", 6, 10},
      {"Le soleil d'\u00c9t\u00e9", "\u00e9t\u00e9", 12, 17},
      {"Visit \u0130stanbul", "istanbul", 6, 15},
      {"caf\u00e9au", "au", -1, -1},   // é is a letter: no word start
      {"x\u00b2y", "y", -1, -1},       // ² is a digit of the word
      {"\u00bdy", "y", 2, 3},          // ½ separates
      {"", "a", -1, -1},
      {"abc", "", -1, -1},
      {"\u90fd", "\u00e9", -1, -1},
      {"\u212Aelvin", "kelvin", 0, 8},  // the Kelvin sign lower-cases to k
      {"it's 42nd", "42", 5, 7},
  };
  for (const Case& c : cases) {
    Text_Range r = word_match(c.text, c.word, 0);
    EXPECT_EQ(r.start, c.start) << c.text << " / " << c.word;
    EXPECT_EQ(r.end, c.end) << c.text << " / " << c.word;
  }
  // Starting at byte 1 skips the first "dark", so the next word start, byte 5, is found.
  EXPECT_EQ(word_match("dark dark", "dark", 1).start, 5);
}

// In these cases status_name turns the hyphen into a space and capitalises the first character,
// even a two-byte one. title_from_file_name drops ".md" and a leading run of digits with the
// separators after it. When nothing would remain, as for "0042" and "0042--", the stem is kept
// whole.
TEST(TaskNames, StatusAndFileTitle) {
  EXPECT_EQ(status_name("in-progress"), "In progress");
  EXPECT_EQ(status_name("\u00e9t\u00e9"), "\u00c9t\u00e9");
  EXPECT_EQ(status_name(""), "");
  EXPECT_EQ(title_from_file_name("0007-fix-login.md"), "fix-login");
  EXPECT_EQ(title_from_file_name("12_ \tplan.md"), "plan");
  EXPECT_EQ(title_from_file_name("0042.md"), "0042");
  EXPECT_EQ(title_from_file_name("0042--.md"), "0042--");
  EXPECT_EQ(title_from_file_name("notes"), "notes");
}

// The header "---\n{}\n---\n" is exactly 11 bytes, so body = 11 marks where the body begins. name
// is set only when given, which lets a task with an empty title take its title from the file name.
Task searchable(int64_t id, std::string title, std::string body, std::string name = "") {
  Task t = varnel_test::task_from({id});
  t.fields.title = std::move(title);
  if (!name.empty()) t.name = name;
  t.text = "---\n{}\n---\n" + body;
  t.body = 11;
  return t;
}

// Project i is named "p" plus i and holds projects[i], so result indexes line up with the argument
// lists.
Snapshot snapshot_of(std::vector<std::vector<Task>> projects) {
  Snapshot s;
  for (size_t i = 0; i < projects.size(); ++i) {
    Project p;
    p.name = "p" + std::to_string(i);
    p.tasks = std::move(projects[i]);
    s.projects.push_back(std::move(p));
  }
  return s;
}

// The returned ids keep result order, so expectations also check ranking.
std::vector<int64_t> found(const Snapshot& s, std::string_view query, bool all = false, int64_t selected = 0) {
  std::vector<Search_Result> results;
  search_run(s, query, all, selected, results);
  std::vector<int64_t> ids;
  for (const Search_Result& r : results)
    ids.push_back(s.projects[size_t(r.project)].tasks[size_t(r.task)].fields.id);
  return ids;
}

// Every query word must hit the title or the body at a word start, so "dark colours" needs both
// task 1 fields. "42" finds task 42 by its id and task 3 through "42nd". "0042" reaches only task
// 42, and a number too large for an id finds nothing. Task 3 has an empty title, so "login"
// matches the title taken from its file name.
TEST(SearchRun, EveryWordMustHitTitleOrBody) {
  Snapshot s = snapshot_of({{searchable(1, "Add a dark theme", "Colours.\n"),
                             searchable(42, "Other", "Nothing here.\n"),
                             searchable(3, "", "Mentions 42nd street.\n", "0003-fix-login.md"),
                             searchable(4, "Dark", "Add the switch.\n")}});
  EXPECT_EQ(found(s, "add dark"), (std::vector<int64_t>{1, 4}));
  EXPECT_EQ(found(s, "ark"), (std::vector<int64_t>{}));
  EXPECT_EQ(found(s, "DARK"), (std::vector<int64_t>{1, 4}));
  EXPECT_EQ(found(s, "42"), (std::vector<int64_t>{42, 3}));
  EXPECT_EQ(found(s, "0042"), (std::vector<int64_t>{42}));
  EXPECT_EQ(found(s, "99999999999999999999"), (std::vector<int64_t>{}));
  EXPECT_EQ(found(s, "login"), (std::vector<int64_t>{3}));
  EXPECT_EQ(found(s, "dark colours"), (std::vector<int64_t>{1}));
  EXPECT_EQ(found(s, "  "), (std::vector<int64_t>{}));

  // Task 1 has both words in its title, so in_title is set and body_at is -1. Task 4 has "add"
  // only in its body, so in_title is false and body_at is that hit's byte offset: 11, the first
  // body byte.
  std::vector<Search_Result> results;
  search_run(s, "add dark", false, 0, results);
  EXPECT_TRUE(results[0].in_title);
  EXPECT_EQ(results[0].body_at, -1);
  EXPECT_FALSE(results[1].in_title);
  EXPECT_EQ(results[1].body_at, 11);
}

TEST(SearchRun, UnicodeFolding) {
  Snapshot s = snapshot_of({{searchable(1, "Plans", "Un \u00e9t\u00e9 chaud.\n"),
                             searchable(2, "Trip to \u0130stanbul", "")}});
  EXPECT_EQ(found(s, "\u00c9T\u00c9"), (std::vector<int64_t>{1}));
  EXPECT_EQ(found(s, "\u0130stanbul"), (std::vector<int64_t>{2}));
  EXPECT_EQ(found(s, "istanbul"), (std::vector<int64_t>{2}));
}

TEST(SearchRun, ResultOrder) {
  // p0 has body hits only; p1 a title hit; p2 a title hit and is selected.
  Snapshot s = snapshot_of({{searchable(1, "x", "needle\n")},
                            {searchable(2, "y", "needle\n"), searchable(3, "needle", "")},
                            {searchable(4, "needle", "")}});
  // The expected orders fit this rule: projects with a title hit come before projects with body
  // hits only, the selected project leads within its group, other projects keep their order, and
  // title hits precede body hits inside one project. So selecting p0 still leaves p0 last, giving
  // 3, 2, 4, 1.
  EXPECT_EQ(found(s, "needle", true, 2), (std::vector<int64_t>{4, 3, 2, 1}));
  EXPECT_EQ(found(s, "needle", true, 0), (std::vector<int64_t>{3, 2, 4, 1}));
  // Without all, only the selected project, p1, is searched.
  EXPECT_EQ(found(s, "needle", false, 1), (std::vector<int64_t>{3, 2}));
}

TEST(SearchNote, Snippets) {
  // The lambda finds the word in the body, then passes search_note the full text, the body offset
  // 11 and the match shifted into full-text bytes, or -1. The snippet drops list, checkbox, bold,
  // code and link-target marks and joins a paragraph's lines with spaces. With no match it is
  // empty.
  auto note = [](std::string body, std::string_view word) {
    std::string text = "---\n{}\n---\n" + body;
    int64_t at = word_match(std::string_view(text).substr(11), word, 0).start;
    return search_note(text, 11, at < 0 ? -1 : at + 11);
  };
  EXPECT_EQ(note("- [x] Ship the **dark** theme\n", "dark"), "Ship the dark theme");
  EXPECT_EQ(note("1. [ ] First `step`\n", "step"), "First step");
  EXPECT_EQ(note("# Title\nFirst line\nsecond line with word\n\nNext", "word"),
            "Title First line second line with word");
  EXPECT_EQ(note("See [the docs](http://x/y) now\n", "now"), "See the docs now");
  EXPECT_EQ(note("Nothing\n", "zzz"), "");
  // A long paragraph: "…" and at most 24 bytes before the match.
  std::string para = "Lorem ipsum dolor sit amet, consectetur adipiscing elit sed do eiusmod tempor target rest";
  std::string got = note(para, "target");
  ASSERT_EQ(got.rfind("\u2026", 0), 0u) << got;
  // got begins with the three-byte ellipsis, so subtracting 3 counts only the text kept before the
  // match.
  size_t before = got.find("target") - 3;
  EXPECT_LE(before, 24u) << got;
  EXPECT_NE(got.find("target rest"), std::string::npos);
  // A long hard-wrapped paragraph still shows its match.
  std::string wrapped;
  for (int i = 0; i < 40; ++i) wrapped += "filler words on a wrapped line\n";
  wrapped += "the needle is here\n";
  EXPECT_NE(note(wrapped, "needle").find("needle"), std::string::npos);
  // One enormous line: the snippet stays small and holds the match.
  std::string huge(200000, 'a');
  huge += " needle " + std::string(200000, '[');
  std::string n = note(huge, "needle");
  EXPECT_NE(n.find("needle"), std::string::npos);
  EXPECT_LT(n.size(), 1000u);
}

TEST(SearchPlain, DropsMarks) {
  // Only backtick marks, double-asterisk bold and complete [text](target) links are removed.
  // Single * and _ stay, and a bracket with no target is kept. An unclosed target loses only its
  // opening bracket.
  EXPECT_EQ(search_plain("a `b` **c** *d* _e_"), "a b c *d* _e_");
  EXPECT_EQ(search_plain("[x](y) and [z]"), "x and [z]");
  EXPECT_EQ(search_plain("[open](no close"), "open](no close");
  EXPECT_EQ(search_plain("[a](1) [b](2)"), "a b");
}

TEST(SearchRanges, MergeOverlaps) {
  // Each word's word-start matches become ranges, and overlapping ones merge. "dark", "da" and "d"
  // at byte 0 collapse to 0–4, and at byte 5 to 5–9, since "dark" may end inside "darker". The
  // lone "d" gives 12–13. No words gives no ranges.
  std::vector<Text_Range> r = search_ranges("dark darker d", {"dark", "da", "d"});
  EXPECT_EQ(r, (std::vector<Text_Range>{{0, 4}, {5, 9}, {12, 13}}));
  EXPECT_TRUE(search_ranges("abc", {}).empty());
}

TEST(SearchCount, Texts) {
  EXPECT_EQ(search_count_text(0), "0 tasks");
  EXPECT_EQ(search_count_text(1), "1 task");
  EXPECT_EQ(search_count_text(2), "2 tasks");
  EXPECT_EQ(search_count_text(200), "200 tasks");
  // Above 200 the text adds that only the first 200 are shown.
  EXPECT_EQ(search_count_text(201), "201 tasks, first 200 shown");
}

}  // namespace
}  // namespace varnel

#include "varnel/views/palettes/search_state.h"

namespace varnel {
namespace {

// search_open copies last_query into the palette and sets the caret pair to 4 and 0, spanning the
// whole four-byte query as the test name's selection. It also closes the archive prompt.
TEST(SearchPalette, OpensWithTheLastQuerySelectedAndCachesResults) {
  App_State state;
  state.snapshot = snapshot_of({{searchable(1, "Dark theme", "- [ ] dark mode toggle\n")},
                                {searchable(2, "Other", "")}});
  state.selected_project = 0;
  state.search.last_query = "dark";
  state.archive_prompt.open = true;
  search_open(state);
  EXPECT_TRUE(state.search.palette.open);
  EXPECT_EQ(state.search.palette.query, "dark");
  EXPECT_EQ(state.search.palette.caret[0], 4);
  EXPECT_EQ(state.search.palette.caret[1], 0);
  EXPECT_FALSE(state.archive_prompt.open);

  // search_update returns true when it recomputed, and the results are cached, so the next call
  // with nothing changed returns false. The note is the body line without its list and checkbox
  // marks.
  EXPECT_TRUE(search_update(state));
  ASSERT_EQ(state.search.results.size(), 1u);
  EXPECT_EQ(state.search.notes, (std::vector<std::string>{"dark mode toggle"}));
  EXPECT_FALSE(search_update(state));
  state.selected_project = 1;  // scope Project follows the selected project
  EXPECT_TRUE(search_update(state));
  EXPECT_TRUE(state.search.results.empty());
  state.search.scope = Search_Scope::All;
  EXPECT_TRUE(search_update(state));
  EXPECT_EQ(state.search.results.size(), 1u);
  state.search.results_valid = false;  // as a reload does
  EXPECT_TRUE(search_update(state));
}

}  // namespace
}  // namespace varnel
