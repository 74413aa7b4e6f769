/*
 * Table-driven tests of the pure string helpers for paths and links: lexical cleaning,
 * containment, percent-decoding, joining reference parts, and turning a link or code-span mention
 * into a store key under a base folder. Each table pairs an input with the exact expected output.
 * An empty expected key means the mention is rejected. No files are touched, so the tests can run
 * in any order.
 */
#include <gtest/gtest.h>

#include "varnel/store/links.h"
#include "varnel/store/paths.h"

namespace varnel {
namespace {

TEST(PathClean, LexicalCases) {
  struct Case { const char* in; const char* out; };
  // Cleaning is lexical only. '..' cancels the name before it, piles up at the front of a relative
  // path, and is dropped at the root, so '/../a' becomes '/a'. A result with nothing left becomes
  // '.'. A name that only starts with dots, like '..foo', stays an ordinary name.
  const Case cases[] = {
      {"", "."},
      {".", "."},
      {"a//b/", "a/b"},
      {"./a/./b", "a/b"},
      {"a/../b", "b"},
      {"a/../../b", "../b"},
      {"../../a", "../../a"},
      {"/../a", "/a"},
      {"/", "/"},
      {"/a/b/..", "/a"},
      {"a/..", "."},
      {"..foo/bar", "..foo/bar"},
  };
  // Streaming the input into the failure message names the failing row, which the shared loop line
  // alone would not.
  for (const Case& c : cases) EXPECT_EQ(path_clean(c.in), c.out) << c.in;
}

// Containment is by whole components. '/ab' is not inside '/a' because the character after the
// prefix is not a separator. The root holds every absolute path, and '.' holds any relative path
// that does not climb out. '..y' is a name, not a climb.
TEST(PathWithin, PrefixNeedsSeparator) {
  EXPECT_TRUE(path_within("/a/b", "/a"));
  EXPECT_TRUE(path_within("/a", "/a"));
  EXPECT_FALSE(path_within("/ab", "/a"));
  EXPECT_TRUE(path_within("/a", "/"));
  EXPECT_TRUE(path_within("x/y", "."));
  EXPECT_FALSE(path_within("../y", "."));
  EXPECT_TRUE(path_within("..y", "."));
}

TEST(PercentDecode, Escapes) {
  struct Case { const char* in; const char* out; };
  // A '%' decodes only when two hex digits follow it; otherwise it is copied and scanning resumes
  // at the next character. So in '%%41' the first '%' stays and '%41' becomes 'A', and '%4g%41'
  // keeps '%4g' and decodes only the rest.
  const Case cases[] = {
      {"plain", "plain"},
      {"a%20b", "a b"},
      {"%41%62", "Ab"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz1", "%zz1"},
      {"%4g%41", "%4gA"},
      {"%%41", "%A"},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
  // A decoded byte above 0x7f comes out as that single raw byte, so the expectation is built from
  // an escape.
  EXPECT_EQ(percent_decode("%ff"), std::string("\xff"));
}

// Empty parts contribute nothing, wherever they sit, and the joined result is cleaned: 'proj' plus
// '../x.md' gives 'x.md'. An empty or all-empty list yields an empty string, not '.'.
TEST(ReferenceJoin, SkipsLeadingEmptyParts) {
  EXPECT_EQ(reference_join({}), "");
  EXPECT_EQ(reference_join({"", ""}), "");
  EXPECT_EQ(reference_join({"", "a/b"}), "a/b");
  EXPECT_EQ(reference_join({"proj", "docs/tasks", "archive"}), "proj/docs/tasks/archive");
  EXPECT_EQ(reference_join({"proj", "", "x.md"}), "proj/x.md");
  EXPECT_EQ(reference_join({"proj", "../x.md"}), "x.md");
}

// A mention is trimmed of surrounding white space, including no-break and ideographic spaces. Any
// query or fragment is cut off, escapes are decoded, and the result is joined onto the base. From
// the three-level base 'proj/docs/tasks', three '..' reach the root and give 'x.md', while four
// climb above it and are rejected.
TEST(ReferenceLinkPath, Mentions) {
  struct Case {
    const char* text;
    bool link;
    const char* key;  // empty: rejected
  };
  // The bool tells a link (true) from a code span (false). Code spans need a slash, may not hold
  // blanks or commas, and accept a ':line', ':line:col' or ':a-b' suffix, which a link rejects.
  // Schemes of any letter case, fragment-only text, absolute or home paths, backslashes, drive
  // letters, '$', bad or NUL escapes, and names without an extension of one to ten letters or
  // digits all give no key.
  const Case cases[] = {
      // fragments and queries
      {"#heading", true, ""},
      {"0002-next.md#steps", true, "proj/docs/tasks/0002-next.md"},
      {"0002-next.md?plain=1", true, "proj/docs/tasks/0002-next.md"},
      {"0002-next.md?x#y", true, "proj/docs/tasks/0002-next.md"},
      // web links and mail
      {"https://example.org/a.md", true, ""},
      {"mailto:someone@example.org", true, ""},
      {"Mailto:x.md", true, ""},
      // percent escapes
      {"my%20notes.md", true, "proj/docs/tasks/my notes.md"},
      {"%41.md", true, "proj/docs/tasks/A.md"},
      {"100%.md", true, ""},
      {"a%zz.md", true, ""},
      {"a%2fb.md", true, "proj/docs/tasks/a/b.md"},
      {"a%00.md", true, ""},
      // blanks and punctuation
      {"src/my notes.md", false, ""},
      {"my notes (v2), draft & co's.md", true, "proj/docs/tasks/my notes (v2), draft & co's.md"},
      {"src/a,b.cpp", false, ""},
      {"a\\b.md", true, ""},
      {"C:/x/a.md", true, ""},
      {"a$b.md", true, ""},
      {"ü/é.md", true, "proj/docs/tasks/ü/é.md"},
      // white space around
      {"  0002-next.md\t", true, "proj/docs/tasks/0002-next.md"},
      {"\xC2\xA0" "0002-next.md" "\xE3\x80\x80", true, "proj/docs/tasks/0002-next.md"},
      // code spans
      {"main.cpp", false, ""},
      {"src/main.cpp", false, "proj/docs/tasks/src/main.cpp"},
      {"src/main.cpp:12", false, "proj/docs/tasks/src/main.cpp"},
      {"src/main.cpp:12:4", false, "proj/docs/tasks/src/main.cpp"},
      {"src/main.cpp:10-20", false, "proj/docs/tasks/src/main.cpp"},
      {"src/main.cpp:1:2:3", false, ""},
      {"src/main.cpp:", false, ""},
      {"src/main.cpp:x", false, ""},
      {"src/main.cpp:12", true, ""},
      // absolute, home and leaving the root
      {"/etc/passwd.md", true, ""},
      {"~/notes.md", true, ""},
      {"../design.md", true, "proj/docs/design.md"},
      {"./0003-x.md", true, "proj/docs/tasks/0003-x.md"},
      {"../../../../x.md", true, ""},
      {"../../../x.md", true, "x.md"},
      // extensions
      {"archive/", true, ""},
      {"archive", true, ""},
      {"a/.hidden", true, ""},
      {"a/.hidden.md", true, "proj/docs/tasks/a/.hidden.md"},
      {"a/name.", true, ""},
      {"a/x.tar.gz", true, "proj/docs/tasks/a/x.tar.gz"},
      {"a/x.abcdefghij", true, "proj/docs/tasks/a/x.abcdefghij"},
      {"a/x.abcdefghijk", true, ""},
      {"a/x.m-d", true, ""},
      {"", true, ""},
      {"   ", true, ""},
  };
  // The failure message prefixes 'link' or 'code' because the same text can pass as one and fail
  // as the other, as 'src/main.cpp:12' does.
  for (const Case& c : cases) {
    EXPECT_EQ(reference_link_path("proj/docs/tasks", {c.text, c.link}), c.key)
        << (c.link ? "link " : "code ") << c.text;
  }
}

// An empty base is the root itself, so the key is just the cleaned mention. Any climb above the
// root is rejected, even one hidden mid-path as in 'a/../../b.md'.
TEST(ReferenceLinkPath, EmptyBaseIsTheRoot) {
  EXPECT_EQ(reference_link_path("", {"docs/a.md", true}), "docs/a.md");
  EXPECT_EQ(reference_link_path("", {"../a.md", true}), "");
  EXPECT_EQ(reference_link_path("", {"a/../../b.md", true}), "");
}

}  // namespace
}  // namespace varnel
