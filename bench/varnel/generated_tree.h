// The generated tree the store and start-up benchmarks measure: 100 projects
// (or as many as asked) of 100 task files each (90 top-level, 10 in one goal
// folder), with bodies of about 2 to 4 KB, and 5 archived files per project.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Builds task trees on disk under new temporary directories and reads their files back raw.
// task_file joins a JSON header between --- lines to a Markdown body from body_text. make_tree and
// make_one_project write these files along with a tasks.json per project. make_tree appends each
// live task path it writes to the caller's vector, so read_bytes can later read just those files;
// archived files are written but never added.
constexpr int projects = 100;
constexpr int tasks_per_project = 100;  // 90 top-level, 10 in one goal folder
constexpr int archived_per_project = 5;

inline std::string body_text(int n) {
  std::string body = "# Task " + std::to_string(n) + "\n\n## Context\n\n";
  static const char* paragraph =
      "The agent found that the session layer keeps a stale token after the refresh, so the "
      "next request goes out with the old credentials and fails with a 401. The fix belongs in "
      "`auth/session.ts`, where `refresh()` must replace the cached token before it resolves. "
      "See [the design note](../notes/auth.md) and task 0042 for the earlier attempt.\n\n";
  // n % 6 gives 5 to 10 copies of the paragraph; task 7 gets 6.
  int paragraphs = 5 + n % 6;  // bodies of about 2 to 4 KB
  for (int k = 0; k < paragraphs; ++k) body += paragraph;
  body += "## Steps\n\n- [x] Reproduce with the integration test\n- [ ] Replace the token first\n"
          "- [ ] Add a regression test\n\n```ts\nawait session.refresh();\nexpect(session.token).toBe(next);\n```\n";
  return body;
}

// goal is nonzero only for tasks written into the goal folder, which then carry an extra goal_note
// field; blocked_by names the id before this one and is empty for id 1.
inline std::string task_file(int id, const char* status, int goal) {
  std::string header = "---\n{\n  \"id\": " + std::to_string(id) + ",\n  \"title\": \"Fix the session refresh " +
                       std::to_string(id) + "\",\n  \"status\": \"" + status +
                       "\",\n  \"hardness\": \"medium\",\n  \"area\": \"auth\",\n  \"tags\": [\"bug\", \"auth\"],\n"
                       "  \"order\": " + std::to_string(id % 17) + ",\n  \"blocked_by\": [" +
                       (id > 1 ? std::to_string(id - 1) : "") + "],\n  \"created\": \"2026-01-0" +
                       std::to_string(1 + id % 9) + "\",\n  \"started\": null,\n  \"finished\": null,\n"
                       "  \"reason\": null,\n  \"running\": null,\n  \"branch\": null" +
                       (goal ? ",\n  \"goal_note\": \"part of the goal\"" : "") + "\n}\n---\n";
  return header + body_text(id);
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string make_tree(std::vector<std::string>& task_paths, int project_count = projects) {
  // mkdtemp replaces the trailing XXXXXX in place, which is why root is a string passed by its
  // data; a failure ends the process.
  std::string root = (std::filesystem::temp_directory_path() / "varnel-bench-XXXXXX").string();
  if (!mkdtemp(root.data())) {
    perror("mkdtemp");
    exit(1);
  }
  static const char* statuses[] = {"proposed", "ready", "in-progress", "done", "canceled"};
  for (int p = 0; p < project_count; ++p) {
    char name[32];
    snprintf(name, sizeof name, "project-%03d", p);
    std::string tasks = root + "/" + name + "/docs/tasks";
    std::filesystem::create_directories(tasks + "/0001-goal");
    std::filesystem::create_directories(tasks + "/archive");
    write_file(tasks + "/tasks.json", "{\"next_id\": 200, \"statuses\": [\"proposed\", \"ready\", \"in-progress\", \"done\", \"canceled\"]}");
    for (int t = 1; t <= tasks_per_project; ++t) {
      // Tasks 91 to 100 go into the goal folder, while task 1 becomes 0001-goal.md beside that
      // folder rather than inside it.
      bool in_goal = t > 90;
      char file[64];
      snprintf(file, sizeof file, "%04d-fix-session-refresh.md", t);
      std::string path = in_goal ? tasks + "/0001-goal/" + file : tasks + "/" + file;
      if (t == 1) path = tasks + "/0001-goal.md";
      // Statuses take turns by t % 5, so task 1 is ready and every fifth task is proposed.
      write_file(path, task_file(t, statuses[t % 5], in_goal));
      task_paths.push_back(path);
    }
    for (int a = 0; a < archived_per_project; ++a) {
      char file[64];
      // Archived ids start at 500, above every live id and above next_id.
      snprintf(file, sizeof file, "%04d-old.md", 500 + a);
      write_file(tasks + "/archive/" + file, task_file(500 + a, "done", 0));
    }
  }
  return root;
}

// One project "big" of `count` task files whose statuses take turns from
// `statuses`, under a new temporary root; returns the root. Each body names
// a source file of its own, so that no task shares a file with 9,999 others.
inline std::string make_one_project(int count, const std::vector<const char*>& statuses) {
  std::string root = (std::filesystem::temp_directory_path() / "varnel-bench-XXXXXX").string();
  if (!mkdtemp(root.data())) {
    perror("mkdtemp");
    exit(1);
  }
  std::string tasks = root + "/big/docs/tasks";
  std::filesystem::create_directories(tasks);
  // next_id is one past the last id written.
  write_file(tasks + "/tasks.json", "{\"next_id\": " + std::to_string(count + 1) +
                                        ", \"statuses\": [\"proposed\", \"ready\", \"in-progress\", \"done\", \"canceled\"]}");
  for (int t = 1; t <= count; ++t) {
    char file[64];
    snprintf(file, sizeof file, "%05d-fix-session-refresh.md", t);
    // Statuses take turns by t modulo their count, so the first task takes the second entry when
    // there is more than one.
    std::string text = task_file(t, statuses[size_t(t) % statuses.size()], 0);
    const std::string shared = "`auth/session.ts`", own = "`auth/session-" + std::to_string(t) + ".ts`";
    // Every occurrence in the body, one per copy of the paragraph, is replaced; the search resumes
    // just past the inserted name.
    for (size_t at = text.find(shared); at != std::string::npos; at = text.find(shared, at + own.size()))
      text.replace(at, shared.size(), own);
    write_file(tasks + "/" + file, text);
  }
  return root;
}

// The floor: every byte of the files read once.
inline size_t read_bytes(const std::vector<std::string>& paths) {
  // One 64 KiB buffer, reused for every read, since the bytes are only counted and then dropped.
  static char buffer[1 << 16];
  size_t total = 0;
  for (const std::string& path : paths) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A path that cannot be opened is skipped and adds nothing; a read error ends that file's
    // count early.
    if (fd < 0) continue;
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) total += size_t(n);
    close(fd);
  }
  return total;
}

}  // namespace
