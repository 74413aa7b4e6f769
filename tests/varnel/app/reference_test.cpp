#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "driver.h"
#include "golden.h"
#include "ui/choice_group.h"
#include "ui/panel.h"
#include "varnel/app/app.h"
#include "varnel/app/reader_document.h"
#include "varnel/app/reference.h"
#include "varnel/app/reload.h"
#include "varnel/shell/app_loop.h"
#include "varnel/shell/keyboard.h"
#include "varnel/store/connections.h"
#include "varnel/store/discovery.h"
#include "varnel/store_fixture.h"
#include "varnel/views/board/board_card.h"
#include "varnel/views/common/theme_apply.h"
#include "varnel/views/list/preview.h"

// Counts the real-path look-ups the program makes, each a walk over the disk;
// the look-up itself is the system's.
namespace {
int realpath_calls = 0;
}  // namespace

extern "C" char* realpath(const char* path, char* resolved) noexcept {
  using Real_Path = char* (*)(const char*, char*);
  static const auto next = reinterpret_cast<Real_Path>(dlsym(RTLD_NEXT, "realpath"));
  ++realpath_calls;
  return next(path, resolved);
}

namespace varnel {
namespace {

namespace fs = std::filesystem;

// A project folder with a tasks folder, a notes file and a few traps:
//   root/docs/tasks/0001-a.md, root/docs/tasks/beside.md, root/spec.md,
//   root/UPPER.MD, root/notes.txt, outside/secret.md,
//   root/leak.md -> outside/secret.md, root/alias.md -> root/spec.md
class Reference_Tree : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varnel-reference-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base = pattern;
    root = base + "/root";
    tasks = root + "/docs/tasks";
    fs::create_directories(tasks);
    fs::create_directories(base + "/outside");
    write(tasks + "/0001-a.md", "---\n{id: 1, title: \"A\"}\n---\nBody\n");
    write(tasks + "/beside.md", "beside\n");
    write(root + "/spec.md", "# Spec\n");
    write(root + "/UPPER.MD", "upper\n");
    write(root + "/notes.txt", "text\n");
    write(base + "/outside/secret.md", "secret\n");
    fs::create_symlink(base + "/outside/secret.md", root + "/leak.md");
    fs::create_symlink(root + "/spec.md", root + "/alias.md");
  }
  void TearDown() override { fs::remove_all(base); }

  static void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  std::string base, root, tasks;
};

TEST_F(Reference_Tree, Targets) {
  struct Case {
    std::string target;
    std::string want;  // relative to root; empty: does not resolve
  } cases[] = {
      {"beside.md#part", "docs/tasks/beside.md"},  // the task's folder first, fragment ignored
      {"spec.md", "spec.md"},                      // then the root
      {"  spec%2Emd ", "spec.md"},                 // trimmed and percent-decoded
      {"UPPER.MD", "UPPER.MD"},                    // the extension in any case
      {"notes.txt", ""},
      {"https://example.com/spec.md", ""},
      {"mailto:someone@example.com.md", ""},
      {"#only-a-fragment", ""},
      {"../../../outside/secret.md", ""},  // climbs out of the root
      {"leak.md", ""},                     // a symbolic link that leads out
      {"alias.md", "alias.md"},            // one that stays inside resolves, under its own name
      {"/spec.md", "spec.md"},             // the repository root
      {"/beside.md", ""},                  // ... and never the task's folder
      {"/both.md", "both.md"},
      {"both.md", "docs/tasks/both.md"},
      {"missing.md", ""},
      {"Spec.md", ""},  // names are case-sensitive
  };
  write(root + "/both.md", "root\n");
  write(tasks + "/both.md", "tasks\n");
  // The same project reached through a link: a target keeps that way.
  const std::string via = base + "/via";
  fs::create_symlink(root, via);
  for (const std::string& top : {root, via}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(top + ": " + c.target);
      auto got = reference_target(top, top + "/docs/tasks", c.target);
      if (c.want.empty()) {
        EXPECT_FALSE(got.has_value()) << *got;
      } else {
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, top + "/" + c.want);
      }
    }
  }
  const std::string absolute = root + "/spec.md";
  EXPECT_EQ(reference_target(root, tasks, absolute).value_or(""), absolute);
  EXPECT_EQ(reference_target(via, tasks, absolute).value_or(""), absolute);  // inside, really
  EXPECT_FALSE(reference_target(root, tasks, base + "/outside/secret.md").has_value());
  EXPECT_FALSE(reference_target("", tasks, "spec.md").has_value());
  EXPECT_FALSE(reference_target(base + "/nowhere", tasks, "spec.md").has_value());
}

