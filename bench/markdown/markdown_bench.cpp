// Parses the same texts with Varnel's parser and with md4c in one process: several
// megabytes of task bodies generated as agents write them, the bundled task bodies
// (written by hand in the shapes agents give their task files: front matter, task
// lists nested in steps, code in several languages, tables two to ten columns
// wide, mentions of other tasks), and hostile shapes of about a megabyte each. The goals: on the realistic bodies
// at least 1.05 times md4c's throughput; on every hostile shape at most three
// times md4c's time. Each figure says "met" or "MISSED", and a miss makes the
// exit status 1. "--shape=NAME" times that hostile shape alone, "--corpora" the
// bodies alone.

#include "markdown/markdown.h"
#include "verdict.h"

#include <benchmark/benchmark.h>
#include <md4c.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <sys/resource.h>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<std::string> load_bodies() {
  std::vector<std::filesystem::path> paths;
  for (const auto &e : std::filesystem::directory_iterator(MARKDOWN_BENCH_BODIES))
    if (e.path().extension() == ".md") paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> bodies;
  for (const auto &p : paths) {
    std::ifstream in(p, std::ios::binary);
    bodies.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return bodies;
}

std::string repeat(std::string_view s, size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += s;
  return out;
}

// About a megabyte in paragraphs that each make one scan search far: runs of
// delimiters that never match, backtick runs of every length, '&', '<' and '['
// runs, unclosed comments and link tails, nested images; and list items nested
// thousands deep, with blank lines inside them.
std::string hostile_megabyte() {
  constexpr size_t part = 80 * 1024;
  std::vector<std::string> parts;
  parts.push_back(repeat("*a _b **c __d ~e ", part));
  parts.push_back(repeat("a* b_ c** d__ ", part / 2) + repeat("*a _b ", part / 2));
  std::string ticks;
  for (size_t k = 1; ticks.size() < part; k++) ticks += std::string(k, '`') + "x";
  parts.push_back(ticks);
  parts.push_back(repeat("&", part));
  parts.push_back(repeat("&#x1", part));
  parts.push_back(repeat("<", part));
  parts.push_back(repeat("<a ", part));
  parts.push_back(repeat("<!--", part));
  parts.push_back(repeat("[", part));
  parts.push_back(repeat("[](", part));
  parts.push_back(repeat("[a](b (", part));
  parts.push_back(repeat("![", part / 2) + "x" + repeat("](u)", part / 2));
  parts.push_back(repeat("*a [b", part));
  parts.push_back(repeat("- ", part / 2) + "x" + repeat(" -", part / 2));
  parts.push_back(repeat("- ", part / 4) + "x\n" + repeat("\n", part / 2));
  std::string out;
  for (const std::string &p : parts) out += p + "\n\n";
  return out;
}

// ---- Generated agent bodies ----

// A small deterministic generator, so every run parses the same text.
struct Words {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint32_t next(uint32_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t((state >> 33) % n);
  }
  std::string_view word() {
    static constexpr std::string_view words[] = {
        "the",    "parser",  "reads",   "a",        "task",     "file",    "and",   "keeps",   "its",
        "header", "body",    "board",   "column",   "agent",    "writes",  "each",  "line",    "when",
        "saved",  "status",  "watcher", "notices",  "changes",  "within",  "frame", "folder",  "goal",
        "list",   "render",  "table",   "cell",     "width",    "scroll",  "view",  "caret",   "text",
        "review", "commit",  "branch",  "merge",    "test",     "passes",  "under", "sanitizers", "fix",
    };
    return words[next(std::size(words))];
  }
  std::string sentence(uint32_t min_words, uint32_t max_words) {
    std::string out;
    uint32_t n = min_words + next(max_words - min_words + 1);
    for (uint32_t i = 0; i < n; i++) {
      if (i) out += ' ';
      uint32_t kind = next(24);
      std::string_view w = word();
      auto add = [&](std::initializer_list<std::string_view> parts) {
        for (std::string_view part : parts) out.append(part);
      };
      if (kind == 0) add({"`", w, "_", word(), "()`"});
      else if (kind == 1) add({"[", w, "](", word(), "/", word(), ".md)"});
      else if (kind == 2) add({"**", w, "**"});
      else if (kind == 3) add({"*", w, "*"});
      else if (kind == 4) add({"https://example.com/", w});
      else add({w});
    }
    return out;
  }
};

