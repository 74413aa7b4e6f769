// Parses the same corpora with Varnel's parser and with md4c: several megabytes of
// task bodies generated as agents write them, the bundled task bodies, and
// megabytes of hostile text. Prints both throughputs and their ratio, and the time
// of each hostile shape at one megabyte: its first parse in the process (all its
// memory fresh from the system, with the page faults that took), the median of
// further parses, and a parse on memory the allocator kept.

#include "markdown/markdown.h"

#include <benchmark/benchmark.h>
#include <md4c.h>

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

// One body as an agent writes a task: a title, paragraphs with links and code
// spans, task lists, a numbered plan, fenced code, a table, a quote.
std::string agent_body(Words &w) {
  std::string out = "# " + w.sentence(3, 7) + "\n\n";
  for (uint32_t section = 0, sections = 3 + w.next(3); section < sections; section++) {
    out += "## " + w.sentence(1, 4) + "\n\n";
    for (uint32_t p = 0, ps = 1 + w.next(2); p < ps; p++) {
      for (uint32_t l = 0, ls = 2 + w.next(4); l < ls; l++) out += w.sentence(8, 14) + "\n";
      out += "\n";
    }
    switch (w.next(5)) {
    case 0:
      for (uint32_t i = 0, n = 3 + w.next(5); i < n; i++)
        out += std::string(w.next(2) ? "- [x] " : "- [ ] ") + w.sentence(3, 10) + "\n";
      break;
    case 1:
      for (uint32_t i = 0, n = 3 + w.next(4); i < n; i++) {
        out += std::to_string(i + 1) + ". " + w.sentence(4, 12) + "\n";
        if (w.next(3) == 0) out += "   - " + w.sentence(3, 8) + "\n";
      }
      break;
    case 2:
      out += "```cpp\n";
      for (uint32_t i = 0, n = 4 + w.next(10); i < n; i++)
        out += std::string(2 * w.next(3), ' ') + "auto " + std::string(w.word()) + " = " + std::string(w.word()) +
               "(" + std::string(w.word()) + ", " + std::to_string(w.next(100)) + ");\n";
      out += "```\n";
      break;
    case 3:
      out += "| " + std::string(w.word()) + " | " + std::string(w.word()) + " | " + std::string(w.word()) + " |\n";
      out += "|:---|:---:|---:|\n";
      for (uint32_t i = 0, n = 3 + w.next(6); i < n; i++)
        out += "| " + w.sentence(1, 4) + " | " + w.sentence(1, 3) + " | " + std::to_string(w.next(1000)) + " |\n";
      break;
    default:
      out += "> " + w.sentence(6, 12) + "\n> " + w.sentence(6, 12) + "\n";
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

// Each shape at about a megabyte; every one must parse in time linear in its size.
struct Shape {
  const char *name;
  std::string text;
};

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
    v.push_back({"flat list", repeat("- x\n", mb)});
    v.push_back({"mixed megabyte", hostile_megabyte()});
    // Link openings that never close: each ']' tries a destination reaching to the end.
    v.push_back({"link openings", repeat("[a](", mb)});
    // Bracket openings alone: every one is a link opening no ']' ever closes.
    v.push_back({"bracket openings", repeat("[", mb)});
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

void parse_shape(benchmark::State &state, void (*parse)(const std::string &)) {
  const Shape &shape = hostile_shapes()[size_t(state.range(0))];
  state.SetLabel(shape.name);
  for (auto _ : state) parse(shape.text);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(shape.text.size()));
}

void BM_shape_varnel(benchmark::State &state) { parse_shape(state, varnel_parse); }
void BM_shape_md4c(benchmark::State &state) { parse_shape(state, md4c_parse); }

// Medians of several runs: other work on the machine makes single runs noisy.
BENCHMARK(BM_agent_varnel)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_agent_md4c)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_bodies_varnel)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_bodies_md4c)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_hostile_varnel)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_hostile_md4c)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_shape_varnel)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_shape_md4c)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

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
  std::map<std::string, double> times; // milliseconds per iteration

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) rates[r.benchmark_name()] = it->second.value;
      times[r.benchmark_name()] = r.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The median of the repetitions ("<name>/repeats:5_median"), else the single run.
  double rate(const std::string &name) {
    for (const auto &[key, value] : rates)
      if (key.starts_with(name + "/") && key.ends_with("_median")) return value;
    return rates.count(name) ? rates[name] : 0;
  }

  double time(const std::string &name) {
    for (const auto &[key, value] : times)
      if (key.starts_with(name + "/") && key.ends_with("_median")) return value;
    return 0;
  }

  void print_shape(const Shape &shape, int index, First_Parse first, double warm_ms) {
    char varnel[64], md4c[64];
    std::snprintf(varnel, sizeof varnel, "BM_shape_varnel/%d", index);
    std::snprintf(md4c, sizeof md4c, "BM_shape_md4c/%d", index);
    double v = time(varnel), m = time(md4c);
    if (v <= 0 || m <= 0) return;
    std::printf("%-16s %8zu bytes   varnel first %7.1f ms (%6ld page faults), median %7.1f ms, warm memory "
                "%6.1f ms   md4c %6.1f ms (median)\n",
                shape.name, shape.text.size(), first.ms, first.faults, v, warm_ms, m);
  }

  void print_ratio(const char *corpus, const std::string &varnel, const std::string &md4c) {
    double v = rate(varnel) / 1e6, m = rate(md4c) / 1e6;
    if (v <= 0 || m <= 0) return;
    std::printf("%-12s varnel %8.1f MB/s   md4c %8.1f MB/s   ratio %.2f (medians)\n", corpus, v, m, v / m);
  }
};

} // namespace