TEST_F(Reference_Tree, Size_Limit_And_Fifo) {
  write(root + "/limit.md", std::string(size_t(reference_max_bytes), 'x'));
  write(root + "/over.md", std::string(size_t(reference_max_bytes) + 1, 'x'));
  ASSERT_EQ(mkfifo((root + "/pipe.md").c_str(), 0600), 0);
  EXPECT_TRUE(reference_target(root, root, "limit.md").has_value());
  EXPECT_FALSE(reference_target(root, root, "over.md").has_value());
  EXPECT_FALSE(reference_target(root, root, "pipe.md").has_value());  // returns: never opened

  App_State app;
  reference_open(app, root + "/limit.md", root);
  EXPECT_EQ(app.reference.text.size(), size_t(reference_max_bytes));
  reference_open(app, root + "/over.md", root);
  EXPECT_EQ(app.status_message, "Could not open over.md");
  EXPECT_EQ(app.reference.path, root + "/limit.md");  // the open one stays
  reference_open(app, root + "/pipe.md", root);
  EXPECT_EQ(app.status_message, "Could not open pipe.md");
  app_teardown(app);
}

TEST_F(Reference_Tree, Open_Close_And_Reload) {
  App_State app;
  reference_close(app);  // nothing open: nothing changes
  EXPECT_FALSE(app.rebuild);
  EXPECT_EQ(app.preview_tab, Preview_Tab::Task);

  app.status_message = "old";
  reference_open(app, tasks + "/0001-a.md", root);
  EXPECT_EQ(app.reference.name, "docs/tasks/0001-a.md");
  EXPECT_EQ(app.reference.root, root);
  EXPECT_TRUE(app.reference.is_task);
  EXPECT_EQ(app.reference.task.fields.title, "A");
  EXPECT_TRUE(app.reference.focus_pending);
  EXPECT_EQ(app.preview_tab, Preview_Tab::Reference);
  EXPECT_TRUE(app.rebuild);
  EXPECT_EQ(app.status_message, "");

  reference_open(app, root + "/spec.md", root);  // replaces it
  EXPECT_EQ(app.reference.name, "spec.md");
  EXPECT_FALSE(app.reference.is_task);

  write(root + "/spec.md", "# Spec changed\n");
  reference_reload(app);
  EXPECT_EQ(app.reference.text, "# Spec changed\n");
  write(root + "/spec.md", std::string(size_t(reference_max_bytes) + 1, 'y'));
  reference_reload(app);  // grew past the limit: closed
  EXPECT_TRUE(app.reference.path.empty());
  EXPECT_EQ(app.preview_tab, Preview_Tab::Task);

  reference_open(app, root + "/spec.md", root);
  EXPECT_TRUE(app.reference.path.empty());
  reference_open(app, root + "/UPPER.MD", root);
  fs::remove(root + "/UPPER.MD");
  reference_reload(app);  // gone: closed
  EXPECT_TRUE(app.reference.path.empty());
  app_teardown(app);
}

TEST_F(Reference_Tree, A_Header_That_Does_Not_Parse_Shows_Plain_Markdown) {
  write(root + "/broken.md", "---\n{id: \n---\nText\n");
  App_State app;
  reference_open(app, root + "/broken.md", root);
  EXPECT_EQ(app.reference.path, root + "/broken.md");
  EXPECT_FALSE(app.reference.is_task);
  app_teardown(app);
}

TEST_F(Reference_Tree, Code_Links_Of_A_Document) {
  Reader reader;
  const std::string text =
      "Read `spec.md` and `beside.md`, not `notes.txt`.\n\n```\n`spec.md`\n```\n\n"
      "| `UPPER.MD` |\n|---|\n| x |\n";
  markdown_document(reader, tasks + "/0001-a.md", text, root);
  EXPECT_EQ(reader.code_links.size(), 3u);
  EXPECT_TRUE(reader.code_links.count("spec.md"));
  EXPECT_TRUE(reader.code_links.count("beside.md"));
  EXPECT_TRUE(reader.code_links.count("UPPER.MD"));
  markdown_reset(reader);
  markdown_document(reader, tasks + "/0001-a.md", text, "");  // no project: no code links
  EXPECT_TRUE(reader.code_links.empty());
  markdown_document(reader, tasks + "/0001-a.md", "---\nx: `spec.md`\n---\n", root);
  EXPECT_TRUE(reader.code_links.empty());  // front matter never links
  reader_destroy(reader);
}

TEST_F(Reference_Tree, Code_Links_Ask_The_Disk_Once_Per_Distinct_Text) {
  std::string text;
  for (int i = 0; i < 25000; ++i) text += "`spec.md` `missing.md` ";
  Reader reader;
  const int before = realpath_calls;
  markdown_document(reader, tasks + "/0001-a.md", text, root);
  // Two texts, each resolved against the root and a few candidates.
  EXPECT_LE(realpath_calls - before, 16);
  EXPECT_EQ(reader.code_links.size(), 1u);
  EXPECT_TRUE(reader.code_links.count("spec.md"));
  reader_destroy(reader);
}

