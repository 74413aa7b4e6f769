/*
 * Checks how a link target in a task or document becomes a file to show, and how that file is
 * opened, re-read and closed. `reference_target` looks in the task's folder, then the project
 * root, and turns down anything that is not a markdown file inside the root. `reference_open`,
 * `reference_reload` and `reference_close` keep `App_State::reference`, the preview tab and the
 * status line in step. `markdown_document` collects code spans that name such files. Each test
 * gets a fresh temporary tree from the fixture, removed again in `TearDown`.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "varnel/app.h"
#include "varnel/reader_document.h"
#include "varnel/reference.h"
#include "varnel/reload.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

// A project folder with a tasks folder, a notes file and a few traps:
//   root/docs/tasks/0001-a.md, root/docs/tasks/beside.md, root/spec.md,
//   root/UPPER.MD, root/notes.txt, outside/secret.md,
//   root/leak.md -> outside/secret.md, root/alias.md -> root/spec.md
class Reference_Tree : public testing::Test {
 protected:
  // `mkdtemp` rewrites the X's of the writable array in place, so `base` is read from `pattern`
  // only after the call succeeds.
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
    // One link leads out of the root and one stays inside, so the same resolution rule can be seen
    // to refuse the first and follow the second.
    fs::create_symlink(base + "/outside/secret.md", root + "/leak.md");
    fs::create_symlink(root + "/spec.md", root + "/alias.md");
  }
  void TearDown() override { fs::remove_all(base); }

  // The stream truncates an existing file, which lets a test rewrite `spec.md` between reloads.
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
      {"alias.md", "spec.md"},             // one that stays inside resolves to its file
      {"/spec.md", "spec.md"},             // the repository root
      {"missing.md", ""},
      {"Spec.md", ""},  // names are case-sensitive
  };
  // The expected paths are built on the canonical root, since resolved targets come back canonical
  // even when `/tmp` itself is reached through a link.
  const std::string real_root = fs::canonical(root).string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto got = reference_target(root, tasks, c.target);
    if (c.want.empty()) {
      // The message is only streamed when the expectation fails, which is when `got` holds a
      // value.
      EXPECT_FALSE(got.has_value()) << *got;
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, real_root + "/" + c.want);
    }
  }
  // An absolute path inside the root passes unchanged; an empty root, or one that does not exist,
  // resolves nothing.
  const std::string absolute = real_root + "/spec.md";
  EXPECT_EQ(reference_target(root, tasks, absolute).value_or(""), absolute);
  EXPECT_FALSE(reference_target("", tasks, "spec.md").has_value());
  EXPECT_FALSE(reference_target(base + "/nowhere", tasks, "spec.md").has_value());
}

TEST_F(Reference_Tree, Size_Limit_And_Fifo) {
  // Exactly `reference_max_bytes` is accepted and one byte more is refused, so the limit is
  // inclusive.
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
  // Closing with nothing open asks for no rebuild and leaves the preview on the task tab.
  reference_close(app);  // nothing open: nothing changes
  EXPECT_FALSE(app.rebuild);
  EXPECT_EQ(app.preview_tab, Preview_Tab::Task);

  // Set beforehand so the check below shows that a successful open clears the status line.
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

  // The file is still over the limit, so this open fails and nothing is shown.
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
  // Three spans count: two in the paragraph and one in the table cell. `notes.txt` is not
  // markdown, and the fenced block's span is never a link.
  const std::string text =
      "Read `spec.md` and `beside.md`, not `notes.txt`.\n\n```\n`spec.md`\n```\n\n"
      "| `UPPER.MD` |\n|---|\n| x |\n";
  markdown_document(reader, tasks + "/0001-a.md", text, root);
  EXPECT_EQ(reader.code_links.size(), 3u);
  EXPECT_TRUE(reader.code_links.count("spec.md"));
  EXPECT_TRUE(reader.code_links.count("beside.md"));
  EXPECT_TRUE(reader.code_links.count("UPPER.MD"));
  // The reader is reset before it is filled again, so the next counts start from empty.
  markdown_reset(reader);
  markdown_document(reader, tasks + "/0001-a.md", text, "");  // no project: no code links
  EXPECT_TRUE(reader.code_links.empty());
  markdown_document(reader, tasks + "/0001-a.md", "---\nx: `spec.md`\n---\n", root);
  EXPECT_TRUE(reader.code_links.empty());  // front matter never links
  reader_destroy(reader);
}

}  // namespace
}  // namespace varnel