// One body as an agent writes a task: sometimes front matter, a title, sections
// of paragraphs with links, code spans and mentions of other tasks, and after each
// one of: a task list (nested at times), a numbered plan with sub-items or code
// inside items, fenced code in one of several languages, a table two to nine
// columns wide, a quote holding a list, or a key/value block in bold.
std::string agent_body(Words &w) {
  std::string out;
  auto id = [&] {
    std::string n = std::to_string(w.next(10000));
    return std::string(4 - n.size(), '0') + n;
  };
  if (w.next(4) == 0)
    out += "---\nid: " + id() + "\nstatus: " + std::string(w.word()) + "\nowner: agent-" + std::to_string(w.next(9)) +
           "\n---\n";
  out += "# " + w.sentence(3, 7) + "\n\n";
  if (w.next(3) == 0) out += "**Status:** " + std::string(w.word()) + " · **Depends on:** #" + id() + "\n\n";
  static constexpr const char *languages[] = {"cpp", "python", "sh", "json", "rust", "ts", "go", "yaml", ""};
  for (uint32_t section = 0, sections = 3 + w.next(3); section < sections; section++) {
    out += std::string(w.next(4) ? "## " : "### ") + w.sentence(1, 4);
    if (w.next(6) == 0) out += " `" + std::string(w.word()) + "`";
    out += "\n\n";
    for (uint32_t p = 0, ps = 1 + w.next(2); p < ps; p++) {
      for (uint32_t l = 0, ls = 2 + w.next(4); l < ls; l++) {
        out += w.sentence(8, 14);
        switch (w.next(8)) {
        case 0: out += " (see #" + id() + ")"; break;
        case 1: out += ", like task " + id(); break;
        case 2: out += " in `src/" + std::string(w.word()) + "/" + std::string(w.word()) + ".cpp`"; break;
        case 3: out += " _" + std::string(w.word()) + "_"; break;
        default: break;
        }
        out += "\n";
      }
      out += "\n";
    }
    switch (w.next(8)) {
    case 0:
    case 1:
      for (uint32_t i = 0, n = 3 + w.next(5); i < n; i++) {
        out += std::string(w.next(2) ? "- [x] " : "- [ ] ") + w.sentence(3, 10) + "\n";
        if (w.next(4) == 0)
          for (uint32_t k = 0, m = 1 + w.next(3); k < m; k++)
            out += std::string(w.next(2) ? "  - [ ] " : "  - ") + w.sentence(2, 8) + "\n";
      }
      break;
    case 2:
      for (uint32_t i = 0, n = 3 + w.next(4); i < n; i++) {
        out += std::to_string(i + 1) + ". " + w.sentence(4, 12) + "\n";
        if (w.next(3) == 0) out += "   - " + w.sentence(3, 8) + "\n";
        if (w.next(6) == 0) out += "\n   ```sh\n   make " + std::string(w.word()) + " -j3\n   ```\n\n";
      }
      break;
    case 3: {
      out += std::string("```") + languages[w.next(std::size(languages))] + "\n";
      for (uint32_t i = 0, n = 4 + w.next(10); i < n; i++) {
        if (w.next(7) == 0) {
          out += "\n";
          continue;
        }
        out += std::string(2 * w.next(3), ' ') + std::string(w.word()) + " = " + std::string(w.word()) + "(" +
               std::string(w.word()) + ", " + std::to_string(w.next(100)) + ")\n";
      }
      out += "```\n";
      break;
    }
    case 4: {
      uint32_t columns = 2 + w.next(8);
      static constexpr const char *aligns[] = {"---", ":---", "---:", ":---:"};
      std::string head = "|", rule = "|";
      for (uint32_t c = 0; c < columns; c++) {
        head += " " + std::string(w.word()) + " |";
        rule += aligns[w.next(4)] + std::string("|");
      }
      out += head + "\n" + rule + "\n";
      for (uint32_t i = 0, n = 3 + w.next(6); i < n; i++) {
        std::string row = "|";
        for (uint32_t c = 0; c < columns; c++) {
          uint32_t kind = w.next(5);
          if (kind == 0) row += " `" + std::string(w.word()) + "` |";
          else if (kind == 1) row += " " + std::to_string(w.next(1000)) + " |";
          else row += " " + w.sentence(1, 4) + " |";
        }
        out += row + "\n";
      }
      break;
    }
    case 5:
      out += "> " + w.sentence(6, 12) + "\n> " + w.sentence(6, 12) + "\n";
      if (w.next(2)) out += ">\n> - " + w.sentence(3, 6) + "\n> - " + w.sentence(3, 6) + "\n";
      break;
    case 6:
      for (uint32_t i = 0, n = 2 + w.next(4); i < n; i++)
        out += "- **" + std::string(w.word()) + ":** " + w.sentence(3, 9) + "\n";
      break;
    default:
      out += "See [" + std::string(w.word()) + "](../" + std::string(w.word()) + "/" + id() + "-" +
             std::string(w.word()) + ".md \"" + std::string(w.word()) + "\") and <https://example.org/" +
             std::string(w.word()) + ">.\n";
      break;
    }
    out += "\n";
  }
  return out;
}