// The preview pane on the headless driver, as the list view puts it beside
// the list: a task with a link, and the files it may open as references.
class Reference_Tab : public testing::Test {
 protected:
  void SetUp() override {
    d.ctx.motion_mode = ui::Motion_Mode::Off;
    tree.write("app/docs/tasks/0001-a.md",
               varnel_test::task_text("\"id\": 1, \"title\": \"Write the parser\", \"status\": \"ready\"",
                                      "Read [the notes](../notes.md) first.\n"));
    tree.write("app/docs/tasks/0002-b.md",
               varnel_test::task_text("\"id\": 2, \"title\": \"Measure the parser\", \"status\": \"done\", "
                                      "\"hardness\": \"medium\"",
                                      "# Measure the parser\n\nTimings of the **fast path**, then:\n\n"
                                      "- one megabyte of text\n- hostile nesting\n"));
    tree.write("app/docs/notes.md", "# Notes\n\nThe parser reads `docs/notes.md` and nothing else.\n");
    tree.write("app/docs/" + std::string(long_name),
               "# A long name\n\nText.\n");
    state.view_mode = View_Mode::List;
    state.discovery_roots = {{tree.root(), false}};
    state.snapshot = discover_roots(state.discovery_roots, "");
    connections_build(state.connections, state.snapshot, state.discovery_roots);
    state.selected_project = 0;
    state.selected_task = 0;
    for (size_t i = 0; i < state.snapshot.projects[0].tasks.size(); ++i)
      if (state.snapshot.projects[0].tasks[i].name == "0001-a.md") state.selected_task = int64_t(i);
  }
  void TearDown() override { app_teardown(state); }

  std::string project() const { return state.snapshot.projects[0].path; }

  void pass() {
    d.pass([&](ui::Element* root) {
      ui::Panel* split = ui::panel_make(root, "split", true, ui::Spacing_Size::None, ui::Spacing_Size::None);
      split->element.flags.set(ui::Element_Flag::H_Fill);
      split->element.flags.set(ui::Element_Flag::V_Fill);
      preview_pane_make(&split->element, state);
    });
  }
  void settle() {
    for (int i = 0; i < 3; ++i) pass();
  }
  ui::Element* column(std::initializer_list<std::string_view> tail) const {
    const ui::Element* e = d.element({"split", "preview-pane", "preview-column"});
    return d.element_below(e, tail);
  }
  ui::Element* reference_scroll() const {
    const ui::Element* c = column({});
    if (!c) return nullptr;
    for (ui::Element* e = c->children.head; e; e = e->node.next)
      if (e->key.starts_with("reference-")) return e;
    return nullptr;
  }
  // A shortcut as the window's key bindings run it.
  bool press(Shortcut_Id id) {
    state.shortcut_targets[size_t(id)] = {&state, int64_t(id)};
    state.tables = &shell_tables();
    return shortcut_dispatch(&d.ctx, nullptr, &state.shortcut_targets[size_t(id)]);
  }
  void click(const ui::Element* e) {
    ASSERT_NE(e, nullptr);
    d.click((e->bounds.l + e->bounds.r) / 2, (e->bounds.t + e->bounds.b) / 2);
  }

  static constexpr std::string_view long_name =
      "a-reference-file-whose-name-runs-on-far-longer-than-any-tab-could-hold-even-in-a-wide-preview-"
      "pane-because-it-repeats-itself-over-and-over-again-until-the-very-end.md";
  varnel_test::Temp_Tree tree;
  App_State state;
  ui_test::Driver d{ui::Rect{0, 860, 0, 560}};
};

TEST_F(Reference_Tab, No_Reference_No_Strip) {
  settle();
  EXPECT_NE(column({"preview"}), nullptr);
  EXPECT_EQ(column({"preview-tabs"}), nullptr);
  EXPECT_EQ(column({"preview-tabs-rule"}), nullptr);
  EXPECT_EQ(reference_scroll(), nullptr);
}

