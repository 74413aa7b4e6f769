// Version numbers, element keys and elapsed texts.
#include <gtest/gtest.h>

#include "driver.h"
#include "varnel/app/element_keys.h"
#include "varnel/app/version.h"
#include "varnel/store/dates.h"

namespace varnel {
namespace {

// version_parse accepts exactly three dot-separated decimal fields, and leading zeros are allowed.
// Empty fields, a fourth field, signs, prefixes, surrounding spaces and the ten-digit 1234567890
// are refused; a refused parse leaves the version at its default, as the check below compares it
// with {}.
TEST(Version, Parse) {
  struct Case {
    const char* text;
    bool ok;
    Version v;
  } cases[] = {
      {"1.0.1", true, {1, 0, 1}},
      {"01.002.0003", true, {1, 2, 3}},
      {"999999999.0.0", true, {999999999, 0, 0}},
      {"0.0.0", true, {0, 0, 0}},
      {"1.0", false, {}},
      {"1.2.3.4", false, {}},
      {"1..1", false, {}},
      {".1.1", false, {}},
      {"1.1.", false, {}},
      {"1234567890.0.0", false, {}},
      {"", false, {}},
      {"v1.0.0", false, {}},
      {" 1.0.0", false, {}},
      {"1.0.0 ", false, {}},
      {"1.-1.0", false, {}},
  };
  for (const Case& c : cases) {
    Version_Parse p = version_parse(c.text);
    EXPECT_EQ(p.ok, c.ok) << c.text;
    EXPECT_EQ(p.version, c.v) << c.text;
  }
}

// Fields compare as numbers, not text, so 1.10.0 is newer than 1.9.9. Equal versions are not
// newer.
TEST(Version, Order) {
  struct Case {
    const char *a, *b;
    bool newer;
  } cases[] = {
      {"1.10.0", "1.9.9", true},  {"2.0.0", "2.0.0", false}, {"1.0.2", "1.1.0", false},
      {"2.0.0", "1.99.99", true}, {"1.0.10", "1.0.9", true}, {"1.9.9", "1.10.0", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(version_newer(version_parse(c.a).version, version_parse(c.b).version), c.newer) << c.a << " " << c.b;
}

TEST(Version, IdentityIsWellFormed) {
  const Identity& id = identity();
  EXPECT_EQ(id.name, "Varnel");
  EXPECT_TRUE(version_parse(id.version).ok) << id.version;
  ASSERT_EQ(id.build.size(), 8u);
  // The build must be 8 lowercase hex digits.
  for (char c : id.build) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id.build;
}

// Times are in nanoseconds.
constexpr int64_t second = 1'000'000'000;
constexpr int64_t minute = 60 * second;

// Offsets are subtracted to reach UTC, so 01:00+01:00 is 0 and 00:00-00:30 is 30 minutes.
// Lowercase t and z and a space separator are accepted, and .5 adds 500000000 ns.
TEST(Dates, Rfc3339) {
  struct Case {
    const char* text;
    bool ok;
    int64_t ns;
  } cases[] = {
      {"1970-01-01T00:00:00Z", true, 0},
      {"1970-01-01T01:00:00+01:00", true, 0},
      {"1970-01-01T00:00:00-00:30", true, 30 * minute},
      {"1970-01-01t00:00:01.5z", true, 1500000000},
      {"1970-01-01 00:01:00Z", true, minute},
      {"1970-01-01T00:00:00", false, 0},   // no zone
      {"1970-01-01T00:00:00.Z", false, 0},
      {"1970-01-01T24:00:00Z", false, 0},
      {"1970-01-01T00:00:00+0100", false, 0},
      {"1970-01-01T00:00:00Zx", false, 0},
      {"1970-01-01", false, 0},
      {"yes", false, 0},
  };
  for (const Case& c : cases) {
    // Preset to -1 so a successful parse must actually write the result.
    int64_t ns = -1;
    EXPECT_EQ(time_parse_rfc3339(c.text, &ns), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(ns, c.ns) << c.text;
    }
  }
}

// Under a minute reads "<1m" and minutes run up to "59m". From 60 minutes it reads hours and
// minutes, and from 1440 minutes days and hours, so 50 hours gives "2d 2h". Future times give
// "<1m" and unparseable times give "".
TEST(ElapsedText, Table) {
  int64_t base = 0;
  ASSERT_TRUE(time_parse_rfc3339("2026-03-01T12:00:00Z", &base));
  struct Case {
    const char* time;
    int64_t after;  // now - base
    const char* text;
  } cases[] = {
      {"2026-03-01T12:00:00Z", 59 * second, "<1m"},
      {"2026-03-01T12:00:00Z", 59 * minute + 59 * second, "59m"},
      {"2026-03-01T12:00:00Z", 60 * minute, "1h 0m"},
      {"2026-03-01T12:00:00Z", 1439 * minute, "23h 59m"},
      {"2026-03-01T12:00:00Z", 1440 * minute, "1d 0h"},
      {"2026-03-01T12:00:00Z", 50 * 60 * minute, "2d 2h"},
      {"2026-03-01T14:00:00+02:00", 90 * minute, "1h 30m"},  // an offset
      {"2026-03-01T12:30:00Z", 0, "<1m"},                     // in the future
      {"2026-03-01T12:00:00", 90 * minute, ""},               // no zone
      {"yes", 90 * minute, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(elapsed_text(c.time, base + c.after), c.text) << c.time;
}

// date_on_text appends " on suffix" to the elapsed text. An unparseable time leaves just "on
// suffix", and with both empty the result is "".
TEST(ElapsedText, DateOn) {
  int64_t now = 0;
  ASSERT_TRUE(time_parse_rfc3339("2026-03-01T13:00:00Z", &now));
  struct Case {
    const char *time, *suffix, *text;
  } cases[] = {
      {"2026-03-01T12:00:00Z", "", "1h 0m"},
      {"2026-03-01T12:00:00Z", "main", "1h 0m on main"},
      {"yes", "feature/x", "on feature/x"},
      {"yes", "", ""},
      {"2026-03-01T12:00:00", "b", "on b"},
      {"2026-03-01T14:00:00Z", "b", "<1m on b"},
  };
  for (const Case& c : cases) EXPECT_EQ(date_on_text(c.time, c.suffix, now), c.text) << c.time << " " << c.suffix;
}

// key_escape doubles backslashes and writes bytes that are not valid UTF-8 as lowercase \xNN,
// leaving valid sequences alone. So a literal "\xff" in a name differs from the raw byte 0xFF.
TEST(ElementKeys, EscapeKeepsNamesApart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain/path.md", "plain/path.md"},
      {"a\\b", "a\\\\b"},
      {"x\xff.md", "x\\xff.md"},
      {"x\xfe.md", "x\\xfe.md"},
      {"x\xEF\xBF\xBD.md", "x\xEF\xBF\xBD.md"},  // a real U+FFFD stays
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xC3", "\\xc3"},  // a truncated sequence
      {"x\\xff.md", "x\\\\xff.md"},
  };
  for (const Case& c : cases) EXPECT_EQ(key_escape(c.in), c.out) << c.in;
  // The escape is one-to-one on these: all outputs differ.
  for (size_t i = 0; i < std::size(cases); ++i)
    for (size_t j = i + 1; j < std::size(cases); ++j)
      if (cases[i].in != cases[j].in) {
        EXPECT_NE(key_escape(cases[i].in), key_escape(cases[j].in));
      }
}

TEST(ElementKeys, RowsForInvalidUtf8PathsStayDistinct) {
  ui_test::Driver d;
  // Names that differ only in bytes the toolkit decodes to U+FFFD.
  const char* paths[] = {"/p/docs/tasks/0001-a\xff.md", "/p/docs/tasks/0001-a\xfe.md",
                         "/p/docs/tasks/0001-a\xEF\xBF\xBD.md", "/p/docs/tasks/0001-a\\xff.md"};
  std::vector<int64_t> ids;
  d.pass([&](ui::Element* root) {
    for (const char* p : paths) {
      Task t;
      t.path = p;
      ui::Element* e = ui::element_make_in_scope(&d.ctx, root, task_element_key(&d.ctx, t), {});
      ids.push_back(e->id);
    }
    Project a, b;
    a.name = "proj\xff";
    b.name = "proj\xfe";
    ids.push_back(ui::element_make_in_scope(&d.ctx, root, project_element_key(&d.ctx, a), {})->id);
    ids.push_back(ui::element_make_in_scope(&d.ctx, root, project_element_key(&d.ctx, b), {})->id);
  });
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

TEST(ElementKeys, OccurrencesStayUnique) {
  ui_test::Driver d;
  std::vector<std::string> keys;
  d.pass([&](ui::Element* root) {
    Key_Occurrences seen;
    // A repeated key gains "#n" for its nth occurrence. Because "a#2" is already taken when it is
    // asked for itself, it becomes "a#2#2". The next "a" becomes "a#3" and the second "b" becomes
    // "b#2".
    for (std::string_view k : {"a", "b", "a", "a#2", "a", "b"}) {
      std::string_view key = unique_element_key(&d.ctx, seen, k);
      keys.emplace_back(key);
      ui::element_make_in_scope(&d.ctx, root, key, {});
    }
  });
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "a#2", "a#2#2", "a#3", "b#2"}));
}

}  // namespace
}  // namespace varnel
