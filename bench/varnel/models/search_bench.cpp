// Task search over 100 generated projects of 100 tasks (about 26 MB of
// bodies), typed a key at a time, each keystroke beside its floor: a plain
// memmem of the query's bytes over the same bodies, without folding or
// word tests. Then the same with one hostile body: a single 1 MB line.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "varnel/models/search.h"

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed milliseconds since `t0`, as a fractional double.
double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Builds a Markdown body for global task number `n`: 6 + n % 7 paragraphs (6 to 12), each of three
// sentences picked by (n + p + s) % 4. For n = 0 that gives 6 paragraphs, starting with sentences
// 0, 1 and 2.
std::string generated_body(int n) {
  static const char* sentences[] = {
      "The worker keeps a stale cursor after the reload, so the next page starts from the old offset. ",
      "Move the cache check into `store/cursor.cc` before the fetch resolves, and log the skipped rows. ",
      "See [the notes](../notes/cursor.md) and the earlier attempt in task 0042 for context. ",
      "\u00c9t\u00e9 builds run on the slower runners; keep the timeout generous for them. ",
  };
  std::string body = "# Task " + std::to_string(n) + "\n\n## Context\n\n";
  int paragraphs = 6 + n % 7;
  for (int p = 0; p < paragraphs; ++p) {
    for (int s = 0; s < 3; ++s) body += sentences[(n + p + s) % 4];
    body += "\n\n";
  }
  // Only every fiftieth body gets this line: 200 of the 10,000.
  if (n % 50 == 0) body += "A preview of the search results shows the task title.\n";
  body += "## Steps\n\n- [x] Reproduce it\n- [ ] Fix the cursor\n";
  return body;
}

// 100 projects of 100 tasks, with ids 1 to 100 repeated in each project; `bytes` sums every task's
// full text, headers included.
varnel::Snapshot generated_snapshot(size_t& bytes) {
  varnel::Snapshot s;
  bytes = 0;
  for (int p = 0; p < 100; ++p) {
    varnel::Project project;
    project.name = "project-" + std::to_string(p);
    for (int t = 1; t <= 100; ++t) {
      varnel::Task task;
      task.fields.id = t;
      task.fields.title = "Fix the cursor reload " + std::to_string(t);
      std::string header = "---\n{\"id\": " + std::to_string(t) + "}\n---\n";
      // The offset where the body starts in `text`, just past the front matter. `floor_hits` and
      // `search_note` both skip to it.
      task.body = int64_t(header.size());
      task.text = header + generated_body(p * 100 + t);
      bytes += task.text.size();
      project.tasks.push_back(std::move(task));
    }
    s.projects.push_back(std::move(project));
  }
  return s;
}

// The lowest time of `runs` calls rather than the median.
template <class F>
double best_ms(F&& f, int runs = 5) {
  double best = 1e18;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    f();
    best = std::min(best, ms_since(t0));
  }
  return best;
}

// Counts the tasks whose body holds the query's exact bytes, case-sensitive and with the header
// skipped.
size_t floor_hits(const varnel::Snapshot& s, std::string_view query) {
  size_t hits = 0;
  for (const varnel::Project& p : s.projects)
    for (const varnel::Task& t : p.tasks) {
      std::string_view body = std::string_view(t.text).substr(size_t(t.body));
      if (memmem(body.data(), body.size(), query.data(), query.size())) ++hits;
    }
  return hits;
}

void run_queries(const varnel::Snapshot& s, const char* title) {
  printf("%s\n", title);
  printf("%-14s %10s %10s %10s %7s %8s %8s\n", "query", "search ms", "notes ms", "floor ms", "ratio", "results", "floor hits");
  std::vector<std::string> queries;
  // "s", "se", up to "search": one query per keystroke.
  for (size_t n = 1; n <= 6; ++n) queries.push_back(std::string("search").substr(0, n));
  queries.push_back("preview task");
  queries.push_back("zzzz");
  std::vector<varnel::Search_Result> results;
  for (const std::string& q : queries) {
    double search = best_ms([&] { varnel::search_run(s, q, true, 0, results); });
    double notes = best_ms([&] {
      // Notes are made only for the rows kept, at most `search_rows_max`, using the results of the
      // last search run.
      size_t kept = std::min(results.size(), varnel::search_rows_max);
      for (size_t i = 0; i < kept; ++i) {
        const varnel::Task& t = s.projects[size_t(results[i].project)].tasks[size_t(results[i].task)];
        std::string note = varnel::search_note(t.text, t.body, results[i].body_at);
        if (note.size() == size_t(-1)) printf("!");
      }
    });
    size_t hits = 0;
    double floor = best_ms([&] { hits = floor_hits(s, q); });
    // The ratio sets search plus notes against the plain byte scan.
    printf("%-14s %10.2f %10.2f %10.2f %7.2f %8zu %8zu\n", q.c_str(), search, notes, floor, (search + notes) / floor,
           results.size(), hits);
  }
}

}  // namespace

int main() {
  size_t bytes = 0;
  varnel::Snapshot s = generated_snapshot(bytes);
  printf("varnel search benchmark: 100 projects, 10000 tasks, %.1f MB of task text\n\n", double(bytes) / 1e6);
  run_queries(s, "scope All, typed a key at a time:");

  varnel::Task hostile;
  hostile.fields.id = 999;
  hostile.fields.title = "Hostile";
  // One line with no newline: 500,000 'a', then " search ", 100,000 '[' and 400,000 'b', so
  // 1,000,008 bytes of body.
  hostile.text = "---\n{}\n---\n" + std::string(500000, 'a') + " search " + std::string(100000, '[') +
                 std::string(400000, 'b');
  // 11 is the length of "---\n{}\n---\n", so the body starts just after the front matter.
  hostile.body = 11;
  s.projects[0].tasks.push_back(hostile);
  printf("\n");
  // The same queries run again, now over 10,001 tasks, since project 0 also holds the hostile one.
  run_queries(s, "with one 1 MB single-line body holding \"search\" and 100,000 \"[\":");
  return 0;
}