TEST_F(Reference_Tab, Opening_Shows_The_Reference_Tab_And_Takes_The_Focus) {
  settle();
  reference_open(state, tree.path("app/docs/notes.md"), project());
  pass();
  auto* task_tab = reinterpret_cast<ui::Tab*>(column({"preview-tabs", "tabs", "task"}));
  auto* ref_tab = reinterpret_cast<ui::Tab*>(column({"preview-tabs", "tabs", "reference"}));
  ASSERT_NE(task_tab, nullptr);
  ASSERT_NE(ref_tab, nullptr);
  EXPECT_EQ(task_tab->label, "Task");
  EXPECT_EQ(ref_tab->label, "notes.md");  // the base name of "docs/notes.md"
  EXPECT_EQ(*ref_tab->value, int64_t(Preview_Tab::Reference));
  ASSERT_NE(column({"preview-tabs", "close-reference"}), nullptr);
  ASSERT_NE(column({"preview-tabs-rule"}), nullptr);
  ui::Element* ref = reference_scroll();
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->inspect_name, "Reference preview");
  EXPECT_FALSE(ref->flags.has(ui::Element_Flag::Hidden));
  EXPECT_TRUE(column({"preview"})->flags.has(ui::Element_Flag::Hidden));
  // The focus moves to the reference once, inside the pane, where Escape
  // takes it back to the list.
  EXPECT_EQ(d.ctx.focused_id, ref->id);
  EXPECT_FALSE(state.reference.focus_pending);
  EXPECT_TRUE(focus_in_preview(&d.ctx, state));
  // A plain file reads without a title row; its text is the document.
  EXPECT_EQ(d.element_below(ref, {"content", "title"}), nullptr);
  EXPECT_NE(d.element_below(ref, {"content", "markdown"}), nullptr);

  // Escape gives the focus back to the list; the reference stays open.
  EXPECT_TRUE(press(Shortcut_Id::Back_Out));
  EXPECT_EQ(state.focus_pane, Focus_Pane::Tasks);
  EXPECT_EQ(state.preview_tab, Preview_Tab::Reference);
  EXPECT_FALSE(state.reference.path.empty());
}

TEST_F(Reference_Tab, Tab_Shortcuts_Follow_The_Focus) {
  settle();
  EXPECT_FALSE(press(Shortcut_Id::Show_Reference));  // nothing open
  reference_open(state, tree.path("app/docs/notes.md"), project());
  settle();
  ASSERT_TRUE(focus_in_preview(&d.ctx, state));
  EXPECT_TRUE(press(Shortcut_Id::Show_Task));
  EXPECT_EQ(state.preview_tab, Preview_Tab::Task);
  settle();
  EXPECT_EQ(d.ctx.focused_id, column({"preview"})->id);  // the focus stays in the pane
  EXPECT_TRUE(press(Shortcut_Id::Show_Task));            // already shown
  EXPECT_TRUE(press(Shortcut_Id::Show_Reference));
  settle();
  EXPECT_EQ(d.ctx.focused_id, reference_scroll()->id);
}

TEST_F(Reference_Tab, Tabs_Switch_Both_Ways_And_Keep_Both_Views) {
  settle();
  reference_open(state, tree.path("app/docs/notes.md"), project());
  settle();
  click(column({"preview-tabs", "tabs", "task"}));
  pass();  // the click
  pass();  // its report
  EXPECT_EQ(state.preview_tab, Preview_Tab::Task);
  EXPECT_TRUE(state.rebuild);
  pass();
  EXPECT_FALSE(column({"preview"})->flags.has(ui::Element_Flag::Hidden));
  ASSERT_NE(reference_scroll(), nullptr);  // still built, so it keeps its scroll
  EXPECT_TRUE(reference_scroll()->flags.has(ui::Element_Flag::Hidden));
  click(column({"preview-tabs", "tabs", "reference"}));
  pass();
  pass();
  EXPECT_EQ(state.preview_tab, Preview_Tab::Reference);
  pass();
  EXPECT_TRUE(column({"preview"})->flags.has(ui::Element_Flag::Hidden));
  EXPECT_FALSE(reference_scroll()->flags.has(ui::Element_Flag::Hidden));
}

TEST_F(Reference_Tab, A_Long_Name_Ends_In_An_Ellipsis) {
  settle();
  reference_open(state, tree.path("app/docs/" + std::string(long_name)), project());
  settle();
  auto* ref_tab = reinterpret_cast<ui::Tab*>(column({"preview-tabs", "tabs", "reference"}));
  ASSERT_NE(ref_tab, nullptr);
  EXPECT_TRUE(ref_tab->label.ends_with("…")) << ref_tab->label;
  EXPECT_LT(ref_tab->label.size(), long_name.size());
  EXPECT_EQ(state.reference.name, "docs/" + std::string(long_name));  // what the tooltip shows
  // The strip keeps its close button inside the pane.
  const ui::Element* close = column({"preview-tabs", "close-reference"});
  const ui::Element* strip = column({"preview-tabs"});
  EXPECT_LE(close->bounds.r, strip->bounds.r);
  EXPECT_GT(close->bounds.l, ref_tab->element.bounds.r);
}

