#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "varnel/app/app.h"
#include "varnel/app/reader_document.h"
#include "varnel/store/connections.h"

namespace varnel {
namespace {

TEST(Reader_Document, Parses_Again_Only_When_Path_Or_Text_Changes) {
  Reader reader;
  const markdown::Document* doc = markdown_document(reader, "a.md", "# One\n", "");
  ASSERT_EQ(doc->blocks.size(), 2u);
  reader.cache.height_valid = true;  // stands for measured heights
  EXPECT_EQ(markdown_document(reader, "a.md", "# One\n", ""), doc);
  EXPECT_TRUE(reader.cache.height_valid);  // same path and text: the cache stays

  markdown_document(reader, "a.md", "# One\n\nTwo\n", "");  // an agent edited it
  EXPECT_EQ(reader.doc.blocks.size(), 3u);
  EXPECT_FALSE(reader.cache.height_valid);

  reader.cache.height_valid = true;
  markdown_document(reader, "b.md", "# One\n\nTwo\n", "");  // same text, other file
  EXPECT_EQ(reader.path, "b.md");
  EXPECT_FALSE(reader.cache.height_valid);

  // A hash collision must not show the old body: the text itself is compared.
  reader.hash = 0;
  reader.text = "x";
  reader.hash = [] {
    Reader probe;
    markdown_document(probe, "b.md", "Other\n", "");
    const uint64_t h = probe.hash;
    reader_destroy(probe);
    return h;
  }();
  markdown_document(reader, "b.md", "Other\n", "");
  EXPECT_EQ(markdown::block_text(reader.doc, 1), "Other");
  reader_destroy(reader);
}

// A reload frees the old snapshot, and the new one's text often lands at the
// same address with the same length: only the snapshot's serial tells them apart.
TEST(Reader_Document, A_New_Snapshot_At_The_Same_Address_Parses_Anew) {
  Reader reader;
  std::string body = "# One\n";
  markdown_document(reader, "a.md", body, "", 7);
  EXPECT_EQ(markdown::block_text(reader.doc, 1), "One");
  reader.cache.height_valid = true;
  EXPECT_EQ(markdown_document(reader, "a.md", body, "", 7), &reader.doc);
  EXPECT_TRUE(reader.cache.height_valid);

  body[2] = 'T';  // an agent's edit, read into the next snapshot
  markdown_document(reader, "a.md", body, "", 8);
  EXPECT_EQ(markdown::block_text(reader.doc, 1), "Tne");
  EXPECT_FALSE(reader.cache.height_valid);

  body[2] = 'O';  // a text outside any snapshot is always compared
  markdown_document(reader, "a.md", body, "", 0);
  EXPECT_EQ(markdown::block_text(reader.doc, 1), "One");
  reader_destroy(reader);
}

TEST(Reader_Document, Heading_Repeats_Title) {
  // Letters and numbers in simple lower case decide; the comparison stops at
  // the first that differs, so the long cases check that it neither stops
  // early on a match nor takes a prefix for the whole.
  const std::string long_title = [] {
    std::string t;
    while (t.size() < 256 * 1024) t += "Fix the session refresh, again! ";
    return t;
  }();
  std::string long_other = long_title;
  long_other[long_other.size() - 3] = 'X';  // the last word's letter
  struct Case {
    std::string heading, title;
    bool repeats;
  } cases[] = {
      {"Fix: the Parser!", "fix the parser", true},
      {"Step \u00b2", "step\u00b2", true},
      {"\u00c9t\u00e9 \u2014 Caf\u00e9", "\u00e9t\u00e9caf\u00e9", true},
      {"bad\xff" "byte", "badbyte", true},
      {"bad\xc3" "byte", "badbyte", true},  // a cut sequence is left out, and takes no letter with it
      {"one", "two", false},
      {"one", "one two", false},  // the heading a prefix of the title
      {"one two", "one", false},  // the title a prefix of the heading
      {"!!", "!!", false},        // no letter on either side repeats nothing
      {"", "", false},
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c3", true},   // capital sigma lowers to the plain one
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2", false},  // not to the final one
      {"Cafe\u0301", "cafe", true},         // a combining mark is left out
      {"Caf\u00e9", "cafe\u0301", false},  // so a composed letter is not its parts
      {"STRASSE", "stra\u00dfe", false},    // simple lower case: no folding of sharp s
      {"\U0001D400 1", "\U0001D400 1", true},   // letters beyond the basic plane
      {long_title, "  " + long_title + "!!", true},
      {long_title, long_other, false},
      {"Fix the session refresh", long_title, false},
      {long_title, "Fix the session refresh", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(heading_repeats_title(c.heading, c.title), c.repeats)
        << c.heading.substr(0, 40) << " / " << c.title.substr(0, 40);
}

Task make_task(std::string path, int64_t id, std::string status) {
  Task t;
  t.path = std::move(path);
  t.fields.id = id;
  t.fields.title = "Task " + std::to_string(id);
  t.fields.status = std::move(status);
  t.label = "000" + std::to_string(id) + " \u2014 " + t.fields.title;
  return t;
}

std::vector<std::string> labels(const std::vector<Reader_Property>& rows) {
  std::vector<std::string> out;
  for (const Reader_Property& r : rows) out.push_back(r.label);
  return out;
}

const Reader_Property* row(const std::vector<Reader_Property>& rows, std::string_view label) {
  for (const Reader_Property& r : rows)
    if (r.label == label) return &r;
  return nullptr;
}

TEST(Reader_Document, Task_Properties_Without_App) {
  Task t = make_task("/p/a.md", 1, "in-progress");
  t.fields.running = "2020-01-01T00:00:00Z";
  t.fields.branch = "feature";
  t.fields.hardness = "hard";
  t.fields.tags = {"ui", "docs"};
  t.fields.blocked_by = {3, 4};
  t.fields.started = "2024-05-01";
  t.fields.created = "2024-04-01";
  t.fields.reason = "why";
  const auto rows = task_properties(t, nullptr);
  EXPECT_EQ(labels(rows),
            (std::vector<std::string>{"Running", "Status", "Hardness", "Tags", "Blocked by", "Started", "Reason"}));
  EXPECT_TRUE(row(rows, "Running")->ember);
  EXPECT_NE(row(rows, "Running")->value.find(" on feature"), std::string::npos);
  EXPECT_EQ(row(rows, "Status")->value, "In progress");
  EXPECT_EQ(row(rows, "Hardness")->values, (std::vector<std::string>{"hard"}));
  EXPECT_EQ(row(rows, "Tags")->value, "ui, docs");
  EXPECT_EQ(row(rows, "Blocked by")->value, "3, 4");

  Task plain = make_task("/p/b.md", 2, "ready");
  plain.fields.branch = "main";
  plain.fields.created = "2024-04-01";
  plain.fields.tags = {""};
  plain.fields.running = "not a time";
  plain.fields.branch = "";
  const auto rows2 = task_properties(plain, nullptr);
  EXPECT_EQ(labels(rows2), (std::vector<std::string>{"Running", "Status", "Created"}));
  EXPECT_EQ(row(rows2, "Running")->value, "not a time");  // the raw value when nothing else is left
}

class Properties_Graph : public testing::Test {
 protected:
  void SetUp() override {
    app.snapshot.root = "/p";
    Project project;
    project.name = "proj";
    project.path = "/p/proj";
    const std::string dir = "/p/proj/docs/tasks/";
    Task goal = make_task(dir + "0001-goal.md", 1, "ready");
    goal.is_goal = true;
    Task member = make_task(dir + "0001-goal/0002-member.md", 2, "ready");
    member.goal = 1;
    Task orphan = make_task(dir + "0003-orphan.md", 3, "ready");
    orphan.goal = 9;
    Task blocked = make_task(dir + "0004-blocked.md", 4, "ready");
    blocked.fields.blocked_by = {3, 5};
    Task closed = make_task(dir + "0005-closed.md", 5, "done");
    Task empty_goal = make_task(dir + "0006-empty.md", 6, "ready");
    empty_goal.is_goal = true;
    for (Task* t : {&goal, &member, &orphan, &blocked, &closed, &empty_goal}) project.tasks.push_back(std::move(*t));
    app.snapshot.projects.push_back(std::move(project));
    connections_build(app.connections, app.snapshot);
  }
  void TearDown() override { app_teardown(app); }
  const Task& task(size_t i) { return app.snapshot.projects[0].tasks[i]; }
  App_State app;
};

TEST_F(Properties_Graph, Goals_And_Unblocks) {
  EXPECT_EQ(row(task_properties(task(0), &app), "Progress")->value, "0 of 1 done");
  EXPECT_EQ(row(task_properties(task(1), &app), "Goal")->value, task(0).label);
  EXPECT_EQ(row(task_properties(task(2), &app), "Goal"), nullptr);  // its goal task is missing
  EXPECT_EQ(row(task_properties(task(5), &app), "Progress")->value, "No tasks yet");
  const auto orphan = task_properties(task(2), &app);
  ASSERT_NE(row(orphan, "Unblocks"), nullptr);
  EXPECT_EQ(row(orphan, "Unblocks")->value, "4");
  EXPECT_EQ(row(task_properties(task(4), &app), "Unblocks"), nullptr);  // a closed task unblocks nothing
  EXPECT_EQ(row(task_properties(task(0), nullptr), "Progress"), nullptr);
}

}  // namespace
}  // namespace varnel