// Both parsers over the same corpus in turns, the fastest of several rounds each:
// on a busy machine the medians of runs taken one parser after the other drift
// with the load, and taking turns exposes both to the same load.
void print_paired(const char *corpus_name, const std::vector<std::string> &corpus, int rounds) {
  using Clock = std::chrono::steady_clock;
  auto seconds = [&](void (*parse)(const std::string &)) {
    Clock::time_point start = Clock::now();
    for (const std::string &b : corpus) parse(b);
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  double best_varnel = 1e30, best_md4c = 1e30;
  for (int r = 0; r < rounds; r++) {
    best_varnel = std::min(best_varnel, seconds(varnel_parse));
    best_md4c = std::min(best_md4c, seconds(md4c_parse));
  }
  double mb = double(total_size(corpus)) / 1e6;
  std::printf("%-12s varnel %8.1f MB/s   md4c %8.1f MB/s   ratio %.2f (best of %d, in turns)\n", corpus_name,
              mb / best_varnel, mb / best_md4c, best_md4c / best_varnel, rounds);
}

// The fastest of a few parses of a shape, once the allocator keeps freed memory:
// a fresh megabyte of blocks costs page faults, and on a virtual machine these
// can be most of a first parse. A long-running program reuses its memory.
double warm_ms(const Shape &shape) {
  double best = 1e30;
  for (int r = 0; r < 3; r++) {
    auto start = std::chrono::steady_clock::now();
    varnel_parse(shape.text);
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("corpora: %zu generated agent bodies, %lld bytes; %zu bundled task bodies, %lld bytes; hostile "
              "text, %zu bytes\n",
              agent_bodies().size(), (long long)total_size(agent_bodies()), bodies().size(),
              (long long)total_size(bodies()), hostile().size());
  std::vector<First_Parse> firsts;
  for (const Shape &shape : hostile_shapes()) firsts.push_back(first_parse(shape));
  Ratio_Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_paired("agent bodies", agent_bodies(), 20);
  reporter.print_ratio("agent bodies", "BM_agent_varnel", "BM_agent_md4c");
  reporter.print_ratio("task bodies", "BM_bodies_varnel", "BM_bodies_md4c");
  reporter.print_ratio("hostile", "BM_hostile_varnel", "BM_hostile_md4c");
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  for (size_t i = 0; i < hostile_shapes().size(); i++)
    reporter.print_shape(hostile_shapes()[i], int(i), firsts[i], warm_ms(hostile_shapes()[i]));
  benchmark::Shutdown();
  return 0;
}