TEST_F(Reference_Tab, Close_Button_Returns_To_The_Task) {
  settle();
  reference_open(state, tree.path("app/docs/notes.md"), project());
  settle();
  click(column({"preview-tabs", "close-reference"}));
  pass();
  pass();
  EXPECT_TRUE(state.reference.path.empty());
  EXPECT_EQ(state.preview_tab, Preview_Tab::Task);
  pass();
  EXPECT_EQ(column({"preview-tabs"}), nullptr);
  EXPECT_EQ(reference_scroll(), nullptr);
  EXPECT_FALSE(column({"preview"})->flags.has(ui::Element_Flag::Hidden));

  // From the keyboard the focus goes on to the task instead of nowhere.
  reference_open(state, tree.path("app/docs/notes.md"), project());
  settle();
  d.ctx.focused_id = column({"preview-tabs", "close-reference"})->id;
  d.ctx.focus_from_keyboard = true;
  d.key(ui::Key::Enter);
  pass();
  pass();
  EXPECT_TRUE(state.reference.path.empty());
  pass();
  EXPECT_EQ(d.ctx.focused_id, column({"preview"})->id);
}

TEST_F(Reference_Tab, A_Task_File_Reads_As_A_Task_And_Reload_Follows_The_File) {
  settle();
  reference_open(state, tree.path("app/docs/tasks/0002-b.md"), project());
  settle();
  ui::Element* ref = reference_scroll();
  ASSERT_NE(ref, nullptr);
  EXPECT_NE(d.element_below(ref, {"content", "title"}), nullptr);
  EXPECT_NE(d.element_below(ref, {"content", "metadata"}), nullptr);
  EXPECT_EQ(reinterpret_cast<ui::Tab*>(column({"preview-tabs", "tabs", "reference"}))->label, "0002-b.md");

  // The file loses its header: the next reload shows it as a plain document.
  tree.write("app/docs/tasks/0002-b.md", "Just text now.\n");
  reference_reload(state);
  settle();
  ref = reference_scroll();
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(d.element_below(ref, {"content", "title"}), nullptr);
  EXPECT_EQ(d.element_below(ref, {"content", "metadata"}), nullptr);
  // The file goes: the reload closes the tab.
  std::filesystem::remove(tree.path("app/docs/tasks/0002-b.md"));
  reference_reload(state);
  settle();
  EXPECT_EQ(column({"preview-tabs"}), nullptr);
  EXPECT_EQ(reference_scroll(), nullptr);
}

// Under a project reached through a link, a reference opened by a link keeps
// that way to its file: its name reads from the project, and a link in it to
// an open task selects the task.
TEST_F(Reference_Tab, A_Project_Reached_Through_A_Link) {
  const std::string via = tree.root() + "-via";
  ASSERT_EQ(symlink(tree.root().c_str(), via.c_str()), 0);
  struct Unlink {
    std::string path;
    ~Unlink() { unlink(path.c_str()); }
  } unlink_via{via};
  tree.write("app/docs/notes.md", "Then [the next task](tasks/0004-d.md).\n");
  tree.write("app/docs/tasks/0004-d.md",
             varnel_test::task_text("\"id\": 4, \"title\": \"Next\", \"status\": \"ready\"", "Next.\n"));
  state.discovery_roots = {{via, false}};
  snapshot_apply(state);
  ASSERT_EQ(project(), via + "/app");
  const std::vector<Task>& tasks = state.snapshot.projects[0].tasks;
  for (size_t i = 0; i < tasks.size(); ++i)
    if (tasks[i].name == "0001-a.md") state.selected_task = int64_t(i);
  settle();
  // The first link of the first paragraph below `scroll`, followed.
  auto follow = [&](ui::Element* scroll) {
    ASSERT_NE(scroll, nullptr);
    ui::Element* markdown = d.element_below(scroll, {"content", "markdown"});
    ASSERT_NE(markdown, nullptr);
    click(d.element_below(markdown->children.head, {"link-1"}));
    pass();  // the click
    pass();  // the build that acts on it
  };
  follow(column({"preview"}));
  EXPECT_EQ(state.reference.path, via + "/app/docs/notes.md");
  EXPECT_EQ(state.reference.name, "docs/notes.md");
  settle();
  ui::Element* ref = reference_scroll();
  ASSERT_NE(ref, nullptr);
  follow(ref);
  EXPECT_TRUE(state.reference.path.empty());
  ASSERT_NE(selected_task_get(state), nullptr);
  EXPECT_EQ(selected_task_get(state)->name, "0004-d.md");
}

