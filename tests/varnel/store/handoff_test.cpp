/*
 * Tests how picked tasks become hand-off text: the start command with a zero-padded number and an
 * optional project key, the helpers that size and append decimals, the four text modes, and how
 * handoff_tasks resolves picks against the selected project. Each size is checked against the
 * bytes actually written.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "varnel/graph_fixture.h"
#include "varnel/store/handoff.h"

namespace varnel {
namespace {

using varnel_test::task_md;
using varnel_test::Temp_Tree;

Handoff_Task item(int64_t id, std::string_view label, std::string path, std::string project,
                  std::string_view text) {
  return {id, label, std::move(path), std::move(project), text};
}

TEST(HandoffCommand, NumbersAndProjectKeys) {
  struct Case { int64_t id; const char* project; const char* command; };
  // The number is padded to four characters with the sign counted among them, as %04lld does, so
  // -3 becomes -003 while 12345 and INT64_MIN keep all their digits; an empty project key leaves
  // no extra space.
  const Case cases[] = {
      {7, "web", "/varnel-start web 0007"},
      {7, "", "/varnel-start 0007"},
      {42, "tools/cli", "/varnel-start tools/cli 0042"},
      {1234, "", "/varnel-start 1234"},
      {12345, "web", "/varnel-start web 12345"},
      {0, "", "/varnel-start 0000"},
      {-3, "", "/varnel-start -003"},
      {-12345, "", "/varnel-start -12345"},
      {INT64_MIN, "", "/varnel-start -9223372036854775808"},
  };
  for (const Case& c : cases) {
    // Starting from "> " shows the command is appended to what the string already holds.
    std::string out = "> ";
    const Handoff_Task task = item(c.id, "", "", c.project, "");
    handoff_command_write(out, task);
    EXPECT_EQ(out, std::string("> ") + c.command);
    // The plan text is sized by it before it is written.
    EXPECT_EQ(handoff_command_size(task), out.size() - 2) << c.command;
  }
}

TEST(DecimalSize, TheBytesOfTheNumberWritten) {
  for (int64_t v : {int64_t(0), int64_t(9), int64_t(10), int64_t(-1), int64_t(-10), int64_t(999'999),
                    INT64_MAX, INT64_MIN})
    EXPECT_EQ(decimal_size(v), std::to_string(v).size()) << v;
}

TEST(DecimalWrite, AsPrintfWritesIt) {
  // Widths past the digits' own buffer pad apart from them.
  const int64_t values[] = {0, 7, -3, 42, -42, 999, 1234, -1234, 12345, -12345, INT64_MAX, INT64_MIN + 1, INT64_MIN};
  // Widths 0 and 1 never pad; 21 and up are wider than the 20 characters of INT64_MIN, the longest
  // value here, so every value gets zeros between its sign and its digits.
  const size_t widths[] = {0, 1, 4, 5, 21, 22, 25};
  for (int64_t v : values)
    for (size_t width : widths) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "%0*lld", int(width), static_cast<long long>(v));
      std::string out = "> ";
      decimal_write(out, v, width);
      EXPECT_EQ(out, std::string("> ") + expected) << v << " at " << width;
      EXPECT_EQ(decimal_size(v, width), out.size() - 2) << v << " at " << width;
    }
}

TEST(HandoffText, EveryModeForOneAndTwoTasks) {
  const std::string text_a = "---\n{\"id\": 7}\n---\nFirst.\r\n\n\n";
  const std::string text_b = "---\n{\"id\": 12}\n---\nSecond.";
  const std::vector<Handoff_Task> one = {
      item(7, "0007 \u2014 Fix login", "web/docs/tasks/0007-fix.md", "web", text_a)};
  const std::vector<Handoff_Task> two = {
      one[0], item(12, "0012 \u2014 Ship", "web/docs/tasks/0012-ship.md", "web", text_b)};
  struct Case {
    Handoff_Mode mode;
    std::string one;
    std::string two;
  };
  // Labels and commands are joined by single line breaks with none after the last. Full_Tasks
  // returns one task's text unchanged, but for two it heads each with its path, cuts the trailing
  // carriage return and blank lines down to one line break, adds a line break where one was
  // missing, and puts a blank line between tasks. Prompt turns plural and states the count for
  // two.
  const Case cases[] = {
      {Handoff_Mode::Labels, "0007 \u2014 Fix login", "0007 \u2014 Fix login\n0012 \u2014 Ship"},
      {Handoff_Mode::Start_Commands, "/varnel-start web 0007", "/varnel-start web 0007\n/varnel-start web 0012"},
      {Handoff_Mode::Full_Tasks, text_a,
       "==> web/docs/tasks/0007-fix.md <==\n---\n{\"id\": 7}\n---\nFirst.\n"
       "\n"
       "==> web/docs/tasks/0012-ship.md <==\n---\n{\"id\": 12}\n---\nSecond.\n"},
      {Handoff_Mode::Prompt, "Run /varnel-start for this task:\n\n- 0007 \u2014 Fix login (web/docs/tasks/0007-fix.md)",
       "Run /varnel-start for each of these 2 tasks:\n\n- 0007 \u2014 Fix login (web/docs/tasks/0007-fix.md)"
       "\n- 0012 \u2014 Ship (web/docs/tasks/0012-ship.md)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(handoff_text(one, c.mode), c.one) << int(c.mode);
    EXPECT_EQ(handoff_text(two, c.mode), c.two) << int(c.mode);
    // An empty selection gives empty text in every mode, with no prompt header.
    EXPECT_EQ(handoff_text({}, c.mode), "") << int(c.mode);
  }
}

TEST(HandoffTasks, KeysAgainstTheRoot) {
  Temp_Tree tree;
  tree.write("web/docs/tasks/0007-fix.md", task_md(7, "ready", R"("title": "Fix login")"));
  tree.write("web/docs/tasks/0012-ship.md", task_md(12, "ready"));
  tree.write("docs/tasks/0001-root.md", task_md(1, "ready"));
  Store_State state;
  state.discovery_roots = {{tree.root(), false}};
  state.snapshot = discover_roots(state.discovery_roots, "");
  ASSERT_EQ(state.snapshot.projects.size(), 2u);  // the root itself, then web

  // Picks are positions in the selected project's task list, not task ids: 1 and 0 give tasks 12
  // and 7 in pick order, and 5 and -1, outside the list, are dropped.
  state.selected_project = 1;
  std::vector<Handoff_Task> tasks = handoff_tasks(state, std::vector<int64_t>{1, 5, -1, 0});
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0].id, 12);
  // Paths are relative to the discovery root, so they include the project's own folder.
  EXPECT_EQ(tasks[0].path, "web/docs/tasks/0012-ship.md");
  EXPECT_EQ(tasks[1].id, 7);
  EXPECT_EQ(tasks[1].label, "0007 \u2014 Fix login");
  EXPECT_EQ(tasks[1].project, "web");
  EXPECT_EQ(tasks[1].text, state.snapshot.projects[1].tasks[0].text);
  EXPECT_EQ(handoff_text(tasks, Handoff_Mode::Start_Commands), "/varnel-start web 0012\n/varnel-start web 0007");

  state.selected_project = 0;
  tasks = handoff_tasks(state, std::vector<int64_t>{0});
  ASSERT_EQ(tasks.size(), 1u);
  // The root's own project has an empty key, so its command has no project part.
  EXPECT_EQ(tasks[0].project, "");
  EXPECT_EQ(tasks[0].path, "docs/tasks/0001-root.md");
  EXPECT_EQ(handoff_text(tasks, Handoff_Mode::Start_Commands), "/varnel-start 0001");

  // A selected project outside the two discovered ones yields nothing rather than failing.
  for (int64_t bad : {-1, 2}) {
    state.selected_project = bad;
    EXPECT_TRUE(handoff_tasks(state, std::vector<int64_t>{0}).empty());
  }
}

}  // namespace
}  // namespace varnel