std::vector<std::string> generate_bodies(size_t bytes) {
  Words w;
  std::vector<std::string> out;
  size_t total = 0;
  while (total < bytes) {
    out.push_back(agent_body(w));
    total += out.back().size();
  }
  return out;
}

const std::vector<std::string> &agent_bodies() {
  static const std::vector<std::string> b = generate_bodies(size_t(6) << 20);
  return b;
}

// ---- Hostile shapes ----

// Each shape at about a megabyte; every one must parse in time linear in its size,
// and in no more than three times md4c's time on it.
struct Shape {
  const char *name;
  std::string text;
};

// A line of `columns` cells of `cell`.
std::string table_row(size_t columns, std::string_view cell) {
  std::string out;
  for (size_t i = 0; i < columns; i++) out.append("| ").append(cell).append(" ");
  return out + "|\n";
}

// A table of `columns` columns and rows of `cell` filling about `bytes`.
std::string table(size_t columns, std::string_view cell, size_t bytes) {
  std::string out = table_row(columns, "head") + table_row(columns, "---");
  std::string row = table_row(columns, cell);
  while (out.size() < bytes) out += row;
  return out;
}

const std::vector<Shape> &hostile_shapes() {
  static const std::vector<Shape> shapes = [] {
    constexpr size_t mb = size_t(1) << 20;
    std::vector<Shape> v;
    // A list nested deeply on one line, then indented continuation lines.
    std::string indented = repeat("- ", mb / 4) + "x\n";
    for (int line = 0; line < 3; line++) indented += std::string(mb / 4, ' ') + "x\n";
    v.push_back({"nested+indented", indented});
    v.push_back({"nested one line", repeat("- ", mb) + "x\n"});
    v.push_back({"quotes one line", repeat("> ", mb) + "x\n"});
    v.push_back({"nested lines", repeat("- ", 500) + "x\n" + repeat(repeat("  ", 500) + "- y\n", mb)});
    v.push_back({"quote lines", repeat(repeat("> ", 100) + "x\n", mb)});
    v.push_back({"flat list", repeat("- x\n", mb)});
    v.push_back({"task list", repeat("- [x] a\n", mb)});
    v.push_back({"numbered list", repeat("1. a\n", mb)});
    v.push_back({"mixed megabyte", hostile_megabyte()});
    // Tables: a wide one, the widest md4c takes, one md4c takes as a paragraph,
    // and rows of one byte under a wide header.
    v.push_back({"wide table", table(100, "x", mb)});
    v.push_back({"table 128 wide", table(128, "ab", mb)});
    v.push_back({"table 1000 wide", table(1000, "x", mb)});
    v.push_back({"empty cells", table(1000, "", mb)});
    v.push_back({"narrow table", table(3, "a b", mb)});
    v.push_back({"short rows", table_row(1000, "h") + table_row(1000, "-") + repeat("x\n", mb)});
    v.push_back({"short rows, 100 wide", table_row(100, "h") + table_row(100, "-") + repeat("x\n", mb)});
    v.push_back({"short rows, 10000 wide", table_row(10000, "h") + table_row(10000, "-") + repeat("x\n", mb)});
    v.push_back({"empty rows, 1000 wide", table_row(1000, "h") + table_row(1000, "-") + repeat("|\n", mb)});
    v.push_back({"pipes", table_row(2, "a") + table_row(2, "-") + repeat("|", mb)});
    // Wide tables as agents write them: cells of words and code, inside a quote
    // and a list item, rows with more cells than the header, and a rule of one
    // dash per column (md4c takes that one as a paragraph).
    v.push_back({"wide table of words", table(30, "word `c` w", mb)});
    v.push_back({"wide table in a quote", "> " + table_row(60, "head") + "> " + table_row(60, "---") +
                                              repeat("> " + table_row(60, "ab"), mb)});
    v.push_back({"wide table in an item", "- " + table_row(60, "head") + "  " + table_row(60, "---") +
                                              repeat("  " + table_row(60, "ab"), mb)});
    v.push_back({"rows wider than head", table_row(20, "h") + table_row(20, "---") + repeat(table_row(200, "x"), mb)});
    v.push_back({"one-dash rule", table_row(60, "head") + table_row(60, "-") + repeat(table_row(60, "ab"), mb)});
    // HTML comments, open and closed, and comment-like text.
    v.push_back({"comment openings", repeat("<!--", mb)});
    v.push_back({"openings, one '>'", repeat("<!--", mb) + ">"});
    v.push_back({"comments", repeat("a <!-- b --> ", mb)});
    v.push_back({"comment lines", repeat("<!-- a -->\n", mb)});
    v.push_back({"comment dashes", repeat("<!-- a -- b ", mb) + "-->"});
    v.push_back({"empty comments", repeat("<!---->", mb)});
    v.push_back({"angles", repeat("<a", mb)});
    v.push_back({"tags", repeat("<a href=\"x\">b</a> ", mb)});
    v.push_back({"autolinks", repeat("<http://a.b> ", mb)});
    // md4c's time grows with the square of this one's size.
    v.push_back({"bare urls", repeat("https://a.b/c www.d.e ", mb / 16)});
    // Emphasis: runs of underscores and stars, matched and not.
    v.push_back({"underscores", repeat("_", mb)});
    v.push_back({"underscores after text", "x " + repeat("_", mb)});
    v.push_back({"underscores between", repeat("_a", mb)});
    v.push_back({"snake case", repeat("snake_case_name ", mb)});
    v.push_back({"underscores and spaces", repeat("__ a ", mb)});
    v.push_back({"blanks to fill", repeat("Name: ______________ Date: ________\n", mb)});
    v.push_back({"stars", repeat("*", mb)});
    v.push_back({"underscores and stars", repeat("_*", mb)});
    v.push_back({"words in stars", repeat("*a _b ", mb)});
    v.push_back({"intraword", repeat("a_b*c", mb)});
    v.push_back({"emphasis", repeat("*a* **b** _c_ ", mb)});
    v.push_back({"nested emphasis", repeat("*a ", mb / 2) + repeat(" b*", mb / 2)});
    v.push_back({"strike", repeat("~a~ ~~b~~ ", mb)});
    v.push_back({"rule of three", repeat("**a*", mb)});
    // Links and brackets.
    v.push_back({"link openings", repeat("[a](", mb)});
    v.push_back({"bracket openings", repeat("[", mb)});
    v.push_back({"link chain", repeat("[a](b)", mb)});
    v.push_back({"links", repeat("[a](b \"t\") ", mb)});
    v.push_back({"nested brackets", repeat("[", mb / 2) + repeat("]", mb / 2)});
    v.push_back({"nested links", repeat("[", mb / 2) + "a" + repeat("](b)", mb / 2)});
    v.push_back({"images", repeat("![a](b) ", mb)});
    v.push_back({"bracket pairs", repeat("[a] ", mb)});
    // Backticks.
    v.push_back({"backticks", repeat("`", mb)});
    v.push_back({"code spans", repeat("`a` ", mb)});
    v.push_back({"tick openings", repeat("`a", mb)});
    std::string ticks;
    for (size_t k = 1; ticks.size() < mb; k++) ticks += std::string(k % 200 + 1, '`') + "x";
    v.push_back({"tick runs", ticks});
    // Escapes and references.
    v.push_back({"escapes", repeat("\\*", mb)});
    v.push_back({"entities", repeat("&amp;", mb)});
    v.push_back({"numeric refs", repeat("&#123;", mb)});
    v.push_back({"ampersands", repeat("&", mb)});
    // Plain lines and blocks.
    v.push_back({"plain lines", repeat("abc def\n", mb)});
    v.push_back({"hard breaks", repeat("abc  \n", mb)});
    v.push_back({"paragraphs", repeat("a\n\n", mb)});
    v.push_back({"headings", repeat("# a\n", mb)});
    v.push_back({"setext", repeat("a\n=\n", mb)});
    v.push_back({"rules", repeat("***\n", mb)});
    v.push_back({"fenced code", "```\n" + repeat("a\n", mb) + "```\n"});
    v.push_back({"fences", repeat("```\na\n```\n", mb)});
    v.push_back({"indented code", repeat("    a\n", mb)});
    v.push_back({"tabs", repeat("\ta\tb\n", mb)});
    v.push_back({"blank lines", "a\n" + repeat("\n", mb)});
    v.push_back({"long line", repeat("abcdefgh ", mb)});
    return v;
  }();
  return shapes;
}

