/*
 * Builds small in-memory projects for tests of the task list's models, plus a gtest fixture that
 * points an App_State at them. Task_Spec holds the few header fields a test sets, task_from turns
 * one spec into a varnel::Task with a label, file name and path derived from its id, and
 * project_from wraps a list of specs in a Project under "/w/". App_Fixture::use must run before
 * memory(), which indexes the selected project; use also sends preference writes to settings.json
 * in the fixture's temporary folder, which saved() and forget_save() check and remove.
 */
#pragma once
// Small in-memory projects for the task list's models: tasks made from a few
// header fields, a settings file in a temporary folder to see writes.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "store_fixture.h"
#include "varnel/app/app.h"

namespace varnel_test {

struct Task_Spec {
  int64_t id = 0;
  std::string status = "ready";
  std::string title = {};
  int64_t order = 0;
  std::string hardness = {}, created = {}, started = {}, area = {}, finished = {};
};

inline varnel::Task task_from(const Task_Spec& spec) {
  varnel::Task t;
  t.fields.id = spec.id;
  t.fields.status = spec.status;
  // An empty title becomes "Task <id>", so a spec with id 5 and no title gets the title "Task 5".
  t.fields.title = spec.title.empty() ? "Task " + std::to_string(spec.id) : spec.title;
  t.fields.order = spec.order;
  t.fields.hardness = spec.hardness;
  t.fields.created = spec.created;
  t.fields.started = spec.started;
  t.fields.area = spec.area;
  t.fields.finished = spec.finished;
  char label[32];
  // The id is zero-padded to four digits: id 7 gives the label "0007 — Task 7", the name
  // "0007-task.md" and the path "/w/0007-task.md"; larger ids print in full, and the buffer holds
  // any 64-bit value.
  snprintf(label, sizeof label, "%04lld", (long long)spec.id);
  t.label = label;
  t.label += " \u2014 ";
  t.label += t.fields.title;
  t.name = label;
  t.name += "-task.md";
  t.path = "/w/" + t.name;
  return t;
}

inline varnel::Project project_from(const std::string& name, const std::vector<Task_Spec>& specs) {
  varnel::Project p;
  p.name = name;
  p.path = "/w/" + name;
  for (const Task_Spec& s : specs) p.tasks.push_back(task_from(s));
  return p;
}

// An application record over one project, saving into a temporary folder.
struct App_Fixture : ::testing::Test {
  Temp_Tree tree;
  varnel::App_State state;
  void use(std::vector<varnel::Project> projects, int64_t selected_task = -1) {
    state.snapshot.projects = std::move(projects);
    // With no projects the selection is -1, and memory() must not be called then, since it indexes
    // the project list with that value.
    state.selected_project = state.snapshot.projects.empty() ? -1 : 0;
    state.selected_task = selected_task;
    state.preferences_path = tree.path("settings.json");
    state.view_mode = varnel::View_Mode::List;
  }
  bool saved() const { return std::filesystem::exists(tree.path("settings.json")); }
  void forget_save() { std::filesystem::remove(tree.path("settings.json")); }
  varnel::Project_Task_Selection& memory() {
    return varnel::project_selection(state, state.snapshot.projects[size_t(state.selected_project)].name);
  }
};

}  // namespace varnel_test
