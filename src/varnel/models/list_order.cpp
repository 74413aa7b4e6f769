#include "varnel/models/list_order.h"

#include <algorithm>

namespace varnel {

namespace {

struct Sort_Name {
  std::string_view word, label;
};
constexpr Sort_Name sort_names[task_sort_count] = {
    {"board", "Board order"},     {"id", "By ID"},           {"hardness", "By hardness"},
    {"created", "By created"},    {"started", "By started"}, {"area", "By area"},
};

bool valid_sort(Task_Sort sort) { return int64_t(sort) >= 0 && int64_t(sort) < task_sort_count; }

// -1, 0 or 1 as `a` orders before, equal to or after `b`, bytes compared.
int compare_bytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

std::string_view task_sort_word(Task_Sort sort) { return valid_sort(sort) ? sort_names[int64_t(sort)].word : ""; }
std::string_view task_sort_label(Task_Sort sort) {
  return valid_sort(sort) ? sort_names[int64_t(sort)].label : "";
}

std::optional<Task_Sort> task_sort_from_word(std::string_view word) {
  for (int64_t i = 0; i < task_sort_count; ++i)
    if (!word.empty() && sort_names[i].word == word) return Task_Sort(i);
  return std::nullopt;
}

bool task_visible(const Task_View& view, int64_t task) {
  if (view.visible.empty()) return true;
  return task >= 0 && size_t(task) < view.visible.size() && view.visible[size_t(task)];
}

Task_Sort_Key task_sort_key(const Task& task, Task_Sort sort) {
  const Task_Fields& f = task.fields;
  switch (sort) {
    case Task_Sort::Board_Order: return {true, 0, {}};
    case Task_Sort::ID: return {f.id > 0, f.id, {}};
    case Task_Sort::Hardness: {
      constexpr std::string_view words[] = {"easy", "medium", "hard"};
      for (int64_t i = 0; i < 3; ++i)
        if (f.hardness == words[i]) return {true, i, {}};
      return {false, -1, {}};
    }
    case Task_Sort::Created: return {!f.created.empty(), 0, f.created};
    case Task_Sort::Started: return {!f.started.empty(), 0, f.started};
    case Task_Sort::Area: return {!f.area.empty(), 0, f.area};
  }
  return {};
}

bool task_sort_less(const Task& a, const Task& b, Task_Sort sort, bool descending) {
  Task_Sort_Key ka = task_sort_key(a, sort), kb = task_sort_key(b, sort);
  if (ka.has_key != kb.has_key) return ka.has_key;
  if (ka.number != kb.number) return descending ? ka.number > kb.number : ka.number < kb.number;
  if (int c = compare_bytes(ka.text, kb.text); c != 0) return descending ? c > 0 : c < 0;
  if (a.fields.order != b.fields.order) return a.fields.order < b.fields.order;
  return a.fields.id < b.fields.id;
}

bool recent_closed_less(const Task& a, const Task& b) {
  const std::string& fa = a.fields.finished;
  const std::string& fb = b.fields.finished;
  if (fa != fb) {
    if (fa.empty() || fb.empty()) return fb.empty();
    return fa > fb;
  }
  return a.fields.id > b.fields.id;
}

namespace {

// Only the order inside a status group changes; the groups stay put.
void open_rows_sort(const Project& project, const Task_View& view, std::vector<int64_t>& rows) {
  if (view.sort == Task_Sort::Board_Order) return;
  auto less = [&](int64_t a, int64_t b) {
    return task_sort_less(project.tasks[size_t(a)], project.tasks[size_t(b)], view.sort, view.descending);
  };
  for (size_t run = 0; run < rows.size();) {
    const std::string_view status = task_status_at(project, size_t(rows[run]));
    size_t end = run + 1;
    while (end < rows.size() && task_status_at(project, size_t(rows[end])) == status) ++end;
    if (end - run >= 2) std::stable_sort(rows.begin() + int64_t(run), rows.begin() + int64_t(end), less);
    run = end;
  }
}

// The newest closed tasks, gathered in task order, sorted and cut.
// Only the most recent few are kept, and the list asks in every pass: the
// rest of thousands of closed tasks is never sorted. The rows come in task
// order, which breaks ties, so the first few are those a stable sort of all
// would give.
void closed_rows_sort(const Project& project, std::vector<int64_t>& rows) {
  const auto less = [&](int64_t a, int64_t b) {
    const Task& ta = project.tasks[size_t(a)];
    const Task& tb = project.tasks[size_t(b)];
    if (recent_closed_less(ta, tb)) return true;
    return !recent_closed_less(tb, ta) && a < b;
  };
  const size_t kept = std::min(rows.size(), recent_closed_max);
  std::partial_sort(rows.begin(), rows.begin() + std::ptrdiff_t(kept), rows.end(), less);
  rows.resize(kept);
}

// The visible tasks of the project's counted open lead, in task order; the
// place the walk over the task records goes on from.
size_t open_lead_rows(const Project& project, const Task_View& view, std::vector<int64_t>& rows) {
  if (!project.counts.counted) return 0;
  const size_t lead = std::min(project.tasks.size(), size_t(std::max<int64_t>(project.counts.open_lead, 0)));
  for (size_t i = 0; i < lead; ++i)
    if (view.visible.empty() || task_visible(view, int64_t(i))) rows.push_back(int64_t(i));
  return lead;
}

}  // namespace

std::vector<int64_t> list_open(const Project& project, const Task_View& view) {
  std::vector<int64_t> rows;
  rows.reserve(project.tasks.size());
  for (size_t i = open_lead_rows(project, view, rows); i < project.tasks.size(); ++i) {
    // Discovery puts every open task before the closed ones.
    if (status_closed(task_status_at(project, i))) break;
    if (task_visible(view, int64_t(i))) rows.push_back(int64_t(i));
  }
  open_rows_sort(project, view, rows);
  return rows;
}

std::vector<int64_t> recent_closed(const Project& project, const Task_View& view) {
  std::vector<int64_t> rows;
  // The counted open lead holds no closed task; the rest say their status
  // in the change keys, so that the list's every pass reads no record.
  const size_t lead =
      project.counts.counted ? std::min(project.tasks.size(), size_t(std::max<int64_t>(project.counts.open_lead, 0))) : 0;
  for (size_t i = lead; i < project.tasks.size(); ++i)
    if (status_closed(task_status_at(project, i)) && task_visible(view, int64_t(i))) rows.push_back(int64_t(i));
  closed_rows_sort(project, rows);
  return rows;
}

// list_open and recent_closed in one walk: a walk touches a line of every
// task record, and at ten thousand tasks those lines no longer stay in the
// cache from one walk to the next.
std::vector<int64_t> list_order(const Project& project, bool closed_folded, const Task_View& view) {
  const size_t count = project.tasks.size();
  std::vector<int64_t> rows, closed;
  rows.reserve(count);
  bool open_part = true;  // no closed task met yet
  for (size_t i = open_lead_rows(project, view, rows); i < count; ++i) {
    const bool visible = task_visible(view, int64_t(i));
    if (status_closed(task_status_at(project, i))) {
      if (closed_folded) break;
      open_part = false;
      if (visible) closed.push_back(int64_t(i));
    } else if (open_part && visible) {
      rows.push_back(int64_t(i));
    }
  }
  open_rows_sort(project, view, rows);
  if (!closed_folded) {
    closed_rows_sort(project, closed);
    rows.insert(rows.end(), closed.begin(), closed.end());
  }
  return rows;
}

}  // namespace varnel