// A document entry of the connections opens only a file inside the project,
// however its name leads there.
TEST_F(Reference_Tab, A_Document_Entry_Opens_Nothing_Outside_The_Project) {
  const std::string outside = tree.root() + "-outside.md";
  std::ofstream(outside, std::ios::binary) << "# Secret\n";
  struct Unlink {
    std::string path;
    ~Unlink() { unlink(path.c_str()); }
  } unlink_outside{outside};
  ASSERT_EQ(symlink(outside.c_str(), tree.path("app/docs/leak.md").c_str()), 0);
  tree.write("app/docs/tasks/0001-a.md",
             varnel_test::task_text("\"id\": 1, \"title\": \"Write the parser\", \"status\": \"ready\"",
                                    "Read [the notes](../notes.md) and [this](../leak.md).\n"));
  snapshot_apply(state);
  const std::vector<Task>& tasks = state.snapshot.projects[0].tasks;
  for (size_t i = 0; i < tasks.size(); ++i)
    if (tasks[i].name == "0001-a.md") state.selected_task = int64_t(i);
  settle();
  // Each entry of the connection block, by its title.
  auto open_entry = [&](std::string_view title) {
    const ui::Element* block = column({"preview", "content", "connections"});
    ASSERT_NE(block, nullptr);
    for (ui::Element* e = block->children.head; e; e = e->node.next) {
      ui::Inspect_Properties props;
      if (e->control.inspect) e->control.inspect(e, &props);
      if (props.name.find(title) == std::string_view::npos) continue;
      click(e);
      pass();
      pass();
      return;
    }
    ADD_FAILURE() << "no entry " << title;
  };
  open_entry("docs/notes.md");
  EXPECT_EQ(state.reference.name, "docs/notes.md");
  reference_close(state);
  settle();
  open_entry("docs/leak.md");
  EXPECT_TRUE(state.reference.path.empty());
  EXPECT_EQ(state.status_message, "Could not open leak.md");
}

// A link inside the reference replaces or closes it in the middle of the
// pass that built it; the pass goes on over what it built and the next one
// shows the new state.
TEST_F(Reference_Tab, Links_Inside_The_Reference) {
  tree.write("app/docs/tasks/0003-c.md",
             varnel_test::task_text("\"id\": 3, \"title\": \"Links\", \"status\": \"done\"",
                                    "Go to [the notes](../notes.md) or [the open task](0001-a.md).\n"));
  state.snapshot = discover_roots(state.discovery_roots, "");
  connections_build(state.connections, state.snapshot, state.discovery_roots);
  settle();
  auto activate = [&](int link) {
    ui::Element* ref = reference_scroll();
    ASSERT_NE(ref, nullptr);
    ui::Element* markdown = d.element_below(ref, {"content", "markdown"});
    ASSERT_NE(markdown, nullptr);
    ui::Element* label = markdown->children.head;  // the first paragraph
    ASSERT_NE(label, nullptr);
    ui::Element* e = d.element_below(label, {"link-" + std::to_string(link)});
    ASSERT_NE(e, nullptr);
    ui::Frame_Event ev;
    ev.id = e->id;
    ev.kind = ui::Frame_Event_Kind::Activated;
    d.ctx.events.push_back(ev);
  };
  reference_open(state, tree.path("app/docs/tasks/0003-c.md"), project());
  settle();
  activate(1);  // another file: it replaces the reference
  pass();
  d.paint();
  EXPECT_EQ(state.reference.name, "docs/notes.md");
  settle();
  d.paint();
  reference_open(state, tree.path("app/docs/tasks/0003-c.md"), project());
  settle();
  activate(2);  // an open task: selected, the reference closes
  pass();
  d.paint();
  EXPECT_TRUE(state.reference.path.empty());
  settle();
  EXPECT_EQ(reference_scroll(), nullptr);
}

