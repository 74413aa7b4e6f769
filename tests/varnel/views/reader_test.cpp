/*
 * Tests the task reader view and the elements it is built from. The fixture writes a small project
 * of task files under a temporary folder, then discovers and links it as the program does. It
 * builds the reader for one task inside a keyed scroll view through the test driver, and finds
 * elements again by their chain of keys. Activation is checked by queueing an event on the driver
 * context; the next pass handles it, and the test then reads the reference pane, the selection or
 * the open board card from the app state. Later tests build single title rows, property tables and
 * connection entries, or call the planning and path helpers directly, and check their measures and
 * paint commands.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver.h"
#include "golden.h"
#include "ui/panel.h"
#include "varnel/app/app.h"
#include "varnel/store/discovery.h"
#include "varnel/views/common/theme_apply.h"
#include "varnel/views/reader/reader.h"
#include "varnel/views/reader/reader_elements.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

// One project on disk, discovered and linked like the program does it.
class Reader_Panel : public testing::Test {
 protected:
  // Task 1 is blocked by 2, 3, 3 and 4, but no file for task 3 is written, so it yields a missing
  // entry twice. Its heading differs from its title only in case and punctuation, and the first
  // test expects that heading hidden. The seven links of its second block are numbered 1 to 7 in
  // order: beta, spec, done, web, mail, top, nothing. Link routing relies on that order.
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the array has to be writable, and
    // afterwards it holds the name of the folder it created.
    char pattern[] = "/tmp/varnel-reader-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base = pattern;
    project = base + "/proj";
    tasks = project + "/docs/tasks";
    fs::create_directories(tasks);
    // The task files sit two levels under the project, so "../../spec.md" from here reaches the
    // project's own spec.md.
    write(tasks + "/0001-alpha.md",
          "---\n{id: 1, title: \"Alpha: the first!\", status: \"ready\", hardness: \"hard\", blocked_by: [2, 3, 3, 4]}\n"
          "---\n# alpha the FIRST\n\nSee [beta](0002-beta.md), [spec](../../spec.md#part), [done](0004-done.md),\n"
          "[web](https://example.com/x.md), [mail](mailto:a@b.md), [top](#top) and [nothing](missing.md).\n\n"
          "Read `spec.md` too.\n");
    // Beta links back to alpha, which gives alpha's link to beta the note "both ways".
    write(tasks + "/0002-beta.md",
          "---\n{id: 2, title: \"Beta\", status: \"in-progress\"}\n---\nLinks to [alpha](0001-alpha.md).\n");
    write(tasks + "/0004-done.md", "---\n{id: 4, title: \"Done\", status: \"done\"}\n---\nOld.\n");
    write(project + "/spec.md", "# Spec\n");
    reload();
  }
  // The app is torn down before the folder is removed, while the files it read still exist.
  void TearDown() override {
    app_teardown(app);
    fs::remove_all(base);
  }

  static void write(const std::string& path, const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of the statement. Binary
    // mode keeps the "\r\n" that the front matter test writes byte for byte.
    std::ofstream(path, std::ios::binary) << text;
  }

  // With `parent`, every project under the temporary folder is found.
  void reload(bool parent = false) {
    // The previous snapshot is released before discovery replaces it, so tests that call reload
    // again do not keep two snapshots.
    destroy_snapshot(app.snapshot);
    // A single root is used: the project itself, with the flag set, or the whole temporary folder,
    // with the flag clear. Only the second lets discovery reach sibling projects such as "other".
    std::vector<Discovery_Root> roots{{parent ? base : project, !parent}};
    app.snapshot = discover_roots(roots, "docs/tasks");
    connections_build(app.connections, app.snapshot, roots);
    // The selection is reset to the first task. The project whose path equals the fixture's
    // project is then chosen by path, since parent discovery may list another project first.
    app.selected_project = 0;
    app.selected_task = 0;
    for (size_t i = 0; i < app.snapshot.projects.size(); ++i)
      if (app.snapshot.projects[i].path == project) app.selected_project = int64_t(i);
  }

  // Looks the task up by file name in the selected project. On a miss it returns a shared empty
  // Task, so callers always receive a reference and a bad name shows up as a failed expectation
  // later.
  const Task& task(std::string_view name) {
    for (const Task& t : app.snapshot.projects[size_t(app.selected_project)].tasks)
      if (t.name == name) return t;
    static Task none;
    return none;
  }

  // One pass of the reader of a task inside a scroll view.
  void pass(const Task& shown) {
    // The keys "scroll" and "reader" are the first two steps that in_reader walks, so every lookup
    // below depends on them.
    d.pass([&](ui::Element* root) {
      ui::Scroll_View* scroll =
          ui::scroll_view_make(root, "scroll", {ui::Scroll_Axis::Vertical}, ui::Scroll_Bar_Policy::Overlay, 100000);
      ui::Panel* panel = ui::panel_make(&scroll->element, "reader", false, ui::Spacing_Size::None, ui::Spacing_Size::XL);
      panel->element.flags.set(ui::Element_Flag::H_Fill);
      // The body starts at the task's body offset, past its front matter, so only the text after
      // it is parsed as markdown.
      const std::string_view body = std::string_view(shown.text).substr(size_t(shown.body));
      const markdown::Document* doc = markdown_document(app.reader, shown.path, body, project);
      const std::vector<Reader_Property> rows = task_properties(shown, &app);
      const std::string number = task_number_text(shown);
      build_reader(&panel->element, app, app.reader, doc, shown.path, shown.fields.title, rows, scroll,
                   shown.fields.title, number);
    });
  }

  // Resolves a chain of keys from the root. Each key becomes an id relative to the element found
  // so far, and the driver maps that id back to an element. The walk stops with nullptr at the
  // first missing step. An empty tail yields the reader panel itself.
  ui::Element* in_reader(std::initializer_list<std::string_view> tail) {
    std::vector<std::string_view> path{"scroll", "reader"};
    path.insert(path.end(), tail.begin(), tail.end());
    int64_t id = 0;
    ui::Element* e = d.ctx.root;
    for (std::string_view key : path) {
      id = ui::element_id_for(e, key);
      e = d.element(id);
      if (!e) return nullptr;
    }
    return e;
  }

  // Every child of the connections block is read as a Connection_Entry. The list is empty when the
  // block was not built, for example for a task with no connections.
  std::vector<Connection_Entry*> entries() {
    std::vector<Connection_Entry*> out;
    if (ui::Element* block = in_reader({"connections"}))
      for (ui::Element* c = block->children.head; c; c = c->node.next) out.push_back(reinterpret_cast<Connection_Entry*>(c));
    return out;
  }

  // Block 2 and link 3, for example, give the path markdown, b2, link-3. The Activated event is
  // only queued here; the next pass handles it.
  void activate_link(int64_t block, int link) {
    char b[16], l[16];
    std::snprintf(b, sizeof b, "b%lld", static_cast<long long>(block));
    std::snprintf(l, sizeof l, "link-%d", link);
    ui::Element* e = in_reader({"markdown", b, l});
    ASSERT_NE(e, nullptr) << b << " " << l;
    ui::Frame_Event ev;
    ev.id = e->id;
    ev.kind = ui::Frame_Event_Kind::Activated;
    d.ctx.events.push_back(ev);
  }

  // Matches the driver's clipboard callback. It stores the copied text in the std::string given as
  // user data and reports success.
  static bool clipboard_set(void* user, std::string_view text) {
    *static_cast<std::string*>(user) = std::string(text);
    return true;
  }

  // The rectangle is given as left, right, top and bottom, as the width and height checks
  // elsewhere read it: 720 wide and 900 high.
  ui_test::Driver d{ui::Rect{0, 720, 0, 900}};
  App_State app;
  std::string base, project, tasks;
};

// The heading is block b1 and is hidden, so the body starts at b2, the paragraph of links.
TEST_F(Reader_Panel, Builds_Title_Properties_Connections_Body) {
  const Task& alpha = task("0001-alpha.md");
  pass(alpha);
  pass(alpha);
  ASSERT_NE(in_reader({"title"}), nullptr);
  ASSERT_NE(in_reader({"metadata"}), nullptr);
  ASSERT_NE(in_reader({"metadata-space"}), nullptr);
  ASSERT_NE(in_reader({"markdown"}), nullptr);
  // The heading repeats the title: hidden, and the first paragraph starts the body.
  EXPECT_EQ(in_reader({"markdown", "b1"}), nullptr);
  EXPECT_NE(in_reader({"markdown", "b2"}), nullptr);

  std::vector<std::string> seen;
  for (Connection_Entry* e : entries())
    seen.push_back(std::string(e->item.group) + "|" + std::string(e->item.number) + "|" +
                   std::string(e->item.title) + "|" + std::string(e->item.note));
  // Blockers that have a task file come before the missing id 3. The web, mailto, "#top" and
  // missing.md links have no local target and are not listed. The project file spec.md is listed
  // with no number.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "Blocked by|2|Beta|in progress",
                      "Blocked by|4|Done|done",
                      "Blocked by|3|No task file|",
                      "Blocked by|3|No task file|",  // a repeated id keeps its own entry
                      "Links|2|Beta|both ways",
                      "Links|4|Done|",
                      "Links||spec.md|",
                  }))
      << testing::PrintToString(seen);
  // The entry ids are taken again after one more pass, to show that the keys stay stable.
  std::vector<int64_t> ids;
  for (Connection_Entry* e : entries()) ids.push_back(e->element.id);
  pass(alpha);
  std::vector<int64_t> again;
  for (Connection_Entry* e : entries()) again.push_back(e->element.id);
  EXPECT_EQ(ids, again);  // the same keys pass after pass
  const auto list = entries();
  // The first flag marks the first entry of each group: index 0 opens "Blocked by" and index 4
  // opens "Links".
  EXPECT_TRUE(list[0]->first);
  EXPECT_FALSE(list[1]->first);
  EXPECT_TRUE(list[4]->first);
  EXPECT_EQ(list[4]->element.bounds.t - list[3]->element.bounds.t, 26 + 6);  // a new group starts lower
  // Entry 2 is the blocker without a task file, and it is not a tab stop.
  EXPECT_FALSE(list[2]->element.flags.has(ui::Element_Flag::Tab_Stop));
}

// Notes of archived, far and back-linking tasks, shared files, and an open
// and an archived task with the same number and title: both listed, keyed
// apart, with the same keys pass after pass.
TEST_F(Reader_Panel, Connection_Notes_And_Twins) {
  // An open task and an archived task share id 5 and title "Twin", so only their keys can tell
  // their entries apart.
  write(tasks + "/0005-twin.md", "---\n{id: 5, title: \"Twin\", status: \"ready\"}\n---\nOpen.\n");
  fs::create_directories(tasks + "/archive");
  write(tasks + "/archive/0005-twin.md", "---\n{id: 5, title: \"Twin\", status: \"done\"}\n---\nOld.\n");
  write(tasks + "/archive/0007-seven.md", "---\n{id: 7, title: \"Seven\", status: \"done\"}\n---\nOld.\n");
  // Gamma is blocked by archived task 7. It links both twins and a task in the sibling project
  // "other", and it names src/main.cpp, which tasks 9 and 10 also name.
  write(tasks + "/0006-gamma.md",
        "---\n{id: 6, title: \"Gamma\", status: \"ready\", blocked_by: [7]}\n---\n"
        "See [twin](0005-twin.md), [old twin](archive/0005-twin.md) and [far](../../../other/docs/tasks/0001-far.md).\n\n"
        "Touches `src/main.cpp`.\n");
  // Fan links to gamma without gamma linking back, which gives the note "links here".
  write(tasks + "/0008-fan.md", "---\n{id: 8, title: \"Fan\", status: \"ready\"}\n---\nAfter [gamma](0006-gamma.md).\n");
  write(tasks + "/0009-share.md", "---\n{id: 9, title: \"Share\", status: \"ready\"}\n---\nAlso `src/main.cpp`.\n");
  // Gone is done, so it is not listed under shared files even though it names the same file.
  write(tasks + "/0010-gone.md", "---\n{id: 10, title: \"Gone\", status: \"done\"}\n---\nAnd `src/main.cpp`.\n");
  fs::create_directories(project + "/src");
  write(project + "/src/main.cpp", "int main() {}\n");
  const std::string other = base + "/other";
  fs::create_directories(other + "/docs/tasks");
  write(other + "/docs/tasks/0001-far.md", "---\n{id: 1, title: \"Far\", status: \"ready\"}\n---\nFar.\n");
  // Parent discovery is needed so that the far task in "other" resolves. Its note is that
  // project's folder name.
  reload(true);
  pass(task("0006-gamma.md"));
  pass(task("0006-gamma.md"));

  std::vector<std::string> seen;
  for (Connection_Entry* e : entries())
    seen.push_back(std::string(e->item.group) + "|" + std::string(e->item.number) + "|" +
                   std::string(e->item.title) + "|" + std::string(e->item.note) + (e->item.note_mono ? " (mono)" : ""));
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "Blocked by|7|Seven|done \u00b7 archived",
                      "Links|5|Twin|",
                      "Links|1|Far|other",
                      "Links|5|Twin|done \u00b7 archived",
                      "Links|8|Fan|links here",
                      "Shared files|9|Share|src/main.cpp (mono)",  // the done task is not listed
                  }))
      << testing::PrintToString(seen);
  std::vector<int64_t> ids;
  for (Connection_Entry* e : entries()) ids.push_back(e->element.id);
  // All ids are distinct, including the two Twin entries whose number and title are equal.
  EXPECT_EQ(std::set<int64_t>(ids.begin(), ids.end()).size(), ids.size());
  pass(task("0006-gamma.md"));
  std::vector<int64_t> again;
  for (Connection_Entry* e : entries()) again.push_back(e->element.id);
  EXPECT_EQ(ids, again);
}

// A heading is compared with the title only when it comes first: here a paragraph precedes it, so
// no block is hidden even though the texts match.
TEST_F(Reader_Panel, Heading_After_A_Paragraph_Stays_And_No_Properties_Means_No_Table) {
  // The one-element array only supplies a pointer for the empty span built from it.
  Reader_Property none[1];
  markdown::Document doc = markdown::parse("Intro\n\n# Alpha the first\n");
  Reader reader;
  const Reader_Plan plan = reader_plan(&doc, "Alpha: the first!", std::span<const Reader_Property>(none, 0), reader);
  EXPECT_TRUE(plan.hidden.empty());
  markdown::destroy(doc);

  d.pass([&](ui::Element* root) {
    ui::Scroll_View* scroll =
        ui::scroll_view_make(root, "scroll", {ui::Scroll_Axis::Vertical}, ui::Scroll_Bar_Policy::Overlay, 100000);
    ui::Panel* panel = ui::panel_make(&scroll->element, "reader", false, ui::Spacing_Size::None, ui::Spacing_Size::None);
    const markdown::Document* body = markdown_document(app.reader, task("0002-beta.md").path, "Text\n", project);
    // The property rows are empty. With no rows, neither the table, the connection block nor the
    // spacing under them is built, even though beta has a link from alpha.
    build_reader(&panel->element, app, app.reader, body, task("0002-beta.md").path, "Beta", {}, scroll, "Beta", "2");
  });
  EXPECT_NE(in_reader({"title"}), nullptr);
  EXPECT_EQ(in_reader({"metadata"}), nullptr);
  EXPECT_EQ(in_reader({"connections"}), nullptr);  // even though another task links here
  EXPECT_EQ(in_reader({"metadata-space"}), nullptr);
}

// Of the front matter lines, only the keys below are kept as rows, after the header row. The key
// with four spaces, the empty key, the two empty values and the 33-character key are dropped. The
// 32-character key and the trimmed "spaced key" are kept. The "\r" is stripped from "ok". The url
// value keeps its own colon, since only the first colon splits.
TEST_F(Reader_Panel, Front_Matter_Rows) {
  const char* text =
      "---\nowner: Ann\n  spaced key  :  value  \na b c: three spaces\na b c d e: four spaces\n: leading\n"
      "trailing:\nnothing:   \nabcdefghijklmnopqrstuvwxyz0123456: long\nabcdefghijklmnopqrstuvwxyz012345: ok\r\n"
      "url: http://x\n---\nBody\n";
  markdown::Document doc = markdown::parse(text);
  Reader reader;
  const Reader_Property header[] = {{"Status", "Ready", false, {}}};
  const Reader_Plan plan = reader_plan(&doc, "", header, reader);
  std::vector<std::string> rows;
  for (const Reader_Property& r : plan.properties) rows.push_back(r.label + "=" + r.value);
  EXPECT_EQ(rows, (std::vector<std::string>{"Status=Ready", "owner=Ann", "spaced key=value", "a b c=three spaces",
                                            "abcdefghijklmnopqrstuvwxyz012345=ok", "url=http://x"}));
  // The first block, which is the front matter, is hidden because its pairs are shown as rows.
  EXPECT_TRUE(plan.hidden.at(1));
  markdown::destroy(doc);
}

TEST_F(Reader_Panel, Link_Routing) {
  std::string clipboard;
  d.ctx.clipboard_set = clipboard_set;
  d.ctx.clipboard_user_data = &clipboard;
  const std::string alpha_path = task("0001-alpha.md").path;
  // Alpha is found again by path on each call instead of holding one reference across passes. The
  // first task is returned if it is not found.
  auto shown = [&]() -> const Task& {
    for (const Task& t : app.snapshot.projects[0].tasks)
      if (t.path == alpha_path) return t;
    return app.snapshot.projects[0].tasks[0];
  };
  pass(shown());
  pass(shown());

  struct Case {
    int link;
    std::string copied;  // empty: nothing copied
  } copies[] = {{4, "https://example.com/x.md"}, {5, "mailto:a@b.md"}, {6, "#top"}, {7, "missing.md"}};
  for (const Case& c : copies) {
    clipboard.clear();
    activate_link(2, c.link);
    pass(shown());
    EXPECT_EQ(clipboard, c.copied);
    EXPECT_TRUE(app.reference.path.empty());
  }

  // The fragment is dropped: the pane shows spec.md, named relative to the project, and the
  // preview switches to the reference tab.
  activate_link(2, 2);  // a relative link with a fragment to a file of the project
  pass(shown());
  EXPECT_EQ(app.reference.name, "spec.md");
  EXPECT_EQ(app.preview_tab, Preview_Tab::Reference);

  activate_link(2, 3);  // a done task's file opens in the reference pane
  pass(shown());
  EXPECT_EQ(app.reference.name, "docs/tasks/0004-done.md");
  EXPECT_TRUE(app.reference.is_task);

  // Beta is in progress, so it is selected instead of being opened as a reference, and the
  // reference is cleared.
  activate_link(2, 1);  // an open task is selected
  pass(shown());
  EXPECT_TRUE(app.reference.path.empty());
  ASSERT_NE(selected_task_get(app), nullptr);
  EXPECT_EQ(selected_task_get(app)->name, "0002-beta.md");

  // The inline code names a project file: it works as a link.
  pass(shown());
  // Block 3 is "Read `spec.md` too.", and its first link is the inline code.
  activate_link(3, 1);
  pass(shown());
  EXPECT_EQ(app.reference.name, "spec.md");
}

TEST_F(Reader_Panel, Entry_Activation_Of_A_Done_Blocker) {
  const std::string alpha_path = task("0001-alpha.md").path;
  pass(task("0001-alpha.md"));
  pass(task("0001-alpha.md"));
  const int64_t before = app.selected_task;
  // Entry 1 is task 4, the done blocker, following the entry order checked in the first test.
  Connection_Entry* done = entries()[1];
  ui::Frame_Event ev;
  ev.id = done->element.id;
  ev.kind = ui::Frame_Event_Kind::Activated;
  d.ctx.events.push_back(ev);
  pass(task("0001-alpha.md"));
  EXPECT_EQ(app.reference.name, "docs/tasks/0004-done.md");
  EXPECT_EQ(app.selected_task, before);  // the selection stays
}

// With a board card open, an entry opens its task's card instead: a done
// blocker's file stays out of the reference pane, an open one is selected too.
TEST_F(Reader_Panel, Entry_Activation_With_A_Board_Card_Open) {
  const std::string alpha_path = task("0001-alpha.md").path;
  pass(task("0001-alpha.md"));
  pass(task("0001-alpha.md"));
  struct Case {
    size_t entry;
    const char* card;      // the task whose card is open afterwards
    const char* selected;  // the selected task afterwards
  } cases[] = {
      {1, "0004-done.md", "0001-alpha.md"},  // done: the selection stays
      {0, "0002-beta.md", "0002-beta.md"},   // open: selected as well
  };
  // Each case starts again from alpha selected and alpha's card open, so the outcome of one case
  // does not carry into the next.
  for (const Case& c : cases) {
    app.selected_task = 0;
    ASSERT_EQ(selected_task_get(app)->name, "0001-alpha.md");
    // Opening alpha's card is what sends an entry's activation to the board instead of to the
    // reference pane.
    app.board.open_path = alpha_path;
    pass(task("0001-alpha.md"));
    ui::Frame_Event ev;
    ev.id = entries().at(c.entry)->element.id;
    ev.kind = ui::Frame_Event_Kind::Activated;
    d.ctx.events.push_back(ev);
    pass(task("0001-alpha.md"));
    EXPECT_EQ(app.board.open_path, task(c.card).path) << c.card;
    EXPECT_TRUE(app.reference.path.empty()) << c.card;
    EXPECT_EQ(app.preview_tab, Preview_Tab::Task);
    ASSERT_NE(selected_task_get(app), nullptr);
    EXPECT_EQ(selected_task_get(app)->name, c.selected) << c.card;
  }
}

// The needle follows 80 filler paragraphs, so it starts far below the first screen.
TEST_F(Reader_Panel, Search_Reveal_Puts_The_Match_A_Quarter_Down) {
  std::string text = "---\n{id: 7, title: \"Long\", status: \"ready\"}\n---\n";
  for (int i = 0; i < 80; ++i) text += "Filler paragraph " + std::to_string(i) + ".\n\n";
  text += "The needle is here.\n\n";
  for (int i = 0; i < 40; ++i) text += "More filler " + std::to_string(i) + ".\n\n";
  write(tasks + "/0007-long.md", text);
  reload();
  const std::string path = task("0007-long.md").path;
  app.search.highlight_path = path;
  app.search.highlight_query = "needle";
  // reveal_frames counts down over the passes. The loop allows one pass more than the count and
  // stops once the count reaches zero.
  app.search.reveal_frames = 5;
  for (int i = 0; i < 6 && app.search.reveal_frames > 0; ++i) {
    app.rebuild = false;
    pass(task("0007-long.md"));
  }
  EXPECT_EQ(app.search.reveal_frames, 0);
  pass(task("0007-long.md"));
  pass(task("0007-long.md"));
  ui::Scroll_Session* s = ui::context_scroll_session(&d.ctx, d.id({"scroll"}));
  ui::Element* label = ui::find_rich_label(in_reader({}));
  ASSERT_NE(label, nullptr) << s->scroll_y << " " << s->content_height << " " << s->viewport.t << " " << s->viewport.b;
  const int64_t h = s->viewport.b - s->viewport.t;
  // The match's top sits a quarter of the viewport below its top, within two pixels. With a
  // viewport 900 high, that is 225.
  EXPECT_NEAR(double(label->bounds.t - s->viewport.t), double(h / 4), 2.0);
}

// A header an agent filled without bound: the property cells copy what the
// widest pane can show and each connection group shows its first hundred
// entries and one that counts the rest.
TEST_F(Reader_Panel, Huge_Header_Shows_What_Fits) {
  std::string tags, blockers;
  // 20000 quoted tags, 3000 blocker ids from 100 to 3099 with no task files, and an area of 100000
  // bytes.
  for (int i = 0; i < 20000; ++i) tags += (i ? ",\"t" : "\"t") + std::to_string(i) + "\"";
  for (int i = 0; i < 3000; ++i) blockers += (i ? "," : "") + std::to_string(100 + i);
  write(tasks + "/0009-huge.md", "---\n{id: 9, title: \"Huge\", status: \"ready\", area: \"" + std::string(100000, 'a') +
                                     "\", tags: [" + tags + "], blocked_by: [" + blockers + "]}\n---\nBody.\n");
  reload();
  pass(task("0009-huge.md"));
  pass(task("0009-huge.md"));
  std::map<std::string, Markdown_Property*> cells;
  for (ui::Element* c = in_reader({"metadata"})->children.head; c; c = c->node.next) {
    auto* cell = reinterpret_cast<Markdown_Property*>(c);
    cells[std::string(cell->label)] = cell;
  }
  ASSERT_TRUE(cells.count("Tags") && cells.count("Area") && cells.count("Blocked by"));
  // Tags keep their first 1024 values, and every text cell is cut to 8192 bytes.
  EXPECT_EQ(cells["Tags"]->values.size(), 1024u);
  EXPECT_EQ(cells["Tags"]->values[5], "t5");
  EXPECT_EQ(cells["Tags"]->value.size(), 8192u);
  EXPECT_EQ(cells["Area"]->value, std::string(8192, 'a'));
  EXPECT_LE(cells["Blocked by"]->value.size(), 8192u);
  const auto list = entries();
  // The connection list holds 100 blockers plus one inert entry counting the rest: 3000 - 100 =
  // 2900.
  ASSERT_EQ(list.size(), 101u);
  EXPECT_EQ(list[99]->item.title, "No task file");
  EXPECT_EQ(list[100]->item.title, "2900 more");
  EXPECT_TRUE(list[100]->item.inert);
  // The element arena stays under 4 MiB (4 << 20 bytes) despite the size of the header.
  EXPECT_LT(d.ctx.element_arena.used(), size_t(4) << 20);
}

// A search match deep in a long body is revealed without building the body
// whole: the match, the blocks holding it and what shows around it.
TEST_F(Reader_Panel, Search_Reveal_In_A_Long_Body) {
  std::string text = "---\n{id: 7, title: \"Long\", status: \"ready\"}\n---\n";
  // 2500 checklist items come before the needle and 500 after, 3001 items in all.
  for (int i = 0; i < 2500; ++i) text += "- [ ] task " + std::to_string(i) + "\n";
  text += "- [ ] the needle\n";
  for (int i = 0; i < 500; ++i) text += "- [ ] more " + std::to_string(i) + "\n";
  write(tasks + "/0007-long.md", text);
  reload();
  const std::string path = task("0007-long.md").path;
  app.search.highlight_path = path;
  app.search.highlight_query = "needle";
  app.search.reveal_frames = 5;
  int64_t most = 0;
  for (int i = 0; i < 6 && app.search.reveal_frames > 0; ++i) {
    app.rebuild = false;
    pass(task("0007-long.md"));
    int64_t count = 0;
    ui::Element* body = in_reader({"markdown"});
    // A preorder walk without recursion. It descends to the first child when there is one;
    // otherwise it climbs until an element has a next sibling, and ends once it is back at the
    // body.
    for (ui::Element* e = body; e;) {
      ++count;
      if (e->children.head) {
        e = e->children.head;
        continue;
      }
      while (e != body && !e->node.next) e = e->parent;
      e = e == body ? nullptr : e->node.next;
    }
    most = std::max(most, count);
  }
  EXPECT_EQ(app.search.reveal_frames, 0);
  // Fewer than 400 elements exist under the body in any pass, well below the 3001 items of the
  // list.
  EXPECT_LT(most, 400);
  pass(task("0007-long.md"));
  pass(task("0007-long.md"));
  ui::Scroll_Session* s = ui::context_scroll_session(&d.ctx, d.id({"scroll"}));
  ui::Element* label = ui::find_rich_label(in_reader({}));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(reinterpret_cast<ui::Rich_Label*>(label)->rich.text, "the needle");
  const int64_t h = s->viewport.b - s->viewport.t;
  EXPECT_NEAR(double(label->bounds.t - s->viewport.t), double(h / 4), 2.0);
}

// The body opens with a second front matter block (owner: Ann), which is shown as a property row.
// Blocker 9 has no task file.
TEST_F(Reader_Panel, Reference_Image) {
  write(tasks + "/0008-tour.md",
        "---\n{id: 8, title: \"A tour of the reader\", status: \"in-progress\", hardness: \"medium\", area: \"docs\",\n"
        " tags: [\"ui\", \"text\"], blocked_by: [2, 9], created: \"2024-05-01\"}\n---\n"
        "---\nowner: Ann\n---\n# A tour of the reader\n\nA paragraph with **bold**, *emphasis*, `spec.md` and a "
        "[link](0002-beta.md).\n\n## Lists\n\n- one\n- two\n  - nested\n- [x] done item\n\n1. first\n2. second\n\n"
        "> A quote.\n\n```sh\nmake test\n```\n\n| Name | Count |\n|---|--:|\n| alpha | 1 |\n| beta | 22 |\n\n---\n\nEnd.\n");
  reload();
  // The appearance is applied before the passes so the picture is painted with the app's theme,
  // then compared with the stored image named "reader".
  appearance_apply(&d.ctx, app);
  pass(task("0008-tour.md"));
  pass(task("0008-tour.md"));
  ui_test::expect_reference(d, "reader");
}

// A title of megabytes shows its first twelve lines, the last ending in
// "…", at scales 1 and 2.
TEST_F(Reader_Panel, Reference_Image_Of_A_Title_Of_Megabytes) {
  std::string title;
  // The title grows past two million bytes. Every seventh chunk has accented letters, so the cut
  // lands in multibyte text as well as ASCII.
  for (int k = 0; title.size() < 2'000'000; ++k) title += k % 7 == 3 ? "r\u00e9sum\u00e9 " : "a runaway title ";
  write(tasks + "/0009-runaway.md", "---\n{id: 9, title: \"" + title + "\", status: \"ready\"}\n---\nThe body.\n");
  reload();
  appearance_apply(&d.ctx, app);
  pass(task("0009-runaway.md"));
  pass(task("0009-runaway.md"));
  ui_test::expect_reference(d, "reader-title-of-megabytes");
}

// A root is stripped only at a folder boundary: "/p/project" merely begins like "/p/proj" and
// stays whole. The root itself, or an empty root, leaves the path unchanged.
TEST(Reader_Elements, Path_Under_Root) {
  struct Case {
    const char* root;
    const char* path;
    const char* want;
  } cases[] = {
      {"/p/proj", "/p/proj/docs/a.md", "docs/a.md"},
      {"/p/proj", "/p/project/a.md", "/p/project/a.md"},  // a sibling that only begins alike
      {"/p/proj", "/p/proj", "/p/proj"},
      {"", "/p/proj/a.md", "/p/proj/a.md"},
      {"proj", "proj/a.md", "a.md"},
  };
  for (const Case& c : cases) EXPECT_EQ(path_under_root(c.root, c.path), c.want) << c.root << " " << c.path;
  // Refs are ordered by their first field, then by their second. The relation is strict, so equal
  // refs are not less.
  EXPECT_TRUE(connection_ref_less({0, 5}, {1, 0}));
  EXPECT_TRUE(connection_ref_less({1, 1}, {1, 2}));
  EXPECT_FALSE(connection_ref_less({1, 2}, {1, 2}));
}

// An inert entry is plain text: arrow cursor, no tab stop, no hover fill,
// its title in the soft ink. A long note keeps to two fifths of the room
// and the title is cut with "…" before it.
TEST(Reader_Elements, Inert_Entry_And_Note_Room) {
  // Both entries are built in one block with fixed label and number widths. The live one has a
  // title and a note too long for a width of 420.
  ui_test::Driver d{ui::Rect{0, 420, 0, 200}};
  App_State app;
  appearance_apply(&d.ctx, app);
  Connection_Entry* inert = nullptr;
  Connection_Entry* live = nullptr;
  const std::string note = "a note far too long to be shown in full beside the title";
  auto build = [&](ui::Element* root) {
    Connection_Block* block = connection_block_make(root, "connections");
    block->label_width = 80;
    block->number_width = 16;
    Connection_Item missing;
    missing.group = "Blocked by";
    missing.label = missing.number = "3";
    missing.title = "No task file";
    missing.inert = true;
    inert = connection_entry_make(block, "missing", missing, true);
    Connection_Item linked;
    linked.group = "Blocked by";
    linked.label = "12 long";
    linked.number = "12";
    linked.title = "A title that goes on and on well past the room this narrow entry has";
    linked.note = note;
    linked.dot = true;
    live = connection_entry_make(block, "linked", linked, false);
  };
  d.pass(build);
  d.pass(build);
  EXPECT_FALSE(inert->element.flags.has(ui::Element_Flag::Tab_Stop));
  EXPECT_TRUE(live->element.flags.has(ui::Element_Flag::Tab_Stop));
  EXPECT_EQ(inert->element.control.get_cursor(&inert->element), ui::Cursor::Arrow);
  EXPECT_EQ(live->element.control.get_cursor(&live->element), ui::Cursor::Hand);
  ui::Inspect_Properties props;
  inert->element.control.inspect(&inert->element, &props);
  EXPECT_EQ(props.role, "text");
  live->element.control.inspect(&live->element, &props);
  EXPECT_EQ(props.role, "button");

  // Hover is forced to full on both entries after the passes, so the paint shows the hover fill
  // wherever it is drawn.
  for (Connection_Entry* e : {inert, live}) e->element.state->hover_t = 1;
  const std::vector<renderer::Command>& commands = d.paint();
  // Counts wash-coloured rectangles that start inside the entry's vertical span.
  auto fills_in = [&](const Connection_Entry* e) {
    int n = 0;
    for (const renderer::Command& c : commands)
      n += (c.kind == renderer::Command_Kind::Rounded_Rect || c.kind == renderer::Command_Kind::Solid_Rect) &&
           c.primary_color == palette::wash() && c.y >= e->element.bounds.t && c.y < e->element.bounds.b;
    return n;
  };
  EXPECT_EQ(fills_in(inert), 0);
  EXPECT_EQ(fills_in(live), 1);
  const renderer::Command* missing_title = nullptr;
  const renderer::Command* title = nullptr;
  const renderer::Command* shown_note = nullptr;
  for (const renderer::Command& c : commands) {
    if (c.kind != renderer::Command_Kind::Glyph_Run) continue;
    if (c.text == "No task file") missing_title = &c;
    if (c.text.starts_with("A title")) title = &c;
    if (c.text.starts_with("a note")) shown_note = &c;
  }
  ASSERT_NE(missing_title, nullptr);
  EXPECT_EQ(missing_title->primary_color, palette::ink2());
  ASSERT_NE(title, nullptr);
  ASSERT_NE(shown_note, nullptr);
  EXPECT_TRUE(shown_note->text.ends_with("…")) << shown_note->text;
  EXPECT_TRUE(title->text.ends_with("…")) << title->text;
  const float note_px = float(d.ctx.theme.font_size[ui::Spacing_Size::XS]);
  const float title_px = float(d.ctx.theme.font_size[ui::Spacing_Size::SM]);
  const int64_t note_w = renderer::text_size(&d.renderer, renderer::Face::Sans, shown_note->text, note_px).width;
  const int64_t title_w = renderer::text_size(&d.renderer, renderer::Face::Sans, title->text, title_px).width;
  const int64_t text_start = title->x, right = live->element.bounds.r - 8;
  // The note is at most two fifths of the room from the title's start to 8 pixels inside the right
  // edge. With 300 pixels of room, the note is at most 120 wide.
  EXPECT_LE(note_w * 5, (right - text_start) * 2);
  EXPECT_LT(title->x + title_w, shown_note->x);
  app_teardown(app);
}

// A cell wider than the table is narrowed to it; a running property's value
// starts 15 pixels in, after the ember mark.
TEST(Reader_Elements, Wide_Cell_And_Ember_Value) {
  // The table is 120 wide, narrower than the branch value.
  ui_test::Driver d{ui::Rect{0, 120, 0, 200}};
  Markdown_Property* wide = nullptr;
  Markdown_Property* ember = nullptr;
  auto build = [&](ui::Element* root) {
    Property_Table* table = property_table_make(root, "metadata");
    table->element.flags.set(ui::Element_Flag::H_Fill);
    wide = markdown_property_make(&table->element, "wide");
    wide->label = "Branch";
    wide->value = "a-branch-name-far-wider-than-the-table-itself";
    ember = markdown_property_make(&table->element, "ember");
    ember->label = "Running";
    ember->value = "now";
    ember->ember = true;
  };
  d.pass(build);
  d.pass(build);
  // The wide cell is narrowed to the table's full width of 120.
  EXPECT_EQ(wide->element.bounds.r - wide->element.bounds.l, 120);
  EXPECT_EQ(ember->element.bounds.t - wide->element.bounds.t, 42);  // a row of its own
  const std::vector<renderer::Command>& commands = d.paint();
  const renderer::Command* value = nullptr;
  for (const renderer::Command& c : commands)
    if (c.kind == renderer::Command_Kind::Glyph_Run && c.text == "now") value = &c;
  ASSERT_NE(value, nullptr);
  // The ember mark takes the first 15 pixels of the cell, so the value starts 15 pixels in.
  EXPECT_EQ(value->x, ember->element.bounds.l + 15);
}

// With a number, a one-line title whose line is lower than the 30-pixel
// chip makes the row 30 high and sits (30 - L) / 2 lower than without one.
TEST(Reader_Elements, Numbered_Title_Centres_On_The_Chip) {
  ui_test::Driver d{ui::Rect{0, 600, 0, 200}};
  // The title font size is set to 14, and L is the height of "M" at that size, so the numbers in
  // the comment above can be computed.
  d.ctx.theme.font_size[d.ctx.theme.text_fonts[ui::Text_Style::Title].size] = 14;
  const ui::Text_Font f = d.ctx.theme.text_fonts[ui::Text_Style::Title];
  const int64_t l = renderer::text_size(&d.renderer, f.face, "M", 14).height;
  ASSERT_LT(l, 30);
  Title_Row* plain = nullptr;
  Title_Row* numbered = nullptr;
  auto build = [&](ui::Element* root) {
    ui::Element* left = ui::element_make_in_scope(root->ctx, root, "left", {});
    // Each row gets its own half of the 600-pixel width, so the plain and numbered rows are laid
    // out side by side at the same top.
    left->control.layout = [](ui::Element* e) {
      for (ui::Element* c = e->children.head; c; c = c->node.next) ui::element_arrange(c, {0, 300, 0, 100});
    };
    plain = title_row_make(left, "", "Short");
    ui::Element* right = ui::element_make_in_scope(root->ctx, root, "right", {});
    right->control.layout = [](ui::Element* e) {
      for (ui::Element* c = e->children.head; c; c = c->node.next) ui::element_arrange(c, {300, 600, 0, 100});
    };
    numbered = title_row_make(right, "7", "Short");
  };
  d.pass(build);
  // These measures run on the rows built by the first pass. With L = 18, for example, the rows are
  // 30 and 18 high and the glyphs lie 6 apart.
  EXPECT_EQ(title_row_measure(numbered, 300), 30);
  EXPECT_EQ(title_row_measure(plain, 300), l);
  d.pass(build);
  const std::vector<renderer::Command>& commands = d.paint();
  std::vector<int64_t> ys;
  for (const renderer::Command& c : commands)
    if (c.kind == renderer::Command_Kind::Glyph_Run && c.text == "Short") ys.push_back(c.y);
  ASSERT_EQ(ys.size(), 2u);
  EXPECT_EQ(ys[1] - ys[0], (30 - l) / 2);
}

TEST(Reader_Elements, Style_Line_Height) {
  ui_test::Driver d;
  struct Case {
    int64_t size, want;
  } cases[] = {{13, 19}, {10, 14}};
  // Code at 13 with leading 1.4 gives 18.2, which becomes 19, so the result rounds up. At 10, 14.0
  // stays 14.
  for (const Case& c : cases) {
    d.ctx.theme.font_size[d.ctx.theme.text_fonts[ui::Text_Style::Code].size] = c.size;
    EXPECT_EQ(style_line_height(&d.ctx, ui::Text_Style::Code, 1.4f), c.want) << c.size;
  }
  d.ctx.theme.font_size[d.ctx.theme.text_fonts[ui::Text_Style::Code].size] = 10;
  EXPECT_EQ(style_line_height(&d.ctx, ui::Text_Style::Code, 0), 15);  // leading 1.5 by default
}

// A title longer than the row shows is broken into lines only as far as
// they go: the lines before the last are those of the whole title, the last
// is cut back to fit with "…", and no line is wider than the row. A title
// that fits its lines shows whole.
TEST(Reader_Elements, Title_Row_Shows_The_Start_Of_A_Long_Title) {
  ui_test::Driver d{ui::Rect{0, 400, 0, 2000}};
  std::string words, marks = "a";
  // About 200000 bytes of words. In marks, a single "a" carries every mark, so the text has almost
  // no width and shows as one line.
  for (int k = 0; words.size() < 200'000; ++k) words += "word" + std::to_string(k % 100) + " ";
  while (marks.size() < 200'000) marks += "\u0301";  // a combining mark: no width of its own
  std::string twelve, thirteen, breaks;
  // Thirteen hard line breaks, one more than the twelve lines a title shows.
  for (int k = 1; k <= 13; ++k) breaks += "line " + std::to_string(k) + "\n";
  // Letters under six marks each: so many bytes to a pixel that a first
  // look at a few bytes per pixel takes in too few lines.
  std::string stacked;
  while (stacked.size() < 200'000) stacked += "e\u0301\u0302\u0303\u0304\u0306\u0307 ";
  struct Case {
    const char* name;
    std::string title;
    int64_t width;
    bool ellipsis;
    int64_t lines;  // how many lines show; 0: as the whole title breaks
  };
  std::vector<Case> cases = {{"words", words, 400, true, title_lines_shown},
                             {"one run without a space", std::string(200'000, 'x'), 400, true, title_lines_shown},
                             {"narrow", words, 40, true, title_lines_shown},
                             {"hard line breaks", breaks, 400, true, title_lines_shown},
                             {"stacked marks", stacked, 400, true, title_lines_shown},
                             {"marks without width", marks, 400, true, 1},
                             {"short", "A title", 400, false, 0}};
  const ui::Text_Font f = d.ctx.theme.text_fonts[ui::Text_Style::Title];
  auto width = [&](std::string_view s) {
    return renderer::text_size(&d.renderer, f.face, s, float(d.ctx.theme.font_size[f.size])).width;
  };
  // Twelve lines and thirteen: words of the same width, so that each line holds as many.
  for (int k = 0; k < 12 * 4; ++k) twelve += "word ";
  d.pass([](ui::Element*) {});
  std::vector<ui::Text_Line> whole_lines;
  ui::text_lines_measure(&d.ctx, twelve, ui::Text_Style::Title, false, 400, &whole_lines);
  const size_t per_line = 12 * 4 / whole_lines.size();
  twelve.clear();
  for (size_t k = 0; k < 12 * per_line; ++k) twelve += "word ";
  thirteen = twelve + "word";
  cases.push_back({"exactly twelve lines", twelve, 400, false, title_lines_shown});
  cases.push_back({"thirteen lines", thirteen, 400, true, title_lines_shown});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // What the row shows at the case's width, before the pass lays it out
    // at the driver's.
    std::vector<ui::Text_Line> lines;
    std::string last_line;
    // The row is measured at the case's width inside the pass, and its lines and last line are
    // copied out before the pass ends.
    d.pass([&](ui::Element* root) {
      Title_Row* row = title_row_make(root, "", c.title);
      title_row_measure(row, c.width);
      lines.assign(row->lines, row->lines + row->line_count);
      last_line = row->last_line;
    });
    EXPECT_LE(int64_t(lines.size()), title_lines_shown);
    ASSERT_GE(lines.size(), 1u);
    if (c.lines > 0) {
      EXPECT_EQ(int64_t(lines.size()), c.lines);
    }
    EXPECT_EQ(last_line.ends_with("\u2026"), c.ellipsis) << last_line;
    // The same lines as the whole title's, but for the last.
    std::vector<ui::Text_Line> whole;
    // The whole title is measured only on its first 20000 bytes, which is the stretch the shown
    // lines are compared against.
    ui::text_lines_measure(&d.ctx, c.title.substr(0, 20'000), ui::Text_Style::Title, false, c.width, &whole);
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i], whole[i]) << i;
    if (c.ellipsis) {
      EXPECT_LE(width(last_line), c.width) << last_line;
      // "…" is three bytes in UTF-8. Without it, the last line must be a prefix of the title from
      // where that line starts, unless the line is "…" alone.
      const std::string_view from_last = std::string_view(c.title).substr(size_t(lines.back().start));
      EXPECT_TRUE(last_line == "\u2026" || from_last.starts_with(last_line.substr(0, last_line.size() - 3)))
          << last_line;
    } else {
      EXPECT_EQ(lines.size(), whole.size());
    }
    // Unwrapped, the title takes its lines as they break.
    d.pass([&](ui::Element* root) {
      Title_Row* row = title_row_make(root, "", c.title);
      const int64_t line = ui::text_lines_measure(root->ctx, "M", ui::Text_Style::Title, false, 0, nullptr);
      const int64_t breaks = std::count(c.title.begin(), c.title.end(), '\n');
      // At width 0 only hard breaks start lines, up to the limit. The breaks case has 13 newlines,
      // so 1 + 13 = 14, capped to title_lines_shown.
      EXPECT_EQ(title_row_measure(row, 0), line * std::min<int64_t>(1 + breaks, title_lines_shown));
    });
  }
}

TEST(Reader_Elements, Title_Row_And_Property_Flow) {
  ui_test::Driver d;
  d.pass([&](ui::Element* root) {
    Title_Row* plain = title_row_make(root, "", "A title");
    const int64_t line = ui::text_lines_measure(root->ctx, "A title", ui::Text_Style::Title, false, 0, nullptr);
    EXPECT_EQ(title_row_measure(plain, 400), line);
    EXPECT_EQ(title_row_measure(plain, 0), line);  // no wrapping at 0
    ui::Element* holder = ui::element_make_in_scope(root->ctx, root, "holder", {});
    Title_Row* numbered = title_row_make(holder, "12", "A title");
    const int64_t with_number = title_row_measure(numbered, 400);
    // A numbered row is at least as high as its 30-pixel chip.
    EXPECT_GE(with_number, 30);

    Property_Table* table = property_table_make(root, "metadata");
    for (int i = 0; i < 3; ++i) {
      Markdown_Property* p = markdown_property_make(&table->element, ui::context_frame_text(root->ctx, {"p", std::to_string(i)}));
      p->label = "Label";
      p->value = "A value of some width";
    }
    const int64_t one = table->element.control.get_width ? 0 : 0;
    (void)one;
    // The three cells share one row 51 high when the width allows.
    EXPECT_EQ(table->element.control.get_height(&table->element), 51);
    EXPECT_EQ(table->element.control.get_height_for_width(&table->element, 2000), 51);
    // At width 10 each cell takes its own row. Rows after the first add 42 each, so 42 * 2 + 51 =
    // 135.
    EXPECT_EQ(table->element.control.get_height_for_width(&table->element, 10), 42 * 2 + 51);  // one cell per row
    auto* first = reinterpret_cast<Markdown_Property*>(table->element.children.head);
    const int64_t plain_width = first->element.control.get_width(&first->element);
    first->ember = true;
    // Marking a property as ember widens it by the 15 pixels of its mark.
    EXPECT_EQ(first->element.control.get_width(&first->element), plain_width + 15);
  });
}

// Whether the first heading repeats the title is kept for a title of one
// snapshot; another snapshot, another title or a text outside any snapshot
// is compared again.
TEST(Reader_Plan, Hides_The_Heading_While_It_Repeats_The_Title) {
  Reader reader;
  const std::string body = "# Fix the parser\n\nText.\n";
  std::string title = "Fix: the Parser!", other = "Something else";
  const auto heading_shown = [&](std::string_view t) {
    // Plans with no properties and reports whether block 1, the heading, is visible.
    Reader_Plan plan = reader_plan(&reader.doc, t, {}, reader);
    return reader_block_visible(&reader.doc, 1, &plan);
  };
  // The last argument identifies the snapshot the text was read in: 7 and 8 are two snapshots, and
  // 0 is text outside any snapshot.
  markdown_document(reader, "a.md", body, "", 7);
  EXPECT_FALSE(heading_shown(title));
  EXPECT_TRUE(heading_shown(other));
  EXPECT_FALSE(heading_shown(title));
  title[0] = 'G';  // the title edited, read into the next snapshot at the same place
  // A changed title read into snapshot 8 is compared again, so the heading is shown.
  markdown_document(reader, "a.md", body, "", 8);
  EXPECT_TRUE(heading_shown(title));
  // Outside any snapshot nothing is kept, so each title is compared afresh: "F…" hides the heading
  // and "G…" shows it.
  markdown_document(reader, "a.md", body, "", 0);
  title[0] = 'F';
  EXPECT_FALSE(heading_shown(title));
  title[0] = 'G';
  EXPECT_TRUE(heading_shown(title));
  reader_destroy(reader);
}

}  // namespace
}  // namespace varnel