const std::vector<std::string> &bodies() {
  static const std::vector<std::string> b = load_bodies();
  return b;
}

const std::string &hostile() {
  static const std::string h = hostile_megabyte();
  return h;
}

int64_t total_size(const std::vector<std::string> &v) {
  int64_t n = 0;
  for (const std::string &s : v) n += int64_t(s.size());
  return n;
}

void varnel_parse(const std::string &s) {
  markdown::Document doc = markdown::parse(s);
  benchmark::DoNotOptimize(doc.blocks.data());
  benchmark::DoNotOptimize(doc.text.data());
}

int md4c_block(MD_BLOCKTYPE, void *, void *) { return 0; }
int md4c_span(MD_SPANTYPE, void *, void *) { return 0; }
int md4c_text(MD_TEXTTYPE, const MD_CHAR *, MD_SIZE size, void *user) {
  *static_cast<size_t *>(user) += size;
  return 0;
}

void md4c_parse(const std::string &s) {
  MD_PARSER parser = {};
  parser.abi_version = 0;
  parser.flags = MD_DIALECT_GITHUB;
  parser.enter_block = md4c_block;
  parser.leave_block = md4c_block;
  parser.enter_span = md4c_span;
  parser.leave_span = md4c_span;
  parser.text = md4c_text;
  size_t text = 0;
  md_parse(s.data(), MD_SIZE(s.size()), &parser, &text);
  benchmark::DoNotOptimize(text);
}