// The program that ended while it showed a task leaves that task named beside
// its settings; the next start says so in its place instead of building it,
// and the rest works. Another task shows as always, and the first one shows
// again once chosen anew. A task's name stays there only until a later frame
// began, after the one that built and painted its preview.
TEST_F(Reference_Tab, A_Task_That_Stopped_The_Last_Run_Is_Not_Built_Again) {
  tree.folder("settings");
  state.preferences_path = tree.path("settings/settings.json");
  const std::string marker = tree.path("settings/preview-pending");
  const std::vector<Task>& tasks = state.snapshot.projects[0].tasks;
  const int64_t a = state.selected_task;
  const int64_t b = a == 0 ? 1 : 0;
  ASSERT_EQ(tasks[size_t(b)].name, "0002-b.md");
  std::ofstream(marker, std::ios::binary) << tasks[size_t(a)].path;
  auto same_frame = [&] {
    d.pass(
        [&](ui::Element* root) {
          ui::Panel* split = ui::panel_make(root, "split", true, ui::Spacing_Size::None, ui::Spacing_Size::None);
          preview_pane_make(&split->element, state);
        },
        0);
  };
  auto named = [&] {
    std::ifstream in(marker, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : "(none)";
  };

  settle();
  EXPECT_NE(column({"preview", "content", "preview-stopped"}), nullptr);
  EXPECT_FALSE(state.reader.parsed);
  EXPECT_EQ(named(), tasks[size_t(a)].path);  // kept until another task shows

  state.selected_task = b;
  pass();
  EXPECT_EQ(column({"preview", "content", "preview-stopped"}), nullptr);
  EXPECT_EQ(state.reader.path, tasks[size_t(b)].path);
  EXPECT_EQ(named(), tasks[size_t(b)].path);
  same_frame();
  EXPECT_EQ(named(), tasks[size_t(b)].path);
  pass();
  EXPECT_EQ(named(), "(none)");

  state.selected_task = a;
  pass();
  EXPECT_EQ(state.reader.path, tasks[size_t(a)].path);
  EXPECT_EQ(column({"preview", "content", "preview-stopped"}), nullptr);
  EXPECT_EQ(named(), tasks[size_t(a)].path);
  pass();
  EXPECT_EQ(named(), "(none)");
  settle();
  EXPECT_EQ(named(), "(none)");
}

// A link inside the reference closes or replaces it in the middle of the pass
// that built it. What that pass built stays whole until the pass is over: its
// layout, its paint and anything inspecting its elements (an accessibility
// client, the debug tray) still read the document's texts, its links and the
// files its inline code names.
TEST_F(Reference_Tab, A_Link_Leaves_The_Built_Document_Whole_Until_The_Pass_Ends) {
  const std::string body =
      "# A long document\n\nIts first paragraph runs on long enough to wrap over several lines of the pane, "
      "so that its layout is kept in the reader's cache between the build and the paint of the pass.\n\n"
      "| Column one | Column two |\n|---|---|\n| a cell with words | another cell with words |\n\n"
      "- an item\n- one naming `docs/notes.md`\n\n```sh\nsome code\n```\n\n"
      "Go to [the notes](../notes.md), [the open task](tasks/0001-a.md) or [this file](links.md).\n";
  const std::string notes = std::filesystem::canonical(tree.path("app/docs/notes.md")).string();
  // Every link of the reference's tree, as an inspector reads it.
  const auto link_values = [&] {
    std::vector<std::string> out;
    const std::function<void(const ui::Element*)> walk = [&](const ui::Element* e) {
      if (e->struct_name == "Rich_Link") {
        ui::Inspect_Properties props;
        e->control.inspect(const_cast<ui::Element*>(e), &props);
        out.emplace_back(props.value);
      }
      for (const ui::Element* c = e->children.head; c; c = c->node.next) walk(c);
    };
    if (const ui::Element* ref = reference_scroll()) walk(ref);
    return out;
  };
  const std::vector<std::string> links = {notes, "../notes.md", "tasks/0001-a.md", "links.md"};
  struct Case {
    const char* name;
    int link;  // among the last paragraph's
    bool stays_open;
  };
  for (const Case c : {Case{"another file", 1, true}, Case{"an open task", 2, false}, Case{"the same file", 3, true}}) {
    SCOPED_TRACE(c.name);
    tree.write("app/docs/links.md", body);
    reference_open(state, tree.path("app/docs/links.md"), project());
    settle();
    ASSERT_EQ(link_values(), links);
    ui::Element* markdown = d.element_below(reference_scroll(), {"content", "markdown"});
    ASSERT_NE(markdown, nullptr);
    ui::Element* last = markdown->children.head;
    while (last && last->node.next) last = last->node.next;
    click(d.element_below(last, {"link-" + std::to_string(c.link)}));
    pass();  // the click reaches the link
    pass();  // this pass's build acts on it
    d.paint();
    EXPECT_EQ(link_values(), links);
    EXPECT_EQ(!state.reference.path.empty(), c.stays_open);
    settle();
    d.paint();
  }
}

// The preview pane as the frame loop builds it.
ui::Element* preview_build(ui::Context* ctx, App_State& state, int64_t) {
  ui::Panel* split = ui::panel_make(ctx->root, "split", true, ui::Spacing_Size::None, ui::Spacing_Size::None);
  split->element.flags.set(ui::Element_Flag::H_Fill);
  split->element.flags.set(ui::Element_Flag::V_Fill);
  return preview_pane_make(&split->element, state);
}

// Closing keeps the document for the rest of the pass; the frame loop frees
// it when its next pass begins, not when the pane opens again.
TEST_F(Reference_Tab, The_Frame_Loop_Frees_A_Closed_Document_After_Its_Pass) {
  const auto frame = [&] {
    std::vector<ui::Input_Event> input = std::move(d.pending);
    d.pending.clear();
    build_and_apply(&d.ctx, state, d.viewport, input, 34, preview_build);
  };
  reference_open(state, tree.path("app/docs/notes.md"), project());
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_TRUE(state.reference.reader.parsed);
  click(column({"preview-tabs", "close-reference"}));
  frame();  // the click
  frame();  // the close, and the pass after it
  EXPECT_TRUE(state.reference.path.empty());
  EXPECT_FALSE(state.reference.reader.parsed);
}

// Inline code that names a file the disk does not hold yet, in the task the
// preview or the board's card shows; frames as the frame loop runs them.
class Code_Link_Later : public Reference_Tab {
 protected:
  void SetUp() override {
    Reference_Tab::SetUp();
    tree.write("app/docs/tasks/0001-a.md",
               varnel_test::task_text("\"id\": 1, \"title\": \"Write the parser\", \"status\": \"ready\"",
                                      "Read `docs/later.md` once it is written.\n"));
    own_reload(state);
    select_a();
  }
  void select_a() {
    const std::vector<Task>& tasks = state.snapshot.projects[0].tasks;
    for (size_t i = 0; i < tasks.size(); ++i)
      if (tasks[i].name == "0001-a.md") state.selected_task = int64_t(i);
  }
  const Task& task_a() const { return state.snapshot.projects[0].tasks[size_t(state.selected_task)]; }
  void frames(int n = 3) {
    for (int i = 0; i < n; ++i) {
      std::vector<ui::Input_Event> input = std::move(d.pending);
      d.pending.clear();
      build_and_apply(&d.ctx, state, d.viewport, input, 34, window_build);
    }
  }
  Reader& reader() { return card ? state.board.reader : state.reader; }
  bool linked() { return reader().code_links.count("docs/later.md") == 1; }

  // As the main window: the preview in the list view only, the card in any.
  static ui::Element* window_build(ui::Context* ctx, App_State& state, int64_t strip) {
    ui::Element* last = state.view_mode == View_Mode::List ? preview_build(ctx, state, strip) : nullptr;
    build_board_card(ctx, state);
    return last;
  }
  bool card = false;
};

// A file written after the task was first shown becomes a link after the
// next reload, though the task's own text did not change.
TEST_F(Code_Link_Later, A_Reload_Checks_Inline_Code_Again) {
  for (const bool in_card : {false, true}) {
    SCOPED_TRACE(in_card ? "the board's card" : "the preview");
    card = in_card;
    state.view_mode = card ? View_Mode::Board : View_Mode::List;
    if (card) board_card_open(state, task_a().path);
    frames();
    ASSERT_TRUE(reader().parsed);
    EXPECT_FALSE(linked());
    tree.write("app/docs/later.md", "# Later\n");
    own_reload(state);
    select_a();
    frames();
    EXPECT_TRUE(linked());
    std::filesystem::remove(tree.path("app/docs/later.md"));
    own_reload(state);
    select_a();
    frames();
    EXPECT_FALSE(linked());
    board_close(state);
  }
}

// A reader forgets its document once its file is no longer shown, so the
// file shown again is read as the disk has it then.
TEST_F(Code_Link_Later, A_Reader_Forgets_A_File_No_Longer_Shown) {
  struct Case {
    const char* name;
    bool card;
    std::function<void()> leave, come_back;
  };
  const Case cases[] = {
      {"the preview, another view", false, [this] { state.view_mode = View_Mode::Board; },
       [this] { state.view_mode = View_Mode::List; }},
      {"the preview, no task selected", false, [this] { state.selected_task = -1; }, [this] { select_a(); }},
      {"the card, closed", true, [this] { board_close(state); }, [this] { board_card_open(state, task_a().path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    select_a();
    card = c.card;
    state.view_mode = card ? View_Mode::Board : View_Mode::List;
    if (card) board_card_open(state, task_a().path);
    frames();
    ASSERT_TRUE(reader().parsed);
    EXPECT_FALSE(linked());
    c.leave();
    frames(1);
    EXPECT_FALSE(reader().parsed);
    tree.write("app/docs/later.md", "# Later\n");
    c.come_back();
    frames();
    EXPECT_TRUE(reader().parsed);
    EXPECT_TRUE(linked());
    std::filesystem::remove(tree.path("app/docs/later.md"));
    c.leave();
    frames(1);
  }
}

TEST_F(Reference_Tab, Reference_Image) {
  appearance_apply(&d.ctx, state);
  settle();
  reference_open(state, tree.path("app/docs/tasks/0002-b.md"), project());
  settle();
  ui_test::expect_reference(d, "reference-tab");
}

}  // namespace
}  // namespace varnel
