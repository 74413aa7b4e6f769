// Parses the same corpus with Varnel's parser and with md4c: realistic task bodies
// and a megabyte of hostile text. Prints both throughputs and their ratio.

#include "markdown/markdown.h"

#include <benchmark/benchmark.h>
#include <md4c.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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

void BM_bodies_varnel(benchmark::State &state) {
  for (auto _ : state)
    for (const std::string &b : bodies()) varnel_parse(b);
  state.SetBytesProcessed(int64_t(state.iterations()) * total_size(bodies()));
}

void BM_bodies_md4c(benchmark::State &state) {
  for (auto _ : state)
    for (const std::string &b : bodies()) md4c_parse(b);
  state.SetBytesProcessed(int64_t(state.iterations()) * total_size(bodies()));
}

void BM_hostile_varnel(benchmark::State &state) {
  for (auto _ : state) varnel_parse(hostile());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(hostile().size()));
}

void BM_hostile_md4c(benchmark::State &state) {
  for (auto _ : state) md4c_parse(hostile());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(hostile().size()));
}

// Medians of several runs: other work on the machine makes single runs noisy.
BENCHMARK(BM_bodies_varnel)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_bodies_md4c)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_hostile_varnel)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_hostile_md4c)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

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

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("corpus: %zu task bodies, %lld bytes; hostile text, %zu bytes\n", bodies().size(),
              (long long)total_size(bodies()), hostile().size());
  Ratio_Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("task bodies", "BM_bodies_varnel", "BM_bodies_md4c");
  reporter.print_ratio("hostile", "BM_hostile_varnel", "BM_hostile_md4c");
  benchmark::Shutdown();
  return 0;
}