// Parses every text of a corpus once per iteration.
void parse_all(benchmark::State &state, const std::vector<std::string> &corpus, void (*parse)(const std::string &)) {
  for (auto _ : state)
    for (const std::string &b : corpus) parse(b);
  state.SetBytesProcessed(int64_t(state.iterations()) * total_size(corpus));
}

const std::vector<std::string> &hostile_corpus() {
  static const std::vector<std::string> h{hostile()};
  return h;
}

void BM_agent_varnel(benchmark::State &state) { parse_all(state, agent_bodies(), varnel_parse); }
void BM_agent_md4c(benchmark::State &state) { parse_all(state, agent_bodies(), md4c_parse); }
void BM_bodies_varnel(benchmark::State &state) { parse_all(state, bodies(), varnel_parse); }
void BM_bodies_md4c(benchmark::State &state) { parse_all(state, bodies(), md4c_parse); }
void BM_hostile_varnel(benchmark::State &state) { parse_all(state, hostile_corpus(), varnel_parse); }
void BM_hostile_md4c(benchmark::State &state) { parse_all(state, hostile_corpus(), md4c_parse); }

// Medians of several runs: other work on the machine makes single runs noisy.
BENCHMARK(BM_agent_varnel)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_agent_md4c)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_bodies_varnel)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_bodies_md4c)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_hostile_varnel)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_hostile_md4c)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The first parse of a shape in the process: every page it writes is fresh.
struct First_Parse {
  double ms = 0;
  long faults = 0;
};

