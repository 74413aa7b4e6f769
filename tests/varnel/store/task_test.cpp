/*
 * Checks how task files are split into a JSON5 header and a body, parsed into fields, a number and
 * a label, and read from disk with a size bound. frontmatter_split gives the offset where the body
 * starts, and task_parse builds on it, falling back to the file name for the number and label.
 * read_task reads up to task_read_bound and adds a note for what it cut; read_task_header reads in
 * chunks up to a cap. Many tests compare a result field by field with a whole read of the same
 * file, using Temp_Tree for files on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string_view>

#include "varnel/store/task.h"
#include "varnel/store_fixture.h"

namespace varnel {
namespace {

using varnel_test::task_text;
using varnel_test::Temp_Tree;

// Body offsets count both delimiter lines: "---\n" (4) + "{}\n" (3) + "---\n" (4) gives 11, and
// the CR LF form gives 5 + 4 + 5 = 14. A closing line with no line end gives the text's length,
// 10. Where no header is found the offset is 0.
TEST(FrontmatterSplit, FindsHeaderAndBody) {
  struct Case {
    const char* text;
    bool found;
    const char* header;
    int64_t body;
  } cases[] = {
      {"---\n{}\n---\nbody", true, "{}\n", 11},
      {"---\r\n{}\r\n---\r\nbody", true, "{}\r\n", 14},
      {"---\r\r\n{}\n---\r\n", true, "{}\n", 14},
      {"---\n{}\n---", true, "{}\n", 10},
      {"---\n---\n", true, "", 8},
      {"--- \n{}\n---\n", false, "", 0},
      {"\n---\n{}\n---\n", false, "", 0},
      {"\xEF\xBB\xBF---\n{}\n---\n", false, "", 0},
      {"---\n{}\n", false, "", 0},
      {"---", false, "", 0},
      {"---\n{}\n--- \n----\n---\nx", true, "{}\n--- \n----\n", 21},
  };
  // In the last case "--- " and "----" do not close the header, so it runs on to the bare dash
  // line, and the body starts at 4 + 3 + 5 + 5 + 4 = 21.
  for (const Case& c : cases) {
    Frontmatter fm = frontmatter_split(c.text);
    EXPECT_EQ(fm.found, c.found) << c.text;
    EXPECT_EQ(fm.header, c.header) << c.text;
    EXPECT_EQ(fm.body, c.body) << c.text;
  }
}

TEST(TaskParse, NumbersLabelsAndErrors) {
  const std::string no_header = "The file has no --- frontmatter.";
  struct Case {
    const char* name;
    std::string text;
    int64_t id;
    const char* title;
    const char* label;
    std::string error;
  } cases[] = {
      {"0042-fix-login.md", task_text(R"("status": "ready")"), 42, "", "0042 \u2014 fix-login", ""},
      {"0042.md", task_text(""), 42, "", "0042 \u2014 0042", ""},
      {"notes.md", task_text(""), 0, "", "0000 \u2014 notes", ""},
      {"x.md", task_text(R"("id": 12345, "title": "Big")"), 12345, "Big", "12345 \u2014 Big", ""},
      {"0007-a.md", task_text(R"("id": 0, "title": "T")"), 7, "T", "0007 \u2014 T", ""},
      {"0008-__ name.md", task_text(""), 8, "", "0008 \u2014 name", ""},
      {"0009-x.MD", task_text(""), 9, "", "0009 \u2014 x.MD", ""},
      {"0010-a.md", "no header\n", 10, "", "0010 \u2014 a", no_header},
      {"0011-b.md", task_text(R"("title": 5)"), 11, "", "0011 \u2014 b",
       "The frontmatter is not valid JSON (Wrong_Type)."},
      {"0012-c.md", "---\n{title: 'x'\n---\n", 12, "", "0012 \u2014 c",
       "The frontmatter is not valid JSON (EOF)."},
      {"0013-d.md", "---\n{title: 'x',, }\n---\n", 13, "", "0013 \u2014 d",
       "The frontmatter is not valid JSON (Unexpected_Token)."},
      {"0014-e.md", "---\n[1]\n---\n", 14, "", "0014 \u2014 e",
       "The frontmatter is not valid JSON (Wrong_Type)."},
      {"99999999999999999999-big.md", task_text(""), 0, "", "0000 \u2014 big", ""},
  };
  // Labels pad the number to four digits, then give the title, or else the rest of the stem.
  // Separators after the number are dropped ("0008-__ name" gives "name"), only a lowercase ".md"
  // is removed, and a bare number stands for itself. A header id of 0 leaves the file's number,
  // and a twenty-digit number, too big for int64_t, gives 0. On a parse error the id and label
  // still come from the name, while the title stays empty.
  for (const Case& c : cases) {
    Task task = task_parse(std::string("/p/docs/tasks/") + c.name, c.text);
    EXPECT_EQ(task.fields.id, c.id) << c.name;
    EXPECT_EQ(task.fields.title, c.title) << c.name;
    EXPECT_EQ(task.label, c.label) << c.name;
    EXPECT_EQ(task.error, c.error) << c.name;
    EXPECT_EQ(task.name, c.name);
    EXPECT_EQ(task.text, c.text);
  }
}

TEST(TaskParse, ReadsEveryField) {
  // Comments, unquoted keys, single quotes, trailing commas and an unknown nested key must all
  // parse without error.
  Task task = task_parse("/t/5.md", "---\n"
                                    "{\n"
                                    "  // agents may comment\n"
                                    "  id: 5, title: 'Five', status: \"in-progress\", hardness: 'hard',\n"
                                    "  area: 'ui', tags: ['a', 'b',], order: -3, blocked_by: [1, 2],\n"
                                    "  created: '2026-01-02', started: '2026-01-03', finished: null,\n"
                                    "  reason: 'r', running: '2026-01-03T10:00:00Z', branch: 'b1',\n"
                                    "  extra: {deep: [1]},\n"
                                    "}\n"
                                    "---\n"
                                    "# Body\n");
  EXPECT_EQ(task.error, "");
  const Task_Fields& f = task.fields;
  EXPECT_EQ(f.id, 5);
  EXPECT_EQ(f.title, "Five");
  EXPECT_EQ(f.status, "in-progress");
  EXPECT_EQ(f.hardness, "hard");
  EXPECT_EQ(f.area, "ui");
  EXPECT_EQ(f.tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(f.order, -3);
  EXPECT_EQ(f.blocked_by, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(f.created, "2026-01-02");
  EXPECT_EQ(f.started, "2026-01-03");
  EXPECT_EQ(f.finished, "");
  EXPECT_EQ(f.reason, "r");
  EXPECT_EQ(f.running, "2026-01-03T10:00:00Z");
  EXPECT_EQ(f.branch, "b1");
  // body is a byte offset into text, just past the closing line.
  EXPECT_EQ(task.text.substr(size_t(task.body)), "# Body\n");
}

TEST(TaskParse, CrlfFileParsesLikeLf) {
  std::string lf = "---\n{\"id\": 3,\n\"title\": \"T\"}\n---\nline\n";
  std::string crlf = "---\r\n{\"id\": 3,\r\n\"title\": \"T\"}\r\n---\r\nline\r\n";
  Task a = task_parse("/x/3.md", lf), b = task_parse("/x/3.md", crlf);
  EXPECT_EQ(a.error, "");
  EXPECT_EQ(b.error, "");
  EXPECT_EQ(a.fields.title, b.fields.title);
  EXPECT_EQ(a.label, b.label);
  EXPECT_EQ(b.text.substr(size_t(b.body)), "line\r\n");
}

TEST(TaskParse, ClosingLineAtEndGivesEmptyBody) {
  Task task = task_parse("/x/1.md", "---\n{}\n---");
  EXPECT_EQ(task.error, "");
  // A closing line that ends the file with no line end puts body at the text's size.
  EXPECT_EQ(task.body, int64_t(task.text.size()));
}

TEST(TaskParse, StatusRankAndNumberText) {
  EXPECT_EQ(status_rank("proposed"), Status_Tone::Proposed);
  EXPECT_EQ(status_rank("ready"), Status_Tone::Ready);
  EXPECT_EQ(status_rank("in-progress"), Status_Tone::In_Progress);
  EXPECT_EQ(status_rank("done"), Status_Tone::Done);
  EXPECT_EQ(status_rank("canceled"), Status_Tone::Canceled);
  // Names match exactly, case included; anything else ranks Other.
  EXPECT_EQ(status_rank("Done"), Status_Tone::Other);
  Task task;
  // A default Task has id 0, and only ids above zero give text, as the 0 and -2 cases show.
  EXPECT_EQ(task_number_text(task), "");
  task.fields.id = 7;
  EXPECT_EQ(task_number_text(task), "7");
  task.fields.id = -2;
  EXPECT_EQ(task_number_text(task), "");
}

TEST(ReadTask, ReportsReadFailures) {
  Temp_Tree tree;
  tree.folder("0005-folder.md");
  // An unreadable file still gets its number and label from its name; the system's error text
  // follows the fixed prefix.
  Task missing = read_task(tree.path("0004-gone.md"));
  EXPECT_EQ(missing.error, "Could not read the file: No such file or directory");
  EXPECT_EQ(missing.fields.id, 4);
  EXPECT_EQ(missing.label, "0004 \u2014 gone");
  EXPECT_EQ(missing.text, "");
  Task folder = read_task(tree.path("0005-folder.md"));
  EXPECT_EQ(folder.error, "Could not read the file: Is a directory");
  Task header_missing = read_task_header(tree.path("0004-gone.md"));
  EXPECT_EQ(header_missing.error, missing.error);
  // A pipe is not waited on.
  ASSERT_EQ(mkfifo(tree.path("0006-pipe.md").c_str(), 0644), 0);
  // Neither call may block on the pipe: read_task reports it as unreadable, while read_task_header
  // finds nothing and reports no frontmatter.
  EXPECT_EQ(read_task(tree.path("0006-pipe.md")).error, "Could not read the file: Invalid argument");
  EXPECT_EQ(read_task_header(tree.path("0006-pipe.md")).error, "The file has no --- frontmatter.");
}

// A task file longer than the bound keeps its header whole and the start of
// its body, cut at a line end, after one line saying the rest was not read;
// the task never holds much more than the bound.
TEST(ReadTask, ReadsAtMostTheBound) {
  Temp_Tree tree;
  const std::string header = "---\n{\"id\": 7, \"title\": \"Log\", \"status\": \"done\"}\n---\n";
  const std::string line = "12:00:01 build step finished in 0.25 s\n";
  std::string body;
  while (body.size() < size_t(task_read_bound) + 5000000) body += line;
  const std::string text = header + body;
  Task task = read_task(tree.write("0007-log.md", text));
  EXPECT_EQ(task.error, "");
  EXPECT_EQ(task.fields.id, 7);
  EXPECT_EQ(task.fields.title, "Log");
  EXPECT_EQ(task.fields.status, "done");
  ASSERT_EQ(task.text.substr(0, size_t(task.body)), header);
  const std::string note = "*Only the first 8.4 MB of this 13.4 MB file are shown; the rest was not read.*\n\n";
  const std::string_view shown = std::string_view(task.text).substr(size_t(task.body));
  ASSERT_TRUE(shown.starts_with(note)) << shown.substr(0, 100);
  const std::string_view kept = shown.substr(note.size());
  EXPECT_TRUE(std::string_view(body).starts_with(kept));
  EXPECT_EQ(kept.size() % line.size(), 0u);  // whole lines only
  // Header and kept lines fit within the bound and fall short of it by less than one line, so the
  // cut is at the last line end inside it.
  EXPECT_LE(header.size() + kept.size(), size_t(task_read_bound));
  EXPECT_GT(header.size() + kept.size(), size_t(task_read_bound) - line.size());
  // Capacity near the bound shows the read never reserves room for the whole file.
  EXPECT_LE(task.text.capacity(), size_t(task_read_bound) + 4096);

  // At the bound exactly the file is whole; one byte more and it is cut.
  const std::string at_bound = text.substr(0, size_t(task_read_bound));
  // A file of exactly task_read_bound bytes is read whole; one byte more brings the note, placed
  // after the header.
  Task whole = read_task(tree.write("0008-at.md", at_bound));
  EXPECT_EQ(whole.text, at_bound);
  Task over = read_task(tree.write("0009-over.md", text.substr(0, size_t(task_read_bound) + 1)));
  EXPECT_TRUE(std::string_view(over.text).substr(size_t(over.body)).starts_with("*Only the first"));
  EXPECT_EQ(over.text.substr(0, size_t(over.body)), header);
}

// Without its body a task holds its header alone, and everything else as a
// whole read of the same file gives it: shapes of every kind, read one after
// another through the one buffer the thread keeps for bodies. Neither that
// task nor an archived one holds memory beyond what it keeps.
TEST(ReadTask, WithoutItsBodyKeepsTheHeaderAndAllAWholeReadFinds) {
  Temp_Tree tree;
  const std::string header =
      "---\n{\"id\": 7, \"title\": \"Log\", \"status\": \"done\", \"tags\": [\"a\"], \"blocked_by\": [2]}\n---\n";
  std::string long_body;
  while (long_body.size() < size_t(task_read_bound) + 1000) long_body += "a line of a long log\n";
  struct Case {
    const char* what;
    std::string text;  // none: no file
    bool file = true;
  };
  const Case cases[] = {
      {"a header and a body", header + "# Title\n\nBody with [a link](0002-b.md).\n"},
      {"a header alone", header},
      {"a header without its last line end", "---\n{\"id\": 3}\n---"},
      {"no header", "Just a body.\n"},
      {"an empty file", ""},
      {"a header that never closes", "---\n{\"id\": 3, \"title\": \"x\"}\nbody\n"},
      {"a broken header", "---\n{\"id\": 3, \"title\": }\n---\nBody.\n"},
      {"line ends of two bytes", "---\r\n{\"id\": 5, \"title\": \"CR\"}\r\n---\r\nBody.\r\n"},
      {"bytes that are no text", std::string("---\n{\"id\": 6}\n---\n\0\xff\xfe\x80", 20)},
      {"a body longer than the bound", header + long_body},
      {"a short one after the long one", header + "Short.\n"},
      {"no file", "", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own numbered file. Reading them in turn reuses the per-thread body
    // buffer, so the short file after the long one shows whether bytes are left behind.
    const std::string name = std::to_string(1000 + n++) + "-case.md";
    const std::string path = c.file ? tree.write(name, c.text) : tree.path(name);
    const Task whole = read_task(path, true);
    // The false argument leaves the body out; everything else must match the whole read, the stamp
    // of size, inode and time included.
    const Task header_only = read_task(path, true, -1, false);
    EXPECT_EQ(header_only.text, whole.text.substr(0, size_t(whole.body)));
    EXPECT_EQ(header_only.body, int64_t(header_only.text.size()));
    EXPECT_EQ(header_only.error, whole.error);
    EXPECT_EQ(header_only.label, whole.label);
    EXPECT_EQ(header_only.name, whole.name);
    EXPECT_EQ(header_only.fields.id, whole.fields.id);
    EXPECT_EQ(header_only.fields.title, whole.fields.title);
    EXPECT_EQ(header_only.fields.status, whole.fields.status);
    EXPECT_EQ(header_only.fields.tags, whole.fields.tags);
    EXPECT_EQ(header_only.fields.blocked_by, whole.fields.blocked_by);
    EXPECT_EQ(header_only.stamp.size, whole.stamp.size);
    EXPECT_EQ(header_only.stamp.inode, whole.stamp.inode);
    EXPECT_EQ(header_only.stamp.mtime_ns, whole.stamp.mtime_ns);
    // A capacity within 32 bytes of the size shows the header text was not cut from a larger
    // buffer.
    EXPECT_LE(header_only.text.capacity(), header_only.text.size() + 32);
    // An archived task's header, read a chunk at a time, keeps no more.
    const Task archived = read_task_header(path);
    EXPECT_LE(archived.text.capacity(), archived.text.size() + 32);
  }
}

TEST(ReadTask, CutsOfHeadersAndLongLines) {
  Temp_Tree tree;
  const size_t bound = size_t(task_read_bound);
  // A header that does not end within the bound counts as none; the start of
  // the file shows after the line.
  const std::string endless = "---\n{\"title\": \"" + std::string(bound, 'y') + "\"}\n---\nbody\n";
  Task long_header = read_task(tree.write("0003-long.md", endless));
  EXPECT_EQ(long_header.error, "The file has no --- frontmatter.");
  EXPECT_EQ(long_header.fields.id, 3);
  EXPECT_EQ(long_header.body, 0);
  EXPECT_TRUE(long_header.text.starts_with("*Only the first ")) << long_header.text.substr(0, 80);
  EXPECT_LE(long_header.text.size(), bound + 200);

  // A closing "---" read up to the bound's last byte may be the start of a
  // longer line, such as "----", which does not close the header.
  const std::string dashes_at_end = "---\n{\"id\": 4}\n" + std::string(bound - 17, '\n') + "----\n---\nbody\n";
  ASSERT_EQ(dashes_at_end.substr(bound - 3, 4), "----");
  EXPECT_EQ(read_task(tree.write("0004-dashes.md", dashes_at_end)).error, "The file has no --- frontmatter.");

  // One long line is cut before a character, never inside one.
  for (size_t pad : {0u, 1u, 2u}) {
    const std::string header = task_text("\"id\": 5" + std::string(pad, ' '), "");
    std::string line;
    while (line.size() < bound) line += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // é € 😀
    Task cut = read_task(tree.write("0005-line.md", header + line));
    const std::string_view shown = std::string_view(cut.text).substr(size_t(cut.body));
    const std::string_view kept = shown.substr(shown.find("\n\n") + 2);
    ASSERT_LE(kept.size(), line.size()) << pad;
    EXPECT_EQ(kept, std::string_view(line).substr(0, kept.size())) << pad;
    const size_t in_unit = kept.size() % 9;  // after é, € or 😀
    // A cut between characters leaves 0, 2 or 5 bytes of the last group; any other count splits a
    // character.
    EXPECT_TRUE(in_unit == 0 || in_unit == 2 || in_unit == 5) << pad << " " << in_unit;
    EXPECT_GT(header.size() + kept.size() + 9, bound) << pad;
  }
}

// The closing line of a header may fall anywhere relative to the 4,096-byte
// chunks of the header reader; a "----" line split after its third dash must
// not close the header.
TEST(ReadTaskHeader, FindsTheClosingLineAcrossChunks) {
  Temp_Tree tree;
  // The header before "----" is pad minus 3 bytes long, so these pads put "----" and the closing
  // line on both sides of the 4,096- and 8,192-byte chunk ends.
  for (size_t pad : {4080u, 4085u, 4088u, 4089u, 4090u, 4091u, 4092u, 4093u, 8180u}) {
    std::string header = "---\n{\"id\": 9, \"title\": \"" + std::string(pad - 30, 'x') + "\"}\n";
    // Ends "----" then the real closing line, so a split inside "----" matters.
    std::string text = header + "----\n---\r\n" + "Body text.\n";
    std::string path = tree.write("h.md", text);
    Task task = read_task_header(path);
    Task whole = read_task(path);
    // The "----" line belongs to the header and is not JSON, so a correct split shows as a parse
    // error, not a missing header. The chunked reader must give the same result.
    EXPECT_EQ(whole.error, "The frontmatter is not valid JSON (Unexpected_Token).") << pad;
    EXPECT_EQ(task.error, whole.error) << pad;
    EXPECT_EQ(task.body, whole.body) << pad;
    EXPECT_EQ(task.text, text.substr(0, size_t(whole.body))) << pad;

    std::string clean = header + "---\r\n" + "Body.\n";
    path = tree.write("h.md", clean);
    task = read_task_header(path);
    EXPECT_EQ(task.error, "") << pad;
    EXPECT_EQ(task.fields.id, 9) << pad;
    EXPECT_EQ(task.body, int64_t(task.text.size())) << pad;
    // Only the six bytes of "Body.\n" are left out: the header reader stops at the closing line.
    EXPECT_EQ(task.text, clean.substr(0, clean.size() - 6)) << pad;
  }
}

TEST(ReadTaskHeader, StopsAtTheCap) {
  Temp_Tree tree;
  // A 70,000-byte title keeps the header open past the cap, which these checks place at 65,536
  // bytes or more of text and below 70,000.
  std::string endless = "---\n{\"title\": \"" + std::string(70000, 'y') + "\"}\n---\nbody\n";
  Task task = read_task_header(tree.write("0003-long.md", endless));
  EXPECT_EQ(task.error, "The file has no --- frontmatter.");
  EXPECT_EQ(task.fields.id, 3);
  EXPECT_GE(task.text.size(), 65536u);
  EXPECT_LT(task.text.size(), 70000u);

  Task closed_at_end = read_task_header(tree.write("0004-end.md", "---\n{\"id\": 4}\n---"));
  EXPECT_EQ(closed_at_end.error, "");
  EXPECT_EQ(closed_at_end.body, int64_t(closed_at_end.text.size()));

  // A file whose first line is not the opening dashes is refused, even though 9,000 more bytes
  // follow.
  Task none = read_task_header(tree.write("0005-none.md", "# just notes\n" + std::string(9000, 'z')));
  EXPECT_EQ(none.error, "The file has no --- frontmatter.");
}

}  // namespace
}  // namespace varnel
