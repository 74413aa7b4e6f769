#pragma once
// Fixture trees for the tests that drive the real program: task files in the
// exact form the program itself writes them, so that a rewrite that changes
// one key can be compared byte for byte, and dates counted back from today in
// the time zone the program runs in.

#include <ctime>
#include <string>
#include <vector>

#include "store_fixture.h"
#include "varnel/store/task.h"

namespace varnel_test {

// A fixed zone far from UTC and without daylight saving: "today" in it
// differs from the UTC date for part of every day, and a day is 86,400 s.
inline constexpr const char* pinned_zone = "VRN-14";

// The date `days` days from now (negative: back) in the zone of TZ.
inline std::string date_from_today(int days) {
  time_t when = time(nullptr) + time_t(days) * 86400;
  tm local{};
  localtime_r(&when, &local);
  char text[16];
  strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// A task file: its header as the store reads it, the members the store does
// not know, and the body.
struct Task_Spec {
  varnel::Task_Fields fields;
  // Further members, in key order as the rewrite keeps them, joined by ",\n".
  std::string extra;
  std::string body = "Body.\n";
};

// The task file in the layout of the program's own rewrite.
inline std::string canonical_task(const Task_Spec& t) {
  auto quoted = [](const std::string& s) { return "\"" + s + "\""; };
  auto nullable = [&](const std::string& s) { return s.empty() ? std::string("null") : quoted(s); };
  std::string out = "---\n{\n";
  out += "  \"id\": " + std::to_string(t.fields.id) + ",\n";
  out += "  \"title\": " + quoted(t.fields.title) + ",\n";
  out += "  \"status\": " + quoted(t.fields.status) + ",\n";
  out += "  \"hardness\": " + quoted(t.fields.hardness) + ",\n";
  out += "  \"area\": " + quoted(t.fields.area) + ",\n";
  out += "  \"tags\": ";
  if (t.fields.tags.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    for (size_t i = 0; i < t.fields.tags.size(); ++i) out += "    " + quoted(t.fields.tags[i]) + (i + 1 < t.fields.tags.size() ? ",\n" : "\n");
    out += "  ]";
  }
  out += ",\n  \"order\": " + std::to_string(t.fields.order) + ",\n";
  out += "  \"blocked_by\": ";
  if (t.fields.blocked_by.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    for (size_t i = 0; i < t.fields.blocked_by.size(); ++i)
      out += "    " + std::to_string(t.fields.blocked_by[i]) + (i + 1 < t.fields.blocked_by.size() ? ",\n" : "\n");
    out += "  ]";
  }
  out += ",\n  \"created\": " + nullable(t.fields.created);
  out += ",\n  \"started\": " + nullable(t.fields.started);
  out += ",\n  \"finished\": " + nullable(t.fields.finished);
  out += ",\n  \"reason\": " + nullable(t.fields.reason);
  out += ",\n  \"running\": " + nullable(t.fields.running);
  out += ",\n  \"branch\": " + nullable(t.fields.branch);
  if (!t.extra.empty()) out += ",\n" + t.extra;
  out += "\n}\n---\n" + t.body;
  return out;
}

// "0002-mend-the-nets.md": the file name an agent gives a task.
inline std::string task_file_name(const Task_Spec& t) {
  char number[16];
  snprintf(number, sizeof number, "%04lld-", static_cast<long long>(t.fields.id));
  std::string name = number;
  for (char c : t.fields.title) name += c == ' ' ? '-' : char(tolower(static_cast<unsigned char>(c)));
  return name + ".md";
}

// "0002 — Mend the nets": the label the program copies for a task.
inline std::string task_label(const Task_Spec& t) {
  char number[16];
  snprintf(number, sizeof number, "%04lld", static_cast<long long>(t.fields.id));
  return std::string(number) + " \u2014 " + t.fields.title;
}

inline Task_Spec task_spec(int id, const std::string& title, const std::string& status, int order) {
  Task_Spec t;
  t.fields.id = id;
  t.fields.title = title;
  t.fields.status = status;
  t.fields.order = order;
  return t;
}

// The harbour project the keyboard tests drive. In list order: 6 is proposed
// and links the old canceled 9; 1, 2 and 10 can start now; 3 waits on the
// open 4; 5 has an agent running. Of the closed tasks only 7 is old enough to
// archive and free of open links: 8 finished 30 days ago, a day too late.
inline std::vector<Task_Spec> harbor_tasks() {
  std::vector<Task_Spec> t;
  t.push_back(task_spec(6, "Tar the rope", "proposed", 5));
  t.back().fields.blocked_by = {9};
  t.push_back(task_spec(1, "Chart the bay", "ready", 10));
  t.push_back(task_spec(2, "Mend the nets", "ready", 20));
  t.back().fields.hardness = "medium";
  t.back().fields.area = "docks";
  t.back().fields.tags = {"nets", "boats"};
  t.back().fields.created = "2026-11-01";
  t.back().extra = "  \"notes\": {\n    \"size\": 3\n  },\n  \"owner\": \"agent-7\"";
  t.back().body = "Mend the *torn* nets before the tide.\n\n- twine\n- needle \u2014 the big one\n\nNo newline at the end";
  t.push_back(task_spec(3, "Paint the hull", "ready", 30));
  t.back().fields.blocked_by = {4};
  t.push_back(task_spec(10, "Coil the lines", "ready", 40));
  t.push_back(task_spec(5, "Raise the mast", "ready", 50));
  t.back().fields.running = "agent-2";
  t.push_back(task_spec(4, "Caulk the seams", "in-progress", 60));
  t.back().fields.started = date_from_today(-3);
  t.push_back(task_spec(7, "Fix the lamp", "done", 70));
  t.back().fields.finished = date_from_today(-31);
  t.push_back(task_spec(8, "Sweep the deck", "done", 80));
  t.back().fields.finished = date_from_today(-30);
  t.push_back(task_spec(9, "Old anchor", "canceled", 90));
  t.back().fields.finished = date_from_today(-31);
  t.back().fields.reason = "Sold";
  return t;
}

// Writes the tasks of a project under `root`/`project`/docs/tasks.
inline void write_project(const Temp_Tree& tree, const std::string& root, const std::string& project,
                          const std::vector<Task_Spec>& tasks) {
  for (const Task_Spec& t : tasks)
    tree.write(root + "/" + project + "/docs/tasks/" + task_file_name(t), canonical_task(t));
}

}  // namespace varnel_test