First_Parse first_parse(const Shape &shape) {
  rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  auto start = std::chrono::steady_clock::now();
  varnel_parse(shape.text);
  First_Parse f;
  f.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  f.faults = after.ru_minflt - before.ru_minflt;
  return f;
}

// Keeps each run's throughput so the ratios can be printed at the end.
class Ratio_Reporter : public benchmark::ConsoleReporter {
public:
  std::map<std::string, double> rates;

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) rates[r.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The median of the repetitions ("<name>/repeats:5_median"), else the single run.
  double rate(const std::string &name) {
    for (const auto &[key, value] : rates)
      if (key.starts_with(name + "/") && key.ends_with("_median")) return value;
    return rates.count(name) ? rates[name] : 0;
  }

  void print_ratio(const char *corpus, const std::string &varnel, const std::string &md4c) {
    double v = rate(varnel) / 1e6, m = rate(md4c) / 1e6;
    if (v <= 0 || m <= 0) return;
    std::printf("%-12s varnel %8.1f MB/s   md4c %8.1f MB/s   ratio %.2f (medians)\n", corpus, v, m, v / m);
  }
};

// Both parsers over the same texts in turns, so that both meet the same load on
// a busy machine; the median time of each over the rounds, in milliseconds.
struct Paired {
  double varnel_ms = nothing_measured;
  double md4c_ms = nothing_measured;
};

Paired paired(const std::vector<const std::string *> &texts, int rounds) {
  using Clock = std::chrono::steady_clock;
  auto ms = [&](void (*parse)(const std::string &)) {
    Clock::time_point start = Clock::now();
    for (const std::string *t : texts) parse(*t);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  std::vector<double> varnel, md4c;
  for (int r = 0; r < rounds; r++) {
    varnel.push_back(ms(varnel_parse));
    md4c.push_back(ms(md4c_parse));
  }
  return {median_of(varnel), median_of(md4c)};
}

// As many rounds as fit in about a third of a second, at least seven.
Paired paired_shape(const std::string &text) {
  Paired once = paired({&text}, 1);
  int rounds = int(std::clamp(333.0 / std::max(1e-3, once.varnel_ms + once.md4c_ms), 7.0, 41.0));
  return paired({&text}, rounds);
}

// md4c's time over Varnel's: above 1 when Varnel is faster.
bool print_corpus(const char *name, const std::vector<std::string> &corpus, int repeat, int rounds) {
  std::vector<const std::string *> texts;
  for (int r = 0; r < repeat; r++)
    for (const std::string &b : corpus) texts.push_back(&b);
  Paired p = paired(texts, rounds);
  double mb = double(total_size(corpus)) * repeat / 1e6;
  double ratio = ratio_of(p.md4c_ms, p.varnel_ms);
  bool met = at_most(1.05, ratio);
  std::printf("%-13s varnel %7.1f MB/s   md4c %7.1f MB/s   throughput %.2fx md4c's (goal: at least 1.05x) %s\n", name,
              mb / p.varnel_ms * 1e3, mb / p.md4c_ms * 1e3, ratio, verdict(met));
  return met;
}

bool print_corpora() {
  std::printf("\nrealistic bodies, both parsers in turns, medians of 21 rounds:\n");
  bool met = print_corpus("agent bodies", agent_bodies(), 1, 21);
  met &= print_corpus("task bodies", bodies(), 200, 21);
  return met;
}

// Times every hostile shape (or the one named) and returns those that missed.
std::vector<std::string> print_shapes(const std::string &only, const std::vector<First_Parse> &firsts) {
  // Freed memory stays with the allocator, as in a long-running program: a fresh
  // megabyte of blocks costs page faults that the first column shows.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  std::printf("\nhostile shapes, both parsers in turns, medians (goal: at most 3x md4c's time):\n");
  std::printf("%-22s %8s %19s %10s %10s %7s\n", "shape", "bytes", "varnel first (faults)", "varnel", "md4c",
              "ratio");
  std::vector<std::string> missed;
  for (size_t i = 0; i < hostile_shapes().size(); i++) {
    const Shape &shape = hostile_shapes()[i];
    if (!only.empty() && shape.name != only) continue;
    Paired p = paired_shape(shape.text);
    double ratio = ratio_of(p.varnel_ms, p.md4c_ms);
    bool ok = at_most(ratio, 3.0);
    if (!ok) missed.push_back(shape.name);
    std::printf("%-22s %8zu %9.1f ms (%6ld) %7.2f ms %7.2f ms %6.2fx %s\n", shape.name, shape.text.size(),
                firsts[i].ms, firsts[i].faults, p.varnel_ms, p.md4c_ms, ratio, verdict(ok));
  }
  std::printf("every hostile shape at most 3x md4c's time: %s", verdict(missed.empty()));
  for (size_t i = 0; i < missed.size(); i++) std::printf("%s%s", i ? ", " : " (", missed[i].c_str());
  std::printf("%s\n", missed.empty() ? "" : ")");
  return missed;
}

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // "--shape=NAME" times that hostile shape alone, "--corpora" the bodies alone.
  std::string only;
  bool corpora_only = false;
  for (int i = 1; i < argc; i++) {
    if (std::string_view(argv[i]).starts_with("--shape=")) only = argv[i] + 8;
    corpora_only |= std::string_view(argv[i]) == "--corpora";
  }
  std::printf("corpora: %zu generated agent bodies, %lld bytes; %zu bundled task bodies, %lld bytes; hostile "
              "text, %zu bytes\n",
              agent_bodies().size(), (long long)total_size(agent_bodies()), bodies().size(),
              (long long)total_size(bodies()), hostile().size());
  std::vector<First_Parse> firsts;
  for (const Shape &shape : hostile_shapes())
    firsts.push_back(!corpora_only && (only.empty() || shape.name == only) ? first_parse(shape) : First_Parse());
  Ratio_Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("agent bodies", "BM_agent_varnel", "BM_agent_md4c");
  reporter.print_ratio("task bodies", "BM_bodies_varnel", "BM_bodies_md4c");
  reporter.print_ratio("hostile", "BM_hostile_varnel", "BM_hostile_md4c");

  bool met = true;
  if (only.empty()) met = print_corpora();
  std::vector<std::string> missed;
  if (!corpora_only) missed = print_shapes(only, firsts);
  benchmark::Shutdown();
  return met && missed.empty() ? 0 : 1;
}
